// The blocking FTP client: transfers through a SOCKS 5 proxy, and what its
// waits answer after failures and refusals.
#include "net/ftp_sync_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/dates.h"
#include "ftp_peers.h"
#include "net/transfer_limits.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"
#include "support/temp_dir.h"

namespace qv {
namespace ftp_sync_client_test {
namespace {

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// The scripted server's side of a login and a passive download of `file`:
// the data connection once the RETR came and was answered, or -1.
int PassiveRetrAfterLogin(int fd, const std::string& file) {
  qvtest::WriteAll(fd, "220 hi\r\n");
  if (qvtest::ReadLine(fd).rfind("USER ", 0) != 0) return -1;
  qvtest::WriteAll(fd, "230 in\r\n");
  if (qvtest::ReadLine(fd) != "PASV") return -1;
  int listener = qvtest::AnswerPasv(fd);
  int data = qvtest::AcceptWithin(listener, 5000);
  ::close(listener);
  if (qvtest::ReadLine(fd) != "RETR " + file) {
    ::close(data);
    return -1;
  }
  qvtest::WriteAll(fd, "150 here\r\n");
  return data;
}

class FtpSyncClientTest : public ::testing::Test {
 protected:
  FtpSyncClientTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
  }

  // A passive client of the scripted server on that port, waiting up to 60 s.
  static void ForScriptedPeer(TFtpClient& client, const std::string& port) {
    client.Timeout = 60;
    client.HostName = "127.0.0.1";
    client.SetPort(port);
    client.UserName = "bob";
    client.PassWord = "secret";
    client.SetPassive(true);
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  qvtest::TempDir dir_;
};

TEST_F(FtpSyncClientTest, TransfersThroughSocks5) {
  if (::access(qvtest::kMicrosocks, X_OK) != 0) GTEST_SKIP() << "microsocks is not installed";
  qvtest::Microsocks proxy({"-u", "proxyuser", "-P", "proxypass"});
  if (!proxy.Up()) GTEST_SKIP() << "microsocks did not start";
  const std::string down = Pattern(70000, 3);
  dir_.Write("root/sub/down.bin", down);
  qvtest::FtpServer server(dir_.File("root"));
  if (!server.Ready()) GTEST_SKIP() << "pyftpdlib did not start";
  const std::string up1 = Pattern(150000, 1);
  const std::string up2 = Pattern(1, 2);

  TFtpClient client;
  client.SetConnectionType(ftpSocks5);
  EXPECT_TRUE(client.Passive());
  client.SocksServer = "127.0.0.1";
  client.SocksPort = std::to_string(proxy.Port());
  client.SocksUserCode = "proxyuser";
  client.SocksPassword = "proxypass";
  client.HostName = "127.0.0.1";
  client.SetPort(server.PortText());
  client.UserName = "bob";
  client.PassWord = "secret";
  ASSERT_TRUE(client.ConnectSync()) << client.ErrorMessage();
  ASSERT_TRUE(client.TypeBinarySync()) << client.ErrorMessage();
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"up1.bin", up1}, {"up2.bin", up2}}) {
    client.SetLocalFileName(dir_.Write(name, bytes));
    client.HostFileName = name;
    ASSERT_TRUE(client.PutSync()) << name << ": " << client.ErrorMessage();
  }
  client.HostDirName = "sub";
  ASSERT_TRUE(client.CwdSync()) << client.ErrorMessage();
  client.HostFileName = "down.bin";
  client.SetLocalFileName(dir_.File("down.bin"));
  ASSERT_TRUE(client.GetSync()) << client.ErrorMessage();
  EXPECT_TRUE(client.QuitSync()) << client.ErrorMessage();
  EXPECT_EQ(dir_.Read("root/up1.bin"), up1);
  EXPECT_EQ(dir_.Read("root/up2.bin"), up2);
  EXPECT_EQ(dir_.Read("down.bin"), down);
  EXPECT_FALSE(client.Connected());
}

