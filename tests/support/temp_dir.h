// A fresh temporary folder per test, removed with its contents afterwards.
#pragma once

#include <string>

namespace qvtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;
  // Writes a file (creating parent folders) and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  // The file's bytes, or "" when missing.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

// Copies a folder of the source tree (relative to the repository root) into dest.
void CopySourceFolder(const std::string& relative, const std::string& dest);

}  // namespace qvtest
