// TqvAvatarRegister: the persons around one bot. Present persons are entries
// "<session> <universe in lower case>" (the register key) in arrival order, each
// owning a TqvAvatar; persons who left stay in the departed list for an hour;
// records whose session was replaced by a newer one are kept as superseded
// copies. The register recognises a person who comes back and carries over what
// the bot knew about him (identity, address, crew flag, last line, greeting and
// announcement times). All times are on the program clock.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cache_warm.h"
#include "core/clock.h"
#include "core/string_list.h"

namespace qv {

class TqvAvatar;

class TqvAvatarRegister : public TqvOList {
 public:
  TqvAvatarRegister();
  ~TqvAvatarRegister() override;

  // ---- avatar events ----

  // Files an arriving (or re-announced) person and returns its record.
  // previousSession is the session of the same person when he was present
  // already, else 0. A result whose session differs from the event's means the
  // event came from an older ghost session: the person stays with the newer
  // one. nullptr, with nothing changed, when the arrival is nobody present and
  // kMaxPresentRecords are present already.
  TqvAvatar* AddArrival(std::int32_t session, std::int32_t citizen, std::int32_t privilege, std::int32_t address,
                        std::int32_t browserBuild, std::int32_t ns, std::int32_t we, std::int32_t altitude,
                        std::int32_t yaw, std::int32_t tilt, std::int32_t avatarNumber, std::int32_t gesture,
                        const std::string& name, const std::string& world, const std::string& universe,
                        std::uint8_t state, bool addEvent, bool globalMode, std::int32_t& previousSession);
  // When the last AddArrival took over a departed record: that record's
  // departure time (the person's last departure); 0 otherwise. The arrival
  // itself has no departure time.
  TDateTime LastMergedDeparture() const { return lastMergedDeparture_; }
  // The person leaves: the record moves to the departed list and is returned;
  // nullptr when the session is not present.
  TqvAvatar* RemoveAvatar(std::int32_t session, const std::string& universe);
  // The values of an avatar-change event on the present record; nullptr when
  // there is none.
  TqvAvatar* UpdateAvatar(std::int32_t session, std::int32_t ns, std::int32_t we, std::int32_t altitude,
                          std::int32_t yaw, std::int32_t tilt, std::int32_t avatarNumber, std::int32_t gesture,
                          std::uint8_t state, const std::string& universe);

  // ---- identification answers ----

  // The present record of the session takes the citizen number; a departed
  // record of the same person is merged into it. Without a present record the
  // departed one takes the number. oldKey is the record's key before the change.
  TqvAvatar* SetCitizen(std::int32_t citizen, std::int32_t session, bool& changed, std::string& oldKey,
                        const std::string& universe);
  // As SetCitizen for a bot, which thereby becomes a crew bot.
  TqvAvatar* SetBotCitizen(std::int32_t citizen, std::int32_t session, bool& changed, std::string& oldKey,
                           const std::string& universe);
  // As SetCitizen for the IP address; the departed record is found by session.
  TqvAvatar* SetAddress(std::int32_t address, std::int32_t session, bool& changed, const std::string& universe);

  // ---- greeting pacing ----

  void MarkGreeted(std::int32_t session, const std::string& universe);
  // Greetings blocked for the greet-block minutes, counting from now plus the
  // delay (a positive delay in seconds); present record, else departed one.
  void MarkGreetedDelayed(std::int32_t session, const std::string& universe, std::int32_t delaySeconds);
  void MarkLimitedReply(std::int32_t session, const std::string& universe);
  // False while the first present (else departed) record of that universe
  // with that session or key still blocks greetings.
  bool MayGreet(std::int32_t session, const std::string& key, const std::string& universe) const;

  // ---- look-ups: present records in order; "Any" also asks the departed.
  // An empty universe matches every universe where the argument says so. ----

