/*
 * Turns numbers into text and text into numbers, and does integer and floating point arithmetic
 * that throws where the plain operators would overflow or divide by zero. Decimal output starts
 * from the digits std::to_chars gives, which are then rounded and laid out as characters, so no
 * further binary arithmetic disturbs them except when a scientific picture scales its mantissa.
 * Picture formatting splits a picture into sections, analyses them, keeps the result in a store
 * per thread and renders the digits into the chosen section. Parsing runs through one scanner
 * before std::from_chars; the Try functions report failure as false, and the Def and throwing
 * forms are built on them.
 */
#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/exceptions.h"
#include "core/text.h"

namespace qv {

namespace {

// 2^63 as a double; valid int64 doubles are strictly below it and at least -2^63.
constexpr double kTwo63 = 9223372036854775808.0;

// Must run before a cast to int64, since casting a double outside that range is undefined in C++.
// The upper bound is excluded because 2^63 itself does not fit, while -2^63 does.
void CheckInt64Range(double value, const char* what) {
  if (!std::isfinite(value) || value >= kTwo63 || value < -kTwo63) {
    throw EInvalidOp(std::string("Invalid floating point operation (") + what + ")");
  }
}

// Decimal digits of |value| rounded half away from zero at `decimals` places
// after the point, taken from 18 significant digits. intDigits has no leading
// zeros ("" for zero); fracDigits has exactly `decimals` digits.
void RoundedDigits(double value, int decimals, std::string& intDigits, std::string& fracDigits) {
  // Both results are set to zero first, so the early returns below already leave a valid answer.
  intDigits.clear();
  fracDigits.assign(static_cast<size_t>(decimals), '0');
  double a = std::fabs(value);
  if (a == 0.0 || !std::isfinite(a)) return;
  char buf[64];
  // Precision 17 counts the digits after the point, which makes 18 with the leading one.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
  std::string s(buf, res.ptr);
  size_t ePos = s.find('e');
  int exp10 = std::stoi(s.substr(ePos + 1));
  std::string mant;  // 18 digits: d.ddd... without the point
  for (size_t i = 0; i < ePos; ++i)
    if (s[i] != '.') mant += s[i];
  // Digit k of mant has weight 10^(exp10 - k). Keep digits with weight >= 10^-decimals.
  int keep = exp10 + 1 + decimals;  // number of mantissa digits kept
  std::string digits;               // the kept digits, as an integer count of 10^-decimals
  // With 2 decimals, 0.0004 has exponent -4 and keep is -1, so even its first digit lies beyond
  // the rounding digit. At keep 0 rounding still matters: 0.006 keeps no digit, but its 6 rounds
  // up to 0.01.
  if (keep < 0) return;             // far below the rounding position: zero
  if (keep >= static_cast<int>(mant.size())) {
    // The mantissa ends before the last wanted place, so zeros fill up: 1e20 with 2 decimals has
    // keep 23 and gets 5 zeros.
    digits = mant + std::string(static_cast<size_t>(keep) - mant.size(), '0');
  } else {
    digits = mant.substr(0, static_cast<size_t>(keep));
    if (mant[static_cast<size_t>(keep)] >= '5') {
      // carry
      int i = static_cast<int>(digits.size()) - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
      // i is below 0 when every kept digit was a 9 or none was kept. 9.996 at 2 decimals keeps
      // "999", which turns to "000" and gets a 1 in front: "1000", read as 10.00.
      if (i >= 0)
        ++digits[static_cast<size_t>(i)];
      else
        digits.insert(digits.begin(), '1');
    }
  }
  // Pad on the left so there are at least decimals+1 digits.
  if (digits.size() < static_cast<size_t>(decimals) + 1)
    digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
  // The padding above guarantees at least one digit before the split: "1" at 2 decimals became
  // "001" and gives "0" and "01".
  intDigits = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  fracDigits = digits.substr(digits.size() - static_cast<size_t>(decimals));
  size_t nz = intDigits.find_first_not_of('0');
  intDigits = nz == std::string::npos ? std::string() : intDigits.substr(nz);
}

// Empty texts count as zero too, which matters because RoundedDigits gives "" for an integer part
// of zero.
bool AllZero(const std::string& a, const std::string& b) {
  return a.find_first_not_of('0') == std::string::npos && b.find_first_not_of('0') == std::string::npos;
}

// Parses [blanks][sign]digits... per the rules in the header; allowFloat adds
// fraction and exponent. On success `number` holds the bare text (sign kept, no '+').
bool ScanNumber(const std::string& text, bool allowFloat, std::string& number) {
  size_t i = 0, n = text.size();
  while (i < n && IsBlankChar(text[i])) ++i;
  size_t end = n;
  while (end > i && IsBlankChar(text[end - 1])) --end;
  number.clear();
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    // A plus is dropped rather than copied because std::from_chars, which reads the result,
    // accepts only a minus.
    if (text[i] == '-') number += '-';
    ++i;
  }
  size_t intStart = i;
  while (i < end && text[i] >= '0' && text[i] <= '9') number += text[i++];
  size_t intDigits = i - intStart;
  size_t fracDigits = 0;
  if (allowFloat && i < end && text[i] == '.') {
    number += text[i++];
    size_t fracStart = i;
    while (i < end && text[i] >= '0' && text[i] <= '9') number += text[i++];
    fracDigits = i - fracStart;
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, "." and a lone sign do
  // not.
  if (intDigits + fracDigits == 0) return false;
  if (allowFloat && i < end && (text[i] == 'e' || text[i] == 'E')) {
    number += 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') number += '-';
      ++i;
    }
    size_t expStart = i;
    while (i < end && text[i] >= '0' && text[i] <= '9') number += text[i++];
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused instead of being read
    // as 1.
    if (i == expStart) return false;
  }
  // Anything left over, such as the letter in "12a", makes the whole text fail; no leading part is
  // accepted.
  return i == end;
}

}  // namespace

