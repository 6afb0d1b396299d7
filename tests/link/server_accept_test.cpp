// The link server's listener under pressure: the cap on connections in all,
// accepting when the process is out of descriptors, and the listen backlog.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/report.h"
#include "link/tcp_server.h"
#include "link_harness.h"

namespace qv {
namespace server_accept_test {
namespace {

using qvtest::LinkHarness;
using qvtest::RawPeer;

const std::vector<std::string> kAccounts = {"alice=*,Bot;*", "gina=*,User;", "hugo=*,User;", "ivan=*,User;"};

struct ReportLine {
  Severity severity;
  std::string text;
};

class ServerAcceptTest : public ::testing::Test {
 protected:
  ServerAcceptTest() {
    h_.StartServer(kAccounts);
    h_.Server().OnReport = [this](Severity severity, const std::string& text) {
      reports_.push_back({severity, text});
    };
  }

  // A raw peer that got its first prompt, or was closed without one.
  RawPeer& Connect() {
    RawPeer& peer = h_.AddPeer(h_.Port());
    EXPECT_TRUE(h_.PumpUntil([&] { return !peer.Lines().empty() || peer.Closed(); }));
    return peer;
  }

  void LogIn(RawPeer& peer, const std::string& login) {
    peer.Send(login + "\r");
    EXPECT_TRUE(h_.PumpUntil([&] { return h_.Server().IsOnline(login); }));
  }

  int Reports(const std::string& part) const {
    return static_cast<int>(std::count_if(reports_.begin(), reports_.end(), [&](const ReportLine& r) {
      return r.text.find(part) != std::string::npos;
    }));
  }

  LinkHarness h_;
  std::vector<ReportLine> reports_;
};

TEST_F(ServerAcceptTest, TheCapFollowsTheDescriptorLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20)) GTEST_SKIP() << "no usable descriptor limit";
  const int expected = std::max<int>(TqvServer::kMinConnections,
                                     static_cast<int>(limit.rlim_cur) - TqvServer::kSpareDescriptors);
  EXPECT_EQ(TqvServer().GetMaxConnections(), expected);
}

TEST_F(ServerAcceptTest, AtTheCapANewConnectionTakesTheOldestWaitingPlaceOrIsRefusedWhenAllLoggedIn) {
  h_.Server().SetMaxConnections(3);
  RawPeer& first = Connect();
  RawPeer& second = Connect();
  RawPeer& third = Connect();
  RawPeer& fourth = Connect();
  // The oldest that had not logged in made room; the new one is asked for its login.
  ASSERT_TRUE(h_.PumpUntil([&] { return first.Closed(); }));
  EXPECT_EQ(fourth.Lines(), std::vector<std::string>{"send login:"});
  EXPECT_FALSE(second.Closed() || third.Closed() || fourth.Closed());
  EXPECT_EQ(h_.Server().ConnectionCount(), 3);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].severity, Severity::Warning);
  EXPECT_NE(reports_[0].text.find("3 connections held; the oldest waiting for its login (127.0.0.1) closed"),
            std::string::npos)
      << reports_[0].text;
  // Once every connection has logged in, a newcomer is the one that goes.
  LogIn(second, "gina");
  LogIn(third, "hugo");
  LogIn(fourth, "ivan");
  RawPeer& fifth = Connect();
  EXPECT_TRUE(fifth.Closed());
  EXPECT_TRUE(fifth.Lines().empty());
  RawPeer& sixth = Connect();
  EXPECT_TRUE(sixth.Closed());
  for (const char* login : {"gina", "hugo", "ivan"}) EXPECT_TRUE(h_.Server().IsOnline(login)) << login;
  // One line a minute at most; the next says how many it left out.
  EXPECT_EQ(reports_.size(), 1u);
  h_.Clock().AdvanceSeconds(61);
  RawPeer& seventh = Connect();
  EXPECT_TRUE(seventh.Closed());
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_NE(reports_[1].text.find("3 connections held, all logged in; a new one from 127.0.0.1 refused"),
            std::string::npos)
      << reports_[1].text;
  EXPECT_NE(reports_[1].text.find("(2 similar lines left out)"), std::string::npos) << reports_[1].text;
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("ClientError", "3 connections held, closed for a new connection"));
}

