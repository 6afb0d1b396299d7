#include "games/chess_game.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "game_recorder.h"

namespace qv {
namespace chess_game_test {
namespace {

using testing_games::Lines;
using testing_games::Recorder;

const std::string kStartCode =
    "0;a1 WR0,b1 WN,c1 WB,d1 WQ,e1 WK0,f1 WB,g1 WN,h1 WR0,"
    "a2 WP0,b2 WP0,c2 WP0,d2 WP0,e2 WP0,f2 WP0,g2 WP0,h2 WP0,"
    "a7 BP0,b7 BP0,c7 BP0,d7 BP0,e7 BP0,f7 BP0,g7 BP0,h7 BP0,"
    "a8 BR0,b8 BN,c8 BB,d8 BQ,e8 BK0,f8 BB,g8 BN,h8 BR0";

class ChessGameTest : public ::testing::Test {
 protected:
  Lines Run(const std::string& command) { return rec_.Run(game_, command); }
  // Plays "from to" pairs, each of which must be accepted.
  void Play(std::initializer_list<const char*> moves) {
    for (const char* m : moves) {
      Lines l = Run(std::string("MOVE ") + m);
      ASSERT_EQ(l.size(), 2u) << m << ": " << (l.empty() ? "" : l[0]);
    }
  }
  Recorder rec_;
  TqvChessGame game_{rec_.Sink()};
};

TEST_F(ChessGameTest, AnswersOfTheMainMovesAreExact) {
  EXPECT_EQ(Run("MOVE e2 e4"), (Lines{"CODE 1. WP e2-e4", "1 W MOVE E2 E4,1 W NEXT B"}));
  EXPECT_EQ(rec_.lastRequester, "0");
  EXPECT_EQ(rec_.lastGame, "Guide/g");

  game_.NewGame();
  Play({"e2 e4", "e7 e5", "g1 f3", "b8 c6", "f1 c4", "g8 f6", "d2 d3", "f8 c5"});
  EXPECT_EQ(Run("MOVE e1 g1"), (Lines{"CODE 9. WK e1-g1 x WR O-O", "9 W MOVE E1 G1,9 W MOVE H1 F1,9 W NEXT B"}));

  game_.NewGame();
  Play({"e2 e4", "a7 a6", "e4 e5", "d7 d5"});
  EXPECT_EQ(Run("MOVE e5 d6"), (Lines{"CODE 5. WP e5-d6 x BP e.p.", "5 W MOVE E5 D6,5 W DELETE D5,5 W NEXT B"}));
  EXPECT_EQ(game_.PieceAt(4, 5), TqvChessGame::kEmpty);

  game_.NewGame();
  Play({"f2 f3", "e7 e5", "g2 g4"});
  EXPECT_EQ(Run("MOVE d8 h4"), (Lines{"CODE 4. BQ d8-h4 ++", "4 B MOVE D8 H4,4 B MATE W,4 B NEXT W"}));
  EXPECT_EQ(game_.GetState(), TqvChessGame::kWhiteMated);
  EXPECT_EQ(Run("MOVE e2 e4"), (Lines{"5 W ERROR NO_GAME"}));

  EXPECT_EQ(Run("SET 10;g5 WQ,f7 WK,h8 BK"), (Lines{"XSCANNED 10;g5 WQ,f7 WK,h8 BK"}));
  EXPECT_EQ(Run("MOVE g5 g6"), (Lines{"CODE 11. WQ g5-g6 =", "11 W MOVE G5 G6,11 W DRAW,11 W NEXT B"}));
  EXPECT_EQ(Run("SCAN"), (Lines{"SCANNED 11,*;g6 WQ,f7 WK,h8 BK"}));
}

TEST_F(ChessGameTest, CheckMateAndBareKings) {
  EXPECT_EQ(Run("SET 12;e7 WP,a1 WK,h8 BK,h1 BR"), (Lines{"XSCANNED 12;a1 WK,h1 BR,e7 WP,h8 BK", "CHECK W"}));
  EXPECT_EQ(Run("MOVE e7 e8 Q"), (Lines{"13 W ERROR FORBIDDEN_KING_IN_CHECK"}));
  EXPECT_EQ(Run("MOVE a1 b2"), (Lines{"CODE 13. WK a1-b2", "13 W MOVE A1 B2,13 W NEXT B"}));
  EXPECT_EQ(Run("MOVE h1 h2"), (Lines{"CODE 14. BR h1-h2 +", "14 B MOVE H1 H2,14 B CHECK W,14 B NEXT W"}));
  EXPECT_EQ(game_.GetState(), TqvChessGame::kWhiteInCheck);
  EXPECT_EQ(Run("MOVE b2 c3"), (Lines{"CODE 15. WK b2-c3", "15 W MOVE B2 C3,15 W NEXT B"}));
  EXPECT_EQ(Run("MOVE h8 g8"), (Lines{"CODE 16. BK h8-g8", "16 B MOVE H8 G8,16 B NEXT W"}));
  // A promotion without a piece is refused before anything else is judged.
  EXPECT_EQ(Run("MOVE e7 e8"), (Lines{"17 W ERROR FIGURE_REQUIRED"}));
  EXPECT_EQ(Run("MOVE e7 e8 wq"), (Lines{"CODE 17. WP e7-e8 > WQ +", "17 W MOVE E7 E8 WQ,17 W CHECK B,17 W NEXT B"}));
  EXPECT_EQ(game_.GetState(), TqvChessGame::kBlackInCheck);

  // Black mated on an odd ply.
  game_.NewGame();
  Play({"e2 e4", "e7 e5", "f1 c4", "b8 c6", "d1 h5", "g8 f6"});
  EXPECT_EQ(Run("MOVE h5 f7"), (Lines{"CODE 7. WQ h5-f7 x BP ++", "7 W MOVE H5 F7,7 W MATE B,7 W NEXT B"}));
  EXPECT_EQ(game_.GetState(), TqvChessGame::kBlackMated);
  EXPECT_EQ(Run("MOVE e8 f7"), (Lines{"8 B ERROR NO_GAME"}));

  // King takes the last rook: king against king is a draw.
  EXPECT_EQ(Run("SET 22;d2 WK,e1 BR,g7 BK"), (Lines{"XSCANNED 22;e1 BR,d2 WK,g7 BK"}));
  EXPECT_EQ(Run("MOVE d2 e1"), (Lines{"CODE 23. WK d2-e1 x BR =", "23 W MOVE D2 E1,23 W DRAW,23 W NEXT B"}));
  EXPECT_EQ(Run("MOVE g7 g6"), (Lines{"24 B ERROR NO_GAME"}));
}

TEST_F(ChessGameTest, BlackPromotionTakesBlacksColourWhateverTheWord) {
  ASSERT_EQ(Run("SET 1;h2 WK,a2 BP,h8 BK"), (Lines{"XSCANNED 1;a2 BP,h2 WK,h8 BK"}));
  EXPECT_EQ(Run("MOVE a2 a1 K"), (Lines{"2 B ERROR FIGURE_REQUIRED"}));
  EXPECT_EQ(Run("MOVE a2 a1 Q"), (Lines{"CODE 2. BP a2-a1 > BQ", "2 B MOVE A2 A1 BQ,2 B NEXT W"}));
  EXPECT_EQ(game_.PieceAt(1, 1), TqvChessGame::BQ);
  // A promoting capture names no captured piece; a promoted rook counts as moved.
  ASSERT_EQ(Run("SET 1;h2 WK,b2 BP,a1 WN,h8 BK"), (Lines{"XSCANNED 1;a1 WN,b2 BP,h2 WK,h8 BK"}));
  EXPECT_EQ(Run("MOVE b2 a1 WR"), (Lines{"CODE 2. BP b2-a1 > BR", "2 B MOVE B2 A1 BR,2 B NEXT W"}));
  EXPECT_EQ(game_.PieceAt(1, 1), TqvChessGame::BR);
}

TEST_F(ChessGameTest, RefusedMovesNameTheirReasonAndChangeNothing) {
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"MOVE z2 e4", "1 W ERROR INVALID_SOURCE"},
      {"MOVE e9 e4", "1 W ERROR INVALID_SOURCE"},
      {"MOVE e2", "1 W ERROR INVALID_DESTINATION"},
      {"MOVE e2 e0", "1 W ERROR INVALID_DESTINATION"},
      {"MOVE e4 e5", "1 W ERROR INVALID_SOURCE"},
      {"MOVE e7 e5", "1 W ERROR OUT_OF_TURN"},
      {"MOVE a1 a2", "1 W ERROR FORBIDDEN_MOVE"},
      {"MOVE c1 e3", "1 W ERROR FORBIDDEN_MOVE"},
      {"MOVE e2 e5", "1 W ERROR FORBIDDEN_MOVE"},
      {"MOVE e2 d3", "1 W ERROR FORBIDDEN_MOVE"},
      {"MOVE g1 g3", "1 W ERROR FORBIDDEN_MOVE"},
      {"MOVE e1 g1", "1 W ERROR FORBIDDEN_MOVE"},
      {"MOVE b1 d2", "1 W ERROR FORBIDDEN_MOVE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command), (Lines{c.answer})) << c.command;
    EXPECT_EQ(game_.GetBoardCode(), kStartCode) << c.command;
  }
  // Unknown commands and a missing sink answer nothing.
  EXPECT_TRUE(Run("JUMP e2 e4").empty());
  TqvChessGame silent(nullptr);
  silent.HandleCommand("0", "g", "MOVE e2 e4");
  EXPECT_EQ(silent.PlyCount(), 0);
  // A pinned piece may not leave the line of its king.
  ASSERT_EQ(Run("SET 2;e1 WK,e2 WN,e8 BK,e7 BR").size(), 1u);
  EXPECT_EQ(Run("MOVE e2 c3"), (Lines{"3 W ERROR FORBIDDEN_KING_IN_CHECK"}));
  EXPECT_EQ(game_.PieceAt(5, 2), TqvChessGame::WN);
}

TEST_F(ChessGameTest, ScanSetAndDoubleStepCodes) {
  EXPECT_EQ(Run("SCAN"), (Lines{"SCANNED " + kStartCode}));
  EXPECT_EQ(Run("pscan Look here"), (Lines{"PSCANNED LOOK HERE:" + kStartCode}));
  // Ply 0 cannot be set: the position must follow a half-move.
  EXPECT_EQ(Run("SET " + kStartCode), (Lines{"CLEARED " + kStartCode}));
  Run("MOVE e2 e4");
  std::string afterE4 = Run("SCAN")[0];
  EXPECT_EQ(afterE4.substr(0, 37), "SCANNED 1,e4 WP;a1 WR0,b1 WN,c1 WB,d1");
  // The code restores the double step, so en passant stays possible after SET.
  Run("MOVE a7 a6");
  Run("MOVE e4 e5");
  Run("MOVE d7 d5");
  std::string code = game_.GetBoardCode();
  EXPECT_EQ(code.substr(0, 9), "4,d5 BP;a");
  EXPECT_EQ(Run("CLEAR"), (Lines{"CLEARED " + kStartCode}));
  EXPECT_EQ(Run("SET " + code), (Lines{"XSCANNED " + code}));
  EXPECT_EQ(Run("MOVE e5 d6")[1], "5 W MOVE E5 D6,5 W DELETE D5,5 W NEXT B");
}

TEST_F(ChessGameTest, MalformedOrImpossibleSetPositionsClearTheGame) {
  const char* refused[] = {
      "SET x;e1 WK,e8 BK",                  // ply is no number
      "SET 2000000001;e1 WK,e8 BK",         // beyond the counting limit
      "SET -3;e1 WK,e8 BK",                 // negative
      "SET 0;e1 WK,e8 BK",                  // no half-move played
      "SET 2;e1 WK,e8 BK,e1 WQ",            // a square twice
      "SET 2;e1 WK,e8 BK,d4 XX",            // no such piece
      "SET 2;e1 WK,e8 BK,i4 WQ",            // no such square
      "SET 2;e1 WK,e8 BK,,d4 WQ",           // an empty item
      "SET 2,e9 BP;e1 WK,e8 BK",            // a bad double-step square
      "SET 2,e5 BN;e1 WK,e8 BK",            // a double step by no pawn
      "SET 2;e1 WK,d4 WQ",                  // Black's king missing
      "SET 2;e8 BK,d4 WQ",                  // White's king missing
      "SET 2;e1 WK,e8 BK,e4 WR",            // the side that just moved is in check
      "SET 2;h1 WK,g2 BQ,g3 BK",            // White checkmated
      "SET 2;h1 WK,f2 BQ,g3 BK",            // White stalemated
      "SET 3;a8 BK,b6 WQ,h1 WK",            // Black stalemated
      "SET 2;e1 WK,e8 BK",                  // bare kings
  };
  for (const char* command : refused) {
    Run("MOVE e2 e4");
    EXPECT_EQ(Run(command), (Lines{"CLEARED " + kStartCode})) << command;
  }
  // A large ply count is taken and counted on.
  EXPECT_EQ(Run("SET 1000000000;e1 WK,e8 BK,a2 WP"), (Lines{"XSCANNED 1000000000;e1 WK,a2 WP,e8 BK"}));
  EXPECT_EQ(Run("MOVE a2 a3")[0], "CODE 1000000001. WP a2-a3");
  EXPECT_EQ(Run("SET 3;e1 WK,e8 BK,e2 WR"), (Lines{"XSCANNED 3;e1 WK,e2 WR,e8 BK", "CHECK B"}));
  // Blanks around the parts are trimmed; a trailing comma ends the list.
  EXPECT_EQ(Run("SET  4 ,  * ; e1 wk , e8 bk , a2 wp ,"), (Lines{"XSCANNED 4;e1 WK,a2 WP,e8 BK"}));
}

TEST_F(ChessGameTest, CastlingRules) {
  // Through an attacked square: refused, king and rook stay.
  ASSERT_EQ(Run("SET 2;e1 WK0,h1 WR0,a1 WR0,e8 BK0,f8 BR").size(), 1u);
  EXPECT_EQ(Run("MOVE e1 g1"), (Lines{"3 W ERROR FORBIDDEN_MOVE"}));
  EXPECT_EQ(game_.PieceAt(5, 1), TqvChessGame::WK0);
  EXPECT_EQ(game_.PieceAt(8, 1), TqvChessGame::WR0);
  // Long castling: b1 only needs to be empty, not safe.
  ASSERT_EQ(Run("SET 2;e1 WK0,h1 WR0,a1 WR0,e8 BK0,b8 BR").size(), 1u);
  EXPECT_EQ(Run("MOVE e1 c1"), (Lines{"CODE 3. WK e1-c1 x WR O-O-O", "3 W MOVE E1 C1,3 W MOVE A1 D1,3 W NEXT B"}));
  EXPECT_EQ(game_.PieceAt(4, 1), TqvChessGame::WR);
  // Out of check, with a moved rook, and with a piece between: refused.
  ASSERT_EQ(Run("SET 2;e1 WK0,h1 WR0,a1 WR0,e8 BK0,e5 BR").size(), 2u);
  EXPECT_EQ(Run("MOVE e1 g1"), (Lines{"3 W ERROR FORBIDDEN_MOVE"}));
  ASSERT_EQ(Run("SET 2;e1 WK0,h1 WR,a1 WR0,b1 WN,e8 BK0").size(), 1u);
  EXPECT_EQ(Run("MOVE e1 g1"), (Lines{"3 W ERROR FORBIDDEN_MOVE"}));
  EXPECT_EQ(Run("MOVE e1 c1"), (Lines{"3 W ERROR FORBIDDEN_MOVE"}));
  // Black castles short on rank 8.
  ASSERT_EQ(Run("SET 1;e1 WK,e8 BK0,h8 BR0").size(), 1u);
  EXPECT_EQ(Run("MOVE e8 g8"), (Lines{"CODE 2. BK e8-g8 x BR O-O", "2 B MOVE E8 G8,2 B MOVE H8 F8,2 B NEXT W"}));
}

TEST_F(ChessGameTest, EnPassantOnlyRightAfterTheDoubleStep) {
  Play({"e2 e4", "a7 a6", "e4 e5", "d7 d5", "h2 h3", "h7 h6"});
  EXPECT_EQ(Run("MOVE e5 d6"), (Lines{"7 W ERROR FORBIDDEN_MOVE"}));
  game_.NewGame();
  Play({"e2 e4", "a7 a6", "e4 e5", "d7 d5"});
  EXPECT_EQ(Run("MOVE e5 f6"), (Lines{"5 W ERROR FORBIDDEN_MOVE"}));
  // A double-step record naming a square without that pawn takes nothing.
  ASSERT_EQ(Run("SET 4,d5 BP;e1 WK,e8 BK,e5 WP").size(), 1u);
  EXPECT_EQ(Run("MOVE e5 d6"), (Lines{"5 W ERROR FORBIDDEN_MOVE"}));
}

TEST_F(ChessGameTest, AbandonByTheSideToMoveOnly) {
  EXPECT_EQ(Run("ABANDON b"), (Lines{"1 B ERROR OUT_OF_TURN"}));
  EXPECT_EQ(game_.GetBoardCode(), kStartCode);
  EXPECT_TRUE(Run("ABANDON x").empty());
  EXPECT_EQ(Run("ABANDON w"), (Lines{"CODE 1. 0-1", "1 W ABANDON"}));
  EXPECT_EQ(game_.GetState(), TqvChessGame::kWhiteAbandoned);
  EXPECT_EQ(Run("MOVE e7 e5"), (Lines{"2 B ERROR NO_GAME"}));
  EXPECT_EQ(Run("SCAN")[0].substr(0, 13), "SCANNED 1,*;a");
}

// A finished game stays as it ended: ABANDON from either side is refused as
// MOVE is, and neither the ply count nor the result changes.
TEST_F(ChessGameTest, AbandonAfterTheEndChangesNothing) {
  struct Case {
    const char* setup;
    std::vector<const char*> then;
    int state;
  } cases[] = {
      {"ABANDON W", {}, TqvChessGame::kWhiteAbandoned},
      {"CLEAR", {"MOVE f2 f3", "MOVE e7 e5", "MOVE g2 g4", "MOVE d8 h4"}, TqvChessGame::kWhiteMated},
      {"SET 10;g5 WQ,f7 WK,h8 BK", {"MOVE g5 g6"}, TqvChessGame::kDraw},
  };
  for (const Case& c : cases) {
    Run("CLEAR");
    Run(c.setup);
    for (const char* command : c.then) ASSERT_EQ(Run(command).size(), 2u) << command;
    ASSERT_EQ(game_.GetState(), c.state) << c.setup;
    const std::string code = game_.GetBoardCode();
    const std::string next = std::to_string(game_.PlyCount() + 1);
    EXPECT_EQ(Run("ABANDON B"), (Lines{next + " B ERROR NO_GAME"})) << c.setup;
    EXPECT_EQ(Run("ABANDON w"), (Lines{next + " W ERROR NO_GAME"})) << c.setup;
    EXPECT_EQ(game_.GetBoardCode(), code) << c.setup;
    EXPECT_EQ(game_.GetState(), c.state) << c.setup;
  }
}

// The ply count stops at its limit: MOVE and ABANDON are refused there and
// nothing changes, so no count or answer number ever leaves 32 bits.
TEST_F(ChessGameTest, PlyCountStopsAtItsLimit) {
  struct Case {
    const char* set;  // White to move at an even count, Black at an odd one
    const char* command;
    Lines answers;
    std::int32_t plyAfter;
  } cases[] = {
      {"SET 1999999998;e1 WK,e8 BK,a2 WP", "MOVE a2 a3",
       {"CODE 1999999999. WP a2-a3", "1999999999 W MOVE A2 A3,1999999999 W NEXT B"}, 1999999999},
      {"SET 1999999999;e1 WK,e8 BK,a2 WP", "MOVE e8 d8",
       {"CODE 2000000000. BK e8-d8", "2000000000 B MOVE E8 D8,2000000000 B NEXT W"}, 2000000000},
      {"SET 1999999999;e1 WK,e8 BK,a2 WP", "ABANDON B", {"CODE 2000000000. 1-0", "2000000000 B ABANDON"}, 2000000000},
      {"SET 2000000000;e1 WK,e8 BK,a2 WP", "MOVE a2 a3", {"2000000001 W ERROR NO_GAME"}, 2000000000},
      {"SET 2000000000;e1 WK,e8 BK,a2 WP", "ABANDON W", {"2000000001 W ERROR NO_GAME"}, 2000000000},
      {"SET 2000000000;e1 WK,e8 BK,a2 WP", "ABANDON B", {"2000000001 B ERROR NO_GAME"}, 2000000000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.set)[0].substr(0, 8), "XSCANNED") << c.set;
    const std::string before = game_.GetBoardCode();
    EXPECT_EQ(Run(c.command), c.answers) << c.set << " / " << c.command;
    EXPECT_EQ(game_.PlyCount(), c.plyAfter) << c.set << " / " << c.command;
    if (c.answers.size() == 1) {
      EXPECT_EQ(game_.GetBoardCode(), before) << c.set << " / " << c.command;
    }
  }
  // A full count is no stalemate: the game still plays, it only takes no move.
  EXPECT_EQ(game_.GetState(), TqvChessGame::kPlaying);
  EXPECT_FALSE(game_.LegalMoves(false).empty());
  EXPECT_FALSE(game_.PlayLegalMove(game_.LegalMoves(false)[0]));
  // Past the limit through the position seam: refused, never wrapped.
  TqvChessGame::TqvChessPosition far = game_.SavePosition();
  far.Ply = 2147483647;
  game_.RestorePosition(far);
  EXPECT_EQ(Run("MOVE e8 d8"), (Lines{"2147483648 B ERROR NO_GAME"}));
  EXPECT_EQ(game_.PlyCount(), 2147483647);
}

TEST_F(ChessGameTest, NoDrawByRepetitionOrLongPlay) {
  Play({"g1 f3", "g8 f6", "f3 g1", "f6 g8", "g1 f3", "g8 f6", "f3 g1"});
  EXPECT_EQ(Run("MOVE f6 g8"), (Lines{"CODE 8. BN f6-g8", "8 B MOVE F6 G8,8 B NEXT W"}));
  const char* cycle[] = {"g1 f3", "g8 f6", "f3 g1", "f6 g8"};
  for (int i = 0; i < 100; ++i) {
    Lines l = Run(std::string("MOVE ") + cycle[i % 4]);
    ASSERT_EQ(l.size(), 2u);
    ASSERT_NE(l[1].find(" NEXT "), std::string::npos) << l[1];
    ASSERT_EQ(l[1].find("DRAW"), std::string::npos) << l[1];
  }
  EXPECT_EQ(game_.PlyCount(), 108);
  EXPECT_EQ(game_.GetState(), TqvChessGame::kPlaying);
}

// ---- perft through the referee's own move test ----------------------------------------

// A FEN position as a board code: castling rights become unmoved kings and
// rooks, pawns on their first rank are unmoved, the side to move sets the
// ply's parity and an en passant square becomes the double-step record.
std::string CodeFromFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling, ep;
  in >> placement >> side >> castling >> ep;
  const int ply = side == "w" ? 2 : 1;
  std::string items;
  int file = 1, rank = 8;
  for (char c : placement) {
    if (c == '/') {
      --rank;
      file = 1;
      continue;
    }
    if (c >= '1' && c <= '8') {
      file += c - '0';
      continue;
    }
    const bool white = c >= 'A' && c <= 'Z';
    const char k = static_cast<char>(white ? c : c - 32);
    std::string name = std::string(white ? "W" : "B") + k;
    const std::string rights = castling;
    auto has = [&](char r) { return rights.find(white ? r : static_cast<char>(r + 32)) != std::string::npos; };
    const int home = white ? 1 : 8;
    if (k == 'K' && (has('K') || has('Q'))) name += "0";
    if (k == 'R' && rank == home && ((file == 1 && has('Q')) || (file == 8 && has('K')))) name += "0";
    if (k == 'P' && rank == (white ? 2 : 7)) name += "0";
    if (!items.empty()) items += ",";
    items += GameSquareText(file, rank) + " " + name;
    ++file;
  }
  std::string head = std::to_string(ply);
  if (ep != "-") {
    // The pawn stands one rank beyond the square it passed.
    const int f = ep[0] - 'a' + 1, r = ep[1] - '0';
    head += "," + GameSquareText(f, r == 3 ? 4 : 5) + (r == 3 ? " WP" : " BP");
  }
  return head + ";" + items;
}

