// The login and world-entry setup: files of older layouts, per-universe and
// per-world settings, announcements and the restricted area.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/cache_pruner.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/location.h"
#include "core/paths.h"
#include "core/report.h"
#include "dialogue/brain_language.h"
#include "dialogue/dialect_pool.h"
#include "people/owner_register.h"
#include "support/journal_sink_guard.h"
#include "support/said_lines.h"
#include "support/temp_dir.h"

namespace qv {
namespace robot_entry_test {
namespace {

// The bot of these tests: Guide, of owner 1001, logged in to Demo.
void LogInGuide(TqvRoBot& bot) {
  bot.SetBotName("Guide");
  bot.SetUniverseName("Demo");
  bot.Owners->SetOwner(1001, "demo", "Owner", "Demo");
  bot.LoggedInUniverse = "Demo";
  bot.SetLoggedIn(true);
}

class RobotEntryTest : public ::testing::Test {
 protected:
  RobotEntryTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(6, 512) {
    central_.SetPreferencesPath(dir_.File("Preferences"));
    central_.SetWorldPath(dir_.File("World"));
    central_.SetObjectsPath(dir_.File("Objects"));
    central_.SetTerrainPath(dir_.File("Terrain"));
    LogInGuide(bot_);
    bot_.TargetState->SetWorld("Park");
    bot_.UseUniverseFile = true;
    bot_.UseWorldFile = true;
    ForceDirectories(central_.GetUniversePreferencesDir("Demo"));
    ForceDirectories(central_.GetUniverseWorldDir("Demo"));
  }

  std::string Prefs(const std::string& name) { return central_.GetUniversePreferencesDir("Demo") + name; }

  // Two dialogue files, English and Dutch, loaded into the pool.
  void LoadDialogues(TqvDialectPool& pool) {
    for (const char* title : {"English", "Dutch"}) {
      std::string loaded;
      ASSERT_TRUE(pool.LoadDialect(
          dir_.Write(std::string("Chat/") + title + ".txt",
                     std::string("[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=") + title + "\r\n"),
          loaded));
    }
  }

