/*
 * Checks a socket's way through a SOCKS proxy, first against a real microsocks and then against
 * proxies scripted byte for byte. The fixture builds a socket whose handlers write what they hear
 * into a record; a test connects, pumps the event loop until enough has been heard, and compares
 * the record with the expected events, data and authentication states. The events run in this
 * thread's loop, so nothing arrives unless the test pumps. The last test covers settings and
 * requests that are refused before a proxy is contacted.
 */
#include "net/socks_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/child_process.h"
#include "core/clock.h"
#include "core/dates.h"
#include "net/line_socket.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"

namespace qv {
namespace socks_socket_test {
namespace {

using qvtest::PumpFor;
using qvtest::PumpUntil;
using qvtest::TcpPeer;

using qvtest::kMicrosocks;
using qvtest::Microsocks;

// A destination that greets at once, then echoes.
TcpPeer::Script GreetAndEcho() {
  // The script ends when the client closes, when a read fails or after 5 s of silence, so a client
  // that neither sends nor closes cannot hold it for good.
  return [](int fd) {
    qvtest::WriteAll(fd, "HELLO\r\n");
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      qvtest::WriteAll(fd, std::string(buffer, static_cast<size_t>(n)));
    }
  };
}

// What the owner of a socket through a proxy hears.
struct Heard {
  // Events are kept as text in the order they came, so one comparison checks kind, error code and
  // order. The handlers hold a reference to this record, so it has to live as long as events can
  // still come.
  std::vector<std::string> events;
  std::string data;
  std::vector<int> authStates;
};

// Gives each test a clock standing at a fixed date and an event loop bound to the test's own
// thread. clock_ is declared before scope_ because scope_ is built from it.
class SocksSocketTest : public ::testing::Test {
 protected:
  SocksSocketTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
  }

