// The universe file: what a good file puts into the simulated universe, and
// the problem lines of a malformed one while the rest still loads.
#include <gmock/gmock.h>

#include "core/clock.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_universe_file.h"
#include "support/temp_dir.h"

namespace sim_universe_file_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Loads universe files into a simulated driver and checks both the resulting state and the exact
// problem lines returned. Universes have to be settled before the citizens and worlds that belong
// to them, wherever they stand in the file, and a section without a universe prefix goes to the
// first universe. An empty result means that the whole file was accepted; otherwise the faulty
// part is left out and the rest still loads. This fixture mixes line endings, spacing, comment
// signs and key case on purpose, so changing its layout can weaken the tests that load it.
const char kFixture[] =
    "; two universes\r\n"
    "[Universe Demo]\r\n"
    "Host=localhost\r\n"
    "Port=5670\r\n"
    "WelcomeMessage=\"  Hello there  \"\r\n"
    "AllowTourists=no\r\n"
    "\r\n"
    "[Universe Other]\n"
    "Host = other.example\n"
    "Port = 7000\n"
    "\n"
    "[Citizen 1001]\n"
    "Name=DemoOwner\n"
    "PrivilegePassword=demo\n"
    "BotLimit=2\n"
    "[Citizen 1002]\n"
    "Name=Ann\n"
    "Enabled=0\n"
    "Expired=yes\n"
    "Url=http://ann.example/\n"
    "[Citizen Other/7]\n"
    "Name=Zed\n"
    "# worlds\n"
    "[World Park]\n"
    "Title=The Park\n"
    "Caretakers=1001, 1002\n"
    "EnterRight=1001 1002\n"
    "speakright=*\n"
    "AllowFlying=false\n"
    "FogRed=200\n"
    "Gravity=1.5\n"
    "[World Other/Lake]\n"
    "Title=Lake \xE9t\xE9\n";

class UniverseFileTest : public ::testing::Test {
 protected:
  UniverseFileTest() : clock_(45000.5), scoped_(clock_) {}

  // The clock is declared before the scope that takes it and before the driver, because members
  // are built in this order. The driver is thus created and destroyed while the manual clock is in
  // place.
  qv::ManualClock clock_;
  qv::ScopedClock scoped_;
  sim::Driver driver;
};

