// The settings reader on any settings file: it must finish (in time linear in
// the file), never crash and never touch anything outside its program folder;
// and a second start over the file the first one wrote changes nothing. A
// file that is no text (a UTF-16 mark, a NUL byte) is never written at all.
// Separators, drive colons and ".." are taken out of the input first, so every
// folder and file the settings can name lies inside the temporary folder; and
// the reader runs without root's rights, since it creates, moves and deletes
// files and folders the settings name.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/text_file.h"
#include "service/service_module.h"
#include "support/sandbox.h"

namespace {

const char* kSettingsDialogue =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=English\r\nCANTDO=Sorry.\r\n"
    "[All]\r\ncmd=\r\nhear=hello\r\nsay1=Hi {***}\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvfuzz::Unprivileged user;
  qvfuzz::TempFolder folder("qvfuzz_settings");
  qv::ForceDirectories(folder.File("Chat"));
  qv::AtomicWriteFile(folder.File("Chat/dialog0.txt"), kSettingsDialogue);
  const std::string settings(reinterpret_cast<const char*>(data), size);
  const std::string confined = qvfuzz::ConfinedPaths(settings);
  qv::AtomicWriteFile(folder.File("qvbot.ini"), confined);
  static qv::ManualClock clock(qv::EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  qv::ScopedClock scope(clock);
  std::string first, second;
  {
    auto module = std::make_unique<qv::TdtmSrvcQvlBot2>(folder.Path());
    module->ReadSettings();
  }
  if (!qv::ReadFileBytes(folder.File("qvbot.ini"), first)) return 0;
  std::string text = confined;
  if (!qv::DecodeTextFile(text) && first != confined) std::abort();
  {
    auto module = std::make_unique<qv::TdtmSrvcQvlBot2>(folder.Path());
    module->ReadSettings();
  }
  if (!qv::ReadFileBytes(folder.File("qvbot.ini"), second) || second != first) std::abort();
  return 0;
}
