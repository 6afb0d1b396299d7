// The chat actions of motion, heard through the whole chat-line processor:
// stepping, turning and posture; the random move and the blimp; the follow
// settings; locating, calling, following and joining people.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_bot_fixture.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "people/motion_state.h"

namespace qv {
namespace motion_actions_test {
namespace {

using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

// Builds one dialogue entry as text: the command, the phrase that triggers it after a {bos}
// marker, and numbered replies from say0 upwards. Without a parts list the replies are P0 to P3,
// so the text a test gets back tells which reply the action chose. An explicitly empty list
// behaves like an omitted one.
std::string Entry(const std::string& cmd, const std::string& hear, std::vector<std::string> parts = {}) {
  if (parts.empty()) parts = {"P0", "P1", "P2", "P3"};
  std::string text = "cmd=" + cmd + "\r\nhear={bos}" + hear + "\r\n";
  for (size_t i = 0; i < parts.size(); ++i) text += "say" + std::to_string(i) + "=" + parts[i] + "\r\n";
  return text;
}

// Replies keep their index as a leading P number, or carry placeholders where a test wants to read
// values the action worked out: "step front 5" comes back through say1 as "front 5.00 0.0".
// Changing the order of the parts therefore changes what the tests assert. No entry contains "?",
// so a test that expects "?" expects that none of these replies was given.
const std::string kDialogue =
    "[Any]\r\n" + Entry("{do_land}", "land") + Entry("{do_touch}", "touch") + Entry("{do_corner}", "corner") +
    Entry("{do_move_front}", "step front{space}", {"P0", "front {distance} {degree}"}) +
    Entry("{do_move_back}", "step back{space}") + Entry("{do_move_left}", "step left{space}") +
    Entry("{do_move_right}", "step right{space}") + Entry("{do_move_up}", "step up{space}") +
    Entry("{do_move_down}", "step down{space}") + Entry("{do_set_avatar_state}", "state{space}") +
    Entry("{do_set_pitch}", "pitch{space}", {"P0", "pitch {degree}"}) + Entry("{do_set_pitch_up}", "look up{space}") +
    Entry("{do_turn_right}", "turn right{space}", {"P0", "right {degree}"}) +
    Entry("{do_turn_left}", "turn left{space}") + Entry("{do_turn_round}", "turn round") +
    Entry("{do_look_compass}", "face{space}", {"P0", "facing {bot_compass}"}) + Entry("{do_walk}", "walk") +
    Entry("{do_stop}", "halt") +
    Entry("{do_random}", "wander", {"P0", "around {coords}"}) + Entry("{do_random_here}", "roam here") +
    Entry("{do_random_there}", "roam there", {"P0", "around {coords}"}) +
    Entry("{do_set_random_c}", "centre{space}", {"P0", "centre {coords}"}) +
    Entry("{do_blimp_there}", "fly there", {"P0", "orbit {coords}"}) +
    Entry("{do_set_blimp_radius}", "radius{space}", {"P0", "one {radius1}", "two {radius1} {radius2}"}) +
    Entry("{do_set_blimp_step}", "blimp step{space}", {"P0", "step {step}"}) +
    Entry("{do_set_blimp_guide}", "guide{space}", {"P0", "guide {guide}"}) +
    Entry("{do_set_blimp_terrain}", "terrain{space}",
          {"P0", "P1 {state} {min} {max}", "P2 {state} {min} {max}", "P3 {state} {min} {max}"}) +
    Entry("{do_set_blimp_terrain_cells}", "cells{space}", {"P0", "cells {cells}"}) +
    Entry("{do_level_up}", "level up{space}") + Entry("{do_level_down}", "level down{space}") +
    Entry("{do_level}", "height{space}") + Entry("{do_set_to_step_h}", "speed{space}") +
    Entry("{do_set_to_right_side}", "side right{space}", {"P0", "side {degree} {distance}"}) +
    Entry("{do_set_to_radius_h}", "keep{space}") + Entry("{do_clamp}", "clamp{space}") +
    Entry("{do_unclamp}", "unclamp") + Entry("{do_fly}", "hurry") + Entry("{do_slow}", "slowly") +
    Entry("{do_locate}", "where is{space}", {"P0", "P1 {target_name} {other_botname}", "P2 {other_botname}"}) +
    Entry("{do_call}", "call{space}") + Entry("{do_come}", "come here") + Entry("{do_goto_x}", "go to{space}") +
    Entry("{do_follow_me}", "follow me") + Entry("{do_follow_x}", "follow person{space}") +
    Entry("{do_world_join}", "join{space}", {"P0", "waiting in {world}"}) +
    Entry("{do_stop_following}", "stop following");

// The avState words come in a short and a full form, and the state test uses both. The Compass
// words are what "face west" is matched against. DEPARTUREWHISPER is text that would show up in an
// answer as a "[w ...]" suffix, so a test expecting a plain reply also proves that no goodbye was
// whispered.
const char* kWords =
    "DEPARTUREWHISPER=Bye {p}\r\nAwN=N\r\nAwS=S\r\nAwW=W\r\nAwE=E\r\nstOn=on\r\nstOff=off\r\n"
    "avStateWalk=W\r\navStateFullWalk=walk\r\navStateFly=F\r\navStateFullFly=fly\r\n"
    "CompassN=north\r\nCompassW=west\r\nCompassE=east\r\nCompassS=south\r\n";

class MotionActionsTest : public qvtest::ChatBotTest {
 protected:
  // Both avatars arrive at the first bot; the second, Host, starts with nobody, which the locating
  // test relies on. The numbers 1001 and 2002 come back in the avatar keys, as in "cit1001:*demo".
  MotionActionsTest() {
    UseDialect(kDialogue, kWords);
    MakeBot(0, "Guide");
    MakeBot(1, "Host");
    Arrive(Bot(), 12, "Olivia", 1001);  // the owner, at 1.000n 2.000w facing west
    Arrive(Bot(), 11, "Ann", 2002);
    // Positions are in hundredths of a metre with north and west positive, and 1000 units print as
    // one coordinate, so 12345 reads "12.345n". Yaw is in tenths of a degree: 0 faces north, 900
    // west, so turning left adds and turning right subtracts.
    Bot().TargetState->SetPositionYaw(12345, 6789, 0, 0);
  }

