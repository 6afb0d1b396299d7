// The crew on the link, end to end: the central listens on 127.0.0.1, the
// guide's client logs in as a bot and master, the host's as a bot, raw test
// clients log in as an administrator and as another bot. Scripts hear of
// their peers and messages, masters' commands run on other bots, the
// administrator edits accounts, and command lines steer the guide, fetch
// files and set the clients' data without any password reaching a log.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "link/cl_data.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "net/get_url.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "platform/service/event_loop.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/raw_peer.h"

namespace qv {
namespace link_crew_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// These seven accounts are counted by the administrator test, which expects "ARLS_:7" right after
// its login, so a line added or removed here changes that number too. The Host line also comes
// back with its password in the "ARM_Host:" reply.
const char* kAccounts =
    "Guide=Guide-Pw-1,Bot,Master;\r\n"
    "Host=Host-Pw-2,Bot;\r\n"
    "admin=Admin-Pw-3,Administrator;\r\n"
    "raw=Raw-Pw-4,Bot;\r\n"
    "user=User-Pw-8,User;Guide\r\n"
    "DemoOwner=Owner-Pw-10,User;Guide\r\n"
    "master=Master-Pw-9,Master;*\r\n";

// The download test looks for each of these in the logs it gathers. A password added to the
// accounts or to a command line belongs here too, or its leak would go unseen. "Admin-Pw-3x",
// given to a new account there, contains "Admin-Pw-3" and is covered by it.
const std::vector<std::string> kSecrets = {"Guide-Pw-1", "Host-Pw-2", "Admin-Pw-3", "Raw-Pw-4",
                                           "Central-Pw-5", "Relay-Pw-6", "Crew-Pw-7", "User-Pw-8", "Master-Pw-9",
                                           "Owner-Pw-10"};

// Notes the peers and messages the script hears as Secret lines.
const char* kListener =
    "[Head]\r\nType=Script\r\n[Script]\r\n"
    "OnClAddEvent Added\r\nOnCLMessageEvent Message\r\nWait 3600\r\nEnd\r\n"
    "Event Added\r\nGetChatName $n\r\nSecretConcat \"added \", $n\r\nEndEvent\r\n"
    "Event Message\r\nGetChatName $n\r\nGetChatLine $t\r\nSecretConcat \"message \", $n, \" \", $t\r\nEndEvent\r\n";

// Real milliseconds with an arbitrary starting point, so only differences count. Until needs them
// beside clock_, whose time is the service's.
long long RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The constructor writes accounts and settings, Start brings the crew up, and from then on the
// tests drive it by LinkRound, mostly through Until for something expected and through Rounds for
// something that must not happen. The scripts' Secret lines collect in heard_, and raw peers
// opened by Raw are read in each round.
class LinkCrewTest : public qvtest::CrewTest {
 protected:
  // `sections` go before the bots' sections, `guide` into the guide's.
  explicit LinkCrewTest(const std::string& sections = "", const std::string& guide = "")
      : port_(qvtest::FreePort()), closedPort_(qvtest::FreePort()) {
    AddDemoUniverse({1001});
    // Written before the module is made, so the accounts are in place whenever the server reads
    // them.
    dir_.Write("Preferences/Server.txt", kAccounts);
    // Both bots share these lines, which name the same port as the [Server] section below; a
    // different port there would leave both clients without a server.
    const std::string client = "ClientHost=127.0.0.1\r\nClientPort=" + std::to_string(port_) + "\r\n";
    // The proxy points to closedPort_, where this fixture opens no listener, so an HTTP download
    // fails on this machine instead of reaching a real host. The "?" before a client password is
    // not part of it: "?Host-Pw-2" logs in to the account with "Host-Pw-2".
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\nTecLogToText=1\r\n" + sections +
               "[Server]\r\nPort=" + std::to_string(port_) + "\r\n"
               "[Proxy]\r\nUseProxy=1\r\nUseHttp=1\r\nHttp=127.0.0.1:" + std::to_string(closedPort_) + "\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n" + client +
               "ClientLogin=Guide\r\nClientPassword=?Guide-Pw-1\r\n" + guide +
               "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n" + client +
               "ClientLogin=Host\r\nClientPassword=?Host-Pw-2\r\n");
  }

