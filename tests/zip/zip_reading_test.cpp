// Reading archives that are not quite whole: bytes after the end record are
// left out, a cut or damaged archive is reported and never looks like a
// complete one, names reach the disk as stored, and two entries never
// become one file in silence.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "core/file_io.h"
#include "core/report.h"
#include "support/journal_sink_guard.h"
#include "support/temp_dir.h"
#include "zip/aw_zipper.h"
#include "zip/zip_errors.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_reading_test {
namespace {

using qvtest::ComposedEntry;
using qvtest::FailureLog;
using Files = std::map<std::string, std::string>;

std::string Fixture(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(std::string(QV_SOURCE_DIR) + "/tests/zip/fixtures/reading/" + name, bytes)) << name;
  return bytes;
}

// Extracts every entry under out and tests every entry; the failures of both runs.
struct Outcome {
  Files files;
  std::vector<std::string> extractFailures;
  std::vector<std::string> testFailures;
};

Outcome ExtractAndTest(const std::string& archive, const std::string& out) {
  Outcome outcome;
  TZipArchiver a;
  a.SetFileName(archive);
  a.SetBaseDir(out);
  a.FileMasks().Add("*.*");
  FailureLog extractLog;
  extractLog.Attach(a);
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  FailureLog testLog;
  testLog.Attach(a);
  a.SelectMatching();
  a.ProcessSelected(TZAProcessOperation::poTest);
  a.Close();
  outcome.files = qvtest::TreeOf(out);
  outcome.extractFailures = extractLog.lines;
  outcome.testFailures = testLog.lines;
  return outcome;
}

TEST(ZipReadingTest, ArchivesThatOtherReadersTakeOrRefuse) {
  const std::string damaged = " 48";
  struct Case {
    std::string archive;
    Files files;                        // what extraction leaves
    std::vector<std::string> failures;  // "<name> <native error>"; "*" stands for the archive
    bool helperOk;
    std::string helperTarget;  // the helper's target afterwards ("" when it is not there)
  };
  const std::vector<Case> cases = {
      // Cut before its data descriptor: no empty file, a failure.
      {"cut-before-descriptor.zip", {}, {"*" + damaged, "a.txt" + damaged}, false, ""},
      // One byte after a sound archive: read through its directory.
      {"empty-first-file-plus-one-byte.zip", {{"/empty.txt", ""}, {"/b.txt", "second file"}}, {}, true, ""},
      {"zip64-local-header-plus-one-byte.zip", {{"/a.txt", "first file"}, {"/b.txt", "second"}}, {}, true,
       "first file"},
      // Cut inside the second entry: the first is whole, the rest is reported.
      {"cut-in-second-entry.zip", {{"/a.txt", "first"}}, {"*" + damaged, "b.bin" + damaged}, false, ""},
      // An end record that counts two of three: every entry is read, the damage reported.
      {"end-record-counts-2-of-3.zip",
       {{"/a.txt", std::string("first file\n") + "first file\n" + "first file\n"},
        {"/b.txt", std::string("second file\n") + "second file\n" + "second file\n"},
        {"/c.txt", std::string("third file\n") + "third file\n" + "third file\n"}},
       {"*" + damaged},
       false,
       ""},
      // UTF-8 names outside Windows-1252 land under their own names.
      {"two-non-cp1252-names.zip",
       {{"/\xD0\x96\xD1\x83\xD0\xBA.txt", std::string("beetle\x00\x01\x02\x03", 10)},
        {"/\xD0\x9F\xD0\xB8\xD1\x80.txt", std::string("feast\x00\x01\x02\x03\x04\x05", 11)}},
       {},
       true,
       std::string("beetle\x00\x01\x02\x03", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    qvtest::TempDir dir;
    const std::string archive = dir.Write(c.archive, Fixture(c.archive));
    std::vector<std::string> failures;
    for (std::string f : c.failures) failures.push_back(f[0] == '*' ? archive + f.substr(1) : f);
    const Outcome outcome = ExtractAndTest(archive, dir.File("out"));
    EXPECT_EQ(outcome.files, c.files);
    EXPECT_EQ(outcome.extractFailures, failures);
    EXPECT_EQ(outcome.testFailures, failures);
    // The helper: True only for a whole first file; a failure leaves no target.
    TqvAWZipper zipper;
    const std::string target = dir.File("target.dat");
    EXPECT_EQ(zipper.ExtractFirstFile(archive, target, ""), c.helperOk) << zipper.LastError();
    EXPECT_EQ(dir.Exists("target.dat"), c.helperOk);
    EXPECT_EQ(dir.Read("target.dat"), c.helperTarget);
    if (!c.helperOk) {
      EXPECT_NE(zipper.LastError().find("Native error: 00048"), std::string::npos) << zipper.LastError();
    }
  }
}

TEST(ZipReadingTest, WhatAnArchiveLacksIsNotedOnceForTheOperator) {
  qvtest::TempDir dir;
  const std::string trailing = dir.Write("one.zip", Fixture("empty-first-file-plus-one-byte.zip"));
  const std::string cut = dir.Write("cut.zip", Fixture("cut-in-second-entry.zip"));
  std::vector<std::string> lines;
  qvtest::JournalSinkGuard previous([&](Severity severity, const std::string& text) {
    lines.push_back(std::to_string(static_cast<int>(severity)) + " " + text);
  });
  // Opened again and again, as a script in a loop would.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& archive : {trailing, cut}) {
      TZipArchiver a;
      a.SetFileName(archive);
      a.OpenWithMode(fmOpenRead);
    }
  }
  previous.Restore();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "4 Archive \"" + trailing + "\": 1 byte follows its end record; they are left out",
                       "3 Archive \"" + cut +
                           "\" is damaged: it has no end record; its entries were found from their local headers"}));
}

