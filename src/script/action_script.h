// TqvActionScript: one bot's loaded action script: its lines, its variables,
// its labels, subroutines, event and text blocks, its event slots, timeouts and
// queued errors, and the run state the executor keeps in it. The bot creates
// one for its whole life; each load refills it.
//
// Variable access never reports errors: every getter and setter trims the
// name, follows a "^" variable one step, applies the name rule, looks the name
// up and checks the kind, and fails quietly (false or nullptr) at any step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cache_warm.h"
#include "core/clock.h"
#include "core/location.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/tick_work.h"
#include "script/script_blocks.h"
#include "script/script_events.h"
#include "script/script_names.h"
#include "script/script_var_store.h"

namespace qv {

class TqvDateTime;
class TqvTimeList;
class TqvPointerList;
class TqvVec;
class TqvMat;
class TqvAlpha;
class TqvCutLines;
class TqvASAvatar;
class TqvASRWX;
class TqvRWX;
class TqvRWXFilter;
class TqvAvatar;
class TqvAwPerson;
class TqvAWUser;
class TqvScriptIni;
class TqvEmail;
class TqvFTPUnit;
struct TqvScriptRun;

// Values set by script commands; Reset gives the defaults every pre-scan restores.
struct TqvScriptSettings {
  void Reset() { *this = TqvScriptSettings(); }

  // The script's say on the chat line being handled: 0 at the start of every
  // run; read by the chat-line processor after the chat event (GetChatImpair).
  // First, with the next, as every event heard writes or reads them.
  int ChatImpair = 0;
  // Not 0: the chat impair value is taken unlimited, and owners' whispers
  // raise no chat event.
  int WhisperControl = 0;
  int ReplyMode = 0;  // 1 reply to the event's target, 0 to its source
  bool BlimpTerSensing = false;
  int BlimpTerMaxAlt = 0;
  int BlimpTerMinAlt = 5;
  int BlimpTerCells = 3;
  bool ToTerSensing = false;
  int ToTerMaxAlt = 0;
  int ToTerMinAlt = 0;
  bool WalkTerSensing = false;
  int WalkTerMaxAlt = 0;
  int WalkTerMinAlt = 0;
  bool RandomTerSensing = false;
  int RandomTerMaxAlt = 0;
  int RandomTerMinAlt = 0;
  bool Placeholders = true;
  bool ReplyCWithName = false;
  bool ConMsgWithName = false;
  int SqlMaxRows = -1;
};

// The data a URL or download event leaves for the script.
struct TqvEventURL {
  std::string URL;
  std::string TargetFrame;  // or the file of a download, in its alias form
  std::string PostData;
  bool Viewer3D = false;
  std::int64_t Number = 0;  // a download's file length
};

// Limits of what a script can grow.
inline constexpr std::size_t kMaxScriptText = 1048576;  // characters of one "$" value
inline constexpr int kMaxScriptTimeouts = 10000;
inline constexpr int kMaxQueuedScriptErrors = 1000;     // per queue
// Characters of a label, subroutine, text, event or script name a queued
// error or label-not-found event keeps (in its message and its record): a name
// held in a variable may be a megabyte, and a thousand of them may wait.
inline constexpr std::size_t kMaxQueuedLabelName = 4096;
// What the queued label-not-found events hold together (their texts and
// kScriptItemBytes each), counted against the script's memory too: a thousand
// ordinary events fit many times over, those of long names no more than a "$" value.
inline constexpr std::size_t kMaxQueuedLabelBytes = kMaxScriptText;
inline constexpr int kMaxScriptVariables = 100000;
inline constexpr std::int64_t kMaxScriptFileBytes = std::int64_t{16} << 20;  // a script file loaded
// All a script holds together: its variables, lists, the bot's project and
// result sets and the memory INI it fills. A value that would pass it is refused.
inline constexpr std::size_t kMaxScriptMemory = std::size_t{256} << 20;
// What the budget counts for each item beside its characters (the string, the
// node and the pointer that hold it).
inline constexpr std::size_t kScriptVarBytes = 160;
inline constexpr std::size_t kScriptItemBytes = 48;
inline constexpr std::size_t kScriptObjectBytes = 512;
// A script's error lines: the first this many a minute, then one line counting the rest.
inline constexpr int kScriptErrorBurst = 100;
inline constexpr std::int64_t kScriptErrorWindowMs = 60000;

// Aligned, so what every event a bot hears reads and writes of its script
// lies on the object's first line: the fields declared first below.
class alignas(64) TqvActionScript {
  // Whether the event runs, whether the script has lines, the event record,
  // and the chat impair and whisper control at the head of the settings. The
  // executor comes later, read only for an event that runs.
  // One bit a handler slot, kept by the handlers as they are bound.
  std::uint64_t boundSlots_[2] = {};

