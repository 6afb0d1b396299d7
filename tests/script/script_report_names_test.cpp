// Report lines of file commands that name a file, section or key the script
// gave: the name is quoted and cut, so a long name makes no line of its own
// length and a name with a line break makes no second line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/report.h"
#include "games/game_centrals.h"
#include "script/action_script.h"
#include "script_bot.h"

namespace qv {
namespace script_report_names_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// A name of nearly the longest a path may be, in folders of its own, and one
// holding line breaks.
std::string LongName() {
  std::string name;
  for (char c = 'a'; c < 'a' + 15; ++c) name += std::string(250, c) + "/";
  return name + "f.txt";
}
const std::string kLongName = LongName();
const std::string kBrokenName = "two\r\nlines.txt";
// Why a write through a kLinkNowhere link fails; kLinkTo stands for its target.
const std::string kLinkTo = "<target>";
const std::string kNoFolder = std::string(std::strerror(ENOENT)) + " (a link to " + kLinkTo + ")";

// What stands at the name before the command runs.
// kLinkNowhere: a link at the name leads into a folder that is not there,
// so the file reads as new but a save through the link fails.
enum class Setup { kNothing, kFolder, kPipe, kNulByte, kLinkNowhere, kFullGraph };

struct Row {
  // Run after "Var /s_x": "$p" is the name, "$s" the section, "$k" the key,
  // "$v" a value with a line break.
  Lines lines;
  Setup setup;
  // The line's text around the name, which is shown as the script resolved it.
  std::string before;
  std::string after;
  bool collapsed = false;  // shown with the folder's alias, as list files are
};

// One bot per row, with its folder, the file-access restriction on.
class Runner {
 public:
  Runner() { b_.Central().SetFileAccessRestricted(true); }

  void Prepare(Setup setup, const std::string& name) {
    const std::string path = b_.Folder().File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    switch (setup) {
      case Setup::kNothing: break;
      case Setup::kFolder: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
      case Setup::kPipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Setup::kNulByte: b_.Folder().Write(name, std::string("a\r\nb\0c\r\n", 8)); break;
      case Setup::kLinkNowhere: ASSERT_EQ(::symlink("gone/conf.ini", path.c_str()), 0); break;
      case Setup::kFullGraph: {
        std::string text;
        for (int i = 0; i <= 20000; ++i) text += "p" + std::to_string(i) + "=1N 1W\r\n";
        b_.Folder().Write(name, text);
        break;
      }
    }
  }

  // Runs the row's lines and returns the report lines they made.
  Lines Run(const Row& row, const std::string& name, const std::string& section = "s", const std::string& key = "k") {
    Lines script = {"Var /s_x", "Wait 1"};
    script.insert(script.end(), row.lines.begin(), row.lines.end());
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
    b_.Script().SetAlphaVar("$p", name);
    b_.Script().SetAlphaVar("$s", section);
    b_.Script().SetAlphaVar("$k", key);
    b_.Script().SetAlphaVar("$v", "v\r\n[s]\r\nk=injected");
    b_.Clock().AdvanceMs(2000);
    b_.Slice();
    return b_.Errors;
  }

  std::string Shown(const Row& row, const std::string& name) {
    const std::string path = b_.Folder().File(name);
    return QuotedForReport(row.collapsed ? b_.Bot().CollapseScriptPath(path) : path);
  }
  // The line as expected: the name shown in its place, and kLinkTo as where
  // the link of kLinkNowhere leads, shown as a report shows a name.
  std::string Expected(const Row& row, const std::string& name) {
    std::string after = row.after;
    const std::size_t at = after.find(kLinkTo);
    if (at != std::string::npos) {
      const std::string target = std::filesystem::path(b_.Folder().File(name)).parent_path() / "gone/conf.ini";
      after.replace(at, kLinkTo.size(), ShownForReport(target));
    }
    return row.before + Shown(row, name) + after;
  }