TEST_F(UniverseFileTest, AGoodFileSetsUpUniversesCitizensWorldsAndAttributes) {
  // The file name is only a label for problem lines here, since the text itself is passed in. The
  // assertion stops the test early, because the lookups below rely on a complete load.
  ASSERT_THAT(sim::LoadUniverseText(driver, "u.ini", kFixture), IsEmpty());
  const sim::Platform& p = driver.platform();
  ASSERT_EQ(p.universes.size(), 2u);
  EXPECT_EQ(p.FindUniverse("localhost", 5670), p.UniverseByName("Demo"));
  EXPECT_EQ(p.FindUniverse("other.example", 7000), p.UniverseByName("Other"));
  // The quotes in the file keep the blanks at both ends of the value and are not stored
  // themselves.
  EXPECT_EQ(driver.UniverseAttr("Demo", AW_UNIVERSE_WELCOME_MESSAGE).s, "  Hello there  ");
  EXPECT_EQ(driver.UniverseAttr("Demo", AW_UNIVERSE_ALLOW_TOURISTS).i, 0);
  EXPECT_EQ(driver.UniverseAttr("Other", AW_UNIVERSE_ALLOW_TOURISTS).i, 1);  // the default

  const sim::Citizen& owner = driver.EditCitizen("Demo", 1001);
  EXPECT_EQ(owner.name, "DemoOwner");
  EXPECT_EQ(owner.privilegePassword, "demo");
  EXPECT_EQ(owner.botLimit, 2);
  EXPECT_TRUE(owner.enabled);
  const sim::Citizen& ann = driver.EditCitizen("Demo", 1002);
  EXPECT_FALSE(ann.enabled);
  EXPECT_TRUE(ann.expired);
  EXPECT_EQ(ann.url, "http://ann.example/");
  // A key that is absent, as PrivilegePassword is for Ann, leaves the field empty and is not a
  // problem.
  EXPECT_EQ(ann.privilegePassword, "");
  EXPECT_EQ(driver.EditCitizen("Other", 7).name, "Zed");
  // [Citizen 1001] has no prefix and follows [Universe Other], yet it belongs to Demo. The first
  // universe is the default, not the one defined last.
  EXPECT_EQ(p.UniverseByName("Other")->citizens.count(1001), 0u);

  const sim::World* park = p.UniverseByName("Demo")->FindWorld("Park");
  ASSERT_NE(park, nullptr);
  EXPECT_THAT(park->caretakers, ElementsAre(1001, 1002));
  EXPECT_EQ(driver.WorldAttr("Demo", "Park", AW_WORLD_TITLE).s, "The Park");
  // The right is stored as the text written in the file, and HasRight below interprets it.
  // Caretakers, by contrast, is split into numbers on loading.
  EXPECT_EQ(driver.WorldAttr("Demo", "Park", AW_WORLD_ENTER_RIGHT).s, "1001 1002");
  // The fixture writes this key as speakright, so keys match without regard to case.
  EXPECT_EQ(driver.WorldAttr("Demo", "Park", AW_WORLD_SPEAK_RIGHT).s, "*");
  EXPECT_EQ(driver.WorldAttr("Demo", "Park", AW_WORLD_ALLOW_FLYING), sim::Value::Bool(false));
  EXPECT_EQ(driver.WorldAttr("Demo", "Park", AW_WORLD_FOG_RED), sim::Value::Int(200));
  EXPECT_EQ(driver.WorldAttr("Demo", "Park", AW_WORLD_GRAVITY), sim::Value::Float(1.5f));
  EXPECT_TRUE(park->HasRight(AW_WORLD_ENTER_RIGHT, 1002));
  // Number 0 stands for a tourist. A list of citizen numbers shuts tourists out, while a right of
  // * would let them in.
  EXPECT_FALSE(park->HasRight(AW_WORLD_ENTER_RIGHT, 0));
  // Attributes the file leaves alone keep the open defaults.
  EXPECT_EQ(driver.WorldAttr("Demo", "Park", AW_WORLD_BUILD_NUMBER), sim::Value::Int(80));
  // The title keeps its single cp1252 bytes, because the loader does not convert text to UTF-8.
  EXPECT_EQ(driver.WorldAttr("Other", "Lake", AW_WORLD_TITLE).s, "Lake \xE9t\xE9");
  EXPECT_EQ(p.UniverseByName("Demo")->FindWorld("Lake"), nullptr);
}

// What the bots rely on: the owner logs in with its password and enters.
TEST_F(UniverseFileTest, ALoadedCitizenLogsInAndEntersALoadedWorld) {
  ASSERT_THAT(sim::LoadUniverseText(driver, "u.ini", kFixture), IsEmpty());
  ASSERT_EQ(aw_init(41), 0);
  int instance = 0;
  ASSERT_EQ(aw_create("localhost", 5670, &instance), 0);
  // The login attributes must be set before aw_login, which takes its arguments from them and has
  // no parameters of its own.
  aw_int_set(AW_LOGIN_OWNER, 1001);
  aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "demo");
  aw_string_set(AW_LOGIN_NAME, "Guide");
  EXPECT_EQ(aw_login(), 0);
  // The name is given in lower case although the file says Park. The world is still found, and the
  // instance then reports the spelling of the file.
  EXPECT_EQ(aw_enter("park"), 0);
  EXPECT_EQ(driver.Instance(instance).world, "Park");
  aw_term();
  // Checked after aw_term, so that misuse recorded during shutdown would count as well.
  EXPECT_THAT(driver.Violations(), IsEmpty());
}

