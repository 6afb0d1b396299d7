// The INI document: any bytes parse, and the written text parses to the same
// text; repeated sections and keys are listed with lines inside the text. As a
// file, bytes that are no text (a UTF-16 or UTF-32 mark, a NUL byte) are
// refused with a reason that holds no NUL, and the file is never written over.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/string_list.h"
#include "core/text_file.h"
#include "support/sandbox.h"
#include "support/checks.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  qv::TIniFile ini;
  ini.SetText(bytes);
  std::string text = ini.Text();
  qv::TStringList lines;
  lines.SetText(text);
  for (const qv::TIniDuplicate& d : ini.Duplicates())
    qvfuzz::Check(d.firstLine >= 1 && d.firstLine < d.line && d.line <= lines.Count());
  ini.ReadString("Files", "UserPath", "");
  ini.WriteString("Files", "UserPath", "x");
  qv::TIniFile again;
  again.SetText(text);
  qvfuzz::Check(again.Text() == text);

  qvfuzz::TempFolder folder("qvfuzz_ini");
  const std::string path = folder.File("q.ini");
  qvfuzz::Check(qv::AtomicWriteFile(path, bytes));
  std::string decoded = bytes;
  const bool isText = qv::DecodeTextFile(decoded);
  qv::TIniFile file(path);
  qvfuzz::Check(file.LoadFailed() == !isText);
  if (!isText) {
    qvfuzz::Check(!file.LoadError().empty() && file.LoadError().find('\0') == std::string::npos);
    file.WriteString("Files", "UserPath", "x");
    qvfuzz::Check(!file.UpdateFile(true));
    std::string kept;
    qvfuzz::Check(qv::ReadFileBytes(path, kept) && kept == bytes);
  }
  return 0;
}
