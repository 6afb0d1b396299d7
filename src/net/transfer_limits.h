// Limits every transfer shares, whichever client brings it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// The most bytes one download may bring (web and FTP alike): a peer must not fill the disk.
inline constexpr std::int64_t kMaxDownloadBytes = std::int64_t{1} << 30;
// The longest one transfer may take in all (a web or FTP download, an
// upload, a mail's session), however steadily its bytes come: a peer that
// trickles must not hold its queue.
inline constexpr std::int64_t kMaxTransferMs = 30 * 60 * 1000;
// The longest URL a download takes: well above what servers and browsers
// accept in practice (about 8 KiB of request line), so no real link is
// refused, while a hundred waiting ones cannot hold megabytes each.
inline constexpr std::size_t kMaxUrlLength = 8192;
inline bool UrlLengthFits(const std::string& url) { return url.size() <= kMaxUrlLength; }

}  // namespace qv
