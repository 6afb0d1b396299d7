#include "bot/tec_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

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
  EXPECT_EQ(reports, (std::vector<std::string>{"failure: cannot write the technical log " + dir_.File("LogTec.txt"),
                                               "recovered: the technical log " + dir_.File("LogTec.txt") +
                                                   " is written again"}));
  EXPECT_EQ(dir_.Read("LogTec.txt"), "kept\r\nkept\r\nkept\r\n");
}

}  // namespace
}  // namespace tec_log_test
}  // namespace qv
