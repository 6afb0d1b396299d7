/*
 * Keeps a deque of lines with a running byte total, changed together in every method, so that Text
 * can reserve its whole result before joining.
 */
#include "link/report_lines.h"

#include <utility>

namespace qv {

void TqvReportLines::Add(std::string line) {
  bytes_ += line.size();
  lines_.push_back(std::move(line));
}

void TqvReportLines::DropOldest() {
  if (lines_.empty()) return;
  bytes_ -= lines_.front().size();
  lines_.pop_front();
}

void TqvReportLines::Clear() {
  lines_.clear();
  bytes_ = 0;
}

std::string TqvReportLines::Text() const {
  std::string out;
  out.reserve(bytes_ + 2 * lines_.size());
  for (const std::string& line : lines_) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace qv
