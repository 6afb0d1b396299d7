// Chat actions of the bot's chat modes: the chat partner, comments on avatar
// clicks, whom the bot listens to, definitions, the language it speaks, and
// whether it is seen in the world.
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_state.h"

namespace qv {

namespace {

void ChattingOn(TqvRoBot& bot, TqvChatLine& line) {
  const std::string& key = line.Speaker.Key;
  if (line.BossStanding) bot.SetChatPartnerKey(key);
  if (bot.ChatPartnerKey() != key || bot.Facilities == nullptr) return;
  // A person chats with one bot of the crew at a time.
  for (int slot = 0; slot < bot.Facilities->SlotCount(); ++slot) {
    if (slot == bot.BotNumber) continue;
    TqvRoBot* other = bot.Facilities->BotBySlot(slot);
    if (other && other->ChatPartnerKey() == key) other->SetChatPartnerKey("");
  }
}

void ChattingOff(TqvRoBot& bot, TqvChatLine& line) {
  if (line.BossStanding && bot.ChatPartnerKey() == line.Speaker.Key) bot.SetChatPartnerKey("");
}

void Define(TqvRoBot& bot, TqvChatLine& line) {
  std::string word = line.Argument;
  if (word.empty()) {
    line.Answer = "?";
    return;
  }
  std::string definition;
  bot.Language->LookupDefine(word, definition);
  if (definition.empty()) {
    line.Answer = ReplaceAll(AnswerPart(line, 0), "{define}", EscapeVisitorText(word));
    return;
  }
  // The word found is the dialect's own spelling.
  std::string answer = ReplaceAll(AnswerPart(line, 1), "{define}", EscapePlainText(word));
  line.Answer = answer.find("{defined}") != std::string::npos
                    ? ReplaceAll(answer, "{defined}", EscapePlainText(definition))
                    : EscapePlainText(definition);
}

void ChangeLanguage(TqvRoBot& bot, TqvChatLine& line) {
  const std::string& title = line.Argument;
  if (title.empty() || !bot.Language->DialectExists(title)) {
    line.Answer = "?";
    return;
  }
  bot.Language->ChangeDialect(title);
}

void ChatVanish(TqvRoBot& bot, TqvChatLine&) {
  if (bot.IsVisible()) {
    // Leave the world, and enter it again unseen a second later.
    bot.ExpelRequest = true;
    bot.ScheduleApply(true, BotStateWorldInvisible, VrtNow() + 1.0 / 86400.0);
  } else if (bot.TargetState->GetLevel() == BotStateWorldVisible) {
    bot.TargetState->SetLevel(BotStateWorldInvisible);
  }
  bot.StopMotion();
}

void ChatMaterialise(TqvRoBot& bot, TqvChatLine&) {
  MakeVisible(bot);
  if (bot.IsInWorld()) SendPosition(bot);
}

}  // namespace

void AddChatModeActions(TqvChatActionTable& table) {
  table.Add("{do_chatting_on}", ChattingOn);
  table.Add("{do_chatting_off}", ChattingOff);
  table.Add("{do_avatar_click_on}", [](TqvRoBot& bot, TqvChatLine&) { bot.Chat->AvatarClickComments = true; });
  table.Add("{do_avatar_click_off}", [](TqvRoBot& bot, TqvChatLine&) { bot.Chat->AvatarClickComments = false; });
  table.Add("{do_listen_to_all}", [](TqvRoBot& bot, TqvChatLine&) { bot.SetLimitedHear(false); });
  table.Add("{do_listen_to_boss}", [](TqvRoBot& bot, TqvChatLine&) { bot.SetLimitedHear(true); });
  table.Add("{do_define}", Define);
  table.Add("{do_change_language}", ChangeLanguage);
  table.Add("{do_vanish}", ChatVanish);
  table.Add("{do_materialise}", ChatMaterialise);
}

}  // namespace qv
