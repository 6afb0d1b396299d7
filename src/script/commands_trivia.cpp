// Trivia commands: a script loads questions and settings into its bot's
// trivia game, starts, pauses and stops games, reads and changes the
// settings (their minimums apply when a value is read), judges answers itself
// when it blocks the game's own judging, keeps the list of allowed players
// and reads the current question, the scores and the winners. Commands that
// need loaded questions, a playing game or a present avatar do nothing
// without them; results go only into existing variables of the right kind.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "games/trivia.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "script/action_script.h"
#include "script/bot_command_args.h"
#include "script/date_time_value.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"
#include "script/script_values.h"
#include "script/world_command_args.h"

namespace qv {

namespace {

TqvTrivia& Game(TqvScriptCall& c) { return *c.Bot.Trivia; }

// IfTriviaLoad file command: ".txt" questions (converted on a worker, only
// while the game is stopped) or ".ini" settings.
TqvFlow IfLoad(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string path = ScriptFileArg(c, c.ScriptFolder(), Field(rest));
  bool held = false;
  if (!path.empty() && c.Bot.IsPathAllowed(path) && FileExists(path)) {
    const std::string extension = ExtractFileExt(path);
    if (SameText(extension, ".txt")) {
      held = Game(c).IsStopped() && c.Bot.LoadTriviaQuestions(path, true);
    } else if (SameText(extension, ".ini")) {
      c.Bot.TriviaLoadSettings(path, true, true);
      held = true;
    }
  }
  return c.IfResult(held, rest);
}

// TriviaStart: the next game now, when the bot is visible, no game plays and
// questions are loaded. A game scheduled ends the main slice, so the game can
// act before the script goes on.
TqvFlow Start(TqvScriptCall& c) {
  TqvTrivia& game = Game(c);
  if (!c.Bot.IsVisible() || game.IsPlaying() || game.GetQuestionCount() < 1) return TqvFlow::Next;
  return game.SetNextGameTime(c.NowVrt) ? TqvFlow::EndMain : TqvFlow::Next;
}

enum ActionWord { kPause, kStop, kTriviaShuffle, kUnShuffle, kBlock, kNoAnswer, kClearPlayers, kKillAnnounce };

TqvFlow Action(TqvScriptCall& c) {
  TqvTrivia& game = Game(c);
  switch (c.Def->Variant) {
    case kPause: game.PauseGame(); break;
    case kStop: game.StopGame(); break;
    case kTriviaShuffle:
      if (game.GetQuestionCount() > 0) game.ShuffleOrder();
      break;
    case kUnShuffle:
      if (game.GetQuestionCount() > 0) game.ResetOrder();
      break;
    case kBlock: game.SetAnswersBlocked(true); break;
    case kNoAnswer: game.NoAnswer(); return TqvFlow::EndMain;
    case kClearPlayers: game.ClearPlayers(); break;
    default: game.SuppressAnnouncement(true); break;
  }
  return TqvFlow::Next;
}

// TriviaGoodAnswer &person: the winner of the open question, when present in
// the bot's world; the main slice ends either way.
TqvFlow GoodAnswer(TqvScriptCall& c) {
  const TqvASAvatar* person = c.Script.FindAvatarVar(c.FirstField());
  if (person != nullptr && c.Bot.IsInWorld()) {
    if (const TqvAvatar* present = c.Bot.Avatars->FindBySession(person->GetSession(), c.Bot.LoggedInUniverse))
      Game(c).GoodAnswer(present->GetName(), present->GetCitizen(), present->GetSession());
  }
  return TqvFlow::EndMain;
}

enum NumberWord {
  kQuestionCount,
  kScore,
  kWinners,
  kWinnerNumber,
  kPlayers,
  kQuestionsPerGame,
  kQuestionTimeout,
  kMaxPoints,
  kPauseQuestions,
  kPauseGames
};

// The Get words of numbers: into an existing "%" variable. Reading a setting
// raises a stored value below its minimum.
TqvFlow GetNumber(TqvScriptCall& c) {
  TqvTrivia& game = Game(c);
  std::int64_t value = 0;
  switch (c.Def->Variant) {
    case kQuestionCount: value = game.GetQuestionCount(); break;
    case kScore: value = game.GetCurrentPoints(); break;
    case kWinners: value = game.GetWinnerCount(); break;
    case kWinnerNumber: value = game.GetWinnerIndex(); break;
    case kPlayers: value = game.GetPlayerCount(); break;
    case kQuestionsPerGame: value = game.GetQuestionsPerGame(); break;
    case kQuestionTimeout: value = game.GetQuestionTimeout(); break;
    case kMaxPoints: value = game.GetMaxPointsPerQuestion(); break;
    case kPauseQuestions: value = game.GetPauseBetweenQuestions(); break;
    default: value = game.GetPauseBetweenGames(); break;
  }
  c.Script.SetNumVarInt(c.FirstField(), value);
  return TqvFlow::Next;
}

enum SetWord { kSetQuestionsPerGame, kSetQuestionTimeout, kSetMaxPoints, kSetPauseQuestions, kSetPauseGames,
               kSetScore, kSetThisTimeout };

// The Set words of numbers: any 32-bit value is stored; minimums apply on reading.
TqvFlow SetNumber(TqvScriptCall& c) {
  int value = 0;
  if (!IntArg(c.Script, c.FirstField(), value)) return TqvFlow::Next;
  TqvTrivia& game = Game(c);
  switch (c.Def->Variant) {
    case kSetQuestionsPerGame: game.SetQuestionsPerGame(value); break;
    case kSetQuestionTimeout: game.SetQuestionTimeout(value); break;
    case kSetMaxPoints: game.SetMaxPointsPerQuestion(value); break;
    case kSetPauseQuestions: game.SetPauseBetweenQuestions(value); break;
    case kSetPauseGames: game.SetPauseBetweenGames(value); break;
    case kSetScore: game.SetQuestionPoints(value); break;
    default: game.SetThisTimeout(value); break;
  }
  return TqvFlow::Next;
}

// TriviaSetQuestionIndex n: the play position becomes |n - 1| (n counts from
// 1). A number beyond 32 bits, or one whose |n - 1| is, is the run's fault.
TqvFlow SetQuestionIndex(TqvScriptCall& c) {
  double value = 0;
  if (!c.Script.GetNumberArg(c.FirstField(), value)) return TqvFlow::Next;
  const std::int32_t n = ScriptRound32(value, 1);
  Game(c).SetQuestionIndex(ScriptAbsRound32(static_cast<double>(CheckedSub32(n, 1)), 1));
  return TqvFlow::Next;
}

// TriviaGetQofQ %asked %ofGame: both must be "%" variables.
TqvFlow GetQofQ(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string asked = Field(rest), ofGame = Field(rest);
  if (!c.Script.IsNumVar(asked) || !c.Script.IsNumVar(ofGame)) return TqvFlow::Next;
  c.Script.SetNumVarInt(asked, Game(c).GetQuestionNumber());
  c.Script.SetNumVarInt(ofGame, Game(c).GetGameQuestionCount());
  return TqvFlow::Next;
}

enum StateTest { kIsStopped, kIsPlaying, kIsPaused, kIsWaiting, kIsPlayingWFS, kAllowsBots, kAllowsTourists };
constexpr int kNot = 8;  // variant bit of the IfTriviaIsNot... words

TqvFlow IfState(TqvScriptCall& c) {
  const TqvTrivia& game = Game(c);
  bool held = false;
  switch (c.Def->Variant & ~kNot) {
    case kIsStopped: held = game.IsStopped(); break;
    case kIsPlaying: held = game.IsPlaying(); break;
    case kIsPaused: held = game.IsPaused(); break;
    case kIsWaiting: held = game.IsWaiting(); break;
    case kIsPlayingWFS: held = game.IsPlayingWFS(); break;
    case kAllowsBots: held = game.GetAllowBotsToPlay(); break;
    default: held = game.GetAllowTouristsToPlay(); break;
  }
  if (c.Def->Variant & kNot) held = !held;
  return c.IfResult(held, c.Args);
}

enum ClockWord { kVrt, kLocal };

// TriviaGetNextGameVRT, TriviaGetNextGameLocal !var: 0 unless the game waits.
TqvFlow GetNextGame(TqvScriptCall& c) {
  TqvDateTime* target = c.Script.FindDateTimeVar(c.FirstField());
  if (target == nullptr) return TqvFlow::Next;
  const TqvTrivia& game = Game(c);
  TDateTime when = game.IsWaiting() ? game.GetNextEventTime() : 0;
  if (when != 0 && c.Def->Variant == kLocal) when = VrtToLocal(when);
  target->SetValue(when);
  return TqvFlow::Next;
}

// TriviaSetNextGameVRT, TriviaSetNextGameLocal !var: refused while a game plays or is held.
TqvFlow SetNextGame(TqvScriptCall& c) {
  TDateTime when = 0;
  if (!c.Script.GetDateTimeValue(c.FirstField(), when)) return TqvFlow::Next;
  Game(c).SetNextGameTime(c.Def->Variant == kLocal ? LocalToVrt(when) : when);
  return TqvFlow::Next;
}

enum TriviaTextWord { kMessage, kQuestion, kCategory, kSeparator, kAnswer };

// Texts of the current question, into an existing "$" variable.
TqvFlow GetTriviaText(TqvScriptCall& c) {
  const TqvTrivia& game = Game(c);
  std::string text;
  switch (c.Def->Variant) {
    case kMessage: text = game.GetQuestionMessage(); break;
    case kQuestion: text = game.GetQuestionText(); break;
    case kCategory: text = game.GetCategory(); break;
    case kSeparator: text = game.GetSeparator(); break;
    default: text = game.GetFirstAnswer(); break;
  }
  c.Script.SetAlphaVar(c.FirstField(), text);
  return TqvFlow::Next;
}

// TriviaGetAnswers /s_list: emptied, then every answer of the current question.
TqvFlow GetAnswers(TqvScriptCall& c) {
  const std::string field = c.FirstField();
  TqvPointerList* list = ListArg(c, field);
  if (list == nullptr) return TqvFlow::Next;
  TStringList answers;
  Game(c).GetAnswers(&answers);
  ReplaceListLines(c, *list, field, answers);
  return TqvFlow::Next;
}

// TriviaAddPlayer &person or $var.
TqvFlow AddPlayer(TqvScriptCall& c) {
  const std::string field = c.FirstField();
  std::string name;
  if (const TqvASAvatar* person = c.Script.FindAvatarVar(field))
    Game(c).AddPlayer(person->GetName());
  else if (c.Script.GetAlphaValue(field, name))
    Game(c).AddPlayer(name);
  return TqvFlow::Next;
}

// TriviaAddPlayers /s_list: every line.
TqvFlow AddPlayers(TqvScriptCall& c) {
  const TqvPointerList* list = ListArg(c, c.FirstField());
  for (int i = 0; list != nullptr && i < list->Count(); ++i) Game(c).AddPlayer((*list)[i]);
  return TqvFlow::Next;
}

enum SwitchWord { kAllowBots, kAllowTourists, kWhisper };

// TriviaAllowBotsToPlay, TriviaAllowTouristsToPlay, TriviaAllowWhisper on/off.
TqvFlow Switch(TqvScriptCall& c) {
  bool on = false;
  if (!ScriptOnOff(c.Script, c.FirstField(), on)) return TqvFlow::Next;
  TqvTrivia& game = Game(c);
  switch (c.Def->Variant) {
    case kAllowBots: game.SetAllowBotsToPlay(on); break;
    case kAllowTourists: game.SetAllowTouristsToPlay(on); break;
    default: game.SetAllowWhisper(on); break;
  }
  return TqvFlow::Next;
}

}  // namespace

void RegisterTriviaCommands(TqvCommandTable& table) {
  table.Add("IfTriviaLoad", IfLoad, 6300);
  table.Add("TriviaStart", Start, 6301);
  table.Add("TriviaPause", Action, 6302, kPause);
  table.Add("TriviaStop", Action, 6303, kStop);
  table.Add("TriviaShuffle", Action, 6304, kTriviaShuffle);
  table.Add("TriviaUnShuffle", Action, 6305, kUnShuffle);
  table.Add("TriviaQuestionsCount", GetNumber, 6306, kQuestionCount);
  table.Add("TriviaSetQuestionIndex", SetQuestionIndex, 6307);
  table.Add("TriviaGetQofQ", GetQofQ, 6308);
  table.Add("TriviaGetScore", GetNumber, 6309, kScore);
  table.Add("TriviaWinnersCount", GetNumber, 6310, kWinners);
  table.Add("TriviaGetWinnerNumber", GetNumber, 6311, kWinnerNumber);
  table.Add("IfTriviaIsStopped", IfState, 6312, kIsStopped);
  table.Add("IfTriviaIsNotStopped", IfState, 6312, kIsStopped | kNot);
  table.Add("IfTriviaIsPlaying", IfState, 6313, kIsPlaying);
  table.Add("IfTriviaIsNotPlaying", IfState, 6313, kIsPlaying | kNot);
  table.Add("IfTriviaIsPaused", IfState, 6314, kIsPaused);
  table.Add("IfTriviaIsNotPaused", IfState, 6314, kIsPaused | kNot);
  table.Add("IfTriviaIsWaiting", IfState, 6315, kIsWaiting);
  table.Add("IfTriviaIsNotWaiting", IfState, 6315, kIsWaiting | kNot);
  table.Add("IfTriviaIsPlayingWFS", IfState, 6316, kIsPlayingWFS);
  table.Add("IfTriviaIsNotPlayingWFS", IfState, 6316, kIsPlayingWFS | kNot);
  table.Add("TriviaGetNextGameVRT", GetNextGame, 6320, kVrt);
  table.Add("TriviaGetNextGameLocal", GetNextGame, 6320, kLocal);
  table.Add("TriviaSetNextGameVRT", SetNextGame, 6321, kVrt);
  table.Add("TriviaSetNextGameLocal", SetNextGame, 6321, kLocal);
  table.Add("TriviaBlockAnswers", Action, 6322, kBlock);
  table.Add("TriviaGoodAnswer", GoodAnswer, 6323);
  table.Add("TriviaNoAnswer", Action, 6324, kNoAnswer);
  table.Add("TriviaGetMsg", GetTriviaText, 6325, kMessage);
  table.Add("TriviaClearPlayers", Action, 6326, kClearPlayers);
  table.Add("TriviaAddPlayer", AddPlayer, 6327);
  table.Add("TriviaSetScore", SetNumber, 6328, kSetScore);
  table.Add("TriviaGetQuestion", GetTriviaText, 6329, kQuestion);
  table.Add("TriviaGetCategory", GetTriviaText, 6329, kCategory);
  table.Add("TriviaGetSeparator", GetTriviaText, 6329, kSeparator);
  table.Add("TriviaGetAnswer", GetTriviaText, 6329, kAnswer);
  table.Add("TriviaGetAnswers", GetAnswers, 6330);
  table.Add("TriviaSetThisTimeout", SetNumber, 6331, kSetThisTimeout);
  table.Add("TriviaAddPlayers", AddPlayers, 6332);
  table.Add("TriviaKillAnnounce", Action, 6333, kKillAnnounce);
  table.Add("TriviaGetQuestionsPerGame", GetNumber, 6334, kQuestionsPerGame);
  table.Add("TriviaSetQuestionsPerGame", SetNumber, 6335, kSetQuestionsPerGame);
  table.Add("TriviaGetQuestionTimeout", GetNumber, 6336, kQuestionTimeout);
  table.Add("TriviaSetQuestionTimeout", SetNumber, 6337, kSetQuestionTimeout);
  table.Add("TriviaGetMaxPointsPerQuestion", GetNumber, 6338, kMaxPoints);
  table.Add("TriviaSetMaxPointsPerQuestion", SetNumber, 6339, kSetMaxPoints);
  table.Add("TriviaGetPauseBetweenQuestions", GetNumber, 6340, kPauseQuestions);
  table.Add("TriviaSetPauseBetweenQuestions", SetNumber, 6341, kSetPauseQuestions);
  table.Add("TriviaGetPauseBetweenGames", GetNumber, 6342, kPauseGames);
  table.Add("TriviaSetPauseBetweenGames", SetNumber, 6343, kSetPauseGames);
  table.Add("IfTriviaAllowsBotsToPlay", IfState, 6344, kAllowsBots);
  table.Add("IfTriviaAllowsTouristsToPlay", IfState, 6345, kAllowsTourists);
  table.Add("TriviaAllowBotsToPlay", Switch, 6346, kAllowBots);
  table.Add("TriviaAllowTouristsToPlay", Switch, 6347, kAllowTourists);
  table.Add("TriviaPlayersCount", GetNumber, 6348, kPlayers);
  table.Add("TriviaAllowWhisper", Switch, 6349, kWhisper);
}

}  // namespace qv
