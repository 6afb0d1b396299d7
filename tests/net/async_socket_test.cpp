/*
 * Exercises the event-driven socket and the host lookups behind it, mainly over real loopback
 * connections. The fixture supplies one loop and one socket on the test's own thread, while the
 * far end is a peer thread, a plain descriptor or a second socket on the same loop. Handlers
 * record what they receive in local variables; network events arrive while the loop is pumped, so
 * a test sets its handlers, starts an operation, pumps until a condition holds, and often pumps on
 * to catch surplus events. Expected error numbers are Winsock codes although the calls around them
 * are POSIX. The final test needs a child process, because it checks a lookup that starts during
 * exit.
 */
#include "net/async_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "net/host_resolver.h"
#include "net/line_socket.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"

namespace qv {
namespace async_socket_test {
namespace {

using qvtest::PumpFor;
using qvtest::PumpUntil;
using qvtest::TcpPeer;

class AsyncSocketTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so clock_ exists before scope_ takes it. The loop is
  // bound to the test's thread before the first socket is made.
  AsyncSocketTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    socket_ = MakeSocket<TAsyncSocket>();
  }

  // Connects to the peer on loopback and waits for the outcome.
  void ConnectTo(int port) {
    socket_->SetAddr("127.0.0.1");
    socket_->SetPort(std::to_string(port));
    // Connect only starts the attempt; callers pump loop_ until a handler or State() shows how it
    // ended.
    socket_->Connect();
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;  // outlives the sockets
  // Declared last and therefore destroyed first, while loop_ is still alive. Keep it below loop_.
  TSocketPtr<TAsyncSocket> socket_;
};

TEST_F(AsyncSocketTest, EchoGivesItsEventsInOrderAndOnDataSentNeverInsideSend) {
  TcpPeer peer([](int fd) {
    char buffer[8192];
    for (;;) {
      // The five-second limit ends the peer thread if the client stalls, so a failing test does
      // not hang on it.
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      qvtest::WriteAll(fd, std::string(buffer, static_cast<size_t>(n)));
    }
  });
  const std::string payload = [] {
    std::string s;
    // The alphabet's period does not divide the 1460-byte piece size: 1460 % 26 is 4, so the
    // second piece starts with 'e'. Swapped pieces would therefore change the echoed text.
    for (int i = 0; i < 4000; ++i) s += static_cast<char>('a' + i % 26);
    return s;
  }();
  std::vector<std::string> events;
  std::vector<int> pieces;
  std::string echoed;
  // Raised only around the Send call below, so OnDataSent can tell whether it was called from
  // within Send or later from the loop.
  bool insideSend = false;
  int sentEvents = 0;
  socket_->OnChangeState = [&](TCustomAsyncSocket&, TSocketState, TSocketState now) {
    events.push_back("state " + std::to_string(now));
  };
  socket_->OnSessionConnected = [&](TCustomAsyncSocket& s, int error) {
    events.push_back("connected " + std::to_string(error));
    insideSend = true;
    // Send accepts all 4000 bytes in one call; the split into pieces shows up only through
    // OnSendData.
    EXPECT_EQ(s.Send(payload.data(), static_cast<int>(payload.size())), 4000);
    insideSend = false;
  };
  socket_->OnSendData = [&](TCustomAsyncSocket&, int n) { pieces.push_back(n); };
  socket_->OnDataSent = [&](TCustomAsyncSocket&, int error) {
    EXPECT_FALSE(insideSend);
    EXPECT_EQ(error, 0);
    ++sentEvents;
  };
  // The echo may come back in several parts, so the text is accumulated and the wait below goes by
  // its length.
  socket_->OnDataAvailable = [&](TCustomAsyncSocket& s, int) { echoed += s.ReceiveText(); };
  ConnectTo(peer.Port());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return echoed.size() >= payload.size(); }));
  // Pumps on after the last byte, so a repeated OnDataSent or a late state change would still be
  // recorded.
  PumpFor(loop_, 50);
  EXPECT_EQ(events, (std::vector<std::string>{"state 1", "state 3", "state 5", "connected 0"}));
  // 1460 + 1460 + 1080 = 4000: two full pieces and the remainder. OnDataSent still fires once for
  // the whole send, not once for each piece.
  EXPECT_EQ(pieces, (std::vector<int>{1460, 1460, 1080}));
  EXPECT_EQ(sentEvents, 1);
  EXPECT_EQ(echoed, payload);
  EXPECT_EQ(socket_->GetPeerAddr(), "127.0.0.1");
  EXPECT_EQ(socket_->GetPeerPort(), peer.PortText());
  socket_->Close();
}

