#include "people/avatar_register.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/text.h"
#include "people/avatar.h"

namespace qv {

// Where the session index files a session's slot.
struct TqvAvatarRegisterIndex {
  struct Found {
    std::uintptr_t line = 0;  // the cache line of the slot
    std::size_t reads = 0;    // slots read by the look-up, the home slot included
  };
  static Found Slot(const TqvAvatarRegister& reg, std::int32_t session) {
    const auto& slots = reg.index_.slots;
    const std::size_t mask = slots.size() - 1;
    Found found;
    for (std::size_t i = reg.HomeSlot(session); found.reads <= slots.size(); i = (i + 1) & mask) {
      ++found.reads;
      if (!slots[i].Free() && slots[i].Record()->GetSession() == session) {
        found.line = reinterpret_cast<std::uintptr_t>(&slots[i]) / 64;
        return found;
      }
    }
    ADD_FAILURE() << "session " << session << " not in the index";
    return found;
  }
  static std::size_t Size(const TqvAvatarRegister& reg) { return reg.index_.slots.size(); }
  // The first and last line of what a look-up by session reads of the
  // register: its hot fields and what a short comparison loads (a whole
  // vector of 32 bytes) from the start of the first universe's text.
  static std::pair<std::uintptr_t, std::uintptr_t> LookUpLines(const TqvAvatarRegister& reg) {
    const auto* hot = reinterpret_cast<const char*>(&reg.index_);
    const char* text = reg.index_.firstUniverse.data();
    const char* last = std::max(hot + sizeof(reg.index_) - 1, text + 31);
    return {reinterpret_cast<std::uintptr_t>(std::min(hot, text)) / 64, reinterpret_cast<std::uintptr_t>(last) / 64};
  }
};

namespace avatar_register_test {
namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMinute = 60 * kSecond;

// One avatar event as the handlers pass it on.
struct Event {
  std::int32_t session = 0;
  std::string name;
  std::int32_t citizen = 0;
  bool addEvent = true;
  bool globalMode = false;
  std::int32_t ns = 0;
  std::string universe = "Main";
  std::int32_t avatarNumber = 1;
};

class AvatarRegisterTest : public ::testing::Test {
 protected:
  TqvAvatar* Arrive(const Event& e) {
    previous_ = -1;
    return reg_.AddArrival(e.session, e.citizen, e.citizen, 0, 801, e.ns, 2000, 0, 900, 0, e.avatarNumber, 3, e.name,
                           "Mars", e.universe, 1, e.addEvent, e.globalMode, previous_);
  }
  TqvAvatar* Arrive(std::int32_t session, const std::string& name, std::int32_t citizen = 0) {
    Event e;
    e.session = session;
    e.name = name;
    e.citizen = citizen;
    return Arrive(e);
  }
  void Pass(double days) { clock_.AdvanceMs(static_cast<std::int64_t>(days * 86400000.0 + 0.5)); }

  ManualClock clock_{EncodeDateTime(2024, 5, 6, 12, 0, 0, 0)};
  ScopedClock scoped_{clock_};
  TqvAvatarRegister reg_;
  std::int32_t previous_ = -1;
};

// A citizen's visit from arrival to the purge of his departed record.
TEST_F(AvatarRegisterTest, CitizenVisitWithGhostRestartReturnAndPurge) {
  Event e;
  e.name = "John";
  e.citizen = 345;
  e.session = 13000;
  e.ns = 100;
  TqvAvatar* john = Arrive(e);
  EXPECT_EQ(previous_, 0);
  EXPECT_EQ(john->GetSession(), 13000);
  EXPECT_EQ(john->GetAddCount(), 1);
  EXPECT_EQ(reg_[0], "13000 main");
  EXPECT_EQ(reg_.GetCitizenBySession(13000, "Main"), 345);

  // The same session announced again: still one record, counted twice, moved.
  e.ns = 200;
  john = Arrive(e);
  EXPECT_EQ(previous_, 13000);
  ASSERT_EQ(reg_.Count(), 1);
  EXPECT_EQ(john->GetAddCount(), 2);
  EXPECT_EQ(john->GetNS(), 200);
  EXPECT_EQ(john->GetName(), "John");

  // An older session of the same citizen is a ghost: the newer one stays, unmoved.
  e.session = 12990;
  e.ns = 999;
  john = Arrive(e);
  EXPECT_EQ(previous_, 13000);
  ASSERT_EQ(reg_.Count(), 1);
  EXPECT_EQ(john->GetSession(), 13000);
  EXPECT_EQ(john->GetNS(), 200);

  // Sessions counted again from low values: the low one is the newer one.
  e.session = 5;
  e.ns = 300;
  john = Arrive(e);
  EXPECT_EQ(previous_, 13000);
  ASSERT_EQ(reg_.Count(), 1);
  EXPECT_EQ(john->GetSession(), 5);
  EXPECT_EQ(john->GetNS(), 300);
  EXPECT_EQ(reg_[0], "5 main");
  ASSERT_NE(reg_.FindSuperseded(13000, "MAIN"), nullptr);
  EXPECT_EQ(reg_.FindSuperseded(13000, "Main")->GetNS(), 200);

  reg_.MarkGreeted(5, "Main");
  std::string key = GetAvatarKey(*john);
  EXPECT_EQ(key, "cit345:*main");
  EXPECT_FALSE(reg_.MayGreet(5, key, "Main"));

  // Departure: greeted during this visit, so greetings stay blocked for 10 minutes.
  Pass(kMinute);
  TDateTime left = VrtNow();
  TqvAvatar* gone = reg_.RemoveAvatar(5, "main");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(reg_.Count(), 0);
  EXPECT_EQ(reg_.DepartedCount(), 1);
  EXPECT_EQ(reg_.SupersededCount(), 0);  // the copy that never left went with the purge
  EXPECT_DOUBLE_EQ(gone->GetDepartureTime(), left);
  EXPECT_NEAR(gone->GetGreetedUntil(), left + 10 * kMinute, kSecond / 10);

  // Back within 10 minutes with a new session: recognised, not greeted again.
  Pass(6 * kMinute);
  john = Arrive(6, "John", 345);
  EXPECT_EQ(previous_, 0);
  EXPECT_EQ(reg_.DepartedCount(), 0);
  EXPECT_TRUE(john->WasGreeted());
  EXPECT_FALSE(reg_.MayGreet(6, GetAvatarKey(*john), "Main"));
  Pass(5 * kMinute);
  EXPECT_TRUE(reg_.MayGreet(6, GetAvatarKey(*john), "Main"));

  // Departed records are kept for 60 minutes, then a purge drops them.
  reg_.MarkGreeted(6, "Main");
  reg_.RemoveAvatar(6, "Main");
  Pass(59 * kMinute);
  reg_.PurgeDeparted();
  EXPECT_EQ(reg_.DepartedCount(), 1);
  Pass(2 * kMinute);
  Arrive(70, "Ann");
  reg_.RemoveAvatar(70, "Main");  // a departure purges first
  EXPECT_EQ(reg_.DepartedCount(), 1);
  std::string departedKey;
  reg_.GetDepartedKey(70, "", departedKey);
  EXPECT_EQ(departedKey, "cit-70:Ann*main");
  reg_.GetDepartedKey(6, "", departedKey);
  EXPECT_EQ(departedKey, "---*");

  john = Arrive(7, "John", 345);
  EXPECT_FALSE(john->WasGreeted());
  EXPECT_TRUE(reg_.MayGreet(7, GetAvatarKey(*john), "Main"));
}

TEST_F(AvatarRegisterTest, WhichSessionWinsWhenTheSamePersonArrivesAgain) {
  struct Case {
    std::int32_t present, event;
    bool addEvent, globalMode;
    std::int32_t kept;
  } cases[] = {
      {500, 520, true, false, 520},     // newer session
      {500, 480, true, false, 500},     // older ghost
      {500, 480, true, true, 480},      // Global Mode takes every session
      {500, 480, false, false, 480},    // a change event always wins
      {13000, 5, true, false, 5},       // sessions started again from low values
      {12005, 5, true, false, 12005},   // a gap of exactly 12000 is still a ghost
  };
  for (const auto& c : cases) {
    TqvAvatarRegister reg;
    std::int32_t previous = 0;
    reg.AddArrival(c.present, 345, 345, 0, 801, 10, 20, 0, 0, 0, 1, 0, "John", "Mars", "Main", 1, true, false,
                   previous);
    TqvAvatar* r = reg.AddArrival(c.event, 345, 345, 0, 801, 77, 20, 0, 0, 0, 1, 0, "John", "Mars", "Main", 1,
                                  c.addEvent, c.globalMode, previous);
    SCOPED_TRACE(testing::Message() << c.present << " -> " << c.event);
    EXPECT_EQ(previous, c.present);
    ASSERT_EQ(reg.Count(), 1);
    EXPECT_EQ(r->GetSession(), c.kept);
    EXPECT_EQ(r->GetNS(), c.kept == c.event ? 77 : 10);
    EXPECT_EQ(reg[0], TqvAvatarRegister::RegisterKey(c.kept, "main"));
    ASSERT_NE(reg.FindSuperseded(c.present, "Main"), nullptr);
  }
}

TEST_F(AvatarRegisterTest, SamePersonTest) {
  struct Case {
    const char* firstName;
    std::int32_t firstCitizen;
    const char* secondName;
    std::int32_t secondCitizen;
    const char* secondUniverse;
    int count;
  } cases[] = {
      {"\"Tom\"", 0, "\"TOM\"", 0, "Main", 1},     // tourists by name, ignoring case
      {"\"Tom\"", 0, "\"Tim\"", 0, "Main", 2},
      {"John", 345, "Johnny", 345, "Main", 1},     // citizens by known number
      {"John", 0, "John", 0, "Main", 2},           // no number: not the same person
      {"[Guide]", 345, "[Guide]", 345, "Main", 2}, // bots only by session
      {"John", 345, "John", 345, "Other", 2},      // another universe
  };
  for (const auto& c : cases) {
    TqvAvatarRegister reg;
    std::int32_t previous = 0;
    reg.AddArrival(10, c.firstCitizen, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, c.firstName, "Mars", "Main", 1, true, false,
                   previous);
    TqvAvatar* second = reg.AddArrival(11, c.secondCitizen, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, c.secondName, "Mars",
                                       c.secondUniverse, 1, true, false, previous);
    SCOPED_TRACE(testing::Message() << c.firstName << " / " << c.secondName);
    EXPECT_EQ(reg.Count(), c.count);
    EXPECT_EQ(previous, c.count == 1 ? 10 : 0);
    // A replaced person keeps the name he was known by.
    EXPECT_EQ(second->GetName(), c.count == 1 ? c.firstName : c.secondName);
  }
}

TEST_F(AvatarRegisterTest, ChangeEventForUnknownSessionIsAccepted) {
  Event e;
  e.session = 42;
  e.name = "\"Tom\"";
  e.addEvent = false;
  TqvAvatar* tom = Arrive(e);
  EXPECT_EQ(previous_, 0);
  EXPECT_EQ(tom->GetSession(), 42);
  EXPECT_EQ(reg_.FindBySession(42, "Main"), tom);
}

TEST_F(AvatarRegisterTest, SupersededCopyIsTakenOverAndCountsItsReleases) {
  Event e;
  e.name = "John";
  e.citizen = 345;
  e.session = 500;
  e.ns = 111;
  Arrive(e);
  Arrive(e);  // session 500 announced twice
  e.session = 520;
  e.ns = 222;
  Arrive(e);
  TqvAvatar* copy = reg_.FindSuperseded(500, "Main");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetAddCount(), 2);
  EXPECT_EQ(copy->GetNS(), 111);
  // Two adds: the first release only counts down.
  reg_.ReleaseSuperseded(500, "Main", false);
  ASSERT_EQ(reg_.FindSuperseded(500, "Main"), copy);
  EXPECT_EQ(copy->GetAddCount(), 1);

