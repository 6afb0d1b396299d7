#include "core/rare_hook.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qv {
namespace rare_hook_test {
namespace {

// A hook is one word; set, it is called with what it is given; anything
// that would make an empty std::function leaves it unset.
TEST(RareHookTest, HoldsACallbackInOneWordAndIsUnsetByAnEmptyOne) {
  static_assert(sizeof(TqvRareHook<void(int, const std::string&)>) == sizeof(void*));
  TqvRareHook<int(int, const std::string&)> hook;
  EXPECT_FALSE(hook);

  std::string seen;
  hook = [&](int n, const std::string& text) {
    seen = text + std::to_string(n);
    return n * 2;
  };
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook(21, "x"), 42);
  EXPECT_EQ(seen, "x21");

  struct Unset {
    const char* name;
    std::function<void(TqvRareHook<int(int, const std::string&)>&)> unset;
  };
  const Unset unsets[] = {
      {"nullptr", [](auto& h) { h = nullptr; }},
      {"an empty std::function", [](auto& h) { h = std::function<int(int, const std::string&)>(); }},
      {"a null function pointer", [](auto& h) { h = static_cast<int (*)(int, const std::string&)>(nullptr); }},
  };
  for (const Unset& u : unsets) {
    SCOPED_TRACE(u.name);
    hook = [](int n, const std::string&) { return n; };
    ASSERT_TRUE(hook);
    u.unset(hook);
    EXPECT_FALSE(hook);
  }
}

}  // namespace
}  // namespace rare_hook_test
}  // namespace qv
