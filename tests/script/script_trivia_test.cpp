// Trivia commands of scripts on a bot that is not in a world: the settings
// with their minimums applied on reading, the play position and its faults,
// players, switches, state tests, the next-game time on both clocks, loading
// settings files, and which words end the main slice. A whole game driven by
// a script is in tests/e2e.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "games/trivia.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/pointer_list.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_trivia_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// Drives the trivia commands by running short scripts on a bot and then reading the script's
// variables and the bot's game object. Run loads a script between a line of declarations and a
// long wait, then gives it one slice, so the values can be read while the script is parked. Each
// load starts with fresh variables, but the game belongs to the bot and keeps its settings,
// position and players from one Run to the next within a test. Several expectations rest on what
// an earlier run left behind.
class TriviaCommandsTest : public ::testing::Test {
 protected:
  void Run(const Lines& lines) {
    Lines script = {"Var %n, %m, %a, %b, $t, $name, !d, /s_p, &who"};
    script.insert(script.end(), lines.begin(), lines.end());
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
  }
  TqvTrivia& Game() { return *b_.Bot().Trivia; }

  ScriptBot b_;
};

TEST_F(TriviaCommandsTest, SettingsStoreAnyValueAndReadAtLeastTheirMinimum) {
  struct Case {
    const char* name;
    int set;
    int read;
  } const cases[] = {
      {"QuestionsPerGame", 0, 1},        {"QuestionsPerGame", 12, 12},     {"QuestionTimeout", 2, 5},
      {"QuestionTimeout", 40, 40},       {"MaxPointsPerQuestion", -3, 1},  {"PauseBetweenQuestions", 4, 5},
      {"PauseBetweenGames", -1, 0},      {"PauseBetweenGames", 30, 30},
  };
  // The minimum applies when a setting is read: a QuestionTimeout set to 2 reads as 5, while 40
  // reads as 40. PauseBetweenGames is the one setting here that may be 0.
  for (const Case& c : cases) {
    const std::string name = c.name;
    Run({"TriviaSet" + name + " " + std::to_string(c.set), "TriviaGet" + name + " %n",
         "TriviaGet" + name + " $t"});
    EXPECT_EQ(b_.Num("%n"), c.read) << name << " " << c.set;
    EXPECT_EQ(b_.Text("$t"), "") << "a text variable receives nothing";
  }
  // A text that is no number changes nothing.
  Run({"TriviaSetQuestionTimeout soon", "TriviaGetQuestionTimeout %n"});
  // The 40 is what the last QuestionTimeout row of the table left in the game.
  EXPECT_EQ(b_.Num("%n"), 40);
}

TEST_F(TriviaCommandsTest, ChangedSettingsNotifyTheBotOnlyWhenTheyChange) {
  std::vector<std::string> notices;
  b_.Bot().OnTriviaNotice = [&](int, const std::string& notice) { notices.push_back(notice); };
  // Four commands give two notices, as the second of each pair sets the value already held. The
  // count also needs a new game to start with a number other than 7 and with bots allowed.
  Run({"TriviaSetQuestionsPerGame 7", "TriviaSetQuestionsPerGame 7", "TriviaAllowBotsToPlay off",
       "TriviaAllowBotsToPlay off"});
  EXPECT_EQ(notices, (Lines{"SettingsChange", "SettingsChange"}));
}

TEST_F(TriviaCommandsTest, TheQuestionIndexCountsFromOneAndExtremesAreTheRunsFault) {
  struct Case {
    const char* arg;
    // The position is the distance of the index from 1, whatever the sign: 1 gives 0, 0 gives 1
    // and -5 gives |-5 - 1| = 6. The variable holds 3.4, which rounds to 3 and gives 2.
    std::int64_t position;
  } const cases[] = {{"1", 0}, {"2", 1}, {"0", 1}, {"-5", 6}, {"2147483647", 2147483646}, {"%m", 2}};
  for (const Case& c : cases) {
    Run({"%m = 3.4", std::string("TriviaSetQuestionIndex ") + c.arg});
    EXPECT_EQ(Game().GetNextPosition(), c.position) << c.arg;
  }
  // The first two values fit in 32 bits, but the steps after them do not: -2147483648 - 1
  // overflows, and -2147483647 - 1 gives -2147483648, which has no positive counterpart. 1e12 is
  // too large from the start.
  for (const char* line : {"TriviaSetQuestionIndex -2147483648", "TriviaSetQuestionIndex -2147483647",
                           "TriviaSetQuestionIndex 1e12"}) {
    // Run would call Slice itself and let the exception out of the test, so the script is loaded
    // here and sliced inside EXPECT_THROW.
    b_.RunLines({line, "Wait 3600"});
    EXPECT_THROW(b_.Slice(), Exception) << line;
    // Position 2 comes from the last row of the table above, the one with %m.
    EXPECT_EQ(Game().GetNextPosition(), 2) << line << " changed nothing";
  }
}

