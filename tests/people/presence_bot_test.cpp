// A bot's handling of the people around it, without a universe: arrivals and
// their notices, the auto-eject list, the reports of ejections and teleports,
// the answers of citizen look-ups by purpose, identities and targets. What the
// bot would send stays in its output queues, where the tests read it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "dialogue/dialect_pool.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/avatars_dat.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "people/owner_register.h"
#include "people/presence.h"
#include "people/response.h"
#include "people/session_registers.h"
#include "platform/desktop/sound.h"
#include "script/action_script.h"
#include "script/script_blocks.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "support/forging_names.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"

namespace qv {
namespace presence_bot_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A small dialect whose templates decide the expected strings below. {p} keeps the quotes of a
// tourist's name and {f} drops them, so "Tina" in quotes is greeted as Hi "Tina"! but leaves with
// Bye Tina. Rewording a line here means changing the tests that compare whole sentences.
const char* const kDialect =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Test\r\nHI=Hi {p}!\r\nBYE=Bye {f}.\r\nBOTGREETING1=Hello\r\n"
    "EntersP={p} enters\r\nExitsP={p} leaves\r\n"
    "ISCITIZEN={citname} is citizen number {citnum}, {p}.\r\n"
    "ISCITIZEN31URL={citname} is citizen number {citnum}, see {citurl}\r\n"
    "ISNOTCITIZENNAME=There is no citizen named {citname}, {p}.\r\n"
    "ISNOTCITIZENNUMBER=There is no citizen number {citnum}, {p}.\r\n"
    "ISNOTCITIZEN=I could not find a citizen {citname}.\r\n";

// The bot is caretaker of the Park: it may eject, teleport, whisper and send console messages.
const char* const kCaretakerWorld =
    "SpeakRight=*\nEnterRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\nCaretakerCapability=-1\n";

// Puts a bot into the state of being logged in and inside Park by setters alone, then feeds it the
// events a server would send. Each test calls the handlers directly and reads the queues, the
// register or the collected messages afterwards; the clock moves when a test moves it.
class PresenceBotTest : public ::testing::Test {
 protected:
  // The clock is set to 10:00, while the bot's notices read 08:00:00: its own time runs two hours
  // behind. Expected time stamps in the tests follow from this start plus the seconds a test
  // advances.
  PresenceBotTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(10, 512) {
    central_.SetPreferencesPath(dir_.File("prefs") + "/");
    std::string title;
    EXPECT_TRUE(pool_.LoadDialect(dir_.Write("Chat/test.txt", kDialect), title));
    bot_ = std::make_unique<TqvRoBot>(0, nullptr, &central_, &pool_);
    TqvRoBot& b = *bot_;
    b.SetBotName("Guide");
    b.SetUniverseName("Demo");
    // The main owner is citizen 1001, present in a test only once she arrives. Her number also
    // goes into the name of the auto-eject file, where it is written in hexadecimal as 3E9.
    b.Owners->SetOwner(1001, "", "Olivia", "Demo");
    b.TargetState->SetWorld("Park");
    b.TargetState->SetLevel(4);
    // Instance 100 and session 900 are repeated in each event the tests send. An arrival that
    // carries 900 as its own session number is taken for a ghost of this bot.
    b.SdkInstance = 100;
    b.SessionNumber = 900;
    b.SetLoggedIn(true);
    b.SetInWorld(true);
    b.SetVisible(true);
    b.LoggedInUniverse = "Demo";
    b.CurrentWorld = "Park";
    b.WorldAttributes.SetText(kCaretakerWorld);
    b.UniverseAttributes.SetText("UniBuildNumber=80\n");
    b.ProtectedCitizens = ",1,";
    // Each message is kept as its category number, a blank and the text, so "17 Ann identified as
    // #1002" checks both at once. The callback holds a pointer to the fixture and writes into
    // events_.
    b.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&, int category,
                             TDateTime) { events_.push_back(IntToStr(category) + " " + text); });
  }
  // events_ is declared after bot_ and so destroyed before it. Taking the callback away here keeps
  // a message sent while the bot is torn down from reaching a vector that is already gone.
  ~PresenceBotTest() override { bot_->SetOnBotMessage(nullptr); }

  // An add event for a person (citizen 0 with a plain name: a citizen without a number).
  TqvAvatar* Arrive(int session, const std::string& name, int citizen = 0, int ns = 1000, int we = 2000) {
    // The 500 is the browser build and the 1 the avatar worn. The default position 1000, 2000
    // shows up in messages as 1.0n 2.0w, a thousand units to one coordinate. The look-up returns
    // null when the arrival was not filed, which some tests expect.
    bot_->AvatarArrived(100, 900, session, citizen, 0, 0, 500, name, ns, we, 0, 0, 0, 1, 0, 0, true);
    return bot_->Avatars->FindBySession(session, "Demo");
  }
  void Leave(int session, const std::string& name) { bot_->AvatarDeparted(100, 900, session, name); }

  // Each waiting whisper has the form session=name,text, for example "5=Olivia,08:00:00  Ann
  // enters", so one comparison checks the addressee and the words.
  std::vector<std::string> Whispered() const {
    std::vector<std::string> lines;
    const TStringList& buffer = bot_->Output->WhisperBuffer;
    for (int i = 0; i < buffer.Count(); ++i) lines.push_back(buffer[i]);
    return lines;
  }
  // Spoken text gathers in a single string: two sentences said in one step come back joined by a
  // blank, in the order they were spoken.
  std::string Said() const { return bot_->Output->SayBuffer; }
  // Empties speech, whispers and messages, but not the eject and teleport queues or the register.
  // Tests call it after setting the scene, so that what the preparations caused does not count.
  void ClearOutput() {
    bot_->Output->SayBuffer.clear();
    bot_->Output->WhisperBuffer.Clear();
    events_.clear();
  }
  // Compares the whole line, category included. A test that knows just a part of the message has
  // to search events_ itself.
  bool Event(const std::string& text) const {
    for (const std::string& e : events_)
      if (e == text) return true;
    return false;
  }
  // A queued ejection is one line of session, seconds, citizen number and name: "6 20 1002 Ann"
  // puts citizen 1002 out for 20 seconds.
  std::vector<std::string> EjectQueue() const {
    std::vector<std::string> lines;
    for (int i = 0; i < bot_->Presence->EjectQueue.Count(); ++i) lines.push_back(bot_->Presence->EjectQueue[i]);
    return lines;
  }
  // A citizen request made pending in the central, as the bot's tick would.
  void Pending(const std::string& purpose, const std::string& name, int citizen, int extraValue,
               const std::string& extraText, int attempts = 0) {
    // The extra value and extra text mean different things by purpose: for the spoken answers they
    // are the session and name of the asker, for citnum_list the value is the session of the
    // person to be identified.
    auto request = std::make_unique<TqvCitnumRequest>(0, "Demo", name, citizen, extraValue, extraText, purpose);
    request->Attempts = attempts;
    ASSERT_TRUE(central_.QueueCitizenRequest(request));
    // Dates count in days, so 15.0 / 86400 is fifteen seconds from now. Taking the head moves the
    // request from the queue to the pending place, where the next call of CitizenAttributesResult
    // finds it.
    central_.TakeCitizenQueueHead(VrtNow() + 15.0 / 86400);
  }

  // The order of these members matters, as they are destroyed from the last to the first. The
  // clock outlives the scope that refers to it, and the pool and the central outlive the bot,
  // which was given plain pointers to both.
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvDialectPool pool_;
  TqvBotCentral central_;
  std::unique_ptr<TqvRoBot> bot_;
  std::vector<std::string> events_;
};

// ---- arrivals ------------------------------------------------------------------------------------

TEST_F(PresenceBotTest, OwnersHearOfArrivalsButNotOfAQuickReturnUnlessDeparturesAreWhispered) {
  bot_->ArrivalWhisper = 1;
  // The owner has to be present before the others arrive, or there would be no session to whisper
  // to. The output of her own arrival is thrown away on the next line.
  Arrive(5, "Olivia", 1001);
  ClearOutput();
  Arrive(6, "Ann", 1002);
  EXPECT_THAT(Whispered(), ElementsAre("5=Olivia,08:00:00  Ann enters"));

  Leave(6, "Ann");
  // Thirty seconds away counts as a quick return and gives no notice, although the same arrival
  // was announced the first time.
  clock_.AdvanceSeconds(30);
  ClearOutput();
  Arrive(7, "Ann", 1002);
  EXPECT_THAT(Whispered(), IsEmpty()) << "back after 30 seconds";

  Leave(7, "Ann");
  // With departures whispered the owner has heard that Ann left, so her return is announced too,
  // here even without a second passing between the two. The stamp 08:00:30 still holds the half
  // minute advanced above.
  bot_->DepartureWhisper = true;
  ClearOutput();
  Arrive(8, "Ann", 1002);
  EXPECT_THAT(Whispered(), ElementsAre("5=Olivia,08:00:30  Ann enters"));
}

TEST_F(PresenceBotTest, TheArrivalAlertSoundsOnlyForPeopleLongAwayAndNotTwiceInFiveSeconds) {
  std::vector<std::string> played;
  // The player is set for the whole process and its lambda refers to a local vector. It has to be
  // taken away at the end of the test, or a later sound would write into a vector that no longer
  // exists.
  SetSoundPlayer([&](const std::string& file) { played.push_back(file); });
  bot_->ArrivalAlert = true;
  bot_->ArrivalWav = dir_.Write("ding.wav", "RIFF");
  Arrive(5, "Ann", 1002);
  Arrive(6, "Bob", 1003);  // within 5 seconds of the last alert
  EXPECT_EQ(played.size(), 1u);
  // Ten seconds take the test past the five-second pause between alerts. When Ann comes back,
  // nothing but her short absence can keep the bot silent.
  clock_.AdvanceSeconds(10);
  Leave(5, "Ann");
  clock_.AdvanceSeconds(30);
  Arrive(7, "Ann", 1002);  // gone 30 seconds
  EXPECT_EQ(played.size(), 1u);
  // Cid arrives at the same moment as the returning Ann and does sound. Her silent return
  // therefore did not start a new five-second pause.
  Arrive(8, "Cid", 1004);
  EXPECT_THAT(played, ElementsAre(bot_->ArrivalWav, bot_->ArrivalWav));
  SetSoundPlayer(nullptr);
}

