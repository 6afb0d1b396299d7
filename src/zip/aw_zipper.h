// TqvAWZipper: the crew's one zip helper — extract an archive's first file
// under a chosen name, or pack the files of one folder that match a mask.
// Each call opens, uses and closes its archiver, and nothing waits for a
// user: a password that does not fit skips the entry and a failing entry
// ends the call; both answer false with the reason in LastError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class TZABaseArchiver;
class TZipArchiver;

class TqvAWZipper {
 public:
  TqvAWZipper();
  ~TqvAWZipper();
  TqvAWZipper(const TqvAWZipper&) = delete;
  TqvAWZipper& operator=(const TqvAWZipper&) = delete;

  // The owned archiver (no name, so its messages carry no prefix).
  TZipArchiver& Zipper() { return *zipper_; }
  // The reason the last call failed; empty after a success.
  const std::string& LastError() const { return lastError_; }
  // The file name the next extracted entry receives; empty when none is pending.
  const std::string& ExtractName() const { return extractName_; }

  // Extracts the first entry that is not a folder, wherever it lies in the
  // archive, as the file targetName (its folder must exist). True only when
  // that file was written whole.
  bool ExtractFirstFile(const std::string& archiveName, const std::string& targetName, const std::string& password);
  // The same for an archive file and a target folder the caller has opened
  // and judged (descriptors it keeps): the archive is read from that file and
  // targetName (a bare name) is written in that folder, neither taken by its
  // name again, so a swap of either for a link meanwhile leads nowhere else.
  bool ExtractFirstFileAt(int archive, const std::string& archiveName, int targetFolder,
                          const std::string& targetName, const std::string& password);
  // Creates archiveName anew from the regular files of the mask's folder (no
  // sub-folders, no symbolic links) under their bare names; level is clamped
  // to 0..9 (0 stores). A mask that matches nothing, or whose folder is not
  // there, gives a valid empty archive.
  bool ZipFiles(const std::string& fileMask, const std::string& archiveName, int level, const std::string& password);
  // The same for the mask's folder and the archive's folder as the caller has
  // opened and judged them (descriptors it keeps; sourceFolder -1: none, so
  // nothing is packed): the files are listed and read through the first, the
  // archive is written as archiveEntry (a bare name) through the second, none
  // taken by its name again. fileMask and archiveName name them in messages.
  bool ZipFilesAt(int sourceFolder, const std::string& fileMask, int archiveFolder, const std::string& archiveEntry,
                  const std::string& archiveName, int level, const std::string& password);
  // What the last ZipFiles left out of the archive, for the caller to say:
  // empty, or a line naming the first symbolic link it met and their number.
  const std::string& LeftOut() const { return leftOut_; }

  // The archiver's OnExtractFile handler: the first extracted entry takes ExtractName.
  void HandleExtractFile(TZABaseArchiver& sender, std::string& fileName, std::uint32_t& fileAttr,
                         const std::string& comment);

 private:
  // Extracts the first file as fileName under baseDir.
  bool Extract(const std::string& archiveName, const std::string& baseDir, const std::string& fileName,
               const std::string& password);
  // Packs the mask's files as set up by ZipFilesAt.
  bool Zip(const std::string& fileMask, const std::string& archiveName, int level, const std::string& password);
  // The options both operations set; recurse differs.
  void SetOptions(bool recurse);

  std::unique_ptr<TZipArchiver> zipper_;
  std::string lastError_;
  std::string extractName_;
  std::string leftOut_;
  // What the handlers met during the current call.
  std::string failure_;
};

}  // namespace qv
