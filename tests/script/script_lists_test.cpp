// String lists: the current-item pointer, the twenty sorts and renumbering,
// and the list commands (lines, items, look-ups, names, comma texts), each
// run by a script on lists the test fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/text.h"
#include "core/string_list.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_events.h"
#include "script_bot.h"

namespace qv {
namespace script_lists_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// Loads a script that declares /s_x, /s_y and /s_db and then runs the lines;
// the lists start as given.
void RunOnLists(ScriptBot& b, const Lines& lines, const Lines& x, const Lines& y = {}) {
  Lines script = {"Var /s_x, /s_y, /s_db"};
  script.insert(script.end(), lines.begin(), lines.end());
  script.push_back("Wait 3600");
  script.push_back("End");
  b.RunLines(script);
  for (const std::string& line : x) b.Script().GetPointerListVar("/s_x")->Add(line);
  for (const std::string& line : y) b.Script().GetPointerListVar("/s_y")->Add(line);
  b.Slice();
}

Lines LinesOf(ScriptBot& b, const std::string& name) {
  Lines out;
  const TqvPointerList* list = b.Script().GetPointerListVar(name);
  for (int i = 0; list && i < list->Count(); ++i) out.push_back((*list)[i]);
  return out;
}

// ---- the pointer ------------------------------------------------------------------------------------------

TEST(PointerListTest, GetPointerClampsToTheList) {
  TqvPointerList list(false);
  EXPECT_EQ(list.GetPointer(), -1);
  list.Add("a");
  list.Add("b");
  list.Add("c");
  for (auto [set, got] : std::vector<std::pair<int, int>>{{0, 0}, {2, 2}, {3, 0}, {8, 0}, {-1, 0}, {-7, 0}}) {
    list.SetPointer(set);
    EXPECT_EQ(list.GetPointer(), got) << set;
    EXPECT_EQ(list.Pointer, got);
  }
}

TEST(ScriptListsTest, TheCurrentItem) {
  ScriptBot b;
  RunOnLists(b,
             {"SListGetPointer /s_y %e",  // empty: 0
              "SListSetPointer /s_x 9", "SListGetPointer /s_x %a", "SListGet /s_x 2 $b", "SListGet /s_x $c",
              "SListGetPointer /s_x %d", "SListGet /s_y 1 $f", "SListSetPointer /s_x 3", "SListSortNames /s_x",
              "SListGet /s_x $g"},
             {"c", "a", "b"});
  EXPECT_EQ(b.Num("%e"), 0);
  EXPECT_EQ(b.Num("%a"), 1);  // 9 is out of range: item 1
  EXPECT_EQ(b.Text("$b"), "a");
  EXPECT_EQ(b.Text("$c"), "a");  // the pointer stays on item 2
  EXPECT_EQ(b.Num("%d"), 2);
  EXPECT_EQ(b.Text("$f"), "");
  EXPECT_EQ(b.Text("$g"), "c");  // sorting keeps the index, not the line
}

TEST(ScriptListsTest, ReplaceInsertDeleteWorkOnTheCurrentItem) {
  ScriptBot b;
  RunOnLists(b,
             {"SListInsert /s_x 5",  // the number is the item: an empty line before item 1
              "SListReplace /s_x 3 two", "SListSetPointer /s_x 4", "SItemInsert /s_x \"before c\"",
              "SListDelete /s_x 1", "SListInsert /s_y first", "SListDelete /s_y", "SListDelete /s_y",
              "SListReplace /s_y x"},
             {"a", "b", "c"});
  EXPECT_EQ(LinesOf(b, "/s_x"), (Lines{"a", "two", "before c", "c"}));
  EXPECT_TRUE(LinesOf(b, "/s_y").empty());
}

// ---- sorts --------------------------------------------------------------------------------------------------

struct SortCase {
  std::string command;
  Lines lines;
  Lines sorted;
};

TEST(ScriptListsTest, SortsTable) {
  const std::vector<SortCase> cases = {
      {"SListSortIntNames /s_x", {"10", "9", "b", "a"}, {"9", "10", "a", "b"}},
      {"DBSortIntNames /s_x", {"10", "9", "b", "a"}, {"9", "10", "a", "b"}},
      {"SListReverseSortIntNames /s_x", {"10", "9", "b", "a"}, {"b", "a", "10", "9"}},
      {"SListReverseSortNumNames /s_x", {"10", "9", "b", "a"}, {"a", "b", "10", "9"}},
      {"SListSortNumNames /s_x", {"x=1", "1e3=2", "2.5", "-1=0"}, {"-1=0", "2.5", "1e3=2", "x=1"}},
      // Texts that some number readers take: never numbers here.
      {"SListSortNumNames /s_x", {"nan", "2", "inf", "0x10", "1"}, {"1", "2", "0x10", "inf", "nan"}},
      // Beyond 32 bits an integer key is text.
      {"SListSortIntNames /s_x", {"abc", "3000000000", "5"}, {"5", "3000000000", "abc"}},
      {"SListSortNumNames /s_x", {"abc", "3000000000", "5"}, {"5", "3000000000", "abc"}},
      {"SListSortNames /s_x", {"gamma=2", "beta", "alpha=1"}, {"alpha=1", "beta", "gamma=2"}},
      {"SListSortNames /s_x", {"B", "a", "_"}, {"a", "B", "_"}},  // upper-cased: "_" after the letters
      {"SListReverseSortNames /s_x", {"gamma=2", "beta", "alpha=1"}, {"gamma=2", "beta", "alpha=1"}},
      {"SListSortUCNames /s_x", {"aa=3", "a!=2", "a%20b=1"}, {"a%20b=1", "a!=2", "aa=3"}},
      {"SListSortDCNames /s_x", {"a-=3", "a%2c=1", "a+=2"}, {"a+=2", "a%2c=1", "a-=3"}},
      {"DBSortStringNames /s_x", {"a-=3", "a%2c=1", "a+=2"}, {"a+=2", "a%2c=1", "a-=3"}},
      {"SListReverseSortUCNames /s_x", {"aa=3", "a!=2", "a%20b=1"}, {"aa=3", "a!=2", "a%20b=1"}},
      {"SListReverseSortDCNames /s_x", {"a-=3", "a%2c=1", "a+=2"}, {"a-=3", "a%2c=1", "a+=2"}},
      {"SListSortField /s_x 2", {"a=x,3", "b=y,1"}, {"b=y,1", "a=x,3"}},
      {"SListSortField /s_x 0", {"b=x", "a=y"}, {"a=y", "b=x"}},
      {"SListSortField /s_x -1", {"b=x", "a=y"}, {"a=y", "b=x"}},
      {"SListSortField /s_x -2", {"b=2", "b=1", "a=9"}, {"a=9", "b=1", "b=2"}},
      {"SListReverseSortField /s_x 1", {"a=x", "b=z", "c=y"}, {"b=z", "c=y", "a=x"}},
      {"SListSortIntField /s_x 3", {"a=1,2,5", "b=1,2", "c=1,2,-3"}, {"c=1,2,-3", "b=1,2", "a=1,2,5"}},
      {"SListReverseSortIntField /s_x 1", {"a=7", "b=x", "c=12"}, {"b=x", "c=12", "a=7"}},
      {"SListSortNumField /s_x 1", {"a=2.5", "b=-1e1", "c=x"}, {"b=-1e1", "a=2.5", "c=x"}},
      {"SListReverseSortNumField /s_x 1", {"a=2.5", "b=y", "c=x", "d=10"}, {"c=x", "b=y", "d=10", "a=2.5"}},
      {"SListSortUCField /s_x 1", {"x=%7A", "y=b"}, {"y=b", "x=%7A"}},        // %7A is z
      {"SListSortDCField /s_x 1", {"a=a%3b", "b=a<"}, {"b=a<", "a=a%3b"}},  // a%3b is a=b: "=" after "<"
      {"DBReverseSortStringField /s_x 1", {"b=a<", "a=a%3b"}, {"a=a%3b", "b=a<"}},
      {"SListSortField /s_x %f", {"a=x,3", "b=y,1"}, {"b=y,1", "a=x,3"}},  // %f holds 2.4
  };
  for (const SortCase& c : cases) {
    ScriptBot b;
    RunOnLists(b, {"%f = 2.4", c.command}, c.lines);
    EXPECT_EQ(LinesOf(b, "/s_x"), c.sorted) << c.command;
  }
}

// Mixed keys in numbers: every order is a strict weak ordering, so a long
// list sorts completely and keeps its lines.
TEST(ScriptListsTest, LongMixedListsSortConsistently) {
  SetRandomSeed(7);
  const char* kTexts[] = {"abc", "nan", "1e999", "-", "x y", " 5 ", "0x1F", "9999999999", "-2147483648", "2147483648"};
  TqvPointerList source(false);
  for (int i = 0; i < 3000; ++i) {
    const std::int64_t pick = RandomInt(4);
    std::string key = pick == 0   ? std::to_string(RandomInt(200) - 100)
                      : pick == 1 ? std::to_string(RandomInt(2000) - 1000) + ".5"
                                  : kTexts[RandomInt(10)];
    source.Add(key + "=" + std::to_string(i));
  }
  for (auto order : {TqvPointerList::TOrder::Int, TqvPointerList::TOrder::IntDown, TqvPointerList::TOrder::Real,
                     TqvPointerList::TOrder::RealDown, TqvPointerList::TOrder::Text}) {
    TqvPointerList list(false);
    list.Assign(source);
    list.SortByName(order);
    ASSERT_EQ(list.Count(), source.Count());
    std::multiset<std::string> before, after;
    for (int i = 0; i < list.Count(); ++i) {
      before.insert(source[i]);
      after.insert(list[i]);
    }
    EXPECT_EQ(before, after);
    // Sorting by the name as a field gives the same keys in the same order
    // (no key is empty, which the field sorts would read as 0).
    TqvPointerList again(false);
    again.Assign(list);
    again.SortByField(-1, order);
    for (int i = 0; i < list.Count(); ++i)
      EXPECT_EQ(TqvPointerList::NamePart(list[i]), TqvPointerList::NamePart(again[i])) << i;
  }
}

TEST(ScriptListsTest, Renumber) {
  ScriptBot b;
  RunOnLists(b, {"SListRenumber /s_x", "DBRenumber /s_y no"}, {"joe=12", "ann", " = x "}, {"joe=12", "ann"});
  EXPECT_EQ(LinesOf(b, "/s_x"), (Lines{"1=joe,12", "2=ann", "3=x"}));
  EXPECT_EQ(LinesOf(b, "/s_y"), (Lines{"1=joe=12", "2=ann"}));
}

// ---- lines ----------------------------------------------------------------------------------------------------

TEST(ScriptListsTest, FillingCopyingAndCleaning) {
  ScriptBot b;
  RunOnLists(b,
             {"SListAdd /s_y \"a b\"", "SListAddLine /s_y $q", "SItemAdd /s_y 7", "SListCount /s_y %a",
              "SListAppend /s_y /s_y", "DBCount /s_y %b", "SListCopy /s_db /s_x", "SListCopy /s_x /s_x",
              "SListNoBlanks /s_db", "SListTrim /s_db", "SListGetCount /s_db %c", "SListNameValueOnly /s_x",
              "SListShuffle /s_x", "SListCount /s_x %d", "SListClear /s_x", "DBClear /s_nothere", "SListCount /s_x %e",
              "SListGetURLParams /s_x \"  q=1 & b = x%20y+z &c=&=5& Q=2 \""},
             {" one=1 ", "", "   ", "two=2", "three"});
  EXPECT_EQ(b.Num("%a"), 3);
  EXPECT_EQ(b.Num("%b"), 6);  // appended to itself: doubled once
  EXPECT_EQ(LinesOf(b, "/s_y"), (Lines{"a b", "", "7", "a b", "", "7"}));
  EXPECT_EQ(LinesOf(b, "/s_db"), (Lines{"one=1", "two=2", "three"}));
  EXPECT_EQ(b.Num("%c"), 3);
  EXPECT_EQ(b.Num("%d"), 2);
  EXPECT_EQ(b.Num("%e"), 0);
  EXPECT_EQ(LinesOf(b, "/s_x"), (Lines{"Q=2", "b=x y z"}));
}

TEST(ScriptListsTest, TextBlocksAndTheMissingOne) {
  ScriptBot b;
  b.Run({"Var /s_x, /s_y",
         "OnLabelNotFoundEvent Missing",
         "SListAddText /s_x Poem",
         "$t = Poem",
         "SListAddText /s_x $t",
         "SListAdd /s_y keep",
         "SListSetText /s_y Nothing",
         "SListCount /s_y %c",
         "Wait 3600",
         "End",
         "Event Missing",
         "GetErrorLine %l",
         "GetErrorCommand $k",
         "GetErrorLabelName $n",
         "GetErrorLabelValue $v",
         "EndEvent",
         "Text Poem",
         "  first line ",
         "EndText x",  // not the end: the trimmed line must be EndText alone
         "endtext",
         "Text Other",
         "x",
         "EndText"});
  b.Slice();
  EXPECT_EQ(LinesOf(b, "/s_x"), (Lines{"  first line ", "EndText x", "  first line ", "EndText x"}));
  EXPECT_EQ(b.Num("%c"), 0);  // emptied, and the block is missing
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], "Action Script file test.txt - error: TEXT not found - \"NOTHING\" - error in line 7");
  // The queued record takes the message, the block word and the list word,
  // in that order, as its label argument, label name and message.
  EXPECT_EQ(b.Num("%l"), 7);
  EXPECT_EQ(b.Text("$k"), "SListSetText");
  EXPECT_EQ(b.Text("$n"), "TEXT not found - NOTHING - error in line 7");
  EXPECT_EQ(b.Text("$v"), "Nothing");
  EXPECT_EQ(b.Script().EventText, "/s_y");
}

