// TqvMotionState: what one bot keeps about its own motion beyond its target
// state and motion mode: the walk under way, the follow step's timing, the
// cyclic gesture sequence, the three chases, and the distances and angle the
// stepping chat commands reuse. Owned by the bot; the motion steps
// (people/bot_motion.cpp) and the chases (people/bot_chases.cpp) keep it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/report.h"

namespace qv {

// Within this many units (horizontally) a walk, a follow or a script's To has arrived.
inline constexpr double kArrivedUnits = 5;

class TqvMotionState {
 public:
  TqvMotionState() = default;
  TqvMotionState(const TqvMotionState&) = delete;
  TqvMotionState& operator=(const TqvMotionState&) = delete;

  // ---- the walk to a destination (motion mode 4)
  std::int32_t WalkSpeed = 0;  // units per second
  // Handed to the script as the event text when the walk ends.
  std::string WalkLabel;

  // ---- following and joining (motion mode 2)
  bool FollowMoving = false;
  // Following ends when the person is reached.
  bool StopOnArrival = false;
  // The follow step treats the bot as moving until then (local clock).
  TDateTime FollowMoveUntil = 0;
  // The distance to the person before the last step, in whole units.
  std::int32_t FollowDistance = 0;

  // ---- the cyclic gesture sequence: gestures and their seconds, pair by pair
  std::vector<std::int32_t> GestureNumbers;
  std::vector<std::int32_t> GestureSeconds;
  std::size_t GestureIndex = 0;
  TDateTime GestureDue = 0;  // local clock
  // Overlong sequences set in a row, each cut to the limit.
  EpisodeReport GestureCut;

  // ---- chases
  std::string ChasedBotName;
  // The world a browser join waits for the local browser to show.
  std::string JoinWorld;
  // The world the bot entered last (cleared when a browser chase or join starts).
  std::string LastEnteredWorld;
  TDateTime ChasePollTime = 0;    // local clock
  double ChasePollInterval = 0;   // seconds
  std::uint32_t ChaseHeightStep = 0;
  std::int32_t ChaseStartAltitude = 0;

  // ---- the last step, vertical step and turn of the stepping chat commands
  double MoveDistance = 0;          // metres
  double VerticalMoveDistance = 0;  // metres
  double TurnAngle = 0;             // degrees
};

}  // namespace qv
