// The demo as a newcomer drives it: a copy of examples/demo with its own
// universe runner, so lines typed at the keyboard (as the tourist or as the
// owner) reach the crew, and the transcript the runner prints shows what the
// owner's commands, the guide's script and the demo's link account do.
#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/text.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_runner.h"
#include "platform/service/event_loop.h"
#include "service/service_module.h"
#include "support/raw_peer.h"
#include "support/temp_dir.h"

namespace qv {
namespace demo_reach_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Lines = std::vector<std::string>;

class DemoReachTest : public ::testing::Test {
 protected:
  DemoReachTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), port_(qvtest::FreePort()) {
    qvtest::CopySourceFolder("examples/demo", dir_.Path());
    // Only what the test types happens; the link gets a port of its own.
    std::filesystem::remove(dir_.File("sim/visitors.txt"));
    std::string ini = dir_.Read("qvbot.ini");
    ini = ReplaceAll(ini, "5671", std::to_string(port_));
    dir_.Write("qvbot.ini", ini);
  }
  ~DemoReachTest() override {
    module_.reset();
    runner_.reset();
  }

  void Start() {
    runner_ = std::make_unique<sim::Runner>(dir_.Path(), driver_, out_, err_);
    runner_->Start();
    module_ = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
    module_->OnEventLog = [](const std::string&) {};
    ASSERT_TRUE(module_->Start());
    guide_ = module_->Bot(0);
    Run([&] { return guide_->IsVisible(); }, 30);
    ASSERT_TRUE(guide_->IsVisible());
    Run([] { return false; }, 5);
  }

  // Rounds with the universe's runner stepping after each, as qvbot runs them.
  template <class Condition>
  bool Run(Condition done, double seconds) {
    const TDateTime start = UtcNow();
    while (!done()) {
      if ((UtcNow() - start) * 86400 > seconds) return false;
      // With a link peer, the sockets get a moment to carry what is on its way.
      if (!peers_.empty()) module_->Loop().Pump(3);
      clock_.AdvanceMs(module_->RunRound());
      runner_->Step();
      for (qvtest::RawPeer* peer : peers_) peer->Poll();
    }
    return true;
  }

  // The transcript lines printed since the last call, without their times.
  Lines Printed() {
    Lines lines;
    std::istringstream in(out_.str());
    out_.str("");
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 11 ? line.substr(11) : line);
    return lines;
  }

  // Types a line at the keyboard and gives the crew `seconds` to answer.
  Lines Type(const std::string& line, double seconds = 3) {
    Printed();
    runner_->Type(line);
    Run([] { return false; }, seconds);
    return Printed();
  }

  // Whether a printed line holds the text, within the time given.
  bool Until(const std::string& text, double seconds) {
    return Run([&] { return out_.str().find(text) != std::string::npos; }, seconds);
  }

  // The models of the Park's objects.
  std::vector<std::string> ParkModels() const {
    std::vector<std::string> models;
    for (const sim::SimObject& o : driver_.Objects("Demo", "Park")) models.push_back(o.model);
    return models;
  }

  // The owner at the keyboard, in the Park.
  void AsOwner() {
    Type("/as DemoOwner", 1);
    Type("hello", 2);
    ASSERT_NE(InPark("DemoOwner"), nullptr);
  }

  const sim::Avatar* InPark(const std::string& name) {
    const sim::World* park = driver_.platform().UniverseByName("Demo")->FindWorld("Park");
    for (const sim::Avatar& a : park->avatars)
      if (a.name == name) return &a;
    return nullptr;
  }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  qvtest::TempDir dir_;
  int port_;
  std::ostringstream out_, err_;
  std::unique_ptr<sim::Runner> runner_;
  std::unique_ptr<TdtmSrvcQvlBot2> module_;
  TqvRoBot* guide_ = nullptr;
  std::vector<qvtest::RawPeer*> peers_;
};

