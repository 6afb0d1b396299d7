// The service stops while a download stalls: the worker is let go at once.
#include <gtest/gtest.h>

#include <chrono>

#include "bot/bot_central.h"
#include "net/get_url.h"
#include "net/web_peers.h"
#include "platform/service/event_loop.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/tracked_object.h"

namespace qv {
namespace web_download_service_test {
namespace {

using qvtest::Tracked;

// A steady clock, so that a change of the system's time cannot disturb the limits measured below.
long long RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class WebDownloadServiceTest : public qvtest::CrewTest {};

TEST_F(WebDownloadServiceTest, StoppingDuringAStalledDownloadEndsQuicklyAndFreesTheContext) {
  AddDemoUniverse();
  MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n[Proxy]\r\nUseDirect=1\r\n"
             "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
             "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nScriptBaseDir=Guide\r\n");
  qvtest::WebOrigin origin(dir_.Path());
  ASSERT_TRUE(origin.Ready());
  ASSERT_TRUE(Module().Start());
  TqvGetURL& downloads = Module().BotCentral()->Downloads();
  int freed = 0;
  std::unique_ptr<TObject> context = std::make_unique<Tracked>(&freed);
  downloads.QueueRequest(origin.Url("/stall"), dir_.File("Downloads/stall.bin"), context, 1, "URL_AS");
  Round();  // the central's tick starts the worker
  ASSERT_EQ(downloads.RunningCount(), 1);
  // Its started report runs between rounds; then it connects.
  bool arrived = false;
  // One long wait for the origin would block the thread on which the started report runs, so
  // pumping and waiting alternate in 20 ms pieces for up to 10 s.
  for (long long until = RealMs() + 10000; !arrived && RealMs() < until;) {
    Module().Loop().Pump(20);
    arrived = origin.WaitFor("REQUEST /stall", 20);
  }
  ASSERT_TRUE(arrived);

  long long start = RealMs();
  // The stop is only posted here; the round that follows carries it out.
  Module().PostControl(TdtmSrvcQvlBot2::Control::Stop);
  Round();
  EXPECT_TRUE(Module().Terminated());
  // The central is gone now, and the downloads reference taken from it with it, so that reference
  // must not be used from here on.
  EXPECT_EQ(Module().BotCentral(), nullptr);
  // Finishing within 2 s shows that the stop did not wait for the stalled server. The context must
  // be freed exactly once, and no file may remain under the target's name.
  EXPECT_LT(RealMs() - start, 2000);
  EXPECT_EQ(freed, 1);
  EXPECT_FALSE(dir_.Exists("Downloads/stall.bin"));
}

}  // namespace
}  // namespace web_download_service_test
}  // namespace qv
