// Coordinate text of 64 KB, 256 KB and 1 MB read in one line: the location
// reader, the filter's model list and its corner setter. The time per byte
// stays flat as the line grows (the complexity row says O(N)).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/location.h"
#include "world/rwx_filter.h"

namespace {

// Tokens of every kind a reader meets: values, repeats (ignored) and words.
std::string CoordinateLine(std::int64_t bytes) {
  static const char* const kTokens[] = {"83.213n ", "500.152w ", "12.50a ", "90 ", "10t ", "5r ", "Mars ",
                                        "7s ",      "3.5e ",     "wall ",   "1nw "};
  std::string line;
  line.reserve(static_cast<size_t>(bytes) + 16);
  for (size_t i = 0; static_cast<std::int64_t>(line.size()) < bytes; ++i) line += kTokens[i % 11];
  return line;
}

std::string ModelLine(std::int64_t bytes) {
  std::string line;
  line.reserve(static_cast<size_t>(bytes) + 16);
  for (int i = 0; static_cast<std::int64_t>(line.size()) < bytes; ++i)
    line += (i % 5 == 0 ? " , " : "wall") + std::to_string(i % 100) + "*,";
  return line;
}

void BM_ParseCoordsLine(benchmark::State& state) {
  const std::string line = CoordinateLine(state.range(0));
  qv::TqvLocation location;
  for (auto _ : state) {
    std::string text = line;
    location.ParseLocation(text, true);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_FilterAddModels(benchmark::State& state) {
  const std::string line = ModelLine(state.range(0));
  for (auto _ : state) {
    qv::TqvRWXFilter filter;
    filter.AddModels(line);
    benchmark::DoNotOptimize(filter.Models.Count());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_FilterCorner(benchmark::State& state) {
  const std::string line = CoordinateLine(state.range(0));
  qv::TqvRWXFilter filter;
  for (auto _ : state) {
    filter.SetHighCorner(line);
    benchmark::DoNotOptimize(filter.HighNS);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ParseCoordsLine)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FilterAddModels)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FilterCorner)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
