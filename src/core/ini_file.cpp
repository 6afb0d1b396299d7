/*
 * Holds an INI document in memory as sections of lines, keeping the raw text of comments, blanks
 * and untouched keys so that a rewrite preserves them. Loading checks the bytes and passes them to
 * SetText, which splits them up; the first section is a headerless one for lines before any
 * header. Lookups ignore case and go through a section index and a key index built on first use,
 * with the first of several duplicates winning. Edits change the lines and set modified_, which
 * UpdateFile uses to decide whether to write. A failed load blocks writing until the path changes.
 */
#include "core/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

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
  // Trimming first lets quotes be recognised with blanks around them, while blanks inside survive.
  // The size test keeps a lone quote from matching itself.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

bool IsBlankOrComment(const std::string& raw) {
  std::string t = Trim(raw);
  // KeyOfLine does not treat "#" as a comment, so "#a=1" is a key line; callers therefore check
  // isKey before asking this.
  return t.empty() || t.front() == ';' || t.front() == '#';
}

// The name of a trimmed header line "[name]" (the closing bracket may be missing).
std::string HeaderName(const std::string& trimmed) {
  size_t close = trimmed.find(']');
  // The text starts with "[", so close is at least 1 and the length cannot wrap. "[ Main ] x"
  // gives "Main".
  return Trim(close == std::string::npos ? trimmed.substr(1) : trimmed.substr(1, close - 1));
}

// The key of a raw line, or false when it holds none.
bool KeyOfLine(const std::string& raw, std::string& key) {
  std::string t = Trim(raw);
  size_t eq = raw.find('=');
  if (t.empty() || t.front() == ';' || eq == std::string::npos) return false;
  // The first "=" splits the line, so "a=b=c" has key "a" and the rest as its value. A line such
  // as "=x" counts as a key line with an empty key.
  key = Trim(raw.substr(0, eq));
  return true;
}

// " ([section] key)" of the line holding the byte at `offset`, as the lines
// before it tell; NUL bytes shown as "?", so a report line is never cut.
std::string PlaceOf(const std::string& bytes, size_t offset) {
  // The byte at offset must not itself be a line break, or start would end up past end. The caller
  // passes the position of a NUL.
  size_t start = bytes.find_last_of("\r\n", offset);
  start = start == std::string::npos ? 0 : start + 1;
  size_t end = bytes.find_first_of("\r\n", offset);
  const std::string raw = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
  TStringList before;
  before.SetText(bytes.substr(0, start));
  std::string section;
  bool inSection = false;
  // Walking backwards stops at the nearest header, which is the section the line belongs to.
  for (int i = before.Count() - 1; i >= 0 && !inSection; --i) {
    std::string t = Trim(before[i]);
    if (!t.empty() && t.front() == '[') {
      section = HeaderName(t);
      inSection = true;
    }
  }
  std::string place, key;
  // A header line is named by itself, a key line by section and key, and other lines by the
  // section alone; before the first header there may be nothing to name.
  if (!Trim(raw).empty() && Trim(raw).front() == '[') {
    place = "[" + HeaderName(Trim(raw)) + "]";
  } else if (KeyOfLine(raw, key)) {
    place = inSection ? "[" + section + "] " + key : key;
  } else if (inSection) {
    place = "[" + section + "]";
  }
  std::replace(place.begin(), place.end(), '\0', '?');
  return place.empty() ? std::string() : " (" + place + ")";
}

}  // namespace

// Each way of constructing or filling the document starts with this headerless section, so
// sections_.back() is valid while lines are being added.
TIniFile::TIniFile() { AddSection("", false); }

TIniFile::TIniFile(std::string path, std::int64_t maxBytes) : path_(std::move(path)) {
  std::string bytes;
  int error = 0;
  if (ReadFileBytes(path_, bytes, &error, maxBytes)) {
    std::string problem;
    // Decoding works on a copy and SetText gets the bytes as read, so whatever decoding alters
    // does not enter the document.
    std::string text = bytes;
    if (DecodeTextFile(text, &problem)) {
      SetText(bytes);
    } else {
      AddSection("", false);
      // Recording an error for undecodable content makes UpdateFile refuse, so the file is not
      // replaced by this empty document.
      loadError_ = EILSEQ;
      const size_t nul = bytes.find('\0');
      loadProblem_ = problem + (nul == std::string::npos ? std::string() : PlaceOf(bytes, nul));
    }
  } else {
    AddSection("", false);
    // A missing file is a new, empty document; anything else must not be written over.
    if (error != ENOENT && error != ENOTDIR) {
      loadError_ = error;
      // The system's words, except where they would mislead about a FIFO or a cap.
      loadProblem_ = error == ENODEV || error == EFBIG ? ReadFailureText(error, maxBytes)
                                                        : std::error_code(error, std::generic_category()).message();
    }
  }
  // SetText marks the document as modified; without this reset the first UpdateFile would rewrite
  // a file nobody had edited.
  modified_ = false;
}

