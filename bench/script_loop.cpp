// The executor's speed: a script loop of 1,000,000 iterations, each an
// arithmetic step, a number made into text and a condition, beside the same
// loop in Tcl (tclsh) and in Lua 5.4 (lua5.4), when installed. The loop runs in
// event runs, where no command ends the run (as in a main body under Suspend):
// 100 runs of 10,000 iterations, within the loop guard of one call.
//
// All three are timed in processor seconds (ours of this thread, the
// interpreters' from their child usage less an empty run's start-up), so a
// busy machine slows none of them in the comparison.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace {

constexpr int kRuns = 100;
constexpr int kPerRun = 10000;

const char* const kScript =
    "[Head]\r\nType=Script\r\n[Script]\r\n"
    "OnChatEvent Loop\r\nWait 3600\r\nEnd\r\n"
    "Event Loop\r\n%i = 0\r\nLabel top\r\nInc %i\r\n$s = %i\r\nIfInt %i < 10000 Goto top\r\nEndEvent\r\n";

// The same loop in each yardstick, in a procedure (compiled), with the text
// of the number made as the script makes it; %RUNS% is the count of runs.
const char* const kTcl =
    "proc run {} { for {set r 0} {$r < %RUNS%} {incr r} { set i 0; while {1} { incr i; set s [format %d $i]; "
    "if {$i < 10000} { continue }; break } } }\nrun\n";
const char* const kLua =
    "local function run() local s for r = 1, %RUNS% do local i = 0 while true do i = i + 1 "
    "s = string.format('%d', i) if i < 10000 then else break end end end return s end\nrun()\n";

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of `interpreter` running the program with that many runs; -1 when it fails.
double RunInterpreter(const char* interpreter, std::string program, int runs) {
  const std::string::size_type at = program.find("%RUNS%");
  program.replace(at, 6, std::to_string(runs));
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qvbench_yardstick_" + std::to_string(getpid()));
  std::ofstream(file, std::ios::binary) << program;
  const std::string command = std::string(interpreter) + " " + file.string() + " >/dev/null 2>&1";
  const double before = ChildrenCpuSeconds();
  const int status = std::system(command.c_str());
  const double seconds = ChildrenCpuSeconds() - before;
  std::filesystem::remove(file);
  return status == 0 ? seconds : -1.0;
}

// Seconds per 1,000,000 iterations of the yardstick; -1 when the interpreter is missing.
double YardstickSeconds(const char* interpreter, const char* program) {
  const std::string probe = std::string("command -v ") + interpreter + " >/dev/null 2>&1";
  if (std::system(probe.c_str()) != 0) return -1.0;
  double best = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double full = RunInterpreter(interpreter, program, kRuns);
    const double empty = RunInterpreter(interpreter, program, 0);
    if (full < 0 || empty < 0) return -1.0;
    const double seconds = (full - empty) / (static_cast<double>(kRuns) * kPerRun) * 1e6;
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

// One row per yardstick: the script's loop, the interpreter's and their ratio.
void ScriptLoopBeside(benchmark::State& state, const char* interpreter, const char* program) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qvbench_loop_" + std::to_string(getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << kScript;
  // The machine's clock, as the service runs: the slice budget reads it before every line.
  qv::TqvBotCentral central(7, 512);
  qv::TqvRoBot bot(0, nullptr, &central, nullptr);
  const bool loaded = bot.LoadScript(file.string());
  std::filesystem::remove(file);
  if (!loaded || !bot.StartScript()) {
    state.SkipWithError("the loop script did not load");
    return;
  }
  bot.DoActionScript();  // binds the event, then waits
  double iterations = 0, best = -1;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (int r = 0; r < kRuns; ++r) bot.PlayScript(qv::kEventOnChat);
    const double seconds = ThreadCpuSeconds() - start;
    iterations += static_cast<double>(kRuns) * kPerRun;
    const double perMillion = seconds / (static_cast<double>(kRuns) * kPerRun) * 1e6;
    if (best < 0 || perMillion < best) best = perMillion;
  }
  double value = 0;
  bot.ActionScript->GetNumValue("%i", value);
  std::string text;
  bot.ActionScript->GetAlphaValue("$s", text);
  if (value != kPerRun || text != std::to_string(kPerRun)) state.SkipWithError("the loop did not run to its end");
  state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
  const double yardstick = YardstickSeconds(interpreter, program);
  state.counters["script_s"] = best;
  state.counters["yardstick_s"] = yardstick;
  if (yardstick > 0) state.counters["ratio"] = best / yardstick;
  state.SetLabel(yardstick < 0 ? std::string(interpreter) + " not found"
                               : std::string("processor seconds per 1,000,000 iterations beside ") + interpreter);
}

void BM_ScriptLoop(benchmark::State& state) { ScriptLoopBeside(state, "tclsh", kTcl); }
void BM_ScriptLoopLua(benchmark::State& state) { ScriptLoopBeside(state, "lua5.4", kLua); }
BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScriptLoopLua)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
