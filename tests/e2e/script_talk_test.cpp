// Scripts that talk, on a crew of two in the simulated universe: replies on
// the channel a line came on, console messages with and without the right,
// whispers, botgrams and placeholders, and the script's paced say lists with
// their end events, also when an end event adds and stops lists; text blocks
// and string lists sent to everybody present and to the outbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/text.h"
#include "people/response.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/say_list.h"
#include "script/script_values.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace script_talk_test {
namespace {

const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n";

class ScriptTalkTest : public qvtest::CrewTest {
 protected:
  explicit ScriptTalkTest(const char* settings = kCrewSettings) {
    AddDemoUniverse({1001});
    driver_.SetCaretakers("Demo", "Harbour", {});  // the host may not send console messages
    MakeModule(settings);
  }

  // The crew goes offline after this fixture's members are gone: its reports must not reach them.
  ~ScriptTalkTest() override {
    if (guide_) guide_->SetOnBotMessage(nullptr);
  }

  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    // The end of every script run, with the time it was noted.
    guide_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                   int category, TDateTime) {
      if (category == 14) {
        secrets_.push_back(guide_->ActionScript->EventText + " " + text);
        secretTimes_.push_back(clock_.UtcNow());
      }
    });
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry has run down
    ann_ = Visit(guide_, "Park", "Ann", sim::VisitorKind::Citizen, 2002);
    bob_ = Visit(host_, "Harbour", "Bob", sim::VisitorKind::Citizen, 3003);
  }

  int Visit(TqvRoBot* bot, const std::string& world, const std::string& name, sim::VisitorKind kind, int citizen) {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = kind;
    v.citizen = citizen;
    sim::EnterResult entered = driver_.Enter("Demo", world, v);
    EXPECT_EQ(entered.rc, 0);
    const int session = entered.session;
    EXPECT_GE(RunUntil([&] { return bot->Avatars->FindBySession(session, "Demo") != nullptr; }, 10), 0);
    return session;
  }

  void RunScript(TqvRoBot* bot, const std::string& name, const std::vector<std::string>& lines) {
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(bot->LoadScript(dir_.Write(name, text)));
    ASSERT_TRUE(bot->StartScript());
  }

  // What the bot did in its world, of one kind: "target: text", or the text alone.
  std::vector<std::string> Seen(const std::string& world, const std::string& actor, sim::TranscriptKind kind) const {
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", world))
      if (e.kind == kind && e.actor == actor) out.push_back(e.target.empty() ? e.text : e.target + ": " + e.text);
    return out;
  }

  // A paced list to Ann, ending in the guide's script.
  std::unique_ptr<TqvSayList> ListToAnn(TqvSayKind kind, const std::string& tag, const std::vector<std::string>& lines,
                                        double speed) {
    auto list = std::make_unique<TqvSayList>();
    list->SetKind(kind);
    list->SetTag(tag);
    list->SetSpeed(speed);
    for (const std::string& line : lines) list->Add(line);
    list->Person().Assign(guide_->Avatars->FindBySession(ann_, "Demo"));
    list->SetHasPerson(true);
    list->OnDone = [this](TqvSayList& l) { guide_->OnSayListDone(l); };
    return list;
  }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
  int ann_ = 0;
  int bob_ = 0;
  // The script's Secret lines, each after the event message of the run that wrote it.
  std::vector<std::string> secrets_;
  std::vector<TDateTime> secretTimes_;
};

// An end event that notes the tag and the result as a Secret line.
const std::vector<std::string> kNoteEnds = {"Event Done", "GetEventResult %r", "SecretConcat \"done \", %r",
                                            "EndEvent"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ScriptTalkTest, RepliesGoBackOnTheChannelTheLineCameOn) {
  Start();
  RunScript(guide_, "reply.txt",
            {
                "OnChatEvent Heard",
                "OnAvatarAddEvent Arrived",
                "Reply nobody hears this",  // no event runs in the main body
                "Wait 3600",
                "End",
                "Event Heard",
                "GetChatLine $a",
                "ReplyConcat \"got \", $a, \" from {p}\"",
                "EndEvent",
                "Event Arrived",
                "ReplyC welcome {f}",
                "EndEvent",
            });
  Round();
  driver_.Whisper(ann_, guide_->SessionNumber, "first question");
  RunFor(2);
  driver_.Say(ann_, "second question");
  RunFor(2);
  Visit(guide_, "Park", "Cy", sim::VisitorKind::Tourist, 0);
  RunFor(2);

  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper),
            std::vector<std::string>{"Ann: got first question from Ann"});
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Say), std::vector<std::string>{"got second question from Ann"});
  // A console message to the new arrival, with the name's marks removed.
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Console), std::vector<std::string>{"\"Cy\": welcome Cy"});
}

