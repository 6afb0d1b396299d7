// The acceptance script (a greeter with events, a timeout, lists, a text block
// and a queued error): on a bot tick by tick, and on a bot in the simulated
// universe, whose lines, whispers and error reports are timed from the tick
// that starts the script, every tick 512 ms after the last.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "people/avatar_register.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "script_bot.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"
#include "support/temp_dir.h"

namespace qv {
namespace sample_script_test {
namespace {

TEST(SampleScriptTest, RunsToItsEndWithTheQueuedErrorHandledInTheSameTick) {
  qvtest::ScriptBot b;
  qvtest::CopySourceFolder("fuzz/seeds/script_run", b.Folder().File("scripts"));
  b.Errors.clear();
  ASSERT_TRUE(b.Bot().LoadScript(b.Folder().File("scripts/sample-script.txt")));
  ASSERT_TRUE(b.Errors.empty());
  EXPECT_TRUE(b.Script().RunOnLoad);

  int tick = 0, errorTick = -1, oopsTick = -1, stopTick = -1;
  double line = -1, counted = 0;
  std::string label;
  b.Bot().OnScriptState = [&](int) {
    double count = 0;
    if (b.Script().Running && b.Script().GetNumValue("%count", count)) counted = std::max(counted, count);
    if (b.Script().Running && b.Script().LineBeingRun() == 49 && oopsTick < 0) {  // the Oops block's last line
      oopsTick = tick;
      line = b.Num("%e");
      label = b.Text("$l");
    }
  };
  for (; tick < 40 && stopTick < 0; ++tick) {
    size_t before = b.Errors.size();
    b.Tick();
    if (b.Errors.size() > before && errorTick < 0) errorTick = tick;
    if (tick > 0 && !b.Script().Running) stopTick = tick;
  }
  ASSERT_EQ(b.Errors.size(), 1u);
  EXPECT_EQ(b.Errors[0],
            "Action Script file sample-script.txt - error: LABEL not found - GOTO \"NOWHERE\" - error in line 21");
  // "SayText" ends the first slice, so the loop starts a tick later. Three
  // rounds of "Wait 5": the counting ends in the tick at 18.432 s with
  // "Else Say Done counting.", which ends that slice; the next tick's slice
  // leads on to the missing label.
  EXPECT_EQ(counted, 3);
  EXPECT_EQ(errorTick, 37);
  EXPECT_EQ(oopsTick, errorTick);
  EXPECT_EQ(line, 21);
  EXPECT_EQ(label, "nowhere");
  EXPECT_EQ(stopTick, errorTick + 1);  // End
  EXPECT_EQ(b.Script().Timeouts.Count(), 0);
}

// A visitor's line at a time after the script started.
struct VisitorLine {
  double at;  // seconds
  std::string who;
  bool whisper;
  std::string text;
};

// One bot, the Guide, alone in the Park, whose script is started once it
// stands visible and may speak.
class SampleScriptStageTest : public qvtest::CrewTest {
 protected:
  SampleScriptStageTest() {
    AddDemoUniverse({1001});
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n");
    qvtest::CopySourceFolder("fuzz/seeds/script_run", dir_.File("scripts"));
  }

  ~SampleScriptStageTest() override {
    if (guide_) guide_->SetOnBotMessage(nullptr);
  }

  void Start() {
    ASSERT_TRUE(Module().Start());
    guide_ = Module().Bot(0);
    ASSERT_GE(RunUntil([&] { return guide_->IsVisible(); }, 30), 0);
    RunFor(4);  // the speech hold-off after the entry has run down
  }

  int Visit(const std::string& name, int citizen) {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = sim::VisitorKind::Citizen;
    v.citizen = citizen;
    sim::EnterResult entered = driver_.Enter("Demo", "Park", v);
    EXPECT_EQ(entered.rc, 0);
    const int session = entered.session;
    EXPECT_GE(RunUntil([&] { return guide_->Avatars->FindBySession(session, "Demo") != nullptr; }, 10), 0);
    return session;
  }

  // Loads the script (it starts at the next tick, which is t = 0), plays the
  // visitors' lines as their times pass, and gives the bot's lines and script
  // error reports of the first `seconds`: "t.ttt SAY text", "t.ttt WHISPER name:
  // text", "t.ttt ERROR text"; at one time, errors come first (they are
  // reported before the tick's say step).
  std::vector<std::string> Play(const std::vector<VisitorLine>& visitors, double seconds) {
    struct Timed {
      double at;
      int order;
      std::string text;
    };
    std::vector<Timed> out;
    guide_->SetOnBotMessage([&](int, const std::string&, int, const std::string& text, const std::string&,
                                int category, TDateTime) {
      if (category == 20 && text.rfind("Action Script file ", 0) == 0) out.push_back({(clock_.UtcNow() - start_) * 86400, 0, "ERROR " + text});
    });
    EXPECT_TRUE(guide_->LoadScript(dir_.File("scripts/sample-script.txt")));
    start_ = clock_.UtcNow();
    const size_t seen = driver_.Transcript("Demo", "Park").size();
    size_t next = 0;
    while ((clock_.UtcNow() - start_) * 86400 < seconds) {
      for (; next < visitors.size() && (clock_.UtcNow() - start_) * 86400 >= visitors[next].at; ++next) {
        const VisitorLine& v = visitors[next];
        const int session = sessions_.at(v.who);
        if (v.whisper)
          driver_.Whisper(session, guide_->SessionNumber, v.text);
        else
          driver_.Say(session, v.text);
      }
      Round();
    }
    guide_->SetOnBotMessage(nullptr);
    const std::vector<sim::TranscriptEntry> transcript = driver_.Transcript("Demo", "Park");
    for (size_t i = seen; i < transcript.size(); ++i) {
      const sim::TranscriptEntry& e = transcript[i];
      if (e.actor != "[Guide]") continue;
      if (e.kind == sim::TranscriptKind::Say) out.push_back({(e.time - start_) * 86400, 1, "SAY " + e.text});
      if (e.kind == sim::TranscriptKind::Whisper)
        out.push_back({(e.time - start_) * 86400, 1, "WHISPER " + e.target + ": " + e.text});
    }
    std::stable_sort(out.begin(), out.end(), [](const Timed& a, const Timed& b) {
      const long long ma = std::llround(a.at * 1000), mb = std::llround(b.at * 1000);
      return ma != mb ? ma < mb : a.order < b.order;
    });
    std::vector<std::string> lines;
    for (const Timed& t : out) {
      char at[32];
      std::snprintf(at, sizeof at, "%.3f ", t.at);
      lines.push_back(at + t.text);
    }
    return lines;
  }

