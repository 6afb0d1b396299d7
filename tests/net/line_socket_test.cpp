/*
 * Drives a TAsyncSocket in line mode over a real loopback TCP connection. Each test writes raw
 * bytes to the peer end, pumps the event loop so that the socket reads them, and compares what the
 * data handler stored in lines_. Session closes go into the same vector, so one comparison covers
 * the text, where it was cut and the order of lines and close. Nothing arrives unless the loop is
 * pumped, so a test that must show that nothing more comes pumps a little longer before it
 * compares.
 */
#include "net/line_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/dates.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"

namespace qv {
namespace line_socket_test {
namespace {

using qvtest::PumpFor;
using qvtest::PumpUntil;

// A line socket holding one end of a loopback connection; the test writes the other end.
class LineSocketTest : public ::testing::Test {
 protected:
  LineSocketTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    auto [ours, theirs] = qvtest::TcpPair();
    peer_ = theirs;
    socket_ = MakeSocket<TAsyncSocket>();
    socket_->OnDataAvailable = [this](TCustomAsyncSocket& s, int) {
      std::string text = s.ReceiveText();
      if (!text.empty()) lines_.push_back(text);
    };
    socket_->OnSessionClosed = [this](TCustomAsyncSocket&, int error) {
      lines_.push_back("<closed " + std::to_string(error) + ">");
    };
    socket_->SetLineMode(true);
    // Handlers and line mode are set before the socket gets its descriptor, so no byte can be
    // delivered as plain data.
    socket_->Dup(ours);
  }
  // The socket goes first, while lines_ still exists: lines_ is declared after socket_ and would
  // otherwise be destroyed before it, although the handlers write to it.
  ~LineSocketTest() override {
    socket_.reset();
    if (peer_ >= 0) ::close(peer_);
  }

  void Write(const std::string& bytes) { ASSERT_TRUE(qvtest::WriteAll(peer_, bytes)); }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  int peer_ = -1;
  TSocketPtr<TAsyncSocket> socket_;
  std::vector<std::string> lines_;
};

TEST_F(LineSocketTest, OneLineAtATimeAndTheRestWaitsForItsEnd) {
  Write("ABC\r\nDEF");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !lines_.empty(); }));
  // The extra pumping would bring out an unfinished "DEF" delivered too early.
  PumpFor(loop_, 30);
  EXPECT_EQ(lines_, std::vector<std::string>{"ABC\r\n"});
  Write("\r");
  PumpFor(loop_, 50);  // the line end arrives split over two reads
  Write("\n");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return lines_.size() == 2; }));
  EXPECT_EQ(lines_[1], "DEF\r\n");
}

TEST_F(LineSocketTest, AnotherLineEndKeepsCarriageReturnsInTheLine) {
  socket_->LineEnd = "\n";
  Write("A\r\nB\n");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return lines_.size() == 2; }));
  EXPECT_EQ(lines_, (std::vector<std::string>{"A\r\n", "B\n"}));
}

TEST_F(LineSocketTest, TheLineLimitReportsTheLengthAndClearsTheBytes) {
  socket_->LineLimit = 10;
  std::vector<int> reported;
  socket_->OnLineLimitExceeded = [&](TCustomAsyncSocket&, int length, bool& clear) {
    reported.push_back(length);
    EXPECT_TRUE(clear);
  };
  // Twelve bytes without a line end pass the limit of 10. The handler gets clear already true and
  // leaves it so, which drops the twelve bytes, and "Z" then starts a new line.
  Write("123456789012");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !reported.empty(); }));
  Write("Z\r\n");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !lines_.empty(); }));
  EXPECT_EQ(reported, std::vector<int>{12});
  EXPECT_EQ(lines_, std::vector<std::string>{"Z\r\n"});
}

TEST_F(LineSocketTest, ALastLineWithoutItsEndArrivesOnceBeforeTheClose) {
  Write("one\r\ntail");
  ::shutdown(peer_, SHUT_WR);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return socket_->State() == wsClosed; }));
  PumpFor(loop_, 20);
  EXPECT_EQ(lines_, (std::vector<std::string>{"one\r\n", "tail", "<closed 0>"}));
}

TEST_F(LineSocketTest, TurningLineModeOffInTheHandlerDeliversTheRestAsPlainData) {
  socket_->OnDataAvailable = [&](TCustomAsyncSocket& s, int) {
    std::string text = s.ReceiveText();
    if (text.empty()) return;
    lines_.push_back(text);
    static_cast<TAsyncSocket&>(s).SetLineMode(false);
  };
  Write("one\r\ntwo\r\nrest");
  ASSERT_TRUE(PumpUntil(loop_, [&] {
    std::string all;
    for (const auto& l : lines_) all += l;
    // 5 + 5 + 4 = 14 bytes were written. After the switch the rest may come in one piece or
    // several, so lengths are added up instead of counting deliveries.
    return all.size() >= 14;
  }));
  PumpFor(loop_, 20);
  ASSERT_GE(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "one\r\n");
  std::string rest;
  for (size_t i = 1; i < lines_.size(); ++i) rest += lines_[i];
  EXPECT_EQ(rest, "two\r\nrest");  // each byte once
}

TEST_F(LineSocketTest, AnEndlessLineIsCutOffPastOneMebibyte) {
  socket_->LineLimit = 0;  // no limit of its own
  const std::string block(64 * 1024, 'x');
  // Writing needs its own thread: once the kernel's buffers are full WriteAll would block, and
  // this thread must keep pumping. The socket's close makes the write fail, which ends the loop
  // early.
  std::thread writer([this, block] {
    for (int i = 0; i < 40; ++i)  // 2.5 MiB without a line end
      if (!qvtest::WriteAll(peer_, block)) return;
  });
  ASSERT_TRUE(PumpUntil(loop_, [&] { return socket_->State() == wsClosed; }, 8000));
  writer.join();
  EXPECT_EQ(lines_, std::vector<std::string>{"<closed 10040>"});
}

TEST_F(LineSocketTest, AHandlerThatNeverReadsItsLineDoesNotHoldTheThread) {
  int calls = 0;
  socket_->OnDataAvailable = [&](TCustomAsyncSocket&, int) { ++calls; };
  Write("a\r\nb\r\n");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return calls >= 2; }));
  PumpFor(loop_, 30);
  EXPECT_EQ(calls, 2);  // each line offered once, then dropped
}

TEST_F(LineSocketTest, SendLineAndTheEditedEcho) {
  EXPECT_EQ(socket_->SendLine(""), 0);  // nothing, not even the line end
  EXPECT_EQ(socket_->SendLine("hi"), 4);
  PumpFor(loop_, 20);
  EXPECT_EQ(qvtest::ReadBytes(peer_, 4, 2000), "hi\r\n");

  socket_->LineEdit = true;
  socket_->LineEcho = true;
  // The backspace removes "b", and the tab fills "ac" with six blanks up to column 8. The echo
  // shows the erasure as back, blank, back, which makes 5 + 1 + 6 + 1 + 2 = 15 bytes.
  Write("ab\bc\td\r\n");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !lines_.empty(); }));
  EXPECT_EQ(lines_, std::vector<std::string>{"ac      d\r\n"});
  EXPECT_EQ(qvtest::ReadBytes(peer_, 15, 2000), "ab\b \bc      d\r\n");
}

}  // namespace
}  // namespace line_socket_test
}  // namespace qv
