// People come and go around the crew, end to end on the simulated universe
// with the manual clock: arrivals are greeted and announced, citizens without
// a number are looked up and then greeted, bots are told apart, ghosts are
// rejected, departures get their goodbye, the auto-eject list keeps people
// out, and the script hears every step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/ejections.h"
#include "people/presence.h"
#include "people/response.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script/script_blocks.h"
#include "script/script_host.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace presence_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The guide greets, announces, says goodbye and identifies people in the Park;
// the owner (DemoOwner, 1001) is caretaker there.
const char* kSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
    "[Files]\r\nChatPath=.\\Chat\r\n"
    "[Dialogs]\r\nDefaultDialog=English\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nDialog=English\r\nLimitedHear=0\r\n"
    "SayHi=1\r\nSayBye=1\r\nSayAnnounce=1\r\nAnnounce=This is {world}, {p}.\r\nIdentify=1\r\nApplyEject=1\r\n"
    "ArrivalWhisper=1\r\nEjectWhisper=0\r\n"
    "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\nDialog=English\r\nLimitedHear=0\r\n";

// Drives the guide through visitors of the simulated universe and reads the outcome from three
// sides: the world's transcript, the messages the bot reports, and its avatar records. A test
// calls Start first, since the helpers that use guide_ need the running bot.
class PresenceTest : public qvtest::CrewTest {
 protected:
  PresenceTest() {
    AddDemoUniverse({1001});
    // Ann needs a registered number, because the lookup by name has to find 1002 for her.
    driver_.AddCitizen("Demo", 1002, "Ann", "ann");
    // The settings point ChatPath at this folder, so the greetings and goodbyes the tests expect
    // come from the demo's dialog files. They must be in place before the bots start.
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
  }

  // Both callbacks refer to things that die before the base class does: events_ in this fixture
  // and, for RunLines, locals of a test body. Clearing them keeps a late message from reaching
  // destroyed objects. guide_ is still null if Start was never reached.
  ~PresenceTest() override {
    if (guide_) guide_->SetOnBotMessage(nullptr);
    if (guide_) guide_->ActionScript->RunLines = nullptr;
  }

  // Starts the crew and returns with both bots visible. The order matters: the bots must exist
  // before the list's path can be asked for, and the list must be written before the rounds that
  // take the guide into the Park.
  void Start(const std::string& settings = kSettings, const std::string& autoEject = "") {
    MakeModule(settings);
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    // The guide reads its auto-eject list of the Park when it enters the world.
    if (!autoEject.empty())
      dir_.Write(WejFile().substr(dir_.Path().size() + 1), autoEject);
    // Hooked up before the rounds run, so messages from the entry itself are kept too. Each is
    // stored as category, space, text, which is why tests can look for "17 " or "20 " in front of
    // a message.
    guide_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                   int category, TDateTime) {
      events_.push_back(std::to_string(category) + " " + text);
    });
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible() && host_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry has run down
  }

  // The name joins the citizen number in hexadecimal, the bot and the world: 1001 is 3E9. The
  // folder comes from the bot, so guide_ must be set.
  std::string WejFile() const {
    return guide_->Facilities->GetUniversePreferencesDir("Demo") + "3E9_Guide_Park.wej";
  }

  // Puts a visitor into a world and returns the session number, by which the other helpers and the
  // driver know the visitor. A citizen left at 0 means the universe reports no number. A refused
  // entry fails the test but does not stop it.
  int Enter(const std::string& name, sim::VisitorKind kind, int citizen = 0, int privilege = 0,
            const std::string& world = "Park") {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = kind;
    v.citizen = citizen;
    v.privilege = privilege;
    v.x = 500;
    v.z = 500;
    sim::EnterResult entered = driver_.Enter("Demo", world, v);
    EXPECT_EQ(entered.rc, 0) << name;
    return entered.session;
  }

  // What the guide did in the Park since `from`: "SAY text", "WHISPER target: text", "EJECT target".
  std::vector<std::string> Guide(size_t from = 0) const {
    std::vector<std::string> out;
    std::vector<sim::TranscriptEntry> t = driver_.Transcript("Demo", "Park");
    for (size_t i = from; i < t.size(); ++i) {
      const sim::TranscriptEntry& e = t[i];
      // The transcript holds everybody's lines; other actors are skipped here, after indexing, so
      // `from` counts entries of the whole transcript.
      if (e.actor != "[Guide]") continue;
      switch (e.kind) {
        case sim::TranscriptKind::Say: out.push_back("SAY " + e.text); break;
        case sim::TranscriptKind::Whisper: out.push_back("WHISPER " + e.target + ": " + e.text); break;
        case sim::TranscriptKind::Eject: out.push_back("EJECT " + e.target); break;
        default: break;
      }
    }
    return out;
  }
  // Take this before an action and pass it to Guide to see only what followed. It counts the
  // entries of all actors, to match the index Guide starts from.
  size_t Mark() const { return driver_.Transcript("Demo", "Park").size(); }

  // Looks for part of a message anywhere in what was reported since Start or since a test last
  // cleared events_, so an old message can satisfy it as well.
  bool Event(const std::string& part) const {
    for (const std::string& e : events_)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }

  // Null when the guide has no record of the session, as after a departure. Tests ask again after
  // running rounds instead of keeping the pointer, because the record may be gone by then.
  TqvAvatar* Record(int session) const { return guide_->Avatars->FindBySession(session, "Demo"); }

  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
  std::vector<std::string> events_;
};

