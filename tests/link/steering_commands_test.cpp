// The command words that steer the bot itself, on bots outside any world (the
// words that need a world and its avatars are shown end to end in
// tests/e2e/link_crew_test.cpp).
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "link/client_login_manager.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "net/get_url.h"
#include "people/avatar.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "support/temp_dir.h"

namespace qv {
namespace steering_commands_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Feeds command lines to one bot through its script queue and checks what they change on that bot,
// a second bot, the central server and client, the script and the download queue. Run adds lines
// to the list of guide_, works it off in one pass and requires it to be empty afterwards, so a
// test can look at the results at once. host_ is there to receive lines handed over, and messages_
// collects what guide_ reports. The program clock is set by hand and stands still, which makes due
// times comparable.
class SteeringCommandsTest : public ::testing::Test {
 protected:
  SteeringCommandsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    // Each bot gets its own folder inside the temporary directory. The folder is chosen by address
    // because the bots have no names yet at this point.
    for (TqvRoBot* bot : {&guide_, &host_}) {
      bot->SetScriptBaseDir(dir_.Path() + "/User/" + (bot == &guide_ ? "Guide" : "Host"));
      std::filesystem::create_directories(bot->GetDownloadsDir());
      std::filesystem::create_directories(bot->GetLogsDir());
      bot->CreateClient();
      // Connects only queue: no socket is made.
      bot->Client()->SetLoginManager(&central_.LoginManager());
    }
    guide_.BotName = "Guide";
    host_.BotName = "Host";
    central_.CreateServer();
    // A disabled server lets ServerConnect run without opening a listener; the test of the server
    // words relies on that.
    central_.Server()->SetDisabled(true);
    central_.CreateClient();
    central_.Client()->SetLoginManager(&central_.LoginManager());
    // Messages are kept as "category:text", so a report of category 6 is expected as "6:" followed
    // by its text.
    guide_.SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                  int category, TDateTime) { messages_.push_back(std::to_string(category) + ":" + text); });
  }
  // The login manager belongs to central_, and clients still point at it. They are detached first,
  // so that no client refers to it while the members are torn down.
  ~SteeringCommandsTest() override {
    for (TqvRoBot* bot : {&guide_, &host_}) bot->Client()->SetLoginManager(nullptr);
    central_.Client()->SetLoginManager(nullptr);
  }

  // The lines run on the guide, as from the inbox.
  void Run(const std::vector<std::string>& lines) {
    // Puts a source in front of a line that has none. An underscore before the first comma marks a
    // source: "BOT_Host,Message,hello" stays as it is, while "Pitch,450" becomes
    // "DB_Ann,Pitch,450". "WriteToBot,Host_x,Say,c" also gets the prefix, since its underscore
    // comes after the comma. A word without a comma, such as "EndScript", is prefixed too.
    for (const std::string& line : lines) guide_.DBList.Add(line.find('_') < line.find(',') ? line : "DB_Ann," + line);
    guide_.DoDBScript(guide_.DBList);
    EXPECT_TRUE(guide_.DBList.Empty()) << "no steering word ends the pass";
  }

  // Copies the list into a vector, which the gmock container matchers can compare.
  static std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
  }

  // The order of these members matters, as they are built from top to bottom and destroyed in
  // reverse: scope_ needs clock_, and both bots hold a pointer to central_, so they must come
  // after it and go before it.
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  TqvBotCentral central_;
  TqvRoBot guide_{0, nullptr, &central_, nullptr};
  TqvRoBot host_{1, nullptr, &central_, nullptr};
  std::vector<std::string> messages_;
};

