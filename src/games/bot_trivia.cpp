// The bot's side of its trivia game: the game's hooks (script events
// 20001-20009, its speech, and the answer to a load asked for in chat), the
// question database named after the bot, the first tick's loading, the
// trivia tick, and the game's share of arrivals and chat.
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "dialogue/chat_state.h"
#include "games/trivia.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/response.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

namespace {

// A file setting that names only the folder it is resolved in names no file.
bool NamesOnlyFolder(const std::string& file, const std::string& folder) {
  auto bare = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  return SameText(bare(file), bare(folder));
}

}  // namespace

void TqvRoBot::CreateTrivia() {
  Trivia = std::make_unique<TqvTrivia>();
  TqvTrivia& game = *Trivia;
  game.SetTickWake(TqvTickWake(&TickWork, kTickTrivia));
  game.KeepPlayingIn(&Hearing.TriviaPlaying);
  game.OnOutput = [this](TqvTrivia& g) { OnTriviaSay(g); };
  game.OnLoaded = [this](TqvTrivia& g, bool success, const std::string& message) {
    OnTriviaLoaded(g, success, message);
  };
  game.OnQuestion = [this](TqvTrivia& g) { OnTriviaQuestionAsking(g); };
  game.OnQuestionAsked = [this](TqvTrivia& g) { OnTriviaQuestionAsked(g); };
  game.OnAnswer = [this](TqvTrivia& g) { OnTriviaQuestionClosing(g); };
  game.OnAnswerDone = [this](TqvTrivia& g) { OnTriviaQuestionClosed(g); };
  game.OnGameStart = [this](TqvTrivia& g) { OnTriviaGameStarting(g); };
  game.OnGameStarted = [this](TqvTrivia& g) { OnTriviaGameStarted(g); };
  game.OnWinner = [this](TqvTrivia& g) { OnTriviaGameEnding(g); };
  game.OnWinnerDone = [this](TqvTrivia& g) { OnTriviaGameEnded(g); };
  game.OnLoadProgress = [this](TqvTrivia& g) { ForwardTriviaNotice(g, "LoadProgress"); };
  game.OnStateChange = [this](TqvTrivia& g) { ForwardTriviaNotice(g, "StateChange"); };
  game.OnSettingsChange = [this](TqvTrivia& g) { ForwardTriviaNotice(g, "SettingsChange"); };
  game.OnTextsChange = [this](TqvTrivia& g) { ForwardTriviaNotice(g, "TextsChange"); };
  game.OnSettingsLoaded = [this](TqvTrivia& g) { ForwardTriviaNotice(g, "SettingsLoaded"); };
  // The game notes only what is wrong: the operator reads it in the journal too.
  game.OnNote = [this](const std::string& text) {
    LogTechMessage(BotName + ": " + text);
    JournalReport(Severity::Warning, text);
  };
}

std::string TqvRoBot::GetReservedPath() const { return Facilities ? Facilities->ReservedPath() : std::string(); }

bool TqvRoBot::LoadTriviaQuestions(const std::string& sourceFile, bool shuffle) {
  std::string folder = GetReservedPath();
  // Without the reserved folder the database would land wherever the process runs.
  if (folder.empty()) return false;
  return Trivia->LoadQuestionFile(sourceFile, Format("%sTriviaBot%d", folder, BotNumber + 1), shuffle) == 0;
}

void TqvRoBot::LoadTriviaAtStart() {
  if (NamesOnlyFolder(TriviaIniFile, ScriptBaseDir)) SetTriviaIniFile("");
  if (NamesOnlyFolder(TriviaQuestionFile, ScriptBaseDir)) SetTriviaQuestionFile("");
  if (!TriviaIniFile.empty() && FileExists(TriviaIniFile)) Trivia->LoadSettings(TriviaIniFile, true, true);
  if (TriviaQuestionFile.empty()) return;
  // A file that exists but cannot be read is said when its conversion fails.
  if (!FileExists(TriviaQuestionFile)) {
    Report(Severity::Warning, "TriviaQuestionFile " + TriviaQuestionFile + " does not exist; no trivia questions");
    return;
  }
  LoadTriviaQuestions(TriviaQuestionFile, true);
}

void TqvRoBot::StepTrivia() {
  if (!TickWork.Has(kTickTrivia)) return;
  Trivia->Tick(IsVisible(), CurrentWorld, LoggedInUniverse);
  if (Trivia->TickIdle()) TickWork.Clear(kTickTrivia);
}

void TqvRoBot::NoteTriviaPlayer(const std::string& name, std::int32_t citizen, std::int32_t session) {
  if (Trivia->IsPlaying() || Trivia->IsPaused() || Trivia->IsPlayingWFS()) Trivia->RegisterPlayer(name, citizen, session);
}

