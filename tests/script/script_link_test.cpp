// The link's script words that need no peer: the fields of a server
// connection's event, the settings of the bot's client and of the central's
// server (a literal where a variable is wanted changes nothing), words
// without a client, and the user-message hook.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "script/action_script.h"
#include "script_bot.h"

namespace qv {
namespace script_link_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// Runs the lines as one script in a single slice. The added wait leaves the script parked rather
// than ended when the slice returns, so a test reads its variables while it is still loaded. The
// lines are copied first because the hook test runs the same list twice.
void RunSlice(ScriptBot& b, const Lines& lines) {
  Lines script = lines;
  script.insert(script.end(), {"Wait 3600", "End"});
  b.RunLines(script);
  b.Slice();
}

TEST(LinkScriptTest, TheFieldsOfAServerConnectionsEvent) {
  ScriptBot b;
  b.Central().CreateServer();
  b.Central().Server()->SetPort(4321);
  // The main part only registers R and then waits. The body after "Event R" is run by the raise
  // further down.
  b.RunLines({"OnClientReadEvent R", "Wait 3600", "End", "Event R", "GetEventID $a", "GetClientID $b",
              "GetEventSocket %c", "GetClientSocket %d", "GetEventHost $e", "GetClientHost $f",
              "GetEventAddress $g", "GetClientAddress $h", "GetEventLogin $i", "GetClientLogin $j",
              "GetMessage $k", "GetEventPort %l", "GetMessage %m", "GetEventSocket $n", "EndEvent"});
  // This slice must come before the raise: it runs OnClientReadEvent, and until then no handler is
  // registered.
  b.Slice();
  b.Bot().RaiseServerClientEvent(0, "12 127.0.0.1,localhost,ann", "BCM_x:hi");
  EXPECT_EQ(b.Text("$a"), "12 127.0.0.1,localhost,ann");
  EXPECT_EQ(b.Text("$b"), "12 127.0.0.1,localhost,ann");
  EXPECT_EQ(b.Num("%c"), 12);
  EXPECT_EQ(b.Num("%d"), 12);
  EXPECT_EQ(b.Text("$e"), "localhost");
  EXPECT_EQ(b.Text("$f"), "localhost");
  EXPECT_EQ(b.Text("$g"), "127.0.0.1");
  EXPECT_EQ(b.Text("$h"), "127.0.0.1");
  EXPECT_EQ(b.Text("$i"), "ann");
  EXPECT_EQ(b.Text("$j"), "ann");
  EXPECT_EQ(b.Text("$k"), "BCM_x:hi");
  // The port is not part of the ID; it comes from the server's own setting, made above.
  EXPECT_EQ(b.Num("%l"), 4321);
  EXPECT_EQ(b.Num("%m"), 0) << "outputs of the wrong kind are passed over";
  EXPECT_EQ(b.Text("$n"), "");
}

TEST(LinkScriptTest, TheClientsSettings) {
  ScriptBot b;
  b.Bot().CreateClient();
  TqvClient& client = *b.Bot().Client();
  // Each rejected value follows or replaces a good one, so a wrongly accepted word would show.
  // "ClPort x" comes after 5555, and the pause gets only a literal, so it must still hold its
  // default.
  RunSlice(b, {"ClHost \" link.example \"", "ClPort 5555", "ClLogin Guide", "$p = \"pass word\"", "ClPassword $p",
          "ClPort x", "%d = 7.5", "ClReconnectDelay %d", "ClReconnectPause 99", "%a = 3", "ClReconnectAttempts %a",
          "%c = -1", "ClReconnectCycles %c", "$o = \" ON \"", "ClReconnect $o"});
  // The blanks inside the quotes are trimmed from the host, while the password keeps its inner
  // blank.
  EXPECT_EQ(client.GetHost(), "link.example");
  EXPECT_EQ(client.GetPort(), 5555) << "a word that is no number leaves the port";
  EXPECT_EQ(client.GetLogin(), "Guide");
  EXPECT_EQ(client.GetPassword(), "pass word");
  // A fraction is rounded, not cut: 7.5 gives 8.
  EXPECT_EQ(client.GetReconnectDelay(), 8);
  EXPECT_EQ(client.GetReconnectPause(), TqvSCReconnect::kDefaultPauseSeconds) << "a literal is ignored";
  EXPECT_EQ(client.GetReconnectAttempts(), 3);
  EXPECT_EQ(client.GetReconnectCycles(), -1);
  // The switch word is matched without regard to case or outer blanks, so " ON " counts as on.
  EXPECT_TRUE(client.GetReconnectOn());
  RunSlice(b, {"$o = off", "ClReconnect $o"});
  EXPECT_FALSE(client.GetReconnectOn());
  RunSlice(b, {"$o = maybe", "ClReconnect $o"});
  EXPECT_FALSE(client.GetReconnectOn()) << "other words are ignored";

  // Not logged in (not even connected): lines are dropped, the tests fail.
  RunSlice(b, {"ClWrite x hi", "ClWriteAll hi", "ClWriteToBot Host Say,hi", "IfClLoggedIn %a = 1", "Else %a = 2",
          "IfClIsOnline Guide %b = 1", "Else %b = 2"});
  EXPECT_FALSE(client.IsConnected());
  // Both conditions are false without a login, so the Else lines set 2.
  EXPECT_EQ(b.Num("%a"), 2);
  EXPECT_EQ(b.Num("%b"), 2);
}

TEST(LinkScriptTest, TheServersSettingsWhileItIsNotListening) {
  ScriptBot b;
  b.Central().CreateServer();
  TqvServer& server = *b.Central().Server();
  // The order matters: the literal delay 99 comes after 12 was set through %d, and the literal
  // pause 99 before 30 is set through %p. Ports 0 and x follow 4000 and must leave it standing.
  RunSlice(b, {"ServerPort 4000", "ServerPort 0", "ServerPort x", "%d = 12", "ServerReconnectDelay %d",
          "ServerReconnectDelay 99", "ServerReconnectPause 99", "%p = 30", "ServerReconnectPause %p",
          "%a = 2", "ServerReconnectAttempts %a", "%c = 5", "ServerReconnectCycles %c", "$o = on",
          "ServerReconnect $o", "IfClientIsOnline ann %e = 1", "Else %e = 2"});
  EXPECT_EQ(server.GetPort(), 4000);
  EXPECT_EQ(server.GetReconnectDelay(), 12);
  EXPECT_EQ(server.GetReconnectPause(), 30);
  EXPECT_EQ(server.GetReconnectAttempts(), 2);
  EXPECT_EQ(server.GetReconnectCycles(), 5);
  EXPECT_TRUE(server.GetReconnectOn());
  EXPECT_EQ(b.Num("%e"), 2);
  // Settings alone, even with reconnect on, do not start the server listening.
  EXPECT_FALSE(server.IsActive());
}

TEST(LinkScriptTest, WithoutAServerOrAClientEveryWordGoesOn) {
  ScriptBot b;
  // The bot starts with neither object; the other tests create the one they need.
  ASSERT_EQ(b.Central().Server(), nullptr);
  ASSERT_EQ(b.Bot().Client(), nullptr);
  RunSlice(b, {"ClientWriteAll hi", "ClientWriteID \"3 x\" hi", "ClientCapture ann", "ServerPort 5", "ServerConnect",
          "ServerDisconnect", "ClHost h", "ClConnect h 5", "ClDisconnect", "ClListOnline", "ClWrite x y",
          "AnyWriteToBot Nobody Say,hi", "IfClientIsOnline ann %a = 1", "IfClLoggedIn %b = 1",
          "IfClIsOnline ann %c = 1", "%d = 1"});
  // The conditions are false with nothing to ask, so these variables are never assigned and read
  // as 0.
  EXPECT_EQ(b.Num("%a"), 0);
  EXPECT_EQ(b.Num("%b"), 0);
  EXPECT_EQ(b.Num("%c"), 0);
  // The last line of the script sets %d, so 1 shows that no earlier word stopped it.
  EXPECT_EQ(b.Num("%d"), 1);
  EXPECT_FALSE(b.Bot().ScanClientsRequested);
  EXPECT_TRUE(b.Errors.empty());
}

TEST(LinkScriptTest, UserMessagesReachTheHookWhenOneIsSet) {
  ScriptBot b;
  const Lines lines = {"$t = hello", "UserMsgOpen", "UserMsg $t", "UserMsgLow low", "UserMsgHigh \"high one\"",
                       "UserMsgClose", "%a = 1"};
  RunSlice(b, lines);  // none under the service: nothing happens, the script goes on
  EXPECT_EQ(b.Num("%a"), 1);
  std::vector<std::pair<int, std::string>> seen;
  b.Bot().OnUserMessage = [&](int kind, const std::string& text) { seen.emplace_back(kind, text); };
  RunSlice(b, lines);
  // Each pair is kind and text. Opening and a low message share kind 1 and differ here only in the
  // text; closing is 0, a plain message 2, a high one 3. Variables arrive as their values and
  // quotes are removed.
  const std::vector<std::pair<int, std::string>> expected = {{1, ""}, {2, "hello"}, {1, "low"}, {3, "high one"}, {0, ""}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace script_link_test
}  // namespace qv
