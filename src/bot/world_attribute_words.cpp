/*
 * Maps the words that edit world attributes to the attributes they set, and supplies the value
 * conversions that scripts and the command channel share. A caller finds a row with
 * FindAttributeWord, reads its arguments as the row's form and rule ask, passes the value through
 * the matching helper (CellLimitFor, RatingFor, IsVisibilityValue, SwitchValue or LightFromPolar)
 * and takes the target names from the row's Attribute. The helpers do not consult the table, so
 * choosing the one that fits the row is up to the caller. The table is constant and the functions
 * keep no state between calls, so they can be called in any order.
 */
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

// Blanks inside the argument belong to the value here, so a title or a rights list may consist of
// several words.
constexpr A kTrimmed = A::Trimmed;
// Only one field counts as the value here, so anything after the number is not part of it.
constexpr A kFirst = A::FirstField;

// Members are matched by position: word, form, rule and channel argument, then optionally names,
// decimals and the script-only mark. Without a name list Names[0] stays null and Attribute(0)
// returns the word itself: FogRed sets FogRed, while BackdropRed names FogRed as its target. A row
// that sets a later member must also fill the ones before it, hence the empty braces before the 2
// of WaterLevel and the repeated default 6 before the true of DirectColour. Names in a triple
// stand in value order, red first, so swapping two of them would swap the colours.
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
    {"BackdropRed", F::Colour, R::None, kTrimmed, {"FogRed"}},
    {"FogRed", F::Colour, R::None, kTrimmed},
    {"BackdropGreen", F::Colour, R::None, kTrimmed, {"FogGreen"}},
    {"FogGreen", F::Colour, R::None, kTrimmed},
    {"BackdropBlue", F::Colour, R::None, kTrimmed, {"FogBlue"}},
    {"FogBlue", F::Colour, R::None, kTrimmed},
    {"SkyNRed", F::Colour, R::None, kTrimmed},
    {"SkyNGreen", F::Colour, R::None, kTrimmed},
    {"SkyNBlue", F::Colour, R::None, kTrimmed},
    {"SkyWRed", F::Colour, R::None, kTrimmed},
    {"SkyWGreen", F::Colour, R::None, kTrimmed},
    {"SkyWBlue", F::Colour, R::None, kTrimmed},
    {"SkySRed", F::Colour, R::None, kTrimmed},
    {"SkySGreen", F::Colour, R::None, kTrimmed},
    {"SkySBlue", F::Colour, R::None, kTrimmed},
    {"SkyERed", F::Colour, R::None, kTrimmed},
    {"SkyEGreen", F::Colour, R::None, kTrimmed},
    {"SkyEBlue", F::Colour, R::None, kTrimmed},
    {"SkyTRed", F::Colour, R::None, kTrimmed},
    {"SkyTGreen", F::Colour, R::None, kTrimmed},
    {"SkyTBlue", F::Colour, R::None, kTrimmed},
    {"SkyBRed", F::Colour, R::None, kTrimmed},
    {"SkyBGreen", F::Colour, R::None, kTrimmed},
    {"SkyBBlue", F::Colour, R::None, kTrimmed},
    {"Clouds1Opacity", F::Colour, R::None, kTrimmed},
    {"Clouds2Opacity", F::Colour, R::None, kTrimmed},
    {"Clouds3Opacity", F::Colour, R::None, kTrimmed},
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
    {"ObjectRefresh", F::Integer, R::AtLeastOne, kTrimmed},
    {"RestrictedRadius", F::Integer, R::Absolute, kTrimmed},
    {"MaxLightRadius", F::Integer, R::Absolute, kTrimmed},
    {"AvatarRefreshRate", F::Integer, R::RefreshRate, kTrimmed},
    {"WaterVisibility", F::Integer, R::Absolute, kFirst},
    {"WorldLightDrawSize", F::Integer, R::Absolute, kFirst},
    {"FogMinimum", F::Integer, R::Absolute, kFirst, {"WorldFogMinimum"}},
    {"FogMaximum", F::Integer, R::Absolute, kFirst, {"WorldFogMaximum"}},
    {"CellLimit", F::Integer, R::CellLimit, kTrimmed},
    {"Rating", F::Integer, R::Rating, kTrimmed},
    {"MinimumVisibility", F::Integer, R::Visibility, kTrimmed},
    // Reals.
    {"Clouds1SpeedX", F::Real, R::None, kTrimmed},
    {"Clouds1SpeedZ", F::Real, R::None, kTrimmed},
    {"Clouds1Tile", F::Real, R::None, kTrimmed},
    {"Clouds2SpeedX", F::Real, R::None, kTrimmed},
    {"Clouds2SpeedZ", F::Real, R::None, kTrimmed},
    {"Clouds2Tile", F::Real, R::None, kTrimmed},
    {"Clouds3SpeedX", F::Real, R::None, kTrimmed},
    {"Clouds3SpeedZ", F::Real, R::None, kTrimmed},
    {"Clouds3Tile", F::Real, R::None, kTrimmed},
    {"WaterLevel", F::Real, R::None, kTrimmed, {}, 2},
    {"WaterSurfaceMove", F::Real, R::None, kTrimmed},
    {"WaterWaveMove", F::Real, R::None, kTrimmed},
    {"WaterSpeed", F::Real, R::None, kTrimmed},
    {"WaterBuoyancy", F::Real, R::None, kTrimmed},
    {"Gravity", F::Real, R::None, kTrimmed},
    {"TerrainAmbient", F::Real, R::Unit, kTrimmed},
    {"TerrainDiffuse", F::Real, R::Unit, kTrimmed},
    {"TerrainOffset", F::Real, R::None, kTrimmed, {}, 2},
    // Switches.
    {"RepeatingGround", F::Switch, R::None, kTrimmed},
    {"AllowPassthru", F::Switch, R::None, kTrimmed},
    {"AllowTouristWhisper", F::Switch, R::None, kTrimmed},
    {"AllowFlying", F::Switch, R::None, kTrimmed},
    {"AllowTeleport", F::Switch, R::None, kTrimmed},
    {"AllowObjectSelect", F::Switch, R::None, kTrimmed},
    {"AvatarsInScene", F::Switch, R::None, kTrimmed},
    {"AllowAvatarCollision", F::Switch, R::None, kTrimmed},
    {"Allow3AxisRotation", F::Switch, R::None, kTrimmed},
    {"EnableTerrain", F::Switch, R::None, kTrimmed},
    {"AllowCitizenWhisper", F::Switch, R::None, kTrimmed},
    {"DisableChat", F::Switch, R::None, kTrimmed},
    {"AlwaysShowNames", F::Switch, R::None, kTrimmed},
    {"DisableAvatarList", F::Switch, R::None, kTrimmed},
    {"DisableMultipleMedia", F::Switch, R::None, kTrimmed},
    {"EnableWater", F::Switch, R::None, kTrimmed},
    {"WorldLightDrawBright", F::Switch, R::None, kTrimmed},
    {"WorldLightDrawFront", F::Switch, R::None, kTrimmed},
    {"AllowTouristBuild", F::Switch, R::None, kTrimmed},
    {"EnableReferer", F::Switch, R::None, kTrimmed},
    {"WaterUnderTerrain", F::Switch, R::None, kTrimmed},
    {"AllowTouristBuilding", F::Switch, R::None, kTrimmed, {"AllowTouristBuild"}},
    {"FogEnable", F::Switch, R::None, kTrimmed, {"WorldFogEnable"}},
    {"AllowCreateURL", F::SwitchInverted, R::None, kTrimmed, {"DisableCreateURL"}},
    // Texts.
    {"WorldEntryPoint", F::Text, R::None, kTrimmed},
    {"Clouds1Texture", F::Text, R::None, kTrimmed},
    {"Clouds1Mask", F::Text, R::None, kTrimmed},
    {"Clouds2Texture", F::Text, R::None, kTrimmed},
    {"Clouds2Mask", F::Text, R::None, kTrimmed},
    {"Clouds3Texture", F::Text, R::None, kTrimmed},
    {"Clouds3Mask", F::Text, R::None, kTrimmed},
    {"WaterTopTexture", F::Text, R::None, kTrimmed},
    {"WaterTopMask", F::Text, R::None, kTrimmed},
    {"WaterBottomTexture", F::Text, R::None, kTrimmed},
    {"WaterBottomMask", F::Text, R::None, kTrimmed},
    {"WorldLightTexture", F::Text, R::None, kTrimmed},
    {"WorldLightMask", F::Text, R::None, kTrimmed},
    {"SoundFootstep", F::Text, R::None, kTrimmed},
    {"SoundWaterEnter", F::Text, R::None, kTrimmed},
    {"SoundWaterExit", F::Text, R::None, kTrimmed},
    {"SoundAmbient", F::Text, R::None, kTrimmed},
    {"Backdrop", F::Text, R::None, kTrimmed},
    {"Ground", F::Text, R::None, kTrimmed},
    {"SkyBox", F::Text, R::None, kTrimmed},
    {"ObjectPath", F::Text, R::None, kTrimmed},
    // The right lists as whole texts.
    {"BotsRight", F::Text, R::None, kTrimmed},
    {"BuildRight", F::Text, R::None, kTrimmed},
    {"EminentDomainRight", F::Text, R::None, kTrimmed},
    {"EjectRight", F::Text, R::None, kTrimmed},
    {"EnterRight", F::Text, R::None, kTrimmed},
    {"PublicSpeakerRight", F::Text, R::None, kTrimmed},
    {"SpeakRight", F::Text, R::None, kTrimmed},
    {"SpecialObjectsRight", F::Text, R::None, kTrimmed},
    {"SpecialCommandsRight", F::Text, R::None, kTrimmed},
    {"WorldKeyWords", F::Text, R::None, kTrimmed, {"WorldKeywords"}},
    {"WorldTitle", F::Text, R::KeepVarBlanks, kTrimmed, {"Title"}},
    {"WelcomeMessage", F::Text, R::KeepBlanks, A::Unchanged},
    {"HomePage", F::Text, R::None, A::Unchanged},
    // Light direction.
    {"DirectX", F::LightAxis, R::None, kFirst, {"WorldLightX"}},
    {"DirectY", F::LightAxis, R::None, kFirst, {"WorldLightY"}},
    {"DirectZ", F::LightAxis, R::None, kFirst, {"WorldLightZ"}},
    {"DirectPolarH", F::LightPolar, R::None, A::Fields, {"WorldLightX", "WorldLightY", "WorldLightZ"}},
};

}  // namespace

