// The entry engine on outside archives: every entry of whatever directory
// reads is unpacked (a wrong password skips, a bomb is refused), never
// crashing and never writing more than the entry declares.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/exceptions.h"
#include "zip/zip_archiver.h"
#include "zip/zip_dir_manager.h"

namespace {

// Keeps only the count of what arrives.
class CountingSink : public qv::TZAStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t count) override {
    size_ += count;
    return count;
  }
  std::int64_t Position() const override { return size_; }
  void Seek(std::int64_t) override {}
  std::int64_t Size() const override { return size_; }
  void SetSize(std::int64_t size) override { size_ = size; }

 private:
  std::int64_t size_ = 0;
};

constexpr int kMaxEntries = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::TZipArchiver archiver;
  archiver.SetPassword("pw");
  archiver.SetMaxExpandedSize(8 << 20);
  qv::TZAMemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
  qv::TZADirManager dir(archiver, in);
  try {
    dir.ReadDirectory();
  } catch (const qv::Exception&) {
    return 0;
  }
  for (int i = 0; i < dir.Directory().Count() && i < kMaxEntries; ++i) {
    const qv::TDirItem item = dir.Directory().Items(i);
    in.Seek(static_cast<std::int64_t>(std::min<std::uint64_t>(item.LocalHeaderOffset(), INT64_MAX)));
    CountingSink sink;
    try {
      archiver.DecompressEntry(in, sink, item);
    } catch (const qv::Exception&) {
      continue;
    }
    if (static_cast<std::uint64_t>(sink.Size()) > item.UncompressedSize()) std::abort();
  }
  return 0;
}
