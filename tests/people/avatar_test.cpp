/*
 * Tests the avatar record in three respects: the values it derives and stores, the ways one record
 * passes into another, and where its bytes lie in memory. The behaviour tests set a few fields and
 * read back the kind, predicates, identity key and visit times, while the copying tests start from
 * one fully populated record. The layout tests compare raw addresses and bytes, because they pin
 * which cache lines a movement or a heard line may touch. The fixture holds the clock still, so
 * time stamps are compared exactly and time passes where a test advances it.
 */
#include "people/avatar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/dates.h"
#include "core/slab_pool.h"
#include "core/text.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"

namespace qv {

// Where the record's fields lie, counted in cache lines from the line of the
// first field a movement touches.
struct TqvAvatarLayout {
  // The size is kept with the address so that a field's last byte can be located too; a field may
  // start on the right line and still run over into the next.
  struct Field {
    const char* name;
    const void* at;
    std::size_t size;
  };
  // The first entry has to stay doubles_: the cache line test compares its address with the
  // record's Doubles pointer. Sizes given as plain numbers must follow any change of the member
  // types.
  static std::vector<Field> MoveFields(const TqvAvatar& r) {
    return {{"doubles_", &r.doubles_, sizeof r.doubles_}, {"kind_", &r.kind_, 1},
            {"crewFlag_", &r.crewFlag_, 1},
            {"state_", &r.state_, 1},
            {"session_", &r.session_, 4},
            {"avatarNumber_", &r.avatarNumber_, 4},
            {"gesture_", &r.gesture_, 4}};
  }
  // Beyond what a movement touches, what a line heard reads and writes.
  static std::vector<Field> LineHeardFields(const TqvAvatar& r) {
    // These are expected on the second and third line, counted from the movement line. A field
    // moved out of that range makes a heard line touch more memory and fails the line test.
    return {{"citizen_", &r.citizen_, 4},
            {"privilege_", &r.privilege_, 4},
            {"lastLineKind_", &r.lastLineKind_, 4},
            {"lastLineTime_", &r.lastLineTime_, 8},
            {"greetedUntil_", &r.greetedUntil_, 8},
            {"registrationTime_", &r.registrationTime_, 8},
            {"lastLimitedReply_", &r.lastLimitedReply_, 8},
            {"universe_", &r.universe_, sizeof r.universe_},
            {"name_", &r.name_, sizeof r.name_},
            {"lastLineText_", &r.lastLineText_, sizeof r.lastLineText_}};
  }
};

namespace avatar_test {
namespace {

// Times are counted in days, so a second is one part in 86400; 600 * kSecond is ten minutes.
constexpr double kSecond = 1.0 / 86400.0;

class AvatarTest : public ::testing::Test {
 protected:
  // The clock must be declared before the scope that refers to it: members are built in this order
  // and destroyed in reverse, so the scope ends while its clock still exists.
  ManualClock clock_{EncodeDateTime(2024, 5, 6, 12, 0, 0, 0)};
  ScopedClock scoped_{clock_};
};

// A record with every field set to something other than its empty value.
std::unique_ptr<TqvAvatar> FullRecord() {
  // After the gesture come north-south, west-east, altitude, yaw and tilt, then universe, citizen
  // number, privilege, address and browser build. The name carries spaces on purpose, since the
  // tests expect it back trimmed. The fixture's clock must be in force, because the times below
  // are set relative to it.
  auto a = TqvAvatar::CreateFromEvent(4711, 2, "Mars", " [Guide] ", 17, 3, 83213, -500152, 250, 900, 45,
                                      "Active Worlds", 12, 34, DottedQuadToAddr("10.1.2.3"), 801);
  // Fractions such as .25 and .5 are exact in binary and would be lost in a copy that carried
  // integers alone, so they show whether the doubles came along.
  a->SetNSFloat(83213.25);
  a->SetRollFloat(12.5);
  a->MarkCrewBot();
  a->SetHostNames("a.example, b.example");
  a->SetAvatarName("walker");
  a->SetAddCount(2);
  // The offsets from this one instant all differ, so a copy that mixed up two time fields would
  // give a wrong value rather than pass by chance.
  TDateTime now = VrtNow();
  a->SetLastLine("hello", now - 60 * kSecond, 2);
  a->SetGreetedUntil(now + 600 * kSecond);
  a->SetAnnouncedUntil(now + 700 * kSecond);
  a->SetDepartureTime(now - 5 * kSecond);
  a->SetLastLimitedReply(now - 30 * kSecond);
  a->SetConAnnouncedUntil(now + 800 * kSecond);
  a->SetRegistrationTime(now - 120 * kSecond);
  return a;
}

// The kind is taken from the trimmed text: "  [Guide] " begins with a space and still gives Bot.
// Brackets give a bot, double quotes a tourist, other text a citizen, and a blank name no kind at
// all.
TEST_F(AvatarTest, NameIsTrimmedAndGivesTheKind) {
  struct Case {
    const char* given;
    const char* stored;
    TqvAvatarKind kind;
  } cases[] = {
      {"  [Guide] ", "[Guide]", TqvAvatarKind::Bot},
      {"\t\"Tom\"", "\"Tom\"", TqvAvatarKind::Tourist},
      {" John Smith ", "John Smith", TqvAvatarKind::Citizen},
      {"   ", "", TqvAvatarKind::None},
  };
  for (const auto& c : cases) {
    TqvAvatar a;
    a.SetName(c.given);
    EXPECT_EQ(a.GetName(), c.stored) << c.given;
    EXPECT_EQ(a.GetKind(), c.kind) << c.given;
  }
}

// A citizen number of 0 or below means not yet identified, so "John" with -1 behaves as with 0. A
// bot's name with number 12 makes him known but not a numbered citizen, as that predicate also
// asks for the citizen kind. The crew flag makes a bot a crew bot with or without a number.
TEST_F(AvatarTest, KindPredicates) {
  struct Case {
    const char* name;
    int citizen;
    bool crew;
    bool known, numbered, unnumbered, crewBot;
  } cases[] = {
      {"", 0, false, true, false, false, false},          // an empty record counts as known
      {"\"Tom\"", 0, false, true, false, false, false},   // so does a tourist
      {"John", 0, false, false, false, true, false},
      {"John", -1, false, false, false, true, false},
      {"John", 12, false, true, true, false, false},
      {"[Guide]", 0, true, false, false, false, true},
      {"[Guide]", 12, false, true, false, false, false},
      {"[Guide]", 12, true, true, false, false, true},
  };
  for (const auto& c : cases) {
    TqvAvatar a(c.crew);
    a.SetName(c.name);
    a.SetCitizen(c.citizen);
    EXPECT_EQ(a.CitizenKnown(), c.known) << c.name << c.citizen;
    EXPECT_EQ(a.IsNumberedCitizen(), c.numbered) << c.name << c.citizen;
    EXPECT_EQ(a.IsUnnumberedCitizen(), c.unnumbered) << c.name << c.citizen;
    EXPECT_EQ(a.IsCrewBot(), c.crewBot) << c.name << c.citizen;
  }
}

// A plain record stamps its registration but leaves the last line time at 0, whereas the full
// factory stamps both. Comparing with a later VrtNow() works because the clock stands still.
TEST_F(AvatarTest, CreateStampsTimes) {
  TqvAvatar plain;
  EXPECT_EQ(plain.GetRegistrationTime(), VrtNow());
  EXPECT_EQ(plain.GetLastLineTime(), 0);
  EXPECT_TRUE(plain.HasDoubles());
  EXPECT_FALSE(plain.GetCrewFlag());
  EXPECT_TRUE(TqvAvatar(true).GetCrewFlag());

  // This factory takes neither universe nor citizen number, so a name that reads as a citizen's
  // still leaves the number at 0 until it is set.
  auto a = TqvAvatar::CreateFull(5, 1, "Mars", "John", 3, 4, 1000, 2000, 300, 900, 50);
  EXPECT_EQ(a->GetLastLineTime(), VrtNow());
  EXPECT_EQ(a->GetRegistrationTime(), VrtNow());
  EXPECT_EQ(a->GetGreetedUntil(), 0);
  EXPECT_EQ(a->GetKind(), TqvAvatarKind::Citizen);
  EXPECT_EQ(a->GetCitizen(), 0);
  EXPECT_EQ(a->GetUniverse(), "");
}

TEST_F(AvatarTest, EventCreationAndUpdate) {
  auto a = TqvAvatar::CreateFromEvent(7, 2, "Mars", "[Guide]", 17, 3, 1000, -2000, 300, 900, 50, "AW", 12, 34,
                                      DottedQuadToAddr("192.168.4.20"), 801);
  EXPECT_EQ(a->GetSession(), 7);
  EXPECT_EQ(a->GetState(), 2);
  EXPECT_EQ(a->World, "Mars");
  EXPECT_EQ(a->GetAvatarNumber(), 17);
  EXPECT_EQ(a->GetGesture(), 3);
  EXPECT_EQ(a->GetCitizen(), 12);
  EXPECT_EQ(a->GetPrivilege(), 34);
  EXPECT_EQ(a->GetBrowserBuild(), 801);
  EXPECT_EQ(a->GetUniverse(), "AW");
  EXPECT_EQ(GetAvatarAddressText(*a), "192.168.4.20");
  // The key joins the kind and number, the name and the lower-cased universe: bot, 12, "[Guide]"
  // and "AW" become "bot12:[Guide]*aw".
  EXPECT_EQ(GetAvatarKey(*a), "bot12:[Guide]*aw");

  // An event carries no roll, so the update has to reset it to 0. Setting 100 first makes a stale
  // roll visible.
  a->SetRoll(100);
  // The last three arguments are avatar number, gesture and state. The gesture goes from 3 to 0
  // here, which shows that a zero is stored like any other value and not taken as "unchanged".
  a->UpdateFromEvent(5, 6, 7, 8, 9, 20, 0, 1);
  EXPECT_EQ(a->GetNS(), 5);
  EXPECT_EQ(a->GetWE(), 6);
  EXPECT_EQ(a->GetAltitude(), 7);
  EXPECT_EQ(a->GetYaw(), 8);
  EXPECT_EQ(a->GetTilt(), 9);
  EXPECT_EQ(a->GetRoll(), 0);
  EXPECT_EQ(a->GetAvatarNumber(), 20);
  EXPECT_EQ(a->GetGesture(), 0);
  EXPECT_EQ(a->GetState(), 1);
  EXPECT_EQ(a->GetName(), "[Guide]");
  EXPECT_EQ(a->World, "Mars");
}

TEST_F(AvatarTest, KeyStaysForANumberedCitizen) {
  TqvAvatar a;
  a.SetName("John");
  a.SetSession(5);
  a.SetUniverse("Main");
  // Without a citizen number the negated session stands in for it, so session 5 gives -5 and
  // cannot be confused with citizen 5. The name is part of the key in this form.
  EXPECT_EQ(GetAvatarKey(a), "cit-5:John*main");  // before identification
  a.SetCitizen(12);
  std::string key = GetAvatarKey(a);
  // Once the number is known, session and name drop out of the key and the universe is compared
  // without case, so none of these three changes may alter it.
  a.SetSession(99);
  a.SetName("Johnny");
  a.SetUniverse("MAIN");
  EXPECT_EQ(GetAvatarKey(a), key);
  EXPECT_EQ(key, "cit12:*main");
  EXPECT_EQ(GetAvatarKey(TqvAvatar()), "---*");
}

TEST_F(AvatarTest, AssignCopiesEveryField) {
  auto src = FullRecord();
  // Assign copies the effective greet time, which is 0 while a greeting is still to come. A due
  // time one second in the past makes the real greeted-until value pass over.
  src->SetGreetDueTime(VrtNow() - kSecond);  // due already: greeted-until counts
  TqvAvatar dst;
  // A value the source does not have, so the check below can tell a kept due time from a copied
  // one.
  dst.SetGreetDueTime(123.0);
  dst.Assign(src.get());
  EXPECT_EQ(dst.GetKind(), TqvAvatarKind::Bot);
  EXPECT_TRUE(dst.GetCrewFlag());
  EXPECT_EQ(dst.GetState(), 2);
  EXPECT_EQ(dst.GetHostNames(), "a.example, b.example");
  EXPECT_EQ(dst.GetAvatarName(), "walker");
  EXPECT_EQ(dst.GetAddCount(), 2);
  EXPECT_EQ(dst.GetAvatarNumber(), 17);
  EXPECT_EQ(dst.GetGesture(), 3);
  EXPECT_EQ(dst.GetCitizen(), 12);
  EXPECT_EQ(dst.GetPrivilege(), 34);
  EXPECT_EQ(dst.GetSession(), 4711);
  EXPECT_EQ(dst.GetAddress(), src->GetAddress());
  EXPECT_EQ(dst.GetBrowserBuild(), 801);
  EXPECT_EQ(dst.GetName(), "[Guide]");
  EXPECT_EQ(dst.GetUniverse(), "Active Worlds");
  EXPECT_EQ(dst.GetLastLineText(), "hello");
  EXPECT_EQ(dst.GetLastLineTime(), src->GetLastLineTime());
  EXPECT_EQ(dst.GetLastLineKind(), 2);
  EXPECT_EQ(dst.GetGreetedUntil(), src->GetGreetedUntil());
  EXPECT_EQ(dst.GetGreetDueTime(), 123.0);  // never copied
  EXPECT_EQ(dst.GetAnnouncedUntil(), src->GetAnnouncedUntil());
  EXPECT_EQ(dst.GetDepartureTime(), src->GetDepartureTime());
  EXPECT_EQ(dst.GetRegistrationTime(), src->GetRegistrationTime());
  EXPECT_EQ(dst.GetLastLimitedReply(), src->GetLastLimitedReply());
  EXPECT_EQ(dst.GetConAnnouncedUntil(), src->GetConAnnouncedUntil());
  // The position keeps its fractions.
  EXPECT_DOUBLE_EQ(dst.GetNSFloat(), 83213.25);
  EXPECT_EQ(dst.GetWE(), -500152);
  EXPECT_EQ(dst.World, "Mars");
  EXPECT_EQ(GetAvatarKey(dst), GetAvatarKey(*src));

  dst.Assign(nullptr);  // nothing
  // A null source leaves the record as it was; it does not clear it.
  EXPECT_EQ(dst.GetName(), "[Guide]");
}

// The last line behaves as a text each record owns, though the hearers of one
// line share it: each step is done to one record, then every record is read.
TEST_F(AvatarTest, LastLineTextActsAsOwnedByEachRecord) {
  const std::string longLine = "a line long enough to live outside the string's own room";
  TqvAwPerson person;  // a script's person variable
  std::vector<std::unique_ptr<TqvAvatar>> records;  // one bot's record each
  for (int i = 0; i < 4; ++i) records.push_back(std::make_unique<TqvAvatar>());
  TqvAvatar& a = *records[0];
  TqvAvatar& b = *records[1];
  TqvAvatar& c = *records[2];
  TqvAvatar& d = *records[3];
  // The steps build on each other, so each row lists the state after all steps up to it, and a new
  // step must be worked out from the row above. After "hi" replaces b's line, for instance,
  // assigning c from b changes c alone. The step that sets d from its own text passes a reference
  // into the very text being replaced, so the setter must not release it before reading it.
  const struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> want;  // a, b, c, d, person
  } steps[] = {
      {"every bot hears one line",
       [&] {
         // Giving all four the same line sets up the sharing that the later steps must not let
         // show through.
         for (auto& r : records) r->SetLastLine(longLine, VrtNow(), 1);
       },
       {longLine, longLine, longLine, longLine, ""}},
      {"the script copies one record", [&] { person.CopyFrom(&a); }, {longLine, longLine, longLine, longLine, longLine}},
      {"a later line replaces one record's", [&] { b.SetLastLine("hi", VrtNow(), 2); },
       {longLine, "hi", longLine, longLine, longLine}},
      {"assigned from another record", [&] { c.Assign(&b); }, {longLine, "hi", "hi", longLine, longLine}},
      {"copied towards another record", [&] { a.CopyTo(&b); }, {longLine, longLine, "hi", longLine, longLine}},
      {"set from its own text", [&] { d.SetLastLine(d.GetLastLineText(), VrtNow(), 1); },
       {longLine, longLine, "hi", longLine, longLine}},
      {"the script's copy is replaced", [&] { person.SetLastLine("mine", VrtNow(), 3); },
       {longLine, longLine, "hi", longLine, "mine"}},
      {"cleared", [&] { a.Clear(); }, {"", longLine, "hi", longLine, "mine"}},
      {"emptied by a line", [&] { d.SetLastLine("", VrtNow(), 1); }, {"", longLine, "hi", "", "mine"}},
      {"the last holders let go", [&] { b.Clear(); person.Clear(); }, {"", "", "hi", "", ""}},
  };
  for (const Step& step : steps) {
    step.act();
    SCOPED_TRACE(step.what);
    EXPECT_EQ(a.GetLastLineText(), step.want[0]);
    EXPECT_EQ(b.GetLastLineText(), step.want[1]);
    EXPECT_EQ(c.GetLastLineText(), step.want[2]);
    EXPECT_EQ(d.GetLastLineText(), step.want[3]);
    EXPECT_EQ(person.GetLastLineText(), step.want[4]);
  }
}

// The hearers of one line hold one text: one block, whatever their number.
TEST_F(AvatarTest, HearersOfOneLineShareItsText) {
  std::vector<std::unique_ptr<TqvAvatar>> hearers;
  for (int i = 0; i < 10; ++i) {
    hearers.push_back(std::make_unique<TqvAvatar>());
    // Each hearer is given a string of its own, so a shared address can come only from the
    // record's own storage and not from the caller's. The check below compares addresses, which
    // relies on the getter returning a reference and not a copy.
    hearers.back()->SetLastLine(std::string("Is anybody here at all?"), VrtNow(), 1);
  }
  for (const auto& h : hearers) EXPECT_EQ(&h->GetLastLineText(), &hearers[0]->GetLastLineText());
}

TEST_F(AvatarTest, DelayedGreetingBlocksNothingBeforeItIsDue) {
  auto src = FullRecord();
  // The greeted-until time already lies 600 seconds ahead, but with the greeting due in 30 seconds
  // it counts as 0 until then. Assign and CopyTo must both hand on that 0, or the copy would be
  // taken as greeted too early.
  src->SetGreetDueTime(VrtNow() + 30 * kSecond);
  EXPECT_EQ(src->EffectiveGreetTime(), 0);
  TqvAvatar early;
  early.Assign(src.get());
  EXPECT_EQ(early.GetGreetedUntil(), 0);
  TqvAvatar viaCopy;
  src->CopyTo(&viaCopy);
  EXPECT_EQ(viaCopy.GetGreetedUntil(), 0);

  // This brings the clock exactly to the due time, which already counts as due.
  clock_.AdvanceSeconds(30);
  EXPECT_EQ(src->EffectiveGreetTime(), src->GetGreetedUntil());
  TqvAvatar due;
  due.Assign(src.get());
  EXPECT_EQ(due.GetGreetedUntil(), src->GetGreetedUntil());
}

TEST_F(AvatarTest, CopyToAPlainLocationCopiesThePosition) {
  auto src = FullRecord();
  // The target asks for doubles, so the fractions have somewhere to go. It is no avatar, so CopyTo
  // can pass on the place alone; the avatar target further down receives name and session as well.
  TqvLocation withDoubles(kWithDoubles);
  src->CopyTo(&withDoubles);
  EXPECT_DOUBLE_EQ(withDoubles.GetNSFloat(), 83213.25);
  EXPECT_DOUBLE_EQ(withDoubles.GetRollFloat(), 12.5);
  EXPECT_EQ(withDoubles.GetWE(), -500152);
  EXPECT_EQ(withDoubles.GetAltitude(), 250);
  EXPECT_EQ(withDoubles.GetYaw(), 900);
  EXPECT_EQ(withDoubles.GetTilt(), 45);
  EXPECT_EQ(withDoubles.World, "Mars");

  TqvAvatar dst;
  src->CopyTo(&dst);
  EXPECT_EQ(dst.GetName(), "[Guide]");
  EXPECT_EQ(dst.GetSession(), 4711);
  EXPECT_DOUBLE_EQ(dst.GetNSFloat(), 83213.25);
}

TEST_F(AvatarTest, ThePlaceIsKeptInsideTheRecordAndItsFirstLines) {
  auto a = FullRecord();
  TqvAvatar b;
  b.Assign(a.get());
  for (const TqvAvatar* r : {a.get(), &b}) {
    ASSERT_TRUE(r->HasDoubles());
    const auto* record = reinterpret_cast<const char*>(r);
    // Doubles is a pointer into its own record. An Assign that copied the pointer itself would
    // leave b pointing into a, which the bounds checked here would reveal.
    const auto* doubles = reinterpret_cast<const char*>(r->Doubles);
    // Inside this record, not a second allocation; ends within its first three lines.
    EXPECT_GE(doubles, record + sizeof(TqvLocation));
    EXPECT_LE(doubles + sizeof(TqvDoubleCoords), record + 3 * 64);
  }
  // A record from the heap has its busy bytes on whole lines; one on the stack is not placed.
  EXPECT_EQ((reinterpret_cast<std::uintptr_t>(a.get()) + TqvAvatar::kHotStart) % TqvAvatar::kLine, 0u);
  // Each record its own block: moving the copy leaves the source where it was.
  b.UpdateFromEvent(5, 6, 7, 8, 9, 20, 0, 1);
  // The integer view follows the fraction by rounding: 5.75 reads as 6 both from the getter and
  // from NS.
  b.SetNSFloat(5.75);
  EXPECT_DOUBLE_EQ(b.GetNSFloat(), 5.75);
  EXPECT_EQ(b.GetNS(), 6);
  EXPECT_EQ(b.NS, 6);
  EXPECT_DOUBLE_EQ(a->GetNSFloat(), 83213.25);
  EXPECT_DOUBLE_EQ(a->GetRollFloat(), 12.5);
  EXPECT_EQ(a->GetWE(), -500152);
}

TEST_F(AvatarTest, ClearKeepsTheGreetDueTimeAndStampsNow) {
  auto a = FullRecord();
  TDateTime due = VrtNow() + 30 * kSecond;
  a->SetGreetDueTime(due);
  // Moving the clock separates a stamp taken by Clear from one taken when the record was made. The
  // due time is then still 25 seconds ahead and must survive.
  clock_.AdvanceSeconds(5);
  a->Clear();
  EXPECT_EQ(a->GetKind(), TqvAvatarKind::None);
  EXPECT_FALSE(a->GetCrewFlag());
  EXPECT_EQ(a->GetName(), "");
  EXPECT_EQ(a->GetUniverse(), "");
  EXPECT_EQ(a->GetHostNames(), "");
  EXPECT_EQ(a->GetAvatarName(), "");
  EXPECT_EQ(a->GetLastLineText(), "");
  EXPECT_EQ(a->GetLastLineKind(), 0);
  // The combined value is 0 only if each part is 0, so one comparison covers all eight numbers,
  // though a failure does not tell which one was left over.
  EXPECT_EQ(a->GetSession() | a->GetCitizen() | a->GetPrivilege() | a->GetAddress() | a->GetAvatarNumber() |
                a->GetGesture() | a->GetBrowserBuild() | a->GetAddCount(),
            0);
  EXPECT_EQ(a->GetGreetedUntil(), 0);
  EXPECT_EQ(a->GetAnnouncedUntil(), 0);
  EXPECT_EQ(a->GetDepartureTime(), 0);
  EXPECT_EQ(a->GetLastLimitedReply(), 0);
  EXPECT_EQ(a->GetConAnnouncedUntil(), 0);
  EXPECT_EQ(a->GetRegistrationTime(), VrtNow());
  EXPECT_EQ(a->GetLastLineTime(), VrtNow());
  EXPECT_EQ(a->GetGreetDueTime(), due);
  EXPECT_EQ(a->GetNS(), 0);
  EXPECT_EQ(a->World, "");
  EXPECT_EQ(GetAvatarKey(*a), "---*");
}

TEST_F(AvatarTest, GreetedAndAnnouncedDuringThisVisit) {
  TqvAvatar a;  // registered now
  EXPECT_FALSE(a.WasGreeted());
  // A greeting counts for this visit when its time lies after the registration time. Here 600
  // seconds ahead beats a registration of now; once the registration moves to 700 it no longer
  // does, while an announcement at 800 still counts.
  a.SetGreetedUntil(VrtNow() + 600 * kSecond);
  EXPECT_TRUE(a.WasGreeted());
  a.SetRegistrationTime(VrtNow() + 700 * kSecond);  // filed again after that greeting
  EXPECT_FALSE(a.WasGreeted());
  a.SetAnnouncedUntil(VrtNow() + 800 * kSecond);
  EXPECT_TRUE(a.WasAnnounced());
  EXPECT_FALSE(a.WasConAnnounced());
  a.SetConAnnouncedUntil(VrtNow() + 800 * kSecond);
  EXPECT_TRUE(a.WasConAnnounced());
  // A positive time is required even for a record registered before day 0.
  TqvAvatar old;
  // The greeted-until time is 0 here, which is later than -5, so comparing the two times alone
  // would wrongly report a greeting.
  old.SetRegistrationTime(-5);
  EXPECT_FALSE(old.WasGreeted());
}

TEST_F(AvatarTest, HostNamesAndAddress) {
  TqvAvatar a;
  EXPECT_EQ(a.GetFirstHostName(), "");
  // The first name is what stands before the comma, with spaces removed; with no comma it is the
  // whole text, trimmed. An address that was not set gives an empty text.
  a.SetHostNames(" first.example , second.example");
  EXPECT_EQ(a.GetFirstHostName(), "first.example");
  a.SetHostNames(" only.example ");
  EXPECT_EQ(a.GetFirstHostName(), "only.example");
  EXPECT_EQ(GetAvatarAddressText(a), "");
  a.SetAddress(DottedQuadToAddr("10.1.2.3"));
  EXPECT_EQ(GetAvatarAddressText(a), "10.1.2.3");
}

// Whenever two persons' keys are equal the quick test lets them through, and
// it tells apart persons whose kinds or numbers differ.
TEST_F(AvatarTest, KeysMayMatchNeverRejectsEqualKeys) {
  std::vector<std::unique_ptr<TqvAvatar>> people;
  // The loops make 6 * 2 * 4 * 3 * 3 = 432 persons. "Ann" and "Ann2" differ in name alone, "Main"
  // and "MAIN" give equal keys, and session 5 beside citizen 5 tries whether the two numbers are
  // kept apart.
  for (const char* name : {"", "Ann", "Ann2", "\"Ann\"", "[Ann]", "[Bob]"})
    for (bool crew : {false, true})
      for (std::int32_t citizen : {-1, 0, 5, 7})
        for (std::int32_t session : {-3, 5, 7})
          for (const char* universe : {"Main", "MAIN", "Other"}) {
            auto a = std::make_unique<TqvAvatar>();
            a->SetName(name);
            a->SetCrewFlag(crew);
            a->SetCitizen(citizen);
            a->SetSession(session);
            a->SetUniverse(universe);
            people.push_back(std::move(a));
          }
  int equal = 0, rejected = 0;
  for (const auto& pa : people)
    for (const auto& pb : people) {
      const TqvAvatar& a = *pa;
      const TqvAvatar& b = *pb;
      const bool sameKey = GetAvatarKey(a) == GetAvatarKey(b);
      const bool may = AvatarKeysMayMatch(a, b);
      // The form that takes just an identity head must give the same answer as the one that takes
      // a whole record, since a caller may hold no more than the head.
      ASSERT_EQ(AvatarKeysMayMatch(a, b.IdentityHead()), may) << GetAvatarKey(a) << " " << GetAvatarKey(b);
      if (sameKey) {
        ++equal;
        ASSERT_TRUE(may) << GetAvatarKey(a);
      } else if (!may) {
        ++rejected;
      }
    }
  // Each person matches himself, which gives 432 equal pairs; asking for more proves that
  // different records with equal keys were tried as well.
  EXPECT_GT(equal, static_cast<int>(people.size()));
  // Without this a quick test that let everyone through would pass. Of 432 * 432 = 186624 pairs it
  // must turn away more than 139968.
  EXPECT_GT(rejected, static_cast<int>(people.size() * people.size() * 3 / 4));

  // Two tourists in different sessions are told apart, but with the same session and different
  // names they pass. A true answer therefore means "compare the keys", not "same person".
  TqvAvatar tourist, other;
  tourist.SetName("\"Ann\"");
  tourist.SetSession(5);
  other.SetName("\"Ann\"");
  other.SetSession(6);
  EXPECT_FALSE(AvatarKeysMayMatch(tourist, other));
  other.SetSession(5);
  other.SetName("\"Bob\"");
  EXPECT_TRUE(AvatarKeysMayMatch(tourist, other));  // the names are left to the keys
}

// A head kept of a person follows every change of his kind, crew flag,
// citizen number and session, whichever way it is made, until it is let go.
TEST_F(AvatarTest, AKeptIdentityHeadFollowsEveryChangeOfThePerson) {
  auto ann = TqvAvatar::CreateFromEvent(6, 1, "Mars", "Ann", 1, 0, 0, 0, 0, 0, 0, "Main", 1002, 0, 0, 0);
  auto bot = TqvAvatar::CreateFromEvent(9, 1, "Mars", "[Guard]", 1, 0, 0, 0, 0, 0, 0, "Main", 0, 0, 0, 0);
  bot->MarkCrewBot();
  // Each entry reaches the head by another path: a setter, a copy in either direction or a clear.
  // The last one names the base class's Clear explicitly, so the head must be kept up there too
  // and not just in the person's own Clear. A new way to change identity belongs in this table.
  const struct Change {
    const char* what;
    std::function<void(TqvAwPerson&)> make;
  } changes[] = {
      {"name of a tourist", [](TqvAwPerson& p) { p.SetName("\"Ann\""); }},
      {"name of a citizen", [](TqvAwPerson& p) { p.SetName("Ann"); }},
      {"crew flag", [](TqvAwPerson& p) { p.SetCrewFlag(true); }},
      {"crew bot", [](TqvAwPerson& p) { p.MarkCrewBot(); }},
      {"citizen number", [](TqvAwPerson& p) { p.SetCitizen(1234); }},
      {"session", [](TqvAwPerson& p) { p.SetSession(77); }},
      {"copy of a citizen", [&](TqvAwPerson& p) { p.CopyFrom(ann.get()); }},
      {"assigned a crew bot", [&](TqvAwPerson& p) { p.Assign(bot.get()); }},
      {"copied into", [&](TqvAwPerson& p) { ann->CopyTo(&p); }},
      {"cleared", [](TqvAwPerson& p) { p.Clear(); }},
      {"cleared as an avatar", [](TqvAwPerson& p) { p.TqvAvatar::Clear(); }},
  };
  TqvAwPerson person;
  TqvIdentityHead head;
  // An empty person has session 0, so -1 makes the two heads differ. The comparison below then
  // passes only if the head is filled at once, not at the first change.
  head.session = -1;
  // The person goes on writing through this pointer, so the head must stay alive until it is let
  // go with a null pointer.
  person.KeepIdentityHeadIn(&head);
  EXPECT_EQ(head, person.IdentityHead());
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // From a person unlike each change's result, so each moves the head.
    person.CopyFrom(bot.get());
    person.SetCrewFlag(false);
    person.SetSession(5);
    ASSERT_EQ(head, person.IdentityHead());
    const TqvIdentityHead start = head;
    c.make(person);
    // If a change left the identity as it was, the next check would pass without proving anything.
    EXPECT_NE(person.IdentityHead(), start);
    EXPECT_EQ(head, person.IdentityHead());
  }
  // A copy of the person does not write into the head.
  TqvAwPerson copy;
  copy.CopyFrom(&person);
  // The copy took over the person's identity but must not take over the pointer to the head, or
  // this session would appear there.
  copy.SetSession(99);
  EXPECT_EQ(head, person.IdentityHead());
  // Let go, the head stays as it was.
  const TqvIdentityHead before = head;
  person.KeepIdentityHeadIn(nullptr);
  person.SetCitizen(4321);
  EXPECT_EQ(head, before);
}


// Every way a record comes from the heap: the register's arrivals, the
// factories, plain make_unique, a subclass.
TEST_F(AvatarTest, AMovementTouchesTwoLinesAndALineHeardTwoMore) {
  TqvAvatarRegister reg;
  std::int32_t previous = 0;
  TqvAvatar* arrival = reg.AddArrival(7, 345, 345, 0, 801, 10, 20, 0, 0, 0, 1, 0, "John", "Mars", "Main", 1, true,
                                      false, previous);
  ASSERT_NE(arrival, nullptr);
  auto full = FullRecord();
  auto plain = std::make_unique<TqvAvatar>();
  auto person = std::make_unique<TqvAwPerson>();
  // The record is made as an avatar but owned and deleted as a location, which needs a virtual
  // destructor in the base and must still give it an aligned block.
  std::unique_ptr<TqvLocation> asPlace = std::make_unique<TqvAvatar>(true);
  const std::vector<std::pair<const char*, const TqvAvatar*>> records = {
      {"arrival", arrival},
      {"CreateFromEvent", full.get()},
      {"make_unique", plain.get()},
      {"subclass", person.get()},
      {"held as a place", static_cast<const TqvAvatar*>(asPlace.get())}};
  for (const auto& [how, r] : records) {
    SCOPED_TRACE(how);
    const auto hot = reinterpret_cast<std::uintptr_t>(r) + TqvAvatar::kHotStart;
    ASSERT_EQ(hot % TqvAvatar::kLine, 0u);
    // The subtraction is unsigned, so an address before the hot start would wrap round to a huge
    // line number; the first check in the lambda below reports that case by itself.
    auto lineOf = [hot](const void* at) {
      return static_cast<long>((reinterpret_cast<std::uintptr_t>(at) - hot) / TqvAvatar::kLine);
    };
    auto within = [&](const std::vector<TqvAvatarLayout::Field>& fields, long first, long last) {
      for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_GE(reinterpret_cast<std::uintptr_t>(f.at), hot);
        EXPECT_GE(lineOf(f.at), first);
        EXPECT_LE(lineOf(static_cast<const char*>(f.at) + f.size - 1), last);
      }
    };
    within(TqvAvatarLayout::MoveFields(*r), 0, 0);
    within(TqvAvatarLayout::LineHeardFields(*r), 1, 2);
    EXPECT_EQ(static_cast<const void*>(r->Doubles), TqvAvatarLayout::MoveFields(*r)[0].at);
  }
}

