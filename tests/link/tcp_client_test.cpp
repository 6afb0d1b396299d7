// The link client against our own server over loopback: the login, the
// reconnect schedule on the manual clock, the login manager, sending.
#include "link/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/dates.h"
#include "link/client_login_manager.h"
#include "link/link_lines.h"
#include "link/link_messages.h"
#include "link/tcp_server.h"
#include "link_harness.h"
#include "net/line_socket.h"

namespace qv {
namespace tcp_client_test {
namespace {

using qvtest::LinkHarness;

struct Event {
  double second;  // program clock when delivered, in seconds from the test's start
  bool loggedIn;
  std::string word, text;
};

class ClientLinkTest : public ::testing::Test {
 protected:
  ClientLinkTest() : start_(VrtNow()) {
    h_.StartServer({"gina=*,User;", "erin=S3cret-erin,User,Bot;", "bob=,User;", "bot0=*,Bot;", "bot1=*,Bot;",
                    "bot2=*,Bot;", "bot3=*,Bot;", "bot4=*,Bot;", "bot5=*,Bot;", "bot6=*,Bot;", "bot7=*,Bot;",
                    "bot8=*,Bot;", "bot9=*,Bot;"});
  }

  TqvClient& AddClient(const std::string& login, const std::string& password = "",
                       const std::string& host = "127.0.0.1") {
    clients_.push_back(std::make_unique<TqvClient>());
    TqvClient& c = *clients_.back();
    events_.emplace_back();
    std::vector<Event>* log = &events_.back();
    c.OnEvent = [this, log](bool loggedIn, const std::string& word, const std::string& text) {
      log->push_back({(VrtNow() - start_) * 86400.0, loggedIn, word, text});
    };
    c.SetHost(host);
    c.SetPort(h_.Port());
    c.SetLogin(login);
    c.SetPassword(password);
    c.SetReconnectOn(true);
    return c;
  }

  // One round of the service: the clock moves, the ticks run, the sockets are served.
  void Step(int ms = 250) {
    h_.Clock().AdvanceMs(ms);
    h_.Server().Tick();
    for (auto& c : clients_) c->Tick();
    h_.PumpFor(2);
  }
  bool StepUntil(const std::function<bool()>& condition, int maxSteps = 400) {
    for (int i = 0; i < maxSteps; ++i) {
      if (condition()) return true;
      Step();
    }
    return condition();
  }
  void StepSeconds(double seconds) {
    for (int i = 0; i < seconds * 4; ++i) Step();
  }

  std::vector<std::string> Words(int client) const {
    std::vector<std::string> words;
    for (const Event& e : events_[client]) words.push_back(e.word);
    return words;
  }
  std::vector<double> Times(int client, const std::string& word) const {
    std::vector<double> times;
    for (const Event& e : events_[client])
      if (e.word == word) times.push_back(e.second);
    return times;
  }

