// Location commands and person conditions of scripts on a crew of two in the
// simulated universe: places of crew bots, citizen and address look-ups that
// go through the universe, and person tests that depend on the world.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/report.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/journal_sink_guard.h"

namespace qv {
namespace script_crew_test {
namespace {

// Runs scripts on two bots of one crew, the first in Park and the second in Harbour, and compares
// what the scripts stored with what the simulated universe and the crew's shared queue and
// registers hold. Start brings the crew up and fills guide_ and host_, so each test calls it
// before touching a bot. RunScript only loads and starts a script; its lines run when the test
// turns the crew with Round, RunUntil or RunFor, which leaves room to set script variables in
// between. Results are read back by name through Num and Text, or from the calls the driver
// recorded.
const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n";

class ScriptCrewTest : public qvtest::CrewTest {
 protected:
  ScriptCrewTest() {
    // 1001 is the citizen both bots log in under, so it has to match CitizenNumber in the
    // settings.
    AddDemoUniverse({1001});
    driver_.AddCitizen("Demo", 2002, "Bob", "secret");
    // Park runs an old world server; Harbour a current one.
    driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 46);
    MakeModule(kCrewSettings);
  }

  // Bot() counts from 0, so Bot(0) is [Bot1] of the settings, while scripts count from 1. The
  // pointers are null before this call.
  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
  }

  // Loads the lines as the bot's script and starts it.
  void RunScript(TqvRoBot* bot, const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(bot->LoadScript(dir_.Write(name, text)));
    ASSERT_TRUE(bot->StartScript());
  }

  // A visitor enters, walking (state 0); the bot's arrival handling files it.
  TqvAvatar* Visit(TqvRoBot* bot, const std::string& world, const std::string& name, int citizen, int& session) {
    sim::VisitorPlan v;
    v.name = name;
    v.citizen = citizen;
    sim::EnterResult entered = driver_.Enter("Demo", world, v);
    EXPECT_EQ(entered.rc, 0);
    session = entered.session;
    const int s = session;
    TqvAvatar* filed = nullptr;
    // A record alone does not end the wait: the look-up reports presence separately, and both must
    // hold before a test may use the person.
    EXPECT_GE(RunUntil([&] {
                bool present = false;
                filed = bot->Avatars->FindBySessionAny(s, "Demo", present);
                return filed != nullptr && present;
              }, 30), 0);
    return filed;
  }

