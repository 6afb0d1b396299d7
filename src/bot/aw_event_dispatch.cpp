// The SDK's event and callback procedures. Each reads the attributes of its
// delivery (texts are copied at once), finds the bot that owns the calling
// instance and hands the values to that bot's handler. An exception from a
// handler is logged on that bot and goes no further, so the service goes on.
#include "bot/aw_event_dispatch.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/numbers.h"
#include "dialogue/chat_processor.h"
#include "people/avatar_register.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"
#include "world/bot_survey.h"
#include "world/query.h"
#include "world/rwx.h"

namespace qv {

namespace {

TqvBotCentral* g_central = nullptr;

std::string Str(int attr) {
  const char* s = aw_string(attr);
  return s ? std::string(s) : std::string();
}

std::string Data(int attr) {
  unsigned int length = 0;
  const char* d = aw_data(attr, &length);
  return d ? std::string(d, length) : std::string();
}

// The place and look of an avatar event.
struct AvatarPlace {
  int z, x, y, yaw, tilt, type, gesture, state;
};

// The bots in a world hear each move and each line one after the other, in
// an order that rarely changes. Each bot's slot remembers the instance that
// heard the same event right after it, so the look-ups of the next hearers
// are started while this one runs. Only a hint: a wrong or stale entry costs
// a few loads, never a result.
//
// What one delivery carried, as far as telling one event from the next
// needs, folded into one word: the mover's session and place, or the
// speaker's session and the line. A word, not a copy of the values: those
// were just written one by one, and reading them back whole waits for every
// write before them to reach the cache. Two events folding alike cost a
// wrong hint at most.
std::uint64_t MoveMark(int session, const AvatarPlace& p) {
  // Each value times a constant of its own, summed: the products do not wait
  // for each other.
  const std::uint64_t values[] = {static_cast<std::uint32_t>(session), static_cast<std::uint32_t>(p.z),
                                  static_cast<std::uint32_t>(p.x),     static_cast<std::uint32_t>(p.y),
                                  static_cast<std::uint32_t>(p.yaw),   static_cast<std::uint32_t>(p.tilt),
                                  static_cast<std::uint32_t>(p.type),  static_cast<std::uint32_t>(p.gesture),
                                  static_cast<std::uint32_t>(p.state)};
  std::uint64_t mark = 0, factor = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t value : values) {
    mark += value * factor;
    factor = factor * 0xBF58476D1CE4E5B9ull + 2;
  }
  return mark;
}
std::uint64_t LineMark(int speaker, std::size_t line) {
  return line * 0x94D049BB133111EBull + static_cast<std::uint32_t>(speaker) * 0x9E3779B97F4A7C15ull + 1;
}
struct HeardBy {
  int slot = -1;
  std::uint64_t event = 0;
  bool steppedOver = false;  // the link from the slot led to the speaker of the line
};
std::vector<int> g_nextHearer;  // by the central's slot: an instance number, 0 unknown
HeardBy g_lastHearing;

const TqvAvatarRegister* RegisterOfSlot(int slot) {
  const TqvRoBot* bot = g_central->BotBySlot(slot);
  return bot != nullptr ? bot->Avatars.get() : nullptr;
}

int NextHearerSlot(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= g_nextHearer.size()) return -1;
  const int next = g_nextHearer[static_cast<std::size_t>(slot)];
  return next != 0 ? g_central->SlotOfInstance(next) : -1;
}

// Learns who heard the last event right after whom.
void LearnHearer(int slot, int instance, std::uint64_t event) {
  if (g_lastHearing.slot >= 0 && g_lastHearing.slot != slot && g_lastHearing.event == event &&
      !g_lastHearing.steppedOver) {
    const auto last = static_cast<std::size_t>(g_lastHearing.slot);
    if (g_nextHearer.size() <= last) g_nextHearer.resize(last + 1, 0);
    g_nextHearer[last] = instance;
  }
  g_lastHearing.slot = slot;
  g_lastHearing.event = event;
  g_lastHearing.steppedOver = false;
}

