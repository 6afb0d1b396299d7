// TqvServer: the link's TCP listener through which other services, their bots
// and operator tools log in with an account of the server's account list and
// exchange lines. The account list lives in a text file, stored plain or, for a
// name ending in ".enc", enciphered (a fixed-key scrambling, not encryption).
// The listener is reopened after a failure on its reconnect schedule.
//
// No socket notification reaches the owner directly: each becomes a record
// that the next Tick hands to the owner's sinks, in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/report.h"
#include "core/string_list.h"
#include "link/login_throttle.h"
#include "link/reconnect_schedule.h"
#include "link/server_connection.h"
#include "net/socket_ptr.h"

namespace qv {

class TAsyncSocket;
class TCustomAsyncSocket;

// Trace records: (connection text, roles, detail, word, time, line). The
// detail shows a line read or written with its passwords masked; `line` is a
// line read from a connection as it came (empty for other records), for the
// owner to carry out and never to show. A failed or refused login is a record
// "LoginFailed" whose detail is the line to report (address and login name,
// never the password). Past kReportBurst failures a minute, and kRefusalBurst
// refused tries of locked names (kept apart, so a guesser's flood of refused
// tries hides no failure), they are held back and counted in the next one.
using TqvServerTraceSink =
    std::function<void(const std::string& connection, const std::string& roles, const std::string& detail,
                       const std::string& word, TDateTime time, const std::string& line)>;
// Line records of logged-in connections: (mode, bot name, connection text, line).
using TqvServerLineSink = std::function<void(int mode, const std::string& botName,
                                             const std::string& connection, const std::string& line)>;

class TqvServer : public TqvReconnectSettings {
 public:
  static constexpr std::uint16_t kAccountKey = 8395;
  static constexpr std::uint16_t kAccountMultiplier = 28463;
  static constexpr std::uint16_t kAccountIncrement = 8953;
  static constexpr int kIdleLimitSeconds = 65;
  // Connections of one address that may wait for their login at a time.
  static constexpr int kMaxWaitingPerAddress = 8;
  // An accept that fails for want of descriptors or memory stops accepting this long.
  static constexpr int kAcceptPauseMs = 1000;
  // The connection cap leaves this many descriptors of the limit to the rest of the service.
  static constexpr int kSpareDescriptors = 64;
  static constexpr int kMinConnections = 16;
  // Reports of the link (failed logins, refused relays) let through each minute.
  static constexpr int kReportBurst = 20;
  // Reports of tries refused for a locked login name let through each minute.
  static constexpr int kRefusalBurst = 5;
  // Logins named again in an account file said one by one at a read; the rest are counted.
  static constexpr int kRepeatedLoginReports = 8;

  // No port, no accounts, schedule delay 10 s, idle limit 65 s, enabled.
  TqvServer();
  // Closes the listener and every connection; pending records are dropped.
  ~TqvServer();
  TqvServer(const TqvServer&) = delete;
  TqvServer& operator=(const TqvServer&) = delete;

  // Set by the owner after construction; a record without a sink is dropped.
  TqvServerTraceSink OnTrace;
  TqvServerLineSink OnLine;
  // The operator's report lines (journal and technical log); unset: the journal.
  std::function<void(Severity severity, const std::string& text)> OnReport;
  // A live connection took other roles from its account (an edit, or the
  // file read again): (connection text, roles before, roles now). Called at
  // once, so the owner can tell the peers before any other line is sent.
  std::function<void(const std::string& connection, const std::string& rolesBefore, const std::string& rolesNow)>
      OnRolesChanged;

  // ---- listener ------------------------------------------------------------
  // Closes, stores a port of 1..65535 and starts listening; false when disabled or
  // when listening did not start (the last error says why, and a warning goes
  // to OnReport once for a run of failures with one reason).
  bool Open(int port);
  // Disarms the reconnect schedule, closes every connection and the listener.
  void Close();
  bool IsActive() const;
  // Stores a port of 1..65535 only while the listener is inactive; answers whether it is active.
  bool SetPort(int port);
  int GetPort() const { return port_; }
  // The administrators' restart: closes, then reopens from the tick after the
  // delay (never below 10 s), on the given port when it is one (1..65535).
  void RestartLater(int delaySeconds, int port);
  void SetIdleLimit(int seconds);
  // When set, Open does nothing.
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  bool IsDisabled() const { return disabled_; }
  // Message of the last socket error; cleared by Open, Close and before each line written.
  const std::string& GetLastError() const { return lastError_; }
  // One pass: hands the pending records to the sinks, reopens the listener
  // when the schedule is due, sends keep-alives to silent connections and
  // closes connections that missed their login step's deadline. Between two
  // ticks all connections together read no more than the tick's budget
  // (kLinkMaxTickRecords records or kLinkMaxTickBytes bytes); the lines past
  // it wait, in order, and the connections waiting read on in turn, starting
  // after the last one that read in the tick before.
  void Tick();