// ---- look-ups ----------------------------------------------------------------------------------------------------

TEST(ScriptListsTest, NameValueLookUps) {
  ScriptBot b;
  RunOnLists(b,
             {"SListSetValue /s_y Joe 5", "SListSetValue /s_y joe 7", "SItemSetValue /s_y \" ann \" \" \"",
              "SListSetValue /s_y \"\" 1",
              "%n = 2.5", "SListGetValue /s_x %n $a", "SListGetValue /s_x 2.5 $b", "SItemGetValue /s_x \" x \" $c",
              "DbGetValue /s_x \"a,b\" $d", "SListGetValue /s_x missing $e", "SListGetValue /s_x plain $f",
              "SListGetString /s_x PLAIN %g", "SListGetStringExact /s_x 007 %h", "SListGetString /s_x nope %i",
              "SListDeleteName /s_db joe", "DbDeleteName /s_db \"a,b\""},
             {"2=two", "2.5=two and a half", "x=ex", "a%2b=encoded", "plain", "007"},
             {});
  EXPECT_EQ(LinesOf(b, "/s_y"), (Lines{"joe=7", "ann="}));
  EXPECT_EQ(b.Text("$a"), "two");
  EXPECT_EQ(b.Text("$b"), "two and a half");
  EXPECT_EQ(b.Text("$c"), "ex");
  EXPECT_EQ(b.Text("$d"), "encoded");  // looked up encoded, not decoded
  EXPECT_EQ(b.Text("$e"), "");
  EXPECT_EQ(b.Text("$f"), "");  // a line without "=" has no name
  EXPECT_EQ(b.Num("%g"), 5);
  EXPECT_EQ(b.Num("%h"), 6);
  EXPECT_EQ(b.Num("%i"), 0);
}