  // The technical log's file is a folder and its buffer one line short of a
  // flush: the next line the bot logs throws.
  void BreakTheTecLogAtItsNextLine() {
    const std::string folder = dir_.File("tec-log");
    if (bot_.TecLog.FileName() != folder) {
      std::filesystem::create_directories(folder);
      bot_.SetTecLogFile(folder);
    }
    bool flushed = false;
    for (int i = 0; i < 200 && !flushed; ++i) {
      try {
        bot_.WriteLogLine("filler", false, true, false);
      } catch (const std::exception&) {
        flushed = true;
      }
    }
    ASSERT_TRUE(flushed);
    for (int i = 0; i < 100; ++i) bot_.WriteLogLine("filler", false, true, false);
  }

  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
};

TEST_F(RobotEntryTest, WithoutTheWorldFileOnlyTheLastLoginIsWritten) {
  bot_.UseWorldFile = false;
  ASSERT_TRUE(bot_.LoadWorldSettings());
  bot_.SaveWorldSettings();
  TStringList lines;
  lines.LoadFromFile(Prefs("3E9_Guide_Park.wpr"));
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines[0], "[Settings]");
  EXPECT_EQ(lines[1], "LastLogin=2026-12-12 08:00:00 VRT");
}

TEST_F(RobotEntryTest, TheWorldFileIsCompletedWithItsDefaultsAndReadBack) {
  TIniFile seed(Prefs("3E9_Guide_Park.wpr"));
  seed.WriteInteger("Settings", "AnnounceCount", 3);
  seed.WriteString("Settings", "Announce1", "hello");
  seed.WriteString("Settings", "Announce2", "dear");
  seed.WriteString("Settings", "Announce3", "visitors");
  seed.WriteString("Settings", "AnnounceConMsg", "a{tab}b{newline}c");
  seed.WriteInteger("Settings", "BlimpTerrainCells", -4);
  seed.UpdateFile();
  bot_.CurrentWorld = "Park";
  ASSERT_TRUE(bot_.LoadWorldSettings());
  EXPECT_EQ(bot_.AnnounceText, "hello dear visitors");
  EXPECT_EQ(bot_.AnnounceConMsg, "a\tb\rc");
  EXPECT_EQ(bot_.GetBlimpTerrainCells(), 0);
  EXPECT_EQ(bot_.MinimumBrowserBuild, 532);
  EXPECT_EQ(bot_.AnnounceNW->FormatNSWE(), "20.000n 20.000w");
  bot_.AnnounceText = std::string(599, 'x') + ".";
  bot_.AnnounceText[250] = ' ';
  bot_.SaveWorldSettings();
  TIniFile back(Prefs("3E9_Guide_Park.wpr"));
  EXPECT_EQ(back.ReadInteger("Settings", "AnnounceCount", 0), 3);
  EXPECT_EQ(back.ReadString("Settings", "Announce1", "").size(), 250u);
  EXPECT_EQ(back.ReadString("Settings", "AnnounceConMsg", ""), "a{tab}b{newline}c");
  EXPECT_EQ(back.ReadString("Settings", "MotionCentre", ""), "0.000n 0.000w 0.00a");
  EXPECT_EQ(back.ReadString("Settings", "BlimpCentre", ""), "0.000n 0.000w 5.00a 0.0\xB0");
  EXPECT_TRUE(back.ValueExists("Settings", "MinimumBrowserBuildAnnounce"));
}

TEST_F(RobotEntryTest, TheOldCombinedWorldFileIsSplitIntoWorldFiles) {
  TStringList old;
  for (const char* l : {"junk before", "[Park]", "SayHi=1", "[Harbour]", "SayBye=1  "}) old.Add(l);
  old.SaveToFile(Prefs("3E9_Guide_wld.txt"));
  bot_.AfterLogin();
  EXPECT_FALSE(FileExists(Prefs("3E9_Guide_wld.txt")));
  TStringList park, harbour;
  park.LoadFromFile(Prefs("3E9_Guide_Park.wpr"));
  harbour.LoadFromFile(Prefs("3E9_Guide_Harbour.wpr"));
  EXPECT_EQ(park.Text(), "[Settings]\r\nSayHi=1\r\n");
  EXPECT_EQ(harbour.Text(), "[Settings]\r\nSayBye=1\r\n");
  TIniFile people(Prefs("3E9_Guide.ppl"));
  EXPECT_EQ(people.ReadString("_Universe", "LastLogin", ""), "2026-12-12 08:00:00 VRT");
}

TEST_F(RobotEntryTest, OlderDataNeverOverwriteNewer) {
  TStringList newer;
  newer.Add("[Settings]");
  newer.Add("SayHi=0");
  newer.SaveToFile(Prefs("3E9_Guide_Park.wpr"));
  TStringList old;
  for (const char* l : {"[Park]", "SayHi=1", "[Harbour]", "SayBye=1"}) old.Add(l);
  old.SaveToFile(Prefs("3E9_Guide_wld.txt"));
  TStringList oldTitles;
  oldTitles.Add("old");
  oldTitles.SaveToFile(central_.GetUniverseWorldDir("Demo") + "_World_Title.txt");
  TStringList newTitles;
  newTitles.Add("new");
  newTitles.SaveToFile(central_.GetUniverseWorldDir("Demo") + "_World_Title.wti");
  bot_.AfterLogin();
  TStringList park;
  park.LoadFromFile(Prefs("3E9_Guide_Park.wpr"));
  EXPECT_EQ(park.Text(), "[Settings]\r\nSayHi=0\r\n");    // the newer file stays
  EXPECT_TRUE(FileExists(Prefs("3E9_Guide_wld.txt")));    // and the old one with it
  EXPECT_TRUE(FileExists(Prefs("3E9_Guide_Harbour.wpr")));  // the other world was split out
  EXPECT_TRUE(FileExists(central_.GetUniverseWorldDir("Demo") + "_World_Title.txt"));
}

// A world's objects folder of the older layout (the world's name as it is)
// replaces the newer one while that holds no file, and never reaches through
// a link: with the universe folder swapped for a link to a folder outside,
// nothing there is deleted, moved or made, and the refusal is said.
TEST_F(RobotEntryTest, TheOlderObjectsFolderMovesOnlyInsideTheObjectsFolder) {
  const std::string oldWorld = "Park-1.x", newWorld = "Park%2D1%2Ex";
  struct Case {
    bool linked;      // Objects/Demo is a link to a folder outside
    bool newHasFile;  // the newer folder holds a file of its own
  };
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "linked " << c.linked << ", newer holds a file " << c.newHasFile);
    std::vector<std::pair<Severity, std::string>> journal;
    qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
    qvtest::TempDir work, outside;
    TqvBotCentral central(6, 512);
    central.SetPreferencesPath(work.File("Preferences"));
    central.SetObjectsPath(work.File("Objects"));
    TqvRoBot bot(0, nullptr, &central, nullptr);
    LogInGuide(bot);
    ForceDirectories(central.GetUniversePreferencesDir("Demo"));
    const std::string universe = c.linked ? outside.Path() + "/Demo" : work.File("Objects/Demo");
    const std::string sector = universe + "/" + oldWorld + "/sector.txt";
    ASSERT_TRUE(ForceDirectories(universe + "/" + oldWorld));
    ASSERT_TRUE(AtomicWriteFile(sector, "older"));
    ASSERT_TRUE(ForceDirectories(universe + "/" + newWorld + "/empty/below"));
    if (c.newHasFile) {
      ASSERT_TRUE(AtomicWriteFile(universe + "/" + newWorld + "/empty/newer.txt", "newer"));
    }
    if (c.linked) {
      ASSERT_TRUE(ForceDirectories(work.File("Objects")));
      ASSERT_EQ(::symlink(universe.c_str(), work.File("Objects/Demo").c_str()), 0);
    }
    TStringList old;
    for (const char* l : {"[Park-1.x]", "SayHi=1"}) old.Add(l);
    old.SaveToFile(central.GetUniversePreferencesDir("Demo") + "3E9_Guide_wld.txt");
    bot.AfterLogin();
    previous.Restore();
    const std::string refusal = "Bot Guide: did not look for the older " + work.File("Objects/Demo/" + oldWorld) +
                                "/: its folder lies outside ";
    int said = 0;
    for (const auto& [severity, text] : journal) said += severity == Severity::Warning && text.starts_with(refusal);
    EXPECT_EQ(said, c.linked ? 1 : 0);
    const bool moved = !c.linked && !c.newHasFile;
    EXPECT_EQ(FileExists(sector), !moved);
    std::string bytes;
    EXPECT_EQ(ReadFileBytes(universe + "/" + newWorld + "/sector.txt", bytes), moved);
    EXPECT_EQ(DirectoryExists(universe + "/" + newWorld + "/empty/below"), !moved);
    if (c.newHasFile) {
      EXPECT_TRUE(FileExists(universe + "/" + newWorld + "/empty/newer.txt"));
    }
    if (c.linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(work.File("Objects/Demo")));
      std::vector<std::string> entries;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(outside.Path()))
        entries.push_back(entry.path().string());
      std::sort(entries.begin(), entries.end());
      std::vector<std::string> before = {universe, universe + "/" + oldWorld, sector, universe + "/" + newWorld,
                                         universe + "/" + newWorld + "/empty",
                                         universe + "/" + newWorld + "/empty/below"};
      std::sort(before.begin(), before.end());
      EXPECT_EQ(entries, before);
    }
  }
}