  // Sends one chat line and returns only what it caused. Both buffers are emptied first, otherwise
  // the replies to earlier lines would be collected again. Whispers are appended in brackets after
  // the spoken text, so comparing with a plain string also checks that nothing was whispered.
  std::string Answer(int session, const std::string& speaker, const std::string& text) {
    TqvRoBot& bot = Bot();
    bot.Output->SayBuffer.clear();
    bot.Output->WhisperBuffer.Clear();
    Hear(session, 0, speaker, text);
    std::string out = Said(bot);
    for (const std::string& w : Whispered(bot)) out += "[w " + w + "]";
    return out;
  }
  std::string Owner(const std::string& text) { return Answer(12, "Olivia", text); }
  // Sends a line as session 0 under the name "DB", which has no avatar record behind it, and reads
  // the reply from the report list instead of the chat buffers. The answer therefore has a prefix,
  // as in "#1,Answer,P0". The list is cleared first for the same reason as the buffers in Answer.
  std::string Db(const std::string& text) {
    Bot().ReportList.Clear();
    Hear(0, -4, "DB", text);
    std::string out;
    for (int i = 0; i < Bot().ReportList.Count(); ++i) out += Bot().ReportList[i];
    return out;
  }
  std::string Place() { return Bot().TargetState->FormatCoords(); }
};

TEST_F(MotionActionsTest, TheSixtyTwoWordsFollowTheEarlierFamiliesInTheirOrder) {
  const Strings expected = {
      "{do_land}", "{do_touch}", "{do_corner}", "{do_move_front}", "{do_move_back}", "{do_move_left}",
      "{do_move_right}", "{do_move_up}", "{do_move_down}", "{do_set_avatar_state}", "{do_set_pitch}",
      "{do_set_pitch_up}", "{do_set_pitch_down}", "{do_turn_right}", "{do_turn_left}", "{do_turn_round}",
      "{do_look_compass}", "{do_walk}", "{do_stop}", "{do_random}", "{do_random_here}", "{do_random_there}",
      "{do_set_random_c}", "{do_set_random_c_here}", "{do_set_random_c_there}", "{do_blimp}", "{do_blimp_here}",
      "{do_blimp_there}", "{do_set_blimp_c}", "{do_set_blimp_c_here}", "{do_set_blimp_c_there}",
      "{do_set_blimp_clockwise}", "{do_set_blimp_anticlockwise}", "{do_set_blimp_radius}", "{do_set_blimp_step}",
      "{do_set_blimp_terrain}", "{do_set_blimp_terrain_cells}", "{do_set_blimp_guide}", "{do_level_up}",
      "{do_level_down}", "{do_level}", "{do_set_to_radius_h}", "{do_set_to_step_h}", "{do_fly}", "{do_slow}",
      "{do_clamp}", "{do_unclamp}", "{do_set_to_right_side}", "{do_set_to_left_side}", "{do_set_to_right}",
      "{do_set_to_rotation}", "{do_set_to_left}", "{do_locate}", "{do_call}", "{do_come}", "{do_goto_x}",
      "{do_follow_me}", "{do_follow_x}", "{do_parallel_me}", "{do_parallel_x}", "{do_world_join}",
      "{do_stop_following}"};
  const Strings& words = ChatActions().Words();
  // This has to be an ASSERT: with a shorter list, going on would index and build a range past the
  // end of the vector. The check is "at least", so words added after these 62 do not break the
  // test.
  ASSERT_GE(words.size(), 60 + expected.size());
  EXPECT_EQ(words[59], "{do_dice}");
  EXPECT_EQ(Strings(words.begin() + 60, words.begin() + 60 + expected.size()), expected);
}

// ---- stepping, turning and posture ---------------------------------------------------------------------

TEST_F(MotionActionsTest, StepsReuseTheirDistanceAndNegativeStepsGoTheOtherWay) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("step front"), "P0") << "no distance yet";
  EXPECT_EQ(Owner("step front " + std::string(40, '9')), "P0") << "no world is that large";
  // Five metres are 500 units, so facing north the place goes from 12.345n to 12.845n. The number
  // is remembered, and the bare "step front" that follows moves another 500 units to 13.345n.
  EXPECT_EQ(Owner("step front 5"), "front 5.00 0.0");
  EXPECT_EQ(Place(), "12.845n 6.789w 0.00a 0.0\xB0");
  EXPECT_TRUE(bot.StateChangeNeeded);
  EXPECT_EQ(Owner("step front"), "front 5.00 0.0");
  EXPECT_EQ(Place(), "13.345n 6.789w 0.00a 0.0\xB0");
  // A negative step back is a step forward: 13.345n grows by 0.300 to 13.645n. The remembered
  // distance is the bare size, 3, so a later step without a number does not inherit the reversed
  // direction.
  EXPECT_EQ(Owner("step back -3"), "P1");
  EXPECT_EQ(Place(), "13.645n 6.789w 0.00a 0.0\xB0");
  EXPECT_EQ(bot.Motion->MoveDistance, 3);
  EXPECT_EQ(Owner("step left 1"), "P1");
  EXPECT_EQ(Place(), "13.645n 6.889w 0.00a 0.0\xB0");
  EXPECT_EQ(Owner("step up"), "P0") << "the vertical distance is its own";
  EXPECT_EQ(Owner("step up 2"), "P1");
  // Without a number this takes back the 2 metres just climbed, which shows that up and down share
  // one remembered distance.
  EXPECT_EQ(Owner("step down"), "P1");
  EXPECT_EQ(bot.TargetState->GetAltitude(), 0);
  EXPECT_EQ(Owner("corner"), "P1");
  EXPECT_EQ(Place(), "13.000n 6.000w 0.00a 0.0\xB0");
  // Negative coordinates show that the corner is found by rounding down, not towards zero: -1500
  // becomes -2000 and -200 becomes -1000. The yaw of 900 is also reset to 0.
  bot.TargetState->SetPositionYaw(-1500, -200, 0, 900);
  Owner("corner");
  EXPECT_EQ(Place(), "2.000s 1.000e 0.00a 0.0\xB0");
  // The last cell to the south and east has its corner out of range: its other corner.
  bot.TargetState->SetPositionYaw(-2147483600, -2147483001, 0, 0);
  Owner("corner");
  EXPECT_EQ(bot.TargetState->GetNS(), -2147483000);
  EXPECT_EQ(bot.TargetState->GetWE(), -2147483000);
}

TEST_F(MotionActionsTest, TurnsPitchStatesAndCompassWords) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("turn right"), "P0") << "standing, no angle yet";
  bot.KeyMotion->Press(TqvMotionKey::Forward);
  // While walking, a turn without an angle falls back to 90 degrees; standing, the same words were
  // refused. Yaw 0 minus 900 wraps to 2700.
  EXPECT_EQ(Owner("turn right"), "right 90.0");
  EXPECT_EQ(bot.TargetState->GetYaw(), 2700);
  EXPECT_TRUE(bot.KeyMotion->IsMoving()) << "the walk goes on";
  // A turn with an explicit angle ends the walk, unlike the bare turn before it. The 45 is kept
  // and used by the bare "turn left" below, which goes from 2250 back to 2700.
  EXPECT_EQ(Owner("turn right 45"), "right 45.0");
  EXPECT_EQ(bot.TargetState->GetYaw(), 2250);
  EXPECT_FALSE(bot.KeyMotion->IsMoving());
  EXPECT_EQ(Owner("turn left"), "P1");
  EXPECT_EQ(bot.TargetState->GetYaw(), 2700);
  Owner("turn round");
  // 2700 plus half a turn of 1800 is 4500, which wraps to 900.
  EXPECT_EQ(bot.TargetState->GetYaw(), 900);

  // Angles beyond half a turn are brought into the signed range: 270 minus 360 is -90, stored as
  // -900 tenths.
  EXPECT_EQ(Owner("pitch 270"), "pitch -90.0");
  EXPECT_EQ(bot.TargetState->GetTiltSigned(), -900);
  // Looking up is a negative tilt, and the angle is set rather than added: from -900 the result is
  // -300, not a sum of the two.
  EXPECT_EQ(Owner("look up 30"), "P1");
  EXPECT_EQ(bot.TargetState->GetTiltSigned(), -300);
  EXPECT_EQ(Owner("pitch none"), "P0");

  EXPECT_EQ(Owner("state fly"), "P1");
  EXPECT_EQ(bot.GetAvatarState(), 2);
  // Asks by the short word for the state already held, and gets P2 where the real change got P1.
  EXPECT_EQ(Owner("state F"), "P2");
  EXPECT_EQ(Owner("state swim"), "P0");

  EXPECT_EQ(Owner("face west, please"), "facing west");
  EXPECT_EQ(bot.TargetState->GetYaw(), 900);
  // An unknown compass word gives silence, not the P0 that an unknown state word gives.
  EXPECT_EQ(Owner("face nowhere"), "");
}

