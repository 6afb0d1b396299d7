// A trivia game run by the guide's script in the Park: the script loads the
// questions, starts the game, judges the answers itself (the game's own
// judging blocked), replaces the points, and reads the question, the answers
// and the winners from the trivia events; a question file offered while the
// game plays is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "games/trivia.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace script_trivia_test {
namespace {

// Runs one trivia game from loading to winner under a script's control, and checks the script's
// variables against the game's own state. The main body of the script names its event blocks,
// loads the questions, waits for %ready, starts the game and offers the file again; the event
// blocks copy what the game reports into variables. The test alternates between waiting with Serve
// and speaking as Ann, whose lines reach the Heard block. Order matters: the points are replaced
// in the closing event, before the ending event reads the winner's score.
const std::vector<std::string> kScript = {
    "Var %ready, %lr, %loading, %reload, $q, $a, /s_ans, %q, %of, %calc, %wc, %wn, %ws, $line, &who",
    "OnTriviaLoadedEvent Loaded",
    "OnTriviaQuestionAskedEvent Asked",
    "OnTriviaQuestionClosingEvent Closing",
    "OnTriviaGameEndingEvent Ending",
    "OnChatEvent Heard",
    "TriviaSetQuestionsPerGame 1",
    "TriviaSetPauseBetweenQuestions 5",
    "IfTriviaLoad questions.txt %loading = 1",
    "Label w1",
    "Wait 1",
    "IfInt %ready = 0 Goto w1",
    "TriviaUnShuffle",
    "TriviaStart",
    "Label w2",
    "Wait 1",
    "IfTriviaIsNotPlaying Goto w2",
    "IfTriviaLoad questions.txt %reload = 1",
    "Else %reload = 2",
    "Wait 3600",
    "End",
    "Event Loaded",
    "GetEventResult %lr",
    "%ready = 1",
    "EndEvent",
    "Event Asked",
    "TriviaBlockAnswers",
    "TriviaGetQuestion $q",
    "TriviaGetAnswer $a",
    "TriviaGetAnswers /s_ans",
    "TriviaGetQofQ %q %of",
    "EndEvent",
    "Event Heard",
    "GetChatLine $line",
    "GetChatPerson &who",
    "IfString $line = paris TriviaGoodAnswer &who",
    "EndEvent",
    "Event Closing",
    "TriviaGetScore %calc",
    "TriviaSetScore 9",
    "EndEvent",
    "Event Ending",
    "TriviaWinnersCount %wc",
    "TriviaGetWinnerNumber %wn",
    "TriviaGetScore %ws",
    "EndEvent",
};

class ScriptTriviaTest : public qvtest::CrewTest {
 protected:
  void SetUp() override {
    AddDemoUniverse();
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nScriptBaseDir=Guide\r\n");
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry
  }

  // Rounds until the condition holds, pumping the loop so the question
  // conversion's reports arrive; false after the real-time limit.
  template <class Condition>
  bool Serve(Condition done, int limitSeconds = 30) {
    // The limit is measured on the steady clock, not the manual one, because a round moves the
    // manual clock at once while the conversion's reports need real time to arrive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Round();
      EventLoop::Current()->Pump(2);
    }
    return true;
  }

  // Serve calls this before its first round, so a polled variable must exist as soon as the script
  // has started; a missing one fails the test at each poll.
  double Num(const std::string& name) const {
    double value = -12345;
    EXPECT_TRUE(guide_->ActionScript->GetNumValue(name, value)) << name;
    return value;
  }
  std::string Text(const std::string& name) const {
    std::string value = "<missing>";
    EXPECT_TRUE(guide_->ActionScript->GetAlphaValue(name, value)) << name;
    return value;
  }
  // Matches the whole line exactly, and only when the guide said it aloud in the Park; whispers
  // and console messages do not count.
  bool HasSaid(const std::string& line) const {
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
      if (e.kind == sim::TranscriptKind::Say && e.actor == "[Guide]" && e.text == line) return true;
    return false;
  }

  TqvRoBot* guide_ = nullptr;
};

TEST_F(ScriptTriviaTest, AGameTheScriptStartsAndJudges) {
  // The file lies under Guide, the bot's ScriptBaseDir, which is why the script can name it as
  // plain questions.txt. After the category come the accepted answers, here two, and the double
  // star ends them before the question.
  dir_.Write("Guide/questions.txt", "*Geography*Paris*paris city**What is the capital of France?\r\n");
  std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
  for (const std::string& line : kScript) text += line + "\r\n";
  ASSERT_TRUE(guide_->LoadScript(dir_.Write("Guide/trivia.txt", text)));
  ASSERT_TRUE(guide_->StartScript());
  sim::VisitorPlan ann;
  ann.name = "Ann";
  ann.citizen = 2002;
  const int annSession = driver_.Enter("Demo", "Park", ann).session;

  ASSERT_TRUE(Serve([&] { return Num("%ready") == 1; }));
  // The load command itself only reports that the file was taken, as 1 in %loading; the result of
  // the load comes later through the Loaded event, in %lr.
  EXPECT_EQ(Num("%loading"), 1);
  EXPECT_EQ(Num("%lr"), 0);
  EXPECT_EQ(guide_->Trivia->GetQuestionCount(), 1);
  ASSERT_TRUE(Serve([&] { return guide_->Trivia->GetPhase() == TqvTriviaPhase::Open; }));
  EXPECT_EQ(Text("$q"), "What is the capital of France?");
  EXPECT_EQ(Text("$a"), "Paris");
  const TqvPointerList* answers = guide_->ActionScript->GetPointerListVar("/s_ans");
  ASSERT_NE(answers, nullptr);
  ASSERT_EQ(answers->Count(), 2);
  EXPECT_EQ((*answers)[1], "paris city");
  EXPECT_EQ(Num("%q"), 1);
  EXPECT_EQ(Num("%of"), 1);
  // The variable has three states: 0 while the script has not got that far, 1 if the second load
  // was accepted, 2 if it was refused. Waiting for anything but 0 lets the next line tell the last
  // two apart.
  ASSERT_TRUE(Serve([&] { return Num("%reload") != 0; }));
  EXPECT_EQ(Num("%reload"), 2) << "no question file while the game plays";

  // The game would take this line; the script does not, and it judges.
  driver_.Say(annSession, "it is paris!");
  RunFor(2);
  EXPECT_EQ(guide_->Trivia->GetPhase(), TqvTriviaPhase::Open);
  // The script compares the whole line with "paris", so the earlier sentence did not match, while
  // this one does in spite of its capital.
  driver_.Say(annSession, "Paris");
  ASSERT_TRUE(Serve([&] { return guide_->Trivia->GetPhase() == TqvTriviaPhase::Closed; }, 10));
  // The closing block reads the score into %calc before it sets 9, so the variable keeps the
  // game's points although the score list already shows the script's.
  EXPECT_GE(Num("%calc"), 1) << "the game's own points, read in the closing event";
  EXPECT_EQ(guide_->Trivia->GetScore("Ann"), 9);
  // With one question per game, the game stops by itself after this question, and the ending event
  // has filled the winner variables by then.
  ASSERT_TRUE(Serve([&] { return guide_->Trivia->IsStopped(); }));
  EXPECT_TRUE(HasSaid("**** Ann **** has won with a score of 9"));
  EXPECT_EQ(Num("%wc"), 1);
  EXPECT_EQ(Num("%wn"), 1);
  EXPECT_EQ(Num("%ws"), 9);
}

}  // namespace
}  // namespace script_trivia_test
}  // namespace qv
