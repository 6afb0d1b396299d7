// Chat and person queries: copy the facts an event left (who spoke and what,
// which avatar, who clicked whom, which object, URL or download) into
// variables; read the name, session, citizen number and other facts of a
// person variable, of a crew bot or of the running bot; test the kind of
// chat of the running event; and set the two values through which a script
// steers the bot's own answer to a chat line. A target of the wrong kind, or
// a source that is neither a person nor a number, changes nothing.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/aw_person.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "world/rwx.h"

namespace qv {

namespace {

std::int32_t ToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- event data ---------------------------------------------------------------------------------------------

// Which person of the event a query reads.
enum EventPersonKind { kChatPerson, kAvatarPerson, kSourcePerson, kTargetPerson };

const TqvAvatar& PersonOf(TqvActionScript& s, int kind) {
  switch (kind) {
    case kChatPerson: return s.ChatPerson();
    case kTargetPerson: return s.TargetPerson();
    default: return s.EventPerson();  // the avatar of avatar events, the source of clicks and builds
  }
}

// What a query reads of that person: the variant's low bits the person, these the fact.
constexpr int kName = 0, kSession = 4, kPerson = 8;

// GetChatName ... GetTargetPerson.
TqvFlow GetEventPersonFact(TqvScriptCall& c) {
  const TqvAvatar& person = PersonOf(c.Script, c.Def->Variant & 3);
  const std::string target = c.FirstWord();
  switch (c.Def->Variant & ~3) {
    case kName: c.Script.SetAlphaVar(target, person.GetName()); break;
    case kSession: c.Script.SetNumVarInt(target, person.GetSession()); break;
    default:
      if (TqvASAvatar* v = c.Script.FindAvatarVar(target)) v->Assign(&person);
      break;
  }
  return TqvFlow::Next;
}

TqvFlow GetChatLine(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstWord(), c.Script.ChatPerson().GetLastLineText());
  return TqvFlow::Next;
}

// GetSourceTarget: the source into an "&" variable, then the target person
// into an "&" variable or the target object into a "~" variable.
TqvFlow GetSourceTarget(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASAvatar* source = c.Script.FindAvatarVar(Word(rest));
  if (!source) return TqvFlow::Next;
  source->Assign(&c.Script.EventPerson());
  const std::string second = Word(rest);
  if (TqvASAvatar* person = c.Script.FindAvatarVar(second))
    person->Assign(&c.Script.TargetPerson());
  else
    c.Script.SetRWXVar(second, &c.Script.EventObject());
  return TqvFlow::Next;
}

// GetTargetObject (variant 0), GetTargetObject2 (1).
TqvFlow GetTargetObject(TqvScriptCall& c) {
  if (c.Def->Variant == 0) {
    c.Script.SetRWXVar(c.FirstWord(), &c.Script.EventObject());
  } else {
    const TqvRWX empty;
    const TqvRWX* second = c.Script.SecondEventObject ? c.Script.SecondEventObject.get() : &empty;
    c.Script.SetRWXVar(c.FirstWord(), second);
  }
  return TqvFlow::Next;
}

TqvFlow GetActionCode(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstWord(), c.Script.ActionCodeText);
  return TqvFlow::Next;
}

// GetURL: URL and second text; then the length in a download event, or the
// POST data and the 3D flag in a URL event.
TqvFlow GetURL(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvActionScript& s = c.Script;
  const TqvEventURL& url = s.EventURL;
  s.SetAlphaVar(Word(rest), url.URL);
  s.SetAlphaVar(Word(rest), url.TargetFrame);
  if (c.EventId == kEventOnDownloadComplete) {
    s.SetNumVarInt(Word(rest), url.Number);
  } else if (c.EventId == kEventOnURL) {
    s.SetAlphaVar(Word(rest), url.PostData);
    s.SetAlphaVar(Word(rest), url.Viewer3D ? "ON" : "OFF");
  }
  return TqvFlow::Next;
}

TqvFlow GetURLError(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstWord(), c.Script.DownloadError);
  return TqvFlow::Next;
}

// ---- person queries ----------------------------------------------------------------------------------------

// The source of a person query: a person variable, a world object (for
// GetCitnum), or a bot — crew bot n, else the running bot.
struct PersonSource {
  const TqvASAvatar* person = nullptr;
  const TqvASRWX* object = nullptr;
  TqvRoBot* bot = nullptr;
  std::int64_t number = 0;  // the number given, when the source was one
  bool numbered = false;
};

