// The outside program's road end to end on the simulated universe: a command
// file dropped into the inbox, the bot carrying it out in its world, and its
// reports in the outbox, all on the manual clock.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/string_list.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/mason.h"
#include "world/propdump.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"

namespace qv {
namespace command_file_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// One bot in Park, whose caretaker is the crew's owner.
const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nBuildRate=10\r\n";

// A format-0 record of an object at (ns, we).
std::string Record(const std::string& model, int ns = 1000, int we = -500) {
  // West-east comes before north-south in the record, the reverse of the parameters. The length of
  // the model precedes the model itself and has to match it: "wall01.rwx" is written with 10.
  return "1001 1000000000 " + std::to_string(we) + " 0 " + std::to_string(ns) + " 0 " +
         std::to_string(model.size()) + " 0 0 " + model;
}

// Tests talk to the bot through two folders: Drop() leaves a command file in the inbox and
// Replies() reads the outbox. The simulator's objects and the messages gathered in messages_ show
// what happened in between.
class CommandFileTest : public qvtest::CrewTest {
 protected:
  // The module is made here but not started, so a test can place objects in the Park before
  // StartCrew() brings the guide in.
  CommandFileTest() {
    AddDemoUniverse({1001});
    MakeModule(kCrewSettings);
  }
  // The crew outlives the members its message hook fills.
  ~CommandFileTest() override {
    if (guide_) guide_->SetOnBotMessage(nullptr);
  }

  void StartCrew() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->CanRunBuildStep(); }, 30), 0);
    // Hooked up only once the guide is ready, so messages_ holds nothing from the entry into the
    // world. Each one is stored with its category in front, for example "14:scanning zone 1 of 4".
    guide_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                   int category, TDateTime) {
      messages_.push_back(std::to_string(category) + ":" + text);
    });
  }

  // A command file as the outside program leaves it in the inbox.
  std::string Drop(const std::string& name, const std::string& text) { return dir_.Write("DB2Bot/" + name, text); }

  // Every reply line of the outbox so far, oldest file first.
  std::vector<std::string> Replies() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.File("Bot2DB")))
      names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted. The order of the
    // replies therefore rests on the outbox giving later files names that sort later.
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    for (const std::string& name : names) {
      TStringList file;
      file.LoadFromFile(dir_.File("Bot2DB/" + name));
      for (int i = 0; i < file.Count(); ++i) lines.push_back(file[i]);
    }
    return lines;
  }

  bool Replied(const std::string& prefix) const {
    // Reads the whole outbox anew on each call and removes nothing, so it can serve as a RunUntil
    // condition and the same replies can still be compared afterwards.
    for (const std::string& line : Replies())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }

  void Place(int ns, int we, const std::string& model, int owner = 1001) {
    sim::SimObject o;
    // x is west-east and z is north-south, so the two parameters cross over here.
    o.x = we;
    o.z = ns;
    o.model = model;
    o.owner = owner;
    driver_.PlaceObject("Demo", "Park", o);
  }

  std::vector<std::string> Models() const {
    std::vector<std::string> models;
    for (const sim::SimObject& o : driver_.Objects("Demo", "Park")) models.push_back(o.model);
    // Sorted so that tests can list the expected models without depending on the order in which
    // the simulator keeps its objects.
    std::sort(models.begin(), models.end());
    return models;
  }

  TqvRoBot* guide_ = nullptr;
  std::vector<std::string> messages_;
};

TEST_F(CommandFileTest, AnObjectLineBuildsTheObjectAndTheOutboxReportsItsNumber) {
  StartCrew();
  // 17 is the request's own number and comes back in the report; the 0 after it stands where an
  // existing object's number would go. The object itself follows as a record on the next line.
  const std::string file = Drop("add.txt", "#1_Alice, O, A, 17, 0\r\n" + Record("wall01.rwx") + "\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1_Alice,ObjectAdd,"); }, 10), 0);
  EXPECT_FALSE(std::filesystem::exists(file)) << "a command file is deleted once read";
  const std::vector<sim::SimObject> objects = driver_.Objects("Demo", "Park");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].model, "wall01.rwx");
  EXPECT_EQ(objects[0].owner, 1001);
  EXPECT_EQ(objects[0].z, 1000);
  EXPECT_EQ(objects[0].x, -500);
  const int number = objects[0].number;
  EXPECT_THAT(Replies(), ElementsAre("#1_Alice,ObjectAdd,17," + std::to_string(number) + ",0 Success"));

  // The same road changes it.
  Drop("change.txt", "#1_Alice, O, C, 18, " + std::to_string(number) + "\r\n" + Record("wall02.rwx") + "\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1_Alice,ObjectChange,18,"); }, 10), 0);
  EXPECT_THAT(Models(), ElementsAre("wall02.rwx"));
  // The number is read again after the change instead of reusing the old one, so the test holds
  // even if the world renumbers a changed object.
  const int changed = driver_.Objects("Demo", "Park")[0].number;
  EXPECT_THAT(Replies(), Contains("#1_Alice,ObjectChange,18," + std::to_string(changed) + ",0 Success"));
}

