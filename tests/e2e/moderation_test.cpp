// Moderation, reports and hooks end to end on the simulated universe with the
// manual clock: the two-step ejection, warping a visitor, position reports
// and looking, position lists and log switches by chat; clicks, URLs,
// console messages and teleports reaching the bot; avatar changes as
// caretaker, DNS answers, the universe's user list and the trivia game's
// events and load answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/location.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "dialogue/chat_state.h"
#include "games/trivia.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "people/response.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"
#include "script/action_script.h"
#include "script/script_blocks.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace moderation_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// The tests tell outcomes apart by these texts: for "eject fire", "Too late." is say2 and "Nobody
// is armed." is say3. Lines of one command must therefore differ, and a changed wording has to be
// changed in the tests as well.
const char* kDialogue =
    "[Head]\r\nType=Chat\r\n"
    "[Common]\r\nTITLE=Mod\r\nAwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\nCompassS=south\r\nCompassN=north\r\n"
    "BehindYou=behind you\r\nInFrontOfYou=in front of you\r\nYOUCLICKEDONME=You clicked on me, {target_name}.\r\n"
    "[Owner]\r\n"
    "cmd={do_eject_target_x}\r\nhear=eject target{space}\r\nsay0=I may not.\r\nsay1={target_name} is armed.\r\n"
    "say2={target_name} left {minutes} minutes ago.\r\nsay3=Who is that?\r\n"
    "cmd={do_eject_fire_x}\r\nhear=eject fire\r\nsay0=That is not yours to fire.\r\n"
    "say1=Away with {target_name} for {minutes} minutes.\r\nsay2=Too late.\r\nsay3=Nobody is armed.\r\n"
    "cmd={do_avwarp}\r\nhear=avwarp{space}\r\nsay0=?\r\nsay1=There you go, {target_name}.\r\nsay2=Teleported.\r\n"
    "say3=Not here.\r\nsay4=Who?\r\nsay5=That failed: {error_number}\r\nsay6=Not possible.\r\nsay7=I may not.\r\n"
    "cmd={do_load_pos}\r\nhear=load pos{space}\r\nsay0=Cannot load {scriptfile}.\r\nsay1=Loaded {scriptfile}.\r\n"
    "cmd={do_log_start}\r\nhear=log start\r\nsay0=The log runs already.\r\nsay1=Logging.\r\n"
    "cmd={do_trivia_load}\r\nhear=trivia load{space}\r\nsay0=No such file.\r\nsay1={void}\r\nsay2=Busy.\r\n"
    "say3=Not questions.\r\nsay4=Settings.\r\nsay5=Playing.\r\nsay6=Cannot start.\r\nsay7=Questions loaded.\r\n"
    "say8=Questions not loaded:\r\n"
    "[All]\r\n"
    "cmd={do_say_pos}\r\nhear=say pos\r\nsay0=I cannot see you.\r\nsay1=I am {distance} from you.\r\n"
    "say2=I am not in a world.\r\n"
    "cmd={do_look_at_me}\r\nhear=look at me\r\nsay0=Where are you?\r\nsay1=Looking at you.\r\n";

// Owners=1002 makes Ann an owner beside DemoOwner, which the ejection test needs for an owner who
// did not arm the target. The guide starts at the origin facing north, so visitors' coordinates
// are also their offsets from it.
const char* kSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
    "[Files]\r\nChatPath=.\\Chat\r\n"
    "[Dialogs]\r\nDefaultDialog=Mod\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nLocation=0n 0w 0a 0\r\nDialog=Mod\r\nLimitedHear=0\r\n"
    "Owners=1002\r\n";

