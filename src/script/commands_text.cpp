// Text commands on "$" variables: joining, number texts, characters, lengths,
// trimming and case, cutting (the Split family, at characters, around a
// number), searching, copying, replacing (also in string lists), reason
// texts, and the byte-exact URL, HTML and DB encoders.
//
// Most read their arguments as fields (blank or comma separated, double
// quotes group); StringFromReal, StringFromInt and Concat read words, their
// last operand being the rest of the line; StringAdd cuts its target at the
// first blank and reads its operands as fields. A target of the wrong kind or
// an operand that is required and no number makes a command do nothing.
// Every text a command stores is held to the size of a "$" value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"

namespace qv {

namespace {


bool IsAlphaVar(const TqvActionScript& script, const std::string& name) {
  std::string value;
  return script.GetAlphaValue(name, value);
}

// The low 32 bits of R of a number, as positions and counts take it.
std::int64_t Low32Of(double value) { return Low32(Round(value)); }

// ---- building texts ------------------------------------------------------------------------------

// StringAdd $t A B: the target up to the first blank, the operands as fields.
TqvFlow StringAdd(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  if (!IsAlphaVar(c.Script, target)) return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(rest));
  const std::string b = c.Script.GetTextArg(Field(rest));
  c.Script.SetAlphaVar(target, a + b);
  return TqvFlow::Next;
}

// More decimals than this count as this many: the picture is built of them.
constexpr std::int64_t kMaxDecimals = 30;

// StringFromReal $t A [D]: A through a picture of D decimals, halves away from zero.
TqvFlow StringFromReal(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  if (!IsAlphaVar(c.Script, target)) return TqvFlow::Next;
  double a, d;
  if (!c.Script.GetNumberArg(Word(rest), a)) return TqvFlow::Next;
  std::string picture = "#0.############";
  if (c.Script.GetNumberArg(rest, d)) {
    const std::int64_t n = std::min(Round(d), kMaxDecimals);
    picture = n >= 1 ? "#0." + std::string(static_cast<std::size_t>(n), '0') : "#0";
  }
  c.Script.SetAlphaVar(target, FormatFloat(picture, a));
  return TqvFlow::Next;
}

// StringFromInt $t A: R(A) in decimal.
TqvFlow StringFromInt(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  double a;
  if (!IsAlphaVar(c.Script, target) || !c.Script.GetNumberArg(rest, a)) return TqvFlow::Next;
  c.Script.SetAlphaVar(target, IntToStr(Round(a)));
  return TqvFlow::Next;
}

// Concat $t items: the items joined as the script's Concat joins them.
TqvFlow Concat(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Word(rest);
  if (!IsAlphaVar(c.Script, target)) return TqvFlow::Next;
  c.Script.SetAlphaVar(target, c.Script.ConcatText(rest));
  return TqvFlow::Next;
}

// Chr $t A: the character of code R(A), held to 0..255.
TqvFlow Chr(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  double a;
  if (!IsAlphaVar(c.Script, target) || !c.Script.GetNumberArg(Field(rest), a)) return TqvFlow::Next;
  const std::int64_t code = std::clamp<std::int64_t>(Low32Of(a), 0, 255);
  c.Script.SetAlphaVar(target, std::string(1, static_cast<char>(code)));
  return TqvFlow::Next;
}

// Length %t A.
TqvFlow Length(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  if (!c.Script.IsNumVar(target)) return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(rest));
  c.Script.SetNumVarInt(target, static_cast<std::int64_t>(a.size()));
  return TqvFlow::Next;
}

enum Transform {
  kTransformTrim, kTrimLeft, kTrimRight, kUppercase, kLowercase, kReverse, kUrlEncode, kUrlDecode, kHtmlEncode,
  kDbEncode, kDbDecode,
};

