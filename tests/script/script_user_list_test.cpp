// The universe's user list from scripts (the bot's copy, the current entry of
// a full query, the three name forms, asking while logged out) and the
// colours and styles of console messages: the event's and the script's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/text.h"
#include "people/aw_user.h"
#include "people/presence.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script_bot.h"

namespace qv {
namespace script_user_list_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// Fills the bot's user list and a script's current user record by hand, then checks what the
// script commands make of them, without a universe connection. NewUser builds each entry on the
// heap. The list tests put entries straight into the Presence object's UserList, while the record
// test assigns one to the script and deletes it. The colour and style tests need no user data:
// they load a script, set fields of the script object, and only then run its first slice, so the
// commands start from known values.
TqvAWUser* NewUser(int id, const std::string& name, int citizen, int privilege, const std::string& address,
                   const std::string& second = "", const std::string& third = "") {
  auto* u = new TqvAWUser;
  u->Id = id;
  u->State = 1;
  u->Name = name;
  u->Citizen = citizen;
  u->Privilege = privilege;
  // An empty address is stored as 0, which the commands give back as an empty text.
  u->Address = address.empty() ? 0 : DottedQuadToAddr(address);
  u->SecondText = second;
  u->ThirdText = third;
  return u;
}

class UserListCommandsTest : public ::testing::Test {
 protected:
  void Run(const Lines& lines) {
    // Only the lists need declaring; names such as %a and $s are built into scripts.
    Lines script = {"Var /s_u, /s_v"};
    script.insert(script.end(), lines.begin(), lines.end());
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
  }

  TqvAWUserList& List() { return b_.Bot().Presence->UserList; }

  ScriptBot b_;
};

TEST_F(UserListCommandsTest, TheListOneLinePerUserWithItsTextsEncoded) {
  List().Entries.AddObject("", NewUser(3, "Ann, the 1st=best", 1002, 0, "10.0.0.7", "Park%", "x,y"));
  List().Entries.AddObject("", NewUser(4, "[Robo]", 0, 1001, ""));
  List().Entries.AddObject("", NewUser(5, "\"Tina\"", 0, 0, "192.168.1.2"));
  // The entries are added directly, so the counters are set by hand to match them: one bot, one
  // tourist and one citizen.
  List().Bots = 1;
  List().Tourists = 1;
  List().Citizens = 1;
  Run({"GetUserList /s_u", "UserListCount %a", "UserListUsers %b", "UserListBots %c", "UserListTourists %d",
       "UserListCitizens %e", "GetUserList %f"});
  const TqvPointerList* u = b_.Script().GetPointerListVar("/s_u");
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(u->Count(), 3);
  // The separators of the line format are encoded inside texts: "%" becomes %1, a comma %2 and "="
  // %3. Ann's privilege is 0, so her citizen number 1002 stands in that field too.
  EXPECT_EQ((*u)[0], "3=1,Ann%2 the 1st%3best,Park%1,1002,1002,10.0.0.7,x%2y");
  // For a bot the citizen field shows the privilege number, here 1001, and the missing address
  // leaves an empty field.
  EXPECT_EQ((*u)[1], "4=1,[Robo],,1001,1001,,");
  EXPECT_EQ((*u)[2], "5=1,\"Tina\",,0,0,192.168.1.2,");
  EXPECT_EQ(b_.Num("%a"), 3);
  EXPECT_EQ(b_.Num("%b"), 3);
  EXPECT_EQ(b_.Num("%c"), 1);
  EXPECT_EQ(b_.Num("%d"), 1);
  EXPECT_EQ(b_.Num("%e"), 1);

  // The list is emptied first, also when the bot's list is empty.
  List().Clear();
  // The stale line shows that the target is emptied even when there is nothing to copy into it.
  Run({"SListAdd /s_u stale", "GetUserList /s_u", "UserListCount %a"});
  EXPECT_EQ(b_.Script().GetPointerListVar("/s_u")->Count(), 0);
  EXPECT_EQ(b_.Num("%a"), 0);
}

TEST_F(UserListCommandsTest, TheCurrentUserRecord) {
  struct Case {
    TqvAWUser* user;
    const char* expected;  // id state name second citizen privilege address third
  } const cases[] = {
      {NewUser(7, "Ann", 1002, 0, "10.1.2.3", "two", "three"), "7 1 Ann two 1002 1002 10.1.2.3 three"},
      {NewUser(8, "Ann", 1002, 55, ""), "8 1 Ann  1002 55  "},
      {NewUser(9, "[Robo]", 3, 1001, ""), "9 1 [Robo]  1001 1001  "},
      {NewUser(10, "\"Tina\"", 0, 0, "1.2.3.4"), "10 1 \"Tina\"  0 0 1.2.3.4 "},
  };
  for (const Case& t : cases) {
    // Assign copies the record, so the user can be deleted before the script reads it.
    b_.Script().UserRecord().Assign(t.user);
    delete t.user;
    // The blanks between the parts make empty fields visible: Ann without a second text shows two
    // blanks before 1002. In the [Robo] row the citizen number 3 gives way to the privilege 1001.
    Run({"GetUser %a %b $c $d %e %f $g $h", "Concat $s %a \" \" %b \" \" $c \" \" $d \" \" %e \" \" %f \" \" $g \" \" $h"});
    EXPECT_EQ(b_.Text("$s"), t.expected);
  }
  // Outputs of the wrong kind are passed over.
  Run({"%c = 5", "GetUser $a %b %c"});
  EXPECT_EQ(b_.Text("$a"), "");
  EXPECT_EQ(b_.Num("%c"), 5);
}

TEST_F(UserListCommandsTest, NameForms) {
  struct Case {
    const char* name;  // as the script writes it
    bool bot, tourist, citizen;
  } const cases[] = {
      {"\"[Robo]\"", true, false, false},
      {"\"[]\"", false, false, false},        // two characters are no bot name
      {"\"[x]\"", true, false, false},
      {"\"[x\"", false, false, false},
      {"$t", false, true, false},            // "$t" holds a quoted name
      {"Ann", false, false, true},
      {"\"Ann Lee\"", false, false, true},
      {"\"\"", false, false, false},          // empty: no citizen
      {"An[n", false, false, false},
  };
  // Each name goes through all three tests, which shows that the forms exclude one another and
  // that some texts, such as "[]" or An[n, fit none of them.
  for (const Case& t : cases) {
    const std::string name = t.name;
    Run({"$t = \"\"\"Tina\"\"\"", "IfIsBotName " + name + " %a = 1", "IfIsTouristName " + name + " %b = 1",
         "IfIsCitizenName " + name + " %c = 1"});
    EXPECT_EQ(b_.Num("%a") == 1, t.bot) << name;
    EXPECT_EQ(b_.Num("%b") == 1, t.tourist) << name;
    EXPECT_EQ(b_.Num("%c") == 1, t.citizen) << name;
  }
  Run({"$t = \"\"\"Tina\"\"\""});
  // Doubled quotes inside a quoted text stand for one quote. If this failed, the tourist row above
  // would be testing some other name.
  EXPECT_EQ(b_.Text("$t"), "\"Tina\"") << "the fixture's tourist name";
}

TEST_F(UserListCommandsTest, LoggedOutTheUniverseIsNotAsked) {
  // %c is set after the query, so its 0 shows that QueryUserList ends the slice even when nothing
  // can be sent.
  Run({"IfUserLister %a = 1", "IfNotUserLister %b = 1", "QueryUserList", "%c = 1"});
  EXPECT_EQ(b_.Num("%a"), 0);
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%c"), 0) << "the query yields";
  EXPECT_FALSE(b_.Bot().Presence->UserListSendPending);
  EXPECT_FALSE(b_.Bot().Presence->UserListWanted);
  Run({"FullQueryUserList"});
  EXPECT_FALSE(b_.Bot().Presence->UserListSendPending);
  // The flag therefore stays set although no query went out.
  EXPECT_TRUE(b_.Bot().Presence->UserListPerUserEvents) << "the flag is set before the query is tried";
}

// ---- console colours and styles ------------------------------------------------------------------------

TEST(MessageColourCommandsTest, TheEventsColourAndStyle) {
  ScriptBot b;
  b.RunLines({"GetMessageColor %a %b %c", "GetMessageColour %d", "GetMessageStyle %e %f", "Wait 3600", "End"});
  // Set after loading and before the slice, as an event would find the script waiting to run.
  b.Script().EventConMsgColor = MakeColor(10, 20, 250);
  b.Script().EventConMsgStyle = 2;
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 10);
  EXPECT_EQ(b.Num("%b"), 20);
  EXPECT_EQ(b.Num("%c"), 250);
  // With a single output only the first component, red, is given.
  EXPECT_EQ(b.Num("%d"), 10);
  // The style is a pair of bits, the first output taking bit 0 and the second bit 1, so 2 reads as
  // 0 and 1.
  EXPECT_EQ(b.Num("%e"), 0);
  EXPECT_EQ(b.Num("%f"), 1);
}

