// A link server the soak's crew connects to: it listens on loopback, prompts
// each connection for its login and password and welcomes it, all from the
// test thread without blocking. It can stop answering: everything at once
// (hung, until it restarts and drops what it held) or one connection in the
// middle of its login, for good.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qvtest {

class LinkPeer {
 public:
  // Listens on a free port of 127.0.0.1.
  LinkPeer();
  ~LinkPeer();
  LinkPeer(const LinkPeer&) = delete;
  LinkPeer& operator=(const LinkPeer&) = delete;

  int Port() const { return port_; }
  // Accepts, reads and answers what arrived; nothing while hung.
  void Step();
  // Stops accepting, reading and answering.
  void Hang() { hung_ = true; }
  // Drops every connection, as a restarted server would, and answers again.
  void Restart();
  bool IsHung() const { return hung_; }
  // The next connection to arrive hears the login prompt and nothing ever after.
  void MuteNextLogin() { muteNext_ = true; }

  // Logins completed since the start.
  int Logins() const { return logins_; }
  // Connections whose login completed and that are still open.
  int LoggedInConnections() const;
  // Connections still open that the peer will never answer again.
  int MutedConnections() const;

 private:
  struct Connection {
    int fd = -1;
    std::string in;
    int state = 0;  // 0 waiting for the login, 1 for the password, 2 logged in
    bool muted = false;
  };
  void Answer(Connection& c, const std::string& line);
  static void Send(Connection& c, const std::string& text);
  void Close(Connection& c);

  int listener_ = -1;
  int port_ = 0;
  bool hung_ = false;
  bool muteNext_ = false;
  int logins_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace qvtest
