// The chat-line processor: who spoke with what standing, the built-ins, the
// script's say on the line, and which dialogue entries answer, in what order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/report.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_bot_fixture.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "dialogue/chat_state.h"
#include "core/text.h"
#include "link/cl_data.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "platform/desktop/sound.h"
#include "script/action_script.h"
#include "script/script_blocks.h"
#include "script/script_host.h"
#include "support/journal_sink_guard.h"

namespace qv {
namespace chat_processor_test {
namespace {

// The phrase "second" stands before "first" in the file, so an answer in line order can be told
// from one in file order. Of the three greeting entries the first has no say1 and gives no answer.
// The last entry repeats nine times, so with about 8000 characters a time it makes some 72000,
// enough to pass the answer limit of 65536 that a later test expects.
const char* kDialogue =
    "[Login_Owner]\r\ncmd=\r\nhear=secret word\r\nsay1=login owner heard\r\n"
    "[Owner]\r\ncmd=\r\nhear=owner only\r\nsay1=yes boss\r\n"
    "[People]\r\ncmd=\r\nhear=who are you\r\nsay1=a bot\r\n"
    "[All]\r\n"
    "cmd=\r\nhear=second\r\nsay1=B\r\n"
    "cmd=\r\nhear=first\r\nsay1=A\r\n"
    "cmd=\r\nhear=hello\r\ntag=greeting\r\nsay0=not used\r\n"
    "cmd=\r\nhear=hello\r\ntag=greeting\r\nsay1=Hello {p}\r\n"
    "cmd=\r\nhear=hello\r\ntag=greeting\r\nsay1=Hello again\r\n"
    "cmd=\r\nhear=thanks\r\ntag=!\r\nsay1=welcome\r\n"
    "cmd={test_echo}\r\nhear=echo\r\nsay1=x\r\n"
    "cmd={test_echo}\r\nhear=fixed\r\narg=given {p}\r\nsay1=x\r\n"
    "cmd={do_repeat}\r\nhear=alpha\r\nsay1=one\r\n"
    "cmd=\r\nhear=beta\r\nsay1=two\r\n"
    "[Any]\r\n"
    "cmd=\r\nhear=say word{space}\r\nsay1=ends with word\r\n"
    "cmd=\r\nhear={bos}start\r\nsay1=at start\r\n"
    "cmd=\r\nhear=stop{eos}\r\nsay1=at end\r\n"
    "cmd=\r\nhear=3E9\r\nsay1=dialogue ran\r\n"
    "cmd=\r\nhear=loud echo\r\nsay1={repeat}{repeat}{repeat}{repeat}{repeat}{repeat}{repeat}{repeat}{repeat}\r\n";

// Slot 0 holds the bot Guide with two people in its register: Ann, citizen 2002 in session 11, who
// has no standing, and Olivia, the owner 1001 in session 12. Tests compare how the same line fares
// from the one and from the other.
class ChatProcessorTest : public qvtest::ChatBotTest {
 protected:
  ChatProcessorTest() {
    UseDialect(kDialogue, "BOTGREETING1=Hello\r\nQVLGREETING=Welcome {p}\r\n");
    MakeBot(0, "Guide");
    // Replaces the say text "x" with the argument, so an answer of "x" would mean that the action
    // did not run.
    actions_.Add("{test_echo}", [](TqvRoBot&, TqvChatLine& line) { line.Answer = "arg:" + line.Argument; });
    // The action does nothing itself; that matching ends after {do_repeat} must come from the
    // processor.
    actions_.Add("{do_repeat}", [](TqvRoBot&, TqvChatLine&) {});
    // The bot is given the address of the table, so a bot made later in a test needs the same
    // assignment before it can run the test actions.
    Bot().Chat->Actions = &actions_;
    Arrive(Bot(), 11, "Ann", 2002);
    Arrive(Bot(), 12, "Olivia", 1001);
  }

  // Both buffers are emptied first, so the result belongs to this line alone; events_ is left to
  // grow. Said text comes first and whispers follow in brackets, as in "[w 11=Ann,a bot]". Answers
  // of several entries to one line are joined by ". ", and an empty result means that nothing was
  // said or whispered.
  std::string Answer(int session, int chatType, const std::string& speaker, const std::string& text) {
    Bot().Output->SayBuffer.clear();
    Bot().Output->WhisperBuffer.Clear();
    Hear(session, chatType, speaker, text);
    std::string out = Said(Bot());
    for (const std::string& w : Whispered(Bot())) out += "[w " + w + "]";
    return out;
  }

