// The demo crew talks: visitors' lines in the demo's own universe are
// answered from the demo dialogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "people/avatar_register.h"
#include "platform/aw/sim_driver.h"
#include "platform/aw/sim_universe_file.h"
#include "service/service_module.h"
#include "support/temp_dir.h"

namespace qv {
namespace demo_conversation_test {
namespace {

// Plays the demo crew in-process on a hand-driven clock. Start loads the demo's universe, brings
// the module up and lets one tourist in. Ask then speaks as that tourist and returns what the
// guide said in the next two seconds. Time moves only inside RunUntil, so the tests need no real
// waiting.
class DemoConversationTest : public ::testing::Test {
 protected:
  DemoConversationTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    qvtest::CopySourceFolder("examples/demo", dir_.Path());
  }
  // The module goes while the clock, driver and folder are still there; guide_ dangles from here
  // on.
  ~DemoConversationTest() override { module_.reset(); }

  void Start() {
    // The universe has to exist before the module starts, since the bots enter its worlds.
    ASSERT_TRUE(sim::LoadUniverseFile(driver_, dir_.File("sim/universe.ini")).empty());
    module_ = std::make_unique<TdtmSrvcQvlBot2>(dir_.Path());
    module_->OnEventLog = [](const std::string&) {};
    ASSERT_TRUE(module_->Start());
    guide_ = module_->Bot(0);
    RunUntil([&] { return guide_->IsVisible(); }, 30);
    ASSERT_TRUE(guide_->IsVisible());
    // A condition that is never true makes this a plain wait of four seconds.
    RunUntil([] { return false; }, 4);
    sim::VisitorPlan visitor;
    visitor.name = "Visitor";
    visitor.kind = sim::VisitorKind::Tourist;
    // No round runs after the entry, so the guide's greeting falls into the first Ask.
    sim::EnterResult entered = driver_.Enter("Demo", "Park", visitor);
    ASSERT_EQ(entered.rc, 0);
    visitor_ = entered.session;
  }

  // Gives up silently when the time is over, so a caller that needs the condition must check it
  // afterwards.
  template <class Condition>
  void RunUntil(Condition done, double seconds) {
    // TDateTime counts days, so a difference times 86400 is in seconds.
    TDateTime start = UtcNow();
    while (!done() && (UtcNow() - start) * 86400 < seconds) clock_.AdvanceMs(module_->RunRound());
  }

  // The guide's answers to a line said in the Park (and what it says meanwhile).
  std::vector<std::string> Ask(const std::string& line, bool whisper = false) {
    // Taken before speaking, so that earlier lines are not counted as answers.
    size_t before = driver_.Transcript("Demo", "Park").size();
    // An empty line only listens.
    if (!line.empty() && whisper) driver_.Whisper(visitor_, guide_->SessionNumber, line);
    if (!line.empty() && !whisper) driver_.Say(visitor_, line);
    RunUntil([] { return false; }, 2);
    std::vector<std::string> answers;
    std::vector<sim::TranscriptEntry> transcript = driver_.Transcript("Demo", "Park");
    for (size_t i = before; i < transcript.size(); ++i)
      if (transcript[i].actor == "[Guide]")
        answers.push_back((transcript[i].kind == sim::TranscriptKind::Whisper ? "(whisper) " : "") + transcript[i].text);
    return answers;
  }

  // Must stay declared before scope_, which is constructed from it.
  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  qvtest::TempDir dir_;
  std::unique_ptr<TdtmSrvcQvlBot2> module_;
  TqvRoBot* guide_ = nullptr;
  int visitor_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(DemoConversationTest, VisitorsAreGreetedAndAnswered) {
  Start();
  // The guide greets the visitor on arrival (SayHi), with one of the demo dialogue's hellos.
  Lines greeting = Ask("");
  ASSERT_EQ(greeting.size(), 1u);
  EXPECT_THAT(greeting[0], ::testing::AnyOf("Hi \"Visitor\"!", "Hello \"Visitor\", welcome!",
                                            "Hey \"Visitor\", nice to see you."));
  EXPECT_TRUE(guide_->Avatars->FindBySession(visitor_, "Demo") != nullptr);
  EXPECT_EQ(Ask("Hello!"), Lines{"Welcome to Park, Visitor!"});
  EXPECT_EQ(Ask("Guide, how are you?"), Lines{"I'm fine, thank you Visitor. And you?"});
  EXPECT_EQ(Ask("what time is it"), Lines{});  // not addressed to the guide
  // The clock began at 10:00 UTC, two hours ahead of VRT. At most about 42 seconds have passed by
  // now (30 + 4 + four Asks of 2), so the minute is still 00.
  EXPECT_EQ(Ask("Guide, what time is it?"), Lines{"It is 08:00 VRT."});
  EXPECT_EQ(Ask("Guide, who are you?"), Lines{"I am Guide, standing in Park. My boss is only DemoOwner 1001."});
  // A whisper needs no "Guide," in front, and is answered by whisper.
  EXPECT_EQ(Ask("how are you", true), Lines{"(whisper) I'm fine, thank you Visitor. And you?"});
  EXPECT_EQ(Ask("Guide, thanks"), Lines{"You're welcome, \"Visitor\"."});
  EXPECT_EQ(Ask("Guide, thanks"), Lines{});  // once a minute
  for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
}

}  // namespace
}  // namespace demo_conversation_test
}  // namespace qv
