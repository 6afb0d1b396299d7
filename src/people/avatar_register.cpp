/*
 * Keeps the people present as the lines of its own list, with those who left in departed_ and
 * displaced sessions in superseded_. AddArrival builds a record, folds in what the other two lists
 * know and files it with FilePresent; Depart moves that same record to departed_. A hash table by
 * session and the maps by number, name and key only point at records in the list, so adding must
 * go through FilePresent and removing through Unfile before the line goes. Look-ups hand out plain
 * pointers into the lists, which a later departure, purge or replacement can end.
 */
#include "people/avatar_register.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/avatar.h"

namespace qv {

namespace {

// A session this much lower than the present one means the platform started
// counting sessions again from low values, so it is the newer one.
constexpr std::int32_t kSessionRestartGap = 12000;

// An empty universe argument matches every record where a look-up allows it.
bool UniverseMatches(const TqvAvatar& record, const std::string& universe, bool emptyMatchesAll) {
  if (emptyMatchesAll && universe.empty()) return true;
  return SameText(record.GetUniverse(), universe);
}

// Whether an event of newSession replaces the present record of presentSession.
bool Supersedes(std::int32_t presentSession, std::int32_t newSession, bool addEvent, bool globalMode) {
  // For an add event outside global mode, a lower session is an old ghost unless the gap is large:
  // present 5000 against new 200 gives 4800 and stays, present 15000 gives 14800 and is replaced.
  if (globalMode || !addEvent) return true;
  if (presentSession <= newSession) return true;
  // Widened first, since two 32-bit sessions of opposite sign could overflow the difference.
  return static_cast<std::int64_t>(presentSession) - newSession > kSessionRestartGap;
}

}  // namespace

TqvAvatarRegister::TqvAvatarRegister() : nobody_(std::make_unique<TqvAvatar>()) {}

TqvAvatarRegister::~TqvAvatarRegister() = default;

std::string TqvAvatarRegister::RegisterKey(std::int32_t session, const std::string& universe) {
  // The universe is folded so that both spellings give one line: session 5 in "Home" is "5 home".
  return IntToStr(session) + " " + LowerCase(universe);
}

std::string TqvAvatarRegister::NobodyKey() const { return GetAvatarKey(*nobody_); }

TqvAvatar* TqvAvatarRegister::Record(const TStringList& list, int index) {
  // A missed IndexOf passes its -1 straight in here, so callers such as FindSuperseded and
  // MarkGreetedDelayed get nullptr without a range test of their own.
  if (index < 0 || index >= list.Count()) return nullptr;
  // Only this register files lines, each with a TqvAvatar; look-ups walk
  // every present person for every event, so no run-time type check here.
  return static_cast<TqvAvatar*>(list.Objects(index));
}

TqvAvatar* TqvAvatarRegister::Avatar(int index) const { return Record(*this, index); }

TqvAvatar* TqvAvatarRegister::GetAvatar(int index) const { return Avatar(index); }

std::size_t TqvAvatarRegister::HomeSlot(std::int32_t session) const {
  // A universe hands sessions out in turn, so the people present are runs of
  // neighbouring numbers. Within a stretch of one table size a session keeps
  // its place modulo the size: no two share a home slot, and a run fills
  // neighbouring slots, so a round of moves reads a few lines of the table,
  // not one per mover. Each stretch starts at a mixed place, so sessions of
  // any spacing still spread over the table.
  const auto s = static_cast<std::uint32_t>(session);
  const std::size_t size = index_.slots.size();
  // The number of the stretch. With 16 slots, sessions 32 to 47 are all stretch 2, share one mixed
  // h and land on 16 different slots.
  std::uint32_t h = s / static_cast<std::uint32_t>(size);
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  // The mask works as a modulo only because the size is a power of two: IndexInsert starts at 16
  // and doubles.
  return (static_cast<std::size_t>(h) + s) & (size - 1);
}

std::uint16_t TqvAvatarRegister::SlotTag(std::int32_t session, std::size_t home) const {
  // The part of the session above the table size joins the home slot in the low bits: with 16
  // slots, session 37 at home 9 gives 32 + 9 = 41. IndexErase reads the home back from it without
  // touching the record. Cut to 16 bits, the tags of distant sessions can be equal, so a match
  // still needs the record's own session.
  const auto stretchStart = static_cast<std::uint32_t>(session) & ~static_cast<std::uint32_t>(index_.slots.size() - 1);
  return static_cast<std::uint16_t>(stretchStart | home);
}

// Tag 0 is firstUniverse and tag i + 1 is universes_[i], so the third universe filed has tag 2.
// Tags stay given until Clear, even when everyone of a universe has left, which keeps stored
// citizen keys valid.
int TqvAvatarRegister::UniverseTag(const std::string& universe) const {
  if (index_.universeCount == 0) return -1;
  // A bot asks with the universe it logged into, spelt as filed: equal bytes spare the case folding.
  if (index_.firstUniverse == universe || SameText(index_.firstUniverse, universe)) return 0;
  for (std::size_t i = 0; i < universes_.size(); ++i)
    if (SameText(universes_[i], universe)) return static_cast<int>(i) + 1;
  return -1;
}

int TqvAvatarRegister::AddUniverseTag(const std::string& universe) {
  const int tag = UniverseTag(universe);
  if (tag >= 0) return tag;
  if (index_.universeCount == 0)
    index_.firstUniverse = universe;
  else
    universes_.push_back(universe);
  return index_.universeCount++;
}

TqvAvatarRegister::IndexSlot::IndexSlot(std::uint16_t tag, TqvAvatar* record)
    : word_(reinterpret_cast<std::uintptr_t>(record) | static_cast<std::uint64_t>(tag) << kTagShift) {
  if ((reinterpret_cast<std::uintptr_t>(record) & ~kAddressBits) != 0)
    throw std::length_error("a person's record lies past the addresses the session index holds");
}

TqvAvatar* TqvAvatarRegister::PresentBySession(std::int32_t session, const std::string& universe) const {
  if (index_.filed == 0) return nullptr;
  if (UniverseTag(universe) < 0) return nullptr;
  const std::size_t mask = index_.slots.size() - 1;
  const std::size_t home = HomeSlot(session);
  const std::uint16_t tag = SlotTag(session, home);
  // Ends because the table is at most half full, so each run meets a free slot.
  for (std::size_t i = home;; i = (i + 1) & mask) {
    const IndexSlot slot = index_.slots[i];
    if (slot.Free()) return nullptr;
    if (slot.Tag() != tag) continue;
    TqvAvatar* record = slot.Record();
    // With one universe filed, the universe asked for is that one (its tag was found).
    if (record->GetSession() == session &&
        (index_.universeCount == 1 || SameText(record->GetUniverse(), universe)))
      return record;
  }
}

void TqvAvatarRegister::WarmSlot(std::int32_t session) const {
  if (index_.filed > 0) __builtin_prefetch(&index_.slots[HomeSlot(session)]);
}

// Looks at the home slot without probing on, so the record may be a neighbour's or none. That is
// enough to warm memory and not enough for an answer.
const TqvAvatar* TqvAvatarRegister::HomeRecord(std::int32_t session) const {
  return index_.filed == 0 ? nullptr : index_.slots[HomeSlot(session)].Record();
}

void TqvAvatarRegister::WarmRecord(std::int32_t session) const {
  if (const TqvAvatar* record = HomeRecord(session)) record->WarmMoveLines();
}

void TqvAvatarRegister::WarmSpeaker(std::int32_t session) const {
  if (const TqvAvatar* record = HomeRecord(session)) record->WarmLineHeard();
}

// Finds the slot by the pointer, not the session. -1 means the record has no slot, as when an
// earlier line of the same session and universe is the one found.
long TqvAvatarRegister::SlotOfRecord(const TqvAvatar* record) const {
  if (index_.filed == 0) return -1;
  const std::size_t mask = index_.slots.size() - 1;
  for (std::size_t i = HomeSlot(record->GetSession());; i = (i + 1) & mask) {
    if (index_.slots[i].Free()) break;
    if (index_.slots[i].Record() == record) return static_cast<long>(i);
  }
  // Filed under a session it no longer carries: found the long way, so the
  // index never keeps a record that left.
  for (std::size_t i = 0; i < index_.slots.size(); ++i)
    if (index_.slots[i].Record() == record) return static_cast<long>(i);
  return -1;
}

void TqvAvatarRegister::IndexInsert(TqvAvatar* record) {
  AddUniverseTag(record->GetUniverse());
  // At most half full, so a look-up meets a free slot soon.
  if (static_cast<std::size_t>(index_.filed + 1) * 2 > index_.slots.size()) {
    // Home slots depend on the table size, so every record is placed anew; filed restarts at 0 as
    // IndexPlace counts each one again. With 16 slots the ninth record, 9 * 2 = 18, doubles the
    // table to 32.
    IndexSlots old = std::move(index_.slots);
    index_.slots.assign(old.empty() ? 16 : old.size() * 2, IndexSlot());
    index_.filed = 0;
    for (const IndexSlot& slot : old)
      if (!slot.Free()) IndexPlace(slot.Record());
  }
  IndexPlace(record);
}

void TqvAvatarRegister::IndexPlace(TqvAvatar* record) {
  const std::size_t mask = index_.slots.size() - 1;
  const std::size_t home = HomeSlot(record->GetSession());
  std::size_t i = home;
  while (!index_.slots[i].Free()) i = (i + 1) & mask;
  index_.slots[i] = IndexSlot(SlotTag(record->GetSession(), home), record);
  ++index_.filed;
}

void TqvAvatarRegister::IndexErase(std::size_t hole) {
  // Later slots of the same run move up into the hole, so no look-up stops
  // early at it.
  const std::size_t mask = index_.slots.size() - 1;
  index_.slots[hole] = IndexSlot();
  --index_.filed;
  for (std::size_t j = (hole + 1) & mask; !index_.slots[j].Free(); j = (j + 1) & mask) {
    const std::size_t home = index_.slots[j].Tag() & mask;
    // A slot stays if its home lies after the hole, going round the table. Hole 3, slot 5: home 4
    // stays, home 2 moves to 3. The second form is for a run that wraps, here with 16 slots. Hole
    // 14, slot 1: homes 15 and 0 stay, home 13 moves.
    const bool staysPut = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (staysPut) continue;
    index_.slots[hole] = index_.slots[j];
    index_.slots[j] = IndexSlot();
    hole = j;
  }
}

void TqvAvatarRegister::FilePresent(const std::string& key, TqvAvatar* record) {
  AddObject(key, record);
  // Must come before IndexPerson, which builds citizen keys from the tag and would get -1 for a
  // universe not yet known.
  AddUniverseTag(record->GetUniverse());
  // Filing numbers only grow, so they tell which of two present records came first; InsertInOrder
  // and Earlier go by them.
  IndexPerson(record, ++filings_);
  // An earlier line under the same key stays the one found.
  if (PresentBySession(record->GetSession(), record->GetUniverse()) == nullptr) IndexInsert(record);
}

// Takes a line out of every index but leaves it in the list, so the caller removes the line right
// after. It must run while the line and its record are still there, as both are read to find the
// entries.
void TqvAvatarRegister::Unfile(int index) {
  if (index < 0 || index >= Count()) return;
  UnindexPerson(Avatar(index));
  const long slot = SlotOfRecord(Avatar(index));
  if (slot < 0) return;
  // The next line under the same key, if any, becomes the one found.
  const std::string& key = Strings(index);
  for (int i = index + 1; i < Count(); ++i)
    if (Strings(i) == key) {
      IndexSlot& filed = index_.slots[static_cast<std::size_t>(slot)];
      // The same key means the same session, so the tag and the place hold and only the pointer
      // changes.
      filed = IndexSlot(filed.Tag(), Avatar(i));
      return;
    }
  IndexErase(static_cast<std::size_t>(slot));
}

void TqvAvatarRegister::Delete(int index) {
  Unfile(index);
  TqvOList::Delete(index);
}

// ---- arrival ------------------------------------------------------------------------

std::uint64_t TqvAvatarRegister::CitizenKey(int tag, std::int32_t citizen) {
  // Tag in the upper half, number in the lower: tag 1 and citizen 5 give 0x100000005. The casts
  // through unsigned keep sign bits from spilling upwards. A positive number never gives 0, which
  // UnindexPerson takes as not filed by number.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(tag)) << 32) | static_cast<std::uint32_t>(citizen);
}

std::uint64_t TqvAvatarRegister::NameHash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  // Case goes as each character is mixed in, so "Bob" and "BOB" share a bucket. Different names
  // can share one too, so look-ups compare the names again.
  for (char c : name) h = (h ^ static_cast<unsigned char>(UpCaseChar(c))) * 1099511628211ull;
  return h;
}