  TqvChatActionTable actions_;
};

TEST_F(ChatProcessorTest, EntriesRunInTheOrderTheirPhrasesOccur) {
  // Places count from 1 in the framed line, where {bos} takes five characters and "Guide, " seven.
  // So "first" is at 13 and "second" at 23, and A comes before B although its entry is later in
  // the file.
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, first and second"), "A. B");
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, second and first"), "B. A");
}

TEST_F(ChatProcessorTest, OfOneTagGroupOnlyTheFirstThatAnswersRuns) {
  // The first greeting entry matches but has no say1, so it answers nothing and does not use up
  // the tag. The second answers, and the third is held back by the tag they share.
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, hello"), "Hello Ann");
}

// A tag word is looked for in the tags answered before as a plain substring:
// two tag lines make one word, a word is found inside a longer one and across
// the tags of two entries. The same with few tags and with a line whose many
// matches carry enough tags to be watched as they grow.
TEST_F(ChatProcessorTest, TagWordsAreFoundInTheAnsweredTagsAsPlainText) {
  const std::string rows =
      "cmd=\r\nhear=q1\r\ntag=a\r\ntag=b\r\nsay1=X\r\n"     // |a||b|
      "cmd=\r\nhear=q1\r\ntag=a\r\nsay1=not a\r\n"            // |a| inside |a||b|
      "cmd=\r\nhear=q1\r\ntag=c|d\r\nsay1=Z\r\n"              // |c|d|
      "cmd=\r\nhear=q1\r\ntag=d\r\nsay1=not d\r\n"            // |d| inside |c|d|
      "cmd=\r\nhear=q1\r\ntag=e\r\nsay1=E\r\n"
      "cmd=\r\nhear=q1\r\ntag=g\r\nsay1=G\r\n"
      "cmd=\r\nhear=q1\r\ntag=e\r\ntag=g\r\nsay1=not eg\r\n"  // |e||g| across two entries
      "cmd=\r\nhear=q1\r\ntag=h\r\nsay1=H\r\n"
      "cmd=\r\nhear=q1\r\ntag=h+i\r\nsay1=not hi\r\n";
  // With 0 the answered tags stay short. With 200 each filler adds an f, its number and 30 x, over
  // 6400 characters in all. The filler tags differ and none lies inside another, since the bars
  // close them, so each filler answers. The last of the fixed rows, h+i, is held back although h
  // alone was answered before.
  for (int filler : {0, 200}) {
    std::string dialect = "[Any]\r\n" + rows;
    std::string expected = "X. Z. E. G. H";
    for (int i = 0; i < filler; ++i) {
      dialect += "cmd=\r\nhear=zz\r\ntag=f" + std::to_string(i) + std::string(30, 'x') + "\r\nsay1=f\r\n";
      expected += ". f";
    }
    UseDialect(dialect);
    TqvRoBot& bot = MakeBot(1, "Tagged");
    // Ann was not put into this bot's register; the [Any] entries answer her all the same. The q1
    // rows come before the fillers because q1 stands before zz in the line.
    bot.ProcessChatLine(11, 0, 0, "q1 zz", "Ann");
    EXPECT_EQ(Said(bot), expected) << filler;
  }
}

// The tag "!" makes the entry limited. Ann is answered at 0 s. Her tries at 30 s and 80 s stay
// silent, and each starts the minute again, so she is answered at 141 s, 61 s after her last try.
// Olivia is answered at 80 s because the minute is kept for each person.
TEST_F(ChatProcessorTest, ALimitedEntryAnswersAPersonOnceAMinuteAfterItsLastMatch) {
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, thanks"), "welcome");
  clock_.AdvanceMs(30000);
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, thanks"), "");
  clock_.AdvanceMs(50000);
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, thanks"), "");  // the minute restarted 50 s ago
  EXPECT_EQ(Answer(12, 0, "Olivia", "Guide, thanks"), "welcome");
  clock_.AdvanceMs(61000);
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, thanks"), "welcome");
}

TEST_F(ChatProcessorTest, PhrasesMatchAtTheLineEndsAsFramed) {
  // {bos} and {eos} stand for the ends of the line, and {space} also matches at the end. "please
  // say word" has no blank after "word", but its open form ends in one, so the phrase is found; in
  // "say words" an s follows instead.
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"please say word", "ends with word"},
      {"say words", ""},
      {"start now", "at start"},
      {"now start", ""},
      {"please stop", "at end"},
      {"stop please", ""},
      {"START NOW", "at start"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(11, 0, "Ann", c.line), c.answer) << c.line;
}

TEST(FramedLineTest, TheFormsFollowEachNewText) {
  // In turn, as hearers of one line and then of others ask: texts that differ
  // only in case, or one inside another, each get their own forms.
  const char* lines[] = {"Hello!", "Hello!", "HELLO!", "hello! ", "Hello", "", "Hello!", "gr\xC3\xBC\xC3\x9F dich"};
  // "Hello!" returns after other texts, so forms kept from the text before would show. The empty
  // text still has its frame: "{bos}{eos}" closed, and "{bos}" with a blank when open.
  for (const char* text : lines) {
    const TqvFramedLine& forms = FramedLineForms(text);
    const std::string line = text;
    EXPECT_EQ(forms.Line, line);
    EXPECT_EQ(forms.Framed, "{bos}" + line + "{eos}") << text;
    EXPECT_EQ(forms.FramedOpen, "{bos}" + line + " ") << text;
    EXPECT_EQ(forms.FramedUpper, UpperCase("{bos}" + line + "{eos}")) << text;
    EXPECT_EQ(forms.FramedOpenUpper, UpperCase("{bos}" + line + " ")) << text;
  }
}

TEST_F(ChatProcessorTest, HearersOfOneLineAndOfTheNextMatchTheirOwnText) {
  // A second bot hears the same lines in turn, as the crew of a world does.
  TqvRoBot& scout = MakeBot(1, "Scout");
  scout.Chat->Actions = &actions_;
  // Each bot keeps a register of its own, so Ann has to arrive here as well.
  Arrive(scout, 11, "Ann", 2002);
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"start now", "at start"}, {"START NOW", "at start"}, {"now start", ""},
      {"please stop", "at end"}, {"start now", "at start"},
  };
  for (const Case& c : cases) {
    // Both bots hear a line before the next one comes. After "START NOW" the line "now start" must
    // leave both silent, which fails if either is matched against the text before.
    for (TqvRoBot* bot : {&Bot(), &scout}) {
      bot->Output->SayBuffer.clear();
      bot->ProcessChatLine(11, 0, 0, c.line, "Ann");
      EXPECT_EQ(Said(*bot), c.answer) << bot->BotName << ": " << c.line;
    }
  }
}

// This dialect has a [Followed] section and nothing else, so an answer proves that the speaker was
// taken for the person followed. Bob is present as somebody who can be the wrong one.
class FollowedSpeakerTest : public qvtest::ChatBotTest {
 protected:
  FollowedSpeakerTest() {
    UseDialect("[Followed]\r\ncmd=\r\nhear=wait\r\nsay1=still here\r\n");
    MakeBot(0, "Guide");
    Arrive(Bot(), 11, "Ann", 2002);
    Arrive(Bot(), 13, "Bob", 2003);
  }
};