// False when the source word is neither a person, an object nor a number.
bool ReadSource(TqvScriptCall& c, const std::string& text, PersonSource& source) {
  const std::string word = Trim(text);
  source.bot = &c.Bot;
  if (word.empty()) return true;
  if ((source.person = c.Script.FindAvatarVar(word)) != nullptr) return true;
  if ((source.object = c.Script.FindRWXVar(word)) != nullptr) return true;
  if (!c.Script.GetIntegerArg(word, source.number)) return false;
  source.numbered = true;
  const TqvBotCentral* central = c.Bot.Facilities;
  if (central && source.number >= 1 && source.number <= central->SlotCount())
    if (TqvRoBot* crew = central->BotBySlot(static_cast<int>(source.number - 1))) source.bot = crew;
  return true;
}

enum PersonFact { kGetName, kGetSession, kGetCitnum, kGetID, kGetBotNumber, kGetUniverse, kGetAvatar, kGetGesture,
                  kGetPerson, kGetPrivs, kGetVersion };

// GetCitnum into an object variable: the object's owner.
void SetOwner(TqvASRWX& target, const PersonSource& s) {
  if (s.person)
    target.SetOwner(s.person->GetCitizen());
  else if (s.object)
    target.SetOwner(s.object->GetOwner());
  else if (s.numbered)
    target.SetOwner(ToInt32(s.number));
  else
    target.SetOwner(s.bot->GetOwnerCitizen());
}

// GetName ... GetVersion (the variant is the fact).
TqvFlow GetPersonFact(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  PersonSource s;
  if (!ReadSource(c, rest, s)) return TqvFlow::Next;
  TqvActionScript& script = c.Script;
  const int fact = c.Def->Variant;
  if (fact == kGetCitnum) {
    if (TqvASRWX* object = script.FindRWXVar(target)) {
      SetOwner(*object, s);
      return TqvFlow::Next;
    }
  } else if (s.object) {
    return TqvFlow::Next;  // an object is a source of GetCitnum only
  }
  const TqvAvatar* p = s.person;
  TqvRoBot& bot = *s.bot;
  switch (fact) {
    case kGetName: script.SetAlphaVar(target, p ? p->GetName() : bot.BotName); break;
    case kGetSession: script.SetNumVarInt(target, p ? p->GetSession() : bot.SessionNumber); break;
    case kGetCitnum:
      script.SetNumVarInt(target, p ? p->GetCitizen() : s.object ? s.object->GetOwner() : bot.GetOwnerCitizen());
      break;
    case kGetID: script.SetAlphaVar(target, GetAvatarKey(p ? *p : *bot.GetOwnAvatar())); break;
    case kGetBotNumber:
      if (!p) script.SetNumVarInt(target, bot.BotNumber + 1);
      break;
    case kGetUniverse: script.SetAlphaVar(target, p ? p->GetUniverse() : bot.GetUniverseName()); break;
    case kGetAvatar: script.SetNumVarInt(target, p ? p->GetAvatarNumber() : bot.AvatarNumber); break;
    case kGetGesture: script.SetNumVarInt(target, p ? p->GetGesture() : bot.Gesture); break;
    case kGetPerson:
      if (TqvASAvatar* v = script.FindAvatarVar(target)) v->Assign(p ? p : bot.GetOwnAvatar());
      break;
    case kGetPrivs:
      if (p) script.SetNumVarInt(target, p->GetPrivilege());
      break;
    default:
      if (p) script.SetNumVarInt(target, p->GetBrowserBuild());
      break;
  }
  return TqvFlow::Next;
}

// ---- chat steering ----------------------------------------------------------------------------------------------

// ChatImpair (variant 0), WhisperControl (1): the rest of the line, rounded.
TqvFlow SetChatSteering(TqvScriptCall& c) {
  std::int64_t value;
  if (!c.Script.GetIntegerArg(c.Args, value)) return TqvFlow::Next;
  (c.Def->Variant == 0 ? c.Script.Settings.ChatImpair : c.Script.Settings.WhisperControl) = ToInt32(value);
  return TqvFlow::Next;
}

// ---- chat-type and defined tests -----------------------------------------------------------------------------

enum ChatTest { kIsSay, kIsWhisper, kIsSecret, kIsAW, kIsConsoleMessage, kIsBot, kIsUI, kIsCL, kIsDB, kGoesToVCP };

