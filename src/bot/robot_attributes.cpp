// The world and universe attributes of a bot: reading them from the SDK into
// name=value lists, saving them to the universe's files, the validated merge
// scripts and chat actions edit through, and sending edits back from the tick.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/bot_survey.h"
#include "world/query.h"
#include "world/terrainer.h"

namespace qv {

namespace {

// How an attribute is read and written. Real2 keeps exactly two decimals.
enum class AttrKind { Text, Int, Flag, Real, Real2 };
// What the merge accepts; ReadOnly keys are neither merged nor written.
enum class AttrCheck { ReadOnly, Text, Int, IntMin0, IntMin1, Byte, Flag, Real, OneOf };

// One row ties a list key to its SDK attribute. The kind picks how ReadValueText and WriteValue
// convert the value, the check decides what MergeWorldAttributes lets in, and the two are
// independent of each other: Rating is an Int in the SDK, yet only the listed choices pass.
struct WorldAttr {
  const char* key;
  int sdk;
  AttrKind kind;
  AttrCheck check;
  const char* choices = nullptr;  // "|"-separated, for OneOf
};

// The world's attributes in list order.
const WorldAttr kWorldAttrs[] = {
    {"WorldName", AW_WORLD_NAME, AttrKind::Text, AttrCheck::ReadOnly},
    {"Title", AW_WORLD_TITLE, AttrKind::Text, AttrCheck::Text},
    {"WelcomeMessage", AW_WORLD_WELCOME_MESSAGE, AttrKind::Text, AttrCheck::Text},
    {"BuildNumber", AW_WORLD_BUILD_NUMBER, AttrKind::Int, AttrCheck::ReadOnly},
    {"CreationTimeStamp", AW_WORLD_CREATION_TIMESTAMP, AttrKind::Int, AttrCheck::ReadOnly},
    {"MaxUsers", AW_WORLD_MAX_USERS, AttrKind::Int, AttrCheck::ReadOnly},
    {"Size", AW_WORLD_SIZE, AttrKind::Int, AttrCheck::ReadOnly},
    {"ObjectCount", AW_WORLD_OBJECT_COUNT, AttrKind::Int, AttrCheck::ReadOnly},
    {"Expiration", AW_WORLD_EXPIRATION, AttrKind::Int, AttrCheck::ReadOnly},
    {"TerrainTimestamp", AW_WORLD_TERRAIN_TIMESTAMP, AttrKind::Int, AttrCheck::ReadOnly},
    {"ObjectPath", AW_WORLD_OBJECT_PATH, AttrKind::Text, AttrCheck::Text},
    {"HomePage", AW_WORLD_HOME_PAGE, AttrKind::Text, AttrCheck::Text},
    {"Backdrop", AW_WORLD_BACKDROP, AttrKind::Text, AttrCheck::Text},
    {"Ground", AW_WORLD_GROUND, AttrKind::Text, AttrCheck::Text},
    {"SkyBox", AW_WORLD_SKYBOX, AttrKind::Text, AttrCheck::Text},
    {"ObjectRefresh", AW_WORLD_OBJECT_REFRESH, AttrKind::Int, AttrCheck::IntMin0},
    {"RestrictedRadius", AW_WORLD_RESTRICTED_RADIUS, AttrKind::Int, AttrCheck::IntMin0},
    {"MaxLightRadius", AW_WORLD_MAX_LIGHT_RADIUS, AttrKind::Int, AttrCheck::IntMin0},
    {"CellLimit", AW_WORLD_CELL_LIMIT, AttrKind::Int, AttrCheck::IntMin1},
    {"Rating", AW_WORLD_RATING, AttrKind::Int, AttrCheck::OneOf, "0|1|2|3|4"},
    {"MinimumVisibility", AW_WORLD_MINIMUM_VISIBILITY, AttrKind::Int, AttrCheck::OneOf, "30|40|50|60|70|80|90|100"},
    {"FogRed", AW_WORLD_FOG_RED, AttrKind::Int, AttrCheck::Byte},
    {"FogGreen", AW_WORLD_FOG_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"FogBlue", AW_WORLD_FOG_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"RepeatingGround", AW_WORLD_REPEATING_GROUND, AttrKind::Flag, AttrCheck::Flag},
    {"DisableCreateURL", AW_WORLD_DISABLE_CREATE_URL, AttrKind::Flag, AttrCheck::Flag},
    {"AllowPassthru", AW_WORLD_ALLOW_PASSTHRU, AttrKind::Flag, AttrCheck::Flag},
    {"AllowTouristWhisper", AW_WORLD_ALLOW_TOURIST_WHISPER, AttrKind::Flag, AttrCheck::Flag},
    {"AllowFlying", AW_WORLD_ALLOW_FLYING, AttrKind::Flag, AttrCheck::Flag},
    {"AllowTeleport", AW_WORLD_ALLOW_TELEPORT, AttrKind::Flag, AttrCheck::Flag},
    {"AllowObjectSelect", AW_WORLD_ALLOW_OBJECT_SELECT, AttrKind::Flag, AttrCheck::Flag},
    {"AllowAvatarCollision", AW_WORLD_ALLOW_AVATAR_COLLISION, AttrKind::Flag, AttrCheck::Flag},
    {"Allow3AxisRotation", AW_WORLD_ALLOW_3_AXIS_ROTATION, AttrKind::Flag, AttrCheck::Flag},
    {"EnableTerrain", AW_WORLD_ENABLE_TERRAIN, AttrKind::Flag, AttrCheck::Flag},
    {"WorldEntryPoint", AW_WORLD_ENTRY_POINT, AttrKind::Text, AttrCheck::Text},
    {"WorldKeywords", AW_WORLD_KEYWORDS, AttrKind::Text, AttrCheck::Text},
    {"CaretakerCapability", AW_WORLD_CARETAKER_CAPABILITY, AttrKind::Flag, AttrCheck::ReadOnly},
    {"BuildCapability", AW_WORLD_BUILD_CAPABILITY, AttrKind::Flag, AttrCheck::ReadOnly},
    {"EjectCapability", AW_WORLD_EJECT_CAPABILITY, AttrKind::Flag, AttrCheck::ReadOnly},
    {"PublicSpeakerCapability", AW_WORLD_PUBLIC_SPEAKER_CAPABILITY, AttrKind::Flag, AttrCheck::ReadOnly},
    {"SpeakCapability", AW_WORLD_SPEAK_CAPABILITY, AttrKind::Flag, AttrCheck::ReadOnly},
    {"BotsRight", AW_WORLD_BOTS_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"BuildRight", AW_WORLD_BUILD_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"EminentDomainRight", AW_WORLD_EMINENT_DOMAIN_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"EjectRight", AW_WORLD_EJECT_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"EnterRight", AW_WORLD_ENTER_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"PublicSpeakerRight", AW_WORLD_PUBLIC_SPEAKER_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"SpeakRight", AW_WORLD_SPEAK_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"SpecialObjectsRight", AW_WORLD_SPECIAL_OBJECTS_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"SpecialCommandsRight", AW_WORLD_SPECIAL_COMMANDS_RIGHT, AttrKind::Text, AttrCheck::Text},
    {"WorldLightX", AW_WORLD_LIGHT_X, AttrKind::Real, AttrCheck::Real},
    {"WorldLightY", AW_WORLD_LIGHT_Y, AttrKind::Real, AttrCheck::Real},
    {"WorldLightZ", AW_WORLD_LIGHT_Z, AttrKind::Real, AttrCheck::Real},
    {"WorldLightRed", AW_WORLD_LIGHT_RED, AttrKind::Int, AttrCheck::Byte},
    {"WorldLightGreen", AW_WORLD_LIGHT_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"WorldLightBlue", AW_WORLD_LIGHT_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"WorldAmbientLightRed", AW_WORLD_AMBIENT_LIGHT_RED, AttrKind::Int, AttrCheck::Byte},
    {"WorldAmbientLightGreen", AW_WORLD_AMBIENT_LIGHT_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"WorldAmbientLightBlue", AW_WORLD_AMBIENT_LIGHT_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"WorldFogEnable", AW_WORLD_FOG_ENABLE, AttrKind::Flag, AttrCheck::Flag},
    {"WorldFogMinimum", AW_WORLD_FOG_MINIMUM, AttrKind::Int, AttrCheck::Int},
    {"WorldFogMaximum", AW_WORLD_FOG_MAXIMUM, AttrKind::Int, AttrCheck::Int},
    {"SkyNRed", AW_WORLD_SKY_NORTH_RED, AttrKind::Int, AttrCheck::Byte},
    {"SkyNGreen", AW_WORLD_SKY_NORTH_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"SkyNBlue", AW_WORLD_SKY_NORTH_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"SkyWRed", AW_WORLD_SKY_WEST_RED, AttrKind::Int, AttrCheck::Byte},
    {"SkyWGreen", AW_WORLD_SKY_WEST_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"SkyWBlue", AW_WORLD_SKY_WEST_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"SkySRed", AW_WORLD_SKY_SOUTH_RED, AttrKind::Int, AttrCheck::Byte},
    {"SkySGreen", AW_WORLD_SKY_SOUTH_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"SkySBlue", AW_WORLD_SKY_SOUTH_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"SkyERed", AW_WORLD_SKY_EAST_RED, AttrKind::Int, AttrCheck::Byte},
    {"SkyEGreen", AW_WORLD_SKY_EAST_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"SkyEBlue", AW_WORLD_SKY_EAST_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"SkyTRed", AW_WORLD_SKY_TOP_RED, AttrKind::Int, AttrCheck::Byte},
    {"SkyTGreen", AW_WORLD_SKY_TOP_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"SkyTBlue", AW_WORLD_SKY_TOP_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"SkyBRed", AW_WORLD_SKY_BOTTOM_RED, AttrKind::Int, AttrCheck::Byte},
    {"SkyBGreen", AW_WORLD_SKY_BOTTOM_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"SkyBBlue", AW_WORLD_SKY_BOTTOM_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"Clouds1Texture", AW_WORLD_CLOUDS_LAYER1_TEXTURE, AttrKind::Text, AttrCheck::Text},
    {"Clouds1Mask", AW_WORLD_CLOUDS_LAYER1_MASK, AttrKind::Text, AttrCheck::Text},
    {"Clouds1SpeedX", AW_WORLD_CLOUDS_LAYER1_SPEED_X, AttrKind::Real, AttrCheck::Real},
    {"Clouds1SpeedZ", AW_WORLD_CLOUDS_LAYER1_SPEED_Z, AttrKind::Real, AttrCheck::Real},
    {"Clouds1Opacity", AW_WORLD_CLOUDS_LAYER1_OPACITY, AttrKind::Int, AttrCheck::Int},
    {"Clouds1Tile", AW_WORLD_CLOUDS_LAYER1_TILE, AttrKind::Real, AttrCheck::Real},
    {"Clouds2Texture", AW_WORLD_CLOUDS_LAYER2_TEXTURE, AttrKind::Text, AttrCheck::Text},
    {"Clouds2Mask", AW_WORLD_CLOUDS_LAYER2_MASK, AttrKind::Text, AttrCheck::Text},
    {"Clouds2SpeedX", AW_WORLD_CLOUDS_LAYER2_SPEED_X, AttrKind::Real, AttrCheck::Real},
    {"Clouds2SpeedZ", AW_WORLD_CLOUDS_LAYER2_SPEED_Z, AttrKind::Real, AttrCheck::Real},
    {"Clouds2Opacity", AW_WORLD_CLOUDS_LAYER2_OPACITY, AttrKind::Int, AttrCheck::Int},
    {"Clouds2Tile", AW_WORLD_CLOUDS_LAYER2_TILE, AttrKind::Real, AttrCheck::Real},
    {"Clouds3Texture", AW_WORLD_CLOUDS_LAYER3_TEXTURE, AttrKind::Text, AttrCheck::Text},
    {"Clouds3Mask", AW_WORLD_CLOUDS_LAYER3_MASK, AttrKind::Text, AttrCheck::Text},
    {"Clouds3SpeedX", AW_WORLD_CLOUDS_LAYER3_SPEED_X, AttrKind::Real, AttrCheck::Real},
    {"Clouds3SpeedZ", AW_WORLD_CLOUDS_LAYER3_SPEED_Z, AttrKind::Real, AttrCheck::Real},
    {"Clouds3Opacity", AW_WORLD_CLOUDS_LAYER3_OPACITY, AttrKind::Int, AttrCheck::Int},
    {"Clouds3Tile", AW_WORLD_CLOUDS_LAYER3_TILE, AttrKind::Real, AttrCheck::Real},
    {"AllowCitizenWhisper", AW_WORLD_ALLOW_CITIZEN_WHISPER, AttrKind::Flag, AttrCheck::Flag},
    {"DisableChat", AW_WORLD_DISABLE_CHAT, AttrKind::Flag, AttrCheck::Flag},
    {"AlwaysShowNames", AW_WORLD_ALWAYS_SHOW_NAMES, AttrKind::Flag, AttrCheck::Flag},
    {"DisableAvatarList", AW_WORLD_DISABLE_AVATAR_LIST, AttrKind::Flag, AttrCheck::Flag},
    {"AvatarRefreshRate", AW_WORLD_AVATAR_REFRESH_RATE, AttrKind::Int, AttrCheck::Int},
    {"WaterTopTexture", AW_WORLD_WATER_TOP_TEXTURE, AttrKind::Text, AttrCheck::Text},
    {"WaterTopMask", AW_WORLD_WATER_TOP_MASK, AttrKind::Text, AttrCheck::Text},
    {"WaterBottomTexture", AW_WORLD_WATER_BOTTOM_TEXTURE, AttrKind::Text, AttrCheck::Text},
    {"WaterBottomMask", AW_WORLD_WATER_BOTTOM_MASK, AttrKind::Text, AttrCheck::Text},
    {"WaterOpacity", AW_WORLD_WATER_OPACITY, AttrKind::Int, AttrCheck::Int},
    {"WaterRed", AW_WORLD_WATER_RED, AttrKind::Int, AttrCheck::Byte},
    {"WaterGreen", AW_WORLD_WATER_GREEN, AttrKind::Int, AttrCheck::Byte},
    {"WaterBlue", AW_WORLD_WATER_BLUE, AttrKind::Int, AttrCheck::Byte},
    {"WaterLevel", AW_WORLD_WATER_LEVEL, AttrKind::Real2, AttrCheck::Real},
    {"WaterSurfaceMove", AW_WORLD_WATER_SURFACE_MOVE, AttrKind::Real, AttrCheck::Real},
    {"WaterWaveMove", AW_WORLD_WATER_WAVE_MOVE, AttrKind::Real, AttrCheck::Real},
    {"WaterSpeed", AW_WORLD_WATER_SPEED, AttrKind::Real, AttrCheck::Real},
    {"WaterVisibility", AW_WORLD_WATER_VISIBILITY, AttrKind::Int, AttrCheck::Int},
    {"WaterBuoyancy", AW_WORLD_WATER_BUOYANCY, AttrKind::Real, AttrCheck::Real},
    {"EnableWater", AW_WORLD_ENABLE_WATER, AttrKind::Flag, AttrCheck::Flag},
    {"WorldLightTexture", AW_WORLD_LIGHT_TEXTURE, AttrKind::Text, AttrCheck::Text},
    {"WorldLightMask", AW_WORLD_LIGHT_MASK, AttrKind::Text, AttrCheck::Text},
    {"WorldLightDrawSize", AW_WORLD_LIGHT_DRAW_SIZE, AttrKind::Int, AttrCheck::Int},
    {"WorldLightDrawBright", AW_WORLD_LIGHT_DRAW_BRIGHT, AttrKind::Flag, AttrCheck::Flag},
    {"WorldLightDrawFront", AW_WORLD_LIGHT_DRAW_FRONT, AttrKind::Flag, AttrCheck::Flag},
    {"TerrainAmbient", AW_WORLD_TERRAIN_AMBIENT, AttrKind::Real, AttrCheck::Real},
    {"TerrainDiffuse", AW_WORLD_TERRAIN_DIFFUSE, AttrKind::Real, AttrCheck::Real},
    {"SoundFootstep", AW_WORLD_SOUND_FOOTSTEP, AttrKind::Text, AttrCheck::Text},
    {"SoundWaterEnter", AW_WORLD_SOUND_WATER_ENTER, AttrKind::Text, AttrCheck::Text},
    {"SoundWaterExit", AW_WORLD_SOUND_WATER_EXIT, AttrKind::Text, AttrCheck::Text},
    {"Gravity", AW_WORLD_GRAVITY, AttrKind::Real, AttrCheck::Real},
    {"AllowTouristBuild", AW_WORLD_ALLOW_TOURIST_BUILD, AttrKind::Flag, AttrCheck::Flag},
    {"EnableReferer", AW_WORLD_ENABLE_REFERER, AttrKind::Flag, AttrCheck::Flag},
    {"WaterUnderTerrain", AW_WORLD_WATER_UNDER_TERRAIN, AttrKind::Flag, AttrCheck::Flag},
    {"TerrainOffset", AW_WORLD_TERRAIN_OFFSET, AttrKind::Real2, AttrCheck::Real},
    {"SoundAmbient", AW_WORLD_SOUND_AMBIENT, AttrKind::Text, AttrCheck::Text},
    // Any number passes here, not only the flag texts.
    {"DisableMultipleMedia", AW_WORLD_DISABLE_MULTIPLE_MEDIA, AttrKind::Flag, AttrCheck::Real},
    {"EminentDomainCapability", AW_WORLD_EMINENT_DOMAIN_CAPABILITY, AttrKind::Flag, AttrCheck::ReadOnly},
};

// A key the merge accepts (after AllowObjectSelect) that the world never carries.
const WorldAttr kAvatarsInScene = {"AvatarsInScene", 0, AttrKind::Flag, AttrCheck::Flag};

// Universe rows carry no check, because MergeWorldAttributes does not cover them: what stands in
// UniverseAttributes goes to WriteValue as it is.
struct UniverseAttr {
  const char* key;
  int sdk;
  AttrKind kind;
  // False rows are read into the list and recorded like the others, but WriteUniverseAttributes
  // skips them.
  bool written;
};

// The universe's attributes in list order.
const UniverseAttr kUniverseAttrs[] = {
    {"UniBrowserMinimum", AW_UNIVERSE_BROWSER_MINIMUM, AttrKind::Int, true},
    {"UniBrowserRelease", AW_UNIVERSE_BROWSER_RELEASE, AttrKind::Int, true},
    {"UniBrowserRelease22", AW_UNIVERSE_BROWSER_RELEASE_22, AttrKind::Int, true},
    {"UniBrowserBeta", AW_UNIVERSE_BROWSER_BETA, AttrKind::Int, true},
    {"UniWorldMinimum", AW_UNIVERSE_WORLD_MINIMUM, AttrKind::Int, true},
    {"UniWorldStart", AW_UNIVERSE_WORLD_START, AttrKind::Text, true},
    {"UniRegistrationRequired", AW_UNIVERSE_REGISTRATION_REQUIRED, AttrKind::Flag, false},
    {"UniBuildNumber", AW_UNIVERSE_BUILD_NUMBER, AttrKind::Int, false},
    {"UniMonthlyCharge", AW_UNIVERSE_MONTHLY_CHARGE, AttrKind::Text, false},
    {"UniAnnualCharge", AW_UNIVERSE_ANNUAL_CHARGE, AttrKind::Text, false},
    {"UniRegisterMethod", AW_UNIVERSE_REGISTER_METHOD, AttrKind::Int, false},
    {"UniWelcomeMessage", AW_UNIVERSE_WELCOME_MESSAGE, AttrKind::Text, true},
    {"UniSearchURL", AW_UNIVERSE_SEARCH_URL, AttrKind::Text, true},
    {"UniAllowTourists", AW_UNIVERSE_ALLOW_TOURISTS, AttrKind::Flag, true},
    {"UniWorldRelease", AW_UNIVERSE_WORLD_RELEASE, AttrKind::Int, true},
    {"UniWorldBeta", AW_UNIVERSE_WORLD_BETA, AttrKind::Int, true},
    {"UniUserlistEnabled", AW_UNIVERSE_USERLIST_ENABLED, AttrKind::Flag, true},
};

// Building a std::string from a null pointer is undefined, so a null from the SDK becomes the
// empty text here.
std::string ReadSdkText(int attr) {
  const char* text = aw_string(attr);
  return text ? std::string(text) : std::string();
}

// The attribute as the lists hold it.
std::string ReadValueText(int sdk, AttrKind kind) {
  // The text made here is what the lists, the files and the scripts see, and WriteValue has to be
  // able to parse it back. A new kind needs a case in both switches.
  switch (kind) {
    case AttrKind::Text: return ReadSdkText(sdk);
    case AttrKind::Int: return IntToStr(aw_int(sdk));
    case AttrKind::Flag: return IntFlagToText(aw_bool(sdk));
    case AttrKind::Real: return FormatDecimals(aw_float(sdk), 6, true);
    case AttrKind::Real2: return FormatDecimals(aw_float(sdk), 2, false);
  }
  return std::string();
}

// A real the SDK can take: it parses and fits a float.
bool ParseSdkReal(const std::string& text, float& value) {
  // The text is parsed as a double first so that the range can be tested before the cast; casting
  // a double outside the float range is undefined. A value of 1e39, for example, fits a double but
  // exceeds the float maximum of about 3.4e38 and is refused. On failure the caller's value stays
  // untouched.
  double d = 0;
  if (!TryStrToFloat(text, d)) return false;
  if (d > std::numeric_limits<float>::max() || d < -std::numeric_limits<float>::max()) return false;
  value = static_cast<float>(d);
  return true;
}

// Sends one value with the setter of its kind; values that do not parse are skipped.
void WriteValue(int sdk, AttrKind kind, const std::string& value, bool cutText) {
  switch (kind) {
    case AttrKind::Text:
      // World texts go through PCharMax255 and universe texts are sent whole, as the callers
      // choose with cutText. The string behind c_str() lives until the end of this statement, so
      // the pointer must not be kept beyond the call.
      aw_string_set(sdk, (cutText ? PCharMax255(value) : value).c_str());
      break;
    case AttrKind::Int: {
      std::int32_t v = 0;
      // A number that does not parse makes no SDK call at all, so the SDK keeps the value it had
      // for this attribute.
      if (TryStrToInt(value, v)) aw_int_set(sdk, v);
      break;
    }
    case AttrKind::Flag:
      // Unlike numbers, flags have no skipped case: whatever TextToBool does not take as true is
      // sent as 0. True goes out as -1, the same form that the Flag check accepts in the lists.
      aw_bool_set(sdk, TextToBool(value) ? -1 : 0);
      break;
    case AttrKind::Real:
    case AttrKind::Real2: {
      float v = 0;
      if (ParseSdkReal(value, v)) aw_float_set(sdk, v);
      break;
    }
  }
}

// Compares the exact text with each piece between the bars, so "030" does not match "30". With
// choices "30|40" the pieces start at 0 and 3; the last one has no bar after it, so its end
// becomes the size 5, and the next start of 6 ends the loop.
bool IsOneOf(const std::string& value, const std::string& choices) {
  size_t start = 0;
  // The test is <= so that an empty last piece is still compared; as a result an empty value
  // matches an empty choice list.
  while (start <= choices.size()) {
    size_t end = choices.find('|', start);
    if (end == std::string::npos) end = choices.size();
    if (value == choices.substr(start, end - start)) return true;
    start = end + 1;
  }
  return false;
}

// Judges the text only and changes nothing: a value that passes is stored by the merge exactly as
// it was given.
bool PassesCheck(const WorldAttr& attr, const std::string& value) {
  std::int32_t n = 0;
  double d = 0;
  switch (attr.check) {
    case AttrCheck::ReadOnly: return false;
    case AttrCheck::Text: return true;
    case AttrCheck::Int: return TryStrToInt(value, n);
    // The default is chosen to fail the test, so text that is no number is refused together with
    // negative numbers. IntMin1 does the same with 0, and Byte with -1.
    case AttrCheck::IntMin0: return StrToIntDef(value, -1) >= 0;
    case AttrCheck::IntMin1: return StrToIntDef(value, 0) >= 1;
    case AttrCheck::Byte: n = StrToIntDef(value, -1); return n >= 0 && n <= 255;
    // Only "-1" and "0" pass, with blanks around them allowed; "1" or "true" is refused even
    // though the attribute is a flag.
    case AttrCheck::Flag: return SameText(Trim(value), "-1") || SameText(Trim(value), "0");
    // Only parsing is tested here. Whether the number also fits a float is decided later by
    // ParseSdkReal, when the value is written.
    case AttrCheck::Real: return TryStrToFloat(value, d);
    case AttrCheck::OneOf: return IsOneOf(value, attr.choices ? attr.choices : "");
  }
  return false;
}

// Line breaks inside values kept on one line of the world-attribute file.
std::string EscapeAttributeLineBreaks(const std::string& text) {
  // The pair "\r\n" has to be replaced first, otherwise it would come out as "{cr}{lf}". For
  // example "a\r\nb\nc" becomes "a{newline}b{lf}c".
  return ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", "{newline}"), "\r", "{cr}"), "\n", "{lf}");
}

// The world-title index's section for a title.
std::string TitleSection(const std::string& title) {
  // A line break would split the section header and spoil the index.
  std::string s = ReplaceAll(ReplaceAll(title, "\r", " "), "\n", " ");
  // Square brackets delimit the section header itself, so those inside the title become braces.
  s = ReplaceAll(ReplaceAll(s, "[", "{"), "]", "}");
  // A title "My [New]\r\nWorld" first gets two blanks for its line break, then braces, and ends
  // here as "My {New} World". A title of blanks or line breaks alone ends up empty, which the
  // callers have to handle.
  return Trim(ReplaceAll(s, "  ", " "));
}

}  // namespace

// ---- the world-title index ---------------------------------------------------------------------

std::string TqvRoBot::WorldNameOfTitle(const std::string& universe, const std::string& title) const {
  // The universe comes from the operator's browser titles: it must not lead out of the world folder.
  if (!Facilities || !IsSafeNamePart(universe)) return std::string();
  // The title goes through the same conversion as when ReadWorldAttributes writes the index; any
  // change to TitleSection makes sections already on disk unreachable if it alters their names.
  const std::string section = TitleSection(title);
  if (section.empty()) return std::string();
  TIniFile index(ResolveRelativePath(Facilities->GetUniverseWorldDir(universe), "_World_Title.wti"));
  // A title that is not in the index gives an empty name, the same answer as for an unusable
  // universe or title.
  return index.ReadString(section, "Name", "");
}

// ---- reading ------------------------------------------------------------------------------------

bool TqvRoBot::ReadWorldAttributes(bool firstRead) {
  // The SDK calls below work on the currently selected instance, so nothing is read unless this
  // bot's own could be selected.
  bool selected = SelectInstance() == 0;
  std::exception_ptr scriptError;
  if (selected) {
    // Remembered before the list is refilled, to notice a right to whisper that this read brings.
    // A first read counts as "could whisper before", so the greeting further down is not triggered
    // by it.
    bool whisperBefore = firstRead || CanWhisper();
    WorldAttributes.Clear();
    WorldAttributesReadAt = VrtNow();
    std::int32_t build = 0, count = 0, stamp = 0;
    for (const WorldAttr& attr : kWorldAttrs) {
      std::string value = ReadValueText(attr.sdk, attr.kind);
      // Texts and other kinds are stored by different calls. MergeWorldAttributes makes the same
      // split, so a change here belongs there too.
      if (attr.kind == AttrKind::Text)
        SetNameValue(&WorldAttributes, attr.key, value);
      else
        WorldAttributes.SetValue(attr.key, value);
      // A few values are picked up in passing because the steps after the loop need them: the
      // world's name for the title index, and the build, object count and terrain time stamp for
      // the comparisons with the previous read.
      if (attr.sdk == AW_WORLD_NAME) {
        TargetState->SetWorld(value);
      } else if (attr.sdk == AW_WORLD_BUILD_NUMBER) {
        // A build that does not parse counts as 0 and therefore as older than every threshold
        // tested below.
        build = StrToIntDef(value, 0);
        OldWorldBuild19 = build < 19;
        OldWorldBuild21 = build < 21;
      } else if (attr.sdk == AW_WORLD_OBJECT_COUNT) {
        count = StrToIntDef(value, 0);
      } else if (attr.sdk == AW_WORLD_TERRAIN_TIMESTAMP) {
        stamp = StrToIntDef(value, 0);
      }
    }
    // On a first read the previous count is taken to be the current one, so no change can be seen.
    // Otherwise it is the count left by the last read, and it must be fetched before
    // LastObjectCount is overwritten.
    std::int32_t oldCount = firstRead ? count : LastObjectCount;
    // For builds below 28 the count is remembered as -1. The next read then finds oldCount at -1,
    // which is not above 0, and so never reports that all objects are gone.
    LastObjectCount = build < 28 ? -1 : count;
    std::int32_t oldStamp = firstRead ? stamp : LastTerrainTimestamp;
    // Builds below 39 leave 0 here, and the test oldStamp > 0 further down then keeps the terrain
    // from being called stale. With build 39 or later, an old stamp of 1000 and a new one of 2000
    // mark it stale; equal stamps do not.
    LastTerrainTimestamp = build < 39 ? 0 : stamp;
    if (Terrainer) {
      Terrainer->SetTerrainTimestamp(stamp);
      if (IsInWorld() && build >= 39) Terrainer->SetWorldHasTerrain(IsTerrainEnabled());
      // A newer time stamp means the whole terrain was set anew: every page is stale.
      if (build >= 39 && oldStamp > 0 && oldStamp < stamp) Terrainer->NoteTerrainChanged(SdkInstance, 0, true, 0);
    }

    // The files are a record for others; the bot goes on without them.
    std::string failure;
    // Both files share one failure text. An exception while saving the attributes also skips the
    // title index, and either way the read goes on below.
    try {
      std::string worldFile = GetWorldAttributesFileName();
      if (!worldFile.empty()) {
        // The escaped lines go into a list of their own, so WorldAttributes keeps the real line
        // breaks for scripts and for writing back to the world.
        TStringList lines;
        for (int i = 0; i < WorldAttributes.Count(); ++i) lines.Add(EscapeAttributeLineBreaks(WorldAttributes[i]));
        lines.SaveToFile(worldFile);
      }
      std::string titleFile = GetWorldTitleFileName();
      if (!titleFile.empty()) {
        std::string title = WorldAttributes.Values("Title");
        // A world without a title is filed under its own name, so it can still be found in the
        // index.
        std::string section = TitleSection(title.empty() ? TargetState->World : title);
        // A title of blanks alone would give a section without a name.
        if (section.empty()) section = TitleSection(TargetState->World);
        // The index is opened with what it already holds and only this title's section is set, so
        // the entries of other worlds stay. Two worlds whose titles convert to the same section
        // share it, and the one read last is the one found.
        TIniFile index(titleFile);
        index.WriteString(section, "Name", TargetState->World);
        failure = WriteBackIniFile(index, titleFile);
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Called after a success as well, with an empty failure, because that is how an earlier
    // trouble gets reported as over.
    ReportRecordWrite(Troubles->WorldRecordTrouble, failure, "world");

    // Greets only when the right to whisper appeared with this read; by then the list already
    // holds the new values.
    if (CanWhisper() && !whisperBefore) GreetPresentBots();

    // The object path and the edit copy below are kept up even when a script handler fails.
    try {
      if (ActionScript) {
        // Reset before each event so that a handler does not start with the result of the one
        // before it.
        ActionScript->EventResult = 0;
        PlayScript(kEventOnWorldAttributes);
      }
      // Only the step from some objects to none counts: 120 before and 0 now raises the event,
      // while 0 on both reads does not.
      if (count == 0 && oldCount > 0) {
        Survey->Query->AllObjectsGone();
        if (ActionScript) {
          ActionScript->EventResult = 0;
          PlayScript(kEventOnAllObjectsGone);
        }
      }
    } catch (...) {
      // The exception is kept and thrown again at the very end, after the object path and the edit
      // copy are up to date.
      scriptError = std::current_exception();
    }

    std::string objectPath = Trim(WorldAttributes.Values("ObjectPath"));
    // The avatar list depends on the object path, so it is fetched only when the path differs from
    // the last one. The new path is remembered before the download, so later reads with the same
    // path do not start another.
    if (objectPath != LastObjectPath) {
      LastObjectPath = objectPath;
      DownloadAvatarList(objectPath);
    }
  }
  // Runs even when the instance could not be selected. Edits not yet sent are dropped here, and
  // the edit copy again equals the last attributes read.
  WorldAttributesEdit.Assign(WorldAttributes);
  NotifyAvatarListChanged(nullptr, "");
  // Nothing may follow that has to happen on every read, since a script error leaves the method
  // here instead of returning a result.
  if (scriptError) std::rethrow_exception(scriptError);
  return selected;
}

bool TqvRoBot::ReadUniverseAttributes() {
  if (!IsLoggedIn() && !LoginPending) return false;
  // Taken on entry, so that the time spent on the people files below does not end up in
  // UniverseClockOffset.
  TDateTime start = VrtNow();

  // People files of the older kind become ".ppl" files with encoded sections.
  // Both are reached from the preferences folder by descriptor, never through
  // a link; the old file stays for the next try when anything fails.
  auto log = [this](const std::string& text) { WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + text); };
  auto warn = [this](const std::string& text) { Report(Severity::Warning, text); };
  const std::string preferences = GetPreferencesPath();
  const std::string oldPeople = GetOldPeopleFileName();
  std::string oldName, outside;
  struct stat oldStat {};
  const TqvFolderHandle oldFolder = OpenOlderFile(preferences, oldPeople, oldName, oldStat, outside);
  if (!outside.empty()) warn(outside);
  if (oldFolder.IsOpen()) {
    const std::string people = GetPeopleFileName();
    std::string peopleName, text, problem;
    const TqvFolderHandle peopleFolder = OpenFolderInside(preferences, people, peopleName);
    // The size limit keeps a huge file from being loaded. A file that cannot be read is reported
    // and stays where it is.
    if (!oldFolder.ReadText(oldName, text, &problem, kMaxTextFileBytes)) {
      warn("Cannot read file \"" + oldPeople + "\": " + problem + "; it is left as it is");
    } else if (!peopleFolder.IsOpen()) {
      const int error = errno;
      warn("kept the older " + oldPeople + ": the folder of " + people + " cannot be reached inside " + preferences +
           " (" + std::strerror(error) + ")");
    } else {
      TStringList lines;
      lines.SetText(text);
      // Only section headers are rewritten, each in its place; all other lines keep their text and
      // order.
      for (int i = 0; i < lines.Count(); ++i) {
        std::string line = TrimRight(lines[i]);
        // A header needs at least one character between its brackets, so "[]" is passed over, as
        // are ordinary lines.
        if (line.size() <= 2 || !StartsStr("[", line) || !EndsStr("]", line)) continue;
        // These two sections keep their plain names; the names of the others are encoded.
        if (SameText(line, "[Universe]") || SameText(line, "[Folders]")) continue;
        // Copy counts from 1, so starting at 2 with the length less 2 strips both brackets:
        // "[Bob]" has 5 characters, and 3 from position 2 give "Bob".
        std::string name = Copy(line, 2, static_cast<std::int64_t>(line.size()) - 2);
        // Angle brackets in the old header stand for square ones in the name, so they must be
        // turned back before the name is encoded. "[Bob <x>]" gives the name "Bob [x]".
        name = ReplaceAll(ReplaceAll(name, "<", "["), ">", "]");
        lines.Put(i, "[" + UrlEncode(name) + "]");
      }
      // The new file must be written before the old one is deleted, or a failure between the two
      // would lose the data. The branches below read errno from this call, so nothing that could
      // change it may come in between.
      if (WriteOlderData(peopleFolder, peopleName, EncodeTextFile(lines.Text()))) {
        // Only the file that was converted goes.
        if (!oldFolder.DeleteFile(oldName, &oldStat) && errno != ENOENT)
          warn("kept the older " + oldPeople + " (" + std::strerror(errno) + ")");
      } else if (errno == EEXIST) {
        // Older data never overwrite newer, and are not thrown away either: both stay.
        log("kept both " + oldPeople + " and the newer " + people);
      } else {
        warn("could not convert " + oldPeople + " into " + people + " (" + std::strerror(errno) + "); it is kept");
      }
    }
  }

  SelectInstance();
  UniverseAttributes.Clear();
  for (const UniverseAttr& attr : kUniverseAttrs)
    UniverseAttributes.SetValue(attr.key, ReadValueText(attr.sdk, attr.kind));

  // The universe's time as a Unix time; 0 is taken as "not known".
  std::int32_t time = aw_int(AW_UNIVERSE_TIME);
  UniverseClockKnown = time != 0;
  // The offset is the local time less the universe's: if the universe says 12:00:00 when the bot's
  // clock shows 12:00:05, it is plus five seconds. Code using it should look at UniverseClockKnown
  // first, because an offset of 0 also stands for an unknown time.
  UniverseClockOffset = time != 0 ? start - UnixTimeToVrt(time) : 0;

  std::string failure;
  try {
    // The older file goes only from inside the world folder, never through a link.
    const std::string oldFile = GetOldUniverseAttributesFileName();
    const std::string world = Facilities ? Facilities->WorldPath() : std::string();
    if (!oldFile.empty() && !DeleteFileInside(world, oldFile)) {
      // Saved at once, because the calls that follow may overwrite errno.
      const int error = errno;
      // A missing file is the normal case and gives no warning. EXDEV says that the path leads
      // outside the world folder, and this is worth a warning only if a file really exists there.
      if (error == EXDEV ? FileExists(oldFile) : error != ENOENT)
        warn("kept the older " + oldFile + " (" +
             (error == EXDEV ? "its folder lies outside " + world : std::string(std::strerror(error))) + ")");
    }
    // An empty file name means that no record is kept; the read still counts as successful.
    std::string file = GetUniverseAttributesFileName();
    if (!file.empty()) UniverseAttributes.SaveToFile(file);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  ReportRecordWrite(Troubles->UniverseRecordTrouble, failure, "universe");

  // Comes last on purpose: an exception from the handler leaves the method here, when the list,
  // the clock and the file are already done.
  if (ActionScript) {
    ActionScript->EventResult = 0;
    PlayScript(kEventOnUniverseAttributes);
  }
  // True says that the attributes were read, even if the record could not be written.
  return true;
}

// ---- merging and writing ------------------------------------------------------------------------

bool TqvRoBot::MergeWorldAttributes(TStringList* target, const TStringList* source, bool allowNew) {
  // False means only that a list is missing. Values that are refused are skipped without notice
  // and the result is still true.
  if (!target || !source) return false;
  auto merge = [&](const WorldAttr& attr) {
    if (attr.check == AttrCheck::ReadOnly) return;
    int from = source->IndexOfName(attr.key);
    if (from < 0) return;
    // Keys that the target lacks are added only for texts and only with allowNew. A missing SkyBox
    // can thus be added, while a missing FogRed stays out even then.
    if (target->IndexOfName(attr.key) < 0 && !(allowNew && attr.kind == AttrKind::Text)) return;
    std::string value = source->ValueFromIndex(from);
    // Each key is judged by itself: with FogRed=300 and FogGreen=20 in the source, the target
    // keeps its old FogRed and takes the new FogGreen.
    if (!PassesCheck(attr, value)) return;
    if (attr.kind == AttrKind::Text)
      SetNameValue(target, attr.key, value);
    else
      target->SetValue(attr.key, value);
  };
  for (const WorldAttr& attr : kWorldAttrs) {
    merge(attr);
    // Being a flag, this key is merged only into a target that already has it. It is not a row of
    // kWorldAttrs, so reading never creates it, writing never sends it, and its SDK number 0 is
    // not used.
    if (attr.sdk == AW_WORLD_ALLOW_OBJECT_SELECT) merge(kAvatarsInScene);
  }
  return true;
}

int TqvRoBot::WriteWorldAttributes() {
  // WorldName is read-only for the merge, so it still tells which world the edit copy was read
  // from. Comparing it with the current world keeps settings of one world from being sent to
  // another.
  if (!IsInWorld() || WorldAttributesEdit.Values("WorldName") != TargetState->World) return -1;
  if (SelectInstance() != 0) return -1;
  // Every writable attribute is set, changed or not, and the call after the loop then sends them
  // together. The edit copy therefore has to be complete; a flag whose key is missing is not
  // skipped by WriteValue.
  for (const WorldAttr& attr : kWorldAttrs) {
    if (attr.check == AttrCheck::ReadOnly) continue;
    WriteValue(attr.sdk, attr.kind, WorldAttributesEdit.Values(attr.key), true);
  }
  return aw_world_attributes_change();
}

int TqvRoBot::WriteUniverseAttributes() {
  // Only a bot owned by citizen 1 may go on. SelectInstance stands last so that the instance is
  // not switched when one of the other tests already refuses; each refusal gives -1 without a
  // change being sent.
  if (!IsLoggedIn() || GetOwnerCitizen() != 1 || SelectInstance() != 0) return -1;
  for (const UniverseAttr& attr : kUniverseAttrs) {
    if (attr.written) WriteValue(attr.sdk, attr.kind, UniverseAttributes.Values(attr.key), false);
  }
  return aw_universe_attributes_change();
}

void TqvRoBot::RequestWorldAttributesChange() {
  // The world is noted with the request because the sending waits for a later tick, and the bot
  // may be in another world by then. StepWorldAttributes compares the two.
  WorldAttributesChangeWorld = TargetState->World;
  WorldAttributesChangeRequested = true;
}

// ---- tick steps ---------------------------------------------------------------------------------

void TqvRoBot::StepUniverseAttributes() {
  if (IsLoggedIn() && UniverseAttributesChangeRequested) {
    // Cleared before the write, so that a failed one is not repeated on every tick.
    UniverseAttributesChangeRequested = false;
    // A refused change asks for a reload, which the next block carries out in the same tick; it
    // replaces the edited list with the values the SDK holds.
    if (WriteUniverseAttributes() != 0) UniverseAttributesReloadRequested = true;
  }
  if (IsLoggedIn() && UniverseAttributesReloadRequested) {
    // Cleared before reading, because the read runs a script event; a reload requested in the
    // meantime then stays set for the next tick.
    UniverseAttributesReloadRequested = false;
    ReadUniverseAttributes();
  }
}

void TqvRoBot::StepWorldAttributes() {
  // While the bot is outside a world or suspended the request stays pending and is looked at again
  // on the next tick.
  if (IsInWorld() && !IsSuspended() && WorldAttributesChangeRequested) {
    WorldAttributesChangeRequested = false;
    // A request made in another world counts as failed without anything being sent.
    int rc = WorldAttributesChangeWorld == TargetState->World ? WriteWorldAttributes() : -1;
    // A refused or stale edit: read what the world really holds.
    if (rc != 0) CompleteWorldEntry();
  }
  if (RegistryReloadRequested) {
    // Cleared before the caretaker test, so a request made without that right is dropped and does
    // not wait for the right to arrive.
    RegistryReloadRequested = false;
    if (IsCaretaker()) {
      // The reload is sent only if the instance could be selected; the code of whichever step
      // failed goes into the log message.
      int rc = SelectInstance();
      if (rc == 0) rc = aw_world_reload_registry();
      if (rc != 0) LogTechMessage(BotName + " can not reload the registry, reason " + ReasonOf(ReasonTexts, rc));
    }
  }
}

// ---- hand-offs to the people and look-up code ------------------------------------------------------

void TqvRoBot::NotifyAvatarListChanged(TqvAvatar* avatar, const std::string& key) {
  // Without a listener this does nothing. The bot's number goes along so that one listener can
  // serve several bots.
  if (OnAvatarListChanged) OnAvatarListChanged(BotNumber, avatar, key);
}

void TqvRoBot::ReportRecordWrite(EpisodeReport& trouble, const std::string& failure, const std::string& what) {
  // An empty failure is passed on unchanged, since it stands for success; text is added only to a
  // real one. Both messages are handed over on each call, and the trouble passed in belongs to one
  // kind of record, so world and universe are tracked apart.
  ReportSettingsFile(trouble,
                     failure.empty() ? failure
                                     : failure + "; the " + what + " attributes are not recorded until it can be written",
                     "the " + what + " attributes are recorded again");
}

}  // namespace qv
