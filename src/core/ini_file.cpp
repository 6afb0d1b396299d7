#include "core/ini_file.h"

#include "core/file_io.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "core/text.h"

namespace qv {

namespace {

// A value as a profile-string read gives it: trimmed, one pair of matching
// enclosing quotes dropped.
std::string CleanValue(const std::string& raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

TIniFile::TIniFile() { sections_.push_back(Section{"", false, {}}); }

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::string bytes;
  if (ReadFileBytes(path_, bytes))
    SetText(bytes);
  else
    sections_.push_back(Section{"", false, {}});
  modified_ = false;
}

void TIniFile::SetText(const std::string& text) {
  sections_.clear();
  sections_.push_back(Section{"", false, {}});
  TStringList lines;
  lines.SetText(text);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& raw = lines[i];
    std::string t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
      size_t close = t.find(']');
      std::string name = Trim(close == std::string::npos ? t.substr(1) : t.substr(1, close - 1));
      sections_.push_back(Section{name, true, {}});
      continue;
    }
    Line line;
    size_t eq = raw.find('=');
    if (!t.empty() && t.front() != ';' && eq != std::string::npos) {
      line.isKey = true;
      line.key = Trim(raw.substr(0, eq));
      line.value = raw.substr(eq + 1);
    }
    line.raw = raw;
    sections_.back().lines.push_back(line);
  }
  modified_ = true;
}

std::string TIniFile::Text() const {
  std::string out;
  for (const Section& s : sections_) {
    if (s.header) out += "[" + s.name + "]\r\n";
    for (const Line& l : s.lines) {
      out += l.raw;
      out += "\r\n";
    }
  }
  return out;
}

const TIniFile::Section* TIniFile::FindSection(const std::string& name) const {
  std::string n = Trim(name);
  for (const Section& s : sections_)
    if (s.header && SameText(s.name, n)) return &s;
  return nullptr;
}

TIniFile::Section* TIniFile::FindSection(const std::string& name) {
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

const TIniFile::Line* TIniFile::FindKey(const Section& s, const std::string& key) const {
  std::string k = Trim(key);
  for (const Line& l : s.lines)
    if (l.isKey && SameText(l.key, k)) return &l;
  return nullptr;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  const Section* s = FindSection(section);
  if (!s) return fallback;
  const Line* l = FindKey(*s, key);
  return l ? CleanValue(l->value) : fallback;
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const {
  return StrToIntDef(ReadString(section, key, ""), fallback);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double fallback) const {
  return StrToFloatDef(ReadString(section, key, ""), fallback);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = FindSection(section);
  if (!s) {
    sections_.push_back(Section{Trim(section), true, {}});
    s = &sections_.back();
  }
  std::string k = Trim(key);
  for (Line& l : s->lines) {
    if (l.isKey && SameText(l.key, k)) {
      if (l.value != value) {
        l.value = value;
        l.raw = l.key + "=" + value;
        modified_ = true;
      }
      return;
    }
  }
  Line line;
  line.isKey = true;
  line.key = k;
  line.value = value;
  line.raw = k + "=" + value;
  // Keep trailing blank lines after the section's last key.
  size_t at = s->lines.size();
  while (at > 0 && !s->lines[at - 1].isKey && Trim(s->lines[at - 1].raw).empty()) --at;
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  modified_ = true;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int64_t value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
  WriteString(section, key, FloatToStr(value));
}

bool TIniFile::SectionExists(const std::string& section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  const Section* s = FindSection(section);
  return s && FindKey(*s, key);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  Section* s = FindSection(section);
  if (!s) return;
  std::string k = Trim(key);
  for (size_t i = 0; i < s->lines.size(); ++i) {
    if (s->lines[i].isKey && SameText(s->lines[i].key, k)) {
      s->lines.erase(s->lines.begin() + static_cast<std::ptrdiff_t>(i));
      modified_ = true;
      return;
    }
  }
}

void TIniFile::EraseSection(const std::string& section) {
  std::string n = Trim(section);
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].header && SameText(sections_[i].name, n)) {
      sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
      modified_ = true;
      return;
    }
  }
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
  keys.Clear();
  const Section* s = FindSection(section);
  if (!s) return;
  for (const Line& l : s->lines)
    if (l.isKey) keys.Add(l.key);
}

void TIniFile::ReadSections(TStringList& sections) const {
  sections.Clear();
  for (const Section& s : sections_)
    if (s.header) sections.Add(s.name);
}

void TIniFile::ReadSectionValues(const std::string& section, TStringList& lines) const {
  lines.Clear();
  const Section* s = FindSection(section);
  if (!s) return;
  for (const Line& l : s->lines)
    if (l.isKey) lines.Add(l.key + "=" + CleanValue(l.value));
}

bool TIniFile::UpdateFile(bool force) {
  if (!modified_ && !force) return true;
  if (path_.empty() || !AtomicWriteFile(path_, Text())) return false;
  modified_ = false;
  return true;
}

}  // namespace qv
