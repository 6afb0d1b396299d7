#include "people/session_registers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/text.h"
#include "people/address_host_register.h"

namespace qv {
namespace session_registers_test {
namespace {

constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;

class SessionRegistersTest : public ::testing::Test {
 protected:
  // Local time 3 hours ahead of UTC, so the program clock (UTC - 2 h) and the
  // local clock differ by 5 hours.
  ManualClock clock_{EncodeDateTime(2024, 5, 6, 12, 0, 0, 0), 3.0};
  ScopedClock scoped_{clock_};
};

TEST_F(SessionRegistersTest, CitizenNumberStoresAgreeOrForget) {
  TqvCitnumRegister reg;
  struct Step {
    std::int32_t citizen;
    const char* name;
    std::int32_t expectCitizen;
    const char* expectName;
  } steps[] = {
      {345, "John", 345, "John"},
      {345, "", 345, "John"},   // the same number again keeps the identity; an empty name keeps the name
      {999, "", 0, "John"},     // a disagreeing answer: the number is not known
      {999, "", 999, "John"},   // the next answer sets it again
      {0, "", 0, "John"},       // "not known" disagrees with 999 too
      {0, "Johnny", 0, "Johnny"},
  };
  for (const auto& s : steps) {
    reg.Store(7, s.citizen, s.name, "Main");
    SCOPED_TRACE(testing::Message() << s.citizen << " " << s.name);
    EXPECT_EQ(reg.GetCitizen(7, "Main"), s.expectCitizen);
    std::string name;
    reg.GetName(7, "Main", name);
    EXPECT_EQ(name, s.expectName);
  }
  ASSERT_EQ(reg.Count(), 1);
  EXPECT_EQ(reg[0], "7 main");
  // The universe's case does not matter; other sessions and universes are apart.
  reg.Store(7, 345, "", "MAIN");
  EXPECT_EQ(reg.Count(), 1);
  EXPECT_EQ(reg.GetCitizen(7, "main"), 345);
  EXPECT_EQ(reg.GetCitizen(8, "Main"), 0);
  std::string name = "x";
  reg.GetName(7, "Other", name);
  EXPECT_EQ(name, "");
}

TEST_F(SessionRegistersTest, CitizenNumberTimeStampsAreLocalAndRenewedOnlyByChanges) {
  TqvCitnumRegister reg;
  EXPECT_DOUBLE_EQ(reg.LastPurge(), LocalNow());
  reg.Store(7, 345, "John", "Main");
  TDateTime first = LocalNow();
  EXPECT_DOUBLE_EQ(reg.Entry(7, "Main")->TimeStamp, first);
  clock_.AdvanceMs(kMinuteMs);
  reg.Store(7, 345, "John", "Main");
  EXPECT_DOUBLE_EQ(reg.Entry(7, "Main")->TimeStamp, first);
  clock_.AdvanceMs(kMinuteMs);
  reg.Store(7, 345, "John Smith", "Main");
  EXPECT_DOUBLE_EQ(reg.Entry(7, "Main")->TimeStamp, LocalNow());
}

TEST_F(SessionRegistersTest, CitizenNumbersExpireAfterSixHoursPurgedAtMostHourly) {
  TqvCitnumRegister reg;
  reg.Store(1, 11, "A", "Main");
  clock_.AdvanceMs(5 * kHourMs + 50 * kMinuteMs);
  reg.Store(2, 22, "B", "Main");  // purges: A is not 6 hours old yet
  EXPECT_EQ(reg.GetCitizen(1, "Main"), 11);
  TDateTime purged = reg.LastPurge();
  EXPECT_DOUBLE_EQ(purged, LocalNow());

  clock_.AdvanceMs(20 * kMinuteMs);
  reg.Store(3, 33, "C", "Main");  // A is older than 6 hours, but the last purge was 20 minutes ago
  EXPECT_EQ(reg.GetCitizen(1, "Main"), 11);
  EXPECT_DOUBLE_EQ(reg.LastPurge(), purged);

  clock_.AdvanceMs(45 * kMinuteMs);
  reg.Store(4, 44, "D", "Main");
  EXPECT_EQ(reg.GetCitizen(1, "Main"), 0);
  EXPECT_EQ(reg.GetCitizen(2, "Main"), 22);
  EXPECT_EQ(reg.Count(), 3);

  // Without stores nothing is purged.
  clock_.AdvanceMs(24 * kHourMs);
  EXPECT_EQ(reg.Count(), 3);
  reg.Purge(6);
  EXPECT_EQ(reg.Count(), 0);
}


// Sessions stored over hours, in an order that scatters the old among the
// new in the sorted list: a purge keeps exactly those younger than its
// hours, still sorted and found, and later stores file as before.
TEST_F(SessionRegistersTest, APurgeKeepsTheYoungEntriesSortedWhereverTheOldLie) {
  TqvCitnumRegister citizens;
  TqvAddressRegister addresses;
  std::vector<std::pair<std::int32_t, TDateTime>> stored;  // session, local time of its store
  std::uint32_t seed = 99;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const std::int32_t session = static_cast<std::int32_t>((seed >> 8) % 200000);
    if (citizens.Entry(session, "Main") != nullptr) continue;
    citizens.Store(session, session + 1, "P" + std::to_string(session), "Main");
    addresses.Store(session, session + 2, "P" + std::to_string(session), "Main");
    stored.emplace_back(session, LocalNow());
    clock_.AdvanceMs(5 * 1000);  // a little over 4 hours in all, no purge due within
  }
  struct Case {
    double hours;
    int passedMinutes;
  };
  for (const Case& c : {Case{4, 0}, Case{3, 0}, Case{2, 30}, Case{1.5, 0}}) {
    SCOPED_TRACE(std::to_string(c.hours) + " h");
    clock_.AdvanceMs(c.passedMinutes * kMinuteMs);
    citizens.Purge(c.hours);
    addresses.Purge(c.hours);
    int young = 0;
    for (const auto& [session, time] : stored) {
      const bool kept = LocalNow() - time <= c.hours / 24.0;
      young += kept;
      ASSERT_EQ(citizens.GetCitizen(session, "main"), kept ? session + 1 : 0) << session;
      ASSERT_EQ(addresses.GetAddress(session, "MAIN"), kept ? session + 2 : 0) << session;
    }
    EXPECT_GT(young, 0);
    EXPECT_LT(young, static_cast<int>(stored.size()));
    ASSERT_EQ(citizens.Count(), young);
    ASSERT_EQ(addresses.Count(), young);
    for (int i = 1; i < citizens.Count(); ++i) ASSERT_LT(CompareText(citizens[i - 1], citizens[i]), 0);
    for (int i = 1; i < addresses.Count(); ++i) ASSERT_LT(CompareText(addresses[i - 1], addresses[i]), 0);
  }
  // Stores after the purge file in order and find what they filed.
  citizens.Store(5, 6, "Five", "Main");
  addresses.Store(5, 7, "Five", "Main");
  EXPECT_EQ(citizens.GetCitizen(5, "Main"), 6);
  EXPECT_EQ(addresses.GetAddress(5, "Main"), 7);
  for (int i = 1; i < citizens.Count(); ++i) ASSERT_LT(CompareText(citizens[i - 1], citizens[i]), 0);
}

TEST_F(SessionRegistersTest, AddressStoresReplaceOnlyOnChange) {
  TqvAddressRegister reg;
  std::int32_t a = DottedQuadToAddr("10.0.0.1");
  std::int32_t b = DottedQuadToAddr("10.0.0.2");
  reg.Store(7, a, "Tom", "Main");
  clock_.AdvanceMs(3 * kHourMs);
  reg.Store(7, a, "Other name", "main");  // the same address: left as it is
  std::string name;
  reg.GetName(7, "Main", name);
  EXPECT_EQ(name, "Tom");
  EXPECT_EQ(reg.GetAddress(7, "MAIN"), a);

  // It still expires 6 hours after its first store.
  clock_.AdvanceMs(3 * kHourMs + 30 * kMinuteMs);
  reg.Store(8, b, "Tim", "Main");
  EXPECT_EQ(reg.GetAddress(7, "Main"), 0);
  reg.GetName(7, "Main", name);
  EXPECT_EQ(name, "");

  // A different address replaces the entry, name and time stamp with it.
  clock_.AdvanceMs(kMinuteMs);
  reg.Store(8, a, "Tim2", "Main");
  EXPECT_EQ(reg.GetAddress(8, "Main"), a);
  reg.GetName(8, "Main", name);
  EXPECT_EQ(name, "Tim2");
  EXPECT_DOUBLE_EQ(reg.Entry(8, "Main")->TimeStamp, LocalNow());
  EXPECT_EQ(reg.Count(), 1);
}

TEST_F(SessionRegistersTest, HostRegisterFindsStoresAndPurgesEveryQuarterHour) {
  TqvAddressHostRegister reg;
  std::int32_t code = -1;
  std::string hosts = "x";
  reg.Find(DottedQuadToAddr("10.0.0.1"), code, hosts);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(hosts, "");

  reg.StoreText("10.0.0.1", "a.example,b.example", 0);
  clock_.AdvanceMs(kHourMs);
  reg.StoreText("10.0.0.2", "", 11004);
  reg.FindText("10.0.0.2", code, hosts);
  EXPECT_EQ(code, 11004);
  reg.Store(DottedQuadToAddr("10.0.0.2"), "c.example", 0);  // the entry is updated, not added
  EXPECT_EQ(reg.Count(), 2);
  reg.FindText("10.0.0.2", code, hosts);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(hosts, "c.example");
  EXPECT_DOUBLE_EQ(reg.FindEntry(DottedQuadToAddr("10.0.0.2"))->TimeStamp, LocalNow());
  reg.FindText("no address", code, hosts);
  EXPECT_EQ(hosts, "");

  clock_.AdvanceMs(kHourMs + 30 * kMinuteMs);
  reg.Purge(2);  // the first entry is 2.5 hours old, the second 1.5
  EXPECT_EQ(reg.Count(), 1);
  reg.FindText("10.0.0.1", code, hosts);
  EXPECT_EQ(hosts, "");

  clock_.AdvanceMs(10 * kMinuteMs);
  reg.Purge(0);  // 10 minutes after the last purge: nothing
  EXPECT_EQ(reg.Count(), 1);
  clock_.AdvanceMs(6 * kMinuteMs);
  reg.Purge(0);
  EXPECT_EQ(reg.Count(), 0);
}

// Reverse look-ups of more addresses than the host-name cache may hold
// within two hours: a full cache drops its oldest entries, every address it
// keeps is still found, and the operator is told once.
TEST_F(SessionRegistersTest, AFullHostNameCacheDropsItsOldestEntriesAndSaysSoOnce) {
  TqvAddressHostRegister reg;
  std::vector<std::pair<Severity, std::string>> reports;
  reg.Bound.OnReport = [&](Severity severity, const std::string& text) { reports.emplace_back(severity, text); };
  const int max = TqvAddressHostRegister::kMaxAddresses;
  const int drop = reg.Bound.DropCount();
  ASSERT_GT(drop, 1);
  ASSERT_LT(drop, max);
  for (int a = 1; a <= max; ++a) {
    reg.Store(a, "h" + std::to_string(a), 0);
    clock_.AdvanceMs(10);
  }
  reg.Store(1, "renewed", 0);  // the youngest now
  ASSERT_EQ(reg.Count(), max);
  EXPECT_TRUE(reports.empty());

  reg.Store(max + 1, "new", 0);
  ASSERT_EQ(reg.Count(), max - drop + 1);
  std::int32_t code = -1;
  std::string hosts;
  auto found = [&](int a) {
    reg.Find(a, code, hosts);
    return hosts;
  };
  EXPECT_EQ(found(1), "renewed");
  EXPECT_EQ(found(2), "");
  EXPECT_EQ(found(drop + 1), "");
  EXPECT_EQ(reg.FindEntry(drop + 1), nullptr);
  for (int a = drop + 2; a <= max; ++a) ASSERT_EQ(found(a), "h" + std::to_string(a)) << a;
  EXPECT_EQ(found(max + 1), "new");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, Severity::Warning);
  EXPECT_EQ(reports[0].second, "The cache of host names by IP address reached its bound of " + std::to_string(max) +
                                   " addresses: the oldest " + std::to_string(drop) +
                                   " are dropped each time it fills, and their look-ups are made again");

