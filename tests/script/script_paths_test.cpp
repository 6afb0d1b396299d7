// Path commands of scripts: the bot's waypoint graph loaded from path files,
// resolved, searched, and its route read point by point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/path_list.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script/world_command_args.h"
#include "script_bot.h"

namespace qv {
namespace script_paths_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// A comment, an empty line, then A with a walking link to B, B with a flying
// one of weight 2 back, C reached from B by running over terrain, and a link
// to a point that does not exist.
const char kGraph[] =
    "# the square\r\n"
    "\r\n"
    "A=1.000n 1.000w 0.00a,B=walk\r\n"
    "B=1.000n 2.000w 0.00a,A=fly/weight:2,C=run/terrain\r\n"
    "C=2.000n 2.000w 0.50a,Z=jump\r\n";

class PathCommandsTest : public ::testing::Test {
 protected:
  PathCommandsTest() {
    b_.Central().SetFileAccessRestricted(true);
    b_.Folder().Write("square.txt", kGraph);
  }

  void Run(const Lines& lines) {
    Lines script = lines;
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
  }

  ScriptBot b_;
};

TEST_F(PathCommandsTest, LoadingTheSameFileTwiceLeavesOneGraph) {
  Run({"PathLoadFromFile square.txt", "PathLoadFromFile square.txt", "PathCountAll %a",
       "PathGetConnections $a A", "PathConsolidate", "PathGetConnections $b B", "PathGetConnections $c nowhere",
       "PathGetConnections $d C"});
  EXPECT_EQ(b_.Num("%a"), 3);
  // Before the links are resolved a point has none to show.
  EXPECT_EQ(b_.Text("$a"), "");
  EXPECT_EQ(b_.Text("$b"), "A, C");
  EXPECT_EQ(b_.Text("$c"), "");
  EXPECT_EQ(b_.Text("$d"), "");
  ASSERT_EQ(b_.CentralTrace.size(), 1u);
  EXPECT_NE(b_.CentralTrace[0].find("consolidate for child Z of C FAILED"), std::string::npos) << b_.CentralTrace[0];
}

TEST_F(PathCommandsTest, ARouteReadPointByPoint) {
  Run({"PathLoadFromFile square.txt", "PathMakeMarks a c", "PathCountMarks %a", "PathGetMarkNames $a",
       "PathGetMark 1 @p $b $c %b %c", "PathGetMark 2 @q $d $e %d $f", "PathGetMark 3 @r $g $h %e %f",
       "PathGetMark 3 @s $i $j %g $k"});
  EXPECT_EQ(b_.Num("%a"), 3);
  EXPECT_EQ(b_.Text("$a"), "A, B, C");
  // The start counts as reached by walking, weight 1, no terrain.
  EXPECT_EQ(b_.Text("$b"), "A");
  EXPECT_EQ(b_.Text("$c"), "walking");
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%c"), 0);
  EXPECT_EQ(b_.Text("$d"), "B");
  EXPECT_EQ(b_.Text("$e"), "walking");
  EXPECT_EQ(b_.Text("$f"), "OFF");
  // The link the route takes into C holds the words run and terrain.
  EXPECT_EQ(b_.Text("$g"), "C");
  EXPECT_EQ(b_.Text("$h"), "running");
  EXPECT_EQ(b_.Num("%e"), 1);
  EXPECT_EQ(b_.Num("%f"), 1);
  EXPECT_EQ(b_.Text("$k"), "ON");
  const TqvLocation* r = b_.Script().GetLocationVar("@r");
  EXPECT_EQ(r->GetNS(), 2000);
  EXPECT_EQ(r->GetWE(), 2000);
  EXPECT_EQ(r->GetAltitude(), 50);
}

TEST_F(PathCommandsTest, FromAPointToItself) {
  Run({"PathLoadFromFile square.txt", "PathMakeMarks B B", "PathCountMarks %a", "PathGetMark 1 @p $a $b %b $c"});
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Text("$a"), "B");
  EXPECT_EQ(b_.Text("$b"), "walking");
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Text("$c"), "OFF");
}

