// Scripts on both ends of the service's TCP link, with real sockets on
// 127.0.0.1 and the manual clock: the central listens; the guide's script
// logs its client in as a bot and master, the host's client logs in as a bot
// by its settings; raw test peers log in by hand. Lines written by scripts
// arrive as the link's messages, the server's connections are written to,
// captured and released by script words.
#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "platform/aw/sim_driver.h"
#include "platform/service/event_loop.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/raw_peer.h"

namespace qv {
namespace script_link_test {
namespace {

using ::testing::ElementsAre;

const char* kAccounts =
    "Guide=Guide-Pw-1,Bot,Master;\r\n"
    "Host=Host-Pw-2,Bot;\r\n"
    "raw=Raw-Pw-4,Bot;\r\n";

long long RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

class ScriptLinkTest : public qvtest::CrewTest {
 protected:
  ScriptLinkTest() : port_(qvtest::FreePort()) {
    AddDemoUniverse({1001});
    dir_.Write("Preferences/Server.txt", kAccounts);
    // The guide has no client settings: its script gives them.
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
               "[Server]\r\nPort=" + std::to_string(port_) + "\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
               "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\nClientHost=127.0.0.1\r\nClientPort=" +
               std::to_string(port_) + "\r\nClientLogin=Host\r\nClientPassword=?Host-Pw-2\r\n");
  }

  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    ASSERT_TRUE(Until([&] { return guide_->IsVisible() && host_->IsVisible(); }));
    Rounds(8);  // the speech hold-off after the entry runs down
  }

  void RunScript(TqvRoBot* bot, const std::vector<std::string>& lines) {
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(bot->LoadScript(dir_.Write(bot->BotName + ".txt", text)));
    ASSERT_TRUE(bot->StartScript());
  }

  TqvServer& Server() { return *Module().BotCentral()->Server(); }

  void LinkRound() {
    Module().Loop().Pump(3);
    Round();
    for (auto& peer : raw_) peer->Poll();
  }
  bool Until(const std::function<bool()>& done, double maxSeconds = 60) {
    const double start = clock_.UtcNow();
    const long long until = RealMs() + 20000;
    while (!done()) {
      if ((clock_.UtcNow() - start) * 86400 > maxSeconds || RealMs() > until) return false;
      LinkRound();
    }
    return true;
  }
  void Rounds(int n) {
    for (int i = 0; i < n; ++i) LinkRound();
  }