TEST_F(AsyncSocketTest, APeersEndOffersItsUnreadDataThenClosesOnce) {
  TcpPeer peer([](int fd) {
    qvtest::WriteAll(fd, "last words");
    ::shutdown(fd, SHUT_WR);
    // After ending its own sending side, the peer keeps reading until the client closes. The
    // client thus sees an orderly end with code 0 instead of a reset.
    qvtest::ReadToEnd(fd, 2000);
  });
  std::vector<std::string> events;
  socket_->OnDataAvailable = [&](TCustomAsyncSocket& s, int error) {
    std::string text = s.ReceiveText();
    // A read event that yields no text is left out, so the list shows only real data and the
    // close.
    if (!text.empty()) events.push_back("data " + text + " " + std::to_string(error));
  };
  socket_->OnSessionClosed = [&](TCustomAsyncSocket&, int error) { events.push_back("closed " + std::to_string(error)); };
  ConnectTo(peer.Port());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return socket_->State() == wsClosed; }));
  // State() is already wsClosed here; the extra pumping would expose a second OnSessionClosed.
  PumpFor(loop_, 30);
  EXPECT_EQ(events, (std::vector<std::string>{"data last words 0", "closed 0"}));
  // Every close returns the settings to their defaults: Addr and Port are set again before a Connect.
  try {
    // No OnError handler is set, so the failure surfaces as an exception. Reaching the next line
    // means Connect accepted settings that the close should have cleared.
    socket_->Connect();
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "Connect: No Port Specified");
  }
}

TEST_F(AsyncSocketTest, AResetAndARefusedConnectionAreReportedWithTheirCodes) {
  TcpPeer peer([](int fd) {
    // The peer waits for one byte before resetting, and the client sends it from
    // OnSessionConnected. That fixes the order: the connected event comes first, then the reset.
    qvtest::ReadBytes(fd, 1);
    qvtest::ResetOnClose(fd);
  });
  std::vector<std::string> events;
  socket_->OnSessionConnected = [&](TCustomAsyncSocket& s, int error) {
    events.push_back("connected " + std::to_string(error));
    if (error == 0) s.SendText("x");
  };
  socket_->OnSessionClosed = [&](TCustomAsyncSocket&, int error) { events.push_back("closed " + std::to_string(error)); };
  ConnectTo(peer.Port());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return socket_->State() == wsClosed; }));
  // 10054 is Winsock's connection reset code, given here in place of the platform's own errno
  // value.
  EXPECT_EQ(events, (std::vector<std::string>{"connected 0", "closed 10054"}));

  events.clear();
  // The same socket is used again after its close; ConnectTo works because it sets the address and
  // port afresh.
  ConnectTo(qvtest::ClosedPort());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return events.size() >= 2; }));
  PumpFor(loop_, 30);
  // A refused connection gives two events: the connect outcome carries 10061, connection refused,
  // and the close that follows carries 0.
  EXPECT_EQ(events, (std::vector<std::string>{"connected 10061", "closed 0"}));
  EXPECT_EQ(socket_->State(), wsClosed);
}

TEST_F(AsyncSocketTest, SendingWhileNotConnectedIsRefusedWithTheWinsockText) {
  try {
    socket_->SendText("hello");
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "Error 10057 in function Send\r\nSocket is not connected");
  }
  int errors = 0;
  // Assigning OnError changes how failures are reported: the same call now returns -1, calls the
  // handler once and leaves the code in LastError() instead of throwing.
  socket_->OnError = [&](TCustomAsyncSocket&) { ++errors; };
  EXPECT_EQ(socket_->SendText("hello"), -1);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(socket_->LastError(), 10057);
  // Settings change only while closed.
  socket_->SetAddr("127.0.0.1");
  EXPECT_EQ(socket_->GetAddr(), "127.0.0.1");
}

