// Chat commands end to end on the simulated universe with the manual clock:
// obedience, the chat-lines limit, citizen look-ups answered later, the
// message destination, caretaker grants that reach the world, downloads,
// trivia loads, dice, reason texts, vanishing and appearing, and repeating
// a visitor's words without reading them as tokens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/chat_state.h"
#include "net/get_url.h"
#include "people/avatar.h"
#include "people/owner_register.h"
#include "people/response.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace chat_commands_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each cmd block pairs the words heard with numbered answers, and the number stands for the
// outcome: for do_free, say0 means there was no one to be released from and say1 that it was done.
// A few answers, such as "Build right for" and "Fetching", are left open because the bot adds the
// numbers or the address behind them. An outcome without a say line, such as errorcode without a
// number, leaves the bot silent.
const char* kDialogue =
    "[Head]\r\nType=Chat\r\n"
    "[Common]\r\nTITLE=Commands\r\nCANTDO=cannot\r\nDEPARTUREWHISPER=Bye {p}, I am free now.\r\n"
    "ISCITIZEN={citname} is citizen number {citnum}.\r\nISNOTCITIZEN=No citizen {citname}.\r\n"
    "Nobody=nobody\r\n"
    "[Owner]\r\n"
    "cmd={do_obey_x}\r\nhear=obey{space}\r\nsay0=Whom?\r\nsay1=I obey {person} now.\r\n"
    "cmd={do_free}\r\nhear=free{eos}\r\nsay0=I am free already.\r\nsay1=I am free.\r\n"
    "cmd={do_chatlines_change}\r\nhear=chatlines{space}\r\nsay0=No such limit.\r\nsay1=Chat lines: {chatlines}\r\n"
    "cmd={do_enter_caretakermode}\r\nhear=enter caretaker mode\r\nsay1=Caretaker mode on.\r\nsay2=Not in a world.\r\n"
    "say3=I am no caretaker.\r\nsay4=Already on.\r\n"
    "cmd={do_give_build}\r\nhear=give build{space}\r\nsay1=Build right for\r\nsay4=Which numbers?\r\n"
    "say5=Refused.\r\nsay6=Not in caretaker mode.\r\n"
    "cmd={do_give_eject}\r\nhear=give eject{space}\r\nsay1=Eject right for\r\nsay4=Which numbers?\r\n"
    "say5=Refused.\r\nsay6=Not in caretaker mode.\r\n"
    "cmd={do_download}\r\nhear=download{space}\r\nsay0=Nothing to fetch.\r\nsay1=Fetching\r\n"
    "say2=Your file has arrived.\r\nsay3=Your file did not arrive.\r\n"
    "cmd={do_trivia_load}\r\nhear=trivia load{space}\r\nsay0=I cannot read that file.\r\nsay1=Loading.\r\n"
    "cmd={do_vanish}\r\nhear=vanish\r\nsay1=Gone.\r\n"
    "cmd={do_materialise}\r\nhear=materialise\r\nsay1=Here I am.\r\n"
    "cmd={do_dice}\r\nhear=dice\r\nsay1=You threw {dice}.\r\n"
    "cmd={do_errorcode}\r\nhear=errorcode\r\nsay1=Code {error_number}: {error_code}\r\n"
    "[All]\r\n"
    "cmd={do_obey_me}\r\nhear=obey me\r\nsay0=Just {p}?\r\nsay1=Yes, {p}.\r\n"
    "cmd={do_citnum}\r\nhear=citnum{space}\r\nsay0=I am not logged in.\r\nsay1=I will ask.\r\n"
    "cmd={do_message_record_destination_name}\r\nhear=message record destination name{space}\r\n"
    "say0=For whom?\r\nsay1=Noted.\r\nsay2=There is a destination already.\r\n"
    "cmd={do_repeat}\r\nhear=repeat{space}\r\nsay1={repeat}\r\n";

