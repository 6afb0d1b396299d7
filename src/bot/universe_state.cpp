/*
 * Holds a bot's universe state and turns held motion keys into movement. Key presses and releases
 * only set flags; each step reads them, moves and turns the given location, then drops the
 * released keys.
 */
#include "bot/universe_state.h"

#include <cmath>

#include "core/location.h"
#include "people/avatar.h"

namespace qv {

// ---- TqvUniState ---------------------------------------------------------------------

void TqvUniState::Clear() {
  TqvUni::Clear();
  level_ = BotStateVoid;
  avatarState_ = 0;
}

// An avatar supplies its state but leaves the level alone; another universe state supplies both.
void TqvUniState::Assign(const TqvLocation* source) {
  if (source == nullptr || source == this) return;
  TqvUni::Assign(source);
  if (auto* avatar = dynamic_cast<const TqvAvatar*>(source)) {
    avatarState_ = avatar->GetState();
  } else if (auto* state = dynamic_cast<const TqvUniState*>(source)) {
    avatarState_ = state->avatarState_;
    level_ = state->level_;
  }
}

void TqvUniState::SetLevel(std::uint8_t level) {
  // Zero keeps the current level, yet the world check below still runs. Set World first, or a
  // world level falls back to BotStateUniverse.
  if (level != 0) level_ = level;
  if (World.empty() && (level_ == BotStateWorldInvisible || level_ == BotStateWorldVisible))
    level_ = BotStateUniverse;
}

// ---- TqvKeyState and TqvKeyMotion ------------------------------------------------------------

bool TqvKeyState::Idle() const {
  for (int i = 0; i < kKeys; ++i)
    if (held[i] || released[i]) return false;
  return true;
}

// Held keys carry over by the copy. The place stays in use afterwards, so it must outlive this
// use.
void TqvKeyMotion::KeepStateIn(TqvKeyState* place) {
  *place = *state_;
  state_ = place;
}

void TqvKeyMotion::Press(TqvMotionKey key) {
  state_->held[TqvKeyState::Index(key)] = true;
  state_->released[TqvKeyState::Index(key)] = false;
}

// The key stays held until the next step ends, so a quick tap still moves once.
void TqvKeyMotion::Release(TqvMotionKey key) { state_->released[TqvKeyState::Index(key)] = true; }

bool TqvKeyMotion::IsMoving() const {
  return IsHeld(TqvMotionKey::TurnLeft) || IsHeld(TqvMotionKey::TurnRight) || IsHeld(TqvMotionKey::Forward) ||
         IsHeld(TqvMotionKey::Back) || IsHeld(TqvMotionKey::Up) || IsHeld(TqvMotionKey::Down);
}

// Takes effect at once, without the last step a normal release allows.
void TqvKeyMotion::ReleaseAll() {
  state_->held.fill(false);
  state_->released.fill(false);
}

bool TqvKeyState::Step(TqvLocation& state, double walkSpeed, double walkTurn, double runSpeed, double runTurn) {
  bool run = IsHeld(TqvMotionKey::Run);
  double speed = run ? runSpeed : walkSpeed;
  double turn = run ? runTurn : walkTurn;
  double horizontal = 0, bearing = 0, vertical = 0, elevation = 0, rotation = 0;

  bool forward = IsHeld(TqvMotionKey::Forward), back = IsHeld(TqvMotionKey::Back);
  if (forward != back) {
    horizontal = speed;
    bearing = forward ? 0 : 180;
  }
  bool up = IsHeld(TqvMotionKey::Up), down = IsHeld(TqvMotionKey::Down);
  if (up != down) {
    vertical = speed;
    elevation = up ? 90 : -90;
  }
  bool left = IsHeld(TqvMotionKey::TurnLeft), right = IsHeld(TqvMotionKey::TurnRight);
  if (left != right) {
    if (IsHeld(TqvMotionKey::Strafe)) {
      horizontal = speed;
      // Replaces the forward or back bearing, so strafing wins over both.
      bearing = left ? 90 : -90;
    } else {
      // The move comes before the turn, so the bearing includes it: back and left with a turn of
      // 10 gives bearing 190, rotation 10.
      bearing += left ? turn : -turn;
      rotation = left ? turn : -turn;
    }
  }

  // With up or down held the elevation is a right angle, so a forward-and-up
  // step climbs the whole distance.
  double distance = std::sqrt(horizontal * horizontal + vertical * vertical);
  // Turning on the spot has distance 0 but still counts as moved.
  bool moved = distance >= 0.01 || std::fabs(rotation) >= 0.01;
  if (moved) {
    state.MoveAlongHeading(distance, bearing, elevation);
    state.Turn(rotation);
  }

  // Runs even without movement, so releases never linger.
  for (int i = 0; i < kKeys; ++i) {
    held[i] = held[i] && !released[i];
    released[i] = false;
  }
  return moved;
}

// ---- TqvMessage --------------------------------------------------------------------------

TqvMessage::TqvMessage() : Destination(std::make_unique<TqvAvatar>()) {}

TqvMessage::~TqvMessage() = default;

}  // namespace qv
