/*
 * Draws random numbers from one Mersenne Twister engine that the whole process shares. The engine
 * is built on first use, and its mutex lets threads draw from it at the same time. A seed from
 * QV_RANDOM_SEED or SetRandomSeed sets the fixed flag, after which Randomize no longer reseeds.
 */
#include "core/random.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>

namespace qv {

namespace {

struct Generator {
  std::mutex mutex;
  std::mt19937_64 engine{0x5eed};
  bool fixed = false;
  Generator() {
    // Text that isn't a number parses as 0 and still fixes the seed.
    if (const char* env = std::getenv("QV_RANDOM_SEED")) {
      engine.seed(std::strtoull(env, nullptr, 10));
      fixed = true;
    }
  }
};

Generator& Gen() {
  static Generator g;
  return g;
}

}  // namespace

void Randomize() {
  Generator& g = Gen();
  std::lock_guard<std::mutex> lock(g.mutex);
  if (g.fixed) return;
  g.engine.seed(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

void SetRandomSeed(std::uint64_t seed) {
  Generator& g = Gen();
  std::lock_guard<std::mutex> lock(g.mutex);
  g.engine.seed(seed);
  g.fixed = true;
}

double RandomFloat() {
  Generator& g = Gen();
  std::lock_guard<std::mutex> lock(g.mutex);
  // The top 53 bits times 2^-53 fill a double's precision exactly, so 1.0 is never reached.
  return static_cast<double>(g.engine() >> 11) * (1.0 / 9007199254740992.0);
}

std::int64_t RandomInt(std::int64_t range) {
  if (range <= 0) return 0;
  Generator& g = Gen();
  std::lock_guard<std::mutex> lock(g.mutex);
  std::uniform_int_distribution<std::int64_t> dist(0, range - 1);
  return dist(g.engine);
}

double RandomGauss(double mean, double stdDev) {
  double u1, u2;
  // Zero is drawn again, as its logarithm is infinite.
  do {
    u1 = RandomFloat();
  } while (u1 <= 0.0);
  u2 = RandomFloat();
  return mean + stdDev * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

}  // namespace qv
