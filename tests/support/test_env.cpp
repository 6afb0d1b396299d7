// Every test binary runs on UTC and a fixed random seed, whatever the machine says.
#include <cstdlib>
#include <ctime>

#include "core/random.h"

namespace {

struct TestEnvironment {
  TestEnvironment() {
    setenv("TZ", "UTC", 1);
    tzset();
    qv::SetRandomSeed(20261212);
  }
};

const TestEnvironment g_testEnvironment;

}  // namespace
