#include "people/chat_output.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"
#include "script/say_list.h"

namespace qv {

TqvChatOutput::TqvChatOutput() = default;
TqvChatOutput::~TqvChatOutput() {
  // The text lists go first, as their done handlers may still queue speech;
  // lists such a handler adds go with them.
  while (!SayLists.empty()) {
    std::vector<std::unique_ptr<TqvSayList>> lists;
    lists.swap(SayLists);
  }
}

void TqvChatOutput::SetTickWake(TqvTickWake wake) {
  WhisperBuffer.SetTickWake(wake);
  AvatarChangeQueue.SetTickWake(wake);
}

bool TqvChatOutput::Idle() const {
  constexpr std::uint16_t kTickCleared =
      Bit(kSayLimit) | Bit(kWhisperLimit) | Bit(kConsoleLimit) | Bit(kSayListLimit) | Bit(kAvatarChangeLimit);
  // An unmarked queue is empty without a look at it.
  return SayBuffer.empty() && SayLists.empty() && (hit_ & kTickCleared) == 0 &&
         (!MayHold(kWhisperQueue) || WhisperBuffer.Empty()) &&
         (!MayHold(kAvatarChangeQueue) || AvatarChangeQueue.Empty());
}

bool TqvChatOutput::FirstHit(Limit limit) {
  if (hit_ & Bit(limit)) return false;
  hit_ = static_cast<std::uint16_t>(hit_ | Bit(limit));
  return true;
}

std::string JoinSpeech(const std::string& pending, const std::string& text) {
  std::string joined = pending;
  AppendSpeech(joined, text);
  return joined;
}

void AppendSpeech(std::string& pending, const std::string& text) {
  if (!pending.empty() && pending.back() != '\0' && (text.empty() || text.front() != '\0')) {
    static constexpr std::string_view kSentenceEnds = ".,;:-!?\xA1\xBF";
    pending += kSentenceEnds.find(pending.back()) != std::string_view::npos ? " " : ". ";
  }
  pending += text;
}

std::string LineBreaksToNul(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\0';
    } else if (c == '\n') {
      out += '\0';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> CutChatLines(std::string text, bool untrimmedRest) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::string line;
    CutLineAtWidthEx(text, kChatLineWidth, kChatBreakChars, line, untrimmedRest ? 0 : 2);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> CutConsoleLines(const std::string& piece, const std::string& prefix) {
  if (piece.empty()) return {std::string()};
  // Cut with the prefix in front, a word longer than a line was cut at the
  // prefix's own ":" and the prefix put in front of the rest again, for ever.
  const int width = std::max(1, kChatLineWidth - static_cast<int>(prefix.size()));
  std::vector<std::string> lines;
  std::string rest = piece;
  while (!rest.empty()) {
    std::string line;
    CutLineAtWidthEx(rest, width, kChatBreakChars, line, 0);
    lines.push_back(prefix + line);
  }
  return lines;
}

}  // namespace qv
