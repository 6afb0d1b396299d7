// Limits every transfer shares, whichever client brings it.
#pragma once

#include <cstdint>

namespace qv {

// The most bytes one download may bring (web and FTP alike): a peer must not fill the disk.
inline constexpr std::int64_t kMaxDownloadBytes = std::int64_t{1} << 30;
// The longest one transfer may take in all (a web or FTP download, an
// upload, a mail's session), however steadily its bytes come: a peer that
// trickles must not hold its queue.
inline constexpr std::int64_t kMaxTransferMs = 30 * 60 * 1000;

}  // namespace qv
