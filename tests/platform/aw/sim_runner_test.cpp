// sim::Runner on a manual clock: visitors' lines played at their times, the
// terminal visitor, and the transcript printed line by line.
#include <gmock/gmock.h>

#include <sstream>

#include "core/clock.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_runner.h"
#include "support/temp_dir.h"

namespace sim_runner_test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::IsEmpty;

// Plays scripted and typed visitors against simulated worlds and compares the printed lines
// exactly. A test writes its input under a temporary home, starts a Runner, creates bots through
// the aw_ calls, moves the manual clock and steps; the transcript goes to one stream, problems and
// notices to the other. Start must come before the first bot, because it loads the universe the
// bots connect to. In the transcript, bots stand in brackets, tourists in quotes and citizens
// bare. Problems begin with <4> and notices with <6>.
const char kUniverse[] =
    "[Universe Demo]\n"
    "Host=localhost\n"
    "Port=5670\n"
    "[Citizen 1001]\n"
    "Name=DemoOwner\n"
    "PrivilegePassword=demo\n"
    "[Citizen 1002]\n"
    "Name=Ann\n"
    "[World Park]\n"
    "Caretakers=1001\n"
    "[World Lake]\n"
    "[World Harbour]\n"
    "EnterRight=1001\n";

// Empties the stream as it reads, so a call returns only what was printed since the previous one.
// Tests also call it just to discard lines they do not check.
std::vector<std::string> Lines(std::ostringstream& s) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(s.str());
  while (std::getline(in, line)) lines.push_back(line);
  s.str("");
  return lines;
}

class RunnerTest : public ::testing::Test {
 protected:
  // 2024-03-01 10:00:00 UTC.
  RunnerTest() : clock_(45352.0 + 10.0 / 24.0), scoped_(clock_) {
    // Written before the test body runs, so the file is there when Start reads it. A test that
    // needs another universe overwrites it before starting its runner.
    home_.Write("sim/universe.ini", kUniverse);
  }

  // Anything the driver recorded as a violation fails the test here, even if its own expectations
  // held.
  void TearDown() override { EXPECT_THAT(driver.Violations(), IsEmpty()); }

  // A bot of citizen 1001 in a world, visible at (x, z) facing `yaw`.
  int Bot(const std::string& name, const std::string& world, int x, int z, int yaw) {
    // aw_init is called once per test, however many bots follow.
    if (!initialized_) {
      EXPECT_EQ(aw_init(41), 0);
      initialized_ = true;
    }
    int instance = 0;
    // The new instance becomes the current one, and the attribute calls below act on it. After a
    // second Bot, a test must call aw_instance_set before it can change the first.
    EXPECT_EQ(aw_create("localhost", 5670, &instance), 0);
    // Owner, password and name must be set before aw_login, which reads them. The password is the
    // one the universe file gives citizen 1001.
    aw_int_set(AW_LOGIN_OWNER, 1001);
    aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "demo");
    aw_string_set(AW_LOGIN_NAME, name.c_str());
    EXPECT_EQ(aw_login(), 0);
    EXPECT_EQ(aw_enter(world.c_str()), 0);
    aw_int_set(AW_OWN_X, x);
    aw_int_set(AW_OWN_Z, z);
    aw_int_set(AW_OWN_YAW, yaw);
    // Sends the position set above; until then the bot has entered but is not seen by others.
    EXPECT_EQ(aw_state_change(), 0);
    return instance;
  }

  // Takes seconds since the start of the test, not a step: going from 2.5 to 3 moves the clock by
  // 3000 - 2500 = 500 ms. Times must therefore not go backwards. The runner steps once, however
  // far the clock moved, so lines that fell due in between are played together.
  void AdvanceTo(double seconds, sim::Runner& runner) {
    clock_.AdvanceMs(static_cast<std::int64_t>(seconds * 1000) - elapsedMs_);
    elapsedMs_ = static_cast<std::int64_t>(seconds * 1000);
    runner.Step();
  }

  // Must be declared before scoped_, which is built from it: members are constructed in this order
  // and destroyed in the reverse one.
  qv::ManualClock clock_;
  qv::ScopedClock scoped_;
  qvtest::TempDir home_;
  sim::Driver driver;
  // The runners are locals of the test bodies and write to these streams, the last time when they
  // are destroyed. As members of the fixture, the streams and the driver outlive them.
  std::ostringstream out_, err_;
  std::int64_t elapsedMs_ = 0;
  bool initialized_ = false;
};