// Start brings up the guide and three visitors; after that a test speaks or acts through driver_,
// lets the manual clock run, and reads what the guide did from the transcript, the visitors'
// inboxes, messages_ or events_.
class ModerationTest : public qvtest::CrewTest {
 protected:
  ModerationTest() {
    // The settings name this folder as ChatPath, and Start makes the module from them, so the
    // dialogue has to be written first.
    dir_.Write("Chat/dialog0.txt", kDialogue);
  }
  ~ModerationTest() override {
    // Both callbacks capture this fixture and would write into destroyed lists if the crew still
    // reported something while the base class is torn down. guide_ is null when a test never got
    // as far as a running bot.
    if (guide_) guide_->SetOnBotMessage(nullptr);
    if (guide_) guide_->ActionScript->RunLines = nullptr;
  }

  void Start(std::vector<int> caretakers = {1001}) {
    AddDemoUniverse(caretakers);
    // Ann is entered in the universe here with number 1002, the one the settings list as an owner.
    driver_.AddCitizen("Demo", 1002, "Ann", "ann");
    MakeModule(kSettings);
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    // Messages are kept as category and text, such as "17 Received URL from ...". A test can thus
    // tell the report of a change, 21, from that of a failure, 20.
    guide_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                   int category, TDateTime) {
      messages_.push_back(std::to_string(category) + " " + text);
    });
    // RunUntil gives a negative number when the time runs out, so this also stops the test if the
    // guide never shows up.
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry
    // The visitors come only after the guide is in the world and able to speak. They stand 20 m
    // north, 30 m north and 10 m west of it, as z grows to the north and x to the west, in
    // centimetres.
    owner_ = Enter("DemoOwner", 1001, 0, 2000);
    ann_ = Enter("Ann", 1002, 0, 3000);
    bob_ = Enter("Bob", 2002, 1000, 0);
    RunFor(2);
  }

  // Returns the session number, by which the tests make the visitor speak, click or move. A failed
  // entry is only noted as an error, since a function with a result cannot use ASSERT.
  int Enter(const std::string& name, int citizen, int x, int z, int yaw = 0,
            sim::VisitorKind kind = sim::VisitorKind::Citizen) {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = kind;
    v.citizen = citizen;
    v.privilege = citizen;
    v.x = x;
    v.z = z;
    v.yaw = yaw;
    sim::EnterResult entered = driver_.Enter("Demo", "Park", v);
    EXPECT_EQ(entered.rc, 0) << name;
    return entered.session;
  }

  // What the guide said and whispered in the Park since mark.
  Strings Guide(size_t mark) const {
    Strings out;
    std::vector<sim::TranscriptEntry> t = driver_.Transcript("Demo", "Park");
    // The mark is a length of the transcript taken earlier, so reading from that index on leaves
    // out everything said before it.
    for (size_t i = mark; i < t.size(); ++i) {
      const sim::TranscriptEntry& e = t[i];
      if (e.actor != "[Guide]") continue;
      if (e.kind == sim::TranscriptKind::Say) out.push_back("SAY " + e.text);
      if (e.kind == sim::TranscriptKind::Whisper) out.push_back("WHISPER " + e.target + ": " + e.text);
    }
    return out;
  }
  size_t Mark() const { return driver_.Transcript("Demo", "Park").size(); }
  // The visitor says the line to the guide; what the guide said in the next two seconds.
  Strings Says(int session, const std::string& text) {
    // The mark is taken before the line is spoken, so no quick answer is missed. The name in front
    // addresses the guide.
    const size_t mark = Mark();
    driver_.Say(session, "Guide, " + text);
    // Each call moves the clock on by two seconds, which counts in tests that measure time, such
    // as the limit for an armed target.
    RunFor(2);
    return Guide(mark);
  }
  // The state as the simulated universe holds it, so a move the bot only planned does not show
  // here.
  sim::InstanceState Seen() const { return driver_.Instance(guide_->SdkInstance); }
  std::string SeenCoords() const {
    const sim::InstanceState s = Seen();
    TqvLocation place;
    // The order is north, west, altitude: z, x, y. With z 11000 and x 2000 the text begins
    // "11.000n 2.000w".
    place.SetPositionRotations(s.z, s.x, s.y, s.yaw, 0, 0);
    return place.FormatCoords();
  }
  // The ejections of the Park as "<address> <seconds>".
  std::vector<int> EjectSeconds() const {
    std::vector<int> out;
    // The length of each ban is its end minus its start, so ten minutes give 600.
    for (const sim::Ejection& e : driver_.Ejections("Demo", "Park")) out.push_back(e.expiry - e.creation);
    return out;
  }

  // The guide's script records the events given: "<id> <result> <text>".
  void RecordEvents(std::vector<int> ids) {
    // The script needs a block named "Seen" to which the events can be assigned; the block is
    // empty because the recorder does the noting.
    dir_.Write("events.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent Seen\r\nEndEvent\r\n");
    TqvActionScript& script = *guide_->ActionScript;
    ASSERT_TRUE(script.LoadFromFile(dir_.File("events.txt")));
    for (int id : ids) script.EventHandlerById(id)->AssignEvent("Seen", script.Events());
    // Takes the place of whatever RunLines held and passes nothing on. The line is built at once,
    // because the event's text and persons belong to the script and change with the next event.
    script.RunLines = [this](const TqvScriptRun& run) {
      // Number 0 marks a run that no event started, and it is left out of the record.
      if (run.EventId == 0) return;
      const TqvActionScript& s = *guide_->ActionScript;
      std::string line = std::to_string(run.EventId) + " " + std::to_string(s.EventResult) + " " + s.EventText;
      // Some events carry their subject outside EventText: a click has the person clicked, a URL
      // its address, and the later trivia events the person who scored.
      if (run.EventId == kEventOnAvatarClick)
        line += guide_->ActionScript->TargetPerson().GetName() + (s.TargetDefined ? " known" : " unknown");
      if (run.EventId == kEventOnURL) line += s.EventURL.URL;
      // The range relies on the order of the numbers: it runs from 20004 to 20009 and so includes
      // the two game start events, for which the name comes out empty.
      if (run.EventId >= kEventOnTriviaQuestionClosing && run.EventId <= kEventOnTriviaGameEnded)
        line += guide_->ActionScript->ChatPerson().GetName();
      events_.push_back(line);
    };
  }

  TqvRoBot* guide_ = nullptr;
  int owner_ = 0, ann_ = 0, bob_ = 0;
  Strings messages_;
  Strings events_;
};

