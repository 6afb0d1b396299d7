// The socket over loopback: sending through the 1,460-byte chunk queue to a
// peer that reads as fast as it can, and cutting 40-byte lines out of a
// stream in line mode (lines handed out of one buffer, never copied around).
// Both report bytes per second; compare with `socat -u /dev/zero TCP:...`
// into the same kind of sink for the ceiling of the machine.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/line_socket.h"
#include "platform/service/event_loop.h"

namespace {

// Binding to port 0 lets the kernel pick a free port, and getsockname reads it back into the
// address that connect uses. The first descriptor is the connecting end, the second the accepted
// one; closing both is left to the caller.
std::pair<int, int> LoopbackPair() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0)
    throw std::runtime_error("listen");
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  int ours = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A blocking connect completes against the listen backlog, before accept is called, so one
  // thread can play both ends.
  if (::connect(ours, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  int theirs = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  return {ours, theirs};
}

// Created and bound on the first call, then shared by both benchmarks and never deleted. The
// thread that calls first is the one it stays bound to.
qv::EventLoop& Loop() {
  static qv::EventLoop* loop = [] {
    auto* l = new qv::EventLoop;
    l->BindToCurrentThread();
    return l;
  }();
  return *loop;
}

void BM_SendToASink(benchmark::State& state) {
  qv::EventLoop& loop = Loop();
  auto [ours, theirs] = LoopbackPair();
  std::thread sink([fd = theirs] {
    char buffer[65536];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  });
  // Declared outside the block because the socket's callback holds a reference to it.
  std::int64_t sent = 0;
  {
    qv::TSocketPtr<qv::TAsyncSocket> socket = qv::MakeSocket<qv::TAsyncSocket>();
    socket->OnSendData = [&](qv::TCustomAsyncSocket&, int n) { sent += n; };
    socket->Dup(ours);
    const std::string piece(64 * 1024, 'x');
    const std::int64_t block = 16 * static_cast<std::int64_t>(piece.size());
    for (auto _ : state) {
      // The count is never reset, so targets accumulate: 16 pieces of 65,536 bytes make 1,048,576,
      // then 2,097,152 for the second round.
      const std::int64_t target = sent + block;
      for (int i = 0; i < 16; ++i) socket->Send(piece.data(), static_cast<int>(piece.size()));
      while (sent < target) loop.Pump(10);
    }
    state.SetBytesProcessed(state.iterations() * block);
    socket->Close();
  }
  ::shutdown(theirs, SHUT_RDWR);
  // Joining before the close keeps the sink from reading a descriptor number that has already been
  // released.
  sink.join();
  ::close(theirs);
}
BENCHMARK(BM_SendToASink)->Unit(benchmark::kMillisecond);

void BM_CutLines(benchmark::State& state) {
  qv::EventLoop& loop = Loop();
  auto [ours, theirs] = LoopbackPair();
  // Whole lines only, so the blob ends just past 1 MiB: 26,215 lines, 1,048,600 bytes.
  std::string blob;
  while (blob.size() < 1024 * 1024) blob += "0123456789 abcdefghij klmnopqrstuvwxyz\r\n";  // 40 bytes a line
  std::int64_t received = 0;
  std::int64_t lines = 0;
  {
    qv::TSocketPtr<qv::TAsyncSocket> socket = qv::MakeSocket<qv::TAsyncSocket>();
    char line[128];
    socket->OnDataAvailable = [&](qv::TCustomAsyncSocket& s, int) {
      int n = s.Receive(line, sizeof line);
      if (n > 0) {
        // The target is in blob bytes, so the wait below relies on n including each line's CR LF.
        received += n;
        ++lines;
      }
    };
    socket->SetLineMode(true);
    socket->Dup(ours);
    for (auto _ : state) {
      const std::int64_t target = received + static_cast<std::int64_t>(blob.size());
      // A blocking send of the whole blob can fill the socket buffers and stall until this thread
      // pumps, hence a thread of its own.
      std::thread writer([&] {
        size_t done = 0;
        while (done < blob.size()) {
          ssize_t n = ::send(theirs, blob.data() + done, blob.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return;
          done += static_cast<size_t>(n);
        }
      });
      while (received < target) loop.Pump(10);
      // One round's writer ends before the next starts, so two blobs never interleave on the
      // stream.
      writer.join();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blob.size()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  }
  ::close(theirs);
}
BENCHMARK(BM_CutLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