TEST_F(CommandFileTest, ADeleteLineTakesAnObjectOutOfTheWorld) {
  // The object belongs to another citizen than the bot's, and it is placed before the crew starts.
  Place(3000, -500, "old.rwx", 2002);
  StartCrew();
  const int number = driver_.Objects("Demo", "Park")[0].number;
  // The bot can be addressed by name as well as by number. The report uses the number form either
  // way, so "Guide_Bob" is answered as "#1_Bob".
  Drop("delete.txt", "Guide_Bob, O, D, 19, " + std::to_string(number) + "\r\n" + Record("old.rwx", 3000) + "\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1_Bob,ObjectDelete,19,"); }, 10), 0);
  EXPECT_THAT(Models(), IsEmpty());
  EXPECT_THAT(Replies(), ElementsAre("#1_Bob,ObjectDelete,19," + std::to_string(number) + ",0 Success"));
}

TEST_F(CommandFileTest, AFileItsWriterStillHoldsIsReadOnlyOnceClosed) {
  StartCrew();
  const std::string file = Drop("slow.txt", "#1_Alice, O, A, 17, 0\r\n");
  // Opened before the clock moves again, so the inbox is not looked at between the drop and this
  // open. O_APPEND puts the record behind the command line that is already there.
  const int writer = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  RunFor(5);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_THAT(Models(), IsEmpty());
  const std::string rest = Record("wall01.rwx") + "\r\n";
  ASSERT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(writer);
  ASSERT_GE(RunUntil([&] { return Replied("#1_Alice,ObjectAdd,17,"); }, 10), 0);
  EXPECT_THAT(Models(), ElementsAre("wall01.rwx")) << "the whole file, record and all";
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CommandFileTest, AScanBeginsAndEndsWithItsReportsAndLeavesTheWorldInAFile) {
  Place(1500, 2500, "one.rwx");
  Place(-3500, -7500, "two.rwx");
  Place(9000, 9000, "three.rwx", 2002);
  Place(40000, 0, "far.rwx");  // beyond the boundary
  StartCrew();
  // The boundary of 12 takes in the objects at 1.5n 2.5w, 3.5s 7.5e and 9n 9w, but not the one at
  // 40n. The scan is not limited to the bot's own citizen, so three.rwx of owner 2002 belongs in
  // the result.
  Drop("scan.txt", "#1_Alice, WorldBoundary, 12\r\n#1_Alice, O, S\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1_Alice,EndScan,"); }, 60), 0);
  const std::string path = guide_->GetSurveyDir() + "/1_Park";
  EXPECT_THAT(Replies(), ElementsAre("#1_Alice,BeginScan", "#1_Alice,EndScan," + path));
  EXPECT_FALSE(guide_->IsScanning());
  EXPECT_EQ(guide_->GetTaskLine(), "");
  TStringList dump;
  dump.LoadFromFile(path);
  // The dump is read back through the collection that understands its format, so the test checks
  // the objects in it and not its exact text.
  TqvRWXCollection scanned;
  ASSERT_TRUE(scanned.LoadFromList(dump, 0, false));
  std::vector<std::string> models;
  for (int i = 0; i < scanned.Count(); ++i) models.push_back(scanned.ObjectAt(i)->GetModel());
  std::sort(models.begin(), models.end());
  EXPECT_THAT(models, ElementsAre("one.rwx", "three.rwx", "two.rwx"));
  EXPECT_THAT(messages_, Contains("14:scanning zone 1 of 4"));
  EXPECT_THAT(messages_, Contains("14:scanning zone 4 of 4"));
}

TEST_F(CommandFileTest, ATrashScansThenDeletesEveryOwnersObjectsAndSaysWhoAsked) {
  Place(1500, 2500, "one.rwx");
  Place(-3500, -7500, "two.rwx", 2002);
  StartCrew();
  Drop("trash.txt", "#1_Alice, O, T\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1_Alice,EndTrash,"); }, 60), 0);
  // The trash makes its own scan first, but no EndScan is reported between the two stages. The 2
  // counts both deleted objects, including the one owned by 2002.
  EXPECT_THAT(Replies(), ElementsAre("#1_Alice,BeginScan", "#1_Alice,BeginTrash", "#1_Alice,EndTrash,2,0,0"));
  EXPECT_THAT(Models(), IsEmpty());
  EXPECT_FALSE(guide_->IsTrashRunning());
  EXPECT_THAT(messages_, Contains("20:world trash ordered by DB_Alice"));
  EXPECT_THAT(messages_, Contains("22:starting world trash"));
}