TEST(ScriptListsTest, DeleteNameKeepsLinesWithoutEquals) {
  ScriptBot b;
  RunOnLists(b, {"SListDeleteName /s_x JOE", "DbDeleteName /s_y \"a,b\""}, {"joe=1", "joe", "Joe=2", " joe=3", "ann=4"},
             {"a%2b=1", "a,b=2", "c=3"});
  EXPECT_EQ(LinesOf(b, "/s_x"), (Lines{"joe", " joe=3", "ann=4"}));
  EXPECT_EQ(LinesOf(b, "/s_y"), (Lines{"c=3"}));
}

TEST(ScriptListsTest, NamesAndCommaTexts) {
  ScriptBot b;
  RunOnLists(b,
             {"SListGetNames /s_x $a", "DbGetNames /s_y $b", "SListGetNamesSDF /s_x $c", "DbGetNamesSDF /s_y $d",
              "SListGetNamesSDF /s_db $e", "$l = \"\"\"x y\"\",z\"", "GetFirstSDF $f $l", "GetFirstSDF $g $l",
              "GetFirstSDF $h $l", "GetUnusedChar $i \"/\\|~\", \"!@\""},
             {"=empty first", "a b=1", "plain", "c=2", "=", "q\"t=3"}, {"a%2b=1", "c%3d=2"});
  EXPECT_EQ(b.Text("$a"), "a b, c, , q\"t");
  EXPECT_EQ(b.Text("$b"), "a,b, c=d");
  EXPECT_EQ(b.Text("$c"), "\"a b\",c,\"q\"\"t\"");
  EXPECT_EQ(b.Text("$d"), "\"a,b\",c=d");
  EXPECT_EQ(b.Text("$e"), "");
  EXPECT_EQ(b.Text("$f"), "x y");
  EXPECT_EQ(b.Text("$g"), "z");
  EXPECT_EQ(b.Text("$l"), "");
  EXPECT_EQ(b.Text("$h"), "");
  EXPECT_EQ(b.Text("$i"), "$");
}