std::uint64_t TqvAvatarRegister::KeyHash(std::string_view key) { return std::hash<std::string_view>()(key); }

// A lone record sits in one_ without a vector; the second moves both into many_. The place runs
// from 0 to the size: with A alone, putting B at 0 gives B, A.
void TqvAvatarRegister::PersonBucket::Insert(std::size_t at, TqvAvatar* record) {
  if (empty()) {
    one_ = record;
    return;
  }
  if (!many_) {
    many_ = std::make_unique<std::vector<TqvAvatar*>>(1, one_);
    one_ = nullptr;
  }
  many_->insert(many_->begin() + static_cast<std::ptrdiff_t>(at), record);
}

bool TqvAvatarRegister::PersonBucket::Erase(const TqvAvatar* record) {
  if (!many_) {
    if (one_ != record || record == nullptr) return false;
    one_ = nullptr;
    return true;
  }
  auto it = std::find(many_->begin(), many_->end(), record);
  if (it == many_->end()) return false;
  many_->erase(it);
  if (many_->size() == 1) {
    one_ = many_->front();
    many_.reset();
  }
  return true;
}

// On true the bucket may be gone from the map and the iterator with it, so a caller must not step
// it on; UnindexPerson breaks out of its loop at once.
bool TqvAvatarRegister::TakeOut(PersonIndex& index, PersonIndex::iterator bucket, const TqvAvatar* record) {
  if (bucket == index.end() || !bucket->second.Erase(record)) return false;
  if (bucket->second.empty()) index.erase(bucket);
  return true;
}