std::uint64_t Perft(TqvChessGame& game, int depth) {
  std::vector<TqvChessGame::TqvChessMove> moves = game.LegalMoves(true);
  if (depth == 1) return moves.size();
  std::uint64_t nodes = 0;
  for (const auto& m : moves) {
    const TqvChessGame::TqvChessPosition saved = game.SavePosition();
    EXPECT_TRUE(game.PlayLegalMove(m));
    nodes += Perft(game, depth - 1);
    game.RestorePosition(saved);
  }
  return nodes;
}

TEST(ChessPerftTest, FromTheStart) {
  TqvChessGame game([](const std::string&, const std::string&, const std::string&) {});
  const std::uint64_t expected[] = {20, 400, 8902, 197281, 4865609};
  for (int depth = 1; depth <= 5; ++depth) EXPECT_EQ(Perft(game, depth), expected[depth - 1]) << depth;
  EXPECT_EQ(game.GetBoardCode(), kStartCode);
}

TEST(ChessPerftTest, KnownPositionsSetAsBoardCodes) {
  struct Case {
    const char* fen;
    std::vector<std::uint64_t> counts;
  } cases[] = {
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", {48, 2039, 97862}},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624}},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467}},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", {44, 1486, 62379}},
  };
  Recorder rec;
  TqvChessGame game(rec.Sink());
  for (const Case& c : cases) {
    const std::string code = CodeFromFen(c.fen);
    Lines answer = rec.Run(game, "SET " + code);
    ASSERT_FALSE(answer.empty());
    ASSERT_EQ(answer[0].substr(0, 9), "XSCANNED ") << c.fen << " -> " << code;
    for (size_t d = 0; d < c.counts.size(); ++d)
      EXPECT_EQ(Perft(game, static_cast<int>(d) + 1), c.counts[d]) << c.fen << " depth " << d + 1;
  }
}

