// The script pre-scan on scripts of 12,000 and 48,000 lines, the worst shape
// for block finders: Text lines without an EndText. The time per line stays
// flat as the script grows.
#include <benchmark/benchmark.h>

#include <string>

#include "script/action_script.h"

namespace {

void BM_PrepareTextsWithoutEnd(benchmark::State& state) {
  qv::TqvActionScript script;
  script.Lines().Add("End");
  for (int i = 0; i < state.range(0); ++i) script.Lines().Add("Text T" + std::to_string(i));
  for (auto _ : state) script.Prepare();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_PrepareSubs(benchmark::State& state) {
  qv::TqvActionScript script;
  script.Lines().Add("End");
  for (int i = 0; i < state.range(0) / 3; ++i) {
    script.Lines().Add("Sub S" + std::to_string(i));
    script.Lines().Add("Say hello");
    script.Lines().Add("Return");
  }
  for (auto _ : state) script.Prepare();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_PrepareTextsWithoutEnd)->Arg(12000)->Arg(48000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_PrepareSubs)->Arg(12000)->Arg(48000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