// For a move, one link of each chain further (bot, register, index slot,
// record; each rarely in the cache) for each hearer further on: the fourth
// hearer's bot field, the third's register, the second's index slot and own
// fields, the next one's record and the objects those fields lead to.
void HearChange(int slot, int instance, int session, const AvatarPlace& place) {
  LearnHearer(slot, instance, MoveMark(session, place));
  const int next = NextHearerSlot(slot);
  if (next < 0) return;
  if (const TqvRoBot* bot = g_central->BotBySlot(next)) {
    bot->WarmForMove(true);
    if (bot->Avatars) bot->Avatars->WarmRecord(session);
  }
  const int second = NextHearerSlot(next);
  if (second < 0) return;
  if (const TqvRoBot* bot = g_central->BotBySlot(second)) {
    bot->WarmForMove(false);
    if (bot->Avatars) bot->Avatars->WarmSlot(session);
  }
  const int third = NextHearerSlot(second);
  if (third < 0) return;
  if (const TqvAvatarRegister* avatars = RegisterOfSlot(third)) avatars->WarmIndex();
  const int fourth = NextHearerSlot(third);
  if (fourth < 0) return;
  if (const TqvRoBot* bot = g_central->BotBySlot(fourth)) __builtin_prefetch(&bot->Avatars);
}

// The hearer of a line after the one in the slot. A bot does not hear its
// own lines: a bot speaking is stepped over, and the link to it is kept for
// the lines of others. Its session is read from a line asked for before.
int NextLineHearer(int slot, int speaker, bool& steppedOver) {
  const int next = NextHearerSlot(slot);
  const TqvRoBot* bot = g_central->BotBySlot(next);
  if (bot == nullptr || speaker == 0 || bot->SessionNumber != speaker) return next;
  steppedOver = true;
  return NextHearerSlot(next);
}

// For a line, one link of each chain further for each hearer further on, as
// for a move: the next hearer's record of the speaker (a whole hearer's work
// ahead of its use, where its own turn would leave it too little), the second
// one's index slot, objects and index, whose addresses its own lines hold,
// the third one's register and own lines, the fourth one's register field.
void HearLine(int slot, int instance, int speaker, int type, const std::string& message) {
  const std::size_t line = std::hash<std::string>()(message) ^ static_cast<std::size_t>(type);
  LearnHearer(slot, instance, LineMark(speaker, line));
  const int next = NextLineHearer(slot, speaker, g_lastHearing.steppedOver);
  if (next < 0) return;
  if (const TqvAvatarRegister* avatars = RegisterOfSlot(next)) avatars->WarmSpeaker(speaker);
  // Their sessions are not in the cache yet: a speaker there is not stepped over.
  const int second = NextHearerSlot(next);
  if (const TqvRoBot* bot = g_central->BotBySlot(second)) {
    WarmForLine(*bot, true);
    if (bot->Avatars) bot->Avatars->WarmSlot(speaker);
  }
  const int third = NextHearerSlot(second);
  if (const TqvRoBot* bot = g_central->BotBySlot(third)) {
    WarmForLine(*bot, false);
    if (bot->Avatars) bot->Avatars->WarmIndex();
  }
  if (const TqvRoBot* bot = g_central->BotBySlot(NextHearerSlot(third))) __builtin_prefetch(&bot->Avatars);
}

// A register given is asked to warm the session's index slot, then its record.
AvatarPlace ReadAvatarPlace(const TqvAvatarRegister* avatars = nullptr, int session = 0) {
  AvatarPlace p;
  p.z = aw_int(AW_AVATAR_Z);
  if (avatars) avatars->WarmSlot(session);
  p.x = aw_int(AW_AVATAR_X);
  p.y = aw_int(AW_AVATAR_Y);
  if (avatars) avatars->WarmRecord(session);
  p.yaw = aw_int(AW_AVATAR_YAW);
  p.tilt = aw_int(AW_AVATAR_TILT);
  p.type = aw_int(AW_AVATAR_NUMBER);
  p.gesture = aw_int(AW_AVATAR_GESTURE);
  p.state = aw_int(AW_AVATAR_STATE) & 0xFF;
  return p;
}

// Who clicked or selected which object.
struct ObjectTouch {
  int avatarSession;
  std::string name;
  int cellX, cellZ, number;
};

