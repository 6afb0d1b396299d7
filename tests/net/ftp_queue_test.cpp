// The central's FTP job queue: jobs of bots run one at a time on the worker
// against pyftpdlib and against servers scripted here; their reports reach
// the owner bot's script fields. Deadlines run on the manual clock.
#include "net/ftp_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/report.h"
#include "ftp_peers.h"
#include "net/ftp_job.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"
#include "script/action_script.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"

namespace qv {
namespace ftp_queue_test {
namespace {

using Steady = std::chrono::steady_clock;

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Report {
  int owner, id;
  std::string error;
  int code, received, sent;
};

#define REQUIRE_SERVER(server) \
  if (!(server).Ready()) GTEST_SKIP() << "pyftpdlib did not start"

class FtpQueueTest : public ::testing::Test {
 protected:
  FtpQueueTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    central_ = std::make_unique<TqvBotCentral>(8, 512);
    guide_ = std::make_unique<TqvRoBot>(0, nullptr, central_.get(), nullptr);
    host_ = std::make_unique<TqvRoBot>(1, nullptr, central_.get(), nullptr);
    central_->Ftp().SetOnJobDone([this](int owner, int id, const std::string& error, int code, int received,
                                        int sent) {
      reports_.push_back({owner, id, error, code, received, sent});
      central_->OnFtpJobDone(owner, id, error, code, received, sent);
    });
  }
  ~FtpQueueTest() override {
    guide_.reset();
    host_.reset();
    central_.reset();
  }

  TqvFTP& Ftp() { return central_->Ftp(); }

  // A job for the test user on the server at port.
  static void Connection(TqvFTPUnit& job, int port, bool passive = true) {
    job.SetHost("127.0.0.1");
    job.SetPort(std::to_string(port));
    job.SetUser("bob");
    job.SetPassword("secret");
    job.SetPassive(passive);
  }