  // Session 500 is announced again in Global Mode: the person is back on it,
  // taking over the copy (its count plus this add), and 520 becomes a copy.
  e.session = 500;
  e.ns = 333;
  e.globalMode = true;
  TqvAvatar* john = Arrive(e);
  EXPECT_EQ(previous_, 520);
  ASSERT_EQ(reg_.Count(), 1);
  EXPECT_EQ(john->GetSession(), 500);
  EXPECT_EQ(john->GetNS(), 333);
  EXPECT_EQ(john->GetAddCount(), 2);
  EXPECT_EQ(reg_.FindSuperseded(500, "Main"), nullptr);  // its last release

  ASSERT_NE(reg_.FindSuperseded(520, "Main"), nullptr);
  EXPECT_EQ(reg_.FindSuperseded(520, "Main")->GetNS(), 222);
  reg_.ReleaseSuperseded(520, "Main", true);
  EXPECT_EQ(reg_.FindSuperseded(520, "Main"), nullptr);
  reg_.ReleaseSuperseded(520, "Main", true);  // nothing left: nothing happens
}

// People of one name, or one citizen, who arrive in new sessions and never
// leave: each arrival replaces the one before and keeps a copy of it, and no
// departure comes to purge them. The copies stay bounded, the latest kept,
// and a copy taken over or released makes room as before.
TEST_F(AvatarRegisterTest, ReplacedSessionsThatNeverLeaveAreBounded) {
  const int limit = TqvAvatarRegister::kMaxSupersededRecords;
  for (const Event& person : {Event{0, "\"Same\""}, Event{0, "Cit", 345}}) {
    SCOPED_TRACE(person.name);
    TqvAvatarRegister reg;
    std::int32_t previous = 0;
    auto arrive = [&](std::int32_t session) {
      return reg.AddArrival(session, person.citizen, person.citizen, 0, 801, 0, 0, 0, 0, 0, 1, 0, person.name,
                            "Mars", "Main", 1, true, false, previous);
    };
    const int first = 1000, arrivals = limit + 300;
    for (int i = 0; i < arrivals; ++i) ASSERT_NE(arrive(first + i), nullptr);
    EXPECT_EQ(reg.Count(), 1);
    EXPECT_EQ(reg.SupersededCount(), limit);
    const int last = first + arrivals - 1;
    EXPECT_EQ(reg.FindSuperseded(first, "Main"), nullptr) << "the earliest go first";
    EXPECT_NE(reg.FindSuperseded(last - 1, "Main"), nullptr);
    EXPECT_NE(reg.FindSuperseded(last - limit, "Main"), nullptr);
    EXPECT_EQ(reg.FindSuperseded(last - limit - 1, "Main"), nullptr);
    reg.ReleaseSuperseded(last - 1, "Main", true);
    EXPECT_EQ(reg.SupersededCount(), limit - 1);
    ASSERT_NE(arrive(last + 1), nullptr);
    EXPECT_EQ(reg.SupersededCount(), limit);
    EXPECT_NE(reg.FindSuperseded(last, "Main"), nullptr);
    EXPECT_NE(reg.FindSuperseded(last - limit, "Main"), nullptr) << "room was made, nothing dropped";
  }
}

TEST_F(AvatarRegisterTest, DepartureExtendsOnlyWhatWasSetDuringThisVisit) {
  TqvAvatar* tom = Arrive(7, "\"Tom\"");
  TDateTime arrived = VrtNow();
  tom->SetGreetedUntil(arrived - 2 * kMinute);     // from an earlier visit
  tom->SetAnnouncedUntil(arrived - kMinute);       // from an earlier visit
  tom->SetConAnnouncedUntil(arrived + 5 * kMinute);  // during this visit
  tom->SetGesture(4);
  Pass(kMinute);
  tom = reg_.RemoveAvatar(7, "Main");
  ASSERT_NE(tom, nullptr);
  TDateTime now = VrtNow();
  EXPECT_DOUBLE_EQ(tom->GetGreetedUntil(), arrived - 2 * kMinute);
  EXPECT_DOUBLE_EQ(tom->GetAnnouncedUntil(), arrived - kMinute);
  EXPECT_NEAR(tom->GetConAnnouncedUntil(), now + 10 * kMinute, kSecond / 10);
  EXPECT_EQ(tom->GetGesture(), 0);
  EXPECT_EQ(tom->GetAddCount(), 0);
  EXPECT_EQ(reg_.RemoveAvatar(7, "Main"), nullptr);
}

TEST_F(AvatarRegisterTest, DelayedGreetingCountsOnlyWhenDue) {
  TqvAvatar* bot = Arrive(9, "[Other]");
  std::string key = GetAvatarKey(*bot);
  reg_.MarkGreetedDelayed(9, "Main", 30);
  EXPECT_TRUE(reg_.MayGreet(9, key, "Main"));
  Pass(31 * kSecond);
  EXPECT_FALSE(reg_.MayGreet(9, key, "Main"));
  EXPECT_FALSE(reg_.MayGreet(0, key, "Main"));  // found by key too
  EXPECT_TRUE(reg_.MayGreet(9, key, "Other"));

  // A delayed greeting that is not yet due is cancelled by a departure.
  Arrive(10, "[Third]");
  reg_.MarkGreetedDelayed(10, "Main", 30);
  Pass(10 * kSecond);
  reg_.RemoveAvatar(10, "Main");
  TqvAvatar* back = Arrive(10, "[Third]");
  EXPECT_EQ(back->GetGreetedUntil(), 0);
  EXPECT_TRUE(reg_.MayGreet(10, GetAvatarKey(*back), "Main"));
}

TEST_F(AvatarRegisterTest, DepartedPersonWithTheSameSessionGetsBackWhatWasKnown) {
  TqvAvatar* tom = Arrive(7, "\"Tom\"");
  tom->SetAddress(DottedQuadToAddr("10.0.0.7"));
  tom->SetPrivilege(5);
  tom->SetLastLine("hello", VrtNow(), 1);
  tom->MarkCrewBot();
  reg_.MarkLimitedReply(7, "Main");
  TDateTime replied = VrtNow();
  Pass(kMinute);
  reg_.RemoveAvatar(7, "Main");
  Pass(kMinute);

  Event e;
  e.session = 7;
  e.name = "\"Tom\"";
  tom = Arrive(e);
  EXPECT_EQ(reg_.DepartedCount(), 0);
  EXPECT_EQ(GetAvatarAddressText(*tom), "10.0.0.7");
  EXPECT_EQ(tom->GetPrivilege(), 5);
  EXPECT_TRUE(tom->GetCrewFlag());
  EXPECT_DOUBLE_EQ(tom->GetLastLimitedReply(), replied);
  // The new record's own line time (now) is later than the departed line.
  EXPECT_EQ(tom->GetLastLineText(), "");
}

TEST_F(AvatarRegisterTest, IdentificationOfPresentAndDepartedPersons) {
  TqvAvatar* bob = Arrive(7, "Bob");
  bool changed = false;
  std::string oldKey;
  EXPECT_EQ(reg_.SetCitizen(678, 7, changed, oldKey, "Main"), bob);
  EXPECT_TRUE(changed);
  EXPECT_EQ(oldKey, "cit-7:Bob*main");
  EXPECT_EQ(GetAvatarKey(*bob), "cit678:*main");
  reg_.SetCitizen(678, 7, changed, oldKey, "Main");
  EXPECT_FALSE(changed);

  // An answer for a person who left updates the departed record.
  Arrive(8, "Carl");
  reg_.MarkGreeted(8, "Main");
  reg_.RemoveAvatar(8, "Main");
  TqvAvatar* carl = reg_.SetCitizen(901, 8, changed, oldKey, "Main");
  ASSERT_NE(carl, nullptr);
  EXPECT_TRUE(changed);
  EXPECT_EQ(oldKey, "cit-8:Carl*main");
  EXPECT_EQ(carl->GetCitizen(), 901);
  EXPECT_EQ(reg_.DepartedCount(), 1);

  // Carl, back unidentified in a new session, is merged with his departed record
  // once identified: the greeting block of the earlier visit carries over.
  TqvAvatar* again = Arrive(9, "Carl");
  EXPECT_FALSE(again->WasGreeted());
  EXPECT_EQ(reg_.SetCitizen(901, 9, changed, oldKey, "Main"), again);
  EXPECT_TRUE(changed);
  EXPECT_EQ(reg_.DepartedCount(), 0);
  EXPECT_FALSE(reg_.MayGreet(9, GetAvatarKey(*again), "Main"));

  EXPECT_EQ(reg_.SetCitizen(5, 99, changed, oldKey, "Main"), nullptr);
  EXPECT_FALSE(changed);
}

TEST_F(AvatarRegisterTest, BotIdentificationMakesACrewBotAndLeavesItsOwnerAlone) {
  // The owner 345 was here and left; his bot is identified with his number.
  Arrive(20, "John", 345);
  reg_.MarkGreeted(20, "Main");
  reg_.RemoveAvatar(20, "Main");
  TqvAvatar* guide = Arrive(21, "[Guide]");
  bool changed = false;
  std::string oldKey;
  EXPECT_EQ(reg_.SetBotCitizen(345, 21, changed, oldKey, "Main"), guide);
  EXPECT_TRUE(changed);
  EXPECT_EQ(oldKey, "bot-21:[Guide]*main");
  EXPECT_EQ(GetAvatarKey(*guide), "qvl345:[Guide]*main");
  EXPECT_FALSE(guide->WasGreeted());
  ASSERT_EQ(reg_.DepartedCount(), 1);
  bool present = true;
  EXPECT_NE(reg_.FindByKeyAny("cit345:*main", present), nullptr);
  EXPECT_FALSE(present);

  reg_.SetBotCitizen(345, 21, changed, oldKey, "Main");
  EXPECT_FALSE(changed);
  // Not for a person who is no bot.
  Arrive(22, "Mary");
  EXPECT_EQ(reg_.SetBotCitizen(345, 22, changed, oldKey, "Main"), nullptr);
  EXPECT_FALSE(changed);
}

TEST_F(AvatarRegisterTest, AddressAnswers) {
  TqvAvatar* tom = Arrive(7, "\"Tom\"");
  bool changed = false;
  std::int32_t address = DottedQuadToAddr("192.168.1.9");
  EXPECT_EQ(reg_.SetAddress(address, 7, changed, "Main"), tom);
  EXPECT_TRUE(changed);
  EXPECT_EQ(tom->GetAddress(), address);
  reg_.SetAddress(address, 7, changed, "Main");
  EXPECT_FALSE(changed);

  // Host names reach present and departed records of that address.
  Arrive(8, "\"Tim\"")->SetAddress(address);
  reg_.RemoveAvatar(8, "Main");
  EXPECT_TRUE(reg_.SetHostNamesForAddress(address, "a.example"));
  EXPECT_EQ(tom->GetHostNames(), "a.example");
  bool present = true;
  EXPECT_EQ(reg_.FindBySessionAny(8, "Main", present)->GetHostNames(), "a.example");
  EXPECT_FALSE(reg_.SetHostNamesForAddress(address, "A.EXAMPLE"));
  EXPECT_FALSE(reg_.SetHostNamesForAddress(0, "b.example"));
}

TEST_F(AvatarRegisterTest, LookUps) {
  TqvAvatar* guide = Arrive(2, "[Guide]", 345);
  TqvAvatar* john = Arrive(1, "John", 345);
  Event other;
  other.session = 1;
  other.name = "Jim";
  other.universe = "Other";
  TqvAvatar* jim = Arrive(other);
  Arrive(3, "\"Tom\"");
  reg_.RemoveAvatar(3, "Main");

  EXPECT_EQ(reg_.FindBySession(1, "main"), john);
  EXPECT_EQ(reg_.FindBySession(1, "OTHER"), jim);
  EXPECT_EQ(reg_.FindBySession(1, ""), john);
  EXPECT_EQ(reg_.FindBySession(3, ""), nullptr);
  EXPECT_EQ(reg_.FindByName("JIM", ""), jim);
  EXPECT_EQ(reg_.FindByName("jim", "Main"), nullptr);
  EXPECT_EQ(reg_.FindByCitizen(345, ""), john);  // the bot of 345 is no citizen
  EXPECT_EQ(reg_.FindByCitizen(0, ""), nullptr);
  EXPECT_EQ(reg_.FindByKey("bot345:[Guide]*main"), guide);
  EXPECT_EQ(reg_.FindByKey("---*"), nullptr);
  EXPECT_TRUE(reg_.IsKeyPresent("cit345:*main"));
  EXPECT_FALSE(reg_.IsKeyPresent("cit345:*MAIN"));

  bool present = true;
  EXPECT_EQ(reg_.FindByNameAny("\"tom\"", "Main", present)->GetSession(), 3);
  EXPECT_FALSE(present);
  EXPECT_EQ(reg_.FindBySessionAny(2, "", present), guide);
  EXPECT_TRUE(present);
  EXPECT_EQ(reg_.FindByKeyAny("tur-3:\"Tom\"*main", present)->GetSession(), 3);
  EXPECT_FALSE(present);
  present = true;
  EXPECT_EQ(reg_.FindByKeyAny("---*", present), nullptr);
  EXPECT_TRUE(present);  // untouched for a text that is no avatar key
  EXPECT_TRUE(reg_.IsDepartedName("\"Tom\"", ""));
  EXPECT_FALSE(reg_.IsDepartedName("\"TOM\"", ""));

  EXPECT_FALSE(reg_.AllIdentified());  // Jim has no number
  reg_.RemoveAvatar(1, "Other");
  EXPECT_TRUE(reg_.AllIdentified());
  EXPECT_EQ(reg_.GetAvatar(0), guide);
  EXPECT_EQ(reg_.GetAvatar(2), nullptr);
  EXPECT_EQ(reg_.GetAvatar(-1), nullptr);

  EXPECT_EQ(reg_.UpdateAvatar(1, 500, 600, 70, 1800, 0, 4, 2, 3, "MAIN"), john);
  EXPECT_EQ(john->GetNS(), 500);
  EXPECT_EQ(john->GetAvatarNumber(), 4);
  EXPECT_EQ(reg_.UpdateAvatar(1, 500, 600, 70, 1800, 0, 4, 2, 3, "Other"), nullptr);
}

TEST_F(AvatarRegisterTest, FuzzyNameSearch) {
  // Registered in this order; the search order decides who is found.
  Arrive(1, "James_Owen");
  Arrive(2, "[Joe Bot]");
  Arrive(3, "John", 345);
  Arrive(4, "JohnSmith");

  struct Case {
    const char* text;
    const char* found;
    const char* key;
  } cases[] = {
      {"jo", "John", "cit345:*main"},               // a name prefix, the plain variant first
      {"john", "John", "cit345:*main"},             // the exact name before any prefix
      {"joe bot", "[Joe Bot]", "bot-2:[Joe Bot]*main"},  // exactly, in brackets
      {"[jo", "[Joe Bot]", "bot-2:[Joe Bot]*main"},
      {"JS", "JohnSmith", "cit-4:JohnSmith*main"},  // capitals
      {"xyz", nullptr, "---*"},
  };
  for (const auto& c : cases) {
    std::string name = c.text, key;
    TqvAvatar* r = reg_.FindByNameFuzzy(name, "Main", key, false, false);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(key, c.key);
    if (c.found == nullptr) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(name, c.text);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(name, c.found);
    }
  }

