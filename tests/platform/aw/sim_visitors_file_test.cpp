// The visitors file: timed lines read against the universe, in time order,
// and the problem lines of those it cannot read.
#include <gmock/gmock.h>

#include "core/clock.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_visitors_file.h"
#include "support/temp_dir.h"

namespace sim_visitors_file_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using sim::VisitorAction;

// Reads timed visitor lines against a small universe and checks the parsed actions, their order
// and the problem lines. Names of worlds and citizens are resolved through the driver's platform,
// so the universe must be filled before anything is loaded. Whether a visitor is present is judged
// in time order, not file order, and a line that fails is dropped while its neighbours stay. The
// tests look at the result through the shared list of lines.
class VisitorsFileTest : public ::testing::Test {
 protected:
  // Park exists in both universes, so a bare Park shows which one is preferred. Lake and Zed exist
  // only in Other, which lets the tests ask Demo for something it lacks. Ann is a citizen of Demo.
  VisitorsFileTest() : clock_(45000.5), scoped_(clock_) {
    driver.AddUniverse("Demo", "localhost", 5670);
    driver.AddCitizen("Demo", 1002, "Ann", "");
    driver.AddWorld("Demo", "Park");
    driver.AddUniverse("Other", "other.example", 7000);
    driver.AddCitizen("Other", 7, "Zed", "");
    driver.AddWorld("Other", "Park");
    driver.AddWorld("Other", "Lake");
  }

  std::vector<std::string> Load(const std::string& text) {
    // A load replaces the contents of the list and does not add to it. The table test below
    // depends on this, as it expects two lines after each of its many loads.
    return sim::LoadVisitorsText(driver.platform(), "v.txt", text, lines);
  }

  qv::ManualClock clock_;
  qv::ScopedClock scoped_;
  sim::Driver driver;
  std::vector<sim::VisitorLine> lines;
};

TEST_F(VisitorsFileTest, LinesAreReadWithTheirWorldsCitizensAndCoordinates) {
  const std::string text =
      "# a comment\r\n"
      "+2 arrive Visitor tourist park 0.5n 1.2w 0.5a 180\r\n"
      "\r\n"
      "3.25 SAY Visitor   Hello,  everyone!  \n"
      "+4 arrive Ann citizen Demo/Park 1s 2e\n"
      "; another comment\n"
      "+5 whisper Visitor \"Ann\" Hi   Ann\n"
      "+6 move Visitor -0.5n 0.001w 90\n"
      "+7 arrive \"Zed the Great\" tourist Other/Lake\n"
      "+8 leave Visitor\n";
  ASSERT_THAT(Load(text), IsEmpty());
  // Ten lines of text less two comments and one blank line.
  ASSERT_EQ(lines.size(), 7u);

  const sim::VisitorLine& arrive = lines[0];
  EXPECT_EQ(arrive.line, 2);
  EXPECT_EQ(arrive.atMs, 2000);
  EXPECT_EQ(arrive.action, VisitorAction::Arrive);
  EXPECT_EQ(arrive.visitor, "Visitor");
  EXPECT_TRUE(arrive.tourist);
  EXPECT_EQ(arrive.universe, "Demo");  // the first universe with a Park
  EXPECT_EQ(arrive.world, "Park");
  // Ground coordinates are scaled by 1000, heights by 100 and the heading by 10: 0.5n gives 500,
  // 0.5a gives 50 and 180 gives 1800. North and west are positive, so 1s and 2e further down
  // become -1000 and -2000.
  EXPECT_EQ(arrive.z, 500);   // north
  EXPECT_EQ(arrive.x, 1200);  // west
  EXPECT_EQ(arrive.y, 50);
  EXPECT_EQ(arrive.yaw, 1800);

  // The plus sign before the time is optional: 3.25 seconds without it gives 3250 ms.
  EXPECT_EQ(lines[1].atMs, 3250);
  EXPECT_EQ(lines[1].action, VisitorAction::Say);
  // Blanks before and after the text are dropped, but those inside it are kept as typed.
  EXPECT_EQ(lines[1].text, "Hello,  everyone!");

  EXPECT_FALSE(lines[2].tourist);
  EXPECT_EQ(lines[2].citizen, 1002);
  EXPECT_EQ(lines[2].z, -1000);
  EXPECT_EQ(lines[2].x, -2000);

  EXPECT_EQ(lines[3].action, VisitorAction::Whisper);
  EXPECT_EQ(lines[3].target, "Ann");
  EXPECT_EQ(lines[3].text, "Hi   Ann");

  EXPECT_EQ(lines[4].action, VisitorAction::Move);
  EXPECT_EQ(lines[4].z, 500);  // the suffix decides the direction
  EXPECT_EQ(lines[4].x, 1);
  EXPECT_EQ(lines[4].yaw, 900);

  EXPECT_EQ(lines[5].visitor, "Zed the Great");
  EXPECT_EQ(lines[5].universe, "Other");
  EXPECT_EQ(lines[5].world, "Lake");
  // An arrival without coordinates is valid and starts at zero.
  EXPECT_EQ(lines[5].x, 0);

  EXPECT_EQ(lines[6].action, VisitorAction::Leave);
}

