// Loading, saving and preparing a script: the file format, the pre-scan that
// records labels and blocks and runs Var lines, and the structural errors.
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"
#include "script/action_script.h"
#include "script/script_exec.h"
#include "script/script_names.h"
#include "world/rwx_filter.h"

namespace qv {

namespace {

// A path from a script or the settings, as found on disk.
std::string DiskPath(const std::string& fileName) { return ResolvePathCase(NativePath(fileName)); }

std::string LineNo(int index) { return " - error in line " + IntToStr(static_cast<std::int64_t>(index) + 1); }

// The first words that structure a script.
enum class LineWord { Other, End, Label, Sub, Event, Text, Var, Return, EndSub, EndEvent, EndText };

LineWord WordKind(const std::string& word) {
  static const std::pair<const char*, LineWord> kWords[] = {
      {"End", LineWord::End},       {"Label", LineWord::Label},       {"Sub", LineWord::Sub},
      {"Event", LineWord::Event},   {"Text", LineWord::Text},         {"Var", LineWord::Var},
      {"Return", LineWord::Return}, {"EndSub", LineWord::EndSub},     {"EndEvent", LineWord::EndEvent},
      {"EndText", LineWord::EndText},
  };
  for (const auto& [name, kind] : kWords)
    if (SameText(word, name)) return kind;
  return LineWord::Other;
}

bool OpensBlock(LineWord word) {
  return word == LineWord::Sub || word == LineWord::Event || word == LineWord::Text || word == LineWord::End;
}

// The last line whose word is a closer before the next block opener; -1 when none.
template <class KindOf>
int BlockEnd(int start, int count, KindOf kindOf, LineWord closer1, LineWord closer2) {
  int last = -1;
  for (int i = start + 1; i < count; ++i) {
    LineWord w = kindOf(i);
    if (OpensBlock(w)) break;
    if (w == closer1 || w == closer2) last = i;
  }
  return last;
}

}  // namespace

void TqvActionScript::RestoreHeader() {
  Origin.Clear();
  HeadLine = "[Head]";
  TypeLine = "Type=Script";
  VersionLine = "Version=2.0";
  SettingsLine = "[Settings]";
  OriginLine = "Origin=" + Origin.FormatCoordsAuto();
  ScriptLine = "[Script]";
}

void TqvActionScript::Clear() {
  lines_.Clear();
  Running = false;
  RestoreHeader();
  WalkStep = 70;
  SetCurrentLine(-1);
  Changed = false;
  ReleaseSqlConnectors();
  Prepare();
}

std::string TqvActionScript::GetErrorPrefix() const {
  return "Action Script file " + ExtractFileName(FileName) + " - error: ";
}

void TqvActionScript::ReportError(const std::string& message) const { ReportFailure(GetErrorPrefix() + message); }

void TqvActionScript::ReportFailure(const std::string& line) const {
  if (!errorCallback_) return;
  std::string text = line;
  if (errorLimiter_.Allow(text)) {
    firstHeldMs_ = -1;
    errorCallback_(text);
  } else if (firstHeldMs_ < 0) {
    firstHeldMs_ = CurrentClock().TickMs();
    // The held lines are counted by the next run, the tick's included.
    WakeTick();
  }
}

void TqvActionScript::FlushHeldErrors() const {
  // The limiter's window began before the first line it held, so a window's
  // time after that line it has surely started again and lets this through.
  if (firstHeldMs_ < 0 || CurrentClock().TickMs() - firstHeldMs_ < kScriptErrorWindowMs) return;
  std::string text = GetErrorPrefix() + "more error lines than " + std::to_string(kScriptErrorBurst) + " a minute";
  firstHeldMs_ = -1;
  if (errorLimiter_.Allow(text) && errorCallback_) errorCallback_(text);
}

void TqvActionScript::ReportLimit(const std::string& message) const {
  if (limitCallback_) {
    limitCallback_(GetErrorPrefix() + message);
  } else if (errorCallback_) {
    errorCallback_(GetErrorPrefix() + message);
  }
}

void TqvActionScript::ReportInitError(const std::string& message) {
  InitError = true;
  ReportError(message);
}

// ---- files ----------------------------------------------------------------------------------

bool TqvActionScript::LoadFromFile(const std::string& fileName, std::string* problem) {
  Running = false;
  RestoreHeader();
  WalkStep = 70;
  Clear();
  SetCurrentLine(-1);
  Changed = false;

  // Read once, as text: a FIFO or a device named by a script never holds the bot.
  const std::string path = DiskPath(fileName);
  std::string text, why;
  if (!ReadTextFile(path, text, &why, kMaxScriptFileBytes)) {
    if (problem) *problem = why;
    return false;
  }
  TIniFile head;
  head.SetText(text);
  if (!SameText(head.ReadString("Head", "Type", ""), "Script")) {
    if (problem) *problem = "is no script: its [Head] section lacks Type=Script";
    return false;
  }
  TStringList file;
  file.SetText(text);
  RunOnLoad = false;
  WorldDestructor = false;

  enum class Section { Outside, Head, Settings, Script } section = Section::Outside;
  bool scriptSeen = false;
  for (int i = 0; i < file.Count(); ++i) {
    const std::string& line = file[i];
    const std::string trimmed = Trim(line);
    if (SameText(trimmed, "[Script]")) {
      section = Section::Script;
      scriptSeen = true;
      continue;
    }
    if (SameText(trimmed, "[Settings]")) {
      section = scriptSeen ? Section::Outside : Section::Settings;
      continue;
    }
    if (SameText(trimmed, "[Head]")) {
      section = scriptSeen ? Section::Outside : Section::Head;
      continue;
    }
    std::string key, value;
    switch (section) {
      case Section::Head:
        SplitAtFirst(line, "=", value, key, 0);
        key = UpperCase(key);
        if (key == "TYPE") TypeLine = line;
        if (key == "VERSION") VersionLine = line;
        break;
      case Section::Settings:
        SplitAtFirst(line, "=", value, key, 0);
        key = UpperCase(Trim(key));
        if (key == "ORIGIN") {
          Origin.ParseCoords(value);
          OriginLine = "Origin=" + Origin.FormatCoordsAuto();
        } else if (key == "RUN") {
          RunOnLoad = true;
          WakeTick();
        } else if (key == "WORLDDESTRUCTORSCRIPT") {
          WorldDestructor = true;
        }
        break;
      case Section::Script:
        Lines().Add(line);
        break;
      case Section::Outside:
        break;
    }
  }
  // The file was read as a script by its first type line; a later one that
  // says otherwise must not be kept, or saving would write a file that no
  // longer loads.
  TIniFile kept;
  kept.SetText("[Head]\r\n" + TypeLine);
  if (!SameText(kept.ReadString("Head", "Type", ""), "Script")) TypeLine = "Type=Script";
  FileName = fileName;
  VersionLine = "Version=2.0";
  Prepare();
  ReportUnknownWords();
  return true;
}

void TqvActionScript::ReportUnknownWords() const {
  for (int i = 0; i < Count(); ++i) {
    std::string word, rest;
    SplitAtFirst(Trim(lines_[i]), " ", rest, word, 1);
    if (WordKind(word) == LineWord::Text) {
      // The lines of a text block are texts, not commands.
      const TqvSub* text = texts_.Find(rest);
      if (text && text->StartLine == i) i = text->EndLine;
      continue;
    }
    const std::string unknown = UnknownScriptWord(lines_[i]);
    if (!unknown.empty()) ReportError("unknown command " + unknown + " - the line is passed over" + LineNo(i));
  }
}

bool TqvActionScript::SaveToFile(const std::string& fileName) {
  OriginLine = "Origin=" + Origin.FormatCoordsAuto();
  std::string text;
  for (const std::string* part : {&HeadLine, &TypeLine, &VersionLine}) text += *part + "\r\n";
  text += "\r\n" + SettingsLine + "\r\n" + OriginLine + "\r\n\r\n" + ScriptLine + "\r\n";
  text += lines_.Text();
  if (!AtomicWriteFile(DiskPath(fileName), EncodeTextFile(std::move(text)))) return false;
  FileName = fileName;
  Changed = false;
  return true;
}

// ---- the pre-scan -----------------------------------------------------------------------------

void TqvActionScript::ReleaseInput() {
  if (inputRelease_) inputRelease_(InputHandle);
  InputHandle = -1;
  InputWaiting = false;
  InputAnswer.clear();
}

void TqvActionScript::Prepare() {
  maybeLines_ = lines_.Count() > 0;
  InitError = false;
  ReleaseInput();
  WaitUntil = 0;
  const TDateTime now = VrtNow();

  MainStart = 0;
  MainEnd = -1;
  Settings.Reset();
  WorkLocation.Clear();
  for (TqvEventHandler& h : handlers_) h.Reset();
  InputDone = false;
  LastTimeoutTime = 0;
  SetCurrentLine(0);
  MainCallStack.Clear();
  labels_.Clear();
  subs_.Clear();
  events_.Clear();
  // Variables dropped while a run is in progress are freed when it ends: until then they count.
  if (vars_.Holds() > 0) retiredVarBytes_ += VarsBytes();
  vars_.Clear();
  texts_.Clear();
  Timeouts.Clear();
  NoteTimers();
  ErrorQueue.Clear();
  LabelNotFoundQueue.Clear();
  labelQueueBytes_ = 0;
  queueFull_.End();
  ActionCodeText.clear();
  EventResult = 0;
  TargetDefined = false;
  EventConMsgStyle = 0;
  EventConMsgColor = 0;
  EventAnswers.Clear();
  filter_->Reset();
  ReleaseSqlConnectors();
  // Unique among all scripts, so what is kept with a text shared by scripts
  // (a label's line) is never taken for another script's.
  static std::uint64_t lastGeneration = 0;
  generation_ = ++lastGeneration;

  CreateBuiltIns(now);
  ScanLines(now);
  memoryRefusals_ = 0;
  memoryCounted_ = CountMemory();
  SliceCarry = TqvSliceCarry();
  EventRunCutReported = false;
  DrainCountCut.End();
  ListReplaceRefused.End();
  SqlRowsCut.End();
  FileStepFaultsSaid.clear();
}

void TqvActionScript::CreateBuiltIns(TDateTime now) {
  for (char sigil : std::string("%$^@!&~"))
    for (char letter = 'a'; letter <= 'z'; ++letter) DeclareVar(std::string{sigil, letter}, false, now);
}

void TqvActionScript::ScanLines(TDateTime now) {
  bool endFound = false;
  auto anyBlock = [&] { return !subs_.Empty() || !events_.Empty() || !texts_.Empty(); };

  // Every line's first word once, and for each line the next EndText at or
  // after it, so the scan stays linear in the script however its blocks end.
  const int count = Count();
  std::vector<LineWord> words(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) words[static_cast<size_t>(i)] = WordKind(FirstWord(i));
  auto kindOf = [&words](int i) { return words[static_cast<size_t>(i)]; };
  std::vector<int> nextEndText(static_cast<size_t>(count) + 1, -1);
  for (int i = count - 1; i >= 0; --i)
    nextEndText[static_cast<size_t>(i)] = kindOf(i) == LineWord::EndText ? i : nextEndText[static_cast<size_t>(i) + 1];

  // Var declarations past the variable limit and texts cut: counted, with
  // their first line, and said once for the whole scan.
  struct VarLimit {
    int count = 0;
    int firstLine = -1;
    void Note(int line) {
      if (count++ == 0) firstLine = line;
    }
  } refused, cut;

  // Recorded subs and events never overlap and are recorded in line order, so
  // only the last one recorded can hold the line being scanned.
  std::string lastBlockText;
  int lastBlockEnd = -1;

  // Records a Sub, Event or Text block opened at line i; true when it was
  // recorded or is a duplicate.
  auto block = [&](int i, const std::string& kind, const std::string& name, int end, TqvBlockList& list,
                   const std::string& without) {
    const std::string what = kind + " " + UpperCase(name);
    std::string container;
    bool contained = true;
    if (MainEnd < 0 || i < MainEnd)
      container = "MAIN";
    else if (i <= lastBlockEnd)
      container = lastBlockText;
    else
      contained = false;
    if (end > i && !contained) {
      if (!list.Add(TqvSub(name, i, end))) {
        ReportInitError("duplicate " + what + LineNo(i));
      } else if (&list != &texts_) {
        lastBlockText = kind + " " + Trim(name);
        lastBlockEnd = end;
      }
      return true;
    }
    if (contained) ReportInitError(what + " is contained in " + container + LineNo(i));
    if (end <= i) ReportInitError(what + without + LineNo(i));
    return false;
  };

  for (int i = 0; i < count; ++i) {
    const LineWord kind = kindOf(i);
    if (kind == LineWord::Other) continue;
    const std::string line = Trim(lines_[i]);
    std::string word, rest;
    SplitAtFirst(line, " ", rest, word, 1);
    if (kind == LineWord::End) {
      if (!anyBlock()) {
        MainEnd = i;
        endFound = true;
      }
    } else if (kind == LineWord::Label) {
      if (!labels_.Add(TqvSub(rest, i, -1))) ReportInitError("duplicate LABEL " + UpperCase(rest) + LineNo(i));
    } else if (kind == LineWord::Sub) {
      block(i, "SUB", rest, BlockEnd(i, count, kindOf, LineWord::Return, LineWord::EndSub), subs_,
            " without ENDSUB or RETURN");
    } else if (kind == LineWord::Event) {
      block(i, "EVENT", rest, BlockEnd(i, count, kindOf, LineWord::EndEvent, LineWord::EndEvent), events_,
            " without ENDEVENT");
    } else if (kind == LineWord::Text) {
      int end = nextEndText[static_cast<size_t>(i) + 1];
      // The lines of a text block are never scanned.
      if (block(i, "TEXT", rest, end, texts_, " without ENDTEXT")) i = end;
    } else if (kind == LineWord::Var) {
      for (const std::string& part : SplitScriptVarList(rest)) {
        bool textCut = false;
        if (VarsFull())
          refused.Note(i);
        else if (DeclareVar(part, false, now, &textCut) && textCut)
          cut.Note(i);
      }
    }
  }
  // Without End and blocks the whole script is the main body. (-1 marks "no
  // end found", so a main body ending at line 0 is a real end.)
  if (!endFound && !anyBlock()) {
    MainEnd = Count() - 1;
    endFound = true;
  }
  if (!endFound) ReportInitError("an END statement must close the main script body before SUB, EVENT and TEXT blocks!");
  if (refused.count > 0)
    ReportError("VAR refused " + IntToStr(refused.count) + " declarations: " + IntToStr(kMaxScriptVariables) +
                " variables exist" + LineNo(refused.firstLine));
  if (cut.count > 0)
    ReportError("text longer than " + IntToStr(static_cast<std::int64_t>(kMaxScriptText)) + " characters cut in " +
                IntToStr(cut.count) + " VAR declarations" + LineNo(cut.firstLine));
}

// ---- block finders ---------------------------------------------------------------------------

std::string TqvActionScript::FirstWord(int line) const {
  std::string word, rest;
  SplitAtFirst(lines_[line], " ", rest, word, 1);
  return word;
}

int TqvActionScript::FindSubEnd(int start) const {
  return BlockEnd(start, Count(), [this](int i) { return WordKind(FirstWord(i)); }, LineWord::Return,
                  LineWord::EndSub);
}

int TqvActionScript::FindEventEnd(int start) const {
  return BlockEnd(start, Count(), [this](int i) { return WordKind(FirstWord(i)); }, LineWord::EndEvent,
                  LineWord::EndEvent);
}

int TqvActionScript::FindTextEnd(int start) const {
  for (int i = start + 1; i < Count(); ++i)
    if (WordKind(FirstWord(i)) == LineWord::EndText) return i;
  return -1;
}

bool TqvActionScript::DescribeBlockAt(int line, std::string& text) const {
  if (MainEnd < 0 || line < MainEnd) {
    text = "MAIN";
    return true;
  }
  if (const TqvSub* s = subs_.FindContaining(line)) {
    text = "SUB " + s->Name;
    return true;
  }
  if (const TqvSub* e = events_.FindContaining(line)) {
    text = "EVENT " + e->Name;
    return true;
  }
  return false;
}

}  // namespace qv
