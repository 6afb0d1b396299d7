/*
 * Builds and destroys the state where TqvResponse is complete, as its unique_ptr needs.
 */
#include "dialogue/chat_state.h"

#include "dialogue/chat_actions.h"
#include "people/response.h"

namespace qv {

TqvChatState::TqvChatState() : Actions(&ChatActions()) {}

TqvChatState::~TqvChatState() = default;

}  // namespace qv