TEST(ZipReadingTest, AStoredEntryCutHalfwayIsReportedByName) {
  qvtest::TempDir dir;
  const std::string whole = qvtest::ComposeArchive({{"a.txt", "first", 0, ""}, {"b.bin", qvtest::RandomBytes(1024, 5), 0, ""}});
  // a.txt's header, name and data, b.bin's header and name, then 500 of its 1,024 bytes.
  const std::string archive = dir.Write("cut.zip", whole.substr(0, 30 + 5 + 5 + 30 + 5 + 500));
  const Outcome outcome = ExtractAndTest(archive, dir.File("out"));
  EXPECT_EQ(outcome.files, (Files{{"/a.txt", "first"}}));
  const std::vector<std::string> failures = {archive + " 48", "b.bin 48"};
  EXPECT_EQ(outcome.extractFailures, failures);
  EXPECT_EQ(outcome.testFailures, failures);
}

TEST(ZipReadingTest, ARebuildFindsEachEntryByItsDataDescriptor) {
  if (qvtest::PythonPath().empty()) GTEST_SKIP() << "python3 not installed";
  qvtest::TempDir dir;
  // Written to a stream that cannot seek: every entry ends in a descriptor,
  // the Zip64 one in the long form; the data of one holds a descriptor's signature.
  const char* make = R"(
import io, sys, zipfile
class NoSeek(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
    def tell(self): return self.f.tell()
    def seekable(self): return False
b = io.BytesIO()
with zipfile.ZipFile(NoSeek(b), 'w') as z:
    z.writestr(zipfile.ZipInfo('a.txt'), b'PK\x07\x08' + b'x' * 30)
    with z.open(zipfile.ZipInfo('big/b.bin'), 'w', force_zip64=True) as w: w.write(bytes(range(256)) * 4)
    i = zipfile.ZipInfo('c.txt'); i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, b'third ' * 100)
data = b.getvalue()
open(sys.argv[1], 'wb').write(data[:data.find(b'PK\x01\x02')])
)";
  ASSERT_EQ(qvtest::RunPython(make, {dir.File("cut.zip")}, dir.Path()), 0);
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::string third;
  for (int i = 0; i < 100; ++i) third += "third ";
  const Outcome outcome = ExtractAndTest(dir.File("cut.zip"), dir.File("out"));
  EXPECT_EQ(outcome.files, (Files{{"/a.txt", "PK\x07\x08" + std::string(30, 'x')},
                                  {"/big/", ""},
                                  {"/big/b.bin", bytes + bytes + bytes + bytes},
                                  {"/c.txt", third}}));
  // Only the archive is reported: its directory is gone.
  EXPECT_EQ(outcome.extractFailures, std::vector<std::string>{dir.File("cut.zip") + " 48"});
  EXPECT_EQ(outcome.testFailures, outcome.extractFailures);
}

