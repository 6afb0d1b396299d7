// The output stage of an answer: the route each "{n}" piece leaves by, the
// console styles, and visitors' texts that cannot route or split an answer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/numbers.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_bot_fixture.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_state.h"
#include "people/chat_output.h"
#include "world/rwx.h"

namespace qv {
namespace answer_routing_test {
namespace {

// Each hear word picks the entry a test runs. "route" hands the rest of the visitor's line to
// {test_answer}, whose result replaces the "x" of say1. The two "void" entries share the tag g, so
// "second" would show up if an empty answer made the bot look further.
const char* kDialogue =
    "[Any]\r\n"
    "cmd={test_answer}\r\nhear=route\r\nsay1=x\r\n"
    "cmd=\r\nhear=repeat\r\nsay1=You said: {repeat}\r\n"
    "cmd=\r\nhear=hello\r\nsay1=Hello {p}, I am {bot_name}{n}{whisper_speaker}psst {f}\r\n"
    "cmd=\r\nhear=void\r\ntag=g\r\nsay1={void}\r\n"
    "cmd=\r\nhear=void\r\ntag=g\r\nsay1=second\r\n"
    "cmd=\r\nhear=kept\r\nsay1=[{build_model}|{build_description}|{build_action}]\r\n";

class AnswerRoutingTest : public qvtest::ChatBotTest {
 protected:
  // Guide answers and Host only receives: what Guide sends to another bot lands in Host's lists.
  // CaretakerCapability=-1 is what lets Guide write to consoles here; the fallback test sets it to
  // "0" to take that away.
  AnswerRoutingTest() {
    UseDialect(kDialogue);
    MakeBot(0, "Guide", std::string(qvtest::kOpenWorld) + "CaretakerCapability=-1\n");
    MakeBot(1, "Host");
    // Copying the argument unescaped lets a test write an answer with live tokens. The same braces
    // repeated through {repeat} would stay plain text.
    actions_.Add("{test_answer}", [](TqvRoBot&, TqvChatLine& line) { line.Answer = line.Argument; });
    Bot().Chat->Actions = &actions_;
    Arrive(Bot(), 11, "Ann", 2002);
  }

  // Everything the line left, in a fixed order.
  std::vector<std::string> Outputs(int session, int chatType, const std::string& speaker, const std::string& text) {
    // Arrivals and earlier lines may have logged events, so the log is emptied before the bot
    // hears the line.
    events_.clear();
    Hear(session, chatType, speaker, text);
    std::vector<std::string> out;
    TqvRoBot& guide = Bot();
    // The order is fixed by channel, not by time: say, whisper, console, report, bot chat, bot
    // line, log. Expected lists have to follow it even when a later piece of the answer went to an
    // earlier channel.
    if (!guide.Output->SayBuffer.empty()) out.push_back("SAY " + Said(guide));
    for (const std::string& w : Whispered(guide)) out.push_back("WHISPER " + w);
    for (const std::string& c : Consoles(guide)) out.push_back("CONMSG " + c);
    for (int i = 0; i < guide.ReportList.Count(); ++i) out.push_back("REPORT " + guide.ReportList[i]);
    TqvRoBot& host = Bot(1);
    for (int i = 0; i < host.FromBotChatList.Count(); ++i) out.push_back("BOTCHAT " + host.FromBotChatList[i]);
    for (int i = 0; i < host.DBList.Count(); ++i) out.push_back("BOTLINE " + host.DBList[i]);
    // Only events of kinds 4, 5 and 6 that name Guide count; other events are dropped, so they
    // can't upset a comparison.
    for (const std::string& e : events_)
      if (e.rfind("4 Guide|", 0) == 0 || e.rfind("5 Guide|", 0) == 0 || e.rfind("6 Guide|", 0) == 0)
        out.push_back("LOG " + e);
    // One test calls this several times on the same bots, so every buffer read above is emptied
    // again. Anything left would be reported as output of the next line.
    guide.Output->SayBuffer.clear();
    guide.Output->WhisperBuffer.Clear();
    guide.ConsoleQueue.Clear();
    guide.ReportList.Clear();
    host.FromBotChatList.Clear();
    host.DBList.Clear();
    return out;
  }

