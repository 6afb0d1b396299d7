#include "bot/aw_event_dispatch.h"

namespace qv {

namespace {
TqvBotCentral* g_central = nullptr;
}  // namespace

void SetAwEventCentral(TqvBotCentral* central) { g_central = central; }
TqvBotCentral* AwEventCentral() { return g_central; }

// Until the bots handle them, deliveries are dropped as for an instance no bot holds.
void OnAwEventWorldDisconnect() {}
void OnAwEventWorldAttributes() {}
void OnAwEventUniverseAttributes() {}
void OnAwEventChat() {}
void OnAwEventAvatarAdd() {}
void OnAwEventAvatarChange() {}
void OnAwEventAvatarDelete() {}
void OnAwEventWorldInfo() {}
void OnAwEventAvatarClick() {}
void OnAwEventObjectClick() {}
void OnAwEventObjectSelect() {}
void OnAwEventUrl() {}
void OnAwEventTeleport() {}
void OnAwEventConsoleMessage() {}
void OnAwEventTerrainBegin() {}
void OnAwEventTerrainData() {}
void OnAwEventTerrainEnd() {}
void OnAwEventTerrainChanged() {}

// Without a central the callback flags have nowhere to live: nothing is installed.
void EnableAwLoginCallback(bool) {}
void EnableAwEnterCallback(bool) {}
void EnableAwCitizenCallback(bool) {}
void EnableAwWorldListCallbacks(bool) {}
void EnableAwObjectResultCallback(bool) {}
void EnableAwAddressCallback(bool) {}
void EnableAwQueryHandlers(bool) {}
void EnableAwTerrainCallbacks(bool) {}
void EnableAwWorldEjectionCallback(bool) {}
void EnableAwWorldEjectResultCallback(bool) {}

}  // namespace qv
