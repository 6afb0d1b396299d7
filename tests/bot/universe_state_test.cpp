/*
 * Exercises how a bot's universe entry, position and key motion share and carry state. The
 * universe state combines an entry (name, host), a location with its world, an avatar state and a
 * level, and what Assign copies depends on the kind of source. Coordinates and name can live in
 * storage owned by the caller, so many checks read that storage directly instead of the getters.
 * Key motion collects presses and releases, and Step turns them into a change of location,
 * applying waiting releases as it goes.
 */
#include "bot/universe_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/location.h"
#include "people/avatar.h"

namespace qv {
namespace universe_state_test {
namespace {

// Levels 3 and 4 need a world: with an empty one they drop to 2, while 1 and 2 stand as given.
// Setting 0 keeps the current level, so a fresh state stays at its starting level of 1 even when a
// world is set.
TEST(UniStateTest, AWorldLevelWithoutAWorldBecomesUniverseOnly) {
  struct Case {
    const char* world;
    std::uint8_t set;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"", 4, 2}, {"", 3, 2}, {"", 2, 2}, {"", 1, 1}, {"", 0, 1},
      {"Park", 4, 4}, {"Park", 3, 3}, {"Park", 0, 1},
  };
  for (const Case& c : cases) {
    TqvUniState state;
    state.SetWorld(c.world);
    state.SetLevel(c.set);
    EXPECT_EQ(state.GetLevel(), c.expected) << "world '" << c.world << "' level " << int(c.set);
  }
  // Level 0 only re-applies the world rule.
  TqvUniState state;
  state.SetWorld("Park");
  state.SetLevel(4);
  // Removing the world does not lower the level by itself. The 4 stands until the next SetLevel,
  // where 0 keeps it as the wanted level and the missing world then cuts it to 2.
  state.SetWorld("");
  EXPECT_EQ(state.GetLevel(), 4);
  state.SetLevel(0);
  EXPECT_EQ(state.GetLevel(), 2);
}

TEST(UniStateTest, AssignTakesTheLevelOnlyFromAnotherState) {
  ManualClock clock(EncodeDateTime(2026, 12, 12, 9, 30, 0, 0));
  ScopedClock scope(clock);
  TqvUniState source;
  source.SetName("AW");
  source.SetHost("aw.example");
  source.SetPositionYawWorld(1000, -2000, 300, 900, "Park");
  // The level must follow the world: set while the world was still empty, 4 would be stored as 2.
  source.SetLevel(4);
  source.SetAvatarState(3);

  TqvUniState copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.GetName(), "AW");
  EXPECT_EQ(copy.GetHost(), "aw.example");
  EXPECT_EQ(copy.World, "Park");
  EXPECT_EQ(copy.GetWE(), -2000);
  EXPECT_EQ(copy.GetLevel(), 4);
  EXPECT_EQ(copy.GetAvatarState(), 3);

  TqvAvatar avatar;
  avatar.SetState(5);
  avatar.SetPositionYawWorld(7, 8, 9, 0, "Beach");
  // From an avatar the copy takes position, world and avatar state, but keeps its own level and
  // entry.
  copy.Assign(&avatar);
  EXPECT_EQ(copy.GetAvatarState(), 5);
  EXPECT_EQ(copy.GetLevel(), 4);
  EXPECT_EQ(copy.World, "Beach");
  EXPECT_EQ(copy.GetName(), "AW");  // an avatar carries no universe entry

  TqvUni plain;
  plain.SetName("Other");
  // A bare entry brings only entry fields, so the avatar state 5 and level 4 from the earlier
  // assignments survive.
  copy.Assign(&plain);
  EXPECT_EQ(copy.GetName(), "Other");
  EXPECT_EQ(copy.GetAvatarState(), 5);
  EXPECT_EQ(copy.GetLevel(), 4);