TEST_F(MotionActionsTest, WalkingOnNeedsNoMoreWordsAndStoppingNeedsMotion) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("halt"), "P0");
  // With extra words the reply is still P1, but no key is pressed. The reply alone does not show
  // whether the walk began, so the key state is checked as well.
  EXPECT_EQ(Owner("walk to the tree"), "P1");
  EXPECT_FALSE(bot.KeyMotion->IsMoving());
  EXPECT_EQ(Owner("walk"), "P1");
  EXPECT_TRUE(bot.KeyMotion->IsHeld(TqvMotionKey::Forward));
  EXPECT_EQ(Owner("halt"), "P1");
  EXPECT_FALSE(bot.KeyMotion->IsMoving());
}

TEST_F(MotionActionsTest, LandingAndTouchingNeedTerrain) {
  EXPECT_EQ(Owner("land"), "P0");
  EXPECT_EQ(Owner("touch"), "P0");
}

// ---- the random move and the blimp ---------------------------------------------------------------------------

TEST_F(MotionActionsTest, TheRandomMoveTakesItsCentre) {
  TqvRoBot& bot = Bot();
  // These are the stored settings. Starting the move carries them into the values the running move
  // uses, which the Ter getters below read back.
  bot.SetRandomTerrainOn(true);
  bot.SetRandomTerrainMinAltitude(100);
  EXPECT_EQ(Owner("roam here"), "P1");
  EXPECT_EQ(bot.MotionCentre->FormatPosition(), "1.000n 2.000w 3.00a");
  // The motion modes used in these tests are 0 for none, 1 for the random move, 2 for following
  // and 3 for the blimp.
  EXPECT_EQ(bot.MotionMode, 1);
  EXPECT_TRUE(bot.GetRandomTerSensing());
  EXPECT_EQ(bot.GetRandomTerMinAlt(), 100);
  EXPECT_EQ(Db("roam here"), "#1,Answer,P0") << "no speaker record";
  // "There" centres on the bot's own target position, while "here" took the speaker's, including
  // the altitude of 3 metres.
  EXPECT_EQ(Owner("roam there"), "around 12.345n 6.789w 0.00a 0.0\xB0");
  EXPECT_EQ(Owner("centre 5n 6e Lake"), "centre 5.000n 6.000e 0.00a 0.0\xB0");
  EXPECT_EQ(Owner("centre nowhere else"), "P0");

  // The plain random move keeps the person followed as its centre.
  bot.FollowMotion->Person().CopyFrom(bot.Avatars->FindBySession(11, "Demo"));
  // The person has to be set and the mode be 2 for the bot to count as following. Afterwards the
  // mode changes to 1, yet the follow target survives.
  bot.SetMotionMode(2);
  EXPECT_EQ(Owner("wander"), "around 1.000n 2.000w 3.00a 0.0\xB0");
  EXPECT_TRUE(bot.HasFollowTarget());
  EXPECT_EQ(bot.MotionMode, 1);
}

