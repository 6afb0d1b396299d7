// The crew's sessions end to end: the service module on the simulated
// universe, driven round by round on the manual clock.
#include <gtest/gtest.h>

#include <stdexcept>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace {

const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n";

class SessionTest : public qvtest::CrewTest {
 protected:
  SessionTest() {
    AddDemoUniverse();
    MakeModule(kCrewSettings);
  }

  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
  }

  bool RecentLine(const std::string& part) {
    for (int i = 0; i < Module().RecentLines.Count(); ++i)
      if (Module().RecentLines[i].find(part) != std::string::npos) return true;
    return false;
  }

  size_t Calls(const char* name) const { return driver_.Calls(name).size(); }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
};

TEST_F(SessionTest, TheCrewLogsInEntersAndBecomesVisible) {
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
  EXPECT_EQ(driver_.VisibleAvatars("Demo", "Park"), std::vector<std::string>{"[Guide]"});
  EXPECT_EQ(driver_.VisibleAvatars("Demo", "Harbour"), std::vector<std::string>{"[Host]"});
  sim::InstanceState guide = driver_.Instance(guide_->SdkInstance);
  EXPECT_EQ(guide.citizen, 1001);
  EXPECT_EQ(guide.application, "SrvcQvl2 3.614");
  EXPECT_EQ(guide_->SessionNumber, guide.session);
  for (const char* line : {"bot 1 Guide Guide enters universe Demo with citizen number 1001, heading for Park",
                           "Guide has been assigned instance number", "Guide requests login to universe Demo",
                           " opened", "bot 2 Host Host requests entry to Harbour"})
    EXPECT_TRUE(RecentLine(line)) << line;
}

TEST_F(SessionTest, ALostConnectionSuspendsLeavesAndReentersAfterTwentySeconds) {
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  size_t entries = Calls("aw_enter");
  driver_.Disconnect(guide_->SdkInstance, 471);
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 5), 0);
  EXPECT_TRUE(RecentLine("Guide disconnected from Park, reason 471 Connection lost, trying to reconnect in 20 seconds"));
  EXPECT_TRUE(RecentLine("Guide left Park"));
  RunFor(18);
  EXPECT_EQ(Calls("aw_enter"), entries);  // not before the 20 seconds
  double waited = RunUntil([&] { return guide_->IsVisible(); }, 10);
  ASSERT_GE(waited, 0);
  EXPECT_EQ(Calls("aw_enter"), entries + 1);
  EXPECT_EQ(driver_.VisibleAvatars("Demo", "Park"), std::vector<std::string>{"[Guide]"});
}

TEST_F(SessionTest, RefusedLoginsBackOffSixtyThenThreeHundredSeconds) {
  TIniFile ini;
  ini.SetText(kCrewSettings);
  ini.WriteBool("Bot2", "AutoLogin", false);  // the refusals are all Guide's
  MakeModule(ini.Text());
  for (int i = 0; i < 5; ++i) driver_.RefuseNextLogin(429);
  Start();
  std::vector<double> loginTimes;
  TDateTime start = UtcNow();
  size_t seen = 0;
  while ((UtcNow() - start) * 86400 < 900 && loginTimes.size() < 6) {
    Round();
    size_t logins = 0;
    for (const sim::CallRecord& c : driver_.Calls("aw_login"))
      if (c.attrs.count(AW_LOGIN_NAME) && c.attrs.at(AW_LOGIN_NAME).s == "Guide") ++logins;
    if (logins > seen) {
      seen = logins;
      loginTimes.push_back((UtcNow() - start) * 86400);
    }
  }
  ASSERT_EQ(loginTimes.size(), 6u);
  const double expected[] = {60, 60, 60, 60, 300};
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(loginTimes[static_cast<size_t>(i) + 1] - loginTimes[static_cast<size_t>(i)], expected[i], 2.0) << i;
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 10), 0);
}

TEST_F(SessionTest, AWrongPasswordIsNeverRetried) {
  driver_.RefuseNextLogin(43);
  Start();
  RunFor(900);
  EXPECT_FALSE(guide_->IsLoggedIn());
  EXPECT_EQ(guide_->TargetState->GetLevel(), 1);
  EXPECT_EQ(guide_->SdkInstance, 0);
  EXPECT_TRUE(RecentLine("Guide could not log in to Demo, reason 43 Acting password invalid"));
  EXPECT_TRUE(host_->IsVisible());
}

TEST_F(SessionTest, AnEjectedBotWithoutCaretakerRightsStaysInTheUniverse) {
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  size_t entries = Calls("aw_enter");
  driver_.Disconnect(guide_->SdkInstance, 466);
  RunFor(120);
  EXPECT_TRUE(guide_->IsLoggedIn());
  EXPECT_FALSE(guide_->IsInWorld());
  EXPECT_EQ(guide_->TargetState->GetLevel(), 2);
  EXPECT_EQ(Calls("aw_enter"), entries);
  EXPECT_TRUE(RecentLine("Guide expelled from Park, reason 466 Ejected"));
}

TEST_F(SessionTest, AHandlerThatThrowsDoesNotEndTheService) {
  Start();
  guide_->SetOnBotMessage([](int, const std::string&, int, const std::string& text, const std::string&, int,
                             TDateTime) {
    if (text.find("session") != std::string::npos) throw std::runtime_error("hook broke");
  });
  EXPECT_GE(RunUntil([&] { return host_->IsVisible(); }, 30), 0);
  RunFor(10);  // the loop went on all along
  EXPECT_TRUE(host_->IsVisible());
}

TEST_F(SessionTest, VisitorsAreHeardAndTheirClicksReadAsTheWorldBuildAllows) {
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  sim::VisitorSpec visitor;
  visitor.name = "Ann";
  visitor.kind = sim::VisitorKind::Tourist;
  sim::EnterResult ann = driver_.Enter("Demo", "Park", visitor);
  ASSERT_EQ(ann.rc, 0);
  sim::ClickedObject tree;
  tree.number = 77;
  tree.model = "tree1.rwx";
  driver_.ClickObject(ann.session, tree);  // build 80: the record is read
  driver_.Say(ann.session, "hello");
  RunFor(3);
  driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 38);
  RunFor(2);
  EXPECT_EQ(guide_->GetBuildNumber(), 38);
  driver_.ClickObject(ann.session, tree);  // build 38: no record to read
  RunFor(2);
  EXPECT_TRUE(driver_.Violations().empty());
}

}  // namespace
}  // namespace qv