// The comma text of a list's names is made no further than the limit of a
// value: the first names give the same text, cut where a value is cut.
TEST(ScriptListsTest, NamesOfAHugeListAreTakenOnlyAsFarAsAValueHolds) {
  TStringList lines;
  for (int i = 0; i < 60000; ++i) lines.Add((i % 3 ? "name " : "n") + std::to_string(i) + std::string(40, 'x') + "=v");
  TStringList names;
  for (int i = 0; i < lines.Count(); ++i) names.Add(lines[i].substr(0, lines[i].find('=')));
  const std::string whole = names.CommaText();
  ASSERT_GT(whole.size(), 2 * kMaxScriptText);
  for (std::size_t limit : {std::size_t{0}, std::size_t{100}, std::size_t{4097}, kMaxScriptText}) {
    const std::string text = NamesCommaText(lines, false, limit);
    EXPECT_GT(text.size(), limit);
    // The names past the limit are not taken: one at most, whose quotes and
    // those of the names before at most double the text.
    EXPECT_LE(text.size(), 2 * limit + 120) << limit;
    EXPECT_EQ(whole.compare(0, text.size(), text), 0) << limit;
  }
  EXPECT_EQ(NamesCommaText(lines, false), whole);

  ScriptBot b;
  b.RunLines({"Var /s_x", "$c = \"\"", "SListGetNamesSDF /s_x $c", "Wait 3600", "End"});
  for (int i = 0; i < lines.Count(); ++i) b.Script().GetPointerListVar("/s_x")->Add(lines[i]);
  b.Slice();
  EXPECT_EQ(b.Text("$c"), whole.substr(0, kMaxScriptText));
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_NE(b.Errors[0].find("text longer than 1048576 characters cut"), std::string::npos) << b.Errors[0];
}

// A list that reaches its limit refuses more lines and says so once.
TEST(ScriptListsTest, AFullListRefusesLinesAndSaysSo) {
  ScriptBot b;
  Lines lines = {"Var /s_x"};
  for (int i = 0; i < 8; ++i) lines.push_back("SListAppend /s_x /s_x");
  lines.insert(lines.end(), {"SListCount /s_x %c", "Wait 3600", "End"});
  b.RunLines(lines);
  TqvPointerList* list = b.Script().GetPointerListVar("/s_x");
  list->Add(std::string(1 << 20, 'x'));
  b.Slice();
  EXPECT_EQ(b.Num("%c"), 64);  // 64 MiB: the next doubling is refused
  EXPECT_LE(list->ByteCount(), TqvPointerList::kMaxBytes);
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0], "Action Script file test.txt - error: string list /S_X is full (at most 1000000 lines of "
                         "67108864 characters in all) - nothing added - error in line 8");
}

}  // namespace
}  // namespace script_lists_test
}  // namespace qv
