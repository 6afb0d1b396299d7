/*
 * Checks the path helpers in two stages. The first tests are pure text: a row's input goes through
 * one helper and the result is compared, with nothing read from disk. The later ones build real
 * files, folders and links in a temporary folder, because link resolution, case matching, deleting
 * and renaming depend on what exists there. Expected paths are in Linux form even where the input
 * is in Windows form.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qv {
namespace paths_test {
namespace {

// One rule for every joiner of path parts: the zip extraction and the path
// canonicaliser use it alike.
TEST(PathsTest, JoinPathPartsJoinsTheFirstPartsWithSlashes) {
  // The count is an upper bound, not an index: 9 with three parts joins all three. With count 0
  // only the root slash can remain, so the result is "" or "/".
  const std::vector<std::string> parts = {"a", "b c", "d"};
  struct Row {
    std::size_t count;
    bool absolute;
    const char* joined;
  } const rows[] = {
      {0, false, ""}, {0, true, "/"},       {1, false, "a"},         {2, false, "a/b c"},
      {3, true, "/a/b c/d"}, {9, false, "a/b c/d"}, {9, true, "/a/b c/d"},
  };
  for (const Row& r : rows) EXPECT_EQ(JoinPathParts(parts, r.count, r.absolute), r.joined) << r.count;
  EXPECT_EQ(JoinPathParts({}, 2), "");
}

// The pointers refer to string literals, which live as long as the program, so a table at
// namespace scope can hold them.
struct TwoArgRow {
  const char* base;
  const char* path;
  const char* expected;
};

// Windows-form inputs keep their meaning on Linux: "\" is a separator, a drive
// prefix ("C:", "D:") is the root "/", so C:\bots\ is /bots/ and D:\y is /y.
const TwoArgRow kResolveRows[] = {
    {"C:\\bots\\", "logs", "/bots/logs"},
    {"C:\\bots", "..\\data\\x.txt", "/data/x.txt"},
    {"C:\\a\\b", "..\\..\\x", "/x"},
    {"C:\\a\\b", "..\\", "/a/../"},  // shorter than 4 characters: the climb stops, the text stays
    {"C:\\a", ".\\y", "/a/y"},
    {"C:\\a", "\\y", "/y"},
    {"C:\\a", "D:\\y", "/y"},
    {"", "x", "/x"},
    {"C:\\", "x", "/x"},
    {"/srv/bots/", "logs/x.txt", "/srv/bots/logs/x.txt"},
    {"  /srv/bots  ", "  logs  ", "/srv/bots/logs"},
    {"/a", ".\\", "/a"},  // just ".\" is the base folder itself
    {"/a", "", "/a/"},
    {"/a", "/etc/x", "/etc/x"},
    {"/a/b", "../..", "/a/.."},
    {"/a", "../x", "/x"},
    // ".." at the root stays there: never a path relative to the working folder.
    {"/a", "../../x", "/x"},
    {"C:\\a\\b", "..\\..\\..\\..\\etc\\x", "/etc/x"},
    {"/", "../x", "/x"},
    {"", "../../x", "/x"},
    {"rel/dir", "../x", "rel/x"},
    {"rel/dir", "x", "rel/dir/x"},
    {"/a", "ab:c", "/a/ab:c"},  // ":" past the start is part of a name
};

// A leading "../" climbs one folder only while at least 4 characters are left. With base "/a/b"
// and path "../..", the first climb leaves base "/a" and text "..", which is too short, so the
// result is "/a/..". Cleaning up such leftovers is the canonicaliser's job, not this function's.
TEST(PathsTest, ResolveRelativePath) {
  for (const auto& row : kResolveRows)
    EXPECT_EQ(ResolveRelativePath(row.base, row.path), row.expected) << row.base << " | " << row.path;
}

struct OneArgRow {
  const char* input;
  const char* expected;
};

// Separators and drive prefixes are refused in both forms, since a Windows-form name would change
// meaning once converted. "x.." is refused too, so comparing with "." and ".." alone would not be
// enough, while a leading dot as in ".hidden" is allowed.
TEST(PathsTest, IsSafeNamePartNamesOneEntryInsideItsFolder) {
  for (const char* name : {"Demo", "Active Worlds", "a.b", ".hidden"}) EXPECT_TRUE(IsSafeNamePart(name)) << name;
  for (const char* name : {"", ".", "..", "x..", "..\\x", "a/b", "a\\b", "C:", "C:x", "/x", "\\x"})
    EXPECT_FALSE(IsSafeNamePart(name)) << name;
}

// A trailing separator belongs to the last folder and is dropped before the cut: "C:\a\b\" becomes
// "/a/b" and its parent is "/a/". The result keeps its closing slash; a bare name and the root
// have no parent and give an empty string.
TEST(PathsTest, ExtractParentDir) {
  const OneArgRow rows[] = {
      {"C:\\a\\b\\", "/a/"}, {"abc", ""},      {"/a/b", "/a/"}, {"/bots", "/"},
      {"/", ""},             {"a\\b", "a/"},   {" \\x\\y\\ ", "/x/"},
  };
  for (const auto& row : rows) EXPECT_EQ(ExtractParentDir(row.input), row.expected) << row.input;
}

// Only the text after the last dot of the last part is cut, so "report.old.txt" keeps ".old". A
// name starting with its only dot is not all extension: ".profile" gives "profile".
TEST(PathsTest, ExtractFileBody) {
  const OneArgRow rows[] = {
      {"report.old.txt", "report.old"}, {".profile", "profile"}, {"C:\\dir\\file", "file"},
      {"/a.b/c", "c"},                  {"dir\\name.txt", "name"}, {" /x/y.z ", "y"},
      {"", ""},                         {"C:", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ExtractFileBody(row.input), row.expected) << row.input;
}

// The result ends in exactly one slash, so a file name can be appended directly. Empty or blank
// input becomes the root, but a relative folder stays relative.
TEST(PathsTest, NormalizeDirPath) {
  const OneArgRow rows[] = {
      {"C:", "/"}, {"", "/"}, {"   ", "/"}, {" /a/b ", "/a/b/"}, {"a\\b\\", "a/b/"}, {"/", "/"}, {"D:\\x", "/x/"},
  };
  for (const auto& row : rows) EXPECT_EQ(NormalizeDirPath(row.input), row.expected) << row.input;
}

// Both convert separators and drive prefixes alike and differ only in the outer blanks, which can
// be a real part of a Linux name. Blanks before a separator and a final dot survive in both. Empty
// input stays empty here, unlike in NormalizeDirPath.
TEST(PathsTest, NativePathTrimsIncomingTextAndNativePathAsGivenKeepsNames) {
  struct Row {
    const char* input;
    const char* trimmed;
    const char* asGiven;
  };
  const Row rows[] = {
      {" /a/d /f ", "/a/d /f", " /a/d /f "}, {"C:\\x \\y.", "/x /y.", "/x /y."}, {"d:", "/", "/"}, {"", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(NativePath(row.input), row.trimmed) << row.input;
    EXPECT_EQ(NativePathAsGiven(row.input), row.asGiven) << row.input;
  }
}

TEST(PathsTest, FileNameParts) {
  EXPECT_EQ(ExtractFileName("/a/b.c/d.txt"), "d.txt");
  EXPECT_EQ(ExtractFileName("a\\b"), "b");
  EXPECT_EQ(ExtractFileExt("x.tar.gz"), ".gz");
  // The dot belongs to a folder, so there is no extension; the row with "/dir.v1/log" below relies
  // on the same rule and appends ".txt" instead of cutting at ".v1".
  EXPECT_EQ(ExtractFileExt("/a/b.c/d"), "");
  EXPECT_EQ(ChangeFileExt("/logs/log.txt", ".bac"), "/logs/log.bac");
  EXPECT_EQ(ChangeFileExt("/dir.v1/log", ".txt"), "/dir.v1/log.txt");
  // A drive prefix counts as the root even without a separator after it, in line with the
  // conversion of "C:" to "/".
  EXPECT_TRUE(IsAbsolutePath("C:x"));
  EXPECT_TRUE(IsAbsolutePath(" \\srv"));
  EXPECT_FALSE(IsAbsolutePath("ab:c"));
  EXPECT_FALSE(IsAbsolutePath(".\\x"));
}

// A part that is missing or not a number counts as 0, so "3" gives "3.0" and "x.5" gives "0.5".
// Parts after the second are dropped.
TEST(PathsTest, VersionMajorMinor) {
  const OneArgRow rows[] = {
      {"2.7.1.0", "2.7"}, {"3", "3.0"}, {"x.5", "0.5"}, {"", "0.0"}, {"10.20", "10.20"}, {"1.0.3.7", "1.0"},
  };
  for (const auto& row : rows) EXPECT_EQ(VersionMajorMinor(row.input), row.expected) << row.input;
}

// Works on the text alone. In "a/../../b" the first ".." cancels "a" and the second has nothing to
// cancel, so it stays; in an absolute path it would vanish at the root. A trailing slash survives,
// and a relative path that cancels out becomes "." rather than empty.
TEST(PathsTest, CanonicalizePath) {
  const OneArgRow rows[] = {
      {"/a/./b/../c", "/a/c"}, {"/../x", "/x"}, {"a/../../b", "../b"}, {"/a//b/", "/a/b/"},
      {"a/..", "."},           {"/a/b/..", "/a"}, {"/scripts/../../etc/passwd", "/etc/passwd"},
  };
  for (const auto& row : rows) EXPECT_EQ(CanonicalizePath(row.input), row.expected) << row.input;
}

class PathsFileTest : public ::testing::Test {
 protected:
  // With a null buffer realpath allocates the result, which the caller must free. A failure gives
  // an empty string, and freeing null is harmless.
  std::string Real(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    std::string out = r ? r : "";
    std::free(r);
    return out;
  }
  // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
  qvtest::TempDir dir_;
};

TEST_F(PathsFileTest, CanonicalizeExistingPathResolvesLinks) {
  // The temporary folder may itself lie behind a link, so expected results start from its resolved
  // path.
  std::string root = Real(dir_.Path());
  dir_.Write("outside/secret.txt", "x");
  ASSERT_EQ(::mkdir(dir_.File("scripts").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir_.File("outside").c_str(), dir_.File("scripts/out").c_str()), 0);
  // Through the link the path leaves the scripts folder, whatever its text says.
  EXPECT_EQ(CanonicalizeExistingPath(dir_.File("scripts/out/secret.txt")), root + "/outside/secret.txt");
  // Parts that do not exist follow the resolved prefix; ".." is removed first.
  EXPECT_EQ(CanonicalizeExistingPath(dir_.File("scripts/out/new/../x.txt")), root + "/outside/x.txt");
  // "scripts" exists and is resolved; "none" does not and is appended as written, with its
  // trailing slash.
  EXPECT_EQ(CanonicalizeExistingPath(dir_.File("scripts/none/")), root + "/scripts/none/");
}

TEST_F(PathsFileTest, ResolvePathCaseFindsFilesMadeOnWindows) {
  dir_.Write("Aworld.ini", "a");
  dir_.Write("messages/DEFAULT.AWM", "b");
  const std::string base = dir_.Path() + "/";
  // The part differs from the file on disk only in case, so the spelling on disk is returned.
  EXPECT_EQ(ResolvePathCase(base + "Aworld.Ini"), base + "Aworld.ini");
  EXPECT_EQ(ResolvePathCase(base + "Messages/Default.awm"), base + "messages/DEFAULT.AWM");
  EXPECT_EQ(ResolvePathCase(base + "MESSAGES/"), base + "messages/");
  // From the first missing part on, the spelling is kept.
  EXPECT_EQ(ResolvePathCase(base + "MESSAGES/New/File.txt"), base + "messages/New/File.txt");
  EXPECT_EQ(ResolvePathCase(base + "Nothing/x"), base + "Nothing/x");
}

TEST_F(PathsFileTest, ResolvePathCaseExactNameWinsElseFirstInByteOrder) {
  dir_.Write("data.txt", "lower");
  dir_.Write("Data.txt", "upper");
  dir_.Write("DATA.txt", "caps");
  const std::string base = dir_.Path() + "/";
  EXPECT_EQ(ResolvePathCase(base + "data.txt"), base + "data.txt");
  EXPECT_EQ(ResolvePathCase(base + "Data.txt"), base + "Data.txt");
  // No exact match exists, so byte order decides: "A" (0x41) sorts before "a" (0x61), which puts
  // "DATA.txt" first. The result therefore does not depend on the order in which the folder is
  // listed.
  EXPECT_EQ(ResolvePathCase(base + "dATA.TXT"), base + "DATA.txt");
}

TEST_F(PathsFileTest, ResolvePathCaseFoldsOnlyAsciiLetters) {
  dir_.Write("caf\xE9.txt", "x");
  const std::string base = dir_.Path() + "/";
  EXPECT_EQ(ResolvePathCase(base + "CAF\xE9.TXT"), base + "caf\xE9.txt");
  // 0xC9 and 0xE9 differ by 0x20 just like "A" and "a", but lie outside ASCII, so they must not
  // match and the input comes back unchanged.
  EXPECT_EQ(ResolvePathCase(base + "CAF\xC9.TXT"), base + "CAF\xC9.TXT");
}

TEST_F(PathsFileTest, ResolveInputPathResolvesThenCanonicalisesThenMatchesCase) {
  dir_.Write("Chat/Dialog.txt", "x");
  // The order matters: "sub" does not exist, so matching case before removing "sub/.." would stop
  // there and leave "dialog.TXT" as typed.
  EXPECT_EQ(ResolveInputPath(dir_.Path() + "\\", ".\\CHAT\\sub\\..\\dialog.TXT"), dir_.File("Chat/Dialog.txt"));
}

TEST_F(PathsFileTest, ForceDirectoriesReusesAFolderDifferingInCase) {
  ASSERT_EQ(::mkdir(dir_.File("chat").c_str(), 0755), 0);
  EXPECT_TRUE(ForceDirectories(dir_.File("Chat/new/deeper/")));
  EXPECT_TRUE(DirectoryExists(dir_.File("chat/new/deeper")));
  // DirectoryExists compares the exact spelling, so this proves that no second folder was made
  // beside "chat".
  EXPECT_FALSE(DirectoryExists(dir_.File("Chat")));
  EXPECT_FALSE(ForceDirectories("  "));
  dir_.Write("file", "x");
  // A plain file stands where a folder is needed, so nothing can be created below it.
  EXPECT_FALSE(ForceDirectories(dir_.File("file/sub")));
}

TEST_F(PathsFileTest, DeleteFileRefusesFoldersAndReadOnlyFilesAndKeepsLinkTargets) {
  std::string target = dir_.Write("target.txt", "keep");
  std::string link = dir_.File("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(DeleteFile(link));
  EXPECT_TRUE(FileExists(target));

  std::string locked = dir_.Write("locked.txt", "x");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  // Linux lets a file be unlinked whenever its folder is writable, whatever the file's own mode,
  // so the refusal has to come from a check in DeleteFile.
  EXPECT_FALSE(DeleteFile(locked));
  EXPECT_TRUE(FileExists(locked));

  ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0755), 0);
  EXPECT_FALSE(DeleteFile(dir_.File("sub")));
  EXPECT_TRUE(DirectoryExists(dir_.File("sub")));
  EXPECT_FALSE(DeleteFile(dir_.File("missing")));
  EXPECT_TRUE(DeleteFile(target));
  EXPECT_FALSE(FileExists(target));
}

TEST_F(PathsFileTest, RenameFileNeverReplaces) {
  std::string a = dir_.Write("a.txt", "A");
  std::string b = dir_.Write("b.txt", "B");
  // POSIX rename silently replaces an existing file; both contents are read back to show that
  // neither was touched.
  EXPECT_FALSE(RenameFile(a, b));
  EXPECT_EQ(dir_.Read("a.txt"), "A");
  EXPECT_EQ(dir_.Read("b.txt"), "B");
  EXPECT_TRUE(RenameFile(a, dir_.File("c.txt")));
  EXPECT_EQ(dir_.Read("c.txt"), "A");
  EXPECT_FALSE(dir_.Exists("a.txt"));
  // A plain rename would replace an empty folder.
  ASSERT_EQ(::mkdir(dir_.File("Script").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir_.File("User").c_str(), 0755), 0);
  EXPECT_FALSE(RenameFile(dir_.File("Script"), dir_.File("User")));
  EXPECT_TRUE(DirectoryExists(dir_.File("Script")));
}

TEST_F(PathsFileTest, FileVersionOfMissingOrNonObjectFilesIsEmpty) {
  EXPECT_EQ(GetFileVersionText(dir_.File("qvDLLSQL.dll")), "");
  // An existing file that is not a loadable object, like a folder in its place, must give an empty
  // text and not an error.
  dir_.Write("qvDLLSQL.dll", "MZ not an ELF object");
  EXPECT_EQ(GetFileVersionText(dir_.File("qvDLLSQL.dll")), "");
  EXPECT_EQ(GetFileVersionText(dir_.Path()), "");
}

// Builds two small shared objects with the machine's C compiler: one exporting
// the version function, one without it.
TEST_F(PathsFileTest, FileVersionOfASharedObject) {
  // Compiled as C, the function keeps its plain symbol name; C++ would mangle it and the lookup by
  // name would miss it.
  dir_.Write("with.c", "const char* qvFileVersion(void) { return \"1.0.3.7\"; }\n");
  dir_.Write("without.c", "int qvSomethingElse(void) { return 1; }\n");
  std::string cmd = "cd '" + dir_.Path() + "' && cc -shared -fPIC -o with.so with.c >/dev/null 2>&1" +
                    " && cc -shared -fPIC -o without.so without.c >/dev/null 2>&1";
  // Without a working compiler the fixtures cannot exist, so the test is skipped instead of
  // failing. The "cd" runs in the child shell and leaves the test's own working folder alone.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no C compiler to build the fixture objects";
  EXPECT_EQ(GetFileVersionText(dir_.File("with.so")), "1.0.3.7");
  EXPECT_EQ(GetFileVersionText(dir_.File("without.so")), "");
}

}  // namespace
}  // namespace paths_test
}  // namespace qv
