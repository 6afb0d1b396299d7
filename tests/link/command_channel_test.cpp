// The bot's command-channel interpreter: how a line is read, the three passes
// (settings, Reset, the lines in order with the pass ending on Break, on the
// session words and while the bot is busy), the object and build-job words and
// the world-attribute words, on a bot outside any world.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/report.h"
#include "core/string_list.h"
#include "link/bot_tasks.h"
#include "link/command_channel.h"
#include "link/world_attribute_commands.h"
#include "people/owner_register.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"
#include "world/sectors.h"

namespace qv {
namespace command_channel_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The first comma ends the sender and the second ends the word; the rest is Args, so "CL_x_y,W,1,"
// keeps "1,". The sender splits at its first underscore, giving CL and x_y.
TEST(CommandLineTest, TheFieldsOfALine) {
  struct Row {
    std::string line, sender, source, requester, word, args;
    bool db, bot, cl;
  };
  // Without an underscore the whole sender is also the source, as with "Reset". The source flags
  // compare case, so "db" sets none of the three.
  const Row rows[] = {
      {"DB_Alice, Say,Hello", "DB_Alice", "DB", "Alice", "Say", "Hello", true, false, false},
      {" DB_ Alice ,  Add ", "DB_ Alice", "DB", " Alice", "Add", "", true, false, false},
      {"BOT_Guide,Hear,a, b , c", "BOT_Guide", "BOT", "Guide", "Hear", "a, b , c", false, true, false},
      {"CL_x_y,W,1,", "CL_x_y", "CL", "x_y", "W", "1,", false, false, true},
      {"db_A,Say,x", "db_A", "db", "A", "Say", "x", false, false, false},
      {"DB_,Break", "DB_", "DB", "", "Break", "", true, false, false},
      {"Reset", "Reset", "Reset", "", "", "", false, false, false},
      {"", "", "", "", "", "", false, false, false},
  };
  for (const Row& row : rows) {
    const TqvCommandLine parsed = ParseCommandLine(row.line);
    EXPECT_EQ(parsed.Line, row.line);
    EXPECT_EQ(parsed.Sender, row.sender) << row.line;
    EXPECT_EQ(parsed.Source, row.source) << row.line;
    EXPECT_EQ(parsed.Requester, row.requester) << row.line;
    EXPECT_EQ(parsed.Word, row.word) << row.line;
    EXPECT_EQ(parsed.Args, row.args) << row.line;
    EXPECT_EQ(parsed.IsDB, row.db) << row.line;
    EXPECT_EQ(parsed.IsBOT, row.bot) << row.line;
    EXPECT_EQ(parsed.IsCL, row.cl) << row.line;
  }
}

// Frees count: how often the objects a line carried were freed.
class CountedObject : public TObject {
 public:
  // The counter is held by reference and must outlive the list entry that owns the object.
  explicit CountedObject(int& freed) : freed_(freed) {}
  ~CountedObject() override { ++freed_; }

 private:
  int& freed_;
};

class CommandChannelTest : public ::testing::Test {
 protected:
  // The clock stands still at a fixed time, so due times can be compared exactly. The survey
  // folder has to exist before a test saves a job file there.
  CommandChannelTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    bot_.BotName = "Guide";
    bot_.SetScriptBaseDir(dir_.Path() + "/User/Guide");
    std::filesystem::create_directories(bot_.GetSurveyDir());
    bot_.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                int category, TDateTime) {
      // Messages are kept as "category:text", such as "22:started scan". The text is stored before
      // the hook runs, so it is there even when the hook throws.
      messages_.push_back(std::to_string(category) + ":" + text);
      if (onMessage_) onMessage_(text);
    });
  }

  // Appends to DBList without emptying it: lines left by an earlier pass run ahead of the new
  // ones, which is why tests clear the list between unrelated cases.
  void Run(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) bot_.DBList.Add(line);
    bot_.DoDBScript(bot_.DBList);
  }

  std::vector<std::string> Remaining() const {
    std::vector<std::string> lines;
    for (int i = 0; i < bot_.DBList.Count(); ++i) lines.push_back(bot_.DBList[i]);
    return lines;
  }

  // The report lines written so far, taken.
  std::vector<std::string> Reports() {
    std::vector<std::string> lines;
    for (int i = 0; i < bot_.ReportList.Count(); ++i) lines.push_back(bot_.ReportList[i]);
    bot_.ReportList.Clear();
    return lines;
  }

  static std::unique_ptr<TqvRWX> Wall(int i) {
    auto object = std::make_unique<TqvRWX>();
    object->SetNS(1000 * i);
    object->SetWE(-500);
    object->SetModel("wall" + std::to_string(i) + ".rwx");
    return object;
  }

  // A tandem as the inbox makes it for a database requester.
  static TqvRWXTandem* Tandem(int i, const std::string& id, bool withSecond = false) {
    // A raw pointer, because the caller hands it to DBList.AddObject and the object is freed with
    // its line. First carries the requester that later reports name; Second is the new state that
    // Change needs.
    auto* tandem = new TqvRWXTandem();
    tandem->First = Wall(i);
    tandem->First->SetRequestSource("DB");
    tandem->First->SetRequestId(id);
    tandem->First->SetRequestInfo("Alice");
    if (withSecond) tandem->Second = Wall(i + 1);
    return tandem;
  }

  std::vector<std::string> ToDo() const {
    std::vector<std::string> ops;
    const TStringList& list = bot_.Mason->List(mlToDo);
    for (int i = 0; i < list.Count(); ++i) ops.push_back(list[i]);
    return ops;
  }

  // Order matters: scope_ is built from clock_ and bot_ from central_, so each must come after
  // what it uses and is destroyed before it.
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvBotCentral central_;
  TqvRoBot bot_{0, nullptr, &central_, nullptr};
  std::vector<std::string> messages_;
  std::function<void(const std::string&)> onMessage_;
};

