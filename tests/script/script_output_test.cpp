// The say-list words (Kill..., If...To, If...ToAny), the replies that leave
// the world's channels (crew bot, outbox, user interface) and the reply
// settings, on a bot outside any world.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "people/avatar.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "script/action_script.h"
#include "script/say_list.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_output_test {
namespace {

using qvtest::ScriptBot;

// Gives the bot a list of one line. Session 0 makes a list addressed to nobody in particular, any
// other number one to that person. The result stays valid until the bot frees the list.
TqvSayList& AddList(TqvRoBot& bot, TqvSayKind kind, int session) {
  auto list = std::make_unique<TqvSayList>();
  list->SetKind(kind);
  list->Add("line");
  if (session != 0) {
    list->Person().SetSession(session);
    list->SetHasPerson(true);
  }
  // The reference is taken before the move, because the pointer is empty afterwards. The list
  // itself stays where it is in memory.
  TqvSayList& made = *list;
  bot.AddSayList(std::move(list));
  return made;
}

TEST(ScriptOutputTest, KillAndIfWordsSelectListsByKindAndPerson) {
  ScriptBot b;
  // The If lines stand before the Kill lines, so they see the lists as they were added.
  b.Run({
      "IfSaysToAny %a = 1",
      "IfSaysTo &p %b = 1",
      "IfWhispersTo &q %c = 1",
      "IfConMsgToAny %d = 1",
      "IfWhisperToAny %e = 1",
      "IfConMsgTo &q %f = 1",
      "IfSayTo $x %g = 1",  // not a person variable
      "KillSayTo &p",
      "KillWhisper",
      "KillTextTo &q",
      "Wait 3600",
      "End",
  });
  // The variables exist before the first slice, so the persons can be given sessions now. The
  // lists must be added before that slice as well.
  b.Script().FindAvatarVar("&p")->SetSession(5);
  b.Script().FindAvatarVar("&q")->SetSession(6);
  TqvRoBot& bot = b.Bot();
  TqvSayList& sayToP = AddList(bot, kSayKindSay, 5);
  TqvSayList& sayToAll = AddList(bot, kSayKindSay, 0);
  TqvSayList& whisperToP = AddList(bot, kSayKindWhisper, 5);
  TqvSayList& consoleToQ = AddList(bot, kSayKindConsole, 6);
  TqvSayList& secretToQ = AddList(bot, kSayKindSecret, 6);
  TqvSayList& botToP = AddList(bot, kSayKindBot, 5);
  b.Slice();

  EXPECT_EQ(b.Num("%a"), 1);
  EXPECT_EQ(b.Num("%b"), 1);
  EXPECT_EQ(b.Num("%c"), 0);  // the whisper list is to &p
  EXPECT_EQ(b.Num("%d"), 1);
  EXPECT_EQ(b.Num("%e"), 1);
  EXPECT_EQ(b.Num("%f"), 1);
  EXPECT_EQ(b.Num("%g"), 0);
  EXPECT_TRUE(sayToP.IsStopped());
  // KillSayTo stops the lists to its person and leaves the one addressed to everybody.
  EXPECT_FALSE(sayToAll.IsStopped());
  // KillWhisper names no person, so it stops the whisper to &p too.
  EXPECT_TRUE(whisperToP.IsStopped());
  EXPECT_TRUE(consoleToQ.IsStopped());
  // KillTextTo goes by the person and not by the kind: both lists to &q stop, console and secret,
  // while the bot list to &p runs on.
  EXPECT_TRUE(secretToQ.IsStopped());
  EXPECT_FALSE(botToP.IsStopped());

  b.Run({"KillText", "IfSaysToAny %a = 1", "Wait 3600", "End"});
  b.Slice();
  // KillText looks at neither kind nor person and stops what was left.
  EXPECT_TRUE(sayToAll.IsStopped());
  EXPECT_TRUE(botToP.IsStopped());
  EXPECT_EQ(b.Num("%a"), 1);  // stopped lists stay until the bot frees them
}

TEST(ScriptOutputTest, RepliesOffTheWorldsChannels) {
  ScriptBot b;
  TqvRoBot& bot = b.Bot();
  bot.SetBotName("Guide");
  // The second bot uses the same central as the first, which is how a reply can find it. It is
  // declared after b and so destroyed before it.
  TqvRoBot host(1, nullptr, &b.Central(), nullptr);
  host.SetBotName("Host");
  std::vector<std::string> shown;
  bot.SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int category,
                          TDateTime) {
    // Other categories may pass through the same callback and would upset the exact comparisons
    // below.
    if (category == 14) shown.push_back(text);
  });
  // All five events lead to one body with two replies, so a working route gains two entries per
  // event. The Reply in the main body has no event to answer.
  b.Run({"OnBotMessageEvent R", "OnDBHearEvent R", "OnCLHearEvent R", "OnUIChatEvent R", "OnTimeoutEvent R",
         "Reply $t", "Wait 3600", "End", "Event R", "Reply $t", "ReplyW $t", "EndEvent"});
  // NUL characters cannot reach a crew bot, the outbox or the log.
  b.Script().SetAlphaVar("$t", std::string("to {p}/{f}\0!", 12));
  b.Slice();
  EXPECT_EQ(host.FromBotMsgList.Count(), 0);  // not in the main body

  // The reply to a bot message goes to the event's person, so that has to be the host's avatar
  // before the event is raised.
  b.Script().EventPerson().Assign(host.GetOwnAvatar());
  b.Raise(kEventOnBotMessage);
  ASSERT_EQ(host.FromBotMsgList.Count(), 2);
  // The sender's name comes first, {p} becomes "[Host]" and {f} "Host", and the NUL before the "!"
  // is gone.
  EXPECT_EQ(host.FromBotMsgList[0], "Guide,to [Host]/Host!");

  b.Raise(kEventOnDBHear);
  ASSERT_EQ(bot.ReportList.Count(), 2);
  // For this event both placeholders become "DB".
  EXPECT_EQ(bot.ReportList[0], "#1,Answer,to DB/DB!");

  b.Raise(kEventOnUIChat);
  // Text for the user interface keeps its placeholders; only the NUL is taken out.
  EXPECT_EQ(shown, (std::vector<std::string>{"to {p}/{f}!", "to {p}/{f}!"}));

  // No client, and an event without a reply route: nothing anywhere.
  b.Raise(kEventOnCLHear);
  b.Raise(kEventOnTimeout);
  EXPECT_EQ(host.FromBotMsgList.Count(), 2);
  EXPECT_EQ(bot.ReportList.Count(), 2);
  EXPECT_EQ(shown.size(), 2u);
  // Nor did a reply slip into the world's own chat buffer.
  EXPECT_TRUE(bot.Output->SayBuffer.empty());
}

