// The link server over real loopback sockets: the login handshake, framing,
// the limits that close a connection, keep-alives and the listener's schedule.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/report.h"
#include "core/string_list.h"
#include "link/tcp_server.h"
#include "link_harness.h"
#include "net/host_resolver.h"
#include "net/line_socket.h"
#include "net/winsock.h"

namespace qv {
namespace server_link_test {
namespace {

using qvtest::LinkHarness;
using qvtest::RawPeer;

const std::vector<std::string> kAccounts = {
    "alice=*,Bot, Master;*",  // roles written with a blank after the comma
    "bob=,User;",             // no password: unusable
    "carol=carol,User;",      // password equal to the login
    "dave=S3cret-dave,User;",
    "erin=S3cret-erin,User;",
    "fred=*,;",  // no roles
    "gina=*,User;",
};

class ServerLinkTest : public ::testing::Test {
 protected:
  ServerLinkTest() { h_.StartServer(kAccounts); }

  // A raw peer that has received its first prompt.
  RawPeer& Connect() {
    RawPeer& peer = h_.AddPeer(h_.Port());
    EXPECT_TRUE(h_.PumpUntil([&] { return !peer.Lines().empty() || peer.Closed(); }));
    return peer;
  }

  // A peer logged in with a password-less account.
  RawPeer& LogIn(const std::string& login) {
    RawPeer& peer = Connect();
    peer.Send(login + "\r");
    EXPECT_TRUE(h_.PumpUntil([&] { return peer.Lines().size() >= 2; }));
    EXPECT_TRUE(h_.Server().IsOnline(login));
    return peer;
  }