  // A socket set up to reach 127.0.0.1:destPort through the proxy at proxyPort.
  TSocketPtr<TAsyncSocket> Through(int proxyPort, const std::string& addr, int destPort, Heard& heard) {
    // Only prepares the socket and leaves Connect to the caller, so that a test can still change
    // the level or add credentials.
    TSocketPtr<TAsyncSocket> s = MakeSocket<TAsyncSocket>();
    s->SetSocksServer("127.0.0.1");
    s->SetSocksPort(std::to_string(proxyPort));
    s->SetAddr(addr);
    s->SetPort(std::to_string(destPort));
    s->OnSocksConnected = [&heard](TCustomAsyncSocket&, int e) { heard.events.push_back("proxy " + std::to_string(e)); };
    s->OnSocksError = [&heard](TCustomAsyncSocket&, int e, const std::string& text) {
      heard.events.push_back("socks error " + std::to_string(e) + " " + text);
    };
    s->OnSocksAuthState = [&heard](TCustomAsyncSocket&, TSocksAuthState state) { heard.authStates.push_back(state); };
    // A failed handshake is reported here too, with its error code, so "ping" goes out only on 0.
    // Its echo then shows that the path carries data both ways.
    s->OnSessionConnected = [&heard](TCustomAsyncSocket& c, int e) {
      heard.events.push_back("connected " + std::to_string(e));
      if (e == 0) c.SendText("ping");
    };
    s->OnDataAvailable = [&heard](TCustomAsyncSocket& c, int) { heard.data += c.ReceiveText(); };
    s->OnSessionClosed = [&heard](TCustomAsyncSocket&, int e) { heard.events.push_back("closed " + std::to_string(e)); };
    return s;
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
};

// ---- a real proxy ----------------------------------------------------------------

#define REQUIRE_MICROSOCKS(proxy)                                                  \
  if (::access(kMicrosocks, X_OK) != 0) GTEST_SKIP() << "microsocks is not installed"; \
  if (!(proxy).Up()) GTEST_SKIP() << "microsocks did not start"

TEST_F(SocksSocketTest, ThroughMicrosocksWithoutAuthentication) {
  Microsocks proxy({});
  REQUIRE_MICROSOCKS(proxy);
  TcpPeer destination(GreetAndEcho());
  Heard heard;
  TSocketPtr<TAsyncSocket> s = Through(proxy.Port(), "127.0.0.1", destination.Port(), heard);
  s->Connect();
  // Eleven bytes are the 7 of "HELLO\r\n" and the 4 of the echoed "ping".
  ASSERT_TRUE(PumpUntil(loop_, [&] { return heard.data.size() >= 11; }));
  EXPECT_EQ(heard.data, "HELLO\r\nping");  // what the destination sent at once comes first
  EXPECT_EQ(heard.events, (std::vector<std::string>{"proxy 0", "connected 0"}));
  EXPECT_TRUE(heard.authStates.empty());
  EXPECT_EQ(s->SocksBoundPort().empty(), false);
  s->Close();
  EXPECT_EQ(s->GetSocksServer(), "");  // the next Connect goes direct unless the proxy is set again
  EXPECT_EQ(s->GetSocksLevel(), "5");
}

TEST_F(SocksSocketTest, ThroughMicrosocksWithUserAndPassword) {
  Microsocks proxy({"-u", "bob", "-P", "secret"});
  REQUIRE_MICROSOCKS(proxy);
  TcpPeer destination(GreetAndEcho());
  struct Case {
    std::string password;
    std::vector<std::string> events;
    std::vector<int> authStates;
  };
  const Case cases[] = {
      {"secret", {"proxy 0", "connected 0"}, {socksAuthStart, socksAuthSuccess}},
      {"wrong",
       {"proxy 0", "socks error 20015 socks authentication failed", "connected 20015", "closed 20015"},
       {socksAuthStart}},
  };
  // Both cases use the same proxy and destination, but each has its own socket and record, so the
  // refused login cannot mix with the accepted one.
  for (const Case& c : cases) {
    Heard heard;
    TSocketPtr<TAsyncSocket> s = Through(proxy.Port(), "127.0.0.1", destination.Port(), heard);
    s->SocksUsercode = "bob";
    s->SocksPassword = c.password;
    s->SocksAuthentication = socksAuthenticateUsercode;
    s->Connect();
    ASSERT_TRUE(PumpUntil(loop_, [&] { return heard.events.size() >= c.events.size(); })) << c.password;
    // The events can be complete before the data is. This second wait gives the greeting and the
    // echo up to 2 s and ends early for the refused login, whose socket closes.
    PumpUntil(loop_, [&] { return heard.data.size() >= 11 || s->State() == wsClosed; }, 2000);
    EXPECT_EQ(heard.events, c.events) << c.password;
    EXPECT_EQ(heard.authStates, c.authStates) << c.password;
    if (c.password == "secret") {
      EXPECT_EQ(heard.data, "HELLO\r\nping");
    }
    // The accepted socket is still open and keeps its proxy setting; the refused one has closed,
    // which cleared it.
    EXPECT_EQ(s->GetSocksServer(), c.password == "secret" ? "127.0.0.1" : "");
  }
  // Without offering the user name, the proxy accepts no method.
  Heard heard;
  // No user name or authentication is set on this socket, while the proxy was started with a user
  // and password. Index 1 is read below because "proxy 0", the connection to the proxy itself,
  // comes first.
  TSocketPtr<TAsyncSocket> s = Through(proxy.Port(), "127.0.0.1", destination.Port(), heard);
  s->Connect();
  ASSERT_TRUE(PumpUntil(loop_, [&] { return s->State() == wsClosed; }));
  EXPECT_EQ(heard.events[1], "socks error 20003 authentification method not acceptable");
}

// ---- a proxy scripted in the test ----------------------------------------------------

struct Step {
  size_t read;                      // bytes of our message to read first
  std::vector<std::string> replies;  // written one by one, 50 ms apart
};

// One scripted conversation: level, auth and addr set up the client, steps drive the proxy, and
// the remaining fields are what both sides must have seen at the end.
struct ProxyCase {
  std::string name;
  std::string level;
  bool auth;
  std::string addr;
  std::vector<Step> steps;
  std::string request;  // every byte the proxy read
  std::vector<std::string> events;
  std::string data;  // what the owner reads (the destination's bytes, then the echo of "ping")
  std::vector<int> authStates;
};

// Built from numbers because the messages hold zero bytes, at which a string made from a plain
// literal would end.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST_F(SocksSocketTest, ProxiesScriptedByteForByte) {
  // The last two bytes are the destination port, high byte first: 0x1F90 is 31 * 256 + 144 = 8080,
  // the port given to Through below.
  const std::string v4Head = Bytes({4, 1, 0x1F, 0x90});
  const std::string granted4 = Bytes({0, 90, 0, 0, 0, 0, 0, 0});
  // Version 5, command connect, a reserved zero, address type 3 for a name, then its length 9.
  // With the name and the port that makes 5 + 9 + 2 = 16 bytes, the count the steps read.
  const std::string v5Request = Bytes({5, 1, 0, 3, 9}) + "dest.test" + Bytes({0x1F, 0x90});
  const std::string v5Reply = Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});
  const std::vector<ProxyCase> cases = {
      {"socks4",
       "4",
       false,
       "127.0.0.1",
       {{12, {granted4 + "DATA"}}},
       v4Head + Bytes({127, 0, 0, 1}) + "bob" + Bytes({0}),
       {"proxy 0", "connected 0", "closed 0"},
       "DATA",
       {}},
      {"socks4a",
       "4a",
       false,
       "dest.test",
       {{22, {granted4}}},
       v4Head + Bytes({0, 0, 0, 1}) + "bob" + Bytes({0}) + "dest.test" + Bytes({0}),
       {"proxy 0", "connected 0", "closed 0"},
       "",
       {}},
      {"status 91",
       "4",
       false,
       "127.0.0.1",
       {{12, {Bytes({0, 91, 0, 0, 0, 0, 0, 0})}}},
       v4Head + Bytes({127, 0, 0, 1}) + "bob" + Bytes({0}),
       {"proxy 0", "socks error 20016 request rejected or failed", "connected 20016", "closed 20016"},
       "",
       {}},
      {"status 92",
       "4A",
       false,
       "dest.test",
       {{22, {Bytes({0, 92, 0, 0, 0, 0, 0, 0})}}},
       v4Head + Bytes({0, 0, 0, 1}) + "bob" + Bytes({0}) + "dest.test" + Bytes({0}),
       {"proxy 0", "socks error 20008 connection refused", "connected 20008", "closed 20008"},
       "",
       {}},
      {"status 93",
       "4",
       false,
       "127.0.0.1",
       {{12, {Bytes({0, 93, 0, 0}), Bytes({0, 0, 0, 0})}}},
       v4Head + Bytes({127, 0, 0, 1}) + "bob" + Bytes({0}),
       {"proxy 0", "socks error 20015 authentification failed", "connected 20015", "closed 20015"},
       "",
       {}},
      {"status 95",
       "4",
       false,
       "127.0.0.1",
       {{12, {Bytes({0, 95, 0, 0, 0, 0, 0, 0})}}},
       v4Head + Bytes({127, 0, 0, 1}) + "bob" + Bytes({0}),
       {"proxy 0", "socks error 20012 unassigned error #95", "connected 20012", "closed 20012"},
       "",
       {}},
      {"socks5 reply in two reads",
       "5",
       false,
       "dest.test",
       {{3, {Bytes({5, 0})}}, {16, {v5Reply.substr(0, 3), v5Reply.substr(3) + "DATA"}}},
       Bytes({5, 1, 0}) + v5Request,
       {"proxy 0", "connected 0", "closed 0"},
       "DATA",
       {}},
      {"socks5 no method needed after all",
       "5",
       true,
       "dest.test",
       {{3, {Bytes({5, 0})}}, {16, {v5Reply}}},
       Bytes({5, 1, 2}) + v5Request,
       {"proxy 0", "connected 0", "closed 0"},
       "",
       {socksAuthNotRequired}},
      {"socks5 user name",
       "5",
       true,
       "dest.test",
       {{3, {Bytes({5, 2})}}, {8, {Bytes({1, 0})}}, {16, {v5Reply}}},
       Bytes({5, 1, 2}) + Bytes({1, 3}) + "bob" + Bytes({2}) + "pw" + v5Request,
       {"proxy 0", "connected 0", "closed 0"},
       "",
       {socksAuthStart, socksAuthSuccess}},
      // Credentials go only to a proxy that was offered them; a proxy that
      // accepts none of the methods offered ends the handshake.
      {"socks5 user name chosen though not offered",
       "5",
       false,
       "dest.test",
       {{3, {Bytes({5, 2})}}},
       Bytes({5, 1, 0}),
       {"proxy 0", "socks error 20003 authentification method not acceptable", "connected 20003", "closed 20003"},
       "",
       {}},
      {"socks5 no method acceptable",
       "5",
       true,
       "dest.test",
       {{3, {Bytes({5, 0xFF})}}},
       Bytes({5, 1, 2}),
       {"proxy 0", "socks error 20003 authentification method not acceptable", "connected 20003", "closed 20003"},
       "",
       {}},
      {"socks5 address type 4",
       "5",
       false,
       "dest.test",
       {{3, {Bytes({5, 0})}}, {16, {Bytes({5, 0, 0, 4, 0, 0})}}},
       Bytes({5, 1, 0}) + v5Request,
       {"proxy 0", "socks error 20011 address type not supported", "connected 20011", "closed 20011"},
       "",
       {}},
  };
  for (const ProxyCase& c : cases) {
    std::string request;
    Heard heard;
    {
      // The script fills request while the test pumps, so request is compared only after the inner
      // block has ended and the peer is gone.
      TcpPeer proxy([&](int fd) {
        for (const Step& step : c.steps) {
          request += qvtest::ReadBytes(fd, step.read, 3000);
          for (size_t i = 0; i < step.replies.size(); ++i) {
            // The pause goes before the second and later pieces, so that the client meets a reply
            // in parts rather than joined into one read.
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            qvtest::WriteAll(fd, step.replies[i]);
          }
        }
        // Past the handshake the proxy echoes, as the destination would.
        std::string rest = qvtest::ReadBytes(fd, 4, 1000);
        qvtest::WriteAll(fd, rest);
        // Holding the connection until the client closes keeps the proxy from ending a granted
        // session first; the "closed 0" then comes from the test's own Close.
        qvtest::ReadToEnd(fd, 2000);
      });
      TSocketPtr<TAsyncSocket> s = Through(proxy.Port(), c.addr, 8080, heard);
      s->SetSocksLevel(c.level);
      s->SocksUsercode = "bob";
      s->SocksPassword = "pw";
      if (c.auth) s->SocksAuthentication = socksAuthenticateUsercode;
      s->Connect();
      // Every case lists at least two events, and the second one tells a granted request from a
      // refused one.
      const bool granted = c.events[1] == "connected 0";
      const size_t wanted = c.data.size() + (granted ? 4 : 0);
      // A granted request ends with our own close below.
      ASSERT_TRUE(PumpUntil(loop_, [&] {
        // A granted case lists three events but waits for two, as "closed 0" comes only from the
        // Close below; a refused case waits for all four. With "DATA" expected, 4 + 4 = 8 bytes of
        // data must be in as well.
        return heard.events.size() >= c.events.size() - (granted ? 1 : 0) && heard.data.size() >= wanted;
      })) << c.name;
      // A little more pumping lets surplus events or data show up before the comparison.
      PumpFor(loop_, 20);
      s->Close();
    }
    EXPECT_EQ(request, c.request) << c.name;
    EXPECT_EQ(heard.events, c.events) << c.name;
    EXPECT_EQ(heard.data, c.data + (c.events[1] == "connected 0" ? "ping" : "")) << c.name;
    EXPECT_EQ(heard.authStates, c.authStates) << c.name;
  }
}

