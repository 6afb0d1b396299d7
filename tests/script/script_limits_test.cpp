// What keeps one script from holding the crew or eating its memory: the time
// budget of a slice and of an event run, the memory budget, the stop after
// the memory is gone, the limit on error lines and the unknown words noted at
// load.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/string_list.h"
#include "link/sql_loader.h"
#include "net/email.h"
#include "net/ftp_job.h"
#include "net/ftp_queue.h"
#include "net/get_url.h"
#include "net/mailer.h"
#include "people/aw_user.h"
#include "people/presence.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script/script_events.h"
#include "script/script_exec.h"
#include "script/script_host.h"
#include "script_bot.h"
#include "world/mason.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"
#include "world/rwx_filter.h"

namespace qv {
namespace script_limits_test {
namespace {

using qvtest::ScriptBot;

// A manual clock whose tick count moves on by a millisecond at every reading,
// so each line the executor runs costs a millisecond of its budget.
class BusyClock : public ManualClock {
 public:
  explicit BusyClock(TDateTime utc) : ManualClock(utc) {}
  std::int64_t TickMs() const override { return ManualClock::TickMs() + ++reads_; }

 private:
  mutable std::int64_t reads_ = 0;
};

int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// ---- the time budget ---------------------------------------------------------------------------

// The loop of a main body under Suspend, which no command ends; $log keeps
// the order of what ran.
const std::vector<std::string> kSuspendedLoop = {
    "Var $log",
    "Suspend",              // 1
    "%k = 0",               // 2
    "Label loop",           // 3
    "Inc %k",               // 4
    "Wait 100",             // 5: does not end a suspended slice
    "IfInt %k < 300 Goto loop",
    "Concat $log $log \"a\"",
    "Do",                   // 8: the slice ends here
    "Concat $log $log \"b\"",
    "Wait 3600",
    "End",
};

TEST(ScriptTimeBudgetTest, ASuspendedSliceYieldsAndGoesOnAsIfUncut) {
  ScriptBot b;
  BusyClock busy(qvtest::kScriptBotStartUtc);
  ScopedClock scope(busy);
  b.RunLines(kSuspendedLoop);
  b.Slice();
  // Cut by its budget inside the loop: not at its end, not at a Wait.
  const double first = b.Num("%k");
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 300);
  const int line = b.Script().GetCurrentLine();
  EXPECT_GE(line, 3);
  EXPECT_LE(line, 6);
  EXPECT_TRUE(b.Script().SliceCarry.Active);
  // The Wait under Suspend did not stop the slices that go on.
  int slices = 1;
  while (b.Num("%k") < 300 && slices < 100) {
    b.Slice();
    ++slices;
  }
  EXPECT_EQ(b.Num("%k"), 300);
  EXPECT_GT(slices, 2);
  // The slice that finished the loop ran on to the bare Do, as one slice would.
  EXPECT_EQ(b.Text("$log"), "a");
  EXPECT_EQ(b.Script().GetCurrentLine(), 9);
  EXPECT_FALSE(b.Script().SliceCarry.Active);
  // After the Do the Wait of the loop holds the main body again.
  b.Slice();
  EXPECT_EQ(b.Text("$log"), "a");
  busy.AdvanceMs(101000);
  b.Slice();
  EXPECT_EQ(b.Text("$log"), "ab");
  EXPECT_TRUE(b.Errors.empty()) << b.Errors.front();
}

TEST(ScriptTimeBudgetTest, TheLoopGuardCountsAcrossTheCuts) {
  const std::vector<std::string> lines = {"Suspend", "Label loop", "Inc %k", "IfInt %k < 30000 Goto loop", "Do",
                                          "End"};
  ScriptBot whole;
  whole.RunLines(lines);
  whole.Slice();
  EXPECT_FALSE(whole.Script().Running);
  ScriptBot b;
  BusyClock busy(qvtest::kScriptBotStartUtc);
  ScopedClock scope(busy);
  b.RunLines(lines);
  int slices = 0;
  for (; slices < 5000 && b.Script().Running; ++slices) b.Slice();
  EXPECT_GT(slices, 10);
  EXPECT_FALSE(b.Script().Running);
  // Aborted after the same count of jumps as the uncut slice, at the same line.
  EXPECT_EQ(b.Errors, whole.Errors);
  EXPECT_EQ(CountContaining(b.Errors, "excessive looping"), 1);
}

TEST(ScriptTimeBudgetTest, AnEventRunEndsAtItsBudgetWithOneReportPerScriptRun) {
  ScriptBot b;
  BusyClock busy(qvtest::kScriptBotStartUtc);
  ScopedClock scope(busy);
  b.RunLines({"Var %done", "OnChatEvent Loop", "Wait 3600", "End", "Event Loop", "%i = 0", "Label top", "Inc %i",
              "IfInt %i < 10000 Goto top", "%done = 1", "EndEvent"});
  b.Slice();
  b.Raise(kEventOnChat, "one");
  const double ranFirst = b.Num("%i");
  EXPECT_GT(ranFirst, 10);
  EXPECT_LT(ranFirst, 10000);
  EXPECT_EQ(b.Num("%done"), 0);
  b.Raise(kEventOnChat, "two");
  EXPECT_LT(b.Num("%i"), 10000);
  EXPECT_EQ(CountContaining(b.Errors, "run ended after"), 1);
  EXPECT_TRUE(b.Script().Running);
  // A run within its budget is whole.
  ScriptBot quick;
  quick.RunLines({"Var %done", "OnChatEvent Loop", "Wait 3600", "End", "Event Loop", "%i = 0", "Label top", "Inc %i",
                  "IfInt %i < 10000 Goto top", "%done = 1", "EndEvent"});
  quick.Slice();
  quick.Raise(kEventOnChat, "one");
  EXPECT_EQ(quick.Num("%done"), 1);
  EXPECT_TRUE(quick.Errors.empty());
}

TEST(ScriptTimeBudgetTest, TheErrorEventsOfOneDrainShareATimeBudget) {
  ScriptBot b;
  BusyClock busy(qvtest::kScriptBotStartUtc);
  ScopedClock scope(busy);
  // The handler fails again at its end, so each run queues the next.
  b.Run({"OnErrorEvent E", "Return", "Wait 3600", "End", "Event E", "Inc %r", "%i = 0", "Label top", "Inc %i",
         "IfInt %i < 20 Goto top", "Return", "EndEvent"});
  b.Slice();
  const double runs = b.Num("%r");
  EXPECT_GT(runs, 2);
  EXPECT_LT(runs, kMaxDrainedScriptEvents / 2);
  EXPECT_EQ(b.Script().ErrorQueue.Count(), 1);
  EXPECT_EQ(CountContaining(b.Errors, "error events ran for 500 ms or more"), 1);
  // The next drain goes on with them, and reports nothing more.
  b.Bot().DrainScriptEvents();
  EXPECT_GT(b.Num("%r"), runs);
  EXPECT_EQ(CountContaining(b.Errors, "error events ran for"), 1);
}

// ---- the memory budget ------------------------------------------------------------------------------

struct GrowthCase {
  const char* what;
  std::vector<std::string> lines;  // each grows the script by about 10,000 bytes a round
  std::function<void(ScriptBot&)> prepare = nullptr;  // what the bot holds before the run
};

// Ten users of about a thousand characters each in the bot's copy of the user list.
void FillUserList(ScriptBot& b) {
  for (int i = 0; i < 10; ++i) {
    auto* user = new TqvAWUser;
    user->Id = i + 1;
    user->Name = std::string(1000, static_cast<char>('a' + i));
    b.Bot().Presence->UserList.Entries.AddObject("", user);
  }
}

TEST(ScriptMemoryBudgetTest, EveryWayOfGrowingStopsAtTheBudgetWithOneReport) {
  const std::string setup = "$b = xxxxxxxxxxxxxx";  // 14 characters, 10,206 after the Concats
  const std::vector<std::string> grow = {"Concat $b $b $b $b $b $b $b $b $b $b", "Concat $b $b $b $b $b $b $b $b $b $b",
                                           "Concat $b $b $b $b $b $b $b $b $b $b"};
  const std::vector<GrowthCase> cases = {
      {"texts", {"Concat $m #36 \"v\" %n", "NewVar $m", "Concat $c $m \" = \" #36 \"b\"", "Do $c"}},
      {"new variables", {"Concat $c \"NewVar \" #36 \"v\" %n \"=\" $b", "Do $c"}},
      {"list lines", {"SListAdd /s_a $b"}},
      {"list copies", {"SListAdd /s_a $b", "/s_c = /s_a", "Concat $m \"/s_\" \"x\" %n", "NewVar $m",
                       "Concat $c $m \" = /s_a\"", "Do $c"}},
      {"time list items", {"Concat $m \"k\" %n", "TItemSet /t_a $m $b 3600"}},
      {"memory INI", {"Concat $m \"k\" %n", "MemWriteString \"s\" $m $b"}},
      {"replaced list lines", {"SListClear /s_c", "SListAdd /s_c c", "Concat $m \"/s_\" \"x\" %n", "NewVar $m",
                               "Concat $c \"ReplaceInList \" $m \" /s_c c \" #36 \"b\"", "Do $c"}},
      // A path is at most PATH_MAX: three steps of a third each.
      {"FTP steps", {"Copy $h $b 1 3402", "FTPChangeDir $h", "FTPChangeDir $h", "FTPChangeDir $h"}},
      {"e-mail recipients", {"EmailToAddress $b"}},
      {"timeout labels", {"Var !d", "GetDateTime !d 2099 1 1", "SetTimeout !d $b"}},
      {"filter models", {"FilterModel $b"}},
      // A name or a world name may be as long as a text.
      {"indirection targets", {"Concat $m #94 \"p\" %n", "NewVar $m", "Concat $c \"GetVarName \" $m \" %\" $b",
                               "Do $c"}},
      {"world names", {"Concat $w \"1n 1w:\" $b", "Concat $m #64 \"l\" %n", "NewVar $m",
                       "Concat $c $m \" = \" #36 \"w\"", "Do $c"}},
      {"URL parameters", {"Concat $q \"a=\" $b", "Concat $m \"/s_\" \"x\" %n", "NewVar $m",
                          "Concat $c \"SListGetURLParams \" $m \" \" #36 \"q\"", "Do $c"}},
      {"user lists", {"Concat $m \"/s_\" \"x\" %n", "NewVar $m", "Concat $c \"GetUserList \" $m", "Do $c"},
       FillUserList},
      // Nothing speaks them here, so each list's lines stay waiting.
      {"say lists", {"SListClear /s_c", "SListAdd /s_c $b", "SecretText 1 /s_c t"}},
  };
  for (const GrowthCase& g : cases) {
    SCOPED_TRACE(g.what);
    // Each round adds about 10,000 bytes; 200 rounds pass the budget four times.
    ScriptBot b;
    b.Script().SetMemoryBudget(512 * 1024);
    if (g.prepare) g.prepare(b);
    std::vector<std::string> lines = {"Var /s_a, /s_c, /t_a", setup};
    lines.insert(lines.end(), grow.begin(), grow.end());
    lines.push_back("Label top");
    lines.push_back("Inc %n");
    lines.insert(lines.end(), g.lines.begin(), g.lines.end());
    lines.push_back("IfInt %n < 200 Goto top");
    lines.push_back("Wait 3600");
    lines.push_back("End");
    b.RunLines(lines);
    for (int i = 0; i < 1000 && b.Script().Running && b.Num("%n") < 200; ++i) b.Slice();
    EXPECT_EQ(b.Num("%n"), 200);
    EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
    // Close to the budget: what fitted was taken.
    EXPECT_GT(b.Script().CountMemory(), b.Script().MemoryBudget() * 3 / 4);
    EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 1);
    EXPECT_GT(b.Script().MemoryRefusals(), 1);
  }
}

// Unnumbered objects are copied under fresh keys, so copying the project and
// the result set into each other doubles them round by round.
TEST(ScriptMemoryBudgetTest, ObjectSetsStopGrowingAtTheBudgetWithOneReport) {
  struct Case {
    const char* what;
    std::vector<std::string> round;
    int rounds;
  } const cases[] = {
      {"copies between the sets", {"ResFromProjectFilter", "ProjectFromRes"}, 12},
      {"result set from the project", {"ResFromProjectFilter"}, 40},
      {"objects added", {"ProjectAdd ~o"}, 40},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(g.what);
    ScriptBot b;
    std::vector<std::string> lines = {"Var ~o", "GetModel ~o a.rwx", "ProjectAdd ~o", "ProjectAdd ~o", "Wait 1",
                                      "Label top", "Inc %n"};
    lines.insert(lines.end(), g.round.begin(), g.round.end());
    lines.insert(lines.end(), {"IfInt %n < " + std::to_string(g.rounds) + " Goto top", "Wait 3600", "End"});
    b.RunLines(lines);
    for (int i = 0; i < 5; ++i) b.Slice();
    ASSERT_EQ(b.Bot().ProjectCollection().Count(), 2);
    // Room for about 20 objects more.
    b.Script().SetMemoryBudget(b.Script().CountMemory() + 20 * kScriptObjectBytes);
    b.Clock().AdvanceMs(2000);
    for (int i = 0; i < 400 && b.Num("%n") < g.rounds; ++i) b.Slice();
    EXPECT_EQ(b.Num("%n"), g.rounds);
    EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
    EXPECT_GE(b.Bot().ProjectCollection().Count() + b.Bot().ResultSet().Count(), 12);
    EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 1);
  }
}