TEST_F(AsyncSocketTest, APeerThatNeverReadsMeetsABoundedQueue) {
  // The peer accepts and then only waits for Stop, so the client's bytes pile up, first in the
  // system's buffers and then in the socket's own queue.
  TcpPeer peer([&](int) { peer.WaitForStop(); }, 4096);
  bool connected = false;
  std::int64_t sent = 0;
  int writeEvents = 0;
  socket_->OnSessionConnected = [&](TCustomAsyncSocket&, int error) { connected = error == 0; };
  socket_->OnSendData = [&](TCustomAsyncSocket&, int n) { sent += n; };
  socket_->OnDataSent = [&](TCustomAsyncSocket&, int) { ++writeEvents; };
  ConnectTo(peer.Port());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return connected; }));
  const std::string piece(64 * 1024, 'z');
  std::int64_t accepted = 0;
  int result = 0;
  for (int i = 0; i < 128 && result >= 0; ++i) {  // 8 MiB at most
    result = socket_->Send(piece.data(), static_cast<int>(piece.size()));
    if (result > 0) accepted += result;
    // Pumping between sends lets the socket hand over what the system will still take, so the
    // refusal comes from a peer that does not read and not from a loop that was never run.
    loop_.Pump(0);
  }
  ASSERT_EQ(result, -1);
  // 10055 is Winsock's code for no buffer space. The refused piece is not counted in accepted.
  EXPECT_EQ(socket_->LastError(), 10055);
  // Bytes accepted by Send but not yet reported by OnSendData are those still queued.
  const std::int64_t queued = accepted - sent;
  EXPECT_LE(queued, TCustomAsyncSocket::kMaxQueuedBytes);
  // A 65536-byte piece is refused only when it would not fit, so the queue must already hold more
  // than the limit less 65536. Together with the check above, this pins the limit from both sides.
  EXPECT_GT(queued, TCustomAsyncSocket::kMaxQueuedBytes - static_cast<std::int64_t>(piece.size()));
  // The rounds go on: nothing is dispatched while the peer does not read.
  const int writeEventsBefore = writeEvents;
  int dispatched = 0;
  // Pump returns how many items it dispatched. A total of zero over 50 rounds shows that the
  // blocked socket does not keep the loop busy.
  for (int i = 0; i < 50; ++i) dispatched += loop_.Pump(1);
  EXPECT_EQ(dispatched, 0);
  EXPECT_EQ(writeEvents, writeEventsBefore);
  socket_->Abort();
  peer.Stop();
}

TEST_F(AsyncSocketTest, ReadEventsWaitUntilTheOwnerReads) {
  auto [ours, theirs] = qvtest::TcpPair();
  int calls = 0;
  socket_->OnDataAvailable = [&](TCustomAsyncSocket&, int) { ++calls; };  // reads nothing
  socket_->Dup(ours);
  qvtest::WriteAll(theirs, "first");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return calls > 0; }));
  qvtest::WriteAll(theirs, "second");
  PumpFor(loop_, 50);
  EXPECT_EQ(calls, 1);  // no second event and no spin while nothing is read
  char buffer[64];
  // Eleven bytes are waiting, "first" plus "second". Taking five leaves six, and this read allows
  // the next event, which those six bytes then cause.
  EXPECT_EQ(socket_->Receive(buffer, 5), 5);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return calls == 2; }));
  // Stale and paused events are dropped.
  socket_->PostWindowMessage(TCustomAsyncSocket::kMsgSocketEvent, 12345, FD_READ);
  PumpFor(loop_, 20);
  EXPECT_EQ(calls, 2);
  socket_->Pause();
  // A read would normally allow the next event; while the socket is paused it must not, even when
  // "third" arrives. The event is held back until Resume.
  socket_->Receive(buffer, sizeof buffer);
  qvtest::WriteAll(theirs, "third");
  PumpFor(loop_, 50);
  EXPECT_EQ(calls, 2);
  socket_->Resume();
  ASSERT_TRUE(PumpUntil(loop_, [&] { return calls == 3; }));
  ::close(theirs);
}