// Follows a tourist from entry to exit. Her name is given as Tina but appears with quotation marks
// around it in speech and messages, which is how tourists are told from citizens here.
TEST_F(PresenceTest, ATouristIsGreetedAnnouncedAndSaidGoodbyeTo) {
  Start();
  size_t mark = Mark();
  int tina = Enter("Tina", sim::VisitorKind::Tourist);
  RunFor(2);
  std::vector<std::string> said = Guide(mark);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  // The announcement and the hello leave in one line.
  EXPECT_THAT(said[0], HasSubstr("This is Park, \"Tina\"."));
  // The dialog has several wordings for a hello, so each of the three counts as a greeting; the
  // goodbye below has two.
  EXPECT_THAT(said[0], ::testing::AnyOf(HasSubstr("Hi \"Tina\"!"), HasSubstr("Hello \"Tina\", welcome!"),
                                        HasSubstr("Hey \"Tina\", nice to see you.")));
  EXPECT_TRUE(Event("17 \"Tina\" enters s# " + std::to_string(tina)));
  ASSERT_NE(Record(tina), nullptr);
  EXPECT_TRUE(Record(tina)->WasGreeted());
  EXPECT_TRUE(Record(tina)->WasAnnounced());

  // A new mark leaves the greeting out, so the goodbye has to be the only line.
  mark = Mark();
  driver_.Leave(tina);
  RunFor(2);
  EXPECT_THAT(Guide(mark), ::testing::AnyOf(ElementsAre("SAY Bye \"Tina\"!"), ElementsAre("SAY See you later, \"Tina\".")));
  EXPECT_EQ(Record(tina), nullptr);
  EXPECT_TRUE(Event("17 \"Tina\" exits s# " + std::to_string(tina)));
}

