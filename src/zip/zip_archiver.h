// TZABaseArchiver: the ZIP archive component — its properties, options,
// events and their dispatchers, opening and the transactional commit, adding
// disk files, searching and extracting entries, the volumes of split and
// spanned sets, and the engines that move one entry's data. TZipArchiver is
// the form the system uses. One archiver serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "zip/zip_crypt.h"
#include "zip/zip_records.h"
#include "zip/zip_stream.h"
#include "zip/zip_types.h"
#include "zip/zip_volumes.h"

namespace qv {

class TZADirManager;
class TZlibEngines;
struct TZAExtractRun;

// The one lock of all archivers in the process, held while disk folders are
// searched for adding and while selected entries are processed.
void EnterArchiverLock();
void LeaveArchiverLock();

// Processing options.
class TZAOptions {
 public:
  // Every option but ShareMode.
  void Assign(const TZAOptions& other);

  bool Recurse = true;
  TZAStorePathMode StorePath = TZAStorePathMode::spRelativePath;
  TZAFileShareMode ShareMode = TZAFileShareMode::smShareDenyNone;
  TZAOverwriteMode OverwriteMode = TZAOverwriteMode::omAlways;
  bool CreateDirs = true;
  bool ReplaceReadOnly = true;
  bool SetAttributes = true;
  std::uint16_t SearchAttr = 0x28BF;
  bool FlushBuffers = true;
  bool OEMFileNames = true;
};

// Where an entry search stands.
struct TInternalSearchRec {
  int Index = -1;
  std::string Mask;  // "/" separators
  bool UseArchiverMasks = false;
  bool HasWildcards = false;
  int Attributes = 0;
};

// One entry as a search reports it.
struct TZAArchiveItem {
  std::string EntryName;
  std::string EntryPath;  // "\" separators, ending in "\", empty at the root
  std::uint64_t PackedSize = 0;
  std::uint64_t UnpackedSize = 0;
  double PackRatio = 0;
  bool IsEncrypted = false;
  std::uint16_t DosDate = 0;
  std::uint16_t DosTime = 0;
  std::uint32_t Crc = 0;
  std::uint32_t Attributes = 0;
  std::string EntryComment;
  TInternalSearchRec SearchState;
};

class TZABaseArchiver {
 public:
  TZABaseArchiver();
  // Closes the archive, committing a pending update.
  virtual ~TZABaseArchiver();
  TZABaseArchiver(const TZABaseArchiver&) = delete;
  TZABaseArchiver& operator=(const TZABaseArchiver&) = delete;

