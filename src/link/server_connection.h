// One accepted connection of the link server with its login state, roles,
// watch list, subscribers and queue of lines to send, and the line handlers
// that run on it: the login handshake until the login is complete, then a
// handler that only keeps the last line for the server to pass on.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "link/link_lines.h"
#include "net/socket_ptr.h"

namespace qv {

class TAsyncSocket;
class TqvLoginThrottle;
class TqvServer;
class TqvServerClientWinSocket;

// Longest login name a report shows; the rest is cut.
inline constexpr std::size_t kLinkShownLoginBytes = 64;

// A line handler of a server connection.
class TqvServerProtocol {
 public:
  virtual ~TqvServerProtocol() = default;
  virtual void HandleLine(TqvServerClientWinSocket& connection, const std::string& line) = 0;
};

// The login check the server gives its login handlers: 0 known account (its
// password, "*" given as empty, roles and watch list filled), 1 no usable
// account, 2 the login is in use.
using TqvLoginCheck =
    std::function<int(const std::string& line, std::string& password, std::string& roles, std::string& watch)>;

// The server side of the handshake: asks for the login and, when the account
// has one, the password; at most four prompts and 30 s per step. A blank line
// draws the prompt again but is no step: it never moves the deadline, and as a
// password it is no try. With a throttle, wrong passwords are counted per
// address and name, a locked name's tries close the connection unexamined,
// and every failure is reported through the connection (never the password).
class TqvServerLogin : public TqvServerProtocol {
 public:
  static constexpr int kMaxPrompts = 4;
  static constexpr int kStepSeconds = 30;

  explicit TqvServerLogin(TqvLoginCheck check, TqvLoginThrottle* throttle = nullptr)
      : check_(std::move(check)), throttle_(throttle) {}
  void HandleLine(TqvServerClientWinSocket& connection, const std::string& line) override;

 private:
  // Asks the account again (it may have been changed or removed, or its
  // login completed elsewhere, since it was named); false when the
  // connection was refused and closed.
  bool AskAccountAgain(TqvServerClientWinSocket& connection);
  void CompleteLogin(TqvServerClientWinSocket& connection);
  // True (and the connection closed) when tries of the login are locked from its address.
  bool RefusedByLock(TqvServerClientWinSocket& connection);
  void CountWrongPassword(TqvServerClientWinSocket& connection);

  std::string password_;
  std::string roles_;
  std::string watch_;
  TqvLoginCheck check_;
  TqvLoginThrottle* throttle_;
};

// After the login: keeps every line that is not blank as the connection's last line.
class TqvServerStandard : public TqvServerProtocol {
 public:
  void HandleLine(TqvServerClientWinSocket& connection, const std::string& line) override;
};

class TqvServerClientWinSocket {
 public:
  // A connection of the server; `socket` may be null (a connection made for
  // tests and fuzzing: what it sends only reaches the traces).
  TqvServerClientWinSocket(TqvServer& server, TSocketPtr<TAsyncSocket> socket, int handle,
                           const std::string& address);
  ~TqvServerClientWinSocket();
  TqvServerClientWinSocket(const TqvServerClientWinSocket&) = delete;
  TqvServerClientWinSocket& operator=(const TqvServerClientWinSocket&) = delete;

  // ---- state the handshake and the server keep ----------------------------------------------
  int PromptCount = 0;
  TDateTime StepDeadline = 0;
  int LoginState = 0;  // 0 waiting for the login, 1 for the password, 2 logged in
  TDateTime IdleDeadline = 0;
  TDateTime LastActivity = 0;
  bool KeepAlivePending = false;
  int LineMode = 4;
  bool Disconnected = false;