  copy.Clear();
  EXPECT_EQ(copy.GetName(), "");
  EXPECT_EQ(copy.GetLevel(), 1);
  EXPECT_EQ(copy.GetAvatarState(), 0);
}

// A state made over its owner's block keeps its place there, in double
// precision, whichever way it is written, and leaves the block to its owner.
TEST(UniStateTest, AStateOverItsOwnersBlockKeepsItsPlaceThere) {
  // Declared outside the inner scope because the state refers to it and must be destroyed first.
  TqvDoubleCoords block;
  {
    TqvUniState state(&block);
    ASSERT_TRUE(state.HasDoubles());
    state.SetPositionRotationsFloat(1.5, -2.25, 300.5, 900.25, 10, 20);
    EXPECT_EQ(block.NS, 1.5);
    EXPECT_EQ(block.WE, -2.25);
    EXPECT_EQ(block.Altitude, 300.5);
    EXPECT_EQ(block.Yaw, 900.25);
    EXPECT_EQ(block.Tilt, 10);
    EXPECT_EQ(block.Roll, 20);
    EXPECT_EQ(state.GetNS(), 2) << "the integer field rounds";

    TqvUniState other;
    other.SetPositionYawWorld(7, 8, 9, 100, "Park");
    // The source has no block of its own. Its values are written into this state's block, and the
    // state stays attached to it, as the later writes show.
    state.Assign(&other);
    EXPECT_EQ(block.NS, 7);
    EXPECT_EQ(block.WE, 8);
    EXPECT_EQ(block.Yaw, 100);
    EXPECT_EQ(state.World, "Park");

    // Coordinates in text count in thousands of the stored unit, with n and w positive: 1.250n
    // gives 1250 and 3w gives 3000.
    std::string text = "1.250n 3w";
    state.UpdateCoords(text);
    EXPECT_EQ(block.NS, 1250);
    EXPECT_EQ(block.WE, 3000);
    EXPECT_EQ(block.Altitude, 9) << "a value the text leaves out stays";

    block.WE = 4.75;
    EXPECT_EQ(state.GetWEFloat(), 4.75) << "read back from the block";
    state.Clear();
    EXPECT_EQ(block.NS, 0);
    EXPECT_EQ(block.WE, 0);
  }
  // The state is gone and the block, never freed by it, is the owner's as it was left.
  EXPECT_EQ(block.NS, 0);
  block.NS = 5;
  EXPECT_EQ(block.NS, 5);
}

// Every way an entry's name is written reaches the owner's string, and the
// entry reads its name from there.
TEST(UniStateTest, AStateWithItsOwnersNameKeepsItThereThroughEveryWrite) {
  TqvUni source;
  source.SetName("Source Uni");
  source.SetHost("source.example");
  // The writes run in this order on one state. SetName turns underscore and colon into spaces and
  // square brackets into round ones, hence the two spaces in "my uni  (x)". Clear comes before
  // AssignAddress so that the last name can only come from that call.
  struct Write {
    const char* how;
    std::function<void(TqvUniState&)> write;
    const char* name;
  } writes[] = {
      {"SetName", [](TqvUniState& s) { s.SetName("my_uni: [x]"); }, "my uni  (x)"},
      {"ParseHeader", [](TqvUniState& s) { std::string line = "Parsed/h.example/6670/"; s.ParseHeader(line); },
       "Parsed"},
      {"Assign", [&source](TqvUniState& s) { s.Assign(&source); }, "Source Uni"},
      {"Clear", [](TqvUniState& s) { s.Clear(); }, ""},
      {"AssignAddress", [&source](TqvUniState& s) { s.AssignAddress(source); }, "Source Uni"},
  };
  TqvDoubleCoords block;
  std::string owned = "before";
  {
    TqvUniState state(&block, &owned);
    EXPECT_EQ(state.GetName(), "before") << "the entry starts with what the owner holds";
    for (const Write& w : writes) {
      w.write(state);
      EXPECT_EQ(owned, w.name) << w.how;
      // Comparing addresses rules out a private copy that merely holds the same text.
      EXPECT_EQ(&state.GetName(), &owned) << w.how;
      TqvUniState copy;
      copy.Assign(&state);
      EXPECT_EQ(copy.GetName(), w.name) << w.how << ": another entry takes it from there";
    }
  }
  // The state is gone; the string, never freed by it, keeps the last name.
  EXPECT_EQ(owned, "Source Uni");
}

// Walking 1 m and 5 degrees, running 10 m and 45 degrees per step; the state
// starts at the origin facing north (north and west are positive).
// The key motion keeps its state in the record it was given, from the state it
// had, whichever way it is changed afterwards.
TEST(KeyMotionTest, TheStateIsKeptInTheRecordItWasGiven) {
  TqvKeyMotion keys;
  keys.Press(TqvMotionKey::Forward);
  keys.SetUpperOffset(300);
  TqvKeyState place;
  // Attaching the record carries over what was set before, so the held key and the offset 300
  // appear in it.
  keys.KeepStateIn(&place);
  EXPECT_TRUE(place.IsHeld(TqvMotionKey::Forward));
  EXPECT_EQ(place.upperOffset, 300);
  keys.Release(TqvMotionKey::Forward);
  keys.Press(TqvMotionKey::TurnLeft);
  keys.SetLowerOffset(-50);
  keys.SetWalking(false);
  EXPECT_TRUE(place.released[TqvKeyState::Index(TqvMotionKey::Forward)]);
  EXPECT_TRUE(place.IsHeld(TqvMotionKey::TurnLeft));
  EXPECT_EQ(place.lowerOffset, -50);
  EXPECT_FALSE(place.walking);
  // Forward's release is still waiting here, so this also shows that a waiting release alone does
  // not count as moving.
  place.held.fill(false);
  EXPECT_FALSE(keys.IsMoving()) << "read back from the record";
  keys.ReleaseAll();
  EXPECT_TRUE(place.Idle());
}

// A release waits even for a key that was never pressed, and that is enough to make the state not
// idle. Offsets and the walking flag have no say.
TEST(KeyStateTest, IdleOnlyWithoutHeldOrWaitingKeys) {
  struct Case {
    const char* name;
    std::function<void(TqvKeyMotion&)> give;
    bool idle;
  };
  const Case cases[] = {
      {"nothing", [](TqvKeyMotion&) {}, true},
      {"a key held", [](TqvKeyMotion& k) { k.Press(TqvMotionKey::Run); }, false},
      {"a release waiting", [](TqvKeyMotion& k) { k.Release(TqvMotionKey::Up); }, false},
      {"offsets and walking", [](TqvKeyMotion& k) { k.SetUpperOffset(5); k.SetWalking(false); }, true},
  };
  for (const Case& c : cases) {
    TqvKeyMotion keys;
    c.give(keys);
    EXPECT_EQ(keys.State().Idle(), c.idle) << c.name;
  }
  // A step takes the waiting release: idle afterwards.
  TqvKeyMotion keys;
  keys.Press(TqvMotionKey::Forward);
  keys.Release(TqvMotionKey::Forward);
  TqvLocation place;
  EXPECT_TRUE(keys.Step(place, 1, 5, 10, 45));
  EXPECT_TRUE(keys.State().Idle());
}

TEST(KeyMotionTest, StepMovesByTheHeldKeys) {
  using K = TqvMotionKey;
  struct Case {
    std::vector<K> keys;
    bool moved;
    double ns, we, altitude, yaw;  // centimetres and tenths of a degree afterwards
  };
  // The turn is applied before the move, so Forward with TurnLeft travels along the new heading of
  // 5 degrees: about 99.62 north and 8.72 west, not 100 and 0.
  const double c5 = 100 * std::cos(5 * M_PI / 180), s5 = 100 * std::sin(5 * M_PI / 180);
  // Yaw wraps within 0 to 3599, so a right turn from 0 gives 3550. With Strafe the turn keys
  // become side steps, yaw stays put and Forward adds nothing. Opposite keys cancel, and Step then
  // reports no movement.
  const Case cases[] = {
      {{}, false, 0, 0, 0, 0},
      {{K::Forward}, true, 100, 0, 0, 0},
      {{K::Back}, true, -100, 0, 0, 0},
      {{K::Forward, K::Back}, false, 0, 0, 0, 0},
      {{K::Run, K::Forward}, true, 1000, 0, 0, 0},
      {{K::TurnLeft}, true, 0, 0, 0, 50},
      {{K::TurnRight}, true, 0, 0, 0, 3550},
      {{K::Run, K::TurnLeft}, true, 0, 0, 0, 450},
      {{K::TurnLeft, K::TurnRight}, false, 0, 0, 0, 0},
      {{K::Forward, K::TurnLeft}, true, c5, s5, 0, 50},
      {{K::Strafe, K::TurnLeft}, true, 0, 100, 0, 0},
      {{K::Strafe, K::TurnRight, K::Forward}, true, 0, -100, 0, 0},
      {{K::Up}, true, 0, 0, 100, 0},
      {{K::Down}, true, 0, 0, -100, 0},
      {{K::Up, K::Down}, false, 0, 0, 0, 0},
      // Forward with up climbs the whole diagonal distance.
      {{K::Forward, K::Up}, true, 0, 0, 100 * std::sqrt(2.0), 0},
      {{K::Strafe}, false, 0, 0, 0, 0},
      {{K::Run}, false, 0, 0, 0, 0},
  };
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    // Held keys outlast a step, so each row needs its own state and motion.
    TqvUniState state;
    TqvKeyMotion motion;
    for (K key : c.keys) motion.Press(key);
    EXPECT_EQ(motion.Step(state, 1.0, 5.0, 10.0, 45.0), c.moved) << "row " << row;
    EXPECT_NEAR(state.GetNSFloat(), c.ns, 1e-6) << "row " << row;
    EXPECT_NEAR(state.GetWEFloat(), c.we, 1e-6) << "row " << row;
    EXPECT_NEAR(state.GetAltitudeFloat(), c.altitude, 1e-6) << "row " << row;
    EXPECT_NEAR(state.GetYawFloat(), c.yaw, 1e-6) << "row " << row;
  }
}