TEST_F(PresenceTest, ACitizenWithoutANumberIsLookedUpIdentifiedAndThenGreeted) {
  Start();
  size_t mark = Mark();
  int ann = Enter("Ann", sim::VisitorKind::Citizen);  // the universe tells no number
  // A single round is enough for the arrival but not for the answer to the lookup, which lets the
  // test see the record while it still lacks a number.
  Round();
  ASSERT_NE(Record(ann), nullptr);
  EXPECT_TRUE(Record(ann)->IsUnnumberedCitizen());
  EXPECT_THAT(Guide(mark), IsEmpty()) << "citizens are greeted once identified";
  // The message marks the moment the number is known; only after it may the greeting be expected.
  ASSERT_GE(RunUntil([&] { return Event("Ann identified as #1002"); }, 10), 0);
  EXPECT_EQ(driver_.Calls("aw_citizen_attributes_by_name").back().args, "Ann");
  RunFor(2);
  EXPECT_EQ(Record(ann)->GetCitizen(), 1002);
  std::vector<std::string> said = Guide(mark);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_THAT(said[0], HasSubstr("This is Park, Ann."));
  EXPECT_THAT(said[0], HasSubstr("Ann"));
  // The identity is shared: the central's cache knows the session now.
  EXPECT_EQ(guide_->Facilities->CitnumRegister().GetCitizen(ann, "Demo"), 1002);
}

// The second visit gets a new session number and still no greeting, so the memory of having
// greeted her belongs to the person and outlasts the session.
TEST_F(PresenceTest, AReturnWithinTenMinutesIsNotGreetedAgain) {
  Start();
  int ann = Enter("Ann", sim::VisitorKind::Citizen, 1002);
  RunFor(2);
  driver_.Leave(ann);
  RunFor(2);
  // Five minutes stay inside the ten-minute block. The eleven minutes further down exceed it on
  // their own, counted from her second departure.
  clock_.AdvanceSeconds(5 * 60);
  size_t mark = Mark();
  int again = Enter("Ann", sim::VisitorKind::Citizen, 1002);
  RunFor(2);
  EXPECT_NE(again, ann);
  ASSERT_NE(Record(again), nullptr);
  EXPECT_THAT(Guide(mark), IsEmpty()) << "neither greeted nor announced again";

  // After the greet block she is a welcome guest again.
  driver_.Leave(again);
  RunFor(2);
  clock_.AdvanceSeconds(11 * 60);
  mark = Mark();
  Enter("Ann", sim::VisitorKind::Citizen, 1002);
  RunFor(2);
  // One line is right here, since announcement and hello are spoken together.
  EXPECT_EQ(Guide(mark).size(), 1u);
}

TEST_F(PresenceTest, AForeignBotGetsTheCrewLineAndACrewBotIsRecognisedAndNotGreetedAgain) {
  std::string bothInPark = kSettings;
  // Moves the host into the Park by replacing the 13 characters of "World=Harbour", which occurs
  // just once in the settings.
  bothInPark.replace(bothInPark.find("World=Harbour"), 13, "World=Park");
  Start(bothInPark);
  size_t mark = Mark();
  // A bot enters without a citizen number of its own; the 4242 is passed as its privilege and must
  // turn up as the record's citizen.
  int robo = Enter("Robo", sim::VisitorKind::Bot, 0, 4242);
  RunFor(2);
  ASSERT_NE(Record(robo), nullptr);
  EXPECT_EQ(Record(robo)->GetCitizen(), 4242) << "a bot's privilege is its owner";
  std::vector<sim::InboxEntry> inbox = driver_.Inbox(robo);
  ASSERT_FALSE(inbox.empty());
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Whisper);
  // The crew line travels without the NULs that frame it in the bot.
  EXPECT_EQ(inbox[0].text, "Quorvel 3E9 [Guide] Hello [Robo]");
  EXPECT_FALSE(Record(robo)->IsCrewBot());

  // The host, in the Park too, and the guide greet each other as crew.
  ASSERT_GE(RunUntil([&] {
    // Fetched anew on every try, as there is no record until the host's arrival has been handled,
    // and the crew mark can come later than the record.
    TqvAvatar* h = Record(host_->SessionNumber);
    return h != nullptr && h->IsCrewBot();
  }, 10), 0);
  TqvAvatar* hostRecord = Record(host_->SessionNumber);
  // The key of a crew bot begins with "qvl", the owner's number and a colon, eight characters for
  // 1001.
  EXPECT_EQ(GetAvatarKey(*hostRecord).substr(0, 8), "qvl1001:");
  RunFor(2);

  // A repeated report of the host greets nobody again.
  mark = Mark();
  // Reports the host's arrival a second time under the same session number, without the host
  // having left.
  driver_.DuplicateAdd(host_->SessionNumber);
  RunFor(2);
  for (const std::string& line : Guide(mark)) EXPECT_THAT(line, ::testing::Not(HasSubstr("Host"))) << line;
  // The loop above also passes when the guide said nothing, so this message is the proof that the
  // repeated arrival did reach the guide.
  EXPECT_TRUE(Event("[Host] with duplicate ghost session number"));
}