  LinkHarness h_;
};

struct HandshakeRow {
  const char* name;
  std::vector<std::string> sent;      // after the first prompt, in one write
  std::vector<std::string> expected;  // every line the server sends
  bool closes;
};

TEST_F(ServerLinkTest, HandshakeTable) {
  const std::vector<HandshakeRow> rows = {
      {"password * logs in by the login line alone", {"alice"}, {"send login:", "protocols: Bot,Master :)"}, false},
      {"an empty password draws the prompt again", {"bob"}, {"send login:", "send login:"}, false},
      {"an unknown login draws the prompt again", {"zed"}, {"send login:", "send login:"}, false},
      {"a password equal to the login logs in at once", {"carol"}, {"send login:", "protocols: User :)"}, false},
      {"the right password", {"erin", "S3cret-erin"}, {"send login:", "send password:", "protocols: User :)"}, false},
      {"an account without roles", {"fred"}, {"send login:", ":)"}, false},
      {"a keep-alive blank counts as an empty login", {" ", "gina"},
       {"send login:", "send login:", "protocols: User :)"}, false},
      {"after three wrong passwords the next line closes",
       {"dave", "x1", "x2", "x3", "x4"},
       {"send login:", "send password:", "send password:", "send password:", "send password:"},
       true},
      {"a login in use, in other letter case", {"ALICE"}, {"send login:", "already logged in... :("}, true},
  };
  for (const HandshakeRow& row : rows) {
    SCOPED_TRACE(row.name);
    RawPeer& peer = Connect();
    std::string bytes;
    for (const std::string& line : row.sent) bytes += line + "\r";
    peer.Send(bytes);
    ASSERT_TRUE(h_.PumpUntil([&] { return peer.Lines().size() >= row.expected.size() && (!row.closes || peer.Closed()); }));
    h_.PumpFor(30);
    EXPECT_EQ(peer.Lines(), row.expected);
    EXPECT_EQ(peer.Closed(), row.closes);
  }
  // The first alice stays logged in.
  EXPECT_TRUE(h_.Server().IsOnline("alice"));
  TStringList list;
  h_.Server().ListConnections("Master", list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_NE(list[0].find(",loopback.test,alice"), std::string::npos) << list[0];

  // No trace or record holds a password.
  h_.Server().Tick();
  EXPECT_EQ(h_.AllTraceText().find("S3cret"), std::string::npos);
  EXPECT_TRUE(h_.HasTrace("ClientRead", "********"));
}

TEST_F(ServerLinkTest, LinesOfOneReadAreHandledInOrderAndTheLoginIsReported) {
  RawPeer& peer = Connect();
  h_.Server().Tick();
  h_.Traces.clear();
  peer.Send("erin\rS3cret-erin\r");
  ASSERT_TRUE(h_.PumpUntil([&] { return peer.Lines().size() >= 3; }));
  h_.Server().Tick();
  EXPECT_EQ(h_.TraceWords(), (std::vector<std::string>{"ClientRead", "ClientWrite", "ClientRead", "ClientWrite",
                                                       "ClientLogin"}));
  EXPECT_EQ(h_.Traces[0].detail, "erin");
  EXPECT_EQ(h_.Traces[1].detail, "send password:");
  EXPECT_EQ(h_.Traces[2].detail, "********");
  EXPECT_EQ(h_.Traces[4].roles, "User");
  ASSERT_EQ(h_.LineRecords.size(), 1u);
  EXPECT_EQ(h_.LineRecords[0].mode, 1);
  EXPECT_EQ(h_.LineRecords[0].bot, "");
  int socket = 0;
  std::string address, login, host;
  ParseConnectionText(h_.LineRecords[0].connection, socket, address, login, host);
  EXPECT_GT(socket, 0);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(login, "erin");
}

TEST_F(ServerLinkTest, ALineSplitAcrossTwoWritesArrivesWholeAtEverySubscriber) {
  RawPeer& peer = LogIn("alice");
  ASSERT_TRUE(h_.Server().Subscribe("ALICE", "Bot1"));
  ASSERT_TRUE(h_.Server().Subscribe("alice", "Bot2"));
  ASSERT_TRUE(h_.Server().Subscribe("alice", "bot1"));  // once per name
  EXPECT_FALSE(h_.Server().Subscribe("nobody", "Bot1"));
  h_.Server().Tick();
  h_.LineRecords.clear();
  peer.Send("BCM_x");
  h_.PumpFor(50);
  peer.Send(":hi\r\n   \r");  // and a keep-alive blank, which reaches no one
  h_.PumpFor(50);
  h_.Server().Tick();
  ASSERT_EQ(h_.LineRecords.size(), 2u);
  EXPECT_EQ(h_.LineRecords[0].bot, "Bot1");
  EXPECT_EQ(h_.LineRecords[1].bot, "Bot2");
  for (const auto& r : h_.LineRecords) {
    EXPECT_EQ(r.line, "BCM_x:hi");
    EXPECT_EQ(r.mode, 4);
  }
}

TEST_F(ServerLinkTest, AnOverlongLineClosesOnlyItsConnection) {
  RawPeer& quiet = LogIn("alice");
  RawPeer& loud = LogIn("gina");
  h_.Server().Subscribe("alice", "Bot1");
  loud.Send(std::string(100 * 1024, 'a') + "\r");
  ASSERT_TRUE(h_.PumpUntil([&] { return loud.Closed(); }));
  quiet.Send("still here\r");
  h_.PumpFor(50);
  h_.Server().Tick();
  EXPECT_FALSE(quiet.Closed());
  EXPECT_TRUE(h_.HasTrace("ClientError", "ReceiveError - Line longer than 65536 bytes"));
  ASSERT_FALSE(h_.LineRecords.empty());
  EXPECT_EQ(h_.LineRecords.back().line, "still here");
  EXPECT_FALSE(h_.Server().IsOnline("gina"));
}

TEST_F(ServerLinkTest, ASilentConnectionIsClosedThirtySecondsAfterItsPrompt) {
  RawPeer& peer = Connect();
  h_.Clock().AdvanceSeconds(29);
  h_.Server().Tick();
  h_.PumpFor(30);
  EXPECT_FALSE(peer.Closed());
  h_.Clock().AdvanceSeconds(2);
  h_.Server().Tick();
  ASSERT_TRUE(h_.PumpUntil([&] { return peer.Closed(); }));
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("ClientError", "Login not completed in time"));
  EXPECT_EQ(h_.Server().ConnectionCount(), 0);
}

// A peer that holds a connection by dribbling bytes, or wakes only after its
// deadline, is closed and named to the operator, once for each connection.
TEST_F(ServerLinkTest, ALoginNotCompletedInTimeIsClosedAndReportedNamingThePeer) {
  std::vector<std::pair<Severity, std::string>> reports;
  h_.Server().OnReport = [&](Severity severity, const std::string& text) { reports.emplace_back(severity, text); };
  struct Row {
    const char* name;
    std::string first;     // sent after the prompt
    std::string dribble;   // sent every 10 s
    std::string late;      // sent once the deadline has passed, before any tick
    const char* expected;  // in the report
  };
  const Row rows[] = {
      {"a name one byte at a time", "", "d", "", "connection from 127.0.0.1: Login not completed in time"},
      {"a password one byte at a time", "dave\r", "x", "",
       "connection from 127.0.0.1 (login \"dave\"): Login not completed in time"},
      {"a blank line after the deadline", "", "", " \r", "connection from 127.0.0.1: Login not completed in time"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reports.clear();
    RawPeer& peer = Connect();
    peer.Send(row.first);
    h_.PumpFor(20);
    for (int step = 0; step < 3; ++step) {
      h_.Clock().AdvanceSeconds(10);
      if (!row.late.empty()) continue;
      peer.Send(row.dribble);
      h_.PumpFor(10);
      h_.Server().Tick();
    }
    h_.Clock().AdvanceSeconds(2);
    if (row.late.empty()) h_.Server().Tick();
    peer.Send(row.late);
    ASSERT_TRUE(h_.PumpUntil([&] { return peer.Closed(); }));
    h_.Server().Tick();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, Severity::Warning);
    EXPECT_NE(reports[0].second.find(row.expected), std::string::npos) << reports[0].second;
  }
}

TEST_F(ServerLinkTest, ANinthConnectionWaitingForItsLoginFromOneAddressIsClosed) {
  std::vector<RawPeer*> peers;
  for (int i = 0; i < 8; ++i) peers.push_back(&Connect());
  RawPeer& ninth = h_.AddPeer(h_.Port());
  ASSERT_TRUE(h_.PumpUntil([&] { return ninth.Closed(); }));
  EXPECT_TRUE(ninth.Lines().empty());
  for (RawPeer* peer : peers) EXPECT_FALSE(peer->Closed());
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("ClientError", "More than 8 connections from 127.0.0.1 wait for their login"));
  // Once one has logged in, another may wait.
  peers[0]->Send("gina\r");
  ASSERT_TRUE(h_.PumpUntil([&] { return h_.Server().IsOnline("gina"); }));
  RawPeer& tenth = Connect();
  EXPECT_FALSE(tenth.Closed());
}

TEST_F(ServerLinkTest, BlankLinesBeforeTheLoginNeverMoveItsDeadline) {
  struct Row {
    const char* name;
    std::string first;  // sent with the first prompt
    const char* prompt;
  };
  for (const Row& row : {Row{"waiting for the name", "", "send login:"},
                         Row{"waiting for the password", "dave\r", "send password:"}}) {
    SCOPED_TRACE(row.name);
    RawPeer& peer = Connect();
    peer.Send(row.first);
    ASSERT_TRUE(h_.PumpUntil([&] { return peer.Lines().back() == row.prompt; }));
    h_.Clock().AdvanceSeconds(20);
    peer.Send(" \r");
    ASSERT_TRUE(h_.PumpUntil([&] { return peer.Lines().size() >= (row.first.empty() ? 2u : 3u); }));
    EXPECT_EQ(peer.Lines().back(), row.prompt);
    h_.Clock().AdvanceSeconds(11);
    h_.Server().Tick();
    ASSERT_TRUE(h_.PumpUntil([&] { return peer.Closed(); }));
  }
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("ClientError", "Login not completed in time"));
  EXPECT_FALSE(h_.HasTrace("LoginFailed", "")) << "a blank line is no try";
}

// Connects, sends the login name and the passwords in one write, and waits
// until the server has answered each line or closed. The passwords the
// server examined: one "send password:" answers the name, each further one a
// wrong password.
int TryPasswords(LinkHarness& h, const std::string& login, const std::vector<std::string>& passwords,
                 RawPeer** used = nullptr) {
  RawPeer& peer = h.AddPeer(h.Port());
  std::string bytes = login + "\r";
  for (const std::string& p : passwords) bytes += p + "\r";
  peer.Send(bytes);
  EXPECT_TRUE(h.PumpUntil([&] { return peer.Closed() || peer.Lines().size() >= passwords.size() + 2 ||
                                       (!peer.Lines().empty() && peer.Lines().back().find(":)") != std::string::npos); }));
  if (used) *used = &peer;
  int prompts = 0;
  for (const std::string& line : peer.Lines())
    if (line == "send password:") ++prompts;
  return prompts > 0 ? prompts - 1 : 0;
}

TEST_F(ServerLinkTest, ThreeWrongPasswordsLockTheNameFromThatAddressOnlyAndEachFailureIsReported) {
  RawPeer* peer = nullptr;
  EXPECT_EQ(TryPasswords(h_, "dave", {"x1", "x2", "x3"}, &peer), 3);
  EXPECT_FALSE(peer->Closed()) << "the fourth prompt is sent as before";
  h_.Server().Tick();
  std::vector<std::string> reports;
  for (const auto& t : h_.Traces)
    if (t.word == "LoginFailed") reports.push_back(t.detail);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], "Link login \"dave\" from 127.0.0.1 failed: wrong password");
  EXPECT_EQ(reports[2],
            "Link login \"dave\" from 127.0.0.1 failed: wrong password; 3 within 10 minutes 0 seconds, so its tries "
            "from there are refused for 1 minute 0 seconds");

  // Even the right password is not examined now: the connection closes at the name.
  EXPECT_EQ(TryPasswords(h_, "dave", {"S3cret-dave"}, &peer), 0);
  EXPECT_TRUE(h_.PumpUntil([&] { return peer->Closed(); }));
  EXPECT_EQ(peer->Lines(), std::vector<std::string>{"send login:"});
  EXPECT_FALSE(h_.Server().IsOnline("dave"));
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("LoginFailed", "Link login \"dave\" from 127.0.0.1 refused: too many wrong passwords"));

  // Another name from the same address logs in meanwhile; an unknown one is reported.
  TryPasswords(h_, "erin", {"S3cret-erin"});
  EXPECT_TRUE(h_.Server().IsOnline("erin"));
  TryPasswords(h_, "z\x01" "ed", {});
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("LoginFailed", "Link login \"z?ed\" from 127.0.0.1 failed: no account of that name"))
      << h_.AllTraceText();

  // After the minute the right password works, and it clears the count.
  h_.Clock().AdvanceSeconds(61);
  EXPECT_EQ(TryPasswords(h_, "dave", {"x4", "x5", "S3cret-dave"}), 2);
  EXPECT_TRUE(h_.Server().IsOnline("dave"));
  h_.Server().Tick();
  EXPECT_EQ(h_.AllTraceText().find("S3cret"), std::string::npos);
  EXPECT_EQ(h_.AllTraceText().find("x4"), std::string::npos);
}