TEST_F(TriviaCommandsTest, PlayersFromPersonsTextsAndLists) {
  // The three players are Ann, the Tom whose list entry starts with a quote, and Cid. ANN adds
  // nobody, because names are compared without regard to case.
  Run({"TriviaClearPlayers", "$name = Ann", "TriviaAddPlayer $name", "TriviaAddPlayer &who", "TriviaAddPlayer Bob",
       "SListAdd /s_p \"\"\"Tom\"", "SListAdd /s_p ANN", "SListAdd /s_p Cid", "TriviaAddPlayers /s_p",
       "TriviaPlayersCount %n"});
  // The person variable has no name yet; the literal is no variable; ANN is Ann.
  EXPECT_EQ(b_.Num("%n"), 3);
  // The count is taken before TriviaClearPlayers, so one script shows both results: Dora joins the
  // three players of the first run, and afterwards the game is empty.
  b_.RunLines({"Var &who, %n", "TriviaAddPlayer &who", "TriviaPlayersCount %n", "TriviaClearPlayers", "Wait 3600",
               "End"});
  // Loading already declares &who, so the name can be given after RunLines and before the slice
  // that reads it.
  b_.Script().FindAvatarVar("&who")->SetName("Dora");
  b_.Slice();
  EXPECT_EQ(b_.Num("%n"), 4);
  EXPECT_EQ(Game().GetPlayerCount(), 0);
}

TEST_F(TriviaCommandsTest, SwitchesAndStateTests) {
  // A switch word may have blanks around it and any case. Each test guards the assignment on its
  // own line, so a test that fails leaves its variable at 0.
  Run({"TriviaAllowBotsToPlay off", "TriviaAllowTouristsToPlay \" ON \"", "TriviaAllowWhisper on",
       "IfTriviaAllowsBotsToPlay %a = 1", "IfTriviaAllowsTouristsToPlay %b = 1", "IfTriviaIsStopped %n = 1",
       "IfTriviaIsNotPlaying %m = 1"});
  EXPECT_FALSE(Game().GetAllowBotsToPlay());
  EXPECT_TRUE(Game().GetAllowTouristsToPlay());
  EXPECT_TRUE(Game().GetAllowWhisper());
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%n"), 1);
  EXPECT_EQ(b_.Num("%m"), 1);
  // Words other than on and off leave a switch alone. Whisper is on and bots are off beforehand,
  // so reading "perhaps" as off or "yes" as on would show.
  Run({"TriviaAllowWhisper perhaps", "TriviaAllowBotsToPlay yes"});
  EXPECT_TRUE(Game().GetAllowWhisper());
  EXPECT_FALSE(Game().GetAllowBotsToPlay());
}

