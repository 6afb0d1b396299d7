// The build queue's request look-ups on lists far longer than a real job
// leaves: removing one request's entries from between another's must grow
// with the list, never with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "world/mason.h"
#include "world/rwx.h"

namespace {

// ListDeleteID of request A from a queue of n entries, A and B taking turns.
void BM_LookUpRemovingInterleaved(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    qv::TqvMason mason;
    qv::TqvRWX object;
    object.SetModel("m.rwx");
    object.SetRequestSource("DB");
    for (int i = 0; i < n; ++i) {
      object.SetRequestId(i % 2 ? "A" : "B");
      mason.QueueAdd(object);
    }
    state.ResumeTiming();
    const int removed = mason.ForEachByRequest("DB", "A", "", true, true, false,
                                               [](int, qv::TqvRWX&, bool& remove) { remove = true; });
    benchmark::DoNotOptimize(removed);
  }
}
BENCHMARK(BM_LookUpRemovingInterleaved)->Arg(20000)->Arg(80000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
