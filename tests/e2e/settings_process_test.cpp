// The settings file as a user meets it: qvbot on copies of the demo folder,
// each edited in one odd way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ini_file.h"
#include "core/string_list.h"
#include "core/text.h"
#include "support/child_process.h"
#include "support/occurrences.h"
#include "support/temp_dir.h"

namespace settings_process_test {
namespace {

namespace fs = std::filesystem;
using qvtest::ChildProcess;
using qvtest::RunProgram;

using qvtest::Occurrences;

// Waits until process `pid` blocks `signal` (it takes its signals with sigwait).
// While a thread waits in sigtimedwait the kernel shows the waited signals as
// unblocked, so every thread is looked at: the main thread before its first
// wait, the others for as long as they live.
bool WaitUntilHeld(int pid, int signal) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (int i = 0; i < 30000; ++i) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The demo folder with `edit` applied to its settings file.
void DemoCopy(const qvtest::TempDir& home, const std::function<void(qv::TIniFile&)>& edit) {
  qvtest::CopySourceFolder("examples/demo", home.Path());
  qv::TIniFile ini(home.File("qvbot.ini"));
  edit(ini);
  ASSERT_TRUE(ini.UpdateFile());
}

TEST(SettingsProcessTest, AnUnreadableSettingsFileEndsTheStartAndStaysAsItIs) {
  qvtest::TempDir home;
  home.Write("qvbot.ini/mine.txt", "precious");  // a folder where the file should be
  home.Write("sim/universe.ini", "[Universe Demo]\r\nHost=localhost\r\nPort=5670\r\n");
  std::string err;
  EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path()}, nullptr, &err), 1);
  EXPECT_NE(err.find("<3>dtmSrvcQvlBot2: cannot read the settings file " + home.File("qvbot.ini") + ": Is a directory"),
            std::string::npos)
      << err;
  EXPECT_EQ(home.Read("qvbot.ini/mine.txt"), "precious");
}

// A settings file that is no single-byte text is never guessed at: the start
// ends with one line naming the file and what was found, and the file stays
// byte for byte as it was.
TEST(SettingsProcessTest, ASettingsFileThatIsNoTextEndsTheStartUntouched) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> make;  // from the demo's file
    std::string found;
  };
  auto utf16 = [](const std::string& text) {
    std::string out = "\xFF\xFE";
    for (char ch : text) out += std::string{ch, '\0'};
    return out;
  };
  const Case cases[] = {
      {"UTF-16", utf16, "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
      {"NUL", [](const std::string& text) {
         std::string out = text;
         out.insert(out.find("BotName=") + 10, 1, '\0');  // "Gu", NUL, "ide"
         return out;
       },
       "so it is no text ([Bot1] BotName)"},
      {"random bytes", [](const std::string&) {
         std::mt19937 random(1);
         std::string out(4096, ' ');
         for (char& ch : out) ch = static_cast<char>(random() & 0xFF);
         return out;
       },
       "so it is no text"},
  };
  for (const Case& c : cases) {
    qvtest::TempDir home;
    qvtest::CopySourceFolder("examples/demo", home.Path());
    const std::string bytes = c.make(home.Read("qvbot.ini"));
    home.Write("qvbot.ini", bytes);
    std::string err;
    EXPECT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "5"}, nullptr, &err), 1) << c.name;
    EXPECT_NE(err.find("<3>"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot read the settings file " + home.File("qvbot.ini") + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.found), std::string::npos) << err;
    EXPECT_EQ(home.Read("qvbot.ini"), bytes) << c.name;
  }
}