  TqvRoBot* guide_ = nullptr;
  TDateTime start_ = 0;
  std::map<std::string, int> sessions_;
};

const char* const kError =
    "ERROR Action Script file sample-script.txt - error: LABEL not found - GOTO \"NOWHERE\" - error in line 21";

TEST_F(SampleScriptStageTest, AloneTheBotSaysItsTranscriptAndStops) {
  Start();
  const std::vector<std::string> expected = {
      "0.000 SAY Ready.",
      "0.512 SAY 2.5 rounds to 2",
      "1.024 SAY Guide is listening.",
      "1.536 SAY Welcome to the plaza.",
      "3.584 SAY Say hello and I will answer.",
      "6.144 SAY Intro delivered.",  // the list ends 28 / 11 s after its last line
      "10.240 SAY Heartbeat: 0 visitor line(s), count 1",
      "18.432 SAY Done counting.",
      std::string("18.944 ") + kError,
      "18.944 SAY Error in line 21: no label nowhere",
  };
  EXPECT_EQ(Play({}, 30), expected);
  // End stopped the script at 19.456 s and reset it: nothing is bound any more.
  EXPECT_FALSE(guide_->ActionScript->Running);
  EXPECT_EQ(guide_->ActionScript->Timeouts.Count(), 0);
  double count = -1;
  EXPECT_TRUE(guide_->ActionScript->GetNumValue("%count", count));
  EXPECT_EQ(count, 0);
}

TEST_F(SampleScriptStageTest, VisitorsAreAnsweredOnTheirChannel) {
  Start();
  sessions_["Joe"] = Visit("Joe", 2002);
  sessions_["Ann"] = Visit("Ann", 3003);
  const std::vector<std::string> expected = {
      "0.000 SAY Ready.",
      "0.512 SAY 2.5 rounds to 2",
      "1.024 SAY Guide is listening.",
      "1.536 SAY Welcome to the plaza.",
      "3.584 SAY Say hello and I will answer.",
      "5.120 SAY Hi Joe!",
      "6.144 SAY Intro delivered.",
      "10.240 SAY Heartbeat: 1 visitor line(s), count 1",
      "12.288 WHISPER Ann: I only answer to hello.",
      "18.432 SAY Done counting.",
      std::string("18.944 ") + kError,
      "18.944 SAY Error in line 21: no label nowhere",
  };
  // Lines are played between ticks, so they are heard at the next one.
  EXPECT_EQ(Play({{5, "Joe", false, "hello there"}, {12, "Ann", true, "hi"}, {25, "Joe", false, "hello"}}, 30),
            expected);
}

// The fixture of the arithmetic and time-list commands, said in one line.
TEST_F(SampleScriptStageTest, TheMixedFixtureSaysItsLine) {
  Start();
  ASSERT_TRUE(guide_->LoadScript(dir_.Write(
      "mixed.txt",
      "[Head]\r\nType=Script\r\n[Settings]\r\nRun\r\n[Script]\r\nVar /t_x\r\nMod %a -1 12\r\nModOne %b 13 12\r\n"
      "StringFromReal $c 2.5 0\r\nRound %d 2.5\r\nSplitAtNumber $e $f $g abc-12.5def\r\nPolFromRec %h %i 0 -2\r\n"
      "TItemSet /t_x Joe=Smith x 0\r\nTItemGetValue /t_x JOE=SMITH $j\r\n"
      "SayConcat %a,\" \",%b,\" \",$c,\" \",%d,\" [\",$e,\"|\",$f,\"|\",$g,\"] \",%h,\" \",%i,\" \",$j\r\n"
      "Wait 3600\r\nEnd\r\n")));
  RunFor(2);
  std::vector<std::string> said;
  for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
    if (e.kind == sim::TranscriptKind::Say && e.actor == "[Guide]") said.push_back(e.text);
  EXPECT_EQ(said, std::vector<std::string>{"11 1 3 2 [abc|-12.5|def] 270 2 x"});
}

}  // namespace
}  // namespace sample_script_test
}  // namespace qv
