// World attributes, rights, surveys, cells, ground heights and terrain dumps
// of a script on a caretaker bot in the simulated universe, on the manual
// clock: edits reach the world in one write at the tick's attribute step,
// surveys ask for the sectors the world's build allows and report their
// start and end, a cell scan fills the cell contents, and a terrain dump is
// heard of with its file in alias form.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/string_list.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_objects.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "world/rwx_collection.h"
#include "world/terrainer.h"

namespace qv {
namespace script_world_survey_crew_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ScriptWorldSurveyTest : public qvtest::CrewTest {
 protected:
  // Guide is caretaker of "plaza", whose read list holds FogRed=1,
  // FogGreen=2, FogBlue=3 and BuildRight "1, 2".
  ScriptWorldSurveyTest() {
    AddDemoUniverse({1001});
    driver_.AddWorld("Demo", "plaza", {1001});
    driver_.SetWorldInt("Demo", "plaza", AW_WORLD_FOG_RED, 1);
    driver_.SetWorldInt("Demo", "plaza", AW_WORLD_FOG_GREEN, 2);
    driver_.SetWorldInt("Demo", "plaza", AW_WORLD_FOG_BLUE, 3);
    driver_.SetWorldString("Demo", "plaza", AW_WORLD_BUILD_RIGHT, "1, 2");
  }

  void Start(const std::string& world, const std::string& extra = "") {
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=" +
               world + "\r\nScriptBaseDir=" + dir_.File("Scripts/Guide") + "\r\n" + extra);
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->CanRunBuildStep(); }, 30), 0);
  }

  // The lines, then an idle loop, then the event blocks.
  void RunScript(std::vector<std::string> main, const std::vector<std::string>& events = {}) {
    for (const char* line : {"Label idle", "Wait 3600", "Goto idle", "End"}) main.push_back(line);
    main.insert(main.end(), events.begin(), events.end());
    std::string text = "[Head]\r\nType=Script\r\n[Settings]\r\n\r\n[Script]\r\n";
    for (const std::string& line : main) text += line + "\r\n";
    ASSERT_TRUE(guide_->LoadScript(dir_.Write("script.txt", text)));
    ASSERT_TRUE(guide_->StartScript());
  }

  double Num(const std::string& name) {
    double v = -12345;
    EXPECT_TRUE(guide_->ActionScript->GetNumValue(name, v)) << name;
    return v;
  }
  std::string Text(const std::string& name) {
    std::string v = "<missing>";
    EXPECT_TRUE(guide_->ActionScript->GetAlphaValue(name, v)) << name;
    return v;
  }
  std::vector<std::string> List(const std::string& name) {
    std::vector<std::string> lines;
    const TqvPointerList* list = guide_->ActionScript->GetPointerListVar(name);
    for (int i = 0; list && i < list->Count(); ++i) lines.push_back((*list)[i]);
    return lines;
  }
  std::size_t Writes() const { return driver_.Calls("aw_world_attributes_change").size(); }
  std::int32_t PlazaInt(int attr) const { return driver_.WorldAttr("Demo", "plaza", attr).i; }

  TqvRoBot* guide_ = nullptr;
};

TEST_F(ScriptWorldSurveyTest, EditsAndAGiveReachTheWorldInOneWriteAtThatTicksStep) {
  Start("plaza");
  RunScript({"Var %a", "SetWorld Plaza", "FogColor 300,20,-5", "CellLimit 2", "IfGiveBuild 123 %a = 1",
             "ChangeAttributes"});
  ASSERT_GE(RunUntil([&] { return Num("%a") == 1; }, 10), 0);
  // The slice and the write came in the same round; the read-back is still to come.
  const TStringList& pending = guide_->WorldAttributesEdit;
  EXPECT_EQ(pending.Values("FogRed"), "44");
  EXPECT_EQ(pending.Values("FogGreen"), "20");
  EXPECT_EQ(pending.Values("FogBlue"), "3");
  EXPECT_EQ(pending.Values("CellLimit"), "4000");
  EXPECT_EQ(pending.Values("BuildRight"), "1,2,123");
  EXPECT_EQ(Writes(), 1u);
  EXPECT_EQ(PlazaInt(AW_WORLD_FOG_RED), 44);
  EXPECT_EQ(PlazaInt(AW_WORLD_CELL_LIMIT), 4000);

  RunFor(5);
  EXPECT_EQ(Writes(), 1u);
  // The world reported its new values back.
  EXPECT_EQ(guide_->WorldAttributes.Values("FogRed"), "44");
  EXPECT_EQ(guide_->WorldAttributes.Values("FogBlue"), "3");
  EXPECT_EQ(guide_->WorldAttributes.Values("BuildRight"), "1,2,123");
}

