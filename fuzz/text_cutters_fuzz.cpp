// The text cutters on any bytes: the first line of the input is the
// separator, word or set of characters, the rest the text. Each cutter ends,
// a loop of cuts ends in as many steps as the text has characters, and what
// is cut off and what is left make the text again where the cutter keeps
// every character. Chat and console lines taken one at a time are those of
// the whole cut, a said piece's too. Pos agrees with a plain search. String
// lists read their comma text and line text back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/text.h"
#include "people/chat_output.h"
#include "support/checks.h"

namespace {

void CheckSplits(const std::string& sep, const std::string& text) {
  std::string rest, head;
  qv::SplitAtFirst(text, sep, rest, head, 0);
  if (!sep.empty() && text.find(sep) != std::string::npos) qvfuzz::Check(head + sep + rest == text);
  qv::SplitAtLast(text, sep, rest, head, 0);
  qv::SplitAtFirstNoCase(text, sep, rest, head, 1);
  qv::SplitAtLastNoCase(text, sep, rest, head, 2);

  // One pass gives what cutting again and again gives.
  if (!sep.empty() && text.size() <= 4096) {
    std::vector<std::string> cut;
    std::string left = qv::Trim(text);
    while (!left.empty()) {
      std::string piece;
      qv::SplitAtFirst(left, std::string(1, sep[0]), left, piece, 1);
      cut.push_back(piece);
    }
    qvfuzz::Check(qv::SplitTrimmedPieces(text, sep[0]) == cut);
  }

  std::string found;
  qv::SplitAtAnyCharEx(text, sep, rest, head, found);
  if (!found.empty()) qvfuzz::Check(head + found + rest == text);
  qv::CopyUntilAnyChar(text, sep);
}

void CheckWords(const std::string& word, const std::string& text) {
  // Each word cut leaves a shorter text.
  std::string left = text, piece;
  std::size_t steps = 0;
  while (!left.empty()) {
    std::size_t before = left.size();
    qv::CutQuotedWord(left, piece);
    qvfuzz::Check(left.size() < before && ++steps <= text.size());
  }
  qv::IsWordInList(word, text, ",; ", false);
  qv::IsWordInList(word, text, word.substr(0, 2), true);
  std::string before, found, after;
  if (qv::SplitAroundWord(word, text, ", ", false, before, found, after)) qvfuzz::Check(before + found + after == text);
  qv::ContainsPunctuatedWord(word, text);
}

void CheckLines(const std::string& chars, const std::string& text) {
  int width = static_cast<int>(chars.size() % 300) - 5;
  for (const std::string& breaks : {std::string(qv::kChatBreakChars), chars}) {
    for (int mode : {0, 1, 2}) {
      std::string left = text, line, joined;
      std::size_t steps = 0;
      while (!left.empty()) {
        qv::CutLineAtWidthEx(left, width, breaks, line, mode);
        qvfuzz::Check(line.size() <= static_cast<std::size_t>(width < 1 ? 1 : width) && !line.empty() &&
              ++steps <= text.size());
        joined += line;
      }
      if (mode == 0) qvfuzz::Check(joined == text);
    }
  }
}

// The lines a text goes out in, taken one at a time, are those of its pieces
// cut whole; a cursor started where another stopped gives the rest.
void CheckChatLines(const std::string& prefix, const std::string& text) {
  if (text.size() > 8192) return;
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      pieces.emplace_back();
    } else {
      pieces.back() += text[i];
    }
  }
  for (bool console : {true, false}) {
    std::vector<std::string> whole;
    for (const std::string& piece : pieces)
      for (const std::string& line : console ? qv::CutConsoleLines(piece, prefix) : qv::CutChatLines(piece))
        whole.push_back(line);
    const std::size_t half = whole.size() / 2;
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    {
      qv::TqvChatLineCursor chat(text);
      qv::TqvConsoleLineCursor con(text, prefix);
      qv::TqvChatLineCursor& cursor = console ? con : chat;
      while (lines.size() < half && cursor.Next(line)) lines.push_back(line);
      pos = cursor.Pos();
    }
    qv::TqvChatLineCursor chat(text, pos);
    qv::TqvConsoleLineCursor con(text, prefix, pos);
    qv::TqvChatLineCursor& cursor = console ? con : chat;
    while (cursor.Next(line)) {
      qvfuzz::Check(line.size() <= std::max<std::size_t>(255, prefix.size() + 1) && lines.size() <= text.size() + 1);
      lines.push_back(line);
    }
    qvfuzz::Check(lines == whole && cursor.Done());
  }
  // A said piece: its line breaks and NULs are characters like others.
  std::vector<std::string> said;
  qv::ForEachChatLine(text, [&](const std::string& line) { said.push_back(line); });
  qvfuzz::Check(said == qv::CutChatLines(text));
}

