// TqvVarStore: a script's variables, keyed by lower-cased name in the system's
// case-insensitive order. A variable's kind is fixed when it is declared; the
// object behind it is owned by the store.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/string_list.h"
#include "script/script_names.h"

namespace qv {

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
  std::map<std::string, Entry, KeyLess> entries_;
  // The same entries by key, for look-ups (map nodes do not move).
  std::unordered_map<std::string, Entry*> index_;
  int holds_ = 0;
  std::vector<std::unique_ptr<TObject>> retired_;
};

// The removable flag of a variable's object.
bool IsVarRemovable(const TqvVarStore::Entry& entry);

}  // namespace qv
