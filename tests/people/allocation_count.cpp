#include "allocation_count.h"

#include <cstdlib>
#include <new>

namespace qv {

namespace {

// The innermost counter of this thread; nullptr when none counts.
thread_local std::int64_t* tCounter = nullptr;

void* CountedAllocate(std::size_t size) {
  if (tCounter != nullptr) ++*tCounter;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

AllocationCount::AllocationCount() : outer_(tCounter) { tCounter = &count_; }

AllocationCount::~AllocationCount() { tCounter = outer_; }

}  // namespace qv

// Every plain form is replaced, so each pair of new and delete is ours (the
// sanitizers' own forms would report our malloc freed by their delete).
void* operator new(std::size_t size) {
  if (void* p = qv::CountedAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = qv::CountedAllocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return qv::CountedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return qv::CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