TEST_F(FollowedSpeakerTest, OnlyThePersonFollowedIsHeardAsFollowed) {
  // Set, changed, cleared and set again: the standing follows the motion mode
  // and the person, whatever the line before found.
  struct Case {
    // Of the modes tried, 2 and -2 give the standing; 0, 1 and 3 do not, even with the right
    // person set.
    int motionMode;
    const char* followed;  // "" none
    // Compared without regard to case: "demo" is taken for Demo, while a person of the same name
    // and number in "Other" is somebody else.
    const char* universe;
    int session;
    const char* speaker;
    const char* answer;
  } cases[] = {
      {2, "Ann", "Demo", 11, "Ann", "still here"}, {-2, "Ann", "demo", 11, "Ann", "still here"},
      {2, "Ann", "Demo", 13, "Bob", ""},           {2, "Ann", "Other", 11, "Ann", ""},
      {0, "Ann", "Demo", 11, "Ann", ""},           {1, "Ann", "Demo", 11, "Ann", ""},
      {-2, "Bob", "Demo", 13, "Bob", "still here"}, {2, "", "Demo", 11, "Ann", ""},
      {3, "Ann", "Demo", 11, "Ann", ""},           {2, "Ann", "Demo", 11, "Ann", "still here"},
  };
  for (const auto& c : cases) {
    Bot().MotionMode = c.motionMode;
    TqvAwPerson& person = Bot().FollowMotion->Person();
    // Cleared for each case, so that no name, number or universe of the last one remains. With an
    // empty name the person stays cleared, which is the case of mode 2 with nobody to follow.
    person.Clear();
    if (*c.followed) {
      person.SetName(c.followed);
      person.SetCitizen(std::string(c.followed) == "Ann" ? 2002 : 2003);
      person.SetUniverse(c.universe);
    }
    Bot().Output->SayBuffer.clear();
    Bot().ProcessChatLine(c.session, 0, 0, "wait", c.speaker);
    EXPECT_EQ(Said(Bot()), c.answer) << c.motionMode << " " << c.followed << "@" << c.universe << " " << c.speaker;
  }
}

TEST_F(ChatProcessorTest, TheArgumentIsTheEntrysOwnOrTheRestOfTheLine) {
  // The argument is what follows the phrase, without the blanks around it.
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, echo  some words "), "arg:some words");
  // The entry has an arg line of its own, so "and more" is ignored, and {p} in it is filled with
  // the speaker's name.
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, fixed and more"), "arg:given Ann");
}

TEST_F(ChatProcessorTest, RepeatEndsTheLineAfterItsOwnAnswer) {
  // "alpha" comes first in the line and ends the matching, so beta is not reached. In the next
  // line beta has already answered when alpha ends it.
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, alpha beta"), "one");
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, beta alpha"), "two. one");
}

// However many entries a line matches: they run in the order their phrases
// occur, equal places in section and file order; each sees the line framed as
// its phrase was found (a phrase found only with the open end sees the blank);
// an action that stops matching ends the line after its own answer.
TEST_F(ChatProcessorTest, MatchesRunInLineOrderEachWithItsOwnFraming) {
  UseDialect(
      "[All]\r\n"
      "cmd={test_trace}\r\nhear=gamma\r\nsay1=g\r\n"
      "cmd={test_trace}\r\nhear=beta\r\nsay1=b\r\n"
      "cmd={test_trace}\r\nhear=alpha\r\nsay1=a1\r\n"
      "cmd={test_trace}\r\nhear=tail{space}\r\nsay1=t\r\n"
      "cmd={test_stop}\r\nhear=halt\r\nsay1=h\r\n"
      "[Any]\r\n"
      "cmd={test_trace}\r\nhear=alpha\r\nsay1=a2\r\n"
      "cmd={test_trace}\r\nhear=ALPHA\r\nsay1=a3\r\n");
  TqvRoBot& bot = MakeBot(1, "Sorter");
  std::string trace;
  // Writes one row for each entry run: answer, place, framed line and argument. For "Sorter, alpha
  // beta gamma" the place of alpha is 5 for {bos} plus 8 for "Sorter, " plus 1, which is 14; beta
  // follows at 20 and gamma at 25. In the row for "say tail" one of the two blanks before the
  // bracket belongs to the open frame, the other to this format.
  actions_.Add("{test_trace}", [&](TqvRoBot&, TqvChatLine& line) {
    trace += line.Answer + "@" + std::to_string(line.Entry.Position) + " " + line.Entry.FramedLine + " (" +
             line.Argument + ")\n";
  });
  // Writes no trace, so "halt" shows only as h in what is said. Alpha and gamma stand behind it in
  // that line and do not run.
  actions_.Add("{test_stop}", [](TqvRoBot&, TqvChatLine& line) { line.StopMatching(); });
  bot.Chat->Actions = &actions_;
  struct Case {
    const char* line;
    const char* trace;
    const char* said;
  } cases[] = {
      {"Sorter, alpha beta gamma",
       "a1@14 {bos}Sorter, alpha beta gamma{eos} (beta gamma)\n"
       "a2@14 {bos}Sorter, alpha beta gamma{eos} (beta gamma)\n"
       "a3@14 {bos}Sorter, alpha beta gamma{eos} (beta gamma)\n"
       "b@20 {bos}Sorter, alpha beta gamma{eos} (gamma)\n"
       "g@25 {bos}Sorter, alpha beta gamma{eos} ()\n",
       "a1. a2. a3. b. g"},
      {"Sorter, beta gamma", "b@14 {bos}Sorter, beta gamma{eos} (gamma)\ng@19 {bos}Sorter, beta gamma{eos} ()\n",
       "b. g"},
      {"Sorter, say tail", "t@18 {bos}Sorter, say tail  ()\n", "t"},
      {"Sorter, tail end", "t@14 {bos}Sorter, tail end{eos} (end)\n", "t"},
      {"Sorter, beta halt alpha gamma", "b@14 {bos}Sorter, beta halt alpha gamma{eos} (halt alpha gamma)\n", "b. h"},
  };
  for (const Case& c : cases) {
    trace.clear();
    bot.Output->SayBuffer.clear();
    bot.ProcessChatLine(11, 0, 0, c.line, "Ann");
    EXPECT_EQ(trace, c.trace) << c.line;
    EXPECT_EQ(Said(bot), c.said) << c.line;
  }
}

