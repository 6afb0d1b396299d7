// The bot's event handlers and hooks without a universe: clicks, URLs,
// console messages, object selections, teleports and the ejection list as
// they reach the bot; avatar changes, the world's avatar definitions, DNS
// answers, the user list and the trivia game's notices as the bot turns them
// into answers and script events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/time.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/chat_state.h"
#include "dialogue/dialect_pool.h"
#include "games/trivia.h"
#include "net/dns_lookup.h"
#include "net/get_url.h"
#include "people/address_host_register.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/avatars_dat.h"
#include "people/aw_person.h"
#include "people/browser_collection.h"
#include "people/chat_output.h"
#include "people/ejections.h"
#include "people/owner_register.h"
#include "people/presence.h"
#include "people/response.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_host.h"
#include "script/script_values.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"
#include "world/bot_survey.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx.h"
#include "world/terrainer.h"

namespace qv {
namespace robot_hooks_test {
namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// What the script saw when one of its events ran.
struct Seen {
  // The id of the run that raised the event, to compare with the kEventOn constants.
  int event = 0;
  // 0 where the event reports success; otherwise the reason code or -1 that the handler passed on.
  std::int64_t result = 0;
  std::string text;
  // Can be false while targetSession is still filled in: a click on session 77, whom nobody knows,
  // gives false together with 77.
  bool targetKnown = false;
  std::string target;        // the target person's name
  std::int32_t targetSession = 0;
  std::string person;        // the event person's name
  std::string speaker;       // the event speaker's name and last line
  std::string speakerLine;
  // Read from the script's event object, which is kept between events, so after an object
  // selection it can still describe the previous one.
  std::int32_t objectNumber = 0;
  std::string objectModel;
  std::string url;
  int style = 0;
  std::int32_t colour = 0;
  std::string address, host;
  std::string answers;
};

// The constructor gives the script handler "Seen" to each id in this list. A test that expects
// another event in seen_ needs its id added here first.
const int kEvents[] = {kEventOnAvatarClick,        kEventOnObjectClick,           kEventOnObjectSelect,
                       kEventOnURL,                kEventOnConsoleMessage,        kEventOnDNSLookup,
                       kEventOnUserListBegin,      kEventOnUserListComplete,      kEventOnTriviaLoaded,
                       kEventOnTriviaQuestionAsking, kEventOnTriviaQuestionClosed, kEventOnTriviaGameEnded};

// Holds one bot that believes it is logged in and standing in world Park of universe Demo. Tests
// call its handlers directly and then read four outlets: whispers, spoken text, operator messages
// and the script events copied into seen_.
class RobotHooksTest : public ::testing::Test {
 protected:
  // The clock starts at a fixed moment and moves when a test advances it, so times can be compared
  // exactly.
  RobotHooksTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(10, 512) {
    central_.SetPreferencesPath(dir_.File("prefs") + "/");
    central_.SetReservedPath(dir_.File("Reserved") + "/");
    // The answer templates for clicks. {source_name} is the clicker and {target_name} the one
    // clicked; tests compare the filled-in sentences, so a change of wording here must be repeated
    // in them.
    std::string file = dir_.Write("Chat/test.txt",
                                  "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Test\r\n"
                                  "YOUCLICKEDONTARGET=You clicked on {target_name}.\r\n"
                                  "YOUCLICKEDONME=That was me, {target_name}.\r\n"
                                  "CLICKEDONTARGET={source_name} clicked on {target_name}.\r\n"
                                  "CLICKEDONME=Hey {source_name}!\r\n"
                                  "CLICKEDONSOMEONE={source_name} clicked on somebody.\r\n");
    std::string title;
    pool_.LoadDialect(file, title);
    bot_ = std::make_unique<TqvRoBot>(0, nullptr, &central_, &pool_);
    TqvRoBot& bot = *bot_;
    bot.SetBotName("Guide");
    bot.SetUniverseName("Demo");
    // 1001 and 1003 are the citizen numbers that Olivia and Oscar arrive with below. That match is
    // what makes session 12 the main owner and session 13 a further owner.
    bot.Owners->SetOwner(1001, "", "Olivia", "Demo");
    bot.Owners->AddOwner(1003, "Demo");
    bot.TargetState->SetWorld("Park");
    bot.TargetState->SetLevel(4);
    // Tests pass these two numbers, 100 and 900, as the first arguments of the handlers. A click
    // whose target session is 900 is therefore a click on the bot itself.
    bot.SdkInstance = 100;
    bot.SessionNumber = 900;
    bot.SetLoggedIn(true);
    bot.SetInWorld(true);
    bot.SetVisible(true);
    bot.LoggedInUniverse = "Demo";
    bot.CurrentWorld = "Park";
    bot.WorldAttributes.SetText("SpeakRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\n");
    // Flattens a message to "category speaker|text". One without a speaker, such as a technical
    // line of category 20, reads "20 |text".
    bot.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string& speaker,
                               int category, TDateTime) {
      messages_.push_back(IntToStr(category) + " " + speaker + "|" + text);
    });
    // The people most tests rely on: sessions 12 and 13 are owners, 14 is a tourist with citizen
    // number 0 and a quoted name, and 11 is a citizen with no standing. Changing a session or
    // citizen number here changes who is told what.
    Arrive(12, "Olivia", 1001);
    Arrive(13, "Oscar", 1003);
    Arrive(14, "\"Tina\"", 0);
    Arrive(11, "Bob", 2002);

