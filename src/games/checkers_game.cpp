/*
 * Referees a game of checkers for two players, R and W, and reports through the sink.
 * HandleCommand parses a command and changes, prints or plays on the board; a CLICK goes to Click,
 * which asks PlayerStatus what the player must do and then chooses a piece or moves it with Step
 * or Capture. A finished move passes through EndMove, which clears the choice, counts the move and
 * announces the next player's duty or the end. The position, with a jump still under way, can be
 * written out and read back as a board code.
 */
#include "games/checkers_game.h"

#include <cstdlib>
#include <cstring>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

using G = tqvCheckersGame;

// Indexed by piece code; SetBoardCode searches it from RP to WK, so the order must match the piece
// constants.
const char* const kNames[5] = {"", "RP", "RK", "WP", "WK"};
const char* const kLetters[2] = {"R", "W"};

// Only squares whose file and rank are both odd or both even are played on.
bool IsGreen(int file, int rank) { return ((file + rank) & 1) == 0; }
// Relies on the order of the constants: both R pieces come before both W pieces.
int OwnerOf(std::uint8_t piece) { return piece == G::kEmpty ? G::kNobody : (piece <= G::RK ? G::kR : G::kW); }
bool IsKing(std::uint8_t piece) { return piece == G::RK || piece == G::WK; }
int Forward(int player) { return player == G::kR ? 1 : -1; }
int FarRank(int player) { return player == G::kR ? 8 : 1; }
std::uint8_t KingOf(int player) { return player == G::kR ? G::RK : G::WK; }

// File step, then rank step. A man may use just the two whose rank step equals Forward of its
// player; a king may use all four.
const int kDirections[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// A player word: an integer (even R, odd W), else "R" or "W"; false for anything else.
bool ReadPlayer(const std::string& word, int& player) {
  // The number is tried first and its lowest bit decides, so 7 means W and 10 means R. The letters
  // must be capitals here.
  std::int32_t n = 0;
  if (TryStrToInt(word, n)) {
    player = (n & 1) ? G::kW : G::kR;
    return true;
  }
  if (word == "R" || word == "W") {
    player = word == "R" ? G::kR : G::kW;
    return true;
  }
  return false;
}

}  // namespace

tqvCheckersGame::tqvCheckersGame(TqvGameAnswerEvent sink) : sink_(std::move(sink)) { NewGame(); }

void tqvCheckersGame::NewGame() {
  // R gets twelve men on ranks 1 to 3 and W twelve on ranks 6 to 8. A shadow of 1 means the square
  // is free of a capture made in the current move.
  std::memset(board_, kEmpty, sizeof board_);
  std::memset(shadow_, 1, sizeof shadow_);
  for (int r = 1; r <= 8; ++r)
    for (int f = 1; f <= 8; ++f)
      if (IsGreen(f, r) && (r <= 3 || r >= 6)) Put(f, r, r <= 3 ? RP : WP);
  moveCount_ = 0;
  // PlayerStatus names a winner only from kPlaying, so this state stays until EndMove or a board
  // code with a count above 0 replaces it.
  result_ = kNewGame;
  jumping_ = choosing_ = kNobody;
  chosenFile_ = chosenRank_ = 0;
}

std::uint8_t tqvCheckersGame::PieceAt(int file, int rank) const {
  if (!OnBoard(file, rank)) return kEmpty;
  return At(file, rank);
}

// ---- board code --------------------------------------------------------------------------

std::string tqvCheckersGame::GetBoardCode() const {
  // The form is the move count, then "*" for a finished game or the square of the jumping piece,
  // then ";" and the items, rank by rank. The jumping piece has J after its name, and an empty
  // square where a piece was captured in this move is listed with J alone.
  std::string code = IntToStr(moveCount_);
  const bool jump = JumpShows();
  if (result_ >= kRAbandoned)
    code += ",*";
  else if (jump)
    code += "," + GameSquareText(chosenFile_, chosenRank_);
  code += ";";
  bool first = true;
  for (int r = 1; r <= 8; ++r) {
    for (int f = 1; f <= 8; ++f) {
      std::string item;
      if (At(f, r) != kEmpty) {
        item = GameSquareText(f, r) + " " + kNames[At(f, r)];
        if (jump && f == chosenFile_ && r == chosenRank_) item += "J";
      } else if (jump && shadow_[Index(f, r)] == 0) {
        item = GameSquareText(f, r) + " J";
      }
      if (item.empty()) continue;
      if (!first) code += ",";
      first = false;
      code += item;
    }
  }
  return code;
}