  // A missing variable fails the expectation here and then yields -12345, which no test expects as
  // a value. The same goes for Text, so a poll such as RunUntil on Text needs a variable that
  // already exists.
  double Num(TqvRoBot* bot, const std::string& name) {
    double v = -12345;
    EXPECT_TRUE(bot->ActionScript->GetNumValue(name, v)) << name;
    return v;
  }
  std::string Text(TqvRoBot* bot, const std::string& name) {
    std::string v = "<missing>";
    EXPECT_TRUE(bot->ActionScript->GetAlphaValue(name, v)) << name;
    return v;
  }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
};

TEST_F(ScriptCrewTest, PlacesOfCrewBotsAndACitizenLookUp) {
  Start();
  // Positions are set in hundredths of what GetNS returns: 1500 is read as 15 and -2500 as -25.
  // FormatCoords divides by 1000 instead, so -2500 starts with "2.500s".
  guide_->TargetState->SetNS(1500);
  host_->TargetState->SetNS(-2500);
  // A trailing 2 in GetNS and GetLocation picks the second bot of the crew, so guide_'s script
  // reads host_'s place without leaving Park. The lines up to "Wait 3600" need no answer from the
  // universe; the block "Event Got" runs only when the look-up's answer arrives.
  RunScript(guide_, "places.txt",
            {
                "OnCitizenAttributesEvent Got",
                "GetNS %n",
                "GetNS %m 2",
                "GetLocation $t 2",
                "@h = \"0n 0w\"",
                "GetNS @h -0.01",
                "GetCellNS %i @h",
                "GetNS @h 9.99",
                "GetCellNS %j @h",
                "GetNS @h 10",
                "GetCellNS %k @h",
                "@a = \"0n 0w 0a 359\"",
                "@b = \"0n 0w 0a 1\"",
                "LocMidPoint @c @a @b",
                "QueryCitname 0",
                "QueryCitnum Bob",
                "Wait 3600",
                "End",
                "Event Got",
                "GetCitizenAttributes $c %c",
                "GetEventResult %r",
                "EndEvent",
            });
  Round();
  EXPECT_EQ(Num(guide_, "%n"), 15);
  EXPECT_EQ(Num(guide_, "%m"), -25);
  EXPECT_EQ(Text(guide_, "$t"), host_->TargetState->FormatCoords() + " Harbour");
  EXPECT_EQ(Text(guide_, "$t").substr(0, 7), "2.500s ");
  // Cells are 10 wide and rounded downwards, not towards zero: -0.01 lies in cell -1, 9.99 still
  // in cell 0 and 10 in cell 1.
  EXPECT_EQ(Num(guide_, "%i"), -1);
  EXPECT_EQ(Num(guide_, "%j"), 0);
  EXPECT_EQ(Num(guide_, "%k"), 1);
  // Yaw is held in tenths of a degree. The midpoint is the plain mean, (359 + 1) / 2 = 180 degrees
  // or 1800, and not the direction 0 that lies between the two on the circle.
  EXPECT_EQ(guide_->ActionScript->GetLocationVar("@c")->GetYaw(), 1800);

  // The look-up goes through the universe and comes back as event 600.
  ASSERT_GE(RunUntil([&] { return Text(guide_, "$c") == "Bob"; }, 30), 0);
  EXPECT_EQ(Num(guide_, "%c"), 2002);
  EXPECT_EQ(Num(guide_, "%r"), 0);
  EXPECT_EQ(driver_.Calls("aw_citizen_attributes_by_name").size(), 1u);
  // QueryCitname 0 asks nothing (the crew's owner look-ups after login are by number too).
  for (const sim::CallRecord& call : driver_.Calls("aw_citizen_attributes_by_number")) EXPECT_NE(call.args, "0");
}

TEST_F(ScriptCrewTest, LookUpsPastTheCrewsQueueLimitAreRefusedWithOneReport) {
  Start();
  TqvBotCentral& central = *guide_->Facilities;
  // The other bot's look-ups fill the crew's queue.
  auto fill = [&] {
    // The loop goes past the limit because QueueCitizenRequest itself does not refuse; the limit
    // is applied by the script's command. The five extra requests leave a margin for those the
    // crew takes out while a Round runs.
    for (int i = 0; central.CitizenQueueCount() < kMaxWaitingCitizenLookups + 5; ++i) {
      // The requests are filed under host_'s number, so dropping guide_'s requests leaves them
      // alone and dropping host_'s makes room again.
      auto request = std::make_unique<TqvCitnumRequest>(host_->BotNumber, "Demo", "Filler" + std::to_string(i), 0, 0,
                                                        "", "test");
      central.QueueCitizenRequest(request);
    }
  };
  std::vector<std::pair<Severity, std::string>> journal;
  // Declared after journal, which its lambda writes to, so the guard is destroyed before the
  // vector is.
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  auto reports = [&] {
    int n = 0;
    for (const auto& [severity, text] : journal)
      if (text.find("look-ups are waiting") != std::string::npos) {
        ++n;
        EXPECT_EQ(severity, Severity::Warning) << text;
      }
    return n;
  };

  fill();
  RunScript(guide_, "ask.txt", {"QueryCitnum Bob", "QueryCitnum Ann", "QueryCitname 2002", "Wait 3600", "End"});
  Round();
  // Counted after the Round, since the crew may have worked through some requests meanwhile. If a
  // look-up of the script had been queued, dropping guide_'s requests would lower this number.
  const int waiting = central.CitizenQueueCount();
  central.DropCitizenRequests(guide_->BotNumber);
  EXPECT_EQ(central.CitizenQueueCount(), waiting);  // none of the script's went in
  EXPECT_EQ(reports(), 1);
  ASSERT_FALSE(journal.empty());
  EXPECT_NE(journal.back().second.find("the citizen look-up of \"Bob\" is not queued, 1000 look-ups are waiting"
                                       " - error in line 1"),
            std::string::npos)
      << journal.back().second;

  // With room again a look-up goes in, and the next refusal is reported anew.
  central.DropCitizenRequests(host_->BotNumber);
  // "Wait 1" splits the script: Bob is asked for in the Round while there is room, then fill()
  // closes the queue, and Ann is refused once RunFor(2) has passed the wait. Without the wait both
  // look-ups would go in.
  RunScript(guide_, "again.txt", {"QueryCitnum Bob", "Wait 1", "QueryCitnum Ann", "Wait 3600", "End"});
  Round();
  fill();
  RunFor(2);
  previous.Restore();
  // One report from the first script and one for Ann; Bob's accepted look-up in between is what
  // allows the second.
  EXPECT_EQ(reports(), 2);
}

// The name the script asked for is shown cut, on one line.
TEST_F(ScriptCrewTest, ARefusedLookUpOfALongNameWithALineBreakIsReportedInOneShortLine) {
  Start();
  TqvBotCentral& central = *guide_->Facilities;
  // The margin is 100 here because building the long name may take several turns, during which the
  // queue drains.
  for (int i = 0; central.CitizenQueueCount() < kMaxWaitingCitizenLookups + 100; ++i) {
    auto request =
        std::make_unique<TqvCitnumRequest>(host_->BotNumber, "Demo", "Filler" + std::to_string(i), 0, 0, "", "test");
    central.QueueCitizenRequest(request);
  }
  std::vector<std::string> journal;
  qvtest::JournalSinkGuard previous([&](Severity, const std::string& t) { journal.push_back(t); });
  // "two", a line break and 32,768 "n".
  RunScript(guide_, "ask.txt",
            {"$m = n", "%i = 0", "Label L", "Concat $m $m $m", "Inc %i", "IfInt %i < 15 Goto L",
             "Concat $n two #13 #10 $m", "QueryCitnum $n", "%d = 1", "Wait 3600", "End"});
  ASSERT_GE(RunUntil([&] { return Num(guide_, "%d") == 1; }, 10), 0);
  // The crew works through its queue meanwhile; it is still full.
  ASSERT_GE(central.CitizenQueueCount(), kMaxWaitingCitizenLookups);
  previous.Restore();
  const std::string name = "two\r\n" + std::string(32768, 'n');
  ASSERT_EQ(Text(guide_, "$n"), name);
  std::vector<std::string> refusals;
  for (const std::string& line : journal)
    if (line.find("look-up") != std::string::npos) refusals.push_back(line);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].find_first_of("\r\n"), std::string::npos) << refusals[0].substr(0, 200);
  EXPECT_LT(refusals[0].size(), 1000u);
  // The expected text comes from QuotedForReport on the full name of 32,773 characters, so this
  // follows whatever cut that function makes.
  EXPECT_NE(refusals[0].find("the citizen look-up of " + QuotedForReport(name) + " is not queued"), std::string::npos)
      << refusals[0].substr(0, 200);
}