    // The main part ends at once and the event body is empty. The script is there only so that
    // events have a handler to run; the observing is done by the RunLines hook below.
    std::string script =
        dir_.Write("events.txt", "[Head]\r\nType=Script\r\n\r\n[Script]\r\nEnd\r\nEvent Seen\r\nEndEvent\r\n");
    TqvActionScript& s = *bot.ActionScript;
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(s.LoadFromFile(script));
    for (int id : kEvents) s.EventHandlerById(id)->AssignEvent("Seen", s.Events());
    // Takes the place of running the script's lines and copies the event fields at that moment.
    // They have to be copied, since the script object reuses them for the next event.
    s.RunLines = [this](const TqvScriptRun& run) {
      // Id 0 is a run that belongs to no event, so it is not recorded.
      if (run.EventId == 0) return;
      const TqvActionScript& sc = *bot_->ActionScript;
      Seen seen;
      seen.event = run.EventId;
      seen.result = sc.EventResult;
      seen.text = sc.EventText;
      seen.targetKnown = sc.TargetDefined;
      seen.target = bot_->ActionScript->TargetPerson().GetName();
      seen.targetSession = bot_->ActionScript->TargetPerson().GetSession();
      seen.person = bot_->ActionScript->EventPerson().GetName();
      seen.speaker = bot_->ActionScript->ChatPerson().GetName();
      seen.speakerLine = bot_->ActionScript->ChatPerson().GetLastLineText();
      seen.objectNumber = bot_->ActionScript->EventObject().GetNumber();
      seen.objectModel = bot_->ActionScript->EventObject().GetModel();
      seen.url = sc.EventURL.URL;
      seen.style = sc.EventConMsgStyle;
      seen.colour = sc.EventConMsgColor;
      seen.address = sc.EventAddress;
      seen.host = sc.EventHost;
      seen.answers = sc.EventAnswers.CommaText();
      seen_.push_back(seen);
    };
  }
  // messages_ is declared after bot_ and so is destroyed before it. Without this reset, a message
  // sent while the bot is being taken down would be pushed into a vector that no longer exists.
  ~RobotHooksTest() override { bot_->SetOnBotMessage(nullptr); }

  // Enters a person in the bot's register and returns the register's own record, which the caller
  // must not delete. The citizen number fills two arguments, and the value handed back in
  // `previous` is ignored. Only the DNS test needs an address; the others leave it at 0.
  TqvAvatar* Arrive(int session, const std::string& name, int citizen, int address = 0) {
    int previous = 0;
    return bot_->Avatars->AddArrival(session, citizen, citizen, address, 500, 1000, 2000, 300, 900, 0, 1, 0, name,
                                     "Park", "Demo", 0, true, false, previous);
  }
  TqvRoBot& Bot() { return *bot_; }
  // Returns the waiting whispers as "session=name,text" and empties the buffer, so a second call
  // shows only what was added since the first.
  Strings Whispers() {
    Strings out;
    for (int i = 0; i < bot_->Output->WhisperBuffer.Count(); ++i) out.push_back(bot_->Output->WhisperBuffer[i]);
    bot_->Output->WhisperBuffer.Clear();
    return out;
  }
  // Empties the say buffer as well, which lets one test check several spoken answers in turn.
  std::string Said() {
    std::string text = bot_->Output->SayBuffer;
    bot_->Output->SayBuffer.clear();
    return text;
  }
  std::vector<int> Events() {
    std::vector<int> out;
    for (const Seen& s : seen_) out.push_back(s.event);
    return out;
  }

  // Declaration order matters from here on. The clock and its scope come first, so they are in
  // place before the bot is built and outlast it.
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvDialectPool pool_;
  TqvBotCentral central_;
  // Was given pointers to central_ and pool_, so it must stay declared after both and be destroyed
  // before them.
  std::unique_ptr<TqvRoBot> bot_;
  std::vector<Seen> seen_;
  Strings messages_;
};

// ---- troubles -------------------------------------------------------------------------------------------

