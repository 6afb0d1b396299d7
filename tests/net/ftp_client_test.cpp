// The asynchronous FTP client against pyftpdlib and against servers scripted
// here (replies and data connections a real server will not produce).
#include "net/ftp_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <future>
#include <regex>

#include "core/clock.h"
#include "core/dates.h"
#include "ftp_peers.h"
#include "net/ftp_local_file.h"
#include "net/ftp_sync_client.h"
#include "net/get_url.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"
#include "support/temp_dir.h"

namespace qv {
namespace ftp_client_test {
namespace {

using qvtest::FtpServer;
using qvtest::PumpUntil;
using qvtest::ReadLine;
using qvtest::TcpPeer;
using qvtest::WriteAll;

// Repeatable filler: the same seed gives the same bytes. The unsigned arithmetic wraps by
// definition, and each byte is taken from bits 16 to 23, because the lowest bits of such a
// generator repeat after a few steps.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself.
#define REQUIRE_SERVER(server) \
  if (!(server).Ready()) GTEST_SKIP() << "pyftpdlib did not start"

class FtpClientTest : public ::testing::Test {
 protected:
  FtpClientTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    client_ = std::make_unique<TFtpClient>();
    client_->HostName = "127.0.0.1";
    client_->UserName = "bob";
    client_->PassWord = "secret";
    // The error is stored as an int, so Run can return -1 for "no end came" without clashing with
    // a 16-bit error.
    client_->OnRequestDone = [this](TCustomFtpClient&, TFtpRequest request, std::uint16_t error) {
      done_.emplace_back(request, error);
    };
    // Commands are recorded with "> " in front, replies with "< " and the client's own notes with
    // "! "; the searches below rely on these marks.
    client_->OnDisplay = [this](TCustomFtpClient&, std::string& text) { display_.push_back(text); };
    client_->OnDisplayFile = [this](TCustomFtpClient&, std::string& text) { pieces_.push_back(text); };
  }
  // The client goes first, since its handlers write to lists that are declared after it and would
  // be destroyed before it.
  ~FtpClientTest() override { client_.reset(); }