TEST_F(AsyncSocketTest, AHandlerMayFreeItsSocketAndExceptionsStayInTheLoop) {
  auto [ours, theirs] = qvtest::TcpPair();
  int calls = 0;
  socket_->OnDataAvailable = [&](TCustomAsyncSocket& s, int) {
    ++calls;
    s.ReceiveText();
    // The text has already been read, so the nested pump has no reason to enter this handler
    // again; calls stays at 1.
    s.ProcessMessages();  // a nested pump
    // s must not be used after this line, because the object it refers to has been given up.
    socket_.reset();      // freed inside its own event
  };
  socket_->Dup(ours);
  qvtest::WriteAll(theirs, "bye");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !socket_; }));
  PumpFor(loop_, 30);
  EXPECT_EQ(calls, 1);
  // An empty result means the far end saw the stream finish without receiving any bytes.
  EXPECT_EQ(qvtest::ReadToEnd(theirs, 2000), "");  // the connection went with it
  ::close(theirs);

  // An exception escaping a handler reaches OnBgException; the socket aborts.
  auto pair = qvtest::TcpPair();
  // The first socket is gone, so a new one is made and its handlers are set from scratch.
  socket_ = MakeSocket<TAsyncSocket>();
  std::string reported;
  socket_->OnDataAvailable = [&](TCustomAsyncSocket&, int) { throw std::runtime_error("handler trouble"); };
  socket_->OnBgException = [&](TCustomAsyncSocket&, const std::exception& e, bool& canClose) {
    reported = e.what();
    // canClose arrives as true, and leaving it so lets the socket close. A handler would clear it
    // to ask for the socket to be kept open.
    EXPECT_TRUE(canClose);
  };
  socket_->Dup(pair.first);
  qvtest::WriteAll(pair.second, "x");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return socket_->State() == wsClosed; }));
  EXPECT_EQ(reported, "handler trouble");
  // The socket is already closed, yet its posted messages still run, and an exception raised in
  // one takes the same route to OnBgException.
  socket_->PostWindowMessage(TCustomAsyncSocket::kMsgTestException, 0, 0);
  PumpFor(loop_, 10);
  EXPECT_EQ(reported, "Test exception in socket");
  ::close(pair.second);

  // Released: freed later, from its own message.
  pair = qvtest::TcpPair();
  int closedEvents = 0;
  socket_->OnSessionClosed = [&](TCustomAsyncSocket&, int) { ++closedEvents; };
  socket_->Dup(pair.first);
  // Ownership moves into Release, leaving socket_ empty for the rest of the test.
  TCustomAsyncSocket::Release(std::move(socket_));
  pollfd end{pair.second, POLLIN, 0};
  // With a zero timeout poll only looks: 0 means the far end sees neither data nor a hang-up yet.
  EXPECT_EQ(::poll(&end, 1, 0), 0);  // still open
  PumpFor(loop_, 20);
  EXPECT_EQ(::poll(&end, 1, 1000), 1);  // closed by its own message
  EXPECT_EQ(closedEvents, 0);           // a socket going away reports no close
  ::close(pair.second);
}