// The record's own position getters give what the place's give, on the same record.
TEST_F(AvatarTest, TheRecordsPositionGettersAgreeWithThePlaces) {
  const struct {
    // The values cover halves of both signs, where rounding rules differ, and numbers such as 3e9
    // that do not fit into 32 bits. Both sets of getters must treat them alike.
    double ns, we, altitude, yaw, tilt, roll;
  } cases[] = {{0, 0, 0, 0, 0, 0},
               {83213.5, -500152.5, 250.49, 3599.6, 1800.5, 2.5},
               {-1.5, 2.5, -0.5, 0.4, 3600, 899.5},
               {3e9, -3e9, 1e10, 1234.5, 7.5, 0.5}};
  for (const auto& c : cases) {
    auto r = std::make_unique<TqvAvatar>();
    r->SetPositionRotationsFloat(c.ns, c.we, c.altitude, c.yaw, c.tilt, c.roll);
    // Calls through this reference name the location's getters, while those through r name the
    // record's own.
    const TqvLocation& place = *r;
    EXPECT_EQ(r->GetNS(), place.GetNS());
    EXPECT_EQ(r->GetWE(), place.GetWE());
    EXPECT_EQ(r->GetAltitude(), place.GetAltitude());
    EXPECT_EQ(r->GetYaw(), place.GetYaw());
    EXPECT_EQ(r->GetTilt(), place.GetTilt());
    EXPECT_EQ(r->GetRoll(), place.GetRoll());
  }
}

