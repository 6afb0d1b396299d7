/*
 * Connects zlib to the C heap, turns its error codes into exceptions, and runs its streams in two
 * ways. TZlibEngines keeps one deflater and one inflater alive and resets them between uses, while
 * InflateStream sets up and ends a stream of its own on each call.
 */
#include "zip/zip_zlib.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "zip/zip_errors.h"

namespace qv {

voidpf ZAlloc(voidpf, uInt items, uInt size) {
  // Dividing the maximum avoids the overflow that multiplying first could cause; the zero test
  // protects the division.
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
  // Positive codes such as Z_STREAM_END pass through, but Z_BUF_ERROR is negative and raises too.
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
  // Cleared before the new init, so that if it raises, the destructor doesn't end the stream a
  // second time.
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
  // Negative window bits tell zlib to expect raw deflate data, with no header or checksum.
  if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) return nullptr;
  inflaterReady_ = true;
  return &inflater_;
}

std::vector<unsigned char>& TZlibEngines::Grown(std::vector<unsigned char>& buffer, std::size_t size) {
  // Buffers only grow, and growing may move them, so pointers taken from an earlier call may
  // dangle.
  if (buffer.size() < size) buffer.resize(size);
  return buffer;
}

bool InflateStream(const void* input, std::size_t inputSize, std::size_t limit, std::vector<unsigned char>& buffer,
                   const std::function<bool(const unsigned char*, std::size_t)>& sink) {
  if (buffer.size() < 1024) buffer.resize(1024);
  const uInt room = static_cast<uInt>(std::min<std::size_t>(buffer.size(), std::numeric_limits<uInt>::max()));
  z_stream z = NewZStream();
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  std::size_t inputLeft = inputSize;
  std::size_t produced = 0;
  bool ok = false;
  for (;;) {
    // zlib counts input in uInt, so larger input is offered in pieces; next_in moves on by itself.
    const uInt inPiece = static_cast<uInt>(std::min<std::size_t>(inputLeft, std::numeric_limits<uInt>::max()));
    z.avail_in = inPiece;
    z.next_out = buffer.data();
    z.avail_out = room;
    const int result = inflate(&z, Z_NO_FLUSH);
    inputLeft -= inPiece - z.avail_in;
    const std::size_t piece = room - z.avail_out;
    // Z_BUF_ERROR only means no progress was possible; the test at the end of the loop decides
    // whether input ran out.
    if (result < 0 && result != Z_BUF_ERROR) break;
    if (result == Z_NEED_DICT) break;
    // produced never exceeds limit, so the subtraction can't wrap. With limit 1500 and room 1024,
    // a second full piece exceeds the remaining 476 and is refused before the sink sees it.
    if (piece > limit - produced) break;
    produced += piece;
    if (piece > 0 && !sink(buffer.data(), piece)) break;
    // zlib reports the end only after the checksum matches, so the sink gets data before it is
    // verified and a caller must discard it on false. Input after the end is ignored.
    if (result == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Out of input with room left: the stream is cut short.
    if (inputLeft == 0 && z.avail_in == 0 && z.avail_out != 0) break;
  }
  if (inflateEnd(&z) < 0) ok = false;
  return ok;
}

}  // namespace qv
