#include "platform/service/service_host.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/file_io.h"
#include "core/report.h"
#include "core/numbers.h"
#include "platform/aw/sim_runner.h"
#include "platform/service/event_loop.h"
#include "service/service_module.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Every report of the process reaches the journal as "<level>service: text".
void JournalLine(Severity severity, const std::string& text) {
  std::fprintf(stderr, "<%d>%s: %s\n", static_cast<int>(severity), TdtmSrvcQvlBot2::kServiceName, text.c_str());
}
void EventLog(const std::string& text) { JournalLine(Severity::Info, text); }
void EventLogError(const std::string& text) { JournalLine(Severity::Error, text); }

std::string AbsolutePath(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return (ec ? fs::path(p) : abs.lexically_normal()).string();
}

std::string UnitFilePath(const HostOptions& o) {
  return (fs::path(o.unitDir) / (std::string(TdtmSrvcQvlBot2::kServiceName) + ".service")).string();
}

// The checks before anything is made or changed in the program folder: it
// exists, and so does the universe the crew meets. "" when both hold.
std::string ProgramFolderProblem(const std::string& home) {
  struct stat st {};
  if (::stat(home.c_str(), &st) != 0) {
    return "the program folder " + home +
           (errno == ENOENT ? std::string(" does not exist") : std::string(" cannot be reached: ") + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return "the program folder " + home + " is not a folder";
  const std::string universe = home + "/sim/universe.ini";
  int error = 0;
  int fd = OpenRegularFileForRead(universe, &error);
  if (fd < 0) {
    return universe + " " + (error == ENOENT ? std::string("does not exist") : ReadFailureText(error)) +
           ": on Linux the crew meets only the simulated universe that file describes (README.md, section "
           "\"The simulated universe\")";
  }
  ::close(fd);
  return "";
}

// The program folder belongs to one service at a time: the service holds a
// lock on this file while it runs, and the kernel drops the lock when the
// process ends, however it ends. The file holds the holder's process id.
constexpr const char* kLockFileName = "qvbot.lock";

// Takes the program folder's lock; the descriptor to keep open while the
// service runs, or -1 with `problem` saying why (naming the holder).
int LockProgramFolder(const std::string& home, std::string& problem) {
  const std::string path = home + "/" + kLockFileName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "cannot lock the program folder " + home + ": " + path + " " +
              (fd < 0 ? std::string(std::strerror(errno)) : "is not a regular file");
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // A lock of the open file itself: no other descriptor of the process, closed
  // by some reader of the folder, can let it go.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
      JournalLine(Severity::Warning, "cannot write the process id into " + path + ": " + std::strerror(errno));
    return fd;
  }
  const int lockError = errno;
  if (lockError != EWOULDBLOCK) {
    problem = "cannot lock the program folder " + home + ": " + path + ": " + std::strerror(lockError);
    ::close(fd);
    return -1;
  }
  // The holder writes its id right after it takes the lock: give it a moment.
  std::string holder;
  for (int attempt = 0; attempt < 20 && holder.empty(); ++attempt) {
    char text[32] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string read(text, n > 0 ? static_cast<size_t>(n) : 0);
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
    int pid = 0;
    if (TryStrToInt(read, pid) && pid > 0) holder = read;
    if (holder.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  problem = "the program folder " + home + " is in use by another qvbot" +
            (holder.empty() ? std::string() : " (process " + holder + ")") + "; this one does not start";
  ::close(fd);
  return -1;
}

}  // namespace

HostOptions ParseHostOptions(const std::vector<std::string>& args, const std::string& exePath) {
  HostOptions o;
  o.home = fs::path(AbsolutePath(exePath)).parent_path().string();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        o.error = "missing value after " + a;
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--home") {
      if (value(v)) o.home = AbsolutePath(v);
    } else if (a == "--unit-dir") {
      if (value(v)) o.unitDir = v;
    } else if (a == "--stop-after") {
      if (value(v) && (!TryStrToFloat(v, o.stopAfterSeconds) || o.stopAfterSeconds < 0))
        o.error = "--stop-after needs a number of seconds";
    } else if (a == "--install") {
      o.install = true;
    } else if (a == "--uninstall") {
      o.uninstall = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      o.error = "unknown switch " + a;
    }
    if (!o.error.empty()) break;
  }
  if (o.install && o.uninstall) o.error = "--install and --uninstall exclude each other";
  while (o.home.size() > 1 && o.home.back() == '/') o.home.pop_back();
  return o;
}

std::string HostUsage() {
  return "usage: qvbot [switches]\n"
         "  --home DIR          the program folder (default: the executable's folder);\n"
         "                      the settings file is DIR/qvbot.ini\n"
         "  --stop-after SECONDS  stop by itself after that many seconds\n"
         "  --install           write the systemd unit dtmSrvcQvlBot2.service and exit\n"
         "  --uninstall         remove that unit and exit\n"
         "  --unit-dir DIR      the unit folder for --install/--uninstall (default /etc/systemd/system)\n"
         "  --version           print the version and exit\n"
         "  --help              print this text and exit\n"
         "Signals: SIGTERM or SIGINT stop, SIGUSR1 pauses, SIGUSR2 continues.\n";
}

