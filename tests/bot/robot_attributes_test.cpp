// A bot's world and universe attributes on the simulated universe: what the
// reads store and save, the script events they raise, the merge's checks and
// what the writes and the tick steps send.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bot/aw_event_dispatch.h"
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/report.h"
#include "people/owner_register.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_attributes.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/script_blocks.h"
#include "script/script_host.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"

namespace qv {
namespace robot_attributes_test {
namespace {

// Puts one bot on a simulated universe with a hand-driven clock and temporary folders. EnterWorld
// builds the bot and calls Round until it is visible; script events and messages land in events_
// and messages_, and driver_ keeps the SDK calls for the tests to inspect.
class AttributesTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, not as written here: clock_ comes
  // before the scope_ built on it, and dir_ and driver_ exist before this body uses them.
  AttributesTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    driver_.AddUniverse("Home", "home.example", 5670);
    driver_.AddCitizen("Home", 5, "Owner", "pw");
    driver_.AddCitizen("Home", 1, "Admin", "root");
    driver_.AddCitizen("Home", 7, "Guest", "g7");
    // Citizen 5 is the caretaker of Park, which gives the default bot its rights there. Citizen 7
    // serves to be refused, citizen 1 to change the universe.
    driver_.AddWorld("Home", "Park", {5});
    driver_.AddWorld("Home", "Lake");
    central_.SetWorldPath(dir_.Path() + "/World/");
    central_.SetPreferencesPath(dir_.Path() + "/Preferences/");
    aw_init(41);
    // The handlers registered below are plain functions with no central of their own, so it has to
    // be set for them before events arrive.
    SetAwEventCentral(&central_);
    aw_event_set(AW_EVENT_WORLD_ATTRIBUTES, OnAwEventWorldAttributes);
    aw_event_set(AW_EVENT_UNIVERSE_ATTRIBUTES, OnAwEventUniverseAttributes);
    aw_event_set(AW_EVENT_WORLD_DISCONNECT, OnAwEventWorldDisconnect);
    EnableAwLoginCallback(true);
    EnableAwEnterCallback(true);
  }
  ~AttributesTest() override {
    // The bot goes while the central, the SDK and the recorders still exist. events_ and messages_
    // are declared after bot_ and would be destroyed before it, yet its callbacks write to them
    // through this.
    bot_.reset();
    SetAwEventCentral(nullptr);
    aw_term();
  }
  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }

  // A bot of that citizen heading for the world, with its script's attribute events recorded.
  void MakeBot(int citizen, const std::string& password, const std::string& world = "Park") {
    // The new bot is built before the assignment deletes the old one. A test that changes bots
    // resets bot_ first, so that two bots numbered 0 do not share the central.
    bot_ = std::make_unique<TqvRoBot>(0, nullptr, &central_, nullptr);
    bot_->SetBotName("Guide");
    bot_->SetUniverseName("Home");
    bot_->SetUniverseHost("home.example");
    bot_->SetUniversePort(5670);
    bot_->Owners->SetOwner(citizen, password, "Owner", "Home");
    bot_->SetPrivilegePassword(password);
    bot_->TargetState->SetWorld(world);
    bot_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                 int category, TDateTime) {
      messages_.push_back(std::to_string(category) + ":" + text);
    });
    std::string script =
        dir_.Write("events.txt", "[Head]\r\nType=Script\r\n\r\n[Script]\r\nEnd\r\nEvent Seen\r\nEndEvent\r\n");
    TqvActionScript& s = *bot_->ActionScript;
    ASSERT_TRUE(s.LoadFromFile(script));
    // A world read raises 6400, the loss of all objects 2400 and a universe read 6800. They share
    // one event, because the run's EventId tells them apart.
    for (int id : {6400, 2400, 6800}) s.EventHandlerById(id)->AssignEvent("Seen", s.Events());
    // Takes the place of running the script's lines. Event and result go into one number: 6400
    // with result 0 becomes 64000. Runs with event id 0 are left out.
    s.RunLines = [this](const TqvScriptRun& run) {
      if (run.EventId != 0) events_.push_back(run.EventId * 10 + static_cast<int>(bot_->ActionScript->EventResult));
    };
  }

  void Round() {
    // One step of the program: the central, then the bot, then half a second on the manual clock.
    // The clock moves last, so a request is handled at the time the test made it.
    central_.Tick();
    bot_->Tick();
    clock_.AdvanceMs(500);
  }

  // An ASSERT in a helper leaves only the helper, so after a failed entry the test body still goes
  // on.
  void EnterWorld(int citizen = 5, const std::string& password = "pw", const std::string& world = "Park") {
    MakeBot(citizen, password, world);
    // 120 rounds of 500 ms allow one minute of simulated time for login and entry, and the bound
    // ends the loop for a bot that does not get in.
    for (int i = 0; i < 120 && !bot_->IsVisible(); ++i) Round();
    ASSERT_TRUE(bot_->IsVisible());
    // Drops events raised on the way in, so that a test can compare the full list. messages_ is
    // left as it is.
    events_.clear();
  }

  // The technical log's file is a folder and its buffer one line short of a
  // flush: the next line the bot logs throws.
  void BreakTheTecLogAtItsNextLine() {
    const std::string folder = dir_.File("tec-log");
    if (bot_->TecLog.FileName() != folder) {
      std::filesystem::create_directories(folder);
      bot_->SetTecLogFile(folder);
    }
    bool flushed = false;
    // Writes until a flush fails, which gives a known starting point whatever was buffered before.
    // The limit of 200 ends the loop if no flush throws, and the ASSERT then reports it.
    for (int i = 0; i < 200 && !flushed; ++i) {
      try {
        bot_->WriteLogLine("filler", false, true, false);
      } catch (const std::exception&) {
        flushed = true;
      }
    }
    ASSERT_TRUE(flushed);
    for (int i = 0; i < 100; ++i) bot_->WriteLogLine("filler", false, true, false);
  }

  std::string WorldDir() const { return dir_.Path() + "/World/Home/"; }

  // The two records the attribute reads write: the file, what its report
  // names, and the read that writes it.
  struct RecordRow {
    std::string file, what;
    std::function<bool()> read;
    bool readChecked;  // the read succeeds even while its record cannot be written
  };
  std::vector<RecordRow> RecordRows() {
    return {
        {WorldDir() + "Park.wld", "world", [this] { return bot_->ReadWorldAttributes(false); }, true},
        {WorldDir() + "_Universe.uni", "universe", [this] { return bot_->ReadUniverseAttributes(); }, false},
    };
  }
  std::string Read(const std::string& path) const {
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
  }
  // Counts the calls since the driver was made, failed ones included, so a second check in a test
  // has to expect the running total.
  size_t Calls(const char* name) const { return driver_.Calls(name).size(); }

  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  sim::Driver driver_;
  TqvBotCentral central_;
  std::unique_ptr<TqvRoBot> bot_;
  std::vector<int> events_;  // event id * 10 + result
  std::vector<std::string> messages_;
};