  LinkHarness h_;
  TDateTime start_;
  std::vector<std::unique_ptr<TqvClient>> clients_;
  std::deque<std::vector<Event>> events_;
};

bool InOrder(const std::vector<std::string>& words, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& w : words)
    if (next < wanted.size() && w == wanted[next]) ++next;
  return next == wanted.size();
}

TEST_F(ClientLinkTest, AClientLogsIntoTheServer) {
  TqvClient& c = AddClient("gina");
  EXPECT_TRUE(c.Connect("", 0));
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  Step();
  EXPECT_TRUE(InOrder(Words(0), {"Connecting", "Connect", "Read", "Login"})) << ::testing::PrintToString(Words(0));
  EXPECT_TRUE(c.IsConnected());
  EXPECT_EQ(c.Protocols(), (std::vector<std::string>{"User"}));
  EXPECT_TRUE(c.HasProtocol("bot, user"));
  EXPECT_EQ(c.GetConnectionLogin(), "gina");
  ASSERT_FALSE(h_.LineRecords.empty());
  EXPECT_EQ(h_.LineRecords[0].mode, 1);
  EXPECT_NE(h_.LineRecords[0].connection.find(",gina"), std::string::npos);
  // The login event follows the line that completed it.
  const auto words = Words(0);
  const auto login = std::find(words.begin(), words.end(), "Login");
  ASSERT_NE(login, words.end());
  EXPECT_EQ(events_[0][login - words.begin() - 1].text, "protocols: User :)");
}

TEST_F(ClientLinkTest, APasswordIsSentByNameLookupAndNeverShown) {
  TqvClient& c = AddClient("erin", "S3cret-erin", "loopback.test");
  c.Connect("", 0);
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  Step();
  EXPECT_TRUE(InOrder(Words(0), {"Lookup", "Connecting", "Connect", "Read", "Write", "Read", "Write", "Login"}));
  EXPECT_EQ(c.Protocols(), (std::vector<std::string>{"User", "Bot"}));
  std::string all;
  for (const Event& e : events_[0]) all += e.word + ":" + e.text + "\n";
  EXPECT_EQ(all.find("S3cret"), std::string::npos) << all;
  EXPECT_NE(all.find("Write:********"), std::string::npos) << all;
  EXPECT_EQ(h_.AllTraceText().find("S3cret"), std::string::npos);
}

TEST_F(ClientLinkTest, AnUnknownHostIsAConnectError) {
  TqvClient& c = AddClient("gina", "", "nowhere.test");
  c.Connect("", 0);
  ASSERT_TRUE(StepUntil([&] { return !Times(0, "Error").empty(); }, 40));
  EXPECT_EQ(c.GetLastErrorCode(), 11001);
  EXPECT_EQ(events_[0].back().text.rfind("ConnectError - Windows socket error: ", 0), 0u) << events_[0].back().text;
  EXPECT_FALSE(c.IsConnected());
}

TEST_F(ClientLinkTest, WithTheListenerClosedTriesFollowTheScheduleUntilItReopens) {
  TqvClient& c = AddClient("gina");
  c.Connect("", 0);
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  const std::size_t before = Times(0, "Connecting").size();
  h_.Server().Close();
  ASSERT_TRUE(StepUntil([&] { return !Times(0, "Disconnect").empty(); }, 40));
  const double lost = Times(0, "Disconnect").front();
  StepSeconds(95);
  std::vector<double> tries = Times(0, "Connecting");
  tries.erase(tries.begin(), tries.begin() + static_cast<long>(before));
  ASSERT_GE(tries.size(), 4u) << ::testing::PrintToString(tries);
  EXPECT_NEAR(tries[0] - lost, 10.0, 0.6);
  EXPECT_NEAR(tries[1] - tries[0], 10.0, 0.6);
  // A refused try advances the schedule three times: two tries fill the cycle of six.
  EXPECT_NEAR(tries[2] - tries[1], 60.0, 0.6);
  EXPECT_NEAR(tries[3] - tries[2], 10.0, 0.6);
  EXPECT_NE(c.GetLastError().find("(10061)"), std::string::npos) << c.GetLastError();
  // Reopened, the server takes the next try.
  ASSERT_TRUE(h_.Server().Open(h_.Port()));
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
}

TEST_F(ClientLinkTest, ARefusedLoginIsNotRetried) {
  TqvClient& c = AddClient("bob");  // an account without a password cannot log in
  c.Connect("", 0);
  ASSERT_TRUE(StepUntil([&] { return !Times(0, "Disconnect").empty(); }));
  StepSeconds(150);
  EXPECT_EQ(Times(0, "Connecting").size(), 1u);
  EXPECT_FALSE(c.IsLoggedIn());
}

// A listener that prompts for the login and then never says another word,
// as a server hung in the middle of the handshake does.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      throw std::runtime_error("silent server: cannot listen");
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() {
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  int Port() const { return port_; }
  // With askPassword, the first line a connection sends is answered with the
  // password prompt, and nothing more.
  void Serve(bool askPassword = false) {
    for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
      accepted_.push_back(fd);
      ::send(fd, "send login:\r\n", 13, MSG_NOSIGNAL);
    }
    char buffer[256];
    for (int fd : accepted_) {
      if (!askPassword || asked_.count(fd) || ::recv(fd, buffer, sizeof buffer, 0) <= 0) continue;
      asked_.insert(fd);
      ::send(fd, "send password:\r\n", 16, MSG_NOSIGNAL);
    }
  }
  std::size_t Accepted() const { return accepted_.size(); }
  // As a server that stops or restarts does.
  void CloseAll() {
    for (int fd : accepted_) ::close(fd);
    asked_.clear();
    closed_ += accepted_.size();
    accepted_.clear();
  }
  std::size_t Closed() const { return closed_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
  std::set<int> asked_;
  std::size_t closed_ = 0;
};

TEST_F(ClientLinkTest, ALoginTheServerStopsAnsweringIsGivenUpAfterAMinuteAndTriedAgain) {
  SilentServer silent;
  TqvClient& c = AddClient("gina");
  c.SetPort(silent.Port());
  c.Connect("", 0);
  auto serve = [&](double seconds) {
    for (int i = 0; i < seconds * 4; ++i) {
      silent.Serve();
      Step();
    }
  };
  serve(59);
  EXPECT_TRUE(c.IsConnected());
  EXPECT_FALSE(c.IsLoggedIn());
  EXPECT_EQ(silent.Accepted(), 1u);
  EXPECT_TRUE(Times(0, "Disconnect").empty());
  serve(2);
  EXPECT_FALSE(c.IsConnected()) << "closed once the minute is over";
  ASSERT_EQ(Times(0, "Disconnect").size(), 1u);
  std::string errors;
  for (const Event& e : events_[0])
    if (e.word == "Error") errors += e.text + "\n";
  EXPECT_NE(errors.find("Login not completed in time, connection closed"), std::string::npos) << errors;
  // The server refused nothing: the client tries again on its schedule.
  serve(12);
  EXPECT_EQ(silent.Accepted(), 2u);
  EXPECT_EQ(Times(0, "Connecting").size(), 2u);
}

TEST_F(ClientLinkTest, AServerThatClosesInTheMiddleOfTheLoginRefusedNothingAndIsTriedAgain) {
  // Closed after the login prompt, and after the password prompt: as a server
  // that stops or restarts does. Neither asked again nor said ":(".
  for (bool askPassword : {false, true}) {
    SCOPED_TRACE(askPassword ? "after the password prompt" : "after the login prompt");
    SilentServer silent;
    const int client = static_cast<int>(clients_.size());
    TqvClient& c = AddClient("gina", "secret");
    c.SetPort(silent.Port());
    c.Connect("", 0);
    for (int i = 0; i < 8; ++i) {
      silent.Serve(askPassword);
      Step();
    }
    ASSERT_EQ(silent.Accepted(), 1u);
    const std::vector<std::string> handshake =
        askPassword ? std::vector<std::string>{"Connect", "Read", "Write", "Read", "Write"}
                    : std::vector<std::string>{"Connect", "Read", "Write"};
    ASSERT_TRUE(InOrder(Words(client), handshake)) << ::testing::PrintToString(Words(client));
    silent.CloseAll();
    ASSERT_TRUE(StepUntil([&] { return !Times(client, "Disconnect").empty(); }, 40));
    for (int i = 0; i < 12 * 4; ++i) {
      silent.Serve(askPassword);
      Step();
    }
    EXPECT_EQ(silent.Accepted(), 1u) << "a new connection, ten seconds on";
    EXPECT_EQ(Times(client, "Connecting").size(), 2u);
  }
}

TEST_F(ClientLinkTest, ReconnectLaterConnectsAgainAfterTheMinimumDelayEvenWhileDisarmed) {
  TqvClient& c = AddClient("gina");
  c.Connect("", 0);
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  c.ReconnectLater(2, 0, "");
  EXPECT_FALSE(c.IsConnected());
  const double asked = (VrtNow() - start_) * 86400.0;
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }, 80));
  const std::vector<double> tries = Times(0, "Connecting");
  ASSERT_EQ(tries.size(), 2u);
  EXPECT_NEAR(tries[1] - asked, 10.0, 0.6);
}

