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
};

struct TqvTickWork {
  static constexpr double kNeverDue = std::numeric_limits<double>::infinity();
  // Everything is looked at once: a step clears its own bit when idle.
  std::uint32_t bits = ~0u;
  // The earliest script timer (program clock).
  double scriptTimerDue = kNeverDue;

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
