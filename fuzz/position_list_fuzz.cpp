// Position lists: any bytes as a script file, loaded by the bot; every line
// is then read as a To line, the bot is moved to it and its comment is
// forced. A To line keeps being one, with exactly the comment written, the
// bot's place stays defined, and lines that are none are never changed.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "script/action_script.h"
#include "support/sandbox.h"

namespace {

struct Crew {
  Crew() : clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope(clock), central(2, 512) {
    bot = std::make_unique<qv::TqvRoBot>(0, nullptr, &central, nullptr);
    bot->SetBotName("Guide");
  }
  qv::ManualClock clock;
  qv::ScopedClock scope;
  qv::TqvBotCentral central;
  std::unique_ptr<qv::TqvRoBot> bot;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Crew crew;
  qv::TqvRoBot& bot = *crew.bot;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qvfuzz::TempFolder folder("qvfuzz_positions");
  qv::AtomicWriteFile(folder.File("route.txt"), bytes);
  if (!bot.LoadScript(folder.File("route.txt"))) return 0;
  qv::TqvActionScript& script = *bot.ActionScript;
  const int count = script.Count();
  if (bot.MoveToToLine(-1) || bot.MoveToToLine(count) || !bot.GetToLineComment(count).empty()) std::abort();
  for (int i = 0; i < count && i < 2000; ++i) {
    const std::string before = script.Lines()[i];
    const std::string comment = bot.GetToLineComment(i);
    const bool isTo = bot.MoveToToLine(i);
    const qv::TqvUniState& place = *bot.TargetState;
    if (!std::isfinite(place.GetNSFloat()) || !std::isfinite(place.GetWEFloat()) || place.GetYaw() < 0 ||
        place.GetYaw() > 3599)
      std::abort();
    if (!isTo && !comment.empty()) std::abort();
    const bool written = bot.SetToLineComment(i, "note", true);
    if (written != isTo) std::abort();
    if (!isTo && script.Lines()[i] != before) std::abort();
    if (isTo && (bot.GetToLineComment(i) != "note" || !bot.MoveToToLine(i))) std::abort();
    // An unforced comment never replaces one.
    if (bot.SetToLineComment(i, "other", false)) std::abort();
  }
  return 0;
}