ObjectTouch ReadObjectTouch() {
  ObjectTouch t;
  t.avatarSession = aw_int(AW_AVATAR_SESSION);
  t.name = Str(AW_AVATAR_NAME);
  t.cellX = aw_int(AW_CELL_X);
  t.cellZ = aw_int(AW_CELL_Z);
  t.number = aw_int(AW_OBJECT_NUMBER);
  return t;
}

// The object record of a delivery; the number comes last, as the other setters clear it.
std::unique_ptr<TqvRWX> ReadObjectRecord(const std::string& world) {
  auto record = std::make_unique<TqvRWX>();
  record->SetOwner(aw_int(AW_OBJECT_OWNER));
  record->SetTimestamp(aw_int(AW_OBJECT_BUILD_TIMESTAMP));
  record->SetNS(aw_int(AW_OBJECT_Z));
  record->SetWE(aw_int(AW_OBJECT_X));
  record->SetAltitude(aw_int(AW_OBJECT_Y));
  record->SetYaw(aw_int(AW_OBJECT_YAW));
  record->SetTilt(aw_int(AW_OBJECT_TILT));
  record->SetRoll(aw_int(AW_OBJECT_ROLL));
  record->SetModel(Str(AW_OBJECT_MODEL));
  record->SetDescription(Str(AW_OBJECT_DESCRIPTION));
  record->SetAction(Str(AW_OBJECT_ACTION));
  record->SetWorld(world);
  record->SetNumber(aw_int(AW_OBJECT_NUMBER));
  return record;
}

// The bot of the calling instance, after the trace; nullptr drops the delivery.
TqvRoBot* TargetBot(int instance, const char* trace = nullptr, int rc = 0, bool withRc = false) {
  if (!g_central) return nullptr;
  if (trace) g_central->Trace(withRc ? Format(trace, instance, rc) : Format(trace, instance));
  return g_central->BotByInstance(instance);
}

// Nothing a handler raises may unwind through the SDK's delivery.
template <class Call>
void Guarded(TqvRoBot* bot, const char* name, Call call) {
  if (!bot) return;
  try {
    call();
  } catch (const std::exception& e) {
    bot->ReportHandlerError(name, e);
  } catch (...) {
    bot->ReportHandlerError(name, std::runtime_error("an exception of an unknown type"));
  }
}

}  // namespace

void SetAwEventCentral(TqvBotCentral* central) {
  g_central = central;
  g_nextHearer.clear();
  g_lastHearing = HeardBy();
}
TqvBotCentral* AwEventCentral() { return g_central; }

void RewriteNextHearersForTest(const std::function<int(int, int)>& hint) {
  if (g_central && g_nextHearer.size() < static_cast<std::size_t>(g_central->SlotCount()))
    g_nextHearer.resize(static_cast<std::size_t>(g_central->SlotCount()), 0);
  for (std::size_t slot = 0; slot < g_nextHearer.size(); ++slot)
    g_nextHearer[slot] = hint(static_cast<int>(slot), g_nextHearer[slot]);
}

// ---- events --------------------------------------------------------------------------------

void OnAwEventWorldDisconnect() {
  int reason = aw_int(AW_DISCONNECT_REASON);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventWorldDisconnect", [&] { bot->OnWorldDisconnect(session, reason); });
}

void OnAwEventWorldAttributes() {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance, "%d event world attributes");
  Guarded(bot, "OnAwEventWorldAttributes", [&] { bot->OnWorldAttributes(session); });
}

void OnAwEventUniverseAttributes() {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance, "%d event universe attributes");
  Guarded(bot, "OnAwEventUniverseAttributes", [&] { bot->OnUniverseAttributes(session); });
}

void OnAwEventChat() {
  // The hearer's way to the speaker's record (register, index slot, record)
  // is asked for while the line's values are read, then what the next
  // hearers will read.
  int instance = aw_instance(), session = aw_session();
  const int slot = g_central ? g_central->SlotOfInstance(instance) : -1;
  TqvRoBot* bot = g_central ? g_central->BotBySlot(slot) : nullptr;
  if (bot) __builtin_prefetch(&bot->Avatars);
  int speaker = aw_int(AW_CHAT_SESSION);
  const TqvAvatarRegister* avatars = bot ? bot->Avatars.get() : nullptr;
  if (avatars) avatars->WarmIndex();
  std::string name = Str(AW_AVATAR_NAME);
  if (avatars) avatars->WarmSlot(speaker);
  std::string message = Str(AW_CHAT_MESSAGE);
  int type = aw_int(AW_CHAT_TYPE);
  if (avatars) avatars->WarmSpeaker(speaker);
  if (bot) HearLine(slot, instance, speaker, type, message);
  Guarded(bot, "OnAwEventChat", [&] { bot->ChatEvent(instance, session, speaker, name, message, type); });
}

