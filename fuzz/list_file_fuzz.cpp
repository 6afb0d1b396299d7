// Script list files and comma texts: any text read as a list (within the
// list's limits; a UTF-8 mark skipped, bytes that are no text refused), the
// list sorted every way, its names written as a comma
// text that cuts back into the same names, comma fields cut off a text until
// none is left, and the list saved, appended and read back unchanged. Files
// are written only in a folder made here.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/string_list.h"
#include "core/text.h"
#include "script/list_support.h"
#include "script/pointer_list.h"
#include "support/checks.h"

namespace {

// Made once, kept for the life of the process (never destroyed, so the exit
// handler that removes it can still read its name).
const std::string& ListFolder() {
  static const std::string* folder = [] {
    char name[] = "/tmp/qvlistfuzzXXXXXX";
    if (!mkdtemp(name)) abort();
    auto* made = new std::string(name);
    atexit([] { std::filesystem::remove_all(ListFolder()); });
    return made;
  }();
  return *folder;
}

void CheckNamesCutBack(const qv::TStringList& lines, bool db) {
  qv::TStringList names;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::size_t eq = lines[i].find('=');
    if (eq != std::string::npos && eq > 0) names.Add(db ? qv::DbDecode(lines[i].substr(0, eq)) : lines[i].substr(0, eq));
  }
  std::string text = qv::NamesCommaText(lines, db);
  for (int i = 0; i < names.Count(); ++i) {
    std::string name;
    qv::CutQuotedWord(text, name);
    if (name != names[i]) abort();
  }
  if (!text.empty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qv::TStringList lines;
  if (!qv::ParseListText(bytes, lines)) return 0;

  qv::TqvPointerList list(false);
  list.Assign(lines);
  using Order = qv::TqvPointerList::TOrder;
  for (int o = static_cast<int>(Order::Text); o <= static_cast<int>(Order::RealDown); ++o) {
    list.SortByName(static_cast<Order>(o));
    for (std::int64_t field : {-2, -1, 0, 1, 2, 7}) list.SortByField(field, static_cast<Order>(o));
    if (list.Count() != lines.Count()) abort();
  }
  if (list.GetPointer() != (list.Empty() ? -1 : 0)) abort();

  CheckNamesCutBack(lines, false);
  CheckNamesCutBack(lines, true);

  // Comma fields cut off the bytes: every cut shortens the text.
  std::string text = bytes;
  for (std::size_t steps = 0; !text.empty(); ++steps) {
    if (steps > bytes.size()) abort();
    std::string field;
    qv::CutQuotedWord(text, field);
  }

  // Saved and read back; appended to itself.
  const std::string path = ListFolder() + "/list.txt";
  list.Assign(lines);
  list.SaveToFile(path);
  // A first line that itself begins with a byte-order mark comes back too.
  qv::TStringList read;
  bool tooLarge = false;
  if (!qv::ReadListFile(path, read, tooLarge) || !qvfuzz::SameLines(read, lines)) abort();
  if (!qv::AppendListFile(path, lines)) abort();
  if (!qv::ReadListFile(path, read, tooLarge) || read.Count() != 2 * lines.Count()) abort();
  return 0;
}
