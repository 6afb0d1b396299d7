// TqvChessGame: one chess game under a name. It checks every move a side
// sends against the rules, records it, detects check, mate, stalemate and
// bare kings, and answers each command through the answer sink with lines a
// script can redraw the board from. Whoever sends for a side is that side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "games/game_common.h"

namespace qv {

class TqvChessGame {
 public:
  // Piece values; the trailing 0 flags a king, rook or pawn that has not
  // moved, which is what castling and the double step test.
  enum Piece : std::uint8_t {
    kEmpty = 0,
    WK0 = 1, WK = 2, WQ = 3, WB = 4, WN = 5, WR0 = 6, WR = 7, WP0 = 8, WP = 9,
    BK0 = 10, BK = 11, BQ = 12, BB = 13, BN = 14, BR0 = 15, BR = 16, BP0 = 17, BP = 18,
  };
  enum State : std::uint8_t {
    kPlaying = 1,
    kWhiteInCheck = 2,
    kBlackInCheck = 3,
    kDraw = 4,
    kWhiteAbandoned = 5,
    kBlackAbandoned = 6,
    kBlackMated = 7,
    kWhiteMated = 8,
  };

  explicit TqvChessGame(TqvGameAnswerEvent sink);

  // Carries out one command (CLEAR, SET, SCAN, PSCAN, ABANDON, MOVE) and
  // answers through the sink; nothing at all happens without a sink.
  void HandleCommand(const std::string& requester, const std::string& gameName, const std::string& command);
  void NewGame();
  std::string GetBoardCode() const;
  // Loads a board code without judging the position; a malformed code leaves
  // a new game and answers false.
  bool SetBoardCode(const std::string& code);

  std::int32_t PlyCount() const { return pos_.Ply; }
  int GetState() const { return pos_.State; }
  // kEmpty off the board.
  std::uint8_t PieceAt(int file, int rank) const;

  // ---- the move generator behind the mate and stalemate search ------------------
  // Exposed for perft counts in tests and benchmarks; the referee itself only
  // asks whether a legal move exists.
  struct TqvChessMove {
    int FromFile = 0, FromRank = 0, ToFile = 0, ToRank = 0;
    char Promotion = 0;  // 'Q', 'R', 'B' or 'N' for a pawn reaching the last rank
  };
  // Every move of the side to move that passes the full move test, in the
  // search's order. A promotion is listed once per piece with everyPromotion,
  // else once as a queen, as the search tries it.
  std::vector<TqvChessMove> LegalMoves(bool everyPromotion);
  // Plays the move as MOVE does, without answers: false (nothing changed)
  // when the move is refused.
  bool PlayLegalMove(const TqvChessMove& move);
  // Everything a move changes, for taking moves back.
  struct TqvChessPosition {
    std::uint8_t Board[64] = {};
    std::int32_t Ply = 0;
    std::uint8_t State = kPlaying;
    std::int32_t DoubleStepFile = 0, DoubleStepRank = 0, DoubleStepPly = 0;
    std::uint8_t DoubleStepPawn = kEmpty;
  };
  TqvChessPosition SavePosition() const { return pos_; }
  void RestorePosition(const TqvChessPosition& position) { pos_ = position; }

 private:
  // What a tried move did, for the game record and the move line.
  struct TqvMoveOutcome {
    std::uint8_t Mover = kEmpty;
    std::uint8_t Captured = kEmpty;  // the castling rook when castling
    std::uint8_t Promoted = kEmpty;
    int Castling = 0;  // 1 towards the a-file, 2 towards the h-file
    int RookFromFile = 0, RookToFile = 0;
    bool EnPassant = false;
    int TakenFile = 0, TakenRank = 0;
    bool GivesCheck = false;
  };

  std::uint8_t At(int file, int rank) const { return pos_.Board[(rank - 1) * 8 + (file - 1)]; }
  void Put(int file, int rank, std::uint8_t piece) { pos_.Board[(rank - 1) * 8 + (file - 1)] = piece; }
  bool WhiteToMove() const { return (pos_.Ply & 1) == 0; }
  bool GameOver() const { return pos_.Ply > 0 && pos_.State >= kDraw; }
  // Whether MOVE and ABANDON are refused with NO_GAME: the game is over or its
  // count is full. The legal-move search asks GameOver only, so a full count
  // never makes a position look like stalemate.
  bool NoGame() const { return GameOver() || GameCountFull(pos_.Ply); }

  // The full move test: the move is made on the board; the caller restores
  // the position when the answer is not 0 (a reason of the move line).
  int TryMove(int fromFile, int fromRank, int toFile, int toRank, std::uint8_t promoted, TqvMoveOutcome& out);
  bool TryCastling(bool white, int toFile, TqvMoveOutcome& out);
  bool PathClear(int fromFile, int fromRank, int toFile, int toRank) const;
  bool IsAttacked(int file, int rank, bool byWhite) const;
  // Whether any king of that side is attacked; present tells whether it has one.
  bool KingAttacked(bool white, bool& present) const;
  // Calls visit for each legal move of the side to move until it answers false;
  // true when it was stopped.
  template <class Visit>
  bool ForEachLegalMove(bool everyPromotion, Visit&& visit);
  bool HasLegalMove();
  // The state after a half-move, with the ply count already counted on.
  void WorkOutState(bool check);
  // The test of a SET position as if its last half-move had just been played.
  bool AcceptSetPosition();

  // MOVE: the move test and its answers.
  void PlayMove(const TqvGameCommand& command, const TqvGameAnswers& answer);
  void Abandon(const std::string& side, const TqvGameAnswers& answer);

  TqvChessPosition pos_;
  TqvGameAnswerEvent sink_;
};

}  // namespace qv
