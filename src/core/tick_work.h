// What a bot's tick has waiting, kept in one dense word per bot: a step with
// nothing to do is passed over without touching the object that would do it.
// Whoever gives a step work sets its bit; the step clears it when it finds
// itself idle. A step whose work comes due by the clock keeps its earliest
// due time here as well.
#pragma once

#include <cstdint>
#include <limits>

#include "core/string_list.h"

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
  kTickEjections = 1u << 11,    // ejection records to add, remove or look up
  kTickPeopleQueue = 1u << 12,  // ejects, avatar clicks, teleports or URLs queued
  kTickBotgrams = 1u << 13,     // botgrams queued
  kTickReports = 1u << 14,      // report lines for the outbox, or a count of dropped ones
  kTickDeeJay = 1u << 15,       // the DJ plays or was changed
  kTickTrivia = 1u << 16,       // a game runs, waits or is held, or a loader ended
  kTickLists = 1u << 17,        // command lines or lines from the crew waiting in the bot's lists
  kTickObjectClicks = 1u << 18,  // object clicks queued
  kTickOutput = 1u << 19,        // speech, whispers, console messages or avatar changes queued, or text lists run
  kTickConsole = 1u << 20,       // console messages queued (set with kTickOutput)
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
  // Where the bot stood when the terrainer went idle: a bot that moves has it look again.
  double terrainIdleNs = 0, terrainIdleWe = 0;
  // The earliest clock tick (ms) at which a bot log's oldest buffered line is old enough to write.
  std::int64_t logFlushDueMs = std::numeric_limits<std::int64_t>::min();
  // The instance the DJ was last ticked with.
  std::int32_t deeJayInstance = 0;

  bool Has(std::uint32_t bit) const { return (bits & bit) != 0; }
  void Set(std::uint32_t bit) { bits |= bit; }
  void Clear(std::uint32_t bit) { bits &= ~bit; }
};

// An object's way to tell its owner's tick it has work (one bit or more);
// an object without an owner (a test's, a tool's) holds an empty one.
class TqvTickWake {
 public:
  TqvTickWake() = default;
  TqvTickWake(TqvTickWork* work, std::uint32_t bits) : work_(work), bits_(bits) {}
  void operator()() const {
    if (work_) work_->Set(bits_);
  }

 private:
  TqvTickWork* work_ = nullptr;
  std::uint32_t bits_ = 0;
};

// A list of the bot that its tick waits on: every line added wakes the step
// that takes it, whichever way it comes in.
template <class List>
class TqvTickList : public List {
 public:
  using List::List;
  void SetTickWake(TqvTickWake wake) { wake_ = wake; }

 protected:
  void LinesAdded() override { wake_(); }

 private:
  TqvTickWake wake_;
};

}  // namespace qv
