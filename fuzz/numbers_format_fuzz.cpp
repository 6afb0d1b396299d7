// Number texts and formats of any bytes: what the strict readers accept is
// written back and read to the same value; a format string of any bytes
// either writes a bounded text or is refused with EConvertError, whatever its
// widths and precisions; a picture writes a text bounded by its own length.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/numbers.h"
#include "support/checks.h"

namespace {

const double kDoubles[] = {0.0, -0.0, 1.5, -2.5, 3.14159265358979, 1e308, -1e-308, 5e-324, 123456789012345678.0,
                           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
const std::int64_t kInts[] = {0, -1, 7, 2147483647, -2147483647 - 1, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max()};
const char* const kTexts[] = {"", "word", "two words", "a\0b"};

void CheckReaders(const std::string& text) {
  std::int64_t i64;
  if (qv::TryStrToInt64(text, i64)) qvfuzz::Check(qv::StrToInt64(qv::IntToStr(i64)) == i64);
  std::int32_t i32;
  if (qv::TryStrToInt(text, i32)) qvfuzz::Check(qv::StrToInt(qv::IntToStr(i32)) == i32);
  double d;
  if (qv::TryStrToFloat(text, d)) {
    qvfuzz::Check(std::isfinite(d));
    // The general form keeps 15 significant digits; only the largest values,
    // rounded up past the largest double, do not read again.
    double back = 0;
    if (qv::TryStrToFloat(qv::FloatToStr(d), back))
      qvfuzz::Check(std::fabs(back - d) <= std::fabs(d) * 1e-14 + 5e-324);
    else
      qvfuzz::Check(std::fabs(d) > 1.7976931348623e308);
    qv::FormatFixed(d, static_cast<int>(text.size() % 20));
    try {
      qv::Round(d);
      qv::Trunc32(d);
    } catch (const qv::EInvalidOp&) {
    } catch (const qv::ERangeError&) {
    }
  }
}

// Arguments that fit the directives of the format, so formatting gets past
// the first one; `mismatch` hands every directive a text instead.
std::vector<qv::FormatArg> ArgumentsFor(const std::string& format, bool mismatch, std::size_t& textBytes) {
  std::vector<qv::FormatArg> args;
  textBytes = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < format.size() && args.size() < 64; ++i) {
    if (format[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < format.size() && std::string("-+ #0123456789.").find(format[j]) != std::string::npos) ++j;
    char conv = j < format.size() ? format[j] : 'd';
    if (conv == '%' && j == i + 1) {
      i = j;
      continue;
    }
    ++n;
    if (mismatch || conv == 's') {
      std::string t(kTexts[n % 4], n % 4 == 3 ? 3 : std::char_traits<char>::length(kTexts[n % 4]));
      textBytes += t.size();
      args.emplace_back(t);
    } else if (conv == 'f' || conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G') {
      args.emplace_back(kDoubles[n % std::size(kDoubles)]);
    } else if (n % 2) {
      args.emplace_back(kInts[n % std::size(kInts)]);
    } else {
      args.emplace_back(static_cast<std::uint64_t>(kInts[n % std::size(kInts)]));
    }
  }
  return args;
}

void CheckFormat(const std::string& format) {
  for (bool mismatch : {false, true}) {
    std::size_t textBytes = 0;
    std::vector<qv::FormatArg> args = ArgumentsFor(format, mismatch, textBytes);
    try {
      std::string out = qv::FormatV(format, args);
      // Widths and precisions are at most 1000; a double needs at most 310 digits more.
      qvfuzz::Check(out.size() <= format.size() + textBytes + args.size() * 1400);
    } catch (const qv::EConvertError&) {
    }
  }
}

void CheckPicture(const std::string& picture) {
  for (double v : kDoubles) {
    std::string out = qv::FormatFloat(picture, v);
    qvfuzz::Check(out.size() <= 3 * picture.size() + 1000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckReaders(text);
  CheckFormat(text);
  CheckPicture(text);
  return 0;
}
