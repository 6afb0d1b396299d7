// The central's relay of finished web downloads to the bot that asked.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "net/get_url.h"
#include "platform/service/event_loop.h"
#include "support/tracked_object.h"

namespace qv {
namespace download_relay_test {
namespace {

using qvtest::Tracked;

TEST(DownloadRelayTest, TheOwnersBotTakesTheContextAndOtherwiseItIsFreed) {
  ManualClock clock(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0));
  ScopedClock scope(clock);
  EventLoop loop;
  TqvBotCentral central(8, 512);
  TqvRoBot guide(0, nullptr, &central, nullptr);
  TqvGetURL& downloads = central.Downloads();
  auto relay = downloads.OnFinished;
  ASSERT_TRUE(relay);
  std::map<std::string, bool> leftByRelay;
  downloads.OnFinished = [&](TqvGetURL& g) {
    relay(g);
    leftByRelay[g.GetLastTag()] = g.TakeContext() != nullptr;
  };
  int freed = 0;
  // Refused at once (no local files), so no server is needed.
  for (auto [tag, owner] : {std::pair<const char*, int>{"guide", 1}, {"empty-slot", 3}, {"nobody", 0}}) {
    std::unique_ptr<TObject> context = std::make_unique<Tracked>(&freed);
    downloads.QueueRequest("file:///etc/passwd", "/nonexistent/x", context, owner, tag);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (leftByRelay.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    downloads.Tick();
    loop.Pump(20);
  }
  ASSERT_EQ(leftByRelay.size(), 3u);
  EXPECT_FALSE(leftByRelay["guide"]);  // handed to the bot
  EXPECT_TRUE(leftByRelay["empty-slot"]);
  EXPECT_TRUE(leftByRelay["nobody"]);
  EXPECT_EQ(freed, 3);
}

}  // namespace
}  // namespace download_relay_test
}  // namespace qv
