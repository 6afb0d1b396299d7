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
      Bit(kSayLimit) | Bit(kWhisperLimit) | Bit(kConsoleLimit) | Bit(kSayListLimit) | Bit(kAvatarChangeLimit) |
      Bit(kConsoleTextLimit);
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

void AppendSpeech(std::string& line, const std::string& text, std::size_t start) {
  if (line.size() > start && line.back() != '\0' && (text.empty() || text.front() != '\0')) {
    static constexpr std::string_view kSentenceEnds = ".,;:-!?\xA1\xBF";
    line += kSentenceEnds.find(line.back()) != std::string_view::npos ? " " : ". ";
  }
  line += text;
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

namespace {

// The prefix of chat lines.
const std::string kNoPrefix;

// Room for the text of a console line after the prefix.
int ConsoleWidth(const std::string& prefix) {
  return std::max(1, kChatLineWidth - static_cast<int>(prefix.size()));
}

// The next console line of a piece that goes on past `rest`'s first width
// characters or not: the cut looks at no more than width + 1 characters, so
// the cut is made on those alone and a long piece is never copied whole.
std::string NextCut(std::string_view rest, int width) {
  std::string window(rest.substr(0, static_cast<size_t>(width) + 1));
  std::string line;
  CutLineAtWidthEx(window, width, kChatBreakChars, line, 0);
  return line;
}

}  // namespace

std::vector<std::string> CutConsoleLines(const std::string& piece, const std::string& prefix) {
  if (piece.empty()) return {std::string()};
  // Cut with the prefix in front, a word longer than a line was cut at the
  // prefix's own ":" and the prefix put in front of the rest again, for ever.
  const int width = ConsoleWidth(prefix);
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < piece.size();) {
    std::string line = NextCut(std::string_view(piece).substr(pos), width);
    pos += line.size();
    lines.push_back(prefix + line);
  }
  return lines;
}

TqvChatLineCursor::TqvChatLineCursor(const std::string& text, std::size_t start)
    : TqvChatLineCursor(text, kNoPrefix, false, start, kChatPieceBreaks) {}

TqvChatPieceCursor::TqvChatPieceCursor(const std::string& text, std::size_t start)
    : TqvChatLineCursor(text, kNoPrefix, false, start, std::string_view()) {}

TqvChatLineCursor::TqvChatLineCursor(const std::string& text, const std::string& prefix, bool console,
                                     std::size_t start, std::string_view breaks)
    : text_(text),
      prefix_(prefix),
      width_(ConsoleWidth(prefix)),
      console_(console),
      breaks_(breaks),
      pos_(std::min(start, text.size())) {}

bool TqvChatLineCursor::Next(std::string& line) {
  while (!done_) {
    const std::string_view rest = std::string_view(text_).substr(pos_);
    // A chat text's last piece is empty when the text ends at a break: it gives no line.
    if (!console_ && rest.empty()) break;
    // A piece ending within the line's reach goes whole: only that far is searched.
    const size_t brk = rest.substr(0, static_cast<size_t>(width_) + 1).find_first_of(breaks_);
    if (brk != std::string_view::npos) {
      pos_ += brk + (rest.substr(brk, 2) == "\r\n" ? 2 : 1);
      if (brk == 0 && !console_) continue;
      line = brk == 0 ? std::string() : prefix_ + std::string(rest.substr(0, brk));
      return true;
    }
    std::string cut = NextCut(rest, width_);
    pos_ += cut.size();
    // A chat line's rest loses its leading blanks, up to the end of its piece.
    if (!console_)
      while (pos_ < text_.size() && IsBlankChar(text_[pos_]) && breaks_.find(text_[pos_]) == std::string_view::npos)
        ++pos_;
    done_ = pos_ >= text_.size();
    // An empty piece is an empty line, without the prefix.
    line = cut.empty() ? std::string() : prefix_ + cut;
    return true;
  }
  done_ = true;
  line.clear();
  return false;
}

}  // namespace qv
