// Mail header lines and the address parsers.
#include "net/mail_headers.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "net/winsock.h"

namespace qv {
namespace mail_headers_test {
namespace {

// Copies the list into a vector, which EXPECT_EQ can compare whole and print on a mismatch.
std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Each address gets a line of its own: the first carries the header name, the later ones start
// with a tab, and a semicolon is written as a comma. Empty items vanish, an unclosed quote runs to
// the end of the text, and a blank text gives no line at all instead of an empty header.
TEST(MailHeadersTest, FoldAddressHeaderCutsOutsideQuotesOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a@x, \"Doe, John\" <j@x>; c@x", {"To: a@x,", "\t\"Doe, John\" <j@x>,", "\tc@x"}},
      {"a@x;", {"To: a@x,"}},  // a text ending in a separator leaves a final ","
      {"a@x,, ;b@x", {"To: a@x,", "\tb@x"}},
      {"  ", {}},
      {"\"unclosed, quote", {"To: \"unclosed, quote"}},
  };
  for (const Case& c : cases) {
    TStringList lines;
    FoldAddressHeader(lines, "To: ", c.text);
    EXPECT_EQ(Lines(lines), c.lines) << c.text;
  }
}

// Without angle brackets the part after the blank is the address if it holds an "@"; a lone word
// without one is a name. Quotes around the name are taken off, and a missing ">" is tolerated.
TEST(MailHeadersTest, SplitAddressTakesNameAndAddressApart) {
  struct Case {
    std::string text, name, address;
  } cases[] = {
      {"John Doe <jd@x.org>", "John Doe", "jd@x.org"},
      {"jd@x.org", "", "jd@x.org"},
      {"John jd@x.org", "John", "jd@x.org"},
      {"\"Doe, John\" <jd@x.org>", "Doe, John", "jd@x.org"},
      {"'Jo' jd@x.org", "Jo", "jd@x.org"},
      {"  <jd@x.org", "", "jd@x.org"},
      {"", "", ""},
      {"John", "John", ""},
      // A line break is no blank: the address is refused whole, not cut into a command.
      {"b@x\r\nDATA", "", "b@x\r\nDATA"},
  };
  for (const Case& c : cases) {
    std::string name, address;
    SplitAddress(c.text, name, address);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

// Entries already in the list stay in front, an empty text adds nothing, and a piece keeps its
// quotes and brackets. The semicolon inside "Doe; J" does not split it.
TEST(MailHeadersTest, AddRecipientsAppendsEveryPieceOfTheThreeTexts) {
  TStringList recipients;
  recipients.Add("old@x");
  AddRecipients(recipients, "a@x, b@x", "", "\"Doe; J\" <c@x>;d@x");
  EXPECT_EQ(Lines(recipients), (std::vector<std::string>{"old@x", "a@x", "b@x", "\"Doe; J\" <c@x>", "d@x"}));
}

TEST(MailHeadersTest, TheDateIsWrittenInGmtFromTheClocksZone) {
  ManualClock clock(EncodeDateTime(2004, 3, 5, 9, 0, 0, 0), 1.0);
  ScopedClock scope(clock);
  EXPECT_DOUBLE_EQ(TimeZoneBias() * 24.0, -1.0);
  // Local time is 10:00 at UTC+1, and adding the bias of -1 hour gives 09:00.
  EXPECT_EQ(FormatMailDate(LocalNow()), "Fri, 5 Mar 2004 09:00:00 GMT");
  clock.SetLocalOffsetHours(-5.5);
  // At UTC-5:30 the bias is +5.5 hours, so 20:00 on 31 December becomes 01:30 on the next day, in
  // the next year.
  EXPECT_EQ(FormatMailDate(EncodeDateTime(2004, 12, 31, 20, 0, 0, 0)), "Sat, 1 Jan 2005 01:30:00 GMT");
}

TEST(MailHeadersTest, HeaderLinesComeInTheirOrder) {
  ManualClock clock(EncodeDateTime(2004, 3, 5, 9, 0, 0, 0), 1.0);
  ScopedClock scope(clock);
  TMailHeaderValues v;
  v.ReplyTo = "r@x";
  v.ReturnPath = "<bounce@x>";
  v.From = "Bot <bot@x>";
  v.To = "a@x;b@x";
  v.Cc = "c@x";
  v.Subject = "Hi";
  v.CharSet = "iso-8859-1";
  v.ContentTypeText = "text/plain";
  v.Priority = smtpPriorityHigh;
  // The receipt line has no address of its own here: it takes the From text, and so does the
  // Sender line because Sender was left empty.
  v.ConfirmReceipt = true;
  TStringList lines;
  std::string id;
  BuildMailHeaderLines(v, lines, id);
  EXPECT_EQ(Lines(lines), (std::vector<std::string>{
                              "Reply-To: r@x",
                              "Return-Path: <bounce@x>",
                              "From: Bot <bot@x>",
                              "To: a@x,",
                              "\tb@x",
                              "Cc: c@x",
                              "Subject: Hi",
                              "Sender: Bot <bot@x>",
                              "Mime-Version: 1.0",
                              "Content-Type: text/plain; charset=\"iso-8859-1\"",
                              "Date: Fri, 5 Mar 2004 09:00:00 GMT",
                              "X-Priority: 2",
                              "Priority: urgent",
                              "X-MSMail-Priority: High",
                              "Message-ID: <" + id + ">",
                              "Disposition-Notification-To: Bot <bot@x>",
                              "X-Mailer: qv SMTP Component V2.48",
                          }));
  // 17 digits of UTC, ".", four 4-digit hex numbers, "@" and the host.
  ASSERT_GT(id.size(), 35u);
  // 8 digits of date, 6 of time and 3 of milliseconds put the "." at index 17. The 16 hex digits
  // fill 18 to 33, so the first other character is the "@" at 34.
  EXPECT_EQ(id.substr(0, 18), "20040305090000000.");
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 18), 34u);
  EXPECT_EQ(id.substr(34), "@" + LocalHostName());
}

TEST(MailHeadersTest, WithoutSenderAndFromThereIsNoSenderLine) {
  TMailHeaderValues v;
  // A Sender of blanks counts as empty, and with From empty too there is nothing to fall back on.
  v.Sender = "  ";
  v.Priority = smtpPriorityLowest;
  TStringList lines;
  std::string id;
  BuildMailHeaderLines(v, lines, id);
  for (const std::string& line : Lines(lines)) {
    // rfind with position 0 looks at the start of the line only, so 0 would mean that the line has
    // this prefix.
    EXPECT_NE(line.rfind("Sender:", 0), 0u) << line;
    EXPECT_NE(line.rfind("From:", 0), 0u) << line;
  }
  EXPECT_NE(lines.IndexOf("Priority: non-urgent"), -1);
  EXPECT_NE(lines.IndexOf("X-MSMail-Priority: Low"), -1);
}

TEST(MailHeadersTest, LineBreaksInValuesBecomeBlanks) {
  TMailHeaderValues v;
  v.Subject = "Hi\r\nBcc: x@y";
  v.From = "a@x\nX-Evil: 1";
  v.To = "b@x\r\n\r\nbody";
  TStringList lines;
  std::string id;
  BuildMailHeaderLines(v, lines, id);
  for (const std::string& line : Lines(lines)) EXPECT_FALSE(HasLineBreak(line)) << line;
  // CR and LF are replaced one by one, so "\r\n" leaves two blanks while the single "\n" in From
  // leaves one.
  EXPECT_NE(lines.IndexOf("Subject: Hi  Bcc: x@y"), -1);
  EXPECT_NE(lines.IndexOf("From: a@x X-Evil: 1"), -1);
}

TEST(MailHeadersTest, OneLineTextBlanksEveryControlButTheTab) {
  // The text with a zero byte is built with its length, 3 + 1 + 4 = 8, because a plain literal
  // would end at the zero. Of an escape sequence only the escape byte is blanked; its printable
  // rest stays.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\tb", "a\tb"},
      {"a\r\nb", "a  b"},
      {std::string("nul\0here", 8), "nul here"},
      {"esc\x1b[2Jclear", "esc [2Jclear"},
      {"bell\a del\x7f", "bell  del "},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(OneLineText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace mail_headers_test
}  // namespace qv
