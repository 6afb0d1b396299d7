/*
 * Adds up a reply's lines and bytes, two more per line for its end, and words the error once over.
 */
#include "net/reply_bound.h"

namespace qv {

bool TReplyBound::Add(std::size_t lineBytes) {
  ++lines_;
  bytes_ += static_cast<std::int64_t>(lineBytes) + 2;
  return lines_ <= kMaxLines && bytes_ <= kMaxBytes;
}

std::string TReplyBound::OverText() const {
  if (lines_ > kMaxLines) return "Reply longer than " + std::to_string(kMaxLines) + " lines";
  return "Reply longer than " + std::to_string(kMaxBytes) + " bytes";
}

}  // namespace qv
