#include "world/propdump.h"

#include <charconv>
#include <cstddef>
#include <limits>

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
  DumpFieldCursor(const std::string& text, size_t start) : text_(text), pos_(start) {}

  // The text up to the next blank (the rest when there is none), as an integer.
  bool Next(std::int32_t& value) {
    const size_t blank = text_.find(' ', pos_);
    const size_t end = blank == std::string::npos ? text_.size() : blank;
    const bool ok = ParseIntField(text_.data() + pos_, text_.data() + end, value);
    pos_ = blank == std::string::npos ? text_.size() : blank + 1;
    return ok;
  }
  size_t Pos() const { return pos_; }

 private:
  const std::string& text_;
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
// written as DEL and "r", "n" or "d". Such a text holds no CR or LF, every DEL
// after the mark stands before one of those letters, and there is one at least.
const char kLegacyMark[] = "\x7F\x7F";

bool IsLegacyStuffed(const std::string& text) {
  if (text.size() < 4 || text.compare(0, 2, kLegacyMark) != 0 || HasLineBreak(text)) return false;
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

std::string UnstuffLegacy(const std::string& text) {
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
// followed by DEL; each reads as CR LF.
std::string Unescape(const std::string& text, bool withV3Breaks) {
  if (text.find('\x7F') == std::string::npos) return text;
  if (IsLegacyStuffed(text)) return UnstuffLegacy(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i + 1 < text.size() && text[i + 1] == '\x7F' && (c == '\r' || (withV3Breaks && c == '\x80'))) {
      out += kCrLf;
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Substring with 64-bit position and count, both capped to the text (a
// record handed over by a command line may announce more than it holds).
std::string CappedPart(const std::string& text, std::int64_t start, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(text.size());
  if (start >= size || count <= 0) return std::string();
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(std::min(count, size - start)));
}

bool FirstWordIsInteger(const std::string& line) {
  const size_t blank = line.find(' ');
  const size_t end = blank == std::string::npos ? line.size() : blank;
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
  // Escape only the texts that need it; the rest are used in place.
  std::string escaped[3];
  const std::string* texts[3] = {&object->GetModel(), &object->GetDescription(), &object->GetAction()};
  for (int i = 0; i < 3; ++i) {
    if (HasLineBreak(*texts[i])) {
      escaped[i] = EscapeLineBreaks(*texts[i], pairEscape);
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

// Reads the integer fields at the front of a line into out (plain decimal, a
// blank after each) and adds up the three lengths; false when one does not
// read or a length is negative. fieldsEnd: where the data begins.
bool ReadRecordFields(const std::string& line, TqvPropdumpFormat form, std::string* out, std::int64_t& dataLength,
                      size_t& fieldsEnd) {
  DumpFieldCursor fields(line, 0);
  const int fieldCount = IntegerFieldCount(form);
  // Lengths are added in 64 bits; a negative one is refused.
  dataLength = 0;
  for (int i = 0; i < fieldCount; ++i) {
    std::int32_t value;
    if (!fields.Next(value) || (i >= fieldCount - 3 && value < 0)) return false;
    if (i >= fieldCount - 3) dataLength += value;
    if (out != nullptr) {
      AppendInt(*out, value);
      *out += ' ';
    }
  }
  fieldsEnd = std::min(fields.Pos(), line.size());
  return true;
}

bool StartsRecord(const std::string& line, TqvPropdumpFormat form) {
  std::int64_t length;
  size_t end;
  return ReadRecordFields(line, form, nullptr, length, end);
}

void SetProblem(std::string* problem, const std::string& text) {
  if (problem != nullptr) *problem = text;
}

}  // namespace

std::string ReadPropdumpRecord(const TStringList& list, int& index, TqvPropdumpFormat form, std::string* problem) {
  const int count = list.Count();
  if (index < 0 || index >= count) {
    ++index;
    SetProblem(problem, "there is no such line");
    return std::string();
  }
  const std::string& line = list[index];
  std::string out;
  out.reserve(line.size() + 16);
  std::int64_t dataLength = 0;
  size_t dataStart = 0;
  if (!ReadRecordFields(line, form, &out, dataLength, dataStart)) {
    ++index;
    SetProblem(problem, Format("its numbers do not read as a record of form %d", static_cast<int>(form)));
    return std::string();
  }
  // The data goes straight behind the fields, cut to its length at the end.
  const size_t fieldsLength = out.size();
  out.append(line, dataStart, std::string::npos);
  int last = index;
  while (static_cast<std::int64_t>(out.size() - fieldsLength) < dataLength) {
    ++last;
    if (last >= count) {
      index = count;
      SetProblem(problem, "its lengths run past the end of the dump");
      return std::string();
    }
    const std::string& next = list[last];
    // Escaped line breaks continue a record on a line that begins with DEL; a
    // line that begins a record of its own ends this one, so a length too
    // large costs only its own record and reading goes on from there.
    if (StartsRecord(next, form)) {
      index = last;
      SetProblem(problem, Format("its lengths run past the record into line %d", last + 1));
      return std::string();
    }
    if (next.empty()) {
      out += kCrDel;
    } else {
      out += '\r';
      out += next;
    }
  }
  out.resize(fieldsLength + static_cast<size_t>(dataLength));
  index = last + 1;
  return out;
}

namespace {

// ParsePropdumpRecord into an object that is already clear.
bool ParseIntoClearObject(TqvRWX& object, const std::string& record, TqvPropdumpFormat form) {
  size_t start = 0;
  while (start < record.size() && IsBlankChar(record[start])) ++start;
  DumpFieldCursor fields(record, start);
  std::int32_t leading = 0, value = 0;
  if (PropdumpHasLeadingNumber(form)) {
    if (!fields.Next(leading)) return false;
    object.SetTag(leading);
  }
  if (!fields.Next(value)) return false;
  object.SetOwner(value);
  if (!fields.Next(value)) return false;
  object.SetTimestamp(value);
  if (!fields.Next(value)) return false;
  object.SetWE(value);
  if (!fields.Next(value)) return false;
  object.SetAltitude(value);
  if (!fields.Next(value)) return false;
  object.SetNS(value);
  if (!fields.Next(value)) return false;
  object.SetYawRaw(value);
  if (PropdumpHasTiltRoll(form)) {
    if (!fields.Next(value)) return false;
    object.SetTiltRaw(value);
    if (!fields.Next(value)) return false;
    object.SetRollRaw(value);
  }
  std::int32_t lengths[3];
  for (std::int32_t& length : lengths) {
    if (!fields.Next(length) || length < 0) return false;
  }
  // Each text takes its length, capped to what the data holds.
  const std::int64_t modelStart = static_cast<std::int64_t>(std::min(fields.Pos(), record.size()));
  const std::int64_t descriptionStart = modelStart + lengths[0];
  const std::int64_t actionStart = descriptionStart + lengths[1];
  object.StoreRawTexts(Unescape(CappedPart(record, modelStart, lengths[0]), false),
                       Unescape(CappedPart(record, descriptionStart, lengths[1]), true),
                       Unescape(CappedPart(record, actionStart, lengths[2]), true));
  if (form == 5 || form == 6) object.SetNumber(leading);
  return true;
}

}  // namespace

bool ParsePropdumpRecord(TqvRWX& object, const std::string& record, TqvPropdumpFormat form) {
  object.Clear();
  return ParseIntoClearObject(object, record, form);
}

bool DetectPropdumpFormat(const TStringList* list, TqvPropdumpFormat& form) {
  form = 0;
  if (list == nullptr || list->Count() == 0) return false;
  const TStringList& lines = *list;
  const std::string& first = lines[0];
  int start = 0;
  if (first == kPropdumpHeaderExt1999 || first == kPropdumpHeaderExt2002) {
    form = first == kPropdumpHeaderExt1999 ? 5 : 6;
    start = 1;
    while (start < lines.Count() && !FirstWordIsInteger(lines[start])) ++start;
    if (start >= lines.Count()) return false;
  } else if (SameText(first, kPropdumpHeaderV1)) {
    form = 1;
    start = 1;
  } else if (SameText(first, kPropdumpHeaderV3)) {
    form = 3;
    start = 1;
  } else {
    // Form 2 before form 4: a form-4 record with tilt and roll 0 also reads as form 2.
    int probe = 0;
    if (!ReadPropdumpRecord(lines, probe, 2).empty()) {
      form = 2;
    } else {
      probe = 0;
      form = ReadPropdumpRecord(lines, probe, 4).empty() ? 0 : 4;
    }
  }
  return !ReadPropdumpRecord(lines, start, form).empty();
}

bool IsPropdumpHeader(const std::string& line) {
  return line == kPropdumpHeaderExt1999 || line == kPropdumpHeaderExt2002 || SameText(line, kPropdumpHeaderV1) ||
         SameText(line, kPropdumpHeaderV3);
}

std::string PropdumpToken(const std::string& token) { return token.size() >= 2 ? token.substr(0, 2) : std::string(); }

void ReadPropdumpObjects(const TStringList& list, TqvPropdumpFormat form,
                         const std::function<void(std::unique_ptr<TqvRWX>)>& take,
                         const std::function<void(int, const std::string&)>& refused) {
  const int count = list.Count();
  int index = 0;
  std::string token;
  // Form 6 written without its header (as the collections write it) starts at
  // the first line like the other headerless forms.
  const bool extendedHeader = form == 5 || (form == 6 && count > 0 && list[0] == kPropdumpHeaderExt2002);
  if (form == 1) {
    index = 1;
  } else if (extendedHeader) {
    for (index = 1; index < count && !FirstWordIsInteger(list[index]); ++index) {
      std::string name, value;
      SplitAtFirst(list[index], "=", value, name, 0);
      if (SameText(Trim(name), "Linebreak") && value.size() == 2) token = value;
    }
  }
  while (index < count) {
    const int first = index;
    std::string problem;
    const std::string record = ReadPropdumpRecord(list, index, form, &problem);
    if (record.empty()) {
      // Blank lines and a header that the headerless reading meets are no records to miss.
      if (refused && !list[first].empty() && !(first == 0 && IsPropdumpHeader(list[first])))
        refused(first + 1, problem);
      continue;
    }
    // A new object is clear already (and has a fresh id).
    auto object = std::make_unique<TqvRWX>();
    if (!ParseIntoClearObject(*object, record, form)) {
      if (refused) refused(first + 1, "its texts do not read");
      continue;
    }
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
