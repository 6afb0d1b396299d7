/*
 * Remembers which citizen number or IP address stands behind a session, and shapes the look-up
 * requests for them. Both registers are sorted lists that share the purge and the size limit of
 * TqvSessionCache. A Store purges first when that is due, then looks for the key, and makes room
 * just before a new line is added. The purge must precede the look-up, as it frees entries and
 * shifts indices. Reading does not purge, so an entry past its six hours is still answered until a
 * purge removes it.
 */
#include "people/session_registers.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

constexpr double kHoursPerDay = 24.0;
// A store purges at most once an hour, dropping what is older than 6 hours.
constexpr double kPurgeEveryHours = 1.0;
constexpr double kKeepHours = 6.0;

// Session 12 in "MyWorld" becomes "12 myworld", so the universe's case does not matter. The keys
// sort as text, not by number or age, which is why purging has to look at every stamp.
std::string SessionKey(std::int32_t session, const std::string& universe) {
  return IntToStr(session) + " " + LowerCase(universe);
}

// The pointer belongs to the list and is good until the entry is removed. T must be the type that
// list stores.
template <class T>
T* EntryOf(const TStringList& list, std::int32_t session, const std::string& universe) {
  int i = list.IndexOf(SessionKey(session, universe));
  return i < 0 ? nullptr : list.ObjectAs<T>(i);
}

// Stamps count in days, so the hour is compared as 1/24, about 0.042.
bool PurgeDue(TDateTime lastPurge) { return LocalNow() - lastPurge >= kPurgeEveryHours / kHoursPerDay; }

// A sorted list set to dupIgnore does not take a second line with the same key, so both Stores
// look the key up before adding.
void MakeSortedRegister(TStringList& list) {
  list.SetSorted(true);
  list.SetDuplicates(TDuplicates::dupIgnore);
}

}  // namespace

// ---- the shared cache rules ----------------------------------------------------------------

TqvSessionCache::TqvSessionCache(std::string what)
    : Bound(std::move(what), "sessions", kMaxSessions), lastPurge_(LocalNow()) {
  // The purge clock starts at construction, so the first purge by a Store comes an hour later at
  // the earliest.
  MakeSortedRegister(*this);
}

void TqvSessionCache::Remove(const std::vector<bool>& gone) {
  // Built anew in one pass: the lines to go lie all over the sorted list,
  // and deleting them one by one moved the lines beside each, so purging six
  // hours of sessions took the square of their number (100,000: 17 s).
  std::vector<std::pair<std::string, TObject*>> kept;
  kept.reserve(static_cast<std::size_t>(Count()));
  // The front line is taken each time while i counts the original positions, so gone needs a mark
  // for every line. With B marked in A, B, C, the passes keep A, free B and keep C.
  for (std::size_t i = 0; Count() > 0; ++i) {
    std::string text = Strings(0);
    // Extract hands the object over: a marked one is freed at the end of this pass, a kept one is
    // released to go back into the list.
    std::unique_ptr<TObject> object(Extract(0));
    if (!gone[i]) kept.emplace_back(std::move(text), object.release());
  }
  // In their sorted order, so each goes to the end.
  for (auto& [text, object] : kept) AddObject(text, object);
}

// An entry exactly as old as the limit stays. The purge time is set even when nothing goes, so a
// direct call also puts off the next hourly purge.
void TqvSessionCache::Purge(double hours) {
  const TDateTime now = LocalNow();
  lastPurge_ = now;
  std::vector<bool> gone(static_cast<std::size_t>(Count()));
  bool any = false;
  for (int i = 0; i < Count(); ++i)
    if (now - StampAt(i) > hours / kHoursPerDay) {
      gone[static_cast<std::size_t>(i)] = true;
      any = true;
    }
  if (any) Remove(gone);
  Bound.Purged();
}

void TqvSessionCache::PurgeIfDue() {
  if (PurgeDue(lastPurge_)) Purge(kKeepHours);
}

void TqvSessionCache::MakeRoom() {
  // Compares with >= because one more entry is about to come. The stamps are handed over through a
  // callback, as the list's order says nothing about age.
  if (Count() >= Bound.MaxEntries()) Remove(Bound.DropOldest(Count(), [this](int i) { return StampAt(i); }));
}

// ---- citizen numbers -------------------------------------------------------------------

TqvCitnum::TqvCitnum(std::int32_t citizen, const std::string& name, const std::string& universe)
    : Citizen(citizen), Name(name), Universe(universe), TimeStamp(LocalNow()) {}

TqvCitnumRegister::TqvCitnumRegister() : TqvSessionCache("The cache of citizen numbers by session") {}

TDateTime TqvCitnumRegister::StampAt(int index) const { return ObjectAs<TqvCitnum>(index)->TimeStamp; }

const TqvCitnum* TqvCitnumRegister::Entry(std::int32_t session, const std::string& universe) const {
  return EntryOf<TqvCitnum>(*this, session, universe);
}