 public:
  bool RunOnLoad = false;
  bool Running = false;
  bool InitError = false;

 private:
  // False only while the script surely holds no line: set from the lines by
  // every pre-scan, raised by every hand-out of the editable lines.
  bool maybeLines_ = false;

 public:
  int InputHandle = -1;
  int EventType = 0;
  // The event detail: the chat event's number, or 100 + the chat type for a world line.
  int EventDetail = 0;
  std::int64_t EventResult = 0;
  // Script settings; the script's own console-message colour and style survive pre-scans.
  TqvScriptSettings Settings;

  // The optional input provider: request(text1..text4, secret, answer, waiting)
  // gives a request handle (-1 when refused); release(handle) closes it.
  using InputRequestFn = std::function<int(const std::string&, const std::string&, const std::string&,
                                           const std::string&, bool, std::string&, bool&)>;
  using InputReleaseFn = std::function<void(int)>;
  using ErrorCallback = std::function<void(const std::string&)>;

  TqvActionScript();
  // The provider is kept only when both functions are given.
  TqvActionScript(InputRequestFn request, InputReleaseFn release);
  ~TqvActionScript();
  TqvActionScript(const TqvActionScript&) = delete;
  TqvActionScript& operator=(const TqvActionScript&) = delete;

  // ---- lines -------------------------------------------------------------------------
  // The "[Script]" lines as read (untrimmed). Editing them does not re-prepare.
  TStringList& Lines() {
    maybeLines_ = true;
    return lines_;
  }
  const TStringList& Lines() const { return lines_; }
  // A script without lines answers from the object's first line.
  int Count() const { return maybeLines_ ? lines_.Count() : 0; }

  // ---- files and preparation -----------------------------------------------------------
  // Loads a script file; false (and an empty script) when the file is missing,
  // unreadable (no regular file, past kMaxScriptFileBytes, no single-byte
  // text) or has no "[Head]" "Type=Script"; `problem` then says which.
  // Structural errors still load.
  bool LoadFromFile(const std::string& fileName, std::string* problem = nullptr);
  // Writes head, settings (origin only) and lines; false on a write error.
  bool SaveToFile(const std::string& fileName);
  // The pre-scan: resets the run state, recreates the built-ins, records labels
  // and blocks, runs the Var declarations and reports structural errors.
  void Prepare();
  // Empties the lines and every state, then prepares the empty script.
  void Clear();
  // "Action Script file " + the file name without folder + " - error: ".
  std::string GetErrorPrefix() const;
  // The error prefix and message to the error callback (when set).
  // Lines past kScriptErrorBurst a minute are held back and counted.
  void ReportError(const std::string& message) const;
  // A command's failure line (a file it could not read or write, a request
  // dropped), as written, to the same callback and held back with the error
  // lines: a script repeating the failing command cannot flood the logs.
  void ReportFailure(const std::string& text) const;
  void SetErrorCallback(ErrorCallback callback) { errorCallback_ = std::move(callback); }
  // A limit of the service was hit (the memory budget, a run cut short, the
  // memory gone): to the limit callback when set (the bot sends it to the
  // journal too), else as an error line; never held back.
  void ReportLimit(const std::string& message) const;
  void SetLimitCallback(ErrorCallback callback) { limitCallback_ = std::move(callback); }
  // Writes the count of held-back error lines once their minute is over.
  void FlushHeldErrors() const;