// A file of the older layout replaces the newer one only while that is
// missing or empty, and never reaches through a link: with the universe's
// folders swapped for links to folders outside, nothing there is deleted or
// moved, and the refusal is said naming the file.
TEST_F(RobotEntryTest, OlderFilesMoveOnlyInsideTheirFoldersAndNeverOverNewerData) {
  struct Case {
    bool linked;         // Preferences/Demo and World/Demo are links to folders outside
    const char* target;  // the newer file's content; nullptr: there is none
  };
  for (const Case& c : {Case{false, nullptr}, Case{false, ""}, Case{false, "newer"}, Case{true, nullptr},
                        Case{true, ""}}) {
    SCOPED_TRACE(testing::Message() << "linked " << c.linked << ", newer " << (c.target ? c.target : "(none)"));
    std::vector<std::pair<Severity, std::string>> journal;
    qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
    qvtest::TempDir work, outside;
    TqvBotCentral central(6, 512);
    central.SetPreferencesPath(work.File("Preferences"));
    central.SetWorldPath(work.File("World"));
    TqvRoBot bot(0, nullptr, &central, nullptr);
    LogInGuide(bot);
    const std::string prefs = c.linked ? outside.File("Prefs") : work.File("Preferences/Demo");
    const std::string world = c.linked ? outside.File("World") : work.File("World/Demo");
    ASSERT_TRUE(ForceDirectories(prefs));
    ASSERT_TRUE(ForceDirectories(world));
    const std::pair<std::string, std::string> moves[] = {{prefs + "/3E9_Guide_prf.txt", prefs + "/3E9_Guide.prf"},
                                                         {world + "/_World_Title.txt", world + "/_World_Title.wti"}};
    const std::string combined = prefs + "/3E9_Guide_wld.txt";  // split into world files, then deleted
    ASSERT_TRUE(AtomicWriteFile(combined, "[Harbour]\r\nSayBye=1\r\n"));
    for (const auto& [older, newer] : moves) {
      ASSERT_TRUE(AtomicWriteFile(older, "older " + older));
      if (c.target) {
        ASSERT_TRUE(AtomicWriteFile(newer, c.target));
      }
    }
    if (c.linked) {
      ASSERT_TRUE(ForceDirectories(work.File("Preferences")));
      ASSERT_TRUE(ForceDirectories(work.File("World")));
      ASSERT_EQ(::symlink(prefs.c_str(), work.File("Preferences/Demo").c_str()), 0);
      ASSERT_EQ(::symlink(world.c_str(), work.File("World/Demo").c_str()), 0);
    }
    bot.AfterLogin();
    const bool moved = !c.linked && !(c.target && *c.target);
    EXPECT_EQ(FileExists(combined), c.linked);
    for (const auto& [older, newer] : moves) {
      std::string bytes;
      EXPECT_EQ(FileExists(older), !moved) << older;
      EXPECT_EQ(ReadFileBytes(newer, bytes), moved || c.target) << newer;
      EXPECT_EQ(bytes, moved ? "older " + older : std::string(c.target ? c.target : "")) << newer;
      int said = 0;
      for (const auto& line : journal)
        if (line.first == Severity::Warning && line.second.find("did not look for the older") != std::string::npos)
          said += line.second.find(ExtractFileName(older)) != std::string::npos;
      EXPECT_EQ(said, c.linked ? 1 : 0) << older;
    }
    previous.Restore();
  }
}

// The old combined world-settings file gives a world its file only while
// that is missing or an empty file of its own, never through a link; the old
// file goes only when every world took its part.
TEST_F(RobotEntryTest, TheOldWorldsFileNeverOverwritesNewerDataNorWritesThroughALink) {
  qvtest::TempDir outside;
  const std::string combined = Prefs("3E9_Guide_wld.txt");
  const std::string harbour = Prefs("3E9_Guide_Harbour.wpr");
  const std::string elsewhere = outside.File("empty.wpr");
  struct Row {
    std::string name;
    std::function<void()> arrange;
    std::string harbour;  // what the world file holds after the login
    bool combinedKept;
  };
  const Row rows[] = {
      {"missing", [] {}, "[Settings]\r\nSayBye=1\r\n", false},
      {"empty", [&] { ASSERT_TRUE(AtomicWriteFile(harbour, "")); }, "[Settings]\r\nSayBye=1\r\n", false},
      {"newer", [&] { ASSERT_TRUE(AtomicWriteFile(harbour, "[Settings]\r\nSayBye=0\r\n")); },
       "[Settings]\r\nSayBye=0\r\n", true},
      {"a link to an empty file outside",
       [&] {
         ASSERT_TRUE(AtomicWriteFile(elsewhere, ""));
         ASSERT_EQ(::symlink(elsewhere.c_str(), harbour.c_str()), 0);
       },
       "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(AtomicWriteFile(combined, "[Harbour]\r\nSayBye=1\r\n"));
    row.arrange();
    bot_.AfterLogin();
    std::string bytes;
    ReadFileBytes(harbour, bytes);
    EXPECT_EQ(bytes, row.harbour);
    EXPECT_EQ(FileExists(combined), row.combinedKept);
    bytes = "unread";
    ReadFileBytes(elsewhere, bytes);
    EXPECT_EQ(bytes, FileExists(elsewhere) ? "" : "unread");  // never written through the link
    std::filesystem::remove(combined);
    std::filesystem::remove(harbour);
  }
}

// With the universe's preferences folder swapped for a link to a folder
// outside, the old combined file there is neither split nor deleted, and
// that is said once, naming it.
TEST_F(RobotEntryTest, TheOldWorldsFileIsSplitOnlyInsideThePreferencesFolder) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  qvtest::TempDir outside;
  const std::string prefs = outside.File("Prefs");
  ASSERT_TRUE(ForceDirectories(prefs));
  const std::string combined = prefs + "/3E9_Guide_wld.txt";
  ASSERT_TRUE(AtomicWriteFile(combined, "[Harbour]\r\nSayBye=1\r\n"));
  const std::string demo = dir_.File("Preferences/Demo");
  std::filesystem::remove_all(demo);
  ASSERT_EQ(::symlink(prefs.c_str(), demo.c_str()), 0);
  bot_.AfterLogin();
  EXPECT_TRUE(FileExists(combined));
  EXPECT_FALSE(FileExists(prefs + "/3E9_Guide_Harbour.wpr"));
  int said = 0;
  for (const auto& [severity, text] : journal)
    said += severity == Severity::Warning && text.find("3E9_Guide_wld.txt") != std::string::npos &&
            text.find("outside") != std::string::npos;
  EXPECT_EQ(said, 1);
  previous.Restore();
}

// The old combined world-settings file that cannot be read, or a part of it
// that cannot be written, stays, and the login says which file failed.
TEST_F(RobotEntryTest, AnOldWorldsFileThatCannotBeSplitStaysAndIsSaid) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  const std::string combined = Prefs("3E9_Guide_wld.txt");
  struct Row {
    std::string name;
    std::function<void()> arrange;
    std::string failed, said;  // the file named and what the line says of the old file
  };
  const Row rows[] = {
      {"unreadable", [&] { ASSERT_EQ(::mkfifo(combined.c_str(), 0600), 0); }, combined,
       "; it is left as it is and not split into world files"},
      {"a part cannot be written",
       [&] {
         ASSERT_TRUE(AtomicWriteFile(combined, "[Harbour]\r\nSayBye=1\r\n"));
         ASSERT_TRUE(ForceDirectories(Prefs("3E9_Guide_Harbour.wpr/blocker")));  // a folder where the file goes
       },
       Prefs("3E9_Guide_Harbour.wpr"), "; the settings of Harbour stay in " + combined},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    journal.clear();
    row.arrange();
    bot_.AfterLogin();
    struct stat st {};
    EXPECT_EQ(::lstat(combined.c_str(), &st), 0);  // the old file stays
    int said = 0;
    for (const auto& [severity, text] : journal)
      said += severity == Severity::Warning && text.find("\"" + row.failed + "\"") != std::string::npos &&
              text.ends_with(row.said);
    EXPECT_EQ(said, 1);
    std::filesystem::remove(combined);
  }
  previous.Restore();
}

