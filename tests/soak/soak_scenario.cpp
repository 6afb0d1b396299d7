/*
 * Runs the bot service for a number of simulated hours against a simulated universe, tries to
 * inject a fault each minute, and reports what did not recover. Soak::Run prepares a copy of the
 * demo, starts the service and drives it through Round, which moves the manual clock, steps the
 * link peer, runs scheduled actions and checks awaited recoveries. Faults register what they
 * changed in shared lists, so that EndFaults can undo what is still in force before the closing
 * checks. Those checks compare bots, objects, files and memory with what the run itself recorded.
 */
#include "soak/soak_scenario.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "core/text.h"
#include "link/tcp_client.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_universe_file.h"
#include "service/service_module.h"
#include "soak/link_peer.h"
#include "support/temp_dir.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx.h"

namespace qvtest {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUniverse = "Demo";
constexpr int kBuildJobObjects = 400;
constexpr int kLinkClients = 3;  // the first extra bots talk to the link peer
// After the faults end, the crew has this long to come back (the longest
// back-off is ten minutes).
constexpr double kSettleSeconds = 30 * 60;

// The script every extra bot and the demo's host run: it talks now and then
// and answers greetings, for as long as the service runs.
const char* kTalkScript =
    "[Head]\r\nType=Script\r\nVersion=2.0\r\n\r\n"
    "[Settings]\r\nOrigin=0.000n 0.000w 0.00a\r\nRun\r\n\r\n"
    "[Script]\r\n"
    "Var %n=0, $who, $line\r\n"
    "OnChatEvent Heard\r\n"
    "Label main\r\n"
    "Wait 45\r\n"
    "Inc %n\r\n"
    "SayConcat \"Still here, round \", %n\r\n"
    "Goto main\r\n"
    "End\r\n\r\n"
    "Event Heard\r\n"
    "GetChatName $who\r\n"
    "GetChatLine $line\r\n"
    "IfString hello IsWordIn $line Reply Hi {p}!\r\n"
    "EndEvent\r\n";

// The guide's script: a survey around the origin at every entry.
const char* kSurveyScript =
    "[Head]\r\nType=Script\r\nVersion=2.0\r\n\r\n"
    "[Settings]\r\nOrigin=0.000n 0.000w 0.00a\r\nRun\r\n\r\n"
    "[Script]\r\n"
    "OnWorldEnterEvent Entered\r\n"
    "Label main\r\n"
    "Wait 60\r\n"
    "Goto main\r\n"
    "End\r\n\r\n"
    "Event Entered\r\n"
    "QueryAt 0.000n 0.000w\r\n"
    "EndEvent\r\n";

// One object record of a property dump (version 3) or a command file.
std::string Record(const std::string& model, int ns, int we) {
  // The model's length precedes its text. Record("soakwall1000.rwx", 2000, -10000) gives "1001
  // 1000000000 -10000 0 2000 0 0 0 16 0 0 soakwall1000.rwx", with the we value ahead of ns.
  return "1001 1000000000 " + std::to_string(we) + " 0 " + std::to_string(ns) + " 0 0 0 " +
         std::to_string(model.size()) + " 0 0 " + model;
}
// Same layout as Record, but with one zero instead of three between ns and the length.
std::string CommandRecord(const std::string& model, int ns, int we) {
  return "1001 1000000000 " + std::to_string(we) + " 0 " + std::to_string(ns) + " 0 " +
         std::to_string(model.size()) + " 0 0 " + model;
}

// One decimal is kept: 1572864 bytes become "1.5 MiB".
std::string Mib(std::size_t bytes) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(1);
  s << static_cast<double>(bytes) / 1048576.0 << " MiB";
  return s.str();
}

SoakMemory SampleMemory(int minute) {
  SoakMemory m;
  m.minute = minute;
  struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped outside the malloc arenas and counted in hblkhd, so both figures are
  // needed for the heap in use.
  m.heapBytes = info.uordblks + info.hblkhd;
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // The second field of statm is the resident size in pages; if it cannot be read, the sample
    // shows 0.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  m.residentBytes = static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return m;
}

bool IsLogFile(const fs::path& relative) {
  // Any part of the path may carry the ending, so files below a log folder count as logs too.
  for (const auto& part : relative)
    if (qv::EndsText("_Logs", part.string())) return true;
  return qv::SameText(relative.filename().string(), "LogTec.txt");
}

bool IsTextFile(const fs::path& p) {
  const std::string ext = qv::UpperCase(p.extension().string());
  return ext == ".TXT" || ext == ".INI";
}

// A rolled-aside copy of a log: the same name with "_" and digits before its extension.
bool HasRolledCopy(const fs::path& file) {
  // A folder that cannot be opened gives an empty iteration, and so counts as having no rolled
  // copy.
  std::error_code ec;
  const std::string stem = file.stem().string() + "_";
  for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    // The name must go on after the underscore: for LogTec.txt, LogTec_1.txt counts and
    // LogTec_.txt does not.
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
        e.path().extension() == file.extension())
      return true;
  }
  return false;
}

}  // namespace