TEST_F(AsyncSocketTest, AListenerAcceptsAndADupTakesTheConnection) {
  socket_->SetAddr("127.0.0.1");
  // Port 0 lets the system choose a free port; the real number is read back from GetLocalPortText
  // after Listen.
  socket_->SetPort("0");
  TSocketPtr<TAsyncSocket> served;
  std::string heard;
  socket_->OnSessionAvailable = [&](TCustomAsyncSocket& s, int error) {
    EXPECT_EQ(error, 0);
    // Kept in a variable outside the handler, so the accepted connection lives on after the
    // handler returns.
    served = MakeSocket<TAsyncSocket>();
    served->OnDataAvailable = [&](TCustomAsyncSocket& c, int) {
      heard += c.ReceiveText();
      // "hi" may arrive in two parts, so the reply waits until the whole word has been collected.
      if (heard == "hi") c.SendText("ho");
    };
    served->Dup(s.Accept());
  };
  socket_->Listen();
  ASSERT_EQ(socket_->State(), wsListening);
  const int port = std::stoi(socket_->GetLocalPortText());
  ASSERT_GT(port, 0);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // This blocking connect returns before the loop has run, because the system completes the
  // handshake for a listening socket. OnSessionAvailable follows in the pumping below.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  qvtest::WriteAll(client, "hi");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return heard == "hi"; }));
  PumpFor(loop_, 20);
  EXPECT_EQ(qvtest::ReadBytes(client, 2), "ho");
  EXPECT_EQ(served->State(), wsConnected);
  EXPECT_EQ(socket_->State(), wsListening);
  ::close(client);
  // Closing the client ends only the accepted connection, which notices it through the loop.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return served->State() == wsClosed; }));
}

TEST_F(AsyncSocketTest, DatagramsGoBothWays) {
  TSocketPtr<TAsyncSocket> receiver = MakeSocket<TAsyncSocket>();
  receiver->SetProto("udp");
  receiver->SetAddr("127.0.0.1");
  receiver->SetPort("0");
  std::string got;
  std::string from;
  receiver->OnDataAvailable = [&](TCustomAsyncSocket& s, int) {
    char buffer[64];
    sockaddr_in sender{};
    // ReceiveFrom takes the length by reference, so it must hold the size of sender before the
    // call.
    socklen_t length = sizeof sender;
    int n = s.ReceiveFrom(buffer, sizeof buffer, sender, length);
    if (n > 0) {
      got.assign(buffer, static_cast<size_t>(n));
      from = inet_ntoa(sender.sin_addr);
    }
  };
  receiver->Listen();
  // A datagram socket has no connections to accept, so Listen takes it to wsConnected and not to
  // wsListening.
  ASSERT_EQ(receiver->State(), wsConnected);
  socket_->SetProto("udp");
  socket_->SetAddr("127.0.0.1");
  socket_->SetPort(receiver->GetLocalPortText());
  // Starts at -1, so a handler that was not called cannot be mistaken for success, which is 0.
  int connected = -1;
  socket_->OnSessionConnected = [&](TCustomAsyncSocket&, int error) { connected = error; };
  socket_->Connect();
  EXPECT_EQ(connected, 0);  // at once, for a datagram socket
  EXPECT_EQ(socket_->SendText("ping"), 4);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !got.empty(); }));
  EXPECT_EQ(got, "ping");
  EXPECT_EQ(from, "127.0.0.1");
}