TEST_F(PresenceTest, AnOlderGhostSessionIsRejected) {
  Start();
  // Tina plays no part in the conflict. She is here so that somebody can leave later, which is
  // what triggers the purge.
  int tina = Enter("Tina", sim::VisitorKind::Tourist);
  int first = Enter("Ann", sim::VisitorKind::Citizen, 1002);
  RunFor(2);
  // The same citizen enters again while the first session has not left, so two sessions claim one
  // person and the higher number wins.
  int second = Enter("Ann", sim::VisitorKind::Citizen, 1002);
  RunFor(2);
  ASSERT_GT(second, first);
  EXPECT_TRUE(Event("Ann with ghost session number " + std::to_string(first) + " replaced by new session number " +
                    std::to_string(second) + " in database, ghost rejected"));
  // A departure purges the copy kept of the replaced session; the old session
  // now has nothing of its own to come back to.
  driver_.Leave(tina);
  RunFor(1);
  // The old session announces itself again, now that the purge has removed its copy, and must be
  // turned away by the newer one.
  driver_.DuplicateAdd(first);
  RunFor(1);
  EXPECT_TRUE(Event("Ann with ghost session number " + std::to_string(first) +
                    " tries to enter: rejected, is here with newer session number " + std::to_string(second)));
  EXPECT_EQ(Record(first), nullptr);
  ASSERT_NE(Record(second), nullptr);
  // Tina has left and the first session is rejected, so the second one is all that remains.
  EXPECT_EQ(guide_->Avatars->Count(), 1);
}

// The guide misses a tourist's arrival: her first move makes her arrive, under
// the name the move carries, and she is greeted; her later moves find her.
TEST_F(PresenceTest, AMoveOfSomeoneWhoseArrivalWasMissedBringsHerNameAlong) {
  Start();
  // Swallows the arrival for the guide's connection alone; in the world Tina is present as usual.
  driver_.DropNextEvent(AW_EVENT_AVATAR_ADD, guide_->SdkInstance);
  size_t mark = Mark();
  int tina = Enter("Tina", sim::VisitorKind::Tourist);
  RunFor(2);
  EXPECT_EQ(Record(tina), nullptr);
  EXPECT_THAT(Guide(mark), IsEmpty());

  // The arguments after the session are west, height, north and yaw, so GetWE below must return
  // the 700.
  driver_.Move(tina, 700, 0, 800, 900);
  RunFor(2);
  EXPECT_TRUE(Event("received AvatarChange for session number " + std::to_string(tina) +
                    ", avatar name received \"Tina\"; not in database, rechannelling to AvatarAdd"));
  ASSERT_NE(Record(tina), nullptr);
  EXPECT_EQ(Record(tina)->GetName(), "\"Tina\"");
  EXPECT_EQ(Record(tina)->GetWE(), 700);
  std::vector<std::string> said = Guide(mark);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_THAT(said[0], HasSubstr("This is Park, \"Tina\"."));

  // Without this the message from the first move would still be found, and the check that the
  // second move is not rechannelled would fail.
  events_.clear();
  driver_.Move(tina, 900, 0, 800, 900);
  RunFor(2);
  EXPECT_FALSE(Event("rechannelling"));
  EXPECT_EQ(Record(tina)->GetWE(), 900);
}

