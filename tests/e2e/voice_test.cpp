// The bot's voice end to end: what producers queue leaves through the SDK in
// the bot's tick, on the simulated universe with the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/report.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/say_list.h"
#include "script/script_blocks.h"
#include "script/script_host.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/journal_sink_guard.h"

namespace qv {
namespace voice_test {
namespace {

// Queues speech, whispers, console lines, URLs, clicks, botgrams and say lists on a bot, then
// checks what reached the simulated world and what the bot reported. Each test calls Start first:
// it brings Guide up in the Park and Host in Harbour, lets Ann in and collects Guide's messages in
// events_. Round or RunFor then lets the bot send, and Guide() reads the Park's transcript back by
// kind. For long texts WholeCut and WholeWhisperCut give the expected lines by cutting in one go,
// and SentInBudgets checks how many leave in each round. SayListTest adds done_, which records the
// ends of lists as a script event sees them.
const char* kGuideSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n";

class VoiceTest : public qvtest::CrewTest {
 protected:
  // ASSERT macros cannot be used in a constructor, so the steps that may fail are left to Start.
  VoiceTest() {
    AddDemoUniverse({1001});
    MakeModule(kGuideSettings);
  }

  // The crew goes offline after this fixture's members are gone: its reports must not reach them.
  ~VoiceTest() override {
    // guide_ is null when Start was not reached or failed early. The callback captures this
    // fixture and writes to events_, so it is taken off while events_ still exists.
    if (guide_) guide_->SetOnBotMessage(nullptr);
    // SayListTest::Script sets this hook to write into done_, a member of the derived class that
    // is already destroyed when this base destructor runs.
    if (guide_) guide_->ActionScript->RunLines = nullptr;
  }

  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    // Both bots must be in their worlds before a test starts, since the crew chat test needs Host
    // as well as Guide.
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry has run down
    sim::VisitorPlan ann;
    ann.name = "Ann";
    ann.kind = sim::VisitorKind::Citizen;
    ann.citizen = 2002;
    sim::EnterResult entered = driver_.Enter("Demo", "Park", ann);
    ASSERT_EQ(entered.rc, 0);
    ann_ = entered.session;
    // The arrival handling files her in the guide's register.
    ASSERT_GE(RunUntil([&] { return guide_->Avatars->FindBySession(ann_, "Demo") != nullptr; }, 5), 0);
    // Hooked up last, so events_ holds nothing from the login, the entry or Ann's arrival.
    guide_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string& speaker,
                                   int category, TDateTime) {
      // Joins category, speaker and text into one string that tests can compare whole. Crew chat
      // gives "6 Guide|- to Host - are you there?", and a report without a speaker gives "20 |"
      // followed by its text.
      events_.push_back(std::to_string(category) + " " + speaker + "|" + text);
    });
  }

  // What the guide did in the Park since the test's start, of one kind.
  std::vector<std::string> Guide(sim::TranscriptKind kind) const {
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
      if (e.kind == kind && e.actor == "[Guide]") out.push_back(e.target.empty() ? e.text : e.target + ": " + e.text);
    return out;
  }

  // Runs rounds until `count` more lines of the kind were sent, or as many
  // rounds as lines; each round but the last must send exactly `budget`
  // lines. The lines sent.
  std::vector<std::string> SentInBudgets(sim::TranscriptKind kind, size_t count, size_t budget) {
    // Earlier lines of this kind stay in the transcript, so counting starts from here.
    const size_t before = Guide(kind).size();
    std::vector<std::string> sent;
    // The limit on rounds ends the loop when nothing is sent, so a stuck queue fails the test
    // instead of hanging it.
    for (size_t round = 0; sent.size() < count && round <= count; ++round) {
      Round();
      std::vector<std::string> now = Guide(kind);
      // With 60 lines expected and a budget of 25, the rounds must send 25, 25 and 10. Sending too
      // few fails as well as sending too many.
      EXPECT_EQ(now.size() - before - sent.size(), std::min(budget, count - sent.size())) << "round " << round;
      // Rebuilds the whole tail after the starting point each round, so sent.size() is the total
      // so far.
      sent.assign(now.begin() + static_cast<std::ptrdiff_t>(before), now.end());
    }
    return sent;
  }

  // Matches the whole string, category and speaker included, so a report filed under another
  // category is not found.
  bool Event(const std::string& text) const {
    for (const std::string& e : events_)
      if (e == text) return true;
    return false;
  }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
  int ann_ = 0;
  std::vector<std::string> events_;
};

