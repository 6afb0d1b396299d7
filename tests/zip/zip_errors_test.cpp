/*
 * Checks how a native error number becomes an exception: its message text, its coarser error code
 * and its class name. The number selects a row of NativeErrorMap, the row points to a text in
 * MessageTable, and EZFException fills in the arguments and appends the number. Most tests build
 * exceptions directly; one provokes a real failure by opening a missing archive.
 */
#include "zip/zip_errors.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "zip/zip_archiver.h"

namespace qv {
namespace zip_errors_test {
namespace {

TEST(ZipErrorsTest, MessagesEndWithTheFiveDigitNativeError) {
  struct Case {
    int native;
    std::vector<FormatArg> args;
    const char* message;
  } cases[] = {
      {99, {}, "Unknown error - Native error: 00099"},
      {34, {std::int64_t{10}, std::int64_t{7}}, "Invalid compressed size, rfs.size = 10, count = 7 - Native error: 00034"},
      {55, {}, "Deflate64 compression method is not supported - Native error: 00055"},
      {12, {std::string("a.zip")}, "File \"a.zip\" not found - Native error: 00012"},
      {8, {}, "Invalid size or check sum of file or unsupported compression format - Native error: 00008"},
      {0, {}, "Unknown error - Native error: 00000"},
      {57, {std::int64_t{5000}, std::int64_t{4096}},
       "Entries to extract declare 5000 bytes, more than the limit of 4096: refused as a possible zip bomb"
       " - Native error: 00057"},
      {58, {std::string("../x")}, "Entry \"../x\" leads outside the target folder: refused - Native error: 00058"},
      {59, {}, " - Native error: 00059"},
  };
  for (const Case& c : cases) {
    EZFException e(c.native, nullptr, c.args);
    EXPECT_EQ(std::string(e.what()), c.message) << c.native;
    EXPECT_EQ(e.NativeError(), c.native);
  }
}

TEST(ZipErrorsTest, ANamedArchiverPrefixesItsName) {
  TZipArchiver archiver;
  archiver.SetName("Zip1");
  EXPECT_EQ(std::string(EZFException(12, &archiver, {std::string("a.zip")}).what()),
            "Zip1: File \"a.zip\" not found - Native error: 00012");
  // An unnamed archiver (the helper's) gives no prefix.
  TZipArchiver unnamed;
  EXPECT_EQ(std::string(EZFException(13, &unnamed).what()), "Archive is not open - Native error: 00013");
}

TEST(ZipErrorsTest, OpeningAMissingArchiveNamesIt) {
  qvtest::TempDir dir;
  TZipArchiver archiver;
  archiver.SetName("Zip1");
  archiver.SetFileName(dir.File("a.zip"));
  try {
    archiver.OpenWithMode(0);
    FAIL() << "no exception";
  } catch (const EZFException& e) {
    EXPECT_EQ(e.NativeError(), 12);
    // The error code is a separate, coarser numbering: native error 12 gives code 6.
    EXPECT_EQ(e.ErrorCode(), 6);
    EXPECT_EQ(std::string(e.what()), "Zip1: File \"" + dir.File("a.zip") + "\" not found - Native error: 00012");
  }
}

TEST(ZipErrorsTest, TheMapCoversEveryNativeErrorInOrder) {
  for (int i = 0; i < kZANativeErrorCount; ++i) {
    // Each row must sit at the index equal to its native error, so a new error has to be added at
    // the matching position and not just anywhere in the table.
    EXPECT_EQ(NativeErrorMap[i].NativeError, i);
    EXPECT_GE(NativeErrorMap[i].MessageIndex, 0);
    EXPECT_LT(NativeErrorMap[i].MessageIndex, kZAMessageCount);
  }
  // Spot checks of the shared rows.
  EXPECT_EQ(MessageIndexOf(24), 1);
  EXPECT_EQ(MessageIndexOf(29), 5);
  EXPECT_EQ(MessageIndexOf(54), 6);
  EXPECT_EQ(MessageIndexOf(43), 23);
  EXPECT_EQ(MessageIndexOf(45), 24);
  // A number beyond the map gives message 0 and code 0 instead of reading past the table.
  EXPECT_EQ(MessageIndexOf(1000), 0);
  EXPECT_EQ(EZFException(1000).ErrorCode(), 0);
  // Unused entries must be empty strings; a null pointer would fail this comparison.
  for (int i = 36; i < kZAMessageCount; ++i) EXPECT_STREQ(MessageTable[i], "") << i;
}

TEST(ZipErrorsTest, TheZipBombHasItsOwnRow) {
  // The arguments fill the text in order: name, declared size, packed size.
  EZFException e(zeZipBomb, nullptr, {std::string("big.bin"), std::uint64_t{1} << 30, std::uint64_t{1048576}});
  EXPECT_EQ(e.ErrorCode(), 33);
  EXPECT_EQ(std::string(e.what()),
            "Entry \"big.bin\" declares 1073741824 bytes from 1048576 packed bytes: refused as a possible zip bomb"
            " - Native error: 00056");
}

TEST(ZipErrorsTest, ZlibErrorsSayErrorAndShowTheirClass) {
  ECompressionError c("error");
  EDecompressionError d("error");
  EXPECT_STREQ(c.ClassName(), "ECompressionError");
  EXPECT_STREQ(d.ClassName(), "EDecompressionError");
  // Goes through the common base class first, so the cast succeeds only if the object really
  // derives from EZlibError.
  EXPECT_NE(dynamic_cast<const EZlibError*>(static_cast<const Exception*>(&d)), nullptr);
  EXPECT_STREQ(EZFException(5).ClassName(), "EZFException");
}

}  // namespace
}  // namespace zip_errors_test
}  // namespace qv