TEST_F(VisitorsFileTest, LinesArePlayedInTimeOrderAndLinesOfOneTimeInFileOrder) {
  ASSERT_THAT(Load("+9 leave Ann\n"
                   "+1 arrive Ann tourist Park\n"
                   "+5 say Ann first\n"
                   "+5 say Ann second\n"
                   "+2 say Ann early\n"),
              IsEmpty());
  std::vector<int> order;
  for (const auto& l : lines) order.push_back(l.line);
  EXPECT_THAT(order, ElementsAre(2, 5, 3, 4, 1));
}

TEST_F(VisitorsFileTest, EachUnreadableLineIsNamedByFileAndLineAndTheRestIsKept) {
  struct Case {
    const char* line;
    const char* problem;
  };
  // An unclosed quote yields no name at all, hence the complaint about the name and not the text.
  // 1n and 2s clash because both set the north-south axis. Zed is a citizen, but of Other, so he
  // is unknown in Demo, where a bare Park leads.
  const Case cases[] = {
      {"soon say Ann hi", "a line starts with its time in seconds after the start, such as +5"},
      {"-1 say Ann hi", "a line starts with its time in seconds after the start, such as +5"},
      {"+5", "expected arrive, move, say, whisper or leave after the time"},
      {"+5 dance Ann", "expected arrive, move, say, whisper or leave after the time"},
      {"+5 say", "say needs the visitor's name"},
      {"+5 say Ann", "say needs a name and a text"},
      {"+5 say \"Ann hi", "say needs the visitor's name"},
      {"+5 whisper Ann Bob", "whisper needs a name, the one whispered to and a text"},
      {"+5 leave Ann now", "leave takes only the visitor's name"},
      {"+5 move Ann", "move needs a name and coordinates"},
      {"+5 move Ann 1n 2x", "\"2x\" is not a coordinate; write them as 0.5n 1.2w 0a 180"},
      {"+5 move Ann 1n 2s", "\"2s\" repeats a coordinate"},
      {"+5 arrive Bob tourist", "arrive needs a name, tourist or citizen, and a world"},
      {"+5 arrive Bob robot Park", "a visitor arrives as a tourist or a citizen, not as \"robot\""},
      {"+5 arrive Bob tourist Mars", "no world Mars in the universe file"},
      {"+5 arrive Bob tourist Demo/Lake", "no world Demo/Lake in the universe file"},
      {"+5 arrive Bob citizen Park", "no citizen Bob in universe Demo"},
      {"+5 arrive Zed citizen Park", "no citizen Zed in universe Demo"},
      {"+5 say Bob hello", "Bob has not arrived by then"},
      {"+0.5 say Ann too early", "Ann has not arrived by then"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "+1 arrive Ann tourist Park\n" + std::string(c.line) + "\n+9 leave Ann\n";
    EXPECT_THAT(Load(text), ElementsAre(std::string("v.txt(2): ") + c.problem));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].action, VisitorAction::Arrive);
    EXPECT_EQ(lines[1].action, VisitorAction::Leave);
  }
}

TEST_F(VisitorsFileTest, ATextLongerThanAChatLineIsRefused) {
  const std::string text = "+1 arrive Ann tourist Park\n+2 say Ann " + std::string(255, 'a') +
                           "\n+3 say Ann " + std::string(256, 'b') + "\n";
  // The limit is inclusive: 255 characters pass and 256 are refused. The long text is dropped
  // whole, not shortened.
  EXPECT_THAT(Load(text), ElementsAre("v.txt(3): the text is longer than 255 characters"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text.size(), 255u);
}

TEST_F(VisitorsFileTest, ALeaveEndsTheVisitUntilTheNextArrival) {
  EXPECT_THAT(Load("+1 arrive Ann tourist Park\n"
                   "+2 leave ann\n"
                   "+3 say Ann anyone?\n"
                   "+4 arrive Ann tourist Other/Park\n"
                   "+5 say Ann back again\n"),
              ElementsAre("v.txt(3): Ann has not arrived by then"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].universe, "Other");
}

TEST_F(VisitorsFileTest, AFileThatCannotBeReadSaysSo) {
  qvtest::TempDir dir;
  const std::string path = dir.File("visitors.txt");
  EXPECT_THAT(sim::LoadVisitorsFile(driver.platform(), path, lines),
              ElementsAre(path + ": cannot read the visitors file"));
  // Writes to the very path that just failed, so the second load differs only in that the file now
  // exists.
  dir.Write("visitors.txt", "+1 arrive Ann tourist Park\n");
  EXPECT_THAT(sim::LoadVisitorsFile(driver.platform(), path, lines), IsEmpty());
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace sim_visitors_file_test
