// The one process-wide random generator. Tests fix the seed (QV_RANDOM_SEED in
// the environment makes Randomize keep the fixed seed).
#pragma once

#include <cstdint>

namespace qv {

// Seeds from the clock, unless a fixed seed was set (tests).
void Randomize();
// Fixes the seed and ignores later Randomize calls.
void SetRandomSeed(std::uint64_t seed);
// A double in [0, 1).
double RandomFloat();
// An integer in [0, range); 0 when range <= 0.
std::int64_t RandomInt(std::int64_t range);
// A normally distributed value (Box-Muller).
double RandomGauss(double mean, double stdDev);

}  // namespace qv
