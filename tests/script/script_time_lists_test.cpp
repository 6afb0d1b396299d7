// Time lists of scripts on the manual program clock: item names, lifetimes,
// the purge that every item command runs first and the count that does not,
// the default lifetime, and the limits of what a list holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/time_list.h"
#include "script_bot.h"

namespace qv {
namespace script_time_lists_test {
namespace {

using qvtest::ScriptBot;

// The lines run in slices cut by their Wait lines; after each slice the clock
// moves on by the seconds given (and a millisecond, so the wait is over), in order.
void RunSteps(ScriptBot& b, std::vector<std::string> lines, const std::vector<double>& pauses) {
  lines.insert(lines.begin(), "Var /t_seen, /t_x");
  lines.push_back("Wait 3600");
  lines.push_back("End");
  b.RunLines(lines);
  b.Slice();
  for (double seconds : pauses) {
    b.Clock().AdvanceMs(static_cast<std::int64_t>(seconds * 1000) + 1);
    b.Slice();
  }
  EXPECT_TRUE(b.Errors.empty());
}

TEST(ScriptTimeListsTest, NamesAreFoldedAndLiveForTheDefaultLifetime) {
  ScriptBot b;
  RunSteps(b,
           {"TItemSet /t_seen Joe=Smith x 0", "TItemGetValue /t_seen JOE=SMITH $a", "TItemGetTimeout /t_seen joe_smith %a",
            "Wait 59", "TItemGetValue /t_seen joe_SMITH $b", "Wait 2", "TItemGetValue /t_seen JOE=SMITH $c"},
           {59, 2});
  EXPECT_EQ(b.Text("$a"), "x");
  EXPECT_EQ(b.Num("%a"), 60);
  EXPECT_EQ(b.Text("$b"), "x");
  EXPECT_EQ(b.Text("$c"), "");
  const TqvTimeList* list = b.Script().GetTimeListVar("/t_seen");
  EXPECT_EQ(list->Count(), 0);
}

TEST(ScriptTimeListsTest, AnItemIsGoneAfterItsLifetimeButCountedUntilTheNextItemCommand) {
  ScriptBot b;
  RunSteps(b,
           {"TItemSet /t_x a 1 30", "TItemSet /t_x b 2 30", "Wait 31", "TListCount /t_x %a", "TListGetCount /t_x %b",
            "TItemGetValue /t_x a $a", "TItemGetTimeout /t_x a %c", "TListCount /t_x %d"},
           {31});
  EXPECT_EQ(b.Num("%a"), 2);  // expired, not purged yet
  EXPECT_EQ(b.Num("%b"), 2);
  EXPECT_EQ(b.Text("$a"), "");
  EXPECT_EQ(b.Num("%c"), 0);
  EXPECT_EQ(b.Num("%d"), 0);
}

TEST(ScriptTimeListsTest, LifetimesOfSetAndSetTimeout) {
  ScriptBot b;
  RunSteps(b,
           {
               "TItemSet /t_x a one 10",
               "Wait 4",
               "TItemSet /t_x a two 0",      // the text changes, the expiry stays: 6 s left
               "TItemGetTimeout /t_x a %a",
               "TItemSet /t_x b one 10",
               "TItemSet /t_x b two 5",      // restarts at 5 s
               "TItemGet /t_x b $b %b",
               "TItemSetTimeout /t_x c 20",  // a new item with an empty text
               "TItemGet /t_x c $c %c",
               "TItemSetTimeout /t_x a 0",   // 0 keeps the expiry
               "TItemGetTimeout /t_x a %d",
               "TItemSetTimeout /t_x a 100",
               "TItemGetTimeout /t_x a %e",
               "TItemSetValue /t_x d new",   // a new item lives the default 60 s
               "TItemGetTimeout /t_x d %f",
               "TItemGetValue /t_x a $a",
               "TItemSet /t_x e value",      // seconds are required
               "TItemGetValue /t_x e $e",
           },
           {4});
  EXPECT_EQ(b.Num("%a"), 6);
  EXPECT_EQ(b.Text("$b"), "two");
  EXPECT_EQ(b.Num("%b"), 5);
  EXPECT_EQ(b.Text("$c"), "");
  EXPECT_EQ(b.Num("%c"), 20);
  EXPECT_EQ(b.Num("%d"), 6);
  EXPECT_EQ(b.Num("%e"), 100);
  EXPECT_EQ(b.Num("%f"), 60);
  EXPECT_EQ(b.Text("$a"), "two");
  EXPECT_EQ(b.Text("$e"), "");
}

TEST(ScriptTimeListsTest, NumbersNameTheirRoundedValue) {
  ScriptBot b;
  RunSteps(b,
           {"%n = 7.2", "TItemSet /t_x 007 seven 30", "TItemGet /t_x 7 $a %a", "TItemGetValue /t_x %n $b",
            "TItemGetValue /t_x 7.2 $c", "$w = 7", "TItemGetValue /t_x $w $d", "TItemGet /t_x 7 $e %z %y",
            "TItemGet /t_x 7 %e %f", "TItemRemove /t_x 7.4", "TItemGetValue /t_x 7 $f", "TItemSet /t_x \"\" x 10",
            "TListCount /t_x %g"},
           {});
  EXPECT_EQ(b.Text("$a"), "seven");
  EXPECT_EQ(b.Num("%a"), 30);
  EXPECT_EQ(b.Text("$b"), "seven");
  EXPECT_EQ(b.Text("$c"), "seven");
  EXPECT_EQ(b.Text("$d"), "seven");
  EXPECT_EQ(b.Text("$e"), "seven");  // a number target is no text target: the first TItemGet only
  EXPECT_EQ(b.Num("%f"), 0);
  EXPECT_EQ(b.Text("$f"), "");
  EXPECT_EQ(b.Num("%g"), 0);  // an empty name is ignored
}

TEST(ScriptTimeListsTest, TheDefaultLifetime) {
  ScriptBot b;
  RunSteps(b,
           {"TListGetTimeout /t_x %a", "TListSetTimeout /t_x -30", "TListGetTimeout /t_x %b", "TListSetTimeout /t_x 0",
            "TItemSetValue /t_x a x", "TListCount /t_x %c", "Wait 0", "TItemGetValue /t_x a $a",
            "TListSetTimeout /t_x 1e30", "TListSetTimeout /t_x 90 5", "TListGetTimeout /t_x %d", "TListClear /t_x",
            "TItemSet /t_x b x 0", "TItemSet /t_x c x 0", "TListClear /t_x", "TListCount /t_x %e"},
           {0});
  EXPECT_EQ(b.Num("%a"), 60);
  EXPECT_EQ(b.Num("%b"), 30);  // the absolute value
  EXPECT_EQ(b.Num("%c"), 1);
  EXPECT_EQ(b.Text("$a"), "");  // made with no lifetime, gone at the next purge
  EXPECT_EQ(b.Num("%d"), 90);   // the number is cut at the blank
  EXPECT_EQ(b.Num("%e"), 0);
}

// Lifetimes are absolute times: they run on while the script waits, and a
// purge of many items keeps the live ones in order.
TEST(ScriptTimeListsTest, ThePurgeKeepsTheLiveItemsInOrder) {
  ManualClock clock(45352.5);
  ScopedClock scope(clock);
  TqvTimeList list(true);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(list.SetItem("item" + std::to_string(1000 + i), std::to_string(i), i % 2 == 0 ? 10 : 100),
              TqvTimeList::TSetResult::Done);
  clock.AdvanceMs(11000);
  EXPECT_EQ(list.Count(), 1000);
  list.PurgeExpired();
  ASSERT_EQ(list.Count(), 500);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(list[i], "item" + std::to_string(1001 + 2 * i));
  EXPECT_EQ(list.GetItemValue("ITEM1999"), "999");
  EXPECT_EQ(list.GetItemExpiry("item1998"), 0);
  // Within a second of the expiry of the others.
  EXPECT_NEAR((list.GetItemExpiry("item1001") - VrtNow()) * 86400, 89, 1e-6);
}

TEST(ScriptTimeListsTest, AFullListRefusesNewTextsAndSaysSoOnce) {
  ScriptBot b;
  b.RunLines({"Var /t_x, $big", "OnChatEvent Fill", "Wait 3600", "End", "Event Fill", "Label more", "Inc %i",
              "TItemSet /t_x %i $big 0", "IfInt %i < 70 Goto more", "TItemSetValue /t_x 1 short",
              "TItemGetValue /t_x 1 $a", "TItemGetValue /t_x 70 $b", "TListCount /t_x %n", "EndEvent"});
  b.Slice();
  b.Script().SetAlphaVar("$big", std::string(kMaxScriptText, 'x'));
  b.Raise(kEventOnChat);
  // 64 items of a mebibyte fill the list's 64 MiB (names included, one less).
  EXPECT_EQ(b.Num("%n"), 63);
  EXPECT_EQ(b.Text("$a"), "short");  // a shorter text always fits
  EXPECT_EQ(b.Text("$b"), "");
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_NE(b.Errors[0].find("time list /T_X is full (at most 1000000 items of 67108864 characters in all) - "
                             "item not set - error in line 8"),
            std::string::npos)
      << b.Errors[0];
}

}  // namespace
}  // namespace script_time_lists_test
}  // namespace qv
