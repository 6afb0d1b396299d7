// The world SDK as the system sees it: the aw_ calls and the attribute, event
// and callback numbers. On this platform the calls are answered by a simulated
// universe (namespace sim, in the other files of this folder); this header is
// the only one the system includes.
//
// Conventions of every call:
// - Calls return a reason code (0 = success) unless they return a value.
// - Before aw_init and after aw_term every call answers AW_RC_NOT_INITIALIZED;
//   value calls answer 0, "" or an empty block.
// - Requests act on the current instance (aw_instance_set) and take the
//   attributes set on it just before them. With no current instance they
//   answer AW_RC_NO_INSTANCE.
// - Events and callbacks are delivered only inside aw_wait. Inside a handler
//   aw_instance is the instance concerned and the delivery's attributes are
//   readable. A request whose callback is not installed completes at once and
//   returns its outcome as its own result.
// - Refusals of a login or a world entry come back through the login and enter
//   callbacks; the immediate result of aw_login and aw_enter is non-zero only
//   for AW_RC_NOT_INITIALIZED and AW_RC_NO_INSTANCE.
// - Calls the stand-in does not answer yet return AW_RC_NOT_AVAILABLE.
// - Texts are Windows-1252 bytes. aw_string's text stays valid until the next
//   aw_string; aw_data's block until the next aw_data.
#pragma once

typedef void (*AW_EVENT_HANDLER)(void);
typedef void (*AW_CALLBACK_HANDLER)(int rc);

// ---- library, instances, dispatch ------------------------------------------

int aw_init(int build);
int aw_term(void);
// Delivers what is due and returns at once, whatever the milliseconds say.
int aw_wait(int milliseconds);
int aw_event_set(int event, AW_EVENT_HANDLER handler);
// A null handler uninstalls.
int aw_callback_set(int callback, AW_CALLBACK_HANDLER handler);
// A null or empty host means the default universe. The new instance becomes current.
int aw_create(const char* host, int port, int* instance);
int aw_destroy(void);
// A failed selection leaves no instance current.
int aw_instance_set(int instance);
int aw_instance(void);
// 0 = none, AW_SESSION_SUSPENDED while the world connection is lost.
int aw_session(void);

// ---- attributes ----------------------------------------------------------------

int aw_int(int a);
int aw_int_set(int a, int value);
const char* aw_string(int a);
int aw_string_set(int a, const char* value);
int aw_bool(int a);
int aw_bool_set(int a, int value);
float aw_float(int a);
int aw_float_set(int a, float value);
const char* aw_data(int a, unsigned int* length);
int aw_data_set(int a, const char* data, unsigned int length);

// ---- requests ----------------------------------------------------------------------

int aw_login(void);
int aw_enter(const char* world);
int aw_exit(void);
int aw_state_change(void);
int aw_say(const char* message);
int aw_whisper(int session, const char* message);
int aw_console_message(int session);
int aw_botgram_send(void);
int aw_avatar_set(int session);
int aw_avatar_click(int session);
int aw_teleport(int session);
int aw_url_send(int session, const char* url, const char* target);
int aw_object_add(void);
int aw_object_load(void);
int aw_object_change(void);
int aw_object_delete(void);
int aw_object_click(void);
int aw_delete_all_objects(void);
// A pure helper (no instance, works before aw_init): the sector of a cell.
int aw_sector_from_cell(int cell);
int aw_query(int sector_x, int sector_z, int sequence[3][3]);
int aw_query_5x5(int sector_x, int sector_z, int sequence[5][5]);
int aw_cell_next(void);
int aw_terrain_query(int page_x, int page_z, int sequence);
int aw_terrain_next(void);
int aw_terrain_load_node(void);
int aw_terrain_delete_all(void);
int aw_citizen_attributes_by_name(const char* name);
int aw_citizen_attributes_by_number(int citizen);
int aw_address(int session);
int aw_world_eject(void);
int aw_world_ejection_add(void);
int aw_world_ejection_delete(void);
int aw_world_ejection_next(void);
int aw_world_attributes_change(void);
int aw_universe_attributes_change(void);
int aw_world_reload_registry(void);
int aw_world_list(void);
int aw_user_list(void);

