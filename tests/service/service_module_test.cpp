#include "service/service_module.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <stdexcept>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"
#include "service/service_central.h"
#include "support/temp_dir.h"

namespace qv {
namespace service_module_test {
namespace {

// Records what the service asks of the central and its crew.
class CentralDouble : public TqvServiceCentral {
 public:
  explicit CentralDouble(int botCount) : slots_(botCount + 5) {}
  int SlotCount() const override { return slots_; }
  bool HasBot(int slot) const override { return slot >= 0 && slot < slots_ && !freed_.count(slot); }
  void Tick() override { calls.push_back("central"); }
  void TickBot(int slot) override {
    if (slot == throwInSlot) throw std::runtime_error("boom");
    calls.push_back("bot" + std::to_string(slot));
  }
  int ServerPort() const override { return serverPort; }
  void OpenServerListener(int port) override { calls.push_back("listen" + std::to_string(port)); }
  void CloseServerListener() override { calls.push_back("close-listener"); }
  void ConnectBotClient(int slot) override { calls.push_back("connect" + std::to_string(slot)); }
  void DisconnectBotClient(int slot) override { calls.push_back("disconnect" + std::to_string(slot)); }
  void DisconnectCentralClient() override { calls.push_back("disconnect-central"); }
  void SetTecLogOn(bool on) override { calls.push_back(on ? "teclog-on" : "teclog-off"); }
  void TakeBotOffline(int slot) override { calls.push_back("offline" + std::to_string(slot)); }
  void ClearSlot(int slot) override {
    freed_.insert(slot);
    calls.push_back("free" + std::to_string(slot));
  }

  std::shared_ptr<std::vector<std::string>> sharedCalls = std::make_shared<std::vector<std::string>>();
  std::vector<std::string>& calls = *sharedCalls;
  int serverPort = 0;
  int throwInSlot = -1;

 private:
  int slots_;
  std::set<int> freed_;
};

class ServiceModuleTest : public ::testing::Test {
 protected:
  // A dialogue file, so the start itself reports nothing.
  ServiceModuleTest() : clock_(EncodeDateTime(2026, 12, 12, 14, 5, 0, 0)), scope_(clock_) {
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
  }

