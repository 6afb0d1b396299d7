// Game commands as scripts send them: any bytes are answered without harm,
// and whatever board code a referee writes reads back to the same code.
// The first byte picks the target: 'C' chess, 'K' checkers, 'N' the centrals
// (lines "requester<TAB>game<TAB>command"); any other byte picks by its value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "games/checkers_game.h"
#include "games/chess_game.h"
#include "games/game_centrals.h"
#include "support/checks.h"

namespace {

constexpr std::size_t kMaxInput = 8192;
constexpr int kMaxLines = 200;

void CheckChess(qv::TqvChessGame& game) {
  const int state = game.GetState();
  qvfuzz::Check(state >= qv::TqvChessGame::kPlaying && state <= qv::TqvChessGame::kWhiteMated);
  qvfuzz::Check(game.PlyCount() >= 0);
  if (state < qv::TqvChessGame::kDraw) {
    // A game that goes on has a move to make.
    qvfuzz::Check(!game.LegalMoves(false).empty());
    const std::string code = game.GetBoardCode();
    qv::TqvChessGame copy(nullptr);
    if (game.PlyCount() <= qv::kMaxGameCount) {
      qvfuzz::Check(copy.SetBoardCode(code));
      qvfuzz::Check(copy.GetBoardCode() == code);
    }
  }
}

void CheckCheckers(qv::tqvCheckersGame& game) {
  const int result = game.GetResult();
  qvfuzz::Check(result <= qv::tqvCheckersGame::kWWon && result != 2);
  qvfuzz::Check(game.MoveCount() >= 0);
  if (result < qv::tqvCheckersGame::kRAbandoned && game.MoveCount() <= qv::kMaxGameCount) {
    const std::string code = game.GetBoardCode();
    qv::tqvCheckersGame copy(nullptr);
    qvfuzz::Check(copy.SetBoardCode(code));
    qvfuzz::Check(copy.GetBoardCode() == code);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  const char mode = static_cast<char>(data[0]);
  const int target = mode == 'C' ? 0 : mode == 'K' ? 1 : mode == 'N' ? 2 : data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::size_t answered = 0;
  auto sink = [&answered](const std::string&, const std::string&, const std::string& line) {
    answered += line.size();
  };
  qv::TqvChessGame chess(sink);
  qv::tqvCheckersGame checkers(sink);
  qv::TqvChessCentral chessCentral;
  qv::TqvCheckersCentral checkersCentral;
  chessCentral.SetAnswerSink(sink);
  checkersCentral.SetAnswerSink(sink);

  std::size_t start = 0;
  for (int n = 0; n < kMaxLines && start <= text.size(); ++n) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (target == 0) {
      chess.HandleCommand("0", "g", line);
      CheckChess(chess);
    } else if (target == 1) {
      checkers.HandleCommand("0", "g", line);
      CheckCheckers(checkers);
    } else {
      const std::size_t a = line.find('\t');
      const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
      if (b == std::string::npos) continue;
      qv::TqvNamedGameCentral& central =
          (line.size() & 1) ? static_cast<qv::TqvNamedGameCentral&>(checkersCentral) : chessCentral;
      central.AddRequest(line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1));
      central.ProcessRequests();
      qvfuzz::Check(central.QueuedRequests() == 0);
    }
  }
  // Answers grow with the input, never beyond a fixed share of it per line.
  qvfuzz::Check(answered <= static_cast<std::size_t>(kMaxLines) * 4096 + 8 * size);
  return 0;
}