// ---- reason codes the stand-in answers with ---------------------------------------

inline constexpr int AW_RC_SUCCESS = 0;
inline constexpr int AW_RC_CITIZENSHIP_EXPIRED = 1;
inline constexpr int AW_RC_NO_SUCH_CITIZEN = 3;
inline constexpr int AW_RC_NO_SUCH_WORLD = 27;
inline constexpr int AW_RC_NOT_LOGGED_IN = 31;
inline constexpr int AW_RC_NO_SUCH_ACTING_CITIZEN = 42;
inline constexpr int AW_RC_ACTING_PASSWORD_INVALID = 43;
inline constexpr int AW_RC_BOT_LIMIT_EXCEEDED = 59;
inline constexpr int AW_RC_NO_SUCH_EJECTION = 66;  // also: the end of the ejection list
inline constexpr int AW_RC_NO_SUCH_SESSION = 67;
inline constexpr int AW_RC_WORLD_NOT_SET = 73;
inline constexpr int AW_RC_CITIZEN_DISABLED = 77;
inline constexpr int AW_RC_NAME_NONALPHANUMERIC = 108;
inline constexpr int AW_RC_NAME_INVALID_BLANK = 109;
inline constexpr int AW_RC_NAME_ENDS_WITH_BLANK = 111;
inline constexpr int AW_RC_NAME_TOO_SHORT = 113;
inline constexpr int AW_RC_CANT_CHANGE_OWNER = 211;
inline constexpr int AW_RC_INVALID_REQUEST = 213;
inline constexpr int AW_RC_NOT_ALLOWED = 232;
inline constexpr int AW_RC_NO_SUCH_OBJECT = 301;
inline constexpr int AW_RC_NOT_DELETE_OWNER = 302;
inline constexpr int AW_RC_NO_BUILD_RIGHTS = 310;
inline constexpr int AW_RC_TIMEOUT = 402;
inline constexpr int AW_RC_NULL_POINTER = 403;
inline constexpr int AW_RC_UNABLE_TO_CONTACT_UNIVERSE = 404;
inline constexpr int AW_RC_NO_CONNECTION = 439;
inline constexpr int AW_RC_NOT_INITIALIZED = 444;
inline constexpr int AW_RC_NO_INSTANCE = 445;
inline constexpr int AW_RC_INVALID_ATTRIBUTE = 448;
inline constexpr int AW_RC_TYPE_MISMATCH = 449;
inline constexpr int AW_RC_STRING_TOO_LONG = 450;
inline constexpr int AW_RC_READ_ONLY = 451;
inline constexpr int AW_RC_INVALID_INSTANCE = 453;
inline constexpr int AW_RC_EJECTED = 466;
inline constexpr int AW_RC_NOT_WELCOME = 467;
inline constexpr int AW_RC_CONNECTION_LOST = 471;
inline constexpr int AW_RC_NOT_AVAILABLE = 474;
inline constexpr int AW_RC_WORLD_NOT_RUNNING = 489;
inline constexpr int AW_RC_INVALID_ARGUMENT = 505;

// The session number aw_session gives while the world connection is lost.
inline constexpr int AW_SESSION_SUSPENDED = 439;

// ---- events ------------------------------------------------------------------------

inline constexpr int AW_EVENT_AVATAR_ADD = 0;
inline constexpr int AW_EVENT_AVATAR_CHANGE = 1;
inline constexpr int AW_EVENT_AVATAR_DELETE = 2;
inline constexpr int AW_EVENT_CELL_BEGIN = 3;
inline constexpr int AW_EVENT_CELL_OBJECT = 4;
inline constexpr int AW_EVENT_CELL_END = 5;
inline constexpr int AW_EVENT_CHAT = 6;
inline constexpr int AW_EVENT_OBJECT_ADD = 7;
inline constexpr int AW_EVENT_OBJECT_DELETE = 8;
inline constexpr int AW_EVENT_UNIVERSE_ATTRIBUTES = 9;
inline constexpr int AW_EVENT_WORLD_ATTRIBUTES = 11;
inline constexpr int AW_EVENT_WORLD_INFO = 12;
inline constexpr int AW_EVENT_WORLD_DISCONNECT = 13;
inline constexpr int AW_EVENT_OBJECT_CLICK = 18;
inline constexpr int AW_EVENT_OBJECT_SELECT = 19;
inline constexpr int AW_EVENT_AVATAR_CLICK = 20;
inline constexpr int AW_EVENT_URL = 21;
inline constexpr int AW_EVENT_TELEPORT = 23;
inline constexpr int AW_EVENT_TERRAIN_BEGIN = 26;
inline constexpr int AW_EVENT_TERRAIN_DATA = 27;
inline constexpr int AW_EVENT_TERRAIN_END = 28;
inline constexpr int AW_EVENT_CONSOLE_MESSAGE = 29;
inline constexpr int AW_EVENT_TERRAIN_CHANGED = 30;

