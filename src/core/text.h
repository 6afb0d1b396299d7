// Text helpers over byte strings (one byte per character, Windows-1252).
// Positions are 1-based inside these helpers only; callers never do index
// arithmetic of their own. Trimming removes characters of code 32 or lower;
// ignoring case folds only A..Z / a..z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TStringList;

// ---- basics --------------------------------------------------------------

inline constexpr char kCrLf[] = "\r\n";

inline bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= 32; }
// Only the ASCII digits 0..9, whatever the locale.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char UpCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char LowCaseChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The text with every blank and control character taken out.
std::string WithoutBlanks(const std::string& text);
std::string Trim(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
bool SameText(std::string_view a, std::string_view b);
// True when the text holds a CR or an LF.
inline bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }
// <0, 0, >0 comparing after folding A..Z.
int CompareText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);
bool StartsText(const std::string& prefix, const std::string& text);
bool EndsText(const std::string& suffix, const std::string& text);
bool StartsStr(const std::string& prefix, const std::string& text);
bool EndsStr(const std::string& suffix, const std::string& text);

// The runtime's 1-based string operations, with their clamping rules:
// Copy: index < 1 counts as 1, a count past the end is cut, count <= 0 gives "".
std::string Copy(const std::string& text, std::int64_t index, std::int64_t count);
// Copy from index to the end.
std::string CopyFrom(const std::string& text, std::int64_t index);
// Where sub first occurs in text at or after `from`, or npos (also for an
// empty sub). Time grows with the text and sub, never with their product, so
// a long script value cannot hold the crew's thread whatever it holds.
size_t FindText(std::string_view text, std::string_view sub, size_t from = 0);
// Where sub last occurs in text, or npos (also for an empty sub); linear as FindText.
size_t FindLastText(std::string_view text, std::string_view sub);
// The bytes of a set, looked up in one step each, so finding any of them
// costs one pass over the text however large the set is.
class TByteSet {
 public:
  explicit TByteSet(std::string_view chars);
  bool Holds(char c) const {
    const unsigned b = static_cast<unsigned char>(c);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }
  // The first position from `from` on holding one of the bytes, or npos.
  size_t FindIn(std::string_view text, size_t from = 0) const;

 private:
  std::uint64_t bits_[4] = {0, 0, 0, 0};
};
// 1-based position of sub in text; 0 when absent or sub is empty.
int Pos(const std::string& sub, const std::string& text);
// As Pos, ignoring case.
int PosNoCase(const std::string& sub, const std::string& text);
// Delete: index outside 1..length or count <= 0 leaves text unchanged.
void Delete(std::string& text, std::int64_t index, std::int64_t count);
// Insert: index < 1 inserts at the front, past the end appends.
void Insert(const std::string& sub, std::string& text, std::int64_t index);
std::string StringOfChar(char c, std::int64_t count);

// ---- splitting and cutting --------------------------------------------------

void SplitAtFirst(std::string text, const std::string& sep, std::string& rest, std::string& head, int trimMode);
// The pieces that cutting the trimmed text again and again with
// SplitAtFirst(rest, sep, rest, piece, 1) gives, in one pass: each piece trimmed, the rest trimmed
// before each cut (so a blank separator swallows runs of blanks and control
// characters), nothing after a separator that ends the trimmed text.
std::vector<std::string> SplitTrimmedPieces(const std::string& text, char sep);
// The same, keeping only the first maxPieces; *total counts them all, so a
// text of millions of pieces costs no more memory than the pieces kept.
std::vector<std::string> SplitTrimmedPieces(const std::string& text, char sep, std::size_t maxPieces,
                                            std::size_t* total);
// The same pieces handed one by one as views into the text, keeping nothing:
// for lists from outside that may be long.
void ForEachTrimmedPiece(std::string_view text, char sep, const std::function<void(std::string_view)>& each);
void SplitAtFirstNoCase(std::string text, const std::string& sep, std::string& rest, std::string& head,
                        int trimMode);
void SplitAtLast(std::string text, const std::string& sep, std::string& rest, std::string& head, int trimMode);
void SplitAtLastNoCase(std::string text, const std::string& sep, std::string& rest, std::string& head,
                       int trimMode);
std::string CopyUntilAnyChar(const std::string& text, const std::string& chars);
void SplitAtAnyChar(std::string text, const std::string& chars, std::string& rest, std::string& head);
void SplitAtAnyCharEx(std::string text, const std::string& chars, std::string& rest, std::string& head,
                      std::string& found);
void CutQuotedWord(std::string& text, std::string& word);
// CutQuotedWord on the text from pos on without copying it: pos moves past the word.
void CutQuotedWordAt(const std::string& text, size_t& pos, std::string& word);
// The words CutQuotedWord cuts one by one until only blanks are left, in one pass.
std::vector<std::string> QuotedWords(const std::string& text);
bool CutLeadingNumber(std::string& text, double& value);
bool SplitAtNumber(std::string text, std::string& before, double& value, std::string& after);
std::int32_t ExtractFirstInteger(const std::string& text);
int PosFrom(const std::string& sub, const std::string& text, std::int64_t start);
void CutLineAtWidth(std::string& text, int width, const std::string& breakChars, std::string& line);
void CutLineAtWidthEx(std::string& text, int width, const std::string& breakChars, std::string& line, int mode);
bool IsWordInList(const std::string& word, const std::string& listText, const std::string& delims,
                  bool caseSensitive);
