// Record fields and list conditions. A string list whose lines read
// key=first,second,... is a small table: these commands write and read single
// fields, several fields, whole records and columns, and the If-commands test
// a list against names, words and texts. The DB words escape keys and text
// fields (DbEncode) and unescape what they read (DbDecode). Nothing is
// reported; wrong arguments make a command do nothing, and an If-command's
// test fail.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/dates.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/text_search.h"
#include "script/action_script.h"
#include "script/date_time_value.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"

namespace qv {

namespace {


// Field numbers and counts above this make a command do nothing: a count read
// from a script must not build texts of any size.
constexpr int kMaxFieldNumber = 10000;

// Reads the comma fields of a value one by one, each trimmed, as cutting the
// trimmed value again and again at its first comma would, in one pass.
class FieldCursor {
 public:
  explicit FieldCursor(const std::string& value) : text_(value), end_(value.size()) {
    while (end_ > 0 && IsBlankChar(text_[end_ - 1])) --end_;
    SkipBlanks();
  }
  bool Done() const { return pos_ >= end_; }
  // The next field; empty once the value is used up.
  std::string Next() {
    if (Done()) return std::string();
    std::size_t comma = text_.find(',', pos_);
    if (comma == std::string::npos || comma >= end_) comma = end_;
    std::string field = Trim(text_.substr(pos_, comma - pos_));
    pos_ = comma < end_ ? comma + 1 : end_;
    SkipBlanks();
    return field;
  }
  // What is left, trimmed.
  std::string Rest() const { return Done() ? std::string() : text_.substr(pos_, end_ - pos_); }