// Replaces the game with the one the code describes. Any unreadable part, wrong square, repeated
// square or unknown piece name ends in a new game and false, so a half-read position is never
// kept.
bool tqvCheckersGame::SetBoardCode(const std::string& code) {
  NewGame();
  // NewGame has set up the starting men, but the code lists just the pieces that are present.
  std::memset(board_, kEmpty, sizeof board_);
  std::string count, mark, items;
  CutBoardCode(code, count, mark, items);
  bool ok = ReadGameCount(count, moveCount_);
  if (ok && moveCount_ > 0) result_ = kPlaying;
  int jf = 0, jr = 0;
  const bool jump = ok && !mark.empty() && mark != "*";
  if (jump) {
    std::string square, rest;
    CutBoardItem(mark, square, rest);
    ok = ReadGameSquare(square, jf, jr) && IsGreen(jf, jr);
  }
  // Squares the code has mentioned already, so that a second item for one of them, even a lone J,
  // refuses the code.
  bool named[64] = {};
  std::string item;
  while (ok && NextBoardItem(items, item)) {
    std::string square, name;
    CutBoardItem(item, square, name);
    name = UpperCase(name);
    int f = 0, r = 0;
    ok = ReadGameSquare(square, f, r) && IsGreen(f, r) && !named[Index(f, r)];
    if (!ok) break;
    named[Index(f, r)] = true;
    if (name == "J") {
      if (jump) shadow_[Index(f, r)] = 0;
      continue;
    }
    // "RPJ" is read as "RP": which piece is jumping comes from the mark before the items, not from
    // this letter.
    if (name.size() == 3 && name[2] == 'J') name.pop_back();
    std::uint8_t piece = kEmpty;
    // The search starts past the empty name; a name that matches nothing leaves kEmpty and refuses
    // the code.
    for (std::uint8_t v = RP; v <= WK; ++v)
      if (name == kNames[v]) piece = v;
    ok = piece != kEmpty;
    if (ok) Put(f, r, piece);
  }
  if (ok && jump) {
    // A jumping piece that cannot jump would refuse every click for good.
    ok = OwnerOf(At(jf, jr)) == ToMove() && CanCaptureFrom(jf, jr);
    // With jumping_ set, the next click of this player is judged as a further jump of this very
    // piece.
    jumping_ = ToMove();
    chosenFile_ = jf;
    chosenRank_ = jr;
  }
  if (!ok) NewGame();
  return ok;
}

// ---- the rules ----------------------------------------------------------------------------

bool tqvCheckersGame::CanCaptureFrom(int file, int rank) const {
  const std::uint8_t piece = At(file, rank);
  const int player = OwnerOf(piece);
  if (player == kNobody) return false;
  for (const auto& d : kDirections) {
    if (!IsKing(piece) && d[1] != Forward(player)) continue;
    // For an R man on file 3, rank 3 and the direction {1, 1}, the middle is (4, 4) and the
    // landing square (5, 5). Testing the landing square is enough, since the middle lies between
    // two squares of the board.
    const int mf = file + d[0], mr = rank + d[1], lf = file + 2 * d[0], lr = rank + 2 * d[1];
    if (!OnBoard(lf, lr)) continue;
    const std::uint8_t middle = At(mf, mr);
    if (middle != kEmpty && OwnerOf(middle) != player && shadow_[Index(mf, mr)] == 1 && At(lf, lr) == kEmpty)
      return true;
  }
  return false;
}

bool tqvCheckersGame::CanStepFrom(int file, int rank) const {
  const std::uint8_t piece = At(file, rank);
  const int player = OwnerOf(piece);
  if (player == kNobody) return false;
  for (const auto& d : kDirections) {
    if (!IsKing(piece) && d[1] != Forward(player)) continue;
    const int f = file + d[0], r = rank + d[1];
    if (OnBoard(f, r) && At(f, r) == kEmpty && shadow_[Index(f, r)] == 1) return true;
  }
  return false;
}

