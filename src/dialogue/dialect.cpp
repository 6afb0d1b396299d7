/*
 * Keeps a dialect's texts in lists and finds them by name, by section and index, or at random.
 * IndexCommon derives the name map, the upper-cased hears and the name-token flags from those
 * lists, so it must run again after they change; until then GetText, GetHearUpper and
 * HearHoldsNameToken answer from the earlier content. NextSection and NextEntry step through what
 * the index getters read.
 */
#include "dialogue/dialect.h"

#include <atomic>

#include "core/numbers.h"
#include "core/random.h"
#include "core/text.h"

namespace qv {

void TChatList::Clear() {
  Commands.Clear();
  Hears.Clear();
  Args.Clear();
  Tags.Clear();
  Says.Clear();
}

// All five lists grow together, since one index must name the same entry in each; the index
// returned is that of Says.
int TChatList::AddEmpty() {
  Commands.Add("");
  Hears.Add("");
  Args.Add("");
  Tags.Add("");
  return Says.Add("");
}

namespace {

// Counts up before returning, so the first number is 1 and 0 is not handed out. The atomic counter
// keeps numbers distinct across threads.
std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

TqvDialect::TqvDialect(std::string fileName) : fileName_(std::move(fileName)), generation_(NextGeneration()) {}

TqvDialect::~TqvDialect() = default;

std::string TqvDialect::GetText(const std::string& name) const {
  auto it = commonByName_.find(UpperCase(name));
  return it == commonByName_.end() ? std::string() : it->second;
}

void TqvDialect::IndexCommon() {
  // A fresh number marks the content as changed for whoever compares generations.
  generation_ = NextGeneration();
  commonByName_.clear();
  for (int i = 0; i < common_.Count(); ++i) commonByName_.emplace(UpperCase(common_.Names(i)), common_.ValueFromIndex(i));
  for (int section = 0; section < kChatSectionCount; ++section) {
    const TStringList& hears = sections_[section].Hears;
    std::vector<std::string>& upper = hearsUpper_[section];
    upper.clear();
    upper.reserve(static_cast<size_t>(hears.Count()));
    for (int k = 0; k < hears.Count(); ++k) upper.push_back(UpperCase(hears[k]));
    std::vector<bool>& naming = hearsNaming_[section];
    naming.assign(static_cast<size_t>(hears.Count()), false);
    // Tokens are sought in the hear as written, not in its upper-cased form, so letter case
    // matters here.
    for (int k = 0; k < hears.Count(); ++k)
      for (const char* token : kHearNameTokens)
        if (hears[k].find(token) != std::string::npos) naming[static_cast<size_t>(k)] = true;
  }
}

// With 4 items, a draw of 0.6 gives 2.4, cut to index 2. The clamp keeps the index inside the list
// should the product reach the count.
std::string TqvDialect::RandomOf(const TStringList& list, const std::string& fallback) {
  if (list.Empty()) return fallback;
  std::int64_t index = Trunc(list.Count() * RandomFloat());
  if (index >= list.Count()) index = list.Count() - 1;
  return list[static_cast<int>(index)];
}

std::string TqvDialect::RandomHi(const std::string& fallback) const { return RandomOf(hi_, fallback); }
std::string TqvDialect::RandomBye(const std::string& fallback) const { return RandomOf(bye_, fallback); }
std::string TqvDialect::RandomClickedOnTarget(const std::string& fallback) const {
  return RandomOf(clickedOnTarget_, fallback);
}
std::string TqvDialect::RandomClickedOnMe(const std::string& fallback) const {
  return RandomOf(clickedOnMe_, fallback);
}
std::string TqvDialect::RandomClickedOnSomeone(const std::string& fallback) const {
  return RandomOf(clickedOnSomeone_, fallback);
}

// The first match ignoring case wins, and word takes the spelling of the entry. For an unknown
// word, word stays as it was and definition comes back empty.
void TqvDialect::LookupDefine(std::string& word, std::string& definition) const {
  definition.clear();
  for (int i = 0; i < define_.Hears.Count(); ++i) {
    if (SameText(define_.Hears[i], word)) {
      word = define_.Hears[i];
      definition = ItemOf(define_.Says, i);
      return;
    }
  }
}

const TChatList* TqvDialect::Section(int section) const {
  if (section < 0 || section >= kChatSectionCount) return nullptr;
  return &sections_[section];
}

// A negative index starts the walk, and empty sections are passed over. At the end index is back
// at -1, so calling again after false would start over.
bool TqvDialect::NextSection(int& index) const {
  index = index < 0 ? 0 : (index < kChatSectionCount ? index + 1 : kChatSectionCount);
  while (index < kChatSectionCount && sections_[index].Count() == 0) ++index;
  if (index < kChatSectionCount) return true;
  index = -1;
  return false;
}

// In a section of two entries k goes from -1 to 0, then 1, then back to -1 with false. For a
// section out of range k is left unchanged.
bool TqvDialect::NextEntry(int section, int& k) const {
  const TChatList* list = Section(section);
  if (!list) return false;
  k = k < 0 ? 0 : (k < list->Count() ? k + 1 : list->Count());
  if (k < list->Count()) return true;
  k = -1;
  return false;
}

std::string TqvDialect::ItemOf(const TStringList& list, int k) {
  if (k < 0 || k >= list.Count()) return std::string();
  return list[k];
}

std::string TqvDialect::GetCommand(int section, int k) const {
  const TChatList* list = Section(section);
  return list ? ItemOf(list->Commands, k) : std::string();
}
std::string TqvDialect::GetHear(int section, int k) const {
  const TChatList* list = Section(section);
  return list ? ItemOf(list->Hears, k) : std::string();
}
// Returns a reference to spare a copy, hence the static empty text for a bad index. The reference
// must not be kept across IndexCommon, which rebuilds these texts.
const std::string& TqvDialect::GetHearUpper(int section, int k) const {
  static const std::string kNone;
  if (section < 0 || section >= kChatSectionCount) return kNone;
  const std::vector<std::string>& upper = hearsUpper_[section];
  return k < 0 || static_cast<size_t>(k) >= upper.size() ? kNone : upper[static_cast<size_t>(k)];
}
bool TqvDialect::HearHoldsNameToken(int section, int k) const {
  if (section < 0 || section >= kChatSectionCount) return false;
  const std::vector<bool>& naming = hearsNaming_[section];
  return k >= 0 && static_cast<size_t>(k) < naming.size() && naming[static_cast<size_t>(k)];
}
std::string TqvDialect::GetArg(int section, int k) const {
  const TChatList* list = Section(section);
  return list ? ItemOf(list->Args, k) : std::string();
}
std::string TqvDialect::GetTag(int section, int k) const {
  const TChatList* list = Section(section);
  return list ? ItemOf(list->Tags, k) : std::string();
}
std::string TqvDialect::GetSay(int section, int k) const {
  const TChatList* list = Section(section);
  return list ? ItemOf(list->Says, k) : std::string();
}

}  // namespace qv
