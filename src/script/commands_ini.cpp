// INI commands: the "Ini" words read and write keys of the one INI file a
// script has open, each write on disk at once; the "Mem" words work on the
// bot's memory INI, which outlives scripts and can be saved to and loaded
// from INI-shaped files. Sections and keys are trimmed texts that must not be
// empty; wrong arguments make a command do nothing. File names resolve like
// list files and must pass the bot's file-access test.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "bot/robot.h"
#include "core/file_io.h"
#include "core/ini_mem.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/script_commands.h"
#include "script/script_file_access.h"
#include "script/script_ini.h"
#include "script/world_command_args.h"

namespace qv {

namespace {

// What the bot's memory INI may hold, measured as the file it saves: a full
// store saves to a file that loads again.
constexpr std::size_t kMaxMemBytes = std::size_t{64} << 20;
constexpr auto kMaxMemLines = static_cast<std::size_t>(kMaxScriptFileLines);


// A section or key argument: the text, trimmed; false when empty.
bool NonEmptyText(const TqvScriptCall& c, const std::string& word, std::string& name) {
  name = Trim(c.Script.GetTextArg(word));
  return !name.empty();
}

// The section and key, the first two fields of the rest.
bool SectionKey(const TqvScriptCall& c, std::string& rest, std::string& section, std::string& key) {
  const std::string sectionWord = Field(rest), keyWord = Field(rest);
  return NonEmptyText(c, sectionWord, section) && NonEmptyText(c, keyWord, key);
}

// An integer profile value: decimal with an optional sign, or "0x" (any
// case) and up to eight hexadecimal digits, whose bits make the 32-bit value.
bool ProfileInteger(const std::string& text, std::int32_t& value) {
  const std::string t = Trim(text);
  if (t.size() < 3 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return TryStrToInt(t, value);
  if (t.size() > 10) return false;
  std::uint32_t bits = 0;
  for (std::size_t i = 2; i < t.size(); ++i) {
    const char ch = t[i];
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else return false;
    bits = bits << 4 | static_cast<std::uint32_t>(digit);
  }
  value = static_cast<std::int32_t>(bits);
  return true;
}

// A write whose section, key or value holds a line break is refused: it would
// add lines of its own to the file (keys or sections the script never wrote).
void NoteLineBreak(TqvScriptCall& c, const std::string& file, const std::string& section, const std::string& key) {
  c.Script.ReportFailure(c.Word + ": " + QuotedForReport(file) + " [" + QuotedForReport(section) + "] " +
                         QuotedForReport(key) + ": a line break cannot be stored in an INI file - not written");
}

// ---- the script's INI file ------------------------------------------------------------------------------

TqvFlow IniOpen(TqvScriptCall& c) {
  c.Script.IniFile.reset();
  c.Script.IniFileProblem.clear();
  const std::string path = ScriptFileArg(c, c.ScriptFolder(), c.FirstField());
  if (PrepareScriptSave(c, path)) c.Script.IniFile = std::make_unique<TqvScriptIni>(path);
  return TqvFlow::Next;
}

TqvFlow IniClose(TqvScriptCall& c) {
  c.Script.IniFile.reset();
  c.Script.IniFileProblem.clear();
  return TqvFlow::Next;
}

// The open file brought up to date; nullptr while none is open. A file that
// may no longer be touched or cannot be read reads as empty, noted once. The
// file is reached through its folder judged as opened, which `folder` and
// `name` receive for a write to go the same way.
TqvScriptIni* UsableIni(TqvScriptCall& c, bool& readable, TqvFolderHandle& folder, std::string& name) {
  TqvScriptIni* ini = c.Script.IniFile.get();
  if (!ini) return nullptr;
  std::string problem;
  if (!c.Bot.IsPathAllowed(ini->Path())) {
    problem = "may no longer be touched by the script";
  } else {
    folder = OpenJudgedFileFolder(c.Bot, ini->Path(), name);
    const int error = folder.IsOpen() ? 0 : errno;
    // A missing folder holds no file yet; a folder or link refused as opened is no longer the script's.
    if (error == EACCES || error == ELOOP) problem = "may no longer be touched by the script";
    else if (error != 0 && error != ENOENT && error != ENOTDIR) problem = std::strerror(error);
  }
  readable = problem.empty() && ini->Refresh(folder, name, problem);
  if (!readable && problem != c.Script.IniFileProblem)
    c.Script.ReportFailure(c.Word + ": " + QuotedForReport(ini->Path()) + " " + problem +
                           " - read as empty, not written");
  c.Script.IniFileProblem = readable ? std::string() : problem;
  return ini;
}

TqvScriptIni* UsableIni(TqvScriptCall& c, bool& readable) {
  TqvFolderHandle folder;
  std::string name;
  return UsableIni(c, readable, folder, name);
}

enum ReadKind { kInt, kFloat, kBool, kString };

// IniReadInt, IniReadFloat, IniReadBool, IniReadString: target, section, key, default.
TqvFlow IniRead(TqvScriptCall& c) {
  bool readable = false;
  TqvScriptIni* ini = UsableIni(c, readable);
  if (!ini) return TqvFlow::Next;
  std::string rest = c.Args, section, key;
  const std::string target = Field(rest);
  if (!SectionKey(c, rest, section, key)) return TqvFlow::Next;
  const std::string fallbackWord = Field(rest);
  std::string value;
  const bool found = readable && ini->Read(section, key, value);
  const int kind = c.Def->Variant;
  if (kind == kString) {
    c.Script.SetAlphaVar(target, found ? value : c.Script.GetTextArg(fallbackWord));
    return TqvFlow::Next;
  }
  if (kind == kFloat) {
    double fallback = 0, number = 0;
    if (!c.Script.GetNumberArg(fallbackWord, fallback)) return TqvFlow::Next;
    c.Script.SetNumVar(target, found && TryStrToFloat(value, number) ? number : fallback);
    return TqvFlow::Next;
  }
  int fallback = 0;
  std::int32_t number = 0;
  if (!IntArg(c.Script, fallbackWord, fallback)) return TqvFlow::Next;
  if (!found || !ProfileInteger(value, number)) number = fallback;
  c.Script.SetNumVarInt(target, kind == kBool ? (number != 0 ? 1 : 0) : number);
  return TqvFlow::Next;
}

// The value argument of a write in the form stored; false when it cannot be read.
bool ValueText(const TqvScriptCall& c, int kind, const std::string& word, std::string& text) {
  if (kind == kString) {
    text = Trim(c.Script.GetTextArg(word));
    return true;
  }
  if (kind == kFloat) {
    double number = 0;
    if (!c.Script.GetNumberArg(word, number)) return false;
    text = FloatToStr(number);
    return true;
  }
  int number = 0;
  if (!IntArg(c.Script, word, number)) return false;
  text = kind == kBool ? (number != 0 ? "1" : "0") : IntToStr(number);
  return true;
}

// IniWriteInt, IniWriteFloat, IniWriteBool, IniWriteString: section, key, value.
TqvFlow IniWrite(TqvScriptCall& c) {
  TqvScriptIni* ini = c.Script.IniFile.get();
  if (!ini) return TqvFlow::Next;
  std::string rest = c.Args, section, key, value;
  if (!SectionKey(c, rest, section, key) || !ValueText(c, c.Def->Variant, Field(rest), value)) return TqvFlow::Next;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    NoteLineBreak(c, ini->Path(), section, key);
    return TqvFlow::Next;
  }
  bool readable = false;
  TqvFolderHandle folder;
  std::string name;
  UsableIni(c, readable, folder, name);
  if (!readable) return TqvFlow::Next;
  std::string problem;
  if (!ini->Write(folder, name, section, key, value, problem))
    c.Script.ReportFailure(c.Word + ": " + QuotedForReport(ini->Path()) + " " + problem + " - [" +
                           QuotedForReport(section) + "] " + QuotedForReport(key) + " not written");
  return TqvFlow::Next;
}

// ---- the bot's memory INI --------------------------------------------------------------------------------

TqvIniMem& Mem(TqvScriptCall& c) { return *c.Bot.IniMem; }

TqvFlow MemClear(TqvScriptCall& c) {
  Mem(c).Clear();
  return TqvFlow::Next;
}

TqvFlow MemClearSection(TqvScriptCall& c) {
  std::string section;
  if (NonEmptyText(c, c.FirstField(), section)) Mem(c).EraseSection(section);
  return TqvFlow::Next;
}

// MemReadInt, MemReadFloat, MemReadBool, MemReadString: target, section, key, default.
TqvFlow MemRead(TqvScriptCall& c) {
  std::string rest = c.Args, section, key;
  const std::string target = Field(rest);
  if (!SectionKey(c, rest, section, key)) return TqvFlow::Next;
  const std::string fallbackWord = Field(rest);
  const TqvIniMem& mem = Mem(c);
  switch (c.Def->Variant) {
    case kString: c.Script.SetAlphaVar(target, mem.ReadString(section, key, c.Script.GetTextArg(fallbackWord))); break;
    case kFloat:
      if (double fallback = 0; c.Script.GetNumberArg(fallbackWord, fallback))
        c.Script.SetNumVar(target, mem.ReadFloat(section, key, fallback));
      break;
    case kBool:
      if (int fallback = 0; IntArg(c.Script, fallbackWord, fallback))
        c.Script.SetNumVarInt(target, mem.ReadBool(section, key, fallback != 0) ? 1 : 0);
      break;
    default:
      if (int fallback = 0; IntArg(c.Script, fallbackWord, fallback))
        c.Script.SetNumVarInt(target, mem.ReadInteger(section, key, fallback));
      break;
  }
  return TqvFlow::Next;
}

// Whether `added` more fits beside `used` in the store; the first refusal in
// a row is reported.
bool MemFits(TqvScriptCall& c, TqvIniMem::TextSize used, TqvIniMem::TextSize added) {
  TqvIniMem& mem = Mem(c);
  const bool bytesFit = added.bytes <= kMaxMemBytes && used.bytes <= kMaxMemBytes - added.bytes;
  const bool linesFit = added.lines <= kMaxMemLines && used.lines <= kMaxMemLines - added.lines;
  if (bytesFit && linesFit) {
    mem.FullReported = false;
    return true;
  }
  if (!mem.FullReported) {
    mem.FullReported = true;
    const std::size_t limit = bytesFit ? kMaxMemLines : kMaxMemBytes;
    c.Report("memory INI is full (at most " + IntToStr(static_cast<std::int64_t>(limit)) +
             (bytesFit ? " lines" : " characters") + " in all) - nothing added" + c.ErrorInLine());
  }
  return false;
}

// MemFits, and the script's budget has room too (it reports its own refusal).
bool MemHasRoom(TqvScriptCall& c, TqvIniMem::TextSize used, TqvIniMem::TextSize added) {
  return MemFits(c, used, added) && c.Script.ReserveMemory(added.bytes + added.lines * kScriptItemBytes);
}

// MemWriteInt, MemWriteFloat, MemWriteBool, MemWriteString: section, key, value.
TqvFlow MemWrite(TqvScriptCall& c) {
  std::string rest = c.Args, section, key, value;
  if (!SectionKey(c, rest, section, key) || !ValueText(c, c.Def->Variant, Field(rest), value)) return TqvFlow::Next;
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    NoteLineBreak(c, "memory INI", section, key);
    return TqvFlow::Next;
  }
  // At most a new section and a new line.
  const TqvIniMem::TextSize added{section.size() + 6 + key.size() + 1 + value.size() + 2, 3};
  if (value.empty() || MemHasRoom(c, Mem(c).Size(), added))
    Mem(c).WriteString(section, key, value);
  return TqvFlow::Next;
}

// The file of MemSave, MemLoad and MemMerge, resolved like list files.
std::string MemFile(TqvScriptCall& c, const std::string& word) {
  return ScriptFileArg(c, c.ScriptFolder(), word);
}

TqvFlow MemSave(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string path = MemFile(c, Field(rest));
  // Through the folder judged as opened, so a folder swapped for a link after
  // the test of the name writes nothing outside.
  int error = 0;
  const bool ok = WriteBotFileText(c.Bot, path, EncodeTextFile(Mem(c).Text()), error);
  if (error != 0) c.Script.ReportFailure(c.Word + ": cannot write " + QuotedForReport(path));
  SetScriptResult(c, Field(rest), ok);
  return TqvFlow::Next;
}

enum MemFileWord { kMemLoad, kMemMerge };

// MemLoad empties the store once the file could be read; a file without keys
// leaves it empty.
TqvFlow MemReadFile(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string path = MemFile(c, Field(rest));
  const bool load = c.Def->Variant == kMemLoad;
  bool ok = false;
  // Opened through its folder judged as opened: a folder swapped for a link
  // after the test of the name reads nothing outside.
  int error = 0;
  const int fd = OpenJudgedFileForRead(c.Bot, path, error);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) != 0) error = errno;
  if (fd >= 0 && error == 0 && st.st_size > kMaxScriptObjectFileBytes) error = EFBIG;
  std::string problem = error != 0 ? FileProblemText(error, kMaxScriptObjectFileBytes) : std::string();
  std::string bytes;
  TqvIniMem& mem = Mem(c);
  const TqvIniMem::TextSize kept = load ? TqvIniMem::TextSize{} : mem.Size();
  // A file larger than the store may hold is not read; what it adds is
  // measured once it is.
  if (fd >= 0 && error == 0 && MemFits(c, kept, {static_cast<std::size_t>(st.st_size), 0})) {
    if (!ReadTextDescriptor(fd, bytes, &problem, static_cast<std::int64_t>(kMaxMemBytes))) {
      c.Script.ReportFailure(c.Word + ": " + QuotedForReport(path) + " " + problem + "; not read");
    } else if (CountTextLines(bytes) > static_cast<std::size_t>(kMaxScriptFileLines)) {
      // A file of line breaks alone is refused before any line is looked at.
      c.Script.ReportFailure(c.Word + ": " + QuotedForReport(path) + " holds more than the " +
                             IntToStr(kMaxScriptFileLines) + " lines allowed; not read");
    } else if (MemHasRoom(c, kept, TqvIniMem::MergeSize(bytes))) {
      if (load) mem.Clear();
      ok = mem.MergeFromText(bytes);
      if (load && !ok) mem.Clear();
    }
  } else if (!problem.empty()) {
    c.Script.ReportFailure(c.Word + ": " + QuotedForReport(path) + " " + problem + "; not read");
  }
  if (fd >= 0) ::close(fd);
  SetScriptResult(c, Field(rest), ok);
  return TqvFlow::Next;
}