void TqvAvatarRegister::InsertInOrder(PersonBucket& bucket, TqvAvatar* record, std::uint64_t filed) const {
  // Searched from the back, since a new filing has the highest number and goes last at once. A
  // record filed again keeps its old number: 5 into a bucket of 3 and 7 goes between them. Each
  // record in the bucket must have its entry in persons_, or the at() call throws.
  std::size_t at = bucket.size();
  while (at > 0 && persons_.at(bucket.begin()[at - 1]).filed > filed) --at;
  bucket.Insert(at, record);
}

void TqvAvatarRegister::IndexPerson(TqvAvatar* record, std::uint64_t filed) const {
  // Every universe of a present record has its tag already: the session index files it first.
  const int tag = UniverseTag(record->GetUniverse());
  PersonEntry& e = persons_[record];
  e = PersonEntry();
  e.filed = filed;
  // Only citizens are filed by number; those without one wait in unnumbered_ until it is known. A
  // tourist or bot takes neither branch and is found by session, name or key.
  if (record->IsCitizen() && record->GetCitizen() > 0) {
    e.citizenKey = CitizenKey(tag, record->GetCitizen());
    InsertInOrder(byCitizen_[e.citizenKey], record, filed);
  } else if (record->IsCitizen()) {
    e.citizenKey = kUnnumbered;
    unnumbered_.push_back(record);
  }
  InsertInOrder(byName_[NameHash(record->GetName())], record, filed);
  // The hash is kept because the key can change while the record is present; removal needs the one
  // it was filed under.
  e.keyHash = KeyHash(GetAvatarKey(*record));
  InsertInOrder(byKey_[e.keyHash], record, filed);
}

void TqvAvatarRegister::UnindexPerson(const TqvAvatar* record) const {
  auto found = persons_.find(record);
  if (found == persons_.end()) return;
  // Number and key come from what was remembered at filing, since the record's own may have
  // changed. e lives inside the entry, so the entry is erased last.
  const PersonEntry& e = found->second;
  if (e.citizenKey == kUnnumbered) {
    auto waiting = std::find(unnumbered_.begin(), unnumbered_.end(), record);
    if (waiting != unnumbered_.end()) unnumbered_.erase(waiting);
  } else if (e.citizenKey != 0) {
    TakeOut(byCitizen_, byCitizen_.find(e.citizenKey), record);
  }
  // Filed under its own name, which stays while it is present; one renamed
  // meanwhile is found the long way, so no bucket keeps a record that left.
  if (!TakeOut(byName_, byName_.find(NameHash(record->GetName())), record))
    for (auto it = byName_.begin(); it != byName_.end(); ++it)
      if (TakeOut(byName_, it, record)) break;
  TakeOut(byKey_, byKey_.find(e.keyHash), record);
  persons_.erase(found);
}

void TqvAvatarRegister::IndexNumberedCitizens() const {
  // Identification answers reach the register through SetIdentity; this
  // catches a number set on a present record directly.
  for (std::size_t i = 0; i < unnumbered_.size();) {
    TqvAvatar* r = unnumbered_[i];
    ++recordReads_;
    if (r->GetCitizen() <= 0) {
      ++i;
      continue;
    }
    // Copied out first, as UnindexPerson erases the entry. It also takes r out of unnumbered_, so
    // the next record moves to place i and i does not advance.
    const std::uint64_t filed = persons_.at(r).filed;
    UnindexPerson(r);
    IndexPerson(r, filed);
  }
}

