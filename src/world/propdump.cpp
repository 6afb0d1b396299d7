#include "world/propdump.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qv {

const char* const kPropdumpHeaderV1 = "propdump version 1";
const char* const kPropdumpHeaderV3 = "propdump version 3";
const char* const kPropdumpHeaderExt1999 = "Extended Quorvel Propdump (c) 1999 Venmarch";
const char* const kPropdumpHeaderExt2002 = "Extended Quorvel Propdump 3.3 (c) 2002 Venmarch";

namespace {

const char kCrDel[] = "\r\x7F";
const char kV3Break[] = "\x80\x7F";

// A trimmed field as a signed 32-bit integer: an optional sign and digits.
bool ParseIntField(const char* begin, const char* end, std::int32_t& value) {
  while (begin < end && IsBlankChar(*begin)) ++begin;
  while (end > begin && IsBlankChar(end[-1])) --end;
  bool negative = false;
  if (begin < end && (*begin == '+' || *begin == '-')) {
    negative = *begin == '-';
    ++begin;
  }
  if (begin == end) return false;
  std::int64_t magnitude = 0;
  for (; begin < end; ++begin) {
    if (*begin < '0' || *begin > '9') return false;
    magnitude = magnitude * 10 + (*begin - '0');
    if (magnitude > 2147483648LL) return false;
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Cuts blank-separated integer fields off the front of a text.
class DumpFieldCursor {
 public:
  DumpFieldCursor(std::string_view text, size_t start) : text_(text), pos_(start) {}

  // The text up to the next blank (the rest when there is none), as an integer.
  bool Next(std::int32_t& value) {
    const size_t blank = text_.find(' ', pos_);
    const size_t end = blank == std::string_view::npos ? text_.size() : blank;
    const bool ok = ParseIntField(text_.data() + pos_, text_.data() + end, value);
    pos_ = blank == std::string_view::npos ? text_.size() : blank + 1;
    return ok;
  }
  size_t Pos() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_;
};

int IntegerFieldCount(TqvPropdumpFormat form) {
  return (PropdumpHasLeadingNumber(form) ? 1 : 0) + 6 + (PropdumpHasTiltRoll(form) ? 2 : 0) + 3;
}

void AppendInt(std::string& out, std::int64_t value) {
  char digits[24];
  auto res = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, res.ptr);
}

// One pass, left to right: CR LF and LF CR are one line break each, a lone CR
// or LF another. Replacing pattern by pattern instead turns a CR beside a
// pair into other bytes ("a\r\r\nb" gained a DEL).
std::string EscapeLineBreaks(const std::string& text, const char* pairEscape) {
  if (!HasLineBreak(text)) return text;
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    const char other = c == '\r' ? '\n' : '\r';
    if (i + 1 < text.size() && text[i + 1] == other) {
      out.append(pairEscape, 2);
      ++i;
    } else {
      out.append(kCrDel, 2);
    }
  }
  return out;
}

// Dumps written by earlier versions of this system hold texts the old escape
// could not give back as DEL DEL, then the text with CR, LF and DEL each
// written as DEL and "r", "n" or "d". Such a text holds no line break (CR, LF,
// nor byte 128 then DEL where that is one), every DEL after the mark stands
// before one of those letters, and there is one at least.
const char kLegacyMark[] = "\x7F\x7F";

bool IsLegacyStuffed(std::string_view text, bool withV3Breaks) {
  if (text.size() < 4 || text.substr(0, 2) != kLegacyMark || text.find_first_of("\r\n") != std::string_view::npos)
    return false;
  if (withV3Breaks && text.find(kV3Break) != std::string_view::npos) return false;
  bool escaped = false;
  for (size_t i = 2; i < text.size(); ++i) {
    if (text[i] != '\x7F') continue;
    if (i + 1 >= text.size()) return false;
    const char code = text[++i];
    if (code != 'r' && code != 'n' && code != 'd') return false;
    escaped = true;
  }
  return escaped;
}

std::string UnstuffLegacy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 2; i < text.size(); ++i) {
    if (text[i] != '\x7F') {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    out += code == 'r' ? '\r' : code == 'n' ? '\n' : '\x7F';
  }
  return out;
}