TEST_F(RunnerTest, VisitorLinesArePlayedAtTheirTimesAndPrintedExactly) {
  home_.Write("sim/visitors.txt",
              "+0 arrive Visitor tourist Park\n"
              "+1 say Visitor Hello!\n"
              "+2.5 arrive Ann citizen Park 0.002n 0.001w\n"
              "+3 whisper Ann Guide Are you a bot?\n"
              "+3 whisper Visitor Ann Hi Ann, caf\xE9?\n"
              "+4 move Visitor 1n 1w 0a 90\n"
              "+5 arrive Visitor tourist Lake\n"
              "+6 leave Ann\n");
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  // Enters before the first step, so its ENTER comes ahead of the visitor whose line is due at +0.
  Bot("Guide", "Park", 0, 0, 0);

  AdvanceTo(0, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:00] Park ENTER [Guide]",
                                       "[10:00:00] Park ENTER \"Visitor\""));
  // Just short of +1 nothing may be played; the line must come when its time is reached and not
  // earlier.
  AdvanceTo(0.9, runner);
  EXPECT_THAT(Lines(out_), IsEmpty());
  AdvanceTo(1, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:01] Park SAY \"Visitor\": Hello!"));

  // The bot's own words come through the same way.
  aw_say("Welcome!");
  // Prints the bot's words, said at second 1, with the time they were said and not that of this
  // step. The arrival at +2.5 shows as 10:00:02, since fractions of a second are cut off.
  AdvanceTo(2.5, runner);
  AdvanceTo(3, runner);
  EXPECT_THAT(Lines(out_),
              ElementsAre("[10:00:01] Park SAY [Guide]: Welcome!",
                          "[10:00:02] Park ENTER Ann",
                          "[10:00:03] Park WHISPER Ann -> [Guide]: Are you a bot?",
                          "[10:00:03] Park WHISPER \"Visitor\" -> Ann: Hi Ann, caf\xC3\xA9?"));
  const sim::Universe& demo = *driver.platform().UniverseByName("Demo");
  // Avatars stand in order of arrival, so the last is the newest.
  const sim::Avatar& ann = demo.FindWorld("Park")->avatars.back();
  EXPECT_EQ(ann.name, "Ann");
  EXPECT_EQ(ann.citizen, 1002);
  // Coordinates in the file are thousands of the stored units: 0.002n becomes z 2 and 0.001w
  // becomes x 1. North and west are the positive directions.
  EXPECT_EQ(ann.z, 2);
  EXPECT_EQ(ann.x, 1);

  AdvanceTo(4, runner);
  // Guide entered first and has index 0, which makes the visitor index 1.
  const sim::Avatar& visitor = demo.FindWorld("Park")->avatars[1];
  EXPECT_EQ(visitor.name, "\"Visitor\"");
  EXPECT_EQ(visitor.z, 1000);
  EXPECT_EQ(visitor.x, 1000);
  // Yaw is stored in tenths of a degree, so the 90 in the file becomes 900.
  EXPECT_EQ(visitor.yaw, 900);
  EXPECT_THAT(Lines(out_), IsEmpty());  // moves are not printed

  // Arriving elsewhere leaves the world first.
  AdvanceTo(5, runner);
  AdvanceTo(6, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:05] Park LEAVE \"Visitor\"",
                                       "[10:00:05] Lake ENTER \"Visitor\"",
                                       "[10:00:06] Park LEAVE Ann"));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RunnerTest, LinesThatFailWhenPlayedAreReportedByFileAndLine) {
  home_.Write("sim/visitors.txt",
              "+1 arrive Ann citizen Harbour\n"
              "+2 arrive Visitor tourist Park\n"
              "+3 whisper Visitor Nobody psst\n"
              "+4 say Visitor still here\n");
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  // One step plays all four overdue lines, so the entry due at +2 is stamped 10:00:04. A line that
  // fails does not hold up those after it.
  AdvanceTo(4, runner);
  const std::string file = home_.File("sim/visitors.txt");
  // Ann is citizen 1002 and the Harbour admits only 1001. The number in brackets is the line in
  // the visitors file, counted from 1.
  EXPECT_THAT(Lines(err_),
              ElementsAre("<4>" + file + "(1): Ann cannot enter Harbour: reason 467",
                          "<4>" + file + "(3): nobody called Nobody is in Park"));
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:04] Park ENTER \"Visitor\"",
                                       "[10:00:04] Park SAY \"Visitor\": still here"));
}

