// What the chess and checkers referees share: the answer sink, the way a
// command text is cut into words, square texts and the count at the head of a
// board code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qv {

// (requester, game name, answer line): both names are passed back unchanged.
using TqvGameAnswerEvent = std::function<void(const std::string&, const std::string&, const std::string&)>;

// The answers of one command: the sink with that command's two names.
struct TqvGameAnswers {
  const TqvGameAnswerEvent& Sink;
  const std::string& Requester;
  const std::string& GameName;
  void operator()(const std::string& line) const { Sink(Requester, GameName, line); }
};

// A command text upper-cased (A..Z only) and cut at blanks: the first word,
// the rest after it (trimmed) and the second, third and fourth words ("" when
// missing). Runs of blanks count as one.
struct TqvGameCommand {
  std::string Command;
  std::string Arguments;
  std::string Word2, Word3, Word4;
};
TqvGameCommand SplitGameCommand(const std::string& text);

// A square text: upper-cased, its first character the file A..H, everything
// after it an integer 1..8. File and rank count from 1.
bool ReadGameSquare(const std::string& text, int& file, int& rank);
// Files and ranks 1 to 8.
inline bool OnBoard(int file, int rank) { return file >= 1 && file <= 8 && rank >= 1 && rank <= 8; }
// "e4": lower case, as board codes and game records write it.
std::string GameSquareText(int file, int rank);

// The most a game's ply or move count may be. A board code's count is read up
// to it and no request counts a game past it: a game at it takes no further
// move, so every count and every answer's number (a count plus one) stays
// within 32 bits however long two scripts play on.
inline constexpr std::int32_t kMaxGameCount = 2000000000;
// Whether a game at this count is full, so that it may not count on.
inline bool GameCountFull(std::int32_t count) { return count >= kMaxGameCount; }
// An integer 0 .. kMaxGameCount.
bool ReadGameCount(const std::string& text, std::int32_t& count);

// A board code "count[,mark];item,item,...": the count, the mark after the
// first "," of the head and the item text after the first ";", each trimmed.
void CutBoardCode(const std::string& code, std::string& count, std::string& mark, std::string& items);
// Takes the next item off the item text (cut at ","), trimmed; false when the
// text is empty. An empty item between two commas is handed out as "".
bool NextBoardItem(std::string& items, std::string& item);
// An item "square name", cut at the first blank, both parts trimmed.
void CutBoardItem(const std::string& item, std::string& square, std::string& name);

}  // namespace qv
