// Object files of any bytes: whatever loads is written again as an object list
// and as property dumps and read back without losing an object, and a dump
// gives back every text byte for byte, but for byte 128 then DEL in a
// description or an action, which every dump reader takes for a line break.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "core/text.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"

namespace {

// The texts, as a dump gives them back when asDumped: a dump writes byte 128
// then DEL in a description or an action as it stands, and every dump reader
// takes that pair for a line break, so it comes back as CR LF.
std::multiset<std::string> Texts(const qv::TqvRWXCollection& objects, bool asDumped = false) {
  auto dumped = [asDumped](const std::string& text) {
    return asDumped ? qv::ReplaceAll(text, "\x80\x7F", "\r\n") : text;
  };
  std::multiset<std::string> texts;
  for (int i = 0; i < objects.Count(); ++i) {
    const qv::TqvRWX* o = objects.ObjectAt(i);
    texts.insert(o->GetModel() + '\0' + dumped(o->GetDescription()) + '\0' + dumped(o->GetAction()));
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qv::ManualClock clock(qv::EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  qv::TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
  qv::TqvRWXCollection loaded;
  loaded.LoadFromList(lines, 0, false);

  qv::TStringList list;
  loaded.WriteObjectList(list, "");
  qv::TqvRWXCollection again;
  again.LoadObjectList(list, false);
  if (again.Count() != loaded.Count() || !again.Problems.empty()) std::abort();

  for (qv::TqvPropdumpFormat form : {0, 1, 3, 5, 6, 7}) {
    qv::TStringList dump;
    loaded.WritePropdump(dump, form, 0, "");
    // Through text, as a file would go.
    qv::TStringList read;
    read.SetText(dump.Text());
    qv::TqvRWXCollection back;
    back.LoadPropdump(read, form, 0, false);
    if (back.Count() != loaded.Count() || !back.Problems.empty()) std::abort();
    if (Texts(back) != Texts(loaded, true)) std::abort();
  }
  return 0;
}
