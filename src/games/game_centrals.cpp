/*
 * Keeps a table of named games and feeds them text commands from a queue. AddRequest packs
 * requester, game name and command into one line; ProcessRequests takes the lines in order, and
 * CarryOut unpacks each and creates, tests, destroys or forwards to the game. The games sit behind
 * a small interface, and the chess and checkers centrals supply theirs through CreateGame. The
 * tally of games per creator is kept beside the table, so the two have to change together.
 */
#include "games/game_centrals.h"

#include <algorithm>

#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "games/checkers_game.h"
#include "games/chess_game.h"

namespace qv {

namespace {

// Lets the central hold either game class through one interface, though the two share no base
// class. Count is specialised for each because they name their counters differently.
template <class Game>
class TqvHeldGame : public TqvNamedGameCentral::TqvNamedGame {
 public:
  explicit TqvHeldGame(const TqvGameAnswerEvent& sink) : game_(sink) {}
  void HandleCommand(const std::string& requester, const std::string& gameName,
                     const std::string& command) override {
    game_.HandleCommand(requester, gameName, command);
  }
  std::int32_t Count() const override;

 private:
  Game game_;
};

template <>
std::int32_t TqvHeldGame<TqvChessGame>::Count() const {
  return game_.PlyCount();
}
template <>
std::int32_t TqvHeldGame<tqvCheckersGame>::Count() const {
  return game_.MoveCount();
}

}  // namespace

TqvNamedGameCentral::TqvNamedGameCentral() = default;
TqvNamedGameCentral::~TqvNamedGameCentral() = default;

bool TqvNamedGameCentral::AddRequest(const std::string& requester, const std::string& gameName,
                                     const std::string& command) {
  if (QueuedRequests() >= kMaxQueuedRequests || !RequestFits(gameName, command)) return false;
  // Encoding the two names keeps a space in them from being taken for a separator. The command
  // goes last and unencoded, so it may contain spaces.
  requests_.push_back(UrlEncode(requester) + " " + UrlEncode(gameName) + " " + command);
  return true;
}

void TqvNamedGameCentral::ProcessRequests() {
  // A sink that calls back in here while a game is answering returns at once; Release clears the
  // flag however the function is left.
  if (busy_) return;
  busy_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{busy_};
  // Only what was queued before this call: a sink answering every answer with a
  // new request would otherwise hold the service thread for ever.
  for (size_t n = requests_.size(); n > 0 && !requests_.empty(); --n) {
    std::string line = std::move(requests_.front());
    requests_.pop_front();
    CarryOut(line);
  }
}

void TqvNamedGameCentral::DropRequester(const std::string& requester) {
  // The space belongs to the prefix, so dropping Ann leaves the requests of Anna queued.
  const std::string head = UrlEncode(requester) + " ";
  requests_.erase(std::remove_if(requests_.begin(), requests_.end(),
                                 [&head](const std::string& line) { return line.compare(0, head.size(), head) == 0; }),
                  requests_.end());
}

int TqvNamedGameCentral::GamesOf(const std::string& requester) const {
  auto it = gamesByCreator_.find(requester);
  return it == gamesByCreator_.end() ? 0 : it->second;
}

void TqvNamedGameCentral::CarryOut(const std::string& line) {
  std::string rest, word;
  SplitAtFirst(line, " ", rest, word, 0);
  const std::string requester = UrlDecode(word);
  SplitAtFirst(rest, " ", rest, word, 0);
  const std::string gameName = UrlDecode(word);
  const std::string command = Trim(rest);
  // Game names are matched without regard to case, but answers repeat the name as it was sent.
  const std::string key = UpperCase(gameName);
  auto answer = [&](const std::string& text) {
    if (sink_) sink_(requester, gameName, text);
  };

  auto found = games_.find(key);
  if (found != games_.end()) {
    if (command == "CREATE" || command == "TEST") {
      answer("EXISTS " + IntToStr(found->second.Game->Count()));
    } else if (command == "DESTROY") {
      // The tally belongs to the creator, who need not be the requester. It must be settled before
      // the erase, which ends the life of found. Forgetting limitSaid_ lets the limit be reported
      // again next time.
      limitSaid_.erase(found->second.Creator);
      if (--gamesByCreator_[found->second.Creator] <= 0) gamesByCreator_.erase(found->second.Creator);
      games_.erase(found);
      answer("DESTROYED");
    } else {
      // The entry may not go away while its game answers: requests never nest.
      found->second.Game->HandleCommand(requester, gameName, command);
    }
    return;
  }
  if (command == "TEST") {
    answer("NULL");
  } else if (command == "CREATE" && GamesOf(requester) < kMaxGamesPerRequester) {
    games_[key] = TqvGameEntry{requester, CreateGame(sink_)};
    ++gamesByCreator_[requester];
    answer("CREATED");
  } else if (command == "CREATE") {
    // The script hears only UNKNOWN; why is said once, not at every try.
    if (OnLimit && limitSaid_.insert(requester).second)
      OnLimit(requester, Format("game %s not created: %d games are open already, the most one bot may keep; "
                                "further games are refused until one is destroyed",
                                QuotedForReport(gameName), kMaxGamesPerRequester));
    answer("UNKNOWN");
  } else {
    answer("UNKNOWN");
  }
}

std::unique_ptr<TqvNamedGameCentral::TqvNamedGame> TqvChessCentral::CreateGame(const TqvGameAnswerEvent& sink) const {
  return std::make_unique<TqvHeldGame<TqvChessGame>>(sink);
}

std::unique_ptr<TqvNamedGameCentral::TqvNamedGame> TqvCheckersCentral::CreateGame(
    const TqvGameAnswerEvent& sink) const {
  return std::make_unique<TqvHeldGame<tqvCheckersGame>>(sink);
}

}  // namespace qv