  // ---- accounts ----------------------------------------------------------------
  // Remembers the path; when the file exists, replaces the list with its lines
  // (enciphered for a ".enc" name), then normalises every line to the form
  // login=password,roles;watch list. A missing file leaves the list as it was;
  // a file that exists, or may exist, but cannot be read empties the list, is
  // never replaced by a save, and AccountProblem() says why. A list replaced
  // gives the live connections their account's roles and watch list now
  // (none once the account is gone), as an edit does.
  void LoadAccounts(const std::string& path);
  const std::string& AccountProblem() const { return accountProblem_; }
  const std::string& GetAccountFile() const { return accountFile_; }
  const TStringList& Accounts() const { return accounts_; }
  // The four operations save the file; a save that fails throws EFCreateError.
  // Values that cannot be held in an account line (a login with "=", "," or
  // ";", a password with ",", any line break) are refused. An edit gives the
  // login's live connections the new roles and watch list at once.
  bool AddAccount(const std::string& login, const std::string& password, const std::string& roles,
                  const std::string& watchList);
  bool EditAccount(const std::string& login, const std::string& password, const std::string& roles,
                   const std::string& watchList);
  // The same, keeping the password field as stored: an account without a
  // password (which cannot log in) must not become one that needs none.
  bool EditAccountRights(const std::string& login, const std::string& roles, const std::string& watchList);
  bool DeleteAccount(const std::string& login);
  // For a login that has a line: the login as stored, the password ("*" given
  // as empty), the roles and the watch list.
  bool FindAccount(std::string& login, std::string& password, std::string& roles, std::string& watchList) const;
  bool AccountInfo(std::string& login, std::string& password, bool& online, std::string& address,
                   std::string& hostName, std::string& roles, std::string& watchList) const;
  // "login:address,host,account line" for every account with a login.
  void ListAccounts(TStringList& list) const;
  // 1 empty line or no usable account, 2 login in use, 0 known (details filled).
  int CheckLogin(const std::string& line, std::string& password, std::string& roles, std::string& watchList) const;

  // ---- connections (a login matches case-insensitively) ------------------------------------
  bool IsOnline(const std::string& login) const;
  // The live connection logged in with that login (the one every question
  // about a login answers from), or null.
  const TqvServerClientWinSocket* OnlineConnection(const std::string& login) const;
  std::string ConnectionRoles(const std::string& login) const;
  bool ConnectionAddress(const std::string& login, std::string& address, std::string& hostName) const;
  // Connection texts of the logged-in connections holding one of the roles ("*": any).
  void ListConnections(const std::string& roleFilter, TStringList& list) const;
  bool CloseConnection(const std::string& login);
  void WatchListOf(const std::string& login, std::string& text) const;
  bool Watches(const std::string& login, const std::string& name) const;
  void WatchersOf(const std::string& login, std::string& text) const;
  bool Subscribe(const std::string& login, const std::string& botName);
  bool Unsubscribe(const std::string& login, const std::string& botName);
  // Connections not yet gone (a closed one stays until the next tick).
  int ConnectionCount() const;
  // Connections held at most, logged in or not: by default the descriptor
  // limit less kSpareDescriptors (at least kMinConnections). At the cap a new
  // connection takes the place of the oldest one still waiting for its
  // login, or is refused when every one has logged in.
  int GetMaxConnections() const { return maxConnections_; }
  void SetMaxConnections(int count) { maxConnections_ = count < 1 ? 1 : count; }
  // Whether a report of the link goes out now; see kReportBurst.
  bool AllowReport(std::string& text) { return reports_.Allow(text); }

  // ---- sending: queued on every chosen live connection and written at once ----------------
  bool SendToSocket(const std::string& connectionText, const std::string& line);
  bool SendToAll(const std::string& line);
  bool SendToLogin(const std::string& login, const std::string& line);
  bool SendToAllExcept(const std::string& login, const std::string& line);
  bool SendToRole(const std::string& roles, const std::string& line);
  bool SendToLoginWithRole(const std::string& roles, const std::string& login, const std::string& line);
  bool SendToOthersWithRole(const std::string& roles, const std::string& login, const std::string& line);
  bool SendToAllExceptSocket(const std::string& connectionText, const std::string& line);

