#include "bot/bot_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/report.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"

namespace qv {
namespace bot_log_test {
namespace {

// The clock starts at 2026-12-12 09:30 UTC, which is 07:30 on the program clock.
class BotLogTest : public ::testing::Test {
 protected:
  BotLogTest() : clock_(EncodeDateTime(2026, 12, 12, 9, 30, 0, 0)), scope_(clock_) {
    bot_.SetProductIdentity("SrvcQvl2", "3.614", "http://web.example/", "mail@example", "notice");
    bot_.OnLogFileSwitched = [this] { ++switches_; };
  }

  static std::string Header(const std::string& date, const std::string& time) {
    return "SrvcQvl2 3.614\r\nnotice\r\nmail@example\r\nDate: " + date + "\r\nTime: " + time + " VRT\r\n";
  }
  static std::string Notice(const std::string& text, int dashes) {
    std::string line(static_cast<size_t>(dashes), '-');
    return line + "\r\n" + text + "\r\n" + line + "\r\n";
  }
  void Chat(const std::string& text) { bot_.WriteLogLine(text, true, false, false); }

  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvRoBot bot_{0, nullptr, nullptr, nullptr};
  int switches_ = 0;
};

TEST_F(BotLogTest, TheHundredAndFirstLineOfADayWritesTheBlock) {
  bot_.SetLogFile(dir_.File("Log01Chat.txt"));
  EXPECT_EQ(bot_.Log.Buffer().Count(), 8);  // day header and "started" notice
  std::string expected = Header("2026-12-12", "07:30:00") + Notice("Log started.", 12);
  for (int i = 1; i <= 92; ++i) {
    Chat("line " + std::to_string(i));
    expected += "line " + std::to_string(i) + "\r\n";
  }
  EXPECT_FALSE(dir_.Exists("Log01Chat.txt"));
  Chat("last");
  expected += "last\r\n";
  EXPECT_EQ(bot_.Log.Buffer().Count(), 0);
  EXPECT_EQ(dir_.Read("Log01Chat.txt"), expected);
}

TEST_F(BotLogTest, ANewDayOfTheMonthOnTheProgramClockStartsWithAHeader) {
  bot_.SetLogFile(dir_.File("log.txt"));
  clock_.SetUtc(EncodeDateTime(2026, 12, 13, 1, 0, 0, 0));  // still the 12th on the program clock
  Chat("late");
  clock_.SetUtc(EncodeDateTime(2026, 12, 13, 2, 0, 30, 0));
  Chat("after midnight");
  clock_.SetUtc(EncodeDateTime(2027, 1, 13, 12, 0, 0, 0));  // same day of the month, no line between
  Chat("a month on");
  ASSERT_TRUE(bot_.FlushLog());
  EXPECT_EQ(dir_.Read("log.txt"), Header("2026-12-12", "07:30:00") + Notice("Log started.", 12) + "late\r\n" +
                                      Header("2026-12-13", "00:00:30") + "after midnight\r\na month on\r\n");
}

TEST_F(BotLogTest, LinesGoOnlyToTheChosenLogsThatAreOn) {
  bot_.SetLogFile(dir_.File("chat.txt"));
  bot_.SetFulLogFile(dir_.File("full.txt"));
  bot_.WriteLogLine("everywhere", true, true, true);
  bot_.WriteLogLine("full only", false, false, true);
  bot_.WriteLogLine("tech only", false, true, false);
  EXPECT_EQ(bot_.TecLog.Buffer().Count(), 0);
  EXPECT_FALSE(bot_.FlushTecLog());
  ASSERT_TRUE(bot_.FlushLog());
  ASSERT_TRUE(bot_.FlushFulLog());
  EXPECT_EQ(dir_.Read("chat.txt"), Header("2026-12-12", "07:30:00") + Notice("Log started.", 12) + "everywhere\r\n");
  EXPECT_EQ(dir_.Read("full.txt"), Header("2026-12-12", "07:30:00") + Notice("FulLog started.", 15) +
                                       "everywhere\r\nfull only\r\n");
  EXPECT_FALSE(dir_.Exists("tech.txt"));
}

// A line's text may carry what a peer sent: no control character but the tab
// reaches the file, so one line stays one line in every log.
TEST_F(BotLogTest, ControlCharactersOfALineAreBlankedInEachLog) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"CR", "07:30:00\tEve: \thi\r07:30:01\tforged", "07:30:00\tEve: \thi 07:30:01\tforged"},
      {"LF", "hi\nforged", "hi forged"},
      {"CR LF", "hi\r\nforged", "hi  forged"},
      {"NUL", std::string("hi\0forged", 9), "hi forged"},
      {"ESC DEL", "hi\x1b[2J\x7f", "hi [2J "},
      {"other controls", "a\x01\x08\x0b\x0c\x1f" "b", "a     b"},
      {"tab and high bytes kept", "a\tb\xB0\xFF", "a\tb\xB0\xFF"},
  };
  bot_.SetLogFile(dir_.File("chat.txt"));
  bot_.SetTecLogFile(dir_.File("tech.txt"));
  bot_.SetFulLogFile(dir_.File("full.txt"));
  std::string shown;
  for (const Case& c : cases) {
    bot_.WriteLogLine(c.text, true, true, true);
    shown += c.shown + "\r\n";
  }
  ASSERT_TRUE(bot_.FlushLog());
  ASSERT_TRUE(bot_.FlushTecLog());
  ASSERT_TRUE(bot_.FlushFulLog());
  const std::string header = Header("2026-12-12", "07:30:00");
  EXPECT_EQ(dir_.Read("chat.txt"), header + Notice("Log started.", 12) + shown);
  EXPECT_EQ(dir_.Read("tech.txt"), header + Notice("TecLog started.", 15) + shown);
  EXPECT_EQ(dir_.Read("full.txt"), header + Notice("FulLog started.", 15) + shown);
}

