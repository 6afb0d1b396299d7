#include "link/world_attribute_commands.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

#include "bot/robot.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"
#include "link/command_channel.h"

namespace qv {

namespace {

// What a word does with its argument.
enum class Rule {
  ColourTriple,    // three colour values: red, green, blue
  Colour,          // |integer| mod 256
  AbsInteger,      // |integer|
  CellLimit,       // 0/1500, 1/2500, 2/4000, 3/5000
  Rating,          // |integer| mod 4 below build 44, else mod 5
  Visibility,      // 30, 40 .. 100
  Real,            // the text, when it reads as a real
  Switch,          // "on" -1, "off" 0
  SwitchInverted,  // "on" 0, "off" -1
  Text,            // stored as it is, also empty
  LightAxis,       // a real, written "#0.########"
  LightPolar,      // azimuth and elevation in degrees to the three light axes
};

// Which part of the argument text the rule reads.
enum class Arg { Trimmed, FirstField, Unchanged, Fields };

struct AttributeWord {
  const char* word;
  Rule rule;
  Arg arg;
  // The attributes set; the word itself when the first is null.
  const char* names[3] = {nullptr, nullptr, nullptr};
};

constexpr Rule kTriple = Rule::ColourTriple;
constexpr Arg kFields = Arg::Fields;
constexpr Arg kTrimmed = Arg::Trimmed;
constexpr Arg kFirst = Arg::FirstField;

const AttributeWord kWords[] = {
    // Colour triples.
    {"BackdropColor", kTriple, kFields, {"FogRed", "FogGreen", "FogBlue"}},
    {"BackdropColour", kTriple, kFields, {"FogRed", "FogGreen", "FogBlue"}},
    {"FogColor", kTriple, kFields, {"FogRed", "FogGreen", "FogBlue"}},
    {"FogColour", kTriple, kFields, {"FogRed", "FogGreen", "FogBlue"}},
    {"SkyNColor", kTriple, kFields, {"SkyNRed", "SkyNGreen", "SkyNBlue"}},
    {"SkyNColour", kTriple, kFields, {"SkyNRed", "SkyNGreen", "SkyNBlue"}},
    {"SkyWColor", kTriple, kFields, {"SkyWRed", "SkyWGreen", "SkyWBlue"}},
    {"SkyWColour", kTriple, kFields, {"SkyWRed", "SkyWGreen", "SkyWBlue"}},
    {"SkySColor", kTriple, kFields, {"SkySRed", "SkySGreen", "SkySBlue"}},
    {"SkySColour", kTriple, kFields, {"SkySRed", "SkySGreen", "SkySBlue"}},
    {"SkyEColor", kTriple, kFields, {"SkyERed", "SkyEGreen", "SkyEBlue"}},
    {"SkyEColour", kTriple, kFields, {"SkyERed", "SkyEGreen", "SkyEBlue"}},
    {"SkyTColor", kTriple, kFields, {"SkyTRed", "SkyTGreen", "SkyTBlue"}},
    {"SkyTColour", kTriple, kFields, {"SkyTRed", "SkyTGreen", "SkyTBlue"}},
    {"SkyBColor", kTriple, kFields, {"SkyBRed", "SkyBGreen", "SkyBBlue"}},
    {"SkyBColour", kTriple, kFields, {"SkyBRed", "SkyBGreen", "SkyBBlue"}},
    {"WaterColor", kTriple, kFields, {"WaterRed", "WaterGreen", "WaterBlue"}},
    {"WaterColour", kTriple, kFields, {"WaterRed", "WaterGreen", "WaterBlue"}},
    {"DirectColor", kTriple, kFields, {"WorldLightRed", "WorldLightGreen", "WorldLightBlue"}},
    {"AmbientColor", kTriple, kFields, {"WorldAmbientLightRed", "WorldAmbientLightGreen", "WorldAmbientLightBlue"}},
    // Single colour values.
    {"BackdropRed", Rule::Colour, kTrimmed, {"FogRed"}},
    {"FogRed", Rule::Colour, kTrimmed},
    {"BackdropGreen", Rule::Colour, kTrimmed, {"FogGreen"}},
    {"FogGreen", Rule::Colour, kTrimmed},
    {"BackdropBlue", Rule::Colour, kTrimmed, {"FogBlue"}},
    {"FogBlue", Rule::Colour, kTrimmed},
    {"SkyNRed", Rule::Colour, kTrimmed},
    {"SkyNGreen", Rule::Colour, kTrimmed},
    {"SkyNBlue", Rule::Colour, kTrimmed},
    {"SkyWRed", Rule::Colour, kTrimmed},
    {"SkyWGreen", Rule::Colour, kTrimmed},
    {"SkyWBlue", Rule::Colour, kTrimmed},
    {"SkySRed", Rule::Colour, kTrimmed},
    {"SkySGreen", Rule::Colour, kTrimmed},
    {"SkySBlue", Rule::Colour, kTrimmed},
    {"SkyERed", Rule::Colour, kTrimmed},
    {"SkyEGreen", Rule::Colour, kTrimmed},
    {"SkyEBlue", Rule::Colour, kTrimmed},
    {"SkyTRed", Rule::Colour, kTrimmed},
    {"SkyTGreen", Rule::Colour, kTrimmed},
    {"SkyTBlue", Rule::Colour, kTrimmed},
    {"SkyBRed", Rule::Colour, kTrimmed},
    {"SkyBGreen", Rule::Colour, kTrimmed},
    {"SkyBBlue", Rule::Colour, kTrimmed},
    {"Clouds1Opacity", Rule::Colour, kTrimmed},
    {"Clouds2Opacity", Rule::Colour, kTrimmed},
    {"Clouds3Opacity", Rule::Colour, kTrimmed},
    {"WaterOpacity", Rule::Colour, kFirst},
    {"WaterRed", Rule::Colour, kFirst},
    {"WaterGreen", Rule::Colour, kFirst},
    {"WaterBlue", Rule::Colour, kFirst},
    {"DirectRed", Rule::Colour, kFirst, {"WorldLightRed"}},
    {"DirectGreen", Rule::Colour, kFirst, {"WorldLightGreen"}},
    {"DirectBlue", Rule::Colour, kFirst, {"WorldLightBlue"}},
    {"AmbientRed", Rule::Colour, kFirst, {"WorldAmbientLightRed"}},
    {"AmbientGreen", Rule::Colour, kFirst, {"WorldAmbientLightGreen"}},
    {"AmbientBlue", Rule::Colour, kFirst, {"WorldAmbientLightBlue"}},
    // Other integers.
    {"ObjectRefresh", Rule::AbsInteger, kTrimmed},
    {"RestrictedRadius", Rule::AbsInteger, kTrimmed},
    {"MaxLightRadius", Rule::AbsInteger, kTrimmed},
    {"AvatarRefreshRate", Rule::AbsInteger, kTrimmed},
    {"WaterVisibility", Rule::AbsInteger, kFirst},
    {"WorldLightDrawSize", Rule::AbsInteger, kFirst},
    {"FogMinimum", Rule::AbsInteger, kFirst, {"WorldFogMinimum"}},
    {"FogMaximum", Rule::AbsInteger, kFirst, {"WorldFogMaximum"}},
    {"CellLimit", Rule::CellLimit, kTrimmed},
    {"Rating", Rule::Rating, kTrimmed},
    {"MinimumVisibility", Rule::Visibility, kTrimmed},
    // Reals.
    {"Clouds1SpeedX", Rule::Real, kTrimmed},
    {"Clouds1SpeedZ", Rule::Real, kTrimmed},
    {"Clouds1Tile", Rule::Real, kTrimmed},
    {"Clouds2SpeedX", Rule::Real, kTrimmed},
    {"Clouds2SpeedZ", Rule::Real, kTrimmed},
    {"Clouds2Tile", Rule::Real, kTrimmed},
    {"Clouds3SpeedX", Rule::Real, kTrimmed},
    {"Clouds3SpeedZ", Rule::Real, kTrimmed},
    {"Clouds3Tile", Rule::Real, kTrimmed},
    {"WaterLevel", Rule::Real, kTrimmed},
    {"WaterSurfaceMove", Rule::Real, kTrimmed},
    {"WaterWaveMove", Rule::Real, kTrimmed},
    {"WaterSpeed", Rule::Real, kTrimmed},
    {"WaterBuoyancy", Rule::Real, kTrimmed},
    {"Gravity", Rule::Real, kTrimmed},
    {"TerrainAmbient", Rule::Real, kTrimmed},
    {"TerrainDiffuse", Rule::Real, kTrimmed},
    {"TerrainOffset", Rule::Real, kTrimmed},
    // Switches.
    {"RepeatingGround", Rule::Switch, kTrimmed},
    {"AllowPassthru", Rule::Switch, kTrimmed},
    {"AllowTouristWhisper", Rule::Switch, kTrimmed},
    {"AllowFlying", Rule::Switch, kTrimmed},
    {"AllowTeleport", Rule::Switch, kTrimmed},
    {"AllowObjectSelect", Rule::Switch, kTrimmed},
    {"AvatarsInScene", Rule::Switch, kTrimmed},
    {"AllowAvatarCollision", Rule::Switch, kTrimmed},
    {"Allow3AxisRotation", Rule::Switch, kTrimmed},
    {"EnableTerrain", Rule::Switch, kTrimmed},
    {"AllowCitizenWhisper", Rule::Switch, kTrimmed},
    {"DisableChat", Rule::Switch, kTrimmed},
    {"AlwaysShowNames", Rule::Switch, kTrimmed},
    {"DisableAvatarList", Rule::Switch, kTrimmed},
    {"DisableMultipleMedia", Rule::Switch, kTrimmed},
    {"EnableWater", Rule::Switch, kTrimmed},
    {"WorldLightDrawBright", Rule::Switch, kTrimmed},
    {"WorldLightDrawFront", Rule::Switch, kTrimmed},
    {"AllowTouristBuild", Rule::Switch, kTrimmed},
    {"EnableReferer", Rule::Switch, kTrimmed},
    {"WaterUnderTerrain", Rule::Switch, kTrimmed},
    {"AllowTouristBuilding", Rule::Switch, kTrimmed, {"AllowTouristBuild"}},
    {"FogEnable", Rule::Switch, kTrimmed, {"WorldFogEnable"}},
    {"AllowCreateURL", Rule::SwitchInverted, kTrimmed, {"DisableCreateURL"}},
    // Texts.
    {"WorldEntryPoint", Rule::Text, kTrimmed},
    {"Clouds1Texture", Rule::Text, kTrimmed},
    {"Clouds1Mask", Rule::Text, kTrimmed},
    {"Clouds2Texture", Rule::Text, kTrimmed},
    {"Clouds2Mask", Rule::Text, kTrimmed},
    {"Clouds3Texture", Rule::Text, kTrimmed},
    {"Clouds3Mask", Rule::Text, kTrimmed},
    {"WaterTopTexture", Rule::Text, kTrimmed},
    {"WaterTopMask", Rule::Text, kTrimmed},
    {"WaterBottomTexture", Rule::Text, kTrimmed},
    {"WaterBottomMask", Rule::Text, kTrimmed},
    {"WorldLightTexture", Rule::Text, kTrimmed},
    {"WorldLightMask", Rule::Text, kTrimmed},
    {"SoundFootstep", Rule::Text, kTrimmed},
    {"SoundWaterEnter", Rule::Text, kTrimmed},
    {"SoundWaterExit", Rule::Text, kTrimmed},
    {"SoundAmbient", Rule::Text, kTrimmed},
    {"Backdrop", Rule::Text, kTrimmed},
    {"Ground", Rule::Text, kTrimmed},
    {"SkyBox", Rule::Text, kTrimmed},
    {"ObjectPath", Rule::Text, kTrimmed},
    {"BotsRight", Rule::Text, kTrimmed},
    {"BuildRight", Rule::Text, kTrimmed},
    {"EminentDomainRight", Rule::Text, kTrimmed},
    {"EjectRight", Rule::Text, kTrimmed},
    {"EnterRight", Rule::Text, kTrimmed},
    {"PublicSpeakerRight", Rule::Text, kTrimmed},
    {"SpeakRight", Rule::Text, kTrimmed},
    {"SpecialObjectsRight", Rule::Text, kTrimmed},
    {"SpecialCommandsRight", Rule::Text, kTrimmed},
    {"WorldKeyWords", Rule::Text, kTrimmed, {"WorldKeywords"}},
    {"WorldTitle", Rule::Text, kTrimmed, {"Title"}},
    {"WelcomeMessage", Rule::Text, Arg::Unchanged},
    {"Homepage", Rule::Text, Arg::Unchanged, {"HomePage"}},
    // Light direction.
    {"DirectX", Rule::LightAxis, kFirst, {"WorldLightX"}},
    {"DirectY", Rule::LightAxis, kFirst, {"WorldLightY"}},
    {"DirectZ", Rule::LightAxis, kFirst, {"WorldLightZ"}},
    {"DirectPolarH", Rule::LightPolar, kFields, {"WorldLightX", "WorldLightY", "WorldLightZ"}},
};

const AttributeWord* FindWord(const std::string& word) {
  for (const AttributeWord& entry : kWords)
    if (SameText(word, entry.word)) return &entry;
  return nullptr;
}

bool ReadInteger(const std::string& text, std::int64_t& value) {
  std::int32_t n = 0;
  if (!TryStrToInt(text, n)) return false;
  value = n;
  return true;
}

bool ReadReal(const std::string& text, double& value) { return TryStrToFloat(text, value); }

// A direction component as the world-attribute list keeps it.
std::string LightText(double value) { return FormatFloat("#0.########", value); }

// An integer, real or switch value: the entry is replaced or appended.
void Set(TStringList& attributes, const std::string& name, const std::string& value) {
  attributes.SetValue(name, value);
}

}  // namespace

int WorldAttributeWordCount() { return static_cast<int>(std::size(kWords)); }

bool EditWorldAttribute(const std::string& word, const std::string& args, std::int32_t buildNumber,
                        TStringList& attributes) {
  const AttributeWord* entry = FindWord(word);
  if (entry == nullptr) return false;
  const std::string name = entry->names[0] ? entry->names[0] : entry->word;

  std::string text;
  std::string fields[3];
  switch (entry->arg) {
    case Arg::Trimmed: text = Trim(args); break;
    case Arg::Unchanged: text = args; break;
    case Arg::FirstField: {
      std::string rest = args;
      CutQuotedWord(rest, text);
      break;
    }
    case Arg::Fields: {
      std::string rest = args;
      for (std::string& field : fields) CutQuotedWord(rest, field);
      break;
    }
  }

  std::int64_t n = 0;
  double real = 0;
  switch (entry->rule) {
    case Rule::ColourTriple: {
      std::int64_t values[3];
      for (int i = 0; i < 3; ++i)
        if (!ReadInteger(fields[i], values[i])) return true;
      for (int i = 0; i < 3; ++i) Set(attributes, entry->names[i], IntToStr(std::llabs(values[i]) % 256));
      break;
    }
    case Rule::Colour:
      if (ReadInteger(text, n)) Set(attributes, name, IntToStr(std::llabs(n) % 256));
      break;
    case Rule::AbsInteger:
      if (ReadInteger(text, n)) Set(attributes, name, IntToStr(std::llabs(n)));
      break;
    case Rule::CellLimit: {
      if (!ReadInteger(text, n)) break;
      const char* limit = n == 0 || n == 1500   ? "1500"
                          : n == 1 || n == 2500 ? "2500"
                          : n == 2 || n == 4000 ? "4000"
                          : n == 3 || n == 5000 ? "5000"
                                                : nullptr;
      if (limit) Set(attributes, name, limit);
      break;
    }
    case Rule::Rating:
      if (ReadInteger(text, n)) Set(attributes, name, IntToStr(std::llabs(n) % (buildNumber < 44 ? 4 : 5)));
      break;
    case Rule::Visibility:
      if (ReadInteger(text, n) && n >= 30 && n <= 100 && n % 10 == 0) Set(attributes, name, IntToStr(n));
      break;
    case Rule::Real:
      if (ReadReal(text, real)) Set(attributes, name, text);
      break;
    case Rule::Switch:
    case Rule::SwitchInverted: {
      bool on = false;
      if (SameText(text, "on"))
        on = true;
      else if (!SameText(text, "off"))
        break;
      if (entry->rule == Rule::SwitchInverted) on = !on;
      Set(attributes, name, on ? "-1" : "0");
      break;
    }
    case Rule::Text:
      SetNameValue(&attributes, name, text);
      break;
    case Rule::LightAxis:
      if (ReadReal(text, real)) Set(attributes, name, LightText(real));
      break;
    case Rule::LightPolar: {
      double azimuth = 0, elevation = 0;
      if (!ReadReal(fields[0], azimuth) || !ReadReal(fields[1], elevation)) break;
      double x = 0, y = 0, z = 0, h = 0;
      RectFromSpherical(x, y, z, h, 1, DegreesToRadians(azimuth), DegreesToRadians(elevation));
      Set(attributes, entry->names[0], LightText(-y));
      Set(attributes, entry->names[1], LightText(-z));
      Set(attributes, entry->names[2], LightText(-x));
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
  return EditWorldAttribute(line.Word, line.Args, bot.GetBuildNumber(), bot.WorldAttributesEdit);
}

}  // namespace qv
