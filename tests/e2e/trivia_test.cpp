// A trivia game end to end: the guide converts its question file on its
// first tick, asks in the Park, hears a visitor's answer, reveals and names
// the winner; and a service stopped amid a conversion ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/dates.h"
#include "games/trivia.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace trivia_test {
namespace {

// Plays the guide's trivia game against the simulated driver and checks what is said, scored and
// reported. MakeCrew writes the question and settings files, starts a one-bot module and leaves
// the bot in guide_, so each test calls it before touching guide_. Visitors speak through driver_,
// RunUntil and RunFor move the game on, and Said and HasSaid read the outcome back from the Park's
// transcript. Loading the questions is waited for against real time by pumping the event loop,
// since it does not follow the simulated clock.
const char* kTriviaSettings =
    "[Game]\r\nQuestionsPerGame=2\r\nQuestionTimeout=20\r\nPauseBetweenQuestions=5\r\nAllowTouristsToPlay=0\r\n"
    "[NextQuestion]\r\ncount=1\r\ntext1=Who knows\r\n"
    "[TimesUp]\r\ncount=1\r\ntext1=Tough one.  The answer is:\r\n"
    "[Correct]\r\ncount=1\r\ntext1=That's right\r\n";

class TriviaCrewTest : public qvtest::CrewTest {
 protected:
  // ASSERT_TRUE works only in a function returning void, so the bot is handed over through guide_
  // instead of being returned.
  void MakeCrew(const std::string& questions) {
    AddDemoUniverse();
    std::string questionFile = dir_.Write("questions.txt", questions);
    std::string settingsFile = dir_.Write("trivia.ini", kTriviaSettings);
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nTriviaQuestionFile=" + questionFile +
               "\r\nTriviaIniFile=" + settingsFile + "\r\n");
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
  }

  // The guide's lines said in the Park.
  std::vector<std::string> Said() const {
    // The transcript covers everyone in the Park, so only spoken lines whose actor is the
    // bracketed bot name are kept, in the order they were said.
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
      if (e.kind == sim::TranscriptKind::Say && e.actor == "[Guide]") out.push_back(e.text);
    return out;
  }
  bool HasSaid(const std::string& line) const {
    for (const std::string& s : Said())
      if (s == line) return true;
    return false;
  }

  TqvRoBot* guide_ = nullptr;
};

