// The central's named-game referees for chess and checkers: scripts queue
// requests, the central's tick carries them out, answers go to the sink.
#pragma once

#include <functional>
#include <string>

#include "core/string_list.h"

namespace qv {

// (requester, game name, answer)
using TqvGameAnswerEvent = std::function<void(const std::string&, const std::string&, const std::string&)>;

class TqvNamedGameCentral {
 public:
  virtual ~TqvNamedGameCentral() = default;
  void SetAnswerSink(TqvGameAnswerEvent sink) { sink_ = std::move(sink); }
  void AddRequest(const std::string& requester, const std::string& gameName, const std::string& command);
  // The referees come with the games; until then requests wait in the queue.
  void ProcessRequests() {}
  int QueuedRequests() const { return requests_.Count(); }

 protected:
  TqvGameAnswerEvent sink_;
  TStringList requests_;
};

class TqvChessCentral : public TqvNamedGameCentral {};
class TqvCheckersCentral : public TqvNamedGameCentral {};

}  // namespace qv
