// The names the universe file gives world and universe attributes: the
// attribute's constant without its prefix, in mixed case (AW_WORLD_ENTER_RIGHT
// is EnterRight).
#include "platform/aw/sim_attribute_names.h"

#include <cstddef>

#include "core/text.h"
#include "platform/aw/aw.h"

namespace sim {

namespace {

// One row of the lookup tables below: a plain aggregate, so the tables can be constexpr arrays
// built from brace lists. Rows need no particular order, because Find scans them from the front.
// An attribute can be found by name only if it has a row here; registering its number in
// sim_attributes.cpp isn't enough.
struct NamedAttr {
  // Handed back unchanged by Find on a match. It must not be 0, since that value reports a name
  // without a row.
  int number;
  // Points at a string literal, which lives as long as the program, so nobody owns or frees it. It
  // must not be null: Find passes it to the comparison without a check.
  const char* name;
};

// Every stored world attribute but the name; capabilities are computed, never stored.
constexpr NamedAttr kWorldNames[] = {
    {AW_WORLD_TITLE, "Title"}, {AW_WORLD_BACKDROP, "Backdrop"}, {AW_WORLD_GROUND, "Ground"},
    {AW_WORLD_OBJECT_PATH, "ObjectPath"}, {AW_WORLD_OBJECT_REFRESH, "ObjectRefresh"},
    {AW_WORLD_BUILD_RIGHT, "BuildRight"}, {AW_WORLD_EMINENT_DOMAIN_RIGHT, "EminentDomainRight"},
    {AW_WORLD_ENTER_RIGHT, "EnterRight"}, {AW_WORLD_SPECIAL_OBJECTS_RIGHT, "SpecialObjectsRight"},
    {AW_WORLD_FOG_RED, "FogRed"}, {AW_WORLD_FOG_GREEN, "FogGreen"}, {AW_WORLD_FOG_BLUE, "FogBlue"},
    {AW_WORLD_RESTRICTED_RADIUS, "RestrictedRadius"},
    {AW_WORLD_PUBLIC_SPEAKER_RIGHT, "PublicSpeakerRight"},
    {AW_WORLD_CREATION_TIMESTAMP, "CreationTimestamp"}, {AW_WORLD_HOME_PAGE, "HomePage"},
    {AW_WORLD_BUILD_NUMBER, "BuildNumber"}, {AW_WORLD_DISABLE_CREATE_URL, "DisableCreateUrl"},
    {AW_WORLD_RATING, "Rating"}, {AW_WORLD_WELCOME_MESSAGE, "WelcomeMessage"},
    {AW_WORLD_EJECT_RIGHT, "EjectRight"}, {AW_WORLD_CELL_LIMIT, "CellLimit"},
    {AW_WORLD_ALLOW_PASSTHRU, "AllowPassthru"}, {AW_WORLD_ALLOW_FLYING, "AllowFlying"},
    {AW_WORLD_ALLOW_TELEPORT, "AllowTeleport"}, {AW_WORLD_ALLOW_OBJECT_SELECT, "AllowObjectSelect"},
    {AW_WORLD_BOTS_RIGHT, "BotsRight"}, {AW_WORLD_SPEAK_RIGHT, "SpeakRight"},
    {AW_WORLD_ALLOW_TOURIST_WHISPER, "AllowTouristWhisper"}, {AW_WORLD_LIGHT_X, "LightX"},
    {AW_WORLD_LIGHT_Y, "LightY"}, {AW_WORLD_LIGHT_Z, "LightZ"}, {AW_WORLD_LIGHT_RED, "LightRed"},
    {AW_WORLD_LIGHT_GREEN, "LightGreen"}, {AW_WORLD_LIGHT_BLUE, "LightBlue"},
    {AW_WORLD_AMBIENT_LIGHT_RED, "AmbientLightRed"},
    {AW_WORLD_AMBIENT_LIGHT_GREEN, "AmbientLightGreen"},
    {AW_WORLD_AMBIENT_LIGHT_BLUE, "AmbientLightBlue"},
    {AW_WORLD_ALLOW_AVATAR_COLLISION, "AllowAvatarCollision"}, {AW_WORLD_FOG_ENABLE, "FogEnable"},
    {AW_WORLD_FOG_MINIMUM, "FogMinimum"}, {AW_WORLD_FOG_MAXIMUM, "FogMaximum"},
    {AW_WORLD_MAX_USERS, "MaxUsers"}, {AW_WORLD_SIZE, "Size"},
    {AW_WORLD_OBJECT_COUNT, "ObjectCount"}, {AW_WORLD_EXPIRATION, "Expiration"},
    {AW_WORLD_SPECIAL_COMMANDS_RIGHT, "SpecialCommandsRight"},
    {AW_WORLD_MAX_LIGHT_RADIUS, "MaxLightRadius"}, {AW_WORLD_SKYBOX, "Skybox"},
    {AW_WORLD_MINIMUM_VISIBILITY, "MinimumVisibility"},
    {AW_WORLD_REPEATING_GROUND, "RepeatingGround"}, {AW_WORLD_KEYWORDS, "Keywords"},
    {AW_WORLD_ENABLE_TERRAIN, "EnableTerrain"},
    {AW_WORLD_ALLOW_3_AXIS_ROTATION, "Allow3AxisRotation"},
    {AW_WORLD_TERRAIN_TIMESTAMP, "TerrainTimestamp"}, {AW_WORLD_ENTRY_POINT, "EntryPoint"},
    {AW_WORLD_SKY_NORTH_RED, "SkyNorthRed"}, {AW_WORLD_SKY_NORTH_GREEN, "SkyNorthGreen"},
    {AW_WORLD_SKY_NORTH_BLUE, "SkyNorthBlue"}, {AW_WORLD_SKY_SOUTH_RED, "SkySouthRed"},
    {AW_WORLD_SKY_SOUTH_GREEN, "SkySouthGreen"}, {AW_WORLD_SKY_SOUTH_BLUE, "SkySouthBlue"},
    {AW_WORLD_SKY_EAST_RED, "SkyEastRed"}, {AW_WORLD_SKY_EAST_GREEN, "SkyEastGreen"},
    {AW_WORLD_SKY_EAST_BLUE, "SkyEastBlue"}, {AW_WORLD_SKY_WEST_RED, "SkyWestRed"},
    {AW_WORLD_SKY_WEST_GREEN, "SkyWestGreen"}, {AW_WORLD_SKY_WEST_BLUE, "SkyWestBlue"},
    {AW_WORLD_SKY_TOP_RED, "SkyTopRed"}, {AW_WORLD_SKY_TOP_GREEN, "SkyTopGreen"},
    {AW_WORLD_SKY_TOP_BLUE, "SkyTopBlue"}, {AW_WORLD_SKY_BOTTOM_RED, "SkyBottomRed"},
    {AW_WORLD_SKY_BOTTOM_GREEN, "SkyBottomGreen"}, {AW_WORLD_SKY_BOTTOM_BLUE, "SkyBottomBlue"},
    {AW_WORLD_CLOUDS_LAYER1_TEXTURE, "CloudsLayer1Texture"},
    {AW_WORLD_CLOUDS_LAYER1_MASK, "CloudsLayer1Mask"},
    {AW_WORLD_CLOUDS_LAYER1_TILE, "CloudsLayer1Tile"},
    {AW_WORLD_CLOUDS_LAYER1_SPEED_X, "CloudsLayer1SpeedX"},
    {AW_WORLD_CLOUDS_LAYER1_SPEED_Z, "CloudsLayer1SpeedZ"},
    {AW_WORLD_CLOUDS_LAYER1_OPACITY, "CloudsLayer1Opacity"},
    {AW_WORLD_CLOUDS_LAYER2_TEXTURE, "CloudsLayer2Texture"},
    {AW_WORLD_CLOUDS_LAYER2_MASK, "CloudsLayer2Mask"},
    {AW_WORLD_CLOUDS_LAYER2_TILE, "CloudsLayer2Tile"},
    {AW_WORLD_CLOUDS_LAYER2_SPEED_X, "CloudsLayer2SpeedX"},
    {AW_WORLD_CLOUDS_LAYER2_SPEED_Z, "CloudsLayer2SpeedZ"},
    {AW_WORLD_CLOUDS_LAYER2_OPACITY, "CloudsLayer2Opacity"},
    {AW_WORLD_CLOUDS_LAYER3_TEXTURE, "CloudsLayer3Texture"},
    {AW_WORLD_CLOUDS_LAYER3_MASK, "CloudsLayer3Mask"},
    {AW_WORLD_CLOUDS_LAYER3_TILE, "CloudsLayer3Tile"},
    {AW_WORLD_CLOUDS_LAYER3_SPEED_X, "CloudsLayer3SpeedX"},
    {AW_WORLD_CLOUDS_LAYER3_SPEED_Z, "CloudsLayer3SpeedZ"},
    {AW_WORLD_CLOUDS_LAYER3_OPACITY, "CloudsLayer3Opacity"}, {AW_WORLD_DISABLE_CHAT, "DisableChat"},
    {AW_WORLD_ALLOW_CITIZEN_WHISPER, "AllowCitizenWhisper"},
    {AW_WORLD_ALWAYS_SHOW_NAMES, "AlwaysShowNames"},
    {AW_WORLD_DISABLE_AVATAR_LIST, "DisableAvatarList"},
    {AW_WORLD_AVATAR_REFRESH_RATE, "AvatarRefreshRate"},
    {AW_WORLD_WATER_TOP_TEXTURE, "WaterTopTexture"}, {AW_WORLD_WATER_TOP_MASK, "WaterTopMask"},
    {AW_WORLD_WATER_BOTTOM_TEXTURE, "WaterBottomTexture"},
    {AW_WORLD_WATER_BOTTOM_MASK, "WaterBottomMask"}, {AW_WORLD_WATER_OPACITY, "WaterOpacity"},
    {AW_WORLD_WATER_RED, "WaterRed"}, {AW_WORLD_WATER_GREEN, "WaterGreen"},
    {AW_WORLD_WATER_BLUE, "WaterBlue"}, {AW_WORLD_WATER_LEVEL, "WaterLevel"},
    {AW_WORLD_WATER_SURFACE_MOVE, "WaterSurfaceMove"}, {AW_WORLD_WATER_WAVE_MOVE, "WaterWaveMove"},
    {AW_WORLD_WATER_SPEED, "WaterSpeed"}, {AW_WORLD_ENABLE_WATER, "EnableWater"},
    {AW_WORLD_LIGHT_TEXTURE, "LightTexture"}, {AW_WORLD_LIGHT_MASK, "LightMask"},
    {AW_WORLD_LIGHT_DRAW_SIZE, "LightDrawSize"}, {AW_WORLD_LIGHT_DRAW_FRONT, "LightDrawFront"},
    {AW_WORLD_LIGHT_DRAW_BRIGHT, "LightDrawBright"}, {AW_WORLD_TERRAIN_AMBIENT, "TerrainAmbient"},
    {AW_WORLD_TERRAIN_DIFFUSE, "TerrainDiffuse"}, {AW_WORLD_WATER_VISIBILITY, "WaterVisibility"},
    {AW_WORLD_SOUND_FOOTSTEP, "SoundFootstep"}, {AW_WORLD_SOUND_WATER_ENTER, "SoundWaterEnter"},
    {AW_WORLD_SOUND_WATER_EXIT, "SoundWaterExit"}, {AW_WORLD_SOUND_AMBIENT, "SoundAmbient"},
    {AW_WORLD_GRAVITY, "Gravity"}, {AW_WORLD_WATER_BUOYANCY, "WaterBuoyancy"},
    {AW_WORLD_ALLOW_TOURIST_BUILD, "AllowTouristBuild"}, {AW_WORLD_ENABLE_REFERER, "EnableReferer"},
    {AW_WORLD_WATER_UNDER_TERRAIN, "WaterUnderTerrain"}, {AW_WORLD_TERRAIN_OFFSET, "TerrainOffset"},
    {AW_WORLD_DISABLE_MULTIPLE_MEDIA, "DisableMultipleMedia"},
};

// Every universe attribute but the clock.
constexpr NamedAttr kUniverseNames[] = {
    {AW_UNIVERSE_BROWSER_MINIMUM, "BrowserMinimum"},
    {AW_UNIVERSE_BROWSER_RELEASE, "BrowserRelease"}, {AW_UNIVERSE_BROWSER_BETA, "BrowserBeta"},
    {AW_UNIVERSE_WORLD_MINIMUM, "WorldMinimum"}, {AW_UNIVERSE_WORLD_START, "WorldStart"},
    {AW_UNIVERSE_REGISTRATION_REQUIRED, "RegistrationRequired"},
    {AW_UNIVERSE_BUILD_NUMBER, "BuildNumber"}, {AW_UNIVERSE_MONTHLY_CHARGE, "MonthlyCharge"},
    {AW_UNIVERSE_ANNUAL_CHARGE, "AnnualCharge"}, {AW_UNIVERSE_REGISTER_METHOD, "RegisterMethod"},
    {AW_UNIVERSE_BROWSER_RELEASE_22, "BrowserRelease22"},
    {AW_UNIVERSE_WELCOME_MESSAGE, "WelcomeMessage"}, {AW_UNIVERSE_WORLD_RELEASE, "WorldRelease"},
    {AW_UNIVERSE_WORLD_BETA, "WorldBeta"}, {AW_UNIVERSE_ALLOW_TOURISTS, "AllowTourists"},
    {AW_UNIVERSE_SEARCH_URL, "SearchUrl"}, {AW_UNIVERSE_USERLIST_ENABLED, "UserlistEnabled"},
};

// Scans one table from front to back. Taking the array by reference lets the compiler deduce N, so
// both tables share this code despite their different lengths and no separate count can fall out
// of step when a row is added. The cost grows with the table, one comparison per row until a
// match. For example, "enterright" in kWorldNames stops at the EnterRight row and gives the value
// of AW_WORLD_ENTER_RIGHT.
template <std::size_t N>
int Find(const NamedAttr (&table)[N], const std::string& name) {
  // The first matching row wins, so a second row with the same name in one table would never be
  // reached. The same name in both tables is fine: BuildNumber and WelcomeMessage each occur in
  // the world and in the universe table, and the caller's choice of table decides which number
  // comes back.
  for (const NamedAttr& a : table) {
    // The comparison ignores case, so "fogred", "FogRed" and "FOGRED" all give the same number.
    // Two rows of one table must therefore differ in more than case.
    if (qv::SameText(name, a.name)) return a.number;
  }
  // 0 can't be mistaken for a hit: the registry keeps world attributes at 41 to 178 and universe
  // attributes at 8 to 25 and 321. It is still a registered number, that of a login text, so
  // FindAttr(0) returns an entry. Callers have to test for 0 before they use the result, or an
  // unknown name would quietly turn into that login attribute.
  return 0;
}

}  // namespace

// The world's name and the computed capabilities have no row, so asking for them gives 0 like a
// misspelt name. That matches Driver::SetWorldValue, which refuses the same attributes. Read-only
// attributes do have rows, so a number from here isn't necessarily one a request may set.
int WorldAttrByName(const std::string& name) { return Find(kWorldNames, name); }

// The clock has no row and gives 0: its value is worked out when read, not stored, and
// Driver::SetUniverseValue refuses it too. A name known only to worlds, such as "FogRed", also
// gives 0 here.
int UniverseAttrByName(const std::string& name) { return Find(kUniverseNames, name); }

}  // namespace sim