bool IsEventIn(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// IfChatIs... and IfChatGoesToVCP: the running event (none in the main body)
// and the chat person's channel.
TqvFlow IfChat(TqvScriptCall& c) {
  const int id = c.EventId;
  const int channel = c.Script.ChatPerson().GetLastLineKind();
  bool held = false;
  switch (c.Def->Variant) {
    case kIsSay: held = id == kEventOnChat && channel == 1; break;
    case kIsWhisper: held = id == kEventOnChat && channel == 2; break;
    case kIsSecret: held = channel == 3; break;
    case kIsAW: held = id == kEventOnChat; break;
    case kIsConsoleMessage: held = id == kEventOnConsoleMessage; break;
    case kIsBot: held = IsEventIn(id, {kEventOnBotChat, kEventOnBotHear, kEventOnBotAnswer, kEventOnBotMessage}); break;
    case kIsUI: held = id == kEventOnUIChat; break;
    case kIsCL: held = IsEventIn(id, {kEventOnCLHear, kEventOnCLAnswer, kEventOnCLMessage}); break;
    case kIsDB: held = IsEventIn(id, {kEventOnDBHear, kEventOnDBMessage}); break;
    default:
      held = IsEventIn(id, {kEventOnChat, kEventOnBotChat, kEventOnUIChat, kEventOnBotHear, kEventOnCLHear,
                            kEventOnDBHear});
      break;
  }
  return c.IfResult(held, c.Args);
}

// IfTargetDefined (0), IfTargetUndefined (1), IfSourceDefined (2), IfSourceUndefined (3).
TqvFlow IfDefined(TqvScriptCall& c) {
  const int v = c.Def->Variant;
  const bool defined = v < 2 ? c.Script.TargetDefined : c.Script.SourceDefined;
  return c.IfResult(defined == (v % 2 == 0), c.Args);
}

}  // namespace

void RegisterChatCommands(TqvCommandTable& table) {
  table.Add("GetChatLine", GetChatLine, 500);
  table.Add("GetChatName", GetEventPersonFact, 501, kChatPerson | kName);
  table.Add("GetChatSession", GetEventPersonFact, 502, kChatPerson | kSession);
  table.Add("GetChatPerson", GetEventPersonFact, 503, kChatPerson | kPerson);
  table.Add("GetAvatarName", GetEventPersonFact, 510, kAvatarPerson | kName);
  table.Add("GetAvatarSession", GetEventPersonFact, 511, kAvatarPerson | kSession);
  table.Add("GetAvatarPerson", GetEventPersonFact, 512, kAvatarPerson | kPerson);
  table.Add("GetSourceName", GetEventPersonFact, 520, kSourcePerson | kName);
  table.Add("GetSourceSession", GetEventPersonFact, 521, kSourcePerson | kSession);
  table.Add("GetSourcePerson", GetEventPersonFact, 522, kSourcePerson | kPerson);
  table.Add("GetTargetName", GetEventPersonFact, 530, kTargetPerson | kName);
  table.Add("GetTargetSession", GetEventPersonFact, 531, kTargetPerson | kSession);
  table.Add("GetTargetPerson", GetEventPersonFact, 532, kTargetPerson | kPerson);
  table.Add("GetSourceTarget", GetSourceTarget, 533);
  table.Add("GetTargetObject", GetTargetObject, 540, 0);
  table.Add("GetTargetObject2", GetTargetObject, 541, 1);
  table.Add("GetActionCode", GetActionCode, 542);
  table.Add("GetURL", GetURL, 543);
  table.Add("GetURLError", GetURLError, 544);

  table.Add("GetName", GetPersonFact, 550, kGetName);
  table.Add("GetSession", GetPersonFact, 551, kGetSession);
  table.Add("GetCitnum", GetPersonFact, 552, kGetCitnum);
  table.Add("GetID", GetPersonFact, 553, kGetID);
  table.Add("GetBotNumber", GetPersonFact, 554, kGetBotNumber);
  table.Add("GetUniverse", GetPersonFact, 555, kGetUniverse);
  table.Add("GetAvatar", GetPersonFact, 556, kGetAvatar);
  table.Add("GetGesture", GetPersonFact, 557, kGetGesture);
  table.Add("GetPerson", GetPersonFact, 558, kGetPerson);
  table.Add("GetPrivs", GetPersonFact, 559, kGetPrivs);
  table.Add("GetVersion", GetPersonFact, 560, kGetVersion);

  table.Add("ChatImpair", SetChatSteering, 570, 0);
  table.Add("WhisperControl", SetChatSteering, 571, 1);

  table.Add("IfChatIsSay", IfChat, 610, kIsSay);
  table.Add("IfChatIsWhisper", IfChat, 610, kIsWhisper);
  table.Add("IfChatIsSecret", IfChat, 610, kIsSecret);
  table.Add("IfChatIsAW", IfChat, 610, kIsAW);
  table.Add("IfChatIsConsoleMessage", IfChat, 610, kIsConsoleMessage);
  table.Add("IfChatIsBot", IfChat, 610, kIsBot);
  table.Add("IfChatIsUI", IfChat, 610, kIsUI);
  table.Add("IfChatIsCL", IfChat, 610, kIsCL);
  table.Add("IfChatIsDB", IfChat, 610, kIsDB);
  table.Add("IfChatGoesToVCP", IfChat, 610, kGoesToVCP);
  table.Add("IfTargetDefined", IfDefined, 620, 0);
  table.Add("IfTargetUndefined", IfDefined, 621, 1);
  table.Add("IfSourceDefined", IfDefined, 622, 2);
  table.Add("IfSourceUndefined", IfDefined, 623, 3);
}

}  // namespace qv
