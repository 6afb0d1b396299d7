// Searches in the longest texts a script value holds, with what a script can
// choose to search for: a pattern of near misses, a large set of characters,
// a long list of names looked for in one text, a number after many signs.
// The time per character of the text stays flat as the text grows.
#include <benchmark/benchmark.h>

#include <string>

#include "core/text.h"
#include "core/text_search.h"

namespace {

// A text of one letter and a pattern of half its length that misses only at its end.
void BM_FindNearMisses(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  std::string sub(text.size() / 2, 'a');
  sub.back() = 'b';
  for (auto _ : state) benchmark::DoNotOptimize(qv::FindText(text, sub));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

// A text and a set of characters as long, none of them in the text.
void BM_SplitAtCharsOfALargeSet(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  std::string chars(static_cast<std::size_t>(state.range(0)), 'b');
  for (auto _ : state) {
    std::string rest, head, found;
    qv::SplitAtAnyCharEx(text, chars, rest, head, found);
    benchmark::DoNotOptimize(head);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

// As many names as the text has characters / 16, none of them in the text.
void BM_NamesInALongText(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  std::string name(15, 'a');
  name += 'b';
  for (auto _ : state) {
    qv::TTextSearch search(text);
    for (std::int64_t i = 0; i < state.range(0) / 16; ++i) benchmark::DoNotOptimize(search.Find(name));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

// A text of signs with one digit at its end, the number split off it: every
// sign could begin a number.
void BM_SplitAtNumberAfterSigns(benchmark::State& state) {
  const std::string text = std::string(static_cast<std::size_t>(state.range(0)), '-') + "5";
  for (auto _ : state) {
    std::string before, after;
    double value = 0;
    benchmark::DoNotOptimize(qv::SplitAtNumber(text, before, value, after));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_FindNearMisses)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_SplitAtCharsOfALargeSet)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_NamesInALongText)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

BENCHMARK(BM_SplitAtNumberAfterSigns)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