// Every change of the world's attributes writes its records: one that cannot
// be written is said once, and once more when it is written again.
TEST_F(AttributesTest, ARecordThatCannotBeWrittenIsSaidOnceAndAgainWhenItIsWritten) {
  EnterWorld();
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  for (const RecordRow& row : RecordRows()) {
    const auto read = [&row] {
      if (row.readChecked) {
        ASSERT_TRUE(row.read());
      } else {
        row.read();
      }
    };
    journal.clear();
    // create_directories cannot pass through a regular file, so a record already written has to go
    // first.
    std::filesystem::remove(row.file);
    ASSERT_TRUE(std::filesystem::create_directories(row.file + "/blocker"));  // a folder where the file goes
    // Three failed reads followed by two good ones have to give two lines: a warning from the
    // first failure and an info line from the first success.
    for (int i = 0; i < 3; ++i) read();
    std::filesystem::remove_all(row.file);
    read();
    read();
    ASSERT_EQ(journal.size(), 2u) << row.what;
    EXPECT_EQ(journal[0].first, Severity::Warning);
    EXPECT_NE(journal[0].second.find("Bot Guide: Cannot create file \"" + row.file + "\""), std::string::npos)
        << journal[0].second;
    EXPECT_NE(journal[0].second.find("; the " + row.what + " attributes are not recorded until it can be written"),
              std::string::npos)
        << journal[0].second;
    EXPECT_EQ(journal[1], std::make_pair(Severity::Info, "Bot Guide: the " + row.what + " attributes are recorded again"));
    EXPECT_TRUE(FileExists(row.file)) << row.what;
  }
  previous.Restore();
}

// The trouble of a record is said only when it starts and when it ends: a
// log that cannot take the line must not keep either from the journal.
TEST_F(AttributesTest, ARecordTroubleReachesTheJournalEvenWhenTheLogCannotTakeIt) {
  EnterWorld();
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  for (const RecordRow& row : RecordRows()) {
    SCOPED_TRACE(row.what);
    journal.clear();
    std::filesystem::remove(row.file);
    ASSERT_TRUE(std::filesystem::create_directories(row.file + "/blocker"));  // a folder where the file goes
    for (int i = 0; i < 2; ++i) {
      // A read may use up the prepared failure, so the log is armed again before each one. Two
      // failed reads and one good one still have to leave two journal lines, and the log's
      // exception must not come out of the read.
      BreakTheTecLogAtItsNextLine();
      EXPECT_NO_THROW(row.read());
    }
    std::filesystem::remove_all(row.file);
    BreakTheTecLogAtItsNextLine();
    EXPECT_NO_THROW(row.read());
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].first, Severity::Warning);
    // rfind with position 0 matches only at the start, so nothing may stand in front of the bot's
    // name.
    EXPECT_EQ(journal[0].second.rfind("Bot Guide: Cannot create file \"" + row.file + "\"", 0), 0u)
        << journal[0].second;
    EXPECT_EQ(journal[1], std::make_pair(Severity::Info, "Bot Guide: the " + row.what + " attributes are recorded again"));
  }
  previous.Restore();
}

TEST_F(AttributesTest, TheWorldReadStoresEveryAttributeInListOrderAndSavesTheFile) {
  // A CR LF pair becomes one {newline} and a lone LF becomes {lf}, so the value fits on one line
  // of the file and the two kinds stay distinct.
  driver_.SetWorldString("Home", "Park", AW_WORLD_WELCOME_MESSAGE, "Hello\r\nand welcome\nhere");
  driver_.SetWorldFloat("Home", "Park", AW_WORLD_WATER_LEVEL, 1.5f);
  driver_.SetWorldFloat("Home", "Park", AW_WORLD_LIGHT_X, 0.25f);
  driver_.SetWorldFloat("Home", "Park", AW_WORLD_GRAVITY, 2.0f);
  driver_.SetWorldBool("Home", "Park", AW_WORLD_ALLOW_FLYING, true);
  driver_.SetWorldInt("Home", "Park", AW_WORLD_FOG_RED, 12);
  EnterWorld();
  ASSERT_TRUE(bot_->ReadWorldAttributes(true));

  const TStringList& a = bot_->WorldAttributes;
  ASSERT_EQ(a.Count(), 136);
  EXPECT_EQ(a[0], "WorldName=Park");
  EXPECT_EQ(a[1], "Title=");  // an empty text keeps its line
  EXPECT_EQ(a[3], "BuildNumber=80");
  EXPECT_EQ(a[a.Count() - 2], "DisableMultipleMedia=0");
  EXPECT_EQ(a[a.Count() - 1], "EminentDomainCapability=-1");  // caretaker here
  // Booleans are stored as -1 and 0. Floats differ by key: a Gravity of 2 is written as 2.0, while
  // a WaterLevel of 1.5 is written as 1.50.
  EXPECT_EQ(a.Values("AllowFlying"), "-1");
  EXPECT_EQ(a.Values("DisableChat"), "0");
  EXPECT_EQ(a.Values("FogRed"), "12");
  EXPECT_EQ(a.Values("WorldLightX"), "0.25");
  EXPECT_EQ(a.Values("Gravity"), "2.0");
  EXPECT_EQ(a.Values("WaterLevel"), "1.50");
  EXPECT_EQ(a.Values("TerrainOffset"), "0.00");
  EXPECT_EQ(a.Values("CaretakerCapability"), "-1");
  EXPECT_EQ(a.IndexOfName("AvatarsInScene"), -1);
  EXPECT_EQ(bot_->WorldAttributesEdit.Text(), a.Text());
  EXPECT_EQ(bot_->TargetState->World, "Park");

  TStringList file;
  file.LoadFromFile(WorldDir() + "Park.wld");
  ASSERT_EQ(file.Count(), 136);
  EXPECT_EQ(file[2], "WelcomeMessage=Hello{newline}and welcome{lf}here");
  EXPECT_EQ(file[0], "WorldName=Park");
  EXPECT_EQ(events_, std::vector<int>{64000});
}