// The people file and the world settings file are written at every login and
// world entry: one that cannot be read or written is said once, and once more
// when it is written again.
TEST_F(RobotEntryTest, ASettingsFileThatCannotBeWrittenIsSaidOnceAndAgainWhenItIsWritten) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  struct Row {
    std::string file, warning, recovered;
    std::function<void()> write;
  };
  const Row rows[] = {
      {Prefs("3E9_Guide.ppl"), "; the last login is not recorded until it can be written",
       "the last login is recorded again in ", [this] { bot_.AfterLogin(); }},
      {Prefs("3E9_Guide_Park.wpr"), "; it is left as it is; the world settings are the defaults",
       "the world settings are saved again in ",
       [this] {
         bot_.CurrentWorld = "Park";
         ASSERT_TRUE(bot_.LoadWorldSettings());
         bot_.SaveWorldSettings();
       }},
      {bot_.GetPreferencesFileName(), "; it is left as it is; the universe settings are the defaults",
       "the universe settings are read again from ",
       [this] {
         bot_.AfterLogin();
         bot_.SaveUniverseSettings();
       }},
  };
  for (const Row& row : rows) {
    journal.clear();
    ASSERT_TRUE(std::filesystem::create_directories(row.file + "/blocker"));  // a folder where the file goes
    for (int i = 0; i < 3; ++i) row.write();
    std::filesystem::remove_all(row.file);
    row.write();
    row.write();
    std::vector<std::pair<Severity, std::string>> mine;
    // The file's own troubles; a value of it (the default dialogue, which no
    // file is loaded for here) is said on a line of its own.
    for (const auto& line : journal)
      if (line.second.find(row.file) != std::string::npos && line.second.find(row.file + " [") == std::string::npos)
        mine.push_back(line);
    ASSERT_EQ(mine.size(), 2u) << row.file;
    EXPECT_EQ(mine[0].first, Severity::Warning);
    EXPECT_NE(mine[0].second.find("Cannot read file \"" + row.file + "\""), std::string::npos) << mine[0].second;
    EXPECT_NE(mine[0].second.find(row.warning), std::string::npos) << mine[0].second;
    EXPECT_EQ(mine[1], std::make_pair(Severity::Info, "Bot Guide: " + row.recovered + row.file));
    EXPECT_TRUE(FileExists(row.file));
  }
  previous.Restore();
}

// The defaults the bot runs on while its world settings file cannot be read
// never replace the file, not even once it can be read again; the next world
// entry reads it.
TEST_F(RobotEntryTest, AnUnreadableWorldSettingsFileIsNeverOverwrittenByDefaults) {
  qvtest::JournalSinkGuard previous([](Severity, const std::string&) {});
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  const std::string unreadable = std::string("[Settings]\r\nSayHi=1\r\nAvatar=7\0\r\n", 32);
  ASSERT_TRUE(AtomicWriteFile(file, unreadable));
  bot_.CurrentWorld = "Park";
  ASSERT_TRUE(bot_.LoadWorldSettings());
  EXPECT_FALSE(bot_.SayHi);
  bot_.SaveWorldSettings();
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, bytes));
  EXPECT_EQ(bytes, unreadable);

  // The user mends it while the bot is in the world: the leave saves nothing.
  const std::string mended = "[Settings]\r\nSayHi=1\r\nAvatar=7\r\n";
  ASSERT_TRUE(AtomicWriteFile(file, mended));
  bot_.SaveWorldSettings();
  ASSERT_TRUE(ReadFileBytes(file, bytes));
  EXPECT_EQ(bytes, mended);

  ASSERT_TRUE(bot_.LoadWorldSettings());
  EXPECT_TRUE(bot_.SayHi);
  EXPECT_EQ(bot_.AvatarNumber, 7);
  bot_.SaveWorldSettings();
  TIniFile back(file);
  EXPECT_EQ(back.ReadInteger("Settings", "SayHi", 0), 1);
  EXPECT_EQ(back.ReadInteger("Settings", "Avatar", 0), 7);
  EXPECT_TRUE(back.ValueExists("Settings", "MotionCentre"));
  previous.Restore();
}

// A world file value the bot cannot take, or takes only clamped, is said
// once, naming the file, the key and what was taken instead, and stays in the
// file as written while the bot holds what it took. The next entry finds the
// same text and says nothing.
TEST_F(RobotEntryTest, AnUnreadableWorldFileValueIsSaidOnceAndKeptAsWritten) {
  using Row = qvtest::KeptValueRow;
  const Row rows[] = {
      {"MotionCentre", "1n 2w 3a 90", nullptr, "1.000n 2.000w 3.00a"},
      {"MotionCentre", "centre", "no coordinates, 0.000n 0.000w 0.00a taken instead", "centre"},
      {"MotionCentre", "", nullptr, "0.000n 0.000w 0.00a"},
      {"BlimpCentre", "1n 1e 5up", "\"5up\" not read, 1.000n 1.000e 0.00a 0.0\xB0 taken instead", "1n 1e 5up"},
      {"AnnounceNW", "nowhere", "no coordinates, 0.000n 0.000w taken instead", "nowhere"},
      {"AnnounceSE", "5s 6x", "\"6x\" not read, 5.000s 0.000w taken instead", "5s 6x"},
      {"MotionWait", "abc", "not a number, 0 taken instead", "abc"},
      {"MotionRadiusH", "99999999999", "out of range, 1000 taken instead", "99999999999"},
      {"SayHi", "yes", "not a number, 0 taken instead", "yes"},
      {"ToAtDistance", "300", nullptr, "300"},
      {"BlimpRadius1", "-5", "not above 0, 5 taken instead", "-5"},
      {"BlimpTerrainCells", "-4", "negative, 0 taken instead", "-4"},
      {"BlimpGuideDistance", "100", "below 200, 200 taken instead", "100"},
      {"AnnounceConMsgG", "256", "outside 0 .. 255, 255 taken instead", "256"},
      {"AnnounceConMsgB", "-3", "outside 0 .. 255, 0 taken instead", "-3"},
  };
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  for (const Row& r : rows) {
    const std::string keyLine = std::string(r.key) + "=" + r.value;
    SCOPED_TRACE(keyLine);
    std::vector<std::string> journal;
    qvtest::JournalSinkGuard previous([&](Severity, const std::string& t) { journal.push_back(t); });
    ASSERT_TRUE(AtomicWriteFile(file, "[Settings]\r\n" + keyLine + "\r\n"));
    TqvRoBot bot(0, nullptr, &central_, nullptr);
    LogInGuide(bot);
    bot.TargetState->SetWorld("Park");
    bot.UseWorldFile = true;
    for (int entry = 0; entry < 2; ++entry) {
      ASSERT_TRUE(bot.LoadWorldSettings());
      bot.SaveWorldSettings();
      EXPECT_EQ(TIniFile(file).ReadString("Settings", r.key, "<missing>"), r.written) << "entry " << entry;
    }
    previous.Restore();
    const std::string prefix = "Bot Guide: " + file + " [Settings] " + keyLine + ": ";
    qvtest::ExpectSaidOnce(journal, prefix, r.said);
  }
}

