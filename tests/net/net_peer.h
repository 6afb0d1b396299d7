// Loopback peers for the socket tests: plain blocking POSIX sockets driven
// from a thread of the test, a pair of connected descriptors, a resolver
// stand-in, and a pump that waits (in real time, bounded) for a condition.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/host_resolver.h"
#include "support/child_process.h"
#include "net/winsock.h"

namespace qv {
class EventLoop;
}

namespace qvtest {

// Pumps the loop until the condition holds or the real-time limit passes.
bool PumpUntil(qv::EventLoop& loop, const std::function<bool()>& condition, int limitMs = 5000);
// Pumps the loop for about the given real time.
void PumpFor(qv::EventLoop& loop, int ms);

// Blocking helpers on a descriptor, each bounded in real time.
bool WriteAll(int fd, const std::string& bytes);
// Reads exactly n bytes (less on end of stream or time-out).
std::string ReadBytes(int fd, size_t n, int limitMs = 5000);
// Reads until the peer closes (or the time-out).
std::string ReadToEnd(int fd, int limitMs = 5000);
// Makes the coming close of the descriptor a reset instead of a graceful end.
void ResetOnClose(int fd);

// A TCP listener on 127.0.0.1 (ephemeral port) whose thread accepts one
// connection and runs the script on it; the script's descriptor is closed
// after it returns. The destructor waits for the thread.
class TcpPeer {
 public:
  using Script = std::function<void(int fd)>;
  // receiveBuffer > 0 sets a small receive buffer (a peer that reads slowly).
  explicit TcpPeer(Script script, int receiveBuffer = 0);
  ~TcpPeer();
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // True once a connection was accepted.
  bool Accepted() const { return accepted_; }
  // Ends a script that waits with WaitForStop.
  void Stop();
  // For scripts: waits (bounded) until Stop.
  void WaitForStop(int limitMs = 10000);

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> accepted_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread thread_;
};

// Two connected TCP descriptors on loopback: first is ours, second the peer's.
std::pair<int, int> TcpPair();
// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

// Waits (bounded, in real time) until something accepts on 127.0.0.1:port.
bool WaitForListener(int port, int limitMs);

// The SOCKS 5 proxy of the socket tests, started on a free loopback port
// with the given extra arguments (for example "-u", user, "-P", password).
inline const char* const kMicrosocks = "/usr/bin/microsocks";
class Microsocks {
 public:
  explicit Microsocks(const std::vector<std::string>& extra);
  bool Up() const { return up_; }
  int Port() const { return port_; }

 private:
  int port_;
  std::unique_ptr<ChildProcess> process_;
  bool up_ = false;
};

// The resolver stand-in: fixed answers, a failure code, or a hang until released.
class StandInResolver : public qv::THostResolver {
 public:
  std::map<std::string, std::vector<std::string>> Forward;  // name -> dotted addresses
  std::map<std::string, std::string> Reverse;               // dotted address -> name
  int FailCode = qv::WSAHOST_NOT_FOUND;                     // for names it does not know
  std::atomic<bool> Hang{false};
  std::atomic<int> Calls{0};

  int ForwardLookup(const std::string& name, std::vector<std::uint32_t>& addresses) override;
  int ReverseLookup(std::uint32_t address, std::string& name) override;
  // Lets hanging look-ups return (with 11001).
  void Release();

 private:
  void WaitIfHanging();
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

// Installs a stand-in for the scope; restores the machine's resolver after.
class ScopedResolver {
 public:
  ScopedResolver();
  ~ScopedResolver();
  StandInResolver& operator*() { return *resolver_; }
  StandInResolver* operator->() { return resolver_.get(); }

 private:
  std::shared_ptr<StandInResolver> resolver_;
};

}  // namespace qvtest
