// The central's server as the link's message hub. Administrators manage the
// accounts and order the clients to reconnect or leave; users follow the
// logins they watch and speak to them; bots and masters learn who else is
// there and exchange messages, answers and commands. Only lines read from a
// connection are carried out: a line the server writes never is.
#include <cstddef>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "link/link_lines.h"
#include "link/link_messages.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"

namespace qv {

namespace {

constexpr const char* kBotOrMaster = "Bot,Master";
constexpr const char* kAdministrator = "Administrator";
// Distinct targets one relayed line may name.
constexpr std::size_t kMaxRelayTargets = 1000;

// The comma entries of a list up to its first empty one, trimmed.
std::vector<std::string> EntriesUntilEmpty(const std::string& list) {
  std::vector<std::string> entries;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = list.find(',', from);
    std::string entry = Trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (entry.empty()) break;
    entries.push_back(std::move(entry));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return entries;
}

// Address, host, login=password, roles; watch list; — of the connection
// logged in with that login, the password "*" shown empty.
std::string AccountDescription(const TqvServer& server, const std::string& login) {
  std::string name = login, password, address, host, roles, watch;
  bool online = false;
  server.AccountInfo(name, password, online, address, host, roles, watch);
  return TqvBotCentral::FormatAccountRecord(login, password, roles, watch, address, host);
}

// The roles a login holds now: its account's, none once the account is gone.
// An administrator's line earlier in the same tick may have changed or
// removed the account after the record was queued with the roles of then.
std::string CurrentRoles(const TqvServer& server, const std::string& login) {
  std::string name = login, password, roles, watch;
  if (login.empty() || !server.FindAccount(name, password, roles, watch)) return std::string();
  // As a connection shows them (TqvServerClientWinSocket::RolesText).
  return LinkJoinComma(LinkCommaFields(roles));
}

// Whether bots and masters hear of a login holding these roles ("XSA_" as
// it logs in, "XSD_" as it leaves): a bot or master that is neither an
// administrator nor a user.
bool AnnouncedToBots(const std::vector<std::string>& held) {
  return !LinkListHas(held, kAdministrator) && !LinkListHas(held, "User") &&
         (LinkListHas(held, "Bot") || LinkListHas(held, "Master"));
}

std::string PeerAddedLine(const std::string& login, const std::string& roles, const std::string& connection) {
  return "XSA_" + login + "," + roles + ":" + connection;
}

std::string PeerGoneLine(const std::string& login, const std::string& connection) {
  return "XSD_" + login + ":" + connection;
}

// One trace record, carried out.
class MessageHub {
 public:
  MessageHub(TqvBotCentral& central, TqvServer& server, const std::string& connection, const std::string& roles)
      : central_(central), server_(server), connection_(connection), roles_(roles) {
    int socket = 0;
    ParseConnectionText(connection, socket, address_, login_, host_);
    const std::vector<std::string> held = LinkCommaFields(roles);
    administrator_ = LinkListHas(held, kAdministrator);
    user_ = LinkListHas(held, "User");
    master_ = LinkListHas(held, "Master");
    announced_ = AnnouncedToBots(held);
  }

  void Run(std::string word, const std::string& line) {
    if (word == "ClientRead") {
      message_ = SplitLinkMessage(line);
      const std::string& code = message_.Code;
      if (code.size() > 1 && code[0] == 'A') word = kAdministrator;
      if (code.size() > 1 && code[0] == 'U') word = "User";
    }
    if (word == "ClientLogin" && !login_.empty()) {
      server_.SendToOthersWithRole(kAdministrator, login_, "ARI_" + login_ + ":" + AccountDescription(server_, login_));
      NotifyWatchers("USA_");
    } else if (word == "ClientDisconnect" && !login_.empty()) {
      server_.SendToOthersWithRole(kAdministrator, login_, "ARO_" + login_ + ":" + AccountDescription(server_, login_));
      NotifyWatchers("USD_");
    }
    if (administrator_) {
      if (word == "ClientLogin") SendAccountList();
      if (word == "ClientRead" || word == kAdministrator) Administer();
    } else if (user_) {
      if (word == "ClientLogin") SendWatchedOnline();
      if ((word == "ClientRead" || word == "User") && message_.Code == "USU") Speak();
    } else if (announced_) {
      if (word == "ClientLogin") {
        server_.SendToOthersWithRole(kBotOrMaster, login_, PeerAddedLine(login_, roles_, connection_));
        SendPresence(true);
      } else if (word == "ClientDisconnect") {
        server_.SendToOthersWithRole(kBotOrMaster, login_, PeerGoneLine(login_, connection_));
      } else if (word == "ClientRead") {
        ExchangeBetweenBots();
      }
    }
  }

