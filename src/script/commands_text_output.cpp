// Text-block output: the lines of a string list or of a named Text block of
// the script, sent at a readable pace. Each command makes one say list per
// target (say, whisper, console message, the bot's log, a crew bot, a TCP
// client) and hands it to the bot, whose tick delivers a line at a time and
// tells the script (OnTextCompleteEvent) when the list is done; DBText writes
// its lines to the outbox at once. The lines are copied when the command runs.
// A person, bot or client that cannot be found, or a speed that is no number,
// makes nothing; a missing Text block is reported and queued.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/reply_route.h"
#include "script/say_list.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {

// How a list is made: its kind, its person (a copy is kept) and the
// console-message attributes.
struct ListPlan {
  TqvSayKind kind = kSayKindSay;
  double speed = 1;
  const TqvAvatar* person = nullptr;  // nullptr: no person
  bool prefixName = false;            // console lists only
  std::string tag;
};

// The command's first two argument words, as written: a missing Text block is
// queued with them.
struct ErrorWords {
  std::string first, second;
};

ErrorWords ErrorWordsOf(const TqvScriptCall& c) {
  std::string rest = c.Args;
  ErrorWords words;
  words.first = Field(rest);
  words.second = Field(rest);
  return words;
}

// The lines of a source word: a string list's, else those of the Text block
// it names. A missing block is reported (once per command) and gives false.
class Source {
 public:
  Source(TqvScriptCall& c, const std::string& word, const ErrorWords& words) : c_(c), word_(word), words_(words) {}

  const std::vector<std::string>* Lines() {
    if (!read_) {
      read_ = true;
      if (const TqvPointerList* list = ListArg(c_, word_)) {
        for (int i = 0; i < list->Count(); ++i) lines_.push_back((*list)[i]);
        found_ = true;
      } else {
        const std::string name = c_.Script.GetTextArg(word_);
        found_ = TextBlockLines(c_.Script, name, lines_);
        if (!found_) ReportTextNotFound(c_, name, words_.second, words_.first);
      }
    }
    return found_ ? &lines_ : nullptr;
  }

 private:
  TqvScriptCall& c_;
  std::string word_;
  ErrorWords words_;
  bool read_ = false;
  bool found_ = false;
  std::vector<std::string> lines_;
};

// Makes the list and hands it to the bot.
void MakeList(TqvScriptCall& c, const ListPlan& plan, Source& source) {
  const std::vector<std::string>* lines = source.Lines();
  if (!lines) return;
  // The lines wait in the bot until they are spoken: they count against the
  // script's memory as its own lists do.
  if (!c.Script.ReserveMemory(lines->size() * kScriptItemBytes + LinesBytes(*lines))) return;
  TqvRoBot* bot = &c.Bot;
  auto list = std::make_unique<TqvSayList>();
  list->OnDone = [bot](TqvSayList& done) { bot->OnSayListDone(done); };
  list->SetSpeed(plan.speed);
  list->SetHasPerson(plan.person != nullptr);
  list->SetKind(plan.kind);
  if (plan.kind == kSayKindConsole) {
    list->SetStyle(static_cast<std::uint8_t>(c.Script.ConMsgStyle & 3));
    list->SetColor(c.Script.ConMsgColor);
    list->SetPrefixName(plan.prefixName);
  }
  list->SetTag(plan.tag);
  if (plan.person) list->Person().Assign(plan.person);
  for (const std::string& line : *lines) list->Add(line);
  bot->AddSayList(std::move(list));
}

// ---- persons ---------------------------------------------------------------------------------------------

// Everybody, for a console message to session 0.
struct Everybody {
  explicit Everybody(const TqvRoBot& bot) {
    person.SetName("ALL");
    person.SetWorld(bot.CurrentWorld);
    person.SetUniverse(bot.GetUniverseName());
  }
  TqvAvatar person;
};

// WhisperText: an "&" variable; a "%" variable's session; a name.
const TqvAvatar* WhisperTextPerson(TqvScriptCall& c, const std::string& word) {
  if (const TqvASAvatar* v = c.Script.FindAvatarVar(word)) return v;
  const TqvAvatarRegister& avatars = *c.Bot.Avatars;
  const std::string universe = c.Bot.GetUniverseName();
  std::int64_t session;
  if (c.Script.IsNumVar(word))
    return c.Script.GetIntValue(word, session) && session >= INT32_MIN && session <= INT32_MAX
               ? avatars.FindBySession(static_cast<std::int32_t>(session), universe)
               : nullptr;
  return avatars.FindByName(c.Script.GetTextArg(word), universe);
}

