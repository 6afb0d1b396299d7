// TTextSearch: one text searched for many others (a list's lines looked for
// in a chat text or a script value). The first searches read the text as
// FindText does; once they have read it as often as sorting its suffixes
// costs, the suffixes are sorted once, and each later search costs time in
// the length of what it looks for (times the logarithm of the text's length)
// whatever the text's length. A million lines looked for in a long text so
// cost what the lines hold, not the lines times the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The suffixes of a text in byte order, and the smallest start over any run
// of them: where a text first occurs is then found by two binary searches.
class TTextIndex {
 public:
  explicit TTextIndex(std::string_view text);
  // Where sub first occurs in the text, or npos (also for an empty sub).
  std::size_t Find(std::string_view sub) const;

 private:
  std::string_view text_;                // held by the owner of the index
  std::vector<std::int32_t> suffixes_;   // the suffixes' starts, in byte order
  std::vector<std::int32_t> least_;      // a tree of the smallest start over runs of suffixes_
};

class TTextSearch {
 public:
  // Plain searches before the index is built, counted in readings of the whole text.
  static constexpr std::uint64_t kPlainReadings = 32;

  explicit TTextSearch(std::string text) : text_(std::move(text)) {}
  // The index looks into text_.
  TTextSearch(const TTextSearch&) = delete;
  TTextSearch& operator=(const TTextSearch&) = delete;
  const std::string& Text() const { return text_; }
  // Where sub first occurs in the text, or npos (also for an empty sub).
  std::size_t Find(std::string_view sub);
  // Whether the index has been built (tests look at both ways of searching).
  bool Indexed() const { return index_ != nullptr; }

 private:
  std::string text_;
  std::uint64_t read_ = 0;  // characters the plain searches have read
  std::unique_ptr<TTextIndex> index_;
};

}  // namespace qv