// CR DEL is a line break, and in a description or an action so is byte 128
// followed by DEL; each reads as CR LF. So does a CR of its own, left where a
// text ran on over a line of the file without DEL: a dump can give back no
// other break, so the text reads the same after it is written again.
std::string Unescape(std::string_view text, bool withV3Breaks) {
  // One pass without an early exit, which the compiler can vectorise; a
  // search for either of two bytes would go a byte at a time.
  unsigned marked = 0;
  for (const char c : text) marked |= static_cast<unsigned>(c == '\x7F') | static_cast<unsigned>(c == '\r');
  if (marked == 0) return std::string(text);
  if (IsLegacyStuffed(text, withV3Breaks)) return UnstuffLegacy(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == '\x7F' && (c == '\r' || (withV3Breaks && c == '\x80'))) {
      out += kCrLf;
      ++i;
    } else if (c == '\r' && next != '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

// Part with 64-bit position and count, both capped to the text (a record
// handed over by a command line may announce more than it holds).
std::string_view CappedPart(std::string_view text, std::int64_t start, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(text.size());
  if (start >= size || count <= 0) return std::string_view();
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(count, size - start)));
}

bool FirstWordIsInteger(std::string_view line) {
  const size_t blank = line.find(' ');
  const size_t end = blank == std::string_view::npos ? line.size() : blank;
  std::int32_t value;
  return ParseIntField(line.data(), line.data() + end, value);
}

}  // namespace

bool PropdumpHasLeadingNumber(TqvPropdumpFormat form) { return form == 2 || form == 4 || form == 5 || form == 6; }

bool PropdumpHasTiltRoll(TqvPropdumpFormat form) { return form == 3 || form == 4 || form == 6; }

bool PropdumpUsesV3Escape(TqvPropdumpFormat form) { return form == 3 || form == 4 || form >= 7; }

std::string EscapePropdumpLineBreaks(const std::string& text) { return EscapeLineBreaks(text, kCrDel); }

std::string EscapePropdumpLineBreaksV3(const std::string& text) { return EscapeLineBreaks(text, kV3Break); }

std::string FormatPropdumpRecord(const TqvRWX* object, TqvPropdumpFormat form, std::int32_t leadingNumber) {
  if (object == nullptr) return std::string();
  const char* pairEscape = PropdumpUsesV3Escape(form) ? kV3Break : kCrDel;
  // Escape only the texts that need it; the rest are used in place. Readers
  // take byte 128 then DEL for a break only in a description or an action,
  // so a model's breaks are always CR DEL.
  std::string escaped[3];
  const std::string* texts[3] = {&object->GetModel(), &object->GetDescription(), &object->GetAction()};
  for (int i = 0; i < 3; ++i) {
    if (HasLineBreak(*texts[i])) {
      escaped[i] = EscapeLineBreaks(*texts[i], i == 0 ? kCrDel : pairEscape);
      texts[i] = &escaped[i];
    }
  }
  std::string out;
  out.reserve(96 + texts[0]->size() + texts[1]->size() + texts[2]->size());
  if (PropdumpHasLeadingNumber(form)) {
    AppendInt(out, form == 5 || form == 6 ? object->GetNumber() : leadingNumber);
    out += ' ';
  }
  for (std::int32_t value : {object->GetOwner(), object->GetTimestamp(), object->WE, object->Altitude, object->NS,
                             object->Yaw}) {
    AppendInt(out, value);
    out += ' ';
  }
  if (PropdumpHasTiltRoll(form)) {
    AppendInt(out, object->Tilt);
    out += ' ';
    AppendInt(out, object->Roll);
    out += ' ';
  }
  for (int i = 0; i < 3; ++i) {
    AppendInt(out, static_cast<std::int64_t>(texts[i]->size()));
    out += ' ';
  }
  for (int i = 0; i < 3; ++i) out += *texts[i];
  return out;
}

