// Object, project, build-list, cell and music commands of a script on a bot
// in the simulated universe, on the manual clock: an object built and heard
// of twice, a project built and destroyed with its completion event, the
// lists while the world's answers are late, a cell scan, the speakers playing
// songs, and the world-wide delete.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/file_io.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_objects.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/bot_survey.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx_collection.h"

namespace qv {
namespace script_world_crew_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs a whole service module with one bot, Guide, against the simulated universe. A case calls
// Start, then RunScript, lets simulated time pass, and checks both the script's variables and the
// objects in the world Park. Guide is citizen 1001; Bob, 2002, exists so that there can be objects
// which aren't the bot's own.
class ScriptWorldCrewTest : public qvtest::CrewTest {
 protected:
  ScriptWorldCrewTest() {
    AddDemoUniverse({1001});
    driver_.AddCitizen("Demo", 2002, "Bob", "secret");
    // ScriptBaseDir points into the test's own folder, so files written below Scripts/Guide are
    // found by the bot.
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nScriptBaseDir=" +
               dir_.File("Scripts/Guide") + "\r\n");
  }

  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    // Entering the world takes several rounds, so the cases wait until the bot is ready to build
    // before they load a script.
    ASSERT_GE(RunUntil([&] { return guide_->CanRunBuildStep(); }, 30), 0);
  }

  // Loads the lines as the guide's script (in the program folder) and starts it.
  void RunScript(const std::vector<std::string>& lines, const std::string& settings = "") {
    // The settings text becomes a line of its own in the [Settings] section. Each call overwrites
    // the same script.txt and starts it anew, so a case can run several scripts after one another
    // on the same bot.
    std::string text = "[Head]\r\nType=Script\r\n[Settings]\r\n" + settings + "\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(guide_->LoadScript(dir_.Write("script.txt", text)));
    ASSERT_TRUE(guide_->StartScript());
  }

  double Num(const std::string& name) {
    // The start value is one that no case expects, so an unknown variable can't pass for a real 0.
    double v = -12345;
    EXPECT_TRUE(guide_->ActionScript->GetNumValue(name, v)) << name;
    return v;
  }
  // The script must declare %done and set it last in its handler, so that the other variables are
  // final once this is true.
  bool Done() { return Num("%done") == 1; }

  std::vector<std::string> Said() const {
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
      if (e.kind == sim::TranscriptKind::Say && e.actor == "[Guide]") out.push_back(e.text);
    return out;
  }

  std::vector<sim::SimObject> ParkObjects() const { return driver_.Objects("Demo", "Park"); }

  TqvRoBot* guide_ = nullptr;
};

// Keeps the script alive after its main part, since it has to be running to hear events. The
// closing End separates the main part from the handlers.
const std::vector<std::string> kIdle = {"Label idle", "Wait 3600", "Goto idle", "End"};

// Puts the handlers behind the End of kIdle, where the main part can't run into them.
std::vector<std::string> With(std::vector<std::string> main, const std::vector<std::string>& events) {
  main.insert(main.end(), kIdle.begin(), kIdle.end());
  main.insert(main.end(), events.begin(), events.end());
  return main;
}

