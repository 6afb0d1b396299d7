// The SMTP client against aiosmtpd and scripted peers on loopback.
#include "net/smtp_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/dates.h"
#include "net/mime.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"
#include "smtp_peer.h"

namespace qv {
namespace smtp_client_test {
namespace {

using qvtest::PumpUntil;
using qvtest::SmtpPeer;

// Blanks and a plus sign before the number are skipped, and text without a leading number gives no
// code. The number is capped, so 99999999999999 becomes 999999999 and does not overflow an int.
TEST(SmtpReplyTest, ReplyCodesAndContinuation) {
  struct Case {
    std::string line;
    bool hasCode;
    int code;
    // Set by a hyphen directly after the number: "250-SIZE 100" announces further lines, while
    // "250 OK" and a bare "250" end the reply.
    bool more;
  } cases[] = {
      {"250 OK", true, 250, false}, {"250-SIZE 100", true, 250, true}, {"  354 go", true, 354, false},
      {"+221 bye", true, 221, false}, {"ready", false, 0, false},     {"", false, 0, false},
      {"250", true, 250, false},    {"99999999999999 x", true, 999999999, false},
  };
  for (const Case& c : cases) {
    const TSmtpReplyCode r = ParseSmtpReplyCode(c.line);
    EXPECT_EQ(r.HasCode, c.hasCode) << c.line;
    EXPECT_EQ(r.Code, c.code) << c.line;
    EXPECT_EQ(r.More, c.more) << c.line;
  }
}

// The first AUTH line adds LOGIN and PLAIN. The older "AUTH=" form then adds only cram-md5, in
// upper case, because LOGIN is already listed; the other lines add nothing.
TEST(SmtpReplyTest, EhloLinesAnnounceMechanismsOnce) {
  TStringList mechanisms;
  for (const char* line : {"250-peer", "250-AUTH LOGIN PLAIN", "250-AUTH=LOGIN cram-md5", "250-SIZE 10", "250 HELP"})
    CollectAuthMechanisms(line, mechanisms);
  EXPECT_EQ(mechanisms.CommaText(), "LOGIN,PLAIN,CRAM-MD5");
}

TEST(SmtpReplyTest, TheReplyBufferNeverHoldsMoreThanItsSize) {
  TSmtpReplyBuffer buffer;
  const std::string bytes = "250-a\r\n250 b\r\n" + std::string(5000, 'x');
  // 7 + 7 + 5000 = 5014 bytes are offered. Append takes what fits and returns that count, so a
  // caller must not assume that everything was stored.
  int taken = buffer.Append(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(taken, TSmtpReplyBuffer::kSize - 1);
  std::string line;
  ASSERT_TRUE(buffer.TakeLine(line));
  EXPECT_EQ(line, "250-a");
  ASSERT_TRUE(buffer.TakeLine(line));
  EXPECT_EQ(line, "250 b");
  // What remains is a run of x without a line end, so there is no line to take. The 14 bytes of
  // the two lines are free again, so the buffer is not full either.
  EXPECT_FALSE(buffer.TakeLine(line));
  EXPECT_FALSE(buffer.Overflowed());
  const std::string more(100, 'y');
  // 100 bytes are more than the 14 free ones, so the buffer fills up without holding a line end,
  // which is what counts as overflow.
  buffer.Append(more.data(), static_cast<int>(more.size()));
  EXPECT_TRUE(buffer.Overflowed());
  // A full buffer takes nothing, not even the line end that would complete its line, so an
  // overflow cannot be mended by reading on.
  EXPECT_EQ(buffer.Append("\r\n", 2), 0);
}

// A client on the test's loop with everything it reports recorded.
class SmtpClientTest : public ::testing::Test {
 protected:
  SmtpClientTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    client_ = std::make_unique<TSmtpClient>();
    client_->Host = "127.0.0.1";
    // The blank would split the argument of EHLO; the peer sees qv_test.
    client_->SignOn = "qv test";
    // Displayed messages and commands go into one list, so a search for a secret covers both.
    client_->OnDisplay = [this](TCustomSmtpClient&, const std::string& msg) { shown_.push_back(msg); };
    client_->OnCommand = [this](TCustomSmtpClient&, const std::string& msg) { shown_.push_back(msg); };
    client_->OnRequestDone = [this](TCustomSmtpClient&, TSmtpRequest rq, int error) {
      // An outcome must arrive from the loop and not from within the starting call, or a caller
      // would see its request finished before the call returned. Run sets inCall_ around the start
      // to catch that.
      if (inCall_) ADD_FAILURE() << "OnRequestDone inside the call that started the request";
      done_.emplace_back(rq, error);
    };
  }

  // Starts a request and waits for its outcome; the error code.
  int Run(const std::function<void()>& start, TSmtpRequest expected) {
    // Earlier outcomes stay in done_, so a new one is recognised by the growing count.
    const std::size_t before = done_.size();
    inCall_ = true;
    start();
    // Cleared before pumping, because from here on the outcome is allowed to come.
    inCall_ = false;
    if (!PumpUntil(loop_, [&] { return done_.size() > before; }, 8000)) {
      ADD_FAILURE() << "no outcome";
      // No test expects -1, so a request that never ends cannot pass for a result.
      return -1;
    }
    EXPECT_EQ(done_.back().first, expected);
    return done_.back().second;
  }

  bool AnyShownHolds(const std::string& text) const {
    return std::any_of(shown_.begin(), shown_.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  std::unique_ptr<TSmtpClient> client_;
  std::vector<std::string> shown_;
  std::vector<std::pair<TSmtpRequest, int>> done_;
  bool inCall_ = false;
};

// Automatic choice prefers the challenge mechanism to the two that send the password itself.
TEST_F(SmtpClientTest, AutomaticAuthPicksCramMd5AmongPlainLoginAndCramMd5) {
  SmtpPeer peer({"--auth", "PLAIN,LOGIN,CRAM-MD5"});
  REQUIRE_SMTP_PEER(peer);
  client_->Port = std::to_string(peer.Port());
  client_->Username = SmtpPeer::kUser;
  client_->Password = SmtpPeer::kPassword;
  client_->AuthType = smtpAuthAutoSelect;
  EXPECT_EQ(Run([&] { client_->Open(); }, smtpOpen), 0) << client_->ErrorMessage();
  EXPECT_EQ(client_->AuthTypesSupported().CommaText(), "CRAM-MD5,LOGIN,PLAIN");
  EXPECT_EQ(Run([&] { client_->Quit(); }, smtpQuit), 0);
  const std::vector<std::string> t = peer.Transcript();
  EXPECT_NE(std::find(t.begin(), t.end(), "AUTH-OK CRAM-MD5"), t.end());
  const std::vector<std::string> commands = peer.Commands();
  EXPECT_EQ(commands.front(), "EHLO qv_test");
  // Exactly one attempt: the client goes straight to its choice without trying another mechanism
  // first.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "AUTH CRAM-MD5"), 1);
}

// Logs in once per row on a new connection to the same peer. The last row also shows the automatic
// order: with both offered, CRAM-SHA1 is preferred to CRAM-MD5.
TEST_F(SmtpClientTest, EachMechanismLogsInWhenChosenAndAWrongPasswordGives535) {
  SmtpPeer peer({"--auth", "PLAIN,LOGIN,CRAM-MD5,CRAM-SHA1"});
  REQUIRE_SMTP_PEER(peer);
  client_->Port = std::to_string(peer.Port());
  client_->Username = SmtpPeer::kUser;
  struct Row {
    TSmtpAuthType type;
    std::string password;
    std::string fromName;
    int result;
    std::string peerSaw;
  } rows[] = {
      {smtpAuthPlain, SmtpPeer::kPassword, "", 0, "AUTH-OK PLAIN"},
      // The sender address is no login name.
      {smtpAuthPlain, SmtpPeer::kPassword, "bot@qv.test", 0, "AUTH-OK PLAIN"},
      {smtpAuthLogin, SmtpPeer::kPassword, "", 0, "AUTH-OK LOGIN"},
      {smtpAuthCramSha1, SmtpPeer::kPassword, "", 0, "AUTH-OK CRAM-SHA1"},
      {smtpAuthCramMD5, "wrong", "", 535, "AUTH-FAILED CRAM-MD5"},
      {smtpAuthLogin, "wrong", "", 535, "AUTH-FAILED LOGIN"},
      {smtpAuthAutoSelect, "wrong", "", 535, "AUTH-FAILED CRAM-SHA1"},
  };
  for (const Row& row : rows) {
    client_->AuthType = row.type;
    client_->Password = row.password;
    client_->FromName = row.fromName;
    // The peer's transcript keeps growing, so each row searches only what was added since.
    // Otherwise the AUTH-OK PLAIN of the first row would satisfy the second as well.
    const std::size_t before = peer.Transcript().size();
    EXPECT_EQ(Run([&] { client_->Open(); }, smtpOpen), row.result) << row.peerSaw;
    const std::vector<std::string> t = peer.Transcript();
    EXPECT_NE(std::find(t.begin() + static_cast<long>(before), t.end(), row.peerSaw), t.end()) << row.peerSaw;
    if (row.result != 0) {
      EXPECT_EQ(client_->ErrorMessage().substr(0, 3), "535");
    }
    // Ends the session after a refused login too, so the next row can open a new one.
    Run([&] { client_->Quit(); }, smtpQuit);
  }
  // Neither the password nor any Base64 of it reached a display.
  for (const std::string& secret :
       {std::string(SmtpPeer::kPassword), EncodeBase64Text(SmtpPeer::kPassword),
        EncodeBase64Text(std::string(SmtpPeer::kUser) + '\0' + SmtpPeer::kUser + '\0' + SmtpPeer::kPassword),
        EncodeBase64Text(SmtpPeer::kUser)})
    EXPECT_FALSE(AnyShownHolds(secret)) << secret;
  // The command is displayed with its credentials masked, so the absence of secrets above is not
  // due to the command never being shown.
  EXPECT_TRUE(AnyShownHolds("> AUTH PLAIN ********"));
}

// Mechanisms are learned from the EHLO reply, so after HELO there are none. Open then skips the
// login, although one was chosen, and still succeeds.
TEST_F(SmtpClientTest, ARefusedEhloFallsBackToHeloWithoutAuth) {
  SmtpPeer peer({"--refuse-ehlo", "--auth", "PLAIN,LOGIN"});
  REQUIRE_SMTP_PEER(peer);
  client_->Port = std::to_string(peer.Port());
  client_->Username = SmtpPeer::kUser;
  client_->Password = SmtpPeer::kPassword;
  client_->AuthType = smtpAuthLogin;
  EXPECT_EQ(Run([&] { client_->Open(); }, smtpOpen), 0);
  Run([&] { client_->Quit(); }, smtpQuit);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"EHLO qv_test", "HELO qv_test", "QUIT"}));
}

TEST_F(SmtpClientTest, RefusedRecipientsAbortUnlessTheHandlerIgnoresThem) {
  SmtpPeer peer({"--refuse-rcpt", "b@x"});
  REQUIRE_SMTP_PEER(peer);
  client_->Port = std::to_string(peer.Port());
  client_->FromName = "bot@qv.test";
  client_->RcptName.SetCommaText("a@x,b@x,c@x");
  ASSERT_EQ(Run([&] { client_->Open(); }, smtpOpen), 0);
  ASSERT_EQ(Run([&] { client_->MailFrom(); }, smtpMailFrom), 0);
  // Without a handler the refusal ends the request: c@x is never asked for.
  EXPECT_EQ(Run([&] { client_->RcptTo(); }, smtpRcptTo), 550);
  std::vector<int> asked;
  client_->OnRcptToError = [&](TCustomSmtpClient&, int code, int index, TSmtpRcptToErrorAction& action) {
    asked.push_back(index);
    EXPECT_EQ(code, 550);
    action = srteIgnore;
  };
  // The whole list is asked for again from a@x; a new request does not resume where the refused
  // one stopped.
  EXPECT_EQ(Run([&] { client_->RcptTo(); }, smtpRcptTo), 0);
  // The index counts from 0 in RcptName, so 1 is b@x.
  EXPECT_EQ(asked, std::vector<int>{1});
  // A handler that retries for ever is obeyed only a few times.
  client_->OnRcptToError = [&](TCustomSmtpClient&, int, int, TSmtpRcptToErrorAction& action) { action = srteRetry; };
  EXPECT_EQ(Run([&] { client_->RcptTo(); }, smtpRcptTo), 550);
  Run([&] { client_->Quit(); }, smtpQuit);
  const std::vector<std::string> c = peer.Commands();
  EXPECT_EQ(std::count(c.begin(), c.end(), "RCPT TO:<c@x>"), 1);
  // b@x is asked for once in the run without a handler, once in the ignoring run, and once plus
  // kMaxRcptRetries times in the retrying run.
  EXPECT_EQ(std::count(c.begin(), c.end(), "RCPT TO:<b@x>"), 2 + 1 + TCustomSmtpClient::kMaxRcptRetries);
}

// Commands that need a connection throw at once, whereas requests the client can settle by itself
// report through OnRequestDone like any other, which Run checks.
TEST_F(SmtpClientTest, MisuseIsRefusedAndLocalOutcomesArePosted) {
  EXPECT_THROW(client_->Helo(), SmtpException);
  EXPECT_THROW(client_->RcptTo(), SmtpException);
  // Without a connection QUIT ends at once, and AUTH before EHLO with 500.
  EXPECT_EQ(Run([&] { client_->Quit(); }, smtpQuit), 0);
  EXPECT_EQ(Run([&] { client_->Auth(); }, smtpAuth), 500);
  EXPECT_EQ(client_->LastResponse(), "500 ESMTP not supported.");
  // An empty host fails the connect like a failed look-up.
  client_->Host = "";
  EXPECT_EQ(Run([&] { client_->Connect(); }, smtpConnect), 10022);
  // The failed connect leaves the client ready for another attempt.
  EXPECT_EQ(client_->State(), smtpReady);
}

// The peer closes before the session is usable, so the request ends with a connection error code,
// while the peer's own words stay available in ErrorMessage.
TEST_F(SmtpClientTest, ABanner421ClosesAndTheConnectEndsWith10004) {
  SmtpPeer peer({"--banner421"});
  REQUIRE_SMTP_PEER(peer);
  client_->Port = std::to_string(peer.Port());
  EXPECT_EQ(Run([&] { client_->Connect(); }, smtpConnect), 10004);
  EXPECT_EQ(client_->ErrorMessage(), "421 4.3.2 Service not available");
  EXPECT_FALSE(client_->Connected());
}

TEST_F(SmtpClientTest, AReplyLineLongerThanTheBufferFailsWith500AndCloses) {
  // Written by the peer's script and polled by the test, hence atomic; declared before the peer so
  // that it outlives it.
  std::atomic<bool> cut{false};
  qvtest::TcpPeer peer([&](int fd) {
    // Limits each blocked write to 5 seconds, so the script comes to an end even if nobody reads.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string chunk(65536, 'x');
    // No line end ever follows, so the greeting stays one unfinished line. The loop offers up to
    // 1024 * 65536 bytes, 64 MiB, far more than the reply buffer holds.
    if (!qvtest::WriteAll(fd, "220-")) return;
    for (int i = 0; i < 1024; ++i)
      if (!qvtest::WriteAll(fd, chunk)) {
        cut = true;
        return;
      }
  });
  client_->Port = peer.PortText();
  EXPECT_EQ(Run([&] { client_->Connect(); }, smtpConnect), 500);
  EXPECT_EQ(client_->ErrorMessage(), "500 Reply line longer than 4096 bytes");
  EXPECT_FALSE(client_->Connected());
  // The peer's write fails once the connection is gone, which shows the close from the other side
  // as well.
  EXPECT_TRUE(PumpUntil(loop_, [&] { return cut.load(); }, 8000));
}

// A peer that greets, takes the HELO and then sends one reply line over and
// over, without the line that would end the reply.
qvtest::TcpPeer::Script EndlessReply(const std::string& line, std::atomic<bool>& cut, int gapMs = 0) {
  // The line is copied because the script runs after this function has returned. cut is held by
  // reference, so it must outlive the peer.
  return [line, &cut, gapMs](int fd) {
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The endless reply starts only after the HELO has come, so it answers that command and not
    // the connect.
    if (!qvtest::WriteAll(fd, "220 hi\r\n") || qvtest::ReadBytes(fd, 5) != "HELO ") return;
    std::string chunk;
    // Without a gap, 64 lines go out per write to reach a size bound quickly; with a gap, one line
    // at a time keeps the reply trickling.
    for (int i = 0; i < (gapMs > 0 ? 1 : 64); ++i) chunk += line + "\r\n";
    // A bound on the rounds, so the script ends even against a client that never closes.
    for (int i = 0; i < 200000; ++i) {
      if (!qvtest::WriteAll(fd, chunk)) {
        cut = true;
        return;
      }
      if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
  };
}

// Each line reaches a different bound first. The short one takes 24 bytes with its line end, so
// 1000 of them are only 24000 bytes. The long one takes 1006, so 65536 bytes are passed in the
// 66th line. Both are well below the limit for a single line.
TEST_F(SmtpClientTest, AReplyThatNeverEndsFailsAtItsBoundInLinesOrBytes) {
  struct Case {
    std::string line, error;
  } const cases[] = {
      {"250-AUTH PLAIN LOGIN X", "500 Reply longer than 1000 lines"},
      {"250-" + std::string(1000, 'x'), "500 Reply longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::atomic<bool> cut{false};
    qvtest::TcpPeer peer(EndlessReply(c.line, cut));
    client_->Port = peer.PortText();
    // The greeting is complete, so connecting succeeds and the failure belongs to the HELO alone.
    ASSERT_EQ(Run([&] { client_->Connect(); }, smtpConnect), 0);
    EXPECT_EQ(Run([&] { client_->Helo(); }, smtpHelo), 500);
    EXPECT_EQ(client_->ErrorMessage(), c.error);
    EXPECT_FALSE(client_->Connected());
    EXPECT_TRUE(PumpUntil(loop_, [&] { return cut.load(); }, 8000));
  }
}

TEST_F(SmtpClientTest, ContinuationLinesThatKeepComingFailAtTheTimeLimitWithoutATick) {
  std::atomic<bool> cut{false};
  qvtest::TcpPeer peer(EndlessReply("250-still here", cut, 5));
  client_->Port = peer.PortText();
  // Measured on the program clock, which moves only when the test advances it.
  client_->TimeoutMs = 10000;
  ASSERT_EQ(Run([&] { client_->Connect(); }, smtpConnect), 0);
  const std::size_t before = done_.size();
  const std::int64_t start = clock_.TickMs();
  // Called directly and not through Run, whose wait would leave the clock standing.
  client_->Helo();
  // Only the arriving lines see the clock pass: nobody calls CheckTimeout.
  ASSERT_TRUE(PumpUntil(loop_, [&] {
    // Each check of the condition moves the clock by 100 ms, so some 100 checks cover the 10000 ms
    // while little real time passes.
    clock_.AdvanceMs(100);
    return done_.size() > before;
  }, 8000));
  EXPECT_EQ(client_->ErrorMessage(), "500 No reply within 10000 ms");
  EXPECT_GE(clock_.TickMs() - start, 10000);
  EXPECT_FALSE(client_->Connected());
  // Lines did arrive during the wait, so the limit applies to the whole reply and is not renewed
  // by each line.
  EXPECT_TRUE(AnyShownHolds("< 250-still here"));
}

}  // namespace
}  // namespace smtp_client_test
}  // namespace qv
