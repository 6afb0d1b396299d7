// Number and text commands of scripts: the edge cases of rounding, the
// modulo family, guarded and unguarded faults, the word and field styles of
// reading arguments, number pictures, cutting, searching, replacing (also in
// string lists) and the byte-exact encoders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/reason_texts.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script_bot.h"

namespace qv {
namespace script_arithmetic_test {
namespace {

using qvtest::ScriptBot;

// Runs the lines in a first slice, up to a final wait.
void RunLines(ScriptBot& b, std::vector<std::string> lines) {
  lines.insert(lines.begin(), "Var %t, $s, $h, $r, $d, /s_a, /s_b");
  lines.push_back("Wait 3600");
  lines.push_back("End");
  b.RunLines(lines);
  b.Slice();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + " | ";
  return all;
}

TEST(ScriptArithmeticTest, NumberCommands) {
  struct Row {
    std::vector<std::string> lines;
    double expected;  // of %t
  };
  const Row rows[] = {
      // R rounds halves to the even neighbour before Inc and Dec add.
      {{"%t = 2.5", "Inc %t"}, 3},
      {{"%t = 3.5", "Inc %t"}, 5},
      {{"%t = -2.5", "Dec %t"}, -3},
      {{"Add %t 1 2"}, 3},
      {{"Add %t 1e3 .5"}, 1000.5},
      // Word style: the last operand is the rest of the line.
      {{"%t = 7", "Add %t 1 2 3"}, 7},
      {{"%t = 7", "Add %t 1 x"}, 7},
      {{"%t = 7", "Add %t . 1"}, 7},
      {{"Sbt %t 1 2.5"}, -1.5},
      {{"Mul %t 3 -4"}, -12},
      {{"Div %t 7 2"}, 3.5},
      {{"%t = 7", "Div %t 1 0"}, 7},
      {{"%t = 7", "Div %t 1e300 1e-300"}, 7},
      {{"Round %t 2.5"}, 2},
      {{"Round %t 3.5"}, 4},
      {{"Round %t -2.5"}, -2},
      {{"%t = 7", "Round %t 2 3"}, 7},
      {{"Square %t -3"}, 9},
      {{"Root %t -9"}, 3},
      {{"Mod %t -1 12"}, 11},
      {{"%t = 7", "Mod %t 5 0"}, 0},
      {{"Mod %t 7 -3"}, 1},
      {{"Mod %t -2147483648 1"}, 0},
      {{"Mod %t 4294967299 10"}, 3},  // the low 32 bits of the dividend
      {{"%t = 7", "Mod %t 1e30 3"}, 7},  // R's fault is guarded: the old value stays
      {{"ModOne %t 13 12"}, 1},
      {{"ModOne %t 12 12"}, 12},
      {{"ModOne %t 0 12"}, 12},
      {{"ModOne %t 5 0"}, 1},
      {{"ModOne %t -2147483648 7"}, 5},
      {{"ModNeg %t -7 3"}, -1},
      {{"ModNeg %t 7 -3"}, 1},
      {{"%t = 7", "ModNeg %t 5 0"}, 0},
      {{"%t = 7", "ModNeg %t 1e30 3"}, 0},
      {{"Max %t 2 -3"}, 2},
      {{"Min %t 2 -3"}, -3},
      {{"IntAdd %t 2.5 3.5"}, 6},
      {{"IntSbt %t 1 2.5"}, -1},
      {{"IntMul %t 3 -2.5"}, -6},
      {{"IntMul %t 4294967296 4294967296"}, 0},  // wraps on 64 bits
      {{"IntDiv %t 7 -2"}, -3},
      {{"%t = 5", "IntDiv %t 7 0"}, 5},
      {{"%t = 5", "IntDiv %t -9223372036854775808 -1"}, 5},
      {{"Abs %t -4 and more"}, 4},
      // Reals throughout: no integer negation of the smallest 64-bit value.
      {{"Abs %t -9223372036854775808"}, 9223372036854775808.0},
      {{"Abs %t -1e300"}, 1e300},
      {{"Hypot %t 3 4"}, 5},
      {{"%t = 1", "Hypot %t 1e200 1e200"}, 1},
      {{"%n = 2", "Add %t %n %n"}, 4},
  };
  for (const Row& r : rows) {
    ScriptBot b;
    RunLines(b, r.lines);
    EXPECT_EQ(b.Num("%t"), r.expected) << Joined(r.lines);
  }
}

TEST(ScriptArithmeticTest, ATargetOfAnotherKindIsLeftAlone) {
  ScriptBot b;
  RunLines(b, {"$s = x", "Add $s 1 2", "Inc $s", "Length $s abc", "StringAdd %t a b", "Split %t $r a=b ="});
  EXPECT_EQ(b.Text("$s"), "x");
  EXPECT_EQ(b.Num("%t"), 0);
  EXPECT_EQ(b.Text("$r"), "");
}

// Where the language has no guard, a fault is the run's: it leaves the
// command and the bot's tick reports it.
TEST(ScriptArithmeticTest, UnguardedFaultsAreTheRunsFaults) {
  const char* faults[] = {
      "Inc %big",
      "Round %t 1e19",
      "Add %t 1e308 1e308",
      "Square %t 1e200",
      "IntAdd %t 9e18 9e18",
      "StringFromInt $s 1e300",
      "Chr $s 1e30",
      "StringFromReal $s 1 1e30",
      "ErrorCode $s 1e30",
  };
  for (const char* line : faults) {
    ScriptBot b;
    b.RunLines({"Var %t, %big=1e30, $s", line, "Wait 3600", "End"});
    EXPECT_THROW(b.Slice(), EMathError) << line;
    EXPECT_EQ(b.Num("%t"), 0) << line;
    EXPECT_EQ(b.Text("$s"), "") << line;
  }
}

TEST(ScriptArithmeticTest, TextCommands) {
  struct Row {
    std::vector<std::string> lines;
    std::string var, expected;
  };
  const Row rows[] = {
      {{"StringAdd $s \"a b\" c"}, "$s", "a bc"},
      {{"$h = x", "StringAdd $s $h,$h"}, "$s", "xx"},
      {{"StringFromReal $s 3.14159 2"}, "$s", "3.14"},
      {{"StringFromReal $s 3"}, "$s", "3"},
      {{"StringFromReal $s 2.5 0"}, "$s", "3"},  // the picture rounds halves away from zero
      {{"StringFromReal $s 2.25 1"}, "$s", "2.3"},
      {{"StringFromReal $s -0.125 2"}, "$s", "-0.13"},
      {{"StringFromReal $s 1.5 x"}, "$s", "1.5"},  // no usable decimals: up to twelve
      {{"StringFromReal $s 0.1234567890123456"}, "$s", "0.123456789012"},
      {{"StringFromReal $s 1 1e9"}, "$s", "1." + std::string(30, '0')},
      {{"StringFromInt $s 2.5"}, "$s", "2"},
      {{"StringFromInt $s -3.5"}, "$s", "-4"},
      {{"%n = 2.5", "Concat $s \"a b\", %n #65"}, "$s", "a b2A"},
      {{"Chr $s 300"}, "$s", "\xFF"},
      {{"Chr $s -5"}, "$s", std::string(1, '\0')},
      {{"Chr $s 65.4"}, "$s", "A"},
      {{"Length %n \"a b\"", "StringFromInt $s %n"}, "$s", "3"},
      {{"Trim $s \" x \""}, "$s", "x"},
      {{"TrimLeft $s \" x \""}, "$s", "x "},
      {{"TrimRight $s \" x \""}, "$s", " x"},
      {{"Uppercase $s a\xE4z"}, "$s", "A\xE4Z"},
      {{"Lowercase $s A\xC4Z"}, "$s", "a\xC4z"},
      {{"ReverseString $s abc"}, "$s", "cba"},
      {{"HTMLencode $s \"<a&b>\xA0\""}, "$s", "&lt;a&amp;b&gt;&nbsp;"},
      {{"URLencode $s \"a b/c\""}, "$s", "a+b%2Fc"},
      {{"URLencode $s a_Z9\xE9"}, "$s", "a_Z9%E9"},
      {{"URLdecode $s %4x1"}, "$s", "1"},
      {{"URLdecode $s a%41+%4"}, "$s", "aA "},
      {{"DBencode $s \"a,b=c%\""}, "$s", "a%2b%3c%1"},
      {{"DBdecode $s a%2b%3c%1%4"}, "$s", "a,b=c%%4"},
      {{"DBencodeEscape $s \"a,b\" % \\"}, "$s", "a\\%2b"},
      {{"DBencodeEscape $s \"a,b\" %"}, "$s", "a%2b"},
      {{"DBencodeEscape $s"}, "$s", ""},
      {{"Replace $s a.b.c . -"}, "$s", "a-b-c"},
      {{"Replace $s a.b.c \"\" -"}, "$s", "a.b.c"},
      {{"Replace $s aXa x y"}, "$s", "aXa"},  // case-sensitive
      {{"Replace $s aa a aa"}, "$s", "aaaa"},  // inserted text is not scanned again
  };
  for (const Row& r : rows) {
    ScriptBot b;
    RunLines(b, r.lines);
    EXPECT_EQ(b.Text(r.var), r.expected) << Joined(r.lines);
  }
}

TEST(ScriptArithmeticTest, ErrorCodeGivesTheReasonText) {
  ScriptBot b;
  RunLines(b, {"ErrorCode $s 439", "ErrorCode $r 123456"});
  EXPECT_EQ(b.Text("$s"), TMededeling().ReasonText(439));
  EXPECT_EQ(b.Text("$s").rfind("439 ", 0), 0u);
  EXPECT_EQ(b.Text("$r"), "123456");
}

TEST(ScriptArithmeticTest, SplitsSearchesAndCopies) {
  struct Row {
    std::string line;
    std::string head, delim, rest;  // $h, $d, $r
  };
  const Row rows[] = {
      {"Split $h $r x=y=z =", "x", "", "y=z"},
      {"SplitFromEnd $h $r x=y=z =", "x=y", "", "z"},
      {"SplitFromEnd $h $r =z =", "z", "", ""},
      {"Split $h $r abc ;", "abc", "", ""},
      {"Split $h $r abc \"\"", "abc", "", ""},
      {"Split $h $r aXbxc x", "a", "", "bxc"},
      {"SplitExact $h $r aXbxc x", "aXb", "", "c"},
      {"SplitExactFromEnd $h $r aXbxc X", "a", "", "bxc"},
      {"Split $h $r \" a , b \" \",\"", " a ", "", " b "},  // no trimming
      {"SplitAtChars $h $d $r ab;cd \";,\"", "ab", ";", "cd"},
      {"SplitAtChars $h $d $r ab \";,\"", "ab", "", ""},
      {"SplitAtChars $h $d $r ;ab \";,\"", ";ab", "", ""},
      {"SplitAtChars $h $d $r ab; \";,\"", "ab", ";", ""},
      {"SplitAtChars $h $d $r ab \"\"", "ab", "", ""},
      {"SplitAtNumber $h $d $r abc-12.5def", "abc", "-12.5", "def"},
      {"SplitAtNumber $h $d $r x1e5", "x", "1", "e5"},
      {"SplitAtNumber $h $d $r 12", "", "12", ""},
      {"SplitAtNumber $h $d $r \"no digits\"", "no digits", "", ""},
      {"Copy $h hello 0 2", "he", "", ""},
      {"Copy $h hello 9", "", "", ""},
      {"Copy $h hello 2", "ello", "", ""},
      {"Copy $h hello 2 -1", "", "", ""},
      {"Copy $h hello 4 99", "lo", "", ""},
  };
  for (const Row& r : rows) {
    ScriptBot b;
    RunLines(b, {"$h = old", "$d = old", "$r = old", r.line});
    EXPECT_EQ(b.Text("$h"), r.head) << r.line;
    if (r.line.rfind("SplitAt", 0) == 0) {
      EXPECT_EQ(b.Text("$d"), r.delim) << r.line;
    }
    if (r.line.rfind("Copy", 0) != 0) {
      EXPECT_EQ(b.Text("$r"), r.rest) << r.line;
    }
  }

  ScriptBot b;
  RunLines(b, {"Copy $h hello x", "Copy $s hello 1e30", "Pos %a B abcb", "PosExact %b B abcb",
               "Pos %c B abcb 3", "Pos %d b abcb 0", "Pos %e b abcb -1", "Pos %f b abcb 9", "Pos %g \"\" abcb",
               "Pos %h b abcb x"});
  EXPECT_EQ(b.Text("$h"), "");  // Start is required
  EXPECT_EQ(b.Text("$s"), "");  // R's fault is guarded
  const std::vector<std::pair<const char*, double>> positions = {{"%a", 2}, {"%b", 0}, {"%c", 4}, {"%d", 2},
                                                                 {"%e", 0}, {"%f", 0}, {"%g", 0}, {"%h", 2}};
  for (const auto& [name, expected] : positions) EXPECT_EQ(b.Num(name), expected) << name;
}

TEST(ScriptArithmeticTest, ReplaceInStringLists) {
  ScriptBot b;
  RunLines(b, {"SListAdd /s_a x.y", "SListAdd /s_a z", "SListAdd /s_b old", "Replace /s_b /s_a . -",
               "ReplaceInList /s_a /s_a z q", "ReplaceInList $s /s_a z q", "Replace /s_a $s z q"});
  const TqvPointerList* a = b.Script().GetPointerListVar("/s_a");
  const TqvPointerList* dest = b.Script().GetPointerListVar("/s_b");
  ASSERT_EQ(dest->Count(), 2);
  EXPECT_EQ((*dest)[0], "x-y");
  EXPECT_EQ((*dest)[1], "z");
  ASSERT_EQ(a->Count(), 2);
  EXPECT_EQ((*a)[0], "x.y");
  EXPECT_EQ((*a)[1], "q");
  EXPECT_EQ(b.Text("$s"), "");
}

// A replacement that would grow past what a value or a list holds is held
// to it and reported, and costs no more than the limit.
TEST(ScriptArithmeticTest, ReplacingIsBoundedByTheSizeOfValuesAndLists) {
  ScriptBot b;
  const std::string wide(1000, 'w');
  b.RunLines({"Var $big, $wide, /s_a, /s_b", "Replace $big $big a $wide", "SListAdd /s_a $wide",
              "SListAdd /s_b keep", "Replace /s_b /s_a w $big", "Wait 3600", "End"});
  b.Script().SetAlphaVar("$big", std::string(kMaxScriptText, 'a'));
  b.Script().SetAlphaVar("$wide", wide);
  b.Slice();
  EXPECT_EQ(b.Text("$big"), std::string(kMaxScriptText, 'w'));
  ASSERT_EQ(b.Errors.size(), 2u);
  EXPECT_NE(b.Errors[0].find("text longer than 1048576 characters cut - error in line 2"), std::string::npos)
      << b.Errors[0];
  EXPECT_NE(b.Errors[1].find("string list /S_B would hold more than"), std::string::npos) << b.Errors[1];
  const TqvPointerList* dest = b.Script().GetPointerListVar("/s_b");
  ASSERT_EQ(dest->Count(), 1);
  EXPECT_EQ((*dest)[0], "keep");
}

// What the process may map from now on: its present size and `headroom` more.
bool CapAddressSpace(std::size_t headroom) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  const struct rlimit cap = {now + headroom, now + headroom};
  return pages != 0 && ::setrlimit(RLIMIT_AS, &cap) == 0;
}

// Run in a child whose address space has 256 MB to spare: a line naming a
// 1 MB text two thousand times joins no more than a value holds, says the cut
// once, and the Concat forms that speak or search are held the same way.
// The bot goes before the child exits, so its folder goes with it.
int ConcatManyLongTexts() {
  ScriptBot b;
  std::string items;
  for (int i = 0; i < 2000; ++i) items += " $big";
  RunLines(b, {"Var $big", "Wait 1", "Concat $s" + items, "GetUnusedChar $h" + items});
  b.Script().SetAlphaVar("$big", std::string(kMaxScriptText, 'a'));
  if (!CapAddressSpace(std::size_t{256} << 20)) return 2;
  b.Clock().AdvanceMs(2000);
  b.Slice();
  std::string s, h;
  b.Script().GetAlphaValue("$s", s);
  b.Script().GetAlphaValue("$h", h);
  int cuts = 0;
  for (const std::string& e : b.Errors) cuts += e.find("text longer than 1048576 characters cut") != std::string::npos;
  const bool ok = s == std::string(kMaxScriptText, 'a') && h == "/" && cuts == 2 && b.Errors.size() == 2;
  if (!ok)
    std::fprintf(stderr, "$s: %zu characters, $h: %s, errors: %s\n", s.size(), h.c_str(), Joined(b.Errors).c_str());
  return ok ? 0 : 1;
}

TEST(ScriptArithmeticTest, ConcatIsBoundedByTheSizeOfAValue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(ConcatManyLongTexts()), ::testing::ExitedWithCode(0), "");
}

// The fixture of the arithmetic and time-list commands in one line of output.
TEST(ScriptArithmeticTest, TheMixedFixtureGivesItsLine) {
  ScriptBot b;
  b.RunLines({"Var /t_x", "Mod %a -1 12", "ModOne %b 13 12", "StringFromReal $c 2.5 0", "Round %d 2.5",
              "SplitAtNumber $e $f $g abc-12.5def", "PolFromRec %h %i 0 -2", "TItemSet /t_x Joe=Smith x 0",
              "TItemGetValue /t_x JOE=SMITH $j",
              "Concat $s %a,\" \",%b,\" \",$c,\" \",%d,\" [\",$e,\"|\",$f,\"|\",$g,\"] \",%h,\" \",%i,\" \",$j",
              "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Text("$s"), "11 1 3 2 [abc|-12.5|def] 270 2 x");
  EXPECT_TRUE(b.Errors.empty());
}

}  // namespace
}  // namespace script_arithmetic_test
}  // namespace qv