TEST_F(ScriptWorldSurveyTest, AfterAWaitTheNamedWorldIsGoneAndNothingIsWritten) {
  Start("plaza");
  RunScript({"Var %a", "SetWorld Plaza", "Wait 1", "FogColor 300,20,-5", "CellLimit 2", "ChangeAttributes",
             "%a = 1"});
  ASSERT_GE(RunUntil([&] { return Num("%a") == 1; }, 10), 0);
  RunFor(3);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(PlazaInt(AW_WORLD_FOG_RED), 1);
  EXPECT_EQ(PlazaInt(AW_WORLD_CELL_LIMIT), 1000);
  EXPECT_EQ(guide_->WorldAttributesEdit.Values("FogRed"), "1");
}

// The second give starts again from the list as last read: 123 is lost.
TEST_F(ScriptWorldSurveyTest, TwoGivesOfOneRightBeforeTheReadBackKeepTheLast) {
  Start("plaza");
  driver_.DelayEvent(AW_EVENT_WORLD_ATTRIBUTES, 20000);
  RunScript({"Var %a, %b", "IfGiveBuild 123 %a = 1", "Wait 1", "IfGiveBuild 456 %b = 1"});
  ASSERT_GE(RunUntil([&] { return Num("%b") == 1; }, 10), 0);
  RunFor(2);
  EXPECT_EQ(Writes(), 2u);
  EXPECT_EQ(driver_.WorldAttr("Demo", "plaza", AW_WORLD_BUILD_RIGHT).s, "1,2,456");
}

TEST_F(ScriptWorldSurveyTest, ASurveyAsksForTheSectorsTheBuildAllowsAndReportsItsStartAndEnd) {
  driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 32);
  Start("Park");
  const std::vector<std::string> events = {
      "Event Begun", "GetEventResult %rb", "SListAdd /s_e begin", "EndEvent",
      "Event Complete", "GetEventResult %rc", "SListAdd /s_e complete", "%done = 1", "EndEvent"};
  RunScript({"OnQueryBeginEvent Begun", "OnQueryCompleteEvent Complete", "Var /s_e, %rb=-9, %rc=-9, %done, @q",
             "QueryAt \"12.000n 3.000w\"", "GetQueryLocation @q"},
            events);
  ASSERT_GE(RunUntil([&] { return Num("%done") == 1; }, 30), 0);
  EXPECT_THAT(List("/s_e"), ElementsAre("begin", "complete"));
  EXPECT_EQ(Num("%rb"), 0);
  EXPECT_EQ(Num("%rc"), 0);
  EXPECT_FALSE(driver_.Calls("aw_query").empty());
  EXPECT_TRUE(driver_.Calls("aw_query_5x5").empty());
  EXPECT_EQ(guide_->SurveyCollection().Title, "Object Survey");
  EXPECT_EQ(guide_->SurveyCollection().CentreNS, 12000);
  EXPECT_EQ(guide_->ActionScript->GetLocationVar("@q")->FormatCoords(), "12.000n 3.000w 0.00a 0.0\xB0");
  EXPECT_EQ(guide_->ActionScript->GetLocationVar("@q")->World, "Park");

  // Build 33: 5 x 5 sectors, unless the word asks for 3 x 3.
  driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 33);
  RunFor(2);
  ASSERT_EQ(guide_->GetBuildNumber(), 33);
  const std::size_t threeByThree = driver_.Calls("aw_query").size();
  RunScript({"OnQueryCompleteEvent Complete", "Var /s_e, %rb, %rc, %done", "QueryAt \"40.000n 3.000w\""}, events);
  ASSERT_GE(RunUntil([&] { return Num("%done") == 1; }, 30), 0);
  EXPECT_FALSE(driver_.Calls("aw_query_5x5").empty());
  EXPECT_EQ(driver_.Calls("aw_query").size(), threeByThree);
  RunScript({"OnQueryCompleteEvent Complete", "Var /s_e, %rb, %rc, %done", "Query3x3At \"-40.000n 3.000w\""}, events);
  ASSERT_GE(RunUntil([&] { return Num("%done") == 1; }, 30), 0);
  EXPECT_GT(driver_.Calls("aw_query").size(), threeByThree);
}

