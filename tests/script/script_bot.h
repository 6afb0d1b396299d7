// A whole bot around its script, for the executor tests: the manual clock, a
// central with the bot in slot 0, the demo dialect (for month and day names),
// a temporary folder for script files, the error lines the bot reports and a
// trace of the lines its script runs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "dialogue/dialect_pool.h"
#include "script/action_script.h"
#include "support/temp_dir.h"
#include "world/rwx.h"

namespace qvtest {

// An object of the model, north-south place and number, for the object sets.
inline std::unique_ptr<qv::TqvRWX> NumberedObject(const std::string& model, std::int32_t ns, std::int32_t number) {
  auto o = std::make_unique<qv::TqvRWX>();
  o->SetNS(ns);
  o->SetModel(model);
  o->SetNumber(number);
  return o;
}

// 2024-03-01 12:00:00 UTC (10:00:00 on the program clock).
inline constexpr qv::TDateTime kScriptBotStartUtc = 45352.5;

class ScriptBot {
 public:
  ScriptBot();
  ~ScriptBot();

  qv::TqvRoBot& Bot() { return *bot_; }
  qv::TqvActionScript& Script() { return *bot_->ActionScript; }
  qv::ManualClock& Clock() { return clock_; }
  qv::TqvBotCentral& Central() { return central_; }
  const TempDir& Folder() const { return folder_; }

  // Writes a script file (header, "[Settings]" lines, "[Script]" and the
  // lines) into the folder and loads it into the bot; the errors and the
  // trace of earlier loads are forgotten.
  bool Load(const std::string& fileName, std::initializer_list<std::string> lines,
            std::initializer_list<std::string> settings = {});
  bool Load(const std::string& fileName, const std::vector<std::string>& lines,
            const std::vector<std::string>& settings = {});
  // Loads and starts.
  void Run(std::initializer_list<std::string> lines);
  void RunLines(const std::vector<std::string>& lines);
  // One main-body slice and the drain after it, as the tick runs them.
  void Slice();
  // A whole bot tick, then the clock moves on by 512 ms.
  void Tick();
  // Raises an event as a raiser does: result 0, the text, then the handler.
  void Raise(int eventId, const std::string& text = "");

  double Num(const std::string& name) const;
  std::string Text(const std::string& name) const;

  // Error lines of the bot's report (message category 20), in order.
  std::vector<std::string> Errors;
  // What the bot's guards caught and reported (category 19): a tick step or a
  // handler that threw.
  std::vector<std::string> CaughtErrors;
  // The index of every line the script ran, in order (If remainders and Else
  // lines count once per step).
  std::vector<int> Trace;
  // Lines of the central's trace.
  std::vector<std::string> CentralTrace;

 private:
  qv::ManualClock clock_;
  qv::ScopedClock scope_;
  TempDir folder_;
  qv::TqvDialectPool pool_;
  qv::TqvBotCentral central_;
  std::unique_ptr<qv::TqvRoBot> bot_;
};

// Consecutive repeats removed: the lines as a reader follows them.
std::vector<int> Distinct(const std::vector<int>& trace);

}  // namespace qvtest