  // ---- for tests and fuzzing -------------------------------------------------------------------
  // A connection without a socket, accepted as a real one would be (its
  // writes only reach the traces), and the read notification's work on it.
  TqvServerClientWinSocket* AcceptDetached(const std::string& address);
  void ReceiveText(TqvServerClientWinSocket& connection, const std::string& text);
  // A tick's budget other than kLinkMaxTickRecords and kLinkMaxTickBytes.
  void SetTickBudget(int records, std::size_t bytes);
  // A total for the peers that ended other than kLinkMaxEndedBytes.
  void SetEndedBytesBudget(std::size_t bytes) { maxEndedBytes_ = bytes; }

 private:
  friend class TqvServerClientWinSocket;

  struct Record {
    bool isLine = false;
    TDateTime time = 0;
    std::string connection;
    std::string roles;
    std::string word;
    std::string detail;
    int mode = 0;
    std::string botName;
    std::string line;
  };

  void QueueTrace(const std::string& connection, const std::string& roles, const std::string& word,
                  const std::string& detail, TDateTime time);
  void QueueTrace(TqvServerClientWinSocket& c, const std::string& word, const std::string& detail, TDateTime time,
                  const std::string& line = std::string());
  void QueueLineRecord(TqvServerClientWinSocket& c, int mode, const std::string& botName, const std::string& line);
  // A record of the connection counted in its backlog and in the tick's budget.
  void CountRecord(TqvServerClientWinSocket& c, std::size_t bytes);
  // Whether reading the connection waits for the next tick: its backlog or
  // the tick's budget is full (the latter said once an episode).
  bool ReadingWaits(TqvServerClientWinSocket& c);
  bool TickBudgetFull() const;
  // Some reading waits for the next tick's budget: said once an episode.
  void TickBudgetReached();

  // Notifications.
  void OnListenerAccept(TCustomAsyncSocket& listener, int error);
  void AcceptFailed(int code);
  // The reverse look-up's answer: kept as the host name unless it is no host name.
  void HostNameFound(TqvServerClientWinSocket& c, const std::string& name);
  // Room for one more connection at the cap; false when the new one must go.
  bool MakeRoom(const std::string& address);
  void Report(Severity severity, const std::string& text);
  void Accepted(TqvServerClientWinSocket& c);
  void ClientRead(TqvServerClientWinSocket& c, int error);
  void ClientWrite(TqvServerClientWinSocket& c);
  void ClientDisconnect(TqvServerClientWinSocket& c, int error);
  // Hands the received lines held on the connection to HandleLine while its
  // records leave room; false (and the connection throttled) when some wait
  // for the next tick.
  bool TakeReceivedLines(TqvServerClientWinSocket& c);
  // After the peer's end: its held lines, its unfinished rest, then the end itself.
  void EndAfterPeer(TqvServerClientWinSocket& c);
  // Unread bytes held by the connections whose peers ended, but for `except`.
  std::size_t EndedHeldBytes(const TqvServerClientWinSocket* except) const;
  // A peer that ended had its lines past the total for all of them dropped: traced, said once an episode.
  void EndedBytesReached(TqvServerClientWinSocket& c);
  void MarkDisconnected(TqvServerClientWinSocket& c);
  void ClientError(TqvServerClientWinSocket& c, int kind, int code);
  // A fault of our own on a connection: traced, then the connection closes.
  void CloseForFault(TqvServerClientWinSocket& c, const std::string& kind, const std::string& why);
  // A limit the peer ran into: traced, reported naming the peer (kReportBurst
  // a minute), then the connection closes.
  void CloseAtLimit(TqvServerClientWinSocket& c, const std::string& kind, const std::string& why);
  void HandleLine(TqvServerClientWinSocket& c, const std::string& line);
  void ReportLoginTrouble(TqvServerClientWinSocket& c, std::string text, bool refusal);
  void Guard(TqvServerClientWinSocket& c, const std::function<void()>& step);
  void WireSocket(TqvServerClientWinSocket& c);