// ---- callbacks ---------------------------------------------------------------------

inline constexpr int AW_CALLBACK_LOGIN = 0;
inline constexpr int AW_CALLBACK_ENTER = 1;
inline constexpr int AW_CALLBACK_OBJECT_RESULT = 2;
inline constexpr int AW_CALLBACK_CITIZEN_ATTRIBUTES = 5;
inline constexpr int AW_CALLBACK_QUERY = 7;
inline constexpr int AW_CALLBACK_WORLD_LIST = 8;
inline constexpr int AW_CALLBACK_ADDRESS = 16;
inline constexpr int AW_CALLBACK_WORLD_EJECTION = 17;
inline constexpr int AW_CALLBACK_WORLD_EJECT_RESULT = 18;
inline constexpr int AW_CALLBACK_DELETE_ALL_OBJECTS = 21;
inline constexpr int AW_CALLBACK_CELL_RESULT = 22;
inline constexpr int AW_CALLBACK_RELOAD_REGISTRY = 23;
inline constexpr int AW_CALLBACK_TERRAIN_NEXT = 29;
inline constexpr int AW_CALLBACK_TERRAIN_DELETE_ALL = 30;
inline constexpr int AW_CALLBACK_TERRAIN_LOAD_NODE = 31;
inline constexpr int AW_CALLBACK_USER_LIST = 33;

// ---- attributes: login ---------------------------------------------------------------

inline constexpr int AW_LOGIN_NAME = 0;                 // S
inline constexpr int AW_LOGIN_OWNER = 2;                // I
inline constexpr int AW_LOGIN_PRIVILEGE_PASSWORD = 3;   // S
inline constexpr int AW_LOGIN_APPLICATION = 6;          // S

// ---- attributes: universe (readable at any time) -------------------------------------

inline constexpr int AW_UNIVERSE_BROWSER_MINIMUM = 8;         // I
inline constexpr int AW_UNIVERSE_BROWSER_RELEASE = 9;         // I
inline constexpr int AW_UNIVERSE_BROWSER_BETA = 10;           // I
inline constexpr int AW_UNIVERSE_WORLD_MINIMUM = 11;          // I
inline constexpr int AW_UNIVERSE_WORLD_START = 12;            // S
inline constexpr int AW_UNIVERSE_REGISTRATION_REQUIRED = 13;  // B, read-only
inline constexpr int AW_UNIVERSE_BUILD_NUMBER = 14;           // I, read-only
inline constexpr int AW_UNIVERSE_MONTHLY_CHARGE = 15;         // S, read-only
inline constexpr int AW_UNIVERSE_ANNUAL_CHARGE = 16;          // S, read-only
inline constexpr int AW_UNIVERSE_REGISTER_METHOD = 17;        // I, read-only
inline constexpr int AW_UNIVERSE_TIME = 18;                   // I unix seconds, 0 = unknown
inline constexpr int AW_UNIVERSE_BROWSER_RELEASE_22 = 20;     // I
inline constexpr int AW_UNIVERSE_WELCOME_MESSAGE = 21;        // S
inline constexpr int AW_UNIVERSE_WORLD_RELEASE = 22;          // I
inline constexpr int AW_UNIVERSE_WORLD_BETA = 23;             // I
inline constexpr int AW_UNIVERSE_ALLOW_TOURISTS = 24;         // B
inline constexpr int AW_UNIVERSE_SEARCH_URL = 25;             // S
inline constexpr int AW_UNIVERSE_USERLIST_ENABLED = 321;      // B

