// Chat actions that start work answered later (loading trivia questions,
// downloading files from the web), that drive the bot's trivia game, and
// small ones on the bot's own avatar: its avatar number and gestures, the
// text of a reason code, dropping the script's queued texts, dice.
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "dialogue/chat_state.h"
#include "net/get_url.h"
#include "people/avatar.h"
#include "people/presence_rules.h"
#include "people/response.h"

namespace qv {

namespace {

// The reply record of work started by the line: where the answer goes, and its
// texts on success and on failure.
void FillReply(TqvRoBot& bot, const TqvChatLine& line, TqvResponse& reply, const std::string& ok,
               const std::string& error) {
  FillReplyAsker(bot, line, reply);
  reply.Values->Add("ok=" + ok);
  reply.Values->Add("error=" + error);
}

// ---- trivia ---------------------------------------------------------------------------------------

void TriviaLoad(TqvRoBot& bot, TqvChatLine& line) {
  const std::string& name = line.Argument;
  std::string path = bot.ResolveScriptPath(bot.ScriptBaseDir, name);
  if (name.empty() || !bot.IsPathAllowed(path) || !FileExists(path)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  std::string extension = ExtractFileExt(name);
  if (SameText(extension, ".txt")) {
    if (bot.TriviaIsLoading()) {
      line.Answer = AnswerPart(line, 2);
    } else if (!bot.TriviaIsStopped()) {
      line.Answer = AnswerPart(line, 5);
    } else if (bot.LoadTriviaQuestions(path, true)) {
      TqvChatState& chat = *bot.Chat;
      if (!chat.TriviaLoadReply) chat.TriviaLoadReply = std::make_unique<TqvResponse>();
      chat.TriviaLoadReplyPending = true;
      FillReply(bot, line, *chat.TriviaLoadReply, AnswerPart(line, 7), AnswerPart(line, 8));
    } else {
      line.Answer = AnswerPart(line, 6);
    }
  } else if (SameText(extension, ".ini")) {
    bot.TriviaLoadSettings(path, true, true);
    line.Answer = AnswerPart(line, 4);
  } else {
    line.Answer = AnswerPart(line, 3);
  }
}

void TriviaStart(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsVisible())
    line.Answer = AnswerPart(line, 3);
  else if (bot.TriviaIsPlaying())
    line.Answer = AnswerPart(line, 2);
  else if (bot.TriviaQuestionCount() < 1)
    line.Answer = AnswerPart(line, 0);
  else
    bot.TriviaStartGame(bot.IsVisible(), bot.CurrentWorld, bot.LoggedInUniverse);
}

// ---- downloads ------------------------------------------------------------------------------------

void ChatDownload(TqvRoBot& bot, TqvChatLine& line) {
  line.StopMatching();
  int counted = 0;
  std::string rest = line.Argument;
  while (!rest.empty()) {
    std::string item;
    SplitAtAnyChar(rest, " ,", rest, item);
    item = Trim(item);
    rest = Trim(rest);
    if (item.empty()) continue;
    std::string url;
    if (!ChatDownloadUrl(item, url)) {
      bot.LogTechMessage(bot.BotName + ": the download of " + url + " asked by " + line.SpeakerName +
                         " is refused, only http, https and ftp are fetched");
      continue;
    }
    if (bot.Facilities == nullptr) continue;
    std::string file = bot.GetDownloadsDir() + ChatDownloadFileName(url, counted + 1);
    auto reply = std::make_unique<TqvResponse>();
    FillReply(bot, line, *reply, AnswerPart(line, 2), AnswerPart(line, 3));
    std::unique_ptr<TObject> context = std::move(reply);
    // A request the queue refuses leaves the reply record here, where it is freed.
    // The downloads folder is made in the script folder, never through a link there.
    TqvGetURL& downloads = bot.Facilities->Downloads();
    if (!downloads.QueueRequest(url, file, context, bot.BotNumber + 1, "URL_CHAT", false, bot.ScriptBaseDir)) {
      bot.LogTechMessage(bot.BotName + ": the download of " + ShownForReport(url) + " asked by " +
                         line.SpeakerName + " is not queued, " + downloads.Refusal(url, file, bot.BotNumber + 1));
      continue;
    }
    ++counted;
    line.Answer += (counted == 1 ? " " : ", ") + EscapeVisitorText(url);
  }
  if (counted == 0) line.Answer = AnswerPart(line, 0);
}

// ---- the bot's avatar -------------------------------------------------------------------------------

void ChatAvatar(TqvRoBot& bot, TqvChatLine& line) {
  std::int32_t number = ExtractFirstInteger(UntrimmedArgument(line));
  if (number < 0) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.AvatarNumber = number;
  bot.StateChangeNeeded = true;
}

void ChatGesture(TqvRoBot& bot, TqvChatLine& line) {
  const std::string argument = UntrimmedArgument(line);
  std::string sequence = argument;
  if (TqvRoBot::NormalizeGestureSequence(sequence)) {
    line.Answer = ReplaceAll(line.Answer, "{gesture}", sequence);
    bot.SetGestureSequence(sequence);
    return;
  }
  std::int32_t gesture = ExtractFirstInteger(argument);
  if (gesture < 0) {
    line.Answer = AnswerPart(line, 0);
  } else if (bot.IsVisible()) {
    line.Answer = ReplaceAll(line.Answer, "{gesture}", IntToStr(gesture));
    bot.SetGestureSequence(IntToStr(gesture));
  }
}

void ChatErrorCode(TqvRoBot& bot, TqvChatLine& line) {
  std::int32_t code = ExtractFirstInteger(UntrimmedArgument(line));
  if (code < 0) {
    line.Answer.clear();
    return;
  }
  line.Answer = ReplaceAll(line.Answer, "{error_number}", IntToStr(code));
  line.Answer = ReplaceAll(line.Answer, "{error_code}", EscapePlainText(ReasonOf(bot, code)));
}

// Every queued text of the script is dropped at once; the lists themselves are
// freed by the output step's purge, so their done handlers (which run the
// script) never run inside a chat line.
void KillText(TqvRoBot& bot, TqvChatLine&) { bot.StopAllSayLists(); }

void Dice(TqvRoBot&, TqvChatLine& line) {
  std::int32_t count = ExtractFirstInteger(line.Argument);
  if (count < 1) count = 1;
  if (count > 24) count = 24;
  std::string result;
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    int die = static_cast<int>(RandomInt(6)) + 1;
    sum += die;
    result += (i ? " + " : "") + IntToStr(die);
  }
  if (count >= 2) result += " = " + IntToStr(sum);
  if (line.Answer.find("{dice}") != std::string::npos)
    line.Answer = ReplaceAll(line.Answer, "{dice}", result);
  else
    line.Answer += " " + result;
}

}  // namespace

