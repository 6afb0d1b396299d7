// The trivia game on the manual clock: asking, judging, points, pauses,
// held games, winners and the script's hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "games/trivia.h"
#include "support/temp_dir.h"

namespace qv {
namespace trivia_game_test {
namespace {

using Lines = std::vector<std::string>;

// The game is played on a clock that moves only when a test says so, which makes each timeout and
// pause exact. The fixture loads three questions, reduces each phrase list it uses to one phrase
// so the wording is certain, and collects the spoken lines. A test starts a game, moves the clock
// 5 seconds to get a question, then answers it or lets its 20 seconds pass; 5 more seconds bring
// the next question or the end. The lines said since the last look are taken out and compared, so
// silence can be checked as well.
const char* kQuestions =
    "*Geography*Paris*paris city**What is the capital of France?\n"
    "*Geography*Berlin**What is the capital of Germany?\n"
    "*Geography*Rome**What is the capital of Italy?\n";

class TriviaGameTest : public ::testing::Test {
 protected:
  TriviaGameTest() {
    // The output is one string with lines separated by zero bytes. The loop runs one step past the
    // end so that a last line without a separator is kept, and empty pieces are dropped: "a", two
    // zero bytes, "b" gives a and b.
    game_.OnOutput = [this](TqvTrivia& g) {
      std::string out = g.TakeOutput();
      size_t start = 0;
      for (size_t i = 0; i <= out.size(); ++i) {
        if (i < out.size() && out[i] != '\0') continue;
        if (i > start) said_.push_back(out.substr(start, i - start));
        start = i + 1;
      }
    };
    game_.OnNote = [this](const std::string& text) { notes_.push_back(text); };
    game_.OnStateChange = [this](TqvTrivia& g) { states_.push_back(g.GetStatusText()); };
    // The expected lines and times in the tests rest on these values: 2 questions a game, 20
    // seconds to answer, 5 seconds before each question.
    game_.SetQuestionsPerGame(2);
    game_.SetQuestionTimeout(20);
    game_.SetPauseBetweenQuestions(5);
    game_.SetAllowTouristsToPlay(false);
    One(game_.NextQuestionPhrases, "Who knows");
    One(game_.TimesUpPhrases, "Tough one.  The answer is:");
    One(game_.CorrectPhrases, "That's right");
    Load(kQuestions);
  }
  static void One(TStringList& list, const std::string& phrase) {
    list.Clear();
    list.Add(phrase);
  }
  void Load(const std::string& source) {
    // No event loop on this thread: the conversion runs at once.
    ASSERT_EQ(game_.LoadQuestionFile(dir_.Write("questions.txt", source), dir_.File("TriviaBot1"), false), 0);
    ASSERT_EQ(game_.GetQuestionCount() > 0, true);
  }
  // Drops the opening announcement, so tests that start this way see only what follows. The order
  // of the two steps matters, as the announcement is said inside StartGame.
  void Start() {
    ASSERT_TRUE(game_.StartGame(true, "Park", "Demo"));
    said_.clear();
  }
  // Moves the clock on and ticks once.
  void After(double seconds, bool visible = true, const std::string& world = "Park") {
    clock_.AdvanceMs(static_cast<std::int64_t>(seconds * 1000));
    game_.Tick(visible, world, "Demo");
  }
  // Passes a spoken line to the game without a tick, so the clock stands still between the
  // question and the judgement unless a test moves it.
  void Answer(const std::string& text, const std::string& name = "Ann", int citizen = 2002, int session = 11) {
    game_.CheckAnswer(text, name, citizen, session, "Park", "Demo");
  }
  // The swap leaves said_ empty, so a line is seen by one check only.
  Lines TakeSaid() {
    Lines out;
    out.swap(said_);
    return out;
  }