TEST_F(DemoReachTest, AtTheKeyboardTheOwnerCommandsAndWhispersWhereTheTouristIsAskedToFetchTheBoss) {
  Start();
  Printed();
  // The tourist's owner command gets the dialogue's answer for it.
  // (The first answer follows the guide's greeting of the newcomer on the same line.)
  EXPECT_THAT(Type("Guide, come here"), Contains(HasSubstr("Please ask my boss, \"Guest\".")));
  EXPECT_THAT(Type("Guide, who is your boss?"), Contains("Park SAY [Guide]: I work for my owner, \"Guest\"."));

  // The owner takes the tourist's place and the guide obeys.
  const sim::Avatar* guest = InPark("\"Guest\"");
  ASSERT_NE(guest, nullptr);
  const int guestX = guest->x, guestZ = guest->z;
  Lines as = Type("/as DemoOwner", 1);
  EXPECT_THAT(as, Contains("Park LEAVE \"Guest\""));
  EXPECT_THAT(as, Contains("Park ENTER DemoOwner"));
  const sim::Avatar* owner = InPark("DemoOwner");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->x, guestX);
  EXPECT_EQ(owner->z, guestZ);
  // Stepped aside (as the owner's own browser could), it calls the guide over.
  driver_.Move(owner->session, owner->x + 800, owner->y, owner->z + 600, owner->yaw);
  Run([] { return false; }, 1);
  const sim::Avatar* guideAvatar = InPark("[Guide]");
  ASSERT_NE(guideAvatar, nullptr);
  const double before = std::hypot(guideAvatar->x - owner->x - 800.0, guideAvatar->z - owner->z - 600.0);
  EXPECT_THAT(Type("Guide, come here", 10), Contains("Park SAY [Guide]: On my way, DemoOwner."));
  owner = InPark("DemoOwner");
  guideAvatar = InPark("[Guide]");
  ASSERT_NE(owner, nullptr);
  ASSERT_NE(guideAvatar, nullptr);
  EXPECT_LT(std::hypot(guideAvatar->x - owner->x, guideAvatar->z - owner->z), before / 2) << "the guide came";
  EXPECT_THAT(Type("Guide, who is your boss?"), Contains("Park SAY [Guide]: You are, DemoOwner."));

  EXPECT_THAT(Type("/whisper Guide hello"),
              Contains("Park WHISPER [Guide] -> DemoOwner: Welcome to Park, DemoOwner!"));
  EXPECT_THAT(err_.str(), Not(HasSubstr("<4>")));
  for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
}

TEST_F(DemoReachTest, TheOwnersChatCommandsBuildPlayTriviaSurveyPlayMusicAndWalkARoute) {
  Start();
  AsOwner();
  struct Step {
    const char* typed;
    std::vector<const char*> answers;  // in this order, each within a minute
  };
  const Step steps[] = {
      {"Guide, plant tree01.rwx", {"[Guide]: Planting tree01.rwx where I stand."}},
      {"Guide, use model fountain.rwx", {"[Guide]: The model is fountain.rwx, at "}},
      {"Guide, put it at 0.010n 0.010w 0a 90", {"[Guide]: It goes to 0.010n 0.010w"}},
      {"Guide, build it", {"[Guide]: Building fountain.rwx."}},
      {"Guide, survey here", {"[Guide]: Surveying the objects around cell ",
                              "[Guide]: DemoOwner, the survey around me is complete."}},
      {"Guide, start a trivia game", {"[Guide]: Right away, DemoOwner.", "?"}},
      {"Guide, stop the trivia", {"[Guide]: The game is over."}},
      {"Guide, set up the speakers", {"[Guide]: The speakers of park.qsp are set up."}},
      {"Guide, play music", {"[Guide]: Playing song 1: Morning in the Park."}},
      {"Guide, load the route", {"[Guide]: route.txt is loaded: say \"walk the route\"."}},
      {"Guide, walk the route", {"[Guide]: Off I go.", "[Guide]: This is the fountain.",
                                 "[Guide]: And this is the bench."}},
      {"Guide, load the chess script", {"[Guide]: chess.txt is loaded.", "[Guide]: I keep a chess board"}},
  };
  for (const Step& step : steps) {
    Printed();
    runner_->Type(step.typed);
    std::string seen;
    for (const char* answer : step.answers) {
      const bool found = Run([&] {
        seen += out_.str();
        out_.str("");
        return seen.find(answer) != std::string::npos;
      }, 60);
      EXPECT_TRUE(found) << step.typed << ": no \"" << answer << "\" in\n" << seen;
      if (found) seen.erase(0, seen.find(answer) + std::string(answer).size());
    }
    Run([] { return false; }, 2);
  }
  // What was built stands in the Park: the planted tree, the fountain, the two speakers playing.
  EXPECT_THAT(ParkModels(), Contains("tree01.rwx"));
  EXPECT_THAT(ParkModels(), Contains("fountain.rwx"));
  std::vector<std::string> playing;
  for (const sim::SimObject& o : driver_.Objects("Demo", "Park"))
    if (o.model == "speaker.rwx") playing.push_back(o.description);
  EXPECT_THAT(playing, ElementsAre("midi 1: Morning in the Park", "midi 1: Morning in the Park"));
  EXPECT_THAT(Type("Guide, stop the music", 5), Contains("Park SAY [Guide]: The music stops."));
  EXPECT_THAT(ParkModels(), Not(Contains("speaker.rwx")));
  EXPECT_THAT(Type("Guide, take it away", 5), Contains("Park SAY [Guide]: It is gone."));
  EXPECT_THAT(ParkModels(), Not(Contains("fountain.rwx")));
  for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
}

