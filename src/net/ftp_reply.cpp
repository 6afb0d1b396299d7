/*
 * Cuts the control connection's bytes into lines and picks values out of them. Bytes enter the
 * line buffer through FreeArea and then Commit, and NextLine takes them out again, shifting the
 * rest to the front. The parsers keep no state: each walks its text with an index checked against
 * the size before every read. Those that read a value after the code share AfterCode, so they
 * accept the whole reply line.
 */
#include "net/ftp_reply.h"

#include <cstring>
#include <limits>

#include "core/dates.h"
#include "core/text.h"

namespace qv {

namespace {

// The digits of text[from, from + count) as a number; false when one is not a digit.
bool DigitsAt(const std::string& text, size_t from, size_t count, int& value) {
  // Callers ask for four digits at most, so the number cannot overflow. On false, value may hold
  // the digits read so far.
  if (from + count > text.size()) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (!IsDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// The reply without its code: what follows the leading digits and one separator.
std::string AfterCode(const std::string& reply) {
  size_t i = 0;
  while (i < reply.size() && IsDigit(reply[i])) ++i;
  // The separator may be any character, so "213 5" and "213-5" both leave "5".
  if (i < reply.size()) ++i;
  return reply.substr(i);
}

}  // namespace

// ---- the line buffer ----------------------------------------------------------------

char* TFtpLineBuffer::FreeArea(int& room) {
  // At most 4095 of the 4096 bytes are offered; a full buffer gives a room of 0.
  room = kHeld - count_;
  if (room < 0) room = 0;
  return data_ + count_;
}

// The bytes must already stand where FreeArea pointed. A count of zero or less, such as a failed
// receive, changes nothing.
void TFtpLineBuffer::Commit(int count) {
  if (count <= 0) return;
  count_ += count;
  if (count_ > kHeld) count_ = kHeld;
}

// Answers the position of the LF and sets next just behind it. In "a", LF, "b", CR, LF the end is
// at 1 with acceptLF; without it the bare LF is passed over and the end is at 4. Each search
// resumes behind the last hit, which keeps the scan linear.
int TFtpLineBuffer::FindEnd(bool acceptLF, int& next) const {
  const void* hit = std::memchr(data_, '\n', static_cast<size_t>(count_));
  while (hit) {
    int at = static_cast<int>(static_cast<const char*>(hit) - data_);
    if (acceptLF || (at > 0 && data_[at - 1] == '\r')) {
      next = at + 1;
      return at;
    }
    hit = std::memchr(data_ + at + 1, '\n', static_cast<size_t>(count_ - at - 1));
  }
  return -1;
}

// For "250 OK" with CR LF, the end moves back from 7 to 6 and eight bytes are consumed. An empty
// line is still a line: true with empty text.
bool TFtpLineBuffer::NextLine(bool acceptLF, std::string& line) {
  int next = 0;
  int end = FindEnd(acceptLF, next);
  if (end < 0) return false;
  while (end > 0 && (data_[end - 1] == '\r' || data_[end - 1] == '\n')) --end;
  line.assign(data_, static_cast<size_t>(end));
  // The two ranges may overlap, which memmove allows and memcpy does not. Pointers from an earlier
  // FreeArea no longer mark the free area afterwards.
  std::memmove(data_, data_ + next, static_cast<size_t>(count_ - next));
  count_ -= next;
  return true;
}

bool TFtpLineBuffer::Full(bool acceptLF) const {
  int next = 0;
  return count_ >= kHeld && FindEnd(acceptLF, next) < 0;
}

// ---- reply texts -----------------------------------------------------------------------

bool FtpReplyCode(const std::string& line, int& code, bool& final) {
  code = 0;
  final = false;
  if (line.empty() || !IsDigit(line[0])) return false;
  size_t i = 0;
  while (i < line.size() && IsDigit(line[i])) {
    // Nine digits reach 999999999, which fits an int; further digits are skipped but not counted.
    if (i < 9) code = code * 10 + (line[i] - '0');
    ++i;
  }
  // "230-Welcome" gives 230 and not final, as more lines follow; "230 Welcome" and a bare "230"
  // are final.
  final = i >= line.size() || line[i] != '-';
  return true;
}

// The outputs are written only after all six numbers passed, so a false answer leaves them alone.
// Blanks around the numbers are allowed, and no closing bracket is asked for.
bool ParsePasvReply(const std::string& reply, std::string& address, int& port) {
  size_t open = reply.find('(');
  if (open == std::string::npos) return false;
  int numbers[6];
  size_t i = open + 1;
  for (int n = 0; n < 6; ++n) {
    while (i < reply.size() && reply[i] == ' ') ++i;
    if (i >= reply.size() || !IsDigit(reply[i])) return false;
    int value = 0;
    int digits = 0;
    while (i < reply.size() && IsDigit(reply[i])) {
      // Stopping at the fourth digit keeps value at 999 or less, whatever length of digits the
      // server sends.
      if (++digits > 3) return false;
      value = value * 10 + (reply[i] - '0');
      ++i;
    }
    if (value > 255) return false;
    numbers[n] = value;
    while (i < reply.size() && reply[i] == ' ') ++i;
    if (n < 5) {
      if (i >= reply.size() || reply[i] != ',') return false;
      ++i;
    }
  }
  address = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) +
            "." + std::to_string(numbers[3]);
  // The fifth number is the high byte: 19 and 137 give 19 * 256 + 137 = 5001.
  port = ((numbers[4] << 8) | numbers[5]) & 0xFFFF;
  return true;
}

TDateTime ParseMdtmTime(const std::string& text) {
  if (text.size() < 14) return 0;
  int year, month, day;
  if (!DigitsAt(text, 0, 4, year) || !DigitsAt(text, 4, 2, month) || !DigitsAt(text, 6, 2, day)) return -1;
  // These checks come before the encoding because they answer 0, not -1: month 13 gives 0, while
  // 30 February passes them and fails below with -1.
  if (month == 0 || month > 12) return 0;
  if (day == 0 || day > 31) return 0;
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) return -1;
  int hour, minute, second, ms = 0;
  if (!DigitsAt(text, 8, 2, hour) || !DigitsAt(text, 10, 2, minute) || !DigitsAt(text, 12, 2, second)) return -1;
  // Position 14 is the separator and may be any character. With fewer than three digits behind it
  // the fraction is ignored and ms stays 0.
  if (text.size() >= 18 && !DigitsAt(text, 15, 3, ms)) return -1;
  TDateTime time;
  if (!TryEncodeTime(hour, minute, second, ms, time)) return -1;
  // Before day zero the time of day counts away from zero: day -2 at 06:00 is -2.25, not -1.75.
  return date >= 0 ? date + time : date - time;
}

std::int64_t ParseSizeReply(const std::string& reply) {
  std::string rest = AfterCode(reply);
  size_t i = 0;
  while (i < rest.size() && IsBlankChar(rest[i])) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) negative = rest[i++] == '-';
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (; i < rest.size() && IsDigit(rest[i]); ++i) {
    int d = rest[i] - '0';
    // Tested before multiplying, so the product cannot overflow. Once at the limit the value stays
    // there through any further digits.
    value = value > (limit - d) / 10 ? limit : value * 10 + d;
  }
  return negative ? -value : value;
}

