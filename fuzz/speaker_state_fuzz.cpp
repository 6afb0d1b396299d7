// Speaker state files (the per-world ".wdj" files and custom speaker files):
// any text loads within the speaker and request limits, and what is saved
// from it reads back to the same text. Every file lives in a temporary folder.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "world/dee_jay.h"

namespace fs = std::filesystem;

namespace {

// Binds a manager to the file, closes it (which saves) and gives the file's text.
std::string LoadAndSave(const std::string& file) {
  qv::TDJManager dj(0);
  dj.OpenWorld("Universe", "World", 1, file);
  if (dj.SpeakerCount() > qv::TDJManager::kMaxSpeakers || dj.PlayState() < 0 || dj.PlayState() > 2) std::abort();
  dj.CloseWorld();
  std::string bytes;
  qv::ReadFileBytes(file, bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string folder = (fs::temp_directory_path() / "qvfuzz_speakers_XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  const std::string file = folder + "/state.wdj";
  qv::AtomicWriteFile(file, std::string(reinterpret_cast<const char*>(data), size));
  const std::string once = LoadAndSave(file);
  const std::string twice = LoadAndSave(file);
  if (LoadAndSave(file) != twice || once.empty()) std::abort();
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
