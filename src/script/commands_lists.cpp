// String-list commands: lines added one by one or from a Text block, the
// current-item pointer, copies, cleaning, name=value look-ups, whole-line
// searches, lists of names, comma-text fields, and list files (load, merge,
// save, append) within the bot's file-access limits. The DB words work on
// lists whose names are escaped (DbEncode). Wrong arguments make a command do
// nothing; a file command's failure is its result -1.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"
#include "script/world_command_args.h"

namespace qv {

namespace {


// Item numbers are 1-based; one outside the list (or beyond any index) means item 1.
void PointAt(TqvPointerList& list, std::int64_t item) {
  list.SetPointer(item < INT32_MIN + 1 || item > INT32_MAX ? -1 : static_cast<int>(item - 1));
}

// Keeps the lines the test keeps, in one pass.
template <class Keep>
void KeepLines(TqvPointerList& list, Keep keep) {
  TStringList kept;
  for (int i = 0; i < list.Count(); ++i)
    if (keep(list[i])) kept.Add(list[i]);
  if (kept.Count() == list.Count()) return;
  const std::int32_t pointer = list.Pointer;
  list.Assign(kept);
  list.Pointer = pointer;
  list.Recount();
}

// Appends the lines when the list has room for them.
bool AddLines(TqvScriptCall& c, TqvPointerList& list, const std::string& listWord, const TStringList& lines) {
  if (!GrowList(c, list, listWord, static_cast<std::size_t>(lines.Count()), LinesBytes(lines))) return false;
  list.AddStrings(lines);
  return true;
}

// ---- filling -----------------------------------------------------------------------------------------

// SListClear, DBClear.
TqvFlow Clear(TqvScriptCall& c) {
  if (TqvPointerList* list = ListArg(c, c.FirstField())) {
    list->Clear();
    list->Recount();
  }
  return TqvFlow::Next;
}

// SListAddText (variant 0), SListSetText (2: the list is emptied first).
constexpr int kSetText = 2;
TqvFlow AddText(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest), blockWord = Field(rest);
  TqvPointerList* list = ListArg(c, listWord);
  if (!list) return TqvFlow::Next;
  if (c.Def->Variant == kSetText) {
    list->Clear();
    list->Recount();
  }
  const std::string name = c.Script.GetTextArg(blockWord);
  std::vector<std::string> lines;
  if (!TextBlockLines(c.Script, name, lines)) {
    ReportTextNotFound(c, name, blockWord, listWord);
    return TqvFlow::Next;
  }
  if (GrowList(c, *list, listWord, lines.size(), LinesBytes(lines)))
    for (const std::string& line : lines) list->Add(line);
  return TqvFlow::Next;
}

// SListAdd, SListAddLine, SItemAdd.
TqvFlow Add(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvPointerList* list = ListArg(c, listWord);
  if (!list) return TqvFlow::Next;
  const std::string text = c.Script.GetTextArg(Field(rest));
  if (GrowList(c, *list, listWord, 1, text.size())) list->Add(text);
  return TqvFlow::Next;
}

// SListCopy, DBCopy.
TqvFlow CopyList(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string destWord = Field(rest);
  TqvPointerList* dest = ListArg(c, destWord);
  TqvPointerList* source = ListArg(c, Field(rest));
  if (!dest || !source || dest == source) return TqvFlow::Next;
  dest->Clear();
  dest->Recount();
  AddLines(c, *dest, destWord, *source);
  return TqvFlow::Next;
}

// SListAppend: a list appended to itself is doubled once.
TqvFlow Append(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string destWord = Field(rest);
  TqvPointerList* dest = ListArg(c, destWord);
  TqvPointerList* source = ListArg(c, Field(rest));
  if (!dest || !source) return TqvFlow::Next;
  TStringList lines;
  lines.Assign(*source);
  AddLines(c, *dest, destWord, lines);
  return TqvFlow::Next;
}

// SListGetURLParams: the name=value pairs of a query text.
TqvFlow GetUrlParams(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvPointerList* list = ListArg(c, listWord);
  if (!list) return TqvFlow::Next;
  // The query is one text argument, so what it yields stays within a text's
  // size; it still counts against the script's memory, refused whole.
  TStringList params;
  ParseUrlParams(c.Script.GetTextArg(Field(rest)), &params);
  ReplaceListLines(c, *list, listWord, params);
  return TqvFlow::Next;
}

// ---- cleaning ------------------------------------------------------------------------------------------

enum Clean { kShuffle, kNoBlanks, kNameValueOnly, kTrim };

// SListShuffle, SListNoBlanks, SListNameValueOnly, SListTrim.
TqvFlow CleanList(TqvScriptCall& c) {
  TqvPointerList* list = ListArg(c, c.FirstField());
  if (!list) return TqvFlow::Next;
  switch (c.Def->Variant) {
    case kShuffle: {
      const std::int32_t pointer = list->Pointer;
      ShuffleStrings(*list);
      list->Pointer = pointer;
      break;
    }
    case kNoBlanks: KeepLines(*list, [](const std::string& line) { return !Trim(line).empty(); }); break;
    case kNameValueOnly:
      KeepLines(*list, [](const std::string& line) { return line.find('=') != std::string::npos; });
      break;
    case kTrim:
      for (int i = 0; i < list->Count(); ++i) list->Put(i, Trim((*list)[i]));
      list->Recount();
      break;
  }
  return TqvFlow::Next;
}

// ---- the current item ----------------------------------------------------------------------------------

// SListGetPointer: 1-based, 0 for an empty list.
TqvFlow GetPointer(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string target = Field(rest);
  if (list && c.Script.IsNumVar(target)) c.Script.SetNumVarInt(target, list->GetPointer() + 1);
  return TqvFlow::Next;
}

// SListSetPointer.
TqvFlow SetPointer(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  std::int64_t item;
  if (list && c.Script.GetIntegerArg(Field(rest), item)) PointAt(*list, item);
  return TqvFlow::Next;
}

// The words after the list of SListGet and the item words: an optional item
// number, then the operand. Reads the number (when the word is one) into item.
std::string ItemOperand(TqvScriptCall& c, std::string& rest, bool& numbered, std::int64_t& item) {
  std::string word = Field(rest);
  double number;
  numbered = c.Script.GetNumberArg(word, number);
  if (!numbered) return word;
  // A number too large to round points outside the list, at item 1.
  if (!c.Script.GetIntegerArg(word, item)) item = 0;
  return Field(rest);
}

// SListGet, SItemGet.
TqvFlow Get(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  bool numbered;
  std::int64_t item = 0;
  const std::string target = ItemOperand(c, rest, numbered, item);
  std::string unused;
  if (!list || !c.Script.GetAlphaValue(target, unused)) return TqvFlow::Next;
  if (numbered) PointAt(*list, item);
  const int p = list->GetPointer();
  c.Script.SetAlphaVar(target, p < 0 ? std::string() : (*list)[p]);
  return TqvFlow::Next;
}

enum ItemEdit { kReplace, kInsert, kDelete };

// SListReplace, SListInsert, SListDelete and their SItem aliases.
TqvFlow EditItem(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvPointerList* list = ListArg(c, listWord);
  bool numbered;
  std::int64_t item = 0;
  const std::string operand = ItemOperand(c, rest, numbered, item);
  if (!list) return TqvFlow::Next;
  if (numbered) PointAt(*list, item);
  const int p = list->GetPointer();
  const std::string text = c.Script.GetTextArg(operand);
  switch (c.Def->Variant) {
    case kReplace:
      if (p >= 0 && GrowList(c, *list, listWord, 0, text.size())) {
        list->Shrink((*list)[p].size());
        list->Put(p, text);
      }
      break;
    case kInsert:
      if (!GrowList(c, *list, listWord, 1, text.size())) break;
      if (p < 0)
        list->Add(text);
      else
        list->Insert(p, text);
      break;
    case kDelete:
      if (p >= 0) {
        list->Shrink((*list)[p].size());
        list->Delete(p);
      }
      break;
  }
  return TqvFlow::Next;
}

// ---- look-ups --------------------------------------------------------------------------------------------

// SItemGetValue, SListGetValue, DbGetValue: the stored value of the first
// line with the name (DbGetValue looks the name up encoded).
TqvFlow GetValue(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  std::string name = Trim(NameArg(c.Script, Field(rest)));
  const std::string target = Field(rest);
  std::string unused;
  if (!list || !c.Script.GetAlphaValue(target, unused)) return TqvFlow::Next;
  if (IsDb(c)) name = DbEncode(name);
  c.Script.SetAlphaVar(target, list->Values(name));
  return TqvFlow::Next;
}

// SItemSetValue, SListSetValue.
TqvFlow SetValue(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvPointerList* list = ListArg(c, listWord);
  const std::string name = Trim(NameArg(c.Script, Field(rest)));
  const std::string value = Trim(c.Script.GetTextArg(Field(rest)));
  if (!list || name.empty()) return TqvFlow::Next;
  const int existing = list->IndexOfName(name);
  if (!GrowList(c, *list, listWord, existing < 0 ? 1 : 0, name.size() + 1 + value.size())) return TqvFlow::Next;
  if (existing >= 0) list->Shrink((*list)[existing].size());
  SetNameValue(list, name, value);
  return TqvFlow::Next;
}

// SListGetString, SListGetStringExact: the 1-based number of the first line
// equal to the text ignoring case, 0 when none. Both words compare alike.
TqvFlow GetString(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string text = NameArg(c.Script, Field(rest));
  const std::string target = Field(rest);
  if (!list || !c.Script.IsNumVar(target)) return TqvFlow::Next;
  c.Script.SetNumVarInt(target, list->IndexOf(text) + 1);
  return TqvFlow::Next;
}

// SListDeleteName, DbDeleteName: every name=... line of the name; lines
// without "=" stay.
TqvFlow DeleteName(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string name = Trim(NameArg(c.Script, Field(rest)));
  if (!list || name.empty()) return TqvFlow::Next;
  const bool db = IsDb(c);
  KeepLines(*list, [&](const std::string& line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return true;
    const std::string part = line.substr(0, eq);
    return !SameText(db ? DbDecode(part) : part, name);
  });
  return TqvFlow::Next;
}

// SListGetNames, DbGetNames: the names of the name=value lines joined by ", ".
TqvFlow GetNames(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string target = Field(rest);
  std::string names;
  if (!list || !c.Script.GetAlphaValue(target, names)) return TqvFlow::Next;
  names.clear();
  for (int i = 0; i < list->Count() && names.size() <= kMaxScriptText; ++i) {
    const std::string& line = (*list)[i];
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = IsDb(c) ? DbDecode(line.substr(0, eq)) : line.substr(0, eq);
    // Empty names before the first one that is not add nothing.
    if (names.empty())
      names = name;
    else
      names += ", " + name;
  }
  c.Script.SetAlphaVar(target, names);
  return TqvFlow::Next;
}

// SListGetNamesSDF, DbGetNamesSDF.
TqvFlow GetNamesSdf(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string target = Field(rest);
  std::string unused;
  if (list && c.Script.GetAlphaValue(target, unused))
    c.Script.SetAlphaVar(target, NamesCommaText(*list, IsDb(c), kMaxScriptText));
  return TqvFlow::Next;
}

// SListCount, DBCount, SListGetCount.
TqvFlow ListCount(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string target = Field(rest);
  if (list && c.Script.IsNumVar(target)) c.Script.SetNumVarInt(target, list->Count());
  return TqvFlow::Next;
}

// ---- comma texts ------------------------------------------------------------------------------------------

// GetUnusedChar: a separator the Concat of the rest of the line does not hold.
TqvFlow GetUnusedChar(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  std::string unused;
  if (!c.Script.GetAlphaValue(target, unused)) return TqvFlow::Next;
  c.Script.SetAlphaVar(target, std::string(1, FindUnusedChar(c.Script.ConcatText(rest), "")));
  return TqvFlow::Next;
}

// GetFirstSDF: cuts the first comma-text field off a "$" variable.
TqvFlow GetFirstSdf(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string fieldWord = Field(rest), listWord = Field(rest);
  std::string unused, text;
  if (!c.Script.GetAlphaValue(fieldWord, unused) || !c.Script.GetAlphaValue(listWord, text)) return TqvFlow::Next;
  std::string field;
  CutQuotedWord(text, field);
  c.Script.SetAlphaVar(fieldWord, field);
  c.Script.SetAlphaVar(listWord, text);
  return TqvFlow::Next;
}

// ---- list files -----------------------------------------------------------------------------------------------

enum FileOp { kLoad, kDbLoad, kMerge, kSave, kSaveAppend };


// The file is read through its folder as opened and judged, never by the name
// again: a folder of the path swapped for a link after the test reads nothing outside.
int LoadList(TqvScriptCall& c, TqvPointerList* list, const std::string& listWord, const std::string& path, int op) {
  if (!list) return -1;
  TStringList lines;
  bool tooLarge = false;
  std::string problem;
  int error = 0;
  const int fd = OpenJudgedFileForRead(c.Bot, path, error);
  bool read = false;
  if (fd >= 0) {
    read = ReadListDescriptor(fd, lines, tooLarge, &problem, &error);
    ::close(fd);
  } else {
    problem = FileProblemText(error, static_cast<std::int64_t>(TqvPointerList::kMaxBytes));
  }
  if (!read) {
    if (tooLarge) {
      c.Report("list file " + QuotedForReport(c.Bot.CollapseScriptPath(path)) + " holds more than a list may (" +
               IntToStr(TqvPointerList::kMaxLines) + " lines, " +
               IntToStr(static_cast<std::int64_t>(TqvPointerList::kMaxBytes)) + " characters) - not read" +
               c.ErrorInLine());
    } else if (error != 0 && error != ENOENT && error != ENOTDIR && error != EISDIR) {
      // No file there is the script's answer (-1); a file it cannot take is said.
      c.Report("list file " + QuotedForReport(c.Bot.CollapseScriptPath(path)) + " " + problem + " - not read" +
               c.ErrorInLine());
    }
    return -1;
  }
  if (op == kMerge) return AddLines(c, *list, listWord, lines) ? 0 : -1;
  if (!c.Script.ReserveListLines(*list, lines)) return -1;
  const std::int32_t pointer = list->Pointer;
  list->Assign(lines);
  list->Pointer = pointer;
  list->Recount();
  if (op == kDbLoad) KeepLines(*list, [](const std::string& line) { return line.find('=') != std::string::npos; });
  return 0;
}

// Written through the file's folder as opened and judged (its missing folders
// made by handle first), never by the name again: a folder of the path swapped
// for a link after the test writes nothing outside. A failed save is said
// once, naming the file and why: -1 alone hides a full disk.
int SaveList(TqvScriptCall& c, const TqvPointerList* list, const std::string& path, int op) {
  if (!list) return -1;
  std::string name;
  int error = 0;
  const TqvFolderHandle folder = OpenBotFileForSave(c.Bot, path, name, error);
  if (folder.IsOpen()) {
    const bool saved = op == kSaveAppend ? AppendListFileAt(folder.Fd(), name, *list)
                                         : AtomicWriteFileAt(folder.Fd(), name, EncodeTextFile(list->Text()));
    if (saved) return 0;
    error = errno != 0 ? errno : EIO;
  }
  if (error == 0) return -1;
  if (op == kSaveAppend)
    c.Script.ReportFailure(c.Word + ": cannot write " + QuotedForReport(path) + " (" + ReadFailureText(error) + ")");
  else
    c.Script.ReportFailure(c.Word + ": Cannot create file " + QuotedForReport(path) + ". " + std::strerror(error));
  return -1;
}

// SListLoad, DBLoad, SListMerge, SListSave, DBSave, SListSaveAppend.
TqvFlow ListFile(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest), fileWord = Field(rest);
  const std::string resultWord = TqvScriptCall::CutWord(rest);
  TqvPointerList* list = ListArg(c, listWord);
  const std::string path = c.Bot.ResolveScriptPath(c.ScriptFolder(), c.Script.GetTextArg(fileWord));
  int result = -1;
  if (c.Bot.IsPathAllowed(path)) {
    const int op = c.Def->Variant;
    result = op == kSave || op == kSaveAppend ? SaveList(c, list, path, op) : LoadList(c, list, listWord, path, op);
  }
  if (c.Script.IsNumVar(resultWord)) c.Script.SetNumVarInt(resultWord, result);
  return TqvFlow::Next;
}

}  // namespace