TEST_F(PresenceBotTest, ARepeatedAddIsLoggedRunsDeleteThenAddAndGreetsNobodyAgain) {
  bot_->SayHi = true;
  bot_->SayAnnounce = true;
  bot_->AnnounceText = "Welcome, {p}.";
  bot_->ArrivalWhisper = 2;
  // The script holds nothing but empty event blocks. What counts is that the blocks exist, so that
  // the handlers can be assigned to them by name.
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent A\r\nEndEvent\r\nEvent D\r\nEndEvent\r\n");
  TqvActionScript& script = *bot_->ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  // Handler 200 belongs to arrivals and 400 to departures. Assigning needs the events of the
  // loaded script, so the file is loaded first.
  script.EventHandlerById(200)->AssignEvent("A", script.Events());
  script.EventHandlerById(400)->AssignEvent("D", script.Events());
  std::vector<std::string> runs;
  // RunLines stands in for the running of the script lines and notes the event with the person the
  // script would see at that moment. It refers to local variables, while the script lives as long
  // as the bot; hence the reset at the end of the test.
  script.RunLines = [&](const TqvScriptRun& run) {
    runs.push_back(IntToStr(run.EventId) + " " + script.EventPerson().GetName());
  };
  Arrive(5, "Olivia", 1001);
  ClearOutput();
  Arrive(6, "\"Tina\"");
  // The announcement comes before the greeting, and a name in quotes, the mark of a tourist, keeps
  // its quotes in both.
  EXPECT_EQ(Said(), "Welcome, \"Tina\". Hi \"Tina\"!");
  ClearOutput();
  runs.clear();
  Arrive(6, "\"Tina\"");
  EXPECT_TRUE(Event("16 \"Tina\" with duplicate ghost session number 6 replaced in database, ghost rejected"));
  // The script hears the repeated add as a departure followed by an arrival, so a script that
  // counts people stays right: one off, one on.
  EXPECT_THAT(runs, ElementsAre("400 \"Tina\"", "200 \"Tina\""));
  EXPECT_EQ(Said(), "");
  EXPECT_THAT(Whispered(), IsEmpty()) << "no owner notice for someone already present";
  script.RunLines = nullptr;
}

TEST_F(PresenceBotTest, OwnGhostsAndNamelessReportsAreExplained) {
  // Both the session number 900 and the name in brackets are the bot's own. Such an arrival must
  // not be filed, or the bot would greet and track itself.
  bot_->AvatarArrived(100, 900, 900, 0, 0, 0, 500, "[Guide]", 0, 0, 0, 0, 0, 0, 0, 0, true);
  EXPECT_TRUE(Event("20 [Guide] entering now with session number 900 is the ghost of Guide, rejected"));
  EXPECT_EQ(bot_->Avatars->Count(), 0);

  Arrive(6, "Ann", 1002);
  // An arrival without a name is matched by its session number. Session 6 is known, so Ann's name
  // comes from the register, and the message sets the numbers received beside those filed; for
  // session 77 there is nothing to recover.
  bot_->AvatarArrived(100, 900, 6, 1002, 0, 0, 500, "", 0, 0, 0, 0, 0, 0, 0, 0, true);
  EXPECT_TRUE(Event("20 Guide received AvatarAdd for session number 6 without an avatar name!"));
  EXPECT_TRUE(Event("20 Guide recovered from database avatar name for session number 6: Ann. Citizen # received "
                    "1002, in database 1002; privs # received 0, in database 1002. This avatar is already present!"));
  bot_->AvatarArrived(100, 900, 77, 0, 0, 0, 500, "", 0, 0, 0, 0, 0, 0, 0, 0, true);
  EXPECT_TRUE(Event("20 Guide does not have the session number 77 in its database."));
}

TEST_F(PresenceBotTest, BelowUniverseBuild28TheNumberIsIgnoredAndTheCitizenLookedUpByName) {
  bot_->Identify = true;
  // Build 27 is one below the limit, so the 1002 sent with the arrival is not believed. Ann is
  // filed as a citizen whose number is still to be found.
  bot_->UniverseAttributes.SetText("UniBuildNumber=27\n");
  TqvAvatar* ann = Arrive(6, "Ann", 1002);
  ASSERT_NE(ann, nullptr);
  EXPECT_TRUE(ann->IsUnnumberedCitizen());
  ASSERT_NE(central_.CitizenQueueHead(), nullptr);
  EXPECT_EQ(central_.CitizenQueueHead()->Name, "Ann");
  EXPECT_EQ(central_.CitizenQueueHead()->Purpose, "citnum_list");
  // The session travels with the request as its extra value. That is how the answer, which carries
  // a citizen number and a name, finds its way back to the right visitor.
  EXPECT_EQ(central_.CitizenQueueHead()->ExtraValue, 6);
}

TEST_F(PresenceBotTest, AnOldBrowserIsToldTheMinimumAndEjectedForTwentySeconds) {
  bot_->SetEnableMinimumBrowserBuild(true);
  bot_->SetMinimumBrowserBuild(600);
  // Telling and ejecting are separate switches. The arrival reports build 500, the minimum is 600,
  // and with both switches on Ann gets the text and a place in the eject queue.
  bot_->SetEnableMinimumBrowserBuildEject(true);
  bot_->SetMinimumBrowserBuildAnnounce("{p}: build {pb} is below {mb} in {world}");
  // A world too old for console messages.
  bot_->WorldAttributes.SetText("SpeakRight=*\nAllowCitizenWhisper=-1\nBuildNumber=30\nCaretakerCapability=-1\n");
  bot_->SayHi = true;
  Arrive(6, "Ann", 1002);
  // In this world of build 30 the notice goes out as a whisper. The template's {pb} becomes her
  // 500 and {mb} the 600 asked for.
  EXPECT_THAT(Whispered(), ElementsAre("6=Ann,Ann: build 500 is below 600 in Park"));
  EXPECT_THAT(EjectQueue(), ElementsAre("6 20 1002 Ann"));
  EXPECT_EQ(Said(), "") << "the ejected are not greeted";
}

TEST_F(PresenceBotTest, ThePersonIsAnnouncedOnlyInsideTheAreaAndWhenMovingIntoIt) {
  bot_->SayAnnounce = true;
  bot_->AnnounceText = "{p} is near.";
  bot_->AnnounceInArea = true;
  // North and west count as positive, south and east as negative, a thousand units to one
  // coordinate. The area therefore reaches from -20000 to 20000 on both axes.
  std::string nw = "20n 20w", se = "20s 20e";
  bot_->AnnounceNW->ParseCoords(nw);
  bot_->AnnounceSE->ParseCoords(se);
  Arrive(6, "Ann", 1002, 30000, 0);  // 30n, outside
  EXPECT_EQ(Said(), "");
  // 20000 north and -20000 west is the north-east corner, exactly on the edge of the area. Coming
  // from 30000 this is the first position inside, and the move sets off the announcement the
  // arrival did not.
  bot_->AvatarChanged(100, 900, 6, "Ann", 20000, -20000, 0, 0, 0, 0, 0, 0);  // the corner counts
  EXPECT_EQ(Said(), "Ann is near.");
  ClearOutput();
  bot_->AvatarChanged(100, 900, 6, "Ann", 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(Said(), "") << "announced once a visit";
}

TEST_F(PresenceBotTest, AMoveAnnouncesByEachWayThatIsOnAndStampsTheTimeOfTheMove) {
  struct Case {
    bool chat, console;
  };
  const Case cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(Format("chat %d console %d", c.chat, c.console));
    // Both ways are switched off before the arrival, so that the move is the first chance to
    // announce. Otherwise the arrival would already have used up the one announcement of the
    // visit.
    bot_->SayAnnounce = false;
    bot_->SayAnnounceConMsg = false;
    const int session = 20 + i;
    const std::string name = "Ann" + IntToStr(i);
    TqvAvatar* person = Arrive(session, name, 1002 + i);
    ASSERT_NE(person, nullptr);
    ClearOutput();
    // The pause tells the time of the move from the time of the arrival. A stamp taken from the
    // arrival would lie 30 seconds earlier and fail the comparison below.
    clock_.AdvanceSeconds(30);
    bot_->SayAnnounce = c.chat;
    bot_->SayAnnounceConMsg = c.console;
    bot_->AnnounceText = "{p} is near.";
    bot_->AnnounceConMsg = "{p} is here.";
    bot_->AvatarChanged(100, 900, session, name, 1500, 2500, 0, 0, 0, 0, 0, 0);
    // The interval is held in minutes and dates in days, hence the division. Each way keeps its
    // own time until which the person is not announced again, and a way that is off leaves its
    // time at 0.
    const TDateTime until = VrtNow() + bot_->NoGreetInterval / kMinutesPerDay;
    EXPECT_DOUBLE_EQ(person->GetAnnouncedUntil(), c.chat ? until : 0);
    EXPECT_DOUBLE_EQ(person->GetConAnnouncedUntil(), c.console ? until : 0);
    EXPECT_EQ(Said(), c.chat ? name + " is near." : "");
    EXPECT_EQ(person->GetNS(), 1500);
  }
}

TEST_F(PresenceBotTest, NamesThatLookLikeTokensAreGreetedAsWritten) {
  bot_->SayHi = true;
  bot_->SayAnnounce = true;
  bot_->AnnounceText = "{p} in {world}.";
  Arrive(6, "\"{world}{n}\"");
  // The {world} of the template is replaced by Park, the same token inside the name is not. Text
  // put in for a token must not be expanded in its turn, or a visitor could choose what the bot
  // says.
  EXPECT_EQ(Said(), "\"{world}{n}\" in Park. Hi \"{world}{n}\"!");
}

// ---- departures, changes and the scan ------------------------------------------------------------

TEST_F(PresenceBotTest, ATwiceReportedSessionLeavesOnItsSecondDeparture) {
  bot_->SayBye = true;
  Arrive(6, "\"Tina\"");
  Arrive(6, "\"Tina\"");
  // Two adds were filed for this session, so the first departure is taken as that of the
  // duplicate: the record stays and nobody is told goodbye.
  Leave(6, "\"Tina\"");
  EXPECT_NE(bot_->Avatars->FindBySession(6, "Demo"), nullptr);
  EXPECT_TRUE(Event("17 Duplicate ghost avatar \"Tina\" exits s# 6 @ 1.0n 2.0w 0.0a 0\xB0"));
  EXPECT_EQ(Said(), "");
  Leave(6, "\"Tina\"");
  EXPECT_EQ(bot_->Avatars->FindBySession(6, "Demo"), nullptr);
  // The position in the line is the one given on arrival, 1000 and 2000, and \xB0 is the degree
  // sign as a single byte.
  EXPECT_TRUE(Event("17 \"Tina\" exits s# 6 @ 1.0n 2.0w 0.0a 0\xB0"));
  EXPECT_EQ(Said(), "Bye Tina.");
  // A third departure finds no record any more. It is reported as a ghost and must not lead to a
  // second goodbye.
  Leave(6, "\"Tina\"");
  EXPECT_TRUE(Event("20 Guide notes: ghost session number 6 timed out on server or out of range, avatar name "
                    "received \"Tina\", not in database"));
}

