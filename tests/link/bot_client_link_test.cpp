// The bot's end of the link: the client's events become script-client
// events, peer records, the server's orders, masters' commands for the
// command channel and log lines.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/report.h"
#include "link/cl_data.h"
#include "link/client_login_manager.h"
#include "link/tcp_client.h"
#include "script/action_script.h"
#include "support/journal_sink_guard.h"

namespace qv {
namespace bot_client_link_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class BotClientLinkTest : public ::testing::Test {
 protected:
  BotClientLinkTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    bot_.BotName = "Host";
    bot_.CreateClient();
    TqvClient& client = *bot_.Client();
    client.SetLogin("Host");
    // Connecting through the login manager only queues: the connection's copies are taken, no socket made.
    client.SetLoginManager(&central_.LoginManager());
    client.Connect("10.1.2.3", 5001);
    client.SetPort(5000);  // configured now, not yet used
    bot_.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                int category, TDateTime) { messages_.push_back(std::to_string(category) + ":" + text); });
  }
  ~BotClientLinkTest() override { bot_.Client()->SetLoginManager(nullptr); }

  void Event(bool loggedIn, const std::string& word, const std::string& text = "") {
    bot_.OnClientEvent(loggedIn, word, text);
  }
  void Read(const std::string& line) { Event(true, "Read", line); }

  // The queued script-client events, taken: "id address host port name text".
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    std::int32_t id = 0;
    TqvActionScript& s = *bot_.ActionScript;
    while (bot_.ASClientList->RunNext(&s, id))
      out.push_back(std::to_string(id) + " " + s.EventAddress + " " + s.EventHost + " " +
                    std::to_string(s.EventPort) + " " + s.EventName + " " + s.EventText);
    return out;
  }

  std::vector<std::string> Peers() const {
    TStringList list;
    bot_.ClientData->List(list);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
  }

  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  TqvRoBot bot_{1, nullptr, &central_, nullptr};
  std::vector<std::string> messages_;
};

TEST_F(BotClientLinkTest, TheClientsEventsBecomeScriptEventsAndPeers) {
  Event(false, "Connect");
  Event(true, "Login");
  EXPECT_EQ(bot_.LinkLogin, "Host");
  Read("XSA_Guide,Bot,Master:7 10.0.0.7,guide.test,Guide");
  Read("XSA_Host,Bot:8 10.0.0.8,,Host");
  EXPECT_TRUE(bot_.ClientData->HasRole("Guide", "master"));
  // Known (a presence list asked for, or a server that sends no "XSD_"
  // first): the record follows, so a demoted master is no longer obeyed.
  Read("XSA_Guide,Bot:7 10.0.0.9,other.test,Guide");
  Read("XSU_Nobody:lost words");
  Read("BCM_Guide:hi there");
  Read("BCR_Guide:Answer,42");
  EXPECT_THAT(Peers(), ElementsAre("Host,Bot:10.0.0.8,", "Guide,Bot:10.0.0.9,other.test"));
  EXPECT_FALSE(bot_.ClientData->HasRole("Guide", "master"));
  Read("XSD_Guide:7 10.0.0.7,guide.test,Guide");
  EXPECT_THAT(Peers(), ElementsAre("Host,Bot:10.0.0.8,"));
  Event(false, "Disconnect");
  EXPECT_EQ(bot_.LinkLogin, "");
  EXPECT_THAT(Peers(), IsEmpty());
  EXPECT_THAT(Events(), ElementsAre("10200 10.1.2.3 10.1.2.3 5001 Host ",                //
                                    "10203 10.1.2.3 10.1.2.3 5001 Host ",                //
                                    "10204 10.0.0.7 guide.test 5001 Guide ",             //
                                    "10204 10.0.0.8  5001 Host ",                        //
                                    "10204 10.0.0.9 other.test 5001 Guide ",             //
                                    "10206 10.1.2.3 10.1.2.3 5001 Nobody lost words",    //
                                    "8120 10.1.2.3 10.1.2.3 5001 Guide hi there",        //
                                    "8430 10.1.2.3 10.1.2.3 5001 Guide Answer,42",       //
                                    "10205 10.0.0.7 guide.test 5001 Guide ",             //
                                    "10201 10.1.2.3 10.1.2.3 5001 Host "));
}