  reg_.RemoveAvatar(4, "Main");
  // Without John, "jo" finds the bot through the bracket variant; without the
  // bot, James_Owen through his initials.
  const char* order[] = {"John", "[Joe Bot]", "James_Owen"};
  for (int session : {3, 2, 1}) {
    std::string name = "jo", key;
    ASSERT_NE(reg_.FindByNameFuzzy(name, "", key, false, false), nullptr);
    EXPECT_EQ(name, order[3 - session]);
    std::string exact = "jo";
    EXPECT_EQ(reg_.FindByNameFuzzy(exact, "", key, false, true), nullptr);
    EXPECT_EQ(key, "---*");
    reg_.RemoveAvatar(session, "Main");
  }

  // Departed people only when asked for, the newest first.
  std::string name = "jo", key;
  EXPECT_EQ(reg_.FindByNameFuzzy(name, "Main", key, false, false), nullptr);
  ASSERT_NE(reg_.FindByNameFuzzy(name, "Main", key, true, false), nullptr);
  EXPECT_EQ(name, "John");
  name = "j";
  reg_.FindByNameFuzzy(name, "Main", key, true, false);
  EXPECT_EQ(name, "James_Owen");
  name = "jo";
  EXPECT_EQ(reg_.FindByNameFuzzy(name, "Other", key, true, false), nullptr);
  name = "";
  EXPECT_EQ(reg_.FindByNameFuzzy(name, "", key, true, false), nullptr);
}

TEST_F(AvatarRegisterTest, ModelNamesFromTheAvatarList) {
  Event e;
  e.session = 1;
  e.name = "A";
  e.avatarNumber = 1;
  TqvAvatar* a = Arrive(e);
  e.session = 2;
  e.name = "B";
  e.avatarNumber = 2;  // the list's count: no entry
  TqvAvatar* b = Arrive(e);
  b->SetAvatarName("old");
  TStringList models;
  models.SetCommaText("walker,runner");
  reg_.SetAvatarNames(models, "MARS", "main");
  EXPECT_EQ(a->GetAvatarName(), "runner");
  EXPECT_EQ(b->GetAvatarName(), "old");
  a->SetAvatarName("");
  reg_.SetAvatarNames(models, "Venus", "Main");
  EXPECT_EQ(a->GetAvatarName(), "");
}

