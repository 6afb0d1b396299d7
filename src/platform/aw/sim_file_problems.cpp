/*
 * Gathers messages tagged with a line number in whatever order they are found and gives them back
 * in line order, and cuts a text into lines.
 */
#include "platform/aw/sim_file_problems.h"

#include <algorithm>

#include "core/numbers.h"

namespace sim {

void FileProblems::Add(int line, const std::string& message) {
  problems_.emplace_back(line, fileName_ + "(" + qv::IntToStr(line) + "): " + message);
}

std::vector<std::string> FileProblems::Lines() const {
  auto sorted = problems_;
  // Compares line numbers only, since comparing whole pairs would order one line's messages by
  // their text.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  for (auto& [line, text] : sorted) lines.push_back(text);
  return lines;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // Skips the second half of a pair, so "a\r\nb" gives two lines and not an empty one between
      // them.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A final line break adds no empty line: "a\n" gives one line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace sim
