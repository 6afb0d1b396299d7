// The in-memory INI store: merging a text ends exactly where writing each of
// its key lines in turn ends, and the saved text reads back without fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ini_mem.h"
#include "core/string_list.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qv::TqvIniMem merged;
  bool counted = merged.MergeFromText(text);

  // The rule, line by line, through the store's own single writes.
  qv::TqvIniMem written;
  qv::TStringList lines;
  lines.SetText(text);
  std::string section;
  bool inSection = false, any = false;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = qv::Trim(lines[i]);
    if (line.size() < 2) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = qv::Trim(line.substr(1, line.size() - 2));
      inSection = !section.empty();
      if (inSection) written.GetOrAddSection(section);
      continue;
    }
    if (!inSection) continue;
    std::string value, key;
    qv::SplitAtFirst(line, "=", value, key, 1);
    if (key.empty()) continue;
    written.WriteString(section, key, value);
    any = true;
  }
  if (counted != any || merged.Text() != written.Text()) std::abort();

  qv::TqvIniMem again;
  again.MergeFromText(merged.Text());
  again.ReadSections();
  if (merged.SectionCount() > 0) {
    const std::string first = merged.Sections[0];
    again.ReadSection(first);
    again.ReadInteger(first, "x", 0);
    again.ReadFloat(first, "x", 0);
    again.ReadBool(first, "x", false);
  }
  return 0;
}