// What the bot's parts find wrong reaches the operator: every line in the
// technical log, and on the journal as a warning naming the bot, a few a
// minute however often a script makes it recur.
TEST_F(RobotHooksTest, ThePartsTroublesAreWarningsOnTheJournalAFewAMinute) {
  // Declared before the guard, whose sink writes into it, so that it outlives the guard at the end
  // of the test.
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&journal](Severity severity, const std::string& text) {
    journal.emplace_back(severity, text);
  });
  // Pairs a word for the message with a copy of the hook that the bot installed on that part. The
  // number of rows also enters the arithmetic further down through std::size(parts).
  const struct {
    const char* part;
    std::function<void(const std::string&)> hook;
  } parts[] = {
      {"avatar definitions", Bot().AvatarsDat->OnLog}, {"build queue", Bot().Mason->OnNote},
      {"terrain", Bot().Terrainer->OnNote},           {"music", Bot().DeeJay->OnNote},
      {"survey", Bot().Survey->Query->OnNote},
  };
  for (const auto& p : parts) {
    // Calling an empty std::function throws, so an unconnected hook is caught here together with
    // the part's name.
    ASSERT_TRUE(p.hook) << p.part;
    journal.clear();
    messages_.clear();
    p.hook(std::string("the ") + p.part + " went wrong");
    // One journal line for each of the five parts. These five already count against the allowance
    // of the minute that the flood below runs into.
    ASSERT_EQ(journal.size(), 1u) << p.part;
    EXPECT_EQ(journal[0].first, Severity::Warning) << p.part;
    EXPECT_THAT(journal[0].second, ::testing::HasSubstr("Guide")) << p.part;
    EXPECT_THAT(journal[0].second, ::testing::HasSubstr(std::string("the ") + p.part + " went wrong"));
    EXPECT_THAT(messages_, ElementsAre("20 |the " + std::string(p.part) + " went wrong"));
  }

  // A flood: the technical log keeps every line, the journal a few a minute.
  journal.clear();
  messages_.clear();
  // The clock stands still during the loop, so all hundred calls fall into the same minute as the
  // five lines above.
  for (int i = 0; i < 100; ++i) Bot().Mason->OnNote("the build queue is full");
  EXPECT_EQ(messages_.size(), 100u);
  // The allowance is 20 lines a minute, shared by the parts. Five are used up, so 20 - 5 = 15 of
  // the hundred get through.
  EXPECT_EQ(journal.size(), 20u - std::size(parts));
  // A full minute later the allowance is renewed, and the next line also reports how many were
  // held back.
  clock_.AdvanceMs(60 * 1000);
  Bot().Mason->OnNote("the build queue is full");
  previous.Restore();
  // The 15 lines from the flood and the one after the pause make 16, which is 21 - 5. That last
  // line gives the number left out as 100 - 15 = 85.
  ASSERT_EQ(journal.size(), 21u - std::size(parts));
  EXPECT_THAT(journal.back().second,
              ::testing::HasSubstr("(" + std::to_string(100 - (20 - std::size(parts))) + " similar lines left out)"));

  // A terrain dump lost is an error, told the same way.
  journal.clear();
  messages_.clear();
  qvtest::JournalSinkGuard again([&journal](Severity severity, const std::string& text) {
    journal.emplace_back(severity, text);
  });
  ASSERT_TRUE(Bot().Terrainer->OnFailure);
  // Goes through OnFailure, not OnNote. The operator's line looks the same in both cases; only the
  // severity on the journal differs.
  Bot().Terrainer->OnFailure("the dump went wrong");
  again.Restore();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, Severity::Error);
  EXPECT_THAT(journal[0].second, ::testing::HasSubstr("the dump went wrong"));
  EXPECT_THAT(messages_, ElementsAre("20 |the dump went wrong"));
}

// ---- clicks -------------------------------------------------------------------------------------------

TEST_F(RobotHooksTest, WhoIsToldWhatHeClickedFollowsTheLevel) {
  // WhisperAvClicks, the setting that decides which clickers get a whisper.
  struct Case {
    int level;
    int clicker;
    bool told;
  };
  // 12 the main owner, 13 another owner, 14 a tourist who is the temporary boss.
  const Case cases[] = {{0, 12, false}, {1, 12, true},  {1, 13, false}, {2, 13, true}, {2, 14, false},
                        {3, 14, true},  {3, 11, false}, {4, 12, false}, {-1, 12, false}};
  // Names the tourist by session, as a tourist has no citizen number to go by. Without this the
  // {3, 14} case would not be told.
  Bot().Owners->SetTempBoss(0, 14, false, "Demo", "\"Tina\"");
  for (const Case& c : cases) {
    Bot().WhisperAvClicks = c.level;
    const TqvAvatar* clicker = Bot().Avatars->FindBySession(c.clicker, "Demo");
    // After the instance and the bot's session come the clicker's session, the clicked session and
    // then both names in the same order.
    Bot().OnAvatarClick(100, 900, c.clicker, 11, clicker->GetName(), "Bob");
    // Fetched for silent cases too, because that empties the buffer before the next case.
    const Strings told = Whispers();
    if (c.told)
      EXPECT_THAT(told, ElementsAre(IntToStr(c.clicker) + "=" + clicker->GetName() + ",You clicked on Bob."))
          << c.level << " " << c.clicker;
    else
      EXPECT_TRUE(told.empty()) << c.level << " " << c.clicker;
  }
}

TEST_F(RobotHooksTest, ATouristClickingTheBotIsAScriptEventAndNoNotice) {
  // Level 2 reaches owners only, and Tina has not been made temporary boss in this test.
  Bot().WhisperAvClicks = 2;
  Bot().OnAvatarClick(100, 900, 14, 900, "\"Tina\"", "");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].event, kEventOnAvatarClick);
  EXPECT_TRUE(seen_[0].targetKnown);
  // The click came with an empty target name, so the name must come from the bot itself. It
  // carries brackets there, although SetBotName was given plain "Guide".
  EXPECT_EQ(seen_[0].target, "[Guide]") << "the bot's own record";
  EXPECT_EQ(seen_[0].person, "\"Tina\"");
  EXPECT_TRUE(Whispers().empty());
  EXPECT_TRUE(Said().empty());
}