  qvtest::RawPeer& Raw(const std::string& login, const std::string& password) {
    raw_.push_back(std::make_unique<qvtest::RawPeer>(port_));
    qvtest::RawPeer& peer = *raw_.back();
    if (!login.empty()) {
      peer.Send(login + "\r" + password + "\r");
      EXPECT_TRUE(Until([&] { return Got(peer, ":)"); })) << login;
    }
    Rounds(3);
    return peer;
  }
  static bool Got(const qvtest::RawPeer& peer, const std::string& part) {
    for (const std::string& line : peer.Lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::string Text(TqvRoBot* bot, const std::string& name) const {
    std::string value = "<missing>";
    EXPECT_TRUE(bot->ActionScript->GetAlphaValue(name, value)) << name;
    return value;
  }
  double Num(TqvRoBot* bot, const std::string& name) const {
    double value = -12345;
    EXPECT_TRUE(bot->ActionScript->GetNumValue(name, value)) << name;
    return value;
  }

  std::vector<std::string> Said(const std::string& world, const std::string& actor) const {
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", world))
      if (e.kind == sim::TranscriptKind::Say && e.actor == actor) out.push_back(e.text);
    return out;
  }

  int port_;
  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
  std::vector<std::unique_ptr<qvtest::RawPeer>> raw_;
};

TEST_F(ScriptLinkTest, AScriptLogsItsClientInAndItsLinesArriveAsTheLinksMessages) {
  Start();
  // The host's script reads every line the guide's connection sends.
  RunScript(host_, {"OnClientReadEvent R", "Label W", "IfClientIsOnline guide Goto C", "Wait 0.5", "Goto W",
                    "Label C", "ClientCapture Guide", "ClientCapture GUIDE", "Wait 3600", "End", "Event R",
                    "GetMessage $m", "GetClientLogin $c", "Concat $l $l $m \"|\"", "EndEvent"});
  const std::string port = std::to_string(port_);
  RunScript(guide_, {"OnClLoginEvent L", "ClLogin Guide", "$p = Guide-Pw-1", "ClPassword $p",
                     "ClConnect 127.0.0.1 " + port, "ClWrite x early", "Label W", "IfClLoggedIn Goto S", "Wait 0.5",
                     "Goto W", "Label S", "IfClIsOnline HOST Goto T", "Wait 0.5", "Goto S", "Label T", "Wait 3", "ClWrite x hi", "Concat $t \"one\" #13 #10 \"two\"",
                     "ClWrite x $t", "ClWriteAll all", "ClWriteToBot Host \"Say,hello\"", "AnyWriteToBot Nobody \"Say,x\"",
                     "AnyWriteToBot Host \"Say,local\"", "%o = 1", "Wait 3600", "End", "Event L",
                     "Inc %l", "GetEventPort %q", "EndEvent"});
  ASSERT_TRUE(Until([&] { return Text(host_, "$l").find("BCW_Nobody") != std::string::npos; }));
  Rounds(5);
  EXPECT_EQ(Num(guide_, "%l"), 1) << "OnClLoginEvent";
  EXPECT_EQ(Num(guide_, "%q"), port_);
  // Captured once though asked twice; the early line was dropped; CR and LF stay inside one line.
  EXPECT_EQ(Text(host_, "$l"), "BCM_x:hi|BCM_x:one  two|BCM_:all|BCW_Host:Say,hello|BCW_Nobody:Say,x|");
  EXPECT_EQ(Text(host_, "$c"), "Guide");
  EXPECT_EQ(Num(guide_, "%o"), 1) << "the script went on once the host was a known peer";
  // The master's command ran on the host over the link; the crew line reached it directly.
  ASSERT_TRUE(Until([&] { return Said("Harbour", "[Host]").size() == 2; }, 30));
  EXPECT_THAT(Said("Harbour", "[Host]"), ::testing::UnorderedElementsAre("hello", "local"));

  // The host is no master: over the link it sends no command line, to the crew it still does.
  RunScript(guide_, {"OnClientReadEvent R", "ClientCapture Host", "Wait 3600", "End", "Event R", "GetMessage $m",
                     "Concat $l $l $m \"|\"", "EndEvent"});
  Rounds(2);
  ASSERT_TRUE(host_->Client()->IsLoggedIn());
  EXPECT_FALSE(host_->Client()->HasProtocol("master"));
  RunScript(host_, {"ClWriteToBot Guide \"Say,nope\"", "AnyWriteToBot Ghost \"Say,nope\"", "AnyWriteToBot Guide \"Say,crew\"",
                    "ClWrite Guide done", "Wait 3600"});
  ASSERT_TRUE(Until([&] { return Text(guide_, "$l").find("done") != std::string::npos; }));
  EXPECT_EQ(Text(guide_, "$l"), "BCM_Guide:done|");
  ASSERT_TRUE(Until([&] { return !Said("Park", "[Guide]").empty(); }, 30));
  Rounds(10);
  EXPECT_THAT(Said("Park", "[Guide]"), ElementsAre("crew"));

  // ClDisconnect ends the login and keeps it ended.
  RunScript(guide_, {"ClDisconnect", "Wait 3600"});
  ASSERT_TRUE(Until([&] { return !Server().IsOnline("Guide"); }));
  Rounds(30);
  EXPECT_FALSE(guide_->Client()->IsLoggedIn());
  EXPECT_FALSE(Server().IsOnline("Guide"));
}

TEST_F(ScriptLinkTest, ScriptsWriteToTheServersConnectionsAndCaptureThem) {
  Start();
  RunScript(guide_, {"OnClientLoginEvent I", "OnClientReadEvent R", "Wait 3600", "End", "Event I",
                     "GetClientLogin $c", "IfString $c = raw GetClientID $i",
                     "EndEvent", "Event R", "GetMessage $m", "GetClientSocket %s", "Concat $l $l $m \"|\"",
                     "EndEvent"});
  Rounds(2);  // the event blocks are bound
  qvtest::RawPeer& raw = Raw("raw", "Raw-Pw-4");
  qvtest::RawPeer& waiting = Raw("", "");  // connected, never logged in
  ASSERT_TRUE(Until([&] { return !Text(guide_, "$i").empty(); }));
  const std::string id = Text(guide_, "$i");
  ASSERT_THAT(id, ::testing::EndsWith(",raw"));
  Rounds(3);

  RunScript(guide_, {"OnClientReadEvent R", "$i = \"" + id + "\"", "ClientWriteID $i one", "ClientWriteID \"x " +
                     id.substr(id.find(' ') + 1) + "\" bad", "ClientWriteLogin RAW two", "ClientWriteLogin \"\" none",
                     "ClientWriteAll three", "ClientWriteIdX $i four", "ClientWriteLoginX raw five",
                     "ClientWriteLoginX nobody six", "IfClientIsOnline Raw %a = 1", "IfClientIsOnline x %b = 1",
                     "ClientCapture raw", "ClientCapture raw", "Wait 3600", "End", "Event R", "GetMessage $m",
                     "Concat $l $l $m \"|\"", "EndEvent"});
  ASSERT_TRUE(Until([&] { return Got(raw, "six") && Got(waiting, "six"); }));
  Rounds(3);
  const std::vector<std::string> written = {"one", "bad", "two", "none", "three", "four", "five", "six"};
  auto received = [&](const qvtest::RawPeer& peer) {
    std::vector<std::string> out;
    for (const std::string& line : peer.Lines())
      for (const std::string& w : written)
        if (line == w) out.push_back(line);
    return out;
  };
  EXPECT_THAT(received(raw), ElementsAre("one", "two", "three", "six"));
  EXPECT_THAT(received(waiting), ElementsAre("three", "four", "five", "six"));
  EXPECT_EQ(Num(guide_, "%a"), 1);
  EXPECT_EQ(Num(guide_, "%b"), 0);

  // Captured twice, heard once; released once, heard no more.
  raw.Send("first\r");
  ASSERT_TRUE(Until([&] { return !Text(guide_, "$l").empty(); }));
  Rounds(5);
  EXPECT_EQ(Text(guide_, "$l"), "first|");
  RunScript(guide_, {"OnClientReadEvent R", "ClientRelease raw", "Wait 3600", "End", "Event R", "GetMessage $m",
                     "Concat $l $l $m \"|\"", "EndEvent"});
  Rounds(2);
  raw.Send("second\r");
  Rounds(20);
  EXPECT_EQ(Text(guide_, "$l"), "");

  // The port is kept while the server listens; ServerConnect with a new port uses and stores it.
  const int other = qvtest::FreePort();
  RunScript(guide_, {"ServerPort " + std::to_string(other), "Wait 3600"});
  Rounds(2);
  EXPECT_EQ(Server().GetPort(), port_);
  RunScript(guide_, {"ServerConnect " + std::to_string(other), "Wait 3600"});
  Rounds(2);
  EXPECT_EQ(Server().GetPort(), other);
  EXPECT_TRUE(Server().IsActive());
  qvtest::RawPeer late(other);
  EXPECT_TRUE(Until([&] {
    late.Poll();
    return late.Received().find("login") != std::string::npos;
  }));
  RunScript(guide_, {"ServerDisconnect", "Wait 3600"});
  Rounds(2);
  EXPECT_FALSE(Server().IsActive());
}

}  // namespace
}  // namespace script_link_test
}  // namespace qv
