// The question database: conversion on the worker thread with its reports
// handed over to the test's event loop, fetching, the play order.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "games/trivia.h"
#include "games/trivia_load_thread.h"
#include "platform/service/event_loop.h"
#include "support/temp_dir.h"

namespace qv {
namespace trivia_database_test {
namespace {

// The tests turn small question texts into the .dat, .idx and .ref files of a trivia database and
// check both the bytes and what the game fetches from them. The fixture writes a source, starts
// the conversion and pumps the event loop, because progress and the end only reach the test's
// vectors through that loop. Source lines are numbered, so a fetched text tells which question it
// came from. Many tests then spoil the source, the target or the finished files and compare the
// database with a copy read earlier. The last test runs without a loop, where the conversion ends
// inside the call.
std::string Questions(int count, int from = 0) {
  std::string text;
  for (int i = from; i < from + count; ++i)
    text += "*Cat" + std::to_string(i % 7) + "*Answer" + std::to_string(i) + "**Question " + std::to_string(i) + "?\r\n";
  return text;
}

// Decodes a .ref file: two bytes for each play position, low byte first, giving the question
// number. The bytes 01 02 become 1 | 2 << 8 = 513. The casts matter where char is signed, since FF
// would otherwise widen to -1 and spoil the sum.
std::vector<int> Order(const std::string& bytes) {
  std::vector<int> order;
  // Testing i + 1 stops before a lone last byte, and also keeps an empty file from being read at
  // all.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    order.push_back(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return order;
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so only the sorted names can be compared with a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a name is one of this process's temporary files, as the start-up clean-up knows them.
bool IsOwnTempName(const std::string& name) {
  long pid = 0;
  unsigned long long start = 0;
  // The start value is parsed but not compared; the process number alone decides, so a temporary
  // file of another process does not pass.
  return ParseTempFileName(name, pid, start) && pid == static_cast<long>(::getpid());
}

// While it lives no file of this process grows past `bytes`: a write beyond
// fails (EFBIG) as on a full disk.
class SmallFiles {
 public:
  explicit SmallFiles(rlim_t bytes) {
    // The signal has to be ignored before the limit drops: SIGXFSZ ends the process by default,
    // and only when it is ignored does write return EFBIG.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_), 0);
    struct rlimit limit = old_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // Undoes the constructor in reverse: the limit is lifted first, so no write can meet the small
  // limit with the old signal handler back in place.
  ~SmallFiles() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would restore the limit and the handler a second time, possibly while another object
  // still relies on them.
  SmallFiles(const SmallFiles&) = delete;
  SmallFiles& operator=(const SmallFiles&) = delete;

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = SIG_DFL;
};

class TriviaDatabaseTest : public ::testing::Test {
 protected:
  TriviaDatabaseTest() {
    game_ = std::make_unique<TqvTrivia>();
    // The callbacks record the count at the moment of the call, so the vectors show the sequence
    // of reports and not just the final state.
    game_->OnLoadProgress = [this](TqvTrivia& g) { progress_.push_back(g.GetQuestionCount()); };
    game_->OnLoaded = [this](TqvTrivia& g, bool ok, const std::string& error) {
      loaded_.push_back(std::to_string(g.GetQuestionCount()) + (ok ? " ok" : " failed: " + error));
    };
    game_->OnNote = [this](const std::string& text) { notes_.push_back(text); };
  }
  // The game goes first, while the vectors its callbacks write to still exist. Left to member
  // order, progress_, loaded_ and notes_ would be destroyed before it.
  ~TriviaDatabaseTest() override { game_.reset(); }

  // Starts a conversion and pumps the loop until it has ended.
  int Load(const std::string& source, bool shuffle = false) {
    // The result is 0 when a conversion was started. On a refusal nothing is loading, so the wait
    // below returns at once.
    int rc = game_->LoadQuestionFile(dir_.Write("source.txt", source), base_, shuffle);
    WaitLoaded();
    return rc;
  }
  // Kept apart from Load because ASSERT_FALSE can only be used in a function returning void. A
  // failure leaves this function alone; the calling test runs on.
  void WaitLoaded() {
    // The limit turns a worker that never ends into a failed test instead of a hanging one.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (game_->IsLoading() && std::chrono::steady_clock::now() < until) loop_.Pump(10);
    ASSERT_FALSE(game_->IsLoading());
  }

  // The order of the members counts: base_ is built from dir_, and the loop exists before the
  // constructor body creates the game.
  qvtest::TempDir dir_;
  std::string base_ = dir_.File("TriviaBot1");
  EventLoop loop_;
  std::unique_ptr<TqvTrivia> game_;
  std::vector<int> progress_;
  std::vector<std::string> loaded_;
  std::vector<std::string> notes_;
};

TEST_F(TriviaDatabaseTest, APlainQuestionGivesItsRecordIndexAndOrder) {
  Load("*Geography*Paris*paris city**What is the capital of France?\r\n*Geo*Rome**Capital of Italy?\r\n");
  // Each text is preceded by its length: 9 for Geography, 30 for the question, then 2 answers of 5
  // and 10 characters. The lengths let a text hold blanks without ending early.
  const std::string record = "\x7F 9 Geography 30 What is the capital of France? 2 5 Paris 10 paris city 0 \r\n";
  const std::string second = "\x7F 3 Geo 17 Capital of Italy? 1 4 Rome 0 \r\n";
  EXPECT_EQ(dir_.Read("TriviaBot1.dat"), record + second);
  // Four bytes for each question, low byte first, hold the offset of its record. The second offset
  // is the size of the first record, 76, which fits into one byte, so the other three are 0.
  const std::string idx = {0, 0, 0, 0, static_cast<char>(record.size()), 0, 0, 0};
  EXPECT_EQ(dir_.Read("TriviaBot1.idx"), idx);
  // The explicit length is needed because the text starts with a zero byte and would otherwise be
  // taken as empty.
  EXPECT_EQ(dir_.Read("TriviaBot1.ref"), std::string("\0\0\1\0", 4));
  EXPECT_EQ(loaded_, std::vector<std::string>{"2 ok"});
  EXPECT_EQ(game_->GetDatFile(), base_ + ".dat");

  // The later question is fetched first, so the checks on question 0 show that a fetch replaces
  // what the one before left behind.
  ASSERT_TRUE(game_->FetchQuestion(1));
  EXPECT_EQ(game_->GetQuestionText(), "Capital of Italy?");
  EXPECT_EQ(game_->CurrentQuestion().Index, 1);
  ASSERT_TRUE(game_->FetchQuestion(0));
  EXPECT_EQ(game_->GetCategory(), "Geography");
  EXPECT_EQ(game_->GetFirstAnswer(), "Paris");
  EXPECT_EQ(game_->GetSeparator(), "\x7F");
  TStringList answers;
  EXPECT_EQ(game_->GetAnswers(&answers), 2);
  EXPECT_EQ(answers[1], "paris city");
  EXPECT_EQ(game_->GetAnswers(nullptr), 0);
  // With two questions the positions are 0 and 1. A failed fetch also clears the current question,
  // so no old text can be mistaken for the new one.
  EXPECT_FALSE(game_->FetchQuestion(2));
  EXPECT_EQ(game_->GetQuestionText(), "");
}

// Four lines give two questions: the header is not counted, and "*Cat**Question?" is dropped
// because it has no answer. An empty category is allowed, as the last line shows. The part after a
// further double separator becomes the question's message.
TEST_F(TriviaDatabaseTest, AHeaderLineSelectsTheExtendedLayout) {
  Load("Quorvel TRIVIA questions, lesson 3\n*Geo*Rome**Capital of Italy?**Seen in lesson 3\n"
       "*Cat**Question?\n**Answer**Question?\n");
  EXPECT_EQ(loaded_, std::vector<std::string>{"2 ok"});
  ASSERT_TRUE(game_->FetchQuestion(0));
  EXPECT_EQ(game_->GetSeparator(), "*");
  EXPECT_EQ(game_->GetQuestionText(), "Capital of Italy?");
  EXPECT_EQ(game_->GetQuestionMessage(), "Seen in lesson 3");
  ASSERT_TRUE(game_->FetchQuestion(1));
  EXPECT_EQ(game_->GetCategory(), "");
  EXPECT_EQ(game_->GetFirstAnswer(), "Answer");
}

TEST_F(TriviaDatabaseTest, ProgressComesEveryHundredQuestionsThenTheEnd) {
  Load(Questions(250));
  // The first report comes with 0 questions, and 250 is not reported here because it is no
  // multiple of 100; the end arrives through OnLoaded instead.
  EXPECT_EQ(progress_, (std::vector<int>{0, 100, 200}));
  EXPECT_EQ(loaded_, std::vector<std::string>{"250 ok"});
  progress_.clear();
  loaded_.clear();
  Load(Questions(99));
  EXPECT_EQ(progress_, std::vector<int>{0});
  EXPECT_EQ(loaded_, std::vector<std::string>{"99 ok"});
}

TEST_F(TriviaDatabaseTest, SeventyThousandLinesGiveTheMostADatabaseHolds) {
  Load(Questions(70000));
  EXPECT_EQ(game_->GetQuestionCount(), 65535);
  // The sizes follow from the entries, two bytes for a play position and four for an offset:
  // 131070 and 262140 bytes. The last valid position is therefore 65534.
  EXPECT_EQ(std::filesystem::file_size(base_ + ".ref"), 2u * 65535);
  EXPECT_EQ(std::filesystem::file_size(base_ + ".idx"), 4u * 65535);
  ASSERT_TRUE(game_->FetchQuestion(65534));
  EXPECT_EQ(game_->GetQuestionText(), "Question 65534?");
}

// Questions beyond what a database holds are left out, and the operator is told how many.
TEST_F(TriviaDatabaseTest, QuestionsBeyondTheMostADatabaseHoldsAreCountedInANote) {
  // The number in the note is what exceeds 65535: 70000 - 65535 = 4465, and 65536 leaves 1. In the
  // third case the lines after the full database are no valid questions, so nothing was left out
  // and no note may come.
  const struct {
    std::string source;
    const char* note;  // nullptr: none
  } cases[] = {
      {Questions(70000), "4465 further question(s)"},
      {Questions(65536), "1 further question(s)"},
      {Questions(65535) + "*Cat**No answers?\r\nnonsense\r\n\r\n", nullptr},
  };
  for (const auto& c : cases) {
    notes_.clear();
    Load(c.source);
    EXPECT_EQ(game_->GetQuestionCount(), 65535);
    if (!c.note) {
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty vector.
      EXPECT_TRUE(notes_.empty()) << notes_.front();
      continue;
    }
    ASSERT_EQ(notes_.size(), 1u) << c.note;
    EXPECT_NE(notes_[0].find(c.note), std::string::npos) << notes_[0];
    EXPECT_NE(notes_[0].find(dir_.File("source.txt")), std::string::npos) << notes_[0];
    EXPECT_NE(notes_[0].find("65535"), std::string::npos) << notes_[0];
  }
}

TEST_F(TriviaDatabaseTest, AShuffleIsAPermutationAndResetRestoresTheOrder) {
  Load(Questions(500), true);
  std::vector<int> order = Order(dir_.Read("TriviaBot1.ref"));
  std::vector<int> identity(500);
  std::iota(identity.begin(), identity.end(), 0);
  ASSERT_EQ(order.size(), 500u);
  EXPECT_NE(order, identity);
  // Sorting the order must give 0 to 499 again, which proves that each question occurs exactly
  // once, with none lost or doubled.
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, identity);
  // A fetch takes a play position, not a question number: position 0 leads through the .ref file
  // to question order[0].
  ASSERT_TRUE(game_->FetchQuestion(0));
  EXPECT_EQ(game_->GetQuestionText(), "Question " + std::to_string(order[0]) + "?");

  EXPECT_TRUE(game_->ResetOrder());
  EXPECT_EQ(Order(dir_.Read("TriviaBot1.ref")), identity);
  EXPECT_TRUE(game_->ShuffleOrder());
  EXPECT_NE(Order(dir_.Read("TriviaBot1.ref")), identity);
}

// Replacing the .ref name itself would turn the link into a plain file and leave kept.ref stale.
// The new order must land in the link's target. Only its length is checked, as a shuffle of three
// may well give the same order again.
TEST_F(TriviaDatabaseTest, ThePlayOrderIsRewrittenThroughALink) {
  Load(Questions(3));
  std::filesystem::rename(base_ + ".ref", dir_.File("kept.ref"));
  std::filesystem::create_symlink(dir_.File("kept.ref"), base_ + ".ref");
  ASSERT_TRUE(game_->ShuffleOrder());
  EXPECT_TRUE(std::filesystem::is_symlink(base_ + ".ref"));
  EXPECT_EQ(Order(dir_.Read("kept.ref")).size(), 3u);
}

// A rewrite that fails leaves the order as it was and says why, and where
// the link leads.
TEST_F(TriviaDatabaseTest, APlayOrderThatCannotBeWrittenSaysWhy) {
  Load(Questions(3));
  std::filesystem::rename(base_ + ".ref", dir_.File("kept.ref"));
  std::filesystem::create_symlink(dir_.File("kept.ref"), base_ + ".ref");
  const std::string ref = dir_.Read("kept.ref");
  notes_.clear();
  {
    // Three questions need 6 bytes of order, so a limit of 2 makes the write fail. The block ends
    // the limit before the checks below.
    SmallFiles small(2);
    EXPECT_FALSE(game_->ShuffleOrder());
  }
  ASSERT_EQ(notes_.size(), 1u) << ::testing::PrintToString(notes_);
  EXPECT_EQ(notes_[0], "Trivia play order " + base_ + ".ref cannot be written: " + std::strerror(EFBIG) +
                           " (a link to " + dir_.File("kept.ref") + "); the old order stays");
  EXPECT_TRUE(dir_.Read("kept.ref") == ref);
  // The complete listing shows that the failed rewrite left no temporary file beside the target
  // either.
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"TriviaBot1.dat", "TriviaBot1.idx", "TriviaBot1.ref",
                                                          "kept.ref", "source.txt"}));
}

TEST_F(TriviaDatabaseTest, AMissingSourceAndARunningConversionChangeNothing) {
  Load(Questions(3));
  // The result codes differ by cause: 2 for a source that is not there, 1 while another conversion
  // runs, 0 when one was started.
  EXPECT_EQ(game_->LoadQuestionFile(dir_.File("missing.txt"), base_, false), 2);
  EXPECT_EQ(game_->GetQuestionCount(), 3);
  EXPECT_TRUE(game_->FetchQuestion(2));

  ASSERT_EQ(game_->LoadQuestionFile(dir_.Write("big.txt", Questions(1000)), base_, false), 0);
  // The worker waits at its first progress report until the loop runs it.
  EXPECT_EQ(game_->LoadQuestionFile(dir_.File("source.txt"), base_, false), 1);
  // While the conversion runs neither fetching nor reordering is possible. The refused second call
  // must not disturb the first, whose 1000 questions arrive below.
  EXPECT_FALSE(game_->FetchQuestion(0));
  EXPECT_FALSE(game_->ResetOrder());
  WaitLoaded();
  EXPECT_EQ(game_->GetQuestionCount(), 1000);
  EXPECT_EQ(game_->GetSourceFile(), dir_.File("big.txt"));
}

TEST_F(TriviaDatabaseTest, AFailedConversionReportsItsError) {
  std::filesystem::create_directory(dir_.File("TriviaBot1.idx"));  // the index cannot be created
  Load(Questions(3));
  ASSERT_EQ(loaded_.size(), 1u);
  // rfind with position 0 tests for a prefix, so the system's own reason after the file name may
  // vary. The count is 0 because no database was loaded before.
  EXPECT_EQ(loaded_[0].rfind("0 failed: Cannot create file \"" + base_ + ".idx\"", 0), 0u) << loaded_[0];
  EXPECT_TRUE(std::filesystem::is_directory(base_ + ".idx"));
}

// The source is read as a text file: a UTF-8 mark is no part of the first
// question; a FIFO is refused at once, never waited on by the worker; bytes
// that are no text are refused whole with the file and the reason.
TEST_F(TriviaDatabaseTest, TheSourceIsReadAsTextOrRefusedAtOnce) {
  using namespace std::string_literals;
  Load("\xEF\xBB\xBF" + Questions(2));
  ASSERT_EQ(loaded_, std::vector<std::string>{"2 ok"});
  ASSERT_TRUE(game_->FetchQuestion(0));
  EXPECT_EQ(game_->GetQuestionText(), "Question 0?");
  EXPECT_EQ(game_->CurrentQuestion().Category, "Cat0");

  // Opening a FIFO for reading normally blocks until someone writes, so a worker that simply
  // opened it would never end.
  ASSERT_EQ(::mkfifo(dir_.File("pipe.txt").c_str(), 0600), 0);
  // The s suffix makes a std::string that keeps the zero bytes; as a plain literal the text would
  // end after the first star.
  const std::string wide = dir_.Write("wide.txt", "\xFF\xFE*\0C\0*\0" "A\0"s);
  const struct {
    std::string path, why;
  } cases[] = {
      {dir_.File("pipe.txt"), "is not a regular file"},
      {wide, "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
  };
  for (const auto& c : cases) {
    loaded_.clear();
    ASSERT_EQ(game_->LoadQuestionFile(c.path, base_, false), 0);
    WaitLoaded();
    // The 2 is the count of the database loaded above, which is still in use after the refusal.
    EXPECT_EQ(loaded_, std::vector<std::string>{"2 failed: Cannot open file \"" + c.path + "\": " + c.why});
  }
}

// A new source that cannot be read leaves the old database as it was: its
// files, its play order and place, its questions; the refusal is reported once.
TEST_F(TriviaDatabaseTest, AnUnreadableSourceKeepsTheOldDatabase) {
  using namespace std::string_literals;
  Load(Questions(3));
  ASSERT_TRUE(game_->ShuffleOrder());
  const std::string source = dir_.File("source.txt");
  ASSERT_EQ(::mkfifo(dir_.File("pipe.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(dir_.File("folder.txt"));
  std::filesystem::create_symlink(dir_.File("gone.txt"), dir_.File("dangling.txt"));
  const std::string huge = dir_.Write("huge.txt", Questions(1));
  // Growing the file fills it with zero bytes, yet the size must be the reported reason, not the
  // NUL bytes.
  std::filesystem::resize_file(huge, TqvTriviaLoadThread::kMaxSourceBytes + 1);
  // Two kinds of refusal: with rc 0 the conversion starts and its failure arrives through
  // OnLoaded; with rc 2 the call itself refuses, and OnLoaded must not be called at all.
  const struct {
    std::string path;
    int rc;
    std::string why;  // the reported reason, when the conversion started
  } cases[] = {
      {dir_.File("pipe.txt"), 0, "is not a regular file"},
      {dir_.Write("nul.txt", "*C*A**Q?\n*C*A\0**Q?\n"s), 0, "holds a NUL byte in line 2, so it is no text"},
      {dir_.Write("wide.txt", "\xFF\xFE*\0C\0*\0" "A\0"s), 0,
       "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
      {huge, 0, "holds more than the " + std::to_string(TqvTriviaLoadThread::kMaxSourceBytes) + " bytes allowed"},
      {dir_.File("folder.txt"), 2, ""},
      {dir_.File("missing.txt"), 2, ""},
      {dir_.File("dangling.txt"), 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string dat = dir_.Read("TriviaBot1.dat"), idx = dir_.Read("TriviaBot1.idx"),
                      ref = dir_.Read("TriviaBot1.ref");
    // Set anew for each case, since the question asked at the end of the previous round moved the
    // place on.
    game_->SetQuestionIndex(2);
    loaded_.clear();
    // A shuffle is requested so that an order written by mistake would probably differ from the
    // old one.
    ASSERT_EQ(game_->LoadQuestionFile(c.path, base_, true), c.rc);
    WaitLoaded();
    if (c.rc == 0)
      EXPECT_EQ(loaded_, std::vector<std::string>{"3 failed: Cannot open file \"" + c.path + "\": " + c.why});
    else
      EXPECT_TRUE(loaded_.empty());
    EXPECT_EQ(dir_.Read("TriviaBot1.dat"), dat);
    EXPECT_EQ(dir_.Read("TriviaBot1.idx"), idx);
    EXPECT_EQ(dir_.Read("TriviaBot1.ref"), ref);
    EXPECT_EQ(game_->GetQuestionCount(), 3);
    EXPECT_EQ(game_->GetSourceFile(), source);
    EXPECT_EQ(game_->GetRefFile(), base_ + ".ref");
    // The game goes on from the same place of the same order.
    EXPECT_EQ(game_->GetNextPosition(), 2);
    ASSERT_TRUE(game_->StartGame(true, "Park", "Demo"));
    game_->AskNextQuestion();
    EXPECT_EQ(game_->GetQuestionText(), "Question " + std::to_string(Order(ref).at(2)) + "?");
    EXPECT_TRUE(game_->StopGame());
  }
  EXPECT_TRUE(notes_.empty());

  // A readable source still replaces it.
  loaded_.clear();
  // The source numbers its questions 10 to 14, but the database counts from 0, so position 4 holds
  // "Question 14?".
  Load(Questions(5, 10));
  EXPECT_EQ(loaded_, std::vector<std::string>{"5 ok"});
  EXPECT_EQ(Order(dir_.Read("TriviaBot1.ref")), (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_TRUE(game_->FetchQuestion(4));
  EXPECT_EQ(game_->GetQuestionText(), "Question 14?");
}

// While the new database is written the old one stays whole under its names
// (a run killed then leaves it, and only files the start-up clean-up knows);
// the new one takes its place when complete.
TEST_F(TriviaDatabaseTest, TheOldDatabaseStaysWholeUntilTheNewOneIsComplete) {
  Load(Questions(3));
  const std::string dat = dir_.Read("TriviaBot1.dat"), idx = dir_.Read("TriviaBot1.idx"),
                    ref = dir_.Read("TriviaBot1.ref");
  const std::vector<std::string> old = {"TriviaBot1.dat", "TriviaBot1.idx", "TriviaBot1.ref", "new.txt",
                                        "source.txt"};
  std::vector<std::string> strangers;
  int reports = 0;
  // Replaces the fixture's callback, so progress_ stays as it was. The old files are compared at
  // each report, that is while the new ones are being written.
  game_->OnLoadProgress = [&](TqvTrivia& g) {
    if (!g.IsLoading()) return;
    ++reports;
    EXPECT_TRUE(dir_.Read("TriviaBot1.dat") == dat) << "TriviaBot1.dat changed";
    EXPECT_TRUE(dir_.Read("TriviaBot1.idx") == idx) << "TriviaBot1.idx changed";
    EXPECT_TRUE(dir_.Read("TriviaBot1.ref") == ref) << "TriviaBot1.ref changed";
    for (const std::string& name : Names(dir_.Path()))
      if (std::find(old.begin(), old.end(), name) == old.end() && !IsOwnTempName(name)) strangers.push_back(name);
  };
  ASSERT_EQ(game_->LoadQuestionFile(dir_.Write("new.txt", Questions(1000)), base_, false), 0);
  WaitLoaded();
  // Proves that the checks in the callback really ran; with no report they would pass without
  // having looked at anything.
  EXPECT_EQ(reports, 10);
  EXPECT_TRUE(strangers.empty()) << strangers.front();
  EXPECT_EQ(loaded_.back(), "1000 ok");
  EXPECT_EQ(Names(dir_.Path()), old);
  EXPECT_EQ(Order(dir_.Read("TriviaBot1.ref")).size(), 1000u);
  ASSERT_TRUE(game_->FetchQuestion(999));
  EXPECT_EQ(game_->GetQuestionText(), "Question 999?");
}

// A new database that cannot be written whole (a folder at one of its names,
// a file that cannot grow) leaves the old one in use as it was: files, order,
// place; none of the new files stays, under its name or a temporary one; the
// failure names the file, once.
TEST_F(TriviaDatabaseTest, ANewDatabaseThatCannotBeWrittenWholeKeepsTheOldOne) {
  Load(Questions(3));
  ASSERT_TRUE(game_->ShuffleOrder());
  const std::string source = dir_.File("source.txt");
  const std::string other = dir_.File("Other");
  // The first three cases block one of the three names with a folder, so a failure at a later file
  // also has to take away the earlier ones. The last writes over the database in use under a file
  // size limit.
  const struct {
    std::string base, folder, failure;
    bool smallFiles;
  } cases[] = {
      {other, "Other.dat", "Cannot create file \"" + other + ".dat\"", false},
      {other, "Other.idx", "Cannot create file \"" + other + ".idx\"", false},
      {other, "Other.ref", "Cannot create file \"" + other + ".ref\"", false},
      {base_, "", "Cannot write file \"" + base_ + ".dat\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.folder);
    const std::string dat = dir_.Read("TriviaBot1.dat"), idx = dir_.Read("TriviaBot1.idx"),
                      ref = dir_.Read("TriviaBot1.ref");
    std::vector<std::string> before = {"TriviaBot1.dat", "TriviaBot1.idx", "TriviaBot1.ref", "new.txt", "source.txt"};
    if (!c.folder.empty()) {
      std::filesystem::create_directory(dir_.File(c.folder));
      before.push_back(c.folder);
    }
    std::sort(before.begin(), before.end());
    game_->SetQuestionIndex(2);
    loaded_.clear();
    // Written before the limit is set, because 3000 questions take far more than 4096 bytes and
    // the source itself could not be stored.
    const std::string newSource = dir_.Write("new.txt", Questions(3000));
    {
      // The limit holds for the whole process and so for the worker too. It must last until the
      // conversion has ended, which is why the wait is inside the block.
      std::optional<SmallFiles> small;
      if (c.smallFiles) small.emplace(4096);
      ASSERT_EQ(game_->LoadQuestionFile(newSource, c.base, true), 0);
      WaitLoaded();
    }

    ASSERT_EQ(loaded_.size(), 1u);
    EXPECT_EQ(loaded_[0].rfind("3 failed: " + c.failure, 0), 0u) << loaded_[0];
    EXPECT_EQ(Names(dir_.Path()), before);
    EXPECT_TRUE(dir_.Read("TriviaBot1.dat") == dat) << "TriviaBot1.dat changed";
    EXPECT_TRUE(dir_.Read("TriviaBot1.idx") == idx) << "TriviaBot1.idx changed";
    EXPECT_TRUE(dir_.Read("TriviaBot1.ref") == ref) << "TriviaBot1.ref changed";
    EXPECT_EQ(game_->GetQuestionCount(), 3);
    EXPECT_EQ(game_->GetSourceFile(), source);
    EXPECT_EQ(game_->GetDatFile(), base_ + ".dat");
    EXPECT_EQ(game_->GetRefFile(), base_ + ".ref");
    EXPECT_EQ(game_->GetNextPosition(), 2);
    ASSERT_TRUE(game_->StartGame(true, "Park", "Demo"));
    game_->AskNextQuestion();
    EXPECT_EQ(game_->GetQuestionText(), "Question " + std::to_string(Order(ref).at(2)) + "?");
    EXPECT_TRUE(game_->StopGame());
    // The folder has to go, or the next round would find an extra name in its listing.
    if (!c.folder.empty()) std::filesystem::remove(dir_.File(c.folder));
  }
  EXPECT_TRUE(notes_.empty());
}

// A conversion stopped half-way (the game destroyed) leaves the old database
// and nothing of the new one.
TEST_F(TriviaDatabaseTest, AStoppedConversionLeavesTheOldDatabase) {
  Load(Questions(3));
  const std::string dat = dir_.Read("TriviaBot1.dat"), idx = dir_.Read("TriviaBot1.idx"),
                    ref = dir_.Read("TriviaBot1.ref");
  ASSERT_EQ(game_->LoadQuestionFile(dir_.Write("big.txt", Questions(70000)), base_, false), 0);
  // Waits until some hundred questions are converted, so the game is destroyed in the middle of
  // the work. The first load already left a 0 in progress_, so back() is valid from the start.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (progress_.back() < 200 && std::chrono::steady_clock::now() < until) loop_.Pump(10);
  ASSERT_GE(progress_.back(), 200);
  game_.reset();
  EXPECT_EQ(Names(dir_.Path()),
            (std::vector<std::string>{"TriviaBot1.dat", "TriviaBot1.idx", "TriviaBot1.ref", "big.txt", "source.txt"}));
  EXPECT_TRUE(dir_.Read("TriviaBot1.dat") == dat) << "TriviaBot1.dat changed";
  EXPECT_TRUE(dir_.Read("TriviaBot1.idx") == idx) << "TriviaBot1.idx changed";
  EXPECT_TRUE(dir_.Read("TriviaBot1.ref") == ref) << "TriviaBot1.ref changed";
}

TEST_F(TriviaDatabaseTest, TamperedFilesGiveNoQuestion) {
  Load(Questions(3));
  // An order entry naming a question the index does not hold.
  AtomicWriteFile(base_ + ".ref", std::string("\x02\x00\xFF\x00", 4));
  EXPECT_TRUE(game_->FetchQuestion(0));
  EXPECT_FALSE(game_->FetchQuestion(1));
  // An offset beyond the records.
  AtomicWriteFile(base_ + ".ref", std::string("\x00\x00", 2));
  // The offset reads as 65535, far behind the three short records.
  AtomicWriteFile(base_ + ".idx", std::string("\xFF\xFF\x00\x00", 4));
  EXPECT_FALSE(game_->FetchQuestion(0));
  EXPECT_FALSE(game_->FetchQuestion(-1));
  // A FIFO in the place of a database file gives no question at once, never a wait.
  for (const char* ext : {".ref", ".idx", ".dat"}) {
    // Each round converts again, which puts regular files in place of those spoiled before; the
    // fetch that follows proves it.
    Load(Questions(3));
    ASSERT_TRUE(game_->FetchQuestion(0)) << ext;
    // mkfifo fails when the name is taken, so the regular file is removed first.
    ASSERT_EQ(::unlink((base_ + ext).c_str()), 0);
    ASSERT_EQ(::mkfifo((base_ + ext).c_str(), 0600), 0);
    EXPECT_FALSE(game_->FetchQuestion(0)) << ext;
  }
}

TEST_F(TriviaDatabaseTest, DestroyingTheGameStopsItsWorkerAtOnce) {
  ASSERT_EQ(game_->LoadQuestionFile(dir_.Write("big.txt", Questions(70000)), base_, false), 0);
  auto start = std::chrono::steady_clock::now();
  // The loop has not been pumped, so the worker may be waiting for its first report to be taken.
  // Destroying the game must release it and not wait for a loop that no longer runs.
  game_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(loaded_.empty());
  // Nothing is handed over any more.
  EXPECT_EQ(loop_.Pump(0), 0);
}

TEST_F(TriviaDatabaseTest, ALoadStartedWhenTheLastEndsFindsTheWayFree) {
  int second = -1;
  game_->OnLoaded = [&](TqvTrivia& g, bool, const std::string&) {
    loaded_.push_back(std::to_string(g.GetQuestionCount()));
    // The check on second lets only the first end start another load; without it each end would
    // start the next. A result of 1 would mean that the game still counted itself as loading
    // inside its own callback.
    if (second < 0) second = g.LoadQuestionFile(dir_.Write("more.txt", Questions(5)), base_, false);
  };
  Load(Questions(3));
  WaitLoaded();
  EXPECT_EQ(second, 0);
  EXPECT_EQ(loaded_, (std::vector<std::string>{"3", "5"}));
}

// Does not use the fixture, whose event loop would be the current one on this thread.
TEST(TriviaDatabaseInline, WithoutAnEventLoopTheConversionRunsAtOnce) {
  qvtest::TempDir dir;
  ASSERT_EQ(EventLoop::Current(), nullptr);
  TqvTrivia game;
  std::vector<int> counts;
  game.OnLoaded = [&](TqvTrivia& g, bool ok, const std::string&) { counts.push_back(ok ? g.GetQuestionCount() : -1); };
  ASSERT_EQ(game.LoadQuestionFile(dir.Write("q.txt", Questions(120)), dir.File("db"), false), 0);
  EXPECT_FALSE(game.IsLoading());
  // One entry shows that OnLoaded was called exactly once; a failure would have left -1.
  EXPECT_EQ(counts, std::vector<int>{120});
}

}  // namespace
}  // namespace trivia_database_test
}  // namespace qv
