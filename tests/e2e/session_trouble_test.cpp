// What the operator sees on the journal when a bot cannot get into its
// universe or world: one warning when the trouble starts or changes, one line
// when the bot is in again, nothing per retry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "core/reason_texts.h"
#include "core/report.h"
#include "platform/aw/aw.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace session_trouble_test {
namespace {

// One bot; the keys given replace the demo's.
std::string GuideSettings(const std::string& world, const std::string& port, const std::string& password) {
  // World, port and password are parameters because each trouble case spoils exactly one of them;
  // with BotCount=1 every bot warning is Guide's.
  return "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
         "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?" +
         password + "\r\nHost=localhost\r\nPort=" + port + "\r\nWorld=" + world + "\r\n";
}

// Collects the journal lines in memory, in order of arrival, so that tests can compare them by
// severity.
class SessionTroubleTest : public qvtest::CrewTest {
 protected:
  SessionTroubleTest() {
    AddDemoUniverse();
    previous_ = SetJournalSink([this](Severity s, const std::string& t) { journal_.emplace_back(s, t); });
  }
  // The sink holds a pointer to this fixture, so it must be replaced before journal_ is destroyed;
  // a line reported later would otherwise be written into a dead object.
  ~SessionTroubleTest() override { SetJournalSink(previous_); }

  std::vector<std::string> Lines(Severity severity) const {
    std::vector<std::string> lines;
    for (const auto& [s, text] : journal_)
      if (s == severity) lines.push_back(text);
    return lines;
  }

  std::vector<std::pair<Severity, std::string>> journal_;
  JournalSink previous_;
};

TEST_F(SessionTroubleTest, EachTroubleIsOneWarningWithinTenSecondsAndStaysOneThroughFiveMinutesOfRetries) {
  const TMededeling reasons;
  struct Case {
    const char* name;
    std::string settings;
    std::string warning;
    bool retried;
  };
  const Case cases[] = {
      {"a world that does not exist", GuideSettings("Parkk", "5670", "demo"),
       "Bot Guide: cannot enter world Parkk of universe Demo, reason 27 No such world; trying again in 1 minute 0 "
       "seconds",
       true},
      {"a port nothing answers", GuideSettings("Park", "0", "demo"),
       "Bot Guide: cannot reach universe Demo at localhost:0, reason 404 Unable to contact universe; trying again in "
       "1 minute 0 seconds",
       true},
      {"a wrong password", GuideSettings("Park", "5670", "wrong"),
       "Bot Guide: cannot log in to universe Demo as citizen 1001, reason " +
           reasons.ReasonText(AW_RC_ACTING_PASSWORD_INVALID) + "; not trying again",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so a warning left from the previous case would be counted in
    // this one.
    journal_.clear();
    MakeModule(c.settings);
    ASSERT_TRUE(Module().Start());
    RunFor(10);
    EXPECT_EQ(Lines(Severity::Warning), std::vector<std::string>{c.warning});
    // The same single warning is expected after 10 and after 310 seconds, which shows that the
    // retries in between added no line.
    RunFor(300);
    EXPECT_EQ(Lines(Severity::Warning), std::vector<std::string>{c.warning});
    TqvRoBot* guide = Module().Bot(0);
    // The sum lets one check serve both a refused login and a refused entry.
    const int failures = guide->GetLoginFailures() + guide->GetEnterFailures();
    // Five tries fall within the 310 seconds, so a bound of 4 leaves one to spare. Without retries
    // the sign is the target level, which has dropped to 1.
    if (c.retried)
      EXPECT_GE(failures, 4);  // tried at 0, 1, 2, 3 and 4 minutes
    else
      EXPECT_EQ(guide->TargetState->GetLevel(), 1);
    EXPECT_FALSE(guide->IsInWorld());
    // The Info line belongs to a bot that got in after a trouble, which none of these does.
    EXPECT_TRUE(Lines(Severity::Info).empty());
    Module().Stop();
  }
}

TEST_F(SessionTroubleTest, ANewReasonIsANewWarningAndGettingInIsReportedOnce) {
  MakeModule(GuideSettings("Parkk", "5670", "demo"));
  ASSERT_TRUE(Module().Start());
  RunFor(10);
  ASSERT_EQ(Lines(Severity::Warning).size(), 1u);

  // The world appears, but its server refuses the next entry for another reason.
  driver_.AddWorld("Demo", "Parkk", {});
  // Only 10 seconds have passed and the retry is due after a minute, so both changes are in place
  // before it. The refusal holds for one entry; a later one can succeed.
  driver_.RefuseNextEntry(AW_RC_CONNECTION_LOST);
  TqvRoBot* guide = Module().Bot(0);
  ASSERT_GE(RunUntil([&] { return Lines(Severity::Warning).size() == 2; }, 120), 0);
  const std::string second = Lines(Severity::Warning)[1];
  // rfind from position 0 tests for a prefix, and the space after 471 rules out a longer number.
  // The waiting time is left open.
  EXPECT_EQ(second.rfind("Bot Guide: cannot enter world Parkk of universe Demo, reason 471 ", 0), 0u) << second;
  EXPECT_NE(second.find("; trying again in "), std::string::npos) << second;

  // The limit is wide because the wait between tries can grow beyond the first minute.
  ASSERT_GE(RunUntil([&] { return guide->IsInWorld(); }, 700), 0);
  RunFor(60);
  EXPECT_EQ(Lines(Severity::Warning).size(), 2u);
  // The line says "again" although the bot was never in before: it answers the warnings, and two
  // of them still give one line.
  EXPECT_EQ(Lines(Severity::Info), std::vector<std::string>{"Bot Guide: in world Parkk of universe Demo again"});
}

// A crew that gets in at once says nothing on the journal about it.
TEST_F(SessionTroubleTest, ABotThatGetsInAtOnceReportsNothing) {
  MakeModule(GuideSettings("Park", "5670", "demo"));
  ASSERT_TRUE(Module().Start());
  ASSERT_GE(RunUntil([&] { return Module().Bot(0)->IsInWorld(); }, 30), 0);
  RunFor(10);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // journal.
  EXPECT_TRUE(journal_.empty()) << journal_.front().second;
}

}  // namespace
}  // namespace session_trouble_test
}  // namespace qv