void TqvRoBot::OfferTriviaAnswer(std::int32_t speakerSession, const std::string& speakerName,
                                 const std::string& message, int chatType) {
  // Read from the bot's own line: most bots run no game.
  if (!Hearing.TriviaPlaying) return;
  // Said (0) and broadcast (1) lines always, whispers (2) while the game takes them.
  if (chatType != 0 && chatType != 1 && !(chatType == 2 && Trivia->GetAllowWhisper())) return;
  std::int32_t citizen = Avatars->GetCitizenBySession(speakerSession, LoggedInUniverse);
  Trivia->CheckAnswer(message, speakerName, citizen, speakerSession, CurrentWorld, LoggedInUniverse);
}

void TqvRoBot::OnTriviaSay(TqvTrivia& game) {
  if (game.HasOutput()) Say(game.TakeOutput());
}

namespace {

// The script's trivia event: result 0, the speaker's last text and the event
// text cleared, and for the winner events the scorer, when one scored, as the
// event speaker.
void RaiseTriviaEvent(TqvRoBot& bot, TqvTrivia& game, int eventId, bool withWinner) {
  if (!bot.ActionScript) return;
  TqvActionScript& script = *bot.ActionScript;
  TqvAwPerson& speaker = script.ChatPerson();
  script.EventResult = 0;
  speaker.SetLastLine("", speaker.GetLastLineTime(), speaker.GetLastLineKind());
  script.EventText.clear();
  if (withWinner && game.GetCurrentPoints() > 0) {
    bool present = false;
    const TqvAvatar* scorer = bot.Avatars->FindBySessionAny(game.GetCurrentSession(), bot.LoggedInUniverse, present);
    if (scorer != nullptr) speaker.CopyFrom(scorer);
  }
  bot.PlayScript(eventId);
}

}  // namespace

void TqvRoBot::OnTriviaLoaded(TqvTrivia& game, bool success, const std::string& message) {
  if (OnTriviaNotice) OnTriviaNotice(BotNumber, "Loaded");
  if (!success)
    Report(Severity::Warning,
           BotName + " could not convert the trivia questions of " + game.GetSourceFile() + ": " + message);
  if (ActionScript) {
    TqvActionScript& script = *ActionScript;
    TqvAwPerson& speaker = script.ChatPerson();
    script.EventResult = success ? 0 : -1;
    speaker.SetLastLine(message, speaker.GetLastLineTime(), speaker.GetLastLineKind());
    script.EventText = message;
    PlayScript(kEventOnTriviaLoaded);
  }
  // Only a load asked for in chat is answered, and only once.
  TqvChatState& chat = *Chat;
  if (!chat.TriviaLoadReplyPending || !chat.TriviaLoadReply) return;
  chat.TriviaLoadReplyPending = false;
  const TqvResponse& reply = *chat.TriviaLoadReply;
  const std::string ok = reply.Values ? reply.Values->Values("ok") : std::string();
  const std::string error = reply.Values ? reply.Values->Values("error") : std::string();
  // The game's message comes from a question file: it is no template.
  const std::string text = success ? EscapePlainText(ok) : EscapePlainText(error) + " " + EscapeVisitorText(message);
  SendReply(reply, UnescapeAnswerText(ExpandBotTemplate(*this, text, true)));
}

void TqvRoBot::OnTriviaQuestionAsking(TqvTrivia& game) {
  if (OnTriviaNotice) OnTriviaNotice(BotNumber, "QuestionAsking");
  RaiseTriviaEvent(*this, game, kEventOnTriviaQuestionAsking, false);
}

void TqvRoBot::OnTriviaQuestionAsked(TqvTrivia& game) {
  RaiseTriviaEvent(*this, game, kEventOnTriviaQuestionAsked, false);
}

void TqvRoBot::OnTriviaQuestionClosing(TqvTrivia& game) {
  RaiseTriviaEvent(*this, game, kEventOnTriviaQuestionClosing, true);
}

void TqvRoBot::OnTriviaQuestionClosed(TqvTrivia& game) {
  if (OnTriviaNotice) OnTriviaNotice(BotNumber, "QuestionClosed");
  RaiseTriviaEvent(*this, game, kEventOnTriviaQuestionClosed, true);
}

void TqvRoBot::OnTriviaGameStarting(TqvTrivia& game) {
  RaiseTriviaEvent(*this, game, kEventOnTriviaGameStarting, false);
}

void TqvRoBot::OnTriviaGameStarted(TqvTrivia& game) {
  RaiseTriviaEvent(*this, game, kEventOnTriviaGameStarted, false);
}

void TqvRoBot::OnTriviaGameEnding(TqvTrivia& game) { RaiseTriviaEvent(*this, game, kEventOnTriviaGameEnding, true); }

void TqvRoBot::OnTriviaGameEnded(TqvTrivia& game) { RaiseTriviaEvent(*this, game, kEventOnTriviaGameEnded, true); }

void TqvRoBot::ForwardTriviaNotice(TqvTrivia&, const std::string& notice) {
  if (OnTriviaNotice) OnTriviaNotice(BotNumber, notice);
}

}  // namespace qv
