// Presence conditions and messages to bots: find a present person by name,
// session or citizen number, find a crew bot, read the build, size, object
// count and user limit of the world and the universe's build, test the bot's
// connection state, and send lines to crew bots and to the outbox of the
// database program. A target or a first word of the wrong kind makes a
// command do nothing (an If-command's test fails); nothing is reported.
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_values.h"

namespace qv {

namespace {

// ---- present persons and crew bots --------------------------------------------------------------------------

enum PresentBy { kByName, kBySession, kByCitizen };

// IfGetPresentName, IfGetPresentSession, IfGetPresentCitnum.
TqvFlow IfGetPresent(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASAvatar* var = c.Script.FindAvatarVar(Field(rest));
  const std::string key = Field(rest);
  if (!var) return c.IfResult(false, rest);
  const TqvAvatarRegister& avatars = *c.Bot.Avatars;
  const std::string universe = c.Bot.GetUniverseName();
  const TqvAvatar* found = nullptr;
  std::int64_t n = 0;
  if (c.Def->Variant == kByName)
    found = avatars.FindByName(c.Script.GetTextArg(key), universe);
  else if (c.Script.GetIntegerArg(key, n) && n >= INT32_MIN && n <= INT32_MAX)
    found = c.Def->Variant == kBySession ? avatars.FindBySession(static_cast<std::int32_t>(n), universe)
                                         : avatars.FindByCitizen(static_cast<std::int32_t>(n), universe);
  if (found) var->Assign(found);
  return c.IfResult(found != nullptr, rest);
}

// A bot word: an "&" variable's name, else a text argument.
std::string BotNameOf(TqvScriptCall& c, const std::string& word) {
  if (const TqvASAvatar* v = c.Script.FindAvatarVar(word)) return v->GetName();
  return c.Script.GetTextArg(word);
}

TqvRoBot* CrewBotByName(TqvScriptCall& c, const std::string& name) {
  return c.Bot.Facilities ? c.Bot.Facilities->BotByName(name) : nullptr;
}

TqvFlow IfBotExists(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string name = BotNameOf(c, Field(rest));
  return c.IfResult(CrewBotByName(c, name) != nullptr, rest);
}

// IfGetBot: a crew number, else a name.
TqvFlow IfGetBot(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvASAvatar* var = c.Script.FindAvatarVar(Field(rest));
  const std::string word = Field(rest);
  if (!var) return c.IfResult(false, rest);
  TqvRoBot* bot = nullptr;
  std::int64_t n;
  if (c.Script.GetIntegerArg(word, n)) {
    const TqvBotCentral* central = c.Bot.Facilities;
    if (central && n >= 1 && n <= central->SlotCount()) bot = central->BotBySlot(static_cast<int>(n - 1));
  } else {
    bot = CrewBotByName(c, c.Script.GetTextArg(word));
  }
  if (bot) var->Assign(bot->GetOwnAvatar());
  return c.IfResult(bot != nullptr, rest);
}

// ---- world and universe facts ----------------------------------------------------------------------------------

// The attribute as an integer; -1 when it is not one.
std::int32_t IntAttribute(const TStringList& list, const std::string& name) {
  std::int32_t value;
  return TryStrToInt(Trim(list.Values(name)), value) ? value : -1;
}

enum WorldFact { kUniverseBuild, kWorldBuild, kWorldSize, kWorldObjects, kWorldMaxUsers };

// UniverseBuild, WorldBuild, WorldSize, WorldObjects, WorldMaxUsers.
TqvFlow GetWorldFact(TqvScriptCall& c) {
  const TqvRoBot& bot = c.Bot;
  std::int32_t value = -1;
  const int fact = c.Def->Variant;
  if (fact == kUniverseBuild) {
    if (bot.IsLoggedIn()) value = IntAttribute(bot.UniverseAttributes, "UniBuildNumber");
  } else if (bot.IsInWorld()) {
    const std::int32_t build = IntAttribute(bot.WorldAttributes, "BuildNumber");
    if (fact == kWorldBuild)
      value = build;
    else if (build >= 28)
      value = IntAttribute(bot.WorldAttributes,
                           fact == kWorldSize ? "Size" : fact == kWorldObjects ? "ObjectCount" : "MaxUsers");
  }
  c.Script.SetNumVarInt(c.FirstWord(), value);
  return TqvFlow::Next;
}

// ---- connection state -------------------------------------------------------------------------------------------

enum ConnectionTest { kLoginWorld, kNotLoginWorld, kLoginUniverse, kNotLoginUniverse, kWaitingForWorld,
                      kWaitingForUniverse, kNotWaitingForUniverse, kWaitingForServer, kNotWaitingForServer };

bool WaitsForWorld(const TqvRoBot& bot, int level) {
  return !bot.IsInWorld() && (level == 3 || level == 4);
}
bool WaitsForUniverse(const TqvRoBot& bot, int level) { return !bot.IsLoggedIn() && level != 1; }

TqvFlow IfConnection(TqvScriptCall& c) {
  const TqvRoBot& bot = c.Bot;
  const int level = bot.TargetState->GetLevel();
  bool held = false;
  switch (c.Def->Variant) {
    case kLoginWorld: held = bot.IsInWorld(); break;
    case kNotLoginWorld: held = !bot.IsInWorld(); break;
    case kLoginUniverse: held = bot.IsLoggedIn(); break;
    case kNotLoginUniverse: held = !bot.IsLoggedIn(); break;
    case kWaitingForWorld: held = bot.EnterPending || WaitsForWorld(bot, level); break;
    case kWaitingForUniverse:
    case kNotWaitingForUniverse:
      held = bot.LoginPending || WaitsForUniverse(bot, level);
      if (c.Def->Variant == kNotWaitingForUniverse) held = !held;
      break;
    default:
      held = bot.IsSuspended() || WaitsForWorld(bot, level) || WaitsForUniverse(bot, level);
      if (c.Def->Variant == kNotWaitingForServer) held = !held;
      break;
  }
  return c.IfResult(held, c.Args);
}

// ---- lines to crew bots and the outbox ----------------------------------------------------------------------------

enum MessageWord { kWriteToBot, kChatToBot, kMessageToBot };

// WriteToBot, ChatToBot, MessageToBot: a bot word, then one word of text.
TqvFlow ToBot(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string name = BotNameOf(c, Field(rest));
  const std::string text = c.Script.GetTextArg(Field(rest));
  switch (c.Def->Variant) {
    case kWriteToBot: c.Bot.WriteToBot(name, text); break;
    case kChatToBot: c.Bot.ChatToBot(name, text); break;
    default: c.Bot.MessageToBot(name, text); break;
  }
  return TqvFlow::Yield;
}

// MessageToDB (variant 0), MessageToDBDirDecode (1, the path aliases expanded).
TqvFlow MessageToDB(TqvScriptCall& c) {
  std::string text = c.Script.GetTextArg(c.FirstField());
  if (c.Def->Variant == 1) text = c.Bot.ExpandScriptPath(text);
  c.Bot.WriteReport("", "", text);
  return TqvFlow::Yield;
}

}  // namespace

void RegisterPresenceCommands(TqvCommandTable& table) {
  table.Add("IfGetPresentName", IfGetPresent, 700, kByName);
  table.Add("IfGetPresentSession", IfGetPresent, 701, kBySession);
  table.Add("IfGetPresentCitnum", IfGetPresent, 702, kByCitizen);
  table.Add("UniverseBuild", GetWorldFact, 710, kUniverseBuild);
  table.Add("WorldBuild", GetWorldFact, 711, kWorldBuild);
  table.Add("WorldSize", GetWorldFact, 712, kWorldSize);
  table.Add("WorldObjects", GetWorldFact, 713, kWorldObjects);
  table.Add("WorldMaxUsers", GetWorldFact, 714, kWorldMaxUsers);
  table.Add("IfBotExists", IfBotExists, 720);
  table.Add("IfGetBot", IfGetBot, 721);
  table.Add("IfLoginWorld", IfConnection, 730, kLoginWorld);
  table.Add("IfNotLoginWorld", IfConnection, 731, kNotLoginWorld);
  table.Add("IfLoginUniverse", IfConnection, 732, kLoginUniverse);
  table.Add("IfNotLoginUniverse", IfConnection, 733, kNotLoginUniverse);
  table.Add("IfWaitingForWorld", IfConnection, 740, kWaitingForWorld);
  table.Add("IfWaitingForUniverse", IfConnection, 741, kWaitingForUniverse);
  table.Add("IfNotWaitingForUniverse", IfConnection, 742, kNotWaitingForUniverse);
  table.Add("IfWaitingForServer", IfConnection, 743, kWaitingForServer);
  table.Add("IfNotWaitingForServer", IfConnection, 744, kNotWaitingForServer);
  table.Add("WriteToBot", ToBot, 750, kWriteToBot);
  table.Add("ChatToBot", ToBot, 751, kChatToBot);
  table.Add("MessageToBot", ToBot, 752, kMessageToBot);
  table.Add("MessageToDB", MessageToDB, 760, 0);
  table.Add("MessageToDBDirDecode", MessageToDB, 761, 1);
}

}  // namespace qv