// The program's own exceptions are asked first and name themselves; standard ones are mapped to a
// matching name, and the rest fall back to "Exception".
std::string ExceptionClassName(const std::exception& e) {
  if (auto q = dynamic_cast<const Exception*>(&e)) return q->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "ERangeError";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "EConvertError";
  return "Exception";
}

// Ties follow the floating point rounding mode, by default to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4. This differs from FormatFixed, which rounds ties away from zero.
std::int64_t Round(double value) {
  CheckInt64Range(std::nearbyint(value), "Round");
  return static_cast<std::int64_t>(std::nearbyint(value));
}

// Cuts toward zero, so -2.7 gives -2. NaN, infinities and results outside int64 throw EInvalidOp.
std::int64_t Trunc(double value) {
  CheckInt64Range(std::trunc(value), "Trunc");
  return static_cast<std::int64_t>(std::trunc(value));
}

// Two errors are possible: EInvalidOp from Round when the value does not even fit int64,
// ERangeError when it fits there but not in 32 bits.
std::int32_t Round32(double value) {
  std::int64_t r = Round(value);
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    throw ERangeError("Range check error");
  return static_cast<std::int32_t>(r);
}

// The range is tested after the cut, so 2147483647.9 still passes here, while Round32 throws for
// it.
std::int32_t Trunc32(double value) {
  std::int64_t r = Trunc(value);
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    throw ERangeError("Range check error");
  return static_cast<std::int32_t>(r);
}

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0.0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  size_t ePos = s.find('e');
  int exp10 = std::stoi(s.substr(ePos + 1));
  std::string digits;
  for (size_t i = 0; i < ePos; ++i)
    if (s[i] != '.') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  // Exponents -4 to 14 are written plainly, others with an E: 0.0001 stays as it is, 0.00001
  // becomes "1E-5" and 1e15 becomes "1E15".
  if (exp10 >= -4 && exp10 <= 14) {
    if (exp10 < 0) {
      // For 0.00123 the exponent is -3, so two zeros stand between the point and "123".
      out += "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exp10 + 1) {
      // Trailing zeros stripped above are put back when they belong to the integer part: 1200 has
      // digits "12" and exponent 3, so two zeros return.
      out += digits + std::string(static_cast<size_t>(exp10 + 1) - digits.size(), '0');
    } else {
      out += digits.substr(0, static_cast<size_t>(exp10) + 1) + "." + digits.substr(static_cast<size_t>(exp10) + 1);
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp10);
  }
  return out;
}

