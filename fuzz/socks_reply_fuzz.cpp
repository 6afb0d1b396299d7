// Proxy replies: any bytes, arriving in any pieces, in every handshake phase.
// A reply is judged on the bytes it has; it never claims more than arrived.
// The user name is chosen only when it was offered.
// Input: phase, level and offer byte, piece-size seed, then the proxy's bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/socks_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto phase = static_cast<qv::TSocksPhase>(data[0] & 3);
  const bool level4 = (data[0] & 4) != 0;
  const bool userNameOffered = (data[0] & 8) != 0;
  const int seed = data[1];
  const std::uint8_t* bytes = data + 2;
  const int count = static_cast<int>(std::min<std::size_t>(size - 2, qv::TCustomSocksSocket::kReplyBufferSize));
  int have = 0;
  int piece = 0;
  while (have < count) {
    have = std::min(count, have + 1 + (seed + piece++) % 7);
    const qv::TSocksReply reply = qv::CheckSocksReply(phase, level4, userNameOffered, bytes, have);
    if (reply.kind == qv::TSocksReply::Done) {
      if (reply.length < 2 || reply.length > have) std::abort();
      if (phase == qv::socksRequest && !level4 && reply.boundAddress.size() > 255) std::abort();
      if (phase == qv::socksNegotiation && reply.value != 0 && !(reply.value == 2 && userNameOffered)) std::abort();
      break;
    }
    if (reply.kind == qv::TSocksReply::Fail) {
      if (reply.code < 20001 || reply.code > 20017 || reply.text.empty()) std::abort();
      break;
    }
  }
  return 0;
}
