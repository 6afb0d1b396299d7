// Where a bot is to be and how it moves by keys: TqvUniState (a universe entry
// with its place, the wanted connection level and the avatar state shown),
// TqvKeyMotion (held and released motion keys, stepped once per tick) and
// TqvMessage (the one recorded message a boss can leave with a bot).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/string_list.h"
#include "core/universe_profiles.h"

namespace qv {

class TqvAvatar;
class TqvLocation;

// Connection levels a bot can be asked to reach.
enum TqvBotState : std::uint8_t {
  BotStateVoid = 1,              // no SDK instance wanted
  BotStateUniverse = 2,          // logged in to the universe only
  BotStateWorldInvisible = 3,    // in a world, not shown
  BotStateWorldVisible = 4,      // in a world, shown
};

// A universe entry with its login data and place, plus the connection level the
// session is to reach and the avatar state the bot shows.
class TqvUniState : public TqvUni {
 public:
  // Level void, avatar state 0.
  TqvUniState() = default;
  // The same, with the doubles in the owner's block (see TqvUni).
  explicit TqvUniState(TqvDoubleCoords* ownDoubles) : TqvUni(ownDoubles) {}
  // The same, with the name in the owner's string as well (see TqvUni).
  TqvUniState(TqvDoubleCoords* ownDoubles, std::string* ownName) : TqvUni(ownDoubles, ownName) {}

  // The universe entry emptied, level void, avatar state 0.
  void Clear() override;
  // The universe entry; the avatar state from a TqvAvatar or TqvUniState source,
  // the level only from a TqvUniState source.
  void Assign(const TqvLocation* source) override;

  std::uint8_t GetLevel() const { return level_; }
  // A level of 0 keeps the stored one; either way a world level without a world
  // name becomes BotStateUniverse.
  void SetLevel(std::uint8_t level);
  std::uint8_t GetAvatarState() const { return avatarState_; }
  void SetAvatarState(std::uint8_t state) { avatarState_ = state; }

 private:
  std::uint8_t level_ = BotStateVoid;
  std::uint8_t avatarState_ = 0;
};

// The keys of key-driven motion.
enum class TqvMotionKey { TurnLeft, TurnRight, Forward, Back, Up, Down, Strafe, Run };

// The motion keys and the walking offsets. Kept apart from TqvKeyMotion so
// the owner can hold it among what its tick reads: most ticks find no key
// and step nothing.
struct TqvKeyState {
  static constexpr int kKeys = 8;
  static int Index(TqvMotionKey key) { return static_cast<int>(key); }

  bool IsHeld(TqvMotionKey key) const { return held[Index(key)]; }
  // No key held and none waiting for its release: a step would change nothing.
  bool Idle() const;
  // As TqvKeyMotion::Step.
  bool Step(TqvLocation& state, double walkSpeed, double walkTurn, double runSpeed, double runTurn);

  std::int32_t upperOffset = 0;
  std::int32_t lowerOffset = 0;
  bool walking = true;
  std::array<bool, kKeys> held{};
  std::array<bool, kKeys> released{};
};

// Key-driven motion of a bot: which keys are held, and the altitude band kept
// above the ground while walking (centimetres).
class TqvKeyMotion : public TObject {
 public:
  // Walking, offsets 0, no key held.
  TqvKeyMotion() = default;
  // The state lives where KeepStateIn put it: a copy would share it.
  TqvKeyMotion(const TqvKeyMotion&) = delete;
  TqvKeyMotion& operator=(const TqvKeyMotion&) = delete;

  // From now on the state is kept in that record (it takes the state as it
  // stands); the record must outlive this object's use.
  void KeepStateIn(TqvKeyState* place);
  const TqvKeyState& State() const { return *state_; }

  // Held from now on (a release noted before is forgotten).
  void Press(TqvMotionKey key);
  // Released at the next step, which still moves by the key once.
  void Release(TqvMotionKey key);
  bool IsHeld(TqvMotionKey key) const { return state_->IsHeld(key); }
  // A turn, move or climb key is held (strafe and run alone do not move).
  bool IsMoving() const;
  // Every key up, nothing pending.
  void ReleaseAll();

  // One tick's motion of state. The speeds (metres) and turns (degrees) are
  // already scaled to this tick; run selects the running pair. True when the
  // state moved or turned. Keys released since the last step are let go after it.
  bool Step(TqvLocation& state, double walkSpeed, double walkTurn, double runSpeed, double runTurn) {
    return state_->Step(state, walkSpeed, walkTurn, runSpeed, runTurn);
  }

  bool IsWalking() const { return state_->walking; }
  void SetWalking(bool walking) { state_->walking = walking; }
  std::int32_t GetUpperOffset() const { return state_->upperOffset; }
  void SetUpperOffset(std::int32_t centimetres) { state_->upperOffset = centimetres; }
  std::int32_t GetLowerOffset() const { return state_->lowerOffset; }
  void SetLowerOffset(std::int32_t centimetres) { state_->lowerOffset = centimetres; }

 private:
  TqvKeyState own_;
  TqvKeyState* state_ = &own_;
};

// A recorded message: the text and the person it is meant for.
class TqvMessage : public TObject {
 public:
  TqvMessage();
  ~TqvMessage() override;
  TqvMessage(const TqvMessage&) = delete;
  TqvMessage& operator=(const TqvMessage&) = delete;

  // Empty when no message is recorded.
  std::string Text;
  // Owned; never null.
  std::unique_ptr<TqvAvatar> Destination;
};

}  // namespace qv
