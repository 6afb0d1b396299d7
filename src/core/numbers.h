// Numbers as the system writes and reads them: "." as the decimal point in every
// text, halves-to-even Round, pictures that round halves away from zero, the
// 15-digit general form, and strict parsers (no "nan", "inf" or hex).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qv {

inline constexpr double kPi = 3.14159265358979323846;

// The nearest 32-bit value: sums and products of 32-bit fields saturate.
inline std::int32_t ClampToInt32(std::int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

// Whether the value fits 32 bits as it is.
inline bool FitsInt32(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// A socket keeps 16 bits of a port: past the last one a number would wrap to
// another port, so it is no port at all.
inline constexpr std::int32_t kLastPort = 65535;
inline bool IsPortNumber(std::int64_t value) { return value >= 0 && value <= kLastPort; }

// A port whose size passes the last one is none (0); its sign is the caller's.
inline std::int32_t BoundedPort(std::int32_t port) { return port >= -kLastPort && port <= kLastPort ? port : 0; }

// The absolute value of a port; none (0) past the last one.
inline std::int32_t AbsolutePort(std::int32_t port) {
  port = BoundedPort(port);
  return port < 0 ? -port : port;
}

// The low 32 bits as a signed value: a 32-bit field that wraps instead of saturating.
inline std::int32_t Low32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Nearest integer, halves to even. Throws EInvalidOp when the value is not
// finite or does not fit in 64 bits.
std::int64_t Round(double value);
// Toward zero, with the same checks as Round.
std::int64_t Trunc(double value);
// Round/Trunc whose result must fit 32 bits (throws ERangeError otherwise).
std::int32_t Round32(double value);
std::int32_t Trunc32(double value);

// The general form: up to 15 significant digits, trailing zeros dropped, an
// exponent ("1E20", "1.5E-7") only for very large or small magnitudes.
std::string FloatToStr(double value);
// Fixed notation with exactly `decimals` digits after ".", halves away from zero.
std::string FormatFixed(double value, int decimals);
// |value| rounded as FormatFixed rounds it, counted in units of 10^-decimals
// (0..18 of them); false for a value that is not finite or a count of 10^18
// or more.
bool FixedCount(double value, int decimals, std::uint64_t& count);
// Picture formats: sections "positive;negative;zero", placeholders "0" and "#",
// "." and ",", "E+"/"E-" exponents, quoted literals; other characters copied.
// Halves round away from zero.
std::string FormatFloat(const std::string& picture, double value);

// Integer text and hexadecimal (upper case, at least `digits` digits).
std::string IntToStr(std::int64_t value);
std::string IntToHex(std::uint64_t value, int digits = 1);

// Parsers: optional blanks around, one optional sign, decimal digits; floats
// may have "." with a fraction and an exponent. Nothing else reads.
bool TryStrToInt(const std::string& text, std::int32_t& value);
bool TryStrToInt64(const std::string& text, std::int64_t& value);
bool TryStrToFloat(const std::string& text, double& value);
std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback);
std::int64_t StrToInt64Def(const std::string& text, std::int64_t fallback);
double StrToFloatDef(const std::string& text, double fallback);
// Throw EConvertError when the text does not read.
std::int32_t StrToInt(const std::string& text);
std::int64_t StrToInt64(const std::string& text);
double StrToFloat(const std::string& text);

// printf-like formatting with the system's format strings: %d %u %x %X %s %f
// %e %g %%, flags, width and precision ("%.4d", "%.2f", "%-10s"). Texts may hold
// NUL bytes. A missing or mismatched argument throws EConvertError.
using FormatArg = std::variant<std::int64_t, std::uint64_t, double, std::string>;
std::string FormatV(const std::string& format, const std::vector<FormatArg>& args);

namespace detail {
inline FormatArg ToFormatArg(const std::string& s) { return s; }
inline FormatArg ToFormatArg(const char* s) { return std::string(s ? s : ""); }
inline FormatArg ToFormatArg(char c) { return std::string(1, c); }
inline FormatArg ToFormatArg(bool b) { return static_cast<std::int64_t>(b ? 1 : 0); }
inline FormatArg ToFormatArg(double d) { return d; }
inline FormatArg ToFormatArg(float d) { return static_cast<double>(d); }
inline FormatArg ToFormatArg(int v) { return static_cast<std::int64_t>(v); }
inline FormatArg ToFormatArg(long v) { return static_cast<std::int64_t>(v); }
inline FormatArg ToFormatArg(long long v) { return static_cast<std::int64_t>(v); }
inline FormatArg ToFormatArg(short v) { return static_cast<std::int64_t>(v); }
inline FormatArg ToFormatArg(unsigned v) { return static_cast<std::uint64_t>(v); }
inline FormatArg ToFormatArg(unsigned long v) { return static_cast<std::uint64_t>(v); }
inline FormatArg ToFormatArg(unsigned long long v) { return static_cast<std::uint64_t>(v); }
inline FormatArg ToFormatArg(unsigned short v) { return static_cast<std::uint64_t>(v); }
inline FormatArg ToFormatArg(unsigned char v) { return static_cast<std::uint64_t>(v); }
}  // namespace detail

template <class... Args>
std::string Format(const std::string& format, const Args&... args) {
  return FormatV(format, std::vector<FormatArg>{detail::ToFormatArg(args)...});
}

// Checked arithmetic for the places where the system treats overflow and
// division by zero as faults (EIntOverflow, EDivByZero, EZeroDivide, EInvalidOp).
std::int32_t CheckedAdd32(std::int32_t a, std::int32_t b);
std::int32_t CheckedSub32(std::int32_t a, std::int32_t b);
std::int32_t CheckedMul32(std::int32_t a, std::int32_t b);
std::int32_t CheckedDiv32(std::int32_t a, std::int32_t b);
std::int32_t CheckedMod32(std::int32_t a, std::int32_t b);
std::int64_t CheckedAdd64(std::int64_t a, std::int64_t b);
std::int64_t CheckedSub64(std::int64_t a, std::int64_t b);
std::int64_t CheckedDiv64(std::int64_t a, std::int64_t b);
std::int64_t CheckedMod64(std::int64_t a, std::int64_t b);
// The quotient rounded toward minus infinity (b must not be 0).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);
// A float result that is not finite is a fault.
double CheckedFloat(double value);
double CheckedFloatDiv(double a, double b);

}  // namespace qv
