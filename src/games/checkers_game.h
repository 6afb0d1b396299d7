// tqvCheckersGame: one checkers (draughts) game under a name, driven by
// clicks as a visitor clicks pieces and squares in the world: first a piece,
// then where it goes. It enforces the rules (men forward, kings both ways,
// compulsory capture, a multi-capture finished by the same piece, a crowned
// man's move ends), says what each side must do next, decides the winner and
// answers with lines that let a script move the piece objects.
#pragma once

#include <cstdint>
#include <string>

#include "games/game_common.h"

namespace qv {

class tqvCheckersGame {
 public:
  enum Piece : std::uint8_t { kEmpty = 0, RP = 1, RK = 2, WP = 3, WK = 4 };
  // Players: R (0) moves up the board and first, W (1) moves down.
  enum Player : int { kR = 0, kW = 1, kNobody = 2 };
  enum Result : std::uint8_t {
    kNewGame = 0,
    kPlaying = 1,
    kRAbandoned = 3,
    kWAbandoned = 4,
    kRWon = 5,
    kWWon = 6,
  };
  // What a player must do next (PlayerStatus).
  enum Status : int { kOutOfTurn = 0, kMustJumpMore = 1, kMustCapture = 2, kMustMove = 3, kGameOver = 4 };

  explicit tqvCheckersGame(TqvGameAnswerEvent sink);

  // Carries out one command (CLEAR, SET, SCAN, PSCAN, CLICK, ABANDON) and
  // answers through the sink; nothing at all happens without a sink.
  void HandleCommand(const std::string& requester, const std::string& gameName, const std::string& command);
  void NewGame();
  std::string GetBoardCode() const;
  // A malformed code leaves a new game and answers false.
  bool SetBoardCode(const std::string& code);
  // Working out the status is what records a win, so it may change the result.
  int PlayerStatus(int player);
  // One click of the player on the square; the click's answers without the
  // SCANNED line that CLICK adds.
  void Click(const std::string& requester, const std::string& gameName, int player, int file, int rank);

  std::int32_t MoveCount() const { return moveCount_; }
  int GetResult() const { return result_; }
  // kEmpty off the board.
  std::uint8_t PieceAt(int file, int rank) const;
  int JumpingPlayer() const { return jumping_; }
  int ChoosingPlayer() const { return choosing_; }
  // The chosen piece's square, which is the jumping square during a multi-capture.
  int ChosenFile() const { return chosenFile_; }
  int ChosenRank() const { return chosenRank_; }

 private:
  static int Index(int file, int rank) { return (rank - 1) * 8 + (file - 1); }
  std::uint8_t At(int file, int rank) const { return board_[Index(file, rank)]; }
  void Put(int file, int rank, std::uint8_t piece) { board_[Index(file, rank)] = piece; }
  int ToMove() const { return (moveCount_ & 1) ? kW : kR; }
  bool JumpShows() const { return result_ < kRAbandoned && moveCount_ > 0 && jumping_ == ToMove(); }

  bool CanCaptureFrom(int file, int rank) const;
  bool CanStepFrom(int file, int rank) const;
  // Tests a capture from (cf, cr) to (sf, sr) for the player; reason is the refusal.
  bool TestCapture(int player, int cf, int cr, int sf, int sr, std::string& reason) const;
  void Capture(int player, int cf, int cr, int sf, int sr, bool jumping, const TqvGameAnswers& answer);
  void Step(int player, int cf, int cr, int sf, int sr, const TqvGameAnswers& answer);
  void EndMove(const TqvGameAnswers& answer);
  void Abandon(int player, const TqvGameAnswers& answer);
  // The answer to a request that would play on in a finished game, by its result.
  void AnswerNoGame(const TqvGameAnswers& answer) const;

  std::uint8_t board_[64] = {};
  std::uint8_t shadow_[64] = {};
  std::int32_t moveCount_ = 0;
  std::uint8_t result_ = kNewGame;
  TqvGameAnswerEvent sink_;
  int jumping_ = kNobody;
  int choosing_ = kNobody;
  int chosenFile_ = 0, chosenRank_ = 0;
};

}  // namespace qv
