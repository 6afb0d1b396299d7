/*
 * Tests the service host from its command line to its exit status. ParseHostOptions turns switches
 * into options or an error text, and RunHost uses such options to install a unit file or to run
 * the service. Its callback hands over the module, where a test puts in a stub central and takes
 * the event log lines. The signal test runs the host on a second thread, shares the log under a
 * mutex, and sends each signal after the log shows that the step before it is finished.
 */
#include "platform/service/service_host.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/service_central.h"
#include "service/service_module.h"
#include "support/temp_dir.h"

namespace qv {
namespace service_host_test {
namespace {

TEST(HostOptionsTest, Switches) {
  HostOptions o = ParseHostOptions({"--home", "/srv/bots/", "--stop-after", "2.5", "--unit-dir", "/tmp/u"},
                                   "/opt/qv/qvbot");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.home, "/srv/bots");
  EXPECT_DOUBLE_EQ(o.stopAfterSeconds, 2.5);
  EXPECT_EQ(o.unitDir, "/tmp/u");
  // Without --home the folder of the program is taken: /opt/qv/qvbot gives /opt/qv.
  EXPECT_EQ(ParseHostOptions({}, "/opt/qv/qvbot").home, "/opt/qv");
  struct Row { std::vector<std::string> args; const char* error; };
  for (const Row& r : {Row{{"--home"}, "missing value after --home"},
                       Row{{"--stop-after", "soon"}, "--stop-after needs a number of seconds"},
                       Row{{"--stop-after", "-1"}, "--stop-after needs a number of seconds"},
                       Row{{"--install", "--uninstall"}, "--install and --uninstall exclude each other"},
                       Row{{"/install"}, "unknown switch /install"}}) {
    EXPECT_EQ(ParseHostOptions(r.args, "/x/qvbot").error, r.error);
  }
}

TEST(UnitFileTest, TheUnitRaisesTheDescriptorLimitAndKeepsPrivilegesAndFilesToItself) {
  EXPECT_EQ(UnitFileText("Quorvel SrvcQvl2 3.614", "/opt/qv/qvbot", "/srv/bots"),
            "[Unit]\n"
            "Description=Quorvel SrvcQvl2 3.614\n"
            "\n"
            "[Service]\n"
            "Type=notify\n"
            "ExecStart=/opt/qv/qvbot --home /srv/bots\n"
            "KillSignal=SIGTERM\n"
            "LimitNOFILE=65536\n"
            "NoNewPrivileges=yes\n"
            "UMask=0077\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

// An install that cannot write the unit says why, and where a unit file that
// is a link leads; nothing is left in the unit folder.
TEST(UnitFileTest, AnInstallThatCannotWriteTheUnitSaysWhy) {
  qvtest::TempDir dir;
  dir.Write("linked/keep.txt", "");
  // The link's target is relative and its folder gone does not exist, so the unit cannot be
  // written through the link. The expected message gives the target joined to the link's own
  // folder, not the bare text stored in the link.
  ASSERT_EQ(::symlink("gone/unit", dir.File("linked/dtmSrvcQvlBot2.service").c_str()), 0);
  const struct {
    std::string unitDir, said;
  } cases[] = {
      {dir.File("missing"), "cannot write " + dir.File("missing") + "/dtmSrvcQvlBot2.service: No such file or directory"},
      {dir.File("linked"), "cannot write " + dir.File("linked") +
                               "/dtmSrvcQvlBot2.service: No such file or directory (a link to " +
                               dir.File("linked/gone/unit") + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unitDir);
    HostOptions options;
    options.home = dir.Path();
    options.unitDir = c.unitDir;
    options.install = true;
    ::testing::internal::CaptureStderr();
    const int status = RunHost(options, "/opt/qv/qvbot", nullptr);
    // The number 3 in angle brackets is the log level for errors, which systemd reads from the
    // start of a stderr line, so it has to come before the service name.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "<3>dtmSrvcQvlBot2: " + c.said + "\n");
    EXPECT_EQ(status, 1);
  }
  EXPECT_FALSE(dir.Exists("missing"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("linked")))
    names.push_back(e.path().filename().string());
  // directory_iterator gives entries in no fixed order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dtmSrvcQvlBot2.service", "keep.txt"}));
}

// systemd splits ExecStart at blanks and reads "\\", quotes, "%" and "$" as
// its own: a program folder with any of them must reach the service whole.
TEST(UnitFileTest, PathsWithBlanksQuotesPercentOrDollarReachTheServiceAsTheyAre) {
  struct Row {
    std::string exe, home, execStart;
  };
  // Blanks, tabs, quotes and backslashes put a path in double quotes; inside, a double quote or
  // backslash gets a backslash before it, a tab becomes backslash and t, and a single quote stays.
  // Percent and dollar signs are doubled instead and need no quotes: /srv/100% becomes /srv/100%%.
  const Row rows[] = {
      {"/opt/qv/qvbot", "/srv/bots", "ExecStart=/opt/qv/qvbot --home /srv/bots"},
      {"/opt/my bots/qvbot", "/srv/the crew", "ExecStart=\"/opt/my bots/qvbot\" --home \"/srv/the crew\""},
      {"/opt/qv/qvbot", "/srv/100%", "ExecStart=/opt/qv/qvbot --home /srv/100%%"},
      {"/opt/qv/qvbot", "/srv/$HOME", "ExecStart=/opt/qv/qvbot --home /srv/$$HOME"},
      {"/opt/qv/qvbot", "/srv/a\"b\\c", "ExecStart=/opt/qv/qvbot --home \"/srv/a\\\"b\\\\c\""},
      {"/opt/qv/qvbot", "/srv/it's", "ExecStart=/opt/qv/qvbot --home \"/srv/it's\""},
      {"/opt/qv/qvbot", "/srv/tab\there", "ExecStart=/opt/qv/qvbot --home \"/srv/tab\\there\""},
  };
  for (const Row& row : rows) {
    const std::string text = UnitFileText("Quorvel SrvcQvl2 3.614", row.exe, row.home);
    EXPECT_NE(text.find("\n" + row.execStart + "\n"), std::string::npos) << row.home << "\n" << text;
  }
}

// A central that only counts; enough for the host's control path.
class QuietCentral : public TqvServiceCentral {
 public:
  int SlotCount() const override { return 5; }
  bool HasBot(int) const override { return false; }
  void Tick() override {}
  void TickBot(int) override {}
  int ServerPort() const override { return 0; }
  void OpenServerListener(int) override {}
  void CloseServerListener() override {}
  void ConnectBotClient(int) override {}
  void DisconnectBotClient(int) override {}
  void DisconnectCentralClient() override {}
  void SetTecLogOn(bool) override {}
  void TakeBotOffline(int) override {}
  void ClearSlot(int) override {}
};

TEST(ServiceHostTest, SignalsBecomeControlRequestsAndReadinessIsReported) {
  qvtest::TempDir home;
  // A dialogue file, so the start reports nothing but the control requests.
  qvtest::CopySourceFolder("examples/demo/Chat", home.File("Chat"));
  home.Write("sim/universe.ini", "[Universe Demo]\r\nHost=localhost\r\nPort=5670\r\n");
  // A datagram socket standing in for systemd's notify socket.
  std::string sockPath = home.File("notify.sock");
  int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The socket is bound and the variable set before the host thread starts: a notification to an
  // unbound path would be lost, and changing the environment while another thread reads it is a
  // data race.
  setenv("NOTIFY_SOCKET", sockPath.c_str(), 1);

  std::mutex mutex;
  std::vector<std::string> log;
  // Searches the whole history, so a line that comes twice is found at its first appearance. The
  // later steps therefore wait for paused and continued, not for the second aw_init.
  auto logged = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  };
  HostOptions options = ParseHostOptions({"--home", home.Path()}, "/x/qvbot");
  std::atomic<int> status{-1};
  std::thread host([&] {
    status = RunHost(options, "/x/qvbot", [&](TdtmSrvcQvlBot2& m) {
      m.CentralFactory = [](TdtmSrvcQvlBot2&) { return std::make_unique<QuietCentral>(); };
      m.OnEventLog = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(line);
      };
    });
  });
  auto waitFor = [&](const std::string& line) {
    for (int i = 0; i < 500 && !logged(line); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return logged(line);
  };
  ASSERT_TRUE(waitFor("aw_init, rc 0"));
  char buf[256];
  ssize_t n = recv(sock, buf, sizeof buf, 0);
  std::string first(buf, n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(first.rfind("STATUS=SrvcQvl2", 0), 0u) << first;
  // Sent only after the wait for aw_init: the default action of SIGUSR1 ends the whole process, so
  // a signal that came before the host took over signals would kill the test run.
  pthread_kill(host.native_handle(), SIGUSR1);
  ASSERT_TRUE(waitFor("paused"));
  pthread_kill(host.native_handle(), SIGUSR2);
  ASSERT_TRUE(waitFor("continued"));
  pthread_kill(host.native_handle(), SIGTERM);
  host.join();
  EXPECT_EQ(status, 0);
  // Read without the lock because the host thread is joined. The order counts: a pause logs
  // aw_term before it is reported, continuing logs a second aw_init, and the stop logs aw_term
  // once more.
  EXPECT_EQ(log, (std::vector<std::string>{"aw_init, rc 0", "aw_term", "paused", "aw_init, rc 0", "continued",
                                            "aw_term", "stopped"}));
  bool ready = false;
  // MSG_DONTWAIT ends the loop once the queue is empty. Other notifications may come before
  // READY=1, so all that are left are read.
  while ((n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0)
    if (std::string(buf, static_cast<size_t>(n)) == "READY=1") ready = true;
  EXPECT_TRUE(ready || first == "READY=1");
  unsetenv("NOTIFY_SOCKET");
  close(sock);
}

// A central whose tick fails outside any guard.
class FailingCentral : public QuietCentral {
 public:
  void Tick() override { throw std::runtime_error("central broke"); }
};

TEST(ServiceHostTest, ADyingServiceThreadExitsWithStatusOne) {
  qvtest::TempDir home;
  home.Write("sim/universe.ini", "[Universe Demo]\r\nHost=localhost\r\nPort=5670\r\n");
  HostOptions options = ParseHostOptions({"--home", home.Path()}, "/x/qvbot");
  // Runs on the test's own thread with no signal sent: the exception from Tick has to end the run
  // by itself, with status 1 instead of a crash.
  int status = RunHost(options, "/x/qvbot", [](TdtmSrvcQvlBot2& m) {
    m.CentralFactory = [](TdtmSrvcQvlBot2&) { return std::make_unique<FailingCentral>(); };
    m.OnEventLog = [](const std::string&) {};
  });
  EXPECT_EQ(status, 1);
  std::string bug = home.Read("bug.txt");
  EXPECT_NE(bug.find(" - Facilities - central broke\r\n"), std::string::npos) << bug;
}

}  // namespace
}  // namespace service_host_test
}  // namespace qv
