// The command words that steer the bot itself: what it says and shows to the
// avatars around it, where it goes and how it looks, its logs, its login data
// and owners, its script, the central's server and the clients, lines handed
// on to other bots, and downloads for a requester. None ends the pass and none
// reports by itself; a word whose conditions fail is consumed without effect.
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "link/command_channel.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "net/get_url.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "people/response.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace qv {

namespace {

using Args = std::string;

// The first comma field of the arguments, trimmed, and what follows it, trimmed.
std::string FirstField(const Args& args) {
  std::string rest, field;
  SplitAtFirst(args, ",", rest, field, 1);
  return field;
}
std::string RestFields(const Args& args) {
  std::string rest, field;
  SplitAtFirst(args, ",", rest, field, 1);
  return rest;
}
std::int32_t IntOr(const std::string& text, std::int32_t fallback) { return StrToIntDef(Trim(text), fallback); }
// A port past the last one is as unusable as a word: none.
std::int32_t PortOr0(const std::string& text) { return BoundedPort(IntOr(text, 0)); }

// ---- avatar actions ---------------------------------------------------------------------------------

// Each present avatar within BotRadius of the bot (every one when it is 0), in register order.
template <class Action>
void ForAvatarsInRadius(TqvRoBot& bot, Action action) {
  TqvOList present;
  bot.Avatars->CopyPresentTo(present);
  for (int i = 0; i < present.Count(); ++i) {
    const auto* avatar = static_cast<const TqvAvatar*>(present.Objects(i));
    if (bot.BotRadius != 0 && bot.TargetState->DistanceTo(*avatar) > bot.BotRadius) continue;
    // A failure with one avatar costs only that avatar.
    try {
      action(avatar);
    } catch (const std::exception& e) {
      bot.LogTechMessage(bot.BotName + ": a command line's message to " + avatar->GetName() + " failed: " + e.what());
    }
  }
}

void SteeringWhisper(TqvRoBot& bot, const Args& args) {
  ForAvatarsInRadius(bot, [&](const TqvAvatar* avatar) { bot.WhisperToAvatar(avatar, args); });
}

void Url(TqvRoBot& bot, const Args& args) {
  const std::string url = FirstField(args), frame = RestFields(args);
  ForAvatarsInRadius(bot, [&](const TqvAvatar* avatar) { bot.SendUrlToAvatar(avatar, url, frame, "", false); });
}

// Coordinate text (only the values given change; a word names the world), or
// the fields NS, WE, altitude, yaw and world (missing or bad ones keep theirs).
void SteeringWarp(TqvRoBot& bot, const Args& args) {
  bot.StopMotion();
  TqvUniState& target = *bot.TargetState;
  TqvLocation place;
  place.Assign(&target);
  if (args.find(',') == std::string::npos) {
    std::string text = args;
    place.UpdateLocation(text, true);
    if (place.World.empty()) place.SetWorld(target.World);
  } else {
    std::string rest = args, ns, we, altitude, yaw;
    SplitAtFirst(rest, ",", rest, ns, 1);
    SplitAtFirst(rest, ",", rest, we, 1);
    SplitAtFirst(rest, ",", rest, altitude, 1);
    SplitAtFirst(rest, ",", rest, yaw, 1);
    place.SetPositionYaw(IntOr(ns, target.GetNS()), IntOr(we, target.GetWE()), IntOr(altitude, target.GetAltitude()),
                         IntOr(yaw, target.GetYaw()));
    const std::string world = FirstField(rest);
    place.SetWorld(world.empty() ? target.World : world);
  }
  place.SetTilt(target.GetTilt());
  place.SetRoll(target.GetRoll());
  if (bot.IsInWorld() && SameText(place.World, target.World)) {
    target.Assign(&place);
    target.SetLevel(BotStateWorldVisible);
    bot.StateChangeNeeded = true;
    return;
  }
  bot.SaveFallbackState();
  target.Assign(&place);
  bot.WorldChangePending = bot.TargetWorldDiffers();
  bot.ScheduleApply(true, BotStateWorldVisible, VrtNow() + kOneSecond);
}

void SteeringAvatar(TqvRoBot& bot, const Args& args) {
  const std::int32_t number = ExtractFirstInteger(args);
  if (number < 0) return;
  bot.AvatarNumber = number;
  bot.StateChangeNeeded = true;
}

// Looking up and down: -900 .. 900 tenths of a degree, stored wrapped into 0 .. 3599.
void SteeringPitch(TqvRoBot& bot, const Args& args) {
  std::int64_t tilt = IntOr(FirstField(args), bot.TargetState->GetTilt());
  tilt %= 3600;
  if (tilt < -1800) tilt += 3600;
  if (tilt > 1800) tilt -= 3600;
  if (tilt < -900) tilt = -900;
  if (tilt > 900) tilt = 900;
  bot.TargetState->SetTilt(static_cast<std::int32_t>(tilt));
  if (bot.IsVisible()) bot.StateChangeNeeded = true;
}

void SteeringAvatarState(TqvRoBot& bot, const Args& args) {
  static const char* const kStates[] = {"Walking", "Running", "Flying", "Swimming", "Falling", "Jumping", "Warping"};
  const std::string word = Trim(args);
  for (int state = 0; state < 7; ++state)
    if (SameText(word, kStates[state])) bot.SetAvatarState(static_cast<std::uint8_t>(state));
  if (bot.IsVisible()) bot.StateChangeNeeded = true;
}

// ---- logs ---------------------------------------------------------------------------------------------

void StartChatLog(TqvRoBot& bot, const Args&) {
  if (!bot.Log.IsOn()) bot.SetLogFile(bot.GetLogFileName());
}
void StartTecLog(TqvRoBot& bot, const Args&) {
  if (!bot.TecLog.IsOn()) bot.SetTecLogFile(bot.GetTecLogFileName());
}
void StartFulLog(TqvRoBot& bot, const Args&) {
  if (!bot.FulLog.IsOn()) bot.SetFulLogFile(bot.GetFulLogFileName());
}

// ---- identity and login: only while the bot is not logged in --------------------------------------------

void SteeringBotName(TqvRoBot& bot, const Args& args) {
  if (!Trim(args).empty()) bot.SetBotName(Trim(args));
}

void SteeringUniverseData(TqvRoBot& bot, const Args& args) {
  std::string rest = args, name, host, port;
  SplitAtFirst(rest, ",", rest, name, 1);
  SplitAtFirst(rest, ",", rest, host, 1);
  SplitAtFirst(rest, ",", rest, port, 1);
  bot.SetUniverseName(name);
  bot.SetUniverseHost(host);
  bot.SetUniversePort(IntOr(port, 0));
}

void SteeringCitizenData(TqvRoBot& bot, const Args& args) {
  std::string rest = args, citizen, name, password;
  SplitAtFirst(rest, ",", rest, citizen, 1);
  SplitAtFirst(rest, ",", rest, name, 1);
  SplitAtFirst(rest, ",", rest, password, 1);
  bot.SetPrivilegePassword(password);
  bot.Owners->SetOwner(IntOr(citizen, 0), bot.GetPrivilegePassword(), name, bot.GetUniverseName());
}

// The owners anew: the login owner, then the listed citizens.
void SteeringOwners(TqvRoBot& bot, const Args& args) {
  const std::int32_t owner = bot.GetOwnerCitizen();
  const std::string ownerName = bot.GetOwnerName();
  const std::string universe = bot.GetUniverseName();
  const TqvOwnerListReading listed =
      bot.Owners->ResetOwners(owner, bot.GetPrivilegePassword(), ownerName, universe, args);
  if (listed.overLimit > 0) bot.NoteTrouble("Owners: " + OwnerLimitText(listed));
}

void SteeringOwnersAdd(TqvRoBot& bot, const Args& args) {
  const TqvOwnerListReading listed = bot.Owners->AddOwnerList(args, bot.GetUniverseName());
  if (listed.overLimit > 0) bot.NoteTrouble("OwnersAdd: " + OwnerLimitText(listed));
}

// ---- script ----------------------------------------------------------------------------------------------

void LoadScript(TqvRoBot& bot, const Args& args) {
  if (!bot.ActionScript) return;
  std::string name = Trim(args);
  if (name.empty()) name = bot.GetScriptFile();
  const std::string path = bot.ResolveScriptFile("$:my\\", name);
  if (!bot.IsPathAllowed(path) || !FileExists(path) || !bot.LoadScript(path)) return;
  bot.SetScriptFile(path);
  // Running from its first line, without the start event.
  bot.ActionScript->SetRunning(true);
}

// "Message" and "Answer" run the script's event at once; the event person
// is the sender as far as it is known.
void MessageOrAnswer(TqvRoBot& bot, const TqvCommandLine& line, bool answer) {
  if (!bot.ActionScript) return;
  TqvActionScript& script = *bot.ActionScript;
  const TDateTime now = VrtNow();
  std::string sender = Trim(line.Requester);
  int event = 0;
  TqvAwPerson* person = &script.ChatPerson();
  if (line.IsDB) {
    event = kEventOnDBMessage;
    sender = "*DB*";
    person->SetSession(0);
    person->SetName(sender);
  } else if (line.IsBOT) {
    TqvRoBot* other = bot.Facilities ? bot.Facilities->BotByName(sender) : nullptr;
    if (other == nullptr) return;
    event = answer ? kEventOnBotAnswer : kEventOnBotMessage;
    // A crew bot's message has its sender as the event's person, as the tick gives it.
    if (!answer) person = &script.EventPerson();
    person->CopyFrom(other->GetOwnAvatar());
  } else if (line.IsCL) {
    event = answer ? kEventOnCLAnswer : kEventOnCLMessage;
    person->SetSession(0);
    person->SetName(sender);
  } else {
    return;
  }
  person->SetLastLine(line.Args, now, 3);
  script.EventResult = 0;
  script.EventText = line.Args;
  script.EventName = sender;
  script.EventLogin = sender;
  bot.PlayScript(event);
}

// The line is heard as chat from the requester; its answers go back the way it came.
void Hear(TqvRoBot& bot, const TqvCommandLine& line) {
  if (line.IsDB)
    bot.ProcessChatLine(0, -4, 0, line.Args, "*DB*");
  else if (line.IsBOT)
    bot.ProcessChatLine(0, -3, 0, line.Args, Trim(line.Requester));
  else if (line.IsCL)
    bot.ProcessChatLine(0, -5, 0, line.Args, Trim(line.Requester));
}

// ---- the central's server and the clients --------------------------------------------------------------

// host, port [, login [, password]]: an empty password after a login clears the stored one.
void SteeringConnect(TqvClient& client, const Args& args) {
  std::string rest = args, host, port, login, password;
  SplitAtFirst(rest, ",", rest, host, 1);
  SplitAtFirst(rest, ",", rest, port, 1);
  if (rest.find(',') != std::string::npos) {
    SplitAtFirst(rest, ",", password, login, 1);
    if (password.empty()) password = "*";
  } else {
    login = rest;
  }
  client.ConnectWithLogin(host, PortOr0(port), login, password);
}

// The link words: the central's server and client ("Server...", "Client...")
// and the bot's own client ("Cl..."); true when the word is one of them.
bool RunLinkWord(TqvRoBot& bot, const std::string& word, const Args& args) {
  TqvServer* server = bot.Facilities ? bot.Facilities->Server() : nullptr;
  const std::string value = Trim(args);
  if (SameText(word, "ServerPort")) {
    if (server) server->SetPort(AbsolutePort(PortOr0(value)));
    return true;
  }
  if (SameText(word, "ServerConnect")) {
    if (server) server->Open(PortOr0(value));
    return true;
  }
  if (SameText(word, "ServerDisconnect")) {
    if (server) server->Close();
    return true;
  }
  TqvClient* client = nullptr;
  std::string action;
  if (StartsText("Client", word)) {
    client = bot.Facilities ? bot.Facilities->Client() : nullptr;
    action = word.substr(6);
  } else if (StartsText("Cl", word)) {
    client = bot.Client();
    action = word.substr(2);
  } else {
    return false;
  }
  if (SameText(action, "Host")) {
    if (client) client->SetHost(value);
  } else if (SameText(action, "Port")) {
    if (client) client->SetPort(PortOr0(value));
  } else if (SameText(action, "Login")) {
    if (client) client->SetLogin(value);
  } else if (SameText(action, "Password")) {
    if (client) client->SetPassword(value);
  } else if (SameText(action, "Connect")) {
    if (client) SteeringConnect(*client, args);
  } else if (SameText(action, "Disconnect")) {
    if (client) client->Disconnect();
  } else {
    return false;
  }
  return true;
}

// ---- lines handed on to other bots ---------------------------------------------------------------------

// The target (before the first comma, trimmed, up to its first "_") and the line after it.
void SplitRelay(const Args& args, std::string& target, std::string& line) {
  std::string head;
  SplitAtFirst(args, ",", line, head, 0);
  std::string rest;
  SplitAtFirst(Trim(head), "_", rest, target, 0);
  target = Trim(target);
}

// To the crew bot named, or in slot n - 1 for "#n"; false when there is none.
bool WriteToCrewBot(TqvRoBot& bot, const std::string& target, const std::string& line) {
  if (target[0] == '#') return bot.WriteToBotNumber(StrToIntDef(target.substr(1), 0) - 1, line);
  return bot.WriteToBot(target, line);
}

bool ClientIsMaster(TqvRoBot& bot) { return bot.Client() && bot.Client()->HasProtocol("master"); }

void WriteToBot(TqvRoBot& bot, const Args& args) {
  std::string target, line;
  SplitRelay(args, target, line);
  if (!target.empty()) WriteToCrewBot(bot, target, line);
}

// To a crew bot; a name no crew bot bears goes over the link.
void AnyWriteToBot(TqvRoBot& bot, const Args& args) {
  if (!ClientIsMaster(bot)) return;
  std::string target, line;
  SplitRelay(args, target, line);
  if (target.empty() || WriteToCrewBot(bot, target, line) || target[0] == '#') return;
  if (bot.Client()->IsLoggedIn()) bot.Client()->SendLine("BCW_" + target + ":" + line);
}

void CLWriteToBot(TqvRoBot& bot, const Args& args) {
  if (!ClientIsMaster(bot) || !bot.Client()->IsLoggedIn()) return;
  std::string target, line;
  SplitRelay(args, target, line);
  bot.Client()->SendLine("BCW_" + target + ":" + line);
}

// ---- downloads -------------------------------------------------------------------------------------------

// A name given by the requester is a file of the downloads folder, never a path.
bool IsPlainFileName(const std::string& name) {
  return name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

void SteeringDownload(TqvRoBot& bot, const TqvCommandLine& line) {
  std::string url = FirstField(line.Args), name = RestFields(line.Args);
  if (url.empty() || bot.Facilities == nullptr) return;
  if (!NormalizeWebUrl(url) && Pos(":/", url) == 0) url = "http://" + url;
  if (name.empty()) {
    std::string last, head;
    SplitAtLast(url, "/", last, head, 0);
    if (last.empty()) return;
    name = ChatDownloadFileName(url, 1);
  } else if (!IsPlainFileName(name)) {
    bot.LogTechMessage(bot.BotName + ": the download of " + ShownForReport(url) + " for " + line.Sender +
                       " is refused: " + QuotedForReport(name) + " is no plain file name");
    return;
  }
  const std::string path = bot.ResolveScriptPath(bot.GetDownloadsDir(), name);
  if (!bot.IsPathAllowed(path)) {
    bot.LogTechMessage(bot.BotName + ": the download of " + ShownForReport(url) + " for " + line.Sender +
                       " is refused: " + ShownForReport(path) + " is outside the allowed folders");
    return;
  }
  const int mode = line.IsDB ? -4 : line.IsBOT ? -3 : line.IsCL ? -5 : 0;
  std::unique_ptr<TObject> context = std::make_unique<TqvResponse>(mode, Trim(line.Requester));
  TqvGetURL& downloads = bot.Facilities->Downloads();
  if (!downloads.QueueRequest(url, path, context, bot.BotNumber + 1, "URL_WTB", true))
    bot.LogTechMessage(bot.BotName + ": the download of " + ShownForReport(url) + " for " + line.Sender +
                       " is not queued, " + downloads.Refusal(url, path, bot.BotNumber + 1));
}

// ---- the table ---------------------------------------------------------------------------------------------

using Plain = void (*)(TqvRoBot&, const Args&);

struct PlainWord {
  const char* word;
  Plain run;
  bool onlyLoggedOut;  // the login data change only while the bot is not logged in
};

const PlainWord kPlainWords[] = {
    {"Say", [](TqvRoBot& bot, const Args& a) { bot.Say(a); }, false},
    {"Whisper", SteeringWhisper, false},
    {"URL", Url, false},
    {"Warp", SteeringWarp, false},
    {"Avatar", SteeringAvatar, false},
    {"Gesture", [](TqvRoBot& bot, const Args& a) { bot.SetGestureSequence(a); }, false},
    {"Pitch", SteeringPitch, false},
    {"AvatarState", SteeringAvatarState, false},
    {"StartChatLog", StartChatLog, false},
    {"SaveChatLog", [](TqvRoBot& bot, const Args&) { bot.FlushLog(); }, false},
    {"StopChatLog", [](TqvRoBot& bot, const Args&) { bot.SetLogFile(""); }, false},
    {"StartTecLog", StartTecLog, false},
    {"SaveTecLog", [](TqvRoBot& bot, const Args&) { bot.FlushTecLog(); }, false},
    {"StopTecLog", [](TqvRoBot& bot, const Args&) { bot.SetTecLogFile(""); }, false},
    {"StartFulLog", StartFulLog, false},
    {"SaveFulLog", [](TqvRoBot& bot, const Args&) { bot.FlushFulLog(); }, false},
    {"StopFulLog", [](TqvRoBot& bot, const Args&) { bot.SetFulLogFile(""); }, false},
    {"BotName", SteeringBotName, true},
    {"UniverseData", SteeringUniverseData, true},
    {"UniverseHost", [](TqvRoBot& bot, const Args& a) { bot.SetUniverseHost(FirstField(a)); }, true},
    {"UniversePort", [](TqvRoBot& bot, const Args& a) { bot.SetUniversePort(IntOr(FirstField(a), 0)); }, true},
    {"CitizenData", SteeringCitizenData, true},
    {"Owners", SteeringOwners, false},
    {"OwnersAdd", SteeringOwnersAdd, false},
    {"LoadScript", LoadScript, false},
    {"EndScript", [](TqvRoBot& bot, const Args&) { if (bot.ActionScript) bot.StopScript(); }, false},
    {"WriteToBot", WriteToBot, false},
    {"AnyWriteToBot", AnyWriteToBot, false},
    {"CLWriteToBot", CLWriteToBot, false},
};

}  // namespace

bool RunSteeringCommand(TqvRoBot& bot, const TqvCommandLine& line, TObject*, bool&) {
  const std::string& word = line.Word;
  for (const PlainWord& entry : kPlainWords) {
    if (!SameText(word, entry.word)) continue;
    if (!entry.onlyLoggedOut || !bot.IsLoggedIn()) entry.run(bot, line.Args);
    return true;
  }
  if (SameText(word, "Message") || SameText(word, "Answer")) {
    MessageOrAnswer(bot, line, SameText(word, "Answer"));
  } else if (SameText(word, "Hear")) {
    Hear(bot, line);
  } else if (SameText(word, "Download")) {
    SteeringDownload(bot, line);
  } else {
    return RunLinkWord(bot, word, line.Args);
  }
  return true;
}

}  // namespace qv