  // A module over the temporary folder whose central is a double.
  std::unique_ptr<TdtmSrvcQvlBot2> MakeModule(const std::string& ini, int serverPort = 0) {
    dir_.Write("qvbot.ini", ini);
    auto m = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
    m->OnEventLog = [this](const std::string& line) { eventLog_.push_back(line); };
    m->CentralFactory = [this, serverPort](TdtmSrvcQvlBot2& module) {
      auto c = std::make_unique<CentralDouble>(module.BotCount);
      c->serverPort = serverPort;
      calls_ = c->sharedCalls;
      central_ = c.get();
      return c;
    };
    return m;
  }

  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : *calls_) n += c == call;
    return n;
  }

  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  std::vector<std::string> eventLog_;
  std::shared_ptr<std::vector<std::string>> calls_;
  CentralDouble* central_ = nullptr;
};

TEST_F(ServiceModuleTest, StartWaitHoldsTheTicksBack) {
  auto m = MakeModule("[Parameters]\r\nStartWait=30\r\nBotCount=2\r\nTitle=Crew\r\n");
  ASSERT_TRUE(m->Start());
  for (int round = 0; round < 50; ++round) {  // 25 s of rounds of 512 ms
    clock_.AdvanceMs(m->RunRound());
    EXPECT_EQ(m->ApplicationTitle(), "Crew  12:05");  // 14:05 UTC is 12:05 on the program clock
  }
  EXPECT_EQ(Count("central"), 0);
  clock_.AdvanceSeconds(6);
  m->RunRound();
  EXPECT_EQ(Count("central"), 1);
  EXPECT_EQ(Count("bot0"), 1);
  EXPECT_EQ(Count("bot1"), 1);
  EXPECT_EQ(Count("bot2"), 0);  // the five extra slots are never ticked
}

TEST_F(ServiceModuleTest, ZeroStartWaitTicksAtOnceInSlotOrder) {
  auto m = MakeModule("[Parameters]\r\nBotCount=3\r\n", 6020);
  ASSERT_TRUE(m->Start());
  EXPECT_EQ(*calls_, (std::vector<std::string>{"listen6020", "connect0", "connect1", "connect2"}));
  calls_->clear();
  EXPECT_EQ(m->RunRound(), 512);  // the manual clock did not move during the round
  EXPECT_EQ(*calls_, (std::vector<std::string>{"central", "bot0", "bot1", "bot2"}));
}

TEST_F(ServiceModuleTest, PauseStopsTheSdkAndTheTicksContinueResumesThem) {
  auto m = MakeModule("[Parameters]\r\nBotCount=1\r\n");
  ASSERT_TRUE(m->Start());
  EXPECT_EQ(eventLog_, (std::vector<std::string>{"aw_init, rc 0"}));
  m->PostControl(TdtmSrvcQvlBot2::Control::Pause);
  m->RunRound();  // the control request is handled between rounds
  EXPECT_FALSE(m->SdkReady);
  EXPECT_EQ(Count("offline0"), 1);
  EXPECT_EQ(Count("offline1"), 0);
  int ticksBefore = Count("central");
  for (int i = 0; i < 5; ++i) clock_.AdvanceMs(m->RunRound());
  EXPECT_EQ(Count("central"), ticksBefore);  // no ticks on a terminated SDK
  m->PostControl(TdtmSrvcQvlBot2::Control::Continue);
  m->RunRound();
  EXPECT_TRUE(m->SdkReady);
  m->RunRound();
  EXPECT_EQ(Count("central"), ticksBefore + 1);
  EXPECT_EQ(eventLog_, (std::vector<std::string>{"aw_init, rc 0", "aw_term", "paused", "aw_init, rc 0", "continued"}));
}

TEST_F(ServiceModuleTest, StopTearsDownEverySlot) {
  auto m = MakeModule("[Parameters]\r\nBotCount=3\r\n");
  ASSERT_TRUE(m->Start());
  m->PostControl(TdtmSrvcQvlBot2::Control::Stop);
  m->RunRound();
  EXPECT_TRUE(m->Terminated());
  EXPECT_EQ(m->Central(), nullptr);
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(Count("free" + std::to_string(slot)), 1) << slot;
  for (int slot = 3; slot < 8; ++slot) EXPECT_EQ(Count("offline" + std::to_string(slot)), 0) << slot;
  m->TearDown();  // a second teardown does nothing
}

TEST_F(ServiceModuleTest, NoCentralMeansTheStartFails) {
  dir_.Write("qvbot.ini", "");
  TdtmSrvcQvlBot2 m(dir_.Path());
  m.CentralFactory = [](TdtmSrvcQvlBot2&) { return std::unique_ptr<TqvServiceCentral>(); };
  EXPECT_FALSE(m.Start());
  EXPECT_FALSE(m.SdkReady);
  EXPECT_NE(dir_.Read("qvbot.ini").find("Version=3.614"), std::string::npos);
}

TEST_F(ServiceModuleTest, AnEscapingTickWritesBugTxtAndEndsTheLoop) {
  auto m = MakeModule("[Parameters]\r\nBotCount=2\r\n");
  ASSERT_TRUE(m->Start());
  m->LogBotMessage(0, "Guide", 200, "session 7 opened", "", 1, EncodeDateTime(2026, 12, 12, 9, 15, 2, 0));
  m->LogBotMessage(1, "Host", 200, "hello", "Visitor", 1, EncodeDateTime(2026, 12, 12, 9, 15, 3, 0));
  central_->throwInSlot = 1;
  EXPECT_THROW(m->Execute(), std::runtime_error);
  EXPECT_EQ(dir_.Read("bug.txt"),
            "09:15:02 bot 1 Guide session 7 opened\r\n"
            "09:15:03 bot 2 Host - Visitor:   hello\r\n"
            "2026-12-12 12:05:00 - Bot 2 - boom\r\n");
  EXPECT_EQ(m->RecentLines.Count(), 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.File("bug.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "recent lines may be private talk";
}

// What fails outside the ticks (the round hook, a control request) is written
// to bug.txt with the recent lines, as a failing tick is, before it ends the loop.
TEST_F(ServiceModuleTest, AnEscapingRoundHookOrControlWritesBugTxt) {
  for (const char* part : {"Round", "Control"}) {
    auto m = MakeModule("[Parameters]\r\nBotCount=1\r\n");
    ASSERT_TRUE(m->Start());
    m->LogBotMessage(0, "Guide", 200, "hello", "", 1, EncodeDateTime(2026, 12, 12, 9, 15, 2, 0));
    if (std::string(part) == "Round")
      m->OnRound = [] { throw std::runtime_error("universe broke"); };
    else
      m->Loop().Post([] { throw std::runtime_error("universe broke"); });
    EXPECT_THROW(m->Execute(), std::runtime_error) << part;
    EXPECT_EQ(dir_.Read("bug.txt"),
              "09:15:02 bot 1 Guide hello\r\n2026-12-12 12:05:00 - " + std::string(part) + " - universe broke\r\n")
        << part;
    m.reset();
    dir_.Write("bug.txt", "");
  }
}

// The universe prints the crew's last lines when it is told the crew is
// offline: that comes before "paused" or "stopped" is said.
TEST_F(ServiceModuleTest, TheCrewIsOfflineBeforePausedOrStoppedIsSaid) {
  auto m = MakeModule("[Parameters]\r\nBotCount=1\r\n");
  m->OnCrewOffline = [this] { eventLog_.push_back("crew offline " + std::to_string(Count("offline0"))); };
  ASSERT_TRUE(m->Start());
  for (auto code : {TdtmSrvcQvlBot2::Control::Pause, TdtmSrvcQvlBot2::Control::Continue,
                    TdtmSrvcQvlBot2::Control::Stop}) {
    m->PostControl(code);
    m->RunRound();
  }
  EXPECT_EQ(eventLog_, (std::vector<std::string>{"aw_init, rc 0", "aw_term", "crew offline 1", "paused",
                                                 "aw_init, rc 0", "continued", "aw_term", "crew offline 2",
                                                 "stopped"}));
}

// Only a paused service continues: a continue while the crew is online would
// reopen the link listener and reconnect every bot's client, cutting every
// link connection there is. A continue that failed may be tried again.
TEST_F(ServiceModuleTest, AContinueWhileRunningIsSaidAndChangesNothing) {
  sim::Driver driver;
  auto m = MakeModule("[Parameters]\r\nBotCount=2\r\n", 6020);
  ASSERT_TRUE(m->Start());
  calls_->clear();
  eventLog_.clear();
  m->PostControl(TdtmSrvcQvlBot2::Control::Continue);
  m->RunRound();
  EXPECT_EQ(Count("listen6020"), 0);
  EXPECT_EQ(Count("close-listener"), 0);
  EXPECT_EQ(Count("connect0"), 0);
  EXPECT_EQ(Count("connect1"), 0);
  EXPECT_EQ(driver.Calls("aw_event_set").size(), 18u);
  EXPECT_EQ(eventLog_, (std::vector<std::string>{"continue ignored: the service is not paused"}));

  m->PostControl(TdtmSrvcQvlBot2::Control::Pause);
  m->RunRound();
  driver.FailNext("aw_event_set", 447);
  m->PostControl(TdtmSrvcQvlBot2::Control::Continue);
  m->RunRound();
  m->PostControl(TdtmSrvcQvlBot2::Control::Continue);
  m->RunRound();
  EXPECT_EQ(Count("listen6020"), 1);
  EXPECT_EQ(Count("connect0"), 1);
  EXPECT_EQ(eventLog_, (std::vector<std::string>{"continue ignored: the service is not paused", "aw_term", "paused",
                                                 "aw_init, rc 0", "aw_term", "continue failed", "aw_init, rc 0",
                                                 "continued"}));
}

// A continue that fails part way (the SDK up, its events half installed) must
// not leave the crew ticking on an SDK that delivers it nothing: the service
// is back where the pause left it, says so, and a later continue works.
TEST_F(ServiceModuleTest, AFailedContinueLeavesTheServicePausedAndIdle) {
  struct Case {
    const char* call;
    int rc;
  };
  for (const Case& c : {Case{"aw_init", 442}, Case{"aw_event_set", 447}}) {
    SCOPED_TRACE(c.call);
    sim::Driver driver;
    auto m = MakeModule("[Parameters]\r\nBotCount=1\r\n", 6020);
    ASSERT_TRUE(m->Start());
    m->PostControl(TdtmSrvcQvlBot2::Control::Pause);
    m->RunRound();
    const int ticks = Count("central");
    const int listens = Count("listen6020");
    eventLog_.clear();

    driver.FailNext(c.call, c.rc);
    m->PostControl(TdtmSrvcQvlBot2::Control::Continue);
    m->RunRound();
    EXPECT_FALSE(m->SdkReady);
    EXPECT_FALSE(driver.Initialized());
    EXPECT_EQ(Count("listen6020"), listens) << "the link listener stays closed";
    for (int i = 0; i < 5; ++i) clock_.AdvanceMs(m->RunRound());
    EXPECT_EQ(Count("central"), ticks) << "no ticks while paused";
    ASSERT_FALSE(eventLog_.empty());
    EXPECT_EQ(eventLog_.back(), "continue failed");

    m->PostControl(TdtmSrvcQvlBot2::Control::Continue);
    m->RunRound();
    EXPECT_TRUE(m->SdkReady);
    EXPECT_EQ(eventLog_.back(), "continued");
    m->RunRound();
    EXPECT_EQ(Count("central"), ticks + 1);
  }
}

TEST_F(ServiceModuleTest, BugTxtIsMadeByAFailureOnlyAndOneThatCannotBeMadeIsSaid) {
  auto m = MakeModule("[Parameters]\r\nBotCount=2\r\n");
  ASSERT_TRUE(m->Start());
  m->PostControl(TdtmSrvcQvlBot2::Control::Stop);
  m->Execute();
  EXPECT_FALSE(dir_.Exists("bug.txt"));

  dir_.Write("bug.txt/blocker", "");  // a folder where the file should be
  m = MakeModule("[Parameters]\r\nBotCount=2\r\n");
  ASSERT_TRUE(m->Start());
  central_->throwInSlot = 0;
  EXPECT_THROW(m->Execute(), std::runtime_error);
  EXPECT_EQ(eventLog_.back(), "cannot write " + dir_.Path() + "/bug.txt: Is a directory");
}

// The service often runs as root: a link planted at bug.txt's name leads no
// report into the file it names, nor makes a missing one. The report is lost,
// and that is said once, naming the file.
TEST_F(ServiceModuleTest, ALinkAtBugTxtsNameLeadsNoReportOutside) {
  const std::string outside = dir_.File("outside");
  const std::string precious = dir_.Write("outside/precious.txt", "precious");
  const struct {
    const char* what;
    std::string target;
  } cases[] = {
      {"link to a file outside", precious},
      {"link to a missing file outside", outside + "/made.txt"},
      {"relative link", "outside/precious.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    eventLog_.clear();
    std::filesystem::remove(dir_.File("bug.txt"));
    std::filesystem::create_symlink(c.target, dir_.File("bug.txt"));
    auto m = MakeModule("[Parameters]\r\nBotCount=2\r\n");
    ASSERT_TRUE(m->Start());
    central_->throwInSlot = 0;
    EXPECT_THROW(m->Execute(), std::runtime_error);
    const std::string said = "cannot write " + dir_.Path() + "/bug.txt: Too many levels of symbolic links";
    EXPECT_EQ(std::count(eventLog_.begin(), eventLog_.end(), said), 1);
    EXPECT_EQ(dir_.Read("outside/precious.txt"), "precious");
    EXPECT_FALSE(dir_.Exists("outside/made.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("bug.txt")));
  }
}

// A report the file does not take (here: the file size limit is reached) is
// said; it was dropped without a word.
TEST_F(ServiceModuleTest, ABugReportThatCannotBeWrittenIsSaid) {
  const std::string earlier = "earlier report\r\n";
  dir_.Write("bug.txt", earlier);
  auto m = MakeModule("[Parameters]\r\nBotCount=2\r\n");
  ASSERT_TRUE(m->Start());
  central_->throwInSlot = 0;
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = earlier.size();
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool thrown = false;
  try {
    m->Execute();
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_TRUE(thrown);
  ASSERT_FALSE(eventLog_.empty());
  EXPECT_EQ(eventLog_.back(), "cannot write " + dir_.Path() + "/bug.txt: File too large");
  EXPECT_EQ(dir_.Read("bug.txt"), earlier);
}

TEST_F(ServiceModuleTest, EventsAreInstalledInOrderAndTheFirstRefusalStops) {
  sim::Driver driver;
  auto m = MakeModule("[Parameters]\r\nBotCount=1\r\n");
  ASSERT_TRUE(m->Start());
  std::vector<std::string> events;
  for (const sim::CallRecord& c : driver.Calls("aw_event_set")) events.push_back(c.args);
  EXPECT_EQ(events, (std::vector<std::string>{"13", "11", "9", "6", "0", "1", "2", "12", "20", "18", "19", "21",
                                              "23", "29", "26", "27", "28", "30"}));
  EXPECT_EQ(driver.Calls("aw_init").size(), 1u);
  EXPECT_EQ(driver.Calls("aw_init")[0].args, "41");
  m->Pause();
  EXPECT_FALSE(driver.Initialized());
  driver.FailNext("aw_event_set", 447);
  EXPECT_FALSE(m->Continue());
  EXPECT_TRUE(m->SdkReady);  // terminated by the next GoOffline
  EXPECT_EQ(driver.Calls("aw_event_set").size(), 19u);
}

TEST(RecentLinesTest, CutToTheLimitOnlyAboveLimitPlusHundred) {
  struct Row { int before; int after; };
  for (const Row& r : {Row{301, 201}, Row{300, 301}, Row{0, 1}}) {
    qvtest::TempDir dir;
    TdtmSrvcQvlBot2 m(dir.Path());
    for (int i = 0; i < r.before; ++i) m.RecentLines.Add("old" + std::to_string(i));
    m.LogBotMessage(0, "B", 200, "new", "", 0, 0.5);
    EXPECT_EQ(m.RecentLines.Count(), r.after) << r.before;
    EXPECT_EQ(m.RecentLines[m.RecentLines.Count() - 1], "12:00:00 bot 1 B new");
    if (r.before == 301) {
      EXPECT_EQ(m.RecentLines[0], "old101");
    }
  }
}

// The kept lines are the newest ones in the order they came, however often
// the oldest were dropped, the store was emptied or grew while its first line
// sat in a later slot; a message reads as the line it stands for.
TEST(RecentLinesTest, KeepsOrderThroughDropsClearsAndGrowth) {
  TqvRecentLines lines;
  std::deque<std::string> model;
  auto expectSame = [&](int step) {
    ASSERT_EQ(lines.Count(), static_cast<int>(model.size())) << step;
    for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(lines[static_cast<int>(i)], model[i]) << step << " " << i;
  };
  int serial = 0;
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i, ++serial) {
      if (serial % 3 == 0) {
        lines.Add("plain " + std::to_string(serial));
        model.push_back("plain " + std::to_string(serial));
      } else if (serial % 3 == 1) {
        lines.AddMessage(0.5, serial, "B", "", "said " + std::to_string(serial));
        model.push_back("12:00:00 bot " + std::to_string(serial + 1) + " B said " + std::to_string(serial));
      } else {
        lines.AddMessage(0.25, 0, "Bot", "Visitor", "a longer line than fits in a short string " + std::to_string(serial));
        model.push_back("06:00:00 bot 1 Bot - Visitor:   a longer line than fits in a short string " +
                        std::to_string(serial));
      }
    }
  };
  auto keep = [&](int n) {
    lines.KeepNewest(n);
    while (static_cast<int>(model.size()) > std::max(0, n)) model.pop_front();
  };
  struct Step { int add; int keep; bool clear; };
  const Step steps[] = {{5, 3, false}, {2, 10, false}, {7, 1, false}, {12, 4, false}, {1, -1, false},
                        {9, 6, false}, {0, 0, true},   {20, 2, false}, {3, 5, false},  {30, 30, false}};
  int step = 0;
  for (const Step& s : steps) {
    add(s.add);
    expectSame(step++);
    keep(s.keep);
    expectSame(step++);
    if (s.clear) {
      lines.Clear();
      model.clear();
      expectSame(step++);
    }
  }
  EXPECT_THROW(lines[lines.Count()], std::out_of_range);
  EXPECT_THROW(lines[-1], std::out_of_range);
}

// Lines of very different lengths, kept between a limit and a few more as the
// service keeps them, read back as they came through many turns of the store.
TEST(RecentLinesTest, LinesOfAnyLengthReadBackThroughManyTurns) {
  TqvRecentLines lines;
  std::deque<std::string> model;
  auto expectSame = [&](int serial) {
    ASSERT_EQ(lines.Count(), static_cast<int>(model.size())) << serial;
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(lines[static_cast<int>(i)], model[i]) << serial << " " << i;
  };
  for (int serial = 0; serial < 3000; ++serial) {
    // A limit that grows, so the store has to grow while its lines lie in one run or two.
    const int limit = 5 + serial / 60;
    if (lines.Count() > limit + 3) {
      lines.KeepNewest(limit);
      while (static_cast<int>(model.size()) > limit) model.pop_front();
    }
    const size_t size = serial % 97 == 0 ? 5000 : static_cast<size_t>(serial * 37 % 401);
    const std::string text(size, static_cast<char>('a' + serial % 26));
    if (serial % 5 == 0) {
      lines.Add(text);
      model.push_back(text);
    } else {
      const std::string bot = "Bot" + std::to_string(serial % 3), speaker = serial % 2 ? "Visitor" : "";
      lines.AddMessage(0.5, serial % 7, bot, speaker, text);
      model.push_back("12:00:00 bot " + std::to_string(serial % 7 + 1) + " " + bot +
                      (speaker.empty() ? "" : " - " + speaker + ":  ") + " " + text);
    }
    expectSame(serial);
  }
}

TEST(RecentLinesTest, BotMessageWording) {
  qvtest::TempDir dir;
  TdtmSrvcQvlBot2 m(dir.Path());
  m.LogBotMessage(4, "Guide", 200, "- to [Guide] - hi", "Visitor 7", 9, 0.75);
  m.LogBotMessage(0, "B", 200, "", "", 0, 0);
  ASSERT_EQ(m.RecentLines.Count(), 2);
  EXPECT_EQ(m.RecentLines[0], "18:00:00 bot 5 Guide - Visitor 7:   - to [Guide] - hi");
  EXPECT_EQ(m.RecentLines[1], "00:00:00 bot 1 B ");
  // Numbers and names of any size read the same.
  const std::string longName(300, 'n'), longSpeaker(300, 's');
  struct Row { int bot; std::string name, speaker, line; } rows[] = {
      {70000, "B", "V", "00:00:00 bot 70001 B - V:   t"},
      {-3, "B", "", "00:00:00 bot -2 B t"},
      {65535, longName, "", "00:00:00 bot 65536 " + longName + " t"},
      {1, "B", longSpeaker, "00:00:00 bot 2 B - " + longSpeaker + ":   t"},
  };
  for (const Row& r : rows) {
    m.RecentLines.Clear();
    m.LogBotMessage(r.bot, r.name, 200, "t", r.speaker, 0, 0);
    EXPECT_EQ(m.RecentLines[0], r.line) << r.bot;
  }
}

}  // namespace
}  // namespace service_module_test
}  // namespace qv
