#include "script/script_exec.h"

#include <new>
#include <stdexcept>

#include "bot/robot.h"
#include "core/dates.h"
#include "core/ini_mem.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "people/chat_output.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/script_commands.h"
#include "script/say_list.h"
#include "script/script_host.h"
#include "world/rwx_collection.h"
#include "world/rwx_filter.h"

namespace qv {

// ---- the command table ------------------------------------------------------------------------

void TqvCommandTable::Add(const std::string& word, TqvCommandHandler handler, int code, int variant) {
  if (!words_.try_emplace(LowerCase(word), TqvCommandDef{handler, code, variant}).second)
    throw std::logic_error("script command registered twice: " + word);
}

const TqvCommandDef* TqvCommandTable::Find(const std::string& word) const {
  auto it = words_.find(LowerCase(word));
  return it == words_.end() ? nullptr : &it->second;
}

// ---- the call ------------------------------------------------------------------------------------

TqvScriptCall::TqvScriptCall(TqvRoBot& bot, TqvActionScript& script, int eventId, TqvEventHandler* handler)
    : Bot(bot), Script(script), EventId(eventId), Handler(handler) {}

std::string TqvScriptCall::ErrorInLine() const { return " - error in line " + IntToStr(LineNumber()); }

void TqvScriptCall::Report(const std::string& message) const { Script.ReportError(message); }

std::string TqvScriptCall::CutField(std::string& rest) {
  std::string field;
  CutQuotedWord(rest, field);
  return field;
}

std::string TqvScriptCall::CutWord(std::string& rest) {
  // The text trimmed, split at its first space, both parts trimmed; in place,
  // since every command line passes through here.
  size_t begin = 0, end = rest.size();
  while (begin < end && IsBlankChar(rest[begin])) ++begin;
  while (end > begin && IsBlankChar(rest[end - 1])) --end;
  const size_t space = rest.find(' ', begin);
  if (space == std::string::npos || space >= end) {
    std::string word(rest, begin, end - begin);
    rest.clear();
    return word;
  }
  size_t wordEnd = space;
  while (wordEnd > begin && IsBlankChar(rest[wordEnd - 1])) --wordEnd;
  std::string word(rest, begin, wordEnd - begin);
  size_t restBegin = space + 1;
  while (restBegin < end && IsBlankChar(rest[restBegin])) ++restBegin;
  rest.erase(end);
  rest.erase(0, restBegin);
  return word;
}

std::string TqvScriptCall::FirstField() const {
  std::string rest = Args;
  return CutField(rest);
}

std::string TqvScriptCall::FirstWord() const {
  std::string rest = Args;
  return CutWord(rest);
}

TqvFlow TqvScriptCall::IfResult(bool held, const std::string& remainder) {
  if (!held) return TqvFlow::IfFailed;
  Remainder = remainder;
  return TqvFlow::IfHeld;
}

std::string TqvScriptCall::ScriptFolder() const {
  return Script.FileName.empty() ? Bot.ScriptBaseDir : ExtractParentDir(Script.FileName);
}

// ---- cutting a text ----------------------------------------------------------------------------

namespace {

bool IsCommentText(const std::string& text) { return text.empty() || text[0] == '#'; }

}  // namespace

std::unique_ptr<TqvCutLine> CutScriptText(const std::string& text) {
  auto c = std::make_unique<TqvCutLine>();
  if (IsCommentText(text)) {
    c->kind = TqvCutLine::Comment;
    return c;
  }
  const std::size_t blank = text.find(' ');
  c->word = Trim(text.substr(0, blank));
  std::size_t args = text.size();
  if (blank != std::string::npos) {
    args = blank + 1;
    while (args < text.size() && IsBlankChar(text[args])) ++args;
  }
  c->args = text.substr(args);
  if (SameText(c->word, "Else"))
    c->elseText = CutScriptText(blank == std::string::npos ? std::string() : TrimLeft(text.substr(blank + 1)));
  if (SameText(c->word, "Do")) {
    c->kind = TqvCutLine::Do;
    return c;
  }
  const std::size_t eq = text.find('=');
  std::string before = Trim(text.substr(0, eq));
  if (IsValidScriptVarName(before)) {
    c->kind = TqvCutLine::Assign;
    c->dest = TqvVarRef(std::move(before));
    c->source = TqvVarRef(eq == std::string::npos ? std::string() : Trim(text.substr(eq + 1)));
    return c;
  }
  if ((c->def = ScriptCommandTable().Find(c->word)) != nullptr) {
    c->kind = TqvCutLine::Command;
  } else if ((c->slot = ScriptEventSlotByName(c->word)) >= 0) {
    c->kind = TqvCutLine::Bind;
  }
  return c;
}

const TqvCutLine& TqvCutLines::At(const TStringList& lines, int index) {
  const std::size_t i = static_cast<std::size_t>(index);
  if (i >= slots_.size()) slots_.resize(static_cast<std::size_t>(lines.Count()) > i ? static_cast<std::size_t>(lines.Count()) : i + 1);
  Slot& slot = slots_[i];
  const std::string& text = lines[index];
  if (!slot.cut || slot.text != text) {
    if (slot.cut) retired_.push_back(std::move(slot.cut));
    slot.text = text;
    slot.cut = CutScriptText(TrimLeft(text));
  }
  return *slot.cut;
}

const TqvCutLine& TqvCutLines::Remainder(const TqvCutLine& line, const std::string& text) {
  if (!line.remainder || line.remainderText != text) {
    if (line.remainder) retired_.push_back(std::move(line.remainder));
    line.remainderText = text;
    line.remainder = CutScriptText(TrimLeft(text));
  }
  return *line.remainder;
}

namespace {

// The cut of a text made while running ("Do"): remembered per text, shared
// with the calls that run it, so clearing the memory frees nothing in use.
std::shared_ptr<const TqvCutLine> CutOf(const std::string& text) {
  static constexpr std::size_t kMaxEntries = 8192;
  static constexpr std::size_t kMaxKey = 1024;
  thread_local std::unordered_map<std::string, std::shared_ptr<const TqvCutLine>> memo;
  if (text.size() > kMaxKey) return CutScriptText(text);
  auto it = memo.find(text);
  if (it != memo.end()) return it->second;
  if (memo.size() >= kMaxEntries) memo.clear();
  return memo.emplace(text, CutScriptText(text)).first->second;
}

}  // namespace

std::string UnknownScriptWord(const std::string& line) {
  // The words the pre-scan reads; the executor passes their lines over.
  static const char* const kScanned[] = {"Label", "Sub", "Event", "Text", "EndText", "Var", "Else"};
  const std::unique_ptr<TqvCutLine> c = CutScriptText(TrimLeft(line));
  if (c->kind != TqvCutLine::Unknown) return {};
  for (const char* word : kScanned)
    if (SameText(c->word, word)) return {};
  return c->word;
}

namespace {

// Milliseconds on the machine's coarse monotonic clock: cheap enough to read
// before every line.
std::int64_t CoarseMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// ---- one call ----------------------------------------------------------------------------------

class Executor {
 public:
  Executor(TqvRoBot& bot, TqvActionScript& script, int eventId, TqvEventHandler* handler)
      : c_(bot, script, eventId, handler), s_(script), lines_(script.CutLines()) {}

