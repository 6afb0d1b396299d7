// TqvOwnerRegister: the persons whose chat commands a bot obeys: the main owner,
// the further owners of the settings (per universe) and at most one temporary
// boss. Entries are "<citizen> <universe in lower case>", sorted, each owning a
// TqvAvatar named with the number until the citizen's name is known.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "people/owner_facts.h"

namespace qv {

class TqvAvatar;
class TqvOwnerRegister;

using TqvOnOwnersChanged = std::function<void(TqvOwnerRegister&)>;

// What a comma list of owners gave beyond the owners it added.
struct TqvOwnerListReading {
  int leftOut = 0;    // items not empty that are no citizen number above 0
  int overLimit = 0;  // citizen numbers not added: the register was full
};

class TqvOwnerRegister : public TStringList {
 public:
  // Reserved, no owners, no boss.
  TqvOwnerRegister();
  ~TqvOwnerRegister() override;

  // Raised after every change.
  TqvOnOwnersChanged OnChange;
  // The facts as they stand, also written to *copy (when given) on every
  // change; the copy must outlive the register or be unset first.
  const TqvOwnerFacts& Facts() const { return facts_; }
  void KeepFactsIn(TqvOwnerFacts* copy);

  // Owner records a list may fill the register with: far past any real
  // crew's owners, and it keeps a list from outside from filling the memory.
  static constexpr int kMaxListedOwners = 1000;

  // An owner record named with the number; nothing when the entry exists.
  void AddOwner(std::int32_t citizen, const std::string& universe);
  // AddOwner for every trimmed item of the comma list that reads as an integer
  // above 0, while the register holds fewer than kMaxListedOwners records.
  // Time linear in the list.
  TqvOwnerListReading AddOwnerList(const std::string& commaText, const std::string& universe);
  // The main owner (named with the number when the name is empty), also added
  // as an owner. The privilege password is accepted but not kept.
  void SetOwner(std::int32_t citizen, const std::string& privilegePassword, const std::string& name,
                const std::string& universe);
  // An identification answer: the main owner and the owner records of this
  // citizen and universe (exact) take the name.
  void SetOwnerName(std::int32_t citizen, const std::string& name, const std::string& universe);
  // Reserved again, main owner and boss cleared, owner records freed.
  void Clear() override;
  // The owners anew: Clear, SetOwner, then AddOwnerList of the comma list.
  TqvOwnerListReading ResetOwners(std::int32_t citizen, const std::string& privilegePassword, const std::string& name,
                   const std::string& universe, const std::string& commaText);

  // The boss record takes the values; an owner who tells the bot to obey himself
  // resets the boss instead.
  void SetTempBoss(std::int32_t citizen, std::int32_t session, bool crewFlag, const std::string& universe,
                   const std::string& name);
  // No boss; reserved.
  void ResetTempBoss();
  // No boss; free for anyone to claim.
  void FreeBot();
  // An identification answer for the boss (same name and universe, exact): takes
  // the citizen number when it was unknown, or a bot boss's changed crew flag.
  void SetTempBossCitizen(std::int32_t citizen, const std::string& name, bool crewFlag,
                          const std::string& universe);

  bool IsFree() const;
  bool HasTempBoss() const;
  bool IsReserved() const { return reserved_; }
  // Keys are compared exactly.
  bool IsMainOwnerKey(const std::string& key) const;
  bool IsOwnerKey(const std::string& key) const;
  bool IsTempBossKey(const std::string& key) const;
  // An owner's or the boss's name, ignoring case.
  bool IsOwnerOrBossName(const std::string& name) const;
  bool IsTempBossInUniverse(const std::string& universe) const;
  std::int32_t CountOwners(const std::string& universe) const;
  std::string GetOwnerKey() const;
  std::string GetOwnerName() const;
  std::int32_t GetOwnerCitizen() const;
  // The boss's key; the empty-record key when there is none.
  std::string GetTempBossKey() const;

  // "A 12, B 34 and C 56": the main owner, then the owners of the universe with
  // another number; a name that is its number is not followed by it again.
  // Empty and 0 without a main owner.
  void OwnersText(const std::string& andWord, std::int32_t& count, std::string& text,
                  const std::string& universe) const;
  // The boss of that universe: its name, and its number when known and not the name.
  void TempBossText(bool& isSet, const std::string& universe, std::string& text) const;
  // OwnersText with the boss of that universe as the last name.
  void OwnersAndTempBossText(const std::string& andWord, std::int32_t& count, std::string& text,
                             const std::string& universe) const;
  // The owners' numbers of that universe, with a "," before every record after
  // the first, also before records of other universes (so items may be empty).
  void OwnerNumbersText(const std::string& universe, std::string& text) const;

  const TqvAvatar& MainOwner() const { return *mainOwner_; }
  const TqvAvatar& TempBoss() const { return *tempBoss_; }
  // The owner record of an entry; nullptr outside the list. Read-only: records
  // change only through this register, which keeps their keys.
  const TqvAvatar* Owner(int index) const;

 private:
  void Changed();
  // Changed after adding an owner record: its key joins the facts, no walk.
  void Added(const TqvAvatar& record);
  void Notify();
  void MakeFacts();
  // Owner and boss names in text order, for the two owner texts.
  void CollectOwnerNames(std::vector<std::string>& names, const std::string& universe) const;
  static std::string JoinNames(const std::vector<std::string>& names, const std::string& andWord);

  std::unique_ptr<TqvAvatar> mainOwner_;
  std::unique_ptr<TqvAvatar> tempBoss_;
  bool reserved_ = true;
  // The owner records' keys, made again after a change: every line heard asks
  // for them, and the records change only through this register.
  mutable std::vector<std::string> ownerKeys_;
  mutable bool ownerKeysMade_ = false;
  TqvOwnerFacts facts_;
  TqvOwnerFacts* factsCopy_ = nullptr;
};

// The line telling that a list left owners out for the register's bound.
std::string OwnerLimitText(const TqvOwnerListReading& reading);

}  // namespace qv
