// WarmBytes: asks the processor for every cache line a span of memory lies
// on, ahead of its use. Only a hint: it reads and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Marks a function out of line that only asks for lines. GCC takes such a
// function for pure and drops a call to it whose result goes unused, hints
// and all, whenever the two meet in one unit; this keeps the call.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_HINTS_ONLY [[gnu::noipa]]
#else
#define QV_HINTS_ONLY
#endif

namespace qv {

inline void WarmBytes(const void* from, std::size_t bytes) {
  if (bytes == 0) return;
  constexpr std::uintptr_t kLine = 64;
  const auto first = reinterpret_cast<std::uintptr_t>(from) & ~(kLine - 1);
  const auto last = reinterpret_cast<std::uintptr_t>(from) + bytes - 1;
  for (std::uintptr_t line = first; line <= last; line += kLine) __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace qv