TEST_F(ServerLinkTest, AHundredGuessesCannotAllBeTriedInThirtySecondsWhileOtherNamesLogIn) {
  int sent = 0, examined = 0, otherLogins = 0;
  const TDateTime start = h_.Clock().UtcNow();
  while ((h_.Clock().UtcNow() - start) * 86400 < 30 && sent < 300) {
    RawPeer* peer = nullptr;
    const std::vector<std::string> guesses = {"g" + std::to_string(sent), "g" + std::to_string(sent + 1),
                                              "g" + std::to_string(sent + 2)};
    examined += TryPasswords(h_, "dave", guesses, &peer);
    sent += 3;
    peer->Close();
    if (sent % 30 == 0) {
      // The crew's own client, another name from the same address.
      RawPeer* other = nullptr;
      TryPasswords(h_, "erin", {"S3cret-erin"}, &other);
      if (h_.Server().IsOnline("erin")) ++otherLogins;
      other->Close();
      ASSERT_TRUE(h_.PumpUntil([&] { return !h_.Server().IsOnline("erin"); }));
    }
    h_.Clock().AdvanceMs(300);
    h_.Server().Tick();
  }
  EXPECT_GE(sent, 100);
  EXPECT_EQ(examined, 3) << "only the first three guesses within the first minute";
  EXPECT_EQ(otherLogins, sent / 30);
  // The flood of refused tries hides no failure of another name.
  TryPasswords(h_, "erin", {"not-erins"});
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("LoginFailed", "Link login \"erin\" from 127.0.0.1 failed: wrong password"));
}