// The world's attributes in list order with their SDK numbers (key=number).
const char* const kWorldTable =
    "WorldName=41,Title=42,WelcomeMessage=64,BuildNumber=60,CreationTimeStamp=58,MaxUsers=90,Size=91,"
    "ObjectCount=92,Expiration=93,TerrainTimestamp=102,ObjectPath=45,HomePage=59,Backdrop=43,Ground=44,"
    "SkyBox=96,ObjectRefresh=46,RestrictedRadius=55,MaxLightRadius=95,CellLimit=67,Rating=63,"
    "MinimumVisibility=97,FogRed=51,FogGreen=52,FogBlue=53,RepeatingGround=98,DisableCreateURL=62,"
    "AllowPassthru=69,AllowTouristWhisper=76,AllowFlying=70,AllowTeleport=71,AllowObjectSelect=72,"
    "AllowAvatarCollision=86,Allow3AxisRotation=101,EnableTerrain=100,WorldEntryPoint=103,WorldKeywords=99,"
    "CaretakerCapability=54,BuildCapability=68,EjectCapability=66,PublicSpeakerCapability=56,"
    "SpeakCapability=74,BotsRight=73,BuildRight=47,EminentDomainRight=48,EjectRight=65,EnterRight=49,"
    "PublicSpeakerRight=57,SpeakRight=75,SpecialObjectsRight=50,SpecialCommandsRight=94,WorldLightX=77,"
    "WorldLightY=78,WorldLightZ=79,WorldLightRed=80,WorldLightGreen=81,WorldLightBlue=82,"
    "WorldAmbientLightRed=83,WorldAmbientLightGreen=84,WorldAmbientLightBlue=85,WorldFogEnable=87,"
    "WorldFogMinimum=88,WorldFogMaximum=89,SkyNRed=104,SkyNGreen=105,SkyNBlue=106,SkyWRed=113,"
    "SkyWGreen=114,SkyWBlue=115,SkySRed=107,SkySGreen=108,SkySBlue=109,SkyERed=110,SkyEGreen=111,"
    "SkyEBlue=112,SkyTRed=116,SkyTGreen=117,SkyTBlue=118,SkyBRed=119,SkyBGreen=120,SkyBBlue=121,"
    "Clouds1Texture=122,Clouds1Mask=123,Clouds1SpeedX=125,Clouds1SpeedZ=126,Clouds1Opacity=127,"
    "Clouds1Tile=124,Clouds2Texture=128,Clouds2Mask=129,Clouds2SpeedX=131,Clouds2SpeedZ=132,"
    "Clouds2Opacity=133,Clouds2Tile=130,Clouds3Texture=134,Clouds3Mask=135,Clouds3SpeedX=137,"
    "Clouds3SpeedZ=138,Clouds3Opacity=139,Clouds3Tile=136,AllowCitizenWhisper=141,DisableChat=140,"
    "AlwaysShowNames=142,DisableAvatarList=143,AvatarRefreshRate=144,WaterTopTexture=145,WaterTopMask=146,"
    "WaterBottomTexture=147,WaterBottomMask=148,WaterOpacity=149,WaterRed=150,WaterGreen=151,WaterBlue=152,"
    "WaterLevel=153,WaterSurfaceMove=154,WaterWaveMove=155,WaterSpeed=156,WaterVisibility=166,"
    "WaterBuoyancy=172,EnableWater=157,WorldLightTexture=159,WorldLightMask=160,WorldLightDrawSize=161,"
    "WorldLightDrawBright=163,WorldLightDrawFront=162,TerrainAmbient=164,TerrainDiffuse=165,"
    "SoundFootstep=167,SoundWaterEnter=168,SoundWaterExit=169,Gravity=171,AllowTouristBuild=173,"
    "EnableReferer=174,WaterUnderTerrain=175,TerrainOffset=176,SoundAmbient=170,DisableMultipleMedia=178,"
    "EminentDomainCapability=158";

// What the bot itself may do, by number in kWorldTable: caretaker 54, public speaker 56, eject 66,
// build 68, speak 74 and eminent domain 158. The values depend on who is logged in, so the tests
// do not set them on the world.
bool IsCapability(int n) { return n == 54 || n == 56 || n == 66 || n == 68 || n == 74 || n == 158; }
// Fourteen of the table's 136 numbers match: name 41, creation time 58, build 60, the four from 90
// to 93, terrain time 102 and the six capabilities. The other 122 are what a write sends, so a
// change here must keep the counts in the write tests in step.
bool IsReadOnly(int n) { return n == 41 || n == 58 || n == 60 || (n >= 90 && n <= 93) || n == 102 || IsCapability(n); }