namespace {

// The integer fields at the front of a record (12 at most: a leading number,
// six values, tilt and roll, three lengths), and the sum of the lengths (in 64
// bits).
struct RecordFields {
  std::int32_t values[12];
  int count = 0;
  std::int64_t dataLength = 0;
};

// Reads the integer fields at the front of a line; false when one does not
// read or a length is negative. fieldsEnd: where the data begins.
bool ReadRecordFields(std::string_view line, TqvPropdumpFormat form, RecordFields& fields, size_t& fieldsEnd) {
  DumpFieldCursor cursor(line, 0);
  const int fieldCount = IntegerFieldCount(form);
  fields.count = 0;
  fields.dataLength = 0;
  for (int i = 0; i < fieldCount; ++i) {
    std::int32_t value;
    if (!cursor.Next(value) || (i >= fieldCount - 3 && value < 0)) return false;
    if (i >= fieldCount - 3) fields.dataLength += value;
    fields.values[fields.count++] = value;
  }
  fieldsEnd = std::min(cursor.Pos(), line.size());
  return true;
}

bool StartsRecord(std::string_view line, TqvPropdumpFormat form) {
  RecordFields fields;
  size_t end;
  return ReadRecordFields(line, form, fields, end);
}

void SetProblem(std::string* problem, const std::string& text) {
  if (problem != nullptr) *problem = text;
}

// The lines of a list, by index.
class ListLines {
 public:
  using Pos = int;
  explicit ListLines(const TStringList& list) : list_(list) {}
  Pos Begin() const { return 0; }
  bool AtEnd(Pos pos) const { return pos >= list_.Count(); }
  // The line at pos (which is not the end), and where the next one begins.
  std::string_view Cut(Pos pos, Pos& next) const {
    next = pos + 1;
    return list_[pos];
  }
  static int Index(Pos pos) { return pos; }

 private:
  const TStringList& list_;
};

// The lines of a text file's bytes as TStringList::SetText cuts them (CR LF,
// LF and CR each end a line; a final line end adds no empty line), cut in
// place when they are read: of the whole bytes, or of a file read a window at
// a time (a line then stays valid until the next is cut).
class TextLines {
 public:
  struct Pos {
    size_t offset = 0;
    int index = 0;
  };
  explicit TextLines(std::string_view text) : text_(text) {}
  explicit TextLines(TextFileWindow& file) : file_(&file) { Slide(0, false); }
  Pos Begin() const { return Pos(); }
  bool AtEnd(Pos pos) const {
    if (pos.offset >= base_ && pos.offset < base_ + text_.size()) return false;
    if (file_ == nullptr) return true;
    Slide(pos.offset, false);
    return text_.empty();
  }
  std::string_view Cut(Pos pos, Pos& next) const {
    if (file_ != nullptr && (pos.offset < base_ || pos.offset > base_ + text_.size())) Slide(pos.offset, false);
    for (;;) {
      const size_t from = pos.offset - base_;
      const size_t stop = std::min(NextOf('\n', lf_, from), NextOf('\r', cr_, from));
      // A CR needs the byte after it to tell CR LF from a lone CR.
      const bool whole = file_ == nullptr || stop + 1 < text_.size() ||
                         (stop < text_.size() && text_[stop] == '\n') || file_->EndsAt(base_ + text_.size());
      if (whole) {
        size_t after = stop;
        if (after < text_.size()) {
          const bool crLf = text_[after] == '\r' && after + 1 < text_.size() && text_[after + 1] == '\n';
          after += crLf ? 2 : 1;
        }
        next = Pos{base_ + after, pos.index + 1};
        return text_.substr(from, stop - from);
      }
      Slide(pos.offset, true);
    }
  }
  static int Index(Pos pos) { return pos.index; }

 private:
  // The last search for one byte: none lies in [from, found), and found holds
  // it (or is the end). Lines cut front to back so read every byte once per
  // byte searched, even in a file that never holds the other line end.
  struct Search {
    size_t from = 1;
    size_t found = 0;
  };
  size_t NextOf(char c, Search& search, size_t from) const {
    if (from >= text_.size()) return text_.size();
    if (from < search.from || from > search.found) {
      const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
      search.from = from;
      search.found = hit == nullptr ? text_.size() : static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
    }
    return search.found;
  }
  // The window begins at the offset; with more, it holds more than before.
  void Slide(size_t offset, bool more) const {
    text_ = more ? file_->More(offset) : file_->At(offset);
    base_ = offset;
    lf_ = cr_ = Search();
  }

