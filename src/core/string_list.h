// TStringList: an ordered (or sorted) list of texts, each with an optional
// attached object; name/value lines, comma text and multi-line text forms.
// TqvOList owns its attached objects and frees them on delete and clear.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_file.h"

namespace qv {

// Base of every object that can be attached to a list line.
class TObject {
 public:
  virtual ~TObject() = default;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  explicit TStringList(bool ownsObjects = false) : ownsObjects_(ownsObjects) {}
  virtual ~TStringList();
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const { return static_cast<int>(items_.size() - head_); }
  bool Empty() const { return items_.size() == head_; }

  // Throws EStringListError when the index is outside the list.
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void Put(int index, const std::string& text);
  // Changes the line's text where it lies, as Put would, without copying it:
  // `edit` gets the text to change. Not allowed on a sorted list.
  template <class F>
  void EditText(int index, F&& edit) {
    edit(TextToEdit(index));
  }
  TObject* Objects(int index) const;
  template <class T>
  T* ObjectAs(int index) const { return dynamic_cast<T*>(Objects(index)); }
  // Replaces the attached object; an owning list frees the old one.
  void PutObject(int index, TObject* object);

  // Adds in order, or at the sorted place; duplicates by the Duplicates rule
  // (dupIgnore returns the existing index, dupError throws).
  int Add(const std::string& text);
  int AddObject(const std::string& text, TObject* object);
  void AddStrings(const TStringList& other);
  // Not allowed on a sorted list (throws EStringListError).
  void Insert(int index, const std::string& text);
  void InsertObject(int index, const std::string& text, TObject* object);
  // Throws EStringListError outside the list; an owning list frees the object.
  virtual void Delete(int index);
  virtual void Clear();
  // Removes the line and returns its object without freeing it.
  TObject* Extract(int index);
  void Exchange(int a, int b);
  void Move(int from, int to);
  // Position k takes the line (and object) at order[k], order being a
  // permutation of the indices; no line is copied.
  void Permute(const std::vector<int>& order);
  // Copies the texts; object pointers too unless this list owns its objects.
  void Assign(const TStringList& other);

  int IndexOf(const std::string& text) const;
  int IndexOfObject(const TObject* object) const;
  // Binary search in a sorted list: true when found; index = where it is or would be.
  bool Find(const std::string& text, int& index) const;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates d) { duplicates_ = d; }
  bool OwnsObjects() const { return ownsObjects_; }

  // Name/value lines: the name is the text before the first "=".
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(const std::string& name) const;
  std::string Values(const std::string& name) const;
  // Replaces the first line with that name, appends one, or removes it when value is empty.
  void SetValue(const std::string& name, const std::string& value);

  // Comma text (one line) and multi-line text (each line ends with CR LF).
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line end adds no empty line.
  void SetText(const std::string& text);
  // SetText of bytes read from a text file, readied by DecodeTextFile (a UTF-8
  // byte-order mark dropped). False, the list untouched and `problem` saying
  // why, when they are no single-byte text.
  bool SetFileText(std::string bytes, std::string* problem = nullptr);

  // Files: read as text files (ReadTextFile: regular files only, at most
  // maxBytes, a UTF-8 byte-order mark dropped) with any line end; written with
  // CR LF, replacing the file atomically. Throw EFOpenError / EFCreateError
  // naming the file and why; a failed load leaves the list untouched.
  void LoadFromFile(const std::string& path, std::int64_t maxBytes = kMaxTextFileBytes);
  void SaveToFile(const std::string& path) const;

  // Compares two texts by this list's case rule.
  int CompareStrings(std::string_view a, std::string_view b) const;

  // Grows with every change of the lines, their order, their objects or the
  // case rule: whoever keeps something worked out from the list compares it
  // to know when to work it out again.
  std::uint64_t Changes() const { return changes_; }

 protected:
  void CheckIndex(int index) const;
  // The line's text for EditText, counted as a change.
  std::string& TextToEdit(int index);
  void FreeObject(TObject* object);
  // After lines were added, whichever way: a list a tick waits on wakes it.
  virtual void LinesAdded() {}

 private:
  struct Entry {
    std::string text;
    TObject* object = nullptr;
  };
  void InsertItem(int index, const std::string& text, TObject* object);
  // Removes the line at the index; the first line leaves in constant time.
  void EraseItem(int index);
  void QuickSort(const std::function<int(int, int)>& compare);
  Entry& Item(int index) { return items_[head_ + static_cast<size_t>(index)]; }
  const Entry& Item(int index) const { return items_[head_ + static_cast<size_t>(index)]; }

  // The lines are items_[head_..]: a queue taking its lines from the front
  // (a build queue of half a million requests) must not shift all the others
  // at each one. The dead entries before head_ hold nothing.
  std::vector<Entry> items_;
  size_t head_ = 0;
  std::uint64_t changes_ = 0;
  bool ownsObjects_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

// A string list whose attached objects are owned: Clear and Delete free them,
// Delete outside the list does nothing, destroying the list frees them all.
class TqvOList : public TStringList {
 public:
  TqvOList() : TStringList(true) {}
  void Delete(int index) override;
};

// The items joined with "," as they stand (no quoting).
std::string JoinItems(const TStringList& items);

}  // namespace qv
