/*
 * Translates between event ids, event names and dense slot numbers. One table of id and name rows
 * is the source; SlotTable numbers its distinct ids at compile time, and the look-ups scan or
 * index the results. Ids have wide gaps, while slots run without gaps from 0 and so suit arrays.
 * Inserting a row with a new id renumbers the slots after it.
 */
#include "script/script_events.h"

#include <iterator>

#include "core/text.h"

namespace qv {

namespace {

struct EventName {
  int id;
  const char* name;
};

// In id order; an alias follows its id's first name.
constexpr EventName kEventNames[] = {
    {1, "OnErrorEvent"},
    {2, "OnLabelNotFoundEvent"},
    {100, "OnChatEvent"},
    {200, "OnAvatarAddEvent"},
    {300, "OnAvatarChangeEvent"},
    {350, "OnAvatarScanEvent"},
    {351, "OnAvatarScanCompleteEvent"},
    {400, "OnAvatarDeleteEvent"},
    {500, "OnAvatarClickEvent"},
    {600, "OnCitizenAttributesEvent"},
    {601, "OnAddressEvent"},
    {700, "OnObjectClickEvent"},
    {800, "OnObjectSelectEvent"},
    {900, "OnURLEvent"},
    {910, "OnURLClickEvent"},
    {920, "OnToobarClickEvent"},
    {1000, "OnObjectCreateEvent"},
    {1100, "OnObjectResultEvent"},
    {2000, "OnQueryBeginEvent"},
    {2100, "OnQueryCompleteEvent"},
    {2200, "OnObjectAddEvent"},
    {2300, "OnObjectDeleteEvent"},
    {2400, "OnAllObjectsGoneEvent"},
    {2500, "OnCellContentsEvent"},
    {5000, "OnTextCompleteEvent"},
    {5100, "OnWalkCompleteEvent"},
    {5200, "OnJoinCompleteEvent"},
    {5500, "OnBotgramEvent"},
    {6000, "OnWorldDisconnectEvent"},
    {6200, "OnWorldReconnectEvent"},
    {6200, "OnWorldEnterEvent"},
    {6300, "OnWorldExitEvent"},
    {6400, "OnWorldAttributesEvent"},
    {6500, "OnUniverseDisconnectEvent"},
    {6600, "OnUniverseEnterEvent"},
    {6700, "OnUniverseExitEvent"},
    {6800, "OnUniverseAttributesEvent"},
    {7000, "OnInputEvent"},
    {7100, "OnChessEvent"},
    {7110, "OnCheckersEvent"},
    {8000, "OnBotChatEvent"},
    {8100, "OnBotMessageEvent"},
    {8110, "OnDBMessageEvent"},
    {8120, "OnCLMessageEvent"},
    {8200, "OnBotWriteEvent"},
    {8300, "OnUIChatEvent"},
    {8300, "OnBossChatEvent"},
    {8400, "OnBotHearEvent"},
    {8405, "OnBotAnswerEvent"},
    {8405, "OnBotConfirmEvent"},
    {8410, "OnDBHearEvent"},
    {8420, "OnCLHearEvent"},
    {8430, "OnCLAnswerEvent"},
    {8430, "OnCLConfirmEvent"},
    {8440, "OnConsoleMessageEvent"},
    {9000, "OnProjectCompleteEvent"},
    {9100, "OnTimeoutEvent"},
    {9110, "OnDownloadCompleteEvent"},
    {10000, "OnEmailSendEvent"},
    {10001, "OnEmailSuccessEvent"},
    {10002, "OnEmailFailedEvent"},
    {10100, "OnClientConnectEvent"},
    {10101, "OnClientDisconnectEvent"},
    {10102, "OnClientReadEvent"},
    {10103, "OnClientLoginEvent"},
    {10200, "OnClConnectEvent"},
    {10201, "OnClDisconnectEvent"},
    {10202, "OnClReadEvent"},
    {10203, "OnClLoginEvent"},
    {10204, "OnClAddEvent"},
    {10205, "OnClDeleteEvent"},
    {10206, "OnClUnsentEvent"},
    {10300, "OnDNSLookupEvent"},
    {10350, "OnFTPCompleteEvent"},
    {10400, "OnUserListBeginEvent"},
    {10401, "OnUserListCompleteEvent"},
    {10410, "OnUserAddEvent"},
    {10411, "OnUserChangeEvent"},
    {10412, "OnUserDeleteEvent"},
    {10501, "OnElevDumpCompleteEvent"},
    {20001, "OnTriviaLoadedEvent"},
    {20002, "OnTriviaQuestionAskingEvent"},
    {20003, "OnTriviaQuestionAskedEvent"},
    {20004, "OnTriviaQuestionClosingEvent"},
    {20005, "OnTriviaQuestionClosedEvent"},
    {20006, "OnTriviaGameStartingEvent"},
    {20007, "OnTriviaGameStartedEvent"},
    {20008, "OnTriviaGameEndingEvent"},
    {20009, "OnTriviaGameEndedEvent"},
};

// Counts rows, aliases included, so it exceeds the number of slots by four.
constexpr int kNameCount = static_cast<int>(std::size(kEventNames));

// The slot of each name: ids are numbered in table order, aliases share theirs.
struct SlotTable {
  // Indexed by row of kEventNames; the two arrays after it are indexed by slot. Those are sized
  // for the worst case of no aliases, so their entries from `slots` on stay zero and must not be
  // read as events.
  int slotOfName[kNameCount];
  int idOfSlot[kNameCount];
  int firstNameOfSlot[kNameCount];
  int slots = 0;

