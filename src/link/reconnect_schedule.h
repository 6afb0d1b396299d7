// TqvSCReconnect: the schedule of delays, tries and pauses on which a link
// client connects again after losing its connection and the link server
// reopens its listener after a failure. Times are on the program clock.
#pragma once

#include "core/clock.h"

namespace qv {

class TqvSCReconnect {
 public:
  static constexpr int kDefaultDelaySeconds = 10;
  static constexpr int kDefaultPauseSeconds = 60;
  static constexpr int kDefaultTriesPerCycle = 6;
  static constexpr int kUnlimitedCycles = -1;
  static constexpr int kMinFirstDelaySeconds = 10;

  // Defaults above, counters 0, not armed, off until SetOn.
  TqvSCReconnect();

  // Seconds between tries / between cycles; negative values become 0.
  void SetDelay(int seconds);
  void SetPause(int seconds);
  void SetTriesPerCycle(int tries);
  // Cycles of tries; -1 = unlimited.
  void SetCycles(int cycles);
  // Sets the minimum first delay and the first delay itself.
  void SetMinFirstDelay(int seconds);
  // The delay before the first try after a reset; never below the minimum.
  void SetFirstDelay(int seconds);
  void SetArmed(bool armed);
  // Switching it off while it is on disarms the schedule.
  void SetOn(bool on);
  // Tries allowed even when not armed or off, and after the last cycle.
  void SetExtraTries(int tries);
  // Tries in cycle, cycles done, tries and extra tries back to 0.
  void ResetCounters();

  // ((armed and on) or extra tries left) and now is later than the next try.
  bool IsDue() const;
  // Called before each try and on each loss: moves to the next try, the pause
  // after a cycle, an extra try, or, when all are spent, disarms with reset counters.
  void Advance();

  bool IsOn() const { return on_; }
  bool IsArmed() const { return armed_; }
  // Delay and pause to the nearest whole second.
  int GetDelay() const;
  int GetPause() const;
  int GetTriesPerCycle() const { return triesPerCycle_; }
  int GetCycles() const { return cycles_; }
  int GetFirstDelay() const;
  int GetExtraTries() const { return extraTries_; }
  int GetTries() const { return tries_; }
  TDateTime GetNextTry() const { return nextTry_; }

 private:
  bool on_ = false;
  TDateTime delay_;
  TDateTime pause_;
  bool armed_ = false;
  TDateTime nextTry_ = 0;
  int triesInCycle_ = 0;
  int cyclesDone_ = 0;
  int tries_ = 0;
  int extraTries_ = 0;
  int triesPerCycle_ = kDefaultTriesPerCycle;
  int cycles_ = kUnlimitedCycles;
  TDateTime firstDelay_;
  TDateTime minFirstDelay_;
};

// The five reconnect settings of the settings file, passed through to the
// owner's schedule; the link's server and clients share them.
class TqvReconnectSettings {
 public:
  TqvReconnectSettings() { reconnect_.SetDelay(TqvSCReconnect::kDefaultDelaySeconds); }
  void SetReconnectOn(bool on) { reconnect_.SetOn(on); }
  void SetReconnectDelay(int seconds) { reconnect_.SetDelay(seconds); }
  void SetReconnectPause(int seconds) { reconnect_.SetPause(seconds); }
  void SetReconnectAttempts(int attempts) { reconnect_.SetTriesPerCycle(attempts); }
  void SetReconnectCycles(int cycles) { reconnect_.SetCycles(cycles); }
  bool GetReconnectOn() const { return reconnect_.IsOn(); }
  int GetReconnectDelay() const { return reconnect_.GetDelay(); }
  int GetReconnectPause() const { return reconnect_.GetPause(); }
  int GetReconnectAttempts() const { return reconnect_.GetTriesPerCycle(); }
  int GetReconnectCycles() const { return reconnect_.GetCycles(); }

 protected:
  TqvSCReconnect reconnect_;
};

}  // namespace qv