TEST_F(BotLogTest, EachLogHasItsOwnNotices) {
  struct Case {
    void (TqvRoBot::*set)(const std::string&);
    const char* started;
    int startedDashes;
    const char* ended;
    int endedDashes;
  };
  const Case cases[] = {
      {&TqvRoBot::SetLogFile, "Log started.", 12, "Log ended.", 10},
      {&TqvRoBot::SetTecLogFile, "TecLog started.", 15, "TecLog ended.", 13},
      {&TqvRoBot::SetFulLogFile, "FulLog started.", 15, "FulLog ended.", 13},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "log" + std::to_string(++n) + ".txt";
    (bot_.*c.set)(dir_.File(name));
    clock_.AdvanceSeconds(60);
    (bot_.*c.set)("");
    // The "ended" notice gets a header of its own: switching resets the day.
    EXPECT_EQ(dir_.Read(name), Header("2026-12-12", "07:30:00") + Notice(c.started, c.startedDashes) +
                                   Header("2026-12-12", "07:31:00") + Notice(c.ended, c.endedDashes))
        << c.started;
    clock_.SetUtc(EncodeDateTime(2026, 12, 12, 9, 30, 0, 0));
  }
  EXPECT_EQ(switches_, 6);
}

TEST_F(BotLogTest, SwitchingFilesFlushesFirstAndWritesNoticesOnlyForOnAndOff) {
  bot_.SetLogFile(dir_.File("a.txt"));
  Chat("into a");
  bot_.SetLogFile(dir_.File("b.txt"));  // another file: no notices
  Chat("into b");
  bot_.SetLogFile("");
  EXPECT_FALSE(bot_.Log.IsOn());
  Chat("dropped");
  bot_.SetLogFile(dir_.File("a.txt"));
  Chat("a again");
  bot_.FlushLog();
  EXPECT_EQ(dir_.Read("a.txt"), Header("2026-12-12", "07:30:00") + Notice("Log started.", 12) + "into a\r\n" +
                                    Header("2026-12-12", "07:30:00") + Notice("Log started.", 12) + "a again\r\n");
  EXPECT_EQ(dir_.Read("b.txt"), "into b\r\n" + Header("2026-12-12", "07:30:00") + Notice("Log ended.", 10));
  EXPECT_EQ(switches_, 4);
  bot_.SetLogFile(dir_.File("a.txt"));  // same file again: still an event
  EXPECT_EQ(switches_, 5);
}

