// Control flow: jumps to labels, subroutine calls, leaving calls and events,
// End and Run; variables made and removed by name; the event and error queries.
#include <algorithm>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/paths.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/script_names.h"

namespace qv {

namespace {

// The call stack in use: the event slot's own, or the main body's.
TqvOList& Stack(TqvScriptCall& c) { return c.Handler ? static_cast<TqvOList&>(*c.Handler) : c.Script.MainCallStack; }

// The scope a Goto may jump in: the innermost call, else the event block, else the main body.
bool IsLineInBlock(TqvScriptCall& c, int line) {
  TqvOList& stack = Stack(c);
  if (!stack.Empty()) {
    auto* call = static_cast<TqvSub*>(stack.Objects(stack.Count() - 1));
    return line >= call->StartLine && line <= call->EndLine;
  }
  if (c.Handler) return line >= c.Handler->RunStart && line <= c.Handler->RunEnd;
  return line >= 0 && line <= c.Script.MainEnd;
}

bool IsLineInMainBody(const TqvActionScript& s, int line) { return line >= 0 && line <= s.MainEnd; }

std::string LineText(int index) { return IntToStr(static_cast<std::int64_t>(index) + 1); }

// A label or subroutine argument: the first field, as written and as resolved.
struct Target {
  std::string written;
  std::string name;
};

Target ReadTarget(const TqvScriptCall& c) {
  Target t;
  t.written = c.FirstField();
  t.name = Trim(c.Script.GetTextArg(t.written));
  return t;
}

// Reports a label-type error, queues it for OnLabelNotFoundEvent and ends the
// call. The name may be any text a variable held: the operator's line shows it
// quoted and cut, the script's event keeps it as it was up to the length a
// queued event keeps.
TqvFlow LabelError(TqvScriptCall& c, const Target& t, const std::string& before, const std::string& name,
                   const std::string& after = std::string()) {
  const std::string text = before + TqvActionScript::QueuedLabelName(name) + after + c.ErrorInLine();
  c.Report(before + QuotedForReport(name) + after + c.ErrorInLine());
  c.Script.QueueLabelNotFound(c.LineNumber(), c.Word, TqvActionScript::QueuedLabelName(t.written),
                              TqvActionScript::QueuedLabelName(t.name), text);
  return TqvFlow::EndCall;
}

// Goto's target as written, and the label line it names while it names no
// "$" variable, found once per pre-scan.
struct GotoOperands : TqvLineCache {
  explicit GotoOperands(std::string args) : Written(Field(args)), Name(Trim(Written.Name())) {}
  TqvVarRef Written;
  std::string Name;
  mutable std::uint64_t generation = 0;
  mutable int label = -1;
};

TqvFlow Goto(TqvScriptCall& c) {
  const GotoOperands& o = c.Operands<GotoOperands>();
  const std::string* text = c.Script.FindText(o.Written);
  int label;
  if (text) {
    label = c.Script.FindLabel(Trim(*text));
  } else {
    if (o.generation != c.Script.Generation()) {
      o.label = c.Script.FindLabel(o.Name);
      o.generation = c.Script.Generation();
    }
    label = o.label;
  }
  if (label < 0 || !IsLineInBlock(c, label)) {
    const Target t{o.Written.Name(), text ? Trim(*text) : o.Name};
    const std::string name = UpperCase(t.name);
    if (label < 0) return LabelError(c, t, "LABEL not found - GOTO ", name);
    return LabelError(c, t, "LABEL out of bounds - GOTO ", name,
                      " points to line " + LineText(label) + " which is outside its scope");
  }
  const bool backward = label <= c.Line;
  c.Line = label + 1;
  if (!backward) return TqvFlow::Jumped;
  ++c.LoopCount;
  return TqvFlow::JumpedYield;
}

// ResetTo (escape false) and EscapeTo (escape true): the main body moves to a
// label of its own, its calls and its Wait dropped.
TqvFlow Reposition(TqvScriptCall& c, bool escape) {
  Target t = ReadTarget(c);
  const std::string word = escape ? "ESCAPETO " : "RESETTO ";
  const std::string name = UpperCase(t.name);
  int label = c.Script.FindLabel(t.name);
  if (label < 0) return LabelError(c, t, "LABEL not found - " + word, name);
  if (!IsLineInMainBody(c.Script, label))
    return LabelError(c, t, "LABEL out of bounds - " + word, name,
                      " points to line " + LineText(label) + " which is not in the main body of the script");
  c.Script.SetCurrentLine(label + 1);
  c.Script.MainCallStack.Clear();
  c.Script.WaitUntil = c.NowVrt;
  if (c.IsMain()) {
    c.Line = label + 1;
    return TqvFlow::EndCallHere;
  }
  if (!escape) return TqvFlow::Next;
  c.Handler->Clear();
  return TqvFlow::EndCallHere;
}

TqvFlow ResetTo(TqvScriptCall& c) { return Reposition(c, false); }
TqvFlow EscapeTo(TqvScriptCall& c) { return Reposition(c, true); }

TqvFlow Escape(TqvScriptCall& c) {
  if (c.Handler) {
    c.Handler->Clear();
    return TqvFlow::EndCallHere;
  }
  TqvOList& stack = c.Script.MainCallStack;
  if (stack.Empty()) {
    ++c.Line;
  } else {
    c.Line = static_cast<TqvSub*>(stack.Objects(0))->ReturnLine + 1;
  }
  stack.Clear();
  return TqvFlow::EndCallHere;
}

TqvFlow Gosub(TqvScriptCall& c) {
  Target t = ReadTarget(c);
  const std::string name = UpperCase(t.name);
  const TqvSub* sub = c.Script.FindSub(t.name);
  if (!sub) return LabelError(c, t, "SUB not found - GOSUB ", name);
  // Copied before anything can change the block list.
  const TqvSub called(sub->Name, sub->StartLine, sub->EndLine, c.Line);
  TqvOList& stack = Stack(c);
  const std::string key = IntToStr(called.StartLine);
  if (stack.IndexOf(key) >= 0) {
    c.Report("script aborted due to recursive call or circular reference - GOSUB " + name + c.ErrorInLine());
    return TqvFlow::EndScript;
  }
  stack.AddObject(key, new TqvSub(called));
  c.Line = called.StartLine + 1;
  return TqvFlow::Jumped;
}

TqvFlow Return(TqvScriptCall& c) {
  TqvOList& stack = Stack(c);
  if (stack.Empty()) {
    std::string text = "ENDSUB or RETURN may only be called inside Cmd SUB" + c.ErrorInLine();
    c.Report(text);
    c.Script.QueueError(c.LineNumber(), c.Word, text);
    return TqvFlow::EndCall;
  }
  c.Line = static_cast<TqvSub*>(stack.Objects(stack.Count() - 1))->ReturnLine + 1;
  stack.Delete(stack.Count() - 1);
  return TqvFlow::Jumped;
}

TqvFlow EndEvent(TqvScriptCall& c) {
  if (!c.Handler) {
    c.Report("ENDEVENT may only be called inside Cmd the body of an EVENT" + c.ErrorInLine());
    return TqvFlow::EndCall;
  }
  if (c.Handler->Empty()) {
    c.Handler->Clear();
    return TqvFlow::EndCallHere;
  }
  c.Report(
      "ENDEVENT should only be called inside Cmd the body of an EVENT, not in Cmd SUB. Use ESCAPE in Cmd SUB to "
      "terminate an event handling." +
      c.ErrorInLine());
  c.Handler->Clear();
  return TqvFlow::EndCall;
}

TqvFlow End(TqvScriptCall&) { return TqvFlow::EndScript; }

TqvFlow Run(TqvScriptCall& c) {
  std::string name = c.Script.GetTextArg(c.FirstField());
  if (Trim(name).empty()) name = c.Script.FileName;
  const std::string folder = c.Script.FileName.empty() ? std::string() : ExtractParentDir(c.Script.FileName);
  const std::string path = c.Bot.ResolveScriptFile(folder, name);
  std::string problem;
  if (c.Bot.IsPathAllowed(path) && c.Bot.LoadScript(path, &problem)) {
    c.Bot.SetScriptFile(path);
    c.Restart = true;
    return TqvFlow::EndScript;
  }
  const std::string shown = UpperCase(c.Bot.CollapseScriptPath(path));
  // The name may be any text a variable held: the queued event keeps it up to
  // the length a queued event keeps, as a label's.
  const std::string text =
      "SCRIPT not found or invalid - RUN " + TqvActionScript::QueuedLabelName(shown) + c.ErrorInLine();
  // The operator's line says why, with the names cut; the script's own error
  // text stays as scripts know it.
  const std::string line = "SCRIPT not found or invalid - RUN " + QuotedForReport(shown) + c.ErrorInLine();
  c.Report(problem.empty() ? line : line + " (" + QuotedForReport(path) + " " + problem + ")");
  c.Script.QueueError(c.LineNumber(), c.Word, text);
  return TqvFlow::EndCall;
}

// A "^" variable stands for its target, a "$" variable for the name it holds.
std::string Redirect(const TqvActionScript& s, const std::string& part) {
  std::string name;
  if (s.ResolvePacker(part, name) && IsValidScriptVarName(name)) return name;
  if (s.GetAlphaValue(part, name) && IsValidScriptVarName(name)) return name;
  return part;
}

TqvFlow NewVar(TqvScriptCall& c) {
  for (const std::string& p : SplitScriptVarList(c.Args)) {
    std::string part = Redirect(c.Script, p);
    if (c.Script.VarsFull()) {
      if (!c.Script.VarsFullReported)
        c.Report("NEWVAR " + QuotedForReport(part) + " refused: " + IntToStr(kMaxScriptVariables) +
                 " variables exist" + c.ErrorInLine());
      c.Script.VarsFullReported = true;
      break;
    }
    if (c.Script.DeclareVar(part, true, c.NowVrt))
      c.Script.VarsFullReported = false;
    else if (c.Bot.Facilities)
      c.Bot.Facilities->Trace("newvar " + part + " failed");
  }
  return TqvFlow::Next;
}

TqvFlow KillVar(TqvScriptCall& c) {
  for (const std::string& p : SplitScriptVarList(c.Args)) c.Script.KillVar(Redirect(c.Script, p));
  return TqvFlow::Next;
}

TqvFlow IfIsVar(TqvScriptCall& c) {
  std::string rest = c.Args;
  std::string name = Redirect(c.Script, TqvScriptCall::CutField(rest));
  return c.IfResult(c.Script.IsVarDefined(name), rest);
}

TqvFlow GetVarName(TqvScriptCall& c) {
  std::string rest = c.Args;
  std::string var = TqvScriptCall::CutField(rest);
  std::string name = TqvScriptCall::CutField(rest);
  std::string ignored;
  if (!IsValidScriptVarName(name)) return TqvFlow::Next;
  if (c.Script.ResolvePacker(var, ignored)) {
    c.Script.SetPackerVar(var, name);
  } else {
    c.Script.SetAlphaVar(var, name);
  }
  return TqvFlow::Next;
}

TqvFlow GetEventResult(TqvScriptCall& c) {
  c.Script.SetNumVarInt(c.FirstWord(), c.Script.EventResult);
  return TqvFlow::Next;
}

TqvFlow GetEventType(TqvScriptCall& c) {
  c.Script.SetNumVarInt(c.FirstWord(), c.Script.EventType);
  return TqvFlow::Next;
}

TqvFlow GetErrorLine(TqvScriptCall& c) {
  c.Script.SetNumVarInt(c.FirstWord(), c.Script.ErrorRecord.Line);
  return TqvFlow::Next;
}

TqvFlow GetErrorCommand(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstWord(), c.Script.ErrorRecord.Command);
  return TqvFlow::Next;
}

TqvFlow GetErrorLabelName(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstWord(), c.Script.ErrorRecord.LabelArgument);
  return TqvFlow::Next;
}

