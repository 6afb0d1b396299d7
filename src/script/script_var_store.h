// TqvVarStore: a script's variables, keyed by lower-cased name in the system's
// case-insensitive order. A variable's kind is fixed when it is declared; the
// object behind it is owned by the store.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/string_list.h"
#include "script/script_names.h"

namespace qv {

class TqvVarRef;

class TqvVarStore {
 public:
  struct Entry {
    TqvVarKind Kind;
    std::unique_ptr<TObject> Object;
  };

  // While held, removed and cleared objects are kept aside and freed at the
  // last Release, so a caller that still points at one is not left dangling.
  void Hold() { ++holds_; }
  void Release();
  int Holds() const { return holds_; }

  // By key (already trimmed and lower-cased); nullptr when absent.
  Entry* Find(const std::string& key);
  const Entry* Find(const std::string& key) const;
  // The entry a reference names (no "^" step), looked up again only when
  // variables were added or removed since the last time.
  Entry* Find(const TqvVarRef& ref) const;
  // False (and the object dropped) when the key is taken.
  bool Add(const std::string& key, TqvVarKind kind, std::unique_ptr<TObject> object);
  bool Remove(const std::string& key);
  void Clear();
  int Count() const { return static_cast<int>(entries_.size()); }

  // In name order.
  template <class F>
  void ForEach(F&& visit) const {
    for (const auto& [key, entry] : entries_) visit(key, entry);
  }

 private:
  struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  // Drawn from one count for every store, so a reference never takes one
  // store's layout for another's.
  void Changed();
  std::uint64_t version_ = 0;
  std::map<std::string, Entry, KeyLess> entries_;
  // The same entries by key, for look-ups (map nodes do not move).
  std::unordered_map<std::string, Entry*> index_;
  int holds_ = 0;
  std::vector<std::unique_ptr<TObject>> retired_;
};

// A variable name as a script line writes it, kept with the line: the name
// rule is applied and the key made once, the look-up again only after the
// store's variables changed. Also the literal number the text reads as.
class TqvVarRef {
 public:
  TqvVarRef() = default;
  explicit TqvVarRef(std::string name);
  // As written.
  const std::string& Name() const { return name_; }
  // Whether the text, trimmed, reads as a number, and its value.
  bool IsNumber() const { return isNumber_; }
  double Number() const { return number_; }

 private:
  friend class TqvVarStore;
  std::string name_;
  std::string key_;  // empty when the name breaks the name rule
  bool isNumber_ = false;
  double number_ = 0;
  mutable TqvVarStore::Entry* entry_ = nullptr;
  mutable std::uint64_t version_ = 0;  // of the store when entry_ was found; 0 never
};

// The removable flag of a variable's object.
bool IsVarRemovable(const TqvVarStore::Entry& entry);

}  // namespace qv
