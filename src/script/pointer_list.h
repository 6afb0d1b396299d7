// TqvPointerList: the value of a "/s_" variable, an ordered list of lines with a
// current-item pointer. Lines of the form name=value serve as records whose
// value is a comma-separated list of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string_list.h"

namespace qv {

class TqvPointerList : public TStringList, public TObject {
 public:
  explicit TqvPointerList(bool removable) : Removable(removable) {}

  // The ten orders of the sorts; each compares two trimmed keys.
  enum class TOrder : std::uint8_t {
    Text,         // ignoring the case of a to z
    TextDown,
    UrlText,      // both keys URL-decoded first
    UrlTextDown,
    DbText,       // both keys DB-decoded first
    DbTextDown,
    Int,          // 32-bit integers first, smallest first; then the rest as text
    IntDown,      // the rest first, as text descending; then the integers, largest first
    Real,         // reals first, smallest first; then the rest as text
    RealDown,     // the rest first, as text ascending; then the reals, largest first
  };

  // The current item, clamped: a non-empty list always gives a valid index
  // (out of range falls back to 0), an empty one -1. Stores what it gives.
  int GetPointer();
  void SetPointer(int index);

  // Sorts by the trimmed name part of each line (not stable).
  void SortByName(TOrder order);
  // Sorts by a key of each line: field -2 the whole line, -1 the name part,
  // otherwise GetListItemField (0 and below -2 the name, 1 on the fields).
  // For the number orders an empty key is "0". Lines lose attached objects.
  void SortByField(std::int64_t field, TOrder order);

  // The text before the first "=" (the whole line without one) and after it.
  static std::string NamePart(const std::string& line);
  static std::string ValuePart(const std::string& line);

  // ---- growth limits ----------------------------------------------------------------------------
  // Scripts and list files fill lists; each list holds at most kMaxLines lines
  // of at most kMaxBytes characters in all. The byte count is kept by the
  // commands that change lines (Grow, Shrink) and recounted after bulk
  // changes (Recount); other writers may leave it behind, which a refused
  // Grow corrects by recounting.
  static constexpr int kMaxLines = 1000000;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  // False, changing nothing, when `lines` more lines of `bytes` characters
  // would pass a limit; otherwise counts them in.
  bool Grow(std::size_t lines, std::size_t bytes);
  void Shrink(std::size_t bytes) { bytes_ = bytes > bytes_ ? 0 : bytes_ - bytes; }
  void Recount();
  // The characters of all lines.
  std::size_t ByteCount() const;
  // Set when a refusal was reported; cleared by the next Grow that succeeds.
  bool FullReported = false;

  // Index of the current item, from 0.
  std::int32_t Pointer = 0;
  bool Removable;

 private:
  void Reorder(const std::vector<int>& order, bool keepObjects);

  std::size_t bytes_ = 0;
  // The state at the last recount that found no room, so refusals in a row
  // do not recount a list nobody changed.
  int fullCount_ = -1;
  std::size_t fullBytes_ = 0;
};

}  // namespace qv