TEST_F(ServerLinkTest, ASilentLoggedInConnectionGetsAKeepAliveBlank) {
  RawPeer& peer = LogIn("gina");
  h_.Clock().AdvanceSeconds(64);
  h_.Server().Tick();
  h_.PumpFor(30);
  EXPECT_EQ(peer.Lines().size(), 2u);
  h_.Clock().AdvanceSeconds(2);
  h_.Server().Tick();
  ASSERT_TRUE(h_.PumpUntil([&] { return peer.Lines().size() == 3; }));
  EXPECT_EQ(peer.Lines().back(), " ");
  EXPECT_EQ(peer.Received().substr(peer.Received().size() - 2), " \r");
}

TEST_F(ServerLinkTest, SendsReachTheChosenConnectionsAsSingleLines) {
  RawPeer& a = LogIn("alice");
  RawPeer& g = LogIn("gina");
  RawPeer& waiting = Connect();
  TqvServer& s = h_.Server();
  EXPECT_TRUE(s.SendToRole("master", "to masters\rwith a break"));
  EXPECT_TRUE(s.SendToAllExcept("alice", "not alice"));
  EXPECT_TRUE(s.SendToLoginWithRole("User", "GINA", "gina user"));
  EXPECT_FALSE(s.SendToLoginWithRole("Master", "gina", "nothing"));
  EXPECT_TRUE(s.SendToAll("all"));
  // "all" goes last everywhere: once it is in, a line sent by mistake would be in too.
  ASSERT_TRUE(h_.PumpUntil([&] {
    for (RawPeer* peer : {&a, &g, &waiting})
      if (peer->Lines().empty() || peer->Lines().back() != "all") return false;
    return true;
  }));
  EXPECT_EQ(a.Lines(), (std::vector<std::string>{"send login:", "protocols: Bot,Master :)", "to masters with a break",
                                                 "all"}));
  EXPECT_EQ(g.Lines(), (std::vector<std::string>{"send login:", "protocols: User :)", "not alice", "gina user", "all"}));
  EXPECT_EQ(waiting.Lines(), (std::vector<std::string>{"send login:", "not alice", "all"}));
  std::string watched, watchers;
  s.WatchListOf("alice", watched);
  EXPECT_EQ(watched, "gina");
  s.WatchersOf("gina", watchers);
  EXPECT_EQ(watchers, "alice");
  EXPECT_TRUE(s.CloseConnection("Gina"));
  ASSERT_TRUE(h_.PumpUntil([&] { return g.Closed(); }));
  EXPECT_FALSE(s.IsOnline("gina"));
}

TEST_F(ServerLinkTest, TheListenerReopensOnlyOnItsSchedule) {
  TqvServer& s = h_.Server();
  const int port = s.GetPort();
  EXPECT_TRUE(s.SetPort(port + 1));  // active: nothing changes
  EXPECT_EQ(s.GetPort(), port);
  // A restart closes at once and reopens after the 10 s minimum.
  s.RestartLater(2, 0);
  EXPECT_FALSE(s.IsActive());
  h_.Clock().AdvanceSeconds(9);
  s.Tick();
  EXPECT_FALSE(s.IsActive());
  h_.Clock().AdvanceSeconds(2);
  s.Tick();
  EXPECT_TRUE(s.IsActive());
  // Closed by Close, it stays closed.
  s.Close();
  for (int i = 0; i < 10; ++i) {
    h_.Clock().AdvanceSeconds(30);
    s.Tick();
  }
  EXPECT_FALSE(s.IsActive());
  EXPECT_TRUE(h_.HasTrace("Close", "Port: " + std::to_string(port)));
}

TEST_F(ServerLinkTest, APortInUseIsReportedAndNotOpened) {
  TqvServer other;
  std::vector<std::string> details;
  other.OnTrace = [&](const std::string&, const std::string&, const std::string& detail, const std::string& word,
                      TDateTime, const std::string&) { details.push_back(word + " " + detail); };
  // The harness' server listens there already.
  EXPECT_FALSE(other.Open(h_.Port()));
  EXPECT_FALSE(other.IsActive());
  EXPECT_NE(other.GetLastError().find("(10048)"), std::string::npos) << other.GetLastError();
  other.Tick();
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0].rfind("Open ConnectError: Windows socket error: ", 0), 0u) << details[0];
}

