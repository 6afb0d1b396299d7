// A large crew on the simulated universe with the manual clock: ten bots in
// each world, fifty visitors in each world moving and chatting. It measures
// the time of one round (the central and every bot's tick, with the
// universe's deliveries) and the memory each idle bot adds, at 10, 100 and
// 1,000 bots, so the growth shows. The goal: a round of 1,000 bots within
// the smallest timer interval (16 ms) on one core, under 1 MiB per idle bot.
// Time is the service thread's processor time for the round; memory is what
// the process holds more once the crew is in and idle than before it started
// (the universe's own records of the bots' instances included). Beside the
// mean, the median round, which one long round does not move.
//
// The growth from 100 to 1,000 bots (linear is 10; the goal is at most 11)
// is measured paired: the host may change a core's speed between two crews
// measured one after the other, so both crews live at once, each in a process
// of its own on the same core, and take turns in short blocks of rounds; the
// growth is the median of the blocks' ratios.
//
// A second measure is the start: the crew read from its settings, logged in
// and entering its worlds, then the first 20 seconds of service, with the
// object and terrain caches holding some files of every world as they do
// after a while in service. Its processor time (user and kernel) should grow
// no faster than the crew.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "platform/aw/sim_driver.h"
#include "service/service_module.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBotsPerWorld = 10;
constexpr int kVisitorsPerWorld = 50;
// Per world and round (the demo's 512 ms): a quarter of the visitors move,
// and every other round one of them says a line.
constexpr int kMovesPerRound = 12;
constexpr int kRoundsPerLine = 2;
// Files in each world's object and terrain cache before the start.
constexpr int kCacheFilesPerWorld = 9;
// Active rounds before the measured ones: the universe's own records of what
// it delivered grow to their bound in the first hundred or so rounds of a
// small crew and before the measured ones of a large crew, so without these
// the small crew's rounds would pay for that growth and the large crew's not.
constexpr int kSteadyRounds = 120;
// The paired growth: blocks of rounds taken in turn by the two crews. The
// first rounds of a block find the cache holding the other crew's lines and
// are not counted. A round with a line costs more than one without, so what
// is counted holds as many of each.
constexpr int kPairedBlocks = 40;
constexpr int kBlockRounds = 16;
constexpr int kBlockWarmRounds = 6;
static_assert(kBlockRounds % kRoundsPerLine == 0 && kBlockWarmRounds % kRoundsPerLine == 0 &&
              kSteadyRounds % kRoundsPerLine == 0);

const char* const kLines[] = {
    "Hello!", "Is anybody here?", "What is this place?", "how are you?", "who are you?",
    "Thank you!", "I have to go now. Bye!", "what time is it?", "Nice weather today", "lol",
};