// The first list entry has %22 for the quotation marks around tourist names, so it matches Tina by
// being a tourist. The second names citizen 1, who must be refused even though listed.
TEST_F(PresenceTest, TheAutoEjectListEjectsEveryTouristForAWeekAndRefusesAProtectedCitizen) {
  Start(kSettings, "$%22%22=*, every tourist\r\n#1=30\r\n");
  // The owner has to be in the Park before the tourist comes, as the reports of ejections are
  // whispered to that visitor.
  int owner = Enter("DemoOwner", sim::VisitorKind::Citizen, 1001);
  RunFor(2);
  size_t mark = Mark();
  int tina = Enter("Tina", sim::VisitorKind::Tourist);
  RunFor(2);
  std::vector<std::string> done = Guide(mark);
  EXPECT_THAT(done, Contains("EJECT \"Tina\""));
  EXPECT_THAT(done, Contains(HasSubstr("WHISPER DemoOwner: ")));
  for (const std::string& line : done)
    EXPECT_THAT(line, ::testing::Not(::testing::AnyOf(HasSubstr("This is Park"), HasSubstr("Hi \""))))
        << "no greeting or announcement for the ejected";
  ASSERT_FALSE(driver_.Calls("aw_world_eject").empty());
  // One week in seconds: 7 * 24 * 3600 = 604800, the same span the message spells out as 7 days.
  EXPECT_EQ(driver_.Calls("aw_world_eject").back().attrs.at(AW_EJECT_DURATION).i, 604800);
  EXPECT_EQ(driver_.Calls("aw_world_eject").back().attrs.at(AW_EJECT_SESSION).i, tina);
  EXPECT_TRUE(Event("20 Guide EJECTS for 7 days 0 hours 0 minutes 0 seconds session # " + std::to_string(tina) +
                    ": \"Tina\""));
  std::vector<sim::InboxEntry> told = driver_.Inbox(owner);
  ASSERT_FALSE(told.empty());
  EXPECT_THAT(told.back().text, HasSubstr("  I EJECT for a period of 7 days 0 hours 0 minutes 0 seconds session # " +
                                          std::to_string(tina) + ": \"Tina\""));

  // Citizen 1 is never ejected, whatever the list says.
  size_t ejects = driver_.Calls("aw_world_eject").size();
  Enter("Admin", sim::VisitorKind::Citizen, 1);
  RunFor(2);
  // The count stays the same, so the refusal happens before the SDK is asked to eject.
  EXPECT_EQ(driver_.Calls("aw_world_eject").size(), ejects);
  EXPECT_TRUE(Event("20 Guide may not eject Quorvel General Admin"));
  EXPECT_THAT(driver_.Inbox(owner).back().text, HasSubstr("  I may not eject Quorvel General Admin"));
  // The list is the user's: it is left as it was.
  EXPECT_EQ(dir_.Read(WejFile().substr(dir_.Path().size() + 1)), "$%22%22=*, every tourist\r\n#1=30\r\n");
}

