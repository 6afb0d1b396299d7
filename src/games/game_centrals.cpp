#include "games/game_centrals.h"

#include "core/text.h"

namespace qv {

void TqvNamedGameCentral::AddRequest(const std::string& requester, const std::string& gameName,
                                     const std::string& command) {
  requests_.Add(UrlEncode(requester) + " " + UrlEncode(gameName) + " " + command);
}

}  // namespace qv
