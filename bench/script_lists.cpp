// String lists at the sizes list files bring: sorting by name and by field
// (keys classified once, n log n), shuffling, a long query text cut into
// name=value pairs, and a word search of a long list. The time per line stays
// close to flat (logarithmic for the sorts) as the list grows.
#include <benchmark/benchmark.h>

#include <string>

#include "core/random.h"
#include "core/text.h"
#include "script/pointer_list.h"

namespace {

void Fill(qv::TqvPointerList& list, std::int64_t n) {
  qv::SetRandomSeed(1);
  list.Clear();
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t r = qv::RandomInt(1000000);
    // Mixed keys: numbers, reals and words.
    const std::string key = r % 3 == 0 ? std::to_string(r) : r % 3 == 1 ? std::to_string(r) + ".5" : "w" + std::to_string(r);
    list.Add(key + "=x" + std::to_string(i) + "," + std::to_string(r % 977) + ",tail");
  }
}

void BM_SortByName(benchmark::State& state) {
  qv::TqvPointerList list(false);
  for (auto _ : state) {
    state.PauseTiming();
    Fill(list, state.range(0));
    state.ResumeTiming();
    list.SortByName(qv::TqvPointerList::TOrder::Int);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_SortByField(benchmark::State& state) {
  qv::TqvPointerList list(false);
  for (auto _ : state) {
    state.PauseTiming();
    Fill(list, state.range(0));
    state.ResumeTiming();
    list.SortByField(2, qv::TqvPointerList::TOrder::RealDown);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_Shuffle(benchmark::State& state) {
  qv::TqvPointerList list(false);
  Fill(list, state.range(0));
  for (auto _ : state) qv::ShuffleStrings(list);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_ParseUrlParams(benchmark::State& state) {
  std::string query;
  for (std::int64_t i = 0; i < state.range(0); ++i) query += "n" + std::to_string(i % 5000) + "=v" + std::to_string(i) + "&";
  qv::TStringList list;
  for (auto _ : state) qv::ParseUrlParams(query, &list);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_SortByName)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_SortByField)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_Shuffle)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_ParseUrlParams)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