// 0 also comes back for an entry whose answers disagreed; Entry tells that apart from no entry.
std::int32_t TqvCitnumRegister::GetCitizen(std::int32_t session, const std::string& universe) const {
  const TqvCitnum* e = Entry(session, universe);
  return e == nullptr ? 0 : e->Citizen;
}

void TqvCitnumRegister::GetName(std::int32_t session, const std::string& universe, std::string& name) const {
  const TqvCitnum* e = Entry(session, universe);
  name = e == nullptr ? std::string() : e->Name;
}

// Starting from 0, an answer of 345 is taken, a second 345 changes nothing, and 678 sets the
// number back to 0. The next answer other than 0 is then taken again. An answer of 0 also wipes a
// known number.
void TqvCitnumRegister::Store(std::int32_t session, std::int32_t citizen, const std::string& name,
                              const std::string& universe) {
  PurgeIfDue();
  TqvCitnum* e = EntryOf<TqvCitnum>(*this, session, universe);
  if (e == nullptr) {
    MakeRoom();
    AddObject(SessionKey(session, universe), new TqvCitnum(citizen, name, universe));
    return;
  }
  bool changed = false;
  if (e->Citizen != 0) {
    // The same answer again confirms the identity; only a disagreeing one
    // makes the number unknown.
    if (citizen != e->Citizen) {
      e->Citizen = 0;
      changed = true;
    }
  } else if (citizen != 0) {
    e->Citizen = citizen;
    changed = true;
  }
  if (!name.empty() && name != e->Name) {
    e->Name = name;
    changed = true;
  }
  // A mere confirmation does not renew the stamp, so the entry ages from its last change.
  if (changed) e->TimeStamp = LocalNow();
}

// ---- addresses -------------------------------------------------------------------------------

TqvAddress::TqvAddress(std::int32_t address, const std::string& name)
    : Address(address), Name(name), TimeStamp(LocalNow()) {}

TqvAddressRegister::TqvAddressRegister() : TqvSessionCache("The cache of IP addresses by session") {}

TDateTime TqvAddressRegister::StampAt(int index) const { return ObjectAs<TqvAddress>(index)->TimeStamp; }

const TqvAddress* TqvAddressRegister::Entry(std::int32_t session, const std::string& universe) const {
  return EntryOf<TqvAddress>(*this, session, universe);
}

std::int32_t TqvAddressRegister::GetAddress(std::int32_t session, const std::string& universe) const {
  const TqvAddress* e = Entry(session, universe);
  return e == nullptr ? 0 : e->Address;
}

void TqvAddressRegister::GetName(std::int32_t session, const std::string& universe, std::string& name) const {
  const TqvAddress* e = Entry(session, universe);
  name = e == nullptr ? std::string() : e->Name;
}

void TqvAddressRegister::Store(std::int32_t session, std::int32_t address, const std::string& name,
                               const std::string& universe) {
  PurgeIfDue();
  std::string key = SessionKey(session, universe);
  int i = IndexOf(key);
  if (i >= 0) {
    // A different name with the same address is not taken over either.
    if (ObjectAs<TqvAddress>(i)->Address == address) return;
    // Replacing leaves the count as it was, so no room is needed; the new object brings a fresh
    // stamp.
    Delete(i);
  } else {
    MakeRoom();
  }
  AddObject(key, new TqvAddress(address, name));
}


// ---- requests --------------------------------------------------------------------------------

TqvCitnumRequest::TqvCitnumRequest(std::int32_t botNumber, const std::string& universe, const std::string& name,
                                   std::int32_t citizen, std::int32_t extraValue, const std::string& extraText,
                                   const std::string& purpose)
    : TqvCitnum(citizen, name, universe),
      BotNumber(botNumber),
      ByNumber(citizen > 0),
      Purpose(purpose),
      ExtraText(extraText),
      ExtraValue(extraValue) {}

// Attempts, CentralTag and the time stamp are left out, so a request that has been tried before
// still equals a new one.
bool TqvCitnumRequest::SameAs(const TqvCitnumRequest* other) const {
  return other != nullptr && other->BotNumber == BotNumber && other->ByNumber == ByNumber &&
         other->Purpose == Purpose && other->ExtraText == ExtraText && other->ExtraValue == ExtraValue &&
         other->Citizen == Citizen && SameText(other->Name, Name) && SameText(other->Universe, Universe);
}

// For a request by number 500, a success about 501 is refused, while a failure is accepted
// whatever number it carries.
bool TqvCitnumRequest::CouldBeAnsweredBy(int rc, std::int32_t citizen, const std::string& name) const {
  if (rc != 0) return true;
  return ByNumber ? citizen == Citizen : SameText(name, Name);
}

// The address starts at 0, as it is what the request is to find out.
TqvAddressRequest::TqvAddressRequest(std::int32_t instance, const std::string& name, std::int32_t session)
    : TqvAddress(0, name), Instance(instance), Session(session) {}

}  // namespace qv
