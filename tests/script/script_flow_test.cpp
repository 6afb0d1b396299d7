// Control flow: jumps, subroutines, escapes, End and Run, variables made and
// removed by name, and the queries of the event and of the last error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "script/action_script.h"
#include "script/script_events.h"
#include "script_bot.h"

namespace qv {
namespace script_flow_test {
namespace {

using qvtest::Distinct;
using qvtest::ScriptBot;
using Lines = std::vector<int>;

const std::string kPrefix = "Action Script file test.txt - error: ";

TEST(ScriptFlowTest, NewVarGosubKillVarElseAndAMissingLabel) {
  ScriptBot b;
  b.Run({
      "NewVar %tmp=1",           // 0
      "IfIsVar %tmp Gosub Report",  // 1
      "KillVar %tmp",            // 2
      "IfIsVar %tmp Goto never", // 3
      "Else Goto missing",       // 4
      "Wait 1",                  // 5
      "End",                     // 6
      "Sub Report",              // 7
      "%a = 10",                 // 8
      "Return",                  // 9
  });
  b.Tick();
  // The last entry is where the next slice resumes.
  EXPECT_EQ(Distinct(b.Trace), (Lines{0, 1, 8, 9, 2, 3, 4, 5}));
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], kPrefix + "LABEL not found - GOTO \"MISSING\" - error in line 5");
  EXPECT_EQ(b.Num("%a"), 10);
  EXPECT_FALSE(b.Script().IsVarDefined("%tmp"));

  b.Trace.clear();
  b.Tick();
  EXPECT_EQ(Distinct(b.Trace), (Lines{5, 6}));  // Wait, then the line after it waits
  EXPECT_TRUE(b.Script().Running);
  b.Tick();
  EXPECT_TRUE(b.Script().Running);  // 1 s has not passed yet
  b.Tick();
  EXPECT_FALSE(b.Script().Running);  // End
  EXPECT_EQ(b.Num("%a"), 0);
}

TEST(ScriptFlowTest, GotoStaysInItsScope) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Heard",  // 0
      "Goto inner",         // 1
      "Gosub S",            // 2
      "Wait 3600",          // 3
      "End",                // 4
      "Sub S",              // 5
      "Goto inner",         // 6: inside S: allowed
      "Label inner",        // 7
      "%a = 7",             // 8
      "Return",             // 9
      "Event Heard",        // 10
      "Goto outer",         // 11
      "EndEvent",           // 12
      "Label outer",        // 13
  });
  b.Slice();
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], kPrefix +
                             "LABEL out of bounds - GOTO \"INNER\" points to line 8 which is outside its scope - "
                             "error in line 2");
  EXPECT_EQ(b.Script().LabelNotFoundQueue.Count(), 0);  // drained by the slice
  b.Slice();  // the main body goes on after the failing line
  EXPECT_EQ(b.Num("%a"), 7);

  b.Raise(kEventOnChat);
  ASSERT_EQ(b.Errors.size(), 2u);
  EXPECT_EQ(b.Errors[1], kPrefix +
                             "LABEL out of bounds - GOTO \"OUTER\" points to line 14 which is outside its scope - "
                             "error in line 12");
  EXPECT_EQ(b.Script().LabelNotFoundQueue.Count(), 1);  // waits for the next drain
}

TEST(ScriptFlowTest, ARecursiveGosubEndsTheScript) {
  ScriptBot b;
  b.Run({
      "Gosub A",  // 0
      "End",      // 1
      "Sub A",    // 2
      "Gosub B",  // 3
      "Return",   // 4
      "Sub B",    // 5
      "Gosub a",  // 6
      "Return",   // 7
  });
  b.Slice();
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], kPrefix + "script aborted due to recursive call or circular reference - GOSUB A - error in line 7");
  EXPECT_FALSE(b.Script().Running);
}