TEST_F(UniverseFileTest, EachMalformedLineIsNamedByFileAndLineAndTheRestLoads) {
  struct Case {
    const char* body;     // after a good universe section of 3 lines
    const char* problem;  // the line of the problem, and its message
  };
  const Case cases[] = {
      {"Port=1\n", "u.ini(4): Port is given twice in [Universe Demo]; the first one counts"},
      {"[World Park\n", "u.ini(4): a section header ends with \"]\""},
      {"[Planet Mars]\nColour=red\n",
       "u.ini(4): unknown section [Planet Mars]; sections are [Universe <name>], [Citizen "
       "<number>] and [World <name>]"},
      {"[World]\n", "u.ini(4): [World] needs a name after \"World\""},
      {"just words\n", "u.ini(4): expected Key=Value or a [Section] header"},
      {"Colour=red\n", "u.ini(4): unknown key Colour in [Universe Demo]"},
      {"AllowTourists=maybe\n",
       "u.ini(4): AllowTourists needs yes or no (also 1 or 0, true or false, on or off)"},
      {"[World Lake]\nFogRed=red\n", "u.ini(5): FogRed needs a whole number"},
      {"[World Lake]\nGravity=heavy\n", "u.ini(5): Gravity needs a number"},
      {"[World Lake]\nCaretakers=1001, Ann\n",
       "u.ini(5): Caretakers needs citizen numbers separated by commas"},
      {"[World Lake]\nName=Pond\n", "u.ini(5): unknown key Name in [World Lake]"},
      {"[World Lake]\nEjectCapability=1\n", "u.ini(5): unknown key EjectCapability in [World Lake]"},
      {"[World Lake]\n[World lake]\n",
       "u.ini(5): world lake of Demo is given twice; the first one counts"},
      {"[World Mars/Lake]\n", "u.ini(4): [World Mars/Lake] names universe Mars, which is not defined"},
      {"[Citizen Ann]\nName=Ann\n", "u.ini(4): [Citizen Ann]: a citizen is named by a number above 0"},
      {"[Citizen 0]\nName=Nobody\n", "u.ini(4): [Citizen 0]: a citizen is named by a number above 0"},
      {"[Citizen 1002]\nPrivilegePassword=x\n",
       "u.ini(4): [Citizen 1002] needs Name=; the citizen is left out"},
      {"[Citizen 1002]\nName=Ann\n[Citizen 1002]\nName=Again\n",
       "u.ini(6): citizen 1002 of Demo is given twice; the first one counts"},
      {"[Citizen 1002]\nName=Ann\n[Citizen 1003]\nName=ANN\n",
       "u.ini(7): the name ANN is citizen 1002's already; citizen 1003 is left out"},
      {"[Citizen 1002]\nName=Ann\nBotLimit=-1\n",
       "u.ini(6): BotLimit needs a whole number, 0 for no limit"},
      {"[Citizen 1002]\nName=Ann\nAge=30\n", "u.ini(6): unknown key Age in [Citizen 1002]"},
      {"[Universe Mars]\nHost=mars.example\n",
       "u.ini(4): [Universe Mars] needs Host= and Port=; the universe is left out"},
      {"[Universe Mars]\nHost=mars.example\nPort=99999\n",
       "u.ini(6): Port needs a number from 1 to 65535; the universe is left out"},
      {"[Universe Mars/2]\nHost=mars.example\nPort=1\n",
       "u.ini(4): a universe name cannot hold \"/\"; the universe is left out"},
      {"[Universe Mars]\nHost=LOCALHOST\nPort=5670\n",
       "u.ini(6): LOCALHOST port 5670 is already another universe; this one is left out"},
  };
  // The good parts around each bad one: they must load whatever comes between.
  const std::string head = "[Universe Demo]\nHost=localhost\nPort=5670\n";
  // The leading newline puts a blank line after the body. The sections carry no prefix, so they
  // also show that Demo stays the default universe when the body names another one.
  const std::string tail = "\n[Citizen 1001]\nName=DemoOwner\n[World Park]\nTitle=The Park\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case needs its own driver, or universes and citizens left from the previous case would
    // be reported as duplicates.
    sim::Driver fresh;
    // ElementsAre with one element demands exactly one problem, so a fault that sets off follow-up
    // messages fails the case.
    EXPECT_THAT(sim::LoadUniverseText(fresh, "u.ini", head + c.body + tail), ElementsAre(c.problem));
    // For the repeated Port this also proves that the first value counts, because the universe is
    // still found at 5670 and not at port 1.
    EXPECT_EQ(fresh.platform().FindUniverse("localhost", 5670), fresh.platform().UniverseByName("Demo"));
    EXPECT_EQ(fresh.EditCitizen("Demo", 1001).name, "DemoOwner");
    EXPECT_EQ(fresh.WorldAttr("Demo", "Park", AW_WORLD_TITLE).s, "The Park");
  }
}

