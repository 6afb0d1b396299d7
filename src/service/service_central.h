// The service module's view of the bot central and its crew: what going
// online and offline, tearing down and the main loop ask of them. The bot
// central implements it; tests fill it with a double.
#pragma once

namespace qv {

class TqvServiceCentral {
 public:
  virtual ~TqvServiceCentral() = default;

  // BotCount + 5; only the first SlotCount() - 5 slots are ticked.
  virtual int SlotCount() const = 0;
  virtual bool HasBot(int slot) const = 0;

  // One round of the central's facilities (it pumps the SDK with aw_wait(0)).
  virtual void Tick() = 0;
  // One tick of the bot in the slot.
  virtual void TickBot(int slot) = 0;

  // The TCP link: the central's server listener and the bots' own clients.
  virtual int ServerPort() const = 0;
  virtual void OpenServerListener(int port) = 0;
  virtual void CloseServerListener() = 0;
  // Connects the bot's client when it has a host, a port above 0 and a login.
  virtual void ConnectBotClient(int slot) = 0;
  virtual void DisconnectBotClient(int slot) = 0;
  virtual void DisconnectCentralClient() = 0;

  // The central's technical log on or off.
  virtual void SetTecLogOn(bool on) = 0;

  // Going offline for one bot: fresh first-tick setup, logged out (its SDK
  // instance released), its three logs closed.
  virtual void TakeBotOffline(int slot) = 0;
  // Empties the slot before the service frees its bot.
  virtual void ClearSlot(int slot) = 0;
};

}  // namespace qv
