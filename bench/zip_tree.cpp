// A 200 MB tree of mixed text and random files packed at level 6 and
// unpacked again, by the archiver and, in the same run, by Info-ZIP's
// `zip -r -6` and `unzip`. The goals: creating costs no more CPU (user plus
// system time) than `zip`, extracting at most half of `unzip`'s. The summary
// prints our figure over theirs for each direction (below 1 is better) and
// the size of our archive over theirs. Both sides write without flushing to
// disk (`zip` and `unzip` do not), on tmpfs when /dev/shm is there.
//
// For timing whole processes side by side, the program also runs one step
// alone, in the current folder:
//   bench_zip_tree --tree FOLDER            makes the tree
//   bench_zip_tree --create ARCHIVE FOLDER  packs it as `zip -q -r -6 ARCHIVE FOLDER` does
//   bench_zip_tree --extract ARCHIVE FOLDER unpacks as `unzip -qq -o ARCHIVE -d FOLDER` does
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "zip/zip_archiver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;

// The work folder, made once with its tree, removed at the end.
const std::string& Work() {
  static const std::string work = [] {
    const std::string parent = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = parent + "/qvzipbench_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
  }();
  return work;
}

std::string Tree() { return Work() + "/tree"; }

// Words drawn at random compress like prose (about 3:1); random bytes not at all.
std::string TextOf(std::size_t size, std::mt19937_64& gen) {
  static const char* words[] = {"avatar ", "world ", "object ", "build ", "chat ", "zone ", "script ", "greets ",
                                "visitor ", "terrain ", "sector ", "the ", "a ", "and ", "crew\r\n", "bot "};
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) out += words[gen() % 16];
  out.resize(size);
  return out;
}

std::string RandomOf(std::size_t size, std::mt19937_64& gen) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

std::int64_t MakeTreeIn(const std::string& root) {
  std::int64_t total = 0;
  std::mt19937_64 gen(29);
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = root + "/part" + std::to_string(f);
    fs::create_directories(folder);
    for (int i = 0; i < kFilesPerFolder; ++i) {
      const int n = f * kFilesPerFolder + i;
      // 20 KB to 180 KB, about 100 KB on average.
      const std::size_t size = 20000 + static_cast<std::size_t>((n * 7919) % 160000);
      const std::string bytes = n % 2 == 0 ? TextOf(size, gen) : RandomOf(size, gen);
      if (!qv::AtomicWriteFile(folder + "/file" + std::to_string(i) + (n % 2 == 0 ? ".txt" : ".bin"), bytes)) {
        throw std::runtime_error("cannot write the tree");
      }
      total += static_cast<std::int64_t>(size);
    }
  }
  return total;
}

std::int64_t MakeTree() {
  static const std::int64_t total = MakeTreeIn(Tree());
  return total;
}

