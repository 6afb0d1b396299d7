// Chat actions that act on other people - eject them in two steps (arm, then
// fire), click them, whisper or send them a URL, warp or teleport them - and
// that take the bot itself elsewhere: out of the world and back, offline, to
// another universe, to coordinates or a world's entry point, optionally
// joining the speaker there. Moves of the bot set its target and leave the
// rest to the session; work on other people is queued for the tick.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/ejections.h"
#include "people/motion_state.h"
#include "people/response.h"

namespace qv {

namespace {

// ---- the two-step ejection -----------------------------------------------------------------------------

void EjectTarget(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld() || !bot.CanEject()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  const std::string& name = line.Argument;
  if (name.empty()) {
    line.Answer = "?";
    return;
  }
  if (!bot.SetEjectTarget(name, line.Speaker.Key)) {
    line.Answer = AnswerPart(line, 3);
    return;
  }
  const TqvAwPerson& target = *bot.EjectTarget;
  line.Target.Name = target.GetName();
  if (target.GetMinutesAbsent() >= 0) {
    line.MinutesText = IntToStr(target.GetMinutesAbsent());
    line.Answer = AnswerPart(line, 2);
  }
}

// The minutes of "{do_eject_fire_x}" as seconds: computed in 64 bits, so no
// count of minutes wraps into a negative duration, and held to the longest
// ejection.
std::int64_t EjectSeconds(std::int64_t minutes) {
  return std::min<std::int64_t>(minutes * 60, kMaxEjectSeconds);
}

void EjectFire(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld() || !bot.CanEject()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  // Without a target there is nobody whose armer could be compared.
  if (!bot.HasEjectTarget()) {
    line.Answer = AnswerPart(line, 3);
    return;
  }
  TqvAwPerson& target = *bot.EjectTarget;
  // An armer the bot could not name left the key of nobody, which every stranger carries too.
  if (!IsSameAvatarKey(target.GetNote(), line.Speaker.Key)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  if (!bot.IsEjectTargetArmed()) {
    line.Answer = AnswerPart(line, 2);
    return;
  }
  double number = 0;
  // Far beyond a week either way, and 60 times it still fits 64 bits; the cap below decides.
  const std::int64_t minutes =
      LeadingNumber(line.Argument, number) ? static_cast<std::int64_t>(Round(std::clamp(number, -1e17, 1e17))) : 5;
  line.MinutesText = IntToStr(minutes);
  line.Target.Name = target.GetName();
  line.Target.Session = target.GetSession();
  line.Target.Citizen = target.GetCitizen();
  bot.QueueEject(target.GetSession(), target.GetCitizen(), target.GetName(), EjectSeconds(minutes));
  bot.ClearEjectTarget();
}

// ---- clicks, whispers and URLs to people ---------------------------------------------------------------

// The present person named before the first comma (the rest after it, both
// trimmed); nullptr with the answer set when there is none.
const TqvAvatar* NamedPerson(TqvRoBot& bot, TqvChatLine& line, std::string& rest, int notFoundPart) {
  std::string name;
  SplitAtFirst(line.Argument, ",", rest, name, 1);
  if (name.empty()) {
    line.Answer = "?";
    return nullptr;
  }
  const TqvAvatar* person = bot.Avatars->FindByKey(ResolvePersonKey(bot, name, false));
  if (person == nullptr) line.Answer = AnswerPart(line, notFoundPart);
  return person;
}

enum class AvatarMessage { Click, Whisper, Url };

void MessageAvatar(TqvRoBot& bot, TqvChatLine& line, AvatarMessage kind) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 2);
    return;
  }
  std::string rest;
  const TqvAvatar* person = NamedPerson(bot, line, rest, 0);
  if (person == nullptr) return;
  bot.IdentifyByName(person->GetSession(), 0, person->GetName(), bot.GetUniverseName());
  switch (kind) {
    case AvatarMessage::Click: bot.ClickAvatar(person); break;
    case AvatarMessage::Whisper: bot.WhisperToAvatar(person, rest); break;
    case AvatarMessage::Url: {
      if (!bot.CanSendUrl()) {
        line.Answer = AnswerPart(line, 3);
        return;
      }
      std::string target, url;
      SplitAtFirst(rest, ",", target, url, 1);
      if (url.empty()) {
        line.Answer = "?";
        return;
      }
      bot.SendUrlToAvatar(person, url, target, "", false);
      break;
    }
  }
}