TEST_F(VoiceTest, AnswersQueuedInOneTickLeaveAsOneLine) {
  Start();
  guide_->Say("Hello");
  guide_->Say("how are you");
  guide_->Say("Fine!");
  guide_->Say("Good");
  Round();
  // A full stop is put between answers unless the earlier one already ends in a mark: "Fine!" is
  // followed by a blank only.
  EXPECT_EQ(Guide(sim::TranscriptKind::Say), std::vector<std::string>{"Hello. how are you. Fine! Good"});
  // Either of two categories is accepted for the report; the speaker and the joined text must
  // match.
  EXPECT_TRUE(Event("1 Guide|Hello. how are you. Fine! Good") || Event("0 Guide|Hello. how are you. Fine! Good"));
}

TEST_F(VoiceTest, ALongAnswerLeavesInLinesCutAtBreakCharacters) {
  Start();
  std::string answer;
  while (answer.size() < 600) answer += "word" + std::to_string(answer.size() % 7) + " ";
  // Exactly 600 characters at no more than 255 a line need at least three lines, since two hold
  // only 510.
  answer.resize(600);
  guide_->Say(answer);
  Round();
  std::vector<std::string> lines = Guide(sim::TranscriptKind::Say);
  ASSERT_EQ(lines.size(), 3u);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 255u);
    joined += line;
  }
  // The cut falls after the blank, which stays at the end of the earlier line. That is why joining
  // the lines gives back the answer without loss.
  EXPECT_EQ(lines[0].back(), ' ');
  EXPECT_EQ(lines[1].back(), ' ');
  EXPECT_EQ(joined, answer);
}

TEST_F(VoiceTest, AWhisperOfTwoLinesLeavesAsTwoWhispers) {
  Start();
  guide_->Whisper(ann_, "Ann", "first line\r\nsecond line");
  guide_->Whisper(ann_, "Ann", "more");
  Round();
  // The line break splits the first whisper, and the second whisper is joined to its last line
  // with a full stop, so two calls give two lines and not three.
  EXPECT_EQ(Guide(sim::TranscriptKind::Whisper), (std::vector<std::string>{"Ann: first line", "Ann: second line. more"}));
  EXPECT_TRUE(Event("3 Guide|- to Ann - first line") || Event("2 Guide|- to Ann - first line"));
}

TEST_F(VoiceTest, ThirtyConsoleMessagesLeaveTwentyFiveThenFive) {
  Start();
  // Passes colour 0xFF, bold on and the name prefix on; the inbox and transcript checks below look
  // for these three.
  for (int i = 0; i < 30; ++i) guide_->QueueConsoleMessage(ann_, "Ann", "note " + std::to_string(i), 0xFF, true, false, true);
  Round();
  EXPECT_EQ(Guide(sim::TranscriptKind::Console).size(), 25u);
  Round();
  std::vector<std::string> sent = Guide(sim::TranscriptKind::Console);
  ASSERT_EQ(sent.size(), 30u);
  // The last message queued is the last sent, with the bot's name and a tab in front of the text.
  EXPECT_EQ(sent[29], "Ann: [Guide]:\tnote 29");
  std::vector<sim::InboxEntry> inbox = driver_.Inbox(ann_);
  ASSERT_FALSE(inbox.empty());
  // The colour's low byte, 0xFF, arrives as the red part, 255.
  EXPECT_EQ(inbox.back().attrs.at(AW_CONSOLE_RED).i, 255);
  EXPECT_TRUE(inbox.back().attrs.at(AW_CONSOLE_BOLD).i != 0);
}

// The console lines one message gives when cut all at once.
std::vector<std::string> WholeCut(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  // The added NUL ends the last piece, so text without a closing line break is not lost.
  // "two\nthree" becomes two pieces, and an empty text still gives one empty piece.
  std::string pieces = LineBreaksToNul(text) + '\0';
  // Each NUL found ends a piece and the next one starts just behind it; the loop ends when no NUL
  // is left.
  for (size_t start = 0, nul; (nul = pieces.find('\0', start)) != std::string::npos; start = nul + 1)
    for (const std::string& line : CutConsoleLines(pieces.substr(start, nul - start), prefix)) lines.push_back(line);
  return lines;
}

