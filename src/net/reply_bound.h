// The size of one server reply of several lines (an SMTP or FTP reply whose
// lines say "more follows"), counted from its first line to its last. A peer
// that never ends its reply must not keep a client reading: past either bound
// the client fails the request and drops the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

class TReplyBound {
 public:
  static constexpr int kMaxLines = 1000;
  static constexpr std::int64_t kMaxBytes = 64 * 1024;

  // Counts one line of the reply in progress (its bytes without the line
  // end); false once the reply has passed a bound.
  bool Add(std::size_t lineBytes);
  // The reply ended, or a new one begins.
  void Reset() {
    lines_ = 0;
    bytes_ = 0;
  }
  // "Reply longer than 1000 lines" or "Reply longer than 65536 bytes".
  std::string OverText() const;

 private:
  int lines_ = 0;
  std::int64_t bytes_ = 0;
};

}  // namespace qv
