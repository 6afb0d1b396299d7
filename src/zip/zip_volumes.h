// Volumes of an archive: which volume an operation means, the size limits of
// split and spanned sets, and the port to the drives that hold them.
#pragma once

#include <cstdint>
#include <string>

#include "zip/zip_types.h"

namespace qv {

// One volume of a set: the first, the last, a numbered one, or not known yet.
class TZAVolumeNumberInfo {
 public:
  TZAVolumeNumberInfo() = default;

  TZAVolumeKind VolumeKind() const { return kind_; }
  // Zero-based; -1 when unknown.
  int VolumeNumber() const { return number_; }
  int LastVolumeNumber() const { return lastNumber_; }
  void SetLastVolumeNumber(int number) { lastNumber_ = number; }

  void Reset();
  bool IsFirst() const { return number_ == 0; }
  void SetFirst();
  // Without a known last number: the kind says so.
  bool IsLast() const;
  void SetLast();
  void SetNumber(int number);
  bool SameVolume(const TZAVolumeNumberInfo& other) const;

 private:
  TZAVolumeKind kind_ = TZAVolumeKind::vkUnknown;
  int number_ = -1;
  int lastNumber_ = -1;
};

// Size limits and naming of split and spanned sets.
class TZASpanningOptions {
 public:
  // The smallest custom volume size.
  static constexpr std::int64_t kMinCustomVolumeSize = 65536;

  void Assign(const TZASpanningOptions& other) { *this = other; }

  bool AdvancedNaming() const { return advancedNaming_; }
  void SetAdvancedNaming(bool value) { advancedNaming_ = value; }
  std::int64_t FirstVolumeSize() const { return firstVolumeSize_; }
  void SetFirstVolumeSize(std::int64_t value) { firstVolumeSize_ = value; }
  TZAVolumeSize VolumeSize() const { return volumeSize_; }
  void SetVolumeSize(TZAVolumeSize value) { volumeSize_ = value; }
  std::int64_t CustomVolumeSize() const { return customVolumeSize_; }
  // Values below 65,536 (negative ones too) store 65,536.
  void SetCustomVolumeSize(std::int64_t value);

  // The size limit of a volume; -1 when the free space of its drive decides.
  std::int64_t VolumeSizeFor(const TZAVolumeNumberInfo& volume) const;

 private:
  bool advancedNaming_ = true;
  std::int64_t firstVolumeSize_ = 0;
  TZAVolumeSize volumeSize_ = TZAVolumeSize::vsAutoDetect;
  std::int64_t customVolumeSize_ = 0;
};

// What the archiver asks of the drive a volume file lies on.
class TZADrivePort {
 public:
  virtual ~TZADrivePort() = default;
  // Bytes available to the caller on the drive of the file name; -1 when unknown.
  virtual std::int64_t FreeSpace(const std::string& fileName) = 0;
  virtual bool IsRemovable(const std::string& fileName) = 0;
  // Gives the drive of the file name a label; false when it cannot.
  virtual bool SetVolumeLabel(const std::string& fileName, const std::string& label) = 0;
};

// The machine's drives: free space of the file system, no removable drives,
// no labels.
class TZALocalDrivePort : public TZADrivePort {
 public:
  std::int64_t FreeSpace(const std::string& fileName) override;
  bool IsRemovable(const std::string&) override { return false; }
  bool SetVolumeLabel(const std::string&, const std::string&) override { return false; }
};

// The existing file meant by a volume name: parts made elsewhere may differ
// in case (".z01" for ".Z01").
std::string ExistingVolumeName(const std::string& name);
bool VolumeExists(const std::string& name);

}  // namespace qv