 private:
  // Replies go to every connection of the sender's login.
  void Reply(const std::string& line) { server_.SendToLogin(login_, line); }
  void Refuse(const std::string& login, const std::string& why) { Reply("ARE_" + login + ":" + login + why); }
  bool AccountExists(const std::string& login) const {
    std::string name = login, password, roles, watch;
    return server_.FindAccount(name, password, roles, watch);
  }

  // ---- notices --------------------------------------------------------------------------------

  void NotifyWatchers(const std::string& code) {
    std::string watchers;
    server_.WatchersOf(login_, watchers);
    for (const std::string& watcher : EntriesUntilEmpty(watchers)) server_.SendToLogin(watcher, code + login_ + ":");
  }

  void SendAccountList() {
    TStringList accounts;
    server_.ListAccounts(accounts);
    if (accounts.Empty()) return;
    const std::string count = IntToStr(accounts.Count());
    server_.SendToSocket(connection_, "ARLS_:" + count);
    for (int i = 0; i < accounts.Count(); ++i) server_.SendToSocket(connection_, "ARLM_" + accounts[i]);
    server_.SendToSocket(connection_, "ARLC_:" + count);
  }

  void SendWatchedOnline() {
    std::string watched;
    server_.WatchListOf(login_, watched);
    for (const std::string& login : EntriesUntilEmpty(watched))
      if (server_.IsOnline(login)) server_.SendToSocket(connection_, "USA_" + login + ":");
  }

  // One "XSA_" line per logged-in bot or master, this one included: to the
  // new connection, or to the sender's login when it asked. Only those
  // announced at their login: no "XSD_" would ever take the others away.
  void SendPresence(bool toThisConnection) {
    TStringList connections;
    server_.ListConnections(kBotOrMaster, connections);
    for (int i = 0; i < connections.Count(); ++i) {
      int socket = 0;
      std::string address, login, host;
      ParseConnectionText(connections[i], socket, address, login, host);
      const std::string roles = server_.ConnectionRoles(login);
      if (!AnnouncedToBots(LinkCommaFields(roles))) continue;
      const std::string line = PeerAddedLine(login, roles, connections[i]);
      if (toThisConnection)
        server_.SendToSocket(connection_, line);
      else
        Reply(line);
    }
  }

  // ---- administrators ---------------------------------------------------------------------------

  void Administer() {
    const std::string& code = message_.Code;
    const std::string login = Trim(message_.Target);
    try {
      if (code == "ADQ") {
        if (AccountExists(login))
          Reply("ARQ_" + login + ":" + AccountDescription(server_, login));
        else
          Refuse(login, " does not exist.");
      } else if (code == "ADA") {
        AddAccount(login);
      } else if (code == "ADW" || code == "ADL" || code == "ADU" || code == "ADE") {
        EditAccount(login);
      } else if (code == "ADD") {
        DeleteAccount(login);
      } else if (code == "ADX") {
        if (server_.CloseConnection(login))
          Reply("ARK_" + login + ":" + login + " expelled!");
        else
          Refuse(login, AccountExists(login) ? " not yet identified online!" : " does not exist!");
      } else if (code == "ASR") {
        std::string rest, delay;
        SplitAtFirst(message_.Payload, ",", rest, delay, 1);
        std::string port;
        SplitAtFirst(rest, ",", rest, port, 1);
        server_.RestartLater(StrToIntDef(delay, 0), StrToIntDef(port, 0));
      } else if (code == "ASC") {
        server_.Close();
      } else if (code == "ACR" || code == "AEC") {
        const std::string line = code == "ACR" ? ReconnectOrder() : "SRC_:" + message_.Payload;
        if (Trim(message_.Target).empty()) {
          server_.SendToAll(line);
        } else {
          for (const std::string& target : LinkCommaFields(message_.Target)) server_.SendToLogin(target, line);
        }
      } else if (code == "ACX") {
        server_.SendToAllExcept(login_, ReconnectOrder());
      } else if (code == "AEX") {
        server_.SendToAllExcept(login_, "SRC_:" + message_.Payload);
      } else if (code == "ACL") {
        if (!login.empty() && login.find(',') == std::string::npos)
          server_.SendToLogin(login, "SRE_:" + message_.Payload);
      }
    } catch (const std::exception& e) {
      // The account file could not be written: the change was undone.
      central_.TecLogLine("Server: " + code + " of " + login_ + " for " + login + " failed: " + e.what());
      Reply("ARE_" + login + ":" + e.what());
    }
  }

  // "SRE_:" and the first three comma fields of the payload, trimmed.
  std::string ReconnectOrder() const {
    std::string rest = message_.Payload, delay, port, host;
    SplitAtFirst(rest, ",", rest, delay, 1);
    SplitAtFirst(rest, ",", rest, port, 1);
    SplitAtFirst(rest, ",", rest, host, 1);
    return "SRE_:" + delay + "," + port + "," + host;
  }

