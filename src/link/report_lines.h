// The bot's report lines waiting for the outbox, oldest first. While the
// outbox cannot be written they gather; beyond either bound the oldest go,
// each in constant time however many wait.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace qv {

class TqvReportLines {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](int index) const { return lines_[static_cast<std::size_t>(index)]; }
  // The characters of every line held.
  std::size_t Bytes() const { return bytes_; }
  void Add(std::string line);
  void DropOldest();
  void Clear();
  // Every line followed by CR LF, as a reply file holds them.
  std::string Text() const;

 private:
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
};

}  // namespace qv
