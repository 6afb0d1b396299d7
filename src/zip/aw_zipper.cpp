#include "zip/aw_zipper.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/folder_walk.h"
#include "core/paths.h"
#include "core/report.h"
#include "zip/archiver_disk.h"
#include "zip/zip_archiver.h"

namespace qv {

namespace {

// Read-only, hidden, system, volume label and archive: files, not folders.
constexpr int kFileSearchAttr = 47;

// Closes the archiver and drops the extract handler however a call ends.
class TCloseAfterCall {
 public:
  explicit TCloseAfterCall(TZipArchiver& zipper) : zipper_(zipper) {}
  ~TCloseAfterCall() {
    zipper_.Close();
    zipper_.OnExtractFile = nullptr;
  }
  TCloseAfterCall(const TCloseAfterCall&) = delete;
  TCloseAfterCall& operator=(const TCloseAfterCall&) = delete;

 private:
  TZipArchiver& zipper_;
};

}  // namespace

TqvAWZipper::TqvAWZipper() : zipper_(std::make_unique<TZipArchiver>()) {
  // A service has nobody to ask: a password that does not fit skips the
  // entry, a failing entry ends the call.
  zipper_->OnPassword = [this](TZABaseArchiver&, const std::string& fileName, std::string& password,
                               bool& skipFile) {
    skipFile = true;
    if (failure_.empty()) {
      failure_ = password.empty() ? "Archive entry \"" + SlashName(fileName) + "\" needs a password"
                                  : "Wrong password for archive entry \"" + SlashName(fileName) + "\"";
    }
  };
  zipper_->OnProcessFileFailure = [this](TZABaseArchiver&, const std::string&, TZAProcessOperation, int, int,
                                         const std::string& errorMessage, TZAAction& action) {
    action = TZAAction::fxaAbort;
    if (failure_.empty()) failure_ = errorMessage;
  };
}

TqvAWZipper::~TqvAWZipper() = default;

void TqvAWZipper::SetOptions(bool recurse) {
  TZAOptions& o = zipper_->Options();
  o.CreateDirs = false;
  o.FlushBuffers = true;
  o.OEMFileNames = true;
  o.OverwriteMode = TZAOverwriteMode::omAlways;
  o.Recurse = recurse;
  o.ReplaceReadOnly = true;
  o.SearchAttr = kFileSearchAttr;
  o.SetAttributes = true;
  o.ShareMode = TZAFileShareMode::smShareDenyNone;
  o.StorePath = TZAStorePathMode::spNoPath;
}

void TqvAWZipper::HandleExtractFile(TZABaseArchiver&, std::string& fileName, std::uint32_t&, const std::string&) {
  if (extractName_.empty()) return;
  fileName = extractName_;
  extractName_.clear();
}

bool TqvAWZipper::ExtractFirstFile(const std::string& archiveName, const std::string& targetName,
                                   const std::string& password) {
  return Extract(archiveName, targetName.substr(0, targetName.size() - ExtractFileName(targetName).size()),
                 ExtractFileName(targetName), password);
}

bool TqvAWZipper::Extract(const std::string& archiveName, const std::string& baseDir, const std::string& fileName,
                          const std::string& password) {
  lastError_.clear();
  failure_.clear();
  bool result = false;
  TZipArchiver& z = *zipper_;
  TCloseAfterCall closer(z);
  try {
    z.SetPassword(password);
    z.SetFileName(archiveName);
    extractName_ = fileName;
    z.FileMasks().Clear();
    z.ExclusionMasks().Clear();
    z.NoCompressionMasks().Clear();
    z.SetExtractCorruptedFiles(false);
    z.SetInMemory(false);
    z.SetSpanningMode(TZASpanningMode::smNone);
    z.SetBaseDir(baseDir);
    SetOptions(true);
    z.OpenWithMode(fmOpenRead);
    TZAArchiveItem item;
    if (z.FindFirstEntry("*.*", item, kFileSearchAttr)) {
      z.FileMasks().Add(item.EntryPath + item.EntryName);
      z.OnExtractFile = [this](TZABaseArchiver& sender, std::string& fileName, std::uint32_t& fileAttr,
                               const std::string& comment) { HandleExtractFile(sender, fileName, fileAttr, comment); };
      // The entry found, by its index: a mask made from its name could match others.
      z.SelectEntry(item.SearchState.Index);
      z.ProcessSelected(TZAProcessOperation::poExtract);
      result = failure_.empty();
      if (!result) lastError_ = failure_;
    } else {
      lastError_ = Format("Archive %s has no files!", ExtractFileName(archiveName));
    }
  } catch (const Exception& e) {
    lastError_ = e.what();
    result = false;
  }
  extractName_.clear();
  return result;
}

bool TqvAWZipper::ExtractFirstFileAt(int archive, const std::string& archiveName, int targetFolder,
                                     const std::string& targetName, const std::string& password) {
  if (archive < 0) {
    lastError_ = "Cannot open file \"" + archiveName + "\"";
    return false;
  }
  if (targetFolder < 0) {
    lastError_ = "Cannot create file \"" + targetName + "\"";
    return false;
  }
  zipper_->SetOpenedFiles(archive, targetFolder);
  // The folder's path only names the file in messages now.
  const bool result = Extract(archiveName, WithTrailingSlash(OpenedPath(targetFolder)), targetName, password);
  zipper_->SetOpenedFiles(-1, -1);
  return result;
}

bool TqvAWZipper::ZipFiles(const std::string& fileMask, const std::string& archiveName, int level,
                           const std::string& password) {
  lastError_.clear();
  leftOut_.clear();
  // Both folders are opened once by their names, links on the way followed
  // (they are the caller's), and used through their descriptors from then on.
  const std::string native = NativePathAsGiven(fileMask);
  const std::string resolved = CanonicalizePath(
      !native.empty() && native[0] == '/' ? native : WithTrailingSlash(ExpandBaseDir("")) + SlashName(fileMask));
  const std::size_t slash = resolved.rfind('/');
  // A folder that cannot be opened holds nothing to pack: the archive is empty.
  const TqvFolderHandle source =
      slash == std::string::npos ? TqvFolderHandle() : TqvFolderHandle::Open(resolved.substr(0, slash + 1));
  // Beside the file the archive's name finally leads to, so a link stays a link.
  std::string target = FollowSymlinks(ResolvePathCase(archiveName));
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  const std::size_t at = target.rfind('/');
  const std::string entry = at == std::string::npos ? target : target.substr(at + 1);
  const TqvFolderHandle folder =
      TqvFolderHandle::Open(at == std::string::npos ? std::string(".") : target.substr(0, at + 1));
  if (!folder.IsOpen() || entry.empty() || entry == "." || entry == "..") {
    lastError_ = "Cannot create file \"" + archiveName + "\". " + std::strerror(folder.IsOpen() ? EISDIR : errno);
    return false;
  }
  return ZipFilesAt(source.IsOpen() ? source.Fd() : -1, fileMask, folder.Fd(), entry, archiveName, level, password);
}

bool TqvAWZipper::ZipFilesAt(int sourceFolder, const std::string& fileMask, int archiveFolder,
                             const std::string& archiveEntry, const std::string& archiveName, int level,
                             const std::string& password) {
  lastError_.clear();
  leftOut_.clear();
  if (archiveFolder < 0 || archiveEntry.empty()) {
    lastError_ = "Cannot create file \"" + archiveName + "\"";
    return false;
  }
  zipper_->SetOpenedFolders(sourceFolder, archiveFolder, archiveEntry);
  // Without a source folder no mask is searched, so nothing is taken by a name.
  const bool result = Zip(sourceFolder >= 0 ? fileMask : std::string(), archiveName, level, password);
  zipper_->SetOpenedFolders(-1, -1, std::string());
  const int links = zipper_->LinksLeftOut();
  // Names from the folder and the script: quoted and cut, one short line.
  if (links == 1) {
    leftOut_ = QuotedForReport(zipper_->FirstLinkLeftOut()) + " is a symbolic link and was left out of " +
               QuotedForReport(archiveName);
  } else if (links > 1) {
    leftOut_ = QuotedForReport(zipper_->FirstLinkLeftOut()) + " and " + IntToStr(links - 1) +
               " more symbolic links were left out of " + QuotedForReport(archiveName);
  }
  return result;
}

bool TqvAWZipper::Zip(const std::string& fileMask, const std::string& archiveName, int level,
                      const std::string& password) {
  failure_.clear();
  bool result = false;
  TZipArchiver& z = *zipper_;
  TCloseAfterCall closer(z);
  try {
    z.SetCompressionMode(std::clamp(level, 0, 9));
    z.SetPassword(password);
    z.SetFileName(archiveName);
    z.FileMasks().Clear();
    z.FileMasks().Add(fileMask);
    z.ExclusionMasks().Clear();
    z.NoCompressionMasks().Clear();
    z.SetExtractCorruptedFiles(false);
    z.SetInMemory(false);
    z.SetSpanningMode(TZASpanningMode::smNone);
    z.SetBaseDir("");
    SetOptions(false);
    z.OpenWithMode(fmCreate);
    z.AddByMasks();
    // An archive that received nothing is written only now: its failure is the call's.
    if (failure_.empty()) z.SaveNewArchive();
    result = failure_.empty();
    if (!result) lastError_ = failure_;
  } catch (const Exception& e) {
    lastError_ = e.what();
    result = false;
  }
  return result;
}

}  // namespace qv