TEST_F(ChatProcessorTest, FiftyOnePartsAreKeptAndTheRestDropped) {
  std::string say;
  // Joins p1 to p60 with {cut} between them. Part 0 is not filled from here: it holds the CANTDO
  // text "cannot", as the entry has no say0. That leaves places 1 to 50 for the pieces, and p51 to
  // p60 are lost.
  for (int i = 1; i <= 60; ++i) say += (i > 1 ? "{cut}" : "") + std::string("p") + std::to_string(i);
  UseDialect("[Any]\r\ncmd={test_parts}\r\nhear=parts\r\nsay1=" + say + "\r\n");
  TqvRoBot& bot = MakeBot(1, "Parts");
  std::string seen;
  actions_.Add("{test_parts}", [&](TqvRoBot&, TqvChatLine& line) {
    seen = line.Parts[0] + "/" + line.Parts[1] + "/" + line.Parts[50];
    // Makes the last part kept the answer, so that it is seen to arrive in what the bot says too.
    line.Answer = line.Parts[50];
  });
  bot.Chat->Actions = &actions_;
  bot.ProcessChatLine(11, 0, 0, "parts", "Ann");
  EXPECT_EQ(seen, "cannot/p1/p50");
  EXPECT_EQ(Said(bot), "p50");
}

TEST_F(ChatProcessorTest, NameTokensOfHearPhrasesAreFilledForEachLine) {
  // The tokens are replaced before matching, so a line that holds "{botname}" itself finds
  // nothing. {f} gives the name without its brackets, "Robo" for "[Robo]". {P} in capitals is no
  // token and stays as text, which "{p} upper" then matches because case is ignored. {owner} and
  // {boss1} both stand for Olivia here.
  UseDialect(
      "[Any]\r\n"
      "cmd=\r\nhear=hi {botname}\r\nsay1=named\r\n"
      "cmd=\r\nhear={bos}hey {p}{eos}\r\nsay1=speaker\r\n"
      "cmd=\r\nhear=thanks {f}\r\nsay1=plain\r\n"
      "cmd=\r\nhear=ask {owner} or {boss1}\r\nsay1=owner\r\n"
      "cmd=\r\nhear={P} upper\r\nsay1=literal\r\n"
      "cmd=\r\nhear=caf\xC3\xA9 {p}\r\nsay1=bytes\r\n");
  TqvRoBot& bot = MakeBot(1, "Desk");
  Arrive(bot, 11, "Ann", 2002);
  Arrive(bot, 13, "[Robo]", 0);
  struct Case {
    int session;
    const char* speaker;
    // A string rather than a pointer, because the last case builds its line: 6000 characters and
    // then the phrase, still below the length at which lines are cut. The two lines with an
    // accented word show that case is ignored for ASCII letters only; the bytes of the accented
    // capital do not match those of the small letter.
    std::string line;
    const char* said;
  } cases[] = {
      {11, "Ann", "hi Desk", "named"},
      {11, "Ann", "HI DESK!", "named"},
      {11, "Ann", "hi Des", ""},
      {11, "Ann", "hi {botname}", ""},
      {11, "Ann", "hey ann", "speaker"},
      {11, "Ann", "hey Ann, you", ""},
      {11, "Ann", "hey {p}", ""},
      {13, "[Robo]", "thanks robo", "plain"},
      {13, "[Robo]", "thanks [Robo]", ""},
      {11, "Ann", "ask olivia or OLIVIA now", "owner"},
      {11, "Ann", "ask olivia or", ""},
      {11, "Ann", "{p} upper", "literal"},
      {11, "Ann", "Ann upper", ""},
      {11, "Ann", "caf\xC3\xA9 ann", "bytes"},
      {11, "Ann", "CAF\xC3\x89 ANN", ""},
      {11, "Ann", "", ""},
      {11, "Ann", std::string(6000, 'z') + " hi desk", "named"},
  };
  for (const Case& c : cases) {
    bot.Output->SayBuffer.clear();
    bot.ProcessChatLine(c.session, 0, 0, c.line, c.speaker);
    EXPECT_EQ(Said(bot), c.said) << c.line.substr(0, 40);
  }
}

TEST_F(ChatProcessorTest, AnswerPartsAreCutAtEveryCutMark) {
  struct Case {
    const char* say;
    // Part 0 is "cannot" because these entries have no say0. Two cut marks in a row leave an empty
    // part between them, as in "cannot/x//y/", and a mark in capitals is plain text.
    const char* parts;  // parts 0 to 3 and 50, joined by "/"
  } cases[] = {
      {"one", "cannot/one///"},
      {"a{cut}b{cut}c", "cannot/a/b/c/"},
      {"{cut}", "cannot////"},
      {"x{cut}{cut}y{cut}", "cannot/x//y/"},
      {"{CUT}", "cannot/{CUT}///"},
      {"\xC3\xA9t\xC3\xA9", "cannot/\xC3\xA9t\xC3\xA9///"},
  };
  std::string seen;
  actions_.Add("{test_parts}", [&](TqvRoBot&, TqvChatLine& line) {
    seen = line.Parts[0] + "/" + line.Parts[1] + "/" + line.Parts[2] + "/" + line.Parts[3] + "/" + line.Parts[50];
  });
  int slot = 0;
  for (const Case& c : cases) {
    UseDialect(std::string("[Any]\r\ncmd={test_parts}\r\nhear=parts\r\nsay1=") + c.say + "\r\n");
    TqvRoBot& bot = MakeBot(1 + slot++ % 2, "Parts");
    bot.Chat->Actions = &actions_;
    // Without this, a case whose action did not run would be judged by the parts of the case
    // before.
    seen.clear();
    bot.ProcessChatLine(11, 0, 0, "parts", "Ann");
    EXPECT_EQ(seen, c.parts) << c.say;
  }
  // Numbered say lines go to the part of their number. The say0 line replaces "cannot", an empty
  // say2 leaves part 2 empty, and say50 fills the last part directly.
  UseDialect("[Any]\r\ncmd={test_parts}\r\nhear=parts\r\nsay0=no\r\nsay1=a\r\nsay2=\r\nsay3=c\r\nsay50=z\r\n");
  TqvRoBot& bot = MakeBot(1, "Parts");
  bot.Chat->Actions = &actions_;
  bot.ProcessChatLine(11, 0, 0, "parts", "Ann");
  EXPECT_EQ(seen, "no/a//c/z");
}