// A filtered copy asks the budget for the objects it takes, not for its whole
// source: forty objects, two of which the filter keeps, with room for ten.
TEST(ScriptMemoryBudgetTest, AFilteredCopyAsksOnlyForTheObjectsItTakes) {
  struct Case {
    const char* what;
    std::vector<std::string> fill;  // moves the project's 40 of a.rwx and 2 of b.rwx to the source
    const char* copy;
    bool intoProject;
  } const cases[] = {
      {"result set from the project", {}, "ResFromProjectFilter", false},
      {"project from the result set", {"ResFromProjectFilter", "ProjectClear"}, "ProjectFromResFilter", true},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(g.what);
    ScriptBot b;
    std::vector<std::string> lines = {"Var ~o, %n", "GetModel ~o a.rwx", "Label more", "Inc %n", "ProjectAdd ~o",
                                      "IfInt %n < 40 Goto more", "GetModel ~o b.rwx", "ProjectAdd ~o",
                                      "ProjectAdd ~o"};
    lines.insert(lines.end(), g.fill.begin(), g.fill.end());
    lines.insert(lines.end(), {"Wait 1", "FilterModel b.rwx", g.copy, "Wait 3600", "End"});
    b.RunLines(lines);
    // Each ProjectAdd ends its slice.
    for (int i = 0; i < 100; ++i) b.Slice();
    const TqvRWXCollection& source = g.intoProject ? b.Bot().ResultSet() : b.Bot().ProjectCollection();
    const TqvRWXCollection& target = g.intoProject ? b.Bot().ProjectCollection() : b.Bot().ResultSet();
    ASSERT_EQ(source.Count(), 42);
    ASSERT_EQ(target.Count(), 0);
    b.Script().SetMemoryBudget(b.Script().CountMemory() + 10 * kScriptObjectBytes);
    b.Clock().AdvanceMs(2000);
    b.Slice();
    EXPECT_EQ(target.Count(), 2);
    EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
    EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 0);
    EXPECT_EQ(b.Script().MemoryRefusals(), 0);
  }
}

