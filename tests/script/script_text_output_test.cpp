// Text-block output on a bot outside any world: the lists each command makes
// (kind, person, tag, console attributes, lines), the replies chosen by the
// running event, and a missing Text block. Delivery is the crew tests' part.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script/say_list.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_text_output_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// What a list holds, in one line: kind, person (session and name, or "-"),
// tag, speed, and the lines joined by "|".
std::string Describe(const TqvSayList& list) {
  std::string text = std::to_string(list.GetKind()) + " ";
  text += list.GetHasPerson() ? std::to_string(list.Person().GetSession()) + ":" + list.Person().GetName() : "-";
  text += " " + list.GetTag() + " " + std::to_string(list.GetSpeed()).substr(0, 4) + " ";
  for (int i = 0; i < list.Count(); ++i) text += (i ? "|" : "") + list[i];
  return text;
}

Lines ListsOf(TqvRoBot& bot) {
  Lines out;
  for (const auto& list : bot.Output->SayLists) out.push_back(Describe(*list));
  return out;
}

class TextOutputTest : public ::testing::Test {
 protected:
  TextOutputTest() {
    b_.Bot().SetUniverseName("Demo");
    int previous = 0;
    b_.Bot().Avatars->AddArrival(11, 2002, 2002, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Ann", "Park", "Demo", 0, true, false,
                                 previous);
  }

  // The lines, then "Wait 3600", "End", the blocks given and two Text blocks.
  void Run(const Lines& lines, const Lines& blocks = {}) {
    Lines script = {"Var /s_x"};
    script.insert(script.end(), lines.begin(), lines.end());
    script.insert(script.end(), {"Wait 3600", "End"});
    script.insert(script.end(), blocks.begin(), blocks.end());
    script.insert(script.end(), {"Text Poem", "  one", "two ", "EndText", "Text Empty", "EndText"});
    b_.RunLines(script);
    TqvPointerList* x = b_.Script().GetPointerListVar("/s_x");
    x->Add("l1");
    x->Add("l2");
  }

  ScriptBot b_;
};

TEST_F(TextOutputTest, EachCommandMakesItsList) {
  Run({"SayText 2 Poem said",
       "SayText 0.5 &p /s_x toAnn",
       "$w = Ann",
       "WhisperText 1 $w Poem w1",
       "%s = 11",
       "WhisperTextF 1 %s /s_x w2",
       "WhisperText 1 Nobody Poem w3",  // nobody of that name: nothing
       "ConMsgText 1 0 Poem all",
       "ConMsgTextF 1 $w Poem c2",
       "SecretText 3 Poem secret",
       "%n = 1",
       "BotText 1 %n Poem bot",
       "CLText 1 Joe /s_x client",
       "CLText 1 \"\" /s_x noclient",  // an empty client name: nothing
       "SayText x Poem badspeed",      // no number: nothing
       "SayTextF 1 Empty empty"});
  b_.Script().FindAvatarVar("&p")->Assign(b_.Bot().Avatars->FindBySession(11, "Demo"));
  b_.Bot().BotName = "Guide";
  for (int i = 0; i < 20; ++i) b_.Slice();  // each command ends a slice
  EXPECT_EQ(ListsOf(b_.Bot()), (Lines{
                                   "1 - said 2.00   one|two ",
                                   "1 11:Ann toAnn 0.50 l1|l2",
                                   "2 11:Ann w1 1.00   one|two ",
                                   "2 11:Ann w2 1.00 l1|l2",
                                   "7 0:ALL all 1.00   one|two ",
                                   "7 11:Ann c2 1.00   one|two ",
                                   "3 - secret 3.00   one|two ",
                                   "4 0:" + b_.Bot().GetOwnAvatar()->GetName() + " bot 1.00   one|two ",
                                   "5 0:Joe client 1.00 l1|l2",
                                   "1 - empty 1.00 ",
                               }));
  EXPECT_TRUE(b_.Errors.empty());
}

// The lines are copied when the command runs.
TEST_F(TextOutputTest, LaterChangesDoNotReachAListMade) {
  Run({"SayText 1 /s_x copy", "SListAdd /s_x l3"});
  b_.Slice();
  b_.Slice();
  EXPECT_EQ(ListsOf(b_.Bot()), Lines{"1 - copy 1.00 l1|l2"});
}

TEST_F(TextOutputTest, ConsoleListsTakeTheScriptsColourAndStyle) {
  Run({"ConMsgText 1 0 Poem all"});
  b_.Script().ConMsgColor = 0x00FF00;
  b_.Script().ConMsgStyle = 3;
  b_.Script().Settings.ConMsgWithName = true;
  b_.Slice();
  ASSERT_EQ(b_.Bot().Output->SayLists.size(), 1u);
  const TqvSayList& list = *b_.Bot().Output->SayLists[0];
  EXPECT_EQ(list.GetColor(), 0x00FF00);
  EXPECT_EQ(list.GetStyle(), 3);
  EXPECT_FALSE(list.GetPrefixName());  // the bot may not send console messages here
}

