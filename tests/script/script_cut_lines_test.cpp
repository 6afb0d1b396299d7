// Lines are cut once and what they name is looked up once: these tests change
// what was cut or looked up while the script runs and check that the script
// sees the change, as it did when every line was read anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/action_script.h"
#include "script/script_exec.h"
#include "script_bot.h"

namespace qv {
namespace script_cut_lines_test {
namespace {

using qvtest::ScriptBot;

TEST(ScriptCutLinesTest, ALineEditedWhileTheScriptRunsRunsAsEdited) {
  ScriptBot b;
  b.Run({"Label top", "Inc %a", "Wait 1", "Goto top", "End"});
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 1);
  b.Script().Lines().Put(1, "Dec %a");
  b.Script().Lines().Put(3, "  Goto   top  ");
  for (int i = 0; i < 3; ++i) {
    b.Clock().AdvanceMs(1100);
    b.Slice();  // the Goto
    b.Slice();  // the step and the Wait
  }
  EXPECT_EQ(b.Num("%a"), -2);
  // A line put in front moves the others; each is cut again where it now stands.
  b.Script().Lines().Insert(0, "Label start");
  b.Script().Lines().Put(2, "$t = edited");
  b.Script().SetCurrentLine(2);
  b.Clock().AdvanceMs(1100);
  b.Slice();
  EXPECT_EQ(b.Text("$t"), "edited");
}

struct LookupCase {
  const char* what;
  std::vector<std::string> lines;  // run in one slice each until "Wait 3600"
  const char* variable;
  double expected;
};

TEST(ScriptCutLinesTest, NamesAreLookedUpAgainWhenVariablesChange) {
  const std::vector<LookupCase> cases = {
      // Made, removed and made again: each Inc reaches the variable that exists then.
      {"remade",
       {"NewVar %xx", "Inc %xx", "KillVar %xx", "NewVar %xx", "Inc %xx", "Inc %xx", "%y = %xx", "Wait 3600", "End"},
       "%y", 2},
      // The "^" step follows the target it has when the line runs.
      {"packer",
       {"Var ^p", "^p = %a", "Label top", "Inc ^p", "Inc %n", "IfInt %n = 2 ^p = %b", "IfInt %n < 4 Goto top",
        "Wait 3600", "End"},
       "%a", 2},
      {"packer target", {"Var ^p", "^p = %a", "Label top", "Inc ^p", "Inc %n", "IfInt %n = 2 ^p = %b",
                         "IfInt %n < 4 Goto top", "Wait 3600", "End"},
       "%b", 2},
      // A variable operand of IfInt is read as it is at each test, a literal once.
      {"operand", {"%l = 3", "Label top", "Inc %n", "IfInt %n = 2 %l = 5", "IfInt %n < %l Goto top",
                        "Wait 3600", "End"},
       "%n", 5},
      // Goto a "$" label follows the text; a label name is found once per pre-scan.
      {"label in a text", {"$t = one", "Goto $t", "Label one", "Inc %n", "$t = two", "IfInt %n < 3 Goto $t",
                           "Label two", "Inc %m", "IfInt %m < 3 Goto one", "Wait 3600", "End"},
       "%n", 3},
      // An assignment whose source is made later reads it once it exists.
      {"late source", {"Label top", "Inc %n", "$s = %late", "IfInt %n = 2 NewVar %late=7", "IfInt %n < 3 Goto top",
                       "%y = $s", "Wait 3600", "End"},
       "%y", 7},
  };
  for (const LookupCase& t : cases) {
    SCOPED_TRACE(t.what);
    ScriptBot b;
    b.RunLines(t.lines);
    for (int i = 0; i < 20; ++i) b.Slice();
    EXPECT_EQ(b.Num(t.variable), t.expected);
    EXPECT_TRUE(b.Errors.empty()) << b.Errors.front();
  }
}

// A nested run that loads another script while a line of the first is being
// run: the first call ends, and the lines it held stay valid until it has.
TEST(ScriptCutLinesTest, ALoadInsideARunLeavesTheRunningLineIntact) {
  ScriptBot b;
  b.Folder().Write("second.txt",
                   "[Head]\r\nType=Script\r\n[Script]\r\n$t = second\r\nInc %n\r\nWait 3600\r\nEnd\r\n");
  b.Run({"$t = first", "IfInt 1 = 1 Run second.txt", "$t = not reached", "End"});
  b.Slice();
  b.Slice();
  EXPECT_EQ(b.Text("$t"), "second");
  EXPECT_EQ(b.Num("%n"), 1);
}

}  // namespace
}  // namespace script_cut_lines_test
}  // namespace qv