TEST_F(MotionActionsTest, BlimpCourseSettings) {
  TqvRoBot& bot = Bot();
  // The larger number becomes the first radius whatever the spoken order. A single number, as in
  // "radius 30", sets both radii to the same value.
  EXPECT_EQ(Owner("radius 20 50"), "two 50.00 20.00");
  EXPECT_EQ(bot.GetBlimpRadius1(), 5000);
  EXPECT_EQ(bot.GetBlimpRadius2(), 2000);
  EXPECT_EQ(Owner("radius 30"), "one 30.00");
  EXPECT_EQ(bot.GetBlimpRadius2(), 3000);
  // A number with an unsuitable unit is refused and leaves the radius of 3000 as it was, whereas
  // "2m" is accepted for the step.
  EXPECT_EQ(Owner("radius 30km"), "P0");
  EXPECT_EQ(bot.GetBlimpRadius1(), 3000);
  EXPECT_EQ(Owner("blimp step 2m"), "step 2.00");
  EXPECT_EQ(Owner("guide 1.5"), "P0");
  EXPECT_EQ(Owner("guide 2"), "guide 2.00");
  EXPECT_EQ(bot.GetBlimpGuideDistance(), 200);
  EXPECT_EQ(Owner("cells 2.5"), "P0");
  EXPECT_EQ(Owner("cells 3x"), "P0");
  EXPECT_EQ(Owner("cells 4"), "cells 4");
  EXPECT_EQ(Owner("cells -2"), "cells -2");

  bot.SetBlimpTerrainOn(false);
  bot.SetBlimpTerrainMinAltitude(500);
  bot.SetBlimpTerrainMaxAltitude(500);
  // The reply index follows from comparing the limits: P1 when the maximum is below the minimum,
  // P2 when they are equal, P3 when it is above. The on or off word may be left out, and the state
  // then stays as it was.
  EXPECT_EQ(Owner("terrain on"), "P2 on 5.00 5.00");
  EXPECT_EQ(Owner("terrain 3 9"), "P3 on 3.00 9.00");
  EXPECT_EQ(Owner("terrain off 4"), "P3 off 4.00 8.99");
  EXPECT_EQ(Owner("terrain 9"), "P1 off 9.00 8.99");
  EXPECT_EQ(Owner("terrain x"), "P0");
}

