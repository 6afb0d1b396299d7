#include "dialogue/chat_line.h"

namespace qv {

namespace {
constexpr char kEscape = '\x7F';
}  // namespace

std::string EscapeVisitorText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == kEscape) {
      out += kEscape;
      out += ')';
    } else if (c == '{') {
      out += kEscape;
      out += '(';
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapePlainText(const std::string& text) {
  if (text.find(kEscape) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == kEscape) out += ')';
  }
  return out;
}

std::string UnescapeAnswerText(const std::string& text) {
  if (text.find(kEscape) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kEscape && i + 1 < text.size() && (text[i + 1] == '(' || text[i + 1] == ')')) {
      out += text[i + 1] == '(' ? '{' : kEscape;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace qv
