// Whole archives extracted to disk: whatever the bytes, extraction writes
// only inside its target folders (inside a temporary folder made for each
// input and removed afterwards), never more than the limits allow, and the
// zip helper answers without waiting for anyone.
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/text.h"
#include "zip/aw_zipper.h"
#include "zip/zip_archiver.h"

namespace {

// Above the sum of the limits set below: 4 MiB for the archiver's extraction plus 1 MiB for the
// helper's single entry makes 5 MiB, and keep.txt adds 4 bytes.
constexpr std::int64_t kMaxWritten = 8 << 20;

// remove() takes files and empty folders alike, so the walk must be depth first; a failed removal
// returns nonzero, which ends the walk.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Every entry under the work folder must be one extraction may write.
std::int64_t CheckTree(const std::string& root) {
  // Static because nftw takes a plain function pointer, so the lambda cannot capture; both are set
  // anew on each call, as they outlive one input.
  static std::string base;
  static std::int64_t total;
  base = root;
  total = 0;
  ::nftw(
      root.c_str(),
      [](const char* path, const struct stat* st, int, struct FTW*) -> int {
        const std::string p(path);
        const std::string rel = p.substr(base.size());
        const bool allowed = rel.empty() || rel == "/in.zip" || rel == "/outside" || rel == "/outside/keep.txt" ||
                             qv::StartsStr("/out", rel);
        if (!allowed) std::abort();
        // FTW_PHYS keeps the walk from following links, so a link shows up here as itself.
        if (S_ISLNK(st->st_mode)) std::abort();
        // Set-user-ID, set-group-ID and sticky bits.
        if ((st->st_mode & 07000) != 0) std::abort();
        if (S_ISREG(st->st_mode) && rel != "/in.zip") total += st->st_size;
        return 0;
      },
      32, FTW_PHYS);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qvzipfuzz_XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) return 0;
  const std::string root = pattern;
  const std::string archive = root + "/in.zip";
  qv::AtomicWriteFile(archive, std::string(reinterpret_cast<const char*>(data), size));
  // A sibling of the target folders: an entry named "../outside/keep.txt" that got out of /out
  // would change the file checked at the end.
  qv::ForceDirectories(root + "/outside");
  qv::AtomicWriteFile(root + "/outside/keep.txt", "keep");
  qv::ForceDirectories(root + "/out2");

  {
    qv::TZipArchiver archiver;
    archiver.SetFileName(archive);
    archiver.SetBaseDir(root + "/out");
    archiver.SetPassword("pw");
    archiver.SetMaxExpandedSize(1 << 20);
    archiver.SetMaxExtractSize(4 << 20);
    archiver.SetTempDir(root + "/out");
    archiver.FileMasks().Add("*");
    try {
      archiver.OpenWithMode(qv::fmOpenRead);
      archiver.ExtractByMasks();
      archiver.Options().CreateDirs = false;
      // Reached only when opening and extracting raised nothing.
      archiver.ProcessSelected(qv::TZAProcessOperation::poTest);
    } catch (const qv::Exception&) {
    }
  }
  {
    qv::TqvAWZipper zipper;
    zipper.Zipper().SetMaxExpandedSize(1 << 20);
    zipper.ExtractFirstFile(archive, root + "/out2/first.bin", "");
  }

  std::string kept;
  if (!qv::ReadFileBytes(root + "/outside/keep.txt", kept) || kept != "keep") std::abort();
  if (CheckTree(root) > kMaxWritten) std::abort();
  ::nftw(root.c_str(), RemoveOne, 32, FTW_DEPTH | FTW_PHYS);
  return 0;
}
