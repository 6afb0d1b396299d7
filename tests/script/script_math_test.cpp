// Trigonometry, logarithms, polar forms, random numbers and distances of
// scripts: degrees on both sides, inverse results in [0, 360), what each
// function stores after a fault, the seeded random numbers, and distances
// from the locations' real coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/random.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script/script_events.h"
#include "script_bot.h"

namespace qv {
namespace script_math_test {
namespace {

using qvtest::ScriptBot;

void RunLines(ScriptBot& b, std::vector<std::string> lines) {
  lines.push_back("Wait 3600");
  lines.push_back("End");
  b.RunLines(lines);
  b.Slice();
  EXPECT_TRUE(b.Errors.empty());
}

TEST(ScriptMathTest, Functions) {
  struct Row {
    std::string line;
    double expected;  // of %t, which holds 7 before the line
  };
  const Row rows[] = {
      {"Cos %t 90", 0},
      {"Cos %t 60 and more", 0.5},  // one operand: further words are ignored
      {"Sin %t 30", 0.5},
      {"Sin %t -90", -1},
      {"Tan %t 45", 1},
      {"CoTan %t 45", 1},
      {"CoTan %t 0", 0},  // 1 / 0 is a fault: 0
      {"ArcCos %t 2", 0},  // held to 1
      {"ArcCos %t -1", 180},
      {"ArcSin %t -0.5", 330},
      {"ArcSin %t -1e-17", 0},  // a hair below 0 is no whole turn
      {"ArcTan %t -1", 315},
      {"ArcTan2 %t 1 -1", 135},
      {"ArcTan2 %t -1 0", 270},
      {"ArcTan2 %t 0 0", 0},
      {"Cosh %t 0", 1},
      {"Tanh %t 0", 0},
      {"Cosh %t 1e6", 7},  // an overflow leaves the value
      {"Sinh %t 1e6", 7},
      {"ArcCosh %t 0.5", 0},  // raised to 1
      {"ArcTanh %t 1", 0},    // no finite result: 0
      {"ArcTanh %t 0", 0},
      {"Power %t 2 10", 1024},
      {"Power %t -8 0.5", 0},
      {"Power %t 0 -1", 0},
      {"Power %t 2 10 3", 7},  // the second operand is the rest of the line
      {"Ln %t 0", 0},
      {"Ln %t 1", 0},
      {"LnXP1 %t 0", 0},
      {"LnXP1 %t -1", 0},
      {"Log10 %t -1", 0},
      {"Log10 %t 1000", 3},
      {"Log2 %t 8", 3},
      {"LogN %t 2 8", 3},
      {"LogN %t 1 5", 0},
      {"Exp %t 0", 1},
      {"Exp %t 1000", 0},
      {"Cos %t x", 7},
      {"Exp $s 1", 7},
  };
  for (const Row& r : rows) {
    ScriptBot b;
    RunLines(b, {"%t = 7", r.line});
    EXPECT_NEAR(b.Num("%t"), r.expected, 1e-9) << r.line;
  }

  ScriptBot b;
  RunLines(b, {"Tan %a 90", "Sinh %b 57.29578", "ArcSinh %c -1", "ArcCosh %d 2"});
  EXPECT_GT(b.Num("%a"), 1e15);  // not a fault
  EXPECT_NEAR(b.Num("%b"), 1.1752, 1e-4);
  EXPECT_NEAR(b.Num("%c"), 360 - std::asinh(1.0) * 180 / M_PI, 1e-9);
  EXPECT_NEAR(b.Num("%d"), std::acosh(2.0) * 180 / M_PI, 1e-9);
}

TEST(ScriptMathTest, PolarAndRectangularForms) {
  ScriptBot b;
  RunLines(b, {"PolFromRec %a %r 0 -2", "PolFromRec %b %s 1 -1", "PolFromRec %c %t 0 0", "PolFromRec %d %u -1 1",
               "RecFromPol %x %y 90 2", "RecFromPol %v %w 210 2", "%e = 7", "%f = 7", "PolFromRec %e %f 1e200 1e200",
               "PolFromRec %e $s 1 1"});
  EXPECT_EQ(b.Num("%a"), 270);
  EXPECT_EQ(b.Num("%r"), 2);
  EXPECT_NEAR(b.Num("%b"), 315, 1e-9);
  EXPECT_NEAR(b.Num("%s"), std::sqrt(2.0), 1e-12);
  EXPECT_EQ(b.Num("%c"), 0);
  EXPECT_EQ(b.Num("%t"), 0);
  EXPECT_NEAR(b.Num("%d"), 135, 1e-9);
  EXPECT_NEAR(b.Num("%x"), 0, 1e-12);
  EXPECT_NEAR(b.Num("%y"), 2, 1e-12);
  EXPECT_NEAR(b.Num("%v"), -std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(b.Num("%w"), -1, 1e-12);
  // A radius that does not fit stores nothing.
  EXPECT_EQ(b.Num("%e"), 7);
  EXPECT_EQ(b.Num("%f"), 7);
}

TEST(ScriptMathTest, Distances) {
  ScriptBot b;
  RunLines(b, {
                  "@a = \"1.000n 2.000w 1.00a\"",
                  "@b = \"1.000s 1.000w 4.00a\"",
                  "~o = \"1.000s 1.000w 4.00a\"",
                  "DistanceNS %a @a @b",
                  "AWDistanceNS %b @a @b",
                  "DistanceWE %c @a @b",
                  "AWDistanceWE %d @a @b",
                  "DistanceV %e @a @b",
                  "Distance %f @a @b extra",
                  "DistanceH %g @a ~o",
                  "%h = 7",
                  "DistanceV %h @a ~o",  // "@" variables only
                  "%i = 7",
                  "Distance %i @a \"1.000s 1.000w 4.00a\"",  // location variables only
              });
  EXPECT_EQ(b.Num("%a"), -20);
  EXPECT_EQ(b.Num("%b"), -2);
  EXPECT_EQ(b.Num("%c"), -10);  // B lies east of A
  EXPECT_EQ(b.Num("%d"), -1);
  EXPECT_EQ(b.Num("%e"), 3);
  EXPECT_NEAR(b.Num("%f"), std::sqrt(20.0 * 20 + 10 * 10 + 3 * 3), 1e-12);
  EXPECT_NEAR(b.Num("%g"), std::sqrt(20.0 * 20 + 10 * 10), 1e-12);
  EXPECT_EQ(b.Num("%h"), 7);
  EXPECT_EQ(b.Num("%i"), 7);
}

// Random numbers come from the seeded generator: a run repeats exactly.
TEST(ScriptMathTest, RandomNumbersStayInTheirRanges) {
  const std::vector<std::string> lines = {
      "Var /s_seen, %bad", "OnChatEvent Draw", "Wait 3600", "End", "Event Draw", "Label draw", "Inc %i",
      "Random %r 5 1", "IfReal %r < 1 %bad = 1", "IfReal %r >= 5 %bad = 1", "RandInt %n 6 1",
      "StringFromInt $s %n", "SListAdd /s_seen $s", "IfInt %n < 1 %bad = 1", "IfInt %n > 6 %bad = 1",
      "IfInt %i < 600 Goto draw", "Random %a 3 3", "RandInt %b 2.5 2.5", "RandG %c 4 0",
      "RandInt %e -2147483648 2147483647", "EndEvent"};
  std::vector<double> firstRun;
  for (int run = 0; run < 2; ++run) {
    ScriptBot b;
    b.RunLines(lines);
    SetRandomSeed(77);  // what the bot drew while it was made differs on its first making
    b.Slice();
    b.Raise(kEventOnChat);
    EXPECT_EQ(b.Num("%i"), 600);
    EXPECT_EQ(b.Num("%bad"), 0);
    std::set<std::string> seen;
    const TqvPointerList* list = b.Script().GetPointerListVar("/s_seen");
    for (int i = 0; i < list->Count(); ++i) seen.insert((*list)[i]);
    EXPECT_EQ(seen, (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(b.Num("%a"), 3);
    EXPECT_EQ(b.Num("%b"), 2);
    EXPECT_EQ(b.Num("%c"), 4);
    EXPECT_GE(b.Num("%e"), -2147483648.0);
    EXPECT_LE(b.Num("%e"), 2147483647.0);
    std::vector<double> values = {b.Num("%r"), b.Num("%e")};
    if (run == 0) {
      firstRun = values;
    } else {
      EXPECT_EQ(values, firstRun);
    }
  }
}

TEST(ScriptMathTest, RandomFaultsAreTheRunsFaults) {
  for (const char* line : {"Random %t -1e308 1e308", "RandInt %t 1e30 1"}) {
    ScriptBot b;
    b.RunLines({line, "Wait 3600", "End"});
    EXPECT_THROW(b.Slice(), EMathError) << line;
    EXPECT_EQ(b.Num("%t"), 0) << line;
  }
}

}  // namespace
}  // namespace script_math_test
}  // namespace qv