// $t A: Trim, TrimLeft, TrimRight, Uppercase, Lowercase, ReverseString and the encoders.
TqvFlow TransformText(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  if (!IsAlphaVar(c.Script, target)) return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(rest));
  std::string result;
  switch (c.Def->Variant) {
    case kTransformTrim: result = Trim(a); break;
    case kTrimLeft: result = TrimLeft(a); break;
    case kTrimRight: result = TrimRight(a); break;
    case kUppercase: result = UpperCase(a); break;
    case kLowercase: result = LowerCase(a); break;
    case kReverse: result = ReverseText(a); break;
    case kUrlEncode: result = UrlEncode(a); break;
    case kUrlDecode: result = UrlDecode(a); break;
    case kHtmlEncode: result = HtmlEncode(a); break;
    case kDbEncode: result = DbEncode(a); break;
    default: result = DbDecode(a); break;
  }
  c.Script.SetAlphaVar(target, result);
  return TqvFlow::Next;
}

// DBencodeEscape $t A Chars Esc: only the target is required.
TqvFlow DbEncodeEscape(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  if (!IsAlphaVar(c.Script, target)) return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(rest));
  const std::string chars = c.Script.GetTextArg(Field(rest));
  const std::string escape = c.Script.GetTextArg(Field(rest));
  c.Script.SetAlphaVar(target, EscapeCharsInSet(DbEncode(a), chars, escape));
  return TqvFlow::Next;
}

// ErrorCode $t N: the platform's reason text of code N.
TqvFlow ErrorCode(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string target = Field(rest);
  double n;
  if (!IsAlphaVar(c.Script, target) || !c.Script.GetNumberArg(Field(rest), n)) return TqvFlow::Next;
  const std::int64_t code = Round(n);
  static const TMededeling kTexts;
  const TMededeling& texts = c.Bot.ReasonTexts ? *c.Bot.ReasonTexts : kTexts;
  c.Script.SetAlphaVar(target, code < INT32_MIN || code > INT32_MAX ? IntToStr(code)
                                                                     : texts.ReasonText(static_cast<int>(code)));
  return TqvFlow::Next;
}

// ---- cutting --------------------------------------------------------------------------------------------

enum SplitWord { kSplit, kSplitExact, kSplitFromEnd, kSplitExactFromEnd };

// Split, SplitExact, SplitFromEnd, SplitExactFromEnd $head $rest A S.
TqvFlow Split(TqvScriptCall& c) {
  std::string args = c.Args;
  const std::string headVar = Field(args), restVar = Field(args);
  if (!IsAlphaVar(c.Script, headVar) || !IsAlphaVar(c.Script, restVar)) return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(args));
  const std::string s = c.Script.GetTextArg(Field(args));
  std::string head, rest;
  switch (c.Def->Variant) {
    case kSplit: SplitAtFirstNoCase(a, s, rest, head, 0); break;
    case kSplitExact: SplitAtFirst(a, s, rest, head, 0); break;
    case kSplitFromEnd: SplitAtLastNoCase(a, s, rest, head, 0); break;
    default: SplitAtLast(a, s, rest, head, 0); break;
  }
  c.Script.SetAlphaVar(headVar, head);
  c.Script.SetAlphaVar(restVar, rest);
  return TqvFlow::Next;
}

// SplitAtChars $head $delim $rest A C: at the first character of A found in C;
// one in the first place counts as none.
TqvFlow SplitAtChars(TqvScriptCall& c) {
  std::string args = c.Args;
  const std::string headVar = Field(args), delimVar = Field(args), restVar = Field(args);
  if (!IsAlphaVar(c.Script, headVar) || !IsAlphaVar(c.Script, delimVar) || !IsAlphaVar(c.Script, restVar))
    return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(args));
  const std::string chars = c.Script.GetTextArg(Field(args));
  // The cutter leaves its outputs alone for an empty text or set: then the whole text is the head.
  std::string head = a, rest, delim;
  SplitAtAnyCharEx(a, chars, rest, head, delim);
  c.Script.SetAlphaVar(headVar, head);
  c.Script.SetAlphaVar(delimVar, delim);
  c.Script.SetAlphaVar(restVar, rest);
  return TqvFlow::Next;
}