std::string SoakReport::Summary() const {
  std::ostringstream s;
  int injected = 0, recovered = 0;
  for (const auto& [kind, n] : faults) injected += n;
  for (const auto& [kind, n] : recoveries) recovered += n;
  // The duration is that of the last memory sample, so a run that ended before the first sample
  // shows 0 hours.
  const int minutes = memory.empty() ? 0 : memory.back().minute;
  s << "Soak: " << minutes / 60 << " simulated hour(s), " << bots << " bots, " << rounds << " rounds, " << injected
    << " faults, " << recovered << " recoveries\n";
  s << "Faults injected by kind:\n";
  for (const auto& [kind, n] : faults) {
    // Faults and recoveries are matched by their kind text, so an injector must give Await the
    // same string that it returns.
    auto r = recoveries.find(kind);
    s << "  " << kind << ": " << n << " (recovered " << (r == recoveries.end() ? 0 : r->second) << ")\n";
  }
  s << "Bots back in their worlds: " << botsBack << " of " << bots << "\n";
  s << "Objects checked: " << objectsChecked << " (the build job built " << buildJobObjects << ")\n";
  s << "Files checked: " << filesChecked << "\n";
  s << "Memory (heap in use / resident):\n";
  // Samples on a full hour are labelled by hour, the others by minute: 120 prints as "hour 2", 20
  // as "minute 20".
  for (const SoakMemory& m : memory)
    s << "  " << (m.minute % 60 == 0 ? "hour " + std::to_string(m.minute / 60) : "minute " + std::to_string(m.minute))
      << ": " << Mib(m.heapBytes) << " / " << Mib(m.residentBytes) << "\n";
  s << "Problems: " << (problems.empty() ? "none" : std::to_string(problems.size())) << "\n";
  for (const std::string& p : problems) s << "  " << p << "\n";
  return s.str();
}

namespace {

// Holds one run: the simulated surroundings, the service in them, the faults in progress and the
// report. A bot is addressed by its zero-based slot, which is also its index in plans_; the
// settings sections and command files use slot + 1.
class Soak {
 public:
  // scope_ is built from clock_, so clock_ has to stay declared before it. The seed fixes the
  // sequence of random draws, which lets a run be repeated.
  explicit Soak(const SoakOptions& options)
      : options_(options),
        clock_(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)),
        scope_(clock_),
        random_(options.seed) {}

  ~Soak() {
    for (auto& file : openCommandFiles_)
      if (file.fd >= 0) ::close(file.fd);
    // The service goes first, while the peer, folder, driver and clock it works with still exist.
    // Left to member order, it would outlive peer_, which is declared after it.
    module_.reset();
  }

  SoakReport Run();

 private:
  struct BotPlan {
    std::string name;
    std::string world;
  };
  // A fault whose effect is awaited: first the bot (or crew) is hit, then it recovers.
  struct Pending {
    // Key under which the recovery is counted in the report.
    std::string kind;
    std::function<bool()> hit;  // null when there is nothing to wait for before recovering
    std::function<bool()> recovered;
    // Stays true once set, so the hit and the recovery may be seen in different checks.
    bool wasHit = false;
    double deadline = 0;  // seconds of the run; past it the fault is given up, as a problem
  };
  struct Later {
    double at = 0;  // seconds of the run
    std::function<void()> action;
  };
  // A command file whose first half is on disk and whose descriptor is still open. The model and
  // world form the key of the object to expect once the rest is written.
  struct OpenCommandFile {
    int fd = -1;
    std::string rest;
    std::string model;
    std::string world;
  };

  // A TDateTime counts days, hence the factor 86400. The value is meaningful once Run has set
  // start_.
  double Seconds() const { return (clock_.UtcNow() - start_) * 86400.0; }
  // Gives 0 to n - 1, so n must be at least 1. Calls with BotCount() - 1 meet this because Prepare
  // plans two bots before the extra ones.
  int RandomInt(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    // The list must not be empty, as RandomInt needs a positive range.
    return items[static_cast<std::size_t>(RandomInt(static_cast<int>(items.size())))];
  }
  // A random one of the items, each of them drawn once before any is drawn again.
  int FromBag(std::vector<int>& bag, int size) {
    // An empty bag is refilled with 0 to size - 1 in random order, so a bag must be used with the
    // same size throughout.
    if (bag.empty()) {
      for (int i = 0; i < size; ++i) bag.push_back(i);
      std::shuffle(bag.begin(), bag.end(), random_);
    }
    const int item = bag.back();
    bag.pop_back();
    return item;
  }
  qv::TqvRoBot* Bot(int slot) const { return module_->Bot(slot); }
  int BotCount() const { return static_cast<int>(plans_.size()); }
  bool BackInWorld(int slot) const;
  bool AllBack() const;
  bool LinkSound() const;

  void Prepare();
  void WriteSettings();
  void StartBuildJob();
  void Round();
  void RunFor(double seconds);
  // The delay is in simulated seconds; the action runs in the first Round at or after that time.
  void Schedule(double delay, std::function<void()> action) { later_.push_back({Seconds() + delay, std::move(action)}); }
  void Await(const std::string& kind, std::function<bool()> hit, std::function<bool()> recovered);
  void WatchBot(const std::string& kind, int slot);
  // Recovered once each of the bots has been seen back in its world (and the
  // condition, when given, holds).
  std::function<bool()> EachSeenBack(std::vector<int> slots, std::function<bool()> condition = nullptr);
  std::vector<int> AllSlots() const;
  void CheckPending();
  void Command(int slot, const std::string& line);

  void InjectFault();
  std::string Disconnect();
  std::string RefuseLogin();
  std::string RefuseEntry();
  std::string StopWorld();
  std::string DropCallback();
  std::string DelayCallback();
  std::string UnwritableLogFolder();
  std::string HalfWrittenCommandFile();
  std::string HangLinkPeer();
  std::string MuteLinkLogin();
  void Visitors();
  void EndFaults();

  void CheckFiles(bool final);
  void CheckBots();
  void CheckObjects();
  void CheckMemory();
  void Problem(const std::string& text) {
    // Keeps at most 200 texts and one closing note, so a fault that repeats cannot flood the
    // report.
    if (report_.problems.size() < 200)
      report_.problems.push_back(text);
    else if (report_.problems.size() == 200)
      report_.problems.push_back("(more problems not listed)");
  }

  SoakOptions options_;
  qv::ManualClock clock_;
  qv::ScopedClock scope_;
  sim::Driver driver_;
  TempDir dir_;
  std::unique_ptr<qv::TdtmSrvcQvlBot2> module_;
  LinkPeer peer_;
  std::mt19937_64 random_;
  qv::TDateTime start_ = 0;
  SoakReport report_;

