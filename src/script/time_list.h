// TqvTimeList: the value of a "/t_" variable, names mapped to texts that expire.
//
// Item names are normalised on every access ("=" becomes "_", then lower
// case), so a name never splits a name=value line; an empty name is ignored.
// Every item operation first purges the items whose expiry is earlier than
// the program clock's now; Count does not purge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/clock.h"
#include "core/string_list.h"
#include "script/date_time_value.h"

namespace qv {

// One item: its expiry (Value, program clock) and its text.
class TqvTimeListObject : public TqvDateTime {
 public:
  std::string Text;
};

// Sorted, case-insensitive; owns its items.
class TqvTimeList : public TqvOList, public TObject {
 public:
  // A script fills its lists: each holds at most this many items of at most
  // this many characters (names and texts) in all. An item that would pass a
  // limit is not added.
  static constexpr int kMaxItems = 1000000;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;

  explicit TqvTimeList(bool removable);

  // seconds / 86400; 0 or less makes new default items expire at once.
  void SetDefaultTimeout(std::int32_t seconds);
  // The default lifetime in whole seconds.
  std::int64_t GetDefaultTimeout() const;

  // Deletes every item whose expiry is earlier than now (one that expires
  // exactly now stays).
  void PurgeExpired();

  // The results of the item setters.
  enum class TSetResult { Done, Ignored, Full };
  // A new item takes the text and expires after seconds (1 or more) or after
  // the default lifetime; an existing one takes the text and restarts its
  // lifetime only for seconds of 1 or more.
  TSetResult SetItem(const std::string& name, const std::string& value, std::int32_t seconds);
  // The text; a new item gets the default lifetime, an existing one keeps its expiry.
  TSetResult SetItemValue(const std::string& name, const std::string& value);
  // A new item (empty text) expires after seconds (1 or more) or the default
  // lifetime; an existing one restarts its lifetime for seconds above 0.
  TSetResult SetItemTimeout(const std::string& name, std::int32_t seconds);
  // The live item's text; empty when there is none.
  std::string GetItemValue(const std::string& name);
  // The live item's expiry; 0 when there is none.
  TDateTime GetItemExpiry(const std::string& name);
  void RemoveItem(const std::string& name);

  void Delete(int index) override;
  void Clear() override;

  // The characters of the names and texts held.
  std::size_t ByteCount() const { return bytes_; }

  // The name as items are filed under.
  static std::string NormalizeName(const std::string& name);

  // Lifetime of items made without one: 60 seconds.
  double DefaultLifetime;
  bool Removable;
  // Set when a refusal was reported; cleared by the next item that is added.
  bool FullReported = false;

 private:
  TqvTimeListObject* Item(int index) const { return static_cast<TqvTimeListObject*>(Objects(index)); }
  // The live item of a normalised name, or -1.
  int IndexOfItem(const std::string& key) const;
  // Adds an item expiring at `expiry`; -1 when a limit refuses it.
  int AddItem(const std::string& key, const std::string& text, TDateTime expiry);
  void SetExpiry(int index, TDateTime expiry);
  // A text replaced within the byte limit.
  bool SetText(int index, const std::string& text);

  // Adds an item's expiry to the bound below.
  void NoteExpiry(TDateTime expiry) {
    if (expiry < earliest_) earliest_ = expiry;
  }

  std::size_t bytes_ = 0;
  // No item expires before this (a bound, exact after a purge), so a purge
  // that has nothing to delete costs nothing.
  TDateTime earliest_;
};

}  // namespace qv