TEST(ScriptFlowTest, MisplacedReturnAndEndEventAreReported) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Heard",  // 0
      "OnErrorEvent Oops",  // 1
      "Return",             // 2
      "EndEvent",           // 3
      "Wait 3600",          // 4
      "End",                // 5
      "Event Heard",        // 6
      "Gosub S",            // 7
      "%h = 1",             // 8: not reached: EndEvent in S ends the run
      "EndEvent",           // 9
      "Sub S",              // 10
      "EndEvent",           // 11
      "Return",             // 12
      "Event Oops",         // 13
      "GetErrorLine %l",    // 14
      "GetErrorCommand $c", // 15
      "GetEventResult %r",  // 16
      "GetEventType %t",    // 17
      "EndEvent",           // 18
  });
  b.Slice();
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], kPrefix + "ENDSUB or RETURN may only be called inside Cmd SUB - error in line 3");
  // Queued, and run by the drain after the slice.
  EXPECT_EQ(b.Num("%l"), 3);
  EXPECT_EQ(b.Text("$c"), "Return");
  EXPECT_EQ(b.Num("%r"), -1);
  EXPECT_EQ(b.Num("%t"), 1);

  b.Slice();
  ASSERT_EQ(b.Errors.size(), 2u);
  EXPECT_EQ(b.Errors[1], kPrefix + "ENDEVENT may only be called inside Cmd the body of an EVENT - error in line 4");
  EXPECT_EQ(b.Script().ErrorQueue.Count(), 0);  // not queued

  b.Raise(kEventOnChat);
  ASSERT_EQ(b.Errors.size(), 3u);
  EXPECT_EQ(b.Errors[2], kPrefix +
                             "ENDEVENT should only be called inside Cmd the body of an EVENT, not in Cmd SUB. Use "
                             "ESCAPE in Cmd SUB to terminate an event handling. - error in line 12");
  EXPECT_EQ(b.Num("%h"), 0);
}

TEST(ScriptFlowTest, EscapeLeavesASubroutineNestAfterItsOutermostGosub) {
  ScriptBot b;
  b.Run({
      "Gosub A",   // 0
      "%a = 1",    // 1
      "Wait 3600", // 2
      "End",       // 3
      "Sub A",     // 4
      "Gosub B",   // 5
      "%b = 1",    // 6
      "Return",    // 7
      "Sub B",     // 8
      "Escape",    // 9
      "Return",    // 10
  });
  b.Slice();
  EXPECT_EQ(b.Script().GetCurrentLine(), 1);
  EXPECT_EQ(b.Script().MainCallStack.Count(), 0);
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 1);
  EXPECT_EQ(b.Num("%b"), 0);
}

TEST(ScriptFlowTest, ResetToAndEscapeToFromAnEventMoveTheMainBody) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Reset",    // 0
      "OnBotChatEvent Leave", // 1
      "Wait 60",              // 2
      "Label here",           // 3
      "%m = %m",              // 4
      "Wait 3600",            // 5
      "End",                  // 6
      "Event Reset",          // 7
      "ResetTo here",         // 8
      "%r = 1",               // 9: the run goes on
      "EndEvent",             // 10
      "Event Leave",          // 11
      "EscapeTo here",        // 12
      "%e = 1",               // 13: not reached
      "EndEvent",             // 14
  });
  b.Slice();
  EXPECT_EQ(b.Script().GetCurrentLine(), 3);
  b.Raise(kEventOnChat);
  EXPECT_EQ(b.Num("%r"), 1);
  EXPECT_EQ(b.Script().GetCurrentLine(), 4);
  b.Slice();  // the Wait was cancelled: the main body runs at once
  EXPECT_EQ(b.Script().GetCurrentLine(), 6);

  b.Raise(kEventOnBotChat);
  EXPECT_EQ(b.Num("%e"), 0);
  EXPECT_EQ(b.Script().GetCurrentLine(), 4);
  EXPECT_TRUE(b.Errors.empty());
}

TEST(ScriptFlowTest, RunReplacesTheScriptAndRestartsIt) {
  ScriptBot b;
  b.Folder().Write("other.txt", "[Head]\r\nType=Script\r\n[Script]\r\n%o = 1\r\nWait 3600\r\nEnd\r\n");
  b.Run({
      "%a = 5",           // 0
      "Run nothere.txt",  // 1: missing: reported, the script is emptied
  });
  b.Slice();
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_NE(b.Errors[0].find("SCRIPT not found or invalid - RUN "), std::string::npos);
  EXPECT_NE(b.Errors[0].find("NOTHERE.TXT\" - error in line 2"), std::string::npos);
  EXPECT_FALSE(b.Script().Running);
  EXPECT_EQ(b.Script().Count(), 0);

  b.Run({"%a = 5", "Run other.txt", "End"});
  b.Slice();
  EXPECT_TRUE(b.Script().Running);
  EXPECT_NE(b.Bot().GetScriptFile().find("other.txt"), std::string::npos);
  EXPECT_EQ(b.Num("%a"), 0);
  b.Slice();
  EXPECT_EQ(b.Num("%o"), 1);

  // A path outside the allowed folders leaves the script as it was.
  b.Central().SetFileAccessRestricted(true);
  b.Run({"Run /etc/hostname", "%a = 2", "Wait 3600", "End"});
  b.Slice();
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_NE(b.Errors[0].find("SCRIPT not found or invalid - RUN \"/ETC/HOSTNAME\""), std::string::npos);
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 2);
  b.Central().SetFileAccessRestricted(false);

  // Without a name the current file runs again from the top with fresh variables.
  b.Run({"%a = %a", "IfIsVar %zz Goto done", "NewVar %zz", "Run", "Label done", "Wait 3600", "End"});
  b.Slice();
  EXPECT_TRUE(b.Script().Running);
  EXPECT_FALSE(b.Script().IsVarDefined("%zz"));
  EXPECT_EQ(b.Script().GetCurrentLine(), 0);
}