TEST_F(MotionActionsTest, NewBlimpTerrainValuesReachABlimpInFlight) {
  TqvRoBot& bot = Bot();
  bot.BlimpCentre->SetPositionYaw(0, 0, 500, 0);
  bot.SetBlimpRadius1(3000);
  bot.SetBlimpRadius2(2000);
  bot.SetBlimpStep(100);
  EXPECT_EQ(Owner("fly there"), "orbit 12.345n 6.789w 0.00a 0.0\xB0");
  ASSERT_EQ(bot.MotionMode, 3);
  // The new values must reach both the settings and the blimp already flying, so the running
  // values are read here: 7 metres become 700, 12 become 1200. Once the mode is 1, the same
  // command leaves the running minimum at 700.
  Owner("terrain on 7 12");
  EXPECT_TRUE(bot.GetBlimpTerSensing());
  EXPECT_EQ(bot.GetBlimpTerMinAlt(), 700);
  EXPECT_EQ(bot.GetBlimpTerMaxAlt(), 1200);
  bot.SetMotionMode(1);
  Owner("terrain 2 3");
  EXPECT_EQ(bot.GetBlimpTerMinAlt(), 700) << "no blimp flies";
}

// ---- follow settings ---------------------------------------------------------------------------------------

TEST_F(MotionActionsTest, FollowSettingsChangeTheRunningFollowOnlyWhileFollowing) {
  TqvRoBot& bot = Bot();
  // Metres become whole hundredths by cutting off, not rounding: 1.239 gives 123.
  EXPECT_EQ(Owner("level up 1.239"), "P1");
  EXPECT_EQ(bot.ToAtLevel, 123);
  EXPECT_EQ(Owner("level down 2"), "P1");
  EXPECT_EQ(bot.ToAtLevel, -200);
  // Raising the level needs a number, but "height" without one is accepted and puts the level back
  // to 0.
  EXPECT_EQ(Owner("level up"), "P0");
  EXPECT_EQ(Owner("height"), "P1");
  EXPECT_EQ(bot.ToAtLevel, 0);
  EXPECT_EQ(Owner("speed 0.1"), "P0");
  EXPECT_EQ(Owner("speed -2"), "P1");
  EXPECT_EQ(bot.ToStepH, 200);
  // In double arithmetic 2.3 times 100 comes out just under 230, so a plain cut would store 229.
  // The conversion has to allow for that and still cut 1.239 to 123.
  EXPECT_EQ(Owner("keep 2.3"), "P1");
  EXPECT_EQ(bot.ToAtDistance, 230);
  // The angle to the right is subtracted from a full turn and wrapped: 90 gives 3600 - 900 = 2700,
  // -90 gives 900, and 400 gives -400, which wraps to 3200. The reply repeats the degrees as
  // spoken, without wrapping.
  struct Side {
    const char* degrees;
    int angle;
  } sides[] = {{"90", 2700}, {"-90", 900}, {"400", 3200}};
  for (const Side& s : sides) {
    EXPECT_EQ(Owner(std::string("side right ") + s.degrees), std::string("side ") + s.degrees + ".0 0.00");
    EXPECT_EQ(bot.ToAtAngle, s.angle) << s.degrees;
  }
  EXPECT_EQ(bot.FollowMotion->GetAngle(), 0) << "nobody is followed";
  // 320 digits exceed the range of a double. The value must be refused before it is stored, so the
  // angle stays at 3200 from the last case.
  EXPECT_EQ(Owner("side right " + std::string(320, '9')), "P0");
  EXPECT_EQ(bot.ToAtAngle, 3200);

  // The limits are stored and switched on even though the reply is P2. One number sets minimum and
  // maximum alike; a second number below the first leaves the maximum under the minimum, which
  // stands for no upper limit.
  EXPECT_EQ(Owner("clamp 3"), "P2") << "no terrain in this world";
  EXPECT_EQ(bot.ToTerrainMinAltitude, 300);
  EXPECT_EQ(bot.ToTerrainMaxAltitude, 300);
  EXPECT_TRUE(bot.ToTerrainOn);
  Owner("clamp 3 1");
  EXPECT_LT(bot.ToTerrainMaxAltitude, bot.ToTerrainMinAltitude) << "no ceiling";

  // Following Ann: the running follow takes the values at once.
  bot.FollowMotion->Person().CopyFrom(bot.Avatars->FindBySession(11, "Demo"));
  // From here on the same commands change the stored setting and the running follow together.
  // Before this, the follow's own angle stayed at 0 while ToAtAngle changed.
  bot.SetMotionMode(2);
  Owner("keep 4");
  EXPECT_EQ(bot.FollowMotion->GetDistance(), 400);
  EXPECT_TRUE(bot.FollowCatchUp);
  Owner("hurry");
  EXPECT_EQ(bot.FollowMotion->GetHurry(), 1);
  EXPECT_TRUE(bot.Fly);
  Owner("unclamp");
  EXPECT_FALSE(bot.FollowMotion->GetTerrainSensing());
  bot.SetInWorld(false);
  EXPECT_EQ(Db("clamp 1"), "#1,Answer,P0") << "not in a world";
}

