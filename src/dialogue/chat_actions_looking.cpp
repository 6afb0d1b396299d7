// Chat actions that turn the bot towards or away from a person and keep it
// noticing that person, make it look ahead again, name its bosses, and tell
// where the speaker, a named person or the bot is, with the distance and
// direction in the bot's language.
#include <cmath>
#include <cstdint>
#include <string>

#include "bot/bot_records.h"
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
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/owner_register.h"

namespace qv {

namespace {

// The heading from the bot's target place to the point, in whole tenths.
std::int32_t HeadingTowards(const TqvRoBot& bot, const TqvLocation& point) {
  double angle = 0, radius = 0;
  // The north-south difference goes in as the first coordinate and west-east as the second, both
  // as point minus bot, so the angle runs from the bot to the point. The radius is not used.
  PolarFromRect(angle, radius, point.GetNSFloat() - bot.TargetState->GetNSFloat(),
                point.GetWEFloat() - bot.TargetState->GetWEFloat());
  return RadiansToTenths(angle);
}

// The person becomes the watched one; the bot faces it (or turns its back).
void ChatWatch(TqvRoBot& bot, const TqvAvatar& person, bool away) {
  // The old watch is dropped before the new person is taken over, and the look-away mark is set
  // after the copy so that it belongs to the new person.
  bot.ClearWatchTarget();
  bot.WatchTarget->CopyFrom(&person);
  bot.WatchTarget->SetLookAway(away);
  // Headings are in tenths of a degree, so 1800 is half a turn: a person at heading 900 gives 900
  // when facing and 2700 with the back turned.
  bot.TargetState->SetYaw(HeadingTowards(bot, person) + (away ? 1800 : 0));
  // Changes the running follow's facing mode as well; LookAhead puts it to 2 again.
  if (away) bot.FollowMotion->SetFacingMode(1);
  bot.StateChangeNeeded = true;
  RaiseMotionChanged(bot);
}

// Words left over after the sentence cut mean the request was not simply about the speaker; the
// answer is then emptied and the bot does not turn.
void LookAtSpeaker(TqvRoBot& bot, TqvChatLine& line, bool away) {
  if (!SentenceCut(line.Argument).empty()) {
    line.Answer.clear();
    return;
  }
  bool present = false;
  const TqvAvatar* speaker = FindSpeakerRecord(bot, line.Session, line.ChatType, line.SpeakerName, present);
  // A record alone is not enough, because the lookup can also return someone who has left; the
  // line's own SpeakerPresent decides.
  if (speaker == nullptr || !line.SpeakerPresent) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  ChatWatch(bot, *speaker, away);
}

void LookAtNamed(TqvRoBot& bot, TqvChatLine& line, bool away) {
  std::string name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  bool present = false;
  // Searches present and departed people alike, and the present flag is deliberately not
  // consulted.
  const TqvAvatar* person = bot.Avatars->FindByKeyAny(ResolvePersonKey(bot, name, true), present);
  if (person == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  // Someone who left is looked for where he was last seen.
  ChatWatch(bot, *person, away);
}

// Flips the mark on the person already being watched. Unlike ChatWatch it sets no yaw itself, and
// without a watched person it answers with part 0.
void LookAway(TqvRoBot& bot, TqvChatLine& line) {
  if (bot.HasWatchTarget())
    bot.WatchTarget->SetLookAway(true);
  else
    line.Answer = AnswerPart(line, 0);
  RaiseMotionChanged(bot);
}

void LookAhead(TqvRoBot& bot, TqvChatLine& line) {
  // The name must be read before the watch target is cleared, because the answer may still mention
  // that person.
  line.Target.Name = bot.WatchTarget->GetName();
  bot.ClearWatchTarget();
  // The offset is zeroed both in the bot's setting and in the running follow, so that the two
  // agree. With mode 2 the bot then takes the followed person's own heading.
  bot.ToAtFacing = 0;
  bot.FollowMotion->SetFacing(0);
  bot.FollowMotion->SetFacingMode(2);
  bool present = false;
  const TqvAvatar* speaker = FindSpeakerRecord(bot, line.Session, line.ChatType, line.SpeakerName, present);
  if (speaker != nullptr && line.SpeakerPresent) {
    // Ahead means the way the speaker is looking: the bot copies his yaw instead of turning
    // towards him. Without a present speaker the yaw stays, but the watch and the facing offset
    // are already reset.
    bot.TargetState->SetYaw(speaker->GetYaw());
    bot.StateChangeNeeded = true;
  } else {
    line.Answer = AnswerPart(line, 0);
  }
  RaiseMotionChanged(bot);
}

// Ends the watch but leaves the yaw and the follow's facing as they are, which is the difference
// from LookAhead.
void StopLooking(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.HasWatchTarget()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  line.Target.Name = bot.WatchTarget->GetName();
  bot.ClearWatchTarget();
  RaiseMotionChanged(bot);
}

// ---- bosses --------------------------------------------------------------------------------------------

void SayBoss(TqvRoBot& bot, TqvChatLine& line) {
  const std::string universe = bot.GetUniverseName();
  const TqvOwnerRegister& owners = *bot.Owners;
  const std::int32_t count = owners.CountOwners(universe);
  // No owners in this universe wins over a temporary boss, and a temporary boss wins over the
  // choice between one owner (part 1) and several (part 2).
  if (count == 0)
    line.Answer = AnswerPart(line, 0);
  else if (owners.HasTempBoss() && owners.IsTempBossInUniverse(universe))
    line.Answer = AnswerPart(line, 3);
  else
    line.Answer = AnswerPart(line, count == 1 ? 1 : 2);
  std::int32_t listed = 0;
  std::string ownersText, bossText;
  bool bossSet = false;
  owners.OwnersText(bot.Language->GetText("And"), listed, ownersText, universe);
  owners.TempBossText(bossSet, universe, bossText);
  // The names go in after the part is chosen, since choosing a part replaces the whole answer.
  line.Answer = ReplaceAll(line.Answer, "{boss1}", EscapeVisitorText(ownersText));
  line.Answer = ReplaceAll(line.Answer, "{boss2}", EscapeVisitorText(bossText));
}

// ---- positions -----------------------------------------------------------------------------------------

// The three distance tokens for a place seen from the speaker: how far and in
// which direction (compass and relative to where he looks), in three
// dimensions, and how much higher or lower.
void FillDistances(TqvRoBot& bot, TqvChatLine& line, const TqvLocation& place, const TqvLocation& speaker) {
  double horizontal = 0, distance = 0, azimuth = 0;
  // Positive when the place is higher than the speaker.
  const double height = place.GetAltitudeFloat() - speaker.GetAltitudeFloat();
  DistancesAndAzimuth(horizontal, distance, azimuth, place.GetNSFloat() - speaker.GetNSFloat(),
                      place.GetWEFloat() - speaker.GetWEFloat(), height);
  // Direction as the speaker sees it: azimuth 900 with his yaw at 300 gives 600, and azimuth 300
  // with yaw 900 gives -600. The sign is passed on unwrapped.
  const std::int32_t relative = RoundClamped32(RadiansToTenthsF(azimuth) - speaker.GetYaw());
  const TBrainLanguage& words = *bot.Language;
  line.DistanceText = words.DistanceDirectionText(RoundClamped32(horizontal), RadiansToTenths(azimuth), relative);
  // The straight-line distance includes the height: 400 across and 300 up gives 500. This token
  // and the next are replaced in the answer itself, so the caller must have chosen its part
  // before.
  line.Answer = ReplaceAll(line.Answer, "{distance_3d}", EscapePlainText(words.MetresText(RoundClamped32(distance))));
  line.Answer =
      ReplaceAll(line.Answer, "{distance_v}", EscapePlainText(words.HeightDifferenceText(RoundClamped32(height))));
}

// Without the speaker's place the distances mean nothing.
void UnknownDistances(TqvChatLine& line) {
  line.DistanceText = "?";
  line.Answer = ReplaceAll(line.Answer, "{distance_3d}", "?");
  line.Answer = ReplaceAll(line.Answer, "{distance_v}", "?");
}

// The speaker's record while he is present; nullptr otherwise.
const TqvAvatar* PresentSpeaker(TqvRoBot& bot, const TqvChatLine& line) {
  bool present = false;
  const TqvAvatar* speaker = FindSpeakerRecord(bot, line.Session, line.ChatType, line.SpeakerName, present);
  // Callers can treat nullptr as both "not found" and "has left".
  return line.SpeakerPresent ? speaker : nullptr;
}

void SayPositionOfSpeaker(TqvRoBot& bot, TqvChatLine& line) {
  if (!SentenceCut(line.Argument).empty()) {
    line.Answer.clear();
    return;
  }
  // When both checks pass, the answer stays as it came in. An absent speaker is reported before a
  // bot that is in no world.
  if (PresentSpeaker(bot, line) == nullptr)
    line.Answer = AnswerPart(line, 0);
  else if (!bot.IsInWorld())
    line.Answer = AnswerPart(line, 2);
}

void SayPositionOfNamed(TqvRoBot& bot, TqvChatLine& line) {
  std::string name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  const std::string key = ResolvePersonKey(bot, name, false);
  // MotionProbe is a scratch place shared with other actions, such as Call and WorldJoin, so its
  // content must be used up within this action.
  TqvLocation& place = *bot.MotionProbe;
  std::int32_t avatarNumber = 0, gesture = 0;
  const TqvAvatar* person = bot.Avatars->FindByKey(key);
  // Both the record and a current position are needed; unlike LookAtNamed, this lookup does not go
  // through FindByKeyAny.
  if (person == nullptr || !bot.GetAvatarPosition(key, place, avatarNumber, gesture)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  TqvChatPerson& target = line.Target;
  target.Name = person->GetName();
  target.World = bot.CurrentWorld;
  target.Universe = bot.GetUniverseName();
  FillPlaceWords(*bot.Language, target, place);
  // Avatar and gesture words come from the definitions of the bot's own world, so anywhere else
  // the bare numbers are given.
  const bool here = bot.IsInWorld() && SameText(place.World, bot.CurrentWorld) &&
                    SameText(person->GetUniverse(), bot.LoggedInUniverse);
  target.AvatarText = here ? AvatarWords(bot, avatarNumber) : IntToStr(avatarNumber);
  target.GestureText = here ? GestureWords(bot, avatarNumber, gesture) : IntToStr(gesture);
  const TqvAvatar* speaker = PresentSpeaker(bot, line);
  // In a world: part 1 with a present speaker, 2 without. Outside a world: 3 and 4. The part must
  // be set before the distance tokens are filled in below.
  const int part = bot.IsInWorld() ? (speaker ? 1 : 2) : (speaker ? 3 : 4);
  line.Answer = AnswerPart(line, part);
  if (speaker)
    FillDistances(bot, line, place, *speaker);
  else
    UnknownDistances(line);
}

void SayPositionOfBot(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 2);
    return;
  }
  const TqvAvatar* speaker = PresentSpeaker(bot, line);
  if (speaker == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  // Measured from the speaker to the bot's target place, the same place HeadingTowards starts
  // from.
  FillDistances(bot, line, *bot.TargetState, *speaker);
}

}  // namespace

void AddLookingActions(TqvChatActionTable& table) {
  // The four look actions on a person share two functions; the last argument says whether the bot
  // turns its back.
  table.Add("{do_look_at_me}", [](TqvRoBot& bot, TqvChatLine& line) { LookAtSpeaker(bot, line, false); });
  table.Add("{do_look_at_x}", [](TqvRoBot& bot, TqvChatLine& line) { LookAtNamed(bot, line, false); });
  table.Add("{do_look_away_from_me}", [](TqvRoBot& bot, TqvChatLine& line) { LookAtSpeaker(bot, line, true); });
  table.Add("{do_look_away_from_x}", [](TqvRoBot& bot, TqvChatLine& line) { LookAtNamed(bot, line, true); });
  table.Add("{do_look_away}", LookAway);
  table.Add("{do_look_ahead}", LookAhead);
  table.Add("{do_stop_looking}", StopLooking);
  table.Add("{do_say_boss}", SayBoss);
  table.Add("{do_say_pos_me}", SayPositionOfSpeaker);
  table.Add("{do_say_pos_x}", SayPositionOfNamed);
  table.Add("{do_say_pos}", SayPositionOfBot);
}

}  // namespace qv