TEST(MessageColourCommandsTest, TheScriptsOwnColourAndStyle) {
  struct Case {
    const char* line;
    std::int32_t colorBefore;
    int styleBefore;
    std::int32_t color;
    int style;
  } const cases[] = {
      {"ConMsgColor 300 0 0", 0, 0, MakeColor(44, 0, 0), 0},
      {"ConsoleMessageColor 255 0 x", MakeColor(1, 2, 3), 0, MakeColor(255, 0, 3), 0},
      {"ConsoleMessageColour -1 256 7.5", 0, 0, MakeColor(255, 0, 8), 0},
      {"ConMsgColour %n", MakeColor(1, 2, 3), 0, MakeColor(12, 2, 3), 0},
      {"ConMsgColor", MakeColor(1, 2, 3), 0, MakeColor(1, 2, 3), 0},
      {"ConsoleMessageStyle 1 0", 0, 2, 0, 1},
      {"ConsoleMessageStyle x 1", 0, 1, 0, 3},
      {"ConMsgStyle 0 -5", 0, 3, 0, 2},
      {"ConMsgStyle 99999999999 0", 0, 0, 0, 1},
  };
  for (const Case& t : cases) {
    ScriptBot b;
    b.RunLines({"%n = 12", t.line, "Wait 3600", "End"});
    // The starting values go in after loading, so the tested line is the only thing that can
    // change them before the checks.
    b.Script().ConMsgColor = t.colorBefore;
    b.Script().ConMsgStyle = t.styleBefore;
    b.Slice();
    EXPECT_EQ(b.Script().ConMsgColor, t.color) << t.line;
    EXPECT_EQ(b.Script().ConMsgStyle, t.style) << t.line;
  }
}

}  // namespace
}  // namespace script_user_list_test
}  // namespace qv
