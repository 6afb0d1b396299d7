// Project files from outside, as a script handles them: loaded (any form),
// bounded, filtered, moved by each of the five moves onto targets at both ends
// of the coordinate range, saved and loaded again. Nothing may crash or read
// freed memory, a save must give back every object it wrote, and no move may
// lose an object. The only files are in a folder made here.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/exceptions.h"
#include "script/action_script.h"
#include "world/rwx_collection.h"

namespace {

// Made once, kept for the life of the process (never destroyed, so the exit
// handler that removes it can still read its name).
const std::string& ProjectFolder() {
  static const std::string* folder = [] {
    char name[] = "/tmp/qvprojectfuzzXXXXXX";
    if (!mkdtemp(name)) abort();
    auto* made = new std::string(name);
    atexit([] { std::filesystem::remove_all(ProjectFolder()); });
    return made;
  }();
  return *folder;
}

const char* const kProjectScript =
    "[Head]\r\nType=Script\r\n[Script]\r\n"
    "Var %r, %s, %n, %m, %a, %b, %c, %d, %e, %f, @h, @l\r\n"
    "ProjectLoad in.txt %r\r\n"
    "ProjectCount %n\r\n"
    "ProjectBounds %a %b %c %d %e %f %m\r\n"
    "ProjectBounds @h @l %m\r\n"
    "FilterModel \"w*, *.rwx, *a*\"\r\n"
    "FilterNorthWestHigh @h\r\n"
    "ResFromProjectFilter\r\n"
    "ProjectMoveMidBot \"2147483.647s 2147483.647w -21474836.48a 359.9\"\r\n"
    "ProjectMoveMidCen \"2147483.647n 2147483.647e 21474836.47a 90\"\r\n"
    "ProjectMoveMidTop \"0n 0w 0a\"\r\n"
    "ProjectMoveMid \"1.5n 2.5e 3a 271\"\r\n"
    "ProjectMove \"2147483.647n 2147483.647w 21474836.47a\"\r\n"
    "ProjectCount %m\r\n"
    "ProjectSave out.txt %s\r\n"
    "ResSavePropDump res.txt\r\n"
    "ProjectSavePropDump dump.txt\r\n"
    "Label idle\r\nWait 3600\r\nGoto idle\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(ProjectFolder() + "/in.txt", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    std::ofstream out(ProjectFolder() + "/project.txt", std::ios::binary | std::ios::trunc);
    out << kProjectScript;
  }
  qv::ManualClock clock(45352.5);
  qv::ScopedClock scope(clock);
  qv::TqvBotCentral central(7, 512);
  central.SetFileAccessRestricted(true);
  qv::TqvRoBot bot(0, nullptr, &central, nullptr);
  bot.SetScriptBaseDir(ProjectFolder());
  if (!bot.LoadScript(ProjectFolder() + "/project.txt") || !bot.StartScript()) abort();
  // Each yielding word ends a slice: enough slices to reach the idle loop.
  for (int slice = 0; slice < 40; ++slice) {
    try {
      bot.DoActionScript();
    } catch (const qv::Exception&) {
    }
  }
  qv::TqvActionScript& s = *bot.ActionScript;
  double loaded = 0, moved = 0, saved = -1;
  if (!s.GetNumValue("%n", loaded) || !s.GetNumValue("%m", moved) || !s.GetNumValue("%s", saved)) abort();
  if (moved != loaded) abort();  // moves never drop an object
  if (saved == 0) {
    qv::TStringList lines;
    lines.LoadFromFile(ProjectFolder() + "/out.txt");
    qv::TqvRWXCollection back;
    back.LoadObjectList(lines, false);
    if (back.Count() != bot.ProjectCollection().Count()) abort();
  }
  return 0;
}
