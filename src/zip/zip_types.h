// Kinds, modes and event signatures shared by the archiver, its options, its
// volumes and its directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/dir_list.h"

namespace qv {

// Declared by name only: the events below take the archiver by reference, which needs no full
// definition here.
class TZABaseArchiver;

// Ordinals 0 to 3. As a scoped enum it needs a cast to reach an int such as
// TDirItem::CompressionMode.
enum class TZACompressionLevel { clNone, clFastest, clNormal, clMax };
enum class TZASpanningMode { smNone, smSpanning, smSplitting };
// The values are ordinals, not sizes: vs100MB is 3, so a byte count has to be looked up for each
// one.
enum class TZAVolumeSize { vsAutoDetect, vsCustom, vs1_44MB, vs100MB, vs200MB, vs250MB, vs600MB, vs650MB, vs700MB };
// vkUnknown comes last, so a zero-initialized variable reads as vkFirst; set vkUnknown explicitly
// where the kind is not yet known.
enum class TZAVolumeKind { vkFirst, vkLast, vkNumbered, vkUnknown };
// TDirItem's size and offset setters do not take this mode. They turn to Zip64 by themselves from
// 0xFFFFFFFF up, and sooner only when their forceZip64 argument is true, so the mode has to be
// turned into that flag.
enum class TZip64Mode { zmDisabled, zmAuto, zmAlways };
enum class TZAStorePathMode { spNoPath, spRelativePath, spFullPath, spFullPathWithDrive };
// Same order as the fmShare constants of the file streams, which step by 0x10: smShareDenyWrite is
// 2, and 2 * 0x10 is 0x20, fmShareDenyWrite. Reordering either list breaks this match.
enum class TZAFileShareMode { smShareCompat, smShareExclusive, smShareDenyWrite, smShareDenyRead, smShareDenyNone };
// For omIfNewer and omIfOlder, bear in mind that the DOS times in ZIP headers count in steps of
// two seconds, so an entry's time can differ slightly from that of the file it came from.
enum class TZAOverwriteMode { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
// Serves two uses: the events pass it to tell a handler what is being done, and each TDirItem
// keeps one as its pending operation, poAdd unless set otherwise.
enum class TZAProcessOperation {
  poAdd, poMove, poDelete, poUpdate, poExtract, poTest, poRename, poChangeAttr, poChangeComment
};
// Passed with the operation and a percentage to both progress events, so one handler can tell the
// start and end of an operation from the steps between.
enum class TZAProgressPhase { ppStart, ppProcess, ppEnd };
// What to do after an entry failed: try again, go on without it, or stop.
enum class TZAAction { fxaRetry, fxaIgnore, fxaAbort };

// Events. Flags passed by reference arrive preset by the dispatcher.
using TZAProgressEvent = std::function<void(TZABaseArchiver& sender, TZAProcessOperation operation,
                                            TZAProgressPhase phase, double percent, bool& cancel)>;
using TZAFileProgressEvent =
    std::function<void(TZABaseArchiver& sender, const std::string& fileName, TZAProcessOperation operation,
                       TZAProgressPhase phase, double percent, bool& cancel)>;
using TZAConfirmOverwriteEvent = std::function<void(TZABaseArchiver& sender, const std::string& sourceFileName,
                                                    const std::string& destFileName, bool& confirm)>;
using TZAConfirmProcessFileEvent = std::function<void(TZABaseArchiver& sender, const std::string& fileName,
                                                      TZAProcessOperation operation, bool& confirm)>;
using TZAOnPasswordEvent = std::function<void(TZABaseArchiver& sender, const std::string& fileName,
                                              std::string& newPassword, bool& skipFile)>;
using TZAProcessFileFailureEvent =
    std::function<void(TZABaseArchiver& sender, const std::string& fileName, TZAProcessOperation operation,
                       int nativeError, int errorCode, const std::string& errorMessage, TZAAction& action)>;
using TZAOnRequestBlankVolumeEvent = std::function<void(TZABaseArchiver& sender, int volumeNumber,
                                                        std::string& volumeFileName, bool& cancel)>;
using TZAOnRequestFirstVolumeEvent =
    std::function<void(TZABaseArchiver& sender, std::string& volumeFileName, bool& cancel)>;
using TZAOnRequestLastVolumeEvent =
    std::function<void(TZABaseArchiver& sender, std::string& volumeFileName, bool& cancel)>;
using TZAOnRequestMiddleVolumeEvent = std::function<void(TZABaseArchiver& sender, int volumeNumber,
                                                         std::string& volumeFileName, bool& cancel)>;
using TZAOnDiskFullEvent = std::function<void(TZABaseArchiver& sender, int volumeNumber, std::int64_t volumeSize,
                                              std::string& volumeFileName, bool& cancel)>;
using TZAInternalEvent = std::function<void(TZABaseArchiver& sender, int a, int b, int c, int d)>;
using TZAOnStoreFileEvent = std::function<void(TZABaseArchiver& sender, std::string& fileName,
                                               std::uint32_t& fileAttr, std::string& comment)>;
using TZAOnExtractFileEvent = std::function<void(TZABaseArchiver& sender, std::string& fileName,
                                                 std::uint32_t& fileAttr, const std::string& comment)>;
using TZANotifyEvent = std::function<void(TZABaseArchiver& sender)>;

}  // namespace qv