// ---- attributes: citizen answer ----------------------------------------------------------

inline constexpr int AW_CITIZEN_NUMBER = 26;  // I
inline constexpr int AW_CITIZEN_NAME = 27;    // S
inline constexpr int AW_CITIZEN_VALUE = 37;   // I
inline constexpr int AW_CITIZEN_FLAG = 38;    // B
inline constexpr int AW_CITIZEN_TEXT = 39;    // S
inline constexpr int AW_CITIZEN_URL = 40;     // S

// ---- attributes: world (readable at any time; "ro" cannot be set) ------------------------

inline constexpr int AW_WORLD_NAME = 41;                         // S ro
inline constexpr int AW_WORLD_TITLE = 42;                        // S
inline constexpr int AW_WORLD_BACKDROP = 43;                     // S
inline constexpr int AW_WORLD_GROUND = 44;                       // S
inline constexpr int AW_WORLD_OBJECT_PATH = 45;                  // S
inline constexpr int AW_WORLD_OBJECT_REFRESH = 46;               // I
inline constexpr int AW_WORLD_BUILD_RIGHT = 47;                  // S
inline constexpr int AW_WORLD_EMINENT_DOMAIN_RIGHT = 48;         // S
inline constexpr int AW_WORLD_ENTER_RIGHT = 49;                  // S
inline constexpr int AW_WORLD_SPECIAL_OBJECTS_RIGHT = 50;        // S
inline constexpr int AW_WORLD_FOG_RED = 51;                      // I
inline constexpr int AW_WORLD_FOG_GREEN = 52;                    // I
inline constexpr int AW_WORLD_FOG_BLUE = 53;                     // I
inline constexpr int AW_WORLD_CARETAKER_CAPABILITY = 54;         // B ro, per instance
inline constexpr int AW_WORLD_RESTRICTED_RADIUS = 55;            // I
inline constexpr int AW_WORLD_PUBLIC_SPEAKER_CAPABILITY = 56;    // B ro, per instance
inline constexpr int AW_WORLD_PUBLIC_SPEAKER_RIGHT = 57;         // S
inline constexpr int AW_WORLD_CREATION_TIMESTAMP = 58;           // I ro
inline constexpr int AW_WORLD_HOME_PAGE = 59;                    // S
inline constexpr int AW_WORLD_BUILD_NUMBER = 60;                 // I ro
inline constexpr int AW_WORLD_DISABLE_CREATE_URL = 62;           // B
inline constexpr int AW_WORLD_RATING = 63;                       // I
inline constexpr int AW_WORLD_WELCOME_MESSAGE = 64;              // S
inline constexpr int AW_WORLD_EJECT_RIGHT = 65;                  // S
inline constexpr int AW_WORLD_EJECT_CAPABILITY = 66;             // B ro, per instance
inline constexpr int AW_WORLD_CELL_LIMIT = 67;                   // I
inline constexpr int AW_WORLD_BUILD_CAPABILITY = 68;             // B ro, per instance
inline constexpr int AW_WORLD_ALLOW_PASSTHRU = 69;               // B
inline constexpr int AW_WORLD_ALLOW_FLYING = 70;                 // B
inline constexpr int AW_WORLD_ALLOW_TELEPORT = 71;               // B
inline constexpr int AW_WORLD_ALLOW_OBJECT_SELECT = 72;          // B
inline constexpr int AW_WORLD_BOTS_RIGHT = 73;                   // S
inline constexpr int AW_WORLD_SPEAK_CAPABILITY = 74;             // B ro, per instance
inline constexpr int AW_WORLD_SPEAK_RIGHT = 75;                  // S
inline constexpr int AW_WORLD_ALLOW_TOURIST_WHISPER = 76;        // B
inline constexpr int AW_WORLD_LIGHT_X = 77;                      // F
inline constexpr int AW_WORLD_LIGHT_Y = 78;                      // F
inline constexpr int AW_WORLD_LIGHT_Z = 79;                      // F
inline constexpr int AW_WORLD_LIGHT_RED = 80;                    // I
inline constexpr int AW_WORLD_LIGHT_GREEN = 81;                  // I
inline constexpr int AW_WORLD_LIGHT_BLUE = 82;                   // I
inline constexpr int AW_WORLD_AMBIENT_LIGHT_RED = 83;            // I
inline constexpr int AW_WORLD_AMBIENT_LIGHT_GREEN = 84;          // I
inline constexpr int AW_WORLD_AMBIENT_LIGHT_BLUE = 85;           // I
inline constexpr int AW_WORLD_ALLOW_AVATAR_COLLISION = 86;       // B
inline constexpr int AW_WORLD_FOG_ENABLE = 87;                   // B
inline constexpr int AW_WORLD_FOG_MINIMUM = 88;                  // I
inline constexpr int AW_WORLD_FOG_MAXIMUM = 89;                  // I
inline constexpr int AW_WORLD_MAX_USERS = 90;                    // I ro
inline constexpr int AW_WORLD_SIZE = 91;                         // I ro
inline constexpr int AW_WORLD_OBJECT_COUNT = 92;                 // I ro
inline constexpr int AW_WORLD_EXPIRATION = 93;                   // I ro
inline constexpr int AW_WORLD_SPECIAL_COMMANDS_RIGHT = 94;       // S
inline constexpr int AW_WORLD_MAX_LIGHT_RADIUS = 95;             // I
inline constexpr int AW_WORLD_SKYBOX = 96;                       // S
inline constexpr int AW_WORLD_MINIMUM_VISIBILITY = 97;           // I
inline constexpr int AW_WORLD_REPEATING_GROUND = 98;             // B
inline constexpr int AW_WORLD_KEYWORDS = 99;                     // S
inline constexpr int AW_WORLD_ENABLE_TERRAIN = 100;              // B
inline constexpr int AW_WORLD_ALLOW_3_AXIS_ROTATION = 101;       // B
inline constexpr int AW_WORLD_TERRAIN_TIMESTAMP = 102;           // I ro
inline constexpr int AW_WORLD_ENTRY_POINT = 103;                 // S
inline constexpr int AW_WORLD_SKY_NORTH_RED = 104;               // I
inline constexpr int AW_WORLD_SKY_NORTH_GREEN = 105;             // I
inline constexpr int AW_WORLD_SKY_NORTH_BLUE = 106;              // I
inline constexpr int AW_WORLD_SKY_SOUTH_RED = 107;               // I
inline constexpr int AW_WORLD_SKY_SOUTH_GREEN = 108;             // I
inline constexpr int AW_WORLD_SKY_SOUTH_BLUE = 109;              // I
inline constexpr int AW_WORLD_SKY_EAST_RED = 110;                // I
inline constexpr int AW_WORLD_SKY_EAST_GREEN = 111;              // I
inline constexpr int AW_WORLD_SKY_EAST_BLUE = 112;               // I
inline constexpr int AW_WORLD_SKY_WEST_RED = 113;                // I
inline constexpr int AW_WORLD_SKY_WEST_GREEN = 114;              // I
inline constexpr int AW_WORLD_SKY_WEST_BLUE = 115;               // I
inline constexpr int AW_WORLD_SKY_TOP_RED = 116;                 // I
inline constexpr int AW_WORLD_SKY_TOP_GREEN = 117;               // I
inline constexpr int AW_WORLD_SKY_TOP_BLUE = 118;                // I
inline constexpr int AW_WORLD_SKY_BOTTOM_RED = 119;              // I
inline constexpr int AW_WORLD_SKY_BOTTOM_GREEN = 120;            // I
inline constexpr int AW_WORLD_SKY_BOTTOM_BLUE = 121;             // I
inline constexpr int AW_WORLD_CLOUDS_LAYER1_TEXTURE = 122;       // S
inline constexpr int AW_WORLD_CLOUDS_LAYER1_MASK = 123;          // S
inline constexpr int AW_WORLD_CLOUDS_LAYER1_TILE = 124;          // F
inline constexpr int AW_WORLD_CLOUDS_LAYER1_SPEED_X = 125;       // F
inline constexpr int AW_WORLD_CLOUDS_LAYER1_SPEED_Z = 126;       // F
inline constexpr int AW_WORLD_CLOUDS_LAYER1_OPACITY = 127;       // I
inline constexpr int AW_WORLD_CLOUDS_LAYER2_TEXTURE = 128;       // S
inline constexpr int AW_WORLD_CLOUDS_LAYER2_MASK = 129;          // S
inline constexpr int AW_WORLD_CLOUDS_LAYER2_TILE = 130;          // F
inline constexpr int AW_WORLD_CLOUDS_LAYER2_SPEED_X = 131;       // F
inline constexpr int AW_WORLD_CLOUDS_LAYER2_SPEED_Z = 132;       // F
inline constexpr int AW_WORLD_CLOUDS_LAYER2_OPACITY = 133;       // I
inline constexpr int AW_WORLD_CLOUDS_LAYER3_TEXTURE = 134;       // S
inline constexpr int AW_WORLD_CLOUDS_LAYER3_MASK = 135;          // S
inline constexpr int AW_WORLD_CLOUDS_LAYER3_TILE = 136;          // F
inline constexpr int AW_WORLD_CLOUDS_LAYER3_SPEED_X = 137;       // F
inline constexpr int AW_WORLD_CLOUDS_LAYER3_SPEED_Z = 138;       // F
inline constexpr int AW_WORLD_CLOUDS_LAYER3_OPACITY = 139;       // I
inline constexpr int AW_WORLD_DISABLE_CHAT = 140;                // B
inline constexpr int AW_WORLD_ALLOW_CITIZEN_WHISPER = 141;       // B
inline constexpr int AW_WORLD_ALWAYS_SHOW_NAMES = 142;           // B
inline constexpr int AW_WORLD_DISABLE_AVATAR_LIST = 143;         // B
inline constexpr int AW_WORLD_AVATAR_REFRESH_RATE = 144;         // I
inline constexpr int AW_WORLD_WATER_TOP_TEXTURE = 145;           // S
inline constexpr int AW_WORLD_WATER_TOP_MASK = 146;              // S
inline constexpr int AW_WORLD_WATER_BOTTOM_TEXTURE = 147;        // S
inline constexpr int AW_WORLD_WATER_BOTTOM_MASK = 148;           // S
inline constexpr int AW_WORLD_WATER_OPACITY = 149;               // I
inline constexpr int AW_WORLD_WATER_RED = 150;                   // I
inline constexpr int AW_WORLD_WATER_GREEN = 151;                 // I
inline constexpr int AW_WORLD_WATER_BLUE = 152;                  // I
inline constexpr int AW_WORLD_WATER_LEVEL = 153;                 // F
inline constexpr int AW_WORLD_WATER_SURFACE_MOVE = 154;          // F
inline constexpr int AW_WORLD_WATER_WAVE_MOVE = 155;             // F
inline constexpr int AW_WORLD_WATER_SPEED = 156;                 // F
inline constexpr int AW_WORLD_ENABLE_WATER = 157;                // B
inline constexpr int AW_WORLD_EMINENT_DOMAIN_CAPABILITY = 158;   // B ro, per instance
inline constexpr int AW_WORLD_LIGHT_TEXTURE = 159;               // S
inline constexpr int AW_WORLD_LIGHT_MASK = 160;                  // S
inline constexpr int AW_WORLD_LIGHT_DRAW_SIZE = 161;             // I
inline constexpr int AW_WORLD_LIGHT_DRAW_FRONT = 162;            // B
inline constexpr int AW_WORLD_LIGHT_DRAW_BRIGHT = 163;           // B
inline constexpr int AW_WORLD_TERRAIN_AMBIENT = 164;             // F
inline constexpr int AW_WORLD_TERRAIN_DIFFUSE = 165;             // F
inline constexpr int AW_WORLD_WATER_VISIBILITY = 166;            // I
inline constexpr int AW_WORLD_SOUND_FOOTSTEP = 167;              // S
inline constexpr int AW_WORLD_SOUND_WATER_ENTER = 168;           // S
inline constexpr int AW_WORLD_SOUND_WATER_EXIT = 169;            // S
inline constexpr int AW_WORLD_SOUND_AMBIENT = 170;               // S
inline constexpr int AW_WORLD_GRAVITY = 171;                     // F
inline constexpr int AW_WORLD_WATER_BUOYANCY = 172;              // F
inline constexpr int AW_WORLD_ALLOW_TOURIST_BUILD = 173;         // B
inline constexpr int AW_WORLD_ENABLE_REFERER = 174;              // B
inline constexpr int AW_WORLD_WATER_UNDER_TERRAIN = 175;         // B
inline constexpr int AW_WORLD_TERRAIN_OFFSET = 176;              // F
inline constexpr int AW_WORLD_DISABLE_MULTIPLE_MEDIA = 178;      // B