TEST_F(ScriptTalkTest, AConsoleMessageToEverybodyNeedsTheConsoleRight) {
  Start();
  const std::vector<std::string> lines = {"%z = 0",    "$b = Bob", "ConMsg %z hello everybody", "ConMsg $b just for you",
                                          "ConMsgAll hi {p}", "Wait 3600", "End"};
  RunScript(guide_, "guide.txt", lines);
  RunScript(host_, "host.txt", lines);
  RunFor(3);

  // The caretaker: one message to everybody (session 0); Bob is not in the
  // Park; then one to each person present, with that person's name.
  std::vector<sim::TranscriptEntry> console;
  for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
    if (e.kind == sim::TranscriptKind::Console && e.actor == "[Guide]") console.push_back(e);
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].targetSession, 0);
  EXPECT_EQ(console[0].text, "hello everybody");
  EXPECT_EQ(console[1].targetSession, ann_);
  EXPECT_EQ(console[1].text, "hi Ann");
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper), std::vector<std::string>{});

  // Without the right: the message to everybody is dropped, Bob's comes as a whisper.
  EXPECT_EQ(Seen("Harbour", "[Host]", sim::TranscriptKind::Console), std::vector<std::string>{});
  EXPECT_EQ(Seen("Harbour", "[Host]", sim::TranscriptKind::Whisper), std::vector<std::string>{"Bob: just for you"});
}

// With the bot's name in front, a word longer than the rest of a line is cut
// within the text; it used to be cut at the name's ":" again and again, and
// the tick never ended.
TEST_F(ScriptTalkTest, ANamedConsoleMessageWithAWordLongerThanALineIsCutInTheWord) {
  Start();
  const std::string word(300, 'w');
  RunScript(guide_, "guide.txt", {"$o = on", "ConMsgWithName $o", "%s = " + std::to_string(ann_),
                                  "ConMsg %s " + word, "Wait 3600", "End"});
  RunFor(3);
  const std::string prefix = "[Guide]:\t";
  const std::string first(255 - prefix.size(), 'w');
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Console),
            (std::vector<std::string>{"Ann: " + prefix + first,
                                      "Ann: " + prefix + std::string(word.size() - first.size(), 'w')}));
}

TEST_F(ScriptTalkTest, WhispersBotgramsSecretsAndPlaceholders) {
  Start();
  const std::vector<std::string> lines = {
      "$n = Ann", "%s = " + std::to_string(ann_), "Whisper $n hello {p}", "WhisperConcat %s \"bye \", $n",
      "Whisper Ann a literal is no person", "Say {p} stays", "Botgram &o hi bots", "Secret noted", "Wait 3600", "End"};
  RunScript(guide_, "guide.txt", lines);
  guide_->ActionScript->FindAvatarVar("&o")->SetCitizen(1001);
  RunFor(5);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper),
            (std::vector<std::string>{"Ann: hello Ann", "Ann: bye Ann"}));
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Say), std::vector<std::string>{"{p} stays"});
  ASSERT_EQ(driver_.Botgrams("Demo").size(), 1u);
  EXPECT_EQ(driver_.Botgrams("Demo")[0].text, "hi bots");
  EXPECT_EQ(secrets_, std::vector<std::string>{" noted"});

  // With placeholders off the text goes as written.
  RunScript(guide_, "plain.txt", {"$n = Ann", "Whisper $n hello {p}", "Wait 3600", "End"});
  guide_->ActionScript->Settings.Placeholders = false;
  RunFor(2);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper).back(), "Ann: hello {p}");
}

TEST_F(ScriptTalkTest, TwoWhisperListsToOnePersonPlayOneAfterTheOther) {
  Start();
  RunScript(guide_, "ends.txt", Join({"OnTextCompleteEvent Done", "Wait 3600", "End"}, kNoteEnds));
  Round();
  guide_->AddSayList(ListToAnn(kSayKindWhisper, "first", {"a1", "a2"}, 0.2));
  guide_->AddSayList(ListToAnn(kSayKindWhisper, "second", {"b1"}, 0.2));
  RunFor(5);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper),
            (std::vector<std::string>{"Ann: a1", "Ann: a2", "Ann: b1"}));
  EXPECT_EQ(secrets_, (std::vector<std::string>{"first done 0", "second done 0"}));
}

