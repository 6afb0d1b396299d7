// A bot's copy of its world's ejection database (TqvEjections, one TqvEjected
// per record) with the request queues its tick turns into ejection-database
// calls, and the duration rule of the per-world auto-eject list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/string_list.h"
#include "core/tick_work.h"

namespace qv {

// The longest ejection a bot asks for: 7 days.
inline constexpr std::int64_t kMaxEjectSeconds = 604800;

// The duration part of an auto-eject value (the text before its first comma,
// trimmed): "*" is the maximum, a whole number N is N minutes, anything else a
// date-time (lenient form) until which the person stays out. False when the
// text is none of these; otherwise the seconds from `now` (program clock),
// capped at kMaxEjectSeconds, which are 0 or below for a time already past.
bool ReadEjectDuration(const std::string& text, TDateTime now, std::int64_t& seconds);

// One record of a world's ejection database.
class TqvEjected : public TObject {
 public:
  TqvEjected() = default;
  // World and universe are kept in lower case, the comment cut to 255 characters.
  TqvEjected(const std::string& world, const std::string& universe, std::int32_t creation, std::int32_t expiry,
             const std::string& comment, std::int32_t address, std::int32_t type);

  // "<type>_<address>_<world>_<universe>": the address as dotted quad for type 0
  // (empty for 0), as a number for types 1 and 2, empty for any other type.
  std::string Key() const;
  static std::string MakeKey(std::int32_t address, std::int32_t type, const std::string& world,
                             const std::string& universe);
  // The unix times shown on the program clock.
  TDateTime CreationTime() const;
  TDateTime ExpiryTime() const;

  std::string World;
  std::string Universe;
  std::int32_t Creation = 0;  // unix seconds
  std::int32_t Expiry = 0;    // unix seconds
  std::string Comment;
  std::int32_t Address = 0;  // IPv4 (network byte order) for type 0, a number otherwise
  std::int32_t Type = 0;     // 0 address, 1 and 2 number
};

class TqvEjections {
 public:
  // More records than this end a scan: a world's list is never that long.
  static constexpr int kMaxRecords = 100000;

  TqvEjections();
  TqvEjections(const TqvEjections&) = delete;
  TqvEjections& operator=(const TqvEjections&) = delete;
  // Told whenever a request is queued.
  void SetTickWake(TqvTickWake wake) { wake_ = wake; }

  // Stores the record, replacing (and freeing) one with the same key.
  void Add(std::unique_ptr<TqvEjected> record);
  void Remove(std::int32_t address, std::int32_t type, const std::string& world, const std::string& universe);
  // nullptr when there is none.
  TqvEjected* Find(const std::string& key) const;
  int Count() const { return register_.Count(); }
  TqvEjected* Record(int index) const;

  // Request queues. Each pop takes the first line apart (fields trimmed,
  // numbers read as decimal, 0 when not a number), removes it and answers
  // true; false when its queue is empty.
  void QueueLookup(std::int32_t address, std::int32_t type);
  void QueueAdd(std::int32_t address, std::int32_t type, std::int32_t expiry, const std::string& comment);
  void QueueRemove(std::int32_t address, std::int32_t type);
  bool PopLookup(std::int32_t& address, std::int32_t& type);
  // The comment is the rest of the line after the third comma.
  bool PopAdd(std::int32_t& address, std::int32_t& type, std::int32_t& expiry, std::string& comment);
  bool PopRemove(std::int32_t& address, std::int32_t& type);
  void ClearLookupQueue();
  void ClearAddQueue() { addQueue_.Clear(); }
  void ClearDeleteQueue() { removeQueue_.Clear(); }
  bool HasLookup() const { return lookupQueue_.Count() > 0; }
  bool HasAdd() const { return addQueue_.Count() > 0; }
  bool HasRemove() const { return removeQueue_.Count() > 0; }

  // A scan of the world's list is running: its answers fill the register.
  bool ScanRunning = false;
  // Answers the running scan has had. A world that keeps answering records
  // already filed never grows the register, so the scan is bounded by these.
  int ScanAnswers = 0;
  // The last request sent was a removal (PopRemove) rather than an addition (PopAdd).
  bool LastWasRemoval = false;

 private:
  TqvOList register_;  // sorted by key
  TqvOList lookupQueue_;
  TqvOList addQueue_;
  TqvOList removeQueue_;
  TqvTickWake wake_;
};

}  // namespace qv