// A backup of two zones of four objects each (NS sectors 2 and -2), with
// room for six objects more: the script's backup stops at the budget after
// the first zone, says so once (naming the backup's line, not the line the
// script runs when the zone arrives) and completes as a failure; the link's backup
// (no room check) and a backup within the budget take both zones.
TEST_F(ScriptWorldSurveyTest, AScriptsBackupStopsAtItsBudgetAndTheLinksDoesNot) {
  Start("Park");
  for (int k = 0; k < 4; ++k)
    for (int ns : {16000, -16000}) {
      sim::SimObject o;
      o.owner = 1001;
      o.model = "z" + std::to_string(ns) + "_" + std::to_string(k) + ".rwx";
      o.z = ns + 100 * k;
      o.x = 0;
      driver_.PlaceObject("Demo", "Park", o);
    }
  std::vector<std::string> errors;
  // The bot outlives this body: its own hook comes back on the way out.
  struct Hook {
    TqvRoBot* bot;
    TqvOnBotMessage shown;
    ~Hook() { bot->SetOnBotMessage(shown); }
  } const hook{guide_, guide_->OnBotMessage};
  guide_->SetOnBotMessage([&](int n, const std::string& name, int limit, const std::string& text,
                              const std::string& speaker, int category, TDateTime at) {
    if (text.find("near its budget") != std::string::npos) errors.push_back(text);
    if (hook.shown) hook.shown(n, name, limit, text, speaker, category, at);
  });
  struct Case {
    const char* what;
    bool script;        // else the link's call
    std::size_t room;   // objects
    int count;
    double lastResult;  // of the second completion
    std::int64_t refusals;
  } const cases[] = {
      {"script, over the budget", true, 6, 4, -1, 1},
      {"link, same budget", false, 6, 8, 0, 0},
      {"script, within the budget", true, 20, 8, 0, 0},
  };
  const std::string backup = "ProjectBackup \"19.999n 3.999w\" \"20.000s 4.000e\" %z";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    RunScript({"OnQueryCompleteEvent Complete", "Var %z, %r=-9, %n", "ProjectClear", "Wait 1",
               c.script ? backup : "%z = 2"},
              {"Event Complete", "GetEventResult %r", "Inc %n", "EndEvent"});
    TqvActionScript& script = *guide_->ActionScript;
    script.SetMemoryBudget(script.CountMemory() + c.room * kScriptObjectBytes);
    if (!c.script) {
      RunFor(2);
      std::int64_t zones = 0;
      ASSERT_TRUE(guide_->StartProjectBackup(19999, -20000, 3999, -4000, &guide_->ProjectCollection(), zones));
    }
    ASSERT_GE(RunUntil([&] { return Num("%n") == 2; }, 60), 0);
    const std::size_t queries = driver_.Calls("aw_query").size();
    RunFor(10);
    EXPECT_EQ(driver_.Calls("aw_query").size(), queries);
    EXPECT_EQ(Num("%z"), 2);
    EXPECT_EQ(Num("%n"), 2);
    EXPECT_EQ(Num("%r"), c.lastResult);
    EXPECT_EQ(guide_->ProjectCollection().Count(), c.count);
    // The first zone is the northern one.
    int north = 0;
    for (int i = 0; i < guide_->ProjectCollection().Count(); ++i)
      if (guide_->ProjectCollection().ObjectAt(i)->GetModel().rfind("z16000_", 0) == 0) ++north;
    EXPECT_EQ(north, 4);
    EXPECT_EQ(script.MemoryRefusals(), c.refusals);
    EXPECT_EQ(errors.size(), static_cast<std::size_t>(c.refusals));
    for (const std::string& e : errors) EXPECT_THAT(e, HasSubstr("- first in line 5")) << "the backup's line";
  }
}