// Dialog=Commands has to match the TITLE in kDialogue, and ChatPath the folder the fixture writes
// it to. The text ends with a line break so that Start can append a further section.
const char* kSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\nFileAccessRestricted=1\r\n"
    "[Files]\r\nChatPath=.\\Chat\r\n"
    "[Dialogs]\r\nDefaultDialog=Commands\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nDialog=Commands\r\nLimitedHear=0\r\nScriptBaseDir=Guide\r\n";

// A port on 127.0.0.1 where nothing listens: a proxy there refuses at once.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port is left at 0, which asks the system to pick a free one; getsockname then tells which
  // it was.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // The socket was bound but never listened, and closing it gives the port up, so a connection to
  // it is refused. If bind or getsockname failed, the result is 0.
  close(fd);
  return port;
}

// Downloads go through real sockets, which the manual clock does not move. The waits for them
// therefore need real time, taken from the steady clock so that a change of the system time cannot
// shift a deadline.
long long RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The dialogue file is written in the constructor, but the module is made in Start, so that a test
// can add settings of its own first.
class ChatCommandsTest : public qvtest::CrewTest {
 protected:
  ChatCommandsTest() {
    AddDemoUniverse({1001});
    // Ann and Bob are registered with the universe as well as entering the world later, so
    // look-ups by name can find them.
    driver_.AddCitizen("Demo", 1002, "Ann", "ann");
    driver_.AddCitizen("Demo", 1003, "Bob", "bob");
    dir_.Write("Chat/dialog0.txt", kDialogue);
  }

  void Start(const std::string& extra = "") {
    MakeModule(kSettings + extra);
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry has run down
    // DemoOwner enters under 1001, the citizen number the guide itself is set up with; the tests
    // give the [Owner] commands through this visitor.
    owner_ = Enter("DemoOwner", 1001);
    ann_ = Enter("Ann", 1002);
    bob_ = Enter("Bob", 1003);
    // Whatever the guide does about the three arrivals falls into these two seconds, before a test
    // takes its first mark.
    RunFor(2);
  }

  int Enter(const std::string& name, int citizen) {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = sim::VisitorKind::Citizen;
    v.citizen = citizen;
    v.privilege = citizen;
    v.x = 500;
    v.z = 500;
    sim::EnterResult entered = driver_.Enter("Demo", "Park", v);
    // EXPECT is used because the ASSERT macros cannot stand in a function that returns a value.
    EXPECT_EQ(entered.rc, 0) << name;
    return entered.session;
  }

  // What the guide did in the Park since mark: "SAY text", "WHISPER target: text", "ENTER", "LEAVE".
  std::vector<std::string> Guide(size_t mark) const {
    std::vector<std::string> out;
    std::vector<sim::TranscriptEntry> t = driver_.Transcript("Demo", "Park");
    // A mark is the transcript's length at some moment, so it is also the index of the first entry
    // written after it.
    for (size_t i = mark; i < t.size(); ++i) {
      const sim::TranscriptEntry& e = t[i];
      // Bots appear in the transcript with their name in brackets. The visitors' own lines are
      // dropped here, so the expected lists hold the guide's doings alone.
      if (e.actor != "[Guide]") continue;
      switch (e.kind) {
        case sim::TranscriptKind::Say: out.push_back("SAY " + e.text); break;
        case sim::TranscriptKind::Whisper: out.push_back("WHISPER " + e.target + ": " + e.text); break;
        case sim::TranscriptKind::Enter: out.push_back("ENTER"); break;
        case sim::TranscriptKind::Leave: out.push_back("LEAVE"); break;
        default: break;
      }
    }
    return out;
  }
  size_t Mark() const { return driver_.Transcript("Demo", "Park").size(); }

  // A line said in the Park, and what the guide did in the next two seconds.
  std::vector<std::string> Says(int session, const std::string& text) {
    // The mark is taken before the line is spoken, so an answer given at once is included as well.
    size_t mark = Mark();
    driver_.Say(session, text);
    RunFor(2);
    return Guide(mark);
  }
  std::vector<std::string> Whispers(int session, const std::string& text) {
    size_t mark = Mark();
    // The whisper goes straight to the guide's session, which is why the tests leave out the
    // "Guide," that spoken commands begin with.
    driver_.Whisper(session, guide_->SessionNumber, text);
    RunFor(2);
    return Guide(mark);
  }