// ---- chat: ejections, warps, positions, position lists, logs --------------------------------------------

TEST_F(ModerationTest, AnArmedTargetIsFiredByItsArmerWithinThirtySeconds) {
  Start();
  // Part of a name is enough: "Bo" finds Bob.
  EXPECT_THAT(Says(owner_, "eject target Bo"), ElementsAre("SAY Bob is armed."));
  // Ann is an owner but did not arm the target, so she is refused. Her attempt leaves Bob armed,
  // as the next line shows.
  EXPECT_THAT(Says(ann_, "eject fire 10"), ElementsAre("SAY That is not yours to fire."));
  EXPECT_TRUE(EjectSeconds().empty());
  // The time stamp counts the seconds run so far, so a changed RunFor in Start or Says shifts it.
  // The second line is a whisper to the one who gave the order.
  EXPECT_THAT(Says(owner_, "eject fire 10"),
              ElementsAre("SAY Away with Bob for 10 minutes.",
                          "WHISPER DemoOwner: 08:00:12  I EJECT for a period of 10 minutes 0 seconds session # " +
                              std::to_string(bob_) + ": Bob # 2002"));
  EXPECT_THAT(EjectSeconds(), ElementsAre(600));
  EXPECT_TRUE(driver_.VisibleAvatars("Demo", "Park") == Strings({"[Guide]", "DemoOwner", "Ann"}));

  Enter("Cid", 2003, 0, 0);
  RunFor(2);
  EXPECT_THAT(Says(owner_, "eject target Cid"), ElementsAre("SAY Cid is armed."));
  RunFor(29);  // 31 seconds after arming, with the two of the line
  EXPECT_THAT(Says(owner_, "eject fire"), ElementsAre("SAY Too late."));
  // A target that ran out has to be armed again before it can be fired on.
  EXPECT_THAT(Says(owner_, "eject target Cid"), ElementsAre("SAY Cid is armed."));
  const Strings fired = Says(owner_, "eject fire");
  ASSERT_EQ(fired.size(), 2u);
  // Without a number the ejection lasts five minutes, which gives the 300 seconds below.
  EXPECT_EQ(fired[0], "SAY Away with Cid for 5 minutes.");
  EXPECT_THAT(fired[1], HasSubstr("I EJECT for a period of 5 minutes 0 seconds"));
  EXPECT_THAT(EjectSeconds(), ElementsAre(600, 300));
}

