/*
 * Turns a native error number into the text and code that an EZFException carries. The number is
 * looked up in NativeErrorMap, which gives an index into MessageTable, and BuildMessage dresses
 * the chosen text with arguments, a component name and the number itself. Several numbers may
 * share one text, so the native number printed at the end is what tells such failures apart.
 */
#include "zip/zip_errors.h"

#include "zip/zip_archiver.h"

namespace qv {

// NativeErrorMap refers to rows by position, so inserting or removing one shifts the text of every
// later error. Two adjacent literals without a comma, as in the MakeSFX row, form a single row.
const char* const MessageTable[kZAMessageCount] = {
    "Unknown error",
    "Index out of bounds",
    "Invalid compression mode. Mode must be in [0-9] range",
    "Unexpected nil pointer",
    "Invalid size or check sum of file or unsupported compression format",
    "File name is blank. Specify appropriate file name",
    "File \"%s\" not found",
    "Archive is not open",
    "SFXStub property is not specified",
    "Cannot create file \"%s\"",
    "Cannot create directory \"%s\"",
    "Internal error. Update is not started",
    "Cannot open file \"%s\"",
    "Cannot proceed when update is not ended. Preceding EndUpdate call is required.",
    "Cannot delete file \"%s\"",
    "In-memory archive can be created only",
    "File is open in read-only mode",
    "Invalid compressed size, rfs.size = %d, count = %d",
    "Invalid archive file.",
    "Cannot create output file. Probably file is locked by another process. FileName = '%s'.",
    "Archive is open. You should close it beore performing this operation.",
    "Unable to create directory",
    "Cannot find Zip64 directory end record",
    "Cannot compress file '%s'. Zip64 mode is not enabled",
    "Cannot open archive file. Opening aborted or invalid file",
    "Write to stream error",
    "Cannot place SFX stub on volume. Volume size limit is too small",
    "Archive is damaged. Open failed",
    "MakeSFX is not allowed for splitted or spanned archives. Set SFXStub before archive creation instead of "
    "MakeSFX",
    "Archive already has SFX stub",
    "Multi-volume archive is not allowed for custom stream",
    "Multi-spanned archive is not allowed for modification. Use BeginUpdate/EndUpdate methods to add files "
    "several times",
    "Deflate64 compression method is not supported",
    // Our own rows: the entry's sizes make it a likely zip bomb. Declared
    // sizes are unsigned 64-bit values and print as such.
    "Entry \"%s\" declares %u bytes from %u packed bytes: refused as a possible zip bomb",
    "Entries to extract declare %u bytes, more than the limit of %d: refused as a possible zip bomb",
    "Entry \"%s\" leads outside the target folder: refused",
    "", "", "", "", ""};

// Native error 35, for instance, selects row 18, "Invalid archive file.", while 59 and 60 lead to
// empty rows.
const TZANativeErrorPair NativeErrorMap[kZANativeErrorCount] = {
    {0, 0},   {1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 2},   {6, 3},   {7, 1},   {8, 4},
    {9, 5},   {10, 5},  {11, 6},  {12, 6},  {13, 7},  {14, 7},  {15, 6},  {16, 1},  {17, 8},
    {18, 6},  {19, 9},  {20, 10}, {21, 1},  {22, 11}, {23, 9},  {24, 1},  {25, 11}, {26, 13},
    {27, 14}, {28, 15}, {29, 5},  {30, 6},  {31, 6},  {32, 16}, {33, 12}, {34, 17}, {35, 18},
    {36, 19}, {37, 20}, {38, 6},  {39, 21}, {40, 22}, {41, 23}, {42, 6},  {43, 23}, {44, 24},
    {45, 24}, {46, 25}, {47, 26}, {48, 27}, {49, 28}, {50, 29}, {51, 30}, {52, 31}, {53, 6},
    {54, 6},  {55, 32}, {56, 33}, {57, 34}, {58, 35}, {59, 36}, {60, 37}};

int MessageIndexOf(int nativeError) {
  for (const TZANativeErrorPair& pair : NativeErrorMap) {
    if (pair.NativeError == nativeError) return pair.MessageIndex;
  }
  // A number outside the map gets row 0, "Unknown error", instead of failing while an error is
  // being reported.
  return 0;
}

// Arguments go in before the component name is added, so a percent sign in that name is not read
// as a placeholder. With null args the row is used as it stands, placeholders included. Error 35
// from a component named "Zip" gives "Zip: Invalid archive file. - Native error: 00035".
std::string EZFException::BuildMessage(int nativeError, const std::string& componentName,
                                       const std::vector<FormatArg>* args) {
  std::string text = MessageTable[MessageIndexOf(nativeError)];
  if (args != nullptr) {
    // A message that cannot take the arguments is still a message.
    try {
      // If FormatV throws, the assignment has not happened and text still holds the raw row.
      text = FormatV(text, *args);
    } catch (const Exception&) {
    }
  }
  if (!componentName.empty()) text = componentName + ": " + text;
  std::string number = Format("%5d", nativeError);
  for (char& c : number) {
    if (c == ' ') c = '0';
  }
  return text + " - Native error: " + number;
}

namespace {

std::string NameOf(const TZABaseArchiver* archiver) { return archiver != nullptr ? archiver->Name() : ""; }

}  // namespace

// The base class is built before the members, so the message comes from a static function and the
// index is looked up again for errorCode_.
EZFException::EZFException(int nativeError, const TZABaseArchiver* archiver)
    : Exception(BuildMessage(nativeError, NameOf(archiver), nullptr)),
      nativeError_(nativeError),
      errorCode_(MessageIndexOf(nativeError)) {}

EZFException::EZFException(int nativeError, const TZABaseArchiver* archiver, const std::vector<FormatArg>& args)
    : Exception(BuildMessage(nativeError, NameOf(archiver), &args)),
      nativeError_(nativeError),
      errorCode_(MessageIndexOf(nativeError)) {}

}  // namespace qv