// Decimals outside 0 to 18 are moved to the nearest limit, and NaN or infinity gives the same
// words as FloatToStr.
std::string FormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  if (!std::isfinite(value)) return FloatToStr(value);
  std::string ip, fp;
  RoundedDigits(value, decimals, ip, fp);
  std::string out;
  // The sign depends on the rounded digits, not on the value, so -0.001 with 2 decimals is "0.00"
  // and not "-0.00".
  if (value < 0 && !AllZero(ip, fp)) out += '-';
  out += ip.empty() ? "0" : ip;
  if (decimals > 0) out += "." + fp;
  return out;
}

// Gives |value| rounded to a whole number of units of 10^-decimals, by the same rule as
// RoundedDigits, so the two must change together. 1.25 with 1 decimal keeps the digits 12, sees
// the 5 and counts 13. The sign is lost and left to the caller. On a false result count must not
// be used: it may be untouched or partly set.
bool FixedCount(double value, int decimals, std::uint64_t& count) {
  const double a = std::fabs(value);
  if (!std::isfinite(a) || decimals < 0 || decimals > 18) return false;
  count = 0;
  if (a == 0.0) return true;
  // The 18 significant digits RoundedDigits rounds from, without a string.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
  const char* e = std::find(buf, res.ptr, 'e');
  const bool negativeExponent = e + 1 < res.ptr && e[1] == '-';
  int exponent = 0;
  // to_chars always writes a sign after the e, so the digits start at e + 2; from_chars would
  // refuse a plus, hence the separate sign test.
  std::from_chars(e + 2, res.ptr, exponent);
  if (negativeExponent) exponent = -exponent;
  char mantissa[24];
  int digits = 0;
  for (const char* p = buf; p < e && digits < 24; ++p)
    if (*p != '.') mantissa[digits++] = *p;
  const int keep = exponent + 1 + decimals;
  if (keep < 0) return true;
  // Up to 18 digits stay below 10^18 and fit the 64-bit count; a longer number is refused rather
  // than padded.
  if (keep > 18) return false;
  for (int i = 0; i < keep; ++i) count = count * 10 + static_cast<std::uint64_t>(i < digits ? mantissa[i] - '0' : 0);
  if (keep < digits && mantissa[keep] >= '5') ++count;
  return count < 1000000000000000000ULL;
}

namespace {

// One section of a picture, analysed.
struct PictureSection {
  // The raw section, quotes included, because Render walks it again to place the literals.
  std::string text;
  int intZeros = 0;       // "0" placeholders before the point, from the first "0"
  int fracZeros = 0;      // "0" placeholders after the point
  int fracTotal = 0;      // all placeholders after the point
  bool hasPoint = false;
  bool thousands = false;
  bool scientific = false;
  // Zeros after the exponent mark: the least number of exponent digits shown.
  int expDigits = 0;
  // Set by "E+", which shows a plus on exponents that are not negative; "E-" shows only a minus.
  bool expPlus = false;
};

// A semicolon inside quotes does not split, and the quotes are kept for the later passes. There is
// at least one section even for an empty picture, so index 0 exists in the result.
std::vector<std::string> SplitSections(const std::string& picture) {
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : picture) {
    if (quote) {
      if (c == quote) quote = 0;
      sections.back() += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      sections.back() += c;
    } else if (c == ';') {
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  return sections;
}

// One walk over the section that counts placeholders and skips quoted text. Render repeats the
// same walk, so both must agree on what is a quote, an exponent mark or a placeholder.
PictureSection Analyse(const std::string& text) {
  PictureSection s;
  s.text = text;
  char quote = 0;
  bool afterPoint = false, seenZero = false, inExp = false;
  int intPlaceholdersAfterFirstZero = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // Zeros right after the exponent mark are its width, not digit placeholders. The first other
    // character ends the exponent and is then handled below as usual.
    if (inExp) {
      if (c == '0') ++s.expDigits;
      else inExp = false;
      if (inExp) continue;
    }
    // An E counts as an exponent mark only when a sign follows; otherwise it is a literal letter.
    if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') &&
        !s.scientific) {
      s.scientific = true;
      s.expPlus = text[i + 1] == '+';
      ++i;
      inExp = true;
      continue;
    }
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      s.hasPoint = true;
    } else if (c == ',') {
      // A comma anywhere before the point turns on grouping; its position has no effect.
      if (!afterPoint) s.thousands = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++s.fracTotal;
        if (c == '0') s.fracZeros = s.fracTotal;  // a "0" forces every digit before it too
      } else {
        // From the first "0" on, a "#" also forces a digit: "#,##0" needs one integer digit, "0##"
        // needs three.
        if (c == '0') seenZero = true;
        if (seenZero) ++intPlaceholdersAfterFirstZero;
      }
    }
  }
  s.intZeros = intPlaceholdersAfterFirstZero;
  return s;
}