// The match is the earliest filed one by session, by number for a numbered citizen or by name for
// a tourist. A bot matches by session alone.
TqvAvatar* TqvAvatarRegister::SamePerson(const TqvAvatar& arrival) {
  const int tag = UniverseTag(arrival.GetUniverse());
  if (tag < 0) return nullptr;
  TqvAvatar* best = PresentBySession(arrival.GetSession(), arrival.GetUniverse());
  std::uint64_t bestFiled = 0;
  if (best != nullptr) {
    ++recordReads_;
    bestFiled = Filed(best);
  }
  auto consider = [&](const PersonBucket& bucket, const std::function<bool(const TqvAvatar&)>& matches) {
    for (TqvAvatar* r : bucket) {
      const std::uint64_t filed = Filed(r);
      // Buckets are in filing order, so the first record not earlier than the best ends the
      // search. With the session match filed 9th and a bucket of 4 and 12, only 4 is examined.
      if (best != nullptr && filed >= bestFiled) return;
      ++recordReads_;
      if (!matches(*r)) continue;
      best = r;
      bestFiled = filed;
      return;
    }
  };
  if (arrival.IsCitizen() && arrival.GetCitizen() > 0) {
    if (!unnumbered_.empty()) IndexNumberedCitizens();
    auto bucket = byCitizen_.find(CitizenKey(tag, arrival.GetCitizen()));
    if (bucket != byCitizen_.end())
      consider(bucket->second, [&](const TqvAvatar& r) {
        return r.IsCitizen() && r.GetCitizen() == arrival.GetCitizen() &&
               SameText(r.GetUniverse(), arrival.GetUniverse());
      });
  } else if (arrival.IsTourist()) {
    auto bucket = byName_.find(NameHash(arrival.GetName()));
    if (bucket != byName_.end())
      consider(bucket->second, [&](const TqvAvatar& r) {
        return r.IsTourist() && SameText(r.GetName(), arrival.GetName()) &&
               SameText(r.GetUniverse(), arrival.GetUniverse());
      });
  }
  return best;
}

void TqvAvatarRegister::FileSuperseded(const TqvAvatar& record) {
  std::string key = RegisterKey(record.GetSession(), record.GetUniverse());
  int i = superseded_.IndexOf(key);
  if (i >= 0) {
    Record(superseded_, i)->Assign(&record);
    return;
  }
  auto copy = std::make_unique<TqvAvatar>();
  copy->Assign(&record);
  while (superseded_.Count() >= kMaxSupersededRecords) superseded_.Delete(0);
  superseded_.AddObject(key, copy.release());
}

// Folds the first departed record of the same session, or of the same positive citizen number,
// into the arrival and drops it, so each departure is used once. The greeting and announcement
// marks replace the arrival's, which is how the block set by Depart reaches a person who comes
// back.
void TqvAvatarRegister::MergeDeparted(TqvAvatar& arrival) {
  lastMergedDeparture_ = 0;
  for (int i = 0; i < departed_.Count(); ++i) {
    const TqvAvatar& d = *Record(departed_, i);
    // The numbers first: they rule out nearly every record without reading its universe.
    bool sameSession = d.GetSession() == arrival.GetSession();
    bool sameCitizen = d.IsCitizen() && arrival.IsCitizen() && d.GetCitizen() > 0 &&
                       d.GetCitizen() == arrival.GetCitizen();
    if (!sameSession && !sameCitizen) continue;
    if (!SameText(d.GetUniverse(), arrival.GetUniverse())) continue;

    if (d.GetCrewFlag()) arrival.MarkCrewBot();
    if (!arrival.CitizenKnown() && d.CitizenKnown() && d.GetCitizen() > 0) arrival.SetCitizen(d.GetCitizen());
    if (sameSession) {
      arrival.SetPrivilege(d.GetPrivilege());
      if (arrival.GetAddress() == 0) arrival.SetAddress(d.GetAddress());
    }
    if (d.GetLastLineTime() > arrival.GetLastLineTime())
      arrival.SetLastLine(d.GetLastLineText(), d.GetLastLineTime(), d.GetLastLineKind());
    arrival.SetGreetedUntil(d.EffectiveGreetTime());
    arrival.SetAnnouncedUntil(d.GetAnnouncedUntil());
    arrival.SetConAnnouncedUntil(d.GetConAnnouncedUntil());
    arrival.SetLastLimitedReply(d.GetLastLimitedReply());
    lastMergedDeparture_ = d.GetDepartureTime();
    departed_.Delete(i);
    return;
  }
}

TqvAvatar* TqvAvatarRegister::AddArrival(std::int32_t session, std::int32_t citizen, std::int32_t privilege,
                                         std::int32_t address, std::int32_t browserBuild, std::int32_t ns,
                                         std::int32_t we, std::int32_t altitude, std::int32_t yaw, std::int32_t tilt,
                                         std::int32_t avatarNumber, std::int32_t gesture, const std::string& name,
                                         const std::string& world, const std::string& universe, std::uint8_t state,
                                         bool addEvent, bool globalMode, std::int32_t& previousSession) {
  previousSession = 0;
  auto record = TqvAvatar::CreateFromEvent(session, state, world, name, avatarNumber, gesture, ns, we, altitude,
                                           yaw, tilt, universe, citizen, privilege, address, browserBuild);
  record->SetAddCount(1);

  auto applyEventValues = [&](TqvAvatar& a) {
    a.UpdateFromEvent(ns, we, altitude, yaw, tilt, avatarNumber, gesture, state);
  };
  auto applyIdentityValues = [&](TqvAvatar& a) {
    a.SetSession(session);
    a.SetCitizen(citizen);
    a.SetPrivilege(privilege);
    a.SetAddress(address);
    a.SetBrowserBuild(browserBuild);
    a.SetWorld(world);
  };
  // The record takes over a superseded copy of the event's session; an add
  // event counts one more release for it.
  auto takeCopy = [&](const TqvAvatar& copy) {
    record->Assign(&copy);
    if (addEvent) record->SetAddCount(copy.GetAddCount() + 1);
  };

  const TqvAvatar* same = SamePerson(*record);
  // A full register refuses only newcomers; a person already present replaces a line and needs no
  // room. lastMergedDeparture_ is reset here because MergeDeparted is not reached.
  if (same == nullptr && Count() >= kMaxPresentRecords) {
    lastMergedDeparture_ = 0;
    return nullptr;
  }
  if (same != nullptr) {
    const TqvAvatar& present = *same;
    previousSession = present.GetSession();
    if (present.GetSession() == session) {
      // A repeated add, or a change turned into an add: what we know stays.
      present.CopyTo(record.get());
      applyEventValues(*record);
      record->SetAddCount(present.GetAddCount() + 1);
    } else {
      bool supersedes = Supersedes(present.GetSession(), session, addEvent, globalMode);
      // A copy filed earlier for the event's own session is the base if there is one; otherwise
      // what is known from the person's other session is carried over.
      if (const TqvAvatar* copy = FindSuperseded(session, universe)) {
        takeCopy(*copy);
      } else {
        record->Assign(&present);
        record->SetAddCount(1);
      }
      // An older ghost gets no event values, so the newer session stays.
      if (supersedes) {
        applyEventValues(*record);
        applyIdentityValues(*record);
      }
      // Lowers the count of the copy just used, or drops it. The present record is then kept as a
      // superseded copy, which must happen before the Delete below ends it.
      ReleaseSuperseded(session, universe, false);
      FileSuperseded(present);
    }
    Delete(IndexOfObject(same));
  }

  // A copy can still be there: nobody matched above, the session was the same, or the release only
  // lowered its count. Here the event's values apply in every case.
  if (const TqvAvatar* copy = FindSuperseded(session, universe)) {
    takeCopy(*copy);
    applyEventValues(*record);
    applyIdentityValues(*record);
    ReleaseSuperseded(session, universe, false);
  }

  // Runs on the finished record, as an Assign after it could undo the merge.
  MergeDeparted(*record);

  record->SetRegistrationTime(VrtNow());
  record->SetDepartureTime(0);
  TqvAvatar* result = record.get();
  // The key is built from result, since record may already be released when the arguments are
  // evaluated.
  FilePresent(RegisterKey(result->GetSession(), result->GetUniverse()), record.release());
  return result;
}

