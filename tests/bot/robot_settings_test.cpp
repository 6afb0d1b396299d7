/*
 * Checks what a bot derives from its settings and session: paths behind script aliases, file names
 * per universe and world, the limits on file access, clamped values, and the events and queues
 * that changes drive. The fixture ties one bot to a central whose folders lie under a temporary
 * root, and expected paths are built from that same root. Tests either set fields and ask for the
 * derived value, or call a setter or hook and then look at the recorded events, the queue or the
 * script's event fields. Build numbers and world rights count only during a session, so tests that
 * need them first log the bot in and put it in a world.
 */
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "people/avatar.h"
#include "script/action_script.h"
#include "support/temp_dir.h"
#include "zip/aw_zipper.h"

namespace qv {
namespace robot_settings_test {
namespace {

// A bot in slot 0 of a central whose folders all live in a temporary folder.
class RobotSettingsTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration: tmp_ must come before root_, which
  // reads its path, and central_ before bot_, which keeps a pointer to it. The bot is destroyed
  // first, while its central and the folder still exist.
  RobotSettingsTest()
      : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)),
        scope_(clock_),
        central_(8, 512),
        root_(tmp_.Path()),
        bot_(0, nullptr, &central_, nullptr) {
    central_.SetChatPath(root_ + "/Chat");
    central_.SetObjectsPath(root_ + "/Objects");
    central_.SetPreferencesPath(root_ + "/Prefs");
    central_.SetWorldPath(root_ + "/Worlds");
    central_.SetDownloadsPath(root_ + "/Downloads");
    central_.SetAttributesPath(root_ + "/Attributes");
    central_.SetTerrainPath(root_ + "/Terrain");
    central_.SetProgramPath(root_ + "/Program");
    // Given without a closing slash, while base_ has one: the bot adds it, and the expected paths
    // rely on that.
    bot_.SetScriptBaseDir(root_ + "/Bots/User");
    base_ = root_ + "/Bots/User/";
  }

  // Builds real files and links, as the access check follows what is on disk. UserX shares its
  // first letters with User, planted.txt is never created, and the two loop links point at each
  // other. The files are written first because a link needs its own folder to exist, though not
  // its target.
  void MakeTree() {
    namespace fs = std::filesystem;
    tmp_.Write("Bots/User/Scripts/a.txt", "a");
    tmp_.Write("Bots/UserX/a.txt", "x");
    tmp_.Write("Other/secret.txt", "s");
    fs::create_symlink(root_ + "/Other", base_ + "escape");
    fs::create_symlink(root_ + "/Other/secret.txt", base_ + "Scripts/link.txt");
    fs::create_symlink(root_ + "/Other/planted.txt", base_ + "dangling.txt");
    fs::create_symlink(base_ + "loop2", base_ + "loop1");
    fs::create_symlink(base_ + "loop1", base_ + "loop2");
  }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  qvtest::TempDir tmp_;
  std::string root_;
  std::string base_;
  TqvRoBot bot_;
};