// Tells what the player must do now. It is more than a query: when the player to move has no
// opponent left or no move left, it also settles result_.
int tqvCheckersGame::PlayerStatus(int player) {
  if (result_ >= kRAbandoned) return kGameOver;
  if (player != ToMove()) return kOutOfTurn;
  // Comes before the scan of the board, so a piece in the middle of its jumps binds the player
  // whatever the other pieces could do.
  if (player == jumping_) return kMustJumpMore;
  bool canCapture = false, canStep = false;
  int others = 0;
  for (int r = 1; r <= 8; ++r) {
    for (int f = 1; f <= 8; ++f) {
      const int owner = OwnerOf(At(f, r));
      if (owner == kNobody) continue;
      if (owner != player) {
        ++others;
      } else {
        canCapture = canCapture || CanCaptureFrom(f, r);
        canStep = canStep || CanStepFrom(f, r);
      }
    }
  }
  // Tested before canStep, which makes capturing compulsory: while any piece can capture, Click
  // accepts no plain step.
  if (canCapture) return kMustCapture;
  if (canStep) {
    // The player can move but faces no pieces, so this player has won.
    if (others >= 1) return kMustMove;
    if (result_ == kPlaying) result_ = player == kR ? kRWon : kWWon;
    return kGameOver;
  }
  // The player is stuck while the opponent still has pieces, so the opponent wins. With no
  // opponent either, the result stays as it was.
  if (result_ == kPlaying && others >= 1) result_ = player == kR ? kWWon : kRWon;
  return kGameOver;
}

// Tests one jump from (cf, cr) to (sf, sr). The reason is filled for an occupied target or a
// shadowed middle; a wrong distance or a middle without an opposing piece returns false with the
// reason empty.
bool tqvCheckersGame::TestCapture(int player, int cf, int cr, int sf, int sr, std::string& reason) const {
  reason.clear();
  if (At(sf, sr) != kEmpty) {
    reason = "DESTINATION_NOT_EMPTY";
    return false;
  }
  // For a target out of reach this is merely some square on the board, so its shadow can be
  // reported before the distance is tested.
  const int mf = (cf + sf) / 2, mr = (cr + sr) / 2;
  if (shadow_[Index(mf, mr)] != 1) {
    reason = "WRONG_SHADOW";
    return false;
  }
  const int df = sf - cf, dr = sr - cr;
  const bool reach = std::abs(df) == 2 && (IsKing(At(cf, cr)) ? std::abs(dr) == 2 : dr == 2 * Forward(player));
  const int victim = OwnerOf(At(mf, mr));
  return reach && victim != kNobody && victim != player;
}

// Carries out a jump that TestCapture has accepted. The answers name the changed squares in order,
// so that a listener can follow the board without a full scan.
void tqvCheckersGame::Capture(int player, int cf, int cr, int sf, int sr, bool jumping,
                              const TqvGameAnswers& answer) {
  // Both pieces are read before the squares are overwritten; the answers below still need them.
  const std::uint8_t piece = At(cf, cr);
  const int mf = (cf + sf) / 2, mr = (cr + sr) / 2;
  const std::uint8_t captured = At(mf, mr);
  Put(cf, cr, kEmpty);
  Put(sf, sr, piece);
  // A captured piece leaves the board at once; its shadow keeps it from being jumped again.
  Put(mf, mr, kEmpty);
  shadow_[Index(mf, mr)] = 0;
  const std::string letter = kLetters[player];
  answer("DELETE " + GameSquareText(cf, cr) + " " + kNames[piece] + (jumping ? "J" : ""));
  answer("DELETE " + GameSquareText(mf, mr) + " " + kNames[captured]);
  // A man that reaches the far rank is crowned and its move ends there, even if the new king could
  // capture again.
  if (!IsKing(piece) && sr == FarRank(player)) {
    Put(sf, sr, KingOf(player));
    answer("ADD " + GameSquareText(sf, sr) + " " + kNames[KingOf(player)]);
    answer("PLAYER " + letter + "_END_OF_MOVE");
    EndMove(answer);
  } else if (CanCaptureFrom(sf, sr)) {
    answer("ADD " + GameSquareText(sf, sr) + " " + kNames[piece] + "J");
    answer("PLAYER " + letter + "_MUST_JUMP_MORE");
    // EndMove is not called here: the move count and the shadows stay as they are, and the whole
    // chain of jumps counts as one move.
    jumping_ = player;
    chosenFile_ = sf;
    chosenRank_ = sr;
  } else {
    answer("ADD " + GameSquareText(sf, sr) + " " + kNames[piece]);
    answer("PLAYER " + letter + "_END_OF_MOVE");
    EndMove(answer);
  }
}

