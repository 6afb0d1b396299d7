// The central's named-game referees for chess and checkers: scripts queue
// requests, the central's tick carries them out, answers go to the sink.
// Each bot's games are its own because the script puts the bot's name and
// "/" in front of every game name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "games/game_common.h"

namespace qv {

class TqvNamedGameCentral {
 public:
  // A requester (a bot) keeps at most this many games: scripts could fill memory.
  static constexpr int kMaxGamesPerRequester = 100;
  // Requests waiting for the next tick; AddRequest refuses more.
  static constexpr int kMaxQueuedRequests = 10000;
  // A game name (the bot's name and "/" included) and a command text: far
  // above any board code, and small enough that a full queue stays small.
  static constexpr std::size_t kMaxGameNameBytes = 1024;
  static constexpr std::size_t kMaxCommandBytes = 4096;
  // Whether a request is within the two lengths above.
  static bool RequestFits(const std::string& gameName, const std::string& command) {
    return gameName.size() <= kMaxGameNameBytes && command.size() <= kMaxCommandBytes;
  }

  TqvNamedGameCentral();
  virtual ~TqvNamedGameCentral();
  TqvNamedGameCentral(const TqvNamedGameCentral&) = delete;
  TqvNamedGameCentral& operator=(const TqvNamedGameCentral&) = delete;

  // Games created from now on answer through this sink; earlier ones keep theirs.
  void SetAnswerSink(TqvGameAnswerEvent sink) { sink_ = std::move(sink); }
  // (requester, line): a CREATE refused for the requester's game limit, said
  // once until one of its games is destroyed.
  std::function<void(const std::string&, const std::string&)> OnLimit;
  // Queues one request; false (nothing queued) when the queue is full or the
  // request does not fit (RequestFits), for the caller to report.
  bool AddRequest(const std::string& requester, const std::string& gameName, const std::string& command);
  // Carries out the requests queued before the call began; those queued while
  // it runs (by an answer sink) wait for the next call. A nested call returns
  // at once.
  void ProcessRequests();
  int QueuedRequests() const { return static_cast<int>(requests_.size()); }
  // Forgets the waiting requests of a requester gone away, so none of their
  // answers reaches whoever is named that way next. Its games stay.
  void DropRequester(const std::string& requester);
  int GameCount() const { return static_cast<int>(games_.size()); }
  // Games the requester created that still exist.
  int GamesOf(const std::string& requester) const;

  // One game of the central's kind, as the central sees it.
  class TqvNamedGame {
   public:
    virtual ~TqvNamedGame() = default;
    virtual void HandleCommand(const std::string& requester, const std::string& gameName,
                               const std::string& command) = 0;
    // What "EXISTS " reports: chess half-moves, checkers moves.
    virtual std::int32_t Count() const = 0;
  };

 protected:
  virtual std::unique_ptr<TqvNamedGame> CreateGame(const TqvGameAnswerEvent& sink) const = 0;

 private:
  struct TqvGameEntry {
    std::string Creator;  // the requester that created it, for the per-requester limit
    std::unique_ptr<TqvNamedGame> Game;
  };
  void CarryOut(const std::string& line);

  std::map<std::string, TqvGameEntry> games_;  // by upper-cased name
  std::map<std::string, int> gamesByCreator_;
  // Requesters whose refused CREATE was said (see OnLimit).
  std::set<std::string> limitSaid_;
  std::deque<std::string> requests_;
  TqvGameAnswerEvent sink_;
  bool busy_ = false;
};

class TqvChessCentral : public TqvNamedGameCentral {
 protected:
  std::unique_ptr<TqvNamedGame> CreateGame(const TqvGameAnswerEvent& sink) const override;
};

class TqvCheckersCentral : public TqvNamedGameCentral {
 protected:
  std::unique_ptr<TqvNamedGame> CreateGame(const TqvGameAnswerEvent& sink) const override;
};

}  // namespace qv