TEST_F(VoiceTest, TheConsoleBudgetCountsLinesAndALongMessageGoesOnNextTick) {
  // 30000 characters need far more lines than one tick may send. Some words end in a full stop and
  // a blank, others in a blank only, so the cuts meet both.
  std::string words;
  while (words.size() < 30000) words += "word" + std::to_string(words.size() % 97) + (words.size() % 5 ? " " : ". ");
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool prefix;
  };
  // Each case ends with a short text, to check that the following message is sent correctly once
  // the one before it has been sent over several ticks or in pieces.
  const std::vector<Case> cases = {
      {"a long text, then a short one", {words, "after"}, true},
      {"a word longer than a line", {std::string(40 * 255 + 7, 'x'), "after"}, false},
      // 24 lines, then an empty one, then lines whose breaks fall at the budget's end.
      {"line breaks at the budget's end",
       {std::string(24, '\n') + "\r\n" + "a\r\rb\n\r\n" + std::string(300, 'y') + "\n", "x\ny"},
       true},
      {"short messages", {"one", "two\nthree", ""}, true},
  };
  Start();
  const std::string prefix = "[Guide]:\t";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    for (const std::string& text : c.texts) {
      // Expected lines come from cutting the text in one go, so the comparison shows that stopping
      // at a budget and resuming a tick later does not move any cut.
      for (const std::string& line : WholeCut(text, c.prefix ? prefix : "")) expected.push_back("Ann: " + line);
      guide_->QueueConsoleMessage(ann_, "Ann", text, 0, false, false, c.prefix);
    }
    // All cases share one transcript, so each looks only at the lines added after this point.
    const size_t before = Guide(sim::TranscriptKind::Console).size();
    std::vector<std::string> sent;
    // Never runs more rounds than there are lines expected, so a tick that sends nothing cannot
    // make the loop endless.
    for (size_t round = 0; sent.size() < expected.size() && round < expected.size(); ++round) {
      Round();
      std::vector<std::string> now = Guide(sim::TranscriptKind::Console);
      const size_t count = now.size() - before - sent.size();
      // Every tick but the last sends a full budget of lines.
      EXPECT_EQ(count, std::min<size_t>(kConsoleSendsPerTick, expected.size() - sent.size())) << "round " << round;
      sent.assign(now.begin() + static_cast<std::ptrdiff_t>(before), now.end());
    }
    EXPECT_EQ(sent, expected);
    // A message must leave the queue once its last line is sent.
    EXPECT_EQ(guide_->ConsoleQueue.Count(), 0);
  }
}

// A console message's text is cut to its bound, said once until the queue
// drains; a long one goes out over several ticks from where it stopped,
// its queued text never copied again.
TEST_F(VoiceTest, AConsoleMessagePastItsBoundIsCutAndSaidOncePerEpisode) {
  // Goes at least 5000 characters past the bound, so the cut really removes text.
  std::string words;
  while (words.size() < kMaxConsoleMessageBytes + 5000)
    words += "word" + std::to_string(words.size() % 97) + (words.size() % 5 ? " " : ".\r\n");
  Start();
  std::vector<std::pair<Severity, std::string>> journal;
  // Diverts the journal into a local vector. The guard is declared after that vector and so is
  // destroyed before it, even when an ASSERT leaves the test early.
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  // The journal and the bot's report carry the same sentence, the journal with "Bot " in front.
  const std::string said = "Guide sends a console message of " + std::to_string(words.size()) +
                           " characters to Ann: cut to " + std::to_string(kMaxConsoleMessageBytes);
  // The second pass shows that the warning is given again after the queue has drained, not just
  // once in the bot's life.
  for (int episode = 0; episode < 2; ++episode) {
    SCOPED_TRACE(episode);
    journal.clear();
    events_.clear();
    std::vector<std::string> expected;
    // Two messages over the bound are queued in a row, yet the journal may hold only one warning.
    for (int i = 0; i < 2; ++i) {
      guide_->QueueConsoleMessage(ann_, "Ann", words, 0, false, false, true);
      // Expects the cut of the shortened text, because what lies past the bound must not be sent.
      for (const std::string& line : WholeCut(words.substr(0, kMaxConsoleMessageBytes), "[Guide]:\t"))
        expected.push_back("Ann: " + line);
    }
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0], std::make_pair(Severity::Warning, "Bot " + said));
    EXPECT_TRUE(Event("20 |" + said));
    auto* message = dynamic_cast<TqvXMessage*>(guide_->ConsoleQueue.Objects(0));
    ASSERT_NE(message, nullptr);
    // Keeps the address of the text's buffer. If sending a part replaced the text with a fresh
    // copy of the rest, the address compared after the round would normally differ.
    const char* text = message->GetText().data();
    EXPECT_EQ(message->GetText().size(), kMaxConsoleMessageBytes);
    Round();
    // Partly sent, the head message keeps its text where it was.
    ASSERT_EQ(guide_->ConsoleQueue.Objects(0), message);
    EXPECT_EQ(message->GetText().data(), text);
    EXPECT_EQ(message->GetText().size(), kMaxConsoleMessageBytes);
    // Progress is kept as a position in the message while the text keeps its full size.
    EXPECT_GT(message->GetSent(), 0u);
    const std::vector<std::string> before = Guide(sim::TranscriptKind::Console);
    // The round above already sent a full budget, so those lines are taken from the transcript's
    // end. Counting from the end also works in the second pass, when earlier lines are still
    // there.
    const size_t first = before.size() - kConsoleSendsPerTick;
    std::vector<std::string> sent(before.begin() + static_cast<std::ptrdiff_t>(first), before.end());
    for (const std::string& line :
         SentInBudgets(sim::TranscriptKind::Console, expected.size() - sent.size(), kConsoleSendsPerTick))
      sent.push_back(line);
    EXPECT_EQ(sent, expected);
    // Sending the rest over many ticks must not repeat the warning.
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(guide_->ConsoleQueue.Count(), 0);
    Round();
  }
  previous.Restore();
}