// ---- departure and change -------------------------------------------------------------

TqvAvatar* TqvAvatarRegister::RemoveAvatar(std::int32_t session, const std::string& universe) {
  PurgeDeparted();
  const TqvAvatar* record = PresentBySession(session, universe);
  if (record == nullptr) return nullptr;
  // The returned record now belongs to departed_, where a purge, the size limit or a merge can
  // delete it, so the pointer is for use at once.
  return Depart(IndexOfObject(record));
}

TqvAvatar* TqvAvatarRegister::Depart(int index) {
  TqvAvatar* record = Avatar(index);
  // Unfile needs the line in place, and Extract then removes it without ending the record, which
  // lives on in departed_.
  Unfile(index);
  Extract(index);

  // The key is made once and each record compared with it in place: the
  // list may hold a thousand people, and a key text for each at every
  // departure was a thousand allocations.
  const std::string key = GetAvatarKey(*record);
  // Backwards, since a deletion shifts the later lines. Of several departures under one key only
  // the newest remains.
  for (int j = departed_.Count() - 1; j >= 0; --j) {
    const TqvAvatar& d = *Record(departed_, j);
    if (AvatarKeysMayMatch(d, *record) && AvatarKeyIs(d, key)) departed_.Delete(j);
  }

  TDateTime now = VrtNow();
  record->SetDepartureTime(now);
  record->SetGesture(0);
  // A delayed greeting not yet due was never given, so its mark is cleared before the tests below
  // read it.
  if (record->GetGreetDueTime() > now) record->SetGreetedUntil(0);

  // Greeted or announced during this visit: a quick return is not greeted or
  // announced again.
  TDateTime blockedUntil = now + greetBlockMinutes_ / kMinutesPerDay;
  TDateTime registered = record->GetRegistrationTime();
  // A mark that ended before this visit began stays as it is; one reaching past the arrival now
  // runs from the moment of leaving, even if an earlier visit set it. With a block of 30 minutes,
  // someone greeted at 10:00 who leaves at 10:20 is left alone until 10:50.
  if (record->EffectiveGreetTime() > registered) record->SetGreetedUntil(blockedUntil);
  if (record->GetAnnouncedUntil() > registered) record->SetAnnouncedUntil(blockedUntil);
  if (record->GetConAnnouncedUntil() > registered) record->SetConAnnouncedUntil(blockedUntil);

  record->SetAddCount(0);
  // Departures are filed in time order: the earliest go first.
  while (departed_.Count() >= kMaxDepartedRecords) departed_.Delete(0);
  departed_.AddObject(IntToStr(record->GetSession()), record);
  return record;
}

TqvAvatar* TqvAvatarRegister::UpdateAvatar(std::int32_t session, std::int32_t ns, std::int32_t we,
                                           std::int32_t altitude, std::int32_t yaw, std::int32_t tilt,
                                           std::int32_t avatarNumber, std::int32_t gesture, std::uint8_t state,
                                           const std::string& universe) {
  TqvAvatar* record = PresentBySession(session, universe);
  if (record != nullptr) record->UpdateFromEvent(ns, we, altitude, yaw, tilt, avatarNumber, gesture, state);
  return record;
}

// ---- identification -------------------------------------------------------------------