TEST_F(ScriptCrewTest, PersonsDependOnTheRegisterAndTheWorld) {
  Start();
  int annSession = 0, bobSession = 0;
  TqvAvatar* ann = Visit(guide_, "Park", "Ann", 3003, annSession);
  TqvAvatar* bob = Visit(host_, "Harbour", "Bob", 2002, bobSession);

  RunScript(host_, "host.txt",
            {
                "IfPersonName Bob IsWalking %w = 1",  // Harbour: build 80
                "IfPerson &q IsNotGreeted %x = 1",
                "Greeted &q",
                "IfPerson &q IsGreeted %y = 1",
                "Wait 3600",
                "End",
            });
  // &q exists as soon as the script is loaded, and no line has run yet, so the person is in place
  // before the first IfPerson tests it. The same order holds for &p below.
  host_->ActionScript->FindAvatarVar("&q")->Assign(bob);

  RunScript(guide_, "guide.txt",
            {
                "IfPersonName Ann IsWalking %w = 1",  // Park: build 46
                "Else %w = 2",
                "IfPersonName Nobody IsNotBoss %b = 1",
                "QueryAddress &p",
                "Wait 60",
                "IfPerson &p IsNotPresent %g = 1",
                "IfPerson &p IsPresent %h = 1",
                "IfPerson &p IsCitizenIdentified %i = 1",  // the variable's own record
                "Wait 3600",
                "End",
            });
  guide_->ActionScript->FindAvatarVar("&p")->Assign(ann);
  Round();

  EXPECT_EQ(Num(host_, "%w"), 1);
  EXPECT_EQ(Num(host_, "%x"), 1);
  EXPECT_EQ(Num(host_, "%y"), 1);
  // "Greeted &q" marks the register's own record, not a copy held by the variable.
  EXPECT_TRUE(bob->WasGreeted());
  // Ann stands in state 0 just as Bob does, yet IsWalking fails for her in the older world, so the
  // Else line stores 2.
  EXPECT_EQ(Num(guide_, "%w"), 2);
  // Nobody is in no register, and the negated condition holds for such a person.
  EXPECT_EQ(Num(guide_, "%b"), 1);
  // The address look-up for Ann is on its way to the world.
  ASSERT_GE(RunUntil([&] { return !driver_.Calls("aw_address").empty(); }, 30), 0);

  // Ann leaves; an hour later the register has forgotten her.
  driver_.Leave(annSession);
  guide_->Avatars->RemoveAvatar(annSession, "Demo");
  // 61 minutes pass the register's hour and also end the script's "Wait 60", so the lines after it
  // run in the next Round, with Ann already purged.
  clock_.AdvanceMs(61 * 60 * 1000);
  guide_->Avatars->PurgeDeparted();
  bool present = true;
  ASSERT_EQ(guide_->Avatars->FindBySessionAny(annSession, "Demo", present), nullptr);
  Round();
  EXPECT_EQ(Num(guide_, "%g"), 1);
  // The line's condition failed, so %h was not assigned; a variable named in a loaded script reads
  // as 0 until then.
  EXPECT_EQ(Num(guide_, "%h"), 0);
  EXPECT_EQ(Num(guide_, "%i"), 1);
}

}  // namespace
}  // namespace script_crew_test
}  // namespace qv
