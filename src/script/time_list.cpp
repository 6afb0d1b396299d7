/*
 * Holds named texts that expire, in a sorted list that ignores case. Operations by name first
 * purge what has expired, then normalise the name and look it up, so an index is found only after
 * the purge has moved things. Two totals must follow each change: bytes_, the summed sizes of
 * names and texts, and earliest_, which lets a purge return without a walk while nothing can be
 * due.
 */
#include "script/time_list.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/text.h"

namespace qv {

namespace {

// Infinity is below no time, so an empty list never starts a purge pass.
constexpr TDateTime kNever = std::numeric_limits<double>::infinity();

}  // namespace

TqvTimeList::TqvTimeList(bool removable)
    : DefaultLifetime(60.0 / kSecondsPerDay), Removable(removable), earliest_(kNever) {
  SetSorted(true);
  SetCaseSensitive(false);
}

void TqvTimeList::SetDefaultTimeout(std::int32_t seconds) { DefaultLifetime = seconds / kSecondsPerDay; }

std::int64_t TqvTimeList::GetDefaultTimeout() const {
  // Whole seconds of at most 32 bits went in, so the value rounds back exactly.
  return static_cast<std::int64_t>(std::nearbyint(DefaultLifetime * kSecondsPerDay));
}

// "A=b" becomes "a_b", so both spellings reach the same item.
std::string TqvTimeList::NormalizeName(const std::string& name) { return LowerCase(ReplaceAll(name, "=", "_")); }

void TqvTimeList::PurgeExpired() {
  const TDateTime now = VrtNow();
  // The comparison is strict: an item whose expiry equals the present moment still lives.
  if (!(earliest_ < now)) return;
  // One pass: the items are taken off from the end (no shifting) and the
  // live ones filed again in their order, so a purge of many items stays linear.
  const int count = Count();
  std::vector<std::pair<std::string, TObject*>> kept;
  kept.reserve(static_cast<std::size_t>(count));
  earliest_ = kNever;
  for (int i = count - 1; i >= 0; --i) {
    // The name is copied first, because the entry is gone from the list after Extract.
    std::string name = Strings(i);
    auto* item = static_cast<TqvTimeListObject*>(Extract(i));
    if (item->Value < now) {
      bytes_ -= name.size() + item->Text.size();
      delete item;
    } else {
      NoteExpiry(item->Value);
      kept.emplace_back(std::move(name), item);
    }
  }
  // The survivors were gathered last to first, so walking backwards restores ascending order. They
  // go in through AddObject and not AddItem, since bytes_ still counts them.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) AddObject(it->first, it->second);
}

int TqvTimeList::IndexOfItem(const std::string& key) const {
  int index;
  return Find(key, index) ? index : -1;
}

int TqvTimeList::AddItem(const std::string& key, const std::string& text, TDateTime expiry) {
  // Refuses before allocating anything. Callers purge first, so expired items do not take up room,
  // and have checked that the key is absent.
  if (Count() >= kMaxItems || bytes_ + key.size() + text.size() > kMaxBytes) return -1;
  auto* item = new TqvTimeListObject();
  item->Value = expiry;
  item->Text = text;
  bytes_ += key.size() + text.size();
  NoteExpiry(expiry);
  FullReported = false;
  return AddObject(key, item);
}

void TqvTimeList::SetExpiry(int index, TDateTime expiry) {
  Item(index)->Value = expiry;
  NoteExpiry(expiry);
}

bool TqvTimeList::SetText(int index, const std::string& text) {
  TqvTimeListObject* item = Item(index);
  // Only growth is tested, so a shorter text is accepted even at the limit. The first condition
  // also keeps the unsigned subtraction from wrapping: 4 bytes replacing 10 would otherwise give a
  // huge number.
  if (text.size() > item->Text.size() && bytes_ + (text.size() - item->Text.size()) > kMaxBytes) return false;
  bytes_ = bytes_ - item->Text.size() + text.size();
  item->Text = text;
  return true;
}

TqvTimeList::TSetResult TqvTimeList::SetItem(const std::string& name, const std::string& value,
                                             std::int32_t seconds) {
  PurgeExpired();
  const std::string key = NormalizeName(name);
  if (key.empty()) return TSetResult::Ignored;
  const TDateTime now = VrtNow();
  const int index = IndexOfItem(key);
  if (index < 0) {
    // Below 1, seconds selects the default lifetime for a new item, while an existing item keeps
    // the expiry it had.
    const double lifetime = seconds >= 1 ? seconds / kSecondsPerDay : DefaultLifetime;
    return AddItem(key, value, now + lifetime) < 0 ? TSetResult::Full : TSetResult::Done;
  }
  // The text goes first, so a refusal leaves the expiry unchanged too.
  if (!SetText(index, value)) return TSetResult::Full;
  if (seconds >= 1) SetExpiry(index, now + seconds / kSecondsPerDay);
  return TSetResult::Done;
}

TqvTimeList::TSetResult TqvTimeList::SetItemValue(const std::string& name, const std::string& value) {
  PurgeExpired();
  const std::string key = NormalizeName(name);
  if (key.empty()) return TSetResult::Ignored;
  const int index = IndexOfItem(key);
  if (index < 0) return AddItem(key, value, VrtNow() + DefaultLifetime) < 0 ? TSetResult::Full : TSetResult::Done;
  return SetText(index, value) ? TSetResult::Done : TSetResult::Full;
}

TqvTimeList::TSetResult TqvTimeList::SetItemTimeout(const std::string& name, std::int32_t seconds) {
  const TDateTime now = VrtNow();
  PurgeExpired();
  const std::string key = NormalizeName(name);
  if (key.empty()) return TSetResult::Ignored;
  const int index = IndexOfItem(key);
  if (index < 0) {
    const double lifetime = seconds >= 1 ? seconds / kSecondsPerDay : DefaultLifetime;
    // Setting a timeout on an absent name creates the item with an empty text.
    return AddItem(key, "", now + lifetime) < 0 ? TSetResult::Full : TSetResult::Done;
  }
  if (seconds > 0) SetExpiry(index, now + seconds / kSecondsPerDay);
  return TSetResult::Done;
}

std::string TqvTimeList::GetItemValue(const std::string& name) {
  PurgeExpired();
  const int index = IndexOfItem(NormalizeName(name));
  // An absent or expired name and an item with empty text give the same result.
  return index < 0 ? std::string() : Item(index)->Text;
}

TDateTime TqvTimeList::GetItemExpiry(const std::string& name) {
  PurgeExpired();
  const int index = IndexOfItem(NormalizeName(name));
  return index < 0 ? 0 : Item(index)->Value;
}

void TqvTimeList::RemoveItem(const std::string& name) {
  PurgeExpired();
  const int index = IndexOfItem(NormalizeName(name));
  if (index >= 0) Delete(index);
}

void TqvTimeList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // The sizes must be taken before the base class removes the item. earliest_ stays as it was, so
  // it may belong to a removed item; the next due purge then works it out afresh.
  bytes_ -= Strings(index).size() + Item(index)->Text.size();
  TqvOList::Delete(index);
}

void TqvTimeList::Clear() {
  bytes_ = 0;
  earliest_ = kNever;
  TqvOList::Clear();
}

}  // namespace qv
