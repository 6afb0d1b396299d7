#include "core/text_search.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"

namespace qv {

namespace {

// The starts of the suffixes of text in byte order, by doubling the length
// sorted at each pass (a counting sort on the ranks of the halves), so a text
// of one repeated character costs as little as any other.
std::vector<std::int32_t> SortSuffixes(std::string_view text) {
  // One position more: an end mark below every byte, which makes sorting the
  // rotations of the text sort its suffixes.
  const std::int32_t n = static_cast<std::int32_t>(text.size()) + 1;
  auto symbol = [&](std::int32_t i) {
    return i == n - 1 ? 0 : static_cast<std::int32_t>(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])) + 1;
  };
  std::vector<std::int32_t> order(static_cast<std::size_t>(n)), rank(static_cast<std::size_t>(n));
  std::vector<std::int32_t> count(static_cast<std::size_t>(std::max<std::int32_t>(257, n)), 0);
  for (std::int32_t i = 0; i < n; ++i) ++count[static_cast<std::size_t>(symbol(i))];
  for (std::size_t s = 1; s < 257; ++s) count[s] += count[s - 1];
  for (std::int32_t i = n - 1; i >= 0; --i) order[static_cast<std::size_t>(--count[static_cast<std::size_t>(symbol(i))])] = i;
  std::int32_t classes = 1;
  rank[static_cast<std::size_t>(order[0])] = 0;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (symbol(order[i]) != symbol(order[i - 1])) ++classes;
    rank[static_cast<std::size_t>(order[i])] = classes - 1;
  }
  std::vector<std::int32_t> nextOrder(static_cast<std::size_t>(n)), nextRank(static_cast<std::size_t>(n));
  auto at = [](std::vector<std::int32_t>& v, std::int64_t i) -> std::int32_t& { return v[static_cast<std::size_t>(i)]; };
  for (std::int64_t half = 1; half < n && classes < n; half *= 2) {
    // Sorted by their second halves already: each rotation, moved back by half.
    for (std::int32_t i = 0; i < n; ++i) {
      std::int64_t start = at(order, i) - half;
      if (start < 0) start += n;
      at(nextOrder, i) = static_cast<std::int32_t>(start);
    }
    std::fill(count.begin(), count.begin() + classes, 0);
    for (std::int32_t i = 0; i < n; ++i) ++at(count, at(rank, at(nextOrder, i)));
    for (std::int32_t r = 1; r < classes; ++r) at(count, r) += at(count, r - 1);
    for (std::int32_t i = n - 1; i >= 0; --i) at(order, --at(count, at(rank, at(nextOrder, i)))) = at(nextOrder, i);
    classes = 1;
    at(nextRank, at(order, 0)) = 0;
    for (std::int32_t i = 1; i < n; ++i) {
      const std::int64_t a = at(order, i), b = at(order, i - 1);
      if (at(rank, a) != at(rank, b) || at(rank, (a + half) % n) != at(rank, (b + half) % n)) ++classes;
      at(nextRank, a) = classes - 1;
    }
    rank.swap(nextRank);
  }
  // The end mark sorts first; it is no suffix of the text.
  order.erase(order.begin());
  return order;
}

}  // namespace

TTextIndex::TTextIndex(std::string_view text) : text_(text), suffixes_(SortSuffixes(text)) {
  const std::size_t n = suffixes_.size();
  least_.assign(2 * n, 0);
  std::copy(suffixes_.begin(), suffixes_.end(), least_.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::size_t i = n; i-- > 1;) least_[i] = std::min(least_[2 * i], least_[2 * i + 1]);
}

std::size_t TTextIndex::Find(std::string_view sub) const {
  if (sub.empty() || sub.size() > text_.size()) return std::string::npos;
  // The suffixes that start with sub form one run: those before it compare
  // below sub on sub's length, those after it above.
  auto compare = [&](std::int32_t start) { return text_.substr(static_cast<std::size_t>(start), sub.size()).compare(sub); };
  const auto first = std::partition_point(suffixes_.begin(), suffixes_.end(),
                                          [&](std::int32_t start) { return compare(start) < 0; });
  const auto last = std::partition_point(first, suffixes_.end(), [&](std::int32_t start) { return compare(start) == 0; });
  if (first == last) return std::string::npos;
  // The smallest start over the run, from the tree.
  const std::size_t n = suffixes_.size();
  std::size_t lo = static_cast<std::size_t>(first - suffixes_.begin()) + n;
  std::size_t hi = static_cast<std::size_t>(last - suffixes_.begin()) + n;
  std::int32_t least = suffixes_[lo - n];
  for (; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) least = std::min(least, least_[lo++]);
    if (hi & 1) least = std::min(least, least_[--hi]);
  }
  return static_cast<std::size_t>(least);
}

std::size_t TTextSearch::Find(std::string_view sub) {
  if (sub.empty() || sub.size() > text_.size()) return std::string::npos;
  // Positions in the index are 32 bits wide.
  constexpr std::size_t kMostIndexed = INT32_MAX - 1;
  if (!index_ && (read_ < kPlainReadings * text_.size() || text_.size() > kMostIndexed)) {
    read_ += text_.size();
    return FindText(text_, sub);
  }
  if (!index_) index_ = std::make_unique<TTextIndex>(text_);
  return index_->Find(sub);
}

}  // namespace qv