// The text path agrees with the generator: every listed move is accepted by
// MOVE and every other square pair is refused.
TEST(ChessPerftTest, MoveCommandAcceptsExactlyTheGeneratedMoves) {
  Recorder rec;
  TqvChessGame game(rec.Sink());
  rec.Run(game, "SET " + CodeFromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"));
  const std::string code = game.GetBoardCode();
  std::vector<TqvChessGame::TqvChessMove> moves = game.LegalMoves(false);
  int accepted = 0;
  for (int from = 0; from < 64; ++from) {
    for (int to = 0; to < 64; ++to) {
      const std::string cmd =
          "MOVE " + GameSquareText(from % 8 + 1, from / 8 + 1) + " " + GameSquareText(to % 8 + 1, to / 8 + 1) + " Q";
      Lines l = rec.Run(game, cmd);
      ASSERT_FALSE(l.empty());
      if (l.size() == 2) {
        ++accepted;
        rec.Run(game, "SET " + code);
      } else {
        EXPECT_EQ(game.GetBoardCode(), code) << cmd;
      }
    }
  }
  EXPECT_EQ(accepted, static_cast<int>(moves.size()));
  EXPECT_EQ(accepted, 48);
}

}  // namespace
}  // namespace chess_game_test
}  // namespace qv