  TqvRoBot* guide_ = nullptr;
  int owner_ = 0, ann_ = 0, bob_ = 0;
};

TEST_F(ChatCommandsTest, BossesAreAppointedAndReleasedAndTheChatLinesLimitIsKept) {
  Start();
  // The command stands under [All] and has answers for refusal and consent, yet Ann, who is not
  // the owner, gets neither and no boss is appointed.
  EXPECT_THAT(Says(ann_, "Guide, obey me"), IsEmpty());
  EXPECT_FALSE(guide_->Owners->HasTempBoss());

  EXPECT_THAT(Says(owner_, "Guide, obey Bob"), ElementsAre("SAY I obey Bob now."));
  EXPECT_TRUE(guide_->Owners->HasTempBoss());
  EXPECT_EQ(guide_->Owners->TempBoss().GetName(), "Bob");
  // The order counts: Bob gets his farewell as a whisper before the owner is answered aloud.
  EXPECT_THAT(Says(owner_, "Guide, free"), ElementsAre("WHISPER Bob: Bye Bob, I am free now.", "SAY I am free."));
  EXPECT_FALSE(guide_->Owners->HasTempBoss());
  EXPECT_THAT(Says(owner_, "Guide, free"), ElementsAre("SAY I am free already."));

  // The limit is held between 200 and 1000: 50 is raised to 200 and 5000 lowered to 1000. A
  // negative number is refused instead of being raised, so the limit stays at the 1000 set before.
  EXPECT_THAT(Says(owner_, "Guide, chatlines 50"), ElementsAre("SAY Chat lines: 200"));
  EXPECT_THAT(Says(owner_, "Guide, chatlines 5000"), ElementsAre("SAY Chat lines: 1000"));
  EXPECT_THAT(Says(owner_, "Guide, chatlines -3"), ElementsAre("SAY No such limit."));
  EXPECT_EQ(guide_->GetChatLines(), 1000);
}

TEST_F(ChatCommandsTest, LookUpsAnswerAtOnceAndAgainWhenTheUniverseHasAnswered) {
  Start();
  size_t mark = Mark();
  driver_.Whisper(ann_, guide_->SessionNumber, "citnum Bob");
  Round();
  Round();
  // The first line is the immediate answer, the second depends on the universe's reply, so the
  // wait is for two lines and not for a fixed time.
  ASSERT_GE(RunUntil([&] { return Guide(mark).size() >= 2; }, 20), 0);
  EXPECT_THAT(Guide(mark), ElementsAre("WHISPER Ann: I will ask.", "WHISPER Ann: Bob is citizen number 1003."));

  // Ann names Bob as the message's destination: Bob is looked up, not Ann.
  mark = Mark();
  driver_.Whisper(ann_, guide_->SessionNumber, "message record destination name Bob");
  ASSERT_GE(RunUntil([&] { return Guide(mark).size() >= 2; }, 20), 0);
  // The latest look-up must carry the name given in the command, not that of the speaker. The
  // answer still goes to Ann, who asked.
  EXPECT_EQ(driver_.Calls("aw_citizen_attributes_by_name").back().args, "Bob");
  EXPECT_THAT(Guide(mark), ElementsAre("WHISPER Ann: Noted.", "WHISPER Ann: Bob is citizen number 1003."));
  EXPECT_EQ(guide_->RecordedMessage->Destination->GetName(), "Bob");
  EXPECT_EQ(guide_->RecordedMessage->Destination->GetCitizen(), 1003);
  // The recorded destination stays in place, so a second name is turned down before anything is
  // looked up for Carl.
  EXPECT_THAT(Whispers(ann_, "message record destination name Carl"),
              ElementsAre("WHISPER Ann: There is a destination already."));
}

