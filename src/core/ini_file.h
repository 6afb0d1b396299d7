// INI documents with the profile-string rules the system relies on: sections
// and keys compared ignoring case (A..Z), the first of repeated sections or
// keys wins, values trimmed with one pair of enclosing quotes dropped, order
// and comments kept. The document is held in memory and flushed once, atomically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class TStringList;

class TIniFile {
 public:
  // Loads the file when it exists (any line end); a missing file is an empty document.
  explicit TIniFile(std::string path);
  // An empty document that is not tied to a file until SetPath (or parsed from text).
  TIniFile();

  const std::string& Path() const { return path_; }
  void SetPath(const std::string& path) { path_ = path; }
  // Replaces the document with the parsed text.
  void SetText(const std::string& text);
  // The document as it would be written (CR LF line ends).
  std::string Text() const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  // Decimal integers only; anything else gives the fallback.
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const;
  // An integer value: non-zero is true; a value that is no integer gives the fallback.
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
  double ReadFloat(const std::string& section, const std::string& key, double fallback) const;

  // Replaces the first line of the key, or appends it at the end of the section
  // (creating the section at the end of the document).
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

  bool Modified() const { return modified_; }
  // Writes the document to its file when it changed (or always, when forced).
  // False when the write failed; the old file is then left as it was.
  bool UpdateFile(bool force = false);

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
  };
  const Section* FindSection(const std::string& name) const;
  Section* FindSection(const std::string& name);
  const Line* FindKey(const Section& s, const std::string& key) const;

  std::string path_;
  std::vector<Section> sections_;
  bool modified_ = false;
};

}  // namespace qv
