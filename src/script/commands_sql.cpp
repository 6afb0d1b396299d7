// SQL commands: a script creates connectors in the SQL plug-in, opens
// connections through them, runs statements and selects whose rows arrive as
// the lines of a string list, byte for byte. The script records the
// connectors it created (at most kMaxSqlConnectors), works only through
// those, and frees them when it is prepared again or destroyed. Failures
// show in the result variables and the error text ("DLLSQL not loaded" while
// the plug-in is missing); a bound of the plug-in that a statement reached, a
// database outside the allowed folders and another script's connector are
// reported too, once a minute for each script. Also the
// date-time texts of SQL and the escaping of characters.
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "link/sql_loader.h"
#include "platform/sqlplugin/sql_limits.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"

namespace qv {

namespace {

// Connectors one script may hold; a creation beyond them is refused.
constexpr int kMaxSqlConnectors = 51;
// The service's row limit when the bot has no central to ask.
constexpr int kDefaultSqlMaxRows = 20;
// How long a script's statements are refused after one ran out of its time.
constexpr std::int64_t kSqlPauseMs = 5000;
constexpr std::int64_t kSqlReportEveryMs = 60 * 1000;


bool IsTextVar(const TqvScriptCall& c, const std::string& word) {
  std::string value;
  return c.Script.GetAlphaValue(word, value);
}

// A connector handle: an existing "%" variable's value, rounded.
bool HandleArg(const TqvScriptCall& c, const std::string& word, int& handle) {
  return c.Script.IsNumVar(word) && IntArg(c.Script, word, handle);
}

// A reached bound or a refusal on the operator's channels, once a minute for each script.
void ReportBound(TqvScriptCall& c, const std::string& error) {
  const std::int64_t now = CurrentClock().TickMs();
  if (now < c.Script.SqlReportDueMs) return;
  c.Script.SqlReportDueMs = now + kSqlReportEveryMs;
  c.Bot.Report(Severity::Warning, c.Script.GetErrorPrefix() + error + c.ErrorInLine());
}

// Whether the script created the connector. Handles are numbered for the
// whole service, so another script's handle would reach its connection (and
// a restricted bot a database outside its folders). False with the error,
// reported. Without the plug-in the wrappers answer for themselves.
bool IsOwnConnector(TqvScriptCall& c, int handle, std::string& error) {
  if (!SqlDllLoaded() || c.Script.HasSqlConnector(handle)) return true;
  error = "SQL connector " + IntToStr(handle) + " was not created by this script";
  ReportBound(c, error);
  return false;
}

// False (with the error) while the script's statements are refused after one ran out of time.
bool MayRunStatement(TqvScriptCall& c, std::string& error) {
  if (CurrentClock().TickMs() >= c.Script.SqlPauseUntilMs) return true;
  error = std::string(kSqlTimeLimitText) + ": no statement of this script runs within " +
          IntToStr(kSqlPauseMs / 1000) + " s after one ran out of its time";
  ReportBound(c, error);
  return false;
}

// What the plug-in answered: a statement that ran out of its time pauses the script's next ones.
void NoteStatementEnd(TqvScriptCall& c, const std::string& error) {
  if (!SqlBoundReached(error)) return;
  if (SqlTimeLimitReached(error)) c.Script.SqlPauseUntilMs = CurrentClock().TickMs() + kSqlPauseMs;
  ReportBound(c, error);
}

// With restricted file access every database lies in the allowed folders: the
// path the plug-in would open is checked and handed on resolved, and the
// plug-in is told to let no statement name a file. False (with the error) when refused.
bool RestrictDatabases(TqvScriptCall& c, TStringList& params, std::string& error) {
  if (!c.Bot.IsFileAccessRestricted()) return true;
  for (int i = 0; i < params.Count(); ++i) {
    // As the plug-in reads its lines: the name before the first "=", both parts trimmed.
    const std::string& line = params[i];
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), "Database")) continue;
    const std::string value = Trim(line.substr(eq + 1));
    if (value.empty() || value == ":memory:") continue;
    const std::string path = SqlDatabasePath(value);
    if (!c.Bot.IsPathAllowed(path)) {
      const std::string refusal = std::string(kSqlFileAccessText) + ": database ";
      const std::string outside = " lies outside the allowed folders";
      error = refusal + path + outside;
      // The script's text may be of any length; the operator's line is not.
      ReportBound(c, refusal + QuotedForReport(path) + outside);
      return false;
    }
    params.Put(i, "Database=" + path);
  }
  params.Add("FileAccessRestricted=1");
  return true;
}

TqvFlow IfSqler(TqvScriptCall& c) { return c.IfResult(SqlDllLoaded(), c.Args); }