// ---- locating, calling and following -------------------------------------------------------------------------

TEST_F(MotionActionsTest, LocatingAsksTheWholeCrew) {
  // Bob is seen only by Host, so finding him from a line heard by Guide needs the search over both
  // bots. The reply then names the bot that sees him, and the partial name "bo" is enough.
  Arrive(Bot(1), 21, "Bob", 3003);
  EXPECT_EQ(Owner("where is bo"), "P1 Bob Host");
  EXPECT_EQ(Owner("where is ann"), "P2 Guide");
  EXPECT_EQ(Owner("where is carl"), "P0");
  EXPECT_EQ(Owner("where is"), "?");
}

TEST_F(MotionActionsTest, ACalledCrewBotComesTwoMetresFromTheSpeakerWhateverTheFollowDistance) {
  TqvRoBot& host = Bot(1);
  // A follow distance of 1 is far from the 200 units expected below, so the test would fail if the
  // call used that setting.
  Bot().ToAtDistance = 1;
  host.TargetState->SetWorld("Harbour");
  EXPECT_EQ(Owner("call host"), "P1");
  TqvLocation owner;
  owner.SetPositionYaw(1000, 2000, 300, 900);
  EXPECT_EQ(host.TargetState->World, "Park");
  // The tolerance of 1 allows for positions being stored as whole units. The bearing below is in
  // degrees, not tenths: the owner's heading of 90 plus 20 gives 110.
  EXPECT_NEAR(host.TargetState->HorizontalDistanceTo(owner), 200, 1);
  EXPECT_NEAR(owner.BearingTo(*host.TargetState), 110, 0.5) << "20 degrees off his heading";
  EXPECT_EQ(host.TargetState->GetYaw(), NormalizeTenths(host.TargetState->YawTowardsPoint(1000, 2000, -1)));
  EXPECT_EQ(Owner("call nobody"), "P0");
  host.SetLoggedIn(false);
  // A bot that is not logged in gets a different reply, but the request is still recorded in
  // ApplyRequest.
  EXPECT_EQ(Owner("call host"), "P2") << "called all the same";
  EXPECT_TRUE(host.ApplyRequest);
}