// A value the bot could not read, or took clamped, gives way once the bot
// holds another one: a centre or radius set while in the world is saved at
// the leave.
TEST_F(RobotEntryTest, AnUnreadWorldFileValueGivesWayToOneSetLater) {
  qvtest::JournalSinkGuard previous([](Severity, const std::string&) {});
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  ASSERT_TRUE(AtomicWriteFile(file, "[Settings]\r\nMotionCentre=centre\r\nMotionWait=abc\r\nBlimpRadius1=-5\r\n"));
  bot_.CurrentWorld = "Park";
  ASSERT_TRUE(bot_.LoadWorldSettings());
  bot_.MotionCentre->SetPosition(1000, 0, 2000);
  bot_.MotionWait = 5;
  bot_.SetBlimpRadius1(70);
  bot_.SaveWorldSettings();
  TIniFile back(file);
  EXPECT_EQ(back.ReadString("Settings", "MotionCentre", ""), bot_.MotionCentre->FormatPosition());
  EXPECT_EQ(back.ReadString("Settings", "MotionWait", ""), "5");
  EXPECT_EQ(back.ReadString("Settings", "BlimpRadius1", ""), "70");
  previous.Restore();
}

// A value set later and then set back to the one taken is saved as set: the
// file never keeps a value the bot no longer holds.
TEST_F(RobotEntryTest, AValueSetBackToTheOneTakenIsSavedAsSet) {
  qvtest::JournalSinkGuard previous([](Severity, const std::string&) {});
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  ASSERT_TRUE(AtomicWriteFile(file, "[Settings]\r\nMotionWait=abc\r\nBlimpGuideDistance=100\r\n"));
  bot_.CurrentWorld = "Park";
  ASSERT_TRUE(bot_.LoadWorldSettings());
  ASSERT_EQ(bot_.GetBlimpGuideDistance(), 200);
  bot_.MotionWait = 5;
  bot_.SetBlimpGuideDistance(300);
  bot_.SaveWorldSettings();
  bot_.MotionWait = 0;
  bot_.SetBlimpGuideDistance(200);
  bot_.SaveWorldSettings();
  TIniFile back(file);
  EXPECT_EQ(back.ReadString("Settings", "MotionWait", ""), "0");
  EXPECT_EQ(back.ReadString("Settings", "BlimpGuideDistance", ""), "200");
  previous.Restore();
}

// A log that cannot take the line the world settings read adds on the way
// (the stored object path's download refused) ends the read: that is said
// once, naming the file, and the settings read only in part are never saved
// over it. Once the log takes lines again, the next entry reads it whole.
TEST_F(RobotEntryTest, AWorldSettingsReadCutShortIsSaidOnceAndNeverSavedOverTheFile) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  const std::string stored = "[Settings]\r\nObjectPath=http://objects.example\r\nWorldDialog=park.txt\r\nAvatar=7\r\n";
  ASSERT_TRUE(AtomicWriteFile(file, stored));
  central_.Downloads().SetDisabled(true);
  bot_.WorldDialog = "harbour.txt";
  bot_.CurrentWorld = "Park";
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry);
    BreakTheTecLogAtItsNextLine();
    EXPECT_FALSE(bot_.LoadWorldSettings());
    EXPECT_EQ(bot_.WorldDialog, "harbour.txt");
    bot_.SaveWorldSettings();
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, stored);
  }
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, Severity::Warning);
  EXPECT_EQ(journal[0].second, "Bot Guide: World settings \"" + file + "\": Cannot open file \"" +
                                   dir_.File("tec-log") + "\". Is a directory; read only in part, the rest stay " +
                                   "as they were and the file is left as it is");

  std::filesystem::remove_all(dir_.File("tec-log"));
  EXPECT_TRUE(bot_.LoadWorldSettings());
  EXPECT_EQ(bot_.WorldDialog, "park.txt");
  EXPECT_EQ(bot_.AvatarNumber, 7);
  previous.Restore();
}

// The trouble of a settings file is said even when the log cannot take its
// line: it is said only when it starts, so a line lost there is lost for good.
TEST_F(RobotEntryTest, ASettingsFileTroubleIsSaidEvenWhenTheLogCannotTakeIt) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  ASSERT_TRUE(std::filesystem::create_directories(file + "/blocker"));  // a folder where the file goes
  bot_.CurrentWorld = "Park";
  BreakTheTecLogAtItsNextLine();
  EXPECT_TRUE(bot_.LoadWorldSettings());
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, Severity::Warning);
  EXPECT_EQ(journal[0].second.rfind("Bot Guide: Cannot read file \"" + file + "\"", 0), 0u) << journal[0].second;
  previous.Restore();
}

// The same for the universe settings file read at each login.
TEST_F(RobotEntryTest, AnUnreadableUniverseSettingsFileIsNeverOverwrittenByDefaults) {
  qvtest::JournalSinkGuard previous([](Severity, const std::string&) {});
  const std::string file = bot_.GetPreferencesFileName();
  const std::string unreadable = std::string("[Settings]\r\nArrivalAlert=1\0\r\n", 29);
  ASSERT_TRUE(AtomicWriteFile(file, unreadable));
  bot_.AfterLogin();
  EXPECT_FALSE(bot_.ArrivalAlert);
  std::string bytes;
  const std::string mended = "[Settings]\r\nArrivalAlert=1\r\n";
  for (const std::string& before : {unreadable, mended}) {
    ASSERT_TRUE(AtomicWriteFile(file, before));
    bot_.SaveUniverseSettings();
    ASSERT_TRUE(ReadFileBytes(file, bytes));
    EXPECT_EQ(bytes, before);
  }
  bot_.AfterLogin();
  EXPECT_TRUE(bot_.ArrivalAlert);
  bot_.SaveUniverseSettings();
  TIniFile back(file);
  EXPECT_EQ(back.ReadInteger("Settings", "ArrivalAlert", 0), 1);
  EXPECT_TRUE(back.ValueExists("Settings", "UniverseDialog"));
  previous.Restore();
}