TEST_F(RunnerTest, AVisitorPutOutOfTheWorldIsReportedWhenItsNextLineComes) {
  home_.Write("sim/visitors.txt",
              "+1 arrive Visitor tourist Park\n"
              "+3 say Visitor Why?\n");
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  Bot("Guide", "Park", 0, 0, 0);
  AdvanceTo(1, runner);
  const sim::World& park = *driver.platform().UniverseByName("Demo")->FindWorld("Park");
  // The bot, first to arrive, puts out the visitor behind it. This goes straight to the platform,
  // so the runner learns of it only when it plays the visitor's next line.
  driver.platform().Eject(*driver.platform().UniverseByName("Demo")->FindWorld("Park"),
                          park.avatars[0], park.avatars[1].session, 60);
  AdvanceTo(3, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:00] Park ENTER [Guide]",
                                       "[10:00:01] Park ENTER \"Visitor\"",
                                       "[10:00:01] Park EJECT [Guide] -> \"Visitor\"",
                                       "[10:00:01] Park LEAVE \"Visitor\""));
  EXPECT_THAT(Lines(err_), ElementsAre("<4>" + home_.File("sim/visitors.txt") +
                                       "(2): Visitor is not in a world now"));
}

TEST_F(RunnerTest, MalformedFilesAreReportedAtTheStartAndTheRestRuns) {
  home_.Write("sim/universe.ini", std::string(kUniverse) + "Colour=blue\n");
  home_.Write("sim/visitors.txt",
              "+1 arrive Visitor tourist Park\n"
              "+2 shout Visitor HELLO\n"
              "+3 say Visitor hello\n");
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  // Both files are checked in Start, before any time passes; a bad line is dropped and the good
  // ones around it are still played.
  EXPECT_THAT(Lines(err_),
              ElementsAre("<4>" + home_.File("sim/universe.ini") +
                              "(14): unknown key Colour in [World Harbour]",
                          "<4>" + home_.File("sim/visitors.txt") +
                              "(2): expected arrive, move, say, whisper or leave after the time"));
  AdvanceTo(3, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:03] Park ENTER \"Visitor\"",
                                       "[10:00:03] Park SAY \"Visitor\": hello"));
}

TEST_F(RunnerTest, WithoutAVisitorsFileOnlyTheUniverseIsLoaded) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  AdvanceTo(10, runner);
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(out_.str(), "");
  // No bot connects here, so finding the universe shows that Start itself loaded it.
  EXPECT_NE(driver.platform().FindUniverse("localhost", 5670), nullptr);
}