// Expects bare digits without a sign. A comma follows each digit that has a multiple of three
// digits after it: "1234567" becomes "1,234,567".
std::string GroupThousands(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[static_cast<size_t>(i)];
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

// Writes the section with the given digit texts: literals stay where they are,
// the integer digits appear at the first placeholder, the fraction at the point.
std::string Render(const PictureSection& s, const std::string& intText, const std::string& fracText,
                   const std::string& expText, bool minus) {
  std::string out;
  // The minus goes before everything, literals included: -5 in "$0" gives "-$5".
  if (minus) out += '-';
  const std::string& t = s.text;
  char quote = 0;
  bool intWritten = false, afterPoint = false, expWritten = false;
  size_t fracPos = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (quote) {
      if (c == quote) quote = 0;
      else out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (s.scientific && !expWritten && (c == 'E' || c == 'e') && i + 1 < t.size() &&
        (t[i + 1] == '+' || t[i + 1] == '-')) {
      if (!intWritten) {
        out += intText;
        intWritten = true;
      }
      out += c;
      // The text brings its own sign, so the picture's sign and its zeros are skipped below.
      out += expText;
      expWritten = true;
      ++i;
      while (i + 1 < t.size() && t[i + 1] == '0') ++i;
      continue;
    }
    if (c == '0' || c == '#' || c == ',') {
      // The whole integer part is written at the first placeholder, whatever its length, so no
      // digit is lost when the picture has fewer places. Later placeholders and commas before the
      // point write nothing.
      if (!afterPoint) {
        if (!intWritten) {
          out += intText;
          intWritten = true;
        }
      } else if (c != ',') {
        // Each fraction placeholder uses up one digit; those whose trailing zeros were dropped
        // write nothing.
        if (fracPos < fracText.size()) out += fracText[fracPos];
        ++fracPos;
      }
      continue;
    }
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      if (!intWritten) {
        out += intText;
        intWritten = true;
      }
      // Without fraction digits the point goes too: 2 in "0.##" is "2".
      if (!fracText.empty()) out += '.';
      continue;
    }
    out += c;
  }
  // A section with neither integer placeholder nor point still shows the number, after its
  // literals.
  if (!intWritten) out += intText;
  return out;
}

}  // namespace

namespace {

// The analysed sections of a picture. The program formats with a few fixed
// pictures, very often (every position a bot puts into words), so each is
// analysed once per thread; pictures from scripts may be many, so the store is
// emptied when it holds 64.
const std::vector<PictureSection>& AnalysedPicture(const std::string& picture) {
  // One store per thread, so lookups need no lock.
  thread_local std::unordered_map<std::string, std::vector<PictureSection>> analysed;
  auto it = analysed.find(picture);
  if (it != analysed.end()) return it->second;
  // Clearing destroys the sections handed out earlier, so a caller must be done with its reference
  // before the next call on the same thread. The test precedes the insertion, which keeps the
  // store at 64 pictures at most.
  if (analysed.size() >= 64) analysed.clear();
  std::vector<PictureSection> sections;
  for (const std::string& text : SplitSections(picture)) sections.push_back(Analyse(text));
  return analysed.emplace(picture, std::move(sections)).first->second;
}

}  // namespace