  // "password,roles;watch list".
  static void SplitAccountPayload(const std::string& payload, std::string& password, std::string& roles,
                                  std::string& watch) {
    std::string rest;
    SplitAtFirst(payload, ",", rest, password, 0);
    SplitAtFirst(rest, ";", watch, roles, 0);
  }

  void AddAccount(const std::string& login) {
    std::string password, roles, watch;
    SplitAccountPayload(message_.Payload, password, roles, watch);
    if (server_.AddAccount(login, password, roles, watch)) {
      server_.SendToRole(kAdministrator, "ARA_" + login + ":" +
                                             TqvBotCentral::FormatAccountRecord(login, Trim(password), Trim(roles),
                                                                                Trim(watch), "", ""));
    } else {
      Refuse(login, AccountExists(login) ? " already exists!" : " refused, invalid data!");
    }
  }

  void EditAccount(const std::string& login) {
    std::string name = login, password, address, host, roles, watch;
    bool online = false;
    if (!server_.AccountInfo(name, password, online, address, host, roles, watch)) {
      Refuse(login, " does not exist!");
      return;
    }
    const std::string& code = message_.Code;
    if (code == "ADW") password = message_.Payload;
    if (code == "ADL") roles = message_.Payload;
    if (code == "ADU") watch = message_.Payload;
    if (code == "ADE") SplitAccountPayload(message_.Payload, password, roles, watch);
    // Only a password given replaces the stored one, which the read above gives "*" and none alike as empty.
    const bool passwordGiven = code == "ADW" || code == "ADE";
    if (!(passwordGiven ? server_.EditAccount(name, password, roles, watch)
                        : server_.EditAccountRights(name, roles, watch))) {
      Refuse(login, " refused, invalid data!");
      return;
    }
    // The bots heard of new roles as the server gave them (OnServerRolesChanged).
    server_.SendToRole(kAdministrator, "ARM_" + login + ":" + AccountDescription(server_, name));
    // Logged in with the old rights: it logs in again to get the new ones.
    if (server_.IsOnline(name)) server_.SendToLogin(name, "SRE_:2");
  }

  void DeleteAccount(const std::string& login) {
    if (!SameText(login, login_) && server_.DeleteAccount(login)) {
      server_.CloseConnection(login);
      server_.SendToRole(kAdministrator, "ARD_" + login + ":");
      return;
    }
    Refuse(login, AccountExists(login) ? " could not be deleted!" : " does not exist!");
  }

  // ---- users ------------------------------------------------------------------------------------

  void Speak() {
    const std::string target = Trim(message_.Target);
    if (server_.Watches(login_, target)) server_.SendToLogin(target, "BCW_" + login_ + ":Hear," + message_.Payload);
  }

  // ---- bots and masters ---------------------------------------------------------------------------

  void ExchangeBetweenBots() {
    const std::string& code = message_.Code;
    if (code == "BCA") {
      SendPresence(false);
    } else if (code == "BCM" || code == "BCR") {
      Relay();
    } else if (code == "BCW") {
      // Commands come from masters only; a bot that sends one is put off the link.
      if (master_)
        Relay();
      else
        server_.CloseConnection(login_);
    }
  }