TEST_F(SocksSocketTest, SettingsAndARequestThatCannotFit) {
  TSocketPtr<TAsyncSocket> s = MakeSocket<TAsyncSocket>();
  s->SetSocksLevel("4a");
  EXPECT_EQ(s->GetSocksLevel(), "4A");
  try {
    // A refused level must leave the earlier one in force, which is checked after the exception.
    s->SetSocksLevel("6");
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid socks level. Must be 4, 4A or 5.");
  }
  EXPECT_EQ(s->GetSocksLevel(), "4A");

  // A SOCKS 5 name over 255 bytes is refused at Connect; nothing reaches the proxy.
  TcpPeer proxy([](int) {});
  Heard heard;
  // 256 + 5 = 261 characters, more than the single length byte of a SOCKS 5 name can express.
  s = Through(proxy.Port(), std::string(256, 'n') + ".test", 8080, heard);
  int errors = 0;
  s->OnError = [&](TCustomAsyncSocket&) { ++errors; };
  s->Connect();
  // Pumping gives a connection that should not have been made the time to appear at the proxy.
  PumpFor(loop_, 50);
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(proxy.Accepted());
  EXPECT_EQ(s->State(), wsClosed);
  EXPECT_TRUE(heard.events.empty());
  try {
    // Connect's failure was counted by the handler; with the handler removed, Listen's failure is
    // expected as an exception.
    s->OnError = nullptr;
    s->Listen();
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "Listening is not supported thru socks server");
  }
}

}  // namespace
}  // namespace socks_socket_test
}  // namespace qv