// 257 "/a""b" gives /a"b. Without a closing quote the text runs to the end of the reply.
std::string ExtractQuotedDir(const std::string& reply) {
  std::string rest = AfterCode(reply);
  size_t open = rest.find('"');
  if (open == std::string::npos) return "";
  std::string dir;
  for (size_t i = open + 1; i < rest.size(); ++i) {
    if (rest[i] != '"') {
      dir.push_back(rest[i]);
    } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
      dir.push_back('"');
      ++i;
    } else {
      break;
    }
  }
  return dir;
}

std::string WordAfterCode(const std::string& reply) {
  std::string rest = TrimLeft(AfterCode(reply));
  size_t end = 0;
  while (end < rest.size() && !IsBlankChar(rest[end])) ++end;
  return rest.substr(0, end);
}

void ParseMd5Reply(const std::string& reply, std::string& file, std::string& md5) {
  file.clear();
  md5.clear();
  std::string rest = TrimLeft(AfterCode(reply));
  size_t after = 0;
  if (!rest.empty() && rest[0] == '"') {
    size_t i = 1;
    for (; i < rest.size(); ++i) {
      if (rest[i] != '"') {
        file.push_back(rest[i]);
      } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
        file.push_back('"');
        ++i;
      } else {
        break;
      }
    }
    // Steps over the closing quote. When there is none, it stays at the end, where substr still
    // works and gives an empty checksum.
    after = i < rest.size() ? i + 1 : i;
  } else {
    while (after < rest.size() && !IsBlankChar(rest[after])) ++after;
    file = rest.substr(0, after);
  }
  std::string tail = TrimLeft(rest.substr(after));
  size_t end = 0;
  while (end < tail.size() && !IsBlankChar(tail[end])) ++end;
  md5 = tail.substr(0, end);
}

// Flags are only added, so the caller can collect them over all lines of one answer. The long MDTM
// form sets its own flag and not the plain one.
void ScanFeatLine(const std::string& line, TFtpFeatures& features, std::string& mlstFacts) {
  const std::string text = Trim(line);
  if (StartsStr("MDTM YYYYMMDDHHMMSS[+-TZ]", text)) features |= ftpFeatMdtmSet;
  if (text == "MDTM") features |= ftpFeatMdtm;
  if (text == "SIZE") features |= ftpFeatSize;
  if (text == "REST STREAM") features |= ftpFeatRestStream;
  if (StartsStr("MLST", text)) {
    features |= ftpFeatMlst;
    // A bare "MLST" has four characters, and substr from position 5 would throw on it.
    mlstFacts = Trim(text.size() > 5 ? text.substr(5, 99) : std::string());
  }
  if (text == "MFMT") features |= ftpFeatMfmt;
  if (text == "MD5") features |= ftpFeatMd5;
}

std::vector<std::string> SplitDisplayBlock(const char* data, int count) {
  std::vector<std::string> pieces;
  if (!data || count <= 0) return pieces;
  int start = 0;
  for (int i = 0; i <= count; ++i) {
    // The position behind the last byte counts as a line end, so an unfinished last line is kept;
    // it is tested first, so data[count] is never read. In "ab", CR, LF, "cd" the LF finds an
    // empty piece and drops it.
    if (i == count || data[i] == '\r' || data[i] == '\n') {
      if (i > start) pieces.emplace_back(data + start, static_cast<size_t>(i - start));
      start = i + 1;
    }
  }
  return pieces;
}

}  // namespace qv