  bool QueueTo(TqvServerClientWinSocket& c, const std::shared_ptr<const std::string>& line);
  // One connection's part of any send: queued when live and chosen, `shared`
  // made for the first that is.
  template <class Pred>
  bool SendOne(TqvServerClientWinSocket& c, std::shared_ptr<const std::string>& shared, const std::string& line,
               Pred pred);
  template <class Pred>
  bool SendWhere(const std::string& line, Pred pred);
  // The send to the connection of one login, chosen further by pred.
  template <class Pred>
  bool SendToLoginWhere(const std::string& login, const std::string& line, Pred pred);
  TqvServerClientWinSocket* FirstWithLogin(const std::string& login) const;
  // The index of online logins follows a connection's completed login and its end.
  void LoggedIn(TqvServerClientWinSocket& c);
  void LoggedOut(TqvServerClientWinSocket& c);

  int FindAccountIndex(const std::string& login) const;
  // Says, once a read, each login the file names again: only its first line counts.
  void ReportRepeatedLogins();
  // Rewrites the account line at `index` with `secret` stored as given.
  bool ReplaceAccount(int index, const std::string& name, const std::string& secret, const std::string& roles,
                      const std::string& watchList);
  // Gives the live connections of `login` the roles and watch list of its
  // account line (none without a line) and tells OnRolesChanged of a change.
  void ApplyAccount(const std::string& login);
  // Writes the list; when that fails, the list becomes `before` again and the error goes on.
  void SaveAccounts(const TStringList& before);
  bool CanSave() const;

  TSocketPtr<TAsyncSocket> listener_;
  int port_ = 0;
  bool disabled_ = false;
  std::string lastError_;
  TDateTime idleLimit_;
  std::string accountFile_;
  bool accountsUnreadable_ = false;
  std::string accountProblem_;
  TStringList accounts_;
  std::vector<std::unique_ptr<TqvServerClientWinSocket>> connections_;
  // The live logged-in connections by login in upper case, as SameText
  // compares. A login is online on one connection at most (CheckLogin), so a
  // line relayed to many logins finds each at once, not by walking them all.
  std::unordered_map<std::string, TqvServerClientWinSocket*> online_;
  TqvLoginThrottle loginThrottle_;
  ReportLimiter reports_{kReportBurst, 60 * 1000};
  ReportLimiter refusals_{kRefusalBurst, 60 * 1000};
  // Kept apart from the logins', so a flood of long lines hides no failed login.
  ReportLimiter limitReports_{kReportBurst, 60 * 1000};
  std::deque<Record> pending_;
  std::vector<char> readBuffer_;
  int maxConnections_;
  // Accepting: paused until this tick (0: not paused), the failures of the episode.
  std::int64_t acceptResumeMs_ = 0;
  EpisodeReport acceptTrouble_;
  // Opens of the listener that failed, told once per run of one reason.
  EpisodeReport listenTrouble_;
  ReportLimiter capReports_{1, 60000};
  // Records of all connections since the last tick, and their bound.
  int tickRecords_ = 0;
  std::size_t tickBytes_ = 0;
  int maxTickRecords_ = kLinkMaxTickRecords;
  std::size_t maxTickBytes_ = kLinkMaxTickBytes;
  // Where the next tick starts resuming connections whose reading waits.
  std::size_t nextReader_ = 0;
  // Whether the budget was reached since the last tick; the run of ticks that reached it.
  bool tickBudgetReached_ = false;
  EpisodeReport tickBudgetTrouble_;
  // Bound of the unread bytes kept for all peers that ended; the run of peers cut by it.
  std::size_t maxEndedBytes_ = kLinkMaxEndedBytes;
  EpisodeReport endedBytesTrouble_;
};

// "handle address,host,login" split back: the text before the first blank as
// an integer (0 when it is none), then the comma fields, trimmed.
void ParseConnectionText(const std::string& text, int& socket, std::string& address, std::string& login,
                         std::string& hostName);

// The account file: every line followed by CR LF; for a name whose extension is
// ".enc" (any case) the bytes are enciphered with one running key across the
// whole file. Read splits at CR, LF or CR LF, deciphered bytes read as a text
// file (a UTF-8 mark skipped). Reading answers false (the list untouched, and
// `problem` saying why) when the file cannot be read or is no text; writing
// creates the file readable by its owner only and throws EFCreateError when it
// fails.
// Whether nothing at all is at the account file's path (not found); false
// when something is there, or when whether it is cannot be told (error says
// why, else 0).
bool AccountFileMissing(const std::string& path, int* error = nullptr);
bool ReadAccountFile(TStringList& list, const std::string& path, std::uint16_t key, std::uint16_t multiplier,
                     std::uint16_t increment, std::string* problem = nullptr);
void WriteAccountFile(const TStringList& list, const std::string& path, std::uint16_t key,
                      std::uint16_t multiplier, std::uint16_t increment);

}  // namespace qv
