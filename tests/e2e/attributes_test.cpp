// A bot's world and universe attributes end to end: the service module on the
// simulated universe, driven round by round on the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace attributes_test {
namespace {

const char* kSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n";

class AttributesE2eTest : public qvtest::CrewTest {
 protected:
  AttributesE2eTest() {
    AddDemoUniverse({1001});
    driver_.SetWorldString("Demo", "Park", AW_WORLD_TITLE, "The [Park]");
    driver_.SetWorldString("Demo", "Park", AW_WORLD_WELCOME_MESSAGE, "Welcome\r\nto the park");
    driver_.SetUniverseString("Demo", AW_UNIVERSE_WELCOME_MESSAGE, "Hello demo");
    driver_.SetUniverseTime("Demo", true, -30);
    MakeModule(kSettings);
  }

  // Logs the crew in and waits until the guide stands in its world.
  void StartAndEnter() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 100), 0);
  }

  std::string WorldFile(const std::string& name) const { return dir_.File("World/Demo/" + name); }

  TqvRoBot* guide_ = nullptr;
};

TEST_F(AttributesE2eTest, AfterEntryTheWorldAndUniverseFilesAreWritten) {
  StartAndEnter();
  ASSERT_TRUE(guide_->ReadUniverseAttributes());
  ASSERT_TRUE(guide_->ReadWorldAttributes(true));

  TStringList world;
  world.LoadFromFile(WorldFile("Park.wld"));
  ASSERT_EQ(world.Count(), 136);
  EXPECT_EQ(world[0], "WorldName=Park");
  EXPECT_EQ(world[1], "Title=The [Park]");
  EXPECT_EQ(world[2], "WelcomeMessage=Welcome{newline}to the park");
  EXPECT_EQ(world.Values("CaretakerCapability"), "-1");

  TIniFile titles(WorldFile("_World_Title.wti"));
  EXPECT_EQ(titles.ReadString("The {Park}", "Name", ""), "Park");

  TStringList universe;
  universe.LoadFromFile(WorldFile("_Universe.uni"));
  EXPECT_EQ(universe.Values("UniWelcomeMessage"), "Hello demo");
  EXPECT_EQ(universe.Values("UniBuildNumber"), "80");
  EXPECT_TRUE(guide_->UniverseClockKnown);
  EXPECT_NEAR(guide_->UniverseClockOffset * 86400, 30, 1.0);
  EXPECT_TRUE(guide_->IsCaretaker());
}

TEST_F(AttributesE2eTest, ChangesOnBothSidesReachTheWorldAndTheFile) {
  StartAndEnter();
  ASSERT_TRUE(guide_->ReadWorldAttributes(true));

  // The world changes: the next read puts it in the file.
  driver_.SetWorldString("Demo", "Park", AW_WORLD_TITLE, "Harbour Park");
  Round();
  ASSERT_TRUE(guide_->ReadWorldAttributes(false));
  TStringList world;
  world.LoadFromFile(WorldFile("Park.wld"));
  EXPECT_EQ(world.Values("Title"), "Harbour Park");
  EXPECT_EQ(TIniFile(WorldFile("_World_Title.wti")).ReadString("Harbour Park", "Name", ""), "Park");

  // The bot changes it: a merged edit goes out with the next tick.
  TStringList edit;
  edit.Add("Title=Guided Park");
  edit.Add("FogRed=300");  // refused by the merge
  ASSERT_TRUE(guide_->MergeWorldAttributes(&guide_->WorldAttributesEdit, &edit, true));
  guide_->RequestWorldAttributesChange();
  Round();
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_TITLE).s, "Guided Park");
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_FOG_RED).i, 0);
  ASSERT_TRUE(guide_->ReadWorldAttributes(false));
  world.LoadFromFile(WorldFile("Park.wld"));
  EXPECT_EQ(world.Values("Title"), "Guided Park");
}

TEST_F(AttributesE2eTest, TheEntryItselfReadsAndFilesTheAttributes) {
  StartAndEnter();
  TStringList world;
  world.LoadFromFile(WorldFile("Park.wld"));
  EXPECT_EQ(world.Values("Title"), "The [Park]");
  EXPECT_TRUE(FileExists(WorldFile("_Universe.uni")));
  EXPECT_EQ(guide_->GetBuildNumber(), 80);
}

TEST_F(AttributesE2eTest, ARefusedChangeIsReadBackFromTheWorld) {
  driver_.SetCaretakers("Demo", "Park", {});
  StartAndEnter();
  ASSERT_FALSE(guide_->IsCaretaker());
  guide_->WorldAttributesEdit.SetValue("Title", "Mine now");
  guide_->RequestWorldAttributesChange();
  for (int i = 0; i < 4; ++i) Round();
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_TITLE).s, "The [Park]");
  EXPECT_EQ(guide_->WorldAttributesEdit.Values("Title"), "The [Park]");  // the refused edit is gone
}

// The bot keeps what it reads of its attribute lists between changes: a
// change sent by the universe must show at the next question all the same.
TEST_F(AttributesE2eTest, ChangesTheUniverseSendsShowAtTheNextCheck) {
  StartAndEnter();
  ASSERT_TRUE(guide_->IsCaretaker());
  ASSERT_TRUE(guide_->CanWhisper());
  ASSERT_EQ(guide_->GetTerrainOffsetInt(), 0);
  ASSERT_TRUE(guide_->IsUserListEnabled());

  driver_.SetCaretakers("Demo", "Park", {});
  driver_.SetWorldBool("Demo", "Park", AW_WORLD_ALLOW_CITIZEN_WHISPER, false);
  driver_.SetWorldFloat("Demo", "Park", AW_WORLD_TERRAIN_OFFSET, 2.5f);
  driver_.SetUniverseBool("Demo", AW_UNIVERSE_USERLIST_ENABLED, false);
  ASSERT_GE(RunUntil([&] { return !guide_->IsUserListEnabled(); }, 10), 0);
  EXPECT_FALSE(guide_->IsCaretaker());
  EXPECT_FALSE(guide_->CanWhisper());
  EXPECT_EQ(guide_->GetTerrainOffsetInt(), 250);

  driver_.SetCaretakers("Demo", "Park", {1001});
  Round();
  EXPECT_TRUE(guide_->IsCaretaker());

  // Leaving the world answers for the world no more; entering again reads it afresh.
  guide_->SetInWorld(false);
  EXPECT_FALSE(guide_->IsCaretaker());
  EXPECT_EQ(guide_->GetBuildNumber(), 0);
  EXPECT_EQ(guide_->GetTerrainOffsetInt(), 0);
}

}  // namespace
}  // namespace attributes_test
}  // namespace qv