// Placed last in a run to show whether the pass went on: if it did, there is one CountLists
// report; if it ended early, this line is still in the list.
const char* const kCount = "DB_A,CountLists,";

// The Break stands first, yet the settings behind it work, because they are read in a pass of
// their own. BotRadius 1.5 is stored as 150 (times 100) and WorldBoundary 2.5 as 2500 (times
// 1000). Setting words match in either case, as "buildrate" shows.
TEST_F(CommandChannelTest, SettingsTakeEffectBeforeAnyLineFromAnySource) {
  Run({"DB_A,Break,", "DB_A,CountLists,", "CL_x,NotifyOn", "BOT_Host, buildrate , 25", "DB_,BotRadius, 1.5",
       "DB_,WorldBoundary,2.5"});
  EXPECT_TRUE(bot_.IsNotifyOn());
  EXPECT_EQ(bot_.GetBuildRate(), 25);
  EXPECT_EQ(bot_.Mason->DeleteRate, 25);
  EXPECT_EQ(bot_.BotRadius, 150);
  EXPECT_EQ(bot_.WorldBoundary, 2500);
  EXPECT_THAT(Remaining(), ElementsAre("DB_A,CountLists,")) << "the Break ended the pass; the settings went";

  bot_.DBList.Clear();
  // BuildRate differs from the other two here: an unreadable value sets it back to 10 and does not
  // keep the 25 from before. 1e300 does read as a number but is far out of range, so the boundary
  // stays.
  Run({"DB_,BuildRate,many", "DB_,BotRadius,abc", "DB_,WorldBoundary,1e300", "DB_,NotifyOff"});
  EXPECT_EQ(bot_.GetBuildRate(), 10) << "not a number: the default";
  EXPECT_EQ(bot_.BotRadius, 150) << "a bad number keeps the value";
  EXPECT_EQ(bot_.WorldBoundary, 2500);
  EXPECT_FALSE(bot_.IsNotifyOn());
  EXPECT_THAT(Remaining(), IsEmpty());
}

// Both spellings of Reset count, and the last one decides: the lines of DB_A and DB_B go unrun and
// only DB_C reports. The task line must be emptied before the scan is ended, or the scan would be
// announced as frozen and kept for later.
TEST_F(CommandChannelTest, AResetDropsEveryLineBeforeTheLastOneAndEndsTheJobsOnce) {
  bot_.SetTaskLine("DB_A,Trash,");
  bot_.SetScanRequester("DB_A");
  bot_.SetScanning(true);
  bot_.SetTrashAfterScan(true);
  bot_.SetBuildRequester("DB_A");
  bot_.SetBuildRunning(true);
  Run({"DB_A,CountLists,", "reset", "DB_B,CountLists,", "Reset", "DB_C,CountLists,"});
  EXPECT_THAT(Reports(), ElementsAre("#1_C,CountLists,0,0,0,0,0,0,0"));
  EXPECT_EQ(bot_.GetTaskLine(), "");
  EXPECT_FALSE(bot_.IsScanning());
  EXPECT_FALSE(bot_.IsTrashAfterScan());
  EXPECT_FALSE(bot_.IsBuildRunning());
  EXPECT_EQ(bot_.GetBuildRequester(), "");
  EXPECT_THAT(messages_, Contains("22:CountLists,0,0,0,0,0,0,0"));
  EXPECT_THAT(messages_, ::testing::Not(Contains(HasSubstr("frozen scan")))) << "the line was emptied first";
}

// The Break itself is consumed, so the second call starts at DB_B and does not stop at the same
// place again.
TEST_F(CommandChannelTest, ABreakLeavesTheRestForTheNextCall) {
  Run({"DB_A,CountLists,", "DB_,Break", "DB_B,CountLists,", "DB_C,CountLists,"});
  EXPECT_THAT(Reports(), ElementsAre("#1_A,CountLists,0,0,0,0,0,0,0"));
  EXPECT_THAT(Remaining(), ElementsAre("DB_B,CountLists,", "DB_C,CountLists,"));
  bot_.DoDBScript(bot_.DBList);
  EXPECT_THAT(Reports(), ElementsAre("#1_B,CountLists,0,0,0,0,0,0,0", "#1_C,CountLists,0,0,0,0,0,0,0"));
  EXPECT_THAT(Remaining(), IsEmpty());
}