  // A store of a known address adds nothing; a purge keeps what is young.
  reg.Store(max, "again", 11004);
  EXPECT_EQ(reg.Count(), max - drop + 1);
  reg.Find(max, code, hosts);
  EXPECT_EQ(code, 11004);
  clock_.AdvanceMs(16 * kMinuteMs);
  reg.Purge(2);
  EXPECT_EQ(reg.Count(), max - drop + 1);
  EXPECT_EQ(reports.size(), 1u) << "drops came since the last purge";
  reg.Store(max + 2, "late", 0);
  clock_.AdvanceMs(16 * kMinuteMs);
  reg.Purge(0.5);  // only the last store is younger than half an hour
  EXPECT_EQ(reg.Count(), 1);
  EXPECT_EQ(found(max + 2), "late");
  EXPECT_EQ(found(1), "");
  EXPECT_EQ(found(max), "");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].first, Severity::Info);
  EXPECT_EQ(reports[1].second, "The cache of host names by IP address no longer drops addresses, after " +
                                   std::to_string(drop) + " dropped while it was full");
}

TEST_F(SessionRegistersTest, CitizenRequests) {
  TqvCitnumRequest byName(1, "Main", "Bob", 0, 42, "", "citnum_list");
  EXPECT_FALSE(byName.IsByNumber());
  EXPECT_EQ(byName.Attempts, 0);
  EXPECT_EQ(byName.CentralTag, 0);
  TqvCitnumRequest byNumber(1, "Main", "", 345, 0, "", "login_owner");
  EXPECT_TRUE(byNumber.IsByNumber());

  struct Case {
    std::int32_t bot;
    const char* universe;
    const char* name;
    std::int32_t citizen, extraValue;
    const char* extraText;
    const char* purpose;
    bool same;
  } cases[] = {
      {1, "MAIN", "BOB", 0, 42, "", "citnum_list", true},  // name and universe ignore case
      {2, "Main", "Bob", 0, 42, "", "citnum_list", false},
      {1, "Main", "Bob", 0, 43, "", "citnum_list", false},
      {1, "Main", "Bob", 0, 42, "x", "citnum_list", false},
      {1, "Main", "Bob", 0, 42, "", "CITNUM_LIST", false},  // tags are exact
      {1, "Main", "Bob", 0, 42, "", "say_rights_aloud", false},
      {1, "Main", "Bob", 7, 42, "", "citnum_list", false},
  };
  for (const auto& c : cases) {
    TqvCitnumRequest other(c.bot, c.universe, c.name, c.citizen, c.extraValue, c.extraText, c.purpose);
    EXPECT_EQ(byName.SameAs(&other), c.same) << c.name << " " << c.purpose;
    EXPECT_EQ(other.SameAs(&byName), c.same) << c.name << " " << c.purpose;
  }
  EXPECT_FALSE(byName.SameAs(nullptr));

  TqvAddressRequest address(3, "Tom", 77);
  EXPECT_EQ(address.Instance, 3);
  EXPECT_EQ(address.Session, 77);
  EXPECT_EQ(address.Name, "Tom");
  EXPECT_EQ(address.Address, 0);
}