void CheckNumbers(const std::string& text) {
  std::string left = text;
  double value;
  if (qv::CutLeadingNumber(left, value)) qvfuzz::Check(left.size() < text.size());
  if (text.size() <= 1024) {
    std::string before, after;
    if (qv::SplitAtNumber(text, before, value, after)) qvfuzz::Check(before.size() + after.size() < text.size());
  }
  qvfuzz::Check(qv::ExtractFirstInteger(text) >= -1);
  if (qv::IsDottedQuad(text)) {
    std::int32_t addr = qv::DottedQuadToAddr(text);
    std::string back = qv::AddrToDottedQuad(addr);
    qvfuzz::Check(qv::IsDottedQuad(back) && qv::DottedQuadToAddr(back) == addr);
  }
}

void CheckPositions(const std::string& sub, const std::string& text) {
  std::int64_t a = 0, b = 0;
  std::memcpy(&a, sub.data(), std::min<std::size_t>(sub.size(), 8));
  if (sub.size() > 8) std::memcpy(&b, sub.data() + 8, std::min<std::size_t>(sub.size() - 8, 8));
  a %= 1 << 20;  // an index far past any text, not a count to fill memory with
  b %= 1 << 20;
  int p = qv::PosFrom(sub, text, a);
  qvfuzz::Check(p >= 0 && static_cast<std::size_t>(p) <= text.size());
  qvfuzz::Check(qv::Copy(text, a, b).size() <= text.size());
  std::string t = text;
  qv::Delete(t, a, b);
  qvfuzz::Check(t.size() <= text.size());
  qv::Insert(sub, t, b);
  // Pos finds the first place, as a plain search does.
  const std::size_t found = sub.empty() ? std::string::npos : text.find(sub);
  qvfuzz::Check(qv::Pos(sub, text) == (found == std::string::npos ? 0 : static_cast<int>(found) + 1));
  qv::PosNoCase(sub, text);
}

void CheckReplacing(const std::string& find, const std::string& text) {
  const std::string replace = "<->";
  std::string out = qv::ReplaceAll(text, find, replace);
  if (!find.empty()) qvfuzz::Check(out.size() <= text.size() + (text.size() / find.size()) * replace.size());
  qv::ReplaceAllNoCase(text, find, replace);
  bool cut = false;
  out = qv::ReplaceAllUpTo(text, find, std::string(100, 'x'), 1000, cut);
  qvfuzz::Check(out.size() <= std::max<std::size_t>(1000, text.size()));
}

void CheckRecognisers(const std::string& text) {
  std::string mail = text, url = text;
  qv::NormalizeMailAddress(mail);
  qv::NormalizeWebUrl(url);
  qv::IsBracketedText(text);
  qv::IsQuotedText(text);
  qv::IsPlainWord(text);
  qv::AbbreviateText(text);
  bool flag;
  qv::ParseBoolWord(text, "yes", "no", flag);
  qv::TextToBool(text);
}

void CheckLists(const std::string& text) {
  qv::TStringList commas, again;
  commas.SetCommaText(text);
  again.SetCommaText(commas.CommaText());
  qvfuzz::Check(again.Count() == commas.Count());
  for (int i = 0; i < commas.Count(); ++i) qvfuzz::Check(again[i] == commas[i]);

  qv::TStringList lines, back;
  lines.SetText(text);
  back.SetText(lines.Text());
  qvfuzz::Check(back.Count() == lines.Count());
  for (int i = 0; i < lines.Count(); ++i) {
    qvfuzz::Check(back[i] == lines[i]);
    lines.Names(i);
    lines.ValueFromIndex(i);
  }
  lines.SetSorted(true);
  int at;
  for (int i = 0; i < back.Count(); ++i) qvfuzz::Check(lines.Find(back[i], at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t eol = input.find('\n');
  const std::string first = eol == std::string::npos ? input : input.substr(0, eol);
  const std::string text = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  CheckSplits(first, text);
  CheckWords(first, text);
  CheckLines(first, text);
  CheckChatLines(first.substr(0, 300), text);
  CheckNumbers(text);
  CheckPositions(first, text);
  CheckReplacing(first, text);
  CheckRecognisers(text);
  CheckLists(text);
  return 0;
}
