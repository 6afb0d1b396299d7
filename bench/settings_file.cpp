// The settings file under counts and sections far beyond any real crew: a start
// whose Dialogs Count and AnnounceCount claim 2147483647 keys (goal: well under
// a second), one section of many keys read and written key by key, and an
// Owners list of megabytes, both of which must grow linearly.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "people/owner_register.h"
#include "service/service_module.h"

namespace {

namespace fs = std::filesystem;

// A fresh program folder under /dev/shm (or /tmp), removed with the object.
class ProgramFolder {
 public:
  ProgramFolder() {
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qvbench_XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ProgramFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const char* kDialogue =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=English\r\nCANTDO=Sorry.\r\n"
    "[All]\r\ncmd=\r\nhear=hello\r\nsay1=Hello!\r\n";

// The demo crew's shape with both counts at the largest 32-bit integer.
const char* kHugeCounts =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Dialogs]\r\nCount=2147483647\r\nDialogFile1=dialog0.txt\r\nDialogFile2147483647=dialog0.txt\r\n"
    "[Bot1]\r\nBotName=Guide\r\nAnnounceCount=2147483647\r\nAnnounce1=Welcome\r\nAnnounce2147483647=to the Park\r\n"
    "[Bot2]\r\nBotName=Host\r\nAnnounceCount=2147483647\r\n";

void BM_StartWithHugeCounts(benchmark::State& state) {
  ProgramFolder home;
  fs::create_directories(home.Path() + "/Chat");
  qv::AtomicWriteFile(home.Path() + "/Chat/dialog0.txt", kDialogue);
  for (auto _ : state) {
    state.PauseTiming();
    qv::AtomicWriteFile(home.Path() + "/qvbot.ini", kHugeCounts);
    state.ResumeTiming();
    auto module = std::make_unique<qv::TdtmSrvcQvlBot2>(home.Path());
    if (!module->ReadSettings()) state.SkipWithError("the settings were not read");
    module.reset();
  }
}

// One section of n keys: parsed, every key read, every key written again (a new
// value) and one new key per old one added, then the text made.
void BM_SectionReadAndWritten(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string text = "[Big]\r\n";
  for (int i = 1; i <= n; ++i) text += "Key" + qv::IntToStr(i) + "=" + qv::IntToStr(i) + "\r\n";
  text += "; the next section\r\n[Next]\r\nx=1\r\n";
  for (auto _ : state) {
    qv::TIniFile ini;
    ini.SetText(text);
    std::int64_t sum = 0;
    for (int i = 1; i <= n; ++i) sum += ini.ReadInteger("Big", "Key" + qv::IntToStr(i), 0);
    for (int i = 1; i <= n; ++i) ini.WriteInteger("Big", "Key" + qv::IntToStr(i), i + 1);
    for (int i = 1; i <= n; ++i) ini.WriteInteger("Big", "New" + qv::IntToStr(i), i);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(ini.Text());
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_StartWithHugeCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SectionReadAndWritten)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// An Owners value of n items: citizens past the register's bound, items that
// are no number, and empty ones, as a file or a link line may hold them.
void BM_OwnerListRead(benchmark::State& state) {
  std::string list;
  for (std::int64_t i = 0; i < state.range(0); ++i) list += qv::IntToStr(1000 + i % 5000) + (i % 3 ? ", " : ",x,,");
  for (auto _ : state) {
    qv::TqvOwnerRegister owners;
    benchmark::DoNotOptimize(owners.AddOwnerList(list, "AW"));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OwnerListRead)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