TqvFlow CreateConnector(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string handleWord = Field(rest), errorWord = Field(rest);
  if (!c.Script.IsNumVar(handleWord)) return TqvFlow::Next;
  int handle = 0;
  std::string error;
  if (c.Script.SqlConnectorCount() >= kMaxSqlConnectors) {
    error = "Too many connectors!";
  } else {
    handle = SqlCreateConnector(error);
    if (handle <= 0 && SqlDllLoaded()) error = "CreateConnector failed";
    if (handle >= 1) c.Script.AddSqlConnector(handle);
  }
  c.Script.SetNumVarInt(handleWord, handle);
  c.Script.SetAlphaVar(errorWord, error);
  return TqvFlow::Next;
}

TqvFlow FreeConnector(TqvScriptCall& c) {
  int handle = 0;
  std::string error;
  if (!HandleArg(c, c.FirstField(), handle) || !SqlDllLoaded() || !IsOwnConnector(c, handle, error))
    return TqvFlow::Next;
  SqlFreeConnector(handle);
  c.Script.RemoveSqlConnector(handle);
  return TqvFlow::Next;
}

TqvFlow Connect(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string handleWord = Field(rest), driversWord = Field(rest), paramsWord = Field(rest);
  const std::string resultWord = Field(rest), errorWord = Field(rest);
  int handle = 0;
  const TqvPointerList* drivers = ListArg(c, driversWord);
  const TqvPointerList* params = ListArg(c, paramsWord);
  if (!HandleArg(c, handleWord, handle) || !drivers || !params || !c.Script.IsNumVar(resultWord) ||
      !IsTextVar(c, errorWord))
    return TqvFlow::Next;
  std::string error;
  TStringList checked;
  checked.Assign(*params);
  const bool connected = IsOwnConnector(c, handle, error) && RestrictDatabases(c, checked, error) &&
                         SqlConnect(handle, *drivers, checked, error);
  c.Script.SetNumVarInt(resultWord, connected ? 0 : -1);
  c.Script.SetAlphaVar(errorWord, error);
  return TqvFlow::Next;
}

TqvFlow Disconnect(TqvScriptCall& c) {
  int handle = 0;
  std::string error;
  if (HandleArg(c, c.FirstField(), handle) && IsOwnConnector(c, handle, error)) SqlDisconnect(handle);
  return TqvFlow::Next;
}

// The script's own row limit when it set one (0 or more), else the service's;
// never more than a list holds and one more (to see that it is exceeded), so
// a select's rows, and with them its time, stay bounded.
int RowLimit(const TqvScriptCall& c) {
  int limit = c.Script.Settings.SqlMaxRows;
  if (limit < 0) limit = c.Bot.Facilities ? c.Bot.Facilities->SqlMaxRows() : kDefaultSqlMaxRows;
  constexpr int kMostRows = TqvPointerList::kMaxLines + 1;
  return limit <= 0 || limit > kMostRows ? kMostRows : limit;
}

TqvFlow QuerySelect(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string handleWord = Field(rest), statementWord = Field(rest), listWord = Field(rest);
  const std::string valueWord = Field(rest), resultWord = Field(rest), errorWord = Field(rest);
  int handle = 0, value = 0;
  TqvPointerList* rows = ListArg(c, listWord);
  if (!HandleArg(c, handleWord, handle) || !rows || !IntArg(c.Script, valueWord, value) ||
      !c.Script.IsNumVar(resultWord) || !IsTextVar(c, errorWord))
    return TqvFlow::Next;
  // The plug-in may deliver without limit: what a list cannot hold is dropped
  // while it arrives, so the rows go straight into the emptied list (no copy
  // after the call: taking them is time the crew waits too).
  TqvSqlRowCap cap;
  cap.Lines = static_cast<std::size_t>(TqvPointerList::kMaxLines);
  cap.Bytes = TqvPointerList::kMaxBytes;
  // The rows take the list's place in the script's memory: they may use what
  // its budget leaves beside everything else, reserved before they arrive.
  const std::size_t had = static_cast<std::size_t>(rows->Count()) * kScriptItemBytes + LinesBytes(*rows);
  const std::size_t counted = c.Script.CountMemory();
  const std::size_t others = counted > had ? counted - had : 0;
  cap.Cost = c.Script.MemoryBudget() > others ? c.Script.MemoryBudget() - others : 0;
  cap.LineCost = kScriptItemBytes;
  std::string error;
  int result = -1;
  if (IsOwnConnector(c, handle, error) && MayRunStatement(c, error)) {
    if (cap.Cost > had) c.Script.ReserveMemory(cap.Cost - had);
    result = SqlExecSelect(handle, c.Script.GetTextArg(statementWord), *rows, error, value, RowLimit(c), &cap);
    NoteStatementEnd(c, error);
  } else {
    rows->Clear();
  }
  rows->Recount();
  // A script selecting in a loop would write the cut each time: said when it
  // starts for the list or its bound changes.
  const std::string shown = UpperCase(Trim(listWord));
  if (!cap.CostCut && !cap.Cut) {
    c.Script.SqlRowsCut.End();
  } else if (c.Script.SqlRowsCut.Begin((cap.CostCut ? "memory " : "list ") + shown)) {
    if (cap.CostCut)
      c.Report("SQL select gave more rows than the script's memory has room for in string list " + shown +
               " (its budget is " + IntToStr(static_cast<std::int64_t>(c.Script.MemoryBudget())) +
               " bytes) - rows after " + IntToStr(rows->Count()) + " dropped" + c.ErrorInLine());
    else
      c.Report("SQL select gave more rows than string list " + shown + " holds (at most " +
               IntToStr(TqvPointerList::kMaxLines) + " lines of " +
               IntToStr(static_cast<std::int64_t>(TqvPointerList::kMaxBytes)) +
               " characters in all) - rows after " + IntToStr(rows->Count()) + " dropped" + c.ErrorInLine());
  }
  c.Script.SetNumVarInt(resultWord, result);
  c.Script.SetAlphaVar(errorWord, error);
  return TqvFlow::Next;
}