// The number the world gave comes back to the variable first, the world's
// verdict after it.
TEST_F(ScriptWorldCrewTest, AnAddedObjectIsHeardOfWithItsNumberThenWithTheWorldsAnswer) {
  Start();
  // 0.100n in the location is 100 in the world's units, which is the z checked below. Both
  // handlers speak, so the order of the two events can be read from what was said.
  RunScript(With({"OnObjectCreateEvent Made", "OnObjectResultEvent Done", "Var ~o, %n, %r",
                  "GetModel ~o \"tree01.rwx\"", "~o = \"0.100n 0.000w 0.00a\"", "ObjectAdd ~o"},
                 {"Event Made", "GetObjectNumber %n ~o", "SayConcat \"created \", %n", "EndEvent", "Event Done",
                  "GetEventResult %r", "SayConcat \"result \", %r", "EndEvent"}));
  // The bot's say queue may send both lines at once.
  auto said = [&] {
    // All lines are joined into one text, so the order of the messages can be compared by position
    // however they were split up.
    std::string all;
    for (const std::string& line : Said()) all += line + "|";
    return all;
  };
  ASSERT_GE(RunUntil([&] { return said().find("result") != std::string::npos; }, 30), 0);
  const std::vector<sim::SimObject> objects = ParkObjects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].model, "tree01.rwx");
  EXPECT_EQ(objects[0].z, 100);
  EXPECT_EQ(objects[0].owner, 1001);
  const std::string text = said();
  // The number spoken must be the one the world holds, which shows that ~o had already received it
  // when the create event ran.
  const std::size_t created = text.find("created " + std::to_string(objects[0].number));
  ASSERT_NE(created, std::string::npos) << text;
  EXPECT_GT(text.find("result 0"), created) << text;
}

// The checked-in project is built; then the walls (from the success list) and
// another citizen's object are given to a destroy of the bot's own objects.
TEST_F(ScriptWorldCrewTest, AProjectIsBuiltAndOnlyTheBotsOwnObjectsAreDestroyed) {
  Start();
  const std::string golden = std::string(QV_SOURCE_DIR) + "/tests/script/golden/moved_walls.txt";
  const std::vector<std::string> done = {"Event Done", "GetEventResult %e", "%done = 1", "EndEvent"};
  RunScript(With({"OnProjectCompleteEvent Done", "Var %r, %b, %e, %done", "ProjectLoad \"" + golden + "\" %r",
                  "ProjectBuild %b"},
                 done));
  ASSERT_GE(RunUntil([&] { return Done(); }, 60), 0);
  EXPECT_EQ(Num("%r"), 0);
  EXPECT_EQ(Num("%b"), 0);
  EXPECT_EQ(Num("%e"), 0) << "every add was confirmed";
  std::vector<sim::SimObject> objects = ParkObjects();
  ASSERT_EQ(objects.size(), 2u);
  for (const sim::SimObject& o : objects) {
    EXPECT_EQ(o.z, 10000) << o.model;
    // The two walls share their z and differ in x and height, so a mix-up of the models would
    // show.
    EXPECT_EQ(o.x, o.model == "wall01.rwx" ? 19000 : 21000) << o.model;
    EXPECT_EQ(o.y, o.model == "wall01.rwx" ? 100 : 200) << o.model;
    EXPECT_EQ(o.owner, 1001);
  }
  EXPECT_EQ(guide_->ProjectCollection().Count(), 0) << "the build took the project's objects";

  sim::SimObject other;
  other.owner = 2002;
  other.model = "other.rwx";
  other.z = 5000;
  other.x = 5000;
  // The world hands out the number, and the copy placed in the project below must carry it to
  // refer to this same object.
  const int number = driver_.PlaceObject("Demo", "Park", other);
  TqvRWX foreign;
  foreign.SetNS(5000);
  foreign.SetWE(5000);
  foreign.SetModel("other.rwx");
  foreign.SetOwner(2002);
  foreign.SetNumber(number);
  ASSERT_TRUE(guide_->ProjectCollection().AddCopy(&foreign));
  // The success list outlives the script that filled it, so this new script can still fetch the
  // walls from it. ProjectFromListAS adds them to the project next to the foreign object.
  // ProjectDestroyED is refused with -1 and must leave the project intact for the ProjectDestroy
  // after it.
  RunScript(With({"OnProjectCompleteEvent Done", "Var %x, %d, %e, %done", "ProjectFromListAS", "ProjectDestroyED %x",
                  "ProjectDestroy %d"},
                 done));
  ASSERT_GE(RunUntil([&] { return Done(); }, 60), 0) << "the other citizen's object left in the project ends the run";
  EXPECT_EQ(Num("%x"), -1) << "no eminent-domain right";
  EXPECT_EQ(Num("%d"), 0);
  EXPECT_EQ(Num("%e"), 0);
  objects = ParkObjects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].model, "other.rwx");
  // The destroy takes out the two walls and skips the object of citizen 2002, which stays both in
  // the world and in the project.
  ASSERT_EQ(guide_->ProjectCollection().Count(), 1);
  EXPECT_EQ(guide_->ProjectCollection().GetObject(0)->GetOwner(), 2002);
}