TEST_F(AsyncSocketTest, NameLookups) {
  std::vector<int> done;
  socket_->OnDnsLookupDone = [&](TCustomAsyncSocket&, int error) { done.push_back(error); };
  socket_->DnsLookup("127.0.0.1");
  EXPECT_EQ(done, std::vector<int>{0});  // before DnsLookup returned
  EXPECT_EQ(socket_->DnsResult(), "127.0.0.1");
  done.clear();
  try {
    socket_->DnsLookup("");
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(std::string(e.what()), "DNS lookup: invalid host name.");
  }
  int errors = 0;
  socket_->OnError = [&](TCustomAsyncSocket&) { ++errors; };
  socket_->DnsLookup("");
  EXPECT_EQ(errors, 1);
  // done was not cleared after the call that threw, so this also shows that the throwing lookup
  // gave no event. With OnError set, the failure yields both OnError and a completion with 10022,
  // invalid argument.
  EXPECT_EQ(done, std::vector<int>{10022});
  done.clear();

  socket_->DnsLookup("localhost");  // the hosts file
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !done.empty(); }));
  EXPECT_EQ(done, std::vector<int>{0});
  EXPECT_EQ(socket_->DnsResult(), "127.0.0.1");
  done.clear();
  socket_->ReverseDnsLookup("127.0.0.1");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !done.empty(); }));
  EXPECT_EQ(done, std::vector<int>{0});
  EXPECT_EQ(socket_->DnsResult(), "localhost");
  EXPECT_EQ(socket_->DnsResultList().Count(), 1);
  done.clear();

  qvtest::ScopedResolver resolver;
  resolver->Forward["two.test"] = {"10.0.0.7", "10.0.0.8"};
  resolver->Hang = true;
  socket_->DnsLookup("slow.test");
  socket_->CancelDnsLookup();
  // 10004 is Winsock's code for an interrupted call. Cancelling reports it before returning, with
  // no pump needed.
  EXPECT_EQ(done, std::vector<int>{10004});
  done.clear();
  socket_->DnsLookup("slow.test");
  resolver->Hang = false;
  resolver->Release();
  socket_->DnsLookup("two.test");  // the pending one is dropped without an event
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !done.empty(); }));
  // Gives the released answer for slow.test time to turn up; if it were not dropped, done would
  // gain a second entry.
  PumpFor(loop_, 50);
  EXPECT_EQ(done, std::vector<int>{0});
  EXPECT_EQ(socket_->DnsResultList().CommaText(), "10.0.0.7,10.0.0.8");
  done.clear();
  socket_->DnsLookup("unknown.test");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !done.empty(); }));
  EXPECT_EQ(done, std::vector<int>{11001});
  // A failed lookup also empties the result list, so the two addresses found before do not linger.
  EXPECT_EQ(socket_->DnsResultList().Count(), 0);
  done.clear();
  // Surrounding spaces are trimmed, and the address is then answered without the resolver.
  socket_->DnsLookup(" 10.0.0.9 ");
  EXPECT_EQ(done, std::vector<int>{0});
  EXPECT_EQ(socket_->DnsResult(), "10.0.0.9");
  done.clear();
  // Classic address parsing reads a leading zero as octal, making 010 into 8. Here the text is
  // treated as a host name instead, goes to the resolver and is not found.
  socket_->DnsLookup("010.0.0.9");  // no address, so no answer of 8.0.0.9 at once
  EXPECT_TRUE(done.empty());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !done.empty(); }));
  EXPECT_EQ(done, std::vector<int>{11001});
}

TEST_F(AsyncSocketTest, SendingNothingStillReportsDataSentLater) {
  auto [ours, theirs] = qvtest::TcpPair();
  int sentEvents = 0;
  socket_->OnDataSent = [&](TCustomAsyncSocket&, int) { ++sentEvents; };
  socket_->Dup(ours);
  EXPECT_EQ(socket_->Send("", 0), 0);
  // Zero bytes still count as a completed send, but the event comes from the loop, so a handler is
  // not entered while Send is running.
  EXPECT_EQ(sentEvents, 0);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return sentEvents == 1; }));
  socket_->Close();
  ::close(theirs);
}

TEST_F(AsyncSocketTest, APeerThatNeverStopsSendingGetsABoundedShareOfEachPumpAndLosesNothing) {
  auto [ours, theirs] = qvtest::TcpPair();
  const std::int64_t total = 16 * 1024 * 1024;
  // theirs is a structured binding, so its value is copied into fd for the thread to use.
  std::thread writer([fd = theirs, total] {
    const std::string chunk(64 * 1024, 'f');
    for (std::int64_t sent = 0; sent < total; sent += static_cast<std::int64_t>(chunk.size()))
      if (!qvtest::WriteAll(fd, chunk)) return;
  });
  std::int64_t received = 0;
  int reads = 0;
  socket_->OnDataAvailable = [&](TCustomAsyncSocket& s, int) {
    char buffer[4096];
    // One read of at most 4096 bytes for each call, which makes reads a direct count of the read
    // events handled.
    const int n = s.Receive(buffer, sizeof buffer);
    if (n > 0) {
      received += n;
      ++reads;
    }
  };
  socket_->Dup(ours);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return received > 0; }));
  // However fast the bytes come, one pump makes a bounded number of reads and
  // then returns, and what was queued beside them runs in it.
  const int bound = TCustomAsyncSocket::kMaxReadsPerEvent * EventLoop::kMaxPassesPerPump;
  const std::int64_t start = received;
  int pumps = 0;
  while (received < total && pumps < 100000) {
    bool beside = false;
    // The task refers to beside, which lives for one round only, so it has to run within the Pump
    // call below.
    loop_.Post([&] { beside = true; });
    const int before = reads;
    loop_.Pump(0);
    ++pumps;
    ASSERT_LE(reads - before, bound);
    ASSERT_TRUE(beside);
  }
  // The thread must finish before theirs is closed, since it writes to that descriptor.
  writer.join();
  ASSERT_TRUE(PumpUntil(loop_, [&] { return received == total; }));
  // The bytes left after the first read needed many pumps, none of them all.
  EXPECT_GE(pumps, static_cast<int>((total - start) / (4096 * bound)));
  socket_->Close();
  ::close(theirs);
}