  std::vector<BotPlan> plans_;
  std::vector<Pending> pending_;
  std::vector<Later> later_;
  std::vector<OpenCommandFile> openCommandFiles_;
  // Keeps a world from being stopped twice and tells EndFaults which ones to start again.
  std::set<std::string> stoppedWorlds_;
  // While a pair is listed, CheckFiles leaves both paths out of its checks.
  std::vector<std::pair<std::string, std::string>> asideLogs_;  // (folder, aside name)
  // Callback to delay in milliseconds, for the delays still in force; EndFaults sets these back to
  // 0.
  std::map<int, std::int64_t> delayedCallbacks_;
  std::map<std::string, std::uintmax_t> fileSizes_;  // relative path -> size at the last check
  std::map<std::string, std::string> userFiles_;      // relative path -> bytes the soak wrote
  std::set<std::string> expectedModels_;              // objects that must be there exactly once
  std::map<std::string, int> visitors_;               // name -> session while present
  std::vector<int> faultBag_, reasonBag_;
  // Shared by Command and HalfWrittenCommandFile, so their soakN.txt names do not collide.
  int commandFiles_ = 0;
  double nextCheck_ = 0;
};

// ---- set-up --------------------------------------------------------------------------------------

void Soak::Prepare() {
  // The demo is copied, so the run changes only the temporary folder. The universe file is then
  // loaded from that copy.
  CopySourceFolder("examples/demo", dir_.Path());
  for (const std::string& p : sim::LoadUniverseFile(driver_, dir_.File("sim/universe.ini")))
    Problem("universe file: " + p);
  // The order fixes the slots: the guide is slot 0, which the build job and several faults rely
  // on, and the host is slot 1.
  plans_.push_back({"Guide", "Park"});
  plans_.push_back({"Host", "Harbour"});
  // Numbers go on from the two demo bots and are padded to two digits: i = 0 gives Crew03 in Park,
  // i = 7 gives Crew10 in Harbour.
  for (int i = 0; i < options_.extraBots; ++i)
    plans_.push_back({"Crew" + std::string(i + 3 < 10 ? "0" : "") + std::to_string(i + 3), i % 2 ? "Harbour" : "Park"});
  WriteSettings();
}

void Soak::WriteSettings() {
  qv::TIniFile ini(dir_.File("qvbot.ini"));
  ini.WriteInteger("Parameters", "BotCount", BotCount());
  // Remembers the exact bytes as well, so that CheckFiles can later tell whether the service
  // altered the file.
  auto userFile = [&](const std::string& relative, const std::string& bytes) {
    dir_.Write(relative, bytes);
    userFiles_[relative] = bytes;
  };
  ini.WriteString("Bot1", "ScriptFile", "survey.txt");
  ini.WriteInteger("Bot1", "BuildRate", 1);
  userFile("User/Guide/survey.txt", kSurveyScript);
  ini.WriteString("Bot2", "ScriptFile", "talk.txt");
  userFile("User/Host/talk.txt", kTalkScript);
  // Sections from Bot3 up take the listed keys from Bot1, with an empty value for a key missing
  // there, and then get their own name, world and script.
  for (int slot = 2; slot < BotCount(); ++slot) {
    const std::string section = "Bot" + std::to_string(slot + 1);
    const BotPlan& plan = plans_[static_cast<std::size_t>(slot)];
    for (const char* key : {"UniverseName", "CitizenNumber", "PrivilegePassword", "CitizenName", "Host", "Port",
                            "Owners", "AutoLogin", "Location", "LogToText", "TecLogToText", "Dialog", "LimitedHear",
                            "SayHi", "SayBye"})
      ini.WriteString(section, key, ini.ReadString("Bot1", key, ""));
    ini.WriteString(section, "BotName", plan.name);
    ini.WriteString(section, "World", plan.world);
    ini.WriteString(section, "ScriptBaseDir", plan.name);
    ini.WriteString(section, "ScriptFile", "talk.txt");
    userFile("User/" + plan.name + "/talk.txt", kTalkScript);
    // Slots 2 to 4 become link clients, the same range that LinkSound checks. The peer already
    // listens at this point, so its port is known.
    if (slot - 2 < kLinkClients) {
      ini.WriteString(section, "ClientHost", "127.0.0.1");
      ini.WriteInteger(section, "ClientPort", peer_.Port());
      ini.WriteString(section, "ClientLogin", plan.name);
      ini.WriteString(section, "ClientPassword", "?soak");
    }
  }
  ini.UpdateFile(true);
}

void Soak::StartBuildJob() {
  std::string dump = "propdump version 3\r\n";
  for (int i = 0; i < kBuildJobObjects; ++i) {
    const std::string model = "soakwall" + std::to_string(1000 + i) + ".rwx";
    // Places 20 walls in a row, 1000 apart, so no two share a position: i = 0 lies at ns 2000, we
    // -10000, and i = 399 at ns 21000, we 9000.
    dump += Record(model, 2000 + (i / 20) * 1000, -10000 + (i % 20) * 1000) + "\r\n";
  }
  const std::string relative = "User/Guide/_Survey/soakwalls.txt";
  dir_.Write(relative, dump);
  // The dump is watched like the scripts: the build job must leave it unchanged.
  userFiles_[relative] = dump;
  Command(0, "Build, soakwalls.txt");
}

void Soak::Command(int slot, const std::string& line) {
  // The bot number in the text is one above the slot, so slot 0 with "Enter" writes "#1_Soak,
  // Enter".
  dir_.Write("DB2Bot/soak" + std::to_string(++commandFiles_) + ".txt",
             "#" + std::to_string(slot + 1) + "_Soak, " + line + "\r\n");
}

// ---- running ---------------------------------------------------------------------------------------