// Gives the attributes values made from their own numbers, reads them back by key and writes them
// out again, so that an exchanged number shows as a wrong value. FogRed is 51 and must read 153;
// AllowFlying is 70, an even number, and must read 0.
TEST_F(AttributesTest, EveryWorldAttributeIsReadAndWrittenUnderItsOwnNumber) {
  TStringList table;
  table.SetCommaText(kWorldTable);
  ASSERT_EQ(table.Count(), 136);
  // A value of its own for every attribute the world stores.
  auto expected = [](int n) -> std::string {
    // A quarter is exact in a float and needs two decimals, so the text is the same for keys
    // formatted like Gravity and keys formatted like WaterLevel.
    switch (sim::FindAttr(n)->type) {
      case sim::AttrType::Int: return std::to_string(n * 3);
      case sim::AttrType::Float: return std::to_string(n) + ".25";
      case sim::AttrType::Bool: return n % 2 ? "-1" : "0";
      default: return "v" + std::to_string(n);
    }
  };
  EnterWorld();
  for (int i = 0; i < table.Count(); ++i) {
    int n = std::stoi(table.ValueFromIndex(i));
    ASSERT_NE(sim::FindAttr(n), nullptr) << n;
    // The name was fixed when the world was added and the capabilities depend on the bot, so they
    // get no value here and are checked separately after the read.
    if (n == 41 || IsCapability(n)) continue;
    switch (sim::FindAttr(n)->type) {
      case sim::AttrType::Int: driver_.SetWorldInt("Home", "Park", n, n * 3); break;
      case sim::AttrType::Float: driver_.SetWorldFloat("Home", "Park", n, static_cast<float>(n) + 0.25f); break;
      case sim::AttrType::Bool: driver_.SetWorldBool("Home", "Park", n, n % 2 == 1); break;
      default: driver_.SetWorldString("Home", "Park", n, "v" + std::to_string(n)); break;
    }
  }
  Round();
  ASSERT_TRUE(bot_->ReadWorldAttributes(false));
  ASSERT_EQ(bot_->WorldAttributes.Count(), 136);
  for (int i = 0; i < table.Count(); ++i) {
    std::string key = table.Names(i);
    int n = std::stoi(table.ValueFromIndex(i));
    EXPECT_EQ(bot_->WorldAttributes.Names(i), key);
    std::string value = bot_->WorldAttributes.ValueFromIndex(i);
    if (n == 41)
      EXPECT_EQ(value, "Park");
    else if (IsCapability(n))
      EXPECT_EQ(value, "-1") << key;  // a caretaker holds every capability
    else
      EXPECT_EQ(value, expected(n)) << key;
  }

  // Sent back unchanged, each writable attribute carries the world's own value.
  ASSERT_EQ(bot_->WriteWorldAttributes(), 0);
  auto calls = driver_.Calls("aw_world_attributes_change");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].attrs.size(), 122u);
  for (int i = 0; i < table.Count(); ++i) {
    int n = std::stoi(table.ValueFromIndex(i));
    if (IsReadOnly(n)) {
      EXPECT_EQ(calls[0].attrs.count(n), 0u) << n;
    } else {
      ASSERT_EQ(calls[0].attrs.count(n), 1u) << n;
      EXPECT_EQ(sim::ValueText(calls[0].attrs.at(n)), sim::ValueText(driver_.WorldAttr("Home", "Park", n))) << n;
    }
  }
}

TEST_F(AttributesTest, TheTitleIndexMapsCleanedTitlesToTheWorld) {
  EnterWorld();
  // Cleaning trims the ends, turns square brackets into braces and shortens each pair of spaces
  // once: the two before Park become one, the three before Tour become two.
  driver_.SetWorldString("Home", "Park", AW_WORLD_TITLE, "  [Old]  Park   Tour ");
  ASSERT_TRUE(bot_->ReadWorldAttributes(false));
  driver_.SetWorldString("Home", "Park", AW_WORLD_TITLE, "");
  ASSERT_TRUE(bot_->ReadWorldAttributes(false));
  TIniFile index(WorldDir() + "_World_Title.wti");
  EXPECT_EQ(index.ReadString("{Old} Park  Tour", "Name", "-"), "Park");  // one pass of pairs
  EXPECT_EQ(index.ReadString("Park", "Name", "-"), "Park");             // an empty title: the world name

  // A line break in a title must not split its section header.
  driver_.SetWorldString("Home", "Park", AW_WORLD_TITLE, "Two\r\n[Lines]");
  ASSERT_TRUE(bot_->ReadWorldAttributes(false));
  TIniFile again(WorldDir() + "_World_Title.wti");
  EXPECT_EQ(again.ReadString("Two {Lines}", "Name", "-"), "Park");
  TStringList sections;
  again.ReadSections(sections);
  // The three titles read so far each keep a section: the old title, the world name for the empty
  // one, and the two-line one. A header broken at the line end would change this count.
  EXPECT_EQ(sections.Count(), 3);
}

TEST_F(AttributesTest, AFailingScriptHandlerStillLeavesTheEditCopyFresh) {
  EnterWorld();
  bot_->ReadWorldAttributes(true);
  // Replaces the recorder, so events_ gets nothing from here on. The exception leaves through
  // ReadWorldAttributes itself.
  bot_->ActionScript->RunLines = [](const TqvScriptRun& run) {
    if (run.EventId == 6400) throw std::runtime_error("handler broke");
  };
  driver_.SetWorldString("Home", "Park", AW_WORLD_TITLE, "Fresh");
  // This draft must be gone in spite of the throw, so the refresh of the edit copy may not depend
  // on the handler returning normally.
  bot_->WorldAttributesEdit.SetValue("Title", "draft");
  EXPECT_THROW(bot_->ReadWorldAttributes(false), std::runtime_error);
  EXPECT_EQ(bot_->WorldAttributesEdit.Values("Title"), "Fresh");
}

// Event 2400 needs a build of at least 28, a drop of the object count to 0 and a read that is not
// the first after entering. At build 28 a drop from 5 to 0 raises it after the read's own 6400; at
// 27 LastObjectCount stays -1 and 6400 comes alone.
TEST_F(AttributesTest, AWorldWhoseObjectsAllVanishTellsTheScriptOnlyFromBuild28) {
  struct Case {
    int build;
    bool firstReadAfterDrop;
    std::int32_t lastCount;
    bool gone;
  };
  const Case cases[] = {
      {27, false, -1, false},
      {28, false, 0, true},
      {28, true, 0, false},  // the first read after entering never counts as a drop
  };
  EnterWorld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    driver_.SetWorldInt("Home", "Park", AW_WORLD_BUILD_NUMBER, c.build);
    driver_.SetWorldInt("Home", "Park", AW_WORLD_OBJECT_COUNT, 5);
    // Passing true marks a first read. From build 28 on it sets the earlier count to 5 without
    // comparing it with what the previous row left.
    bot_->ReadWorldAttributes(true);
    driver_.SetWorldInt("Home", "Park", AW_WORLD_OBJECT_COUNT, 0);
    events_.clear();
    bot_->ReadWorldAttributes(c.firstReadAfterDrop);
    EXPECT_EQ(bot_->LastObjectCount, c.lastCount);
    std::vector<int> expected{64000};
    if (c.gone) expected.push_back(24000);
    EXPECT_EQ(events_, expected);
  }
}

