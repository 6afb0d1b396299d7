#include "core/slab_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <set>
#include <vector>

namespace qv {
namespace slab_pool_test {
namespace {

// Chunks from the heap, with the calls counted and each call able to fail.
struct FakePages {
  static inline int maps = 0, unmaps = 0, advises = 0;
  static inline bool mapFails = false, adviseFails = false;
  static void Reset() {
    maps = unmaps = advises = 0;
    mapFails = adviseFails = false;
  }
  static void* Map() {
    if (mapFails) return nullptr;
    ++maps;
    return std::aligned_alloc(SlabPool::kChunkBytes, SlabPool::kChunkBytes);
  }
  static bool Advise(void*) {
    ++advises;
    return !adviseFails;
  }
  static void Unmap(void* chunk) {
    ++unmaps;
    std::free(chunk);
  }
  static const SlabPool::PageSource& Source() {
    static const SlabPool::PageSource source{Map, Advise, Unmap};
    return source;
  }
};

class SlabPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { FakePages::Reset(); }
};

bool ChunkAligned(const void* slot, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(slot) % alignment == 0;
}

TEST_F(SlabPoolTest, SlotsAreDistinctAlignedAndReused) {
  struct Row {
    std::size_t size, alignment, expectedSlot;
  };
  for (const Row& row : {Row{216, 8, 216}, Row{72, 8, 72}, Row{1, 1, sizeof(void*)}, Row{20, 16, 32},
                         Row{16384, 8, 16384}}) {
    FakePages::Reset();
    SlabPool pool(row.size, row.alignment, FakePages::Source());
    EXPECT_EQ(pool.SlotSize(), row.expectedSlot) << row.size;
    std::vector<void*> slots;
    std::set<void*> seen;
    for (int i = 0; i < 100; ++i) {
      void* slot = pool.Allocate();
      ASSERT_TRUE(ChunkAligned(slot, row.alignment)) << row.size;
      std::memset(slot, 0xAB, row.size);
      EXPECT_TRUE(seen.insert(slot).second) << "handed out twice";
      slots.push_back(slot);
    }
    // Slots never overlap.
    for (void* slot : slots) {
      for (void* other : slots) {
        if (slot < other) {
          EXPECT_LE(static_cast<char*>(slot) + pool.SlotSize(), static_cast<char*>(other));
        }
      }
    }
    EXPECT_EQ(pool.LiveCount(), 100u);
    pool.Free(slots[40]);
    pool.Free(slots[7]);
    EXPECT_EQ(pool.LiveCount(), 98u);
    // The freed slots come back before fresh ones.
    const std::set<void*> again{pool.Allocate(), pool.Allocate()};
    EXPECT_EQ(again, (std::set<void*>{slots[40], slots[7]})) << row.size;
    for (void* slot : again) pool.Free(slot);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (i != 40 && i != 7) pool.Free(slots[i]);
    }
    EXPECT_EQ(pool.LiveCount(), 0u);
  }
}

TEST_F(SlabPoolTest, ManyChunksFillAndEmptyChunksGoBack) {
  SlabPool pool(4096, 8, FakePages::Source());
  const std::size_t perChunk = pool.SlotsPerChunk();
  ASSERT_GT(perChunk, 100u);
  std::vector<void*> slots;
  for (std::size_t i = 0; i < perChunk * 3 + 1; ++i) slots.push_back(pool.Allocate());
  EXPECT_EQ(pool.ChunkCount(), 4u);
  EXPECT_EQ(FakePages::maps, 4);

  // Emptying the first chunk gives it back at its last slot, not before.
  for (std::size_t i = 0; i + 1 < perChunk; ++i) pool.Free(slots[i]);
  EXPECT_EQ(pool.ChunkCount(), 4u);
  pool.Free(slots[perChunk - 1]);
  EXPECT_EQ(pool.ChunkCount(), 3u);
  EXPECT_EQ(FakePages::unmaps, 1);

  // A chunk with room is filled before a new one is asked for.
  for (std::size_t i = perChunk; i < perChunk + 10; ++i) pool.Free(slots[i]);
  for (int i = 0; i < 10; ++i) slots[perChunk + i] = pool.Allocate();
  EXPECT_EQ(FakePages::maps, 4);

  // Everything freed: the last chunk stays for the next object.
  for (std::size_t i = perChunk; i < slots.size(); ++i) pool.Free(slots[i]);
  EXPECT_EQ(pool.LiveCount(), 0u);
  EXPECT_EQ(pool.ChunkCount(), 1u);
  EXPECT_EQ(FakePages::unmaps, 3);
  void* next = pool.Allocate();
  EXPECT_EQ(FakePages::maps, 4) << "the kept chunk serves the next object";
  pool.Free(next);
}

// Where a slot lies within its chunk.
std::size_t OffsetInChunk(const void* slot) {
  return reinterpret_cast<std::uintptr_t>(slot) & (SlabPool::kChunkBytes - 1);
}

// Chunks lie on 2 MiB, so each one starts its slots a line further on than the
// one before (up to a slot's length): the same slot of every chunk then falls
// in other cache sets.
TEST_F(SlabPoolTest, EachChunkStartsItsSlotsOnAnotherLine) {
  struct Row {
    std::size_t size, alignment, colours, step;
  };
  // A 448-byte slot is seven lines; one of a line or less has a single colour.
  // Slots aligned past a line step by their alignment, so they stay aligned.
  for (const Row& row : {Row{448, 64, 7, 64}, Row{64, 64, 1, 64}, Row{24, 64, 1, 64}, Row{16384, 64, 64, 64},
                         Row{512, 128, 4, 128}}) {
    FakePages::Reset();
    SlabPool pool(row.size, row.alignment, FakePages::Source());
    const std::size_t perChunk = pool.SlotsPerChunk();
    // Room for the last colour costs less than one slot a chunk.
    EXPECT_GE(perChunk + 1, (SlabPool::kChunkBytes - 64) / pool.SlotSize()) << row.size;
    std::vector<void*> slots;
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < perChunk * (row.colours + 1); ++i) {
      void* slot = pool.Allocate();
      ASSERT_TRUE(ChunkAligned(slot, row.alignment)) << row.size << " slot " << i;
      // Every slot ends inside its chunk.
      ASSERT_LE(OffsetInChunk(slot) + pool.SlotSize(), SlabPool::kChunkBytes) << row.size << " slot " << i;
      if (i % perChunk == 0) firsts.push_back(OffsetInChunk(slot));
      slots.push_back(slot);
    }
    ASSERT_EQ(pool.ChunkCount(), row.colours + 1) << row.size;
    // The colours differ by a line each and come round again after the last.
    for (std::size_t c = 1; c < row.colours; ++c) EXPECT_EQ(firsts[c], firsts[0] + row.step * c) << row.size;
    EXPECT_EQ(firsts[row.colours], firsts[0]) << row.size;
    for (void* slot : slots) pool.Free(slot);
    EXPECT_EQ(pool.LiveCount(), 0u);
  }
}