  // ---- the memory budget ---------------------------------------------------------------------
  // True, counting them in, when `bytes` more stay within the budget; the
  // count is taken again from what the script holds before it refuses. The
  // first refusal of a script run is reported as a limit.
  bool ReserveMemory(std::size_t bytes);
  // The same for what a line (its index) asked for before and that arrives
  // now: the refusal names that line, not the one being run.
  bool ReserveMemory(std::size_t bytes, int requestLine);
  // ReserveMemory for what a list holding `next` instead of `now` holds more.
  bool ReserveListLines(const TStringList& now, const TStringList& next);
  // The same for `lines` lines of `bytes` characters in all.
  bool ReserveListLines(const TStringList& now, std::size_t lines, std::size_t bytes);
  // What a pending timeout of that label holds (the label is kept twice).
  static std::size_t TimeoutBytes(const std::string& label) { return kScriptItemBytes + 2 * label.size(); }
  // What the script holds now: its variables, lists, timeouts and queued
  // label-not-found events, plus HostMemory; and the variables removed or
  // rebuilt while a run was in progress, which stay until the outermost run
  // ends, so a loop that makes and removes them cannot pass the budget unseen.
  std::size_t CountMemory() const;
  std::size_t MemoryBudget() const { return memoryBudget_; }
  // Tests give a small budget.
  void SetMemoryBudget(std::size_t bytes) { memoryBudget_ = bytes; }
  // Refusals since the script was prepared.
  std::int64_t MemoryRefusals() const { return memoryRefusals_; }

  // Block finders (first words of the lines after start, trimmed, ignoring
  // case); -1 when there is none.
  // The last Return/EndSub before the next Sub, Event, Text or End line.
  int FindSubEnd(int start) const;
  // The last EndEvent before the next Sub, Event, Text or End line.
  int FindEventEnd(int start) const;
  // The first EndText after start.
  int FindTextEnd(int start) const;
  // "MAIN", "SUB name" or "EVENT name" for the block holding the line.
  bool DescribeBlockAt(int line, std::string& text) const;

  // ---- variables --------------------------------------------------------------------------
  // The stored target of a "^" variable (trimmed); false when the name is no such variable.
  bool ResolvePacker(const std::string& name, std::string& target) const;

  bool GetNumValue(const std::string& name, double& value) const;
  // Rounded, halves to even; false also when the value does not fit 64 bits.
  bool GetIntValue(const std::string& name, std::int64_t& value) const;
  bool GetAlphaValue(const std::string& name, std::string& value) const;
  // A variable whose value reads as text.
  bool IsTextVar(const std::string& name) const {
    std::string ignored;
    return GetAlphaValue(name, ignored);
  }
  bool GetDateTimeValue(const std::string& name, TDateTime& value) const;
  TqvDateTime* FindDateTimeVar(const std::string& name) const;
  // "@", "&" or "~".
  TqvLocation* GetLocationVar(const std::string& name) const;
  // "@" only.
  TqvLocation* GetLocationVarStrict(const std::string& name) const;
  TqvASAvatar* FindAvatarVar(const std::string& name) const;
  bool IsAvatarVar(const std::string& name) const { return FindAvatarVar(name) != nullptr; }
  TqvASRWX* FindRWXVar(const std::string& name) const;
  bool IsRWXVar(const std::string& name) const { return FindRWXVar(name) != nullptr; }
  bool IsNumVar(const std::string& name) const;
  TqvTimeList* GetTimeListVar(const std::string& name) const;
  TqvPointerList* GetPointerListVar(const std::string& name) const;
  TqvVec* GetVecVar(const std::string& name) const;
  TqvMat* GetMatVar(const std::string& name) const;

  // Argument readers: a variable of the kind, else the literal.
  // A "%" variable, else sign, digits, ".", digits and exponent (blanks around).
  bool GetNumberArg(const std::string& text, double& value) const;
  bool GetIntegerArg(const std::string& text, std::int64_t& value) const;
  // A "$" variable's text, else the text unchanged.
  std::string GetTextArg(const std::string& text) const;
  // "#0" .. "#255": the character of that code.
  static bool GetCharLiteral(const std::string& text, std::string& character);