  // Takes back the callbacks that capture this fixture, here and in the download test, since
  // heard_ and failures_ are destroyed before the base class. The bot pointers are still null when
  // Start failed before setting them.
  ~LinkCrewTest() override {
    // The crew goes offline after this fixture's members are gone.
    for (TqvRoBot* bot : {guide_, host_})
      if (bot) bot->OnBotMessage = nullptr;
    if (Module().BotCentral()) {
      TqvGetURL& downloads = Module().BotCentral()->Downloads();
      downloads.OnError = nullptr;
      downloads.OnFinished = nullptr;
    }
  }

  // Starts the crew with listening scripts; the clients log in by themselves.
  void Start() {
    ASSERT_TRUE(Module().Start());
    // Bots are counted from 0 here but from 1 in the settings: Bot(0) is [Bot1], the guide.
    guide_ = Module().Bot(0);
    host_ = Module().Bot(1);
    for (TqvRoBot* bot : {guide_, host_}) {
      ASSERT_TRUE(bot->LoadScript(dir_.Write(bot->BotName + ".txt", kListener)));
      ASSERT_TRUE(bot->StartScript());
      // The handler already set is copied before it is replaced, and the wrapper passes each
      // message on to it. Without the copy the service would no longer get the bots' messages
      // while the test listens.
      auto service = bot->OnBotMessage;
      bot->OnBotMessage = [this, bot, service](int n, const std::string& name, int limit, const std::string& text,
                                               const std::string& speaker, int category, TDateTime time) {
        // Secret lines arrive as category 14; other categories are only passed on. Index 0 is the
        // guide and 1 the host, the order the tests use for heard_.
        if (category == 14) heard_[bot == guide_ ? 0 : 1].push_back(text);
        service(n, name, limit, text, speaker, category, time);
      };
    }
  }

  // Both pointers are followed unchecked, so call this only after Start has succeeded.
  TqvServer& Server() { return *Module().BotCentral()->Server(); }

  // One round with the sockets given time to carry what is on its way.
  void LinkRound() {
    // The loop is pumped first so that data waiting on the sockets can be handled before the bots'
    // round. The raw peers are polled last; a test waiting for a reply has to keep making rounds.
    Module().Loop().Pump(3);
    Round();
    for (qvtest::RawPeer* peer : peers_) peer->Poll();
  }
  // Rounds until the condition holds: false after maxSeconds of service time or 20 s of real time.
  bool Until(const std::function<bool()>& done, double maxSeconds = 60) {
    // The condition is asked before each round, so one that already holds costs no round, and one
    // met in the last round still counts even if a limit has passed by then.
    const double start = clock_.UtcNow();
    const long long until = RealMs() + 20000;
    while (!done()) {
      // UtcNow counts in days, so the difference times 86400 is seconds: 0.001 of a day is 86.4 s
      // and exceeds the default of 60. The real-time limit ends the wait when the service's clock
      // hardly moves.
      if ((clock_.UtcNow() - start) * 86400 > maxSeconds || RealMs() > until) return false;
      LinkRound();
    }
    return true;
  }
  // Meant for what cannot be waited for: letting a delay run down, or giving an unwanted effect
  // enough rounds to show before a test checks that it is absent.
  void Rounds(int n) {
    for (int i = 0; i < n; ++i) LinkRound();
  }

  // LinkLogin is empty until the login is accepted and becomes empty again when a bot is told to
  // log in anew, as the account test shows.
  bool LoggedIn() { return !guide_->LinkLogin.empty() && !host_->LinkLogin.empty(); }

