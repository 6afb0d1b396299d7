#include "zip/aw_zipper.h"

namespace qv {

bool TqvAWZipper::ExtractFirstFile(const std::string& archiveName, const std::string&, const std::string&) {
  lastError_ = "Archive " + archiveName + " cannot be read: archives are not supported yet";
  return false;
}

bool TqvAWZipper::ZipFiles(const std::string&, const std::string& archiveName, int, const std::string&) {
  lastError_ = "Archive " + archiveName + " cannot be written: archives are not supported yet";
  return false;
}

}  // namespace qv
