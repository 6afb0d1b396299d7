// A small stand-in for a bot around one action script, for the script tests:
// a manual program clock, fixed random numbers, a temporary program folder and
// the error lines the script reports.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "script/action_script.h"
#include "support/temp_dir.h"

namespace qvtest {

// 2024-03-01 12:00:00 UTC.
inline constexpr qv::TDateTime kFakeBotStartUtc = 45352.5;
inline constexpr std::uint64_t kFakeBotSeed = 4242;

class FakeBot {
 public:
  FakeBot();
  ~FakeBot();

  qv::TqvActionScript& Script() { return *script_; }
  qv::ManualClock& Clock() { return clock_; }
  const TempDir& Folder() const { return folder_; }

  // A script file: "[Head]", "Type=Script", "[Settings]" with the given lines,
  // "[Script]" and the script lines, each ended by CR LF.
  static std::string ScriptFile(std::initializer_list<std::string> lines,
                                std::initializer_list<std::string> settings = {});
  // Writes the file text into the program folder and loads it; the error lines
  // of earlier loads are forgotten first.
  bool Load(const std::string& fileName, const std::string& fileText);
  // Loads the script lines as a file named "test.txt".
  bool LoadLines(std::initializer_list<std::string> lines);

  // Values of variables; the test fails when the variable is missing.
  double Num(const std::string& name) const;
  std::string Text(const std::string& name) const;

  // Error lines reported by the script, in order.
  std::vector<std::string> Errors;

 private:
  qv::ManualClock clock_;
  qv::ScopedClock scopedClock_;
  TempDir folder_;
  std::unique_ptr<qv::TqvActionScript> script_;
};

}  // namespace qvtest
