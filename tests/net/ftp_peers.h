// The FTP tests' peers: the pyftpdlib server (ftp_server.py, run with
// Debian's own Python on 127.0.0.1) and small blocking helpers for FTP
// servers scripted in a test.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace qvtest {

class FtpServer {
 public:
  // Serves root to user/password; gone after lifetimeSeconds in any case.
  explicit FtpServer(const std::string& root, const std::string& user = "bob", const std::string& password = "secret",
                     int lifetimeSeconds = 20);
  bool Ready() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // Waits until the server's output holds the text.
  bool WaitFor(const std::string& text, int timeoutMs = 10000);
  // The output so far (one "LOG ..." line per log record).
  std::string Log();

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

// One line from a scripted peer's connection, without its CR LF ("" on end or time-out).
std::string ReadLine(int fd, int limitMs = 5000);
// A listener on the given loopback address (any port when port is 0); the
// port it got in port.
int ListenOn(const std::string& address, int& port);
// A connection to address:port made from the given local loopback address.
int ConnectFrom(const std::string& local, const std::string& address, int port);
// Accepts one connection within the limit (-1 otherwise).
int AcceptWithin(int listener, int limitMs);
// A scripted server's answer to PASV on its control connection: a listener on
// 127.0.0.1 and the 227 line naming it. The listener, or -1.
int AnswerPasv(int control);

}  // namespace qvtest
