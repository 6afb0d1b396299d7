// The bot's small services between its core and the people around it:
// messages to single persons (a console message where the person's browser
// shows one and the bot sees the whole world, else a whisper) and the names of
// the world's avatar definitions, and the avatar state the bot shows. The
// bot's other hooks and look-ups join here.
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/numbers.h"
#include "people/avatar.h"
#include "people/chat_output.h"
#include "people/avatar_register.h"
#include "people/avatars_dat.h"

namespace qv {

namespace {
// Blue in the platform's blue-green-red order.
constexpr std::int32_t kMessageBlue = 0xFF0000;
}  // namespace

void TqvRoBot::QueueAvatarChange(const TqvAvatar* avatar, std::int32_t avatarNumber, std::int32_t gesture) {
  if (avatar == nullptr) return;
  QueueAvatarChangeFor(avatar->GetSession(), avatarNumber, gesture, avatar->GetName());
}

void TqvRoBot::QueueAvatarChangeFor(std::int32_t session, std::int32_t avatarNumber, std::int32_t gesture,
                                    const std::string& name) {
  TStringList& queue = Output->AvatarChangeQueue;
  // Bounded like the other output queues; the drop is noted once until the queue has room again.
  if (queue.Count() >= kMaxQueuedOutputs) {
    if (!avatarChangesDropped_)
      LogTechMessage(BotName + " has " + IntToStr(kMaxQueuedOutputs) + " avatar changes waiting: the change of " +
                     name + " dropped");
    avatarChangesDropped_ = true;
    return;
  }
  avatarChangesDropped_ = false;
  queue.Add(Format("%d %d %d %s", session, avatarNumber, gesture, name));
}

void TqvRoBot::MessageToAvatar(const TqvAvatar* avatar, const std::string& text) {
  if (avatar == nullptr) return;
  if (IsGlobalModeActive() && SupportsConsoleMessages(avatar))
    ConsoleMessageToAvatar(avatar, text, kMessageBlue, false, true, true);
  else
    WhisperToAvatar(avatar, text);
}

void TqvRoBot::MessageToSession(std::int32_t session, const std::string& name, const std::string& text) {
  const TqvAvatar* avatar = Avatars->FindBySession(session, LoggedInUniverse);
  if (avatar == nullptr) return;
  if (IsGlobalModeActive() && SupportsConsoleMessages(avatar))
    QueueConsoleMessage(session, name, text, kMessageBlue, false, true, true);
  else
    Whisper(session, name, text);
}

void TqvRoBot::SetAvatarState(std::uint8_t state) {
  if (state == TargetState->GetAvatarState()) return;
  TargetState->SetAvatarState(state);
  if (OnAvatarStateChanged) OnAvatarStateChanged(BotNumber);
  if (IsVisible()) StateChangeNeeded = true;
}

bool TqvRoBot::HasAvatarList() const { return IsInWorld() && AvatarsDat && AvatarsDat->IsLoaded(); }

std::string TqvRoBot::GetAvatarTypeName(std::int32_t avatarNumber) const {
  return AvatarsDat ? AvatarsDat->GetAvatarName(avatarNumber) : std::string();
}

// The search of the browsers' caches comes with the bot's other hooks; until
// then a world whose archive gave no avatars keeps the definitions it had.
void TqvRoBot::LoadAvatarsFromBrowserCache(const std::string&) {}

}  // namespace qv
