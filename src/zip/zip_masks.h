// Name matching of the archive component. Disk names are matched by TMask, a
// compiled mask over "*" and "?" that ignores the case of a..z; entry names by
// MatchWildcard. Both run in time bounded by name length times mask length.
// Character order and case come from fixed tables (byte order, A..Z folded),
// never from the host's locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// A mask compiled once and matched against many names.
class TMask {
 public:
  // Throws Exception "'<mask>' is an invalid mask at (<position>)" when more
  // than 30 items carry a star.
  explicit TMask(const std::string& mask);

  bool Matches(const std::string& name) const;

  // The most starred items a mask may have.
  static constexpr int kMaxStars = 30;

 private:
  enum class Kind : std::uint8_t { Literal, AnyChar, CharSet, Terminator };
  struct Item {
    bool Star = false;       // a "*" stood in front of it
    Kind ItemKind = Kind::Literal;
    unsigned char Char = 0;  // upper-cased (a..z only)
    bool SetValue = true;    // a set item matches characters whose bit equals this
    std::uint8_t Set[32] = {};
  };

  bool ItemMatchesAt(const Item& item, const std::string& upperName, std::size_t pos) const;

  std::vector<Item> items_;
};

// Compiles the mask, matches once.
bool MaskMatches(const std::string& name, const std::string& mask);

// "*" (any run, see below) and "?" (one character). The pattern "*.*" matches
// every name; a lone trailing "*" matches the rest of the name, even nothing;
// any other "*" stands for a run followed by at least one more character of
// the name ("abc" does not match "abc**").
bool MatchWildcard(const std::string& name, const std::string& pattern, bool ignoreCase);

// Compare at most n characters: negative, 0 or positive. A shorter text
// compares with its end as a character below every other.
int CompareNames(const std::string& a, const std::string& b, std::size_t n);
// The same, a..z and A..Z counting as equal.
int CompareNamesNoCase(const std::string& a, const std::string& b, std::size_t n);

}  // namespace qv
