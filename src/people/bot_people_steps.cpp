// The tick steps of the user list, chases and motion, and what the people
// handlers ask of following and chasing. Each step does nothing until its
// feature exists (the chat output step is in people/bot_chat_output.cpp, the
// ejection steps in people/bot_ejections.cpp).
#include <cstdlib>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/avatar_identity.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"

namespace qv {

void TqvRoBot::StepUserList() {}
void TqvRoBot::StepBotChase() {}
void TqvRoBot::StepProgramChase() {}
void TqvRoBot::StepBrowserChase() {}
void TqvRoBot::StepGestureSequence() {}
void TqvRoBot::StepWander() {}
void TqvRoBot::StepFollow() {}
void TqvRoBot::StepBlimp() {}
void TqvRoBot::StepWalk() {}
// Travel between worlds and universes comes with the chases; until then it is refused.
bool TqvRoBot::TravelTo(const std::string&, const TqvLocation*) { return false; }

// ---- following, as far as the people handlers need it ------------------------------------------

namespace {
bool FollowTargetSet(const TqvRoBot& bot) { return IsAvatarKey(GetAvatarKey(bot.FollowMotion->Person())); }
}  // namespace

bool TqvRoBot::IsWanderingAroundTarget() const { return FollowTargetSet(*this) && std::abs(MotionMode) == 1; }

bool TqvRoBot::IsBlimpingAroundTarget() const { return FollowTargetSet(*this) && std::abs(MotionMode) == 3; }

void TqvRoBot::CentreOnFollowTarget() {
  if (!FollowTargetSet(*this)) return;
  const TqvAvatar* person = Avatars->FindByKey(GetAvatarKey(FollowMotion->Person()));
  if (person != nullptr) MotionCentre->SetPosition(person->GetNS(), person->GetWE(), person->GetAltitude() + ToAtLevel);
}

// The follow step's own timing joins here with the follow step.
bool TqvRoBot::ResumeFollowing() {
  if (!FollowTargetSet(*this) || !Avatars->IsKeyPresent(GetAvatarKey(FollowMotion->Person()))) return false;
  FollowCatchUp = true;
  BotChaseOn = false;
  ProgramChaseOn = false;
  BrowserChaseOn = false;
  return true;
}

// The chases come with the travel between worlds; until then no crew bot is chased.
bool TqvRoBot::IsCrewBotInUniverse(const std::string&, const std::string&, int&, const std::string&) const {
  return false;
}

void TqvRoBot::StartBotChase(const std::string&) {}

void TqvRoBot::StartBrowserChase() {}

// ---- motion modes and gesture sequences ----------------------------------------------------------

void TqvRoBot::SetMotionMode(std::int32_t mode) {
  if (mode == MotionMode) return;
  MotionMode = mode;
  if (OnMotionChanged) OnMotionChanged(BotNumber);
}

// Following and the watch target end here too once they exist; nothing is followed yet.
bool TqvRoBot::StopMotion() {
  SetMotionMode(0);
  KeyMotion->ReleaseAll();
  return false;
}

bool TqvRoBot::NormalizeGestureSequence(std::string& text) {
  std::string rest;
  for (char c : Trim(text))
    if (c != ' ' || rest.empty() || rest.back() != ' ') rest += c;
  std::string out;
  bool valid = false;
  while (!rest.empty()) {
    std::string pair, gestureText, secondsText;
    SplitAtFirst(rest, ",", rest, pair, 1);
    SplitAtFirst(pair, " ", secondsText, gestureText, 1);
    std::int32_t gesture = 0, seconds = 0;
    if (!TryStrToInt(gestureText, gesture) || gesture < 0) break;
    if (gesture == 0) {
      out += out.empty() ? "0" : ",0";
      break;
    }
    if (!TryStrToInt(secondsText, seconds) || seconds <= 0) break;
    out += (out.empty() ? "" : ",") + IntToStr(gesture) + " " + IntToStr(seconds);
    valid = true;
  }
  text = out;
  return valid;
}

}  // namespace qv