  // The same readers and setters for a name kept with its line (TqvVarRef):
  // the same rules and results, without making the key again.
  bool GetNumValue(const TqvVarRef& ref, double& value) const;
  bool GetNumberArg(const TqvVarRef& ref, double& value) const;
  bool SetNumVarInt(const TqvVarRef& ref, std::int64_t value);
  // The text a "$" variable holds (the "^" step taken), else nullptr.
  const std::string* FindText(const TqvVarRef& ref) const;

  // Setters: false when the name is unknown or of another kind; nothing is created.
  bool SetNumVar(const std::string& name, double value);
  bool SetNumVarInt(const std::string& name, std::int64_t value);
  bool SetAlphaVar(const std::string& name, const std::string& value);
  // Copies an object record into a "~" variable.
  bool SetRWXVar(const std::string& name, const TqvLocation* record);
  // Points a "^" variable at a name (a "^" target is followed one step); on any
  // failure the "^" variable is left empty and the result is false.
  bool SetPackerVar(const std::string& name, const std::string& target);

  // The location operand of commands: a location-like variable, else the text
  // (or a "$" variable's text) without double quotes, "coords[:world]".
  // False when the coordinate part is empty.
  bool ResolveLocation(const std::string& text, TqvLocation& location) const;

  // Exactly that name, ignoring case only (no trim, no "^" step, no name rule).
  bool IsVarDefined(const std::string& name) const;
  // "name[=value]"; false for an invalid or taken name (the old variable stays)
  // or when no more variables may be made. A "$" value is cut as an assignment
  // cuts it: said as an assignment says it, or, given textCut, only marked
  // there for the caller to say once for many.
  bool DeclareVar(const std::string& definition, bool removable, TDateTime now, bool* textCut = nullptr);
  // kMaxScriptVariables exist: no more is made.
  bool VarsFull() const { return vars_.Count() >= kMaxScriptVariables; }
  // Removes a removable variable; a "$" variable holding a valid name stands for that name.
  bool KillVar(const std::string& name);
  // The assignment statement "dest = source"; nothing when dest does not exist.
  void AssignVar(const std::string& dest, const std::string& source);
  // The same with both sides kept with the line (the source trimmed).
  void AssignVar(const TqvVarRef& dest, const TqvVarRef& source);
  // Joins the values of a comma/blank separated list; reports a list it cannot
  // read and gives what was joined up to there.
  std::string ConcatText(const std::string& list);
  // The items of such a list: separated by blanks with at most one comma among
  // them; double quotes group (a doubled quote is one). visit gets each item
  // in turn and returns false to stop. False when the quotes cannot be read
  // (the items before the fault were visited).
  static bool VisitListItems(const std::string& list, const std::function<bool(const std::string&)>& visit);

  // ---- operator words of the If-commands (action_script_operators.cpp) ----------------------
  // The code of an operator, -1 for any other word. The symbols "<>" 0, "="
  // 1, ">" 2, "<" 3, ">=" "=>" 4, "<=" "=<" 5 match exactly; words ignore case.
  static int ParseNumberOperator(const std::string& word);
  // The symbols, then "IsIn" 6, "IsNotIn" 7, "IsWordIn" 8.
  static int ParseStringOperator(const std::string& word);
  // "IsDate" 0, "IsAfter" 1, "IsBefore" 2, "IsBetween" 3, "IsNotBetween" 4.
  static int ParseDateOperator(const std::string& word);
  // "IsInSquare" 1 ... "Sees3D" 32.
  static int ParseLocationOperator(const std::string& word);
  // "IsBoss" 1 ... "IsWarping" 507.
  static int ParsePersonOperator(const std::string& word);

  const TqvVarStore& Vars() const { return vars_; }

  // ---- blocks and event slots -----------------------------------------------------------------
  // Start lines by name (-1 when absent) and the recorded ranges.
  int FindLabel(const std::string& name) const;
  const TqvSub* FindSub(const std::string& name) const { return subs_.Find(name); }
  int FindEventStart(const std::string& name) const;
  int FindTextStart(const std::string& name) const;
  const TqvBlockList& Labels() const { return labels_; }
  const TqvBlockList& Subs() const { return subs_; }
  const TqvBlockList& Events() const { return events_; }
  const TqvBlockList& Texts() const { return texts_; }
  // nullptr for an id outside the table, or an empty or unknown name.
  TqvEventHandler* EventHandlerById(int id);
  // Whether the handler of that slot is bound, read from the script's own word.
  bool IsSlotBound(int slot) const { return (boundSlots_[slot / 64] >> (slot % 64)) & 1u; }
  TqvEventHandler* EventHandlerByName(const std::string& name);
  // Asks for what deciding whether an event runs reads (the bound words and
  // entry flags; for the main body, 0, the executor too). Changes nothing.
  QV_HINTS_ONLY void WarmEventEntry(int eventId) const;

