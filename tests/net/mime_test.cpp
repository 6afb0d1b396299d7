// MIME helpers and the login digests.
#include "net/mime.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "net/mail_digest.h"
#include "support/temp_dir.h"

namespace qv {
namespace mime_test {
namespace {

// Serves a string held in memory, so the encoder can be tested without a file. Each Read hands
// over at most count bytes and advances pos_; once the string is used up it returns 0.
class BytesStream : public TMimeStream {
 public:
  explicit BytesStream(std::string bytes) : bytes_(std::move(bytes)) {}
  int Read(char* buffer, int count) override {
    // n never exceeds the bytes left, so pos_ cannot pass the end and the unsigned subtraction
    // cannot wrap.
    const int n = std::min<int>(count, static_cast<int>(bytes_.size() - pos_));
    bytes_.copy(buffer, static_cast<std::size_t>(n), pos_);
    pos_ += static_cast<std::size_t>(n);
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// The cases fix three rules: letter case is ignored, the last extension decides (".gz", not
// ".tar"), and a dot in a folder name does not count as one.
TEST(MimeTest, ContentTypesByExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"page.HTM", "text/html"},       {"a/b.html", "text/html"},
      {"x.gif", "image/gif"},          {"x.Bmp", "image/bmp"},
      {"x.jpg", "image/jpeg"},         {"x.JPEG", "image/jpeg"},
      {"notes.txt", "text/plain"},     {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"}, {"dir.txt/data", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentTypeForFile(c.first), c.second) << c.first;
}

TEST(MimeTest, Base64RoundTripsAndPads) {
  // "f" is 0x66, bits 011001 10; filled up with zeros they give 25 and 32, "Zg", and two "="
  // complete the group. The binary case passes its length 3 because its first byte is a NUL, where
  // a plain literal would end.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\x10", 3), "AP8Q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64Text(c.first), c.second);
    EXPECT_EQ(DecodeBase64Text(c.second), c.first);
  }
}

// Each character carries six bits and only whole bytes come out: three characters give 18 bits and
// so two bytes, two give one. In "Zm*vYmFy" the "v" after the star is lost, while "YmFy" still
// decodes to "bar".
TEST(MimeTest, DecodingStopsAGroupAtPaddingOrAForeignCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9", "fo"},         // a short last group reads as padded
      {"Zg", "f"},
      {"Z", ""},             // one character holds no byte
      {"Zm*vYmFy", "fbar"},  // "*" ends its group's data; the next group goes on
      {"Zm9v====", "foo"},
      {"====", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64Text(c.first), c.second) << c.first;
}

TEST(MimeTest, AttachmentLinesOfOneAndOfFiftyFourBytes) {
  BytesStream one("A");
  bool more = true;
  EXPECT_EQ(EncodeStreamLine(one, more), "QQ==");
  EXPECT_FALSE(more);

  // 54 bytes fill one line of 72; the file then ends with an empty line.
  BytesStream full(std::string(54, 'x'));
  // more is still false from the stream before, so the check for true below shows that the call
  // sets it. A full line leaves it true even with nothing left to read.
  const std::string first = EncodeStreamLine(full, more);
  EXPECT_EQ(first.size(), 72u);
  EXPECT_TRUE(more);
  EXPECT_EQ(EncodeStreamLine(full, more), "");
  EXPECT_FALSE(more);

  // 55 bytes are one full line of 54 plus a single "x", which becomes "eA==" on a line of its own.
  BytesStream longer(std::string(55, 'x'));
  EXPECT_EQ(EncodeStreamLine(longer, more).size(), 72u);
  EXPECT_EQ(EncodeStreamLine(longer, more), "eA==");
  EXPECT_FALSE(more);
}

TEST(MimeTest, AttachmentFilesOpenForReadingOnly) {
  qvtest::TempDir dir;
  const std::string path = dir.Write("a.bin", "abc");
  std::unique_ptr<TMimeStream> stream = OpenAttachmentStream(path, 32);
  bool more = false;
  EXPECT_EQ(EncodeStreamLine(*stream, more), "YWJj");
  // The pointer is taken by reference and emptied, which is what makes the second close harmless.
  CloseAttachmentStream(stream);
  EXPECT_EQ(stream, nullptr);
  CloseAttachmentStream(stream);  // nothing when already closed
  EXPECT_THROW(OpenAttachmentStream(dir.File("missing.bin"), 32), EFOpenError);
}

// CheckAttachmentFile and OpenAttachmentStream must refuse a file for the same reason, so each
// case runs through both.
TEST(MimeTest, AttachmentsAreRegularFilesWithinTheirShareAndRefusalsNameTheFile) {
  qvtest::TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With 50 bytes the limit is tested on both sides: 49 refuses the file, 50 accepts it.
  const std::string small = dir.Write("small.bin", std::string(50, 's'));
  struct Case {
    std::string path;
    std::int64_t maxBytes;
    std::string why;
  } const cases[] = {
      {fifo, -1, "is not a regular file"},  // opened without waiting for a writer
      {"/dev/zero", -1, "is not a regular file"},
      {dir.Path(), -1, "is a folder"},
      {small, 49, "holds more than the 49 bytes allowed"},
  };
  for (const Case& c : cases) {
    std::int64_t size = -1;
    std::string why;
    EXPECT_FALSE(CheckAttachmentFile(c.path, c.maxBytes, size, why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
    // The message is checked as well as the type, so the exception is caught by hand; ADD_FAILURE
    // reports an open that succeeds.
    try {
      OpenAttachmentStream(c.path, 32, c.maxBytes);
      ADD_FAILURE() << c.path << " opened";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.path + "\": " + c.why);
    }
  }
  // Both outputs start with values a success must overwrite: the size becomes 50 and the old
  // reason is cleared.
  std::int64_t size = -1;
  std::string why = "x";
  EXPECT_TRUE(CheckAttachmentFile(small, 50, size, why));
  EXPECT_EQ(size, 50);
  EXPECT_EQ(why, "");
  // A file that grows while it is read brings no more than its share.
  auto stream = OpenAttachmentStream(small, 32, 60);
  EXPECT_EQ(stream->Size(), 50);
  {
    // Appending through a second descriptor makes the file 100 bytes long while the stream, opened
    // with a share of 60, is still in use.
    const int fd = ::open(small.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string more(50, 'g');
    ASSERT_EQ(::write(fd, more.data(), more.size()), 50);
    ::close(fd);
  }
  char buffer[64];
  EXPECT_EQ(stream->Read(buffer, 30), 30);
  EXPECT_EQ(stream->Read(buffer, 30), 30);
  try {
    // Two reads of 30 used up the share exactly. The next one throws instead of returning 0, which
    // would look like a normal end of file.
    stream->Read(buffer, 30);
    ADD_FAILURE() << "read past the share";
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Attachment file \"" + small + "\" holds more than the 60 bytes allowed");
  }
}

TEST(MailDigestTest, HmacVectors) {
  // RFC 2202 test cases 1 and 2, and the CRAM-MD5 example of RFC 2195.
  EXPECT_EQ(HmacMd5Hex(std::string(16, '\x0b'), "Hi There"), "9294727a3638bb1c13f48ef8158bfc9d");
  EXPECT_EQ(HmacMd5Hex("Jefe", "what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738");
  // The key comes first, then the data. The repeated-byte key is as long as the digest: 16 bytes
  // for MD5, 20 for SHA-1.
  EXPECT_EQ(HmacSha1Hex(std::string(20, '\x0b'), "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(HmacSha1Hex("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(HmacMd5Hex("tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
            "b913a602c7eda7a495b4e6e7334d3890");
}

}  // namespace
}  // namespace mime_test
}  // namespace qv
