// Object files of any bytes: whatever loads is written again as an object list
// and as property dumps and read back without losing an object, and a dump
// gives back every text as the dump rules say (support/dump_texts.h).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"
#include "support/dump_texts.h"

namespace {

// The texts, as a dump gives them back when asDumped.
std::multiset<std::string> ListTexts(const qv::TqvRWXCollection& objects, bool asDumped = false) {
  std::multiset<std::string> texts;
  for (int i = 0; i < objects.Count(); ++i) {
    const qv::TqvRWX* o = objects.ObjectAt(i);
    if (asDumped) {
      texts.insert(qvfuzz::AsDumpGivesBack(o->GetModel(), false) + '\0' +
                   qvfuzz::AsDumpGivesBack(o->GetDescription(), true) + '\0' +
                   qvfuzz::AsDumpGivesBack(o->GetAction(), true));
    } else {
      texts.insert(o->GetModel() + '\0' + o->GetDescription() + '\0' + o->GetAction());
    }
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
  // An origin that did not read is written back as it stood, and said again.
  const std::size_t originSaid = loaded.OriginUnread.empty() ? 0 : 1;
  if (again.Count() != loaded.Count() || again.Problems.size() != originSaid) std::abort();
  if (again.OriginUnread != loaded.OriginUnread) std::abort();

  for (qv::TqvPropdumpFormat form : {0, 1, 3, 5, 6, 7}) {
    qv::TStringList dump;
    loaded.WritePropdump(dump, form, 0, "");
    // Through text, as a file would go.
    qv::TStringList read;
    read.SetText(dump.Text());
    qv::TqvRWXCollection back;
    back.LoadPropdump(read, form, 0, false);
    if (back.Count() != loaded.Count() || !back.Problems.empty()) std::abort();
    if (ListTexts(back) != ListTexts(loaded, true)) std::abort();
  }
  return 0;
}