void RegisterListCommands(TqvCommandTable& table) {
  table.Add("SListClear", Clear, 2110);
  table.Add("DBClear", Clear, 2110, kDbVariant);
  table.Add("SListAddText", AddText, 2111);
  table.Add("SListSetText", AddText, 2112, kSetText);
  table.Add("SListAdd", Add, 2113);
  table.Add("SListAddLine", Add, 2113);
  table.Add("SItemAdd", Add, 2113);
  table.Add("SListGetPointer", GetPointer, 2114);
  table.Add("SListSetPointer", SetPointer, 2115);
  table.Add("SListCopy", CopyList, 2116);
  table.Add("DBCopy", CopyList, 2116, kDbVariant);
  table.Add("SListAppend", Append, 2117);
  table.Add("SListCount", ListCount, 2120);
  table.Add("DBCount", ListCount, 2120, kDbVariant);
  table.Add("SListGetCount", ListCount, 2120);
  table.Add("SListLoad", ListFile, 2121, kLoad);
  table.Add("DBLoad", ListFile, 2121, kDbLoad);
  table.Add("SListMerge", ListFile, 2122, kMerge);
  table.Add("SListSave", ListFile, 2123, kSave);
  table.Add("DBSave", ListFile, 2123, kSave);
  table.Add("SListSaveAppend", ListFile, 2123, kSaveAppend);
  table.Add("SListShuffle", CleanList, 2124, kShuffle);
  table.Add("SListNoBlanks", CleanList, 2125, kNoBlanks);
  table.Add("SListNameValueOnly", CleanList, 2126, kNameValueOnly);
  table.Add("SListGetURLParams", GetUrlParams, 2127);
  table.Add("SListTrim", CleanList, 2128, kTrim);
  table.Add("SListGet", Get, 2130);
  table.Add("SItemGet", Get, 2130);
  table.Add("SListReplace", EditItem, 2131, kReplace);
  table.Add("SItemReplace", EditItem, 2131, kReplace);
  table.Add("SListInsert", EditItem, 2132, kInsert);
  table.Add("SItemInsert", EditItem, 2132, kInsert);
  table.Add("SListDelete", EditItem, 2133, kDelete);
  table.Add("SItemDelete", EditItem, 2133, kDelete);
  table.Add("SItemGetValue", GetValue, 2140);
  table.Add("SListGetValue", GetValue, 2140);
  table.Add("DbGetValue", GetValue, 2140, kDbVariant);
  table.Add("SItemSetValue", SetValue, 2141);
  table.Add("SListSetValue", SetValue, 2141);
  table.Add("SListGetString", GetString, 2142);
  table.Add("SListGetStringExact", GetString, 2143);
  table.Add("SListDeleteName", DeleteName, 2144);
  table.Add("DbDeleteName", DeleteName, 2144, kDbVariant);
  table.Add("SListGetNames", GetNames, 2145);
  table.Add("DbGetNames", GetNames, 2145, kDbVariant);
  table.Add("SListGetNamesSDF", GetNamesSdf, 2261);
  table.Add("DbGetNamesSDF", GetNamesSdf, 2261, kDbVariant);
  table.Add("GetUnusedChar", GetUnusedChar, 6350);
  table.Add("GetFirstSDF", GetFirstSdf, 6351);
}

}  // namespace qv
