// TqvClient: a connection to a link server. It logs in by answering the
// server's prompts, sends lines from a queue (keeping what a send did not
// take), sends a keep-alive after 60 s without traffic, and connects again
// after a loss on its reconnect schedule. The central owns one and every bot
// owns one; the bots' clients connect through the central's login manager,
// one at a time. Socket notifications only record events; the owner sees
// them at the next tick.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/tick_work.h"
#include "link/link_lines.h"
#include "link/reconnect_schedule.h"
#include "net/socket_ptr.h"

namespace qv {

class TAsyncSocket;
class TCustomAsyncSocket;
class TqvClient;
class TqvClientLoginManager;

// Client events: (logged-in flag, word, text); the words are "Connecting",
// "Lookup", "Connect", "Read", "Login", "Write", "Error" and "Disconnect". A
// "Write" event shows the line sent with its passwords masked.
using TqvClientEventSink = std::function<void(bool loggedIn, const std::string& word, const std::string& text)>;

// One deferred client event.
struct TqvClientCBItem {
  bool LoggedIn = false;
  std::string Word;
  std::string Text;
};

// A line handler of the client.
class TqvClientProtocol {
 public:
  virtual ~TqvClientProtocol() = default;
  virtual void HandleLine(TqvClient& client, const std::string& line) = 0;
};

// The client side of the handshake: answers the login and password prompts,
// takes the roles from the "protocols:" line and counts the client logged in
// at the first line holding ":)".
class TqvClientLogin : public TqvClientProtocol {
 public:
  TqvClientLogin(const std::string& login, const std::string& password) : login_(login), password_(password) {}
  void HandleLine(TqvClient& client, const std::string& line) override;
  void SetLogin(const std::string& login) { login_ = login; }
  void SetPassword(const std::string& password) { password_ = password; }

 private:
  std::string login_;
  std::string password_;
};

class TqvClient : public TqvReconnectSettings {
 public:
  static constexpr int kKeepAliveSeconds = 60;
  // A connection whose login has not completed this long after it opened is
  // closed and tried again: a server that stops answering in the middle of
  // the handshake would otherwise hold the client for ever.
  static constexpr int kLoginSeconds = 60;
  static constexpr int kReconnectLaterTries = 30;

  // Not connected, schedule delay 10 s, keep-alive 60 s, no login manager.
  TqvClient();
  // Closes the socket without events and leaves its login manager's queue;
  // pending events are dropped.
  ~TqvClient();
  TqvClient(const TqvClient&) = delete;
  TqvClient& operator=(const TqvClient&) = delete;

  // Set by the owner after construction.
  TqvClientEventSink OnEvent;

  // The server and the account used to log in; the host is trimmed.
  void SetHost(const std::string& host);
  void SetPort(int port);
  void SetLogin(const std::string& login);
  void SetPassword(const std::string& password);
  const std::string& GetHost() const { return host_; }
  int GetPort() const { return port_; }
  const std::string& GetLogin() const { return login_; }
  const std::string& GetPassword() const { return password_; }

  // When set (not owned), connects wait in its queue; nullptr detaches.
  void SetLoginManager(TqvClientLoginManager* manager);
  TqvClientLoginManager* GetLoginManager() const { return manager_; }

  // A non-empty trimmed host and a port of 1..65535 replace the stored ones; then
  // queues in the login manager and answers false, or starts connecting and
  // answers whether the start went through (the last error says why not).
  bool Connect(const std::string& host, int port);
  // Login and password trimmed; non-empty ones replace the stored ones ("*"
  // stands for an empty password); then Connect.
  bool ConnectWithLogin(const std::string& host, int port, const std::string& login, const std::string& password);
  // Disarms the schedule and closes the connection.
  void Disconnect();
  // Closes the connection and connects again after the delay (never below
  // 10 s), even while the schedule is disarmed; a port of 1..65535 and a
  // non-empty host replace the stored ones.
  void ReconnectLater(int delaySeconds, int port, const std::string& host);
  void ReconnectLaterAs(int delaySeconds, int port, const std::string& host, const std::string& login,
                        const std::string& password);
  // One pass: hands the pending events to the sink, sends a keep-alive and
  // the queued lines, connects again when the schedule is due and host, port
  // and login are set, then runs the login manager's tick.
  void Tick();
  // Told whenever the tick gets work: an event, a connection, or what it
  // needs to connect again. Wakes at once, so the next tick looks.
  void SetTickWake(TqvTickWake wake) {
    wake_ = wake;
    wake_();
  }
  // Nothing for Tick but its login manager's turn: no event, no connection,
  // nothing it could connect to.
  bool TickIdle() const {
    return pending_.empty() && !throttled_ && !connected_ && (port_ <= 0 || host_.empty() || login_.empty());
  }
  // Queues a line (a CR is appended when it is written) while the socket is
  // open; dropped otherwise. It goes out at the next tick or write notification.
  void SendLine(const std::string& line);