void OnAwEventAvatarAdd() {
  std::string name = Str(AW_AVATAR_NAME);
  int avatarSession = aw_int(AW_AVATAR_SESSION);
  int citizen = aw_int(AW_AVATAR_CITIZEN);
  int privilege = aw_int(AW_AVATAR_PRIVILEGE);
  int build = aw_int(AW_AVATAR_BROWSER_BUILD);
  AvatarPlace p = ReadAvatarPlace();
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  // The address is not part of the add event; it is looked up later.
  Guarded(bot, "OnAwEventAvatarAdd", [&] {
    bot->AvatarArrived(instance, session, avatarSession, citizen, privilege, 0, build, name, p.z, p.x, p.y, p.yaw,
                       p.tilt, p.type, p.gesture, p.state, true);
  });
}

void OnAwEventAvatarChange() {
  // Every move of everyone reaches every bot in the world, and each finds the
  // mover through a chain of its own records (bot, register, index slot,
  // record) that is rarely in the cache: each link is asked for while the
  // event's values are read, so the look-up finds them there.
  int instance = aw_instance(), session = aw_session();
  const int slot = g_central ? g_central->SlotOfInstance(instance) : -1;
  TqvRoBot* bot = g_central ? g_central->BotBySlot(slot) : nullptr;
  if (bot) __builtin_prefetch(&bot->Avatars);
  int avatarSession = aw_int(AW_AVATAR_SESSION);
  const TqvAvatarRegister* avatars = bot ? bot->Avatars.get() : nullptr;
  if (avatars) avatars->WarmIndex();
  AvatarPlace p = ReadAvatarPlace(avatars, avatarSession);
  if (bot) HearChange(slot, instance, avatarSession, p);
  // The name is read only for a session the bot has no record of; the
  // handler asks before it calls anything that could deliver again.
  Guarded(bot, "OnAwEventAvatarChange", [&] {
    bot->AvatarChanged(
        instance, session, avatarSession, [] { return Str(AW_AVATAR_NAME); }, p.z, p.x, p.y, p.yaw, p.tilt, p.type,
        p.gesture, p.state);
  });
}

void OnAwEventAvatarDelete() {
  std::string name = Str(AW_AVATAR_NAME);
  int avatarSession = aw_int(AW_AVATAR_SESSION);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventAvatarDelete", [&] { bot->AvatarDeparted(instance, session, avatarSession, name); });
}

void OnAwEventWorldInfo() {
  std::string world = Str(AW_WORLDLIST_NAME);
  int users = aw_int(AW_WORLDLIST_USERS);
  int status = aw_int(AW_WORLDLIST_STATUS) & 0xFF;
  int rating = aw_int(AW_WORLDLIST_RATING);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance, "%d event world info");
  Guarded(bot, "OnAwEventWorldInfo", [&] { bot->OnWorldInfo(session, world, users, rating, status); });
}

void OnAwEventAvatarClick() {
  int clicker = aw_int(AW_AVATAR_SESSION);
  std::string clickerName = Str(AW_AVATAR_NAME);
  int clicked = aw_int(AW_CLICKED_SESSION);
  std::string clickedName = Str(AW_CLICKED_NAME);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventAvatarClick",
          [&] { bot->OnAvatarClick(instance, session, clicker, clicked, clickerName, clickedName); });
}

void OnAwEventObjectClick() {
  ObjectTouch t = ReadObjectTouch();
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  // Worlds of build 39 and later carry the clicked object's record.
  std::unique_ptr<TqvRWX> record;
  if (bot && bot->GetBuildNumber() >= 39) record = ReadObjectRecord(bot->TargetState->World);
  Guarded(bot, "OnAwEventObjectClick", [&] {
    bot->OnObjectClick(instance, session, t.avatarSession, t.cellX, t.cellZ, t.number, t.name, record.get());
  });
}