  TextFileWindow* file_ = nullptr;
  // The bytes in reach, from offset base_ of the text.
  mutable std::string_view text_;
  mutable size_t base_ = 0;
  mutable Search lf_, cr_;
};

// Reads the record at pos, joining continuation lines: its fields, and its
// data cut to the sum of the lengths, in place when the record is one line,
// else joined in scratch. False when the record is bad; problem then says why.
// pos moves as ReadPropdumpRecord's index does.
template <class Lines>
bool ReadRecordAt(const Lines& lines, typename Lines::Pos& pos, TqvPropdumpFormat form, RecordFields& fields,
                  std::string_view& data, std::string& scratch, std::string* problem) {
  typename Lines::Pos next;
  const std::string_view line = lines.Cut(pos, next);
  size_t dataStart = 0;
  if (!ReadRecordFields(line, form, fields, dataStart)) {
    pos = next;
    SetProblem(problem, Format("its numbers do not read as a record of form %d", static_cast<int>(form)));
    return false;
  }
  const auto length = static_cast<std::uint64_t>(fields.dataLength);
  const std::string_view rest = line.substr(dataStart);
  if (rest.size() >= length) {
    pos = next;
    data = rest.substr(0, static_cast<size_t>(length));
    return true;
  }
  scratch.assign(rest);
  typename Lines::Pos last = next;
  while (scratch.size() < length) {
    if (lines.AtEnd(last)) {
      pos = last;
      SetProblem(problem, "its lengths run past the end of the dump");
      return false;
    }
    typename Lines::Pos after;
    const std::string_view more = lines.Cut(last, after);
    // Escaped line breaks continue a record on a line that begins with DEL; a
    // line that begins a record of its own ends this one, so a length too
    // large costs only its own record and reading goes on from there.
    if (StartsRecord(more, form)) {
      pos = last;
      SetProblem(problem, Format("its lengths run past the record into line %d", Lines::Index(last) + 1));
      return false;
    }
    if (more.empty()) {
      scratch += kCrDel;
    } else {
      scratch += '\r';
      scratch.append(more);
    }
    last = after;
  }
  pos = last;
  data = std::string_view(scratch).substr(0, static_cast<size_t>(length));
  return true;
}

template <class Lines>
bool RecordReads(const Lines& lines, typename Lines::Pos pos, TqvPropdumpFormat form) {
  if (lines.AtEnd(pos)) return false;
  RecordFields fields;
  std::string_view data;
  std::string scratch;
  return ReadRecordAt(lines, pos, form, fields, data, scratch, nullptr);
}

// The record as ReadPropdumpRecord gives it: integers in plain decimal with a
// blank after each, then the data.
std::string NormalisedRecord(const RecordFields& fields, std::string_view data) {
  std::string out;
  out.reserve(static_cast<size_t>(fields.count) * 12 + data.size());
  for (int i = 0; i < fields.count; ++i) {
    AppendInt(out, fields.values[i]);
    out += ' ';
  }
  out.append(data);
  return out;
}

}  // namespace

std::string ReadPropdumpRecord(const TStringList& list, int& index, TqvPropdumpFormat form, std::string* problem) {
  if (index < 0 || index >= list.Count()) {
    ++index;
    SetProblem(problem, "there is no such line");
    return std::string();
  }
  RecordFields fields;
  std::string_view data;
  std::string scratch;
  if (!ReadRecordAt(ListLines(list), index, form, fields, data, scratch, problem)) return std::string();
  return NormalisedRecord(fields, data);
}