void tqvCheckersGame::Step(int player, int cf, int cr, int sf, int sr, const TqvGameAnswers& answer) {
  const std::uint8_t piece = At(cf, cr);
  // The crowned piece is worked out first, so DELETE names the man that left and ADD the king that
  // arrived.
  const std::uint8_t placed = !IsKing(piece) && sr == FarRank(player) ? KingOf(player) : piece;
  Put(cf, cr, kEmpty);
  Put(sf, sr, placed);
  answer("DELETE " + GameSquareText(cf, cr) + " " + kNames[piece]);
  answer("ADD " + GameSquareText(sf, sr) + " " + kNames[placed]);
  answer("PLAYER " + std::string(kLetters[player]) + "_END_OF_MOVE");
  EndMove(answer);
}

// Closes a move. The shadows go back to 1 before PlayerStatus looks at the board, since a leftover
// 0 would bar the next player from that square, and result_ becomes kPlaying first so that a win
// can be recorded.
void tqvCheckersGame::EndMove(const TqvGameAnswers& answer) {
  jumping_ = choosing_ = kNobody;
  std::memset(shadow_, 1, sizeof shadow_);
  result_ = kPlaying;
  ++moveCount_;
  const int next = ToMove();
  const std::string letter = kLetters[next];
  // The remaining statuses cannot come up: next is the player to move, and jumping_ has just been
  // cleared.
  switch (PlayerStatus(next)) {
    case kMustCapture:
      answer("PLAYER " + letter + "_MUST_JUMP");
      break;
    case kMustMove:
      answer("PLAYER " + letter + "_MUST_MOVE");
      break;
    case kGameOver:
      switch (result_) {
        case kNewGame: answer("GAMEOVER X_NEW_GAME"); break;
        case kPlaying: answer("ERROR INTERNAL_ERROR_PLAYING"); break;
        case kRAbandoned: answer("PLAYER R_ABANDON"); answer("GAMEOVER R_ABANDON"); break;
        case kWAbandoned: answer("PLAYER W_ABANDON"); answer("GAMEOVER W_ABANDON"); break;
        case kRWon: answer("PLAYER R_WIN"); answer("GAMEOVER R_WIN"); break;
        case kWWon: answer("PLAYER W_WIN"); answer("GAMEOVER W_WIN"); break;
      }
      break;
  }
}

// A move takes two clicks: one chooses a piece that can do what is required, the next names its
// target. During a chain of jumps the piece is fixed, and each click is a target.
void tqvCheckersGame::Click(const std::string& requester, const std::string& gameName, int player, int file,
                            int rank) {
  if (!sink_) return;
  const TqvGameAnswers answer{sink_, requester, gameName};
  // Brought down to the two player values, as it indexes kLetters below.
  player = (player & 1) ? kW : kR;
  if (!OnBoard(file, rank) || !IsGreen(file, rank)) {
    answer("ERROR NOT_IN_GREEN_SQUARE");
    return;
  }
  const std::string letter = kLetters[player];
  const int owner = OwnerOf(At(file, rank));
  std::string reason;
  const int status = PlayerStatus(player);
  if (status != kOutOfTurn && status != kGameOver && GameCountFull(moveCount_)) {
    // No move may count past the limit (the referee's own error line, no new
    // answer); ABANDON still ends the game.
    answer("ERROR INTERNAL_ERROR_PLAYING");
    return;
  }
  switch (status) {
    case kOutOfTurn:
      answer("PLAYER " + letter + "_OUT_OF_TURN");
      break;
    case kMustJumpMore:
      if (!TestCapture(player, chosenFile_, chosenRank_, file, rank, reason)) {
        answer("ERROR CANNOT_CONTINUE_JUMPING " + GameSquareText(chosenFile_, chosenRank_) + " " +
               GameSquareText(file, rank) + ": " + reason);
      } else {
        Capture(player, chosenFile_, chosenRank_, file, rank, true, answer);
      }
      break;
    case kMustCapture:
      if (choosing_ == player && owner == player) {
        // Another piece of the player's own replaces the choice if it can capture; otherwise the
        // earlier choice stands.
        if (CanCaptureFrom(file, rank)) chosenFile_ = file, chosenRank_ = rank;
      } else if (choosing_ == player) {
        if (!TestCapture(player, chosenFile_, chosenRank_, file, rank, reason)) {
          answer("ERROR  CANNOT_JUMP " + GameSquareText(chosenFile_, chosenRank_) + " " + GameSquareText(file, rank) +
                 ": " + reason);
        } else {
          Capture(player, chosenFile_, chosenRank_, file, rank, false, answer);
        }
      } else if (owner == player && CanCaptureFrom(file, rank)) {
        choosing_ = player;
        chosenFile_ = file;
        chosenRank_ = rank;
      }
      break;
    case kMustMove:
      if (choosing_ == player && owner == player) {
        if (CanStepFrom(file, rank)) chosenFile_ = file, chosenRank_ = rank;
      } else if (choosing_ == player) {
        const std::uint8_t piece = At(chosenFile_, chosenRank_);
        const int df = file - chosenFile_, dr = rank - chosenRank_;
        // A man must go one rank forward, a king one rank either way. A click on any other square
        // is passed over without an error, and the choice stays.
        const bool reach = std::abs(df) == 1 && (IsKing(piece) ? std::abs(dr) == 1 : dr == Forward(player));
        if (reach && At(file, rank) == kEmpty) Step(player, chosenFile_, chosenRank_, file, rank, answer);
      } else if (owner == player && CanStepFrom(file, rank)) {
        choosing_ = player;
        chosenFile_ = file;
        chosenRank_ = rank;
      }
      break;
    case kGameOver:
      AnswerNoGame(answer);
      break;
  }
}