// ConMsgText: an "&" variable; a number (0 everybody, else a session); a "$" variable's name.
const TqvAvatar* ConsoleAvatarOf(TqvScriptCall& c, const std::string& word, const Everybody& everybody) {
  if (const TqvASAvatar* v = c.Script.FindAvatarVar(word)) return v;
  const TqvAvatarRegister& avatars = *c.Bot.Avatars;
  const std::string universe = c.Bot.GetUniverseName();
  if (std::int64_t n; c.Script.GetIntegerArg(word, n)) {
    if (n == 0) return &everybody.person;
    return n >= INT32_MIN && n <= INT32_MAX ? avatars.FindBySession(static_cast<std::int32_t>(n), universe) : nullptr;
  }
  if (std::string name; c.Script.GetAlphaValue(word, name)) return avatars.FindByName(name, universe);
  return nullptr;
}

// BotText: an "&" variable; a "%" variable's crew number; a crew bot's name.
const TqvAvatar* CrewPerson(TqvScriptCall& c, const std::string& word) {
  if (const TqvASAvatar* v = c.Script.FindAvatarVar(word)) return v;
  const TqvBotCentral* central = c.Bot.Facilities;
  if (!central) return nullptr;
  TqvRoBot* crewBot = nullptr;
  if (c.Script.IsNumVar(word)) {
    std::int64_t n;
    if (c.Script.GetIntValue(word, n) && n >= 1 && n <= central->SlotCount())
      crewBot = central->BotBySlot(static_cast<int>(n - 1));
  } else if (int slot; central->FindBotSlot(c.Script.GetTextArg(word), slot)) {
    crewBot = central->BotBySlot(slot);
  }
  return crewBot ? crewBot->GetOwnAvatar() : nullptr;
}

// ---- the commands ----------------------------------------------------------------------------------------

bool ConsolePrefix(TqvScriptCall& c, bool withName) { return withName && c.Bot.CanSendConsoleMessage(); }

// The list commands once speed and person are known: the rest of the line
// holds the source word and the tag.
void SendText(TqvScriptCall& c, ListPlan plan, std::string& rest, const ErrorWords& words) {
  const std::string sourceWord = Field(rest);
  plan.tag = c.Script.GetTextArg(Field(rest));
  Source source(c, sourceWord, words);
  MakeList(c, plan, source);
}

// DBText: "Answer," and each line, to the outbox at once.
void WriteText(TqvScriptCall& c, std::string& rest, const ErrorWords& words) {
  const std::string sourceWord = Field(rest);
  Source source(c, sourceWord, words);
  if (const std::vector<std::string>* lines = source.Lines())
    for (const std::string& line : *lines) c.Bot.WriteReport("", "", "Answer," + line);
}

enum TextCommand { kSayText, kWhisperText, kConMsgText, kSecretText, kBotText, kClText };

// SayText, WhisperText, ConMsgText, SecretText, BotText, CLText (and the F forms).
TqvFlow Text(TqvScriptCall& c) {
  const ErrorWords words = ErrorWordsOf(c);
  std::string rest = c.Args;
  ListPlan plan;
  const bool speedRead = c.Script.GetNumberArg(Field(rest), plan.speed);
  const Everybody everybody(c.Bot);
  TqvAvatar client;
  switch (c.Def->Variant) {
    case kSayText: {
      // A person is optional: a word that is no "&" variable is the source.
      std::string look = rest;
      if (const TqvASAvatar* v = c.Script.FindAvatarVar(Field(look))) {
        plan.person = v;
        rest = look;
      }
      break;
    }
    case kWhisperText:
      plan.kind = kSayKindWhisper;
      if (!(plan.person = WhisperTextPerson(c, Field(rest)))) return TqvFlow::Yield;
      break;
    case kConMsgText:
      plan.kind = kSayKindConsole;
      plan.prefixName = ConsolePrefix(c, c.Script.Settings.ConMsgWithName);
      if (!(plan.person = ConsoleAvatarOf(c, Field(rest), everybody))) return TqvFlow::Yield;
      break;
    case kSecretText: plan.kind = kSayKindSecret; break;
    case kBotText:
      plan.kind = kSayKindBot;
      if (!(plan.person = CrewPerson(c, Field(rest)))) return TqvFlow::Yield;
      break;
    case kClText: {
      plan.kind = kSayKindClient;
      const std::string word = Field(rest);
      const TqvASAvatar* v = c.Script.FindAvatarVar(word);
      client.SetName(v ? v->GetName() : c.Script.GetTextArg(word));
      if (client.GetName().empty()) return TqvFlow::Yield;
      plan.person = &client;
      break;
    }
  }
  if (speedRead) SendText(c, plan, rest, words);
  return TqvFlow::Yield;
}