void TIniFile::SetPath(const std::string& path) {
  // The load error concerned the old file, so a different path lifts the block on writing; setting
  // the same path again keeps it.
  if (path != path_) {
    loadError_ = 0;
    loadProblem_.clear();
  }
  path_ = path;
}

TIniFile::Section& TIniFile::AddSection(const std::string& name, bool header) {
  sections_.push_back(Section{name, header, {}, {}, false});
  // emplace leaves an existing entry alone, so a repeated header does not replace the first. The
  // headerless section is not indexed.
  if (header) sectionIndex_.emplace(LowerCase(name), sections_.size() - 1);
  return sections_.back();
}

void TIniFile::IndexSections() {
  // Erasing a section shifts the positions after it, so the index is rebuilt whole; a later
  // section of the same name then becomes reachable.
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i)
    if (sections_[i].header) sectionIndex_.emplace(LowerCase(sections_[i].name), i);
}

void TIniFile::SetText(const std::string& text) {
  sections_.clear();
  sectionIndex_.clear();
  AddSection("", false);
  std::string body = text;
  // A mark left in place would stick to the first line and hide a header there. bom_ remembers it
  // so Text() can put it back.
  bom_ = StripUtf8Bom(body);
  TStringList lines;
  lines.SetText(body);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& raw = lines[i];
    std::string t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
      AddSection(HeaderName(t), true);
      continue;
    }
    Line line;
    if (KeyOfLine(raw, line.key)) {
      line.isKey = true;
      // The value is stored with its blanks and quotes, and CleanValue is applied on reading.
      // KeyOfLine has already made sure there is a "=".
      line.value = raw.substr(raw.find('=') + 1);
    }
    line.raw = raw;
    sections_.back().lines.push_back(std::move(line));
  }
  modified_ = true;
}

