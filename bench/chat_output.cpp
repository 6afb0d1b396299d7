// The bot's chat output queues as a script fills them. A run of short
// whispers to one person joins them in that person's buffer line: the time of
// a text should not grow with the texts before it (the per-text time stays
// flat from 1,000 to 16,000 texts). A long said text is cut into its lines
// at a cost of their own length: the time per character stays flat from
// 4 KB to 64 KB.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "people/chat_output.h"

namespace {

// A bot in a world where it may whisper, on the manual clock.
struct ChatBench {
  ChatBench() : clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope(clock), central(7, 512) {
    bot.WorldAttributes.SetText("SpeakRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\n");
    bot.SetLoggedIn(true);
    bot.SetInWorld(true);
    bot.SetVisible(true);
  }
  qv::ManualClock clock;
  qv::ScopedClock scope;
  qv::TqvBotCentral central;
  qv::TqvRoBot bot{0, nullptr, &central, nullptr};
};

// range(0) short texts whispered to one person; the time is per text.
void BM_WhisperRunToOnePerson(benchmark::State& state) {
  ChatBench b;
  const int texts = static_cast<int>(state.range(0));
  for (auto _ : state) {
    b.bot.Output->WhisperBuffer.Clear();
    for (int i = 0; i < texts; ++i) b.bot.Whisper(5, "Ann", "hi");
    benchmark::DoNotOptimize(b.bot.Output->WhisperBuffer[0].size());
  }
  state.SetItemsProcessed(state.iterations() * texts);
}
BENCHMARK(BM_WhisperRunToOnePerson)->Arg(1000)->Arg(4000)->Arg(16000);

// A said text of range(0) characters of words cut into its lines; the time is per character.
void BM_SayTextCutIntoLines(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0)))
    text += "word" + std::to_string(text.size() % 13) + (text.size() % 3 ? " " : ", ");
  text.resize(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    size_t total = 0;
    qv::ForEachChatLine(text, [&](const std::string& line) { total += line.size(); });
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SayTextCutIntoLines)->Arg(4096)->Arg(16384)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
