// What a bot's tick has waiting, kept in one dense word per bot: a step with
// nothing to do is passed over without touching the object that would do it.
// Whoever gives a step work sets its bit; the step clears it when it finds
// itself idle. A step whose work comes due by the clock keeps its earliest
// due time here as well.
#pragma once

#include <cstdint>
#include <limits>

namespace qv {

enum TickWorkBit : std::uint32_t {
  kTickScript = 1u << 0,        // the script's main body, its entry checks or an answered input
  kTickScriptEvents = 1u << 1,  // queued error events of the script
  kTickQuery = 1u << 2,         // the property query: a request to send or an answer awaited
  kTickLinkEvents = 1u << 3,    // records of the link's clients waiting for the script
  kTickUserList = 1u << 4,      // the user list is wanted or a request is to be sent
  kTickGestures = 1u << 5,      // a gesture sequence runs
  kTickClient = 1u << 6,        // the TCP client: events, a connection, or one to make
  kTickMason = 1u << 7,         // building requests queued or a collection being fed
  kTickWorldJobs = 1u << 8,     // a trash, destroy or build job whose end is watched
  kTickGround = 1u << 9,        // the terrain cache changed: the kept ground height may be stale
  kTickTerrain = 1u << 10,      // the terrainer: a job, an answer, a change, or its settings moved
};

// The last landing height the state step asked for, with what it was asked
// for: a bot standing still asks the same every tick. Valid while the
// terrain has not changed (kTickGround clear).
struct TqvGroundMemo {
  bool valid = false;
  std::int32_t offset = 0;
  std::int32_t height = 0;
  double ns = 0, we = 0, yaw = 0;

  bool Holds(double atNs, double atWe, double atYaw, std::int32_t atOffset) const {
    return valid && ns == atNs && we == atWe && yaw == atYaw && offset == atOffset;
  }
  void Keep(double atNs, double atWe, double atYaw, std::int32_t atOffset, std::int32_t answer) {
    *this = {true, atOffset, answer, atNs, atWe, atYaw};
  }
};

struct TqvTickWork {
  static constexpr double kNeverDue = std::numeric_limits<double>::infinity();
  // Everything is looked at once: a step clears its own bit when idle.
  std::uint32_t bits = ~0u;
  // The earliest script timer (program clock).
  double scriptTimerDue = kNeverDue;
  TqvGroundMemo ground;
  // Where the bot stood when the terrainer went idle: a bot that moves has it look again.
  double terrainIdleNs = 0, terrainIdleWe = 0;

  bool Has(std::uint32_t bit) const { return (bits & bit) != 0; }
  void Set(std::uint32_t bit) { bits |= bit; }
  void Clear(std::uint32_t bit) { bits &= ~bit; }
};

// An object's way to tell its owner's tick it has work; an object without an
// owner (a test's, a tool's) holds an empty one.
class TqvTickWake {
 public:
  TqvTickWake() = default;
  TqvTickWake(TqvTickWork* work, std::uint32_t bit) : work_(work), bit_(bit) {}
  void operator()() const {
    if (work_) work_->Set(bit_);
  }

 private:
  TqvTickWork* work_ = nullptr;
  std::uint32_t bit_ = 0;
};

}  // namespace qv