TEST_F(BotLogTest, AFullFileRollsOverUnderItsTimeStampedName) {
  const std::string big(1048570, 'x');
  dir_.Write("Log01Chat.txt", big);
  bot_.SetLogFile(dir_.File("Log01Chat.txt"));
  std::string block = Header("2026-12-12", "07:30:00") + Notice("Log started.", 12);
  ASSERT_TRUE(bot_.FlushLog());

  EXPECT_EQ(dir_.Read("Log01Chat_202612120730.txt"), big + block + "\r\nEnd of file, new file started.\r\n");
  EXPECT_EQ(dir_.Read("Log01Chat.txt"), "Continues from file: Log01Chat_202612120730.txt\r\n" +
                                            Header("2026-12-12", "07:30:00") + "----------\r\n\r\n");

  // A second rollover in the same minute keeps the first rolled file.
  clock_.AdvanceSeconds(20);
  dir_.Write("Log01Chat.txt", dir_.Read("Log01Chat.txt") + big);
  Chat("second");
  ASSERT_TRUE(bot_.FlushLog());
  EXPECT_EQ(dir_.Read("Log01Chat_202612120730.txt"), big + block + "\r\nEnd of file, new file started.\r\n");
  std::string second = dir_.Read("Log01Chat_202612120730_2.txt");
  EXPECT_NE(second.find(big + "second\r\n\r\nEnd of file, new file started.\r\n"), std::string::npos);
  EXPECT_EQ(dir_.Read("Log01Chat.txt"), "Continues from file: Log01Chat_202612120730_2.txt\r\n" +
                                            Header("2026-12-12", "07:30:20") + "----------\r\n\r\n");
}

TEST_F(BotLogTest, TheLimitIsNeverBelowOneMebibyte) {
  bot_.LogSizeLimit = 1000;
  dir_.Write("log.txt", std::string(1048000, 'x'));
  bot_.SetLogFile(dir_.File("log.txt"));
  ASSERT_TRUE(bot_.FlushLog());
  EXPECT_FALSE(dir_.Exists("log_202612120730.txt"));
  bot_.LogSizeLimit = 4 * 1048576;
  dir_.Write("log.txt", std::string(2 * 1048576, 'x'));
  Chat("below the raised limit");
  ASSERT_TRUE(bot_.FlushLog());
  EXPECT_FALSE(dir_.Exists("log_202612120730.txt"));
}

TEST(RolledLogFileNameTest, TheStampGoesBeforeTheExtensionOfTheFileName) {
  ManualClock clock(EncodeDateTime(2026, 12, 12, 9, 30, 0, 0));
  ScopedClock scope(clock);
  qvtest::TempDir dir;
  TDateTime now = VrtNow();
  const std::string p = dir.Path();
  EXPECT_EQ(RolledLogFileName(p + "/Log01Chat.txt", now), p + "/Log01Chat_202612120730.txt");
  EXPECT_EQ(RolledLogFileName(p + "/Log01Chat", now), p + "/Log01Chat_202612120730");
  EXPECT_EQ(RolledLogFileName(p + "/logs.d/Chat", now), p + "/logs.d/Chat_202612120730");
  EXPECT_EQ(RolledLogFileName(p + "/a.b.log", now), p + "/a.b_202612120730.log");
  dir.Write("Chat_202612120730", "");
  dir.Write("Chat_202612120730_2", "");
  EXPECT_EQ(RolledLogFileName(p + "/Chat", now), p + "/Chat_202612120730_3");
}

TEST_F(BotLogTest, AnUnwritableFileLosesItsBlockButNeverPinsTheLog) {
  dir_.Write("bad.txt/blocker", "");  // a folder where the file should be
  bot_.SetLogFile(dir_.File("bad.txt"));
  Chat("lost");
  EXPECT_THROW(bot_.FlushLog(), EInOutError);
  EXPECT_EQ(bot_.Log.Buffer().Count(), 0);

  // Moving to a good file still happens, then the old file's failure is reported.
  Chat("lost too");
  EXPECT_THROW(bot_.SetLogFile(dir_.File("good.txt")), EInOutError);
  EXPECT_EQ(bot_.Log.FileName(), dir_.File("good.txt"));
  Chat("kept");
  bot_.SetLogFile(dir_.File("bad.txt"));
  EXPECT_EQ(dir_.Read("good.txt"), "kept\r\n");

  // Switching off a broken log still switches it off.
  EXPECT_THROW(bot_.SetLogFile(""), EInOutError);
  EXPECT_FALSE(bot_.Log.IsOn());
  EXPECT_EQ(switches_, 4);
}

