/*
 * Checks how hosts, ports and protocols given as text become numbers, and which WinSock error code
 * and exact message a refusal carries. Literal addresses and numbers are tested apart from names,
 * which go through the service database, the hosts file or a scripted resolver. The timeout test
 * measures its wait on a manual clock.
 */
#include "net/winsock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "core/clock.h"
#include "core/dates.h"
#include "net_peer.h"

namespace qv {
namespace winsock_test {
namespace {

TEST(WinsockTest, ResolvingHostsPortsAndProtocols) {
  // This address has the same bits as INADDR_NONE, the failure value of inet_addr, so it must come
  // back as an address and not be taken for an error.
  EXPECT_EQ(SocketResolveHost("255.255.255.255"), 0xFFFFFFFFu);
  // Blanks around an address are ignored, and the result is in network byte order, hence htonl on
  // the expected side.
  EXPECT_EQ(SocketResolveHost(" 127.0.0.1 "), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(SocketResolveHost("10.0.0.1"), htonl(0x0A000001u));
  EXPECT_EQ(SocketResolvePort("25", "tcp"), 25);
  EXPECT_EQ(SocketResolvePort("smtp", "tcp"), 25);  // from the service database
  EXPECT_EQ(SocketResolvePort("ftp", "tcp"), 21);
  EXPECT_EQ(SocketResolveProto("UDP"), 17);
  EXPECT_EQ(SocketResolveProto("6"), 6);
  EXPECT_EQ(SocketResolveProto("icmp"), 1);
  // Leading blanks are skipped and reading stops at the first character that is no digit.
  EXPECT_EQ(ParseDecimal("  8080x"), 8080);

  struct Refusal {
    std::function<void()> call;
    std::string message;
  };
  // Messages quote the text as it was passed, blanks included. An over-long protocol is refused
  // even beside a numeric port, and an over-long host is refused as a name without a lookup error
  // number.
  const Refusal refusals[] = {
      {[] { SocketResolveHost("1.2.3.09"); }, "SocketResolveHost: '1.2.3.09' Invalid IP address."},
      // inet_addr and the resolver read it as 8.1.1.1; no one is left to guess.
      {[] { SocketResolveHost(" 010.1.1.1"); }, "SocketResolveHost: ' 010.1.1.1' Invalid IP address."},
      {[] { SocketResolveHost("256.1.1.1"); }, "SocketResolveHost: '256.1.1.1' Invalid IP address."},
      {[] { SocketResolveHost(""); }, "SocketResolveHost: '' Invalid Hostname."},
      {[] { SocketResolveHost(std::string(257, 'a')); },
       "SocketResolveHost: '" + std::string(257, 'a') + "' Invalid Hostname."},
      {[] { SocketResolvePort("", "tcp"); }, "SocketResolvePort: Invalid Port."},
      {[] { SocketResolvePort("25", std::string(32, 't')); }, "SocketResolvePort: Invalid Proto."},
      {[] { SocketResolvePort("nosuchservice", "tcp"); },
       "SocketResolvePort: Cannot convert port 'nosuchservice', Error #11004"},
      {[] { SocketResolveProto(""); }, "SocketResolveProto: Invalid Protocol."},
      {[] { SocketResolveProto("nosuchproto"); },
       "SocketResolveProto: Cannot convert protocol 'nosuchproto', Error #11004"},
  };
  // The message is compared in full, so a change of wording or error number in the resolving code
  // fails here. An exception of another type is not caught and fails the test as well.
  for (const Refusal& r : refusals) {
    try {
      r.call();
      ADD_FAILURE() << "no exception for " << r.message;
    } catch (const ESocketException& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
}

// A socket keeps 16 bits of a port: a number past 65535 is refused as an
// unknown service is, never cut to another port (70000 would be 4464).
TEST(WinsockTest, PortNumbersPastTheLastOneAreRefusedNotWrapped) {
  struct Row {
    std::string text;
    int port;  // -1: refused
  };
  // Cut to 32 bits, 4294967297 would be 1, a valid port, so the range has to be checked on the
  // whole number. Leading zeros neither make the number octal ("080" is 80) nor count towards its
  // size, however many there are.
  const Row rows[] = {
      {"0", 0},           {"65535", 65535},         {"080", 80},          {"65536", -1},
      {"70000", -1},      {"-1", -1},               {"4294967297", -1},  {"99999999999", -1},
      {"000000000000000000000000065535", 65535},
  };
  for (const Row& row : rows) {
    if (row.port >= 0) {
      EXPECT_EQ(SocketResolvePort(row.text, "tcp"), row.port) << row.text;
      continue;
    }
    // Cleared for each row, since the 11004 left by the row before would otherwise satisfy the
    // check below even if this call set nothing.
    WSASetLastError(0);
    try {
      const int port = SocketResolvePort(row.text, "tcp");
      ADD_FAILURE() << row.text << " gave port " << port;
    } catch (const ESocketException& e) {
      EXPECT_EQ(std::string(e.what()), "SocketResolvePort: Cannot convert port '" + row.text + "', Error #11004");
      EXPECT_EQ(WSAGetLastError(), 11004) << row.text;
    }
  }
}

TEST(WinsockTest, ErrorTextsAndTheErrnoTable) {
  EXPECT_EQ(SocketErrorText(0), "No Error");
  EXPECT_EQ(SocketErrorText(10060), "Connection timed out");
  EXPECT_EQ(SocketErrorText(10047), "Address family not supported by protocol family");
  EXPECT_EQ(SocketErrorText(11004), "No Data");
  EXPECT_EQ(SocketErrorText(12345), "Not a WinSock error");
  // Different errno values may share a code: EPIPE and ECONNRESET both give 10054. ENOENT, which
  // is no socket error, comes out as 10022.
  const std::pair<int, int> rows[] = {{ECONNREFUSED, 10061}, {EAGAIN, 10035},     {ECONNRESET, 10054},
                                      {EPIPE, 10054},        {ENOTCONN, 10057},   {EADDRINUSE, 10048},
                                      {ENOBUFS, 10055},      {ETIMEDOUT, 10060},  {EINPROGRESS, 10036},
                                      {EHOSTUNREACH, 10065}, {ENOENT, 10022}};
  for (auto [err, wsa] : rows) EXPECT_EQ(ErrnoToWsa(err), wsa) << err;
}

TEST(WinsockTest, HostNamesResolveThroughTheResolver) {
  EXPECT_EQ(SocketResolveHost("localhost"), htonl(INADDR_LOOPBACK));  // the hosts file
  qvtest::ScopedResolver resolver;
  // With two addresses on offer the first one listed is the result.
  resolver->Forward["two.test"] = {"10.0.0.7", "10.0.0.8"};
  EXPECT_EQ(SocketResolveHost("two.test"), inet_addr("10.0.0.7"));
  try {
    SocketResolveHost("unknown.test");
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "SocketResolveHost: Cannot convert host address 'unknown.test', Error #11001");
  }
}

TEST(WinsockTest, AResolverThatNeverAnswersIsGivenUpAfterTenSeconds) {
  // The clock is declared before the scope that refers to it, so it is destroyed after it.
  ManualClock clock(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0));
  ScopedClock scope(clock);
  qvtest::ScopedResolver resolver;
  resolver->Hang = true;
  const std::int64_t start = clock.TickMs();
  try {
    SocketResolveHost("silent.test");
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    // Giving up yields 11002, distinct from the 11001 of a host that the resolver does not know.
    EXPECT_EQ(std::string(e.what()), "SocketResolveHost: Cannot convert host address 'silent.test', Error #11002");
  }
  EXPECT_GE(clock.TickMs() - start, 10000);
  // The upper bound allows less than 100 ms past the limit, so waiting in coarse steps would fail.
  EXPECT_LT(clock.TickMs() - start, 10100);
}

}  // namespace
}  // namespace winsock_test
}  // namespace qv