// The guide's examples of logs and turns, in the order a newcomer tries them:
// each answers with what it did or what it needs, never a bare refusal.
TEST_F(DemoReachTest, TheLogAndTurnExamplesSayWhatTheyDidOrNeed) {
  Start();
  AsOwner();
  struct Step {
    const char* typed;
    const char* answer;
  };
  const Step steps[] = {
      {"Guide, start log", "Park SAY [Guide]: My chat log runs already."},
      {"Guide, stop log", "Park SAY [Guide]: Chat log stopped."},
      {"Guide, stop log", "Park SAY [Guide]: My chat log is off already."},
      {"Guide, start log", "Park SAY [Guide]: Chat log started."},
      {"Guide, turn left", "Park SAY [Guide]: How far, DemoOwner? Say \"turn left 90\"."},
      {"Guide, turn right", "Park SAY [Guide]: How far, DemoOwner? Say \"turn right 90\"."},
      {"Guide, turn left 90", "Park SAY [Guide]: Turning left."},
      {"Guide, turn right", "Park SAY [Guide]: Turning right."},
      {"Guide, turn right 90", "Park SAY [Guide]: Turning right."},
  };
  const int yaw = guide_->TargetState->GetYaw();
  for (const Step& s : steps) EXPECT_THAT(Type(s.typed, 5), Contains(HasSubstr(s.answer))) << s.typed;
  // Left 90, then right by the angle kept, then right 90: a quarter to the right in all.
  EXPECT_EQ(guide_->TargetState->GetYaw(), (yaw + 3600 - 900) % 3600);
}

TEST_F(DemoReachTest, TheFollowedPersonAndTheOthersReachTheirOwnSections) {
  Start();
  AsOwner();
  sim::VisitorPlan ann;
  ann.name = "Ann";
  ann.kind = sim::VisitorKind::Citizen;
  ann.citizen = 1002;
  ann.z = 1000;
  const sim::EnterResult entered = driver_.Enter("Demo", "Park", ann);
  ASSERT_EQ(entered.rc, 0);
  Run([] { return false; }, 3);
  EXPECT_THAT(Type("Guide, follow Ann"), Contains("Park SAY [Guide]: I follow them now, DemoOwner."));
  Printed();
  driver_.Say(entered.session, "wait");
  Run([] { return false; }, 3);
  EXPECT_THAT(Printed(), Contains("Park SAY [Guide]: I'm still with you, Ann."));
  driver_.Say(entered.session, "Guide, who is your boss?");
  Run([] { return false; }, 3);
  EXPECT_THAT(Printed(), Contains("Park SAY [Guide]: I work for my owner, Ann."));
  // The owner's "wait" is not the followed person's.
  EXPECT_THAT(Type("wait"), Not(Contains(HasSubstr("still with you"))));
  driver_.Say(entered.session, "Guide, build it");
  Run([] { return false; }, 3);
  EXPECT_THAT(Printed(), Contains("Park SAY [Guide]: Please ask my boss, Ann."));
}

TEST_F(DemoReachTest, TheGuidesScriptKeepsAChessBoardWithTheRefereeAndRemindsOnATimer) {
  Start();
  // Its first line waited for the world: it is in the transcript, after the entry.
  const std::vector<sim::TranscriptEntry> first = driver_.Transcript("Demo", "Park");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().actor, "[Guide]");
  std::vector<std::string> said;
  for (const sim::TranscriptEntry& e : first) said.push_back(e.text);
  EXPECT_THAT(said, Contains("I keep a chess board: say \"Guide, chess e2 e4\" to move a piece."));

  struct Move {
    const char* typed;
    const char* answer;
  };
  const Move moves[] = {
      {"Guide, chess e2 e4", "Chess: 1. WP e2-e4"},
      {"Guide, chess e7 e4", "Park SAY [Guide]: Chess: that move is not allowed ("},
      {"Guide, chess e7 e5", "Park SAY [Guide]: Chess: 2. BP e7-e5"},
      {"Guide, chess new", "Park SAY [Guide]: Chess: a new board, white to move."},
  };
  for (const Move& m : moves) EXPECT_THAT(Type(m.typed), Contains(HasSubstr(m.answer))) << m.typed;

  // Five minutes after its start the timer reminds the Park, and again five minutes later.
  ASSERT_TRUE(Until("Park SAY [Guide]: Chess, anyone?", 5 * 60));
  Printed();
  EXPECT_FALSE(Until("Park SAY [Guide]: Chess, anyone?", 4 * 60));
  EXPECT_TRUE(Until("Park SAY [Guide]: Chess, anyone?", 90));
  for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
}

TEST_F(DemoReachTest, TheDemoLinkAccountLogsInOnTheLoopbackAndCommandsTheGuide) {
  Start();
  qvtest::RawPeer peer(port_);
  ASSERT_TRUE(peer.Connected());
  peers_.push_back(&peer);
  auto got = [&](const std::string& part) {
    return Run([&] {
      for (const std::string& line : peer.Lines())
        if (line.find(part) != std::string::npos) return true;
      return false;
    }, 20);
  };
  ASSERT_TRUE(got("send login:"));
  peer.Send("demo\r");
  ASSERT_TRUE(got("send password:"));
  peer.Send("demo-only-link-pw\r");
  ASSERT_TRUE(got("protocols: Master :)"));
  // The guide's own client is logged in as a bot, the demo account as a master.
  EXPECT_TRUE(got("XSA_Guide,Bot:"));
  EXPECT_TRUE(got("XSA_demo,Master:"));
  Printed();
  peer.Send("BCW_Guide:Say,Hello from the link\r");
  EXPECT_TRUE(Until("Park SAY [Guide]: Hello from the link", 20));
  peers_.clear();
}

}  // namespace
}  // namespace demo_reach_test
}  // namespace qv
