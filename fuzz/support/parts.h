// Inputs that stand for several files: the parts are separated by lines of
// "~~~~" alone, so seeds stay readable text. The last part takes whatever
// follows the last separator it may hold; missing parts are empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvfuzz {

inline std::vector<std::string> SplitParts(const std::uint8_t* data, std::size_t size, std::size_t count) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() + 1 < count) {
    std::size_t at = start;
    std::size_t found = std::string::npos;
    while ((at = text.find("~~~~", at)) != std::string::npos) {
      std::size_t end = at + 4;
      if (end < text.size() && text[end] == '\r') ++end;
      bool lineStart = at == 0 || text[at - 1] == '\n';
      bool lineEnd = end == text.size() || text[end] == '\n';
      if (at >= start && lineStart && lineEnd) {
        found = at;
        break;
      }
      at += 4;
    }
    if (found == std::string::npos) break;
    parts.push_back(text.substr(start, found - start));
    std::size_t next = text.find('\n', found);
    start = next == std::string::npos ? text.size() : next + 1;
  }
  parts.push_back(text.substr(start));
  parts.resize(count);
  return parts;
}

}  // namespace qvfuzz