 private:
  void SkipBlanks() {
    while (pos_ < end_ && IsBlankChar(text_[pos_])) ++pos_;
  }
  const std::string& text_;
  std::size_t end_;
  std::size_t pos_ = 0;
};

// A field or count argument within 1 .. kMaxFieldNumber.
bool CountArg(const TqvScriptCall& c, const std::string& word, int& n) {
  return IntArg(c.Script, word, n) && n >= 1 && n <= kMaxFieldNumber;
}

// The key of a record: the key-argument rule, trimmed, escaped by the DB words.
std::string RecordKey(const TqvScriptCall& c, const std::string& word) {
  const std::string key = Trim(KeyArg(c.Script, word));
  return IsDb(c) ? DbEncode(key) : key;
}

// The field text a source word gives. With onlyVariables a word that is no
// variable gives nothing (the old field stays): false.
bool SourceText(const TqvScriptCall& c, const std::string& word, bool onlyVariables, std::string& text) {
  const TqvActionScript& s = c.Script;
  double number;
  TDateTime when;
  if (s.GetNumValue(word, number)) {
    std::int64_t n;
    text = s.GetIntValue(word, n) ? IntToStr(n) : FloatToStr(number);
  } else if (s.GetDateTimeValue(word, when)) {
    text = FloatToStr(when);
  } else if (const TqvLocation* loc = s.GetLocationVar(word)) {
    text = loc->FormatCoordsAuto();
    if (!loc->World.empty()) text += " " + loc->World;
    if (IsDb(c)) text = DbEncode(text);
  } else {
    std::string value;
    const bool isText = s.GetAlphaValue(word, value);
    if (onlyVariables && !isText) return false;
    text = isText ? value : word;
    if (IsDb(c)) text = DbEncode(text);
  }
  return true;
}

// Stores a field into a target word by the target's kind; other words take nothing.
void StoreField(TqvScriptCall& c, const std::string& word, const std::string& field) {
  TqvActionScript& s = c.Script;
  double number;
  if (s.IsNumVar(word)) {
    s.SetNumVar(word, TryStrToFloat(field, number) ? number : 0);
  } else if (TqvDateTime* when = s.FindDateTimeVar(word)) {
    when->SetValue(TryStrToFloat(field, number) ? number : ParseYmdDateTime(field));
  } else if (TqvLocation* loc = s.GetLocationVar(word)) {
    std::string text = IsDb(c) ? DbDecode(field) : field;
    loc->ParseLocation(text, true);
  } else if (std::string unused; s.GetAlphaValue(word, unused)) {
    s.SetAlphaVar(word, IsDb(c) ? DbDecode(field) : field);
  }
}

// ---- writing fields ------------------------------------------------------------------------------------

// SListSetField, DbSetField (one field, variant bit 2 clear) and SListSetFields,
// DbSetFields (fields 1..n, each from its own word; a word that is no variable
// keeps the old field).
constexpr int kSeveral = 2;
TqvFlow SetFields(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string listWord = Field(rest);
  TqvPointerList* list = ListArg(c, listWord);
  const std::string key = RecordKey(c, Field(rest));
  int n;
  if (!list || key.empty() || !CountArg(c, Field(rest), n)) return TqvFlow::Next;
  const bool several = (c.Def->Variant & kSeveral) != 0;

  const int line = list->IndexOfName(key);
  const std::string old = line < 0 ? std::string() : list->ValueFromIndex(line);
  FieldCursor cursor(old);
  std::string joined;
  const std::string single = several ? std::string() : Field(rest);
  for (int k = 1; k <= n; ++k) {
    std::string field = cursor.Next();
    if (several) {
      SourceText(c, Field(rest), true, field);
    } else if (k == n) {
      SourceText(c, single, false, field);
    }
    if (k > 1) joined += ',';
    joined += field;
  }
  const std::string left = cursor.Rest();
  if (!left.empty()) joined += "," + left;

  if (!GrowList(c, *list, listWord, line < 0 ? 1 : 0, key.size() + 1 + joined.size())) return TqvFlow::Next;
  if (line >= 0) {
    list->Shrink((*list)[line].size());
    // A record without fields goes; the new one is appended.
    if (old.empty()) list->Delete(line);
  }
  list->SetValue(key, joined);
  return TqvFlow::Next;
}

// SListAddFields, DbAddFields: accepted, and nothing more.
TqvFlow AddFields(TqvScriptCall&) { return TqvFlow::Next; }

// ---- reading fields ------------------------------------------------------------------------------------

// SListGetField, DbGetField (field n into one target) and SListGetFields,
// DbGetFields (fields 1..n into n targets).
TqvFlow GetFields(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string key = RecordKey(c, Field(rest));
  int n;
  if (!list || key.empty() || !CountArg(c, Field(rest), n)) return TqvFlow::Next;
  const std::string value = list->Values(key);
  FieldCursor cursor(value);
  if ((c.Def->Variant & kSeveral) == 0) {
    for (int k = 1; k < n; ++k) cursor.Next();
    StoreField(c, Field(rest), cursor.Next());
  } else {
    for (int k = 1; k <= n; ++k) {
      const std::string field = cursor.Next();
      StoreField(c, Field(rest), field);
    }
  }
  return TqvFlow::Next;
}

// SListAddField, DbAddField: a column over the name=value lines; a "%" target
// takes the sum of its whole numbers, a "$" target its fields joined by ", ".
TqvFlow AddField(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  int n = 0;
  const bool numbered = IntArg(c.Script, Field(rest), n);
  const std::string target = Field(rest);
  if (!list || !numbered || n > kMaxFieldNumber) return TqvFlow::Next;
  if (c.Script.IsNumVar(target)) {
    std::int64_t sum = 0;
    for (int i = 0; n >= 1 && i < list->Count(); ++i)
      if ((*list)[i].find('=') != std::string::npos) sum += StrToIntDef(GetListItemField((*list)[i], n), 0);
    c.Script.SetNumVarInt(target, sum);
    return TqvFlow::Next;
  }
  std::string column;
  if (!c.Script.GetAlphaValue(target, column)) return TqvFlow::Next;
  column.clear();
  for (int i = 0; n >= 1 && i < list->Count() && column.size() <= kMaxScriptText; ++i) {
    const std::string& line = (*list)[i];
    if (line.find('=') == std::string::npos) continue;
    std::string field = GetListItemField(line, n);
    if (IsDb(c)) field = DbDecode(field);
    // Empty fields before the first one that is not add nothing.
    if (column.empty())
      column = field;
    else
      column += ", " + field;
  }
  c.Script.SetAlphaVar(target, column);
  return TqvFlow::Next;
}

// The key and value of a record text: cut at its first "=", both trimmed;
// without one the key is empty and the whole text is the value.
void SplitRecord(const std::string& record, std::string& key, std::string& value) {
  const std::string text = Trim(record);
  const std::size_t eq = text.find('=');
  key = eq == std::string::npos ? std::string() : Trim(text.substr(0, eq));
  value = eq == std::string::npos ? text : Trim(text.substr(eq + 1));
}

// SListRecordGetField, DBRecordGetField: field n of a record held by a "$"
// variable; n below 1 gives the key.
TqvFlow RecordGetField(TqvScriptCall& c) {
  std::string rest = c.Args;
  std::string record;
  const bool isText = c.Script.GetAlphaValue(Field(rest), record);
  int n;
  if (!isText || !IntArg(c.Script, Field(rest), n) || n > kMaxFieldNumber) return TqvFlow::Next;
  std::string key, value;
  SplitRecord(record, key, value);
  if (n < 1) {
    StoreField(c, Field(rest), key);
    return TqvFlow::Next;
  }
  FieldCursor cursor(value);
  for (int k = 1; k < n; ++k) cursor.Next();
  StoreField(c, Field(rest), cursor.Next());
  return TqvFlow::Next;
}

// SListRecordGetFields, DBRecordGetFields: fields 1..n of a record text.
TqvFlow RecordGetFields(TqvScriptCall& c) {
  std::string rest = c.Args;
  std::string record;
  const bool isText = c.Script.GetAlphaValue(Field(rest), record);
  int n;
  if (!isText || !CountArg(c, Field(rest), n)) return TqvFlow::Next;
  std::string key, value;
  SplitRecord(record, key, value);
  FieldCursor cursor(value);
  for (int k = 1; k <= n; ++k) {
    const std::string field = cursor.Next();
    StoreField(c, Field(rest), field);
  }
  return TqvFlow::Next;
}

// SListGetRecord, DBGetRecord: line n's key into a "$" target, then each of
// its fields into the next target word, until the fields are used up.
TqvFlow GetRecord(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  int n = 0;
  const bool numbered = IntArg(c.Script, Field(rest), n);
  const std::string keyWord = Field(rest);
  std::string unused;
  if (!list || !numbered || n < 1 || n > list->Count() || !c.Script.GetAlphaValue(keyWord, unused))
    return TqvFlow::Next;
  const std::string& line = (*list)[n - 1];
  const std::size_t eq = line.find('=');
  const std::string key = line.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
  c.Script.SetAlphaVar(keyWord, IsDb(c) ? DbDecode(key) : key);
  FieldCursor cursor(value);
  while (!cursor.Done()) {
    const std::string field = cursor.Next();
    StoreField(c, Field(rest), field);
  }
  return TqvFlow::Next;
}

// ---- list conditions -----------------------------------------------------------------------------------

// IfSListGetValue, IfDBGetValue: the first value of the name, stored (as it
// is) into a "$" target when there is one; holds when it is not empty.
TqvFlow IfGetValue(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  std::string name = Trim(NameArg(c.Script, Field(rest)));
  const std::string target = Field(rest);
  if (!list) return c.IfResult(false, rest);
  if (IsDb(c)) name = DbEncode(name);
  const std::string value = list->Values(name);
  if (std::string unused; c.Script.GetAlphaValue(target, unused)) c.Script.SetAlphaVar(target, value);
  return c.IfResult(!value.empty(), rest);
}

// IfSListGetString, IfSListGetStringExact: as SListGetString; holds when the line exists.
TqvFlow IfGetString(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string text = NameArg(c.Script, Field(rest));
  const std::string target = Field(rest);
  if (!list || !c.Script.IsNumVar(target)) return c.IfResult(false, rest);
  const int index = list->IndexOf(text);
  c.Script.SetNumVarInt(target, index + 1);
  return c.IfResult(index >= 0, rest);
}

// IfSListInString (variant bit 2 clear: letters a to z match either case) and
// IfSListInStringExact: the first list line, from a given line on, that
// occurs in the text from a given position on.
constexpr int kExact = 2;
TqvFlow IfInString(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string text = c.Script.GetTextArg(Field(rest));
  int firstLine = 0, firstPos = 0;
  // Every word is read, whether or not the ones before it fit.
  const bool lineRead = IntArg(c.Script, Field(rest), firstLine);
  const bool posRead = IntArg(c.Script, Field(rest), firstPos);
  const bool numbers = lineRead && posRead;
  const std::string lineNumberWord = Field(rest), positionWord = Field(rest), lineWord = Field(rest);
  std::string unused;
  if (!list || !numbers || text.empty() || !c.Script.IsNumVar(lineNumberWord) || !c.Script.IsNumVar(positionWord) ||
      !c.Script.GetAlphaValue(lineWord, unused))
    return c.IfResult(false, rest);
  const bool exact = (c.Def->Variant & kExact) != 0;
  const std::size_t from = static_cast<std::size_t>(std::max(1, firstPos)) - 1;
  if (from >= text.size()) return c.IfResult(false, rest);
  // The text from the position on, searched for line after line.
  TTextSearch haystack(exact ? text.substr(from) : LowerCase(text.substr(from)));
  for (int i = std::max(1, firstLine) - 1; i < list->Count(); ++i) {
    const std::string& line = (*list)[i];
    if (line.empty()) continue;
    const std::size_t p = haystack.Find(exact ? line : LowerCase(line));
    if (p == std::string::npos) continue;
    c.Script.SetNumVarInt(lineNumberWord, i + 1);
    c.Script.SetNumVarInt(positionWord, static_cast<std::int64_t>(from + p + 1));
    c.Script.SetAlphaVar(lineWord, line);
    return c.IfResult(true, rest);
  }
  return c.IfResult(false, rest);
}

// IfSListGetNameValue: the first line whose name, free of blanks around it,
// is the text ignoring case.
TqvFlow IfGetNameValue(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string text = c.Script.GetTextArg(Field(rest));
  const std::string nameWord = Field(rest), valueWord = Field(rest);
  std::string unused;
  if (!list || text.empty() || !c.Script.GetAlphaValue(nameWord, unused) || !c.Script.GetAlphaValue(valueWord, unused))
    return c.IfResult(false, rest);
  for (int i = 0; i < list->Count(); ++i) {
    const std::string name = TqvPointerList::NamePart((*list)[i]);
    if (name.empty() || Trim(name) != name || !SameText(name, text)) continue;
    c.Script.SetAlphaVar(nameWord, name);
    c.Script.SetAlphaVar(valueWord, TqvPointerList::ValuePart((*list)[i]));
    return c.IfResult(true, rest);
  }
  return c.IfResult(false, rest);
}

// IfSListWordInString (letters a to z match either case) and
// IfSListWordInStringExact: the first line whose trimmed name is a word of
// the text (cut at blanks and punctuation).
TqvFlow IfWordInString(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string text = c.Script.GetTextArg(Field(rest));
  const std::string valueWord = Field(rest);
  std::string unused;
  if (!list || text.empty() || !c.Script.GetAlphaValue(valueWord, unused)) return c.IfResult(false, rest);
  const bool exact = (c.Def->Variant & kExact) != 0;
  // The words once, so the list is read in one pass.
  std::unordered_set<std::string> words;
  for (const std::string& word : ListWords(text, kChatBreakChars)) words.insert(exact ? word : UpperCase(word));
  for (int i = 0; i < list->Count(); ++i) {
    const std::string name = Trim(TqvPointerList::NamePart((*list)[i]));
    if (name.empty() || !words.count(exact ? name : UpperCase(name))) continue;
    c.Script.SetAlphaVar(valueWord, TqvPointerList::ValuePart((*list)[i]));
    return c.IfResult(true, rest);
  }
  return c.IfResult(false, rest);
}

// IfNameInString, IfSListNameInString (anywhere in the text) and
// IfNameWordInString, IfSListNameWordInString (as a whole word): the first
// line whose name occurs in the text, ignoring the case of a to z.
constexpr int kWhole = 2;
TqvFlow IfNameInString(TqvScriptCall& c) {
  std::string rest = c.Args;
  TqvPointerList* list = ListArg(c, Field(rest));
  const std::string text = c.Script.GetTextArg(Field(rest));
  const std::string beforeWord = Field(rest), foundWord = Field(rest), afterWord = Field(rest),
                    valueWord = Field(rest);
  std::string unused;
  for (const std::string* word : {&beforeWord, &foundWord, &afterWord, &valueWord})
    if (!c.Script.GetAlphaValue(*word, unused)) return c.IfResult(false, rest);
  if (!list || text.empty()) return c.IfResult(false, rest);

  const bool whole = (c.Def->Variant & kWhole) != 0;
  // Where each word of the text first starts (whole words), or the text
  // lower-cased (anywhere): built once for the whole list.
  std::unordered_map<std::string, std::size_t> wordStarts;
  TTextSearch lowered(whole ? std::string() : LowerCase(text));
  if (whole)
    VisitWordPieces(text, kChatBreakChars, [&](std::size_t start, std::size_t length) {
      wordStarts.try_emplace(UpperCase(text.substr(start, length)), start);
      return true;
    });
  for (int i = 0; i < list->Count(); ++i) {
    const std::string& line = (*list)[i];
    const std::string name = TqvPointerList::NamePart(line);
    if (name.empty()) continue;
    std::size_t start;
    if (whole) {
      auto found = wordStarts.find(UpperCase(name));
      if (found == wordStarts.end()) continue;
      start = found->second;
    } else {
      start = lowered.Find(LowerCase(name));
      if (start == std::string::npos) continue;
    }
    c.Script.SetAlphaVar(beforeWord, text.substr(0, start));
    c.Script.SetAlphaVar(foundWord, text.substr(start, name.size()));
    c.Script.SetAlphaVar(afterWord, text.substr(start + name.size()));
    c.Script.SetAlphaVar(valueWord, TqvPointerList::ValuePart(line));
    return c.IfResult(true, rest);
  }
  return c.IfResult(false, rest);
}

}  // namespace

void RegisterRecordCommands(TqvCommandTable& table) {
  table.Add("SListSetField", SetFields, 2146);
  table.Add("DbSetField", SetFields, 2146, kDbVariant);
  table.Add("SListSetFields", SetFields, 2156, kSeveral);
  table.Add("DbSetFields", SetFields, 2156, kSeveral | kDbVariant);
  table.Add("SListGetField", GetFields, 2147);
  table.Add("DbGetField", GetFields, 2147, kDbVariant);
  table.Add("SListGetFields", GetFields, 2157, kSeveral);
  table.Add("DbGetFields", GetFields, 2157, kSeveral | kDbVariant);
  table.Add("SListAddField", AddField, 2148);
  table.Add("DbAddField", AddField, 2148, kDbVariant);
  table.Add("SListAddFields", AddFields, 2158);
  table.Add("DbAddFields", AddFields, 2158, kDbVariant);
  table.Add("SListRecordGetField", RecordGetField, 2160);
  table.Add("DBRecordGetField", RecordGetField, 2160, kDbVariant);
  table.Add("SListRecordGetFields", RecordGetFields, 2161);
  table.Add("DBRecordGetFields", RecordGetFields, 2161, kDbVariant);
  table.Add("SListGetRecord", GetRecord, 2260);
  table.Add("DBGetRecord", GetRecord, 2260, kDbVariant);

  table.Add("IfSListGetValue", IfGetValue, 2250);
  table.Add("IfDBGetValue", IfGetValue, 2250, kDbVariant);
  table.Add("IfSListGetString", IfGetString, 2251);
  table.Add("IfSListGetStringExact", IfGetString, 2252);
  table.Add("IfSListInString", IfInString, 2253);
  table.Add("IfSListInStringExact", IfInString, 2254, kExact);
  table.Add("IfSListGetNameValue", IfGetNameValue, 2255);
  table.Add("IfSListWordInString", IfWordInString, 2256);
  table.Add("IfSListWordInStringExact", IfWordInString, 2257, kExact);
  table.Add("IfNameInString", IfNameInString, 2258);
  table.Add("IfSListNameInString", IfNameInString, 2258);
  table.Add("IfNameWordInString", IfNameInString, 2259, kWhole);
  table.Add("IfSListNameWordInString", IfNameInString, 2259, kWhole);
}

}  // namespace qv