// A temporary program folder, removed with its contents afterwards.
class ProgramFolder {
 public:
  ProgramFolder() {
    std::string pattern = (fs::temp_directory_path() / "qvbench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::copy(fs::path(QV_SOURCE_DIR) / "examples/demo/Chat", fs::path(path_) / "Chat", fs::copy_options::recursive);
  }
  ~ProgramFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string WorldName(int w) { return "W" + std::to_string(w + 1); }

std::string Settings(int bots) {
  std::string s =
      "[Parameters]\r\nVersion=3.614\r\nTimerInterval=512\r\nBotCount=" + std::to_string(bots) +
      "\r\n[Files]\r\nChatPath=.\\Chat\r\n[Dialogs]\r\nDefaultDialog=English\r\n";
  for (int b = 0; b < bots; ++b) {
    s += "[Bot" + std::to_string(b + 1) + "]\r\nBotName=Bot" + std::to_string(b + 1) +
         "\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
         "Host=localhost\r\nPort=5670\r\nWorld=" +
         WorldName(b / kBotsPerWorld) + "\r\nDialog=English\r\nLimitedHear=0\r\nSayHi=1\r\nSayBye=1\r\n";
  }
  return s;
}

// Resident bytes of the process, after giving freed heap back to the system.
std::int64_t ResidentBytes() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The service thread's user and kernel seconds so far.
void ThreadUsage(double& user, double& kernel) {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  user = Seconds(usage.ru_utime);
  kernel = Seconds(usage.ru_stime);
}

std::int64_t HeapBytes() { return static_cast<std::int64_t>(mallinfo2().uordblks); }

// The value q quarters of the way up (q 2: the median, the upper one of an
// even count); 0 for none.
double Quartile(std::vector<double> values, int q) {
  if (values.empty()) return 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() * static_cast<std::size_t>(q) / 4);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

double Median(std::vector<double> values) { return Quartile(std::move(values), 2); }

class Crew {
 public:
  explicit Crew(int bots)
      : bots_(bots), worlds_((bots + kBotsPerWorld - 1) / kBotsPerWorld),
        clock_(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    driver_.SetStrict(false);
    driver_.AddUniverse("Demo", "localhost", 5670);
    driver_.AddCitizen("Demo", 1001, "DemoOwner", "demo");
    for (int w = 0; w < worlds_; ++w) {
      driver_.AddWorld("Demo", WorldName(w));
      for (int v = 0; v < kVisitorsPerWorld; ++v) {
        sim::VisitorPlan visitor;
        visitor.name = "V" + std::to_string(w + 1) + "_" + std::to_string(v + 1);
        visitor.kind = v % 2 ? sim::VisitorKind::Tourist : sim::VisitorKind::Citizen;
        if (visitor.kind == sim::VisitorKind::Citizen) visitor.citizen = 10000 + w * kVisitorsPerWorld + v;
        visitor.x = v * 100;
        visitor.z = v * 50;
        sim::EnterResult entered = driver_.Enter("Demo", WorldName(w), visitor);
        if (entered.rc != 0) throw std::runtime_error("visitor refused");
        visitors_.push_back(entered.session);
      }
    }
    std::ofstream(folder_.Path() + "/qvbot.ini", std::ios::binary) << Settings(bots);
  }

  // Fills the object and terrain caches with a few files of every world,
  // well under the cache limit, as a crew that has been in service has them.
  void FillCaches() {
    for (const char* cache : {"/Objects/Demo/", "/Terrain/Demo/"}) {
      for (int w = 0; w < worlds_; ++w) {
        fs::path dir = fs::path(folder_.Path() + cache) / WorldName(w);
        fs::create_directories(dir);
        for (int f = 0; f < kCacheFilesPerWorld; ++f)
          std::ofstream(dir / ("00000" + std::to_string(f) + "n000000e"), std::ios::binary) << std::string(64, 'x');
      }
    }
  }

  ~Crew() { module_.reset(); }

  // The service read from its settings and started; false when it did not start.
  bool StartService() {
    module_ = std::make_unique<qv::TdtmSrvcQvlBot2>(folder_.Path() + "/");
    module_->OnEventLog = [](const std::string&) {};
    return module_->Start();
  }

  // Rounds until the clock has gone ms further.
  void RunFor(std::int64_t ms) {
    std::int64_t until = clock_.TickMs() + ms;
    while (clock_.TickMs() < until) Round();
  }

  // Starts the crew and runs until every bot is visible in its world, then
  // lets the arrival chatter run down. False when the crew did not get in.
  bool Start() {
    if (!StartService()) return false;
    for (int round = 0; round < 20000 && Visible() < bots_; ++round) Round();
    if (Visible() < bots_) return false;
    for (int round = 0; round < 60; ++round) Round();
    return true;
  }

  // Starts the crew, lets it idle, then runs the active rounds before the
  // measured ones. False when the crew did not get in.
  bool Settle(const std::function<void()>& whenIdle = {}) {
    if (!Start()) return false;
    for (int round = 0; round < 20; ++round) Round();
    if (whenIdle) whenIdle();
    for (int round = 0; round < kSteadyRounds; ++round) ActiveRound();
    return true;
  }

  double ActiveRound() {
    Activity();
    return Round();
  }

  int Visible() const {
    int n = 0;
    for (int b = 0; b < bots_; ++b)
      if (module_->Bot(b) && module_->Bot(b)->IsVisible()) ++n;
    return n;
  }

  // The visitors' share of a round: some move, now and then one talks.
  void Activity() {
    for (int w = 0; w < worlds_; ++w) {
      for (int m = 0; m < kMovesPerRound; ++m) {
        int v = (step_ * kMovesPerRound + m) % kVisitorsPerWorld;
        int session = visitors_[static_cast<size_t>(w * kVisitorsPerWorld + v)];
        driver_.Move(session, (v * 100 + step_ * 7) % 5000, 0, (v * 50 + step_ * 11) % 5000, (step_ * 450) % 3600);
      }
      if (step_ % kRoundsPerLine == 0) {
        int v = (step_ / kRoundsPerLine + w) % kVisitorsPerWorld;
        const char* line = kLines[static_cast<size_t>(step_ / kRoundsPerLine + w) % std::size(kLines)];
        driver_.Say(visitors_[static_cast<size_t>(w * kVisitorsPerWorld + v)], line);
      }
    }
    ++step_;
  }

  // One round; the processor seconds it took. The thread's own time, not
  // the wall clock: on a shared machine other work would count too.
  double Round() {
    double start = ThreadSeconds();
    std::int64_t sleepMs = module_->RunRound();
    double stop = ThreadSeconds();
    clock_.AdvanceMs(sleepMs);
    return stop - start;
  }

  // The lines the bots said aloud in all worlds so far.
  size_t SaidLines() const {
    size_t n = 0;
    for (int w = 0; w < worlds_; ++w)
      for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", WorldName(w)))
        if (e.kind == sim::TranscriptKind::Say && !e.actor.empty() && e.actor[0] == '[') ++n;
    return n;
  }

 private:
  int bots_;
  int worlds_;
  qv::ManualClock clock_;
  qv::ScopedClock scope_;
  sim::Driver driver_;
  ProgramFolder folder_;
  std::vector<int> visitors_;
  std::unique_ptr<qv::TdtmSrvcQvlBot2> module_;
  int step_ = 0;
};

void BM_CrewRound(benchmark::State& state) {
  const int bots = static_cast<int>(state.range(0));
  {
    Crew crew(bots);
    std::int64_t residentUniverse = ResidentBytes();
    std::int64_t heapUniverse = HeapBytes();
    // Idle: every bot in its world, the visitors standing still.
    const bool settled = crew.Settle([&] {
      std::int64_t residentIdle = ResidentBytes();
      std::int64_t heapIdle = HeapBytes();
      state.counters["rss_per_bot_KiB"] = static_cast<double>(residentIdle - residentUniverse) / bots / 1024;
      state.counters["heap_per_bot_KiB"] = static_cast<double>(heapIdle - heapUniverse) / bots / 1024;
    });
    if (!settled) {
      state.SkipWithError("the crew did not get into its worlds");
      return;
    }
    size_t saidBefore = crew.SaidLines();
    std::vector<double> rounds;
    rounds.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
      double seconds = crew.ActiveRound();
      rounds.push_back(seconds);
      state.SetIterationTime(seconds);
    }
    // The mean takes in the odd long round; the median round does not.
    const double median = Median(rounds);
    state.counters["slowest_ms"] = rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end()) * 1000;
    state.counters["median_round_ms"] = median * 1000;
    // The crew must have been talking back, or the rounds measured nothing.
    state.counters["bot_lines"] = static_cast<double>(crew.SaidLines() - saidBefore);
  }
}
BENCHMARK(BM_CrewRound)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Reads exactly size bytes; false at the end of the input or on an error.
bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A settled crew in a process of its own, on the given core, running a block
// of active rounds each time it is asked. Two of them can take turns without
// sharing anything but the core. The process is this program started afresh,
// so its heap is laid out as in a run of that crew alone, whatever ran here
// before.
constexpr const char* kCrewChildVariable = "QVBENCH_CREW_CHILD";

