/*
 * Turns criterion text into plain fields and tests world objects against them. The text setters
 * parse corners, dates and model patterns but leave the on-switches alone, so a criterion has no
 * effect until its switch is set too. The Rejects tests read those fields, and Rejects joins them
 * into one verdict. Citizen numbers are held twice, as a chain and as a set, and must be added
 * through AddCitizen: a number appended to the chain alone would be missing from the set that
 * RejectsCitizen consults.
 */
#include "world/rwx_filter.h"

#include <cmath>
#include <limits>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "world/rwx.h"

namespace qv {

// ---- TqvIntArray -----------------------------------------------------------------

TqvIntArray::TqvIntArray(std::int32_t count, std::int32_t value, TqvIntArray* previous) : Value(value) {
  // Spliced in after previous; whatever followed it follows the new nodes.
  TqvIntArray* rest = nullptr;
  if (previous != nullptr) {
    rest = previous->Next;
    previous->Next = this;
    Previous = previous;
  }
  TqvIntArray* last = this;
  // This node is the first of the count, so a count of 3 makes two more here, each linking itself
  // behind last through the branch above. A count below 1 still leaves one node.
  for (std::int32_t i = 1; i < count; ++i) last = new TqvIntArray(1, value, last);
  if (rest != nullptr) {
    last->Next = rest;
    rest->Previous = last;
  }
}

TqvIntArray::~TqvIntArray() {
  // Only the link from the previous node is cut. The nodes after this one are deleted below, so
  // they must have come from new.
  if (Previous != nullptr && Previous->Next == this) Previous->Next = nullptr;
  // Iteratively, so a long chain cannot exhaust the stack.
  TqvIntArray* node = Next;
  Next = nullptr;
  while (node != nullptr) {
    TqvIntArray* next = node->Next;
    // With both links cleared, the node's own destructor finds nothing to unlink or free, so the
    // deletes do not nest.
    node->Next = nullptr;
    node->Previous = nullptr;
    delete node;
    node = next;
  }
}

void TqvIntArray::Append(std::int32_t value) {
  TqvIntArray* last = this;
  while (last->Next != nullptr) last = last->Next;
  // The constructor stores the new node in last->Next, which makes the chain its owner; the
  // pointer need not be kept.
  new TqvIntArray(1, value, last);
}

bool TqvIntArray::Contains(std::int32_t value) const {
  for (const TqvIntArray* node = this; node != nullptr; node = node->Next) {
    if (node->Value == value) return true;
  }
  return false;
}

bool IntArrayContains(const TqvIntArray* chain, std::int32_t value) {
  return chain != nullptr && chain->Contains(value);
}

// ---- TqvRWXFilter ----------------------------------------------------------------

namespace {

// The midnight that ends the current local day, worked out once when a filter is made or reset; it
// does not move on as days pass.
TDateTime TomorrowLocal() { return DateOf(LocalNow()) + 1.0; }

// |round(value * scale)| or the signed result, saturated to 32 bits.
std::int32_t ScaledBound(double value, double scale) {
  const double scaled = value * scale;
  // The limits are tested before narrowing: 3000000 scaled by 1000 gives 3000000000, which becomes
  // 2147483647 instead of wrapping.
  if (scaled >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(Round(scaled));
}

std::int32_t AbsMagnitude(std::int32_t value) {
  // Negating the smallest 32-bit value would overflow, so it maps to the largest.
  return value == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                           : (value < 0 ? -value : value);
}

// "1.5n, 2w 10a" gives ns 1500, we 2000 and altitude 1000; "1.5s" gives ns -1500. The suffix alone
// decides the sign of ns and we, while altitude keeps the sign of its number. A bound the text
// does not name keeps its old value, but its flag is cleared, so RejectsPosition ignores it.
// Number and suffix must stand in one word.
void ParseCorner(const std::string& input, std::int32_t& ns, std::int32_t& we, std::int32_t& altitude, bool& nsSet,
                 bool& weSet, bool& altitudeSet) {
  nsSet = weSet = altitudeSet = false;
  for (std::string word : SplitTrimmedPieces(ReplaceAll(Trim(input), ",", " "), ' ')) {
    double value;
    if (!CutLeadingNumber(word, value)) continue;
    if (SameText(word, "n") || SameText(word, "s")) {
      if (nsSet) continue;
      const std::int32_t magnitude = AbsMagnitude(ScaledBound(value, 1000));
      ns = SameText(word, "n") ? magnitude : -magnitude;
      nsSet = true;
    } else if (SameText(word, "w") || SameText(word, "e")) {
      if (weSet) continue;
      const std::int32_t magnitude = AbsMagnitude(ScaledBound(value, 1000));
      we = SameText(word, "w") ? magnitude : -magnitude;
      weSet = true;
    } else if (SameText(word, "a")) {
      if (altitudeSet) continue;
      altitude = ScaledBound(value, 100);
      altitudeSet = true;
    }
  }
}

bool ContainsUpper(const std::string& text, const std::string& part) {
  return Pos(UpperCase(part), UpperCase(text)) > 0;
}

}  // namespace

TqvRWXFilter::TqvRWXFilter() : LateDate(TomorrowLocal()) {}

TqvRWXFilter::~TqvRWXFilter() = default;

void TqvRWXFilter::Reset() {
  CitizenTest = ModelTest = DescriptionTest = ActionTest = false;
  HighCorner = LowCorner = EarlyDateOn = LateDateOn = false;
  Citizens.reset();
  // The tail pointed into the chain just freed; it is cleared along with the count and the set so
  // that no part outlives the others.
  citizensTail_ = nullptr;
  citizenCount_ = 0;
  citizenSet_.clear();
  Models.Clear();
  DescriptionText.clear();
  ActionText.clear();
  HighNS = HighWE = HighAltitude = LowNS = LowWE = LowAltitude = 0;
  HighNSSet = HighWESet = HighAltitudeSet = LowNSSet = LowWESet = LowAltitudeSet = false;
  EarlyDate = 1.0;
  LateDate = TomorrowLocal();
}

void TqvRWXFilter::AddCitizen(std::int32_t number) {
  if (Citizens == nullptr) {
    Citizens = std::make_unique<TqvIntArray>(1, number, nullptr);
    citizensTail_ = Citizens.get();
  } else {
    // Linking behind the remembered tail avoids walking the chain on each call. A repeated number
    // gets another node and is counted again, but stands in the set once.
    citizensTail_ = new TqvIntArray(1, number, citizensTail_);
  }
  citizenSet_.insert(number);
  ++citizenCount_;
}

std::vector<std::string> TqvRWXFilter::ModelPatterns(const std::string& text) {
  std::vector<std::string> patterns = SplitTrimmedPieces(text, ',');
  // An empty pattern would match an object whose model name is empty.
  std::erase_if(patterns, [](const std::string& piece) { return piece.empty(); });
  return patterns;
}

void TqvRWXFilter::AddModels(const std::string& text) { AddModels(ModelPatterns(text)); }

void TqvRWXFilter::AddModels(const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) Models.Add(pattern);
}

void TqvRWXFilter::SetHighCorner(const std::string& text) {
  ParseCorner(text, HighNS, HighWE, HighAltitude, HighNSSet, HighWESet, HighAltitudeSet);
}

void TqvRWXFilter::SetLowCorner(const std::string& text) {
  ParseCorner(text, LowNS, LowWE, LowAltitude, LowNSSet, LowWESet, LowAltitudeSet);
}

void TqvRWXFilter::SetEarlyDate(const std::string& text) {
  const TDateTime date = ParseLooseDateTime(text);
  // 1.0 is also the default, so text that cannot be read sets no tighter limit than a fresh filter
  // has.
  EarlyDate = date < 1.0 ? 1.0 : date;
}

void TqvRWXFilter::SetLateDate(const std::string& text) {
  // The reader gives 1.0 for text it cannot read; taken literally that would
  // reject every object, so it means now.
  const TDateTime date = ParseLooseDateTime(text);
  LateDate = date <= 1.0 ? LocalNow() : date;
}

bool TqvRWXFilter::RejectsCitizen(std::int32_t owner) const {
  // A switched-on test with no citizens given rejects nothing.
  return CitizenTest && Citizens != nullptr && citizenSet_.count(owner) == 0;
}

bool TqvRWXFilter::RejectsModel(const std::string& model) const {
  // Patterns are alternatives, so one match is enough to pass; an empty list passes every model.
  if (!ModelTest || Models.Count() == 0) return false;
  for (int i = 0; i < Models.Count(); ++i) {
    if (MatchesPattern(model, Models[i])) return false;
  }
  return true;
}

bool TqvRWXFilter::MatchesPattern(const std::string& name, const std::string& pattern) {
  const size_t length = pattern.size();
  const bool starFirst = length > 0 && pattern.front() == '*';
  const bool starLast = length > 0 && pattern.back() == '*';
  if (starFirst && starLast) {
    // For "*" the same character is both first and last, and length - 2 would wrap around.
    if (length <= 2) return false;
    return Pos(pattern.substr(1, length - 2), name) > 0;
  }
  if (starLast) {
    const std::string prefix = pattern.substr(0, length - 1);
    return name.size() >= prefix.size() && SameText(name.substr(0, prefix.size()), prefix);
  }
  if (starFirst) {
    const std::string suffix = pattern.substr(1);
    // The size test must come first: for "*tree" against "oak", 3 - 4 would wrap and substr would
    // throw.
    return name.size() >= suffix.size() && SameText(name.substr(name.size() - suffix.size()), suffix);
  }
  return SameText(name, pattern);
}

bool TqvRWXFilter::RejectsDescription(const std::string& text) const {
  return DescriptionTest && !ContainsUpper(text, DescriptionText);
}

bool TqvRWXFilter::RejectsAction(const std::string& text) const {
  return ActionTest && !ContainsUpper(text, ActionText);
}

bool TqvRWXFilter::RejectsPosition(std::int32_t ns, std::int32_t we, std::int32_t altitude) const {
  if (HighCorner) {
    // With HighNS 1500 and LowNS 500, both set and switched on, ns from 500 to 1499 passes; boxes
    // sharing an edge thus never both take an object.
    if (HighNSSet && ns >= HighNS) return true;
    if (HighWESet && we >= HighWE) return true;
    if (HighAltitudeSet && altitude >= HighAltitude) return true;
  }
  if (LowCorner) {
    if (LowNSSet && ns < LowNS) return true;
    if (LowWESet && we < LowWE) return true;
    if (LowAltitudeSet && altitude < LowAltitude) return true;
  }
  return false;
}

bool TqvRWXFilter::RejectsDate(TDateTime time) const {
  // Unlike the high corner, both dates are inclusive: a time equal to either one passes.
  if (EarlyDateOn && time < EarlyDate) return true;
  if (LateDateOn && time > LateDate) return true;
  return false;
}

bool TqvRWXFilter::Rejects(const TqvRWX& object) const {
  // The timestamp is converted to the scale of EarlyDate and LateDate, and only when no earlier
  // test has rejected.
  return RejectsCitizen(object.GetOwner()) || RejectsModel(object.GetModel()) ||
         RejectsDescription(object.GetDescription()) || RejectsAction(object.GetAction()) ||
         RejectsPosition(object.NS, object.WE, object.Altitude) || RejectsDate(UnixTimeToVrt(object.GetTimestamp()));
}

bool FilterRejects(const TqvRWXFilter* filter, const TqvRWX& object) {
  return filter != nullptr && filter->Rejects(object);
}

}  // namespace qv
