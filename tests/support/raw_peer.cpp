/*
 * Gives tests a hand-driven TCP client on the loopback address. The constructor connects while the
 * socket still blocks, then makes it non-blocking, so Send and Poll work in short steps on the
 * caller's thread. Poll appends arrived bytes to one buffer, and Lines cuts that buffer afresh on
 * each call.
 */
#include "support/raw_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <stdexcept>

namespace qvtest {

namespace {

using Steady = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port; getsockname then reads back which one.
  sockaddr_in a = Loopback(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

// ---- RawPeer ------------------------------------------------------------------------------------

RawPeer::RawPeer(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // A refused connection doesn't throw: Connected() is false and Closed() true from the start.
    closed_ = true;
    return;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawPeer::~RawPeer() {
  if (fd_ >= 0) ::close(fd_);
}

void RawPeer::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

void RawPeer::Send(const std::string& bytes) {
  std::size_t done = 0;
  const auto start = Steady::now();
  while (fd_ >= 0 && done < bytes.size() && Steady::now() - start < std::chrono::seconds(5)) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would by
    // default kill the test process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return;
    } else {
      ::usleep(1000);
    }
  }
}

void RawPeer::Poll() {
  if (fd_ < 0 || closed_) return;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // EAGAIN only means nothing more has arrived. The descriptor stays open after the stream ends,
    // so Connected() remains true until Close().
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
    return;
  }
}

std::vector<std::string> RawPeer::Lines() const {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < in_.size(); ++i) {
    const char c = in_[i];
    if (c == '\r' || c == '\n') {
      // The CR already ended this line: "a\r\nb" gives the line "a", and "b" waits for its own
      // ending.
      if (c == '\n' && i > 0 && in_[i - 1] == '\r') continue;
      lines.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return lines;
}

}  // namespace qvtest
