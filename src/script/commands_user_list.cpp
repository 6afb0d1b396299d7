// The universe's user list as scripts see it (asking for it, reading the bot's
// copy and the current entry of a full query, telling bot, tourist and
// citizen names apart), and the colours and styles of console messages: those
// of the message that raised the console event, and the script's own, which
// its console output uses.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/aw_user.h"
#include "people/presence.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"

namespace qv {

namespace {

// ---- the user list --------------------------------------------------------------------------------------

TqvFlow IfUserLister(TqvScriptCall& c) {
  return c.IfResult(c.Bot.IsUserListAvailable() == (c.Def->Variant == 0), c.Args);
}

// The full query raises one event per listed user after the begin event.
TqvFlow QueryUserList(TqvScriptCall& c) {
  if (c.Def->Variant == 1) c.Bot.Presence->UserListPerUserEvents = true;
  c.Bot.RequestUserList();
  return TqvFlow::Yield;
}

TqvFlow GetUser(TqvScriptCall& c) {
  const TqvAWUser& user = c.Script.UserRecord();
  std::string rest = c.Args;
  c.Script.SetNumVarInt(Field(rest), user.Id);
  c.Script.SetNumVarInt(Field(rest), user.State);
  c.Script.SetAlphaVar(Field(rest), user.Name);
  c.Script.SetAlphaVar(Field(rest), user.SecondText);
  c.Script.SetNumVarInt(Field(rest), user.GetCitizenOrOwner());
  c.Script.SetNumVarInt(Field(rest), user.GetPrivilege());
  c.Script.SetAlphaVar(Field(rest), user.GetAddressText());
  c.Script.SetAlphaVar(Field(rest), user.ThirdText);
  return TqvFlow::Next;
}

// One line per user: "id=state,name,second,citizen,privilege,address,third",
// the texts list-encoded so their commas and "=" keep the fields apart.
TqvFlow GetUserList(TqvScriptCall& c) {
  const std::string listWord = c.FirstField();
  TqvPointerList* list = c.Script.GetPointerListVar(listWord);
  if (list == nullptr) return TqvFlow::Next;
  // Made aside first: the lines count against the script's memory, and a
  // refused list stays as it was.
  TStringList lines;
  const TqvAWUserList& users = c.Bot.Presence->UserList;
  for (int i = 0; i < users.Count(); ++i) {
    const TqvAWUser* user = users.GetUser(i);
    if (user == nullptr) continue;
    lines.Add(Format("%d=%d,%s,%s,%d,%d,%s,%s", user->Id, user->State, DbEncode(user->Name),
                     DbEncode(user->SecondText), user->GetCitizenOrOwner(), user->GetPrivilege(),
                     user->GetAddressText(), DbEncode(user->ThirdText)));
  }
  ReplaceListLines(c, *list, listWord, lines);
  return TqvFlow::Next;
}

enum CountWord { kUsers, kBots, kTourists, kCitizens };

TqvFlow UserListCount(TqvScriptCall& c) {
  const TqvAWUserList& users = c.Bot.Presence->UserList;
  std::int32_t n = 0;
  switch (c.Def->Variant) {
    case kUsers: n = users.Count(); break;
    case kBots: n = users.Bots; break;
    case kTourists: n = users.Tourists; break;
    default: n = users.Citizens; break;
  }
  c.Script.SetNumVarInt(c.FirstField(), n);
  return TqvFlow::Next;
}

enum NameForm { kBotName, kTouristName, kCitizenName };

bool HasNameForm(const std::string& name, int form) {
  switch (form) {
    case kBotName: return name.size() >= 3 && name.front() == '[' && name.back() == ']';
    case kTouristName: return name.size() >= 3 && name.front() == '"' && name.back() == '"';
    default: return !name.empty() && name.find_first_of("\"[]") == std::string::npos;
  }
}

TqvFlow IfNameForm(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string name = c.Script.GetTextArg(Field(rest));
  return c.IfResult(HasNameForm(name, c.Def->Variant), rest);
}

// ---- colours and styles ------------------------------------------------------------------------------

TqvFlow GetMessageColor(TqvScriptCall& c) {
  const std::int32_t color = c.Script.EventConMsgColor;
  std::string rest = c.Args;
  c.Script.SetNumVarInt(Field(rest), ColorRed(color));
  c.Script.SetNumVarInt(Field(rest), ColorGreen(color));
  c.Script.SetNumVarInt(Field(rest), ColorBlue(color));
  return TqvFlow::Next;
}

TqvFlow GetMessageStyle(TqvScriptCall& c) {
  const int style = c.Script.EventConMsgStyle;
  std::string rest = c.Args;
  c.Script.SetNumVarInt(Field(rest), (style & 1) != 0 ? 1 : 0);
  c.Script.SetNumVarInt(Field(rest), (style & 2) != 0 ? 1 : 0);
  return TqvFlow::Next;
}

// Each component that is a number replaces its byte, wrapped into 0..255.
TqvFlow SetConsoleColor(TqvScriptCall& c) {
  std::int32_t (*const setters[])(std::int32_t, std::int32_t) = {ColorWithRed, ColorWithGreen, ColorWithBlue};
  std::string rest = c.Args;
  for (auto setter : setters) {
    std::int64_t value;
    if (c.Script.GetIntegerArg(Field(rest), value)) c.Script.ConMsgColor = setter(c.Script.ConMsgColor, Low32(value));
  }
  return TqvFlow::Next;
}

TqvFlow SetConsoleStyle(TqvScriptCall& c) {
  std::string rest = c.Args;
  for (int bit : {1, 2}) {
    std::int64_t value;
    if (!c.Script.GetIntegerArg(Field(rest), value)) continue;
    if (value != 0)
      c.Script.ConMsgStyle |= bit;
    else
      c.Script.ConMsgStyle &= ~bit;
  }
  return TqvFlow::Next;
}

}  // namespace

void RegisterUserListCommands(TqvCommandTable& table) {
  table.Add("IfUserLister", IfUserLister, 6900, 0);
  table.Add("IfNotUserLister", IfUserLister, 6901, 1);
  table.Add("QueryUserList", QueryUserList, 6902, 0);
  table.Add("FullQueryUserList", QueryUserList, 6903, 1);
  table.Add("GetUser", GetUser, 6904);
  table.Add("GetUserList", GetUserList, 6905);
  table.Add("UserListCount", UserListCount, 6906, kUsers);
  table.Add("UserListUsers", UserListCount, 6906, kUsers);
  table.Add("UserListBots", UserListCount, 6907, kBots);
  table.Add("UserListTourists", UserListCount, 6908, kTourists);
  table.Add("UserListCitizens", UserListCount, 6909, kCitizens);
  table.Add("IfIsBotName", IfNameForm, 6910, kBotName);
  table.Add("IfIsTouristName", IfNameForm, 6911, kTouristName);
  table.Add("IfIsCitizenName", IfNameForm, 6912, kCitizenName);

  table.Add("GetMessageColor", GetMessageColor, 3501);
  table.Add("GetMessageColour", GetMessageColor, 3501);
  table.Add("GetMessageStyle", GetMessageStyle, 3502);
  table.Add("ConsoleMessageColor", SetConsoleColor, 3510);
  table.Add("ConMsgColor", SetConsoleColor, 3510);
  table.Add("ConsoleMessageColour", SetConsoleColor, 3510);
  table.Add("ConMsgColour", SetConsoleColor, 3510);
  table.Add("ConsoleMessageStyle", SetConsoleStyle, 3512);
  table.Add("ConMsgStyle", SetConsoleStyle, 3512);
}

}  // namespace qv
