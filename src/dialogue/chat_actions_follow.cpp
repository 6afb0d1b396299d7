// Chat actions that find people with the help of the whole crew, call a crew
// bot to the speaker, and make the bot come to, go to, follow, walk parallel
// to or join a person - at once when the person is in the bot's world, by
// travelling to where another crew bot sees the person, or by chasing the
// owner's local browser.
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_processor.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/motion_state.h"

namespace qv {

namespace {

// How a follow starts: follow (0) or join (1), the facing mode (0 keep, 1 face
// the person, 2 the person's heading plus the facing offset), the angle
// around the person (tenths; below 0: the ToAtAngle setting) and whether the
// follow ends on arrival.
struct FollowForm {
  std::int32_t kind;
  std::int32_t facing;
  std::int32_t angle;
  bool stopOnArrival;
};

constexpr FollowForm kCome{1, 1, 300, true};
constexpr FollowForm kFollow{0, 0, -1, false};
constexpr FollowForm kParallel{1, 2, -1, false};

// The person (the speaker when there is no record) becomes the followed person, with the follow settings.
void StartFollow(TqvRoBot& bot, const TqvChatLine& line, const TqvAvatar* person, const FollowForm& form) {
  TqvAwPerson speaker;
  if (person == nullptr) {
    TakeSpeakerIdentity(speaker, line);
    person = &speaker;
  }
  bot.StartFollowing(*person, form.kind, form.facing, form.angle, form.stopOnArrival);
}

// The speaker: here, else where a crew bot sees him, else through the owner's browser.
void ReachSpeaker(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.CatchUpWithFollowed()) {
    const TqvAvatar* seen = bot.FindCrewAvatarByKey(line.Speaker.Key);
    bool moving = false;
    if (seen != nullptr) {
      TqvLocation& place = *bot.MotionProbe;
      place.CopyPosition(seen, true);
      place.MoveAlongHeading(bot.ToAtDistance / 100.0, 20, 0);
      place.SetYawFloat(bot.TargetState->YawTowards(*seen));
      moving = bot.TravelTo(seen->GetUniverse(), &place);
    } else {
      bot.StartBrowserChase();
      moving = bot.StepBrowserChase();
    }
    line.Answer = AnswerPart(line, moving ? 2 : 3);
  }
  RaiseMotionChanged(bot);
}

void ReachNamed(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.CatchUpWithFollowed()) line.Answer = AnswerPart(line, 3);
  RaiseMotionChanged(bot);
}

// The speaker's own record (present or departed), or nullptr.
const TqvAvatar* SpeakerRecord(TqvRoBot& bot, const TqvChatLine& line, bool& present) {
  return FindSpeakerRecord(bot, line.Session, line.ChatType, line.SpeakerName, present);
}

// The forms on the speaker; the argument must be empty.
void FollowSpeaker(TqvRoBot& bot, TqvChatLine& line, const FollowForm& form) {
  if (!SentenceCut(line.Argument).empty()) {
    line.Answer = "?";
    return;
  }
  ReleaseFollowedPerson(bot, line);
  line.Answered = true;
  bool present = false;
  StartFollow(bot, line, SpeakerRecord(bot, line, present), form);
  ReachSpeaker(bot, line);
}