// DBText.
TqvFlow DbText(TqvScriptCall& c) {
  const ErrorWords words = ErrorWordsOf(c);
  std::string rest = c.Args;
  WriteText(c, rest, words);
  return TqvFlow::Yield;
}

// ConMsgAllText: one console list to each person present; the tag is the rest of the line.
TqvFlow ConMsgAllText(TqvScriptCall& c) {
  const ErrorWords words = ErrorWordsOf(c);
  std::string rest = c.Args;
  ListPlan plan;
  const bool speedRead = c.Script.GetNumberArg(Field(rest), plan.speed);
  const std::string sourceWord = Field(rest);
  plan.tag = c.Script.GetTextArg(Trim(rest));
  if (!speedRead || !c.Bot.CanSendConsoleMessage()) return TqvFlow::Yield;
  plan.kind = kSayKindConsole;
  plan.prefixName = c.Script.Settings.ConMsgWithName;
  Source source(c, sourceWord, words);
  for (int i = 0; const TqvAvatar* avatar = c.Bot.Avatars->GetAvatar(i); ++i) {
    plan.person = avatar;
    MakeList(c, plan, source);
    if (!source.Lines()) break;
  }
  return TqvFlow::Yield;
}

enum ReplyForm { kReplyText, kReplySText, kReplyWText, kReplyCText };

// ReplyText, ReplySText, ReplyWText, ReplyCText: the running event chooses the
// person and the command; the speed is read first, source and tag follow.
TqvFlow ReplyText(TqvScriptCall& c) {
  const TqvReplyRoute route = FindReplyRoute(c);
  if (route.Channel == TqvReplyChannel::None) return c.IsMain() ? TqvFlow::Next : TqvFlow::Yield;
  const ErrorWords words = ErrorWordsOf(c);
  std::string rest = c.Args;
  ListPlan plan;
  const bool speedRead = c.Script.GetNumberArg(Field(rest), plan.speed);
  plan.person = route.Person;
  switch (route.Channel) {
    case TqvReplyChannel::World: {
      const int form = c.Def->Variant;
      const bool console = form == kReplyCText && (route.FromChat || c.Bot.CanSendConsoleMessage());
      if (console) {
        plan.kind = kSayKindConsole;
        plan.prefixName = ConsolePrefix(c, c.Script.Settings.ReplyCWithName);
      } else if (form == kReplySText || (form == kReplyText && route.FromChat && route.Aloud)) {
        plan.kind = kSayKindSay;
      } else {
        plan.kind = kSayKindWhisper;
      }
      break;
    }
    case TqvReplyChannel::CrewBot: plan.kind = kSayKindBot; break;
    case TqvReplyChannel::Client:
      plan.kind = kSayKindClient;
      if (route.Person->GetName().empty()) return TqvFlow::Yield;
      break;
    case TqvReplyChannel::Log:
      plan.kind = kSayKindSecret;
      plan.person = nullptr;
      break;
    case TqvReplyChannel::Database:
      // DBText has no speed: what follows it is source and tag.
      WriteText(c, rest, words);
      return TqvFlow::Yield;
    case TqvReplyChannel::None: break;
  }
  if (speedRead) SendText(c, plan, rest, words);
  return TqvFlow::Yield;
}

}  // namespace

void RegisterTextOutputCommands(TqvCommandTable& table) {
  table.Add("SayText", Text, 2400, kSayText);
  table.Add("SayTextF", Text, 2400, kSayText);
  table.Add("WhisperText", Text, 2400, kWhisperText);
  table.Add("WhisperTextF", Text, 2400, kWhisperText);
  table.Add("ConMsgText", Text, 2400, kConMsgText);
  table.Add("ConMsgTextF", Text, 2400, kConMsgText);
  table.Add("SecretText", Text, 2400, kSecretText);
  table.Add("BotText", Text, 2400, kBotText);
  table.Add("CLText", Text, 2400, kClText);
  table.Add("DBText", DbText, 2400);
  table.Add("ConMsgAllText", ConMsgAllText, 2400);
  table.Add("ConMsgAllTextF", ConMsgAllText, 2400);
  table.Add("ReplyText", ReplyText, 2401, kReplyText);
  table.Add("ReplySText", ReplyText, 2401, kReplySText);
  table.Add("ReplyWText", ReplyText, 2401, kReplyWText);
  table.Add("ReplyCText", ReplyText, 2401, kReplyCText);
}

}  // namespace qv