namespace {

// The first count integer fields of a record, in record order, into the object.
void StoreFields(TqvRWX& object, const std::int32_t* values, int count, TqvPropdumpFormat form) {
  int i = 0;
  auto more = [&i, count] { return i < count; };
  if (PropdumpHasLeadingNumber(form) && more()) object.SetTag(values[i++]);
  if (more()) object.SetOwner(values[i++]);
  if (more()) object.SetTimestamp(values[i++]);
  if (more()) object.SetWE(values[i++]);
  if (more()) object.SetAltitude(values[i++]);
  if (more()) object.SetNS(values[i++]);
  if (more()) object.SetYawRaw(values[i++]);
  if (!PropdumpHasTiltRoll(form)) return;
  if (more()) object.SetTiltRaw(values[i++]);
  if (more()) object.SetRollRaw(values[i++]);
}

// The texts, unescaped, into an object whose fields are stored; forms 5 and 6
// take the leading number as the object's Number.
void StoreTexts(TqvRWX& object, std::string_view model, std::string_view description, std::string_view action,
                std::int32_t leading, TqvPropdumpFormat form) {
  object.StoreRawTexts(Unescape(model, false), Unescape(description, true), Unescape(action, true));
  if (form == 5 || form == 6) object.SetNumber(leading);
}

// ParsePropdumpRecord into an object that is already clear.
bool ParseIntoClearObject(TqvRWX& object, const std::string& record, TqvPropdumpFormat form) {
  size_t start = 0;
  while (start < record.size() && IsBlankChar(record[start])) ++start;
  DumpFieldCursor cursor(record, start);
  const int fieldCount = IntegerFieldCount(form);
  RecordFields fields;
  std::int32_t value;
  while (fields.count < fieldCount && cursor.Next(value) && (fields.count < fieldCount - 3 || value >= 0))
    fields.values[fields.count++] = value;
  StoreFields(object, fields.values, std::min(fields.count, fieldCount - 3), form);
  if (fields.count < fieldCount) return false;
  // Each text takes its length, capped to what the data holds.
  const std::string_view whole(record);
  const std::int32_t* lengths = fields.values + fieldCount - 3;
  const std::int64_t modelStart = static_cast<std::int64_t>(std::min(cursor.Pos(), record.size()));
  const std::int64_t descriptionStart = modelStart + lengths[0];
  const std::int64_t actionStart = descriptionStart + lengths[1];
  StoreTexts(object, CappedPart(whole, modelStart, lengths[0]), CappedPart(whole, descriptionStart, lengths[1]),
             CappedPart(whole, actionStart, lengths[2]), fields.values[0], form);
  return true;
}

template <class Lines>
bool DetectFormat(const Lines& lines, TqvPropdumpFormat& form) {
  form = 0;
  const typename Lines::Pos begin = lines.Begin();
  if (lines.AtEnd(begin)) return false;
  typename Lines::Pos start = begin, next;
  const std::string_view first = lines.Cut(begin, next);
  if (first == kPropdumpHeaderExt1999 || first == kPropdumpHeaderExt2002) {
    form = first == kPropdumpHeaderExt1999 ? 5 : 6;
    start = next;
    while (!lines.AtEnd(start) && !FirstWordIsInteger(lines.Cut(start, next))) start = next;
    if (lines.AtEnd(start)) return false;
  } else if (SameText(first, kPropdumpHeaderV1)) {
    form = 1;
    start = next;
  } else if (SameText(first, kPropdumpHeaderV3)) {
    form = 3;
    start = next;
  } else {
    // Form 2 before form 4: a form-4 record with tilt and roll 0 also reads as form 2.
    if (RecordReads(lines, begin, 2))
      form = 2;
    else
      form = RecordReads(lines, begin, 4) ? 4 : 0;
  }
  return RecordReads(lines, start, form);
}

template <class Lines>
void ReadObjects(const Lines& lines, TqvPropdumpFormat form, const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                 const std::function<void(int, const std::string&)>& refused) {
  typename Lines::Pos pos = lines.Begin(), next;
  const bool empty = lines.AtEnd(pos);
  const std::string_view firstLine = empty ? std::string_view() : lines.Cut(pos, next);
  std::string token;
  // Form 6 written without its header (as the collections write it) starts at
  // the first line like the other headerless forms.
  const bool extendedHeader = form == 5 || (form == 6 && firstLine == kPropdumpHeaderExt2002);
  if (!empty && form == 1) {
    pos = next;
  } else if (!empty && extendedHeader) {
    for (pos = next; !lines.AtEnd(pos); pos = next) {
      const std::string_view line = lines.Cut(pos, next);
      if (FirstWordIsInteger(line)) break;
      std::string name, value;
      SplitAtFirst(std::string(line), "=", value, name, 0);
      if (SameText(Trim(name), "Linebreak") && value.size() == 2) token = value;
    }
  }
  RecordFields fields;
  std::string_view data;
  std::string scratch, problem;
  // The ids' clock, read again every few objects: the clock counts in
  // milliseconds, and a read costs more than making an object.
  constexpr int kObjectsPerClockRead = 32;
  int made = 0;
  double idTime = 0;
  // A record refused for its numbers leaves its continuation lines (each
  // begins with DEL, the rest of an escaped line break): they are that
  // record, said once, not records of their own.
  bool afterRefused = false;
  while (!lines.AtEnd(pos)) {
    const typename Lines::Pos at = pos;
    if (!ReadRecordAt(lines, pos, form, fields, data, scratch, &problem)) {
      // Blank lines and a header that the headerless reading meets are no records to miss.
      if (!refused) continue;
      const std::string_view line = lines.Cut(at, next);
      const bool continuation = afterRefused && !line.empty() && line.front() == '\x7F';
      if (!line.empty() && !continuation && !(Lines::Index(at) == 0 && IsPropdumpHeader(line))) {
        refused(Lines::Index(at) + 1, problem);
        afterRefused = true;
      }
      continue;
    }
    afterRefused = false;
    // A new object is clear already (and has a fresh id); the data holds
    // exactly the three texts.
    if (made++ % kObjectsPerClockRead == 0) idTime = VrtNow();
    auto object = std::make_unique<TqvRWX>(idTime);
    StoreFields(*object, fields.values, fields.count - 3, form);
    const std::int32_t* lengths = fields.values + fields.count - 3;
    StoreTexts(*object, data.substr(0, static_cast<size_t>(lengths[0])),
               data.substr(static_cast<size_t>(lengths[0]), static_cast<size_t>(lengths[1])),
               data.substr(static_cast<size_t>(lengths[0]) + static_cast<size_t>(lengths[1])), fields.values[0], form);
    if (!token.empty()) {
      // The setters clear the Number, but the texts are only restored to what
      // the world holds, so the object keeps it.
      const std::int32_t number = object->GetNumber();
      object->SetDescription(ReplaceAll(object->GetDescription(), token, kCrLf));
      object->SetAction(ReplaceAll(object->GetAction(), token, kCrLf));
      object->SetNumber(number);
    }
    take(std::move(object));
  }
}

}  // namespace