namespace {

// One word of an ExecStart line as systemd reads it back: "%" and "$" are its
// specifier and variable signs, so they are doubled; a word with a blank, a
// quote, a backslash or a control byte is quoted with C escapes inside.
std::string ExecWord(const std::string& word) {
  bool quote = word.empty();
  std::string plain;
  for (const char c : word) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '%' || c == '$') plain += c;
    if (c == ' ' || c == '"' || c == '\'' || c == '\\' || b < 0x20 || b == 0x7F) quote = true;
    plain += c;
  }
  if (!quote) return plain;
  std::string quoted = "\"";
  for (const char c : plain) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (b < 0x20 || b == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[b >> 4];
      quoted += kHex[b & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

std::string UnitFileText(const std::string& displayName, const std::string& exePath, const std::string& home) {
  return "[Unit]\n"
         "Description=" + displayName + "\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" + ExecWord(exePath) + " --home " + ExecWord(home) + "\n"
         "KillSignal=SIGTERM\n"
         // Room for a crew's connections; the link server caps its own below it.
         "LimitNOFILE=65536\n"
         "NoNewPrivileges=yes\n"
         // Settings, logs and chat hold secrets and private talk: its files are its own.
         "UMask=0077\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

void NotifySystemd(const std::string& state) {
  const char* sock = std::getenv("NOTIFY_SOCKET");
  if (!sock || !*sock) return;
  std::string path = sock;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (path[0] == '@') addr.sun_path[0] = '\0';  // abstract socket
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
  ::close(fd);
}

int RunHost(const HostOptions& options, const std::string& exePath,
            const std::function<void(TdtmSrvcQvlBot2&)>& configure) {
  std::string exe = AbsolutePath(exePath);
  if (options.install || options.uninstall) {
    std::string unit = UnitFilePath(options);
    if (options.install) {
      TdtmSrvcQvlBot2 module(options.home);
      std::string text = UnitFileText(module.BeforeInstall(), exe, options.home);
      if (!AtomicWriteFile(unit, text)) {
        EventLogError("cannot write " + unit + ": " + WriteFailureText(unit, errno));
        return 1;
      }
      EventLog("installed " + unit);
      return 0;
    }
    std::error_code ec;
    if (!fs::remove(unit, ec)) {
      EventLogError("cannot remove " + unit + (ec ? ": " + ec.message() : ": no such file"));
      return 1;
    }
    EventLog("uninstalled " + unit);
    return 0;
  }

  // Nothing is made in a mistyped program folder, nor a crew started without
  // its universe or beside another service on the same folder.
  std::string problem = ProgramFolderProblem(options.home);
  if (!problem.empty()) {
    EventLogError(problem);
    return 1;
  }
  const int lockFd = LockProgramFolder(options.home, problem);
  if (lockFd < 0) {
    EventLogError(problem);
    return 1;
  }

  // Signals are blocked in every thread; the main thread takes them with sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // The simulated universe of sim/ is the only universe on Linux; it outlives the module.
  auto universe = std::make_unique<sim::Runner>(options.home);
  universe->Start();

  auto module = std::make_unique<TdtmSrvcQvlBot2>(options.home);
  SetJournalSink(JournalLine);
  module->OnTitleChanged = [](const std::string& title) { NotifySystemd("STATUS=" + title); };
  module->OnRound = [r = universe.get()] { r->Step(); };
  // The bots' last LEAVE lines come before "stopped".
  module->OnCrewOffline = [r = universe.get()] { r->Step(); };
  if (configure) configure(*module);

  std::atomic<bool> ended{false};
  std::atomic<int> status{0};
  std::thread service([&] {
    TdtmSrvcQvlBot2& m = *module;
    m.Loop().BindToCurrentThread();
    try {
      if (!m.Start()) {
        EventLogError("start failed");
        m.Stop();
        status = 1;
      } else {
        EventLog("started");
        NotifySystemd("READY=1");
        m.Execute();
      }
    } catch (const std::exception& e) {
      EventLogError(std::string("service thread ended: ") + e.what());
      status = 1;
    } catch (...) {
      EventLogError("service thread ended by an unknown exception");
      status = 1;
    }
    ended = true;
  });

  auto startTime = std::chrono::steady_clock::now();
  bool stopSent = false;
  while (!ended) {
    timespec wait{0, 100 * 1000 * 1000};
    siginfo_t info;
    int sig = sigtimedwait(&signals, &info, &wait);
    if (sig == SIGTERM || sig == SIGINT) {
      if (!stopSent) module->PostControl(TdtmSrvcQvlBot2::Control::Stop);
      stopSent = true;
    } else if (sig == SIGUSR1) {
      module->PostControl(TdtmSrvcQvlBot2::Control::Pause);
    } else if (sig == SIGUSR2) {
      module->PostControl(TdtmSrvcQvlBot2::Control::Continue);
    } else if (sig == SIGHUP) {
      module->PostControl(TdtmSrvcQvlBot2::Control::Interrogate);
    }
    if (!stopSent && options.stopAfterSeconds >= 0) {
      std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - startTime;
      if (elapsed.count() >= options.stopAfterSeconds) {
        module->PostControl(TdtmSrvcQvlBot2::Control::Stop);
        stopSent = true;
      }
    }
  }
  service.join();
  if (status == 0) NotifySystemd("STOPPING=1");
  module.reset();
  universe.reset();
  ::close(lockFd);  // the next service may take the folder from here on
  return status;
}

}  // namespace qv
