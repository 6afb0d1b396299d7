// The trivia game's settings, phrase lists and texts, and the settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "games/trivia.h"
#include "support/temp_dir.h"

namespace qv {
namespace trivia_settings_test {
namespace {

// Checks how the trivia game takes its settings, phrases and messages from setters and from an INI
// file, and what it reports while doing so. The fixture owns one game and records its callbacks:
// notes as text, and the other three as the words "settings", "texts" and "loaded" in the order
// they arrive. A test usually loads a small file, then compares the getters and both records. Game
// and records live through a whole test, so tests with several steps clear the records in between,
// and each load works on what the one before left.
class TriviaSettingsTest : public ::testing::Test {
 protected:
  TriviaSettingsTest() {
    // The handlers are attached after the game is constructed, so its own setup leaves no entries
    // and the records start empty.
    game_.OnNote = [this](const std::string& text) { notes_.push_back(text); };
    game_.OnSettingsChange = [this](TqvTrivia&) { events_.push_back("settings"); };
    game_.OnTextsChange = [this](TqvTrivia&) { events_.push_back("texts"); };
    game_.OnSettingsLoaded = [this](TqvTrivia&) { events_.push_back("loaded"); };
  }
  // The file name is the same each time, so a second load in a test replaces the first file. The
  // flags choose whether the [Game] section and the text sections are applied.
  void Load(const std::string& ini, bool game = true, bool texts = true) {
    game_.LoadSettings(dir_.Write("trivia.ini", ini), game, texts);
  }
  static std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
  }

  qvtest::TempDir dir_;
  TqvTrivia game_;
  std::vector<std::string> notes_;
  std::vector<std::string> events_;
};

TEST_F(TriviaSettingsTest, TheDefaultsAndBuiltInTexts) {
  EXPECT_EQ(game_.GetQuestionsPerGame(), 10);
  EXPECT_EQ(game_.GetMaxPointsPerQuestion(), 5);
  EXPECT_EQ(game_.GetQuestionTimeout(), 25);
  EXPECT_EQ(game_.GetPauseBetweenQuestions(), 15);
  EXPECT_EQ(game_.GetPauseBetweenGames(), 0);
  EXPECT_TRUE(game_.GetAllowBotsToPlay());
  EXPECT_TRUE(game_.GetAllowTouristsToPlay());
  EXPECT_EQ(game_.NextQuestionPhrases.Count(), 11);
  EXPECT_EQ(game_.TimesUpPhrases[5], "Tough one.  The answer is:");
  EXPECT_EQ(game_.CorrectPhrases.Count(), 8);
  EXPECT_EQ(game_.GetMessage("text16"), "Let's start a new Trivia game!  Number of questions:");
  EXPECT_EQ(game_.GetMessage("text3"), "No winners this game.  :(");
  EXPECT_EQ(game_.GetStatusText(), "stopped");
}

TEST_F(TriviaSettingsTest, SettersApplyTheMinimumsAndReportOnlyChanges) {
  struct Case {
    void (TqvTrivia::*set)(std::int32_t);
    std::int32_t (TqvTrivia::*get)();
    std::int32_t value, expected;
  };
  // The cases share one game, and each value differs from the current one, so each reports once.
  // The -1 ends as 0, which is already the default, and is still reported: the value asked for is
  // what counts as a change, not the raised one.
  const Case cases[] = {
      {&TqvTrivia::SetQuestionsPerGame, &TqvTrivia::GetQuestionsPerGame, 0, 1},
      {&TqvTrivia::SetMaxPointsPerQuestion, &TqvTrivia::GetMaxPointsPerQuestion, -3, 1},
      {&TqvTrivia::SetQuestionTimeout, &TqvTrivia::GetQuestionTimeout, 2, 5},
      {&TqvTrivia::SetPauseBetweenQuestions, &TqvTrivia::GetPauseBetweenQuestions, 4, 5},
      {&TqvTrivia::SetPauseBetweenGames, &TqvTrivia::GetPauseBetweenGames, -1, 0},
      {&TqvTrivia::SetQuestionTimeout, &TqvTrivia::GetQuestionTimeout, 60, 60},
  };
  for (const Case& c : cases) {
    events_.clear();
    (game_.*c.set)(c.value);
    EXPECT_EQ((game_.*c.get)(), c.expected);
    EXPECT_EQ(events_, std::vector<std::string>{"settings"});
  }
  events_.clear();
  // The last case left the timeout at 60, and bots are allowed by default, so neither call changes
  // anything.
  game_.SetQuestionTimeout(60);
  game_.SetAllowBotsToPlay(true);
  EXPECT_TRUE(events_.empty());
  game_.SetAllowTouristsToPlay(false);
  EXPECT_EQ(events_, std::vector<std::string>{"settings"});
}

TEST_F(TriviaSettingsTest, AFileSetsTheGameAndTexts) {
  Load("[Game]\r\nQuestionsPerGame=2\r\nMaxPointsPerQuestion=7\r\nQuestionTimeout=20\r\nPauseBetweenQuestions=5\r\n"
       "PauseBetweenGames=3\r\nAllowBotsToPlay=0\r\nAllowTouristsToPlay=-1\r\n"
       "[NextQuestion]\r\ncount=1\r\ntext1=Who knows\r\n"
       "[TimesUp]\r\ncount=1\r\ntext1=Tough one.  The answer is:\r\n"
       "[Correct]\r\ncount=1\r\ntext1=That's right\r\n"
       "[Messages]\r\ntext3=Nobody scored\r\ntext19=halted\r\ntext21=\r\n");
  EXPECT_EQ(game_.GetQuestionsPerGame(), 2);
  EXPECT_EQ(game_.GetMaxPointsPerQuestion(), 7);
  EXPECT_EQ(game_.GetQuestionTimeout(), 20);
  EXPECT_EQ(game_.GetPauseBetweenQuestions(), 5);
  EXPECT_EQ(game_.GetPauseBetweenGames(), 3);
  EXPECT_FALSE(game_.GetAllowBotsToPlay());
  // The flags are read as numbers: 0 is false, and another value such as -1 is true.
  EXPECT_TRUE(game_.GetAllowTouristsToPlay());
  EXPECT_EQ(Lines(game_.NextQuestionPhrases), std::vector<std::string>{"Who knows"});
  EXPECT_EQ(Lines(game_.CorrectPhrases), std::vector<std::string>{"That's right"});
  EXPECT_EQ(game_.GetMessage("text3"), "Nobody scored");
  EXPECT_EQ(game_.GetMessage("text19"), "halted");
  EXPECT_EQ(game_.GetMessage("text21"), "playing");  // an empty value keeps the text
  // The status words stay the built-in ones.
  EXPECT_EQ(game_.GetStatusText(), "stopped");
  EXPECT_EQ(game_.GetSettingsFile(), dir_.File("trivia.ini"));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), "loaded");
  // The order matters to listeners: "loaded" comes last, once the texts are in place. How many
  // events come before these two is left open.
  EXPECT_EQ(events_[events_.size() - 2], "texts");
  EXPECT_TRUE(notes_.empty());
}

