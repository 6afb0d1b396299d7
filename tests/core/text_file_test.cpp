/*
 * Checks how file bytes become single-byte text and back. DecodeTextFile drops a UTF-8 mark or
 * refuses wide and NUL-bearing data, EncodeTextFile is its inverse, and LineOfOffset supplies the
 * line numbers used in messages. ReadTextFile puts file checks and a size limit in front of that,
 * and TStringList loads and saves by the same rules. Throughout, a refusal must leave the caller's
 * data as it was.
 */
#include "core/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "core/exceptions.h"
#include "core/string_list.h"
#include "support/temp_dir.h"

namespace qv {
namespace text_file_test {
namespace {

using namespace std::string_literals;

TEST(DecodeTextFileTest, SkipsAUtf8MarkAndRefusesWhatIsNoSingleByteText) {
  struct Case {
    std::string bytes;
    bool text;
    std::string result;   // the readied bytes, for text
    std::string problem;  // for the rest
  };
  const Case cases[] = {
      {"", true, "", ""},
      {"a\r\nb", true, "a\r\nb", ""},
      {"\xEF\xBB\xBF" "admin=x\r\n", true, "admin=x\r\n", ""},
      {"\xEF\xBB\xBF", true, "", ""},
      {"\xEF\xBB" "x", true, "\xEF\xBB" "x", ""},           // no whole mark: Windows-1252 text
      {"x\xEF\xBB\xBF", true, "x\xEF\xBB\xBF", ""},         // a mark only counts at the start
      {"\xFF\xFE" "a\0b\0"s, false, "", "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
      {"\xFE\xFF\0a"s, false, "", "holds UTF-16 text (byte-order mark FE FF), not single-byte text"},
      {"\xFF\xFE\0\0a\0\0\0"s, false, "", "holds UTF-32 text (byte-order mark FF FE 00 00), not single-byte text"},
      {"\0\0\xFE\xFF"s, false, "", "holds UTF-32 text (byte-order mark 00 00 FE FF), not single-byte text"},
      {"a\0\0\0"s, false, "", "holds a NUL byte in line 1, so it is no text"},
      {"one\r\ntwo\rthree\nfo\0ur"s, false, "", "holds a NUL byte in line 4, so it is no text"},
      {"\xEF\xBB\xBF" "a\r\n\0"s, false, "", "holds a NUL byte in line 2, so it is no text"},
  };
  for (const Case& c : cases) {
    // Decoding works in place, so each case gets its own copy to compare with the original.
    std::string bytes = c.bytes, problem;
    EXPECT_EQ(DecodeTextFile(bytes, &problem), c.text) << c.bytes;
    if (c.text) {
      EXPECT_EQ(bytes, c.result);
    } else {
      EXPECT_EQ(bytes, c.bytes) << "refused bytes stay as they were";
      EXPECT_EQ(problem, c.problem);
    }
  }
}

// What a writer makes of a text reads back as that text, also when the text
// itself begins with bytes a reader takes for a mark; other texts are written
// byte for byte as before.
TEST(EncodeTextFileTest, EveryTextReadsBackAsItWasWritten) {
  struct Case {
    std::string text;
    std::string written;
  };
  // One UTF-8 mark is put in front only where the text starts with bytes the reader would take for
  // a mark. The reader strips exactly one, so two marks on disk read back as one. The literals are
  // split because a hex escape would swallow a following letter such as "a".
  const Case cases[] = {
      {"", ""},
      {"admin=x\r\n", "admin=x\r\n"},
      {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
      {"\xEF\xBB" "x", "\xEF\xBB" "x"},
      {"\xEF\xBB\xBF" "=,;\r\n", "\xEF\xBB\xBF\xEF\xBB\xBF" "=,;\r\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "a"},
      {"\xFE\xFF#1\r\n", "\xEF\xBB\xBF\xFE\xFF#1\r\n"},
      {"\xFF\xFE" "a", "\xEF\xBB\xBF\xFF\xFE" "a"},
  };
  for (const Case& c : cases) {
    std::string bytes = EncodeTextFile(c.text);
    // Compared before the next call, which changes bytes.
    EXPECT_EQ(bytes, c.written) << c.text;
    EXPECT_TRUE(DecodeTextFile(bytes)) << c.text;
    EXPECT_EQ(bytes, c.text);
  }
}

TEST(EncodeTextFileTest, AListWhoseFirstLineLooksLikeAMarkIsSavedAndReadBack) {
  qvtest::TempDir dir;
  // Without the extra mark in the file, the first and last of these would be refused as UTF-16,
  // and the middle one would lose its first three bytes.
  for (const std::string first : {"\xFE\xFF#1", "\xEF\xBB\xBF" "admin", "\xFF\xFE"}) {
    TStringList lines;
    lines.Add(first);
    lines.Add("second");
    lines.SaveToFile(dir.File("list.txt"));
    TStringList read;
    read.LoadFromFile(dir.File("list.txt"));
    ASSERT_EQ(read.Count(), 2) << first;
    EXPECT_EQ(read[0], first);
    EXPECT_EQ(read[1], "second");
  }
}

TEST(DecodeTextFileTest, LinesAreCountedAsTheListSplitsThem) {
  const std::string text = "a\r\nb\n\nc\rd";
  TStringList lines;
  lines.SetText(text);
  ASSERT_EQ(lines.Count(), 5);
  EXPECT_EQ(LineOfOffset(text, text.find('a')), 1);
  EXPECT_EQ(LineOfOffset(text, text.find('b')), 2);
  EXPECT_EQ(LineOfOffset(text, text.find('c')), 4);
  EXPECT_EQ(LineOfOffset(text, text.find('d')), 5);
  EXPECT_EQ(LineOfOffset(text, 1), 1) << "the CR of a CR LF still belongs to its line";
}

TEST(ReadTextFileTest, NamesWhyAFileCannotBeRead) {
  qvtest::TempDir dir;
  dir.Write("ok.txt", "\xEF\xBB\xBF" "one\r\ntwo\r\n");
  dir.Write("wide.txt", "\xFF\xFE" "o\0n\0e\0"s);
  dir.Write("big.txt", std::string(100, 'x'));
  dir.Write("folder/inside.txt", "x");
  // Opening a pipe that has no writer normally blocks, so the reader must find out what it is
  // without waiting on it.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int error;
    std::string problem;
  };
  // The limit of 50 bytes refuses big.txt. /dev/zero never ends, so it has to be refused for its
  // kind. A path that runs through a regular file gives another error code than a missing file,
  // but the same words.
  const Case cases[] = {
      {dir.File("wide.txt"), EILSEQ, "holds UTF-16 text (byte-order mark FF FE), not single-byte text"},
      {dir.File("big.txt"), EFBIG, "holds more than the 50 bytes allowed"},
      {dir.File("folder"), EISDIR, "is a folder"},
      {dir.File("pipe"), ENODEV, "is not a regular file"},
      {"/dev/zero", ENODEV, "is not a regular file"},
      {dir.File("missing.txt"), ENOENT, "does not exist"},
      {dir.File("ok.txt/below"), ENOTDIR, "does not exist"},
  };
  for (const Case& c : cases) {
    // The preset text shows that a failed read does not even clear the output.
    std::string text = "untouched", problem;
    int error = 0;
    EXPECT_FALSE(ReadTextFile(c.path, text, &problem, 50, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(problem, c.problem) << c.path;
    EXPECT_EQ(text, "untouched");
  }
  std::string text;
  // Starts at -1 to show that success writes 0. The null problem pointer shows that the reason is
  // optional.
  int error = -1;
  ASSERT_TRUE(ReadTextFile(dir.File("ok.txt"), text, nullptr, 50, &error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(text, "one\r\ntwo\r\n");
}

TEST(ReadTextFileTest, ListsLoadTheirFirstEntryBehindAMarkAndRefuseWideText) {
  qvtest::TempDir dir;
  TStringList list;
  list.LoadFromFile(dir.Write("names.wej", "\xEF\xBB\xBF#1002=*\r\n$%22Visitor%22=*\r\n"));
  ASSERT_EQ(list.Count(), 2);
  // If the mark stayed, it would be part of the first name and this lookup would miss.
  EXPECT_EQ(list.IndexOfName("#1002"), 0);
  // A failed load names the file and why, and keeps what the list held.
  const std::string wide = dir.Write("wide.wej", "\xFF\xFE#\0" "1\0=\0*\0"s);
  // Caught by hand because the wording is checked, not only the type.
  try {
    list.LoadFromFile(wide);
    ADD_FAILURE() << "a UTF-16 file was read";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open file \"" + wide + "\": holds UTF-16 text (byte-order mark FF FE), not single-byte text");
  }
  EXPECT_EQ(list.Count(), 2);
  // Ten bytes against a limit of nine: the load fails and the two earlier lines stay.
  EXPECT_THROW(list.LoadFromFile(dir.Write("long.txt", "0123456789"), 9), EFOpenError);
  EXPECT_EQ(list.Count(), 2);
  std::string problem;
  // This call reports a refusal by its result and the reason text, where loading a file throws.
  EXPECT_FALSE(list.SetFileText("a\r\n\0"s, &problem));
  EXPECT_EQ(problem, "holds a NUL byte in line 2, so it is no text");
  EXPECT_TRUE(list.SetFileText("\xEF\xBB\xBF" "admin=secret,Administrator\r\nbob=pw2,User"));
  EXPECT_EQ(list.Values("admin"), "secret,Administrator");
}

}  // namespace
}  // namespace text_file_test
}  // namespace qv
