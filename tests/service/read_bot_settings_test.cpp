// The crew's settings sections, read and written back by the settings reader
// in a temporary program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_log.h"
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
#include "people/owner_register.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "support/journal_sink_guard.h"
#include "support/said_lines.h"
#include "support/temp_dir.h"

namespace qv {
namespace read_bot_settings_test {
namespace {

namespace fs = std::filesystem;

// A profile "Main" for the universe Demo: citizen 1001, password "demo", owners 1001 and 1002.
const char* kProfiles =
    "[Universes]\r\nUniverseList=Demo\r\nDemo=localhost/5670\r\n"
    "[Profiles]\r\nProfileList=Main\r\n"
    "[Main]\r\nDemo=1001,1002/?demo/Park/0n 0w\r\n";

// Drives the settings reader through real files: a test hands over ini text, Read() or ReadCrew()
// saves it as qvbot.ini in a temporary folder and lets a new module read it. The outcome is then
// checked on two sides, the values the bots hold through Bot() and the text the reader saved
// through Value(). said_ holds the event-log lines of that one read, so a complaint can be tied to
// the start that made it.
class ReadBotSettingsTest : public ::testing::Test {
 protected:
  // The clock is set to a fixed moment and moves only when a test advances it, so times taken
  // during a read can be compared exactly afterwards.
  ReadBotSettingsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
  }

  // Reads the settings the way a start does.
  TdtmSrvcQvlBot2& Read(const std::string& ini) {
    // The old module goes first. Assigning the new one over it would build the new module while
    // the old one still existed, with the file already replaced under it.
    module_.reset();
    dir_.Write("qvbot.ini", ini);
    module_ = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
    // Cleared after the old module is gone and before the new callback is attached, so counts of
    // lines refer to a single start.
    said_.clear();
    // Has to be attached before ReadSettings(), because the complaints the tests look for are made
    // while it runs.
    module_->OnEventLog = [this](const std::string& line) { said_.push_back(line); };
    module_->ReadSettings();
    return *module_;
  }
  // Reads with [Parameters] Version=3.614, the bot count and `parameters` first.
  TdtmSrvcQvlBot2& ReadCrew(int botCount, const std::string& sections, const std::string& parameters = "") {
    // `parameters` lands inside [Parameters], so it must be bare key lines, such as
    // "MaxCache=0\r\n". `sections` follows it and has to open with its own section header, or its
    // keys would count as parameters.
    return Read("[Parameters]\r\nVersion=3.614\r\nBotCount=" + IntToStr(botCount) + "\r\n" + parameters +
                sections);
  }

  // Opens the file from disk at each call, so it shows what the reader saved and not what the
  // module holds in memory. "<missing>" tells an absent key from one that is present but empty.
  std::string Value(const std::string& section, const std::string& key) const {
    TIniFile ini(dir_.File("qvbot.ini"));
    return ini.ReadString(section, key, "<missing>");
  }
  bool HasSection(const std::string& section) const { return TIniFile(dir_.File("qvbot.ini")).SectionExists(section); }

  // Slots count from 0 and sections from 1: Bot(0) is configured by [Bot1], Bot(5) by [Bot6].
  TqvRoBot& Bot(int slot) const {
    TqvRoBot* bot = module_->Bot(slot);
    EXPECT_NE(bot, nullptr) << slot;
    return *bot;
  }