void OnAwEventObjectSelect() {
  ObjectTouch t = ReadObjectTouch();
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventObjectSelect",
          [&] { bot->OnObjectSelect(instance, session, t.avatarSession, t.cellX, t.cellZ, t.number, t.name); });
}

void OnAwEventUrl() {
  int sender = aw_int(AW_AVATAR_SESSION);
  std::string name = Str(AW_AVATAR_NAME);
  std::string url = Str(AW_URL_NAME);
  std::string target = Str(AW_URL_TARGET);
  std::string post = Str(AW_URL_POST);
  bool threeD = aw_bool(AW_URL_TARGET_3D) != 0;
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventUrl", [&] { bot->OnUrl(instance, session, sender, name, url, target, post, threeD); });
}

void OnAwEventTeleport() {
  std::string world = Str(AW_TELEPORT_WORLD);
  int z = aw_int(AW_TELEPORT_Z), x = aw_int(AW_TELEPORT_X), y = aw_int(AW_TELEPORT_Y);
  int yaw = aw_int(AW_TELEPORT_YAW);
  bool warp = aw_bool(AW_TELEPORT_WARP) != 0;
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventTeleport", [&] { bot->OnTeleport(instance, session, z, x, y, yaw, world, warp); });
}

void OnAwEventConsoleMessage() {
  int red = aw_int(AW_CONSOLE_RED), green = aw_int(AW_CONSOLE_GREEN), blue = aw_int(AW_CONSOLE_BLUE);
  bool bold = aw_bool(AW_CONSOLE_BOLD) != 0, italics = aw_bool(AW_CONSOLE_ITALICS) != 0;
  std::string text = Str(AW_CONSOLE_MESSAGE);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventConsoleMessage",
          [&] { bot->OnConsoleMessage(instance, session, red, green, blue, bold, italics, text); });
}

void OnAwEventTerrainBegin() {
  int px = aw_int(AW_TERRAIN_PAGE_X), pz = aw_int(AW_TERRAIN_PAGE_Z);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventTerrainBegin", [&] { bot->OnTerrainBegin(instance, session, px, pz); });
}

void OnAwEventTerrainData() {
  int px = aw_int(AW_TERRAIN_PAGE_X), pz = aw_int(AW_TERRAIN_PAGE_Z);
  int nx = aw_int(AW_TERRAIN_NODE_X), nz = aw_int(AW_TERRAIN_NODE_Z), size = aw_int(AW_TERRAIN_NODE_SIZE);
  int heights = aw_int(AW_TERRAIN_NODE_HEIGHT_COUNT), textures = aw_int(AW_TERRAIN_NODE_TEXTURE_COUNT);
  std::string textureData = Data(AW_TERRAIN_NODE_TEXTURES);
  std::string heightData = Data(AW_TERRAIN_NODE_HEIGHTS);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventTerrainData", [&] {
    bot->OnTerrainData(instance, session, px, pz, nx, nz, size, heights, textures, heightData, textureData);
  });
}

void OnAwEventTerrainEnd() {
  int px = aw_int(AW_TERRAIN_PAGE_X), pz = aw_int(AW_TERRAIN_PAGE_Z);
  int sequence = aw_int(AW_TERRAIN_SEQUENCE);
  bool complete = aw_bool(AW_TERRAIN_COMPLETE) != 0;
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventTerrainEnd", [&] { bot->OnTerrainEnd(instance, session, px, pz, sequence, complete); });
}

void OnAwEventTerrainChanged() {
  int px = aw_int(AW_TERRAIN_PAGE_X), pz = aw_int(AW_TERRAIN_PAGE_Z);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwEventTerrainChanged", [&] { bot->OnTerrainChanged(instance, session, px, pz); });
}

// ---- property-query handlers ------------------------------------------------------------------