  TqvChatActionTable actions_;
};

using Lines = std::vector<std::string>;

// A route token beats the chat type, and the last of several wins: {whisper_target}{aloud_speaker}
// is said aloud. An empty piece between two {n} vanishes, and an unknown token such as {odd} stays
// as written. Colour fields print in reverse: 255,0,0 gives #0000FF, while 0,300,x gives #FF2C00,
// since 300 keeps its low byte 44 (2C) and the unreadable x becomes FF.
TEST_F(AnswerRoutingTest, EachPieceLeavesByItsTokenOrByTheChatType) {
  struct Case {
    int session, chatType;
    const char* speaker;
    const char* answer;
    Lines expected;
  } cases[] = {
      {11, 0, "Ann", "Hi{n}{whisper_speaker}bye", {"SAY Hi", "WHISPER 11=Ann,bye"}},
      {11, 0, "Ann", "{secret}x", {}},
      {0, -2, "[Host]", "{secret}x", {"BOTCHAT Guide,900,x", "LOG 6 Guide|- to Host - x"}},
      {11, 0, "Ann", "255,0,0,1{conmsg_speaker}Alert", {"CONMSG 11 Ann: Alert #0000FF bold"}},
      {11, 0, "Ann", "{conmsg_speaker}Plain", {"CONMSG 11 Ann: Plain #000000"}},
      {11, 0, "Ann", "0,300,x{conmsgw_target}Psst", {"CONMSG 11 Ann: [Guide]:\tPsst #FF2C00 italic"}},
      {11, 0, "Ann", "{whisper_target}{aloud_speaker}both", {"SAY both"}},
      {11, 0, "Ann", "a{n}{n}b", {"SAY a. b"}},
      {11, 0, "Ann", "{bos}{eos}{sep}{cant_do}ok {coords}", {"SAY ok ?"}},
      {11, 2, "Ann", "quiet", {"WHISPER 11=Ann,quiet"}},
      {11, 2, "Ann", "an {odd} brace", {"WHISPER 11=Ann,an {odd} brace"}},
      {11, 0, "Ann", "{odd}{aloud_target}", {"SAY {odd}"}},
      {0, -4, "Dave", "one{n}two", {"REPORT #1,Answer,one", "REPORT #1,Answer,two", "LOG 6 Guide|- to Dave - one",
                                   "LOG 6 Guide|- to Dave - two"}},
      {0, -3, "[Host]", "done", {"BOTLINE BOT_Guide,Answer,done", "LOG 6 Guide|- to Host - done"}},
      {12, -1, "Olivia", "noted", {"LOG 4 Guide|noted"}},
      {0, -5, "Remote", "nobody listens", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Outputs(c.session, c.chatType, c.speaker, std::string("route ") + c.answer), c.expected) << c.answer;
}

// The whispered console form still reaches Ann, with its colour prefix removed, while the open
// console form has no substitute and is dropped.
TEST_F(AnswerRoutingTest, AConsoleWhisperFallsBackToAWhisperWithoutConsoleRights) {
  Bot().WorldAttributes.SetValue("CaretakerCapability", "0");
  EXPECT_EQ(Outputs(11, 0, "Ann", "route 1,2,3{conmsgw_target}Psst"), Lines{"WHISPER 11=Ann,Psst"});
  EXPECT_EQ(Outputs(11, 0, "Ann", "route {conmsg_speaker}lost"), Lines{});
}

TEST_F(AnswerRoutingTest, AVoidAnswerCountsAsAnsweredAndSendsNothing) {
  EXPECT_EQ(Outputs(11, 0, "Ann", "void"), Lines{});
}

TEST_F(AnswerRoutingTest, TokensAreFilledForTheSpeaker) {
  EXPECT_EQ(Outputs(11, 0, "Ann", "hello"), (Lines{"SAY Hello Ann, I am Guide", "WHISPER 11=Ann,psst Ann"}));
}

// With nothing kept the tokens become empty text, not "?" as {coords} does in the routing table.
TEST_F(AnswerRoutingTest, TheBuildTokensShowTheKeptObject) {
  EXPECT_EQ(Outputs(11, 0, "Ann", "kept"), Lines{"SAY [||]"});
  Bot().KeptObject->SetModel("tree.rwx");
  Bot().KeptObject->SetDescription("old oak");
  Bot().KeptObject->SetAction("create solid off");
  EXPECT_EQ(Outputs(11, 0, "Ann", "kept"), Lines{"SAY [tree.rwx|old oak|create solid off]"});
  // Set from visitors' lines or taken from anyone's object: shown, never routing the answer.
  Bot().KeptObject->SetModel("{n}{whisper_speaker}tree");
  // Braces in the object's texts must come out as typed. If they were read as tokens, {secret} or
  // {n} would split or silence the line.
  Bot().KeptObject->SetDescription("{secret}oak");
  Bot().KeptObject->SetAction("{conmsg_speaker}create");
  EXPECT_EQ(Outputs(11, 0, "Ann", "kept"),
            Lines{"SAY [{n}{whisper_speaker}tree|{secret}oak|{conmsg_speaker}create]"});
}

// The whole line is repeated, its hear word included, and even a token-like {botname} is left
// unfilled.
TEST_F(AnswerRoutingTest, AVisitorsLineCannotRouteOrSplitTheAnswer) {
  EXPECT_EQ(Outputs(11, 0, "Ann", "repeat {n}{whisper_speaker}hi {botname} {secret}"),
            Lines{"SAY You said: repeat {n}{whisper_speaker}hi {botname} {secret}"});
}

// The hostile name is used twice, as text in the answer and as the whisper's addressee, and must
// survive both. Only the {n} of the dialogue itself splits the line.
TEST_F(AnswerRoutingTest, AVisitorsNameCannotRouteOrSplitTheAnswer) {
  Arrive(Bot(), 13, "{n}{whisper_speaker}Eve", 3003);
  EXPECT_EQ(Outputs(13, 0, "{n}{whisper_speaker}Eve", "hello"),
            (Lines{"SAY Hello {n}{whisper_speaker}Eve, I am Guide",
                   "WHISPER 13={n}{whisper_speaker}Eve,psst {n}{whisper_speaker}Eve"}));
}

TEST(AnswerTextTest, EscapedVisitorTextHoldsNoBraceAndComesBackWhole) {
  // The fixed seed makes each run try the same 2000 texts, so a failure can be repeated.
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    int length = static_cast<int>(random() % 20);
    for (int i = 0; i < length; ++i) {
      // A small pool makes braces collide often, and 0x7F and NUL check that control characters
      // survive. The array has no terminator, so sizeof gives exactly its 8 characters.
      const char pool[] = {'{', '}', '\x7F', '(', ')', 'n', 'a', '\0'};
      text += pool[random() % sizeof(pool)];
    }
    std::string escaped = EscapeVisitorText(text);
    EXPECT_EQ(escaped.find('{'), std::string::npos);
    EXPECT_EQ(UnescapeAnswerText(escaped), text);
    EXPECT_EQ(UnescapeAnswerText(EscapePlainText(text)), text);
    // Escaped pieces side by side come back as they were.
    EXPECT_EQ(UnescapeAnswerText(EscapePlainText(text) + escaped), text + text);
  }
}

}  // namespace
}  // namespace answer_routing_test
}  // namespace qv
