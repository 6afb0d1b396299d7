/*
 * Holds the main owner, a sorted list of owner records and one temporary boss, and answers whether
 * a key or name belongs to them. The main owner is a record of his own besides his entry in the
 * list, so a new name has to reach both. Changes to the records end in Changed or Added, which
 * refresh the facts and their outside copy, drop the cached owner keys and then raise OnChange.
 * The text methods build their lists from the same records on request.
 */
#include "people/owner_register.h"

#include "core/numbers.h"
#include "core/text.h"
#include "people/avatar.h"

namespace qv {

namespace {

// The main owner and boss records stay allocated when cleared, so their kind, not a null pointer,
// tells whether there is one.
bool IsSet(const TqvAvatar& record) { return record.GetKind() != TqvAvatarKind::None; }

// A name followed by the citizen number, unless the name is that number.
std::string NameWithNumber(const TqvAvatar& record) {
  std::string number = IntToStr(record.GetCitizen());
  return record.GetName() == number ? record.GetName() : record.GetName() + " " + number;
}

}  // namespace

TqvOwnerRegister::TqvOwnerRegister()
    : TStringList(true), mainOwner_(std::make_unique<TqvAvatar>()), tempBoss_(std::make_unique<TqvAvatar>()) {
  SetSorted(true);
  SetDuplicates(TDuplicates::dupIgnore);
  MakeFacts();
}

TqvOwnerRegister::~TqvOwnerRegister() = default;

// Writes the facts at once, so the copy is not stale until the next change; nullptr ends the
// copying.
void TqvOwnerRegister::KeepFactsIn(TqvOwnerFacts* copy) {
  factsCopy_ = copy;
  if (factsCopy_) *factsCopy_ = facts_;
}

void TqvOwnerRegister::MakeFacts() {
  facts_.citizen = mainOwner_->GetCitizen();
  facts_.ownerKeyBits = 0;
  // Built again from zero: two keys may share a bit, so the bit of a removed owner cannot simply
  // be cleared.
  for (int i = 0; i < Count(); ++i) facts_.ownerKeyBits |= TqvOwnerFacts::KeyBit(GetAvatarKey(*Owner(i)));
  facts_.bossKeyBits = HasTempBoss() ? TqvOwnerFacts::KeyBit(GetAvatarKey(*tempBoss_)) : 0;
  if (factsCopy_) *factsCopy_ = facts_;
}

void TqvOwnerRegister::Changed() {
  // Facts first, so an OnChange handler already reads the new ones.
  MakeFacts();
  Notify();
}

void TqvOwnerRegister::Added(const TqvAvatar& record) {
  // The same bits MakeFacts would give: one more owner only adds its own.
  facts_.ownerKeyBits |= TqvOwnerFacts::KeyBit(GetAvatarKey(record));
  if (factsCopy_) *factsCopy_ = facts_;
  Notify();
}

void TqvOwnerRegister::Notify() {
  // Dropped before OnChange, so a handler that calls IsOwnerKey gets keys made from the changed
  // records.
  ownerKeysMade_ = false;
  if (OnChange) OnChange(*this);
}

void TqvOwnerRegister::AddOwner(std::int32_t citizen, const std::string& universe) {
  // The entry lowers the universe but the record keeps it as given. Adding 12 in "Alpha" and then
  // in "ALPHA" leaves one record, spelled "Alpha", and the exact universe comparisons below go by
  // that spelling.
  std::string entry = IntToStr(citizen) + " " + LowerCase(universe);
  if (IndexOf(entry) >= 0) return;
  auto record = std::make_unique<TqvAvatar>();
  record->SetName(IntToStr(citizen));
  record->SetCitizen(citizen);
  record->SetUniverse(universe);
  // Taken before release, which empties the pointer. The duplicate check above ensures that the
  // list takes the record, so the reference stays good for Added.
  const TqvAvatar& added = *record;
  AddObject(entry, record.release());
  Added(added);
}

TqvOwnerListReading TqvOwnerRegister::ResetOwners(std::int32_t citizen, const std::string& privilegePassword,
                                   const std::string& name, const std::string& universe,
                                   const std::string& commaText) {
  // The main owner goes in before the list, so a long list cannot use up his place. OnChange is
  // raised along the way, the first time with the register empty.
  Clear();
  SetOwner(citizen, privilegePassword, name, universe);
  return AddOwnerList(commaText, universe);
}

TqvOwnerListReading TqvOwnerRegister::AddOwnerList(const std::string& commaText, const std::string& universe) {
  TqvOwnerListReading reading;
  ForEachTrimmedPiece(commaText, ',', [&](std::string_view item) {
    std::int32_t citizen = 0;
    // "12, abc, 0, , 34" adds 12 and 34 and gives leftOut 2, for "abc" and "0"; the empty item is
    // not counted.
    if (!TryStrToInt(std::string(item), citizen) || citizen <= 0) {
      if (!item.empty()) ++reading.leftOut;
    } else if (Count() < kMaxListedOwners) {
      AddOwner(citizen, universe);
    } else if (IndexOf(IntToStr(citizen) + " " + LowerCase(universe)) < 0) {
      ++reading.overLimit;
    }
  });
  return reading;
}

void TqvOwnerRegister::SetOwner(std::int32_t citizen, const std::string& /*privilegePassword*/,
                                const std::string& name, const std::string& universe) {
  mainOwner_->SetName(name.empty() ? IntToStr(citizen) : name);
  mainOwner_->SetCitizen(citizen);
  mainOwner_->SetUniverse(universe);
  AddOwner(citizen, universe);
  // Needed besides AddOwner, which does nothing when the entry exists and otherwise leaves the
  // citizen number in the facts as it was.
  Changed();
}

void TqvOwnerRegister::SetOwnerName(std::int32_t citizen, const std::string& name, const std::string& universe) {
  // An empty answer must not turn an owner record into an empty one (which
  // would stop the owner being recognised); such a record keeps its number.
  std::string newName = Trim(name).empty() ? IntToStr(citizen) : name;
  bool matched = false;
  if (IsSet(*mainOwner_) && mainOwner_->GetCitizen() == citizen && mainOwner_->GetUniverse() == universe) {
    mainOwner_->SetName(newName);
    matched = true;
  }
  for (int i = 0; i < Count(); ++i) {
    TqvAvatar* owner = ObjectAs<TqvAvatar>(i);
    if (owner->GetCitizen() == citizen && owner->GetUniverse() == universe) {
      owner->SetName(newName);
      matched = true;
    }
  }
  // An answer that fits no record raises no notice.
  if (matched) Changed();
}

void TqvOwnerRegister::Clear() {
  reserved_ = true;
  mainOwner_->Clear();
  tempBoss_->Clear();
  TStringList::Clear();
  Changed();
}

void TqvOwnerRegister::SetTempBoss(std::int32_t citizen, std::int32_t session, bool crewFlag,
                                   const std::string& universe, const std::string& name) {
  tempBoss_->SetCitizen(citizen);
  tempBoss_->SetName(name);
  tempBoss_->SetSession(session);
  tempBoss_->SetUniverse(universe);
  tempBoss_->SetCrewFlag(crewFlag);
  // The key is made from the record, so the fields are filled before this test.
  if (IsOwnerKey(GetAvatarKey(*tempBoss_))) {
    ResetTempBoss();
    return;
  }
  Changed();
}

void TqvOwnerRegister::ResetTempBoss() {
  tempBoss_->Clear();
  reserved_ = true;
  Changed();
}

void TqvOwnerRegister::FreeBot() {
  tempBoss_->Clear();
  reserved_ = false;
  Changed();
}

void TqvOwnerRegister::SetTempBossCitizen(std::int32_t citizen, const std::string& name, bool crewFlag,
                                          const std::string& universe) {
  TqvAvatar& boss = *tempBoss_;
  // An answer about anyone but the present boss is dropped, such as one for a boss replaced in the
  // meantime.
  if (!IsSet(boss) || boss.GetName() != name || boss.GetUniverse() != universe) return;
  bool numberUnknown = (boss.IsCitizen() || boss.IsBot()) && !boss.CitizenKnown();
  bool crewChanged = boss.IsBot() && boss.GetCrewFlag() != crewFlag;
  // Without news there is no notice. Either reason to go on stores the citizen number as well.
  if (!numberUnknown && !crewChanged) return;
  boss.SetCitizen(citizen);
  if (boss.IsBot()) boss.SetCrewFlag(crewFlag);
  Changed();
}

// FreeBot leads here. A boss set afterwards ends the free state although reserved_ stays false,
// and ResetTempBoss then makes the bot reserved, not free.
bool TqvOwnerRegister::IsFree() const { return !reserved_ && !HasTempBoss(); }

bool TqvOwnerRegister::HasTempBoss() const { return IsSet(*tempBoss_); }

bool TqvOwnerRegister::IsMainOwnerKey(const std::string& key) const {
  // Without the IsSet test, the key of an empty record could match a cleared main owner.
  return IsSet(*mainOwner_) && AvatarKeyIs(*mainOwner_, key);
}

bool TqvOwnerRegister::IsOwnerKey(const std::string& key) const {
  // The first question after a change makes the keys of all owners; later ones just compare
  // strings.
  if (!ownerKeysMade_) {
    ownerKeys_.clear();
    for (int i = 0; i < Count(); ++i) ownerKeys_.push_back(GetAvatarKey(*Owner(i)));
    ownerKeysMade_ = true;
  }
  for (const std::string& ownerKey : ownerKeys_)
    if (ownerKey == key) return true;
  return false;
}

bool TqvOwnerRegister::IsTempBossKey(const std::string& key) const {
  return HasTempBoss() && AvatarKeyIs(*tempBoss_, key);
}

bool TqvOwnerRegister::IsOwnerOrBossName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Owner(i)->GetName(), name)) return true;
  return HasTempBoss() && SameText(tempBoss_->GetName(), name);
}