// Each of the two flags is tried alone, since either one is enough to limit a call to one line.
// Three lines and two calls leave the third.
TEST_F(CommandChannelTest, WhileTheBotIsBusyEachCallRunsOneLine) {
  for (const bool scanning : {true, false}) {
    bot_.SetScanning(scanning);
    bot_.WorldSuspended = !scanning;
    Run({"DB_A,CountLists,", "DB_B,CountLists,", "DB_C,CountLists,"});
    EXPECT_THAT(Reports(), ElementsAre("#1_A,CountLists,0,0,0,0,0,0,0"));
    bot_.DoDBScript(bot_.DBList);
    EXPECT_THAT(Reports(), ElementsAre("#1_B,CountLists,0,0,0,0,0,0,0"));
    EXPECT_THAT(Remaining(), ElementsAre("DB_C,CountLists,"));
    bot_.DBList.Clear();
  }
  bot_.SetScanning(false);
  bot_.WorldSuspended = false;
}

// The exception passes through DoDBScript to the caller. The hook throws on the first CountLists
// message only, so the second call can show that DB_B still runs.
TEST_F(CommandChannelTest, AFailingLineIsGoneAndTheLinesAfterItWaitForTheNextCall) {
  int calls = 0;
  onMessage_ = [&calls](const std::string& text) {
    if (text.rfind("CountLists", 0) == 0 && calls++ == 0) throw std::runtime_error("handler broke");
  };
  EXPECT_THROW(Run({"DB_A,CountLists,", "DB_B,CountLists,"}), std::runtime_error);
  EXPECT_THAT(Remaining(), ElementsAre("DB_B,CountLists,")) << "the failing line never blocks its list";
  // Drops whatever the failed line may have reported before the throw, so that the next check sees
  // DB_B alone.
  bot_.ReportList.Clear();
  bot_.DoDBScript(bot_.DBList);
  EXPECT_THAT(Reports(), ElementsAre("#1_B,CountLists,0,0,0,0,0,0,0"));
}

// The pass has to read the list's length afresh as it goes, because a handler may append to it.
// DB_Late is added while DB_A runs and comes out third, after DB_B.
TEST_F(CommandChannelTest, LinesAddedDuringAPassRunInItBehindTheLinesAlreadyThere) {
  bool added = false;
  onMessage_ = [&](const std::string& text) {
    if (text.rfind("CountLists", 0) == 0 && !added) {
      added = true;
      bot_.DBList.Add("DB_Late,CountLists,");
    }
  };
  Run({"DB_A,CountLists,", "DB_B,CountLists,"});
  EXPECT_THAT(Reports(), ElementsAre("#1_A,CountLists,0,0,0,0,0,0,0", "#1_B,CountLists,0,0,0,0,0,0,0",
                                     "#1_Late,CountLists,0,0,0,0,0,0,0"));
  added = false;
  // DB_Late is added before the Break is reached, so it waits behind DB_B like a line that had
  // been there from the start.
  Run({"DB_A,CountLists,", "DB_,Break", "DB_B,CountLists,"});
  EXPECT_THAT(Remaining(), ElementsAre("DB_B,CountLists,", "DB_Late,CountLists,"));
}

// The cap keeps a list that grows during its own pass from holding the tick for ever. Terminate
// suits the test because it does not end the pass here: 10001 lines minus 10000 leaves 1.
TEST_F(CommandChannelTest, APassRunsAtMostTenThousandLines) {
  std::vector<std::string> lines(10001, "DB_,Terminate");
  Run(lines);
  EXPECT_EQ(bot_.DBList.Count(), 1);
  EXPECT_THAT(messages_, Contains("20:10000 command lines run in one pass; the other 1 wait for the next tick"));
}

// An unknown word and a Break free their objects like other lines. The Break ends the first pass
// with 2 freed; the third object lives until its own line has run in the second call.
TEST_F(CommandChannelTest, EveryLinesObjectIsFreedOnceTheLineIsDone) {
  int freed = 0;
  bot_.DBList.AddObject("DB_A,Unknown,x", new CountedObject(freed));
  bot_.DBList.AddObject("DB_A,Break", new CountedObject(freed));
  bot_.DBList.AddObject("DB_A,Add,x", new CountedObject(freed));  // not a tandem: nothing queued
  bot_.DoDBScript(bot_.DBList);
  EXPECT_EQ(freed, 2);
  bot_.DoDBScript(bot_.DBList);
  EXPECT_EQ(freed, 3);
  EXPECT_THAT(ToDo(), IsEmpty());
}