// A FIFO under the log's name would hold the round until someone read it,
// and hand them the chat: the block is refused like an unwritable file's.
TEST_F(BotLogTest, AFifoUnderTheLogsNameTakesNothingAndHoldsNobody) {
  const std::string fifo = dir_.File("chat.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  bot_.SetLogFile(fifo);
  Chat("private line");
  EXPECT_THROW(bot_.FlushLog(), EFOpenError);
  EXPECT_EQ(bot_.Log.Buffer().Count(), 0);
  char got[64];
  EXPECT_EQ(::read(reader, got, sizeof got), 0) << "nothing reached the reader";
  ::close(reader);

  // With nobody reading, the open fails at once instead of waiting.
  Chat("another line");
  EXPECT_THROW(bot_.FlushLog(), EFOpenError);
}

// What a crash can cost: a line waits in memory at most five seconds on the
// clock, counted from the oldest line not yet written.
TEST_F(BotLogTest, TheOldestBufferedLineIsWrittenOutAfterFiveSeconds) {
  bot_.SetTecLogFile(dir_.File("Log01Tech.txt"));
  clock_.AdvanceMs(4000);
  bot_.WriteLogLine("login", false, true, false);
  bot_.FlushAgedLogs();
  EXPECT_FALSE(dir_.Exists("Log01Tech.txt"));
  clock_.AdvanceMs(999);
  bot_.FlushAgedLogs();
  EXPECT_FALSE(dir_.Exists("Log01Tech.txt"));
  clock_.AdvanceMs(1);  // the "started" notice has waited 5 s: every buffered line goes
  bot_.FlushAgedLogs();
  EXPECT_EQ(dir_.Read("Log01Tech.txt"), Header("2026-12-12", "07:30:00") + Notice("TecLog started.", 15) + "login\r\n");

  bot_.WriteLogLine("entered", false, true, false);
  clock_.AdvanceMs(4999);
  bot_.FlushAgedLogs();
  EXPECT_EQ(bot_.TecLog.Buffer().Count(), 1);
  clock_.AdvanceMs(1);
  bot_.Tick();  // the tick writes aged lines out
  EXPECT_NE(dir_.Read("Log01Tech.txt").find("login\r\nentered\r\n"), std::string::npos);
}

TEST_F(BotLogTest, ALogThatCannotBeWrittenIsNamedOnceOnTheJournalAndOnceWhenItRecovers) {
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  bot_.BotName = "Guide";
  dir_.Write("Log01Chat.txt/blocker", "");  // a folder where the file should be
  bot_.SetLogFile(dir_.File("Log01Chat.txt"));
  for (int i = 0; i < 20; ++i) {  // 100 s of lines, each lost at its flush
    Chat("line " + std::to_string(i));
    clock_.AdvanceSeconds(5);
    bot_.FlushAgedLogs();
  }
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, Severity::Warning);
  EXPECT_NE(journal[0].second.find("Bot Guide: Cannot open file \"" + dir_.File("Log01Chat.txt") + "\""),
            std::string::npos)
      << journal[0].second;

  std::filesystem::remove_all(dir_.File("Log01Chat.txt"));
  for (int i = 0; i < 3; ++i) {
    Chat("kept " + std::to_string(i));
    clock_.AdvanceSeconds(5);
    bot_.FlushAgedLogs();
  }
  previous.Restore();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1], std::make_pair(Severity::Info, "Bot Guide: the log " + dir_.File("Log01Chat.txt") +
                                                           " is written again"));
  EXPECT_EQ(dir_.Read("Log01Chat.txt"), "kept 0\r\nkept 1\r\nkept 2\r\n");
}

