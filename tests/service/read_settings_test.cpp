// The settings reader against real files in a temporary program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "bot/bot_central.h"
#include "bot/cache_pruner.h"
#include "bot/robot.h"
#include "core/cipher.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "net/get_url.h"
#include "net/mailer.h"
#include "people/browser_collection.h"
#include "service/service_module.h"
#include "support/temp_dir.h"

namespace qv {
namespace read_settings_test {
namespace {

namespace fs = std::filesystem;

class ReadSettingsTest : public ::testing::Test {
 protected:
  ReadSettingsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
  }

  // Reads the settings the way a start does and returns the module.
  std::unique_ptr<TdtmSrvcQvlBot2> Read(const std::string& ini) {
    dir_.Write("qvbot.ini", ini);
    return Start();
  }

  // A start over the settings file as the folder holds it.
  std::unique_ptr<TdtmSrvcQvlBot2> Start() {
    auto m = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
    m->OnEventLog = [this](const std::string& line) { log_.push_back(line); };
    m->ReadSettings();
    return m;
  }

  std::string Value(const std::string& section, const std::string& key) {
    TIniFile ini(dir_.File("qvbot.ini"));
    return ini.ReadString(section, key, "<missing>");
  }

  bool Logged(const std::string& part) const {
    for (const std::string& l : log_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // A settings file of one bot with the one key set, read with the log emptied first.
  std::unique_ptr<TdtmSrvcQvlBot2> ReadOneKey(const std::string& section, const std::string& key,
                                              const std::string& value) {
    log_.clear();
    return Read("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n[" + section + "]\r\n" + key + "=" + value + "\r\n");
  }

  // The key's line says `said` after the setting, or nothing is said of it when empty.
  void ExpectSaidOfKey(const std::string& setting, const std::string& key, const std::string& said) {
    std::vector<std::string> lines;
    for (const std::string& line : log_)
      if (line.find(" " + key + "=") != std::string::npos) lines.push_back(line);
    if (said.empty())
      EXPECT_TRUE(lines.empty()) << setting << ": " << (lines.empty() ? "" : lines.front());
    else
      EXPECT_EQ(lines, std::vector<std::string>{dir_.File("qvbot.ini") + " " + setting + ": " + said}) << setting;
  }

  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  std::vector<std::string> log_;
};

TEST_F(ReadSettingsTest, AnEmptyFileIsCompletedAsTheGolden) {
  auto m = Read("");
  std::string golden;
  ASSERT_TRUE(ReadFileBytes(std::string(QV_SOURCE_DIR) + "/tests/service/golden/empty_settings.ini", golden));
  EXPECT_EQ(dir_.Read("qvbot.ini"), golden);
  TIniFile written;
  written.SetText(golden);
  // Read only: the bot sections have a TecLogToText of their own.
  for (auto [section, key] : {std::pair{"Parameters", "TecLogToText"}, std::pair{"SQL", "SQLMaxRows"},
                              std::pair{"Server", "Encrypt"}, std::pair{"Server", "X"},
                              std::pair{"Files", "ScriptPath"}})
    EXPECT_FALSE(written.ValueExists(section, key)) << section << "/" << key;
  for (const char* folder : {"DB2Bot", "Bot2DB", "Chat", "User", "Survey", "World", "Preferences", "Objects",
                             "Terrain", "Downloads", "Attributes", "Plugins", "Reserved"})
    EXPECT_TRUE(fs::is_directory(dir_.File(folder))) << folder;
  // Read a second time: nothing changes any more.
  m.reset();
  Read(golden);
  EXPECT_EQ(dir_.Read("qvbot.ini"), golden);
}

TEST_F(ReadSettingsTest, AnOldVersionMovesTheScriptFolderAndRestrictsFileAccess) {
  dir_.Write("Script/mine.txt", "x");
  auto m = Read("[Parameters]\r\nVersion=3.600\r\nFileAccessRestricted=0\r\n[Files]\r\nScriptPath=.\\Script\r\n");
  EXPECT_TRUE(dir_.Exists("User/mine.txt"));
  EXPECT_FALSE(dir_.Exists("Script"));
  EXPECT_EQ(Value("Files", "ScriptPath"), "<missing>");
  EXPECT_EQ(Value("Files", "UserPath"), ".\\User");
  EXPECT_EQ(Value("Parameters", "FileAccessRestricted"), "1");
  EXPECT_TRUE(m->FileAccessRestricted);
}

TEST_F(ReadSettingsTest, ACurrentVersionKeepsItsRestriction) {
  Read("[Parameters]\r\nVersion=3.614\r\nFileAccessRestricted=0\r\n");
  EXPECT_EQ(Value("Parameters", "FileAccessRestricted"), "0");
}

// A clamped value applies as clamped, but the save keeps the operator's text:
// the next start takes and says it again instead of finding the clamp written
// over it.
TEST_F(ReadSettingsTest, ClampsAreAppliedAndTheTextKept) {
  struct Row { const char* key; const char* value; std::int64_t applied; };
  for (const Row& r : {Row{"TimerInterval", "5", 16}, Row{"BotCount", "-4", 0}, Row{"BotCount", "5000", 1000},
                       Row{"MaxLogSize", "10", 1048576}, Row{"StartWait", "-3", 0}}) {
    const std::string setting = std::string("[Parameters] ") + r.key + "=" + r.value;
    log_.clear();
    auto m = Read(std::string("[Parameters]\r\nVersion=3.614\r\n") + r.key + "=" + r.value + "\r\n");
    std::int64_t applied = -1;
    if (std::string(r.key) == "TimerInterval") applied = m->TimerInterval;
    if (std::string(r.key) == "BotCount") applied = m->BotCount;
    if (std::string(r.key) == "MaxLogSize") applied = m->MaxLogSize;
    if (std::string(r.key) == "StartWait") applied = m->StartWait;
    EXPECT_EQ(applied, r.applied) << setting;
    EXPECT_EQ(Value("Parameters", r.key), r.value) << setting;
    EXPECT_TRUE(Logged(dir_.File("qvbot.ini") + " " + setting + ": ")) << setting;
  }
  auto m = Read("[Parameters]\r\nBotCount=2\r\n");
  EXPECT_EQ(m->Central()->SlotCount(), 7);
}

// The central's technical log rolls over at the size the bots' logs do.
TEST_F(ReadSettingsTest, TheTechnicalLogTakesTheBotsLogSizeLimit) {
  struct Row { const char* line; std::int64_t limit; };
  for (const Row& r : {Row{"MaxLogSize=5000000\r\n", 5000000}, Row{"MaxLogSize=10\r\n", 1048576}, Row{"", 1048576}}) {
    auto m = Read(std::string("[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n") + r.line);
    EXPECT_EQ(m->BotCentral()->TecLog().SizeLimit(), r.limit) << r.line;
  }
}

TEST_F(ReadSettingsTest, ProxySwitchesLaterWinsAndPasswordsAreStoredEnciphered) {
  auto m = Read(
      "[Proxy]\r\nUseProxy=1\r\nUseDirect=1\r\n"
      "[Client]\r\nHost=link.example\r\nPort=6020\r\nLogin=bots\r\nPassword=?secret\r\n");
  EXPECT_EQ(m->BotCentral()->Downloads().GetAccessMode(), 1);
  EXPECT_EQ(Value("Proxy", "UseProxy"), "0");
  EXPECT_EQ(Value("Proxy", "UseDirect"), "1");
  EXPECT_EQ(Value("Proxy", "UsePreconfig"), "0");
  EXPECT_EQ(m->BotCentral()->Client()->GetPassword(), "secret");
  EXPECT_EQ(Value("Client", "Password"), EncipherToHex("secret"));
  // The next start reads the enciphered value back.
  m.reset();
  m = Read(dir_.Read("qvbot.ini"));
  EXPECT_EQ(m->BotCentral()->Client()->GetPassword(), "secret");
}

TEST_F(ReadSettingsTest, ADialogueFileThatFailsKeepsItsName) {
  auto m = Read("[Dialogs]\r\nCount=2\r\nDialogFile1=dialog0.txt\r\nDialogFile2=missing.txt\r\n");
  EXPECT_EQ(Value("Dialogs", "Titles"), "English");
  EXPECT_EQ(Value("Dialogs", "DialogFile1"), "dialog0.txt");
  EXPECT_EQ(Value("Dialogs", "DialogFile2"), "missing.txt");
  EXPECT_EQ(Value("Dialogs", "Count"), "2");
}

TEST_F(ReadSettingsTest, AnInboxOrOutboxAtTheProgramFolderIsNotEmptied) {
  dir_.Write("keep.txt", "precious");
  dir_.Write("Chat/notes.txt", "mine");
  Read("[Parameters]\r\nVersion=3.614\r\n[Files]\r\nDb2BotDir=.\r\nBot2DbDir=.\\\r\n");
  EXPECT_EQ(dir_.Read("keep.txt"), "precious");
  EXPECT_EQ(dir_.Read("Chat/notes.txt"), "mine");
  EXPECT_TRUE(dir_.Exists("qvbot.ini"));
  EXPECT_TRUE(Logged("Inbox folder"));
  EXPECT_TRUE(Logged("Outbox folder"));
}

// A world entry cuts the caches down to MaxCache: a cache folder set to the
// program folder or a bot's folder would take the user's files with it.
TEST_F(ReadSettingsTest, ACacheFolderSetToTheUsersFilesIsNeverPruned) {
  dir_.Write("keep.txt", std::string(5000, 'k'));
  dir_.Write("User/Guide/guide.txt", std::string(5000, 's'));
  auto m = Read("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\nMaxCache=1\r\n[Files]\r\nObjectsPath=.\r\n"
                "TerrainPath=.\\User\\Guide\r\n[Bot1]\r\nScriptBaseDir=Guide\r\n");
  TqvBotCentral* central = m->BotCentral();
  ASSERT_NE(central, nullptr);
  central->CachePruner().Prune(central->ObjectsPath(), 1);
  central->CachePruner().Prune(central->TerrainPath(), 1);
  EXPECT_TRUE(dir_.Read("keep.txt") == std::string(5000, 'k'));
  EXPECT_TRUE(dir_.Read("User/Guide/guide.txt") == std::string(5000, 's'));
  EXPECT_TRUE(dir_.Exists("qvbot.ini"));
  EXPECT_TRUE(Logged("Cache folder " + central->ObjectsPath() + " not pruned: it is the program folder"));
  EXPECT_TRUE(Logged("Cache folder " + central->TerrainPath() + " not pruned: it lies in the folder " +
                     dir_.File("User")));
}

TEST_F(ReadSettingsTest, OrdinaryInboxAndOutboxAreEmptied) {
  dir_.Write("DB2Bot/old.cmd", "x");
  dir_.Write("Bot2DB/sub/old.txt", "y");
  Read("[Parameters]\r\nVersion=3.614\r\n");
  EXPECT_FALSE(dir_.Exists("DB2Bot/old.cmd"));
  EXPECT_FALSE(dir_.Exists("Bot2DB/sub/old.txt"));
}

TEST_F(ReadSettingsTest, TheTechnicalLogHoldsTheStartAndStopLines) {
  auto m = Read("[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=0\r\n");
  EXPECT_EQ(Value("Parameters", "TecLogToText"), "1");  // read, never written: kept as it was
  ASSERT_TRUE(m->GoOnline());
  clock_.AdvanceSeconds(30);
  m->Stop();
  std::string header =
      "SrvcQvl2 3.614\r\nqvbot - a crew of bots for 3D chat worlds\r\nqvbot@localhost\r\nDate: 2026-12-12\r\n";
  EXPECT_EQ(dir_.Read("LogTec.txt"), header + "Time: 08:00:00\r\n---------------\r\nTecLog started.\r\n"
                                              "---------------\r\n-\r\n" +
                                          header + "Time: 08:00:30\r\n-------------\r\nTecLog ended.\r\n"
                                                   "-------------\r\n");
}

TEST_F(ReadSettingsTest, AnUnwritableTechnicalLogDoesNotStopTheShutdown) {
  dir_.Write("LogTec.txt/blocker", "");
  auto m = Read("[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=0\r\n");
  ASSERT_TRUE(m->GoOnline());
  m->Stop();
  EXPECT_EQ(m->Central(), nullptr);
  EXPECT_TRUE(Logged("cannot write the technical log"));
}

TEST_F(ReadSettingsTest, ASettingsFileThatCannotBeReadStopsTheStartAndStaysAsItIs) {
  dir_.Write("qvbot.ini/mine.txt", "precious");  // a folder where the file should be
  auto m = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
  m->OnEventLog = [this](const std::string& line) { log_.push_back(line); };
  EXPECT_FALSE(m->Start());
  EXPECT_EQ(log_, std::vector<std::string>{"cannot read the settings file " + dir_.File("qvbot.ini") +
                                           ": Is a directory; the file is left as it is"});
  EXPECT_EQ(m->Central(), nullptr);
  EXPECT_EQ(dir_.Read("qvbot.ini/mine.txt"), "precious");
  EXPECT_FALSE(dir_.Exists("DB2Bot"));  // nothing was built
}

// Only the first of a repeated section or key is read: each repetition is
// said once per start, naming the file, the section, the key and both lines,
// on both logs; a flood of them is cut to a few lines and a count.
TEST_F(ReadSettingsTest, RepeatedSectionsAndKeysAreSaidOnceEach) {
  Read("[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=1\r\nBotCount=2\r\n"  // lines 1-5
       "[Bot1]\r\nBotName=Guide\r\n"                                                      // 6-7
       "[bot1]\r\nBotName=Other\r\n");                                                    // 8-9
  const std::string file = dir_.File("qvbot.ini");
  const std::vector<std::string> expected = {
      file + " [Parameters] BotCount is set again in line 5; only the first, in line 4, is read",
      file + " [bot1] appears again in line 8; only the first, in line 6, is read",
  };
  std::vector<std::string> reported;
  for (const std::string& line : log_)
    if (line.find("again in line") != std::string::npos) reported.push_back(line);
  EXPECT_EQ(reported, expected);
  const std::string tecLog = dir_.Read("LogTec.txt");
  for (const std::string& line : expected) EXPECT_NE(tecLog.find(line + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(Value("Parameters", "BotCount"), "1");
  EXPECT_NE(dir_.Read("qvbot.ini").find("BotName=Other"), std::string::npos) << "the user's lines stay";

  std::string many = "[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n";
  for (int i = 0; i < 13; ++i) many += "Title=t" + IntToStr(i) + "\r\n";
  log_.clear();
  Read(many);
  reported.clear();
  for (const std::string& line : log_)
    if (line.find("again in line") != std::string::npos || line.find("more repeated") != std::string::npos)
      reported.push_back(line);
  ASSERT_EQ(reported.size(), 11u);
  EXPECT_EQ(reported.back(), file + ": 2 more repeated sections or keys are not read");
}

// A line without "=" sets nothing: its place is said (never its text, which
// may hold a password) and the line stays in the file; a flood is counted.
TEST_F(ReadSettingsTest, LinesWithoutAnEqualsSignAreSaidByPlaceAndKept) {
  Read("stray before\r\n"                                                       // line 1
       "[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=1\r\n"  // 2-5
       "; a comment\r\n# another\r\n\r\n"                                     // 6-8
       "[Bot1]\r\nBotName Guide\r\nPrivilegePassword: secret\r\n");          // 9-11
  const std::string file = dir_.File("qvbot.ini");
  const std::vector<std::string> expected = {
      file + " line 1 is no key=value line; it is not read",
      file + " line 10 in [Bot1] is no key=value line; it is not read",
      file + " line 11 in [Bot1] is no key=value line; it is not read",
  };
  std::vector<std::string> reported;
  for (const std::string& line : log_)
    if (line.find("key=value") != std::string::npos) reported.push_back(line);
  EXPECT_EQ(reported, expected);
  for (const std::string& line : log_) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  const std::string tecLog = dir_.Read("LogTec.txt");
  for (const std::string& line : expected) EXPECT_NE(tecLog.find(line + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(tecLog.find("secret"), std::string::npos);
  EXPECT_NE(dir_.Read("qvbot.ini").find("BotName Guide\r\n"), std::string::npos) << "the user's lines stay";

  std::string many = "[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n";
  for (int i = 0; i < 13; ++i) many += "Title t" + IntToStr(i) + "\r\n";
  log_.clear();
  Read(many);
  reported.clear();
  for (const std::string& line : log_)
    if (line.find("key=value") != std::string::npos || line.find("without") != std::string::npos)
      reported.push_back(line);
  ASSERT_EQ(reported.size(), 11u);
  EXPECT_EQ(reported.back(), file + ": 3 more lines without \"=\" are not read");
}

// The link's account file a setting leads to: one warning when it cannot be
// read, and the file kept.
TEST_F(ReadSettingsTest, AnAccountFileThatIsNoTextIsSaidAndKept) {
  using namespace std::string_literals;
  const std::string wide = "\xFF\xFE" "a\0=\0b\0"s;
  dir_.Write("Preferences/Server.txt", wide);
  auto m = Read("[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n");
  EXPECT_TRUE(Logged("the account file " + dir_.File("Preferences/Server.txt") +
                     " holds UTF-16 text (byte-order mark FF FE), not single-byte text; no link login is accepted "
                     "from it, and it is left as it is"));
  EXPECT_EQ(dir_.Read("Preferences/Server.txt"), wide);
}

// An account file the settings name but the system cannot look at is said,
// and the default file does not stand in for it.
TEST_F(ReadSettingsTest, AnAccountFileThatCannotBeLookedAtIsSaidAndNotReplacedByTheDefault) {
  dir_.Write("Preferences/Server.txt", "alice=*,Bot;*\r\n");
  ASSERT_EQ(::symlink("loop", dir_.File("loop").c_str()), 0);
  auto m = Read("[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=0\r\n"
                "[Server]\r\nX=?loop/Server.txt\r\n");
  const std::string line = "the account file " + dir_.File("loop/Server.txt") +
                           " cannot be read: Too many levels of symbolic links; no link login is accepted from it,"
                           " and it is left as it is";
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(line) != l.npos; }), 1);
  EXPECT_EQ(m->BotCentral()->Server()->Accounts().Count(), 0);
  m.reset();
  EXPECT_NE(dir_.Read("LogTec.txt").find(line), std::string::npos);
  // Missing, the default file is taken as before.
  log_.clear();
  auto again = Read("[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n[Server]\r\nX=?gone/Server.txt\r\n");
  EXPECT_FALSE(Logged("the account file"));
  EXPECT_EQ(again->BotCentral()->Server()->Accounts().Count(), 1);
}

// A link that listens without its account file is said once: every login
// would be turned away. Not said when the link is off or the file is there.
TEST_F(ReadSettingsTest, AListeningLinkWithoutItsAccountFileIsSaid) {
  const std::string line = "the account file " + dir_.File("Preferences/Server.txt") +
                           " does not exist; the link on port 5671 accepts no login until it is made";
  const auto said = [&] {
    return std::count_if(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(line) != l.npos; });
  };
  struct Case {
    const char* settings;
    bool withFile;
    long lines;
  };
  const Case cases[] = {
      {"[Server]\r\nPort=5671\r\n", false, 1},
      {"[Server]\r\nPort=5671\r\n", true, 0},
      {"[Server]\r\nPort=0\r\n", false, 0},
      {"ServerDisabled=1\r\n[Server]\r\nPort=5671\r\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    log_.clear();
    std::filesystem::remove(dir_.File("Preferences/Server.txt"));
    if (c.withFile) dir_.Write("Preferences/Server.txt", "alice=*,Bot;*\r\n");
    auto m = Read(std::string("[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n") + c.settings);
    EXPECT_EQ(said(), c.lines);
  }
}

// A dialogue file that cannot be read is said naming the setting that led to
// it, the file and why.
TEST_F(ReadSettingsTest, ADialogueFileThatCannotBeReadNamesItsSetting) {
  using namespace std::string_literals;
  dir_.Write("Chat/wide.txt", "\xFF\xFE[\0H\0" "e\0a\0d\0]\0"s);
  Read("[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n[Files]\r\nDialog0File=gone.txt\r\n"
       "[Dialogs]\r\nCount=2\r\nDialogFile1=dialog0.txt\r\nDialogFile2=wide.txt\r\n");
  EXPECT_TRUE(Logged("[Files] Dialog0File: Dialogue file " + dir_.File("Chat/gone.txt") + " not loaded: no such file"));
  EXPECT_TRUE(Logged("[Dialogs] DialogFile2: Dialogue file " + dir_.File("Chat/wide.txt") +
                     " not loaded: holds UTF-16 text (byte-order mark FF FE), not single-byte text"));
  EXPECT_EQ(Value("Dialogs", "DialogFile2"), "wide.txt") << "kept for the next start";
}

TEST_F(ReadSettingsTest, ALinkedSettingsFileIsWrittenThroughTheLink) {
  dir_.Write("shared/common.ini", "[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n");
  ASSERT_EQ(symlink("shared/common.ini", dir_.File("qvbot.ini").c_str()), 0);
  auto m = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
  m->OnEventLog = [](const std::string&) {};
  ASSERT_TRUE(m->ReadSettings());
  struct stat st {};
  ASSERT_EQ(lstat(dir_.File("qvbot.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  TIniFile shared(dir_.File("shared/common.ini"));
  EXPECT_EQ(shared.ReadString("Parameters", "TimerInterval", ""), "512");
  EXPECT_EQ(shared.ReadString("Parameters", "BotCount", ""), "0");
}

// The folder a linked settings file lives in goes away while the service
// starts (a share unmounted): the save says why and where the link leads, on
// both logs; the link stays and nothing is left in either folder.
TEST_F(ReadSettingsTest, ASettingsFileThatCannotBeSavedSaysWhyAndWhereItsLinkLeads) {
  dir_.Write("shared/common.ini", "[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=0\r\n");
  ASSERT_EQ(symlink("shared/common.ini", dir_.File("qvbot.ini").c_str()), 0);
  auto m = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
  m->OnEventLog = [this](const std::string& line) { log_.push_back(line); };
  m->CentralFactory = [this](TdtmSrvcQvlBot2& module) {
    fs::rename(dir_.File("shared"), dir_.File("moved"));
    return std::make_unique<TqvBotCentral>(module.BotCount + 5, module.TimerInterval);
  };
  ASSERT_TRUE(m->ReadSettings());
  const std::string line = "cannot write the settings file " + dir_.File("qvbot.ini") +
                           ": No such file or directory (a link to " + dir_.File("shared/common.ini") + ")";
  EXPECT_EQ(std::count(log_.begin(), log_.end(), line), 1);
  m.reset();
  EXPECT_NE(dir_.Read("LogTec.txt").find(line), std::string::npos);
  struct stat st {};
  ASSERT_EQ(lstat(dir_.File("qvbot.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(dir_.Exists("shared"));
  EXPECT_EQ(dir_.Read("moved/common.ini"), "[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=0\r\n");
  for (const auto& e : fs::recursive_directory_iterator(dir_.Path()))
    EXPECT_EQ(e.path().filename().string().find(".~qv"), std::string::npos) << e.path();
}

TEST_F(ReadSettingsTest, AHugeDialogueCountVisitsOnlyTheKeysPresent) {
  Read("[Dialogs]\r\nCount=2147483647\r\nDialogFile1=dialog0.txt\r\nDialogFile2000000000=missing.txt\r\n");
  TIniFile ini(dir_.File("qvbot.ini"));
  TStringList lines;
  ini.ReadSectionValues("Dialogs", lines);
  EXPECT_EQ(lines.CommaText(),
            "Count=2,DialogFile1=dialog0.txt,DialogFile2000000000=,DefaultDialog=English,Titles=English,"
            "DialogFile2=missing.txt");
  EXPECT_TRUE(Logged("Dialogue file " + dir_.File("Chat/missing.txt") + " not loaded: no such file"));
}

TEST_F(ReadSettingsTest, UnusableValuesAreReportedOnceOnBothLogs) {
  Read("[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=two\r\nTimerInterval=fast\r\n"
       "MaxCache=99999999999999\r\nNoGreetInterval=soon\r\nConfirmClose=yes\r\n"
       "[Universes]\r\nUniverseList=Demo,..\\up\r\nDemo=localhost/5670\r\n"
       "[Bot1]\r\nPort=56x70\r\nChatLines=50\r\nProfile=Nobody\r\nUniverseName=..\\x\r\nDialog=Klingon\r\n"
       "BotRadius=wide\r\nClientPort=-6020\r\n"
       "[Bot2]\r\nBlimpGuideDistance=100\r\n");
  const std::string file = dir_.File("qvbot.ini");
  const std::vector<std::string> expected = {
      file + " [Parameters] TimerInterval=fast: not a number, 512 taken instead",
      file + " [Parameters] MaxCache=99999999999999: out of range, 1048576 taken instead",
      file + " [Parameters] BotCount=two: not a number, 3 taken instead",
      file + " [Parameters] ConfirmClose=yes: not a number, 0 taken instead",
      file + " [Bot1] Profile=Nobody: no such profile, none taken instead",
      file + " [Bot1] UniverseName=..\\x: would lead out of its folders, ActiveWorlds taken instead",
      file + " [Bot1] Port=56x70: not a number, 0 taken instead",
      file + " [Parameters] NoGreetInterval=soon: not a number, 10 taken instead",
      file + " [Bot1] ChatLines=50: outside 200 .. 1000, 200 taken instead",
      file + " [Bot1] Dialog=Klingon: no loaded dialogue file has that title, English taken instead",
      file + " [Bot1] ClientPort=-6020: negative, 6020 taken instead",
      file + " [Bot1] BotRadius=wide: not a number, 200 taken instead",
      file + " [Bot2] BlimpGuideDistance=100: below 200, 200 taken instead",
  };
  std::vector<std::string> reported;
  for (const std::string& line : log_)
    if (StartsStr(file + " ", line)) reported.push_back(line);
  EXPECT_EQ(reported, expected);
  const std::string tecLog = dir_.Read("LogTec.txt");
  for (const std::string& line : expected) EXPECT_NE(tecLog.find(line + "\r\n"), std::string::npos) << line;
  // The defaults are applied as before, the texts stay as written; universe
  // folders stay inside their folders.
  EXPECT_EQ(Value("Parameters", "BotCount"), "two");
  EXPECT_EQ(Value("Bot1", "UniverseName"), "ActiveWorlds");
  EXPECT_TRUE(fs::is_directory(dir_.File("Preferences/Demo")));
  EXPECT_FALSE(fs::exists(dir_.File("up")));
  EXPECT_FALSE(fs::exists(dir_.File("x")));
}

// The service-wide sections keep a text they could not read, so the next
// start says it again; the value taken instead is what applies.
TEST_F(ReadSettingsTest, UnreadableServiceValuesAreKeptAsWritten) {
  struct Row { const char* section; const char* key; const char* text; };
  const Row rows[] = {
      {"Parameters", "TimerInterval", "fast"},   {"Parameters", "MaxCache", "99999999999999"},
      {"Parameters", "StartWait", "later"},      {"Parameters", "MaxLogSize", "big"},
      {"Parameters", "ConfirmClose", "yes"},     {"Parameters", "NotifyDB", "on"},
      {"Parameters", "DownloadsDisabled", "no"}, {"Parameters", "FTPDisabled", "off"},
      {"Parameters", "ServerDisabled", "never"}, {"Proxy", "UseProxy", "yes"},
      {"Proxy", "UseBypass", "true"},            {"SMTP", "Port", "smtp"},
      {"SMTP", "Timeout", "10s"},                {"Server", "Port", "56x70"},
      {"Client", "Port", "six"},
  };
  const std::string file = dir_.File("qvbot.ini");
  for (const Row& r : rows) {
    const std::string section = std::string(r.section) == "Parameters" ? "" : "[" + std::string(r.section) + "]\r\n";
    const std::string text =
        "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n" + section + r.key + "=" + r.text + "\r\n";
    for (int start = 0; start < 2; ++start) {
      log_.clear();
      auto m = start == 0 ? Read(text) : Start();
      EXPECT_EQ(Value(r.section, r.key), r.text) << r.key << ", start " << start;
      bool said = false;
      for (const std::string& line : log_)
        said = said || StartsStr(file + " [" + r.section + "] " + r.key + "=" + r.text + ": ", line);
      EXPECT_TRUE(said) << r.key << ", start " << start;
    }
  }
}

// A value of any length is shown cut, so the line stays short; a normal one as the file holds it.
TEST_F(ReadSettingsTest, AHugeUnusableValueIsShownCut) {
  struct Case {
    std::string value, shown;
  };
  const std::vector<Case> cases = {
      {"fast", "fast"},
      {std::string(kReportedNameBytes, 'x'), std::string(kReportedNameBytes, 'x')},
      {std::string(1 << 20, 'x'), std::string(kReportedNameBytes, 'x') + "..."},
  };
  for (const Case& c : cases) {
    ReadOneKey("Bot1", "BotRadius", c.value);
    ExpectSaidOfKey("[Bot1] BotRadius=" + c.shown, "BotRadius", "not a number, 200 taken instead");
  }
}

// The universe name is judged in the form the bot keeps it, whose quotes and
// punctuation are taken out: a name of only such signs would be an empty
// folder part, and the file a start writes back reads the same at the next one.
TEST_F(ReadSettingsTest, AUniverseNameIsJudgedAsTheBotKeepsIt) {
  // shown: the value as the report names it (read, outer quotes taken off); empty when none is due.
  struct Case {
    std::string setting, kept, shown;
  };
  const std::vector<Case> cases = {
      {"'", "ActiveWorlds", "'"},          {"*?!", "ActiveWorlds", "*?!"}, {"\"'\"", "ActiveWorlds", "'"},
      {"..\\x", "ActiveWorlds", "..\\x"}, {"'Demo'", "Demo", ""},         {"De'mo", "Demo", ""},
      {"Demo [2]", "Demo (2)", ""},
  };
  const std::string file = dir_.File("qvbot.ini");
  for (const Case& c : cases) {
    log_.clear();
    Read("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n[Bot1]\r\nUniverseName=" + c.setting + "\r\n");
    EXPECT_EQ(Value("Bot1", "UniverseName"), c.kept) << c.setting;
    if (c.shown.empty())
      EXPECT_FALSE(Logged("UniverseName")) << c.setting;
    else
      EXPECT_TRUE(Logged(file + " [Bot1] UniverseName=" + c.shown +
                         ": would lead out of its folders, ActiveWorlds taken instead"))
          << c.setting;
    const std::string written = dir_.Read("qvbot.ini");
    log_.clear();
    Start();
    EXPECT_TRUE(dir_.Read("qvbot.ini") == written) << c.setting << ": a second start changed the file";
    EXPECT_FALSE(Logged("UniverseName")) << c.setting;
  }
}

TEST_F(ReadSettingsTest, ADialogueFileThatFailsKeepsEveryBotsDialog) {
  dir_.Write("Chat/broken.txt/inside", "");  // a folder where the file should be
  Read("[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n[Files]\r\nDialog0File=broken.txt\r\n"
       "[Bot1]\r\nDialog=English\r\n[Bot2]\r\nDialog=English\r\n");
  EXPECT_EQ(Value("Bot1", "Dialog"), "English");
  EXPECT_EQ(Value("Bot2", "Dialog"), "English");
  EXPECT_TRUE(Logged("Dialogue file " + dir_.File("Chat/broken.txt") + " not loaded: it is a folder"));
  // Once the file is back the bots speak it again.
  dir_.Write("qvbot.ini", dir_.Read("qvbot.ini"));
  fs::remove_all(dir_.File("Chat/broken.txt"));
  fs::copy_file(dir_.File("Chat/dialog0.txt"), dir_.File("Chat/broken.txt"));
  auto m = Read(dir_.Read("qvbot.ini"));
  EXPECT_EQ(m->Bot(0)->Language->GetTitle(), "English");
}

TEST_F(ReadSettingsTest, EachEmptyingSaysHowManyFilesItDeleted) {
  dir_.Write("DB2Bot/a.cmd", "x");
  dir_.Write("Bot2DB/b.txt", "y");
  dir_.Write("Bot2DB/sub/c.txt", "y");
  Read("[Parameters]\r\nVersion=3.614\r\nBotCount=0\r\n");
  EXPECT_TRUE(Logged("Inbox folder " + dir_.File("DB2Bot") + " emptied: 1 file deleted"));
  EXPECT_TRUE(Logged("Outbox folder " + dir_.File("Bot2DB") + " emptied: 2 files deleted"));
}

// The program folder one level down, so a sibling folder stays inside the test's folder.
TEST_F(ReadSettingsTest, AnOutboxInsideABotsFolderOrBesideTheProgramIsNotEmptied) {
  dir_.Write("sibling/keep/mine.txt", "precious");
  struct Case {
    std::string setting;
    std::string outbox;
    std::string reason;
  };
  const std::string program = dir_.File("prog");
  const std::vector<Case> cases = {
      {".\\User\\Guide", program + "/User/Guide", "lies in the folder " + program + "/User"},
      {".\\User\\Guide\\_Logs", program + "/User/Guide/_Logs", "lies in the folder " + program + "/User"},
      {"..\\sibling", dir_.File("sibling"), "lies outside the program folder"},
  };
  for (const Case& c : cases) {
    dir_.Write("prog/User/Guide/guide.txt", "script");
    dir_.Write("prog/qvbot.ini", "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n[Files]\r\nBot2DbDir=" + c.setting +
                                     "\r\n[Bot1]\r\nScriptBaseDir=Guide\r\nScriptFile=guide.txt\r\nTecLogToText=1\r\n");
    log_.clear();
    auto m = std::make_unique<TdtmSrvcQvlBot2>(program);
    m->OnEventLog = [this](const std::string& line) { log_.push_back(line); };
    ASSERT_TRUE(m->ReadSettings());
    EXPECT_TRUE(Logged("Outbox folder " + c.outbox + " not emptied: it " + c.reason)) << c.setting;
    EXPECT_EQ(dir_.Read("prog/User/Guide/guide.txt"), "script") << c.setting;
    EXPECT_EQ(dir_.Read("sibling/keep/mine.txt"), "precious") << c.setting;
  }
}

// Values far past any sensible one were taken without a word: a negative
// cache limit, a start wait of decades or a negative one, a round every few
// weeks. Each is said once and the nearest sound value taken; values inside
// the ranges (the documented ones among them) pass unsaid.
TEST_F(ReadSettingsTest, ServiceValuesOutOfRangeAreSaidWithTheValueTaken) {
  struct Case {
    std::string key, value;
    std::int64_t applied;
    std::string said;  // empty when nothing is due
  };
  const std::vector<Case> cases = {
      {"MaxCache", "-1", 1048576, "outside 1048576 .. 2146435072, 1048576 taken instead"},
      {"MaxCache", "0", 1048576, "outside 1048576 .. 2146435072, 1048576 taken instead"},
      {"MaxCache", "2147483647", 2146435072, "outside 1048576 .. 2146435072, 2146435072 taken instead"},
      {"MaxCache", "1048576", 1048576, ""},
      {"MaxCache", "5242880", 5242880, ""},
      {"StartWait", "-5", 0, "outside 0 .. 86400, 0 taken instead"},
      {"StartWait", "2147483647", 86400, "outside 0 .. 86400, 86400 taken instead"},
      {"StartWait", "0", 0, ""},
      {"StartWait", "30", 30, ""},
      {"TimerInterval", "2147483647", 60000, "outside 16 .. 60000, 60000 taken instead"},
      {"TimerInterval", "5", 16, "outside 16 .. 60000, 16 taken instead"},
      {"TimerInterval", "2147483648", 512, "out of range, 512 taken instead"},
      {"TimerInterval", "16", 16, ""},
      {"TimerInterval", "512", 512, ""},
  };
  for (const Case& c : cases) {
    const std::string setting = "[Parameters] " + c.key + "=" + c.value;
    log_.clear();
    auto m = Read("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n" + c.key + "=" + c.value + "\r\n");
    std::int64_t applied = -1;
    if (c.key == "MaxCache") applied = m->Bot(0)->MaxCache;
    if (c.key == "StartWait") applied = m->StartWait;
    if (c.key == "TimerInterval") applied = m->TimerInterval;
    EXPECT_EQ(applied, c.applied) << setting;
    ExpectSaidOfKey(setting, c.key, c.said);
  }
}

}  // namespace
}  // namespace read_settings_test
}  // namespace qv

namespace qv {
namespace read_settings_test {
namespace {

TEST_F(ReadSettingsTest, TheBrowserFilesAreLoadedIntoTheCentralsCollection) {
  dir_.Write("Browsers/AW/Aworld.ini", "");
  dir_.Write("Browsers/AW/Messages/Default.awm", "46 %s - %s at %s facing %s\r\n163 Active Worlds\r\n");
  dir_.Write("Preferences/BrowserPaths.txt", "Browsers\\AW\r\nBrowsers\\None\r\n");
  dir_.Write("Preferences/BrowserTitles.txt", "Demo,Active Worlds\r\n");
  auto m = Read("[Parameters]\r\nawBrowserName=Alphaworld 4\r\n");
  TqvBrowserCollection& browsers = m->BotCentral()->Browsers();
  EXPECT_EQ(browsers.WindowClass, "Alphaworld 4");
  ASSERT_EQ(browsers.Browsers.Count(), 1);
  EXPECT_EQ(browsers.Browsers[0], dir_.Path() + "/Browsers/AW/");
  EXPECT_EQ(browsers.UniverseForTitle("Active Worlds"), "Demo");
  EXPECT_TRUE(Logged("Browser folder Browsers\\None holds no Aworld.ini; left out"));
}

}  // namespace
}  // namespace read_settings_test
}  // namespace qv

namespace qv {
namespace read_settings_test {
namespace {

// A port past 65535 reaches the socket cut to 16 bits: [Server] Port=70000
// listened on 4464. Every port the crew listens or connects on is judged by
// one rule: past 65535 it is said and its default taken; a negative one keeps
// its owner's rule (a bot takes its absolute value, the link server none),
// which is said too. (The mail port is only kept: mail goes to port 25.) The
// save keeps the text as written, so the next start says it again.
TEST_F(ReadSettingsTest, APortPast65535IsSaidItsDefaultTakenAndItsTextKept) {
  struct Case {
    std::string section, key, value;
    std::int32_t applied;
    std::string said;  // what the line says after the value; empty when nothing is due
  };
  const std::vector<Case> cases = {
      {"Server", "Port", "70000", 0, "outside 0 .. 65535, 0 taken instead"},
      {"Server", "Port", "-6020", 0, "negative, 0 taken instead"},
      {"Server", "Port", "65535", 65535, ""},
      {"Client", "Port", "65536", 0, "outside 0 .. 65535, 0 taken instead"},
      {"Client", "Port", "6020", 6020, ""},
      {"Bot1", "Port", "75670", 0, "outside 0 .. 65535, 0 taken instead"},
      {"Bot1", "Port", "5670", 5670, ""},
      {"Bot1", "Port", "-5670", 5670, "negative, 5670 taken instead"},
      {"Bot1", "ClientPort", "-70000", 0, "outside 0 .. 65535, 0 taken instead"},
      {"Bot1", "ClientPort", "-6020", 6020, "negative, 6020 taken instead"},
      {"SMTP", "Port", "70000", 25, "outside 0 .. 65535, 25 taken instead"},
      {"SMTP", "Port", "587", 587, ""},
  };
  for (const Case& c : cases) {
    const std::string setting = "[" + c.section + "] " + c.key + "=" + c.value;
    auto m = ReadOneKey(c.section, c.key, c.value);
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE("start " + std::to_string(start));
      if (start > 0) {
        log_.clear();
        m = Start();
      }
      EXPECT_EQ(Value(c.section, c.key), c.value) << setting;
      TqvBotCentral* central = m->BotCentral();
      ASSERT_NE(central, nullptr);
      std::int32_t applied = -1;
      if (c.section == "Server") applied = central->Server()->GetPort();
      if (c.section == "Client") applied = central->Client()->GetPort();
      if (c.section == "SMTP") applied = central->Mailer()->GetPort();
      if (c.key == "Port" && c.section == "Bot1") applied = m->Bot(0)->GetUniversePort();
      if (c.key == "ClientPort") applied = m->Bot(0)->Client()->GetPort();
      EXPECT_EQ(applied, c.applied) << setting;
      ExpectSaidOfKey(setting, c.key, c.said);
    }
  }
}

}  // namespace
}  // namespace read_settings_test
}  // namespace qv

namespace qv {
namespace read_settings_test {
namespace {

// The link's reconnect delays cannot be negative: such a value became 0, and
// was written back so, without a word. It is said, 0 applies, and the text
// stays as written. The central's link sections and a bot's client keys are
// read by one rule.
TEST_F(ReadSettingsTest, ANegativeReconnectDelayIsSaid) {
  struct Case {
    std::string section, key, value, written, said;
  };
  const std::vector<Case> cases = {
      {"Server", "ReconnectDelay", "-5", "-5", "negative, 0 taken instead"},
      {"Server", "ReconnectPause", "30", "30", ""},
      {"Client", "ReconnectPause", "-60", "-60", "negative, 0 taken instead"},
      {"Client", "ReconnectDelay", "15", "15", ""},
      {"Bot1", "ClientReconnectDelay", "-1", "-1", "negative, 0 taken instead"},
      {"Bot1", "ClientReconnectPause", "-2147483648", "-2147483648", "negative, 0 taken instead"},
      {"Bot1", "ClientReconnectAttempts", "3", "3", ""},
  };
  for (const Case& c : cases) {
    const std::string setting = "[" + c.section + "] " + c.key + "=" + c.value;
    auto m = ReadOneKey(c.section, c.key, c.value);
    EXPECT_EQ(Value(c.section, c.key), c.written) << setting;
    ExpectSaidOfKey(setting, c.key, c.said);
  }
}

}  // namespace
}  // namespace read_settings_test
}  // namespace qv

namespace qv {
namespace read_settings_test {
namespace {

// A profile line holds the password of its universe, typed in plain ("?...")
// or enciphered by an earlier start, which any reader can undo: a port in it
// that cannot be used is said without the line, on neither log.
TEST_F(ReadSettingsTest, AProfileLineWithABadPortIsSaidWithoutItsPassword) {
  const std::string file = dir_.File("qvbot.ini");
  for (const std::string& password : {std::string("?hunter2"), EncipherToHex("hunter2")}) {
    SCOPED_TRACE(password);
    log_.clear();
    fs::remove(dir_.File("LogTec.txt"));
    Read("[Parameters]\r\nVersion=3.614\r\nTecLogToText=1\r\nBotCount=1\r\n"
         "[Universes]\r\nUniverseList=Demo\r\nDemo=localhost/5670\r\n[Profiles]\r\nProfileList=Alice\r\n"
         "[Alice]\r\nDemo=Demo/localhost/70000/5/" + password + "/Beta/0n 0w\r\n");
    const std::string said = file + " [Alice] Demo: the port is no number from 0 to 65535, 0 taken instead, "
                                    "the field \"70000\" kept as written";
    EXPECT_TRUE(Logged(said));
    const std::string tecLog = dir_.Read("LogTec.txt");
    EXPECT_NE(tecLog.find(said + "\r\n"), std::string::npos);
    for (const std::string& secret : {std::string("hunter2"), EncipherToHex("hunter2")}) {
      EXPECT_EQ(tecLog.find(secret), std::string::npos) << secret;
      for (const std::string& line : log_) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // The line itself stays for the user to mend, its password enciphered.
    EXPECT_EQ(Value("Alice", "Demo").substr(0, 25), "Demo/localhost/70000/5/" + EncipherToHex("hunter2").substr(0, 2));
  }
}

}  // namespace
}  // namespace read_settings_test
}  // namespace qv