TEST_F(ModerationTest, AWarpedVisitorIsAnsweredOnlyOnceTheTeleportWasSent) {
  Start();
  EXPECT_THAT(Says(owner_, "avwarp Bob, 10n 0w 0a"), ElementsAre("SAY There you go, Bob."));
  std::vector<sim::InboxEntry> inbox = driver_.Inbox(bob_);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Teleport);
  // 10n is sent as 10000 units to the north.
  EXPECT_EQ(inbox[0].attrs.at(AW_TELEPORT_Z).i, 10000);
  EXPECT_EQ(inbox[0].attrs.at(AW_TELEPORT_WARP).i, 1);
  // Nobody by that name is present, so the answer is say4 and not the success line.
  EXPECT_THAT(Says(owner_, "avwarp Nobody, 1n"), ElementsAre("SAY Who?"));
}

TEST_F(ModerationTest, PositionsAreToldAsTheSpeakerSeesThemAndTheBotLooksAtHim) {
  Start();
  // Vic stands 3 m north of the guide, facing north.
  const int vic = Enter("Vic", 2004, 0, 300, 0);
  RunFor(2);
  // Told from Vic's side: he faces north with the guide 3 m to his south, hence "behind you". Seen
  // from the guide, the direction would be the opposite.
  EXPECT_THAT(Says(vic, "say pos"), ElementsAre("SAY I am 3.00m south behind you from you."));
  driver_.Move(vic, 400, 0, 0, 0);  // 4 m west of the guide
  RunFor(1);
  EXPECT_THAT(Says(vic, "look at me"), ElementsAre("SAY Looking at you."));
  // The guide began at yaw 0, north; 900 tenths of a degree is a quarter turn to the west, where
  // Vic now stands.
  EXPECT_EQ(Seen().yaw, 900);
}

TEST_F(ModerationTest, APositionListIsLoadedAndItsToLinesMoveTheBot) {
  Start();
  const std::string folder = guide_->ScriptBaseDir;
  ASSERT_FALSE(folder.empty());
  // The file name is joined on directly, so ScriptBaseDir must end with a separator.
  AtomicWriteFile(folder + "route.txt",
                  "[Head]\r\nType=Script\r\n[Settings]\r\nOrigin=10n 0w 0a\r\n[Script]\r\nSay here we go\r\n"
                  "To 1n 2w 3a\r\nEnd\r\n");
  // What follows the comma is not part of the file name, as the answer names route.txt alone.
  EXPECT_THAT(Says(owner_, "load pos route.txt, x"), ElementsAre("SAY Loaded route.txt."));
  EXPECT_EQ(NativePath(guide_->GetScriptFile()), NativePath(folder + "route.txt"));
  // Lines count from 0 within the [Script] section, so index 1 is the "To" line after "Say here we
  // go".
  ASSERT_EQ(guide_->ActionScript->Lines()[1], "To 1n 2w 3a");
  ASSERT_TRUE(guide_->MoveToToLine(1));
  RunFor(1);
  // The "To" line is relative to the Origin of the settings: 10n plus 1n gives 11n, and 0w plus 2w
  // gives 2w.
  EXPECT_EQ(SeenCoords(), "11.000n 2.000w 3.00a 0.0\xB0");
  EXPECT_FALSE(guide_->SetToLineComment(0, "new", true)) << "no To line";
  ASSERT_TRUE(guide_->SetToLineComment(1, "new", true));
  // The comment is added after " :" and the coordinates before it stay unchanged.
  EXPECT_EQ(guide_->ActionScript->Lines()[1], "To 1n 2w 3a :new");
  EXPECT_EQ(guide_->GetToLineComment(1), "new");

  EXPECT_THAT(Says(owner_, "log start"), ElementsAre("SAY Logging."));
  const std::string log = guide_->Log.FileName();
  EXPECT_THAT(Says(owner_, "log start"), ElementsAre("SAY The log runs already."));
  // The refused second start must not switch to another file.
  EXPECT_EQ(guide_->Log.FileName(), log);
}