  // The order of these members matters. scope_ is built on clock_, and destruction runs backwards,
  // so module_ goes while its folder and the clock still exist.
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  std::unique_ptr<TdtmSrvcQvlBot2> module_;
  std::vector<std::string> said_;  // the event-log lines of the last read
};

// The bot sections come first, so the global sections the reader appends stay
// out of the comparison.
TEST_F(ReadBotSettingsTest, TwoBotSectionsAreWrittenBackAsTheGolden) {
  // Mixes the cases on purpose: readable values, values outside their range (ChatLines=50,
  // MidiDelay=99), unreadable ones (WorldBoundary=many), a bot with a profile, and a [Bot6] that
  // lies beyond BotCount=2.
  std::string input =
      "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
      "CitizenName=DemoOwner\r\nHost=localhost\r\nPort=5670\r\nOwners=1002, 1003\r\nWorld=Park\r\n"
      "Location=1n 2w 3a 90\r\nScriptBaseDir=Guide\r\nChatLines=50\r\nDialog=Klingon\r\nGlobalMode=1\r\n"
      "ClientHost=link.example\r\nClientPort=-6020\r\nClientPassword=?link\r\nArrivalWhisper=2\r\n"
      "SayHi=1\r\nAnnounceCount=3\r\nAnnounce1=Welcome to\r\nAnnounce2=the Park.\r\nAnnounce3=Enjoy!\r\n"
      "AnnounceNW=5n 5w 1a\r\nAnnounceConMsg=Hi{tab}there{newline}bye\r\nAnnounceConMsgR=255\r\n"
      "AnnounceConMsgB=128\r\nMotionCentre=1n 1w 2a 180\r\nBlimpRadius1=-50\r\nBlimpGuideDistance=100\r\n"
      "BlimpTerrainCells=-3\r\nBotRadius=1.5\r\nWorldBoundary=many\r\nSendURLTarget=frame\r\nMidiDelay=99\r\n"
      "[Bot2]\r\nBotName=Host\r\nProfile=Main\r\nUniverseName=Demo\r\nWorld=Harbour\r\n"
      "[Bot6]\r\nBotName=Spare\r\nChatLines=300\r\n"
      "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n" +
      std::string(kProfiles);
  Read(input);
  std::string written = dir_.Read("qvbot.ini");
  // Everything before this header is compared with the golden file, byte for byte. The assertion
  // after it matters: with npos the substr below would take the whole file and the mismatch would
  // hide the real cause.
  size_t globals = written.find("[Parameters]");
  ASSERT_NE(globals, std::string::npos);
  std::string golden;
  ASSERT_TRUE(ReadFileBytes(std::string(QV_SOURCE_DIR) + "/tests/service/golden/bot_sections.ini", golden));
  EXPECT_EQ(written.substr(0, globals), golden);
  // A second start reads its own output back unchanged.
  Read(written);
  // Here the whole file counts, global sections included. A value whose written form changed again
  // on being reread would show up at this point.
  EXPECT_EQ(dir_.Read("qvbot.ini"), written);
}

// Each row is a start of its own with a [Bot1] holding a single key, so no other setting of that
// section can influence the text found afterwards.
TEST_F(ReadBotSettingsTest, ValuesAreAppliedWithTheirClampsAndWrittenBackAsApplied) {
  struct Row {
    const char* key;
    const char* value;
    const char* written;
  };
  // Readable values come back in a fixed form: BotRadius with two decimals (1.235 becomes 1.24),
  // WorldBoundary with three, folders with a closing separator. A place keeps just the parts its
  // key uses, so "1n 2w 3a 90" loses the heading under MotionCentre, and "5s 6e 7a" loses the
  // height under AnnounceSE. \xB0 is the degree sign as a single byte.
  const Row rows[] = {
      // A clamped value applies clamped; its text stays for the next start to say again.
      {"ChatLines", "50", "50"},
      {"ChatLines", "5000", "5000"},
      {"ClientPort", "-6020", "-6020"},
      {"ClientPort", "-2147483648", "-2147483648"},  // no port: its absolute value passes 65535
      {"BlimpGuideDistance", "100", "100"},
      {"BlimpRadius1", "-50", "-50"},
      {"BlimpRadius2", "0", "0"},
      {"BlimpStep", "-7", "-7"},
      {"BlimpTerrainCells", "-3", "-3"},
      {"BotRadius", "1.235", "1.24"},
      {"BotRadius", "abc", "abc"},  // unreadable: kept as written
      {"BotRadius", "1e300", "1e300"},
      {"WorldBoundary", "2.5", "2.500"},
      {"WorldBoundary", "", "10.000"},
      {"Location", "1n 2w 3a 90", "1.000n 2.000w 3.00a 90.0\xB0"},
      {"MotionCentre", "1n 2w 3a 90", "1.000n 2.000w 3.00a"},
      {"AnnounceSE", "5s 6e 7a", "5.000s 6.000e"},
      {"BlimpCentre", "1n 1e", "1.000n 1.000e 0.00a 0.0\xB0"},
      {"BadWordFile", ".\\words.txt", "words.txt"},
      {"ScriptBaseDir", "Guide", "Guide/"},
      {"ScriptAccessPaths", "C:\\Shared relative", "C:\\Shared\\,"},
      {"Dialog", "Klingon", "Klingon"},  // not loaded now: kept for the next start
      {"GestureSequence", "2 3, 0", "2 3, 0"},
      {"AnnounceConMsg", "a{tab}b{newline}c", "a{tab}b{newline}c"},
      {"MinimumBrowserBuildAnnounce", "old{newline}browser", "old{newline}browser"},
      {"AnnounceConMsgR", "300", "300"},  // each part of the colour within 0 .. 255, the text kept
  };
  for (const Row& r : rows) {
    ReadCrew(1, std::string("[Bot1]\r\n") + r.key + "=" + r.value + "\r\n");
    EXPECT_EQ(Value("Bot1", r.key), r.written) << r.key << "=" << r.value;
  }
  // Looks at the file left by the last row, whose section named none of these keys. Other settings
  // get their defaults added on a save; these four are read but not added.
  for (const char* readOnly : {"SendURLName", "SendURLTarget", "SendURLUseTarget", "MidiDelay"})
    EXPECT_EQ(Value("Bot1", readOnly), "<missing>") << readOnly;
}

// A coordinate or owner value the reader cannot take as written is said once
// and stays in the file as written; every readable form is written back as
// the value in force, an empty one as unset.
TEST_F(ReadBotSettingsTest, AnUnreadableCoordinateOrOwnerValueIsSaidAndKeptAsWritten) {
  // `reported` says whether a complaint is due. In the reported rows `written` equals `value`,
  // since a text that was complained about must survive the save.
  struct Row {
    const char* key;
    const char* value;
    bool reported;
    const char* written;  // the value in the file after the save
  };
  // The accepted forms are wide: a world name in front, capital letters, either order of the axes
  // ("5.5w 3s" is saved as "3.000s 5.500w"), and t and r parts, which are dropped on saving.
  // Refused are a comma between the parts, the same axis given twice ("1n 2n 3w"), an unknown
  // letter, and text without any coordinate.
  const Row rows[] = {
      {"Location", "1n 2w 3a 90", false, "1.000n 2.000w 3.00a 90.0\xB0"},
      {"Location", "Mars 83.213N 500.152W 0.00a 0.0\xB0", false, "83.213n 500.152w 0.00a 0.0\xB0"},
      {"Location", "12s 7.5e 2a 270y", false, "12.000s 7.500e 2.00a 270.0\xB0"},
      {"Location", "1n 1w 90y 10t 5r", false, "1.000n 1.000w 0.00a 90.0\xB0"},
      {"Location", "5.5w 3s", false, "3.000s 5.500w 0.00a 0.0\xB0"},
      {"Location", "12.5 n", false, "0.000n 0.000w 0.00a 12.5\xB0"},  // "n" may be a world
      {"Location", "", false, "0.000n 0.000w 0.00a 0.0\xB0"},
      {"Location", "garbage here", true, "garbage here"},
      {"Location", "Mars", true, "Mars"},
      {"Location", "83n, 500w", true, "83n, 500w"},
      {"Location", "1n 2n 3w", true, "1n 2n 3w"},
      {"Location", "83n 500w:Mars", true, "83n 500w:Mars"},
      {"AnnounceNW", "5n 5w 1a", false, "5.000n 5.000w"},
      {"AnnounceNW", "nowhere", true, "nowhere"},
      {"AnnounceSE", "5s 6e 7a", false, "5.000s 6.000e"},
      {"AnnounceSE", "5s 6x", true, "5s 6x"},
      {"MotionCentre", "1n 2w 3a 90", false, "1.000n 2.000w 3.00a"},
      {"MotionCentre", "centre", true, "centre"},
      {"BlimpCentre", "1n 1e", false, "1.000n 1.000e 0.00a 0.0\xB0"},
      {"BlimpCentre", "1n 1e 5up", true, "1n 1e 5up"},
      {"Owners", "1002, 1003", false, "1002, 1003"},
      {"Owners", "1002,", false, "1002,"},
      {"Owners", "", false, ""},
      {"Owners", "abc", true, "abc"},
      {"Owners", "1002,x,0,1003", true, "1002,x,0,1003"},
  };
  for (const Row& r : rows) {
    const std::string keyLine = std::string(r.key) + "=" + r.value;
    const std::string section = "[Bot1]\r\nUniverseName=Demo\r\n" + keyLine + "\r\n";
    ReadCrew(1, section);
    // The complaint quotes file, section and the key line exactly as it stood in the file, so the
    // prefix can be built from the row itself.
    const std::string prefix = dir_.File("qvbot.ini") + " [Bot1] " + keyLine + ": ";
    // Captures by reference and counts anew at each call. That lets the same lambda serve the
    // second start, after Read() has emptied and refilled said_.
    const auto count = [&] { return qvtest::LinesStartingWith(said_, prefix); };
    EXPECT_EQ(count(), r.reported ? 1 : 0) << keyLine;
    EXPECT_EQ(Value("Bot1", r.key), r.written) << keyLine;
    // The next start reads the saved file, finds the same text and says it again, once.
    Read(dir_.Read("qvbot.ini"));
    EXPECT_EQ(count(), r.reported ? 1 : 0) << keyLine << " (second start)";
    EXPECT_EQ(Value("Bot1", r.key), r.written) << keyLine << " (second start)";
  }
  // Spells out the full wording for three values that fail in different ways: nothing readable,
  // partly readable, and a list without a usable item.
  ReadCrew(1, "[Bot1]\r\nLocation=garbage here\r\nAnnounceNW=1n 1n\r\nOwners=abc\r\n");
  const std::string file = dir_.File("qvbot.ini");
  // "1n 1n" shows that a partly readable place is not thrown away as a whole: the first part
  // holds, the repeated one is refused, and west stays 0.
  for (const std::string& line :
       {file + " [Bot1] Location=garbage here: no coordinates, 0.000n 0.000w 0.00a 0.0\xB0 taken instead",
        file + " [Bot1] AnnounceNW=1n 1n: \"1n\" not read, 1.000n 0.000w taken instead",
        file + " [Bot1] Owners=abc: an item that is no citizen number is left out"})
    EXPECT_NE(std::find(said_.begin(), said_.end(), line), said_.end()) << line;
  // The bot must hold the same places the lines above announced as taken instead, otherwise the
  // log would mislead its reader.
  EXPECT_EQ(Bot(0).TargetState->FormatCoords(), "0.000n 0.000w 0.00a 0.0\xB0");
  EXPECT_EQ(Bot(0).AnnounceNW->FormatNSWE(), "1.000n 0.000w");
}

// A number or switch the reader cannot take, or takes only clamped, is said
// once and stays in the file as written, the scaled ones (BotRadius,
// WorldBoundary) and the link keys too; a readable value is written back as
// the value in force. The next start finds the same text and says it again,
// once.
TEST_F(ReadBotSettingsTest, AnUnreadableNumberIsSaidAndKeptAsWritten) {
  using Row = qvtest::KeptValueRow;
  // The fields are key, value, the expected wording and the text left in the file; a null wording
  // means that nothing may be said. The substitutes follow different rules: ChatLines=50 moves to
  // the nearest bound, 200, BlimpRadius1=-50 loses its sign and gives 50, while Port=75670 falls
  // to 0 and not to 65535. Unreadable text gives the default of the key.
  const Row rows[] = {
      {"ArrivalWhisper", "abc", "not a number, 0 taken instead", "abc"},
      {"ArrivalWhisper", "2", nullptr, "2"},
      {"EjectWhisper", "99999999999", "out of range, 0 taken instead", "99999999999"},
      {"SayHi", "yes", "not a number, 0 taken instead", "yes"},
      {"ChatLines", "lots", "not a number, 200 taken instead", "lots"},
      {"MidiDelay", "soon", "not a number, 6 taken instead", "soon"},
      {"MotionWait", "abc", "not a number, 0 taken instead", "abc"},
      {"BlimpRadius1", "big", "not a number, 3000 taken instead", "big"},
      {"BlimpTerrainCells", "x", "not a number, 0 taken instead", "x"},
      {"Port", "56x70", "not a number, 0 taken instead", "56x70"},
      {"ClientReconnectAttempts", "few", "not a number, 6 taken instead", "few"},
      {"BotRadius", "wide", "not a number, 200 taken instead", "wide"},
      {"BotRadius", "1e300", "out of range, 200 taken instead", "1e300"},
      {"BotRadius", "2.5", nullptr, "2.50"},
      {"WorldBoundary", "far", "not a number, 10 taken instead", "far"},
      {"WorldBoundary", "20", nullptr, "20.000"},
      // Read but clamped: applied so, the text kept all the same.
      {"ChatLines", "50", "outside 200 .. 1000, 200 taken instead", "50"},
      {"BlimpRadius1", "-50", "not above 0, 50 taken instead", "-50"},
      {"BlimpGuideDistance", "100", "below 200, 200 taken instead", "100"},
      {"Port", "75670", "outside 0 .. 65535, 0 taken instead", "75670"},
      {"ClientPort", "-6020", "negative, 6020 taken instead", "-6020"},
      {"ClientReconnectDelay", "-1", "negative, 0 taken instead", "-1"},
  };
  for (const Row& r : rows) {
    const std::string keyLine = std::string(r.key) + "=" + r.value;
    // The check of the wording sits in a shared helper, so without this trace a failure would not
    // tell which row caused it.
    SCOPED_TRACE(keyLine);
    ReadCrew(1, "[Bot1]\r\nUniverseName=Demo\r\n" + keyLine + "\r\n");
    const std::string prefix = dir_.File("qvbot.ini") + " [Bot1] " + keyLine + ": ";
    // The second pass feeds the saved file back in. Because the text was kept, the complaint has
    // to come again, and because Read() clears said_, "once" is meant per start.
    for (int start = 0; start < 2; ++start) {
      if (start > 0) Read(dir_.Read("qvbot.ini"));
      SCOPED_TRACE("start " + std::to_string(start));
      qvtest::ExpectSaidOnce(said_, prefix, r.said);
      EXPECT_EQ(Value("Bot1", r.key), r.written) << "start " << start;
    }
  }
}

// A part of the announcement colour outside 0 .. 255 spilled into the next
// part (a red of 300 gave red 44 and green 1; a green of -1 turned green and
// blue full on): it is said and the nearest bound taken, the other parts as
// set; the text stays as written.
TEST_F(ReadBotSettingsTest, AColourPartOutsideAByteIsSaidAndClamped) {
  struct Row {
    const char* key;
    const char* value;
    const char* said;  // what the line says after "Key=value: ", or nothing
    const char* written;
    // The whole colour is listed although a row sets a single part, so a change in a neighbouring
    // part is noticed as well.
    std::int32_t red, green, blue;  // the colour the bot holds
  };
  // Both bounds are tried just past the edge, 256 and -1, and 128 stands for a value that passes
  // through silently.
  const Row rows[] = {
      {"AnnounceConMsgR", "300", "outside 0 .. 255, 255 taken instead", "300", 255, 0, 0},
      {"AnnounceConMsgG", "-1", "outside 0 .. 255, 0 taken instead", "-1", 0, 0, 0},
      {"AnnounceConMsgB", "256", "outside 0 .. 255, 255 taken instead", "256", 0, 0, 255},
      {"AnnounceConMsgG", "128", nullptr, "128", 0, 128, 0},
      {"AnnounceConMsgR", "red", "not a number, 0 taken instead", "red", 0, 0, 0},
  };
  for (const Row& r : rows) {
    const std::string keyLine = std::string(r.key) + "=" + r.value;
    SCOPED_TRACE(keyLine);
    ReadCrew(1, "[Bot1]\r\nUniverseName=Demo\r\n" + keyLine + "\r\n");
    const std::string prefix = dir_.File("qvbot.ini") + " [Bot1] " + keyLine + ": ";
    qvtest::ExpectSaidOnce(said_, prefix, r.said);
    EXPECT_EQ(Value("Bot1", r.key), r.written);
    EXPECT_EQ(Bot(0).AnnounceConMsgColor, MakeColor(r.red, r.green, r.blue));
  }
}

TEST_F(ReadBotSettingsTest, TheBotTakesTheSettings) {
  // Both files must exist before the read: the script is loaded and the sound file is looked up
  // while the settings are taken. gone.wav is left out on purpose.
  dir_.Write("User/Guide/hello.txt", "[Head]\r\nType=Script\r\n[Script]\r\nSay hi\r\n");
  dir_.Write("Preferences/ding.wav", "RIFF");
  // The last argument goes into [Parameters]. Its values hold for the crew, and the checks below
  // find them on the bot.
  TdtmSrvcQvlBot2& m = ReadCrew(
      1,
      "[Bot1]\r\nScriptBaseDir=Guide\r\nScriptFile=hello.txt\r\nArrivalWav=ding.wav\r\nBadWordWav=gone.wav\r\n"
      "LogToText=1\r\nFulLogToText=1\r\nAnnounceConMsg=a{tab}b{newline}c\r\nAnnounceConMsgR=1\r\n"
      "AnnounceConMsgG=2\r\nAnnounceConMsgB=3\r\nMidiDelay=99\r\nSendURLUseTarget=1\r\nLimitedHear=0\r\n",
      "NotifyDB=1\r\nCrDelSubstitution=~|x\r\nNoGreetInterval=25\r\nMaxLogSize=5000000\r\n");
  TqvRoBot& bot = Bot(0);
  std::string base = dir_.File("User/Guide/");
  EXPECT_EQ(bot.ScriptBaseDir, base);
  // The test itself created just User/Guide with the script in it, so these folders must come from
  // the read.
  for (const char* folder : {"_Downloads", "_DeeJay/CustomSpeakers", "_Survey", "_Logs"})
    EXPECT_TRUE(fs::is_directory(base + folder)) << folder;
  EXPECT_EQ(bot.GetScriptFile(), base + "hello.txt");
  EXPECT_EQ(bot.ActionScript->Count(), 1);
  // The bot works with the full path, but the file keeps the short name relative to ScriptBaseDir.
  EXPECT_EQ(Value("Bot1", "ScriptFile"), "hello.txt");
  EXPECT_EQ(bot.Log.FileName(), base + "_Logs/Log01Chat.txt");
  // TecLogToText is not among the keys, so this log stays off while the other two are on.
  EXPECT_FALSE(bot.TecLog.IsOn());
  EXPECT_EQ(bot.FulLog.FileName(), base + "_Logs/Log01ChatTech.txt");
  EXPECT_EQ(bot.ArrivalWav, dir_.File("Preferences/ding.wav"));
  // Unlike ScriptFile, a sound file that was found is saved with its full path. One that was not
  // found is emptied both on the bot and in the file, as BadWordWav shows.
  EXPECT_EQ(Value("Bot1", "ArrivalWav"), dir_.File("Preferences/ding.wav"));
  EXPECT_EQ(bot.BadWordWav, "");
  EXPECT_EQ(Value("Bot1", "BadWordWav"), "");
  // {tab} and {newline} are turned into control characters for the bot, the latter into a lone
  // carriage return.
  EXPECT_EQ(bot.AnnounceConMsg, "a\tb\rc");
  EXPECT_EQ(bot.AnnounceConMsgColor, MakeColor(1, 2, 3));
  // 99 is above the limit and is applied as 60.
  EXPECT_EQ(bot.MidiDelay, 60);
  EXPECT_TRUE(bot.SendURLUseTarget);
  EXPECT_EQ(bot.SendURLTarget, "quorvel");
  EXPECT_FALSE(bot.GetLimitedHear());
  EXPECT_TRUE(bot.IsNotifyOn());
  // Three characters were set, "~|x", and the bot holds the first two.
  EXPECT_EQ(bot.CrDelSubstitution, "~|");
  EXPECT_EQ(bot.NoGreetInterval, 25);
  EXPECT_EQ(Value("Parameters", "NoGreetInterval"), "25");
  EXPECT_EQ(bot.GetMaxLogSize(), 5000000);
  EXPECT_EQ(Value("Parameters", "MaxLogSize"), "5000000");
  // The list has a comma at both ends too, so a search for a number between commas cannot hit a
  // part of a longer number.
  EXPECT_EQ(bot.ProtectedCitizens, "," + IntToStr(bot.ProtectedCitizen) + ",");
  EXPECT_EQ(bot.ProgramDir, m.ExeDir);
  EXPECT_EQ(bot.Language->GetTitle(), "English");
}

// A script, trivia question or song list file the settings name that cannot be read is
// said once, as a warning naming the setting, the file and why, on the
// journal and in the bot's technical log; a key left empty says nothing.
TEST_F(ReadBotSettingsTest, ANamedFileThatCannotBeReadIsSaidOnceNamingTheSetting) {
  using namespace std::string_literals;
  // The s suffix matters: as a plain C string the text would end at its first zero byte. The bytes
  // spell "[Head]" in UTF-16 after the mark FF FE.
  dir_.Write("User/Guide/wide.txt", "\xFF\xFE[\0H\0" "e\0a\0d\0]\0"s);
  dir_.Write("User/Guide/_DeeJay/wide.txt", "\xFF\xFE[\0H\0" "e\0a\0d\0]\0"s);
  dir_.Write("User/Guide/marked.txt", "\xEF\xBB\xBF[Head]\r\nType=Script\r\n[Script]\r\nSay hi\r\n");
  const std::string base = dir_.File("User/Guide/");
  struct Case {
    std::string keys;
    std::string warning;  // "" when nothing is to be said
  };
  // Relative names are looked up below the script folder, song lists in its _DeeJay subfolder. A
  // missing song list is silent, while a missing script or question file is not; an unreadable
  // song list does get its warning.
  const Case cases[] = {
      {"ScriptFile=nosuch_script.txt\r\n",
       "Bot Guide: ScriptFile " + base + "nosuch_script.txt does not exist; the bot runs without a script"},
      {"ScriptFile=wide.txt\r\n", "Bot Guide: ScriptFile " + base +
                                      "wide.txt holds UTF-16 text (byte-order mark FF FE), not single-byte text; "
                                      "the bot runs without a script"},
      {"ScriptFile=\r\n", ""},
      {"ScriptFile=marked.txt\r\n", ""},
      {"TriviaQuestionFile=nosuch_questions.txt\r\n",
       "Bot Guide: TriviaQuestionFile " + base + "nosuch_questions.txt does not exist; no trivia questions"},
      {"TriviaQuestionFile=\r\n", ""},
      {"DeeJayFile=wide.txt\r\n", "Bot Guide: DeeJayFile " + base +
                                      "_DeeJay/wide.txt holds UTF-16 text (byte-order mark FF FE), not single-byte "
                                      "text; no songs"},
      {"DeeJayFile=nosuch_songs.txt\r\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Severity, std::string>> journal;
    // Takes over the journal for this case. The vector is declared before the guard and so
    // outlives it, which the captured reference needs.
    qvtest::JournalSinkGuard previous([&](Severity sv, const std::string& t) { journal.emplace_back(sv, t); });
    ReadCrew(1, "[Bot1]\r\nBotName=Guide\r\nScriptBaseDir=Guide\r\nTecLogToText=1\r\n" + c.keys);
    // Runs before the journal is given back, so that a warning about the question file is caught
    // along with those of the read.
    Bot(0).LoadTriviaAtStart();
    previous.Restore();
    std::vector<std::pair<Severity, std::string>> said;
    // The setting names concerned end in "File" and are followed by a blank in the warning, so
    // this keeps them and drops unrelated journal lines.
    for (const auto& line : journal)
      if (line.second.find("File ") != std::string::npos) said.push_back(line);
    if (c.warning.empty()) {
      // front() is reached only when the check fails, and then the vector is not empty.
      EXPECT_TRUE(said.empty()) << c.keys << said.front().second;
      continue;
    }
    ASSERT_EQ(said.size(), 1u) << c.keys;
    EXPECT_EQ(said[0].first, Severity::Warning);
    EXPECT_EQ(said[0].second, c.warning);
    // The technical log belongs to one bot, so the text is looked for there without the leading
    // bot name.
    const std::string logged = c.warning.substr(std::string("Bot Guide: ").size());
    const TStringList& tec = Bot(0).TecLog.Buffer();
    bool inTecLog = false;
    for (int i = 0; i < tec.Count(); ++i) inTecLog = inTecLog || tec[i].find(logged) != std::string::npos;
    EXPECT_TRUE(inTecLog) << c.keys;
  }
  // A mark left in the text would sit in front of "[Head]" and spoil the first section header, so
  // the count shows that it was skipped.
  ReadCrew(1, "[Bot1]\r\nBotName=Guide\r\nScriptBaseDir=Guide\r\nScriptFile=marked.txt\r\n");
  EXPECT_EQ(Bot(0).ActionScript->Count(), 1) << "a UTF-8 mark is no part of the script's first line";
}

TEST_F(ReadBotSettingsTest, PlainPasswordsAreUsedAndStoredEnciphered) {
  struct Row {
    const char* stored;
    const char* password;
  };
  std::string hex = EncipherToHex("demo");
  // A leading "?" marks plain text; anything else is taken as already enciphered. The first two
  // rows must therefore end up alike, both in use and in the file. `hex` has to outlive the rows,
  // which point into it.
  const Row rows[] = {{"?demo", "demo"}, {hex.c_str(), "demo"}, {"?", ""}, {"", ""}};
  for (const Row& r : rows) {
    ReadCrew(1, std::string("[Bot1]\r\nPrivilegePassword=") + r.stored + "\r\nClientPassword=" + r.stored + "\r\n");
    EXPECT_EQ(Bot(0).GetPrivilegePassword(), r.password) << r.stored;
    EXPECT_EQ(Bot(0).Client()->GetPassword(), r.password) << r.stored;
    EXPECT_EQ(Value("Bot1", "PrivilegePassword"), EncipherToHex(r.password)) << r.stored;
    EXPECT_EQ(Value("Bot1", "ClientPassword"), EncipherToHex(r.password)) << r.stored;
  }
}

TEST_F(ReadBotSettingsTest, AProfileBotNeitherReadsNorWritesItsLoginKeys) {
  // [Bot1] contradicts the profile in its login keys and [Bot2] has none, so the two show
  // separately that such keys are ignored and that they are not added.
  ReadCrew(2, std::string(kProfiles) +
                  "[Bot1]\r\nProfile=Main\r\nUniverseName=Demo\r\nCitizenNumber=5\r\nPrivilegePassword=?other\r\n"
                  "Host=elsewhere\r\nPort=99\r\nOwners=7\r\n"
                  "[Bot2]\r\nProfile=Main\r\nUniverseName=Demo\r\n");
  for (int slot : {0, 1}) {
    TqvRoBot& bot = Bot(slot);
    EXPECT_EQ(bot.Profile, "Main");
    EXPECT_EQ(bot.GetOwnerCitizen(), 1001);
    EXPECT_EQ(bot.GetPrivilegePassword(), "demo");
    EXPECT_EQ(bot.GetUniverseHost(), "localhost");
    EXPECT_EQ(bot.GetUniversePort(), 5670);
    EXPECT_EQ(bot.GetOwnerName(), "1001");  // CitizenName is still read, with the profile's number
    // These are 1001 and 1002 from the profile line; the 7 in [Bot1] is not counted.
    EXPECT_EQ(bot.Owners->CountOwners("Demo"), 2);
  }
  // The keys already there are left as they were; a fresh section gets none of them.
  EXPECT_EQ(Value("Bot1", "CitizenNumber"), "5");
  EXPECT_EQ(Value("Bot1", "Host"), "elsewhere");
  EXPECT_EQ(Value("Bot1", "Owners"), "7");
  for (const char* key : {"CitizenNumber", "PrivilegePassword", "CitizenName", "Host", "Port", "Owners"})
    EXPECT_EQ(Value("Bot2", key), "<missing>") << key;
  EXPECT_EQ(Value("Bot2", "Profile"), "Main");
}

TEST_F(ReadBotSettingsTest, AnUnknownProfileIsClearedAndTheSectionsOwnKeysAreUsed) {
  // Without a usable profile the login keys of the section count again, each with its own
  // treatment: Port loses its sign, and Owners skips the items that are no citizen number.
  ReadCrew(1, "[Bot1]\r\nProfile=Nowhere\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nHost=localhost\r\n"
              "Port=-5670\r\nOwners=1002,x,0,1003\r\n");
  TqvRoBot& bot = Bot(0);
  EXPECT_EQ(bot.Profile, "");
  EXPECT_EQ(Value("Bot1", "Profile"), "");
  EXPECT_EQ(bot.GetOwnerCitizen(), 1001);
  EXPECT_EQ(bot.GetUniversePort(), 5670);
  EXPECT_EQ(Value("Bot1", "Port"), "-5670");  // said, and kept as written
  // No name was given, so the citizen number stands in for it and is saved as such.
  EXPECT_EQ(Value("Bot1", "CitizenName"), "1001");
  EXPECT_EQ(Value("Bot1", "Owners"), "1002,x,0,1003");  // as read
  // The count fits 1002 and 1003 from the list together with the bot's own citizen, 1001.
  EXPECT_EQ(bot.Owners->CountOwners("Demo"), 3);
}

TEST_F(ReadBotSettingsTest, AProfileWithoutTheBotsUniverseIsReported) {
  std::vector<std::string> log;
  dir_.Write("qvbot.ini", std::string("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n") + kProfiles +
                              "[Bot1]\r\nProfile=Main\r\nUniverseName=Elsewhere\r\n");
  // Built by hand and not through Read(), because the result of ReadSettings() matters here: a
  // universe missing from the profile is reported, but the read as a whole still succeeds.
  module_ = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
  module_->OnEventLog = [&log](const std::string& line) { log.push_back(line); };
  ASSERT_TRUE(module_->ReadSettings());
  EXPECT_EQ(Bot(0).GetOwnerCitizen(), 0);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      dir_.File("qvbot.ini") +
                          " [Bot1] UniverseName=Elsewhere: no such universe in profile Main, citizen 0 taken instead"),
            log.end());
}

TEST_F(ReadBotSettingsTest, EveryBotRoundsTheCacheLimitToWholeMebibytes) {
  struct Row {
    const char* setting;
    std::int32_t perBot;
  };
  // One mebibyte is 1048576 bytes. 3000000 is about 2.86 of them and becomes 3; 2621440 is exactly
  // 2.5 and becomes 2, so a half goes to the even number. 0 and -5 are lifted to the minimum of
  // one.
  for (const Row& r : {Row{"3000000", 3145728}, Row{"0", 1048576}, Row{"-5", 1048576}, Row{"2621440", 2097152}}) {
    TdtmSrvcQvlBot2& m = ReadCrew(2, "", std::string("MaxCache=") + r.setting + "\r\n");
    // Seven slots are the two counted bots and the five spare ones, which get the same limit.
    for (int slot = 0; slot < 7; ++slot) EXPECT_EQ(Bot(slot).MaxCache, r.perBot) << r.setting << " bot " << slot;
    EXPECT_EQ(m.MaxCache, r.perBot) << r.setting;
    EXPECT_EQ(Value("Parameters", "MaxCache"), r.setting);  // written as read, before the crew
  }
}

TEST_F(ReadBotSettingsTest, TheFiveSpareBotsAreConfiguredButNeverWritten) {
  // BotCount=2 makes slots 0 and 1 the crew and slots 2 to 6 the spares. [Bot6] is read for slot 5
  // even though it lies beyond the count.
  TdtmSrvcQvlBot2& m = ReadCrew(2, "[Bot6]\r\nBotName=Spare\r\nChatLines=300\r\nOwners=1002\r\n");
  EXPECT_EQ(m.Central()->SlotCount(), 7);
  for (int slot = 0; slot < 7; ++slot) EXPECT_EQ(Bot(slot).BotNumber, slot);
  EXPECT_EQ(Bot(5).BotName, "Spare");
  EXPECT_EQ(Bot(5).GetChatLines(), 300);
  // A spare bot without a section still gets a name with its number, counted from 1, and the
  // defaults.
  EXPECT_EQ(Bot(6).BotName, "NotBBot7");
  EXPECT_EQ(Bot(6).GetChatLines(), 200);
  EXPECT_TRUE(HasSection("Bot1"));
  EXPECT_TRUE(HasSection("Bot2"));
  for (const char* spare : {"Bot3", "Bot4", "Bot5", "Bot7"}) EXPECT_FALSE(HasSection(spare)) << spare;
  TIniFile ini(dir_.File("qvbot.ini"));
  TStringList keys;
  ini.ReadSection("Bot6", keys);
  // A section that was saved would have gained the missing settings, so exactly the three given
  // keys prove it was left alone.
  EXPECT_EQ(keys.Count(), 3);  // untouched
  // The spare bots are found by name through the central.
  EXPECT_EQ(m.BotCentral()->BotByName("Spare"), &Bot(5));
}

TEST_F(ReadBotSettingsTest, TheAnnouncementIsJoinedAndCutIntoPiecesAgain) {
  ReadCrew(1, "[Bot1]\r\nAnnounceCount=4\r\nAnnounce1=Welcome to\r\nAnnounce2=the Park.\r\nAnnounce3=\r\n"
              "Announce4=Enjoy!\r\n");
  // Pieces are joined with one blank, and the empty third piece still gets its own, hence the two
  // blanks before "Enjoy!".
  EXPECT_EQ(Bot(0).AnnounceText, "Welcome to the Park.  Enjoy!");
  EXPECT_EQ(Value("Bot1", "AnnounceCount"), "1");
  EXPECT_EQ(Value("Bot1", "Announce1"), "Welcome to the Park.  Enjoy!");
  // Keys that are no longer needed are emptied, not removed. The raw text is searched because
  // Value() does not show the quotes.
  EXPECT_NE(dir_.Read("qvbot.ini").find("Announce4=\"\"\r\n"), std::string::npos);

  // A long text becomes pieces of at most 250 characters, cut after a break character.
  std::string word = "abcdefghi ";  // 10 characters
  std::string text;
  // 60 words of 10 characters make 600. 25 words fill a piece of 250, so the cuts fall after 250
  // and 500 and leave three pieces.
  for (int i = 0; i < 60; ++i) text += word;
  ReadCrew(1, "[Bot1]\r\nAnnounce=" + text + "\r\n");
  EXPECT_EQ(Value("Bot1", "AnnounceCount"), "3");
  std::string joined;
  for (int k = 1; k <= 3; ++k) {
    std::string piece = Value("Bot1", "Announce" + IntToStr(k));
    EXPECT_LE(piece.size(), 250u);
    EXPECT_TRUE(EndsStr("abcdefghi", piece)) << piece;
    // A piece comes back without the blank it was cut after. Joining with one blank restores the
    // text, which is also what the reader does at the next start.
    joined += (k > 1 ? " " : "") + piece;
  }
  EXPECT_EQ(joined, Trim(text));
  EXPECT_EQ(Value("Bot1", "Announce"), Trim(text));  // the unnumbered key is never written
  // The next start reads the pieces back into the same text.
  Read(dir_.Read("qvbot.ini"));
  EXPECT_EQ(Bot(0).AnnounceText, Trim(text));
}

TEST_F(ReadBotSettingsTest, AWildAnnouncementCountNeitherHangsNorFloodsTheFile) {
  // Two pieces exist while the count claims two billion. The absent ones add neither blanks to the
  // text nor keys to the file.
  ReadCrew(1, "[Bot1]\r\nAnnounceCount=2000000000\r\nAnnounce1=Hello\r\nAnnounce2=there\r\n");
  EXPECT_EQ(Bot(0).AnnounceText, "Hello there");
  EXPECT_EQ(Value("Bot1", "AnnounceCount"), "1");
  EXPECT_EQ(Value("Bot1", "Announce2"), "");
  EXPECT_EQ(Value("Bot1", "Announce101"), "<missing>");
  // A negative count means no announcement at all: neither the numbered nor the unnumbered key is
  // used.
  ReadCrew(1, "[Bot1]\r\nAnnounceCount=-3\r\nAnnounce=ignored\r\nAnnounce1=ignored too\r\n");
  EXPECT_EQ(Bot(0).AnnounceText, "");
  // A count of 0 would read the unnumbered key next time: one empty piece keeps it hidden.
  EXPECT_EQ(Value("Bot1", "AnnounceCount"), "1");
  EXPECT_EQ(Value("Bot1", "Announce1"), "");
  std::string written;
  ASSERT_TRUE(ReadFileBytes(dir_.File("qvbot.ini"), written));
  // Feeds the saved file back to show that the unnumbered "ignored" does not reappear at the next
  // start.
  Read(written);
  EXPECT_EQ(Bot(0).AnnounceText, "");
}

TEST_F(ReadBotSettingsTest, NamingTheLastPieceOfAHugeCountAddsNoKeys) {
  // 2147483647 is the largest 32-bit signed number, where a counter that steps past the last piece
  // would overflow. Far stands first in the file, yet Near comes first in the text: the piece
  // numbers decide, not the order of the lines.
  ReadCrew(1, "[Bot1]\r\nAnnounceCount=2147483647\r\nAnnounce2147483647=Far\r\nAnnounce2=Near\r\n");
  EXPECT_EQ(Bot(0).AnnounceText, "Near Far");
  TIniFile ini(dir_.File("qvbot.ini"));
  TStringList keys;
  ini.ReadSection("Bot1", keys);
  std::vector<std::string> announceKeys;
  for (int i = 0; i < keys.Count(); ++i) {
    // "Announce" has 8 characters, so the rest starts at the ninth. Asking for digits alone keeps
    // keys such as AnnounceNW out of the comparison.
    const std::string rest = CopyFrom(keys[i], 9);
    bool numbered = StartsText("Announce", keys[i]) && !rest.empty() &&
                    rest.find_first_not_of("0123456789") == std::string::npos;
    if (numbered || keys[i] == "AnnounceCount")
      announceKeys.push_back(keys[i] + "=" + ini.ReadString("Bot1", keys[i], "?"));
  }
  // The list is in file order. The two old keys keep their places with empty values, and
  // Announce1, which is new, follows them.
  EXPECT_EQ(announceKeys, (std::vector<std::string>{"AnnounceCount=1", "Announce2147483647=", "Announce2=",
                                                    "Announce1=Near Far"}));
}

TEST_F(ReadBotSettingsTest, BotsAreDueOneSecondApartAndWaitForTheirFirstTick) {
  ReadCrew(3, "");
  for (int slot = 0; slot < 3; ++slot) {
    TqvRoBot& bot = Bot(slot);
    // The times are in days, so 86400 turns the difference into seconds: slot 0 is due at once,
    // slot 2 after two seconds. The tolerance covers the rounding of fractions of a day.
    EXPECT_NEAR((bot.ApplyDueTime - VrtNow()) * 86400, slot, 1e-3) << slot;
    EXPECT_FALSE(bot.ApplyRequest);
    EXPECT_EQ(bot.MotionMode, 0);
    // Exact equality is possible because the test does not advance the clock after the read.
    EXPECT_EQ(bot.MotionTimeStamp, LocalNow());
    EXPECT_NE(bot.Client(), nullptr);
  }
}

}  // namespace
}  // namespace read_bot_settings_test
}  // namespace qv
