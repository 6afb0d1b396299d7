// Auto-eject lists: any bytes read as name=value lines; every duration reads
// within the week's limit, and a bot checking people against the list queues
// at most one ejection each, never longer than a week.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "people/avatar.h"
#include "people/ejections.h"
#include "people/presence.h"

// Loads the input into a bot's auto-eject list under a clock set to one fixed time, then tests it
// from two sides. The first loop reads the duration in each entry directly; the second runs four
// made-up people through the bot's own check and inspects what it queued. A broken limit aborts
// the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::ManualClock clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  const std::string text(reinterpret_cast<const char*>(data), size);

  qv::TqvRoBot bot(0, nullptr, nullptr, nullptr);
  bot.SetApplyEject(true);
  // A reference, so SetText fills the bot's own list and not a copy.
  qv::TStringList& list = bot.Presence->AutoEjectList;
  list.SetText(text);
  for (int i = 0; i < list.Count(); ++i) {
    std::string rest, duration;
    qv::SplitAtFirst(list.ValueFromIndex(i), ",", rest, duration, 1);
    std::int64_t seconds = 0;
    if (qv::ReadEjectDuration(duration, qv::VrtNow(), seconds) && seconds > qv::kMaxEjectSeconds) std::abort();
  }

  const char* names[] = {"Ann", "\"Tina\"", "[Robo]", "\"\""};
  for (int i = 0; i < 4; ++i) {
    auto person = qv::TqvAvatar::CreateFromEvent(10 + i, 0, "Park", names[i], 0, 0, 0, 0, 0, 0, 0, "Demo",
                                                 i == 0 ? 1002 : 0, 0, 0, 500);
    // Emptied for each person, so the count below belongs to this one alone.
    bot.Presence->EjectQueue.Clear();
    bool queued = bot.CheckAutoEject(person.get());
    // The second test catches a false answer with two entries queued, where the first compares
    // false with false and passes.
    if (queued != (bot.Presence->EjectQueue.Count() == 1) || bot.Presence->EjectQueue.Count() > 1) std::abort();
    if (queued) {
      std::string rest, session, seconds;
      qv::SplitAtFirst(bot.Presence->EjectQueue[0], " ", rest, session, 1);
      qv::SplitAtFirst(rest, " ", rest, seconds, 1);
      // Unreadable seconds become -1 and so fail the lower bound below.
      std::int64_t s = qv::StrToInt64Def(seconds, -1);
      if (s < 1 || s > qv::kMaxEjectSeconds) std::abort();
    }
  }
  return 0;
}
