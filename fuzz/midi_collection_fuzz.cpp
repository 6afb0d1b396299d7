// The MIDI collection file: any text loads within the entry limit, and the
// choice of the next song always lands on a song or on none. The file lives
// in a temporary folder.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "world/dee_jay.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string folder = (fs::temp_directory_path() / "qvfuzz_midi_XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  const std::string file = folder + "/songs.txt";
  qv::AtomicWriteFile(file, std::string(reinterpret_cast<const char*>(data), size));
  {
    qv::TDJManager dj(0);
    const bool loaded = dj.LoadMidiList(file);
    if (loaded != (dj.MidiCount() > 0) || dj.MidiCount() > qv::TDJManager::kMaxMidis) std::abort();
    for (int mode = 0; mode < 3; ++mode) {
      dj.SetPlayMode(mode);
      for (int i = 0; i < 4; ++i) {
        const int next = dj.NextMidiIndex();
        if (next < -1 || next >= dj.MidiCount()) std::abort();
      }
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