// Covers the level each word leaves behind. Exit lowers to 2 from 4 or 3 but does not raise a
// level of 1, Void goes down to 1, and Terminate leaves the level alone.
TEST_F(CommandChannelTest, SessionWordsSetTheLevelAndEndThePassAsTheBotStands) {
  bot_.TargetState->SetWorld("Park");
  struct Row {
    std::string word;
    int before, level;
    bool stops, forgetsTask;
  };
  // Outside any world and logged out, with no owner citizen: nothing is
  // scheduled, and only Enter ends the pass and forgets the task.
  const Row rows[] = {
      {"Enter", 2, 4, true, true},
      {"Exit", 4, 2, false, false},
      {"Exit", 3, 2, false, false},
      {"Exit", 1, 1, false, false},
      {"Void", 4, 1, false, false},
      {"Terminate", 4, 4, false, false},
  };
  // The kCount line behind the word tells whether the pass ended: no report after Enter, one after
  // the others. The list is cleared each time so that a leftover kCount cannot count for the next
  // row.
  for (const Row& row : rows) {
    bot_.TargetState->SetLevel(static_cast<std::uint8_t>(row.before));
    bot_.ApplyRequest = false;
    bot_.SetTaskLine("DB_A,Scan,");
    Run({"DB_A," + row.word, kCount});
    EXPECT_EQ(bot_.TargetState->GetLevel(), row.level) << row.word << " from " << row.before;
    EXPECT_FALSE(bot_.ApplyRequest) << row.word;
    EXPECT_FALSE(bot_.ExpelRequest) << row.word;
    EXPECT_FALSE(bot_.DestroyRequest) << row.word;
    EXPECT_EQ(Reports().size(), row.stops ? 0u : 1u) << row.word;
    EXPECT_EQ(bot_.GetTaskLine(), row.forgetsTask ? "" : "DB_A,Scan,") << row.word;
    bot_.DBList.Clear();
  }

  // With an owner citizen set, the same Enter does schedule a login.
  bot_.Owners->SetOwner(1001, "", "Owner", "Demo");
  const TDateTime now = VrtNow();
  Run({"DB_A,Enter"});
  EXPECT_TRUE(bot_.ApplyRequest);
  // TDateTime counts days, so the difference times 86400 is in seconds: the login is due one
  // second from now. The tolerance takes up floating-point rounding.
  EXPECT_NEAR((bot_.ApplyDueTime - now) * 86400, 1.0, 1e-6);
  EXPECT_EQ(bot_.GetTaskLine(), "");
}

// ---- objects and build jobs -------------------------------------------------------------------------

TEST_F(CommandChannelTest, SingleObjectsGoIntoTheBuildQueueFromAnySource) {
  bot_.DBList.AddObject("DB_Alice,Add", Tandem(1, "17"));
  bot_.DBList.AddObject("BOT_Host,Delete", Tandem(2, "18"));
  bot_.DBList.AddObject("CL_x,Change", Tandem(3, "19", true));
  bot_.DBList.AddObject("DB_Alice,Change", Tandem(5, "20"));  // no new state: nothing
  bot_.DBList.Add("DB_Alice,Add");                            // no object: nothing
  bot_.DoDBScript(bot_.DBList);
  // Three good lines make four entries, because a Change queues two: one that is not checked here,
  // then "CHA".
  EXPECT_THAT(ToDo(), ElementsAre("ADD", "DEL", ::testing::_, "CHA"));
  EXPECT_THAT(Remaining(), IsEmpty());
}

// The number is the first field of the arguments, trimmed, so " 17 ,more" looks for 17. A match is
// reported to the requester stored in the object, Alice, and not to the one who asks; with no
// match the report names nobody.
TEST_F(CommandChannelTest, LookupsReportEveryMatchOrNAAndDeleteTakesThemOut) {
  bot_.DBList.AddObject("DB_Alice,Add", Tandem(1, "17"));
  bot_.DBList.AddObject("DB_Alice,Add", Tandem(2, "17"));
  bot_.DBList.AddObject("DB_Alice,Add", Tandem(3, "18"));
  Run({"BOT_Host,ListFindID, 17 ,more", "CL_x,ListFindID,99"});
  EXPECT_THAT(Reports(), ElementsAre("#1_Alice,ListFoundID,TD,17,0,0", "#1_Alice,ListFoundID,TD,17,0,0",
                                     "#1,ListFoundID,NA,99,0,0"));
  EXPECT_EQ(bot_.Mason->CountToDo(), 3);
  // The first line takes both objects numbered 17 out, so the second finds none and answers NA. Of
  // the three queued objects one is left.
  Run({"DB_Bob,ListDeleteID,17", "DB_Bob,ListDeleteID,17"});
  EXPECT_THAT(Reports(), ElementsAre("#1_Alice,ListDeletedID,TD,17,0,0", "#1_Alice,ListDeletedID,TD,17,0,0",
                                     "#1,ListDeletedID,NA,17,0,0"));
  EXPECT_EQ(bot_.Mason->CountToDo(), 1);
}

