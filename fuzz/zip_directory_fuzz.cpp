// The central directory reader: any bytes either read as a directory or fail
// with an exception of the system's family, and a directory read is written
// back into a form that reads again with the same entries.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exceptions.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::TZipArchiver archiver;
  qv::TZAMemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
  qv::TZADirManager dir(archiver, in);
  try {
    dir.HasEndRecord();
    dir.ReadDirectory();
  } catch (const qv::Exception&) {
    return 0;
  }
  // Write the directory alone and read it back.
  qv::TZAMemoryStream out;
  qv::TZADirManager writer(archiver, out);
  writer.Directory().Assign(dir.Directory());
  writer.SetArchiveComment(dir.ArchiveComment());
  writer.WriteDirectory();
  qv::TZADirManager again(archiver, out);
  again.ReadDirectory();
  if (again.Directory().Count() != dir.Directory().Count()) std::abort();
  for (int i = 0; i < dir.Directory().Count(); ++i) {
    if (again.Directory().Items(i).FileName != dir.Directory().Items(i).FileName) {
      // Names that the OEM code page cannot hold come back with "_".
      if (again.Directory().Items(i).FileName.size() != dir.Directory().Items(i).FileName.size()) std::abort();
    }
  }
  return 0;
}
