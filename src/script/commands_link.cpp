// The service's TCP link from a script: lines written to the connections of
// the central's server, subscriptions to what a connection says, the fields
// of the server's connection events and its listener settings; the bot's own
// client (server, account, connecting, reconnection) and the lines it sends
// to other bots and services; and the user-message hook of a host user
// interface. None of these words reports an error: without a server or a
// client, or while the client is not logged in, a word does nothing.
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/text.h"
#include "link/cl_data.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "script/action_script.h"
#include "script/bot_command_args.h"
#include "script/script_commands.h"

namespace qv {

namespace {

TqvServer* Server(TqvScriptCall& c) { return c.Bot.Facilities ? c.Bot.Facilities->Server() : nullptr; }

// A port or count argument: a "%" variable or a literal number; false when it is neither.
bool LinkNumberArg(TqvScriptCall& c, const std::string& field, std::int32_t& value) {
  std::int64_t n;
  if (!c.Script.GetIntegerArg(field, n)) return false;
  value = ClampToInt32(n);
  return true;
}

// Reconnect settings take only a "%" variable's value; a literal changes nothing.
bool NumVarArg(TqvScriptCall& c, std::int32_t& value) {
  const std::string name = c.FirstField();
  std::int64_t n;
  if (!c.Script.IsNumVar(name) || !c.Script.GetIntValue(name, n)) return false;
  value = ClampToInt32(n);
  return true;
}

// ---- the server's connections ------------------------------------------------------------------------

enum ServerWrite { kById, kByLogin, kToAll, kAllButId, kAllButLogin };

TqvFlow ClientWrite(TqvScriptCall& c) {
  TqvServer* server = Server(c);
  if (server == nullptr) return TqvFlow::Next;
  std::string rest = c.Args;
  const int word = c.Def->Variant;
  const std::string who = word == kToAll ? std::string() : c.Script.GetTextArg(Field(rest));
  const std::string line = c.Script.GetTextArg(Field(rest));
  switch (word) {
    case kById: {
      int handle = 0;
      std::string address, login, host;
      ParseConnectionText(who, handle, address, login, host);
      // An id that is no number names no connection.
      if (handle != 0) server->SendToSocket(who, line);
      break;
    }
    case kByLogin:
      // Connections without a login have the empty one: an empty login names none.
      if (!Trim(who).empty()) server->SendToLogin(Trim(who), line);
      break;
    case kToAll: server->SendToAll(line); break;
    case kAllButId: server->SendToAllExceptSocket(who, line); break;
    default:
      // Connections not yet logged in count as different, so no login excludes nobody.
      if (Trim(who).empty())
        server->SendToAll(line);
      else
        server->SendToAllExcept(Trim(who), line);
      break;
  }
  return TqvFlow::Next;
}

enum Capture { kCapture, kRelease };

TqvFlow ClientCapture(TqvScriptCall& c) {
  TqvServer* server = Server(c);
  const std::string login = Trim(c.Script.GetTextArg(c.FirstField()));
  if (server == nullptr || login.empty()) return TqvFlow::Next;
  if (c.Def->Variant == kCapture)
    server->Subscribe(login, c.Bot.BotName);
  else
    server->Unsubscribe(login, c.Bot.BotName);
  return TqvFlow::Next;
}

TqvFlow IfClientIsOnline(TqvScriptCall& c) {
  TqvServer* server = Server(c);
  std::string rest = c.Args;
  const std::string login = Trim(c.Script.GetTextArg(Field(rest)));
  return c.IfResult(server != nullptr && server->IsOnline(login), rest);
}

enum EventField { kIdText, kSocket, kEventHost, kEventAddress, kLogin, kEventMessage, kEventPort };

TqvFlow GetEventField(TqvScriptCall& c) {
  TqvActionScript& s = c.Script;
  const std::string target = c.FirstField();
  switch (c.Def->Variant) {
    case kIdText: s.SetAlphaVar(target, s.EventIdText); break;
    case kSocket: s.SetNumVarInt(target, s.EventSocket); break;
    case kEventHost: s.SetAlphaVar(target, s.EventHost); break;
    case kEventAddress: s.SetAlphaVar(target, s.EventAddress); break;
    case kLogin: s.SetAlphaVar(target, s.EventLogin); break;
    case kEventMessage: s.SetAlphaVar(target, s.EventText); break;
    default: s.SetNumVarInt(target, s.EventPort); break;
  }
  return TqvFlow::Next;
}

// ---- the server's listener ------------------------------------------------------------------------------

TqvFlow ServerPort(TqvScriptCall& c) {
  TqvServer* server = Server(c);
  std::int32_t port;
  if (server != nullptr && LinkNumberArg(c, c.FirstField(), port)) server->SetPort(port);
  return TqvFlow::Next;
}

TqvFlow ServerConnect(TqvScriptCall& c) {
  TqvServer* server = Server(c);
  if (server == nullptr) return TqvFlow::Next;
  std::int32_t port = 0;
  if (!LinkNumberArg(c, c.FirstField(), port) || port < 1) port = server->GetPort();
  server->Open(port);
  return TqvFlow::Next;
}

TqvFlow ServerDisconnect(TqvScriptCall& c) {
  if (TqvServer* server = Server(c)) server->Close();
  return TqvFlow::Next;
}

enum ReconnectWord { kOnOff, kDelay, kReconnectPause, kAttempts, kCycles };

void SetReconnect(TqvScriptCall& c, TqvReconnectSettings& settings) {
  if (c.Def->Variant == kOnOff) {
    bool on;
    if (ScriptOnOff(c.Script, Trim(c.FirstField()), on)) settings.SetReconnectOn(on);
    return;
  }
  std::int32_t value;
  if (!NumVarArg(c, value)) return;
  switch (c.Def->Variant) {
    case kDelay: settings.SetReconnectDelay(value); break;
    case kReconnectPause: settings.SetReconnectPause(value); break;
    case kAttempts: settings.SetReconnectAttempts(value); break;
    default: settings.SetReconnectCycles(value); break;
  }
}

TqvFlow ServerReconnect(TqvScriptCall& c) {
  if (TqvServer* server = Server(c)) SetReconnect(c, *server);
  return TqvFlow::Next;
}

// ---- the bot's own client --------------------------------------------------------------------------------

// The client, when it is logged in: lines are sent only then.
TqvClient* LoggedInClient(TqvScriptCall& c) {
  TqvClient* client = c.Bot.Client();
  return client != nullptr && client->IsLoggedIn() ? client : nullptr;
}

// Command lines to other bots need the bot's own login to carry the master's protocol.
bool IsMaster(TqvClient& client) { return client.HasProtocol("master"); }

void SendCommandLine(TqvScriptCall& c, const std::string& botName, const std::string& line) {
  TqvClient* client = LoggedInClient(c);
  if (client != nullptr && IsMaster(*client)) client->SendLine("BCW_" + botName + ":" + line);
}

enum ClientLine { kClientChat, kChatAll, kToBot, kAnyToBot };

TqvFlow ClWrite(TqvScriptCall& c) {
  std::string rest = c.Args;
  const int word = c.Def->Variant;
  const std::string who = word == kChatAll ? std::string() : c.Script.GetTextArg(Field(rest));
  const std::string text = c.Script.GetTextArg(Field(rest));
  switch (word) {
    case kClientChat:
    case kChatAll:
      if (TqvClient* client = LoggedInClient(c)) client->SendLine("BCM_" + who + ":" + text);
      break;
    case kToBot: SendCommandLine(c, who, text); break;
    default:
      // The crew of this service first; only a name it lacks goes over the link.
      if (!c.Bot.WriteToBot(who, text)) SendCommandLine(c, who, text);
      break;
  }
  return TqvFlow::Next;
}

enum ClientSetting { kClHost, kClPort, kClLogin, kClPassword };

TqvFlow ClSetting(TqvScriptCall& c) {
  TqvClient* client = c.Bot.Client();
  if (client == nullptr) return TqvFlow::Next;
  const std::string field = c.FirstField();
  std::int32_t port;
  switch (c.Def->Variant) {
    case kClHost: client->SetHost(c.Script.GetTextArg(field)); break;
    case kClPort:
      if (LinkNumberArg(c, field, port)) client->SetPort(port);
      break;
    case kClLogin: client->SetLogin(c.Script.GetTextArg(field)); break;
    default: client->SetPassword(c.Script.GetTextArg(field)); break;
  }
  return TqvFlow::Next;
}

// An empty host and a port below 1 (or none) leave the stored ones.
TqvFlow ClConnect(TqvScriptCall& c) {
  TqvClient* client = c.Bot.Client();
  if (client == nullptr) return TqvFlow::Next;
  std::string rest = c.Args;
  const std::string host = Trim(c.Script.GetTextArg(Field(rest)));
  std::int32_t port = 0;
  if (!LinkNumberArg(c, Field(rest), port) || port < 1) port = 0;
  client->Connect(host, port);
  return TqvFlow::Next;
}

TqvFlow ClDisconnect(TqvScriptCall& c) {
  if (TqvClient* client = c.Bot.Client()) client->Disconnect();
  return TqvFlow::Next;
}

TqvFlow ClReconnect(TqvScriptCall& c) {
  if (TqvClient* client = c.Bot.Client()) SetReconnect(c, *client);
  return TqvFlow::Next;
}

// One OnClAddEvent per known peer at the bot's next tick.
TqvFlow ClListOnline(TqvScriptCall& c) {
  if (c.Bot.Client() != nullptr) c.Bot.ScanClientsRequested = true;
  return TqvFlow::Next;
}

// A peer the server announced to the bot's client since its login.
TqvFlow IfClIsOnline(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string login = Trim(c.Script.GetTextArg(Field(rest)));
  const bool known = c.Bot.Client() != nullptr && c.Bot.ClientData != nullptr && !login.empty() &&
                     c.Bot.ClientData->Exists(login);
  return c.IfResult(known, rest);
}

TqvFlow IfClLoggedIn(TqvScriptCall& c) { return c.IfResult(LoggedInClient(c) != nullptr, c.Args); }

// ---- the user-message hook -------------------------------------------------------------------------------

// The variant is the hook's kind; 10 + kind for the words without a text.
TqvFlow UserMsg(TqvScriptCall& c) {
  const int variant = c.Def->Variant;
  const std::string text = variant >= 10 ? std::string() : c.Script.GetTextArg(c.FirstField());
  if (c.Bot.OnUserMessage) c.Bot.OnUserMessage(variant % 10, text);
  return TqvFlow::Next;
}

}  // namespace

void RegisterLinkCommands(TqvCommandTable& table) {
  table.Add("UserMsgClose", UserMsg, 3100, 10);
  table.Add("UserMsgOpen", UserMsg, 3101, 11);
  table.Add("UserMsg", UserMsg, 3102, 2);
  table.Add("UserMsgLow", UserMsg, 3103, 1);
  table.Add("UserMsgHigh", UserMsg, 3104, 3);

  table.Add("ClientWriteID", ClientWrite, 3200, kById);
  table.Add("ClientWriteLogin", ClientWrite, 3201, kByLogin);
  table.Add("ClientWriteAll", ClientWrite, 3202, kToAll);
  table.Add("ClientWriteIdX", ClientWrite, 3203, kAllButId);
  table.Add("ClientWriteLoginX", ClientWrite, 3204, kAllButLogin);
  table.Add("GetEventID", GetEventField, 3210, kIdText);
  table.Add("GetClientID", GetEventField, 3210, kIdText);
  table.Add("GetEventSocket", GetEventField, 3211, kSocket);
  table.Add("GetClientSocket", GetEventField, 3211, kSocket);
  table.Add("GetEventHost", GetEventField, 3212, kEventHost);
  table.Add("GetClientHost", GetEventField, 3212, kEventHost);
  table.Add("GetEventAddress", GetEventField, 3213, kEventAddress);
  table.Add("GetClientAddress", GetEventField, 3213, kEventAddress);
  table.Add("GetEventLogin", GetEventField, 3214, kLogin);
  table.Add("GetClientLogin", GetEventField, 3214, kLogin);
  table.Add("GetMessage", GetEventField, 3215, kEventMessage);
  table.Add("ClientCapture", ClientCapture, 3216, kCapture);
  table.Add("ClientRelease", ClientCapture, 3217, kRelease);
  table.Add("GetEventPort", GetEventField, 3218, kEventPort);
  table.Add("ServerPort", ServerPort, 3221);
  table.Add("ServerConnect", ServerConnect, 3230);
  table.Add("ServerDisconnect", ServerDisconnect, 3231);
  table.Add("ServerReconnect", ServerReconnect, 3232, kOnOff);
  table.Add("ServerReconnectDelay", ServerReconnect, 3233, kDelay);
  table.Add("ServerReconnectPause", ServerReconnect, 3234, kReconnectPause);
  table.Add("ServerReconnectAttempts", ServerReconnect, 3235, kAttempts);
  table.Add("ServerReconnectCycles", ServerReconnect, 3236, kCycles);
  table.Add("IfClientIsOnline", IfClientIsOnline, 3270);

  table.Add("ClWrite", ClWrite, 3400, kClientChat);
  table.Add("ClWriteAll", ClWrite, 3401, kChatAll);
  table.Add("ClWriteToBot", ClWrite, 3405, kToBot);
  table.Add("AnyWriteToBot", ClWrite, 3406, kAnyToBot);
  table.Add("ClHost", ClSetting, 3420, kClHost);
  table.Add("ClPort", ClSetting, 3421, kClPort);
  table.Add("ClLogin", ClSetting, 3422, kClLogin);
  table.Add("ClPassword", ClSetting, 3423, kClPassword);
  table.Add("ClConnect", ClConnect, 3430);
  table.Add("ClDisconnect", ClDisconnect, 3431);
  table.Add("ClReconnect", ClReconnect, 3432, kOnOff);
  table.Add("ClReconnectDelay", ClReconnect, 3433, kDelay);
  table.Add("ClReconnectPause", ClReconnect, 3434, kReconnectPause);
  table.Add("ClReconnectAttempts", ClReconnect, 3435, kAttempts);
  table.Add("ClReconnectCycles", ClReconnect, 3436, kCycles);
  table.Add("ClListOnline", ClListOnline, 3440);
  table.Add("IfClIsOnline", IfClIsOnline, 3470);
  table.Add("IfClLoggedIn", IfClLoggedIn, 3471);
}

}  // namespace qv