TEST_F(CommandFileTest, ABuildFromAFileOfTheSurveyFolderStartsAndEndsWithItsReports) {
  StartCrew();
  TqvRWXCollection walls;
  // Twelve walls stand one coordinate apart, from 0n to 11n, with models wall100.rwx to
  // wall111.rwx.
  for (int i = 0; i < 12; ++i) {
    TqvRWX wall;
    wall.SetNS(1000 * i);
    wall.SetWE(-500);
    wall.SetModel("wall" + std::to_string(100 + i) + ".rwx");
    walls.AddCopy(&wall);
  }
  TStringList dump;
  walls.WritePropdump(dump, 5, 0, "");
  const std::string file = guide_->GetSurveyDir() + "/walls.txt";
  dump.SaveToFile(file);
  // The file is named relative to the survey folder it was saved in, and this form of the command
  // removes it after use, as checked below. CountLists stands in the same file to show when the
  // lines after a build command are carried out.
  Drop("build.txt", "Guide_Alice, BuildClearFile, walls.txt\r\n#1_Alice, CountLists\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1_Alice,EndBuild,"); }, 30), 0);
  EXPECT_EQ(Models().size(), 12u);
  EXPECT_FALSE(std::filesystem::exists(file));
  const std::vector<std::string> replies = Replies();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], "#1_Alice,StartBuild");
  EXPECT_THAT(replies[1], StartsWith("#1_Alice,CountLists,")) << "the next tick: the build ended the pass";
  EXPECT_EQ(replies[2], "#1_Alice,EndBuild,12,0,0");
}

TEST_F(CommandFileTest, AListLookupFindsARequestInEveryListItStandsIn) {
  StartCrew();
  Drop("first.txt", "#1_Alice, O, A, 17, 0\r\n" + Record("wall01.rwx") + "\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1_Alice,ObjectAdd,17,"); }, 10), 0);
  // The number is needed for the expected replies, and it has to be read while wall01.rwx is the
  // only object in the world.
  const int number = driver_.Objects("Demo", "Park")[0].number;
  // With the rate at 0 the second one stays in ToDo.
  Drop("second.txt", "#1, BuildRate, 0\r\n#1_Alice, O, A, 17, 0\r\n" + Record("wall02.rwx", 3000) +
                         "\r\n#1_Bob, ListFindID, 17\r\n#1_Bob, ListDeleteID, 17\r\n#1_Bob, ListFindID, 17\r\n");
  ASSERT_GE(RunUntil([&] { return Replied("#1,ListFoundID,NA,"); }, 10), 0);
  const std::string added = "17," + std::to_string(number) + ",0 Success";
  EXPECT_THAT(Replies(), ElementsAre("#1_Alice,ObjectAdd," + added, "#1_Alice,ListFoundID,TD,17,0,0 Success",
                                     "#1_Alice,ListFoundID,AS," + added, "#1_Alice,ListDeletedID,TD,17,0,0 Success",
                                     "#1_Alice,ListDeletedID,AS," + added, "#1,ListFoundID,NA,17,0,0"));
  // Emptied by ListDeleteID, not by building: the rate is still 0, and wall02.rwx is missing from
  // the world.
  EXPECT_EQ(guide_->Mason->CountToDo(), 0);
  EXPECT_THAT(Models(), ElementsAre("wall01.rwx")) << "a look-up never touches the world";
}

TEST_F(CommandFileTest, AttributeLinesEditTheCopyAndChangeAttributesSendsIt) {
  StartCrew();
  Drop("sky.txt", "#1_Alice, SkyNColor, 300,-20,7\r\n#1_Alice, AllowCreateURL, on\r\n#1_Alice, ChangeAttributes\r\n");
  // Colour values are brought into one byte: 300 arrives as 300 - 256 = 44, and -20 arrives as 20
  // without its sign.
  ASSERT_GE(RunUntil([&] { return driver_.WorldAttr("Demo", "Park", AW_WORLD_SKY_NORTH_RED).i == 44; }, 10), 0);
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_SKY_NORTH_GREEN).i, 20);
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_SKY_NORTH_BLUE).i, 7);
  // The world stores the opposite of the command word, so allowing the command clears the disable
  // flag.
  EXPECT_FALSE(driver_.WorldAttr("Demo", "Park", AW_WORLD_DISABLE_CREATE_URL).i != 0);
  EXPECT_THAT(Replies(), IsEmpty()) << "attribute words write no report";
}

TEST_F(CommandFileTest, NotificationsAndAnUnknownTargetFromTheInbox) {
  StartCrew();
  // The middle line addresses a bot that does not exist. The Exit after it must still be carried
  // out, so an unknown target does not end the reading of the file.
  Drop("notify.txt", "/NotifyOn\r\nNobody_Alice, B, S, hi\r\n#1, Exit\r\n");
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 10), 0);
  RunFor(2);
  EXPECT_TRUE(guide_->IsNotifyOn());
  EXPECT_THAT(Replies(), Contains(StartsWith("#1,WorldExit,")));
  EXPECT_EQ(guide_->TargetState->GetLevel(), 2);
}

}  // namespace
}  // namespace command_file_test
}  // namespace qv