TEST_F(RobotHooksTest, ClicksOnPeopleWhoLeftOrWhomNobodyKnows) {
  Bot().WhisperAvClicks = 1;
  // Turns on the spoken comment, which is separate from the whisper: the whisper goes to the
  // clicker by level, the comment is said aloud. The clicks below check both.
  Bot().Chat->AvatarClickComments = true;
  Bot().Avatars->RemoveAvatar(11, "Demo");
  Bot().OnAvatarClick(100, 900, 12, 11, "Olivia", "Bob");
  EXPECT_THAT(Whispers(), ElementsAre("12=Olivia,You clicked on Bob.")) << "the departed record counts";
  EXPECT_EQ(Said(), "Olivia clicked on Bob.");

  // A session nobody knows, without a name: only the script and the comment hear of it.
  Bot().OnAvatarClick(100, 900, 12, 77, "Olivia", "");
  EXPECT_TRUE(Whispers().empty());
  EXPECT_EQ(Said(), "Olivia clicked on somebody.");
  // The click on Bob is event 0 and the click on session 77 is event 1.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_FALSE(seen_[1].targetKnown);
  // The script still gets the session number, so it can tell such clicks apart although there is
  // no record or name behind them.
  EXPECT_EQ(seen_[1].targetSession, 77);
  EXPECT_EQ(seen_[1].target, "");

  // Session 900 selects the "on me" templates for both outlets. The whisper shows [Guide], the
  // name on the bot's record, and not the "Guide" passed with the click.
  Bot().OnAvatarClick(100, 900, 12, 900, "Olivia", "Guide");
  EXPECT_THAT(Whispers(), ElementsAre("12=Olivia,That was me, [Guide]."));
  EXPECT_EQ(Said(), "Hey Olivia!");
}

// ---- objects ------------------------------------------------------------------------------------------------

TEST_F(RobotHooksTest, ObjectsMissingFromTheSurveyAreToldBySessionAndNumber) {
  // Nothing has been surveyed, so what the bot knows of an object is what comes with the call.
  // Object 55 brings its data along; 56, 57 and 58 do not.
  TqvRWX object;
  object.SetNumber(55);
  object.SetModel("tree.rwx");
  Bot().OnObjectClick(100, 900, 11, 0, 0, 55, "Bob", &object);
  Bot().OnObjectSelect(100, 900, 11, 0, 0, 56, "Bob");
  Bot().OnObjectClick(100, 900, 11, 0, 0, 57, "Bob", nullptr);
  // Session 99 is not in the register, so of the four calls this one leaves no trace in seen_.
  Bot().OnObjectClick(100, 900, 99, 0, 0, 58, "Ghost", nullptr);
  ASSERT_EQ(seen_.size(), 3u) << "nobody clicking: no event";
  EXPECT_EQ(seen_[0].event, kEventOnObjectClick);
  EXPECT_TRUE(seen_[0].targetKnown);
  EXPECT_EQ(seen_[0].objectModel, "tree.rwx");
  EXPECT_EQ(seen_[0].person, "Bob");
  EXPECT_EQ(seen_[1].event, kEventOnObjectSelect);
  // A selection carries no object data. When the survey does not have the object either, the
  // script gets -1 and no target.
  EXPECT_EQ(seen_[1].result, -1);
  EXPECT_FALSE(seen_[1].targetKnown);
  EXPECT_EQ(seen_[1].objectModel, "tree.rwx") << "the previous event object stays";
  // A click without data differs from a selection: the result stays 0, and the event object is
  // replaced by one that has the number 57 and an empty model.
  EXPECT_EQ(seen_[2].result, 0);
  EXPECT_EQ(seen_[2].objectNumber, 57);
  EXPECT_EQ(seen_[2].objectModel, "");
}

// ---- URLs, console messages, teleports ------------------------------------------------------------------------

TEST_F(RobotHooksTest, URLsAreCompletedButNeverRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"www.example.org", "http://www.example.org"},
      {"example.org/page.html", "http://example.org/page.html"},
      {"gopherish:thing", "http://gopherish:thing"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"FTP://files.example.org/a", "FTP://files.example.org/a"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"bob@example.org", "mailto:bob@example.org"},
      {"https://example.org", "https://example.org"},
      {"see http://example.org", "see http://example.org"},
  };
  for (const auto& [sent, got] : cases) {
    // Emptied for each address so that index 0 is the event of this one.
    seen_.clear();
    Bot().OnUrl(100, 900, 11, "Bob", sent, "", "", false);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].event, kEventOnURL);
    EXPECT_EQ(seen_[0].url, got) << sent;
  }
  messages_.clear();
  // The last arguments are the target frame, the POST data and the 3D viewer flag. With all three
  // given, the line to the operator holds each optional phrase, and it quotes the completed
  // address, not the one sent.
  Bot().OnUrl(100, 900, 11, "Bob", "www.example.org", "main", "a=1", true);
  EXPECT_THAT(messages_,
              ElementsAre("17 Bob|Received URL from Bob s# 11: http://www.example.org, to Target \"main\", to 3D "
                          "viewer, with POST \"a=1\" "));
}

TEST_F(RobotHooksTest, AConsoleMessageCarriesItsStyleToTheScript) {
  // The three numbers are red, green and blue, followed by the two style flags.
  Bot().OnConsoleMessage(100, 900, 255, 128, 1, true, true, "Server restarts soon");
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].event, kEventOnConsoleMessage);
  EXPECT_EQ(seen_[0].text, "Server restarts soon");
  EXPECT_EQ(seen_[0].speakerLine, "Server restarts soon");
  // Both flags set give 3.
  EXPECT_EQ(seen_[0].style, 3);
  // Red lies in the lowest byte: 255 is FF, 128 is 80 and 1 is 01, which makes 0x0180FF and not
  // the 0xFF8001 of web notation.
  EXPECT_EQ(seen_[0].colour, 0x0180FF);
  // The label stands in the speaker's place of the message, which is why it comes before the bar.
  EXPECT_THAT(messages_, ElementsAre("36 :    - message received: |Server restarts soon"));
}

