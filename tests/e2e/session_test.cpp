// The crew's sessions end to end: the service module on the simulated
// universe, driven round by round on the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/aw_event_dispatch.h"
#include "bot/bot_central.h"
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
namespace session_test {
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

TEST_F(SessionTest, ALogThatCannotBeWrittenDoesNotKeepTheBotFromReentering) {
  TIniFile ini;
  ini.SetText(kCrewSettings);
  ini.WriteString("Bot1", "ScriptBaseDir", "Guide");
  ini.WriteBool("Bot1", "TecLogToText", true);
  MakeModule(ini.Text());
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  // A folder where the technical log should be: every flush of it fails.
  const std::string log = guide_->GetTecLogFileName();
  std::filesystem::remove(log);
  std::filesystem::create_directories(log);
  for (int cycle = 0; cycle < 4; ++cycle) {
    driver_.Disconnect(guide_->SdkInstance, 471);
    ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 5), 0) << cycle;
    // The technical log's next line, wherever the session stands, is the one
    // that fills its block and fails to reach the file.
    for (int shift = 0; shift < cycle * 2; ++shift) Round();
    while (guide_->TecLog.Buffer().Count() < 99) guide_->WriteLogLine("filler", false, true, false);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 120), 0) << "cycle " << cycle;
  }
  EXPECT_TRUE(std::filesystem::is_directory(log)) << "the folder in the log's place is left alone";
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
  sim::VisitorPlan visitor;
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

// Without the login callback (its install failed) the login's own result is
// the answer: the crew logs in and enters as usual.
TEST_F(SessionTest, WithoutTheLoginCallbackTheLoginsOwnResultIsTheAnswer) {
  driver_.FailNext("aw_callback_set", 447);  // the first install is the login callback's
  Start();
  ASSERT_NE(AwEventCentral(), nullptr);
  EXPECT_FALSE(AwEventCentral()->LoginCallbackActive);
  EXPECT_TRUE(AwEventCentral()->EnterCallbackActive);
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 90), 0);
  EXPECT_EQ(Calls("aw_login"), 2u);
  EXPECT_EQ(guide_->SessionNumber, driver_.Instance(guide_->SdkInstance).session);
}

// A login whose answer is lost is given up after 60 seconds and tried again
// at once (the back-off counts from the request): in the world within 90 s.
TEST_F(SessionTest, ALoginWithoutAnAnswerIsGivenUpAndRetried) {
  driver_.DropNextCallback(AW_CALLBACK_LOGIN);
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 90), 0);
  EXPECT_TRUE(RecentLine("could not log in to Demo, reason 402 Timeout, trying again in"));
  EXPECT_EQ(Calls("aw_login"), 3u);
}

// An entry whose world attributes never come is given up after 60 seconds as
// a passing failure and tried again.
TEST_F(SessionTest, AnEntryWithoutItsWorldAttributesIsGivenUpAndRetried) {
  driver_.DropNextEvent(AW_EVENT_WORLD_ATTRIBUTES);
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 150), 0);
  EXPECT_TRUE(RecentLine("can not enter Park, reason 402 Timeout") ||
              RecentLine("can not enter Harbour, reason 402 Timeout"));
  EXPECT_EQ(Calls("aw_enter"), 3u);
}

// Caretaker rights removed, then the connection lost: the re-entry reports the
// world again and Global Mode is decided afresh, so it is no longer in force.
// The world's per-entry state is fresh too, and the interrupted task comes back.
TEST_F(SessionTest, AReentryIsReportedAndDecidesGlobalModeAgain) {
  driver_.SetCaretakers("Demo", "Park", {1001});
  TIniFile ini;
  ini.SetText(kCrewSettings);
  ini.WriteBool("Bot1", "GlobalMode", true);
  MakeModule(ini.Text());
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  EXPECT_TRUE(guide_->IsGlobalModeActive());
  EXPECT_TRUE(RecentLine("Global Mode accepted"));
  driver_.SetCaretakers("Demo", "Park", {});
  RunFor(2);
  EXPECT_FALSE(guide_->IsCaretaker());
  guide_->AllAddressesQueried = true;
  guide_->SetTaskLine("DB_Admin,Scan,Park");
  std::vector<std::string> commands;
  guide_->OnStepForTest = [&](const std::string& step) {
    if (step == "DoDBScript(DBList)")
      for (int i = 0; i < guide_->DBList.Count(); ++i) commands.push_back(guide_->DBList[i]);
  };
  driver_.Disconnect(guide_->SdkInstance, 471);
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 5), 0);
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 40), 0);
  EXPECT_FALSE(guide_->IsGlobalModeActive());
  EXPECT_TRUE(RecentLine("Global Mode rejected"));
  EXPECT_FALSE(guide_->AllAddressesQueried);
  // The interrupted scan runs again, and ends.
  ASSERT_GE(RunUntil([&] { return !guide_->IsScanning() && guide_->GetTaskLine().empty(); }, 30), 0);
  EXPECT_EQ(commands, std::vector<std::string>{"DB_Admin,Scan,Park"});
}

// A bot that releases its instance takes its address look-ups with it; another
// bot's look-up of the same session number is made and answered.
TEST_F(SessionTest, AReleasedBotsAddressLookupsGoWithIt) {
  driver_.SetUniverseString("Demo", AW_UNIVERSE_WELCOME_MESSAGE, "Welcome to Demo");
  TIniFile ini;
  ini.SetText(kCrewSettings);
  ini.WriteString("Bot2", "World", "Park");
  MakeModule(ini.Text());
  Start();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
  EXPECT_EQ(guide_->LastUniverseWelcome, "Welcome to Demo");
  sim::VisitorPlan visitor;
  visitor.name = "Ann";
  visitor.kind = sim::VisitorKind::Tourist;
  sim::EnterResult ann = driver_.Enter("Demo", "Park", visitor);
  ASSERT_EQ(ann.rc, 0);
  RunFor(2);
  const int guideInstance = guide_->SdkInstance, hostInstance = host_->SdkInstance;
  TqvBotCentral* central = AwEventCentral();
  driver_.DropNextCallback(AW_CALLBACK_ADDRESS, guideInstance);
  central->QueueAddressRequest(guideInstance, ann.session, "Ann");
  central->QueueAddressRequest(hostInstance, ann.session, "Ann");
  ASSERT_EQ(central->AddressQueueCount(), 2);
  ASSERT_GE(RunUntil([&] { return central->PendingAddressRequest() != nullptr; }, 5), 0);
  guide_->DestroyRequest = true;
  ASSERT_GE(RunUntil([&] { return guide_->SdkInstance == 0; }, 5), 0);
  EXPECT_EQ(guide_->LastUniverseWelcome, "");
  const size_t before = driver_.Calls("aw_address").size();
  RunFor(120);
  std::vector<sim::CallRecord> calls = driver_.Calls("aw_address");
  size_t forGuide = 0, forHost = 0;
  for (size_t i = before; i < calls.size(); ++i) {
    forGuide += calls[i].instance == guideInstance ? 1 : 0;
    forHost += calls[i].instance == hostInstance ? 1 : 0;
  }
  EXPECT_EQ(forGuide, 0u);
  EXPECT_EQ(forHost, 1u);
  bool answered = false;
  for (const sim::DeliveryRecord& d : driver_.Deliveries())
    answered |= d.callback && d.number == AW_CALLBACK_ADDRESS && d.instance == hostInstance && d.rc == 0;
  EXPECT_TRUE(answered);
  EXPECT_EQ(central->PendingAddressRequest(), nullptr);
}

}  // namespace
}  // namespace session_test
}  // namespace qv
