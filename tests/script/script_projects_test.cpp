// Project, filter and result-set commands on a bot without a universe: the
// build tempo, bounds, the filter's criteria, copies between the sets, project
// files (loads that empty the project, saves that must really write), the five
// moves with extreme coordinates, and starts of build runs that are refused.
#include <gmock/gmock.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script_bot.h"
#include "world/mason.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"

namespace qv {
namespace script_projects_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Builds an object for the collections. Number 0 makes an unnumbered one, which a collection takes
// as often as it is added; objects with a number are told apart by their key of place and number.
// The number is set last, so that no other setter can disturb it.
std::unique_ptr<TqvRWX> Object(const std::string& model, std::int32_t ns, std::int32_t we, std::int32_t altitude,
                               std::int32_t number = 0, std::int32_t owner = 1001) {
  auto o = std::make_unique<TqvRWX>();
  o->SetNS(ns);
  o->SetWE(we);
  o->SetAltitude(altitude);
  o->SetModel(model);
  o->SetOwner(owner);
  o->SetNumber(number);
  return o;
}

// Keeps the order of the collection, so a test can check the order by ElementsAre or leave it open
// with an unordered matcher.
std::vector<std::string> Models(const TqvRWXCollection& set) {
  std::vector<std::string> models;
  for (int i = 0; i < set.Count(); ++i) models.push_back(set.GetObject(i)->GetModel());
  return models;
}

// The tests fill the bot's project, result set and survey directly, run script words on them and
// compare the sets afterwards. All three belong to the bot and outlast a script, so a test that
// loops over cases has to clear what it uses.
class ScriptProjectsTest : public ::testing::Test {
 protected:
  TqvRoBot& Bot() { return bot_.Bot(); }
  TqvRWXCollection& Project() { return Bot().ProjectCollection(); }
  TqvRWXCollection& Results() { return Bot().ResultSet(); }
  // The set takes a copy, so one object can be added again for each case. A refused copy, such as
  // a second one with the same key, fails the test but ends only this helper.
  void Add(TqvRWXCollection& set, const std::unique_ptr<TqvRWX>& o) { ASSERT_TRUE(set.AddCopy(o.get())); }

  // Runs the lines as one slice (Suspend is not needed: each test checks one
  // yielding word at a time, or words that do not yield).
  void RunLines(const std::vector<std::string>& lines) {
    std::vector<std::string> all = lines;
    all.insert(all.end(), {"Label idle", "Wait 3600", "Goto idle"});
    bot_.RunLines(all);
    // Slices are given until the script stands in the idle tail, whose first line has the index
    // lines.size(): with three lines the loop ends once the current line is 3 or more. The limit
    // of 40 keeps a script that never gets there from hanging the test.
    for (int i = 0; i < 40 && Bot().ActionScript->GetCurrentLine() < static_cast<int>(lines.size()); ++i)
      bot_.Slice();
  }

