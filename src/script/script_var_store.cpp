/*
 * Keeps a script's variables in an ordered map that owns the objects and a hash index that points
 * into its nodes. Adding, removing and clearing change both together and then draw a new version.
 * A reference caches the entry it found along with that version, so comparing one number tells
 * whether its pointer may be stale.
 */
#include "script/script_var_store.h"

#include "core/numbers.h"
#include "core/text.h"
#include "script/date_time_value.h"
#include "script/pointer_list.h"
#include "script/script_values.h"
#include "script/time_list.h"

namespace qv {

bool TqvVarStore::KeyLess::operator()(const std::string& a, const std::string& b) const {
  return CompareText(a, b) < 0;
}

TqvVarStore::Entry* TqvVarStore::Find(const std::string& key) {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second;
}

const TqvVarStore::Entry* TqvVarStore::Find(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second;
}

namespace {

std::uint64_t lastVersion = 0;

}  // namespace

// Counting up before the assignment makes the first version 1, which leaves 0 to mean "never
// looked up".
void TqvVarStore::Changed() { version_ = ++lastVersion; }

TqvVarStore::Entry* TqvVarStore::Find(const TqvVarRef& ref) const {
  if (version_ == 0) const_cast<TqvVarStore*>(this)->Changed();
  if (ref.version_ != version_) {
    // A miss is cached as well: nullptr stays with the version, so an absent name costs no further
    // look-up until the store changes.
    ref.entry_ = nullptr;
    if (!ref.key_.empty()) {
      auto it = index_.find(ref.key_);
      if (it != index_.end()) ref.entry_ = it->second;
    }
    ref.version_ = version_;
  }
  return ref.entry_;
}

TqvVarRef::TqvVarRef(std::string name) : name_(std::move(name)) {
  std::string key = ScriptVarKey(name_);
  TqvVarKind kind;
  // The text " 12 " breaks the name rule and leaves the key empty, yet still reads as the number
  // 12.
  if (ScriptVarKindOfKey(key, kind)) key_ = std::move(key);
  isNumber_ = TryStrToFloat(Trim(name_), number_);
}

bool TqvVarStore::Add(const std::string& key, TqvVarKind kind, std::unique_ptr<TObject> object) {
  auto [it, added] = entries_.try_emplace(key, Entry{kind, std::move(object)});
  if (added) {
    index_.emplace(key, &it->second);
    Changed();
  }
  return added;
}

bool TqvVarStore::Remove(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  // Only the object outlives the erase; the Entry goes at once, even while held.
  if (holds_ > 0) retired_.push_back(std::move(it->second.Object));
  index_.erase(key);
  entries_.erase(it);
  Changed();
  return true;
}

void TqvVarStore::Clear() {
  if (holds_ > 0)
    for (auto& [key, entry] : entries_) retired_.push_back(std::move(entry.Object));
  entries_.clear();
  index_.clear();
  Changed();
}

void TqvVarStore::Release() {
  // Holds nest: after two, the first release frees nothing. A release without a hold is ignored.
  if (holds_ > 0 && --holds_ == 0) retired_.clear();
}

bool IsVarRemovable(const TqvVarStore::Entry& entry) {
  // The casts are unchecked, so Kind must match the class of the object given to Add.
  TObject* o = entry.Object.get();
  switch (entry.Kind) {
    case TqvVarKind::Num: return static_cast<TqvNum*>(o)->Removable;
    case TqvVarKind::Alpha: return static_cast<TqvAlpha*>(o)->Removable;
    case TqvVarKind::Packer: return static_cast<TqvPacker*>(o)->Removable;
    case TqvVarKind::Location: return static_cast<TqvASLocation*>(o)->Removable;
    case TqvVarKind::DateTime: return static_cast<TqvDateTime*>(o)->Removable;
    case TqvVarKind::Avatar: return static_cast<TqvASAvatar*>(o)->Removable;
    case TqvVarKind::RWX: return static_cast<TqvASRWX*>(o)->Removable;
    case TqvVarKind::TimeList: return static_cast<TqvTimeList*>(o)->Removable;
    case TqvVarKind::PointerList: return static_cast<TqvPointerList*>(o)->Removable;
    case TqvVarKind::Vec: return static_cast<TqvVec*>(o)->Removable;
    case TqvVarKind::Mat: return static_cast<TqvMat*>(o)->Removable;
  }
  return false;
}

}  // namespace qv