TEST_F(RobotHooksTest, ASuspendedBotNotesWhoContactedIt) {
  Bot().SetWorldSuspended(true);
  // Drops whatever the suspension itself may have reported, so that the first message belongs to
  // the teleport.
  messages_.clear();
  Bot().OnTeleport(100, 900, 1000, 2000, 0, 900, "Harbour", false);
  ASSERT_FALSE(messages_.empty());
  // Names Park, the world the bot was in when contacted, although the same call then changes its
  // target to Harbour.
  EXPECT_EQ(messages_[0], "20 |Guide contacted Park, code EventTeleport");
  // The world sends the bot elsewhere: it travels there.
  EXPECT_EQ(Bot().TargetState->World, "Harbour");
  // Positions count 1000 to a coordinate and directions 10 to a degree, so 1000 becomes 1.000n and
  // 900 becomes 90.0. \xB0 is the degree sign as a single Latin-1 byte, not UTF-8.
  EXPECT_EQ(Bot().TargetState->FormatCoords(), "1.000n 2.000w 0.00a 90.0\xB0");
  EXPECT_TRUE(Bot().ApplyRequest);
}

TEST_F(RobotHooksTest, TheEndOfTheEjectionListEndsTheScanEvenWithoutEntries) {
  TqvEjections& e = Bot().Presence->Ejections;
  // Set by hand as if a scan were under way, so that the first answer is already the one that ends
  // it.
  e.ScanRunning = true;
  Bot().OnEjectionEntry(AW_RC_NO_SUCH_EJECTION, 100, 900, 0, 0, 0, 0, "");
  EXPECT_FALSE(e.ScanRunning);
  EXPECT_EQ(e.Count(), 0);
}

// A world that keeps giving the same record back never grows the register:
// the scan still ends after as many answers as the register may hold.
TEST_F(RobotHooksTest, AScanGivenTheSameRecordOverAndOverEnds) {
  TqvEjections& e = Bot().Presence->Ejections;
  // Starts the scan at the very beginning. It must set ScanRunning too, or the loop below would
  // not run at all.
  e.QueueLookup(0, 0);
  int answers = 0;
  // The second condition keeps a scan that does not stop from hanging the test: the loop gives up
  // one answer too late, and the count checked below then fails.
  while (e.ScanRunning && answers <= TqvEjections::kMaxRecords + 1) {
    std::int32_t address = 0, type = 0;
    // While the scan runs, each answer must have queued the next look-up; otherwise the bot would
    // wait for an answer it had not asked for.
    ASSERT_TRUE(e.PopLookup(address, type));
    ++answers;
    Bot().OnEjectionEntry(0, 100, 900, 167772161, 1, 0, 0, "again");
  }
  EXPECT_FALSE(e.ScanRunning);
  EXPECT_FALSE(e.HasLookup());
  // As many answers as the register may hold, plus the one that shows the limit has been passed.
  EXPECT_EQ(answers, TqvEjections::kMaxRecords + 1);
  // The repeated record is stored once, so the size of the register cannot serve to end the scan;
  // the answers have to be counted.
  EXPECT_EQ(e.Count(), 1);
  // A new scan counts afresh.
  e.QueueLookup(0, 0);
  Bot().OnEjectionEntry(0, 100, 900, 167772161, 1, 0, 0, "again");
  // The first answer of the new scan queues a further look-up. Had the old count been kept, this
  // answer would have ended the scan.
  EXPECT_TRUE(e.HasLookup());
}

// ---- other persons' avatars ---------------------------------------------------------------------------

TEST_F(RobotHooksTest, AvatarChangesOfANonCaretakerAreDroppedUnsent) {
  // Three requests, but the one without an avatar is ignored, which leaves two entries.
  Bot().QueueAvatarChange(Bot().Avatars->FindBySession(11, "Demo"), 3, 2);
  Bot().QueueAvatarChangeFor(12, 4, 0, "Olivia");
  Bot().QueueAvatarChange(nullptr, 1, 1);
  ASSERT_EQ(Bot().Output->AvatarChangeQueue.Count(), 2);
  // An entry is the session, the two numbers as passed, and the name, separated by blanks. The
  // name comes last.
  EXPECT_EQ(Bot().Output->AvatarChangeQueue[0], "11 3 2 Bob");
  messages_.clear();
  // The bot has no caretaker rights in this fixture. The queue is emptied all the same, so old
  // changes do not wait for a later time, and the operator is not told.
  Bot().ApplyAvatarChanges();
  EXPECT_EQ(Bot().Output->AvatarChangeQueue.Count(), 0);
  EXPECT_TRUE(messages_.empty());
}

// ---- the world's avatar definitions ---------------------------------------------------------------------

