/*
 * Builds and destroys the reply record where TqvAvatar is a complete type, as its unique_ptr
 * requires.
 */
#include "people/response.h"

#include "people/avatar.h"

namespace qv {

TqvResponse::TqvResponse(std::int32_t replyMode, const std::string& text)
    : ReplyMode(replyMode), Text(text), Asker(std::make_unique<TqvAvatar>()), Values(std::make_unique<TStringList>()) {}

TqvResponse::~TqvResponse() = default;

}  // namespace qv