// A universe that brings more sessions within six hours than a cache may
// hold: each time it is full, the oldest entries by time stamp (not by
// session) make room, the cache never grows past its bound, and the operator
// is told once when it starts and once when an hour passes without a drop.
TEST_F(SessionRegistersTest, AFullCacheDropsItsOldestEntriesAndSaysSoOnce) {
  TqvCitnumRegister citizens;
  TqvAddressRegister addresses;
  struct Case {
    const char* what;
    TqvSessionCache* cache;
    std::function<void(std::int32_t session, std::int32_t value)> store;
    std::function<bool(std::int32_t session)> has;
  } cases[] = {
      {"The cache of citizen numbers by session", &citizens,
       [&](std::int32_t s, std::int32_t v) { citizens.Store(s, v, "P" + std::to_string(v), "Main"); },
       [&](std::int32_t s) { return citizens.Entry(s, "main") != nullptr; }},
      {"The cache of IP addresses by session", &addresses,
       [&](std::int32_t s, std::int32_t v) { addresses.Store(s, v, "P", "Main"); },
       [&](std::int32_t s) { return addresses.Entry(s, "main") != nullptr; }},
  };
  constexpr int kMax = TqvSessionCache::kMaxSessions;
  const int kDrop = citizens.Bound.DropCount();
  ASSERT_GT(kDrop, 1);
  ASSERT_LT(kDrop, kMax);
  constexpr std::int32_t kFirst = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<Severity, std::string>> reports;
    c.cache->Bound.OnReport = [&](Severity severity, const std::string& text) { reports.emplace_back(severity, text); };
    // Sessions with as many digits sort as they count, so each goes to the end.
    for (std::int32_t s = kFirst; s < kFirst + kMax; ++s) {
      c.store(s, s);
      clock_.AdvanceMs(10);
    }
    // The first session is renewed: its time stamp is the youngest now.
    c.store(kFirst, 7);
    ASSERT_EQ(c.cache->Count(), kMax);
    EXPECT_TRUE(reports.empty());

    c.store(kFirst + kMax, 1);
    ASSERT_EQ(c.cache->Count(), kMax - kDrop + 1);
    EXPECT_TRUE(c.has(kFirst)) << "renewed, so not among the oldest";
    EXPECT_FALSE(c.has(kFirst + 1));
    EXPECT_FALSE(c.has(kFirst + kDrop));
    EXPECT_TRUE(c.has(kFirst + kDrop + 1));
    EXPECT_TRUE(c.has(kFirst + kMax - 1));
    EXPECT_TRUE(c.has(kFirst + kMax));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, Severity::Warning);
    EXPECT_EQ(reports[0].second, std::string(c.what) + " reached its bound of " + std::to_string(kMax) +
                                     " sessions: the oldest " + std::to_string(kDrop) +
                                     " are dropped each time it fills, and their look-ups are made again");

    // Filling up again drops again, without another report.
    for (std::int32_t s = kFirst + kMax + 1; s < kFirst + kMax + kDrop; ++s) c.store(s, 2);
    ASSERT_EQ(c.cache->Count(), kMax);
    c.store(kFirst + kMax + kDrop, 3);
    EXPECT_EQ(c.cache->Count(), kMax - kDrop + 1);
    EXPECT_FALSE(c.has(kFirst + kDrop + 1));
    EXPECT_TRUE(c.has(kFirst + 2 * kDrop + 1));
    EXPECT_TRUE(c.has(kFirst));
    EXPECT_TRUE(c.has(kFirst + kMax + kDrop));
    for (int i = 1; i < c.cache->Count(); ++i) ASSERT_LT(CompareText((*c.cache)[i - 1], (*c.cache)[i]), 0);
    EXPECT_EQ(reports.size(), 1u);

    // The hourly purge after the drops keeps the episode; the one after an
    // hour without drops ends it.
    clock_.AdvanceMs(kHourMs + kMinuteMs);
    c.store(kFirst, 7);
    EXPECT_EQ(reports.size(), 1u);
    clock_.AdvanceMs(kHourMs + kMinuteMs);
    c.store(kFirst, 7);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].first, Severity::Info);
    EXPECT_EQ(reports[1].second,
              std::string(c.what) + " no longer drops sessions, after " + std::to_string(2 * kDrop) +
                  " dropped while it was full");
  }
}

}  // namespace
}  // namespace session_registers_test
}  // namespace qv
