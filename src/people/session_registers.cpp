#include "people/session_registers.h"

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

std::string SessionKey(std::int32_t session, const std::string& universe) {
  return IntToStr(session) + " " + LowerCase(universe);
}

template <class T>
T* EntryOf(const TStringList& list, std::int32_t session, const std::string& universe) {
  int i = list.IndexOf(SessionKey(session, universe));
  return i < 0 ? nullptr : list.ObjectAs<T>(i);
}

template <class T>
void PurgeOlderThan(TStringList& list, double hours, TDateTime& lastPurge) {
  TDateTime now = LocalNow();
  lastPurge = now;
  auto expired = [&](int i) { return now - list.ObjectAs<T>(i)->TimeStamp > hours / kHoursPerDay; };
  bool any = false;
  for (int i = 0; i < list.Count() && !any; ++i) any = expired(i);
  if (!any) return;
  // Built anew in one pass: the expired lines lie all over the sorted list,
  // and deleting them one by one moved the lines beside each, so purging six
  // hours of sessions took the square of their number (100,000: 17 s).
  std::vector<std::pair<std::string, TObject*>> kept;
  kept.reserve(static_cast<std::size_t>(list.Count()));
  while (list.Count() > 0) {
    const bool gone = expired(0);
    std::string text = list[0];
    std::unique_ptr<TObject> object(list.Extract(0));
    if (!gone) kept.emplace_back(std::move(text), object.release());
  }
  // In their sorted order, so each goes to the end.
  for (auto& [text, object] : kept) list.AddObject(text, object);
}

bool PurgeDue(TDateTime lastPurge) { return LocalNow() - lastPurge >= kPurgeEveryHours / kHoursPerDay; }

void MakeSortedRegister(TStringList& list) {
  list.SetSorted(true);
  list.SetDuplicates(TDuplicates::dupIgnore);
}

}  // namespace

// ---- citizen numbers -------------------------------------------------------------------

TqvCitnum::TqvCitnum(std::int32_t citizen, const std::string& name, const std::string& universe)
    : Citizen(citizen), Name(name), Universe(universe), TimeStamp(LocalNow()) {}

TqvCitnumRegister::TqvCitnumRegister() : lastPurge_(LocalNow()) { MakeSortedRegister(*this); }

const TqvCitnum* TqvCitnumRegister::Entry(std::int32_t session, const std::string& universe) const {
  return EntryOf<TqvCitnum>(*this, session, universe);
}

std::int32_t TqvCitnumRegister::GetCitizen(std::int32_t session, const std::string& universe) const {
  const TqvCitnum* e = Entry(session, universe);
  return e == nullptr ? 0 : e->Citizen;
}

void TqvCitnumRegister::GetName(std::int32_t session, const std::string& universe, std::string& name) const {
  const TqvCitnum* e = Entry(session, universe);
  name = e == nullptr ? std::string() : e->Name;
}

void TqvCitnumRegister::Store(std::int32_t session, std::int32_t citizen, const std::string& name,
                              const std::string& universe) {
  if (PurgeDue(lastPurge_)) Purge(kKeepHours);
  TqvCitnum* e = EntryOf<TqvCitnum>(*this, session, universe);
  if (e == nullptr) {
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
  if (changed) e->TimeStamp = LocalNow();
}

void TqvCitnumRegister::Purge(double hours) { PurgeOlderThan<TqvCitnum>(*this, hours, lastPurge_); }

// ---- addresses -------------------------------------------------------------------------------

TqvAddress::TqvAddress(std::int32_t address, const std::string& name)
    : Address(address), Name(name), TimeStamp(LocalNow()) {}

TqvAddressRegister::TqvAddressRegister() : lastPurge_(LocalNow()) { MakeSortedRegister(*this); }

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
  if (PurgeDue(lastPurge_)) Purge(kKeepHours);
  std::string key = SessionKey(session, universe);
  int i = IndexOf(key);
  if (i >= 0) {
    if (ObjectAs<TqvAddress>(i)->Address == address) return;
    Delete(i);
  }
  AddObject(key, new TqvAddress(address, name));
}

void TqvAddressRegister::Purge(double hours) { PurgeOlderThan<TqvAddress>(*this, hours, lastPurge_); }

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

bool TqvCitnumRequest::SameAs(const TqvCitnumRequest* other) const {
  return other != nullptr && other->BotNumber == BotNumber && other->ByNumber == ByNumber &&
         other->Purpose == Purpose && other->ExtraText == ExtraText && other->ExtraValue == ExtraValue &&
         other->Citizen == Citizen && SameText(other->Name, Name) && SameText(other->Universe, Universe);
}

TqvAddressRequest::TqvAddressRequest(std::int32_t instance, const std::string& name, std::int32_t session)
    : TqvAddress(0, name), Instance(instance), Session(session) {}

}  // namespace qv
