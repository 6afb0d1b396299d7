// Readers of outside input on inputs far larger than any real one; each must
// grow with its input, never with its square: the universe sections of the
// settings file (every profile holds every universe, so they are bounded at
// 1000 universes and 100 profiles), a universe list file, and a dialogue
// entry of many tag lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/universe_profiles.h"
#include "dialogue/dialect.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under /dev/shm (or /tmp), removed with the object.
class Folder {
 public:
  Folder() {
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qvbench_XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Universes and profiles as the settings file lists them, each profile with a
// login for every tenth universe.
std::string UniverseSections(int universes, int profiles) {
  std::string list, keys, names, logins;
  for (int u = 0; u < universes; ++u) {
    list += (u ? "," : "") + qv::Format("U%d", u);
    keys += qv::Format("U%d=host%d.example/%d\r\n", u, u, 5000 + u);
    if (u % 10 == 0) logins += qv::Format("U%d=1001/?secret/Park/1n 2w\r\n", u);
  }
  for (int p = 0; p < profiles; ++p) names += (p ? "," : "") + qv::Format("P%d", p);
  std::string text =
      "[Universes]\r\nUniverseList=" + list + "\r\n" + keys + "[Profiles]\r\nProfileList=" + names + "\r\n";
  for (int p = 0; p < profiles; ++p) text += qv::Format("[P%d]\r\n", p) + logins;
  return text;
}

void BM_UniverseSections(benchmark::State& state) {
  const std::string text = UniverseSections(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    qv::TIniFile ini;
    ini.SetText(text);
    qv::TqvUniProfile store;
    store.LoadFromIni(ini);
    benchmark::DoNotOptimize(store.UniverseCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The last two lie past the bounds: their cost stops growing.
BENCHMARK(BM_UniverseSections)->Args({100, 10})->Args({1000, 100})->Args({3000, 200})->Args({10000, 1000})
    ->Unit(benchmark::kMillisecond);

void BM_UniverseListFile(benchmark::State& state) {
  Folder folder;
  std::string text = "ProfileName=Big\r\n";
  for (int u = 0; u < state.range(0); ++u) text += qv::Format("U%d/host%d.example/%d/1001/?pw/Park/1n 2w\r\n", u, u, u);
  const std::string path = folder.Path() + "/list.txt";
  qv::AtomicWriteFile(path, text);
  for (auto _ : state) {
    qv::TqvUniList list;
    list.LoadFromFile(path);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UniverseListFile)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DialogueTagLines(benchmark::State& state) {
  Folder folder;
  std::string text = "[Head]\r\nType=Chat\r\n[All]\r\ncmd=x\r\nhear=y\r\n";
  for (int i = 0; i < state.range(0); ++i) text += "tag=word+other\r\n";
  qv::AtomicWriteFile(folder.Path() + "/dialog.txt", text);
  for (auto _ : state) {
    qv::TqvDialect dialect(folder.Path() + "/dialog.txt");
    if (!dialect.Load()) state.SkipWithError("the dialogue file did not load");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DialogueTagLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