  TqvAvatar* FindBySession(std::int32_t session, const std::string& universe) const;
  // Hints for a caller with other work to do before a look-up by session, each
  // once the one before has had time: the index's own fields, the session's
  // index slot, the record the slot holds. None changes anything.
  void WarmIndex() const { __builtin_prefetch(&index_); }
  QV_HINTS_ONLY void WarmSlot(std::int32_t session) const;
  QV_HINTS_ONLY void WarmRecord(std::int32_t session) const;
  // As WarmRecord, for the lines a line heard of the person reads.
  QV_HINTS_ONLY void WarmSpeaker(std::int32_t session) const;
  TqvAvatar* FindByName(const std::string& name, const std::string& universe) const;
  // The first citizen (kind 1) with that number; 0 finds nobody.
  TqvAvatar* FindByCitizen(std::int32_t citizen, const std::string& universe) const;
  // Exact key; nullptr for a text that is no avatar key.
  TqvAvatar* FindByKey(const std::string& key) const;
  TqvAvatar* FindBySessionAny(std::int32_t session, const std::string& universe, bool& present) const;
  TqvAvatar* FindByNameAny(const std::string& name, const std::string& universe, bool& present) const;
  // present is left untouched for a text that is no avatar key.
  TqvAvatar* FindByKeyAny(const std::string& key, bool& present) const;
  // 0 when the session is not present.
  std::int32_t GetCitizenBySession(std::int32_t session, const std::string& universe) const;
  // The departed record's key, else the nobody key.
  void GetDepartedKey(std::int32_t session, const std::string& universe, std::string& key) const;
  bool IsKeyPresent(const std::string& key) const;
  // Case-sensitive name.
  bool IsDepartedName(const std::string& name, const std::string& universe) const;
  // Every present person's citizen number is known (tourists always are).
  bool AllIdentified() const;
  // nullptr outside 0..Count()-1.
  TqvAvatar* GetAvatar(int index) const;
  TqvAvatar* FindSuperseded(std::int32_t session, const std::string& universe) const;
  // A person by a name as typed in chat: the exact name, then (unless exactOnly
  // or the name is bracketed or quoted) the name in quotes and in brackets; then
  // (unless exactOnly) as a prefix of names, of their initials, of their
  // capitals. On a match name becomes the record's name and key its key;
  // otherwise key is the nobody key. Departed records (newest first) only with
  // includeDeparted. An empty name finds nobody.
  TqvAvatar* FindByNameFuzzy(std::string& name, const std::string& universe, std::string& key,
                             bool includeDeparted, bool exactOnly) const;

  // ---- maintenance ----

  // Empties the list (freeing its objects) and fills it with copies of every
  // present record under empty texts; the caller owns the copies.
  void CopyPresentTo(TStringList& list) const;
  // Frees departed records and superseded copies that left more than the
  // departed-keep minutes ago (a copy that never left goes at once).
  void PurgeDeparted();
  // A superseded copy counts its releases down in its add count; force frees it.
  void ReleaseSuperseded(std::int32_t session, const std::string& universe, bool force);
  // Present and departed records with that (non-zero) address take the host
  // names; true when any record changed.
  bool SetHostNamesForAddress(std::int32_t address, const std::string& hostNames);
  // Present records of that world and universe take the model name of their
  // avatar number from the list.
  void SetAvatarNames(const TStringList& modelNames, const std::string& world, const std::string& universe);
  // Every present person departs; superseded copies are freed; departed stay.
  void Clear() override;
  // Removes (and frees) a present record, keeping the key index in step.
  void Delete(int index) override;

  // The key answered when nobody is found: "---*".
  std::string NobodyKey() const;
  std::int32_t GreetBlockMinutes() const { return greetBlockMinutes_; }
  std::int32_t DepartedKeepMinutes() const { return departedKeepMinutes_; }
  int DepartedCount() const { return departed_.Count(); }
  // The departed records in order of departure, earliest first; nullptr
  // outside 0..DepartedCount()-1.
  const TqvAvatar* GetDeparted(int index) const { return Record(departed_, index); }
  // Departed records kept at most: every departure and arrival walks them, and
  // sessions that come and go for an hour would make them as many as they
  // are. Beyond it the earliest departures are forgotten first.
  static constexpr int kMaxDepartedRecords = 1000;
  // Present records kept at most: far above any real crowd, so a universe
  // announcing sessions without end cannot grow the list (and the memory of
  // every bot) without end. Beyond it new arrivals are refused.
  static constexpr int kMaxPresentRecords = 10000;
  int SupersededCount() const { return superseded_.Count(); }
  // Superseded copies kept at most. A copy goes at the next departure, but
  // people of one name (or one citizen) who arrive in new sessions and never
  // leave would each leave one, and every arrival walks them. Beyond it the
  // earliest filed are forgotten first.
  static constexpr int kMaxSupersededRecords = 1000;
  // Present records read so far by the indexed look-ups (an arrival's same
  // person; by name, citizen number and key): each reads the few records that
  // share what it looks for, not the list.
  std::int64_t RecordReads() const { return recordReads_; }

