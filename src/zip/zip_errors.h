// The archive component's failures: EZFException carries a native error
// number, which selects one text of a fixed English table; the zlib glue
// raises ECompressionError and EDecompressionError.
#pragma once

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/numbers.h"

namespace qv {

class TZABaseArchiver;

// Native errors the component raises (the rest of 0..60 are never raised).
enum TZANativeError : int {
  zeDirSetIndex = 1,          // entry index outside the directory: set
  zeDirGetIndex = 2,          // get
  zeDirRefIndex = 3,          // reference
  zeDirDeleteIndex = 4,       // delete
  zeCompressionMode = 5,      // CompressionMode above 9
  zeSnapshotEntryMissing = 7, // an unchanged entry is missing from the snapshot
  zeEntryCheckFailed = 8,     // size or CRC check failed, or data unreadable
  zeOpenBlankName = 9,
  zeOpenWithModeBlankName = 10,
  zeFileNotFound = 12,
  zeArchiveNotOpen = 13,
  zeExtractIndex = 16,
  zeCannotCreateFile = 19,
  zeCannotCreateDir = 20,
  zeDeleteIndex = 21,
  zeDeleteOutsideUpdate = 22,
  zeRefreshIndex = 24,
  zeRefreshOutsideUpdate = 25,
  zeUpdateNotEnded = 26,
  zeCannotDeleteFile = 27,
  zeInMemoryCreateOnly = 28,
  zeInMemoryBlankName = 29,
  zeReadOnlyMode = 32,
  zeCannotOpenFile = 33,
  zeInvalidCompressedSize = 34,
  zeInvalidArchive = 35,
  zeNoZip64EndRecord = 40,
  zeZip64AfterCompress = 41,
  zeZip64BeforeCompress = 43,
  zeNoEndRecordInSet = 44,
  zeVolumeRequestCancelled = 45,
  zeWriteError = 46,
  zeStubTooLarge = 47,
  zeArchiveDamaged = 48,
  zeSpannedChange = 52,
  zeDeflate64 = 55,
  zeZipBomb = 56,             // an entry declares far more than its packed size
  zeExtractTooLarge = 57,     // the entries of a run declare more than its limit
  zeUnsafeName = 58,          // an entry name leads outside the target folder
};

// Number of message slots and of native errors the map covers.
constexpr int kZAMessageCount = 41;
constexpr int kZANativeErrorCount = 61;

struct TZANativeErrorPair {
  int NativeError;
  int MessageIndex;
};

// The 41 message texts (indexes 0..40; unused slots are empty).
extern const char* const MessageTable[kZAMessageCount];
// One pair per native error 0..60, in order.
extern const TZANativeErrorPair NativeErrorMap[kZANativeErrorCount];

// The message index of a native error: the first pair naming it, else 0.
int MessageIndexOf(int nativeError);

class EZFException : public Exception {
 public:
  // The message of the native error; prefixed with the archiver's name when it
  // has one; followed by " - Native error: " and the number as five digits.
  explicit EZFException(int nativeError, const TZABaseArchiver* archiver = nullptr);
  // The same, the message text formatted with the arguments first.
  EZFException(int nativeError, const TZABaseArchiver* archiver, const std::vector<FormatArg>& args);
  const char* ClassName() const override { return "EZFException"; }

  int NativeError() const { return nativeError_; }
  int ErrorCode() const { return errorCode_; }

  // The whole message the constructors build.
  static std::string BuildMessage(int nativeError, const std::string& componentName,
                                  const std::vector<FormatArg>* args);

 private:
  int nativeError_;
  int errorCode_;
};

// zlib failures, raised with the message "error".
QV_DECLARE_EXCEPTION(EZlibError, Exception);
QV_DECLARE_EXCEPTION(ECompressionError, EZlibError);
QV_DECLARE_EXCEPTION(EDecompressionError, EZlibError);

}  // namespace qv
