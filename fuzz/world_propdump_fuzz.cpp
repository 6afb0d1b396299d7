// Each object-file reader on its own, whatever the lines hold: the first byte
// picks it ('0'..'7' a property dump of that form, 'T' a ten-line list, 'O'
// an object list, anything else the dump reader in the form the dump detector
// finds). What loads goes through the dump writer of its form and comes back
// whole (line breaks as the format gives them back), and every line the dump
// reader refuses is one it names. The reader of the bytes gives what the
// reader of the lines gives, object for object and refusal for refusal, and
// so does the reader of the file a window at a time.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/string_list.h"
#include "core/text_file.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"
#include "support/dump_texts.h"
#include "support/checks.h"

namespace {

std::multiset<std::string> DumpTexts(const qv::TqvRWXCollection& objects, bool readBack) {
  std::multiset<std::string> texts;
  for (int i = 0; i < objects.Count(); ++i) {
    const qv::TqvRWX* o = objects.ObjectAt(i);
    if (readBack) {
      texts.insert(qvfuzz::AsDumpGivesBack(o->GetModel(), false) + '\0' + qvfuzz::AsDumpGivesBack(o->GetDescription(), true) + '\0' +
                   qvfuzz::AsDumpGivesBack(o->GetAction(), true));
    } else {
      texts.insert(o->GetModel() + '\0' + o->GetDescription() + '\0' + o->GetAction());
    }
  }
  return texts;
}

// Every field a dump reader fills: the number, the tag, the values and texts.
std::string Described(const qv::TqvRWX& o) {
  return std::to_string(o.GetNumber()) + " " + qv::FormatPropdumpRecord(&o, 4, o.Tag);
}

std::vector<std::string> ReadTextRecords(const std::string& text, qv::TqvPropdumpFormat form,
                                         std::vector<std::string>& reasons) {
  std::vector<std::string> records;
  qv::ReadPropdumpTextObjects(
      text, form, [&](std::unique_ptr<qv::TqvRWX> o) { records.push_back(Described(*o)); },
      [&](int line, const std::string& why) { reasons.push_back(std::to_string(line) + why); });
  return records;
}

// The file of the text read a window at a time, the windows ending wherever
// the input's length puts them, gives what the bytes reader gives of the text
// as a whole-file read decodes it, or fails where that read fails.
void CheckWindowReader(const std::string& text, qv::TqvPropdumpFormat form, const std::vector<std::string>& records,
                       const std::vector<std::string>& reasons) {
  const int fd = ::memfd_create("dump", MFD_CLOEXEC);
  if (fd < 0) return;
  qvfuzz::Check(::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  const std::size_t chunk = 1 + text.size() % 23;
  std::string decoded = text;
  const bool decodes = qv::DecodeTextFile(decoded);
  std::vector<std::string> fileRecords, fileReasons;
  {
    qv::TextFileWindow file(::dup(fd), -1, chunk);
    qv::ReadPropdumpFileObjects(
        file, form, [&](std::unique_ptr<qv::TqvRWX> o) { fileRecords.push_back(Described(*o)); },
        [&](int line, const std::string& why) { fileReasons.push_back(std::to_string(line) + why); });
    qvfuzz::Check(file.Failed() == !decodes);
  }
  qv::TextFileWindow detecting(fd, -1, chunk);
  qv::TqvPropdumpFormat fileForm = 0, textForm = 0;
  const bool fileDetects = qv::DetectPropdumpFileFormat(detecting, fileForm);
  if (!decodes) return;
  qvfuzz::Check(fileDetects == qv::DetectPropdumpTextFormat(decoded, textForm) && fileForm == textForm);
  if (decoded == text) {
    qvfuzz::Check(fileRecords == records && fileReasons == reasons);
    return;
  }
  std::vector<std::string> decodedReasons;
  qvfuzz::Check(fileRecords == ReadTextRecords(decoded, form, decodedReasons) && fileReasons == decodedReasons);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static qv::ManualClock clock(qv::EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  const char mode = static_cast<char>(data[0]);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  qv::TStringList lines;
  lines.SetText(text);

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
    std::vector<std::string> records, reasons;
    std::set<int> refused;
    qv::ReadPropdumpObjects(
        lines, form,
        [&](std::unique_ptr<qv::TqvRWX> o) { records.push_back(Described(*o)); },
        [&](int line, const std::string& why) {
          qvfuzz::Check(line >= 1 && line <= lines.Count() && !why.empty() && refused.insert(line).second);
          reasons.push_back(std::to_string(line) + why);
        });
    qvfuzz::Check(static_cast<int>(records.size()) <= lines.Count());
    std::vector<std::string> textRecords, textReasons;
    qv::ReadPropdumpTextObjects(
        text, form,
        [&](std::unique_ptr<qv::TqvRWX> o) { textRecords.push_back(Described(*o)); },
        [&](int line, const std::string& why) { textReasons.push_back(std::to_string(line) + why); });
    qvfuzz::Check(textRecords == records && textReasons == reasons);
    qv::TqvPropdumpFormat listForm = 0, textForm = 0;
    qvfuzz::Check(qv::DetectPropdumpFormat(&lines, listForm) == qv::DetectPropdumpTextFormat(text, textForm) &&
          listForm == textForm);
    CheckWindowReader(text, form, records, reasons);
  }

  // Forms 2 and 4 read only the records of their tag, which the writer gives.
  qv::TStringList dump;
  loaded.WritePropdump(dump, form, tag, "");
  qv::TStringList read;
  read.SetText(dump.Text());
  qv::TqvRWXCollection back;
  back.LoadPropdump(read, form, tag, false);
  qvfuzz::Check(back.Count() == loaded.Count() && back.Problems.empty());
  qvfuzz::Check(DumpTexts(back, false) == DumpTexts(loaded, true));
  return 0;
}
