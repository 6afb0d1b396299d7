// The property-dump rules a fuzz target checks a round trip against: what a
// dump gives back of a text the writer was handed.
#pragma once

#include <cstddef>
#include <string>

namespace qvfuzz {

// What a dump gives back of a text: every line break (CR LF, LF CR, a lone CR
// or LF, taken from the left) as CR LF. Only descriptions and actions read
// bytes 128, 127 as a line break, in every form, so a model's breaks are
// written as CR DEL, and bytes 128, 127 standing in a description or an action
// come back as CR LF too. A text that merely looks like the old DEL-letter
// form comes back decoded.
inline std::string AsDumpGivesBack(const std::string& text, bool pairIsBreak) {
  // A text without line breaks in the DEL-letter form earlier versions wrote
  // (DEL DEL, then each DEL before r, n or d, one at least) is read as that form.
  const bool breaks = text.find_first_of("\r\n") != std::string::npos ||
                      (pairIsBreak && text.find("\x80\x7F") != std::string::npos);
  if (text.size() >= 4 && text.compare(0, 2, "\x7F\x7F") == 0 && !breaks) {
    std::string letters;
    bool stuffed = true;
    for (size_t i = 2; i < text.size() && stuffed; ++i) {
      if (text[i] != '\x7F') {
        letters += text[i];
      } else if (i + 1 < text.size() && std::string("rnd").find(text[i + 1]) != std::string::npos) {
        letters += text[i + 1] == 'r' ? '\r' : text[i + 1] == 'n' ? '\n' : '\x7F';
        ++i;
      } else {
        stuffed = false;
      }
    }
    if (stuffed && letters.size() < text.size() - 2) return letters;
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (pairIsBreak && c == '\x80' && i + 1 < text.size() && text[i + 1] == '\x7F') {
      out += "\r\n";
      ++i;
      continue;
    }
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    const bool pair = i + 1 < text.size() && text[i + 1] == (c == '\r' ? '\n' : '\r');
    if (pair) ++i;
    out += "\r\n";
  }
  return out;
}

}  // namespace qvfuzz
