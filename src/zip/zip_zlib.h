// The glue to zlib: streams that take their memory from our allocator, result
// checks that raise the component's zlib errors, and whole-buffer inflation.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// One deflate and one inflate stream and the buffers around them, kept from
// entry to entry of an archive: a fresh state and fresh buffers for each of
// thousands of small files cost more in page faults than the work itself.
class TZlibEngines {
 public:
  TZlibEngines() = default;
  ~TZlibEngines();
  TZlibEngines(const TZlibEngines&) = delete;
  TZlibEngines& operator=(const TZlibEngines&) = delete;

  // A deflate stream (zlib format, default window, memory and strategy) at
  // the level, in the state deflateInit2 gives; raises ECompressionError.
  z_stream& Deflater(int level);
  // A raw inflate stream in the state inflateInit2 gives; nullptr when zlib
  // cannot make one.
  z_stream* Inflater();
  // Buffers of at least size bytes; what they held is not kept.
  std::vector<unsigned char>& Input(std::size_t size) { return Grown(input_, size); }
  std::vector<unsigned char>& Output(std::size_t size) { return Grown(output_, size); }

 private:
  static std::vector<unsigned char>& Grown(std::vector<unsigned char>& buffer, std::size_t size);

  z_stream deflater_{};
  bool deflaterReady_ = false;
  int deflaterLevel_ = -1;
  z_stream inflater_{};
  bool inflaterReady_ = false;
  std::vector<unsigned char> input_;
  std::vector<unsigned char> output_;
};

// Inflates a complete zlib stream (header included) through buffer, which is
// used at the size it has (1 KiB at least): each piece of output goes to sink
// as it comes, so memory stays bounded however far the data expands. False
// on any zlib error, a stream cut short, output beyond limit bytes in all, or
// a piece the sink refuses.
bool InflateStream(const void* input, std::size_t inputSize, std::size_t limit, std::vector<unsigned char>& buffer,
                   const std::function<bool(const unsigned char*, std::size_t)>& sink);

}  // namespace qv
