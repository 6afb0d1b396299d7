// The bot's side of the command channel: command lines, link clients, script
// time-outs, report lines and reply files, and lines between the bots.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "link/bot_tasks.h"
#include "link/db_com_in.h"
#include "link/link_messages.h"

namespace qv {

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

namespace {

// A line break inside a reported text becomes one blank, so one report stays one line.
std::string OneLine(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string line = ReplaceAll(text, "\r\n", " ");
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// Writes the lines under a hidden name in the outbox first and then gives the file its name,
// so the reading program never sees half a file; an existing name is never
// replaced: a counter tells the names apart. Every step works in the outbox as
// opened here, so a link under the hidden name or a folder swapped in
// meanwhile leads nothing out of it. The name written, empty on failure.
std::string SaveReplyFile(const std::string& folder, const std::string& base, const std::string& bytes,
                          std::string& error) {
  const TqvFolderHandle outbox = TqvFolderHandle::Open(folder);
  const std::string temp = "." + base + ".tmp";
  if (!outbox.IsOpen() || !AtomicWriteFileAt(outbox.Fd(), temp, bytes, TqvFileAccess::OwnerOnly)) {
    error = std::strerror(errno);
    return {};
  }
  for (int n = 0; n < 1000; ++n) {
    const std::string name = n == 0 ? base : base + "_" + IntToStr(n);
    if (RenameFileAt(outbox.Fd(), temp, outbox.Fd(), name)) return ResolveRelativePath(folder, name);
    if (errno != EEXIST) break;
  }
  error = std::strerror(errno);
  outbox.DeleteFile(temp);
  return {};
}

}  // namespace

void TqvRoBot::WriteReport(const std::string& note, const std::string& requester, const std::string& text) {
  if (!note.empty()) RaiseMessage(note, "", 22);
  std::string line = "#" + IntToStr(BotNumber + 1);
  std::string who = Trim(requester);
  if (!who.empty()) line += "_" + who;
  std::string entry = OneLine(line + "," + text);
  // While the outbox cannot be written the lines wait; beyond either limit the oldest go.
  while (!ReportList.Empty() &&
         (ReportList.Count() >= kMaxReportLines || ReportList.Bytes() + entry.size() > kMaxReportBytes)) {
    ReportList.DropOldest();
    ++droppedReports_;
  }
  ReportList.Add(std::move(entry));
  TickWork.Set(kTickReports);
}

void TqvRoBot::FlushReports() {
  if (droppedReports_ > 0) {
    LogTechMessage(Format("%d report lines dropped: more than %d lines or %d MiB waited for the outbox",
                          droppedReports_, kMaxReportLines, static_cast<int>(kMaxReportBytes >> 20)));
    droppedReports_ = 0;
  }
  if (ReportList.Empty()) return;
  // No outbox configured: reply files are off and the lines go nowhere.
  if (OutboxFolder.empty()) {
    ReportList.Clear();
    return;
  }
  if (!DirectoryExists(OutboxFolder)) {
    if (!outboxTroubleNoted_) LogTechMessage("outbox folder " + OutboxFolder + " is missing: report lines dropped");
    outboxTroubleNoted_ = true;
    ReportList.Clear();
    return;
  }
  const std::string base = Format("%.2d", BotNumber + 1) + "_" + DateTimeToDigits17(LocalNow());
  std::string error;
  if (SaveReplyFile(OutboxFolder, base, ReportList.Text(), error).empty()) {
    // The lines stay for the next tick, and the rest of this tick goes on.
    if (!outboxTroubleNoted_)
      LogTechMessage("reply file " + base + " not written in " + OutboxFolder + ": " + error + "; " +
                     IntToStr(ReportList.Count()) + " report lines kept");
    outboxTroubleNoted_ = true;
    return;
  }
  outboxTroubleNoted_ = false;
  ReportList.Clear();
}

// ---- lines between the bots of the crew -------------------------------------------------------

bool TqvRoBot::RoomForBotLine(const TStringList& list, const char* listName) {
  // The inbox fills a bot's command list only up to its queue limit; lines of
  // other bots keep to the same, or a bot that is busy (or a sender in a loop)
  // would make the list grow for as long as it lasts.
  if (list.Count() < TqvKw88DBComIn::kMaxQueueLines) {
    if (droppedBotLines_ > 0) {
      LogTechMessage(Format("%s: %d lines of other bots were dropped", BotName, droppedBotLines_));
      droppedBotLines_ = 0;
    }
    return true;
  }
  if (droppedBotLines_++ == 0)
    LogTechMessage(Format("%s: %s holds %d lines: the next lines of other bots are dropped", BotName, listName,
                          TqvKw88DBComIn::kMaxQueueLines));
  return false;
}

void TqvRoBot::HandLineTo(TqvRoBot& target, const std::string& line, TObject* object) {
  if (!target.RoomForBotLine(target.DBList, "the command list")) {
    delete object;
    return;
  }
  target.DBList.AddObject("BOT_" + BotName + "," + line, object);
  std::string rest, word;
  SplitAtFirst(line, ",", rest, word, 0);
  word = Trim(word);
  const bool answer = SameText(word, "Hear") || SameText(word, "Answer");
  // The line goes on whole; its log line shows no password.
  const std::string text = "- to " + target.BotName + " - " + (answer ? rest : MaskCommandSecrets(line));
  const TDateTime now = VrtNow();
  RaiseMessage(text, BotName, 6);
  WriteLogLine(TimeToHmsText(now) + " .> " + BotName + ": \t" + text, true, false, true);
}

bool TqvRoBot::WriteToBot(const std::string& botName, const std::string& line, TObject* object) {
  int slot = -1;
  TqvRoBot* target = Facilities && Facilities->FindBotSlot(botName, slot) ? Facilities->BotBySlot(slot) : nullptr;
  if (target == nullptr) return false;
  HandLineTo(*target, line, object);
  return true;
}

bool TqvRoBot::WriteToBotNumber(int slot, const std::string& line, TObject* object) {
  TqvRoBot* target = Facilities ? Facilities->BotBySlot(slot) : nullptr;
  if (target == nullptr) return false;
  HandLineTo(*target, line, object);
  return true;
}

bool TqvRoBot::AnswerBot(const std::string& botName, const std::string& line, TObject* object) {
  int slot = -1;
  TqvRoBot* target = Facilities && Facilities->FindBotSlot(botName, slot) ? Facilities->BotBySlot(slot) : nullptr;
  if (target == nullptr) return false;
  if (!target->RoomForBotLine(target->BotAnswerList, "the answer list")) {
    delete object;
    return true;
  }
  target->BotAnswerList.AddObject("BOT_" + BotName + "," + line, object);
  return true;
}

}  // namespace qv