TEST(KeyMotionTest, AKeyReleasedBeforeTheStepStillMovesOnce) {
  TqvUniState state;
  TqvKeyMotion motion;
  motion.Press(TqvMotionKey::Forward);
  // Release only marks the key; it stays held until a step has used it. The first step therefore
  // moves 100 and drops the key, and the second finds nothing to do.
  motion.Release(TqvMotionKey::Forward);
  EXPECT_TRUE(motion.IsMoving());
  EXPECT_TRUE(motion.Step(state, 1.0, 5.0, 10.0, 45.0));
  EXPECT_FALSE(motion.IsHeld(TqvMotionKey::Forward));
  EXPECT_FALSE(motion.Step(state, 1.0, 5.0, 10.0, 45.0));
  EXPECT_NEAR(state.GetNSFloat(), 100, 1e-6);

  // Pressed again before the step: held on.
  motion.Press(TqvMotionKey::Up);
  motion.Release(TqvMotionKey::Up);
  // The second press cancels the waiting release, otherwise the step would let go of the key.
  motion.Press(TqvMotionKey::Up);
  motion.Step(state, 1.0, 5.0, 10.0, 45.0);
  EXPECT_TRUE(motion.IsHeld(TqvMotionKey::Up));
}

TEST(KeyMotionTest, OnlyTurnMoveAndClimbKeysCountAsMoving) {
  TqvKeyMotion motion;
  EXPECT_TRUE(motion.IsWalking());
  // Strafe and Run only change what other keys do, so holding both is not movement.
  motion.Press(TqvMotionKey::Strafe);
  motion.Press(TqvMotionKey::Run);
  EXPECT_FALSE(motion.IsMoving());
  for (TqvMotionKey key : {TqvMotionKey::TurnLeft, TqvMotionKey::TurnRight, TqvMotionKey::Forward,
                           TqvMotionKey::Back, TqvMotionKey::Up, TqvMotionKey::Down}) {
    TqvKeyMotion one;
    one.Press(key);
    EXPECT_TRUE(one.IsMoving());
  }
  motion.Press(TqvMotionKey::Forward);
  // Unlike Release, this takes effect at once: Forward, pressed just before, gets no last step.
  motion.ReleaseAll();
  EXPECT_FALSE(motion.IsMoving());
  EXPECT_FALSE(motion.IsHeld(TqvMotionKey::Run));
  TqvUniState state;
  EXPECT_FALSE(motion.Step(state, 1.0, 5.0, 10.0, 45.0));
}

}  // namespace
}  // namespace universe_state_test
}  // namespace qv