// Scans the rows from the top and returns the first match, so if a word were entered twice the
// later row would never be reached. Both spellings, Color and Colour, need rows of their own,
// because nothing here treats them as equal. The pointer refers to the static table: it stays
// valid for the whole run and must not be freed.
const TqvAttributeWord* FindAttributeWord(const std::string& word) {
  for (const TqvAttributeWord& entry : kWords)
    if (SameText(word, entry.Word)) return &entry;
  // An unknown word is an ordinary result, so callers have to test for null before they read the
  // row.
  return nullptr;
}

// Points at the first row. The table has no closing marker, so a loop over it must stop at
// AttributeWordCount.
const TqvAttributeWord* AttributeWords() { return kWords; }

// Taken from the array itself, so the count follows when rows are added or removed.
int AttributeWordCount() { return static_cast<int>(std::size(kWords)); }

// Accepts either the short index or the limit it stands for, so a result fed back in gives itself:
// 2 gives 4000, and 4000 gives 4000 again. The comparison is made on the full 64-bit value, so a
// huge number cannot be cut down to a valid one first.
bool CellLimitFor(std::int64_t value, std::int32_t& limit) {
  switch (value) {
    case 0: case 1500: limit = 1500; return true;
    case 1: case 2500: limit = 2500; return true;
    case 2: case 4000: limit = 4000; return true;
    case 3: case 5000: limit = 5000; return true;
    // The limit is left as it was, so the caller must not use it after false unless it had set it
    // beforehand.
    default: return false;
  }
}