// The process's descriptor limit lowered for one test and restored after it.
class DescriptorLimit {
 public:
  DescriptorLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
  ~DescriptorLimit() {
    Restore();
    for (int fd : fillers_) ::close(fd);
  }
  // Leaves room for exactly `room` more descriptors: the free numbers below
  // the highest one open are taken first, so none gives extra room.
  bool Leave(int room) {
    int highest = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return false;
    while (dirent* e = readdir(d)) highest = std::max(highest, atoi(e->d_name));
    closedir(d);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      if (fd > highest) {
        ::close(fd);
        break;
      }
      fillers_.push_back(fd);
    }
    rlimit lower = saved_;
    lower.rlim_cur = static_cast<rlim_t>(highest + 1 + room);
    return setrlimit(RLIMIT_NOFILE, &lower) == 0;
  }
  void Restore() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
};

TEST_F(ServerAcceptTest, OutOfDescriptorsAcceptingRestsASecondAtATimeAndEachEpisodeIsToldOnce) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' type check opens a pipe for each class it first meets:
  // with no descriptor left it reports every such class as broken.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  DescriptorLimit limit;
  ASSERT_TRUE(limit.Leave(3));  // a peer, its accepted end, and the next peer
  // Peers take descriptors on this side of the link as well, until one
  // connection waits that the server cannot take.
  std::vector<RawPeer*> peers;
  for (int i = 0; i < 40 && Reports("Too many open files") == 0; ++i) {
    RawPeer& peer = h_.AddPeer(h_.Port());
    if (!peer.Connected()) break;
    peers.push_back(&peer);
    h_.PumpFor(20);
  }
  ASSERT_EQ(Reports("Too many open files"), 1) << "the server never ran out of descriptors";
  RawPeer& waiting = *peers.back();
  EXPECT_TRUE(waiting.Lines().empty());
  EXPECT_NE(reports_[0].text.find("accepting pauses 1 s at a time until it works again"), std::string::npos)
      << reports_[0].text;
  // Resting, the listener neither spins nor queues a record per failure.
  EXPECT_EQ(h_.Loop().Pump(0), 0);
  h_.Server().Tick();
  h_.Clock().AdvanceMs(TqvServer::kAcceptPauseMs);
  h_.Server().Tick();  // tries again: still short, told no more
  h_.PumpFor(30);
  EXPECT_EQ(Reports("Too many open files"), 1);
  EXPECT_TRUE(waiting.Lines().empty());
  limit.Restore();
  h_.Clock().AdvanceMs(TqvServer::kAcceptPauseMs - 1);
  h_.Server().Tick();
  h_.PumpFor(30);
  EXPECT_TRUE(waiting.Lines().empty());  // not before the second is over
  h_.Clock().AdvanceMs(1);
  h_.Server().Tick();
  ASSERT_TRUE(h_.PumpUntil([&] { return !waiting.Lines().empty(); }));
  EXPECT_EQ(waiting.Lines(), std::vector<std::string>{"send login:"});
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].severity, Severity::Info);
  EXPECT_NE(reports_[1].text.find("again after 2 failed accepts"), std::string::npos) << reports_[1].text;
  h_.Server().Tick();
  int acceptErrors = 0;
  for (const qvtest::TraceRecord& t : h_.Traces) acceptErrors += t.detail.find("AcceptError") == 0;
  EXPECT_EQ(acceptErrors, 1);
  LogIn(waiting, "gina");
}

TEST_F(ServerAcceptTest, ABurstOfConnectsWaitsInTheSystemsQueueNotInRetries) {
  // Nobody accepts while the burst comes: each connect completes only when
  // the listener's backlog holds it; one that finds it full stays pending
  // for as long as nobody accepts, so the wait below is only a ceiling.
  const int burst = 64;
  std::vector<int> fds;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(h_.Port()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < burst; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    fds.push_back(fd);
  }
  int done = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<bool> connected(fds.size(), false);
  while (done < burst && std::chrono::steady_clock::now() < until) {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (connected[i]) continue;
      pollfd p{fds[i], POLLOUT, 0};
      if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fds[i], SOL_SOCKET, SO_ERROR, &error, &length);
        connected[i] = true;
        done += error == 0;
      }
    }
  }
  EXPECT_EQ(done, burst);
  for (int fd : fds) ::close(fd);
}

}  // namespace
}  // namespace server_accept_test
}  // namespace qv