TEST_F(ServerLinkTest, AListenerThatCannotOpenIsToldOnceAndSoIsItsRecovery) {
  TqvServer other;
  std::vector<std::pair<Severity, std::string>> reports;
  other.OnReport = [&](Severity severity, const std::string& text) { reports.emplace_back(severity, text); };
  const std::string port = std::to_string(h_.Port());
  // The harness' server holds the port: a script or an administrator asking again and again.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(other.Open(h_.Port()));
  ASSERT_EQ(reports.size(), 1u) << "one line for the run of failures, not one per try";
  EXPECT_EQ(reports[0].first, Severity::Warning);
  EXPECT_NE(reports[0].second.find("port " + port), std::string::npos) << reports[0].second;
  EXPECT_NE(reports[0].second.find("(10048)"), std::string::npos) << reports[0].second;

  h_.Server().Close();
  ASSERT_TRUE(other.Open(h_.Port()));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].first, Severity::Info);
  EXPECT_NE(reports[1].second.find("port " + port + " after 3 failed tries"), std::string::npos)
      << reports[1].second;
  // Disabled is no failure.
  other.Close();
  other.SetDisabled(true);
  EXPECT_FALSE(other.Open(h_.Port()));
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(ServerLinkTest, ALoginNamedOnTwoConnectionsAtOnceCompletesOnOneOnly) {
  RawPeer& first = Connect();
  RawPeer& second = Connect();
  // Both name the login before either has given the password.
  first.Send("erin\r");
  second.Send("erin\r");
  ASSERT_TRUE(h_.PumpUntil([&] { return first.Lines().size() >= 2 && second.Lines().size() >= 2; }));
  first.Send("S3cret-erin\r");
  ASSERT_TRUE(h_.PumpUntil([&] { return first.Lines().size() >= 3; }));
  second.Send("S3cret-erin\r");
  ASSERT_TRUE(h_.PumpUntil([&] { return second.Closed(); }));
  h_.PumpFor(30);
  EXPECT_EQ(first.Lines(), (std::vector<std::string>{"send login:", "send password:", "protocols: User :)"}));
  EXPECT_EQ(second.Lines(), (std::vector<std::string>{"send login:", "send password:", "already logged in... :("}));
  EXPECT_FALSE(first.Closed());
  TStringList list;
  h_.Server().ListConnections("*", list);
  EXPECT_EQ(list.Count(), 1) << "a login is online once, so expelling it leaves none behind";
  // Expelled, it is gone.
  EXPECT_TRUE(h_.Server().CloseConnection("erin"));
  EXPECT_FALSE(h_.Server().IsOnline("erin"));
  h_.Server().Tick();
  EXPECT_TRUE(h_.HasTrace("LoginFailed", "\"erin\" from 127.0.0.1 refused"));
}

TEST_F(ServerLinkTest, AFloodIsReadAsTheTicksCatchUpAndNothingIsLost) {
  RawPeer& peer = LogIn("alice");
  h_.Server().Subscribe("alice", "Bot1");
  h_.Server().Tick();
  h_.LineRecords.clear();
  h_.Traces.clear();
  constexpr int kLines = 6000;  // two records each: more than a connection may leave undelivered
  std::string flood;
  for (int i = 0; i < kLines; ++i) flood += "BCM_x:" + std::to_string(100000 + i) + std::string(90, '.') + "\r";
  peer.Send(flood);
  h_.PumpFor(300);
  h_.Server().Tick();
  const std::size_t first = h_.Traces.size() + h_.LineRecords.size();
  EXPECT_LT(first, 2u * kLines);
  EXPECT_GE(first, static_cast<std::size_t>(kLinkMaxBacklog));
  for (int round = 0; round < 20 && h_.LineRecords.size() < kLines; ++round) {
    h_.PumpFor(20);
    h_.Server().Tick();
  }
  ASSERT_EQ(h_.LineRecords.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(h_.LineRecords[i].line.substr(6, 6), std::to_string(100000 + i));
  EXPECT_FALSE(peer.Closed());
}

// Short lines give many records per read: the bound holds per line, the lines
// of a read past it wait for the next tick, in order, and a peer that leaves
// right after its flood still has every line handled.
TEST_F(ServerLinkTest, ShortLinesOfOneReadStayWithinTheTicksRecordsAndNoneIsLostOrReordered) {
  struct Row {
    const char* name;
    const char* end;  // what ends each line
    bool letters;     // each line is one letter, a to z in turn; else blank
    bool leaves;      // the peer closes right after sending
    const char* login;
  };
  for (const Row& row : {Row{"blank lines", "\r", false, false, "alice"},
                         Row{"one-letter lines", "\n", true, false, "gina"},
                         Row{"CR LF lines, then the peer leaves", "\r\n", true, true, "fred"}}) {
    SCOPED_TRACE(row.name);
    LinkHarness& h = h_;
    RawPeer& peer = LogIn(row.login);
    h.Server().Subscribe(row.login, "Bot1");
    h.Server().Tick();
    h.Traces.clear();
    h.LineRecords.clear();
    // Many times the records a tick may hold, in one burst of short lines.
    constexpr int kLines = 3 * kLinkReadChunk / 2;
    auto letter = [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); };
    std::string flood;
    for (int i = 0; i < kLines; ++i) flood += (row.letters ? letter(i) : std::string()) + row.end;
    peer.Send(flood);
    if (row.leaves) peer.Close();
    std::size_t most = 0, reads = 0;
    for (int round = 0; round < 200 && reads < static_cast<std::size_t>(kLines); ++round) {
      h.PumpFor(10);
      const std::size_t before = h.Traces.size() + h.LineRecords.size();
      h.Server().Tick();
      most = std::max(most, h.Traces.size() + h.LineRecords.size() - before);
      reads = 0;
      for (const qvtest::TraceRecord& t : h.Traces) reads += t.word == "ClientRead" ? 1 : 0;
    }
    // A line leaves at most two records (its trace and one subscriber's line).
    EXPECT_LE(most, static_cast<std::size_t>(kLinkMaxBacklog) + 2);
    EXPECT_EQ(reads, static_cast<std::size_t>(kLines));
    ASSERT_EQ(h.LineRecords.size(), row.letters ? static_cast<std::size_t>(kLines) : 0u);
    for (std::size_t i = 0; i < h.LineRecords.size(); ++i) ASSERT_EQ(h.LineRecords[i].line, letter(i));
    h.Server().Tick();
    EXPECT_EQ(row.leaves, h.HasTrace("ClientDisconnect", ""));
    // Its end comes after its last line.
    if (row.leaves) {
      EXPECT_EQ(h.TraceWords().back(), "ClientDisconnect");
    }
  }
}