TEST_F(ChatProcessorTest, BuiltInsMatchTheWholeLineIgnoringOnlyTheCaseOfLetters) {
  Bot().ProductTitle = "Crew";
  Bot().ProductVersion = "3.614";
  Bot().ProductNotice = "(c) us";
  // The report is whispered back even when it was asked for aloud, as whispers are allowed in this
  // world.
  const std::string report = "[w 12=Olivia,Citizen Olivia 1001, Crew 3.614 (c) us]";
  // Unlike the report, the status is given the way it was asked for: aloud to a spoken line and
  // whispered to a whisper. The blank at its end belongs to the text.
  const std::string status = "chat log OFF, technical log OFF. ";
  struct Case {
    int chatType;
    std::string line;
    std::string answer;
  } cases[] = {
      {0, "Guide report", report},
      {0, "gUIDE rEPORT", report},
      {0, "QUORVEL report", report},
      {0, "Quorvels Report", report},
      {0, "Guide  report", ""},
      {0, "Guide report.", ""},
      {0, "Guide report ", ""},
      {0, " Guide report", ""},
      {0, "Guide\treport", ""},
      {0, "Guidereport", ""},
      {0, "Guide report Guide report", ""},
      {0, "Guide r\xC3\xA9port", ""},
      {0, "GUIDE R\xC3\x89PORT", ""},
      {0, "report", ""},
      {0, "", ""},
      {0, std::string(5000, 'x') + " report", ""},
      {0, "Guide " + std::string(5000, 'r'), ""},
      {2, "report", report},
      {2, "REPORT", report},
      {2, "Guide Report", report},
      {2, "re port", ""},
      {0, "Guide log status", status},
      {0, "quorvels LOG STATUS", status},
      {0, "Guide log  status", ""},
      {2, "Log Status", "[w 12=Olivia," + status + "]"},
      {2, "log status!", ""},
  };
  // A spoken request needs the bot's name or one of the two fixed words before it, with exactly
  // one blank between; a whisper may leave the name out. A further blank, a full stop or a tab
  // makes it an ordinary line, and since no entry of the dialect matches those lines either, they
  // get no answer.
  for (const Case& c : cases)
    EXPECT_EQ(Answer(12, c.chatType, "Olivia", c.line), c.answer) << c.chatType << " " << c.line.substr(0, 40);
}

TEST_F(ChatProcessorTest, WhoIsAddressedAndWhichSectionsAnswer) {
  struct Case {
    int session, chatType;
    const char* speaker;
    const char* line;
    const char* answer;
  } cases[] = {
      {11, 0, "Ann", "Guide, who are you", "a bot"},
      {11, 0, "Ann", "who are you Guide", ""},           // the name after a blank does not address
      {11, 0, "Ann", "Guides, who are you", ""},        // nor a longer word
      {11, 2, "Ann", "who are you", "[w 11=Ann,a bot]"},  // a whisper always does
      {11, 0, "Ann", "Guide, owner only", ""},
      {12, 0, "Olivia", "Guide, owner only", "yes boss"},
      {12, 0, "Olivia", "Guide, who are you", ""},  // people without standing only
      {12, 0, "Olivia", "Guide, secret word", "login owner heard"},
      {0, -4, "Stranger", "owner only", ""},  // answered into the report file
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(c.session, c.chatType, c.speaker, c.line), c.answer) << c.line;
  // The last row of the table gets its answer here, not in a buffer, which is why its expected
  // text is empty. A count of 1 also shows that the other rows put nothing into the list.
  ASSERT_EQ(Bot().ReportList.Count(), 1);
  EXPECT_EQ(Bot().ReportList[0], "#1,Answer,yes boss");
}

// The chat partner's lines are spoken to the bot, named or not; nobody
// else's, and not once the partnership ends.
TEST_F(ChatProcessorTest, TheChatPartnersLinesAreAddressedWithoutTheName) {
  Arrive(Bot(), 13, "Bob", 2003);
  // The key comes from the record that the fixture's constructor made for Ann, looked up by
  // session and universe.
  const std::string ann = GetAvatarKey(*Bot().Avatars->FindBySession(11, "Demo"));
  EXPECT_EQ(Answer(11, 0, "Ann", "who are you"), "");
  Bot().SetChatPartnerKey(ann);
  EXPECT_EQ(Answer(11, 0, "Ann", "who are you"), "a bot");
  EXPECT_EQ(Answer(13, 0, "Bob", "who are you"), "");
  Bot().SetChatPartnerKey("");
  EXPECT_EQ(Answer(11, 0, "Ann", "who are you"), "");
  // A partner taken from a speaker the bot has no record of is nobody: a
  // stranger, whose key is nobody's too, is not spoken to by it.
  Bot().SetChatPartnerKey(GetEmptyAvatarKey());
  EXPECT_EQ(Answer(99, 0, "Mallory", "who are you"), "");
}

TEST_F(ChatProcessorTest, TheLineIsReportedWithItsCategoryAndPrefix) {
  Hear(11, 0, "Ann", "just talking");
  Hear(11, 2, "Ann", "psst");
  Hear(0, -4, "DB", "a command");
  // The three lines match no entry, so the messages are those of hearing alone. A spoken line has
  // category 7, a whisper 9 with a prefix naming the bot it went to, and a line of type -4 has 13.
  EXPECT_EQ(events_, (std::vector<std::string>{"7 Ann|just talking", "9 Ann|- to [Guide] - psst", "13 DB|a command"}));
}

