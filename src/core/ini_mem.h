// TqvIniMem: a settings store held in memory. A bot's script opens an
// INI-shaped text file into it, reads and changes typed values, and saves it
// back; nothing touches the disk between the load and the save. Unlike the
// settings file reader it keeps no comments: every "key=value" line of a
// section is a name/value line, whatever its key looks like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/string_list.h"

namespace qv {

class TqvIniMem {
 public:
  TqvIniMem() = default;
  TqvIniMem(const TqvIniMem&) = delete;
  TqvIniMem& operator=(const TqvIniMem&) = delete;

  void Clear();
  // Removes the section of that (trimmed) name; nothing when absent.
  void EraseSection(const std::string& section);
  // The section's name/value lines, or nullptr.
  TStringList* FindSection(const std::string& section) const;
  // As FindSection, appending an empty section when absent.
  TStringList* GetOrAddSection(const std::string& section);

  // The value of the first line whose name equals key (ignoring case); the
  // fallback when the section or key is missing or the value is empty.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const;
  double ReadFloat(const std::string& section, const std::string& key, double fallback) const;
  // An integer value: non-zero is true; anything else gives the fallback.
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;

  // Replaces the key's line, appends one, or removes the key for an empty value;
  // the section is created when absent.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, std::int64_t value);
  void WriteFloat(const std::string& section, const std::string& key, double value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Comma text of the section's trimmed, non-empty key names.
  std::string ReadSection(const std::string& section) const;
  // Comma text of the section names.
  std::string ReadSections() const;

  // Clear, then MergeFromFile.
  bool LoadFromFile(const std::string& file);
  // Adds the file's sections and keys to the store: false, with nothing
  // changed, when it cannot be read; otherwise true when a key line was read.
  bool MergeFromFile(const std::string& file);
  // MergeFromFile on text already read.
  bool MergeFromText(const std::string& text);
  // Writes every section (header, lines, an empty line; CR LF) and replaces
  // the file atomically; false when it cannot be written.
  bool SaveToFile(const std::string& file) const;
  // The text SaveToFile writes.
  std::string Text() const;

  // The size of the text Text() gives, in bytes and lines.
  struct TextSize {
    std::size_t bytes = 0;
    std::size_t lines = 0;
  };
  // At most what a merge of the text adds to Text(): each section header and
  // key line it would take, as Text() writes them.
  static TextSize MergeSize(const std::string& text);

  int SectionCount() const { return Sections.Count(); }
  // The size of Text(), kept as the methods above change the store, so that a
  // store held within a limit saves to a file read back within it (a caller
  // that edits Sections directly recounts).
  std::size_t Bytes() const { return size_.bytes; }
  std::size_t LineCount() const { return size_.lines; }
  TextSize Size() const { return size_; }
  void Recount();
  // For an owner that limits the store: set when a refusal was reported.
  bool FullReported = false;

  TqvOList Sections;  // section names in order of creation, each owning its lines

 private:
  TextSize size_;
};

}  // namespace qv
