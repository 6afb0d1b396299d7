// The settings reader on any settings file: it must finish (in time linear in
// the file), never crash and never touch anything outside its program folder.
// Separators, drive colons and ".." are taken out of the input first, so every
// folder and file the settings can name lies inside the temporary folder.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/file_io.h"
#include "core/text.h"
#include "service/service_module.h"

namespace {

namespace fs = std::filesystem;

const char* kDialogue =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=English\r\nCANTDO=Sorry.\r\n[All]\r\ncmd=\r\nhear=hello\r\nsay1=Hi {***}\r\n";

std::string Confined(const std::string& input) {
  std::string out;
  for (char c : input)
    if (c != '/' && c != '\\' && c != ':') out += c;
  while (out.find("..") != std::string::npos) out = qv::ReplaceAll(out, "..", ".");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string folder = (fs::temp_directory_path() / "qvfuzz_settings_XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  fs::create_directories(folder + "/Chat");
  qv::AtomicWriteFile(folder + "/Chat/dialog0.txt", kDialogue);
  qv::AtomicWriteFile(folder + "/qvbot.ini", Confined(std::string(reinterpret_cast<const char*>(data), size)));
  {
    auto module = std::make_unique<qv::TdtmSrvcQvlBot2>(folder);
    module->ReadSettings();
    module.reset();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
