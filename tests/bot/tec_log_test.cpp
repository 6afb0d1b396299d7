#include "bot/tec_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "bot/bot_log.h"
#include "core/clock.h"
#include "core/dates.h"
#include "support/temp_dir.h"

namespace qv {
namespace tec_log_test {
namespace {

class TecLogTest : public ::testing::Test {
 protected:
  TecLogTest() : clock_(EncodeDateTime(2026, 12, 12, 9, 30, 0, 0)), scope_(clock_) {
    log_.SetIdentity("SrvcQvl2 3.614", "notice", "mail@example");
  }
  std::string Header(const char* time) {
    return std::string("SrvcQvl2 3.614\r\nnotice\r\nmail@example\r\nDate: 2026-12-12\r\nTime: ") + time + "\r\n";
  }
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvTecLog log_;
};

TEST_F(TecLogTest, StartAndStopWriteTheDocumentedSequence) {
  log_.SetOn(true, dir_.Path() + "/");
  log_.Line("-");
  EXPECT_FALSE(dir_.Exists("LogTec.txt"));  // buffered until a flush
  clock_.AdvanceSeconds(60);
  log_.SetOn(false, dir_.Path() + "/");
  EXPECT_EQ(dir_.Read("LogTec.txt"),
            Header("07:30:00") + "---------------\r\nTecLog started.\r\n---------------\r\n-\r\n" +
                Header("07:31:00") + "-------------\r\nTecLog ended.\r\n-------------\r\n");
}

TEST_F(TecLogTest, OnlyTheDayOfTheMonthStartsANewHeader) {
  log_.SetFile(dir_.File("LogTec.txt"));
  log_.Flush();
  clock_.SetUtc(EncodeDateTime(2027, 1, 12, 9, 0, 0, 0));  // same day of the next month
  log_.Line("a");
  clock_.SetUtc(EncodeDateTime(2027, 1, 13, 9, 0, 0, 0));
  log_.Line("b");
  log_.Flush();
  std::string text = dir_.Read("LogTec.txt");
  EXPECT_EQ(text.find("Date: 2027-01-12"), std::string::npos);
  EXPECT_NE(text.find("a\r\nSrvcQvl2 3.614\r\nnotice\r\nmail@example\r\nDate: 2027-01-13\r\n"), std::string::npos);
}

TEST_F(TecLogTest, AnUnwritableFileIsReportedAndTheLinesDropped) {
  std::string reported;
  log_.OnFailure = [&](const std::string& m) { reported = m; };
  dir_.Write("LogTec.txt/blocker", "");  // a folder where the file should be
  log_.SetOn(true, dir_.Path() + "/");
  log_.SetOn(false, dir_.Path() + "/");  // must finish
  EXPECT_NE(reported.find("cannot write the technical log"), std::string::npos);
  EXPECT_EQ(log_.BufferedLines(), 0);
  EXPECT_EQ(log_.FileName(), "");
}

// The central's reports name avatars and worlds: no control character but the
// tab reaches the file, so one report stays one line.
TEST_F(TecLogTest, ControlCharactersOfALineAreBlanked) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"CR", "Eve\rforged", "Eve forged"},
      {"LF", "Eve\nforged", "Eve forged"},
      {"CR LF", "Eve\r\nforged", "Eve  forged"},
      {"NUL", std::string("Eve\0forged", 10), "Eve forged"},
      {"ESC DEL", "Eve\x1b[2J\x7f", "Eve [2J "},
      {"tab and high bytes kept", "a\tb\xB0\xFF", "a\tb\xB0\xFF"},
  };
  log_.SetFile(dir_.File("LogTec.txt"));
  std::string shown;
  for (const Case& c : cases) {
    log_.Line(c.text);
    shown += c.shown + "\r\n";
  }
  log_.Flush();
  EXPECT_EQ(dir_.Read("LogTec.txt"),
            Header("07:30:00") + "---------------\r\nTecLog started.\r\n---------------\r\n" + shown);
}

TEST_F(TecLogTest, LinesWhileOffAreDropped) {
  log_.Line("nothing");
  EXPECT_EQ(log_.BufferedLines(), 0);
}

TEST_F(TecLogTest, TheOldestBufferedLineWaitsAtMostFiveSeconds) {
  log_.SetFile(dir_.File("LogTec.txt"));
  EXPECT_FALSE(log_.FlushDue());
  clock_.AdvanceMs(4999);
  log_.Line("a");
  EXPECT_FALSE(log_.FlushDue());
  clock_.AdvanceMs(1);
  ASSERT_TRUE(log_.FlushDue());
  log_.Flush();
  EXPECT_NE(dir_.Read("LogTec.txt").find("TecLog started.\r\n---------------\r\na\r\n"), std::string::npos);
  EXPECT_FALSE(log_.FlushDue());  // nothing buffered
  log_.Line("b");
  clock_.AdvanceMs(4999);
  EXPECT_FALSE(log_.FlushDue());  // counted from "b", not from the last flush
  clock_.AdvanceMs(1);
  EXPECT_TRUE(log_.FlushDue());
}