TEST_F(BotClientLinkTest, NothingIsActedOnBeforeTheLoginNorOnKeepAlivesOrUnknownCodes) {
  Event(false, "Read", "BCW_Guide:Say,early");
  Event(false, "Read", "XSA_Guide,Bot:7 10.0.0.7,,Guide");
  Read(" ");
  Read("ZZZ_Guide:what");
  Read("");
  for (const char* word : {"Connecting", "Lookup", "Error"}) Event(true, word, "BCM_Guide:x");
  EXPECT_THAT(Events(), IsEmpty());
  EXPECT_THAT(Peers(), IsEmpty());
  EXPECT_TRUE(bot_.FromCLWriteList.Empty());
}

TEST_F(BotClientLinkTest, MastersCommandsWaitAsCommandLinesUpToALimit) {
  Read("BCW_Guide:Say,hello, world");
  EXPECT_EQ(bot_.FromCLWriteList[0], "CL_Guide,Say,hello, world");
  for (int i = 1; i < TqvRoBot::kMaxLinkCommandLines + 5; ++i) Read("BCW_Guide:Say," + std::to_string(i));
  EXPECT_EQ(bot_.FromCLWriteList.Count(), TqvRoBot::kMaxLinkCommandLines);
  EXPECT_EQ(bot_.FromCLWriteList[TqvRoBot::kMaxLinkCommandLines - 1], "CL_Guide,Say,999");
  EXPECT_THAT(messages_, ElementsAre("20:1000 command lines from the link wait already: the next ones are dropped"));
  bot_.FromCLWriteList.Clear();
  Read("BCW_Guide:Say,again");
  EXPECT_THAT(messages_, Contains("20:5 command lines from the link were dropped"));
  EXPECT_EQ(bot_.FromCLWriteList.Count(), 1);
}

