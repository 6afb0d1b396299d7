// Directory listings on an FTP data connection: any bytes, in blocks of any
// size, cut at runs of CR and LF into the pieces shown. Pieces hold no line
// end, are never empty and never add up to more than the block.
// Input: a block-size seed, then the listing's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int seed = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t count = size - 1;
  std::size_t at = 0;
  int block = 0;
  while (at < count) {
    const int n = static_cast<int>(std::min<std::size_t>(count - at, 1 + (seed * 31 + block++ * 17) % 4096));
    std::size_t total = 0;
    for (const std::string& piece : qv::SplitDisplayBlock(bytes + at, n)) {
      if (piece.empty() || piece.find_first_of("\r\n") != std::string::npos) std::abort();
      total += piece.size();
    }
    if (total > static_cast<std::size_t>(n)) std::abort();
    at += static_cast<std::size_t>(n);
  }
  return 0;
}
