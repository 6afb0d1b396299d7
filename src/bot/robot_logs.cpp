// The bot's three logs: the line writer, switching, flushing and the day header.
#include "bot/robot.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/clock.h"
#include "core/dates.h"

namespace qv {

TqvBotLogContext TqvRoBot::LogContext() const {
  TqvBotLogContext context;
  context.SizeLimit = GetMaxLogSize();
  context.DayHeader = [this](TStringList& list, TDateTime time) { WriteDayHeader(list, time); };
  return context;
}

void TqvRoBot::WriteLogLine(const std::string& text, bool toLog, bool toTecLog, bool toFulLog) {
  // A log that is off drops the line: most bots keep none, and their logs are not read.
  const std::uint8_t on = Hearing.LogsOn;
  toLog = toLog && (on & TqvHearingFacts::kLogsChat);
  toTecLog = toTecLog && (on & TqvHearingFacts::kLogsTec);
  toFulLog = toFulLog && (on & TqvHearingFacts::kLogsFull);
  if (!toLog && !toTecLog && !toFulLog) return;
  TDateTime now = VrtNow();
  TqvBotLogContext context = LogContext();
  // Each log takes the line even when another one fails to flush; the first
  // failure is passed on once all have had their turn.
  std::exception_ptr failure;
  for (auto [wanted, log] : {std::pair{toLog, &Log}, std::pair{toTecLog, &TecLog}, std::pair{toFulLog, &FulLog}}) {
    if (!wanted) continue;
    try {
      log->AddLine(text, now, context);
    } catch (const std::exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TqvRoBot::SwitchLog(TqvBotLog& log, const std::string& name) {
  // The switch happens even when the old file fails; the event is raised in every case.
  try {
    log.SetFile(name, LogContext());
  } catch (...) {
    NoteLogSwitched();
    throw;
  }
  NoteLogSwitched();
}

void TqvRoBot::NoteLogSwitched() {
  // Every line heard and said asks which logs are on: the answer waits on the hearing line.
  Hearing.LogsOn = static_cast<std::uint8_t>((Log.IsOn() ? TqvHearingFacts::kLogsChat : 0) |
                                             (TecLog.IsOn() ? TqvHearingFacts::kLogsTec : 0) |
                                             (FulLog.IsOn() ? TqvHearingFacts::kLogsFull : 0));
  if (OnLogFileSwitched) OnLogFileSwitched();
}

void TqvRoBot::SetLogFile(const std::string& name) { SwitchLog(Log, name); }
void TqvRoBot::SetTecLogFile(const std::string& name) { SwitchLog(TecLog, name); }
void TqvRoBot::SetFulLogFile(const std::string& name) { SwitchLog(FulLog, name); }

void TqvRoBot::NoteLogsForReopen() {
  const TqvBotLog* logs[3] = {&Log, &TecLog, &FulLog};
  // A second going offline finds the logs closed and keeps the first note.
  for (int i = 0; i < 3; ++i)
    if (logs[i]->IsOn()) reopenLogFiles_[i] = logs[i]->FileName();
}

void TqvRoBot::ReopenLogs() {
  // The logs themselves, not an array of their member-function setters: GCC's
  // sanitizer build reported a call through that array as out of bounds with
  // an index the loop never holds.
  TqvBotLog* logs[3] = {&Log, &TecLog, &FulLog};
  for (int i = 0; i < 3; ++i) {
    std::string name;
    name.swap(reopenLogFiles_[i]);
    if (name.empty() || logs[i]->IsOn()) continue;
    // A log that cannot be opened again must not keep the bot from its setup.
    try {
      SwitchLog(*logs[i], name);
    } catch (const std::exception& e) {
      RaiseMessage("log " + name + " not opened again: " + e.what(), " ", 19);
    }
  }
}

void TqvRoBot::FlushAgedLogs() {
  // Each log lowers the kept due tick with its first buffered line.
  if (CurrentClock().TickMs() < TickWork.logFlushDueMs) return;
  TqvBotLog* logs[3] = {&Log, &TecLog, &FulLog};
  for (int i = 0; i < 3; ++i) {
    if (!logs[i]->FlushDue()) continue;
    const std::string name = logs[i]->FileName();
    try {
      logs[i]->Flush(LogContext());
      if (logWriteTrouble_[i].End()) JournalReport(Severity::Info, "the log " + name + " is written again");
    } catch (const std::exception& e) {
      // The log itself cannot carry the news; it goes to the journal, once.
      if (logWriteTrouble_[i].Begin(e.what()))
        JournalReport(Severity::Warning, std::string(e.what()) + "; the log's lines are lost until it can be written");
    }
  }
  TickWork.logFlushDueMs = std::min({Log.FlushDueMs(), TecLog.FlushDueMs(), FulLog.FlushDueMs()});
}

bool TqvRoBot::FlushLog() { return Log.Flush(LogContext()); }
bool TqvRoBot::FlushTecLog() { return TecLog.Flush(LogContext()); }
bool TqvRoBot::FlushFulLog() { return FulLog.Flush(LogContext()); }

void TqvRoBot::WriteDayHeader(TStringList& list, TDateTime time) const {
  list.Add(ProductTitle + " " + ProductVersion);
  list.Add(ProductNotice);
  list.Add(ProductEmail);
  list.Add("Date: " + DateToYmdText(time));
  list.Add("Time: " + TimeToHmsText(time) + " VRT");
}

void TqvRoBot::SetProductIdentity(const std::string& title, const std::string& version,
                                  const std::string& webAddress, const std::string& email,
                                  const std::string& notice) {
  ProductTitle = title;
  ProductVersion = version;
  ProductWebAddress = webAddress;
  ProductEmail = email;
  ProductNotice = notice;
}

}  // namespace qv