  // ---- run state ---------------------------------------------------------------------------------
  int GetCurrentLine() const { return currentLine_; }
  // Clamped to -1 .. Count() - 1; also the line being run.
  void SetCurrentLine(int line);
  int LineBeingRun() const { return lineBeingRun_; }
  void SetLineBeingRun(int line) { lineBeingRun_ = line; }
  // The executor's calls in progress (nested calls count each). While one is
  // active, variables that are removed or rebuilt are freed only when the
  // outermost call ends, so no handler is left holding a freed object.
  void BeginRun() { vars_.Hold(); }
  void EndRun();
  int RunDepth() const { return vars_.Holds(); }
  // Changes at every pre-scan (and differs from every other script's), so
  // callers can tell that variables and blocks were rebuilt.
  std::uint64_t Generation() const { return generation_; }

  // The lines as the executor runs them, each cut once (script_exec.h).
  TqvCutLines& CutLines() { return *cutLines_; }

  // ---- events --------------------------------------------------------------------------------------
  // Raisers fill the event record, set EventType and run the handler through
  // PlayScript (script_host.h). The record keeps its values between events.

  // The avatar an avatar event is about, or the one that clicked, selected or
  // built (an object event's source), or a crew bot that sent a message.
  TqvAwPerson& EventPerson() { return *eventPerson_; }
  // The person of chat-like events: the speaker of a chat line (a copy of its
  // record, or only session, name and line), of a console message, a link
  // event or a DNS answer; its last line is the message and its line kind the
  // channel (1 aloud, 2 whisper, 3 not heard in the world).
  TqvAwPerson& ChatPerson() { return *chatPerson_; }
  // The avatar clicked, the avatar of an address event, the person of a
  // finished say list.
  TqvAvatar& TargetPerson() { return *targetPerson_; }
  // The object of object events; an object-create completion fills it.
  TqvASRWX& EventObject() { return *eventObject_; }
  // The object filter of the Filter commands; every pre-scan resets it.
  TqvRWXFilter& Filter() { return *filter_; }
  // The current entry of a full user query.
  TqvAWUser& UserRecord() { return *userRecord_; }
  // The mail the e-mail commands compose and the FTP job the FTP commands
  // compose. Both live as long as the script object: neither a load nor a
  // pre-scan clears them, so a script sets its server once and sends many.
  TqvEmail& PendingMail() { return *pendingMail_; }
  TqvFTPUnit& FtpJob() { return *ftpJob_; }

  // Style bit 0 bold, bit 1 italic; colour 0x00BBGGRR (the console message event).
  void SetEventConMsgStyle(int style) { EventConMsgStyle = style; }
  void SetEventConMsgColor(std::int32_t color) { EventConMsgColor = color; }

  // The chat impair value as the chat-line processor takes it: limited to
  // -2..2 unless the whisper-control value is set.
  std::int32_t GetChatImpair() const;