namespace {

// The bot of the calling instance, its session recorded; nullptr drops the delivery.
TqvRoBot* SurveyBot(int instance, int session) {
  TqvRoBot* bot = TargetBot(instance);
  if (bot) Guarded(bot, "UpdateSession", [&] { bot->UpdateSession(session); });
  return bot;
}

void OnAwEventCellBegin() {
  int cellZ = aw_int(AW_CELL_Z), cellX = aw_int(AW_CELL_X);
  int size = aw_int(AW_CELL_SIZE), sequence = aw_int(AW_CELL_SEQUENCE);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  Guarded(bot, "OnAwEventCellBegin", [&] { bot->Survey->Query->OnCellBegin(instance, cellZ, cellX, size, sequence); });
}

void OnAwEventCellObject() {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  if (!bot) return;
  std::unique_ptr<TqvRWX> record = ReadObjectRecord(bot->TargetState->World);
  Guarded(bot, "OnAwEventCellObject", [&] { bot->Survey->Query->OnCellObject(instance, *record); });
}

void OnAwEventCellEnd() {
  int cellZ = aw_int(AW_CELL_Z), cellX = aw_int(AW_CELL_X), sequence = aw_int(AW_CELL_SEQUENCE);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  Guarded(bot, "OnAwEventCellEnd", [&] { bot->Survey->Query->OnCellEnd(instance, cellZ, cellX, sequence); });
}

void OnAwEventObjectAdd() {
  int objectSession = aw_int(AW_OBJECT_SESSION);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  if (!bot) return;
  std::unique_ptr<TqvRWX> record = ReadObjectRecord(bot->TargetState->World);
  record->SetSession(objectSession);
  int cellZ = aw_int(AW_CELL_Z), cellX = aw_int(AW_CELL_X);
  int size = aw_int(AW_CELL_SIZE), sequence = aw_int(AW_CELL_SEQUENCE);
  Guarded(bot, "OnAwEventObjectAdd", [&] {
    bot->Survey->Query->OnObjectAdd(instance, session, cellZ, cellX, size, sequence, objectSession, *record);
  });
}

void OnAwEventObjectDelete() {
  int cellZ = aw_int(AW_CELL_Z), cellX = aw_int(AW_CELL_X);
  int size = aw_int(AW_CELL_SIZE), sequence = aw_int(AW_CELL_SEQUENCE);
  int objectSession = aw_int(AW_OBJECT_SESSION), number = aw_int(AW_OBJECT_NUMBER);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  Guarded(bot, "OnAwEventObjectDelete", [&] {
    bot->Survey->Query->OnObjectDelete(instance, session, cellZ, cellX, size, sequence, objectSession, number);
  });
}

void OnAwCallbackQuery(int rc) {
  bool complete = aw_bool(AW_QUERY_COMPLETE) != 0;
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwCallbackQuery", [&] { bot->OnQueryResult(rc, complete, session); });
}

void OnAwCallbackCellResult(int rc) {
  int iterator = aw_int(AW_CELL_ITERATOR);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  Guarded(bot, "OnAwCallbackCellResult", [&] { bot->OnCellIterationResult(rc, iterator); });
}

void OnAwCallbackDeleteAllObjectsResult(int rc) {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  Guarded(bot, "OnAwCallbackDeleteAllObjectsResult", [&] { bot->OnDeleteAllObjectsResult(rc); });
}

void OnAwCallbackReloadRegistry(int rc) {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = SurveyBot(instance, session);
  Guarded(bot, "OnAwCallbackReloadRegistry", [&] { bot->OnReloadRegistryResult(rc); });
}

}  // namespace

// ---- callbacks -------------------------------------------------------------------------------

namespace {

void OnAwCallbackLogin(int rc) {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance, "%d callback login, rc %d", rc, true);
  Guarded(bot, "OnAwCallbackLogin", [&] { bot->OnLoginResult(rc, session); });
}

void OnAwCallbackEnter(int rc) {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance, "%d callback enter, rc %d", rc, true);
  Guarded(bot, "OnAwCallbackEnter", [&] { bot->OnEnterResult(rc, session); });
}

void OnAwCallbackCitizenAttributes(int rc) {
  int citizen = aw_int(AW_CITIZEN_NUMBER);
  std::string name = Str(AW_CITIZEN_NAME);
  (void)aw_int(AW_CITIZEN_VALUE);
  std::string url = Str(AW_CITIZEN_URL);
  std::string text39 = Str(AW_CITIZEN_TEXT);
  (void)aw_bool(AW_CITIZEN_FLAG);
  int instance = aw_instance();
  const TqvCitnumRequest* pending = g_central ? g_central->PendingCitizenRequest() : nullptr;
  if (!pending) return;
  // Requests go out on their own bot's instance: an answer on another, or
  // about another citizen, belongs to a request given up before; the pending
  // one still waits for its own answer or its time-out.
  TqvRoBot* bot = g_central->BotByInstance(instance);
  if (!bot || pending->BotNumber != g_central->SlotOfInstance(instance) ||
      !pending->CouldBeAnsweredBy(rc, citizen, name))
    return;
  Guarded(bot, "OnAwCallbackCitizenAttributes", [&] { bot->CitizenAttributesResult(rc, citizen, text39, url, name); });
}