TEST_F(ChatCommandsTest, RightsAreGivenOnlyInCaretakerModeAndReachTheWorld) {
  Start();
  EXPECT_THAT(Says(owner_, "Guide, give build 12, 34"), ElementsAre("SAY Not in caretaker mode."));
  // The refusal has to hold in the world too, not just in the words: the right is still empty.
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_BUILD_RIGHT).s, "");
  EXPECT_THAT(Says(owner_, "Guide, enter caretaker mode"), ElementsAre("SAY Caretaker mode on."));
  EXPECT_THAT(Says(owner_, "Guide, enter caretaker mode"), ElementsAre("SAY Already on."));

  size_t mark = Mark();
  // Spoken directly instead of through Says, because the world is checked after two rounds, sooner
  // than the two seconds Says would run.
  driver_.Say(owner_, "Guide, give build 12, 34");
  Round();  // heard, granted, and sent by the tick
  Round();
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_BUILD_RIGHT).s, "12,34");
  RunFor(2);
  EXPECT_THAT(Guide(mark), ElementsAre("SAY Build right for 12, 34"));

  // Reading stops at the first word that is not a number: "12 x 34" grants 12 alone, and "x 34"
  // yields no number at all and brings the question say4.
  EXPECT_THAT(Says(owner_, "Guide, give eject 12 x 34"), ElementsAre("SAY Eject right for 12"));
  EXPECT_EQ(driver_.WorldAttr("Demo", "Park", AW_WORLD_EJECT_RIGHT).s, "12");
  EXPECT_THAT(Says(owner_, "Guide, give eject x 34"), ElementsAre("SAY Which numbers?"));
  EXPECT_EQ(guide_->WorldAttributes.Values("BuildRight"), "12,34") << "the bot read the world back";
}

TEST_F(ChatCommandsTest, WebDownloadsAreQueuedForHttpOnlyAndTriviaFilesOnlyFromAllowedFolders) {
  // The proxy points to a port that refuses connections, so the download fails quickly and without
  // reaching the named host.
  Start("[Proxy]\r\nUseProxy=1\r\nUseHttp=1\r\nHttp=127.0.0.1:" + std::to_string(ClosedPort()) + "\r\n");
  TqvGetURL& downloads = Module().BotCentral()->Downloads();
  std::vector<std::string> reports;
  std::string replyValues;
  // The module's own handler is saved first and called at the end of the replacement; without it
  // the normal handling of a finished download would be cut off.
  auto relay = downloads.OnFinished;
  downloads.OnError = [&](TqvGetURL& d) {
    reports.push_back(d.GetLastUrl() + " > " + d.GetLastFile() + " " + d.GetLastTag() + " " +
                      std::to_string(d.GetLastOwner()));
  };
  downloads.OnFinished = [&](TqvGetURL& d) {
    // TakeContext hands the response object to this function, which keeps it until the saved
    // handler has returned. Its fields are copied into a string here, as the object is gone
    // afterwards.
    std::unique_ptr<TObject> context = d.TakeContext();
    if (auto* reply = dynamic_cast<TqvResponse*>(context.get()))
      replyValues = reply->Text + " " + std::to_string(reply->ReplyMode) + " " + reply->Values->CommaText();
    relay(d);
  };

  // An address with the file scheme is refused before it reaches the queue, so both counts stay at
  // 0.
  EXPECT_THAT(Says(owner_, "Guide, download file:///x.txt"), ElementsAre("SAY Nothing to fetch."));
  EXPECT_EQ(downloads.RequestCount() + downloads.RunningCount(), 0);

  EXPECT_THAT(Says(owner_, "Guide, download www.example.org/a-b.txt"),
              ElementsAre("SAY Fetching http://www.example.org/a-b.txt"));
  // Two clocks have to advance: Pump serves the real sockets and Round moves the bot on the manual
  // clock. The deadline of ten real seconds keeps a missing report from hanging the test.
  for (long long until = RealMs() + 10000; reports.empty() && RealMs() < until;) {
    Module().Loop().Pump(20);
    Round();
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "http://www.example.org/a-b.txt > " + guide_->GetDownloadsDir() + "a.b.txt URL_CHAT 1");
  // The end of a download is reported through a second handler, so it gets a wait of its own
  // instead of being assumed to come with the error.
  for (long long until = RealMs() + 10000; replyValues.empty() && RealMs() < until;) {
    Module().Loop().Pump(20);
    Round();
  }
  // The context carries both possible answers, say2 as ok and say3 as error, so the right one can
  // be chosen when the download ends. CommaText quotes them because they contain spaces.
  EXPECT_EQ(replyValues, "DemoOwner 0 \"ok=Your file has arrived.\",\"error=Your file did not arrive.\"");

  // The file exists and is filled with a question, so the refusal comes from its folder, which
  // lies beside Chat, and not from a missing file.
  dir_.Write("outside/questions.txt", "*Geo*Paris**Capital of France?\r\n");
  EXPECT_THAT(Says(owner_, "Guide, trivia load " + dir_.File("outside/questions.txt")),
              ElementsAre("SAY I cannot read that file."));
}