// A script that notes the events it is given and their fields.
TEST_F(PresenceTest, TheScriptHearsArrivalsChangesDeparturesCitizensAndAddresses) {
  Start();
  dir_.Write("events.txt",
             "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent A\r\nEndEvent\r\nEvent C\r\nEndEvent\r\n"
             "Event D\r\nEndEvent\r\nEvent N\r\nEndEvent\r\nEvent I\r\nEndEvent\r\n");
  TqvActionScript& script = *guide_->ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("events.txt")));
  // Ties each event number to a block of the loaded file: 200 arrival, 300 change, 400 departure,
  // 600 citizen answer, 601 address answer. The blocks are empty, because the test only watches
  // which ones are run.
  script.EventHandlerById(200)->AssignEvent("A", script.Events());
  script.EventHandlerById(300)->AssignEvent("C", script.Events());
  script.EventHandlerById(400)->AssignEvent("D", script.Events());
  script.EventHandlerById(600)->AssignEvent("N", script.Events());
  script.EventHandlerById(601)->AssignEvent("I", script.Events());
  std::vector<std::string> heard;
  // Takes the place of running the script's lines and notes the event fields at that moment. The
  // lambda holds references to locals of this test; the fixture's destructor unhooks it.
  script.RunLines = [&](const TqvScriptRun& run) {
    const TqvAwPerson& p = script.EventPerson();
    switch (run.EventId) {
      case 200:
      case 400:
        heard.push_back(std::to_string(script.EventType) + " " + p.GetName() + " s" + std::to_string(p.GetSession()));
        break;
      // Changes of kind 301 and 302 also come through handler 300, so the case goes by the handler
      // while EventType, written first, tells the kinds apart.
      case 300:
        heard.push_back(std::to_string(script.EventType) + " " + p.GetName() + " @" + p.FormatNSWE() + " #" +
                        std::to_string(p.GetCitizen()));
        break;
      case 600:
        heard.push_back("600 " + script.EventName + " #" + std::to_string(script.EventCitizen) + " r" +
                        std::to_string(script.EventResult));
        break;
      case 601:
        heard.push_back("601 " + script.EventName + " s" + std::to_string(script.EventSession) + " " +
                        script.EventAddress + " " + script.TargetPerson().GetName() +
                        (script.TargetDefined ? " defined" : ""));
        break;
      default: break;
    }
  };

  // Built by hand because the Enter helper has no parameter for an address.
  sim::VisitorPlan v;
  v.name = "Ann";
  v.kind = sim::VisitorKind::Citizen;
  v.address = "192.168.4.5";
  int ann = driver_.Enter("Demo", "Park", v).session;
  const std::string s = std::to_string(ann);
  // The list is compared in order, so the move waits until the arrival and lookup results have
  // been noted.
  ASSERT_GE(RunUntil([&] { return heard.size() >= 4; }, 20), 0);
  // World units are thousandths of a coordinate: 3000 west and 1000 north are heard as "1.000n
  // 3.000w".
  driver_.Move(ann, 3000, 0, 1000, 0);
  RunFor(2);
  driver_.Leave(ann);
  RunFor(2);
  // The arrival; the address answer through the change handler (302) and its
  // own event; the identity through the change handler (301), then the
  // citizen answer itself; a move; the departure.
  EXPECT_THAT(heard, ElementsAre("200 Ann s" + s, "302 Ann @0.000n 0.000w #0", "601 Ann s" + s + " 192.168.4.5 Ann defined",
                                 "301 Ann @0.000n 0.000w #1002", "600 Ann #1002 r0", "300 Ann @1.000n 3.000w #1002",
                                 "400 Ann s" + s));
}

