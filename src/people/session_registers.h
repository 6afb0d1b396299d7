// The central's caches of what the crew learned about sessions: the citizen
// number and name behind a session (TqvCitnumRegister) and the IP address
// behind a session (TqvAddressRegister), so a bot that meets a session another
// bot has identified need not ask the platform again; and the request records
// the central queues for the platform's citizen and address look-ups.
// Entries are "<session> <universe in lower case>", sorted. Time stamps are on
// the local clock; a store purges entries older than 6 hours once an hour, and
// a cache never holds more than kMaxSessions entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/string_list.h"
#include "people/cache_bound.h"

namespace qv {

// What both session caches share: the hourly purge and the bound on their
// size (the universe decides how many sessions come within six hours).
class TqvSessionCache : public TqvOList {
 public:
  // Far more sessions than six hours of a busy universe bring; only a flood
  // reaches it.
  static constexpr int kMaxSessions = 50000;

  // Frees entries more than the given hours old.
  void Purge(double hours);
  TDateTime LastPurge() const { return lastPurge_; }

  // Drops the oldest entries when full and says so.
  TqvCacheBound Bound;

 protected:
  // `what` names the cache in its reports.
  explicit TqvSessionCache(std::string what);
  // Before a store: the purge when the last was an hour ago or more.
  void PurgeIfDue();
  // Before a new entry is added: the oldest go when the cache is full.
  void MakeRoom();

 private:
  // The time stamp of the entry at the index.
  virtual TDateTime StampAt(int index) const = 0;
  // Frees the entries marked, keeping the others in their sorted order.
  void Remove(const std::vector<bool>& gone);

  TDateTime lastPurge_;
};

// A cached identity: citizen number (0 = not known), name and universe.
class TqvCitnum : public TObject {
 public:
  TqvCitnum() = default;
  TqvCitnum(std::int32_t citizen, const std::string& name, const std::string& universe);

  std::int32_t Citizen = 0;
  std::string Name;
  std::string Universe;
  // Set at creation and by every change (local clock).
  TDateTime TimeStamp = 0;
};

class TqvCitnumRegister : public TqvSessionCache {
 public:
  TqvCitnumRegister();

  // 0 when there is no entry.
  std::int32_t GetCitizen(std::int32_t session, const std::string& universe) const;
  // Empty when there is no entry.
  void GetName(std::int32_t session, const std::string& universe, std::string& name) const;
  // An existing entry whose number differs from the given one is set to 0 (two
  // answers disagree, so the number is not known); an entry at 0 takes the
  // given number; a non-empty name replaces the stored one. Without an entry a
  // new one is made.
  void Store(std::int32_t session, std::int32_t citizen, const std::string& name, const std::string& universe);

  // The entry of that session and universe; nullptr when none.
  const TqvCitnum* Entry(std::int32_t session, const std::string& universe) const;

 private:
  TDateTime StampAt(int index) const override;
};

// A cached IP address (network byte order) with the avatar's name.
class TqvAddress : public TObject {
 public:
  TqvAddress() = default;
  TqvAddress(std::int32_t address, const std::string& name);

  std::int32_t Address = 0;
  std::string Name;
  TDateTime TimeStamp = 0;
};

class TqvAddressRegister : public TqvSessionCache {
 public:
  TqvAddressRegister();

  // 0 when there is no entry.
  std::int32_t GetAddress(std::int32_t session, const std::string& universe) const;
  void GetName(std::int32_t session, const std::string& universe, std::string& name) const;
  // A different address replaces the entry; the same address leaves it as it
  // is, time stamp included, so it still expires after its first store.
  void Store(std::int32_t session, std::int32_t address, const std::string& name, const std::string& universe);

  const TqvAddress* Entry(std::int32_t session, const std::string& universe) const;

 private:
  TDateTime StampAt(int index) const override;
};

// A citizen look-up a bot asks the central to send: by number when the
// citizen number is above 0, otherwise by name.
class TqvCitnumRequest : public TqvCitnum {
 public:
  TqvCitnumRequest(std::int32_t botNumber, const std::string& universe, const std::string& name,
                   std::int32_t citizen, std::int32_t extraValue, const std::string& extraText,
                   const std::string& purpose);

  bool IsByNumber() const { return ByNumber; }
  // Same bot, way, purpose, extra text, extra value and number, and the same
  // name and universe ignoring case: the central drops such a duplicate.
  bool SameAs(const TqvCitnumRequest* other) const;
  // Whether an answer can be this request's: a success about another citizen
  // is the late answer of a request given up before. A failure names no
  // citizen, so it is taken as this request's.
  bool CouldBeAnsweredBy(int rc, std::int32_t citizen, const std::string& name) const;

  // Slot number of the asking bot.
  std::int32_t BotNumber = 0;
  bool ByNumber = false;
  // What the answer is for: "login_owner", "citnum_list", ...
  std::string Purpose;
  std::string ExtraText;
  // Raised each time the central queues the request; dropped after 5.
  std::int32_t Attempts = 0;
  // For "citnum_list" requests the avatar's session.
  std::int32_t ExtraValue = 0;
  // The central's own use.
  std::int32_t CentralTag = 0;
};

// An address look-up for one session on behalf of the bot of an SDK instance;
// Name holds the avatar's name.
class TqvAddressRequest : public TqvAddress {
 public:
  TqvAddressRequest(std::int32_t instance, const std::string& name, std::int32_t session);

  std::int32_t Instance = 0;
  std::int32_t Session = 0;
};

}  // namespace qv