TEST_F(SlabPoolTest, RefusedHugePagesStillServeAndMapFailureThrows) {
  FakePages::adviseFails = true;
  {
    SlabPool pool(128, 8, FakePages::Source());
    void* slot = pool.Allocate();
    std::memset(slot, 1, 128);
    EXPECT_EQ(FakePages::advises, 1);
    EXPECT_EQ(pool.PlainChunkCount(), 1u);
    pool.Free(slot);
  }
  EXPECT_EQ(FakePages::unmaps, 1) << "the pool gives back its chunks when it goes";

  FakePages::Reset();
  SlabPool pool(128, 8, FakePages::Source());
  EXPECT_EQ(pool.PlainChunkCount(), 0u);
  FakePages::mapFails = true;
  EXPECT_THROW(pool.Allocate(), std::bad_alloc);
  EXPECT_EQ(pool.ChunkCount(), 0u);
  FakePages::mapFails = false;
  void* slot = pool.Allocate();
  EXPECT_EQ(pool.LiveCount(), 1u);
  pool.Free(slot);
}

TEST_F(SlabPoolTest, SystemPagesServeAPool) {
  SlabPool pool(216, 8);
  std::vector<void*> slots;
  for (std::size_t i = 0; i < pool.SlotsPerChunk() + 5; ++i) {
    slots.push_back(pool.Allocate());
    std::memset(slots.back(), 7, 216);
  }
  EXPECT_EQ(pool.ChunkCount(), 2u);
  for (void* slot : slots) pool.Free(slot);
  EXPECT_EQ(pool.ChunkCount(), 1u);
}

// The room allocator: a vector reserved to its room takes a pool slot, and
// one of any other size the heap, each handed back where it came from.
TEST(RoomAllocatorTest, VectorsOfTheRoomAndOtherSizes) {
  struct Item {
    std::uint64_t a, b;
  };
  using Vec = std::vector<Item, RoomAllocator<Item, 64>>;
  SlabPool& pool = PoolOf<RoomAllocator<Item, 64>::RoomBytes>();
  const std::size_t before = pool.LiveCount();
  {
    Vec full;
    full.reserve(64);
    for (std::uint64_t i = 0; i < 64; ++i) full.push_back({i, i * 2});
    Vec small;
    small.reserve(10);
    small.push_back({1, 2});
    EXPECT_EQ(pool.LiveCount(), before + (kSlabPoolsOn ? 1 : 0));
    Vec moved = std::move(full);
    EXPECT_EQ(moved[63].b, 126u);
  }
  EXPECT_EQ(pool.LiveCount(), before);
}

// The flags of the mapping that holds an address, from /proc/self/smaps.
std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 && line.find(' ') > line.find('-')) {
      inside = at >= start && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return std::string();
}

TEST(HeapGrowthAdviceTest, TheHeapGrownMeanwhileIsAskedForHugePages) {
  if (!kSlabPoolsOn) GTEST_SKIP() << "the sanitizers keep their own heap";
  // Pieces below the size the heap maps on its own, more than any free room it has.
  std::vector<std::unique_ptr<char[]>> pieces;
  {
    HeapGrowthAdvice advice;
    for (int i = 0; i < 640; ++i) {
      pieces.emplace_back(new char[100000]);
      std::memset(pieces.back().get(), i & 0x7F, 100000);
      advice.Check();
    }
  }
  EXPECT_NE(MappingFlags(pieces.back().get()).find(" hg"), std::string::npos)
      << MappingFlags(pieces.back().get());
  for (int i = 0; i < 640; i += 97) EXPECT_EQ(pieces[i][99999], static_cast<char>(i & 0x7F));
}

}  // namespace
}  // namespace slab_pool_test
}  // namespace qv
