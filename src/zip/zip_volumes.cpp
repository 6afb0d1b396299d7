/*
 * Keeps track of which volume of a set is meant, picks its size limit and measures the room on its
 * drive. A volume is identified by number where one is known and by kind otherwise, so the setters
 * keep both in step. The last number is set separately and changes how the last volume is
 * recognised.
 */
#include "zip/zip_volumes.h"

#include <sys/statvfs.h>

#include "core/paths.h"

namespace qv {

// ---- TZAVolumeNumberInfo ------------------------------------------------------------

void TZAVolumeNumberInfo::Reset() {
  kind_ = TZAVolumeKind::vkUnknown;
  number_ = -1;
  lastNumber_ = -1;
}

void TZAVolumeNumberInfo::SetFirst() {
  number_ = 0;
  kind_ = TZAVolumeKind::vkFirst;
}

bool TZAVolumeNumberInfo::IsLast() const {
  // Once the last number is known the kind no longer counts: with last number 3, SetNumber(3)
  // makes this true though the kind is vkNumbered.
  if (lastNumber_ == -1) return kind_ == TZAVolumeKind::vkLast;
  return number_ == lastNumber_;
}

void TZAVolumeNumberInfo::SetLast() {
  // With no last number known this stores -1, and the kind alone marks the volume as last.
  number_ = lastNumber_;
  kind_ = TZAVolumeKind::vkLast;
}

void TZAVolumeNumberInfo::SetNumber(int number) {
  number_ = number;
  kind_ = TZAVolumeKind::vkNumbered;
}

bool TZAVolumeNumberInfo::SameVolume(const TZAVolumeNumberInfo& other) const {
  if (IsLast()) return other.IsLast();
  if (IsFirst()) return other.IsFirst();
  // Without a number on this side only the kinds can be compared, so two unknown volumes count as
  // the same.
  if (number_ < 0) return kind_ == other.kind_;
  return number_ == other.number_;
}

// ---- TZASpanningOptions ---------------------------------------------------------------

void TZASpanningOptions::SetCustomVolumeSize(std::int64_t value) {
  customVolumeSize_ = value < kMinCustomVolumeSize ? kMinCustomVolumeSize : value;
}

std::int64_t TZASpanningOptions::VolumeSizeFor(const TZAVolumeNumberInfo& volume) const {
  // An explicit first size wins over every mode, auto-detect included; 0 or less leaves volume 0
  // to the switch.
  if (volume.IsFirst() && firstVolumeSize_ > 0) return firstVolumeSize_;
  switch (volumeSize_) {
    case TZAVolumeSize::vsAutoDetect: return -1;
    case TZAVolumeSize::vsCustom: return customVolumeSize_;
    case TZAVolumeSize::vs1_44MB: return 1457664;
    case TZAVolumeSize::vs100MB: return 104857600;
    case TZAVolumeSize::vs200MB: return 209715200;
    case TZAVolumeSize::vs250MB: return 262144000;
    case TZAVolumeSize::vs600MB: return 629145600;
    case TZAVolumeSize::vs650MB: return 681574400;
    case TZAVolumeSize::vs700MB: return 734003200;
  }
  return -1;
}

// ---- TZALocalDrivePort --------------------------------------------------------------------

std::int64_t TZALocalDrivePort::FreeSpace(const std::string& fileName) {
  // The file may not exist yet: ask about the nearest existing folder above it.
  std::string dir = ExtractParentDir(fileName);
  if (dir.empty()) dir = "./";
  while (!DirectoryExists(dir)) {
    std::string up = ExtractParentDir(dir);
    // An empty or unchanged parent means the top was reached; without this test the loop would
    // never end.
    if (up.empty() || up == dir) return -1;
    dir = up;
  }
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return -1;
  // Both factors are widened before multiplying, so the byte count isn't cut to a narrower type.
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::string ExistingVolumeName(const std::string& name) { return name.empty() ? name : ResolvePathCase(name); }

bool VolumeExists(const std::string& name) { return !name.empty() && FileExists(ExistingVolumeName(name)); }

}  // namespace qv