  // Rounds of the service (queue tick, loop pump) until count reports came;
  // the clock moves on by advanceMs each round. False after the real-time limit.
  bool RunUntilReports(size_t count, int advanceMs = 0, int limitMs = 20000) {
    const auto start = Steady::now();
    while (reports_.size() < count) {
      if (Steady::now() - start > std::chrono::milliseconds(limitMs)) return false;
      Ftp().Tick();
      loop_.Pump(10);
      if (advanceMs > 0) clock_.AdvanceMs(advanceMs);
    }
    return true;
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;  // outlives the central
  qvtest::TempDir dir_;
  std::unique_ptr<TqvBotCentral> central_;
  std::unique_ptr<TqvRoBot> guide_;
  std::unique_ptr<TqvRoBot> host_;
  std::vector<Report> reports_;
};

TEST_F(FtpQueueTest, UploadsAFolderChangeAndADownloadPassiveAndActive) {
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    reports_.clear();
    const std::string root = dir_.File(passive ? "root-p" : "root-a");
    const std::string down = Pattern(300000, passive ? 5 : 6);
    dir_.Write((passive ? "root-p" : "root-a") + std::string("/sub/down.bin"), down);
    qvtest::FtpServer server(root);
    REQUIRE_SERVER(server);
    const std::string up1 = Pattern(200000, 11);
    const std::string up2 = Pattern(0, 12);
    TqvFTPUnit job;
    Connection(job, server.Port(), passive);
    job.AddFile(dir_.Write("up1.bin", up1), "up1.bin", TqvFTPFile::kUpload, true);
    job.AddFile(dir_.Write("up2.bin", up2), "up2.bin", TqvFTPFile::kUpload, true);
    job.AddFile("", "sub", TqvFTPFile::kChangeDir, true);
    job.AddFile(dir_.File(passive ? "down-p.bin" : "down-a.bin"), "down.bin", TqvFTPFile::kDownload, true);
    const int id = guide_->QueueFtpJob(job);
    ASSERT_GT(id, 0);
    EXPECT_EQ(job.Id, -1);  // the script's job stays as it was
    ASSERT_TRUE(RunUntilReports(1));
    EXPECT_EQ(reports_[0].error, "");
    EXPECT_EQ(reports_[0].code, 0);
    EXPECT_EQ(guide_->ActionScript->FtpJobId, id);
    EXPECT_EQ(guide_->ActionScript->EventResult, 0);
    EXPECT_EQ(guide_->ActionScript->FtpDownloaded, 1);
    EXPECT_EQ(guide_->ActionScript->FtpUploaded, 2);
    EXPECT_EQ(guide_->ActionScript->FtpError, "");
    EXPECT_EQ(dir_.Read(passive ? "root-p/up1.bin" : "root-a/up1.bin"), up1);
    EXPECT_TRUE(dir_.Exists(passive ? "root-p/up2.bin" : "root-a/up2.bin"));
    EXPECT_EQ(dir_.Read(passive ? "down-p.bin" : "down-a.bin"), down);
    EXPECT_EQ(host_->ActionScript->FtpJobId, 0);  // not this bot's job
  }
}

TEST_F(FtpQueueTest, TwoBotsJobsQueuedInOneTickRunOneAfterTheOther) {
  dir_.Write("root/a.txt", "a");
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  TqvFTPUnit first, second;
  Connection(first, server.Port());
  first.AddFile(dir_.Write("g.txt", "from guide"), "g.txt", TqvFTPFile::kUpload, false);
  Connection(second, server.Port());
  second.AddFile(dir_.File("a-copy.txt"), "a.txt", TqvFTPFile::kDownload, false);
  const int a = guide_->QueueFtpJob(first);
  const int b = host_->QueueFtpJob(second);
  EXPECT_EQ(b, a + 1);
  ASSERT_TRUE(RunUntilReports(2));
  EXPECT_EQ(reports_[0].id, a);
  EXPECT_EQ(reports_[0].owner, 0);
  EXPECT_EQ(reports_[1].id, b);
  EXPECT_EQ(reports_[1].owner, 1);
  EXPECT_EQ(guide_->ActionScript->FtpJobId, a);
  EXPECT_EQ(guide_->ActionScript->FtpUploaded, 1);
  EXPECT_EQ(host_->ActionScript->FtpJobId, b);
  EXPECT_EQ(host_->ActionScript->FtpDownloaded, 1);
  EXPECT_EQ(dir_.Read("root/g.txt"), "from guide");
  EXPECT_EQ(dir_.Read("a-copy.txt"), "a");
  // The second job's login comes after the first job's end.
  const std::string log = server.Log();
  EXPECT_LT(log.find("<- STOR g.txt"), log.rfind("<- USER bob"));
}

TEST_F(FtpQueueTest, AFailedStepReportsTheServersLineAndTheCountsSoFar) {
  dir_.Write("root/a.txt", "a");
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  struct Case {
    std::string name;
    std::string password;
    bool uploadFirst;
    std::string error;
    int sent;
  };
  const Case cases[] = {
      {"wrong password", "wrong", false, "530 Authentication failed.", 0},
      {"missing remote file", "secret", true, "550 No such file or directory.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    TqvFTPUnit job;
    Connection(job, server.Port());
    job.SetPassword(c.password);
    if (c.uploadFirst) job.AddFile(dir_.Write("u.txt", "u"), "u.txt", TqvFTPFile::kUpload, true);
    job.AddFile(dir_.File("nothing.bin"), "nothing.bin", TqvFTPFile::kDownload, true);
    guide_->QueueFtpJob(job);
    ASSERT_TRUE(RunUntilReports(1));
    EXPECT_EQ(reports_[0].code, -1);
    EXPECT_EQ(reports_[0].error, c.error);
    EXPECT_EQ(reports_[0].received, 0);
    EXPECT_EQ(reports_[0].sent, c.sent);
    EXPECT_EQ(guide_->ActionScript->FtpError, c.error);
    EXPECT_EQ(guide_->ActionScript->EventResult, -1);
    EXPECT_FALSE(dir_.Exists("nothing.bin"));
  }
}

TEST_F(FtpQueueTest, SwitchedOffStepsAndSwitchedOffFtp) {
  dir_.Write("root/a.txt", "a");
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  TqvFTPUnit job;
  Connection(job, server.Port());
  job.AddFile(dir_.Write("u.txt", "u"), "u.txt", TqvFTPFile::kUpload, true);
  job.AddFile(dir_.File("a.txt"), "a.txt", TqvFTPFile::kDownload, true);
  Ftp().SetUploadsDisabled(true);
  guide_->QueueFtpJob(job);
  ASSERT_TRUE(RunUntilReports(1));
  EXPECT_EQ(reports_[0].code, 0);
  EXPECT_EQ(reports_[0].received, 1);
  EXPECT_EQ(reports_[0].sent, 0);
  EXPECT_FALSE(dir_.Exists("root/u.txt"));
  EXPECT_EQ(job.Files.size(), 2u);

  Ftp().SetUploadsDisabled(false);
  Ftp().SetDisabled(true);
  guide_->QueueFtpJob(job);
  ASSERT_TRUE(RunUntilReports(2));
  EXPECT_EQ(reports_[1].code, -1);
  EXPECT_EQ(reports_[1].error, "FTP Client is disabled");
  EXPECT_EQ(reports_[1].received, 0);
  EXPECT_EQ(reports_[1].sent, 0);
  EXPECT_EQ(guide_->ActionScript->FtpError, "FTP Client is disabled");
}

TEST_F(FtpQueueTest, AStalledDownloadTimesOutAndTheNextJobRuns) {
  dir_.Write("root/stall.bin", Pattern(20000, 9));
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  TqvFTPUnit stalled, next;
  Connection(stalled, server.Port());
  stalled.AddFile(dir_.Write("stall.bin", "the old file"), "stall.bin", TqvFTPFile::kDownload, true);
  Connection(next, server.Port());
  next.AddFile(dir_.Write("n.txt", "next"), "n.txt", TqvFTPFile::kUpload, true);
  guide_->QueueFtpJob(stalled);
  guide_->QueueFtpJob(next);
  const auto start = Steady::now();
  while (!server.WaitFor("STALLED", 10)) {
    ASSERT_LT(Steady::now() - start, std::chrono::seconds(10));
    Ftp().Tick();
    loop_.Pump(10);
  }
  const std::int64_t stalledAt = clock_.TickMs();
  ASSERT_TRUE(RunUntilReports(1, 1000));
  EXPECT_EQ(reports_[0].error, "426 Timeout");
  EXPECT_EQ(reports_[0].code, -1);
  EXPECT_GE(clock_.TickMs() - stalledAt, 60000);
  EXPECT_LE(clock_.TickMs() - stalledAt, 65000);
  EXPECT_EQ(dir_.Read("stall.bin"), "the old file");  // a failed download keeps the file that was there
  ASSERT_TRUE(RunUntilReports(2));
  EXPECT_EQ(reports_[1].code, 0) << reports_[1].error;
  EXPECT_EQ(dir_.Read("root/n.txt"), "next");
}

// A server that answers each file of a long job 50 s of the clock after it
// was asked never meets the time-out nor the transfer limit of one file, yet
// would hold the queue for as many minutes as the job has files. The job as a
// whole ends at the transfer limit, the operator is told which server it was,
// and the next job runs.
TEST_F(FtpQueueTest, AJobOfManySlowFilesEndsAtTheTransferLimitInAll) {
  constexpr int kFiles = 60;  // 50 minutes at 50 s a file
  qvtest::TcpPeer peer([&](int fd) {
    qvtest::WriteAll(fd, "220 hi\r\n");
    if (qvtest::ReadLine(fd).rfind("USER ", 0) != 0) return;
    qvtest::WriteAll(fd, "230 in\r\n");
    for (int i = 0; i < kFiles; ++i) {
      if (qvtest::ReadLine(fd) != "TYPE I") return;
      qvtest::WriteAll(fd, "200 binary\r\n");
      if (qvtest::ReadLine(fd) != "PASV") return;
      const int listener = qvtest::AnswerPasv(fd);
      const int data = qvtest::AcceptWithin(listener, 5000);
      ::close(listener);
      if (qvtest::ReadLine(fd).rfind("RETR ", 0) != 0) {
        ::close(data);
        return;
      }
      clock_.AdvanceMs(50000);
      qvtest::WriteAll(fd, "150 here\r\n");
      qvtest::WriteAll(data, "x");
      ::close(data);
      qvtest::WriteAll(fd, "226 done\r\n");
    }
    qvtest::ReadLine(fd, 1000);  // QUIT or the hang-up
  });
  std::vector<std::pair<Severity, std::string>> journal;
  qvtest::JournalSinkGuard previous([&](Severity s, const std::string& t) { journal.emplace_back(s, t); });
  TqvFTPUnit slow;
  Connection(slow, peer.Port());
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    slow.AddFile(dir_.File(name), name, TqvFTPFile::kDownload, true);
  }
  dir_.Write("root/n.txt", "next");
  qvtest::FtpServer server(dir_.File("root"));
  TqvFTPUnit next;
  Connection(next, server.Port());
  next.AddFile(dir_.File("n.txt"), "n.txt", TqvFTPFile::kDownload, true);
  const int id = guide_->QueueFtpJob(slow);
  guide_->QueueFtpJob(next);
  const std::int64_t begin = clock_.TickMs();
  const bool reported = RunUntilReports(1);
  previous.Restore();
  ASSERT_TRUE(reported);
  EXPECT_EQ(reports_[0].error, "426 The job did not end within 1800 seconds");
  EXPECT_EQ(reports_[0].code, -1);
  EXPECT_LE(clock_.TickMs() - begin, TqvFTP::kMaxJobMs + 50000);
  EXPECT_GE(reports_[0].received, 30);
  EXPECT_LE(reports_[0].received, 37);
  const std::string told = "FTP job " + std::to_string(id) + " on 127.0.0.1:" + peer.PortText() +
                           " did not end within 1800 seconds and was stopped (" +
                           std::to_string(reports_[0].received) + " files received, 0 sent)";
  bool said = false;
  for (const auto& [severity, text] : journal)
    said = said || (severity == Severity::Warning && text.size() >= told.size() &&
                    text.compare(text.size() - told.size(), told.size(), told) == 0);
  EXPECT_TRUE(said) << told;
  if (!server.Ready()) return;  // the next job needs pyftpdlib
  ASSERT_TRUE(RunUntilReports(2));
  EXPECT_EQ(reports_[1].code, 0) << reports_[1].error;
  EXPECT_EQ(dir_.Read("n.txt"), "next");
}

// A local file passes the owner's access test when the script names it; the
// job then waits. A folder of the path, or the file itself, swapped for a link
// to a folder outside meanwhile must not be read for an upload nor written by
// a download: the step fails instead. Unswapped, the same steps go through.
TEST_F(FtpQueueTest, AFolderOrFileSwappedForALinkWhileTheJobWaitsMovesNothingOutside) {
  enum Swap { kNone, kFolder, kFile };
  struct Case {
    Swap swap;
    int mode;
  } const cases[] = {
      {kNone, TqvFTPFile::kUpload},   {kFolder, TqvFTPFile::kUpload},   {kFile, TqvFTPFile::kUpload},
      {kNone, TqvFTPFile::kDownload}, {kFolder, TqvFTPFile::kDownload}, {kFile, TqvFTPFile::kDownload},
  };
  central_->SetFileAccessRestricted(true);
  guide_->SetScriptBaseDir(dir_.File("bots/b1"));
  dir_.Write("root/down.txt", "from the server");
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  int row = 0;
  for (const Case& c : cases) {
    const bool upload = c.mode == TqvFTPFile::kUpload;
    SCOPED_TRACE(std::string(upload ? "upload" : "download") + " swap " + std::to_string(c.swap));
    reports_.clear();
    const std::string sub = "bots/b1/sub" + std::to_string(row);
    const std::string victims = "victims" + std::to_string(row);
    const std::string remote = "up" + std::to_string(row++) + ".txt";
    dir_.Write(victims + "/x.txt", "outside");
    const std::string local = dir_.Write(sub + "/x.txt", "mine");
    TqvFTPUnit job;
    Connection(job, server.Port());
    job.AddFile(local, upload ? remote : "down.txt", c.mode, true);
    ASSERT_TRUE(guide_->IsPathAllowed(local));
    ASSERT_GT(guide_->QueueFtpJob(job), 0);
    if (c.swap == kFolder) {
      ASSERT_EQ(::rename(dir_.File(sub).c_str(), dir_.File(sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(dir_.File(victims).c_str(), dir_.File(sub).c_str()), 0);
    } else if (c.swap == kFile) {
      ASSERT_EQ(::unlink(local.c_str()), 0);
      ASSERT_EQ(::symlink(dir_.File(victims + "/x.txt").c_str(), local.c_str()), 0);
    }
    ASSERT_TRUE(RunUntilReports(1));
    EXPECT_EQ(dir_.Read(victims + "/x.txt"), "outside");
    EXPECT_EQ(NamesIn(dir_.File(victims)), std::vector<std::string>{"x.txt"});
    if (c.swap == kNone) {
      EXPECT_EQ(reports_[0].code, 0) << reports_[0].error;
      EXPECT_EQ(upload ? dir_.Read("root/" + remote) : dir_.Read(sub + "/x.txt"), upload ? "mine" : "from the server");
    } else {
      EXPECT_NE(reports_[0].code, 0);
      EXPECT_NE(reports_[0].error.find("Unable to open local file " + local), std::string::npos) << reports_[0].error;
      EXPECT_FALSE(dir_.Exists("root/" + remote));
    }
  }
}

// Bots with waiting jobs take turns, one job each, so a bot that queued many
// jobs does not hold back the others; each bot's own jobs keep their order.
// (FTP switched off reports each job at its turn without a server.)
TEST_F(FtpQueueTest, BotsTakeTurnsAndEachBotsJobsKeepTheirOrder) {
  TqvFTP queue;
  queue.SetDisabled(true);
  std::vector<std::pair<int, int>> ran;
  queue.SetOnJobDone([&](int owner, int id, const std::string&, int, int, int) { ran.push_back({owner, id}); });
  TqvFTPUnit job;
  const int a1 = queue.QueueJob(job, 0), a2 = queue.QueueJob(job, 0), a3 = queue.QueueJob(job, 0);
  const int b1 = queue.QueueJob(job, 1), c1 = queue.QueueJob(job, 2);
  queue.Tick();
  const int b2 = queue.QueueJob(job, 1), a4 = queue.QueueJob(job, 0);
  while (queue.QueueCount() > 0) queue.Tick();
  const std::vector<std::pair<int, int>> expected = {{0, a1}, {1, b1}, {2, c1}, {0, a2}, {1, b2}, {0, a3}, {0, a4}};
  EXPECT_EQ(ran, expected);
}

// A bot gone away gets nothing more: its waiting jobs go, the job it has
// running moves no more files (they were judged for it) and reports to no
// bot, and the jobs of others run as before.
TEST_F(FtpQueueTest, ADroppedOwnersJobsGoAndItsRunningJobReportsToNoBot) {
  dir_.Write("root/keep.txt", "");
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  TqvFTPUnit running, waiting, other;
  for (TqvFTPUnit* job : {&running, &waiting, &other}) Connection(*job, server.Port());
  running.AddFile(dir_.Write("r.txt", "running"), "r.txt", TqvFTPFile::kUpload, true);
  waiting.AddFile(dir_.Write("w.txt", "waiting"), "w.txt", TqvFTPFile::kUpload, true);
  other.AddFile(dir_.Write("o.txt", "other"), "o.txt", TqvFTPFile::kUpload, true);
  const int first = guide_->QueueFtpJob(running);
  ASSERT_GT(guide_->QueueFtpJob(waiting), 0);
  const int third = host_->QueueFtpJob(other);
  Ftp().Tick();  // the guide's first job starts; its hand-overs wait for the loop
  ASSERT_TRUE(Ftp().IsRunning());
  Ftp().DropOwner(0);
  EXPECT_EQ(Ftp().QueueCountOf(0), 0);
  EXPECT_EQ(Ftp().QueueCount(), 1);
  EXPECT_EQ(Ftp().QueuedBytes(), other.HeldBytes(TqvFTP::kStepBytes));
  ASSERT_TRUE(RunUntilReports(2));
  EXPECT_EQ(reports_[0].id, first);
  EXPECT_EQ(reports_[0].owner, TqvFTP::kNoOwner);
  EXPECT_EQ(reports_[0].sent, 0);
  EXPECT_EQ(reports_[1].id, third);
  EXPECT_EQ(reports_[1].owner, 1);
  EXPECT_EQ(reports_[1].code, 0) << reports_[1].error;
  EXPECT_NE(guide_->ActionScript->FtpJobId, first);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("root/r.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("root/w.txt")));
  EXPECT_EQ(dir_.Read("root/o.txt"), "other");
}

// One bot takes at most its share of the queue: the others can still queue,
// up to the limit of the whole queue.
TEST_F(FtpQueueTest, OneBotTakesOnlyItsShareOfTheQueue) {
  TqvFTP queue;
  queue.SetDisabled(true);
  TqvFTPUnit job;
  for (int i = 0; i < TqvFTP::kMaxQueuedPerOwner; ++i) ASSERT_GT(queue.QueueJob(job, 0), 0);
  EXPECT_EQ(queue.QueueJob(job, 0), 0);
  EXPECT_EQ(queue.Refusal(job, 0, "Ann"), "100 jobs of this bot wait already");
  EXPECT_EQ(queue.Refusal(job, 1, "Bob"), "");
  EXPECT_EQ(queue.QueueCountOf(0), TqvFTP::kMaxQueuedPerOwner);
  int owner = 1;
  for (; queue.QueueCount() < TqvFTP::kMaxQueued; ++owner)
    for (int i = 0; i < TqvFTP::kMaxQueuedPerOwner; ++i) ASSERT_GT(queue.QueueJob(job, owner), 0);
  EXPECT_EQ(queue.QueueJob(job, owner), 0);  // a bot without jobs, the queue full
  EXPECT_EQ(queue.Refusal(job, owner, "Bob"), "1000 jobs wait already");
  EXPECT_EQ(queue.Refusal(job, 0, "Ann"), "100 jobs of this bot wait already") << "its share is said first";
  EXPECT_EQ(queue.QueueCount(), TqvFTP::kMaxQueued);
  queue.Tick();  // owner 0's first job leaves
  EXPECT_EQ(queue.QueueCountOf(0), TqvFTP::kMaxQueuedPerOwner - 1);
  EXPECT_GT(queue.QueueJob(job, owner), 0);
  EXPECT_EQ(queue.QueueJob(job, 0), 0);  // the queue full again
}

// A job whose one step holds that many bytes.
std::unique_ptr<TqvFTPUnit> JobOfBytes(std::size_t stepBytes) {
  auto j = std::make_unique<TqvFTPUnit>();
  j->SetHost("ftp.example");
  j->AddFile("", std::string(stepBytes, 'd'), TqvFTPFile::kChangeDir, true);
  return j;
}

// Every queued job is a copy: a script queueing its large job again and again
// must not fill the memory, whichever bots queue them. One larger than the
// bound still goes when none waits.
TEST_F(FtpQueueTest, TheJobsWaitingHoldABoundedNumberOfBytes) {
  TqvFTP queue;
  queue.SetDisabled(true);
  const auto job = JobOfBytes;
  const auto large = job(TqvFTP::kMaxQueuedBytes), half = job(TqvFTP::kMaxQueuedBytes / 2), small = job(5);
  EXPECT_GT(queue.QueueJob(*large, 0), 0) << "alone it goes";
  EXPECT_GT(queue.QueuedBytes(), TqvFTP::kMaxQueuedBytes);
  EXPECT_EQ(queue.QueueJob(*small, 1), 0) << "behind it nothing fits";
  EXPECT_TRUE(queue.FitsShareOf(*small, 1)) << "the whole bound refuses it, not the bot's share";
  EXPECT_EQ(queue.Refusal(*small, 1, "Bob"),
            "the jobs waiting would hold more than " + std::to_string(TqvFTP::kMaxQueuedBytes) + " bytes");
  EXPECT_EQ(queue.QueueCount(), 1);
  queue.Tick();  // the large one leaves the queue
  EXPECT_EQ(queue.QueuedBytes(), 0u);
  EXPECT_GT(queue.QueueJob(*half, 0), 0);
  EXPECT_EQ(queue.QueueJob(*half, 1), 0) << "two halves and their steps pass the bound";
  EXPECT_GT(queue.QueueJob(*small, 1), 0);
  EXPECT_EQ(queue.QueueCount(), 2);
  EXPECT_EQ(queue.QueuedBytes(), half->HeldBytes(TqvFTP::kStepBytes) + small->HeldBytes(TqvFTP::kStepBytes));
  while (queue.QueueCount() > 0) queue.Tick();
  EXPECT_EQ(queue.QueuedBytes(), 0u);
}

// One bot's few large jobs take only its share of the bytes: another bot's
// job is still taken, and the share frees as the bot's jobs leave or it goes.
TEST_F(FtpQueueTest, EachBotHasAShareOfTheBytes) {
  TqvFTP queue;
  queue.SetDisabled(true);
  const auto job = JobOfBytes;
  const std::size_t share = TqvFTP::kMaxQueuedBytesPerOwner;
  ASSERT_LE(share, TqvFTP::kMaxQueuedBytes / 4);
  const auto large = job(share), third = job(share / 3), small = job(5);
  EXPECT_GT(queue.QueueJob(*large, 0), 0) << "alone it goes, past the share";
  EXPECT_FALSE(queue.FitsShareOf(*small, 0));
  EXPECT_EQ(queue.QueueJob(*small, 0), 0) << "behind it nothing more of its bot's";
  EXPECT_EQ(queue.Refusal(*small, 0, "Ann"), "the jobs of bot Ann waiting would hold more than " +
                                                  std::to_string(TqvFTP::kMaxQueuedBytesPerOwner) + " bytes");
  EXPECT_GT(queue.QueueJob(*small, 1), 0) << "another bot's job";
  queue.Tick();  // bot 0's large one leaves the queue
  EXPECT_GT(queue.QueueJob(*third, 0), 0);
  EXPECT_GT(queue.QueueJob(*third, 0), 0);
  EXPECT_EQ(queue.QueueJob(*third, 0), 0) << "three thirds and their steps pass the share";
  EXPECT_TRUE(queue.FitsShareOf(*third, 1));
  EXPECT_GT(queue.QueueJob(*third, 1), 0);
  queue.DropOwner(0);
  EXPECT_TRUE(queue.FitsShareOf(*third, 0));
  EXPECT_EQ(queue.QueuedBytes(), (small->HeldBytes(TqvFTP::kStepBytes) + third->HeldBytes(TqvFTP::kStepBytes)));
}

// A host longer than a host name, or a user or password past its bound, is
// refused as it is queued: each copy would only hold it. The reason names
// the field, never its text.
TEST_F(FtpQueueTest, AnOversizedHostUserOrPasswordIsRefusedNamingOnlyTheField) {
  struct Row {
    std::string host, user, password;
    std::string reason;  // empty: queued
  };
  const std::string secret(TqvFTP::kMaxLoginBytes + 1, 's');
  const Row rows[] = {
      {std::string(253, 'h'), std::string(1024, 'u'), std::string(1024, 'p'), ""},
      {std::string(253, 'h') + ".", "u", "p", ""},
      {std::string(254, 'h'), "u", "p", "its host has more than 253 characters"},
      {"ftp.example", std::string(1025, 'u'), "p", "its user has more than 1024 characters"},
      {"ftp.example", "u", secret, "its password has more than 1024 characters"},
  };
  TqvFTP queue;
  queue.SetDisabled(true);
  for (const Row& r : rows) {
    TqvFTPUnit job;
    job.SetHost(r.host);
    job.SetUser(r.user);
    job.SetPassword(r.password);
    const int before = queue.QueueCount();
    const std::string reason = TqvFTP::OversizedLoginReason(job);
    EXPECT_EQ(reason, r.reason) << r.host.size() << " " << r.user.size() << " " << r.password.size();
    EXPECT_EQ(queue.QueueJob(job, 0) > 0, r.reason.empty()) << r.reason;
    EXPECT_EQ(queue.QueueCount(), before + (r.reason.empty() ? 1 : 0)) << r.reason;
    EXPECT_EQ(reason.find("sss"), std::string::npos);
  }
}

// The bytes counted are those of the copy, without the steps switched off.
TEST_F(FtpQueueTest, TheBytesCountedAreThoseOfTheCopyQueued) {
  TqvFTP queue;
  queue.SetUploadsDisabled(true);
  TqvFTPUnit job;
  job.SetHost("ftp.example");
  job.SetPassword("secret");
  job.AddFile("/tmp/a.txt", "a.txt", TqvFTPFile::kUpload, true);
  job.AddFile("/tmp/b.txt", "b.txt", TqvFTPFile::kDownload, true);
  ASSERT_GT(queue.QueueJob(job, 0), 0);
  job.RemoveUploads();
  EXPECT_EQ(queue.QueuedBytes(), job.HeldBytes(TqvFTP::kStepBytes));
  EXPECT_EQ(job.HeldBytes(10), std::string("ftp.examplesecret/tmp/b.txtb.txt").size() + 10);
}

TEST_F(FtpQueueTest, ARemoteNameHoldingCrLfIsRefusedAndNothingIsDeleted) {
  dir_.Write("root/x", "keep me");
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  TqvFTPUnit job;
  Connection(job, server.Port());
  job.AddFile(dir_.Write("u.txt", "u"), "u.txt\r\nDELE x", TqvFTPFile::kUpload, true);
  guide_->QueueFtpJob(job);
  ASSERT_TRUE(RunUntilReports(1, 0, 5000));  // at once, not at the time-out
  EXPECT_EQ(reports_[0].code, -1);
  EXPECT_EQ(reports_[0].error, "Command refused: a name or text holds CR or LF");
  EXPECT_EQ(dir_.Read("root/x"), "keep me");
  EXPECT_EQ(server.Log().find("DELE"), std::string::npos);
}

TEST_F(FtpQueueTest, PeersThatMisbehaveFailTheirJobWithinTheLimit) {
  struct Case {
    std::string name;
    qvtest::TcpPeer::Script script;
    int advanceMs;  // the clock's pace per round
    std::string error;
  };
  const Case cases[] = {
      {"endless reply line",
       [](int fd) {
         qvtest::WriteAll(fd, "220-");
         const std::string chunk(4096, 'A');
         for (int i = 0; i < 25600 && qvtest::WriteAll(fd, chunk); ++i) {
         }
       },
       0, "500 Reply line longer than 4095 bytes"},
      // The peers outlast the time-out however slowly a loaded machine runs the
      // rounds: they stop as soon as the job hangs up.
      {"never answers", [](int fd) { qvtest::ReadLine(fd, 30000); }, 1000, "426 Timeout"},
      {"a greeting that never ends",
       [](int fd) {
         std::string chunk;
         for (int i = 0; i < 64; ++i) chunk += "220-welcome to the endless greeting\r\n";
         for (int i = 0; i < 100000 && qvtest::WriteAll(fd, chunk); ++i) {
         }
       },
       0, "500 Reply longer than 1000 lines"},
      {"a greeting that keeps coming slowly",
       [](int fd) {
         for (int i = 0; i < 900 && qvtest::WriteAll(fd, "220-still here\r\n"); ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(30));
       },
       1000, "426 Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    qvtest::TcpPeer peer(c.script);
    TqvFTPUnit job;
    Connection(job, peer.Port());
    guide_->QueueFtpJob(job);
    const std::int64_t begin = clock_.TickMs();
    ASSERT_TRUE(RunUntilReports(1, c.advanceMs, 10000));
    EXPECT_EQ(reports_[0].error, c.error);
    EXPECT_LE(clock_.TickMs() - begin, 65000);
  }
}

TEST_F(FtpQueueTest, StoppingWhileAJobRunsEndsWithoutDeadlock) {
  dir_.Write("root/stall.bin", Pattern(20000, 9));
  qvtest::FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  TqvFTPUnit job;
  Connection(job, server.Port());
  job.AddFile(dir_.File("stall.bin"), "stall.bin", TqvFTPFile::kDownload, true);
  for (bool midTransfer : {true, false}) {
    SCOPED_TRACE(midTransfer ? "in a transfer" : "waiting for its first hand-over");
    auto queue = std::make_unique<TqvFTP>();
    int reported = 0;
    queue->SetOnJobDone([&](int, int, const std::string&, int, int, int) { ++reported; });
    queue->QueueJob(job, 0);
    queue->Tick();
    const auto start = Steady::now();
    if (midTransfer) {
      while (!server.WaitFor("STALLED", 10)) {
        ASSERT_LT(Steady::now() - start, std::chrono::seconds(10));
        loop_.Pump(10);
      }
    }
    const auto stop = Steady::now();
    queue.reset();  // as the central's end frees it
    EXPECT_LT(Steady::now() - stop, std::chrono::seconds(3));
    loop_.Pump(10);
    EXPECT_EQ(reported, 0);
  }
}

}  // namespace
}  // namespace ftp_queue_test
}  // namespace qv