TEST_F(AvatarRegisterTest, CopyPresentToAndClear) {
  Arrive(1, "A");
  Arrive(2, "B");
  Arrive(3, "B2", 0);
  reg_.RemoveAvatar(3, "Main");
  Arrive(5, "C", 345);
  Arrive(6, "C", 345);  // leaves a superseded copy of session 5

  TqvOList copies;
  copies.AddObject("stale", new TqvAvatar());
  reg_.CopyPresentTo(copies);
  ASSERT_EQ(copies.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copies[i], "");
    auto* copy = copies.ObjectAs<TqvAvatar>(i);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, reg_.GetAvatar(i));
    EXPECT_EQ(GetAvatarKey(*copy), GetAvatarKey(*reg_.GetAvatar(i)));
  }

  ASSERT_EQ(reg_.SupersededCount(), 1);
  reg_.Clear();
  EXPECT_EQ(reg_.Count(), 0);
  EXPECT_EQ(reg_.DepartedCount(), 4);
  EXPECT_EQ(reg_.SupersededCount(), 0);
  bool present = true;
  EXPECT_NE(reg_.FindByKeyAny("cit345:*main", present), nullptr);
  EXPECT_FALSE(present);
}

// Finding a present person by session follows every arrival, new session,
// departure and clearing of the register.
TEST_F(AvatarRegisterTest, SessionLookUpFollowsArrivalsNewSessionsDeparturesAndClear) {
  auto moved = [&](std::int32_t session, const std::string& universe = "Main") {
    return reg_.UpdateAvatar(session, 5, 6, 0, 0, 0, 1, 7, 1, universe);
  };
  TqvAvatar* john = Arrive(20, "John", 345);
  Arrive(30, "Ann", 346);
  EXPECT_EQ(moved(20, "MAIN"), john);  // the universe in any case
  EXPECT_EQ(moved(20, "Other"), nullptr);

  // The same citizen in a newer session: only the new session is present.
  john = Arrive(21, "John", 345);
  EXPECT_EQ(moved(20), nullptr);
  EXPECT_EQ(moved(21), john);
  EXPECT_EQ(john->GetGesture(), 7);

  EXPECT_EQ(reg_.RemoveAvatar(21, "Main"), john);
  EXPECT_EQ(moved(21), nullptr);
  EXPECT_EQ(reg_.RemoveAvatar(21, "Main"), nullptr);
  TqvAvatar* back = Arrive(21, "John", 345);
  EXPECT_EQ(moved(21), back);

  reg_.Clear();
  EXPECT_EQ(moved(21), nullptr);
  EXPECT_EQ(moved(30), nullptr);
  TqvAvatar* ann = Arrive(30, "Ann", 346);
  EXPECT_EQ(moved(30), ann);
  EXPECT_EQ(reg_.Count(), 1);
}

// A citizen's new session may take the session of another line still present:
// the earlier line is found first, the later one once the earlier has left.
TEST_F(AvatarRegisterTest, TwoLinesUnderOneSessionAreFoundInListOrder) {
  Arrive(20, "John", 345);
  TqvAvatar* bob = Arrive(21, "Bob", 500);
  TqvAvatar* john = Arrive(21, "John", 345);
  ASSERT_EQ(reg_.Count(), 2);
  EXPECT_EQ(reg_.UpdateAvatar(21, 1, 1, 0, 0, 0, 1, 0, 1, "Main"), bob);
  EXPECT_EQ(reg_.RemoveAvatar(21, "Main"), bob);
  EXPECT_EQ(reg_.UpdateAvatar(21, 1, 1, 0, 0, 0, 1, 0, 1, "Main"), john);
  EXPECT_EQ(reg_.RemoveAvatar(21, "Main"), john);
  EXPECT_EQ(reg_.UpdateAvatar(21, 1, 1, 0, 0, 0, 1, 0, 1, "Main"), nullptr);
  EXPECT_EQ(reg_.Count(), 0);
}

// The slot names the universe it was filed under: the same session in two
// universes is two people, a universe is matched in any case, and one never
// filed finds nobody, also after the register was emptied.
TEST_F(AvatarRegisterTest, SessionLookUpTellsUniversesApart) {
  Event main;
  main.session = 40;
  main.name = "\"Main40\"";
  TqvAvatar* inMain = Arrive(main);
  Event other = main;
  other.universe = "Other";
  other.name = "\"Other40\"";
  TqvAvatar* inOther = Arrive(other);
  ASSERT_NE(inMain, inOther);

  struct Case {
    const char* universe;
    TqvAvatar* found;
  };
  const Case cases[] = {{"Main", inMain}, {"mAIN", inMain}, {"OTHER", inOther}, {"Third", nullptr}, {"", nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(reg_.FindBySession(40, c.universe), c.universe[0] ? c.found : inMain) << c.universe;
    EXPECT_EQ(reg_.UpdateAvatar(40, 9, 9, 0, 0, 0, 1, 0, 1, c.universe), c.found) << c.universe;
  }
  EXPECT_EQ(inOther->GetNS(), 9);

  EXPECT_EQ(reg_.RemoveAvatar(40, "other"), inOther);
  EXPECT_EQ(reg_.FindBySession(40, "Other"), nullptr);
  EXPECT_EQ(reg_.FindBySession(40, "Main"), inMain);
  reg_.Clear();
  EXPECT_EQ(reg_.FindBySession(40, "Main"), nullptr);
  other.universe = "Third";
  TqvAvatar* inThird = Arrive(other);
  EXPECT_EQ(reg_.UpdateAvatar(40, 1, 1, 0, 0, 0, 1, 0, 1, "THIRD"), inThird);
  EXPECT_EQ(reg_.UpdateAvatar(40, 1, 1, 0, 0, 0, 1, 0, 1, "Main"), nullptr);
  // Universes filed after the first one since the emptying are told apart as well.
  other.universe = "Other";
  TqvAvatar* otherAgain = Arrive(other);
  other.universe = "Main";
  TqvAvatar* mainAgain = Arrive(other);
  const Case again[] = {{"third", inThird}, {"OTHER", otherAgain}, {"main", mainAgain}, {"Fourth", nullptr}};
  for (const Case& c : again) EXPECT_EQ(reg_.UpdateAvatar(40, 2, 2, 0, 0, 0, 1, 0, 1, c.universe), c.found) << c.universe;
  EXPECT_EQ(reg_.RemoveAvatar(40, "Third"), inThird);
  EXPECT_EQ(reg_.FindBySession(40, "OTHER"), otherAgain);
  EXPECT_EQ(reg_.FindBySession(40, "Third"), nullptr);
}

// Many people coming and going in a mixed order, with sessions that crowd
// together and the same session in two universes: every look-up by session
// finds what a walk through the present list finds.
TEST_F(AvatarRegisterTest, SessionLookUpsAgreeWithTheListThroughManyArrivalsAndDepartures) {
  auto walk = [&](std::int32_t session, const std::string& universe) -> TqvAvatar* {
    for (int i = 0; i < reg_.Count(); ++i) {
      TqvAvatar* r = reg_.GetAvatar(i);
      if (r->GetSession() == session && SameText(r->GetUniverse(), universe)) return r;
    }
    return nullptr;
  };
  const char* const universes[] = {"Main", "Other"};
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int step = 0; step < 3000; ++step) {
    // Sessions 16 apart and 1 apart, so runs of the table meet and wrap.
    const std::int32_t session = static_cast<std::int32_t>(next(2) ? next(40) * 16 : 600 + next(40));
    const std::string universe = universes[next(2)];
    if (next(3) == 0) {
      TqvAvatar* leaving = walk(session, universe);
      EXPECT_EQ(reg_.RemoveAvatar(session, universe), leaving);
    } else {
      Event e;
      e.session = session;
      e.universe = universe;
      e.name = "\"T" + std::to_string(session) + "\"";
      Arrive(e);
    }
    for (std::int32_t s : {session, session + 1, session - 16, session + 16})
      for (const char* u : universes) {
        ASSERT_EQ(reg_.FindBySession(s, u), walk(s, u)) << "step " << step << " session " << s << " " << u;
        ASSERT_EQ(reg_.UpdateAvatar(s, 1, 1, 0, 0, 0, 1, 0, 1, UpperCase(u)), walk(s, u));
      }
  }
  EXPECT_GT(reg_.Count(), 20);
  for (int i = 0; i < reg_.Count(); ++i) {
    const TqvAvatar* r = reg_.GetAvatar(i);
    EXPECT_EQ(reg_.FindBySession(r->GetSession(), r->GetUniverse()), walk(r->GetSession(), r->GetUniverse()));
  }
}


// The people and universes of a randomised run compared with a plain walk.
struct WalkPerson {
  const char* name;
  std::int32_t citizen;
};
struct WalkScenario {
  const char* what;
  std::uint32_t seed;
  std::vector<WalkPerson> people;
  std::vector<const char*> universes;
};

// A list of the register as it stands with every record's key, made once for
// the many look-ups of a step that walk it: look-ups change neither.
struct KeyedList {
  template <typename Record>
  explicit KeyedList(const std::vector<Record*>& list) : records(list.begin(), list.end()) {
    for (const TqvAvatar* r : records) keys.push_back(GetAvatarKey(*r));
  }
  const TqvAvatar* WithKey(const std::string& key) const {
    for (size_t i = 0; i < records.size(); ++i)
      if (keys[i] == key) return records[i];
    return nullptr;
  }
  // Whether the first record in the universe under the session or the key
  // still holds back its greeting.
  bool Blocks(std::int32_t session, const std::string& key, const std::string& universe) const {
    for (size_t i = 0; i < records.size(); ++i) {
      const TqvAvatar* r = records[i];
      if (SameText(r->GetUniverse(), universe) && (r->GetSession() == session || keys[i] == key))
        return r->EffectiveGreetTime() > VrtNow();
    }
    return false;
  }
  std::vector<const TqvAvatar*> records;
  std::vector<std::string> keys;
};

// A register driven by a seeded run of steps, with the plain walks of its
// lists that the indexed look-ups are held against.
struct WalkedRegister {
  explicit WalkedRegister(std::uint32_t seed) : seed_(seed) {}
  TqvAvatarRegister reg;
  std::uint32_t Next(std::uint32_t bound) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 8) % bound;
  }
  std::vector<TqvAvatar*> Present() const {
    std::vector<TqvAvatar*> list;
    for (int i = 0; i < reg.Count(); ++i) list.push_back(reg.GetAvatar(i));
    return list;
  }
  TqvAvatar* First(const std::function<bool(const TqvAvatar&)>& matches) const {
    for (TqvAvatar* r : Present())
      if (matches(*r)) return r;
    return nullptr;
  }
  static bool InUniverse(const TqvAvatar& r, const std::string& u, bool emptyMatchesAll) {
    return (emptyMatchesAll && u.empty()) || SameText(r.GetUniverse(), u);
  }

 private:
  std::uint32_t seed_;
};