// Answers a click or an ABANDON that finds no game to play. It says NOGAME, where the move or
// ABANDON that ends a game says GAMEOVER.
void tqvCheckersGame::AnswerNoGame(const TqvGameAnswers& answer) const {
  switch (result_) {
    case kNewGame: answer("NOGAME X_NEW_GAME"); break;
    case kPlaying: answer("ERROR INTERNAL_ERROR_PLAYING"); break;
    case kRAbandoned: answer("NOGAME R_ABANDON"); break;
    case kWAbandoned: answer("NOGAME W_ABANDON"); break;
    case kRWon: answer("NOGAME R_WIN"); break;
    case kWWon: answer("NOGAME W_WIN"); break;
  }
}

void tqvCheckersGame::Abandon(int player, const TqvGameAnswers& answer) {
  // A finished game keeps the result it ended with.
  if (result_ >= kRAbandoned) {
    AnswerNoGame(answer);
    answer("SCANNED " + GetBoardCode());
    return;
  }
  // Whose turn it is does not matter, and a game without a single move can be given up too.
  result_ = player == kR ? kRAbandoned : kWAbandoned;
  const std::string letter = kLetters[player];
  answer("PLAYER " + letter + "_ABANDON");
  answer("GAMEOVER " + letter + "_ABANDON");
  answer("SCANNED " + GetBoardCode());
}

// ---- commands -----------------------------------------------------------------------------

void tqvCheckersGame::HandleCommand(const std::string& requester, const std::string& gameName,
                                    const std::string& command) {
  // Without a sink even CLEAR and SET leave the game untouched.
  if (!sink_) return;
  const TqvGameAnswers answer{sink_, requester, gameName};
  const TqvGameCommand c = SplitGameCommand(command);
  if (c.Command == "CLEAR") {
    NewGame();
    answer("CLEARED " + GetBoardCode());
  } else if (c.Command == "SET") {
    // Must run before GetBoardCode, which then prints the position now in force: the one just
    // read, or the starting position after a refusal.
    const bool accepted = SetBoardCode(c.Arguments);
    answer((accepted ? "XSCANNED " : "CLEARED ") + GetBoardCode());
  } else if (c.Command == "SCAN") {
    answer("SCANNED " + GetBoardCode());
  } else if (c.Command == "PSCAN") {
    // The arguments are handed back in front of the code, so the requester can match the answer to
    // its question.
    answer("PSCANNED " + c.Arguments + ":" + GetBoardCode());
  } else if (c.Command == "CLICK") {
    int player = kR, file = 0, rank = 0;
    if (!ReadPlayer(c.Word2, player)) {
      answer("ERROR UNDEFINED_COLOR");
    } else if (!ReadGameSquare(c.Word3, file, rank)) {
      answer("ERROR UNDEFINED_POSITION");
    } else {
      Click(requester, gameName, player, file, rank);
      // Sent after a refused or ignored click as well, so the requester ends up with the current
      // board either way.
      answer("SCANNED " + GetBoardCode());
    }
  } else if (c.Command == "ABANDON") {
    int player = kR;
    if (ReadPlayer(c.Word2, player))
      Abandon(player, answer);
    else
      answer("ERROR UNDEFINED_COLOR");
  }
}

}  // namespace qv