TEST_F(RunnerTest, ATypedLineIsSaidInFrontOfTheFirstBot) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  runner.Type("anyone?");
  AdvanceTo(1, runner);
  // The line is dropped, not kept for later: the guest does not arrive until the next line is
  // typed, after the bots are in.
  EXPECT_THAT(Lines(err_), ElementsAre("<4>no bot is in a world yet: the typed line was not said"));

  Bot("Host", "Lake", 0, 0, 0);
  // The first bot is the first instance; it faces west (yaw 900), so the
  // visitor stands 2 m west of it, facing east.
  Bot("Guide", "Park", 0, 0, 0);
  const int first = driver.InstanceIds().front();
  // Guide was created last and is the current instance, so the calls below would move it and not
  // Host without this switch.
  ASSERT_EQ(aw_instance_set(first), 0);
  aw_int_set(AW_OWN_X, 5000);
  aw_int_set(AW_OWN_Z, -3000);
  aw_int_set(AW_OWN_YAW, 900);
  ASSERT_EQ(aw_state_change(), 0);
  // Lets the runner print the entries and take in the new position; the call after it discards
  // those lines.
  runner.Step();
  Lines(out_);

  // Typed text waits for the next step, hence the stamp 10:00:02 although the clock still stands
  // at second 1 here. Spaces at both ends are trimmed, and the empty line typed next says nothing.
  runner.Type("  Hello, Host!  ");
  runner.Type("");
  AdvanceTo(2, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:02] Lake ENTER \"Guest\"",
                                       "[10:00:02] Lake SAY \"Guest\": Hello, Host!"));
  const sim::World& lake = *driver.platform().UniverseByName("Demo")->FindWorld("Lake");
  const sim::Avatar& guest = lake.avatars.back();
  EXPECT_EQ(guest.name, "\"Guest\"");
  // Host stands at x 5000 facing west, where x grows, so 200 units in front is 5200. Facing it
  // means turning half round: 900 + 1800 = 2700.
  EXPECT_EQ(guest.x, 5200);
  EXPECT_EQ(guest.z, -3000);
  EXPECT_EQ(guest.yaw, 2700);

  // The first bot leaves its world: the guest goes to the next bot, in the Park.
  ASSERT_EQ(aw_instance_set(first), 0);
  // Host stays logged in but is in no world, so the guest must look for the next bot that is. It
  // leaves the Lake before it enters the Park.
  ASSERT_EQ(aw_exit(), 0);
  runner.Type("where are you?");
  AdvanceTo(3, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:02] Lake LEAVE [Host]",
                                       "[10:00:03] Lake LEAVE \"Guest\"",
                                       "[10:00:03] Park ENTER \"Guest\"",
                                       "[10:00:03] Park SAY \"Guest\": where are you?"));
  // Guide faces north: the guest stands 2 m north of it, facing south.
  const sim::World& park = *driver.platform().UniverseByName("Demo")->FindWorld("Park");
  EXPECT_EQ(park.avatars.back().z, 200);
  EXPECT_EQ(park.avatars.back().yaw, 1800);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RunnerTest, TheTerminalVisitorStepsInFrontOfTheBotAgainWhenItMoved) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  // The guest's first line places it at z 200, north of this bot; the position checked at the end
  // must differ from that.
  const int guide = Bot("Guide", "Park", 0, 0, 0);
  runner.Type("hi");
  AdvanceTo(1, runner);
  ASSERT_EQ(aw_instance_set(guide), 0);
  aw_int_set(AW_OWN_X, -1000);
  aw_int_set(AW_OWN_Z, 0);
  aw_int_set(AW_OWN_YAW, 1800);  // facing south
  ASSERT_EQ(aw_state_change(), 0);
  runner.Step();
  Lines(out_);
  runner.Type("hi again");
  AdvanceTo(2, runner);
  // Only the words are printed: stepping in front of the bot again is a move within the world, not
  // a leave and an enter.
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:02] Park SAY \"Guest\": hi again"));
  const sim::Avatar& guest = driver.platform().UniverseByName("Demo")->FindWorld("Park")->avatars.back();
  EXPECT_EQ(guest.x, -1000);
  // The bot now faces south, so the guest belongs at z 0 - 200. Its yaw wraps round: 1800 + 1800
  // is a full turn, stored as 0 and not 3600.
  EXPECT_EQ(guest.z, -200);
  EXPECT_EQ(guest.yaw, 0);
}