// The chat lines one whispered text gives when cut all at once.
std::vector<std::string> WholeWhisperCut(const std::string& text) {
  std::vector<std::string> lines;
  std::string pieces = LineBreaksToNul(text) + '\0';
  for (size_t start = 0, nul; (nul = pieces.find('\0', start)) != std::string::npos; start = nul + 1)
    for (const std::string& line : CutChatLines(pieces.substr(start, nul - start))) lines.push_back(line);
  return lines;
}

// Whispers to two people share one queue and one budget, so this covers both a long text going on
// at the next tick and the change from one addressee to the other.
TEST_F(VoiceTest, TheWhisperBudgetCountsLinesAndALongWhisperGoesOnNextTick) {
  std::string words;
  while (words.size() < 30000) words += "word" + std::to_string(words.size() % 97) + (words.size() % 5 ? " " : ". ");
  struct Case {
    const char* name;
    std::string toAnn, toBob;
  };
  // Ann's text is queued first in each case and Bob's waits behind it.
  const std::vector<Case> cases = {
      {"a long text, then a short one", words, "after"},
      {"a word longer than a line", std::string(40 * 255 + 7, 'x'), "after"},
      // Empty pieces give no line; blanks after a cut are dropped.
      {"line breaks and blanks at the cuts",
       std::string(24, '\n') + "a\r\rb\n\r\n" + std::string(255, 'y') + "   \n" + std::string(255, 'z') + "  w\r\n",
       "x\ny"},
      {"short texts", "one", "two\nthree"},
  };
  Start();
  sim::VisitorPlan bob;
  // Bob is a second addressee, so a whisper to him cannot be joined to Ann's last line as another
  // one to her would be.
  bob.name = "Bob";
  bob.kind = sim::VisitorKind::Citizen;
  bob.citizen = 2003;
  sim::EnterResult entered = driver_.Enter("Demo", "Park", bob);
  ASSERT_EQ(entered.rc, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    for (const std::string& line : WholeWhisperCut(c.toAnn)) expected.push_back("Ann: " + line);
    // All of Ann's lines come before the first of Bob's, however many ticks hers take.
    for (const std::string& line : WholeWhisperCut(c.toBob)) expected.push_back("Bob: " + line);
    guide_->Whisper(ann_, "Ann", c.toAnn);
    guide_->Whisper(entered.session, "Bob", c.toBob);
    // The budget belongs to the tick, not to the person: a tick that finishes Ann's text must go
    // on with Bob's until the budget is used up.
    EXPECT_EQ(SentInBudgets(sim::TranscriptKind::Whisper, expected.size(), kWhisperSendsPerTick), expected);
    EXPECT_EQ(guide_->Output->WhisperBuffer.Count(), 0);
  }
}