class CrewProcess {
 public:
  CrewProcess(int bots, int cpu) {
    int ask[2], answer[2];
    if (pipe2(ask, O_CLOEXEC) != 0) return;
    if (pipe2(answer, O_CLOEXEC) != 0) {
      close(ask[0]);
      close(ask[1]);
      return;
    }
    const std::string child = std::to_string(bots) + " " + std::to_string(cpu) + " " + std::to_string(ask[0]) +
                              " " + std::to_string(answer[1]);
    pid_ = fork();
    if (pid_ == 0) {
      // Only the child's own ends stay open across the start.
      fcntl(ask[0], F_SETFD, 0);
      fcntl(answer[1], F_SETFD, 0);
      setenv(kCrewChildVariable, child.c_str(), 1);
      execl("/proc/self/exe", "bench_crew_scale", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ask[0]);
    close(answer[1]);
    ask_ = ask[1];
    answer_ = answer[0];
    if (pid_ < 0) Close();
  }
  CrewProcess(const CrewProcess&) = delete;
  CrewProcess& operator=(const CrewProcess&) = delete;
  ~CrewProcess() {
    Close();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Waits for the crew to settle; false when it did not.
  bool Ready() {
    char c = 0;
    return ReadAll(answer_, &c, 1) && c == 'y';
  }

  // The mean of one block's rounds after its first ones; 0 when the child failed.
  double BlockMean() {
    double rounds[kBlockRounds];
    const char c = 'r';
    if (!qv::WriteAllBytes(ask_, &c, 1) || !ReadAll(answer_, rounds, sizeof rounds)) return 0;
    double sum = 0;
    for (int r = kBlockWarmRounds; r < kBlockRounds; ++r) sum += rounds[r];
    return sum / (kBlockRounds - kBlockWarmRounds);
  }

  // The child's side, from what its starter put in kCrewChildVariable; the
  // program's exit status.
  static int ServeFrom(const char* child) {
    int bots = 0, cpu = -1, ask = -1, answer = -1;
    if (std::sscanf(child, "%d %d %d %d", &bots, &cpu, &ask, &answer) != 4 || bots <= 0) return 2;
    unsetenv(kCrewChildVariable);
    Serve(bots, cpu, ask, answer);
    return 0;
  }

 private:
  static void Serve(int bots, int cpu, int ask, int answer) {
    if (cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    try {
      Crew crew(bots);
      const char ready = crew.Settle() ? 'y' : 'n';
      if (!qv::WriteAllBytes(answer, &ready, 1) || ready != 'y') return;
      char c = 0;
      while (ReadAll(ask, &c, 1) && c == 'r') {
        double rounds[kBlockRounds];
        for (double& r : rounds) r = crew.ActiveRound();
        if (!qv::WriteAllBytes(answer, reinterpret_cast<const char*>(rounds), sizeof rounds)) return;
      }
    } catch (const std::exception&) {
      const char failed = 'n';
      qv::WriteAllBytes(answer, &failed, 1);
    }
  }

  void Close() {
    if (ask_ >= 0) close(ask_);
    if (answer_ >= 0) close(answer_);
    ask_ = answer_ = -1;
  }

  pid_t pid_ = -1;
  int ask_ = -1;
  int answer_ = -1;
};

// The growth from a crew to one ten times its size, paired: the two crews
// take turns in blocks of rounds on one core, the larger first in every
// other pair, so a change of the core's speed meets both alike. Each block
// gives its mean round; the median of the pairs' ratios is the growth, given
// with its quartiles and each crew's median block.
void BM_CrewGrowth(benchmark::State& state) {
  const int small = static_cast<int>(state.range(0));
  const int cpu = sched_getcpu();
  for (auto _ : state) {
    CrewProcess smallCrew(small, cpu);
    CrewProcess largeCrew(small * 10, cpu);
    if (!smallCrew.Ready() || !largeCrew.Ready()) {
      state.SkipWithError("a crew did not get into its worlds");
      return;
    }
    std::vector<double> ratios, smallRounds, largeRounds;
    for (int pair = 0; pair < kPairedBlocks; ++pair) {
      double s = 0, l = 0;
      if (pair % 2 == 0) {
        l = largeCrew.BlockMean();
        s = smallCrew.BlockMean();
      } else {
        s = smallCrew.BlockMean();
        l = largeCrew.BlockMean();
      }
      if (s <= 0 || l <= 0) {
        state.SkipWithError("a crew stopped answering");
        return;
      }
      ratios.push_back(l / s);
      smallRounds.push_back(s);
      largeRounds.push_back(l);
    }
    state.SetIterationTime(Median(largeRounds));
    state.counters["growth_x10"] = Median(ratios);
    state.counters["growth_q1"] = Quartile(ratios, 1);
    state.counters["growth_q3"] = Quartile(ratios, 3);
    state.counters["small_round_ms"] = Median(smallRounds) * 1000;
    state.counters["large_round_ms"] = Median(largeRounds) * 1000;
  }
}
BENCHMARK(BM_CrewGrowth)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The start: settings read, the crew made, logged in and entering, then the
// rest of the first 20 seconds. Counters: the service thread's user and
// kernel seconds, and the bots in their worlds at the end.
void BM_CrewStart(benchmark::State& state) {
  const int bots = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Crew crew(bots);
    crew.FillCaches();
    double user0, kernel0, user1, kernel1;
    ThreadUsage(user0, kernel0);
    if (!crew.StartService()) {
      state.SkipWithError("the service did not start");
      return;
    }
    crew.RunFor(20000);
    ThreadUsage(user1, kernel1);
    state.SetIterationTime(user1 - user0 + kernel1 - kernel0);
    state.counters["user_s"] = user1 - user0;
    state.counters["kernel_s"] = kernel1 - kernel0;
    state.counters["in_world"] = crew.Visible();
  }
}
BENCHMARK(BM_CrewStart)->Arg(100)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* child = std::getenv(kCrewChildVariable)) return CrewProcess::ServeFrom(child);
  // A crew process that died makes asking it fail, not end this one.
  std::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
