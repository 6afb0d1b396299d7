// The SDK's event and callback procedures: each reads its delivery's
// attributes, finds the bot that owns the calling instance through the
// central and hands the values to that bot's handler.
#pragma once

#include <functional>

namespace qv {

class TqvBotCentral;

// The central the procedures dispatch to; nullptr makes every procedure do nothing.
void SetAwEventCentral(TqvBotCentral* central);
TqvBotCentral* AwEventCentral();
// Test hook: each slot's learned next hearer (an instance number, 0 none)
// replaced by what `hint` makes of the slot and it.
void RewriteNextHearersForTest(const std::function<int(int slot, int instance)>& hint);

// Event procedures, installed by the service when it goes online.
void OnAwEventWorldDisconnect();
void OnAwEventWorldAttributes();
void OnAwEventUniverseAttributes();
void OnAwEventChat();
void OnAwEventAvatarAdd();
void OnAwEventAvatarChange();
void OnAwEventAvatarDelete();
void OnAwEventWorldInfo();
void OnAwEventAvatarClick();
void OnAwEventObjectClick();
void OnAwEventObjectSelect();
void OnAwEventUrl();
void OnAwEventTeleport();
void OnAwEventConsoleMessage();
void OnAwEventTerrainBegin();
void OnAwEventTerrainData();
void OnAwEventTerrainEnd();
void OnAwEventTerrainChanged();

// Callback groups, each switched on or off.
void EnableAwLoginCallback(bool on);
void EnableAwEnterCallback(bool on);
void EnableAwCitizenCallback(bool on);
void EnableAwWorldListCallbacks(bool on);
void EnableAwObjectResultCallback(bool on);
void EnableAwAddressCallback(bool on);
void EnableAwQueryHandlers(bool on);
void EnableAwTerrainCallbacks(bool on);
void EnableAwWorldEjectionCallback(bool on);
void EnableAwWorldEjectResultCallback(bool on);

}  // namespace qv