TqvAvatar* TqvAvatarRegister::SetIdentity(IdentityField field, std::int32_t value, std::int32_t session,
                                          bool& changed, std::string* oldKey, const std::string& universe) {
  const bool forBot = field == IdentityField::BotCitizen;
  // One routine serves the answers for citizens, bots and addresses. It raises changed when the
  // value really differs or a bot gains its crew mark, and never lowers it.
  auto take = [&](TqvAvatar& r) {
    if (field == IdentityField::Address) {
      if (r.GetAddress() != value) changed = true;
      r.SetAddress(value);
      return;
    }
    if (r.GetCitizen() != value) changed = true;
    r.SetCitizen(value);
    if (forBot && !r.GetCrewFlag()) {
      changed = true;
      r.MarkCrewBot();
    }
  };

  changed = false;
  TqvAvatar* present = PresentBySession(session, universe);
  // A bot answer is not applied to a present person who is no bot, though their session matches;
  // the departed are still asked.
  if (present != nullptr && forBot && !present->IsBot()) present = nullptr;
  if (present != nullptr) {
    // Taken before the new number goes in, as the number is part of the key.
    if (oldKey != nullptr) *oldKey = GetAvatarKey(*present);
    take(*present);
    // A new number moves the record to its number's bucket, in its place in the list.
    const auto entry = persons_.find(present);
    if (entry != persons_.end()) {
      const std::uint64_t filed = entry->second.filed;
      UnindexPerson(present);
      IndexPerson(present, filed);
    }
  }

  // A numbered citizen is the same person in any session; a bot is recognised
  // by its session only, since every bot of an owner carries the owner's number.
  int d = -1;
  for (int j = 0; j < departed_.Count() && d < 0; ++j) {
    const TqvAvatar& r = *Record(departed_, j);
    if (!SameText(r.GetUniverse(), universe)) continue;
    // When session 57 proves to be citizen 12, a citizen 12 who left under session 40 is the same
    // person.
    bool byNumber = field == IdentityField::Citizen && r.IsCitizen() && r.GetCitizen() > 0 &&
                    r.GetCitizen() == value;
    if (r.GetSession() == session || byNumber) d = j;
  }
  if (d < 0) return present;

  TqvAvatar* departed = Record(departed_, d);
  if (present == nullptr) {
    if (oldKey != nullptr) *oldKey = GetAvatarKey(*departed);
    take(*departed);
    return departed;
  }

  changed = true;
  // Each mark takes the later of the two times, so neither record's block is shortened; the
  // departed record is then spent and deleted.
  if (departed->EffectiveGreetTime() > present->GetGreetedUntil())
    present->SetGreetedUntil(departed->EffectiveGreetTime());
  if (departed->GetAnnouncedUntil() > present->GetAnnouncedUntil())
    present->SetAnnouncedUntil(departed->GetAnnouncedUntil());
  if (departed->GetConAnnouncedUntil() > present->GetConAnnouncedUntil())
    present->SetConAnnouncedUntil(departed->GetConAnnouncedUntil());
  if (departed->GetDepartureTime() > present->GetDepartureTime())
    present->SetDepartureTime(departed->GetDepartureTime());
  if (forBot && departed->GetCrewFlag()) present->MarkCrewBot();
  departed_.Delete(d);
  return present;
}

TqvAvatar* TqvAvatarRegister::SetCitizen(std::int32_t citizen, std::int32_t session, bool& changed,
                                         std::string& oldKey, const std::string& universe) {
  return SetIdentity(IdentityField::Citizen, citizen, session, changed, &oldKey, universe);
}

TqvAvatar* TqvAvatarRegister::SetBotCitizen(std::int32_t citizen, std::int32_t session, bool& changed,
                                            std::string& oldKey, const std::string& universe) {
  return SetIdentity(IdentityField::BotCitizen, citizen, session, changed, &oldKey, universe);
}

TqvAvatar* TqvAvatarRegister::SetAddress(std::int32_t address, std::int32_t session, bool& changed,
                                         const std::string& universe) {
  return SetIdentity(IdentityField::Address, address, session, changed, nullptr, universe);
}

// ---- greeting pacing ---------------------------------------------------------------------

int TqvAvatarRegister::IndexOfDeparted(std::int32_t session, const std::string& universe) const {
  for (int i = 0; i < departed_.Count(); ++i) {
    const TqvAvatar& r = *Record(departed_, i);
    if (r.GetSession() == session && UniverseMatches(r, universe, false)) return i;
  }
  return -1;
}

void TqvAvatarRegister::MarkGreeted(std::int32_t session, const std::string& universe) {
  MarkGreetedDelayed(session, universe, 0);
}

void TqvAvatarRegister::MarkGreetedDelayed(std::int32_t session, const std::string& universe,
                                           std::int32_t delaySeconds) {
  TqvAvatar* record = PresentBySession(session, universe);
  if (record == nullptr) record = Record(departed_, IndexOfDeparted(session, universe));
  if (record == nullptr) return;
  TDateTime now = VrtNow();
  record->SetGreetedUntil(now + greetBlockMinutes_ / kMinutesPerDay);
  // Times count in days, so 30 seconds add 30 / 86400. Zero says no greeting is waiting.
  record->SetGreetDueTime(delaySeconds > 0 ? now + delaySeconds / 86400.0 : 0);
}

void TqvAvatarRegister::MarkLimitedReply(std::int32_t session, const std::string& universe) {
  if (TqvAvatar* record = PresentBySession(session, universe)) record->SetLastLimitedReply(VrtNow());
}

bool TqvAvatarRegister::MayGreet(std::int32_t session, const std::string& key, const std::string& universe) const {
  TDateTime now = VrtNow();
  // The session and the key may name two present records; the one filed first decides. A block
  // there ends the matter, otherwise the first departed match has the last word, and a person
  // unknown to both lists may be greeted.
  const TqvAvatar* here = Earlier(PresentBySession(session, universe), FirstByKey(key, &universe));
  if (here != nullptr && here->EffectiveGreetTime() > now) return false;
  for (int i = 0; i < departed_.Count(); ++i) {
    const TqvAvatar& r = *Record(departed_, i);
    if (!UniverseMatches(r, universe, false)) continue;
    if (r.GetSession() == session || AvatarKeyIs(r, key)) return !(r.EffectiveGreetTime() > now);
  }
  return true;
}

// ---- look-ups ------------------------------------------------------------------------------

TqvAvatar* TqvAvatarRegister::FindBySession(std::int32_t session, const std::string& universe) const {
  if (!universe.empty()) return PresentBySession(session, universe);
  for (int i = 0; i < Count(); ++i) {
    TqvAvatar* r = Avatar(i);
    if (r->GetSession() == session && UniverseMatches(*r, universe, true)) return r;
  }
  return nullptr;
}

TqvAvatar* TqvAvatarRegister::Earlier(TqvAvatar* a, TqvAvatar* b) const {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  return Filed(b) < Filed(a) ? b : a;
}

TqvAvatar* TqvAvatarRegister::FirstByKey(const std::string& key, const std::string* universe) const {
  // Only a number given to a record directly can have put it under a numbered
  // citizen's key since it was filed.
  if (IsNumberedCitizenKey(key)) IndexNumberedCitizens();
  auto bucket = byKey_.find(KeyHash(key));
  if (bucket == byKey_.end()) return nullptr;
  for (TqvAvatar* r : bucket->second) {
    ++recordReads_;
    // One numbered that way is still filed under its former key.
    if (AvatarKeyIs(*r, key) && (universe == nullptr || UniverseMatches(*r, *universe, false))) return r;
  }
  return nullptr;
}

