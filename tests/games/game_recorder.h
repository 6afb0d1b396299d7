// Collects the answer lines of a referee and plays commands into it.
#pragma once

#include <string>
#include <vector>

#include "games/game_common.h"

namespace qv::testing_games {

struct Recorder {
  std::vector<std::string> lines;
  std::string lastRequester, lastGame;
  TqvGameAnswerEvent Sink() {
    return [this](const std::string& requester, const std::string& game, const std::string& line) {
      lastRequester = requester;
      lastGame = game;
      lines.push_back(line);
    };
  }
  // The lines one command answered.
  template <class Game>
  std::vector<std::string> Run(Game& game, const std::string& command) {
    lines.clear();
    game.HandleCommand("0", "Guide/g", command);
    return lines;
  }
};

using Lines = std::vector<std::string>;

}  // namespace qv::testing_games
