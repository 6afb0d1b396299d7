// The archive component's hot paths: matching names against masks full of
// stars (goal: a 30-star mask on a 255-character name well under 1 ms), and
// one entry's data deflated and inflated in memory, in bytes per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "zip/zip_archiver.h"
#include "zip/zip_masks.h"

namespace {

// 30 stars each before an "a", then a "b" that the name lacks: the worst case
// of a backtracking matcher.
std::string StarMask() {
  std::string mask;
  for (int i = 0; i < 30; ++i) mask += "*a";
  return mask + "b";
}

void BM_MaskThirtyStars(benchmark::State& state) {
  const std::string name(255, 'a');
  const qv::TMask mask(StarMask());
  for (auto _ : state) benchmark::DoNotOptimize(mask.Matches(name));
}
BENCHMARK(BM_MaskThirtyStars)->Unit(benchmark::kMicrosecond);

void BM_WildcardThirtyStars(benchmark::State& state) {
  const std::string name(255, 'a');
  const std::string pattern = StarMask();
  for (auto _ : state) benchmark::DoNotOptimize(qv::MatchWildcard(name, pattern, true));
}
BENCHMARK(BM_WildcardThirtyStars)->Unit(benchmark::kMicrosecond);

std::string Corpus() {
  std::mt19937 gen(1);
  static const char* words[] = {"bot ", "world ", "object ", "avatar ", "script ", "chat ", "zone ", "build "};
  std::string text;
  while (text.size() < (8u << 20)) text += words[gen() % 8];
  return text;
}

void BM_CompressEntry(benchmark::State& state) {
  const std::string data = Corpus();
  qv::TZipArchiver archiver;
  for (auto _ : state) {
    qv::TDirItem item;
    item.CompressionMode = static_cast<int>(state.range(0));
    item.Header.Method = 8;
    qv::TZAMemoryStream source(data), out;
    benchmark::DoNotOptimize(archiver.CompressEntry(source, out, item));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_CompressEntry)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_DecompressEntry(benchmark::State& state) {
  const std::string data = Corpus();
  qv::TZipArchiver archiver;
  qv::TDirItem item;
  item.FileName = "corpus.txt";
  item.CompressionMode = 6;
  item.Header.Method = 8;
  qv::TZAMemoryStream source(data), packed;
  const qv::TZipLocalHeader placeholder;
  packed.WriteText(placeholder.Encode() + item.FileName);
  archiver.CompressEntry(source, packed, item);
  packed.Seek(0);
  packed.WriteText(qv::LocalHeaderFor(item, true).Encode());
  for (auto _ : state) {
    packed.Seek(0);
    qv::TZAMemoryStream out;
    if (!archiver.DecompressEntry(packed, out, item)) state.SkipWithError("entry failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_DecompressEntry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
