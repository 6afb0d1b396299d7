// Universe lists of any bytes: a universe list file (refused whole when it is
// no text), a profile index naming list files, and the universe sections of a
// settings file. Whatever reads is written and read again to the same
// entries, and reading the settings sections a second time (after the first
// wrote the passwords enciphered) changes nothing.
//
// Input: the list file, then after a line "~~~~" the profile index, then
// after another the settings document. File names in the index are kept
// inside the temporary folder.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/text_file.h"
#include "core/universe_profiles.h"
#include "support/parts.h"
#include "support/sandbox.h"
#include "support/checks.h"

namespace {

// The universe lines of a list, in order.
std::vector<std::string> Lines(const qv::TqvUniList& list) {
  std::vector<std::string> lines{list.GetProfileName()};
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.GetUni(i)->FormatLine(list.CipherParams()));
  return lines;
}

std::vector<std::string> Lines(const qv::TqvUniProfile& store) {
  std::vector<std::string> lines = Lines(store.Master());
  for (int p = 0; p < store.Count(); ++p) {
    std::vector<std::string> more = Lines(*store.GetProfile(p));
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

void CheckListFile(const qvfuzz::TempFolder& folder, const std::string& bytes) {
  qv::AtomicWriteFile(folder.File("Universes.txt"), bytes);
  qv::TqvUniList list;
  // Bytes that are no text (a UTF-16 mark, a NUL byte) are refused whole.
  std::string text = bytes;
  if (!qv::DecodeTextFile(text)) {
    qvfuzz::Check(!list.LoadFromFile(folder.File("Universes.txt")) && list.Count() == 0);
    return;
  }
  qvfuzz::Check(list.LoadFromFile(folder.File("Universes.txt")));
  qvfuzz::Check(list.SaveToFile(folder.File("again.txt")));
  qv::TqvUniList again;
  qvfuzz::Check(again.LoadFromFile(folder.File("again.txt")));
  qvfuzz::Check(Lines(again) == Lines(list));
}

void CheckIndex(const qvfuzz::TempFolder& folder, const std::string& bytes) {
  qv::AtomicWriteFile(folder.File("index.txt"), qvfuzz::ConfinedPaths(bytes));
  qv::TqvUniProfile store;
  store.LoadFromFile(folder.File("index.txt"));
  qv::ForceDirectories(folder.File("saved"));
  if (!store.SaveToFile(folder.File("saved/index.txt"))) return;  // a refused profile name
  qv::TqvUniProfile again;
  qvfuzz::Check(again.LoadFromFile(folder.File("saved/index.txt")));
  qvfuzz::Check(Lines(again) == Lines(store));
}

void CheckSettings(const std::string& bytes) {
  qv::TIniFile ini;
  ini.SetText(bytes);
  qv::TqvUniProfile first;
  first.LoadFromIni(ini);
  const std::string written = ini.Text();
  qv::TqvUniProfile second;
  second.LoadFromIni(ini);
  qvfuzz::Check(ini.Text() == written);
  qvfuzz::Check(Lines(second) == Lines(first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = qvfuzz::SplitParts(data, size, 3);
  qvfuzz::Unprivileged user;
  qvfuzz::TempFolder folder("qvfuzz_universes");
  CheckListFile(folder, parts[0]);
  CheckIndex(folder, parts[1]);
  CheckSettings(parts[2]);
  return 0;
}