TEST_F(AttributesTest, OldBuildsAreFlaggedAndTerrainStampsKeptFromBuild39) {
  struct Case {
    int build;
    bool old19, old21;
    std::int32_t stamp;
  };
  // Build 18 raises both flags, 20 only the second and 38 neither. The rows climb in build number
  // on one bot, so a stamp of 0 up to 38 shows that the world's 777 was passed over there.
  const Case cases[] = {{18, true, true, 0}, {20, false, true, 0}, {38, false, false, 0}, {39, false, false, 777}};
  EnterWorld();
  driver_.SetWorldInt("Home", "Park", AW_WORLD_TERRAIN_TIMESTAMP, 777);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    driver_.SetWorldInt("Home", "Park", AW_WORLD_BUILD_NUMBER, c.build);
    bot_->ReadWorldAttributes(false);
    EXPECT_EQ(bot_->OldWorldBuild19, c.old19);
    EXPECT_EQ(bot_->OldWorldBuild21, c.old21);
    EXPECT_EQ(bot_->LastTerrainTimestamp, c.stamp);
  }
}

TEST_F(AttributesTest, WhenTheInstanceCannotBeSelectedOnlyTheEditCopyIsRefreshed) {
  EnterWorld();
  bot_->ReadWorldAttributes(true);
  bot_->WorldAttributesEdit.SetValue("Title", "draft");
  int instance = bot_->SdkInstance;
  // Stands for an instance the SDK cannot select. The real number is put back right after the
  // read, so that the teardown deals with the real instance.
  bot_->SdkInstance = 0;
  events_.clear();
  EXPECT_FALSE(bot_->ReadWorldAttributes(false));
  bot_->SdkInstance = instance;
  EXPECT_EQ(bot_->WorldAttributesEdit.Values("Title"), "");
  EXPECT_EQ(bot_->WorldAttributes.Count(), 136);
  EXPECT_TRUE(events_.empty());
}

TEST_F(AttributesTest, ADriverChangeReachesTheWorldFile) {
  EnterWorld();
  bot_->ReadWorldAttributes(true);
  driver_.SetWorldString("Home", "Park", AW_WORLD_TITLE, "Renamed Park");
  driver_.SetWorldInt("Home", "Park", AW_WORLD_CELL_LIMIT, 250);
  Round();  // the world announces the change
  bot_->ReadWorldAttributes(false);
  std::string file = Read(WorldDir() + "Park.wld");
  // The line ends on both sides make this match a whole line, which works because Title is not the
  // first line of the file.
  EXPECT_NE(file.find("\r\nTitle=Renamed Park\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nCellLimit=250\r\n"), std::string::npos);
  TIniFile index(WorldDir() + "_World_Title.wti");
  EXPECT_EQ(index.ReadString("Renamed Park", "Name", "-"), "Park");
}

// ---- merge -----------------------------------------------------------------------------------

TEST_F(AttributesTest, TheMergeTakesOnlyValuesThatPassTheirCheck) {
  struct Case {
    const char* key;
    const char* before;  // nullptr: the target has no line
    const char* value;
    bool allowNew;
    const char* after;  // nullptr: no line afterwards
  };
  // Read a row as old value, offered value and result. FogRed takes 255 but not 256 or -1,
  // CellLimit starts at 1 and ObjectRefresh at 0, and 4000000000 does not fit a signed 32-bit
  // number. With allowNew a missing Title is added, but a missing FogRed is not.
  const Case cases[] = {
      {"Title", nullptr, "New", true, "New"},
      {"Title", nullptr, "New", false, nullptr},
      {"Title", "Old", "", false, ""},  // an empty text still gives a line
      {"FogRed", nullptr, "10", true, nullptr},
      {"FogRed", "1", "255", false, "255"},
      {"FogRed", "1", "256", false, "1"},
      {"FogRed", "1", "-1", false, "1"},
      {"Rating", "1", "4", false, "4"},
      {"Rating", "1", "5", false, "1"},
      {"Rating", "1", " 4", false, "1"},  // compared as written
      {"MinimumVisibility", "60", "35", false, "60"},
      {"MinimumVisibility", "60", "100", false, "100"},
      {"CellLimit", "9", "0", false, "9"},
      {"CellLimit", "9", "1", false, "1"},
      {"CellLimit", "9", "x", false, "9"},
      {"ObjectRefresh", "9", "0", false, "0"},
      {"ObjectRefresh", "9", "-1", false, "9"},
      {"WorldFogMinimum", "9", "-5", false, "-5"},
      {"WorldFogMinimum", "9", "4000000000", false, "9"},
      {"AllowFlying", "0", "yes", false, "0"},
      {"AllowFlying", "0", " -1 ", false, " -1 "},  // checked trimmed, stored as given
      {"AvatarsInScene", "0", "-1", false, "-1"},
      {"AvatarsInScene", "0", "1", false, "0"},
      {"WorldLightX", "0.0", "1.5", false, "1.5"},
      {"WorldLightX", "0.0", "1,5", false, "0.0"},
      {"DisableMultipleMedia", "0", "2.5", false, "2.5"},
      {"DisableMultipleMedia", "0", "on", false, "0"},
      {"WorldName", "Park", "Lake", true, "Park"},  // read-only keys never merge
      {"BuildNumber", "80", "99", false, "80"},
  };
  MakeBot(5, "pw");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    TStringList target, source;
    if (c.before) target.Add(std::string(c.key) + "=" + c.before);
    source.Add(std::string(c.key) + "=" + c.value);
    ASSERT_TRUE(bot_->MergeWorldAttributes(&target, &source, c.allowNew));
    if (c.after) {
      ASSERT_EQ(target.Count(), 1);
      EXPECT_EQ(target[0], std::string(c.key) + "=" + c.after);
    } else {
      EXPECT_EQ(target.Count(), 0);
    }
  }
  TStringList list;
  EXPECT_FALSE(bot_->MergeWorldAttributes(nullptr, &list, true));
  EXPECT_FALSE(bot_->MergeWorldAttributes(&list, nullptr, true));
}

