// Scripts' waypoint graphs and in-memory INI files at sizes far beyond what
// a script writes by hand: a route across a square grid of n points, and
// merging an INI text of n keys that are all written and then removed again.
// Both should grow about linearly (times n log n for the route).
#include <benchmark/benchmark.h>

#include <string>

#include "core/ini_mem.h"
#include "core/numbers.h"
#include "core/path_list.h"

namespace {

// side x side points 10 m apart, each linked to its four neighbours.
void FillGrid(qv::TqvPathList& paths, int side) {
  auto name = [](int r, int c) { return qv::Format("p%d_%d", r, c); };
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      std::string line = name(r, c) + "=" + qv::Format("%dn %dw 0a", r * 10, c * 10);
      if (r > 0) line += "," + name(r - 1, c) + "=walk";
      if (r + 1 < side) line += "," + name(r + 1, c) + "=walk";
      if (c > 0) line += "," + name(r, c - 1) + "=run";
      if (c + 1 < side) line += "," + name(r, c + 1) + "=fly/weight:2";
      paths.AddPointFromLine(line);
    }
  }
}

void BM_RouteAcrossGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  qv::TqvPathList paths;
  FillGrid(paths, side);
  const std::string goal = qv::Format("p%d_%d", side - 1, side - 1);
  for (auto _ : state) {
    bool found = paths.MakeMarks("p0_0", goal);
    benchmark::DoNotOptimize(found);
  }
  state.SetComplexityN(static_cast<std::int64_t>(side) * side);
}
BENCHMARK(BM_RouteAcrossGrid)->RangeMultiplier(2)->Range(32, 256)->Complexity();

void BM_IniMemMergeWriteAndRemove(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  std::string text = "[S]\n";
  for (int i = 0; i < keys; ++i) text += "key" + std::to_string(i) + "=1\n";
  for (int i = 0; i < keys; ++i) text += "KEY" + std::to_string(i) + "=\n";
  for (int i = 0; i < keys / 10; ++i) text += "[T" + std::to_string(i) + "]\nk=1\n";
  for (auto _ : state) {
    qv::TqvIniMem ini;
    benchmark::DoNotOptimize(ini.MergeFromText(text));
  }
  state.SetComplexityN(keys);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_IniMemMergeWriteAndRemove)->RangeMultiplier(4)->Range(10000, 640000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
