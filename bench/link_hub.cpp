// The central's message hub under load: 100 bots logged in, 10,000 messages
// arriving between two server ticks, each relayed to one other bot; and one
// message naming 10,000 targets, 1,000 of them distinct (the relay walks its
// target list once and serves each distinct target once); and a crew of
// 1,000 bots whose lines each name all 1,000 (every target found by its login
// in constant time, not by a walk over every connection). Our
// budget: a tick that carries out 10,000 lines stays well under 50 ms. The
// connections have no sockets, so only the hub's own work is measured; the
// lines written are counted, so a hub that stopped relaying cannot look fast.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "core/file_io.h"
#include "link/tcp_server.h"

namespace {

constexpr int kBots = 100;
constexpr int kLines = 10000;
constexpr int kCrew = 1000;

class Hub {
 public:
  explicit Hub(int bots = kBots) : central_(4, 512), bots_(bots) {
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qvbench_XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    std::string accounts;
    for (int i = 0; i < bots_; ++i) accounts += "b" + std::to_string(i) + "=*,Bot;\r\n";
    if (!qv::AtomicWriteFile(folder_ + "/Server.txt", accounts)) return;
    central_.CreateServer();
    server().SetDisabled(true);
    server().LoadAccounts(folder_ + "/Server.txt");
    // Every line the hub writes is counted on its way to the central.
    qv::TqvServerTraceSink inner = server().OnTrace;
    server().OnTrace = [this, inner](const std::string& connection, const std::string& roles,
                                     const std::string& detail, const std::string& word, qv::TDateTime time,
                                     const std::string& line) {
      if (word == "ClientWrite") ++written_;
      inner(connection, roles, detail, word, time, line);
    };
    for (int i = 0; i < bots_; ++i) {
      qv::TqvServerClientWinSocket* c = server().AcceptDetached("10.0.0." + std::to_string(i % 250 + 1));
      server().ReceiveText(*c, "b" + std::to_string(i) + "\r");
      connections_.push_back(c);
    }
    // The login notices go out now.
    server().Tick();
    server().Tick();
    TakeWritten();
  }
  ~Hub() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  // Every bot logged in with the role it was given.
  bool Ready() const {
    if (folder_.empty() || !central_.Server()) return false;
    qv::TStringList bots;
    central_.Server()->ListConnections("Bot", bots);
    return bots.Count() == bots_;
  }
  qv::TqvServer& server() { return *central_.Server(); }
  qv::TqvServerClientWinSocket& connection(int i) { return *connections_[static_cast<std::size_t>(i)]; }
  // Lines written since the last call.
  std::int64_t TakeWritten() {
    const std::int64_t n = written_;
    written_ = 0;
    return n;
  }

 private:
  std::string folder_;
  qv::TqvBotCentral central_;
  int bots_;
  std::vector<qv::TqvServerClientWinSocket*> connections_;
  std::int64_t written_ = 0;
};

void BM_TenThousandRelayedMessagesInOneTick(benchmark::State& state) {
  Hub hub;
  if (!hub.Ready()) {
    state.SkipWithError("the bots did not log in");
    return;
  }
  std::vector<std::string> texts;
  for (int i = 0; i < kBots; ++i) texts.push_back("BCM_b" + std::to_string((i + 1) % kBots) + ":a message\r");
  for (auto _ : state) {
    state.PauseTiming();
    for (int n = 0; n < kLines; ++n) hub.server().ReceiveText(hub.connection(n % kBots), texts[n % kBots]);
    state.ResumeTiming();
    hub.server().Tick();  // carries out the lines
    hub.server().Tick();  // hands on the records of the lines written
    if (hub.TakeWritten() != kLines) {
      state.SkipWithError("not every message was relayed once");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_TenThousandRelayedMessagesInOneTick)->Unit(benchmark::kMillisecond);

void BM_OneMessageToTenThousandTargets(benchmark::State& state) {
  Hub hub;
  if (!hub.Ready()) {
    state.SkipWithError("the bots did not log in");
    return;
  }
  // Logins nobody has: each distinct one is answered with an "XSU_" line to the sender.
  constexpr int kDistinct = 1000;
  std::string targets;
  for (int n = 0; n < kLines; ++n) targets += (n ? "," : "") + std::string("x") + std::to_string(n % kDistinct);
  const std::string line = "BCM_" + targets + ":hi\r";
  for (auto _ : state) {
    state.PauseTiming();
    hub.server().ReceiveText(hub.connection(0), line);
    state.ResumeTiming();
    hub.server().Tick();
    hub.server().Tick();
    if (hub.TakeWritten() != kDistinct) {
      state.SkipWithError("not every distinct target was answered once");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_OneMessageToTenThousandTargets)->Unit(benchmark::kMillisecond);

// The stall a crew could cause: 1,000 bots logged in, lines that each name
// all 1,000. Shown as the time one such line costs the tick.
void BM_CrewLinesToAThousandLoggedInTargets(benchmark::State& state) {
  Hub hub(kCrew);
  if (!hub.Ready()) {
    state.SkipWithError("the bots did not log in");
    return;
  }
  constexpr int kCrewLines = 10;
  std::string targets;
  for (int i = 0; i < kCrew; ++i) targets += (i ? ",b" : "b") + std::to_string(i);
  const std::string line = "BCM_" + targets + ":x\r";
  for (auto _ : state) {
    state.PauseTiming();
    for (int n = 0; n < kCrewLines; ++n) hub.server().ReceiveText(hub.connection(n % kCrew), line);
    state.ResumeTiming();
    hub.server().Tick();
    hub.server().Tick();
    if (hub.TakeWritten() != static_cast<std::int64_t>(kCrewLines) * kCrew) {
      state.SkipWithError("not every target got every line once");
      break;
    }
  }
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCrewLines,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CrewLinesToAThousandLoggedInTargets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