// ---- attributes: own avatar (set before aw_enter and aw_state_change) ----------------

inline constexpr int AW_OWN_X = 179;        // I west-east
inline constexpr int AW_OWN_Y = 180;        // I altitude
inline constexpr int AW_OWN_Z = 181;        // I north-south
inline constexpr int AW_OWN_YAW = 182;      // I
inline constexpr int AW_OWN_TILT = 183;     // I
inline constexpr int AW_OWN_AVATAR = 184;   // I
inline constexpr int AW_OWN_GESTURE = 185;  // I
inline constexpr int AW_OWN_STATE = 186;    // I

// ---- attributes: avatars (events 0, 1, 2 and others) ------------------------------------

inline constexpr int AW_AVATAR_SESSION = 187;        // I
inline constexpr int AW_AVATAR_NAME = 188;           // S
inline constexpr int AW_AVATAR_X = 189;              // I
inline constexpr int AW_AVATAR_Y = 190;              // I
inline constexpr int AW_AVATAR_Z = 191;              // I
inline constexpr int AW_AVATAR_YAW = 192;            // I
inline constexpr int AW_AVATAR_TILT = 193;           // I
inline constexpr int AW_AVATAR_NUMBER = 194;         // I (also set before aw_avatar_set)
inline constexpr int AW_AVATAR_GESTURE = 195;        // I (also set before aw_avatar_set)
inline constexpr int AW_AVATAR_STATE = 196;          // I
inline constexpr int AW_AVATAR_ADDRESS = 197;        // I IPv4, network byte order
inline constexpr int AW_AVATAR_BROWSER_BUILD = 198;  // I
inline constexpr int AW_AVATAR_CITIZEN = 199;        // I
inline constexpr int AW_AVATAR_PRIVILEGE = 200;      // I

