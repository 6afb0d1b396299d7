#include "net_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/service/event_loop.h"

namespace qvtest {

namespace {

using Steady = std::chrono::steady_clock;

// The steady clock keeps the limits right when the system time is changed.
int ElapsedMs(Steady::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count());
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int ListenOnLoopback(int receiveBuffer, int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Set before listen, so that accepted connections inherit the small buffer from the start.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a = Loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  // Port 0 was bound, so the port the kernel chose has to be read back.
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// The condition is tested before the clock, so one that already holds returns without pumping, and
// one that comes true in the last pump still counts.
bool PumpUntil(qv::EventLoop& loop, const std::function<bool()>& condition, int limitMs) {
  Steady::time_point start = Steady::now();
  while (!condition()) {
    if (ElapsedMs(start) > limitMs) return false;
    loop.Pump(5);
  }
  return true;
}

void PumpFor(qv::EventLoop& loop, int ms) {
  Steady::time_point start = Steady::now();
  while (ElapsedMs(start) < ms) loop.Pump(5);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string ReadBytes(int fd, size_t n, int limitMs) {
  std::string out;
  Steady::time_point start = Steady::now();
  while (out.size() < n) {
    // The limit covers the whole call: with 5000 ms allowed and 1200 gone, the next poll waits at
    // most 3800.
    int left = limitMs - ElapsedMs(start);
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    char buffer[4096];
    // Asking for no more than is missing leaves later bytes in the socket for the next read.
    ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

std::string ReadToEnd(int fd, int limitMs) {
  std::string out;
  Steady::time_point start = Steady::now();
  for (;;) {
    int left = limitMs - ElapsedMs(start);
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    char buffer[4096];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // End of stream, a reset and a time-out all return what has arrived so far; the caller cannot
    // tell them apart.
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

void ResetOnClose(int fd) {
  // Linger switched on with zero seconds makes close drop unsent data and send a reset. A TcpPeer
  // script can call this and return, as its descriptor is closed right after.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

TcpPeer::TcpPeer(Script script, int receiveBuffer) {
  // Listening starts before the thread does, so a client may connect at once; the backlog holds it
  // until accept.
  listenFd_ = ListenOnLoopback(receiveBuffer, port_);
  thread_ = std::thread([this, script = std::move(script)] {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    accepted_ = true;
    script(fd);
    ::close(fd);
  });
}

// The order matters: Stop frees a waiting script, shutdown wakes the poll, join waits for the
// thread, and only then is the descriptor closed, since the thread still uses it.
TcpPeer::~TcpPeer() {
  Stop();
  // A script still waiting for a connection ends when the listener is shut down.
  ::shutdown(listenFd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
}

void TcpPeer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  stopped_.notify_all();
}

void TcpPeer::WaitForStop(int limitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate makes a Stop that came before the wait return at once, and ignores spurious
  // wake-ups.
  stopped_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return stop_; });
}

std::pair<int, int> TcpPair() {
  int port = 0;
  int listener = ListenOnLoopback(0, port);
  int ours = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  // One thread can do both ends, because the kernel completes the connection in the backlog before
  // accept is called. The caller closes both descriptors.
  if (::connect(ours, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  int theirs = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return {ours, theirs};
}

int ClosedPort() {
  int port = 0;
  int fd = ListenOnLoopback(0, port);
  ::close(fd);
  return port;
}

bool WaitForListener(int port, int limitMs) {
  Steady::time_point start = Steady::now();
  while (ElapsedMs(start) < limitMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    // Each try is a real connection that the listener will accept, so a TcpPeer would spend its
    // single accept on it.
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Microsocks::Microsocks(const std::vector<std::string>& extra) : port_(ClosedPort()) {
  std::vector<std::string> args = {"-i", "127.0.0.1", "-p", std::to_string(port_)};
  args.insert(args.end(), extra.begin(), extra.end());
  process_ = std::make_unique<ChildProcess>(kMicrosocks, args);
  up_ = WaitForListener(port_, 5000);
}

void StandInResolver::WaitIfHanging() {
  // release_ stays set, so after Release later look-ups no longer block, though they still fail
  // while Hang is true.
  if (!Hang) return;
  std::unique_lock<std::mutex> lock(mutex_);
  released_.wait(lock, [this] { return release_; });
}

int StandInResolver::ForwardLookup(const std::string& name, std::vector<std::uint32_t>& addresses) {
  // Counted before the wait, so a test can see that a hanging look-up has begun.
  ++Calls;
  WaitIfHanging();
  if (Hang) return qv::WSAHOST_NOT_FOUND;
  auto it = Forward.find(name);
  if (it == Forward.end()) return FailCode;
  for (const std::string& a : it->second) addresses.push_back(::inet_addr(a.c_str()));
  return 0;
}

int StandInResolver::ReverseLookup(std::uint32_t address, std::string& name) {
  ++Calls;
  WaitIfHanging();
  if (Hang) return qv::WSAHOST_NOT_FOUND;
  in_addr a{};
  a.s_addr = address;
  auto it = Reverse.find(::inet_ntoa(a));
  if (it == Reverse.end()) return FailCode;
  name = it->second;
  return 0;
}

void StandInResolver::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  release_ = true;
  released_.notify_all();
}

ScopedResolver::ScopedResolver() : resolver_(std::make_shared<StandInResolver>()) { qv::SetHostResolver(resolver_); }

ScopedResolver::~ScopedResolver() {
  resolver_->Release();
  qv::SetHostResolver(nullptr);
}

}  // namespace qvtest