TqvAvatar* TqvAvatarRegister::FindByName(const std::string& name, const std::string& universe) const {
  auto bucket = byName_.find(NameHash(name));
  if (bucket == byName_.end()) return nullptr;
  for (TqvAvatar* r : bucket->second) {
    ++recordReads_;
    if (SameText(r->GetName(), name) && UniverseMatches(*r, universe, true)) return r;
  }
  return nullptr;
}

TqvAvatar* TqvAvatarRegister::FindByCitizen(std::int32_t citizen, const std::string& universe) const {
  if (citizen == 0) return nullptr;
  IndexNumberedCitizens();
  auto matches = [&](const TqvAvatar& r) {
    return r.IsCitizen() && r.GetCitizen() == citizen && UniverseMatches(r, universe, true);
  };
  TqvAvatar* first = nullptr;
  if (citizen < 0) {
    // Never a citizen's number, but a record may carry one: only those waiting for a number do.
    for (TqvAvatar* r : unnumbered_)
      if (matches(*r)) first = Earlier(first, r);
    return first;
  }
  // Each universe files its numbers apart; an empty universe asks all of them.
  const int only = universe.empty() ? -1 : UniverseTag(universe);
  // only is -1 both for all universes and for an unknown one; the unknown one leaves here so the
  // loop does not take it for all.
  if (!universe.empty() && only < 0) return nullptr;
  for (int tag = 0; tag < index_.universeCount; ++tag) {
    if (only >= 0 && tag != only) continue;
    auto bucket = byCitizen_.find(CitizenKey(tag, citizen));
    if (bucket == byCitizen_.end()) continue;
    for (TqvAvatar* r : bucket->second) {
      ++recordReads_;
      if (matches(*r)) {
        // The bucket's first match is its earliest, so one per universe is enough; Earlier then
        // picks among the universes.
        first = Earlier(first, r);
        break;
      }
    }
  }
  return first;
}

TqvAvatar* TqvAvatarRegister::FindByKey(const std::string& key) const {
  if (!IsAvatarKey(key)) return nullptr;
  return FirstByKey(key, nullptr);
}

TqvAvatar* TqvAvatarRegister::FindBySessionAny(std::int32_t session, const std::string& universe,
                                               bool& present) const {
  present = true;
  if (TqvAvatar* r = FindBySession(session, universe)) return r;
  present = false;
  for (int i = 0; i < departed_.Count(); ++i) {
    TqvAvatar* r = Record(departed_, i);
    if (r->GetSession() == session && UniverseMatches(*r, universe, true)) return r;
  }
  return nullptr;
}

TqvAvatar* TqvAvatarRegister::FindByNameAny(const std::string& name, const std::string& universe,
                                            bool& present) const {
  present = true;
  if (TqvAvatar* r = FindByName(name, universe)) return r;
  present = false;
  for (int i = 0; i < departed_.Count(); ++i) {
    TqvAvatar* r = Record(departed_, i);
    if (SameText(r->GetName(), name) && UniverseMatches(*r, universe, true)) return r;
  }
  return nullptr;
}

TqvAvatar* TqvAvatarRegister::FindByKeyAny(const std::string& key, bool& present) const {
  // A key that is no avatar key leaves present as the caller had it.
  if (!IsAvatarKey(key)) return nullptr;
  present = true;
  if (TqvAvatar* r = FindByKey(key)) return r;
  present = false;
  for (int i = 0; i < departed_.Count(); ++i)
    if (AvatarKeyIs(*Record(departed_, i), key)) return Record(departed_, i);
  return nullptr;
}

std::int32_t TqvAvatarRegister::GetCitizenBySession(std::int32_t session, const std::string& universe) const {
  const TqvAvatar* r = FindBySession(session, universe);
  return r == nullptr ? 0 : r->GetCitizen();
}

void TqvAvatarRegister::GetDepartedKey(std::int32_t session, const std::string& universe, std::string& key) const {
  for (int i = 0; i < departed_.Count(); ++i) {
    const TqvAvatar& r = *Record(departed_, i);
    if (r.GetSession() == session && UniverseMatches(r, universe, true)) {
      key = GetAvatarKey(r);
      return;
    }
  }
  key = NobodyKey();
}

bool TqvAvatarRegister::IsKeyPresent(const std::string& key) const { return FirstByKey(key, nullptr) != nullptr; }

bool TqvAvatarRegister::IsDepartedName(const std::string& name, const std::string& universe) const {
  for (int i = 0; i < departed_.Count(); ++i) {
    const TqvAvatar& r = *Record(departed_, i);
    // Case counts here, unlike in FindByNameAny.
    if (r.GetName() == name && UniverseMatches(r, universe, true)) return true;
  }
  return false;
}

bool TqvAvatarRegister::AllIdentified() const {
  for (int i = 0; i < Count(); ++i)
    if (!Avatar(i)->CitizenKnown()) return false;
  return true;
}

TqvAvatar* TqvAvatarRegister::FindSuperseded(std::int32_t session, const std::string& universe) const {
  return Record(superseded_, superseded_.IndexOf(RegisterKey(session, universe)));
}

