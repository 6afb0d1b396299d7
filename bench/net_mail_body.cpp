// What a long mail costs the service thread: each body line leaves from a
// call posted by the one before it, and attachment lines are cut three bytes
// at a time out of the file. Yardsticks beside each: the same chain of calls
// through a plain locked queue, and the base64 of the same bytes already in memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/file_io.h"
#include "net/mime.h"
#include "platform/service/event_loop.h"

namespace {

constexpr int kChain = 100000;

// A chain of posted calls, each posting the next, pumped to its end.
void BM_PostedChain(benchmark::State& state) {
  qv::EventLoop loop;
  loop.BindToCurrentThread();
  for (auto _ : state) {
    int left = kChain;
    std::function<void()> step = [&] {
      if (--left > 0) loop.Post(step);
    };
    loop.Post(step);
    while (left > 0) loop.Pump(0);
  }
  state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_PostedChain)->Unit(benchmark::kMillisecond);

// Yardstick: the same chain through a locked queue drained without a look
// at the descriptors in between (what the loop did before passes were bounded).
void BM_QueuedChain(benchmark::State& state) {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  auto post = [&](std::function<void()> call) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(call));
  };
  for (auto _ : state) {
    int left = kChain;
    std::function<void()> step = [&] {
      if (--left > 0) post(step);
    };
    post(step);
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (queue.empty()) break;
        call = std::move(queue.front());
        queue.pop_front();
      }
      call();
    }
  }
  state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_QueuedChain)->Unit(benchmark::kMillisecond);

struct AttachmentFile {
  AttachmentFile() {
    char name[] = "/tmp/qv_bench_attachment_XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    path = name;
    for (std::size_t i = 0; i < kSize; ++i) bytes.push_back(static_cast<char>(i * 131 + 7));
    qv::AtomicWriteFile(path, bytes);
  }
  ~AttachmentFile() { ::unlink(path.c_str()); }
  static constexpr std::size_t kSize = 16 * 1024 * 1024;
  std::string path;
  std::string bytes;
};

// The attachment lines of a 16 MiB file, as the mail's DATA phase cuts them.
void BM_AttachmentLines(benchmark::State& state) {
  AttachmentFile file;
  for (auto _ : state) {
    auto stream = qv::OpenAttachmentStream(file.path, 0, qv::kMaxMailAttachmentBytes);
    bool more = true;
    std::size_t chars = 0;
    while (more) chars += qv::EncodeStreamLine(*stream, more).size();
    benchmark::DoNotOptimize(chars);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(AttachmentFile::kSize));
}
BENCHMARK(BM_AttachmentLines)->Unit(benchmark::kMillisecond);

// Yardstick: the base64 of the same bytes in memory, in one piece.
void BM_Base64InMemory(benchmark::State& state) {
  AttachmentFile file;
  for (auto _ : state) benchmark::DoNotOptimize(qv::EncodeBase64Text(file.bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(AttachmentFile::kSize));
}
BENCHMARK(BM_Base64InMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