TEST(AvatarDefinitionsPlaces, TheArchiveLiesUnderTheObjectPathAndTheCacheNamesItsFolder) {
  // A missing slash and a missing scheme are supplied. The last case shows that the colon before a
  // port is not taken for the end of a scheme.
  const std::pair<const char*, const char*> archives[] = {
      {"http://objects.example.com/park/", "http://objects.example.com/park/avatars/avatars.zip"},
      {"http://objects.example.com/park", "http://objects.example.com/park/avatars/avatars.zip"},
      {"www.example.com/park", "http://www.example.com/park/avatars/avatars.zip"},
      {"objects.example.com:8080/park", "http://objects.example.com:8080/park/avatars/avatars.zip"},
  };
  for (const auto& [path, url] : archives) EXPECT_EQ(AvatarArchiveUrl(path), url) << path;
  // The scheme, the /avatars/avatars.zip ending and a closing slash are dropped, whatever the
  // letter case; then each slash, backslash and colon becomes a hyphen. In the third case
  // objects.example.com:8080/a\b is left and becomes objects.example.com-8080-a-b.
  const std::pair<const char*, const char*> caches[] = {
      {"http://objects.example.com/park/avatars/avatars.zip", "objects.example.com-park"},
      {"HTTP://objects.example.com/park/", "objects.example.com-park"},
      {"http://objects.example.com:8080/a\\b/AVATARS/Avatars.zip", "objects.example.com-8080-a-b"},
      {"/", "-"},
  };
  for (const auto& [url, name] : caches) EXPECT_EQ(AvatarCacheFolderName(url), name) << url;
}

TEST_F(RobotHooksTest, TheAvatarArchiveIsFetchedForTheBot) {
  central_.SetDownloadsPath(dir_.File("Downloads") + "/");
  TqvGetURL& downloads = central_.Downloads();
  // The starting point for the counts below: of the four calls in this test only the first may add
  // a request.
  const int queued = downloads.RequestCount();
  Bot().DownloadAvatarList("http://objects.example.com/park");
  EXPECT_EQ(downloads.RequestCount(), queued + 1);
  Bot().DownloadAvatarList("");
  EXPECT_EQ(downloads.RequestCount(), queued + 1) << "no object path, no download";
  // With downloads off the bot tells the operator instead of leaving a request in the queue.
  downloads.SetDisabled(true);
  messages_.clear();
  Bot().DownloadAvatarList("http://objects.example.com/park");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "20 |Guide: the avatar archive http://objects.example.com/park/avatars/avatars.zip "
                          "is not fetched, downloads are off");
  // The reason given is the one that held, and a long address is shown cut.
  downloads.SetDisabled(false);
  messages_.clear();
  // Far beyond the limit of 8192 characters, so it is refused for its length although downloads
  // are on again.
  Bot().DownloadAvatarList("http://objects.example.com/" + std::string(9000, 'p'));
  ASSERT_EQ(messages_.size(), 1u);
  // The address is cut after 256 characters: the 27 up to and including the slash after the host,
  // and 229 of the letters. The dots come on top.
  EXPECT_EQ(messages_[0], "20 |Guide: the avatar archive http://objects.example.com/" + std::string(229, 'p') +
                              "... is not fetched, a URL has at most 8192 characters");
  EXPECT_EQ(downloads.RequestCount(), queued + 1);
}

// Sets a file's modification time to `seconds` after the epoch.
void SetFileTime(const std::string& file, long seconds) {
  // The first entry is the access time and the second the modification time; both get the same
  // whole second.
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  // A failure here leaves only this helper; the calling test goes on.
  ASSERT_EQ(::utimes(file.c_str(), times), 0) << file;
}

TEST_F(RobotHooksTest, TheNewestBrowserCacheGivesTheAvatarDefinitions) {
  TqvBrowserCollection& browsers = central_.Browsers();
  browsers.SetProgramPath(dir_.Path());
  // Three browser installations that differ only in their cached definitions, written further
  // down.
  for (const char* folder : {"B1", "B2", "B3"}) {
    dir_.Write(std::string(folder) + "/Aworld.ini", "[Settings]\r\n");
    dir_.Write(std::string(folder) + "/Messages/Default.awm", "46 %s - %s at %s facing %s\r\n163 Active Worlds\r\n");
    dir_.Write(std::string(folder) + "/Messages/Deutsch.awm", "163 Aktive Welten\r\n");
    browsers.AddBrowserFolder(folder);
  }
  // Ties universe Demo to the title that stands in Deutsch.awm as message 163, while Default.awm
  // has a different one.
  browsers.LoadBrowserTitles(dir_.Write("BrowserTitles.txt", "Demo,Aktive Welten\r\n"));
  // The files differ in their number of avatars, so the count reported after loading tells which
  // was read: 2 can only come from B2.
  const std::string one = "avatar\nname=Old\nendavatar\n";
  const std::string two = "avatar\nname=Tourist\nendavatar\navatar\nname=Dancer\nendavatar\n";
  SetFileTime(dir_.Write("B1/cache/art/objects.example.com-park/avatars.dat", one), 1000);
  // As new as the file in B3, and with other letter case in both folder and file names, so the
  // search may not depend on exact case.
  SetFileTime(dir_.Write("B2/Cache/Art/objects.example.com-park/AVATARS.DAT", two), 2000);
  SetFileTime(dir_.Write("B3/cache/art/objects.example.com-park/avatars.dat", one), 2000);
  // Not a possible count, so it shows whether the callback ran at all.
  int loaded = -1;
  Bot().OnAvatarsLoaded = [&](int, int count) { loaded = count; };
  Bot().LoadAvatarsFromBrowserCache("http://objects.example.com/park/avatars/avatars.zip");
  EXPECT_EQ(loaded, 2) << "the newest; of two equally new the earlier folder";
  // Types count from 0: Tourist is 0 and Dancer is 1.
  EXPECT_EQ(Bot().GetAvatarTypeName(1), "Dancer");
  // Bob arrived before any definitions were loaded, so loading must also renew the avatar names of
  // people already present.
  EXPECT_EQ(Bot().Avatars->FindBySession(11, "Demo")->GetAvatarName(), "Dancer") << "Bob wears avatar 1";

  loaded = -1;
  // Without scheme and ending this address leaves "..", which as a folder name would lead out of
  // the cache. Nothing is loaded, and the callback does not run.
  Bot().LoadAvatarsFromBrowserCache("http://../avatars/avatars.zip");
  EXPECT_EQ(loaded, -1) << "no cache outside the browser's";
}