TEST_F(SteeringCommandsTest, PitchIsHeldBetweenStraightUpAndStraightDown) {
  struct Row {
    std::string args;
    int stored;
  };
  // Angles are tenths of a degree, brought into 0 to 3599 first. Values strictly between 900 and
  // 2700 then go to the nearer limit: -2000 becomes 1600 and is held at 900, 1900 at 2700.
  // -1000000007 leaves 793, which is allowed. The rows share one bot, so "none" shows 793 only
  // because the row before stored it.
  const Row rows[] = {
      {"2700", 2700}, {"-2000", 900},  {"450", 450},   {"-450", 3150},     {" 1900 ,x", 2700},
      {"-900", 2700}, {"901", 900},    {"3600", 0},    {"-1000000007", 793}, {"none", 793},
  };
  for (const Row& row : rows) {
    Run({"Pitch," + row.args});
    EXPECT_EQ(guide_.TargetState->GetTilt(), row.stored) << row.args;
  }
  EXPECT_FALSE(guide_.StateChangeNeeded) << "an invisible bot sends nothing";
}

TEST_F(SteeringCommandsTest, AvatarNumberAndAvatarState) {
  // The first number in the text counts, so 12 is taken and 3 is ignored.
  Run({"Avatar,model 12 and 3"});
  EXPECT_EQ(guide_.AvatarNumber, 12);
  EXPECT_TRUE(guide_.StateChangeNeeded);
  // Cleared by hand, so that the next check shows whether the unreadable number raised the flag
  // again.
  guide_.StateChangeNeeded = false;
  Run({"Avatar,none"});
  EXPECT_EQ(guide_.AvatarNumber, 12);
  EXPECT_FALSE(guide_.StateChangeNeeded);
  // State words are trimmed and matched without regard to case. An unknown word such as "hovering"
  // leaves the state as it was, here 2.
  Run({"AvatarState, flying "});
  EXPECT_EQ(guide_.GetAvatarState(), 2);
  Run({"AvatarState,hovering"});
  EXPECT_EQ(guide_.GetAvatarState(), 2);
  Run({"AvatarState,WARPING"});
  EXPECT_EQ(guide_.GetAvatarState(), 6);
}

TEST_F(SteeringCommandsTest, WarpWithinTheWorldOrToAnotherOneASecondLater) {
  TqvUniState& target = *guide_.TargetState;
  // The starting values all differ, so a field that the warp should leave alone can be told from
  // one it overwrote.
  target.SetPositionRotations(5, 6, 700, 900, 100, 0);
  target.SetWorld("Park");
  target.SetLevel(BotStateWorldVisible);
  guide_.CurrentWorld = "Park";
  guide_.SetLoggedIn(true);
  guide_.SetInWorld(true);
  guide_.SetMotionMode(1);

  // Written coordinates are scaled by 1000, with north and west positive: 12.5n gives 12500 and
  // 30w gives 30000. Altitude, yaw and tilt are not named and stay.
  Run({"Warp,12.5n 30w"});
  EXPECT_EQ(guide_.MotionMode, 0) << "every motion stops";
  EXPECT_EQ(target.GetNS(), 12500);
  EXPECT_EQ(target.GetWE(), 30000);
  EXPECT_EQ(target.GetAltitude(), 700);
  EXPECT_EQ(target.GetYaw(), 900);
  EXPECT_EQ(target.GetTilt(), 100);
  EXPECT_EQ(target.World, "Park");
  EXPECT_TRUE(guide_.StateChangeNeeded);
  EXPECT_FALSE(guide_.ApplyRequest);

  guide_.StateChangeNeeded = false;
  // In the comma form the numbers are taken unscaled. The empty third field and the unreadable
  // fourth keep altitude and yaw, and the world name is trimmed.
  Run({"Warp, 1000 ,-2000,,bad, Harbour "});
  EXPECT_EQ(target.GetNS(), 1000);
  EXPECT_EQ(target.GetWE(), -2000);
  EXPECT_EQ(target.GetAltitude(), 700);
  EXPECT_EQ(target.GetYaw(), 900);
  EXPECT_EQ(target.World, "Harbour");
  // The fallback holds the place the bot was in before this warp: world Park and the 12500 set by
  // the first one.
  EXPECT_EQ(guide_.FallbackState->World, "Park");
  EXPECT_EQ(guide_.FallbackState->GetNS(), 12500);
  EXPECT_TRUE(guide_.WorldChangePending);
  EXPECT_TRUE(guide_.ApplyRequest);
  // Times count in days, so the factor 86400 turns the difference into seconds. The tolerance only
  // absorbs floating-point rounding.
  EXPECT_NEAR((guide_.ApplyDueTime - VrtNow()) * 86400, 1.0, 1e-6);
  EXPECT_EQ(target.GetLevel(), BotStateWorldVisible);
}

