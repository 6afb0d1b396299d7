// Where a reply in the running event goes: the channel the event came on and
// the person to answer there. Shared by the single-line replies and the
// text-block replies, which choose their channel from the same events.
#pragma once

#include <cstdint>

namespace qv {

class TqvAvatar;
class TqvScriptCall;

enum class TqvReplyChannel : std::uint8_t {
  None,      // the main body, or an event that has nobody to answer
  World,     // said, whispered or sent as a console message to the person
  CrewBot,   // a line to the crew bot that is the person
  Database,  // an "Answer," report line to the outbox
  Client,    // a line to the TCP client named by the person
  Log,       // the bot's own log (the user interface's chat)
};

struct TqvReplyRoute {
  TqvReplyChannel Channel = TqvReplyChannel::None;
  const TqvAvatar* Person = nullptr;  // World, CrewBot and Client
  bool FromChat = false;              // World: the event is a chat line
  bool Aloud = false;                 // World: that line was heard aloud
};

TqvReplyRoute FindReplyRoute(TqvScriptCall& c);

}  // namespace qv
