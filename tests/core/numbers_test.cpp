/*
 * Pins down number conversion: rounding, number to text, text to number, printf-like formatting
 * and checked arithmetic. Most tests run a table of inputs against exact expected results,
 * streaming the input so that a failing row can be recognised. Two rounding rules live side by
 * side: Round sends halves to the even neighbour, while FormatFloat and FormatFixed send them away
 * from zero. Input that cannot be represented must end in a specific exception type or a false
 * return, not in a wrapped or partial value.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/exceptions.h"

namespace qv {
namespace numbers_test {
namespace {

TEST(RoundTest, HalvesGoToEven) {
  struct Row { double in; std::int64_t out; };
  // 2.5 lies midway between 2 and 3 and goes to the even 2, while 3.5 goes to 4. The last row is
  // still an exact half at 1e15, where a double has steps of 0.125.
  for (const Row& r : {Row{2.5, 2}, Row{3.5, 4}, Row{-2.5, -2}, Row{-3.5, -4}, Row{0.5, 0}, Row{1.5, 2},
                       Row{2.4999, 2}, Row{-0.6, -1}, Row{1e15 + 0.5, 1000000000000000}}) {
    EXPECT_EQ(Round(r.in), r.out) << r.in;
  }
}

TEST(RoundTest, OutOfRangeIsAFault) {
  // 9.3e18 is above the largest 64-bit integer, about 9.22e18.
  EXPECT_THROW(Round(9.3e18), EInvalidOp);
  EXPECT_THROW(Round(NAN), EInvalidOp);
  EXPECT_THROW(Trunc(-1e19), EInvalidOp);
  // 3e9 fits 64 bits but not 32, so the narrowing step fails with a range error instead of
  // EInvalidOp.
  EXPECT_THROW(Round32(3e9), ERangeError);
  EXPECT_EQ(Trunc(-2.9), -2);
  EXPECT_EQ(Trunc32(2.9), 2);
}

TEST(FloatToStrTest, FifteenSignificantDigits) {
  struct Row { double in; const char* out; };
  // 0.1 + 0.2 differs from 0.3 only in the 17th digit, which is cut off. The exponent form starts
  // when the integer part needs more than 15 digits (1E15) or the value is as small as 0.00001;
  // negative zero loses its sign.
  for (const Row& r : {Row{0.1 + 0.2, "0.3"}, Row{12, "12"}, Row{-12.5, "-12.5"}, Row{1e20, "1E20"},
                       Row{1.5e-7, "1.5E-7"}, Row{-0.0, "0"}, Row{0.0001, "0.0001"}, Row{0.00001, "1E-5"},
                       Row{123456789012345.0, "123456789012345"}, Row{1e15, "1E15"}, Row{2.0 / 3, "0.666666666666667"},
                       Row{1234.5678, "1234.5678"}}) {
    EXPECT_EQ(FloatToStr(r.in), r.out) << r.in;
  }
}

TEST(FormatFloatTest, PicturesRoundHalvesAwayFromZero) {
  struct Row { const char* pic; double in; const char* out; };
  // A second section after the semicolon formats negatives without adding a minus, so -3 gives
  // "3s" and a sign shows only if the picture spells it. A negative that rounds to zero falls back
  // to the first section: -0.0004 gives "0.000n ", while -0.0625 stays in the second. With a
  // single section the minus is added, as in "-1.50a".
  for (const Row& r : {
           Row{"#0.0", 2.25, "2.3"},
           Row{"#0.00", 0.125, "0.13"},
           Row{"#0", 2.5, "3"},
           Row{"#0", -2.5, "-3"},
           Row{"#0.00", 1.005, "1.00"},  // the double lies just below the half
           Row{"#0.000", 0.0625, "0.063"},
           Row{"0000", 42, "0042"},
           Row{"00", 7, "07"},
           Row{"#0.########", 1.5, "1.5"},
           Row{"#0.########", 2, "2"},
           Row{"#######0.000n ;#######0.000s ", 83.2134, "83.213n "},
           Row{"#######0.000n ;#######0.000s ", -500.1525, "500.152s "},
           Row{"#######0.000n ;#######0.000s ", -0.0625, "0.063s "},
           Row{"#######0.000n ;#######0.000s ", -0.0004, "0.000n "},
           Row{"#######0.00a", -1.5, "-1.50a"},
           Row{"##0.0\xB0", 12.25, "12.3\xB0"},
           Row{"########0n;########0s", -3, "3s"},
           Row{"+00000;-00000", -12, "-00012"},
           Row{"+00000;-00000", 12, "+00012"},
           Row{"#####0.00", 12345.678, "12345.68"},
           Row{"#,##0", 1234567, "1,234,567"},
           Row{"0.00E+00", 12345, "1.23E+04"},
       }) {
    EXPECT_EQ(FormatFloat(r.pic, r.in), r.out) << r.pic << " " << r.in;
  }
}

// Pictures are analysed once and kept, a bounded number of them: many
// different pictures, then the first ones again, each still reads as written.
TEST(FormatFloatTest, ManyPicturesKeepTheirOwnSections) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 150; ++i) {
      // The quoted tag makes every picture in a round distinct, and it shows up in the output, so
      // sections taken from another picture would be noticed.
      const std::string tag = "p" + std::to_string(i);
      EXPECT_EQ(FormatFloat("#0.00 '" + tag + "';#0.0 '" + tag + "-'", 1.5), "1.50 " + tag);
      // The trailing minus is quoted text of the second section, not a sign; 1.25 is an exact half
      // and becomes 1.3.
      EXPECT_EQ(FormatFloat("#0.00 '" + tag + "';#0.0 '" + tag + "-'", -1.25), "1.3 " + tag + "-");
    }
  }
}

TEST(FormatFixedTest, ExactDecimals) {
  EXPECT_EQ(FormatFixed(0.125, 2), "0.13");
  // A result of all zeros carries no minus sign.
  EXPECT_EQ(FormatFixed(-0.001, 2), "0.00");
  EXPECT_EQ(FormatFixed(2, 0), "2");
  EXPECT_EQ(FormatFixed(-1.25, 1), "-1.3");
  // Fixed notation stays plain at 17 integer digits, where FloatToStr would switch to an exponent.
  EXPECT_EQ(FormatFixed(1e16, 1), "10000000000000000.0");
}

TEST(ParseTest, OnlyPlainDecimalNumbersRead) {
  struct Row { const char* in; bool ok; double v; };
  // Outer blanks are trimmed, but a blank after the sign is refused. 1e400 is well formed yet
  // exceeds the range of a double, so it fails too.
  for (const Row& r : {Row{"+5", true, 5}, Row{" 1e3 ", true, 1000}, Row{".", false, 0}, Row{"1,5", false, 0},
                       Row{"inf", false, 0}, Row{"nan", false, 0}, Row{"0x10", false, 0}, Row{"-.5", true, -0.5},
                       Row{"5.", true, 5}, Row{"1e", false, 0}, Row{"", false, 0}, Row{"- 5", false, 0},
                       Row{"1E-2", true, 0.01}, Row{"1e400", false, 0}}) {
    double v = 0;
    EXPECT_EQ(TryStrToFloat(r.in, v), r.ok) << r.in;
    if (r.ok) {
      EXPECT_DOUBLE_EQ(v, r.v) << r.in;
    }
  }
  std::int32_t i = 0;
  EXPECT_TRUE(TryStrToInt(" -42 ", i));
  EXPECT_EQ(i, -42);
  // One past the largest 32-bit value is refused, not wrapped to a negative.
  EXPECT_FALSE(TryStrToInt("2147483648", i));
  EXPECT_FALSE(TryStrToInt("$1F", i));
  EXPECT_FALSE(TryStrToInt("1.0", i));
  EXPECT_EQ(StrToIntDef("x", 7), 7);
  EXPECT_THROW(StrToInt("abc"), EConvertError);
  EXPECT_THROW(StrToFloat("nan"), EConvertError);
}

TEST(FormatTest, SystemFormatStrings) {
  EXPECT_EQ(Format("%d aw_login, rc %d", 3, 471), "3 aw_login, rc 471");
  // Precision on an integer is a minimum digit count, so 5 prints as 05.
  EXPECT_EQ(Format("%.4d-%.2d-%.2d", 2024, 5, 6), "2024-05-06");
  EXPECT_EQ(Format("%s_%s%s", std::string("a"), "b", std::string("c")), "a_bc");
  EXPECT_EQ(Format("%x", 255), "ff");
  // A negative int prints as its 32-bit two's complement pattern.
  EXPECT_EQ(Format("%X", -1), "FFFFFFFF");
  EXPECT_EQ(Format("%.2f", 0.125), "0.13");
  EXPECT_EQ(Format("100%%"), "100%");
  // The zero byte must not end the text early; explicit lengths keep it in both strings, giving
  // five bytes.
  EXPECT_EQ(Format("[%s]", std::string("a\0b", 3)), std::string("[a\0b]", 5));
  // A missing argument and one of the wrong type both raise the conversion error.
  EXPECT_THROW(Format("%d"), EConvertError);
  EXPECT_THROW(Format("%d", std::string("x")), EConvertError);
}

// Widths and precisions up to 1000 print in full; larger ones are refused
// with the conversion error, never handed to the C library.
TEST(FormatTest, WidthsAndPrecisionsAreBounded) {
  EXPECT_EQ(Format("%600d", 7).size(), 600u);
  EXPECT_EQ(Format("%-1000s|", std::string("x")).size(), 1001u);
  // One digit and the point, 300 decimals, then the exponent.
  EXPECT_EQ(Format("%.300E", 1.0).size(), std::string("1.").size() + 300 + std::string("E+00").size());
  EXPECT_EQ(Format("%.3s", std::string("abcdef")), "abc");
  // The last width does not even fit 64 bits, so reading its digits must cope with overflow as
  // well.
  for (const char* format : {"%.3000000000f", "%.800000000E", "%1001d", "%.1001s", "%99999999999999999999d"})
    EXPECT_THROW(Format(format, 1.5), EConvertError) << format;
  EXPECT_THROW(Format("%.1001s", std::string("x")), EConvertError);
}

TEST(IntToHexTest, UpperCaseWithMinimumDigits) {
  EXPECT_EQ(IntToHex(0), "0");
  EXPECT_EQ(IntToHex(0xABCD), "ABCD");
  EXPECT_EQ(IntToHex(10, 4), "000A");
}

TEST(CheckedTest, FaultsAreThrown) {
  EXPECT_THROW(CheckedAdd32(2147483647, 1), EIntOverflow);
  EXPECT_THROW(CheckedDiv32(1, 0), EDivByZero);
  // The quotient would be 2147483648, one above the maximum. The minimum is written as a
  // subtraction because 2147483648 is not an int literal.
  EXPECT_THROW(CheckedDiv32(-2147483647 - 1, -1), EIntOverflow);
  // The remainder is mathematically 0, although the plain C++ expression is undefined for this
  // pair.
  EXPECT_EQ(CheckedMod32(-2147483647 - 1, -1), 0);
  EXPECT_THROW(CheckedFloatDiv(1, 0), EZeroDivide);
  // Zero by zero has no defined value, so it is an invalid operation and not a division by zero.
  EXPECT_THROW(CheckedFloatDiv(0, 0), EInvalidOp);
  EXPECT_EQ(CheckedFloatDiv(1, 4), 0.25);
  const std::int64_t max64 = INT64_MAX, min64 = INT64_MIN;
  EXPECT_THROW(CheckedAdd64(max64, 1), EIntOverflow);
  EXPECT_THROW(CheckedSub64(min64, 1), EIntOverflow);
  // Operands at both extremes are fine as long as the result fits; the next line lands exactly on
  // the minimum.
  EXPECT_EQ(CheckedAdd64(max64, min64), -1);
  EXPECT_EQ(CheckedSub64(-1, max64), min64);
}

// A field that wraps keeps the low 32 bits, sign included; ClampToInt32 saturates instead.
TEST(Low32Test, KeepsTheLowBitsAsASignedValue) {
  const struct {
    std::int64_t value;
    std::int32_t low;
  } cases[] = {{0, 0},           {-1, -1},          {2147483647, 2147483647}, {2147483648, -2147483647 - 1},
               {4294967299, 3}, {-4294967297, -1}, {INT64_MIN, 0},           {INT64_MAX, -1}};
  // For example 4294967299 is 2^32 + 3 and leaves 3, and 2147483648 sets only bit 31, which reads
  // as the minimum.
  for (const auto& c : cases) EXPECT_EQ(Low32(c.value), c.low) << c.value;
}

TEST(ExceptionTest, ClassNamesAreStable) {
  EXPECT_EQ(ExceptionClassName(EConvertError("x")), "EConvertError");
  EXPECT_EQ(ExceptionClassName(EDivByZero("x")), "EDivByZero");
  // A type outside the named ones is reported under the general name.
  EXPECT_EQ(ExceptionClassName(std::runtime_error("x")), "Exception");
}

}  // namespace
}  // namespace numbers_test
}  // namespace qv
