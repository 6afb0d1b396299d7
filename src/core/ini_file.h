// INI documents with the profile-string rules the system relies on: sections
// and keys compared ignoring case (A..Z), the first of repeated sections or
// keys wins, values trimmed with one pair of enclosing quotes dropped, order
// and comments kept. The document is held in memory and flushed once, atomically.
// Sections and keys are indexed, so reading or writing every key of a section
// takes time linear in the section.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text_file.h"

namespace qv {

class TStringList;

// A section or key that appears again after its first appearance: reads see
// only the first. `key` is empty for a repeated section header.
struct TIniDuplicate {
  std::string section;
  std::string key;
  int line = 0;       // of the repetition, from 1
  int firstLine = 0;  // of the first appearance
};

// A line that is no key, comment, blank or section header: reads never see it.
struct TIniStray {
  std::string section;  // empty before the first header
  std::string text;     // the line as written
  int line = 0;         // from 1
};

class TIniFile {
 public:
  // Loads the file when it exists (any line end); a missing file is an empty
  // document. A file that exists but cannot be read (no regular file, larger
  // than maxBytes, no single-byte text: a UTF-16 or UTF-32 byte-order mark or
  // a NUL byte) is an empty document too, with LoadFailed() set: it is never
  // written over.
  explicit TIniFile(std::string path, std::int64_t maxBytes = kMaxTextFileBytes);
  // An empty document that is not tied to a file until SetPath (or parsed from text).
  TIniFile();

  const std::string& Path() const { return path_; }
  // A new path clears LoadFailed().
  void SetPath(const std::string& path);
  // The file existed but could not be read (a folder in its place, no
  // permission, an I/O error, no text); LoadError() says why, naming the
  // section and key of a NUL byte.
  bool LoadFailed() const { return loadError_ != 0; }
  std::string LoadError() const { return loadProblem_; }
  // Replaces the document with the parsed text. A UTF-8 byte-order mark at the
  // start is skipped and written back.
  void SetText(const std::string& text);
  // The document as it would be written (CR LF line ends).
  std::string Text() const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  // Decimal integers only; anything else gives the fallback.
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const;
  // An integer value: non-zero is true; a value that is no integer gives the fallback.
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
  double ReadFloat(const std::string& section, const std::string& key, double fallback) const;

  // Replaces the first line of the key, or adds it after the section's last line
  // that is neither blank nor a comment, so the comments that introduce the next
  // section stay in front of it (a missing section is added at the end).
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, std::int64_t value);
  // Written as "1" or "0".
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void WriteFloat(const std::string& section, const std::string& key, double value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);
  // Keys of a section in file order (cleared first).
  void ReadSection(const std::string& section, TStringList& keys) const;
  // Section names in file order (cleared first).
  void ReadSections(TStringList& sections) const;
  // "key=value" lines of a section, values as ReadString gives them (cleared first).
  void ReadSectionValues(const std::string& section, TStringList& lines) const;

  // Repeated sections and keys in file order (keys inside a repeated section
  // are not listed: the whole section is unread).
  std::vector<TIniDuplicate> Duplicates() const;
  // Lines no read can reach ("Port 5670", "Name: x"), in file order.
  std::vector<TIniStray> Strays() const;

  bool Modified() const { return modified_; }
  // Writes the document to its file when it changed (or always, when forced).
  // False when the write failed or the file could not be read (LoadFailed);
  // the old file is then left as it was.
  bool UpdateFile(bool force = false);
  // Why the last UpdateFile could not write, for report lines (WriteFailureText,
  // core/file_io.h); empty when it wrote or did not try (LoadFailed).
  std::string WriteError() const;
  // Whether a file UpdateFile creates is readable by its owner only (a file
  // holding passwords); an existing file keeps its mode either way.
  void SetOwnerOnly(bool on) { ownerOnly_ = on; }

 private:
  struct Line {
    bool isKey = false;
    std::string key;    // trimmed key, for key lines
    std::string value;  // raw value text after "=", for key lines
    std::string raw;    // the whole line as it is written
  };
  struct Section {
    std::string name;  // empty for lines before the first section
    bool header = true;
    std::vector<Line> lines;
    // Folded key -> index of its first line; rebuilt when a line is removed.
    mutable std::unordered_map<std::string, size_t> keys;
    mutable bool indexed = false;
  };
  const Section* FindSection(const std::string& name) const;
  Section* FindSection(const std::string& name);
  Section& AddSection(const std::string& name, bool header);
  void IndexSections();
  // Index of the key's first line in the section; -1 when absent.
  std::ptrdiff_t FindKey(const Section& s, const std::string& key) const;

  std::string path_;
  std::vector<Section> sections_;
  // Folded section name -> index of its first occurrence.
  std::unordered_map<std::string, size_t> sectionIndex_;
  bool modified_ = false;
  bool bom_ = false;
  int loadError_ = 0;  // errno of a failed load of an existing file (EILSEQ: no text)
  std::string loadProblem_;
  int writeError_ = 0;  // errno of the last failed write
  bool ownerOnly_ = false;
};

// Writes the document back to the file it was read from, unless that file
// could not be read: "" when written, else the start of a report line naming
// the file and saying why not (and where a link leads).
std::string WriteBackIniFile(TIniFile& ini, const std::string& name);

}  // namespace qv
