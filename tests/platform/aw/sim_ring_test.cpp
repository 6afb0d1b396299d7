// The ring that holds the stand-in's queue of deliveries and its logs, the
// attribute map the deliveries of one send share, and where an instance's
// record keeps what every request touches.
#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/aw/sim_platform.h"
#include "platform/aw/sim_ring.h"

namespace sim_ring_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using sim::AttrMap;
using sim::Ring;
using sim::SharedAttrs;
using sim::Value;

// Drives Ring through scripted pushes, removals and look-aheads, and compares what is left with
// lists worked out by hand. SharedAttrs is watched through holder counts and block addresses,
// which show when a block is let go and when the next send takes it again. Its values are read
// with Find before the map is asked for, so the packed form and the map form are both exercised.
// DeliveryLog is compared with a plain array of the records added to it. The tests that compare
// addresses depend on handles going out of scope before the next send is made.
enum class Op { Push, Pop, Erase, EraseOdd, Clear, Warm };

// One action on the ring. EraseOdd and Clear take no operand, so their n stays 0 and is not read.
struct Step {
  Op op;
  int n = 0;  // items pushed or popped; the index erased; the pushes looked ahead
};

// A limit of 0 means unbounded: the first case pushes 40 items under it and expects them all back.
// The expected list must not be empty, because the checks read its front and back.
struct RingCase {
  const char* name;
  std::size_t limit;
  std::vector<Step> steps;
  std::vector<int> expected;
};

// Both ends are included when the step lands on them: Span(4, 20, 2) gives 4, 6, ... 20. A first
// above last gives an empty list.
std::vector<int> Span(int first, int last, int step = 1) {
  std::vector<int> v;
  for (int i = first; i <= last; i += step) v.push_back(i);
  return v;
}

TEST(SimRingTest, KeepsArrivalOrderThroughGrowthWrapsLimitsAndErasures) {
  // Items are numbered by arrival, so an expected list also tells which items went. In "erase_if
  // at the limit", nine pushes under a limit of 6 leave 4 to 9, dropping the odd ones leaves 4, 6,
  // 8, and four more pushes make seven, so 4 gives way. In "erase across the wrap", 11 to 22 are
  // held and index 2 is 13.
  const std::vector<RingCase> cases = {
      {"past the first block", 0, {{Op::Push, 40}}, Span(1, 40)},
      {"grows while wrapped", 0, {{Op::Push, 10}, {Op::Pop, 6}, {Op::Push, 20}}, Span(7, 30)},
      {"at its limit the oldest go", 5, {{Op::Push, 12}}, Span(8, 12)},
      {"limit reached after pops", 4, {{Op::Push, 3}, {Op::Pop, 1}, {Op::Push, 5}}, Span(5, 8)},
      {"limit of one", 1, {{Op::Push, 3}}, {3}},
      {"erase across the wrap", 0, {{Op::Push, 14}, {Op::Pop, 10}, {Op::Push, 8}, {Op::Erase, 2}},
       {11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
      {"erase the first and the last", 0, {{Op::Push, 5}, {Op::Erase, 0}, {Op::Erase, 3}}, {2, 3, 4}},
      {"erase_if keeps the rest in order", 0, {{Op::Push, 20}, {Op::Pop, 3}, {Op::EraseOdd}}, Span(4, 20, 2)},
      {"erase_if at the limit", 6, {{Op::Push, 9}, {Op::EraseOdd}, {Op::Push, 4}}, {6, 8, 10, 11, 12, 13}},
      {"cleared and used again", 0, {{Op::Push, 20}, {Op::Clear}, {Op::Push, 3}}, {21, 22, 23}},
      {"emptied by pops", 0, {{Op::Push, 17}, {Op::Pop, 17}, {Op::Push, 2}}, {18, 19}},
      {"looking ahead changes nothing", 5,
       {{Op::Warm, 3}, {Op::Push, 4}, {Op::Warm, 1}, {Op::Push, 3}, {Op::Warm, 40}, {Op::Pop, 1}, {Op::Warm, 7}},
       Span(4, 7)},
  };
  for (const RingCase& c : cases) {
    Ring<int> ring(c.limit);
    // Runs on through all steps of a case, even past a Clear: after 20 pushes and a Clear the next
    // items are 21, 22, 23. A leftover from before the Clear would therefore show up as a lower
    // number.
    int next = 1;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case Op::Push:
          for (int i = 0; i < s.n; ++i) ring.push_back(next++);
          break;
        case Op::Pop:
          for (int i = 0; i < s.n; ++i) ring.pop_front();
          break;
        case Op::Erase: ring.erase(static_cast<std::size_t>(s.n)); break;
        case Op::EraseOdd: ring.erase_if([](int v) { return v % 2 != 0; }); break;
        case Op::Clear: ring.clear(); break;
        // Must leave the contents alone even when it looks past the limit. The case with limit 5
        // asks for 40 ahead while 3 to 7 are held, and after one pop still expects 4 to 7.
        case Op::Warm: ring.WarmAhead(static_cast<std::size_t>(s.n)); break;
      }
    }
    std::vector<int> indexed;
    for (std::size_t i = 0; i < ring.size(); ++i) indexed.push_back(ring[i]);
    // Indexing and iteration are checked apart, since an error at the wrap could show in one and
    // not in the other.
    EXPECT_EQ(indexed, c.expected) << c.name;
    EXPECT_THAT(ring, ElementsAreArray(c.expected)) << c.name << " (iterated)";
    // Stops the test before front() and back() are called on a ring that holds nothing.
    ASSERT_FALSE(ring.empty()) << c.name;
    EXPECT_EQ(ring.front(), c.expected.front()) << c.name;
    EXPECT_EQ(ring.back(), c.expected.back()) << c.name;
    if (c.limit != 0) {
      EXPECT_LE(ring.size(), c.limit) << c.name;
    }
  }
}

