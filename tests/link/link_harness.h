// Real loopback sockets for the link tests: the thread's event loop, the
// manual clock, a resolver stand-in (no test asks the network), raw peers
// (support/raw_peer.h) and a server whose records are kept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "link/tcp_server.h"
#include "net/host_resolver.h"
#include "platform/service/event_loop.h"
#include "support/raw_peer.h"

namespace qvtest {

struct TraceRecord {
  std::string connection, roles, detail, word;
};
struct LineRecord {
  int mode;
  std::string bot, connection, line;
};

class LinkHarness {
 public:
  LinkHarness();
  ~LinkHarness();

  qv::ManualClock& Clock() { return clock_; }
  qv::EventLoop& Loop() { return loop_; }
  // Pumps the loop (and polls the raw peers) until the condition holds or
  // about limitMs of real time passed.
  bool PumpUntil(const std::function<bool()>& condition, int limitMs = 5000);
  void PumpFor(int ms);
  // A raw peer whose bytes the pumps poll.
  RawPeer& AddPeer(int port);

  // A server with its records kept, listening on a free port.
  qv::TqvServer& StartServer(const std::vector<std::string>& accounts);
  qv::TqvServer& Server() { return *server_; }
  int Port() const { return port_; }
  std::vector<TraceRecord> Traces;
  std::vector<LineRecord> LineRecords;
  // Words of the traces, in order.
  std::vector<std::string> TraceWords() const;
  bool HasTrace(const std::string& word, const std::string& detailPart) const;
  // Everything any trace holds, in one text.
  std::string AllTraceText() const;

 private:
  qv::ManualClock clock_;
  qv::ScopedClock scope_;
  qv::EventLoop loop_;
  std::shared_ptr<qv::THostResolver> previousResolver_;
  std::vector<std::unique_ptr<RawPeer>> peers_;
  std::unique_ptr<qv::TqvServer> server_;
  int port_ = 0;
  std::string accountDir_;
};

}  // namespace qvtest