TqvFlow MemGetKeys(TqvScriptCall& c) {
  std::string rest = c.Args, section;
  const std::string target = Field(rest);
  if (NonEmptyText(c, Field(rest), section)) c.Script.SetAlphaVar(target, Mem(c).ReadSection(section));
  return TqvFlow::Next;
}

TqvFlow MemGetSections(TqvScriptCall& c) {
  c.Script.SetAlphaVar(c.FirstField(), Mem(c).ReadSections());
  return TqvFlow::Next;
}

}  // namespace

void RegisterIniCommands(TqvCommandTable& table) {
  table.Add("IniOpen", IniOpen, 6500);
  table.Add("IniClose", IniClose, 6501);
  table.Add("IniReadInt", IniRead, 6502, kInt);
  table.Add("IniWriteInt", IniWrite, 6503, kInt);
  table.Add("IniReadFloat", IniRead, 6504, kFloat);
  table.Add("IniWriteFloat", IniWrite, 6505, kFloat);
  table.Add("IniReadBool", IniRead, 6506, kBool);
  table.Add("IniWriteBool", IniWrite, 6507, kBool);
  table.Add("IniReadString", IniRead, 6508, kString);
  table.Add("IniWriteString", IniWrite, 6509, kString);
  table.Add("MemClear", MemClear, 6550);
  table.Add("MemClearSection", MemClearSection, 6551);
  table.Add("MemReadInt", MemRead, 6552, kInt);
  table.Add("MemWriteInt", MemWrite, 6553, kInt);
  table.Add("MemReadFloat", MemRead, 6554, kFloat);
  table.Add("MemWriteFloat", MemWrite, 6555, kFloat);
  table.Add("MemReadBool", MemRead, 6556, kBool);
  table.Add("MemWriteBool", MemWrite, 6557, kBool);
  table.Add("MemReadString", MemRead, 6558, kString);
  table.Add("MemWriteString", MemWrite, 6559, kString);
  table.Add("MemSave", MemSave, 6570);
  table.Add("MemLoad", MemReadFile, 6571, kMemLoad);
  table.Add("MemMerge", MemReadFile, 6572, kMemMerge);
  table.Add("MemGetKeysSDF", MemGetKeys, 6573);
  table.Add("MemGetSectionsSDF", MemGetSections, 6574);
}

}  // namespace qv