TEST_F(VoiceTest, TheSpeechHoldOffKeepsSpeechBack) {
  Start();
  // Longer than the single round below, about half a second, but over within the further 2
  // seconds.
  guide_->SpeechHoldOff = 1500;
  guide_->Say("wait for it");
  // The hold-off covers speech only, so this console line must leave in the very first round.
  guide_->QueueConsoleMessage(ann_, "Ann", "console goes at once", 0, false, false, false);
  Round();
  EXPECT_TRUE(Guide(sim::TranscriptKind::Say).empty());
  EXPECT_EQ(Guide(sim::TranscriptKind::Console).size(), 1u);
  RunFor(2);
  EXPECT_EQ(Guide(sim::TranscriptKind::Say), std::vector<std::string>{"wait for it"});
  // The hold-off stops at zero and does not run below it.
  EXPECT_EQ(guide_->SpeechHoldOff, 0);
}

TEST_F(VoiceTest, UrlsAreReportedAndAFailingOneDoesNotBlockTheQueue) {
  Start();
  // Makes only the next URL call fail, so the first URL is refused and the second goes through in
  // the same round.
  driver_.FailNext("aw_url_send", AW_RC_NO_SUCH_SESSION);
  guide_->QueueUrl(ann_, "Ann", "http://example.org/a", "", "", false);
  guide_->QueueUrl(ann_, "Ann", "http://example.org/b", "frame1", "x=1", true);
  Round();
  EXPECT_EQ(Guide(sim::TranscriptKind::Url), std::vector<std::string>{"Ann: http://example.org/b"});
  // The refused URL is reported and dropped, not kept for another try.
  EXPECT_EQ(guide_->Output->UrlQueue.Count(), 0);
  std::string session = std::to_string(ann_);
  // A failure is reported under category 16 with the reason's number and text, a success under 17
  // with target, viewer and POST data.
  EXPECT_TRUE(Event("16 |failed to send URL to session # " + session + " Ann: http://example.org/a, reason 67 " +
                    "No such session"))
      << (events_.empty() ? "" : events_.front());
  EXPECT_TRUE(Event("17 |URL sent to session # " + session +
                    " Ann: http://example.org/b, to Target \"frame1\", to 3d viewer, with POST \"x=1\""));
}

TEST_F(VoiceTest, PostDataIsCutAndDroppedBelowBuild63) {
  Start();
  // Each field is longer than its limit: the URL and target frame are cut from 300 to 255
  // characters, the POST data from 1500 to 999.
  guide_->QueueUrl(ann_, "Ann", std::string(300, 'u'), std::string(300, 't'), std::string(1500, 'p'), true);
  // Read before any round runs, while the entry is still in the queue; the cuts are made when
  // queueing, not when sending.
  auto* url = dynamic_cast<TqvURL*>(guide_->Output->UrlQueue.Objects(0));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->GetUrl().size(), 255u);
  EXPECT_EQ(url->GetTargetFrame().size(), 255u);
  EXPECT_EQ(url->GetPostData().size(), 999u);
  driver_.SetWorldInt("Demo", "Park", AW_WORLD_BUILD_NUMBER, 62);
  // Gives the bot time to take in the changed build number before the next URL is queued.
  RunFor(2);
  guide_->QueueUrl(ann_, "Ann", "http://x/", "", "x=1", true);
  // Takes the last entry, so the check holds even if something queued earlier is still waiting.
  url = dynamic_cast<TqvURL*>(guide_->Output->UrlQueue.Objects(guide_->Output->UrlQueue.Count() - 1));
  ASSERT_NE(url, nullptr);
  // The call asked for POST data and the 3d viewer, but at build 62 both are dropped as the entry
  // is queued.
  EXPECT_EQ(url->GetPostData(), "");
  EXPECT_FALSE(url->GetThreeD());
}

TEST_F(VoiceTest, ClicksAndBotgramsLeaveWithTheirReports) {
  Start();
  guide_->QueueClick(ann_, "Ann");
  // A click on session 0 must not stay behind and hold up the queue, which is checked to be empty
  // below.
  guide_->QueueClick(0, "nobody");
  guide_->QueueBotgram(1001, "hello owner");
  // No citizen has this number in the demo universe, so the send fails with reason 3 and must be
  // reported.
  guide_->QueueBotgram(777, "nobody home");
  RunFor(2);
  EXPECT_EQ(guide_->Output->ClickQueue.Count(), 0);
  EXPECT_TRUE(Event("21 |Guide clicked on session # " + std::to_string(ann_) + " Ann"));
  EXPECT_TRUE(Event("33    - botgram to bots of citizen number 1001:|hello owner"));
  EXPECT_TRUE(Event("20 |Guide could not send botgram to 777, reason 3 No such citizen"));
  // Only the botgram to 1001 is on record; the failed one leaves no trace.
  ASSERT_EQ(driver_.Botgrams("Demo").size(), 1u);
  EXPECT_EQ(driver_.Botgrams("Demo")[0].text, "hello owner");
}