TEST_F(RobotSettingsTest, AliasesExpandInAnyLetterCaseAndWithEitherSeparator) {
  struct Case {
    std::string text, expected;
  };
  // The rows also fix what happens around the alias: outer blanks are trimmed, a drive letter is
  // dropped and backslashes become slashes. An unknown alias stays in the text, with just its
  // separators converted.
  const std::vector<Case> cases = {
      {"$:chat\\greet.txt", root_ + "/Chat/greet.txt"},
      {"$:Chat\\greet.txt", root_ + "/Chat/greet.txt"},
      {"  $:CHAT/greet.txt ", root_ + "/Chat/greet.txt"},
      {"$:objects\\o.txt", root_ + "/Objects/o.txt"},
      {"$:preferences\\p", root_ + "/Prefs/p"},
      {"$:world\\w", root_ + "/Worlds/w"},
      {"$:deejay\\songs.txt", base_ + "_DeeJay/songs.txt"},
      {"$:survey\\cell.txt", base_ + "_Survey/cell.txt"},
      {"$:usbd\\x.txt", base_ + "x.txt"},
      {"$:customspeakers\\s.txt", base_ + "_DeeJay/CustomSpeakers/s.txt"},
      {"$:downloads\\d.zip", root_ + "/Downloads/d.zip"},
      {"$:attributes\\a", root_ + "/Attributes/a"},
      {"$:Logs\\Log01Chat.txt", base_ + "_Logs/Log01Chat.txt"},
      {"$:application\\qvbot.ini", root_ + "/Program/qvbot.ini"},
      // No script file yet: the script aliases point into the script folder.
      {"$:my\\run.txt", base_ + "run.txt"},
      {"$:myfile", base_ + "Untitled.txt"},
      {"C:\\Data\\file.txt", "/Data/file.txt"},
      {"notes\\file.txt", "notes/file.txt"},
      {"$:unknown\\x", "$:unknown/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(bot_.ExpandScriptPath(c.text), c.expected) << c.text;

  // With a script file set, $:my means that file's folder and $:myfile the file itself, here
  // /Scripts/Sub/ and /Scripts/Sub/run.txt.
  bot_.ActionScript->FileName = "C:\\Scripts\\Sub\\run.txt";
  EXPECT_EQ(bot_.ExpandScriptPath("$:MY\\next.txt"), "/Scripts/Sub/next.txt");
  EXPECT_EQ(bot_.ExpandScriptPath("$:myfile"), "/Scripts/Sub/run.txt");
}

TEST_F(RobotSettingsTest, FoldersCollapseToTheFirstAliasInOrder) {
  struct Case {
    std::string path, expected;
  };
  // Folders are matched without regard to letter case, and the collapsed form is written with
  // backslashes. Where folders lie inside each other the order of the aliases decides, so not
  // every alias that can be expanded comes back.
  const std::vector<Case> cases = {
      {root_ + "/Chat/greet.txt", "$:chat\\greet.txt"},
      {root_ + "/CHAT/greet.txt", "$:chat\\greet.txt"},
      {root_ + "/Program/qvbot.ini", "$:application\\qvbot.ini"},
      {base_ + "_Survey/cell.txt", "$:survey\\cell.txt"},
      // The DeeJay folder and the script folder come before the folders inside them.
      {base_ + "_DeeJay/CustomSpeakers/s.txt", "$:deejay\\CustomSpeakers\\s.txt"},
      {base_ + "_Logs/Log01Chat.txt", "$:usbd\\_Logs\\Log01Chat.txt"},
      {"/elsewhere/file.txt", "/elsewhere/file.txt"},
      // A folder inside a longer path is no alias.
      {"/mirror" + root_ + "/Chat/x.txt", "/mirror" + root_ + "/Chat/x.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bot_.CollapseScriptPath(c.path), c.expected) << c.path;
    // Expanding must lead back to the same path. Letter case is ignored because /CHAT/ returns in
    // the central's spelling, /Chat/.
    EXPECT_TRUE(SameText(bot_.ExpandScriptPath(bot_.CollapseScriptPath(c.path)), c.path)) << c.path;
  }
}

TEST_F(RobotSettingsTest, ARootFolderIsNeverCollapsed) {
  central_.SetProgramPath("");  // normalised to the root
  EXPECT_EQ(bot_.CollapseScriptPath("/usr/share/x.txt"), "/usr/share/x.txt");
}

TEST_F(RobotSettingsTest, UniverseAndWorldFileNames) {
  TqvUniList crew("Crew");
  TqvUni home;
  home.SetName("Home");
  home.SetCitizenList("6703");  // 0x1A2F
  crew.AddUni(&home);
  central_.Profiles().MergeList(crew);
  bot_.Profile = "Crew";
  bot_.BotName = "Guide";
  bot_.LoggedInUniverse = "Home";
  // The hyphen and the dot tell the two naming schemes apart: current names encode them as %2D and
  // %2E, old names keep the world as it is.
  bot_.CurrentWorld = "Park-1.x";
  const std::string p = root_ + "/Prefs/Home/1A2F_Guide";
  const std::string w = root_ + "/Worlds/Home/";
  struct Case {
    std::string name, expected;
  };
  // The names are computed while this table is filled, so profile, bot name, universe and world
  // must all be set before it.
  const std::vector<Case> cases = {
      {bot_.GetPeopleFileName(), p + ".ppl"},
      {bot_.GetPreferencesFileName(), p + ".prf"},
      {bot_.GetWorldPreferencesFileName(), p + "_Park%2D1%2Ex.wpr"},
      {bot_.GetWorldDeeJayFileName(), p + "_Park%2D1%2Ex.wdj"},
      {bot_.GetWorldEjectionsFileName(), p + "_Park%2D1%2Ex.wej"},
      {bot_.GetOldPeopleFileName(), p + "_ppl.txt"},
      {bot_.GetOldPreferencesFileName(), p + "_prf.txt"},
      {bot_.GetOldWorldsFileName(), p + "_wld.txt"},
      {bot_.GetOldWorldDeeJayFileName(), p + "_wld_dj_Park-1.x.txt"},
      {bot_.GetWorldObjectsDir(), root_ + "/Objects/Home/Park%2D1%2Ex/"},
      {bot_.GetOldWorldObjectsDir(), root_ + "/Objects/Home/Park-1.x/"},
      {bot_.GetWorldTerrainDir(), root_ + "/Terrain/Home/Park%2D1%2Ex/"},
      {bot_.GetWorldAttributesFileName(), w + "Park%2D1%2Ex.wld"},
      {bot_.GetOldWorldAttributesFileName(), w + "Park-1.x.txt"},
      {bot_.GetWorldTitleFileName(), w + "_World_Title.wti"},
      {bot_.GetOldWorldTitleFileName(), w + "_World_Title.txt"},
      {bot_.GetUniverseAttributesFileName(), w + "_Universe.uni"},
      {bot_.GetOldUniverseAttributesFileName(), w + "_Universe.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);

  // Upper-case hexadecimal without leading zeros, whatever the universe's spelling.
  home.SetCitizenList("11259375");  // 0xABCDEF
  // The changed number reaches the bot through a second merge under the same universe name. The
  // lookup then finds Home for HOME, but the folder takes the bot's spelling.
  crew.AddUni(&home);
  central_.Profiles().MergeList(crew);
  bot_.LoggedInUniverse = "HOME";
  EXPECT_EQ(bot_.GetPeopleFileName(), root_ + "/Prefs/HOME/ABCDEF_Guide.ppl");
}

TEST_F(RobotSettingsTest, WorldNamesThatWouldLeaveTheirFolderGiveNoOldFileNames) {
  bot_.BotName = "Guide";
  bot_.LoggedInUniverse = "Home";
  // Old names use the world unencoded, so one with a separator, a colon or a double dot, or a lone
  // dot, gives an empty name. Even "x..y" is refused, although it climbs nowhere.
  for (const std::string world : {"../../etc/passwd", "a/b", "a\\b", "..", ".", "C:x", "x..y"}) {
    bot_.CurrentWorld = world;
    EXPECT_EQ(bot_.GetOldWorldDeeJayFileName(), "") << world;
    EXPECT_EQ(bot_.GetOldWorldObjectsDir(), "") << world;
    EXPECT_EQ(bot_.GetOldWorldAttributesFileName(), "") << world;
    // The current names encode the world and stay in their folders.
    EXPECT_EQ(ExtractParentDir(bot_.GetWorldAttributesFileName()), root_ + "/Worlds/Home/") << world;
    EXPECT_EQ(ExtractParentDir(bot_.GetWorldPreferencesFileName()), root_ + "/Prefs/Home/") << world;
    EXPECT_EQ(ExtractParentDir(bot_.GetWorldObjectsDir()), root_ + "/Objects/Home/") << world;
  }
}

TEST_F(RobotSettingsTest, FileNamesNeedACentral) {
  // With no central there are no base folders, and the answer is an empty name, not a partial
  // path.
  TqvRoBot loose(1, nullptr, nullptr, nullptr);
  loose.BotName = "Loose";
  loose.CurrentWorld = "Park";
  EXPECT_EQ(loose.GetPeopleFileName(), "");
  EXPECT_EQ(loose.GetWorldObjectsDir(), "");
  EXPECT_EQ(loose.GetWorldAttributesFileName(), "");
}

TEST_F(RobotSettingsTest, LogFileNamesCarryTheBotNumberPlusOneInTwoDigits) {
  EXPECT_EQ(bot_.GetLogFileName(), base_ + "_Logs/Log01Chat.txt");
  EXPECT_EQ(bot_.GetTecLogFileName(), base_ + "_Logs/Log01Tech.txt");
  EXPECT_EQ(bot_.GetFulLogFileName(), base_ + "_Logs/Log01ChatTech.txt");
  // Slot 11 gives Log12. The drive letter of the folder is dropped, and the survey folder comes
  // without a closing slash while the downloads folder has one.
  TqvRoBot twelfth(11, nullptr, &central_, nullptr);
  twelfth.SetScriptBaseDir("C:\\Bots\\Twelve");
  EXPECT_EQ(twelfth.GetLogFileName(), "/Bots/Twelve/_Logs/Log12Chat.txt");
  EXPECT_EQ(twelfth.GetSurveyDir(), "/Bots/Twelve/_Survey");
  EXPECT_EQ(twelfth.GetDownloadsDir(), "/Bots/Twelve/_Downloads/");
}

TEST_F(RobotSettingsTest, AnEmptyScriptFolderStaysEmpty) {
  // Blanks must not be normalised to the root, or the restricted check below would let every
  // absolute path through. The default script name then stands without a folder.
  bot_.SetScriptBaseDir("  ");
  EXPECT_EQ(bot_.ScriptBaseDir, "");
  EXPECT_EQ(bot_.GetScriptFile(), "Dummy");
  central_.SetFileAccessRestricted(true);
  EXPECT_FALSE(bot_.IsPathAllowed("/etc/passwd"));
}

TEST_F(RobotSettingsTest, PathAccessFollowsWhereThePathReallyLeads) {
  MakeTree();
  central_.SetFileAccessRestricted(true);
  // The same root in Windows style, to show that a path is converted before it is checked.
  std::string winRoot = "C:" + root_;
  for (char& c : winRoot)
    if (c == '/') c = '\\';
  struct Case {
    std::string path;
    bool allowed;
  };
  // Links are followed before ".." is applied: escape leads to Other, ".." from there to the root
  // folder, and Bots/User/Scripts/a.txt back inside. By text alone escape/../x.txt would seem to
  // lie in the script folder, yet it ends outside. Relative and network paths are refused too.
  const std::vector<Case> cases = {
      {base_ + "Scripts/a.txt", true},
      {base_ + "Scripts/new/file.txt", true},
      {base_ + "Scripts/", true},
      {root_ + "/bots/USER/scripts/A.TXT", true},  // letter case of the folders on disk
      {winRoot + "\\Bots\\User\\Scripts\\a.txt", true},
      {"$:usbd\\Scripts\\a.txt", true},
      {base_ + "Scripts/../a.txt", true},
      {base_ + "Scripts/../../../Other/secret.txt", false},  // climbs out
      {base_ + "../User/../UserX/a.txt", false},
      {root_ + "/Bots/UserX/a.txt", false},  // a longer name is another folder
      {base_ + "escape/secret.txt", false},  // a folder link to outside
      {base_ + "escape/../Bots/User/Scripts/a.txt", true},  // ".." after a link climbs from its target
      {base_ + "escape/../x.txt", false},
      {base_ + "Scripts/link.txt", false},  // a file link to outside
      {base_ + "dangling.txt", false},      // writing would create the link's target outside
      {base_ + "loop1/x.txt", false},
      {root_ + "/Other/secret.txt", false},
      {"a.txt", false},
      {"Scripts\\a.txt", false},
      {"\\\\server\\share\\a.txt", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bot_.IsPathAllowed(c.path), c.allowed) << c.path;

  // Without the restriction even the relative path refused above is allowed.
  central_.SetFileAccessRestricted(false);
  EXPECT_TRUE(bot_.IsPathAllowed(root_ + "/Other/secret.txt"));
  EXPECT_TRUE(bot_.IsPathAllowed("a.txt"));
}

TEST_F(RobotSettingsTest, ExtraAllowedFoldersMapToThisSystem) {
  // Seven entries go in, separated by commas or blanks, and five remain: the network share and the
  // relative folder are dropped.
  bot_.SetScriptAccessPaths("D:\\Scripts, \\\\server\\share\\ E:  \"F:\\My Folder\" relative\\x /srv/native $:chat\\");
  EXPECT_EQ(bot_.ScriptAccessPaths.Count(), 5);
  // Entries keep the form they were given in. Each gets a closing separator in its own style and a
  // comma after it, and the one with a blank is quoted.
  EXPECT_EQ(bot_.GetScriptAccessPaths(), "D:\\Scripts\\,E:\\,\"F:\\My Folder\\\",/srv/native/,$:chat\\,");
  bot_.SetScriptAccessPaths("");
  EXPECT_EQ(bot_.GetScriptAccessPaths(), "");

  MakeTree();
  central_.SetFileAccessRestricted(true);
  // D:\Scripts stands for /Scripts/ here. The closing slash is what keeps /ScriptsX out.
  bot_.SetScriptAccessPaths("D:\\Scripts " + root_ + "/Other");
  EXPECT_TRUE(bot_.IsPathAllowed("D:\\Scripts\\x.txt"));
  EXPECT_TRUE(bot_.IsPathAllowed("/Scripts/sub/x.txt"));
  EXPECT_FALSE(bot_.IsPathAllowed("/ScriptsX/x.txt"));
  EXPECT_TRUE(bot_.IsPathAllowed(root_ + "/Other/secret.txt"));
  EXPECT_TRUE(bot_.IsPathAllowed(base_ + "escape/secret.txt"));  // leads into an allowed folder
  // The share is dropped from the list, so nothing is left that could allow a path on it.
  bot_.SetScriptAccessPaths("\\\\server\\share");
  EXPECT_FALSE(bot_.IsPathAllowed("\\\\server\\share\\x.txt"));
  // A bare drive is the root: everything.
  bot_.SetScriptAccessPaths("E:");
  EXPECT_TRUE(bot_.IsPathAllowed("/var/anything.txt"));
}

TEST_F(RobotSettingsTest, ScriptPathsResolveAgainstTheirFolder) {
  tmp_.Write("Bots/User/Scripts/Lib/tool.txt", "t");
  tmp_.Write("Bots/User/shared.txt", "s");
  EXPECT_EQ(bot_.ResolveScriptPath("$:usbd\\Scripts", "Lib\\tool.txt"), base_ + "Scripts/Lib/tool.txt");
  EXPECT_EQ(bot_.ResolveScriptPath("$:usbd\\Scripts\\Lib", "..\\x.txt"), base_ + "Scripts/x.txt");
  // A path that starts with an alias is complete in itself, so the folder given with it is
  // ignored.
  EXPECT_EQ(bot_.ResolveScriptPath("$:usbd\\Scripts", "$:chat\\g.txt"), root_ + "/Chat/g.txt");
  // For an existing file the spelling on disk is returned, not the one asked for.
  EXPECT_EQ(bot_.ResolveScriptPath("$:usbd\\scripts\\lib", "TOOL.TXT"), base_ + "Scripts/Lib/tool.txt");
  // A file missing in the folder is taken from the script folder.
  EXPECT_EQ(bot_.ResolveScriptFile("$:usbd\\Scripts", "Lib\\tool.txt"), base_ + "Scripts/Lib/tool.txt");
  // There is no shared.txt in Scripts, so the one in the script folder is used.
  EXPECT_EQ(bot_.ResolveScriptFile("$:usbd\\Scripts", "shared.txt"), base_ + "shared.txt");
}

TEST_F(RobotSettingsTest, SettingClamps) {
  bot_.SetBlimpRadius1(-250);
  // The smallest 32-bit integer has no positive counterpart in that type, so plain negation would
  // overflow. The largest value, 2147483647, is stored instead.
  bot_.SetBlimpRadius2(std::numeric_limits<std::int32_t>::min());
  bot_.SetBlimpStep(0);
  EXPECT_EQ(bot_.GetBlimpRadius1(), 250);
  EXPECT_EQ(bot_.GetBlimpRadius2(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(bot_.GetBlimpStep(), 1);
  bot_.SetBlimpGuideDistance(50);
  EXPECT_EQ(bot_.GetBlimpGuideDistance(), 200);
  bot_.SetBlimpGuideDistance(750);
  EXPECT_EQ(bot_.GetBlimpGuideDistance(), 750);

  EXPECT_EQ(bot_.GetChatLines(), 700);
  // Values outside 200 to 1000 move to the nearer limit, and both limits are themselves valid.
  for (auto [given, stored] : std::vector<std::pair<int, int>>{{50, 200}, {200, 200}, {650, 650}, {1000, 1000},
                                                               {5000, 1000}, {-3, 200}}) {
    bot_.SetChatLines(given);
    EXPECT_EQ(bot_.GetChatLines(), stored) << given;
  }

  // Anything below 1048576 is raised to it; a larger value such as five times that is kept.
  bot_.SetMaxLogSize(10);
  EXPECT_EQ(bot_.GetMaxLogSize(), 1048576);
  bot_.SetMaxLogSize(5 * 1048576);
  EXPECT_EQ(bot_.GetMaxLogSize(), 5 * 1048576);
}

TEST_F(RobotSettingsTest, KeyMotionRatesAreReadBackClamped) {
  EXPECT_DOUBLE_EQ(bot_.GetKeyTurnRate(), 5.0);
  EXPECT_DOUBLE_EQ(bot_.GetKeyWalkSpeed(), 1.0);
  EXPECT_DOUBLE_EQ(bot_.GetKeyRunTurnRate(), 45.0);
  EXPECT_DOUBLE_EQ(bot_.GetKeyRunSpeed(), 10.0);
  // Each rate has limits of its own. A run speed of 500 reads back as 100 and 0 as 0.2, so a
  // running bot never gets a speed of zero.
  bot_.SetKeyRunSpeed(500);
  EXPECT_DOUBLE_EQ(bot_.GetKeyRunSpeed(), 100.0);
  bot_.SetKeyRunSpeed(0);
  EXPECT_DOUBLE_EQ(bot_.GetKeyRunSpeed(), 0.2);
  bot_.SetKeyTurnRate(90);
  EXPECT_DOUBLE_EQ(bot_.GetKeyTurnRate(), 45.0);
  bot_.SetKeyRunTurnRate(1);
  EXPECT_DOUBLE_EQ(bot_.GetKeyRunTurnRate(), 2.0);
  bot_.SetKeyRunTurnRate(120);
  EXPECT_DOUBLE_EQ(bot_.GetKeyRunTurnRate(), 90.0);
  bot_.SetKeyWalkSpeed(11);
  EXPECT_DOUBLE_EQ(bot_.GetKeyWalkSpeed(), 10.0);
}

TEST_F(RobotSettingsTest, ChangesRaiseTheirEventsOnlyWhenTheValueChanges) {
  std::vector<std::string> events;
  bot_.OnSettingsChanged = [&] { events.push_back("settings"); };
  bot_.OnScriptFileChanged = [&] { events.push_back("script file"); };
  bot_.OnLoggedIn = [&] { events.push_back("logged in"); };
  bot_.OnLoggedOut = [&] { events.push_back("logged out"); };
  bot_.OnEnteredWorld = [&] { events.push_back("entered"); };
  bot_.OnLeftWorld = [&] { events.push_back("left"); };
  bot_.OnVisible = [&] { events.push_back("visible"); };

  EXPECT_EQ(bot_.GetScriptFile(), base_ + "Dummy");
  bot_.SetScriptFile("run.txt");
  bot_.SetScriptFile("run.txt");
  EXPECT_EQ(bot_.GetScriptFile(), "run.txt");
  bot_.SetLimitedHear(true);
  bot_.SetLimitedHear(true);
  bot_.SetLimitedHear(false);
  // The bot starts logged out, so this changes nothing and must not raise the logged out event.
  bot_.SetLoggedIn(false);
  bot_.SetLoggedIn(true);
  bot_.SetLoggedIn(true);
  bot_.SetInWorld(true);
  bot_.SetVisible(true);
  bot_.SetVisible(true);
  bot_.SetVisible(false);
  bot_.SetInWorld(false);
  bot_.SetLoggedIn(false);
  // Fourteen setter calls leave eight events. Five calls repeat the current value, and
  // SetVisible(false) is a real change but has no event, as OnVisible marks just becoming visible.
  EXPECT_EQ(events, (std::vector<std::string>{"script file", "settings", "settings", "logged in", "entered",
                                              "visible", "left", "logged out"}));
  EXPECT_FALSE(bot_.IsVisible());
}

TEST_F(RobotSettingsTest, WorldAndUniverseQueries) {
  // The attributes are filled in before the session starts, so the zeros below come from the
  // missing session and not from an empty list.
  bot_.UniverseAttributes.SetValue("UniBuildNumber", "117");
  bot_.WorldAttributes.SetValue("BuildNumber", "38");
  bot_.WorldAttributes.SetValue("EnableTerrain", "1");
  bot_.WorldAttributes.SetValue("CaretakerCapability", "1");
  EXPECT_EQ(bot_.GetUniBuildNumber(), 0);  // not logged in
  EXPECT_EQ(bot_.GetBuildNumber(), 0);     // not in a world
  EXPECT_FALSE(bot_.IsTerrainEnabled());
  bot_.SetLoggedIn(true);
  bot_.SetInWorld(true);
  EXPECT_EQ(bot_.GetUniBuildNumber(), 117);
  EXPECT_EQ(bot_.GetBuildNumber(), 38);
  // Terrain is switched on, but build 38 is too old for it. Raising the build to 39 is enough to
  // turn this answer and the one for console messages.
  EXPECT_FALSE(bot_.IsTerrainEnabled());
  EXPECT_FALSE(bot_.CanUseConsoleMessages());
  bot_.WorldAttributes.SetValue("BuildNumber", "39");
  EXPECT_TRUE(bot_.IsTerrainEnabled());
  EXPECT_TRUE(bot_.CanUseConsoleMessages());
  bot_.WorldAttributes.SetValue("EnableTerrain", "0");
  EXPECT_FALSE(bot_.IsTerrainEnabled());
  bot_.WorldAttributes.SetValue("CaretakerCapability", "0");
  EXPECT_FALSE(bot_.CanUseConsoleMessages());
  // A value that is not wholly a number counts as 0; the leading 39 is not used.
  bot_.WorldAttributes.SetValue("BuildNumber", "39a");
  EXPECT_EQ(bot_.GetBuildNumber(), 0);

  EXPECT_FALSE(bot_.IsGlobalModeActive());
  bot_.SetGlobalModeGranted(true);
  EXPECT_TRUE(bot_.IsGlobalModeActive());
  // The grant itself is not withdrawn here: leaving the world is enough to make Global Mode
  // inactive.
  bot_.SetInWorld(false);
  EXPECT_FALSE(bot_.IsGlobalModeActive());

  EXPECT_FALSE(bot_.IsFileAccessRestricted());
  central_.SetFileAccessRestricted(true);
  EXPECT_TRUE(bot_.IsFileAccessRestricted());
}

TEST_F(RobotSettingsTest, ConsoleMessagesAreQueuedOnlyWhileTheBotMaySendThem) {
  TqvAvatar visitor;
  visitor.SetName("Visitor");
  visitor.SetSession(42);
  bot_.ConsoleMessageToAvatar(&visitor, "hello", 0x0000FF, true, false, true);
  EXPECT_EQ(bot_.ConsoleQueue.Count(), 0);

  bot_.SetLoggedIn(true);
  bot_.SetInWorld(true);
  bot_.WorldAttributes.SetValue("BuildNumber", "40");
  bot_.WorldAttributes.SetValue("CaretakerCapability", "1");
  bot_.ConsoleMessageToAvatar(&visitor, "hello", 0x0000FF, true, false, true);
  // A message without a receiver is ignored, so the count stays at one.
  bot_.ConsoleMessageToAvatar(nullptr, "nobody", 0, false, false, false);
  ASSERT_EQ(bot_.ConsoleQueue.Count(), 1);
  auto* message = bot_.ConsoleQueue.ObjectAs<TqvXMessage>(0);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->GetSession(), 42);
  EXPECT_EQ(message->GetName(), "Visitor");
  EXPECT_EQ(message->GetText(), "hello");
  EXPECT_EQ(message->GetColour(), 0x0000FF);
  EXPECT_TRUE(message->GetBold());
  EXPECT_FALSE(message->GetItalics());
  EXPECT_TRUE(message->GetPrefix());

  // Queued while the bot could send: the output step drops it once it cannot.
  bot_.WorldAttributes.SetValue("CaretakerCapability", "0");
  // The right is checked again when sending, and a message that may not go out is removed, not
  // kept until the right returns.
  bot_.SendConsoleMessages();
  EXPECT_EQ(bot_.ConsoleQueue.Count(), 0);
}

TEST_F(RobotSettingsTest, ObjectClicksComeOutInOrderAsThreeNumbers) {
  // Blanks around a number are ignored, and a part that is no number becomes 0 without shifting
  // the others. An empty entry still counts as a click, with three zeros.
  bot_.ObjectClickQueue.Add("12, 34,56");
  bot_.ObjectClickQueue.Add("7,x,-9");
  bot_.ObjectClickQueue.Add("");
  struct Click {
    std::int32_t number, x, z;
  };
  for (Click expected : {Click{12, 34, 56}, Click{7, 0, -9}, Click{0, 0, 0}}) {
    // Starting at -1 shows that the call really writes the zeros.
    std::int32_t number = -1, x = -1, z = -1;
    ASSERT_TRUE(bot_.NextObjectClick(number, x, z));
    EXPECT_EQ(number, expected.number);
    EXPECT_EQ(x, expected.x);
    EXPECT_EQ(z, expected.z);
  }
  std::int32_t number = 0, x = 0, z = 0;
  EXPECT_FALSE(bot_.NextObjectClick(number, x, z));
  bot_.ObjectClickQueue.Add("1,2,3");
  bot_.ClearObjectClicks();
  EXPECT_FALSE(bot_.NextObjectClick(number, x, z));
}

TEST_F(RobotSettingsTest, TickElapsedTimeComesFromTheLocalClock) {
  bot_.Tick();
  EXPECT_EQ(bot_.GetTickElapsedMs(), 0);  // no previous tick
  clock_.AdvanceMs(250);
  bot_.Tick();
  EXPECT_EQ(bot_.GetTickElapsedMs(), 250);
  // The local time now lies before the previous tick. The difference would be negative and is
  // given as 0.
  clock_.SetLocalOffsetHours(-1);  // the local clock set back
  bot_.Tick();
  EXPECT_EQ(bot_.GetTickElapsedMs(), 0);
}

TEST_F(RobotSettingsTest, SessionRequestsKeepTheirDueTimeUnlessANewOneIsGiven) {
  bot_.ScheduleApply(true, 4, 45000.5);
  EXPECT_TRUE(bot_.ApplyRequest);
  EXPECT_DOUBLE_EQ(bot_.ApplyDueTime, 45000.5);
  // A due time of 0 means none is given, so 45000.5 stays.
  bot_.ScheduleReconnect(true, 0, 0);
  EXPECT_TRUE(bot_.ApplyAfterDisconnect);
  EXPECT_DOUBLE_EQ(bot_.ApplyDueTime, 45000.5);
  // Withdrawing the apply request leaves the pending reconnect alone, but the new due time
  // replaces the old one for both.
  bot_.ScheduleApply(false, 0, 45001.0);
  EXPECT_FALSE(bot_.ApplyRequest);
  EXPECT_TRUE(bot_.ApplyAfterDisconnect);
  EXPECT_DOUBLE_EQ(bot_.ApplyDueTime, 45001.0);
}

TEST_F(RobotSettingsTest, QueryAndFtpHooksRaiseTheirScriptEvents) {
  bot_.ActionScript->EventType = 0;
  bot_.OnQueryDone(5);
  EXPECT_EQ(bot_.ActionScript->EventType, 0);  // the script was not waiting
  // The flag is used up by one answer: OnQueryDone clears it and raises event 2000 with its
  // argument as the result.
  bot_.ScriptQueryWait = true;
  bot_.OnQueryDone(5);
  EXPECT_FALSE(bot_.ScriptQueryWait);
  EXPECT_EQ(bot_.ActionScript->EventType, 2000);
  EXPECT_EQ(bot_.ActionScript->EventResult, 5);

  // This event needs no waiting flag. The second argument, -1, becomes the event result.
  bot_.OnFtpJobDone(3, -1, 2, 0, "refused");
  EXPECT_EQ(bot_.ActionScript->EventType, 10350);
  EXPECT_EQ(bot_.ActionScript->EventResult, -1);
}

TEST_F(RobotSettingsTest, TechMessagesRaiseTheMessageEvent) {
  std::vector<std::pair<std::string, int>> raised;
  bot_.SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int category,
                           TDateTime) { raised.emplace_back(text, category); });
  bot_.LogTechMessage("script stopped");
  EXPECT_EQ(raised, (std::vector<std::pair<std::string, int>>{{"script stopped", 20}}));
}

TEST_F(RobotSettingsTest, ZipRequestsExpandTheirAliases) {
  EXPECT_FALSE(bot_.UnzipFile("$:downloads\\a.zip", "$:usbd\\a.dat", ""));  // no zip helper
  TqvAWZipper zipper;
  bot_.ZipHelper = &zipper;
  // The archive does not exist, so this must fail as well. The failure is put to use: the error
  // text names the path the helper was given, which shows that the alias was expanded first.
  EXPECT_FALSE(bot_.UnzipFile("$:downloads\\a.zip", "$:usbd\\a.dat", ""));
  EXPECT_NE(zipper.LastError().find(root_ + "/Downloads/a.zip"), std::string::npos) << zipper.LastError();
}

}  // namespace
}  // namespace robot_settings_test
}  // namespace qv