  // "<session> <universe in lower case>".
  static std::string RegisterKey(std::int32_t session, const std::string& universe);

 private:
  TqvAvatar* Avatar(int index) const;
  // The first present record filed under the register key of the session and
  // universe, as IndexOf would find it, without walking the list or making the key.
  TqvAvatar* PresentBySession(std::int32_t session, const std::string& universe) const;
  // Index upkeep around the only places that file or take out present lines.
  void FilePresent(const std::string& key, TqvAvatar* record);
  void Unfile(int index);
  static TqvAvatar* Record(const TStringList& list, int index);
  // The first present record in list order of the arrival's universe with its
  // session, its citizen number (both numbered citizens) or its tourist name.
  TqvAvatar* SamePerson(const TqvAvatar& arrival);
  int IndexOfDeparted(std::int32_t session, const std::string& universe) const;
  // Files a copy of the record under its own register key.
  void FileSuperseded(const TqvAvatar& record);
  // Takes over what the bot knew about a person who left and came back.
  void MergeDeparted(TqvAvatar& arrival);
  // Steps of a departure after the purge.
  TqvAvatar* Depart(int index);
  // The present and departed records an identification answer is for.
  enum class IdentityField { Citizen, BotCitizen, Address };
  TqvAvatar* SetIdentity(IdentityField field, std::int32_t value, std::int32_t session, bool& changed,
                         std::string* oldKey, const std::string& universe);

  std::unique_ptr<TqvAvatar> nobody_;
  const std::int32_t greetBlockMinutes_ = 10;
  const std::int32_t departedKeepMinutes_ = 60;
  TqvOList departed_;
  TqvOList superseded_;
  TDateTime lastMergedDeparture_ = 0;
  // Session -> the first present record filed under each register key, by open
  // addressing: moves are looked up for every visitor on every event of every
  // bot. A slot is one word, the record's address with a tag of its session
  // in the top bits (an address of the process needs 48 at most), so eight
  // slots share a line and the neighbours who move in a round read two or
  // three lines of the index. The tag is the session's home slot in its low
  // bits and the session's stretch (see HomeSlot) above them: a look-up reads
  // a record only where the tag agrees, and the record's session and
  // universe, which stay while it is present, settle it, on the line a move
  // writes anyway.
  class IndexSlot {
   public:
    IndexSlot() = default;
    // Throws std::length_error for an address past 48 bits.
    IndexSlot(std::uint16_t tag, TqvAvatar* record);
    bool Free() const { return word_ == 0; }
    TqvAvatar* Record() const { return reinterpret_cast<TqvAvatar*>(word_ & kAddressBits); }
    std::uint16_t Tag() const { return static_cast<std::uint16_t>(word_ >> kTagShift); }

