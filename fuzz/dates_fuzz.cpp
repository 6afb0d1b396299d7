// Date texts as files, scripts and peers give them: the strict reader gives
// back what its own writer wrote, the loose reader always lands inside
// 0001-01-01 .. 9999-12-31, and writing a date-time through any pattern stays
// proportional to the pattern.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dates.h"
#include "core/text.h"
#include "support/checks.h"

namespace {

// The strict reader's own forms: a date, a date and time, a time alone.
void CheckStrict(const std::string& text) {
  qv::TDateTime t = qv::ParseYmdDateTime(text);
  if (t == 0) return;  // unreadable (or 1899-12-30 00:00, the same answer)
  std::string trimmed = qv::Trim(text);
  std::string written = trimmed.size() == 10  ? qv::FormatDateYmd(t)
                        : trimmed.size() == 8 ? qv::FormatTimeHms(t)
                                              : qv::FormatDateTimeYmdHms(t);
  qvfuzz::Check(qv::ParseYmdDateTime(written) == t);
  qv::CombineTextDateWithTime(text, 0.5);
  qv::CombineDateWithTextTime(text, 45000.25);
}

void CheckLoose(const std::string& text) {
  qv::TDateTime t = qv::ParseLooseDateTime(text);
  qvfuzz::Check(t >= 1.0 && t < 2958466.0);
  int year, month, day;
  qv::DecodeDate(t, year, month, day);
  qvfuzz::Check(year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31);
  // The text as a pattern: each character writes at most a few.
  std::string out = qv::FormatDateTime(text, t);
  qvfuzz::Check(out.size() <= 2 * text.size());
}

// Any 8 bytes as a date-time: the decoders and writers take values that are
// no dates (NaN, infinities, huge magnitudes) without fault.
void CheckRaw(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return;
  double t, u;
  std::memcpy(&t, data, sizeof t);
  std::memcpy(&u, data + 8, sizeof u);
  int y, mo, d, h, mi, s, ms;
  qv::DecodeDateTime(t, y, mo, d, h, mi, s, ms);
  qv::DayOfWeek(t);
  qv::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz d m yy h n s", t);
  qv::FormatDateTimeYmdHms(t);
  qv::DateTimeToDigits17(t);
  qv::VrtToUnixTime(t);
  qv::AddToDateTime(t, u);
  std::int64_t seconds;
  std::memcpy(&seconds, data, sizeof seconds);
  qv::SecondsToDurationText(seconds);
  qv::UnixTimeToDateTime(seconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckStrict(text);
  CheckLoose(text);
  CheckRaw(data, size);
  return 0;
}
