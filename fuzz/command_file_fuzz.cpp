// A command file as the outside program drops it into the inbox: taken from
// the folder, read and sorted into the bots' queues without a crash; the file
// is gone afterwards, the raw lines are used up, the queues stay bounded, an
// error line shows a bounded part of its line, and every object a queued line
// carries is a pair of world objects.
//
// Input: the file's bytes.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "core/string_list.h"
#include "link/db_com_in.h"
#include "world/rwx.h"

namespace {

struct Inbox {
  Inbox() {
    folder = (std::filesystem::temp_directory_path() / "qvfuzz_inbox_XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    inbox.SetFolder(folder);
    inbox.SetCrDelSubstitution("~|");
    for (int bot = 0; bot < 3; ++bot) inbox.AddBotQueue(bot);
    inbox.SetBotName(0, "Guide");
    inbox.SetBotName(1, "Host");
    // An input error shows at most the bytes allowed of its line.
    inbox.OnError = [](const std::string& text) {
      if (text.rfind("Db2Bot input error in line ", 0) != 0) return;
      const std::size_t shown = text.find(": ");
      if (shown == std::string::npos || text.size() - shown - 2 > qv::TqvKw88DBComIn::kMaxShownLineBytes) std::abort();
    };
  }
  ~Inbox() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  qv::TqvKw88DBComIn inbox;
};

Inbox& TheInbox() {
  static Inbox inbox;
  return inbox;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Inbox& box = TheInbox();
  const std::string path = box.folder + "/command.txt";
  if (!qv::AtomicWriteFile(path, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
  box.inbox.ReadFolder();
  if (std::filesystem::exists(path)) std::abort();
  if (box.inbox.Count() != 0) std::abort();
  for (int bot = -1; bot < 3; ++bot) {
    qv::TqvOList lines;
    box.inbox.GetBotCmd(bot, lines);
    if (lines.Count() > qv::TqvKw88DBComIn::kMaxQueueLines) std::abort();
    for (int i = 0; i < lines.Count(); ++i) {
      qv::TObject* object = lines.Objects(i);
      if (object == nullptr) continue;
      auto* tandem = dynamic_cast<qv::TqvRWXTandem*>(object);
      if (tandem == nullptr || !tandem->First || tandem->First->GetRequestSource() != "DB") std::abort();
      if (lines[i].rfind("DB_", 0) != 0) std::abort();
    }
  }
  return 0;
}