TEST_F(UniverseFileTest, ProblemsComeInTheOrderOfTheFile) {
  const std::string text =
      "Title=early\n"
      "[World Park]\n"
      "Colour=red\n"
      "[Universe Demo]\n"
      "Host=localhost\n"
      "Port=5670\n"
      "Mood=sunny\n";
  EXPECT_THAT(sim::LoadUniverseText(driver, "u.ini", text),
              ElementsAre("u.ini(1): Key=Value before the first section",
                          "u.ini(3): unknown key Colour in [World Park]",
                          "u.ini(7): unknown key Mood in [Universe Demo]"));
  // The world comes before its universe in the file and still belongs to it.
  EXPECT_NE(driver.platform().UniverseByName("Demo")->FindWorld("Park"), nullptr);
}

TEST_F(UniverseFileTest, TheSectionsOfALeftOutUniverseAreSkippedWithoutMoreLines) {
  const std::string text =
      "[Universe Demo]\n"
      "Host=localhost\n"
      "[Citizen 1001]\n"
      "Name=DemoOwner\n"
      "[World Park]\n";
  // Only the universe is reported. Its citizen and world depend on it, and repeating the same
  // cause for each of them would bury the line that needs correcting.
  EXPECT_THAT(sim::LoadUniverseText(driver, "u.ini", text),
              ElementsAre("u.ini(1): [Universe Demo] needs Host= and Port=; the universe is left out"));
  EXPECT_TRUE(driver.platform().universes.empty());

  // With no universe section at all, nothing has explained the failure yet, so here the world does
  // get a line of its own.
  sim::Driver none;
  EXPECT_THAT(sim::LoadUniverseText(none, "u.ini", "[World Park]\n"),
              ElementsAre("u.ini(1): no [Universe <name>] section to hold [World Park]"));
}

TEST_F(UniverseFileTest, AFileThatCannotBeReadSaysSo) {
  qvtest::TempDir dir;
  const std::string path = dir.File("missing.ini");
  // A file that cannot be opened has no line to point at, so the message starts with the path
  // alone.
  EXPECT_THAT(sim::LoadUniverseFile(driver, path),
              ElementsAre(path + ": cannot read the universe file"));
  // The same driver is used again, so this also shows that the failed load left nothing behind
  // that would clash with a later one.
  const std::string good = dir.Write("sim/universe.ini", kFixture);
  EXPECT_THAT(sim::LoadUniverseFile(driver, good), IsEmpty());
  EXPECT_EQ(driver.platform().universes.size(), 2u);
}

TEST_F(UniverseFileTest, TheDemoUniverseLoadsCleanlyForTheDemoCrew) {
  qvtest::TempDir dir;
  // The test reads a copy of the example shipped in the source tree. Changing the numbers,
  // password, worlds or rights in that example therefore means changing the expectations here.
  qvtest::CopySourceFolder("examples/demo/sim", dir.Path());
  ASSERT_THAT(sim::LoadUniverseFile(driver, dir.File("universe.ini")), IsEmpty());
  const sim::Universe* demo = driver.platform().FindUniverse("localhost", 5670);
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->name, "Demo");
  EXPECT_EQ(driver.EditCitizen("Demo", 1001).name, "DemoOwner");
  EXPECT_EQ(driver.EditCitizen("Demo", 1001).privilegePassword, "demo");
  for (const char* world : {"Park", "Harbour"}) {
    const sim::World* w = demo->FindWorld(world);
    ASSERT_NE(w, nullptr) << world;
    EXPECT_TRUE(w->IsCaretaker(1001)) << world;
    EXPECT_TRUE(w->HasRight(AW_WORLD_ENTER_RIGHT, 0)) << world;  // tourists too
  }
}

}  // namespace
}  // namespace sim_universe_file_test
