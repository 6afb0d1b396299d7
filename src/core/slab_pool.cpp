/*
 * Hands out fixed-size slots from large aligned chunks, and asks the kernel for huge pages behind
 * them and behind the growing heap. Allocate takes a slot from the first chunk on the roomy list,
 * mapping a new chunk when the list is empty. Free finds the chunk from the slot's address and
 * either unmaps it, when it is empty and not the last, or keeps the slot for reuse. Both hold the
 * pool's mutex, and the list helpers they call rely on that. HeapGrowthAdvice works apart from the
 * pools, on the malloc heap.
 */
#include "core/slab_pool.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace qv {

// At the front of every chunk; the slots follow.
struct SlabPool::Chunk {
  // Freed slots, each holding the next.
  void* freed = nullptr;
  // Where the slots start, past this header and the chunk's colour.
  std::size_t first = 0;
  // Slots never handed out start at this index.
  std::size_t fresh = 0;
  // Slots handed out and not yet freed; at zero the chunk may be unmapped.
  std::size_t live = 0;
  Chunk* prevRoomy = nullptr;
  Chunk* nextRoomy = nullptr;
  // True while the chunk is on the roomy list, so that Free doesn't link it twice.
  bool roomy = false;
  // Set when the huge page advice failed, so that Release can keep the plain count right.
  bool plain = false;
  Chunk* prevAll = nullptr;
  Chunk* nextAll = nullptr;
};

bool AdviseHugePages(void* memory, std::size_t size) {
#ifdef MADV_HUGEPAGE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  // The start is rounded up and the end down, so only whole pages inside the range are advised.
  // With 4096-byte pages, 0x3000 bytes at 0x1100 give 0x2000 to 0x4000.
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  return end > first && ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
#else
  (void)memory;
  (void)size;
  return false;
#endif
}