  // The component's name; error messages begin with it when it is not empty.
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  // ---- properties ----
  bool ExtractCorruptedFiles() const { return extractCorruptedFiles_; }
  void SetExtractCorruptedFiles(bool value) { extractCorruptedFiles_ = value; }
  TZACompressionLevel CompressionLevel() const { return compressionLevel_; }
  // Sets CompressionMode: clNone 0, clFastest 1, clNormal 6, clMax 9.
  void SetCompressionLevel(TZACompressionLevel level);
  int CompressionMode() const { return compressionMode_; }
  // 0..9 (0 stores); above 9 raises native error 5. Sets CompressionLevel.
  void SetCompressionMode(int mode);
  // "2.57 ", whatever is written.
  std::string CurrentVersion() const;
  void SetCurrentVersion(const std::string&) {}
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }
  const std::string& BaseDir() const { return baseDir_; }
  void SetBaseDir(const std::string& value) { baseDir_ = value; }
  // A caller that has judged the archive file and the BaseDir folder itself
  // hands them over opened (descriptors it keeps and closes; -1: none): the
  // archive is then read from that file and entries are extracted below that
  // folder, neither taken by its name again. Only for reading an archive of
  // one volume.
  void SetOpenedFiles(int archive, int baseDir) {
    openedArchive_ = archive;
    openedBaseDir_ = baseDir;
  }
  // A caller that has judged the folder of the file masks and the archive's
  // folder itself hands them over opened for making a new single-file
  // archive (descriptors it keeps open until Close; -1: none). AddByMasks
  // then lists that folder's own entries through its descriptor (no
  // subfolder is entered; every mask must lie in that folder) and reads each
  // file through it, a regular file only, never through a link: a link is
  // left out and counted (LinksLeftOut). The archive is made as the entry
  // archiveEntry of its folder, every step through that descriptor;
  // FileName still names it in messages.
  void SetOpenedFolders(int source, int archiveFolder, const std::string& archiveEntry) {
    openedSource_ = source;
    openedArchiveFolder_ = archiveFolder;
    openedArchiveEntry_ = archiveEntry;
  }
  // The links the last AddByMasks left out of an opened folder: how many, and
  // the full name of the first.
  int LinksLeftOut() const { return linksLeftOut_; }
  const std::string& FirstLinkLeftOut() const { return firstLinkLeftOut_; }
  const std::string& TempDir() const { return tempDir_; }
  void SetTempDir(const std::string& value) { tempDir_ = value; }
  TZASpanningMode SpanningMode() const { return spanningMode_; }
  // Throws Exception "Cannot set spanning mode on open archive" while open.
  void SetSpanningMode(TZASpanningMode mode);
  TZASpanningOptions& SpanningOptions() { return spanningOptions_; }
  const TZASpanningOptions& SpanningOptions() const { return spanningOptions_; }
  void SetSpanningOptions(const TZASpanningOptions& value) { spanningOptions_.Assign(value); }
  const std::string& SFXStub() const { return sfxStub_; }
  void SetSFXStub(const std::string& value) { sfxStub_ = value; }
  TZAOptions& Options() { return options_; }
  const TZAOptions& Options() const { return options_; }
  void SetOptions(const TZAOptions& value) { options_.Assign(value); }
  TStringList& FileMasks() { return fileMasks_; }
  void SetFileMasks(const TStringList& value) { fileMasks_.Assign(value); }
  TStringList& ExclusionMasks() { return exclusionMasks_; }
  void SetExclusionMasks(const TStringList& value) { exclusionMasks_.Assign(value); }
  TStringList& NoCompressionMasks() { return noCompressionMasks_; }
  void SetNoCompressionMasks(const TStringList& value) { noCompressionMasks_.Assign(value); }
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool value);

  // An entry is refused (native error 56) before it is unpacked when it
  // declares more than MaxExpansionRatio times its packed size and more than
  // MaxExpandedSize bytes.
  std::int64_t MaxExpansionRatio() const { return maxExpansionRatio_; }
  void SetMaxExpansionRatio(std::int64_t value) { maxExpansionRatio_ = value; }
  std::int64_t MaxExpandedSize() const { return maxExpandedSize_; }
  void SetMaxExpandedSize(std::int64_t value) { maxExpandedSize_ = value; }
  // An extraction or test run whose selected entries declare more than this
  // many bytes together is refused (native error 57) before anything is written.
  std::int64_t MaxExtractSize() const { return maxExtractSize_; }
  void SetMaxExtractSize(std::int64_t value) { maxExtractSize_ = value; }

  // The drives volume files lie on (not owned; nullptr restores the machine's).
  void SetDrivePort(TZADrivePort* port) { drivePort_ = port != nullptr ? port : &localDrives_; }

  // ---- events (each raised through its dispatcher below) ----
  TZANotifyEvent AfterOpen;
  TZAProgressEvent OnOverallProgress;
  TZAFileProgressEvent OnFileProgress;
  TZAConfirmOverwriteEvent OnConfirmOverwrite;
  TZAConfirmProcessFileEvent OnConfirmProcessFile;
  TZAOnPasswordEvent OnPassword;
  TZAProcessFileFailureEvent OnProcessFileFailure;
  TZAOnRequestBlankVolumeEvent OnRequestBlankVolume;
  TZAOnRequestFirstVolumeEvent OnRequestFirstVolume;
  TZAOnRequestLastVolumeEvent OnRequestLastVolume;
  TZAOnRequestMiddleVolumeEvent OnRequestMiddleVolume;
  TZAOnDiskFullEvent OnDiskFull;
  TZAInternalEvent OnInternalEvent;
  TZAOnStoreFileEvent OnStoreFile;
  TZAOnExtractFileEvent OnExtractFile;

  // ---- operations ----
  // Opens FileName: created when InMemory or missing, else read-write, else
  // read-only. A blank name raises native error 9.
  void Open();
  // -1 creates; other values are file open modes. Native errors 10, 12, 28.
  void OpenWithMode(int mode);
  // Commits a pending update, gives an empty archive its directory, releases it.
  void Close();
  // Puts a new archive that no commit has written (one that received nothing)
  // in place of its file now, with its directory, so the caller hears of a
  // failure: EFCreateError naming the file. Close does this too for one still
  // waiting, but can only journal the failure. Nothing when none waits.
  void SaveNewArchive();
  bool IsOpen() const { return isOpen_; }
  // Opens with Open or closes with Close when the state is to change.
  void SetOpen(bool value);
  // Changes collect in the directory and are written by the outermost
  // EndUpdate in one commit. The commit builds the new archive beside the old
  // one and puts it in place only when whole: a failure, a cancel or an abort
  // leaves the archive file as it was. Native error 32 on a read-only archive.
  void BeginUpdate();
  void EndUpdate();
  // Ends the update without writing; the directory returns to what the file holds.
  void AbortUpdate();
  bool InUpdate() const { return updateDepth_ > 0; }
  // Adds the disk files FileMasks find under BaseDir (never following links
  // to folders), leaving out ExclusionMasks and the archive itself; commits
  // unless the caller holds an outer update.
  void AddByMasks();
  // SelectMatching, then ProcessSelected(poExtract) under BaseDir.
  void ExtractByMasks();
  bool FindFirstEntry(const std::string& mask, TZAArchiveItem& item, int attributes);
  bool FindNextEntry(TZAArchiveItem& item);
  // Selects the entries FileMasks match and ExclusionMasks do not, with
  // Options().SearchAttr.
  void SelectMatching();
  // Selects the one entry at the index (a search item's SearchState.Index);
  // native error 16 outside the directory.
  void SelectEntry(int index);
  // Deletes, refreshes, extracts or tests the selected entries. An entry name
  // that would lead outside BaseDir (absolute, a drive, "..", a link on the
  // way) is refused (native error 58); an existing target is replaced only by
  // an entry that passed its checks; no mode bits but read-only come from the
  // archive.
  void ProcessSelected(TZAProcessOperation operation);
  // Unpacks the entry into the stream; native error 16 outside the directory,
  // 8 when it fails its checks (unless cancelled, skipped or ExtractCorruptedFiles).
  void ExtractEntryToStream(int index, TZAStream& stream);

  // ---- entry engines ----
  // Writes the source's data as the entry's data (stored, deflated at the
  // entry's mode, encrypted with its password) and fills CRC and sizes. True
  // when the whole source was read; false when cancelled.
  bool CompressEntry(TZAStream& source, TZAStream& archive, TDirItem& entry);
  // Reads the entry from its local header on (the archive is positioned
  // there) into the target. True when its size and CRC check out; false when
  // it fails, is cancelled or is skipped (see SkippedLastEntry). When the
  // archive is the archive stream, reading goes on across volume ends, and
  // the archive stream may then be another object afterwards.
  bool DecompressEntry(TZAStream& archive, TZAStream& target, const TDirItem& entry);
  // Reads the local header the archive stands at, with its name and extra
  // field; false when it cannot be read or is not the entry's (then
  // RecordsDisagree). The archive is left at the entry's data.
  bool ReadLocalHeader(TZAStream& archive, bool spanned, const TDirItem& entry, TZipLocalHeader& local);
  // Reads the 12-byte encryption header and checks the password against it.
  bool CheckPasswordHeader(TZAStream& archive, const std::string& password, TraditionalKeys& keys,
                           std::uint32_t localCrc, std::uint16_t localTime, std::uint16_t localFlags);
  // The password event skipped the last entry DecompressEntry read.
  bool SkippedLastEntry() const { return skipFile_; }
  // The last entry DecompressEntry read failed because its local header is
  // not the directory's entry (another name, or no header at all).
  bool RecordsDisagree() const { return recordsDisagree_; }
  bool Cancelled() const { return cancel_; }

  // ---- volumes ----
  // The file name of volume number (-1: the last) of a set named name.
  std::string VolumeFileName(const std::string& name, int number, bool checkExists) const;

 protected:
  // ---- dispatchers, in slot order ----
  virtual void InitCompressionMethod();
  virtual void DoOverallProgress(TZAProcessOperation operation, TZAProgressPhase phase, double percent,
                                 bool& cancel);
  virtual void DoFileProgress(const std::string& fileName, TZAProcessOperation operation, TZAProgressPhase phase,
                              double percent, bool& cancel);
  virtual void DoConfirmOverwrite(const std::string& sourceFileName, const std::string& destFileName,
                                  bool& confirm);
  virtual void DoConfirmProcessFile(const std::string& fileName, TZAProcessOperation operation, bool& confirm);
  virtual void DoPassword(const std::string& fileName, std::string& newPassword, bool& skipFile);
  virtual void DoProcessFileFailure(const std::string& fileName, TZAProcessOperation operation, int nativeError,
                                    int errorCode, const std::string& errorMessage, TZAAction& action);
  virtual void DoRequestBlankVolume(int volumeNumber, std::string& volumeFileName, bool& cancel);
  virtual void DoRequestFirstVolume(std::string& volumeFileName, bool& cancel);
  virtual void DoRequestLastVolume(std::string& volumeFileName, bool& cancel);
  virtual void DoRequestMiddleVolume(int volumeNumber, std::string& volumeFileName, bool& cancel);
  virtual void DoDiskFull(int volumeNumber, std::int64_t volumeSize, std::string& volumeFileName, bool& cancel);
  virtual void DoInternalEvent(int a, int b, int c, int d);
  // Names in these two are in the form the handler sees ("\" separators);
  // the callers turn them to and from the stored form.
  virtual void DoStoreFile(std::string& fileName, std::uint32_t& fileAttr, std::string& comment);
  virtual void DoExtractFile(std::string& fileName, std::uint32_t& fileAttr, const std::string& comment);

  // ---- opening and updates (built on the records and volumes) ----
  void DoOpen();
  void CommitUpdate();
  void SwitchInMemory(bool value);
  // Native error 13 when not open, 26 in an update, 52 for a volume set with
  // entries outside an update.
  void CheckOpen() const;
  void CheckNotInUpdate() const;
  void CheckSpannedChange() const;
  // Writes entry index of the directory from its source file into the
  // archive; false when it failed (action says what next) or was cancelled.
  bool StoreEntry(int index, TZAAction& action);
  // Copies an unchanged entry from the archive as it was before the commit;
  // restore puts its old record back first.
  void CopyEntry(int index, bool restore);
  // Refills an entry from a disk file (a folder when folder): name and
  // attributes are set by the caller; the data is read by the commit.
  void FillEntryFromFile(TDirItem& entry, const std::string& diskName, bool folder, std::uint32_t attributes,
                         std::uint32_t dosStamp);
  // A new empty private file in TempDir, else the system's temporary folder,
  // already unlinked: its descriptor (read-write). name receives the name it
  // was created under, for messages.
  int OpenScratchFile(std::string& name) const;

  // ---- volumes ----
  // Makes the wanted volume the archive stream (native error 45 when a
  // request is cancelled).
  void SelectVolume(const TZAVolumeNumberInfo& wanted);
  // Writes through the size limits of the set, moving to new volumes; the
  // bytes written. keepTogether -1: no constraint; otherwise the bytes are
  // written only where keepTogether plus the rest fit in the volume.
  std::int64_t WriteSpanned(const void* buffer, std::int64_t length, TZAStream* bufferStream,
                            std::int64_t keepTogether);
  // The same, native error 46 when fewer bytes were written.
  void WriteSpannedChecked(const void* buffer, std::int64_t length, TZAStream* bufferStream,
                           std::int64_t keepTogether);
  // Copies count bytes of the source (-1: the rest) through the volumes.
  void CopyToVolumes(TZAStream& source, std::int64_t count);
  // Reads from the archive stream, going on in the next volumes of a set.
  std::int64_t ReadSpanned(void* buffer, std::int64_t count);
  // After the end record was looked for in the file opened as last volume.
  void DetectSpanningMode();
  bool IsRemovableDrive(const std::string& fileName) const;
  std::int64_t FreeSpaceFor(const std::string& fileName) const;
  // The set carries a self-extractor: bytes before the first entry, a stub to
  // copy, or an ".exe" name.
  bool SelfExtracting() const;
  // Releases the archive stream unless the caller owns it.
  void ReleaseArchiveStream();
  // Opens a volume file as the archive stream with the open mode.
  void OpenVolumeFile(const std::string& fileName);

  // ---- shared state (the opening and update work uses it too) ----
  bool isOpen_ = false;
  bool isZip_ = false;
  int openMode_ = fmOpenRead;
  TZAStream* archiveStream_ = nullptr;
  std::unique_ptr<TZAStream> ownedStream_;
  std::unique_ptr<TZADirManager> dirManager_;
  TZAVolumeNumberInfo currentVolume_;
  std::string currentVolumeFileName_;
  int updateDepth_ = 0;
  int compressionMethod_ = -1;
  TZip64Mode zip64Mode_ = TZip64Mode::zmAuto;
  std::int64_t entriesDone_ = 0;
  std::int64_t entriesToDo_ = 0;
  bool cancel_ = false;
  bool skipFile_ = false;
  bool recordsDisagree_ = false;
  bool progressEnabled_ = false;
  bool openDamaged_ = true;
  // A new single-file archive is built in memory and reaches its file whole,
  // written beside it and renamed over it: by the first commit, or by Close
  // when none came. An update given up on leaves the file as it was.
  bool createPending_ = false;
  bool createAbandoned_ = false;
  // During a commit: the archive as it was (CopyEntry reads it).
  TZAStream* commitSource_ = nullptr;
  // During a commit of a volume set: the volume files made so far.
  std::vector<std::string>* createdVolumes_ = nullptr;

  friend class TZADirManager;
  friend class TZADiskSearch;

 private:
  // Reads entry data; spanned: the archive stream, read across volume ends.
  std::int64_t ReadEntryData(TZAStream& archive, bool spanned, void* buffer, std::int64_t count);
  bool DecompressStoredOrDeflated(TZAStream& archive, bool spanned, TZAStream& target, const TDirItem& entry,
                                  const TZipLocalHeader& local, std::uint64_t compressedSize, std::uint32_t& crc,
                                  std::uint64_t& written);
  // The commit of a single file or memory archive, and of a volume set.
  void CommitSingle(int first, std::int64_t truncation, TZAProcessOperation operation);
  void CommitVolumeSet(std::int64_t truncation, TZAProcessOperation operation);
  // Writes the entries from first on; false when cancelled or aborted.
  bool WriteEntriesFrom(int first);
  // Deletes the sources of moved entries after a commit.
  void DeleteMovedSources();
  // Opening an existing archive, and one that may be a self-extractor.
  void OpenExisting();
  // A new archive's file can be made beside its name (a folder in its place,
  // or a folder that cannot take it, raises EFCreateError naming it).
  void CheckCreatable() const;
  // Puts a new archive that no commit wrote in place of its file.
  void WritePendingArchive();
  void OpenSelfExtractor();
  // The next entry from index on that the search in the item's state finds.
  bool ScanEntries(int from, TZAArchiveItem& item);
  // Native error 56 for an entry that declares far more than it packs.
  void RefuseBomb(const TDirItem& entry) const;
  // Whether packed bytes of entry data fit in what the archive holds from
  // the stream's position on: to the file's end, or in a set to the end of
  // its last volume.
  bool PackedDataFits(TZAStream& archive, bool spanned, std::uint64_t packed) const;
  // Bytes in the volumes after the current one, counted until wanted is
  // reached; UINT64_MAX when they cannot be measured without asking for them.
  std::uint64_t LaterVolumeBytes(std::uint64_t wanted) const;
  // Selects the entry's volume and moves the archive stream to offset in it.
  void SeekToEntry(const TDirItem& entry, std::uint64_t offset);
  // A folder entry carries no data, but its local header must be the
  // directory's entry all the same (native error 48 when not).
  void CheckFolderEntry(const TDirItem& entry);
  // The operations of ProcessSelected on one entry; false when it is passed over.
  // run holds what the extraction run keeps from entry to entry.
  bool ExtractOne(int index, const std::string& base, TZAExtractRun& run);
  // The entry's file named fileName in the open folder, which replaces an
  // existing one only when whole.
  bool ExtractInto(int index, const TDirItem& entry, const std::string& name, std::uint32_t attributes, int folder,
                   const std::string& fileName, const std::string& target, TZAExtractRun& run);
  bool TestOne(int index);
  bool RefreshOne(int index, const std::string& base);
  // The private format's blocks (methods other than 0, 8 and 9).
  bool DecompressBlocks(TZAStream& archive, bool spanned, TZAStream& target, const TDirItem& entry,
                        std::uint64_t compressedSize, std::uint32_t& crc, std::uint64_t& written);
  // The zlib streams and buffers the engines reuse until Close.
  TZlibEngines& Engines();
  // Raises the progress events of a data chunk; false when one cancels.
  bool ChunkProgress(const TDirItem& entry, std::uint64_t done, std::uint64_t total);
  // The entry's password header with the current password, asking the
  // password event again until it passes or the entry is skipped.
  bool PasswordAccepted(TZAStream& archive, bool spanned, const TDirItem& entry, const TZipLocalHeader& local,
                        TraditionalKeys& keys);

  std::string name_;
  bool extractCorruptedFiles_ = false;
  TZACompressionLevel compressionLevel_ = TZACompressionLevel::clFastest;
  int compressionMode_ = 1;
  std::string password_;
  std::string fileName_;
  std::string baseDir_;
  int openedArchive_ = -1;
  int openedBaseDir_ = -1;
  int openedSource_ = -1;
  int openedArchiveFolder_ = -1;
  std::string openedArchiveEntry_;
  int linksLeftOut_ = 0;
  std::string firstLinkLeftOut_;
  std::string tempDir_;
  TZASpanningMode spanningMode_ = TZASpanningMode::smNone;
  TZASpanningOptions spanningOptions_;
  std::string sfxStub_;
  TZAOptions options_;
  TStringList fileMasks_;
  TStringList exclusionMasks_;
  TStringList noCompressionMasks_;
  bool inMemory_ = false;
  std::int64_t maxExpansionRatio_ = 100;
  std::int64_t maxExpandedSize_ = 64LL * 1024 * 1024;
  std::int64_t maxExtractSize_ = 4LL * 1024 * 1024 * 1024;
  TZALocalDrivePort localDrives_;
  TZADrivePort* drivePort_ = &localDrives_;
  std::unique_ptr<TZlibEngines> engines_;
};

// The ZIP archiver: the ZIP records, and Zip64 values only when allowed.
class TZipArchiver : public TZABaseArchiver {
 public:
  TZipArchiver();

  TZip64Mode Zip64Mode() const { return zip64Mode_; }
  void SetZip64Mode(TZip64Mode mode) { zip64Mode_ = mode; }

 protected:
  // 8 (deflate) when CompressionMode is above 0, else 0 (stored).
  void InitCompressionMethod() override;
};

}  // namespace qv