TEST_F(RunnerTest, AsACitizenTheTerminalSpeaksFromWhereTheTouristStood) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  Bot("Guide", "Park", 0, 0, 0);
  runner.Type("hello");
  AdvanceTo(1, runner);
  Lines(out_);
  const sim::World& park = *driver.platform().UniverseByName("Demo")->FindWorld("Park");
  // The tourist is moved aside: the citizen must arrive where it stood, not in front of the bot.
  driver.Move(park.avatars.back().session, 700, 0, 300, 450);

  // The name is matched without regard to case, and the citizen then appears under the spelling in
  // the universe file.
  runner.Type("/as demoowner");
  AdvanceTo(1.5, runner);
  // The change is made as soon as the command is carried out, without waiting for a line to say,
  // because the terminal visitor is already in a world.
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:01] Park LEAVE \"Guest\"", "[10:00:01] Park ENTER DemoOwner"));
  EXPECT_THAT(Lines(err_), ElementsAre("<6>you speak as DemoOwner from now on"));
  const sim::Avatar& owner = park.avatars.back();
  EXPECT_EQ(owner.name, "DemoOwner");
  EXPECT_EQ(owner.citizen, 1001);
  // The citizen arrives with its own privilege, 1001, so it holds its owner's rights and not those
  // of a tourist.
  EXPECT_EQ(owner.privilege, 1001);
  EXPECT_EQ(owner.x, 700);
  EXPECT_EQ(owner.z, 300);
  EXPECT_EQ(owner.yaw, 450);
  runner.Type("Guide, come here");
  AdvanceTo(2, runner);
  // Speaking brings the citizen back in front of the bot, which prints nothing. That is why the
  // tourist arrives at z 200 later and not at 300.
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:02] Park SAY DemoOwner: Guide, come here"));

  // Back to the tourist, arriving where the citizen stood (in front of the bot after the last line).
  runner.Type("/as");
  AdvanceTo(3, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:03] Park LEAVE DemoOwner", "[10:00:03] Park ENTER \"Guest\""));
  // A tourist has citizen number 0.
  EXPECT_EQ(park.avatars.back().citizen, 0);
  EXPECT_EQ(park.avatars.back().z, 200);
  EXPECT_EQ(park.avatars.back().yaw, 1800);
  EXPECT_THAT(Lines(err_), ElementsAre("<6>you speak as \"Guest\" from now on"));
}

TEST_F(RunnerTest, BeforeItsFirstLineTheCitizenArrivesInFrontOfTheFirstBot) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  Bot("Guide", "Park", 0, 0, 0);
  runner.Type("/as Ann");
  AdvanceTo(1, runner);
  EXPECT_THAT(Lines(err_), ElementsAre("<6>you speak as Ann from now on"));
  // With nobody in a world yet, /as only notes the name; the arrival waits for the first line to
  // be said.
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:00] Park ENTER [Guide]"));
  // Quotes and capitals make no difference to which citizen is meant, so this is the name in use
  // already and changes nothing.
  runner.Type("/as \"ANN\"");
  runner.Type("hi all");
  AdvanceTo(2, runner);
  EXPECT_THAT(Lines(err_), ElementsAre("<6>you speak as Ann already"));
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:02] Park ENTER Ann", "[10:00:02] Park SAY Ann: hi all"));
  const sim::Avatar& ann = driver.platform().UniverseByName("Demo")->FindWorld("Park")->avatars.back();
  EXPECT_EQ(ann.citizen, 1002);
  EXPECT_EQ(ann.z, 200);
}

TEST_F(RunnerTest, ACitizenTheWorldRefusesIsReportedAndTheLinesWaitForAnotherName) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  Bot("Host", "Harbour", 0, 0, 0);  // only citizen 1001 may enter the Harbour
  runner.Type("/as DemoOwner");
  runner.Type("hi");
  AdvanceTo(1, runner);
  // The /as comes before any line was said, so DemoOwner arrives together with the first one and
  // no tourist appears.
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:00] Harbour ENTER [Host]", "[10:00:01] Harbour ENTER DemoOwner",
                                       "[10:00:01] Harbour SAY DemoOwner: hi"));
  Lines(err_);
  // DemoOwner is in the world, so the switch is tried at once: it leaves, and Ann is refused. The
  // line typed after it tries again and is refused too, which makes two problems with different
  // endings.
  runner.Type("/as Ann");
  runner.Type("hello");
  AdvanceTo(2, runner);
  const std::vector<std::string> problems = Lines(err_);
  // Stops the test here, as the checks below index both entries.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_THAT(problems[0], StartsWith("<4>Ann cannot enter Harbour: reason "));
  EXPECT_THAT(problems[0], EndsWith("; the next typed line tries again"));
  EXPECT_THAT(problems[1], StartsWith("<4>Ann cannot enter Harbour: reason "));
  EXPECT_THAT(problems[1], EndsWith("; the typed line was not said"));
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:02] Harbour LEAVE DemoOwner"));
  runner.Type("/as DemoOwner");
  runner.Type("back again");
  AdvanceTo(3, runner);
  // The line refused to Ann does not reappear: only what was typed under the new name is said.
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:03] Harbour ENTER DemoOwner", "[10:00:03] Harbour SAY DemoOwner: back again"));
}