TEST_F(ScriptWorldSurveyTest, GetCellAtScansTheCellOfThePlace) {
  Start("Park");
  for (int ns : {2100, 2900, 3100}) {
    sim::SimObject o;
    o.owner = 1001;
    o.model = "c" + std::to_string(ns) + ".rwx";
    o.z = ns;
    o.x = -500;
    driver_.PlaceObject("Demo", "Park", o);
  }
  RunScript({"OnCellContentsEvent Cell", "Var %n, %r, %done, @c", "GetCellAt \"2.500n 0.500e\""},
            {"Event Cell", "CellCount %n", "GetEventResult %r", "GetCellLocation @c", "%done = 1", "EndEvent"});
  ASSERT_GE(RunUntil([&] { return Num("%done") == 1; }, 30), 0);
  EXPECT_EQ(Num("%n"), 2);
  EXPECT_EQ(Num("%r"), 0);
  EXPECT_EQ(guide_->ActionScript->GetLocationVar("@c")->FormatCoords(), "2.000n 1.000e 0.00a 0.0\xB0");
}

// Guide stands 10 m short of the corner of four pages; page X 0, Z 0 is flat at 1 m.
class ScriptTerrainTest : public ScriptWorldSurveyTest {
 protected:
  ScriptTerrainTest() {
    driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 39);
    driver_.SetWorldFloat("Demo", "Park", AW_WORLD_TERRAIN_OFFSET, 0.5f);
    driver_.SetTerrain("Demo", "Park", -64, -64, 128, 128, 100, 2);
    driver_.SetTerrain("Demo", "Park", -192, 64, 128, 128, 300, 4);
  }

  void StartAndCache() {
    Start("Park", "Location=54n 54e 0a 0\r\n");
    ASSERT_GE(RunUntil([&] { return guide_->Terrainer->Cache().Count() == 4 && !guide_->Terrainer->IsBusy(); }, 60),
              0);
  }
};

TEST_F(ScriptTerrainTest, GroundHeightsComeFromTheCachedPagesWithTheOffset) {
  StartAndCache();
  RunScript({"Var %h, %l, %far, %t, %u, %v, %done, @p, @q", "@p = \"30.000n 30.000e\"",
             "@q = \"900.000n 900.000e\"", "IfGetTerAlt %h @p %t = 1", "IfGetTerAvAlt %l @p %u = 1",
             "IfGetTerAlt %far @q %v = 1", "Else %v = 2", "IfHasTerrain %done = 1"});
  ASSERT_GE(RunUntil([&] { return Num("%done") == 1; }, 10), 0);
  EXPECT_DOUBLE_EQ(Num("%h"), 1.5);
  EXPECT_EQ(Num("%t"), 1);
  EXPECT_DOUBLE_EQ(Num("%l"), 1.5);
  EXPECT_EQ(Num("%u"), 1);
  EXPECT_DOUBLE_EQ(Num("%far"), 0.5);  // unknown corners count 0
  EXPECT_EQ(Num("%v"), 2);
}

TEST_F(ScriptTerrainTest, ADumpIsHeardOfWithItsFileInAliasForm) {
  StartAndCache();
  RunScript({"OnElevDumpCompleteEvent Dumped", "Var %r, %s, %e, %done, $f", "ElevDump $:usbd\\t.txt %r",
             "ElevDump $:usbd\\u.txt %s"},
            {"Event Dumped", "GetEventResult %e", "GetFilename $f", "%done = 1", "EndEvent"});
  ASSERT_GE(RunUntil([&] { return Num("%done") == 1; }, 120), 0);
  EXPECT_EQ(Num("%r"), 0);
  EXPECT_EQ(Num("%s"), -1);  // the first still ran
  EXPECT_EQ(Num("%e"), 0);
  EXPECT_EQ(Text("$f"), "$:usbd\\t.txt");
  EXPECT_THAT(dir_.Read("Scripts/Guide/t.txt"), StartsWith("elevdump version 1\r\n"));
  EXPECT_FALSE(dir_.Exists("Scripts/Guide/u.txt"));
}

}  // namespace
}  // namespace script_world_survey_crew_test
}  // namespace qv