TEST_F(ChatProcessorTest, TheBuiltInReportAnswersTrustedSpeakersInTheWorldOnly) {
  Bot().ProductTitle = "Crew";
  Bot().ProductVersion = "3.614";
  Bot().ProductNotice = "(c) us";
  const std::string report = "Citizen Olivia 1001, Crew 3.614 (c) us";
  EXPECT_EQ(Answer(12, 0, "Olivia", "QUORVEL REPORT"), "[w 12=Olivia," + report + "]");
  EXPECT_EQ(Answer(12, 0, "Olivia", "report"), "");
  EXPECT_EQ(Answer(12, 2, "Olivia", "report"), "[w 12=Olivia," + report + "]");
  EXPECT_EQ(Answer(11, 2, "Ann", "Guide report"), "");  // no standing
  EXPECT_EQ(Answer(0, -4, "DB", "report"), "");            // answered, nothing sent
  // Whispers are now off in the world, so the same report is said aloud; the result has no "[w"
  // bracket.
  Bot().WorldAttributes.SetValue("AllowCitizenWhisper", "0");
  EXPECT_EQ(Answer(12, 0, "Olivia", "quorvels report"), report);
}

// A protected citizen is trusted: his number between commas in the list.
TEST_F(ChatProcessorTest, AProtectedCitizenIsTrustedWithTheReport) {
  Bot().ProductTitle = "Crew";
  Bot().ProductVersion = "3.614";
  Bot().ProductNotice = "(c) us";
  const std::string report = "[w 11=Ann,Citizen Olivia 1001, Crew 3.614 (c) us]";
  struct Row { const char* list; bool trusted; };
  // The number is looked for with a comma on both sides. ",20021," holds ",2002" but not ",2002,",
  // and ",12002," holds "2002," without the comma in front. A bare "2002" lacks both commas, so
  // the list has to begin and end with one.
  for (const Row& r : {Row{",2002,", true}, Row{",1,2002,5,", true}, Row{",20021,", false}, Row{",12002,", false},
                       Row{"2002", false}, Row{",2002", false}, Row{"", false}}) {
    Bot().ProtectedCitizens = r.list;
    EXPECT_EQ(Answer(11, 0, "Ann", "Guide report"), r.trusted ? report : "") << r.list;
  }
}

TEST_F(ChatProcessorTest, LogStatusFromALinkClientIsSaidInTheWorld) {
  // A master of the link, as its server announced it; a user's line is a visitor's.
  Bot().ClientData->Add("Remote", "10.0.0.1", "Bot,Master", "");
  Bot().ClientData->Add("Speaker", "10.0.0.2", "User,Master", "");
  EXPECT_EQ(Answer(0, -5, "Remote", "log status"), "chat log OFF, technical log OFF. ");
  EXPECT_EQ(Answer(0, -5, "Speaker", "log status"), "");
  EXPECT_EQ(Answer(0, -5, "Unknown", "log status"), "");
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide log status"), "");
}

TEST_F(ChatProcessorTest, LimitedHearingLeavesOnlyTheBossesAnswered) {
  Bot().SetLimitedHear(true);
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, first"), "");
  // Limited hearing withholds the answer, not the message: Ann's line is still raised.
  EXPECT_EQ(events_.back(), "7 Ann|Guide, first");
  EXPECT_EQ(Answer(12, 0, "Olivia", "Guide, first"), "A");
}

TEST_F(ChatProcessorTest, TheScriptHearsTheLineFirstAndMayLimitTheDialogue) {
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent Heard\r\nEndEvent\r\n");
  TqvActionScript& script = *Bot().ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  // Ties handler 100, the one for heard lines, to the block named Heard. The block itself is
  // empty, as RunLines below takes the place of running it.
  script.EventHandlerById(100)->AssignEvent("Heard", script.Events());
  int verdict = 0;
  std::vector<std::string> heard;
  script.RunLines = [&](const TqvScriptRun& run) {
    heard.push_back(std::to_string(run.EventId) + " " + std::to_string(script.EventDetail) + " " + script.ChatName +
                    ": " + script.ChatText);
    // Set while the script hears the line, before the dialogue is matched, so the verdict applies
    // to this same line.
    script.Settings.ChatImpair = verdict;
  };
  EXPECT_EQ(Answer(11, 2, "Ann", "first"), "[w 11=Ann,A]");
  EXPECT_EQ(heard, std::vector<std::string>{"100 102 Ann: first"});
  verdict = 5;  // taken as 2: owners only
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, first"), "");
  EXPECT_EQ(Answer(12, 0, "Olivia", "Guide, first"), "A");
  // The lock is what changes the meaning of 5: unlocked it still let the owner be answered, locked
  // it silences her as well.
  script.Settings.WhisperControl = 1;  // locked: 5 silences every section
  EXPECT_EQ(Answer(12, 0, "Olivia", "Guide, first"), "");
  heard.clear();
  // No handler runs for this whisper, so the 5 left by the line before does not hold back the
  // answer.
  EXPECT_EQ(Answer(12, 2, "Olivia", "first"), "[w 12=Olivia,A]");  // the owner's whisper raised no event
  EXPECT_TRUE(heard.empty());
  // The function captures locals of this test, while the bot and its script live until the fixture
  // is destroyed.
  script.RunLines = nullptr;
}

// A script without lines has no use for the speaker; a script loaded later
// hears its next line with its speaker, and a script with lines but no
// handler for lines still finds the last speaker and line to read.
TEST_F(ChatProcessorTest, TheSpeakerReachesEveryScriptThatCanReadIt) {
  TqvActionScript& script = *Bot().ActionScript;
  // The first part of the test rests on this: with no lines loaded, the bot must answer without
  // the script.
  ASSERT_EQ(script.Count(), 0);
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, first"), "A");

  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent Heard\r\nEndEvent\r\n");
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(100)->AssignEvent("Heard", script.Events());
  std::vector<std::string> heard;
  script.RunLines = [&](const TqvScriptRun& run) {
    heard.push_back(std::to_string(run.EventId) + " " + script.ChatPerson().GetName() + " " +
                    std::to_string(script.ChatPersonFlag) + " " + script.ChatName + ": " + script.ChatText);
  };
  EXPECT_EQ(Answer(12, 0, "Olivia", "Guide, second"), "B");
  EXPECT_EQ(heard, std::vector<std::string>{"100 Olivia 0 Olivia: Guide, second"});

  // This script has lines but no Event block, so RunLines is not called for the next line and
  // heard stays empty.
  dir_.Write("t.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\n");
  ASSERT_TRUE(script.LoadFromFile(dir_.File("t.txt")));
  heard.clear();
  // Session 77 has no record in the register. The script is still given the name and session the
  // line came with, and the flag is -1 where it was 0 for Olivia.
  EXPECT_EQ(Answer(77, 0, "Stranger", "Guide, first"), "A");
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(script.ChatPerson().GetName(), "Stranger");
  EXPECT_EQ(script.ChatPerson().GetSession(), 77);
  EXPECT_EQ(script.ChatPersonFlag, -1);
  EXPECT_EQ(script.ChatName, "Stranger");
  EXPECT_EQ(script.ChatText, "Guide, first");
  script.RunLines = nullptr;
}