// ---- attributes: chat ---------------------------------------------------------------

inline constexpr int AW_CHAT_SESSION = 201;  // I
inline constexpr int AW_CHAT_MESSAGE = 202;  // S
inline constexpr int AW_CHAT_TYPE = 226;     // I 0 said, 1 broadcast, 2 whisper

// ---- attributes: cells and objects -------------------------------------------------

inline constexpr int AW_CELL_X = 203;         // I
inline constexpr int AW_CELL_Z = 204;         // I
inline constexpr int AW_CELL_SEQUENCE = 205;  // I
inline constexpr int AW_CELL_SIZE = 206;      // I
inline constexpr int AW_CELL_ITERATOR = 207;  // I

inline constexpr int AW_OBJECT_NUMBER = 209;           // I
inline constexpr int AW_OBJECT_X = 210;                // I
inline constexpr int AW_OBJECT_Y = 211;                // I
inline constexpr int AW_OBJECT_Z = 212;                // I
inline constexpr int AW_OBJECT_YAW = 213;              // I
inline constexpr int AW_OBJECT_TILT = 214;             // I
inline constexpr int AW_OBJECT_ROLL = 215;             // I
inline constexpr int AW_OBJECT_MODEL = 216;            // S
inline constexpr int AW_OBJECT_DESCRIPTION = 217;      // S
inline constexpr int AW_OBJECT_ACTION = 218;           // S
inline constexpr int AW_OBJECT_OLD_NUMBER = 219;       // I
inline constexpr int AW_OBJECT_OLD_X = 220;            // I
inline constexpr int AW_OBJECT_OLD_Z = 221;            // I
inline constexpr int AW_OBJECT_OWNER = 222;            // I
inline constexpr int AW_OBJECT_SESSION = 223;          // I
inline constexpr int AW_OBJECT_BUILD_TIMESTAMP = 224;  // I unix seconds