// Walks a build job from refusal to start. A name without a folder is looked up in the survey
// folder, and the requester kept for the job is the whole sender, "DB_Alice", while the report
// shows "Alice".
TEST_F(CommandChannelTest, BuildAndDestroyStartFromAFileOfTheSurveyFolderForTheDatabaseOnly) {
  TqvRWXCollection walls;
  for (int i = 0; i < 3; ++i) walls.AddCopy(Wall(i).get());
  TStringList dump;
  walls.WritePropdump(dump, 5, 0, "");
  const std::string file = bot_.GetSurveyDir() + "/walls.txt";
  dump.SaveToFile(file);

  Run({"BOT_Host,Build,walls.txt", "CL_x,Destroy,walls.txt", kCount});
  EXPECT_EQ(Reports().size(), 1u) << "other sources: consumed, and the pass goes on";
  EXPECT_FALSE(bot_.IsBuildRunning());
  // A database Build ends the pass even when it starts nothing, so kCount stays in the list and
  // has to be cleared before the next case.
  Run({"DB_A,Build,  ", kCount});
  EXPECT_THAT(Reports(), IsEmpty()) << "no file name: nothing, but the pass ends";
  bot_.DBList.Clear();
  Run({"DB_A,Build,missing.txt", kCount});
  EXPECT_THAT(Reports(), IsEmpty());
  bot_.DBList.Clear();
  // A device or a pipe is no object file: it could feed the loader for ever or hold the tick.
  ASSERT_EQ(::mkfifo((bot_.GetSurveyDir() + "/pipe").c_str(), 0600), 0);
  Run({"DB_A,Build,pipe"});
  Run({"DB_A,Destroy,/dev/zero"});
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_FALSE(bot_.IsBuildRunning());
  EXPECT_FALSE(bot_.IsDestroyRunning());
  bot_.DBList.Clear();

  Run({"DB_Alice,BuildClearFile,walls.txt"});
  EXPECT_THAT(Reports(), ElementsAre("#1_Alice,StartBuild"));
  EXPECT_THAT(messages_, Contains("22:started building"));
  EXPECT_TRUE(bot_.IsBuildRunning());
  EXPECT_EQ(bot_.GetBuildRequester(), "DB_Alice");
  EXPECT_EQ(bot_.ProjectCollection().Count(), 3);
  EXPECT_TRUE(bot_.Mason->Building);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the clear-file form deletes the file once the build started";

  // Written again because BuildClearFile has just deleted it; plain Destroy leaves the file in
  // place.
  dump.SaveToFile(file);
  Run({"DB_Bob,Destroy,walls.txt"});
  EXPECT_THAT(Reports(), ElementsAre("#1_Bob,StartDestroy"));
  EXPECT_TRUE(bot_.IsDestroyRunning());
  EXPECT_EQ(bot_.GetDestroyRequester(), "DB_Bob");
  EXPECT_TRUE(bot_.Mason->Deleting);
  EXPECT_EQ(bot_.Mason->DeleteOwner, -1);
  EXPECT_TRUE(std::filesystem::exists(file));
}

// What a build job's file could not give (a damaged record, a position or an
// origin that does not read) is said naming the job and the file, in the
// technical log and as a warning, a few lines and a count however many; the
// objects that read are built all the same.
TEST_F(CommandChannelTest, ABuildJobSaysWhatItsFileCouldNotGive) {
  // Declared before the guard because the sink writes into it by reference and must be gone first.
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  struct Case {
    const char* word;
    std::vector<std::string> lines;
    int built;
    std::vector<std::string> said;  // after "<word> \"<file>\": "
  };
  std::vector<std::string> many = {"#World= Park"};
  for (int i = 0; i < 40; ++i)
    for (const char* line : {"*", "1,  a.rwx", "999x, bad", "1,  2,  "}) many.push_back(line);
  for (const char* line : {"*", "2,  b.rwx", "1n 1w 0a 0, good", "1,  2,  "}) many.push_back(line);
  const Case cases[] = {
      {"Build",
       {"#World= Park", "#Origin= garbage", "*", "1,  a.rwx", "12.5q 1w, bad", "1,  2,  ", "*", "2,  b.rwx",
        "1n 1w 0a 0, good", "1,  2,  "},
       1,
       {"line 2: #Origin= holds no position; the list has no origin",
        "line 5: the position does not read (\"12.5q\" not read); the object is left out"}},
      {"Destroy",
       {"#World= Park", "*", "2,  b.rwx", "1n 1w 0a 0, good", "1,  2,  "},
       1,
       {}},
      {"DestroyClearFile",
       many,
       1,
       {"line 4: the position does not read (\"999x\" not read); the object is left out",
        "line 8: the position does not read (\"999x\" not read); the object is left out",
        "line 12: the position does not read (\"999x\" not read); the object is left out",
        "line 16: the position does not read (\"999x\" not read); the object is left out",
        "line 20: the position does not read (\"999x\" not read); the object is left out",
        "35 more objects not kept"}},
  };
  const std::string file = bot_.GetSurveyDir() + "/job.txt";
  // The jobs follow one another on the same bot, and a count of 1 each time shows that a new job
  // replaces the project and does not add to it.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    TStringList lines;
    for (const std::string& line : k.lines) lines.Add(line);
    lines.SaveToFile(file);
    messages_.clear();
    journal.clear();
    Run({std::string("DB_Alice,") + k.word + ",job.txt"});
    EXPECT_EQ(bot_.ProjectCollection().Count(), k.built);
    std::vector<std::string> logged, warned;
    // The bot message must begin with "20:" and this prefix, hence the 3 added to the cut. In the
    // journal the prefix is searched for anywhere, so text ahead of it does no harm.
    const std::string prefix = std::string(k.word) + " \"" + file + "\": ";
    for (const std::string& m : messages_)
      if (m.rfind("20:" + prefix, 0) == 0) logged.push_back(m.substr(3 + prefix.size()));
    for (const auto& [severity, text] : journal)
      if (severity == Severity::Warning && text.find(prefix) != std::string::npos)
        warned.push_back(text.substr(text.find(prefix) + prefix.size()));
    EXPECT_EQ(logged, k.said);
    EXPECT_EQ(warned, k.said);
  }
  previous.Restore();
}