bool ParsePropdumpRecord(TqvRWX& object, const std::string& record, TqvPropdumpFormat form) {
  object.Clear();
  return ParseIntoClearObject(object, record, form);
}

bool DetectPropdumpFormat(const TStringList* list, TqvPropdumpFormat& form) {
  form = 0;
  return list != nullptr && DetectFormat(ListLines(*list), form);
}

bool DetectPropdumpTextFormat(std::string_view text, TqvPropdumpFormat& form) {
  return DetectFormat(TextLines(text), form);
}

bool DetectPropdumpFileFormat(TextFileWindow& file, TqvPropdumpFormat& form) {
  return DetectFormat(TextLines(file), form);
}

bool IsPropdumpHeader(std::string_view line) {
  return line == kPropdumpHeaderExt1999 || line == kPropdumpHeaderExt2002 || SameText(line, kPropdumpHeaderV1) ||
         SameText(line, kPropdumpHeaderV3);
}

std::string PropdumpToken(const std::string& token) { return token.size() >= 2 ? token.substr(0, 2) : std::string(); }

void ReadPropdumpObjects(const TStringList& list, TqvPropdumpFormat form,
                         const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                         const std::function<void(int, const std::string&)>& refused) {
  ReadObjects(ListLines(list), form, take, refused);
}

void ReadPropdumpTextObjects(std::string_view text, TqvPropdumpFormat form,
                             const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                             const std::function<void(int, const std::string&)>& refused) {
  ReadObjects(TextLines(text), form, take, refused);
}

void ReadPropdumpFileObjects(TextFileWindow& file, TqvPropdumpFormat form,
                             const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                             const std::function<void(int, const std::string&)>& refused) {
  ReadObjects(TextLines(file), form, take, refused);
}

void AppendPropdumpHeader(TqvPropdumpFormat form, const std::string& token, bool withForm6Header,
                          const std::function<void(const std::string&)>& emit) {
  const std::string cut = PropdumpToken(token);
  switch (form) {
    case 1:
      emit(kPropdumpHeaderV1);
      break;
    case 3:
      emit(kPropdumpHeaderV3);
      break;
    case 5:
    case 6:
      if (form == 6 && !withForm6Header) break;
      emit(form == 5 ? kPropdumpHeaderExt1999 : kPropdumpHeaderExt2002);
      if (!cut.empty()) emit("Linebreak=" + cut);
      break;
    default:
      break;
  }
}

std::string ApplyPropdumpToken(std::string record, const std::string& token) {
  if (token.size() < 2 || record.find('\r') == std::string::npos) return record;
  const std::string cut = PropdumpToken(token);
  return ReplaceAll(record, kCrDel, cut);
}

bool WritePropdumpList(const TStringList* source, TStringList* target, TqvPropdumpFormat form,
                       std::int32_t leadingNumber, const std::string& token) {
  if (source == nullptr || target == nullptr) return false;
  target->Clear();
  AppendPropdumpHeader(form, token, true, [target](const std::string& line) { target->Add(line); });
  bool written = false;
  for (int i = 0; i < source->Count(); ++i) {
    const auto* object = dynamic_cast<const TqvRWX*>(source->Objects(i));
    if (object == nullptr) continue;
    target->Add(ApplyPropdumpToken(FormatPropdumpRecord(object, form, leadingNumber), token));
    written = true;
  }
  return written;
}

}  // namespace qv