// The look-ups that reach the departed people, and what a departure, an
// arrival and an identification answer take out of that list, agree with a
// plain walk that makes every key, through mixed runs of tourists, citizens
// known and yet to be identified, bots of the crew and others, new and older
// sessions of people present, and two universes.
TEST_F(AvatarRegisterTest, DepartedLookUpsAgreeWithAWalkThatMakesEveryKey) {
  const WalkScenario scenarios[] = {
      {"tourists", 7, {{"\"Ann\"", 0}, {"\"Bob\"", 0}, {"\"ann\"", 0}, {"\"Cy\"", 0}}, {"Main"}},
      {"citizens", 11, {{"Ann", 101}, {"Bob", 102}, {"Cy", 103}, {"Bob", 102}, {"Dee", 104}}, {"Main"}},
      {"bots", 13, {{"[Ann]", 101}, {"[Bob]", 101}, {"[Cy]", 0}, {"Dee", 101}}, {"Main", "Other"}},
      {"everyone", 17,
       {{"\"Ann\"", 0}, {"Ann", 101}, {"[Ann]", 101}, {"Bob", 102}, {"\"Bob\"", 0}, {"[Cy]", 0}, {"Dee", 104}},
       {"Main", "MAIN", "Other"}},
  };

  // The walks below must have had something to find.
  int sameKeyGone = 0, answersForDeparted = 0;
  for (const WalkScenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    WalkedRegister walk(sc.seed);
    TqvAvatarRegister& reg = walk.reg;
    auto next = [&](std::uint32_t bound) { return walk.Next(bound); };
    auto present = [&] { return walk.Present(); };
    auto departed = [&] {
      std::vector<const TqvAvatar*> list;
      for (int i = 0; i < reg.DepartedCount(); ++i) list.push_back(reg.GetDeparted(i));
      return list;
    };
    const auto inUniverse = &WalkedRegister::InUniverse;
    auto firstDeparted = [&](const std::function<bool(const TqvAvatar&)>& matches) -> const TqvAvatar* {
      for (const TqvAvatar* r : departed())
        if (matches(*r)) return r;
      return nullptr;
    };
    std::vector<std::string> probeUniverses{"", "main", "Other"};

    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      Pass(static_cast<double>(1 + next(20)) * kSecond);
      const WalkPerson& who = sc.people[next(static_cast<std::uint32_t>(sc.people.size()))];
      const std::string universe = sc.universes[next(static_cast<std::uint32_t>(sc.universes.size()))];
      // Few sessions, so a person comes back under his own, a newer or an
      // older one, or under someone else's.
      const std::int32_t session = 100 + static_cast<std::int32_t>(next(12));
      const std::uint32_t kind = next(10);
      if (kind < 4) {
        // Arrival, the citizen number known at once or not; at most one
        // departed record is taken over, the others keep their order.
        const auto before = departed();
        std::int32_t previous = 0;
        reg.AddArrival(session, next(2) ? who.citizen : 0, 0, 0, 801, 0, 0, 0, 0, 0, 1, 0, who.name, "Mars", universe,
                       1, next(4) != 0, next(5) == 0, previous);
        auto after = departed();
        ASSERT_LE(before.size() - after.size(), 1u);
        auto holds = [](const std::vector<const TqvAvatar*>& list, const TqvAvatar* r) {
          return std::find(list.begin(), list.end(), r) != list.end();
        };
        std::erase_if(after, [&](const TqvAvatar* r) { return !holds(before, r); });
        auto kept = before;
        std::erase_if(kept, [&](const TqvAvatar* r) { return !holds(after, r); });
        ASSERT_EQ(after, kept);
      } else if (kind < 7) {
        // Departure: first the purge, then every departed record under the
        // leaving person's key goes; he is filed last.
        const TqvAvatar* leaving = reg.FindBySession(session, universe);
        const auto before = departed();
        std::vector<const TqvAvatar*> expected;
        const TDateTime now = VrtNow();
        for (const TqvAvatar* r : before) {
          if (r->GetDepartureTime() + reg.DepartedKeepMinutes() / kMinutesPerDay < now) continue;
          if (leaving != nullptr && GetAvatarKey(*r) == GetAvatarKey(*leaving)) {
            ++sameKeyGone;
          } else {
            expected.push_back(r);
          }
        }
        if (leaving != nullptr) expected.push_back(leaving);
        ASSERT_EQ(reg.RemoveAvatar(session, universe), leaving);
        if (leaving != nullptr) {
          ASSERT_EQ(departed(), expected);
        }
        if (next(2)) reg.ReleaseSuperseded(session, universe, true);
      } else if (kind < 9) {
        // An identification answer finds the first departed record of the
        // session, or of the number for a citizen's.
        const bool forBot = kind == 8;
        const std::int32_t number = who.citizen;
        const TqvAvatar* d = firstDeparted([&](const TqvAvatar& r) {
          return SameText(r.GetUniverse(), universe) &&
                 (r.GetSession() == session ||
                  (!forBot && r.IsCitizen() && r.GetCitizen() > 0 && r.GetCitizen() == number));
        });
        TqvAvatar* p = reg.FindBySession(session, universe);
        if (p != nullptr && forBot && !p->IsBot()) p = nullptr;
        bool changed = false;
        std::string oldKey;
        TqvAvatar* result = forBot ? reg.SetBotCitizen(number, session, changed, oldKey, universe)
                                   : reg.SetCitizen(number, session, changed, oldKey, universe);
        const auto after = departed();
        const bool dKept = std::find(after.begin(), after.end(), d) != after.end();
        if (d != nullptr) ++answersForDeparted;
        if (p != nullptr) {
          ASSERT_EQ(result, p);
          ASSERT_TRUE(d == nullptr || !dKept);
        } else {
          ASSERT_EQ(result, d);
          ASSERT_TRUE(d == nullptr || dKept);
        }
      } else {
        reg.MarkGreeted(session, universe);
      }

      // Every look-up against the walk.
      const KeyedList hereNow(present()), goneNow(departed());
      std::vector<std::string> keys{"cit999:*main", "tur-100:\"Nobody\"*main", "---*main"};
      keys.insert(keys.end(), hereNow.keys.begin(), hereNow.keys.end());
      keys.insert(keys.end(), goneNow.keys.begin(), goneNow.keys.end());
      for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const TqvAvatar* inList = hereNow.WithKey(key);
        const TqvAvatar* gone = goneNow.WithKey(key);
        ASSERT_EQ(reg.IsKeyPresent(key), inList != nullptr);
        ASSERT_EQ(reg.FindByKey(key), IsAvatarKey(key) ? inList : nullptr);
        bool isPresent = false;
        const TqvAvatar* found = reg.FindByKeyAny(key, isPresent);
        if (IsAvatarKey(key)) {
          ASSERT_EQ(found, inList != nullptr ? inList : gone);
          ASSERT_TRUE(found == nullptr || isPresent == (inList != nullptr));
        } else {
          ASSERT_EQ(found, nullptr);
        }
        for (std::int32_t s : {session, 100, 111})
          for (const char* u : sc.universes) {
            const bool mayGreet = !hereNow.Blocks(s, key, u) && !goneNow.Blocks(s, key, u);
            ASSERT_EQ(reg.MayGreet(s, key, u), mayGreet) << s << " " << u;
          }
      }
      for (std::int32_t s = 100; s < 112; ++s)
        for (const std::string& u : probeUniverses) {
          SCOPED_TRACE(std::to_string(s) + " " + u);
          const TqvAvatar* gone =
              firstDeparted([&](const TqvAvatar& r) { return r.GetSession() == s && inUniverse(r, u, true); });
          bool isPresent = false;
          const TqvAvatar* here = reg.FindBySession(s, u);
          const TqvAvatar* found = reg.FindBySessionAny(s, u, isPresent);
          ASSERT_EQ(found, here != nullptr ? here : gone);
          std::string key;
          reg.GetDepartedKey(s, u, key);
          ASSERT_EQ(key, gone != nullptr ? GetAvatarKey(*gone) : reg.NobodyKey());
        }
      for (const WalkPerson& p : sc.people)
        for (const std::string& u : probeUniverses) {
          const TqvAvatar* gone =
              firstDeparted([&](const TqvAvatar& r) { return r.GetName() == p.name && inUniverse(r, u, true); });
          ASSERT_EQ(reg.IsDepartedName(p.name, u), gone != nullptr) << p.name << " " << u;
        }
      // A name typed in chat: whole (plain, quoted, bracketed), then as the
      // beginning of names, initials and capitals; present people in order,
      // then the departed from the newest.
      auto typedWalk = [&](const std::string& typed, const std::string& u) -> const TqvAvatar* {
        auto search = [&](const std::function<bool(const TqvAvatar&)>& matches) -> const TqvAvatar* {
          for (const TqvAvatar* r : present())
            if (inUniverse(*r, u, true) && matches(*r)) return r;
          const auto gone = departed();
          for (auto it = gone.rbegin(); it != gone.rend(); ++it)
            if (inUniverse(**it, u, true) && matches(**it)) return *it;
          return nullptr;
        };
        const bool plain = !IsBotName(typed) && !IsTouristName(typed);
        std::vector<std::string> whole{typed};
        if (plain) whole.insert(whole.end(), {"\"" + typed + "\"", "[" + typed + "]"});
        for (const std::string& w : whole)
          if (const TqvAvatar* r = search([&](const TqvAvatar& a) { return SameText(a.GetName(), w); })) return r;
        const std::string upper = UpperCase(typed);
        std::vector<std::string> prefixes{upper};
        if (plain) prefixes.insert(prefixes.end(), {"\"" + upper, "[" + upper});
        const std::function<std::string(const std::string&)> forms[] = {
            [](const std::string& n) { return n; }, NameInitials, NameCapitals};
        for (const auto& form : forms)
          for (const std::string& prefix : prefixes)
            if (const TqvAvatar* r =
                    search([&](const TqvAvatar& a) { return StartsStr(prefix, UpperCase(form(a.GetName()))); }))
              return r;
        return nullptr;
      };
      for (const WalkPerson& p : step % 4 == 0 ? sc.people : std::vector<WalkPerson>())
        for (const std::string& typed : {std::string(p.name), LowerCase(StripNameMarks(p.name)),
                                         StripNameMarks(p.name).substr(0, 1), std::string(p.name).substr(0, 2)})
          for (const std::string& u : probeUniverses) {
            std::string name = typed, key;
            const TqvAvatar* expected = typedWalk(typed, u);
            ASSERT_EQ(reg.FindByNameFuzzy(name, u, key, true, false), expected) << typed << " " << u;
            ASSERT_EQ(key, expected != nullptr ? GetAvatarKey(*expected) : reg.NobodyKey());
          }
    }
    EXPECT_GT(reg.DepartedCount(), 0);
  }
  EXPECT_GT(sameKeyGone, 0);
  EXPECT_GT(answersForDeparted, 0);
}