// A build job reads its file as a script's project file is read: a link at
// its name to a file outside the allowed folders builds nothing (refused, as
// a name outside is), a pipe builds nothing and is said, and a plain file
// inside builds.
TEST_F(CommandChannelTest, ABuildJobReadsOnlyAPlainFileOfItsFolders) {
  // The restriction must be on for this test: it is what makes the link to a file outside the
  // folders be refused.
  central_.SetFileAccessRestricted(true);
  const std::vector<std::string> good = {"#World= Park", "*", "2,  b.rwx", "1n 1w 0a 0, good", "1,  2,  "};
  TStringList lines;
  for (const std::string& line : good) lines.Add(line);
  const std::string outside = dir_.File("outside.txt");
  lines.SaveToFile(outside);
  const std::string file = bot_.GetSurveyDir() + "/job.txt";
  struct Case {
    const char* what;
    std::function<void()> make;
    int built;
    bool said;
  };
  const Case cases[] = {
      {"plain file", [&] { lines.SaveToFile(file); }, 1, false},
      {"link outside", [&] { ASSERT_EQ(::symlink(outside.c_str(), file.c_str()), 0); }, 0, false},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, 0, true},
  };
  // Each round first removes what the last one made at the name. Otherwise symlink and mkfifo
  // would fail on an existing name.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ::unlink(file.c_str());
    // Emptied so that the object built from the plain file cannot be counted for the link or the
    // pipe.
    bot_.ProjectCollection().Clear();
    k.make();
    messages_.clear();
    Run({"DB_Alice,Build,job.txt"});
    EXPECT_EQ(bot_.ProjectCollection().Count(), k.built);
    bool said = false;
    // Looks for the file name in any message, whatever its category or wording.
    for (const std::string& m : messages_) said = said || m.find("job.txt") != std::string::npos;
    EXPECT_EQ(said, k.said);
  }
  ::unlink(file.c_str());
}

// The name climbs out of the survey folder to its parent. The job still starts, because reading
// there is allowed in this setup; only the deletion is held to the survey folder, and the bot says
// that the file is kept.
TEST_F(CommandChannelTest, TheClearFileFormsDeleteOnlyInsideTheSurveyFolder) {
  TqvRWXCollection walls;
  walls.AddCopy(Wall(1).get());
  TStringList dump;
  walls.WritePropdump(dump, 5, 0, "");
  const std::string outside = dir_.Path() + "/User/Guide/precious.txt";
  dump.SaveToFile(outside);
  Run({"DB_Alice,DestroyClearFile,../precious.txt"});
  EXPECT_THAT(Reports(), ElementsAre("#1_Alice,StartDestroy"));
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_THAT(messages_, Contains(HasSubstr("precious.txt is kept")));
}

// The bot is in no world, so neither job can start, and the task line is left empty so that
// nothing is taken up later. The builder's lists are emptied all the same, since a database Trash
// does that before it tries to scan.
TEST_F(CommandChannelTest, AScanOrTrashThatCannotStartIsOnlyLogged) {
  bot_.DBList.AddObject("DB_Alice,Add", Tandem(1, "17"));
  Run({"BOT_Host,Trash,", "CL_x,Scan,"});
  EXPECT_EQ(bot_.Mason->CountToDo(), 1) << "other sources: nothing at all";
  Run({"DB_Alice,Scan,", "DB_Alice,O,T", "DB_Alice,Trash,", kCount});
  EXPECT_THAT(messages_, Contains("14:cant start scan"));
  EXPECT_THAT(messages_, Contains("14:cant start scan for trashing"));
  EXPECT_THAT(messages_, Contains("20:world trash ordered by DB_Alice"));
  EXPECT_EQ(bot_.Mason->CountToDo(), 0) << "a trash empties the builder's lists first";
  EXPECT_THAT(Reports(), ElementsAre("#1_A,CountLists,0,0,0,0,0,0,0")) << "no report, and the pass went on";
  EXPECT_EQ(bot_.GetTaskLine(), "");
  EXPECT_FALSE(bot_.IsScanning());
}

// First a scan that runs, then a Trash ordered while the session is suspended. Both keep their
// line as the task and end the pass, but only the first leaves the bot scanning.
TEST_F(CommandChannelTest, AScanInAWorldBeginsOrFreezesAndEndsThePass) {
  central_.SetObjectsPath(dir_.Path() + "/Objects");
  bot_.SetLoggedIn(true);
  bot_.SetInWorld(true);
  bot_.CurrentWorld = "Park";
  std::int32_t ns = 0, we = 0;
  std::int64_t zones = 0;
  // The expected zone count comes from the planner itself, for a square reaching 10000 each way,
  // so the test does not fix a number of its own.
  ASSERT_TRUE(PlanBackupZone(-10000, 10000, -10000, 10000, 1, ns, we, zones));

  Run({"DB_Alice,Scan,", kCount});
  EXPECT_THAT(Reports(), ElementsAre("#1_Alice,BeginScan"));
  EXPECT_THAT(messages_, Contains("22:started scan"));
  EXPECT_THAT(messages_, Contains("14:scanning zone 1 of " + std::to_string(zones)));
  EXPECT_TRUE(bot_.IsScanning());
  EXPECT_FALSE(bot_.IsTrashAfterScan());
  EXPECT_EQ(bot_.GetTaskLine(), "DB_Alice,Scan,");
  EXPECT_EQ(bot_.GetScanRequester(), "DB_Alice");
  EXPECT_EQ(bot_.Survey->BackupZoneCount, zones);
  EXPECT_THAT(Remaining(), ElementsAre(kCount)) << "a running scan ends the pass";

  // Suspended: the reply says frozen, the scan is off, and its line waits for the re-entry.
  bot_.DBList.Clear();
  // Takes back what the first scan left, so that the values checked below come from the Trash
  // alone.
  bot_.SetTaskLine("");
  bot_.SetScanning(false);
  bot_.WorldSuspended = true;
  // Negative and far too large: the scan is cut to 32768000 in each direction, and the zone count
  // must match the plan for that square.
  bot_.WorldBoundary = -2000000000;
  messages_.clear();
  Run({"DB_Alice,Trash,", kCount});
  EXPECT_THAT(Reports(), ElementsAre("#1_Alice,FrozenScan"));
  EXPECT_THAT(messages_, Contains("22:started scan for trashing"));
  EXPECT_THAT(messages_, Contains("20:WorldBoundary -2000000000 reaches beyond every world: the scan covers 32768000"));
  ASSERT_TRUE(PlanBackupZone(-32768000, 32768000, -32768000, 32768000, 1, ns, we, zones));
  EXPECT_EQ(bot_.Survey->BackupZoneCount, zones);
  EXPECT_FALSE(bot_.IsScanning());
  EXPECT_TRUE(bot_.IsTrashAfterScan());
  EXPECT_EQ(bot_.GetTaskLine(), "DB_Alice,Trash,");
  EXPECT_EQ(bot_.GetTrashRequester(), "DB_Alice");
  EXPECT_THAT(Remaining(), ElementsAre(kCount)) << "a suspended session ends the pass too";
  bot_.WorldSuspended = false;
}

