// SlabPool: equal-sized slots carved from chunks of 2 MiB, each chunk asked to
// be one huge page. A collection of a million objects then costs a few
// hundred page faults instead of tens of thousands, and no per-object work in
// the general heap. Freed slots are reused; a chunk whose last slot is freed
// goes back to the system, unless it is the pool's only chunk.
//
// Classes that are made by the million take their memory here through
// PooledNew / PooledDelete. Under AddressSanitizer they keep the plain heap,
// so use after free is still seen.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>

namespace qv {

class SlabPool {
 public:
  // Each chunk holds kChunkBytes and starts at a multiple of it.
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;

  // Where chunks come from; tests give their own.
  struct PageSource {
    // kChunkBytes aligned to kChunkBytes; nullptr when none is left.
    void* (*map)();
    // Asks for huge pages; false when the system will not (the chunk is used all the same).
    bool (*advise)(void* chunk);
    void (*unmap)(void* chunk);
  };
  // Anonymous memory, advised with MADV_HUGEPAGE.
  static const PageSource& SystemPages();

  // Slots of slotSize bytes (at least one pointer), aligned to alignment (a
  // power of two, at most 64).
  SlabPool(std::size_t slotSize, std::size_t alignment, const PageSource& source = SystemPages());
  // Gives back every chunk: only for a pool whose slots are all freed or no longer used.
  ~SlabPool();
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  // Throws std::bad_alloc when no chunk can be had.
  void* Allocate();
  // A slot this pool gave out.
  void Free(void* slot);

  std::size_t SlotSize() const { return slotSize_; }
  std::size_t SlotsPerChunk() const { return slotsPerChunk_; }
  std::size_t LiveCount() const;
  std::size_t ChunkCount() const;
  // Chunks the system would not give huge pages.
  std::size_t PlainChunkCount() const;

 private:
  struct Chunk;
  Chunk* NewChunk();
  void Release(Chunk* chunk);
  void LinkRoomy(Chunk* chunk);
  void UnlinkRoomy(Chunk* chunk);

  // Chunks start on 2 MiB, so the same slot of every chunk would fall in the
  // same cache sets, and a field that a round reads of many objects would
  // crowd a few sets and push itself out. Each new chunk starts its slots a
  // line further on than the last (its colour), up to a slot's length; slots
  // aligned past a line step by their alignment, so they stay aligned.
  static constexpr std::size_t kMaxColours = 64;

  const PageSource& source_;
  std::size_t slotSize_;
  std::size_t firstSlot_;
  std::size_t colourStep_;
  std::size_t colours_;
  std::size_t slotsPerChunk_;
  std::size_t nextColour_ = 0;
  mutable std::mutex mutex_;
  // Chunks with a free slot, and every chunk.
  Chunk* roomy_ = nullptr;
  Chunk* all_ = nullptr;
  std::size_t chunks_ = 0;
  std::size_t plainChunks_ = 0;
  std::size_t live_ = 0;
};

// Asks for huge pages over the whole pages of [memory, memory + size), a
// buffer not yet touched; false when the system will not (nothing changes).
bool AdviseHugePages(void* memory, std::size_t size);

// While it lives, the heap grows in large steps, and Check (cheap; call it
// every few hundred allocations) asks for huge pages on what it grew by since,
// before most of it is touched. A bulk load's small texts, which the heap
// gives out, then fault 2 MiB at a time like the pools' objects.
class HeapGrowthAdvice {
 public:
  HeapGrowthAdvice();
  ~HeapGrowthAdvice();
  HeapGrowthAdvice(const HeapGrowthAdvice&) = delete;
  HeapGrowthAdvice& operator=(const HeapGrowthAdvice&) = delete;
  void Check();

 private:
  char* advisedEnd_ = nullptr;
};

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSlabPoolsOn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSlabPoolsOn = false;
#else
inline constexpr bool kSlabPoolsOn = true;
#endif
#else
inline constexpr bool kSlabPoolsOn = true;
#endif

// The process's pool for objects of class T. Never destroyed: objects of
// static storage may be freed after it would have been.
template <class T>
SlabPool& PoolOf() {
  static SlabPool* const pool = new SlabPool(sizeof(T), alignof(T));
  return *pool;
}

// For T's operator new and delete. A derived class of another size (which
// inherits them) takes the plain heap; a virtual destructor hands delete the
// size that new was given.
template <class T>
void* PooledNew(std::size_t size) {
  if (kSlabPoolsOn && size == sizeof(T)) return PoolOf<T>().Allocate();
  return ::operator new(size);
}

template <class T>
void PooledDelete(void* object, std::size_t size) noexcept {
  if (object == nullptr) return;
  if (kSlabPoolsOn && size == sizeof(T)) {
    PoolOf<T>().Free(object);
    return;
  }
  ::operator delete(object);
}

// For containers of T that mostly hold a room of exactly Room elements (a
// vector reserved to it): that size comes from a pool, any other from the heap.
template <class T, std::size_t Room>
struct RoomAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = RoomAllocator<U, Room>;
  };
  struct alignas(T) RoomBytes {
    unsigned char bytes[sizeof(T) * Room];
  };

  RoomAllocator() = default;
  template <class U>
  RoomAllocator(const RoomAllocator<U, Room>&) {}

  T* allocate(std::size_t n) {
    if (n == Room) return static_cast<T*>(PooledNew<RoomBytes>(sizeof(RoomBytes)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == Room) PooledDelete<RoomBytes>(p, sizeof(RoomBytes));
    else ::operator delete(p);
  }
  friend bool operator==(const RoomAllocator&, const RoomAllocator&) { return true; }
};

}  // namespace qv