// ---- DNS -------------------------------------------------------------------------------------------------

TEST_F(RobotHooksTest, OnlyTheScriptsOwnLookUpsBecomeEvents) {
  TStringList answers;
  answers.Add("10.1.2.3");
  answers.Add("10.1.2.4");
  // The script's look-ups are known by the prefix ACT_ in either letter case. It is cut off before
  // the script sees the label, so "ACT_home" arrives as "home". The same letters at the end, as in
  // "home_ACT", do not count.
  Bot().OnDnsLookupDone(0, "ACT_home", "home.example", answers, 0);
  Bot().OnDnsLookupDone(0, "BOT_", "10.1.2.3", answers, 0);
  Bot().OnDnsLookupDone(0, "home_ACT", "home.example", answers, 0);
  Bot().OnDnsLookupDone(0, "act_back", "10.9.9.9", TStringList(), 11004);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].event, kEventOnDNSLookup);
  EXPECT_EQ(seen_[0].text, "home");
  EXPECT_EQ(seen_[0].speakerLine, "home");
  // A look-up by name keeps the question as the host and gives the first answer as the address;
  // the full list is in the answers.
  EXPECT_EQ(seen_[0].host, "home.example");
  EXPECT_EQ(seen_[0].address, "10.1.2.3");
  EXPECT_EQ(seen_[0].answers, "10.1.2.3,10.1.2.4");
  EXPECT_EQ(seen_[1].result, 11004);
  // Here the question was an address, so it is kept as the address, and the failed look-up leaves
  // the host empty.
  EXPECT_EQ(seen_[1].address, "10.9.9.9");
  EXPECT_EQ(seen_[1].host, "");
  EXPECT_EQ(seen_[1].answers, "");
}

TEST_F(RobotHooksTest, HostNamesComeFromTheCacheOrOneLookUp) {
  // Three addresses for the three possible states: names in the register, a stored failure, and
  // nothing stored yet.
  const std::int32_t known = DottedQuadToAddr("10.0.0.1"), failed = DottedQuadToAddr("10.0.0.2"),
                     fresh = DottedQuadToAddr("10.0.0.3");
  central_.AddressHostRegister().Store(known, "a.example,b.example", 0);
  // A failure is stored with its code and no names, which lets the bot tell it from an address not
  // yet looked up.
  central_.AddressHostRegister().Store(failed, "", 11004);
  TqvAvatar* ann = Arrive(21, "Ann", 2021, known);
  TqvAvatar* ben = Arrive(22, "Ben", 2022, failed);
  TqvAvatar* cid = Arrive(23, "Cid", 2023, fresh);
  Bot().ResolveAvatarHost(ann);
  EXPECT_EQ(ann->GetHostNames(), "a.example,b.example");
  Bot().ResolveAvatarHost(ben);
  EXPECT_EQ(central_.Dns().QueuedCount(), 0) << "a failed look-up is not repeated";
  Bot().ResolveAvatarHost(cid);
  // The second request for the same address must find the first still queued and add nothing.
  Bot().ResolveAvatarHost(cid);
  EXPECT_EQ(central_.Dns().QueuedCount(), 1);
  EXPECT_TRUE(central_.Dns().IsQueued("10.0.0.3"));
  // The answer brings only the address, so the bot has to find the people who came from it.
  Bot().OnReverseLookup("10.0.0.3", "c.example", 0);
  EXPECT_EQ(cid->GetHostNames(), "c.example");
}

// ---- the user list ---------------------------------------------------------------------------------------