TEST(SimRingTest, ADrainedRingFillsFromTheStartOfItsBlock) {
  // Three ways to empty a ring: from the front, from the back, and in one erase_if. Each must
  // bring the next push back to the start of the block, not just the one that pops.
  const std::vector<std::pair<const char*, std::function<void(Ring<int>&)>>> drains = {
      {"pops", [](Ring<int>& r) { while (!r.empty()) r.pop_front(); }},
      {"erasures", [](Ring<int>& r) { while (!r.empty()) r.erase(r.size() - 1); }},
      {"a rule", [](Ring<int>& r) { r.erase_if([](int) { return true; }); }},
  };
  for (const auto& [how, drain] : drains) {
    Ring<int> ring;
    ring.push_back(0);
    // The address of the first slot, taken while only one item is held. The comparison below works
    // only while the ring keeps this block, so the 12 items pushed in total must fit without
    // growth.
    const int* start = &ring.front();
    for (int i = 1; i < 12; ++i) ring.push_back(i);
    // Moves the front off the start of the block: 5 to 11 remain, so the drain begins in
    // mid-block. Without this the erasures from the back would end at the start anyway and prove
    // nothing.
    for (int i = 0; i < 5; ++i) ring.pop_front();
    drain(ring);
    ASSERT_TRUE(ring.empty()) << how;
    ring.push_back(7);
    ring.push_back(8);
    // Had the ring merely become empty where it stood, 7 would lie further along the block and the
    // addresses would differ.
    EXPECT_EQ(&ring.front(), start) << how;
    EXPECT_THAT(ring, ElementsAre(7, 8)) << how;
  }
}

TEST(SimRingTest, EraseIfCountsWhatItRemoved) {
  Ring<int> ring;
  for (int i = 1; i <= 10; ++i) ring.push_back(i);
  EXPECT_EQ(ring.erase_if([](int v) { return v > 7; }), 3u);
  // The same rule run again finds nothing, so a count of items looked at, or one carried over from
  // the first call, would fail here.
  EXPECT_EQ(ring.erase_if([](int v) { return v > 7; }), 0u);
  EXPECT_THAT(ring, ElementsAre(1, 2, 3, 4, 5, 6, 7));
}