TqvAvatar* TqvAvatarRegister::FindByNameFuzzy(std::string& name, const std::string& universe, std::string& key,
                                              bool includeDeparted, bool exactOnly) const {
  // Tries whole names first, then beginnings, initials and capitals, each over the present before
  // the departed. On success name becomes the found person's full name and key their key; on
  // failure name stays and key is nobody's.
  key = NobodyKey();
  // An empty text would be a prefix of every name.
  if (name.empty()) return nullptr;

  // Present records in order, then the departed from the newest.
  auto searchDeparted = [&](const std::function<bool(const TqvAvatar&)>& matches) -> TqvAvatar* {
    if (includeDeparted) {
      for (int i = departed_.Count() - 1; i >= 0; --i) {
        TqvAvatar* r = Record(departed_, i);
        if (UniverseMatches(*r, universe, true) && matches(*r)) return r;
      }
    }
    return nullptr;
  };
  auto search = [&](const std::function<bool(const TqvAvatar&)>& matches) -> TqvAvatar* {
    for (int i = 0; i < Count(); ++i) {
      TqvAvatar* r = Avatar(i);
      if (UniverseMatches(*r, universe, true) && matches(*r)) return r;
    }
    return searchDeparted(matches);
  };

  const bool plain = !IsBotName(name) && !IsTouristName(name);
  TqvAvatar* found = nullptr;

  std::vector<std::string> exact{name};
  if (plain && !exactOnly) {
    exact.push_back("\"" + name + "\"");
    exact.push_back("[" + name + "]");
  }
  // Whole names through the name index; beginnings, initials and capitals
  // cannot be indexed by name, so those forms walk the list.
  for (const std::string& variant : exact) {
    found = FindByName(variant, universe);
    if (found == nullptr) found = searchDeparted([&](const TqvAvatar& r) { return SameText(r.GetName(), variant); });
    if (found != nullptr) break;
  }

  if (found == nullptr && !exactOnly) {
    std::string upper = UpperCase(name);
    std::vector<std::string> prefixes{upper};
    if (plain) {
      prefixes.push_back("\"" + upper);
      prefixes.push_back("[" + upper);
    }
    // Each form is compared with the upper-case prefix in place: every
    // present and departed person is tried for every form and prefix, and a
    // name copied and upper-cased per try made thousands of texts per look-up.
    auto begins = [](std::string_view form, const std::string& upperPrefix) {
      return form.size() >= upperPrefix.size() && SameText(form.substr(0, upperPrefix.size()), upperPrefix);
    };
    const std::function<bool(const std::string&, const std::string&)> forms[] = {
        [&](const std::string& n, const std::string& p) { return begins(n, p); },
        [&](const std::string& n, const std::string& p) { return begins(NameInitials(n), p); },
        [&](const std::string& n, const std::string& p) { return begins(NameCapitals(n), p); }};
    // Forms are the outer loop, so a beginning of any kind beats initials. "js" becomes "JS":
    // "John_Smith" does not begin with it, but its initials do.
    for (const auto& form : forms) {
      for (const std::string& prefix : prefixes) {
        found = search([&](const TqvAvatar& r) { return form(r.GetName(), prefix); });
        if (found != nullptr) break;
      }
      if (found != nullptr) break;
    }
  }

  if (found != nullptr) {
    key = GetAvatarKey(*found);
    name = found->GetName();
  }
  return found;
}

// ---- maintenance ------------------------------------------------------------------------------

void TqvAvatarRegister::CopyPresentTo(TStringList& list) const {
  // A list that does not own its objects would leak them on Clear, so they are deleted here; it
  // must hold nothing that others still use. The new ones are copies, so the caller may keep them
  // after a record here is gone.
  if (!list.OwnsObjects())
    for (int i = 0; i < list.Count(); ++i) delete list.Objects(i);
  list.Clear();
  for (int i = 0; i < Count(); ++i) {
    auto copy = std::make_unique<TqvAvatar>();
    copy->Assign(Avatar(i));
    list.AddObject("", copy.release());
  }
}

void TqvAvatarRegister::PurgeDeparted() {
  // Times and keep are both in days. With 60 minutes kept, a person who left at 10:00 goes at the
  // first purge after 11:00. Each list is walked backwards because a deletion shifts the later
  // lines.
  TDateTime now = VrtNow();
  TDateTime keep = departedKeepMinutes_ / kMinutesPerDay;
  for (TqvOList* list : {&departed_, &superseded_})
    for (int i = list->Count() - 1; i >= 0; --i)
      if (Record(*list, i)->GetDepartureTime() + keep < now) list->Delete(i);
}

void TqvAvatarRegister::ReleaseSuperseded(std::int32_t session, const std::string& universe, bool force) {
  int i = superseded_.IndexOf(RegisterKey(session, universe));
  if (i < 0) return;
  TqvAvatar* copy = Record(superseded_, i);
  // The add count is the number of releases a copy still waits for: 3 becomes 2, and at 1 the copy
  // goes. force drops it whatever the count.
  if (!force && copy->GetAddCount() > 1)
    copy->SetAddCount(copy->GetAddCount() - 1);
  else
    superseded_.Delete(i);
}

bool TqvAvatarRegister::SetHostNamesForAddress(std::int32_t address, const std::string& hostNames) {
  // 0 is an unknown address, which unrelated people share.
  if (address == 0) return false;
  bool changed = false;
  for (const TStringList* list : {static_cast<const TStringList*>(this), static_cast<const TStringList*>(&departed_)})
    for (int i = 0; i < list->Count(); ++i) {
      TqvAvatar& r = *Record(*list, i);
      if (r.GetAddress() == address && !SameText(r.GetHostNames(), hostNames)) {
        r.SetHostNames(hostNames);
        changed = true;
      }
    }
  return changed;
}

void TqvAvatarRegister::SetAvatarNames(const TStringList& modelNames, const std::string& world,
                                       const std::string& universe) {
  for (int i = 0; i < Count(); ++i) {
    TqvAvatar& r = *Avatar(i);
    if (!SameText(r.World, world) || !SameText(r.GetUniverse(), universe)) continue;
    std::int32_t n = r.GetAvatarNumber();
    // The avatar number is an index into modelNames; one outside it leaves the name as it was.
    if (n >= 0 && n < modelNames.Count()) r.SetAvatarName(modelNames[n]);
  }
}

void TqvAvatarRegister::Clear() {
  // Everyone leaves through Depart, so the greeting blocks outlast the clearing in departed_,
  // which is not emptied here. Depart shortens the list by one each round, so the loop ends.
  while (Count() > 0) {
    PurgeDeparted();
    Depart(0);
  }
  superseded_.Clear();
  TqvOList::Clear();
  // Only after the list is empty: the tags start over at 0, so no citizen key built on an old tag
  // may remain.
  index_ = HotIndex();
  universes_.clear();
  persons_.clear();
  byCitizen_.clear();
  byName_.clear();
  byKey_.clear();
  unnumbered_.clear();
}

}  // namespace qv
