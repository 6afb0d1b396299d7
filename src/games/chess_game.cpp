/*
 * Referees one chess game by trying each requested move on the real board, judging the result,
 * then keeping or undoing it. TryMove changes pos_ and may leave it changed when it refuses, so
 * its callers copy pos_ first and put the copy back. After an accepted move the ply count goes up,
 * and then WorkOutState looks for a legal reply to tell check, mate and draw. That order matters,
 * because the side to move is read from the parity of the count. The search uses the same TryMove,
 * so a reply is held to the same rules as a sent move.
 */
#include "games/chess_game.h"

#include <cstdlib>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

// Board code names by piece value, and the short names of the game record.
const char* const kCodeNames[19] = {"",   "WK0", "WK", "WQ", "WB", "WN", "WR0", "WR", "WP0", "WP",
                                    "BK0", "BK", "BQ", "BB", "BN", "BR0", "BR", "BP0", "BP"};
// Indexed by piece value like kCodeNames, but without the unmoved flag: WP0 (8) and WP (9) both
// read WP in a record.
const char* const kShortNames[19] = {"?",  "WK", "WK", "WQ", "WB", "WN", "WR", "WR", "WP", "WP",
                                     "BK", "BK", "BQ", "BB", "BN", "BR", "BR", "BP", "BP"};

enum Kind { kNone, kKing, kQueen, kBishop, kKnight, kRook, kPawn };
// Must keep the order of the Piece values: BR0 is 15 and entry 15 here is kRook. Colour and the
// unmoved flag drop out, so the move test needs one case per kind.
const Kind kKinds[19] = {kNone, kKing, kKing, kQueen, kBishop, kKnight, kRook, kRook, kPawn, kPawn,
                         kKing, kKing, kQueen, kBishop, kKnight, kRook, kRook, kPawn, kPawn};

// What TryMove answers. The value is also the index into kReasons, so a new reason has to go in at
// the same place in both.
enum Reason {
  kOk = 0,
  kFigureRequired,
  kOutOfTurn,
  kInvalidSource,
  kInvalidDestination,
  kForbiddenMove,
  kForbiddenKingInCheck,
  kNoGame,
};
const char* const kReasons[] = {"",
                                "FIGURE_REQUIRED",
                                "OUT_OF_TURN",
                                "INVALID_SOURCE",
                                "INVALID_DESTINATION",
                                "FORBIDDEN_MOVE",
                                "FORBIDDEN_KING_IN_CHECK",
                                "NO_GAME"};

using P = TqvChessGame;

// The range tests rely on white holding the values 1 to 9 and black 10 to 18 without gaps. kEmpty
// lies in neither range, so IsSide is false for an empty square whichever side is asked about.
bool IsWhite(std::uint8_t piece) { return piece >= P::WK0 && piece <= P::WP; }
bool IsBlack(std::uint8_t piece) { return piece >= P::BK0 && piece <= P::BP; }
bool IsSide(std::uint8_t piece, bool white) { return white ? IsWhite(piece) : IsBlack(piece); }
Kind KindOf(std::uint8_t piece) { return piece <= P::BP ? kKinds[piece] : kNone; }
int Sign(int v) { return (v > 0) - (v < 0); }

// The piece a promotion word asks for, in the mover's colour; kEmpty for none.
std::uint8_t PromotionPiece(const std::string& word, bool white) {
  std::string w = word;
  // A two-letter word loses its colour letter, and the mover's colour decides: BQ sent by white
  // still gives WQ. A single B is left alone and means the bishop.
  if (w.size() == 2 && (w[0] == 'W' || w[0] == 'B')) w = w.substr(1);
  if (w == "Q") return white ? P::WQ : P::BQ;
  if (w == "B") return white ? P::WB : P::BB;
  if (w == "N") return white ? P::WN : P::BN;
  if (w == "R") return white ? P::WR : P::BR;
  return P::kEmpty;
}

std::string UpperSquare(int file, int rank) { return UpperCase(GameSquareText(file, rank)); }