TEST(SimRingTest, ADeliveryLeavingTheRingLetsItsAttributesGo) {
  const SharedAttrs kept(AttrMap{{1, Value::Int(5)}});
  const SharedAttrs other(AttrMap{{2, Value::Int(6)}});
  // The counts include the local handle: three copies of kept in the ring plus kept itself make 4.
  // An item that left the ring but stayed in its slot would keep the count one too high.
  Ring<SharedAttrs> ring;
  for (int i = 0; i < 3; ++i) ring.push_back(kept);
  ring.push_back(other);
  EXPECT_EQ(kept.holders(), 4u);
  ring.pop_front();
  EXPECT_EQ(kept.holders(), 3u) << "popped";
  ring.erase(0);
  EXPECT_EQ(kept.holders(), 2u) << "erased";
  ring.erase_if([&](const SharedAttrs& a) { return a == kept; });
  EXPECT_EQ(kept.holders(), 1u) << "erased by a rule";
  EXPECT_EQ(other.holders(), 2u);
  ring.clear();
  EXPECT_EQ(other.holders(), 1u) << "cleared";

  Ring<SharedAttrs> limited(2);
  limited.push_back(kept);
  limited.push_back(other);
  // The third push exceeds the limit of 2, so the copy of kept must be released at once and not
  // when its slot is next written. Two copies of other plus the local handle make 3.
  limited.push_back(other);
  EXPECT_EQ(kept.holders(), 1u) << "the oldest gave way";
  EXPECT_EQ(other.holders(), 3u);
}

TEST(SimRingTest, SharedAttributesAreOneMapForEveryHolder) {
  SharedAttrs first(AttrMap{{AW_AVATAR_X, Value::Int(100)}, {AW_AVATAR_NAME, Value::Text("Ann")}});
  SharedAttrs copy = first;
  EXPECT_EQ(copy.get(), first.get());
  EXPECT_EQ(first.holders(), 2u);
  EXPECT_EQ(copy->at(AW_AVATAR_NAME).s, "Ann");
  // Moving hands the hold over without adding one: first and moved are the two holders, and copy
  // is left null.
  SharedAttrs moved = std::move(copy);
  EXPECT_FALSE(copy);  // NOLINT(bugprone-use-after-move): a moved-from handle holds nothing
  EXPECT_EQ(copy.get(), nullptr);
  EXPECT_EQ(first.holders(), 2u);
  // Assigning an empty handle must release what moved held before, which takes the count from 2 to
  // 1.
  moved = SharedAttrs();
  EXPECT_EQ(first.holders(), 1u);
  EXPECT_EQ((*first).at(AW_AVATAR_X).i, 100);
  EXPECT_EQ(SharedAttrs().holders(), 0u);
}

TEST(SimRingTest, AReusedAttributeBlockHoldsOnlyItsNewValues) {
  // One send after another, each made once the previous one's holders let
  // go: the block comes back emptied, whatever the previous map held.
  const std::vector<AttrMap> sends = {
      {{AW_AVATAR_NAME, Value::Text("Ann the very talkative visitor")},
       {AW_CHAT_MESSAGE, Value::Text("a line long enough to live on the heap")},
       {AW_CHAT_SESSION, Value::Int(3)},
       {AW_CHAT_TYPE, Value::Int(0)}},
      {{AW_AVATAR_SESSION, Value::Int(4)}, {AW_AVATAR_X, Value::Int(-200)}, {AW_AVATAR_NAME, Value::Text("Bob")}},
      {{AW_CHAT_MESSAGE, Value::Text("")}, {AW_CHAT_TYPE, Value::Int(2)}},
      {},
      {{AW_AVATAR_SESSION, Value::Int(5)}},
  };
  // The same sends are made twice, once by editing an emptied block and once by handing over a
  // finished map, as both ways reuse blocks.
  for (bool filled : {false, true}) {
    // Kept only to compare addresses. By the time it is compared its holders are gone, so it must
    // not be dereferenced.
    const AttrMap* previous = nullptr;
    for (std::size_t i = 0; i < sends.size(); ++i) {
      SharedAttrs made;
      if (filled) {
        made = SharedAttrs::Fresh();
        EXPECT_TRUE(made->empty()) << "send " << i;
        for (const auto& [number, value] : sends[i]) made.Edit()[number] = value;
      } else {
        made = SharedAttrs(sends[i]);
      }
      if (previous != nullptr) {
        EXPECT_EQ(made.get(), previous) << "send " << i << ": the block given back last is taken";
      }
      EXPECT_EQ(*made, sends[i]) << "send " << i << (filled ? " (filled)" : " (given)");
      // Asks for numbers that earlier sends held as well as those of this one. The second send has
      // no AW_CHAT_MESSAGE, so finding one there would mean the first send's text survived.
      for (int number : {AW_AVATAR_NAME, AW_AVATAR_SESSION, AW_AVATAR_X, AW_CHAT_MESSAGE, AW_CHAT_TYPE})
        EXPECT_EQ(made->contains(number), sends[i].contains(number)) << "send " << i << ", attribute " << number;
      // A second holder, so the block is given back only when the last of two handles goes. Both
      // end with this pass of the loop, before the next send is made.
      SharedAttrs hearer = made;
      previous = made.get();
    }
  }
}

