// A folder listing of many files, as the archiver lists a folder a script
// names: the time grows with n log n of the entries, not with their square.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/dir_list.h"

namespace {

void BM_ListAFolderOfManyFiles(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qvbench_dir_list_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const int fd = ::open((folder / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  for (auto _ : state) {
    qv::TqvDirList list;
    list.AddMatching(folder.string(), qv::faAnyFile);
    benchmark::DoNotOptimize(list.Count());
  }
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_ListAFolderOfManyFiles)->Arg(1 << 14)->Arg(1 << 17)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

BENCHMARK_MAIN();
