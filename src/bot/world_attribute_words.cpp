#include "bot/world_attribute_words.h"

#include <iterator>

#include "core/geometry.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

using F = TqvAttributeForm;
using R = TqvAttributeRule;
using A = TqvAttributeArg;

constexpr A kTrim = A::Trimmed;
constexpr A kFirst = A::FirstField;

const TqvAttributeWord kWords[] = {
    // Colour triples.
    {"BackdropColor", F::ColourTriple, R::None, A::Fields, {"FogRed", "FogGreen", "FogBlue"}},
    {"BackdropColour", F::ColourTriple, R::None, A::Fields, {"FogRed", "FogGreen", "FogBlue"}},
    {"FogColor", F::ColourTriple, R::None, A::Fields, {"FogRed", "FogGreen", "FogBlue"}},
    {"FogColour", F::ColourTriple, R::None, A::Fields, {"FogRed", "FogGreen", "FogBlue"}},
    {"SkyNColor", F::ColourTriple, R::None, A::Fields, {"SkyNRed", "SkyNGreen", "SkyNBlue"}},
    {"SkyNColour", F::ColourTriple, R::None, A::Fields, {"SkyNRed", "SkyNGreen", "SkyNBlue"}},
    {"SkyWColor", F::ColourTriple, R::None, A::Fields, {"SkyWRed", "SkyWGreen", "SkyWBlue"}},
    {"SkyWColour", F::ColourTriple, R::None, A::Fields, {"SkyWRed", "SkyWGreen", "SkyWBlue"}},
    {"SkySColor", F::ColourTriple, R::None, A::Fields, {"SkySRed", "SkySGreen", "SkySBlue"}},
    {"SkySColour", F::ColourTriple, R::None, A::Fields, {"SkySRed", "SkySGreen", "SkySBlue"}},
    {"SkyEColor", F::ColourTriple, R::None, A::Fields, {"SkyERed", "SkyEGreen", "SkyEBlue"}},
    {"SkyEColour", F::ColourTriple, R::None, A::Fields, {"SkyERed", "SkyEGreen", "SkyEBlue"}},
    {"SkyTColor", F::ColourTriple, R::None, A::Fields, {"SkyTRed", "SkyTGreen", "SkyTBlue"}},
    {"SkyTColour", F::ColourTriple, R::None, A::Fields, {"SkyTRed", "SkyTGreen", "SkyTBlue"}},
    {"SkyBColor", F::ColourTriple, R::None, A::Fields, {"SkyBRed", "SkyBGreen", "SkyBBlue"}},
    {"SkyBColour", F::ColourTriple, R::None, A::Fields, {"SkyBRed", "SkyBGreen", "SkyBBlue"}},
    {"WaterColor", F::ColourTriple, R::None, A::Fields, {"WaterRed", "WaterGreen", "WaterBlue"}},
    {"WaterColour", F::ColourTriple, R::None, A::Fields, {"WaterRed", "WaterGreen", "WaterBlue"}},
    {"DirectColor", F::ColourTriple, R::None, A::Fields, {"WorldLightRed", "WorldLightGreen", "WorldLightBlue"}},
    {"DirectColour", F::ColourTriple, R::None, A::Fields, {"WorldLightRed", "WorldLightGreen", "WorldLightBlue"},
     6, true},
    {"AmbientColor", F::ColourTriple, R::None, A::Fields,
     {"WorldAmbientLightRed", "WorldAmbientLightGreen", "WorldAmbientLightBlue"}},
    {"AmbientColour", F::ColourTriple, R::None, A::Fields,
     {"WorldAmbientLightRed", "WorldAmbientLightGreen", "WorldAmbientLightBlue"}, 6, true},
    // Single colour components.
    {"BackdropRed", F::Colour, R::None, kTrim, {"FogRed"}},
    {"FogRed", F::Colour, R::None, kTrim},
    {"BackdropGreen", F::Colour, R::None, kTrim, {"FogGreen"}},
    {"FogGreen", F::Colour, R::None, kTrim},
    {"BackdropBlue", F::Colour, R::None, kTrim, {"FogBlue"}},
    {"FogBlue", F::Colour, R::None, kTrim},
    {"SkyNRed", F::Colour, R::None, kTrim},
    {"SkyNGreen", F::Colour, R::None, kTrim},
    {"SkyNBlue", F::Colour, R::None, kTrim},
    {"SkyWRed", F::Colour, R::None, kTrim},
    {"SkyWGreen", F::Colour, R::None, kTrim},
    {"SkyWBlue", F::Colour, R::None, kTrim},
    {"SkySRed", F::Colour, R::None, kTrim},
    {"SkySGreen", F::Colour, R::None, kTrim},
    {"SkySBlue", F::Colour, R::None, kTrim},
    {"SkyERed", F::Colour, R::None, kTrim},
    {"SkyEGreen", F::Colour, R::None, kTrim},
    {"SkyEBlue", F::Colour, R::None, kTrim},
    {"SkyTRed", F::Colour, R::None, kTrim},
    {"SkyTGreen", F::Colour, R::None, kTrim},
    {"SkyTBlue", F::Colour, R::None, kTrim},
    {"SkyBRed", F::Colour, R::None, kTrim},
    {"SkyBGreen", F::Colour, R::None, kTrim},
    {"SkyBBlue", F::Colour, R::None, kTrim},
    {"Clouds1Opacity", F::Colour, R::None, kTrim},
    {"Clouds2Opacity", F::Colour, R::None, kTrim},
    {"Clouds3Opacity", F::Colour, R::None, kTrim},
    {"WaterOpacity", F::Colour, R::None, kFirst},
    {"WaterRed", F::Colour, R::None, kFirst},
    {"WaterGreen", F::Colour, R::None, kFirst},
    {"WaterBlue", F::Colour, R::None, kFirst},
    {"DirectRed", F::Colour, R::None, kFirst, {"WorldLightRed"}},
    {"DirectGreen", F::Colour, R::None, kFirst, {"WorldLightGreen"}},
    {"DirectBlue", F::Colour, R::None, kFirst, {"WorldLightBlue"}},
    {"AmbientRed", F::Colour, R::None, kFirst, {"WorldAmbientLightRed"}},
    {"AmbientGreen", F::Colour, R::None, kFirst, {"WorldAmbientLightGreen"}},
    {"AmbientBlue", F::Colour, R::None, kFirst, {"WorldAmbientLightBlue"}},
    // Other integers.
    {"ObjectRefresh", F::Integer, R::AtLeastOne, kTrim},
    {"RestrictedRadius", F::Integer, R::Absolute, kTrim},
    {"MaxLightRadius", F::Integer, R::Absolute, kTrim},
    {"AvatarRefreshRate", F::Integer, R::RefreshRate, kTrim},
    {"WaterVisibility", F::Integer, R::Absolute, kFirst},
    {"WorldLightDrawSize", F::Integer, R::Absolute, kFirst},
    {"FogMinimum", F::Integer, R::Absolute, kFirst, {"WorldFogMinimum"}},
    {"FogMaximum", F::Integer, R::Absolute, kFirst, {"WorldFogMaximum"}},
    {"CellLimit", F::Integer, R::CellLimit, kTrim},
    {"Rating", F::Integer, R::Rating, kTrim},
    {"MinimumVisibility", F::Integer, R::Visibility, kTrim},
    // Reals.
    {"Clouds1SpeedX", F::Real, R::None, kTrim},
    {"Clouds1SpeedZ", F::Real, R::None, kTrim},
    {"Clouds1Tile", F::Real, R::None, kTrim},
    {"Clouds2SpeedX", F::Real, R::None, kTrim},
    {"Clouds2SpeedZ", F::Real, R::None, kTrim},
    {"Clouds2Tile", F::Real, R::None, kTrim},
    {"Clouds3SpeedX", F::Real, R::None, kTrim},
    {"Clouds3SpeedZ", F::Real, R::None, kTrim},
    {"Clouds3Tile", F::Real, R::None, kTrim},
    {"WaterLevel", F::Real, R::None, kTrim, {}, 2},
    {"WaterSurfaceMove", F::Real, R::None, kTrim},
    {"WaterWaveMove", F::Real, R::None, kTrim},
    {"WaterSpeed", F::Real, R::None, kTrim},
    {"WaterBuoyancy", F::Real, R::None, kTrim},
    {"Gravity", F::Real, R::None, kTrim},
    {"TerrainAmbient", F::Real, R::Unit, kTrim},
    {"TerrainDiffuse", F::Real, R::Unit, kTrim},
    {"TerrainOffset", F::Real, R::None, kTrim, {}, 2},
    // Switches.
    {"RepeatingGround", F::Switch, R::None, kTrim},
    {"AllowPassthru", F::Switch, R::None, kTrim},
    {"AllowTouristWhisper", F::Switch, R::None, kTrim},
    {"AllowFlying", F::Switch, R::None, kTrim},
    {"AllowTeleport", F::Switch, R::None, kTrim},
    {"AllowObjectSelect", F::Switch, R::None, kTrim},
    {"AvatarsInScene", F::Switch, R::None, kTrim},
    {"AllowAvatarCollision", F::Switch, R::None, kTrim},
    {"Allow3AxisRotation", F::Switch, R::None, kTrim},
    {"EnableTerrain", F::Switch, R::None, kTrim},
    {"AllowCitizenWhisper", F::Switch, R::None, kTrim},
    {"DisableChat", F::Switch, R::None, kTrim},
    {"AlwaysShowNames", F::Switch, R::None, kTrim},
    {"DisableAvatarList", F::Switch, R::None, kTrim},
    {"DisableMultipleMedia", F::Switch, R::None, kTrim},
    {"EnableWater", F::Switch, R::None, kTrim},
    {"WorldLightDrawBright", F::Switch, R::None, kTrim},
    {"WorldLightDrawFront", F::Switch, R::None, kTrim},
    {"AllowTouristBuild", F::Switch, R::None, kTrim},
    {"EnableReferer", F::Switch, R::None, kTrim},
    {"WaterUnderTerrain", F::Switch, R::None, kTrim},
    {"AllowTouristBuilding", F::Switch, R::None, kTrim, {"AllowTouristBuild"}},
    {"FogEnable", F::Switch, R::None, kTrim, {"WorldFogEnable"}},
    {"AllowCreateURL", F::SwitchInverted, R::None, kTrim, {"DisableCreateURL"}},
    // Texts.
    {"WorldEntryPoint", F::Text, R::None, kTrim},
    {"Clouds1Texture", F::Text, R::None, kTrim},
    {"Clouds1Mask", F::Text, R::None, kTrim},
    {"Clouds2Texture", F::Text, R::None, kTrim},
    {"Clouds2Mask", F::Text, R::None, kTrim},
    {"Clouds3Texture", F::Text, R::None, kTrim},
    {"Clouds3Mask", F::Text, R::None, kTrim},
    {"WaterTopTexture", F::Text, R::None, kTrim},
    {"WaterTopMask", F::Text, R::None, kTrim},
    {"WaterBottomTexture", F::Text, R::None, kTrim},
    {"WaterBottomMask", F::Text, R::None, kTrim},
    {"WorldLightTexture", F::Text, R::None, kTrim},
    {"WorldLightMask", F::Text, R::None, kTrim},
    {"SoundFootstep", F::Text, R::None, kTrim},
    {"SoundWaterEnter", F::Text, R::None, kTrim},
    {"SoundWaterExit", F::Text, R::None, kTrim},
    {"SoundAmbient", F::Text, R::None, kTrim},
    {"Backdrop", F::Text, R::None, kTrim},
    {"Ground", F::Text, R::None, kTrim},
    {"SkyBox", F::Text, R::None, kTrim},
    {"ObjectPath", F::Text, R::None, kTrim},
    // The right lists as whole texts.
    {"BotsRight", F::Text, R::None, kTrim},
    {"BuildRight", F::Text, R::None, kTrim},
    {"EminentDomainRight", F::Text, R::None, kTrim},
    {"EjectRight", F::Text, R::None, kTrim},
    {"EnterRight", F::Text, R::None, kTrim},
    {"PublicSpeakerRight", F::Text, R::None, kTrim},
    {"SpeakRight", F::Text, R::None, kTrim},
    {"SpecialObjectsRight", F::Text, R::None, kTrim},
    {"SpecialCommandsRight", F::Text, R::None, kTrim},
    {"WorldKeyWords", F::Text, R::None, kTrim, {"WorldKeywords"}},
    {"WorldTitle", F::Text, R::KeepVarBlanks, kTrim, {"Title"}},
    {"WelcomeMessage", F::Text, R::KeepBlanks, A::Unchanged},
    {"HomePage", F::Text, R::None, A::Unchanged},
    // Light direction.
    {"DirectX", F::LightAxis, R::None, kFirst, {"WorldLightX"}},
    {"DirectY", F::LightAxis, R::None, kFirst, {"WorldLightY"}},
    {"DirectZ", F::LightAxis, R::None, kFirst, {"WorldLightZ"}},
    {"DirectPolarH", F::LightPolar, R::None, A::Fields, {"WorldLightX", "WorldLightY", "WorldLightZ"}},
};

}  // namespace

