/*
 * Plays the server end of a line-based login dialogue for several clients, driven by repeated
 * calls of Step on one thread. Step accepts waiting clients, prompts them, collects their input
 * and passes complete lines to Answer, which moves a connection from login to password to logged
 * in. Closing a connection only marks its descriptor with -1; Step removes marked entries at its
 * end, so its loops may close entries while they iterate.
 */
#include "soak/link_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace qvtest {

namespace {

// What one connection may hold unanswered: a peer reads lines, not floods.
constexpr std::size_t kMaxPendingBytes = 64 * 1024;

// Keeps the flags already set. Without this on the listener, the accept loop in Step would block
// once no client is waiting.
void NonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

LinkPeer::LinkPeer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("link peer: no socket");
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads the choice back for port_.
  a.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0) {
    ::close(listener_);
    throw std::runtime_error("link peer: cannot listen");
  }
  socklen_t length = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  NonBlocking(listener_);
}

LinkPeer::~LinkPeer() {
  for (auto& c : connections_) Close(*c);
  if (listener_ >= 0) ::close(listener_);
}

void LinkPeer::Close(Connection& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

void LinkPeer::Send(Connection& c, const std::string& text) {
  if (c.fd < 0) return;
  // Loopback takes these few bytes at once; a short write only happens to a
  // client that stopped reading, and then the connection is of no more use.
  if (::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) c.muted = true;
}

void LinkPeer::Step() {
  // While hung, arriving connections wait in the listen queue and are accepted by the first Step
  // after Restart.
  if (hung_) return;
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    Send(*c, "send login:\r\n");
    if (muteNext_) {
      muteNext_ = false;
      c->muted = true;
    }
    connections_.push_back(std::move(c));
  }
  for (auto& c : connections_) {
    if (c->fd < 0) continue;
    char buffer[4096];
    if (c->muted) {
      // Never answered, but its end is noticed.
      ssize_t n;
      while ((n = ::recv(c->fd, buffer, sizeof buffer, 0)) > 0) {
      }
      // Zero is the client's orderly close; the three errno values only mean that nothing can be
      // read at the moment.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Close(*c);
      continue;
    }
    for (;;) {
      ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
      if (n == 0) {
        Close(*c);
        break;
      }
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Close(*c);
        break;
      }
      c->in.append(buffer, static_cast<std::size_t>(n));
      if (c->in.size() > kMaxPendingBytes) {
        Close(*c);
        break;
      }
    }
    std::size_t end;
    // Either character ends a line, so "bot\r\n" gives "bot" and then an empty line, which Answer
    // skips. An unfinished line stays in the buffer for a later Step.
    while (c->fd >= 0 && (end = c->in.find_first_of("\r\n")) != std::string::npos) {
      std::string line = c->in.substr(0, end);
      c->in.erase(0, end + 1);
      Answer(*c, line);
    }
  }
  std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return c->fd < 0; });
}

void LinkPeer::Answer(Connection& c, const std::string& line) {
  // Blank lines are the client's keep-alives.
  if (line.find_first_not_of(' ') == std::string::npos) return;
  // Whatever text arrives passes as login and then as password; in state 2 further lines get no
  // answer.
  if (c.state == 0) {
    c.state = 1;
    Send(c, "send password:\r\n");
  } else if (c.state == 1) {
    c.state = 2;
    ++logins_;
    Send(c, "protocols: CL\r\nwelcome :)\r\n");
  }
}

void LinkPeer::Restart() {
  for (auto& c : connections_) Close(*c);
  // A pending muteNext_ and the count in logins_ outlast the restart.
  connections_.clear();
  hung_ = false;
}

int LinkPeer::LoggedInConnections() const {
  return static_cast<int>(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
    return c->fd >= 0 && c->state == 2 && !c->muted;
  }));
}

int LinkPeer::MutedConnections() const {
  return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                        [](const auto& c) { return c->fd >= 0 && c->muted; }));
}

}  // namespace qvtest
