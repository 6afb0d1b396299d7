// TqvResponse: the reply record of work that finishes later (a web download,
// a teleport, a trivia load started from chat): how and to whom the answer
// goes once the work is done, and the answer texts as name=value lines
// ("ok=...", "error=..."). It travels as the request's context object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/string_list.h"

namespace qv {

class TqvAvatar;

class TqvResponse : public TObject {
 public:
  explicit TqvResponse(std::int32_t replyMode = 0, const std::string& text = std::string());
  ~TqvResponse() override;
  TqvResponse(const TqvResponse&) = delete;
  TqvResponse& operator=(const TqvResponse&) = delete;

  const std::string& GetText() const { return Text; }

  // The chat type of the line that asked.
  std::int32_t ReplyMode = 0;
  // The asker's name.
  std::string Text;
  // A copy of the asker's record (cleared when there was none).
  std::unique_ptr<TqvAvatar> Asker;
  std::unique_ptr<TStringList> Values;
};

}  // namespace qv