TEST_F(ScriptTalkTest, KillWhisperStopsOnlyTheWhisperList) {
  Start();
  RunScript(guide_, "kill.txt",
            Join({"OnTextCompleteEvent Done", "Wait 1", "KillWhisper", "Wait 3600", "End"}, kNoteEnds));
  Round();
  // Two characters at speed 10 hold the next line back 1.8 s.
  guide_->AddSayList(ListToAnn(kSayKindWhisper, "whispers", {"w1", "w2", "w3"}, 10));
  guide_->AddSayList(ListToAnn(kSayKindConsole, "console", {"c1", "c2"}, 0.1));
  RunFor(6);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper), std::vector<std::string>{"Ann: w1"});
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Console), (std::vector<std::string>{"Ann: c1", "Ann: c2"}));
  EXPECT_EQ(secrets_, (std::vector<std::string>{"whispers done -1", "console done 0"}));
  EXPECT_TRUE(guide_->Output->SayLists.empty());
}

// An end event adds lists and stops all of them while the bot frees the
// finished ones: every list still ends once and the bot goes on.
TEST_F(ScriptTalkTest, AnEndEventMayAddAndStopListsWhileTheyAreFreed) {
  Start();
  RunScript(guide_, "again.txt",
            Join(Join({"OnTextCompleteEvent Done", "Wait 3600", "End"},
                      {"Event Done", "GetEventResult %r", "SecretConcat \"done \", %r", "IfInt %n = 0 Gosub Again",
                       "EndEvent"}),
                 {"Sub Again", "%n = 1", "SayText 0.01 Poem again", "SayText 0.01 Poem more", "KillText", "Return",
                  "Text Poem", "first line", "second line", "EndText"}));
  Round();
  auto first = std::make_unique<TqvSayList>();
  first->SetTag("first");
  first->SetSpeed(0.01);
  first->Add("x");
  first->OnDone = [this](TqvSayList& l) { guide_->OnSayListDone(l); };
  guide_->AddSayList(std::move(first));
  guide_->AddSayList(ListToAnn(kSayKindWhisper, "whisper", {"w1", "w2"}, 10));
  guide_->AddSayList(ListToAnn(kSayKindConsole, "console", {"c1", "c2"}, 10));
  RunFor(3);
  EXPECT_EQ(secrets_, (std::vector<std::string>{"first done 0", "whisper done -1", "console done -1", "again done -1",
                                                "more done -1"}));
  EXPECT_TRUE(guide_->Output->SayLists.empty());

  // The bot runs on.
  guide_->Say("still here");
  RunFor(1);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Say).back(), "still here");
}

// Lists sorted and records written, then sent as paced lists: the second
// list to be said waits until the first is gone, while a single line goes
// out at once.
TEST_F(ScriptTalkTest, SortedListsAndRecordsAreSaidInTurn) {
  Start();
  RunScript(guide_, "lists.txt",
            {"Var /s_x, /s_db", "SListAdd /s_x 10", "SListAdd /s_x 9", "SListAdd /s_x b", "SListAdd /s_x a",
             "SListSortIntNames /s_x", "SayText 0 /s_x sorted", "SListSetField /s_db joe 3 x",
             "DbSetField /s_db k 1 \"a,b\"", "DbGetField /s_db k 1 $w", "SListGetField /s_db k 1 $v",
             "SayText 0 /s_db db", "SayConcat $w, \" | \", $v", "Wait 3600", "End"});
  RunFor(6);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Say),
            (std::vector<std::string>{"9", "10", "a,b | a%2b", "a", "b", "joe=,,x", "k=a%2b"}));
}

TEST_F(ScriptTalkTest, ConsoleTextToEverybodyPresentReachesEachOnce) {
  Start();
  const int cy = Visit(guide_, "Park", "Cy", sim::VisitorKind::Tourist, 0);
  const int dee = Visit(guide_, "Park", "Dee", sim::VisitorKind::Citizen, 4004);
  RunScript(guide_, "all.txt",
            Join({"OnTextCompleteEvent Done", "ConMsgAllText 0 Poem the whole tag", "Wait 3600", "End", "Text Poem",
                  "first line", "second line", "EndText"},
                 kNoteEnds));
  RunFor(5);
  for (int session : {ann_, cy, dee}) {
    std::vector<std::string> got;
    for (const sim::InboxEntry& e : driver_.Inbox(session))
      if (e.kind == sim::InboxKind::Console) got.push_back(e.text);
    EXPECT_EQ(got, (std::vector<std::string>{"first line", "second line"})) << session;
  }
  // One list each, each ending with the tag.
  EXPECT_EQ(secrets_, (std::vector<std::string>{"the whole tag done 0", "the whole tag done 0",
                                                "the whole tag done 0"}));
}