const TqvAttributeWord* FindAttributeWord(const std::string& word) {
  for (const TqvAttributeWord& entry : kWords)
    if (SameText(word, entry.Word)) return &entry;
  return nullptr;
}

const TqvAttributeWord* AttributeWords() { return kWords; }

int AttributeWordCount() { return static_cast<int>(std::size(kWords)); }

bool CellLimitFor(std::int64_t value, std::int32_t& limit) {
  switch (value) {
    case 0: case 1500: limit = 1500; return true;
    case 1: case 2500: limit = 2500; return true;
    case 2: case 4000: limit = 4000; return true;
    case 3: case 5000: limit = 5000; return true;
    default: return false;
  }
}

std::int32_t RatingFor(std::int64_t value, std::int32_t buildNumber) {
  const std::uint64_t absolute = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  return static_cast<std::int32_t>(absolute % (buildNumber < 44 ? 4u : 5u));
}

bool IsVisibilityValue(std::int64_t value) { return value >= 30 && value <= 100 && value % 10 == 0; }

bool SwitchValue(const std::string& text, bool inverted, std::string& value) {
  bool on = false;
  if (!ParseBoolWord(text, "on", "off", on)) return false;
  value = on != inverted ? "-1" : "0";
  return true;
}

void LightFromPolar(double azimuth, double elevation, double& x, double& y, double& z) {
  double north = 0, west = 0, up = 0, horizontal = 0;
  RectFromSpherical(north, west, up, horizontal, 1, DegreesToRadians(azimuth), DegreesToRadians(elevation));
  x = -west;
  y = -up;
  z = -north;
}

std::string LightText(double value) { return FormatFloat("#0.########", value); }

}  // namespace qv
