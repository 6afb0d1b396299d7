/*
 * Keeps the loaded dialects under their lower-cased titles and hands them to the languages that
 * ask. A file is read into a separate dialect first, and the pool changes only once that has
 * succeeded. If the title is already held, the languages speaking the old dialect are detached,
 * the new one takes its slot, and they select it again. Subscriptions hold plain pointers to
 * languages, so a language must be unsubscribed before it is destroyed.
 */
#include "dialogue/dialect_pool.h"

#include <exception>
#include <memory>

#include "core/exceptions.h"
#include "core/paths.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/dialect.h"

namespace qv {

TqvDialectPool::TqvDialectPool() = default;

TqvDialectPool::~TqvDialectPool() = default;

void TqvDialectPool::Log(const std::string& text) const {
  if (OnLog) OnLog(text);
}

TqvDialect* TqvDialectPool::DialectAt(int index) const { return dialects_.ObjectAs<TqvDialect>(index); }

int TqvDialectPool::IndexOfTitle(const std::string& title) const {
  std::string key = LowerCase(title);
  // The stored titles are lower-cased when added, so lowering the wanted title once is enough for
  // an exact comparison.
  for (int i = 0; i < dialects_.Count(); ++i) {
    if (dialects_[i] == key) return i;
  }
  return -1;
}

bool TqvDialectPool::LoadDialect(const std::string& fileName, std::string& title) {
  title.clear();
  auto dialect = std::make_unique<TqvDialect>(fileName);
  // Set before Load, because refused companion names are reported while it runs.
  dialect->OnLog = OnLog;
  try {
    if (!dialect->Load()) {
      Log("Dialogue file " + fileName + " not loaded: " + dialect->LoadFailure());
      return false;
    }
  } catch (const std::exception& e) {
    // One broken dialect must not stop the others from loading.
    Log("Dialogue file " + fileName + " not loaded: " + ExceptionClassName(e) + " - " + e.what());
    return false;
  }
  title = dialect->GetTitle();
  std::string key = LowerCase(title);
  if (key.empty()) {
    Log("Dialogue file " + fileName + " not loaded: its TITLE is empty");
    return false;
  }

  int index = IndexOfTitle(key);
  if (index < 0) {
    dialects_.AddObject(key, dialect.release());
    return true;
  }

  // Replace in place. Only the languages that speak the old dialect switch to
  // the new one; a language whose subscription to this title is a leftover of
  // an earlier choice keeps the dialect it speaks now.
  TqvDialect* old = DialectAt(index);
  // Runs backwards because Delete moves the later items down; inserting at the front of scratch_
  // restores the original order.
  for (int i = subscriptions_.Count() - 1; i >= 0; --i) {
    if (!SameText(subscriptions_[i], key)) continue;
    auto* language = subscriptions_.ObjectAs<TBrainLanguage>(i);
    if (!language || language->GetDialect() != old) continue;
    language->ClearDialect();
    scratch_.InsertObject(0, subscriptions_[i], language);
    subscriptions_.Delete(i);
  }
  // The slot keeps its index, so the first dialect, which an empty title selects, stays the one
  // under the same title.
  dialects_.PutObject(index, dialect.release());
  // Walks the parked list, so subscriptions may change while the languages select again.
  for (int i = 0; i < scratch_.Count(); ++i) {
    if (auto* language = scratch_.ObjectAs<TBrainLanguage>(i)) language->SelectDialect(key);
  }
  scratch_.Clear();
  return true;
}

TqvDialect* TqvDialectPool::Subscribe(TBrainLanguage* language, const std::string& title) {
  std::string key = LowerCase(title);
  TqvDialect* dialect = nullptr;
  if (key.empty()) {
    if (dialects_.Empty()) return nullptr;
    dialect = DialectAt(0);
  } else {
    int index = IndexOfTitle(key);
    if (index < 0) return nullptr;
    dialect = DialectAt(index);
  }
  // Asking again for the same title adds no second item, though one language may hold items for
  // several titles.
  for (int i = 0; i < subscriptions_.Count(); ++i) {
    if (subscriptions_.Objects(i) == language && SameText(subscriptions_[i], dialect->GetTitle())) return dialect;
  }
  subscriptions_.AddObject(dialect->GetTitle(), language);
  return dialect;
}

void TqvDialectPool::Unsubscribe(TBrainLanguage* language, const std::string& title) {
  for (int i = subscriptions_.Count() - 1; i >= 0; --i) {
    if (subscriptions_.Objects(i) == language && SameText(subscriptions_[i], title)) subscriptions_.Delete(i);
  }
}

void TqvDialectPool::UnsubscribeAll(TBrainLanguage* language) {
  for (int i = subscriptions_.Count() - 1; i >= 0; --i) {
    if (subscriptions_.Objects(i) == language) subscriptions_.Delete(i);
  }
}

int TqvDialectPool::ListFileNames(TStringList* list) const {
  if (list) {
    list->Clear();
    for (int i = 0; i < dialects_.Count(); ++i) list->Add(DialectAt(i)->GetFileName());
  }
  return dialects_.Count();
}

int TqvDialectPool::ListTitles(TStringList* list) const {
  if (list) {
    list->Clear();
    for (int i = 0; i < dialects_.Count(); ++i) list->Add(DialectAt(i)->GetTitle());
  }
  return dialects_.Count();
}

}  // namespace qv