TEST_F(ChatProcessorTest, LinesCannotNestWithoutEnd) {
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent Heard\r\nEndEvent\r\n");
  TqvActionScript& script = *Bot().ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(100)->AssignEvent("Heard", script.Events());
  int runs = 0;
  // A script that makes the bot hear another line for every line it hears.
  script.RunLines = [&](const TqvScriptRun&) {
    ++runs;
    Bot().ProcessChatLine(11, 0, 0, "Guide, first", "Ann");
  };
  // The outer line is depth 1, and each run hears one more. Depths 1 to 4 each run the script,
  // which makes 4 runs; the fifth line is refused with a message. The four lines then finish from
  // the inside out, each with its own "A".
  EXPECT_EQ(Answer(11, 0, "Ann", "Guide, first"), "A. A. A. A");
  EXPECT_EQ(runs, kMaxChatLineDepth);
  EXPECT_NE(events_.back().find("nested more than 4 deep"), std::string::npos) << events_.back();
  script.RunLines = nullptr;
}

TEST_F(ChatProcessorTest, ACrewGreetingIsAnsweredAndRunsNoDialogue) {
  Arrive(Bot(), 13, "[Scout]", 0);
  // Each NUL is added as a string of length 1, because a literal converted to a string ends at its
  // first NUL.
  std::string greeting = std::string(1, '\0') + "Quorvel 3E9 [Scout] Hello [Guide]" + std::string(1, '\0');
  std::string answer = Answer(13, 2, "[Scout]", greeting);
  const std::string nul(1, '\0');
  // The reply is one whisper with two parts, each framed in NULs: the greeting with the two names
  // exchanged, then the welcome made from QVLGREETING, where the brackets of the name are gone.
  // Comparing the whole text also proves that the entry for "3E9" added nothing.
  std::string expected =
      "[w 13=[Scout]," + nul + "Quorvel 3E9 [Guide] Hello [Scout]" + nul + nul + "Welcome Scout Quorvel!" + nul + "]";
  EXPECT_EQ(answer, expected);
  // Said aloud in a world without whispers; the entry "3E9" does not run.
  Bot().OldWorldBuild19 = true;
  // The register is emptied and the same name arrives in a new session, so the second greeting
  // meets a new record.
  Bot().Avatars->Clear();
  Arrive(Bot(), 14, "[Scout]", 0);
  EXPECT_EQ(Answer(14, 0, "[Scout]", greeting).find("dialogue ran"), std::string::npos);
}

// Whether a speaker is a public speaker (the line's category) follows every
// change of the world's right, whatever was heard before.
TEST_F(ChatProcessorTest, ThePublicSpeakerRightFollowsEveryChangeOfTheWorld) {
  struct Step {
    const char* right;  // nullptr: the line removed
    int category;       // of Ann's line (citizen 2002)
  };
  // The world starts without the line, so the first step has nothing to delete. Ann is 2002: the
  // lists "2002", "1001, 2002" and "*" include her and give category 8. "1001 3", the empty value
  // and a missing line leave her at 7.
  const Step steps[] = {{nullptr, 7}, {"2002", 8}, {"1001 3", 7}, {"*", 8}, {"", 7}, {"1001, 2002", 8}, {nullptr, 7}};
  for (const Step& step : steps) {
    const int index = Bot().WorldAttributes.IndexOfName("PublicSpeakerRight");
    if (step.right)
      Bot().WorldAttributes.SetValue("PublicSpeakerRight", step.right);
    else if (index >= 0)
      Bot().WorldAttributes.Delete(index);
    events_.clear();
    Hear(11, 0, "Ann", "hi");
    // The second line would show a right remembered from the first one or from the step before.
    Hear(11, 0, "Ann", "again");
    EXPECT_EQ(events_, (std::vector<std::string>{std::to_string(step.category) + " Ann|hi",
                                                 std::to_string(step.category) + " Ann|again"}))
        << (step.right ? step.right : "(none)");
  }
}

// A bot that heard lines without a bad-word file reads the file once it is
// set, and reads it again when it is set anew after none.
TEST_F(ChatProcessorTest, ABadWordFileSetAfterNoneIsReadAgain) {
  std::vector<std::string> played;
  TqvSoundPlayer previous = SetSoundPlayer([&](const std::string& file) { played.push_back(file); });
  Bot().BadWordWav = "alert.wav";
  Hear(11, 0, "Ann", "darn");
  const std::string file = dir_.Write("bad.txt", "darn\r\n");
  Bot().SetBadWordFile(file);
  Hear(11, 0, "Ann", "darn");
  Bot().SetBadWordFile("");
  Hear(11, 0, "Ann", "darn");
  // The same path now holds another word. "darn" must stay silent and "heck" must sound, so of the
  // five lines heard the second and the last give the two alerts.
  dir_.Write("bad.txt", "heck\r\n");
  Bot().SetBadWordFile(file);
  Hear(11, 0, "Ann", "darn");
  Hear(11, 0, "Ann", "heck");
  // The player is set for the whole process and captures a local list, so the previous one is put
  // back before the check.
  SetSoundPlayer(previous);
  EXPECT_EQ(played, (std::vector<std::string>{"alert.wav", "alert.wav"}));
}