TEST_F(ClientLinkTest, TenBotClientsConnectOnePerSecond) {
  TqvClientLoginManager manager;
  for (int i = 0; i < 10; ++i) {
    TqvClient& c = AddClient("bot" + std::to_string(i));
    c.SetLoginManager(&manager);
    EXPECT_FALSE(c.Connect("", 0));
  }
  ASSERT_TRUE(StepUntil([&] {
    for (auto& c : clients_)
      if (!c->IsLoggedIn()) return false;
    return true;
  }, 80));
  std::vector<double> first;
  for (int i = 0; i < 10; ++i) {
    const std::vector<double> tries = Times(i, "Connecting");
    ASSERT_EQ(tries.size(), 1u) << i;
    first.push_back(tries[0]);
  }
  for (int i = 1; i < 10; ++i) EXPECT_NEAR(first[i] - first[i - 1], 1.0, 0.3) << i;
  EXPECT_EQ(h_.Server().ConnectionCount(), 10);
}

TEST_F(ClientLinkTest, LinesGoOutWholeAndTheKeepAliveIsABlank) {
  TqvClient& c = AddClient("gina");
  c.Connect("", 0);
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  Step();
  h_.Traces.clear();
  std::vector<std::string> reads;
  auto serverReads = [&] {
    reads.clear();
    for (const auto& t : h_.Traces)
      if (t.word == "ClientRead") reads.push_back(t.detail);
    return reads.size();
  };
  c.SendLine("");
  c.SendLine("two\rlines\nin one");
  ASSERT_TRUE(StepUntil([&] { return serverReads() == 2; }, 100));
  h_.Server().SendToLogin("gina", "from\nthe server");
  ASSERT_TRUE(StepUntil([&] { return events_[0].back().text == "from the server"; }, 100));
  h_.Clock().AdvanceSeconds(59);
  Step();
  EXPECT_EQ(serverReads(), 2u);
  h_.Clock().AdvanceSeconds(2);
  ASSERT_TRUE(StepUntil([&] { return serverReads() == 3; }, 100));
  // An empty line goes out as a bare CR; only the keep-alive's becomes a blank.
  EXPECT_EQ(reads, (std::vector<std::string>{"", "two lines in one", " "}));
  std::string all;
  for (const Event& e : events_[0]) all += e.word + ":" + e.text + "\n";
  EXPECT_NE(all.find("Write:\nWrite:two lines in one\nRead:from the server\nWrite: \n"), std::string::npos) << all;
  EXPECT_TRUE(h_.HasTrace("ClientWrite", "from the server"));
}