TEST_F(VoiceTest, CrewChatReachesTheOtherBot) {
  Start();
  // The brackets around the name are accepted, and the report shows it without them. Host is in
  // another world, so this chat does not depend on both bots being in one place.
  guide_->ChatToBot("[Host]", "are you there?");
  guide_->ChatToBot("Nobody", "lost");
  // The line arrives at once, before any round, and the one to the unknown name adds nothing.
  EXPECT_EQ(host_->FromBotChatList.Count(), 1);
  // An entry holds the sender's name, the sender's session number and the text, parted by commas.
  EXPECT_EQ(host_->FromBotChatList[0], "Guide," + std::to_string(guide_->SessionNumber) + ",are you there?");
  EXPECT_TRUE(Event("6 Guide|- to Host - are you there?"));
  // Host's own tick takes the line off its list.
  Round();
  EXPECT_EQ(host_->FromBotChatList.Count(), 0);
}

// A script whose text-complete event records what it was told.
class SayListTest : public VoiceTest {
 protected:
  // Needs Start first, because it works on guide_'s script. The file holds an empty event block,
  // since only the fact that the event ran and its values matter.
  void Script() {
    dir_.Write("done.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent Done\r\nEndEvent\r\n");
    TqvActionScript& script = *guide_->ActionScript;
    ASSERT_TRUE(script.LoadFromFile(dir_.File("done.txt")));
    // Ties event id 5000 to the block named Done, so the end of a list runs it.
    script.EventHandlerById(5000)->AssignEvent("Done", script.Events());
    // Notes tag and result as the event runs, because EventText and EventResult belong to the
    // script and not to the run. A list played to its end gives "talk=0", a stopped one "talk=-1".
    script.RunLines = [this, &script](const TqvScriptRun& run) {
      if (run.EventId == 5000) done_.push_back(script.EventText + "=" + std::to_string(script.EventResult));
    };
  }

  // Builds a list that is not yet playing; AddSayList takes it over. Lists for one person also
  // need Person filled in by the caller.
  std::unique_ptr<TqvSayList> List(TqvSayKind kind, const std::string& tag, std::vector<std::string> lines,
                                   double speed = 1.0) {
    auto list = std::make_unique<TqvSayList>();
    list->SetKind(kind);
    list->SetTag(tag);
    list->SetSpeed(speed);
    for (const std::string& line : lines) list->Add(line);
    // Leads the end of the list to the guide, which raises the script event that fills done_.
    list->OnDone = [this](TqvSayList& l) { guide_->OnSayListDone(l); };
    return list;
  }

  std::vector<std::string> done_;
};

TEST_F(SayListTest, LinesArePacedByTheirLengthAndTheEndIsReported) {
  Start();
  Script();
  TDateTime start = UtcNow();
  guide_->AddSayList(List(kSayKindSay, "talk", {std::string(22, 'a'), std::string(33, 'b')}));
  std::vector<double> said;
  // Times are in days, so 86400 turns them into seconds. Eight seconds leave room for the 2 and 3
  // second pauses, and the loop ends even if the list gets stuck.
  while ((UtcNow() - start) * 86400 < 8) {
    size_t before = Guide(sim::TranscriptKind::Say).size();
    Round();
    // Notes the time of each round that brought a new line, which is as fine as the check can be;
    // the tolerance of 0.6 covers one round.
    if (Guide(sim::TranscriptKind::Say).size() > before) said.push_back((UtcNow() - start) * 86400);
    if (!done_.empty() && said.size() == 2) break;
  }
  ASSERT_EQ(said.size(), 2u);
  // 22 characters at 11 a second hold the second line back 2 s (a round is 0.512 s).
  EXPECT_NEAR(said[1] - said[0], 2.0, 0.6);
  ASSERT_EQ(done_, std::vector<std::string>{"talk=0"});
  // The last line has its pause too: 33 characters at 11 a second put the end 3 seconds after it.
  EXPECT_NEAR((UtcNow() - start) * 86400 - said[1], 3.0, 0.6);
}

