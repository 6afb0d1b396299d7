/*
 * Drives a login queue and its clients on a hand-moved clock, so seconds of pacing need no real
 * waiting. The fixture's clients all point at one manager; Connect puts a client in that queue and
 * returns false, and later ticks take clients out in queue order. The last tests cover the ties
 * between the two sides: destruction of either, and a client with no manager.
 */
#include "link/client_login_manager.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "link/tcp_client.h"

namespace qv {
namespace client_login_manager_test {
namespace {

class LoginManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<TqvClient> MakeClient() {
    auto client = std::make_unique<TqvClient>();
    client->SetHost("127.0.0.1");
    client->SetPort(7000);
    client->SetLogin("bot");
    client->SetLoginManager(&manager_);
    return client;
  }

  ManualClock clock_{45000.0};
  ScopedClock scope_{clock_};
  TqvClientLoginManager manager_;
};

// Forty manager ticks fall in each second, yet one client leaves, so the pace hangs on the clock:
// 9 wait after the first second, 0 after the tenth.
TEST_F(LoginManagerTest, QueuedClientsConnectOnePerSecond) {
  std::vector<std::unique_ptr<TqvClient>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(MakeClient());
    EXPECT_FALSE(clients.back()->Connect("", 0));
  }
  ASSERT_EQ(manager_.WaitingCount(), 10);
  // Every client's tick runs the manager's tick; a round every 250 ms.
  for (int second = 0; second < 10; ++second) {
    for (int round = 0; round < 4; ++round) {
      for (auto& client : clients) client->Tick();
      clock_.AdvanceMs(250);
    }
    EXPECT_EQ(manager_.WaitingCount(), 9 - second) << "after " << second + 1 << " s";
  }
  EXPECT_FALSE(manager_.IsWaiting(clients.front().get()));
}

// Queue a, b, then a again: a moves behind b, so the first tick takes b.
TEST_F(LoginManagerTest, AClientConnectingAgainWaitsOnceAtTheEnd) {
  auto a = MakeClient();
  auto b = MakeClient();
  a->Connect("", 0);
  b->Connect("", 0);
  a->Connect("", 0);
  EXPECT_EQ(manager_.WaitingCount(), 2);
  manager_.Tick();
  EXPECT_FALSE(manager_.IsWaiting(b.get()));
  EXPECT_TRUE(manager_.IsWaiting(a.get()));
}

TEST_F(LoginManagerTest, DestroyingEitherSideLeavesNoDanglingLink) {
  auto a = MakeClient();
  a->Connect("", 0);
  a.reset();
  EXPECT_EQ(manager_.WaitingCount(), 0);
  manager_.Tick();  // nothing left to connect

  auto manager = std::make_unique<TqvClientLoginManager>();
  TqvClient b;
  b.SetLoginManager(manager.get());
  b.Connect("host", 1);
  manager.reset();
  EXPECT_EQ(b.GetLoginManager(), nullptr);
  b.Tick();
}

TEST_F(LoginManagerTest, UnattachedClientsAreNotQueued) {
  TqvClient stranger;
  manager_.Enqueue(&stranger);
  EXPECT_EQ(manager_.WaitingCount(), 0);
}

}  // namespace
}  // namespace client_login_manager_test
}  // namespace qv
