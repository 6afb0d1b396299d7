// Lists kept in an INI section as numbered keys ("DialogFile1", "Announce2",
// ...) under a count read from the same file. The count is only a claim: every
// operation here visits the keys the section really holds, in one pass, so a
// huge count costs nothing and no key the file lacked is ever added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class TIniFile;

struct TNumberedKey {
  std::int32_t Number = 0;
  std::string Value;  // as TIniFile::ReadString gives it
};

// The keys prefix + n present in the section with 1 <= n <= count, in number
// order. Only the spelling the numbering makes counts: n in decimal without
// sign or leading zeros (the prefix itself ignores case, as keys do).
std::vector<TNumberedKey> ReadNumberedKeys(const TIniFile& ini, const std::string& section,
                                           const std::string& prefix, std::int32_t count);

// Writes value to every key prefix + n present with 1 <= n <= count.
void BlankNumberedKeys(TIniFile& ini, const std::string& section, const std::string& prefix, std::int32_t count,
                       const std::string& value);

// A text kept as numbered pieces under a count key (the announcement form).
// Read: with a count of 0 the unnumbered key prefix itself; otherwise the
// pieces present up to the count, joined by one blank and trimmed.
std::string ReadPiecedText(const TIniFile& ini, const std::string& section, const std::string& countKey,
                           const std::string& prefix);
// Write: the pieces of the old count (as the file gives it) still present become
// the empty quoted value ""; the text is cut at chat break characters into
// pieces of at most width characters, written as prefix + 1, 2, ...; the count
// key := the number of pieces. The unnumbered key is never written; an empty
// text while it holds words is written as one empty piece, so that it stays
// empty when read again.
void WritePiecedText(TIniFile& ini, const std::string& section, const std::string& countKey,
                     const std::string& prefix, const std::string& text, int width);

}  // namespace qv