  // Without a target to every other bot and master; else entry by entry, each
  // target once. A list of more than kMaxRelayTargets is refused as a whole:
  // one line may not make the server copy it without end.
  void Relay() {
    const std::string line = message_.Code + "_" + login_ + ":" + message_.Payload;
    const std::string& targets = message_.Target;
    if (targets.empty()) {
      server_.SendToOthersWithRole(kBotOrMaster, login_, line);
      return;
    }
    std::vector<std::string> served;
    std::unordered_set<std::string> seen;
    std::size_t end = targets.size();
    while (end > 0 && IsBlankChar(targets[end - 1])) --end;
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = targets.find(',', from);
      const std::size_t stop = comma == std::string::npos ? targets.size() : comma;
      std::string target = Trim(targets.substr(from, stop - from));
      const bool restEmpty = comma == std::string::npos || comma + 1 >= end;
      if (target.empty() && restEmpty) break;
      if (seen.insert(LowerCase(target)).second) {
        if (served.size() == kMaxRelayTargets) {
          RefuseRelay();
          return;
        }
        served.push_back(std::move(target));
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    for (const std::string& target : served) Deliver(target, line);
  }

  void RefuseRelay() {
    const std::string why = "more than " + IntToStr(static_cast<std::int64_t>(kMaxRelayTargets)) + " targets";
    Reply("XSU_" + why + ":" + message_.Payload);
    std::string text = "Link: a " + message_.Code + " line of " + login_ + " from " + address_ + " named " + why +
                       " and was not relayed";
    if (server_.AllowReport(text)) central_.Report(Severity::Warning, text);
  }

  void Deliver(const std::string& target, const std::string& line) {
    static const std::vector<std::string> botOrMaster = LinkCommaFields(kBotOrMaster);
    // Whether t is online, watches the sender and is a bot or master: all
    // answered by its connection, looked up once.
    if (const TqvServerClientWinSocket* t = server_.OnlineConnection(target)) {
      if (t->WatchesLogin(login_)) {
        server_.SendToLogin(target, line);
        return;
      }
      if (t->HasAnyRole(botOrMaster)) {
        server_.SendToLoginWithRole(kBotOrMaster, target, line);
        return;
      }
    }
    Reply("XSU_" + target + ":" + message_.Payload);
  }

  TqvBotCentral& central_;
  TqvServer& server_;
  const std::string& connection_;
  const std::string& roles_;
  std::string address_, login_, host_;
  bool administrator_ = false, user_ = false, master_ = false, announced_ = false;
  TqvLinkMessage message_;
};

}  // namespace

void TqvBotCentral::OnServerTrace(const std::string& connection, const std::string& roles, const std::string& detail,
                                  const std::string& word, TDateTime, const std::string& line) {
  if (!server_) return;
  if (word == "LoginFailed") {
    // A guesser shows in the technical log and the journal; the server keeps these few.
    Report(Severity::Warning, detail);
    return;
  }
  // Only logins, disconnections and lines read are carried out; the records
  // of lines written, as many as those read, cost nothing more.
  const bool login = word == "ClientLogin", disconnect = word == "ClientDisconnect";
  if (login || disconnect || word == "ClientRead") {
    // Runs inside the server's tick: nothing may leave it.
    // A login and a line use the rights the account has as they are carried
    // out; a disconnection is told to others as the peer was known.
    try {
      std::string held = roles;
      if (!disconnect) {
        int socket = 0;
        std::string address, name, host;
        ParseConnectionText(connection, socket, address, name, host);
        held = CurrentRoles(*server_, name);
      }
      MessageHub(*this, *server_, connection, held).Run(word, line);
    } catch (const std::exception& e) {
      TecLogLine("Server: " + word + " of " + connection + " not carried out: " + e.what());
    }
  }
  if (!login && !disconnect) return;
  const int kind = login ? 1 : 2;
  for (int slot = 0; slot < slotCount_; ++slot) {
    TqvRoBot* bot = BotBySlot(slot);
    if (!bot) continue;
    // One bot's failing script costs that bot the event, not the others.
    try {
      bot->RaiseServerClientEvent(kind, connection, detail);
    } catch (const std::exception& e) {
      bot->ReportHandlerError("OnServerTrace", e);
    }
  }
}

// The bots and masters hear of the roles a login that stays on holds now,
// as at a new login: told to log in again, the peer may never do so, and a
// bot would go on taking a demoted master's words as its owner's. A bot of
// an older make keeps a peer's first announcement, so the peer is dropped first.
void TqvBotCentral::OnServerRolesChanged(const std::string& connection, const std::string& rolesBefore,
                                         const std::string& rolesNow) {
  if (!server_) return;
  int socket = 0;
  std::string address, login, host;
  ParseConnectionText(connection, socket, address, login, host);
  if (login.empty()) return;
  if (AnnouncedToBots(LinkCommaFields(rolesBefore)))
    server_->SendToOthersWithRole(kBotOrMaster, login, PeerGoneLine(login, connection));
  if (AnnouncedToBots(LinkCommaFields(rolesNow)))
    server_->SendToOthersWithRole(kBotOrMaster, login, PeerAddedLine(login, rolesNow, connection));
}

void TqvBotCentral::OnServerLine(int mode, const std::string& botName, const std::string& connection,
                                 const std::string& line) {
  auto raise = [&](TqvRoBot& bot) {
    try {
      bot.RaiseServerClientEvent(mode, connection, line);
    } catch (const std::exception& e) {
      bot.ReportHandlerError("OnServerLine", e);
    }
  };
  // A line record without a bot name (a login's) is for every bot.
  int slot = -1;
  if (!botName.empty() && FindBotSlot(botName, slot)) {
    if (TqvRoBot* bot = BotBySlot(slot)) raise(*bot);
    return;
  }
  for (int i = 0; i < slotCount_; ++i)
    if (TqvRoBot* bot = BotBySlot(i)) raise(*bot);
}

void TqvBotCentral::OnClientEvent(bool, const std::string& word, const std::string& text) {
  if (word != "Read" || !client_) return;
  const TqvLinkMessage message = SplitLinkMessage(text);
  if (message.Code == "SRE")
    ObeyReconnectOrder(*client_, message.Payload);
  else if (message.Code == "SRC")
    client_->Disconnect();
}

}  // namespace qv