TEST_F(RunnerTest, TheTerminalWhispersToWhoeverIsInItsWorld) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  const int guide = Bot("Guide", "Park", 0, 0, 0);
  // A name may be typed bare, in brackets or in quotes, and in any case. The spaces between it and
  // the text are dropped. The first whisper also brings the guest in.
  runner.Type("/whisper Guide hello there");
  runner.Type("/whisper [guide] and again");
  runner.Type("/whisper \"Guide\"   with quotes");
  AdvanceTo(1, runner);
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:00] Park ENTER [Guide]", "[10:00:01] Park ENTER \"Guest\"",
                                       "[10:00:01] Park WHISPER \"Guest\" -> [Guide]: hello there",
                                       "[10:00:01] Park WHISPER \"Guest\" -> [Guide]: and again",
                                       "[10:00:01] Park WHISPER \"Guest\" -> [Guide]: with quotes"));
  // The bot hears it as a whisper (chat type 2).
  ASSERT_EQ(aw_instance_set(guide), 0);
  int whispers = 0;
  // Counts the chat events handed to this bot, leaving out callbacks. This total must be 0,
  // because the second loop adds to the same counter.
  for (const sim::DeliveryRecord& d : driver.Deliveries())
    whispers += d.instance == guide && !d.callback && d.number == AW_EVENT_CHAT ? 1 : 0;
  EXPECT_EQ(whispers, 0) << "delivered only inside aw_wait";
  // Events that the step queued for the bot are delivered here; aw_instance_set above chose whose
  // they are.
  ASSERT_EQ(aw_wait(0), 0);
  for (const sim::DeliveryRecord& d : driver.Deliveries())
    whispers += d.instance == guide && !d.callback && d.number == AW_EVENT_CHAT ? 1 : 0;
  EXPECT_EQ(whispers, 3);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RunnerTest, CommandsThatCannotBeCarriedOutSayWhyAndChangeNothing) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  Bot("Guide", "Park", 0, 0, 0);
  AdvanceTo(1, runner);
  Lines(out_);
  const std::string universeFile = home_.File("sim/universe.ini");
  struct Case {
    const char* typed;
    std::string problem;
  };
  // The two names with accents are typed in Windows-1252 and expected in UTF-8. The literals are
  // split after \xE9 and \xA9 because a hex escape runs on as long as hex digits follow and would
  // swallow the e.
  const Case cases[] = {
      {"/as Nobody", "<4>no citizen Nobody in " + universeFile + ": still speaking as \"Guest\""},
      {"/whisper Guide", "<4>/whisper needs a name and a text: /whisper Guide hello"},
      {"/whisper", "<4>/whisper needs a name and a text: /whisper Guide hello"},
      {"/whisper Host are you there?", "<4>nobody called Host is in Park: the whisper was not sent"},
      {"/dance", "<4>unknown command /dance: /help lists the commands"},
      // Typed names come back as typed: in UTF-8.
      {"/as Zo\xEB", "<4>no citizen Zo\xC3\xAB in " + universeFile + ": still speaking as \"Guest\""},
      {"/whisper \"Ren\xE9" "e M\" hi", "<4>nobody called Ren\xC3\xA9" "e M is in Park: the whisper was not sent"},
  };
  for (const Case& c : cases) {
    runner.Type(c.typed);
    // Stepping after each command ties a problem to the command that caused it; the next check
    // starts with an empty stream.
    runner.Step();
    EXPECT_THAT(Lines(err_), ElementsAre(c.problem)) << c.typed;
  }
  // The whisper to nobody brought the tourist in; nothing was said or whispered.
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:01] Park ENTER \"Guest\""));
  // After the failed /as commands the terminal must still speak as the guest, and from inside the
  // world, so no second ENTER is printed.
  runner.Type("still me");
  runner.Step();
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:01] Park SAY \"Guest\": still me"));
}

