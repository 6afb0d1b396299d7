#include "dialogue/chat_state.h"

#include "dialogue/chat_actions.h"

namespace qv {

TqvChatState::TqvChatState() : Actions(&ChatActions()) {}

}  // namespace qv