TqvFlow QueryOther(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string handleWord = Field(rest), statementWord = Field(rest);
  const std::string resultWord = Field(rest), errorWord = Field(rest);
  int handle = 0;
  if (!HandleArg(c, handleWord, handle) || !c.Script.IsNumVar(resultWord) || !IsTextVar(c, errorWord))
    return TqvFlow::Next;
  std::string error;
  int result = -1;
  if (IsOwnConnector(c, handle, error) && MayRunStatement(c, error)) {
    result = SqlExecSql(handle, c.Script.GetTextArg(statementWord), error);
    NoteStatementEnd(c, error);
  }
  c.Script.SetNumVarInt(resultWord, result);
  c.Script.SetAlphaVar(errorWord, error);
  return TqvFlow::Next;
}

enum DateWord { kDateTime, kDate, kTime };

// SqlDateTime, SqlDate, SqlTime: a date-time into its SQL text, or a SQL text
// into a date-time. SqlDate keeps the variable's time of day, SqlTime its date.
TqvFlow SqlDateText(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string first = Field(rest), second = Field(rest);
  const int word = c.Def->Variant;
  if (const TqvDateTime* source = c.Script.FindDateTimeVar(second); source && IsTextVar(c, first)) {
    const TDateTime t = source->Value;
    c.Script.SetAlphaVar(first, word == kDate   ? FormatDateYmd(t)
                                : word == kTime ? FormatTimeHms(t)
                                                : FormatDateTimeYmdHms(t));
  } else if (TqvDateTime* target = c.Script.FindDateTimeVar(first)) {
    const std::string text = c.Script.GetTextArg(second);
    target->SetValue(word == kDate   ? CombineTextDateWithTime(text, target->Value)
                     : word == kTime ? CombineDateWithTextTime(text, target->Value)
                                     : ParseYmdDateTime(text));
  }
  return TqvFlow::Next;
}

TqvFlow SqlMaxRows(TqvScriptCall& c) {
  int rows = 0;
  if (IntArg(c.Script, c.FirstField(), rows)) c.Script.Settings.SqlMaxRows = rows;
  return TqvFlow::Next;
}

TqvFlow EscapeStr(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest), textWord = Field(rest), charsWord = Field(rest), escapeWord = Field(rest);
  if (!IsTextVar(c, target)) return TqvFlow::Next;
  c.Script.SetAlphaVar(target, EscapeCharsInSet(c.Script.GetTextArg(textWord), c.Script.GetTextArg(charsWord),
                                                c.Script.GetTextArg(escapeWord)));
  return TqvFlow::Next;
}

}  // namespace

void RegisterSqlCommands(TqvCommandTable& table) {
  table.Add("IfSQLer", IfSqler, 6800);
  table.Add("SqlCreateConnector", CreateConnector, 6801);
  table.Add("SqlFreeConnector", FreeConnector, 6802);
  table.Add("SqlConnect", Connect, 6803);
  table.Add("SqlDisconnect", Disconnect, 6804);
  table.Add("SqlQuerySelect", QuerySelect, 6805);
  table.Add("SqlQueryOther", QueryOther, 6806);
  table.Add("SqlDateTime", SqlDateText, 6807, kDateTime);
  table.Add("SqlDate", SqlDateText, 6808, kDate);
  table.Add("SqlTime", SqlDateText, 6809, kTime);
  table.Add("SqlMaxRows", SqlMaxRows, 6810);
  table.Add("EscapeSTR", EscapeStr, 6850);
}

}  // namespace qv