// SplitAtNumber $before $number $after A: around the first number of A (never an exponent).
TqvFlow SplitAtNumberWord(TqvScriptCall& c) {
  std::string args = c.Args;
  const std::string beforeVar = Field(args), numberVar = Field(args), afterVar = Field(args);
  if (!IsAlphaVar(c.Script, beforeVar) || !IsAlphaVar(c.Script, numberVar) || !IsAlphaVar(c.Script, afterVar))
    return TqvFlow::Next;
  std::string before, after;
  double value;
  const bool found = SplitAtNumber(c.Script.GetTextArg(Field(args)), before, value, after);
  c.Script.SetAlphaVar(beforeVar, before);
  c.Script.SetAlphaVar(numberVar, found ? FloatToStr(value) : std::string());
  c.Script.SetAlphaVar(afterVar, after);
  return TqvFlow::Next;
}

// Pos (variant 0, ignoring case), PosExact (1) %t Sub A [Start].
TqvFlow PosWord(TqvScriptCall& c) {
  std::string args = c.Args;
  const std::string target = Field(args);
  if (!c.Script.IsNumVar(target)) return TqvFlow::Next;
  std::string sub = c.Script.GetTextArg(Field(args));
  std::string text = c.Script.GetTextArg(Field(args));
  double start;
  const std::int64_t from = c.Script.GetNumberArg(Field(args), start) ? Low32Of(start) : 1;
  if (c.Def->Variant == 0) {
    sub = UpperCase(sub);
    text = UpperCase(text);
  }
  c.Script.SetNumVarInt(target, PosFrom(sub, text, from));
  return TqvFlow::Next;
}

// Copy $t A Start [Count]; a fault of R leaves the target as it was.
TqvFlow CopyWord(TqvScriptCall& c) {
  std::string args = c.Args;
  const std::string target = Field(args);
  if (!IsAlphaVar(c.Script, target)) return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(args));
  double start, count;
  if (!c.Script.GetNumberArg(Field(args), start)) return TqvFlow::Next;
  const bool counted = c.Script.GetNumberArg(Field(args), count);
  std::string result;
  try {
    result = Copy(a, Low32Of(start), counted ? Low32Of(count) : static_cast<std::int64_t>(a.size()));
  } catch (const EMathError&) {
    return TqvFlow::Next;
  }
  c.Script.SetAlphaVar(target, result);
  return TqvFlow::Next;
}

// ---- replacing ----------------------------------------------------------------------------------------

// Every line of dest (a copy of src's lines first, when they differ) with
// every Find replaced by With. The lines change only when all of them fit the list.
void ReplaceInLists(TqvScriptCall& c, const std::string& destWord, TqvPointerList& dest, const TqvPointerList& src,
                    const std::string& find, const std::string& with) {
  // The size is counted before anything is made: a refusal costs a search of
  // the lines, not the building of all a list may hold.
  std::size_t total = 0;
  for (int i = 0; i < src.Count() && total <= TqvPointerList::kMaxBytes; ++i)
    total += ReplacedLength(src[i], find, with, TqvPointerList::kMaxBytes - total);
  const std::string shown = UpperCase(Trim(destWord));
  if (total > TqvPointerList::kMaxBytes) {
    // A script repeating the command would write this line each time.
    if (c.Script.ListReplaceRefused.Begin(shown))
      c.Report("string list " + shown + " would hold more than " +
               IntToStr(static_cast<std::int64_t>(TqvPointerList::kMaxBytes)) + " characters - nothing replaced" +
               c.ErrorInLine());
    return;
  }
  c.Script.ListReplaceRefused.End();
  // The new lines count against the script's memory like any other growth.
  if (!c.Script.ReserveListLines(dest, static_cast<std::size_t>(src.Count()), total)) return;
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(src.Count()));
  for (int i = 0; i < src.Count(); ++i) lines.push_back(ReplaceAll(src[i], find, with));
  if (&dest == &src) {
    // In place: each line keeps its position and what is attached to it.
    for (int i = 0; i < dest.Count(); ++i)
      if (dest[i] != lines[static_cast<std::size_t>(i)]) dest.Put(i, lines[static_cast<std::size_t>(i)]);
  } else {
    dest.Clear();
    for (const std::string& line : lines) dest.Add(line);
  }
  dest.Recount();
}