TEST_F(TextOutputTest, AMissingTextBlockIsReportedAndQueued) {
  Run({"OnLabelNotFoundEvent Missing", "SayText 1 Nowhere tag", "DBText Nowhere", "ConMsgAllText 1 Nowhere a b c"},
      {"Event Missing", "GetErrorLine %l", "GetErrorLabelValue $v", "EndEvent"});
  for (int i = 0; i < 5; ++i) b_.Slice();
  EXPECT_TRUE(b_.Bot().Output->SayLists.empty());
  // ConMsgAllText needs the console right before it looks for its source.
  ASSERT_EQ(b_.Errors.size(), 2u);
  EXPECT_EQ(b_.Errors[0], "Action Script file test.txt - error: TEXT not found - \"NOWHERE\" - error in line 3");
  EXPECT_EQ(b_.Errors[1], "Action Script file test.txt - error: TEXT not found - \"NOWHERE\" - error in line 4");
  // Queued with the message and the command's second and first words, in
  // that order: DBText's are "" and "Nowhere".
  EXPECT_EQ(b_.Num("%l"), 4);
  EXPECT_EQ(b_.Text("$v"), "");
  EXPECT_EQ(b_.Script().EventText, "Nowhere");
}

// ---- replies ---------------------------------------------------------------------------------------------------

struct ReplyCase {
  int event;
  std::string command;
  std::string list;  // Describe() of the one list made, or "" for none
};

TEST_F(TextOutputTest, RepliesFollowTheRunningEvent) {
  const std::vector<ReplyCase> cases = {
      {kEventOnChat, "ReplyText 1 Poem t", "2 11:Ann t 1.00   one|two "},  // heard as a whisper
      {kEventOnChat, "ReplySText 1 /s_x t", "1 11:Ann t 1.00 l1|l2"},
      {kEventOnChat, "ReplyWText 1 /s_x t", "2 11:Ann t 1.00 l1|l2"},
      {kEventOnChat, "ReplyCText 1 /s_x t", "7 11:Ann t 1.00 l1|l2"},  // a console list whatever the right
      {kEventOnAvatarAdd, "ReplyText 2 /s_x t", "2 11:Ann t 2.00 l1|l2"},
      {kEventOnAvatarAdd, "ReplySText 2 /s_x t", "1 11:Ann t 2.00 l1|l2"},
      {kEventOnAvatarAdd, "ReplyCText 2 /s_x t", "2 11:Ann t 2.00 l1|l2"},  // no console right: a whisper
      {kEventOnObjectClick, "ReplyWText 2 /s_x t", "2 11:Ann t 2.00 l1|l2"},
      {kEventOnBotHear, "ReplyText 1 /s_x t", "4 11:Ann t 1.00 l1|l2"},
      {kEventOnCLMessage, "ReplyCText 1 /s_x t", "5 11:Ann t 1.00 l1|l2"},
      {kEventOnUIChat, "ReplyText 1 /s_x t", "3 - t 1.00 l1|l2"},
      {kEventOnDBMessage, "ReplyText 1 /s_x t", ""},  // written to the outbox at once
      {kEventOnTimeout, "ReplyText 1 /s_x t", ""},    // nobody to answer
  };
  for (const ReplyCase& c : cases) {
    ScriptBot b;
    b.Bot().SetUniverseName("Demo");
    b.RunLines({"Var /s_x", c.command, "Wait 3600", "End", "Event E", c.command, "EndEvent", "Text Poem", "  one",
                "two ", "EndText"});
    b.Script().GetPointerListVar("/s_x")->Add("l1");
    b.Script().GetPointerListVar("/s_x")->Add("l2");
    b.Script().EventHandlerById(c.event)->AssignEvent("E", b.Script().Events());
    for (TqvAvatar* person : {static_cast<TqvAvatar*>(&b.Script().ChatPerson()),
                              static_cast<TqvAvatar*>(&b.Script().EventPerson())}) {
      person->SetSession(11);
      person->SetName("Ann");
    }
    b.Script().ChatPerson().SetLastLine("hi", 0, 2);
    b.Slice();  // in the main body nothing is sent
    EXPECT_TRUE(b.Bot().Output->SayLists.empty()) << c.command;
    b.Raise(c.event);
    const Lines made = ListsOf(b.Bot());
    EXPECT_EQ(made, c.list.empty() ? Lines{} : Lines{c.list}) << c.event << " " << c.command;
  }
}

TEST_F(TextOutputTest, ReplyTextToALineHeardAloudIsSaid) {
  ScriptBot b;
  b.RunLines({"Var /s_x", "Wait 3600", "End", "Event E", "ReplyText 1 /s_x t", "EndEvent"});
  b.Script().EventHandlerById(kEventOnChat)->AssignEvent("E", b.Script().Events());
  b.Script().ChatPerson().SetSession(11);
  b.Script().ChatPerson().SetName("Ann");
  b.Script().ChatPerson().SetLastLine("hi", 0, 1);
  b.Raise(kEventOnChat);
  EXPECT_EQ(ListsOf(b.Bot()), Lines{"1 11:Ann t 1.00 "});
}

}  // namespace
}  // namespace script_text_output_test
}  // namespace qv