TEST_F(ServerLinkTest, LongLinesLeftUndeliveredAreBoundedInBytesAndNoneIsLost) {
  RawPeer& peer = LogIn("alice");
  h_.Server().Subscribe("alice", "Bot1");
  h_.Server().Tick();
  h_.LineRecords.clear();
  h_.Traces.clear();
  constexpr int kLines = 90;  // far fewer records than the count allows, each near the longest line
  auto line = [](int i) { return "BCM_x:" + std::to_string(100000 + i) + std::string(60000, '.'); };
  for (int i = 0; i < kLines; i += 10) {
    std::string part;
    for (int j = i; j < i + 10; ++j) part += line(j) + "\r";
    peer.Send(part);
    h_.PumpFor(20);
  }
  h_.PumpFor(300);
  h_.Server().Tick();
  std::size_t held = 0;
  for (const qvtest::TraceRecord& t : h_.Traces) held += t.detail.size();
  for (const qvtest::LineRecord& r : h_.LineRecords) held += r.line.size();
  EXPECT_LE(held, kLinkMaxBacklogBytes + 3 * static_cast<std::size_t>(kLinkReadChunk));
  for (int round = 0; round < 50 && h_.LineRecords.size() < kLines; ++round) {
    h_.PumpFor(20);
    h_.Server().Tick();
  }
  ASSERT_EQ(h_.LineRecords.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(h_.LineRecords[i].line, line(i));
  EXPECT_FALSE(peer.Closed());
}

// A connection that never reads, with a small receive window: what is sent
// to it stays in the server's queue for it.
class StalledReader {
 public:
  explicit StalledReader(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int window = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  }
  ~StalledReader() { ::close(fd_); }
  StalledReader(const StalledReader&) = delete;
  StalledReader& operator=(const StalledReader&) = delete;
  void Send(const std::string& bytes) {
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int fd_;
};

// A line sent to many slow readers is held once, not once per reader; each
// reader's queue still counts it whole and closes at the same limit.
TEST_F(ServerLinkTest, ALineForSlowReadersIsHeldOnceAndEachQueueKeepsItsLimit) {
  TqvServer& s = h_.Server();
  StalledReader gina(h_.Port()), fred(h_.Port());
  gina.Send("gina\r");
  fred.Send("fred\r");
  ASSERT_TRUE(h_.PumpUntil([&] { return s.IsOnline("gina") && s.IsOnline("fred"); }));
  const TqvServerClientWinSocket* readers[2] = {s.OnlineConnection("gina"), s.OnlineConnection("fred")};
  auto queued = [&](int i) { return readers[i]->QueuedLineCount(); };
  const std::string block(256 * 1024, 'x');
  std::string last;
  for (int i = 0; i < 400 && (queued(0) == 0 || queued(1) == 0); ++i) {
    last = std::to_string(i) + block;
    ASSERT_TRUE(s.SendToAll(last));
    ASSERT_TRUE(s.IsOnline("gina") && s.IsOnline("fred"));
  }
  ASSERT_GT(queued(0), 0u);
  ASSERT_GT(queued(1), 0u);
  const std::string* held[2] = {readers[0]->QueuedLine(queued(0) - 1), readers[1]->QueuedLine(queued(1) - 1)};
  ASSERT_NE(held[0], nullptr);
  EXPECT_EQ(*held[0], last);
  EXPECT_EQ(held[0], held[1]) << "one text for both readers";

  // Each queue counts the line in full: both still close at the limit.
  for (int i = 0; i < 100 && (s.IsOnline("gina") || s.IsOnline("fred")); ++i) {
    for (const TqvServerClientWinSocket* reader : readers) {
      if (!reader->Disconnected) {
        EXPECT_LE(reader->QueuedBytes(), kLinkMaxQueuedBytes);
      }
    }
    s.SendToAll(std::to_string(i) + block);
  }
  EXPECT_FALSE(s.IsOnline("gina"));
  EXPECT_FALSE(s.IsOnline("fred"));
  s.Tick();
  std::size_t closed = 0;
  for (const qvtest::TraceRecord& trace : h_.Traces)
    closed += trace.detail == "SendError - Send queue over 4194304 bytes, connection closed" ? 1 : 0;
  EXPECT_EQ(closed, 2u);
}

// Each line written leaves a trace holding it until the owner's tick: for a
// peer that reads as fast as it is sent to, those must be bounded as the
// records of the lines it sends are, not grow with everything sent to it.
TEST_F(ServerLinkTest, WhatAFastReaderIsSentBetweenTwoTicksIsTracedWithinItsBacklogAndNoneIsLost) {
  TqvServer& s = h_.Server();
  RawPeer& peer = LogIn("gina");
  s.Tick();
  h_.Traces.clear();
  const std::size_t before = peer.Lines().size();
  constexpr int kLines = 100;
  auto line = [](int i) { return std::to_string(100000 + i) + std::string(60000, '.'); };
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(s.SendToLogin("gina", line(i)));
    peer.Poll();
  }
  s.Tick();
  std::size_t traced = 0;
  for (const qvtest::TraceRecord& t : h_.Traces)
    if (t.word == "ClientWrite") traced += t.detail.size();
  EXPECT_LE(traced, kLinkMaxBacklogBytes + line(0).size());
  for (int round = 0; round < 50 && peer.Lines().size() < before + kLines; ++round) {
    h_.PumpFor(20);
    s.Tick();
  }
  const std::vector<std::string> lines = peer.Lines();
  ASSERT_EQ(lines.size(), before + kLines);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[before + i], line(i));
  EXPECT_FALSE(peer.Closed());
}