TEST_F(SteeringCommandsTest, LoginDataChangeOnlyWhileLoggedOutOwnersAlways) {
  // The lines take effect in order: UniverseHost replaces the host that UniverseData has just set,
  // and the unreadable UniversePort turns 5999 into 0 instead of keeping it.
  Run({"BotName, Scout ", "UniverseData, Other , other.test , 5999", "UniversePort,x", "UniverseHost, h.test ,junk",
       "CitizenData,1001, Ann , pw"});
  EXPECT_EQ(guide_.BotName, "Scout");
  EXPECT_EQ(guide_.GetUniverseName(), "Other");
  EXPECT_EQ(guide_.GetUniverseHost(), "h.test");
  EXPECT_EQ(guide_.GetUniversePort(), 0);
  EXPECT_EQ(guide_.GetPrivilegePassword(), "pw");
  EXPECT_EQ(guide_.GetOwnerCitizen(), 1001);
  EXPECT_EQ(guide_.GetOwnerName(), "Ann");
  Run({"BotName,"});
  EXPECT_EQ(guide_.BotName, "Scout") << "an empty name changes nothing";

  // From here on the bot counts as logged in, and the name, host and citizen words must leave the
  // earlier values in place.
  guide_.SetLoggedIn(true);
  Run({"BotName,Later", "UniverseHost,x.test", "CitizenData,7,Bob,x"});
  EXPECT_EQ(guide_.BotName, "Scout");
  EXPECT_EQ(guide_.GetUniverseHost(), "h.test");
  EXPECT_EQ(guide_.GetOwnerCitizen(), 1001);

  Run({"OwnersAdd,12, x ,13", "Owners,14"});
  EXPECT_EQ(guide_.GetOwnerCitizen(), 1001) << "the login owner stays";
  EXPECT_EQ(guide_.GetOwnerName(), "Ann");
  EXPECT_EQ(guide_.Owners->CountOwners("Other"), 2);
  // The owner words still work while logged in: this one raises the count from 2 to 3.
  Run({"OwnersAdd,15"});
  EXPECT_EQ(guide_.Owners->CountOwners("Other"), 3);
}