TEST_F(SayListTest, LeavingTheWorldStopsAllButCommandLists) {
  Start();
  Script();
  guide_->AddSayList(List(kSayKindSay, "talk", {"one", "two", "three"}, 100));
  guide_->AddSayList(List(kSayKindChatCommand, "cmd", {"first", "second"}, 100));
  guide_->ExitWorld();
  // Leaving only marks the list as stopped; the script event comes with the next round and not
  // from inside ExitWorld.
  EXPECT_EQ(done_, std::vector<std::string>{});
  Round();
  EXPECT_EQ(done_, std::vector<std::string>{"talk=-1"});
  // The chat command list is still there, unfinished, so it has reported no end.
  ASSERT_EQ(guide_->Output->SayLists.size(), 1u);
  EXPECT_EQ(guide_->Output->SayLists[0]->GetKind(), kSayKindChatCommand);
}

// A text list's line is cut and sent within the tick's budget of lines like
// a queued one: a long line goes on at the next ticks, in order, and the list
// is done only once all of it was sent.
TEST_F(SayListTest, ALongListLineKeepsToTheBudgetOfLines) {
  std::string words;
  while (words.size() < 30000) words += "word" + std::to_string(words.size() % 97) + (words.size() % 5 ? " " : ". ");
  struct Case {
    TqvSayKind kind;
    sim::TranscriptKind sent;
    int budget;
  };
  const Case cases[] = {
      {kSayKindWhisper, sim::TranscriptKind::Whisper, kWhisperSendsPerTick},
      {kSayKindConsole, sim::TranscriptKind::Console, kConsoleSendsPerTick},
  };
  Start();
  Script();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    done_.clear();
    // The first entry spans many ticks and has a line break inside it, yet counts as one list
    // line; "next" is the second.
    const std::vector<std::string> texts = {words + "\n" + std::string(300, 'x'), "next"};
    std::vector<std::string> expected;
    for (const std::string& text : texts)
      for (const std::string& line : c.kind == kSayKindWhisper ? WholeWhisperCut(text) : WholeCut(text, ""))
        expected.push_back("Ann: " + line);
    // The long line holds the next one back for 3 s.
    auto list = List(c.kind, "long", texts, 0.001);
    // The list finds its addressee through these fields, so they are set before the guide takes
    // the list over.
    list->Person().SetName("Ann");
    list->Person().SetCitizen(2002);
    list->Person().SetUniverse("Demo");
    list->Person().SetSession(ann_);
    const size_t before = Guide(c.sent).size();
    guide_->AddSayList(std::move(list));
    // Leaves out one line, "next", which is held back by its pause and would upset the count of
    // the last round.
    SentInBudgets(c.sent, expected.size() - 1, static_cast<size_t>(c.budget));
    // Long enough for the pause before "next" and for the end of the list to be reported.
    RunFor(5);
    const std::vector<std::string> all = Guide(c.sent);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), expected);
    // Exactly one report, so the ticks that sent only a part of the long line did not count as an
    // end.
    EXPECT_EQ(done_, std::vector<std::string>{"long=0"});
  }
}

TEST_F(SayListTest, OfTwoWhisperListsToOneSessionOnlyTheEarlierPlays) {
  Start();
  Script();
  auto first = List(kSayKindWhisper, "a", {"a1", "a2"}, 0.01);
  auto second = List(kSayKindWhisper, "b", {"b1"}, 0.01);
  // Fills in both lists through plain pointers while the test still owns them; after the moves
  // below they belong to the guide.
  for (TqvSayList* list : {first.get(), second.get()}) {
    list->Person().SetName("Ann");
    list->Person().SetCitizen(2002);
    list->Person().SetUniverse("Demo");
    list->Person().SetSession(ann_);
  }
  guide_->AddSayList(std::move(first));
  guide_->AddSayList(std::move(second));
  RunFor(3);
  // The second list to the same session is not dropped but waits: b1 comes only after a2, never
  // between the lines of the first.
  EXPECT_EQ(Guide(sim::TranscriptKind::Whisper),
            (std::vector<std::string>{"Ann: a1", "Ann: a2", "Ann: b1"}));
}

}  // namespace
}  // namespace voice_test
}  // namespace qv
