// Replays fuzz inputs without libFuzzer, for every target in one program:
//   fuzz_replay NAME FILE|FOLDER...
// Each file, and each file of a folder, is fed once to target NAME in name
// order. A crash or sanitizer report fails the run, as it would under the fuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The build gives each target's entry points names of their own.
#define QV_FUZZ_TARGET(name)                                                              \
  extern "C" int qv_fuzz_entry_##name(const std::uint8_t* data, std::size_t size);       \
  extern "C" __attribute__((weak)) int qv_fuzz_init_##name(int* argc, char*** argv);
#include "fuzz_target_table.inc"
#undef QV_FUZZ_TARGET

namespace {

struct Target {
  const char* name;
  int (*entry)(const std::uint8_t*, std::size_t);
  int (*init)(int*, char***);
};

const Target kTargets[] = {
#define QV_FUZZ_TARGET(name) {#name, qv_fuzz_entry_##name, qv_fuzz_init_##name},
#include "fuzz_target_table.inc"
#undef QV_FUZZ_TARGET
};

int Usage(const char* why) {
  std::fprintf(stderr, "%s\nusage: fuzz_replay NAME FILE|FOLDER...\ntargets:", why);
  for (const Target& t : kTargets) std::fprintf(stderr, " %s", t.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no target named");
  const Target* target = nullptr;
  for (const Target& t : kTargets)
    if (std::strcmp(t.name, argv[1]) == 0) target = &t;
  if (!target) return Usage((std::string("unknown target: ") + argv[1]).c_str());

  // The target sees the arguments it would see as a program of its own.
  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 2, argv + argc);
  args.push_back(nullptr);
  int targc = argc - 1;
  char** targv = args.data();
  if (target->init) target->init(&targc, &targv);

  std::vector<fs::path> inputs;
  for (int i = 1; i < targc; ++i) {
    fs::path p(targv[i]);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else {
      inputs.push_back(p);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", p.c_str());
      return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target->entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: replayed %zu inputs\n", target->name, inputs.size());
  return 0;
}