TEST_F(ChatProcessorTest, ABadWordSoundsTheAlert) {
  std::vector<std::string> played;
  TqvSoundPlayer previous = SetSoundPlayer([&](const std::string& file) { played.push_back(file); });
  // The blanks around "darn" are dropped, and the empty line makes no word. As an empty text is
  // found in every line, "all fine" would otherwise sound the alert.
  Bot().SetBadWordFile(dir_.Write("bad.txt", "  darn \r\n\r\nheck\r\n"));
  Bot().BadWordWav = "alert.wav";
  Hear(11, 0, "Ann", "all fine");
  Hear(11, 0, "Ann", "oh DaRn it");
  SetSoundPlayer(previous);
  EXPECT_EQ(played, std::vector<std::string>{"alert.wav"});
}

// The bad-word file is read as text, its first word behind a UTF-8 mark too;
// one that cannot be read is said once, naming the setting, the file and why;
// no file set says nothing.
TEST_F(ChatProcessorTest, TheBadWordFileIsReadAsTextOrSaidOnceWhyNot) {
  using namespace std::string_literals;
  struct Case {
    std::string file;     // "" for none set
    size_t alerts;        // of the two lines heard
    std::string journal;  // the one warning expected, or ""
  };
  // The s suffix keeps the NUL bytes in the string; without it the text would end at the first of
  // them.
  const std::string wide = dir_.Write("wide.txt", "\xFF\xFE" "d\0a\0r\0n\0"s);
  const std::string missing = dir_.File("missing.txt");
  const Case cases[] = {
      {dir_.Write("marked.txt", "\xEF\xBB\xBF" "darn\r\nheck\r\n"), 2, ""},
      {"", 0, ""},
      {missing, 0, "Bot Guide: BadWordFile " + missing + " does not exist; no word alerts"},
      {wide, 0,
       "Bot Guide: BadWordFile " + wide +
           " holds UTF-16 text (byte-order mark FF FE), not single-byte text; no word alerts"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> played;
    std::vector<std::pair<Severity, std::string>> journal;
    TqvSoundPlayer previous = SetSoundPlayer([&](const std::string& file) { played.push_back(file); });
    qvtest::JournalSinkGuard sink([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
    Bot().SetBadWordFile(c.file);
    Bot().BadWordWav = "alert.wav";
    Hear(11, 0, "Ann", "oh DaRn it");
    // A second line is heard so that a warning repeated for each line would show as two journal
    // entries.
    Hear(11, 0, "Ann", "darn again");
    SetSoundPlayer(previous);
    sink.Restore();
    EXPECT_EQ(played, std::vector<std::string>(c.alerts, "alert.wav")) << c.file;
    if (c.journal.empty()) {
      // The message is built only on failure, but it still tests for an empty journal before it
      // reads the first entry.
      EXPECT_TRUE(journal.empty()) << c.file << ": " << (journal.empty() ? "" : journal[0].second);
    } else {
      // Fatal, because the checks below read the first entry.
      ASSERT_EQ(journal.size(), 1u) << c.file;
      EXPECT_EQ(journal[0].first, Severity::Warning);
      EXPECT_EQ(journal[0].second, c.journal);
    }
  }
}

TEST_F(ChatProcessorTest, AnAnsweredCitizenWithoutNumberIsLookedUp) {
  Arrive(Bot(), 15, "Bob", 0);
  EXPECT_EQ(Answer(15, 0, "Bob", "Guide, hello"), "Hello Bob");
  EXPECT_EQ(central_.CitizenQueueCount(), 1);
  // The line matches nothing and is not answered, so it adds no lookup to the queue.
  EXPECT_EQ(Answer(15, 0, "Bob", "not for you"), "");
  EXPECT_EQ(central_.CitizenQueueCount(), 1);
}

TEST_F(ChatProcessorTest, AVeryLongLineIsCut) {
  // The line has 13 + 20000 characters. The name and the phrase stand in the part that is kept, so
  // it is answered although it was cut.
  std::string line = "Guide, first " + std::string(20000, 'x');
  EXPECT_EQ(Answer(11, 0, "Ann", line), "A");
  bool reported = false;
  for (const std::string& e : events_) reported = reported || e.find("was cut to 8192") != std::string::npos;
  EXPECT_TRUE(reported);
}

// A chatter who floods lines that are cut, or whose answers are, under a
// name holding line breaks, gets a few whole report lines a minute; the rest
// are counted, not written.
TEST_F(ChatProcessorTest, AFloodOfCutLinesIsReportedAFewTimesAMinute) {
  struct Case {
    const char* what;
    std::string line;
    const char* report;
  } cases[] = {
      {"a long line", "Guide, first " + std::string(9000, 'x'), "was cut to 8192"},
      {"a long answer", "Guide, loud echo " + std::string(8000, 'x'), "grew past 65536"},
  };
  const std::string speaker = "Ann\r\n12:00:00\tforged";
  for (const Case& c : cases) {
    events_.clear();
    // Starts a new minute for each case, so reports of the case before do not count against it.
    clock_.AdvanceSeconds(61);
    auto reports = [&] {
      std::vector<std::string> found;
      for (const std::string& e : events_)
        if (e.find(c.report) != std::string::npos) found.push_back(e);
      return found;
    };
    // The manual clock stands still here, so all 200 lines fall into one minute. Each is still
    // answered: the limit holds for the reports, not for the answers.
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(Answer(11, 0, speaker, c.line).empty()) << c.what;
    std::vector<std::string> found = reports();
    ASSERT_FALSE(found.empty()) << c.what;
    EXPECT_LE(found.size(), 5u) << c.what;
    for (const std::string& r : found) {
      EXPECT_EQ(r.find_first_of("\r\n\t"), std::string::npos) << c.what << ": " << r;
      // The line break and the tab in the name come out as three question marks, which keeps a
      // report on one line.
      EXPECT_NE(r.find("\"Ann??12:00:00?forged\""), std::string::npos) << c.what << ": " << r;
    }
    clock_.AdvanceSeconds(61);
    Answer(11, 0, speaker, c.line);
    found = reports();
    // At most 5 from the first minute and one from the new one. That last report also tells of the
    // lines left out before.
    EXPECT_LE(found.size(), 6u) << c.what;
    EXPECT_NE(found.back().find("similar lines left out"), std::string::npos) << c.what << ": " << found.back();
  }
}

}  // namespace
}  // namespace chat_processor_test
}  // namespace qv
