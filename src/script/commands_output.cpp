// Chat output commands: a script says, whispers, sends console messages and
// botgrams, writes into the bot's log, answers the person of the running
// event on that event's channel, and stops or tests the bot's paced say
// lists. Nothing here talks to the world: every command queues on the bot,
// whose tick sends. A person that cannot be resolved makes a command do
// nothing; none of them reports anything.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/dates.h"
#include "core/text.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "script/action_script.h"
#include "script/reply_route.h"
#include "script/say_list.h"
#include "script/script_commands.h"
#include "script/script_events.h"
#include "script/script_values.h"

namespace qv {

namespace {

// Variant bits: the Concat forms join the rest of the line as a list.
constexpr int kConcat = 1;

// The text of a command: the rest of the line as a text argument, or the
// Concat of it.
std::string TextOf(TqvScriptCall& c, const std::string& rest) {
  return (c.Def->Variant & kConcat) != 0 ? c.Script.ConcatText(rest) : c.Script.GetTextArg(rest);
}

// ---- placeholders ---------------------------------------------------------------------------------------

// The placeholders of an escaped text: "{p}" (and "{f}": the name without
// brackets and quotes) become the person's name, inserted escaped because a
// visitor chose it, then the bot-state tokens are expanded. The result stays
// escaped.
std::string FillEscaped(TqvRoBot& bot, std::string text, const std::string* name, bool withF) {
  if (name) {
    text = ReplaceAll(text, "{p}", EscapeVisitorText(*name));
    if (withF) text = ReplaceAll(text, "{f}", EscapeVisitorText(StripNameMarks(*name)));
  }
  return ExpandBotTemplate(bot, text, true);
}

// With Placeholders on, the text with its person placeholders and its
// bot-state tokens filled; with them off, the text as written.
std::string Fill(TqvScriptCall& c, const std::string& text, const std::string* name, bool withF) {
  if (!c.Script.Settings.Placeholders) return text;
  return UnescapeAnswerText(FillEscaped(c.Bot, EscapePlainText(text), name, withF));
}

std::string WithoutNul(std::string text) {
  std::erase(text, '\0');
  return text;
}

bool Bold(const TqvActionScript& s) { return (s.ConMsgStyle & 1) != 0; }
bool Italic(const TqvActionScript& s) { return (s.ConMsgStyle & 2) != 0; }

// ---- persons ------------------------------------------------------------------------------------------------

// A session number held by a "%" variable, within the session range.
bool SessionVar(const TqvActionScript& s, const std::string& word, std::int32_t& session) {
  std::int64_t n;
  if (!s.GetIntValue(word, n) || n < INT32_MIN || n > INT32_MAX) return false;
  session = static_cast<std::int32_t>(n);
  return true;
}

// Whisper's person: the present avatar named by an "&" variable's name, of a
// "%" variable's session or of a "$" variable's name; never a literal.
const TqvAvatar* WhisperPerson(TqvScriptCall& c, const std::string& word) {
  const TqvAvatarRegister& avatars = *c.Bot.Avatars;
  const std::string universe = c.Bot.GetUniverseName();
  if (const TqvASAvatar* v = c.Script.FindAvatarVar(word)) return avatars.FindByName(v->GetName(), universe);
  std::int32_t session;
  if (SessionVar(c.Script, word, session)) return avatars.FindBySession(session, universe);
  std::string name;
  if (c.Script.GetAlphaValue(word, name)) return avatars.FindByName(name, universe);
  return nullptr;
}

// ConMsg's person: session 0 and "ALL" stand for everybody.
struct ConsoleTarget {
  std::int32_t session = 0;
  std::string name = "ALL";
};

bool ConsolePerson(TqvScriptCall& c, const std::string& word, ConsoleTarget& target) {
  const TqvAvatarRegister& avatars = *c.Bot.Avatars;
  const std::string universe = c.Bot.GetUniverseName();
  const TqvAvatar* present = nullptr;
  if (const TqvASAvatar* v = c.Script.FindAvatarVar(word)) {
    if (v->GetSession() == 0) return true;
    present = avatars.FindByName(v->GetName(), universe);
  } else if (std::int64_t n; c.Script.GetIntegerArg(word, n)) {
    if (n == 0) return true;
    if (n >= INT32_MIN && n <= INT32_MAX) present = avatars.FindBySession(static_cast<std::int32_t>(n), universe);
  } else if (std::string name; c.Script.GetAlphaValue(word, name)) {
    present = avatars.FindByName(name, universe);
  }
  if (!present) return false;
  target.session = present->GetSession();
  target.name = present->GetName();
  return true;
}

// ---- single lines ------------------------------------------------------------------------------------------

// Say, SayConcat.
TqvFlow Say(TqvScriptCall& c) {
  c.Bot.Say(Fill(c, TextOf(c, c.Args), nullptr, false));
  return TqvFlow::Yield;
}

// Whisper, WhisperConcat.
TqvFlow Whisper(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvAvatar* person = WhisperPerson(c, Word(rest));
  if (person) c.Bot.Whisper(person->GetSession(), person->GetName(), Fill(c, TextOf(c, rest), &person->GetName(), false));
  return TqvFlow::Yield;
}

// Botgram, BotgramConcat: to the bots of a citizen from an "&" or "%" variable.
TqvFlow Botgram(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string word = Word(rest);
  std::int64_t citizen = 0;
  if (const TqvASAvatar* v = c.Script.FindAvatarVar(word))
    citizen = v->GetCitizen();
  else if (!c.Script.GetIntValue(word, citizen))
    return TqvFlow::Yield;
  if (citizen >= 1 && citizen <= INT32_MAX)
    c.Bot.QueueBotgram(static_cast<std::int32_t>(citizen), Fill(c, TextOf(c, rest), nullptr, false));
  return TqvFlow::Yield;
}

// Secret, SecretConcat: into the bot's logs only.
TqvFlow Secret(TqvScriptCall& c) {
  const std::string text = Fill(c, TextOf(c, c.Args), nullptr, false);
  TqvRoBot& bot = c.Bot;
  bot.RaiseMessage(text, bot.BotName, 14);
  bot.WriteLogLine(TimeToHmsText(VrtNow()) + " .ActionScript: \t" + text, true, true, true);
  return TqvFlow::Next;
}

// ConMsg, ConMsgConcat: a console message, or a whisper where the bot may
// not send one (a message for everybody is then dropped).
TqvFlow ConMsg(TqvScriptCall& c) {
  std::string rest = c.Args;
  ConsoleTarget target;
  if (!ConsolePerson(c, Word(rest), target)) return TqvFlow::Yield;
  TqvRoBot& bot = c.Bot;
  if (bot.CanSendConsoleMessage()) {
    const std::string text = Fill(c, TextOf(c, rest), &target.name, true);
    bot.QueueConsoleMessage(target.session, target.name, text, c.Script.ConMsgColor, Bold(c.Script), Italic(c.Script),
                            c.Script.Settings.ConMsgWithName);
  } else if (target.session >= 1) {
    bot.Whisper(target.session, target.name, Fill(c, TextOf(c, rest), &target.name, true));
  }
  return TqvFlow::Yield;
}

// ConMsgAll, ConMsgAllConcat: one console message to every present avatar,
// each with its own name in the placeholders.
TqvFlow ConMsgAll(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  const bool placeholders = c.Script.Settings.Placeholders;
  std::string text = TextOf(c, c.Args);
  if (placeholders) text = FillEscaped(bot, EscapePlainText(text), nullptr, false);
  if (!bot.CanSendConsoleMessage() || text.empty()) return TqvFlow::Yield;
  for (int i = 0; const TqvAvatar* avatar = bot.Avatars->GetAvatar(i); ++i) {
    std::string own = text;
    if (placeholders) own = UnescapeAnswerText(FillEscaped(bot, own, &avatar->GetName(), true));
    bot.ConsoleMessageToAvatar(avatar, own, c.Script.ConMsgColor, Bold(c.Script), Italic(c.Script),
                               c.Script.Settings.ConMsgWithName);
  }
  return TqvFlow::Yield;
}

// ---- say lists -----------------------------------------------------------------------------------------------

constexpr int kAnyKind = -1;

// The kind a Kill or If word works on is its variant; kAnyKind for every kind.
bool ListMatches(const TqvSayList& list, int kind, const TqvAvatar* person) {
  if (kind != kAnyKind && list.GetKind() != kind) return false;
  return person == nullptr || (list.GetHasPerson() && list.Person().GetSession() == person->GetSession());
}

bool AnyList(TqvRoBot& bot, int kind, const TqvAvatar* person) {
  for (const auto& list : bot.Output->SayLists)
    if (ListMatches(*list, kind, person)) return true;
  return false;
}

void StopLists(TqvRoBot& bot, int kind, const TqvAvatar* person) {
  for (const auto& list : bot.Output->SayLists)
    if (ListMatches(*list, kind, person)) list->Stop();
}

// KillSay, KillWhisper, KillConMsg, KillText.
TqvFlow Kill(TqvScriptCall& c) {
  StopLists(c.Bot, c.Def->Variant, nullptr);
  return TqvFlow::Next;
}

// KillSayTo, KillWhisperTo, KillConMsgTo, KillTextTo.
TqvFlow KillTo(TqvScriptCall& c) {
  if (const TqvASAvatar* person = c.Script.FindAvatarVar(c.FirstWord())) StopLists(c.Bot, c.Def->Variant, person);
  return TqvFlow::Next;
}

// IfSaysTo, IfWhispersTo, IfConMsgTo and their aliases.
TqvFlow IfListTo(TqvScriptCall& c) {
  std::string rest = c.Args;
  const TqvASAvatar* person = c.Script.FindAvatarVar(Word(rest));
  return c.IfResult(person && AnyList(c.Bot, c.Def->Variant, person), rest);
}

// IfSaysToAny, IfWhispersToAny, IfConMsgToAny and their aliases.
TqvFlow IfListAny(TqvScriptCall& c) { return c.IfResult(AnyList(c.Bot, c.Def->Variant, nullptr), c.Args); }

// ---- replies -------------------------------------------------------------------------------------------------

// Reply forms: the channel in the variant's upper bits, Concat in bit 0.
enum ReplyChannel { kReplyAny = 0, kReplySay = 2, kReplyWhisper = 4, kReplyConsole = 6 };

// Said, whispered or sent as a console message to a person in the world.
void ReplyInWorld(TqvScriptCall& c, const TqvAvatar& person, bool aloud, const std::string& rawText) {
  TqvRoBot& bot = c.Bot;
  const std::string text = Fill(c, rawText, &person.GetName(), true);
  switch (c.Def->Variant & ~kConcat) {
    case kReplySay: bot.Say(text); break;
    case kReplyWhisper: bot.WhisperToAvatar(&person, text); break;
    case kReplyConsole:
      if (bot.CanSendConsoleMessage())
        bot.ConsoleMessageToAvatar(&person, text, c.Script.ConMsgColor, Bold(c.Script), Italic(c.Script),
                                   c.Script.Settings.ReplyCWithName);
      else
        bot.WhisperToAvatar(&person, text);
      break;
    default:
      if (aloud)
        bot.Say(text);
      else
        bot.WhisperToAvatar(&person, text);
      break;
  }
}

// Reply, ReplyS, ReplyW, ReplyC and their Concat forms: only inside an event.
TqvFlow Reply(TqvScriptCall& c) {
  const TqvReplyRoute route = FindReplyRoute(c);
  if (route.Channel == TqvReplyChannel::None) return TqvFlow::Next;
  TqvRoBot& bot = c.Bot;
  const std::string text = TextOf(c, c.Args);
  switch (route.Channel) {
    case TqvReplyChannel::World: ReplyInWorld(c, *route.Person, route.Aloud, text); break;
    case TqvReplyChannel::CrewBot:
      bot.MessageToBotAvatar(route.Person, WithoutNul(Fill(c, text, &route.Person->GetName(), true)));
      break;
    case TqvReplyChannel::Database: {
      static const std::string kDatabase = "DB";
      bot.WriteReport("", "", "Answer," + WithoutNul(Fill(c, text, &kDatabase, true)));
      break;
    }
    case TqvReplyChannel::Client:
      if (bot.Client() && bot.Client()->IsLoggedIn()) {
        const std::string& name = route.Person->GetName();
        bot.Client()->SendLine("BCM_" + name + ":" + WithoutNul(Fill(c, text, &name, true)));
      }
      break;
    case TqvReplyChannel::Log:
      if (bot.OnBotMessage) {
        const std::string line = WithoutNul(Fill(c, text, nullptr, false));
        bot.RaiseMessage(line, bot.BotName, 14);
        bot.WriteLogLine(TimeToHmsText(VrtNow()) + " .> " + bot.BotName + ": \t" + line, true, false, true);
      }
      break;
    case TqvReplyChannel::None: break;
  }
  return TqvFlow::Next;
}

// ReplyTarget (variant 1), ReplySource (0).
TqvFlow SetReplyMode(TqvScriptCall& c) {
  c.Script.Settings.ReplyMode = c.Def->Variant;
  return TqvFlow::Next;
}

// ReplyCWithName (variant 0), ConMsgWithName (1): a "$" variable holding "on" or "off".
TqvFlow SetWithName(TqvScriptCall& c) {
  std::string value;
  bool on;
  if (!c.Script.GetAlphaValue(c.FirstWord(), value) || !ParseBoolWord(value, "on", "off", on)) return TqvFlow::Next;
  (c.Def->Variant == 0 ? c.Script.Settings.ReplyCWithName : c.Script.Settings.ConMsgWithName) = on;
  return TqvFlow::Next;
}

}  // namespace

TqvReplyRoute FindReplyRoute(TqvScriptCall& c) {
  TqvReplyRoute route;
  if (c.IsMain()) return route;
  TqvActionScript& s = c.Script;
  auto world = [&route](const TqvAvatar& person) {
    route.Channel = TqvReplyChannel::World;
    route.Person = &person;
  };
  switch (c.EventId) {
    case kEventOnChat:
      world(s.ChatPerson());
      route.FromChat = true;
      route.Aloud = s.ChatPerson().GetLastLineKind() == 1;
      break;
    case kEventOnAvatarAdd:
    case kEventOnAvatarChange:
    case kEventOnAvatarScan:
    case kEventOnObjectClick:
    case kEventOnObjectSelect: world(s.EventPerson()); break;
    case kEventOnAvatarClick:
      if (s.Settings.ReplyMode != 1)
        world(s.EventPerson());
      else if (s.TargetDefined)
        world(s.TargetPerson());
      break;
    case kEventOnBotMessage:
    case kEventOnBotHear:
    case kEventOnBotAnswer:
      // The tick leaves the sender of a crew bot's message as the event's person.
      route.Channel = TqvReplyChannel::CrewBot;
      route.Person = c.EventId == kEventOnBotMessage ? &s.EventPerson() : &s.ChatPerson();
      break;
    case kEventOnDBMessage:
    case kEventOnDBHear: route.Channel = TqvReplyChannel::Database; break;
    case kEventOnCLMessage:
    case kEventOnCLHear:
    case kEventOnCLAnswer:
      route.Channel = TqvReplyChannel::Client;
      route.Person = &s.ChatPerson();
      break;
    case kEventOnUIChat: route.Channel = TqvReplyChannel::Log; break;
    default: break;
  }
  return route;
}

void RegisterOutputCommands(TqvCommandTable& table) {
  table.Add("Say", Say, 2300);
  table.Add("SayConcat", Say, 2301, kConcat);
  table.Add("Whisper", Whisper, 2302);
  table.Add("WhisperConcat", Whisper, 2303, kConcat);
  table.Add("Botgram", Botgram, 2304);
  table.Add("BotgramConcat", Botgram, 2305, kConcat);
  table.Add("Secret", Secret, 2306);
  table.Add("SecretConcat", Secret, 2307, kConcat);
  table.Add("ConMsg", ConMsg, 2308);
  table.Add("ConMsgConcat", ConMsg, 2309, kConcat);
  table.Add("ConMsgAll", ConMsgAll, 2310);
  table.Add("ConMsgAllConcat", ConMsgAll, 2311, kConcat);

  table.Add("KillSay", Kill, 2320, kSayKindSay);
  table.Add("KillSayTo", KillTo, 2321, kSayKindSay);
  table.Add("IfSaysTo", IfListTo, 2322, kSayKindSay);
  table.Add("IfSayTo", IfListTo, 2322, kSayKindSay);
  table.Add("IfSaysToAny", IfListAny, 2323, kSayKindSay);
  table.Add("IfSayToAny", IfListAny, 2323, kSayKindSay);
  table.Add("KillWhisper", Kill, 2330, kSayKindWhisper);
  table.Add("KillWhisperTo", KillTo, 2331, kSayKindWhisper);
  table.Add("IfWhispersTo", IfListTo, 2332, kSayKindWhisper);
  table.Add("IfWhisperTo", IfListTo, 2332, kSayKindWhisper);
  table.Add("IfWhispersToAny", IfListAny, 2333, kSayKindWhisper);
  table.Add("IfWhisperToAny", IfListAny, 2333, kSayKindWhisper);
  table.Add("KillConMsg", Kill, 2340, kSayKindConsole);
  table.Add("KillConMsgTo", KillTo, 2341, kSayKindConsole);
  table.Add("IfConMsgTo", IfListTo, 2342, kSayKindConsole);
  table.Add("IfConMsgToAny", IfListAny, 2343, kSayKindConsole);
  table.Add("KillText", Kill, 2344, kAnyKind);
  table.Add("KillTextTo", KillTo, 2345, kAnyKind);

  table.Add("Reply", Reply, 2350, kReplyAny);
  table.Add("ReplyConcat", Reply, 2351, kReplyAny | kConcat);
  table.Add("ReplyS", Reply, 2352, kReplySay);
  table.Add("ReplySConcat", Reply, 2353, kReplySay | kConcat);
  table.Add("ReplyW", Reply, 2354, kReplyWhisper);
  table.Add("ReplyWConcat", Reply, 2355, kReplyWhisper | kConcat);
  table.Add("ReplyC", Reply, 2356, kReplyConsole);
  table.Add("ReplyCConcat", Reply, 2357, kReplyConsole | kConcat);
  table.Add("ReplyTarget", SetReplyMode, 2360, 1);
  table.Add("ReplySource", SetReplyMode, 2361, 0);
  table.Add("ReplyCWithName", SetWithName, 2362, 0);
  table.Add("ConMsgWithName", SetWithName, 2363, 1);
}

}  // namespace qv
