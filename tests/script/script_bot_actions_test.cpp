// The bot-action commands on a bot of its own: which words end a slice (and
// which only Suspend keeps going), looks and pitch, the warps and session
// requests, the data that only counts before login, owners, settings, Global
// Mode tests, ejections, identifications, URLs and the address data of persons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/exceptions.h"
#include "core/location.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/motion_state.h"
#include "people/owner_register.h"
#include "people/presence.h"
#include "people/session_registers.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_bot_actions_test {
namespace {

using qvtest::ScriptBot;
using ::testing::ElementsAre;

// Date values count in days, so one second is 1/86400.
constexpr double kSecond = 1.0 / 86400;

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// Each test gets a new bot, but several runs within one test share it. Only the script is loaded
// afresh, so levels, flags and queues carry over from case to case unless the test resets them.
class BotActionsTest : public ::testing::Test {
 protected:
  TqvRoBot& Bot() { return b_.Bot(); }
  TqvActionScript& S() { return b_.Script(); }
  // The lines run in the slices since the last Run, then the line the main body goes on from.
  std::vector<int> Ran() const { return qvtest::Distinct(b_.Trace); }
  // Runs the lines, then a long wait, in one slice (under Suspend, unless told;
  // a bare Do ends the slice and Suspend with it).
  void RunSlice(std::vector<std::string> lines, bool suspend = true) {
    if (suspend) lines.insert(lines.begin(), "Suspend");
    lines.push_back("Do");
    lines.push_back("Wait 3600");
    lines.push_back("End");
    b_.RunLines(lines);
    b_.Slice();
  }
  // The bot logged in to Demo and standing in Park (build 80), caretaker or not.
  void PutInPark(bool caretaker) {
    Bot().SetUniverseName("Demo");
    Bot().SetLoggedIn(true);
    Bot().SetInWorld(true);
    Bot().CurrentWorld = "Park";
    Bot().TargetState->SetWorld("Park");
    Bot().TargetState->SetLevel(BotStateWorldVisible);
    // The table tests call this once per case, so the old attributes must go first or both
    // caretaker values would stand in the list.
    Bot().WorldAttributes.Clear();
    Bot().WorldAttributes.Add("BuildNumber=80");
    Bot().WorldAttributes.Add(caretaker ? "CaretakerCapability=-1" : "CaretakerCapability=0");
  }