// ---- events reaching the bot ---------------------------------------------------------------------------------

TEST_F(ModerationTest, ClicksURLsConsoleMessagesAndTeleportsReachTheBotAndItsScript) {
  Start();
  RecordEvents({kEventOnAvatarClick, kEventOnURL, kEventOnConsoleMessage});
  guide_->WhisperAvClicks = 1;
  guide_->SetLogFile(dir_.File("chat.txt"));
  // The clicks, the URL, the console message and the teleport below are all aimed at this session.
  const int guideSession = Seen().session;

  size_t mark = Mark();
  driver_.ClickAvatar(owner_, guideSession);
  RunFor(2);
  EXPECT_THAT(Guide(mark), ElementsAre("WHISPER DemoOwner: You clicked on me, [Guide]."));
  const int tina = Enter("Tina", 0, 0, 500, 0, sim::VisitorKind::Tourist);
  RunFor(2);
  // The owner's click was recorded too, so the list is emptied before the tourist's click is
  // judged.
  events_.clear();
  mark = Mark();
  driver_.ClickAvatar(tina, guideSession);
  RunFor(2);
  EXPECT_TRUE(Guide(mark).empty()) << "a tourist is told nothing";
  // The event still reaches the script although nothing is said, and the person it names is the
  // one clicked, not the one who clicked.
  EXPECT_THAT(events_, ElementsAre("500 0 [Guide] known"));

  events_.clear();
  messages_.clear();
  driver_.SendUrl(bob_, guideSession, "www.example.org");
  RunFor(1);
  const std::string report = "Received URL from Bob s# " + std::to_string(bob_) + ": http://www.example.org ";
  EXPECT_THAT(messages_, ::testing::Contains("17 " + report));
  EXPECT_THAT(events_, ElementsAre("900 0 http://www.example.org"));
  // The log is flushed before the file is read, or its latest lines might still be in memory.
  guide_->FlushLog();
  std::string chatLog;
  ASSERT_TRUE(ReadFileBytes(dir_.File("chat.txt"), chatLog));
  EXPECT_THAT(chatLog, HasSubstr(report + "\r\n"));

  events_.clear();
  driver_.ConsoleMessage(bob_, guideSession, "Closing soon", {255, 0, 0, true, false});
  RunFor(1);
  EXPECT_THAT(events_, ElementsAre("8440 0 Closing soon"));

  // The arguments are x 2000, y 0, z 1000 and yaw 900, which read as 2w, 0a, 1n and 90.0 degrees.
  // The guide has to leave the Park and enter the Harbour, hence the wait for both world and
  // visibility.
  driver_.Teleport(owner_, guideSession, "Harbour", 2000, 0, 1000, 900);
  ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && guide_->CurrentWorld == "Harbour"; }, 30), 0);
  EXPECT_EQ(SeenCoords(), "1.000n 2.000w 0.00a 90.0\xB0");
}