inline constexpr int AW_QUERY_COMPLETE = 225;  // B

// ---- attributes: world list and user list ------------------------------------------

inline constexpr int AW_WORLDLIST_NAME = 239;    // S
inline constexpr int AW_WORLDLIST_STATUS = 240;  // I 1 running, 3 not running
inline constexpr int AW_WORLDLIST_USERS = 241;   // I
inline constexpr int AW_WORLDLIST_RATING = 242;  // I
inline constexpr int AW_WORLDLIST_MORE = 243;    // B
inline constexpr int AW_USERLIST_MORE = 313;     // B

// ---- attributes: ejections --------------------------------------------------------------

inline constexpr int AW_EJECT_SESSION = 244;               // I
inline constexpr int AW_EJECT_DURATION = 245;              // I seconds
inline constexpr int AW_EJECTION_TYPE = 246;               // I
inline constexpr int AW_EJECTION_ADDRESS = 247;            // I
inline constexpr int AW_EJECTION_EXPIRATION_TIME = 248;    // I unix seconds
inline constexpr int AW_EJECTION_CREATION_TIME = 249;      // I unix seconds
inline constexpr int AW_EJECTION_COMMENT = 250;            // S

inline constexpr int AW_DISCONNECT_REASON = 251;  // I

// ---- attributes: clicks, URLs, teleports --------------------------------------------------