// The run is over when the script hears of it: its handler can start the next.
TEST_F(ScriptWorldCrewTest, ADestroyStartedFromTheBuildsCompletionEventRuns) {
  Start();
  const std::string golden = std::string(QV_SOURCE_DIR) + "/tests/script/golden/moved_walls.txt";
  // The handler runs twice: the first time %phase is 0 and the destroy is started, the second time
  // it is 1 and the case is done. The test for 1 has to come first, because Next sets %phase to 1
  // and a later test would then set %done during the first event.
  RunScript(With({"OnProjectCompleteEvent Done", "Var %phase, %d, %done", "ProjectLoad \"" + golden + "\"",
                  "ProjectBuild"},
                 {"Event Done", "IfInt %phase = 1 %done = 1", "IfInt %phase = 0 Gosub Next", "EndEvent", "Sub Next",
                  "%phase = 1", "ProjectFromListAS", "ProjectDestroy %d", "Return"}));
  ASSERT_GE(RunUntil([&] { return Done(); }, 60), 0);
  EXPECT_EQ(Num("%d"), 0);
  // An empty world shows that the second run really destroyed the walls and didn't just report its
  // completion.
  EXPECT_TRUE(ParkObjects().empty());
}

// Late answers: clearing the confirmed lists meanwhile keeps the unconfirmed
// ones, so the answers are still booked and the run ends with 0.
TEST_F(ScriptWorldCrewTest, ClearingTheConfirmedListsDuringABuildKeepsTheLateAnswers) {
  Start();
  for (int i = 0; i < 3; ++i) {
    TqvRWX wall;
    wall.SetNS(1000 * i);
    wall.SetModel("wall" + std::to_string(i) + ".rwx");
    ASSERT_TRUE(guide_->ProjectCollection().AddCopy(&wall));
  }
  // The low tempo spreads the adds out, which leaves time to step in after the first answer.
  RunScript(With({"ProjectSetTempo 1", "ProjectBuild"}, {}));
  ASSERT_GE(RunUntil([&] { return guide_->Mason->CountAddSuccess() == 1; }, 10), 0);
  // The next two answers come late; the second is a refusal.
  driver_.DelayCallback(AW_CALLBACK_OBJECT_RESULT, 5000);
  driver_.RefuseNextObject(AW_RC_NO_BUILD_RIGHTS, guide_->SdkInstance);
  // Of the three walls one is confirmed and two are now sent but unanswered, which is the state
  // the clearing has to cope with.
  ASSERT_GE(RunUntil([&] { return guide_->Mason->CountAddUnconfirmed() == 2; }, 10), 0);
  // A new script takes over while the build goes on, so the build doesn't depend on the script
  // that started it. %x is set before CountLists writes its seven counts and must keep its 7.
  RunScript(With({"OnProjectCompleteEvent Done", "Var %as, %af, %au, %ds, %df, %du, %td, %x, %e, %done", "%x = 7",
                  "ClearConfirmedLists", "CountLists %as %af %au %ds %df %du %td"},
                 {"Event Done", "GetEventResult %e", "CountLists %as %af", "%done = 1", "EndEvent"}));
  Round();
  // The one confirmed add was cleared from the list, while the two open ones are still counted.
  EXPECT_EQ(Num("%as"), 0);
  EXPECT_EQ(Num("%au"), 2);
  EXPECT_EQ(Num("%td"), 0);
  ASSERT_GE(RunUntil([&] { return Done(); }, 30), 0);
  EXPECT_EQ(Num("%as"), 1) << "the late answer was booked";
  // One of the late answers was the refusal, so it is booked as a failure; the run as a whole
  // still reports 0.
  EXPECT_EQ(Num("%af"), 1);
  EXPECT_EQ(Num("%au"), 2) << "only the first two arguments were counted again";
  EXPECT_EQ(Num("%x"), 7);
  EXPECT_EQ(Num("%e"), 0);
}

