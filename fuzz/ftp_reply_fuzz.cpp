// FTP server replies: any bytes, arriving in any pieces, cut into lines in the
// fixed buffer and read for codes, the passive address, sizes, time stamps,
// folders, checksums and features. Nothing is held past the buffer, and every
// result stays within what its reply can give.
// Input: a flags byte (bit 0: a bare LF ends a line), a piece-size seed, then
// the server's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool acceptLF = (data[0] & 1) != 0;
  const int seed = data[1];
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const std::size_t count = size - 2;
  qv::TFtpLineBuffer buffer;
  qv::TFtpFeatures features = 0;
  std::string facts;
  std::size_t at = 0;
  int piece = 0;
  while (at < count) {
    int room = 0;
    char* area = buffer.FreeArea(room);
    if (room < 0 || room > qv::TFtpLineBuffer::kHeld) std::abort();
    const int n = static_cast<int>(std::min<std::size_t>({count - at, static_cast<std::size_t>(room),
                                                          static_cast<std::size_t>(1 + (seed * 7 + piece++) % 97)}));
    std::memcpy(area, bytes + at, static_cast<std::size_t>(n));
    buffer.Commit(n);
    at += static_cast<std::size_t>(n);
    std::string line;
    while (buffer.NextLine(acceptLF, line)) {
      if (line.size() > static_cast<std::size_t>(qv::TFtpLineBuffer::kHeld)) std::abort();
      if (!line.empty() && (line.back() == '\r' || line.back() == '\n')) std::abort();
      int code = 0;
      bool final = false;
      if (qv::FtpReplyCode(line, code, final) && (code < 0 || code > 999999999)) std::abort();
      std::string address;
      int port = -1;
      if (qv::ParsePasvReply(line, address, port) && (port < 0 || port > 65535 || address.size() > 15)) std::abort();
      qv::ParseMdtmTime(qv::WordAfterCode(line));
      qv::ParseSizeReply(line);
      if (qv::ExtractQuotedDir(line).size() > line.size()) std::abort();
      std::string file, md5;
      qv::ParseMd5Reply(line, file, md5);
      if (file.size() + md5.size() > line.size()) std::abort();
      qv::ScanFeatLine(line, features, facts);
      if (facts.size() > 99) std::abort();
    }
    // The client fails a full buffer and starts afresh.
    if (buffer.Full(acceptLF)) buffer.Clear();
  }
  return 0;
}