TEST_F(MotionActionsTest, FollowingStartsOnlyOnACleanRequestAndStopsOnAnother) {
  TqvRoBot& bot = Bot();
  // Extra words after the phrase must not start a follow, so the mode is checked along with the
  // reply.
  EXPECT_EQ(Owner("follow me now"), "?");
  EXPECT_EQ(bot.MotionMode, 0);
  EXPECT_EQ(Owner("stop following"), "P0") << "nobody followed";
  EXPECT_EQ(Owner("follow me"), "P1");
  EXPECT_EQ(bot.MotionMode, 2);
  EXPECT_EQ(GetAvatarKey(bot.FollowMotion->Person()), "cit1001:*demo");
  EXPECT_EQ(bot.FollowMotion->GetFollowKind(), 0);
  EXPECT_EQ(bot.FollowMotion->GetAngle(), bot.ToAtAngle);
  EXPECT_TRUE(bot.FollowCatchUp);
  EXPECT_EQ(bot.MotionDestination->GetNS(), 1000);

  // Following Ann instead: the owner is told goodbye only when he is of another universe.
  EXPECT_EQ(Owner("follow person ann"), "P1");
  EXPECT_EQ(GetAvatarKey(bot.FollowMotion->Person()), "cit2002:*demo");
  // Ann gives no orders otherwise, as the next test shows, but here she is the one being followed
  // and can end it.
  EXPECT_EQ(Answer(11, "Ann", "stop following"), "P1");
  EXPECT_EQ(bot.MotionMode, 0);
  EXPECT_FALSE(bot.HasFollowTarget());
}