bool TqvOwnerRegister::IsTempBossInUniverse(const std::string& universe) const {
  return HasTempBoss() && tempBoss_->GetUniverse() == universe;
}

std::int32_t TqvOwnerRegister::CountOwners(const std::string& universe) const {
  std::int32_t n = 0;
  for (int i = 0; i < Count(); ++i)
    if (Owner(i)->GetUniverse() == universe) ++n;
  return n;
}

std::string TqvOwnerRegister::GetOwnerKey() const { return GetAvatarKey(*mainOwner_); }
std::string TqvOwnerRegister::GetOwnerName() const { return mainOwner_->GetName(); }
std::int32_t TqvOwnerRegister::GetOwnerCitizen() const { return facts_.citizen; }
std::string TqvOwnerRegister::GetTempBossKey() const { return GetAvatarKey(*tempBoss_); }

void TqvOwnerRegister::CollectOwnerNames(std::vector<std::string>& names, const std::string& universe) const {
  names.clear();
  if (!IsSet(*mainOwner_)) return;
  names.push_back(NameWithNumber(*mainOwner_));
  for (int i = 0; i < Count(); ++i) {
    const TqvAvatar& owner = *Owner(i);
    // The main owner's own entry is skipped by number, as he is named already. He comes first
    // whatever his universe.
    if (owner.GetUniverse() == universe && owner.GetCitizen() != mainOwner_->GetCitizen())
      names.push_back(NameWithNumber(owner));
  }
}