// Replace $t A Find With; Replace or ReplaceInList /s_dest /s_src Find With.
TqvFlow Replace(TqvScriptCall& c) {
  std::string args = c.Args;
  const std::string first = Field(args);
  TqvPointerList* dest = Trim(first).rfind('$', 0) == 0 ? nullptr : ListArg(c, first);
  const bool listForm = c.Def->Variant == 1 || dest != nullptr;
  if (listForm) {
    TqvPointerList* src = ListArg(c, Field(args));
    if (!dest || !src) return TqvFlow::Next;
    const std::string find = c.Script.GetTextArg(Field(args));
    const std::string with = c.Script.GetTextArg(Field(args));
    ReplaceInLists(c, first, *dest, *src, find, with);
    return TqvFlow::Next;
  }
  if (!IsAlphaVar(c.Script, first)) return TqvFlow::Next;
  const std::string a = c.Script.GetTextArg(Field(args));
  const std::string find = c.Script.GetTextArg(Field(args));
  const std::string with = c.Script.GetTextArg(Field(args));
  // One more character than a value holds, so that storing it reports the cut.
  bool cut = false;
  c.Script.SetAlphaVar(first, ReplaceAllUpTo(a, find, with, kMaxScriptText + 1, cut));
  return TqvFlow::Next;
}

}  // namespace

void RegisterTextCommands(TqvCommandTable& table) {
  table.Add("StringAdd", StringAdd, 120);
  table.Add("StringFromReal", StringFromReal, 121);
  table.Add("StringFromInt", StringFromInt, 122);
  table.Add("Concat", Concat, 123);
  table.Add("Chr", Chr, 129);
  table.Add("Length", Length, 130);
  table.Add("Trim", TransformText, 131, kTransformTrim);
  table.Add("TrimLeft", TransformText, 131, kTrimLeft);
  table.Add("TrimRight", TransformText, 131, kTrimRight);
  table.Add("Uppercase", TransformText, 132, kUppercase);
  table.Add("Lowercase", TransformText, 132, kLowercase);
  table.Add("ReverseString", TransformText, 133, kReverse);
  table.Add("Split", Split, 134, kSplit);
  table.Add("SplitExact", Split, 134, kSplitExact);
  table.Add("SplitFromEnd", Split, 134, kSplitFromEnd);
  table.Add("SplitExactFromEnd", Split, 134, kSplitExactFromEnd);
  table.Add("SplitAtChars", SplitAtChars, 135);
  table.Add("SplitAtNumber", SplitAtNumberWord, 136);
  table.Add("Pos", PosWord, 137, 0);
  table.Add("PosExact", PosWord, 137, 1);
  table.Add("Copy", CopyWord, 138);
  table.Add("Replace", Replace, 139, 0);
  table.Add("ReplaceInList", Replace, 139, 1);
  table.Add("ErrorCode", ErrorCode, 140);
  table.Add("URLencode", TransformText, 141, kUrlEncode);
  table.Add("URLdecode", TransformText, 142, kUrlDecode);
  table.Add("HTMLencode", TransformText, 143, kHtmlEncode);
  table.Add("DBencode", TransformText, 144, kDbEncode);
  table.Add("DBdecode", TransformText, 145, kDbDecode);
  table.Add("DBencodeEscape", DbEncodeEscape, 146);
}

}  // namespace qv
