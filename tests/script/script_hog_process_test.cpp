// One bot's script that would hold the service thread for many minutes (list
// sorts inside Suspend, no Do): the other bot still answers a visitor, and
// SIGTERM still stops the service.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/temp_dir.h"

namespace script_hog_process_test {
namespace {

// 65,536 lines shuffled and sorted 19,000 times: well over ten minutes in one
// slice without the time budget.
const char* const kHog =
    "[Head]\r\nType=Script\r\n[Settings]\r\nRun\r\n[Script]\r\n"
    "Var /s_a\r\nSListAdd /s_a \"some line of text\"\r\n%i = 0\r\n"
    "Label dbl\r\nSListAppend /s_a /s_a\r\nInc %i\r\nIfInt %i < 16 Goto dbl\r\n"
    "Say looping\r\n"
    "Label outer\r\nSuspend\r\n%k = 0\r\n"
    "Label loop\r\nInc %k\r\nSListShuffle /s_a\r\nSListSortNames /s_a\r\nIfInt %k < 19000 Goto loop\r\n"
    "Do\r\nGoto outer\r\nEnd\r\n";

const char* const kAnswer = "Harbour SAY [Host]: I'm fine, thank you Probe.";

TEST(ScriptHogProcessTest, AnotherBotAnswersAndTheServiceStopsWhileAScriptSortsWithoutEnd) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  home.Write("User/Guide/hog.txt", kHog);
  std::string ini = home.Read("qvbot.ini");
  const std::size_t bot1 = ini.find("BotName=Guide");
  ASSERT_NE(bot1, std::string::npos);
  const std::string nl = ini.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  ini.insert(bot1, "ScriptFile=hog.txt" + nl);
  home.Write("qvbot.ini", ini);
  std::string visitors = "+1 arrive Probe tourist Harbour 0.001n 0.001w 0a 0\n";
  for (int t = 4; t <= 60; t += 2) visitors += "+" + std::to_string(t) + " say Probe Host, how are you? " + std::to_string(t) + "\n";
  home.Write("sim/visitors.txt", visitors);

  qvtest::ChildProcess p(QVBOT_EXE, {"--home", home.Path()});
  ASSERT_TRUE(p.WaitForOutput("Park SAY [Guide]: looping", 40000)) << p.Stdout() << p.Stderr();
  const std::size_t looping = p.Stdout().find("Park SAY [Guide]: looping");
  // Two answers after the loop began (the output is read while waiting for a
  // text that never comes).
  for (int i = 0; i < 80 && qvtest::Occurrences(p.Stdout(), kAnswer, looping) < 2; ++i) p.WaitForOutput("\x01", 500);
  EXPECT_GE(qvtest::Occurrences(p.Stdout(), kAnswer, looping), 2) << p.Stdout();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(20000), 0) << p.Stderr();
  EXPECT_NE(p.Stderr().find("dtmSrvcQvlBot2: stopped"), std::string::npos) << p.Stderr();
}

}  // namespace
}  // namespace script_hog_process_test
