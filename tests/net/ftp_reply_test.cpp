// Taking FTP server replies apart: lines in the fixed buffer, codes, the
// passive address, time stamps, folders, checksums, features and listings.
#include "net/ftp_reply.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/dates.h"

namespace qv {
namespace ftp_reply_test {
namespace {

// Copies the bytes straight into the buffer's own free area, then commits them so that they count
// as held. The size check has to come first, since memcpy would otherwise run past that area. A
// failed ASSERT_LE leaves only this helper; the calling test goes on.
void Feed(TFtpLineBuffer& buffer, const std::string& bytes) {
  int room = 0;
  char* area = buffer.FreeArea(room);
  ASSERT_LE(static_cast<int>(bytes.size()), room);
  std::memcpy(area, bytes.data(), bytes.size());
  buffer.Commit(static_cast<int>(bytes.size()));
}

// Takes lines until NextLine finds no complete one. An unfinished tail stays in the buffer, which
// the check of Count afterwards relies on.
std::vector<std::string> Lines(TFtpLineBuffer& buffer, bool acceptLF) {
  std::vector<std::string> lines;
  std::string line;
  while (buffer.NextLine(acceptLF, line)) lines.push_back(line);
  return lines;
}

TEST(FtpLineBufferTest, LinesEndAtCrLfOrAtABareLfWhenAccepted) {
  struct Case {
    std::string bytes;
    bool acceptLF;
    std::vector<std::string> lines;
    int left;  // bytes still waiting for their line end
  };
  // Without acceptLF a lone LF is ordinary data: the second case leaves all 10 bytes waiting, and
  // the last yields one line with the LF inside it. Where two CRs stand before the LF, both are
  // dropped.
  const Case cases[] = {
      {"220 ready\r\n", false, {"220 ready"}, 0},
      {"220 ready\n", false, {}, 10},
      {"220 ready\n", true, {"220 ready"}, 0},
      {"230-a\r\n230-b\r\n230 c\r\n", true, {"230-a", "230-b", "230 c"}, 0},
      {"150 x\r\n226 do", true, {"150 x"}, 6},
      {"211 a\r\r\n", true, {"211 a"}, 0},
      {"a\nb\r\n", false, {"a\nb"}, 0},
  };
  for (const Case& c : cases) {
    TFtpLineBuffer buffer;
    Feed(buffer, c.bytes);
    EXPECT_EQ(Lines(buffer, c.acceptLF), c.lines) << c.bytes;
    EXPECT_EQ(buffer.Count(), c.left) << c.bytes;
  }
}

TEST(FtpLineBufferTest, AFullBufferWithoutALineEndIsToldApart) {
  TFtpLineBuffer buffer;
  Feed(buffer, std::string(TFtpLineBuffer::kHeld - 1, 'x'));
  // One byte of room is left, so the next read could still bring the line end. Only when that byte
  // is taken too can no line ever complete.
  EXPECT_FALSE(buffer.Full(true));
  Feed(buffer, "x");
  int room = -1;
  buffer.FreeArea(room);
  EXPECT_EQ(room, 0);  // never more than 4,095 bytes held
  EXPECT_TRUE(buffer.Full(true));
  // A full buffer whose last byte ends a line is not stuck.
  TFtpLineBuffer ending;
  Feed(ending, std::string(TFtpLineBuffer::kHeld - 1, 'y') + "\n");
  // Full depends on the same LF rule as NextLine: the final LF follows a y, not a CR, so it ends a
  // line only when bare LFs are accepted.
  EXPECT_FALSE(ending.Full(true));
  EXPECT_TRUE(ending.Full(false));
}

TEST(FtpReplyTest, CodesAndFinalLines) {
  struct Case {
    std::string line;
    bool coded;
    int code;
    bool final;
  };
  // A hyphen after the digits marks a line with more to follow; a space or the end of the text
  // marks the final one. The digits must start the line, and a code too long to hold stops at
  // 999999999 instead of overflowing.
  const Case cases[] = {
      {"220 ready", true, 220, true},   {"230-welcome", true, 230, false}, {"226", true, 226, true},
      {" 211 x", false, 0, false},      {"", false, 0, false},             {"abc", false, 0, false},
      {"99999999999999 x", true, 999999999, true},
  };
  for (const Case& c : cases) {
    // Both start at values that the uncoded cases do not expect, so those cases also prove that
    // code and final are written when the answer is false.
    int code = -1;
    bool final = true;
    EXPECT_EQ(FtpReplyCode(c.line, code, final), c.coded) << c.line;
    EXPECT_EQ(code, c.code) << c.line;
    EXPECT_EQ(final, c.final) << c.line;
  }
}

TEST(FtpReplyTest, PassiveAddressNeedsSixNumbers) {
  struct Case {
    std::string reply;
    bool ok;
    std::string address;
    int port;
  };
  // The port is the fifth number times 256 plus the sixth: 195 * 256 + 80 = 50000. Spaces after
  // the commas are allowed, but the parentheses are required and a port byte above 255 fails the
  // whole reply.
  const Case cases[] = {
      {"227 Entering Passive Mode (127,0,0,1,195,80).", true, "127.0.0.1", 195 * 256 + 80},
      {"227 =(10, 1, 2, 3, 0, 21)", true, "10.1.2.3", 21},
      {"227 Entering Passive Mode (127,0,0,1,195)", false, "", 0},
      {"227 Entering Passive Mode 127,0,0,1,195,80", false, "", 0},
      {"227 (127,0,0,1,256,1)", false, "", 0},
      {"227 (127,0,0,1,1,1234)", false, "", 0},
      {"227 (", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string address;
    int port = 0;
    EXPECT_EQ(ParsePasvReply(c.reply, address, port), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.reply;
      EXPECT_EQ(port, c.port) << c.reply;
    }
  }
}

TEST(FtpReplyTest, ModificationTimes) {
  struct Case {
    std::string text;
    TDateTime expected;
  };
  // Failures come back as two values. Too short a text, or a month or day outside its plain range,
  // gives 0; a date that passes those ranges but does not exist, an hour of 24 or a stray
  // character gives -1.
  const Case cases[] = {
      {"20050131235959", EncodeDateTime(2005, 1, 31, 23, 59, 59, 0)},
      {"20050131235959.250", EncodeDateTime(2005, 1, 31, 23, 59, 59, 250)},
      {"20051331235959", 0},        // month 13
      {"20050031235959", 0},        // month 0
      {"20050132000000", 0},        // day 32
      {"20050231000000", -1},       // 31 February
      {"20050131245959", -1},       // hour 24
      {"2005013123595", 0},         // too short
      {"2005x131235959", -1},       // not digits
      {"20050131235959.2x0", -1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseMdtmTime(c.text), c.expected) << c.text;
}

TEST(FtpReplyTest, ResultsCarriedByReplies) {
  EXPECT_EQ(ParseSizeReply("213 123456"), 123456);
  EXPECT_EQ(ParseSizeReply("213 "), 0);
  // A size beyond 64 bits stops at the largest value rather than wrapping round to a wrong or
  // negative one.
  EXPECT_EQ(ParseSizeReply("213 99999999999999999999999"), INT64_MAX);
  // A doubled quote inside the name stands for one quote. Of the three at the end, the first two
  // give the quote after b and the third closes the name.
  EXPECT_EQ(ExtractQuotedDir("257 \"/pub/a \"\"b\"\"\" is current"), "/pub/a \"b\"");
  EXPECT_EQ(ExtractQuotedDir("250 CWD ok"), "");
  EXPECT_EQ(ExtractQuotedDir("257 \"/open"), "/open");
  EXPECT_EQ(WordAfterCode("213 20050131235959"), "20050131235959");
  // The same two strings serve all three calls, so the last check also shows that an old md5 is
  // cleared when the reply carries none.
  std::string file, md5;
  ParseMd5Reply("251 \"my file.txt\" 0123abcd", file, md5);
  EXPECT_EQ(file, "my file.txt");
  EXPECT_EQ(md5, "0123abcd");
  ParseMd5Reply("251 a.txt ffee", file, md5);
  EXPECT_EQ(file, "a.txt");
  EXPECT_EQ(md5, "ffee");
  ParseMd5Reply("251 \"unclosed", file, md5);
  EXPECT_EQ(file, "unclosed");
  EXPECT_EQ(md5, "");
}

TEST(FtpReplyTest, FeaturesOfAFeatAnswer) {
  // Each line adds its bit to what earlier lines set, so features must start at 0.
  TFtpFeatures features = 0;
  std::string facts;
  for (const char* line : {"211-Features:", " MDTM", " SIZE", " REST STREAM", " MLST type*;size*;modify*;",
                           " MFMT", " UTF8", "211 End"})
    ScanFeatLine(line, features, facts);
  EXPECT_EQ(features, ftpFeatMdtm | ftpFeatSize | ftpFeatRestStream | ftpFeatMlst | ftpFeatMfmt);
  EXPECT_EQ(facts, "type*;size*;modify*;");
  // The facts text is replaced, not appended to, and is cut at 99 characters however long the
  // server's line is.
  ScanFeatLine(" MLST " + std::string(300, 'f'), features, facts);
  EXPECT_EQ(facts.size(), 99u);
}

TEST(FtpReplyTest, ListingBlocksAreCutAtRunsOfLineEnds) {
  // The CR LF pairs around the blank line count as one cut, so no empty entry appears, and the
  // last piece is returned although no line end follows it.
  const std::string block = "-rw 1 a.txt\r\n\r\ndrwx 2 sub\nlast-piece";
  EXPECT_EQ(SplitDisplayBlock(block.data(), static_cast<int>(block.size())),
            (std::vector<std::string>{"-rw 1 a.txt", "drwx 2 sub", "last-piece"}));
  EXPECT_TRUE(SplitDisplayBlock("\r\n\r\n", 4).empty());
}

}  // namespace
}  // namespace ftp_reply_test
}  // namespace qv
