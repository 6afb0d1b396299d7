#include "games/checkers_game.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game_recorder.h"

namespace qv {
namespace checkers_game_test {
namespace {

using testing_games::Lines;
using testing_games::Recorder;

const std::string kStartPieces =
    "a1 RP,c1 RP,e1 RP,g1 RP,b2 RP,d2 RP,f2 RP,h2 RP,a3 RP,c3 RP,e3 RP,g3 RP,"
    "b6 WP,d6 WP,f6 WP,h6 WP,a7 WP,c7 WP,e7 WP,g7 WP,b8 WP,d8 WP,f8 WP,h8 WP";
const std::string kStartCode = "0;" + kStartPieces;

class CheckersGameTest : public ::testing::Test {
 protected:
  Lines Run(const std::string& command) { return rec_.Run(game_, command); }
  Recorder rec_;
  tqvCheckersGame game_{rec_.Sink()};
};

TEST_F(CheckersGameTest, FirstMoveByClicks) {
  EXPECT_EQ(Run("SCAN"), (Lines{"SCANNED " + kStartCode}));
  EXPECT_EQ(Run("CLICK W b6"), (Lines{"PLAYER W_OUT_OF_TURN", "SCANNED " + kStartCode}));
  // b2 is blocked, so it is not chosen and b4 goes nowhere.
  EXPECT_EQ(Run("CLICK R b2"), (Lines{"SCANNED " + kStartCode}));
  EXPECT_EQ(Run("CLICK R c3"), (Lines{"SCANNED " + kStartCode}));  // chosen: c3 can step
  EXPECT_EQ(game_.ChoosingPlayer(), tqvCheckersGame::kR);
  EXPECT_EQ(Run("CLICK R a3"), (Lines{"SCANNED " + kStartCode}));  // chosen again: a3
  EXPECT_EQ(Run("CLICK R c5"), (Lines{"SCANNED " + kStartCode}));  // not a step of a3
  Lines step = Run("click r b4");
  ASSERT_EQ(step.size(), 5u);
  EXPECT_EQ(Lines(step.begin(), step.begin() + 4),
            (Lines{"DELETE a3 RP", "ADD b4 RP", "PLAYER R_END_OF_MOVE", "PLAYER W_MUST_MOVE"}));
  EXPECT_EQ(step[4],
            "SCANNED 1;a1 RP,c1 RP,e1 RP,g1 RP,b2 RP,d2 RP,f2 RP,h2 RP,c3 RP,e3 RP,g3 RP,b4 RP,"
            "b6 WP,d6 WP,f6 WP,h6 WP,a7 WP,c7 WP,e7 WP,g7 WP,b8 WP,d8 WP,f8 WP,h8 WP");
  EXPECT_EQ(game_.GetResult(), tqvCheckersGame::kPlaying);
  // Players may be numbers: odd is W.
  EXPECT_EQ(Run("CLICK 2 c3")[0], "PLAYER R_OUT_OF_TURN");
  EXPECT_EQ(Run("CLICK 7 b6").size(), 1u);
  EXPECT_EQ(Run("CLICK 7 a5")[1], "ADD a5 WP");
}

TEST_F(CheckersGameTest, BadClicks) {
  EXPECT_EQ(Run("CLICK X a3"), (Lines{"ERROR UNDEFINED_COLOR"}));
  EXPECT_EQ(Run("CLICK R j3"), (Lines{"ERROR UNDEFINED_POSITION"}));
  EXPECT_EQ(Run("CLICK R"), (Lines{"ERROR UNDEFINED_POSITION"}));
  EXPECT_EQ(Run("CLICK R a2"), (Lines{"ERROR NOT_IN_GREEN_SQUARE", "SCANNED " + kStartCode}));
  EXPECT_EQ(Run("ABANDON Q"), (Lines{"ERROR UNDEFINED_COLOR"}));
  EXPECT_TRUE(Run("JUMP R a3").empty());
  EXPECT_EQ(Run("pscan my board"), (Lines{"PSCANNED MY BOARD:" + kStartCode}));
  tqvCheckersGame silent(nullptr);
  silent.HandleCommand("0", "g", "ABANDON R");
  EXPECT_EQ(silent.GetResult(), tqvCheckersGame::kNewGame);
}

TEST_F(CheckersGameTest, CaptureIsCompulsory) {
  ASSERT_EQ(Run("SET 2;a3 RP,c3 RP,d4 WP,h8 WK"), (Lines{"XSCANNED 2;a3 RP,c3 RP,d4 WP,h8 WK"}));
  EXPECT_EQ(game_.PlayerStatus(tqvCheckersGame::kR), tqvCheckersGame::kMustCapture);
  // a3 cannot capture: not chosen, and no step is possible.
  EXPECT_EQ(Run("CLICK R a3").size(), 1u);
  EXPECT_EQ(Run("CLICK R b4").size(), 1u);
  EXPECT_EQ(game_.PieceAt(1, 3), tqvCheckersGame::RP);
  EXPECT_EQ(Run("CLICK R c3").size(), 1u);
  EXPECT_EQ(Run("CLICK R b4")[0], "ERROR  CANNOT_JUMP c3 b4: ");
  EXPECT_EQ(Run("CLICK R e5")[0], "DELETE c3 RP");
  EXPECT_EQ(rec_.lines, (Lines{"DELETE c3 RP", "DELETE d4 WP", "ADD e5 RP", "PLAYER R_END_OF_MOVE",
                               "PLAYER W_MUST_MOVE", "SCANNED 3;a3 RP,e5 RP,h8 WK"}));
  // The reasons of a refused capture.
  ASSERT_EQ(Run("SET 2;c3 RP,d4 WP,e5 WP,b4 WP").size(), 1u);
  Run("CLICK R c3");
  EXPECT_EQ(Run("CLICK R e5")[0], "ERROR  CANNOT_JUMP c3 e5: DESTINATION_NOT_EMPTY");
  EXPECT_EQ(Run("CLICK R a1")[0], "ERROR  CANNOT_JUMP c3 a1: ");  // backwards for a man
}

TEST_F(CheckersGameTest, MultiCaptureShowsInTheCodeAndSurvivesSet) {
  ASSERT_EQ(Run("SET 2;a1 RP,b2 WP,d4 WP,h8 WK").size(), 1u);
  Run("CLICK R a1");
  EXPECT_EQ(Run("CLICK R c3"), (Lines{"DELETE a1 RP", "DELETE b2 WP", "ADD c3 RPJ", "PLAYER R_MUST_JUMP_MORE",
                                      "SCANNED 2,c3;b2 J,c3 RPJ,d4 WP,h8 WK"}));
  const std::string code = game_.GetBoardCode();
  EXPECT_EQ(Run("CLEAR"), (Lines{"CLEARED " + kStartCode}));
  EXPECT_EQ(Run("SET " + code), (Lines{"XSCANNED " + code}));
  EXPECT_EQ(game_.JumpingPlayer(), tqvCheckersGame::kR);
  EXPECT_EQ(Run("CLICK W h8")[0], "PLAYER W_OUT_OF_TURN");
  // Back over the captured square: its shadow is gone.
  EXPECT_EQ(Run("CLICK R a1")[0], "ERROR CANNOT_CONTINUE_JUMPING c3 a1: WRONG_SHADOW");
  EXPECT_EQ(Run("CLICK R c3")[0], "ERROR CANNOT_CONTINUE_JUMPING c3 c3: DESTINATION_NOT_EMPTY");
  EXPECT_EQ(Run("CLICK R e5"), (Lines{"DELETE c3 RPJ", "DELETE d4 WP", "ADD e5 RP", "PLAYER R_END_OF_MOVE",
                                      "PLAYER W_MUST_MOVE", "SCANNED 3;e5 RP,h8 WK"}));
}

TEST_F(CheckersGameTest, ACrowningCaptureEndsTheMove) {
  // After d6xe7-f8 the new king could take g7, but the move is over.
  ASSERT_EQ(Run("SET 2;d6 RP,e7 WP,g7 WP,a7 WP").size(), 1u);
  Run("CLICK R d6");
  EXPECT_EQ(Run("CLICK R f8"), (Lines{"DELETE d6 RP", "DELETE e7 WP", "ADD f8 RK", "PLAYER R_END_OF_MOVE",
                                      "PLAYER W_MUST_MOVE", "SCANNED 3;a7 WP,g7 WP,f8 RK"}));
  // A man stepping onto the far row is crowned too.
  ASSERT_EQ(Run("SET 3;b2 WP,h8 RK").size(), 1u);
  Run("CLICK W b2");
  EXPECT_EQ(Run("CLICK W a1"), (Lines{"DELETE b2 WP", "ADD a1 WK", "PLAYER W_END_OF_MOVE", "PLAYER R_MUST_MOVE",
                                      "SCANNED 4;a1 WK,h8 RK"}));
  // Kings move both ways.
  Run("CLICK R h8");
  EXPECT_EQ(Run("CLICK R g7")[1], "ADD g7 RK");
  Run("CLICK W a1");
  EXPECT_EQ(Run("CLICK W b2")[1], "ADD b2 WK");
}

TEST_F(CheckersGameTest, WinsAndAbandons) {
  // Taking the last piece wins.
  ASSERT_EQ(Run("SET 2;c3 RP,d4 WP").size(), 1u);
  Run("CLICK R c3");
  EXPECT_EQ(Run("CLICK R e5"), (Lines{"DELETE c3 RP", "DELETE d4 WP", "ADD e5 RP", "PLAYER R_END_OF_MOVE",
                                      "PLAYER R_WIN", "GAMEOVER R_WIN", "SCANNED 3,*;e5 RP"}));
  EXPECT_EQ(Run("CLICK W e5"), (Lines{"NOGAME R_WIN", "SCANNED 3,*;e5 RP"}));
  // A side to move that cannot move loses.
  ASSERT_EQ(Run("SET 3;h2 WP,g1 RK,a1 RP").size(), 1u);
  EXPECT_EQ(Run("CLICK W h2")[0], "NOGAME R_WIN");
  EXPECT_EQ(game_.GetResult(), tqvCheckersGame::kRWon);
  // Before any move, a side that cannot move ends nothing.
  ASSERT_EQ(Run("SET 0;h2 RP,g3 WP,f4 WP").size(), 1u);
  EXPECT_EQ(Run("CLICK R h2")[0], "NOGAME X_NEW_GAME");

  // Abandoning is accepted from either side at any time before the end; every click then answers it.
  Run("CLEAR");
  EXPECT_EQ(Run("ABANDON w"), (Lines{"PLAYER W_ABANDON", "GAMEOVER W_ABANDON", "SCANNED 0,*;" + kStartPieces}));
  EXPECT_EQ(Run("CLICK R c3")[0], "NOGAME W_ABANDON");
  ASSERT_EQ(Run("SET 2;c3 RP,d4 WP").size(), 1u);
  EXPECT_EQ(Run("ABANDON 0")[0], "PLAYER R_ABANDON");
  EXPECT_EQ(Run("CLICK R c3"), (Lines{"NOGAME R_ABANDON", "SCANNED 2,*;c3 RP,d4 WP"}));
  EXPECT_EQ(Run("CLICK R e5")[0], "NOGAME R_ABANDON");
  EXPECT_EQ(Run("CLICK W d4")[0], "NOGAME R_ABANDON");
}

// A finished game keeps its result: a later ABANDON answers as a click does.
TEST_F(CheckersGameTest, AbandonAfterTheEndKeepsTheResult) {
  struct Case {
    const char* setup;
    const char* click;  // the click that ends it, if any
    const char* over;
  } cases[] = {
      {"SET 3;h2 WP,g1 RK,a1 RP", "CLICK W h2", "NOGAME R_WIN"},
      {"SET 2;a1 RP,b2 WP,c3 WP", "CLICK R a1", "NOGAME W_WIN"},
      {"ABANDON R", "", "NOGAME R_ABANDON"},
      {"ABANDON W", "", "NOGAME W_ABANDON"},
  };
  for (const Case& c : cases) {
    Run("CLEAR");
    Run(c.setup);
    if (*c.click) Run(c.click);
    const int result = game_.GetResult();
    ASSERT_GE(result, tqvCheckersGame::kRAbandoned) << c.setup;
    const std::string scanned = "SCANNED " + game_.GetBoardCode();
    for (const char* abandon : {"ABANDON R", "ABANDON W", "ABANDON 7"}) {
      EXPECT_EQ(Run(abandon), (Lines{c.over, scanned})) << c.setup << " / " << abandon;
      EXPECT_EQ(game_.GetResult(), result) << c.setup << " / " << abandon;
    }
  }
}

TEST_F(CheckersGameTest, RefusedCodesLeaveANewGame) {
  const char* refused[] = {
      "SET x;c3 RP",                // count is no number
      "SET 2000000001;c3 RP",       // beyond the counting limit
      "SET -1;c3 RP",               // negative
      "SET 2;c4 RP",                // not a green square
      "SET 2;c3 RP,c3 WP",          // a square twice
      "SET 2;c3 RQ",                // no such piece
      "SET 2;c3 RPX",               // no such piece
      "SET 2,e5;c3 RP",             // the jumping square is empty
      "SET 2,d4;c3 RP,d4 WP",       // it holds a piece of the player not to move
      "SET 2,d5;c3 RP",             // not green
      "SET 2,c3;c3 RP,b2 J,b2 WP",  // a square twice
      "SET 2,c3;c3 RP,h8 WK",       // its piece has nothing to jump: no click could go on
      "SET 2,c3;c3 RP,d4 WP,e5 WP", // nor when the landing square is taken
  };
  for (const char* command : refused) {
    Run("CLICK R a3");
    EXPECT_EQ(Run(command), (Lines{"CLEARED " + kStartCode})) << command;
    EXPECT_EQ(game_.ChoosingPlayer(), tqvCheckersGame::kNobody);
  }
  // Without a jumping square J items are ignored; J-suffixed names are the plain pieces.
  EXPECT_EQ(Run("SET 2;c3 RPJ,b2 J,h8 wk"), (Lines{"XSCANNED 2;c3 RP,h8 WK"}));
  EXPECT_EQ(Run("SET 1000000000;c3 RP,h8 WK"), (Lines{"XSCANNED 1000000000;c3 RP,h8 WK"}));
  EXPECT_EQ(Run("CLICK R c3").size(), 1u);
  EXPECT_EQ(Run("CLICK R d4")[2], "PLAYER R_END_OF_MOVE");
  EXPECT_EQ(game_.MoveCount(), 1000000001);
}

// The move count stops at its limit: the player to move is refused there and
// nothing changes; ABANDON, which counts nothing, still ends the game.
TEST_F(CheckersGameTest, MoveCountStopsAtItsLimit) {
  struct Case {
    const char* set;
    const char* first;  // a click choosing the piece, or nothing at the limit
    const char* second;
    Lines answers;      // the second click's answers before its SCANNED line
    std::int32_t countAfter;
  } cases[] = {
      {"SET 1999999998;c3 RP,h8 WK", "CLICK R c3", "CLICK R d4",
       {"DELETE c3 RP", "ADD d4 RP", "PLAYER R_END_OF_MOVE", "PLAYER W_MUST_MOVE"}, 1999999999},
      {"SET 1999999999;c3 RP,h8 WK", "CLICK W h8", "CLICK W g7",
       {"DELETE h8 WK", "ADD g7 WK", "PLAYER W_END_OF_MOVE", "PLAYER R_MUST_MOVE"}, 2000000000},
      {"SET 2000000000;c3 RP,h8 WK", "", "CLICK R c3", {"ERROR INTERNAL_ERROR_PLAYING"}, 2000000000},
      {"SET 2000000000;c3 RP,h8 WK", "", "CLICK W h8", {"PLAYER W_OUT_OF_TURN"}, 2000000000},
      {"SET 2000000000,c3;c3 RP,d4 WK", "", "CLICK R e5", {"ERROR INTERNAL_ERROR_PLAYING"}, 2000000000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.set)[0].substr(0, 8), "XSCANNED") << c.set;
    if (*c.first) {
      EXPECT_EQ(Run(c.first).size(), 1u) << c.set;
    }
    const std::string before = game_.GetBoardCode();
    Lines answers = Run(c.second);
    ASSERT_FALSE(answers.empty()) << c.set;
    EXPECT_EQ(answers.back(), "SCANNED " + game_.GetBoardCode()) << c.set;
    answers.pop_back();
    EXPECT_EQ(answers, c.answers) << c.set;
    EXPECT_EQ(game_.MoveCount(), c.countAfter) << c.set;
    if (c.answers.size() == 1) {
      EXPECT_EQ(game_.GetBoardCode(), before) << c.set;
    }
  }
  EXPECT_EQ(Run("ABANDON R")[1], "GAMEOVER R_ABANDON");
  EXPECT_EQ(game_.MoveCount(), 2000000000);
}

// ---- perft by clicks --------------------------------------------------------------------

// Counts the moves from the position, each made by clicks as a visitor makes
// it: a piece, then each square it might reach, then every further jump.
class ClickPerft {
 public:
  ClickPerft() : game_([](const std::string&, const std::string&, const std::string&) {}) {}