TEST_F(RunnerTest, WhoSaysWhereEveryoneIsAndHelpListsTheCommands) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  // With nobody in a world, the answer still says who the terminal speaks as and that this visitor
  // has yet to arrive.
  runner.Type("/who");
  AdvanceTo(1, runner);
  EXPECT_THAT(Lines(err_), ElementsAre("<6>nobody is in a world",
                                       "<6>you speak as \"Guest\" and arrive with your next line"));
  // The odd values show up in the answer: x 1500 as 1.500w, z -2250 as 2.250s, yaw 900 as 90.0
  // degrees. Ann stands 200 units further west, at 1.700w, and faces the other way at 270.0.
  Bot("Guide", "Park", 1500, -2250, 900);
  Bot("Host", "Lake", 0, 0, 0);
  runner.Type("/as Ann");
  runner.Type("hello");
  runner.Type("/who");
  AdvanceTo(2, runner);
  // Degrees in UTF-8, as the terminal shows them.
  EXPECT_THAT(Lines(err_),
              ElementsAre("<6>you speak as Ann from now on",
                          "<6>Park: [Guide] at 2.250s 1.500w 0.00a 90.0\xC2\xB0",
                          "<6>Park: Ann at 2.250s 1.700w 0.00a 270.0\xC2\xB0 (you)",
                          "<6>Lake: [Host] at 0.000n 0.000w 0.00a 0.0\xC2\xB0"));

  // Commands are recognised in capitals too.
  runner.Type("/HELP");
  runner.Step();
  const std::vector<std::string> help = Lines(err_);
  // Guards the indexing below; adding a command to the help changes this count and may shift the
  // positions.
  ASSERT_EQ(help.size(), 6u);
  EXPECT_THAT(help[1], HasSubstr("/as NAME"));
  EXPECT_THAT(help[3], HasSubstr("/whisper NAME TEXT"));
  EXPECT_THAT(help[4], HasSubstr("/who"));
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:01] Park ENTER [Guide]", "[10:00:01] Lake ENTER [Host]",
                                       "[10:00:02] Park ENTER Ann", "[10:00:02] Park SAY Ann: hello"));
}

TEST_F(RunnerTest, TranscriptTextsReachTheTerminalInUtf8) {
  sim::Runner runner(home_.Path(), driver, out_, err_);
  runner.Start();
  Bot("Guide", "Park", 0, 0, 0);
  // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so a plain
  // widening of bytes would print something else. The expected three bytes E2 82 AC are its UTF-8
  // form.
  aw_say("It is 20\xB0 and sunny \x80 caf\xE9");
  runner.Step();
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:00] Park ENTER [Guide]",
                                       "[10:00:00] Park SAY [Guide]: It is 20\xC2\xB0 and sunny \xE2\x82\xAC caf\xC3\xA9"));
}

TEST(TerminalLinesTest, CompleteLinesAreTakenInWindows1252AndAnEndlessOneIsCutOff) {
  std::string pending = "caf\xC3\xA9 20\xC2\xB0\nsecond\nthird, not ended";
  // Complete lines are removed from pending and turned from UTF-8 into Windows-1252; the
  // unfinished tail stays for the next call to complete.
  EXPECT_THAT(sim::TakeTypedLines(pending), ElementsAre("caf\xE9 20\xB0", "second"));
  EXPECT_EQ(pending, "third, not ended");
  pending += std::string(sim::Runner::kMaxTypedBytes, 'x');
  const std::vector<std::string> cut = sim::TakeTypedLines(pending);
  ASSERT_EQ(cut.size(), 1u);
  // The 16 are the bytes of "third, not ended", still waiting when the long run was added. What
  // has piled up is handed over whole, and nothing stays behind.
  EXPECT_EQ(cut[0].size(), sim::Runner::kMaxTypedBytes + 16);
  EXPECT_EQ(pending, "");
  // Exactly at the limit is not yet too long: cutting starts one byte above it.
  pending = std::string(sim::Runner::kMaxTypedBytes, 'y');
  EXPECT_THAT(sim::TakeTypedLines(pending), IsEmpty()) << "at the limit the line still waits for its end";
}

TEST_F(RunnerTest, TheLinesLeftArePrintedWhenTheRunnerEnds) {
  {
    // The inner block ends the runner while the streams are still there to be read. No step
    // follows the bot's entry and exit, so only the runner's destructor can print them.
    sim::Runner runner(home_.Path(), driver, out_, err_);
    runner.Start();
    AdvanceTo(1, runner);
    Bot("Guide", "Park", 0, 0, 0);
    aw_exit();
  }
  EXPECT_THAT(Lines(out_), ElementsAre("[10:00:01] Park ENTER [Guide]",
                                       "[10:00:01] Park LEAVE [Guide]"));
}

}  // namespace
}  // namespace sim_runner_test