   private:
    static constexpr int kTagShift = 48;
    static constexpr std::uint64_t kAddressBits = (std::uint64_t{1} << kTagShift) - 1;
    std::uint64_t word_ = 0;
  };
  // The table is at most half full, so its size stays below 4 x
  // kMaxPresentRecords and a home fits the tag.
  static_assert(4 * kMaxPresentRecords <= (1 << 16));
  // The tag of a session whose home slot is home.
  std::uint16_t SlotTag(std::int32_t session, std::size_t home) const;
  // Slots on whole lines, so the neighbouring slots of neighbouring sessions
  // (see HomeSlot) share lines.
  template <class T>
  struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t{64}); }
    friend bool operator==(const LineAllocator&, const LineAllocator&) { return true; }
  };
  using IndexSlots = std::vector<IndexSlot, LineAllocator<IndexSlot>>;
  std::size_t HomeSlot(std::int32_t session) const;
  // The universe's place in universes_ (compared ignoring case); -1 when no
  // record was ever filed under it.
  int UniverseTag(const std::string& universe) const;
  int AddUniverseTag(const std::string& universe);
  // The slot holding the record; -1 when it is not indexed.
  long SlotOfRecord(const TqvAvatar* record) const;
  void IndexInsert(TqvAvatar* record);
  // Into the first free slot from the home of the record's session.
  void IndexPlace(TqvAvatar* record);
  void IndexErase(std::size_t slot);
  // The record in the session's home slot, if any: what the hints warm.
  const TqvAvatar* HomeRecord(std::int32_t session) const;
  // What a look-up by session reads of the register, in one cache line
  // (WarmIndex asks for it): the first universe filed, whose tag is 0 (a bot
  // sees one universe, or a few), the slots and how many are taken. The
  // universe comes first: a short comparison loads a whole vector (32 bytes)
  // from the start of each text, which from a text further on would reach
  // into the register's next line, one more line for every bot.
  struct alignas(64) HotIndex {
    std::string firstUniverse;
    IndexSlots slots;
    std::int32_t filed = 0;
    std::int32_t universeCount = 0;
  };
  static_assert(sizeof(HotIndex) == 64);
  HotIndex index_;
  // The universes filed after the first, in order of first filing (tags 1, 2, ...).
  std::vector<std::string> universes_;

  // The present records by citizen number, name and key, so an arrival or a
  // look-up reads a few records instead of every one (a busy universe keeps
  // thousands present). Each bucket holds its records in list order, by filing
  // number. Citizens without a number wait aside until one is given to them:
  // the number may be set on the record itself, so the look-ups that could
  // concern a number first file the ones numbered meanwhile (hence mutable).
  // Every bot keeps its own register, so the indexes are kept small: names
  // and keys are filed by their hash, not as texts, and each look-up compares
  // the records it reads with what it looks for (a bucket may hold another
  // name or key of the same hash).
  // What a record was filed under; 24 bytes, so with its key and link the
  // map's node fills one 48-byte heap block.
  struct PersonEntry {
    std::uint64_t filed = 0;       // filing number: list order
    std::uint64_t citizenKey = 0;  // 0: no citizen; kUnnumbered: waits for a number
    std::uint64_t keyHash = 0;     // the identity key filed under (a number set meanwhile changes the key)
  };
  static_assert(sizeof(PersonEntry) == 24);
  // Never a CitizenKey, whose citizen part is above 0.
  static constexpr std::uint64_t kUnnumbered = ~std::uint64_t{0};
  // The records filed under one number, name or key, in list order. Most hold
  // one, kept in the bucket itself; a second moves them all to a vector of
  // their own, which goes again when one is left.
  class PersonBucket {
   public:
    TqvAvatar* const* begin() const { return many_ ? many_->data() : &one_; }
    TqvAvatar* const* end() const { return many_ ? many_->data() + many_->size() : &one_ + (one_ ? 1 : 0); }
    std::size_t size() const { return static_cast<std::size_t>(end() - begin()); }
    bool empty() const { return begin() == end(); }
    // Files the record before the one at that place (size(): at the end).
    void Insert(std::size_t at, TqvAvatar* record);
    // False when the record is not in the bucket.
    bool Erase(const TqvAvatar* record);

   private:
    TqvAvatar* one_ = nullptr;  // the only record; nullptr while many_ holds them
    std::unique_ptr<std::vector<TqvAvatar*>> many_;  // two or more
  };
  using PersonIndex = std::unordered_map<std::uint64_t, PersonBucket>;
  static std::uint64_t CitizenKey(int tag, std::int32_t citizen);
  // Names compare ignoring case, as SameText does, so their hash does too.
  static std::uint64_t NameHash(std::string_view name);
  static std::uint64_t KeyHash(std::string_view key);
  // Takes the record out of the bucket and drops the bucket once empty; false
  // when the bucket does not hold it.
  static bool TakeOut(PersonIndex& index, PersonIndex::iterator bucket, const TqvAvatar* record);
  void IndexPerson(TqvAvatar* record, std::uint64_t filed) const;
  void UnindexPerson(const TqvAvatar* record) const;
  // Into the bucket after every record filed before it.
  void InsertInOrder(PersonBucket& bucket, TqvAvatar* record, std::uint64_t filed) const;
  // Citizens given a number since they were filed join their number's bucket.
  void IndexNumberedCitizens() const;
  std::uint64_t Filed(const TqvAvatar* record) const { return persons_.at(record).filed; }
  // Whichever of two records (either may be nullptr) comes first in the list.
  TqvAvatar* Earlier(TqvAvatar* a, TqvAvatar* b) const;
  // The first present record under the key, of the universe when one is given.
  TqvAvatar* FirstByKey(const std::string& key, const std::string* universe) const;
  mutable std::unordered_map<const TqvAvatar*, PersonEntry> persons_;
  mutable PersonIndex byCitizen_;
  mutable PersonIndex byName_;
  mutable PersonIndex byKey_;
  mutable std::vector<TqvAvatar*> unnumbered_;
  std::uint64_t filings_ = 0;
  mutable std::int64_t recordReads_ = 0;

  // Tests read where the session index files its slots.
  friend struct TqvAvatarRegisterIndex;
};

}  // namespace qv