TEST_F(SteeringCommandsTest, TheServerTheCentralClientAndTheBotsOwnClient) {
  // Words starting with "Client" set the central client, those starting with "Cl" the bot's own.
  // ServerPort drops the sign, so -6100 is stored as 6100, and an unreadable ClPort is stored as
  // 0.
  Run({"ServerPort,-6100", "ClientHost, central.test ", "ClientPort,6200", "ClientLogin,bot1", "ClientPassword,pw1",
       "ClHost,own.test", "ClPort,x", "ClLogin,bot2", "ClPassword,pw2"});
  EXPECT_EQ(central_.Server()->GetPort(), 6100);
  TqvClient& central = *central_.Client();
  TqvClient& own = *guide_.Client();
  EXPECT_EQ(central.GetHost(), "central.test");
  EXPECT_EQ(central.GetPort(), 6200);
  EXPECT_EQ(central.GetLogin(), "bot1");
  EXPECT_EQ(central.GetPassword(), "pw1");
  EXPECT_EQ(own.GetHost(), "own.test");
  EXPECT_EQ(own.GetPort(), 0);
  EXPECT_EQ(own.GetLogin(), "bot2");
  EXPECT_EQ(own.GetPassword(), "pw2");

  struct Row {
    std::string args, host;
    int port;
    std::string login, password;
  };
  // Each row starts from what the row before left. An empty or unreadable field keeps its old
  // value, as port 5001 survives "x" and login "carl" survives an empty field. For the password, a
  // missing field keeps it, while an empty one or "*" clears it.
  const Row rows[] = {
      {"h1,5000,bob", "h1", 5000, "bob", "pw2"},  // the stored password stays
      {"h2,5001,bob,", "h2", 5001, "bob", ""},     // a trailing comma clears it
      {"h3,x,carl, new pw ", "h3", 5001, "carl", "new pw"},
      {" ,5002", "h3", 5002, "carl", "new pw"},
      {"h4,5003,,*", "h4", 5003, "carl", ""},
  };
  for (const Row& row : rows) {
    Run({"ClConnect," + row.args});
    EXPECT_EQ(own.GetHost(), row.host) << row.args;
    EXPECT_EQ(own.GetConnectionHost(), row.host) << row.args;
    EXPECT_EQ(own.GetPort(), row.port) << row.args;
    EXPECT_EQ(own.GetLogin(), row.login) << row.args;
    EXPECT_EQ(own.GetPassword(), row.password) << row.args;
  }
  // No password field is given, so the central client keeps pw1, as the own client did in the
  // first row.
  Run({"ClientConnect,c.test,7000,eve"});
  EXPECT_EQ(central.GetConnectionHost(), "c.test");
  EXPECT_EQ(central.GetLogin(), "eve");
  EXPECT_EQ(central.GetPassword(), "pw1");
  Run({"ClientDisconnect", "ClDisconnect", "ServerConnect,7001", "ServerDisconnect"});
  EXPECT_FALSE(central_.Server()->IsActive()) << "the disabled server stays closed";
  EXPECT_THAT(messages_, IsEmpty());
}

// A port whose size passes 65535 would be cut to 16 bits by the socket (70000
// is 4464): the words take it as they take any unusable value, as none.
TEST_F(SteeringCommandsTest, PortsPastTheLastOneAreTakenAsNone) {
  struct Row {
    std::string value;
    int server;  // the server's port after ServerPort (6100 before)
    int client;  // the own client's port after ClPort
    int connect;  // its port after ClConnect (5000 before)
  };
  // The three words treat an unusable port differently: ServerPort keeps the old one, ClPort
  // stores 0 and ClConnect keeps the old one. With -1 the server takes the size, 1, and ClPort
  // stores -1, but ClConnect stays at 5000.
  const Row rows[] = {
      {"0", 6100, 0, 5000},          {"65535", 65535, 65535, 65535},   {"65536", 6100, 0, 5000},
      {"70000", 6100, 0, 5000},      {"-1", 1, -1, 5000},              {"-70000", 6100, 0, 5000},
      {"99999999999", 6100, 0, 5000}, {"2147483647", 6100, 0, 5000},
  };
  TqvClient& own = *guide_.Client();
  for (const Row& row : rows) {
    // ServerPort is set back to 6100 in every row, so that finding 6100 afterwards means the
    // tested value was not taken.
    Run({"ServerPort,6100", "ServerPort," + row.value, "ClPort," + row.value});
    EXPECT_EQ(central_.Server()->GetPort(), row.server) << row.value;
    EXPECT_EQ(own.GetPort(), row.client) << row.value;
    Run({"ClConnect,h,5000,bob", "ClConnect,h," + row.value + ",bob"});
    EXPECT_EQ(own.GetPort(), row.connect) << row.value;
  }

  // A fresh server has no port: one past the last leaves it so (the system then
  // picks one) rather than listening on the cut number.
  TqvBotCentral other(8, 512);
  other.CreateServer();
  TqvRoBot bot{2, nullptr, &other, nullptr};
  // The line goes straight into this bot's list with its source written out, because Run works on
  // guide_ only.
  bot.DBList.Add("DB_Ann,ServerConnect,70000");
  bot.DoDBScript(bot.DBList);
  EXPECT_EQ(other.Server()->GetPort(), 0);
  // Unlike central_, this server was not disabled, so ServerConnect may have opened a real
  // listener.
  other.Server()->Close();
}

