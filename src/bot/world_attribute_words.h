// The words that edit single world attributes, as the command channel and
// scripts both know them: which attributes a word sets and what form of value
// it takes, with the value rules the two share (cell limits, rating,
// visibility, on/off, the light direction). Each caller reads its arguments
// and applies the remaining rules its own way; the table is one.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// What kind of value a word writes.
enum class TqvAttributeForm : std::uint8_t {
  Text,            // a text, stored as given (an empty one too)
  Switch,          // "on" -1, "off" 0
  SwitchInverted,  // "on" 0, "off" -1
  Colour,          // one colour component
  ColourTriple,    // red, green and blue
  Integer,         // an integer under the word's rule
  Real,            // a real
  LightAxis,       // one component of the light direction
  LightPolar,      // the light direction from azimuth and elevation in degrees
};

// The word's own rule within its form.
enum class TqvAttributeRule : std::uint8_t {
  None,
  Absolute,       // the absolute value
  AtLeastOne,     // scripts raise it to 1 (default 1); the channel takes the absolute value
  RefreshRate,    // scripts take the absolute value in 1..15 (default 1); the channel the absolute value
  CellLimit,      // 0 .. 3 or the limit itself (CellLimitFor)
  Rating,         // RatingFor
  Visibility,     // 30, 40 .. 100 only
  Unit,           // reals: scripts keep them in 0.0 .. 1.0
  KeepBlanks,     // texts: scripts keep the field and a variable's value untrimmed
  KeepVarBlanks,  // texts: scripts keep a variable's value untrimmed
};

// Which part of the argument text the command channel reads.
enum class TqvAttributeArg : std::uint8_t {
  Trimmed,     // the whole text, trimmed
  FirstField,  // the first field
  Unchanged,   // the whole text as it came
  Fields,      // the first fields, one per value
};

struct TqvAttributeWord {
  const char* Word;
  TqvAttributeForm Form;
  TqvAttributeRule Rule;
  TqvAttributeArg ChannelArg;
  // The attributes set, in value order; the word itself when the first is null.
  const char* Names[3] = {nullptr, nullptr, nullptr};
  // Digits after the point of the reals scripts write.
  int Decimals = 6;
  // Words the command channel does not know.
  bool ScriptOnly = false;

  // The i-th attribute the word sets.
  std::string Attribute(int i = 0) const { return Names[i] ? Names[i] : (i == 0 ? Word : ""); }
};

// The word (any case), or nullptr.
const TqvAttributeWord* FindAttributeWord(const std::string& word);
// All words, in table order.
const TqvAttributeWord* AttributeWords();
int AttributeWordCount();

// ---- rules both callers use -------------------------------------------------------------------

// 0 or 1500 gives 1500, 1 or 2500 gives 2500, 2 or 4000 gives 4000, 3 or
// 5000 gives 5000; false for any other value.
bool CellLimitFor(std::int64_t value, std::int32_t& limit);
// The absolute value modulo 4 in worlds below build 44, else modulo 5.
std::int32_t RatingFor(std::int64_t value, std::int32_t buildNumber);
// 30, 40, 50, 60, 70, 80, 90 or 100.
bool IsVisibilityValue(std::int64_t value);
// "on" or "off" (trimmed, any case) as the switch's stored text "-1" or "0",
// turned round for an inverted switch; false for any other word.
bool SwitchValue(const std::string& text, bool inverted, std::string& value);
// The direction the light travels, from where it comes: azimuth 0 north, 90
// west, elevation above the horizon (degrees): x = -cos(el)·sin(az),
// y = -sin(el), z = -cos(el)·cos(az), as WorldLightX, WorldLightY, WorldLightZ.
void LightFromPolar(double azimuth, double elevation, double& x, double& y, double& z);
// A light direction component as the attribute list keeps it ("#0.########").
std::string LightText(double value);

}  // namespace qv