  // The socket is open.
  bool IsConnected() const { return connected_; }
  // The login handshake has succeeded on the current connection.
  bool IsLoggedIn() const { return loggedIn_; }
  // One of the comma-separated names is among the roles the server announced.
  bool HasProtocol(const std::string& commaList) const;
  const std::vector<std::string>& Protocols() const { return protocols_; }
  const std::string& GetLastError() const { return lastError_; }
  int GetLastErrorCode() const { return lastErrorCode_; }
  const std::string& GetLastErrorKind() const { return lastErrorKind_; }
  // Host, port and login taken at the last connect: they describe the current connection.
  const std::string& GetConnectionHost() const { return connectionHost_; }
  int GetConnectionPort() const { return connectionPort_; }
  const std::string& GetConnectionLogin() const { return connectionLogin_; }

  // ---- for the login handler ------------------------------------------------------------------
  // Queues the password: its "Write" event shows it masked.
  void SendSecretLine(const std::string& line);
  void SetProtocols(const std::string& commaText);
  // The login completed: logged in, and the schedule armed.
  void LoginDone();

  // ---- for tests and fuzzing -------------------------------------------------------------------
  // The read notification's work on text that arrived.
  void ReceiveText(const std::string& text);

 private:
  friend class TqvClientLoginManager;
  friend class TqvClientLogin;

  struct QueuedLine {
    std::string text;
    bool secret = false;
  };

  void QueueEvent(bool loggedIn, const std::string& word, const std::string& text);
  void MoveKeepAlive();
  bool StartConnect();
  void WireSocket();
  void Guard(const std::function<void()>& step);
  // Notifications.
  void OnLookupDone(TCustomAsyncSocket& socket, int error);
  void OnConnected(int error);
  void OnRead(int error);
  void OnDisconnected(int error);
  // Hands the received lines held in the line buffer on while the events
  // leave room; false (and throttled) when some wait for the tick.
  bool TakeReceivedLines();
  void HandleReceivedLine(const std::string& line);
  // The connection's end: its held lines first (false: some wait for the tick), then the end itself.
  void EndAfterServer();
  void OnSocketError(int kind, int code);
  void CloseForFault(const std::string& kind, const std::string& why);
  // The error event of a fault, without the close.
  void NoteFault(const std::string& kind, const std::string& why);
  void Flush();
  void CloseSocket();

  TSocketPtr<TAsyncSocket> socket_;
  std::string lastError_;
  int lastErrorCode_ = 0;
  std::string lastErrorKind_;
  bool connected_ = false;
  bool loggedIn_ = false;
  std::deque<QueuedLine> sendQueue_;
  std::size_t queuedBytes_ = 0;
  std::string carry_;        // the unsent rest, already ended by its CR
  std::string carryShown_;   // what its "Write" event shows
  TqvLinkLineBuffer lineBuffer_;
  TDateTime keepAliveInterval_;
  TDateTime keepAliveDeadline_ = 0;
  TDateTime loginDeadline_ = 0;
  bool keepAlivePending_ = false;
  std::string host_;
  int port_ = 0;
  std::string login_;
  std::string password_;
  std::unique_ptr<TqvClientLogin> loginHandler_;
  std::vector<std::string> protocols_;
  std::string connectionHost_;
  int connectionPort_ = 0;
  std::string connectionLogin_;
  // Prompts of the login handshake heard on this connection; a prompt heard
  // again, or a ":(", is the server refusing the login.
  int loginPrompts_ = 0;
  int passwordPrompts_ = 0;
  bool loginRefused_ = false;
  // Disconnect() closed this connection: it is not tried again.
  bool closeOrdered_ = false;
  std::deque<TqvClientCBItem> pending_;
  TqvClientLoginManager* manager_ = nullptr;
  std::vector<char> readBuffer_;
  int backlog_ = 0;
  std::size_t backlogBytes_ = 0;  // their texts' bytes
  bool throttled_ = false;
  bool endHeld_ = false;  // the server's end waits for its held lines
  int opKind_ = 0;  // the error kind of the socket call in progress
  TqvTickWake wake_;
};

}  // namespace qv
