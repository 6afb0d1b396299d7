// Files a script names, in the simulated universe on the manual clock: a
// FIFO or a device given to Run is refused at once, the crew's rounds go on,
// and the bot's technical log names the file and why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bot/bot_log.h"
#include "bot/robot.h"
#include "core/file_io.h"
#include "core/string_list.h"
#include "platform/aw/sim_driver.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "support/crew_fixture.h"

namespace qv {
namespace named_files_test {
namespace {

const char* kCrewSettings =
    "[Parameters]\r\nVersion=3.614\r\nBotCount=1\r\n"
    "[Bot1]\r\nBotName=Guide\r\nUniverseName=Demo\r\nCitizenNumber=1001\r\nPrivilegePassword=?demo\r\n"
    "Host=localhost\r\nPort=5670\r\nWorld=Park\r\nTecLogToText=1\r\n";

class NamedFilesTest : public qvtest::CrewTest {
 protected:
  NamedFilesTest() {
    AddDemoUniverse({1001});
    MakeModule(kCrewSettings);
  }

  // What the guide said in the Park, in order.
  std::vector<std::string> Said() const {
    std::vector<std::string> out;
    for (const sim::TranscriptEntry& e : driver_.Transcript("Demo", "Park"))
      if (e.actor == "[Guide]" && e.kind == sim::TranscriptKind::Say) out.push_back(e.text);
    return out;
  }

  // In the lines still buffered or in those the log has written out already.
  bool InTecLog(TqvRoBot& bot, const std::string& part) const {
    const TStringList& lines = bot.TecLog.Buffer();
    for (int i = 0; i < lines.Count(); ++i)
      if (lines[i].find(part) != std::string::npos) return true;
    std::string written;
    return ReadFileBytes(bot.TecLog.FileName(), written) && written.find(part) != std::string::npos;
  }
};

TEST_F(NamedFilesTest, RunOfAFifoOrADeviceReturnsAtOnceAndTheCrewGoesOn) {
  ASSERT_TRUE(Module().Start());
  TqvRoBot& guide = *Module().Bot(0);
  ASSERT_GE(RunUntil([&] { return guide.IsVisible(); }, 30), 0);
  ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0600), 0);
  const struct {
    std::string target, logged;
  } cases[] = {
      {dir_.File("pipe"), "\"" + dir_.File("pipe") + "\" is not a regular file"},
      {"/dev/zero", "\"/dev/zero\" is not a regular file"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string word = "before" + std::to_string(++n);
    const std::string script = dir_.Write("hostile" + std::to_string(n) + ".txt",
                                          "[Head]\r\nType=Script\r\n[Script]\r\nSay " + word + "\r\nRun \"" +
                                              c.target + "\"\r\nSay after\r\nEnd\r\n");
    ASSERT_TRUE(guide.LoadScript(script));
    ASSERT_TRUE(guide.StartScript());
    // A blocked open would hold this very thread: the rounds returning is the proof.
    EXPECT_GE(RunUntil([&] { return InTecLog(guide, c.logged); }, 5), 0) << c.target;
    RunFor(2);
    const std::vector<std::string> said = Said();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), word) << "the script ends at the failed Run";
    EXPECT_TRUE(InTecLog(guide, "SCRIPT not found or invalid - RUN ")) << c.target;
  }
}

}  // namespace
}  // namespace named_files_test
}  // namespace qv