TEST_F(ModerationTest, ACaretakerChangesAvatarsAndReportsIt) {
  Start();
  guide_->SetLogFile(dir_.File("chat.txt"));
  // The change is only queued here and sent while the clock runs; the numbers are avatar 3 and
  // gesture 2.
  guide_->QueueAvatarChange(guide_->Avatars->FindBySession(bob_, "Demo"), 3, 2);
  RunFor(1);
  std::vector<sim::InboxEntry> inbox = driver_.Inbox(bob_);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::AvatarSet);
  EXPECT_EQ(inbox[0].attrs.at(AW_AVATAR_NUMBER).i, 3);
  EXPECT_THAT(messages_, ::testing::Contains("21 Guide modified Bob: avatar 3, gesture 2"));
  guide_->FlushLog();
  std::string chatLog;
  ASSERT_TRUE(ReadFileBytes(dir_.File("chat.txt"), chatLog));
  EXPECT_THAT(chatLog, HasSubstr("\tGuide modified Bob: avatar 3, gesture 2\r\n"));

  // Makes the next avatar change come back with an error, so the failure report can be checked
  // without removing Bob.
  driver_.FailNext("aw_avatar_set", AW_RC_NO_SUCH_SESSION);
  guide_->QueueAvatarChangeFor(bob_, 5, 0, "Bob");
  RunFor(1);
  EXPECT_THAT(messages_, ::testing::Contains(::testing::StartsWith(
                             "20 Guide could not modified Bob (avatar 5, gesture 0) reason ")));
  // Still the one change from before: the failed one did not reach Bob.
  EXPECT_EQ(driver_.Inbox(bob_).size(), 1u);
}

TEST_F(ModerationTest, WithoutCaretakerRightsAvatarChangesAreDroppedUnsent) {
  // With no caretaker in the universe the guide lacks the right to change avatars.
  Start({});
  guide_->QueueAvatarChangeFor(bob_, 3, 2, "Bob");
  guide_->QueueAvatarChangeFor(ann_, 4, 1, "Ann");
  RunFor(1);
  // No call was made at all, which is stronger than a call the universe turned down. The empty
  // queue below shows that the changes are not kept for later.
  EXPECT_TRUE(driver_.Calls("aw_avatar_set").empty());
  EXPECT_TRUE(driver_.Inbox(bob_).empty());
  EXPECT_EQ(guide_->Output->AvatarChangeQueue.Count(), 0);
}

TEST_F(ModerationTest, DnsAnswersAndTheUserListBecomeScriptEvents) {
  Start();
  RecordEvents({kEventOnDNSLookup, kEventOnUserListBegin, kEventOnUserListComplete});
  TStringList answers;
  answers.Add("10.0.0.7");
  // The central relays every answer to the bot that asked.
  guide_->Facilities->OnDnsResult(0, "ACT_home", "home.example", answers, 0);
  guide_->Facilities->OnDnsResult(0, "BOT_", "home.example", answers, 0);
  // Only the first answer becomes an event: the "ACT_" tag passes on the rest of its name, "home",
  // while the "BOT_" tag raises none.
  EXPECT_THAT(events_, ElementsAre("10300 0 home"));

  events_.clear();
  // EventText still holds "home" from the lookup and could show up in the user list lines below.
  guide_->ActionScript->EventText.clear();
  // Four users at two a page take two requests, which the count of calls at the end confirms.
  driver_.SetUserListPageSize(2);  // four users: the guide and three visitors
  ASSERT_TRUE(guide_->RequestUserList());
  RunFor(1);
  EXPECT_THAT(events_, ElementsAre("10400 0 "));
  RunFor(2);
  EXPECT_THAT(events_, ElementsAre("10400 0 ", "10401 0 "));
  EXPECT_EQ(driver_.Calls("aw_user_list").size(), 2u);
}

// ---- trivia ----------------------------------------------------------------------------------------------

