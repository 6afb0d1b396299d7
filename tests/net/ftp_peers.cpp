/*
 * Starts a Python FTP server as a child process and learns its port from what it prints, and
 * supplies blocking socket steps for peers scripted in a test. Functions that open a socket hand
 * back a plain descriptor the caller must close, or -1. For a passive transfer, the listener from
 * AnswerPasv goes to AcceptWithin, which yields the data connection.
 */
#include "ftp_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "net_peer.h"

namespace qvtest {

namespace {

const char* kPython = "/usr/bin/python3";  // Debian's own: pyftpdlib is its package

sockaddr_in Address(const std::string& address, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = ::inet_addr(address.c_str());
  return a;
}

}  // namespace

FtpServer::FtpServer(const std::string& root, const std::string& user, const std::string& password,
                     int lifetimeSeconds) {
  process_ = std::make_unique<ChildProcess>(
      kPython, std::vector<std::string>{"-u", std::string(QV_SOURCE_DIR) + "/tests/net/ftp_server.py", root, user,
                                        password, std::to_string(lifetimeSeconds)});
  // On this return port_ stays 0, so Ready() is false.
  if (!process_->WaitForOutput("READY ", 10000)) return;
  // The digits may come after "READY "; without waiting for the line's end, port 40123 could be
  // read as 401.
  process_->WaitForOutput("\n", 1000);
  std::smatch m;
  const std::string out = process_->Stdout();
  if (std::regex_search(out, m, std::regex("READY (\\d+)"))) port_ = std::stoi(m[1]);
}

bool FtpServer::WaitFor(const std::string& text, int timeoutMs) { return process_->WaitForOutput(text, timeoutMs); }

std::string FtpServer::Log() {
  // This text is not expected, so the wait gives late output up to 50 ms to arrive.
  process_->WaitForOutput("\x01never", 50);
  return process_->Stdout() + process_->Stderr();
}

std::string ReadLine(int fd, int limitMs) {
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The limit covers the whole line: after 4990 of 5000 ms, poll gets 10, so a slowly dripping
    // peer cannot extend it.
    const int left = limitMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - start)
                                                     .count());
    if (left <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) return "";
    char c;
    // Single bytes leave whatever follows the LF in the socket for the next call.
    if (::recv(fd, &c, 1, 0) != 1) return "";
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line.push_back(c);
  }
}

int ListenOn(const std::string& address, int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Address(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  // With port 0 the kernel chose one at bind; read it back for the caller.
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

int ConnectFrom(const std::string& local, const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 fixes only the source address.
  sockaddr_in from = Address(local, 0);
  sockaddr_in to = Address(address, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int AcceptWithin(int listener, int limitMs) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, limitMs) <= 0) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

int AnswerPasv(int control) {
  int port = 0;
  const int listener = ListenOn("127.0.0.1", port);
  if (listener < 0) return -1;
  // The port travels as two bytes: 50000 becomes 195,80. It already listens, so the client may
  // connect at once.
  WriteAll(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                        std::to_string(port & 255) + ")\r\n");
  return listener;
}

}  // namespace qvtest
