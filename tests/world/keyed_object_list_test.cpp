#include "world/keyed_object_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/numbers.h"
#include "world/rwx.h"

namespace qv {
namespace keyed_object_list_test {
namespace {

struct FoldedLess {
  bool operator()(const std::string& a, const std::string& b) const { return CompareObjectKeys(a, b) < 0; }
};

std::unique_ptr<TqvRWX> Tagged(std::int32_t tag) {
  auto object = std::make_unique<TqvRWX>();
  object->SetTag(tag);
  return object;
}

TEST(KeyedObjectListTest, KeysCompareIgnoringCaseOfLettersOnly) {
  EXPECT_EQ(CompareObjectKeys("abc", "ABC"), 0);
  EXPECT_LT(CompareObjectKeys("+1", "-1"), 0);
  EXPECT_LT(CompareObjectKeys("ab", "abc"), 0);
  EXPECT_GT(CompareObjectKeys("_", "Z"), 0) << "'_' sorts after the letters folded to upper case";
  EXPECT_GT(CompareObjectKeys("\xE9", "\xC9"), 0) << "no folding beyond A..Z";

  KeyedObjectList list;
  EXPECT_TRUE(list.Insert("Key", Tagged(1)));
  EXPECT_FALSE(list.Insert("KEY", Tagged(2)));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Find("key")->Tag, 1);
  EXPECT_EQ(list.At(1), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
  EXPECT_EQ(list.ExtractAt(1), nullptr);
  EXPECT_EQ(list.KeyAt(5), "");
}

// Random adds, removals and look-ups checked against an ordered map, with
// enough entries that blocks split, empty and get repacked.
TEST(KeyedObjectListTest, BehavesLikeAnOrderedMapUnderRandomUse) {
  std::mt19937 random(12345);
  KeyedObjectList list;
  std::map<std::string, std::int32_t, FoldedLess> model;
  auto keyOf = [&random]() {
    std::string key = IntToStr(static_cast<std::int64_t>(random() % 20000));
    if (random() % 3 == 0) key += "x";
    if (random() % 5 == 0) key = "K" + key;
    return key;
  };
  std::int32_t nextTag = 0;
  for (int step = 0; step < 20000; ++step) {
    const unsigned choice = random() % 100;
    if (choice < 2) {
      // A run of ascending keys, as a dump written in key order loads.
      const unsigned base = random() % 100000;
      for (unsigned i = 0; i < 40; ++i) {
        const std::string key = Format("R%.6d", base + i * (1 + random() % 3));
        const bool fresh = model.find(key) == model.end();
        ASSERT_EQ(list.Insert(key, Tagged(nextTag)), fresh) << key;
        if (fresh) model[key] = nextTag;
        ++nextTag;
      }
    } else if (choice < 60 || model.size() < 10) {
      const std::string key = keyOf();
      const bool fresh = model.find(key) == model.end();
      ASSERT_EQ(list.Insert(key, Tagged(nextTag)), fresh) << key;
      if (fresh) model[key] = nextTag;
      ++nextTag;
    } else if (choice < 85) {
      const int index = static_cast<int>(random() % model.size());
      auto it = std::next(model.begin(), index);
      ASSERT_EQ(list.KeyAt(index), it->first);
      std::unique_ptr<TqvRWX> taken = list.ExtractAt(index);
      ASSERT_NE(taken, nullptr);
      ASSERT_EQ(taken->Tag, it->second);
      model.erase(it);
    } else if (choice < 97) {
      const std::string key = keyOf();
      auto it = model.find(key);
      const int index = list.IndexOf(key);
      if (it == model.end()) {
        ASSERT_EQ(index, -1);
        ASSERT_EQ(list.Find(key), nullptr);
      } else {
        ASSERT_EQ(index, static_cast<int>(std::distance(model.begin(), it)));
        ASSERT_EQ(list.At(index)->Tag, it->second);
      }
    } else {
      // Drop about a third, in one pass.
      const int removed = list.RemoveIf([](TqvRWX& o) { return o.Tag % 3 == 0; });
      int expected = 0;
      for (auto it = model.begin(); it != model.end();) {
        if (it->second % 3 == 0) {
          it = model.erase(it);
          ++expected;
        } else {
          ++it;
        }
      }
      ASSERT_EQ(removed, expected);
    }
    ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
  }
  // Every position, in order.
  int index = 0;
  for (const auto& [key, tag] : model) {
    ASSERT_EQ(list.KeyAt(index), key);
    ASSERT_EQ(list.At(index)->Tag, tag);
    ++index;
  }
  auto expected = model.begin();
  list.ForEach([&](TqvRWX& o) {
    ASSERT_NE(expected, model.end());
    EXPECT_EQ(o.Tag, (expected++)->second);
  });
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Insert("again", Tagged(1)));
}

TEST(KeyedObjectListTest, EmptyingFromTheFrontKeepsOrder) {
  KeyedObjectList list;
  for (int i = 4999; i >= 0; --i) list.Insert(Format("%.5d", i), Tagged(i));
  for (int i = 0; i < 5000; ++i) {
    std::unique_ptr<TqvRWX> first = list.ExtractAt(0);
    ASSERT_EQ(first->Tag, i);
  }
  EXPECT_EQ(list.Count(), 0);
}

// Keys the list holds as numbers (objects' keys and their ids) sort, match and
// read back exactly as their texts do, beside keys held as text.
TEST(KeyedObjectListTest, KeysHeldAsNumbersSortAndMatchAsTheirTexts) {
  KeyedObjectList list;
  std::vector<std::string> keys;
  std::int32_t tag = 0;
  auto add = [&](std::unique_ptr<TqvRWX> object) {
    const std::string key = object->GetKey();
    object->SetTag(tag++);
    ASSERT_TRUE(list.Insert(std::move(object))) << key;
    keys.push_back(key);
  };
  // Cells of both signs and of every width, numbers whose texts sort unlike
  // their values ("10" before "9", "-" before digits).
  for (std::int32_t ns : {0, 1000, -1, -1001, 2147483647, -2147483647 - 1}) {
    for (std::int32_t we : {0, -5000, 123456789}) {
      for (std::int32_t number : {9, 10, -3, 100, 2147483647, -2147483647 - 1}) {
        auto object = std::make_unique<TqvRWX>();
        object->SetNS(ns);
        object->SetWE(we);
        object->SetNumber(number);
        add(std::move(object));
      }
    }
  }
  // Ids at clocks whose texts differ in width, round up into another digit,
  // differ only past the eighth decimal, or cannot be held as numbers.
  ManualClock clock(0);
  ScopedClock scoped(clock);
  for (double vrt : {9.999999994, 9.999999996, 10.0, 99999.999999995, 100000.0, 0.5, 0.0, 1e-9, -0.5,
                     45418.333333331, 45418.333333334, 45418.33333333, 1e11}) {
    clock.SetUtc(vrt + 1.0 / 12);
    for (int i = 0; i < 3; ++i) add(std::make_unique<TqvRWX>());
  }
  // Keys given as text: some only look like an object key or an id.
  for (const char* text : {"abc", "ABD", "+000000000001 +000000000002 : 07", "+1 +2 : 7", "@garbage_0.00000001",
                           "@45418.33333333_0.123456789", "", "~"}) {
    ASSERT_TRUE(list.Insert(text, Tagged(tag++))) << text;
    keys.push_back(text);
  }
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    return CompareObjectKeys(a, b) < 0;
  });
  ASSERT_EQ(list.Count(), static_cast<int>(keys.size()));
  for (int i = 0; i < list.Count(); ++i) {
    ASSERT_EQ(list.KeyAt(i), keys[i]) << i;
    EXPECT_EQ(list.IndexOf(keys[i]), i) << keys[i];
    EXPECT_EQ(list.Find(keys[i]), list.At(i)) << keys[i];
    // The same key as text is present, however it is held.
    EXPECT_FALSE(list.Insert(keys[i], Tagged(-1))) << keys[i];
  }
  std::string refused;
  auto again = std::make_unique<TqvRWX>();
  again->SetNumber(9);
  EXPECT_FALSE(list.Insert(std::move(again), &refused));
  EXPECT_EQ(refused, "+000000000000 +000000000000 : 9");
  EXPECT_EQ(list.IndexOf("+000000000000 +000000000000 : 8"), -1);
}

}  // namespace
}  // namespace keyed_object_list_test
}  // namespace qv
