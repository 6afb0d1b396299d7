/*
 * Ties one bot to one dialect of a pool it does not own and passes the bot's requests on to that
 * dialect. Selecting subscribes with the pool and stores the dialect pointer that the phrase
 * getters and the walk go through; while it is null they give empty texts, the caller's fallback
 * or no entry. The walk is a pair of indexes: NextSection moves the first and rewinds the second,
 * NextEntry moves the second, and the getters read the entry at both. SectionApplies judges the
 * section reached, so it is asked after NextSection.
 */
#include "dialogue/brain_language.h"

#include <cstdlib>

#include "core/text.h"
#include "dialogue/dialect.h"
#include "dialogue/dialect_pool.h"

namespace qv {

TBrainLanguage::TBrainLanguage(TqvRoBot* bot, TqvDialectPool* pool) : bot_(bot), pool_(pool) {
  SelectDialect("");
}

// The pool is called here when there is one, so it has to outlive this object.
TBrainLanguage::~TBrainLanguage() {
  if (pool_) pool_->UnsubscribeAll(this);
}

// ---- dialect selection ------------------------------------------------------------

bool TBrainLanguage::SelectDialect(const std::string& title) {
  dialect_ = pool_ ? pool_->Subscribe(this, title) : nullptr;
  ResetIteration();
  return dialect_ != nullptr;
}

void TBrainLanguage::DropDialect(const std::string& title) {
  // The pointer is cleared before the pool is told, so no dialect is held here while the
  // subscription is being removed.
  dialect_ = nullptr;
  if (pool_) pool_->Unsubscribe(this, title);
  ResetIteration();
}

void TBrainLanguage::ClearDialect() { dialect_ = nullptr; }

std::string TBrainLanguage::GetTitle() const { return dialect_ ? dialect_->GetTitle() : std::string(); }

bool TBrainLanguage::DialectExists(const std::string& title) const {
  return pool_ && pool_->IndexOfTitle(title) >= 0;
}

// The old title is copied first, because dropping the dialect makes GetTitle empty and the way
// back would be lost. The result tells only whether the new title was selected: it is false even
// when the previous dialect is current again.
bool TBrainLanguage::ChangeDialect(const std::string& title) {
  std::string previous = GetTitle();
  if (SameText(title, previous)) return true;
  DropDialect(previous);
  bool selected = SelectDialect(title);
  if (!selected) SelectDialect(previous);
  return selected;
}

// ---- phrases ------------------------------------------------------------------------

std::string TBrainLanguage::GetText(const std::string& name) const {
  return dialect_ ? dialect_->GetText(name) : std::string();
}

std::string TBrainLanguage::RandomHi(const std::string& fallback) const {
  return dialect_ ? dialect_->RandomHi(fallback) : fallback;
}

std::string TBrainLanguage::RandomBye(const std::string& fallback) const {
  return dialect_ ? dialect_->RandomBye(fallback) : fallback;
}

std::string TBrainLanguage::RandomClickedOnTarget(const std::string& fallback) const {
  return dialect_ ? dialect_->RandomClickedOnTarget(fallback) : fallback;
}

std::string TBrainLanguage::RandomClickedOnMe(const std::string& fallback) const {
  return dialect_ ? dialect_->RandomClickedOnMe(fallback) : fallback;
}

std::string TBrainLanguage::RandomClickedOnSomeone(const std::string& fallback) const {
  return dialect_ ? dialect_->RandomClickedOnSomeone(fallback) : fallback;
}

void TBrainLanguage::LookupDefine(std::string& word, std::string& definition) const {
  if (dialect_) {
    dialect_->LookupDefine(word, definition);
  } else {
    definition.clear();
  }
}

// ---- walk over the chat entries ----------------------------------------------------------

void TBrainLanguage::ResetIteration() {
  sectionIndex_ = -1;
  entryIndex_ = -1;
}

bool TBrainLanguage::NextSection() {
  if (!dialect_) {
    ResetIteration();
    return false;
  }
  bool found = dialect_->NextSection(sectionIndex_);
  // Puts the entry index before the first entry, so the next NextEntry call starts the new section
  // from its beginning.
  entryIndex_ = -1;
  return found;
}

bool TBrainLanguage::NextEntry() {
  if (!dialect_) {
    entryIndex_ = -1;
    return false;
  }
  return dialect_->NextEntry(sectionIndex_, entryIndex_);
}

bool TBrainLanguage::SectionApplies(bool ownerStanding, bool bossStanding, bool followedSpeaker,
                                    bool addressedLine, bool privateLine, std::int32_t verdict) const {
  if (!dialect_) return false;
  // A negative verdict keeps the dialogue for private lines.
  if (verdict < 0 && !privateLine) return false;
  // From here only the size of the verdict counts: 0 leaves each section to its own conditions, 1
  // needs boss or owner standing, 2 owner standing, and 3 or more shuts every section. A verdict
  // of -2 on a private line thus reaches only the owner. Widening first keeps the smallest 32-bit
  // value representable when its sign is dropped.
  std::int64_t v = std::llabs(static_cast<long long>(verdict));
  bool bossOk = bossStanding && v <= 1;
  bool ownerOk = ownerStanding && v <= 2;
  switch (sectionIndex_) {
    case csLoginOwner:
      return addressedLine && ownerOk;
    case csOwner:
      return addressedLine && (bossOk || ownerOk);
    case csPeople:
      return addressedLine && !bossStanding && v == 0;
    case csAll:
      return addressedLine && (v == 0 || bossOk || ownerOk);
    // Does not ask for an addressed line: being the followed speaker is enough, unless that
    // speaker has boss standing.
    case csFollowed:
      return followedSpeaker && !bossStanding && v == 0;
    case csAny:
      return v == 0 || bossOk || ownerOk;
    default:
      return false;
  }
}

std::string TBrainLanguage::GetCommand() const {
  return dialect_ ? dialect_->GetCommand(sectionIndex_, entryIndex_) : std::string();
}

std::string TBrainLanguage::GetHear() const {
  return dialect_ ? dialect_->GetHear(sectionIndex_, entryIndex_) : std::string();
}

const std::string& TBrainLanguage::GetHearUpper() const {
  // The function returns a reference, so the empty result needs storage that outlives the call.
  static const std::string kNone;
  return dialect_ ? dialect_->GetHearUpper(sectionIndex_, entryIndex_) : kNone;
}

bool TBrainLanguage::HearHoldsNameToken() const {
  return dialect_ && dialect_->HearHoldsNameToken(sectionIndex_, entryIndex_);
}

std::string TBrainLanguage::GetArg() const {
  return dialect_ ? dialect_->GetArg(sectionIndex_, entryIndex_) : std::string();
}

std::string TBrainLanguage::GetTag() const {
  return dialect_ ? dialect_->GetTag(sectionIndex_, entryIndex_) : std::string();
}

std::string TBrainLanguage::GetSay() const {
  return dialect_ ? dialect_->GetSay(sectionIndex_, entryIndex_) : std::string();
}

}  // namespace qv