TEST_F(ClientLinkTest, LongLinesLeftUndeliveredAreBoundedInBytesAndNoneIsLost) {
  TqvClient& c = AddClient("gina");
  EXPECT_TRUE(c.Connect("", 0));
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  Step();
  constexpr int kLines = 120;  // far fewer events than the count allows, each near the longest line
  auto line = [](int i) { return "BCM_x:" + std::to_string(100000 + i) + std::string(60000, '.'); };
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(h_.Server().SendToLogin("gina", line(i)));
    if (i % 10 == 9) h_.PumpFor(20);
  }
  h_.PumpFor(300);
  const std::size_t before = events_[0].size();
  c.Tick();
  std::size_t held = 0;
  for (std::size_t i = before; i < events_[0].size(); ++i) held += events_[0][i].text.size();
  EXPECT_LE(held, kLinkMaxBacklogBytes + static_cast<std::size_t>(kLinkReadChunk));
  std::vector<std::string> read;
  for (int round = 0; round < 100 && read.size() < kLines; ++round) {
    h_.PumpFor(20);
    // A round ticks the server too: its writes past a tick's records wait for it.
    h_.Server().Tick();
    c.Tick();
    read.clear();
    for (const Event& e : events_[0])
      if (e.word == "Read" && e.text.size() > 6 && e.text.compare(0, 6, "BCM_x:") == 0) read.push_back(e.text);
  }
  ASSERT_EQ(read.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(read[i], line(i));
  EXPECT_TRUE(c.IsLoggedIn());
}

// Short lines give many events per read: the bound holds per line, and the
// lines of a read past it wait for the next tick, in order.
TEST_F(ClientLinkTest, ShortLinesOfOneReadStayWithinTheTicksEventsAndNoneIsLostOrReordered) {
  TqvClient& c = AddClient("gina");
  EXPECT_TRUE(c.Connect("", 0));
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  Step();
  auto letter = [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); };
  // Sent while the client does not tick: past its events it stops reading,
  // and the server's lines pile up in its socket, many reads' worth.
  constexpr int kLines = 3 * kLinkReadChunk / 2;
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(h_.Server().SendToLogin("gina", letter(i)));
    if (i % 4096 == 4095) {
      h_.PumpFor(10);
      h_.Server().Tick();
    }
  }
  std::size_t most = 0;
  std::vector<std::string> read;
  for (int round = 0; round < 200 && read.size() < kLines; ++round) {
    h_.PumpFor(10);
    h_.Server().Tick();
    const std::size_t before = events_[0].size();
    c.Tick();
    most = std::max(most, events_[0].size() - before);
    read.clear();
    for (const Event& e : events_[0])
      if (e.word == "Read" && e.text.size() == 1) read.push_back(e.text);
  }
  EXPECT_LE(most, static_cast<std::size_t>(kLinkMaxBacklog) + 1);
  ASSERT_EQ(read.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(read[i], letter(i));
  EXPECT_TRUE(c.IsLoggedIn());
}

