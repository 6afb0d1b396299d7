// TqvTrivia: one bot's trivia game. It asks questions from its question
// database, judges what people say, awards points to the first right answer
// (more for a faster one), reveals the answer when time runs out, pauses
// between questions and announces the winners; it may wait and start the next
// game by itself. It never talks to the world: what it wants said collects as
// pending output for the bot to take, and every step is announced through its
// events, so scripts can watch, replace the announcements or judge answers.
//
// The database side converts question source files on a worker thread
// (TqvTriviaLoadThread); the settings side holds the game's pace, phrases and
// message texts, which a trivia settings file can replace.
//
// Everything here runs on the service thread: the bot's tick, its chat and
// arrival handlers, scripts and chat commands, and the worker's reports,
// which the event loop runs between rounds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/tick_work.h"
#include "games/trivia_question.h"

namespace qv {

class TqvTriviaLoadThread;

enum class TqvTriviaState : std::uint8_t {
  Stopped = 0,
  Playing = 1,
  Paused = 2,
  Waiting = 3,  // for the next game
  Held = 4,     // a game in progress while the bot is not visible
};

enum class TqvTriviaPhase : std::uint8_t {
  NoQuestion = 0,
  Open = 1,
  Closed = 2,     // answered or timed out; the pause after it runs
  Withdrawn = 3,  // by a pause of the game
};

class TqvTrivia {
 public:
  using Event = std::function<void(TqvTrivia&)>;
  using LoadedEvent = std::function<void(TqvTrivia&, bool success, const std::string& errorText)>;

  // Lists fed by visitors and scripts keep at most this many entries.
  static constexpr int kMaxListEntries = 10000;
  // Pending output beyond this many bytes is dropped until the bot takes it.
  static constexpr std::size_t kMaxOutputBytes = 65536;
  // Notes past this many a minute are held back and counted.
  static constexpr int kNoteBurst = 20;

  TqvTrivia();
  // Stops a running conversion: its reports are refused and its thread joined.
  ~TqvTrivia();
  TqvTrivia(const TqvTrivia&) = delete;
  TqvTrivia& operator=(const TqvTrivia&) = delete;

  // ==== events (games/trivia.cpp) ============================================
  LoadedEvent OnLoaded;        // a conversion ended
  Event OnLoadProgress;        // the question count changed during a conversion
  Event OnStateChange;         // also when a next-game time is set while waiting
  Event OnQuestion;            // a question is about to be announced
  Event OnQuestionAsked;       // after that announcement
  Event OnAnswer;              // answered (points and session set) or timed out (both 0)
  Event OnAnswerDone;          // after that announcement
  Event OnGameStart;           // before the start announcement
  Event OnGameStarted;         // after it
  Event OnWinner;              // once per winner, or once with all zero when nobody scored
  Event OnWinnerDone;          // the same calls after the announcement
  Event OnSettingsChange;
  Event OnTextsChange;
  Event OnSettingsLoaded;
  Event OnOutput;              // a text was added to the pending output
  // Problems worth a log line: unusable settings, unreadable questions.
  std::function<void(const std::string&)> OnNote;

  // ==== question database (games/trivia_database.cpp) ==========================
  // 0 the conversion started, 1 one runs already (nothing changes), 2 the
  // source file does not exist. Starting stops the game. A source the
  // conversion cannot read fails it with the old database kept.
  int LoadQuestionFile(const std::string& sourceFile, const std::string& baseName, bool shuffle);
  // Loads the question at play-order position k; false while a conversion
  // runs or when anything fails (the question is then empty).
  bool FetchQuestion(std::int64_t k);
  // Rewrite the play order (0, 1, ..; or a random permutation) through a
  // temporary file; false when there is none, a conversion runs or the write fails.
  bool ResetOrder();
  bool ShuffleOrder();
  int GetQuestionCount() const { return questionCount_; }
  bool IsLoading() const { return loading_; }
  const std::string& GetSourceFile() const { return sourceFile_; }
  const std::string& GetDatFile() const { return datFile_; }
  const std::string& GetIdxFile() const { return idxFile_; }
  const std::string& GetRefFile() const { return refFile_; }
  const TqvTriviaQuestion& CurrentQuestion() const { return question_; }