TEST_F(FtpSyncClientTest, WaitsAnswerEachRequestOnItsOwn) {
  dir_.Write("root/sub/a.txt", "a");
  qvtest::FtpServer server(dir_.File("root"));
  if (!server.Ready()) GTEST_SKIP() << "pyftpdlib did not start";
  TFtpClient client;
  client.HostName = "127.0.0.1";
  client.SetPort(server.PortText());
  client.UserName = "bob";
  client.PassWord = "secret";
  ASSERT_TRUE(client.ConnectSync());
  client.HostDirName = "missing";
  EXPECT_FALSE(client.CwdSync());
  EXPECT_EQ(client.ErrorMessage().substr(0, 4), "550 ");
  const std::string reason = client.ErrorMessage();
  // Refused at once (no OnError): false without waiting, the last reason kept.
  client.HostDirName.clear();
  EXPECT_FALSE(client.CwdSync());
  EXPECT_EQ(client.ErrorMessage(), reason);
  // A success after a failure is a success.
  client.HostDirName = "sub";
  EXPECT_TRUE(client.CwdSync()) << client.ErrorMessage();
  // A download into a folder that does not exist fails with 550 and writes nothing.
  client.HostFileName = "a.txt";
  client.SetLocalFileName(dir_.File("no/such/folder/a.txt"));
  EXPECT_FALSE(client.GetSync());
  EXPECT_EQ(client.ErrorMessage(), "Unable to open local file " + dir_.File("no/such/folder/a.txt"));
  EXPECT_TRUE(client.QuitSync());
}

// Every chunk of data starts the time-out again: a download that takes far
// longer than the time-out in all, but never stalls that long, completes.
TEST_F(FtpSyncClientTest, ASlowButSteadyDownloadOutlastsTheTimeout) {
  const int chunks = 40;
  qvtest::TcpPeer peer([&](int fd) {
    const int data = PassiveRetrAfterLogin(fd, "slow.bin");
    if (data < 0) return;
    for (int i = 0; i < chunks; ++i) {
      qvtest::WriteAll(data, std::string(100, static_cast<char>('a' + i % 26)));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(data);
    qvtest::WriteAll(fd, "226 done\r\n");
    qvtest::ReadLine(fd, 2000);
  });
  TFtpClient client;
  ForScriptedPeer(client, peer.PortText());
  ASSERT_TRUE(client.ConnectSync()) << client.ErrorMessage();
  // Two seconds of the clock pass for every 50 ms of real time: 80 s in all.
  std::atomic<bool> running{true};
  std::thread clockDriver([&] {
    while (running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      clock_.AdvanceMs(2000);
    }
  });
  const std::int64_t start = clock_.TickMs();
  client.HostFileName = "slow.bin";
  client.SetLocalFileName(dir_.File("slow.bin"));
  const bool ok = client.GetSync();
  running = false;
  clockDriver.join();
  EXPECT_TRUE(ok) << client.ErrorMessage();
  EXPECT_GT(clock_.TickMs() - start, 60000);
  EXPECT_EQ(dir_.Read("slow.bin").size(), static_cast<size_t>(chunks * 100));
}

// A server that sends a byte every 50 s never stalls for the time-out, but
// the download as a whole ends at the transfer limit: the job behind it must
// not wait for as long as the server likes. The file that was there stays.
TEST_F(FtpSyncClientTest, ATrickleThatNeverStallsEndsAtTheTransferLimit) {
  std::atomic<int> progress{0};
  std::atomic<bool> finished{false};
  std::atomic<int> sent{0};
  qvtest::TcpPeer peer([&](int fd) {
    const int data = PassiveRetrAfterLogin(fd, "trickle.bin");
    if (data < 0) return;
    // 80 bytes, 50 s of the clock apart: 66 minutes in all. The clock moves
    // on only once the client has seen the byte, so no wait times out idle.
    for (int i = 0; i < 80 && !finished; ++i) {
      const int before = progress;
      if (!qvtest::WriteAll(data, "x")) break;
      ++sent;
      for (int waited = 0; progress == before && !finished && waited < 5000; waited += 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (progress == before) break;
      clock_.AdvanceMs(50000);
    }
    ::close(data);
    qvtest::WriteAll(fd, "226 done\r\n");
    qvtest::ReadLine(fd, 1000);
  });
  TFtpClient client;
  ForScriptedPeer(client, peer.PortText());
  client.OnProgress = [&](TCustomFtpClient&, std::int64_t, bool&) { ++progress; };
  ASSERT_TRUE(client.ConnectSync()) << client.ErrorMessage();
  const std::string local = dir_.Write("trickle.bin", "old");
  const std::int64_t start = clock_.TickMs();
  client.HostFileName = "trickle.bin";
  client.SetLocalFileName(local);
  const bool ok = client.GetSync();
  finished = true;
  EXPECT_FALSE(ok);
  EXPECT_EQ(client.ErrorMessage(), "426 The transfer did not end within 1800 seconds");
  // The peer moves the clock on from its own thread once the client has seen
  // a byte, so the client's check may come just before that step or after.
  EXPECT_LE(clock_.TickMs() - start, kMaxTransferMs + 2 * 50000);
  EXPECT_LT(sent.load(), 80);
  EXPECT_EQ(dir_.Read("trickle.bin"), "old");
}

}  // namespace
}  // namespace ftp_sync_client_test
}  // namespace qv