  // The accepted login while logged in, else empty.
  const std::string& LoginName() const {
    static const std::string kNone;
    return LoginState == 2 ? loginName_ : kNone;
  }
  void SetLoginName(const std::string& name) { loginName_ = name; }
  // The login completes: LoginState 2, and the server finds the connection by its login.
  void SetLoggedIn();
  // The login name given during the handshake (also before it completes).
  const std::string& TriedLogin() const { return loginName_; }
  // One line about a failed login, or a try refused for a locked name, for the server's report.
  void ReportLoginTrouble(const std::string& text, bool refusal = false);
  void QueueLine(const std::string& line);
  // A line sent to many connections is queued as one text they share: a slow
  // reader holds a reference to it, not a copy. Each queue still counts its
  // bytes in full.
  void QueueLine(std::shared_ptr<const std::string> line);
  // The oldest queued line, removed; null when none.
  std::shared_ptr<const std::string> PopLine();
  bool HasQueuedLines() const { return !sendQueue_.empty(); }
  std::size_t QueuedLineCount() const { return sendQueue_.size(); }
  // The queued line at index (0 the oldest), or null.
  const std::string* QueuedLine(std::size_t index) const {
    return index < sendQueue_.size() ? sendQueue_[index].get() : nullptr;
  }
  std::string TakeLastLine();
  void SetLastLine(const std::string& line) { lastLine_ = line; }
  bool TakeKeepAlive();
  std::string RolesText() const { return LinkJoinComma(roles_); }
  void SetRoles(const std::string& commaText);
  bool HasAnyRole(const std::string& commaList) const;
  // The same for roles already cut into their names (a list walked for many connections).
  bool HasAnyRole(const std::vector<std::string>& roles) const;
  void SetWatchList(const std::string& commaText);
  bool WatchesLogin(const std::string& login) const;
  // "*" when the list holds "*", else the entries joined with commas.
  std::string WatchListText() const;
  bool WatchesAll() const { return LinkListHas(watchList_, "*"); }
  void AddSubscriber(const std::string& botName);
  void RemoveSubscriber(const std::string& botName);
  const std::vector<std::string>& Subscribers() const { return subscribers_; }

  // The handler that gets each received line. Replacing it inside its own
  // HandleLine is allowed: the old one lives until the line is done.
  TqvServerProtocol* Handler() const { return handler_.get(); }
  void SetHandler(std::unique_ptr<TqvServerProtocol> handler);
  void ReleaseRetiredHandler() { retired_.reset(); }

  // ---- the connection ------------------------------------------------------------------------
  // "handle address,host,login".
  std::string Text() const;
  int Handle() const { return handle_; }
  const std::string& Address() const { return address_; }
  const std::string& HostName() const { return hostName_; }
  void SetHostName(const std::string& name) { hostName_ = name; }
  TAsyncSocket* Socket() const { return socket_.get(); }
  // Runs the server's write handler for this connection.
  void Flush();
  // Closes the connection (the disconnect notification follows at once).
  void Close();
  // Closes it because its login step's deadline passed, traced and reported.
  void CloseLoginTooLate();
  std::size_t QueuedBytes() const { return queuedBytes_ + carry_.size(); }

 private:
  friend class TqvServer;

  TqvServer& server_;
  TSocketPtr<TAsyncSocket> socket_;
  int handle_;
  std::string address_;
  std::string hostName_;
  std::string loginName_;
  std::string lastLine_;
  std::deque<std::shared_ptr<const std::string>> sendQueue_;
  std::size_t queuedBytes_ = 0;
  // What the socket refused for want of room, with the line it shows.
  std::string carry_;
  std::string carryLine_;
  std::unique_ptr<TqvServerProtocol> handler_;
  std::unique_ptr<TqvServerProtocol> retired_;
  std::vector<std::string> roles_;
  std::vector<std::string> watchList_;
  std::vector<std::string> subscribers_;
  TqvLinkLineBuffer lineBuffer_;
  int backlog_ = 0;       // records queued since the owner's last tick
  std::size_t backlogBytes_ = 0;  // their texts' bytes
  bool throttled_ = false;   // reading waits for the owner's tick
  bool writeHeld_ = false;   // so does writing
  bool closing_ = false;     // its end is being handled: nothing more is sent
  bool closedByUs_ = false;  // we ended it: lines still arriving are not handled
  int opKind_ = 0;        // the error kind of the socket call in progress
};

}  // namespace qv
