#include "zip/zip_masks.h"

#include <array>

#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

// Collation and case tables: the rank of each byte in the character order,
// its inverse, and upper- and lower-case mappings in rank space. The order is
// the byte order and only A..Z / a..z pair up, whatever the host's locale.
struct TNameTables {
  std::array<unsigned char, 256> Rank{};
  std::array<unsigned char, 256> Inverse{};
  std::array<unsigned char, 256> Upper{};
  std::array<unsigned char, 256> Lower{};

  TNameTables() {
    for (int i = 0; i < 256; ++i) Rank[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 256; ++i) Inverse[Rank[i]] = static_cast<unsigned char>(i);
    for (int i = 0; i < 256; ++i) {
      const char c = static_cast<char>(i);
      Upper[Rank[i]] = Rank[static_cast<unsigned char>(UpCaseChar(c))];
      Lower[Rank[i]] = Rank[static_cast<unsigned char>(LowCaseChar(c))];
    }
  }
};

const TNameTables& Tables() {
  static const TNameTables tables;
  return tables;
}

// The rank of the character at i; the end of the text ranks 0.
unsigned char RankAt(const TNameTables& t, const std::string& s, std::size_t i) {
  return i < s.size() ? t.Rank[static_cast<unsigned char>(s[i])] : 0;
}

int CompareRanks(const std::string& a, const std::string& b, std::size_t n, bool ignoreCase) {
  const TNameTables& t = Tables();
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= a.size() && i >= b.size()) return 0;
    int ra = RankAt(t, a, i);
    int rb = RankAt(t, b, i);
    if (ra != rb && ignoreCase) {
      ra = t.Upper[ra];
      rb = t.Upper[rb];
    }
    if (ra != rb) return ra - rb;
  }
  return 0;
}

bool SameChar(char a, char b, bool ignoreCase) {
  const TNameTables& t = Tables();
  unsigned char ra = t.Rank[static_cast<unsigned char>(a)];
  unsigned char rb = t.Rank[static_cast<unsigned char>(b)];
  if (ra == rb) return true;
  return ignoreCase && t.Upper[ra] == t.Upper[rb];
}

}  // namespace

int CompareNames(const std::string& a, const std::string& b, std::size_t n) { return CompareRanks(a, b, n, false); }

int CompareNamesNoCase(const std::string& a, const std::string& b, std::size_t n) {
  return CompareRanks(a, b, n, true);
}

// ---- TMask ------------------------------------------------------------------------

TMask::TMask(const std::string& mask) {
  bool starPending = false;
  int stars = 0;
  auto add = [&](Item item, std::size_t position) {
    item.Star = starPending;
    if (starPending && ++stars > kMaxStars) {
      throw Exception(Format("'%s' is an invalid mask at (%d)", mask, static_cast<std::int64_t>(position)));
    }
    starPending = false;
    items_.push_back(item);
  };
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == '*') {
      // Several stars in a row count once.
      starPending = true;
      continue;
    }
    Item item;
    if (c == '?') {
      // A "?" right after a star is swallowed by it.
      if (starPending) continue;
      item.ItemKind = Kind::AnyChar;
    } else {
      item.ItemKind = Kind::Literal;
      item.Char = static_cast<unsigned char>(UpCaseChar(c));
    }
    add(item, i + 1);
  }
  Item end;
  end.ItemKind = Kind::Terminator;
  add(end, mask.size() + 1);
}

bool TMask::ItemMatchesAt(const Item& item, const std::string& upperName, std::size_t pos) const {
  if (item.ItemKind == Kind::Terminator) return pos == upperName.size();
  if (pos >= upperName.size()) return false;
  const unsigned char c = static_cast<unsigned char>(upperName[pos]);
  switch (item.ItemKind) {
    case Kind::Literal: return c == item.Char;
    case Kind::AnyChar: return true;
    case Kind::CharSet: return ((item.Set[c >> 3] >> (c & 7)) & 1) == (item.SetValue ? 1 : 0);
    case Kind::Terminator: break;
  }
  return false;
}

// Match table over (item, name position), filled from the last item back: a
// starred item may match at any later position, which a running "or" over the
// positions to the right answers in constant time. Same results as trying
// every backtrack point, without the exponential cost.
bool TMask::Matches(const std::string& name) const {
  const std::string upper = UpperCase(name);
  const std::size_t n = upper.size();
  std::vector<char> next(n + 2, 0), cur(n + 2, 0);
  for (std::size_t t = items_.size(); t-- > 0;) {
    const Item& item = items_[t];
    const std::size_t width = item.ItemKind == Kind::Terminator ? 0 : 1;
    // hit[i]: the item matches at i and the rest matches after it.
    auto hit = [&](std::size_t i) {
      if (!ItemMatchesAt(item, upper, i)) return false;
      return t + 1 == items_.size() ? true : next[i + width] != 0;
    };
    if (item.Star) {
      bool any = false;
      for (std::size_t i = n + 1; i-- > 0;) {
        any = any || hit(i);
        cur[i] = any;
      }
    } else {
      for (std::size_t i = 0; i <= n; ++i) cur[i] = hit(i);
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

bool MaskMatches(const std::string& name, const std::string& mask) { return TMask(mask).Matches(name); }

// ---- MatchWildcard ------------------------------------------------------------------

// m[i][j]: the name from i matches the pattern from j. Filled from the ends,
// keeping two rows; any[j] holds "m[k][j] for some k >= i with k < n", which
// is what a "*" at j-1 asks for.
bool MatchWildcard(const std::string& name, const std::string& pattern, bool ignoreCase) {
  if (pattern == "*.*") return true;
  const std::size_t n = name.size();
  const std::size_t m = pattern.size();
  std::vector<char> mNext(m + 1, 0), mCur(m + 1, 0);
  std::vector<char> anyNext(m + 1, 0), anyCur(m + 1, 0);
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      bool r;
      if (j + 1 == m && pattern[j] == '*') {
        r = true;
      } else if (i == n) {
        r = j == m;
      } else if (j == m) {
        r = false;
      } else if (pattern[j] == '*') {
        r = anyCur[j + 1] != 0;
      } else if (pattern[j] == '?') {
        r = mNext[j + 1] != 0;
      } else {
        r = SameChar(name[i], pattern[j], ignoreCase) && mNext[j + 1] != 0;
      }
      mCur[j] = r;
      anyCur[j] = i < n && (r || anyNext[j]);
    }
    std::swap(mCur, mNext);
    std::swap(anyCur, anyNext);
  }
  return mNext[0] != 0;
}

}  // namespace qv