  // The runs of 1 to maxDepth moves, counted in one walk to the deepest:
  // element d - 1 holds those of d moves, what a walk to depth d alone finds.
  std::vector<std::uint64_t> CountToDepth(int maxDepth) {
    counts_.assign(static_cast<size_t>(maxDepth), 0);
    Walk(1);
    return counts_;
  }

 private:
  void Walk(int ply) {
    const int player = (game_.MoveCount() & 1) ? tqvCheckersGame::kW : tqvCheckersGame::kR;
    const int status = game_.PlayerStatus(player);
    if (status != tqvCheckersGame::kMustCapture && status != tqvCheckersGame::kMustMove) return;
    const int reach = status == tqvCheckersGame::kMustCapture ? 2 : 1;
    const std::int32_t count = game_.MoveCount();
    for (int r = 1; r <= 8; ++r) {
      for (int f = 1; f <= 8; ++f) {
        const std::uint8_t p = game_.PieceAt(f, r);
        if (p == tqvCheckersGame::kEmpty || (p >= tqvCheckersGame::WP) != (player == tqvCheckersGame::kW)) continue;
        const tqvCheckersGame before = game_;
        game_.Click("", "", player, f, r);
        if (game_.ChoosingPlayer() == player) {
          const tqvCheckersGame chosen = game_;
          for (const auto& d : kDirections) {
            game_.Click("", "", player, f + reach * d[0], r + reach * d[1]);
            Follow(ply, player, count, f, r, false);
            game_ = chosen;
          }
        }
        game_ = before;
      }
    }
  }