// The object sets a copy reads and fills, with how an object is put into its source.
struct ObjectCopyCase {
  const char* command;
  std::function<void(ScriptBot&, const TqvRWX&)> putInSource;
  std::function<TqvRWXCollection&(ScriptBot&)> target;
};

std::vector<ObjectCopyCase> ObjectCopyCases() {
  const auto into = [](TqvRWXCollection& (TqvRoBot::*set)()) {
    return [set](ScriptBot& b, const TqvRWX& o) { ASSERT_TRUE((b.Bot().*set)().AddCopy(&o)); };
  };
  const auto queued = [](ScriptBot& b, const TqvRWX& o) { ASSERT_TRUE(b.Bot().Mason->QueueDelete(o)); };
  const auto project = [](ScriptBot& b) -> TqvRWXCollection& { return b.Bot().ProjectCollection(); };
  const auto results = [](ScriptBot& b) -> TqvRWXCollection& { return b.Bot().ResultSet(); };
  return {
      {"ResFromSurvey", into(&TqvRoBot::SurveyCollection), results},
      {"ResFromCell", into(&TqvRoBot::CellContents), results},
      {"ProjectFromRes", into(&TqvRoBot::ResultSet), project},
      {"ProjectFromSurvey", into(&TqvRoBot::SurveyCollection), project},
      {"ProjectFromSurveyFilter", into(&TqvRoBot::SurveyCollection), project},
      {"ProjectFromListTD", queued, project},
  };
}

// Numbered objects of one cell near the survey's centre, each under its own key.
std::unique_ptr<TqvRWX> NumberedObject(int i) {
  auto o = std::make_unique<TqvRWX>();
  o->SetNS(10 * i);
  o->SetModel("a.rwx");
  o->SetNumber(i + 1);
  return o;
}

// A copy asks the budget only for the objects its target does not hold yet:
// forty-two objects, forty of which the target holds, with room for ten.
TEST(ScriptMemoryBudgetTest, ACopyAsksOnlyForTheObjectsItsTargetDoesNotHold) {
  for (const ObjectCopyCase& g : ObjectCopyCases()) {
    SCOPED_TRACE(g.command);
    ScriptBot b;
    for (int i = 0; i < 42; ++i) {
      const auto o = NumberedObject(i);
      g.putInSource(b, *o);
      if (i < 40) {
        ASSERT_TRUE(g.target(b).AddCopy(o.get()));
      }
    }
    b.Run({"Wait 1", g.command, "Wait 3600", "End"});
    b.Slice();
    b.Script().SetMemoryBudget(b.Script().CountMemory() + 10 * kScriptObjectBytes);
    b.Clock().AdvanceMs(2000);
    b.Slice();
    EXPECT_EQ(g.target(b).Count(), 42);
    EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
    EXPECT_EQ(b.Script().MemoryRefusals(), 0);
    EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 0);
  }
}

// Every copy into the project or the result set is weighed before its target
// grows: forty objects with room for twenty copy nothing, said once for three
// tries; with room they are all taken.
TEST(ScriptMemoryBudgetTest, EveryCopyIntoTheSetsStopsAtTheBudgetWithOneReport) {
  for (const ObjectCopyCase& g : ObjectCopyCases()) {
    for (const bool room : {false, true}) {
      SCOPED_TRACE(std::string(g.command) + (room ? " with room" : " refused"));
      ScriptBot b;
      for (int i = 0; i < 40; ++i) g.putInSource(b, *NumberedObject(i));
      b.Run({"Wait 1", g.command, g.command, g.command, "Wait 3600", "End"});
      b.Slice();
      b.Script().SetMemoryBudget(b.Script().CountMemory() + (room ? 50 : 20) * kScriptObjectBytes);
      b.Clock().AdvanceMs(2000);
      b.Slice();
      EXPECT_EQ(g.target(b).Count(), room ? 40 : 0);
      EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
      EXPECT_EQ(CountContaining(b.Errors, "near its budget"), room ? 0 : 1);
    }
  }
}