TEST_F(AsyncSocketTest, LookUpsCancelledBehindAStuckResolverDoNotPileUp) {
  qvtest::ScopedResolver resolver;
  resolver->Hang = true;
  // Connections that come and go each start a reverse look-up and cancel it.
  for (int i = 0; i < 20000; ++i) {
    THostLookup lookup = StartHostLookup(true, "10.0.0." + std::to_string(i % 250), [](const THostLookupAnswer&) {});
    lookup.Cancel();
  }
  // 20000 lookups were started and cancelled while the resolver hung, so a limit of 1024 holds
  // only if cancelled ones are discarded before a helper thread reaches them.
  EXPECT_LE(PendingHostLookups(), 1024u);
  // A live lookup must survive that discarding and still be accepted behind the stuck ones.
  THostLookup live = StartHostLookup(false, "one.test", [](const THostLookupAnswer&) {});
  EXPECT_FALSE(live.Cancelled());
  resolver->Hang = false;
  resolver->Release();
}

// What the exit handler below lets go of and waits for.
std::shared_ptr<qvtest::StandInResolver>* g_stuckResolver = nullptr;
// Atomic because the lookup's callback sets it on another thread while the exit handler sleeps and
// checks it.
std::atomic<bool> g_lastLookUpDone{false};

// Runs after the static objects made later are destroyed: frees the helper
// threads, one of which then starts the look-up that waited behind them.
void ReleaseLookUpsAtExit() {
  (*g_stuckResolver)->Hang = false;
  (*g_stuckResolver)->Release();
  // Waits up to 1000 times 10 ms, about ten seconds. Without a result the child ends with code 3,
  // which the test tells apart from success.
  for (int i = 0; i < 1000 && !g_lastLookUpDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!g_lastLookUpDone) std::_Exit(3);
}

TEST(HostLookupExitTest, ALookUpStartingWhileTheProcessExitsStillFindsItsResolver) {
  // The threadsafe style runs the test binary afresh for the child, so it does not start as a fork
  // of a process that may already have helper threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit code tells the result: 0 when the last lookup finished during exit, 2 when
  // the four helpers did not all get stuck in time, 3 when the last lookup gave no answer.
  EXPECT_EXIT(
      {
        // Registered before the resolver is first chosen, so it runs after
        // whatever the choice made is destroyed at exit.
        std::atexit(ReleaseLookUpsAtExit);
        g_stuckResolver = new std::shared_ptr<qvtest::StandInResolver>(std::make_shared<qvtest::StandInResolver>());
        (*g_stuckResolver)->Hang = true;
        SetHostResolver(*g_stuckResolver);
        // All four helper threads of the pool stuck in the resolver...
        std::vector<THostLookup> stuck;
        for (int i = 0; i < 4; ++i)
          stuck.push_back(StartHostLookup(false, "stuck.test", [](const THostLookupAnswer&) {}));
        for (int i = 0; i < 1000 && (*g_stuckResolver)->Calls < 4; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if ((*g_stuckResolver)->Calls < 4) std::_Exit(2);
        // ...and the next one waiting, with a resolver only the choice holds.
        SetHostResolver(std::make_shared<qvtest::StandInResolver>());
        StartHostLookup(false, "last.test", [](const THostLookupAnswer&) { g_lastLookUpDone = true; });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace async_socket_test
}  // namespace qv