  // After a click: a finished move counts (and is searched further), a
  // capture going on tries each next jump, anything else was no move.
  void Follow(int ply, int player, std::int32_t count, int fromFile, int fromRank, bool wasJumping) {
    if (game_.MoveCount() != count) {
      ++counts_[static_cast<size_t>(ply) - 1];
      if (ply < static_cast<int>(counts_.size())) Walk(ply + 1);
      return;
    }
    if (game_.JumpingPlayer() != player) return;
    const int jf = game_.ChosenFile(), jr = game_.ChosenRank();
    if (wasJumping && jf == fromFile && jr == fromRank) return;
    const tqvCheckersGame here = game_;
    for (const auto& d : kDirections) {
      game_.Click("", "", player, jf + 2 * d[0], jr + 2 * d[1]);
      Follow(ply, player, count, jf, jr, true);
      game_ = here;
    }
  }

  static constexpr int kDirections[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  tqvCheckersGame game_;
  std::vector<std::uint64_t> counts_;
};

TEST(CheckersPerftTest, ByClicksFromTheStart) {
  const std::uint64_t expected[] = {7, 49, 302, 1469, 7361, 36768, 179740, 845931};
  ClickPerft perft;
  const std::vector<std::uint64_t> counts = perft.CountToDepth(8);
  for (int depth = 1; depth <= 8; ++depth) EXPECT_EQ(counts[depth - 1], expected[depth - 1]) << depth;
}

}  // namespace
}  // namespace checkers_game_test
}  // namespace qv