// Run of something that is no script file returns at once, the file and the
// reason named in the bot's report; the script sees the usual error.
TEST(ScriptFlowTest, RunOfAPipeADeviceOrWideTextFailsAtOnceNamingTheFile) {
  using namespace std::string_literals;
  ScriptBot b;
  ASSERT_EQ(::mkfifo(b.Folder().File("pipe").c_str(), 0600), 0);
  b.Folder().Write("wide.txt", "\xFF\xFE[\0H\0" "e\0a\0d\0]\0"s);
  b.Folder().Write("plain.txt", "[Head]\r\nType=Text\r\n[Script]\r\nEnd\r\n");
  // One byte past the cap, sparse: nothing of it is read.
  ASSERT_EQ(::truncate(b.Folder().Write("big.txt", "[Head]\r\nType=Script\r\n").c_str(), kMaxScriptFileBytes + 1), 0);
  const struct {
    std::string name, path, why;
  } cases[] = {
      {"pipe", b.Folder().File("pipe"), "is not a regular file"},
      {"/dev/zero", "/dev/zero", "is not a regular file"},
      {"wide.txt", b.Folder().File("wide.txt"), "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
      {"plain.txt", b.Folder().File("plain.txt"), "is no script: its [Head] section lacks Type=Script"},
      {"big.txt", b.Folder().File("big.txt"), "holds more than the 16777216 bytes allowed"},
  };
  for (const auto& c : cases) {
    b.Run({"%a = 5", "Run \"" + c.name + "\"", "%a = 6", "End"});
    b.Slice();
    ASSERT_EQ(b.Errors.size(), 1u) << c.name;
    EXPECT_NE(b.Errors[0].find("SCRIPT not found or invalid - RUN "), std::string::npos) << b.Errors[0];
    EXPECT_NE(b.Errors[0].find(" - error in line 2 (\"" + c.path + "\" " + c.why + ")"), std::string::npos)
        << b.Errors[0];
    EXPECT_FALSE(b.Script().Running);
    EXPECT_EQ(b.Script().Count(), 0);
  }
}

TEST(ScriptFlowTest, VariablesByName) {
  ScriptBot b;
  b.Run({
      "NewVar %tmp=5, $hi=hi, %a",    // 0: %a exists: traced as failed
      "$n = %cnt",                    // 1
      "NewVar $n",                    // 2: the name $n holds
      "%v = %tmp",                    // 3
      "KillVar %tmp, $hi, %a",        // 4: the built-in stays
      "GetVarName ^p, %count",        // 5: %count need not exist
      "GetVarName $w, %count",        // 6
      "NewVar %count=3",              // 7
      "%r = ^p",                      // 8
      "IfIsVar $n %i = 1",            // 9: the name $n holds exists
      "Wait 3600",                    // 10
      "End",                          // 11
  });
  b.Slice();
  EXPECT_EQ(b.CentralTrace, std::vector<std::string>{"newvar %a failed"});
  EXPECT_TRUE(b.Script().IsVarDefined("%cnt"));
  EXPECT_EQ(b.Num("%v"), 5);
  EXPECT_FALSE(b.Script().IsVarDefined("%tmp"));
  EXPECT_FALSE(b.Script().IsVarDefined("$hi"));
  EXPECT_TRUE(b.Script().IsVarDefined("%a"));
  EXPECT_EQ(b.Text("$w"), "%count");
  EXPECT_EQ(b.Num("%r"), 3);
  EXPECT_EQ(b.Num("%i"), 1);
}

}  // namespace
}  // namespace script_flow_test
}  // namespace qv
