// A script file from outside: loaded, started and run on a bot for a bounded
// number of lines, with events raised and the clock moving. Nothing may crash,
// hang or read freed memory; the only files are in a folder made here.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/exceptions.h"
#include "script/action_script.h"
#include "script/script_events.h"

namespace {

// Made once, kept for the life of the process (never destroyed, so the exit
// handler that removes it can still read its name).
const std::string& RunFolder() {
  static const std::string* folder = [] {
    char name[] = "/tmp/qvscriptfuzzXXXXXX";
    if (!mkdtemp(name)) abort();
    auto* made = new std::string(name);
    atexit([] { std::filesystem::remove_all(RunFolder()); });
    return made;
  }();
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = RunFolder() + "/fuzz.txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qv::ManualClock clock(45352.5);
  qv::ScopedClock scope(clock);
  qv::TqvBotCentral central(7, 512);
  central.SetFileAccessRestricted(true);  // Run may load only files of the folder
  qv::TqvRoBot bot(0, nullptr, &central, nullptr);
  bot.SetScriptBaseDir(RunFolder());

  // The step bound: past it the script is stopped from inside its own run.
  int steps = 0;
  bot.OnScriptState = [&](int) {
    if (++steps == 20000) bot.StopScript();
  };
  if (!bot.LoadScript(path)) return 0;
  bot.StartScript();
  for (int round = 0; round < 12 && steps < 20000; ++round) {
    // A script's run-time fault (R of a huge value, an overflowing vector)
    // ends the step, as the bot's tick guard does; anything else escapes.
    try {
      bot.CheckASTimeout();
      bot.ActionScript->EventText = "hello";
      bot.PlayScript(qv::kEventOnChat);
      bot.DrainScriptEvents();
      bot.DoActionScript();
      bot.DrainScriptEvents();
    } catch (const qv::Exception&) {
    }
    clock.AdvanceMs(1500);
  }
  return 0;
}