TqvFlow GetErrorLabelValue(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstWord(), c.Script.ErrorRecord.LabelName);
  return TqvFlow::Next;
}

}  // namespace

void RegisterFlowCommands(TqvCommandTable& table) {
  table.Add("Goto", Goto, 900);
  table.Add("ResetTo", ResetTo, 901);
  table.Add("EscapeTo", EscapeTo, 902);
  table.Add("Escape", Escape, 903);
  table.Add("Gosub", Gosub, 904);
  table.Add("Return", Return, 905);
  table.Add("EndSub", Return, 905, 1);
  table.Add("EndEvent", EndEvent, 906);
  table.Add("End", End, 10000);
  table.Add("Run", Run, 907);
  table.Add("NewVar", NewVar, 910);
  table.Add("KillVar", KillVar, 911);
  table.Add("IfIsVar", IfIsVar, 912);
  table.Add("GetVarName", GetVarName, 913);
  table.Add("GetEventResult", GetEventResult, 920);
  table.Add("GetEventType", GetEventType, 921);
  table.Add("GetErrorLine", GetErrorLine, 922);
  table.Add("GetErrorCommand", GetErrorCommand, 923);
  table.Add("GetErrorLabelName", GetErrorLabelName, 924);
  table.Add("GetErrorLabelValue", GetErrorLabelValue, 925);
}

}  // namespace qv
