// Variables of a script: built-ins, declarations, "^" indirection, getters,
// setters, argument readers, the assignment statement and Concat.
#include <gtest/gtest.h>

#include "core/dates.h"
#include "core/report.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/pointer_list.h"
#include "script/script_values.h"
#include "script/time_list.h"
#include "script_harness.h"

namespace qv {
namespace script_vars_test {
namespace {

using qvtest::FakeBot;

// Sources for the tables below.
class ScriptVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bot.LoadLines({
        "Var %half=2.5, %num=7, $txt=12.5, $abc=abc, $more=12.5 more, $name=%count, $bad=1x, %count=3",
        "Var ^ptr=%num, ^pq=$txt, ^pp=^ptr, ^pe, /v_v, /m_m, /s_x, /s_y, /t_x, !day, !eve, &who, ~obj",
        "Var @loc=1.000n 2.000w 3.00a 90:Plaza",
    }));
    ASSERT_TRUE(bot.Errors.empty());
  }
  TqvActionScript& S() { return bot.Script(); }

  FakeBot bot;
};

TEST_F(ScriptVarsTest, BuiltInsAndDeclarations) {
  // 182 built-ins plus the 22 declared above.
  EXPECT_EQ(S().Vars().Count(), 182 + 22);
  int removable = 0;
  S().Vars().ForEach([&](const std::string&, const TqvVarStore::Entry& e) { removable += IsVarRemovable(e); });
  EXPECT_EQ(removable, 0);
  for (const char* name : {"%num", "$z", "^m", "@b", "!q", "&c", "~y"}) EXPECT_TRUE(S().IsVarDefined(name)) << name;
  EXPECT_FALSE(S().IsVarDefined("/t_a"));

  // Names ignore case and blanks; declaring a taken name fails and keeps the value.
  EXPECT_EQ(bot.Num("  %COUNT "), 3);
  EXPECT_FALSE(S().DeclareVar("%Count=9", true, 0));
  EXPECT_EQ(bot.Num("%count"), 3);
  EXPECT_FALSE(S().DeclareVar("%1x=9", true, 0));

  // Values by kind: "%" parses or gives 0, "$" keeps the trimmed text, "^" is not checked.
  EXPECT_TRUE(S().DeclareVar(" %bad = 1x ", true, 0));
  EXPECT_EQ(bot.Num("%bad"), 0);
  EXPECT_TRUE(S().DeclareVar("$sp =  a b  ", true, 0));
  EXPECT_EQ(bot.Text("$sp"), "a b");
  EXPECT_EQ(S().GetMatVar("/m_m")->ToText(), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
  EXPECT_EQ(S().GetVecVar("/v_v")->ToText(), "0 0 0");
  TqvLocation* l = S().GetLocationVar("@loc");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->FormatCoordsAuto(), "1.000n 2.000w 3.00a 90.0\xB0");
  EXPECT_EQ(l->World, "Plaza");
  // "!" variables take the pre-scan's time, any value ignored.
  TDateTime d = 0;
  ASSERT_TRUE(S().GetDateTimeValue("!day", d));
  EXPECT_DOUBLE_EQ(d, VrtNow());
}

TEST_F(ScriptVarsTest, GettersCheckKindAndLeaveOutputUnchanged) {
  double n = -1;
  std::string t = "keep";
  EXPECT_FALSE(S().GetNumValue("$txt", n));
  EXPECT_FALSE(S().GetNumValue("%nope", n));
  EXPECT_FALSE(S().GetNumValue("%1a", n));
  EXPECT_EQ(n, -1);
  EXPECT_FALSE(S().GetAlphaValue("%num", t));
  EXPECT_EQ(t, "keep");
  // Location-like kinds all read as locations; the strict getter wants "@".
  EXPECT_NE(S().GetLocationVar("&who"), nullptr);
  EXPECT_NE(S().GetLocationVar("~obj"), nullptr);
  EXPECT_EQ(S().GetLocationVarStrict("&who"), nullptr);
  EXPECT_NE(S().GetLocationVarStrict("@loc"), nullptr);
  EXPECT_TRUE(S().IsAvatarVar("&WHO"));
  EXPECT_FALSE(S().IsRWXVar("&who"));
  EXPECT_NE(S().GetTimeListVar("/t_x"), nullptr);
  EXPECT_NE(S().GetPointerListVar("/s_x"), nullptr);
  EXPECT_EQ(S().GetPointerListVar("/t_x"), nullptr);
  std::int64_t i = 0;
  EXPECT_TRUE(S().GetIntValue("%half", i));
  EXPECT_EQ(i, 2);  // halves to even
}