std::string TIniFile::Text() const {
  // Lines end in CR LF whatever the source used, and headers are rebuilt from their trimmed names;
  // other lines go out as stored.
  std::string out(bom_ ? kUtf8Bom : std::string_view());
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
  // The name is trimmed and folded like the index entries. An empty name can match only a "[]"
  // header, not the lines before the first header.
  auto it = sectionIndex_.find(LowerCase(Trim(name)));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TIniFile::Section* TIniFile::FindSection(const std::string& name) {
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

std::ptrdiff_t TIniFile::FindKey(const Section& s, const std::string& key) const {
  // The index maps folded keys to line positions, so code that changes the lines must either keep
  // it right, as WriteString does, or clear indexed, as DeleteKey does.
  if (!s.indexed) {
    s.keys.clear();
    for (size_t i = 0; i < s.lines.size(); ++i)
      if (s.lines[i].isKey) s.keys.emplace(LowerCase(s.lines[i].key), i);
    s.indexed = true;
  }
  auto it = s.keys.find(LowerCase(Trim(key)));
  return it == s.keys.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  const Section* s = FindSection(section);
  if (!s) return fallback;
  std::ptrdiff_t at = FindKey(*s, key);
  // A key that exists with an empty value returns an empty string, not the fallback. The fallback
  // itself is returned uncleaned.
  return at < 0 ? fallback : CleanValue(s->lines[static_cast<size_t>(at)].value);
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const {
  // A missing key and an empty value both reach StrToIntDef as an empty string, so they are
  // treated alike.
  return StrToIntDef(ReadString(section, key, ""), fallback);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  // Any nonzero integer counts as true; WriteBool stores 1 or 0.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double fallback) const {
  return StrToFloatDef(ReadString(section, key, ""), fallback);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = FindSection(section);
  if (!s) s = &AddSection(Trim(section), true);
  std::string k = Trim(key);
  // This call also builds the key index, which the emplace at the end extends.
  std::ptrdiff_t found = FindKey(*s, k);
  if (found >= 0) {
    Line& l = s->lines[static_cast<size_t>(found)];
    // The comparison is with the stored raw value, so writing the same text leaves modified_ alone
    // and spares a rewrite.
    if (l.value != value) {
      l.value = value;
      // The key keeps the spelling it had, but blanks around "=" go: writing "81" over "Port = 80"
      // gives "Port=81".
      l.raw = l.key + "=" + value;
      modified_ = true;
    }
    return;
  }
  Line line;
  line.isKey = true;
  line.key = k;
  line.value = value;
  line.raw = k + "=" + value;
  // Blank and comment lines at the end of a section belong to what follows.
  // Only such lines come after the insertion point, so no indexed key moves.
  size_t at = s->lines.size();
  while (at > 0 && !s->lines[at - 1].isKey && IsBlankOrComment(s->lines[at - 1].raw)) --at;
  // With two keys, a blank line and a comment, at drops from 4 to 2, so the new key directly
  // follows the second one.
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  s->keys.emplace(LowerCase(k), at);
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
  return s && FindKey(*s, key) >= 0;
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  Section* s = FindSection(section);
  if (!s) return;
  std::ptrdiff_t at = FindKey(*s, key);
  if (at < 0) return;
  s->lines.erase(s->lines.begin() + at);
  // Later lines have moved up, so the next FindKey must rebuild the index; a duplicate of the
  // deleted key further down then becomes the one found.
  s->indexed = false;
  modified_ = true;
}

void TIniFile::EraseSection(const std::string& section) {
  auto it = sectionIndex_.find(LowerCase(Trim(section)));
  if (it == sectionIndex_.end()) return;
  // Only the first section of that name goes, together with its comments and blank lines.
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  IndexSections();
  modified_ = true;
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
  // Clearing before the lookup means an unknown section gives an empty list rather than the
  // caller's old entries.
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
  // Repeated keys are all listed, in file order, although ReadString sees only the first.
  for (const Line& l : s->lines)
    if (l.isKey) lines.Add(l.key + "=" + CleanValue(l.value));
}

std::vector<TIniDuplicate> TIniFile::Duplicates() const {
  std::vector<TIniDuplicate> out;
  std::unordered_map<std::string, int> headers;  // folded name -> line of its first header
  // Counts from 1 the way Text() writes lines, one per header and one per stored line, so lines
  // that are not checked must still be counted.
  int line = 0;
  for (const Section& s : sections_) {
    bool repeated = false;
    if (s.header) {
      ++line;
      auto [first, added] = headers.emplace(LowerCase(s.name), line);
      if (!added) {
        out.push_back(TIniDuplicate{s.name, std::string(), line, first->second});
        repeated = true;
      }
    }
    std::unordered_map<std::string, int> keys;
    for (const Line& l : s.lines) {
      ++line;
      // Keys in a repeated section are passed over because lookups by name stop at the first one;
      // the section itself has already been reported.
      if (!s.header || repeated || !l.isKey || l.key.empty()) continue;
      auto [first, added] = keys.emplace(LowerCase(l.key), line);
      if (!added) out.push_back(TIniDuplicate{s.name, l.key, line, first->second});
    }
  }
  return out;
}

std::vector<TIniStray> TIniFile::Strays() const {
  std::vector<TIniStray> out;
  int line = 0;
  for (const Section& s : sections_) {
    if (s.header) ++line;
    for (const Line& l : s.lines) {
      ++line;
      // What remains is text without "=" that is neither blank nor a comment; for lines before the
      // first header the section name is empty.
      if (!l.isKey && !IsBlankOrComment(l.raw)) out.push_back(TIniStray{s.name, l.raw, line});
    }
  }
  return out;
}

bool TIniFile::UpdateFile(bool force) {
  writeError_ = 0;
  // Even force does not get past a failed load. writeError_ stays 0 here, so WriteError() is then
  // empty.
  if (loadError_) return false;
  if (!modified_ && !force) return true;
  const TqvFileAccess access = ownerOnly_ ? TqvFileAccess::OwnerOnly : TqvFileAccess::Shared;
  // An empty path gets an error code of its own so that it can share the failure branch below,
  // where || skips the write.
  if (path_.empty()) errno = ENOENT;
  if (path_.empty() || !AtomicWriteFile(path_, Text(), access)) {
    // errno is taken at once, before another call can change it. modified_ stays set, so a later
    // call tries again.
    writeError_ = errno;
    return false;
  }
  modified_ = false;
  return true;
}

std::string TIniFile::WriteError() const {
  return writeError_ != 0 ? WriteFailureText(path_, writeError_) : std::string();
}

std::string WriteBackIniFile(TIniFile& ini, const std::string& name) {
  // The load failure is checked first because UpdateFile would also return false for it, but
  // without a write error to show. An empty result means success.
  if (ini.LoadFailed()) return "Cannot read file \"" + name + "\": " + ini.LoadError() + "; it is left as it is";
  if (!ini.UpdateFile()) return "Cannot write file \"" + name + "\": " + ini.WriteError();
  return std::string();
}

}  // namespace qv
