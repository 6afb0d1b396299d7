#include "zip/zip_zlib.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "zip/zip_errors.h"

namespace qv {

voidpf ZAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return Z_NULL;
  return std::calloc(items, size);
}

void ZFree(voidpf, voidpf address) { std::free(address); }

z_stream NewZStream() {
  z_stream stream{};
  stream.zalloc = ZAlloc;
  stream.zfree = ZFree;
  stream.opaque = Z_NULL;
  return stream;
}

int CheckDeflate(int result) {
  if (result < 0) throw ECompressionError("error");
  return result;
}

int CheckInflate(int result) {
  if (result < 0) throw EDecompressionError("error");
  return result;
}

TZlibEngines::~TZlibEngines() {
  if (deflaterReady_) deflateEnd(&deflater_);
  if (inflaterReady_) inflateEnd(&inflater_);
}

z_stream& TZlibEngines::Deflater(int level) {
  // A reset stream writes exactly what a new one at the same level would.
  if (deflaterReady_ && deflaterLevel_ == level && deflateReset(&deflater_) == Z_OK) return deflater_;
  if (deflaterReady_) deflateEnd(&deflater_);
  deflaterReady_ = false;
  deflater_ = NewZStream();
  const int init = deflateInit2(&deflater_, level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (init < 0) {
    deflateEnd(&deflater_);
    CheckDeflate(init);
  }
  deflaterReady_ = true;
  deflaterLevel_ = level;
  return deflater_;
}

z_stream* TZlibEngines::Inflater() {
  if (inflaterReady_ && inflateReset(&inflater_) == Z_OK) return &inflater_;
  if (inflaterReady_) inflateEnd(&inflater_);
  inflaterReady_ = false;
  inflater_ = NewZStream();
  if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) return nullptr;
  inflaterReady_ = true;
  return &inflater_;
}

std::vector<unsigned char>& TZlibEngines::Grown(std::vector<unsigned char>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
  return buffer;
}

bool InflateToBuffer(const void* input, std::size_t inputSize, std::size_t estimate, std::size_t limit,
                     std::string& output) {
  output.clear();
  const std::size_t step = std::max<std::size_t>(256, (inputSize + 255) & ~static_cast<std::size_t>(255));
  z_stream z = NewZStream();
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  std::size_t inputLeft = inputSize;
  std::string out;
  std::size_t produced = 0;
  out.resize(std::min(limit, estimate != 0 ? estimate : step));
  for (;;) {
    if (produced == out.size()) {
      // Room for one more byte tells a stream that overruns the limit.
      const std::size_t grown = std::min(out.size() + step, limit + 1);
      if (grown <= out.size()) break;
      out.resize(grown);
    }
    const uInt inPiece = static_cast<uInt>(std::min<std::size_t>(inputLeft, std::numeric_limits<uInt>::max()));
    const uInt outPiece =
        static_cast<uInt>(std::min<std::size_t>(out.size() - produced, std::numeric_limits<uInt>::max()));
    z.avail_in = inPiece;
    z.next_out = reinterpret_cast<Bytef*>(&out[produced]);
    z.avail_out = outPiece;
    const int result = inflate(&z, Z_NO_FLUSH);
    inputLeft -= inPiece - z.avail_in;
    produced += outPiece - z.avail_out;
    if (produced > limit) break;
    if (result == Z_STREAM_END) {
      if (inflateEnd(&z) < 0) return false;
      out.resize(produced);
      output.swap(out);
      return true;
    }
    if (result < 0 && result != Z_BUF_ERROR) break;
    // Out of input with room left: the stream is cut short.
    if (z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  return false;
}

}  // namespace qv