// A reader finds in a send exactly what its map holds, whether the values
// were packed or kept as a map; the map asked for afterwards is the same.
TEST(SimRingTest, ASendAnswersEveryValueOfItsMapPackedOrNot) {
  // An integer that also carries a text, which one plain integer cannot represent. Such a value
  // must keep the send in map form, or the text would be lost; floatWithInt does the same for a
  // real.
  Value intWithText = Value::Int(4);
  intWithText.s = "stray";
  Value negativeZero = Value::Float(-0.0f);
  Value floatWithInt = Value::Float(1.5f);
  floatWithInt.i = 9;
  AttrMap eleven;
  // One value more than "a move", which has ten and is packed; with eleven the send must stay a
  // map.
  for (int n = 0; n < 11; ++n) eleven[AW_AVATAR_SESSION + n] = Value::Int(n - 5);
  // Values filled by a layout are found by it; a number it lacks is not.
  static constexpr sim::AttrLayout kLayout{AW_AVATAR_SESSION, AW_AVATAR_NAME, AW_AVATAR_X, AW_AVATAR_Z};
  AttrMap laidOut{{AW_AVATAR_SESSION, Value::Int(7)}, {AW_AVATAR_NAME, Value::Text("Bo")},
                  {AW_AVATAR_X, Value::Int(-3)}, {AW_AVATAR_Z, Value::Int(12)}};
  laidOut.Follow(kLayout);
  ASSERT_TRUE(laidOut.Follows(kLayout));
  {
    SharedAttrs::Found found;
    EXPECT_FALSE(SharedAttrs(laidOut).Find(AW_AVATAR_Y, found));
  }
  // The flag says whether the send must be packed, and neighbouring cases sit on either side of a
  // bound. Numbers from -128 to 127 lie 255 apart and pack, -128 and 128 lie 256 apart and do not.
  // Texts of 0x8000 + 0x7FFF = 65535 bytes pack, one byte more does not.
  const struct {
    const char* what;
    AttrMap map;
    bool packed;
  } cases[] = {
      {"a move", {{AW_AVATAR_SESSION, Value::Int(7)}, {AW_AVATAR_NAME, Value::Text("Ann")},
                  {AW_AVATAR_X, Value::Int(-1000)}, {AW_AVATAR_Y, Value::Int(INT32_MIN)},
                  {AW_AVATAR_Z, Value::Int(INT32_MAX)}, {AW_AVATAR_YAW, Value::Int(0)},
                  {AW_AVATAR_TILT, Value::Int(1)}, {AW_AVATAR_NUMBER, Value::Int(2)},
                  {AW_AVATAR_GESTURE, Value::Int(3)}, {AW_AVATAR_STATE, Value::Int(4)}}, true},
      {"a line", {{AW_AVATAR_NAME, Value::Text("a name longer than a short text")},
                  {AW_CHAT_SESSION, Value::Int(3)}, {AW_CHAT_MESSAGE, Value::Text("")},
                  {AW_CHAT_TYPE, Value::Bool(true)}}, true},
      {"reals and data", {{1, Value::Float(2.25f)}, {2, negativeZero}, {3, Value::Data(std::string("a\0b", 3))}}, true},
      {"numbers outside a short", {{-40000, Value::Int(1)}, {40000, Value::Int(2)}}, false},
      {"numbers 256 apart", {{-128, Value::Int(1)}, {128, Value::Text("x")}}, false},
      {"numbers 255 apart", {{-128, Value::Text("y")}, {0, Value::Float(0.5f)}, {127, Value::Bool(true)}}, true},
      {"the ends of a short", {{INT16_MIN, Value::Int(1)}, {INT16_MIN + 1, Value::Int(2)}}, true},
      {"three texts", {{1, Value::Text("a")}, {2, Value::Text("")}, {3, Value::Text("a text past a short one")}}, true},
      {"texts of 64 KiB", {{1, Value::Text(std::string(0x8000, 'a'))}, {2, Value::Data(std::string(0x8000, 'b'))}},
       false},
      {"texts just under", {{1, Value::Text(std::string(0x8000, 'a'))}, {2, Value::Data(std::string(0x7FFF, 'b'))}},
       true},
      {"eleven values", eleven, false},
      {"an integer with a text", {{1, intWithText}}, false},
      {"a real with an integer", {{1, floatWithInt}}, false},
      {"nothing", {}, true},
      {"a move by its layout", laidOut, true},
  };
  for (const auto& c : cases) {
    const SharedAttrs made(c.map);
    // Copy and the constructor must choose the same form and give the same answers, so both
    // handles go through the same checks.
    const SharedAttrs copied = SharedAttrs::Copy(c.map);
    for (const SharedAttrs* send : {&made, &copied}) {
      // Asked before the map is dereferenced further down, so the Find calls that follow read the
      // packed values themselves.
      EXPECT_EQ(send->packed(), c.packed) << c.what;
      for (const auto& [number, value] : c.map) {
        SharedAttrs::Found found;
        ASSERT_TRUE(send->Find(number, found)) << c.what << ", attribute " << number;
        EXPECT_EQ(found.i, value.i) << c.what << ", attribute " << number;
        // Compares bits because -0.0f == 0.0f is true: a lost sign would pass an ordinary
        // comparison.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(found.f), std::bit_cast<std::uint32_t>(value.f))
            << c.what << ", attribute " << number;
        EXPECT_EQ(found.s, value.s) << c.what << ", attribute " << number;
      }
      SharedAttrs::Found found;
      // The number must be one that no case holds; a new case using 377 would break this check.
      EXPECT_FALSE(send->Find(377, found)) << c.what;
    }
    // Asking for the map must rebuild it in full, including empty texts and the bytes after a zero
    // byte in the data value.
    EXPECT_EQ(*made, c.map) << c.what;
    EXPECT_EQ(*copied, c.map) << c.what;
    // A copy of a packed send reads the same block after its map was made.
    const SharedAttrs hearer = made;
    for (const auto& [number, value] : c.map) {
      SharedAttrs::Found found;
      ASSERT_TRUE(hearer.Find(number, found)) << c.what;
      EXPECT_EQ(found.s, value.s) << c.what;
    }
  }
}