TEST_F(TriviaSettingsTest, UnusableValuesAreRaisedOrKeptAndSaidSo) {
  Load("[Game]\r\nQuestionTimeout=2\r\nQuestionsPerGame=many\r\nAllowBotsToPlay=yes\r\n", true, false);
  EXPECT_EQ(game_.GetQuestionTimeout(), 5);
  EXPECT_EQ(game_.GetQuestionsPerGame(), 10);
  EXPECT_TRUE(game_.GetAllowBotsToPlay());
  const std::string file = dir_.File("trivia.ini");
  // The notes follow the game's own order of settings, not the file's, where QuestionTimeout comes
  // first. A number below the minimum is raised to it, while a text that is no number leaves the
  // old value, with a flag shown as 1 or 0.
  EXPECT_EQ(notes_, (std::vector<std::string>{file + ": [Game] QuestionsPerGame=\"many\" is no number; 10 kept",
                                              file + ": [Game] QuestionTimeout=\"2\" is below 5; 5 taken",
                                              file + ": [Game] AllowBotsToPlay=\"yes\" is no number; 1 kept"}));
}

// A value of the file is shown quoted and cut: a line of megabytes or an
// escape sequence never reaches the log.
TEST_F(TriviaSettingsTest, NotesShowTheFilesValuesQuotedAndCut) {
  // The trailing "x" keeps the value from being a number, so each key gives a note. The escape
  // byte near the front falls within the part shown, where it must appear as "?".
  const std::string huge = "77\x1B[2J" + std::string(100000, '7') + "x";
  const char* const keys[] = {"[Game]\r\nQuestionsPerGame=", "[Game]\r\nAllowBotsToPlay=", "[Correct]\r\ncount="};
  for (const char* key : keys) {
    notes_.clear();
    Load(std::string(key) + huge + "\r\n");
    ASSERT_EQ(notes_.size(), 1u) << key;
    const std::string& note = notes_[0];
    EXPECT_NE(note.find("=\"77?[2J777"), std::string::npos) << key;
    EXPECT_NE(note.find("...\" is no number"), std::string::npos) << key;
    EXPECT_LT(note.size(), 1000u) << key;
    // The cast matters where char is signed: bytes from 128 up would be negative there and count
    // as control characters.
    EXPECT_EQ(std::count_if(note.begin(), note.end(), [](char ch) { return static_cast<unsigned char>(ch) < 32; }),
              0) << key;
  }
}