// A universe file value the bot cannot take is said once, naming the file,
// the key and what was taken instead, and stays in the file as written while
// the bot holds what it took; the next login finds the same text and says
// nothing. A value set later is saved as set.
TEST_F(RobotEntryTest, AnUnreadableUniverseFileValueIsSaidOnceAndKeptAsWritten) {
  using Row = qvtest::KeptValueRow;
  const Row rows[] = {
      {"ArrivalWhisper", "abc", "not a number, 1 taken instead", "abc"},
      {"ArrivalWhisper", "2", nullptr, "2"},
      {"EjectWhisper", "99999999999", "out of range, 0 taken instead", "99999999999"},
      {"WhisperAvClicks", "often", "not a number, 0 taken instead", "often"},
      {"LimitedHear", "on", "not a number, 0 taken instead", "on"},
      {"ArrivalAlert", "yes", "not a number, 0 taken instead", "yes"},
      {"ArrivalAsConMsg", "true", "not a number, 0 taken instead", "true"},
      {"DepartureWhisper", "no", "not a number, 1 taken instead", "no"},
      {"DepartureWhisper", "0", nullptr, "0"},
  };
  const std::string file = bot_.GetPreferencesFileName();
  for (const Row& r : rows) {
    const std::string keyLine = std::string(r.key) + "=" + r.value;
    SCOPED_TRACE(keyLine);
    std::vector<std::string> journal;
    qvtest::JournalSinkGuard previous([&](Severity, const std::string& t) { journal.push_back(t); });
    ASSERT_TRUE(AtomicWriteFile(file, "[Settings]\r\n" + keyLine + "\r\n"));
    TqvRoBot bot(0, nullptr, &central_, nullptr);
    LogInGuide(bot);
    bot.UseUniverseFile = true;
    for (int login = 0; login < 2; ++login) {
      bot.AfterLogin();
      bot.SaveUniverseSettings();
      EXPECT_EQ(TIniFile(file).ReadString("Settings", r.key, "<missing>"), r.written) << "login " << login;
    }
    previous.Restore();
    const std::string prefix = "Bot Guide: " + file + " [Settings] " + keyLine + ": ";
    qvtest::ExpectSaidOnce(journal, prefix, r.said);
  }
  qvtest::JournalSinkGuard previous([](Severity, const std::string&) {});
  ASSERT_TRUE(AtomicWriteFile(file, "[Settings]\r\nEjectWhisper=abc\r\nArrivalAlert=yes\r\n"));
  bot_.AfterLogin();
  bot_.EjectWhisper = 2;
  bot_.ArrivalAlert = true;
  bot_.SaveUniverseSettings();
  TIniFile back(file);
  EXPECT_EQ(back.ReadString("Settings", "EjectWhisper", ""), "2");
  EXPECT_EQ(back.ReadString("Settings", "ArrivalAlert", ""), "1");
  previous.Restore();
}

// A UniverseDialog no loaded dialogue file has leaves the dialogue in force
// and is said once, naming the file and the key and what is spoken instead;
// the title stays in the file as written.
TEST_F(RobotEntryTest, AnUnknownUniverseDialogIsSaidOnceAndKeptAsWritten) {
  TqvDialectPool pool;
  LoadDialogues(pool);
  struct Row {
    const char* line;   // the key's line in the file; empty: no key
    const char* title;  // the dialogue in force after the login
    const char* said;   // what the line says after "Key=value: ", or nothing
  };
  const Row rows[] = {
      {"UniverseDialog=Dutch", "Dutch", nullptr},
      {"UniverseDialog=dutch", "Dutch", nullptr},
      {"", "English", nullptr},
      {"UniverseDialog=Klingon", "English", "no loaded dialogue file has that title, English taken instead"},
  };
  const std::string file = bot_.GetPreferencesFileName();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    std::vector<std::pair<Severity, std::string>> journal;
    qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
    const std::string text = std::string("[Settings]\r\n") + r.line + "\r\n";
    ASSERT_TRUE(AtomicWriteFile(file, text));
    TqvRoBot bot(0, nullptr, &central_, &pool);
    LogInGuide(bot);
    bot.UseUniverseFile = true;
    ASSERT_TRUE(bot.Language->SelectDialect("English"));
    for (int login = 0; login < 2; ++login) {
      bot.AfterLogin();
      EXPECT_EQ(bot.Language->GetTitle(), r.title) << "login " << login;
      bot.SaveUniverseSettings();
      if (*r.line != '\0') {
        EXPECT_EQ(TIniFile(file).ReadString("Settings", "UniverseDialog", ""), std::strchr(r.line, '=') + 1);
      }
    }
    previous.Restore();
    std::vector<std::pair<Severity, std::string>> said;
    for (const auto& entry : journal)
      if (entry.second.find("UniverseDialog") != std::string::npos) said.push_back(entry);
    if (r.said) {
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0].first, Severity::Warning);
      EXPECT_EQ(said[0].second, "Bot Guide: " + file + " [Settings] " + r.line + ": " + r.said);
    } else {
      EXPECT_TRUE(said.empty()) << said[0].second;
    }
  }
}

// WorldDialog chooses the dialogue spoken in its world; an empty one speaks
// the universe's. A title no loaded dialogue file has leaves the dialogue in
// force and is said once, naming the file and the key and what is spoken
// instead; the title stays in the file as written.
TEST_F(RobotEntryTest, TheWorldDialogIsSpokenInItsWorldAndAnUnknownOneSaidOnce) {
  TqvDialectPool pool;
  LoadDialogues(pool);
  struct Row {
    const char* line;      // the key's line in the file; empty: no key
    const char* universe;  // the universe's dialogue
    const char* title;     // the dialogue in force after the entry
    const char* said;      // what the line says after "Key=value: ", or nothing
  };
  const Row rows[] = {
      {"WorldDialog=Dutch", "", "Dutch", nullptr},
      {"WorldDialog=dutch", "English", "Dutch", nullptr},
      {"", "Dutch", "Dutch", nullptr},
      {"WorldDialog=", "Dutch", "Dutch", nullptr},
      {"WorldDialog=Klingon", "Dutch", "English", "no loaded dialogue file has that title, English taken instead"},
      // The universe's title is said by its own key, at the login.
      {"", "Klingon", "English", nullptr},
  };
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.line) + " / " + r.universe);
    std::vector<std::string> journal;
    qvtest::JournalSinkGuard previous([&](Severity, const std::string& t) { journal.push_back(t); });
    ASSERT_TRUE(AtomicWriteFile(file, std::string("[Settings]\r\n") + r.line + "\r\n"));
    TqvRoBot bot(0, nullptr, &central_, &pool);
    LogInGuide(bot);
    bot.TargetState->SetWorld("Park");
    bot.UseWorldFile = true;
    bot.UniverseDialog = r.universe;
    ASSERT_TRUE(bot.Language->SelectDialect("English"));
    for (int entry = 0; entry < 2; ++entry) {
      ASSERT_TRUE(bot.LoadWorldSettings());
      EXPECT_EQ(bot.Language->GetTitle(), r.title) << "entry " << entry;
      bot.SaveWorldSettings();
      EXPECT_EQ(TIniFile(file).ReadString("Settings", "WorldDialog", "<missing>"),
                *r.line != '\0' ? std::strchr(r.line, '=') + 1 : "")
          << "entry " << entry;
    }
    previous.Restore();
    std::vector<std::string> said;
    for (const std::string& line : journal)
      if (line.find("WorldDialog") != std::string::npos) said.push_back(line);
    if (r.said)
      EXPECT_EQ(said, std::vector<std::string>{"Bot Guide: " + file + " [Settings] " + r.line + ": " + r.said});
    else
      EXPECT_TRUE(said.empty()) << said[0];
  }
}