TEST_F(ScriptTalkTest, DbTextWritesTheBlockToTheOutboxAtOnce) {
  Start();
  RunScript(guide_, "db.txt",
            {"DBText Block tag", "Wait 3600", "End", "Text Block", "first", " second ", "EndText", "after the end"});
  RunFor(2);
  std::string replies;
  for (const auto& e : std::filesystem::directory_iterator(dir_.File("Bot2DB")))
    if (e.path().filename().string().rfind("01_", 0) == 0) replies += dir_.Read("Bot2DB/" + e.path().filename().string());
  EXPECT_EQ(replies, "#1,Answer,first\r\n#1,Answer, second \r\n");
  EXPECT_TRUE(guide_->Output->SayLists.empty());
}

TEST_F(ScriptTalkTest, AMissingTextBlockIsReportedAndRaisesLabelNotFound) {
  Start();
  std::vector<std::string> errors;
  guide_->SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&,
                              int category, TDateTime) {
    if (category == 20) errors.push_back(text);
    if (category == 14) secrets_.push_back(text);
  });
  RunScript(guide_, "missing.txt",
            {"OnLabelNotFoundEvent Missing", "SayText 1 Nowhere tag", "Wait 3600", "End", "Event Missing",
             "GetErrorLine %l", "SecretConcat \"missing in line \", %l", "EndEvent"});
  RunFor(2);
  guide_->SetOnBotMessage(nullptr);
  EXPECT_EQ(errors,
            std::vector<std::string>{"Action Script file missing.txt - error: TEXT not found - \"NOWHERE\" - error in line 2"});
  EXPECT_EQ(secrets_, std::vector<std::string>{"missing in line 2"});
  EXPECT_TRUE(guide_->Output->SayLists.empty());
}

// A crew whose second bot is called Ann, as a visitor of the Park is.
const char* kListenSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
    "[Bot2]\r\nBotName=Ann\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n";

class ScriptListenTest : public ScriptTalkTest {
 protected:
  ScriptListenTest() : ScriptTalkTest(kListenSettings) {}
};

// A script that answers chat, a download and a crew bot's answer, and whose
// paced list is timed by the lengths of its lines.
TEST_F(ScriptListenTest, ChatADownloadAndACrewAnswerReachTheScript) {
  Start();
  const int joe = Visit(guide_, "Park", "Joe", sim::VisitorKind::Citizen, 4004);
  RunScript(guide_, "listen.txt",
            {
                "OnChatEvent Heard",
                "OnDownloadCompleteEvent Got",
                "OnBotAnswerEvent Ans",
                "Say waiting",
                "Wait 3600",
                "End",
                "Event Heard",
                "GetChatLine $a",
                "IfChatIsWhisper ReplyW psst {p}",
                "Else ReplyConcat \"you said: \", $a",
                "EndEvent",
                "Event Got",
                "GetURL $u $f %n",
                "GetEventResult %r",
                "SayConcat \"got \", $f, \" \", %n, \" bytes, result \", %r",
                "EndEvent",
                "Event Ans",
                "GetChatName $b",
                "GetChatLine $c",
                "SayConcat $b, \" answered \", $c",
                "EndEvent",
            });
  RunFor(2);
  driver_.Say(joe, "hi");
  RunFor(2);
  driver_.Whisper(ann_, guide_->SessionNumber, "x");
  RunFor(2);
  guide_->DownloadFinished("http://example.com/a.txt", guide_->GetDownloadsDir() + "a.txt", nullptr, 1234, "",
                           "URL_AS");
  RunFor(2);
  guide_->BotAnswerList.Add("BOT_Ann,DownloadComplete,0");
  RunFor(2);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Say),
            (std::vector<std::string>{"waiting", "you said: hi", "got $:usbd\\_Downloads\\a.txt 1234 bytes, result 0",
                                      "[Ann] answered 0"}));
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper), std::vector<std::string>{"Ann: psst Ann"});

  // 22 and 33 characters: the lines go at 0 s and 2 s, the list ends 3 s later.
  RunScript(guide_, "told.txt",
            Join({"OnTextCompleteEvent Told", "Wait 3600", "End"},
                 {"Event Told", "GetEventResult %r", "SecretConcat \"told \", %r", "EndEvent"}));
  Round();
  auto list = std::make_unique<TqvSayList>();
  list->SetTag("poem");
  list->Add(std::string(22, 'a'));
  list->Add(std::string(33, 'b'));
  list->OnDone = [this](TqvSayList& l) { guide_->OnSayListDone(l); };
  const TDateTime start = clock_.UtcNow();
  guide_->AddSayList(std::move(list));
  ASSERT_GE(RunUntil([&] { return !secrets_.empty(); }, 10), 0);
  std::vector<double> said;
  for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
    if (e.kind == sim::TranscriptKind::Say && e.actor == "[Guide]" && e.time >= start)
      said.push_back((e.time - start) * 86400);
  ASSERT_EQ(said.size(), 2u);
  const double round = 0.512;
  EXPECT_NEAR(said[0], 0, round);
  EXPECT_NEAR(said[1], 2, round);
  EXPECT_NEAR((secretTimes_[0] - start) * 86400, 5, round);
  EXPECT_EQ(secrets_, std::vector<std::string>{"poem told 0"});
}