  // ==== settings and texts (games/trivia_settings.cpp) ===========================
  // Getters store and return the value raised to its minimum; setters do
  // nothing for an unchanged value, else store it, apply the minimum and
  // raise OnSettingsChange.
  std::int32_t GetQuestionsPerGame();
  std::int32_t GetMaxPointsPerQuestion();
  std::int32_t GetQuestionTimeout();        // seconds
  std::int32_t GetPauseBetweenQuestions();  // seconds
  std::int32_t GetPauseBetweenGames();      // minutes; 0 stops after the last question
  bool GetAllowBotsToPlay() const { return allowBots_; }
  bool GetAllowTouristsToPlay() const { return allowTourists_; }
  void SetQuestionsPerGame(std::int32_t value);
  void SetMaxPointsPerQuestion(std::int32_t value);
  void SetQuestionTimeout(std::int32_t value);
  void SetPauseBetweenQuestions(std::int32_t value);
  void SetPauseBetweenGames(std::int32_t value);
  void SetAllowBotsToPlay(bool value);
  void SetAllowTouristsToPlay(bool value);
  // Reads a trivia settings file: the [Game] values, and the phrase sections
  // and [Messages] texts; nothing unless a flag is set. A file that is missing
  // or cannot be read changes nothing and is noted.
  void LoadSettings(const std::string& fileName, bool readGameSettings, bool readTexts);
  const std::string& GetSettingsFile() const { return settingsFile_; }
  // The game's state in words, from the built-in texts: "stopped",
  // "playing 3/10" and so on.
  std::string GetStatusText() const;
  // The phrase lists; one phrase is picked at random each time.
  TStringList NextQuestionPhrases, TimesUpPhrases, CorrectPhrases;
  // "textN=..." entries: the current texts, and the built-in ones.
  TStringList Messages, BuiltInMessages;
  std::string GetMessage(const std::string& key) const { return Messages.Values(key); }

  // ==== the game (games/trivia.cpp) ================================================
  // Once per bot tick, with whether the bot is visible in a world.
  void Tick(bool visible, const std::string& world, const std::string& universe);
  bool StartGame(bool visible, const std::string& world, const std::string& universe);
  bool PauseGame();
  bool StopGame();
  bool SetNextGameTime(TDateTime when);
  void AskNextQuestion();
  // Offers a chat line as an answer to the open question.
  void CheckAnswer(const std::string& chatText, const std::string& speakerName, std::int32_t citizen,
                   std::int32_t session, const std::string& world, const std::string& universe);
  void AwardAnswer(const std::string& name, std::int32_t citizen, std::int32_t session);
  void RevealAnswer();
  // Records session and citizen number under the person's score name.
  void RegisterPlayer(const std::string& name, std::int32_t citizen, std::int32_t session);
  // A script's verdict on the open question; the next tick awards or reveals it.
  void GoodAnswer(const std::string& name, std::int32_t citizen, std::int32_t session);
  void NoAnswer();
  // Stops CheckAnswer from judging, so that a script can judge instead.
  void SetAnswersBlocked(bool blocked) { question_.AnswersBlocked = blocked; }
  // Names allowed to answer; while empty everybody may.
  // Past kMaxListEntries names are left out, said once until the list is emptied.
  void AddPlayer(const std::string& name);
  void ClearPlayers();
  int GetPlayerCount() const { return static_cast<int>(players_.size()); }
  void SetQuestionPoints(std::int32_t points) { pointsOverride_ = points; }
  // While a question is open or closed: the next step becomes due in that many seconds.
  void SetThisTimeout(std::int32_t seconds);
  void SuppressAnnouncement(bool flag) { suppressed_ = flag; }
  bool IsAnnouncementSuppressed() const { return suppressed_; }
  void SetAllowWhisper(bool flag) { allowWhisper_ = flag; }
  bool GetAllowWhisper() const { return allowWhisper_; }
  // The next position becomes |k|.
  void SetQuestionIndex(std::int64_t k);

  // Readers.
  TqvTriviaState GetState() const { return state_; }
  TqvTriviaPhase GetPhase() const { return phase_; }
  bool IsPlaying() const { return state_ == TqvTriviaState::Playing; }
  bool IsPaused() const { return state_ == TqvTriviaState::Paused; }
  bool IsStopped() const { return state_ == TqvTriviaState::Stopped; }
  bool IsWaiting() const { return state_ == TqvTriviaState::Waiting; }
  bool IsPlayingWFS() const { return state_ == TqvTriviaState::Held; }
  // IsPlaying() also written to *copy (when given) on every change of state,
  // for a reader that asks on every line heard; the copy must outlive the game.
  void KeepPlayingIn(bool* copy);
  std::int32_t GetQuestionNumber() const { return questionsAsked_; }
  std::int32_t GetGameQuestionCount() const { return gameQuestionsPerGame_; }
  std::int64_t GetNextPosition() const { return nextPosition_; }
  TDateTime GetNextEventTime() const { return nextEventTime_; }
  std::int32_t GetCurrentPoints() const { return currentPoints_; }
  std::int32_t GetCurrentSession() const { return currentSession_; }
  std::int32_t GetWinnerIndex() const { return winnerIndex_; }
  std::int32_t GetWinnerCount() const { return winnerCount_; }
  const std::string& GetQuestionText() const { return question_.Question; }
  const std::string& GetCategory() const { return question_.Category; }
  std::string GetSeparator() const { return std::string(1, question_.Separator); }
  std::string GetFirstAnswer() const { return question_.FirstAnswer(); }
  const std::string& GetQuestionMessage() const { return question_.Message; }
  // Clears the list and copies the answers into it; 0 and nothing done without a list.
  int GetAnswers(TStringList* list) const;
  // The points of a score name; 0 when it has none.
  std::int64_t GetScore(const std::string& scoreName) const;
  // The name scores are kept under: a bot's name gets " (citizen)" when its
  // citizen number is above 0, which keeps apart bots of different owners.
  static std::string ScoreName(const std::string& name, std::int32_t citizen);