TEST_F(SteeringCommandsTest, LinesHandedToOtherBotsByNameOrNumber) {
  // Numbers after "#" count from one, so #2 is host_, built with index 1. "Host_x" also reaches
  // Host, the part from the underscore on being ignored. An empty name, an unknown one and
  // unusable numbers deliver nothing to host_. Text after the target keeps its commas, and the
  // source becomes BOT_Guide.
  Run({"WriteToBot,Host,Avatar,3", "WriteToBot, #2 ,Say,a, b", "WriteToBot,Host_x,Say,c", "WriteToBot,,Say,d",
       "WriteToBot,Nobody,Say,e", "WriteToBot,#9,Say,f", "WriteToBot,#x,Say,g"});
  EXPECT_THAT(Lines(host_.DBList), ElementsAre("BOT_Guide,Avatar,3", "BOT_Guide,Say,a, b", "BOT_Guide,Say,c"));
  host_.DBList.Clear();

  // To itself: the line runs in the same pass.
  Run({"WriteToBot,Guide,Avatar,7"});
  EXPECT_EQ(guide_.AvatarNumber, 7);

  // Over the link only for a master.
  Run({"AnyWriteToBot,Host,Avatar,1", "CLWriteToBot,Host,Avatar,2"});
  EXPECT_THAT(Lines(host_.DBList), IsEmpty());
  // Gives the client the Master role directly, without a login over a connection.
  guide_.Client()->SetProtocols("Bot,Master");
  Run({"AnyWriteToBot,#2,Avatar,4", "AnyWriteToBot,Host,Avatar,5", "AnyWriteToBot,Nobody,Avatar,6"});
  EXPECT_THAT(Lines(host_.DBList), ElementsAre("BOT_Guide,Avatar,4", "BOT_Guide,Avatar,5"));

  // The log line hides a password the line carries on.
  host_.DBList.Clear();
  messages_.clear();
  Run({"WriteToBot,Host,ClientPassword,abc"});
  EXPECT_THAT(Lines(host_.DBList), ElementsAre("BOT_Guide,ClientPassword,abc"));
  EXPECT_THAT(messages_, ElementsAre("6:- to Host - ClientPassword,********"));
}

TEST_F(SteeringCommandsTest, MessagesAndAnswersRunTheScriptsEventAtOnce) {
  TqvActionScript& script = *guide_.ActionScript;
  struct Row {
    std::string line;
    int event;
    std::string person;
  };
  // The source prefix picks both the event and the person. DB lines give the same event for
  // Message and Answer, while BOT and CL lines have a separate one for each. A bot's name appears
  // in brackets, a link login plain.
  const Row rows[] = {
      {"DB_Ann,Message,hello", 8110, "*DB*"},
      {"DB_Ann,Answer,hello", 8110, "*DB*"},
      {"BOT_Host,Message,hello", 8100, "[Host]"},
      {"BOT_Host,Answer,hello", 8405, "[Host]"},
      {"CL_Zed,Message,hello", 8120, "Zed"},
      {"CL_Zed,Answer,hello", 8430, "Zed"},
  };
  for (const Row& row : rows) {
    // Reset for each row, so that a result left by the row before cannot satisfy the checks.
    script.EventType = 0;
    script.EventText.clear();
    Run({row.line});
    EXPECT_EQ(script.EventType, row.event) << row.line;
    EXPECT_EQ(script.EventText, "hello") << row.line;
    // Event 8100 puts the sender in the event person; the other rows use the chat person.
    const TqvAwPerson& person = row.event == 8100 ? script.EventPerson() : script.ChatPerson();
    EXPECT_EQ(person.GetName(), row.person) << row.line;
    EXPECT_EQ(person.GetLastLineText(), "hello") << row.line;
  }
  script.EventType = 0;
  Run({"BOT_Nobody,Message,hello", "XY_Zed,Message,hello"});
  EXPECT_EQ(script.EventType, 0) << "no such crew bot, no such source";
}

