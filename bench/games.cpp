// The referees' costs: every MOVE runs a legal-move search for mate and
// stalemate, so its worst case is a move that mates a full army (every reply
// is tried and fails). The budget is well under 1 ms per MOVE; perft gives
// the raw rate of the move test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "games/checkers_game.h"
#include "games/chess_game.h"
#include "games/game_centrals.h"

namespace {

void Quiet(const std::string&, const std::string&, const std::string&) {}

// Mate with sixteen black pieces on the board: the search tries them all.
void BM_ChessMateMove(benchmark::State& state) {
  qv::TqvChessGame game(Quiet);
  for (const char* m : {"e2 e4", "e7 e5", "f1 c4", "b8 c6", "d1 h5", "g8 f6"})
    game.HandleCommand("0", "g", std::string("MOVE ") + m);
  const qv::TqvChessGame::TqvChessPosition before = game.SavePosition();
  for (auto _ : state) {
    game.HandleCommand("0", "g", "MOVE h5 f7");
    state.PauseTiming();
    if (game.GetState() != qv::TqvChessGame::kBlackMated) state.SkipWithError("no mate");
    game.RestorePosition(before);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChessMateMove)->Unit(benchmark::kMicrosecond);

// An ordinary move in a busy middle game.
void BM_ChessQuietMove(benchmark::State& state) {
  qv::TqvChessGame game(Quiet);
  game.HandleCommand("0", "g",
                     "SET 2;a1 WR0,e1 WK0,h1 WR0,a2 WP0,b2 WP0,c2 WP0,d2 WB,e2 WB,f2 WP0,g2 WP0,h2 WP0,c3 WN,"
                     "f3 WQ,h3 BP,b4 BP,e4 WP,d5 WP,e5 WN,a6 BB,b6 BN,e6 BP,f6 BN,g6 BP,a7 BP,c7 BP,d7 BP,"
                     "e7 BQ,f7 BP,g7 BB,a8 BR0,e8 BK0,h8 BR0");
  const qv::TqvChessGame::TqvChessPosition before = game.SavePosition();
  for (auto _ : state) {
    game.HandleCommand("0", "g", "MOVE a2 a3");
    game.RestorePosition(before);
  }
}
BENCHMARK(BM_ChessQuietMove)->Unit(benchmark::kMicrosecond);

std::uint64_t Perft(qv::TqvChessGame& game, int depth) {
  auto moves = game.LegalMoves(true);
  if (depth == 1) return moves.size();
  std::uint64_t nodes = 0;
  for (const auto& m : moves) {
    const auto saved = game.SavePosition();
    game.PlayLegalMove(m);
    nodes += Perft(game, depth - 1);
    game.RestorePosition(saved);
  }
  return nodes;
}

void BM_ChessPerft4(benchmark::State& state) {
  qv::TqvChessGame game(Quiet);
  std::uint64_t nodes = 0;
  for (auto _ : state) nodes += Perft(game, 4);
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChessPerft4)->Unit(benchmark::kMillisecond);

// One checkers move by two clicks, each answered with the SCANNED line.
void BM_CheckersClickMove(benchmark::State& state) {
  qv::tqvCheckersGame game(Quiet);
  const qv::tqvCheckersGame start = game;
  for (auto _ : state) {
    game.HandleCommand("0", "g", "CLICK R c3");
    game.HandleCommand("0", "g", "CLICK R d4");
    game = start;
  }
}
BENCHMARK(BM_CheckersClickMove)->Unit(benchmark::kMicrosecond);

// A tick's worth of requests from a crew: 100 games, one move each.
void BM_CentralTick(benchmark::State& state) {
  qv::TqvChessCentral central;
  central.SetAnswerSink(Quiet);
  for (int i = 0; i < 100; ++i) central.AddRequest(std::to_string(i % 8), "Bot/g" + std::to_string(i), "CREATE");
  central.ProcessRequests();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      central.AddRequest(std::to_string(i % 8), "Bot/g" + std::to_string(i), "MOVE g1 f3");
      central.AddRequest(std::to_string(i % 8), "Bot/g" + std::to_string(i), "CLEAR");
    }
    central.ProcessRequests();
  }
}
BENCHMARK(BM_CentralTick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
