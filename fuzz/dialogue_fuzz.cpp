// Dialogue files of any bytes, with companion files of any bytes beside them:
// loading never fails badly, never creates or reads a file outside the
// dialogue folder, and loading the same files again (now with the companions
// the first load created) gives the same dialect.
//
// Input: the main file, then optionally, each after a line "~~~~", the
// companion files dialog_All.txt, dialog_define.txt, dialog_hibye.txt and
// dialog_avclick.txt (an empty part leaves that file out).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/paths.h"
#include "dialogue/dialect.h"
#include "dialogue/dialect_pool.h"
#include "support/parts.h"
#include "support/sandbox.h"
#include "support/checks.h"

namespace {

const char* const kCompanions[] = {"dialog_All.txt", "dialog_define.txt", "dialog_hibye.txt", "dialog_avclick.txt"};

// Everything of a dialect its getters show, as one text.
std::string Digest(const qv::TqvDialect& d) {
  std::string out = d.GetTitle() + '\0' + d.GetText("Say_CantDo") + '\0' + d.GetText("Teleport") + '\0';
  int section = -1;
  while (d.NextSection(section)) {
    int k = -1;
    while (d.NextEntry(section, k)) {
      for (const std::string& s : {d.GetCommand(section, k), d.GetHear(section, k), d.GetArg(section, k),
                                   d.GetTag(section, k), d.GetSay(section, k)})
        out += s + '\0';
    }
    out += '\n';
  }
  for (std::string word : {"hello", "HELLO", "", "bot"}) {
    std::string definition;
    d.LookupDefine(word, definition);
    out += word + '\0' + definition + '\0';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = qvfuzz::SplitParts(data, size, 5);
  qvfuzz::Unprivileged user;
  qvfuzz::TempFolder folder("qvfuzz_dialogue");
  const std::string chat = folder.File("Chat/");
  qv::ForceDirectories(chat);
  qv::AtomicWriteFile(chat + "dialog.txt", parts[0]);
  for (int i = 0; i < 4; ++i)
    if (!parts[static_cast<std::size_t>(i) + 1].empty())
      qv::AtomicWriteFile(chat + kCompanions[i], parts[static_cast<std::size_t>(i) + 1]);

  std::string first;
  {
    qv::TqvDialect d(chat + "dialog.txt");
    try {
      if (!d.Load()) return 0;
    } catch (const std::exception&) {
      return 0;  // a companion that cannot be made or read is reported by the caller
    }
    first = Digest(d);
  }
  qv::TqvDialect again(chat + "dialog.txt");
  qvfuzz::Check(again.Load());
  qvfuzz::Check(Digest(again) == first);

  // The pool over the same file, twice: the second load replaces the first.
  qv::TqvDialectPool pool;
  std::string title;
  if (pool.LoadDialect(chat + "dialog.txt", title)) {
    qvfuzz::Check(pool.LoadDialect(chat + "dialog.txt", title));
    qvfuzz::Check(pool.Count() == 1);
  }
  return 0;
}