// Teleport answers by reply mode (defined with the teleport tests).
std::unique_ptr<TqvResponse> Answers(int replyMode, const std::string& asker, int askerSession);

// Avatar names come from the universe: a name holding a line break must not
// forge a line of its own in a log operators read, nor one holding an escape
// steer their terminal. The lines keep their layout, the controls blanked.
TEST_F(PresenceBotTest, ControlCharactersOfAnAvatarNameAreBlankedInThePeopleLogs) {
  // Each case brings a name as the universe would send it and the form in which the logs should
  // show it. The loop passes the raw one through the handlers and then looks for the shown one in
  // the files.
  const std::vector<qvtest::ForgingName> cases = qvtest::ForgingNames();
  const std::string files[] = {dir_.File("log.txt"), dir_.File("tec.txt"), dir_.File("ful.txt")};
  bot_->SetLogFile(files[0]);
  bot_->SetTecLogFile(files[1]);
  bot_->SetFulLogFile(files[2]);
  for (const qvtest::ForgingName& c : cases) {
    SCOPED_TRACE(c.what);
    ClearOutput();
    Arrive(6, c.raw);
    while (!central_.CitizenQueueEmpty()) central_.TakeCitizenQueueHead(VrtNow());
    // The arrival may have asked for an identification. The queue and the pending place are
    // emptied first, so that the answer two lines on belongs to the request made here.
    central_.TakePendingCitizenRequest();
    Pending("citnum_list", c.raw, 0, 6, "");
    bot_->CitizenAttributesResult(3, 0, "", "", "");
    bot_->AddressResult(67, 6, c.raw, 0);
    bot_->QueueEject(6, 0, c.raw, 60);
    bot_->ExecuteEjects();
    // The two teleports differ in their context. Without one the failure is just reported; with
    // one it also gives the answer to Olivia, a second text in which the name appears. The context
    // is handed over with release().
    bot_->QueueTeleport(6, 0, nullptr, false, "Park", "1n 2w", c.raw);
    bot_->QueueTeleport(6, 0, Answers(-1, "Olivia", 5).release(), false, "Park", "1n 2w", c.raw);
    bot_->ExecuteTeleports();
    bot_->AvatarArrived(100, 900, 900, 0, 0, 0, 500, c.raw, 0, 0, 0, 0, 0, 0, 0, 0, true);
    // Session 7 has not arrived, so this change is turned into an arrival under the same raw name
    // and logs the line about rechannelling.
    bot_->AvatarChanged(100, 900, 7, c.raw, 0, 0, 0, 0, 0, 0, 0, 0);
    // The first departure is the normal one. The second finds session 6 gone and takes the ghost
    // path, which has lines of its own to check. As both sessions end inside the loop, the next
    // name can use the same numbers.
    Leave(6, c.raw);
    Leave(6, c.raw);
    Leave(7, c.raw);
    bot_->AvatarDeparted(100, 900, 900, c.raw);
    // Log lines are written out before the files are read, and the test stops if one of the three
    // cannot be written.
    ASSERT_TRUE(bot_->FlushLog());
    ASSERT_TRUE(bot_->FlushTecLog());
    ASSERT_TRUE(bot_->FlushFulLog());

    // What follows the time and the tab on each line of each log.
    std::vector<std::string> texts[3];
    for (int f = 0; f < 3; ++f) {
      std::string bytes;
      ASSERT_TRUE(ReadFileBytes(files[f], bytes));
      std::size_t start = 0;
      // Lines are split at CR LF pairs. A lone CR or LF from a name stays inside its line and is
      // caught by the check of single characters.
      for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = bytes.substr(start, end - start);
        for (char ch : line) {
          const auto u = static_cast<unsigned char>(ch);
          // The tab after the time is allowed, as are bytes from 128 up, which include the degree
          // sign. All below 32 and the 127 are refused.
          ASSERT_TRUE(u == '\t' || (u >= 32 && u != 127)) << f << ": " << line;
        }
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) texts[f].push_back(line.substr(tab + 1));
      }
      // After the loop the start stands behind the last CR LF. If it is not the end of the file, a
      // piece of a line without an ending is left over.
      EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
    }
    EXPECT_THAT(texts[0], Contains(c.shown + " enters."));
    EXPECT_THAT(texts[0], Contains(c.shown + " exits."));
    EXPECT_THAT(texts[0], Contains("Guide EJECTS " + c.shown + " for a period of 1 minute 0 seconds."));
    // No universe is connected, so the teleport fails with error 444. The position "1n 2w" is
    // filled up to full form, with height 0 and yaw 0.
    const std::string teleported =
        "Can not teleport " + c.shown + " to Park 1.000n 2.000w 0.00a 0.0\xB0, error 444";
    EXPECT_THAT(texts[0], Contains(teleported));
    // The technical and the full log have to hold each of these longer lines, while the plain log
    // was checked above for its short ones.
    for (int f : {1, 2}) {
      SCOPED_TRACE(files[f]);
      for (const std::string& line : {
               c.shown + " enters s# 6 @ 1.0n 2.0w 0.0a 0\xB0",
               c.shown + ": re-sending 2, citnum query failed, reason 3",
               c.shown + " = ip query failed, reason 67",
               "Guide EJECTS for 1 minute 0 seconds session # 6: " + c.shown,
               teleported,
               "Olivia, " + c.shown + " cannot go: 444",
               c.shown + " entering now with session number 900 is the ghost of Guide, rejected",
               "Guide received AvatarChange for session number 7, avatar name received " + c.shown +
                   "; not in database, rechannelling to AvatarAdd",
               c.shown + " exits s# 6 @ 1.0n 2.0w 0.0a 0\xB0",
               "Guide notes: ghost session number 6 timed out on server or out of range, avatar name received " +
                   c.shown + ", not in database",
               "Ghost avatar " + c.shown + " exits s# 6 @ ?",
               c.shown + " leaving now with session number 900 is the rejected ghost of Guide",
           })
        EXPECT_THAT(texts[f], Contains(line));
    }
    // The bot's messages carry the same lines.
    EXPECT_TRUE(Event("17 " + c.shown + " enters s# 6 @ 1.0n 2.0w 0.0a 0\xB0"));
    EXPECT_TRUE(Event("17 Ghost avatar " + c.shown + " exits s# 6 @ ?"));
  }
}