TEST_F(TriviaCrewTest, AWholeGameInThePark) {
  // Stars part the fields: category, answer, an optional further answer, then a double star before
  // the question. The first line gives Geography, Paris, paris city and the question about France.
  MakeCrew("*Geography*Paris*paris city**What is the capital of France?\r\n"
           "*Geography*Berlin**What is the capital of Germany?\r\n");
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  // The conversion's reports run between rounds; here the loop is pumped
  // without moving the clock.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (guide_->Trivia->IsLoading() && std::chrono::steady_clock::now() < until) EventLoop::Current()->Pump(10);
  // Also fails when the wait above ran out after 20 real seconds with the conversion unfinished.
  ASSERT_EQ(guide_->Trivia->GetQuestionCount(), 2);
  // The shuffle at load time may have changed the order; the game is told
  // which question comes first.
  guide_->Trivia->ResetOrder();
  RunFor(4);  // the speech hold-off after the entry

  sim::VisitorPlan ann;
  ann.name = "Ann";
  ann.citizen = 2002;
  int annSession = driver_.Enter("Demo", "Park", ann).session;
  sim::VisitorPlan tom;
  tom.name = "Tom";
  tom.kind = sim::VisitorKind::Tourist;
  int tomSession = driver_.Enter("Demo", "Park", tom).session;

  // Makes the next game due now, so the test need not wait for a scheduled one.
  ASSERT_TRUE(guide_->Trivia->SetNextGameTime(VrtNow()));
  ASSERT_GE(RunUntil([&] { return HasSaid("Let's start a new Trivia game!  Number of questions: 2"); }, 5), 0);
  const std::string first = "1/2 - Who knows (Geography):  What is the capital of France?";
  ASSERT_GE(RunUntil([&] { return HasSaid(first); }, 10), 0);
  // Ten of the 20 seconds of QuestionTimeout pass, so the question is still open when Ann answers.
  RunFor(10);
  // The answer is in lower case and inside a sentence, yet must count; the reply then uses the
  // file's spelling, Paris.
  driver_.Say(annSession, "it is paris!");
  ASSERT_GE(RunUntil([&] { return HasSaid("That's right, Ann:  Paris.  You get 3 points"); }, 2), 0);

  ASSERT_GE(RunUntil([&] { return HasSaid("2/2 - Who knows (Geography):  What is the capital of Germany?"); }, 10),
            0);
  // Tom is a tourist and AllowTouristsToPlay is 0, so his correct answer must neither score nor
  // close the question.
  driver_.Say(tomSession, "Berlin");
  RunFor(2);
  EXPECT_EQ(guide_->Trivia->GetPhase(), TqvTriviaPhase::Open);
  // Allows 25 seconds because the question has to run out its 20 second timeout with nobody
  // scoring.
  ASSERT_GE(RunUntil([&] { return HasSaid("Tough one.  The answer is:  Berlin"); }, 25), 0);
  ASSERT_GE(RunUntil([&] { return HasSaid("**** Ann **** has won with a score of 3"); }, 10), 0);
  EXPECT_TRUE(HasSaid("Top scores are: Ann 3"));
  EXPECT_TRUE(guide_->Trivia->IsStopped());
  std::vector<std::string> said = Said();
  // Guards the step back of seven from end() below, which needs at least that many lines.
  ASSERT_GE(said.size(), 7u);
  // Compares only the last seven lines, so anything the guide said before the game does not
  // matter, while an extra or misplaced line within the game fails the test.
  EXPECT_EQ(std::vector<std::string>(said.end() - 7, said.end()),
            (std::vector<std::string>{"Let's start a new Trivia game!  Number of questions: 2", first,
                                      "That's right, Ann:  Paris.  You get 3 points",
                                      "2/2 - Who knows (Geography):  What is the capital of Germany?",
                                      "Tough one.  The answer is:  Berlin", "Top scores are: Ann 3",
                                      "**** Ann **** has won with a score of 3"}));
  // After the game the question counter is back at 0 of 2, while the question count and file name
  // remain.
  EXPECT_EQ(guide_->ExpandTemplate("{trivia_questions} {trivia_qofq} {trivia_game_status} {trivia_filenameq}"),
            "2 0/2 stopped questions.txt");
}

TEST_F(TriviaCrewTest, WhispersAreJudgedOnlyWhileTheGameTakesThem) {
  // With a single question its order cannot vary, so no ResetOrder is needed here.
  MakeCrew("*Geography*Paris**What is the capital of France?\r\n");
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (guide_->Trivia->IsLoading() && std::chrono::steady_clock::now() < until) EventLoop::Current()->Pump(10);
  sim::VisitorPlan ann;
  ann.name = "Ann";
  ann.citizen = 2002;
  int annSession = driver_.Enter("Demo", "Park", ann).session;
  ASSERT_TRUE(guide_->Trivia->SetNextGameTime(VrtNow()));
  ASSERT_GE(RunUntil([&] { return guide_->Trivia->GetPhase() == TqvTriviaPhase::Open; }, 10), 0);
  // The same correct whisper is sent twice; the first must score nothing, which shows that the
  // later score comes from SetAllowWhisper alone.
  driver_.Whisper(annSession, guide_->SessionNumber, "paris");
  RunFor(1);
  EXPECT_EQ(guide_->Trivia->GetScore("Ann"), 0);
  guide_->Trivia->SetAllowWhisper(true);
  driver_.Whisper(annSession, guide_->SessionNumber, "paris");
  RunFor(1);
  EXPECT_GT(guide_->Trivia->GetScore("Ann"), 0);
}

TEST_F(TriviaCrewTest, StoppingTheServiceAmidAConversionEndsAtOnce) {
  std::string lines;
  // So many questions keep the conversion busy long enough for the stop to arrive while it is
  // still running.
  for (int i = 0; i < 70000; ++i) lines += "*Cat*Answer" + std::to_string(i) + "**Question " + std::to_string(i) + "?\r\n";
  MakeCrew(lines);
  ASSERT_GE(RunUntil([&] { return guide_->Trivia->IsLoading(); }, 30), 0);
  // Measured on the real clock, because the simulated one would not show a Stop that blocks.
  auto start = std::chrono::steady_clock::now();
  Module().Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // Nothing of the stopped conversion is handed over any more.
  EXPECT_EQ(EventLoop::Current()->Pump(0), 0);
}

}  // namespace
}  // namespace trivia_test
}  // namespace qv
