// Chat actions that tune how the bot follows people: the distance kept, the
// side and heading, the height above the person, the step speed, hurrying and
// the band above the ground. Each changes the bot's setting; while the bot
// follows (mode 2) the running follow takes it at once and catches up again.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"

namespace qv {

namespace {

// Metres in units with the fraction dropped (a hair of floating-point error
// below a whole unit still counts as that unit).
std::int32_t TruncatedUnits(double metres) { return TruncTolerant(metres * 100); }

// While following, the running follow takes the value and catches up again.
void UpdateWhileFollowing(TqvRoBot& bot, const std::function<void(TqvBotMotion&)>& set) {
  if (bot.MotionMode != 2) return;
  set(*bot.FollowMotion);
  bot.ResumeFollowing();
}

void SetLevel(TqvRoBot& bot, std::int32_t level) {
  bot.ToAtLevel = level;
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) { m.SetLevel(bot.ToAtLevel); });
}

void LevelBy(TqvRoBot& bot, TqvChatLine& line, double sign) {
  double metres = 0;
  if (!LeadingAmount(line.Argument, metres)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  SetLevel(bot, TruncatedUnits(sign * metres));
}

void Level(TqvRoBot& bot, TqvChatLine& line) {
  double metres = 0;
  SetLevel(bot, LeadingAmount(line.Argument, metres) ? TruncatedUnits(metres) : 0);
}

void SetToRadius(TqvRoBot& bot, TqvChatLine& line) {
  double metres = 0;
  if (!LeadingAmount(line.Argument, metres)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.ToAtDistance = TruncatedUnits(std::fabs(metres));
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) { m.SetDistance(bot.ToAtDistance); });
}

void SetToStep(TqvRoBot& bot, TqvChatLine& line) {
  double speed = 0;
  // A step of 10 units a second or less would leave the bot standing.
  if (!LeadingAmount(line.Argument, speed) || !(std::fabs(speed) * 100 > 10)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.ToStepH = TruncatedUnits(std::fabs(speed));
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) { m.SetStep(bot.ToStepH); });
}

void SetHurry(TqvRoBot& bot, bool hurry) {
  bot.JoinHurry = hurry ? 1 : 0;
  bot.Fly = hurry;
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) { m.SetHurry(bot.JoinHurry); });
}

void Clamp(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  std::string rest = line.Argument;
  double low = 0, high = 0;
  if (CutNumberWord(rest, low)) {
    bot.ToTerrainMinAltitude = MetresToUnits(low);
    // One number: a fixed height above the ground.
    bot.ToTerrainMaxAltitude = CutNumberWord(rest, high) ? MetresToUnits(high) : bot.ToTerrainMinAltitude;
  }
  bot.ToTerrainOn = true;
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) {
    m.SetTerrainMinAlt(bot.ToTerrainMinAltitude);
    m.SetTerrainMaxAlt(bot.ToTerrainMaxAltitude);
    m.SetTerrainSensing(bot.ToTerrainOn);
  });
  if (!bot.IsTerrainEnabled()) line.Answer = AnswerPart(line, 2);
}

void Unclamp(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.ToTerrainOn = false;
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) { m.SetTerrainSensing(bot.ToTerrainOn); });
  if (!bot.IsTerrainEnabled()) line.Answer = AnswerPart(line, 2);
}

void SetAngle(TqvRoBot& bot, std::int32_t tenths) {
  bot.ToAtAngle = tenths;
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) { m.SetAngle(bot.ToAtAngle); });
}

// sign: -1 for the right side, +1 for the left.
void SetSide(TqvRoBot& bot, TqvChatLine& line, double sign) {
  double degrees = 0;
  if (!LeadingAmount(line.Argument, degrees)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  SetAngle(bot, RoundToInt32(NormalizeTenthsF(sign * degrees * 10)));
  line.DistanceText = FormatFloat("########0.00", 0);
  line.DegreeText = FormatFloat("########0.0", degrees);
}

void SetRotation(TqvRoBot& bot, TqvChatLine& line) {
  double degrees = 0;
  if (!LeadingAmount(line.Argument, degrees)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.ToAtFacing = RoundToInt32(NormalizeTenthsF(degrees * 10));
  UpdateWhileFollowing(bot, [&](TqvBotMotion& m) { m.SetFacing(bot.ToAtFacing); });
  line.DistanceText = FormatFloat("########0.00", 0);
  line.DegreeText = FormatFloat("########0.0", degrees);
}

}  // namespace

void AddFollowSettingActions(TqvChatActionTable& table) {
  table.Add("{do_level_up}", [](TqvRoBot& bot, TqvChatLine& line) { LevelBy(bot, line, 1); });
  table.Add("{do_level_down}", [](TqvRoBot& bot, TqvChatLine& line) { LevelBy(bot, line, -1); });
  table.Add("{do_level}", Level);
  table.Add("{do_set_to_radius_h}", SetToRadius);
  table.Add("{do_set_to_step_h}", SetToStep);
  table.Add("{do_fly}", [](TqvRoBot& bot, TqvChatLine&) { SetHurry(bot, true); });
  table.Add("{do_slow}", [](TqvRoBot& bot, TqvChatLine&) { SetHurry(bot, false); });
  table.Add("{do_clamp}", Clamp);
  table.Add("{do_unclamp}", Unclamp);
  table.Add("{do_set_to_right_side}", [](TqvRoBot& bot, TqvChatLine& line) { SetSide(bot, line, -1); });
  table.Add("{do_set_to_left_side}", [](TqvRoBot& bot, TqvChatLine& line) { SetSide(bot, line, 1); });
  table.Add("{do_set_to_right}", [](TqvRoBot& bot, TqvChatLine&) { SetAngle(bot, 2700); });
  table.Add("{do_set_to_rotation}", SetRotation);
  table.Add("{do_set_to_left}", [](TqvRoBot& bot, TqvChatLine&) { SetAngle(bot, 900); });
}

}  // namespace qv
