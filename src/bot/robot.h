// TqvRoBot: one bot of the crew — one avatar kept alive through its own SDK
// instance. Nearly everything it does happens inside its tick.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/string_list.h"

namespace qv {

class TqvBotCentral;
class TqvClient;
class TqvDialectPool;
class TMededeling;

class TqvRoBot : public TObject {
 public:
  TqvRoBot(int botNumber, TMededeling* reasonTexts, TqvBotCentral* central, TqvDialectPool* pool);
  ~TqvRoBot() override;
  TqvRoBot(const TqvRoBot&) = delete;
  TqvRoBot& operator=(const TqvRoBot&) = delete;

  void Tick();

  // The bot's TCP client, made by the settings reader.
  void CreateClient();
  TqvClient* Client() const { return Client_.get(); }

  // Going offline: a fresh first-tick setup, logged out, logs closed.
  void GoOffline();

  std::int32_t BotNumber = 0;
  std::string BotName;
  bool FirstTick = true;
  TqvBotCentral* Facilities = nullptr;
  TMededeling* ReasonTexts = nullptr;
  TqvDialectPool* DialectPool = nullptr;

 private:
  std::unique_ptr<TqvClient> Client_;
};

}  // namespace qv