  // Pending output: announcements, each ended by a NUL (a line break).
  bool HasOutput() const { return !output_.empty(); }
  std::string TakeOutput();

  // Stopped or paused with no loader to join: Tick has nothing to do until
  // the state changes or a loader ends, which wake the owner's tick.
  bool TickIdle() const;
  void SetTickWake(TqvTickWake wake) { wake_ = wake; }

 private:
  // ---- database ----
  void OnWorkerProgress(TqvTriviaLoadThread& worker);
  void OnWorkerDone(TqvTriviaLoadThread& worker);
  void JoinEndedWorkers();
  bool WriteOrder(const std::vector<std::uint16_t>& order);
  // The number of play-order entries when .ref can be rewritten, else 0.
  int OrderEntries() const;
  // ---- settings ----
  void SetBuiltInTexts();
  std::int32_t Raised(std::int32_t& value, std::int32_t minimum);
  void ChangeSetting(std::int32_t& field, std::int32_t value, std::int32_t minimum);
  void Note(const std::string& text);
  std::string RandomPhrase(const TStringList& list) const;
  // ---- game ----
  void SetState(TqvTriviaState state);
  void Fire(const Event& event);
  void Output(const std::string& text);
  void AnnounceWinners();
  bool NameMayPlay(const std::string& name) const;
  void PutRegistration(TStringList& list, const std::string& key, std::int64_t value);

  // Database.
  std::unique_ptr<TqvTriviaLoadThread> worker_;
  std::vector<std::unique_ptr<TqvTriviaLoadThread>> ended_;
  // The worker whose completion is running: its thread waits for it to end.
  TqvTriviaLoadThread* reporting_ = nullptr;
  TqvTickWake wake_;
  bool loading_ = false;
  bool shuffleAfterLoad_ = false;
  int questionCount_ = 0;
  std::string sourceFile_, datFile_, idxFile_, refFile_;
  TqvTriviaQuestion question_;

  // Settings.
  std::int32_t questionsPerGame_ = 10;
  std::int32_t maxPoints_ = 5;
  std::int32_t questionTimeout_ = 25;
  std::int32_t pauseBetweenQuestions_ = 15;
  std::int32_t pauseBetweenGames_ = 0;
  bool allowBots_ = true;
  bool allowTourists_ = true;
  std::string settingsFile_;

  // Game.
  TqvTriviaState state_ = TqvTriviaState::Stopped;
  // Paused between games: resuming goes on waiting, not playing a game whose
  // questions are all asked (which would end it, and pay its winners, again).
  bool pausedWhileWaiting_ = false;
  TqvTriviaState ResumedState() const;
  bool* playingCopy_ = nullptr;
  TqvTriviaPhase phase_ = TqvTriviaPhase::NoQuestion;
  TDateTime nextEventTime_ = 0;
  TDateTime questionStartTime_ = 0;
  std::int32_t questionsAsked_ = 0;
  std::int64_t nextPosition_ = 0;
  // The snapshot taken when a game starts.
  std::int32_t gameTimeout_ = 25;
  std::int32_t gameMaxPoints_ = 5;
  std::int32_t gameQuestionsPerGame_ = 10;
  std::int32_t gamePause_ = 15;
  bool gameAllowBots_ = true;
  bool gameAllowTourists_ = true;
  std::string gameWorld_, gameUniverse_;
  // "encoded score name=points", "=session" and "=citizen".
  TStringList scores_, sessions_, citizens_;
  // Lower-cased (A..Z): names compare without regard to case, found at once however many.
  std::unordered_set<std::string> players_;
  std::string pendingName_;
  std::int32_t pendingCitizen_ = 0;
  std::int32_t pendingSession_ = 0;
  std::int32_t pointsOverride_ = 0;
  std::int32_t currentSession_ = 0;
  std::int32_t currentPoints_ = 0;
  std::int32_t winnerIndex_ = 0;
  std::int32_t winnerCount_ = 0;
  bool suppressed_ = false;
  bool allowWhisper_ = false;
  std::string output_;
  bool outputLimitNoted_ = false;
  bool listLimitNoted_ = false;
  bool playersLimitNoted_ = false;
  ReportLimiter noteLimiter_{kNoteBurst, 60 * 1000};
  // The database in use when a conversion started, back in use when its
  // source turns out unreadable or the new files cannot be written whole.
  // Last: a game's lines never read it.
  struct {
    std::string sourceFile, datFile, idxFile, refFile;
    int questionCount = 0;
    std::int64_t nextPosition = 0;
  } kept_;
};

}  // namespace qv
