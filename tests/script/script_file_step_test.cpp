// The file commands of the object sets (ProjectLoad, ProjectMerge, the saves
// of the project, the result set, the build lists and the cell, the property
// dumps) and of the music (the song list, the speakers) when their file step
// fails: the script sees -1 as before, the failure is said once, and a step
// that runs out of memory stops the script as any command does.
#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/exceptions.h"
#include "core/report.h"
#include "script/action_script.h"
#include "script/file_commands.h"
#include "script_bot.h"
#include "core/string_list.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/rwx_collection.h"

namespace qv {
namespace script_file_step_test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

int CountContaining(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// What the file step meets besides the fixture: nothing, a plain error, or
// the memory gone (once).
enum class Fault { None, Failure, Memory };

class ScriptFileStepTest : public ::testing::Test {
 protected:
  ScriptFileStepTest() {
    // Every set has an object, so each save has something to write.
    EXPECT_TRUE(Bot().ProjectCollection().AddCopy(qvtest::NumberedObject("p.rwx", 1000, 11).get()));
    EXPECT_TRUE(Bot().ResultSet().AddCopy(qvtest::NumberedObject("r.rwx", 2000, 12).get()));
    EXPECT_TRUE(Bot().CellContents().AddCopy(qvtest::NumberedObject("c.rwx", 3000, 13).get()));
    Bot().Mason->SetWorld("Park");
    EXPECT_TRUE(Bot().Mason->QueueAdd(*qvtest::NumberedObject("t.rwx", 4000, 0)));
    // A folder where the file should be, and a file where a folder should be.
    bot_.Folder().Write("blocked/keep.txt", "x");
    bot_.Folder().Write("plain.txt", "x");
    // The music files are the DJ's: a folder where each should be, and a DJ
    // in the world with a song and a speaker, so the speakers may be saved.
    bot_.Folder().Write("_DeeJay/blocked/keep.txt", "x");
    bot_.Folder().Write("_DeeJay/CustomSpeakers/blocked.qsp/keep.txt", "x");
    Bot().DeeJay->OpenWorld("Demo", "Park", 1001, "");
    TStringList songs;
    songs.SetText("MidiCount=1\r\nMidiName1=One\r\nMidiURL1=http://m/1.mid\r\n");
    EXPECT_TRUE(Bot().DeeJay->LoadMidiLines("songs.txt", songs));
    TStringList speakers;
    speakers.SetText("SpeakerCount=1\r\nSpeaker1Model=speaker.rwx\r\n");
    EXPECT_TRUE(Bot().DeeJay->LoadSpeakersFromLines("one.qsp", speakers));
    // The test seam every file step passes: a plain error or the memory gone there.
    OnScriptFileJudgedForTest = [this](const std::string&) {
      if (fault_ == Fault::Memory) {
        fault_ = Fault::None;
        throw std::bad_alloc();
      }
      if (fault_ == Fault::Failure) throw EInOutError("device gone");
    };
  }
  ~ScriptFileStepTest() override {
    OnScriptFileJudgedForTest = nullptr;
    SetJournalSink(previousSink_);
  }

  TqvRoBot& Bot() { return bot_.Bot(); }

  void RunLines(const std::vector<std::string>& lines) {
    std::vector<std::string> all = lines;
    all.insert(all.end(), {"Label idle", "Wait 3600", "Goto idle"});
    bot_.RunLines(all);
    for (int i = 0; i < 40 && Bot().ActionScript->Running &&
                    Bot().ActionScript->GetCurrentLine() < static_cast<int>(lines.size());
         ++i)
      bot_.Slice();
  }

  qvtest::ScriptBot bot_;
  Fault fault_ = Fault::None;
  std::vector<std::string> journal_;
  JournalSink previousSink_ = SetJournalSink([this](Severity severity, const std::string& text) {
    journal_.push_back((severity == Severity::Warning ? "<4>" : "<?>") + text);
  });
};

TEST_F(ScriptFileStepTest, AFailedFileIsMinusOneSaidOnceAndRunningOutOfMemoryStopsTheScript) {
  struct Case {
    std::string command;  // the word and its file; the result variable follows
    const char* file;     // the file as the report names it
    const char* said;     // what the line that reports the failure says
    bool inWorld = false;  // the music's speakers are loaded and saved in a world only
  };
  const Case cases[] = {
      {"ProjectLoad blocked", "blocked\"", "not read"},
      {"ProjectMerge blocked", "blocked\"", "not read"},
      {"ProjectSave blocked", "blocked\"", "cannot write"},
      {"ProjectSave plain.txt/p.txt", "plain.txt/p.txt\"", "cannot write"},
      {"ResSave blocked", "blocked\"", "cannot write"},
      {"ProjectSavePropDump blocked", "blocked\"", "cannot write"},
      {"ResSavePropDump plain.txt/d.txt", "plain.txt/d.txt\"", "cannot write"},
      {"SaveListTD blocked", "blocked\"", "cannot write"},
      {"SaveListAS plain.txt/l.txt", "plain.txt/l.txt\"", "cannot write"},
      {"CellSave blocked", "blocked\"", "cannot write"},
      {"CellSave plain.txt/c.txt", "plain.txt/c.txt\"", "cannot write"},
      {"LoadMidiList blocked", "_DeeJay/blocked\"", "not read"},
      {"LoadSpeakers blocked", "_DeeJay/CustomSpeakers/blocked.qsp\"", "not read", true},
      {"SaveSpeakers blocked", "_DeeJay/CustomSpeakers/blocked.qsp\"", "cannot write", true},
  };
  for (const Case& c : cases) {
    const std::string word = c.command.substr(0, c.command.find(' '));
    Bot().SetLoggedIn(c.inWorld);
    Bot().SetInWorld(c.inWorld);

    // As the script has always seen it, with the failure said once.
    fault_ = Fault::None;
    journal_.clear();
    RunLines({"Var %r", "%r = 5", c.command + " %r"});
    EXPECT_EQ(bot_.Num("%r"), -1) << c.command;
    EXPECT_THAT(bot_.Errors, ElementsAre(AllOf(HasSubstr(word + ": "), HasSubstr(c.file), HasSubstr(c.said))))
        << c.command;
    EXPECT_THAT(journal_, IsEmpty()) << c.command << ": a file the script names is the script's business";

    // Any other failure inside is still -1, said once for the script with
    // the file and why, however often the command runs.
    fault_ = Fault::Failure;
    RunLines({"Var %r, %s", "%r = 5", "%s = 5", c.command + " %r", c.command + " %s"});
    EXPECT_EQ(bot_.Num("%r"), -1) << c.command;
    EXPECT_EQ(bot_.Num("%s"), -1) << c.command;
    EXPECT_TRUE(Bot().ActionScript->Running) << c.command;
    EXPECT_THAT(bot_.Errors, ElementsAre(AllOf(HasSubstr(word + ": "), HasSubstr(c.file),
                                               HasSubstr("EInOutError - device gone"))))
        << c.command;
    EXPECT_THAT(journal_, ElementsAre(AllOf(StartsWith("<4>"), HasSubstr(word + ": "), HasSubstr(c.file),
                                            HasSubstr("EInOutError - device gone"))))
        << c.command;
    journal_.clear();

    // Memory gone inside: the script stops there, as after any command.
    fault_ = Fault::Memory;
    RunLines({"Var %r", "%r = 5", c.command + " %r", "%r = 7"});
    EXPECT_FALSE(Bot().ActionScript->Running) << c.command;
    EXPECT_EQ(std::count(bot_.Trace.begin(), bot_.Trace.end(), 3), 0) << c.command << ": the next line ran";
    EXPECT_THAT(bot_.Errors, ElementsAre(HasSubstr("script stopped: out of memory - line 3"))) << c.command;
  }
}

// Said once per command kind: the seven build lists are one kind, the
// project's and the result set's saves two.
TEST_F(ScriptFileStepTest, AFailureIsSaidOncePerCommandKind) {
  fault_ = Fault::Failure;
  RunLines({"ProjectSave blocked", "ProjectSave blocked", "ResSave blocked", "SaveListAS blocked",
            "SaveListTD blocked", "CellSave blocked", "CellSave blocked"});
  EXPECT_EQ(bot_.Errors.size(), 4u);
  EXPECT_EQ(CountContaining(bot_.Errors, "ProjectSave: "), 1);
  EXPECT_EQ(CountContaining(bot_.Errors, "ResSave: "), 1);
  EXPECT_EQ(CountContaining(bot_.Errors, "SaveListAS: "), 1);
  EXPECT_EQ(CountContaining(bot_.Errors, "CellSave: "), 1);
}

}  // namespace
}  // namespace script_file_step_test
}  // namespace qv