  constexpr SlotTable() : slotOfName(), idOfSlot(), firstNameOfSlot() {
    for (int i = 0; i < kNameCount; ++i) {
      // Only the row directly before is compared, so an alias must stand next to its id's first
      // name. Rows 29 and 30 both have id 6200: row 29 opens slot 29, row 30 opens none and gets
      // slot 29 too, and row 31 (6300) opens slot 30.
      if (i == 0 || kEventNames[i].id != kEventNames[i - 1].id) {
        idOfSlot[slots] = kEventNames[i].id;
        firstNameOfSlot[slots] = i;
        ++slots;
      }
      slotOfName[i] = slots - 1;
    }
  }
};

constexpr SlotTable kSlots;
// Stops the build when a new id is added without raising the constant in the header, or when an
// alias is moved away from its id and counts twice. It checks the count only, not the id values.
static_assert(kSlots.slots == kScriptEventSlots, "every event id has one slot");

}  // namespace

// Scans slots rather than rows, so a shared id is met once.
int ScriptEventSlotById(int id) {
  for (int s = 0; s < kSlots.slots; ++s)
    if (kSlots.idOfSlot[s] == id) return s;
  return -1;
}

// The whole name has to match, and it is not trimmed here. An alias matches its own row, whose
// entry already carries the shared slot.
int ScriptEventSlotByName(const std::string& name) {
  if (name.empty()) return -1;
  for (int i = 0; i < kNameCount; ++i)
    if (SameText(name, kEventNames[i].name)) return kSlots.slotOfName[i];
  return -1;
}

// 0 can mean "no slot" because the ids in the table start at 1.
int ScriptEventIdOfSlot(int slot) { return slot >= 0 && slot < kSlots.slots ? kSlots.idOfSlot[slot] : 0; }

// An alias does not survive the round trip: "OnBossChatEvent" gives slot 44, and slot 44 gives
// "OnUIChatEvent".
std::string ScriptEventNameOfSlot(int slot) {
  if (slot < 0 || slot >= kSlots.slots) return {};
  return kEventNames[kSlots.firstNameOfSlot[slot]].name;
}

int ScriptEventNameCount() { return kNameCount; }

}  // namespace qv