TEST_F(ScriptVarsTest, IndirectionFollowsOneStep) {
  double n = 0;
  std::string target;
  ASSERT_TRUE(S().ResolvePacker(" ^PTR ", target));
  EXPECT_EQ(target, "%num");
  EXPECT_TRUE(S().GetNumValue("^ptr", n));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(bot.Text("^pq"), "12.5");
  // ^pp names ^ptr, which is not followed any further.
  EXPECT_FALSE(S().GetNumValue("^pp", n));
  // Setters write through the "^".
  EXPECT_TRUE(S().SetNumVar("^ptr", 5));
  EXPECT_EQ(bot.Num("%num"), 5);
  EXPECT_FALSE(S().SetAlphaVar("^ptr", "x"));
  // IsVarDefined takes the name as it is: no trim, no "^" step.
  EXPECT_TRUE(S().IsVarDefined("^PTR"));
  EXPECT_FALSE(S().IsVarDefined(" ^ptr"));
  EXPECT_FALSE(S().ResolvePacker("%num", target));
}

TEST_F(ScriptVarsTest, SetPackerVar) {
  const struct {
    const char* target;
    bool ok;
    const char* stored;
  } cases[] = {
      {" %count ", true, "%count"},
      {"%anything", true, "%anything"},  // need not exist
      {"^pq", true, "$txt"},             // a "^" target is replaced by its own target
      {"^pp", true, "^ptr"},             // ... one step only
      {"^nope", false, ""},              // not a "^" variable
      {"%1a", false, ""},                // not a name
      {"", true, ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(S().SetPackerVar("^pe", "%num"));  // not empty before the call
    EXPECT_EQ(S().SetPackerVar("^PE", c.target), c.ok) << c.target;
    std::string stored = "?";
    ASSERT_TRUE(S().ResolvePacker("^pe", stored));
    EXPECT_EQ(stored, c.stored) << c.target;
  }
  EXPECT_FALSE(S().SetPackerVar("%num", "%b"));
}

TEST_F(ScriptVarsTest, NumberAndCharacterArguments) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } numbers[] = {
      {"12.5", true, 12.5}, {" -3 ", true, -3}, {"+.5", true, 0.5},   {"5.", true, 5},
      {"1e3", true, 1000},  {"2.5E-1", true, 0.25}, {"%num", true, 7}, {"^ptr", true, 7},
      {".", false, 0},      {"nan", false, 0}, {"inf", false, 0},    {"-inf", false, 0},
      {"0x10", false, 0},   {"1,5", false, 0}, {"", false, 0},       {"1e", false, 0},
      {"1e999", false, 0},  {"%zz", false, 0}, {"$txt", false, 0},     {"1 2", false, 0},
  };
  for (const Case& c : numbers) {
    double v = -99;
    EXPECT_EQ(S().GetNumberArg(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
  }
  std::int64_t i = 0;
  EXPECT_TRUE(S().GetIntegerArg("3.5", i));
  EXPECT_EQ(i, 4);
  EXPECT_TRUE(S().GetIntegerArg("-2.5", i));
  EXPECT_EQ(i, -2);
  EXPECT_FALSE(S().GetIntegerArg("1e300", i));

  struct CharCase {
    const char* text;
    bool ok;
    std::string character;
  } chars[] = {
      {"#65", true, "A"},  {"#0", true, std::string(1, '\0')}, {"#255", true, "\xFF"}, {"#013", true, "\r"},
      {"#256", false, ""}, {"#-1", false, ""}, {"#", false, ""}, {"65", false, ""}, {"#6a", false, ""},
  };
  for (const CharCase& c : chars) {
    std::string out = "?";
    EXPECT_EQ(TqvActionScript::GetCharLiteral(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.character : "?") << c.text;
  }
  EXPECT_EQ(S().GetTextArg(" $TXT "), "12.5");
  EXPECT_EQ(S().GetTextArg(" \"x\" "), " \"x\" ");
}

TEST_F(ScriptVarsTest, KillVar) {
  EXPECT_FALSE(S().KillVar("%a"));      // built-in
  EXPECT_FALSE(S().KillVar("%count"));  // Var declaration
  EXPECT_TRUE(S().DeclareVar("%tmp=1", true, 0));
  EXPECT_TRUE(S().DeclareVar("/s_tmp", true, 0));
  ASSERT_TRUE(S().SetAlphaVar("$name", "%TMP"));
  EXPECT_TRUE(S().KillVar("$name"));  // the name it holds
  EXPECT_FALSE(S().IsVarDefined("%tmp"));
  EXPECT_TRUE(S().IsVarDefined("$name"));
  EXPECT_TRUE(S().KillVar(" /S_TMP "));
  EXPECT_FALSE(S().KillVar("/s_tmp"));
  // A whole-value store makes a "!" variable removable, built-ins too.
  EXPECT_FALSE(S().KillVar("!a"));
  S().FindDateTimeVar("!a")->SetValue(100);
  EXPECT_TRUE(S().KillVar("!a"));
  EXPECT_FALSE(S().IsVarDefined("!a"));
}

// One assignment and the text of the destination afterwards.
struct AssignCase {
  const char* dest;
  const char* source;
  const char* expected;
};

TEST_F(ScriptVarsTest, AssignToText) {
  S().GetVecVar("/v_v")->V = MakeVec3(1, 2.5, -0.125);
  const AssignCase cases[] = {
      {"$s", "3.7", "4"},
      {"$s", "2.5", "2"},
      {"$s", "3.5", "4"},
      {"$s", "-2.5", "-2"},
      {"$s", "\"3.7\"", "3.7"},
      {"$s", "hello world", "hello"},
      {"$s", "\"hello world\"", "hello world"},
      {"$s", "  spaced", "spaced"},
      {"$s", "#65", "A"},
      {"$s", "%half", "2"},
      {"$s", "$txt", "12.5"},
      {"$s", "^pq", "12.5"},  // a "^" naming a "$" reads as that text
      {"$s", "^ptr", "%num"},    // a "^" naming another kind gives the name
      {"$s", "@loc", "1.000n 2.000w 3.00a 90.0\xB0"},
      {"$s", "/v_v", "1 2.5 -0.125"},
      {"$s", "/m_m", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
      {"$s", "1e300", "1E300"},  // too large to round: the general form
      {"$s", "", ""},
      {"$S", "x", "x"},
  };
  for (const AssignCase& c : cases) {
    S().SetAlphaVar("$s", "old");
    S().AssignVar(c.dest, c.source);
    EXPECT_EQ(bot.Text("$s"), c.expected) << c.source;
  }
}

TEST_F(ScriptVarsTest, AssignToNumber) {
  struct Case {
    const char* source;
    double expected;
  } cases[] = {
      {"%half", 2.5}, {"^ptr", 7}, {"$txt", 12.5}, {"$abc", 0}, {"$more", 12.5}, {"7 apples", 7}, {"\"8\"", 8},
      {"nan", 0},  {"0x1", 0}, {"", 0},
  };
  for (const Case& c : cases) {
    S().SetNumVar("%r", 99);
    S().AssignVar("%r", c.source);
    EXPECT_EQ(bot.Num("%r"), c.expected) << c.source;
  }
  // From a date-time: its day number.
  S().FindDateTimeVar("!day")->Value = 45000.25;
  S().AssignVar("%r", "!day");
  EXPECT_EQ(bot.Num("%r"), 45000.25);
  // A destination that does not exist: nothing, not even a new variable.
  S().AssignVar("%nope", "1");
  EXPECT_FALSE(S().IsVarDefined("%nope"));
}

TEST_F(ScriptVarsTest, AssignToIndirection) {
  const AssignCase cases[] = {
      {"^r", "%num", "%num"},
      {"^r", "$name", "%count"},   // a "$" holds the target
      {"^r", "$bad", ""},          // "1x" is no name: left empty
      {"^r", "^ptr", "%num"},      // copied as stored
      {"^r", "^pq", ""},           // ^pq stands for $txt, whose "12.5" is no name
      {"^r", "%num junk", "%num"},
  };
  for (const AssignCase& c : cases) {
    ASSERT_TRUE(S().SetPackerVar("^r", "%half"));
    S().AssignVar(c.dest, c.source);
    std::string stored = "?";
    ASSERT_TRUE(S().ResolvePacker("^r", stored));
    EXPECT_EQ(stored, c.expected) << c.source;
  }
}

TEST_F(ScriptVarsTest, AssignOtherKinds) {
  // "@": a location operand; an empty one changes nothing.
  S().AssignVar("@a", "\"1.500n 2.000e 0.50a\":Other World");
  TqvLocation* a = S().GetLocationVar("@a");
  EXPECT_EQ(a->FormatCoordsAuto(), "1.500n 2.000e 0.50a 0.0\xB0");
  EXPECT_EQ(a->World, "Other World");
  S().AssignVar("@a", ":Nowhere");
  EXPECT_EQ(a->World, "Other World");
  S().AssignVar("@a", "@loc");
  EXPECT_EQ(a->FormatCoordsAuto(), "1.000n 2.000w 3.00a 90.0\xB0");
  EXPECT_EQ(a->World, "Plaza");
  ASSERT_TRUE(S().SetAlphaVar("$c", "5n 5w Moon"));
  S().AssignVar("@a", "$c");  // a word that is not a number names the world
  EXPECT_EQ(a->FormatCoordsAuto(), "5.000n 5.000w 0.00a 0.0\xB0");
  EXPECT_EQ(a->World, "Moon");

  // "~" from a location operand, "/v_" from a location in metres.
  S().AssignVar("~obj", "@loc");
  EXPECT_EQ(S().GetLocationVar("~obj")->GetNS(), 1000);
  S().AssignVar("/v_v", "~obj");
  EXPECT_EQ(S().GetVecVar("/v_v")->ToText(), "20 3 10");

  // "!" copies the value only; the removable flag stays clear.
  S().FindDateTimeVar("!day")->Value = 123.5;
  S().AssignVar("!eve", "!day");
  EXPECT_EQ(S().FindDateTimeVar("!eve")->Value, 123.5);
  EXPECT_FALSE(S().KillVar("!eve"));
  S().AssignVar("!eve", "%num");
  EXPECT_EQ(S().FindDateTimeVar("!eve")->Value, 123.5);

  // "/s_" copies the lines; assigning a list to itself keeps it.
  TqvPointerList* y = S().GetPointerListVar("/s_y");
  y->Add("one");
  y->Add("two");
  S().GetPointerListVar("/s_x")->Add("old");
  S().AssignVar("/s_x", "/s_y");
  EXPECT_EQ(S().GetPointerListVar("/s_x")->CommaText(), "one,two");
  S().AssignVar("/s_y", "^nope");
  S().AssignVar("/s_y", "/S_Y");
  EXPECT_EQ(y->CommaText(), "one,two");

  // "/m_" copies; "/t_" is never assigned.
  S().GetMatVar("/m_m")->M[3][0] = 4;
  ASSERT_TRUE(S().DeclareVar("/m_n", false, 0));
  S().AssignVar("/m_n", "/m_m");
  EXPECT_EQ(S().GetMatVar("/m_n")->ToText(), "1 0 0 0 0 1 0 0 0 0 1 0 4 0 0 1");
  S().AssignVar("/t_x", "/t_x");
  EXPECT_EQ(S().GetTimeListVar("/t_x")->Count(), 0);
}

TEST_F(ScriptVarsTest, Concat) {
  ASSERT_TRUE(S().SetAlphaVar("$a", "x"));
  ASSERT_TRUE(S().SetAlphaVar("$b", "y"));
  S().GetVecVar("/v_v")->V = MakeVec3(1, 0.5, 0);
  const struct {
    const char* list;
    const char* expected;
  } cases[] = {
      {"%half", "2"},
      {"$a, \" and \", $b", "x and y"},
      {"$a $b", "xy"},
      {"a,,b", "ab"},
      {"  a ,  b  ", "ab"},
      {"#65,#66 #67", "ABC"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"\"\"", ""},
      {"@loc", "1.000n 2.000w 3.00a 90.0\xB0"},
      {"/v_v, /m_m", "1 0.5 01 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
      {"^pq", "12.5"},
      {"^ptr", "7"},
      {"%nope $nope", "%nope$nope"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S().ConcatText(c.list), c.expected) << c.list;
  EXPECT_TRUE(bot.Errors.empty());
}

TEST_F(ScriptVarsTest, ConcatReportsWhatItCannotRead) {
  S().SetCurrentLine(2);
  const struct {
    const char* list;
    const char* joined;
  } cases[] = {
      {"$txt, \"open", "12.5"},
      {"a\"b\", c", ""},
      {"x \"q\"y", "x"},
  };
  for (const auto& c : cases) {
    bot.Errors.clear();
    EXPECT_EQ(S().ConcatText(c.list), c.joined) << c.list;
    ASSERT_EQ(bot.Errors.size(), 1u) << c.list;
    EXPECT_EQ(bot.Errors[0], std::string("Action Script file test.txt - error: invalid CONCAT quotes or symbol in: ") +
                                 QuotedForReport(c.list) + " - error in line 3");
  }
}

}  // namespace
}  // namespace script_vars_test
}  // namespace qv
