#include "core/ini_mem.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qv {

namespace {

// One section's lines, owned by its entry in Sections.
class TqvIniMemSection : public TObject {
 public:
  TStringList Lines;
};

// The name part of a name/value line folded for look-ups; false for a line without "=".
bool FoldedName(const std::string& line, std::string& name) {
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  name = UpperCase(line.substr(0, eq));
  return true;
}

// A section being merged: its lines with the position of each name's first
// live line, so each key line of a file costs the same however large the
// section grows.
struct MergeSection {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  TStringList* list = nullptr;
  std::vector<std::string> lines;
  std::vector<bool> alive;
  // The next line of the same name: only lines already there can share a name
  // (they may have been added to the list directly); the merge never adds a second.
  std::vector<std::size_t> nextSame;
  std::unordered_map<std::string, std::size_t> first;  // folded name -> first live line

  explicit MergeSection(TStringList* target) : list(target) {
    const std::size_t count = static_cast<std::size_t>(target->Count());
    lines.reserve(count);
    for (int i = 0; i < target->Count(); ++i) lines.push_back(target->Strings(i));
    alive.assign(count, true);
    nextSame.assign(count, kNone);
    std::string name;
    for (std::size_t i = count; i-- > 0;) {
      if (!FoldedName(lines[i], name)) continue;
      auto [it, added] = first.emplace(name, i);
      if (!added) {
        nextSame[i] = it->second;
        it->second = i;
      }
    }
  }

  // The name/value rule of TStringList::SetValue.
  void SetValue(const std::string& key, const std::string& value) {
    std::string folded = UpperCase(key);
    auto it = first.find(folded);
    if (value.empty()) {
      if (it == first.end()) return;
      std::size_t removed = it->second;
      alive[removed] = false;
      if (nextSame[removed] == kNone) {
        first.erase(it);
      } else {
        it->second = nextSame[removed];
      }
      return;
    }
    if (it != first.end()) {
      lines[it->second] = key + "=" + value;
      return;
    }
    first.emplace(std::move(folded), lines.size());
    lines.push_back(key + "=" + value);
    alive.push_back(true);
    nextSame.push_back(kNone);
  }

  void Store() {
    list->Clear();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (alive[i]) list->Add(lines[i]);
  }
};

}  // namespace

namespace {

// What Text() writes for a section around its lines ("[name]", CR LF, and
// an empty line after them) and for each key line (CR LF).
TqvIniMem::TextSize SectionFrame(const std::string& name) { return {name.size() + 6, 2}; }
TqvIniMem::TextSize KeyLine(std::size_t length) { return {length + 2, 1}; }

void Add(TqvIniMem::TextSize& total, TqvIniMem::TextSize part) {
  total.bytes += part.bytes;
  total.lines += part.lines;
}

void Take(TqvIniMem::TextSize& total, TqvIniMem::TextSize part) {
  total.bytes -= std::min(part.bytes, total.bytes);
  total.lines -= std::min(part.lines, total.lines);
}

TqvIniMem::TextSize SectionSize(const std::string& name, const TStringList& lines) {
  TqvIniMem::TextSize size = SectionFrame(name);
  for (int i = 0; i < lines.Count(); ++i) Add(size, KeyLine(lines[i].size()));
  return size;
}

// The lines of a text as a merge reads them: cut at CR LF, LF or CR and
// trimmed; short lines skipped; a "[name]" header opens a section (an empty
// name closes it); a line within a section is a key and its value, split at
// the first "=" and trimmed, unless its key is empty.
template <class OnSection, class OnKey>
void ForEachIniLine(const std::string& text, OnSection onSection, OnKey onKey) {
  const std::size_t n = text.size();
  bool inSection = false;
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string line = Trim(text.substr(start, end - start));
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
    if (line.size() < 2) continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      inSection = !name.empty();
      if (inSection) onSection(name);
      continue;
    }
    if (!inSection) continue;
    std::string value, key;
    SplitAtFirst(line, "=", value, key, 1);
    if (!key.empty()) onKey(key, value);
  }
}

}  // namespace

void TqvIniMem::Clear() {
  Sections.Clear();
  size_ = {};
}

void TqvIniMem::Recount() {
  size_ = {};
  for (int i = 0; i < Sections.Count(); ++i)
    Add(size_, SectionSize(Sections[i], Sections.ObjectAs<TqvIniMemSection>(i)->Lines));
}

TqvIniMem::TextSize TqvIniMem::MergeSize(const std::string& text) {
  // A section named twice, or a key given twice, is counted each time.
  TextSize size;
  ForEachIniLine(
      text, [&size](const std::string& name) { Add(size, SectionFrame(name)); },
      [&size](const std::string& key, const std::string& value) {
        if (!value.empty()) Add(size, KeyLine(key.size() + 1 + value.size()));
      });
  return size;
}

void TqvIniMem::EraseSection(const std::string& section) {
  int index = Sections.IndexOf(Trim(section));
  if (index < 0) return;
  Take(size_, SectionSize(Sections[index], Sections.ObjectAs<TqvIniMemSection>(index)->Lines));
  Sections.Delete(index);
}