// A project file is weighed by the objects the project would take, not by its
// lines: a record spans four lines of an object list and ten of a ten-line list,
// and an object the file lists twice is taken once. A refused file says only
// the budget, not what it could not have kept.
TEST(ScriptMemoryBudgetTest, AProjectFileAsksForTheObjectsItAdds) {
  TqvRWXCollection set;
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(set.AddCopy(NumberedObject(i).get()));
  TStringList objectList;
  set.WriteObjectList(objectList, "forty");
  std::string twice = objectList.Text();
  for (int i = 0; i < 40; ++i) twice += FormatObjectText(*NumberedObject(i)) + "\r\n";
  const std::string tenHeader = "header\r\nPark\r\n\r\n\r\n\r\n\r\nforty\r\n\r\n\r\n\r\n";
  std::string tenLines = tenHeader;
  for (int i = 0; i < 40; ++i)
    tenLines += std::to_string(i + 1) + "\r\na.rwx\r\n0\r\n0\r\n" + std::to_string(10 * i) +
                "\r\n0\r\n\r\n\r\n1\r\n1000\r\n";
  // The same, with a second block whose altitude does not read.
  const std::size_t firstBlock = tenLines.find("\r\n2\r\na.rwx") + 2;
  const std::string badSecond = tenLines.substr(0, firstBlock) +
                                "2\r\na.rwx\r\n0\r\nhigh\r\n0\r\n0\r\n\r\n\r\n1\r\n1000\r\n" +
                                tenLines.substr(firstBlock);
  struct Case {
    const char* line;
    bool projectHoldsThem;
    int room;  // objects
    int result;
    int count;
    int unreadSaid = 0;  // lines saying a block did not read
  } const cases[] = {
      {"ProjectLoad objects.txt %r", false, 50, 0, 40},
      {"ProjectLoad ten.txt %r", false, 50, 0, 40},
      {"ProjectMerge objects.txt %r", true, 5, 0, 40},
      {"ProjectLoad objects.txt %r", false, 30, -1, 0},
      {"ProjectMerge ten.txt %r", false, 30, -1, 0},
      {"ProjectLoad twice.txt %r", false, 45, 0, 40},
      {"ProjectLoad bad.txt %r", false, 45, 0, 40, 1},
      {"ProjectLoad bad.txt %r", false, 30, -1, 0, 0},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(std::string(g.line) + " with room for " + std::to_string(g.room));
    ScriptBot b;
    b.Folder().Write("objects.txt", objectList.Text());
    b.Folder().Write("ten.txt", tenLines);
    b.Folder().Write("twice.txt", twice);
    b.Folder().Write("bad.txt", badSecond);
    for (int i = 0; g.projectHoldsThem && i < 40; ++i)
      ASSERT_TRUE(b.Bot().ProjectCollection().AddCopy(NumberedObject(i).get()));
    b.Run({"Var %r", "Wait 1", g.line, "Wait 3600", "End"});
    b.Slice();
    b.Script().SetMemoryBudget(b.Script().CountMemory() + g.room * kScriptObjectBytes);
    b.Clock().AdvanceMs(2000);
    b.Slice();
    EXPECT_EQ(b.Num("%r"), g.result);
    EXPECT_EQ(b.Bot().ProjectCollection().Count(), g.count);
    EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
    EXPECT_EQ(CountContaining(b.Errors, "near its budget"), g.result == 0 ? 0 : 1);
    EXPECT_EQ(CountContaining(b.Errors, "lines 21-30: a number of the block does not read"), g.unreadSaid);
  }
}

// Owners added to the filter one at a time stay until it is cleared: a loop
// adding them stops at the budget, said once.
TEST(ScriptMemoryBudgetTest, FilterOwnersStopAtTheBudgetWithOneReport) {
  ScriptBot b;
  b.Run({"Var %n", "Wait 1", "Label top", "Inc %n", "FilterCitizen %n", "IfInt %n < 300 Goto top", "Wait 3600",
         "End"});
  b.Slice();
  b.Script().SetMemoryBudget(b.Script().CountMemory() + 100 * kScriptItemBytes);
  b.Clock().AdvanceMs(2000);
  for (int i = 0; i < 1000 && b.Num("%n") < 300; ++i) b.Slice();
  EXPECT_EQ(b.Num("%n"), 300);
  EXPECT_GE(b.Script().Filter().CitizenCount(), 90u);
  EXPECT_LE(b.Script().Filter().CitizenCount(), 100u);
  EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
  EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 1);
}

// Commands that put their answer in place of a list's lines: refused by the
// budget, the list keeps what it held (it was emptied first); with room, it
// holds the answer.
TEST(ScriptMemoryBudgetTest, AListReplacedByAnAnswerTooLargeForTheBudgetKeepsItsLines) {
  const std::string big(4000, 'a');
  struct Case {
    const char* command;
    std::function<void(ScriptBot&)> answer;  // 20 lines of 4,000 characters
  } const cases[] = {
      {"AttributesList /s_x",
       [&](ScriptBot& b) {
         for (int i = 0; i < 20; ++i) b.Bot().WorldAttributes.Add("Key" + std::to_string(i) + "=" + big);
       }},
      {"GetEventAnswers /s_x",
       [&](ScriptBot& b) {
         for (int i = 0; i < 20; ++i) b.Script().EventAnswers.Add(big);
       }},
      {"SListGetURLParams /s_x $q",
       [&](ScriptBot& b) {
         std::string query;
         for (int i = 0; i < 20; ++i) query += (i ? "&k" : "k") + std::to_string(i) + "=" + big;
         b.Script().SetAlphaVar("$q", query);
       }},
  };
  for (const Case& g : cases) {
    for (const bool room : {false, true}) {
      SCOPED_TRACE(std::string(g.command) + (room ? " with room" : " refused"));
      ScriptBot b;
      b.Run({"Var /s_x, $q", "SListAdd /s_x old", "Wait 1", g.command, "Wait 3600", "End"});
      b.Slice();
      g.answer(b);
      b.Script().SetMemoryBudget(b.Script().CountMemory() + (room ? 200000 : 20000));
      b.Clock().AdvanceMs(1500);
      b.Slice();
      const TqvPointerList* list = b.Script().GetPointerListVar("/s_x");
      ASSERT_NE(list, nullptr);
      if (room) {
        EXPECT_EQ(list->Count(), 20);
        EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 0);
      } else {
        ASSERT_EQ(list->Count(), 1);
        EXPECT_EQ((*list)[0], "old");
        EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 1);
      }
      EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
    }
  }
}