TEST_F(PresenceTest, TeleportsAndWarpsReachTheVisitorAndTheAskerHearsTheAnswer) {
  Start();
  int owner = Enter("DemoOwner", sim::VisitorKind::Citizen, 1001);
  int ann = Enter("Ann", sim::VisitorKind::Citizen, 1002);
  RunFor(2);
  // Makes a fresh response for each request, with the owner as asker and one answer template for a
  // warp and one for a teleport. release() gives up ownership, so after the call the lambda no
  // longer frees it.
  auto context = [&] {
    auto c = std::make_unique<TqvResponse>(2, "DemoOwner");
    c->Asker = std::make_unique<TqvAvatar>();
    c->Asker->SetSession(owner);
    c->Values = std::make_unique<TStringList>();
    c->Values->SetText("warp={target_name} warps to {coords}\nteleport={target_name} goes to {coords}\n");
    return c.release();
  };
  // "park" is recognised as the guide's own world despite the small letter, while the answer keeps
  // the spelling given. The coordinates become z 10000, x 20000, y 100 and yaw 900: 1000 units per
  // coordinate, 100 per unit of height, tenths of a degree.
  guide_->QueueTeleport(ann, 1002, context(), true, "park", "10n 20w 1a 90", "Ann");
  // A warp is asked for here as well, but the other world turns it into a plain teleport. Height
  // and direction are left out and count as 0.
  guide_->QueueTeleport(ann, 1002, context(), true, "Harbour", "1s 2e", "Ann");
  Round();
  std::vector<sim::CallRecord> calls = driver_.Calls("aw_teleport");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].attrs.at(AW_TELEPORT_WORLD).s, "") << "the bot's own world is a move inside it";
  EXPECT_EQ(calls[0].attrs.at(AW_TELEPORT_Z).i, 10000);
  EXPECT_EQ(calls[0].attrs.at(AW_TELEPORT_X).i, 20000);
  EXPECT_EQ(calls[0].attrs.at(AW_TELEPORT_Y).i, 100);
  EXPECT_EQ(calls[0].attrs.at(AW_TELEPORT_YAW).i, 900);
  EXPECT_EQ(calls[0].attrs.at(AW_TELEPORT_WARP).i, 1);
  EXPECT_EQ(calls[1].attrs.at(AW_TELEPORT_WORLD).s, "Harbour");
  EXPECT_EQ(calls[1].attrs.at(AW_TELEPORT_WARP).i, 0) << "another world is never a warp";
  std::vector<sim::InboxEntry> got = driver_.Inbox(ann);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, sim::InboxKind::Teleport);
  EXPECT_EQ(got[1].text, "Harbour");
  // The visitor is moved within the first round; the whisper to the asker needs further rounds to
  // go out.
  RunFor(1);
  std::vector<std::string> told;
  for (const sim::InboxEntry& e : driver_.Inbox(owner))
    if (e.from == "[Guide]") told.push_back(e.text);
  // Both answers of the tick leave as one whisper.
  ASSERT_FALSE(told.empty());
  // Last whisper only, since the owner may have been greeted earlier. \xB0 is the degree sign as a
  // single byte, not UTF-8.
  EXPECT_EQ(told.back(),
            "Ann warps to park 10.000n 20.000w 1.00a 90.0\xB0. Ann goes to Harbour 1.000s 2.000e 0.00a 0.0\xB0");
  EXPECT_TRUE(Event("Warping Ann to park 10.000n 20.000w 1.00a 90.0\xB0"));
  EXPECT_TRUE(Event("Teleporting Ann to Harbour 1.000s 2.000e 0.00a 0.0\xB0"));
}

// Takes two entries through adding, scanning and removing, and compares the bot's own list with
// the database the driver holds.
TEST_F(PresenceTest, TheEjectionDatabaseIsAddedToScannedAndRemovedFrom) {
  Start();
  TqvEjections& db = guide_->Presence->Ejections;
  // The second argument is the kind of entry: 0 goes with a network address, packed into a number
  // here, and 1 with a citizen number.
  db.QueueAdd(DottedQuadToAddr("10.9.8.7"), 0, 2000000000, "spam");
  db.QueueAdd(4242, 1, 2000000000, "the rude one");
  RunFor(2);
  std::vector<sim::Ejection> list = driver_.Ejections("Demo", "Park");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].comment, "the rude one");

  db.QueueLookup(0, 0);
  // The scan spreads over several rounds, so the list is complete only once the flag has dropped.
  ASSERT_GE(RunUntil([&] { return !db.ScanRunning; }, 10), 0);
  ASSERT_EQ(db.Count(), 2);
  // Keys are kind, value, world and universe joined by underscores, with the names in small
  // letters; an address appears in dotted form again.
  ASSERT_NE(db.Find("0_10.9.8.7_park_demo"), nullptr);
  EXPECT_EQ(db.Find("0_10.9.8.7_park_demo")->Comment, "spam");
  EXPECT_EQ(db.Find("1_4242_park_demo")->Expiry, 2000000000);

  // Value and kind together name the entry, so the address entry has to survive this.
  db.QueueRemove(4242, 1);
  RunFor(2);
  EXPECT_EQ(driver_.Ejections("Demo", "Park").size(), 1u);
  EXPECT_TRUE(db.LastWasRemoval);
}

}  // namespace
}  // namespace presence_test
}  // namespace qv