TStringList* TqvIniMem::FindSection(const std::string& section) const {
  int index = Sections.IndexOf(Trim(section));
  if (index < 0) return nullptr;
  return &Sections.ObjectAs<TqvIniMemSection>(index)->Lines;
}

TStringList* TqvIniMem::GetOrAddSection(const std::string& section) {
  if (TStringList* lines = FindSection(section)) return lines;
  auto created = std::make_unique<TqvIniMemSection>();
  TStringList* lines = &created->Lines;
  const std::string name = Trim(section);
  Sections.AddObject(name, created.release());
  Add(size_, SectionFrame(name));
  return lines;
}

std::string TqvIniMem::ReadString(const std::string& section, const std::string& key,
                                  const std::string& fallback) const {
  const TStringList* lines = FindSection(section);
  if (lines == nullptr) return fallback;
  int index = lines->IndexOfName(key);
  if (index < 0) return fallback;
  std::string value = lines->ValueFromIndex(index);
  return value.empty() ? fallback : value;
}

std::int32_t TqvIniMem::ReadInteger(const std::string& section, const std::string& key,
                                    std::int32_t fallback) const {
  return StrToIntDef(ReadString(section, key, ""), fallback);
}

double TqvIniMem::ReadFloat(const std::string& section, const std::string& key, double fallback) const {
  return StrToFloatDef(ReadString(section, key, ""), fallback);
}

bool TqvIniMem::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  std::int32_t value = 0;
  if (!TryStrToInt(ReadString(section, key, ""), value)) return fallback;
  return value != 0;
}

void TqvIniMem::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  TStringList* lines = GetOrAddSection(section);
  const int index = lines->IndexOfName(key);
  if (index >= 0) Take(size_, KeyLine((*lines)[index].size()));
  lines->SetValue(key, value);
  if (!value.empty()) Add(size_, KeyLine(key.size() + 1 + value.size()));
}

void TqvIniMem::WriteInteger(const std::string& section, const std::string& key, std::int64_t value) {
  WriteString(section, key, IntToStr(value));
}

void TqvIniMem::WriteFloat(const std::string& section, const std::string& key, double value) {
  WriteString(section, key, FloatToStr(value));
}

void TqvIniMem::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string TqvIniMem::ReadSection(const std::string& section) const {
  const TStringList* lines = FindSection(section);
  if (lines == nullptr) return std::string();
  TStringList keys;
  for (int i = 0; i < lines->Count(); ++i) {
    std::string name = Trim(lines->Names(i));
    if (!name.empty()) keys.Add(name);
  }
  return keys.Count() == 0 ? std::string() : keys.CommaText();
}

std::string TqvIniMem::ReadSections() const {
  TStringList names;
  for (int i = 0; i < Sections.Count(); ++i) names.Add(Sections[i]);
  return names.Count() == 0 ? std::string() : names.CommaText();
}

bool TqvIniMem::LoadFromFile(const std::string& file) {
  Clear();
  return MergeFromFile(file);
}

bool TqvIniMem::MergeFromFile(const std::string& file) {
  std::string text;
  if (!ReadTextFile(file, text)) return false;
  return MergeFromText(text);
}

bool TqvIniMem::MergeFromText(const std::string& text) {
  // Section look-ups by folded name, and one merge record per section touched.
  std::unordered_map<std::string, int> sectionIndex;
  for (int i = 0; i < Sections.Count(); ++i) sectionIndex.emplace(UpperCase(Sections[i]), i);
  std::unordered_map<int, std::unique_ptr<MergeSection>> touched;
  std::vector<int> touchedOrder;

  MergeSection* current = nullptr;
  int keys = 0;
  ForEachIniLine(
      text,
      [&](const std::string& name) {
        auto found = sectionIndex.find(UpperCase(name));
        int index;
        if (found != sectionIndex.end()) {
          index = found->second;
        } else {
          index = Sections.AddObject(name, new TqvIniMemSection());
          sectionIndex.emplace(UpperCase(name), index);
        }
        std::unique_ptr<MergeSection>& merge = touched[index];
        if (!merge) {
          merge = std::make_unique<MergeSection>(&Sections.ObjectAs<TqvIniMemSection>(index)->Lines);
          touchedOrder.push_back(index);
        }
        current = merge.get();
      },
      [&](const std::string& key, const std::string& value) {
        current->SetValue(key, value);
        ++keys;
      });
  for (int index : touchedOrder) touched[index]->Store();
  Recount();
  return keys > 0;
}

std::string TqvIniMem::Text() const {
  std::string out;
  for (int i = 0; i < Sections.Count(); ++i) {
    out += "[" + Sections[i] + "]\r\n";
    const TStringList& lines = Sections.ObjectAs<TqvIniMemSection>(i)->Lines;
    for (int k = 0; k < lines.Count(); ++k) out += lines[k] + "\r\n";
    out += "\r\n";
  }
  return out;
}

bool TqvIniMem::SaveToFile(const std::string& file) const {
  // AtomicWriteFile writes through a symbolic link: the link stays.
  return AtomicWriteFile(file, EncodeTextFile(Text()));
}

}  // namespace qv
