// The one place where loaded dialects live. Bots' languages subscribe to the
// dialect they speak, so a dialogue file loaded again under the same title
// replaces the old dialect in every language that spoke it.
#pragma once

#include <functional>
#include <string>

#include "core/string_list.h"

namespace qv {

class TBrainLanguage;
class TqvDialect;

class TqvDialectPool : public TObject {
 public:
  TqvDialectPool();
  // Frees every dialect; languages must not use the pool afterwards.
  ~TqvDialectPool() override;
  TqvDialectPool(const TqvDialectPool&) = delete;
  TqvDialectPool& operator=(const TqvDialectPool&) = delete;

  // Where refused files and failed loads are reported; set by the owner.
  std::function<void(const std::string&)> OnLog;

  // Loads a dialogue file; a dialect already held under the same title (ignoring
  // case) is replaced in place and its speakers re-subscribe. False, with the
  // pool unchanged, for a missing or unreadable file, a file that is no dialogue
  // file, one without a title, or one whose companion files fail; each failure
  // is logged with the file's name and the reason.
  bool LoadDialect(const std::string& fileName, std::string& title);

  // The dialect for the title (empty: the pool's first), recording the language
  // as its subscriber once per title; nullptr when there is none.
  TqvDialect* Subscribe(TBrainLanguage* language, const std::string& title);
  // Removes the language's subscriptions to that title (ignoring case).
  void Unsubscribe(TBrainLanguage* language, const std::string& title);
  void UnsubscribeAll(TBrainLanguage* language);

  int Count() const { return dialects_.Count(); }
  // Index of the dialect with that title ignoring case; -1 when absent.
  int IndexOfTitle(const std::string& title) const;
  // Both return the number of dialects; a given list is cleared and receives,
  // in pool order, each dialect's main file name, respectively title.
  int ListFileNames(TStringList* list) const;
  int ListTitles(TStringList* list) const;

 private:
  TqvDialect* DialectAt(int index) const;
  void Log(const std::string& text) const;

  TqvOList dialects_;          // lower-case title -> owned dialect, in load order
  TStringList subscriptions_;  // dialect title -> subscribed language
  TStringList scratch_;        // languages re-selecting during a replacement
};

}  // namespace qv
