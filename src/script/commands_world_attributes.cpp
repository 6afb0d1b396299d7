// World attributes by script: the world a run means (SetWorld), single
// attributes of the bot's pending list edited with a check each, a whole list
// merged in, the request to write the pending list, and a copy of the list
// as last read. The words and the attributes they set come from the table
// the command channel uses too; the script reads its arguments and keeps its
// values in range its own way.
//
// Numbers a script gives are rounded to 32 bits and their absolute values
// taken with checks: a value that cannot be held is the run's fault, never
// silent wrap-around.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "bot/world_attribute_words.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "script/script_commands.h"

namespace qv {

namespace {


// The single-attribute commands act only in the world the run named.
bool InTargetWorld(const TqvScriptCall& c) { return SameText(c.TargetWorld, c.Bot.CurrentWorld); }

std::int32_t Absolute32(std::int32_t n) { return n < 0 ? CheckedSub32(0, n) : n; }

// A number argument rounded to 32 bits; false when it is no number.
bool RoundedArg(const TqvScriptCall& c, const std::string& text, std::int32_t& value) {
  double x = 0;
  if (!c.Script.GetNumberArg(text, x)) return false;
  value = Round32(x);
  return true;
}

// A real the world can hold (its attributes are single-precision).
double CheckedAttributeReal(double value) {
  CheckedFloat(value);
  if (std::fabs(value) > FLT_MAX) throw EOverflow("Floating point overflow");
  return value;
}

// The pending value of an integer attribute: the default when it is missing or no integer.
std::int32_t PendingInteger(const TqvRoBot& bot, const std::string& name, std::int32_t fallback) {
  const int i = bot.WorldAttributesEdit.IndexOfName(name);
  if (i < 0) return fallback;
  std::int32_t n = 0;
  return TryStrToInt(Trim(bot.WorldAttributesEdit.ValueFromIndex(i)), n) ? n : fallback;
}

std::int32_t IntegerDefault(TqvAttributeRule rule) {
  switch (rule) {
    case TqvAttributeRule::AtLeastOne:
    case TqvAttributeRule::RefreshRate: return 1;
    case TqvAttributeRule::Visibility: return 30;
    default: return 0;
  }
}

// A text value: the first field, or the value of the "$" variable it names.
std::string TextValue(const TqvScriptCall& c, TqvAttributeRule rule) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  std::string value;
  if (c.Script.GetAlphaValue(field, value))
    return rule == TqvAttributeRule::KeepBlanks || rule == TqvAttributeRule::KeepVarBlanks ? value : Trim(value);
  return rule == TqvAttributeRule::KeepBlanks ? field : Trim(field);
}

void SetPending(TqvRoBot& bot, const std::string& name, const std::string& value) {
  bot.WorldAttributesEdit.SetValue(name, value);
}

// Integers and single colour components: the number of the rest of the
// line, or the pending value when it is none; then the word's range rule.
void EditInteger(TqvScriptCall& c, const TqvAttributeWord& word) {
  TqvRoBot& bot = c.Bot;
  const std::string name = word.Attribute();
  std::int32_t n = 0;
  if (!RoundedArg(c, Trim(c.Args), n)) n = PendingInteger(bot, name, IntegerDefault(word.Rule));
  if (word.Form == TqvAttributeForm::Colour) {
    SetPending(bot, name, IntToStr(std::clamp(n, 0, 255)));
    return;
  }
  switch (word.Rule) {
    case TqvAttributeRule::CellLimit: {
      std::int32_t limit = 0;
      if (CellLimitFor(n, limit)) SetPending(bot, name, IntToStr(limit));
      break;
    }
    case TqvAttributeRule::Rating:
      SetPending(bot, name, IntToStr(RatingFor(Absolute32(n), bot.GetBuildNumber())));
      break;
    case TqvAttributeRule::Visibility:
      if (IsVisibilityValue(n)) SetPending(bot, name, IntToStr(n));
      break;
    case TqvAttributeRule::AtLeastOne: SetPending(bot, name, IntToStr(std::max(n, 1))); break;
    case TqvAttributeRule::RefreshRate: SetPending(bot, name, IntToStr(std::clamp(Absolute32(n), 1, 15))); break;
    default: SetPending(bot, name, IntToStr(Absolute32(n))); break;
  }
}

// "r,g,b" or "r g b": each part that is a number of at least 0 sets its
// component modulo 256; the others leave theirs.
void EditTriple(TqvScriptCall& c, const TqvAttributeWord& word) {
  std::string rest = ReplaceAll(c.Args, ",", " ");
  for (int i = 0; i < 3; ++i) {
    std::string part, tail;
    SplitAtFirst(rest, " ", tail, part, 1);
    rest = tail;
    std::int32_t n = 0;
    if (RoundedArg(c, part, n) && n >= 0) SetPending(c.Bot, word.Attribute(i), IntToStr(n % 256));
  }
}

void EditReal(TqvScriptCall& c, const TqvAttributeWord& word) {
  double x = 0;
  if (!c.Script.GetNumberArg(c.FirstField(), x)) return;
  x = CheckedAttributeReal(x);
  if (word.Rule == TqvAttributeRule::Unit) x = std::clamp(x, 0.0, 1.0);
  SetPending(c.Bot, word.Attribute(), FormatDecimals(x, word.Decimals, true));
}

void EditLightPolar(TqvScriptCall& c, const TqvAttributeWord& word) {
  std::string rest = c.Args;
  double azimuth = 0, elevation = 0;
  if (!c.Script.GetNumberArg(Field(rest), azimuth) || !c.Script.GetNumberArg(Field(rest), elevation)) return;
  double xyz[3];
  LightFromPolar(azimuth, elevation, xyz[0], xyz[1], xyz[2]);
  for (int i = 0; i < 3; ++i) SetPending(c.Bot, word.Attribute(i), LightText(xyz[i]));
}

// ---- commands -------------------------------------------------------------------------------------------

TqvFlow SetWorld(TqvScriptCall& c) {
  c.TargetWorld = TextValue(c, TqvAttributeRule::None);
  return TqvFlow::Next;
}

// Every word of the attribute table; the variant is its index there.
TqvFlow EditAttribute(TqvScriptCall& c) {
  if (!InTargetWorld(c)) return TqvFlow::Next;
  const TqvAttributeWord& word = AttributeWords()[c.Def->Variant];
  TqvRoBot& bot = c.Bot;
  switch (word.Form) {
    case TqvAttributeForm::Text:
      SetNameValue(&bot.WorldAttributesEdit, word.Attribute(), TextValue(c, word.Rule));
      break;
    case TqvAttributeForm::Switch:
    case TqvAttributeForm::SwitchInverted: {
      std::string value;
      if (SwitchValue(c.Script.GetTextArg(Trim(c.Args)), word.Form == TqvAttributeForm::SwitchInverted, value))
        SetPending(bot, word.Attribute(), value);
      break;
    }
    case TqvAttributeForm::Colour:
    case TqvAttributeForm::Integer: EditInteger(c, word); break;
    case TqvAttributeForm::ColourTriple: EditTriple(c, word); break;
    case TqvAttributeForm::Real:
    case TqvAttributeForm::LightAxis: EditReal(c, word); break;
    case TqvAttributeForm::LightPolar: EditLightPolar(c, word); break;
  }
  return TqvFlow::Next;
}

// With a "/s_" list the lines are merged into the pending list wherever the
// run is; without one only in the run's world. Either way the bot writes the
// pending list at its next attribute step.
TqvFlow ChangeAttributes(TqvScriptCall& c) {
  TqvRoBot& bot = c.Bot;
  if (const TqvPointerList* list = ListArg(c, c.FirstField())) {
    if (!bot.IsInWorld()) return TqvFlow::Yield;
    TStringList lines;
    // The fog was the backdrop once; older lists still name it so.
    for (int i = 0; i < list->Count(); ++i)
      lines.Add(ReplaceAll(ReplaceAll(ReplaceAll((*list)[i], "BackdropRed", "FogRed"), "BackdropGreen", "FogGreen"),
                           "BackdropBlue", "FogBlue"));
    bot.MergeWorldAttributes(&bot.WorldAttributesEdit, &lines, true);
    bot.RequestWorldAttributesChange();
  } else if (InTargetWorld(c) && bot.IsInWorld()) {
    bot.RequestWorldAttributesChange();
  }
  return TqvFlow::Yield;
}

TqvFlow AttributesList(TqvScriptCall& c) {
  const std::string word = c.FirstField();
  TqvPointerList* list = ListArg(c, word);
  if (!list) return TqvFlow::Next;
  ReplaceListLines(c, *list, word, c.Bot.WorldAttributes);
  return TqvFlow::Next;
}

}  // namespace

void RegisterWorldAttributeCommands(TqvCommandTable& table) {
  table.Add("SetWorld", SetWorld, 3000);
  for (int i = 0; i < AttributeWordCount(); ++i) table.Add(AttributeWords()[i].Word, EditAttribute, 3001, i);
  table.Add("ChangeAttributes", ChangeAttributes, 3002);
  table.Add("AttributesList", AttributesList, 3003);
}

}  // namespace qv