TEST_F(PresenceBotTest, AChangeForAnUnknownSessionArrivesFirst) {
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent A\r\nEndEvent\r\nEvent C\r\nEndEvent\r\n");
  TqvActionScript& script = *bot_->ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(200)->AssignEvent("A", script.Events());
  script.EventHandlerById(300)->AssignEvent("C", script.Events());
  std::vector<int> runs;
  script.RunLines = [&](const TqvScriptRun& run) { runs.push_back(run.EventId); };
  // No arrival came before this move. The bot files the person first and then handles the move, so
  // the script hears 200 and then 300 and already finds a record in the second.
  bot_->AvatarChanged(100, 900, 6, "Ann", 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(Event("20 Guide received AvatarChange for session number 6, avatar name received Ann; not in "
                    "database, rechannelling to AvatarAdd"));
  EXPECT_THAT(runs, ElementsAre(200, 300));
  ASSERT_NE(bot_->Avatars->FindBySession(6, "Demo"), nullptr);
  EXPECT_EQ(bot_->Avatars->FindBySession(6, "Demo")->GetAddCount(), 1) << "a change is no repeated add";
  script.RunLines = nullptr;
}

TEST_F(PresenceBotTest, TheScanVisitsEveryoneWithinTheRadiusThenCompletes) {
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent S\r\nEndEvent\r\nEvent E\r\nEndEvent\r\n");
  TqvActionScript& script = *bot_->ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(350)->AssignEvent("S", script.Events());
  script.EventHandlerById(351)->AssignEvent("E", script.Events());
  std::vector<std::string> runs;
  script.RunLines = [&](const TqvScriptRun& run) {
    runs.push_back(IntToStr(run.EventId) + (run.EventId == 350 ? " " + script.EventPerson().GetName() : ""));
  };
  bot_->ScanAvatars(0);
  // The completion event comes even when nobody is present. A script that waits for the end of a
  // scan would otherwise wait for good.
  EXPECT_THAT(runs, ElementsAre("351"));
  Arrive(6, "Ann", 1002, 300, 400);     // 5 m away
  Arrive(7, "Bob", 1003, 3000, 4000);   // 50 m away
  runs.clear();
  // A radius of 0 means no limit, so both are visited, Bob at 50 m included.
  bot_->ScanAvatars(0);
  EXPECT_THAT(runs, ElementsAre("350 Ann", "350 Bob", "351"));
  runs.clear();
  // The bot stands at the origin. Ann at 300, 400 is 500 units or 5 m away and inside the 10 m;
  // Bob at 3000, 4000 is 50 m away and left out.
  bot_->ScanAvatars(10);
  EXPECT_THAT(runs, ElementsAre("350 Ann", "351"));
  script.RunLines = nullptr;
}

TEST_F(PresenceBotTest, TheWatchTargetTurnsTheBotUnlessItStandsOnTheBotsPlace) {
  TqvAvatar* ann = Arrive(6, "Ann", 1002, 0, 0);
  bot_->WatchTarget->CopyFrom(ann);
  bot_->TargetState->SetYaw(100);
  bot_->StateChangeNeeded = false;
  // Ann stands at the origin, just like the bot, so there is no direction to turn to. The yaw of
  // 100 must stay and no change of state may be asked for.
  bot_->TrackTargetByKey(GetAvatarKey(*ann));
  EXPECT_EQ(bot_->TargetState->GetYaw(), 100);
  EXPECT_FALSE(bot_->StateChangeNeeded);
  bot_->AvatarChanged(100, 900, 6, "Ann", 1000, 1000, 0, 0, 0, 0, 0, 0);  // north-west
  // Yaw is in tenths of a degree and grows from north over west: north is 0, north-west 450, west
  // 900.
  EXPECT_EQ(bot_->TargetState->GetYaw(), 450);
  EXPECT_TRUE(bot_->StateChangeNeeded);
  // Looking away: within 130 degrees of the person the bot turns its back.
  bot_->WatchTarget->SetLookAway(true);
  bot_->AvatarChanged(100, 900, 6, "Ann", 0, 1000, 0, 0, 0, 0, 0, 0);  // west: 900 is 450 away
  // Ann is now at 900 and the bot looks to 450, a difference of 45 degrees and well within the
  // 130. The bot turns to the opposite side: 900 + 1800 = 2700.
  EXPECT_EQ(bot_->TargetState->GetYaw(), 2700);
}

// The targets may be chosen, changed and dropped between moves, also once the
// bot has heard moves: each move is compared with them as they are then.
TEST_F(PresenceBotTest, TargetsChosenOrChangedBetweenMovesAreTrackedAsTheyAreThen) {
  TqvAvatar* ann = Arrive(6, "Ann", 1002, 0, 0);
  TqvAvatar* bob = Arrive(7, "Bob", 1003, 0, 0);
  bot_->TargetState->SetYaw(100);
  bot_->AvatarChanged(100, 900, 6, "Ann", 1000, 1000, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(bot_->TargetState->GetYaw(), 100);  // nobody watched yet
  bot_->WatchTarget->CopyFrom(ann);
  // The same position as in the move before. The bot turns now because Ann has become the target,
  // which shows that a move is compared afresh and not skipped for an unchanged place.
  bot_->AvatarChanged(100, 900, 6, "Ann", 1000, 1000, 0, 0, 0, 0, 0, 0);  // north-west
  EXPECT_EQ(bot_->TargetState->GetYaw(), 450);
  bot_->WatchTarget->CopyFrom(bob);
  // Ann moves to the west, but the target is now a copy of Bob. The yaw stays at 450 until he
  // moves himself.
  bot_->AvatarChanged(100, 900, 6, "Ann", 0, 1000, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(bot_->TargetState->GetYaw(), 450);
  bot_->AvatarChanged(100, 900, 7, "Bob", 0, 1000, 0, 0, 0, 0, 0, 0);  // west
  EXPECT_EQ(bot_->TargetState->GetYaw(), 900);
  // The watched record given Ann's number has her key: her moves turn the bot.
  bot_->WatchTarget->SetCitizen(1002);
  bot_->AvatarChanged(100, 900, 6, "Ann", 1000, 0, 0, 0, 0, 0, 0, 0);  // north
  EXPECT_EQ(bot_->TargetState->GetYaw(), 0);
  bot_->ClearWatchTarget();
  bot_->AvatarChanged(100, 900, 6, "Ann", 0, 1000, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(bot_->TargetState->GetYaw(), 0);

  EXPECT_EQ(bot_->MotionMode, 0);
  // Filling in the person to follow does nothing by itself; his next move switches the motion mode
  // from 0 to 2 and sets the destination to his place.
  bot_->FollowMotion->Person().CopyFrom(bob);
  bot_->AvatarChanged(100, 900, 7, "Bob", 3000, 2000, 0, 900, 0, 0, 0, 0);
  EXPECT_EQ(bot_->MotionMode, 2);
  EXPECT_EQ(bot_->MotionDestination->GetNS(), 3000);
}

// The person followed is tracked on his own moves only: people who share his
// name, his kind or a number with him leave the course alone.
TEST_F(PresenceBotTest, TheFollowedPersonIsTrackedOnHisOwnMovesOnly) {
  // Three people who could be mistaken for her: one of the same name, a tourist whose quoted name
  // holds it, and Bob, whose citizen number 6 equals her session number. Keys by session and by
  // citizen must not meet.
  TqvAvatar* ann = Arrive(6, "Ann");  // no number yet: known by her session
  Arrive(7, "Ann");
  Arrive(8, "\"Ann\"");
  Arrive(9, "Bob", 6);
  bot_->FollowMotion->Person().CopyFrom(ann);
  // Odd values no move below produces. If the destination still reads 1 north, the move was left
  // alone.
  bot_->MotionDestination->SetPositionYaw(1, 2, 3, 4);
  for (int session : {7, 8, 9}) {
    // The change comes without a name, so the person is known by the session alone.
    bot_->AvatarChanged(100, 900, session, "", 5000, 5000, 0, 900, 0, 0, 0, 0);
    EXPECT_EQ(bot_->MotionMode, 0) << session;
    EXPECT_EQ(bot_->MotionDestination->GetNS(), 1) << session;
  }
  bot_->AvatarChanged(100, 900, 6, "Ann", 1000, 2000, 0, 900, 0, 0, 0, 0);
  EXPECT_EQ(bot_->MotionMode, 2);
  EXPECT_EQ(bot_->MotionDestination->GetNS(), 1000);
  EXPECT_EQ(bot_->MotionDestination->GetWE(), 2000);

  // Once identified she is followed by her number, whatever her session.
  bot_->ApplyCitizenIdentity(1002, 6, false);
  EXPECT_EQ(GetAvatarKey(bot_->FollowMotion->Person()), "cit1002:*demo");
  bot_->AvatarChanged(100, 900, 9, "", 7000, 7000, 0, 900, 0, 0, 0, 0);
  EXPECT_EQ(bot_->MotionDestination->GetNS(), 1000);
  bot_->AvatarChanged(100, 900, 6, "Ann", 3000, 2000, 0, 900, 0, 0, 0, 0);
  EXPECT_EQ(bot_->MotionDestination->GetNS(), 3000);
}

// A script without lines has no use for the person of a move; a script loaded
// later hears of the next move with its mover, and a script that has lines but
// no handler for moves still finds the last mover in its event person.
TEST_F(PresenceBotTest, TheEventPersonOfAMoveReachesEveryScriptThatCanReadIt) {
  Arrive(6, "Ann");
  Arrive(7, "Bob");
  TqvActionScript& script = *bot_->ActionScript;
  ASSERT_EQ(script.Count(), 0);
  // This move comes while the script has no lines. It must not be played later to the script
  // loaded below, whose first run is expected to be Bob's.
  bot_->AvatarChanged(100, 900, 6, "Ann", 100, 200, 0, 0, 0, 0, 0, 0);

  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent C\r\nEndEvent\r\n");
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(kEventOnAvatarChange)->AssignEvent("C", script.Events());
  std::vector<std::string> runs;
  script.RunLines = [&](const TqvScriptRun& run) {
    runs.push_back(IntToStr(run.EventId) + " " + script.EventPerson().GetName() + " " +
                   IntToStr(script.EventPerson().GetNS()));
  };
  bot_->AvatarChanged(100, 900, 7, "Bob", 300, 400, 0, 0, 0, 0, 0, 0);
  // The script sees the mover with the new position 300, so the event person is filled in before
  // the handler runs.
  EXPECT_THAT(runs, ElementsAre(IntToStr(kEventOnAvatarChange) + " Bob 300"));

  // Lines but no handler for moves: nothing runs, the person is there to read.
  dir_.Write("t.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\n");
  // The newly loaded script has no event for moves, and the assignment made for the one before
  // does not carry over.
  ASSERT_TRUE(script.LoadFromFile(dir_.File("t.txt")));
  runs.clear();
  bot_->AvatarChanged(100, 900, 6, "Ann", 500, 600, 0, 0, 0, 0, 0, 0);
  EXPECT_THAT(runs, IsEmpty());
  EXPECT_EQ(script.EventPerson().GetName(), "Ann");
  EXPECT_EQ(script.EventPerson().GetNS(), 500);
  EXPECT_EQ(script.EventType, kEventOnAvatarChange);
  script.RunLines = nullptr;
}

// ---- the auto-eject list and ejections -------------------------------------------------------------

TEST_F(PresenceBotTest, TheAutoEjectListIsSearchedByNumberThenNameThenForEveryTourist) {
  // The switch for the list as a whole. It is turned off at the end, when even a tourist the list
  // covers is let in.
  bot_->SetApplyEject(true);
  bot_->Presence->AutoEjectFile = "Park.wej";
  // A line starts with # for a citizen number or $ for a name, and quotes are written as %22. The
  // empty quoted name covers the tourists without an entry of their own. The value is minutes or
  // *, and text after a comma is left out of it.
  bot_->Presence->AutoEjectList.SetText("#1002=10, by number\n$Ann=20\n$%22Tina%22=30\n$%22%22=*\n$Bob=soon\n");
  struct Case {
    int session;
    const char* name;
    int citizen;
    const char* queued;  // nullptr: nobody
  } cases[] = {
      {6, "Ann", 1002, "6 600 1002 Ann"}, {7, "Ann", 0, "7 1200 0 Ann"},  {8, "\"Tina\"", 0, "8 1800 0 \"Tina\""},
      {9, "\"Tom\"", 0, "9 604800 0 \"Tom\""}, {10, "Carl", 1005, nullptr}, {11, "Bob", 1006, nullptr},
  };
  for (const Case& c : cases) {
    bot_->Presence->EjectQueue.Clear();
    auto person = TqvAvatar::CreateFromEvent(c.session, 0, "Park", c.name, 0, 0, 0, 0, 0, 0, 0, "Demo", c.citizen,
                                             c.citizen, 0, 500);
    // Minutes become seconds in the queue: 10 gives 600, 20 gives 1200 and 30 gives 1800, while *
    // gives 604800, seven days. Ann with number 1002 fits two entries and gets the 600 of her
    // number; "Tina" gets her own 1800 and not the week meant for tourists.
    EXPECT_EQ(bot_->CheckAutoEject(person.get()), c.queued != nullptr) << c.name;
    if (c.queued) {
      EXPECT_THAT(EjectQueue(), ElementsAre(c.queued)) << c.name;
    }
  }
  // "soon" cannot be read as a duration. Bob is let in and the operator is told which entry of
  // which file is useless.
  EXPECT_TRUE(Event("20 Park.wej: $Bob=soon holds no duration (\"*\", minutes or a date-time); nobody is ejected by it"));
  events_.clear();
  auto bob = TqvAvatar::CreateFromEvent(12, 0, "Park", "Bob", 0, 0, 0, 0, 0, 0, 0, "Demo", 0, 0, 0, 500);
  // A second Bob arrives under another session and meets the same bad entry, this time in silence;
  // otherwise each visit would repeat the complaint.
  EXPECT_FALSE(bot_->CheckAutoEject(bob.get()));
  EXPECT_THAT(events_, IsEmpty()) << "an unusable entry is reported once";
  bot_->SetApplyEject(false);
  auto tom = TqvAvatar::CreateFromEvent(9, 0, "Park", "\"Tom\"", 0, 0, 0, 0, 0, 0, 0, "Demo", 0, 0, 0, 500);
  EXPECT_FALSE(bot_->CheckAutoEject(tom.get()));
}

TEST_F(PresenceBotTest, TheAutoEjectFileIsLoadedSavedAndNeverLostWhenItCannotBeRead) {
  const std::string file = bot_->GetWorldEjectionsFileName();
  ASSERT_FALSE(file.empty());
  // The helpers of the directory take names relative to it, so the path and the separator behind
  // it are cut off.
  const std::string name = file.substr(dir_.Path().size() + 1);
  // The name is built from owner, bot and world, with owner 1001 in hexadecimal as 3E9. Bots of
  // different owners or in different worlds thus keep separate lists.
  EXPECT_EQ(ExtractFileName(file), "3E9_Guide_Park.wej");
  dir_.Write(name, "#1002=*\n");
  bot_->LoadAutoEjectList();
  EXPECT_EQ(bot_->Presence->AutoEjectList.Values("#1002"), "*");
  bot_->Presence->AutoEjectList.Add("$Ann=5");
  bot_->SaveAutoEjectList();
  // The file had a bare LF; the bot writes CR LF. In the tests that follow, this difference shows
  // whether a file was rewritten.
  EXPECT_EQ(dir_.Read(name), "#1002=*\r\n$Ann=5\r\n");
  bot_->Presence->AutoEjectList.Clear();
  bot_->SaveAutoEjectList();
  EXPECT_FALSE(dir_.Exists(name)) << "an empty list deletes its file";

  // A read-only file is not deleted, and that is said: its entries return.
  dir_.Write(name, "#1002=*\n");
  // Deleting a file asks for rights on its directory, not on the file. The refusal expected here
  // therefore depends on the bot respecting the read-only mode of the file itself.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  bot_->LoadAutoEjectList();
  bot_->Presence->AutoEjectList.Clear();
  events_.clear();
  bot_->SaveAutoEjectList();
  EXPECT_EQ(dir_.Read(name), "#1002=*\n");
  EXPECT_TRUE(Event("20 " + file + ": the auto-eject list is empty now, but the file cannot be deleted "
                    "(Permission denied); its entries come back at the next load"))
      << ::testing::PrintToString(events_);
  // Writable again, because the next part of the test writes to the same name.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

  // A file too large to be an auto-eject list is reported and left alone.
  const std::string big(5 * 1024 * 1024, 'x');
  dir_.Write(name, big);
  bot_->LoadAutoEjectList();
  EXPECT_EQ(bot_->Presence->AutoEjectList.Count(), 0);
  EXPECT_THAT(events_, Contains(HasSubstr("too large for an auto-eject list")));
  // The list in memory is empty, and saving an empty list deletes the file. After a failed load
  // that must not happen, or an unreadable file would be lost.
  bot_->SaveAutoEjectList();
  EXPECT_EQ(dir_.Read(name).size(), big.size());

  // The list of one world is never saved over another world's file.
  dir_.Write(name, "#7=*\n");
  bot_->LoadAutoEjectList();
  // The list was read for Park and the bot now counts as being in Harbour. Saving must neither
  // create a file for Harbour nor touch that of Park.
  bot_->CurrentWorld = "Harbour";
  bot_->SaveAutoEjectList();
  // The last eight characters are "Park.wej"; replacing them gives the name the Harbour list would
  // have.
  EXPECT_FALSE(dir_.Exists(name.substr(0, name.size() - 8) + "Harbour.wej"));
  EXPECT_EQ(dir_.Read(name), "#7=*\n");
}

// The operator edits the list while the bot is in the world: leaving the
// world saves a list the bot never changed, which must not delete the file
// written meanwhile or put the entries read at entry back over the new ones.
// A list the bot did change is not saved over a file changed meanwhile either.
TEST_F(PresenceBotTest, AnAutoEjectFileEditedDuringTheVisitIsKept) {
  const std::string file = bot_->GetWorldEjectionsFileName();
  const std::string name = file.substr(dir_.Path().size() + 1);
  struct Case {
    const char* atEntry;  // nullptr: no file when the list is read
    const char* meanwhile;
    const char* botAdds;  // nullptr: the bot changes nothing
  };
  // In the first three cases the bot changes nothing, in the last two it adds Ann. The third uses
  // bare LF, so that a rewrite with CR LF would show even if the entries were the same.
  const Case cases[] = {
      {nullptr, "#1002=*\r\n", nullptr},
      {"#1002=*\r\n", "#1002=*\r\n#1003=60\r\n", nullptr},
      {"#1002=*\n", "#1003=60\n", nullptr},
      {"#1002=*\r\n", "#1003=60\r\n", "$Ann=5"},
      {nullptr, "#1003=60\r\n", "$Ann=5"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.atEntry ? c.atEntry : "(none)") + " -> " + c.meanwhile;
    ::unlink(file.c_str());
    if (c.atEntry) dir_.Write(name, c.atEntry);
    bot_->LoadAutoEjectList();
    dir_.Write(name, c.meanwhile);
    if (c.botAdds) bot_->Presence->AutoEjectList.Add(c.botAdds);
    events_.clear();
    // The save has to notice two things: whether the bot changed its list and whether the file
    // differs from what was read, a file that was missing at the time included.
    bot_->SaveAutoEjectList();
    ASSERT_TRUE(dir_.Exists(name)) << label;
    EXPECT_EQ(dir_.Read(name), c.meanwhile) << label;
    // If the bot had an entry to save, giving way to the operator loses it, and that is said. With
    // nothing of its own to lose it stays quiet.
    if (c.botAdds)
      EXPECT_THAT(events_, Contains(HasSubstr("changed since it was read"))) << label;
    else
      EXPECT_THAT(events_, IsEmpty()) << label;
  }
}

// The list as an editor saves it: behind a UTF-8 mark its first entry still
// ejects; a UTF-16 list is said and read not at all, and never saved over.
TEST_F(PresenceBotTest, TheAutoEjectFileIsReadAsTheUserWroteIt) {
  using namespace std::string_literals;
  const std::string file = bot_->GetWorldEjectionsFileName();
  const std::string name = file.substr(dir_.Path().size() + 1);
  bot_->SetApplyEject(true);
  // The three bytes of the mark stand directly before the #. Taken as part of the first entry they
  // would make it unknown, and citizen 1002 would be let in.
  dir_.Write(name, "\xEF\xBB\xBF#1002=*\r\n$%22Visitor%22=*\r\n");
  bot_->LoadAutoEjectList();
  for (const auto& [session, who, citizen] : {std::tuple{6, "Ann", 1002}, std::tuple{7, "\"Visitor\"", 0}}) {
    bot_->Presence->EjectQueue.Clear();
    auto person = TqvAvatar::CreateFromEvent(session, 0, "Park", who, 0, 0, 0, 0, 0, 0, 0, "Demo", citizen, citizen,
                                             0, 500);
    EXPECT_TRUE(bot_->CheckAutoEject(person.get())) << who;
  }
  // Saved unchanged, the file keeps its mark: it is not rewritten at all.
  bot_->SaveAutoEjectList();
  EXPECT_EQ(dir_.Read(name), "\xEF\xBB\xBF#1002=*\r\n$%22Visitor%22=*\r\n");

  // The list in little-endian UTF-16. The literal is cut into pieces because a digit right after
  // \0 would be read as part of the octal escape, and the s suffix keeps the zero bytes that would
  // end a plain C string.
  const std::string wide = "\xFF\xFE#\0" "1\0" "0\0" "0\0" "2\0=\0*\0\r\0\n\0"s;
  dir_.Write(name, wide);
  events_.clear();
  bot_->LoadAutoEjectList();
  EXPECT_EQ(bot_->Presence->AutoEjectList.Count(), 0);
  EXPECT_TRUE(Event("20 " + file + ": the auto-eject list holds UTF-16 text (byte-order mark FF FE), not "
                    "single-byte text; nobody is ejected by it, and the file is left as it is"));
  // Even with a new entry to save the bot leaves this file alone, as its contents were not taken
  // over and would be lost.
  bot_->Presence->AutoEjectList.Add("$Ann=5");
  bot_->SaveAutoEjectList();
  EXPECT_EQ(dir_.Read(name), wide);
}

TEST_F(PresenceBotTest, EjectionsAreReportedToTheOwnersAndProtectedCitizensRefused) {
  Arrive(5, "Olivia", 1001);
  // Bob is a second owner and present. In the first part he hears nothing: the whispers go to the
  // main owner alone until EjectWhisper is set to 1.
  bot_->Owners->AddOwner(1003, "Demo");
  Arrive(7, "Bob", 1003);
  ClearOutput();
  bot_->QueueEject(12, 0, "\"Tina\"", 3600);
  // 90061 seconds are 86400 + 3600 + 60 + 1, one of each unit, which tests the singular forms. The
  // 3600 above gives an hour with zero minutes and seconds written out.
  bot_->QueueEject(13, 1002, "Ann", 90061);
  // Citizen 1 is on the bot's list of protected citizens. The request is accepted into the queue
  // and refused when it is carried out.
  bot_->QueueEject(14, 1, "Admin", 60);
  bot_->ExecuteEjects();
  EXPECT_TRUE(Event("20 Guide EJECTS for 1 hour 0 minutes 0 seconds session # 12: \"Tina\""));
  EXPECT_TRUE(Event("20 Guide EJECTS for 1 day 1 hour 1 minute 1 second session # 13: Ann # 1002"));
  EXPECT_TRUE(Event("20 Guide may not eject Quorvel General Admin"));
  // Three notices to one listener in one step are joined into a single whisper, each with its own
  // time.
  EXPECT_THAT(Whispered(), ElementsAre("5=Olivia,08:00:00  I EJECT for a period of 1 hour 0 minutes 0 seconds "
                                       "session # 12: \"Tina\". 08:00:00  I EJECT for a period of 1 day 1 hour 1 "
                                       "minute 1 second session # 13: Ann # 1002. 08:00:00  I may not eject Quorvel "
                                       "General Admin"));
  EXPECT_THAT(EjectQueue(), IsEmpty());

  // Every owner hears it with EjectWhisper 1.
  bot_->EjectWhisper = 1;
  ClearOutput();
  bot_->QueueEject(12, 0, "\"Tina\"", 60);
  bot_->ExecuteEjects();
  // One whisper each for Olivia and Bob.
  EXPECT_EQ(Whispered().size(), 2u);

  // A protected citizen is told by number, however the queued line writes it.
  ClearOutput();
  // Added to the queue by hand, because QueueEject would write the number as 1. Compared as text,
  // 01 would slip past the protection.
  bot_->Presence->EjectQueue.Add("14 60 01 Admin");
  bot_->ExecuteEjects();
  EXPECT_TRUE(Event("20 Guide may not eject Quorvel General Admin"));
}

TEST_F(PresenceBotTest, AnEjectLineWithoutASessionNumberFailsTheStepAndIsGone) {
  bot_->Presence->EjectQueue.Add("x 60 0 Bad");
  bot_->QueueEject(12, 0, "\"Tina\"", 60);
  // The bad line is taken off the queue before it is read. If it stayed, each later step would
  // fail on it and the ejection of "Tina" behind it would never come.
  EXPECT_THROW(bot_->ExecuteEjects(), EConvertError);
  EXPECT_THAT(EjectQueue(), ElementsAre("12 60 0 \"Tina\""));
}

// ---- teleports ----------------------------------------------------------------------------------------

std::unique_ptr<TqvResponse> Answers(int replyMode, const std::string& asker, int askerSession) {
  auto context = std::make_unique<TqvResponse>(replyMode, asker);
  context->Asker = std::make_unique<TqvAvatar>();
  context->Asker->SetSession(askerSession);
  context->Asker->SetName(asker);
  context->Values = std::make_unique<TStringList>();
  context->Values->SetText(
      "na=nothing for {p}\nwarp={target_name} warps to {coords}\nteleport={target_name} goes to {coords}\n"
      "error={p}, {target_name} cannot go: {error_number}\nnorights=I may not, {speaker_name}\n");
  return context;
}

TEST_F(PresenceBotTest, TeleportsAnswerTheAskerByTheRouteOfTheRequest) {
  // Without eject right or caretaker the bot may not teleport anyone.
  bot_->WorldAttributes.SetText("SpeakRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\n");
  // Mode 2 answers by whisper and -1 as a message of category 4; further down, 0 speaks aloud. The
  // asker named {time} tests that a name put into a template is not expanded again.
  bot_->QueueTeleport(6, 0, Answers(2, "{time}", 5).release(), true, "Park", "1n 2w", "Ann");
  bot_->QueueTeleport(6, 0, Answers(-1, "Olivia", 5).release(), false, "Park", "1n 2w", "Ann");
  bot_->QueueTeleport(6, 0, nullptr, false, "Park", "1n 2w", "Ann");
  bot_->ExecuteTeleports();
  EXPECT_THAT(Whispered(), ElementsAre("5={time},I may not, {time}")) << "the asker's name is no token";
  EXPECT_TRUE(Event("4 I may not, Olivia"));
  // Requests refused for want of a right leave the queue as well and are not tried again.
  EXPECT_EQ(bot_->Presence->TeleportQueue.Count(), 0);

  // With the right, a failed call is answered under "error" and reported.
  bot_->WorldAttributes.SetText(kCaretakerWorld);
  ClearOutput();
  // The world is written "park" and the bot is in "Park". Worlds are compared without regard to
  // case, so the warp asked for remains a warp.
  bot_->QueueTeleport(6, 0, Answers(0, "Olivia", 5).release(), true, "park", "1n 2w", "Ann");
  bot_->QueueTeleport(6, 0, nullptr, true, "Harbour", "1n 2w", "Ann");
  bot_->ExecuteTeleports();
  EXPECT_THAT(Said(), HasSubstr("Olivia, Ann cannot go: 444"));
  EXPECT_THAT(events_, Contains(HasSubstr("Can not warp Ann to park 1.000n 2.000w 0.00a 0.0\xB0, error 444")));
  // Another world is a teleport, never a warp.
  EXPECT_THAT(events_, Contains(HasSubstr("Can not teleport Ann to Harbour 1.000n 2.000w 0.00a 0.0\xB0, error 444")));
}


// Ejections and teleports asked for faster than the tick carries them out
// wait up to the output limit; what passes it is dropped, said once when the
// queue fills and once, with the number dropped, when it has been worked off.
TEST_F(PresenceBotTest, EjectionAndTeleportQueuesStopAtTheirLimitAndSaySoOnce) {
  // What differs between the two queues is put into functions, so that the same steps can check
  // both.
  struct Case {
    const char* what;
    std::function<void(int)> queue;
    std::function<int()> waiting;
    std::function<void()> execute;
  };
  const Case cases[] = {
      {"ejections", [&](int i) { bot_->QueueEject(10 + i, 0, "\"Tina" + IntToStr(i) + "\"", 60); },
       [&] { return bot_->Presence->EjectQueue.Count(); }, [&] { bot_->ExecuteEjects(); }},
      {"teleports",
       [&](int i) {
         bot_->QueueTeleport(10 + i, 0, Answers(0, "Olivia", 5).release(), false, "Park", "1n 2w",
                             "Ann" + IntToStr(i));
       },
       [&] { return bot_->Presence->TeleportQueue.Count(); }, [&] { bot_->ExecuteTeleports(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearOutput();
    auto count = [&](const std::string& part) {
      int n = 0;
      for (const std::string& e : events_) n += e.find(part) != std::string::npos;
      return n;
    };
    // 200 more than fit. The number comes back below in the message about what was dropped.
    for (int i = 0; i < kMaxQueuedOutputs + 200; ++i) c.queue(i);
    EXPECT_EQ(c.waiting(), kMaxQueuedOutputs);
    EXPECT_EQ(count(IntToStr(kMaxQueuedOutputs) + " " + c.what + " waiting"), 1);
    // One call works off the whole queue, and the end of the overflow is reported with the count.
    c.execute();
    EXPECT_EQ(c.waiting(), 0);
    EXPECT_EQ(count("200 " + std::string(c.what) + " were dropped"), 1);
    // A queue with room says nothing.
    ClearOutput();
    c.queue(0);
    c.execute();
    // The count of dropped requests belongs to the episode that just ended; a single request
    // afterwards must not bring the message back.
    EXPECT_EQ(count("dropped"), 0);
  }
}

// ---- answers of citizen look-ups ---------------------------------------------------------------------

TEST_F(PresenceBotTest, ALookupAnswerReachesTheAskerByItsRouteAndTheRequestIsReleased) {
  // The ending of the purpose chooses the route: whisper, aloud or quiet, the last being a message
  // to the operator. Session 5 and Olivia are where the answer goes, and she need not be in the
  // register for it.
  Pending("say_citattributes_whisper", "Nobody", 0, 5, "Olivia");
  bot_->CitizenAttributesResult(3, 0, "", "", "");
  EXPECT_THAT(Whispered(), ElementsAre("5=Olivia,There is no citizen named Nobody, Olivia."));
  EXPECT_EQ(central_.PendingCitizenRequest(), nullptr);

  // A name differing only in case is the citizen, under the stored spelling.
  ClearOutput();
  Pending("say_citattributes_aloud", "ann", 0, 5, "Olivia");
  bot_->CitizenAttributesResult(0, 1002, "", "", "Ann");
  EXPECT_EQ(Said(), "Ann is citizen number 1002, Olivia.");
  ClearOutput();
  Pending("say_citattributes_quiet", "", 1002, 5, "Olivia");
  // The answer brings a home page, so the template with {citurl} is used instead of the plain one.
  bot_->CitizenAttributesResult(0, 1002, "", "http://ann.example", "Ann");
  EXPECT_TRUE(Event("4 Ann is citizen number 1002, see http://ann.example"));
  ClearOutput();
  Pending("say_citattributes_whisper", "", 77, 5, "Olivia");
  // The result code says success, but 78 is not the 77 asked for. An answer is checked against its
  // request, and one that does not fit counts as not found.
  bot_->CitizenAttributesResult(0, 78, "", "", "Somebody");  // another number answered
  EXPECT_THAT(Whispered(), ElementsAre("5=Olivia,There is no citizen number 77, Olivia."));
}

TEST_F(PresenceBotTest, ARecordedMessageTakesItsAddresseeFromTheAnswer) {
  Pending("message_quiet", "ann", 0, 5, "Olivia");
  bot_->CitizenAttributesResult(0, 1002, "", "", "Ann");
  // The request said "ann"; the addressee takes the spelling and the number from the answer.
  EXPECT_EQ(bot_->RecordedMessage->Destination->GetName(), "Ann");
  EXPECT_EQ(bot_->RecordedMessage->Destination->GetCitizen(), 1002);
  Pending("message_whisper", "Zed", 0, 5, "Olivia");
  bot_->CitizenAttributesResult(3, 0, "", "", "");
  // When the look-up fails, the message keeps the name that was asked for, with number 0, and the
  // asker is told.
  EXPECT_EQ(bot_->RecordedMessage->Destination->GetName(), "Zed");
  EXPECT_EQ(bot_->RecordedMessage->Destination->GetCitizen(), 0);
  EXPECT_THAT(Whispered(), ElementsAre("5=Olivia,I could not find a citizen Zed."));
}

TEST_F(PresenceBotTest, AFailedOwnerNameQueryIsSentAgainWhileAttemptsAreLeft) {
  Pending("login_owner", "", 1001, 0, "");
  bot_->CitizenAttributesResult(3, 0, "", "", "");
  EXPECT_TRUE(Event("16 1001: re-sending, owner name query failed, reason 3"));
  ASSERT_NE(central_.CitizenQueueHead(), nullptr);
  EXPECT_EQ(central_.CitizenQueueHead()->Citizen, 1001);
  // The request began at 0 and stands at 2 when it is queued again, so the count goes along with
  // the new request and the repeating comes to an end.
  EXPECT_EQ(central_.CitizenQueueHead()->Attempts, 2);

  central_.TakeCitizenQueueHead(VrtNow());
  // With 5 attempts used there is no further try. An answer for the wrong citizen is treated as a
  // failure, and since its code is 0 the reason reads "Timed out".
  central_.PendingCitizenRequest()->Attempts = 5;
  bot_->CitizenAttributesResult(0, 1002, "", "", "Ann");  // the wrong citizen answered
  EXPECT_TRUE(Event("16 1001: owner name query failed at 5, reason Timed out"));
  EXPECT_TRUE(central_.CitizenQueueEmpty());

  Pending("login_owner", "", 1001, 0, "");
  // The right number answered: the main owner, set up as Olivia, takes the name the universe
  // knows.
  bot_->CitizenAttributesResult(0, 1001, "", "", "Olivia Owner");
  EXPECT_EQ(bot_->Owners->MainOwner().GetName(), "Olivia Owner");
}

TEST_F(PresenceBotTest, AFailedIdentificationIsSentAgainAndTheScriptHearsTheFailureFirst) {
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent N\r\nEndEvent\r\nEvent C\r\nEndEvent\r\n");
  TqvActionScript& script = *bot_->ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(600)->AssignEvent("N", script.Events());
  script.EventHandlerById(300)->AssignEvent("C", script.Events());
  std::vector<std::string> runs;
  script.RunLines = [&](const TqvScriptRun&) {
    // The length of the queue is noted while the script runs. It shows whether the script was
    // called before or after the request was sent again.
    runs.push_back(IntToStr(script.EventType) + " r" + IntToStr(script.EventResult) + " queued " +
                   IntToStr(central_.CitizenQueueCount()));
  };
  Arrive(6, "Ann");
  while (!central_.CitizenQueueEmpty()) central_.TakeCitizenQueueHead(VrtNow());
  // Nothing may be left pending from the arrival, or the answer below would go to that request
  // instead of this one.
  central_.TakePendingCitizenRequest();
  runs.clear();
  Pending("citnum_list", "Ann", 0, 6, "");
  bot_->CitizenAttributesResult(3, 0, "", "", "");
  // The queue was still empty when the script heard of the failure with result 3; the check two
  // lines on finds the repeated request in it.
  EXPECT_THAT(runs, ElementsAre("600 r3 queued 0"));
  EXPECT_TRUE(Event("16 Ann: re-sending 2, citnum query failed, reason 3"));
  ASSERT_EQ(central_.CitizenQueueCount(), 1);

  runs.clear();
  central_.TakeCitizenQueueHead(VrtNow());
  bot_->CitizenAttributesResult(0, 1002, "", "", "Ann");
  // The identification reaches the change handler assigned under 300, but with event type 301, and
  // only then the handler of the look-up result.
  EXPECT_THAT(runs, ElementsAre("301 r0 queued 0", "600 r0 queued 0"));
  EXPECT_TRUE(Event("17 Ann identified as #1002"));
  script.RunLines = nullptr;
}

// ---- identities ----------------------------------------------------------------------------------------

TEST_F(PresenceBotTest, AnIdentityForSomeoneWhoLeftIsKeptButGreetsNobody) {
  bot_->SayHi = true;
  bot_->Identify = true;
  Arrive(6, "Ann");
  Leave(6, "Ann");
  ClearOutput();
  // Departed people stay in the register for a while, so session 6 still leads to Ann's record.
  // The number is filed there although she is no longer present, and she is not greeted.
  TqvAvatar* record = bot_->ApplyCitizenIdentity(1002, 6, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetCitizen(), 1002);
  EXPECT_TRUE(Event("17 Ann identified as #1002"));
  EXPECT_EQ(Said(), "");
  events_.clear();
  bot_->ApplyCitizenIdentity(1002, 6, false);
  EXPECT_THAT(events_, IsEmpty()) << "the same number again changes nothing";
  // On her return she is known.
  Arrive(9, "Ann", 1002);
  EXPECT_EQ(bot_->Avatars->FindBySession(9, "Demo")->GetCitizen(), 1002);
}

TEST_F(PresenceBotTest, AnIdentifiedPersonIsGreetedAndTheTargetsFollowTheNewKey) {
  bot_->SayHi = true;
  bot_->Identify = true;
  TqvAvatar* ann = Arrive(6, "Ann");
  // With Identify on, a citizen without a number is not greeted on arrival. The greeting waits for
  // the identification, as the next part shows.
  EXPECT_EQ(Said(), "");
  bot_->WatchTarget->CopyFrom(ann);
  bot_->ChasePerson->CopyFrom(ann);
  bot_->ApplyCitizenIdentity(1002, 6, false);
  EXPECT_EQ(Said(), "Hi Ann!");
  // The watch target and the person chased are copies and do not change with Ann's record. They
  // have to be given the number themselves, or they would keep a key that no move matches any
  // more.
  EXPECT_EQ(bot_->WatchTarget->GetCitizen(), 1002);
  EXPECT_EQ(GetAvatarKey(*bot_->ChasePerson), "cit1002:*demo");
  EXPECT_EQ(central_.CitnumRegister().GetCitizen(6, "Demo"), 1002);
}

TEST_F(PresenceBotTest, ACrewGreetingFromABotOfAnotherOwnerIsNotAccepted) {
  // The 55 behind the citizen number 0 is the number of the owner whose rights the bot [Robo]
  // uses. A greeting is accepted if it names the same owner, so 1001 is refused and 55 passes.
  bot_->AvatarArrived(100, 900, 6, 0, 55, 0, 500, "[Robo]", 0, 0, 0, 0, 0, 0, 0, 0, true);
  EXPECT_FALSE(bot_->IdentifyCrewBot(1001, 6));
  EXPECT_TRUE(bot_->IdentifyCrewBot(55, 6));
  EXPECT_TRUE(bot_->Avatars->FindBySession(6, "Demo")->IsCrewBot());
  EXPECT_FALSE(bot_->IdentifyCrewBot(55, 6)) << "already one of the crew";
}

TEST_F(PresenceBotTest, AFailedAddressLookupIsOnlyLogged) {
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent I\r\nEndEvent\r\n");
  TqvActionScript& script = *bot_->ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(601)->AssignEvent("I", script.Events());
  int runs = 0;
  script.RunLines = [&](const TqvScriptRun&) { ++runs; };
  Arrive(6, "Ann", 1002);
  bot_->AddressResult(67, 6, "Ann", 0);
  EXPECT_TRUE(Event("16 Ann = ip query failed, reason 67"));
  // The handler for addresses is assigned, yet a failed look-up does not call it; the successful
  // one below does.
  EXPECT_EQ(runs, 0);
  bot_->AddressResult(0, 6, "Ann", DottedQuadToAddr("10.2.3.4"));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(Event("17 Ann = ip 10.2.3.4"));
  script.RunLines = nullptr;
}

TEST_F(PresenceBotTest, TheWorldsAvatarDefinitionsNameThePeoplesAvatarsAndTheBots) {
  EXPECT_FALSE(bot_->HasAvatarList());
  // Without definitions there is no name to add, and the token gives the bare number.
  EXPECT_EQ(bot_->ExpandTemplate("{avatar}"), "0");
  // Loading returns the number of avatars read. They are numbered from 0 in the order of the text:
  // 0 is Tourist with one gesture, 1 is Robot without any.
  ASSERT_EQ(bot_->AvatarsDat->LoadFromText("avatars.dat",
                                           "avatar\nname=Tourist\nbeginexp\nwave=3\nendexp\nendavatar\n"
                                           "avatar\nname=Robot\nendavatar\n"),
            2);
  EXPECT_TRUE(bot_->HasAvatarList());
  EXPECT_EQ(bot_->GetAvatarTypeName(1), "Robot");
  TqvAvatar* ann = Arrive(6, "Ann", 1002);  // wearing avatar 1
  EXPECT_EQ(ann->GetAvatarName(), "Robot");
  bot_->AvatarNumber = 0;
  bot_->Gesture = 1;
  // Avatars count from 0 but gestures from 1, so gesture 1 is the first in Tourist's list.
  EXPECT_EQ(bot_->ExpandTemplate("{avatar}, {gesture}"), "0 Tourist, 1 wave");
  bot_->AvatarNumber = 7;
  // Number 7 lies beyond the two definitions and falls back to the bare number, as without a list.
  EXPECT_EQ(bot_->ExpandTemplate("{avatar}"), "7");
}

// A register full of departed people is said once when it fills and once
// when it has room again, not at every departure.
TEST_F(PresenceBotTest, AFullListOfDepartedPeopleIsReportedOnceAndItsEndOnce) {
  const int limit = TqvAvatarRegister::kMaxDepartedRecords;
  ClearOutput();
  // A hundred more departures than are kept. The clock stands still, so no record grows old enough
  // to be purged and the limit alone holds the number down.
  for (int i = 1; i <= limit + 100; ++i) {
    Arrive(10000 + i, "\"Visitor" + IntToStr(i) + "\"");
    Leave(10000 + i, "\"Visitor" + IntToStr(i) + "\"");
  }
  EXPECT_EQ(bot_->Avatars->DepartedCount(), limit);
  auto count = [&](const std::string& part) {
    int n = 0;
    for (const std::string& e : events_) n += e.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("people left within the hour"), 1);
  EXPECT_EQ(count("departed people kept again"), 0);
  // After two hours all the departed are more than an hour old. The next departure purges them and
  // is then the single one kept.
  clock_.AdvanceSeconds(2 * 3600);
  Arrive(20000, "\"Late\"");
  Leave(20000, "\"Late\"");
  EXPECT_EQ(bot_->Avatars->DepartedCount(), 1);
  EXPECT_EQ(count("people left within the hour"), 1);
  // 101 departures: the hundred past the limit and that of "Late", which brought the purge.
  EXPECT_EQ(count("fewer than " + IntToStr(limit) + " departed people kept again, after 101 departures"), 1);
}


// Sessions of one tourist name that arrive and never leave each replace the
// one before: the copies kept of them fill once, said once, and the end is
// said once a departure purged them.
TEST_F(PresenceBotTest, AFullListOfReplacedSessionsIsReportedOnceAndItsEndOnce) {
  const int limit = TqvAvatarRegister::kMaxSupersededRecords;
  ClearOutput();
  // The loop runs limit + 51 times. The first arrival replaces nobody, so limit + 50 sessions are
  // replaced and the last, 10000 + limit + 50, is the one present.
  for (int i = 0; i <= limit + 50; ++i) Arrive(10000 + i, "\"Same\"");
  EXPECT_EQ(bot_->Avatars->SupersededCount(), limit);
  auto count = [&](const std::string& part) {
    int n = 0;
    for (const std::string& e : events_) n += e.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("replaced sessions wait for their departures"), 1);
  Leave(10000 + limit + 50, "\"Same\"");  // the one present
  Arrive(30000, "\"Other\"");
  EXPECT_EQ(bot_->Avatars->SupersededCount(), 0);
  EXPECT_EQ(count("replaced sessions wait for their departures"), 1);
  // 51 arrivals: the fifty that found the list full and "Other", the first after the purge, which
  // reports the end.
  EXPECT_EQ(count("fewer than " + IntToStr(limit) + " replaced sessions kept again, after 51 arrivals"), 1);
}


// A full list of present people refuses new arrivals: said once at the first,
// and once, with the number refused, when arrivals are filed again after a
// tenth of the list left, not at each arrival or departure in between.
TEST_F(PresenceBotTest, AFullListOfPresentPeopleRefusesArrivalsAndSaysSoOnce) {
  const int limit = TqvAvatarRegister::kMaxPresentRecords;
  TqvAvatarRegister& reg = *bot_->Avatars;
  std::int32_t previous = 0;
  // The crowd is filed in the register directly, past the bot's arrival handling, and stops one
  // short of the limit. The last place is left for an arrival that goes through the bot.
  for (int i = 0; i < limit - 1; ++i)
    ASSERT_NE(reg.AddArrival(10000 + i, 0, 0, 0, 500, 0, 0, 0, 0, 0, 1, 0, "\"Crowd" + IntToStr(i) + "\"", "Park",
                             "Demo", 0, true, false, previous),
              nullptr);
  ClearOutput();
  auto count = [&](const std::string& part) {
    int n = 0;
    for (const std::string& e : events_) n += e.find(part) != std::string::npos;
    return n;
  };
  // The report puts the name in quotes, and a tourist's name has its own; hence two at each side.
  const std::string refused = IntToStr(limit) + " people present; \"\"Late1\"\" and later arrivals are not filed";
  EXPECT_NE(Arrive(500, "\"Last\""), nullptr);
  // Three refused arrivals. Each gives null, and the report names just the first of them.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(Arrive(500 + i, "\"Late" + IntToStr(i) + "\""), nullptr);
  EXPECT_EQ(reg.Count(), limit);
  EXPECT_EQ(count(refused), 1);
  EXPECT_EQ(count("people present;"), 1);
  EXPECT_EQ(count("enters"), 1);  // only the one filed
  // The moves of a refused person are refused arrivals too, without a line each.
  for (int i = 0; i < 3; ++i) bot_->AvatarChanged(100, 900, 501, [] { return "\"Late1\""; }, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(reg.FindBySession(501, "Demo"), nullptr);
  EXPECT_EQ(count("session number 501"), 0);

  // Room for one: filed, and the list is full again.
  Leave(10000, "\"Crowd0\"");
  // This arrival takes the one free place. It does not count as the end of the full list, for
  // otherwise each departure at the limit would bring a pair of messages.
  EXPECT_NE(Arrive(504, "\"Late4\""), nullptr);
  EXPECT_EQ(count("filed again"), 0);
  // The seventh refusal, after three arrivals and the three moves of session 501.
  EXPECT_EQ(Arrive(505, "\"Late5\""), nullptr);

  // One more than a tenth of the list leaves. "Late6" then brings the number to exactly limit -
  // limit / 10, the figure in the message, and the seven refused are reported with it.
  for (int i = 1; i <= limit / 10 + 1; ++i) Leave(10000 + i, "\"Crowd" + IntToStr(i) + "\"");
  EXPECT_NE(Arrive(506, "\"Late6\""), nullptr);
  EXPECT_NE(Arrive(507, "\"Late7\""), nullptr);
  EXPECT_EQ(count(refused), 1);
  EXPECT_EQ(count("people present;"), 1);
  EXPECT_EQ(count(IntToStr(limit - limit / 10) + " people present, arrivals are filed again; 7 were refused"), 1);
  EXPECT_EQ(count("filed again"), 1);
}

// A bot that sends chat lines or messages on to a crew bot whose list is full
// is told once, not once per line, until that bot has read what waits.
TEST_F(PresenceBotTest, AFullListOfAnotherCrewBotIsReportedOnceUntilRead) {
  // A second bot under number 1 in the same central, which is where the first one finds it by
  // name.
  TqvRoBot host(1, nullptr, &central_, &pool_);
  host.SetBotName("Host");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> send;
    TStringList& waiting;
  };
  const Case cases[] = {
      {"chat lines", [&](const std::string& text) { bot_->ChatToBot("[Host]", text); }, host.FromBotChatList},
      {"messages", [&](const std::string& text) { bot_->MessageToBot("Host", text); }, host.FromBotMsgList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reports = [&] {
      int n = 0;
      for (const std::string& e : events_)
        n += e.find("Host has too many " + std::string(c.what) + " waiting") != std::string::npos;
      return n;
    };
    events_.clear();
    for (int i = 0; i < kMaxQueuedOutputs + 500; ++i) c.send("line " + IntToStr(i));
    EXPECT_EQ(c.waiting.Count(), kMaxQueuedOutputs);
    // The newest lines are the ones dropped, so the last one kept has the number limit - 1. Chat
    // lines carry the sender's session 900 behind the name, messages do not.
    EXPECT_EQ(c.waiting[kMaxQueuedOutputs - 1], c.what == std::string("messages")
                                                    ? "Guide,line " + IntToStr(kMaxQueuedOutputs - 1)
                                                    : "Guide,900,line " + IntToStr(kMaxQueuedOutputs - 1));
    EXPECT_EQ(reports(), 1);
    // Read, then filled up again: a new episode, said again.
    c.waiting.Clear();
    // Ten too many are enough for a second report. Emptying the list by hand above stands for the
    // other bot having read it.
    for (int i = 0; i < kMaxQueuedOutputs + 10; ++i) c.send("again " + IntToStr(i));
    EXPECT_EQ(c.waiting.Count(), kMaxQueuedOutputs);
    EXPECT_EQ(reports(), 2);
  }
  // The host is a local variable and ends before the central does. Its place is cleared, so that
  // the central is not left with a pointer to a bot that is gone.
  central_.PutBot(1, nullptr);
}

// A script run that fails with an exception is reported like a failed
// handler (message, technical log, journal as an error), and the rest of the
// handler still runs: the scan goes on to the next person and completes, a
// departure still says goodbye.
TEST_F(PresenceBotTest, AScriptRunThatThrowsIsReportedAndTheHandlerGoesOn) {
  dir_.Write("s.txt",
             "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent S\r\nEndEvent\r\nEvent E\r\nEndEvent\r\n"
             "Event C\r\nEndEvent\r\nEvent D\r\nEndEvent\r\n");
  TqvActionScript& script = *bot_->ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(kEventOnAvatarScan)->AssignEvent("S", script.Events());
  script.EventHandlerById(kEventOnAvatarScanComplete)->AssignEvent("E", script.Events());
  script.EventHandlerById(kEventOnAvatarChange)->AssignEvent("C", script.Events());
  script.EventHandlerById(kEventOnAvatarDelete)->AssignEvent("D", script.Events());
  Arrive(6, "Ann", 1002, 300, 400);
  Arrive(7, "Bob", 1003, 3000, 4000);
  std::vector<std::pair<Severity, std::string>> journal;
  // Catches the journal for this test; Restore at the end puts the former sink back.
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  std::vector<int> runs;
  script.RunLines = [&](const TqvScriptRun& run) {
    runs.push_back(run.EventId);
    // Each handler but the one for the end of the scan throws. The scan can therefore be seen to
    // pass two failures and still complete.
    if (run.EventId != kEventOnAvatarScanComplete) throw std::runtime_error("script broke");
  };
  bot_->SayBye = true;
  ClearOutput();

  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<int> runs;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {"scan", [&] { bot_->ScanAvatars(0); },
       {kEventOnAvatarScan, kEventOnAvatarScan, kEventOnAvatarScanComplete},
       {"19 ERROR in OnAvatarScanEvent: Exception - script broke",
        "19 ERROR in OnAvatarScanEvent: Exception - script broke"}},
      {"move", [&] { bot_->AvatarChanged(100, 900, 6, "Ann", 500, 600, 0, 0, 0, 0, 0, 0); },
       {kEventOnAvatarChange},
       {"19 ERROR in OnAvatarChangeEvent: Exception - script broke"}},
      {"departure", [&] { Leave(7, "Bob"); },
       {kEventOnAvatarDelete},
       {"19 ERROR in OnAvatarDeleteEvent: Exception - script broke"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runs.clear();
    events_.clear();
    journal.clear();
    c.act();
    EXPECT_EQ(runs, c.runs);
    std::vector<std::string> reports;
    // Category 19 marks the script errors. The other messages of the same step, such as the line
    // about a departure, are left out of the comparison.
    for (const std::string& e : events_)
      if (e.rfind("19 ", 0) == 0) reports.push_back(e);
    EXPECT_EQ(reports, c.reports);
    ASSERT_EQ(journal.size(), c.reports.size());
    for (const auto& [severity, text] : journal) {
      EXPECT_EQ(severity, Severity::Error);
      // The first 12 characters are "19 ERROR in ". The journal has its own beginning with the
      // name of the bot, so the rest is compared behind that.
      EXPECT_EQ(text, "Bot Guide: ERROR in " + c.reports[0].substr(12));
    }
  }
  // The move was filed although its script failed, and the goodbye further down shows the same for
  // the departure.
  EXPECT_EQ(bot_->Avatars->FindBySession(6, "Demo")->GetNS(), 500);
  EXPECT_THAT(Said(), HasSubstr("Bye Bob."));

  // A script failing on every move is said a few times a minute, then counted.
  events_.clear();
  for (int i = 0; i < 50; ++i) bot_->AvatarChanged(100, 900, 6, "Ann", i, 600, 0, 0, 0, 0, 0, 0);
  // Twenty script errors a minute are written out. Two from the scan, one from the move and one
  // from the departure came first with the clock standing still, so 16 of these 50 appear.
  EXPECT_EQ(std::count_if(events_.begin(), events_.end(), [](const std::string& e) { return e.rfind("19 ", 0) == 0; }),
            20 - 4);  // four were said above in the same minute
  // 61 seconds later a new minute has begun. The next failure is written out again and also
  // mentions the lines held back, 34 from the loop above.
  clock_.AdvanceMs(61 * 1000);
  events_.clear();
  bot_->AvatarChanged(100, 900, 6, "Ann", 0, 600, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_THAT(events_[0], HasSubstr("similar lines left out)"));
  previous.Restore();
  script.RunLines = nullptr;
}

}  // namespace
}  // namespace presence_bot_test
}  // namespace qv