std::string TqvOwnerRegister::JoinNames(const std::vector<std::string>& names, const std::string& andWord) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // The word stands before the last name: three names give "A, B and C", two give "A and B", one
    // stands alone.
    if (i > 0) text += (i + 1 == names.size()) ? " " + andWord + " " : ", ";
    text += names[i];
  }
  return text;
}

void TqvOwnerRegister::OwnersText(const std::string& andWord, std::int32_t& count, std::string& text,
                                  const std::string& universe) const {
  std::vector<std::string> names;
  CollectOwnerNames(names, universe);
  count = static_cast<std::int32_t>(names.size());
  text = JoinNames(names, andWord);
}

void TqvOwnerRegister::TempBossText(bool& isSet, const std::string& universe, std::string& text) const {
  isSet = IsTempBossInUniverse(universe);
  text.clear();
  if (!isSet) return;
  const TqvAvatar& boss = *tempBoss_;
  bool numberKnown = (boss.IsCitizen() || boss.IsBot()) && boss.CitizenKnown();
  text = numberKnown ? NameWithNumber(boss) : boss.GetName();
}

void TqvOwnerRegister::OwnersAndTempBossText(const std::string& andWord, std::int32_t& count, std::string& text,
                                             const std::string& universe) const {
  std::vector<std::string> names;
  CollectOwnerNames(names, universe);
  bool bossSet = false;
  std::string boss;
  TempBossText(bossSet, universe, boss);
  // Added last, so the joining word falls before the boss. Without a main owner he is the single
  // name and count is 1.
  if (bossSet) names.push_back(boss);
  count = static_cast<std::int32_t>(names.size());
  text = JoinNames(names, andWord);
}

void TqvOwnerRegister::OwnerNumbersText(const std::string& universe, std::string& text) const {
  text.clear();
  for (int i = 0; i < Count(); ++i) {
    // Owners 12 and 56 of the universe with 34 of another between them give "12,,56". Case is
    // ignored here, unlike in CountOwners.
    if (i > 0) text += ",";
    if (SameText(Owner(i)->GetUniverse(), universe)) text += IntToStr(Owner(i)->GetCitizen());
  }
}

const TqvAvatar* TqvOwnerRegister::Owner(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return ObjectAs<TqvAvatar>(index);
}

std::string OwnerLimitText(const TqvOwnerListReading& reading) {
  return "the owners are limited to " + IntToStr(TqvOwnerRegister::kMaxListedOwners) + " records, " +
         IntToStr(reading.overLimit) + " more left out";
}

}  // namespace qv