// ---- warps and teleports of other people ---------------------------------------------------------------

void MoveAvatar(TqvRoBot& bot, TqvChatLine& line, bool warp) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 3);
    return;
  }
  std::string rest;
  const TqvAvatar* person = NamedPerson(bot, line, rest, 4);
  if (person == nullptr) return;
  line.Target.Session = person->GetSession();
  bot.IdentifyByName(person->GetSession(), 0, person->GetName(), bot.GetUniverseName());
  TqvLocation& place = *bot.MotionProbe;
  place.SetWorld("");
  place.ParseLocation(rest, true);
  auto reply = std::make_unique<TqvResponse>();
  FillReplyAsker(bot, line, *reply);
  reply->Values->Add("na=" + AnswerPart(line, 6));
  reply->Values->Add("warp=" + AnswerPart(line, 1));
  reply->Values->Add("teleport=" + AnswerPart(line, 2));
  reply->Values->Add("error=" + AnswerPart(line, 5));
  reply->Values->Add("norights=" + AnswerPart(line, 7));
  bot.QueueTeleport(person->GetSession(), 0, reply.release(), warp, place.World, place.FormatCoords(),
                    person->GetName());
  // The teleport step answers from the reply record.
  line.Answer = "{void}";
}

// ---- the bot's own moves ---------------------------------------------------------------------------------

void NoteWarpRequester(TqvRoBot& bot, const TqvChatLine& line) {
  bot.WarpRequesterName = line.SpeakerName;
  bot.WarpRequesterSession = line.IsWhisper() ? line.Session : line.IsWorldLine() ? 0 : -1;
}

TDateTime InOneSecond() { return VrtNow() + 1.0 / 86400.0; }

// The target is set; the session goes there.
void CarryOutMove(TqvRoBot& bot) {
  if (bot.IsInWorld() && !bot.WorldChangePending)
    bot.StateChangeNeeded = true;
  else
    bot.ScheduleApply(true, BotStateWorldVisible, InOneSecond());
}

void EjectSelf(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  bot.ExpelRequest = true;
}

void Reenter(TqvRoBot& bot, TqvChatLine&) {
  if (bot.IsInWorld()) bot.ExpelRequest = true;
  bot.ScheduleApply(true, BotStateWorldVisible, InOneSecond());
}

void GoVoid(TqvRoBot& bot, TqvChatLine& line) {
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  bot.TargetState->SetLevel(BotStateVoid);
  bot.DestroyRequest = true;
}