TEST(ScriptMemoryBudgetTest, ARefusedValueChangesNothingAndFreedMemoryCountsAgain) {
  ScriptBot b;
  b.Run({"$a = small", "$b = xxxxxxxxxx", "Concat $b $b $b $b $b $b $b $b $b $b",
         "Concat $b $b $b $b $b $b $b $b $b $b", "Concat $b $b $b $b $b $b $b $b $b $b", "$c = $b", "Wait 1",
         "Concat $a $b $b $b", "Wait 1",  // 21,870 characters
         "$b = \"\"", "Concat $a $c $c $c", "Wait 3600", "End"});
  b.Slice();
  // Concat's first word is its target: nine times ten characters, cubed.
  ASSERT_EQ(b.Text("$c").size(), 7290u);
  b.Script().SetMemoryBudget(b.Script().CountMemory() + 20000);
  b.Clock().AdvanceMs(1500);
  b.Slice();
  EXPECT_EQ(b.Text("$a"), "small");
  EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 1);
  // With the characters of $b given back the same text fits.
  b.Clock().AdvanceMs(1500);
  b.Slice();
  EXPECT_EQ(b.Text("$a").size(), 21870u);
  EXPECT_LE(b.Script().CountMemory(), b.Script().MemoryBudget());
}

// A variable removed while a run is in progress is freed only when the run
// ends: a loop that makes, fills and removes one keeps every copy until then.
TEST(ScriptMemoryBudgetTest, VariablesRemovedDuringARunCountUntilItEnds) {
  ScriptBot b;
  b.Script().SetMemoryBudget(512 * 1024);
  b.Run({"$b = xxxxxxxxxxxxxx", "Concat $b $b $b $b $b $b $b $b $b $b", "Concat $b $b $b $b $b $b $b $b $b $b",
         "Concat $b $b $b $b $b $b $b $b $b $b", "Var %sum", "Suspend", "Label top", "NewVar $tmp", "$tmp = $b",
         "Length %l $tmp", "Add %sum %sum %l", "KillVar $tmp", "Inc %n", "IfInt %n < 200 Goto top", "Do",
         "Wait 3600", "End"});
  b.Slice();
  // 200 copies of 10,206 characters, two megabytes, were asked for in one
  // run; what it held stayed within the budget.
  EXPECT_EQ(b.Num("%n"), 200);
  EXPECT_LE(b.Num("%sum"), 512 * 1024);
  EXPECT_GT(b.Num("%sum"), 256 * 1024);
  EXPECT_EQ(CountContaining(b.Errors, "near its budget"), 1);
  // Once the run is over its copies are gone and count no more.
  EXPECT_LT(b.Script().CountMemory(), 128u * 1024);
}

// A nested run that prepares the script again (End, Run) drops every
// variable; they are kept, and counted, until the outermost run ends.
TEST(ScriptMemoryBudgetTest, VariablesDroppedByANestedPreparationCountUntilTheRunEnds) {
  ScriptBot b;
  b.Run({"Wait 3600", "End"});
  b.Script().SetMemoryBudget(512 * 1024);
  int stored = 0;
  b.Script().BeginRun();
  for (int i = 0; i < 10; ++i) {
    // Refused, as the text is, once the budget is spent.
    b.Script().DeclareVar("$big", true, 0);
    b.Script().SetAlphaVar("$big", std::string(100000, 'x'));
    std::string text;
    if (b.Script().GetAlphaValue("$big", text) && !text.empty()) ++stored;
    b.Script().Prepare();
  }
  // A few texts of 100,000 characters and the built-ins of each preparation
  // fill the budget; without the dropped ones counted, all ten were taken.
  EXPECT_GE(stored, 3);
  EXPECT_LE(stored, 5);
  b.Script().EndRun();
  EXPECT_LT(b.Script().CountMemory(), 128u * 1024);
  b.Script().DeclareVar("$big", true, 0);
  EXPECT_TRUE(b.Script().SetAlphaVar("$big", std::string(100000, 'x')));
  EXPECT_EQ(b.Text("$big").size(), 100000u);
}

// ---- memory gone -----------------------------------------------------------------------------------

TqvFlow ThrowBadAlloc(TqvScriptCall&) { throw std::bad_alloc(); }

TEST(ScriptMemoryBudgetTest, RunningOutOfMemoryStopsTheScriptWithOneReport) {
  if (!ScriptCommandTable().Find("TestRunOutOfMemory")) ScriptCommandTable().Add("TestRunOutOfMemory", ThrowBadAlloc, 99001);
  ScriptBot b;
  b.Run({"$a = before", "TestRunOutOfMemory", "$a = after", "End"});
  for (int i = 0; i < 5; ++i) b.Tick();
  EXPECT_FALSE(b.Script().Running);
  EXPECT_EQ(CountContaining(b.Errors, "out of memory - line 2"), 1);
  EXPECT_EQ(b.Errors.size(), 1u) << b.Errors.back();
}

// ---- full tables ---------------------------------------------------------------------------------------