  // Queue an error event (OnErrorEvent) or a label-not-found event
  // (OnLabelNotFoundEvent); they run at the bot's next drain. A full queue
  // (kMaxQueuedScriptErrors events, or kMaxQueuedLabelBytes, or the memory
  // budget) drops the event; that is said once until one has run.
  void QueueError(int line, const std::string& command, const std::string& message);
  void QueueLabelNotFound(int line, const std::string& command, const std::string& labelArgument,
                          const std::string& labelName, const std::string& message);
  // A name as a queued error or label-not-found event keeps it: its first
  // kMaxQueuedLabelName characters. Callers cut every name they put in the
  // event, and in its message, through this.
  static std::string QueuedLabelName(const std::string& name) { return name.substr(0, kMaxQueuedLabelName); }
  // Takes the oldest queued error, else the oldest label-not-found event, and
  // makes it the current event: EventType its id, EventResult -1, EventText
  // its message, ErrorRecord its fields. False when both queues are empty.
  bool PopQueuedError(int& eventId);
  // Whether an input request was answered since the last call; clears it.
  bool TakeInputDone();
  // Asks the input provider (when there is one and no request is open); false
  // when nothing was asked or the provider refused.
  bool RequestInput(const std::string& text1, const std::string& text2, const std::string& text3,
                    const std::string& text4, bool secret);
  // At the start of every executor call: true while an open request is still
  // waiting for its answer and no OnInputEvent block is bound (the call does
  // nothing then). An answered request is released here, and the input-done
  // flag set when an OnInputEvent block is bound.
  bool PollInput();

  // Timeouts, kept latest first; an entry due at the same time as others goes
  // after them. False (nothing added) when kMaxScriptTimeouts are pending.
  bool AddTimeout(const std::string& label, TDateTime due);
  void ClearTimeouts() {
    Timeouts.Clear();
    NoteTimers();
  }
  // Takes the first entry (in list order: the latest) that is due by the
  // program clock now.
  bool PopDueTimeout(TDateTime& due, std::string& label);
  bool PopDueTimeout(TDateTime now, TDateTime& due, std::string& label);
  // The build queue sent the object of a create request: every "~" variable
  // carrying that build tag (above 0) takes the object number and its tag is
  // cleared, and the event object becomes a copy of it. True when one carried it.
  bool CompleteObjectCreate(std::int32_t request, std::int32_t objectNumber);

  // The executor: runs a main-body slice or an event handler (script_host.h).
  // Installed by the bot; without it nothing runs.
  std::function<void(const TqvScriptRun&)> RunLines;

 private:
  int currentLine_ = -1;
  TStringList lines_;

 public:
  // The stores the bot keeps for the script (project, result set, memory INI); set by the bot.
  std::function<std::size_t()> HostMemory;

  // ---- SQL connectors the script opened -------------------------------------------------------------
  void AddSqlConnector(int handle);
  void RemoveSqlConnector(int handle);
  int SqlConnectorCount() const { return static_cast<int>(sqlConnectors_.size()); }
  bool HasSqlConnector(int handle) const;
  // Frees one connector through the SQL plug-in; installed by the owner.
  std::function<void(int)> FreeSqlConnector;
  // After a statement ran out of its time, the script's statements are refused
  // until then (the Clock's steady ms), so it cannot hold the crew back to back.
  std::int64_t SqlPauseUntilMs = 0;
  // The next time a reached SQL bound of this script is reported (steady ms).
  std::int64_t SqlReportDueMs = 0;

  // ---- the INI file the script opened (IniOpen); closed with the script object -------------------
  std::unique_ptr<TqvScriptIni> IniFile;
  // Why the open file cannot be used, as last noted (so it is noted once).
  std::string IniFileProblem;

  // ---- referee requests (ChessConcat, CheckersConcat) dropped while the shared queue is full -----
  // Said when the drops start and once when a request is taken again, with their count.
  EpisodeReport RefereeQueueFull[2];

  // ---- plain state ----------------------------------------------------------------------------------
  // File header texts, kept for saving.
  std::string HeadLine, TypeLine, VersionLine, SettingsLine, OriginLine, ScriptLine;
  std::string FileName;  // as given to the loader; empty when none
  TqvLocation Origin;
  TqvLocation WorkLocation;
  bool WorldDestructor = false;
  bool Changed = false;
  TDateTime WaitUntil = 0;  // program clock
  int WalkStep = 70;        // hundredths of a metre per second
  int MainStart = 0;
  int MainEnd = -1;  // -1 until the pre-scan finds the main body's end

