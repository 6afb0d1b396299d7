// Property dumps of a million objects: saving a collection to a file and
// loading it back (the file's bytes read once, then objects; and the older
// way through a list of lines), in objects per second, beside `wc -l` on the
// same file, the floor of any line reader.
//
// A load in a fresh process, to time from outside beside `wc -l FILE`:
//   bench_propdump --write FILE [--plain]   writes the dump (form 1; --plain:
//                                           short models, no description or action)
//   bench_propdump --load FILE              loads it a window at a time and prints the
//                                           objects and the bytes each holds resident
//   bench_propdump --load-bytes FILE        the same from the whole file's bytes
//   bench_propdump --load-lines FILE        the same through a list of its lines
//   bench_propdump --read-only FILE         only reads the file's bytes (what the
//                                           load costs beyond that is the objects)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text_file.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"

namespace {

constexpr int kObjects = 1000000;

std::string DumpPath(int form) {
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return qv::Format("%s/qvbench_propdump%d_%d.txt", folder, form, static_cast<int>(getpid()));
}

// A million objects over 8 x 8 km (about 10,000 sectors): short models, a description on most,
// one in ten with a line break (so form 1 splits those records over two lines).
// plain: no description or action.
std::unique_ptr<qv::TqvRWXCollection> MakeObjects(bool plain) {
  auto c = std::make_unique<qv::TqvRWXCollection>();
  std::mt19937 random(42);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  qv::TqvRWX object;
  for (int i = 0; i < kObjects; ++i) {
    object.SetNS(pick(-400000, 400000));
    object.SetWE(pick(-400000, 400000));
    object.SetAltitude(pick(-2000, 20000));
    object.SetYaw(pick(0, 3599));
    object.SetTilt(i % 7 == 0 ? pick(0, 3599) : 0);
    object.SetModel(qv::Format("wall%.2d.rwx", pick(0, 99)));
    const int kind = pick(0, 9);
    if (!plain) {
      object.SetDescription(kind == 0 ? "first line{newline}second line" : (kind < 7 ? "a sign with text" : ""));
      object.SetAction(kind < 5 ? "create color red, sign" : "");
    }
    object.SetOwner(pick(1, 500000));
    object.SetTimestamp(pick(900000000, 1700000000));
    object.SetNumber(i % 4 == 0 ? 0 : i + 1);
    c->AddCopy(&object);
  }
  return c;
}

const qv::TqvRWXCollection& Objects() {
  static const std::unique_ptr<qv::TqvRWXCollection> collection = MakeObjects(false);
  return *collection;
}

// Resident bytes of this process.
long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

int WriteMode(const char* path, bool plain) {
  return MakeObjects(plain)->SavePropdumpFile(path, 1, 0, "") ? 0 : 1;
}

// A dump of a million objects is larger than a text file's usual cap.
constexpr std::int64_t kMaxDumpBytes = std::int64_t{1} << 30;

// What the load holds besides the objects (the bytes or the lines) is freed
// after, so what stays is the objects.
enum class Source { Window, Bytes, Lines };

int LoadMode(const char* path, Source source) {
  const long before = ResidentBytes();
  auto collection = std::make_unique<qv::TqvRWXCollection>();
  long peak = 0;
  if (source == Source::Window) {
    std::string problem;
    if (!collection->LoadFromTextFile(path, 0, false, &problem, kMaxDumpBytes)) {
      std::fprintf(stderr, "%s %s\n", path, problem.c_str());
      return 1;
    }
    peak = ResidentBytes();
  } else if (source == Source::Lines) {
    auto lines = std::make_unique<qv::TStringList>();
    lines->LoadFromFile(path, kMaxDumpBytes);
    collection->LoadFromList(*lines, 0, false);
    peak = ResidentBytes();
  } else {
    std::string text, problem;
    if (!qv::ReadTextFile(path, text, &problem, kMaxDumpBytes)) {
      std::fprintf(stderr, "%s %s\n", path, problem.c_str());
      return 1;
    }
    collection->LoadFromText(text, 0, false);
    peak = ResidentBytes();
  }
  const long after = ResidentBytes();
  const int count = collection->Count();
  if (count == 0) return 1;
  const char* held = source == Source::Window ? "window" : source == Source::Lines ? "lines" : "bytes";
  std::printf("objects %d, resident %ld B per object (%ld B with the %s)\n", count, (after - before) / count,
              (peak - before) / count, held);
  return 0;
}

void BM_SavePropdump(benchmark::State& state) {
  const auto form = static_cast<qv::TqvPropdumpFormat>(state.range(0));
  const qv::TqvRWXCollection& objects = Objects();
  const std::string path = DumpPath(form);
  for (auto _ : state) {
    if (!objects.SavePropdumpFile(path, form, 0, "")) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * objects.Count());
}

int LoadOnce(const std::string& path, bool throughLines, benchmark::State* state) {
  auto lines = std::make_unique<qv::TStringList>();
  std::string text;
  auto collection = std::make_unique<qv::TqvRWXCollection>();
  if (throughLines) {
    lines->LoadFromFile(path, kMaxDumpBytes);
    collection->LoadFromList(*lines, 0, false);
  } else if (qv::ReadTextFile(path, text, nullptr, kMaxDumpBytes)) {
    collection->LoadFromText(text, 0, false);
  }
  // Freeing the lines and a million objects is not part of loading.
  if (state != nullptr) state->PauseTiming();
  const int loaded = collection->Count();
  collection.reset();
  lines.reset();
  if (state != nullptr) state->ResumeTiming();
  return loaded;
}

// Arguments: the form, 1 after one untimed load, 1 through a list of lines.
void BM_LoadPropdump(benchmark::State& state) {
  const auto form = static_cast<qv::TqvPropdumpFormat>(state.range(0));
  const bool throughLines = state.range(2) != 0;
  const std::string path = DumpPath(form);
  Objects().SavePropdumpFile(path, form, 0, "");
  if (state.range(1) != 0) LoadOnce(path, throughLines, nullptr);
  int loaded = 0;
  for (auto _ : state) loaded = LoadOnce(path, throughLines, &state);
  if (loaded != kObjects) state.SkipWithError("objects lost on loading");
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_WcLines(benchmark::State& state) {
  const auto form = static_cast<qv::TqvPropdumpFormat>(state.range(0));
  const std::string path = DumpPath(form);
  Objects().SavePropdumpFile(path, form, 0, "");
  const std::string command = "wc -l " + path + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
  }
  // Per object, to set beside the loader's rate.
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// Walking a collection by position in key order, as the build feed and the
// command channel do.
void BM_ObjectAtInKeyOrder(benchmark::State& state) {
  const qv::TqvRWXCollection& objects = Objects();
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < objects.Count(); ++i) sum += objects.ObjectAt(i)->NS;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * objects.Count());
}

void Cleanup() {
  for (int form : {1, 3}) unlink(DumpPath(form).c_str());
}

BENCHMARK(BM_SavePropdump)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Second argument 1: after one untimed load, so the process has its memory
// already (first touches of fresh pages are slow on some virtual machines).
BENCHMARK(BM_LoadPropdump)
    ->Args({1, 0, 0})
    ->Args({3, 0, 0})
    ->Args({1, 1, 0})
    ->Args({3, 1, 0})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK(BM_WcLines)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ObjectAtInKeyOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0)
    return WriteMode(argv[2], argc >= 4 && std::strcmp(argv[3], "--plain") == 0);
  if (argc >= 3 && std::strcmp(argv[1], "--load") == 0) return LoadMode(argv[2], Source::Window);
  if (argc >= 3 && std::strcmp(argv[1], "--load-bytes") == 0) return LoadMode(argv[2], Source::Bytes);
  if (argc >= 3 && std::strcmp(argv[1], "--load-lines") == 0) return LoadMode(argv[2], Source::Lines);
  if (argc >= 3 && std::strcmp(argv[1], "--read-only") == 0) {
    std::string text;
    return qv::ReadTextFile(argv[2], text, nullptr, kMaxDumpBytes) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Cleanup();
  return 0;
}