TEST_F(SteeringCommandsTest, LoadScriptTakesAnAllowedFileAndRunsIt) {
  central_.SetFileAccessRestricted(true);
  // The long Wait keeps the script running after the pass, so that Running can be checked before
  // EndScript stops it.
  dir_.Write("User/Guide/my.txt", "[Head]\r\nType=Script\r\n[Script]\r\nWait 3600\r\nEnd\r\n");
  // This is a complete script as well, so its place outside the bot's folder is what keeps it from
  // loading, not its content.
  dir_.Write("outside.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\n");
  Run({"LoadScript," + dir_.File("outside.txt"), "LoadScript,missing.txt"});
  EXPECT_FALSE(guide_.ActionScript->Running);
  EXPECT_EQ(guide_.ActionScript->Count(), 0);
  Run({"LoadScript, my.txt "});
  EXPECT_TRUE(guide_.ActionScript->Running);
  EXPECT_GT(guide_.ActionScript->Count(), 0);
  EXPECT_EQ(guide_.GetScriptFile(), guide_.ResolveScriptPath(guide_.ScriptBaseDir, "my.txt"));
  Run({"EndScript"});
  EXPECT_FALSE(guide_.ActionScript->Running);
}

TEST_F(SteeringCommandsTest, LogsSwitchOnWriteAndSwitchOff) {
  Run({"StartChatLog", "StartTecLog", "StartFulLog"});
  EXPECT_EQ(guide_.Log.FileName(), guide_.GetLogFileName());
  EXPECT_EQ(guide_.TecLog.FileName(), guide_.GetTecLogFileName());
  EXPECT_EQ(guide_.FulLog.FileName(), guide_.GetFulLogFileName());
  // A line is logged before SaveChatLog, and the file is looked for only after that word has run.
  guide_.WriteLogLine("a chat line", true, false, false);
  Run({"SaveChatLog"});
  EXPECT_TRUE(std::filesystem::exists(guide_.GetLogFileName()));
  Run({"StopChatLog", "StopTecLog", "StopFulLog"});
  EXPECT_FALSE(guide_.Log.IsOn());
  EXPECT_FALSE(guide_.TecLog.IsOn());
  EXPECT_FALSE(guide_.FulLog.IsOn());
}

TEST_F(SteeringCommandsTest, DownloadsGoOnlyIntoTheDownloadsFolder) {
  central_.SetFileAccessRestricted(true);
  TqvGetURL& downloads = central_.Downloads();
  struct Row {
    std::string args;
    bool queued;
  };
  // The optional second field is the name to save under; without it the last part of the address
  // is used, here "a b-c.zip". Names with either kind of slash, a drive prefix or just ".." are
  // refused, even when the address itself is usable.
  const Row rows[] = {
      {"files/a b-c.zip", true},
      {"http://h.test/x.txt, y.txt ", true},
      {"http://h.test/", false},           // no file name to take
      {"", false},
      {" , y.txt", false},
      {"x,..\\..\\y.txt", false},
      {"x,../y.txt", false},
      {"x,sub/y.txt", false},
      {"x,C:y.txt", false},
      {"x,..", false},
  };
  // Counts the requests expected so far. The queue keeps its entries between rows, so a refused
  // row must leave the total unchanged.
  int queued = 0;
  for (const Row& row : rows) {
    Run({"Download," + row.args});
    if (row.queued) ++queued;
    EXPECT_EQ(downloads.RequestCount(), queued) << row.args;
  }
  EXPECT_THAT(messages_, Contains(HasSubstr("is refused: \"..\\..\\y.txt\" is no plain file name")));
}

}  // namespace
}  // namespace steering_commands_test
}  // namespace qv
