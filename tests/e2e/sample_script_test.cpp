// The acceptance script run by both bots of a crew in the simulated universe:
// each world's transcript holds what its bot said and whispered, in order,
// among the visitors' own lines; the two scripts keep their own state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "people/avatar_register.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace sample_script_test {
namespace {

// Runs one script file on two bots at once and compares the chat of both worlds with exact lists.
// The fixture builds the universe, a two-bot settings file and the script folder; the test then
// waits for both bots, brings two visitors into Park and notes how long each transcript is. From
// there only the manual clock and the visitors' lines drive the scripts. Chat turns the transcript
// entries after the noted position into plain strings, so order and wording are both checked.
class SampleScriptCrewTest : public qvtest::CrewTest {
 protected:
  SampleScriptCrewTest() {
    AddDemoUniverse({1001});
    // Both bots log in under citizen 1001 but stand in different worlds, which is what lets the
    // transcripts be told apart. Bot1 of the settings is Module().Bot(0) in the test.
    MakeModule("[Parameters]\r\nVersion=3.614\r\nBotCount=2\r\n"
               "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Park\r\n"
               "[Bot2]\r\nBotName=Host\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
               "Host=localhost\r\nPort=5670\r\nWorld=Harbour\r\n");
    qvtest::CopySourceFolder("fuzz/seeds/script_run", dir_.File("scripts"));
  }

  // The visitor enters Park whichever bot is passed, so the bot has to be the one standing there:
  // the wait ends only when its own register lists the new session. The session returned is what
  // Say and Whisper need later.
  int Visit(TqvRoBot* bot, const std::string& name, int citizen) {
    sim::VisitorPlan v;
    v.name = name;
    v.kind = sim::VisitorKind::Citizen;
    v.citizen = citizen;
    sim::EnterResult entered = driver_.Enter("Demo", "Park", v);
    EXPECT_EQ(entered.rc, 0);
    const int session = entered.session;
    EXPECT_GE(RunUntil([&] { return bot->Avatars->FindBySession(session, "Demo") != nullptr; }, 10), 0);
    return session;
  }

  // The world's chat since `from`: "name: text" said, "name -> name: text" whispered.
  std::vector<std::string> Chat(const std::string& world, size_t from) const {
    std::vector<std::string> out;
    const std::vector<sim::TranscriptEntry> transcript = driver_.Transcript("Demo", world);
    // A start at or past the end gives an empty list. Entries that are neither said nor whispered,
    // such as arrivals, are skipped.
    for (size_t i = from; i < transcript.size(); ++i) {
      const sim::TranscriptEntry& e = transcript[i];
      if (e.kind == sim::TranscriptKind::Say) out.push_back(e.actor + ": " + e.text);
      if (e.kind == sim::TranscriptKind::Whisper) out.push_back(e.actor + " -> " + e.target + ": " + e.text);
    }
    return out;
  }
};

TEST_F(SampleScriptCrewTest, BothWorldsHearTheirBotsLinesInOrder) {
  ASSERT_TRUE(Module().Start());
  TqvRoBot* guide = Module().Bot(0);
  TqvRoBot* host = Module().Bot(1);
  ASSERT_GE(RunUntil([&] { return guide->IsVisible() && host->IsVisible(); }, 30), 0);
  RunFor(4);
  const int joe = Visit(guide, "Joe", 2002);
  const int ann = Visit(guide, "Ann", 3003);
  // Taken after the visitors have come in and before the scripts load, so that only what follows
  // the loading is compared.
  const size_t parkFrom = driver_.Transcript("Demo", "Park").size();
  const size_t harbourFrom = driver_.Transcript("Demo", "Harbour").size();

  // Loading is enough here: no StartScript follows, yet the script's lines are expected.
  ASSERT_TRUE(guide->LoadScript(dir_.File("scripts/sample-script.txt")));
  ASSERT_TRUE(host->LoadScript(dir_.File("scripts/sample-script.txt")));
  // Counted from the loading, Joe speaks at 5 s, Ann whispers at 12 s and Joe speaks again at 25
  // s; the chat is read at 30 s. Changing one pause shifts the visitors' lines against the
  // script's own.
  RunFor(5);
  driver_.Say(joe, "hello there");
  RunFor(7);
  driver_.Whisper(ann, guide->SessionNumber, "hi");
  RunFor(13);
  driver_.Say(joe, "hello");  // the scripts have ended: no answer
  RunFor(5);

  EXPECT_EQ(Chat("Park", parkFrom), (std::vector<std::string>{
                                        "[Guide]: Ready.",
                                        "[Guide]: 2.5 rounds to 2",
                                        "[Guide]: Guide is listening.",
                                        "[Guide]: Welcome to the plaza.",
                                        "[Guide]: Say hello and I will answer.",
                                        "Joe: hello there",
                                        "[Guide]: Hi Joe!",
                                        "[Guide]: Intro delivered.",
                                        "[Guide]: Heartbeat: 1 visitor line(s), count 1",
                                        "Ann -> [Guide]: hi",
                                        "[Guide] -> Ann: I only answer to hello.",
                                        "[Guide]: Done counting.",
                                        "[Guide]: Error in line 21: no label nowhere",
                                        "Joe: hello",
                                    }));
  // Nobody visits Harbour, so its nine lines are Park's fourteen less Joe's two, Ann's one and the
  // two answers. The heartbeat shows the separate state: 0 visitor lines here against 1 in Park.
  EXPECT_EQ(Chat("Harbour", harbourFrom), (std::vector<std::string>{
                                              "[Host]: Ready.",
                                              "[Host]: 2.5 rounds to 2",
                                              "[Host]: Host is listening.",
                                              "[Host]: Welcome to the plaza.",
                                              "[Host]: Say hello and I will answer.",
                                              "[Host]: Intro delivered.",
                                              "[Host]: Heartbeat: 0 visitor line(s), count 1",
                                              "[Host]: Done counting.",
                                              "[Host]: Error in line 21: no label nowhere",
                                          }));
  // The error about the label is the last thing either script says, and neither may still be
  // running after it.
  EXPECT_FALSE(guide->ActionScript->Running);
  EXPECT_FALSE(host->ActionScript->Running);
}

}  // namespace
}  // namespace sample_script_test
}  // namespace qv