TEST_F(BotClientLinkTest, WhatTheBotSendsIsLoggedWithTheTarget) {
  Event(true, "Write", "BCR_Guide:Answer,done");
  Event(true, "Write", "BCW_Guide:ClPassword,********");
  Event(true, "Write", " ");               // a keep-alive
  Event(false, "Write", "Host");           // the login handshake
  Event(true, "Write", "BCA");
  EXPECT_THAT(messages_, ElementsAre("6:- to client Guide - Answer,done", "6:- to client Guide - ClPassword,********",
                                     "6:- to client  - "));
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(BotClientLinkTest, TheServersOrdersAreObeyed) {
  Read("SRE_:20,6000,0,bob, s3cret ");
  TqvClient& client = *bot_.Client();
  EXPECT_EQ(client.GetLogin(), "bob");
  EXPECT_EQ(client.GetPassword(), "s3cret");
  EXPECT_EQ(client.GetPort(), 6000);
  EXPECT_EQ(client.GetHost(), "10.1.2.3") << "host 0 keeps the host";
  Read("SRE_:x,y,other.test");
  EXPECT_EQ(client.GetLogin(), "bob") << "without a login the account stays";
  EXPECT_EQ(client.GetHost(), "other.test");
  EXPECT_EQ(client.GetPort(), 6000) << "a port that is no number keeps the port";
  Read("SRC_:");
  EXPECT_FALSE(client.IsConnected());
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(BotClientLinkTest, AScanQueuesOneEventPerKnownPeerWithTheConfiguredPort) {
  bot_.ScanClientsRequested = true;
  bot_.ScanClients();
  EXPECT_FALSE(bot_.ScanClientsRequested);
  EXPECT_THAT(Events(), IsEmpty());

  Read("XSA_Guide,Bot,Master:7 10.0.0.7,guide.test,Guide");
  Read("XSA_Ann:9 10.0.0.9,,Ann");
  Events();
  bot_.ScanClientsRequested = true;
  bot_.ScanClients();
  EXPECT_FALSE(bot_.ScanClientsRequested);
  EXPECT_THAT(Events(), ElementsAre("10204 10.0.0.7 guide.test 5000 Guide ", "10204 10.0.0.9  5000 Ann "));
}

// A server that announces peers without end must not fill the bot's memory:
// the peers past the limit are not kept, which is told once per connection.
TEST_F(BotClientLinkTest, AnnouncedPeersAreKeptUpToALimitToldOncePerConnection) {
  const int limit = TqvCLDataCollection::kMaxPeers;
  auto told = [this] {
    return std::count_if(messages_.begin(), messages_.end(), [](const std::string& m) {
      return m.find("announces more peers than are kept") != std::string::npos;
    });
  };
  for (int i = 0; i < limit + 50; ++i) Read("XSA_P" + std::to_string(i) + ",Bot:7 10.0.0.7,,P" + std::to_string(i));
  EXPECT_EQ(Peers().size(), static_cast<std::size_t>(limit));
  EXPECT_EQ(told(), 1);
  EXPECT_TRUE(bot_.ClientData->HasRole("p0", "Bot"));
  EXPECT_FALSE(bot_.ClientData->Exists("P" + std::to_string(limit)));
  // One that leaves makes room for one more; the limit is not told again.
  Read("XSD_P0:7 10.0.0.7,,P0");
  Read("XSA_Late,Bot:9 10.0.0.9,,Late");
  Read("XSA_Later,Bot:9 10.0.0.9,,Later");
  EXPECT_TRUE(bot_.ClientData->Exists("late"));
  EXPECT_FALSE(bot_.ClientData->Exists("later"));
  EXPECT_EQ(told(), 1);
  // A new connection starts empty and tells it again.
  Event(false, "Disconnect");
  EXPECT_THAT(Peers(), IsEmpty());
  for (int i = 0; i <= limit; ++i) Read("XSA_Q" + std::to_string(i) + ",Bot:7 10.0.0.7,,Q" + std::to_string(i));
  EXPECT_EQ(told(), 2);
}

// The client's faults reach the operator: said when they start or change,
// not at every try of the reconnect schedule, and their end at the next
// login; the script hears nothing of them.
TEST_F(BotClientLinkTest, TheClientsFaultsAreSaidOnceUntilALoginEndsThem) {
  std::vector<std::string> journal;
  qvtest::JournalSinkGuard previous([&journal](Severity severity, const std::string& text) {
    journal.push_back(std::to_string(static_cast<int>(severity)) + " " + text);
  });
  for (int i = 0; i < 5; ++i) Event(false, "Error", "ConnectError - Connection refused");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].rfind("4 ", 0), 0u) << journal[0];
  EXPECT_THAT(journal[0], HasSubstr("Host"));
  EXPECT_THAT(journal[0], HasSubstr("Link client to \"10.1.2.3\":"));
  EXPECT_THAT(journal[0], HasSubstr("ConnectError - Connection refused"));
  Event(false, "Error", "ReceiveError - Line longer than 65536 bytes, connection closed");
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_THAT(journal[1], HasSubstr("ReceiveError - Line longer than"));
  Event(true, "Login");
  Event(false, "Disconnect");
  Event(true, "Login");
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[2].rfind("6 ", 0), 0u) << journal[2];
  EXPECT_THAT(journal[2], HasSubstr("logged in again after"));
  Event(false, "Error", "ConnectError - Connection refused");
  previous.Restore();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_THAT(journal[3], HasSubstr("ConnectError - Connection refused"));
  EXPECT_THAT(Events(), ::testing::Not(Contains(HasSubstr("Connection refused"))));
}

// A link whose faults take turns (refused, then closed for a long line, and
// again) is still one trouble: each reason is said once until a login ends
// it, and a reason not met before is still said at once.
TEST_F(BotClientLinkTest, FaultsThatTakeTurnsAreEachSaidOnce) {
  std::vector<std::string> journal;
  qvtest::JournalSinkGuard previous([&journal](Severity, const std::string& text) { journal.push_back(text); });
  const std::string a = "ConnectError - Connection refused";
  const std::string b = "ReceiveError - Line longer than 65536 bytes, connection closed";
  for (int i = 0; i < 50; ++i) {
    Event(false, "Error", a);
    Event(false, "Error", b);
  }
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_THAT(journal[0], HasSubstr(a));
  EXPECT_THAT(journal[1], HasSubstr(b));
  Event(false, "Error", "LookupError - Host not found");
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_THAT(journal[2], HasSubstr("Host not found"));
  Event(false, "Error", a);
  EXPECT_EQ(journal.size(), 3u);
  // A login ends the trouble: the next fault is news again.
  Event(true, "Login");
  Event(false, "Error", a);
  previous.Restore();
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_THAT(journal[3], HasSubstr("logged in again after"));
  EXPECT_THAT(journal[4], HasSubstr(a));
}

}  // namespace
}  // namespace bot_client_link_test
}  // namespace qv