  // Event state.
  std::string EventText;
  TDateTime LastTimeoutTime = 0;
  bool InputDone = false;
  bool JoinCompleteRan = false;
  TqvASError ErrorRecord;
  // The build queue's operation word of an object-create event ("ADD").
  std::string ActionCodeText;
  // The object-result event: whether the build queue knew the request, and
  // the object a change replaced (an empty record otherwise).
  bool EventFound = false;
  std::unique_ptr<TqvRWX> SecondEventObject;
  bool TargetDefined = false;
  // The source person (the event person of object events) is known.
  bool SourceDefined = false;
  int EventConMsgStyle = 0;
  std::int32_t EventConMsgColor = 0;
  TStringList EventAnswers;  // of the last DNS answer
  // Chat person flag: 0 when it is a copy of the speaker's record, -1 when not.
  int ChatPersonFlag = 0;
  std::string ChatName;
  std::string ChatText;
  // Address and name events.
  std::string EventName;
  std::int32_t EventSession = 0;
  std::int32_t EventCitizen = 0;
  std::string EventAddress;  // dotted quad; empty for 0
  std::string EventHost;
  // Link events: the server's connection id text and socket, the peer's
  // login, the port of the server or of the bot's client.
  std::string EventIdText;
  std::int32_t EventSocket = 0;
  std::string EventLogin;
  std::int32_t EventPort = 0;
  // Mail events.
  std::string MailEventWord;
  std::string MailEventId;
  // URL and download events.
  TqvEventURL EventURL;
  std::string EventFileName;  // the download's file, as GetFilename reads it
  std::string DownloadError;
  // The last FTP job's result.
  std::int32_t FtpJobId = 0;
  std::string FtpError;
  std::int32_t FtpUploaded = 0;
  std::int32_t FtpDownloaded = 0;

  std::int32_t ConMsgColor = 0;
  int ConMsgStyle = 0;

  // Flow state: the main call stack (TqvSub entries), timeouts (TqvDateTime,
  // latest first) and the two queues of TqvASError records.
  TqvOList MainCallStack;
  TqvOList Timeouts;
  TqvOList ErrorQueue;
  TqvOList LabelNotFoundQueue;

  // A main-body slice cut short by its time budget: the next slice goes on
  // from its line with its Suspend, its loop counts and its target world, so
  // the script runs as if it had not been cut.
  struct TqvSliceCarry {
    bool Active = false;
    bool Suspend = false;
    int LoopCount = 0;
    std::int64_t Lines = 0;
    std::string TargetWorld;
  };
  TqvSliceCarry SliceCarry;
  // An event run or a drain of error events was cut by its time budget in
  // this script run (reported once).
  bool EventRunCutReported = false;
  // Drains cut by their count with error events left waiting: said when the
  // cuts start, counted while they go on, over once a drain catches up.
  EpisodeReport DrainCountCut;
  // Command codes whose file step failed with an error of its own in this
  // script run (RunScriptFileStep): each is said once.
  std::vector<int> FileStepFaultsSaid;
  // The crew's citizen look-up queue refused a look-up of this script; reported
  // once until one is queued again.
  bool CitizenQueueFullReported = false;
  // SetTimeout and NewVar were refused for the full timeouts or variables;
  // reported once until one is taken again.
  bool TimeoutsFullReported = false;
  bool VarsFullReported = false;
  // The FTP job's steps and the pending mail's lists (To, Cc, Bcc,
  // attachments) refused an entry for being full; reported once until the
  // list has room again.
  bool FtpStepsFullReported = false;
  bool MailListFullReported[4] = {};
  // FTPConnect, EmailSend, Download and DNSLookup found the shared queue full:
  // said when that starts (or, for FTP, downloads and DNS, the limit met
  // changes), not again until one of the script's is queued.
  EpisodeReport FtpQueueFull, MailQueueFull, DownloadQueueFull, DnsQueueFull;
  // An FTP path or folder longer than a path can be was refused; said again
  // only after one was taken.
  EpisodeReport FtpPathTooLong;
  // ReplaceInList refused for what its list would hold, SqlQuerySelect dropped
  // rows: said when that starts for a list (or the select's bound changes),
  // not again in this script run until the command goes through whole.
  EpisodeReport ListReplaceRefused, SqlRowsCut;

  // Input provider state.
  bool InputWaiting = false;
  std::string InputAnswer;
  bool HasInputProvider() const { return static_cast<bool>(inputRelease_); }