  qvtest::RawPeer& Raw(const std::string& login, const std::string& password) {
    // Each peer lives on the heap, so the returned reference and the pointer in peers_ stay valid
    // when raw_ grows with the next call.
    raw_.push_back(std::make_unique<qvtest::RawPeer>(port_));
    qvtest::RawPeer& peer = *raw_.back();
    peers_.push_back(&peer);
    // Login and password go out together, each ended by "\r", without waiting for the prompts. The
    // ":)" awaited next is the server's sign of an accepted login.
    peer.Send(login + "\r" + password + "\r");
    EXPECT_TRUE(Until([&] { return Got(peer, ":)"); })) << login;
    // A few more rounds let the lines that follow the login arrive, such as the account count an
    // administrator gets.
    Rounds(3);
    return peer;
  }
  // The part must lie within one line. Older lines are searched as well, so wait for text that
  // cannot have come earlier in the test.
  static bool Got(const qvtest::RawPeer& peer, const std::string& part) {
    for (const std::string& line : peer.Lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // The guide's command lines, as from the inbox.
  void Command(const std::string& line) { guide_->DBList.Add("DB_Tester," + line); }

  // Covers the whole transcript of the world, so an exact match also proves that nothing was said
  // twice. A bot's name stands in brackets, and a line with a target reads "Ann: hi".
  std::vector<std::string> Seen(const std::string& world, const std::string& actor, sim::TranscriptKind kind) const {
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", world))
      if (e.kind == kind && e.actor == actor) out.push_back(e.target.empty() ? e.text : e.target + ": " + e.text);
    return out;
  }

  // The line break keeps a search from matching text that runs from the end of one log line into
  // the next.
  std::string AllRecentLines() {
    std::string all;
    for (int i = 0; i < Module().RecentLines.Count(); ++i) all += Module().RecentLines[i] + "\n";
    return all;
  }

  // The server listens on port_ and the clients connect to it. closedPort_ has no listener of this
  // fixture and serves the HTTP proxy and the central's client, whose connections are not meant to
  // succeed.
  int port_, closedPort_;
  TqvRoBot* guide_ = nullptr;
  TqvRoBot* host_ = nullptr;
  std::vector<std::string> heard_[2];  // the Secret lines of the guide's and the host's scripts
  std::vector<std::unique_ptr<qvtest::RawPeer>> raw_;
  // These pointers do not own the peers; raw_ does. LinkRound polls through this list, so a peer
  // missing here would never be read.
  std::vector<qvtest::RawPeer*> peers_;
  // The downloads that failed: "url > file tag owner".
  std::vector<std::string> failures_;
};

TEST_F(LinkCrewTest, ScriptsHearTheirPeersAndMastersCommandsRunOnOtherBots) {
  Start();
  // No peers known yet: a scan queues nothing.
  guide_->ScanClientsRequested = host_->ScanClientsRequested = true;
  LinkRound();
  EXPECT_FALSE(guide_->ScanClientsRequested);
  EXPECT_FALSE(host_->ScanClientsRequested);
  ASSERT_TRUE(Until([&] { return LoggedIn() && heard_[0].size() >= 2 && heard_[1].size() >= 2; }));
  Rounds(2);
  // One event per "XSA_" line, the bot's own login among them.
  EXPECT_THAT(heard_[0], ElementsAre("added Guide", "added Host"));
  EXPECT_THAT(heard_[1], ElementsAre("added Guide", "added Host"));
  EXPECT_TRUE(guide_->ClientData->HasRole("Guide", "Master"));
  EXPECT_TRUE(host_->ClientData->HasRole("Guide", "master"));
  // A scan queues an event for each peer known by now, so the list of two becomes four, in the
  // same order.
  guide_->ScanClientsRequested = true;
  LinkRound();
  EXPECT_THAT(heard_[0], ElementsAre("added Guide", "added Host", "added Guide", "added Host"));

  ASSERT_TRUE(Until([&] { return host_->IsVisible(); }));
  Rounds(8);  // the speech hold-off after the entry runs down
  // The guide's account has the Master role, which lets its command run on the host across the
  // link.
  Command("CLWriteToBot,Host,Say,hello");
  ASSERT_TRUE(Until([&] { return !Seen("Harbour", "[Host]", sim::TranscriptKind::Say).empty(); }, 20));
  EXPECT_THAT(Seen("Harbour", "[Host]", sim::TranscriptKind::Say), ElementsAre("hello"));
  EXPECT_THAT(AllRecentLines(), HasSubstr("- to client Host - Say,hello"));

  // A bot-only raw client: its message serves the targets one by one.
  heard_[0].clear();
  heard_[1].clear();
  qvtest::RawPeer& raw = Raw("raw", "Raw-Pw-4");
  ASSERT_TRUE(Until([&] { return guide_->ClientData->Exists("raw"); }));
  // An "added raw" line from the login would spoil the count of one message below, so the lists
  // are emptied again once the guide knows the new peer.
  heard_[0].clear();
  heard_[1].clear();
  // Three targets, the middle one empty. Guide and Host each get "hi", while the empty name is
  // answered by "XSU_:hi" and does not stop the Host after it from being served.
  raw.Send("BCM_Guide,,Host:hi\r");
  ASSERT_TRUE(Until([&] { return heard_[0].size() == 1 && heard_[1].size() == 1 && Got(raw, "XSU_"); }));
  EXPECT_THAT(heard_[0], ElementsAre("message raw hi"));
  EXPECT_THAT(heard_[1], ElementsAre("message raw hi"));
  EXPECT_THAT(raw.Lines(), Contains("XSU_:hi"));
  // Its command closes its own connection instead.
  raw.Send("BCW_Guide:Say,not from a bot\r");
  ASSERT_TRUE(Until([&] { return raw.Closed(); }));
  ASSERT_TRUE(Until([&] { return !guide_->ClientData->Exists("raw"); }));
  // Rounds in which the command would show in the Park if it had been carried out before the
  // connection closed.
  Rounds(10);
  EXPECT_THAT(Seen("Park", "[Guide]", sim::TranscriptKind::Say), Not(Contains("not from a bot")));
}

TEST_F(LinkCrewTest, AnAdministratorEditsAccountsAndTheEditedBotLogsInAgain) {
  Start();
  ASSERT_TRUE(Until([&] { return LoggedIn(); }));
  qvtest::RawPeer& admin = Raw("admin", "Admin-Pw-3");
  EXPECT_TRUE(Got(admin, "ARLS_:7"));
  // The starting point for the edit: without this check the "master" found later might have been
  // there all along.
  EXPECT_FALSE(host_->Client()->HasProtocol("master"));

  admin.Send("ADL_Host:Bot,Master\r");
  ASSERT_TRUE(Until([&] { return Got(admin, "ARM_Host:"); }));
  EXPECT_TRUE(Got(admin, ",Host=Host-Pw-2,Bot,Master;;")) << "the administrators' lines keep the password";
  // The empty login is awaited first, because the old one is also "Host" and would otherwise
  // satisfy half of the next condition at once.
  ASSERT_TRUE(Until([&] { return host_->LinkLogin.empty(); }, 10)) << "the host was told to log in again";
  ASSERT_TRUE(Until([&] { return host_->Client()->HasProtocol("master") && host_->LinkLogin == "Host"; }, 60));

  struct Row {
    std::string line, reply;
  };
  // Three edits that must be refused: the administrator deleting its own account, adding a login
  // that exists, and adding one without a name. Each reply names the account, so the rows cannot
  // pass on one another's answers.
  for (const Row& row : {Row{"ADD_admin:", "ARE_admin:admin could not be deleted!"},
                         Row{"ADA_Host:x,Bot;", "ARE_Host:Host already exists!"},
                         Row{"ADA_:x", "ARE_: refused, invalid data!"}}) {
    admin.Send(row.line + "\r");
    EXPECT_TRUE(Until([&] { return Got(admin, row.reply); }, 10)) << row.line;
  }

  // A line the server writes to the administrator expels nobody.
  Server().SendToLogin("admin", "ADX_Host:");
  ASSERT_TRUE(Until([&] { return Got(admin, "ADX_Host:"); }, 10));
  // Time for a wrong expulsion to take effect; the checks below would pass trivially right after
  // the line was sent.
  Rounds(10);
  EXPECT_TRUE(Server().IsOnline("Host"));
  EXPECT_EQ(host_->LinkLogin, "Host");
}

TEST_F(LinkCrewTest, CommandLinesSteerTheGuide) {
  Start();
  ASSERT_TRUE(Until([&] { return LoggedIn() && guide_->IsVisible() && host_->IsVisible(); }));
  Rounds(8);
  // The state the guide is heading for, held by reference, so the checks below read its current
  // values after each command.
  const TqvUniState& target = *guide_->TargetState;
  auto visit = [&](const std::string& name, int metres) {
    sim::VisitorPlan v;
    v.name = name;
    // Positions are in centimetres, so 15 metres north of the guide is its north coordinate plus
    // 1500.
    v.z = target.GetNS() + metres * 100;
    v.x = target.GetWE();
    v.y = target.GetAltitude();
    EXPECT_EQ(driver_.Enter("Demo", "Park", v).rc, 0);
  };
  visit("Ann", 15);
  visit("Bob", 25);
  Rounds(4);
  // With a radius of 20 metres Ann at 15 is within reach and Bob at 25 is not, so a whisper
  // without a name goes to Ann alone.
  Command("BotRadius,20");
  Command("Whisper,hi");
  ASSERT_TRUE(Until([&] { return !Seen("Park", "[Guide]", sim::TranscriptKind::Whisper).empty(); }, 10));
  // The first whisper ended the wait; these rounds give one to Bob the chance to appear before the
  // exact match.
  Rounds(6);
  EXPECT_THAT(Seen("Park", "[Guide]", sim::TranscriptKind::Whisper), ElementsAre("Ann: hi"));

  Command("Pitch,2700");
  LinkRound();
  EXPECT_EQ(target.GetTilt(), 2700);
  Command("Pitch,-2000");
  LinkRound();
  // Angles are tenths of a degree. In a turn of 3600, -2000 equals 1600, which lies past the
  // upright 900, and the tilt ends at 900; 2700, straight down, was kept.
  EXPECT_EQ(target.GetTilt(), 900);

  // Remembered because the warps below leave out altitude and yaw, which must then stay as they
  // are.
  const int altitude = target.GetAltitude(), yaw = target.GetYaw();
  Command("Warp,12.5n 30w");
  LinkRound();
  // A written coordinate counts as 1000 units: 12.5n gives 12500 and 30w gives 30000, with north
  // and west positive.
  EXPECT_EQ(target.GetNS(), 12500);
  EXPECT_EQ(target.GetWE(), 30000);
  EXPECT_EQ(target.GetAltitude(), altitude);
  EXPECT_EQ(target.GetYaw(), yaw);
  EXPECT_EQ(target.World, "Park");
  Rounds(2);
  EXPECT_EQ(guide_->CurrentWorld, "Park");

  // Along a crew bot's number: never over the link.
  Command("AnyWriteToBot,#2,Say,x");
  ASSERT_TRUE(Until([&] { return !Seen("Harbour", "[Host]", sim::TranscriptKind::Say).empty(); }, 10));
  EXPECT_THAT(Seen("Harbour", "[Host]", sim::TranscriptKind::Say), ElementsAre("x"));
  EXPECT_THAT(AllRecentLines(), Not(HasSubstr("- to client"))) << "nothing went over the link";
  EXPECT_THAT(AllRecentLines(), HasSubstr("- to Host - Say,x"));

  const TDateTime asked = clock_.UtcNow();
  Command("Warp,1000,-2000,,,Harbour");
  ASSERT_TRUE(Until([&] { return guide_->IsVisible() && guide_->CurrentWorld == "Harbour"; }, 30));
  // The loops do not stop at the first match, so each time is that of the last such entry; 0 means
  // there was none.
  TDateTime left = 0, entered = 0;
  for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
    if (e.kind == sim::TranscriptKind::Leave && e.actor == "[Guide]") left = e.time;
  for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Harbour"))
    if (e.kind == sim::TranscriptKind::Enter && e.actor == "[Guide]") entered = e.time;
  ASSERT_GT(left, 0);
  ASSERT_GT(entered, 0);
  // The guide may appear in the new world no sooner than one second after the command was given.
  EXPECT_GE((entered - asked) * 86400, 1.0);
  EXPECT_EQ(target.GetNS(), 1000);
  EXPECT_EQ(target.GetWE(), -2000);
  EXPECT_EQ(target.GetAltitude(), altitude);
}

TEST_F(LinkCrewTest, DownloadsAndClientDataWithoutAnyPasswordInTheLogs) {
  Start();
  ASSERT_TRUE(Until([&] { return LoggedIn(); }));
  TqvGetURL& downloads = Module().BotCentral()->Downloads();
  downloads.OnError = [this](TqvGetURL& d) {
    failures_.push_back(d.GetLastUrl() + " > " + d.GetLastFile() + " " + d.GetLastTag() + " " +
                        std::to_string(d.GetLastOwner()));
  };
  // The logs start before any password is sent, so that the command lines carrying them pass
  // through all three.
  for (const char* word : {"StartChatLog", "StartTecLog", "StartFulLog"}) Command(word);

  Command("Download,files/a b-c.zip");
  // Its error is reported before its worker ends: wait for both.
  ASSERT_TRUE(Until([&] { return failures_.size() == 1 && downloads.RunningCount() == 0; }, 30));
  EXPECT_EQ(failures_[0], "http://files/a b-c.zip > " + guide_->GetDownloadsDir() + "a+b.c.zip URL_WTB 1");

  Command("Download,x,..\\..\\y.txt");
  LinkRound();
  // The name with folders in it is refused before a request is queued, which is why the next
  // failure counted is the second and not the third.
  EXPECT_EQ(downloads.RequestCount() + downloads.RunningCount(), 0);
  EXPECT_THAT(AllRecentLines(), HasSubstr("is no plain file name"));

  const std::string local = dir_.Write("local.txt", "a local file");
  Command("Download,file://" + local);
  ASSERT_TRUE(Until([&] { return failures_.size() == 2; }, 30));
  Rounds(4);
  EXPECT_FALSE(std::filesystem::exists(guide_->GetDownloadsDir() + "local.txt"));

  // The central's client: a login alone keeps the stored password, a trailing comma clears it.
  Command("ClientPassword,Central-Pw-5");
  Command("ClientConnect,127.0.0.1," + std::to_string(closedPort_) + ",bob");
  LinkRound();
  TqvClient& central = *Module().BotCentral()->Client();
  EXPECT_EQ(central.GetLogin(), "bob");
  EXPECT_EQ(central.GetPassword(), "Central-Pw-5");
  Command("ClientConnect,127.0.0.1," + std::to_string(closedPort_) + ",bob,");
  LinkRound();
  EXPECT_EQ(central.GetPassword(), "");

  // Passwords on their way to other bots, over the link and within the crew.
  Command("CLWriteToBot,Host,ClPassword,Relay-Pw-6");
  Command("WriteToBot,Host,CitizenData,1001,DemoOwner,Crew-Pw-7");
  // Waiting for the password to arrive proves that it crossed the link in full, though the log
  // shows only asterisks.
  ASSERT_TRUE(Until([&] { return host_->Client()->GetPassword() == "Relay-Pw-6"; }, 10));
  qvtest::RawPeer& admin = Raw("admin", "Admin-Pw-3");
  admin.Send("ADA_new:Admin-Pw-3x,Bot;\r");
  ASSERT_TRUE(Until([&] { return Got(admin, "ARA_new:"); }, 10));
  for (const char* word : {"SaveChatLog", "SaveTecLog", "SaveFulLog"}) Command(word);
  Rounds(3);
  // Flushed before the files are read, so that lines still held in memory are searched too.
  Module().BotCentral()->FlushTecLog();

  std::string logs = AllRecentLines();
  for (const std::string& file : {guide_->GetLogFileName(), guide_->GetTecLogFileName(), guide_->GetFulLogFileName()}) {
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    logs += dir_.Read(std::filesystem::relative(file, dir_.Path()).string());
  }
  // Only files named LogTec.txt are added: the folder also holds the account file, which contains
  // passwords by design and would fail the search.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path()))
    if (entry.is_regular_file() && entry.path().filename() == "LogTec.txt")
      logs += dir_.Read(std::filesystem::relative(entry.path(), dir_.Path()).string());
  // The masked lines must be found first; otherwise an empty log would pass the search for secrets
  // below.
  EXPECT_THAT(logs, HasSubstr("- to client Host - ClPassword,********"));
  EXPECT_THAT(logs, HasSubstr("- to Host - CitizenData,1001,DemoOwner,********"));
  for (const std::string& secret : kSecrets) EXPECT_THAT(logs, Not(HasSubstr(secret))) << secret;
}

// The guide answers visitors and obeys its owners.
const char* kRolesDialogue =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Roles\r\nCANTDO=cannot\r\n"
    "[Owner]\r\ncmd={do_vanish}\r\nhear=vanish\r\nsay1=Gone.\r\n"
    "[All]\r\ncmd=\r\nhear=how are you\r\nsay1=Fine, thank you.\r\n";

// Adds a dialogue to the guide so that speech over the link can be answered, and a master whose
// standing is compared with that of plain users.
class LinkRolesTest : public LinkCrewTest {
 protected:
  LinkRolesTest()
      : LinkCrewTest("[Files]\r\nChatPath=.\\Chat\r\n", "Dialog=Roles\r\nLimitedHear=0\r\n") {
    // The base constructor has already made the module by now, so this file is in place for Start
    // but not earlier.
    dir_.Write("Chat/dialog0.txt", kRolesDialogue);
  }

  // The guide is in the Park and knows the master from the server's notices.
  void Ready() {
    Start();
    ASSERT_TRUE(Until([&] { return LoggedIn() && guide_->IsVisible(); }));
    Rounds(8);
    master_ = &Raw("master", "Master-Pw-9");
    // The guide judges a message by the roles it knows for the sender, so the master's notice must
    // have arrived before a test sends anything.
    ASSERT_TRUE(Until([&] { return guide_->ClientData->HasRole("master", "Master"); }));
  }
  // The transcript keeps every Leave, so a guide that vanished and came back counts as having left
  // too.
  bool InPark() const {
    return Seen("Park", "[Guide]", sim::TranscriptKind::Leave).empty() && guide_->IsInWorld();
  }

  qvtest::RawPeer* master_ = nullptr;
};

TEST_F(LinkRolesTest, AUsersSpeechIsAVisitorsAndObeysNoOwnerCommand) {
  Ready();
  // A precondition of the second row below: it tests a user's login that equals the owner's name
  // only as long as these agree.
  ASSERT_EQ(guide_->GetOwnerName(), "DemoOwner");
  // The second user bears the owner's name: the link still says it is a user.
  for (const auto& [login, password] : {std::pair<std::string, std::string>{"user", "User-Pw-8"},
                                        std::pair<std::string, std::string>{"DemoOwner", "Owner-Pw-10"}}) {
    SCOPED_TRACE(login);
    qvtest::RawPeer& user = Raw(login, password);
    user.Send("USU_Guide:Guide, how are you\r");
    // This answer shows that the guide hears the user, so silence after "vanish" means a refusal
    // and not a lost message.
    ASSERT_TRUE(Until([&] { return Got(user, "BCR_Guide:Fine, thank you."); }, 20)) << "heard and answered";
    user.Send("USU_Guide:Guide, vanish\r");
    Rounds(40);
    EXPECT_TRUE(InPark());
    EXPECT_FALSE(Got(user, "Gone."));
  }
}

TEST_F(LinkRolesTest, AMastersHearKeepsOwnerStanding) {
  Ready();
  // The same words the users sent above, but passed on by a master's Hear command, and so obeyed
  // as an owner's.
  master_->Send("BCW_Guide:Hear,Guide, vanish\r");
  ASSERT_TRUE(Until([&] { return !Seen("Park", "[Guide]", sim::TranscriptKind::Leave).empty(); }, 20));
  EXPECT_TRUE(Until([&] { return Got(*master_, "BCR_Guide:Gone."); }, 20));
}

}  // namespace
}  // namespace link_crew_test
}  // namespace qv
