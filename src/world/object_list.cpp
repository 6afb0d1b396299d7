// The files of a collection: object lists, ten-line lists and property dumps.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <optional>

#include "core/dates.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/text_file.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"
#include "world/rwx_filter.h"

namespace qv {

namespace {

// A dump load this large asks for huge pages on the heap its texts take.
constexpr int kLargeLoadObjects = 65536;

std::string DateLine() { return "#Date= " + FormatDateTimeYmdHms(VrtNow()) + " VRT"; }

std::string KeyTakenText(int line, const std::string& key) {
  return Format("line %d: object %s is in the list twice; the later one is left out", line, key);
}

// The number of an A line: a 32-bit integer, else a Cardinal's bit pattern, else 0.
std::int32_t ReadObjectNumber(const std::string& text) {
  std::int32_t number;
  if (TryStrToInt(text, number)) return number;
  try {
    return ParseCardinal(text);
  } catch (const EConvertError&) {
    return 0;
  }
}

// A: "number, model"; no comma: the model alone; two or more commas: the
// number between the first two, the model after the second.
void ReadNumberAndModel(const std::string& line, std::int32_t& number, std::string& model) {
  if (line.find(',') == std::string::npos) {
    number = 0;
    model = line;
    return;
  }
  std::string first, rest;
  SplitAtFirst(line, ",", rest, first, 1);
  std::string numberText = first;
  model = rest;
  if (rest.find(',') != std::string::npos) SplitAtFirst(rest, ",", model, numberText, 1);
  number = ReadObjectNumber(numberText);
}

// C: "owner, timestamp, action", or another tool's "... action=<action>".
void ReadOwnerTimestampAction(const std::string& line, std::int32_t& owner, std::int32_t& timestamp,
                              std::string& action) {
  std::string ownerText, timestampText, rest;
  const size_t marker = line.find("action=");
  if (marker != std::string::npos) {
    action = Trim(line.substr(marker + 7));
    SplitAtFirst(line.substr(0, marker), ",", rest, ownerText, 1);
    std::string ignored;
    SplitAtFirst(rest, ",", ignored, timestampText, 1);
  } else {
    SplitAtFirst(line, ",", rest, ownerText, 1);
    SplitAtFirst(rest, ",", action, timestampText, 1);
  }
  owner = StrToIntDef(ownerText, 0);
  timestamp = StrToIntDef(timestampText, 0);
}

// The object of a record's three lines, or null with why when its position
// does not read: built at 0,0 it would land where it never stood.
std::unique_ptr<TqvRWX> BuildListedObject(const std::string& a, const std::string& b, const std::string& c,
                                          std::string& why) {
  auto object = std::make_unique<TqvRWX>();
  std::int32_t number;
  std::string model;
  ReadNumberAndModel(a, number, model);
  object->SetModel(model);
  std::string coords, description;
  SplitAtFirst(b, ",", description, coords, 1);
  const TqvCoordsReading reading = object->ParseCoords(coords);
  if (!reading.Complete()) {
    why = !reading.skipped.empty() ? "the position does not read (" + QuotedForReport(reading.skipped) + " not read)"
                           : std::string("the record holds no position");
    return nullptr;
  }
  object->SetDescription(description);
  std::int32_t owner, timestamp;
  std::string action;
  ReadOwnerTimestampAction(c, owner, timestamp, action);
  object->SetOwner(owner);
  object->SetTimestamp(timestamp);
  object->SetAction(action);
  // Last: every setter above clears it.
  object->SetNumber(number);
  return object;
}

// "@ 90" or "@90 ..." in a description: the degrees after the first "@".
bool ReadOriginYaw(const std::string& description, std::int32_t& yaw) {
  const size_t at = description.find('@');
  if (at == std::string::npos) return false;
  std::string word, rest;
  SplitAtFirst(description.substr(at + 1), " ", rest, word, 1);
  double degrees;
  if (!TryStrToFloat(word, degrees)) return false;
  const double tenths = degrees * 10;
  if (!(std::fabs(tenths) < 2147483647.0)) return false;
  yaw = static_cast<std::int32_t>(Round(tenths));
  return true;
}

// The entry of the folder (AT_FDCWD: a path) is a file its owner may not write.
bool IsReadOnlyFile(int folder, const std::string& name, int flags) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, flags) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// Writes a file through a temporary file beside it, renamed over it at the
// end, in chunks, so a dump of a million objects never sits whole in memory.
// Until Commit succeeds the old file stays as it was.
class ReplacingFileWriter {
 public:
  // A path, or the entry `name` of an open folder (as AtomicFileWriter::OpenAt).
  ReplacingFileWriter(int folder, const std::string& name) {
    ok_ = folder == AT_FDCWD ? file_.Open(name) : file_.OpenAt(folder, name);
    buffer_.reserve(kChunk + 4096);
  }

