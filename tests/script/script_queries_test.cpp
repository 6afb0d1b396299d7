// Chat and person queries, chat-type tests and the presence and world facts
// of scripts, on a bot the test puts into the state it needs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "script_bot.h"
#include "world/rwx.h"

namespace qv {
namespace script_queries_test {
namespace {

using qvtest::ScriptBot;

// The speaker of a chat line, as the chat-line processor leaves it.
void SetChatPerson(TqvActionScript& s, const std::string& name, int session, const std::string& line, int channel) {
  // The table of chat types calls this again and again on one script. Clearing first keeps
  // anything the three setters below don't write from carrying over from the case before.
  s.ChatPerson().Clear();
  s.ChatPerson().SetName(name);
  s.ChatPerson().SetSession(session);
  s.ChatPerson().SetLastLine(line, VrtNow(), channel);
}

// The main body loops around a one-second wait while Raise runs the event bodies in between. Each
// query writes to a variable of its own, so the checks can tell exactly which command produced
// which value.
TEST(ScriptQueriesTest, EventPersonsObjectsAndUrls) {
  ScriptBot b;
  b.Run({
      "OnChatEvent Heard",
      "OnDownloadCompleteEvent Got",
      "OnURLEvent Url",
      "Label top",
      "Wait 1",
      "GetChatLine $z",
      "Goto top",
      "End",
      "Event Heard",
      "GetChatLine $a",
      "GetChatName $b",
      "GetChatSession %c",
      "GetChatPerson &d",
      "GetAvatarName $e",
      "GetSourceSession %f",
      "GetTargetName $g",
      "GetTargetPerson &h",
      "GetSourceTarget &i ~j",
      "GetTargetObject2 ~k",
      "GetActionCode $l",
      "GetChatName %m",  // a target of the wrong kind changes nothing
      "EndEvent",
      "Event Got",
      "GetURL $u $v %w $x",
      "GetURLError $y",
      "EndEvent",
      "Event Url",
      "GetURL $n $o $p $q",
      "EndEvent",
  });
  TqvActionScript& s = b.Script();
  b.Slice();  // binds the events
  // The slice stopped at Wait 1, one line before GetChatLine $z, so nothing has been written to $z
  // yet.
  EXPECT_EQ(b.Text("$z"), "");
  // Chat person, event person and target person get different names and sessions, so a query that
  // read the wrong one would show. GetChatName must give Ann, while GetAvatarName and the source
  // queries give Bob and GetTargetName gives Cy.
  SetChatPerson(s, "Ann", 7, "hello there", 2);
  s.EventPerson().SetName("Bob");
  s.EventPerson().SetSession(8);
  s.TargetPerson().SetName("Cy");
  s.EventObject().SetOwner(1234);
  s.ActionCodeText = "ADD";
  b.Raise(kEventOnChat);
  EXPECT_EQ(b.Text("$a"), "hello there");
  EXPECT_EQ(b.Text("$b"), "Ann");
  EXPECT_EQ(b.Num("%c"), 7);
  EXPECT_EQ(s.FindAvatarVar("&d")->GetName(), "Ann");
  EXPECT_EQ(b.Text("$e"), "Bob");
  EXPECT_EQ(b.Num("%f"), 8);
  EXPECT_EQ(b.Text("$g"), "Cy");
  EXPECT_EQ(s.FindAvatarVar("&h")->GetName(), "Cy");
  EXPECT_EQ(s.FindAvatarVar("&i")->GetName(), "Bob");
  EXPECT_EQ(s.FindRWXVar("~j")->GetOwner(), 1234);
  EXPECT_EQ(s.FindRWXVar("~k")->GetOwner(), 0);  // no second object: an empty record
  EXPECT_EQ(b.Text("$l"), "ADD");
  EXPECT_EQ(b.Num("%m"), 0);

  // The event data keep their values: the main body reads the last line heard.
  b.Clock().AdvanceMs(1000);
  // The second that Wait 1 asks for has passed, so this slice goes on to GetChatLine $z and then
  // loops back to the next wait. The line is still the one set before the chat event was raised.
  b.Slice();
  EXPECT_EQ(b.Text("$z"), "hello there");

  // Filled once and read by two events, because GetURL answers differently in each. In the
  // download event its third target receives the number and its fourth stays empty; in the URL
  // event the third receives the POST data and the fourth ON, from Viewer3D.
  s.EventURL.URL = "http://x/a.txt";
  s.EventURL.TargetFrame = "$:usbd\\a.txt";
  s.EventURL.Number = 1234;
  s.EventURL.PostData = "k=v";
  s.EventURL.Viewer3D = true;
  s.DownloadError = "404 Not Found";
  b.Raise(kEventOnDownloadComplete);
  EXPECT_EQ(b.Text("$u"), "http://x/a.txt");
  EXPECT_EQ(b.Text("$v"), "$:usbd\\a.txt");
  EXPECT_EQ(b.Num("%w"), 1234);
  EXPECT_EQ(b.Text("$x"), "");  // no POST data outside a URL event
  EXPECT_EQ(b.Text("$y"), "404 Not Found");
  b.Raise(kEventOnURL);
  EXPECT_EQ(b.Text("$n"), "http://x/a.txt");
  EXPECT_EQ(b.Text("$p"), "k=v");
  EXPECT_EQ(b.Text("$q"), "ON");
  // GetChatName %m ran in the chat event and left no entry here, so a target of the wrong kind is
  // passed over without being reported as an error.
  EXPECT_TRUE(b.Errors.empty());
}

// Which chat-type tests hold, by the running event and the chat person's channel.
TEST(ScriptQueriesTest, ChatTypesFollowTheRunningEvent) {
  // The position in this list ties three things together: test i writes the variable 'a' + i and
  // is shown as letters[i]. IfChatIsSecret, at index 2, writes %c and appears as c. A test added
  // here needs its letter at the same place.
  const std::vector<std::string> tests = {"IfChatIsSay",  "IfChatIsWhisper", "IfChatIsSecret", "IfChatIsAW",
                                          "IfChatIsConsoleMessage", "IfChatIsBot", "IfChatIsUI", "IfChatIsCL",
                                          "IfChatIsDB",   "IfChatGoesToVCP"};
  // Every event command names the same event T, so one body serves all the cases. The list ends
  // with the line that opens T; the loop below appends its commands and EndEvent closes it.
  std::vector<std::string> lines = {"OnChatEvent T",     "OnBotChatEvent T",  "OnBotMessageEvent T", "OnDBMessageEvent T",
                                    "OnCLMessageEvent T", "OnUIChatEvent T",   "OnBotHearEvent T",    "OnBotAnswerEvent T",
                                    "OnDBHearEvent T",    "OnCLHearEvent T",   "OnCLAnswerEvent T",   "OnConsoleMessageEvent T",
                                    "OnAvatarAddEvent T", "Wait 3600",         "End",                 "Event T"};
  for (size_t i = 0; i < tests.size(); ++i) {
    const std::string var = "%" + std::string(1, static_cast<char>('a' + i));
    // Variables outlive an event, so each test's variable is set back to 0 before the test runs.
    // Otherwise a 1 from an earlier case would be counted again in a later one.
    lines.push_back(var + " = 0");
    lines.push_back(tests[i] + " " + var + " = 1");
  }
  lines.push_back("EndEvent");

  struct Case {
    int event;
    int channel;
    std::string holds;  // the first letters of the tests that hold, in order
  };
  // Say and whisper need both the plain chat event and their channel: an avatar arriving with
  // channel 2 gives no W. Secret holds in every row with channel 3, whatever the event. V appears
  // for the chat and hear events but not for the message and answer events.
  const std::vector<Case> cases = {
      {kEventOnChat, 1, "SAV"},          {kEventOnChat, 2, "WAV"},          {kEventOnChat, 3, "cAV"},
      {kEventOnBotChat, 3, "cBV"},       {kEventOnBotMessage, 3, "cB"},     {kEventOnBotHear, 3, "cBV"},
      {kEventOnBotAnswer, 3, "cB"},      {kEventOnDBMessage, 3, "cD"},      {kEventOnDBHear, 3, "cDV"},
      {kEventOnCLMessage, 3, "cL"},      {kEventOnCLHear, 3, "cLV"},        {kEventOnCLAnswer, 3, "cL"},
      {kEventOnUIChat, 3, "cUV"},        {kEventOnConsoleMessage, 1, "M"}, {kEventOnAvatarAdd, 2, ""},
  };
  // One letter per test: Say, Whisper, secret (c), AW, console Message, Bot, UI, CL, DB, VCP.
  const std::string letters = "SWcAMBULDV";
  ScriptBot b;
  b.RunLines(lines);
  b.Slice();  // binds the events
  for (const Case& c : cases) {
    SetChatPerson(b.Script(), "Ann", 7, "hi", c.channel);
    b.Raise(c.event);
    std::string held;
    for (size_t i = 0; i < tests.size(); ++i)
      if (b.Num("%" + std::string(1, static_cast<char>('a' + i))) == 1) held += letters[i];
    EXPECT_EQ(held, c.holds) << "event " << c.event << ", channel " << c.channel;
  }

  // In the main body no event runs: only the channel test can hold.
  b.Run({"IfChatIsSay %a = 1", "IfChatIsSecret %b = 1", "IfChatIsAW %c = 1", "Wait 3600", "End"});
  // Run only loads the lines and the tests execute in the slice below, so the person set here is
  // the one they see. Channel 3 is what makes IfChatIsSecret hold.
  SetChatPerson(b.Script(), "Ann", 7, "hi", 3);
  b.Script().EventType = kEventOnChat;  // the last event raised does not count
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 0);
  EXPECT_EQ(b.Num("%b"), 1);
  EXPECT_EQ(b.Num("%c"), 0);
}

TEST(ScriptQueriesTest, DefinedTests) {
  ScriptBot b;
  b.Run({"IfTargetDefined %a = 1", "IfTargetUndefined %b = 1", "IfSourceDefined %c = 1", "IfSourceUndefined %d = 1",
         "Wait 3600", "End"});
  // The two flags get opposite values, so each defined/undefined pair is seen with one test
  // holding and the other not, once in either direction.
  b.Script().TargetDefined = true;
  b.Script().SourceDefined = false;
  b.Slice();
  EXPECT_EQ(b.Num("%a"), 1);
  EXPECT_EQ(b.Num("%b"), 0);
  EXPECT_EQ(b.Num("%c"), 0);
  EXPECT_EQ(b.Num("%d"), 1);
}

// A crew of two for the tests below: b_ is bot 1, named Guide, which runs the scripts, and host_
// is bot 2, named Host, which the scripts only address. Their owners, names and sessions all
// differ, so an answer taken from the wrong bot is noticed.
class CrewQueriesTest : public ::testing::Test {
 protected:
  CrewQueriesTest() {
    b_.Bot().SetBotName("Guide");
    b_.Bot().Owners->SetOwner(1001, "", "Olivia", "Demo");
    b_.Bot().SetUniverseName("Demo");
    b_.Bot().SessionNumber = 11;
    b_.Bot().AvatarNumber = 4;
    b_.Bot().Gesture = 2;
    host_.SetBotName("Host");
    host_.Owners->SetOwner(2002, "", "Hank", "Demo");
    host_.SessionNumber = 22;
  }