// A server that closes right after a flood: what it sent still arrives, within
// the events a tick may hold, and the end is told after its last line.
TEST_F(ClientLinkTest, LinesHeldWhenTheServerClosesArriveWithinTheTicksEventsBeforeTheEnd) {
  TqvClient& c = AddClient("gina");
  c.SetReconnectOn(false);
  EXPECT_TRUE(c.Connect("", 0));
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  Step();
  h_.Traces.clear();
  auto letter = [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); };
  constexpr int kLines = 5 * kLinkMaxBacklog;
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(h_.Server().SendToLogin("gina", letter(i)));
    if (i % 4096 == 4095) {
      h_.PumpFor(10);
      h_.Server().Tick();
    }
  }
  h_.PumpFor(10);
  h_.Server().Tick();
  h_.Server().Tick();
  ASSERT_TRUE(h_.Server().CloseConnection("gina"));
  h_.Server().Tick();
  std::size_t written = 0;
  for (const qvtest::TraceRecord& t : h_.Traces) written += t.word == "ClientWrite" && t.detail.size() == 1 ? 1 : 0;
  ASSERT_GT(written, 2u * kLinkMaxBacklog);
  h_.PumpFor(100);
  std::size_t most = 0;
  for (int round = 0; round < 40; ++round) {
    const std::size_t before = events_[0].size();
    c.Tick();
    most = std::max(most, events_[0].size() - before);
    h_.PumpFor(5);
  }
  EXPECT_LE(most, static_cast<std::size_t>(kLinkMaxBacklog) + 1);
  std::vector<std::string> read;
  std::size_t lastRead = 0, end = 0;
  for (std::size_t i = 0; i < events_[0].size(); ++i) {
    const Event& e = events_[0][i];
    if (e.word == "Read" && e.text.size() == 1) {
      read.push_back(e.text);
      lastRead = i;
    }
    if (e.word == "Disconnect") end = i;
  }
  ASSERT_EQ(read.size(), written);
  for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], letter(static_cast<int>(i)));
  EXPECT_GT(end, lastRead);
  EXPECT_FALSE(c.IsConnected());
}

// A server that ends with more unread at the client than a tick's lines:
// the whole lines within that bound arrive in order, the rest is dropped,
// and an error event says so before the end.
TEST_F(ClientLinkTest, WhatTheServerLeavesUnreadIsTakenUpToTheBacklogBoundOnly) {
  TqvClient& c = AddClient("gina");
  c.SetReconnectOn(false);
  EXPECT_TRUE(c.Connect("", 0));
  ASSERT_TRUE(StepUntil([&] { return c.IsLoggedIn(); }));
  Step();
  // The client's socket: the one whose own port is the server's peer port.
  sockaddr_in peerAddr{};
  socklen_t size = sizeof peerAddr;
  ASSERT_EQ(::getpeername(h_.Server().OnlineConnection("gina")->Socket()->Handle(),
                          reinterpret_cast<sockaddr*>(&peerAddr), &size), 0);
  int fd = -1;
  for (int candidate = 3; candidate < 65536 && fd < 0; ++candidate) {
    sockaddr_in own{};
    size = sizeof own;
    if (::getsockname(candidate, reinterpret_cast<sockaddr*>(&own), &size) == 0 && own.sin_family == AF_INET &&
        own.sin_port == peerAddr.sin_port)
      fd = candidate;
  }
  ASSERT_GE(fd, 0);
  // A receive buffer over the bound, as a host tuned for throughput gives.
  const int room = 16 << 20;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
    GTEST_SKIP() << "raising the receive buffer takes CAP_NET_ADMIN";
  // The client reads a tick's lines before it stops: more than twice the bound in all.
  constexpr int kLines = 160;
  auto line = [](int i) { return "BCM_x:" + std::to_string(100000 + i) + std::string(60000, '.'); };
  std::size_t sent = 0;
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(h_.Server().SendToLogin("gina", line(i)));
    sent += line(i).size() + 1;
    h_.Server().Tick();
  }
  // All of it waits in the client's kernel before the client hears of the end.
  for (int ms = 0; ms < 5000; ++ms) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || static_cast<std::size_t>(waiting) >= sent) break;
    h_.Server().Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::size_t before = events_[0].size();
  ASSERT_TRUE(h_.Server().CloseConnection("gina"));
  for (int round = 0; round < 100 && Words(0).back() != "Disconnect"; ++round) {
    h_.PumpFor(5);
    c.Tick();
  }
  ASSERT_GT(sent, 2 * kLinkMaxBacklogBytes);
  std::vector<std::string> read;
  int errors = 0;
  for (std::size_t i = before; i < events_[0].size(); ++i) {
    const Event& e = events_[0][i];
    if (e.word == "Read") read.push_back(e.text);
    if (e.word == "Error") {
      ++errors;
      EXPECT_EQ(e.text, "ReceiveError - " + LinkLeftUnreadText());
    }
  }
  EXPECT_LT(read.size(), static_cast<std::size_t>(kLines));
  for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], line(static_cast<int>(i))) << i;
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(events_[0].back().word, "Disconnect");
}