  void Run();

 private:
  enum class Stop { None, Call, Script };

  void RunLines();
  // The line's Do steps and its command, assignment or binding.
  void RunLine(const TqvCutLine* cut);
  // After a main-body line threw: the slice to come starts after it (the
  // script ends when it was the last).
  void PassFailedLine(int line);
  // After a failed If-command: blank and comment lines are passed over and an
  // Else line's remainder becomes the next text.
  void ApplyElse();
  void Apply(TqvFlow flow);
  void EndScript();
  void Notify();
  // Once the call's time is spent: a main slice is carried over to the next
  // round, an event run ends (and is reported). True: the call stops.
  bool OutOfTime();
  // The time budgets' clock: the coarse clock when time passes by itself,
  // else the program's (tests).
  std::int64_t NowMs() const { return realtime_ ? CoarseMs() : CurrentClock().TickMs(); }

  TqvScriptCall c_;
  TqvActionScript& s_;
  TqvCutLines& lines_;
  // The text to run next instead of the line (an If remainder, an Else text).
  const TqvCutLine* next_ = nullptr;
  // A "Do" text being run, held while it runs.
  std::shared_ptr<const TqvCutLine> doText_;
  // next_ is what an If-command left of its line (not a new line's Else).
  bool nextIsRemainder_ = false;
  // The "Do" steps taken on the line being run, its If remainders included:
  // a text whose remainder leads back to itself is a cycle too.
  int doSteps_ = 0;
  Stop stop_ = Stop::None;
  std::uint64_t generation_ = 0;
  std::int64_t linesRun_ = 0;  // counted for the loop guard
  std::int64_t startMs_ = 0;   // this call's start
  std::int64_t deadlineMs_ = 0;  // when its budget is spent
  bool realtime_ = true;
};

// The start of the outermost call on this thread, which event runs nested in it share.
thread_local std::int64_t outermostStartMs = 0;
thread_local int callDepth = 0;

void Executor::Notify() {
  if (c_.Bot.OnScriptState) c_.Bot.OnScriptState(c_.Bot.BotNumber);
}

void Executor::Run() {
  // Entry checks, in their order; a stop here runs nothing.
  if (s_.PollInput()) return;
  if (s_.RunOnLoad) {
    s_.RunOnLoad = false;
    c_.Bot.StartScript();
  }
  if (!s_.Running) return;
  if (s_.InitError) {
    s_.Running = false;
    s_.SetCurrentLine(0);
    s_.ReportError("script aborted due to initialisation errors");
    Notify();
    return;
  }
  c_.NowVrt = VrtNow();
  c_.NowLocal = LocalNow();
  if (c_.IsMain()) {
    c_.Line = s_.GetCurrentLine();
    // A slice cut by its budget goes on as it would have: a Wait under its
    // Suspend did not stop it.
    if (s_.WaitUntil > c_.NowVrt && !s_.SliceCarry.Active) return;
  } else {
    if (c_.Handler == nullptr) return;
    c_.Line = c_.Handler->StartLine;
    c_.Handler->Clear();
    if (c_.Line >= 1) ++c_.Line;
  }
  if (c_.Line < 0 || c_.Line >= s_.Count()) return;
  if (c_.EventId == kEventOnJoinComplete) {
    if (s_.JoinCompleteRan) return;
    s_.JoinCompleteRan = true;
  }

  if (c_.IsMain() && s_.SliceCarry.Active) {
    TqvActionScript::TqvSliceCarry& carry = s_.SliceCarry;
    c_.Suspend = carry.Suspend;
    c_.LoopCount = carry.LoopCount;
    c_.TargetWorld = std::move(carry.TargetWorld);
    linesRun_ = carry.Lines;
    carry = TqvActionScript::TqvSliceCarry();
  }

  generation_ = s_.Generation();
  realtime_ = CurrentClock().IsRealtime();
  startMs_ = NowMs();
  if (callDepth == 1) outermostStartMs = startMs_;
  deadlineMs_ = c_.IsMain() ? startMs_ + kScriptSliceMs : outermostStartMs + kScriptEventRunMs;
  RunLines();
  if (stop_ == Stop::Script) EndScript();
  Notify();
  if (c_.Restart) c_.Bot.StartScript();
}

bool Executor::OutOfTime() {
  const std::int64_t now = NowMs();
  if (c_.IsMain()) {
    TqvActionScript::TqvSliceCarry& carry = s_.SliceCarry;
    carry.Active = true;
    carry.Suspend = c_.Suspend;
    carry.LoopCount = c_.LoopCount;
    carry.Lines = linesRun_;
    carry.TargetWorld = c_.TargetWorld;
    return true;
  }
  if (!s_.EventRunCutReported) {
    s_.EventRunCutReported = true;
    s_.ReportLimit("event " + IntToStr(c_.EventId) + " run ended after " + IntToStr(now - outermostStartMs) +
                   " ms on the service thread (at most " + IntToStr(kScriptEventRunMs) + ") - line " +
                   IntToStr(c_.LineNumber()));
  }
  return true;
}

void Executor::RunLines() {
  bool first = true;
  while (stop_ == Stop::None && c_.Line < s_.Count()) {
    // The budget is looked at between whole lines only (never before an If
    // remainder or an Else), and the first line always runs, so every slice
    // makes progress.
    if (!next_ && !first && NowMs() >= deadlineMs_ && OutOfTime()) {
      stop_ = Stop::Call;
      break;
    }
    first = false;
    const int line = c_.Line;
    if (!next_ || !nextIsRemainder_) doSteps_ = 0;
    const TqvCutLine* cut = next_ ? next_ : &lines_.At(s_.Lines(), c_.Line);
    next_ = nullptr;
    nextIsRemainder_ = false;
    if (cut->kind == TqvCutLine::Comment) {
      ++c_.Line;
      continue;
    }
    s_.SetLineBeingRun(c_.Line);
    Notify();
    if (s_.Generation() != generation_) {
      stop_ = Stop::Call;
      break;
    }
    if (++linesRun_ > kScriptLineLimit || c_.LoopCount > kScriptLoopLimit) {
      // The loop guard; the line count catches what backward jumps cannot
      // (a tree of subroutine calls, for one).
      s_.ReportError("script aborted due to excessive looping - line " + IntToStr(c_.Line));
      stop_ = Stop::Script;
      break;
    }

    try {
      RunLine(cut);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      // The stored line moves past the one that failed, so the next slice goes
      // on after it instead of failing there at every round.
      if (c_.IsMain() && s_.Generation() == generation_) PassFailedLine(line);
      throw;
    }
    if (stop_ == Stop::Script) break;
    if (s_.Generation() != generation_) {
      // A nested call (or the handler) prepared the script again: what this
      // call held of it is gone, so the call ends here.
      stop_ = Stop::Call;
      break;
    }
    if (c_.Line >= s_.Count()) {
      stop_ = Stop::Script;
      break;
    }
    if (c_.IsMain()) s_.SetCurrentLine(c_.Line);
    if (stop_ != Stop::None && c_.Bot.ScanAvatarsRequested) {
      c_.Bot.ScanAvatarsRequested = false;
      c_.Bot.ScanAvatars(c_.Bot.ScanavRadius);
    }
  }
  // Running past the last line ends the script too.
  if (stop_ == Stop::None && c_.Line >= s_.Count() && s_.Generation() == generation_) stop_ = Stop::Script;
}

void Executor::RunLine(const TqvCutLine* cut) {
  bool noop = false;
  while (cut->kind == TqvCutLine::Do) {
    if (cut->args.empty() && c_.IsMain()) {
      // A bare "Do" ends the slice and Suspend with it.
      noop = true;
      break;
    }
    if (++doSteps_ > kScriptDoLimit) break;
    std::shared_ptr<const TqvCutLine> text = CutOf(TrimLeft(s_.GetTextArg(cut->args)));
    doText_ = std::move(text);
    cut = doText_.get();
  }
  if (noop) {
    ++c_.Line;
    c_.Suspend = false;
    stop_ = Stop::Call;
  } else if (doSteps_ > kScriptDoLimit) {
    c_.Report("DO leads back to itself after " + IntToStr(kScriptDoLimit) + " steps - line skipped" +
              c_.ErrorInLine());
    ++c_.Line;
  } else if (cut->kind == TqvCutLine::Comment) {
    ++c_.Line;
  } else {
    // Only handlers read these: copies into buffers the call keeps, with no
    // allocation once they are large enough.
    if (cut->kind == TqvCutLine::Command || cut->kind == TqvCutLine::Bind) {
      c_.Word.assign(cut->word);
      c_.Args.assign(cut->args);
    }
    c_.Def = cut->def;
    c_.BindSlot = cut->slot;
    c_.Cut = cut;
    switch (cut->kind) {
      case TqvCutLine::Assign:
        s_.AssignVar(cut->dest, cut->source);
        Apply(TqvFlow::Next);
        break;
      case TqvCutLine::Command:
        Apply(cut->def->Handler(c_));
        break;
      case TqvCutLine::Bind:
        Apply(ScriptBindEvent(c_));
        break;
      default:
        Apply(TqvFlow::Next);  // an unknown word is passed over
        break;
    }
  }
}

void Executor::PassFailedLine(int line) {
  if (line + 1 >= s_.Count()) {
    EndScript();
    Notify();
  } else {
    s_.SetCurrentLine(line + 1);
  }
}

void Executor::Apply(TqvFlow flow) {
  const bool yields = c_.IsMain() && !c_.Suspend;
  switch (flow) {
    case TqvFlow::Next: ++c_.Line; break;
    case TqvFlow::Jumped: break;
    case TqvFlow::Yield:
      ++c_.Line;
      if (yields) stop_ = Stop::Call;
      break;
    case TqvFlow::JumpedYield:
      if (yields) stop_ = Stop::Call;
      break;
    case TqvFlow::EndMain:
      ++c_.Line;
      if (c_.IsMain()) stop_ = Stop::Call;
      break;
    case TqvFlow::EndCall:
      ++c_.Line;
      stop_ = Stop::Call;
      break;
    case TqvFlow::EndCallHere: stop_ = Stop::Call; break;
    case TqvFlow::EndScript: stop_ = Stop::Script; break;
    case TqvFlow::IfHeld:
      next_ = &lines_.Remainder(*c_.Cut, c_.Remainder);
      nextIsRemainder_ = true;
      break;
    case TqvFlow::IfFailed:
      ++c_.Line;
      ApplyElse();
      break;
  }
}

void Executor::ApplyElse() {
  while (c_.Line < s_.Count() && lines_.At(s_.Lines(), c_.Line).kind == TqvCutLine::Comment) ++c_.Line;
  if (c_.Line >= s_.Count()) return;
  const TqvCutLine& line = lines_.At(s_.Lines(), c_.Line);
  if (line.elseText) next_ = line.elseText.get();
}

void Executor::EndScript() {
  c_.Bot.ScanAvatarsRequested = false;
  s_.Prepare();
  s_.SetCurrentLine(0);
  s_.Running = false;
  // The bot's gestures end with the script.
  c_.Bot.SetGestureSequence("0 0");
}

// The script's values are gone with the memory: it stops, with one report,
// and no later round tries it again.
void StopForMemory(TqvRoBot& bot, TqvActionScript& script) {
  const int line = script.LineBeingRun();
  bot.ScanAvatarsRequested = false;
  script.Prepare();
  script.SetCurrentLine(0);
  script.Running = false;
  bot.SetGestureSequence("0 0");
  script.ReportLimit("script stopped: out of memory - line " + IntToStr(static_cast<std::int64_t>(line) + 1));
  if (bot.OnScriptState) bot.OnScriptState(bot.BotNumber);
}

}  // namespace

void RunScript(TqvRoBot& bot, TqvActionScript& script, const TqvScriptRun& run) {
  if (callDepth >= kScriptCallDepthLimit) {
    script.ReportError("event " + IntToStr(run.EventId) + " not run: " + IntToStr(kScriptCallDepthLimit) +
                       " script runs are already nested");
    return;
  }
  struct Guard {
    TqvActionScript& script;
    explicit Guard(TqvActionScript& s) : script(s) {
      ++callDepth;
      script.BeginRun();
    }
    ~Guard() {
      script.EndRun();
      --callDepth;
    }
  } guard(script);
  script.FlushHeldErrors();
  try {
    Executor(bot, script, run.EventId, run.EventId == 0 ? nullptr : script.EventHandlerById(run.EventId)).Run();
  } catch (const std::bad_alloc&) {
    StopForMemory(bot, script);
  }
}

std::size_t ScriptHostMemory(TqvRoBot& bot) {
  std::size_t total = 0;
  for (TqvRWXCollection* set : {&bot.ProjectCollection(), &bot.ResultSet()})
    total += static_cast<std::size_t>(set->Count()) * kScriptObjectBytes;
  // The script's own filter: its model patterns and owners stay until it is cleared.
  if (bot.ActionScript) {
    const TqvRWXFilter& filter = bot.ActionScript->Filter();
    total += static_cast<std::size_t>(filter.Models.Count()) * kScriptItemBytes + LinesBytes(filter.Models) +
             filter.CitizenCount() * kScriptItemBytes;
  }
  // Each line of the memory INI is an entry of its own.
  if (bot.IniMem) total += bot.IniMem->Bytes() + bot.IniMem->LineCount() * kScriptItemBytes;
  if (bot.Output)
    for (const auto& list : bot.Output->SayLists) {
      if (!list) continue;
      total += static_cast<std::size_t>(list->Count()) * kScriptItemBytes;
      for (int i = 0; i < list->Count(); ++i) total += list->Strings(i).size();
    }
  return total;
}

}  // namespace qv