  void WriteLine(const std::string& line) {
    buffer_ += line;
    buffer_ += kCrLf;
    if (buffer_.size() >= kChunk) Flush();
  }

  bool Commit() {
    Flush();
    return ok_ && file_.Commit();
  }
  // The errno of the failure.
  int Error() const { return file_.Error() != 0 ? file_.Error() : EIO; }

 private:
  static constexpr size_t kChunk = 1 << 20;

  void Flush() {
    if (ok_ && !buffer_.empty()) ok_ = file_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  AtomicFileWriter file_;
  std::string buffer_;
  bool ok_ = false;
};

}  // namespace

std::int32_t ParseCardinal(const std::string& text) {
  std::int64_t value;
  if (!TryStrToInt64(text, value)) throw EConvertError(Format("'%s' is not a Cardinal.", text));
  return Low32(value);
}

std::unique_ptr<TqvRWX> ReadTenLineRecord(const TStringList& list, int& n) {
  const std::int64_t first = static_cast<std::int64_t>(n) * 10;
  ++n;
  if (first < 0 || first + 9 >= list.Count()) return nullptr;
  const int base = static_cast<int>(first);
  // Lines: number, model, WE, altitude, NS, yaw, description, action, owner, timestamp.
  std::int32_t number, we, altitude, ns, yaw, owner, timestamp;
  if (!TryStrToInt(Trim(list[base]), number) || !TryStrToInt(Trim(list[base + 2]), we) ||
      !TryStrToInt(Trim(list[base + 3]), altitude) || !TryStrToInt(Trim(list[base + 4]), ns) ||
      !TryStrToInt(Trim(list[base + 5]), yaw) || !TryStrToInt(Trim(list[base + 8]), owner) ||
      !TryStrToInt(Trim(list[base + 9]), timestamp)) {
    return nullptr;
  }
  auto object = std::make_unique<TqvRWX>();
  object->SetModel(Trim(list[base + 1]));
  object->SetWE(we);
  object->SetAltitude(altitude);
  object->SetNS(ns);
  object->SetYawRaw(yaw);
  object->SetDescription(list[base + 6]);
  object->SetAction(list[base + 7]);
  object->SetOwner(owner);
  object->SetTimestamp(timestamp);
  object->SetNumber(number);
  return object;
}

bool IsTenLineList(const TStringList& list) {
  int n = 1;
  return ReadTenLineRecord(list, n) != nullptr;
}

namespace {

using ObjectSink = std::function<void(std::unique_ptr<TqvRWX>)>;
using LineSink = std::function<void(int, const std::string&)>;
using DumpRead = std::function<void(const ObjectSink&, const LineSink&)>;

std::string DumpLineText(int line, const std::string& why) {
  return Format("line %d: %s; the record is left out", line, why);
}

// Counts a record that did not read where it lies; its words are kept only
// while a collection could still keep them.
template <class Words>
void AddUnread(TqvObjectRecords& records, std::size_t& unread, Words&& words) {
  records.Records.push_back({nullptr, 0});
  if (unread++ < TqvRWXCollection::kMaxProblems) records.Unread.push_back(words());
}

// Hands on the objects a dump's reader gives (for forms 2 and 4 those of the
// tag only) and the lines it refuses; whether one was of the tag.
bool ReadDumpObjects(const DumpRead& read, TqvPropdumpFormat form, std::int32_t tag, const ObjectSink& take,
                     const LineSink& refuse) {
  const bool byTag = form == 2 || form == 4;
  bool offered = false;
  // The objects' texts come from the heap: once a load proves large, the heap
  // it grows into is asked for huge pages (small loads leave the heap alone).
  std::optional<HeapGrowthAdvice> heapAdvice;
  int taken = 0;
  read(
      [&](std::unique_ptr<TqvRWX> object) {
        if (++taken % 256 == 0) {
          if (heapAdvice) heapAdvice->Check();
          else if (taken >= kLargeLoadObjects) heapAdvice.emplace();
        }
        if (byTag && object->Tag != tag) return;
        offered = true;
        take(std::move(object));
      },
      refuse);
  return offered;
}

TqvObjectRecords ReadObjectListRecords(const TStringList& list) {
  TqvObjectRecords records;
  records.Form = TqvObjectRecords::Kind::ObjectList;
  const int count = list.Count();
  std::size_t unread = 0;
  // A record that breaks off (the "*" at star, lines up to end) is counted
  // where it begins, so a load says what it missed; a bare "*" is no record.
  auto cutShort = [&](int star, int end, const char* by) {
    for (int k = star + 1; k < end; ++k) {
      if (Trim(list[k]).empty()) continue;
      AddUnread(records, unread, [star, by] {
        return Format("line %d: the record that begins here is cut short by %s; the object is left out", star + 1,
                      by);
      });
      return;
    }
  };
  int i = 0;
  while (i < count) {
    const std::string line = Trim(list[i]);
    if (line == "*") {
      if (i + 3 >= count) {
        cutShort(i, count, "the end of the list");
        break;
      }
      const std::string a = Trim(list[i + 1]), b = Trim(list[i + 2]), c = Trim(list[i + 3]);
      // A "*" among the three starts a new record there.
      if (a == "*" || b == "*" || c == "*") {
        const int next = i + (a == "*" ? 1 : (b == "*" ? 2 : 3));
        cutShort(i, next, "the next \"*\"");
        i = next;
        continue;
      }
      std::string why;
      std::unique_ptr<TqvRWX> object = BuildListedObject(a, b, c, why);
      if (object != nullptr) {
        records.Records.push_back({std::move(object), i + 1});
      } else {
        // Said by the position's own line; its text stays in the file alone.
        AddUnread(records, unread, [&why, i] { return Format("line %d: %s; the object is left out", i + 3, why); });
      }
      i += 4;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals != std::string::npos) {
      const std::string name = Trim(line.substr(0, equals));
      const std::string value = Trim(line.substr(equals + 1));
      if (SameText(name, "#World")) {
        records.World = value;
      } else if (SameText(name, "#Title")) {
        records.Title = value;
      } else if (SameText(name, "#Origin") && !records.OriginCoords) {
        records.OriginCoords = value;
        records.OriginLine = i + 1;
      }
    }
    ++i;
  }
  return records;
}

TqvObjectRecords ReadTenLineRecords(const TStringList& list) {
  TqvObjectRecords records;
  records.Form = TqvObjectRecords::Kind::TenLineList;
  if (list.Count() > 1) records.World = list[1];
  if (list.Count() > 6) records.Title = list[6];
  std::size_t unread = 0;
  const int blocks = list.Count() / 10;
  for (int n = 1; n < blocks;) {
    const int block = n;
    std::unique_ptr<TqvRWX> object = ReadTenLineRecord(list, n);
    if (object == nullptr) {
      AddUnread(records, unread, [block] {
        return Format("lines %d-%d: a number of the block does not read; the object is left out", block * 10 + 1,
                      block * 10 + 10);
      });
      continue;
    }
    records.Records.push_back({std::move(object), block * 10 + 1});
  }
  return records;
}

TqvObjectRecords ReadDumpRecords(const TStringList& list, TqvPropdumpFormat form, std::int32_t tag) {
  TqvObjectRecords records;
  records.Form = TqvObjectRecords::Kind::Propdump;
  std::size_t unread = 0;
  records.Offered = ReadDumpObjects(
      [&list, form](const ObjectSink& take, const LineSink& refuse) { ReadPropdumpObjects(list, form, take, refuse); },
      form, tag, [&records](std::unique_ptr<TqvRWX> object) { records.Records.push_back({std::move(object), 0}); },
      [&](int line, const std::string& why) { AddUnread(records, unread, [&] { return DumpLineText(line, why); }); });
  return records;
}

}  // namespace

TqvObjectRecords ReadObjectRecords(const TStringList& list, std::int32_t tag) {
  TqvPropdumpFormat form;
  if (DetectPropdumpFormat(&list, form)) return ReadDumpRecords(list, form, tag);
  if (IsTenLineList(list)) return ReadTenLineRecords(list);
  return ReadObjectListRecords(list);
}

bool TqvRWXCollection::LoadFromList(const TStringList& list, std::int32_t tag, bool append) {
  return LoadRecords(ReadObjectRecords(list, tag), append);
}

bool TqvRWXCollection::LoadFromText(std::string_view text, std::int32_t tag, bool append) {
  ClearProblems();
  TqvPropdumpFormat form;
  if (DetectPropdumpTextFormat(text, form)) {
    return LoadPropdumpFrom(
        [text, form](const TakeObject& take, const RefuseLine& refuse) {
          ReadPropdumpTextObjects(text, form, take, refuse);
        },
        form, tag, append);
  }
  TStringList lines;
  lines.SetText(std::string(text));
  return LoadFromList(lines, tag, append);
}

bool TqvRWXCollection::LoadFromTextFile(const std::string& path, std::int32_t tag, bool append,
                                        std::string* problem, std::int64_t maxBytes, int* error) {
  if (!append) {
    const int fd = OpenRegularFileForRead(path, nullptr, maxBytes);
    if (fd >= 0) {
      TextFileWindow file(fd, maxBytes);
      TqvPropdumpFormat form;
      if (DetectPropdumpFileFormat(file, form)) {
        // Loaded beside this collection, which takes the objects only once
        // the whole file has read.
        TqvRWXCollection loaded;
        const bool added = loaded.LoadPropdumpFrom(
            [&file, form](const TakeObject& take, const RefuseLine& refuse) {
              ReadPropdumpFileObjects(file, form, take, refuse);
            },
            form, tag, false);
        if (!file.Failed()) {
          Clear();
          objects_.Swap(loaded.objects_);
          std::swap(Sectors, loaded.Sectors);
          Problems.swap(loaded.Problems);
          std::swap(ProblemCount, loaded.ProblemCount);
          if (error != nullptr) *error = 0;
          return added;
        }
      }
    }
  }
  // Other files, appending, and a file that fails midway are read whole (its
  // failure worded as every text file's).
  std::string text;
  if (!ReadTextFile(path, text, problem, maxBytes, error)) return false;
  return LoadFromText(text, tag, append);
}

bool TqvRWXCollection::LoadObjectList(const TStringList& list, bool append) {
  return LoadRecords(ReadObjectListRecords(list), append);
}

bool TqvRWXCollection::LoadTenLineList(const TStringList& list, bool append) {
  return LoadRecords(ReadTenLineRecords(list), append);
}

bool TqvRWXCollection::LoadPropdump(const TStringList& list, TqvPropdumpFormat form, std::int32_t tag,
                                    bool append) {
  return LoadRecords(ReadDumpRecords(list, form, tag), append);
}

void TqvRWXCollection::BeginLoad(bool append) {
  if (!append) Clear();
  ClearProblems();
}

bool TqvRWXCollection::FileLoaded(TqvObjectRecords::Kind form, std::unique_ptr<TqvRWX> object, int line) {
  const std::int32_t sectorNS = object->GetSectorNS(), sectorWE = object->GetSectorWE();
  // Only a refused object needs its key as text.
  std::string refusedKey;
  const bool dump = form == TqvObjectRecords::Kind::Propdump;
  // A dump's objects are new, their ids fresh; its change is marked once, at the end.
  if (dump ? objects_.Insert(std::move(object), &refusedKey) : AddTaken(std::move(object), &refusedKey)) {
    Sectors.Ensure(sectorNS, sectorWE);
    return true;
  }
  if (dump)
    AddProblem([&] { return Format("object %s is in the dump twice; the later one is left out", refusedKey); });
  else
    AddProblem([&] { return KeyTakenText(line, refusedKey); });
  return false;
}

bool TqvRWXCollection::LoadRecords(TqvObjectRecords records, bool append) {
  using Kind = TqvObjectRecords::Kind;
  BeginLoad(append);
  if (records.Form == Kind::ObjectList) Touch();
  if (records.World) World = *records.World;
  if (records.Title) Title = *records.Title;
  // An origin that does not read sets none: a move by it would shift the
  // whole list by a wrong one. An empty value sets none either.
  if (records.OriginCoords && !OriginSet && !records.OriginCoords->empty()) {
    std::string coords = *records.OriginCoords;
    TqvLocation origin;
    const TqvCoordsReading reading = origin.ParseCoords(coords);
    if (reading.Complete()) {
      Origin.CopyPosition(&origin, false);
      OriginSet = true;
    } else {
      if (OriginUnread.empty()) OriginUnread = *records.OriginCoords;
      AddProblem([&] {
        return Format("line %d: #Origin= %s; the list has no origin", records.OriginLine,
                      reading.skipped.empty() ? std::string("holds no position")
                                              : "does not read (" + QuotedForReport(reading.skipped) + " not read)");
      });
    }
  }
  bool added = false;
  std::size_t unread = 0;
  for (TqvObjectRecords::Record& record : records.Records) {
    if (record.Object == nullptr) {
      const std::size_t n = unread++;
      AddProblem([&] { return n < records.Unread.size() ? records.Unread[n] : std::string(); });
      continue;
    }
    // The first block of a ten-line list may give the origin its yaw ("@ 90").
    std::unique_ptr<TqvRWX> origin;
    std::int32_t yaw;
    if (records.Form == Kind::TenLineList && record.Line == 11 && !OriginSet &&
        ReadOriginYaw(record.Object->GetDescription(), yaw)) {
      origin = record.Object->Clone();
      origin->SetYawRaw(yaw);
    }
    if (!FileLoaded(records.Form, std::move(record.Object), record.Line)) continue;
    added = true;
    if (origin != nullptr) {
      Origin.Assign(origin.get());
      OriginSet = true;
    }
  }
  if (records.Form == Kind::Propdump && records.Offered) Touch();
  return added;
}

std::size_t TqvRWXCollection::CountTaken(const TqvObjectRecords& records) const {
  std::size_t taken = 0;
  // The keys of numbered objects, as their cells and number, for those not
  // filed here: a key the file repeats adds one object.
  std::vector<std::array<std::int32_t, 3>> keys;
  for (const TqvObjectRecords::Record& record : records.Records) {
    const TqvRWX* object = record.Object.get();
    if (object == nullptr) continue;
    if (object->GetNumber() == 0) ++taken;
    else if (WouldTake(*object))
      keys.push_back({CoordToCell(object->NS), CoordToCell(object->WE), object->GetNumber()});
  }
  std::sort(keys.begin(), keys.end());
  return taken + static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

bool TqvRWXCollection::LoadPropdumpFrom(const std::function<void(const TakeObject&, const RefuseLine&)>& read,
                                        TqvPropdumpFormat form, std::int32_t tag, bool append) {
  BeginLoad(append);
  bool added = false;
  const bool offered = ReadDumpObjects(
      read, form, tag,
      [&](std::unique_ptr<TqvRWX> object) {
        if (FileLoaded(TqvObjectRecords::Kind::Propdump, std::move(object), 0)) added = true;
      },
      [&](int line, const std::string& why) { AddProblem([&] { return DumpLineText(line, why); }); });
  if (offered) Touch();
  return added;
}

void TqvRWXCollection::WriteObjectList(TStringList& list, const std::string& title) {
  const std::string saved = Title;
  if (!title.empty()) Title = title;
  TqvObjectListCounts counts;
  WriteObjectListFiltered(&list, nullptr, nullptr, counts);
  Title = saved;
}

void TqvRWXCollection::WriteObjectListFiltered(TStringList* list, const TqvRWXFilter* filter,
                                               const TqvRWXTransf* transform, TqvObjectListCounts& counts) {
  counts = TqvObjectListCounts();
  counts.ObjectCount = Count();
  ClearProblems();
  if (list == nullptr) return;
  list->Clear();
  list->Add("#" + Banner);
  list->Add("#e-mail: " + ContactAddress);
  list->Add("#Title= " + Title);
  list->Add(DateLine());
  list->Add("#World= " + World);
  if (OriginSet) {
    TqvLocation origin;
    origin.Assign(&Origin);
    origin.ApplyTransform(transform);
    list->Add("#Origin= " + origin.FormatCoords());
  } else if (!OriginUnread.empty()) {
    // Not moved by the transform: a text that does not read has no place to move.
    list->Add("#Origin= " + OriginUnread);
  }
  list->Add("#");
  Sectors.Clear();
  objects_.ForEach([&](TqvRWX& object) {
    auto copy = object.Clone();
    copy->Filtered = FilterRejects(filter, *copy);
    if (copy->ApplyTransform(transform)) copy->SetNumber(0);
    counts.AllBounds.Include(*copy);
    Sectors.AddObject(*copy);
    if (copy->Filtered) return;
    counts.WrittenBounds.Include(*copy);
    if (std::string problem = ObjectTextProblem(*copy); !problem.empty()) AddProblem([&] { return problem; });
    std::string text = FormatObjectText(*copy);
    while (!text.empty()) {
      std::string line;
      SplitAtFirst(text, kCrLf, text, line, 0);
      list->Add(line);
    }
    ++counts.WrittenCount;
  });
}

void TqvRWXCollection::WritePropdump(TStringList& list, TqvPropdumpFormat form, std::int32_t leadingNumber,
                                     const std::string& token) const {
  list.Clear();
  AppendPropdumpHeader(form, token, false, [&list](const std::string& line) { list.Add(line); });
  objects_.ForEach([&](TqvRWX& object) {
    std::string record = FormatPropdumpRecord(&object, form, leadingNumber);
    if (!record.empty()) list.Add(ApplyPropdumpToken(std::move(record), token));
  });
}

bool TqvRWXCollection::SavePropdumpFile(const std::string& fileName, TqvPropdumpFormat form,
                                        std::int32_t leadingNumber, const std::string& token, int* error) const {
  return SavePropdumpFileAt(AT_FDCWD, fileName, form, leadingNumber, token, error);
}

bool TqvRWXCollection::SavePropdumpFileAt(int folder, const std::string& name, TqvPropdumpFormat form,
                                          std::int32_t leadingNumber, const std::string& token, int* error) const {
  if (error != nullptr) *error = 0;
  // A file the owner may not write is kept, as a delete would fail on it.
  if (IsReadOnlyFile(folder, name, folder == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW)) {
    if (error != nullptr) *error = EACCES;
    return false;
  }
  // Written beside the target and renamed over it: a failed write keeps the old dump.
  ReplacingFileWriter file(folder, name);
  AppendPropdumpHeader(form, token, false, [&file](const std::string& line) { file.WriteLine(line); });
  bool written = false;
  objects_.ForEach([&](TqvRWX& object) {
    std::string record = FormatPropdumpRecord(&object, form, leadingNumber);
    if (record.empty()) return;
    file.WriteLine(ApplyPropdumpToken(std::move(record), token));
    written = true;
  });
  if (file.Commit()) return written;
  if (error != nullptr) *error = file.Error();
  return false;
}

void WriteObjectListFromStrings(const TStringList& source, TStringList& target, const std::string& title,
                                const std::string& world, std::vector<std::string>* problems) {
  target.Clear();
  target.Add("#Title= " + title);
  target.Add(DateLine());
  target.Add("#World= " + world);
  target.Add("#");
  for (int i = 0; i < source.Count(); ++i) {
    const auto* object = dynamic_cast<const TqvRWX*>(source.Objects(i));
    if (object == nullptr) continue;
    if (std::string problem = ObjectTextProblem(*object); !problem.empty() && problems != nullptr)
      problems->push_back(problem);
    target.Add(FormatObjectText(*object));
  }
}

}  // namespace qv