void UniverseWarp(TqvRoBot& bot, TqvChatLine& line) {
  std::string rest, universeText;
  SplitAtFirst(line.Argument, ",", rest, universeText, 1);
  const std::string universe = bot.Facilities ? bot.Facilities->Profiles().ResolveUniverseName(universeText) : "";
  // The login the bot would use there: its own for its universe, else its profile's.
  if (bot.OwnerCitizenFor(universe) < 1) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  TqvLocation& place = *bot.MotionProbe;
  place.Assign(bot.TargetState.get());
  if (!bot.ParseLocation(rest, place)) return;
  if (!bot.TravelTo(universe, &place)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  if (!bot.IsLoggedIn()) bot.FallbackState->Clear();
  bot.StopMotion();
  line.Bot.Universe = bot.GetUniverseName();
  NoteWarpRequester(bot, line);
  line.Answer = ReplaceAll(line.Answer, "{coords}", EscapeVisitorText(rest));
}

void ChatWarp(TqvRoBot& bot, TqvChatLine& line) {
  TqvLocation& place = *bot.MotionProbe;
  place.Assign(bot.TargetState.get());
  std::string text = line.Argument;
  if (!bot.ParseLocation(text, place)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  bot.SaveFallbackState();
  bot.TargetState->CopyPosition(&place, true);
  bot.WorldChangePending = bot.TargetWorldDiffers();
  NoteWarpRequester(bot, line);
  CarryOutMove(bot);
  line.Answer = ReplaceAll(line.Answer, "{coords}", EscapeVisitorText(text));
}

// The origin of the world named by the argument (the target's world when empty).
void TargetGroundZero(TqvRoBot& bot, const TqvChatLine& line) {
  bot.TargetState->SetPositionYaw(0, 0, 0, 0);
  if (!line.Argument.empty()) bot.TargetState->SetWorld(line.Argument);
  bot.WorldChangePending = bot.TargetWorldDiffers();
}

void WarpGroundZero(TqvRoBot& bot, TqvChatLine& line) {
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  bot.SaveFallbackState();
  TargetGroundZero(bot, line);
  if (bot.IsInWorld() && !bot.WorldChangePending && bot.GetBuildNumber() >= 39) {
    // The world's entry point; its altitude is given in tenths of the bot's unit.
    TqvLocation& entry = *bot.MotionProbe;
    std::string text = bot.WorldAttributes.Values("WorldEntryPoint");
    entry.ParseCoords(text);
    entry.SetWorld(bot.TargetState->World);
    entry.SetAltitude(RoundClamped32(static_cast<double>(entry.GetAltitude()) * 10));
    bot.TargetState->CopyPosition(&entry, true);
  }
  NoteWarpRequester(bot, line);
  CarryOutMove(bot);
  line.Answer = ReplaceAll(line.Answer, "{world}", EscapeVisitorText(bot.TargetState->World));
}

// The speaker becomes the followed person, to be joined once the bot has arrived.
void JoinSpeakerAfterMove(TqvRoBot& bot, const TqvChatLine& line) {
  TqvAwPerson& followed = bot.FollowMotion->Person();
  followed.Clear();
  TakeSpeakerIdentity(followed, line);
  bot.SetMotionMode(0);
  TqvMotionState& m = *bot.Motion;
  m.FollowMoving = false;
  m.StopOnArrival = false;
  m.FollowDistance = 0;
  bot.SetupFollowMotion(1, 2, bot.ToAtAngle);
  // Following waits until the bot has arrived.
  bot.SetMotionMode(-2);
  NoteWarpRequester(bot, line);
  CarryOutMove(bot);
}

void WarpGroundZeroJoin(TqvRoBot& bot, TqvChatLine& line) {
  bot.SaveFallbackState();
  TargetGroundZero(bot, line);
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  JoinSpeakerAfterMove(bot, line);
  line.Answer = ReplaceAll(line.Answer, "{world}", EscapeVisitorText(bot.TargetState->World));
  RaiseMotionChanged(bot);
}

void WarpJoin(TqvRoBot& bot, TqvChatLine& line) {
  TqvLocation& place = *bot.MotionProbe;
  place.Assign(bot.TargetState.get());
  std::string text = line.Argument;
  if (!bot.ParseLocation(text, place)) {
    line.Answer = AnswerPart(line, 0);
    return;
  }
  bot.SaveFallbackState();
  bot.TargetState->CopyPosition(&place, true);
  bot.WorldChangePending = bot.TargetWorldDiffers();
  ReleaseFollowedPerson(bot, line);
  bot.StopMotion();
  JoinSpeakerAfterMove(bot, line);
  line.Answer = ReplaceAll(line.Answer, "{coords}", EscapeVisitorText(text));
  RaiseMotionChanged(bot);
}

}  // namespace

void AddModerationActions(TqvChatActionTable& table) {
  table.Add("{do_eject_target_x}", EjectTarget);
  table.Add("{do_eject_fire_x}", EjectFire);
  table.Add("{do_avclick}", [](TqvRoBot& bot, TqvChatLine& line) { MessageAvatar(bot, line, AvatarMessage::Click); });
  table.Add("{do_avwhisper}",
            [](TqvRoBot& bot, TqvChatLine& line) { MessageAvatar(bot, line, AvatarMessage::Whisper); });
  table.Add("{do_avurl}", [](TqvRoBot& bot, TqvChatLine& line) { MessageAvatar(bot, line, AvatarMessage::Url); });
  table.Add("{do_eject}", EjectSelf);
  table.Add("{do_reenter}", Reenter);
  table.Add("{do_void}", GoVoid);
  table.Add("{do_uniwarp}", UniverseWarp);
  table.Add("{do_avwarp}", [](TqvRoBot& bot, TqvChatLine& line) { MoveAvatar(bot, line, true); });
  table.Add("{do_avteleport}", [](TqvRoBot& bot, TqvChatLine& line) { MoveAvatar(bot, line, false); });
  table.Add("{do_warp_gz}", WarpGroundZero);
  table.Add("{do_warp}", ChatWarp);
  table.Add("{do_warp_gz_join}", WarpGroundZeroJoin);
  table.Add("{do_warp_join}", WarpJoin);
}

}  // namespace qv