// ---- writes and the tick's steps ---------------------------------------------------------------

TEST_F(AttributesTest, ARequestedChangeIsSentWithTheWritableAttributesOnly) {
  EnterWorld();
  bot_->ReadWorldAttributes(true);
  TStringList& edit = bot_->WorldAttributesEdit;
  edit.SetValue("Title", "New title");
  // 300 characters go in and 255 reach the world: a longer text is cut, not refused.
  edit.SetValue("WelcomeMessage", std::string(300, 'w'));
  edit.SetValue("CellLimit", "lots");      // not a number: skipped
  edit.SetValue("Gravity", "heavy");       // likewise
  edit.SetValue("AllowFlying", "yes");     // any text but "0" is true
  edit.SetValue("BuildNumber", "99");      // read-only: never sent
  edit.SetValue("WaterLevel", "1e300");    // beyond what the SDK takes
  // The request notes the world it was made in, and the next tick sends it only if the bot is
  // still there.
  bot_->RequestWorldAttributesChange();
  EXPECT_EQ(bot_->WorldAttributesChangeWorld, "Park");
  Round();
  EXPECT_FALSE(bot_->WorldAttributesChangeRequested);
  auto calls = driver_.Calls("aw_world_attributes_change");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rc, 0);
  // Three of the 122 writable attributes drop out: CellLimit, Gravity and WaterLevel, whose 1e300
  // is far beyond a float. BuildNumber is not subtracted, since it is not among the 122.
  EXPECT_EQ(calls[0].attrs.size(), 122u - 3u);
  EXPECT_EQ(calls[0].attrs.count(AW_WORLD_CELL_LIMIT), 0u);
  EXPECT_EQ(driver_.WorldAttr("Home", "Park", AW_WORLD_TITLE).s, "New title");
  EXPECT_EQ(driver_.WorldAttr("Home", "Park", AW_WORLD_WELCOME_MESSAGE).s, std::string(255, 'w'));
  EXPECT_TRUE(driver_.WorldAttr("Home", "Park", AW_WORLD_ALLOW_FLYING).i != 0);
  EXPECT_EQ(driver_.WorldAttr("Home", "Park", AW_WORLD_CELL_LIMIT).i, 1000);
  EXPECT_EQ(driver_.WorldAttr("Home", "Park", AW_WORLD_BUILD_NUMBER).i, 80);
}

TEST_F(AttributesTest, AnEditForAnotherWorldIsNeverSent) {
  EnterWorld();
  bot_->ReadWorldAttributes(true);
  bot_->WorldAttributesEdit.SetValue("Title", "Stale");
  // Requested for a world the bot has left since.
  bot_->RequestWorldAttributesChange();
  // Overwriting the noted world stands for a bot that moved on after the request.
  bot_->WorldAttributesChangeWorld = "Lake";
  Round();
  // A stale request is dropped rather than kept, so it cannot go out at a later tick.
  EXPECT_FALSE(bot_->WorldAttributesChangeRequested);
  // An edit list that names another world.
  bot_->WorldAttributesEdit.SetValue("WorldName", "park");
  EXPECT_EQ(bot_->WriteWorldAttributes(), -1);
  EXPECT_EQ(Calls("aw_world_attributes_change"), 0u);
  EXPECT_EQ(driver_.WorldAttr("Home", "Park", AW_WORLD_TITLE).s, "");
}

TEST_F(AttributesTest, AWorldRefusesChangesFromBotsWithoutCaretakerRights) {
  EnterWorld(7, "g7");
  bot_->ReadWorldAttributes(true);
  bot_->WorldAttributesEdit.SetValue("Title", "Mine");
  // The refusal comes back as the SDK's own code, unlike the -1 for an edit that names another
  // world.
  EXPECT_EQ(bot_->WriteWorldAttributes(), AW_RC_NOT_ALLOWED);
  EXPECT_EQ(driver_.WorldAttr("Home", "Park", AW_WORLD_TITLE).s, "");
}

TEST_F(AttributesTest, TheRegistryIsReloadedOnlyByACaretakerAndFailuresAreReported) {
  EnterWorld();
  bot_->ReadWorldAttributes(true);
  bot_->RegistryReloadRequested = true;
  Round();
  EXPECT_EQ(Calls("aw_world_reload_registry"), 1u);
  // Makes the next call fail with 477. The request flag is cleared all the same, so a failed
  // reload is reported and not tried again at each tick.
  driver_.FailNext("aw_world_reload_registry", 477);
  bot_->RegistryReloadRequested = true;
  messages_.clear();
  Round();
  EXPECT_FALSE(bot_->RegistryReloadRequested);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "20:Guide can not reload the registry, reason 477");

  // Citizen 5 is still caretaker for the SDK, but the bot goes by the capability in its stored
  // attributes, so changing that list is enough to stop the call. The total stays 2: one success
  // and one failure.
  bot_->WorldAttributes.SetValue("CaretakerCapability", "0");
  bot_->RegistryReloadRequested = true;
  Round();
  EXPECT_EQ(Calls("aw_world_reload_registry"), 2u);
}

// ---- universe --------------------------------------------------------------------------------