// The person an arrival replaces is the one a plain walk of the list finds
// first (same universe; same session, same citizen number or same tourist
// name), through mixed runs of arrivals, ghosts, departures, identification
// answers, numbers set on a present record directly and renamed persons.
TEST_F(AvatarRegisterTest, ArrivalsReplaceThePersonAWalkOfTheListFindsFirst) {
  const WalkScenario scenarios[] = {
      {"tourists", 3, {{"\"Ann\"", 0}, {"\"ANN\"", 0}, {"\"Bob\"", 0}, {"\"Cy\"", 0}}, {"Main"}},
      {"citizens", 5, {{"Ann", 101}, {"Annie", 101}, {"Bob", 102}, {"Cy", 0}, {"Dee", 0}}, {"Main"}},
      {"everyone", 9,
       {{"\"Ann\"", 0}, {"Ann", 101}, {"[Ann]", 101}, {"Bob", 102}, {"\"bob\"", 0}, {"[Cy]", 0}, {"Dee", 0},
        {"Eve", 103}},
       {"Main", "MAIN", "Other"}},
  };
  int bySession = 0, byNumber = 0, byName = 0, earlierThanSession = 0, directNumbers = 0;
  for (const WalkScenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    WalkedRegister walk(sc.seed);
    TqvAvatarRegister& reg = walk.reg;
    auto next = [&](std::uint32_t bound) { return walk.Next(bound); };
    auto present = [&] { return walk.Present(); };
    auto first = [&](const std::function<bool(const TqvAvatar&)>& matches) { return walk.First(matches); };
    for (int step = 0; step < 1500; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const std::int32_t session = static_cast<std::int32_t>(1 + next(24));
      const std::string universe = sc.universes[next(static_cast<std::uint32_t>(sc.universes.size()))];
      const std::uint32_t action = next(10);
      if (action == 0) {
        reg.RemoveAvatar(session, universe);
      } else if (action == 1) {
        bool changed = false;
        std::string oldKey;
        reg.SetCitizen(101 + static_cast<std::int32_t>(next(4)), session, changed, oldKey, universe);
      } else if (action == 2 && reg.Count() > 0) {
        // As the central's register answers for an unnumbered citizen.
        TqvAvatar* r = reg.GetAvatar(static_cast<int>(next(static_cast<std::uint32_t>(reg.Count()))));
        if (r->IsUnnumberedCitizen()) {
          r->SetCitizen(101 + static_cast<std::int32_t>(next(4)));
          ++directNumbers;
        }
      } else {
        const WalkPerson& p = sc.people[next(static_cast<std::uint32_t>(sc.people.size()))];
        TqvAvatar probe;
        probe.SetName(p.name);
        auto same = [&](const TqvAvatar& r) {
          if (!SameText(r.GetUniverse(), universe)) return false;
          if (r.GetSession() == session) return true;
          if (r.IsCitizen() && probe.IsCitizen() && r.GetCitizen() > 0 && r.GetCitizen() == p.citizen) return true;
          return r.IsTourist() && probe.IsTourist() && SameText(r.GetName(), p.name);
        };
        TqvAvatar* expected = first(same);
        TqvAvatar* sessionFirst =
            first([&](const TqvAvatar& r) { return SameText(r.GetUniverse(), universe) && r.GetSession() == session; });
        const std::int32_t expectedPrevious = expected == nullptr ? 0 : expected->GetSession();
        if (expected != nullptr) {
          if (expected == sessionFirst)
            ++bySession;
          else if (probe.IsTourist())
            ++byName;
          else
            ++byNumber;
          if (sessionFirst != nullptr && expected != sessionFirst) ++earlierThanSession;
        }
        std::vector<TqvAvatar*> kept = present();
        kept.erase(std::remove(kept.begin(), kept.end(), expected), kept.end());

        std::int32_t previous = -1;
        TqvAvatar* result = reg.AddArrival(session, p.citizen, p.citizen, 0, 801, 0, 0, 0, 0, 0, 1, 0, p.name, "Mars",
                                           universe, 1, next(4) != 0, next(8) == 0, previous);
        ASSERT_EQ(previous, expectedPrevious);
        std::vector<TqvAvatar*> now = present();
        ASSERT_FALSE(now.empty());
        ASSERT_EQ(now.back(), result);
        now.pop_back();
        ASSERT_EQ(now, kept);
      }
      if (next(40) == 0) {
        Pass(2 * 60 * kMinute);
        reg.PurgeDeparted();
      }
    }
    reg.Clear();
    EXPECT_EQ(reg.Count(), 0);
  }
  EXPECT_GT(bySession, 0);
  EXPECT_GT(byNumber, 0);
  EXPECT_GT(byName, 0);
  EXPECT_GT(earlierThanSession, 0);
  EXPECT_GT(directNumbers, 0);
}

// The look-ups of present people by name, citizen number and key, and the
// greeting check, find what a plain walk of the list finds first, through
// mixed runs of arrivals, departures, identification answers that change a
// person's key, numbers set on a present record directly and greetings: names
// that differ only in case, several people under one name or number, citizens
// without a number (0 or below) and universes that differ only in case.
TEST_F(AvatarRegisterTest, PresentLookUpsAgreeWithAWalkOfTheList) {
  const WalkScenario scenarios[] = {
      {"names in any case", 21,
       {{"\"Ann\"", 0}, {"\"ANN\"", 0}, {"Bob", 0}, {"BOB", 0}, {"bob", 0}, {"[Cy]", 0}, {"[cy]", 0}},
       {"Main"}},
      {"numbers", 23,
       {{"Ann", 101}, {"Annie", 101}, {"Bob", 102}, {"Cy", 0}, {"Dee", 0}, {"Neg", -7}, {"[Bot]", 101}},
       {"Main", "Other"}},
      {"everyone", 29,
       {{"\"Ann\"", 0}, {"Ann", 101}, {"ANN", 0}, {"[Ann]", 101}, {"Bob", 102}, {"\"bob\"", 0}, {"[Cy]", 0},
        {"Dee", 0}},
       {"Main", "MAIN", "Other", ""}},
  };
  int foundByName = 0, foundByNumber = 0, foundByKey = 0, blocked = 0, directNumbers = 0;
  for (const WalkScenario& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    WalkedRegister walk(sc.seed);
    TqvAvatarRegister& reg = walk.reg;
    auto next = [&](std::uint32_t bound) { return walk.Next(bound); };
    auto present = [&] { return walk.Present(); };
    auto first = [&](const std::function<bool(const TqvAvatar&)>& matches) { return walk.First(matches); };
    const auto inUniverse = &WalkedRegister::InUniverse;
    const std::vector<std::string> probeUniverses{"", "main", "MAIN", "Other"};

    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      Pass(static_cast<double>(1 + next(30)) * kSecond);
      const WalkPerson& who = sc.people[next(static_cast<std::uint32_t>(sc.people.size()))];
      const std::string universe = sc.universes[next(static_cast<std::uint32_t>(sc.universes.size()))];
      const std::int32_t session = 1 + static_cast<std::int32_t>(next(16));
      const std::uint32_t action = next(12);
      // The key a person had before a number was set on his record: asked first.
      std::string formerKey;
      if (action < 5) {
        std::int32_t previous = 0;
        reg.AddArrival(session, next(3) != 0 ? who.citizen : 0, 0, 0, 801, 0, 0, 0, 0, 0, 1, 0, who.name, "Mars",
                       universe, 1, next(4) != 0, next(6) == 0, previous);
      } else if (action < 7) {
        reg.RemoveAvatar(session, universe);
      } else if (action < 9) {
        bool changed = false;
        std::string oldKey;
        const std::int32_t number = 101 + static_cast<std::int32_t>(next(3));
        if (action == 7)
          reg.SetCitizen(number, session, changed, oldKey, universe);
        else
          reg.SetBotCitizen(number, session, changed, oldKey, universe);
      } else if (action == 9 && reg.Count() > 0) {
        // As the central's register answers for a citizen without a number.
        TqvAvatar* r = reg.GetAvatar(static_cast<int>(next(static_cast<std::uint32_t>(reg.Count()))));
        if (r->IsUnnumberedCitizen()) {
          formerKey = GetAvatarKey(*r);
          r->SetCitizen(101 + static_cast<std::int32_t>(next(3)));
          ++directNumbers;
        }
      } else if (action == 10) {
        reg.MarkGreeted(session, universe);
      } else {
        reg.MarkGreetedDelayed(session, universe, 20);
      }

      std::vector<std::string> names{"Nobody", ""};
      for (const WalkPerson& p : sc.people)
        names.insert(names.end(), {p.name, UpperCase(p.name), LowerCase(p.name)});
      for (const std::string& name : names)
        for (const std::string& u : probeUniverses) {
          SCOPED_TRACE("name " + name + " in " + u);
          const TqvAvatar* expected =
              first([&](const TqvAvatar& r) { return SameText(r.GetName(), name) && inUniverse(r, u, true); });
          ASSERT_EQ(reg.FindByName(name, u), expected);
          bool isPresent = false;
          const TqvAvatar* any = reg.FindByNameAny(name, u, isPresent);
          if (expected != nullptr) {
            ASSERT_EQ(any, expected);
            ASSERT_TRUE(isPresent);
            ++foundByName;
          } else {
            ASSERT_TRUE(any == nullptr || !isPresent);
          }
          std::string typed = name, key;
          const TqvAvatar* fuzzy = reg.FindByNameFuzzy(typed, u, key, false, true);
          ASSERT_EQ(fuzzy, name.empty() ? nullptr : expected);
        }

      // The look-ups by key come before those by number, which file the
      // people numbered on their records under their new keys.
      std::vector<const TqvAvatar*> departedNow;
      for (int i = 0; i < reg.DepartedCount(); ++i) departedNow.push_back(reg.GetDeparted(i));
      const KeyedList hereNow(present()), goneNow(departedNow);
      std::vector<std::string> keys{formerKey,  "cit101:*main", "cit104:*main", "cit-3:Bob*main",
                                    "tur-2:\"Ann\"*other", "---*main", "---*", "", "nokey"};
      keys.insert(keys.end(), hereNow.keys.begin(), hereNow.keys.end());
      keys.insert(keys.end(), goneNow.keys.begin(), goneNow.keys.end());
      for (const std::string& key : keys) {
        SCOPED_TRACE("key " + key);
        const TqvAvatar* expected = hereNow.WithKey(key);
        ASSERT_EQ(reg.IsKeyPresent(key), expected != nullptr);
        ASSERT_EQ(reg.FindByKey(key), IsAvatarKey(key) ? expected : nullptr);
        if (expected != nullptr) ++foundByKey;
        for (std::int32_t s : {session, 1, 16})
          for (const std::string& u : probeUniverses) {
            const bool mayGreet = !hereNow.Blocks(s, key, u) && !goneNow.Blocks(s, key, u);
            ASSERT_EQ(reg.MayGreet(s, key, u), mayGreet) << s << " " << u;
            if (!mayGreet) ++blocked;
          }
      }

      for (std::int32_t number : {0, -7, 101, 102, 103, 104})
        for (const std::string& u : probeUniverses) {
          SCOPED_TRACE("number " + std::to_string(number) + " in " + u);
          const TqvAvatar* expected = number == 0 ? nullptr : first([&](const TqvAvatar& r) {
            return r.IsCitizen() && r.GetCitizen() == number && inUniverse(r, u, true);
          });
          ASSERT_EQ(reg.FindByCitizen(number, u), expected);
          if (expected != nullptr) ++foundByNumber;
        }
    }
    reg.Clear();
    EXPECT_EQ(reg.FindByName(sc.people[0].name, ""), nullptr);
    EXPECT_FALSE(reg.IsKeyPresent("cit101:*main"));
  }
  EXPECT_GT(foundByName, 0);
  EXPECT_GT(foundByNumber, 0);
  EXPECT_GT(foundByKey, 0);
  EXPECT_GT(blocked, 0);
  EXPECT_GT(directNumbers, 0);
}