  ScriptBot b_;
};

// ---- slices ---------------------------------------------------------------------------------------------

TEST_F(BotActionsTest, YieldingWordsEndTheSliceUnlessSuspendedAndVanishEvenThen) {
  // Without Suspend the trace stops at 0, 1: the word ran and 1 is merely the Say where the body
  // will resume. Under Suspend it reaches 4, the Wait that follows the closing Do.
  const char* const yielding[] = {"AvatarState Flying", "Identify on", "EjectList off", "Pitch 10", "Warp 1n",
                                  "ScanAv 5",           "Exit",        "Owners 7"};
  for (const char* word : yielding) {
    RunSlice({word, "Say after"}, false);
    EXPECT_THAT(Ran(), ElementsAre(0, 1)) << word;
    RunSlice({word, "Say after"});
    EXPECT_THAT(Ran(), ElementsAre(0, 1, 2, 3, 4)) << word << " under Suspend: on to the Do";
  }
  // Here 2 is the Say at which the next slice would resume. Had Suspend held the slice together,
  // the trace would run on to 4 as above.
  for (const char* word : {"Vanish", "Materialise", "Materialize"}) {
    RunSlice({word, "Say after"});
    EXPECT_THAT(Ran(), ElementsAre(0, 1, 2)) << word << " ends the slice under Suspend";
  }
  // The last index, 5, is the Do after the Say: none of the four words before the Say ended the
  // slice.
  RunSlice({"Stop", "Gesture 3", "Step 1", "GlobalMode on", "Say after"}, false);
  EXPECT_THAT(Ran(), ElementsAre(0, 1, 2, 3, 4, 5)) << "the others go on up to Say";
}

// The slice has to come before Raise, because it runs the OnChatEvent line that names the handler.
// The variable is set on the line after Vanish, so a 1 proves that the handler ran past it within
// the same event run.
TEST_F(BotActionsTest, VanishInAnEventRunGoesOn) {
  b_.RunLines(
      {"Var %after", "OnChatEvent Heard", "Wait 3600", "End", "Event Heard", "Vanish", "%after = 1", "EndEvent"});
  b_.Slice();
  b_.Raise(kEventOnChat);
  EXPECT_EQ(b_.Num("%after"), 1);
}

// The three words are accepted and have nowhere to deliver: the slice goes on
// past them (they do not yield) and nothing is whispered, sent or reported.
TEST_F(BotActionsTest, BotSayBotMessageAndBotWriteAreAcceptedAndDoNothing) {
  for (const char* line : {"BotSay hello there", "BotMessage 2 hello", "BotWrite hello {botname}"}) {
    b_.Errors.clear();
    RunSlice({line, "Say after"}, false);
    // Index 2 is the Do behind the Say. Had the word yielded, the trace would end at 1.
    EXPECT_THAT(Ran(), ElementsAre(0, 1, 2)) << line << ": on to the Say, which ends the slice";
    const TqvChatOutput& out = *Bot().Output;
    EXPECT_EQ(out.WhisperBuffer.Count(), 0) << line;
    EXPECT_EQ(out.BotgramQueue.Count(), 0) << line;
    EXPECT_EQ(out.UrlQueue.Count(), 0) << line;
    EXPECT_TRUE(b_.Errors.empty()) << line;
  }
}

// ---- looks -------------------------------------------------------------------------------------------------

TEST_F(BotActionsTest, PitchIsHeldBetweenMinusAndPlusHalfATurn) {
  // Tilt is kept in tenths of a degree and brought into the half turn either way by whole turns of
  // 3600. So 200 gives 2000 - 3600 = -1600, and -540 gives -5400 + 7200 = 1800: the lower end,
  // -1800, is written as 1800. 12.25 gives 122.5, which rounds to the even 122. A location lends
  // its tilt part, so 250t gives 2500 - 3600 = -1100.
  const struct {
    const char* line;
    int signedTilt;
  } cases[] = {
      {"Pitch 200", -1600}, {"Pitch -190", 1700}, {"Pitch 540", 1800},   {"Pitch -540", 1800},
      {"Pitch 12.25", 122}, {"Pitch @l", -1100},  {"Pitch %pitch", 900}, {"Pitch up", 0},
  };
  for (const auto& c : cases) {
    // The bot is shared by the cases, so the tilt is reset lest the result of the one before pass
    // for this one.
    Bot().TargetState->SetTilt(0);
    RunSlice({"Var @l, %pitch=90", "@l = \"0n 0w 0a 0 250t\"", c.line});
    EXPECT_EQ(Bot().TargetState->GetTiltSigned(), c.signedTilt) << c.line;
  }
  // Loading and starting stay outside EXPECT_THROW, so only a fault raised by the slice satisfies
  // it.
  b_.RunLines({"Var %huge=1e300", "Pitch %huge", "End"});
  EXPECT_THROW(b_.Slice(), Exception) << "a pitch that cannot be rounded is the run's fault";
}

// Metres become whole hundredths without their sign: -1.5 gives 150, and 2.125 gives 212.5, which
// rounds to the even 212. The word "fast" gives 70 although the case before it left 212, so that
// value is a default and not a leftover.
TEST_F(BotActionsTest, StepKeepsTheAbsoluteHundredthsOfAMetre) {
  const struct {
    const char* line;
    int walkStep;
  } cases[] = {{"Step -1.5", 150}, {"Step 0.7", 70}, {"Step 2.125", 212}, {"Step fast", 70}, {"Step %speed", 300}};
  for (const auto& c : cases) {
    RunSlice({"Var %speed=-3", c.line});
    EXPECT_EQ(S().WalkStep, c.walkStep) << c.line;
  }
  // 30000000 metres are 3000000000 hundredths, above the 32-bit limit of 2147483647.
  b_.RunLines({"Step 30000000", "End"});
  EXPECT_THROW(b_.Slice(), ERangeError) << "beyond 32 bits is the run's fault";
}

TEST_F(BotActionsTest, GestureAvatarAndAvatarState) {
  int previous = 0;
  // Ann arrives with avatar 7 and gesture 4, the numbers that the run with &p has to pick up from
  // her record.
  TqvAvatar* ann = Bot().Avatars->AddArrival(11, 2002, 2002, 0, 500, 0, 0, 0, 0, 0, 7, 4, "Ann", "Park", "Demo", 0,
                                             true, false, previous);
  // The person is put in between start and slice: the variable can be found once the script is
  // started, and the slice already needs it. The Var line that runs in the slice leaves the record
  // in place.
  auto run = [&](const std::vector<std::string>& lines) {
    b_.RunLines(lines);
    S().FindAvatarVar("&p")->Assign(ann);
    b_.Slice();
  };
  run({"Var &p", "Suspend", "Gesture 3", "Avatar 12", "AvatarState swimming", "Do", "End"});
  EXPECT_THAT(Bot().Motion->GestureNumbers, ElementsAre(3));
  EXPECT_EQ(Bot().AvatarNumber, 12);
  EXPECT_EQ(Bot().GetAvatarState(), 3);
  run({"Var &p", "Suspend", "Gesture &p", "Avatar &p", "AvatarState sitting", "Do", "End"});
  EXPECT_THAT(Bot().Motion->GestureNumbers, ElementsAre(4)) << "the person's gesture";
  EXPECT_EQ(Bot().AvatarNumber, 7) << "the person's avatar";
  EXPECT_EQ(Bot().GetAvatarState(), 3) << "no such state";
  // The pairs are split into two parallel lists, numbers and seconds, so entry i of one belongs to
  // entry i of the other.
  run({"Var &p", "Gesture 2 5, 6 1", "Wait 3600", "End"});
  EXPECT_THAT(Bot().Motion->GestureNumbers, ElementsAre(2, 6)) << "gestures with their seconds";
  EXPECT_THAT(Bot().Motion->GestureSeconds, ElementsAre(5, 1));
  // Cleared because the runs before may have left it set; only then does a true value below come
  // from this Avatar line.
  Bot().StateChangeNeeded = false;
  run({"Var &p", "Avatar nothing", "Wait 3600", "End"});
  EXPECT_EQ(Bot().AvatarNumber, 7) << "a word that is no number leaves it";
  EXPECT_TRUE(Bot().StateChangeNeeded) << "but the state is sent again";
}

// ---- places and sessions ------------------------------------------------------------------------------------

TEST_F(BotActionsTest, AWarpWithinTheWorldMovesAtTheNextStateStep) {
  PutInPark(false);
  // Tilt 100 and roll 20 are planted here because the warp text names neither, so the checks can
  // tell "kept" from "set to zero".
  Bot().TargetState->SetPositionRotations(0, 0, 0, 0, 100, 20);
  Bot().SetMotionMode(1);
  // Coordinates are stored in thousandths, altitude in hundredths and yaw in tenths: 1n gives
  // 1000, 3a gives 300 and 90 gives 900. The world is written in small letters on purpose: it must
  // still count as the present Park, so that no apply is requested.
  RunSlice({"Warp \"1n 2w 3a 90:park\""});
  const TqvUniState& t = *Bot().TargetState;
  EXPECT_EQ(t.GetNS(), 1000);
  EXPECT_EQ(t.GetWE(), 2000);
  EXPECT_EQ(t.GetAltitude(), 300);
  EXPECT_EQ(t.GetYaw(), 900);
  EXPECT_EQ(t.GetTilt(), 100) << "tilt and roll stay";
  EXPECT_EQ(t.GetRoll(), 20);
  EXPECT_TRUE(Bot().StateChangeNeeded);
  EXPECT_FALSE(Bot().ApplyRequest);
  EXPECT_EQ(Bot().MotionMode, 0) << "a warp stops the motion";
  EXPECT_EQ(Bot().FallbackState->GetNS(), 0) << "the place before is the fallback";
  EXPECT_LE(S().WaitUntil, b_.Clock().UtcNow());

  // The warp has just set the motion mode to 0, so it is set again to show that MoveTo leaves it.
  Bot().SetMotionMode(1);
  RunSlice({"MoveTo \"5n 0w\""});
  EXPECT_EQ(Bot().MotionMode, 1) << "MoveTo does not stop the motion";
  EXPECT_EQ(Bot().TargetState->GetNS(), 5000);
}

// A change of world cannot finish within the slice: the request falls due after one second, and
// the script resumes after two, when the request is already due.
TEST_F(BotActionsTest, AWarpIntoAnotherWorldAppliesInASecondAndTheScriptWaitsTwo) {
  PutInPark(false);
  RunSlice({"Warp \"1n 2w:Harbour\"", "Say after"}, false);
  const TDateTime now = b_.Clock().UtcNow() - 2.0 / 24;  // the program clock
  EXPECT_EQ(Bot().TargetState->World, "Harbour");
  EXPECT_TRUE(Bot().ApplyRequest);
  EXPECT_TRUE(Bot().WorldChangePending);
  EXPECT_NEAR(Bot().ApplyDueTime, now + kSecond, 1e-9);
  EXPECT_NEAR(S().WaitUntil, now + 2 * kSecond, 1e-9);
  // 1900 ms are just short of the two seconds, and the 100 ms added below reach them exactly, so
  // the two slices test both sides of the limit.
  b_.Clock().AdvanceMs(1900);
  // The trace gathers over slices, so the lines of the first one must go before the check for
  // silence.
  b_.Trace.clear();
  b_.Slice();
  EXPECT_TRUE(b_.Trace.empty()) << "still waiting";
  b_.Clock().AdvanceMs(100);
  b_.Slice();
  EXPECT_THAT(Ran(), ElementsAre(1, 2));

  // The target still names Harbour from the warp before, so finding Park shows that the location's
  // world was ignored and the target set back.
  RunSlice({"WarpLocal \"1n 2w:Harbour\""});
  EXPECT_EQ(Bot().TargetState->World, "Park") << "WarpLocal stays in the world";
}

TEST_F(BotActionsTest, EnterExitVoidVanishAndMaterialise) {
  PutInPark(true);
  // The location carries 10r, which would be stored as 100, so the roll of 0 checked below shows
  // that this part is left out while yaw and tilt are taken.
  RunSlice({"Var @l", "@l = \"7n 8w 9a 45 30t 10r:Harbour\"", "EnterInvisible @l"});
  const TqvUniState& t = *Bot().TargetState;
  EXPECT_EQ(t.GetNS(), 7000);
  EXPECT_EQ(t.GetYaw(), 450);
  EXPECT_EQ(t.GetTilt(), 300);
  EXPECT_EQ(t.GetRoll(), 0) << "no roll";
  EXPECT_EQ(t.World, "Harbour");
  EXPECT_EQ(t.GetLevel(), BotStateWorldInvisible);
  EXPECT_TRUE(Bot().ExpelRequest);
  EXPECT_TRUE(Bot().ApplyRequest);

  // Exit lowers levels 4 and 3 to 2 and leaves 2 and 1 alone, so it does not lift a bot that is
  // already lower.
  const struct { int before, after; } exits[] = {{4, 2}, {3, 2}, {2, 2}, {1, 1}};
  for (const auto& e : exits) {
    Bot().TargetState->SetLevel(static_cast<std::uint8_t>(e.before));
    RunSlice({"Exit"});
    EXPECT_EQ(Bot().TargetState->GetLevel(), e.after) << "from " << e.before;
  }
  // EnterInvisible left this flag set, so it is cleared to make Vanish raise it by itself.
  Bot().ExpelRequest = false;
  Bot().SetVisible(true);
  Bot().SetMotionMode(3);
  RunSlice({"Vanish"});
  EXPECT_TRUE(Bot().ExpelRequest);
  EXPECT_EQ(Bot().TargetState->GetLevel(), BotStateWorldInvisible);
  EXPECT_EQ(Bot().MotionMode, 0);
  // Vanish may have asked for a state change already; the flag is cleared so that the check speaks
  // for Materialise alone.
  Bot().StateChangeNeeded = false;
  RunSlice({"Materialise"});
  EXPECT_EQ(Bot().TargetState->GetLevel(), BotStateWorldVisible);
  EXPECT_TRUE(Bot().StateChangeNeeded);
  RunSlice({"Void"});
  EXPECT_EQ(Bot().TargetState->GetLevel(), BotStateVoid);
  EXPECT_TRUE(Bot().DestroyRequest);
}

// The same three commands run before and after login with different values in each field, so a
// value that slipped through after login would show.
TEST_F(BotActionsTest, LoginDataChangesOnlyBeforeLogin) {
  RunSlice({"UniverseData Elsewhere uni.example.org 6670", "BotName Scout", "CitizenData 1234 Owner secret"});
  EXPECT_EQ(Bot().GetUniverseName(), "Elsewhere");
  EXPECT_EQ(Bot().GetUniverseHost(), "uni.example.org");
  EXPECT_EQ(Bot().GetUniversePort(), 6670);
  EXPECT_EQ(Bot().BotName, "Scout");
  EXPECT_EQ(Bot().GetPrivilegePassword(), "secret");
  EXPECT_EQ(Bot().GetOwnerCitizen(), 1234);

  Bot().SetLoggedIn(true);
  RunSlice({"UniverseData Other host 1", "BotName Else", "CitizenData 99 X y"});
  EXPECT_EQ(Bot().GetUniverseName(), "Elsewhere");
  EXPECT_EQ(Bot().GetUniverseHost(), "uni.example.org");
  EXPECT_EQ(Bot().BotName, "Scout");
  EXPECT_EQ(Bot().GetOwnerCitizen(), 1234);

  // Logged out again, so that only the empty name can be the reason for refusing the line. The
  // host is checked at the end as well: the line is dropped whole, not just its name.
  Bot().SetLoggedIn(false);
  RunSlice({"UniverseData \"\" host 1"});
  EXPECT_EQ(Bot().GetUniverseName(), "Elsewhere") << "an empty name changes nothing";
  // Nor one the bot would keep as empty: quotes and "*?!" are taken out of a universe name.
  RunSlice({"UniverseData \"'*?!\" host 1"});
  EXPECT_EQ(Bot().GetUniverseName(), "Elsewhere");
  EXPECT_EQ(Bot().GetUniverseHost(), "uni.example.org");
}

// Owners replaces the list but spares the login owner: 5 and 6 go, 1001 stays in front, giving
// 1001,7,8. OwnersAdd then appends without removing, giving 1001,7,8,9.
TEST_F(BotActionsTest, OwnersKeepTheLoginOwnerAndOwnersAddAdds) {
  Bot().SetUniverseName("Demo");
  Bot().Owners->SetOwner(1001, "pw", "Boss", "Demo");
  Bot().Owners->AddOwnerList("5, 6", "Demo");
  RunSlice({"Owners 7, 8"});
  std::string numbers;
  Bot().Owners->OwnerNumbersText("Demo", numbers);
  EXPECT_EQ(Bot().GetOwnerCitizen(), 1001);
  EXPECT_EQ(Bot().GetOwnerName(), "Boss");
  EXPECT_EQ(numbers, "1001,7,8");
  RunSlice({"OwnersAdd 9"});
  Bot().Owners->OwnerNumbersText("Demo", numbers);
  EXPECT_EQ(numbers, "1001,7,8,9");
}

// ---- settings ---------------------------------------------------------------------------------------------------

TEST_F(BotActionsTest, SettingsWords) {
  // The closing "SayHi maybe" is neither on nor off and must leave the earlier "on" standing; "ON"
  // shows that case does not matter.
  RunSlice({"SayHi on", "SayBye ON", "WhisperHi on", "LimitedHear on", "GlobalMode on", "Placeholders off",
            "EjectList on", "Identify off", "SayHi maybe"});
  TqvRoBot& bot = Bot();
  EXPECT_TRUE(bot.SayHi);
  EXPECT_TRUE(bot.SayBye);
  EXPECT_TRUE(bot.WhisperHi);
  EXPECT_TRUE(bot.GetLimitedHear());
  EXPECT_TRUE(bot.GetGlobalMode());
  EXPECT_FALSE(S().Settings.Placeholders);
  EXPECT_TRUE(bot.GetApplyEject());
  EXPECT_FALSE(bot.Identify);
  RunSlice({"CancelHiBye", "LimitedHear off"});
  EXPECT_FALSE(bot.SayHi || bot.SayBye || bot.WhisperHi);
  EXPECT_FALSE(bot.GetLimitedHear());

  // The text is set directly so that WhisperAnnounce, given none, has an old one to keep. The type
  // tells the two forms apart: 1 whispers, 0 says.
  bot.AnnounceText = "Welcome";
  RunSlice({"WhisperAnnounce"});
  EXPECT_TRUE(bot.SayAnnounce);
  EXPECT_EQ(bot.SayAnnounceType, 1);
  EXPECT_EQ(bot.AnnounceText, "Welcome") << "an empty text keeps the old one";
  RunSlice({"SayAnnounce Hello all"});
  EXPECT_EQ(bot.SayAnnounceType, 0);
  EXPECT_EQ(bot.AnnounceText, "Hello all");
  // Cancelling drops only the flag, so the text is still there for a later announcement without
  // one.
  RunSlice({"CancelAnnounce"});
  EXPECT_FALSE(bot.SayAnnounce);
  EXPECT_EQ(bot.AnnounceText, "Hello all");
}

// The three pairs of tests look at different things: "may" needs both a present world and the
// caretaker right, "has" follows what was granted, and "on" follows the bot's own setting. In the
// last "has" case the right alone is therefore not enough.
TEST_F(BotActionsTest, GlobalModeTests) {
  const struct {
    bool inWorld, caretaker, granted, setting;
    const char* test;
    bool held;
  } cases[] = {
      {true, false, false, false, "IfMayNotGlobalMode", true}, {true, true, false, false, "IfMayGlobalMode", true},
      {true, true, false, false, "IfMayNotGlobalMode", false}, {false, true, false, false, "IfMayGlobalMode", false},
      {true, true, true, false, "IfHasGlobalMode", true},      {true, true, false, false, "IfHasNotGlobalMode", true},
      {true, true, false, true, "IfGlobalModeOn", true},       {true, true, false, true, "IfGlobalModeOff", false},
  };
  for (const auto& c : cases) {
    PutInPark(c.caretaker);
    // PutInPark has just set this to true, so the value of the case must come after it.
    Bot().SetInWorld(c.inWorld);
    Bot().SetGlobalModeGranted(c.granted);
    Bot().SetGlobalMode(c.setting);
    // The branches store 1 and 2 rather than 1 and 0, so a test word that ran neither branch would
    // fail instead of passing for "not held".
    RunSlice({"Var %held", std::string(c.test) + " %held = 1", "Else %held = 2"});
    EXPECT_EQ(b_.Num("%held"), c.held ? 1 : 2) << c.test << " in world " << c.inWorld << " caretaker " << c.caretaker;
  }
}

// ---- people --------------------------------------------------------------------------------------------------------

class PeopleActionsTest : public BotActionsTest {
 protected:
  // Tom has session 12 and Joe 13, both present in Park and both with citizen number 0. Tests rely
  // on that zero to see whether a number came from a register.
  PeopleActionsTest() {
    PutInPark(true);
    int previous = 0;
    tom_ = Bot().Avatars->AddArrival(12, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Tom", "Park", "Demo", 0, true, false,
                                     previous);
    joe_ = Bot().Avatars->AddArrival(13, 0, 0, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Joe", "Park", "Demo", 0, true, false,
                                     previous);
  }
  // Runs the lines with &t holding Tom's record and &j Joe's.
  void RunWithPeople(std::vector<std::string> lines) {
    lines.insert(lines.begin(), "Var &t, &j, %sess=12, $who=Tom, %none");
    lines.insert(lines.begin(), "Suspend");
    lines.push_back("Do");
    lines.push_back("Wait 3600");
    lines.push_back("End");
    b_.RunLines(lines);
    // The records are handed over here, after the start, so a test that changes tom_ has to do so
    // before calling this function.
    S().FindAvatarVar("&t")->Assign(tom_);
    S().FindAvatarVar("&j")->Assign(joe_);
    b_.Slice();
  }
  TqvAvatar* tom_ = nullptr;
  TqvAvatar* joe_ = nullptr;
};

// A queue entry reads session, seconds, citizen number, name. Tom's number is 0 because only Joe
// is stored in the register, and without a name the entry ends in a blank, as in "12 90 0 ". A
// bare 13 queues nothing although that session is present: the accepted lines take the session
// from a variable.
TEST_F(PeopleActionsTest, EjectTakesAPersonOrASessionWithANameOrASessionAlone) {
  b_.Central().CitnumRegister().Store(13, 3003, "Joe", "Demo");
  const struct {
    const char* line;
    const char* queued;  // nullptr: nothing
  } cases[] = {
      {"Eject &t 60", "12 60 0 Tom"}, {"Eject &t 0.4", nullptr},   {"Eject %sess $who 60", "12 60 0 Tom"},
      {"Eject %sess 90", "12 90 0 "}, {"Eject %none 90", nullptr}, {"Eject 13 90", nullptr},
      {"Eject %sess $who", nullptr},  {"Eject &t soon", nullptr},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the count belongs to this line only.
    Bot().Presence->EjectQueue.Clear();
    RunWithPeople({c.line});
    if (c.queued == nullptr) {
      EXPECT_EQ(Bot().Presence->EjectQueue.Count(), 0) << c.line;
    } else {
      ASSERT_EQ(Bot().Presence->EjectQueue.Count(), 1) << c.line;
      EXPECT_EQ(Bot().Presence->EjectQueue[0], c.queued) << c.line;
    }
  }
  Bot().Presence->EjectQueue.Clear();
  // The assignment replaces the 12 from the Var line. The register knows session 13 as Joe, yet
  // the second line queues it as Tom, since a given name goes before the stored one.
  RunWithPeople({"%sess = 13", "Eject %sess 30", "Eject %sess $who 30"});
  EXPECT_THAT(Lines(Bot().Presence->EjectQueue), ElementsAre("13 30 3003 Joe", "13 30 3003 Tom"))
      << "the citizen number from the register, the name from the variable when one is given";
}

TEST_F(PeopleActionsTest, IdentifyTakesWhatTheRegistersKnow) {
  b_.Central().CitnumRegister().Store(12, 2002, "Tom", "Demo");
  // The address holds its first number in the lowest byte: 0x0100007F is 127.0.0.1.
  b_.Central().AddressRegister().Store(12, 0x0100007F, "Tom", "Demo");
  tom_->SetName("Tom");  // a citizen without a known number
  RunWithPeople({"Identify &t", "IdentifyCitizen &j"});
  // The results are read from the script's own variable, which is what the command fills.
  const TqvASAvatar& t = *S().FindAvatarVar("&t");
  EXPECT_EQ(t.GetCitizen(), 2002);
  EXPECT_EQ(t.GetAddress(), 0x0100007F);
  EXPECT_EQ(S().FindAvatarVar("&j")->GetCitizen(), 0) << "the register does not know Joe";
}

// Of the four lines two are queued: the third gives the name as a bare word and not in a variable,
// and the fourth has no session. The words after the address are the target frame, "post" and the
// switch for 3D.
TEST_F(PeopleActionsTest, SendUrlTakesAPersonOrASessionWithAName) {
  RunWithPeople({"SendURL &t http://example.org/a frame post on", "SendURL %sess $who \"http://example.org/b\"",
                 "SendURL %sess Tom http://example.org/c", "SendURL %none $who http://example.org/d"});
  const TqvOList& queue = Bot().Output->UrlQueue;
  ASSERT_EQ(queue.Count(), 2);
  const auto* first = static_cast<const TqvURL*>(queue.Objects(0));
  const auto* second = static_cast<const TqvURL*>(queue.Objects(1));
  EXPECT_EQ(first->GetUrl(), "http://example.org/a");
  EXPECT_EQ(first->GetSession(), 12);
  EXPECT_EQ(first->GetTargetFrame(), "frame");
  EXPECT_TRUE(first->GetThreeD());
  EXPECT_EQ(second->GetUrl(), "http://example.org/b");
  EXPECT_EQ(second->GetAvatarName(), "Tom");
}

// With a text variable as target the commands write text: the address as dotted numbers, GetHost
// the first name of the list and GetHosts all of it. With a person variable they fill the same
// field of that person instead.
TEST_F(PeopleActionsTest, AddressDataOfPersons) {
  tom_->SetAddress(0x0100007F);
  tom_->SetHostNames("localhost, loopback");
  RunWithPeople({"Var $a, $h, $all, &copy", "GetAddress $a &t", "GetHost $h &t", "GetHosts $all &t",
                 "GetAddress &copy &t", "GetHosts &copy &t"});
  EXPECT_EQ(b_.Text("$a"), "127.0.0.1");
  EXPECT_EQ(b_.Text("$h"), "localhost");
  EXPECT_EQ(b_.Text("$all"), "localhost, loopback");
  EXPECT_EQ(S().FindAvatarVar("&copy")->GetAddress(), 0x0100007F);
  EXPECT_EQ(S().FindAvatarVar("&copy")->GetHostNames(), "localhost, loopback");

  // No event is raised here: the command reads these fields as they stand, and they outlast the
  // loading and starting of the next script.
  S().EventName = "Ann";
  S().EventSession = 42;
  S().EventAddress = "10.0.0.1";
  b_.RunLines({"Var $name, %session, $address", "GetNameSessionAddress $name %session $address", "Wait 3600", "End"});
  b_.Slice();
  EXPECT_EQ(b_.Text("$name"), "Ann");
  EXPECT_EQ(b_.Num("%session"), 42);
  EXPECT_EQ(b_.Text("$address"), "10.0.0.1");
}

// The undeclared &nobody adds nothing to the queue, so the single entry, session and name, is
// Tom's.
TEST_F(PeopleActionsTest, ClickPersonRefreshesAPresentPersonAndClicksIt) {
  RunWithPeople({"ClickPerson &t", "ClickPerson &nobody"});
  EXPECT_THAT(Lines(Bot().Output->ClickQueue), ElementsAre("12=Tom"));
}

}  // namespace
}  // namespace script_bot_actions_test
}  // namespace qv
