// TqvClient: a connection to a link server. It logs in by answering the
// server's prompts, sends lines from a queue, and connects again after a loss
// on its reconnect schedule. The central owns one and every bot owns one; the
// bots' clients connect through the central's login manager, one at a time.
// Socket notifications only record events; the owner sees them at the next tick.
#pragma once

#include <functional>
#include <string>

#include "core/string_list.h"
#include "link/reconnect_schedule.h"

namespace qv {

class TqvClientLoginManager;

// Client events: (logged-in flag, word, text); the words are "Connecting",
// "Lookup", "Connect", "Read", "Login", "Write", "Error" and "Disconnect".
using TqvClientEventSink = std::function<void(bool loggedIn, const std::string& word, const std::string& text)>;

class TqvClient : public TqvReconnectSettings {
 public:
  // Not connected, schedule delay 10 s, no login manager.
  TqvClient();
  // Leaves its login manager's queue.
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

  // A non-empty trimmed host and a port above 0 replace the stored ones; then
  // queues in the login manager and answers false, or starts connecting (there
  // is no socket layer yet, so nothing connects and the answer is false).
  bool Connect(const std::string& host, int port);
  // Disarms the schedule and closes the connection.
  void Disconnect();
  // One pass: connects again when the schedule is due and host, port and login
  // are set, then runs the login manager's tick.
  void Tick();
  // Queues a line (a CR is appended when it is written) while the socket is
  // open; dropped otherwise.
  void SendLine(const std::string& line);

  // The socket is open.
  bool IsConnected() const { return connected_; }
  // The login handshake has succeeded on the current connection.
  bool IsLoggedIn() const { return loggedIn_; }
  const std::string& GetLastError() const { return lastError_; }
  // Host, port and login taken at the last connect: they describe the current connection.
  const std::string& GetConnectionHost() const { return connectionHost_; }
  int GetConnectionPort() const { return connectionPort_; }
  const std::string& GetConnectionLogin() const { return connectionLogin_; }

 private:
  friend class TqvClientLoginManager;

  std::string lastError_;
  bool connected_ = false;
  bool loggedIn_ = false;
  TStringList sendQueue_;
  std::string host_;
  int port_ = 0;
  std::string login_;
  std::string password_;
  std::string connectionHost_;
  int connectionPort_ = 0;
  std::string connectionLogin_;
  TqvClientLoginManager* manager_ = nullptr;
};

}  // namespace qv