void OnAwCallbackWorldList(int rc) {
  bool more = aw_bool(AW_WORLDLIST_MORE) != 0;
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance, "%d callback world list, rc %d", rc, true);
  Guarded(bot, "OnAwCallbackWorldList", [&] { bot->OnWorldListResult(more, session); });
}

void OnAwCallbackUserList(int rc) {
  bool more = aw_bool(AW_USERLIST_MORE) != 0;
  TqvRoBot* bot = TargetBot(aw_instance());
  Guarded(bot, "OnAwCallbackUserList", [&] { bot->OnUserListResult(rc, more); });
}

void OnAwCallbackObjectResult(int rc) {
  int number = aw_int(AW_OBJECT_NUMBER);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwCallbackObjectResult", [&] { bot->OnObjectResult(rc, instance, number, session); });
}

void OnAwCallbackAddress(int rc) {
  int avatarSession = aw_int(AW_AVATAR_SESSION);
  int address = aw_int(AW_AVATAR_ADDRESS);
  int instance = aw_instance();
  if (!g_central || !g_central->PendingAddressRequest()) return;
  std::unique_ptr<TqvAddressRequest> request = g_central->TakePendingAddressRequest();
  if (avatarSession != request->Session || instance != request->Instance) return;
  TqvRoBot* bot = g_central->BotByInstance(instance);
  Guarded(bot, "OnAwCallbackAddress",
          [&] { bot->AddressResult(rc, request->Session, request->Name, address); });
}

void OnAwCallbackWorldEjection(int rc) {
  int type = aw_int(AW_EJECTION_TYPE), address = aw_int(AW_EJECTION_ADDRESS);
  int created = aw_int(AW_EJECTION_CREATION_TIME), expires = aw_int(AW_EJECTION_EXPIRATION_TIME);
  std::string comment = Str(AW_EJECTION_COMMENT);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwCallbackWorldEjection",
          [&] { bot->OnEjectionEntry(rc, instance, session, address, type, created, expires, comment); });
}

void OnAwCallbackWorldEjectResult(int rc) {
  int type = aw_int(AW_EJECTION_TYPE), address = aw_int(AW_EJECTION_ADDRESS);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwCallbackWorldEjectResult",
          [&] { bot->OnEjectResult(rc, instance, session, address, type); });
}

void OnAwCallbackTerrainNextResult(int rc) {
  int px = aw_int(AW_TERRAIN_PAGE_X), pz = aw_int(AW_TERRAIN_PAGE_Z);
  int nx = aw_int(AW_TERRAIN_NODE_X), nz = aw_int(AW_TERRAIN_NODE_Z), size = aw_int(AW_TERRAIN_NODE_SIZE);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwCallbackTerrainNextResult",
          [&] { bot->OnTerrainNextResult(rc, instance, session, px, pz, nx, nz, size); });
}

void OnAwCallbackTerrainDeleteAllResult(int rc) {
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwCallbackTerrainDeleteAllResult", [&] { bot->OnTerrainDeleteAllResult(rc, instance, session); });
}

void OnAwCallbackTerrainLoadNodeResult(int rc) {
  int px = aw_int(AW_TERRAIN_PAGE_X), pz = aw_int(AW_TERRAIN_PAGE_Z);
  int nx = aw_int(AW_TERRAIN_NODE_X), nz = aw_int(AW_TERRAIN_NODE_Z), size = aw_int(AW_TERRAIN_NODE_SIZE);
  int instance = aw_instance(), session = aw_session();
  TqvRoBot* bot = TargetBot(instance);
  Guarded(bot, "OnAwCallbackTerrainLoadNodeResult",
          [&] { bot->OnTerrainLoadNodeResult(rc, instance, session, px, pz, nx, nz, size); });
}

