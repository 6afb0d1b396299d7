// Loading, saving and preparing script files: sections and settings, the
// pre-scan's blocks and Var lines, and the structural error lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/string_list.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script_harness.h"

namespace qv {
namespace script_file_test {
namespace {

using qvtest::FakeBot;
using Lines = std::vector<std::string>;

// Reads through the constant overload of Lines(), so taking this copy never touches the editable
// lines, whose use alone changes what the script remembers about having lines.
Lines ScriptLines(const TqvActionScript& s) {
  Lines out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Lines()[i]);
  return out;
}

// Start and end are zero-based line indices and both belong to the block. The null check comes
// first because a failed ASSERT leaves this helper at once, before the pointer is read; the
// calling test still goes on.
void ExpectBlock(const TqvSub* block, int start, int end, const std::string& name) {
  ASSERT_NE(block, nullptr) << name;
  EXPECT_EQ(block->StartLine, start) << name;
  EXPECT_EQ(block->EndLine, end) << name;
}

// Line indices run from 0 (Var) to 10 (EndText): the labels are at 1 and 2, End at 3, the Sub at 4
// to 5, the Event at 6 to 7 and the Text at 8 to 10. The numbers expected in LoaderFixture come
// from this layout, so a line added here shifts them.
const char* const kWp1Body =
    "Var %a=5, $t=a, junk, %b=1\r\n"
    "Label top\r\n"
    "Label TOP\r\n"
    "End\r\n"
    "Sub S1\r\n"
    "Return\r\n"
    "Event E1\r\n"
    "EndEvent\r\n"
    "Text T1\r\n"
    "Label inside\r\n"
    "EndText\r\n";

TEST(ScriptFileTest, LoaderFixture) {
  FakeBot bot;
  // The section name in lower case and the padded type line are deliberate: the loader has to
  // accept both.
  std::string file = std::string("[head]\r\n  type = script  \r\nVersion=1.0\r\n[Settings]\r\nRun=0\r\n[Script]\r\n") +
                     kWp1Body;
  ASSERT_TRUE(bot.Load("wp1.txt", file));
  TqvActionScript& s = bot.Script();

  EXPECT_EQ(bot.Errors, Lines{"Action Script file wp1.txt - error: duplicate LABEL TOP - error in line 3"});
  // A structural error does not make the load fail: Load returned true above, and InitError is
  // what carries the news.
  EXPECT_TRUE(s.InitError);
  EXPECT_TRUE(s.RunOnLoad);  // the key alone counts
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Count(), 11);

  // "%a", "$t" and "%b" are built-in names: declaring them again fails and
  // is skipped like "junk", so only the built-ins exist, with their first values.
  EXPECT_EQ(s.Vars().Count(), 182);
  // The 5 in the Var line is dropped together with the refused declaration, so the built-in keeps
  // 0.
  EXPECT_EQ(bot.Num("%a"), 0);
  EXPECT_EQ(bot.Text("$t"), "");
  EXPECT_EQ(bot.Num("%b"), 0);
  EXPECT_FALSE(s.IsVarDefined("junk"));

  // MainEnd is the index of the End line itself, not of the line after it.
  EXPECT_EQ(s.MainEnd, 3);
  ExpectBlock(s.FindSub("s1"), 4, 5, "S1");
  ExpectBlock(s.Events().Find("E1"), 6, 7, "E1");
  ExpectBlock(s.Texts().Find("t1"), 8, 10, "T1");
  EXPECT_EQ(s.FindEventStart("e1"), 6);
  EXPECT_EQ(s.FindTextStart("T1"), 8);
  // The first of two equal labels is the one kept, so the lookup gives 1 and not 2.
  EXPECT_EQ(s.FindLabel("Top"), 1);
  // A label between Text and EndText is text, not a place to jump to. With the duplicate refused
  // as well, only one label is left to count.
  EXPECT_EQ(s.FindLabel("inside"), -1);
  EXPECT_EQ(s.Labels().Count(), 1);

