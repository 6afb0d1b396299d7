// Each object-file reader on its own, whatever the lines hold: the first byte
// picks it ('0'..'7' a property dump of that form, 'T' a ten-line list, 'O'
// an object list, anything else the dump reader in the form the dump detector
// finds). What loads goes through the dump writer of its form and comes back
// whole, and every line the dump reader refuses is one it names.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::multiset<std::string> Texts(const qv::TqvRWXCollection& objects) {
  std::multiset<std::string> texts;
  for (int i = 0; i < objects.Count(); ++i) {
    const qv::TqvRWX* o = objects.ObjectAt(i);
    texts.insert(o->GetModel() + '\0' + o->GetDescription() + '\0' + o->GetAction());
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static qv::ManualClock clock(qv::EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  const char mode = static_cast<char>(data[0]);
  qv::TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

  qv::TqvRWXCollection loaded;
  qv::TqvPropdumpFormat form = 0;
  const std::int32_t tag = 7;
  if (mode == 'T') {
    loaded.LoadTenLineList(lines, false);
    qv::IsTenLineList(lines);
  } else if (mode == 'O') {
    loaded.LoadObjectList(lines, false);
  } else {
    if (mode >= '0' && mode <= '7')
      form = mode - '0';
    else
      qv::DetectPropdumpFormat(&lines, form);
    loaded.LoadPropdump(lines, form, tag, false);
    // The record reader names each line it refuses, once, inside the file.
    int records = 0;
    std::set<int> refused;
    qv::ReadPropdumpObjects(
        lines, form, [&records](std::unique_ptr<qv::TqvRWX>) { ++records; },
        [&](int line, const std::string& why) {
          Check(line >= 1 && line <= lines.Count() && !why.empty() && refused.insert(line).second);
        });
    Check(records <= lines.Count());
  }

  // Forms 2 and 4 read only the records of their tag, which the writer gives.
  qv::TStringList dump;
  loaded.WritePropdump(dump, form, tag, "");
  qv::TStringList read;
  read.SetText(dump.Text());
  qv::TqvRWXCollection back;
  back.LoadPropdump(read, form, tag, false);
  Check(back.Count() == loaded.Count() && back.Problems.empty());
  Check(Texts(back) == Texts(loaded));
  return 0;
}