TEST(ClientProtocolTest, TheServersLinesGiveTheRolesAndTheLogin) {
  struct Row {
    const char* line;
    bool loggedIn;
    std::vector<std::string> protocols;
  };
  for (const Row& row : {Row{"protocols: User :)", true, {"User"}},
                         Row{"protocols: Bot,Master :)", true, {"Bot", "Master"}},
                         Row{":)", true, {}},
                         Row{"protocols: User", false, {"User"}},
                         Row{"already logged in... :(", false, {}},
                         Row{"send login:", false, {}}}) {
    TqvClient c;
    c.ReceiveText(std::string(row.line) + "\r\n");
    EXPECT_EQ(c.IsLoggedIn(), row.loggedIn) << row.line;
    EXPECT_EQ(c.Protocols(), row.protocols) << row.line;
  }
  // Once logged in, later lines change nothing.
  TqvClient c;
  c.ReceiveText(":)\rprotocols: Admin :)\r");
  EXPECT_TRUE(c.Protocols().empty());
}

TEST(ClientProtocolTest, LinesAreDroppedWhileNotConnected) {
  TqvClient c;
  std::vector<std::string> words;
  c.OnEvent = [&](bool, const std::string& word, const std::string&) { words.push_back(word); };
  c.SendLine("lost");
  c.Tick();
  EXPECT_TRUE(words.empty());
  // Without a port nothing starts, and the reason is kept.
  c.SetHost("127.0.0.1");
  EXPECT_FALSE(c.Connect("", 0));
  EXPECT_EQ(c.GetLastError(), "Connect: No Port Specified");
}

// A port past 65535 in an order (a typo in an administrator's reconnect
// order, say) is no port: the client keeps the server it knows, or it could
// never be reached again to be told better.
TEST(ClientProtocolTest, APortPastTheLastOneNeverReplacesTheStoredPort) {
  const std::vector<std::function<void(TqvClient&)>> orders = {
      [](TqvClient& c) { c.ReconnectLater(2, 70000, ""); },
      [](TqvClient& c) { c.ReconnectLaterAs(2, 65536, "", "bob", "pw"); },
      [](TqvClient& c) { ObeyReconnectOrder(c, "2,70000,0"); },
      [](TqvClient& c) { c.Connect("", 1 << 20); },
      [](TqvClient& c) { c.ConnectWithLogin("", 70000, "bob", "*"); },
  };
  for (std::size_t i = 0; i < orders.size(); ++i) {
    TqvClient c;
    c.SetPort(6000);
    orders[i](c);
    EXPECT_EQ(c.GetPort(), 6000) << "order " << i;
    c.ReconnectLater(2, 6001, "");
    EXPECT_EQ(c.GetPort(), 6001) << "order " << i;
  }
}

}  // namespace
}  // namespace tcp_client_test
}  // namespace qv