// Counts and list files answer the database only, so the CL and BOT lines are consumed without a
// report or a file. The blanks around " Alice " are gone in the report, and the last of the seven
// counts is the one queued object.
TEST_F(CommandChannelTest, CountsListsAndClearsForTheirSources) {
  bot_.DBList.AddObject("DB_Alice,Add", Tandem(1, "17"));
  Run({"CL_x,CountLists,", "BOT_Host,SendListTD", "DB_ Alice ,CountLists,"});
  EXPECT_THAT(Reports(), ElementsAre("#1_Alice,CountLists,0,0,0,0,0,0,1"));
  EXPECT_FALSE(std::filesystem::exists(bot_.GetSurveyDir() + "/1_ListTD"));
  Run({"DB_Alice,sendlisttd"});
  EXPECT_THAT(Reports(), ElementsAre("#1,ListTD," + bot_.GetSurveyDir() + "/1_ListTD"));
  EXPECT_TRUE(std::filesystem::exists(bot_.GetSurveyDir() + "/1_ListTD"));
  // ClearListAS empties a different list, so the queued object stays until ClearListTD. The
  // clearing words do obey CL and BOT senders.
  Run({"CL_x,ClearListAS", "BOT_Host,CountLists"});
  EXPECT_EQ(bot_.Mason->CountToDo(), 1);
  Run({"CL_x,ClearListTD"});
  EXPECT_EQ(bot_.Mason->CountToDo(), 0);
  bot_.DBList.AddObject("DB_Alice,Add", Tandem(1, "17"));
  Run({"BOT_Host,ClearLists"});
  EXPECT_EQ(bot_.Mason->CountToDo(), 0);
}

// ---- world attributes ---------------------------------------------------------------------------------

std::string Edited(const std::string& word, const std::string& args, int build = 40) {
  // Starts from an empty list, so the result holds just what the edit wrote, joined with ";". The
  // call returns true for a known word even if its value is refused; an empty result then means
  // that nothing was changed.
  TStringList attributes;
  EXPECT_TRUE(EditWorldAttribute(word, args, build, attributes)) << word;
  std::string text;
  for (int i = 0; i < attributes.Count(); ++i) text += (i ? ";" : "") + attributes[i];
  return text;
}