// Installs (or removes) one callback; a failed install leaves it removed.
bool Install(int callback, AW_CALLBACK_HANDLER procedure, bool on) {
  if (!on) {
    aw_callback_set(callback, nullptr);
    return false;
  }
  if (aw_callback_set(callback, procedure) == 0) return true;
  aw_callback_set(callback, nullptr);
  return false;
}

}  // namespace

void EnableAwLoginCallback(bool on) {
  if (g_central) g_central->LoginCallbackActive = Install(AW_CALLBACK_LOGIN, OnAwCallbackLogin, on);
}

void EnableAwEnterCallback(bool on) {
  if (g_central) g_central->EnterCallbackActive = Install(AW_CALLBACK_ENTER, OnAwCallbackEnter, on);
}

void EnableAwCitizenCallback(bool on) {
  if (g_central)
    g_central->CitizenCallbackActive = Install(AW_CALLBACK_CITIZEN_ATTRIBUTES, OnAwCallbackCitizenAttributes, on);
}

void EnableAwWorldListCallbacks(bool on) {
  if (!g_central) return;
  g_central->WorldListCallbackActive = Install(AW_CALLBACK_WORLD_LIST, OnAwCallbackWorldList, on);
  g_central->UserListCallbackActive = Install(AW_CALLBACK_USER_LIST, OnAwCallbackUserList, on);
}

void EnableAwObjectResultCallback(bool on) {
  if (g_central)
    g_central->ObjectResultCallbackActive = Install(AW_CALLBACK_OBJECT_RESULT, OnAwCallbackObjectResult, on);
}

void EnableAwAddressCallback(bool on) {
  if (g_central) g_central->AddressCallbackActive = Install(AW_CALLBACK_ADDRESS, OnAwCallbackAddress, on);
}

void EnableAwQueryHandlers(bool on) {
  if (!g_central) return;
  aw_event_set(AW_EVENT_CELL_BEGIN, on ? OnAwEventCellBegin : nullptr);
  aw_event_set(AW_EVENT_CELL_OBJECT, on ? OnAwEventCellObject : nullptr);
  aw_event_set(AW_EVENT_CELL_END, on ? OnAwEventCellEnd : nullptr);
  aw_event_set(AW_EVENT_OBJECT_ADD, on ? OnAwEventObjectAdd : nullptr);
  aw_event_set(AW_EVENT_OBJECT_DELETE, on ? OnAwEventObjectDelete : nullptr);
  aw_callback_set(AW_CALLBACK_QUERY, on ? OnAwCallbackQuery : nullptr);
  aw_callback_set(AW_CALLBACK_CELL_RESULT, on ? OnAwCallbackCellResult : nullptr);
  aw_callback_set(AW_CALLBACK_DELETE_ALL_OBJECTS, on ? OnAwCallbackDeleteAllObjectsResult : nullptr);
  aw_callback_set(AW_CALLBACK_RELOAD_REGISTRY, on ? OnAwCallbackReloadRegistry : nullptr);
}

void EnableAwTerrainCallbacks(bool on) {
  if (!g_central) return;
  aw_callback_set(AW_CALLBACK_TERRAIN_NEXT, on ? OnAwCallbackTerrainNextResult : nullptr);
  aw_callback_set(AW_CALLBACK_TERRAIN_DELETE_ALL, on ? OnAwCallbackTerrainDeleteAllResult : nullptr);
  aw_callback_set(AW_CALLBACK_TERRAIN_LOAD_NODE, on ? OnAwCallbackTerrainLoadNodeResult : nullptr);
}

void EnableAwWorldEjectionCallback(bool on) {
  if (!g_central) return;
  g_central->EjectionProcedure =
      Install(AW_CALLBACK_WORLD_EJECTION, OnAwCallbackWorldEjection, on) ? OnAwCallbackWorldEjection : nullptr;
}

void EnableAwWorldEjectResultCallback(bool on) {
  if (!g_central) return;
  g_central->EjectResultProcedure = Install(AW_CALLBACK_WORLD_EJECT_RESULT, OnAwCallbackWorldEjectResult, on)
                                        ? OnAwCallbackWorldEjectResult
                                        : nullptr;
}

}  // namespace qv
