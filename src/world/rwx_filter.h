// Object filters: TqvRWXFilter answers, for one world object, whether one of
// its criteria (owner, model, description, action, position, build date)
// rejects it; TqvIntArray is the chain that holds its citizen numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/string_list.h"

namespace qv {

class TqvRWX;

// One node of a doubly linked chain of integers. The first node owns the rest:
// destroying a node unlinks it from its previous node and frees every node
// after it.
class TqvIntArray {
 public:
  // A chain of count nodes (at least one) holding value, linked after previous.
  TqvIntArray(std::int32_t count, std::int32_t value, TqvIntArray* previous);
  ~TqvIntArray();
  TqvIntArray(const TqvIntArray&) = delete;
  TqvIntArray& operator=(const TqvIntArray&) = delete;

  // Links a new node with the value after the last node.
  void Append(std::int32_t value);
  // This node or a later one holds the value.
  bool Contains(std::int32_t value) const;

  std::int32_t Value = 0;
  TqvIntArray* Previous = nullptr;
  TqvIntArray* Next = nullptr;
};

// A chain that may be absent contains nothing.
bool IntArrayContains(const TqvIntArray* chain, std::int32_t value);

// Criteria that select world objects; each has its own on-switch, and a test
// whose switch is off rejects nothing. The owner (the action script) sets a
// criterion, then switches its test on.
class TqvRWXFilter {
 public:
  TqvRWXFilter();
  ~TqvRWXFilter();
  TqvRWXFilter(const TqvRWXFilter&) = delete;
  TqvRWXFilter& operator=(const TqvRWXFilter&) = delete;

  // Every test off, every criterion empty, the dates at their defaults.
  void Reset();
  // Appends to Citizens (created on the first call).
  void AddCitizen(std::int32_t number);
  // The numbers Citizens holds, repeats included.
  std::size_t CitizenCount() const { return citizenCount_; }
  // A comma list of model patterns; empty pieces are skipped.
  void AddModels(const std::string& text);
  void AddModels(const std::vector<std::string>& patterns);
  // The patterns of such a list.
  static std::vector<std::string> ModelPatterns(const std::string& text);
  // Bound text such as "1.5n, 2w 10a": suffixes n/s, w/e (metres) and a
  // (metres of altitude); the first word for each bound counts.
  void SetHighCorner(const std::string& text);
  void SetLowCorner(const std::string& text);
  // The lenient date reading, at least 1.0.
  void SetEarlyDate(const std::string& text);
  // The lenient date reading; a text it cannot read means now (local time).
  void SetLateDate(const std::string& text);

  bool RejectsCitizen(std::int32_t owner) const;
  bool RejectsModel(const std::string& model) const;
  bool RejectsDescription(const std::string& text) const;
  bool RejectsAction(const std::string& text) const;
  // High bounds exclusive (a value reaching one rejects), low bounds inclusive.
  bool RejectsPosition(std::int32_t ns, std::int32_t we, std::int32_t altitude) const;
  bool RejectsDate(TDateTime time) const;
  // The verdict on an object: the first test that rejects, in the order
  // citizen, model, description, action, position, date.
  bool Rejects(const TqvRWX& object) const;

  // "*" last: prefix ignoring case; "*" first: suffix ignoring case; both:
  // contains, with case; else equal ignoring case. "*" and "**" match nothing.
  static bool MatchesPattern(const std::string& name, const std::string& pattern);

  bool CitizenTest = false;
  std::unique_ptr<TqvIntArray> Citizens;
  bool ModelTest = false;
  TStringList Models;
  bool DescriptionTest = false;
  std::string DescriptionText;
  bool ActionTest = false;
  std::string ActionText;
  bool HighCorner = false;
  std::int32_t HighNS = 0, HighWE = 0, HighAltitude = 0;
  bool HighNSSet = false, HighWESet = false, HighAltitudeSet = false;
  bool LowCorner = false;
  std::int32_t LowNS = 0, LowWE = 0, LowAltitude = 0;
  bool LowNSSet = false, LowWESet = false, LowAltitudeSet = false;
  bool EarlyDateOn = false;
  TDateTime EarlyDate = 1.0;
  bool LateDateOn = false;
  TDateTime LateDate = 1.0;

 private:
  // The chain's last node and its numbers as a set: a script may add many
  // citizens, and each object of a survey is tested against them.
  TqvIntArray* citizensTail_ = nullptr;
  std::size_t citizenCount_ = 0;
  std::unordered_set<std::int32_t> citizenSet_;
};

// The verdict of a filter that may be absent (an absent one rejects nothing).
bool FilterRejects(const TqvRWXFilter* filter, const TqvRWX& object);

}  // namespace qv