TEST_F(ServerLinkTest, AReaderClosedAtItsSendQueueLimitIsReported) {
  std::vector<std::pair<Severity, std::string>> reports;
  h_.Server().OnReport = [&](Severity severity, const std::string& text) { reports.emplace_back(severity, text); };
  LogIn("gina");  // and never reads again
  const std::string block(256 * 1024, 'x');
  for (int i = 0; i < 400 && h_.Server().IsOnline("gina"); ++i) h_.Server().SendToLogin("gina", block);
  ASSERT_FALSE(h_.Server().IsOnline("gina"));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, Severity::Warning);
  EXPECT_NE(reports[0].second.find("127.0.0.1"), std::string::npos) << reports[0].second;
  EXPECT_NE(reports[0].second.find("\"gina\""), std::string::npos) << reports[0].second;
  EXPECT_NE(reports[0].second.find("Send queue over 4194304 bytes"), std::string::npos) << reports[0].second;
}

// A peer that leaves with more unread than one connection's lines may hold:
// the whole lines within that bound are handled in order, the rest is
// dropped (no cut line read as a line) and that is said once, naming the peer.
TEST_F(ServerLinkTest, APeerThatLeavesHasItsUnreadBytesTakenUpToTheBacklogBoundOnly) {
  RawPeer& peer = LogIn("alice");
  std::vector<std::string> reports;
  h_.Server().OnReport = [&](Severity, const std::string& text) { reports.push_back(text); };
  // A receive buffer over the bound, as a host tuned for throughput gives every connection.
  const int fd = h_.Server().OnlineConnection("alice")->Socket()->Handle();
  const int room = 16 << 20;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
    GTEST_SKIP() << "raising the receive buffer takes CAP_NET_ADMIN";
  h_.Server().Tick();
  h_.Traces.clear();
  constexpr int kLines = 120;
  auto line = [](int i) { return "BCM_x:" + std::to_string(100000 + i) + std::string(60000, '.'); };
  std::string flood;
  for (int i = 0; i < kLines; ++i) flood += line(i) + "\r";
  ASSERT_GT(flood.size(), 3 * kLinkMaxBacklogBytes / 2);
  peer.Send(flood);
  // All of it waits in the server's kernel before the server hears of the end.
  for (int ms = 0; ms < 5000; ++ms) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || static_cast<std::size_t>(waiting) >= flood.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  peer.Close();
  ASSERT_TRUE(h_.PumpUntil([&] {
    h_.Server().Tick();
    return h_.HasTrace("ClientDisconnect", "");
  }));
  std::vector<std::string> read;
  for (const qvtest::TraceRecord& t : h_.Traces)
    if (t.word == "ClientRead") read.push_back(t.detail);
  EXPECT_LT(read.size(), static_cast<std::size_t>(kLines));
  for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], line(static_cast<int>(i))) << i;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("127.0.0.1 (login \"alice\")"), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(std::to_string(kLinkMaxBacklogBytes) + " bytes"), std::string::npos) << reports[0];
}

// Peers that leave together with lines unread: however many, what they hold
// at once stays within the server's total. The first keeps its lines, the
// next whole lines up to the total, the last none; said once naming the peer
// first cut, and once more when every kept line is taken.
TEST_F(ServerLinkTest, PeersThatLeaveTogetherKeepNoMoreUnreadBytesThanTheServersTotal) {
  const std::vector<std::string> logins = {"alice", "fred", "gina"};
  std::vector<RawPeer*> peers;
  std::vector<int> fds;
  for (const std::string& login : logins) {
    peers.push_back(&LogIn(login));
    fds.push_back(h_.Server().OnlineConnection(login)->Socket()->Handle());
  }
  std::vector<std::pair<Severity, std::string>> reports;
  h_.Server().OnReport = [&](Severity severity, const std::string& text) { reports.emplace_back(severity, text); };
  constexpr int kLines = 60;
  constexpr std::size_t kLineBytes = 1000;  // with its CR
  constexpr std::size_t kTotal = 100 * kLineBytes;
  h_.Server().SetEndedBytesBudget(kTotal);
  h_.Server().Tick();
  h_.Traces.clear();
  // One record fills the tick's budget: each flood stays in the kernel until its peer leaves.
  h_.Server().SetTickBudget(1, kLinkMaxTickBytes);
  ASSERT_TRUE(h_.Server().SendToLogin("alice", "hold"));
  auto line = [&](std::size_t p, int i) {
    const std::string head = logins[p] + "-" + std::to_string(100 + i);
    return head + std::string(kLineBytes - 1 - head.size(), '.');
  };
  std::vector<std::string> floods(peers.size());
  for (std::size_t p = 0; p < peers.size(); ++p) {
    for (int i = 0; i < kLines; ++i) floods[p] += line(p, i) + "\r";
    peers[p]->Send(floods[p]);
  }
  for (std::size_t p = 0; p < peers.size(); ++p) {
    for (int ms = 0; ms < 5000; ++ms) {
      int waiting = 0;
      if (::ioctl(fds[p], FIONREAD, &waiting) != 0 || static_cast<std::size_t>(waiting) >= floods[p].size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peers[p]->Close();
  }
  // Each end taken in, with no tick between: what they keep is held at once.
  ASSERT_TRUE(h_.PumpUntil([&] {
    return std::all_of(logins.begin(), logins.end(), [&](const std::string& login) {
      const TqvServerClientWinSocket* c = h_.Server().OnlineConnection(login);
      return !c || c->Socket()->State() == wsClosed;
    });
  }));
  h_.Server().SetTickBudget(kLinkMaxTickRecords, kLinkMaxTickBytes);
  ASSERT_TRUE(h_.PumpUntil([&] {
    h_.Server().Tick();
    return h_.Server().ConnectionCount() == 0;
  }));
  h_.Server().Tick();
  std::vector<std::vector<std::string>> read(peers.size());
  for (const qvtest::TraceRecord& t : h_.Traces) {
    if (t.word != "ClientRead") continue;
    for (std::size_t p = 0; p < peers.size(); ++p)
      if (t.detail.rfind(logins[p] + "-", 0) == 0) read[p].push_back(t.detail);
  }
  std::vector<std::size_t> counts;
  std::size_t cut = 0;
  for (std::size_t p = 0; p < peers.size(); ++p) {
    SCOPED_TRACE(logins[p]);
    for (std::size_t i = 0; i < read[p].size(); ++i) ASSERT_EQ(read[p][i], line(p, static_cast<int>(i))) << i;
    counts.push_back(read[p].size());
    if (read[p].size() == 40) cut = p;
  }
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 40, 60}));
  // The tick's budget has its own episode.
  std::erase_if(reports, [](const auto& r) { return r.second.find("ended") == std::string::npos; });
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].first, Severity::Warning);
  EXPECT_NE(reports[0].second.find("127.0.0.1 (login \"" + logins[cut] + "\")"), std::string::npos)
      << reports[0].second;
  EXPECT_NE(reports[0].second.find(std::to_string(kTotal) + " bytes"), std::string::npos) << reports[0].second;
  EXPECT_EQ(reports[1].first, Severity::Info);
  EXPECT_NE(reports[1].second.find("2 connections"), std::string::npos) << reports[1].second;
}