TEST_F(AttributesTest, TheUniverseReadStoresNonEmptyValuesTheClockAndTheFile) {
  driver_.SetUniverseTime("Home", true, -90);  // the universe lags 90 seconds behind
  driver_.SetUniverseString("Home", AW_UNIVERSE_WORLD_START, "Park");
  EnterWorld();
  // A leftover of the older layout, which the read has to delete while it writes _Universe.uni.
  std::string oldFile = dir_.Write("World/Home/_Universe.txt", "old");
  ASSERT_TRUE(bot_->ReadUniverseAttributes());
  const TStringList& u = bot_->UniverseAttributes;
  EXPECT_EQ(u[0], "UniBrowserMinimum=0");
  EXPECT_EQ(u.Values("UniWorldStart"), "Park");
  EXPECT_EQ(u.Values("UniBuildNumber"), "80");
  EXPECT_EQ(u.Values("UniAllowTourists"), "-1");
  EXPECT_EQ(u.IndexOfName("UniWelcomeMessage"), -1);  // empty texts leave no line
  // Four of the 17 attributes are empty texts here and leave no line, which makes 13. The world
  // list differs: an empty Title keeps its line there.
  EXPECT_EQ(u.Count(), 17 - 4);
  EXPECT_TRUE(bot_->UniverseClockKnown);
  // The offset is kept in days and is positive when the universe is behind: 90 seconds are 90 /
  // 86400, about 0.00104. The check allows one second of difference.
  EXPECT_NEAR(bot_->UniverseClockOffset * 86400, 90, 1.0);
  EXPECT_EQ(Read(WorldDir() + "_Universe.uni"), u.Text());
  EXPECT_FALSE(FileExists(oldFile));
  EXPECT_EQ(events_, std::vector<int>{68000});

  // Without a time from the universe the earlier offset must not linger, so it falls back to 0.
  driver_.SetUniverseTime("Home", false);
  bot_->ReadUniverseAttributes();
  EXPECT_FALSE(bot_->UniverseClockKnown);
  EXPECT_EQ(bot_->UniverseClockOffset, 0);
}

TEST_F(AttributesTest, NoUniverseReadWithoutALogin) {
  // No Round is run, so the bot does not log in.
  MakeBot(5, "pw");
  EXPECT_FALSE(bot_->ReadUniverseAttributes());
  EXPECT_TRUE(events_.empty());
}

TEST_F(AttributesTest, TheOldPeopleFileBecomesAPplFileWithEncodedSections) {
  EnterWorld();
  std::string oldPeople = bot_->GetOldPeopleFileName();
  ASSERT_FALSE(oldPeople.empty());
  DeleteFile(bot_->GetPeopleFileName());  // as before the first login of the newer layout
  TStringList lines;
  // Angle brackets come out as encoded square ones: Joe <3> becomes Joe+%5B3%5D, with + for the
  // space, and the blanks after the header are gone. Key lines and the plain or empty headers pass
  // unchanged.
  for (const char* line : {"[Universe]", "LastLogin=1", "[Joe <3>]  ", "Greet1=hi", "[ab]", "[]", "[folders]"})
    lines.Add(line);
  lines.SaveToFile(oldPeople);
  ASSERT_TRUE(bot_->ReadUniverseAttributes());
  EXPECT_FALSE(FileExists(oldPeople));
  EXPECT_EQ(Read(bot_->GetPeopleFileName()),
            "[Universe]\r\nLastLogin=1\r\n[Joe+%5B3%5D]\r\nGreet1=hi\r\n[ab]\r\n[]\r\n[folders]\r\n");

  // With both files present, older data neither overwrite the newer file nor vanish.
  lines.SaveToFile(oldPeople);
  ASSERT_TRUE(bot_->ReadUniverseAttributes());
  EXPECT_TRUE(FileExists(oldPeople));
  EXPECT_NE(Read(bot_->GetPeopleFileName()).find("[Joe+%5B3%5D]"), std::string::npos);
}

TEST_F(AttributesTest, AnOldPeopleFileThatCannotBeConvertedIsKeptAndTheUniverseStillRead) {
  EnterWorld();
  std::string oldPeople = bot_->GetOldPeopleFileName();
  TStringList lines;
  lines.Add("[Joe <3>]");
  lines.SaveToFile(oldPeople);
  DeleteFile(bot_->GetPeopleFileName());
  ForceDirectories(bot_->GetPeopleFileName());  // a folder where the new file would go
  ASSERT_TRUE(bot_->ReadUniverseAttributes());
  EXPECT_TRUE(FileExists(oldPeople));
  // The failed conversion must not end the read: the attributes are stored and event 6800 still
  // follows.
  EXPECT_EQ(bot_->UniverseAttributes.Values("UniBuildNumber"), "80");
  EXPECT_EQ(events_, std::vector<int>{68000});
}

// The older people and universe files are converted and deleted only inside
// the universe's folders, never through a link: with those folders swapped
// for links to folders outside, nothing there is written or deleted, and each
// file left is said once, by name.
TEST_F(AttributesTest, OlderUniverseFilesAreTouchedOnlyInsideTheirFolders) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  EnterWorld();
  qvtest::TempDir outside;
  const std::string prefs = dir_.Path() + "/Preferences/Home";
  const std::string world = dir_.Path() + "/World/Home";
  // symlink fails on an existing path, so the real folders have to be removed first.
  std::filesystem::remove_all(prefs);
  std::filesystem::remove_all(world);
  ASSERT_TRUE(ForceDirectories(outside.File("Prefs")));
  ASSERT_TRUE(ForceDirectories(outside.File("World")));
  ASSERT_EQ(::symlink(outside.File("Prefs").c_str(), prefs.c_str()), 0);
  ASSERT_EQ(::symlink(outside.File("World").c_str(), world.c_str()), 0);
  // The bot supplies the names, the test the place: written under outside, these are the files the
  // bot finds through the links.
  const std::string oldPeople = outside.File("Prefs/" + ExtractFileName(bot_->GetOldPeopleFileName()));
  const std::string people = outside.File("Prefs/" + ExtractFileName(bot_->GetPeopleFileName()));
  const std::string oldUniverse = outside.File("World/_Universe.txt");
  ASSERT_TRUE(AtomicWriteFile(oldPeople, "[Joe <3>]\r\nGreet1=hi\r\n"));
  ASSERT_TRUE(AtomicWriteFile(oldUniverse, "old"));
  journal.clear();
  ASSERT_TRUE(bot_->ReadUniverseAttributes());
  EXPECT_EQ(Read(oldPeople), "[Joe <3>]\r\nGreet1=hi\r\n");
  EXPECT_FALSE(FileExists(people));
  EXPECT_EQ(Read(oldUniverse), "old");
  for (const std::string& file : {oldPeople, oldUniverse}) {
    int said = 0;
    // A bool adds 0 or 1, so said counts the warnings that hold both the file's name and the word
    // outside.
    for (const auto& [severity, text] : journal)
      said += severity == Severity::Warning && text.find(ExtractFileName(file)) != std::string::npos &&
              text.find("outside") != std::string::npos;
    EXPECT_EQ(said, 1) << file;
  }
  previous.Restore();
}