// Without a universe file there is no universe dialogue to fall back on: a
// world without WorldDialog brings back what was spoken before the last
// world's own took over, instead of keeping that world's.
TEST_F(RobotEntryTest, AWorldWithoutItsOwnDialogueBringsBackTheOneBefore) {
  TqvDialectPool pool;
  LoadDialogues(pool);
  const std::string file = Prefs("3E9_Guide_Park.wpr");
  TqvRoBot bot(0, nullptr, &central_, &pool);
  LogInGuide(bot);
  bot.TargetState->SetWorld("Park");
  bot.UseWorldFile = true;
  bot.UniverseDialog.clear();
  ASSERT_TRUE(bot.Language->SelectDialect("English"));
  const struct {
    const char* line;
    const char* title;
  } entries[] = {{"WorldDialog=Dutch", "Dutch"}, {"", "English"}, {"WorldDialog=Dutch", "Dutch"},
                 {"WorldDialog=Dutch", "Dutch"}, {"WorldDialog=", "English"}, {"", "English"}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.line);
    ASSERT_TRUE(AtomicWriteFile(file, std::string("[Settings]\r\n") + e.line + "\r\n"));
    ASSERT_TRUE(bot.LoadWorldSettings());
    EXPECT_EQ(bot.Language->GetTitle(), e.title);
  }
}

TEST_F(RobotEntryTest, TheRestrictedAreaPushesTheBotOutAlongItsLargerCoordinate) {
  TStringList ban;
  ban.Add("Elsewhere,10");
  ban.Add("park, 50");
  ban.SaveToFile(central_.GetUniverseWorldDir("Demo") + "_World_Ban.txt");
  bot_.LoadRestrictedRadius();
  EXPECT_EQ(bot_.RestrictedRadius, 5000);
  TqvLocation state;
  state.SetPosition(1000, 3000, 0);  // 10 m north, 30 m west
  TqvLocation from;
  from.Assign(&state);
  ASSERT_TRUE(bot_.KeepOutOfRestrictedArea(from, state));
  EXPECT_EQ(state.GetNS(), 1000);
  EXPECT_EQ(state.GetWE(), 5000);
  EXPECT_EQ(state.GetYaw(), 2700);  // facing east, back towards where it came from
  TqvLocation edge;
  edge.SetPosition(0, 5000, 0);
  EXPECT_FALSE(bot_.KeepOutOfRestrictedArea(edge, edge));
  // A negative radius (the integer times 100) restricts nothing.
  ban.Clear();
  ban.Add("Park,-50");
  ban.SaveToFile(central_.GetUniverseWorldDir("Demo") + "_World_Ban.txt");
  bot_.LoadRestrictedRadius();
  EXPECT_EQ(bot_.RestrictedRadius, -5000);
  TqvLocation inside;
  inside.SetPosition(1000, 3000, 0);
  EXPECT_FALSE(bot_.KeepOutOfRestrictedArea(inside, inside));
  EXPECT_EQ(inside.GetWE(), 3000);
}

// A restricted-area file that cannot be read leaves the world without a
// restricted area, and says so once, naming the file, and once more when it
// is read again.
TEST_F(RobotEntryTest, AnUnreadableRestrictedAreaFileIsSaidOnceAndAgainWhenItIsRead) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  const std::string file = central_.GetUniverseWorldDir("Demo") + "_World_Ban.txt";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // no writer: an open that waited would never return
  for (int i = 0; i < 3; ++i) {
    bot_.RestrictedRadius = 700;
    bot_.LoadRestrictedRadius();
    EXPECT_EQ(bot_.RestrictedRadius, 0);
  }
  ASSERT_EQ(::unlink(file.c_str()), 0);
  ASSERT_TRUE(AtomicWriteFile(file, "Park,50\r\n"));
  bot_.LoadRestrictedRadius();
  bot_.LoadRestrictedRadius();
  EXPECT_EQ(bot_.RestrictedRadius, 5000);
  std::vector<std::pair<Severity, std::string>> mine;
  for (const auto& line : journal)
    if (line.second.find(file) != std::string::npos) mine.push_back(line);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].first, Severity::Warning);
  EXPECT_EQ(mine[0].second.rfind("Bot Guide: Cannot read file \"" + file + "\": ", 0), 0u) << mine[0].second;
  EXPECT_NE(mine[0].second.find("; the world has no restricted area until it can be read"), std::string::npos)
      << mine[0].second;
  EXPECT_EQ(mine[1], std::make_pair(Severity::Info, "Bot Guide: the restricted areas are read again from " + file));
  previous.Restore();
}