TEST_F(ScriptListenTest, AFailedChatDownloadIsWhisperedToTheAsker) {
  Start();
  auto asked = std::make_unique<TqvResponse>(2, "Ann");
  asked->Asker = std::make_unique<TqvAvatar>();
  asked->Asker->Assign(guide_->Avatars->FindBySession(ann_, "Demo"));
  asked->Values = std::make_unique<TStringList>();
  asked->Values->Add("ok=here it is");
  asked->Values->Add("error={botname} could not get {url_dl}: {error_msg}");
  guide_->DownloadFinished("http://x/{botname}.txt", guide_->GetDownloadsDir() + "a.txt", std::move(asked), 0,
                           "404 Not Found", "URL_CHAT");
  RunFor(2);
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper),
            std::vector<std::string>{"Ann: Guide could not get http://x/{botname}.txt: 404 Not Found"});
}

TEST_F(ScriptListenTest, CrewBotsMessageEachOtherAndTheOutbox) {
  Start();
  RunScript(host_, "ann.txt", {"OnBotMessageEvent M", "Wait 3600", "End", "Event M", "Reply thanks {f}", "EndEvent"});
  Round();
  RunScript(guide_, "guide.txt",
            {"OnBotMessageEvent Back", "MessageToBot Ann hello", "MessageToDB \"hello, db\"", "Wait 3600", "End",
             "Event Back", "GetAvatarName $s", "SayConcat \"message from \", $s", "EndEvent"});
  RunFor(3);
  EXPECT_EQ(host_->ActionScript->EventText, "hello");
  EXPECT_EQ(guide_->ActionScript->EventText, "thanks Guide");
  EXPECT_EQ(Seen("Park", "[Guide]", sim::TranscriptKind::Say), std::vector<std::string>{"message from [Ann]"});

  // The first bot's report line in the outbox.
  std::vector<std::string> replies;
  for (const auto& e : std::filesystem::directory_iterator(dir_.File("Bot2DB")))
    if (e.path().filename().string().rfind("01_", 0) == 0) replies.push_back(dir_.Read("Bot2DB/" + e.path().filename().string()));
  EXPECT_EQ(replies, std::vector<std::string>{"#1,hello, db\r\n"});
}

class ScriptWaitingTest : public qvtest::CrewTest {
 protected:
  ScriptWaitingTest() {
    AddDemoUniverse({1001});
    MakeModule(kCrewSettings);
  }
};

TEST_F(ScriptWaitingTest, IfWaitingForWorldHoldsWhileTheEntryIsUnanswered) {
  // The entry is accepted, and the world's answer (its attributes) comes late.
  driver_.DelayEvent(AW_EVENT_WORLD_ATTRIBUTES, 5000);
  ASSERT_TRUE(Module().Start());
  TqvRoBot* guide = Module().Bot(0);
  ASSERT_TRUE(guide->LoadScript(dir_.Write("wait.txt", "[Head]\r\nType=Script\r\n[Script]\r\nLabel top\r\n%w = 2\r\n"
                                                      "IfWaitingForWorld %w = 1\r\nGoto top\r\n")));
  ASSERT_TRUE(guide->StartScript());
  auto waiting = [&] {
    double w = 0;
    guide->ActionScript->GetNumValue("%w", w);
    return w;
  };
  ASSERT_GE(RunUntil([&] { return guide->EnterPending; }, 30), 0);
  RunFor(2);
  ASSERT_TRUE(guide->EnterPending);  // the world has not answered yet
  EXPECT_EQ(waiting(), 1);
  ASSERT_GE(RunUntil([&] { return guide->IsInWorld() && !guide->EnterPending; }, 30), 0);
  Round();
  EXPECT_EQ(waiting(), 2);
}

}  // namespace
}  // namespace script_talk_test
}  // namespace qv