// The people file of the newer layout is written from the older one only
// while it is missing or an empty file of its own: a link standing in its
// place is never written through, and both files stay.
TEST_F(AttributesTest, AnOldPeopleFileIsNeverWrittenThroughALinkInPlaceOfTheNewerFile) {
  EnterWorld();
  qvtest::TempDir outside;
  const std::string oldPeople = bot_->GetOldPeopleFileName();
  const std::string people = bot_->GetPeopleFileName();
  const std::string elsewhere = outside.File("empty.txt");
  // The target is empty on purpose: an empty newer file may be filled, so the link alone has to
  // stop the conversion.
  ASSERT_TRUE(AtomicWriteFile(elsewhere, ""));
  DeleteFile(people);
  ASSERT_EQ(::symlink(elsewhere.c_str(), people.c_str()), 0);
  ASSERT_TRUE(AtomicWriteFile(oldPeople, "[Joe <3>]\r\n"));
  ASSERT_TRUE(bot_->ReadUniverseAttributes());
  EXPECT_EQ(Read(elsewhere), "");
  EXPECT_EQ(Read(oldPeople), "[Joe <3>]\r\n");
  struct stat st {};
  // lstat describes the link itself where stat would follow it, so this shows that the link was
  // not replaced by a file.
  ASSERT_EQ(::lstat(people.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The universe's folders are made with its instance: one that cannot be made
// is said once, naming it, not at every new instance, and once more when all
// are made again.
TEST_F(AttributesTest, AUniverseFolderThatCannotBeMadeIsSaidOnceAndAgainWhenItIsMade) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  MakeBot(5, "pw");
  ASSERT_TRUE(ForceDirectories(dir_.Path() + "/World"));
  // A file at World/Home blocks that one folder; the one under Preferences is unaffected and must
  // still be made.
  const std::string blocker = dir_.Write("World/Home", "a file where the folder goes");
  auto said = [&](Severity severity, const std::string& part) {
    int n = 0;
    for (const auto& [s, text] : journal) n += s == severity && text.find(part) != std::string::npos;
    return n;
  };
  // The trouble has to be remembered across instances: two are made and released, yet one warning
  // is expected.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(bot_->CreateInstance(), 0);
    bot_->ReleaseInstance();
  }
  EXPECT_EQ(said(Severity::Warning, "Cannot make folder \"" + WorldDir()), 1);
  EXPECT_TRUE(DirectoryExists(dir_.Path() + "/Preferences/Home"));
  ASSERT_TRUE(DeleteFile(blocker));
  // With the blocker gone this instance makes the folder and reports the recovery. It is not
  // released here, so it ends with the bot.
  ASSERT_EQ(bot_->CreateInstance(), 0);
  EXPECT_TRUE(DirectoryExists(WorldDir()));
  EXPECT_EQ(said(Severity::Info, "the folders of universe Home are made again"), 1);
  previous.Restore();
}

TEST_F(AttributesTest, OnlyCitizenOneChangesTheUniverseAndAFailedChangeIsReadBack) {
  EnterWorld();
  bot_->ReadUniverseAttributes();
  // World drafts live in an edit copy, but this one goes straight into UniverseAttributes. After a
  // refused change the list has to be read back, or it would show values the universe did not
  // take.
  bot_->UniverseAttributes.SetValue("UniWelcomeMessage", "Welcome");
  bot_->UniverseAttributesChangeRequested = true;
  events_.clear();
  Round();
  EXPECT_EQ(Calls("aw_universe_attributes_change"), 0u);
  EXPECT_EQ(bot_->UniverseAttributes.IndexOfName("UniWelcomeMessage"), -1);  // read back at once
  EXPECT_EQ(events_, std::vector<int>{68000});
  // The read back already ran within the same tick, as event 6800 shows, so no reload may be left
  // waiting for the next one.
  EXPECT_FALSE(bot_->UniverseAttributesReloadRequested);

  bot_.reset();
  EnterWorld(1, "root");
  bot_->ReadUniverseAttributes();
  bot_->UniverseAttributes.SetValue("UniWelcomeMessage", "Welcome");
  bot_->UniverseAttributes.SetValue("UniWorldMinimum", "many");  // not a number: skipped
  bot_->UniverseAttributes.SetValue("UniBrowserBeta", "612");
  bot_->UniverseAttributes.SetValue("UniAllowTourists", "0");
  bot_->UniverseAttributes.SetValue("UniBuildNumber", "99");  // never sent
  ASSERT_EQ(bot_->WriteUniverseAttributes(), 0);
  auto calls = driver_.Calls("aw_universe_attributes_change");
  ASSERT_EQ(calls.size(), 1u);
  // UniWorldMinimum and UniBuildNumber are among those left out. The welcome text had no line
  // before and is sent because SetValue added one.
  EXPECT_EQ(calls[0].attrs.size(), 11u);
  EXPECT_EQ(calls[0].attrs.count(AW_UNIVERSE_WORLD_MINIMUM), 0u);
  EXPECT_EQ(driver_.UniverseAttr("Home", AW_UNIVERSE_WELCOME_MESSAGE).s, "Welcome");
  EXPECT_EQ(driver_.UniverseAttr("Home", AW_UNIVERSE_BROWSER_BETA).i, 612);
  EXPECT_EQ(driver_.UniverseAttr("Home", AW_UNIVERSE_ALLOW_TOURISTS).i, 0);
  EXPECT_EQ(driver_.UniverseAttr("Home", AW_UNIVERSE_BUILD_NUMBER).i, 80);
}

}  // namespace
}  // namespace robot_attributes_test
}  // namespace qv
