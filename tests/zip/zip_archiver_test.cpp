/*
 * Checks the archiver's settings and its questions to the caller, without adding or extracting an
 * entry. The earlier tests read back what construction and the setters leave behind, or provoke a
 * refusal and check its class, text or native error number. The last two call the Do methods
 * directly: first without handlers, to see the default answers, then with handlers, to see which
 * values these receive and that their replies reach the caller. Replies travel through reference
 * arguments, so what a variable holds before a call matters to what the check after it proves.
 */
#include "zip/zip_archiver.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "zip/zip_errors.h"
#include "zip_test_support.h"

namespace qv {
namespace zip_archiver_test {
namespace {

using qvtest::TestArchiver;

// These values are what a caller gets who sets nothing, so a changed default changes the behaviour
// of such callers and has to show up here.
TEST(ZipArchiverTest, StateAfterConstruction) {
  TZipArchiver a;
  EXPECT_FALSE(a.ExtractCorruptedFiles());
  EXPECT_EQ(a.CompressionLevel(), TZACompressionLevel::clFastest);
  EXPECT_EQ(a.CompressionMode(), 1);
  EXPECT_EQ(a.CurrentVersion(), "2.57 ");
  // The setter accepts the call but has no effect: the version reads the same afterwards, trailing
  // blank included.
  a.SetCurrentVersion("9.99");
  EXPECT_EQ(a.CurrentVersion(), "2.57 ");
  EXPECT_EQ(a.Password(), "");
  EXPECT_EQ(a.FileName(), "");
  EXPECT_EQ(a.BaseDir(), "");
  EXPECT_EQ(a.TempDir(), "");
  EXPECT_EQ(a.SpanningMode(), TZASpanningMode::smNone);
  EXPECT_TRUE(a.SpanningOptions().AdvancedNaming());
  EXPECT_EQ(a.SpanningOptions().FirstVolumeSize(), 0);
  EXPECT_EQ(a.SpanningOptions().VolumeSize(), TZAVolumeSize::vsAutoDetect);
  EXPECT_EQ(a.SpanningOptions().CustomVolumeSize(), 0);
  EXPECT_EQ(a.SFXStub(), "");
  EXPECT_EQ(a.FileMasks().Count(), 0);
  EXPECT_EQ(a.ExclusionMasks().Count(), 0);
  EXPECT_EQ(a.NoCompressionMasks().Count(), 0);
  EXPECT_FALSE(a.InMemory());
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(a.Zip64Mode(), TZip64Mode::zmDisabled);
  EXPECT_EQ(a.MaxExpansionRatio(), 100);
  EXPECT_EQ(a.MaxExpandedSize(), 64 << 20);
  const TZAOptions& o = a.Options();
  EXPECT_TRUE(o.Recurse);
  EXPECT_EQ(o.StorePath, TZAStorePathMode::spRelativePath);
  EXPECT_EQ(o.ShareMode, TZAFileShareMode::smShareDenyNone);
  EXPECT_EQ(o.OverwriteMode, TZAOverwriteMode::omAlways);
  EXPECT_TRUE(o.CreateDirs);
  EXPECT_TRUE(o.ReplaceReadOnly);
  EXPECT_TRUE(o.SetAttributes);
  EXPECT_EQ(o.SearchAttr, 10431);
  EXPECT_TRUE(o.FlushBuffers);
  EXPECT_TRUE(o.OEMFileNames);
  TestArchiver t;
  EXPECT_EQ(t.compressionMethod_, 8);
}

// A level sets one mode, but several modes read back as the same level: 1 to 3 as clFastest, 4 to
// 6 as clNormal, 7 to 9 as clMax. Setting mode 4 and then the level it reports, clNormal,
// therefore ends at mode 6.
TEST(ZipArchiverTest, LevelAndModeFollowEachOther) {
  TestArchiver a;
  struct Level {
    TZACompressionLevel level;
    int mode;
  } levels[] = {{TZACompressionLevel::clNone, 0},
                {TZACompressionLevel::clFastest, 1},
                {TZACompressionLevel::clNormal, 6},
                {TZACompressionLevel::clMax, 9}};
  for (const Level& l : levels) {
    a.SetCompressionLevel(l.level);
    EXPECT_EQ(a.CompressionMode(), l.mode);
  }
  // The index is the mode, so the table needs exactly ten elements for the loop over 0 to 9.
  const TZACompressionLevel byMode[] = {
      TZACompressionLevel::clNone,   TZACompressionLevel::clFastest, TZACompressionLevel::clFastest,
      TZACompressionLevel::clFastest, TZACompressionLevel::clNormal,  TZACompressionLevel::clNormal,
      TZACompressionLevel::clNormal, TZACompressionLevel::clMax,     TZACompressionLevel::clMax,
      TZACompressionLevel::clMax};
  for (int mode = 0; mode <= 9; ++mode) {
    a.SetCompressionMode(mode);
    EXPECT_EQ(a.CompressionLevel(), byMode[mode]) << mode;
    // The method follows the mode: 0 for mode 0, and 8 for the rest. The adding tests find the
    // same two values in the entry headers.
    EXPECT_EQ(a.compressionMethod_, mode > 0 ? 8 : 0) << mode;
  }
  try {
    // The first value past the range. The refusal must come before anything is stored, so the mode
    // is still the 9 left by the last round of the loop.
    a.SetCompressionMode(10);
    FAIL();
  } catch (const EZFException& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid compression mode. Mode must be in [0-9] range - Native error: 00005");
  }
  EXPECT_EQ(a.CompressionMode(), 9);
  // The base class leaves the method unset.
  TZABaseArchiver base;
  EXPECT_EQ(base.CompressionMode(), 1);
}

TEST(ZipArchiverTest, OptionsAndListsAreCopied) {
  TZipArchiver a;
  TZAOptions other;
  other.Recurse = false;
  other.SearchAttr = 47;
  other.ShareMode = TZAFileShareMode::smShareExclusive;
  a.SetOptions(other);
  EXPECT_FALSE(a.Options().Recurse);
  EXPECT_EQ(a.Options().SearchAttr, 47);
  // Not every option is taken over: ShareMode keeps its default although the source asked for
  // smShareExclusive, while Recurse and SearchAttr do change.
  EXPECT_EQ(a.Options().ShareMode, TZAFileShareMode::smShareDenyNone);
  TStringList masks;
  masks.Add("*.txt");
  a.SetFileMasks(masks);
  // Changing the source after the call shows that the archiver holds its own list: its count stays
  // at 1.
  masks.Add("*.bin");
  EXPECT_EQ(a.FileMasks().Count(), 1);
}

TEST(ZipArchiverTest, SpanningModeCannotChangeWhileOpen) {
  TestArchiver a;
  // Setting the flag directly is enough to trigger the refusal, with no file or real open needed.
  a.isOpen_ = true;
  try {
    a.SetSpanningMode(TZASpanningMode::smSplitting);
    FAIL();
  } catch (const EZFException&) {
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot set spanning mode on open archive");
  }
  // The refusal depends on the open state alone, so the same call goes through once the flag is
  // cleared.
  a.isOpen_ = false;
  a.SetSpanningMode(TZASpanningMode::smSplitting);
  EXPECT_EQ(a.SpanningMode(), TZASpanningMode::smSplitting);
}

TEST(ZipArchiverTest, OpeningChecksComeInOrder) {
  qvtest::TempDir dir;
  const std::string existing = dir.Write("a.zip", "x");
  // The first path ends in a slash, so it has a folder but no file name and counts as blank. A
  // blank name gives 9 from Open but 10 from OpenWithMode, so callers can tell the two apart.
  struct Case {
    const char* label;
    std::string fileName;
    bool inMemory;
    int mode;  // -2: Open
    int native;
  } cases[] = {
      {"Open blank", dir.Path() + "/", false, -2, 9},
      {"OpenWithMode blank", "", false, 0, 10},
      {"missing", dir.File("none.zip"), false, 0, 12},
      {"memory over a file", existing, true, 0, 28},
  };
  for (const Case& c : cases) {
    TZipArchiver a;
    a.SetFileName(c.fileName);
    a.SetInMemory(c.inMemory);
    try {
      if (c.mode == -2) {
        a.Open();
      } else {
        a.OpenWithMode(c.mode);
      }
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << c.label;
    } catch (const EZFException& e) {
      EXPECT_EQ(e.NativeError(), c.native) << c.label;
    }
  }
  TZipArchiver closed;
  // Closing an archive that was never opened is allowed and must not throw.
  closed.Close();
  EXPECT_FALSE(closed.IsOpen());
}

// Nobody can answer a dialog in a service: without handlers every question
// gets an answer at once.
TEST(ZipArchiverTest, EventsWithoutHandlersNeverWait) {
  qvtest::TempDir dir;
  TestArchiver a;
  a.SetFileName(dir.File("arc.zip"));
  // The flag is set to the opposite of the expected reply, as a call that left it alone would
  // otherwise pass unnoticed.
  bool flag = true;
  a.DoOverallProgress(TZAProcessOperation::poAdd, TZAProgressPhase::ppStart, 0, flag);
  EXPECT_FALSE(flag);
  flag = true;
  a.DoFileProgress("x", TZAProcessOperation::poAdd, TZAProgressPhase::ppEnd, 100, flag);
  EXPECT_FALSE(flag);
  // Without a handler nothing is overwritten, although a handler finds the reply preset to yes, as
  // the next test shows.
  a.DoConfirmOverwrite("src", "dest", flag);
  EXPECT_FALSE(flag);
  flag = false;
  a.DoConfirmProcessFile("x", TZAProcessOperation::poExtract, flag);
  EXPECT_TRUE(flag);
  std::string password = "old";
  flag = false;
  a.DoPassword("x", password, flag);
  // With nobody to ask, the file is skipped and the password passed in stays as it was.
  EXPECT_TRUE(flag);
  EXPECT_EQ(password, "old");
  TZAAction action = TZAAction::fxaAbort;
  a.DoProcessFileFailure("x", TZAProcessOperation::poExtract, 8, 4, "bad", action);
  // Abort goes in and ignore comes out: without a handler, one failing file does not stop the
  // whole operation.
  EXPECT_EQ(action, TZAAction::fxaIgnore);
  std::string name;
  // An assignment yields the variable itself, so this resets the flag and passes it by reference
  // in one step.
  a.DoDiskFull(0, 1000, name, flag = false);
  EXPECT_TRUE(flag);
  // Plain archives: a volume is there or not.
  a.DoRequestLastVolume(name, flag);
  EXPECT_TRUE(flag);
  // Creating the file turns the same request from cancelled into answered, and the reply then
  // carries the archive's own name.
  dir.Write("arc.zip", "x");
  a.DoRequestLastVolume(name, flag);
  EXPECT_FALSE(flag);
  EXPECT_EQ(name, dir.File("arc.zip"));
  a.DoRequestBlankVolume(0, name, flag);
  EXPECT_FALSE(flag);
  a.openMode_ = fmCreate;
  a.DoRequestFirstVolume(name, flag);
  EXPECT_FALSE(flag);
  // Spanned sets: every disk request is cancelled.
  a.SetSpanningMode(TZASpanningMode::smSpanning);
  a.DoRequestBlankVolume(0, name, flag);
  EXPECT_TRUE(flag);
  a.DoRequestFirstVolume(name, flag = false);
  EXPECT_TRUE(flag);
  a.DoRequestMiddleVolume(1, name, flag = false);
  EXPECT_TRUE(flag);
  a.DoRequestLastVolume(name, flag = false);
  EXPECT_TRUE(flag);
}

TEST(ZipArchiverTest, HandlersSeeThePresetValues) {
  TestArchiver a;
  // This path need not exist, as the handlers only receive names and nothing is opened.
  a.SetFileName("/d/arc.zip");
  a.SetSpanningMode(TZASpanningMode::smSplitting);
  std::vector<std::string> seen;
  a.OnConfirmOverwrite = [&](TZABaseArchiver&, const std::string& src, const std::string& dest, bool& confirm) {
    seen.push_back("overwrite " + src + " " + dest + " " + (confirm ? "yes" : "no"));
    confirm = false;
  };
  a.OnPassword = [&](TZABaseArchiver&, const std::string& file, std::string& password, bool& skip) {
    seen.push_back("password " + file + " " + password + (skip ? " skip" : ""));
    password = "new";
  };
  a.OnProcessFileFailure = [&](TZABaseArchiver&, const std::string& file, TZAProcessOperation, int native, int code,
                               const std::string& message, TZAAction& action) {
    seen.push_back("failure " + file + " " + std::to_string(native) + " " + std::to_string(code) + " " + message +
                   (action == TZAAction::fxaIgnore ? " ignore" : ""));
    action = TZAAction::fxaRetry;
  };
  a.OnRequestMiddleVolume = [&](TZABaseArchiver&, int number, std::string& name, bool& cancel) {
    seen.push_back("middle " + std::to_string(number) + " " + name + (cancel ? " cancel" : ""));
    name = "/elsewhere.z02";
  };
  bool flag = false;
  // The flag goes in as false, yet the handler records "yes": the reply is preset before the
  // handler is asked, whatever the caller passed.
  a.DoConfirmOverwrite("s", "d", flag);
  EXPECT_FALSE(flag);
  std::string password = "old";
  a.DoPassword("e", password, flag);
  EXPECT_FALSE(flag);
  EXPECT_EQ(password, "new");
  TZAAction action = TZAAction::fxaAbort;
  // Here too the caller's value is replaced first: abort goes in, the handler sees ignore, and its
  // retry comes back.
  a.DoProcessFileFailure("f", TZAProcessOperation::poTest, 8, 4, "m", action);
  EXPECT_EQ(action, TZAAction::fxaRetry);
  std::string name;
  // Volumes are counted from 0 in the call and from 1 for the handler, so 1 arrives as 2 with the
  // name arc_002.zip. The handler's own name then replaces that proposal.
  a.DoRequestMiddleVolume(1, name, flag);
  EXPECT_EQ(name, "/elsewhere.z02");
  EXPECT_EQ(seen, (std::vector<std::string>{"overwrite s d yes", "password e old", "failure f 8 4 m ignore",
                                            "middle 2 /d/arc_002.zip"}));
}

}  // namespace
}  // namespace zip_archiver_test
}  // namespace qv
