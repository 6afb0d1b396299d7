// Value conditions: numbers, texts, date-times, leap years and locations in
// If-commands, each as a table of lines that hold or not; persons on a
// register the test fills.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_conditions_test {
namespace {

using qvtest::ScriptBot;

struct Case {
  const char* condition;
  bool holds;
};

// Runs the prelude, then the condition with "%r = 1" as its command and
// "Else %r = 2" after it; the result is what ran.
// setup runs after the start, before the first line.
bool Holds(ScriptBot& b, const std::string& condition, const std::vector<std::string>& prelude = {},
           const std::function<void()>& setup = {}) {
  std::vector<std::string> lines = prelude;
  lines.push_back(condition + " %r = 1");
  lines.push_back("Else %r = 2");
  lines.push_back("Wait 3600");
  lines.push_back("End");
  b.RunLines(lines);
  if (setup) setup();
  b.Slice();
  double r = b.Num("%r");
  EXPECT_TRUE(r == 1 || r == 2) << condition << ": neither branch ran";
  return r == 1;
}

void ExpectTable(const std::vector<Case>& cases, const std::vector<std::string>& prelude = {}) {
  ScriptBot b;
  for (const Case& c : cases) EXPECT_EQ(Holds(b, c.condition, prelude), c.holds) << c.condition;
  EXPECT_TRUE(b.Errors.empty());
}

TEST(ScriptConditionsTest, TheWorkedExample) {
  ScriptBot b;
  b.Run({
      "Var /v_a",
      "@a = \"1.000n 2.000w 3.00a\"",
      "VecSet /v_a @a",
      "VecGet $t /v_a",
      "LocMove3D @a 10 0 0",
      "GetNS %n @a",
      "IfLoc @a IsNorthOf 15 %f = 1",
      "Else %f = 2",
      "IfInt 2.5 = 2 %g = 1",
      "IfString abc < ABD %h = 1",
      "Wait 3600",
      "End",
  });
  b.Slice();
  EXPECT_EQ(b.Text("$t"), "20 3 10");
  EXPECT_EQ(b.Num("%n"), 20);
  EXPECT_EQ(b.Num("%f"), 1);
  EXPECT_EQ(b.Num("%g"), 1);
  EXPECT_EQ(b.Num("%h"), 1);
  EXPECT_TRUE(b.Errors.empty());
}

TEST(ScriptConditionsTest, Numbers) {
  ExpectTable({
      {"IfInt 2.5 = 2", true},  // R(2.5) is 2
      {"IfReal 2.5 = 2", false},
      {"IfInt 3.5 = 4", true},
      {"IfInt -2.5 > -3", true},
      {"IfReal 1 <> 2", true},
      {"IfReal 2 => 2", true},
      {"IfReal 2 >= 3", false},
      {"IfReal 2 =< 1", false},
      {"IfReal 1 <= 1", true},
      {"IfReal 1 < 1", false},
      {"IfReal 2 == 2", false},  // no such operator
      {"IfReal x = x", false},
      {"IfInt %a = 0", true},
      {"IfInt 9e15 > 8e15", true},
  });
}

TEST(ScriptConditionsTest, RoundingWhatCannotBeRoundedIsTheRunsFault) {
  ScriptBot b;
  b.Run({"IfInt 1e300 = 1 %r = 1", "Wait 3600", "End"});
  EXPECT_THROW(b.Slice(), EMathError);
  b.Run({"IfReal 1e300 = 1e300 %r = 1", "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Num("%r"), 1);
}

TEST(ScriptConditionsTest, Texts) {
  ExpectTable({
      {"IfString abc < ABD", true},
      {"IfStringExact abc < ABD", false},  // lower case codes are higher
      {"IfString ab = AB", true},
      {"IfStringExact ab = AB", false},
      {"IfString ab < abc", true},  // a prefix is smaller
      {"IfString b > abc", true},
      {"IfString lo IsIn Hello", true},
      {"IfString LO isin Hello", true},
      {"IfStringExact LO IsIn Hello", false},
      {"IfString \"\" IsIn Hello", false},  // an empty text occurs nowhere
      {"IfString xyz IsNotIn Hello", true},
      {"IfString hello IsWordIn \"well, hello!\"", true},
      {"IfString hell IsWordIn \"well, hello!\"", false},
      {"IfString HELLO IsWordIn \"well, hello!\"", true},
      {"IfStringExact HELLO IsWordIn \"well, hello!\"", false},
      {"IfString si IsWordIn \"\xBFsi?\"", true},
      {"IfString a Is a", false},
      {"IfString $x = \"\"", true},  // an empty variable
  });
}

TEST(ScriptConditionsTest, DateTimes) {
  const std::vector<std::string> prelude = {
      "GetDateTime !a 2024 3 1 10 0 0", "GetDateTime !b 2024 3 1 18 0 0",
      "GetDateTime !c 2024 3 1 23 0 0", "GetDateTime !d 2024 3 5 1 0 0",
      "GetDateTime !e 2023 1 1 0 30 0", "GetDateTime !f 2024 3 1 23 30 0",
      "GetDateTime !g 2024 3 2 12 0 0",
  };
  ExpectTable(
      {
          {"IfDate !a IsDate !b", true},  // equal dates at different times
          {"IfDateTime !a IsDate !b", false},
          {"IfDateTime !a IsAfter !a", true},  // an equal time counts as after
          {"IfDateTime !a IsBefore !a", false},
          {"IfDate !a IsAfter !b", false},
          {"IfDate !a IsBefore !b", false},
          {"IfDate !g IsAfter !a", true},
          {"IfDateTime !a IsBetween !a !b", true},  // start included
          {"IfDateTime !b IsBetween !a !b", false},  // end excluded
          {"IfDateTime !a IsBetween !b !a", true},  // either order
          {"IfDate !b IsBetween !a !b", true},  // whole dates include both ends
          {"IfDateTime !g IsNotBetween !a !b", true},
          {"IfTime !e IsBetween !c !d", true},  // 23:00 to 01:00 across midnight
          {"IfTime !f IsBetween !c !d", true},
          {"IfTime !g IsBetween !c !d", false},
          {"IfTime !g IsNotBetween !c !d", true},
          {"IfTime !a IsBefore !g", true},  // 10:00 before 12:00, dates dropped
          {"IfTime !e IsBetween !c", false},  // no third value
          {"IfDate !a Same !b", false},
          {"IfDate %a IsDate !b", false},
      },
      prelude);
}

TEST(ScriptConditionsTest, LeapYears) {
  ExpectTable({
      {"IfIsLeapYear 1900", false},
      {"IfIsNotLeapYear 1900", true},
      {"IfIsLeapYear 2000", true},
      {"IfIsLeapYear 2024", true},
      {"IfIsLeapYear -2024", true},  // the absolute value
      {"IfIsLeapYear 67560", true},  // taken as a 16-bit year: 2024
      {"IfIsLeapYear !x", true},  // a date of 2024
      {"IfIsLeapYear xyz", false},
      {"IfIsNotLeapYear xyz", false},
  }, {"Var !x", "GetDate !x 2024 2 29"});
}

TEST(ScriptConditionsTest, Areas) {
  // One coordinate unit ("1n") is 10 m.
  const std::vector<std::string> prelude = {
      "@p = \"0n 0w 2a\"",  // a centre, 2 m up
      "@q = \"1n 0w\"",     // 10 m north
      "@w = \"0n 1w\"",     // 10 m west
      "@s = \"1s 0w\"",     // 10 m south
  };
  ExpectTable(
      {
          {"IfLoc \"0.5n 0.5w\" IsInSquare \"1n 0w\" \"0n 1w\"", true},  // corners in any order
          {"IfLoc \"1n 0w\" IsInSquare \"0n 1w\" \"1n 0w\"", true},        // on a corner
          {"IfLoc \"1.001n 0.5w\" IsInSquare \"1n 0w\" \"0n 1w\"", false},
          {"IfLoc \"0.5n 0.5w 1a\" IsInCube \"0n 0w 0a\" \"1n 1w 2a\"", true},
          {"IfLoc \"0.5n 0.5w 3a\" IsInCube \"0n 0w 0a\" \"1n 1w 2a\"", false},
          {"IfLoc \"0.3n 0.4w\" IsInCircle @p -5", true},  // 5 m: the radius's size counts
          {"IfLoc \"0.3n 0.4w\" IsInCircle @p 4.9", false},
          {"IfLoc \"0.3n 0.4w 14a\" IsInSphere @p 13", true},
          {"IfLoc \"0.3n 0.4w 15a\" IsInSphere @p 13", false},
          {"IfLoc \"0.3n 0.4w 4a\" IsInVCylinder @p 5 2", true},
          {"IfLoc \"0.3n 0.4w 4a\" IsInVCylinder @p 5 -2", false},
          {"IfLoc \"0.3n 0.4w 0a\" IsInVCylinder @p 5 -2", true},
          {"IfLoc \"0.3n 0.4w 4a\" IsInVCylinder @p 4.9 2", false},
          {"IfLoc \"0.2n 0.2w\" IsInTriangle @p @q @w", true},
          {"IfLoc \"0.2s 0.2w\" IsInTriangle @p @q @w", false},
          {"IfLoc \"0.2n 0.2w\" IsInFan @p @q @w @s", true},
          {"IfLoc \"0.2s 0.2w\" IsInFan @p @q @w @s", true},  // in the second triangle only
          {"IfLoc \"0.2s 0.2e\" IsInFan @p @q @w @s", false},
          {"IfLoc \"0.2n 0.2w\" IsInFan @p @q", false},  // one corner
          {"IfLoc \"0.2n 0.2w\" IsInFan @p \"1n 0w\" \"0n 1w\"", false},  // texts are no corners
          {"IfLoc \"0.2s 0.2w 3a\" IsInVFan @p 2 @q @w @s", true},  // the height follows the centre
          {"IfLoc \"0.2s 0.2w 5a\" IsInVFan @p 2 @q @w @s", false},
          {"IfLoc \"0.2s 0.2w 3a\" IsInVFan @p x @q @w @s", false},
          {"IfLoc \"1.001n 0w\" IsNorthOf 10", true},  // NS above 1000 units
          {"IfLoc \"1n 0w\" IsNorthOf 10", false},      // strict
          {"IfLoc \"1n 0w\" IsSouthOf \"2n 0w\"", true},
          {"IfLoc \"0n 1w\" IsWestOf @p", true},
          {"IfLoc \"0n 1w\" IsEastOf @p", false},
          {"IfLoc \"0n 0w 3a\" IsHigherThan @p", true},
          {"IfLoc \"0n 0w 3a\" IsLowerThan 3.5", true},
          {"IfLoc \"1s 0w\" IsBehind \"0n 0w 0\"", true},  // south of a place facing north
          {"IfLoc \"1s 0w\" IsInFrontOf \"0n 0w 0\"", false},
          {"IfLoc \"0n 1w\" IsInFrontOf \"0n 0w 0\"", true},  // abeam counts as in front
          {"IfLoc \"0n 0w 0a 0\" IsBehind3D \"1s 0w\"", true},  // the other is behind
          {"IfLoc \"0n 0w 0a 0\" IsInFrontOf3D \"1n 0w\"", true},
          {"IfLoc \"0n 0w\" IsAbove @p", false},
          {"IfLoc \"\" IsNorthOf 1", false},
      },
      prelude);
}

TEST(ScriptConditionsTest, ViewsReportTheDistanceMeasured) {
  ScriptBot b;
  // Facing west, the other 10 m west: 100 tenths of a metre; D = 0 has no limit.
  EXPECT_TRUE(Holds(b, "IfLoc \"0n 0w 0a 90\" Sees \"0n 1w\" 90 20 %d", {"%d = 0"}));
  EXPECT_EQ(b.Num("%d"), 100);
  EXPECT_FALSE(Holds(b, "IfLoc \"0n 0w 0a 90\" Sees \"0n 1w\" 90 20 %d", {"%d = 99"}));
  EXPECT_EQ(b.Num("%d"), 99);  // too far: unchanged
  EXPECT_FALSE(Holds(b, "IfLoc \"0n 0w 0a 0\" Sees \"0n 1w\" 90 20 %d", {"%d = 0"}));
  EXPECT_EQ(b.Num("%d"), 0);
  EXPECT_TRUE(Holds(b, "IfLoc \"0n 0w 0a 90\" Sees \"0n 1w\" 90 20 0"));

  // Sees3D reports the horizontal distance in metres once the range passed,
  // also when a view angle then fails, and otherwise the range's size.
  EXPECT_TRUE(Holds(b, "IfLoc \"0n 0w 0a 0\" Sees3D \"1n 0w\" 90 20 %d", {"%d = 0"}));
  EXPECT_EQ(b.Num("%d"), 10);
  EXPECT_FALSE(Holds(b, "IfLoc \"0n 0w 0a 0\" Sees3D \"1n 0w 10a\" 90 20 %d", {"%d = 0"}));
  EXPECT_EQ(b.Num("%d"), 10);
  EXPECT_FALSE(Holds(b, "IfLoc \"0n 0w 0a 0\" Sees3D \"1n 0w\" 90 20 %d", {"%d = -3"}));
  EXPECT_EQ(b.Num("%d"), 3);
}

// ---- persons --------------------------------------------------------------------------------------

class PersonConditionsTest : public ::testing::Test {
 protected:
  PersonConditionsTest() {
    b_.Bot().SetUniverseName("Demo");
    // Until the arrival handling files people, the test does.
    int previous = 0;
    ann_ = b_.Bot().Avatars->AddArrival(11, 2002, 2002, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Ann", "Park", "Demo", 0, true,
                                        false, previous);
    b_.Bot().Avatars->AddArrival(12, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Tom", "Park", "Demo", 0, true, false,
                                 previous);
  }
  bool Holds(const std::string& condition, const std::vector<std::string>& prelude = {}) {
    return script_conditions_test::Holds(b_, condition, prelude);
  }
  // With "&p" holding a copy of Ann's record.
  bool HoldsForAnn(const std::string& condition, const std::vector<std::string>& prelude = {}) {
    return script_conditions_test::Holds(b_, condition, prelude, [this] { b_.Script().FindAvatarVar("&p")->Assign(ann_); });
  }

  ScriptBot b_;
  TqvAvatar* ann_;
};

TEST_F(PersonConditionsTest, ByNameSessionAndCitizen) {
  const Case cases[] = {
      {"IfPersonName Ann IsPresent", true},
      {"IfPersonName ann IsCitizen", true},
      {"IfPersonName Ann IsCitizenIdentified", true},
      {"IfPersonName Ann IsTourist", false},
      {"IfPersonName Tom IsTourist", false},  // no tourist name: a citizen without a number
      {"IfPersonName Tom IsCitizenUnidentified", true},
      {"IfPersonName Tom IsNotIdentified", true},
      {"IfPersonName Nobody IsNotBoss", true},  // nobody found: every Not form holds
      {"IfPersonName Nobody IsBoss", false},
      {"IfPersonName Nobody IsAbsent", true},
      {"IfPersonSession 11 IsPresent", true},
      {"IfPersonSession 13 IsNotPresent", true},
      {"IfPersonCitnum 2002 IsPresent", true},
      {"IfPersonCitnum 2003 IsPresent", false},
      {"IfPersonSession x IsNotPresent", false},  // unreadable: fails in both forms
      {"IfPerson 11 IsNotPresent", false},
      {"IfPersonName Ann IsSomething", false},
      {"IfPersonName Ann IsWalking", false},  // not in a world
      {"IfPersonName Ann HasBuild", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Holds(c.condition), c.holds) << c.condition;
}

TEST_F(PersonConditionsTest, BossesAndGreetings) {
  b_.Bot().Owners->SetOwner(2002, "", "Ann", "Demo");
  EXPECT_TRUE(Holds("IfPersonName Ann IsBoss"));
  EXPECT_TRUE(Holds("IfPersonName Ann IsBoss1"));
  EXPECT_TRUE(Holds("IfPersonName Ann IsNotBoss2"));
  EXPECT_TRUE(Holds("IfPersonName Tom IsNotBoss"));

  // An avatar variable is looked up by its identity key; Greeted marks the
  // session and copies the register's record back.
  EXPECT_TRUE(HoldsForAnn("IfPerson &p IsBoss"));
  EXPECT_TRUE(HoldsForAnn("IfPerson &p IsNotGreeted"));
  EXPECT_TRUE(HoldsForAnn("IfPerson &p IsGreeted", {"Greeted &p"}));
  EXPECT_TRUE(ann_->WasGreeted());
  EXPECT_TRUE(b_.Script().FindAvatarVar("&p")->WasGreeted());  // the register's record came back
}

}  // namespace
}  // namespace script_conditions_test
}  // namespace qv