// The words IsWordInList compares: the text cut at every delimiter character,
// pieces trimmed, empty ones left out, in text order.
std::vector<std::string> ListWords(const std::string& listText, const std::string& delims);
// The pieces SplitAroundWord compares, in text order: each ends at a
// delimiter character, which is not part of its word (a piece that is only a
// delimiter is its own word). visit(start, length) of the word returns false
// to stop.
void VisitWordPieces(const std::string& text, const std::string& delims,
                     const std::function<bool(std::size_t, std::size_t)>& visit);
bool SplitAroundWord(const std::string& word, std::string text, const std::string& delims, bool caseSensitive,
                     std::string& before, std::string& found, std::string& after);
std::string ReverseText(const std::string& text);
// A line "name=value,value,...": n <= 0 gives the name (the line without "="
// is all name), n >= 1 the n-th comma piece of the value; all trimmed, empty
// when the value has fewer pieces.
std::string GetListItemField(const std::string& line, std::int64_t n);

// The break characters of chat output: blank . , : ; ! ? and the inverted signs.
extern const char* const kChatBreakChars;

// ---- replacing and escaping --------------------------------------------------

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replace);
std::string ReplaceAllNoCase(const std::string& text, const std::string& find, const std::string& replace);
// ReplaceAll whose result stops at `limit` characters (cut says it had to), so
// a short text cannot grow without bound.
std::string ReplaceAllUpTo(const std::string& text, const std::string& find, const std::string& replace,
                           size_t limit, bool& cut);
// The length ReplaceAll's result would have, counted without making it; past
// `limit` the count stops and gives limit + 1.
size_t ReplacedLength(const std::string& text, const std::string& find, const std::string& replace, size_t limit);
// The UTF-8 byte-order mark.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Removes a UTF-8 byte-order mark at the start; true when there was one.
bool StripUtf8Bom(std::string& bytes);
// Windows-1252 to UTF-8. Control characters and the five unassigned bytes
// become "?" (a tab a blank), so a text cannot steer a terminal or break a line.
std::string Cp1252ToUtf8(const std::string& text);
// UTF-8 to Windows-1252: characters the code page lacks and broken sequences
// become "?"; control characters are dropped.
std::string Utf8ToCp1252(const std::string& text);
std::string EscapeCharsInSet(const std::string& text, const std::string& chars, const std::string& escape);
std::string UrlEncode(const std::string& text);
std::string UrlDecode(const std::string& text);
// Absent list (nullptr): nothing.
void ParseUrlParams(const std::string& query, TStringList* list);
std::string DbEncode(const std::string& text);
std::string DbDecode(const std::string& text);
std::string HtmlEncode(const std::string& text);
char FindUnusedChar(const std::string& text, const std::string& preferred);

// ---- recognisers -----------------------------------------------------------------

// The one reading of a dotted IPv4 address, inet_pton's: four decimal parts
// 0..255, no signs, blanks or leading zeros (which other readers take as
// octal). The address in network byte order (first octet in the lowest
// byte). shaped, when given, tells whether the text is four runs of digits
// between dots, meant as an address even where it is none.
bool ReadDottedQuad(std::string_view text, std::uint32_t& address, bool* shaped = nullptr);
bool IsDottedQuad(const std::string& text);
// The address in network byte order (first octet in the lowest byte), as the
// platform's address parser gives it; 0 when the text is not a dotted quad.
std::int32_t DottedQuadToAddr(const std::string& text);
// The dotted text of an address in network byte order.
std::string AddrToDottedQuad(std::int32_t addr);
bool NormalizeMailAddress(std::string& address);
bool NormalizeWebUrl(std::string& url);
bool ContainsPunctuatedWord(const std::string& word, const std::string& text);
// The list (numbers between commas, as a setting holds it: ",1,7,") holds ,<number>,.
bool CommaListHoldsNumber(std::string_view list, std::int32_t number);
bool IsBracketedText(const std::string& text);
bool IsQuotedText(const std::string& text);
bool IsPlainWord(const std::string& text);
std::string AbbreviateText(const std::string& text);

// ---- numbers, flags and lists ------------------------------------------------------

std::string TrimTrailingZeros(const std::string& text);
std::string FormatDecimals(double value, int decimals, bool trimZeros);
bool ParseBoolWord(const std::string& text, const std::string& trueWord, const std::string& falseWord,
                   bool& value);
bool TextToBool(const std::string& text);
std::string BoolToText(bool flag);
std::string IntFlagToText(std::int64_t value);
std::int32_t BoolToInt(bool flag);
std::int32_t IntIfTrue(bool flag, std::int32_t value);
std::int32_t ColorRed(std::int32_t color);
std::int32_t ColorGreen(std::int32_t color);
std::int32_t ColorBlue(std::int32_t color);
std::int32_t MakeColor(std::int32_t red, std::int32_t green, std::int32_t blue);
std::int32_t ColorWithRed(std::int32_t color, std::int32_t value);
std::int32_t ColorWithGreen(std::int32_t color, std::int32_t value);
std::int32_t ColorWithBlue(std::int32_t color, std::int32_t value);
void SplitLongToWords(std::int32_t value, std::int32_t& high, std::int32_t& low);
std::int32_t MakeLongFromWords(std::int32_t high, std::int32_t low);
// Absent list or empty name: nothing / false.
void SetNameValue(TStringList* list, const std::string& name, const std::string& value);
bool HasName(const std::string& name, const TStringList* list);
void ShuffleStrings(TStringList& list);
// The first 255 characters: what the SDK may be handed as one string.
std::string PCharMax255(const std::string& text);

}  // namespace qv
