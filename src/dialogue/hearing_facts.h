// TqvHearingFacts: the answers a line heard needs that change seldom, kept
// among the bot's round-read fields by the objects they come from, where they change.
#pragma once

#include <cstdint>

#include "people/owner_facts.h"

namespace qv {

// Who holds the world rights every line heard or said asks about, as the
// world attributes held them at a change count: everyone, no one, or only
// some (then the language is asked for the number).
struct TqvRightScopes {
  enum Scope : std::int8_t { kSome = -1, kNobody = 0, kEveryone = 1 };
  enum Right { kPublicSpeaker, kSpeak, kRights };
  std::uint64_t changes = 0;
  bool known = false;
  Scope scope[kRights] = {kSome, kSome};

  bool Holds(std::uint64_t atChanges) const { return known && changes == atChanges; }
};

struct TqvHearingFacts {
  TqvOwnerFacts Owner;
  // The trivia game takes answers (its Playing state).
  bool TriviaPlaying = false;
  // The bot's logs that are on (kLogsChat, kLogsTec, kLogsFull), kept by the
  // bot as it switches them: each line heard goes to the chat and full logs.
  std::uint8_t LogsOn = 0;
  static constexpr std::uint8_t kLogsChat = 1, kLogsTec = 2, kLogsFull = 4;
  // The bad-word list was last read for an empty file name: it is empty.
  // Setting a file name clears it.
  bool NoBadWords = false;
  // The bot has a chat partner (TqvRoBot::ChatPartnerKey).
  bool ChatPartner = false;
  // Chat lines being handled inside one another.
  std::int32_t LineDepth = 0;
  // Kept as they are asked for (TqvRoBot::HoldsKeptRight).
  mutable TqvRightScopes Rights;
};

}  // namespace qv
