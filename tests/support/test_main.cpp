// Each CTest test runs one suite of a binary. A suite that ran and skipped
// some of its tests (a peer program missing) exits with the skip code, so the
// run's summary still names it; a failure always wins.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : 0;
}
