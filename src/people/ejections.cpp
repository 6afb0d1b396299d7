/*
 * Turns auto-eject text into seconds and keeps ejection records in a register keyed by type,
 * address, world and universe. Requests take a separate path: the Queue methods store them as
 * comma-separated lines and call the wake, and the Pop methods take them from the front. Queuing
 * and popping leave the register alone; Add and Remove change it. Queuing a lookup also marks a
 * scan as running, and clearing that queue ends the scan.
 */
#include "people/ejections.h"

#include <cmath>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

bool ReadEjectDuration(const std::string& text, TDateTime now, std::int64_t& seconds) {
  seconds = 0;
  const std::string t = Trim(text);
  if (t.empty()) return false;
  if (t == "*") {
    seconds = kMaxEjectSeconds;
    return true;
  }
  // Minutes times 60 in 64 bits: a large count of minutes must not wrap into
  // a negative number and be read as a date instead.
  std::int32_t minutes = 0;
  // Zero and negative numbers fail this test and go on to the date reader. "90" gives 5400
  // seconds; "20000" would be 1200000 and is cut to 604800.
  if (TryStrToInt(t, minutes) && static_cast<std::int64_t>(minutes) * 60 > 0) {
    seconds = std::min<std::int64_t>(static_cast<std::int64_t>(minutes) * 60, kMaxEjectSeconds);
    return true;
  }
  // The lenient reader gives 1.0 for anything it cannot read.
  TDateTime until = ParseLooseDateTime(t);
  if (until <= 1.0) return false;
  // Dates count in days, so half a day ahead is 0.5 * 86400 = 43200 seconds. The cap is tested on
  // the double, because converting one too large for 64 bits is undefined.
  double difference = std::round((until - now) * 86400.0);
  seconds = difference >= static_cast<double>(kMaxEjectSeconds) ? kMaxEjectSeconds
                                                                   : static_cast<std::int64_t>(difference);
  return true;
}

// ---- TqvEjected -------------------------------------------------------------------------------

TqvEjected::TqvEjected(const std::string& world, const std::string& universe, std::int32_t creation,
                       std::int32_t expiry, const std::string& comment, std::int32_t address, std::int32_t type)
    : World(LowerCase(world)),
      Universe(LowerCase(universe)),
      Creation(creation),
      Expiry(expiry),
      Comment(comment.substr(0, 255)),
      Address(address),
      Type(type) {}

// Lowers both names itself, so callers may pass either case. Address 42 of type 1 in Plaza and
// Main gives "1_42_plaza_main"; type 0 with address 0 gives "0__plaza_main".
std::string TqvEjected::MakeKey(std::int32_t address, std::int32_t type, const std::string& world,
                                const std::string& universe) {
  std::string shown;
  if (type == 0)
    shown = address == 0 ? std::string() : AddrToDottedQuad(address);
  else if (type == 1 || type == 2)
    shown = IntToStr(address);
  return IntToStr(type) + "_" + shown + "_" + LowerCase(world) + "_" + LowerCase(universe);
}

std::string TqvEjected::Key() const { return MakeKey(Address, Type, World, Universe); }

TDateTime TqvEjected::CreationTime() const { return UnixTimeToVrt(Creation); }

TDateTime TqvEjected::ExpiryTime() const { return UnixTimeToVrt(Expiry); }

// ---- TqvEjections -----------------------------------------------------------------------------

namespace {

// The fields of a queue line: numbers for the first `numbers` fields, the
// rest of the line (trimmed) after them.
void TakeLine(TqvOList& queue, std::int32_t* numbers[], int count, std::string* rest) {
  // Copied before Delete drops it from the list.
  std::string line = queue[0];
  queue.Delete(0);
  for (int i = 0; i < count; ++i) {
    std::string field;
    // Without a rest, the last number takes what remains of the line; with one, it too stops at a
    // comma, so the text behind it survives.
    if (i + 1 < count || rest != nullptr)
      SplitAtFirst(line, ",", line, field, 1);
    else
      field = Trim(line);
    *numbers[i] = StrToIntDef(Trim(field), 0);
  }
  if (rest != nullptr) *rest = Trim(line);
}

}  // namespace

TqvEjections::TqvEjections() {
  register_.SetSorted(true);
  register_.SetCaseSensitive(true);
}

void TqvEjections::Add(std::unique_ptr<TqvEjected> record) {
  if (!record) return;
  // The record is filed under its key as of now; changing its Address, Type, World or Universe
  // later would leave it under the old one.
  std::string key = record->Key();
  int index = 0;
  if (register_.Find(key, index)) {
    register_.PutObject(index, record.release());
    return;
  }
  register_.AddObject(key, record.release());
}

void TqvEjections::Remove(std::int32_t address, std::int32_t type, const std::string& world,
                          const std::string& universe) {
  int index = 0;
  if (register_.Find(TqvEjected::MakeKey(address, type, world, universe), index)) register_.Delete(index);
}

TqvEjected* TqvEjections::Find(const std::string& key) const {
  int index = 0;
  return register_.Find(key, index) ? Record(index) : nullptr;
}

TqvEjected* TqvEjections::Record(int index) const {
  if (index < 0 || index >= register_.Count()) return nullptr;
  return register_.ObjectAs<TqvEjected>(index);
}

void TqvEjections::QueueLookup(std::int32_t address, std::int32_t type) {
  lookupQueue_.Add(Format("%d,%d", address, type));
  // Must come before the flag is set. A lookup queued during a scan keeps the count, so the count
  // spans the whole scan.
  if (!ScanRunning) ScanAnswers = 0;
  ScanRunning = true;
  wake_();
}

void TqvEjections::QueueAdd(std::int32_t address, std::int32_t type, std::int32_t expiry,
                            const std::string& comment) {
  // The comment is appended outside Format, so a percent sign in it stays plain text. It goes last
  // because it may hold commas: "5,1,600,bad, rude" comes back as 5, 1, 600 and "bad, rude".
  addQueue_.Add(Format("%d,%d,%d,", address, type, expiry) + comment);
  wake_();
}

void TqvEjections::QueueRemove(std::int32_t address, std::int32_t type) {
  removeQueue_.Add(Format("%d,%d", address, type));
  wake_();
}

bool TqvEjections::PopLookup(std::int32_t& address, std::int32_t& type) {
  if (lookupQueue_.Count() == 0) return false;
  std::int32_t* fields[] = {&address, &type};
  TakeLine(lookupQueue_, fields, 2, nullptr);
  return true;
}

bool TqvEjections::PopAdd(std::int32_t& address, std::int32_t& type, std::int32_t& expiry, std::string& comment) {
  if (addQueue_.Count() == 0) return false;
  std::int32_t* fields[] = {&address, &type, &expiry};
  TakeLine(addQueue_, fields, 3, &comment);
  LastWasRemoval = false;
  return true;
}

bool TqvEjections::PopRemove(std::int32_t& address, std::int32_t& type) {
  if (removeQueue_.Count() == 0) return false;
  std::int32_t* fields[] = {&address, &type};
  TakeLine(removeQueue_, fields, 2, nullptr);
  LastWasRemoval = true;
  return true;
}

void TqvEjections::ClearLookupQueue() {
  lookupQueue_.Clear();
  ScanRunning = false;
  ScanAnswers = 0;
}

}  // namespace qv