TEST_F(ScriptWorldCrewTest, ACellScanFillsTheCellContents) {
  Start();
  // With cells of 1000 units, 2100 and 2900 lie in cell 2 and 3100 in cell 3. An x of -500 belongs
  // to cell -1 and not to 0, as cells are rounded down.
  for (int ns : {2100, 2900, 3100}) {
    sim::SimObject o;
    o.owner = 2002;
    o.model = "c" + std::to_string(ns) + ".rwx";
    o.z = ns;
    o.x = -500;
    driver_.PlaceObject("Demo", "Park", o);
  }
  // Items are asked for at 0 and at 1 to show that they are counted from 1: %zero must stay 0.
  // GetCellLocation is tried on an object variable and on a location variable, and just the latter
  // may change.
  RunScript(With({"OnCellContentsEvent Cell", "Var %n, %zero, %one, ~o, @c, %s, %done"},
                 {"Event Cell", "CellCount %n", "IfGetCellObjectItem ~o 0 %zero = 1", "IfGetCellObjectItem ~o 1 %one = 1",
                  "GetCellLocation ~o", "GetCellLocation @c", "CellSave cell.txt %s", "%done = 1", "EndEvent"}));
  // The test starts the scan itself; the script merely waits for its event.
  ASSERT_TRUE(guide_->Survey->Query->StartCellScan(guide_->SdkInstance, 2, -1));
  ASSERT_GE(RunUntil([&] { return Done(); }, 30), 0);
  int inCell = 0;
  // The expected count is worked out from the objects in the world, and the next check fixes it at
  // 2 so that both can't be wrong in the same way.
  for (const sim::SimObject& o : ParkObjects()) inCell += sim::CellOf(o.z) == 2 && sim::CellOf(o.x) == -1 ? 1 : 0;
  EXPECT_EQ(Num("%n"), inCell);
  EXPECT_EQ(Num("%n"), 2);
  EXPECT_EQ(Num("%zero"), 0);
  EXPECT_EQ(Num("%one"), 1);
  EXPECT_THAT(guide_->ActionScript->FindRWXVar("~o")->GetModel(), ::testing::StartsWith("c2"));
  EXPECT_NE(guide_->ActionScript->FindRWXVar("~o")->GetNS(), 2000) << "an object variable is not a cell location";
  // Cell 2 north gives 2.000n, and cell -1 becomes 1.000e because west is the positive direction.
  // \xB0 is the degree sign as a single byte.
  EXPECT_EQ(guide_->ActionScript->GetLocationVar("@c")->FormatCoords(), "2.000n 1.000e 0.00a 0.0\xB0");
  EXPECT_EQ(Num("%s"), 0);
  EXPECT_THAT(dir_.Read("cell.txt"), HasSubstr("#Title= Bot Script Cell Contents\r\n"));
}