// A script repeating a word its full timeouts or variables refuse is told
// once, and again only after one was taken.
TEST(ScriptFullTablesTest, ARefusalIsSaidOnceUntilOneIsTakenAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> fill;   // to the limit
    std::vector<std::string> again;  // one taken, then more refused
    const char* said;
  };
  std::vector<std::string> newVars;
  for (int line = 0; line < kMaxScriptVariables / 1000; ++line) {
    std::string names;
    for (int k = 0; k < 1000; ++k) names += (k ? ", %a" : "NewVar %a") + std::to_string(line * 1000 + k);
    newVars.push_back(names);
  }
  const std::string fillTimeouts = "IfInt %n < " + std::to_string(kMaxScriptTimeouts + 300) + " Goto top";
  const std::vector<Case> cases = {
      {"timeouts",
       {"GetDateTime !d 2099 1 1", "Label top", "Inc %n", "SetTimeout !d x", fillTimeouts},
       {"ClearTimeouts", "%n = 0", "Label more", "Inc %n", "SetTimeout !d x",
        "IfInt %n < " + std::to_string(kMaxScriptTimeouts + 5) + " Goto more"},
       "SETTIMEOUT refused"},
      {"variables",
       newVars,
       {"KillVar %a1", "%n = 0", "Label more", "Inc %n", "Concat $m #37 \"b\" %n", "NewVar $m",
        "IfInt %n < 5 Goto more"},
       "NEWVAR"},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(g.what);
    ScriptBot b;
    std::vector<std::string> lines = {"Suspend", "Var !d, %n, %k, $m"};
    lines.insert(lines.end(), g.fill.begin(), g.fill.end());
    // Three hundred more refusals in a loop.
    lines.insert(lines.end(), {"%k = 0", "Label refused", "Inc %k", "SetTimeout !d x", "NewVar %z",
                               "IfInt %k < 300 Goto refused", "Do", "Suspend"});
    lines.insert(lines.end(), g.again.begin(), g.again.end());
    lines.insert(lines.end(), {"Do", "Wait 3600", "End"});
    b.RunLines(lines);
    b.Slice();
    EXPECT_EQ(b.Num("%k"), 300);
    EXPECT_EQ(CountContaining(b.Errors, g.said), 1);
    b.Slice();
    EXPECT_EQ(CountContaining(b.Errors, g.said), 2);
    EXPECT_EQ(b.Errors.size(), 2u) << b.Errors.back();
  }
}

