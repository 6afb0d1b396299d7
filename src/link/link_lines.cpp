#include "link/link_lines.h"

#include "core/numbers.h"
#include "core/text.h"
#include "net/winsock.h"

namespace qv {

bool TqvLinkLineBuffer::Add(std::string_view bytes, std::vector<std::string>& lines) {
  std::size_t start = 0;  // first byte of the current line's part in `bytes`
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    const bool swallow = c == '\n' && afterCr_ && i == start && rest_.empty();
    afterCr_ = c == '\r';
    if (swallow) {
      start = i + 1;
      continue;
    }
    if (rest_.size() + (i - start) > kLinkMaxLineBytes) {
      Clear();
      return false;
    }
    rest_.append(bytes.substr(start, i - start));
    lines.push_back(std::move(rest_));
    rest_.clear();
    start = i + 1;
  }
  if (start < bytes.size()) {
    afterCr_ = false;
    if (rest_.size() + (bytes.size() - start) > kLinkMaxLineBytes) {
      Clear();
      return false;
    }
    rest_.append(bytes.substr(start));
  }
  return true;
}

bool TqvLinkLineBuffer::TakeRest(std::string& line) {
  if (rest_.empty()) return false;
  line = std::move(rest_);
  rest_.clear();
  afterCr_ = false;
  return true;
}

void TqvLinkLineBuffer::Clear() {
  rest_.clear();
  rest_.shrink_to_fit();
  afterCr_ = false;
}

std::string LinkWireText(const std::string& line) {
  std::string text = line;
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  text.push_back('\r');
  return text;
}

std::vector<std::string> LinkCommaFields(const std::string& text) {
  std::vector<std::string> fields;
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
