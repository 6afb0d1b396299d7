// Record fields (key=field,field,... lines) and the list conditions, run by
// scripts on lists the test fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "core/location.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/pointer_list.h"
#include "script_bot.h"

namespace qv {
namespace script_records_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

void RunOnLists(ScriptBot& b, const Lines& lines, const Lines& db, const Lines& x = {}) {
  Lines script = {"Var /s_db, /s_x"};
  script.insert(script.end(), lines.begin(), lines.end());
  script.insert(script.end(), {"Wait 3600", "End"});
  b.RunLines(script);
  for (const std::string& line : db) b.Script().GetPointerListVar("/s_db")->Add(line);
  for (const std::string& line : x) b.Script().GetPointerListVar("/s_x")->Add(line);
  b.Slice();
}

Lines LinesOf(ScriptBot& b, const std::string& name) {
  Lines out;
  const TqvPointerList* list = b.Script().GetPointerListVar(name);
  for (int i = 0; i < list->Count(); ++i) out.push_back((*list)[i]);
  return out;
}

// ---- writing ---------------------------------------------------------------------------------------------

struct WriteCase {
  Lines commands;
  Lines before;
  Lines after;
};

TEST(ScriptRecordsTest, WritingFieldsTable) {
  const std::vector<WriteCase> cases = {
      {{"SListSetField /s_db joe 3 x"}, {}, {"joe=,,x"}},
      {{"SListSetField /s_db k 1 \"\""}, {"k=a,b"}, {"k=,b"}},
      {{"SListSetField /s_db k 1 \"\""}, {"k=a", "z=1"}, {"z=1"}},  // an empty record goes
      {{"SListSetField /s_db K 2 y"}, {"k= a , b , c ", "k=other"}, {"K=a,y,c", "k=other"}},
      {{"SListSetField /s_db k 2 y"}, {"k=", "z=1"}, {"z=1", "k=,y"}},  // a record without fields is appended anew
      {{"$v = \"a,b\"", "DbSetField /s_db k 1 $v"}, {}, {"k=a%2b"}},
      {{"$k = \"a=b\"", "DbSetField /s_db $k 1 \"50%\""}, {}, {"a%3b=50%1"}},
      {{"%n = 2.5", "SListSetField /s_db %n 1 %n"}, {}, {"2=2"}},  // keys and numbers are rounded
      {{"SListSetField /s_db 007 1 007"}, {}, {"7=007"}},            // a literal key is a number
      {{"$a = A", "$c = C", "SListSetFields /s_db k 3 $a - $c"}, {"k=1,2,3,4"}, {"k=A,2,C,4"}},
      {{"$c = C", "SListSetFields /s_db k 3 $a - $c"}, {"k=1,2,3"}, {"k=,2,C"}},  // $a is empty
      {{"$v = \"x,y\"", "DbSetFields /s_db k 2 $v $v"}, {}, {"k=x%2y,x%2y"}},
      {{"SListSetField /s_db k 10001 x"}, {"k=1"}, {"k=1"}},  // a field number too large does nothing
      {{"SListSetFields /s_db k 0 x"}, {"k=1"}, {"k=1"}},
      {{"SListSetField /s_db \" \" 1 x"}, {}, {}},  // an empty key does nothing
      {{"SListAddFields /s_db", "DbAddFields /s_db 1 %a"}, {"k=1"}, {"k=1"}},
  };
  for (const WriteCase& c : cases) {
    ScriptBot b;
    RunOnLists(b, c.commands, c.before);
    EXPECT_EQ(LinesOf(b, "/s_db"), c.after) << c.commands.back();
  }
}

TEST(ScriptRecordsTest, DateTimesAndLocationsAsFields) {
  ScriptBot b;
  RunOnLists(b,
             {"GetDateTime !a 2024 5 17 10 30 0", "@l = \"1.000n 2.000w 3.00a:Park\"", "SListSetField /s_db d 1 !a",
              "SListSetField /s_db p 1 @l", "DbSetField /s_db q 1 @l", "SListGetField /s_db d 1 !b",
              "SListGetField /s_db t 1 !c", "SListGetField /s_db p 1 @m", "DbGetField /s_db q 1 @n",
              "SListGetField /s_db t 1 %x", "SListGetField /s_db t 2 %y"},
             {"t=2024-05-17 10:30:00,abc"});
  TDateTime a = 0, b2 = 0, c = 0;
  ASSERT_TRUE(b.Script().GetDateTimeValue("!a", a));
  ASSERT_TRUE(b.Script().GetDateTimeValue("!b", b2));
  ASSERT_TRUE(b.Script().GetDateTimeValue("!c", c));
  EXPECT_NEAR(b2, a, 1e-9);  // written as a number, read back as one
  EXPECT_EQ(FormatDateTimeYmdHms(c), "2024-05-17 10:30:00");
  EXPECT_EQ(FormatDateTimeYmdHms(a), "2024-05-17 10:30:00");  // read as a date text
  EXPECT_EQ(b.Script().GetPointerListVar("/s_db")->Values("p"), "1.000n 2.000w 3.00a 0.0\xB0 Park");
  const TqvLocation* m = b.Script().GetLocationVar("@m");
  const TqvLocation* n = b.Script().GetLocationVar("@n");
  EXPECT_EQ(m->FormatCoordsAuto() + " " + m->World, "1.000n 2.000w 3.00a 0.0\xB0 Park");
  EXPECT_EQ(n->FormatCoordsAuto() + " " + n->World, "1.000n 2.000w 3.00a 0.0\xB0 Park");
  EXPECT_EQ(b.Num("%x"), 0);  // not a number
  EXPECT_EQ(b.Num("%y"), 0);
}

// ---- reading ------------------------------------------------------------------------------------------------

TEST(ScriptRecordsTest, ReadingFields) {
  ScriptBot b;
  RunOnLists(b,
             {"$a = keep", "$l = keep", "SListSetField /s_db joe 3 x", "SListGetField /s_db joe 1 $a", "SListGetField /s_db joe 3 $b",
              "DbGetField /s_db k 1 $c", "SListGetField /s_db k 1 $d", "SListGetFields /s_db n 4 %e $f xx $g",
              "DbGetFields /s_db k 2 $h $i", "SListGetField /s_db n 2 %j", "SListGetField /s_db none 1 $k",
              "SListGetField /s_db n 1000000000 $l"},
             {"k=a%2b,c%3dd", "n=12.5, two ,x,y"});
  EXPECT_EQ(b.Text("$a"), "");
  EXPECT_EQ(b.Text("$b"), "x");
  EXPECT_EQ(b.Text("$c"), "a,b");
  EXPECT_EQ(b.Text("$d"), "a%2b");
  EXPECT_EQ(b.Num("%e"), 12.5);
  EXPECT_EQ(b.Text("$f"), "two");
  EXPECT_EQ(b.Text("$g"), "y");
  EXPECT_EQ(b.Text("$h"), "a,b");
  EXPECT_EQ(b.Text("$i"), "c=dd");
  EXPECT_EQ(b.Num("%j"), 0);
  EXPECT_EQ(b.Text("$k"), "");
  EXPECT_EQ(b.Text("$l"), "keep");  // left alone: the field number is too large
}

TEST(ScriptRecordsTest, ColumnsRecordTextsAndWholeRecords) {
  ScriptBot b;
  RunOnLists(b,
             {"$h = keep", "$o = keep", "$t = keep", "SListAddField /s_db 1 %a", "SListAddField /s_db 2 $b", "DbAddField /s_db 2 $c", "SListAddField /s_db 0 %d",
              "SListAddField /s_db 0 $e", "$r = \" joe = 1 , 2 \"", "SListRecordGetField $r 0 $f",
              "SListRecordGetField $r 2 %g", "$s = \"no key,here\"", "SListRecordGetField $s 0 $h",
              "SListRecordGetFields $s 2 $i $j", "DBRecordGetField $r 2 $k", "SListGetRecord /s_db 2 $l $m %n $o",
              "DBGetRecord /s_db 4 $p $q", "SListGetRecord /s_db 9 $t $u"},
             {"a=1,", "b=x,y%2z", "plain,9", "c%3d=3,,q", "d=z,w"});
  EXPECT_EQ(b.Num("%a"), 1 + 0 + 3 + 0);  // x is no number; the plain line is no record
  EXPECT_EQ(b.Text("$b"), "y%2z, , w");   // the empty field of a=1, is the first: it adds nothing
  EXPECT_EQ(b.Text("$c"), "y,z, , w");
  EXPECT_EQ(b.Num("%d"), 0);
  EXPECT_EQ(b.Text("$e"), "");
  EXPECT_EQ(b.Text("$f"), "joe");
  EXPECT_EQ(b.Num("%g"), 2);
  EXPECT_EQ(b.Text("$h"), "");
  EXPECT_EQ(b.Text("$i"), "no key");
  EXPECT_EQ(b.Text("$j"), "here");
  EXPECT_EQ(b.Text("$k"), "2");
  EXPECT_EQ(b.Text("$l"), "b");
  EXPECT_EQ(b.Text("$m"), "x");
  EXPECT_EQ(b.Num("%n"), 0);  // y%2z is no number
  EXPECT_EQ(b.Text("$o"), "keep");  // the fields are used up
  EXPECT_EQ(b.Text("$p"), "c=d");
  EXPECT_EQ(b.Text("$q"), "3");
  EXPECT_EQ(b.Text("$t"), "keep");  // there is no line 9
}

// ---- list conditions ------------------------------------------------------------------------------------------

TEST(ScriptRecordsTest, GetValueConditions) {
  ScriptBot b;
  RunOnLists(b,
             {"IfSListGetValue /s_db name Say %a = 1",  // Say is taken as the target
              "IfSListGetValue /s_db name $b %c = 1", "IfSListGetValue /s_db empty $d %e = 1",
              "Else %e = 2", "IfDBGetValue /s_db \"a,b\" $f %g = 1", "IfSListGetValue /s_nolist name $h %i = 1",
              "Else %i = 2", "IfSListGetString /s_db PLAIN %j %k = 1", "IfSListGetStringExact /s_db nope %l %m = 1",
              "Else %m = 2", "IfSListGetString /s_db plain $n %o = 1", "Else %o = 2"},
             {"name=hi", "empty=", "a%2b=enc", "plain"});
  EXPECT_EQ(b.Num("%a"), 1);
  EXPECT_EQ(b.Text("$b"), "hi");
  EXPECT_EQ(b.Num("%c"), 1);
  EXPECT_EQ(b.Num("%e"), 2);
  EXPECT_EQ(b.Text("$f"), "enc");
  EXPECT_EQ(b.Num("%g"), 1);
  EXPECT_EQ(b.Num("%i"), 2);
  EXPECT_EQ(b.Num("%j"), 4);
  EXPECT_EQ(b.Num("%k"), 1);
  EXPECT_EQ(b.Num("%l"), 0);
  EXPECT_EQ(b.Num("%m"), 2);
  EXPECT_EQ(b.Num("%o"), 2);  // the target must be a "%" variable
}

TEST(ScriptRecordsTest, TextConditions) {
  ScriptBot b;
  RunOnLists(b,
             {"$t = \"That was BADLY done, Joe.\"",
              // The first list line found, not the first place in the text.
              "IfSListInString /s_x $t 1 1 %a %b $c %d = 1",
              "IfSListInStringExact /s_x $t 1 1 %e %f $g %h = 1",
              "IfSListInString /s_x $t 3 1 %i %j $k %l = 1",
              "IfSListInString /s_x $t 1 20 %m %n $o %p = 1",
              "IfSListInString /s_x $t 1 24 %v %x $o %r = 1", "Else %r = 2",
              "IfSListInString /s_x \"\" 1 1 %m %n $o %q = 1", "Else %q = 2",
              "IfSListWordInString /s_db $t $r %s = 1", "Else %s = 2",
              "IfNameInString /s_db $t $u $v $w $y %z = 1"},
             {"bad=1"}, {"", "joe", "badly", "BADLY"});
  EXPECT_EQ(b.Num("%a"), 2);  // "joe" is the first line in list order
  EXPECT_EQ(b.Num("%b"), 22);
  EXPECT_EQ(b.Text("$c"), "joe");
  EXPECT_EQ(b.Num("%d"), 1);
  EXPECT_EQ(b.Num("%e"), 4);  // case must match: BADLY
  EXPECT_EQ(b.Num("%f"), 10);
  EXPECT_EQ(b.Text("$g"), "BADLY");
  EXPECT_EQ(b.Num("%i"), 3);
  EXPECT_EQ(b.Num("%j"), 10);
  EXPECT_EQ(b.Num("%p"), 1);  // from position 20: ", Joe." holds joe at 22
  EXPECT_EQ(b.Num("%m"), 2);
  EXPECT_EQ(b.Num("%n"), 22);
  EXPECT_EQ(b.Num("%r"), 2);  // from position 24 there is none
  EXPECT_EQ(b.Num("%v"), 0);
  EXPECT_EQ(b.Num("%q"), 2);
  EXPECT_EQ(b.Num("%s"), 2);  // bad is no word of the text
  EXPECT_EQ(b.Text("$u"), "That was ");
  EXPECT_EQ(b.Text("$v"), "BAD");
  EXPECT_EQ(b.Text("$w"), "LY done, Joe.");
  EXPECT_EQ(b.Text("$y"), "1");
  EXPECT_EQ(b.Num("%z"), 1);
}

// Lists longer than the searches that read the text plainly: the rest are
// looked up in the text's index, and give the same lines and places.
TEST(ScriptRecordsTest, TextConditionsOnLongLists) {
  Lines misses, names;
  for (int i = 0; i < 300; ++i) {
    misses.push_back("joe" + std::to_string(i));  // near misses of the line found
    names.push_back("badl" + std::to_string(i) + "=0");
  }
  Lines x = misses, db = names;
  x.insert(x.end(), {"BADLY", "joe", "badly"});
  db.insert(db.end(), {"Bad=1", "done=2"});
  ScriptBot b;
  RunOnLists(b,
             {"$t = \"That was BADLY done, Joe.\"",
              "IfSListInString /s_x $t 1 1 %a %b $c %d = 1",
              "IfSListInStringExact /s_x $t 1 1 %e %f $g %h = 1",
              "IfSListInString /s_x $t 1 20 %m %n $o %p = 1",
              "IfSListInString /s_x $t 1 24 %v %x $o %r = 1", "Else %r = 2",
              "IfNameInString /s_db $t $u $v $w $y %z = 1"},
             db, x);
  EXPECT_EQ(b.Num("%a"), 301);  // BADLY, found ignoring case
  EXPECT_EQ(b.Num("%b"), 10);
  EXPECT_EQ(b.Text("$c"), "BADLY");
  EXPECT_EQ(b.Num("%e"), 301);
  EXPECT_EQ(b.Num("%f"), 10);
  EXPECT_EQ(b.Num("%m"), 302);  // from position 20 only "Joe" is left
  EXPECT_EQ(b.Num("%n"), 22);
  EXPECT_EQ(b.Num("%p"), 1);
  EXPECT_EQ(b.Num("%r"), 2);
  EXPECT_EQ(b.Num("%v"), 0);
  EXPECT_EQ(b.Text("$u"), "That was ");
  EXPECT_EQ(b.Text("$v"), "BAD");
  EXPECT_EQ(b.Text("$w"), "LY done, Joe.");
  EXPECT_EQ(b.Text("$y"), "1");
  EXPECT_EQ(b.Num("%z"), 1);
}

TEST(ScriptRecordsTest, NameAndWordConditions) {
  ScriptBot b;
  RunOnLists(b,
             {"$t = \"Hello JOE, how are you?\"",
              "IfSListWordInString /s_db $t $a %b = 1",
              "IfSListWordInStringExact /s_db $t $c %d = 1",
              "IfNameWordInString /s_db $t $e $f $g $h %i = 1",
              "IfSListNameWordInString /s_x $t $e $f $g $h %j = 1", "Else %j = 2",
              "IfSListGetNameValue /s_db joe $k $l %m = 1",
              "IfSListGetNameValue /s_db \" ann\" $k $l %n = 1", "Else %n = 2",
              "IfNameInString /s_db $t $e $f $g %o %p = 1", "Else %p = 2"},
             {" ann =3", "joe = 1 ", "JOE=2", "you=x"}, {"hell=5", "ow=6"});
  EXPECT_EQ(b.Text("$a"), " 1 ");  // joe matches JOE ignoring case, before JOE=2
  EXPECT_EQ(b.Num("%b"), 1);
  EXPECT_EQ(b.Text("$c"), "2");
  EXPECT_EQ(b.Num("%d"), 1);
  // Untrimmed names: " ann " and "joe " (with their blanks) are no words.
  EXPECT_EQ(b.Num("%i"), 1);
  EXPECT_EQ(b.Text("$e"), "Hello ");
  EXPECT_EQ(b.Text("$f"), "JOE");
  EXPECT_EQ(b.Text("$g"), ", how are you?");
  EXPECT_EQ(b.Text("$h"), "2");
  EXPECT_EQ(b.Num("%j"), 2);  // hell and ow occur, but not as words
  EXPECT_EQ(b.Text("$k"), "JOE");  // the first name without blanks around it
  EXPECT_EQ(b.Text("$l"), "2");
  EXPECT_EQ(b.Num("%m"), 1);
  EXPECT_EQ(b.Num("%n"), 2);
  EXPECT_EQ(b.Num("%p"), 2);  // %o is no "$" variable
}

}  // namespace
}  // namespace script_records_test
}  // namespace qv