TEST(ScriptOutputTest, ReplySettings) {
  ScriptBot b;
  b.Run({"$o = \" ON \"", "$n = maybe", "ReplyTarget", "ReplyCWithName $o", "ConMsgWithName on", "Wait 3600", "End"});
  b.Slice();
  EXPECT_EQ(b.Script().Settings.ReplyMode, 1);
  // The value " ON " counts as on: blanks around it and its case do not matter.
  EXPECT_TRUE(b.Script().Settings.ReplyCWithName);
  EXPECT_FALSE(b.Script().Settings.ConMsgWithName);  // a literal is not a "$" variable

  b.Run({"$o = off", "$n = maybe", "ReplyTarget", "ReplySource", "ConMsgWithName $n", "Wait 3600", "End"});
  // This has to come after Run, whose pre-scan resets the settings, and before the slice. Only
  // then does a value of true show that "maybe" was ignored.
  b.Script().Settings.ConMsgWithName = true;
  b.Slice();
  // ReplySource comes last and undoes the ReplyTarget before it.
  EXPECT_EQ(b.Script().Settings.ReplyMode, 0);
  EXPECT_TRUE(b.Script().Settings.ConMsgWithName);  // neither on nor off: unchanged
  EXPECT_FALSE(b.Script().Settings.ReplyCWithName);  // the pre-scan restored the default
}

TEST(ScriptOutputTest, SecretLinesGoIntoAllThreeLogs) {
  ScriptBot b;
  TqvRoBot& bot = b.Bot();
  bot.SetBotName("Guide");
  bot.SetLogFile(b.Folder().File("chat.txt"));
  bot.SetTecLogFile(b.Folder().File("tec.txt"));
  bot.SetFulLogFile(b.Folder().File("full.txt"));
  std::vector<std::string> shown;
  bot.SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&, int category,
                          TDateTime) {
    if (category == 14) shown.push_back(text);
  });
  b.Run({"Secret noted by {botname}", "Wait 3600", "End"});
  b.Slice();
  // The lines are read back from disk below, so each log must have been written out by then.
  ASSERT_TRUE(bot.FlushLog());
  ASSERT_TRUE(bot.FlushTecLog());
  ASSERT_TRUE(bot.FlushFulLog());
  EXPECT_EQ(shown, std::vector<std::string>{"noted by Guide"});
  // The three logs hold the same line: the time of the test clock, the source, a tab and the text
  // with the bot's name filled in. A search is used because other lines may stand around it.
  for (const char* log : {"chat.txt", "tec.txt", "full.txt"})
    EXPECT_NE(b.Folder().Read(log).find("10:00:00 .ActionScript: \tnoted by Guide\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace script_output_test
}  // namespace qv