// The files a log's rolls leave behind, oldest first by the stamp and the
// number a second roll in the same minute adds.
std::vector<std::string> RolledFiles(const qvtest::TempDir& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name of a roll on the given day of December 2026 at 07:00, with the
// number a later roll in the same minute adds.
std::string DecemberRoll(int day, const std::string& suffix = "") {
  return std::string("Log01Chat_202612") + (day < 10 ? "0" : "") + std::to_string(day) + "0700" + suffix + ".txt";
}

TEST_F(BotLogTest, ARollKeepsTheNewestTwentyRolledFilesOfThatLog) {
  // 21 earlier rolls, three of them in the first minute: "_10" came after "_2".
  for (int day = 2; day <= 19; ++day) dir_.Write(DecemberRoll(day), "old");
  for (const char* suffix : {"", "_2", "_10"}) dir_.Write(DecemberRoll(1, suffix), "old");
  // Not rolled from this log, or not by us: left alone whatever their age.
  const std::vector<std::string> others = {"Log01Chat_202601010000.log", "Log01Chat_20260101000.txt",
                                           "Log01Chat_202601010000_1.txt", "Log01Chat_202601010000_02.txt",
                                           "Log01Tech_202601010000.txt", "xLog01Chat_202601010000.txt",
                                           "Log01Chat_2026010100001.txt", "Log01Chat_202601010000_.txt"};
  for (const std::string& name : others) dir_.Write(name, "mine");
  dir_.Write("Log01Chat_202601010000_3.txt/inside", "a folder under a rolled name");
  dir_.Write("precious.txt", "precious");
  ASSERT_EQ(::symlink(dir_.File("precious.txt").c_str(), dir_.File("Log01Chat_202601010000_4.txt").c_str()), 0);

  dir_.Write("Log01Chat.txt", std::string(1048600, 'x'));
  bot_.SetLogFile(dir_.File("Log01Chat.txt"));
  ASSERT_TRUE(bot_.FlushLog());  // the 22nd roll: Log01Chat_202612120730.txt

  std::vector<std::string> expected = {DecemberRoll(1, "_10")};
  for (int day = 2; day <= 19; ++day) expected.push_back(DecemberRoll(day));
  expected.push_back("Log01Chat_202612120730.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(RolledFiles(dir_, "Log01Chat_202612"), expected);
  for (const std::string& name : others) EXPECT_EQ(dir_.Read(name), "mine") << name;
  EXPECT_EQ(dir_.Read("Log01Chat_202601010000_3.txt/inside"), "a folder under a rolled name");
  EXPECT_EQ(dir_.Read("Log01Chat_202601010000_4.txt"), "precious");  // the link, and what it leads to
  EXPECT_EQ(dir_.Read("Log01Chat.txt").rfind("Continues from file: Log01Chat_202612120730.txt\r\n", 0), 0u);
}

// A clock set back makes the new roll the oldest by its name: it stays all the same.
TEST_F(BotLogTest, TheFileJustRolledIsKeptWhenItsStampIsTheOldest) {
  for (int day = 10; day < 30; ++day) dir_.Write("log_202701" + std::to_string(day) + "0000.txt", "later");
  dir_.Write("log.txt", std::string(1048600, 'x'));
  bot_.SetLogFile(dir_.File("log.txt"));
  ASSERT_TRUE(bot_.FlushLog());
  EXPECT_TRUE(dir_.Exists("log_202612120730.txt"));
  EXPECT_FALSE(dir_.Exists("log_202701100000.txt"));
  EXPECT_EQ(RolledFiles(dir_, "log_").size(), 20u);
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry of a folder and what it holds (a link: where it leads), by name.
std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    state[entry.path().filename().string()] =
        entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string() : ReadWhole(entry.path());
  return state;
}

// A full log rolls over while its folder, its name or the name it rolls to is
// swapped for a link to another folder: nothing there is written, renamed or
// deleted, and the roll, when it goes on, stays in the folder it began in.
TEST_F(BotLogTest, ALinkPutInTheLogsWayLeadsNoRollOutOfItsFolder) {
  enum class Swap { FolderBeforeTheFlush, FolderWhileRolling, LinkAtTheLogsName, LinkAtTheRolledName };
  struct Case {
    Swap swap;
    std::string rolled;  // empty: the flush fails, saying `says`
    std::string says;
  };
  const Case cases[] = {
      {Swap::FolderBeforeTheFlush, "", "Its folder is a symbolic link, which a log does not follow."},
      {Swap::FolderWhileRolling, "Log01Chat_202612120730.txt", ""},
      {Swap::LinkAtTheLogsName, "", "symbolic links"},
      {Swap::LinkAtTheRolledName, "Log01Chat_202612120730_2.txt", ""},
  };
  const std::string big(1048600, 'x');
  for (size_t row = 0; row < std::size(cases); ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(row);
    const std::string top = dir_.File("case" + std::to_string(row));
    const std::string logs = top + "/logs";
    const std::string outside = top + "/outside";
    dir_.Write("case" + std::to_string(row) + "/logs/Log01Chat.txt", big);
    // What a roll would take for its own there: the log's name, older rolls to prune.
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/Log01Chat.txt") << "outside log";
    for (int day = 1; day <= 25; ++day) std::ofstream(outside + "/" + DecemberRoll(day)) << "outside roll";
    std::ofstream(outside + "/precious.txt") << "precious";
    const std::map<std::string, std::string> before = FolderState(outside);

    std::string real = logs;  // where the log's own folder is after a swap
    auto swapFolder = [&] {
      real = top + "/logs.moved";
      std::filesystem::rename(logs, real);
      std::filesystem::create_directory_symlink(outside, logs);
    };
    TqvBotLog log("Log", 10, 12);
    TqvBotLogContext context;
    context.DayHeader = [&](TStringList& lines, TDateTime) {
      if (c.swap == Swap::FolderWhileRolling && lines.Count() > 0 && lines[0].rfind("Continues", 0) == 0)
        swapFolder();
    };
    log.SetFile(logs + "/Log01Chat.txt", context);
    if (c.swap == Swap::FolderBeforeTheFlush) swapFolder();
    if (c.swap == Swap::LinkAtTheLogsName) {
      std::filesystem::remove(logs + "/Log01Chat.txt");
      std::filesystem::create_symlink(outside + "/precious.txt", logs + "/Log01Chat.txt");
    }
    if (c.swap == Swap::LinkAtTheRolledName)
      std::filesystem::create_symlink(outside + "/precious.txt", logs + "/Log01Chat_202612120730.txt");

    if (!c.rolled.empty()) {
      ASSERT_TRUE(log.Flush(context));
      EXPECT_EQ(ReadWhole(real + "/" + c.rolled).substr(0, big.size()), big);
      EXPECT_EQ(ReadWhole(real + "/Log01Chat.txt").rfind("Continues from file: " + c.rolled + "\r\n", 0), 0u);
    } else {
      try {
        log.Flush(context);
        ADD_FAILURE() << "the flush went through";
      } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
      EXPECT_EQ(log.Buffer().Count(), 0);
    }
    EXPECT_EQ(FolderState(outside), before);
  }
}

}  // namespace
}  // namespace bot_log_test
}  // namespace qv