TEST_F(ChatCommandsTest, DiceReasonTextsAndRepeatedWords) {
  Start();
  std::vector<std::string> thrown = Says(owner_, "Guide, dice 30");
  ASSERT_EQ(thrown.size(), 1u);
  std::string values, sum;
  // SplitAtFirst puts the part before the separator into its fourth argument and the rest into the
  // third. "2 + 5 = 7." gives values "2 + 5" and sum "7.", with the full stop of the say line
  // still attached.
  SplitAtFirst(thrown[0].substr(std::string("SAY You threw ").size()), " = ", sum, values, 0);
  int count = 0, total = 0;
  // Each pass takes one die off the front of rest; after the last one no separator is left, rest
  // becomes empty and the loop ends.
  for (std::string rest = values, die; !rest.empty(); ++count) {
    SplitAtFirst(rest, " + ", rest, die, 0);
    total += std::stoi(die);
  }
  // 30 dice were asked for, but no more than 24 are thrown.
  EXPECT_EQ(count, 24) << thrown[0];
  EXPECT_EQ(sum, std::to_string(total) + ".");

  EXPECT_THAT(Says(owner_, "Guide, errorcode"), IsEmpty());
  // The reason text begins with the code itself, so 474 appears a second time after the colon.
  EXPECT_THAT(Says(owner_, "Guide, errorcode 474"), ElementsAre(HasSubstr("SAY Code 474: 474 ")));

  // The visitor's words are put into the answer after its tokens have been worked out, so
  // {whisper_speaker} comes back as plain text and does not turn the answer into a whisper.
  EXPECT_THAT(Says(ann_, "Guide, repeat {whisper_speaker}hi"), ElementsAre("SAY {whisper_speaker}hi"));
}

TEST_F(ChatCommandsTest, VanishingLeavesAndReentersUnseenAndMaterialisingShowsTheBotAgain) {
  Start();
  size_t mark = Mark();
  driver_.Say(owner_, "Guide, vanish");
  ASSERT_GE(RunUntil([&] { return !guide_->IsInWorld(); }, 5), 0);
  // Measured from the moment the guide was seen out of the world, so the bounds describe the pause
  // before it enters again.
  double back = RunUntil([&] { return guide_->IsInWorld(); }, 5);
  EXPECT_GE(back, 0.5);
  EXPECT_LE(back, 2.0);
  RunFor(2);
  EXPECT_FALSE(guide_->IsVisible());
  // The guide is back in the world by now, yet no ENTER is recorded for it. The same mark is used
  // again below, where the ENTER appears once the bot is made visible.
  EXPECT_THAT(Guide(mark), ElementsAre("SAY Gone.", "LEAVE")) << "re-entered unseen";

  driver_.Say(owner_, "Guide, materialise");
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 5), 0);
  RunFor(1);
  EXPECT_THAT(Guide(mark), ElementsAre("SAY Gone.", "LEAVE", "ENTER"));
}

}  // namespace
}  // namespace chat_commands_test
}  // namespace qv