  qvtest::ScriptBot bot_;
};

TEST_F(ScriptProjectsTest, TheTempoIsRoundedAndHeldToOneToTwentyFive) {
  struct Case {
    std::string n;
    int rate;
  };
  // Halves go to the even neighbour: 7.5 and 8.5 both become 8. Values below 1 are raised to 1 and
  // those above 25 lowered to 25; 1e300 fits no integer, so it must be limited before it is
  // converted. The 12 stands last because the check after the loop expects it to be still in
  // force.
  const Case cases[] = {{"0", 1}, {"100", 25}, {"7.5", 8}, {"8.5", 8}, {"-3", 1}, {"1e300", 25}, {"12", 12}};
  for (const Case& c : cases) {
    RunLines({"Var %t", "%t = " + c.n, "ProjectSetTempo %t"});
    EXPECT_EQ(Bot().Mason->BuildRate, c.rate) << c.n;
    EXPECT_EQ(Bot().Mason->DeleteRate, c.rate) << c.n;
  }
  RunLines({"ProjectSetTempo fast"});
  EXPECT_EQ(Bot().Mason->BuildRate, 12) << "a bad number changes nothing";
}

TEST_F(ScriptProjectsTest, BoundsInMetresOrAsTwoCornersInTheBotsWorld) {
  Bot().SetLoggedIn(true);
  Bot().SetInWorld(true);
  Bot().CurrentWorld = "Park";
  // The 9 in %a and %n shows that bounds of an empty project are really written as 0 and not just
  // left alone.
  RunLines({"Var %a, %b, %c, %d, %e, %f, %n, @h, ~l, %m", "%a = 9", "%n = 9", "ProjectBounds %a %b %c %d %e %f %n",
            "GetObjectNumber ~l 5", "ProjectBounds @h ~l %m"});
  for (const char* v : {"%a", "%b", "%c", "%d", "%e", "%f", "%n", "%m"}) EXPECT_EQ(bot_.Num(v), 0) << v;
  const TqvLocation* high = Bot().ActionScript->GetLocationVar("@h");
  // Even without objects the high corner gets the yaw 180 and the bot's current world.
  EXPECT_EQ(high->FormatCoords(), "0.000n 0.000w 0.00a 180.0\xB0");
  EXPECT_EQ(high->World, "Park");
  const TqvASRWX* low = Bot().ActionScript->FindRWXVar("~l");
  EXPECT_EQ(low->World, "Park");
  EXPECT_EQ(low->GetNumber(), 0) << "placing an object variable forgets its number";

  Add(Project(), Object("a", 1500, -200, 50));
  Add(Project(), Object("b", -2500, 300, -75));
  RunLines({"Var %a, %b, %c, %d, %e, %f, %n, @h, @l, %m", "ProjectBounds %a %b %c %d %e %f %n",
            "ProjectBounds @h @l %m", "ResBounds %a"});
  // ResBounds runs last and replaces the 15 which the project's northern edge of 1500 had put into
  // %a.
  EXPECT_EQ(bot_.Num("%a"), 0) << "the result set is empty";
  // The values come as north, south, west, east, top and bottom. In metres they are the stored
  // units divided by 100: -2500 gives -25, 300 gives 3 and -75 gives -0.75.
  EXPECT_EQ(bot_.Num("%b"), -25);
  EXPECT_EQ(bot_.Num("%c"), 3);
  EXPECT_EQ(bot_.Num("%d"), -2);
  EXPECT_EQ(bot_.Num("%e"), 0.5);
  EXPECT_EQ(bot_.Num("%f"), -0.75);
  EXPECT_EQ(bot_.Num("%n"), 2);
  EXPECT_EQ(bot_.Num("%m"), 2);
  // The high corner is the north-west one with the greatest altitude, the low corner the
  // south-east one with the least. Each mixes values of both objects: 1500 and 50 come from a, 300
  // from b.
  EXPECT_EQ(Bot().ActionScript->GetLocationVar("@h")->FormatCoords(), "1.500n 0.300w 0.50a 180.0\xB0");
  EXPECT_EQ(Bot().ActionScript->GetLocationVar("@l")->FormatCoords(), "2.500s 0.200e -0.75a 0.0\xB0");
}

// Model patterns: "x*" and "*x" ignore case, "*x*" does not.
TEST_F(ScriptProjectsTest, TheFilterSelectsByModelOwnerTextPlaceAndDate) {
  // The three objects differ in name, owner, text, place and day, so that each criterion picks out
  // its own subset.
  auto wall = Object("Wall01.rwx", 1000, 1000, 0, 0, 1001);
  wall->SetDescription("Red brick");
  wall->SetTimestamp(1709258400);  // 2024-03-01 00:00 VRT
  auto sign = Object("sign.x", 5000, -3000, 200, 0, 2002);
  sign->SetAction("create sign");
  sign->SetTimestamp(1709344800);  // a day later
  auto lamp = Object("LAMP.RWX", -1000, 0, 1000, 0, 1001);
  lamp->SetTimestamp(1709431200);  // two days later
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> accepted;
  };
  // Repeated words of one kind add alternatives: WALL* and then *.x accept both the wall and the
  // sign. The high corner is exclusive, so the sign at exactly 5n and the wall at exactly 1w fall
  // out. The dates are inclusive: the sign, stamped at the very limit, passes both as earliest and
  // as latest. Citizen 1001.4 is rounded to 1001, and a date may also be taken from the timestamp
  // of an object variable.
  const Case cases[] = {
      {{"FilterModel \"wall*, *.rwx\""}, {"Wall01.rwx", "LAMP.RWX"}},
      {{"FilterModel WALL*", "FilterModel *.x"}, {"Wall01.rwx", "sign.x"}},
      {{"FilterModel *all*"}, {"Wall01.rwx"}},
      {{"FilterModel *AMP*"}, {"LAMP.RWX"}},
      {{"FilterModel *amp*"}, {}},
      {{"FilterCitizen 2002"}, {"sign.x"}},
      {{"FilterCitizen 2002", "FilterCitizen 1001.4"}, {"Wall01.rwx", "sign.x", "LAMP.RWX"}},
      {{"FilterDescription brick"}, {"Wall01.rwx"}},
      {{"FilterAction SIGN"}, {"sign.x"}},
      {{"FilterNorthWestHigh \"5n\""}, {"Wall01.rwx", "LAMP.RWX"}},
      {{"FilterSouthEastLow \"0n 5e\""}, {"Wall01.rwx", "sign.x"}},
      {{"@c = \"5n 1w 20a\"", "FilterNorthWestHigh @c"}, {"LAMP.RWX"}},
      {{"GetDateTime !d 2024 3 2", "FilterEarlyDate !d"}, {"sign.x", "LAMP.RWX"}},
      {{"FilterLateDate \"2024-03-02 00:00:00\""}, {"Wall01.rwx", "sign.x"}},
      {{"FilterLateDate ~w"}, {"Wall01.rwx"}},
      {{"FilterEarlyDate \"\""}, {"Wall01.rwx", "sign.x", "LAMP.RWX"}},
      {{"FilterModel x.rwx", "FilterClear"}, {"Wall01.rwx", "sign.x", "LAMP.RWX"}},
  };
  for (const Case& c : cases) {
    // Copies are appended, so results of the case before would otherwise be counted again.
    Project().Clear();
    Results().Clear();
    Add(Project(), wall);
    Add(Project(), sign);
    Add(Project(), lamp);
    std::vector<std::string> lines = {"Var !d, @c, ~w"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.insert(lines.end(), {"ResFromProjectFilter", "Label idle", "Wait 3600", "Goto idle"});
    // RunLines is not used here because ~w has to be filled after the script has started but
    // before its first slice.
    ASSERT_TRUE(bot_.Load("filter.txt", lines));
    ASSERT_TRUE(Bot().StartScript());
    // The pre-scan made ~w: it holds the wall, for its timestamp.
    Bot().ActionScript->FindRWXVar("~w")->Assign(wall.get());
    bot_.Slice();
    EXPECT_THAT(Models(Results()), ::testing::UnorderedElementsAreArray(c.accepted)) << c.lines.back();
  }
}

TEST_F(ScriptProjectsTest, CopiesAppendAndNeverTakeAKeyTwice) {
  Add(Bot().SurveyCollection(), Object("s1", 0, 0, 0, 11));
  Add(Bot().SurveyCollection(), Object("s2", 0, 0, 0, 12));
  Add(Results(), Object("r1", 0, 0, 0, 11));  // the same key as s1
  // The results begin with r1. The survey adds only s2, as s1 has the key of r1, and the second
  // ResFromSurvey adds nothing. The project takes both, after which the filtered copy finds s2
  // there already.
  RunLines({"ResFromSurvey", "ResFromSurvey", "ProjectFromRes", "FilterModel s*", "ProjectFromResFilter",
            "Var ~o, %n, %m", "IfGetResObjectItem ~o 2 %n = 1", "IfGetResObjectItem ~o 0 %m = 1",
            "IfGetResObjectItem ~o 4 %m = 1"});
  EXPECT_THAT(Models(Results()), ElementsAre("r1", "s2"));
  EXPECT_THAT(Models(Project()), ElementsAre("r1", "s2"));
  EXPECT_EQ(bot_.Num("%n"), 1);
  EXPECT_EQ(bot_.Num("%m"), 0) << "positions count from 1 and stop at the count";
  // The two lookups that failed came after the good one and left ~o as it was.
  EXPECT_EQ(Bot().ActionScript->FindRWXVar("~o")->GetModel(), "s2");
  EXPECT_EQ(Bot().ActionScript->FindRWXVar("~o")->GetNumber(), 12);
}

TEST_F(ScriptProjectsTest, ProjectAddAndDelete) {
  // The model of ~b is set before its number, since the model setter would forget the number and
  // ~b would then be taken twice like ~a.
  RunLines({"Var ~a, ~b, %r1, %r2, %r3, %r4, %r5",
            "GetModel ~a a.rwx", "ProjectAdd ~a %r1", "ProjectAdd ~a %r2",  // unnumbered: two objects
            "GetModel ~b b.rwx", "GetObjectNumber ~b 9", "ProjectAdd ~b %r3", "ProjectAdd ~b",
            "ProjectDelete ~b %r4", "ProjectDelete ~b %r5", "ProjectDelete ~a"});
  EXPECT_EQ(bot_.Num("%r1"), 0);
  EXPECT_EQ(bot_.Num("%r2"), 0);
  EXPECT_EQ(bot_.Num("%r3"), 0);
  EXPECT_EQ(bot_.Num("%r4"), 0);
  // The first delete removed the only b.rwx, so the second add of ~b had made no copy.
  EXPECT_EQ(bot_.Num("%r5"), -1);
  EXPECT_THAT(Models(Project()), ElementsAre("a.rwx")) << "one of the two unnumbered copies was removed";
}

TEST_F(ScriptProjectsTest, LoadingEmptiesTheProjectEvenWhenTheFileIsMissingOrRefused) {
  TqvRWXCollection file;
  Add(file, Object("f1", 1000, 0, 0, 21));
  Add(file, Object("f2", 2000, 0, 0, 22));
  TStringList lines;
  // The set's own writer makes the text, so the load is tested on the format that a save produces.
  file.WriteObjectList(lines, "from a file");
  const std::string text = lines.Text();
  bot_.Folder().Write("p.txt", text);
  const std::string folder = bot_.Folder().Path();
  // The file lies beside the test folder, with the folder's name in its own so that two test
  // folders do not share it.
  const std::string outside =
      bot_.Folder().Write("../" + folder.substr(folder.rfind('/') + 1) + "_outside_p.txt", text);

  struct Case {
    std::string line;
    bool restricted;
    int result;
    std::vector<std::string> models;
  };
  // The outside file is refused under the restriction and loads without it, so it is the setting
  // that decides and not the path. A failed load still costs the project its old object, while a
  // failed merge keeps it.
  const Case cases[] = {
      {"ProjectLoad p.txt %r", false, 0, {"f1", "f2"}},
      {"ProjectLoad missing.txt %r", false, -1, {}},
      {"ProjectLoad \"" + outside + "\" %r", true, -1, {}},
      {"ProjectLoad \"" + outside + "\" %r", false, 0, {"f1", "f2"}},
      {"ProjectMerge p.txt %r", false, 0, {"f1", "f2", "old"}},
      {"ProjectMerge missing.txt %r", false, -1, {"old"}},
  };
  for (const Case& c : cases) {
    Bot().Facilities->SetFileAccessRestricted(c.restricted);
    Project().Clear();
    Add(Project(), Object("old", 0, 0, 0, 99));
    // The 5 is neither success nor failure, so the word must have written the result itself.
    RunLines({"Var %r", "%r = 5", c.line});
    EXPECT_EQ(bot_.Num("%r"), c.result) << c.line;
    EXPECT_THAT(Models(Project()), ::testing::UnorderedElementsAreArray(c.models)) << c.line;
  }
  // This file is outside the test folder and has to be removed by hand.
  std::remove(outside.c_str());
}

// A merge leaves out what the project holds already and what the file lists
// again, each said in the file's order with the line its record starts on.
TEST_F(ScriptProjectsTest, AMergeSaysWhatItLeftOutByTheLineOfEachRecord) {
  // Lines: 1 the title, 2 "held", 6 "fresh", 10 "fresh" again, 14 an unnumbered one.
  std::string text = "#Title= merged\r\n";
  for (const auto& o : {Object("held", 1000, 0, 0, 5), Object("fresh", 2000, 0, 0, 6), Object("fresh", 2000, 0, 0, 6),
                        Object("loose", 3000, 0, 0)})
    text += FormatObjectText(*o) + "\r\n";
  bot_.Folder().Write("m.txt", text);
  // This object has the place and number of "held" and so the same key, although the models
  // differ. The merge therefore leaves "held" out.
  Add(Project(), Object("old", 1000, 0, 0, 5));
  RunLines({"Var %r", "%r = 5", "ProjectMerge m.txt %r"});
  // Records left out as duplicates do not make the merge a failure.
  EXPECT_EQ(bot_.Num("%r"), 0);
  EXPECT_THAT(Models(Project()), UnorderedElementsAre("old", "fresh", "loose"));
  EXPECT_EQ(Project().Title, "merged");
  std::vector<std::string> said;
  // The note is cut at the file name, because the folder in front of it changes from run to run.
  for (const std::string& e : bot_.Errors)
    if (e.find("is in the list twice") != std::string::npos) said.push_back(e.substr(e.find("m.txt")));
  ASSERT_EQ(said.size(), 2u);
  EXPECT_THAT(said[0], HasSubstr("m.txt\": line 2: object "));
  EXPECT_THAT(said[1], HasSubstr("m.txt\": line 10: object "));
}

TEST_F(ScriptProjectsTest, ASaveReportsSuccessOnlyWhenTheFileWasWritten) {
  Add(Project(), Object("p1", 1000, 2000, 0, 7));
  Add(Results(), Object("r1", 0, 0, 0, 8));
  // A folder where the file should be: it exists, but nothing can be written there.
  bot_.Folder().Write("blocked/keep.txt", "x");
  RunLines({"Var %a, %b, %c, %d", "ProjectSave sub/dir/p.txt %a", "ResSave r.txt %b", "ProjectSave blocked %c",
            "ResSavePropDump rd.txt %d"});
  // The folders sub/dir did not exist before; the save makes them.
  EXPECT_EQ(bot_.Num("%a"), 0);
  EXPECT_EQ(bot_.Num("%b"), 0);
  EXPECT_EQ(bot_.Num("%c"), -1) << "the target exists afterwards, but it was not written";
  EXPECT_EQ(bot_.Num("%d"), 0);
  EXPECT_THAT(bot_.Folder().Read("sub/dir/p.txt"), HasSubstr("#Title= Bot Script Project\r\n"));
  EXPECT_THAT(bot_.Folder().Read("sub/dir/p.txt"), HasSubstr("7,  p1\r\n"));
  EXPECT_THAT(bot_.Folder().Read("r.txt"), HasSubstr("#Title= Bot Script Filter Result\r\n"));
  EXPECT_THAT(bot_.Folder().Read("rd.txt"), HasSubstr("r1")) << "form 0 outside a world";
  EXPECT_THAT(bot_.Folder().Read("rd.txt"), ::testing::Not(HasSubstr("propdump"))) << "form 0 has no header";
  EXPECT_EQ(Project().Title, "") << "the title is only written";

  // An empty set writes no dump.
  Results().Clear();
  RunLines({"Var %d", "ResSavePropDump empty.txt %d"});
  EXPECT_EQ(bot_.Num("%d"), -1);
}

// The moves: turned by the target's yaw about the middle, shifted onto the
// target; -1 is stored whatever happens.
TEST_F(ScriptProjectsTest, TheMidMovesPutTheMiddleOnTheTargetAndChooseTheAltitude) {
  struct Case {
    std::string word;
    std::int32_t low, high;  // altitudes of the two objects after the move
  };
  // The altitudes start at 100 and 500 and the target is at 0. MidBot puts the lowest there (0 and
  // 400), MidCen the middle of 300 (-200 and 200) and MidTop the highest (-400 and 0).
  // ProjectMoveMid leaves them as they are.
  const Case cases[] = {
      {"ProjectMoveMidBot", 0, 400}, {"ProjectMoveMidCen", -200, 200}, {"ProjectMoveMidTop", -400, 0},
      {"ProjectMoveMid", 100, 500},  {"ProjectMove", 0, 400},  // no origin: as MidBot
  };
  for (const Case& c : cases) {
    Project().Clear();
    Add(Project(), Object("a", 1000, 1000, 100, 5));
    Add(Project(), Object("b", 3001, 5000, 500, 6));
    RunLines({"Var %r", "%r = 5", c.word + " \"10n 20w 0a\" %r"});
    EXPECT_EQ(bot_.Num("%r"), -1) << c.word;
    const TqvRWX* a = Project().GetObject(0);
    const TqvRWX* b = Project().GetObject(1);
    // Pivot (2000, 3000): the halving truncates.
    EXPECT_EQ(a->GetNS(), 9000) << c.word;
    // The target is 10000 north and 20000 west. With the pivot at 2000, b lies 1001 north of it
    // and lands on 11001; a lies 1000 south and lands on 9000.
    EXPECT_EQ(b->GetNS(), 11001) << c.word;
    EXPECT_EQ(a->GetWE(), 18000) << c.word;
    EXPECT_EQ(b->GetWE(), 22000) << c.word;
    EXPECT_EQ(a->GetAltitude(), c.low) << c.word;
    EXPECT_EQ(b->GetAltitude(), c.high) << c.word;
    EXPECT_EQ(a->GetNumber(), 0) << "a moved object is a new one";
  }
}

TEST_F(ScriptProjectsTest, AMoveTurnsAboutTheMiddleAndAMoveByOriginUsesTheYawDifference) {
  Add(Project(), Object("a", 1000, 0, 0));
  Add(Project(), Object("b", -1000, 0, 0));
  RunLines({"ProjectMoveMid \"0n 0w 0a 90\""});
  // A quarter turn about the middle: north-south becomes west-east.
  EXPECT_EQ(Project().GetObject(0)->GetNS(), 0);
  // Only the distance from the middle is checked here, not to which side the object turns.
  EXPECT_EQ(std::abs(Project().GetObject(0)->GetWE()), 1000);
  // The object turns along with its place: 90 degrees are added to its own yaw of 0.
  EXPECT_EQ(Project().GetObject(0)->GetYaw(), 900);

  Project().Clear();
  Add(Project(), Object("a", 1000, 0, 0));
  Project().Origin.SetPositionYaw(1000, 0, 0, 900);
  // With the flag set, ProjectMove uses the origin; without it the word acts as ProjectMoveMidBot.
  // The object stands exactly on the origin, so it must land exactly on the target.
  Project().OriginSet = true;
  RunLines({"ProjectMove \"5n 5w 1a 90\""});
  const TqvRWX* a = Project().GetObject(0);
  EXPECT_EQ(a->GetNS(), 5000) << "the origin lands on the target; no turn for the same yaw";
  EXPECT_EQ(a->GetWE(), 5000);
  EXPECT_EQ(a->GetAltitude(), 100);
  EXPECT_EQ(a->GetYaw(), 0);
}

// A loaded file may hold any 32-bit coordinates: sums and differences are
// computed in 64 bits and held at the ends of the range.
TEST_F(ScriptProjectsTest, ExtremeCoordinatesMoveWithoutWrapping) {
  // The sum of the two coordinates already exceeds 32 bits, so even finding the middle needs the
  // wider type.
  Add(Project(), Object("a", 2147483000, -2147483000, 2147483000));
  Add(Project(), Object("b", 2147483600, -2147483600, 2147483600));
  RunLines({"ProjectMoveMidBot \"2147483s 2147483w -21474836a\""});
  const TqvRWX* a = Project().GetObject(0);
  const TqvRWX* b = Project().GetObject(1);
  // Pivot NS 2147483300; the offset to -2147483000 is held at INT32_MIN.
  EXPECT_EQ(a->GetNS(), 2147483000 + INT32_MIN);
  // The full offset would be -4294966300. Held at INT32_MIN it gives -648 for a and -48 for b, so
  // the two keep their distance of 600.
  EXPECT_EQ(b->GetNS(), 2147483600 + INT32_MIN);
  // Pivot WE -2147483300; the offset to 2147483000 is held at INT32_MAX.
  EXPECT_EQ(a->GetWE(), -2147483000 + INT32_MAX);
  EXPECT_EQ(b->GetWE(), -2147483600 + INT32_MAX);
  // MidBot measures from the lowest altitude, 2147483000, and that offset is held at INT32_MIN as
  // well.
  EXPECT_EQ(a->GetAltitude(), 2147483000 + INT32_MIN);
  EXPECT_EQ(b->GetAltitude(), 2147483600 + INT32_MIN);
}

TEST_F(ScriptProjectsTest, ARefusedStartLeavesTheRunningJobsLists) {
  auto queued = Object("queued", 0, 0, 0);
  // This entry stands for the lists of a job in progress; a start that is refused must not empty
  // them.
  ASSERT_TRUE(Bot().Mason->QueueAdd(*queued));
  Add(Project(), Object("p", 0, 0, 0));
  ASSERT_TRUE(Bot().StartBuild(0, 0, false));  // another job feeds from the project
  RunLines({"Var %a, %b", "%a = 5", "%b = 5", "ProjectBuild %a", "ProjectDestroyED %b"});
  EXPECT_EQ(bot_.Num("%a"), -1);
  EXPECT_EQ(bot_.Num("%b"), -1) << "no eminent-domain right";
  // Both starts were refused before anything was cleared, so the queued object is still there.
  EXPECT_EQ(Bot().Mason->CountToDo(), 1) << "the lists of the job in progress stay";
  EXPECT_FALSE(Bot().IsScriptBuildRunning());

  // The other job has to end first, since a start is refused as long as it runs.
  Bot().StopBuild();
  RunLines({"Var %a", "ProjectBuild %a"});
  EXPECT_EQ(bot_.Num("%a"), 0);
  EXPECT_EQ(Bot().Mason->CountToDo(), 0) << "a run that starts empties all seven lists";
  EXPECT_TRUE(Bot().IsScriptBuildRunning());
  // RunLines loads a new script, yet the build run started by the last one goes on and still
  // blocks a second.
  RunLines({"Var %a", "ProjectDestroy %a"});
  EXPECT_EQ(bot_.Num("%a"), -1) << "a second run is refused while the first lasts";
}

}  // namespace
}  // namespace script_projects_test
}  // namespace qv

