// What the files of sim/ could not read, as lines "<file>(<line>): <message>"
// in the order of the file, and the line splitting they share.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sim {

class FileProblems {
 public:
  explicit FileProblems(std::string fileName) : fileName_(std::move(fileName)) {}
  void Add(int line, const std::string& message);
  // Sorted by line; problems of one line keep their order.
  std::vector<std::string> Lines() const;

 private:
  std::string fileName_;
  std::vector<std::pair<int, std::string>> problems_;
};

// The lines of a text; "\r\n", "\n" and a lone "\r" all end a line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace sim
