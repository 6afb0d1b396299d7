/*
 * Cuts a received byte stream into lines ended by CR, LF or CRLF, and supplies small text helpers
 * for the link. Fed bytes wait in input_ with pos_ marking how far they are cut, while rest_
 * carries an unfinished line from one feed to the next. Callers feed, then call Next until it
 * stops returning kLine; only then does TakeRest give the whole unended tail.
 */
#include "link/link_lines.h"

#include "core/numbers.h"
#include "core/text.h"
#include "net/winsock.h"

namespace qv {

void TqvLinkLineBuffer::Feed(std::string_view bytes) {
  if (pos_ > 0) {
    input_.erase(0, pos_);
    pos_ = 0;
  }
  input_.append(bytes);
}

bool TqvLinkLineBuffer::FeedLast(std::string_view bytes, std::size_t limit) {
  const std::size_t held = Pending();
  if (held + bytes.size() <= limit) {
    Feed(bytes);
    return true;
  }
  // Feeds only what fits under the limit, then cuts back to the last line end, so a line broken by
  // the limit is never passed on as a whole one.
  Feed(bytes.substr(0, limit > held ? limit - held : 0));
  const std::size_t end = input_.find_last_of("\r\n");
  if (end != std::string::npos && end >= pos_) {
    input_.resize(end + 1);
  } else {
    // No line ends in what is held: it is all one cut line.
    Clear();
  }
  return false;
}

TqvLinkLineBuffer::Cut TqvLinkLineBuffer::Next(std::string& line) {
  while (pos_ < input_.size()) {
    const std::size_t start = pos_;
    const std::size_t end = input_.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      // The bytes left hold no line end, so a later LF ends this line and is not the second half
      // of a CRLF.
      afterCr_ = false;
      if (rest_.size() + (input_.size() - start) > kLinkMaxLineBytes) {
        Clear();
        return kTooLong;
      }
      rest_.append(input_, start, std::string::npos);
      break;
    }
    const char c = input_[end];
    // An LF directly after a CR is skipped even when the two came in separate feeds: "a\r" then
    // "\nb\r" gives "a" and "b", while "\n\n" gives two empty lines.
    const bool swallow = c == '\n' && afterCr_ && end == start && rest_.empty();
    afterCr_ = c == '\r';
    pos_ = end + 1;
    if (swallow) continue;
    if (rest_.size() + (end - start) > kLinkMaxLineBytes) {
      Clear();
      return kTooLong;
    }
    rest_.append(input_, start, end - start);
    line = std::move(rest_);
    rest_.clear();
    return kLine;
  }
  // All cut: a connection holds no read's worth of bytes between reads.
  std::string().swap(input_);
  pos_ = 0;
  return kNone;
}

// On false, the lines cut before the overlong one are already in lines.
bool TqvLinkLineBuffer::Add(std::string_view bytes, std::vector<std::string>& lines) {
  Feed(bytes);
  std::string line;
  for (;;) {
    switch (Next(line)) {
      case kLine:
        lines.push_back(std::move(line));
        break;
      case kNone:
        return true;
      case kTooLong:
        return false;
    }
  }
}

bool TqvLinkLineBuffer::TakeRest(std::string& line) {
  if (rest_.empty()) return false;
  line = std::move(rest_);
  rest_.clear();
  afterCr_ = false;
  return true;
}

void TqvLinkLineBuffer::Clear() {
  std::string().swap(input_);
  pos_ = 0;
  rest_.clear();
  rest_.shrink_to_fit();
  afterCr_ = false;
}

std::string LinkLeftUnreadText() {
  return "Ended with more than " + IntToStr(static_cast<std::int64_t>(kLinkMaxBacklogBytes)) +
         " bytes unread; the lines past them dropped";
}

std::string LinkWireText(const std::string& line) {
  std::string text = line;
  // A line end inside the text would split it at the receiver: "a\nb" goes out as "a b\r".
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  text.push_back('\r');
  return text;
}

std::vector<std::string> LinkCommaFields(const std::string& text) {
  std::vector<std::string> fields;
  // Empty pieces are dropped, so "a,,b" gives two fields.
  for (std::string& piece : SplitTrimmedPieces(text, ','))
    if (!piece.empty()) fields.push_back(std::move(piece));
  return fields;
}

std::string LinkJoinComma(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ",";
    text += items[i];
  }
  return text;
}

bool LinkListHas(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& item : list)
    if (SameText(item, name)) return true;
  return false;
}

std::string LinkSocketErrorText(int code) {
  return "Windows socket error: " + SocketErrorText(code) + " (" + IntToStr(code) + ")";
}

std::string LinkErrorKindText(int kind) {
  switch (kind) {
    case 1:
      return "SendError";
    case 2:
      return "ReceiveError";
    case 3:
      return "ConnectError";
    case 4:
      return "DisconnectError";
    case 5:
      return "AcceptError";
    default:
      return "UnknownError";
  }
}


}  // namespace qv
