#include "bot/robot.h"

#include "bot/bot_central.h"
#include "link/tcp_client.h"

namespace qv {

TqvRoBot::TqvRoBot(int botNumber, TMededeling* reasonTexts, TqvBotCentral* central, TqvDialectPool* pool)
    : BotNumber(botNumber), Facilities(central), ReasonTexts(reasonTexts), DialectPool(pool) {
  if (Facilities) Facilities->PutBot(BotNumber, this);
}

TqvRoBot::~TqvRoBot() = default;

void TqvRoBot::CreateClient() { Client_ = std::make_unique<TqvClient>(); }

void TqvRoBot::Tick() {}

void TqvRoBot::GoOffline() { FirstTick = true; }

}  // namespace qv
