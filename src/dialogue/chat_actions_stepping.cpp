// Chat actions that move the bot by hand: landing on or touching the ground,
// snapping to a cell corner, stepping a distance in one of six directions,
// turning, the head's pitch and the avatar state, facing a compass point,
// walking on and stopping. They change the bot's target place; the tick sends it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "people/motion_state.h"
#include "world/terrainer.h"

namespace qv {

namespace {

std::string DistanceWords(double metres) { return FormatFloat("########0.00", metres); }
std::string DegreeWords(double degrees) { return FormatFloat("########0.0", degrees); }

// Turned by degrees (positive to the left), the heading kept in 0..3599 tenths.
void TurnPlace(TqvUniState& place, double degrees) {
  place.SetYaw(NormalizeTenths(RoundToInt32(place.GetYawFloat() + degrees * 10)));
}

// The bot's place changed: sent with the next tick while the bot is in a world.
void Moved(TqvRoBot& bot) {
  if (bot.IsInWorld()) SendPosition(bot);
}

// ---- steps ------------------------------------------------------------------------------------------

struct StepKind {
  bool vertical;
  double bearing;    // degrees off the heading, positive to the left
  double elevation;  // degrees
};

void ChatStep(TqvRoBot& bot, TqvChatLine& line, const StepKind& kind) {
  double& stored = kind.vertical ? bot.Motion->VerticalMoveDistance : bot.Motion->MoveDistance;
  double distance = 0;
  if (!LeadingAmount(line.Argument, distance)) {
    // Without a number the last distance again; none yet: nothing to do.
    if (std::fabs(stored * 100) < 0.5) {
      line.Answer = AnswerPart(line, 0);
      return;
    }
    distance = stored;
  }
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  stored = std::fabs(distance);
  bot.TargetState->MoveAlongHeading(distance, kind.bearing, kind.elevation);
  line.DistanceText = DistanceWords(distance);
  line.DegreeText = DegreeWords(0);
  Moved(bot);
}

void MoveFront(TqvRoBot& bot, TqvChatLine& line) { ChatStep(bot, line, {false, 0, 0}); }
void MoveBack(TqvRoBot& bot, TqvChatLine& line) { ChatStep(bot, line, {false, -180, 0}); }
void MoveLeft(TqvRoBot& bot, TqvChatLine& line) { ChatStep(bot, line, {false, 90, 0}); }
void MoveRight(TqvRoBot& bot, TqvChatLine& line) { ChatStep(bot, line, {false, -90, 0}); }
void MoveUp(TqvRoBot& bot, TqvChatLine& line) { ChatStep(bot, line, {true, 0, 90}); }
void MoveDown(TqvRoBot& bot, TqvChatLine& line) { ChatStep(bot, line, {true, 0, -90}); }

// ---- turns ------------------------------------------------------------------------------------------

// sign: -1 turns right, +1 left.
void TurnBy(TqvRoBot& bot, TqvChatLine& line, double sign) {
  double& stored = bot.Motion->TurnAngle;
  double angle = 0;
  const bool given = LeadingAmount(line.Argument, angle);
  if (!given && std::fabs(stored * 10) < 0.5) {
    // A bare turn while walking on: a quarter turn, and the walk goes on.
    if (bot.KeyMotion->IsMoving()) {
      TurnPlace(*bot.TargetState, sign * 90);
      line.DistanceText = DistanceWords(0);
      line.DegreeText = DegreeWords(90);
    } else {
      line.Answer = AnswerPart(line, 0);
    }
    return;
  }
  if (!given) angle = stored;
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  stored = std::fabs(angle);
  TurnPlace(*bot.TargetState, sign * angle);
  line.DistanceText = DistanceWords(0);
  line.DegreeText = DegreeWords(angle);
  Moved(bot);
}

void TurnRight(TqvRoBot& bot, TqvChatLine& line) { TurnBy(bot, line, -1); }
void TurnLeft(TqvRoBot& bot, TqvChatLine& line) { TurnBy(bot, line, 1); }

void TurnRound(TqvRoBot& bot, TqvChatLine& line) {
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  TurnPlace(*bot.TargetState, 180);
  line.DistanceText = DistanceWords(0);
  line.DegreeText = DegreeWords(180);
  Moved(bot);
}

// ---- the ground and the cell ----------------------------------------------------------------------------

void Land(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsTerrainEnabled()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.StopMotion();
  double middle = 0;
  bool known = true;
  // The highest ground around the spot.
  bot.TargetState->SetAltitude(bot.Terrainer->LandingHeightEx(*bot.TargetState, bot.GetTerrainOffsetInt(), middle, known));
  Moved(bot);
}

void Touch(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsTerrainEnabled()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.StopMotion();
  double middle = 0;
  bool known = true;
  TqvUniState& place = *bot.TargetState;
  place.SetAltitudeFloat(
      bot.Terrainer->GroundHeightAt(place.GetNSFloat(), place.GetWEFloat(), middle, known, bot.GetTerrainOffset()));
  Moved(bot);
}

// The south-east corner of a cell (1000 units); for the last cell before the
// lowest position, whose corner is out of range, its other corner.
std::int32_t CellCorner(std::int32_t cell) {
  std::int64_t corner = std::int64_t{cell} * 1000;
  if (corner < std::numeric_limits<std::int32_t>::min()) corner += 1000;
  return static_cast<std::int32_t>(corner);
}

void Corner(TqvRoBot& bot, TqvChatLine&) {
  bot.StopMotion();
  TqvUniState& place = *bot.TargetState;
  place.SetNS(CellCorner(place.GetCellNS()));
  place.SetWE(CellCorner(place.GetCellWE()));
  place.SetYaw(0);
  Moved(bot);
}

// ---- posture ------------------------------------------------------------------------------------------------

// sign: -1 for the pitch up, which counts upwards.
void SetPitch(TqvRoBot& bot, TqvChatLine& line, double sign) {
  double degrees = 0;
  if (!LeadingAmount(line.Argument, degrees)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  // Into the range above -180 up to 180.
  degrees = std::fmod(sign * degrees, 360.0);
  if (degrees > 180) degrees -= 360;
  if (degrees <= -180) degrees += 360;
  bot.TargetState->SetTilt(RoundToInt32(degrees * 10));
  line.DegreeText = DegreeWords(bot.TargetState->GetTiltSigned() / 10.0);
  if (bot.IsVisible()) SendPosition(bot);
}

void ChatPitch(TqvRoBot& bot, TqvChatLine& line) { SetPitch(bot, line, 1); }
void PitchUp(TqvRoBot& bot, TqvChatLine& line) { SetPitch(bot, line, -1); }
void PitchDown(TqvRoBot& bot, TqvChatLine& line) { SetPitch(bot, line, 1); }

void SetAvatarState(TqvRoBot& bot, TqvChatLine& line) {
  static const char* const kStates[][2] = {{"avStateWalk", "avStateFullWalk"}, {"avStateRun", "avStateFullRun"},
                                           {"avStateFly", "avStateFullFly"},   {"avStateSwim", "avStateFullSwim"},
                                           {"avStateFall", "avStateFullFall"}, {"avStateJump", "avStateFullJump"},
                                           {"avStateWarp", "avStateFullWarp"}};
  std::string rest, word;
  SplitAtFirst(line.Argument, " ", rest, word, 1);
  word = Trim(word);
  int state = -1;
  for (int i = 0; i < 7 && state < 0 && !word.empty(); ++i)
    for (const char* key : kStates[i])
      if (SameText(word, bot.Language->GetText(key))) state = i;
  if (state < 0) {
    line.Answer = AnswerPart(line, 0);
  } else if (bot.GetAvatarState() == state) {
    line.Answer = AnswerPart(line, 2);
  } else {
    bot.SetAvatarState(static_cast<std::uint8_t>(state));
  }
}

void LookCompass(TqvRoBot& bot, TqvChatLine& line) {
  const std::string word = Trim(CopyUntilAnyChar(line.Argument, std::string(kSentenceSigns) + " "));
  std::int32_t yaw = 0;
  if (!bot.Language->FindCompassWord(word, yaw)) {
    line.Answer.clear();
    return;
  }
  bot.StopMotion();
  bot.TargetState->SetYaw(yaw);
  // The bot's heading words of this line follow the new heading.
  line.Bot.Rotation = bot.Language->YawText(bot.TargetState->GetYaw());
  FillCompassWords(*bot.Language, line.Bot, bot.TargetState->GetYaw());
  Moved(bot);
}

// ---- walking on and stopping ------------------------------------------------------------------------------

void ChatWalk(TqvRoBot& bot, TqvChatLine& line) {
  if (!SentenceCut(UntrimmedArgument(line)).empty()) return;
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  MakeVisible(bot);
  bot.KeyMotion->Press(TqvMotionKey::Forward);
  bot.KeyMotion->SetWalking(true);
}

void ChatStop(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.KeyMotion->IsMoving() && bot.MotionMode == 0) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
}

}  // namespace

void AddSteppingActions(TqvChatActionTable& table) {
  table.Add("{do_land}", Land);
  table.Add("{do_touch}", Touch);
  table.Add("{do_corner}", Corner);
  table.Add("{do_move_front}", MoveFront);
  table.Add("{do_move_back}", MoveBack);
  table.Add("{do_move_left}", MoveLeft);
  table.Add("{do_move_right}", MoveRight);
  table.Add("{do_move_up}", MoveUp);
  table.Add("{do_move_down}", MoveDown);
  table.Add("{do_set_avatar_state}", SetAvatarState);
  table.Add("{do_set_pitch}", ChatPitch);
  table.Add("{do_set_pitch_up}", PitchUp);
  table.Add("{do_set_pitch_down}", PitchDown);
  table.Add("{do_turn_right}", TurnRight);
  table.Add("{do_turn_left}", TurnLeft);
  table.Add("{do_turn_round}", TurnRound);
  table.Add("{do_look_compass}", LookCompass);
  table.Add("{do_walk}", ChatWalk);
  table.Add("{do_stop}", ChatStop);
}

}  // namespace qv