// Steps are file first, then rank; IsAttacked relies on that when it reads d[1] as the rank
// direction of a pawn.
const int kKingSteps[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
const int kKnightSteps[8][2] = {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2}, {1, -2}, {1, 2}, {2, -1}, {2, 1}};
const int kStraight[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
const int kDiagonal[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

}  // namespace

TqvChessGame::TqvChessGame(TqvGameAnswerEvent sink) : sink_(std::move(sink)) { NewGame(); }

// Replacing pos_ as a whole also clears the ply count, the state and the remembered double step.
// The kings, rooks and pawns are set in their unmoved values, without which castling and double
// steps would be refused.
void TqvChessGame::NewGame() {
  pos_ = TqvChessPosition();
  const std::uint8_t whiteRow[8] = {WR0, WN, WB, WQ, WK0, WB, WN, WR0};
  const std::uint8_t blackRow[8] = {BR0, BN, BB, BQ, BK0, BB, BN, BR0};
  for (int f = 1; f <= 8; ++f) {
    Put(f, 1, whiteRow[f - 1]);
    Put(f, 2, WP0);
    Put(f, 7, BP0);
    Put(f, 8, blackRow[f - 1]);
  }
}

std::uint8_t TqvChessGame::PieceAt(int file, int rank) const {
  // At does no range check: file 9 on rank 1 would give index 8, which is square a2.
  if (!OnBoard(file, rank)) return kEmpty;
  return At(file, rank);
}

// ---- board code --------------------------------------------------------------------------

std::string TqvChessGame::GetBoardCode() const {
  std::string code = IntToStr(pos_.Ply);
  // The mark after the count is either * for a finished game or the pawn that has just made a
  // double step. The pawn is written only while its ply equals the current one, that is, while it
  // can still be taken en passant.
  if (pos_.State >= kDraw) {
    code += ",*";
  } else if (pos_.Ply > 0 && pos_.Ply == pos_.DoubleStepPly && pos_.DoubleStepPawn != kEmpty) {
    code += "," + GameSquareText(pos_.DoubleStepFile, pos_.DoubleStepRank) +
            (IsWhite(pos_.DoubleStepPawn) ? " WP" : " BP");
  }
  code += ";";
  bool first = true;
  // Pieces go rank by rank from a1, empty squares left out, so a new game starts 0;a1 WR0,b1 WN
  // and so on.
  for (int r = 1; r <= 8; ++r) {
    for (int f = 1; f <= 8; ++f) {
      std::uint8_t piece = At(f, r);
      if (piece == kEmpty) continue;
      if (!first) code += ",";
      first = false;
      code += GameSquareText(f, r);
      code += " ";
      code += kCodeNames[piece];
    }
  }
  return code;
}

// Reads what GetBoardCode writes: the count, an optional mark, then the pieces. It fills pos_ as
// it goes, so a fault found halfway has to end in NewGame to get rid of the partly filled board. A
// * mark sets nothing, and State stays kPlaying until AcceptSetPosition works it out.
bool TqvChessGame::SetBoardCode(const std::string& code) {
  pos_ = TqvChessPosition();
  std::string count, mark, items;
  CutBoardCode(code, count, mark, items);
  bool ok = ReadGameCount(count, pos_.Ply);
  if (ok && !mark.empty() && mark != "*") {
    std::string square, name;
    CutBoardItem(mark, square, name);
    name = UpperCase(name);
    ok = ReadGameSquare(square, pos_.DoubleStepFile, pos_.DoubleStepRank) && (name == "WP" || name == "BP");
    // Tied to the loaded count, so the side to move may take this pawn en passant at once, and not
    // later.
    pos_.DoubleStepPly = pos_.Ply;
    pos_.DoubleStepPawn = name == "WP" ? WP : BP;
  }
  std::string item;
  while (ok && NextBoardItem(items, item)) {
    std::string square, name;
    CutBoardItem(item, square, name);
    name = UpperCase(name);
    int f = 0, r = 0;
    std::uint8_t piece = kEmpty;
    // Starts at WK0 because entry 0 is the empty string, which an item without a name would
    // otherwise match.
    for (std::uint8_t v = WK0; v <= BP; ++v)
      if (name == kCodeNames[v]) piece = v;
    // The square must be read successfully before At may use f and r. A square named twice makes
    // the whole code malformed.
    ok = ReadGameSquare(square, f, r) && piece != kEmpty && At(f, r) == kEmpty;
    if (ok) Put(f, r, piece);
  }
  if (!ok) NewGame();
  return ok;
}

// ---- the rules ----------------------------------------------------------------------------

bool TqvChessGame::PathClear(int fromFile, int fromRank, int toFile, int toRank) const {
  // The two squares must share a rank, file or diagonal, or the walk would miss its end and leave
  // the board; callers test that first. The end squares are not looked at: from a1 to d4 it tests
  // b2 and c3.
  int sf = Sign(toFile - fromFile), sr = Sign(toRank - fromRank);
  int f = fromFile + sf, r = fromRank + sr;
  while (f != toFile || r != toRank) {
    if (At(f, r) != kEmpty) return false;
    f += sf;
    r += sr;
  }
  return true;
}

// Looks outwards from the square instead of going through the attackers: along each line the first
// piece met either attacks or blocks what is behind it. The square's own content is not read, so
// empty squares can be asked about, as castling needs.
bool TqvChessGame::IsAttacked(int file, int rank, bool byWhite) const {
  const std::uint8_t queen = byWhite ? WQ : BQ, rook0 = byWhite ? WR0 : BR0, rook = byWhite ? WR : BR;
  const std::uint8_t bishop = byWhite ? WB : BB, knight = byWhite ? WN : BN;
  const std::uint8_t pawn0 = byWhite ? WP0 : BP0, pawn = byWhite ? WP : BP;
  for (const auto& d : kStraight) {
    for (int f = file + d[0], r = rank + d[1], step = 1; OnBoard(f, r); f += d[0], r += d[1], ++step) {
      std::uint8_t p = At(f, r);
      if (p == kEmpty) continue;
      if (p == queen || p == rook0 || p == rook) return true;
      if (step == 1 && KindOf(p) == kKing && IsSide(p, byWhite)) return true;
      break;
    }
  }
  // A white pawn captures upwards, so it attacks from one rank below.
  const int pawnRank = byWhite ? -1 : 1;
  for (const auto& d : kDiagonal) {
    for (int f = file + d[0], r = rank + d[1], step = 1; OnBoard(f, r); f += d[0], r += d[1], ++step) {
      std::uint8_t p = At(f, r);
      if (p == kEmpty) continue;
      if (p == queen || p == bishop) return true;
      if (step == 1 && KindOf(p) == kKing && IsSide(p, byWhite)) return true;
      // For a white attacker of e4 this matches a pawn on d3 or f3. Pawns further along the
      // diagonal just block it.
      if (step == 1 && d[1] == pawnRank && (p == pawn0 || p == pawn)) return true;
      break;
    }
  }
  for (const auto& d : kKnightSteps) {
    int f = file + d[0], r = rank + d[1];
    if (OnBoard(f, r) && At(f, r) == knight) return true;
  }
  return false;
}

// Scans the whole board because a loaded position may hold several kings of one side, or none.
// Callers must look at present, since false alone also comes back when there is no king.
bool TqvChessGame::KingAttacked(bool white, bool& present) const {
  present = false;
  bool attacked = false;
  for (int r = 1; r <= 8; ++r) {
    for (int f = 1; f <= 8; ++f) {
      std::uint8_t p = At(f, r);
      if (KindOf(p) != kKing || !IsSide(p, white)) continue;
      present = true;
      if (IsAttacked(f, r, !white)) attacked = true;
    }
  }
  return attacked;
}

// Expects TryMove to have checked that the unmoved king stands on the e-file of its home rank and
// goes two files sideways. On success it has moved both pieces itself; on refusal the board is as
// before.
bool TqvChessGame::TryCastling(bool white, int toFile, TqvMoveOutcome& out) {
  const int rank = white ? 1 : 8;
  const std::uint8_t rook0 = white ? WR0 : BR0;
  int rookFrom, rookTo, passed;
  if (toFile == 3) {
    // The b-file square must be empty for the rook to pass, but it is not tested for attack, since
    // the king does not cross it.
    if (At(1, rank) != rook0 || At(2, rank) != kEmpty || At(3, rank) != kEmpty || At(4, rank) != kEmpty) return false;
    rookFrom = 1;
    rookTo = passed = 4;
  } else if (toFile == 7) {
    if (At(6, rank) != kEmpty || At(7, rank) != kEmpty || At(8, rank) != rook0) return false;
    rookFrom = 8;
    rookTo = passed = 6;
  } else {
    return false;
  }
  // The king is lifted off while the squares it stands on, passes and reaches are tested.
  const std::uint8_t king = At(5, rank);
  Put(5, rank, kEmpty);
  for (int f : {5, passed, toFile}) {
    if (IsAttacked(f, rank, !white)) {
      Put(5, rank, king);
      return false;
    }
  }
  // Both pieces are put down in their moved values, which rules out castling with them again.
  Put(toFile, rank, white ? WK : BK);
  Put(rookFrom, rank, kEmpty);
  Put(rookTo, rank, white ? WR : BR);
  // The rook is reported as captured so that the record names it: WK e1-g1 x WR O-O.
  out.Captured = rook0;
  out.Castling = toFile == 3 ? 1 : 2;
  out.RookFromFile = rookFrom;
  out.RookToFile = rookTo;
  return true;
}

// Checks the move's shape by kind of piece, makes it, and then asks whether the mover's king is
// attacked, which covers pins and unanswered checks without special cases. The ply count is left
// to the caller, so WhiteToMove still means the mover throughout. Squares must be on the board.
int TqvChessGame::TryMove(int fromFile, int fromRank, int toFile, int toRank, std::uint8_t promoted,
                          TqvMoveOutcome& out) {
  out = TqvMoveOutcome();
  if (GameOver()) return kNoGame;
  const bool white = WhiteToMove();
  const std::uint8_t piece = At(fromFile, fromRank);
  if (piece == kEmpty) return kInvalidSource;
  if (!IsSide(piece, white)) return kOutOfTurn;
  const std::uint8_t target = At(toFile, toRank);
  // This also refuses a move to the square the piece already stands on, as that holds a piece of
  // the mover's side.
  if (IsSide(target, white)) return kForbiddenMove;
  out.Mover = piece;
  out.Captured = target;
  const int df = toFile - fromFile, dr = toRank - fromRank;
  const int adf = std::abs(df), adr = std::abs(dr);
  std::uint8_t placed = piece;
  switch (KindOf(piece)) {
    case kKing:
      if (adf <= 1 && adr <= 1) {
        placed = white ? WK : BK;
        break;
      }
      // Castling: the unmoved king two files along its own rank from the e-file.
      if (piece != (white ? WK0 : BK0) || fromFile != 5 || fromRank != (white ? 1 : 8) || dr != 0 || adf != 2)
        return kForbiddenMove;
      if (!TryCastling(white, toFile, out)) return kForbiddenMove;
      placed = kEmpty;  // already on the board
      break;
    case kQueen:
      if (!(df == 0 || dr == 0 || adf == adr) || !PathClear(fromFile, fromRank, toFile, toRank)) return kForbiddenMove;
      break;
    case kRook:
      if (!(df == 0 || dr == 0) || !PathClear(fromFile, fromRank, toFile, toRank)) return kForbiddenMove;
      // The rook loses its unmoved flag here, so returning to its corner does not bring castling
      // back.
      placed = white ? WR : BR;
      break;
    case kBishop:
      if (adf != adr || !PathClear(fromFile, fromRank, toFile, toRank)) return kForbiddenMove;
      break;
    case kKnight:
      if (!((adf == 1 && adr == 2) || (adf == 2 && adr == 1))) return kForbiddenMove;
      break;
    case kPawn: {
      const int dir = white ? 1 : -1;
      const bool unmoved = piece == (white ? WP0 : BP0);
      const std::uint8_t moved = white ? WP : BP, opponentPawn = white ? BP : WP;
      bool doubleStep = false;
      // A plain step needs no more than the common placing below. The order of the branches
      // matters: the en passant branch is reached only when the target square is empty.
      if (df == 0 && dr == dir && target == kEmpty) {
      } else if (df == 0 && dr == 2 * dir && unmoved && target == kEmpty && At(fromFile, fromRank + dir) == kEmpty) {
        doubleStep = true;
      } else if (adf == 1 && dr == dir && target != kEmpty) {
      } else if (adf == 1 && dr == dir && !unmoved && pos_.DoubleStepPawn == opponentPawn &&
                 pos_.DoubleStepPly == pos_.Ply && pos_.DoubleStepRank == fromRank &&
                 pos_.DoubleStepFile == toFile && At(toFile, fromRank) == opponentPawn) {
        // En passant: the pawn that just passed this one is taken.
        out.EnPassant = true;
        out.TakenFile = toFile;
        out.TakenRank = fromRank;
        out.Captured = opponentPawn;
      } else {
        return kForbiddenMove;
      }
      placed = moved;
      if (toRank == (white ? 8 : 1)) {
        // Comes after the shape test, so a pawn that cannot reach the square at all gets
        // FORBIDDEN_MOVE, not FIGURE_REQUIRED. A promotion word on any other move is ignored.
        if (promoted == kEmpty) return kFigureRequired;
        placed = out.Promoted = promoted;
      }
      // The pawn taken en passant is not on the target square, so placing the mover would not
      // remove it. It has to be gone before the king test, as it may have been shielding the king.
      if (out.EnPassant) Put(out.TakenFile, out.TakenRank, kEmpty);
      if (doubleStep) {
        pos_.DoubleStepFile = toFile;
        pos_.DoubleStepRank = toRank;
        // One more than the current count, because the caller raises the count after acceptance. A
        // double step at ply 0 stores 1, matches black's reply at ply 1 and has lapsed by ply 2.
        pos_.DoubleStepPly = pos_.Ply + 1;
        pos_.DoubleStepPawn = moved;
      }
      break;
    }
    case kNone:
      return kInvalidSource;
  }
  if (placed != kEmpty) {
    Put(fromFile, fromRank, kEmpty);
    Put(toFile, toRank, placed);
  }
  bool present = false;
  // Judged on the finished board, with captures and promotion already in place. KingAttacked
  // resets present at each call, so it has to be read between the two calls.
  if (KingAttacked(white, present)) return kForbiddenKingInCheck;
  if (!present) return kNoGame;
  out.GivesCheck = KingAttacked(!white, present);
  if (!present) return kNoGame;
  return kOk;
}

// Proposes candidates by kind of piece and lets TryMove decide. The position is restored after
// each candidate and before visit is called, so the loops go on reading the same board and the
// visitor sees the position before the move.
template <class Visit>
bool TqvChessGame::ForEachLegalMove(bool everyPromotion, Visit&& visit) {
  const bool white = WhiteToMove();
  const int lastRank = white ? 8 : 1;
  TqvMoveOutcome out;
  // Tries one candidate (every promotion piece when it promotes); true to stop.
  auto tryTo = [&](int ff, int fr, int tf, int tr, bool pawn) {
    if (!OnBoard(tf, tr)) return false;
    // With the empty string the loop below runs once with letter 0, which PromotionPiece turns
    // into kEmpty. A queen alone is enough to tell whether a move exists, because the choice of
    // piece does not affect whether the mover's own king is left attacked.
    const char* letters = pawn && tr == lastRank ? (everyPromotion ? "QRBN" : "Q") : "";
    do {
      const char letter = *letters;
      const TqvChessPosition saved = pos_;
      int reason = TryMove(ff, fr, tf, tr, PromotionPiece(std::string(1, letter), white), out);
      pos_ = saved;
      if (reason == kOk) {
        TqvChessMove move;
        move.FromFile = ff;
        move.FromRank = fr;
        move.ToFile = tf;
        move.ToRank = tr;
        move.Promotion = letter;
        if (!visit(move)) return true;
      }
    } while (*letters && *++letters);
    return false;
  };
  for (int f = 1; f <= 8; ++f) {
    for (int r = 1; r <= 8; ++r) {
      const std::uint8_t piece = At(f, r);
      if (!IsSide(piece, white)) continue;
      const Kind kind = KindOf(piece);
      if (kind == kKing) {
        for (const auto& d : kKingSteps)
          if (tryTo(f, r, f + d[0], r + d[1], false)) return true;
        // Offers both castling squares; those off the board are dropped by tryTo, and the other
        // conditions are left to TryMove.
        if (piece == WK0 || piece == BK0) {
          if (tryTo(f, r, f - 2, r, false) || tryTo(f, r, f + 2, r, false)) return true;
        }
      } else if (kind == kKnight) {
        for (const auto& d : kKnightSteps) {
          int tf = f + d[0], tr = r + d[1];
          // Screening out own pieces here spares a copy of the position and a full move test;
          // TryMove would refuse them anyway.
          if (OnBoard(tf, tr) && !IsSide(At(tf, tr), white) && tryTo(f, r, tf, tr, false)) return true;
        }
      } else if (kind == kPawn) {
        const int dir = white ? 1 : -1;
        // The double step is nested inside the single one because the square passed over must be
        // empty too.
        if (OnBoard(f, r + dir) && At(f, r + dir) == kEmpty) {
          if (tryTo(f, r, f, r + dir, true)) return true;
          if ((piece == WP0 || piece == BP0) && OnBoard(f, r + 2 * dir) && At(f, r + 2 * dir) == kEmpty &&
              tryTo(f, r, f, r + 2 * dir, true))
            return true;
        }
        // Captures and the en passant square: the move test tells them apart.
        if (tryTo(f, r, f - 1, r + dir, true) || tryTo(f, r, f + 1, r + dir, true)) return true;
      } else {
        const bool straight = kind == kQueen || kind == kRook;
        const bool diagonal = kind == kQueen || kind == kBishop;
        for (int i = 0; i < 8; ++i) {
          // Directions 0 to 3 are the straight ones and 4 to 7 the diagonal ones; a queen uses
          // both halves.
          const int* d = i < 4 ? kStraight[i] : kDiagonal[i - 4];
          if ((i < 4 && !straight) || (i >= 4 && !diagonal)) continue;
          for (int tf = f + d[0], tr = r + d[1]; OnBoard(tf, tr); tf += d[0], tr += d[1]) {
            const std::uint8_t p = At(tf, tr);
            if (IsSide(p, white)) break;
            if (tryTo(f, r, tf, tr, false)) return true;
            // An opposing piece can be taken, but nothing behind it can be reached.
            if (p != kEmpty) break;
          }
        }
      }
    }
  }
  return false;
}

bool TqvChessGame::HasLegalMove() {
  // The visitor answers false at the first legal move, which stops the search and makes it return
  // true.
  return ForEachLegalMove(false, [](const TqvChessMove&) { return false; });
}

// Needs the count already raised, so that the side to move is the one that must reply; check says
// whether that side's king is attacked. At an odd count black is to move: in check without a reply
// gives kBlackMated, without check kDraw.
void TqvChessGame::WorkOutState(bool check) {
  const bool blackToMove = !WhiteToMove();
  // The search runs the full move test, which must not see the old state.
  pos_.State = kPlaying;
  if (check) {
    bool found = HasLegalMove();
    pos_.State = found ? (blackToMove ? kBlackInCheck : kWhiteInCheck) : (blackToMove ? kBlackMated : kWhiteMated);
    return;
  }
  // Bare kings: each side has exactly one piece, its king.
  int white = 0, black = 0, whiteKings = 0, blackKings = 0;
  for (std::uint8_t p : pos_.Board) {
    if (IsWhite(p)) {
      ++white;
      whiteKings += KindOf(p) == kKing;
    } else if (IsBlack(p)) {
      ++black;
      blackKings += KindOf(p) == kKing;
    }
  }
  // Counting kings as well as pieces keeps a lone piece that is not a king from passing as a bare
  // king.
  const bool bareKings = white == 1 && black == 1 && whiteKings == 1 && blackKings == 1;
  pos_.State = bareKings ? kDraw : (HasLegalMove() ? kPlaying : kDraw);
}

// Refuses a position that could not follow a half-move just played: count 0, a side without a
// king, or the side that has just moved standing in check. Positions already mated or drawn are
// refused too, so a successful SET leaves a game that can go on.
bool TqvChessGame::AcceptSetPosition() {
  if (pos_.Ply < 1) return false;
  const bool white = WhiteToMove();
  bool present = false;
  if (KingAttacked(!white, present) || !present) return false;
  bool check = KingAttacked(white, present);
  if (!present) return false;
  WorkOutState(check);
  return pos_.State < kDraw;
}

std::vector<TqvChessGame::TqvChessMove> TqvChessGame::LegalMoves(bool everyPromotion) {
  std::vector<TqvChessMove> moves;
  ForEachLegalMove(everyPromotion, [&moves](const TqvChessMove& m) {
    moves.push_back(m);
    return true;
  });
  return moves;
}

bool TqvChessGame::PlayLegalMove(const TqvChessMove& move) {
  // The squares come from outside, and TryMove indexes the board with them unchecked.
  if (NoGame() || !OnBoard(move.FromFile, move.FromRank) || !OnBoard(move.ToFile, move.ToRank)) return false;
  const TqvChessPosition saved = pos_;
  TqvMoveOutcome out;
  const std::uint8_t promoted = PromotionPiece(std::string(1, move.Promotion), WhiteToMove());
  if (TryMove(move.FromFile, move.FromRank, move.ToFile, move.ToRank, promoted, out) != kOk) {
    pos_ = saved;
    return false;
  }
  ++pos_.Ply;
  WorkOutState(out.GivesCheck);
  return true;
}

// ---- commands -----------------------------------------------------------------------------

void TqvChessGame::HandleCommand(const std::string& requester, const std::string& gameName,
                                 const std::string& command) {
  if (!sink_) return;
  const TqvGameAnswers answer{sink_, requester, gameName};
  const TqvGameCommand c = SplitGameCommand(command);
  if (c.Command == "CLEAR") {
    NewGame();
    answer("CLEARED " + GetBoardCode());
  } else if (c.Command == "SET") {
    // SetBoardCode judges the form and AcceptSetPosition the position. Failing either gives a new
    // game and a CLEARED answer, so the script hears which board now stands.
    if (!SetBoardCode(c.Arguments) || !AcceptSetPosition()) {
      NewGame();
      answer("CLEARED " + GetBoardCode());
      return;
    }
    answer("XSCANNED " + GetBoardCode());
    if (pos_.State == kBlackInCheck) answer("CHECK B");
    if (pos_.State == kWhiteInCheck) answer("CHECK W");
  } else if (c.Command == "SCAN") {
    answer("SCANNED " + GetBoardCode());
  } else if (c.Command == "PSCAN") {
    answer("PSCANNED " + c.Arguments + ":" + GetBoardCode());
  } else if (c.Command == "ABANDON") {
    Abandon(c.Word2, answer);
  } else if (c.Command == "MOVE") {
    PlayMove(c, answer);
  }
}

void TqvChessGame::Abandon(const std::string& side, const TqvGameAnswers& answer) {
  // Any other word is dropped without an answer.
  if (side != "W" && side != "B") return;
  const bool white = side == "W";
  // A finished game keeps its ply count and result, as MOVE leaves them.
  const int reason = NoGame() ? kNoGame : white != WhiteToMove() ? kOutOfTurn : kOk;
  if (reason != kOk) {
    // Names the half-move that was refused, one past the count. The sum is made in 64 bits so that
    // it cannot overflow at a full count.
    answer(IntToStr(static_cast<std::int64_t>(pos_.Ply) + 1) + " " + side + " ERROR " + kReasons[reason]);
    return;
  }
  // Giving up counts as a half-move. GameOver needs a count above 0, so without this a game
  // abandoned before the first move would not be over.
  ++pos_.Ply;
  pos_.State = white ? kWhiteAbandoned : kBlackAbandoned;
  answer("CODE " + IntToStr(pos_.Ply) + (white ? ". 0-1" : ". 1-0"));
  answer(IntToStr(pos_.Ply) + (white ? " W ABANDON" : " B ABANDON"));
}

// Gives two answers for an accepted move: first the game record, then one line of comma-separated
// actions for moving the piece objects. A refusal gives a single ERROR line and leaves the
// position as it was.
void TqvChessGame::PlayMove(const TqvGameCommand& c, const TqvGameAnswers& answer) {
  const bool white = WhiteToMove();
  const std::string side = white ? "W" : "B", other = white ? "B" : "W";
  // Built before the move, while the count still belongs to the half-move being asked for.
  const std::string refused = IntToStr(static_cast<std::int64_t>(pos_.Ply) + 1) + " " + side + " ERROR ";
  int ff = 0, fr = 0, tf = 0, tr = 0;
  int reason = kOk;
  if (NoGame())
    reason = kNoGame;
  else if (!ReadGameSquare(c.Word2, ff, fr))
    reason = kInvalidSource;
  else if (!ReadGameSquare(c.Word3, tf, tr))
    reason = kInvalidDestination;
  TqvMoveOutcome out;
  if (reason == kOk) {
    const TqvChessPosition saved = pos_;
    reason = TryMove(ff, fr, tf, tr, PromotionPiece(c.Word4, white), out);
    if (reason != kOk) pos_ = saved;
  }
  if (reason != kOk) {
    answer(refused + kReasons[reason]);
    return;
  }
  ++pos_.Ply;
  WorkOutState(out.GivesCheck);
  const std::string n = IntToStr(pos_.Ply);

  // White's first move from e2 to e4 gives CODE 1. WP e2-e4, with the suffixes below added as they
  // apply.
  std::string record = "CODE " + n + ". " + kShortNames[out.Mover] + " " + GameSquareText(ff, fr) + "-" +
                       GameSquareText(tf, tr);
  if (out.Captured != kEmpty && out.Promoted == kEmpty) record += std::string(" x ") + kShortNames[out.Captured];
  if (out.Castling == 1) record += " O-O-O";
  if (out.Castling == 2) record += " O-O";
  if (out.Promoted != kEmpty) record += std::string(" > ") + kCodeNames[out.Promoted];
  if (out.EnPassant) record += " e.p.";
  const int state = pos_.State;
  const bool mate = state == kBlackMated || state == kWhiteMated;
  const bool check = state == kBlackInCheck || state == kWhiteInCheck;
  if (check) record += " +";
  if (mate) record += " ++";
  if (state == kDraw) record += " =";
  answer(record);

  const std::string head = n + " " + side;
  std::string line = head + " MOVE " + c.Word2 + " " + c.Word3;
  if (out.Castling != 0) {
    const int rank = white ? 1 : 8;
    // Castling needs a second MOVE for the rook. It always goes along the mover's home rank, so
    // the outcome carries just its files.
    line += "," + head + " MOVE " + UpperSquare(out.RookFromFile, rank) + " " + UpperSquare(out.RookToFile, rank);
  }
  if (out.Promoted != kEmpty) line += std::string(" ") + kCodeNames[out.Promoted];
  // The taken pawn stands beside the target square, so a script could not find it from the MOVE
  // squares and is told which one to delete.
  if (out.EnPassant) line += "," + head + " DELETE " + UpperSquare(out.TakenFile, out.TakenRank);
  if (check) line += "," + head + " CHECK " + other;
  if (mate) line += "," + head + " MATE " + other;
  if (state == kDraw) line += "," + head + " DRAW";
  line += "," + head + " NEXT " + other;
  answer(line);
}

}  // namespace qv