TEST_F(TriviaSettingsTest, PhraseSectionsTakeTheNonEmptyTextsUpToTheirCount) {
  struct Case {
    std::string section;
    std::vector<std::string> phrases;
  };
  // The third case shows the rules together: key names match in any case, "text02" does not stand
  // for text2, text4 lies beyond the count of 3, and the phrases come out by number rather than in
  // file order, giving "a" and "c".
  const Case cases[] = {
      {"count=2\r\ntext2=Only two\r\n", {"Only two"}},
      {"count=0\r\ntext1=Ignored\r\n", {}},
      {"count=3\r\ntext3=c\r\nTEXT1=a\r\ntext02=b\r\ntext4=d\r\n", {"a", "c"}},
      {"text1=no count\r\n", {}},
      {"count=2\r\ntext1=\r\ntext2=\r\n", {}},
      // A huge count looks only at the keys the section holds.
      {"count=2000000000\r\ntext7=seven\r\ntext1999999999=last\r\n", {"seven", "last"}},
  };
  for (const Case& c : cases) {
    // The time limit catches a loop that counts up to 2000000000 instead of going through the keys
    // present.
    auto start = std::chrono::steady_clock::now();
    Load("[Correct]\r\n" + c.section, false, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The cases share one game, so the 8 phrases after "Only two" show that a section without
    // usable phrases brings back the built-in list and does not keep the one loaded before.
    if (c.phrases.empty())
      EXPECT_EQ(game_.CorrectPhrases.Count(), 8) << c.section;  // the built-in phrases
    else
      EXPECT_EQ(Lines(game_.CorrectPhrases), c.phrases) << c.section;
  }
}

TEST_F(TriviaSettingsTest, AMissingOrUnreadableFileChangesNothing) {
  // These values differ from the defaults, so keeping them can be told from a reset: 1 phrase
  // instead of 8, and a timeout of 40 instead of 25.
  Load("[Correct]\r\ncount=1\r\ntext1=Yes\r\n[Game]\r\nQuestionTimeout=40\r\n");
  notes_.clear();
  events_.clear();
  game_.LoadSettings(dir_.File("missing.ini"), true, true);
  EXPECT_EQ(game_.CorrectPhrases.Count(), 1);
  EXPECT_EQ(game_.GetQuestionTimeout(), 40);
  EXPECT_EQ(notes_, std::vector<std::string>{"Trivia settings file " + dir_.File("missing.ini") +
                                              " not found; the trivia settings stay"});
  // "loaded" is reported even when the file is missing, but not when neither part was asked for,
  // as the second call shows.
  EXPECT_EQ(events_, std::vector<std::string>{"loaded"});
  events_.clear();
  game_.LoadSettings(dir_.File("missing.ini"), false, false);
  EXPECT_TRUE(events_.empty());
}

// A script or a chat command may load a broken file over and over: its notes
// come a few a minute, and the next one says how many were left out.
TEST_F(TriviaSettingsTest, NotesComeAFewAMinuteHoweverOftenTheyRecur) {
  // The manual clock stands still during the hundred loads, so they all fall into the same minute
  // however long they take.
  ManualClock clock(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0));
  ScopedClock scope(clock);
  const std::string broken = "[Game]\r\nQuestionsPerGame=many\r\n";
  for (int i = 0; i < 100; ++i) Load(broken);
  ASSERT_EQ(notes_.size(), static_cast<size_t>(TqvTrivia::kNoteBurst));
  EXPECT_NE(notes_[0].find("QuestionsPerGame=\"many\" is no number"), std::string::npos) << notes_[0];
  // After a minute one more note gets through and carries the count of those held back: with a
  // burst of 5, for example, 95 of the 100. It must be a single new entry, not a replay of the
  // others.
  clock.AdvanceMs(60 * 1000);
  Load(broken);
  ASSERT_EQ(notes_.size(), static_cast<size_t>(TqvTrivia::kNoteBurst) + 1);
  EXPECT_NE(notes_.back().find("QuestionsPerGame=\"many\" is no number"), std::string::npos) << notes_.back();
  EXPECT_NE(notes_.back().find("(" + std::to_string(100 - TqvTrivia::kNoteBurst) + " similar lines left out)"),
            std::string::npos)
      << notes_.back();
}

}  // namespace
}  // namespace trivia_settings_test
}  // namespace qv