// A move writes the record's move line and nothing else, and every reader of
// the place sees exactly what the integer setters would have made of it.
TEST_F(AvatarTest, AMoveWritesOneLineAndEveryReaderSeesIt) {
  // Yaw and tilt run past the usual range and to the ends of int32_t. INT32_MIN matters because it
  // cannot be negated without overflow.
  const struct {
    std::int32_t ns, we, altitude, yaw, tilt;
  } cases[] = {{0, 0, 0, 0, 0},
               {83213, -500152, 250, 3599, 1800},
               {-1, 2, -5, -450, 3600},
               {INT32_MAX, INT32_MIN, INT32_MAX, 7201, -3601},
               {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    // Starting from a full record gives the bytes outside the line something to lose, and its roll
    // of 12.5 must read as 0 afterwards.
    auto r = FullRecord();
    std::vector<unsigned char> before(sizeof(TqvAvatar));
    std::memcpy(before.data(), r.get(), before.size());
    r->UpdateFromEvent(c.ns, c.we, c.altitude, c.yaw, c.tilt, 33, 4, 2);
    std::vector<unsigned char> after(sizeof(TqvAvatar));
    std::memcpy(after.data(), r.get(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      // The one line a move may write runs from kHotStart up to, but not including, kHotStart +
      // kLine.
      const bool outside = i < TqvAvatar::kHotStart || i >= TqvAvatar::kHotStart + TqvAvatar::kLine;
      if (outside) {
        ASSERT_EQ(before[i], after[i]) << "byte " << i << " outside the move line";
      }
    }
    EXPECT_EQ(r->GetAvatarNumber(), 33);
    EXPECT_EQ(r->GetGesture(), 4);
    EXPECT_EQ(r->GetState(), 2);

    // What the place's own setters make of the same values.
    auto expected = TqvLocation::CreateWithDoubles();
    // The expected place is computed by the location's integer setters rather than written out, so
    // the test follows their treatment of angles. The roll is 0 because an event has none.
    expected->SetPositionRotations(c.ns, c.we, c.altitude, c.yaw, c.tilt, 0);
    TqvLocation plain;
    plain.CopyFrom(r.get());
    auto withDoubles = TqvLocation::CreateWithDoubles();
    withDoubles->Assign(r.get());
    TqvAvatar copied, copiedTo;
    copied.Assign(r.get());
    r->CopyTo(&copiedTo);
    const TqvLocation& place = *r;
    // The first reader is the moved record itself seen as a location; the other four received the
    // place by CopyFrom, Assign or CopyTo, into targets of different kinds. Any path that read
    // stale integers from the record would differ here.
    const TqvLocation* const readers[] = {&place, &plain, withDoubles.get(), &copied, &copiedTo};
    for (const TqvLocation* seen : readers) {
      EXPECT_EQ(seen->GetNS(), expected->GetNS());
      EXPECT_EQ(seen->GetWE(), expected->GetWE());
      EXPECT_EQ(seen->GetAltitude(), expected->GetAltitude());
      EXPECT_EQ(seen->GetYaw(), expected->GetYaw());
      EXPECT_EQ(seen->GetTilt(), expected->GetTilt());
      EXPECT_EQ(seen->GetRoll(), 0);
      EXPECT_EQ(seen->GetYawFloat(), expected->GetYawFloat());
      EXPECT_EQ(seen->GetTiltFloat(), expected->GetTiltFloat());
      EXPECT_EQ(seen->GetRollFloat(), 0.0);
      EXPECT_EQ(seen->FormatCoordsRotations(), expected->FormatCoordsRotations());
    }
    EXPECT_EQ(r->GetNS(), expected->GetNS());
    EXPECT_EQ(r->GetYaw(), expected->GetYaw());
    EXPECT_EQ(r->GetTilt(), expected->GetTilt());
    // The public members are compared as well as the getters, since code may read them directly
    // from a plain location.
    EXPECT_EQ(plain.NS, expected->NS);
    EXPECT_EQ(plain.Yaw, expected->Yaw);
    EXPECT_EQ(plain.Tilt, expected->Tilt);
  }
}

// The records a bot files in a row (everyone present as it enters) lie side
// by side on a few pages, whatever else is made between them, and each keeps
// its busy bytes on whole lines.
TEST_F(AvatarTest, RecordsFiledInARowShareAFewPages) {
  if (!kSlabPoolsOn) GTEST_SKIP() << "under the sanitizer each record has its own block";
  constexpr int kRecords = 59;
  std::vector<std::unique_ptr<TqvAvatar>> records;
  std::vector<std::string> between;
  for (int i = 0; i < kRecords; ++i) {
    records.push_back(std::make_unique<TqvAvatar>());
    // A name of 40 characters and the 300-character string below need heap blocks of their own,
    // which would push the records apart if they came from the general heap.
    records.back()->SetName(std::string(40, static_cast<char>('a' + i % 26)));
    between.emplace_back(300, 'x');
  }
  std::vector<std::uintptr_t> pages;
  for (const auto& r : records) {
    const auto at = reinterpret_cast<std::uintptr_t>(r.get());
    EXPECT_EQ((at + TqvAvatar::kHotStart) % TqvAvatar::kLine, 0u);
    pages.push_back(at / 4096);
    // A record can straddle two pages, so the pages of both its first and last byte are counted.
    pages.push_back((at + sizeof(TqvAvatar) - 1) / 4096);
  }
  // std::unique drops neighbouring repeats only, so the list has to be sorted first.
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // Side by side they need ceil(59 * 448 / 4096) = 7 pages, one more where a chunk ends.
  EXPECT_LE(pages.size(), 9u);
  // A record let go leaves its neighbours alone, and the next one starts empty.
  records[10]->SetSession(77);
  records[10].reset();
  auto next = std::make_unique<TqvAvatar>();
  EXPECT_EQ(next->GetSession(), 0);
  EXPECT_EQ(next->GetName(), "");
  EXPECT_EQ(records[9]->GetName(), std::string(40, 'j'));
  EXPECT_EQ(records[11]->GetName(), std::string(40, 'l'));
}

// Threads making and letting go records at once never get the same block.
TEST_F(AvatarTest, RecordsMadeOnManyThreadsStayTheirOwn) {
  constexpr int kThreads = 4, kKept = 50, kRounds = 4000;
  std::vector<std::thread> threads;
  // Sized before the threads start, with one element for each, so every thread writes its own
  // counter and no lock is needed.
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      std::vector<std::unique_ptr<TqvAvatar>> kept(kKept);
      for (int i = 0; i < kRounds; ++i) {
        // Stepping by 7 lets records go in another order than they were made: rounds 0 to 3 use
        // slots 0, 7, 14 and 21, and round 8 wraps to slot 6.
        auto& slot = kept[static_cast<std::size_t>(i * 7 % kKept)];
        // The new record is made before the assignment lets the old one go, so a thread briefly
        // holds one more than kKept.
        slot = std::make_unique<TqvAvatar>();
        // Rounds stay below 1000000, so each number belongs to one thread and one round. A block
        // handed out twice would show up as a foreign number.
        slot->SetSession(t * 1000000 + i);
      }
      // The last kKept rounds filled every slot once (7 and kKept share no factor).
      for (int i = kRounds - kKept; i < kRounds; ++i)
        if (kept[static_cast<std::size_t>(i * 7 % kKept)]->GetSession() != t * 1000000 + i) ++wrong[t];
    });
  }
  // Joining first makes the counters final and visible to this thread before they are read.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace avatar_test
}  // namespace qv