// Mode 000 stops only an unprivileged user: as the superuser the program runs
// as "nobody" on a folder that user owns.
TEST(SettingsProcessTest, ASettingsFileOfModeZeroIsNeverReplaced) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  const std::string original = home.Read("qvbot.ini");
  std::vector<std::string> command = {"--home", home.Path()};
  std::string exe = QVBOT_EXE;
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
    for (const auto& entry : fs::recursive_directory_iterator(home.Path())) lchown(entry.path().c_str(), 65534, 65534);
    ASSERT_EQ(lchown(home.Path().c_str(), 65534, 65534), 0);
    command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", QVBOT_EXE});
    exe = "/usr/bin/setpriv";
  }
  ASSERT_EQ(chmod(home.File("qvbot.ini").c_str(), 0), 0);
  std::string err;
  EXPECT_EQ(RunProgram(exe, command, nullptr, &err), 1) << err;
  EXPECT_NE(err.find("cannot read the settings file " + home.File("qvbot.ini") + ": Permission denied"),
            std::string::npos)
      << err;
  struct stat st {};
  ASSERT_EQ(stat(home.File("qvbot.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0u);
  chmod(home.File("qvbot.ini").c_str(), 0644);
  EXPECT_EQ(home.Read("qvbot.ini"), original);
}

TEST(SettingsProcessTest, HugeCountsStartAtOnceAndAddNoKeys) {
  qvtest::TempDir home;
  DemoCopy(home, [](qv::TIniFile& ini) {
    ini.WriteString("Dialogs", "Count", "2147483647");
    ini.WriteString("Dialogs", "DialogFile1", "dialog0.txt");
    ini.WriteString("Bot1", "AnnounceCount", "2147483647");
    ini.WriteString("Bot1", "Announce2147483647", "Welcome!");
  });
  ChildProcess p(QVBOT_EXE, {"--home", home.Path()});
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: started", 20000)) << p.Stderr();
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(10000), 0) << p.Stderr();
  qv::TIniFile ini(home.File("qvbot.ini"));
  qv::TStringList keys;
  ini.ReadSection("Dialogs", keys);
  EXPECT_EQ(keys.CommaText(), "DefaultDialog,Count,DialogFile1,Titles");
  ini.ReadSection("Bot1", keys);
  std::string announce;
  for (int i = 0; i < keys.Count(); ++i)
    if (qv::StartsText("Announce", keys[i]) && keys[i].size() > 8 && keys[i][8] >= '0' && keys[i][8] <= '9')
      announce += keys[i] + "=" + ini.ReadString("Bot1", keys[i], "?") + ";";
  EXPECT_EQ(announce, "Announce2147483647=;Announce1=Welcome!;");
}

TEST(SettingsProcessTest, AStopSentWhileTheSettingsAreReadEndsTheProcessRightAfterTheRead) {
  qvtest::TempDir home;
  DemoCopy(home, [](qv::TIniFile& ini) { ini.WriteString("Parameters", "BotCount", "1000"); });
  ChildProcess p(QVBOT_EXE, {"--home", home.Path()});
  // The service holds SIGTERM for itself just before the read; a signal sent
  // earlier would only kill it.
  ASSERT_TRUE(WaitUntilHeld(p.Pid(), SIGTERM)) << p.Stderr();
  p.Signal(SIGTERM);
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: started", 60000)) << p.Stderr();
  EXPECT_EQ(p.Wait(60000), 0) << p.Stderr();
  EXPECT_NE(p.Stderr().find("dtmSrvcQvlBot2: stopped"), std::string::npos);
  // No round ran after the read: not one bot asked for its universe.
  for (const char* log : {"User/Guide/_Logs/Log01Tech.txt", "User/Host/_Logs/Log02Tech.txt"})
    EXPECT_EQ(home.Read(log).find("requests login to"), std::string::npos) << log << "\n" << home.Read(log);
}

TEST(SettingsProcessTest, UnusableValuesAreNamedOnStandardErrorAndInTheTechnicalLog) {
  qvtest::TempDir home;
  DemoCopy(home, [](qv::TIniFile& ini) {
    ini.WriteString("Parameters", "BotCount", "two");
    ini.WriteString("Parameters", "TimerInterval", "fast");
    ini.WriteString("Bot1", "Port", "56x70");
  });
  // An inbox others may write: a warning too.
  fs::create_directories(home.File("DB2Bot"));
  fs::permissions(home.File("DB2Bot"), fs::perms::all);
  std::string err;
  ASSERT_EQ(RunProgram(QVBOT_EXE, {"--home", home.Path(), "--stop-after", "1"}, nullptr, &err), 0) << err;
  const std::string file = home.File("qvbot.ini");
  const std::string tecLog = home.Read("LogTec.txt");
  for (const std::string& line : {file + " [Parameters] BotCount=two: not a number, 3 taken instead",
                                  file + " [Parameters] TimerInterval=fast: not a number, 512 taken instead",
                                  file + " [Bot1] Port=56x70: not a number, 0 taken instead"}) {
    EXPECT_EQ(Occurrences(err, "<4>dtmSrvcQvlBot2: " + line + "\n"), 1) << line << "\n" << err;
    EXPECT_EQ(Occurrences(tecLog, line + "\r\n"), 1) << line << "\n" << tecLog;
  }
  EXPECT_EQ(Occurrences(err, "<4>dtmSrvcQvlBot2: Inbox folder " + home.File("DB2Bot") +
                                 " may be written by others than its owner"),
            1)
      << err;
}

TEST(SettingsProcessTest, AfterPauseAndContinueTheBotsLogAgain) {
  qvtest::TempDir home;
  qvtest::CopySourceFolder("examples/demo", home.Path());
  ChildProcess p(QVBOT_EXE, {"--home", home.Path()});
  auto entered = [&p](int times) {
    for (int i = 0; i < 100; ++i) {
      if (Occurrences(p.Stdout(), " Park ENTER [Guide]") >= times && Occurrences(p.Stdout(), " Harbour ENTER [Host]") >= times)
        return true;
      p.WaitForOutput("<never printed>", 200);
    }
    return false;
  };
  ASSERT_TRUE(entered(1)) << p.Stdout() << p.Stderr();
  p.Signal(SIGUSR1);
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: paused", 10000)) << p.Stderr();
  p.Signal(SIGUSR2);
  ASSERT_TRUE(p.WaitForOutput("dtmSrvcQvlBot2: continued", 10000)) << p.Stderr();
  ASSERT_TRUE(entered(2)) << p.Stdout() << p.Stderr();
  p.Signal(SIGTERM);
  ASSERT_EQ(p.Wait(10000), 0) << p.Stderr();
  for (const char* log : {"User/Guide/_Logs/Log01Tech.txt", "User/Host/_Logs/Log02Tech.txt"}) {
    const std::string text = home.Read(log);
    const size_t paused = text.find("TecLog ended.");
    ASSERT_NE(paused, std::string::npos) << log;
    const size_t reopened = text.find("TecLog started.", paused);
    ASSERT_NE(reopened, std::string::npos) << log << "\n" << text;
    EXPECT_NE(text.find("requests entry to", reopened), std::string::npos) << log << "\n" << text;
  }
}

}  // namespace
}  // namespace settings_process_test