  // The clock is put in place before the game is built and, by the reverse order of destruction,
  // outlives it.
  ManualClock clock_{EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)};
  ScopedClock scope_{clock_};
  qvtest::TempDir dir_;
  TqvTrivia game_;
  Lines said_, notes_, states_;
};

TEST_F(TriviaGameTest, AGameAsksJudgesRevealsAndNamesTheWinner) {
  ASSERT_TRUE(game_.StartGame(true, "Park", "Demo"));
  EXPECT_EQ(TakeSaid(), Lines{"Let's start a new Trivia game!  Number of questions: 2"});
  // The pause also applies before the first question: nothing at 4.5 seconds, the question at 5.
  After(4.5);
  EXPECT_TRUE(TakeSaid().empty());
  After(0.5);
  EXPECT_EQ(TakeSaid(), Lines{"1/2 - Who knows (Geography):  What is the capital of France?"});
  EXPECT_EQ(game_.GetStatusText(), "playing 1/2");
  After(10);
  Answer("it is paris!");
  EXPECT_EQ(TakeSaid(), Lines{"That's right, Ann:  Paris.  You get 3 points"});
  Answer("paris");  // the question is closed
  EXPECT_TRUE(TakeSaid().empty());
  After(5);
  EXPECT_EQ(TakeSaid(), Lines{"2/2 - Who knows (Geography):  What is the capital of Germany?"});
  Answer("Berlin", "\"Tom\"", 0, 12);  // tourists may not play
  // The tourist's right answer did not close the question, so it runs its full time: silent at
  // 19.9 seconds, revealed at 20.
  After(19.9);
  EXPECT_TRUE(TakeSaid().empty());
  After(0.1);
  EXPECT_EQ(TakeSaid(), Lines{"Tough one.  The answer is:  Berlin"});
  After(5);
  EXPECT_EQ(TakeSaid(), (Lines{"Top scores are: Ann 3", "**** Ann **** has won with a score of 3"}));
  EXPECT_TRUE(game_.IsStopped());
  EXPECT_EQ(game_.GetScore("Ann"), 3);
  // Only starting and stopping are reported as changes of state; asking a question is not,
  // although the status text then counts up.
  EXPECT_EQ(states_, (Lines{"playing 0/2", "stopped"}));
}

TEST_F(TriviaGameTest, FasterAnswersScoreMore) {
  game_.SetQuestionsPerGame(1);
  struct Case {
    double after;
    std::string line;
  };
  // The values lose one point for every four seconds, with the border still on the better side: 4
  // seconds give 5 points, 6 give 4, 16 give 2. At the very end one point is left.
  const Case cases[] = {
      {0, "That's right, Ann:  Paris.  You get 5 points"},
      {0.9, "That's right, Ann:  Paris.  You get 5 points"},
      {4, "That's right, Ann:  Paris.  You get 5 points"},
      {6, "That's right, Ann:  Paris.  You get 4 points"},
      {16, "That's right, Ann:  Paris.  You get 2 points"},
      {19, "That's right, Ann:  Paris.  You get 1 point"},
      {20, "That's right, Ann:  Paris.  You get 1 point"},
  };
  for (const Case& c : cases) {
    // Starts from the first question in each round, so the answer is Paris every time.
    game_.SetQuestionIndex(0);
    Start();
    After(5);
    TakeSaid();
    // The clock moves without a tick. At 20 seconds the game has therefore not yet noticed the
    // timeout, and the answer still counts.
    clock_.AdvanceMs(static_cast<std::int64_t>(c.after * 1000));
    Answer("Paris");
    EXPECT_EQ(TakeSaid(), Lines{c.line}) << c.after;
    ASSERT_TRUE(game_.StopGame());
  }
}

TEST_F(TriviaGameTest, AnAnswerCountsAsAWordOfTheLine) {
  struct Case {
    std::string line;
    bool counts;
  };
  // An answer counts when no word character touches it. Punctuation is a border, including the
  // bytes A1 and BF, but an underscore belongs to the word. Case is ignored, a blank inside the
  // answer is not.
  const Case cases[] = {
      {"it is paris!", true},     {"PARIS", true},        {"  Paris  ", true},       {"\xBFparis?", true},
      {"\xA1Paris,no", true},     {"go: paris;", true},   {"parisian", false},       {"xparis", false},
      {"paris_", false},          {"par is", false},      {"the city of paris city", true},
      // A later place counts when an earlier one is inside a word.
      {"parisian or paris", true},  {"parisian, xparis", false},

  };
  for (const Case& c : cases) {
    game_.SetQuestionIndex(0);
    Start();
    After(5);
    TakeSaid();
    Answer(c.line);
    // Works only because a new game starts with empty scores; otherwise the points of an earlier
    // round would make a later wrong line look right.
    EXPECT_EQ(game_.GetScore("Ann") > 0, c.counts) << c.line;
    ASSERT_TRUE(game_.StopGame());
  }
}

TEST_F(TriviaGameTest, WhoMayAnswer) {
  game_.SetAllowBotsToPlay(false);
  Start();
  After(5);
  TakeSaid();
  // Bots and tourists are refused by the game's settings.
  Answer("paris", "[Helper]", 1001, 20);
  Answer("paris", "\"Tom\"", 0, 21);
  // An open phase means that no answer was accepted; a right one would have closed the question.
  EXPECT_EQ(game_.GetPhase(), TqvTriviaPhase::Open);
  // With a players list only the listed may answer, and a listed tourist still may not.
  game_.AddPlayer(" \"Tom\" ");
  game_.AddPlayer("bob");
  // Names differing only in case are one player, so three calls give a count of 2. The list is
  // filled after the start because starting a game empties it.
  game_.AddPlayer("Bob");
  EXPECT_EQ(game_.GetPlayerCount(), 2);
  Answer("paris", "\"Tom\"", 0, 21);
  Answer("paris", "Ann");
  EXPECT_EQ(game_.GetPhase(), TqvTriviaPhase::Open);
  // Matches the entry made as "bob". The session given with the accepted answer becomes the
  // current one.
  Answer("paris", "Bob", 3003, 22);
  EXPECT_EQ(TakeSaid(), Lines{"That's right, Bob:  Paris.  You get 5 points"});
  EXPECT_EQ(game_.GetCurrentSession(), 22);
}

TEST_F(TriviaGameTest, BotsScoreUnderTheirOwnersNumber) {
  Start();
  After(5);
  TakeSaid();
  Answer("Paris", "[Helper]", 1001, 20);
  EXPECT_EQ(TakeSaid(), Lines{"That's right, [Helper] (1001):  Paris.  You get 5 points"});
  // The score is kept under the name with the citizen number added, so the bare name has none.
  EXPECT_EQ(game_.GetScore("[Helper] (1001)"), 5);
  EXPECT_EQ(game_.GetScore("[Helper]"), 0);
}

TEST_F(TriviaGameTest, APauseWithdrawsTheOpenQuestionAndResumingAsksItAgain) {
  Start();
  After(5);
  EXPECT_EQ(TakeSaid(), Lines{"1/2 - Who knows (Geography):  What is the capital of France?"});
  ASSERT_TRUE(game_.PauseGame());
  // The open question no longer counts, hence 0 of 2. When asked again it is number 1 once more,
  // and the game keeps its full length.
  EXPECT_EQ(game_.GetStatusText(), "paused 0/2");
  Answer("Paris");
  EXPECT_EQ(game_.GetScore("Ann"), 0);
  // Far longer than the 20 seconds allowed, yet a paused game neither reveals the answer nor goes
  // on.
  After(60);
  EXPECT_TRUE(TakeSaid().empty());
  // A paused game can be resumed only in the world where it was started. The names are compared
  // without regard to case, as the next call shows.
  EXPECT_FALSE(game_.StartGame(true, "Harbour", "Demo"));
  ASSERT_TRUE(game_.StartGame(true, "park", "DEMO"));
  After(0.5);
  EXPECT_EQ(TakeSaid(), Lines{"1/2 - Who knows (Geography):  What is the capital of France?"});
  EXPECT_EQ(game_.GetQuestionNumber(), 1);
}

// Paused between games, a game resumed goes on waiting: its winners are named once.
TEST_F(TriviaGameTest, APauseBetweenGamesResumesTheWait) {
  game_.SetPauseBetweenGames(2);
  game_.SetQuestionsPerGame(1);
  using Resume = bool (*)(TqvTrivia&);
  // Both ways of resuming must lead to the same moment. The wait is 2 minutes and 30 seconds of it
  // pass during the pause, so 90 are left; the second way sets those 90 seconds itself, as a
  // fraction of a day.
  const Resume resumes[] = {
      [](TqvTrivia& g) { return g.StartGame(true, "Park", "Demo"); },
      [](TqvTrivia& g) { return g.SetNextGameTime(VrtNow() + 90.0 / 86400); },
  };
  for (Resume resume : resumes) {
    game_.SetQuestionIndex(0);
    Start();
    After(5);
    TakeSaid();
    Answer("Paris");
    After(5);
    EXPECT_EQ(TakeSaid(), (Lines{"That's right, Ann:  Paris.  You get 5 points", "Top scores are: Ann 5",
                                 "**** Ann **** has won with a score of 5"}));
    ASSERT_TRUE(game_.IsWaiting());
    ASSERT_TRUE(game_.PauseGame());
    After(30);
    ASSERT_TRUE(resume(game_));
    EXPECT_TRUE(game_.IsWaiting());
    // One second short of the end of the wait, so a game that started early or announced its
    // winners again would show here.
    After(89);
    EXPECT_TRUE(TakeSaid().empty()) << "the game that ended is not ended again";
    EXPECT_TRUE(game_.IsWaiting());
    After(1);
    EXPECT_EQ(TakeSaid(), Lines{"Let's start a new Trivia game!  Number of questions: 1"});
    ASSERT_TRUE(game_.StopGame());
  }
}

TEST_F(TriviaGameTest, AHiddenBotHoldsTheGameUntilItIsBackInItsWorld) {
  Start();
  After(5);
  TakeSaid();
  After(1, false);
  EXPECT_TRUE(game_.IsPlayingWFS());
  EXPECT_EQ(game_.GetStatusText(), "playing (WFS) 1/2");
  // While the game is held it can be neither paused nor stopped.
  EXPECT_FALSE(game_.PauseGame());
  EXPECT_FALSE(game_.StopGame());
  // Being visible is not enough: in another world the game stays held.
  After(1, true, "Harbour");
  EXPECT_TRUE(game_.IsPlayingWFS());
  After(1, true, "Park");
  EXPECT_TRUE(game_.IsPlaying());
  // The question stayed open during the hold, and only 3 seconds have passed since it was asked,
  // so the full points are given.
  Answer("Paris");
  EXPECT_EQ(TakeSaid(), Lines{"That's right, Ann:  Paris.  You get 5 points"});
}

TEST_F(TriviaGameTest, NobodyScoresThenTheGameStopsOrWaits) {
  game_.SetQuestionsPerGame(3);
  // With 0 minutes the game stops after its end; with 2 it waits 120 seconds and starts the next
  // by itself. The second round begins with Paris again because three questions were played and
  // the order starts over.
  for (int minutes : {0, 2}) {
    game_.SetPauseBetweenGames(minutes);
    Start();
    for (int i = 0; i < 3; ++i) {
      After(5);
      After(20);
    }
    After(5);
    Lines said = TakeSaid();
    // Two lines for each of the three questions, asked and revealed, and one for the end.
    ASSERT_EQ(said.size(), 7u);
    EXPECT_EQ(said[1], "Tough one.  The answer is:  Paris");
    EXPECT_EQ(said[5], "Tough one.  The answer is:  Rome");
    EXPECT_EQ(said[6], "No winners this game.  :(");
    if (minutes == 0) {
      EXPECT_TRUE(game_.IsStopped());
      continue;
    }
    EXPECT_TRUE(game_.IsWaiting());
    EXPECT_EQ(game_.GetStatusText(), "waiting");
    After(119);
    EXPECT_TRUE(game_.IsWaiting());
    After(1);
    EXPECT_TRUE(game_.IsPlaying());
    EXPECT_EQ(TakeSaid(), Lines{"Let's start a new Trivia game!  Number of questions: 3"});
  }
}

TEST_F(TriviaGameTest, ASettingsFileChangesTheWordsOfTheGame) {
  game_.LoadSettings(dir_.Write("trivia.ini", "[Messages]\r\ntext3=Nobody scored\r\ntext19=halted\r\n"), false, true);
  game_.SetQuestionsPerGame(1);
  Start();
  After(5);
  After(20);
  After(5);
  EXPECT_EQ(TakeSaid().back(), "Nobody scored");
  // The file also gives a text19, but the status text does not follow it.
  EXPECT_EQ(game_.GetStatusText(), "stopped");
}

TEST_F(TriviaGameTest, EqualTopScoresShareTheWinAndTheTopThreeValuesAreListed) {
  Load("*A*a**Qa?\n*B*b**Qb?\n*C*c**Qc?\n*D*d**Qd?\n*E*e**Qe?\n");
  game_.SetQuestionsPerGame(5);
  game_.SetMaxPointsPerQuestion(12);
  Lines winners;
  game_.OnWinner = [&](TqvTrivia& g) {
    winners.push_back(std::to_string(g.GetWinnerIndex()) + "/" + std::to_string(g.GetWinnerCount()) + " " +
                      std::to_string(g.GetCurrentPoints()) + " " + std::to_string(g.GetCurrentSession()));
  };
  Start();
  // Bob is registered with session 33 but answers with 11, and OnWinner reports 11: the session of
  // the answer replaces the registered one.
  game_.RegisterPlayer("Bob", 3003, 33);
  const char* answers[] = {"a", "b", "c", "d", "e"};
  const char* who[] = {"Ann", "Bob", "Cid", "Dan", "Eve"};
  // Ann and Bob share the 12, so the three highest values 12, 9 and 3 cover four players. Only Eve
  // with 2 is left out.
  const int points[] = {12, 12, 9, 3, 2};
  for (int i = 0; i < 5; ++i) {
    After(5);
    // Has to come after the question was asked and before the answer; it replaces the points that
    // the elapsed time would give.
    game_.SetQuestionPoints(points[i]);
    Answer(answers[i], who[i], 0, 10 + i);
  }
  TakeSaid();
  After(5);
  EXPECT_EQ(TakeSaid(), (Lines{"Top scores are: Ann 12, Bob 12, Cid 9, Dan 3",
                               "**** Ann & Bob **** have won with a score of 12"}));
  // The handler runs once for each winner, numbered from 1, with that winner's points and session.
  EXPECT_EQ(winners, (Lines{"1/2 12 10", "2/2 12 11"}));
}

TEST_F(TriviaGameTest, AHandlerCanKeepAnAnnouncementBack) {
  // Holds back only the spoken line; the points are still given. By the time OnAnswerDone runs the
  // flag is cleared again, so it applies to one answer.
  game_.OnAnswer = [](TqvTrivia& g) { g.SuppressAnnouncement(true); };
  Lines done;
  game_.OnAnswerDone = [&](TqvTrivia& g) { done.push_back(g.IsAnnouncementSuppressed() ? "suppressed" : "clear"); };
  Start();
  After(5);
  TakeSaid();
  Answer("Paris");
  EXPECT_TRUE(TakeSaid().empty());
  EXPECT_EQ(game_.GetScore("Ann"), 5);
  EXPECT_EQ(done, Lines{"clear"});
}

TEST_F(TriviaGameTest, AScriptJudgesInsteadOfTheGame) {
  // With answers blocked the game ignores what players say, and the question stays open until the
  // script decides.
  game_.OnQuestionAsked = [](TqvTrivia& g) { g.SetAnswersBlocked(true); };
  Start();
  After(5);
  TakeSaid();
  Answer("Paris");
  EXPECT_EQ(game_.GetPhase(), TqvTriviaPhase::Open);
  // The script's verdict is only noted here. It takes effect at the next tick, which is why
  // nothing is said before the clock moves.
  game_.GoodAnswer("Ann", 2002, 11);
  EXPECT_TRUE(TakeSaid().empty());
  After(1);
  EXPECT_EQ(TakeSaid(), Lines{"That's right, Ann:  Paris.  You get 5 points"});
  After(5);
  TakeSaid();
  // Ends the question long before its 20 seconds are over, again at the next tick.
  game_.NoAnswer();
  After(0.5);
  EXPECT_EQ(TakeSaid(), Lines{"Tough one.  The answer is:  Berlin"});
}

TEST_F(TriviaGameTest, ANewGameForgetsPlayersAndWhispers) {
  // Both settings are made before the start on purpose, as starting is what clears them.
  game_.AddPlayer("Ann");
  game_.SetAllowWhisper(true);
  Start();
  EXPECT_EQ(game_.GetPlayerCount(), 0);
  EXPECT_FALSE(game_.GetAllowWhisper());
}

// A script can hand over a list of any length: a full players list is said
// once, not once per name left out, until the list is emptied again.
TEST_F(TriviaGameTest, AFullPlayersListIsSaidOnceUntilItIsEmptied) {
  const int limit = TqvTrivia::kMaxListEntries;
  auto fill = [this, limit] {
    for (int i = 0; i < limit + 50; ++i) game_.AddPlayer("Player" + std::to_string(i));
  };
  fill();
  EXPECT_EQ(game_.GetPlayerCount(), limit);
  ASSERT_EQ(notes_.size(), 1u);
  // The entries are numbered from 0, so the first name that no longer fits is the one numbered
  // with the limit itself.
  EXPECT_NE(notes_[0].find("Player" + std::to_string(limit)), std::string::npos) << notes_[0];
  // Player0 is listed already and Latecomer does not fit; neither adds a second note.
  game_.AddPlayer("Player0");
  game_.AddPlayer("Latecomer");
  EXPECT_EQ(notes_.size(), 1u);

  // Emptied by the script, and by a new game: full again is said again.
  game_.ClearPlayers();
  EXPECT_EQ(game_.GetPlayerCount(), 0);
  fill();
  EXPECT_EQ(notes_.size(), 2u);
  Start();
  EXPECT_EQ(game_.GetPlayerCount(), 0);
  fill();
  EXPECT_EQ(game_.GetPlayerCount(), limit);
  EXPECT_EQ(notes_.size(), 3u);
}

// A name a script offers for a full list is shown quoted and cut: a name of
// megabytes or an escape sequence never reaches the log.
TEST_F(TriviaGameTest, TheFullListLineShowsTheNameQuotedAndCut) {
  for (int i = 0; i < TqvTrivia::kMaxListEntries; ++i) game_.AddPlayer("Player" + std::to_string(i));
  // Filling the list exactly to its limit is no reason for a note; only the next name is.
  ASSERT_TRUE(notes_.empty());
  game_.AddPlayer("Late\x1B[2J" + std::string(100000, 'n'));
  ASSERT_EQ(notes_.size(), 1u);
  // The escape character is replaced by a question mark, while the harmless characters after it
  // stay readable.
  EXPECT_NE(notes_[0].find("\"Late?[2Jnnn"), std::string::npos);
  EXPECT_NE(notes_[0].find("nnn...\" and later ones not added"), std::string::npos);
  EXPECT_LT(notes_[0].size(), 1000u);
}

TEST_F(TriviaGameTest, CommandsInTheWrongStateChangeNothing) {
  EXPECT_FALSE(game_.PauseGame());
  EXPECT_FALSE(game_.StopGame());
  EXPECT_FALSE(game_.StartGame(false, "Park", "Demo"));
  // A time that is already reached still makes the game wait first; the next tick starts it, even
  // with the clock unmoved.
  ASSERT_TRUE(game_.SetNextGameTime(VrtNow()));
  EXPECT_TRUE(game_.IsWaiting());
  After(0);
  EXPECT_TRUE(game_.IsPlaying());
  EXPECT_FALSE(game_.SetNextGameTime(VrtNow()));
  // Returns true, unlike the resuming of a paused game from another world, which is refused.
  EXPECT_TRUE(game_.StartGame(true, "Harbour", "Demo"));  // playing already
}

TEST_F(TriviaGameTest, TheQuestionsSeparatorsBecomeLineBreaks) {
  // The header line is followed by a question that uses the bar as separator. The bar left inside
  // the question text splits it into two spoken lines.
  Load("Quorvel Trivia\n|Maths|4|four||Two plus two?|Think.\n");
  Start();
  After(5);
  EXPECT_EQ(TakeSaid(), (Lines{"1/2 - Who knows (Maths):  Two plus two?", "Think."}));
}

TEST_F(TriviaGameTest, AQuestionThatCannotBeReadIsPlayedWithoutTexts) {
  // The count of questions was taken when loading, so the game still starts; only fetching the
  // record fails. It then goes on with empty texts, without the category's brackets, and notes the
  // failure once.
  AtomicWriteFile(game_.GetDatFile(), "garbage\r\n");
  Start();
  After(5);
  EXPECT_EQ(TakeSaid(), Lines{"1/2 - Who knows:  "});
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_NE(notes_[0].find("cannot be read"), std::string::npos);
  After(20);
  EXPECT_EQ(TakeSaid(), Lines{"Tough one.  The answer is:"});
}

TEST_F(TriviaGameTest, LoadingQuestionsStopsTheGame) {
  Start();
  After(5);
  Answer("Paris");
  EXPECT_EQ(game_.GetNextPosition(), 1);
  ASSERT_EQ(game_.LoadQuestionFile(dir_.File("questions.txt"), dir_.File("TriviaBot1"), false), 0);
  EXPECT_TRUE(game_.IsStopped());
  // The place goes back to the start even though the same file was loaded again.
  EXPECT_EQ(game_.GetNextPosition(), 0);
}

// The copy the bot reads for every line heard follows each change of state.
TEST_F(TriviaGameTest, ThePlayingCopyFollowsEveryState) {
  // Starts as true, so the check below can only pass if the game writes the value as soon as the
  // address is given.
  bool playing = true;
  game_.KeepPlayingIn(&playing);
  EXPECT_FALSE(playing) << "filled when given";
  auto check = [&](const char* step, bool expected) {
    EXPECT_EQ(game_.IsPlaying(), expected) << step;
    EXPECT_EQ(playing, expected) << step;
  };
  Start();
  check("started", true);
  After(5);
  ASSERT_TRUE(game_.PauseGame());
  check("paused", false);
  ASSERT_TRUE(game_.StartGame(true, "Park", "Demo"));
  check("resumed", true);
  // A held game does not count as playing, so the copy turns false although the game has not
  // ended.
  After(1, false);
  ASSERT_TRUE(game_.IsPlayingWFS());
  check("held while hidden", false);
  After(1, true, "Park");
  check("back in its world", true);
  ASSERT_TRUE(game_.StopGame());
  check("stopped", false);
  ASSERT_TRUE(game_.SetNextGameTime(VrtNow()));
  ASSERT_TRUE(game_.IsWaiting());
  check("waiting", false);
  After(0);
  check("started by itself", true);
  // The game outlives this local variable, so the address is withdrawn before the test ends. The
  // copy then keeps its last value, true, although the game stops.
  game_.KeepPlayingIn(nullptr);
  ASSERT_TRUE(game_.StopGame());
  EXPECT_TRUE(playing) << "an unset copy is left alone";
}

}  // namespace
}  // namespace trivia_game_test
}  // namespace qv