// A follow in progress (|MotionMode| 2, paused or not) takes the world's
// follow settings; another motion leaves the follow record alone.
TEST_F(RobotEntryTest, AFollowInProgressTakesTheWorldsFollowSettings) {
  TIniFile seed(Prefs("3E9_Guide_Park.wpr"));
  seed.WriteInteger("Settings", "ToAtDistance", 350);
  seed.WriteInteger("Settings", "ToAtAngle", 2700);
  seed.WriteInteger("Settings", "ToAtFacing", 45);
  seed.WriteInteger("Settings", "ToAtLevel", 120);
  seed.WriteInteger("Settings", "ToStepH", 90);
  seed.WriteBool("Settings", "ToTerrainOn", true);
  seed.WriteInteger("Settings", "ToTerrainMinAltitude", 50);
  seed.WriteInteger("Settings", "ToTerrainMaxAltitude", 400);
  seed.UpdateFile();
  for (int mode : {-2, 2, 1}) {
    TqvRoBot bot(1, nullptr, &central_, nullptr);
    LogInGuide(bot);
    bot.TargetState->SetWorld("Park");
    bot.UseWorldFile = true;
    bot.MotionMode = mode;
    ASSERT_TRUE(bot.LoadWorldSettings());
    const TqvBotMotion& follow = *bot.FollowMotion;
    if (mode == 1) {
      EXPECT_EQ(follow.GetDistance(), 0);
      EXPECT_FALSE(follow.GetTerrainSensing());
      continue;
    }
    EXPECT_EQ(follow.GetDistance(), 350) << mode;
    EXPECT_EQ(follow.GetAngle(), 2700) << mode;
    EXPECT_EQ(follow.GetFacing(), 45) << mode;
    EXPECT_EQ(follow.GetLevel(), 120) << mode;
    EXPECT_EQ(follow.GetStep(), 90) << mode;
    EXPECT_TRUE(follow.GetTerrainSensing()) << mode;
    EXPECT_EQ(follow.GetTerrainMinAlt(), 50) << mode;
    EXPECT_EQ(follow.GetTerrainMaxAlt(), 400) << mode;
  }
}

// Leaving a world's jobs: the console queue, the script's wait for a query,
// the last object path and the command channel's jobs go; a reconnection
// keeps the interrupted task's line for the re-entry.
TEST_F(RobotEntryTest, StoppingTheWorldJobsClearsWhatBelongsToTheWorld) {
  for (bool reconnecting : {false, true}) {
    bot_.ConsoleQueue.AddObject("x", new TObject());
    bot_.ScriptQueryWait = true;
    bot_.LastObjectPath = "http://objects.example/park";
    bot_.SetTaskLine("DB_Admin,Scan,Park");
    bot_.SetNotifyOn(true);
    bot_.SetReconnectFlags(reconnecting);
    bot_.StopWorldJobs();
    EXPECT_EQ(bot_.ConsoleQueue.Count(), 0);
    EXPECT_FALSE(bot_.ScriptQueryWait);
    EXPECT_EQ(bot_.LastObjectPath, "");
    EXPECT_EQ(bot_.GetTaskLine(), reconnecting ? "DB_Admin,Scan,Park" : "");
    EXPECT_TRUE(bot_.IsNotifyOn());
  }
}

TEST_F(RobotEntryTest, AWorldIsReportedOnceWhileTitleAndWelcomeStay) {
  std::vector<std::string> messages;
  bot_.SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int,
                           TDateTime) { messages.push_back(text); });
  bot_.CurrentWorld = "Park";
  bot_.WorldAttributes.SetValue("Title", "The Park");
  bot_.WorldAttributes.SetValue("WelcomeMessage", "Welcome!");
  bot_.ReportWorldEntry();
  size_t first = messages.size();
  EXPECT_GT(first, 0u);
  bot_.ReportWorldEntry();
  EXPECT_EQ(messages.size(), first);
  EXPECT_NE(std::find(messages.begin(), messages.end(), " The Park"), messages.end());
}

// A world's objects or terrain folder that cannot be made at the entry is said
// once, naming it and what the bot does without it, and once more when it is
// made again.
TEST_F(RobotEntryTest, AWorldFolderThatCannotBeMadeIsSaidOnceAndAgainWhenItIsMade) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  bot_.CurrentWorld = "Park";
  bot_.WorldAttributes.SetValue("BuildNumber", "39");
  bot_.SetInWorld(true);
  ASSERT_EQ(bot_.GetBuildNumber(), 39);
  struct Row {
    std::string cache, folder, without;
    std::function<void()> enter;
  };
  const Row rows[] = {
      {"Objects", bot_.GetWorldObjectsDir(), "; the world's objects are fetched from the world until it can be made",
       [this] { bot_.SetupWorld(); }},
      {"Terrain", bot_.GetWorldTerrainDir(), "; the world's terrain is fetched from the world until it can be made",
       [this] {
         bot_.LastTitle.clear();  // reported as a new world each time
         bot_.ReportWorldEntry();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cache);
    journal.clear();
    const std::string blocker = dir_.Write(row.cache + "/Demo", "a file where the universe folder goes");
    for (int i = 0; i < 3; ++i) row.enter();
    ASSERT_EQ(::unlink(blocker.c_str()), 0);
    row.enter();
    row.enter();
    std::vector<std::pair<Severity, std::string>> mine;
    for (const auto& line : journal)
      if (line.second.find(row.folder) != std::string::npos) mine.push_back(line);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0], std::make_pair(Severity::Warning, "Bot Guide: Cannot make folder \"" + row.folder +
                                                             "\": " + std::strerror(ENOTDIR) + row.without));
    EXPECT_EQ(mine[1], std::make_pair(Severity::Info, "Bot Guide: the folder \"" + row.folder + "\" is made again"));
    EXPECT_TRUE(DirectoryExists(row.folder));
  }
  previous.Restore();
}

TEST_F(RobotEntryTest, EntriesKeepTheCachesWithinTheLimitWalkingEachOnceForTheCrew) {
  // 600 KiB each: two files of a cache are over the bots' 1 MiB.
  for (const char* name : {"Objects/Demo/Park/old", "Objects/Demo/Park/new", "Terrain/Demo/Park/old",
                           "Terrain/Demo/Park/new"}) {
    std::string path = dir_.Write(name, std::string(600 * 1024, 'x'));
    std::time_t mtime = std::string(name).ends_with("old") ? 1714986000 : 1714989600;
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  TqvRoBot second{1, nullptr, &central_, nullptr};
  second.SetBotName("Host");
  second.LoggedInUniverse = "Demo";
  second.TargetState->SetWorld("Park");
  ASSERT_EQ(bot_.MaxCache, 1048576);
  bot_.SetupWorld();
  second.SetupWorld();
  for (const char* cache : {"Objects", "Terrain"}) {
    EXPECT_FALSE(dir_.Exists(std::string(cache) + "/Demo/Park/old")) << cache;
    EXPECT_TRUE(dir_.Exists(std::string(cache) + "/Demo/Park/new")) << cache;
  }
  EXPECT_EQ(central_.CachePruner().Walks(), 2);  // one per cache for both entries
}

}  // namespace
}  // namespace robot_entry_test
}  // namespace qv
