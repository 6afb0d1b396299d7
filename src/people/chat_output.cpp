#include "people/chat_output.h"

#include "core/text.h"
#include "script/say_list.h"

namespace qv {

TqvChatOutput::TqvChatOutput() = default;
TqvChatOutput::~TqvChatOutput() = default;

void TqvChatOutput::SetTickWake(TqvTickWake wake) {
  WhisperBuffer.SetTickWake(wake);
  AvatarChangeQueue.SetTickWake(wake);
}

bool TqvChatOutput::Idle() const {
  return SayBuffer.empty() && WhisperBuffer.Empty() && AvatarChangeQueue.Empty() && SayLists.empty() &&
         !hit_[kSayLimit] && !hit_[kWhisperLimit] && !hit_[kConsoleLimit] && !hit_[kSayListLimit] &&
         !hit_[kAvatarChangeLimit];
}

bool TqvChatOutput::FirstHit(Limit limit) {
  if (hit_[limit]) return false;
  hit_[limit] = true;
  return true;
}

std::string JoinSpeech(const std::string& pending, const std::string& text) {
  if (pending.empty()) return text;
  if (pending.back() == '\0' || (!text.empty() && text.front() == '\0')) return pending + text;
  static const std::string kSentenceEnds = ".,;:-!?\xA1\xBF";
  if (kSentenceEnds.find(pending.back()) != std::string::npos) return pending + " " + text;
  return pending + ". " + text;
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

}  // namespace qv
