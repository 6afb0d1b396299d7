/*
 * Cuts the texts of the board games into command words, squares, counts and board codes. The two
 * Read functions write their results only on success, so a caller's earlier values survive a bad
 * text. A board code is taken apart from the outside in: CutBoardCode separates the item text,
 * NextBoardItem takes items off it until it is empty, and CutBoardItem splits one item.
 */
#include "games/game_common.h"

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

TqvGameCommand SplitGameCommand(const std::string& text) {
  TqvGameCommand out;
  std::string upper = Trim(UpperCase(text));
  std::string* words[] = {&out.Command, &out.Word2, &out.Word3, &out.Word4};
  size_t i = 0, n = upper.size();
  for (std::string* word : words) {
    if (i >= n) break;
    size_t start = i;
    while (i < n && !IsBlankChar(upper[i])) ++i;
    *word = upper.substr(start, i - start);
    if (word == &out.Command) out.Arguments = Trim(upper.substr(i));
    while (i < n && IsBlankChar(upper[i])) ++i;
  }
  return out;
}

bool ReadGameSquare(const std::string& text, int& file, int& rank) {
  std::string upper = UpperCase(text);
  if (upper.empty() || upper[0] < 'A' || upper[0] > 'H') return false;
  std::int32_t r = 0;
  if (!TryStrToInt(upper.substr(1), r) || r < 1 || r > 8) return false;
  file = upper[0] - 'A' + 1;
  rank = r;
  return true;
}

std::string GameSquareText(int file, int rank) {
  std::string s;
  s += static_cast<char>('a' + file - 1);
  s += static_cast<char>('0' + rank);
  return s;
}

bool ReadGameCount(const std::string& text, std::int32_t& count) {
  std::int32_t v = 0;
  if (!TryStrToInt(text, v) || v < 0 || v > kMaxGameCount) return false;
  count = v;
  return true;
}

void CutBoardCode(const std::string& code, std::string& count, std::string& mark, std::string& items) {
  std::string head;
  // The head is cut off first, so a comma between items cannot be taken for the one before the
  // mark: "12,w;a1 x,b2 y" gives "12", "w" and "a1 x,b2 y".
  SplitAtFirst(code, ";", items, head, 1);
  SplitAtFirst(head, ",", mark, count, 1);
}

bool NextBoardItem(std::string& items, std::string& item) {
  if (items.empty()) return false;
  std::string rest;
  SplitAtFirst(items, ",", rest, item, 1);
  items = rest;
  return true;
}

void CutBoardItem(const std::string& item, std::string& square, std::string& name) {
  SplitAtFirst(item, " ", name, square, 1);
}

}  // namespace qv
