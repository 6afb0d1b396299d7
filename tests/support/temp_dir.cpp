/*
 * Makes a uniquely named folder under the system's temporary path, resolves names against it and
 * deletes the whole tree on destruction. A helper copies folders of the source tree in. Failed
 * setup and writes throw, while a failed read or removal goes unreported.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "core/file_io.h"

namespace fs = std::filesystem;

namespace qvtest {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "qvtest_XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern holds the real folder name only after this
  // call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string p = File(name);
  fs::create_directories(fs::path(p).parent_path());
  if (!qv::AtomicWriteFile(p, bytes)) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempDir::Read(const std::string& name) const {
  std::string bytes;
  qv::ReadFileBytes(File(name), bytes);
  return bytes;
}

bool TempDir::Exists(const std::string& name) const { return fs::exists(File(name)); }

void CopySourceFolder(const std::string& relative, const std::string& dest) {
#ifdef QV_SOURCE_DIR
  fs::copy(fs::path(QV_SOURCE_DIR) / relative, dest, fs::copy_options::recursive | fs::copy_options::skip_existing);
#else
  (void)relative;
  (void)dest;
  throw std::runtime_error("QV_SOURCE_DIR not set");
#endif
}

}  // namespace qvtest