// The values a block was given back with never reach the next send made in
// it, whichever form either had.
TEST(SimRingTest, AReusedBlockAnswersOnlyItsNewSend) {
  const AttrMap chat{{AW_AVATAR_NAME, Value::Text("Ann")}, {AW_CHAT_MESSAGE, Value::Text("hello there")}};
  const AttrMap move{{AW_AVATAR_SESSION, Value::Int(4)}, {AW_AVATAR_X, Value::Int(-200)}};
  const AttrMap* previous = nullptr;
  // Chat and move have no number in common and take turns in one block, so any value left from the
  // previous send answers a Find that should fail.
  for (const AttrMap* map : {&chat, &move, &chat, &move}) {
    const SharedAttrs made = SharedAttrs::Copy(*map);
    if (previous != nullptr) {
      EXPECT_EQ(made.get(), previous) << "the block given back last is taken";
    }
    for (int number : {AW_AVATAR_NAME, AW_AVATAR_SESSION, AW_AVATAR_X, AW_CHAT_MESSAGE}) {
      SharedAttrs::Found found;
      EXPECT_EQ(made.Find(number, found), map->contains(number)) << number;
    }
    EXPECT_EQ(*made, *map);
    previous = made.get();
  }
  // Filled as a map after it held packed values never asked for as a map:
  // only the new map's values.
  { const SharedAttrs packedOnly = SharedAttrs::Copy(chat); }
  // Takes the block the packed chat has just given back. Its name and message were never turned
  // into a map, so they must neither show in this one nor answer Find.
  SharedAttrs edited = SharedAttrs::Fresh();
  EXPECT_TRUE(edited->empty());
  edited.Edit()[AW_CHAT_TYPE] = Value::Int(2);
  SharedAttrs::Found found;
  EXPECT_FALSE(edited.Find(AW_AVATAR_SESSION, found));
  ASSERT_TRUE(edited.Find(AW_CHAT_TYPE, found));
  EXPECT_EQ(found.i, 2);
}

