// Script event ids and names: 85 ids, 89 names (four ids have an alias that
// binds the same slot). Names compare ignoring case.
#pragma once

#include <string>

namespace qv {

// Counts distinct ids, not names: 89 names less 4 aliases. A new id needs this raised by one along
// with its row in script_events.cpp, where a static_assert compares the two; a new alias leaves it
// alone.
inline constexpr int kScriptEventSlots = 85;

// Event ids; an alias name has a constant of its own with the same id.
inline constexpr int kEventOnError = 1;
// The compiler does not tie these values to the name table. A value changed only here makes
// ScriptEventSlotById return -1, or the slot of another event that has that id.
inline constexpr int kEventOnLabelNotFound = 2;
// An id is not an index: 100 is the third id in the table and so has slot 2. Convert with
// ScriptEventSlotById before indexing anything by slot.
inline constexpr int kEventOnChat = 100;
inline constexpr int kEventOnAvatarAdd = 200;
inline constexpr int kEventOnAvatarChange = 300;
// Neighbouring ids are still separate events: 350 has slot 5 and 351 slot 6. Only equal ids share
// a slot.
inline constexpr int kEventOnAvatarScan = 350;
inline constexpr int kEventOnAvatarScanComplete = 351;
inline constexpr int kEventOnAvatarDelete = 400;
inline constexpr int kEventOnAvatarClick = 500;
inline constexpr int kEventOnCitizenAttributes = 600;
inline constexpr int kEventOnAddress = 601;
inline constexpr int kEventOnObjectClick = 700;
inline constexpr int kEventOnObjectSelect = 800;
inline constexpr int kEventOnURL = 900;
inline constexpr int kEventOnURLClick = 910;
inline constexpr int kEventOnToobarClick = 920;
inline constexpr int kEventOnObjectCreate = 1000;
inline constexpr int kEventOnObjectResult = 1100;
inline constexpr int kEventOnQueryBegin = 2000;
inline constexpr int kEventOnQueryComplete = 2100;
inline constexpr int kEventOnObjectAdd = 2200;
inline constexpr int kEventOnObjectDelete = 2300;
inline constexpr int kEventOnAllObjectsGone = 2400;
inline constexpr int kEventOnCellContents = 2500;
inline constexpr int kEventOnTextComplete = 5000;
inline constexpr int kEventOnWalkComplete = 5100;
inline constexpr int kEventOnJoinComplete = 5200;
inline constexpr int kEventOnBotgram = 5500;
inline constexpr int kEventOnWorldDisconnect = 6000;
// Shares 6200 with the next constant, so the id alone cannot tell the two apart, and a switch that
// lists both as cases does not compile. Slot 29 reports the name of this one, as its row comes
// first.
inline constexpr int kEventOnWorldReconnect = 6200;
inline constexpr int kEventOnWorldEnter = 6200;
inline constexpr int kEventOnWorldExit = 6300;
inline constexpr int kEventOnWorldAttributes = 6400;
inline constexpr int kEventOnUniverseDisconnect = 6500;
inline constexpr int kEventOnUniverseEnter = 6600;
inline constexpr int kEventOnUniverseExit = 6700;
inline constexpr int kEventOnUniverseAttributes = 6800;
inline constexpr int kEventOnInput = 7000;
inline constexpr int kEventOnChess = 7100;
inline constexpr int kEventOnCheckers = 7110;
inline constexpr int kEventOnBotChat = 8000;
inline constexpr int kEventOnBotMessage = 8100;
inline constexpr int kEventOnDBMessage = 8110;
inline constexpr int kEventOnCLMessage = 8120;
inline constexpr int kEventOnBotWrite = 8200;
// This and the next constant are both 8300, slot 44; a block bound under either name is reached
// through that slot.
inline constexpr int kEventOnUIChat = 8300;
inline constexpr int kEventOnBossChat = 8300;
inline constexpr int kEventOnBotHear = 8400;
// The answer and confirm names share 8405 and slot 46. The pair at 8430 below is built the same
// way but has its own slot, 49.
inline constexpr int kEventOnBotAnswer = 8405;
inline constexpr int kEventOnBotConfirm = 8405;
inline constexpr int kEventOnDBHear = 8410;
inline constexpr int kEventOnCLHear = 8420;
inline constexpr int kEventOnCLAnswer = 8430;
inline constexpr int kEventOnCLConfirm = 8430;
inline constexpr int kEventOnConsoleMessage = 8440;
inline constexpr int kEventOnProjectComplete = 9000;
inline constexpr int kEventOnTimeout = 9100;
inline constexpr int kEventOnDownloadComplete = 9110;
inline constexpr int kEventOnEmailSend = 10000;
inline constexpr int kEventOnEmailSuccess = 10001;
inline constexpr int kEventOnEmailFailed = 10002;
// The four Client ids (slots 57 to 60) and the seven Cl ids from 10200 on (slots 61 to 67) are
// separate events despite their similar names. Binding OnClientReadEvent leaves the slot of
// OnClReadEvent untouched.
inline constexpr int kEventOnClientConnect = 10100;
inline constexpr int kEventOnClientDisconnect = 10101;
inline constexpr int kEventOnClientRead = 10102;
inline constexpr int kEventOnClientLogin = 10103;
inline constexpr int kEventOnClConnect = 10200;
inline constexpr int kEventOnClDisconnect = 10201;
inline constexpr int kEventOnClRead = 10202;
inline constexpr int kEventOnClLogin = 10203;
inline constexpr int kEventOnClAdd = 10204;
inline constexpr int kEventOnClDelete = 10205;
inline constexpr int kEventOnClUnsent = 10206;
inline constexpr int kEventOnDNSLookup = 10300;
inline constexpr int kEventOnFTPComplete = 10350;
inline constexpr int kEventOnUserListBegin = 10400;
inline constexpr int kEventOnUserListComplete = 10401;
inline constexpr int kEventOnUserAdd = 10410;
inline constexpr int kEventOnUserChange = 10411;
inline constexpr int kEventOnUserDelete = 10412;
inline constexpr int kEventOnElevDumpComplete = 10501;
// The nine trivia ids run without a gap and take the last slots, 76 to 84. Any new id placed
// before them in the table moves all nine up by one.
inline constexpr int kEventOnTriviaLoaded = 20001;
inline constexpr int kEventOnTriviaQuestionAsking = 20002;
inline constexpr int kEventOnTriviaQuestionAsked = 20003;
inline constexpr int kEventOnTriviaQuestionClosing = 20004;
inline constexpr int kEventOnTriviaQuestionClosed = 20005;
inline constexpr int kEventOnTriviaGameStarting = 20006;
inline constexpr int kEventOnTriviaGameStarted = 20007;
inline constexpr int kEventOnTriviaGameEnding = 20008;
// Has the highest slot, 84, which is kScriptEventSlots - 1.
inline constexpr int kEventOnTriviaGameEnded = 20009;

// The slot (0 .. kScriptEventSlots - 1) of an event id or name; -1 when none.
int ScriptEventSlotById(int id);
// Takes first names and aliases alike, in any case, but with the full spelling including "On" and
// "Event". An empty name gives -1.
int ScriptEventSlotByName(const std::string& name);
// The id of a slot; 0 for a slot outside the table.
int ScriptEventIdOfSlot(int slot);
// The first name of a slot's id; empty outside the table.
std::string ScriptEventNameOfSlot(int slot);
// The number of names (ids and aliases).
int ScriptEventNameCount();

}  // namespace qv
