// The bot's side of the command channel: command lines, link clients, job
// completion checks and report files.
#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "link/bot_tasks.h"

namespace qv {

// Until the command-channel interpreter exists, its lines are dropped.
void TqvRoBot::DoDBScript(TStringList& list) { list.Clear(); }

void TqvRoBot::ScanClients() { ScanClientsRequested = false; }

void TqvRoBot::CheckWorldJobsDone() {}

bool TqvRoBot::IsNotifyOn() const { return Tasks && Tasks->NotifyOn; }

void TqvRoBot::SetNotifyOn(bool on) {
  if (Tasks) Tasks->NotifyOn = on;
}

const std::string& TqvRoBot::GetTaskLine() const {
  static const std::string kNone;
  return Tasks ? Tasks->TaskLine : kNone;
}

void TqvRoBot::SetTaskLine(const std::string& line) {
  if (Tasks) Tasks->TaskLine = line;
}

void TqvRoBot::WriteReport(const std::string& note, const std::string& requester, const std::string& text) {
  if (!note.empty()) RaiseMessage(note, "", 22);
  std::string line = "#" + IntToStr(BotNumber + 1);
  std::string who = Trim(requester);
  if (!who.empty()) line += "_" + who;
  ReportList.Add(line + "," + text);
}

bool TqvRoBot::WriteToBot(const std::string& botName, const std::string& line, TObject* object) {
  int slot = -1;
  TqvRoBot* bot = Facilities && Facilities->FindBotSlot(botName, slot) ? Facilities->BotBySlot(slot) : nullptr;
  if (bot == nullptr) return false;
  bot->DBList.AddObject("BOT_" + BotName + "," + line, object);
  std::string shown = line, word;
  SplitAtFirst(line, ",", shown, word, 0);
  if (!SameText(Trim(word), "Hear") && !SameText(Trim(word), "Answer")) shown = line;
  std::string text = "- to " + bot->BotName + " - " + shown;
  TDateTime now = VrtNow();
  RaiseMessage(text, BotName, 6);
  WriteLogLine(TimeToHmsText(now) + " .> " + BotName + ": \t" + text, true, false, true);
  return true;
}

void TqvRoBot::FlushReportList() {
  if (ReportList.Empty()) return;
  if (!OutboxFolder.empty() && DirectoryExists(OutboxFolder)) {
    std::string name = Format("%.2d", BotNumber + 1) + "_" + DateTimeToDigits17(LocalNow());
    std::string path = NormalizeDirPath(OutboxFolder) + name;
    // A second flush in the same millisecond must not overwrite the first file.
    for (int n = 2; FileExists(path); ++n) path = NormalizeDirPath(OutboxFolder) + name + "_" + IntToStr(n);
    try {
      ReportList.SaveToFile(path);
    } catch (const std::exception& e) {
      LogTechMessage(std::string("report file not written: ") + e.what());
    }
  }
  ReportList.Clear();
}

}  // namespace qv