  // ---- the owner's tick ----------------------------------------------------------------------------
  // The bot's dense tick state: the script sets its bits when it gets work
  // and keeps its earliest timer there.
  void SetTickWork(TqvTickWork* work);
  // Starts or pauses the main body; a start wakes the tick.
  void SetRunning(bool on);
  // Something may have changed what the tick's main-body call would do.
  void WakeTick() const;
  // The tick's main-body call would do nothing: no start on load, no run, no
  // open input request or answer, no held-back error lines, no chat impair to reset.
  bool TickIdle() const;

 private:
  // The "^" step of an entry: the entry its target names, when it is one.
  const TqvVarStore::Entry* Follow(const TqvVarStore::Entry* e) const;
  double SourceAsNumber(const TqvVarRef& source) const;
  std::string SourceAsText(const TqvVarRef& source) const;
  // The variable an access names, after trim, "^" step and name rule; nullptr
  // when absent or of another kind.
  TObject* FindVar(const std::string& name, TqvVarKind kind) const;
  const TqvVarStore::Entry* FindEntry(const std::string& name) const;
  // A "$" value cut to kMaxScriptText characters; true when it was longer.
  static bool CutText(std::string& text);
  // The same, with an error line naming the line being run.
  void LimitText(std::string& text) const;
  // A "$" variable takes the text, cut as above, when the memory budget has room for it.
  void StoreText(TqvAlpha& var, std::string value);
  // A full queue refuses the entry: one of `bytes` more, beside `held`, for a
  // queue bound in bytes. Said when the drops start or their cause changes.
  bool QueueHasRoom(const TqvOList& queue, std::size_t held = 0, std::size_t bytes = 0);
  EpisodeReport queueFull_;
  // What the label-not-found queue holds, as counted against its bound and the budget.
  std::size_t labelQueueBytes_ = 0;
  // What the variables removed or rebuilt during the runs in progress held:
  // they are freed only when the outermost run ends, and counted until then.
  std::size_t retiredVarBytes_ = 0;
  // What the variables hold now, as the budget counts them.
  std::size_t VarsBytes() const;
  // Room in the budget for a value of `next` characters replacing one of `had`.
  bool ReserveGrowth(std::size_t had, std::size_t next) { return next <= had || ReserveMemory(next - had); }
  void RestoreHeader();
  void ReleaseSqlConnectors();
  void ReleaseInput();
  void ReportInitError(const std::string& message);
  // One error line for each line whose first word is no command (at load).
  void ReportUnknownWords() const;
  // The earliest timer goes to the tick state.
  void NoteTimers();
  TqvTickWork* tickWork_ = nullptr;
  std::string FirstWord(int line) const;
  void CreateBuiltIns(TDateTime now);
  void ScanLines(TDateTime now);

  TqvVarStore vars_;
  std::unique_ptr<TqvCutLines> cutLines_;
  TqvBlockList labels_, subs_, events_, texts_;
  TqvEventHandler handlers_[kScriptEventSlots];
  std::vector<int> sqlConnectors_;
  ErrorCallback errorCallback_;
  ErrorCallback limitCallback_;
  mutable ReportLimiter errorLimiter_{kScriptErrorBurst, kScriptErrorWindowMs};
  mutable std::int64_t firstHeldMs_ = -1;  // when the first held-back line came
  std::size_t memoryBudget_ = kMaxScriptMemory;
  std::size_t memoryCounted_ = 0;  // as last counted, plus what was reserved since
  std::int64_t memoryRefusals_ = 0;
  InputRequestFn inputRequest_;
  InputReleaseFn inputRelease_;
  int lineBeingRun_ = -1;
  std::uint64_t generation_ = 0;
  std::unique_ptr<TqvAwPerson> eventPerson_;
  std::unique_ptr<TqvAwPerson> chatPerson_;
  std::unique_ptr<TqvAvatar> targetPerson_;
  std::unique_ptr<TqvASRWX> eventObject_;
  std::unique_ptr<TqvRWXFilter> filter_;
  std::unique_ptr<TqvAWUser> userRecord_;
  std::unique_ptr<TqvEmail> pendingMail_;
  std::unique_ptr<TqvFTPUnit> ftpJob_;
};

}  // namespace qv