// An arrival reads the few present records that share its session, number or
// name, not every person present: a crowd of thousands made every arrival a
// walk of the whole list. A bot sees citizen numbers in every event or in
// none, so each crowd is seen one way.
TEST_F(AvatarRegisterTest, AnArrivalReadsOnlyThePeopleItMayBe) {
  struct Case {
    const char* what;
    Event event;
    std::int32_t previous;
  };
  struct Crowd {
    const char* what;
    bool numbers;
    std::vector<Case> cases;
    int added;
  } crowds[] = {
      {"numbers seen",
       true,
       {{"a new tourist", {9001, "\"Newcomer\""}, 0},
        {"a tourist again, new session", {9002, "\"TOURIST6\"", 0, true, false, 0, "Other"}, 106},
        {"a new citizen", {9003, "Fresh", 777}, 0},
        {"a citizen again, new session", {9004, "Citizen7", 5007}, 107},
        {"a bot again, same session", {102, "[Bot2]", 5002, true, false, 0, "Other"}, 102},
        {"a number in another universe", {9005, "Citizen7", 5007, true, false, 0, "Other"}, 0}},
       3},
      {"no numbers",
       false,
       {{"a new tourist", {9001, "\"Newcomer\""}, 0},
        {"a tourist again, new session", {9002, "\"tourist6\"", 0, true, false, 0, "Other"}, 106},
        {"a new citizen", {9003, "Fresh"}, 0},
        {"a citizen again, same session", {107, "Citizen7"}, 107},
        {"a citizen again, new session", {9004, "Citizen7"}, 0}},
       3},
  };
  const int crowdSize = 3000;
  for (const Crowd& crowd : crowds) {
    SCOPED_TRACE(crowd.what);
    reg_.Clear();
    for (int i = 0; i < crowdSize; ++i) {
      Event e;
      e.session = 100 + i;
      e.universe = i % 2 ? "Main" : "Other";
      if (i % 3 == 0) e.name = "\"Tourist" + std::to_string(i) + "\"";
      if (i % 3 == 1) e.name = "Citizen" + std::to_string(i);
      if (i % 3 == 2) e.name = "[Bot" + std::to_string(i) + "]";
      if (crowd.numbers && i % 3 != 0) e.citizen = 5000 + i;
      Arrive(e);
    }
    ASSERT_EQ(reg_.Count(), crowdSize);
    for (const Case& c : crowd.cases) {
      SCOPED_TRACE(c.what);
      const std::int64_t before = reg_.RecordReads();
      Arrive(c.event);
      EXPECT_EQ(previous_, c.previous);
      EXPECT_LE(reg_.RecordReads() - before, 2);
    }
    EXPECT_EQ(reg_.Count(), crowdSize + crowd.added);
  }
}

// A look-up by name, citizen number or key, and the greeting check, read the
// few present records that share what they look for, not every person present:
// with the list full each was a walk of thousands of records per event. What
// they find is what a walk finds.
TEST_F(AvatarRegisterTest, PresentLookUpsReadOnlyThePeopleTheyMayFind) {
  struct Crowd {
    const char* what;
    bool numbers;
  } crowds[] = {{"numbers seen", true}, {"no numbers", false}};
  for (const Crowd& crowd : crowds) {
    SCOPED_TRACE(crowd.what);
    reg_.Clear();
    for (int i = 0; reg_.Count() < TqvAvatarRegister::kMaxPresentRecords; ++i) {
      Event e;
      e.session = 100 + i;
      e.universe = i % 2 ? "Main" : "Other";
      if (i % 3 == 0) e.name = "\"Tourist" + std::to_string(i) + "\"";
      if (i % 3 == 1) e.name = "Citizen" + std::to_string(i);
      if (i % 3 == 2) e.name = "[Bot" + std::to_string(i) + "]";
      if (crowd.numbers && i % 3 != 0) e.citizen = 5000 + i;
      ASSERT_NE(Arrive(e), nullptr);
    }
    auto walk = [&](const std::function<bool(const TqvAvatar&)>& matches) -> const TqvAvatar* {
      for (int i = 0; i < reg_.Count(); ++i)
        if (matches(*reg_.GetAvatar(i))) return reg_.GetAvatar(i);
      return nullptr;
    };
    auto named = [&](const std::string& name, const std::string& u) {
      return walk([&](const TqvAvatar& r) {
        return SameText(r.GetName(), name) && (u.empty() || SameText(r.GetUniverse(), u));
      });
    };
    auto numbered = [&](std::int32_t number, const std::string& u) {
      return walk([&](const TqvAvatar& r) {
        return r.IsCitizen() && r.GetCitizen() == number && (u.empty() || SameText(r.GetUniverse(), u));
      });
    };
    const std::string key7 = GetAvatarKey(*reg_.FindBySession(107, "Main"));
    const std::string key9 = GetAvatarKey(*reg_.FindBySession(109, "Main"));
    reg_.MarkGreeted(107, "Main");
    struct Case {
      const char* what;
      std::function<const TqvAvatar*()> lookUp;
      const TqvAvatar* expected;
    };
    std::vector<Case> cases = {
        {"a name in another case", [&] { return reg_.FindByName("CITIZEN7", "main"); }, named("Citizen7", "Main")},
        {"a name in any universe", [&] { return reg_.FindByName("citizen7", ""); }, named("Citizen7", "")},
        {"a name in another universe", [&] { return reg_.FindByName("Citizen7", "Other"); }, nullptr},
        {"a tourist's name", [&] { return reg_.FindByName("\"tourist9\"", "Main"); }, named("\"Tourist9\"", "Main")},
        {"nobody's name", [&] { return reg_.FindByName("Stranger", "Main"); }, nullptr},
        {"a key", [&] { return reg_.FindByKey(key7); }, reg_.FindBySession(107, "Main")},
        {"a tourist's key", [&] { return reg_.FindByKey(key9); }, reg_.FindBySession(109, "Main")},
        {"nobody's key", [&] { return reg_.FindByKey("tur-99999:\"Nobody\"*main"); }, nullptr},
        {"a key present",
         [&] { return reg_.IsKeyPresent(key9) ? reg_.FindBySession(109, "Main") : nullptr; },
         reg_.FindBySession(109, "Main")},
        {"greeting blocked by key",
         [&] { return reg_.MayGreet(99999, key7, "Main") ? nullptr : reg_.FindBySession(107, "Main"); },
         reg_.FindBySession(107, "Main")},
        {"greeting free", [&] { return reg_.MayGreet(109, key9, "Main") ? nullptr : reg_.FindBySession(109, "Main"); },
         nullptr},
    };
    if (crowd.numbers) {
      cases.push_back({"a number", [&] { return reg_.FindByCitizen(5007, "MAIN"); }, numbered(5007, "Main")});
      cases.push_back({"a number in any universe", [&] { return reg_.FindByCitizen(5007, ""); }, numbered(5007, "")});
      cases.push_back({"a bot's number", [&] { return reg_.FindByCitizen(5008, ""); }, nullptr});
      cases.push_back({"nobody's number", [&] { return reg_.FindByCitizen(99999, "Main"); }, nullptr});
      cases.push_back({"nobody's number key", [&] { return reg_.FindByKey("cit99999:*main"); }, nullptr});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const std::int64_t before = reg_.RecordReads();
      EXPECT_EQ(c.lookUp(), c.expected);
      EXPECT_LE(reg_.RecordReads() - before, 2);
    }
    EXPECT_NE(named("Citizen7", ""), nullptr);
  }
}

