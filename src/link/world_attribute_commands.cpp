/*
 * Turns one command word and its argument text into entries of a bot's attribute list.
 * FindAttributeWord supplies the row for the word: its ChannelArg says how the argument text is
 * cut up, its Form and Rule how the value is checked and converted before it is stored under the
 * row's attribute name. RunWorldAttributeCommand applies this to the bot's own copy,
 * WorldAttributesEdit, and handles "ChangeAttributes" itself by asking the bot for the change.
 */
#include "link/world_attribute_commands.h"

#include "bot/robot.h"
#include "bot/world_attribute_words.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "link/command_channel.h"

namespace qv {

namespace {

bool ReadInteger(const std::string& text, std::int64_t& value) {
  std::int32_t n = 0;
  if (!TryStrToInt(text, n)) return false;
  value = n;
  return true;
}

// The 64-bit width matters for the lowest 32-bit value: -2147483648 becomes 2147483648, which a
// 32-bit result could not hold.
std::int64_t Absolute(std::int64_t n) { return n < 0 ? -n : n; }

// An integer, real or switch value: the entry is replaced or appended.
void Set(TStringList& attributes, const std::string& name, const std::string& value) {
  attributes.SetValue(name, value);
}

}  // namespace

int WorldAttributeWordCount() {
  int count = 0;
  for (int i = 0; i < AttributeWordCount(); ++i)
    if (!AttributeWords()[i].ScriptOnly) ++count;
  return count;
}

bool EditWorldAttribute(const std::string& word, const std::string& args, std::int32_t buildNumber,
                        TStringList& attributes) {
  const TqvAttributeWord* entry = FindAttributeWord(word);
  // A script-only word is answered like an unknown one. WorldAttributeWordCount leaves out the
  // same words, so the two tests must change together.
  if (entry == nullptr || entry->ScriptOnly) return false;
  const std::string name = entry->Attribute();

  std::string text;
  std::string fields[3];
  switch (entry->ChannelArg) {
    case TqvAttributeArg::Trimmed: text = Trim(args); break;
    case TqvAttributeArg::Unchanged: text = args; break;
    case TqvAttributeArg::FirstField: {
      std::string rest = args;
      CutQuotedWord(rest, text);
      break;
    }
    case TqvAttributeArg::Fields: {
      std::string rest = args;
      for (std::string& field : fields) CutQuotedWord(rest, field);
      break;
    }
  }

  // Values are read as 32-bit integers, so the absolute values below cannot overflow.
  std::int64_t n = 0;
  double real = 0;
  switch (entry->Form) {
    case TqvAttributeForm::ColourTriple: {
      std::int64_t values[3];
      // All three numbers are read before the first is stored, so a bad third field cannot leave a
      // colour half changed.
      for (int i = 0; i < 3; ++i)
        if (!ReadInteger(fields[i], values[i])) return true;
      for (int i = 0; i < 3; ++i) Set(attributes, entry->Attribute(i), IntToStr(Absolute(values[i]) % 256));
      break;
    }
    case TqvAttributeForm::Colour:
      // The sign is dropped and the value wraps instead of being clamped: -300 gives 300 % 256 =
      // 44, and 256 gives 0.
      if (ReadInteger(text, n)) Set(attributes, name, IntToStr(Absolute(n) % 256));
      break;
    case TqvAttributeForm::Integer: {
      if (!ReadInteger(text, n)) break;
      switch (entry->Rule) {
        case TqvAttributeRule::CellLimit: {
          std::int32_t limit = 0;
          if (CellLimitFor(n, limit)) Set(attributes, name, IntToStr(limit));
          break;
        }
        case TqvAttributeRule::Rating: Set(attributes, name, IntToStr(RatingFor(n, buildNumber))); break;
        case TqvAttributeRule::Visibility:
          if (IsVisibilityValue(n)) Set(attributes, name, IntToStr(n));
          break;
        default: Set(attributes, name, IntToStr(Absolute(n))); break;
      }
      break;
    }
    case TqvAttributeForm::Real:
      // Parsing serves as the check here; the text is stored as it was given, without
      // reformatting.
      if (TryStrToFloat(text, real)) Set(attributes, name, text);
      break;
    case TqvAttributeForm::Switch:
    case TqvAttributeForm::SwitchInverted: {
      std::string value;
      if (SwitchValue(text, entry->Form == TqvAttributeForm::SwitchInverted, value)) Set(attributes, name, value);
      break;
    }
    case TqvAttributeForm::Text:
      SetNameValue(&attributes, name, text);
      break;
    case TqvAttributeForm::LightAxis:
      if (TryStrToFloat(text, real)) Set(attributes, name, LightText(real));
      break;
    case TqvAttributeForm::LightPolar: {
      double azimuth = 0, elevation = 0;
      // Both angles have to convert before any axis is written. The third field is cut as well but
      // takes no part.
      if (!TryStrToFloat(fields[0], azimuth) || !TryStrToFloat(fields[1], elevation)) break;
      double xyz[3];
      LightFromPolar(azimuth, elevation, xyz[0], xyz[1], xyz[2]);
      for (int i = 0; i < 3; ++i) Set(attributes, entry->Attribute(i), LightText(xyz[i]));
      break;
    }
  }
  return true;
}

bool RunWorldAttributeCommand(TqvRoBot& bot, const TqvCommandLine& line, bool& stop) {
  if (SameText(line.Word, "ChangeAttributes")) {
    bot.RequestWorldAttributesChange();
    stop = true;
    return true;
  }
  // For an attribute word stop keeps the value the caller gave it.
  return EditWorldAttribute(line.Word, line.Args, bot.GetBuildNumber(), bot.WorldAttributesEdit);
}

}  // namespace qv