  // Starts a request and pumps until its OnRequestDone; its error, or -1 when none came.
  int Run(const std::function<void()>& starter, int limitMs = 10000) {
    // Cleared before the start, so a request that ends inside the starter itself is still counted.
    done_.clear();
    starter();
    if (!PumpUntil(loop_, [&] { return !done_.empty(); }, limitMs)) return -1;
    return done_.back().second;
  }
  // Looks for the text anywhere in a recorded line, so "< 350 " matches whatever words follow the
  // code.
  bool Displayed(const std::string& text) const {
    for (const std::string& line : display_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Collects the data ports the client announced, in order. PORT sends a port as two bytes, high
  // one first: "78,32" is 78 * 256 + 32 = 20000.
  std::vector<int> PortsSent() const {
    std::vector<int> ports;
    std::regex port("^> PORT 127,0,0,1,(\\d+),(\\d+)$");
    for (const std::string& line : display_) {
      std::smatch m;
      if (std::regex_match(line, m, port)) ports.push_back(std::stoi(m[1]) * 256 + std::stoi(m[2]));
    }
    return ports;
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  qvtest::TempDir dir_;
  std::unique_ptr<TFtpClient> client_;
  std::vector<std::pair<TFtpRequest, int>> done_;
  std::vector<std::string> display_;
  std::vector<std::string> pieces_;
};

// ---- against pyftpdlib -------------------------------------------------------------------

TEST_F(FtpClientTest, RestartedDownloadGets350AndAppendsTheRest) {
  const std::string whole = Pattern(100000, 7);
  dir_.Write("root/big.bin", whole);
  // The local copy holds the first half, so the restart has to send REST 50000 and fetch only the
  // other 50000 bytes.
  const std::string local = dir_.Write("big.bin", whole.substr(0, 50000));
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  client_->SetPort(server.PortText());
  client_->SetPassive(true);
  client_->HostFileName = "big.bin";
  client_->SetLocalFileName(local);
  EXPECT_EQ(Run([&] { client_->RestartGetAsync(); }), 0) << client_->ErrorMessage();
  EXPECT_EQ(done_.back().first, ftpRestartGetAsync);
  EXPECT_TRUE(Displayed("> REST 50000"));
  EXPECT_TRUE(Displayed("< 350 "));
  // Equal to the whole file only if the rest was appended at the right place; starting again from
  // zero would make it longer or wrong.
  EXPECT_EQ(dir_.Read("big.bin"), whole);
  EXPECT_EQ(client_->LastReply().substr(0, 3), "226");  // the step before QUIT
}

TEST_F(FtpClientTest, DirectoryListingGoesToOnDisplayFile) {
  dir_.Write("root/alpha.txt", "a");
  dir_.Write("root/beta.bin", "bb");
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  client_->SetPort(server.PortText());
  // With this flag the lines of the listing go to OnDisplayFile instead of a file, so no local
  // name is set.
  client_->DisplayFileFlag = true;
  EXPECT_EQ(Run([&] { client_->DirectoryAsync(); }), 0) << client_->ErrorMessage();
  // One call for each line of the listing. The two are joined before the search, so the server's
  // order does not matter.
  ASSERT_EQ(pieces_.size(), 2u);
  const std::string listing = pieces_[0] + "|" + pieces_[1];
  EXPECT_NE(listing.find("alpha.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("beta.bin"), std::string::npos) << listing;
  EXPECT_FALSE(dir_.Exists("alpha.txt"));
}

// Three consecutive ports nothing listens on, below the system's ephemeral range
// (another program may still take one).
int FreePortRange(int count) {
  // The process number spreads the starting points from 20000 to 29600 in steps of 100, so test
  // processes running side by side seldom try the same ports. Process 1234 starts at 27000, as
  // 1234 % 97 is 70.
  for (int base = 20000 + static_cast<int>(::getpid() % 97) * 100; base < 32000; base += 7) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
      int port = base + i;
      int fd = qvtest::ListenOn("127.0.0.1", port);
      // A port in use leaves the list short, which rules this base out.
      if (fd < 0) break;
      fds.push_back(fd);
    }
    const bool all = static_cast<int>(fds.size()) == count;
    // The ports are closed in either case: the client must be able to listen on them itself.
    for (int fd : fds) ::close(fd);
    if (all) return base;
  }
  // Zero means that no base below 32000 had enough free ports in a row; the caller asserts on it.
  return 0;
}

TEST_F(FtpClientTest, ARangeOfThreeDataPortsIsUsedInTurn) {
  dir_.Write("root/a.txt", "a");
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  const int first = FreePortRange(3);
  ASSERT_NE(first, 0);
  client_->SetPort(server.PortText());
  client_->SetDataPortRangeStart(first);
  // The end of the range belongs to it: first, first + 1 and first + 2 are all used.
  client_->SetDataPortRangeEnd(first + 2);
  client_->DisplayFileFlag = true;
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0) << client_->ErrorMessage();
  // One session for all four listings. The fourth has to wrap round to the first port, which is
  // free again by then.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Run([&] { client_->DirAsync(); }), 0) << i << client_->ErrorMessage();
  EXPECT_EQ(PortsSent(), (std::vector<int>{first, first + 1, first + 2, first}));
  EXPECT_EQ(pieces_.size(), 4u);
}

TEST_F(FtpClientTest, ARangeOfOnePortInUseEndsTheRequestAtOnce) {
  dir_.Write("root/a.txt", "a");
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  // Port 0 lets the system choose; ListenOn writes the chosen number back into the variable.
  int busy = 0;
  int holder = qvtest::ListenOn("0.0.0.0", busy);
  ASSERT_GE(holder, 0);
  client_->SetPort(server.PortText());
  // Start and end are the same, so the one port held above is the client's whole choice.
  client_->SetDataPortRangeStart(busy);
  client_->SetDataPortRangeEnd(busy);
  client_->DisplayFileFlag = true;
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
  // No exception leaves the starter; the request ends with the reason, not at a time-out.
  EXPECT_EQ(Run([&] { client_->DirAsync(); }, 2000), TCustomFtpClient::kDataPortError);
  EXPECT_EQ(client_->ErrorMessage(), "All ports in DataPortRange are in use");
  // The failure concerns the data port alone: the control session stays up and ready for the next
  // command.
  EXPECT_EQ(client_->State(), TFtpState::Ready);
  ::close(holder);
}

TEST_F(FtpClientTest, ANameHoldingALineBreakIsRefusedUnsent) {
  dir_.Write("root/keep.txt", "keep");
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  client_->SetPort(server.PortText());
  // Sent as it is, this would reach the server as two commands, the second deleting keep.txt.
  client_->HostFileName = "x\r\nDELE keep.txt";
  std::string refused;
  client_->OnError = [&](TCustomFtpClient&, std::string& text) { refused = text; };
  EXPECT_EQ(Run([&] { client_->DeleteAsync(); }), TCustomFtpClient::kRefusedError);
  EXPECT_EQ(refused, "Command refused: a name or text holds CR or LF");
  EXPECT_EQ(client_->ErrorMessage(), refused);
  ASSERT_TRUE(Run([&] { client_->Quit(); }) == 0);
  // The server's log is read only after it shows QUIT. Anything sent earlier is then in it too, so
  // a missing DELE means that none was sent.
  server.WaitFor("<- QUIT", 5000);
  const std::string log = server.Log();
  EXPECT_EQ(log.find("DELE"), std::string::npos) << log;
  EXPECT_TRUE(dir_.Exists("root/keep.txt"));
  // The password is shown masked, and never in clear.
  EXPECT_TRUE(Displayed("> PASS ****"));
  EXPECT_FALSE(Displayed("secret"));
}

TEST_F(FtpClientTest, SingleCommandsReportTheirOwnRequestTypes) {
  dir_.Write("root/a.txt", "a");
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  client_->SetPort(server.PortText());
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
  client_->HostFileName = "a.txt";
  EXPECT_EQ(Run([&] { client_->Mdtm(); }), 0);
  EXPECT_EQ(done_.back().first, ftpMdtmAsync);
  // The time comes from the server's file, written a moment ago by the real clock, not from the
  // manual clock of the fixture.
  EXPECT_GT(client_->ReplyFileTime(), EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(Run([&] { client_->Feat(); }), 0);
  EXPECT_EQ(done_.back().first, ftpFeatAsync);
  // Only these three bits are compared; the server may offer more.
  EXPECT_EQ(client_->ServerFeatures() & (ftpFeatMdtm | ftpFeatSize | ftpFeatMlst),
            ftpFeatMdtm | ftpFeatSize | ftpFeatMlst);
  // This server refuses SIZE until the type is binary, which is why the same call succeeds after
  // TypeBinary.
  EXPECT_EQ(Run([&] { client_->Size(); }), 550);  // the server's refusal in text mode
  EXPECT_EQ(Run([&] { client_->TypeBinary(); }), 0);
  EXPECT_EQ(Run([&] { client_->Size(); }), 0);
  EXPECT_EQ(client_->ReplySize(), 1);
  EXPECT_EQ(Run([&] { client_->Pwd(); }), 0);
  EXPECT_EQ(client_->ReplyDirectory(), "/");
  // A failure, then a success: the earlier error does not stick.
  client_->HostDirName = "missing";
  // Each request ends with its own error, so the 550 here must be gone when the next Cwd succeeds.
  EXPECT_EQ(Run([&] { client_->Cwd(); }), 550);
  client_->HostDirName = "/";
  EXPECT_EQ(Run([&] { client_->Cwd(); }), 0);
  // Commands the server lacks, and the SSL steps, fail.
  EXPECT_EQ(Run([&] { client_->Md5(); }), 500);
  // Unlike the refused commands above, this one fails by an exception at the call and not through
  // OnRequestDone.
  EXPECT_THROW(client_->AuthSsl(), FtpException);
}

TEST_F(FtpClientTest, AFailedRetrEndsTheRequestWithoutQuit) {
  dir_.Write("root/a.txt", "a");
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  client_->SetPort(server.PortText());
  client_->HostFileName = "missing.bin";
  client_->SetLocalFileName(dir_.Write("missing.bin", "kept"));
  EXPECT_EQ(Run([&] { client_->ReceiveAsync(); }), 550);
  EXPECT_EQ(done_.back().first, ftpReceiveAsync);
  // ReceiveAsync runs a whole session from login to QUIT, but a failed step ends the request where
  // it is, leaving the connection to the caller.
  EXPECT_TRUE(client_->Connected());
  EXPECT_FALSE(Displayed("> QUIT"));
  // The file that was there is still there.
  EXPECT_EQ(dir_.Read("missing.bin"), "kept");
}

TEST_F(FtpClientTest, AnAbortFromOnProgressFailsTheTransferAndKeepsTheOldFile) {
  dir_.Write("root/big.bin", Pattern(400000, 4));
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  client_->SetPort(server.PortText());
  client_->SetPassive(true);
  client_->HostFileName = "big.bin";
  client_->SetLocalFileName(dir_.Write("big.bin", "old"));
  // Asks for the abort at the first report of progress, when the download has begun but cannot
  // replace the old file yet.
  client_->OnProgress = [](TCustomFtpClient&, std::int64_t, bool& abort) { abort = true; };
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
  EXPECT_EQ(Run([&] { client_->GetAsync(); }), 426);
  EXPECT_TRUE(Displayed("! Abort requested"));
  EXPECT_EQ(dir_.Read("big.bin"), "old");
}

TEST_F(FtpClientTest, ADownloadLargerThanTheLimitFailsNamingItAndKeepsTheOldFile) {
  // No line ends: the server's text mode sends it as it is.
  const std::string whole(300000, 'x');
  dir_.Write("root/big.bin", whole);
  FtpServer server(dir_.File("root"));
  REQUIRE_SERVER(server);
  client_->SetPort(server.PortText());
  client_->HostFileName = "big.bin";
  client_->SetLocalFileName(dir_.Write("big.bin", "old"));
  EXPECT_EQ(client_->MaxDownloadBytes, TqvGetURL::kMaxBytes);  // the web downloads' limit
  // The file has 300000 bytes, three times this limit, so the transfer has to be stopped on the
  // way.
  client_->MaxDownloadBytes = 100000;
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0) << client_->ErrorMessage();
  // The limit has to hold whichever side opens the data connection. The session survives the first
  // failure, so the second pass needs no new login.
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    client_->SetPassive(passive);
    EXPECT_EQ(Run([&] { client_->GetAsync(); }), 426);
    EXPECT_EQ(client_->ErrorMessage(), "426 The download is larger than 100000 bytes");
    // The count stays within the limit: the bytes that would pass it are not taken in.
    EXPECT_LE(client_->ByteCount(), 100000);
    // Compared inside EXPECT_TRUE so that a failure does not print 300000 characters.
    EXPECT_TRUE(dir_.Read("big.bin") == "old");
  }
  // Within the limit the same download completes.
  client_->MaxDownloadBytes = 300000;
  client_->SetPassive(true);
  EXPECT_EQ(Run([&] { client_->GetAsync(); }), 0) << client_->ErrorMessage();
  EXPECT_TRUE(dir_.Read("big.bin") == whole);
}

// ---- against servers scripted here -----------------------------------------------------------------

// A server that greets and answers the login; `rest` goes on with the connection.
TcpPeer::Script LoginThen(const std::function<void(int fd)>& rest, const std::string& userReply = "331 pass") {
  // Both values are captured by copy, because the script runs after this function has returned. A
  // user reply that does not begin with 331 skips the password, as the login is then over or
  // refused; an unexpected command ends the script.
  return [rest, userReply](int fd) {
    WriteAll(fd, "220 hi\r\n");
    if (ReadLine(fd).rfind("USER ", 0) != 0) return;
    WriteAll(fd, userReply + "\r\n");
    if (userReply.rfind("331", 0) == 0) {
      if (ReadLine(fd).rfind("PASS ", 0) != 0) return;
      WriteAll(fd, "230 in\r\n");
    }
    rest(fd);
  };
}

// After the login: the binary type, then a passive port offered at `host` (as
// "a,b,c,d"); false when the client asked for something else.
bool OfferPassivePort(int fd, const std::string& host, int port) {
  if (ReadLine(fd) != "TYPE I") return false;
  WriteAll(fd, "200 ok\r\n");
  if (ReadLine(fd) != "PASV") return false;
  // The port goes out as its high and low byte: 20001 becomes "78,33".
  return WriteAll(fd, "227 Entering Passive Mode (" + host + "," + std::to_string(port >> 8) + "," +
                          std::to_string(port & 255) + ")\r\n");
}

TEST_F(FtpClientTest, AReplyOfThreeLinesCompletesOnceAndAFinishedLoginNeedsNoAccount) {
  // Atomic, as the script sets it while the test's thread pumps the loop.
  std::atomic<bool> extra{false};
  TcpPeer peer([&](int fd) {
    WriteAll(fd, "220 hi\r\n");
    if (ReadLine(fd).rfind("USER ", 0) != 0) return;
    // "230-" marks a line with more to follow, and "230 " with a space closes the reply. The login
    // is complete here, although no password was asked for.
    WriteAll(fd, "230-Welcome\r\n230-to the test\r\n230 logged in\r\n");
    extra = !ReadLine(fd, 500).empty();  // no PASS, no ACCT
  });
  client_->SetPort(peer.PortText());
  client_->PassWord.clear();
  int responses = 0;
  client_->OnResponse = [&](TCustomFtpClient&) { ++responses; };
  EXPECT_EQ(Run([&] { client_->ConnectAsync(); }), 0) << client_->ErrorMessage();
  // A client that took each line for a reply of its own would report the end more than once.
  EXPECT_EQ(done_.size(), 1u);
  EXPECT_EQ(responses, 4);  // the greeting and the three lines
  EXPECT_EQ(client_->ReplyText(), "230-Welcome\r\n230-to the test\r\n230 logged in\r\n");
  // The condition is never true, so this just pumps for 600 ms, longer than the script's 500 ms of
  // listening; only then is extra final.
  PumpUntil(loop_, [] { return false; }, 600);
  EXPECT_FALSE(extra);
}

TEST_F(FtpClientTest, ABareLfEndsAReplyOnlyWhenAccepted) {
  for (bool accept : {true, false}) {
    TcpPeer peer([](int fd) {
      WriteAll(fd, "220 hi\n");
      // Keeps the connection open for longer than the 400 ms the refusing case waits; a close
      // would end the request in another way.
      ReadLine(fd, 1000);
    });
    // Drops the connection of the previous pass, whose peer is gone.
    client_->Abort();
    client_->Options = accept ? ftpAcceptLF : 0;
    client_->SetPort(peer.PortText());
    // Without the option the greeting never counts as a whole line, so the request does not end
    // and Run gives -1.
    EXPECT_EQ(Run([&] { client_->Open(); }, accept ? 5000 : 400), accept ? 0 : -1) << accept;
  }
}

TEST_F(FtpClientTest, AReplyLineThatFillsTheBufferFailsTheRequest) {
  TcpPeer peer([](int fd) {
    WriteAll(fd, "220-");
    const std::string chunk(4096, 'A');
    // Up to 2560 * 4096 bytes, 10 MiB, without a line end. The loop stops sooner when the write
    // fails, as it does once the client has closed.
    for (int i = 0; i < 2560 && WriteAll(fd, chunk); ++i) {
    }
  });
  client_->SetPort(peer.PortText());
  EXPECT_EQ(Run([&] { client_->Open(); }), 500);
  EXPECT_EQ(client_->ErrorMessage(), "500 Reply line longer than 4095 bytes");
  // The rest of such a line could not be told from replies, so the connection is given up with the
  // request.
  EXPECT_FALSE(client_->Connected());
}

TEST_F(FtpClientTest, PassiveDataGoesOnlyToTheControlServer) {
  // The reply names 127.0.0.2; a decoy listens there on the same port.
  int port = 0;
  int real = qvtest::ListenOn("127.0.0.1", port);
  // A copy, since ListenOn takes the number by reference: the decoy must get the very port the
  // real listener has.
  int decoyPort = port;
  int decoy = qvtest::ListenOn("127.0.0.2", decoyPort);
  ASSERT_GE(real, 0);
  ASSERT_GE(decoy, 0);
  std::atomic<bool> decoyHit{false};
  TcpPeer peer(LoginThen([&](int fd) {
    if (!OfferPassivePort(fd, "127,0,0,2", port)) return;
    int data = qvtest::AcceptWithin(real, 5000);
    // Looked at after the real connection was awaited, when a client following the address in the
    // reply would already have come here.
    decoyHit = qvtest::AcceptWithin(decoy, 10) >= 0;
    if (ReadLine(fd) != "RETR f.bin") return;
    WriteAll(fd, "150 here\r\n");
    WriteAll(data, "pay");
    // The final reply comes first; the transfer ends only with the data close.
    WriteAll(fd, "226 done\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    WriteAll(data, "load");
    ::close(data);
    if (ReadLine(fd) == "QUIT") WriteAll(fd, "221 bye\r\n");
  }));
  client_->SetPort(peer.PortText());
  client_->SetPassive(true);
  client_->HostFileName = "f.bin";
  client_->SetLocalFileName(dir_.File("f.bin"));
  EXPECT_EQ(Run([&] { client_->ReceiveAsync(); }), 0) << client_->ErrorMessage();
  // A transfer ended by the 226 alone would have left "pay".
  EXPECT_EQ(dir_.Read("f.bin"), "payload");
  EXPECT_FALSE(decoyHit);
  ::close(real);
  ::close(decoy);
}

// A second preliminary reply is not the outcome: the failure after it is.
TEST_F(FtpClientTest, ADownloadWaitsPastAnotherPreliminaryReplyForItsOutcome) {
  // The whole transfer first: it ends with QUIT, the failed one leaves the session open.
  for (const char* outcome : {"226 done", "426 Connection closed; transfer aborted"}) {
    int port = 0;
    int listener = qvtest::ListenOn("127.0.0.1", port);
    ASSERT_GE(listener, 0);
    TcpPeer peer(LoginThen([&](int fd) {
      if (!OfferPassivePort(fd, "127,0,0,1", port)) return;
      int data = qvtest::AcceptWithin(listener, 5000);
      if (ReadLine(fd) != "RETR f.bin") return;
      WriteAll(fd, "150 here\r\n");
      WriteAll(data, "PARTIAL");
      ::close(data);
      WriteAll(fd, "125 Data connection already open\r\n");
      // Time for the client to see both the closed data connection and the 125, and so to finish
      // too early if it took the 125 for the outcome.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      WriteAll(fd, std::string(outcome) + "\r\n");
      if (ReadLine(fd) == "QUIT") WriteAll(fd, "221 bye\r\n");
    }));
    client_->SetPort(peer.PortText());
    client_->SetPassive(true);
    client_->HostFileName = "f.bin";
    // The old content tells the two outcomes apart: it is replaced after 226 and kept after 426.
    client_->SetLocalFileName(dir_.Write("f.bin", "precious"));
    const bool whole = outcome[0] == '2';
    EXPECT_EQ(Run([&] { client_->ReceiveAsync(); }), whole ? 0 : 426) << outcome;
    EXPECT_EQ(dir_.Read("f.bin"), whole ? "PARTIAL" : "precious") << outcome;
    ::close(listener);
  }
}

TEST_F(FtpClientTest, APassiveReplyWithoutSixNumbersFails) {
  std::atomic<bool> retr{false};
  TcpPeer peer(LoginThen([&](int fd) {
    if (ReadLine(fd) != "PASV") return;
    // The code promises passive mode, but there is no address or port to connect to.
    WriteAll(fd, "227 Entering Passive Mode\r\n");
    // Any command that follows sets the flag; the client must not ask for a file it has no data
    // connection for.
    retr = !ReadLine(fd, 500).empty();
  }));
  client_->SetPort(peer.PortText());
  client_->SetPassive(true);
  client_->HostFileName = "f.bin";
  client_->SetLocalFileName(dir_.Write("f.bin", "old"));
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
  EXPECT_EQ(Run([&] { client_->GetAsync(); }, 2000), 550);
  EXPECT_EQ(client_->ErrorMessage().substr(0, 4), "550 ");
  // Outlasts the script's 500 ms read, so retr is settled before it is checked.
  PumpUntil(loop_, [] { return false; }, 600);
  EXPECT_FALSE(retr);
  EXPECT_EQ(dir_.Read("f.bin"), "old");
}

TEST_F(FtpClientTest, ActiveDataFromAnotherAddressIsRefused) {
  std::atomic<bool> strangerCut{false};
  TcpPeer peer(LoginThen([&](int fd) {
    std::smatch m;
    std::string line = ReadLine(fd);
    if (!std::regex_match(line, m, std::regex("PORT 127,0,0,1,(\\d+),(\\d+)"))) return;
    const int port = std::stoi(m[1]) * 256 + std::stoi(m[2]);
    WriteAll(fd, "200 ok\r\n");
    if (ReadLine(fd) != "RETR f.bin") return;
    WriteAll(fd, "150 here\r\n");
    // Comes before the genuine connection, so a client that took the first caller would store
    // "forged".
    int stranger = qvtest::ConnectFrom("127.0.0.2", "127.0.0.1", port);
    // The flag stays false if the connect fails; the test wants the caller accepted, told nothing
    // and cut off.
    if (stranger >= 0) {
      WriteAll(stranger, "forged");
      strangerCut = qvtest::ReadToEnd(stranger, 3000).empty();
      ::close(stranger);
    }
    // Works only if the client goes on listening after it has turned the first caller away.
    int data = qvtest::ConnectFrom("127.0.0.1", "127.0.0.1", port);
    WriteAll(data, "genuine");
    ::close(data);
    WriteAll(fd, "226 done\r\n");
    // Keeps the control connection open until the client has dealt with the final reply.
    ReadLine(fd, 1000);
  }));
  client_->SetPort(peer.PortText());
  client_->SetPassive(false);
  client_->HostFileName = "f.bin";
  client_->SetLocalFileName(dir_.File("f.bin"));
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
  EXPECT_EQ(Run([&] { client_->GetAsync(); }), 0) << client_->ErrorMessage();
  EXPECT_EQ(dir_.Read("f.bin"), "genuine");
  EXPECT_TRUE(strangerCut);
  EXPECT_TRUE(Displayed("! Data connection from 127.0.0.2 refused"));
}

TEST_F(FtpClientTest, AControlConnectionLostDuringAnUploadIsAFailure) {
  TcpPeer peer(LoginThen([&](int fd) {
    if (ReadLine(fd) != "PASV") return;
    int listener = qvtest::AnswerPasv(fd);
    int data = qvtest::AcceptWithin(listener, 5000);
    ::close(listener);
    if (ReadLine(fd) != "STOR up.bin") return;
    WriteAll(fd, "150 go ahead\r\n");
    // Takes all the client sends, so the data itself arrives complete and only the confirmation is
    // missing.
    qvtest::ReadToEnd(data, 3000);
    ::close(data);
    // The server goes away without the final reply.
  }));
  client_->SetPort(peer.PortText());
  client_->SetPassive(true);
  client_->HostFileName = "up.bin";
  client_->SetLocalFileName(dir_.Write("up.bin", Pattern(5000, 1)));
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
  // Without a final reply nobody knows whether the server kept the file, so a fully sent upload
  // still fails.
  EXPECT_EQ(Run([&] { client_->PutAsync(); }), 500);
  EXPECT_EQ(client_->ErrorMessage(), "500 Control connection closed.");
  EXPECT_FALSE(client_->Connected());
}

// The data connection of an upload ends before the client has sent its
// whole file (the server closed its side early), and the server still says
// 226: what it got is not the file, so the upload is a failure, passive or
// active alike.
TEST_F(FtpClientTest, AnUploadCutShortByTheServerIsAFailureWhateverItReplies) {
  // Two MiB, so that the server's early close finds the client still in the middle of sending.
  const std::string whole = Pattern(2 * 1024 * 1024, 7);
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::atomic<std::size_t> received{0};
    TcpPeer peer(LoginThen([&](int fd) {
      int data = -1;
      if (passive) {
        if (ReadLine(fd) != "PASV") return;
        int listener = qvtest::AnswerPasv(fd);
        data = qvtest::AcceptWithin(listener, 5000);
        ::close(listener);
      } else {
        std::smatch m;
        const std::string line = ReadLine(fd);
        if (!std::regex_match(line, m, std::regex("PORT 127,0,0,1,(\\d+),(\\d+)"))) return;
        WriteAll(fd, "200 ok\r\n");
        data = -2;
        if (ReadLine(fd) != "STOR up.bin") return;
        // In active mode the server connects to the client, and here only after STOR has come; in
        // passive mode the connection exists before that command.
        data = qvtest::ConnectFrom("127.0.0.1", "127.0.0.1", std::stoi(m[1]) * 256 + std::stoi(m[2]));
      }
      if (data < 0) return;
      if (passive && ReadLine(fd) != "STOR up.bin") {
        ::close(data);
        return;
      }
      WriteAll(fd, "150 go ahead\r\n");
      // The server ends its side at once, takes what still comes and says all went well.
      ::shutdown(data, SHUT_WR);
      // Reads on to the end, so the count shows how much the client sent before it noticed.
      received = qvtest::ReadToEnd(data, 3000).size();
      ::close(data);
      WriteAll(fd, "226 done\r\n");
      if (ReadLine(fd, 1000) == "QUIT") WriteAll(fd, "221 bye\r\n");
    }));
    // Ends the session of the passive pass before the active one connects to a new peer.
    client_->Abort();
    client_->SetPort(peer.PortText());
    client_->SetPassive(passive);
    client_->HostFileName = "up.bin";
    client_->SetLocalFileName(dir_.Write("up.bin", whole));
    ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
    // The client's own finding of an incomplete file wins over the server's 226.
    EXPECT_EQ(Run([&] { client_->PutAsync(); }), 426);
    EXPECT_LT(received.load(), whole.size());
    // The number depends on timing, so the expected text is built from the client's own count.
    EXPECT_EQ(client_->ErrorMessage(), "426 The data connection closed after " + std::to_string(client_->ByteCount()) +
                                           " bytes, before the whole file was sent");
    EXPECT_EQ(dir_.Read("up.bin"), whole);
  }
}

// The application aborts a transfer and the server then answers with an
// error of its own: the failure reported is ours, which says why, in a
// download and in an upload alike.
TEST_F(FtpClientTest, AnAbortedTransferReportsTheAbortOverTheServersFailureReply) {
  for (bool sending : {false, true}) {
    SCOPED_TRACE(sending ? "upload" : "download");
    TcpPeer peer(LoginThen([&](int fd) {
      if (ReadLine(fd) != "PASV") return;
      int listener = qvtest::AnswerPasv(fd);
      int data = qvtest::AcceptWithin(listener, 5000);
      ::close(listener);
      if (data < 0) return;
      if (ReadLine(fd) != (sending ? "STOR up.bin" : "RETR f.bin")) {
        ::close(data);
        return;
      }
      WriteAll(fd, "150 go ahead\r\n");
      // A download makes progress only when data comes, and the abort is asked for from
      // OnProgress; an upload makes its own.
      if (!sending) WriteAll(data, Pattern(5000, 3));
      // The client drops the data connection; the server calls it a failure.
      qvtest::ReadToEnd(data, 3000);
      ::close(data);
      WriteAll(fd, "451 Transfer failed on this side\r\n");
      if (ReadLine(fd, 1000) == "QUIT") WriteAll(fd, "221 bye\r\n");
    }));
    client_->Abort();
    // Takes away the handler of the previous pass, so that the new session starts without one
    // asking for an abort.
    client_->OnProgress = nullptr;
    // Otherwise the abort note of the first pass would satisfy the check in the second.
    display_.clear();
    client_->SetPort(peer.PortText());
    client_->SetPassive(true);
    client_->HostFileName = sending ? "up.bin" : "f.bin";
    client_->SetLocalFileName(sending ? dir_.Write("up.bin", Pattern(5000, 1)) : dir_.Write("f.bin", "old"));
    ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
    client_->OnProgress = [](TCustomFtpClient&, std::int64_t, bool& abort) { abort = true; };
    EXPECT_EQ(Run([&] { sending ? client_->PutAsync() : client_->GetAsync(); }), 426);
    // The code is 426 and not the server's 451, which arrives after the client has given the
    // transfer up.
    EXPECT_EQ(client_->ErrorMessage(), "426 Transfer aborted by the application");
    EXPECT_TRUE(Displayed("! Abort requested"));
    if (!sending) {
      EXPECT_EQ(dir_.Read("f.bin"), "old");
    }
  }
}

// A resume writes from the size it sent into the file it measured. A link
// put in that file's place before the data comes (here while the server
// answers REST) would have had the download overwrite the file it leads to
// from that position on and cut it at the download's end.
TEST_F(FtpClientTest, AResumeRefusesAFileSwappedForALinkAfterItsSizeWasSent) {
  const std::string local = dir_.Write("part.bin", "0123");
  const std::string victim = dir_.Write("victim.txt", "SECRET-DATA-HERE");
  std::atomic<bool> retr{false};
  TcpPeer peer(LoginThen([&](int fd) {
    if (ReadLine(fd) != "PASV") return;
    int listener = qvtest::AnswerPasv(fd);
    // Four is the length of "0123". From this command on the client is bound to the file it has
    // measured.
    if (ReadLine(fd) != "REST 4") return;
    ::rename(local.c_str(), (local + ".moved").c_str());
    // The measured file has been moved aside and the same path now leads to victim.txt. Writing
    // through it from position 4 would turn "SECRET-DATA-HERE" into "SECR4567".
    if (::symlink(victim.c_str(), local.c_str()) != 0) return;
    WriteAll(fd, "350 restarting\r\n");
    // The client connects for the data only once its file is open.
    int data = qvtest::AcceptWithin(listener, 1000);
    ::close(listener);
    // The expected way out: the client refuses its file, makes no data connection and sends no
    // RETR.
    if (data < 0 || ReadLine(fd, 2000) != "RETR f.bin") {
      if (data >= 0) ::close(data);
      return;
    }
    retr = true;
    WriteAll(fd, "150 here\r\n");
    WriteAll(data, "4567");
    ::close(data);
    WriteAll(fd, "226 done\r\n");
    ReadLine(fd, 1000);
  }));
  client_->SetPort(peer.PortText());
  client_->SetPassive(true);
  client_->HostFileName = "f.bin";
  client_->SetLocalFileName(local);
  ASSERT_EQ(Run([&] { client_->ConnectAsync(); }), 0);
  // The refusal comes from the client itself, so the message names the local file and carries no
  // server reply.
  EXPECT_EQ(Run([&] { client_->RestGetAsync(); }), 550);
  EXPECT_EQ(client_->ErrorMessage(),
            "Unable to open local file " + local + ": it is not the file whose size was sent");
  EXPECT_FALSE(retr);
  EXPECT_EQ(dir_.Read("victim.txt"), "SECRET-DATA-HERE");
  // The measured file is left alone too, under its new name, so the part already fetched is not
  // lost.
  EXPECT_EQ(dir_.Read("part.bin.moved"), "0123");
}

// A resumed download writes into the file it found; a FIFO put in that
// file's place since must be refused, not hold the transfer's thread until
// someone reads it.
TEST(FtpLocalFileTest, AResumeWritesIntoARegularFileOnlyAndNeverWaits) {
  qvtest::TempDir dir;
  const std::string file = dir.Write("part.bin", "0123");
  const std::string fifo = dir.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  TFtpLocalFile local;
  // Opening a FIFO for writing blocks until there is a reader, so the call runs on a thread of its
  // own, where the test can time it. The launch policy is given because a deferred call would
  // never report itself ready.
  std::future<bool> opened = std::async(std::launch::async, [&] { return local.OpenWriteAt(fifo, 4); });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the open waited for a reader of the FIFO";
    // A reader opened without blocking returns at once and frees the waiting open; without it the
    // future could never finish, and neither could the test.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets it go
    opened.wait();
    ::close(reader);
  }
  // Not hanging is not enough: the FIFO must be refused, with an error set and nothing left open.
  EXPECT_FALSE(opened.get());
  EXPECT_NE(local.Error(), 0);
  EXPECT_FALSE(local.IsOpen());

  // The same object is used again after its failure. Position 4 is the end of "0123", so the new
  // bytes follow the old ones.
  ASSERT_TRUE(local.OpenWriteAt(file, 4));
  ASSERT_TRUE(local.Write("4567", 4));
  ASSERT_TRUE(local.Close(true));
  EXPECT_EQ(dir.Read("part.bin"), "01234567");
}

}  // namespace
}  // namespace ftp_client_test
}  // namespace qv
