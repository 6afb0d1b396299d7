// TqvHearingFacts: the answers a line heard needs that change seldom, kept in
// one cache line of the bot by the objects they come from, where they change.
#pragma once

#include "people/owner_facts.h"

namespace qv {

struct alignas(64) TqvHearingFacts {
  TqvOwnerFacts Owner;
  // The trivia game takes answers (its Playing state).
  bool TriviaPlaying = false;
};

}  // namespace qv