bool ChatDownloadUrl(const std::string& item, std::string& url) {
  url = item;
  if (!NormalizeWebUrl(url) && Pos(":/", url) == 0) url = "http://" + url;
  return StartsText("http://", url) || StartsText("https://", url) || StartsText("ftp://", url);
}

std::string DownloadNameOfUrl(const std::string& url) {
  std::string name, head;
  SplitAtLast(url, "/", name, head, 1);
  name = UrlEncode(UrlDecode(name));
  for (const char* code : {"%20", "%2D", "%2E", "%40", "%7E"}) name = ReplaceAll(name, code, ".");
  return name;
}

std::string ChatDownloadFileName(const std::string& url, int count) {
  std::string name = DownloadNameOfUrl(url);
  if (name.empty() || name == "." || name == "..")
    name = "download_" + DateTimeToDigits17(LocalNow()) + "_" + IntToStr(count);
  return name;
}

void AddWorkAndAvatarActions(TqvChatActionTable& table) {
  table.Add("{do_trivia_load}", TriviaLoad);
  table.Add("{do_trivia_start}", TriviaStart);
  table.Add("{do_trivia_stop}", [](TqvRoBot& bot, TqvChatLine& line) {
    if (!bot.TriviaStopGame()) line.Answer = AnswerPart(line, 0);
  });
  table.Add("{do_trivia_pause}", [](TqvRoBot& bot, TqvChatLine& line) {
    if (!bot.TriviaPauseGame()) line.Answer = AnswerPart(line, 0);
  });
  // The answer shows the game through the trivia tokens of the output stage.
  table.Add("{do_trivia_status}", [](TqvRoBot&, TqvChatLine&) {});
  table.Add("{do_download}", ChatDownload);
  table.Add("{do_avatar}", ChatAvatar);
  table.Add("{do_gesture}", ChatGesture);
  table.Add("{do_errorcode}", ChatErrorCode);
  table.Add("{do_kill_text}", KillText);
  table.Add("{do_dice}", Dice);
}

}  // namespace qv