// People sharing a name, a citizen number or a key share a bucket of the
// index, which holds one record in itself and more in a vector of their own:
// as people come, leave and are filed again at their place in the list by an
// identification answer, the first of them in the list is found.
TEST_F(AvatarRegisterTest, PeopleSharingANameNumberOrKeyAreFoundInListOrderAsTheyComeAndGo) {
  bool changed = false;
  std::string oldKey;
  Event otherAnn;
  otherAnn.session = 2;
  otherAnn.name = "ANN";
  otherAnn.universe = "Other";
  struct Step {
    const char* what;
    std::function<void()> act;
    // The sessions found (0: nobody) by name in every universe and in the
    // other one, by number and by key.
    std::int32_t byName, byNameOther, byNumber, byKey;
  } steps[] = {
      {"one Ann", [&] { Arrive(1, "Ann"); }, 1, 0, 0, 0},
      {"a second Ann", [&] { Arrive(otherAnn); }, 1, 2, 0, 0},
      {"the first Ann filed again before the second",
       [&] { reg_.SetCitizen(101, 1, changed, oldKey, "Main"); }, 1, 2, 1, 1},
      {"a second 101",
       [&] {
         Arrive(3, "Cy");
         reg_.SetCitizen(101, 3, changed, oldKey, "Main");
       },
       1, 2, 1, 1},
      {"the first Ann leaves", [&] { reg_.RemoveAvatar(1, "Main"); }, 2, 2, 3, 3},
      {"a third Ann", [&] { Arrive(4, "Ann"); }, 2, 2, 3, 3},
      {"the second Ann leaves", [&] { reg_.RemoveAvatar(2, "Other"); }, 4, 0, 3, 3},
      {"a third 101 filed again before the second",
       [&] {
         Arrive(5, "Dee");
         reg_.SetCitizen(101, 5, changed, oldKey, "Main");
         reg_.SetCitizen(101, 3, changed, oldKey, "Main");
       },
       4, 0, 3, 3},
      {"the second 101 leaves", [&] { reg_.RemoveAvatar(3, "Main"); }, 4, 0, 5, 5},
      {"everyone leaves",
       [&] {
         reg_.RemoveAvatar(4, "Main");
         reg_.RemoveAvatar(5, "Main");
       },
       0, 0, 0, 0},
  };
  auto session = [](const TqvAvatar* r) { return r == nullptr ? 0 : r->GetSession(); };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(session(reg_.FindByName("ann", "")), step.byName);
    EXPECT_EQ(session(reg_.FindByName("Ann", "other")), step.byNameOther);
    EXPECT_EQ(session(reg_.FindByCitizen(101, "")), step.byNumber);
    EXPECT_EQ(session(reg_.FindByKey("cit101:*main")), step.byKey);
  }
  EXPECT_EQ(reg_.Count(), 0);
}

// Names are filed by a hash of the name the record holds, without a copy: one
// renamed while present (its record is open to every caller) is not found
// under its former name and, once gone, leaves nothing behind that a look-up
// would read.
TEST_F(AvatarRegisterTest, APersonRenamedWhilePresentLeavesNothingInTheNameIndex) {
  TqvAvatar* ann = Arrive(1, "Ann");
  TqvAvatar* bob = Arrive(2, "Bob");
  ann->SetName("Annie");
  EXPECT_EQ(reg_.FindByName("Ann", ""), nullptr);
  ASSERT_EQ(reg_.RemoveAvatar(1, "Main"), ann);
  TqvAvatar* again = Arrive(3, "Ann");
  const std::int64_t before = reg_.RecordReads();
  EXPECT_EQ(reg_.FindByName("ann", ""), again);
  EXPECT_EQ(reg_.RecordReads() - before, 1);
  EXPECT_EQ(reg_.FindByName("Bob", ""), bob);
}

// A list holding as many present people as it keeps refuses a new arrival
// (nothing changes) but still takes the people present again, in any session
// or under any name, and takes new arrivals once someone left.
TEST_F(AvatarRegisterTest, AFullListRefusesNewArrivalsButNotThePeoplePresent) {
  const int limit = TqvAvatarRegister::kMaxPresentRecords;
  for (int i = 0; i < limit; ++i) ASSERT_NE(Arrive(1000 + i, "\"T" + std::to_string(i) + "\""), nullptr);
  struct Case {
    const char* what;
    Event event;
    bool filed;
    std::int32_t previous;
  } cases[] = {
      {"a new session", {50000, "\"Stranger\""}, false, 0},
      {"a new session in another universe", {1004, "\"T4\"", 0, true, false, 0, "Other"}, false, 0},
      {"a present session again", {1005, "\"T5\""}, true, 1005},
      {"a present tourist by name, new session", {50001, "\"t6\""}, true, 1006},
      {"a present session under another name", {1007, "Renamed"}, true, 1007},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int departed = reg_.DepartedCount(), superseded = reg_.SupersededCount();
    TqvAvatar* r = Arrive(c.event);
    EXPECT_EQ(r != nullptr, c.filed);
    EXPECT_EQ(previous_, c.previous);
    EXPECT_EQ(reg_.Count(), limit);
    if (!c.filed) {
      EXPECT_EQ(reg_.FindBySession(c.event.session, c.event.universe), nullptr);
      EXPECT_EQ(reg_.DepartedCount(), departed);
      EXPECT_EQ(reg_.SupersededCount(), superseded);
    }
  }
  ASSERT_NE(reg_.RemoveAvatar(1000, "Main"), nullptr);
  TqvAvatar* stranger = Arrive(50000, "\"Stranger\"");
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(reg_.FindBySession(50000, "Main"), stranger);
  EXPECT_EQ(reg_.Count(), limit);
  EXPECT_EQ(Arrive(50002, "\"Another\""), nullptr);
}

// A universe hands sessions out in turn, and the people who move in a round
// are often neighbours: their slots lie on a few shared lines of the index,
// not one line each.
TEST_F(AvatarRegisterTest, NeighbouringSessionsShareLinesOfTheSessionIndex) {
  for (std::int32_t first : {1, 4951, 123457, 70000000}) {
    SCOPED_TRACE(first);
    TqvAvatarRegister reg;
    std::int32_t previous = 0;
    auto file = [&](std::int32_t session) {
      ASSERT_NE(reg.AddArrival(session, 0, 0, 0, 801, 0, 0, 0, 0, 0, 1, 0, "\"T" + std::to_string(session) + "\"",
                               "Mars", "Main", 1, true, false, previous),
                nullptr);
    };
    // Fifty visitors in a row, then a few bots who came much later.
    for (std::int32_t s = first; s < first + 50; ++s) file(s);
    for (std::int32_t s = first + 5000; s < first + 5009; ++s) file(s);
    ASSERT_EQ(TqvAvatarRegisterIndex::Size(reg), 128u);
    for (std::int32_t from = first; from + 12 <= first + 50; ++from) {
      std::set<std::uintptr_t> lines;
      for (std::int32_t s = from; s < from + 12; ++s) lines.insert(TqvAvatarRegisterIndex::Slot(reg, s).line);
      // Twelve slots fill two lines, a third where the run starts within a
      // line; one that crosses into the next stretch of sessions (of the
      // table's size) lies in two places, on four lines at most.
      const bool oneStretch = from / 128 == (from + 11) / 128;
      EXPECT_LE(lines.size(), oneStretch ? 3u : 4u) << "sessions from " << from;
    }
  }
}

// Sessions spaced by the table's size or a multiple of it still spread over
// the table: no look-up reads a long run of slots.
TEST_F(AvatarRegisterTest, SessionsOfAnySpacingSpreadOverTheSessionIndex) {
  for (std::int32_t spacing : {1, 2, 16, 64, 128, 1000, 1024, 65536}) {
    SCOPED_TRACE(spacing);
    TqvAvatarRegister reg;
    std::int32_t previous = 0;
    std::vector<std::int32_t> sessions;
    for (std::int32_t i = 1; i <= 60; ++i) sessions.push_back(i * spacing);
    for (std::int32_t s : sessions)
      ASSERT_NE(reg.AddArrival(s, 0, 0, 0, 801, 0, 0, 0, 0, 0, 1, 0, "\"T" + std::to_string(s) + "\"", "Mars", "Main",
                               1, true, false, previous),
                nullptr);
    ASSERT_EQ(TqvAvatarRegisterIndex::Size(reg), 128u);
    std::size_t reads = 0, longest = 0;
    for (std::int32_t s : sessions) {
      const std::size_t n = TqvAvatarRegisterIndex::Slot(reg, s).reads;
      reads += n;
      longest = std::max(longest, n);
    }
    EXPECT_LE(reads, sessions.size() * 2);
    EXPECT_LE(longest, 8u);
  }
}

// A look-up by session reads one line of the register, what it compares of
// the universe included.
TEST_F(AvatarRegisterTest, LookUpBySessionReadsOneLineOfTheRegister) {
  // Names short enough to lie in the text itself, as universes' names do.
  for (const char* universe : {"Main", "M", "Fifteen letters"}) {
    SCOPED_TRACE(universe);
    auto reg = std::make_unique<TqvAvatarRegister>();
    std::int32_t previous = 0;
    ASSERT_NE(reg->AddArrival(7, 0, 0, 0, 801, 0, 0, 0, 0, 0, 1, 0, "\"T7\"", "Mars", universe, 1, true, false,
                              previous),
              nullptr);
    ASSERT_NE(reg->FindBySession(7, universe), nullptr);
    const auto [first, last] = TqvAvatarRegisterIndex::LookUpLines(*reg);
    EXPECT_EQ(first, last);
  }
}

}  // namespace
}  // namespace avatar_register_test
}  // namespace qv