TEST_F(TriviaCommandsTest, TheNextGameTimeIsSetAndReadOnBothClocksAndIsZeroUnlessWaiting) {
  // The script bot's local clock runs with the machine's offset: UTC here.
  Run({"TriviaGetNextGameVRT !d"});
  // A date variable starts with the time of loading, so 0 here proves that the command wrote it.
  EXPECT_EQ(b_.Script().FindDateTimeVar("!d")->Value, 0);
  // Setting a time is what puts the stopped game into the waiting state.
  Run({"GetDateTime !d 2024 3 1 18 0 0", "TriviaSetNextGameVRT !d", "IfTriviaIsWaiting %a = 1",
       "IfTriviaIsNotWaiting %b = 1", "TriviaGetNextGameLocal !d"});
  EXPECT_TRUE(Game().IsWaiting());
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Num("%b"), 0);
  const TDateTime vrt = EncodeDateTime(2024, 3, 1, 18, 0, 0, 0);
  EXPECT_DOUBLE_EQ(Game().GetNextEventTime(), vrt);
  EXPECT_DOUBLE_EQ(b_.Script().FindDateTimeVar("!d")->Value, VrtToLocal(vrt));
  Run({"GetDateTime !d 2024 3 1 22 0 0", "TriviaSetNextGameLocal !d"});
  // The game keeps its next time in VRT, so a time given on the local clock is converted before it
  // is stored.
  EXPECT_DOUBLE_EQ(Game().GetNextEventTime(), LocalToVrt(EncodeDateTime(2024, 3, 1, 22, 0, 0, 0)));
  // A waiting game takes no question file, and a stopped one again reads 0.
  b_.Folder().Write("q.txt", "*Cat*Yes**Question?\r\n");
  // The order matters: the load is tried while the game still waits from the run before, and only
  // then does TriviaStop end the waiting.
  Run({"IfTriviaLoad q.txt %a = 7", "TriviaStop", "TriviaGetNextGameVRT !d"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_TRUE(Game().IsStopped());
  EXPECT_EQ(b_.Script().FindDateTimeVar("!d")->Value, 0);
}

TEST_F(TriviaCommandsTest, LoadingSettingsFilesAndFilesThatCannotBeLoaded) {
  // With access restricted, a file outside the bot's folder is refused even though it exists and
  // is well formed; that is the stranger row.
  b_.Central().SetFileAccessRestricted(true);
  b_.Folder().Write("trivia.ini", "[Game]\r\nQuestionsPerGame=4\r\nQuestionTimeout=33\r\n");
  b_.Folder().Write("other.dat", "x");
  qvtest::TempDir outside;
  const std::string stranger = outside.Write("t.ini", "[Game]\r\nQuestionsPerGame=9\r\n");
  struct Case {
    std::string file;
    int held;
  } const cases[] = {{"trivia.ini", 1}, {"TRIVIA.INI", 1}, {"other.dat", 0}, {"missing.ini", 0}, {stranger, 0},
                     {"\"\"", 0}};
  for (const Case& c : cases) {
    // The Else line writes 0 itself, so the result doesn't depend on the variable's starting
    // value.
    Run({"IfTriviaLoad " + c.file + " %a = 1", "Else %a = 0"});
    EXPECT_EQ(b_.Num("%a"), c.held) << c.file;
  }
  // Both values come from trivia.ini. A 9 would mean that the file outside the folder had been
  // read.
  EXPECT_EQ(Game().GetQuestionsPerGame(), 4);
  EXPECT_EQ(Game().GetQuestionTimeout(), 33);
}

TEST_F(TriviaCommandsTest, JudgingWordsEndTheMainSliceEvenUnderSuspendAndAStartThatCannotBeDoesNot) {
  struct Case {
    const char* line;
    bool ends;
  } const cases[] = {{"TriviaNoAnswer", true}, {"TriviaGoodAnswer &who", true}, {"TriviaStart", false},
                     {"TriviaBlockAnswers", false}};
  // Suspend keeps the script from giving up its slice in the ordinary way, so a 0 after the first
  // slice means that the tested word itself ended it. For the other words the script runs on to
  // the bare Do, and %a is already 1.
  for (const Case& c : cases) {
    // A bare Do ends the slice (and Suspend with it) after the line that sets %a.
    b_.RunLines({"Var %a, &who", "Suspend", c.line, "%a = 1", "Do", "Wait 3600", "End"});
    b_.Slice();
    EXPECT_EQ(b_.Num("%a"), c.ends ? 0 : 1) << c.line;
    b_.Slice();
    EXPECT_EQ(b_.Num("%a"), 1) << c.line << ": the script goes on at the next slice";
  }
  EXPECT_TRUE(Game().IsStopped()) << "an invisible bot starts no game";
}

TEST_F(TriviaCommandsTest, WithoutAQuestionTheQuestionWordsGiveEmptyTexts) {
  // The text and the list are filled first, so finding them empty shows that the commands clear
  // their targets when there is no question.
  Run({"$t = x", "TriviaGetQuestion $t", "TriviaGetAnswer $name", "SListAdd /s_p old", "TriviaGetAnswers /s_p",
       "TriviaQuestionsCount %n", "TriviaGetQofQ %a %b", "TriviaWinnersCount %m"});
  EXPECT_EQ(b_.Text("$t"), "");
  EXPECT_EQ(b_.Text("$name"), "");
  EXPECT_EQ(b_.Script().GetPointerListVar("/s_p")->Count(), 0);
  EXPECT_EQ(b_.Num("%n"), 0);
  EXPECT_EQ(b_.Num("%a"), 0);
  // One unsuitable argument stops the whole command: with %a and $t, not even %a is written.
  Run({"%a = 5", "%b = 6", "TriviaGetQofQ %a $t", "TriviaGetQofQ 3 %b"});
  EXPECT_EQ(b_.Num("%a"), 5) << "both must be number variables";
  EXPECT_EQ(b_.Num("%b"), 6);
}

}  // namespace
}  // namespace script_trivia_test
}  // namespace qv
