// A bot sent to another universe that refuses it goes back to where it came
// from; on the simulated universe, round by round on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/report.h"
#include "core/universe_profiles.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/journal_sink_guard.h"

namespace qv {
namespace session_fallback_test {
namespace {

class SessionFallbackTest : public qvtest::CrewTest {
 protected:
  // Guide visible in Park of Demo, with a profile that also holds the universe Other.
  void StartGuide() {
    AddDemoUniverse();
    driver_.AddUniverse("Other", "localhost", 5680);
    driver_.AddCitizen("Other", 1001, "DemoOwner", "demo");
    driver_.AddWorld("Other", "Lobby", {});
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n");
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
    TqvUniList list("Crew");
    for (const auto& [name, port] : {std::pair{"Demo", 5670}, std::pair{"Other", 5680}}) {
      TqvUni universe;
      universe.SetName(name);
      universe.SetHost("localhost");
      universe.SetPort(port);
      universe.SetCitizenList("1001");
      universe.SetPassword("demo");
      list.AddUni(&universe);
    }
    Module().BotCentral()->Profiles().MergeList(list);
    guide_->Profile = "Crew";
  }

  void SendGuideToOther() {
    TqvLocation lobby;
    lobby.SetPositionYawWorld(0, 0, 0, 0, "Lobby");
    ASSERT_TRUE(guide_->TravelTo("Other", &lobby));
  }

  // Runs the seconds given, noting when each login was asked for.
  std::vector<double> LoginTimes(double seconds) {
    std::vector<double> times;
    size_t seen = driver_.Calls("aw_login").size();
    const TDateTime start = UtcNow();
    while ((UtcNow() - start) * 86400 < seconds) {
      Round();
      for (size_t now = driver_.Calls("aw_login").size(); seen < now; ++seen)
        times.push_back((UtcNow() - start) * 86400);
    }
    return times;
  }

  bool RecentLine(const std::string& line) {
    for (int i = 0; i < Module().RecentLines.Count(); ++i)
      if (Module().RecentLines[i].find(line) != std::string::npos) return true;
    return false;
  }

  TqvRoBot* guide_ = nullptr;
};

TEST_F(SessionFallbackTest, ARefusedTravelGoesBackToWhereTheBotCameFromAtOnce) {
  StartGuide();
  driver_.RefuseNextLogin(429);
  SendGuideToOther();
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && guide_->GetUniverseName() == "Demo"; }, 10), 0);
  EXPECT_EQ(guide_->CurrentWorld, "Park");
  EXPECT_TRUE(RecentLine("Guide could not log in to Other, reason 429 Unable to connect, trying Demo"));
}

TEST_F(SessionFallbackTest, TwoRefusingUniversesAreTriedInTurnNoFasterThanTheBackOff) {
  StartGuide();
  std::vector<std::string> journal;
  qvtest::JournalSinkGuard previous([&](Severity, const std::string& text) { journal.push_back(text); });
  for (int i = 0; i < 1000; ++i) driver_.RefuseNextLogin(429);
  SendGuideToOther();
  const std::vector<double> logins = LoginTimes(900);
  // Once to Other and straight back to Demo; from then on each turn waits
  // 60 seconds, then 300 from the fifth failure on.
  ASSERT_GE(logins.size(), 4u);
  EXPECT_LE(logins.size(), 9u);
  for (size_t i = 2; i < logins.size(); ++i) EXPECT_GE(logins[i] - logins[i - 1], 59.0) << i;
  EXPECT_GE(guide_->GetLoginFailures(), 3);
  EXPECT_TRUE(RecentLine("Guide could not log in to Other, reason 429 Unable to connect, trying Demo"));
  // The session line keeps its wording; the journal says how long the bot waits.
  EXPECT_TRUE(RecentLine("Guide could not log in to Demo, reason 429 Unable to connect, trying Other"));
  EXPECT_FALSE(RecentLine("trying Other in"));
  previous.Restore();
  bool waitSaid = false;
  for (const std::string& line : journal)
    waitSaid = waitSaid || line.find("cannot log in to universe Demo as citizen 1001, reason 429 Unable to connect; "
                                     "trying universe Other in 1 minute") != std::string::npos;
  EXPECT_TRUE(waitSaid);
}

}  // namespace
}  // namespace session_fallback_test
}  // namespace qv