  ScriptBot b_;
  // Declared after b_ because it is built on b_'s central, and so it is also destroyed before it.
  // The position 1 counts from zero: scripts reach this bot as number 2.
  TqvRoBot host_{1, nullptr, &b_.Central(), nullptr};
};

// The person argument comes in several forms: left out or 0 means the bot itself, a number means a
// crew bot, and a variable means the person or object stored in it.
TEST_F(CrewQueriesTest, PersonFactsOfVariablesCrewBotsAndTheBotItself) {
  b_.Run({
      "$r = keep",
      "GetName $a 0",
      "GetName $b 2",
      "GetName $c 9",
      "GetName $d",
      "GetName $e &p",
      "GetName $r Nobody",  // neither a person nor a number: unchanged
      "GetSession %f 2",
      "GetSession %g &p",
      "GetCitnum %h",
      "GetCitnum %i ~o",
      "GetCitnum ~o",
      "GetCitnum ~n 77",
      "GetCitnum ~m &p",
      "GetBotNumber %j 2",
      "GetBotNumber %k",
      "GetUniverse $l",
      "GetAvatar %q",
      "GetGesture %s",
      "GetPrivs %t &p",
      "GetPrivs %u",
      "GetVersion %v &p",
      "GetPerson &w 2",
      "GetID $x &p",
      "GetID $y",
      "Wait 3600",
      "End",
  });
  // Taken after Run, when the script's variables exist, and filled before the slice, so that the
  // commands reading &p find these values.
  TqvASAvatar& p = *b_.Script().FindAvatarVar("&p");
  p.SetName("Zed");
  p.SetSession(33);
  p.SetCitizen(3003);
  p.SetPrivilege(4004);
  p.SetBrowserBuild(412);
  b_.Script().FindRWXVar("~o")->SetOwner(555);
  // A preset that no query here would return, so that "left unchanged" can be told from "set to
  // 0".
  b_.Script().SetNumVar("%u", -5);
  b_.Slice();

  EXPECT_EQ(b_.Text("$a"), "Guide");
  EXPECT_EQ(b_.Text("$b"), "Host");
  EXPECT_EQ(b_.Text("$c"), "Guide");  // outside the crew: the bot itself
  EXPECT_EQ(b_.Text("$d"), "Guide");
  EXPECT_EQ(b_.Text("$e"), "Zed");
  EXPECT_EQ(b_.Text("$r"), "keep");
  EXPECT_EQ(b_.Num("%f"), 22);
  EXPECT_EQ(b_.Num("%g"), 33);
  EXPECT_EQ(b_.Num("%h"), 1001);
  // GetCitnum %i ~o ran before GetCitnum ~o, which uses the same variable as its target and
  // overwrites it. That is why 555 is found here and 1001 in the next check.
  EXPECT_EQ(b_.Num("%i"), 555);
  EXPECT_EQ(b_.Script().FindRWXVar("~o")->GetOwner(), 1001);  // no source: the login citizen
  EXPECT_EQ(b_.Script().FindRWXVar("~n")->GetOwner(), 77);
  EXPECT_EQ(b_.Script().FindRWXVar("~m")->GetOwner(), 3003);
  EXPECT_EQ(b_.Num("%j"), 2);
  EXPECT_EQ(b_.Num("%k"), 1);
  EXPECT_EQ(b_.Text("$l"), "Demo");
  EXPECT_EQ(b_.Num("%q"), 4);
  EXPECT_EQ(b_.Num("%s"), 2);
  EXPECT_EQ(b_.Num("%t"), 4004);
  EXPECT_EQ(b_.Num("%u"), -5);  // privileges only of a person variable
  EXPECT_EQ(b_.Num("%v"), 412);
  // As a person, a crew bot carries its name in brackets and its owner's citizen number, whereas
  // GetName 2 above gives the bare name Host.
  EXPECT_EQ(b_.Script().FindAvatarVar("&w")->GetName(), "[Host]");
  EXPECT_EQ(b_.Script().FindAvatarVar("&w")->GetCitizen(), 2002);
  EXPECT_EQ(b_.Text("$x"), GetAvatarKey(p));
  EXPECT_EQ(b_.Text("$y"), GetAvatarKey(*b_.Bot().GetOwnAvatar()));
  EXPECT_TRUE(b_.Errors.empty());
}

TEST_F(CrewQueriesTest, ChatSteeringOnlyCountsInsideTheChatEvent) {
  b_.Run({"OnChatEvent Heard", "ChatImpair 5", "WhisperControl 0", "Wait 3600", "End", "Event Heard",
          "ChatImpair 2.5", "EndEvent"});
  b_.Slice();
  // The main body's value is gone once an event runs.
  b_.Raise(kEventOnChat);
  // The 2.5 given in the event is stored as the whole number 2, and the 5 from the main body no
  // longer counts.
  EXPECT_EQ(b_.Script().Settings.ChatImpair, 2);
  // Written straight into the settings, past the command. The limit is applied when the value is
  // read: GetChatImpair answers 2 although 9 is stored, and gives the full 9 once whisper control
  // is 1.
  b_.Script().Settings.ChatImpair = 9;
  EXPECT_EQ(b_.Script().GetChatImpair(), 2);  // limited while whisper control is 0
  b_.Script().Settings.WhisperControl = 1;
  EXPECT_EQ(b_.Script().GetChatImpair(), 9);
}

TEST_F(CrewQueriesTest, PresentPersonsAndCrewBots) {
  TqvRoBot& bot = b_.Bot();
  std::int32_t previous = 0;
  bot.Avatars->AddArrival(41, 3003, 3003, 0, 500, 0, 0, 0, 0, 0, 1, 0, "Ann", "Park", "Demo", 0, true, false,
                          previous);
  b_.Run({
      "$h = Host",
      "IfGetPresentName &a ann %a = 1",
      "IfGetPresentSession &b 41 %b = 1",
      "IfGetPresentCitnum &c 3003 %c = 1",
      "IfGetPresentCitnum &d 0 %d = 1",
      "IfGetPresentName $x Ann %e = 1",
      "IfGetPresentName &f Bob %f = 1",
      "IfBotExists Host %g = 1",
      "IfBotExists \"[HOST]\" %h = 1",
      "IfBotExists Nobody %i = 1",
      "IfGetBot &j $h %j = 1",
      "IfGetBot &k 2 %k = 1",
      "IfGetBot &l 8 %l = 1",
      "Wait 3600",
      "End",
  });
  b_.Slice();
  // The script asked for "ann" and the register holds "Ann", so the name is found regardless of
  // case.
  EXPECT_EQ(b_.Num("%a"), 1);
  EXPECT_EQ(b_.Script().FindAvatarVar("&a")->GetSession(), 41);
  EXPECT_EQ(b_.Num("%b"), 1);
  EXPECT_EQ(b_.Num("%c"), 1);
  EXPECT_EQ(b_.Script().FindAvatarVar("&c")->GetName(), "Ann");
  EXPECT_EQ(b_.Num("%d"), 0);  // citizen 0 finds nobody
  EXPECT_EQ(b_.Num("%e"), 0);  // not a person variable
  EXPECT_EQ(b_.Num("%f"), 0);
  EXPECT_EQ(b_.Num("%g"), 1);
  // Brackets and case make no difference to finding a crew bot: "[HOST]" finds Host.
  EXPECT_EQ(b_.Num("%h"), 1);
  EXPECT_EQ(b_.Num("%i"), 0);
  EXPECT_EQ(b_.Num("%j"), 1);
  EXPECT_EQ(b_.Script().FindAvatarVar("&j")->GetName(), "[Host]");
  EXPECT_EQ(b_.Num("%k"), 1);
  EXPECT_EQ(b_.Num("%l"), 0);  // beyond the crew
}

TEST_F(CrewQueriesTest, WorldAndUniverseFacts) {
  TqvRoBot& bot = b_.Bot();
  const std::vector<std::string> lines = {"UniverseBuild %u", "WorldBuild %b",   "WorldSize %s", "WorldObjects %o",
                                          "WorldMaxUsers %m", "WorldSize $t",    "Wait 3600",    "End"};
  auto run = [&] {
    b_.RunLines(lines);
    // 99 is neither a starting value nor an expected result, so a -1 in %u must have been written
    // by UniverseBuild itself.
    b_.Script().SetNumVar("%u", 99);
    b_.Slice();
    return std::vector<double>{b_.Num("%u"), b_.Num("%b"), b_.Num("%s"), b_.Num("%o"), b_.Num("%m")};
  };
  // Outside every world and universe.
  EXPECT_EQ(run(), (std::vector<double>{-1, -1, -1, -1, -1}));

  bot.SetLoggedIn(true);
  bot.UniverseAttributes.SetValue("UniBuildNumber", "88");
  bot.SetInWorld(true);
  bot.WorldAttributes.SetValue("BuildNumber", "27");
  bot.WorldAttributes.SetValue("Size", "2000");
  bot.WorldAttributes.SetValue("ObjectCount", "12");
  bot.WorldAttributes.SetValue("MaxUsers", "20");
  // The build number itself is still reported; only size, object count and user limit are withheld
  // as -1. With build 30 below they appear, so the limit lies above 27 and no higher than 30.
  EXPECT_EQ(run(), (std::vector<double>{88, 27, -1, -1, -1}));  // build 27 is too old
  bot.WorldAttributes.SetValue("BuildNumber", "30");
  EXPECT_EQ(run(), (std::vector<double>{88, 30, 2000, 12, 20}));
  EXPECT_EQ(b_.Text("$t"), "");
  // An attribute that is not a number gives -1 for its own query only: size and object count keep
  // their values in the result below.
  bot.WorldAttributes.SetValue("MaxUsers", "many");
  bot.UniverseAttributes.SetValue("UniBuildNumber", "x");
  EXPECT_EQ(run(), (std::vector<double>{-1, 30, 2000, 12, -1}));
}

TEST_F(CrewQueriesTest, ConnectionStates) {
  TqvRoBot& bot = b_.Bot();
  // The order fixes the digits of the result string: the first test is the first digit.
  // IfWaitingForWorld has no opposite in this list, so there are nine digits and not five pairs.
  const std::vector<std::string> tests = {"IfLoginWorld",         "IfNotLoginWorld",       "IfLoginUniverse",
                                          "IfNotLoginUniverse",   "IfWaitingForWorld",     "IfWaitingForUniverse",
                                          "IfNotWaitingForUniverse", "IfWaitingForServer", "IfNotWaitingForServer"};
  // Loads the nine tests afresh on each call, so no variable keeps a 1 from the state before, and
  // returns one digit per test, 1 where it held.
  auto held = [&] {
    std::vector<std::string> lines;
    for (size_t i = 0; i < tests.size(); ++i)
      lines.push_back(tests[i] + " %" + std::string(1, static_cast<char>('a' + i)) + " = 1");
    lines.push_back("Wait 3600");
    lines.push_back("End");
    b_.RunLines(lines);
    b_.Slice();
    std::string out;
    for (size_t i = 0; i < tests.size(); ++i)
      out += b_.Num("%" + std::string(1, static_cast<char>('a' + i))) == 1 ? '1' : '0';
    return out;
  };
  //                            W  !W U  !U wW wU !wU wS !wS
  bot.TargetState->SetLevel(1);
  EXPECT_EQ(held(), "010100101");  // off, and meant to be
  bot.TargetState->SetWorld("Park");
  bot.TargetState->SetLevel(4);
  // Only the intended state has changed. The bot is still outside, but all three waiting tests now
  // hold: for the world, the universe and the server.
  EXPECT_EQ(held(), "010111010");  // meant to be in a world
  bot.SetLoggedIn(true);
  EXPECT_EQ(held(), "011010110");  // logged in, not yet in the world
  bot.SetInWorld(true);
  EXPECT_EQ(held(), "101000101");
  bot.EnterPending = true;
  // Only the fifth digit differs from the line before. The bot counts as being in the world and as
  // waiting for it at the same time.
  EXPECT_EQ(held(), "101010101");  // the world has not answered yet
  bot.EnterPending = false;
  bot.SetWorldSuspended(true);
  // A suspended world still counts as entered and not as waited for; only the server pair at the
  // end turns round.
  EXPECT_EQ(held(), "101000110");
}

TEST_F(CrewQueriesTest, LinesToCrewBotsAndTheOutbox) {
  b_.Run({
      "$t = \"good morning\"",
      "WriteToBot Host Answer",
      "ChatToBot [Host] $t",
      "MessageToBot &h \"two words\"",
      "MessageToBot Nobody lost",
      "MessageToBot Guide self",
      "MessageToDB \"one,two\"",
      "MessageToDBDirDecode $p",
      "Wait 3600",
      "End",
  });
  b_.Script().FindAvatarVar("&h")->SetName("[Host]");
  // The value holds a line break and a path alias, the two things MessageToDBDirDecode has to
  // change before the text can go out as one report line.
  b_.Script().SetAlphaVar("$p", "line one\r\nline two $:usbd\\x.txt");
  // The script has seven message commands, so twelve slices are enough to reach the final wait,
  // and those left over find nothing more to do.
  for (int i = 0; i < 12; ++i) b_.Slice();  // each message ends the slice
  // The counts are asserted, not just expected, so that an empty list ends the test before its
  // first entry is read.
  ASSERT_EQ(host_.DBList.Count(), 1);
  EXPECT_EQ(host_.DBList[0], "BOT_Guide,Answer");
  ASSERT_EQ(host_.FromBotChatList.Count(), 1);
  // A chat line carries the sender's name and session, 11 for Guide, before the text; the message
  // below carries only the name.
  EXPECT_EQ(host_.FromBotChatList[0], "Guide,11,good morning");
  ASSERT_EQ(host_.FromBotMsgList.Count(), 1);
  EXPECT_EQ(host_.FromBotMsgList[0], "Guide,two words");
  // A message to the bot's own name lands in its own list. The count of one also shows that the
  // line for Nobody did not end up here.
  ASSERT_EQ(b_.Bot().FromBotMsgList.Count(), 1);
  EXPECT_EQ(b_.Bot().FromBotMsgList[0], "Guide,self");
  ASSERT_EQ(b_.Bot().ReportList.Count(), 2);
  EXPECT_EQ(b_.Bot().ReportList[0], "#1,one,two");
  // The aliases are expanded, and a line break, which would make a second
  // report line, becomes a blank.
  const std::string expanded = b_.Bot().ExpandScriptPath("line one\r\nline two $:usbd\\x.txt");
  // The expected text below comes from the same expansion, so that comparison would pass even if
  // the alias stayed as it was. This check rules that out.
  EXPECT_EQ(expanded.find("$:"), std::string::npos);
  EXPECT_EQ(b_.Bot().ReportList[1], "#1," + ReplaceAll(expanded, "\r\n", " "));
}

}  // namespace
}  // namespace script_queries_test
}  // namespace qv
