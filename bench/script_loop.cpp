// The executor's speed: a script loop of 1,000,000 iterations, each an
// arithmetic step, a text step and a condition, beside the same loop in Tcl
// (tclsh, when installed). The loop runs in event runs, where no command ends
// the run (as in a main body under Suspend): 100 runs of 10,000 iterations,
// within the loop guard of one call.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace {

constexpr int kRuns = 100;
constexpr int kPerRun = 10000;

const char* const kScript =
    "[Head]\r\nType=Script\r\n[Script]\r\n"
    "OnChatEvent Loop\r\nWait 3600\r\nEnd\r\n"
    "Event Loop\r\n%i = 0\r\nLabel top\r\nInc %i\r\n$s = %i\r\nIfInt %i < 10000 Goto top\r\nEndEvent\r\n";

// Seconds tclsh takes for the same loop, inside a procedure (compiled); -1 without tclsh.
double TclSeconds() {
  static const double seconds = [] {
    const char* command =
        "printf '%s\\n' "
        "'proc run {} { for {set r 0} {$r < 100} {incr r} { set i 0; while {1} { incr i; set s $i; "
        "if {$i < 10000} { continue }; break } } }' "
        "'puts [lindex [time run 1] 0]' | tclsh 2>/dev/null";
    FILE* pipe = popen(command, "r");
    if (!pipe) return -1.0;
    double micros = -1;
    if (std::fscanf(pipe, "%lf", &micros) != 1) micros = -1;
    pclose(pipe);
    return micros < 0 ? -1.0 : micros / 1e6;
  }();
  return seconds;
}

void BM_ScriptLoop(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qvbench_loop_" + std::to_string(getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << kScript;
  qv::ManualClock clock(45352.5);
  qv::ScopedClock scope(clock);
  qv::TqvBotCentral central(7, 512);
  qv::TqvRoBot bot(0, nullptr, &central, nullptr);
  const bool loaded = bot.LoadScript(file.string());
  std::filesystem::remove(file);
  if (!loaded || !bot.StartScript()) {
    state.SkipWithError("the loop script did not load");
    return;
  }
  bot.DoActionScript();  // binds the event, then waits
  double iterations = 0, seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < kRuns; ++r) bot.PlayScript(qv::kEventOnChat);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    iterations += static_cast<double>(kRuns) * kPerRun;
  }
  double value = 0;
  bot.ActionScript->GetNumValue("%i", value);
  if (value != kPerRun) state.SkipWithError("the loop did not run to its end");
  state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
  const double tcl = TclSeconds();
  const double perMillion = seconds / iterations * 1e6;
  state.counters["script_s"] = perMillion;
  state.counters["tcl_s"] = tcl;
  if (tcl > 0) state.counters["ratio_to_tcl"] = perMillion / tcl;
  state.SetLabel(tcl < 0 ? "tclsh not found" : "seconds per 1,000,000 iterations");
}
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
