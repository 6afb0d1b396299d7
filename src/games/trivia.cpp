// The trivia game: its states, questions, answers, points and winners.
#include "games/trivia.h"

#include <algorithm>
#include <limits>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "games/trivia_load_thread.h"

namespace qv {

namespace {


// A TDateTime counts days, so the seconds become milliseconds and then a fraction of a day.
TDateTime AddSeconds(TDateTime t, double seconds) { return t + seconds * 1000.0 / kMsPerDay; }

// Whole milliseconds from a to b.
std::int64_t MsBetween(TDateTime a, TDateTime b) { return Round((b - a) * kMsPerDay); }

bool StartsAsBotName(const std::string& name) { return !name.empty() && name[0] == '['; }
bool StartsAsTouristName(const std::string& name) { return !name.empty() && name[0] == '"'; }

// The characters that may stand on either side of an answer in a chat line.
bool IsAnswerBoundary(char c) {
  // The cast matters for 0xBF and 0xA1: where plain char is signed they would be negative and
  // match no label.
  switch (static_cast<unsigned char>(c)) {
    case '.': case ',': case ':': case ';': case '!': case '?': case 0xBF: case 0xA1: case ' ': return true;
    default: return false;
  }
}

}  // namespace

TqvTrivia::TqvTrivia() {
  SetBuiltInTexts();
  Fire(OnTextsChange);
  // These values equal the field initialisers, so the setters find nothing to change.
  SetQuestionsPerGame(10);
  SetMaxPointsPerQuestion(5);
  SetQuestionTimeout(25);
  SetPauseBetweenQuestions(15);
  SetPauseBetweenGames(0);
  SetAllowBotsToPlay(true);
  SetAllowTouristsToPlay(true);
}

TqvTrivia::~TqvTrivia() {
  // The workers report nothing more: a report one waits for is refused, so it
  // ends after the line in hand and is joined here.
  if (worker_) {
    worker_->OnProgress = nullptr;
    worker_->OnTerminate = nullptr;
    worker_->Stop();
  }
  // All workers are told to stop before the first join, so they wind down side by side instead of
  // one after another.
  for (auto& worker : ended_) worker->Stop();
  if (worker_) worker_->Join();
  for (auto& worker : ended_) worker->Join();
}

// Handlers run inside the step that fires them and may call back into the game, so callers set the
// state a handler may read before firing.
void TqvTrivia::Fire(const Event& event) {
  if (event) event(*this);
}

// The current value is written at once, so the reader need not wait for the next change of state;
// null ends the copying.
void TqvTrivia::KeepPlayingIn(bool* copy) {
  playingCopy_ = copy;
  if (playingCopy_) *playingCopy_ = IsPlaying();
}

// The new state and the reader's copy are both in place before OnStateChange, so a handler sees
// them agree. Setting the same state again raises nothing.
void TqvTrivia::SetState(TqvTriviaState state) {
  if (state_ == state) return;
  state_ = state;
  wake_();
  if (playingCopy_) *playingCopy_ = IsPlaying();
  Fire(OnStateChange);
}

void TqvTrivia::Output(const std::string& text) {
  // The 2 covers the NUL that opens an empty buffer and the one that ends this text. A text that
  // does not fit is dropped whole, and one note covers all drops until TakeOutput.
  if (output_.size() + text.size() + 2 > kMaxOutputBytes) {
    if (!outputLimitNoted_) Note("Trivia output nobody takes is over " + IntToStr(static_cast<std::int64_t>(
                                     kMaxOutputBytes)) + " bytes; later announcements dropped");
    outputLimitNoted_ = true;
    return;
  }
  if (output_.empty()) output_ += '\0';
  output_ += text;
  output_ += '\0';
  Fire(OnOutput);
}

std::string TqvTrivia::TakeOutput() {
  std::string out;
  // The swap leaves the buffer empty, so the next text opens it with a NUL again and a new
  // overflow is noted anew.
  out.swap(output_);
  outputLimitNoted_ = false;
  return out;
}

// ---- states ---------------------------------------------------------------------------------

bool TqvTrivia::TickIdle() const {
  // An ended worker keeps the tick busy in any state, because Tick is what joins it.
  return ended_.empty() && (state_ == TqvTriviaState::Stopped || state_ == TqvTriviaState::Paused);
}

// A call takes at most one step of the game. A script's verdict is looked at before the deadline,
// so a GoodAnswer given just before time runs out still beats the reveal.
void TqvTrivia::Tick(bool visible, const std::string& world, const std::string& universe) {
  JoinEndedWorkers();
  const TDateTime now = VrtNow();
  switch (state_) {
    case TqvTriviaState::Playing:
      // The deadline is left as it is while the game is held, so a step that fell due meanwhile is
      // taken on the first tick after the game resumes.
      if (!visible) {
        SetState(TqvTriviaState::Held);
        return;
      }
      // A verdict that arrives when no question is open is dropped here. An empty name means
      // NoAnswer and reveals; a name that AwardAnswer refuses leaves the question open until its
      // deadline.
      if (question_.Solved) {
        question_.Solved = false;
        if (phase_ == TqvTriviaPhase::Open) {
          std::string name = pendingName_;
          pendingName_.clear();
          if (!name.empty())
            AwardAnswer(name, pendingCitizen_, pendingSession_);
          else
            RevealAnswer();
        }
        return;
      }
      if (MsBetween(now, nextEventTime_) > 0) return;
      if (phase_ == TqvTriviaPhase::Open) {
        // An open question has timed out. Otherwise the pause is over and the next question
        // follows, or the game ends once the count is reached. A withdrawn question was taken off
        // the count, so it comes back through the middle branch.
        RevealAnswer();
      } else if (questionsAsked_ < gameQuestionsPerGame_) {
        AskNextQuestion();
      } else {
        phase_ = TqvTriviaPhase::NoQuestion;
        std::int32_t minutes = GetPauseBetweenGames();
        if (minutes > 0) {
          nextEventTime_ = AddSeconds(now, 60.0 * minutes);
          SetState(TqvTriviaState::Waiting);
        } else {
          SetState(TqvTriviaState::Stopped);
        }
        // The state has left Playing by now, so winner handlers see a finished game and can award
        // nothing more.
        AnnounceWinners();
      }
      return;
    case TqvTriviaState::Waiting:
      // When StartGame refuses, for example during a conversion, the time stays in the past and
      // the next tick tries again.
      if (MsBetween(nextEventTime_, now) >= 0) StartGame(visible, world, universe);
      return;
    case TqvTriviaState::Held:
      if (visible) StartGame(visible, world, universe);
      return;
    case TqvTriviaState::Stopped:
    case TqvTriviaState::Paused:
      return;
  }
}

// Resumes a paused or held game, confirms a running one, or starts a new one from Stopped or
// Waiting. Resuming needs the world and universe the game began in; elsewhere it returns false and
// the game stays as it was.
bool TqvTrivia::StartGame(bool visible, const std::string& world, const std::string& universe) {
  if (questionCount_ == 0 || loading_ || !visible) return false;
  if (state_ == TqvTriviaState::Paused || state_ == TqvTriviaState::Held) {
    if (!SameText(world, gameWorld_) || !SameText(universe, gameUniverse_)) return false;
    SetState(ResumedState());
    return true;
  }
  if (state_ == TqvTriviaState::Playing) return true;
  gameWorld_ = world;
  gameUniverse_ = universe;
  questionsAsked_ = 0;
  winnerCount_ = 0;
  winnerIndex_ = 0;
  currentPoints_ = 0;
  currentSession_ = 0;
  allowWhisper_ = false;
  // The rules are copied so that changed settings do not alter a game under way. The play-order
  // position is not reset, so a new game goes on where the last one ended.
  gameTimeout_ = GetQuestionTimeout();
  gameMaxPoints_ = GetMaxPointsPerQuestion();
  gameQuestionsPerGame_ = GetQuestionsPerGame();
  gamePause_ = GetPauseBetweenQuestions();
  gameAllowBots_ = allowBots_;
  gameAllowTourists_ = allowTourists_;
  // Starting as Closed with a pause running lets Tick ask the first question by the same path as
  // the later ones.
  phase_ = TqvTriviaPhase::Closed;
  SetState(TqvTriviaState::Playing);
  // The lists are emptied after OnStateChange but before OnGameStart, so a script that adds
  // players for this game has to do it from OnGameStart on.
  scores_.Clear();
  sessions_.Clear();
  citizens_.Clear();
  ClearPlayers();
  listLimitNoted_ = false;
  nextEventTime_ = AddSeconds(VrtNow(), gamePause_);
  // Each announcement follows this pattern: the flag is cleared, the first event may set it to
  // silence the text, and it is cleared again before the second event. Setting it beforehand has
  // no effect.
  suppressed_ = false;
  Fire(OnGameStart);
  if (!suppressed_) Output(Format("%s %d", GetMessage("text16"), gameQuestionsPerGame_));
  suppressed_ = false;
  Fire(OnGameStarted);
  return true;
}

bool TqvTrivia::PauseGame() {
  if (state_ != TqvTriviaState::Playing && state_ != TqvTriviaState::Waiting) return false;
  pausedWhileWaiting_ = state_ == TqvTriviaState::Waiting;
  if (phase_ == TqvTriviaPhase::Open) {
    // The position has not moved: the same question is asked again on resuming.
    phase_ = TqvTriviaPhase::Withdrawn;
    // Paused at 4/10, the count drops to 3, so the question is announced as 4/10 again once its
    // old deadline has passed after resuming.
    --questionsAsked_;
  }
  SetState(TqvTriviaState::Paused);
  return true;
}

// What a paused or held game goes back to: the state it was paused in.
TqvTriviaState TqvTrivia::ResumedState() const {
  return state_ == TqvTriviaState::Paused && pausedWhileWaiting_ ? TqvTriviaState::Waiting : TqvTriviaState::Playing;
}

// Stopping announces no winners; the scores stay readable until StartGame clears them.
bool TqvTrivia::StopGame() {
  if (state_ != TqvTriviaState::Playing && state_ != TqvTriviaState::Paused && state_ != TqvTriviaState::Waiting)
    return false;
  SetState(TqvTriviaState::Stopped);
  return true;
}

bool TqvTrivia::SetNextGameTime(TDateTime when) {
  if (state_ != TqvTriviaState::Waiting && state_ != TqvTriviaState::Stopped && state_ != TqvTriviaState::Paused)
    return false;
  // The time is stored first so that OnStateChange handlers read the new one. For a game paused
  // while playing, it becomes the time of that game's next step, not of a new game.
  nextEventTime_ = when;
  if (state_ == TqvTriviaState::Stopped)
    SetState(TqvTriviaState::Waiting);
  else if (state_ == TqvTriviaState::Paused)
    SetState(ResumedState());
  else
    Fire(OnStateChange);
  return true;
}

// Zero or less makes the step due on the next tick. On an open question this also changes the
// points, because AwardAnswer measures the time left against this deadline.
void TqvTrivia::SetThisTimeout(std::int32_t seconds) {
  if (state_ == TqvTriviaState::Playing && (phase_ == TqvTriviaPhase::Open || phase_ == TqvTriviaPhase::Closed))
    nextEventTime_ = AddSeconds(VrtNow(), seconds);
}

void TqvTrivia::SetQuestionIndex(std::int64_t k) {
  // The smallest 64-bit value has no positive counterpart and negating it would overflow, so the
  // largest value stands in. AskNextQuestion brings the position into range.
  nextPosition_ = k < 0 ? (k == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                          : -k)
                        : k;
}

// ---- questions and answers ------------------------------------------------------------------

void TqvTrivia::AskNextQuestion() {
  if (questionCount_ == 0) return;
  // Points set by a script hold for one question only, so they must be set after this, for
  // instance in OnQuestion.
  pointsOverride_ = 0;
  pendingName_.clear();
  phase_ = TqvTriviaPhase::Open;
  // The play order wraps: position 12 of 10 questions becomes 2. The position moves on only when
  // the question is answered or revealed, which lets a paused one be asked again.
  nextPosition_ %= questionCount_;
  std::int64_t position = nextPosition_;
  if (!FetchQuestion(position))
    Note("Trivia question at place " + IntToStr(position) + " of " + refFile_ +
         " cannot be read; it is asked without texts");
  ++questionsAsked_;
  std::string category = question_.Category.empty() ? std::string() : Format(" (%s)", question_.Category);
  // The separator becomes a NUL, which the pending output uses as a line break, so a question can
  // span several lines.
  std::string text = ReplaceAll(question_.Question, std::string(1, question_.Separator), std::string(1, '\0'));
  std::string announcement = Format("%d/%d - %s%s:  %s", questionsAsked_, gameQuestionsPerGame_,
                                    RandomPhrase(NextQuestionPhrases), category, text);
  const TDateTime now = VrtNow();
  questionStartTime_ = now;
  // The deadline is set before OnQuestion, so a handler can still change it with SetThisTimeout.
  nextEventTime_ = AddSeconds(now, gameTimeout_);
  suppressed_ = false;
  Fire(OnQuestion);
  if (!suppressed_) Output(announcement);
  suppressed_ = false;
  Fire(OnQuestionAsked);
}

// Uses the permissions copied at the game's start, not the current settings.
bool TqvTrivia::NameMayPlay(const std::string& name) const {
  if (StartsAsBotName(name) && !gameAllowBots_) return false;
  if (StartsAsTouristName(name) && !gameAllowTourists_) return false;
  return true;
}

void TqvTrivia::CheckAnswer(const std::string& chatText, const std::string& speakerName, std::int32_t citizen,
                            std::int32_t session, const std::string& world, const std::string& universe) {
  (void)world;
  (void)universe;
  if (speakerName.empty() || state_ != TqvTriviaState::Playing || phase_ != TqvTriviaPhase::Open ||
      question_.AnswersBlocked || question_.Solved)
    return;
  // A filled player list replaces the bot and tourist check here, but AwardAnswer makes that check
  // again, so listing a bot does not let it score where bots are barred.
  if (!players_.empty()) {
    if (players_.count(LowerCase(speakerName)) == 0) return;
  } else if (!NameMayPlay(speakerName)) {
    return;
  }
  // The added blanks give the first and last word a neighbour to test, and the search bounds keep
  // both neighbours inside the text. "It's Paris!" becomes " it's paris! ", where "paris" stands
  // between a blank and "!".
  const std::string framed = " " + LowerCase(Trim(chatText)) + " ";
  for (const std::string& answer : question_.Answers) {
    const std::string wanted = Trim(LowerCase(answer));
    // An empty answer would be found at any place, so it is skipped.
    if (wanted.empty()) continue;
    // Every place counts: "parisian? no, paris" answers "paris".
    for (size_t at = framed.find(wanted, 1); at != std::string::npos && at + wanted.size() < framed.size();
         at = framed.find(wanted, at + 1)) {
      if (IsAnswerBoundary(framed[at - 1]) && IsAnswerBoundary(framed[at + wanted.size()])) {
        AwardAnswer(speakerName, citizen, session);
        return;
      }
    }
  }
}

std::string TqvTrivia::ScoreName(const std::string& name, std::int32_t citizen) {
  return StartsAsBotName(name) && citizen > 0 ? Format("%s (%d)", name, citizen) : name;
}

// A known key is updated even when the list is full; only new keys are refused. Both lists share
// one flag, reset when a game starts, so the limit is noted once a game.
void TqvTrivia::PutRegistration(TStringList& list, const std::string& key, std::int64_t value) {
  int index = list.IndexOfName(key);
  if (index >= 0) {
    list.Put(index, key + "=" + IntToStr(value));
  } else if (list.Count() < kMaxListEntries) {
    list.Add(key + "=" + IntToStr(value));
  } else if (!listLimitNoted_) {
    listLimitNoted_ = true;
    Note("Trivia keeps at most " + IntToStr(kMaxListEntries) + " players a game; " + UrlDecode(key) +
         " and later ones are not recorded");
  }
}

void TqvTrivia::RegisterPlayer(const std::string& name, std::int32_t citizen, std::int32_t session) {
  if (name.empty()) return;
  // Encoding keeps a "=" in a name from being read as the end of the key.
  std::string key = UrlEncode(ScoreName(name, citizen));
  PutRegistration(sessions_, key, session);
  PutRegistration(citizens_, key, citizen);
}

void TqvTrivia::AwardAnswer(const std::string& name, std::int32_t citizen, std::int32_t session) {
  // CheckAnswer, Tick and outside callers all arrive here, so the conditions are tested again.
  // Closing the phase below makes the first award for a question the only one.
  if (name.empty() || state_ != TqvTriviaState::Playing || phase_ != TqvTriviaPhase::Open || !NameMayPlay(name))
    return;
  const TDateTime now = VrtNow();
  // The maximum times the fraction of the time left, rounded down, plus one;
  // counted in whole milliseconds so equal times give equal points.
  std::int64_t computed = gameMaxPoints_;
  // An answer within the first second earns the maximum. With 5 points and 25 seconds, an answer
  // after 10 seconds leaves 15000 of 25000 ms: 5 * 15000 / 25000 is 3, plus one gives 4. At or
  // past the deadline it is 1. The wide type keeps the product from overflowing.
  if (MsBetween(questionStartTime_, now) >= 1000) {
    std::int64_t total = MsBetween(questionStartTime_, nextEventTime_);
    std::int64_t left = std::max<std::int64_t>(0, MsBetween(now, nextEventTime_));
    __int128 scaled = total > 0 ? static_cast<__int128>(gameMaxPoints_) * left / total : 0;
    computed = std::min<std::int64_t>(gameMaxPoints_, static_cast<std::int64_t>(scaled) + 1);
  }
  phase_ = TqvTriviaPhase::Closed;
  // This overwrites the deadline the points were computed from, so it must come after them. The
  // pause is the current setting, not the game's copy, so a change takes effect during a game.
  nextEventTime_ = AddSeconds(now, GetPauseBetweenQuestions());
  currentPoints_ = pointsOverride_ > 0 ? pointsOverride_ : ClampToInt32(computed);
  currentSession_ = session;
  suppressed_ = false;
  Fire(OnAnswer);
  // An OnAnswer handler may have called SetQuestionPoints, so the override is read again. The
  // score is added only afterwards: GetScore still gives the old total in OnAnswer and the new one
  // in OnAnswerDone.
  if (pointsOverride_ > 0) currentPoints_ = pointsOverride_;
  const int points = currentPoints_;
  // The word depends on the number: 1 takes text13, 2 to 4 take text14, and the rest, such as 5,
  // take text15.
  std::string word = points >= 2 && points <= 4 ? GetMessage("text14")
                     : points == 1              ? GetMessage("text13")
                                                : GetMessage("text15");
  const std::string scoreName = ScoreName(name, citizen);
  const std::string key = UrlEncode(scoreName);
  int index = scores_.IndexOfName(key);
  if (index >= 0) {
    std::int64_t total = StrToInt64Def(scores_.ValueFromIndex(index), 0) + points;
    scores_.Put(index, key + "=" + IntToStr(total));
  } else {
    // A first score goes at the end of the list, which gives AnnounceWinners its order for ties.
    scores_.Add(key + "=" + IntToStr(points));
  }
  PutRegistration(sessions_, key, session);
  PutRegistration(citizens_, key, citizen);
  std::string announcement = Format("%s, %s:  %s.  %s %d %s", RandomPhrase(CorrectPhrases), scoreName,
                                    question_.FirstAnswer(), GetMessage("text12"), points, word);
  if (!suppressed_) Output(announcement);
  suppressed_ = false;
  Fire(OnAnswerDone);
  // The position moves last, so handlers of both events still read this question's place. An index
  // they set is also raised by one.
  ++nextPosition_;
}

void TqvTrivia::RevealAnswer() {
  phase_ = TqvTriviaPhase::Closed;
  // Clears what the previous award left, since OnAnswer handlers tell a timeout by these zeros.
  currentSession_ = 0;
  currentPoints_ = 0;
  nextEventTime_ = AddSeconds(VrtNow(), GetPauseBetweenQuestions());
  suppressed_ = false;
  Fire(OnAnswer);
  // A question that could not be read has no answer to show: the phrase alone.
  if (!suppressed_) Output(TrimRight(Format("%s  %s", RandomPhrase(TimesUpPhrases), question_.FirstAnswer())));
  suppressed_ = false;
  Fire(OnAnswerDone);
  ++nextPosition_;
}

// Only notes the verdict; until Tick acts on it, CheckAnswer ignores chat, and a second verdict
// replaces the first.
void TqvTrivia::GoodAnswer(const std::string& name, std::int32_t citizen, std::int32_t session) {
  pendingName_ = name;
  pendingCitizen_ = citizen;
  pendingSession_ = session;
  question_.Solved = true;
}

void TqvTrivia::NoAnswer() {
  pendingName_.clear();
  question_.Solved = true;
}

void TqvTrivia::AddPlayer(const std::string& name) {
  std::string trimmed = Trim(name);
  // Once the full list was said, a name left out costs neither a search nor a line.
  if (trimmed.empty() || playersLimitNoted_) return;
  std::string key = LowerCase(trimmed);
  // Duplicates are sorted out before the limit is tested, so repeating a listed name on a full
  // list raises no note.
  if (players_.count(key) != 0) return;
  if (players_.size() >= static_cast<std::size_t>(kMaxListEntries)) {
    playersLimitNoted_ = true;
    Note("Trivia keeps at most " + IntToStr(kMaxListEntries) + " players in its list; " + QuotedForReport(trimmed) +
         " and later ones not added");
    return;
  }
  players_.insert(std::move(key));
}

void TqvTrivia::ClearPlayers() {
  players_.clear();
  // Clearing the flag as well lets AddPlayer accept names again.
  playersLimitNoted_ = false;
}

int TqvTrivia::GetAnswers(TStringList* list) const {
  if (!list) return 0;
  list->Clear();
  for (const std::string& answer : question_.Answers) list->Add(answer);
  return question_.AnswerCount();
}

std::int64_t TqvTrivia::GetScore(const std::string& scoreName) const {
  // Expects the name as ScoreName builds it, so a bot with citizen number 12 is found as "[Bob]
  // (12)" and not as "[Bob]".
  int index = scores_.IndexOfName(UrlEncode(scoreName));
  return index < 0 ? 0 : StrToInt64Def(scores_.ValueFromIndex(index), 0);
}

// ---- the end of a game ------------------------------------------------------------------------

void TqvTrivia::AnnounceWinners() {
  if (scores_.Empty()) {
    winnerCount_ = 0;
    winnerIndex_ = 0;
    currentPoints_ = 0;
    currentSession_ = 0;
    suppressed_ = false;
    Fire(OnWinner);
    if (!suppressed_) Output(GetMessage("text3"));
    suppressed_ = false;
    Fire(OnWinnerDone);
    return;
  }
  struct Score {
    std::string key;
    std::string name;
    std::int64_t points;
  };
  std::vector<Score> ranked;
  for (int i = 0; i < scores_.Count(); ++i) {
    // The encoded key is kept beside the readable name because the session is looked up by it
    // later.
    std::string key = scores_.Names(i);
    ranked.push_back({key, UrlDecode(key), StrToInt64Def(scores_.ValueFromIndex(i), 0)});
  }
  // Equal points keep the order in which the players first scored.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Score& a, const Score& b) { return a.points > b.points; });
  // The top list covers the three highest different totals with all who hold them: 9, 7, 7, 5 and
  // 2 list the first four players. There is at least one score here, so back() has a value.
  std::vector<std::int64_t> distinct;
  for (const Score& s : ranked)
    if (distinct.size() < 3 && (distinct.empty() || distinct.back() != s.points)) distinct.push_back(s.points);
  std::string top;
  for (const Score& s : ranked) {
    if (s.points < distinct.back()) break;
    if (!top.empty()) top += ", ";
    top += s.name + " " + IntToStr(s.points);
  }
  const std::int64_t best = ranked.front().points;
  // The pointers refer into ranked, which must not change from here on.
  std::vector<const Score*> winners;
  std::string names;
  for (const Score& s : ranked) {
    if (s.points != best) break;
    winners.push_back(&s);
    names = names.empty() ? s.name : Format("%s & %s", names, s.name);
  }
  winnerCount_ = static_cast<std::int32_t>(winners.size());
  // Sets the current points, session and index for one winner before firing, so a handler reads
  // them through the getters. A winner with no recorded session gets 0.
  auto eachWinner = [&](const Event& event) {
    for (size_t i = 0; i < winners.size(); ++i) {
      currentPoints_ = ClampToInt32(winners[i]->points);
      currentSession_ = StrToIntDef(sessions_.Values(winners[i]->key), 0);
      winnerIndex_ = static_cast<std::int32_t>(i + 1);
      Fire(event);
    }
  };
  suppressed_ = false;
  eachWinner(OnWinner);
  // The flag is tested once after all OnWinner calls, so the last handler to set it decides for
  // both lines.
  if (!suppressed_) {
    Output(GetMessage("text18") + " " + top);
    Output(Format("**** %s **** %s %d", names, GetMessage(winners.size() == 1 ? "text1" : "text2"), best));
  }
  suppressed_ = false;
  eachWinner(OnWinnerDone);
}

}  // namespace qv
