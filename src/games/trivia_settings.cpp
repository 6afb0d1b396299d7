// The trivia game's settings, phrase lists and message texts, and the
// trivia settings file that can replace them.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/text.h"
#include "games/trivia.h"

namespace qv {

namespace {

// Keeps the trivia game's numbers within their minimums and supplies the wording it shows, from
// the built-in tables below or from an INI file. SetBuiltInTexts fills the phrase lists and two
// message lists: Messages, which a load may overwrite, and BuiltInMessages, which stays as the
// reference for status texts. LoadSettings sends numbers and switches through the same setters
// other callers use, so limits and change events apply there too, then rebuilds the phrase lists
// and patches Messages. Problems in the file are reported through Note and do not stop the load.
const char* const kNextQuestionPhrases[] = {
    "Here's the next question", "Try this one", "See if you know", "OK, I've got one for you",
    "Let me ask you this one then", "Your question is", "Here's one", "Can anyone tell me",
    "Tell me if you know", "Does anyone know", "Who knows"};
const char* const kTimesUpPhrases[] = {
    "That was a hard one.  The answer is:", "No one got that one.  The answer is:",
    ":( No correct answers.  The answer is:", "A tricky one, eh?  The answer is:",
    "Not so easy, was it?  The answer is:", "Tough one.  The answer is:"};
const char* const kCorrectPhrases[] = {"You are correct", "That's right", "You got it", "Bingo",
                                        "Uh, huh", "Yeppers", "This is correct", "Your answer is right"};
// Each entry is "key=text". The part before the first "=" is what LoadSettings looks up in the
// [Messages] section and what GetStatusText asks for, so renaming a key here breaks both.
const char* const kMessages[] = {
    "text1=has won with a score of",
    "text2=have won with a score of",
    "text3=No winners this game.  :(",
    "text12=You get",
    "text13=point",
    "text14=points",
    "text15=points",
    "text16=Let's start a new Trivia game!  Number of questions:",
    "text18=Top scores are:",
    "text19=stopped",
    "text20=paused",
    "text21=playing",
    "text22=playing (WFS)",
    "text23=waiting",
};

// N is deduced from the table, so phrases can be added to a table without touching a count.
template <size_t N>
void FillPhrases(TStringList& list, const char* const (&phrases)[N]) {
  list.Clear();
  for (const char* phrase : phrases) list.Add(phrase);
}

// The number n of a key "text<n>" (letters in any case, n written without
// sign or leading zeros), or 0.
std::int64_t TextKeyNumber(const std::string& key) {
  // At most 15 characters leaves at most 11 digits, so the sum below cannot overflow 64 bits.
  // Refusing a leading 0 gives each number one spelling: "text12" yields 12, while "text012" and
  // "text0" yield 0.
  if (key.size() < 5 || key.size() > 15 || !StartsText("text", key) || key[4] == '0') return 0;
  std::int64_t n = 0;
  for (size_t i = 4; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    n = n * 10 + (key[i] - '0');
  }
  return n;
}

}  // namespace

// BuiltInMessages is cleared before it is filled, so a second call does not double the entries.
// Messages is copied from it last and thereby loses whatever a settings file had put there.
void TqvTrivia::SetBuiltInTexts() {
  FillPhrases(NextQuestionPhrases, kNextQuestionPhrases);
  FillPhrases(TimesUpPhrases, kTimesUpPhrases);
  FillPhrases(CorrectPhrases, kCorrectPhrases);
  BuiltInMessages.Clear();
  for (const char* entry : kMessages) BuiltInMessages.Add(entry);
  Messages.Assign(BuiltInMessages);
}

void TqvTrivia::Note(const std::string& text) {
  // Without a listener the limiter is not consulted, so unheard notes do not count against it.
  if (!OnNote) return;
  // A script or a chat command can repeat what is noted as often as it likes.
  std::string line = text;
  if (!noteLimiter_.Allow(line)) return;
  try {
    OnNote(line);
  } catch (...) {
    // A log that cannot be written costs the line, never the game.
  }
}

// An empty list is answered before the draw, because there would be no valid index to pick.
std::string TqvTrivia::RandomPhrase(const TStringList& list) const {
  if (list.Empty()) return std::string();
  return list[static_cast<int>(RandomInt(list.Count()))];
}

// ---- the seven settings ---------------------------------------------------------------

std::int32_t TqvTrivia::Raised(std::int32_t& value, std::int32_t minimum) {
  // The raised value is written back into the field, which is why the getters built on this are
  // not const. No change event is fired for it.
  if (value < minimum) value = minimum;
  return value;
}

// Stores the value or the minimum, whichever is larger, and tells the listeners. Asking for a
// question timeout of 3 stores 5. An unchanged value returns early and fires nothing.
void TqvTrivia::ChangeSetting(std::int32_t& field, std::int32_t value, std::int32_t minimum) {
  if (field == value) return;
  field = std::max(value, minimum);
  Fire(OnSettingsChange);
}

// The minimums here are repeated in the setters below and in the kInts table of LoadSettings; all
// three places must agree.
std::int32_t TqvTrivia::GetQuestionsPerGame() { return Raised(questionsPerGame_, 1); }
std::int32_t TqvTrivia::GetMaxPointsPerQuestion() { return Raised(maxPoints_, 1); }
std::int32_t TqvTrivia::GetQuestionTimeout() { return Raised(questionTimeout_, 5); }
std::int32_t TqvTrivia::GetPauseBetweenQuestions() { return Raised(pauseBetweenQuestions_, 5); }
std::int32_t TqvTrivia::GetPauseBetweenGames() { return Raised(pauseBetweenGames_, 0); }
void TqvTrivia::SetQuestionsPerGame(std::int32_t value) { ChangeSetting(questionsPerGame_, value, 1); }
void TqvTrivia::SetMaxPointsPerQuestion(std::int32_t value) { ChangeSetting(maxPoints_, value, 1); }
void TqvTrivia::SetQuestionTimeout(std::int32_t value) { ChangeSetting(questionTimeout_, value, 5); }
void TqvTrivia::SetPauseBetweenQuestions(std::int32_t value) { ChangeSetting(pauseBetweenQuestions_, value, 5); }
void TqvTrivia::SetPauseBetweenGames(std::int32_t value) { ChangeSetting(pauseBetweenGames_, value, 0); }

void TqvTrivia::SetAllowBotsToPlay(bool value) {
  if (allowBots_ == value) return;
  allowBots_ = value;
  Fire(OnSettingsChange);
}

void TqvTrivia::SetAllowTouristsToPlay(bool value) {
  if (allowTourists_ == value) return;
  allowTourists_ = value;
  Fire(OnSettingsChange);
}

// ---- the settings file --------------------------------------------------------------------

void TqvTrivia::LoadSettings(const std::string& fileName, bool readGameSettings, bool readTexts) {
  if (!readGameSettings && !readTexts) return;
  // The name is remembered before the file is tried, so it is kept even when the load fails.
  settingsFile_ = fileName;
  TIniFile ini(fileName);
  if (!FileExists(fileName) || ini.LoadFailed()) {
    Note("Trivia settings file " + fileName + (ini.LoadFailed() ? " cannot be read (" + ini.LoadError() + ")" :
                                                                  " not found") + "; the trivia settings stay");
    // Fired on failure too, so a listener waiting for the end of a load hears of it either way.
    Fire(OnSettingsLoaded);
    return;
  }
  auto where = [&](const std::string& section, const std::string& key, const std::string& value) {
    return fileName + ": [" + section + "] " + key + "=" + QuotedForReport(value);
  };

  if (readGameSettings) {
    struct IntSetting {
      const char* key;
      std::int32_t minimum;
      std::int32_t (TqvTrivia::*get)();
      void (TqvTrivia::*set)(std::int32_t);
    };
    static const IntSetting kInts[] = {
        {"QuestionsPerGame", 1, &TqvTrivia::GetQuestionsPerGame, &TqvTrivia::SetQuestionsPerGame},
        {"MaxPointsPerQuestion", 1, &TqvTrivia::GetMaxPointsPerQuestion, &TqvTrivia::SetMaxPointsPerQuestion},
        {"QuestionTimeout", 5, &TqvTrivia::GetQuestionTimeout, &TqvTrivia::SetQuestionTimeout},
        {"PauseBetweenQuestions", 5, &TqvTrivia::GetPauseBetweenQuestions, &TqvTrivia::SetPauseBetweenQuestions},
        {"PauseBetweenGames", 0, &TqvTrivia::GetPauseBetweenGames, &TqvTrivia::SetPauseBetweenGames},
    };
    // Each setter that changes a value fires OnSettingsChange by itself, so one load can raise the
    // event several times.
    for (const IntSetting& s : kInts) {
      // Read through the getter first, so the value a note reports as kept already respects the
      // minimum.
      std::int32_t current = (this->*s.get)();
      if (!ini.ValueExists("Game", s.key)) continue;
      std::string text = ini.ReadString("Game", s.key, "");
      std::int32_t value = current;
      if (!TryStrToInt(text, value)) {
        Note(where("Game", s.key, text) + " is no number; " + IntToStr(current) + " kept");
        continue;
      }
      // This only reports; the raising itself happens in the setter. With QuestionTimeout=3 the
      // note says 5 is taken, and ChangeSetting stores 5.
      if (value < s.minimum)
        Note(where("Game", s.key, text) + " is below " + IntToStr(s.minimum) + "; " + IntToStr(s.minimum) +
             " taken");
      (this->*s.set)(value);
    }
    struct BoolSetting {
      const char* key;
      bool (TqvTrivia::*get)() const;
      void (TqvTrivia::*set)(bool);
    };
    static const BoolSetting kBools[] = {
        {"AllowBotsToPlay", &TqvTrivia::GetAllowBotsToPlay, &TqvTrivia::SetAllowBotsToPlay},
        {"AllowTouristsToPlay", &TqvTrivia::GetAllowTouristsToPlay, &TqvTrivia::SetAllowTouristsToPlay},
    };
    for (const BoolSetting& s : kBools) {
      if (!ini.ValueExists("Game", s.key)) continue;
      std::string text = ini.ReadString("Game", s.key, "");
      std::int32_t value = 0;
      // Switches are written as numbers: 0 is off and any other number is on. A word such as "yes"
      // is reported and the current state stays.
      if (!TryStrToInt(text, value)) {
        Note(where("Game", s.key, text) + " is no number; " + ((this->*s.get)() ? "1" : "0") + " kept");
        continue;
      }
      (this->*s.set)(value != 0);
    }
  }

  if (readTexts) {
    struct PhraseSection {
      const char* name;
      TStringList* list;
    };
    // Not static like the tables above, since it points at the lists of this particular object.
    const PhraseSection sections[] = {
        {"NextQuestion", &NextQuestionPhrases}, {"TimesUp", &TimesUpPhrases}, {"Correct", &CorrectPhrases}};
    for (const PhraseSection& section : sections) {
      TStringList& list = *section.list;
      // Cleared even when the file lacks the section, so phrases of an earlier load never survive;
      // the built-in ones return further down.
      list.Clear();
      std::string countText = ini.ReadString(section.name, "count", "");
      std::int32_t count = 0;
      // A missing count passes silently as 0; only one that is present but unreadable is noted.
      if (ini.ValueExists(section.name, "count") && !TryStrToInt(countText, count))
        Note(where(section.name, "count", countText) + " is no number; 0 taken");
      if (count > 0) {
        // Only the keys the section holds are looked at, however large the count.
        TStringList keys;
        ini.ReadSection(section.name, keys);
        std::vector<std::pair<std::int64_t, std::string>> numbered;
        for (int i = 0; i < keys.Count(); ++i) {
          std::int64_t n = TextKeyNumber(keys[i]);
          // Keys that are not of the "text<n>" form came back as 0 and drop out here, as do
          // numbers above the count.
          if (n >= 1 && n <= count) numbered.emplace_back(n, keys[i]);
        }
        // The stable sort keeps repeated numbers in the order they were read, which the duplicate
        // check below relies on. With count=3 and the keys text3, text1, TEXT1, text7, the numbers
        // kept are 3, 1, 1; sorted they are 1, 1, 3, and the second 1 is skipped.
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // 0 can stand for "none yet" because the kept numbers start at 1.
        std::int64_t last = 0;
        for (const auto& [n, key] : numbered) {
          if (n == last) continue;  // a repeated key: the first one counts
          last = n;
          std::string value = ini.ReadString(section.name, key, "");
          // Empty phrases are left out, so gaps in the numbering leave no blank entries for
          // RandomPhrase to draw.
          if (!value.empty()) list.Add(value);
        }
      }
      // A section that gave no usable phrase falls back to its own built-in table, so none of the
      // three lists ends up empty.
      if (list.Empty()) {
        if (section.list == &NextQuestionPhrases) FillPhrases(list, kNextQuestionPhrases);
        if (section.list == &TimesUpPhrases) FillPhrases(list, kTimesUpPhrases);
        if (section.list == &CorrectPhrases) FillPhrases(list, kCorrectPhrases);
      }
    }
    // Unlike the phrase lists, messages are replaced one by one: a key that is missing or empty in
    // the file keeps its present text, which may come from an earlier load. Keys unknown to
    // Messages are ignored.
    for (int i = 0; i < Messages.Count(); ++i) {
      std::string key = Messages.Names(i);
      std::string value = ini.ReadString("Messages", key, "");
      if (!value.empty()) Messages.Put(i, key + "=" + value);
    }
    Fire(OnTextsChange);
  }
  Fire(OnSettingsLoaded);
}

// Texts come from BuiltInMessages, so a settings file cannot change the status wording. States
// with a running count read like "playing 3/10": questions asked, then the questions of this game.
std::string TqvTrivia::GetStatusText() const {
  auto text = [&](const char* key) { return BuiltInMessages.Values(key); };
  auto withCount = [&](const char* key) {
    return Format("%s %d/%d", text(key), questionsAsked_, gameQuestionsPerGame_);
  };
  switch (state_) {
    case TqvTriviaState::Stopped: return text("text19");
    case TqvTriviaState::Playing: return withCount("text21");
    case TqvTriviaState::Paused: return withCount("text20");
    case TqvTriviaState::Waiting: return text("text23");
    case TqvTriviaState::Held: return withCount("text22");
  }
  // Reached only if state_ holds a value outside the five cases.
  return "?";
}

}  // namespace qv