TEST_F(PathCommandsTest, AMarkOutsideTheRouteClearsNameKindAndWeight) {
  Run({"PathLoadFromFile square.txt", "PathMakeMarks A B", "@p = \"5.000n 5.000w 0.00a\"", "$a = x", "$b = x",
       "%b = 7", "%c = 7", "PathGetMark 0 @p $a $b %b %c", "$d = x", "%d = 7", "PathGetMark 3 @p $d $d %d",
       "$e = x", "PathGetMark 1 nolocation $e"});
  EXPECT_EQ(b_.Text("$a"), "");
  EXPECT_EQ(b_.Text("$b"), "");
  EXPECT_EQ(b_.Num("%b"), 0);
  EXPECT_EQ(b_.Num("%c"), 7);
  EXPECT_EQ(b_.Script().GetLocationVar("@p")->GetNS(), 5000);
  EXPECT_EQ(b_.Text("$d"), "");
  EXPECT_EQ(b_.Num("%d"), 0);
  // Without a place nothing is read at all.
  EXPECT_EQ(b_.Text("$e"), "x");
}

TEST_F(PathCommandsTest, NoRouteClearAndForbiddenFiles) {
  b_.Bot().SetScriptBaseDir(b_.Folder().File("bots/b1"));
  b_.Folder().Write("bots/b1/inside.txt", "D=0n 0w 0a\r\n");
  Run({"PathLoadFromFile \"$:usbd\\..\\..\\square.txt\"", "PathLoadFromFile \"$:usbd\\inside.txt\"",
       "PathCountAll %a"});
  EXPECT_EQ(b_.Num("%a"), 1);

  Run({"PathLoadFromFile \"$:usbd\\inside.txt\"", "PathMakeMarks D nowhere", "PathCountMarks %a", "PathMakeMarks D D",
       "PathCountMarks %b", "PathClear", "PathCountAll %c", "PathCountMarks %d"});
  // The graph outlives the script: D was there already and is refused again.
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%c"), 0);
  EXPECT_EQ(b_.Num("%d"), 0);
}

// An object variable moved onto a route point is a new object: its number goes.
TEST_F(PathCommandsTest, AnObjectVariableTakesThePlaceAndLosesItsNumber) {
  Run({"Wait 1", "PathLoadFromFile square.txt", "PathMakeMarks A A", "PathGetMark 1 ~o"});
  b_.Script().FindRWXVar("~o")->SetNumber(1234);
  b_.Clock().AdvanceMs(2000);
  b_.Slice();
  const TqvASRWX* object = b_.Script().FindRWXVar("~o");
  EXPECT_EQ(object->GetNS(), 1000);
  EXPECT_EQ(object->GetWE(), 1000);
  EXPECT_EQ(object->GetNumber(), 0);
}

// A graph holds a bounded number of points; the rest of a file is left, with a note.
TEST_F(PathCommandsTest, AGraphHoldsABoundedNumberOfPoints) {
  std::string file;
  for (int i = 0; i < 20005; ++i) file += "p" + std::to_string(100000 + i) + "=0n 0w 0a\r\n";
  b_.Folder().Write("many.txt", file);
  Run({"PathLoadFromFile many.txt", "PathCountAll %a"});
  EXPECT_EQ(b_.Num("%a"), 20000);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("the waypoint graph holds 20000 points, the most it may - lines from 20001 on not read"),
            std::string::npos)
      << b_.Errors[0];
}

// A file read whole into lines is bounded by its lines too, not by its bytes
// alone: a file of line breaks, small on the disk, would otherwise take a list
// entry for each one. Such a file is refused with a note naming it.
TEST_F(PathCommandsTest, AFileOfMoreLinesThanAReadMayTakeIsRefusedWithANote) {
  b_.Folder().Write("breaks.txt", std::string(static_cast<std::size_t>(kMaxScriptFileLines) + 1, '\n'));
  struct Case {
    std::string line;
    std::size_t notes;
  };
  const Case cases[] = {
      {"PathLoadFromFile breaks.txt", 1},
      {"ProjectLoad breaks.txt", 1},
      {"LoadMidiList \"$:usbd\\breaks.txt\"", 1},
      {"PathLoadFromFile square.txt", 0},
  };
  for (const Case& c : cases) {
    b_.Errors.clear();
    b_.Bot().PathList->Clear();
    Run({c.line, "PathCountAll %a"});
    std::size_t notes = 0;
    for (const std::string& e : b_.Errors)
      if (e.find("breaks.txt\" holds more than the " + std::to_string(kMaxScriptFileLines) +
                 " lines allowed; not read") != std::string::npos)
        ++notes;
    EXPECT_EQ(notes, c.notes) << c.line << ": " << ::testing::PrintToString(b_.Errors);
    EXPECT_EQ(b_.Num("%a"), c.notes == 0 ? 3 : 0) << c.line;
  }
}

}  // namespace
}  // namespace script_paths_test
}  // namespace qv
