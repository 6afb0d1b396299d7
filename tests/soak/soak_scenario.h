// The soak: the demo crew plus extra bots on the simulated universe, with
// scripts running, a build job, a survey and a link server, run for hours on
// the manual clock while one fault a simulated minute is injected at random.
// At the end every bot must be back in its world, every object built must be
// there once, no file the crew keeps may be lost or truncated, and memory
// must not have grown after the first hour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvtest {

struct SoakOptions {
  int hours = 1;
  std::uint64_t seed = 52;
  int extraBots = 20;
};

struct SoakMemory {
  int minute = 0;            // simulated minutes since the faults began
  std::size_t heapBytes = 0;  // allocated and in use
  std::size_t residentBytes = 0;
};

struct SoakReport {
  std::map<std::string, int> faults;      // injected, by kind
  std::map<std::string, int> recoveries;  // seen, by kind
  int bots = 0;
  int botsBack = 0;
  int objectsChecked = 0;
  int buildJobObjects = 0;  // objects of the build job confirmed built
  int filesChecked = 0;
  std::vector<SoakMemory> memory;  // at the start of the faults and after each hour
  std::vector<std::string> problems;  // what the checks found; none when all is sound
  std::int64_t rounds = 0;

  // The lines the soak prints.
  std::string Summary() const;
};

// Runs the whole scenario in a temporary program folder.
SoakReport RunSoak(const SoakOptions& options);

}  // namespace qvtest