void Soak::Round() {
  // RunRound returns the milliseconds until the next round; moving the clock by them replaces the
  // waiting, so simulated hours pass quickly.
  clock_.AdvanceMs(module_->RunRound());
  ++report_.rounds;
  peer_.Step();
  const double now = Seconds();
  for (std::size_t i = 0; i < later_.size();) {
    if (later_[i].at <= now) {
      // The action is moved out and its entry erased before the call, because an action that
      // schedules another would change later_ while it runs. The index stays put, as the next
      // entry has slid into its place.
      std::function<void()> action = std::move(later_[i].action);
      later_.erase(later_.begin() + static_cast<std::ptrdiff_t>(i));
      action();
    } else {
      ++i;
    }
  }
  if (now >= nextCheck_) {
    // Recovery conditions are evaluated at most once in two simulated seconds, not in every round.
    nextCheck_ = now + 2;
    CheckPending();
  }
}

void Soak::RunFor(double seconds) {
  // The last round may overshoot the end by its own step. The loop ends because rounds advance the
  // clock.
  const double until = Seconds() + seconds;
  while (Seconds() < until) Round();
}

bool Soak::BackInWorld(int slot) const {
  qv::TqvRoBot* bot = Bot(slot);
  const BotPlan& plan = plans_[static_cast<std::size_t>(slot)];
  // The bot's own view has to fit first; a missing bot counts as not back.
  if (bot == nullptr || !bot->IsVisible() || !qv::SameText(bot->CurrentWorld, plan.world)) return false;
  if (!driver_.HasInstance(bot->SdkInstance)) return false;
  // The simulator must agree, since a bot could still believe in a session that the driver has
  // ended. Instance is asked only after HasInstance has confirmed the number.
  const sim::InstanceState state = driver_.Instance(bot->SdkInstance);
  return state.inWorld && qv::SameText(state.world, plan.world);
}

bool Soak::AllBack() const {
  for (int slot = 0; slot < BotCount(); ++slot)
    if (!BackInWorld(slot)) return false;
  return true;
}

bool Soak::LinkSound() const {
  // Looks at the clients' side first. With fewer than three extra bots the loop stops at the last
  // one.
  for (int slot = 2; slot < 2 + kLinkClients && slot < BotCount(); ++slot) {
    qv::TqvClient* client = Bot(slot)->Client();
    if (client == nullptr || !client->IsLoggedIn()) return false;
  }
  // The peer's count is needed too, because a client may not yet have noticed a dropped
  // connection. With one extra bot the peer must hold one login, with none the test passes at
  // once.
  return peer_.LoggedInConnections() >= std::min(kLinkClients, BotCount() - 2);
}

void Soak::Await(const std::string& kind, std::function<bool()> hit, std::function<bool()> recovered) {
  Pending p;
  p.kind = kind;
  p.hit = std::move(hit);
  p.recovered = std::move(recovered);
  // One simulated hour, counted from this call and not from the moment the fault is seen to hit.
  p.deadline = Seconds() + 3600;
  pending_.push_back(std::move(p));
}

void Soak::WatchBot(const std::string& kind, int slot) {
  // The bot is usually still in its world right after the injection. Waiting until it has been
  // seen outside keeps the first check from counting that as a recovery.
  Await(kind, [this, slot] { return !BackInWorld(slot); }, [this, slot] { return BackInWorld(slot); });
}

std::vector<int> Soak::AllSlots() const {
  std::vector<int> slots;
  for (int slot = 0; slot < BotCount(); ++slot) slots.push_back(slot);
  return slots;
}

std::function<bool()> Soak::EachSeenBack(std::vector<int> slots, std::function<bool()> condition) {
  // The set is shared because a std::function may be copied, and the copies must tick off the same
  // slots. Bots need not be back at the same moment; one that has been seen back stays ticked off.
  auto waiting = std::make_shared<std::set<int>>(slots.begin(), slots.end());
  return [this, waiting, condition] {
    // While the condition fails nobody is ticked off, so a bot that has not yet left a stopped
    // world is not taken for a returned one.
    if (condition && !condition()) return false;
    for (auto it = waiting->begin(); it != waiting->end();) it = BackInWorld(*it) ? waiting->erase(it) : std::next(it);
    return waiting->empty();
  };
}