// Three songs, two speakers.
TEST_F(ScriptWorldCrewTest, TheSpeakersPlayTheSongsTheScriptAsksFor) {
  dir_.Write("Scripts/Guide/_DeeJay/songs.txt",
             "MidiCollectionTitle=Park tunes\r\nMidiSilenceURL=http://m/silence.mid\r\nMidiCount=3\r\n"
             "MidiName1=One\r\nMidiURL1=http://m/1.mid\r\nMidiPlay1=60\r\n"
             "MidiName2=Two\r\nMidiURL2=http://m/2.mid\r\nMidiPlay2=60\r\n"
             "MidiName3=Three\r\nMidiURL3=http://m/3.mid\r\nMidiPlay3=60\r\n");
  // The file ends in .qsp although the script asks for two.txt, so the loader has to put its own
  // extension in place of the given one. Saving "mine" below gives mine.qsp in the same way.
  dir_.Write("Scripts/Guide/_DeeJay/CustomSpeakers/two.qsp",
             "SpeakerCount=2\r\nSpeaker1Model=speaker.rwx\r\nSpeaker1Location=1n 1w\r\n"
             "Speaker2Model=speaker.rwx\r\nSpeaker2Location=2n 2w\r\n");
  Start();
  TDJManager& dj = *guide_->DeeJay;
  // Collects the descriptions of the speakers standing in the world, which name the song each one
  // was built with.
  auto speakers = [&] {
    std::vector<std::string> d;
    for (const sim::SimObject& o : ParkObjects())
      if (o.model == "speaker.rwx") d.push_back(o.description);
    return d;
  };
  // PlayNext counts from 0, so this starts song 1, while PlayMidi further down uses the numbers of
  // the list, from 1.
  RunScript(With({"Var %r1, %r2, %n", "LoadMidiList songs.txt %r1", "LoadSpeakers two.txt %r2", "CountMidis %n",
                  "PlayNext 0"},
                 {}));
  Round();
  EXPECT_EQ(Num("%r1"), 0);
  EXPECT_EQ(Num("%r2"), 0);
  EXPECT_EQ(Num("%n"), 3);
  EXPECT_THAT(speakers(), ElementsAre("midi 1: One", "midi 1: One")) << "both speakers rebuilt with song 1";
  EXPECT_EQ(guide_->ExpandTemplate("{midilist_file}"), "songs.txt");

  RunScript(With({"PlayMidi 3"}, {}));
  Round();
  EXPECT_EQ(dj.RequestsText(), "3") << "song 3 waits as a request";
  EXPECT_EQ(dj.PlayState(), 2);

  // The list has indexes 0 to 2, so 3 names no song and the choice falls to the waiting request,
  // which is used up by it.
  RunScript(With({"PlayNext 3"}, {}));
  Round();
  EXPECT_THAT(speakers(), ElementsAre("midi 3: Three", "midi 3: Three"))
      << "index 3 is past the list: the next choice, the request, plays";
  EXPECT_EQ(dj.RequestsText(), "");

  // Stopping removes the speakers from the world but keeps the loaded definitions. That is why
  // none is placed, two are still valid, and the save afterwards writes both.
  RunScript(With({"Var %placed, %valid, %s", "PlayStop", "CountSpeakers %placed", "CountValidSpeakers %valid",
                  "SaveSpeakers mine %s"},
                 {}));
  Round();
  EXPECT_EQ(Num("%placed"), 0);
  EXPECT_EQ(Num("%valid"), 2);
  EXPECT_TRUE(speakers().empty());
  EXPECT_EQ(Num("%s"), 0);
  EXPECT_THAT(dir_.Read("Scripts/Guide/_DeeJay/CustomSpeakers/mine.qsp"), HasSubstr("SpeakerCount=2\r\n"));
}

TEST_F(ScriptWorldCrewTest, AWorldDestructorScriptEmptiesTheWorld) {
  Start();
  sim::SimObject o;
  o.model = "old.rwx";
  driver_.PlaceObject("Demo", "Park", o);
  RunScript(With({"DeleteAllWorldObjects"}, {}));
  // No completion event is awaited here, so the case lets a fixed time pass before it looks at the
  // world.
  RunFor(3);
  EXPECT_EQ(ParkObjects().size(), 1u) << "the setting is off";
  // The second run differs in two points, the bot's own permission and the WorldDestructorScript
  // line in the script's settings. The command itself is the same as before.
  guide_->AllowWorldDestruction = true;
  RunScript(With({"DeleteAllWorldObjects"}, {}), "WorldDestructorScript");
  RunFor(3);
  EXPECT_TRUE(ParkObjects().empty());
}

}  // namespace
}  // namespace script_world_crew_test
}  // namespace qv
