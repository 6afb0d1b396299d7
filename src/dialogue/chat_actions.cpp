#include "dialogue/chat_actions.h"

#include <stdexcept>
#include <utility>

#include "dialogue/chat_action_rules.h"

namespace qv {

void TqvChatActionTable::Add(const std::string& word, TqvChatAction action) {
  if (word.empty() || index_.count(word) != 0) throw std::logic_error("chat action word added twice: " + word);
  index_[word] = words_.size();
  words_.push_back(word);
  actions_.push_back(std::move(action));
}

bool TqvChatActionTable::Run(const std::string& word, TqvRoBot& bot, TqvChatLine& line) const {
  auto it = index_.find(word);
  if (it == index_.end()) return false;
  const TqvChatAction& action = actions_[it->second];
  if (action) action(bot, line);
  return true;
}

const TqvChatActionTable& ChatActions() {
  static const TqvChatActionTable table = [] {
    TqvChatActionTable t;
    // The families add their words here, in this order: chat modes, language
    // and visibility; recorded message and repetition; obedience and look-ups;
    // caretaker grants; trivia, downloads and avatar actions; stepping and
    // turning; wander and blimp; follow settings; locating and calling;
    // ejection and warps; looking and position reports; logs and position
    // lists; then position lists and scripts, survey, building, speakers and
    // music, and the link.
    AddChatModeActions(t);
    AddMessageActions(t);
    AddObedienceActions(t);
    AddCaretakerActions(t);
    AddWorkAndAvatarActions(t);
    AddSteppingActions(t);
    AddWanderAndBlimpActions(t);
    AddFollowSettingActions(t);
    AddFollowActions(t);
    AddModerationActions(t);
    AddLookingActions(t);
    AddLogAndPositionListActions(t);
    AddPositionListActions(t);
    AddSurveyActions(t);
    AddBuildingActions(t);
    AddMusicActions(t);
    AddConnectActions(t);
    return t;
  }();
  return table;
}

}  // namespace qv