TEST_F(RobotHooksTest, TheUserListIsAskedForOnceAtATime) {
  TqvRoBot& bot = Bot();
  EXPECT_FALSE(bot.RequestUserList()) << "the universe has not enabled it";
  bot.UniverseAttributes.SetText("UniUserlistEnabled=-1\nUniBuildNumber=80\n");
  ASSERT_TRUE(bot.RequestUserList());
  TqvPresence& p = *bot.Presence;
  EXPECT_TRUE(p.UserListWanted);
  EXPECT_TRUE(p.UserListSendPending);
  // Times are in days, so the difference times 1440 is in minutes: the next list is due 20 minutes
  // from now. The tolerance allows for rounding in the floating-point date.
  EXPECT_NEAR((p.NextUserListAt - VrtNow()) * 1440, 20, 1e-6);
  EXPECT_FALSE(bot.RequestUserList()) << "the call is still to be made";
  // The test plays the part of the tick that makes the call and clears the flag.
  p.UserListSendPending = false;
  // The second argument says that more is to come, so this is a part of the list and not its end.
  // No event may be raised yet.
  bot.OnUserListResult(0, true);
  EXPECT_TRUE(p.UserListInProgress);
  EXPECT_TRUE(p.UserListSendPending) << "the next tick asks for the rest";
  EXPECT_FALSE(bot.RequestUserList());
  EXPECT_TRUE(seen_.empty());
  p.UserListSendPending = false;
  messages_.clear();
  // A reason other than 0 with nothing more to come ends the request. The script still gets its
  // completion event, with the reason as the result, so it does not wait for a list that will not
  // arrive.
  bot.OnUserListResult(AW_RC_NOT_ALLOWED, false);
  EXPECT_FALSE(p.UserListInProgress);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].event, kEventOnUserListComplete);
  EXPECT_EQ(seen_[0].result, AW_RC_NOT_ALLOWED);
  // Set on failure too, and exactly equal because the clock has not moved.
  EXPECT_EQ(p.UserList.CompletedAt, VrtNow());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_THAT(messages_[0], ::testing::StartsWith("20 |Universe User List failed, reason "));
  // Citizen 1 may ask from universe build 51 on.
  bot.UniverseAttributes.SetText("UniUserlistEnabled=0\nUniBuildNumber=51\n");
  // Makes citizen 1 the main owner. The list is switched off for the universe at this point, so
  // only the owner's number can make it available.
  bot.Owners->SetOwner(1, "", "Admin", "Demo");
  EXPECT_TRUE(bot.IsUserListAvailable());
}

// ---- trivia --------------------------------------------------------------------------------------------------

TEST_F(RobotHooksTest, AChatStartedTriviaLoadIsAnsweredOnItsWayOnce) {
  TqvRoBot& bot = Bot();
  auto reply = std::make_unique<TqvResponse>();
  reply->Text = "Olivia";
  reply->Asker->Assign(bot.Avatars->FindBySession(12, "Demo"));
  // The answers are kept as name=value lines, one for each outcome. The {p} shows whether the text
  // is expanded once more on its way out.
  reply->Values->Add("ok=Loaded, {p}.");
  reply->Values->Add("error=Could not load");
  // The chat owns the reply from here on and `reply` is empty, so the loop reaches it through
  // bot.Chat.
  bot.Chat->TriviaLoadReply = std::move(reply);
  struct Case {
    int mode;
    bool success;
    std::string said;
    Strings whispered;
  };
  // Modes 0 and 1 are said aloud, 2 is whispered to the asker, and 7 gives no answer. A failure
  // appends the error text to the template after a blank. Braces pass through literally in both
  // texts, so a file name containing them is not taken for a placeholder.
  const Case cases[] = {
      {0, false, "Could not load no such file {p}", {}},
      {1, true, "Loaded, {p}.", {}},
      {2, true, "", {"12=Olivia,Loaded, {p}."}},
      {7, false, "", {}},
  };
  for (const Case& c : cases) {
    seen_.clear();
    // The same reply object serves all four cases, so answering may not use it up; only the
    // pending flag is spent.
    bot.Chat->TriviaLoadReply->ReplyMode = c.mode;
    bot.Chat->TriviaLoadReplyPending = true;
    bot.OnTriviaLoaded(*bot.Trivia, c.success, c.success ? "" : "no such file {p}");
    // Cleared even in mode 7, where nothing is answered; otherwise a later load would be taken for
    // one the chat had asked for.
    EXPECT_FALSE(bot.Chat->TriviaLoadReplyPending);
    EXPECT_EQ(Said(), c.said) << c.mode;
    EXPECT_EQ(Whispers(), c.whispered) << c.mode;
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].event, kEventOnTriviaLoaded);
    // The script is told of the load in every case, whichever way the chat was answered.
    EXPECT_EQ(seen_[0].result, c.success ? 0 : -1);
    EXPECT_EQ(seen_[0].text, c.success ? "" : "no such file {p}");
  }
  // A load the chat did not start is not answered.
  bot.OnTriviaLoaded(*bot.Trivia, true, "");
  // The reply object is still there, so it is the cleared flag that keeps the bot silent.
  EXPECT_EQ(Said(), "");
}

TEST_F(RobotHooksTest, TheScorerBecomesTheSpeakerOnlyWhenHeScored) {
  TqvRoBot& bot = Bot();
  Strings notices;
  bot.OnTriviaNotice = [&](int, const std::string& notice) { notices.push_back(notice); };
  // Gives the script an earlier speaker with a line of his own, to show which of the two survives
  // the closing of a question.
  bot.ActionScript->ChatPerson().SetName("Earlier");
  bot.ActionScript->ChatPerson().SetLastLine("old line", VrtNow(), 1);
  // No question has been answered in this game, so there is no scorer to put in the speaker's
  // place.
  bot.OnTriviaQuestionClosed(*bot.Trivia);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].event, kEventOnTriviaQuestionClosed);
  EXPECT_EQ(seen_[0].speaker, "Earlier") << "no scorer: the speaker stays";
  EXPECT_EQ(seen_[0].speakerLine, "") << "but his text is cleared";
  EXPECT_THAT(notices, ElementsAre("QuestionClosed"));
}

}  // namespace
}  // namespace robot_hooks_test
}  // namespace qv