// An unattended service writes this log for months: past its size limit the
// file is rolled over as a bot's logs are, and only the newest rolled files stay.
TEST_F(TecLogTest, AFilePastItsSizeLimitIsRolledOverAndTheOldestRolledFilesGo) {
  log_.SetSizeLimit(300);
  log_.SetFile(dir_.File("LogTec.txt"));
  log_.Flush();
  const std::string opening = dir_.Read("LogTec.txt");
  ASSERT_LT(opening.size(), 300u);
  const std::string line(100, 'x');
  log_.Line(line);
  log_.Flush();
  EXPECT_FALSE(dir_.Exists("LogTec_202612120730.txt")) << "not yet past the limit";
  log_.Line(line);
  log_.Flush();
  EXPECT_EQ(dir_.Read("LogTec_202612120730.txt"),
            opening + line + "\r\n" + line + "\r\n\r\nEnd of file, new file started.\r\n");
  EXPECT_EQ(dir_.Read("LogTec.txt"),
            "Continues from file: LogTec_202612120730.txt\r\n" + Header("07:30:00") + "----------\r\n\r\n");

  // A flood keeps a bounded number of rolled files on disk.
  for (int i = 0; i < 3 * kKeptRolledLogs; ++i) {
    log_.Line(std::string(400, 'y'));
    log_.Flush();
  }
  int rolled = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    if (entry.path().filename().string().rfind("LogTec_", 0) == 0) ++rolled;
  EXPECT_EQ(rolled, kKeptRolledLogs);
  EXPECT_LT(dir_.Read("LogTec.txt").size(), 300u);
}

// Written out every few seconds, a broken file would otherwise be named every few seconds.
TEST_F(TecLogTest, AFileThatStaysUnwritableIsReportedOnceAndItsRecoveryOnce) {
  std::vector<std::string> reports;
  log_.OnFailure = [&](const std::string& m) { reports.push_back("failure: " + m); };
  log_.OnRecovered = [&](const std::string& m) { reports.push_back("recovered: " + m); };
  dir_.Write("LogTec.txt/blocker", "");
  log_.SetFile(dir_.File("LogTec.txt"));
  for (int i = 0; i < 10; ++i) {
    log_.Line("lost");
    log_.Flush();
  }
  std::filesystem::remove_all(dir_.File("LogTec.txt"));
  for (int i = 0; i < 3; ++i) {
    log_.Line("kept");
    log_.Flush();
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"failure: cannot write the technical log " + dir_.File("LogTec.txt") +
                                                   ": Is a directory",
                                               "recovered: the technical log " + dir_.File("LogTec.txt") +
                                                   " is written again"}));
  EXPECT_EQ(dir_.Read("LogTec.txt"), "kept\r\nkept\r\nkept\r\n");
}

// Every entry of a folder and what it holds (a link: where it leads), by name.
std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_symlink()) {
      state[entry.path().filename().string()] = "-> " + std::filesystem::read_symlink(entry.path()).string();
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    state[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return state;
}

// A link planted at the log's name (the service often runs as root) leads
// nothing outside to be written or made: every flush fails, said once, and
// its lines are dropped. The program folder named through a link of the
// operator's is written as ever.
TEST_F(TecLogTest, ALinkAtTheLogsNameLeadsNoWriteOutside) {
  struct Case {
    const char* what;
    std::string linkAt;  // in the case's folder; empty: none
    std::string leadsTo;
    bool homeIsALink;
  } cases[] = {
      {"link to a file outside", "home/LogTec.txt", "{outside}/precious.txt", false},
      {"link to a missing file outside", "home/LogTec.txt", "{outside}/made.txt", false},
      {"relative link", "home/LogTec.txt", "../outside/precious.txt", false},
      {"link to a link", "home/LogTec.txt", "{top}/home/hop.txt", false},
      {"program folder named through a link", "", "", true},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(c.what);
    const std::string top = dir_.File("case" + std::to_string(row));
    const std::string outside = top + "/outside";
    std::filesystem::create_directories(top + "/home");
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/precious.txt") << "precious";
    std::filesystem::create_symlink(outside + "/precious.txt", top + "/home/hop.txt");
    auto place = [&](std::string text) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{outside}", outside}, {"{top}", top}})
        if (text.rfind(key, 0) == 0) text = value + text.substr(key.size());
      return text;
    };
    if (!c.linkAt.empty()) std::filesystem::create_symlink(place(c.leadsTo), top + "/" + c.linkAt);
    std::string home = top + "/home";
    if (c.homeIsALink) {
      std::filesystem::create_directory_symlink(top + "/home", top + "/home-link");
      home = top + "/home-link";
    }
    const std::map<std::string, std::string> before = FolderState(outside);

    TqvTecLog log;
    std::vector<std::string> reports;
    log.OnFailure = [&](const std::string& m) { reports.push_back(m); };
    log.SetOn(true, home + "/");
    for (int i = 0; i < 3; ++i) {
      log.Line("line " + std::to_string(i));
      log.Flush();
      EXPECT_EQ(log.BufferedLines(), 0);
    }
    EXPECT_EQ(FolderState(outside), before);
    if (c.homeIsALink) {
      EXPECT_TRUE(reports.empty()) << reports[0];
      std::ifstream in(top + "/home/LogTec.txt", std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_NE(text.find("line 0\r\nline 1\r\nline 2\r\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(reports, (std::vector<std::string>{"cannot write the technical log " + home +
                                                   "/LogTec.txt: Too many levels of symbolic links"}));
      EXPECT_TRUE(std::filesystem::is_symlink(top + "/" + c.linkAt)) << "the link stays as it was";
    }
  }
}

}  // namespace
}  // namespace tec_log_test
}  // namespace qv