std::int32_t RatingFor(std::int64_t value, std::int32_t buildNumber) {
  // The sign is removed in unsigned arithmetic because the lowest 64-bit value has no positive
  // counterpart, and negating it as a signed number would overflow. For -7 the unsigned
  // subtraction gives 7.
  const std::uint64_t absolute = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The remainder wraps large values instead of rejecting them: 7 becomes 3 in build 43 (7 modulo
  // 4) and 2 in build 44 (7 modulo 5). Being at most 4, it always fits the 32-bit result.
  return static_cast<std::int32_t>(absolute % (buildNumber < 44 ? 4u : 5u));
}

// Values are tested, not rounded or clamped: 95 fails for not being a multiple of ten, 20 and 110
// for lying outside the range.
bool IsVisibilityValue(std::int64_t value) { return value >= 30 && value <= 100 && value % 10 == 0; }

bool SwitchValue(const std::string& text, bool inverted, std::string& value) {
  bool on = false;
  // Leaves before value is written, so after false the caller's string still holds what it held
  // before.
  if (!ParseBoolWord(text, "on", "off", on)) return false;
  // Comparing with inverted flips the result only for inverted switches. "on" for AllowFlying
  // gives "-1", but "on" for AllowCreateURL gives "0", because that word sets DisableCreateURL,
  // where allowing means not disabling.
  value = on != inverted ? "-1" : "0";
  return true;
}

// Works in two steps: the angles become a unit vector pointing to where the light comes from, then
// that vector is reversed and its parts are assigned to the world axes.
void LightFromPolar(double azimuth, double elevation, double& x, double& y, double& z) {
  double north = 0, west = 0, up = 0, horizontal = 0;
  // The radius 1 makes the result a pure direction of length one. The angles arrive in degrees and
  // are converted here, so callers must not convert them beforehand. The horizontal part is
  // received but not needed afterwards.
  RectFromSpherical(north, west, up, horizontal, 1, DegreesToRadians(azimuth), DegreesToRadians(elevation));
  // The minus signs turn "comes from" into "travels to". With azimuth 90 and elevation 30 the
  // source lies at west 0.866 and up 0.5, so x is -0.866, y is -0.5 and z is practically 0: the
  // light runs east and downwards.
  x = -west;
  y = -up;
  z = -north;
}

// Writes at least one digit before the point and at most eight after it, without trailing zeros,
// so 0.5 stays "0.5". The rounding also removes the tiny remainders that sines and cosines leave
// where a component should be 0.
std::string LightText(double value) { return FormatFloat("#0.########", value); }

}  // namespace qv
