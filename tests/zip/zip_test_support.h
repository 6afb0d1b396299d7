// Shared helpers of the archive tests: an archiver that opens its protected
// parts to the tests, an archive composer built from the records and engines,
// a reader that walks a directory through the entry engine, and the outside
// tools (zip, unzip, 7z, Python) that check our archives and make theirs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"

namespace qvtest {

class TestArchiver : public qv::TZipArchiver {
 public:
  using TZABaseArchiver::archiveStream_;
  using TZABaseArchiver::currentVolume_;
  using TZABaseArchiver::cancel_;
  using TZABaseArchiver::CopyToVolumes;
  using TZABaseArchiver::currentVolumeFileName_;
  using TZABaseArchiver::DetectSpanningMode;
  using TZABaseArchiver::dirManager_;
  using TZABaseArchiver::DoConfirmOverwrite;
  using TZABaseArchiver::DoConfirmProcessFile;
  using TZABaseArchiver::DoDiskFull;
  using TZABaseArchiver::DoFileProgress;
  using TZABaseArchiver::DoOverallProgress;
  using TZABaseArchiver::DoPassword;
  using TZABaseArchiver::DoProcessFileFailure;
  using TZABaseArchiver::DoRequestBlankVolume;
  using TZABaseArchiver::DoRequestFirstVolume;
  using TZABaseArchiver::DoRequestLastVolume;
  using TZABaseArchiver::DoRequestMiddleVolume;
  using TZABaseArchiver::entriesDone_;
  using TZABaseArchiver::entriesToDo_;
  using TZABaseArchiver::isOpen_;
  using TZABaseArchiver::openMode_;
  using TZABaseArchiver::progressEnabled_;
  using TZABaseArchiver::ReadSpanned;
  using TZABaseArchiver::ReleaseArchiveStream;
  using TZABaseArchiver::SelectVolume;
  using TZABaseArchiver::WriteSpanned;
  using TZABaseArchiver::WriteSpannedChecked;
  using TZABaseArchiver::compressionMethod_;

  // Opens an existing archive or set for reading as the open path does: the
  // last volume, its end record, the kind of set, then the directory.
  void OpenForReading(const std::string& fileName);
  // Creates the first volume of a new archive or set and its directory manager.
  void StartNew(const std::string& fileName);
  qv::TZADirManager& Dir() { return *dirManager_; }
  // Selects the volume of the read directory's entry and moves to its local header.
  void MoveToEntry(const qv::TDirItem& item);
};

// One entry the composer writes.
struct ComposedEntry {
  std::string name;  // Windows-1252, "/" separators; a folder ends in "/"
  std::string data;
  int level = 6;
  std::string password;
};

// Writes entries as the archiver stores them: local header with placeholders,
// the engine's data, the local header again, and at the end the directory.
// Entries go into the archiver's open archive (through the volume writer) when
// useArchiveStream, else into target.
void ComposeEntries(TestArchiver& archiver, qv::TZADirManager& dir, qv::TZAStream& target,
                    const std::vector<ComposedEntry>& entries, bool useArchiveStream = false);
// A whole archive in memory.
std::string ComposeArchive(const std::vector<ComposedEntry>& entries);
// A whole archive into a file.
void ComposeArchiveFile(const std::string& path, const std::vector<ComposedEntry>& entries);

// An entry written as declared: its record's method, CRC and sizes are
// stored as they are, true or not, and data follows its local header.
struct DeclaredEntry {
  qv::TDirItem item;
  std::string data;
};
// Such entries as a whole archive in memory; an entry with Zip64 sizes
// carries them in its local header too.
std::string DeclaredArchive(std::vector<DeclaredEntry> entries);
// One entry named name whose data is entryData, declaring the sizes given.
std::string OneEntryArchive(const std::string& name, const std::string& entryData, std::uint16_t method,
                            std::uint16_t version, std::uint32_t crc, std::uint32_t compressed,
                            std::uint32_t uncompressed);

// One entry as read back.
struct ReadEntry {
  std::string name;
  std::string data;
  bool ok = false;
  qv::TDirItem item;
};

// Reads the directory of an archive in memory and every entry's data.
std::vector<ReadEntry> ReadArchive(const std::string& bytes, const std::string& password = "");
// The same for an archive or set on disk, opened as the open path does.
std::vector<ReadEntry> ReadArchiveFile(const std::string& path, const std::string& password = "");

// Every file and folder under root by its path below root ("/a/b.txt"; a
// folder ends in "/" and maps to ""), with the file's bytes (a link as
// "-> " and its target).
std::map<std::string, std::string> TreeOf(const std::string& root);

// Records every failure an archiver reports (name, then the native error) and answers Ignore.
struct FailureLog {
  void Attach(qv::TZABaseArchiver& a);
  std::vector<std::string> lines;
  std::vector<std::string> messages;
};

// ---- outside tools ----
// The tool's full path, or "" when it is not installed.
std::string ToolPath(const std::string& name);
// Runs a tool (full path) in a folder; its exit status, output into out.
int RunTool(const std::vector<std::string>& args, const std::string& cwd, std::string* out = nullptr,
            int timeoutMs = 120000);
// Debian's own Python (not one a user put first on the PATH).
std::string PythonPath();
// Runs a Python snippet with arguments; exit status, output into out.
int RunPython(const std::string& code, const std::vector<std::string>& args, const std::string& cwd,
              std::string* out = nullptr);

// Deterministic incompressible bytes.
std::string RandomBytes(std::size_t size, std::uint32_t seed);
// Text that compresses well.
std::string TextBytes(std::size_t size);

}  // namespace qvtest

#define QV_REQUIRE_TOOL(name)                                                  \
  do {                                                                         \
    if (qvtest::ToolPath(name).empty()) GTEST_SKIP() << name " not installed"; \
  } while (0)