// The forms on a named person, present or departed.
void FollowNamed(TqvRoBot& bot, TqvChatLine& line, const FollowForm& form, bool watch) {
  std::string name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  const std::string key = ResolvePersonKey(bot, name, true);
  bool present = false;
  const TqvAvatar* found = bot.Avatars->FindByKeyAny(key, present);
  if (found == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  TqvAwPerson person;
  person.CopyFrom(found);
  line.Target.Session = person.GetSession();
  if (!bot.IsFollowing(key)) ReleaseFollowedPerson(bot, line);
  bot.IdentifyAvatar(&person, 0);
  StartFollow(bot, line, &person, form);
  if (watch) bot.WatchTarget->CopyFrom(&person);
  ReachNamed(bot, line);
}

void Come(TqvRoBot& bot, TqvChatLine& line) {
  if (!line.BossStanding) return;
  ReleaseFollowedPerson(bot, line);
  line.Answered = true;
  bool present = false;
  StartFollow(bot, line, SpeakerRecord(bot, line, present), kCome);
  TqvAwPerson& watched = *bot.WatchTarget;
  watched.Clear();
  TakeSpeakerIdentity(watched, line);
  ReachSpeaker(bot, line);
}

// ---- locating and calling ----------------------------------------------------------------------------------

// The target facts of a person the crew sees; the avatar and gesture by name
// only where this bot's definitions are the person's world's.
void FillTarget(TqvRoBot& bot, TqvChatLine& line, const TqvAvatar& person) {
  TqvChatPerson& target = line.Target;
  target.Name = person.GetName();
  target.World = person.World;
  target.Universe = person.GetUniverse();
  FillPlaceWords(*bot.Language, target, person);
  const bool here = bot.IsInWorld() && SameText(person.World, bot.CurrentWorld) &&
                    SameText(person.GetUniverse(), bot.GetUniverseName());
  target.AvatarText = here ? AvatarWords(bot, person.GetAvatarNumber()) : IntToStr(person.GetAvatarNumber());
  target.GestureText = here ? GestureWords(bot, person.GetAvatarNumber(), person.GetGesture())
                            : IntToStr(person.GetGesture());
}

void Locate(TqvRoBot& bot, TqvChatLine& line) {
  std::string name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  std::string seer;
  const TqvAvatar* person = bot.FindCrewAvatarByName(name, "", false, seer);
  if (person == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  FillTarget(bot, line, *person);
  if (seer == bot.BotName) line.Answer = AnswerPart(line, 2);
  line.Answer = ReplaceAll(line.Answer, "{other_botname}", EscapePlainText(seer));
}

void Call(TqvRoBot& bot, TqvChatLine& line) {
  std::string name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  int slot = -1;
  TqvRoBot* other = bot.Facilities && bot.Facilities->FindBotSlot(name, slot) ? bot.Facilities->BotBySlot(slot) : nullptr;
  if (other == nullptr) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  FillTarget(bot, line, *other->GetOwnAvatar());
  // Called all the same: it comes once it is logged in.
  if (!other->IsLoggedIn()) line.Answer = AnswerPart(line, 2);
  std::string botName = other->BotName;
  bool present = false;
  const TqvAvatar* speaker = SpeakerRecord(bot, line, present);
  if (speaker != nullptr && present) {
    // 2 m from the speaker, 20 degrees off his heading, facing him.
    TqvLocation& place = *bot.MotionProbe;
    place.CopyPosition(speaker, false);
    place.SetWorld(bot.CurrentWorld);
    place.MoveAlongHeading(2, 20, 0);
    place.SetYaw(place.YawTowardsPoint(speaker->GetNSFloat(), speaker->GetWEFloat(), place.GetYaw()));
    bot.SendCrewBotTo(botName, &place);
  } else {
    bot.CallCrewBot(botName);
  }
}

// ---- joining through the browser, and stopping ----------------------------------------------------------------

void WorldJoin(TqvRoBot& bot, TqvChatLine& line) {
  TqvLocation& place = *bot.MotionProbe;
  place.Assign(bot.TargetState.get());
  std::string text = line.Argument;
  const bool accepted = bot.ParseLocation(text, place) && !SameText(place.World, bot.TargetState->World) &&
                        (!bot.HasChaseTarget() || bot.IsChaseTarget(line.Speaker.Key));
  if (!accepted) {
    line.Answer = "?";
    return;
  }
  const std::string world = place.World;
  if (bot.IsFollowing(line.Speaker.Key)) bot.StopFollowing();
  line.Answered = true;
  TqvAwPerson& chased = *bot.ChasePerson;
  chased.Clear();
  TakeSpeakerIdentity(chased, line);
  bot.StartBrowserJoin(world);
  line.Answer = ReplaceAll(line.Answer, "{world}", EscapeVisitorText(world));
  RaiseMotionChanged(bot);
}

void StopFollowing(TqvRoBot& bot, TqvChatLine& line) {
  const std::string key = GetAvatarKey(bot.FollowMotion->Person());
  if (bot.MotionMode == 2 && key != line.Speaker.Key) bot.WhisperDeparture(key);
  if (bot.MotionMode == 2) bot.SetMotionMode(0);
  if (!bot.StopFollowing()) line.Answer = AnswerPart(line, 0);
  RaiseMotionChanged(bot);
}

}  // namespace

void AddFollowActions(TqvChatActionTable& table) {
  table.Add("{do_locate}", Locate);
  table.Add("{do_call}", Call);
  table.Add("{do_come}", Come);
  table.Add("{do_goto_x}", [](TqvRoBot& bot, TqvChatLine& line) { FollowNamed(bot, line, kCome, true); });
  table.Add("{do_follow_me}", [](TqvRoBot& bot, TqvChatLine& line) { FollowSpeaker(bot, line, kFollow); });
  table.Add("{do_follow_x}", [](TqvRoBot& bot, TqvChatLine& line) { FollowNamed(bot, line, kFollow, false); });
  table.Add("{do_parallel_me}", [](TqvRoBot& bot, TqvChatLine& line) { FollowSpeaker(bot, line, kParallel); });
  table.Add("{do_parallel_x}", [](TqvRoBot& bot, TqvChatLine& line) { FollowNamed(bot, line, kParallel, false); });
  table.Add("{do_world_join}", WorldJoin);
  table.Add("{do_stop_following}", StopFollowing);
}

}  // namespace qv