// Colour parts lose their sign and wrap at 256: 300 gives 44, -20 gives 20 and 256 gives 0. A full
// colour needs three readable numbers, may have quotes or blanks around them, and ignores a
// fourth; "1,x,3" changes nothing.
TEST(WorldAttributeWordsTest, EachRuleConvertsOrChangesNothing) {
  struct Row {
    std::string word, args, result;
    // The build number matters for Rating: 7 wraps at 4 to 3 for build 40, but at 5 to 2 for build
    // 44.
    int build;
  };
  // Switches are written as -1 for on and 0 for off, and AllowCreateURL is turned round because
  // the attribute is a Disable one. WelcomeMessage keeps its outer blanks, while WorldTitle and
  // BuildRight lose them. CellLimit turns 0 into 1500 and 2 into 4000, takes 5000 as it is and
  // refuses 3000.
  const Row rows[] = {
      {"SkyNColor", "300,-20,7", "SkyNRed=44;SkyNGreen=20;SkyNBlue=7", 40},
      {"skyncolour", "300 20 7", "SkyNRed=44;SkyNGreen=20;SkyNBlue=7", 40},
      {"BackdropColor", "\"1\", 2, 3, 4", "FogRed=1;FogGreen=2;FogBlue=3", 40},
      {"AmbientColor", "256 512 -1", "WorldAmbientLightRed=0;WorldAmbientLightGreen=0;WorldAmbientLightBlue=1", 40},
      {"FogColor", "1,2", "", 40},
      {"FogColor", "1,x,3", "", 40},
      {"BackdropRed", " 258 ", "FogRed=2", 40},
      {"SkyTBlue", "1 2", "", 40},
      {"WaterRed", "300, 5", "WaterRed=44", 40},
      {"DirectGreen", "-7 x", "WorldLightGreen=7", 40},
      {"Clouds2Opacity", "-256", "Clouds2Opacity=0", 40},
      {"ObjectRefresh", "-30", "ObjectRefresh=30", 40},
      {"ObjectRefresh", "", "", 40},
      {"FogMaximum", "-120,3", "WorldFogMaximum=120", 40},
      {"CellLimit", "2", "CellLimit=4000", 40},
      {"CellLimit", "0", "CellLimit=1500", 40},
      {"CellLimit", "5000", "CellLimit=5000", 40},
      {"CellLimit", "3000", "", 40},
      {"Rating", "7", "Rating=3", 40},
      {"Rating", "7", "Rating=2", 44},
      {"Rating", "-6", "Rating=1", 44},
      {"MinimumVisibility", "70", "MinimumVisibility=70", 40},
      {"MinimumVisibility", "75", "", 40},
      {"MinimumVisibility", "110", "", 40},
      {"Gravity", " 1.5 ", "Gravity=1.5", 40},
      {"WaterLevel", "-2e1", "WaterLevel=-2e1", 40},
      {"Gravity", "fast", "", 40},
      {"AllowFlying", " ON ", "AllowFlying=-1", 40},
      {"AllowFlying", "off", "AllowFlying=0", 40},
      {"AllowFlying", "yes", "", 40},
      {"AllowTouristBuilding", "on", "AllowTouristBuild=-1", 40},
      {"FogEnable", "on", "WorldFogEnable=-1", 40},
      {"AllowCreateURL", "on", "DisableCreateURL=0", 40},
      {"AllowCreateURL", "off", "DisableCreateURL=-1", 40},
      {"WelcomeMessage", "", "WelcomeMessage=", 40},
      {"WelcomeMessage", " Hello, all ", "WelcomeMessage= Hello, all ", 40},
      {"Homepage", "http://x/", "HomePage=http://x/", 40},
      {"WorldTitle", "  The Park ", "Title=The Park", 40},
      {"WorldKeyWords", "a b", "WorldKeywords=a b", 40},
      {"BuildRight", " 1001, 1002 ", "BuildRight=1001, 1002", 40},
      {"DirectX", "0.123456789123 9", "WorldLightX=0.12345679", 40},
      {"DirectZ", "x", "", 40},
      {"DirectPolarH", "0,0", "WorldLightX=0;WorldLightY=0;WorldLightZ=-1", 40},
      {"DirectPolarH", "0,90", "WorldLightX=0;WorldLightY=-1;WorldLightZ=0", 40},
      {"DirectPolarH", "90 0", "WorldLightX=-1;WorldLightY=0;WorldLightZ=0", 40},
      {"DirectPolarH", "90", "", 40},
  };
  // DirectPolarH needs two angles in degrees and writes a direction of length 1: 0,0 points along
  // -Z, 90 as the first angle along -X, and 90 as the second along -Y.
  for (const Row& row : rows) EXPECT_EQ(Edited(row.word, row.args, row.build), row.result) << row.word << " " << row.args;
}

// An edit keeps the entry's place in the list, and an empty title is stored as "Title=" and not
// removed. A word that is no attribute word returns false and leaves the list as it was.
TEST(WorldAttributeWordsTest, AnEditReplacesTheEntryOfItsNameAndOtherWordsAreNone) {
  TStringList attributes;
  attributes.Add("Title=Old");
  attributes.Add("FogRed=9");
  EXPECT_TRUE(EditWorldAttribute("FogRed", "10", 40, attributes));
  EXPECT_TRUE(EditWorldAttribute("WorldTitle", "", 40, attributes));
  EXPECT_FALSE(EditWorldAttribute("Say", "hi", 40, attributes));
  EXPECT_FALSE(EditWorldAttribute("WorldName", "x", 40, attributes));
  EXPECT_EQ(attributes.Text(), "Title=\r\nFogRed=10\r\n");
  // The number of known words is fixed here, so adding or removing one means changing this line
  // too.
  EXPECT_EQ(WorldAttributeWordCount(), 148);
}

// The edit goes into the bot's own copy, from a CL sender as well. ChangeAttributes only raises
// the request and notes the target world, Park, so the copy can be tied to the world it was meant
// for.
TEST_F(CommandChannelTest, AttributeWordsEditTheCopyAndChangeAttributesAsksForItToBeSent) {
  bot_.TargetState->SetWorld("Park");
  Run({"CL_x,SkyBColor,1 2 3", "BOT_Host,ChangeAttributes", "DB_A,FogEnable,on"});
  EXPECT_EQ(bot_.WorldAttributesEdit.Values("SkyBGreen"), "2");
  EXPECT_TRUE(bot_.WorldAttributesChangeRequested);
  EXPECT_EQ(bot_.WorldAttributesChangeWorld, "Park");
  EXPECT_THAT(Remaining(), ElementsAre("DB_A,FogEnable,on")) << "ChangeAttributes ends the pass";
}

}  // namespace
}  // namespace command_channel_test
}  // namespace qv