 private:
  ScriptBot b_;
};

void ExpectOneShortLine(const Lines& errors, const std::string& expected, const std::string& what) {
  ASSERT_EQ(errors.size(), 1u) << what;
  const std::string& line = errors[0];
  const std::string start = line.substr(0, 300);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << what << ": " << start;
  // Room for the text and three names cut.
  EXPECT_LT(line.size(), 1000u) << what << ": " << start;
  EXPECT_NE(line.find(expected), std::string::npos)
      << what << ": " << start << "\nlacks: " << expected.substr(0, 300);
}

// Every such line names the file quoted and cut, on one line of its own.
TEST(ReportNamesTest, AFileNameOfAnyLengthOrWithLineBreaksIsReportedInOneShortLine) {
  const std::vector<Row> rows = {
      {{"MemLoad $p %r"}, Setup::kFolder, "MemLoad: ", " is a folder; not read"},
      {{"MemSave $p %r"}, Setup::kFolder, "MemSave: cannot write ", ""},
      {{"SListLoad /s_x $p %r"}, Setup::kNulByte, "list file ", " holds a NUL byte in line 2, so it is no text",
       true},
      {{"SListSave /s_x $p %r"}, Setup::kFolder, "SListSave: Cannot create file ", ". Is a directory"},
      {{"SListSaveAppend /s_x $p %r"}, Setup::kFolder, "SListSaveAppend: cannot write ", " (is a folder)"},
      {{"ProjectLoad $p %r"}, Setup::kFolder, "ProjectLoad: ", " is a folder; not read"},
      {{"ProjectSave $p %r"}, Setup::kFolder, "ProjectSave: cannot write ", ""},
      {{"ProjectSavePropDump $p %r"}, Setup::kFolder, "ProjectSavePropDump: cannot write ", ": Is a directory"},
      {{"PathLoadFromFile $p"}, Setup::kFullGraph, "PathLoadFromFile: ", ": the waypoint graph holds 20000 points"},
      {{"IniOpen $p", "IniReadInt %a s k 0"}, Setup::kFolder, "IniReadInt: ",
       " is no plain file - read as empty, not written"},
      {{"IniOpen $p", "IniWriteString s k $v"}, Setup::kNothing, "IniWriteString: ",
       " [\"s\"] \"k\": a line break cannot be stored in an INI file - not written"},
      {{"IniOpen $p", "IniWriteInt s k 1"}, Setup::kLinkNowhere, "IniWriteInt: ",
       " cannot be written: " + kNoFolder + " - [\"s\"] \"k\" not written"},
      {{"EmailAttachments $p"}, Setup::kPipe, "e-mail attachment ", " is not a regular file, not added"},
      {{"Run $p"}, Setup::kPipe, " - error in line 3 (", " is not a regular file)"},
  };
  for (const std::string& name : {kLongName, kBrokenName}) {
    for (const Row& row : rows) {
      const std::string& used = name;
      Runner runner;
      runner.Prepare(row.setup, used);
      const Lines errors = runner.Run(row, used);
      ExpectOneShortLine(errors, runner.Expected(row, used), row.lines.back());
    }
  }
}

// The section and key of an INI write are the script's too.
TEST(ReportNamesTest, AnIniSectionOrKeyOfAnyLengthOrWithLineBreaksIsReportedInOneShortLine) {
  const std::string longText(20000, 'q');
  const std::string cutText = "\"" + std::string(kReportedNameBytes, 'q') + "...\"";
  struct Case {
    Row row;
    std::string section, key;
  } const cases[] = {
      {{{"IniOpen conf.ini", "IniWriteString $s $k v"}, Setup::kNothing, "IniWriteString: ",
        " [\"a??b\"] " + cutText + ": a line break cannot be stored in an INI file - not written"},
       "a\r\nb", longText},
      {{{"IniOpen conf.ini", "IniWriteString $s $k v"}, Setup::kNothing, "IniWriteString: ",
        " [" + cutText + "] \"a?b\": a line break cannot be stored in an INI file - not written"},
       longText, "a\nb"},
      {{{"IniOpen $p", "IniWriteInt $s $k 1"}, Setup::kLinkNowhere, "IniWriteInt: ",
        " cannot be written: " + kNoFolder + " - [" + cutText + "] " + cutText + " not written"},
       longText, longText},
  };
  for (const Case& c : cases) {
    const std::string used = "conf.ini";
    Runner runner;
    runner.Prepare(c.row.setup, used);
    const Lines errors = runner.Run(c.row, used, c.section, c.key);
    ExpectOneShortLine(errors, runner.Expected(c.row, used), c.row.lines.back());
  }
}

// A game a referee's full queue drops is named as the script named it: cut.
TEST(ReportNamesTest, AGameNameOfAnyLengthOrWithLineBreaksIsReportedInOneShortLine) {
  for (const std::string& game : {std::string(20000, 'g'), std::string("two\r\nlines")}) {
    ScriptBot b;
    b.Bot().SetBotName("Guide");
    TqvNamedGameCentral& chess = b.Central().Chess();
    for (int i = 0; i < TqvNamedGameCentral::kMaxQueuedRequests; ++i) ASSERT_TRUE(chess.AddRequest("9", "x", "TEST"));
    b.RunLines({"Wait 1", "ChessConcat $g \" TEST\"", "Wait 3600", "End"});
    b.Slice();
    b.Script().SetAlphaVar("$g", game);
    b.Clock().AdvanceMs(2000);
    b.Slice();
    ExpectOneShortLine(b.Errors, "Guide: chess request for game " + QuotedForReport(game) + " dropped: 10000 requests",
                       "ChessConcat");
  }
}

// A label, subroutine, text block or event the script names through a
// variable may hold any text: the operator's line shows it quoted and cut,
// while the error event the script hears keeps it as it was up to the length
// a queued event keeps (a thousand of them may wait).
TEST(ReportNamesTest, ABlockNameOfAnyLengthOrWithLineBreaksIsReportedInOneShortLine) {
  struct Row {
    std::string line;
    std::string before;  // the line's text before the name
    bool upper;          // the name is shown upper-cased
  } const rows[] = {
      {"Goto $n", "LABEL not found - GOTO ", true},
      {"ResetTo $n", "LABEL not found - RESETTO ", true},
      {"EscapeTo $n", "LABEL not found - ESCAPETO ", true},
      {"Gosub $n", "SUB not found - GOSUB ", true},
      {"SListAddText /s_x $n", "TEXT not found - ", true},
      {"OnChatEvent $n", "EVENT not found - ONCHATEVENT ", false},
  };
  const std::string atBound(kMaxQueuedLabelName, 'h');
  for (const std::string& name : {std::string(20000, 'g'), std::string(kMaxScriptText, 'm'), atBound,
                                  std::string("two\r\nlines")}) {
    for (const Row& row : rows) {
      ScriptBot b;
      b.RunLines({"Var /s_x, $n", "Wait 1", row.line, "Wait 3600", "End"});
      b.Slice();
      b.Script().SetAlphaVar("$n", name);
      b.Clock().AdvanceMs(2000);
      b.Slice();
      const std::string shown = row.upper ? UpperCase(name) : name;
      ExpectOneShortLine(b.Errors, row.before + QuotedForReport(shown) + " - error in line 3", row.line);
      // The event the script hears (the text words put their message in the
      // record's label argument): the name as it was, up to the bound.
      const std::string kept = shown.substr(0, kMaxQueuedLabelName);
      const std::string whole = row.before + kept + " - error in line 3";
      const TqvASError& record = b.Script().ErrorRecord;
      EXPECT_TRUE(b.Script().EventText == whole || record.LabelArgument == whole) << row.line;
      if (record.LabelArgument != whole) {
        EXPECT_EQ(record.LabelName, name.substr(0, kMaxQueuedLabelName));
      }
      EXPECT_LE(b.Script().EventText.size() + record.LabelArgument.size() + record.LabelName.size(),
                2 * kMaxQueuedLabelName + 100)
          << row.line;
    }
  }
}

// A script name Run refuses may be any text a variable held: the error event
// queued for the script keeps it up to the length a queued event keeps, so a
// thousand waiting cannot hold a gigabyte.
TEST(ReportNamesTest, TheErrorEventOfARefusedRunKeepsTheNameUpToTheBound) {
  const std::string before = "SCRIPT not found or invalid - RUN ";
  for (const std::size_t length : {std::size_t{12}, kMaxQueuedLabelName, std::size_t{1} << 20}) {
    SCOPED_TRACE(length);
    ScriptBot b;
    b.Central().SetFileAccessRestricted(true);
    b.RunLines({"Var $n", "Wait 1", "Run $n", "Wait 3600", "End"});
    b.Slice();
    const std::string name = "/etc/" + std::string(length - 5, 'r');
    b.Script().SetAlphaVar("$n", name);
    b.Clock().AdvanceMs(2000);
    b.Bot().DoActionScript();
    ASSERT_EQ(b.Script().ErrorQueue.Count(), 1);
    EXPECT_EQ(b.Script().ErrorQueue[0], before + UpperCase(name).substr(0, kMaxQueuedLabelName) + " - error in line 3");
    ExpectOneShortLine(b.Errors, before + QuotedForReport(UpperCase(name)) + " - error in line 3", "Run");
  }
}

// A text run by Do may be any text: a Concat in it that cannot be read is
// reported with the text quoted and cut.
TEST(ReportNamesTest, AnUnreadableConcatTextOfAnyLengthOrWithLineBreaksIsReportedInOneShortLine) {
  for (const std::string& text : {"\"open " + std::string(20000, 'q'), std::string("\"two\r\nlines")}) {
    ScriptBot b;
    b.RunLines({"Var $n, $t", "Wait 1", "Do $n", "Wait 3600", "End"});
    b.Slice();
    b.Script().SetAlphaVar("$n", "Concat $t " + text);
    b.Clock().AdvanceMs(2000);
    b.Slice();
    ExpectOneShortLine(b.Errors, "invalid CONCAT quotes or symbol in: " + QuotedForReport(text) + " - error in line 3",
                       "Concat");
  }
}

}  // namespace
}  // namespace script_report_names_test
}  // namespace qv