// The delivery log gives back every record as it was added, alone or in a
// run of records alike, and at its limit forgets the oldest.
TEST(SimRingTest, TheDeliveryLogKeepsEveryRecordExactly) {
  using sim::DeliveryRecord;
  // Neighbours are alike in some fields and differ in others: the first three share a number while
  // the instance rises by one, then handled changes alone. Two are identical. The extremes of
  // instance and rc are there so that a shortened form of a record cannot drop bits unnoticed.
  const DeliveryRecord records[] = {
      {1, AW_EVENT_CHAT, 0, false, true},
      {2, AW_EVENT_CHAT, 0, false, true},
      {3, AW_EVENT_CHAT, 0, false, false},
      {3, AW_EVENT_CHAT, 0, true, false},
      {2, AW_CALLBACK_LOGIN, 466, true, true},
      {INT32_MAX, 40000, -129, true, false},
      {-3, -32768, 127, false, false},
      {4, 7, INT32_MIN, true, true},
      {4, 7, INT32_MIN, true, true},
      {5, 7, INT32_MIN, true, true},
      {6, 7, INT32_MIN, true, true},
      {7, 8, 128, true, false},
      {8, 8, 128, true, false},
  };
  auto same = [](const DeliveryRecord& a, const DeliveryRecord& b) {
    return a.instance == b.instance && a.number == b.number && a.rc == b.rc && a.callback == b.callback &&
           a.handled == b.handled;
  };
  // With 13 records, limits 3 and 5 make the log forget while 100 never does.
  for (std::size_t limit : {3u, 5u, 100u}) {
    sim::DeliveryLog log(limit);
    EXPECT_TRUE(log.empty());
    for (std::size_t added = 0; added < std::size(records); ++added) {
      log.Add(records[added]);
      const std::size_t kept = std::min(added + 1, limit);
      ASSERT_EQ(log.size(), kept);
      // Index in records of the oldest one still held. After 7 have been added under limit 5, kept
      // is 5 and oldest is 2, so log[0] must equal records[2].
      const std::size_t oldest = added + 1 - kept;
      std::size_t i = oldest;
      for (const DeliveryRecord& r : log) {
        EXPECT_TRUE(same(r, records[i])) << "record " << i << " after " << added + 1 << " added, limit " << limit;
        EXPECT_TRUE(same(log[i - oldest], records[i])) << "record " << i << ", limit " << limit;
        ++i;
      }
    }
    log.clear();
    EXPECT_TRUE(log.empty());
    log.Add(records[4]);
    // An exact repeat still counts as a record of its own. Starting from a cleared log also shows
    // that nothing from before influences how the first new one is read.
    log.Add(records[4]);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(same(log[0], records[4]));
    EXPECT_TRUE(same(log[1], records[4]));
  }
}

TEST(SimRingTest, BlocksKeptForReuseAreBounded) {
  std::vector<SharedAttrs> burst;
  // Holding them all at once forces twice the limit of separate blocks; made one after another,
  // they would reuse a single block.
  for (std::size_t i = 0; i < 2 * SharedAttrs::kSpareLimit; ++i)
    burst.emplace_back(AttrMap{{AW_AVATAR_X, Value::Int(static_cast<int>(i))}});
  burst.clear();
  // Spares left by other tests do not matter: more blocks come back than may be kept, so the count
  // ends exactly at the limit.
  EXPECT_EQ(SharedAttrs::Spares(), SharedAttrs::kSpareLimit);
  SharedAttrs again = SharedAttrs::Fresh();
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(SharedAttrs::Spares(), SharedAttrs::kSpareLimit - 1);
}

// A request empties the last results first: an empty map is told by its
// first two words, which share the record's first line with what every
// delivery asks.
TEST(SimRingTest, AnInstancesResultsAreToldEmptyFromItsFirstLine) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  const std::size_t results = offsetof(sim::Instance, results);
#pragma GCC diagnostic pop
  // The end of the first two pointer-sized words must lie within 64 bytes of the record's start.
  // With 8-byte pointers an offset of 48 just passes, as 48 + 16 = 64, while 56 would not. Fields
  // added ahead of results can push it out.
  EXPECT_LE(results + 2 * sizeof(void*), 64u);
}

}  // namespace
}  // namespace sim_ring_test
