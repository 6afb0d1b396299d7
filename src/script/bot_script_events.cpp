// The reports that reach a bot some time after it (or its script) asked for
// something — a mail's outcome, a connection of the service's server, a
// finished web download, an answer of a crew bot or a link client, a finished
// say list — turned into events of its script: the report's data go into the
// script's event fields and the bound block runs at once. None of these
// drains the script's error queues; the tick does that.
#include <cerrno>
#include <exception>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/avatars_dat.h"
#include "people/aw_person.h"
#include "people/response.h"
#include "script/action_script.h"
#include "script/say_list.h"
#include "script/script_events.h"
#include "zip/aw_zipper.h"

namespace qv {

namespace {

std::string ResponseValue(const TqvResponse& response, const std::string& name) {
  return response.Values ? response.Values->Values(name) : std::string();
}

}  // namespace

// ---- mail ---------------------------------------------------------------------------------------------

void TqvRoBot::RaiseMailEvent(const std::string& tag, const std::string& word, const std::string& mailId) {
  // Only the mails the script sent itself; their progress report changes nothing.
  if (!ActionScript || tag != "ActionScript" || word == "MailReadStatus") return;
  int eventId = kEventOnEmailFailed;
  if (word == "MailStart")
    eventId = kEventOnEmailSend;
  else if (word == "MailSent")
    eventId = kEventOnEmailSuccess;
  ActionScript->EventResult = eventId == kEventOnEmailFailed ? -1 : 0;
  ActionScript->MailEventWord = word;
  ActionScript->MailEventId = mailId;
  PlayScript(eventId);
}

// ---- the service's server -------------------------------------------------------------------------------

void TqvRoBot::RaiseServerClientEvent(int kind, const std::string& connectionId, const std::string& text) {
  if (!ActionScript) return;
  // "<socket> <address>,<host>[,<login>]"; what is missing stays empty.
  std::string fields, socketText, address, host, login;
  SplitAtFirst(connectionId, " ", fields, socketText, 0);
  SplitAtFirst(fields, ",", fields, address, 0);
  SplitAtFirst(fields, ",", login, host, 0);
  TqvActionScript& script = *ActionScript;
  script.EventResult = 0;
  script.EventIdText = connectionId;
  script.EventSocket = StrToIntDef(Trim(socketText), 0);
  script.EventAddress = Trim(address);
  script.EventHost = Trim(host);
  script.EventLogin = Trim(login);
  script.EventPort = Facilities ? Facilities->ServerPort() : 0;
  script.EventText = text;
  PlayScript(kind == 1 ? kEventOnClientLogin : kind == 2 ? kEventOnClientDisconnect : kEventOnClientRead);
}

// ---- web downloads ---------------------------------------------------------------------------------------

void TqvRoBot::DownloadFinished(const std::string& url, const std::string& file, std::unique_ptr<TObject> context,
                                std::int64_t byteCount, const std::string& message, const std::string& tag) {
  // The context is freed when this returns, whatever the tag.
  const std::string aliasFile = CollapseScriptPath(file);
  const bool failed = !Trim(message).empty();
  auto* response = dynamic_cast<TqvResponse*>(context.get());

  if (tag == "URL_AS") {
    if (!ActionScript) return;
    TqvActionScript& script = *ActionScript;
    script.EventResult = message.empty() ? 0 : -1;
    script.DownloadError = message;
    script.EventURL.URL = url;
    script.EventURL.TargetFrame = aliasFile;
    script.EventFileName = aliasFile;
    script.EventURL.Number = byteCount;
    PlayScript(kEventOnDownloadComplete);
  } else if (tag == "URL_CHAT") {
    if (response == nullptr) return;
    // The file name, the error and the URL come from outside: they go in
    // escaped, so the template expansion never reads tokens in them.
    std::string answer = EscapePlainText(ResponseValue(*response, failed ? "error" : "ok"));
    answer = ReplaceAll(answer, "{filename}", EscapeVisitorText(ExtractFileName(aliasFile)));
    answer = ReplaceAll(answer, "{filelength}", IntToStr(byteCount));
    answer = ReplaceAll(answer, "{error_msg}", EscapeVisitorText(message));
    answer = ReplaceAll(answer, "{url_dl}", EscapeVisitorText(url));
    SendReply(*response, UnescapeAnswerText(ExpandBotTemplate(*this, answer, true)));
  } else if (tag == "URL_WTB") {
    if (response == nullptr) return;
    const std::string& requester = response->Text;
    const int chatType = response->ReplyMode;
    std::string report = std::string(failed ? "-1" : "0") + "," + url + "," +
                         (chatType == -4 ? ExpandScriptPath(aliasFile) : aliasFile) + "," + IntToStr(byteCount);
    if (!message.empty()) report += "," + message;
    switch (chatType) {
      case -5:
        if (Client() && Client()->IsConnected())
          Client()->SendLine("BCR_" + requester + ":DownloadComplete," + report);
        break;
      case -4: WriteReport("", requester, "DownloadComplete," + report); break;
      case -3: AnswerBot(requester, "DownloadComplete," + report); break;
      default: break;
    }
  } else if (tag == "URL_AD") {
    const std::string archive = ExpandScriptPath(aliasFile);
    // Only the bot's own downloads are deleted, and only inside the downloads
    // folder, reached from it by descriptor.
    auto remove = [&](const std::string& path) {
      if (!FileExists(path)) return;
      if (!DeleteFileInside(GetDownloadsPath(), path) && errno == EXDEV)
        LogTechMessage(BotName + ": " + path + " is not in the downloads folder and was not deleted");
    };
    if (!failed) {
      const std::string definitions = ChangeFileExt(archive, ".dat");
      int count = 0;
      if (UnzipFile(archive, definitions, "")) {
        count = AvatarsDat->LoadFromFile(definitions);
        if (HasAvatarList()) {
          TStringList names;
          AvatarsDat->GetAvatarNames(names);
          Avatars->SetAvatarNames(names, CurrentWorld, LoggedInUniverse);
        }
        if (OnAvatarsLoaded) OnAvatarsLoaded(BotNumber, count);
      } else if (ZipHelper != nullptr) {
        NoteTrouble("the avatar archive " + archive + " was not unpacked: " + ZipHelper->LastError());
      }
      remove(definitions);
      if (count < 1) LoadAvatarsFromBrowserCache(url);
    }
    remove(archive);
  }
}

// ---- answers of crew bots and link clients -------------------------------------------------------------

void TqvRoBot::RunAnswerList(TStringList& list) {
  // Only the answers there when the step began: a bot that answers itself
  // hears it in its next tick instead of holding the round for ever.
  for (int waiting = list.Count(); waiting > 0 && !list.Empty(); --waiting) {
    // The line goes first, so an event run that adds answers cannot see it again.
    const std::string line = list[0];
    std::unique_ptr<TObject> attached(list.Extract(0));
    if (!ActionScript) continue;

    std::string rest, source, kindWord, text, prefix, name;
    SplitAtFirst(line, ",", rest, source, 0);
    SplitAtFirst(Trim(source), "_", name, prefix, 0);
    SplitAtFirst(rest, ",", text, kindWord, 0);
    TqvActionScript& script = *ActionScript;
    TqvAwPerson& person = script.ChatPerson();
    int eventId;
    if (prefix == "BOT") {
      TqvRoBot* sender = Facilities ? Facilities->BotByName(name) : nullptr;
      if (sender == nullptr) continue;  // no longer in the crew
      person.CopyFrom(sender->GetOwnAvatar());
      eventId = kEventOnBotAnswer;
    } else if (prefix == "CL") {
      person.SetName(name);
      eventId = kEventOnCLAnswer;
    } else {
      continue;
    }
    // Heard over no world channel.
    person.SetLastLine(text, VrtNow(), 3);
    script.EventLogin = name;
    script.EventText = text;
    script.EventResult = 0;
    PlayScript(eventId);
  }
}

// ---- say lists ---------------------------------------------------------------------------------------------

void TqvRoBot::OnSayListDone(TqvSayList& list) {
  if (!ActionScript) return;
  try {
    ActionScript->EventResult = list.IsStopped() ? -1 : 0;
    ActionScript->TargetPerson().Assign(&list.Person());
    ActionScript->TargetDefined = list.GetHasPerson();
    ActionScript->EventText = list.GetTag();
    PlayScript(kEventOnTextComplete);
  } catch (const std::exception&) {
    // The list is being freed: a failing block must not stop that.
  }
}

}  // namespace qv