  // With names of their own the three are declared and "junk" is still skipped.
  std::string own = file;
  // The 22 is the exact length of the text being replaced. If the Var line in kWp1Body changes,
  // the search text and this number must change with it, or the wrong characters are cut out.
  own.replace(own.find("%a=5, $t=a, junk, %b=1"), 22, "%aa=5, $tt=a, junk, %bb=1");
  ASSERT_TRUE(bot.Load("wp1.txt", own));
  EXPECT_EQ(s.Vars().Count(), 182 + 3);
  EXPECT_EQ(bot.Num("%AA"), 5);
  EXPECT_EQ(bot.Text("$tt"), "a");
  EXPECT_EQ(bot.Num("%bb"), 1);
  // The one error is the duplicate label again. Errors do not pile up from load to load, as the
  // empty list after the failed load below shows too.
  EXPECT_EQ(bot.Errors.size(), 1u);

  // The same file without "[Head]" does not load and leaves the script empty.
  ASSERT_FALSE(bot.Load("wp1.txt", std::string("[Settings]\r\nRun\r\n[Script]\r\n") + kWp1Body));
  EXPECT_EQ(s.Count(), 0);
  // A failed load still leaves the built-in variables in place, so "empty" means no lines and no
  // blocks, not an empty variable table.
  EXPECT_EQ(s.Vars().Count(), 182);
  EXPECT_EQ(s.Subs().Count(), 0);
  EXPECT_FALSE(s.InitError);
  EXPECT_TRUE(bot.Errors.empty());
}

TEST(ScriptFileTest, TypeCheck) {
  FakeBot bot;
  const struct {
    const char* head;
    bool loads;
  } cases[] = {
      {"[Head]\r\nType=Script\r\n", true},
      {" [ HEAD ] \r\nTYPE =  \"script\"\r\n", true},
      {"[Head]\r\nType=Scripts\r\n", false},
      {"[Head]\r\nVersion=2.0\r\n", false},
      {"[Other]\r\nType=Script\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Gives the script a line beforehand, so that a refused file is seen to remove the old lines
    // and not merely to add none.
    ASSERT_TRUE(bot.LoadLines({"Say before"}));
    EXPECT_EQ(bot.Load("t.txt", std::string(c.head) + "[Script]\r\nSay hi\r\n"), c.loads) << c.head;
    EXPECT_EQ(ScriptLines(bot.Script()), c.loads ? Lines{"Say hi"} : Lines{}) << c.head;
  }
  // A missing file fails the same way.
  EXPECT_FALSE(bot.Script().LoadFromFile(bot.Folder().File("missing.txt")));
  // A name in the wrong case still finds the file.
  bot.Folder().Write("Mixed.TXT", FakeBot::ScriptFile({"Say x"}));
  EXPECT_TRUE(bot.Script().LoadFromFile(bot.Folder().File("mixed.txt")));
  EXPECT_EQ(ScriptLines(bot.Script()), Lines{"Say x"});
}

TEST(ScriptFileTest, SectionsAndSettings) {
  FakeBot bot;
  // Bare line feeds are used here, where most other tests write carriage return and line feed, so
  // both line endings are covered.
  std::string file =
      "[Head]\n"
      "Type=Script\n"
      "type=script\n"   // the last type line is the one kept
      "Version=9.9\n"
      "[Settings]\n"
      " origin = 10.000n 5.000w 2.00a 90\n"
      "WorldDestructorScript\n"
      "Other=1\n"
      "[Script]\n"
      "  Say one  \n"
      "\n"
      "# comment\n"
      "[settings]\n"  // after [Script]: ignored up to the next [Script]
      "Run=1\n"
      "Say lost\n"
      "[Head]\n"
      "Type=Text\n"
      "[SCRIPT]\n"
      "Say two\n";
  ASSERT_TRUE(bot.Load("s.txt", file));
  TqvActionScript& s = bot.Script();
  // Script lines are kept as written: outer spaces, blank lines and comments stay, since dropping
  // one would shift every later line index. What stands between the second [settings] and [SCRIPT]
  // is gone, and the two script parts are joined.
  EXPECT_EQ(ScriptLines(s), (Lines{"  Say one  ", "", "# comment", "Say two"}));
  // The only Run key stands in the [settings] after [Script], so it has no effect.
  EXPECT_FALSE(s.RunOnLoad);
  EXPECT_TRUE(s.WorldDestructor);
  // The Type=Text further down does not count either, because its [Head] also comes after
  // [Script].
  EXPECT_EQ(s.TypeLine, "type=script");
  // The version in the file is not kept: 9.9 was read, yet the line held for saving says 2.0.
  EXPECT_EQ(s.VersionLine, "Version=2.0");
  // Coordinates are held in thousandths, so 10.000n becomes 10000, and the yaw in tenths of a
  // degree, so 90 becomes 900.
  EXPECT_EQ(s.Origin.GetNS(), 10000);
  EXPECT_EQ(s.Origin.GetYaw(), 900);
  // The origin line is rebuilt from the parsed values and not copied: the key gets its capital,
  // the spacing is evened out, and the yaw gains a decimal and a degree sign, which is the single
  // byte B0.
  EXPECT_EQ(s.OriginLine, "Origin=10.000n 5.000w 2.00a 90.0\xB0");
  EXPECT_EQ(s.GetCurrentLine(), 0);
  EXPECT_EQ(s.WalkStep, 70);
  EXPECT_FALSE(s.Changed);
}

// The file loads by its first type line; a later one that names another type
// is not kept, so the script saves as a script and loads again.
TEST(ScriptFileTest, ALaterTypeLineCannotMakeTheSavedFileUnloadable) {
  // Both [Head] sections stand before [Script], so both are read. Together with
  // SectionsAndSettings this fixes the rule: a later type line replaces the earlier one only if it
  // too names a script.
  FakeBot bot;
  ASSERT_TRUE(bot.Load("t.txt", "[Head]\r\nType=Script\r\n[Head]\r\nType=Text\r\n[Script]\r\nSay hi\r\n"));
  TqvActionScript& s = bot.Script();
  EXPECT_EQ(s.TypeLine, "Type=Script");
  const std::string saved = bot.Folder().File("saved.txt");
  ASSERT_TRUE(s.SaveToFile(saved));
  ASSERT_TRUE(s.LoadFromFile(saved));
  EXPECT_EQ(ScriptLines(s), Lines{"Say hi"});
}

TEST(ScriptFileTest, SaveAndLoadAgain) {
  FakeBot bot;
  ASSERT_TRUE(bot.Load("a.txt", FakeBot::ScriptFile({"Say one", "  Label x  ", "End"},
                                                    {"Origin=1.500s 2.000e 0.50a", "Run", "WorldDestructorScript"})));
  TqvActionScript& s = bot.Script();
  // Set by hand, because a fresh load leaves Changed false and the save could not be seen to clear
  // it.
  s.Changed = true;
  const std::string saved = bot.Folder().File("B.txt");
  ASSERT_TRUE(s.SaveToFile(saved));
  EXPECT_FALSE(s.Changed);
  EXPECT_EQ(s.FileName, saved);
  // Compares the whole file byte for byte. Run and WorldDestructorScript are not written out, and
  // the yaw missing from the source is written as 0.0.
  EXPECT_EQ(bot.Folder().Read("B.txt"),
            "[Head]\r\nType=Script\r\nVersion=2.0\r\n\r\n[Settings]\r\n"
            "Origin=1.500s 2.000e 0.50a 0.0\xB0\r\n\r\n[Script]\r\nSay one\r\n  Label x  \r\nEnd\r\n");

  ASSERT_TRUE(s.LoadFromFile(saved));
  EXPECT_EQ(ScriptLines(s), (Lines{"Say one", "  Label x  ", "End"}));
  // South is negative, so 1.500s becomes -1500; the value has now survived being written and read
  // back.
  EXPECT_EQ(s.Origin.GetNS(), -1500);
  // Both flags were given in the first file but not in the saved one, so this also shows that a
  // load resets them and does not let them linger.
  EXPECT_FALSE(s.RunOnLoad);
  EXPECT_FALSE(s.WorldDestructor);

  // A write that fails changes nothing: a folder stands where the file should be.
  s.Changed = true;
  bot.Folder().Write("blocked.txt/inner", "");
  EXPECT_FALSE(s.SaveToFile(bot.Folder().File("blocked.txt")));
  // Changed and the file name move only after a successful write. Otherwise a script that was
  // never stored would count as saved, under a name that holds no script.
  EXPECT_TRUE(s.Changed);
  EXPECT_EQ(s.FileName, saved);
}

// A script and the error messages its pre-scan reports (without the prefix).
struct ScanCase {
  const char* what;
  Lines lines;
  Lines errors;
};

TEST(ScriptFileTest, StructuralErrors) {
  // Whether a block lies in the main body depends on where that body ends. In the first case there
  // is no End, so the body reaches index 2 and the Sub at index 1 is inside it. In the fourth, the
  // End at index 3 stops the search for the Sub's end, so the Return at index 4 no longer counts.
  const ScanCase cases[] = {
      {"a Sub before any End: the whole script is the main body, no END message",
       {"Say hi", "Sub S", "Return"},
       {"SUB S is contained in MAIN - error in line 2"}},
      {"a Sub before the End",
       {"Sub S", "Return", "End"},
       {"SUB S is contained in MAIN - error in line 1"}},
      {"an Event and a Text in the main body",
       {"Event Ev", "EndEvent", "Text Tx", "EndText", "End"},
       {"EVENT EV is contained in MAIN - error in line 1", "TEXT TX is contained in MAIN - error in line 3"}},
      {"the only Return after the next End",
       {"End", "Sub S", "Say x", "End", "Return"},
       {"SUB S without ENDSUB or RETURN - error in line 2"}},
      {"blocks without their ends",
       {"End", "Event Ev", "Say", "Sub Sb", "Text Tx", "Say"},
       {"EVENT EV without ENDEVENT - error in line 2", "SUB SB without ENDSUB or RETURN - error in line 4",
        "TEXT TX without ENDTEXT - error in line 5"}},
      {"contained and without at once",
       {"Sub S", "End"},
       {"SUB S is contained in MAIN - error in line 1", "SUB S without ENDSUB or RETURN - error in line 1"}},
      {"duplicates in each namespace",
       {"Label a", "Label A ", "End", "Sub Twice", "Return", "Sub twice", "Return", "Event e", "EndEvent",
        "Event E", "EndEvent", "Text t", "EndText", "Text T", "EndText"},
       {"duplicate LABEL A - error in line 2", "duplicate SUB TWICE - error in line 6",
        "duplicate EVENT E - error in line 10", "duplicate TEXT T - error in line 14"}},
      {"one name in each namespace is fine", {"Label x", "End", "Sub x", "Return", "Event x", "EndEvent"}, {}},
  };
  for (const ScanCase& c : cases) {
    FakeBot bot;
    // Loading an empty script first gives it the file name the messages quote. The lines are then
    // added by hand, so the errors come from the one Prepare call below.
    ASSERT_TRUE(bot.Load("scan.txt", FakeBot::ScriptFile({})));
    for (const std::string& l : c.lines) bot.Script().Lines().Add(l);
    bot.Script().Prepare();
    Lines expected;
    for (const std::string& e : c.errors) expected.push_back("Action Script file scan.txt - error: " + e);
    // The whole list is compared, so order matters: messages follow the script's lines, and for
    // one line "contained" comes before "without".
    EXPECT_EQ(bot.Errors, expected) << c.what;
    EXPECT_EQ(bot.Script().InitError, !c.errors.empty()) << c.what;
  }
}

// Twelve thousand Text lines and no EndText: each is found once (the lines
// past the error limit counted) and the lines between them are still scanned. Then one EndText at the end: the
// first Text takes every line up to it as its text.
TEST(ScriptFileTest, ManyTextLinesWithoutEndText) {
  for (bool closed : {false, true}) {
    FakeBot bot;
    ASSERT_TRUE(bot.Load("scan.txt", FakeBot::ScriptFile({})));
    TqvActionScript& s = bot.Script();
    s.Lines().Add("End");
    for (int i = 0; i < 6000; ++i) s.Lines().Add("Text T" + std::to_string(i));
    // End is at index 0 and T0 to T5999 fill 1 to 6000, so this label is at 6001. T6000 to T11999
    // follow at 6002 to 12001, which puts the closing EndText at 12002.
    s.Lines().Add("Label middle");
    for (int i = 6000; i < 12000; ++i) s.Lines().Add("Text T" + std::to_string(i));
    if (closed) s.Lines().Add("EndText");
    s.Prepare();
    if (closed) {
      // Once T0 is closed by the last line, the other 11999 Text lines are merely its content:
      // they open no blocks and cause no errors, and the label between them disappears too.
      EXPECT_TRUE(bot.Errors.empty());
      EXPECT_EQ(s.FindLabel("middle"), -1);
      ExpectBlock(s.Texts().Find("T0"), 1, 12002, "T0");
    } else {
      // Each is found; the first hundred a minute are written, then one line counts the rest.
      ASSERT_EQ(bot.Errors.size(), static_cast<size_t>(kScriptErrorBurst));
      EXPECT_EQ(bot.Errors.front(), "Action Script file scan.txt - error: TEXT T0 without ENDTEXT - error in line 2");
      EXPECT_EQ(bot.Errors.back(), "Action Script file scan.txt - error: TEXT T99 without ENDTEXT - error in line 101");
      // The held lines are counted until their time window has passed, so the clock must move on
      // before the flush writes the summary: 12000 errors less the 100 written leaves 11900.
      bot.Clock().AdvanceMs(kScriptErrorWindowMs);
      s.FlushHeldErrors();
      ASSERT_EQ(bot.Errors.size(), static_cast<size_t>(kScriptErrorBurst) + 1);
      EXPECT_NE(bot.Errors.back().find("(11900 similar lines left out)"), std::string::npos) << bot.Errors.back();
      EXPECT_EQ(s.FindLabel("middle"), 6001);
    }
  }
}

TEST(ScriptFileTest, MainBodyEnd) {
  const struct {
    const char* what;
    Lines lines;
    // The zero-based index of the body's last line, or -1 when there are no lines. In the fourth
    // case End stands at 1, 3 and 6 and the first block opens at 4, so the answer is 3.
    int mainEnd;
  } cases[] = {
      {"no End and no blocks: the whole script", {"Say a", "Say b", "Say c"}, 2},
      {"a script of one line runs", {"Say a"}, 0},
      {"End on the first line closes the body", {"End", "Sub S", "Return"}, 0},
      {"the last End before the first block", {"Say", "End", "Say", "End", "Sub S", "Return", "End"}, 3},
      {"a Sub before any End", {"Say", "Sub S", "Return"}, 2},
      {"an empty script", {}, -1},
  };
  for (const auto& c : cases) {
    FakeBot bot;
    TqvActionScript& s = bot.Script();
    // No file is loaded here: lines put straight into the script and a Prepare are enough to find
    // the end of the body.
    for (const std::string& l : c.lines) s.Lines().Add(l);
    s.Prepare();
    EXPECT_EQ(s.MainEnd, c.mainEnd) << c.what;
  }
  FakeBot bot;
  ASSERT_TRUE(bot.LoadLines({"End", "Sub S", "Return"}));
  EXPECT_TRUE(bot.Errors.empty());
  EXPECT_FALSE(bot.Script().InitError);
  // With End at index 0 the body is that one line, so the Sub at 1 lies outside it and raises no
  // error.
  ExpectBlock(bot.Script().FindSub("S"), 1, 2, "S");
}

TEST(ScriptFileTest, BlockFindersAndTextBlocks) {
  FakeBot bot;
  ASSERT_TRUE(bot.LoadLines({
      "  # Label notALabel",   // 0
      "Label   spaced name ",  // 1
      "End",                   // 2
      "Sub S",                 // 3
      "Return",                // 4
      "Label inSub",           // 5
      "  endsub  ",            // 6  the last one before the next block
      "Event E",               // 7
      "EndEvent",              // 8
      "ENDEVENT",              // 9
      "Text T",                // 10
      "Var %qq=1",             // 11 never scanned
      "Label inText",          // 12
      "EndText",               // 13 the first EndText counts
      "Var %rr=2, , %ss=3",    // 14 an empty definition ends the list
      "EndText",               // 15
      "Text t",                // 16 a duplicate is skipped as well
      "Label inDuplicate",     // 17
      "EndText",               // 18
      "Text Open",             // 19 no EndText: the lines after it are scanned
      "Label afterOpen",       // 20
  }));
  TqvActionScript& s = bot.Script();
  EXPECT_EQ(bot.Errors, (Lines{"Action Script file test.txt - error: duplicate TEXT T - error in line 17",
                               "Action Script file test.txt - error: TEXT OPEN without ENDTEXT - error in line 20"}));
  // Subs and Events run to their last closing line before the next block, so the Sub passes over
  // the Return at 4 and ends at 6. A Text stops at its first EndText, 13, although another follows
  // at 15.
  ExpectBlock(s.FindSub("s"), 3, 6, "S");
  ExpectBlock(s.Events().Find("e"), 7, 9, "E");
  ExpectBlock(s.Texts().Find("t"), 10, 13, "T");
  EXPECT_EQ(s.Texts().Find("T")->Name, "T");
  EXPECT_EQ(s.FindLabel("spaced name"), 1);
  // Lookups ignore case but the stored name keeps its spelling. Outer spaces are trimmed and the
  // one inside the name remains.
  EXPECT_EQ(s.Labels().Find("SPACED NAME")->Name, "spaced name");
  // Labels inside a Sub go into the same table as those of the main body; only Text blocks hide
  // theirs.
  EXPECT_EQ(s.FindLabel("insub"), 5);
  EXPECT_EQ(s.FindLabel("afterOpen"), 20);
  for (const char* missing : {"notALabel", "inText", "inDuplicate"}) EXPECT_EQ(s.FindLabel(missing), -1) << missing;
  EXPECT_FALSE(s.IsVarDefined("%qq"));
  EXPECT_TRUE(s.IsVarDefined("%rr"));
  EXPECT_FALSE(s.IsVarDefined("%ss"));

  EXPECT_EQ(s.FindSubEnd(3), 6);
  EXPECT_EQ(s.FindEventEnd(7), 9);
  EXPECT_EQ(s.FindTextEnd(10), 13);
  // The finders take the index of the block's opening line and return -1 if nothing closes it.
  EXPECT_EQ(s.FindTextEnd(19), -1);
  std::string where;
  EXPECT_TRUE(s.DescribeBlockAt(1, where));
  EXPECT_EQ(where, "MAIN");
  EXPECT_TRUE(s.DescribeBlockAt(5, where));
  EXPECT_EQ(where, "SUB S");
  EXPECT_TRUE(s.DescribeBlockAt(8, where));
  EXPECT_EQ(where, "EVENT E");
  // The End that closes the main body, at 2, and a line within a Text block, at 11, belong to no
  // block that can be described.
  EXPECT_FALSE(s.DescribeBlockAt(2, where));
  EXPECT_FALSE(s.DescribeBlockAt(11, where));
}

TEST(ScriptFileTest, PrepareStartsFromACleanState) {
  int released = 0, lastReleased = 0;
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  std::vector<int> freed;
  s.FreeSqlConnector = [&](int h) { freed.push_back(h); };
  ASSERT_TRUE(bot.LoadLines({"Var %num=1", "End", "Event Ev", "EndEvent"}));
  // Taken after the load, which prepares the script itself, so that the rise checked later comes
  // from the explicit Prepare alone.
  const auto generation = s.Generation();

  // From here to the clock step, each piece of state that a run can leave behind is made to differ
  // from its fresh value, so that a reset which does nothing would show.
  s.SetNumVar("%num", 9);
  s.DeclareVar("%extra", true, 0);
  s.EventHandlerByName("OnChatEvent")->AssignEvent("EV", s.Events());
  s.Timeouts.AddObject("t", TqvDateTime::CreateAt(1));
  s.ErrorQueue.AddObject("e", new TqvASError);
  s.AddSqlConnector(4);
  s.AddSqlConnector(7);
  // Handle 4 is added a second time on purpose: it must be held once and released once, which is
  // why the freed list is 4, 7.
  s.AddSqlConnector(4);
  s.Settings.Placeholders = false;
  s.Settings.BlimpTerMinAlt = 99;
  s.ConMsgColor = 255;
  s.EventResult = 5;
  s.EventAnswers.Add("a");
  s.WaitUntil = 1;
  s.SetCurrentLine(3);
  s.Running = true;
  // Moves the time on, so that a "!z" still left from the load would be a minute behind the value
  // compared below.
  bot.Clock().AdvanceSeconds(60);

  s.Prepare();
  // The pre-scan runs the Var line again, so the 9 set by the script gives way to the declared 1,
  // while a variable declared only at run time disappears.
  EXPECT_EQ(bot.Num("%num"), 1);
  EXPECT_FALSE(s.IsVarDefined("%extra"));
  EXPECT_FALSE(s.EventHandlerById(100)->IsBound());
  EXPECT_EQ(s.Timeouts.Count(), 0);
  EXPECT_EQ(s.ErrorQueue.Count(), 0);
  EXPECT_EQ(freed, (std::vector<int>{4, 7}));
  EXPECT_EQ(s.SqlConnectorCount(), 0);
  EXPECT_TRUE(s.Settings.Placeholders);
  EXPECT_EQ(s.Settings.BlimpTerMinAlt, 5);
  EXPECT_EQ(s.ConMsgColor, 255);  // the script's own colour survives
  EXPECT_EQ(s.EventResult, 0);
  EXPECT_EQ(s.EventAnswers.Count(), 0);
  EXPECT_EQ(s.WaitUntil, 0);
  EXPECT_EQ(s.GetCurrentLine(), 0);
  EXPECT_TRUE(s.Running);  // only loads, stops and ends clear it
  EXPECT_GT(s.Generation(), generation);
  TDateTime d = 0;
  ASSERT_TRUE(s.GetDateTimeValue("!z", d));
  EXPECT_DOUBLE_EQ(d, VrtNow());

  // Clear empties everything but still leaves the built-ins.
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  // Unlike Prepare, Clear does stop the script, and with no lines left the current line becomes -1
  // instead of 0.
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.GetCurrentLine(), -1);
  EXPECT_EQ(s.Vars().Count(), 182);

  // An input provider gets its open request back at every pre-scan and at the end.
  {
    TqvActionScript withInput(
        [](const std::string&, const std::string&, const std::string&, const std::string&, bool, std::string&,
           bool&) { return 1; },
        [&](int handle) {
          // The counters are declared outside the inner block because this callback runs once more
          // when the script is destroyed at its end.
          ++released;
          lastReleased = handle;
        });
    ASSERT_TRUE(withInput.HasInputProvider());
    withInput.InputHandle = 12;
    withInput.InputWaiting = true;
    withInput.Prepare();
    EXPECT_EQ(lastReleased, 12);
    EXPECT_EQ(withInput.InputHandle, -1);
    EXPECT_FALSE(withInput.InputWaiting);
    // Forgets the release made by Prepare, so that the count after the block covers the destructor
    // alone. That call happens even with no request open and passes -1.
    released = 0;
  }
  EXPECT_EQ(released, 1);
  EXPECT_EQ(lastReleased, -1);
  // Having a provider depends on the function that opens a request; one that only releases is not
  // enough.
  EXPECT_FALSE(TqvActionScript(nullptr, [](int) {}).HasInputProvider());
}

TEST(ScriptFileTest, ErrorPrefixAndCurrentLine) {
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  // Without a file name the prefix simply has nothing between its two spaces.
  EXPECT_EQ(s.GetErrorPrefix(), "Action Script file  - error: ");
  // The folder is cut off at a backslash as well as at a slash, whatever system the test runs on.
  s.FileName = "C:\\bots\\b1\\Greeter.txt";
  EXPECT_EQ(s.GetErrorPrefix(), "Action Script file Greeter.txt - error: ");
  s.FileName = "/srv/bots/x.txt";
  s.ReportError("boom");
  EXPECT_EQ(bot.Errors, Lines{"Action Script file x.txt - error: boom"});

  ASSERT_TRUE(bot.LoadLines({"a", "b", "c"}));
  // A line outside the script is clamped and not refused: with three lines, 7 becomes the last
  // index, 2, and anything below zero becomes -1.
  s.SetCurrentLine(7);
  EXPECT_EQ(s.GetCurrentLine(), 2);
  EXPECT_EQ(s.LineBeingRun(), 2);
  s.SetCurrentLine(-5);
  EXPECT_EQ(s.GetCurrentLine(), -1);
}

TEST(ScriptFileTest, EventSlotsBindByBlockName) {
  FakeBot bot;
  ASSERT_TRUE(bot.LoadLines({"End", "Event Greet", "EndEvent"}));
  TqvActionScript& s = bot.Script();
  TqvEventHandler* chat = s.EventHandlerByName("onchatevent");
  ASSERT_EQ(chat, s.EventHandlerById(100));
  // Two event names can lead to the same handler, so binding through one also changes what the
  // other finds.
  EXPECT_EQ(s.EventHandlerByName("OnBossChatEvent"), s.EventHandlerByName("OnUIChatEvent"));
  EXPECT_EQ(s.EventHandlerByName(""), nullptr);
  EXPECT_EQ(s.EventHandlerById(99), nullptr);

  // The name is matched without regard to case or outer spaces, and the handler then takes over
  // the block's own spelling.
  chat->AssignEvent(" GREET ", s.Events());
  EXPECT_EQ(chat->BlockName, "Greet");
  EXPECT_EQ(chat->StartLine, 1);
  EXPECT_EQ(chat->EndLine, 2);
  chat->Clear();
  EXPECT_EQ(chat->RunStart, 1);
  EXPECT_EQ(chat->RunEnd, 2);
  // Assigning a name that no block has removes the earlier binding instead of keeping it.
  chat->AssignEvent("Nothing", s.Events());
  EXPECT_FALSE(chat->IsBound());
  EXPECT_EQ(chat->BlockName, "");
}

// The script's count of its lines, which every event a bot hears asks, is
// answered without the lines while the script surely has none: it must follow
// every way lines come and go, the editable lines included.
TEST(ScriptFileTest, TheLineCountFollowsEveryWayLinesComeAndGo) {
  FakeBot bot;
  TqvActionScript& s = bot.Script();
  struct Step {
    const char* what;
    std::function<void()> apply;
  };
  // The steps share one script and each starts from what the one before left, so their order is
  // part of the test. Taking out the last line, for instance, needs the line inserted just before,
  // and the failed load must empty a script that had lines.
  const Step steps[] = {
      {"a new script", [] {}},
      {"cleared while empty", [&] { s.Clear(); }},
      {"a line added to the editable lines", [&] { s.Lines().Add("End"); }},
      {"cleared", [&] { s.Clear(); }},
      {"a line put in, then prepared", [&] { s.Lines().Insert(0, "Say hi"); s.Prepare(); }},
      {"its last line taken out", [&] { s.Lines().Delete(0); }},
      {"prepared without lines", [&] { s.Prepare(); }},
      {"loaded with lines", [&] { ASSERT_TRUE(bot.Load("a.txt", FakeBot::ScriptFile({"Say hi", "End"}))); }},
      {"loaded without lines", [&] { ASSERT_TRUE(bot.Load("b.txt", "[Head]\r\nType=Script\r\n[Script]\r\n")); }},
      {"loaded with lines again", [&] { ASSERT_TRUE(bot.LoadLines({"End"})); }},
      {"a failed load", [&] { EXPECT_FALSE(s.LoadFromFile(bot.Folder().File("missing.txt"))); }},
  };
  for (const Step& step : steps) {
    step.apply();
    // Read through the constant lines: the editable ones would raise the flag kept.
    EXPECT_EQ(s.Count(), std::as_const(s).Lines().Count()) << step.what;
  }
}

}  // namespace
}  // namespace script_file_test
}  // namespace qv
