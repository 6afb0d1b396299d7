// The bot's command-channel interpreter: the three passes over a list of
// command lines (settings first, then "Reset", then the lines in order until
// the list is empty or a command ends the pass), the settings words and the
// words of flow and session. The other families of words live in their own
// files (command_channel.h).
#include "link/command_channel.h"

#include <deque>
#include <exception>
#include <memory>

#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "world/rwx.h"

namespace qv {

TqvCommandLine ParseCommandLine(const std::string& line) {
  TqvCommandLine parsed;
  parsed.Line = line;
  std::string rest, sender;
  SplitAtFirst(line, ",", rest, sender, 0);
  parsed.Sender = Trim(sender);
  SplitAtFirst(parsed.Sender, "_", parsed.Requester, parsed.Source, 0);
  parsed.IsDB = parsed.Source == "DB";
  parsed.IsBOT = parsed.Source == "BOT";
  parsed.IsCL = parsed.Source == "CL";
  std::string word;
  SplitAtFirst(rest, ",", parsed.Args, word, 0);
  parsed.Word = Trim(word);
  return parsed;
}

bool IsSettingsWord(const std::string& word) {
  for (const char* setting : {"NotifyOn", "NotifyOff", "BuildRate", "BotRadius", "WorldBoundary"})
    if (SameText(word, setting)) return true;
  return false;
}

namespace {

// A pass runs at most this many lines; the rest wait for the next tick, so
// lines that keep feeding their own list cannot hold the bot's tick.
constexpr int kMaxLinesPerPass = 10000;

// A line taken off its list, with its attached object.
struct TakenLine {
  std::string text;
  std::unique_ptr<TObject> object;
};

// Every line of the list, in order; the list is left empty. Taken from the
// back, so each take costs the same however long the list.
std::deque<TakenLine> TakeAll(TStringList& list) {
  std::deque<TakenLine> lines;
  for (int i = list.Count() - 1; i >= 0; --i) {
    std::string text = list[i];
    lines.push_front(TakenLine{std::move(text), std::unique_ptr<TObject>(list.Extract(i))});
  }
  return lines;
}

// Appends the lines to the list, which takes their objects over.
void AddAll(TStringList& list, std::deque<TakenLine>& lines) {
  for (TakenLine& line : lines) list.AddObject(line.text, line.object.release());
  lines.clear();
}

// Puts lines back in front of what the list holds now.
void PutBackInFront(TStringList& list, std::deque<TakenLine>& lines) {
  if (lines.empty()) return;
  std::deque<TakenLine> later = TakeAll(list);
  AddAll(list, lines);
  AddAll(list, later);
}

// value × scale to the nearest integer; false (nothing stored) for a text that
// is no number or a result beyond 32 bits.
bool ScaledSetting(const std::string& text, double scale, std::int32_t& value) {
  double number = 0;
  if (!TryStrToFloat(Trim(text), number)) return false;
  try {
    value = Round32(number * scale);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void ApplySetting(TqvRoBot& bot, const TqvCommandLine& line) {
  const std::string& word = line.Word;
  if (SameText(word, "NotifyOn")) {
    bot.SetNotifyOn(true);
  } else if (SameText(word, "NotifyOff")) {
    bot.SetNotifyOn(false);
  } else if (SameText(word, "BuildRate")) {
    bot.SetBuildRate(StrToIntDef(Trim(line.Args), 10));
  } else if (SameText(word, "BotRadius")) {
    ScaledSetting(line.Args, 100, bot.BotRadius);
  } else if (SameText(word, "WorldBoundary")) {
    ScaledSetting(line.Args, 1000, bot.WorldBoundary);
  }
}

// Pass 1: the settings lines, from any source, take effect and leave the list.
void RunSettings(TqvRoBot& bot, TStringList& list) {
  bool any = false;
  for (int i = 0; i < list.Count() && !any; ++i) any = IsSettingsWord(ParseCommandLine(list[i]).Word);
  if (!any) return;
  std::deque<TakenLine> lines = TakeAll(list);
  std::deque<TakenLine> kept;
  for (TakenLine& line : lines) {
    const TqvCommandLine parsed = ParseCommandLine(line.text);
    if (IsSettingsWord(parsed.Word))
      ApplySetting(bot, parsed);
    else
      kept.push_back(std::move(line));
  }
  AddAll(list, kept);
}

// Ends the command-channel jobs: a "Reset" line and whatever stood before it.
void ResetJobs(TqvRoBot& bot) {
  bot.ResetWorldJobs();
  bot.SetTaskLine("");
  bot.SetScanning(false);
  bot.SetTrashAfterScan(false);
  bot.SetTrashRunning(false);
}

// Pass 2: the jobs are reset once, and every line up to the last "Reset" is dropped unrun.
void RunReset(TqvRoBot& bot, TStringList& list) {
  int last = -1;
  for (int i = 0; i < list.Count(); ++i)
    if (SameText(list[i], "Reset")) last = i;
  if (last < 0) return;
  ResetJobs(bot);
  std::deque<TakenLine> lines = TakeAll(list);
  lines.erase(lines.begin(), lines.begin() + last + 1);
  AddAll(list, lines);
}

// The words of flow and session; true when the word is one of them.
bool RunFlowCommand(TqvRoBot& bot, const TqvCommandLine& line, bool& stop) {
  const std::string& word = line.Word;
  if (SameText(word, "Break")) {
    stop = true;
  } else if (SameText(word, "Terminate")) {
    // Accepted and consumed.
  } else if (SameText(word, "Enter")) {
    bot.SetTaskLine("");
    bot.SetScanning(false);
    bot.TargetState->SetLevel(BotStateWorldVisible);
    if (bot.IsInWorld()) bot.ExpelRequest = true;
    if (bot.GetOwnerCitizen() > 0) bot.ScheduleApply(true, BotStateWorldVisible, VrtNow() + kOneSecond);
    stop = true;
  } else if (SameText(word, "Exit")) {
    const int level = bot.TargetState->GetLevel();
    if (level == BotStateWorldInvisible || level == BotStateWorldVisible)
      bot.TargetState->SetLevel(BotStateUniverse);
    if (bot.IsInWorld()) {
      bot.SetTaskLine("");
      bot.SetScanning(false);
      bot.ExpelRequest = true;
      stop = true;
    }
  } else if (SameText(word, "Void")) {
    bot.TargetState->SetLevel(BotStateVoid);
    if (bot.IsLoggedIn()) {
      bot.SetTaskLine("");
      bot.SetScanning(false);
      bot.DestroyRequest = true;
      stop = true;
    }
  } else {
    return false;
  }
  return true;
}

void RunLine(TqvRoBot& bot, const TqvCommandLine& line, TObject* object, bool& stop) {
  if (line.Word.empty()) return;
  if (RunFlowCommand(bot, line, stop)) return;
  if (RunObjectCommand(bot, line, dynamic_cast<TqvRWXTandem*>(object), stop)) return;
  if (RunWorldAttributeCommand(bot, line, stop)) return;
  // Any other word does nothing; the line is consumed all the same.
  RunSteeringCommand(bot, line, object, stop);
}

// Pass 3: the lines in order until the list is empty or a line ends the pass.
// Each line leaves the list before it runs, so a line whose command fails
// never stands in the way of the next ones. Lines the running commands add to
// this list (a bot's lines to itself) run in the same pass.
void RunLines(TqvRoBot& bot, TStringList& list) {
  std::deque<TakenLine> pending = TakeAll(list);
  bool stop = false;
  int run = 0;
  try {
    while (!stop) {
      if (pending.empty()) {
        if (list.Empty()) break;
        pending = TakeAll(list);
      }
      if (run == kMaxLinesPerPass) {
        bot.LogTechMessage(Format("%d command lines run in one pass; the other %d wait for the next tick",
                                  kMaxLinesPerPass, static_cast<int>(pending.size()) + list.Count()));
        break;
      }
      TakenLine line = std::move(pending.front());
      pending.pop_front();
      ++run;
      RunLine(bot, ParseCommandLine(line.text), line.object.get(), stop);
      // The first line always runs; while a scan runs or the session is
      // suspended, nothing after it.
      if (!stop && bot.IsBusy()) stop = true;
    }
  } catch (...) {
    PutBackInFront(list, pending);
    throw;
  }
  PutBackInFront(list, pending);
}

}  // namespace

void TqvRoBot::DoDBScript(TStringList& list) {
  // Runs twice in every tick of every bot, nearly always with nothing to do.
  if (list.Empty()) return;
  RunSettings(*this, list);
  RunReset(*this, list);
  RunLines(*this, list);
}

}  // namespace qv