TEST_F(ModerationTest, AFailedTriviaLoadIsAnsweredToTheAskerAndTheScript) {
  Start();
  RecordEvents({kEventOnTriviaLoaded});
  const std::string folder = guide_->ScriptBaseDir;
  // The category and the answer stand between asterisks, followed by the question: Geography,
  // Paris, and then the text.
  AtomicWriteFile(folder + "quiz.txt", "*Geography*Paris**What is the capital of France?\r\n");
  // The question database cannot be written: a folder stands in its place.
  ASSERT_TRUE(ForceDirectories(guide_->GetReservedPath() + "TriviaBot1.dat"));
  const size_t mark = Mark();
  driver_.Say(owner_, "Guide, trivia load quiz.txt");
  // The load ends through the event loop in real time, which the manual clock does not measure, so
  // a real limit of 20 s keeps a stuck load from hanging the test.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (events_.empty() && std::chrono::steady_clock::now() < until) {
    Round();
    EventLoop::Current()->Pump(10);
  }
  RunFor(2);
  ASSERT_EQ(events_.size(), 1u);
  // The result -1 marks the failure, and the text gives the reason that is also said in the chat.
  EXPECT_THAT(events_[0], ::testing::StartsWith("20001 -1 Cannot create file"));
  const Strings said = Guide(mark);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], ::testing::StartsWith("SAY Questions not loaded: Cannot create file"));

  // The same answer on a way no chat line takes is not given.
  ASSERT_TRUE(guide_->Chat->TriviaLoadReply);
  // The pending reply is set up by hand with a mode that leads to no chat line, and the failure is
  // then reported directly. Nothing is said, yet the pending mark is cleared, so the reply is not
  // left over for a later load.
  guide_->Chat->TriviaLoadReply->ReplyMode = 7;
  guide_->Chat->TriviaLoadReplyPending = true;
  const size_t again = Mark();
  guide_->OnTriviaLoaded(*guide_->Trivia, false, "no questions");
  RunFor(2);
  EXPECT_TRUE(Guide(again).empty());
  EXPECT_FALSE(guide_->Chat->TriviaLoadReplyPending);
}

TEST_F(ModerationTest, TheScriptFollowsAGameAndLearnsWhoScored) {
  Start();
  RecordEvents({kEventOnTriviaQuestionAsking, kEventOnTriviaQuestionAsked, kEventOnTriviaQuestionClosing,
                kEventOnTriviaQuestionClosed, kEventOnTriviaGameStarting, kEventOnTriviaGameStarted,
                kEventOnTriviaGameEnding, kEventOnTriviaGameEnded});
  AtomicWriteFile(dir_.File("quiz.txt"), "*Geography*Paris**What is the capital of France?\r\n");
  ASSERT_TRUE(guide_->LoadTriviaQuestions(dir_.File("quiz.txt"), false));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (guide_->Trivia->IsLoading() && std::chrono::steady_clock::now() < until) EventLoop::Current()->Pump(10);
  ASSERT_EQ(guide_->Trivia->GetQuestionCount(), 1);
  // One question per game, so a single right answer leads through to the end of the game.
  guide_->Trivia->SetQuestionsPerGame(1);
  ASSERT_TRUE(guide_->Trivia->SetNextGameTime(VrtNow()));
  // The first four events run up to the question being asked; an answer given earlier would not
  // count for it.
  ASSERT_GE(RunUntil([&] { return events_.size() >= 4; }, 30), 0);
  RunFor(3);
  driver_.Say(ann_, "Paris");
  ASSERT_GE(RunUntil([&] { return guide_->Trivia->IsStopped(); }, 60), 0);
  // The game's start comes first, though its numbers are higher than the question's. Ann is named
  // from the closing of the question on, including both events at the end of the game.
  EXPECT_THAT(events_, ElementsAre("20006 0 ", "20007 0 ", "20002 0 ", "20003 0 ", "20004 0 Ann", "20005 0 Ann",
                                   "20008 0 Ann", "20009 0 Ann"));
}

}  // namespace
}  // namespace moderation_test
}  // namespace qv