TEST_F(ServerLinkTest, ALoginIsOfflineOnceItsPeerLeavesOrTheServerClosesAndMayLogInAgain) {
  RawPeer& alice = LogIn("alice");
  alice.Close();
  ASSERT_TRUE(h_.PumpUntil([&] { return !h_.Server().IsOnline("ALICE"); }));
  EXPECT_FALSE(h_.Server().SendToLogin("alice", "late"));
  RawPeer& again = LogIn("Alice");
  RawPeer& gina = LogIn("gina");

  h_.Server().Close();
  for (const char* login : {"alice", "gina"}) {
    EXPECT_EQ(h_.Server().OnlineConnection(login), nullptr) << login;
    EXPECT_FALSE(h_.Server().SendToLoginWithRole("Bot,User", login, "late")) << login;
  }
  EXPECT_TRUE(h_.PumpUntil([&] { return again.Closed() && gina.Closed(); }));

  ASSERT_TRUE(h_.Server().Open(h_.Port()));
  LogIn("ALICE");
  LogIn("gina");
}

}  // namespace
}  // namespace server_link_test
}  // namespace qv

namespace qv {
namespace server_link_test {
namespace {

// Answers every reverse look-up of the loopback address with one fixed name.
class NamingResolver : public THostResolver {
 public:
  explicit NamingResolver(std::string name) : name_(std::move(name)) {}
  int ForwardLookup(const std::string&, std::vector<std::uint32_t>&) override { return WSAHOST_NOT_FOUND; }
  int ReverseLookup(std::uint32_t, std::string& name) override {
    name = name_;
    return 0;
  }

 private:
  std::string name_;
};

// The peer's host name comes from whoever answers its reverse look-up; the
// connection text must still name the login it logged in with.
TEST_F(ServerLinkTest, AHostNameThatIsNoHostNameNeverShiftsTheLoginOfTheConnectionText) {
  struct Row {
    const char* answer;
    const char* shown;
  };
  const Row rows[] = {
      {"evil,alice", ""},          // a comma would make "alice,gina" the login
      {"two\r\nlines", ""},        // control characters
      {"with blank", ""},
      {"ok-host.example_1", "ok-host.example_1"},
  };
  std::vector<std::string> reports;
  h_.Server().OnReport = [&](Severity, const std::string& text) { reports.push_back(text); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    reports.clear();
    const auto previous = SetHostResolver(std::make_shared<NamingResolver>(row.answer));
    RawPeer& peer = Connect();
    // The look-up's answer arrives from its thread before the login.
    h_.PumpFor(50);
    peer.Send("gina\r");
    EXPECT_TRUE(h_.PumpUntil([&] { return peer.Lines().size() >= 2; }));
    SetHostResolver(previous);
    TStringList list;
    h_.Server().ListConnections("User", list);
    ASSERT_EQ(list.Count(), 1);
    int socket = 0;
    std::string address, login, host;
    ParseConnectionText(list[0], socket, address, login, host);
    EXPECT_EQ(login, "gina");
    EXPECT_EQ(host, row.shown);
    std::string onlineAddress, onlineHost;
    ASSERT_TRUE(h_.Server().ConnectionAddress("gina", onlineAddress, onlineHost));
    EXPECT_EQ(onlineHost, row.shown);
    // A name refused is said once, naming the peer.
    if (*row.shown == '\0') {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find("127.0.0.1"), std::string::npos) << reports[0];
      EXPECT_EQ(reports[0].find('\n'), std::string::npos) << reports[0];
    } else {
      EXPECT_TRUE(reports.empty());
    }
    ASSERT_TRUE(h_.Server().CloseConnection("gina"));
    h_.Server().Tick();
  }
}

}  // namespace
}  // namespace server_link_test
}  // namespace qv