// CPU seconds (user and system) of this process, or of its waited-for children.
double CpuSeconds(int who) {
  struct rusage usage {};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Packs folder (relative to base) into archive at level 6, as `zip -r -6` does.
void CreateOurs(const std::string& archive, const std::string& base, const std::string& folder) {
  qv::TZipArchiver archiver;
  archiver.SetFileName(archive);
  archiver.SetCompressionMode(6);
  archiver.SetBaseDir(base);
  archiver.Options().FlushBuffers = false;
  archiver.FileMasks().Add(folder);
  archiver.OpenWithMode(qv::fmCreate);
  archiver.AddByMasks();
  archiver.Close();
}

void ExtractOurs(const std::string& archive, const std::string& out) {
  qv::TZipArchiver archiver;
  archiver.SetFileName(archive);
  archiver.SetBaseDir(out);
  archiver.Options().FlushBuffers = false;
  archiver.FileMasks().Add("*");
  archiver.OpenWithMode(qv::fmOpenRead);
  archiver.ExtractByMasks();
  archiver.Close();
}

int Run(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> all = {"/usr/bin/env", "-C", cwd};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) { return ::access((std::string("/usr/bin/") + name).c_str(), X_OK) == 0; }

void BM_CreateOurs(benchmark::State& state) {
  const std::int64_t bytes = MakeTree();
  const std::string archive = Work() + "/ours.zip";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(archive);
    state.ResumeTiming();
    const double before = CpuSeconds(RUSAGE_SELF);
    CreateOurs(archive, Work(), "tree");
    cpu += CpuSeconds(RUSAGE_SELF) - before;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
}

void BM_CreateZip(benchmark::State& state) {
  if (!HaveTool("zip")) {
    state.SkipWithError("zip not installed");
    return;
  }
  const std::int64_t bytes = MakeTree();
  const std::string archive = Work() + "/theirs.zip";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(archive);
    state.ResumeTiming();
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    if (Run({"/usr/bin/zip", "-q", "-r", "-6", archive, "tree"}, Work()) != 0) state.SkipWithError("zip failed");
    cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / 1e6;
}

// Both unpack the archive made here.
void BM_ExtractOurs(benchmark::State& state) {
  const std::int64_t bytes = MakeTree();
  const std::string out = Work() + "/out-ours";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    const double before = CpuSeconds(RUSAGE_SELF);
    ExtractOurs(Work() + "/ours.zip", out);
    cpu += CpuSeconds(RUSAGE_SELF) - before;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ExtractUnzip(benchmark::State& state) {
  if (!HaveTool("unzip")) {
    state.SkipWithError("unzip not installed");
    return;
  }
  const std::int64_t bytes = MakeTree();
  const std::string out = Work() + "/out-unzip";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    if (Run({"/usr/bin/unzip", "-qq", "-o", Work() + "/ours.zip", "-d", out}, Work()) != 0) {
      state.SkipWithError("unzip failed");
    }
    cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(BM_CreateOurs)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CreateZip)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtractOurs)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtractUnzip)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Keeps each benchmark's time per iteration for the summary.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
      const auto size = run.counters.find("archive_MB");
      if (size != run.counters.end()) megabytes[run.benchmark_name()] = size->second;
      const auto cpu = run.counters.find("cpu_s");
      if (!run.error_occurred && cpu != run.counters.end()) cpuSeconds[run.benchmark_name()] = cpu->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> megabytes;
  std::map<std::string, double> cpuSeconds;
};

double Ratio(const std::map<std::string, double>& values, const std::string& ours, const std::string& theirs) {
  auto find = [&](const std::string& prefix) {
    for (const auto& [name, value] : values) {
      if (name.rfind(prefix, 0) == 0) return value;
    }
    return 0.0;
  };
  const double a = find(ours), b = find(theirs);
  return b > 0 ? a / b : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--tree") {
    MakeTreeIn(argv[2]);
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "--create") {
    CreateOurs(argv[2], "", argv[3]);
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "--extract") {
    ExtractOurs(argv[2], argv[3]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nzip tree (%d files, %.0f MB): ours / Info-ZIP\n", kFolders * kFilesPerFolder,
              static_cast<double>(MakeTree()) / 1e6);
  std::printf("  create  cpu %.2f  time %.2f  size %.3f  (goal: cpu <= 1)\n",
              Ratio(reporter.cpuSeconds, "BM_CreateOurs", "BM_CreateZip"),
              Ratio(reporter.seconds, "BM_CreateOurs", "BM_CreateZip"),
              Ratio(reporter.megabytes, "BM_CreateOurs", "BM_CreateZip"));
  std::printf("  extract cpu %.2f  time %.2f  (goal: cpu <= 0.5)\n",
              Ratio(reporter.cpuSeconds, "BM_ExtractOurs", "BM_ExtractUnzip"),
              Ratio(reporter.seconds, "BM_ExtractOurs", "BM_ExtractUnzip"));
  std::error_code ec;
  fs::remove_all(Work(), ec);
  benchmark::Shutdown();
  return 0;
}
