// Chat actions of caretaker mode and of the world's rights lists: a caretaker
// bot gives or takes rights only after it was put into caretaker mode.
#include <string>

#include "bot/robot.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "dialogue/chat_state.h"

namespace qv {

namespace {

void EnterCaretakerMode(TqvRoBot& bot, TqvChatLine& line) {
  if (!bot.IsInWorld())
    line.Answer = AnswerPart(line, 2);
  else if (!bot.IsCaretaker())
    line.Answer = AnswerPart(line, 3);
  else if (bot.Chat->CaretakerMode)
    line.Answer = AnswerPart(line, 4);
  else
    bot.Chat->CaretakerMode = true;
}

void ExitCaretakerMode(TqvRoBot& bot, TqvChatLine& line) {
  if (bot.Chat->CaretakerMode)
    bot.Chat->CaretakerMode = false;
  else
    line.Answer = AnswerPart(line, 2);
}

// Gives (or takes) the right to every item of the argument in turn: citizen
// numbers, or "*" for everybody. The first item that is no number, or that
// the world list refuses, ends the list.
void ChangeRight(TqvRoBot& bot, TqvChatLine& line, const std::string& right, bool give) {
  if (!bot.IsInWorld()) {
    line.Answer = AnswerPart(line, 2);
    return;
  }
  if (!bot.IsCaretaker()) {
    line.Answer = AnswerPart(line, 3);
    return;
  }
  if (!bot.Chat->CaretakerMode) {
    line.Answer = AnswerPart(line, 6);
    return;
  }
  line.Answer = AnswerPart(line, 1);
  int counted = 0;
  std::string rest = Trim(line.Argument);
  while (!rest.empty()) {
    std::string item;
    SplitAtAnyChar(rest, " ,", rest, item);
    item = Trim(item);
    rest = Trim(rest);
    ++counted;
    std::int32_t citizen = -1;
    if (item != "*" && (!TryStrToInt(item, citizen) || citizen < 0)) {
      if (--counted == 0) line.Answer = AnswerPart(line, 4);
      break;
    }
    if (!(give ? bot.GrantRight(citizen, right) : bot.RevokeRight(citizen, right))) {
      line.Answer = --counted > 0 ? line.Answer + ". " + AnswerPart(line, 5) : AnswerPart(line, 5);
      break;
    }
    line.Answer += (counted == 1 ? " " : ", ") + item;
  }
}

}  // namespace

void AddCaretakerActions(TqvChatActionTable& table) {
  table.Add("{do_enter_caretakermode}", EnterCaretakerMode);
  table.Add("{do_exit_caretakermode}", ExitCaretakerMode);
  static const struct {
    const char* word;  // after "{do_give_" and "{do_take_"
    const char* right;
  } kRights[] = {{"bots}", "BotsRight"},
                 {"build}", "BuildRight"},
                 {"eject}", "EjectRight"},
                 {"eminentdomain}", "EminentDomainRight"},
                 {"enter}", "EnterRight"},
                 {"publicspeaker}", "PublicSpeakerRight"},
                 {"speak}", "SpeakRight"},
                 {"specialobjects}", "SpecialObjectsRight"},
                 {"specialcommands}", "SpecialCommandsRight"}};
  for (const auto& row : kRights) {
    const std::string right = row.right;
    table.Add(std::string("{do_give_") + row.word,
              [right](TqvRoBot& bot, TqvChatLine& line) { ChangeRight(bot, line, right, true); });
    table.Add(std::string("{do_take_") + row.word,
              [right](TqvRoBot& bot, TqvChatLine& line) { ChangeRight(bot, line, right, false); });
  }
}

}  // namespace qv