TEST(ZipReadingTest, AnAbortOnTheDamageExtractsNothing) {
  qvtest::TempDir dir;
  const std::string archive = dir.Write("cut.zip", Fixture("cut-in-second-entry.zip"));
  TZipArchiver a;
  a.SetFileName(archive);
  a.SetBaseDir(dir.File("out"));
  a.FileMasks().Add("*.*");
  std::vector<std::string> seen;
  a.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string& name, TZAProcessOperation, int native, int,
                               const std::string& message, TZAAction& action) {
    seen.push_back(name + " " + std::to_string(native) + " " + message);
    action = TZAAction::fxaAbort;
  };
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  EXPECT_EQ(seen, std::vector<std::string>{archive + " 48 Archive is damaged. Open failed - Native error: 00048"});
  EXPECT_FALSE(dir.Exists("out/a.txt"));
}

TEST(ZipReadingTest, TwoEntriesLandingOnOneFileFailTheSecond) {
  qvtest::TempDir dir;
  // The two names differ as text and name one file on the disk.
  const std::string archive = dir.Write(
      "two.zip", qvtest::ComposeArchive({{"d/x.txt", "first", 6, ""}, {"d/./x.txt", "second", 6, ""},
                                         {"d//y.txt", "third", 0, ""}, {"d/y.txt", "fourth", 0, ""}}));
  TZipArchiver a;
  a.SetFileName(archive);
  a.SetBaseDir(dir.File("out"));
  a.FileMasks().Add("*.*");
  FailureLog log;
  log.Attach(a);
  a.OpenWithMode(fmOpenRead);
  a.ExtractByMasks();
  EXPECT_EQ(qvtest::TreeOf(dir.File("out")), (Files{{"/d/", ""}, {"/d/x.txt", "first"}, {"/d/y.txt", "third"}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"d\\.\\x.txt 19", "d\\y.txt 19"}));
  EXPECT_EQ(log.messages[0], "Cannot create file \"" + dir.File("out/d/x.txt") + "\" - Native error: 00019");
  // Another run replaces what an earlier one wrote, as it always did.
  a.ExtractByMasks();
  EXPECT_EQ(dir.Read("out/d/x.txt"), "first");
  EXPECT_EQ(log.lines.size(), 4u);
}

TEST(ZipReadingTest, AFifoOrADeviceIsRefusedAtOnceByName) {
  qvtest::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  for (const std::string& name : {dir.File("pipe"), std::string("/dev/zero")}) {
    SCOPED_TRACE(name);
    TqvAWZipper zipper;
    EXPECT_FALSE(zipper.ExtractFirstFile(name, dir.File("out.txt"), ""));
    EXPECT_EQ(zipper.LastError(), "Cannot open file \"" + name + "\". Is not a regular file");
    TZipArchiver a;
    a.SetFileName(name);
    EXPECT_THROW(a.Open(), EFOpenError);
    EXPECT_FALSE(dir.Exists("out.txt"));
    // Nor is one written in place, as a new volume is: the FIFO would fill and hold the writer.
    try {
      TZAFileStream volume(name, fmCreate);
      ADD_FAILURE() << "created";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + name + "\". Is not a regular file");
    }
  }
}

}  // namespace
}  // namespace zip_reading_test
}  // namespace qv
