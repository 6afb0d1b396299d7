// TqvAWZipper: the crew's one zip helper — extract an archive's first file
// under a chosen name, or pack a folder's files matching a mask.
#pragma once

#include <string>

namespace qv {

class TqvAWZipper {
 public:
  // Both answer false with LastError set until the archive component exists.
  bool ExtractFirstFile(const std::string& archiveName, const std::string& targetName, const std::string& password);
  bool ZipFiles(const std::string& fileMask, const std::string& archiveName, int level, const std::string& password);
  const std::string& LastError() const { return lastError_; }

 private:
  std::string lastError_;
};

}  // namespace qv