// Var lines keep the variable limit NewVar keeps and the text limit of an
// assignment; a load says what its Var lines refused or cut in one line, not
// one per line.
TEST(ScriptFullTablesTest, VarLinesKeepTheVariableAndTextLimitsWithOneLine) {
  const int builtIns = ScriptBot().Script().Vars().Count();
  const int over = 500;
  std::vector<std::string> manyVars;
  for (int n = 0; n < kMaxScriptVariables + over;) {
    std::string names = "Var ";
    for (int k = 0; k < 1000 && n < kMaxScriptVariables + over; ++k, ++n)
      names += (k ? ", %v" : "%v") + std::to_string(n);
    manyVars.push_back(names);
  }
  const std::string big(kMaxScriptText + 10, 'x');
  const std::string cutText = big.substr(0, kMaxScriptText);
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string said;  // the one line the load says
    std::function<void(ScriptBot&)> check;
  };
  const Case cases[] = {
      {"variables", manyVars,
       "VAR refused " + std::to_string(over + builtIns) + " declarations: " + std::to_string(kMaxScriptVariables) +
           " variables exist - error in line " + std::to_string((kMaxScriptVariables - builtIns) / 1000 + 1),
       [&](ScriptBot& b) {
         EXPECT_EQ(b.Script().Vars().Count(), kMaxScriptVariables);
         EXPECT_TRUE(b.Script().IsVarDefined("%v" + std::to_string(kMaxScriptVariables - builtIns - 1)));
         EXPECT_FALSE(b.Script().IsVarDefined("%v" + std::to_string(kMaxScriptVariables - builtIns)));
       }},
      {"texts", {"Var $one=" + big, "Var %zero, $assigned", "Var $two=" + big + "y, %two=2", "$assigned = " + big,
                 "NewVar $made=" + big, "Wait 3600", "End"},
       "text longer than " + std::to_string(kMaxScriptText) + " characters cut in 2 VAR declarations - error in line 1",
       [&](ScriptBot& b) {
         EXPECT_EQ(b.Text("$one"), cutText);
         EXPECT_EQ(b.Text("$two"), cutText);
         EXPECT_EQ(b.Num("%two"), 2);
         // An assignment and NewVar cut the same text the same way, each saying so.
         ASSERT_TRUE(b.Bot().StartScript());
         b.Errors.clear();
         b.Slice();
         EXPECT_EQ(b.Text("$assigned"), cutText);
         EXPECT_EQ(b.Text("$made"), cutText);
         EXPECT_EQ(CountContaining(b.Errors, "characters cut - error in line 4"), 1);
         EXPECT_EQ(CountContaining(b.Errors, "characters cut - error in line 5"), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBot b;
    ASSERT_TRUE(b.Load("vars.txt", c.lines));
    EXPECT_EQ(b.Errors, std::vector<std::string>{"Action Script file vars.txt - error: " + c.said});
    c.check(b);
  }
}

// A full FTP job or mail list refuses every further entry, but says so once,
// and again only after it had room.
TEST(ScriptFullTablesTest, AFullFtpJobOrMailListIsSaidOnceUntilItHasRoomAgain) {
  using Fill = std::function<void(ScriptBot&)>;
  const auto fillList = [](TStringList TqvEmail::*list) -> Fill {
    return [list](ScriptBot& b) {
      TStringList& l = b.Script().PendingMail().*list;
      while (l.Count() < 10000) l.Add("kept");
    };
  };
  struct Case {
    const char* what;
    Fill fill;            // to the limit
    std::string refused;  // a command the full list refuses, taken once it has room
    std::string clear;
    const char* said;
  } const cases[] = {
      {"FTP steps",
       [](ScriptBot& b) {
         TqvFTPUnit& job = b.Script().FtpJob();
         while (job.Files.size() < 10000) job.AddFile("", "d", TqvFTPFile::kChangeDir, true);
       },
       "FTPChangeDir more", "FTPClearCMD", "FTP job holds 10000 steps (at most 10000), step not added"},
      {"To", fillList(&TqvEmail::ToList), "EmailToAddress a@x", "EmailClearParameters",
       "e-mail To list holds 10000 entries"},
      {"Cc", fillList(&TqvEmail::CcList), "EmailToCC a@x", "EmailClearParameters",
       "e-mail Cc list holds 10000 entries"},
      {"Bcc", fillList(&TqvEmail::BccList), "EmailToBCC a@x", "EmailClearParameters",
       "e-mail Bcc list holds 10000 entries"},
      {"attachments", fillList(&TqvEmail::Attachments), "EmailAttachments a.txt", "EmailClearParameters",
       "e-mail attachment list holds 10000 entries"},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(g.what);
    ScriptBot b;
    b.Folder().Write("a.txt", "a");
    const auto refusals = [&g](const std::string& label) {
      return std::vector<std::string>{"%k = 0",    "Label " + label, "Inc %k", g.refused, "IfInt %k < 300 Goto " + label,
                                      "Do",        "Suspend"};
    };
    std::vector<std::string> lines = {"Var %k", "Suspend"};
    for (const std::string& line : refusals("first")) lines.push_back(line);
    lines.insert(lines.end(), {g.clear, g.refused, "Do", "Suspend"});
    for (const std::string& line : refusals("again")) lines.push_back(line);
    lines.insert(lines.end(), {"Wait 3600", "End"});
    b.RunLines(lines);
    g.fill(b);
    b.Slice();
    EXPECT_EQ(b.Num("%k"), 300);
    EXPECT_EQ(CountContaining(b.Errors, g.said), 1);
    // Cleared, it takes one; filled again, it is said again, once.
    b.Slice();
    EXPECT_EQ(b.Errors.size(), 1u);
    g.fill(b);
    b.Slice();
    EXPECT_EQ(b.Num("%k"), 300);
    EXPECT_EQ(CountContaining(b.Errors, g.said), 2);
    EXPECT_EQ(b.Errors.size(), 2u) << b.Errors.back();
  }
}

// A full shared queue, or the bot's full share of it, refuses every
// FTPConnect, EmailSend or Download of a script in a loop, but says so once.
TEST(ScriptFullTablesTest, AFullSharedQueueIsSaidOnceForALoopOfRefusals) {
  struct Case {
    const char* what;
    std::function<void(ScriptBot&)> fill;
    std::string refused;
    const char* said;
  } const cases[] = {
      {"FTP jobs",
       [](ScriptBot& b) {
         TqvFTPUnit job;
         TqvFTP& ftp = b.Central().Ftp();
         const int own = b.Bot().BotNumber;
         while (ftp.QueueCountOf(own) < TqvFTP::kMaxQueuedPerOwner) ftp.QueueJob(job, own);
       },
       "FTPConnect %id", "FTP job not queued: 100 jobs of this bot wait already"},
      {"mails",
       [](ScriptBot& b) {
         b.Central().CreateMailer();
         TqvMailer& mailer = *b.Central().Mailer();
         TqvEmail mail;
         mail.ToList.Add("a@x");
         while (mailer.QueuedCount() < TqvMailer::kMaxQueued) mailer.QueueMail(&mail);
       },
       "EmailSend", "not sent: 1000 mails wait already"},
      {"own mails",
       [](ScriptBot& b) {
         b.Central().CreateMailer();
         TqvMailer& mailer = *b.Central().Mailer();
         TqvEmail mail;
         mail.ToList.Add("a@x");
         b.Bot().BotName = "Guide";
         const int own = b.Bot().BotNumber;
         while (mailer.QueueCountOf(own) < TqvMailer::kMaxQueuedPerOwner) mailer.QueueMail(&mail, own);
       },
       "EmailSend", "not sent: 100 mails of bot Guide wait already"},
      {"downloads",
       [](ScriptBot& b) {
         TqvGetURL& downloads = b.Central().Downloads();
         std::unique_ptr<TObject> none;
         for (int i = 0; downloads.RequestCount() < TqvGetURL::kMaxQueued; ++i)
           downloads.QueueRequest("http://x/a", "/tmp/a", none, 1000 + i / TqvGetURL::kMaxQueuedPerOwner, "t");
       },
       "Download http://127.0.0.1/a.txt", "downloads wait already"},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(g.what);
    ScriptBot b;
    g.fill(b);
    b.RunLines({"Var %k, %id", "Suspend", "Label refused", "Inc %k", g.refused, "IfInt %k < 300 Goto refused", "Do",
                "Wait 3600", "End"});
    b.Slice();
    EXPECT_EQ(b.Num("%k"), 300);
    EXPECT_EQ(CountContaining(b.Errors, g.said), 1);
    EXPECT_EQ(b.Errors.size(), 1u) << b.Errors.back();
  }
}

// A ReplaceInList refused for what its list would hold, or a select whose rows
// are cut, repeated in a loop: the result is the same each time, the line is
// said once, and again only after the command went through whole.
TEST(ScriptFullTablesTest, ARefusedReplaceOrACutSelectIsSaidOnceForALoop) {
  ASSERT_TRUE(LoadSqlDll(QV_SQL_PLUGIN));
  struct Case {
    const char* what;
    std::function<void(ScriptBot&)> fill;  // once the script is loaded
    int rounds;
    std::string repeated;                   // refused or cut
    std::string whole;                      // goes through
    const char* said;
    std::function<void(ScriptBot&)> check;  // the result after the loop
  } const cases[] = {
      {"replace",
       [](ScriptBot& b) {
         // Sixty-five lines of a megabyte each would pass what a list holds.
         b.Script().SetAlphaVar("$w", std::string(kMaxScriptText, 'w'));
         TqvPointerList& from = *b.Script().GetPointerListVar("/s_a");
         for (int i = 0; i < 65; ++i) from.Add("a");
         b.Script().GetPointerListVar("/s_b")->Add("keep");
       },
       100, "ReplaceInList /s_b /s_a a $w", "ReplaceInList /s_b /s_b keep kept",
       "string list /S_B would hold more than 67108864 characters - nothing replaced",
       [](ScriptBot& b) {
         const TqvPointerList& kept = *b.Script().GetPointerListVar("/s_b");
         ASSERT_EQ(kept.Count(), 1);
         EXPECT_EQ(kept[0], "keep");
       }},
      {"select",
       [](ScriptBot& b) {
         // Room for a few of the ten rows of a thousand bytes.
         b.Script().SetMemoryBudget(b.Script().CountMemory() + 8192);
       },
       100,
       "SqlQuerySelect %h \"with recursive c(x) as (select 1 union all select x + 1 from c limit 10) select x || "
       "hex(zeroblob(500)) from c\" /s_b 0 %s $e",
       "SqlQuerySelect %h \"select 1\" /s_b 0 %s $e",
       "SQL select gave more rows than the script's memory has room for in string list /S_B",
       [](ScriptBot& b) {
         const TqvPointerList& rows = *b.Script().GetPointerListVar("/s_b");
         EXPECT_GE(rows.Count(), 2);
         EXPECT_LT(rows.Count(), 10);
         EXPECT_EQ(rows[0].substr(0, 2), "10");
         EXPECT_EQ(b.Text("$e"), "");
       }},
  };
  for (const Case& g : cases) {
    SCOPED_TRACE(g.what);
    ScriptBot b;
    const auto loop = [&g](const std::string& label) {
      return std::vector<std::string>{"%k = 0", "Label " + label, "Inc %k", g.repeated,
                                      "IfInt %k < " + std::to_string(g.rounds) + " Goto " + label, "Do", "Suspend"};
    };
    std::vector<std::string> lines = {"Var %k, %h, %c, %s, $e, $w, /s_a, /s_b, /s_d, /s_p", "SListAdd /s_d SQLite3",
                                      "SListAdd /s_p \"Database=:memory:\"", "SqlCreateConnector %h $e",
                                      "SqlConnect %h /s_d /s_p %c $e", "SqlMaxRows 0", "Suspend"};
    for (const std::string& line : loop("first")) lines.push_back(line);
    lines.insert(lines.end(), {g.whole, "Do", "Suspend"});
    for (const std::string& line : loop("again")) lines.push_back(line);
    lines.insert(lines.end(), {"Wait 3600", "End"});
    b.RunLines(lines);
    g.fill(b);
    b.Slice();
    EXPECT_EQ(b.Num("%k"), g.rounds);
    g.check(b);
    EXPECT_EQ(CountContaining(b.Errors, g.said), 1);
    EXPECT_EQ(b.Errors.size(), 1u) << b.Errors.back();
    // Through once, then refused or cut again: said again, once.
    b.Slice();
    b.Slice();
    EXPECT_EQ(b.Num("%k"), g.rounds);
    EXPECT_EQ(CountContaining(b.Errors, g.said), 2);
    EXPECT_EQ(b.Errors.size(), 2u) << b.Errors.back();
  }
  UnloadSqlDll();
}

// Said again once the script's FTP job was queued and the queue filled again.
TEST(ScriptFullTablesTest, AFullFtpQueueIsSaidAgainAfterAJobWasQueued) {
  ScriptBot b;
  TqvFTP& ftp = b.Central().Ftp();
  const int own = b.Bot().BotNumber;
  TqvFTPUnit job;
  const auto fill = [&] {
    while (ftp.QueueCountOf(own) < TqvFTP::kMaxQueuedPerOwner) ASSERT_GT(ftp.QueueJob(job, own), 0);
  };
  fill();
  const std::vector<std::string> loop = {"%k = 0", "Label L", "Inc %k", "FTPConnect %id", "IfInt %k < 300 Goto L"};
  std::vector<std::string> lines = {"Var %k, %id", "Suspend"};
  lines.insert(lines.end(), loop.begin(), loop.end());
  lines.insert(lines.end(), {"Do", "Suspend", "FTPConnect %id", "Do", "Suspend", "%k = 0", "Label M", "Inc %k",
                             "FTPConnect %id", "IfInt %k < 300 Goto M", "Do", "Wait 3600", "End"});
  b.RunLines(lines);
  b.Slice();
  EXPECT_EQ(b.Errors.size(), 1u);
  // The queue emptied: the next connect is queued.
  ftp.SetDisabled(true);
  while (ftp.QueueCount() > 0) ftp.Tick();
  ftp.SetDisabled(false);
  b.Slice();
  EXPECT_GT(b.Num("%id"), 0);
  EXPECT_EQ(b.Errors.size(), 1u);
  fill();
  b.Slice();
  EXPECT_EQ(b.Num("%k"), 300);
  EXPECT_EQ(CountContaining(b.Errors, "FTP job not queued: 100 jobs of this bot wait already"), 2);
  EXPECT_EQ(b.Errors.size(), 2u) << b.Errors.back();
}

// ---- error lines ---------------------------------------------------------------------------------------

TEST(ScriptErrorLinesTest, TheFirstHundredAMinuteThenOneLineCountingTheRest) {
  ScriptBot b;
  b.Run({"Suspend", "Label top", "Inc %k", "Concat $f \"abc \"\" broken", "IfInt %k < 250 Goto top", "Do",
         "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Num("%k"), 250);
  ASSERT_EQ(b.Errors.size(), static_cast<size_t>(kScriptErrorBurst));
  EXPECT_EQ(CountContaining(b.Errors, "invalid CONCAT"), kScriptErrorBurst);
  // Within the minute nothing more; after it one line counts what was held back.
  b.Clock().AdvanceMs(30000);
  b.Slice();
  EXPECT_EQ(b.Errors.size(), static_cast<size_t>(kScriptErrorBurst));
  b.Clock().AdvanceMs(31000);
  b.Slice();
  ASSERT_EQ(b.Errors.size(), static_cast<size_t>(kScriptErrorBurst) + 1);
  EXPECT_NE(b.Errors.back().find("(150 similar lines left out)"), std::string::npos) << b.Errors.back();
}

// ---- unknown words ------------------------------------------------------------------------------------

TEST(ScriptLoadTest, EachLineWithAnUnknownWordIsNotedOnceAtLoad) {
  ScriptBot b;
  ASSERT_TRUE(b.Load("words.txt", {
                                      "# a comment",        // 1
                                      "",                   // 2
                                      "Var %a",             // 3
                                      "Label top",          // 4
                                      "%a = 1",             // 5
                                      "Sya hello",          // 6: unknown
                                      "OnChatEvent Chat",   // 7
                                      "IfInt %a = 1 Say x", // 8
                                      "Else Say y",         // 9
                                      "Do $x",              // 10
                                      "  frobnicate",       // 11: unknown
                                      "Wait 3600",          // 12
                                      "End",                // 13
                                      "Event Chat",         // 14
                                      "EndEvent",           // 15
                                      "Text T",             // 16
                                      "these words are text",
                                      "EndText",
                                  }));
  ASSERT_EQ(b.Errors.size(), 2u);
  EXPECT_NE(b.Errors[0].find("unknown command Sya - the line is passed over - error in line 6"), std::string::npos)
      << b.Errors[0];
  EXPECT_NE(b.Errors[1].find("unknown command frobnicate - the line is passed over - error in line 11"),
            std::string::npos)
      << b.Errors[1];
  // The run passes them over as before, and says nothing more.
  ASSERT_TRUE(b.Bot().StartScript());
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 1);
  EXPECT_EQ(b.Errors.size(), 2u);
}

}  // namespace
}  // namespace script_limits_test
}  // namespace qv
