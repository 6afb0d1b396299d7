// Limits every download shares, whichever client brings it.
#pragma once

#include <cstdint>

namespace qv {

// The most bytes one download may bring (web and FTP alike): a peer must not fill the disk.
inline constexpr std::int64_t kMaxDownloadBytes = std::int64_t{1} << 30;

}  // namespace qv