TEST_F(MotionActionsTest, ComingAndGoingToPeople) {
  TqvRoBot& bot = Bot();
  // Ann gets the same P1 as the owner, so only the unchanged mode shows that the bot did not come.
  EXPECT_EQ(Answer(11, "Ann", "come here"), "P1");
  EXPECT_EQ(bot.MotionMode, 0) << "Ann is no boss";
  EXPECT_EQ(Owner("come here"), "P1");
  // Coming differs from "follow me": the kind is 1 instead of 0, and the angle is a fixed 300
  // tenths rather than the one stored in ToAtAngle.
  EXPECT_EQ(bot.FollowMotion->GetFollowKind(), 1);
  EXPECT_EQ(bot.FollowMotion->GetAngle(), 300);
  EXPECT_TRUE(bot.Motion->StopOnArrival);
  EXPECT_TRUE(bot.IsWatchTarget("cit1001:*demo"));

  // A person who has left: followed all the same, but not reached.
  bot.Avatars->RemoveAvatar(11, "Demo");
  // Ann is gone from the list of avatars present, yet her name still leads to her key and the
  // follow starts. P3 sets this apart from P0, the reply for a name that is not known.
  EXPECT_EQ(Owner("go to ann"), "P3");
  EXPECT_EQ(bot.MotionMode, 2);
  EXPECT_EQ(GetAvatarKey(bot.FollowMotion->Person()), "cit2002:*demo");
  EXPECT_EQ(Owner("go to carl"), "P0");
  EXPECT_EQ(Owner("go to"), "?");
}

TEST_F(MotionActionsTest, AWorldJoinWaitsForAnotherWorld) {
  TqvRoBot& bot = Bot();
  EXPECT_EQ(Owner("join 1n 1w Park"), "?") << "the bot's own world";
  EXPECT_EQ(Owner("join 1n 1w"), "?");
  // Only a join that names a world other than the bot's own is taken up. It stays pending under
  // the owner's key, and while it does, Ann's request for yet another world gets no reply from the
  // dialogue.
  EXPECT_EQ(Owner("join 1n 1w Harbour"), "waiting in Harbour");
  EXPECT_TRUE(bot.BrowserJoinOn);
  EXPECT_EQ(bot.Motion->JoinWorld, "Harbour");
  EXPECT_TRUE(bot.IsChaseTarget("cit1001:*demo"));
  EXPECT_EQ(Answer(11, "Ann", "join Lake"), "?") << "another person's join waits";
}

}  // namespace
}  // namespace motion_actions_test
}  // namespace qv
