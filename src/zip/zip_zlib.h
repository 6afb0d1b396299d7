// The glue to zlib: streams that take their memory from our allocator, result
// checks that raise the component's zlib errors, and whole-buffer inflation.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace qv {

// Zeroed memory for zlib (items x size bytes, nullptr when that overflows).
voidpf ZAlloc(voidpf opaque, uInt items, uInt size);
void ZFree(voidpf opaque, voidpf address);
// A stream record with our allocator hooks and no data.
z_stream NewZStream();

// A non-negative zlib result passes; a negative one raises ECompressionError
// (deflate) or EDecompressionError (inflate) with the message "error".
int CheckDeflate(int result);
int CheckInflate(int result);

// Inflates a complete zlib stream (header included). The output starts at the
// estimate (or the input size rounded up to 256) and grows in steps of that
// rounded size, but never beyond limit bytes: past it, or on any zlib error,
// the result is false and the output empty.
bool InflateToBuffer(const void* input, std::size_t inputSize, std::size_t estimate, std::size_t limit,
                     std::string& output);

}  // namespace qv