namespace {

void* MapAlignedChunk() {
  constexpr std::size_t size = SlabPool::kChunkBytes;
  // Twice the size, then the ends cut off, leaves an aligned chunk.
  void* raw = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // A mapping that starts a quarter chunk past a boundary loses three quarters of a chunk in front
  // and one quarter behind. Free depends on this alignment.
  const std::uintptr_t aligned = (start + size - 1) & ~(size - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = start + 2 * size - (aligned + size);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

bool AdviseHugeChunk(void* chunk) { return AdviseHugePages(chunk, SlabPool::kChunkBytes); }

void UnmapChunk(void* chunk) { ::munmap(chunk, SlabPool::kChunkBytes); }

std::size_t RoundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

}  // namespace

namespace {

// The heap's growth step while advice is given, and its usual one.
constexpr int kAdvisedTopPad = 32 << 20;
constexpr int kUsualTopPad = 128 << 10;

char* HeapBreak() { return static_cast<char*>(::sbrk(0)); }

}  // namespace

HeapGrowthAdvice::HeapGrowthAdvice() {
  if (!kSlabPoolsOn) return;
  ::mallopt(M_TOP_PAD, kAdvisedTopPad);
  advisedEnd_ = HeapBreak();
}

HeapGrowthAdvice::~HeapGrowthAdvice() {
  if (kSlabPoolsOn) ::mallopt(M_TOP_PAD, kUsualTopPad);
}

void HeapGrowthAdvice::Check() {
  if (!kSlabPoolsOn) return;
  char* end = HeapBreak();
  // A failed sbrk gives -1. A heap that has not grown, or has shrunk, needs no new advice;
  // otherwise just the part added since the last call is advised.
  if (end == reinterpret_cast<char*>(-1) || end <= advisedEnd_) return;
  AdviseHugePages(advisedEnd_, static_cast<std::size_t>(end - advisedEnd_));
  advisedEnd_ = end;
}

const SlabPool::PageSource& SlabPool::SystemPages() {
  static const PageSource source{MapAlignedChunk, AdviseHugeChunk, UnmapChunk};
  return source;
}

// A slot must hold at least a pointer, since a freed one stores the link to the next: 20 bytes at
// alignment 8 become 24. Colours shift the first slot from chunk to chunk, so that equal indexes
// don't all compete for the same cache lines. The slot count allows for the largest shift, so it
// holds for every chunk.
SlabPool::SlabPool(std::size_t slotSize, std::size_t alignment, const PageSource& source)
    : source_(source),
      slotSize_(RoundUp(slotSize < sizeof(void*) ? sizeof(void*) : slotSize, alignment)),
      firstSlot_(RoundUp(sizeof(Chunk), alignment < 64 ? 64 : alignment)),
      colourStep_(alignment < 64 ? 64 : alignment),
      colours_(std::clamp<std::size_t>(slotSize_ / colourStep_, 1, kMaxColours)),
      slotsPerChunk_((kChunkBytes - firstSlot_ - (colours_ - 1) * colourStep_) / slotSize_) {}

SlabPool::~SlabPool() {
  while (all_ != nullptr) {
    // The link lies inside the chunk, so it is read before the unmap. Objects still in slots are
    // not destroyed, only their memory goes.
    Chunk* next = all_->nextAll;
    source_.unmap(all_);
    all_ = next;
  }
}

SlabPool::Chunk* SlabPool::NewChunk() {
  void* memory = source_.map();
  // Nothing in the pool has changed yet, so a failed mapping leaves it usable.
  if (memory == nullptr) throw std::bad_alloc();
  const bool plain = !source_.advise(memory);
  auto* chunk = new (memory) Chunk();
  chunk->first = firstSlot_ + nextColour_ * colourStep_;
  nextColour_ = (nextColour_ + 1) % colours_;
  chunk->plain = plain;
  if (plain) ++plainChunks_;
  chunk->nextAll = all_;
  if (all_ != nullptr) all_->prevAll = chunk;
  all_ = chunk;
  ++chunks_;
  LinkRoomy(chunk);
  return chunk;
}

void SlabPool::LinkRoomy(Chunk* chunk) {
  chunk->roomy = true;
  chunk->prevRoomy = nullptr;
  chunk->nextRoomy = roomy_;
  if (roomy_ != nullptr) roomy_->prevRoomy = chunk;
  roomy_ = chunk;
}

void SlabPool::UnlinkRoomy(Chunk* chunk) {
  if (chunk->prevRoomy != nullptr) chunk->prevRoomy->nextRoomy = chunk->nextRoomy;
  else roomy_ = chunk->nextRoomy;
  if (chunk->nextRoomy != nullptr) chunk->nextRoomy->prevRoomy = chunk->prevRoomy;
  chunk->roomy = false;
  chunk->prevRoomy = chunk->nextRoomy = nullptr;
}

void SlabPool::Release(Chunk* chunk) {
  if (chunk->roomy) UnlinkRoomy(chunk);
  if (chunk->prevAll != nullptr) chunk->prevAll->nextAll = chunk->nextAll;
  else all_ = chunk->nextAll;
  if (chunk->nextAll != nullptr) chunk->nextAll->prevAll = chunk->prevAll;
  --chunks_;
  if (chunk->plain) --plainChunks_;
  source_.unmap(chunk);
}

void* SlabPool::Allocate() {
  std::lock_guard<std::mutex> lock(mutex_);
  Chunk* chunk = roomy_ != nullptr ? roomy_ : NewChunk();
  void* slot;
  // Freed slots go first, the latest one ahead, before untouched ones are used.
  if (chunk->freed != nullptr) {
    slot = chunk->freed;
    chunk->freed = *static_cast<void**>(slot);
  } else {
    slot = reinterpret_cast<char*>(chunk) + chunk->first + chunk->fresh * slotSize_;
    ++chunk->fresh;
  }
  ++chunk->live;
  ++live_;
  // A full chunk leaves the list, so whatever chunk heads it has a slot to give.
  if (chunk->freed == nullptr && chunk->fresh == slotsPerChunk_) UnlinkRoomy(chunk);
  return slot;
}

void SlabPool::Free(void* slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Chunks are aligned to their size, so clearing the low address bits gives the header. The slot
  // must come from this pool and be freed once; neither is checked.
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kChunkBytes - 1));
  --chunk->live;
  --live_;
  // An empty chunk goes back, but the last one stays for the next object.
  if (chunk->live == 0 && chunks_ > 1) {
    Release(chunk);
    return;
  }
  *static_cast<void**>(slot) = chunk->freed;
  chunk->freed = slot;
  // A chunk that was full has room again and goes to the front, so the next Allocate uses it.
  if (!chunk->roomy) LinkRoomy(chunk);
}

std::size_t SlabPool::LiveCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

std::size_t SlabPool::ChunkCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunks_;
}

std::size_t SlabPool::PlainChunkCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plainChunks_;
}

}  // namespace qv