namespace qv {
namespace bot_log_test {
namespace {

// A script's text may hold a mebibyte: a block of long lines is written out
// once it holds as much as the smallest size limit, so neither the memory a
// log holds nor a file before its roll grows with the length of the lines,
// and no line is lost on the way.
TEST_F(BotLogTest, LongLinesAreWrittenOutBeforeTheirBlockPassesAMebibyte) {
  bot_.SetLogFile(dir_.File("log.txt"));
  const std::string line(300000, 'y');
  const int lines = 60;  // fewer rolls than the rolled files kept
  for (int i = 0; i < lines; ++i) {
    Chat(line);
    std::size_t held = 0;
    for (int j = 0; j < bot_.Log.Buffer().Count(); ++j) held += bot_.Log.Buffer()[j].size();
    ASSERT_LE(held, kMinLogSize + line.size()) << "after line " << i + 1;
  }
  ASSERT_TRUE(bot_.FlushLog());
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    const std::string text = dir_.Read(entry.path().filename().string());
    EXPECT_LE(text.size(), 2 * static_cast<std::size_t>(kMinLogSize) + line.size() + 4096) << entry.path();
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++found;
  }
  EXPECT_EQ(found, lines);
}

}  // namespace
}  // namespace bot_log_test
}  // namespace qv