// Sections are, in order, for positive, negative and zero values. The section is chosen by the
// sign first and again once the rounded digits are known.
std::string FormatFloat(const std::string& picture, double value) {
  if (!std::isfinite(value)) return FloatToStr(value);
  if (picture.empty()) return FloatToStr(value);
  const std::vector<PictureSection>& sections = AnalysedPicture(picture);
  // A negative section writes its own sign: -5 in "0;(0)" gives "(5)". If it is missing or empty,
  // the first section serves with a minus in front.
  size_t idx = (value < 0 && sections.size() > 1 && !sections[1].text.empty()) ? 1 : 0;
  const PictureSection* s = &sections[idx];
  bool minus = value < 0 && idx == 0;

  // A lambda because the digits must be made anew when the zero test below switches to a section
  // with other decimals.
  auto digitsFor = [](const PictureSection& sec, double v, std::string& ip, std::string& fp,
                      std::string& ex) {
    ex.clear();
    if (sec.scientific) {
      double a = std::fabs(v);
      int exp10 = 0;
      // The mantissa shows as many integer digits as the section forces, at least one. In
      // "00.0E+0", 1234 has exponent 3, lowered by 1 to 2, and the mantissa 12.34 gives "12.3E+2".
      int mantInt = std::max(1, sec.intZeros);
      if (a != 0.0) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
        std::string str(buf, res.ptr);
        exp10 = std::stoi(str.substr(str.find('e') + 1)) - (mantInt - 1);
        double m = a / std::pow(10.0, exp10);
        RoundedDigits(m, sec.fracTotal, ip, fp);
        if (static_cast<int>(ip.size()) > mantInt) {  // rounding carried over
          // In "0.00E+00", 9.996 rounds to 10.00, one integer digit too many. Raising the exponent
          // and rounding 0.9996 instead gives "1.00E+01".
          ++exp10;
          RoundedDigits(a / std::pow(10.0, exp10), sec.fracTotal, ip, fp);
        }
      } else {
        RoundedDigits(0.0, sec.fracTotal, ip, fp);
      }
      std::string e = std::to_string(std::abs(exp10));
      if (static_cast<int>(e.size()) < sec.expDigits) e.insert(0, static_cast<size_t>(sec.expDigits) - e.size(), '0');
      ex = (exp10 < 0 ? "-" : (sec.expPlus ? "+" : "")) + e;
    } else {
      RoundedDigits(v, sec.fracTotal, ip, fp);
    }
  };

  std::string ip, fp, ex;
  digitsFor(*s, value, ip, fp, ex);
  // Tested on the rounded digits, so -0.001 in "0.00" counts as zero and shows as "0.00".
  if (AllZero(ip, fp)) {
    // A value that shows as zero takes the zero section, or the first, unsigned.
    minus = false;
    if (sections.size() > 2 && !sections[2].text.empty()) {
      s = &sections[2];
      digitsFor(*s, 0.0, ip, fp, ex);
    } else if (idx != 0) {
      // A negative value that rounds to zero must not keep the look of the negative section, such
      // as its brackets.
      s = &sections[0];
      digitsFor(*s, 0.0, ip, fp, ex);
    }
  }
  // Optional fraction digits ("#") drop their trailing zeros.
  while (static_cast<int>(fp.size()) > s->fracZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
  // This also turns the empty integer part of zero into "0" where the picture asks for it; with
  // only "#" it stays empty.
  if (static_cast<int>(ip.size()) < s->intZeros) ip.insert(0, static_cast<size_t>(s->intZeros) - ip.size(), '0');
  // Grouping comes after the padding so that the added zeros are grouped as well: 5 in "0,000"
  // gives "0,005".
  if (s->thousands) ip = GroupThousands(ip);
  return Render(*s, ip, fp, ex, minus);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// digits is a minimum, not a limit: 255 with 4 gives "00FF", and a longer number is not cut. The
// loop runs at least once, so 0 gives "0".
std::string IntToHex(std::uint64_t value, int digits) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
  return out;
}

bool TryStrToInt64(const std::string& text, std::int64_t& value) {
  std::string number;
  if (!ScanNumber(text, false, number)) return false;
  std::int64_t v = 0;
  auto res = std::from_chars(number.data(), number.data() + number.size(), v);
  // The scanner checks only the form; a number too large for int64 is caught here. value keeps its
  // old content on every failure.
  if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return false;
  value = v;
  return true;
}