void Soak::CheckPending() {
  const double now = Seconds();
  for (std::size_t i = 0; i < pending_.size();) {
    // The reference is valid until the erase below, so the kind is read first. The two conditions
    // must not call Await, which could move the list's elements.
    Pending& p = pending_[i];
    if (!p.wasHit && (!p.hit || p.hit())) p.wasHit = true;
    if (p.wasHit && p.recovered()) {
      ++report_.recoveries[p.kind];
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (now > p.deadline) {
      // Reported for a fault that never showed its effect as well as for one that was not
      // overcome.
      Problem("no recovery within an hour from: " + p.kind);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// ---- faults ---------------------------------------------------------------------------------------

void Soak::InjectFault() {
  using Injector = std::string (Soak::*)();
  // Each injector returns its kind once the fault is set up, or an empty string when it could not
  // be.
  static const std::vector<Injector> kinds = {
      &Soak::Disconnect,  &Soak::RefuseLogin,         &Soak::RefuseEntry,            &Soak::StopWorld,
      &Soak::DropCallback, &Soak::DelayCallback,      &Soak::UnwritableLogFolder,    &Soak::HalfWrittenCommandFile,
      &Soak::HangLinkPeer, &Soak::MuteLinkLogin};
  // A fault that cannot take effect now (a bot without a session, a world
  // already stopped) gives way to another.
  for (int tries = 0; tries < 20; ++tries) {
    // The bag holds ten kinds, so 20 draws contain at least one full bag: each kind gets a try
    // before the minute is given up.
    const std::string kind = (this->*kinds[static_cast<std::size_t>(FromBag(faultBag_, static_cast<int>(kinds.size())))])();
    if (!kind.empty()) {
      ++report_.faults[kind];
      return;
    }
  }
  Problem("no fault could be injected at minute " + std::to_string(static_cast<int>(Seconds() / 60)));
}

std::string Soak::Disconnect() {
  // Every reason the session tells apart: suspending ones, the two expulsions, any other.
  static const std::vector<int> reasons = {27, 429, 439, 471, 489, 466, 467, 31};
  const int slot = RandomInt(BotCount());
  const int reason = reasons[static_cast<std::size_t>(FromBag(reasonBag_, static_cast<int>(reasons.size())))];
  qv::TqvRoBot* bot = Bot(slot);
  const std::string kind = "disconnect, reason " + std::to_string(reason);
  // Without a live session there is nothing to cut, and the empty result makes InjectFault draw
  // another kind.
  if (bot->SdkInstance == 0 || !driver_.HasInstance(bot->SdkInstance)) return {};
  driver_.Disconnect(bot->SdkInstance, reason);
  WatchBot(kind, slot);
  return kind;
}

std::string Soak::RefuseLogin() {
  static const std::vector<int> reasons = {27, 429, 471, 489, 444};
  // Not the guide: its build job would end with its session.
  const int slot = 1 + RandomInt(BotCount() - 1);
  // This refusal names no instance and meets the next login, so the bot is told Void and, ten
  // seconds later, Enter to bring a login about.
  driver_.RefuseNextLogin(Pick(reasons));
  Command(slot, "Void");
  Schedule(10, [this, slot] { Command(slot, "Enter"); });
  WatchBot("refused login", slot);
  return "refused login";
}

std::string Soak::RefuseEntry() {
  static const std::vector<int> reasons = {27, 429, 439, 471, 489};
  const int slot = RandomInt(BotCount());
  qv::TqvRoBot* bot = Bot(slot);
  if (bot->SdkInstance == 0 || !driver_.HasInstance(bot->SdkInstance)) return {};
  // The refusal is armed before the session is cut; the other way round, the bot's next entry
  // could come before it.
  driver_.RefuseNextEntry(Pick(reasons), bot->SdkInstance);
  driver_.Disconnect(bot->SdkInstance, 471);
  WatchBot("refused entry", slot);
  return "refused entry";
}

std::string Soak::StopWorld() {
  const std::string world = RandomInt(2) ? "Park" : "Harbour";
  if (stoppedWorlds_.count(world)) return {};
  stoppedWorlds_.insert(world);
  driver_.StopWorld(kUniverse, world, RandomInt(2) ? 489 : 471);
  // The world stays down for 30 to 179 seconds. Its name leaves stoppedWorlds_ in the same action
  // that starts it, which also opens the condition given to EachSeenBack below.
  Schedule(30 + RandomInt(150), [this, world] {
    stoppedWorlds_.erase(world);
    driver_.StartWorld(kUniverse, world);
  });
  // Only the bots planned for this world are awaited; those in the other world are not affected by
  // the stop.
  std::vector<int> inWorld;
  for (int slot = 0; slot < BotCount(); ++slot)
    if (qv::SameText(plans_[static_cast<std::size_t>(slot)].world, world)) inWorld.push_back(slot);
  Await("world stopped and restarted", nullptr,
        EachSeenBack(inWorld, [this, world] { return stoppedWorlds_.count(world) == 0; }));
  return "world stopped and restarted";
}

std::string Soak::DropCallback() {
  static const std::vector<int> callbacks = {AW_CALLBACK_LOGIN,         AW_CALLBACK_ENTER, AW_CALLBACK_OBJECT_RESULT,
                                             AW_CALLBACK_QUERY,         AW_CALLBACK_CITIZEN_ATTRIBUTES,
                                             AW_CALLBACK_ADDRESS};
  const int callback = Pick(callbacks);
  // The driver drops the next callback of this kind, whichever bot it belongs to.
  driver_.DropNextCallback(callback);
  // Logins and entries happen after a session is lost; the rest come of themselves.
  const int slot = 1 + RandomInt(BotCount() - 1);
  if (callback == AW_CALLBACK_LOGIN) {
    Command(slot, "Void");
    Schedule(10, [this, slot] { Command(slot, "Enter"); });
    WatchBot("dropped callback", slot);
  } else if (callback == AW_CALLBACK_ENTER && Bot(slot)->SdkInstance != 0 &&
             driver_.HasInstance(Bot(slot)->SdkInstance)) {
    driver_.Disconnect(Bot(slot)->SdkInstance, 471);
    WatchBot("dropped callback", slot);
  } else {
    // No particular bot can be named as hit here, so the fault counts as recovered once the whole
    // crew has been seen in place.
    Await("dropped callback", nullptr, EachSeenBack(AllSlots()));
  }
  return "dropped callback";
}

std::string Soak::DelayCallback() {
  static const std::vector<int> callbacks = {AW_CALLBACK_LOGIN, AW_CALLBACK_ENTER, AW_CALLBACK_OBJECT_RESULT,
                                             AW_CALLBACK_QUERY, AW_CALLBACK_CITIZEN_ATTRIBUTES};
  const int callback = Pick(callbacks);
  // Between 2 and just under 42 seconds.
  const std::int64_t ms = 2000 + RandomInt(40000);
  driver_.DelayCallback(callback, ms);
  delayedCallbacks_[callback] = ms;
  // A delay of 0 ends the fault after a minute. The entry is erased with it, so EndFaults has
  // nothing left to undo for this callback.
  Schedule(60, [this, callback] {
    driver_.DelayCallback(callback, 0);
    delayedCallbacks_.erase(callback);
  });
  const int slot = 1 + RandomInt(BotCount() - 1);
  if (callback == AW_CALLBACK_ENTER && Bot(slot)->SdkInstance != 0 && driver_.HasInstance(Bot(slot)->SdkInstance)) {
    // Losing the session makes the bot enter again while the delay is in force.
    driver_.Disconnect(Bot(slot)->SdkInstance, 471);
    WatchBot("delayed callback", slot);
  } else {
    Await("delayed callback", nullptr, EachSeenBack(AllSlots()));
  }
  return "delayed callback";
}

std::string Soak::UnwritableLogFolder() {
  const int slot = RandomInt(BotCount());
  const std::string folder = Bot(slot)->GetLogsDir();
  // A folder already set aside must not be moved again, so another kind is drawn.
  for (const auto& [held, aside] : asideLogs_)
    if (held == folder) return {};
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  // Root writes anywhere: a file where the folder should be stops the writes.
  const std::string aside = folder + ".soak-aside";
  fs::rename(folder, aside, ec);
  if (ec) return {};
  // dir_.Write takes a path relative to the temporary folder, while GetLogsDir gives the full one.
  dir_.Write(fs::relative(folder, dir_.Path()).string(), "not a folder\r\n");
  asideLogs_.emplace_back(folder, aside);
  // Taken now, so the growth test later looks at the log in use when the fault began.
  const std::string log = Bot(slot)->GetLogFileName();
  Schedule(60 + RandomInt(180), [this, folder, aside, log] {
    std::error_code e;
    // The placeholder file has to go first, as a directory cannot be renamed onto a file.
    fs::remove(folder, e);
    fs::rename(aside, folder, e);
    std::erase_if(asideLogs_, [&](const auto& a) { return a.first == folder; });
    // The size is read once the folder is back, so growth beyond it proves a write after the
    // fault. Await is called here rather than at the injection, which starts its hour at the
    // restoration.
    const std::uintmax_t size = fs::file_size(log, e);
    Await("unwritable log folder", nullptr, [log, size] {
      std::error_code e2;
      const std::uintmax_t now = fs::file_size(log, e2);
      return !e2 && now > size;
    });
  });
  return "unwritable log folder";
}

std::string Soak::HalfWrittenCommandFile() {
  // A bot other than the guide, whose queue the build job keeps busy.
  const int slot = 1 + RandomInt(BotCount() - 1);
  const BotPlan& plan = plans_[static_cast<std::size_t>(slot)];
  const int n = ++commandFiles_;
  const std::string model = "soakcmd" + std::to_string(1000 + n) + ".rwx";
  // Positions form rows of 50, 500 apart: n = 51 gives ns -3500 and we 5500. Since n is unique, so
  // are the model name and the place.
  const std::string text = "#" + std::to_string(slot + 1) + "_Soak, O, A, " + std::to_string(n) + ", 0\r\n" +
                           CommandRecord(model, -3000 - (n / 50) * 500, 5000 + (n % 50) * 500) + "\r\n";
  const std::string path = dir_.File("DB2Bot/soak" + std::to_string(n) + ".txt");
  // Opened directly rather than through dir_.Write, so that the descriptor can stay open with half
  // of the text written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const std::size_t half = text.size() / 2;
  if (::write(fd, text.data(), half) != static_cast<ssize_t>(half)) {
    ::close(fd);
    return {};
  }
  openCommandFiles_.push_back({fd, text.substr(half), model, plan.world});
  // The same "world/model" form that CheckObjects counts by, for example "Park/soakcmd1007.rwx".
  const std::string key = plan.world + "/" + model;
  Schedule(20 + RandomInt(70), [this, fd, key] {
    for (auto& f : openCommandFiles_) {
      if (f.fd != fd) continue;
      // The object is expected only if the rest was written in full; a short write leaves no
      // expectation behind.
      if (::write(f.fd, f.rest.data(), f.rest.size()) == static_cast<ssize_t>(f.rest.size())) expectedModels_.insert(key);
      ::close(f.fd);
      f.fd = -1;
    }
    // Done after the loop, because erasing inside it would invalidate its iteration.
    std::erase_if(openCommandFiles_, [](const OpenCommandFile& f) { return f.fd < 0; });
  });
  const std::string world = plan.world;
  // Recovery is the object itself standing in the bot's world, which shows that the completed file
  // was read and carried out.
  Await("half-written command file", nullptr, [this, world, model] {
    for (const sim::SimObject& o : driver_.Objects(kUniverse, world))
      if (o.model == model) return true;
    return false;
  });
  return "half-written command file";
}

std::string Soak::HangLinkPeer() {
  if (peer_.IsHung()) return {};
  peer_.Hang();
  Schedule(60 + RandomInt(240), [this] { peer_.Restart(); });
  // The hit is looked for after the restart, which drops the logins: the link must first be seen
  // broken on an answering peer, then sound again.
  Await("link peer stops answering", [this] { return !peer_.IsHung() && !LinkSound(); },
        [this] { return !peer_.IsHung() && LinkSound(); });
  return "link peer stops answering";
}

std::string Soak::MuteLinkLogin() {
  // The next client to connect hears the prompt and nothing more; a client
  // is made to connect by dropping its connection.
  peer_.MuteNextLogin();
  // The mute request survives Restart, so it meets the first client that reconnects. Set
  // afterwards, it would still work only until a client had been accepted.
  peer_.Restart();
  // A sound link is not enough: the unanswered connection must be gone too, which needs the client
  // to give it up and close it.
  Await("link login unanswered", nullptr, [this] { return LinkSound() && peer_.MutedConnections() == 0; });
  return "link login unanswered";
}

// The people who come by: one of them enters, speaks or leaves every minute.
void Soak::Visitors() {
  static const std::vector<std::string> names = {"Ann", "Bob", "Walker"};
  const std::string& name = Pick(names);
  // A visitor found here is present and speaks or leaves; one not found enters.
  auto it = visitors_.find(name);
  try {
    if (it == visitors_.end()) {
      sim::VisitorPlan v;
      v.name = name;
      v.kind = name == "Walker" ? sim::VisitorKind::Tourist : sim::VisitorKind::Citizen;
      v.citizen = name == "Ann" ? 1002 : name == "Bob" ? 1003 : 0;
      v.x = RandomInt(2000) - 1000;
      v.z = RandomInt(2000) - 1000;
      const sim::EnterResult r = driver_.Enter(kUniverse, RandomInt(2) ? "Park" : "Harbour", v);
      // A refused entry leaves no session to remember, so the same visitor may try again later.
      if (r.rc == 0) visitors_[name] = r.session;
    } else if (RandomInt(4) == 0) {
      driver_.Leave(it->second);
      visitors_.erase(it);
    } else {
      static const std::vector<std::string> lines = {"hello everybody", "What is this place?", "Guide, how are you?",
                                                     "nice weather", "hello"};
      driver_.Say(it->second, Pick(lines));
    }
  } catch (const std::exception&) {
    // A visitor put out of a stopped world is no longer present.
    visitors_.erase(name);
  }
}

void Soak::EndFaults() {
  // Undoes by hand what the scheduled actions would have undone later, using the lists of faults
  // still in force.
  for (const std::string& world : std::set<std::string>(stoppedWorlds_)) driver_.StartWorld(kUniverse, world);
  stoppedWorlds_.clear();
  for (const auto& [callback, ms] : delayedCallbacks_) driver_.DelayCallback(callback, 0);
  delayedCallbacks_.clear();
  for (const auto& [folder, aside] : asideLogs_) {
    std::error_code ec;
    fs::remove(folder, ec);
    fs::rename(aside, folder, ec);
  }
  asideLogs_.clear();
  for (auto& f : openCommandFiles_) {
    // The second half is still delivered, so these objects join the ones CheckObjects looks for.
    if (::write(f.fd, f.rest.data(), f.rest.size()) == static_cast<ssize_t>(f.rest.size()))
      expectedModels_.insert(f.world + "/" + f.model);
    ::close(f.fd);
  }
  openCommandFiles_.clear();
  // A hung peer comes back; a connection it left unanswered stays so: the
  // client has to find that out itself.
  if (peer_.IsHung()) peer_.Restart();
  // The remaining actions would repeat what was just undone, for example start a world again. The
  // Enter commands are not lost: they come ten seconds after their fault, and Run lets a minute
  // pass after the last one.
  later_.clear();
}

// ---- checks ---------------------------------------------------------------------------------------

void Soak::CheckFiles(bool final) {
  std::map<std::string, std::uintmax_t> seen;
  std::error_code ec;
  // A log folder set aside by a fault in progress is checked once it is back.
  std::vector<std::string> aside;
  for (const auto& [folder, copy] : asideLogs_) {
    // Both names are left out: the original path is a placeholder file for now, and the copy would
    // look like a new folder.
    aside.push_back(fs::relative(folder, dir_.Path()).string());
    aside.push_back(fs::relative(copy, dir_.Path()).string());
  }
  auto setAside = [&](const std::string& path) {
    // The added slash confines the match to the folder's contents, so "A_Logs2/x" is not taken for
    // part of "A_Logs".
    for (const std::string& a : aside)
      if (path == a || path.rfind(a + "/", 0) == 0) return true;
    return false;
  };
  for (auto it = fs::recursive_directory_iterator(dir_.Path(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path relative = fs::relative(it->path(), dir_.Path());
    const std::string top = relative.begin()->string();
    if (top == "DB2Bot") continue;  // command files are read and deleted by design
    if (setAside(relative.string())) continue;
    seen[relative.string()] = it->file_size(ec);
  }
  for (const auto& [path, size] : fileSizes_) {
    if (setAside(path)) {
      // The old size is carried over, so the next check after the folder's return still compares
      // against it.
      seen.emplace(path, size);
      continue;
    }
    const fs::path full = fs::path(dir_.Path()) / path;
    auto now = seen.find(path);
    // A log that was rolled aside may vanish or start small again; a copy beside it explains both.
    const bool rolled = IsLogFile(path) && HasRolledCopy(full);
    // Other files may shrink, but they may not disappear; only logs are also held to their size.
    if (now == seen.end()) {
      if (!rolled) Problem("file lost: " + path);
    } else if (now->second < size && IsLogFile(path) && !rolled) {
      Problem("log truncated: " + path + " from " + std::to_string(size) + " to " + std::to_string(now->second) +
              " bytes");
    }
  }
  for (const auto& [path, size] : seen) {
    // An empty file has no last line to check. In the others, a missing final newline is taken as
    // a write that broke off.
    if (size == 0 || !IsTextFile(path)) continue;
    std::string bytes = dir_.Read(path);
    if (!bytes.empty() && bytes.back() != '\n') Problem("file cut short (no line end at its end): " + path);
  }
  for (const auto& [path, bytes] : userFiles_) {
    if (dir_.Read(path) != bytes) Problem("user file changed or lost: " + path);
  }
  // The settings file keeps every bot.
  qv::TIniFile ini(dir_.File("qvbot.ini"));
  for (int slot = 0; slot < BotCount(); ++slot)
    if (ini.ReadString("Bot" + std::to_string(slot + 1), "BotName", "") != plans_[static_cast<std::size_t>(slot)].name)
      Problem("settings file lost bot " + std::to_string(slot + 1));
  // This becomes the basis of the next check, so a loss is reported once and new files are watched
  // from now on.
  fileSizes_ = seen;
  if (final) report_.filesChecked = static_cast<int>(seen.size());
}

void Soak::CheckBots() {
  report_.bots = BotCount();
  // Counted afresh from the present state, independently of the recoveries seen during the run.
  report_.botsBack = 0;
  for (int slot = 0; slot < BotCount(); ++slot) {
    if (BackInWorld(slot))
      ++report_.botsBack;
    else
      Problem("bot " + plans_[static_cast<std::size_t>(slot)].name + " is not back in " +
              plans_[static_cast<std::size_t>(slot)].world);
  }
  if (!LinkSound())
    Problem("link clients not all logged in: " + std::to_string(peer_.LoggedInConnections()) + " connections, " +
            std::to_string(peer_.MutedConnections()) + " unanswered");
  qv::TqvRoBot* guide = Bot(0);
  // The survey and the build job belong to the guide, hence the two extra questions to slot 0.
  if (!guide->Survey->Query->IsLive()) Problem("the guide's survey is not live");
  if (guide->IsBuildRunning()) Problem("the build job is still running");
}

void Soak::CheckObjects() {
  std::map<std::string, int> count;
  for (const char* world : {"Park", "Harbour"})
    for (const sim::SimObject& o : driver_.Objects(kUniverse, world)) {
      ++report_.objectsChecked;
      // Counted per world, so the same model in both worlds is not a duplicate.
      ++count[std::string(world) + "/" + o.model];
    }
  for (const auto& [key, n] : count)
    if (n > 1) Problem("object there " + std::to_string(n) + " times: " + key);
  // The build job ends when its bot loses the world: what it confirmed must be
  // there, and it counts as built.
  const qv::TStringList& added = Bot(0)->Mason->List(qv::mlAddSuccess);
  for (int i = 0; i < added.Count(); ++i) {
    const auto* object = dynamic_cast<const qv::TqvRWX*>(added.Objects(i));
    // Entries that carry no TqvRWX object have no model to look up.
    if (object == nullptr) continue;
    const std::string key = "Park/" + object->GetModel();
    // The list may hold other objects; the name prefix picks out the walls of the build job. The
    // guide's world is Park, which gives the key.
    if (object->GetModel().rfind("soakwall", 0) == 0) {
      ++report_.buildJobObjects;
      expectedModels_.insert(key);
    }
  }
  int missing = 0;
  // The counter rises only for a missing object, and the first ten are named: with 13 missing, ten
  // lines follow and then "3 more objects never built".
  for (const std::string& key : expectedModels_)
    if (count.find(key) == count.end() && ++missing <= 10) Problem("object never built: " + key);
  if (missing > 10) Problem(std::to_string(missing - 10) + " more objects never built");
}

void Soak::CheckMemory() {
  // The first hour fills the registers, logs and caches; after it the crew
  // must hold steady. A run of one hour compares its end with its first
  // third.
  const std::vector<SoakMemory>& m = report_.memory;
  // Both minutes have a sample: longer runs take one on each full hour, a one-hour run at 20, 40
  // and 60.
  const int baseline = options_.hours > 1 ? 60 : 20;
  const SoakMemory* base = nullptr;
  for (const SoakMemory& s : m)
    if (s.minute == baseline) base = &s;
  // A run too short to reach the baseline has nothing to compare.
  if (base == nullptr) return;
  // Allows 5 percent or 2 MiB, whichever is more: from 100 MiB up to 105 MiB, from 30 MiB up to 32
  // MiB. The resident size is reported but not judged.
  const std::size_t allowed = base->heapBytes + std::max<std::size_t>(base->heapBytes / 20, 2 << 20);
  for (const SoakMemory& s : m)
    if (s.minute > baseline && s.heapBytes > allowed)
      Problem("memory grew: " + Mib(s.heapBytes) + " at minute " + std::to_string(s.minute) + " against " +
              Mib(base->heapBytes) + " at minute " + std::to_string(baseline));
}

// ---- the whole run -----------------------------------------------------------------------------

SoakReport Soak::Run() {
  // The folder, settings and universe must be in place before the service is created on them.
  Prepare();
  module_ = std::make_unique<qv::TdtmSrvcQvlBot2>(dir_.Path());
  module_->OnEventLog = [](const std::string&) {};
  if (!module_->Start()) {
    Problem("the service did not start");
    return report_;
  }
  // From here on Seconds() counts; scheduled times and deadlines are measured from this moment.
  start_ = clock_.UtcNow();
  while (!AllBack() && Seconds() < 300) Round();
  if (!AllBack()) Problem("the crew did not come online within 5 minutes");
  // Started once the crew has had its time to come online, because the job needs the guide in its
  // world.
  StartBuildJob();
  RunFor(60);
  // With no sizes recorded yet, this first check mainly sets the sizes that later ones compare
  // against.
  CheckFiles(false);
  // The simulator's records are dropped before each sample, so that they do not pass for memory
  // growth of the service.
  driver_.ForgetRecords();
  report_.memory.push_back(SampleMemory(0));

  const int minutes = options_.hours * 60;
  for (int minute = 1; minute <= minutes; ++minute) {
    InjectFault();
    Visitors();
    // Gives each fault a simulated minute before the next one; many last longer, so faults
    // overlap.
    RunFor(60);
    const bool hour = minute % 60 == 0;
    if (hour || (options_.hours == 1 && minute % 20 == 0)) {
      driver_.ForgetRecords();
      if (hour) CheckFiles(false);
      report_.memory.push_back(SampleMemory(minute));
    }
  }

  // Has to come before the checks below, which expect a crew, folders and worlds free of faults.
  EndFaults();
  const double settleUntil = Seconds() + kSettleSeconds;
  while (Seconds() < settleUntil && !(AllBack() && LinkSound() && !Bot(0)->IsBuildRunning() && pending_.empty())) Round();
  // Two more minutes let late callbacks and log writes finish after the crew has settled.
  RunFor(120);
  // Called directly because the last rounds may fall between two of the regular checks.
  CheckPending();
  for (const Pending& p : pending_)
    if (p.wasHit) Problem("no recovery seen from: " + p.kind);
  CheckBots();
  CheckObjects();
  // The final check also fills in the number of files for the report.
  CheckFiles(true);
  CheckMemory();
  for (const std::string& v : driver_.Violations()) Problem("SDK violation: " + v);
  return report_;
}

}  // namespace

SoakReport RunSoak(const SoakOptions& options) {
  Soak soak(options);
  return soak.Run();
}

}  // namespace qvtest