inline constexpr int AW_CLICKED_SESSION = 258;  // I
inline constexpr int AW_CLICKED_NAME = 259;     // S
inline constexpr int AW_URL_NAME = 260;         // S
inline constexpr int AW_URL_POST = 261;         // S
inline constexpr int AW_URL_TARGET = 262;       // S
inline constexpr int AW_URL_TARGET_3D = 263;    // B
inline constexpr int AW_TELEPORT_WORLD = 264;   // S
inline constexpr int AW_TELEPORT_X = 265;       // I
inline constexpr int AW_TELEPORT_Y = 266;       // I
inline constexpr int AW_TELEPORT_Z = 267;       // I
inline constexpr int AW_TELEPORT_YAW = 268;     // I
inline constexpr int AW_TELEPORT_WARP = 269;    // B

// ---- attributes: terrain -------------------------------------------------------------------

inline constexpr int AW_TERRAIN_PAGE_X = 288;              // I
inline constexpr int AW_TERRAIN_PAGE_Z = 289;              // I
inline constexpr int AW_TERRAIN_NODE_X = 290;              // I
inline constexpr int AW_TERRAIN_NODE_Z = 291;              // I
inline constexpr int AW_TERRAIN_NODE_SIZE = 292;           // I
inline constexpr int AW_TERRAIN_NODE_TEXTURE_COUNT = 293;  // I
inline constexpr int AW_TERRAIN_NODE_HEIGHT_COUNT = 294;   // I
inline constexpr int AW_TERRAIN_NODE_TEXTURES = 295;       // D
inline constexpr int AW_TERRAIN_NODE_HEIGHTS = 296;        // D, 2 bytes a height
inline constexpr int AW_TERRAIN_SEQUENCE = 297;            // I
inline constexpr int AW_TERRAIN_COMPLETE = 298;            // B

// ---- attributes: entry, console messages, botgrams ----------------------------------------

inline constexpr int AW_ENTER_GLOBAL = 299;     // B
inline constexpr int AW_CONSOLE_RED = 300;      // I
inline constexpr int AW_CONSOLE_GREEN = 301;    // I
inline constexpr int AW_CONSOLE_BLUE = 302;     // I
inline constexpr int AW_CONSOLE_BOLD = 303;     // B
inline constexpr int AW_CONSOLE_ITALICS = 304;  // B
inline constexpr int AW_CONSOLE_MESSAGE = 305;  // S
inline constexpr int AW_BOTGRAM_TO = 306;       // I
inline constexpr int AW_BOTGRAM_TYPE = 309;     // I
inline constexpr int AW_BOTGRAM_TEXT = 310;     // S