bool TryStrToInt(const std::string& text, std::int32_t& value) {
  std::int64_t v;
  if (!TryStrToInt64(text, v)) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Only digits, a point and an exponent are read, independent of the locale; words such as "INF"
// fail in the scanner, and "1e999" fails as out of range.
bool TryStrToFloat(const std::string& text, double& value) {
  std::string number;
  if (!ScanNumber(text, true, number)) return false;
  double v = 0;
  auto res = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != number.data() + number.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The fallback also stands in for well-formed numbers outside 32 bits, such as "3000000000".
std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback) {
  std::int32_t v;
  return TryStrToInt(text, v) ? v : fallback;
}

std::int64_t StrToInt64Def(const std::string& text, std::int64_t fallback) {
  std::int64_t v;
  return TryStrToInt64(text, v) ? v : fallback;
}

double StrToFloatDef(const std::string& text, double fallback) {
  double v;
  return TryStrToFloat(text, v) ? v : fallback;
}

std::int32_t StrToInt(const std::string& text) {
  std::int32_t v;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

std::int64_t StrToInt64(const std::string& text) {
  std::int64_t v;
  if (!TryStrToInt64(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

double StrToFloat(const std::string& text) {
  double v;
  if (!TryStrToFloat(text, v)) throw EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

namespace {

// Widths and precisions of Format directives are at most this.
constexpr int kMaxFormatField = 1000;

// The digits of a width or precision; kMaxFormatField + 1 for anything larger.
int FormatFieldValue(const std::string& digits) {
  int value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Stopping here keeps value small, so a long run of digits cannot overflow the int. Empty text
    // gives 0.
    if (value > kMaxFormatField) return kMaxFormatField + 1;
  }
  return value;
}

// snprintf of one directive into a buffer of the size it needs.
template <class T>
std::string PrintfText(const std::string& directive, T value) {
  // The type of value must match the directive's conversion, since snprintf cannot check it: long
  // long for "ll" forms, double for the floating ones.
  char small[128];
  int length = std::snprintf(small, sizeof small, directive.c_str(), value);
  if (length < 0) throw EConvertError("Format '" + directive + "' invalid or incompatible with argument");
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
  // snprintf returns the length without the closing zero, so the second call gets one character
  // more, which is cut off again afterwards.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), directive.c_str(), value);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

// Takes arguments from left to right, one per directive; "%%" takes none. Too few arguments, a
// wrong type or an unknown letter throw EConvertError, while surplus arguments are ignored.
std::string FormatV(const std::string& format, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  size_t i = 0, n = format.size();
  auto take = [&]() -> const FormatArg& {
    if (next >= args.size()) throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
    return args[next++];
  };
  while (i < n) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < n && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t start = i++;
    std::string flags;
    while (i < n && (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '0' || format[i] == '#'))
      flags += format[i++];
    std::string width;
    while (i < n && format[i] >= '0' && format[i] <= '9') width += format[i++];
    std::string prec;
    bool hasPrec = false;
    if (i < n && format[i] == '.') {
      hasPrec = true;
      ++i;
      while (i < n && format[i] >= '0' && format[i] <= '9') prec += format[i++];
    }
    if (i >= n) throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
    // A width or precision past the limit would have the C library build a text
    // of gigabytes; it is refused like any other bad directive.
    if (FormatFieldValue(width) > kMaxFormatField || FormatFieldValue(prec) > kMaxFormatField)
      throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
    char conv = format[i++];
    std::string directive = "%" + flags + width + (hasPrec ? "." + prec : "");
    const FormatArg& a = take();
    switch (conv) {
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        long long v;
        if (auto p = std::get_if<std::int64_t>(&a)) v = *p;
        else if (auto q = std::get_if<std::uint64_t>(&a)) v = static_cast<long long>(*q);
        else throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
        std::string f = directive + "ll" + (conv == 'u' ? 'u' : conv);
        if ((conv == 'x' || conv == 'X') && v < 0) v = v & 0xFFFFFFFFLL;  // 32-bit two's complement
        out += PrintfText(f, v);
        break;
      }
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        double v;
        if (auto p = std::get_if<double>(&a)) v = *p;
        else if (auto q = std::get_if<std::int64_t>(&a)) v = static_cast<double>(*q);
        else if (auto r = std::get_if<std::uint64_t>(&a)) v = static_cast<double>(*r);
        else throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
        // A bare %f or %.nf goes through FormatFixed, so ties round away from zero, a rounded zero
        // has no minus and the default is 2 decimals. With a flag or width the C library formats
        // the value by its own rules.
        if (conv == 'f' && flags.empty() && width.empty()) {
          out += FormatFixed(v, hasPrec ? FormatFieldValue(prec) : 2);
        } else {
          out += PrintfText(directive + conv, v);
        }
        break;
      }
      case 's': {
        auto p = std::get_if<std::string>(&a);
        if (!p) throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
        std::string s = *p;
        // A point without digits sets no limit here, so "%.s" gives the whole text. Lengths and
        // widths count bytes.
        if (hasPrec && !prec.empty()) {
          size_t maxLen = static_cast<size_t>(FormatFieldValue(prec));
          if (s.size() > maxLen) s.resize(maxLen);
        }
        size_t w = static_cast<size_t>(FormatFieldValue(width));
        if (s.size() < w) {
          if (flags.find('-') != std::string::npos) s.append(w - s.size(), ' ');
          else s.insert(0, w - s.size(), ' ');
        }
        out += s;
        break;
      }
      default:
        throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
    }
    (void)start;
  }
  return out;
}

// The builtin works out the exact sum and reports whether it fits, so no undefined signed overflow
// takes place.
std::int32_t CheckedAdd32(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow("Integer overflow");
  return r;
}

std::int32_t CheckedSub32(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow("Integer overflow");
  return r;
}

std::int32_t CheckedMul32(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow("Integer overflow");
  return r;
}

std::int32_t CheckedDiv32(std::int32_t a, std::int32_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  // The lowest int32 divided by -1 would be 2147483648, one more than the type holds.
  if (a == std::numeric_limits<std::int32_t>::min() && b == -1) throw EIntOverflow("Integer overflow");
  return a / b;
}

std::int32_t CheckedMod32(std::int32_t a, std::int32_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  // The remainder by -1 is 0 for any a, and answering directly avoids the division, which is
  // undefined for the lowest value.
  if (b == -1) return 0;
  return a % b;
}

std::int64_t CheckedAdd64(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow("Integer overflow");
  return r;
}

std::int64_t CheckedSub64(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow("Integer overflow");
  return r;
}

std::int64_t CheckedDiv64(std::int64_t a, std::int64_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  if (a == std::numeric_limits<std::int64_t>::min() && b == -1) throw EIntOverflow("Integer overflow");
  return a / b;
}

// The remainder takes the sign of a, as in C++: -7 by 3 gives -1.
std::int64_t CheckedMod64(std::int64_t a, std::int64_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  if (b == -1) return 0;
  return a % b;
}

// Rounds toward minus infinity where C++ cuts toward zero: -7 by 2 has quotient -3 and a
// remainder, with signs that differ, so it gives -4. Nothing is checked: b must not be 0, nor -1
// with the lowest a.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Put around a result to turn a silent NaN or infinity into an exception.
double CheckedFloat(double value) {
  if (std::isnan(value)) throw EInvalidOp("Invalid floating point operation");
  if (std::isinf(value)) throw EOverflow("Floating point overflow");
  return value;
}

double CheckedFloatDiv(double a, double b) {
  // Negative zero matches too. Zero or NaN over zero has no meaningful result and is an invalid
  // operation; other dividends count as division by zero.
  if (b == 0.0) {
    if (a == 0.0 || std::isnan(a)) throw EInvalidOp("Invalid floating point operation");
    throw EZeroDivide("Floating point division by zero");
  }
  // A quotient too large for a double, such as 1e308 by 1e-10, becomes infinite and throws
  // EOverflow here.
  return CheckedFloat(a / b);
}

}  // namespace qv