namespace qv {
namespace script_projects_test {
namespace {

// Reads the raw bytes of a file from the source tree, so line ends are compared as they are. The
// path is relative to QV_SOURCE_DIR, and a failed read is reported with it.
std::string SourceFile(const std::string& relative) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(std::string(QV_SOURCE_DIR) + "/" + relative, bytes)) << relative;
  return bytes;
}

// Two walls loaded, turned a quarter and put with their lowest object on the
// target, saved: the file is the checked-in one.
TEST_F(ScriptProjectsTest, AMovedProjectIsSavedAsTheGoldenFile) {
  bot_.Folder().Write("two.txt", SourceFile("tests/script/golden/two_walls.txt"));
  RunLines({"Var %r, %s, @p", "@p = \"10n 20w 1a 90\"", "ProjectLoad two.txt %r", "ProjectMoveMidBot @p",
            "ProjectSave moved.txt %s"});
  EXPECT_EQ(bot_.Num("%r"), 0);
  EXPECT_EQ(bot_.Num("%s"), 0);
  // Fatal, because the checks below reach for both objects by index.
  ASSERT_EQ(Project().Count(), 2);
  // The middle lands on the target, the lowest object at its altitude; the
  // northern wall turns to the west.
  EXPECT_EQ(Project().GetObject(0)->FormatCoords(), "10.000n 19.000w 1.00a 90.0\xB0");
  // The walls end up 1000 on either side of the middle at 20w, the first at the target's altitude
  // of 1.00a and the second one metre higher as before. Their yaws of 90 and 180 include the
  // quarter turn.
  EXPECT_EQ(Project().GetObject(1)->FormatCoords(), "10.000n 21.000w 2.00a 180.0\xB0");
  // The comparison is byte for byte, so a deliberate change to the saved format needs a new golden
  // file as well.
  EXPECT_EQ(bot_.Folder().Read("moved.txt"), SourceFile("tests/script/golden/moved_walls.txt"));
}

}  // namespace
}  // namespace script_projects_test
}  // namespace qv
