// The mail queue: mails composed as scripts do, sent to aiosmtpd and to
// scripted peers, read back with Python's email package.
#include "net/mailer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/clock.h"
#include "core/dates.h"
#include "core/paths.h"
#include "net/email.h"
#include "net/mime.h"
#include "net/smtp_client.h"
#include "net/transfer_limits.h"
#include "net_peer.h"
#include "platform/service/event_loop.h"
#include "smtp_peer.h"
#include "support/temp_dir.h"

namespace qv {
namespace mailer_test {
namespace {

using qvtest::SmtpPeer;

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// An empty item ends the whole text, not just itself: c@x after ",," and e@x after the blank item
// are lost. A second call appends to what the first one stored.
TEST(EmailTest, RecipientTextsSplitAtCommasAndSemicolonsUpToAnEmptyItem) {
  TqvEmail mail;
  mail.AddToText("a@x; b@x ,, c@x");
  mail.AddToText(" d@x ,  , e@x");
  EXPECT_EQ(Lines(mail.ToList), (std::vector<std::string>{"a@x", "b@x", "d@x"}));
  mail.AddCcText("");
  EXPECT_EQ(mail.CcList.Count(), 0);
}

TEST(EmailTest, CopiesKeepTheirOwnTimeoutAndClearingKeepsTheServer) {
  TqvEmail mail;
  mail.Host = "smtp.test";
  mail.Timeout = 500;
  mail.Subject = "S";
  mail.AddBccText("b@x");
  TStringList empty;
  mail.SetBodyList(empty);
  // An empty body list does not leave the body empty: it becomes one line holding a single blank.
  EXPECT_EQ(Lines(mail.Body), std::vector<std::string>{" "});
  TqvEmail copy;
  copy.Assign(mail);
  // Assign leaves the timeout alone, so the copy still has the default it was created with and not
  // the 500 of its source.
  EXPECT_EQ(copy.Timeout, TqvEmail::kDefaultTimeoutMs);
  EXPECT_EQ(copy.Host, "smtp.test");
  EXPECT_EQ(Lines(copy.BccList), std::vector<std::string>{"b@x"});
  mail.ClearMessage();
  EXPECT_EQ(mail.Subject, "");
  EXPECT_EQ(mail.BccList.Count() + mail.Body.Count(), 0);
  EXPECT_EQ(mail.Host, "smtp.test");
  // The copy holds its own texts, so clearing the source after Assign does not reach it.
  EXPECT_EQ(copy.Subject, "S");
}

TEST(EmailTest, NewIdsAreFreshDecimalNumbers) {
  TqvEmail a, b;
  NewEmailId(a);
  NewEmailId(b);
  EXPECT_NE(a.Id, b.Id);
  for (const std::string& id : {a.Id, b.Id}) {
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    // The bound keeps an id within a signed 32-bit integer. The digit check before it matters, as
    // stoll throws on a text that does not start with a number.
    EXPECT_LT(std::stoll(id), 2147483646LL);
  }
}

// A mailer on the test's loop at 10:00 local time (UTC+1) on 5 March 2004.
class MailerTest : public ::testing::Test {
 protected:
  MailerTest() : clock_(EncodeDateTime(2004, 3, 5, 9, 0, 0, 0), 1.0), scope_(clock_) {
    loop_.BindToCurrentThread();
    // Each event is checked for the bot name and tag it carries, so any mail a test lets run must
    // have both set to these values, as Mail() and ScriptMailOfBytes() do.
    mailer_.OnEvent = [this](const TqvEmail& mail, const std::string& word) {
      EXPECT_EQ(mail.BotName, "Bot1");
      EXPECT_EQ(mail.Tag, "ActionScript");
      log_.push_back(word + " " + mail.Id);
      words_.push_back(word);
    };
    mailer_.SetFromAddress("bot@qv.test");
    // Logging the server's 221 reply among the result words lets a test see whether a session had
    // ended before the next mail started.
    mailer_.Client().OnDisplay = [this](TCustomSmtpClient&, const std::string& msg) {
      if (msg.rfind("< 221", 0) == 0) log_.push_back("221");
    };
  }

  // Builds a mail that can be sent as it stands, with a numeric host so that no name is looked up.
  // QueueMail stores a copy, so callers may pass Mail(...).get() and let the temporary die at the
  // end of the statement.
  std::unique_ptr<TqvEmail> Mail(const std::string& id, int port) {
    auto mail = std::make_unique<TqvEmail>();
    mail->BotName = "Bot1";
    mail->Tag = "ActionScript";
    mail->Id = id;
    mail->Host = "127.0.0.1";
    mail->Port = port;
    mail->HeloName = "qvbot";
    mail->Subject = "Mail " + id;
    mail->AddToText("a@x");
    mail->SetBodyText("Hello");
    return mail;
  }

  // Ticks and pumps (bounded in real time) until that many result words came.
  bool RunUntilWords(std::size_t count, int limitMs = 8000) {
    // A mail gives two words, MailStart and its outcome, so callers ask for twice the number of
    // mails. The outcome comes before the server's 221, so waiting for IsBusy() to turn false as
    // well lets the session finish before the test looks at the log.
    return qvtest::PumpUntil(
        loop_,
        [&] {
          mailer_.Tick();
          return words_.size() >= count && !mailer_.IsBusy();
        },
        limitMs);
  }

  // The order of these members matters: scope_ is built from clock_, and the mailer is declared
  // after clock and loop so that it is destroyed before them.
  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;
  TqvMailer mailer_;
  // log_ holds each word with its mail id and the 221 replies, for tests of order. words_ holds
  // the bare words, is what RunUntilWords counts, and is cleared by tests that run several rounds.
  std::vector<std::string> log_;
  std::vector<std::string> words_;
};

TEST_F(MailerTest, QueuedCopiesAreCompletedFromTheSettings) {
  qvtest::ScopedResolver resolver;  // "smtp.test" is looked up by the stand-in only
  mailer_.SetHost("smtp.test");
  mailer_.SetUserId("user");
  mailer_.SetReplyTo("reply@qv.test");
  mailer_.SetBccAddress("audit@qv.test");
  mailer_.SetTimeout(3000);
  TqvEmail mail;
  mail.BotName = "Bot1";
  mail.Tag = "ActionScript";
  // Port 0 stands for "not set" and is filled in as 25, as the mail in sending shows below.
  mail.Port = 0;
  mail.AddBccText("own@x");
  EXPECT_TRUE(mailer_.QueueMail(&mail));
  // A null mail is accepted without an error but adds nothing, so the count stays at 1.
  EXPECT_TRUE(mailer_.QueueMail(nullptr));
  EXPECT_EQ(mailer_.QueuedCount(), 1);
  EXPECT_EQ(Lines(mail.BccList), std::vector<std::string>{"own@x"});  // the caller's mail stays as it was
  // Starts at 1 because one copy waits already; the loop fills the queue exactly, and the next
  // mail is refused.
  for (int i = 1; i < TqvMailer::kMaxQueued; ++i) ASSERT_TRUE(mailer_.QueueMail(&mail));
  EXPECT_FALSE(mailer_.QueueMail(&mail));
  EXPECT_EQ(mailer_.Refusal(mail, TqvMailer::kServiceOwner), "1000 mails wait already");
  EXPECT_EQ(mailer_.QueuedCount(), TqvMailer::kMaxQueued);
  // The first copy becomes current when it starts; an unknown host fails its connect.
  mailer_.SendNext();
  // The loop is not pumped after SendNext, so the failed look-up has not been handled and the mail
  // is still current.
  const TqvEmail* sent = mailer_.Current();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->Host, "smtp.test");
  EXPECT_EQ(sent->Port, 25);
  EXPECT_EQ(sent->UserID, "user");
  EXPECT_EQ(sent->FromAddress, "bot@qv.test");
  EXPECT_EQ(sent->ReplyTo, "reply@qv.test");
  // The blind copy address from the settings is added behind the mail's own and does not replace
  // it.
  EXPECT_EQ(Lines(sent->BccList), (std::vector<std::string>{"own@x", "audit@qv.test"}));
  // The 3000 ms set above lie under the smallest timeout the mailer uses, so the mail gets that
  // minimum instead.
  EXPECT_EQ(sent->Timeout, TqvMailer::kMinTimeoutMs);
  mailer_.Abort();
}

// A script's mail to one address with a body of that many bytes.
std::unique_ptr<TqvEmail> ScriptMailOfBytes(std::size_t bodyBytes) {
  auto m = std::make_unique<TqvEmail>();
  m->BotName = "Bot1";
  m->Tag = "ActionScript";
  m->AddToText("a@x");
  m->SetBodyText(std::string(bodyBytes, 'b'));
  return m;
}

// Every queued mail is a copy: a large one sent again and again must not fill
// the memory. One larger than the bound still goes when none waits.
TEST_F(MailerTest, TheMailsWaitingHoldABoundedNumberOfBytes) {
  qvtest::ScopedResolver resolver;
  mailer_.SetHost("smtp.test");
  const auto mail = ScriptMailOfBytes;
  // The body of large alone has the size of the whole bound, so with its other texts the mail is
  // over it. It is taken only because the queue is empty.
  const auto large = mail(TqvMailer::kMaxQueuedBytes), half = mail(TqvMailer::kMaxQueuedBytes / 2), small = mail(5);
  EXPECT_TRUE(mailer_.QueueMail(large.get())) << "alone it goes";
  EXPECT_GT(mailer_.QueuedBytes(), TqvMailer::kMaxQueuedBytes);
  EXPECT_FALSE(mailer_.QueueMail(small.get())) << "behind it nothing fits";
  EXPECT_FALSE(mailer_.QueueMail(small.get(), 3)) << "nor a bot's";
  // FitsShareOf looks at the bot's own share only, and bot 3 has nothing waiting. This tells the
  // two refusals apart, and Refusal names the one that applies.
  EXPECT_TRUE(mailer_.FitsShareOf(*small, 3)) << "the whole bound refuses it, not the bot's share";
  EXPECT_EQ(mailer_.Refusal(*small, 3),
            "the mails waiting would hold more than " + std::to_string(TqvMailer::kMaxQueuedBytes) + " bytes");
  EXPECT_EQ(mailer_.QueuedCount(), 1);
  mailer_.SendNext();  // the large one leaves the queue
  // Only waiting mails are counted: the one being sent has left the sum, which makes room while
  // its session still runs.
  EXPECT_EQ(mailer_.QueuedBytes(), 0u);
  EXPECT_TRUE(mailer_.QueueMail(half.get()));
  // The two bodies together come to the bound at most; the recipients and other texts counted with
  // them carry the sum over it.
  EXPECT_FALSE(mailer_.QueueMail(half.get())) << "two halves and their lines pass the bound";
  EXPECT_TRUE(mailer_.QueueMail(small.get()));
  EXPECT_EQ(mailer_.QueuedCount(), 2);
  EXPECT_LE(mailer_.QueuedBytes(), TqvMailer::kMaxQueuedBytes);
  mailer_.Abort();
}

// One bot's script queueing in a loop fills only its share: the other bots'
// mails and the service's own are still taken, and the share frees as its
// mails leave.
TEST_F(MailerTest, EachBotHasAShareOfTheQueueAndTheServiceTheWholeQueue) {
  qvtest::ScopedResolver resolver;
  mailer_.SetHost("smtp.test");
  TqvEmail mail;
  mail.BotName = "Bot1";
  mail.Tag = "ActionScript";
  mail.AddToText("a@x");
  // The second argument is the owner whose share is charged. Calls without it elsewhere queue for
  // the service.
  for (int i = 0; i < TqvMailer::kMaxQueuedPerOwner; ++i) ASSERT_TRUE(mailer_.QueueMail(&mail, 3));
  EXPECT_FALSE(mailer_.QueueMail(&mail, 3)) << "past its share";
  EXPECT_EQ(mailer_.Refusal(mail, 3), "100 mails of bot Bot1 wait already");
  // Bot 0 has a share of its own, so the same mail is refused for bot 3 and free to go for bot 0;
  // an empty text means no refusal.
  EXPECT_EQ(mailer_.Refusal(mail, 0), "");
  EXPECT_EQ(mailer_.QueueCountOf(3), TqvMailer::kMaxQueuedPerOwner);
  EXPECT_TRUE(mailer_.QueueMail(&mail, 0)) << "another bot's mail";
  EXPECT_EQ(mailer_.QueueCountOf(0), 1);
  for (int i = 0; i < TqvMailer::kMaxQueuedPerOwner; ++i)
    ASSERT_TRUE(mailer_.QueueMail(&mail, TqvMailer::kServiceOwner)) << "the service's own";
  // 100 of bot 3, 1 of bot 0 and 100 of the service make 201, far below the bound for the whole
  // queue, so the refusal above can only come from the share.
  EXPECT_EQ(mailer_.QueuedCount(), 2 * TqvMailer::kMaxQueuedPerOwner + 1);
  mailer_.SendNext();  // bot 3's first leaves the queue
  EXPECT_EQ(mailer_.QueueCountOf(3), TqvMailer::kMaxQueuedPerOwner - 1);
  // One mail left and one place came free: the share counts waiting mails, not those queued over
  // time.
  EXPECT_TRUE(mailer_.QueueMail(&mail, 3));
  mailer_.Abort();
}

// One bot's few large mails take only its share of the bytes: another bot's
// mail is still taken, the service's own are not held to a share, and the
// share frees as the bot's mails leave.
TEST_F(MailerTest, EachBotHasAShareOfTheBytesAndTheServiceTheWholeBound) {
  qvtest::ScopedResolver resolver;
  mailer_.SetHost("smtp.test");
  const auto mail = ScriptMailOfBytes;
  const std::size_t share = TqvMailer::kMaxQueuedBytesPerOwner;
  // The steps below never have much more than two shares waiting. With a share of at most a
  // quarter of the bound, each refusal here is the share's and not that of the whole queue.
  ASSERT_LE(share, TqvMailer::kMaxQueuedBytes / 4);
  const auto large = mail(share), third = mail(share / 3), small = mail(5);
  EXPECT_TRUE(mailer_.QueueMail(large.get(), 3)) << "alone it goes, past the share";
  EXPECT_FALSE(mailer_.FitsShareOf(*small, 3));
  EXPECT_FALSE(mailer_.QueueMail(small.get(), 3)) << "behind it nothing more of its bot's";
  EXPECT_EQ(mailer_.Refusal(*small, 3), "the mails of bot Bot1 waiting would hold more than " +
                                            std::to_string(TqvMailer::kMaxQueuedBytesPerOwner) + " bytes");
  EXPECT_TRUE(mailer_.QueueMail(small.get(), 0)) << "another bot's mail";
  // This mail is larger than a share and others are waiting already, yet it is taken, because
  // mails of the service are held to the whole bound only.
  EXPECT_TRUE(mailer_.QueueMail(large.get())) << "the service's own";
  mailer_.SendNext();  // bot 3's large one leaves the queue
  EXPECT_EQ(mailer_.QueueCountOf(3), 0);
  EXPECT_TRUE(mailer_.QueueMail(third.get(), 3));
  EXPECT_TRUE(mailer_.QueueMail(third.get(), 3));
  // Three bodies of share / 3 come to the share less two bytes at most, so the addresses and other
  // texts of the three mails push the sum past it.
  EXPECT_FALSE(mailer_.QueueMail(third.get(), 3)) << "three thirds and their lines pass the share";
  EXPECT_EQ(mailer_.QueueCountOf(3), 2);
  // The same mail goes in for bot 0 right after bot 3 was refused.
  EXPECT_TRUE(mailer_.QueueMail(third.get(), 0));
  EXPECT_TRUE(mailer_.FitsShareOf(*large, TqvMailer::kServiceOwner));
  mailer_.Abort();
}

// Bots take turns: one bot's mails to a server that holds each one up to its
// time limit delay another bot's mail by one of them at most, not by all.
TEST_F(MailerTest, BotsTakeTurnsAndEachBotsMailsKeepTheirOrder) {
  // Nothing listens on this port, so each connect is refused quickly. The test is about the order
  // of starts, and a failed mail shows that as well as a sent one.
  const int closed = qvtest::ClosedPort();
  for (const char* id : {"a1", "a2", "a3"}) ASSERT_TRUE(mailer_.QueueMail(Mail(id, closed).get(), 3));
  ASSERT_TRUE(mailer_.QueueMail(Mail("b1", closed).get(), 0));
  ASSERT_TRUE(mailer_.QueueMail(Mail("s1", closed).get()));
  ASSERT_TRUE(mailer_.QueueMail(Mail("b2", closed).get(), 0));
  // Six mails with two words each make 12.
  ASSERT_TRUE(RunUntilWords(12)) << ::testing::PrintToString(log_);
  std::vector<std::string> started;
  for (const std::string& line : log_)
    if (line.rfind("MailStart ", 0) == 0) started.push_back(line.substr(10));
  // The first round takes one mail of each owner in the order they first queued: a1, b1, s1. The
  // second has only a2 and b2 left to take, and a3 goes last. Within one owner the order of
  // queueing holds.
  EXPECT_EQ(started, (std::vector<std::string>{"a1", "b1", "s1", "a2", "b2", "a3"}));
  EXPECT_EQ(mailer_.QueuedCount(), 0);
  EXPECT_EQ(mailer_.QueueCountOf(3), 0);
  EXPECT_EQ(mailer_.QueuedBytes(), 0u);
}

TEST_F(MailerTest, TwoMailsQueuedInOneTickGoOutOneAfterTheOther) {
  SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer);
  mailer_.SetBccAddress("audit@qv.test");
  mailer_.SetReplyTo("reply@qv.test");
  auto first = Mail("1", peer.Port());
  first->ToList.Add("\"Doe, B\" <b@x>");
  first->Subject = "First";
  TStringList body;
  // Chosen for the wire format: a lone "." would end the message and a leading "." would lose its
  // dot if they were not doubled when sent, and 1023 characters are one more than the client puts
  // on a line.
  body.SetText(".\n.x\n" + std::string(1023, 'L') + "\nend");
  first->SetBodyList(body);
  mailer_.QueueMail(first.get());
  mailer_.QueueMail(Mail("2", peer.Port()).get());
  ASSERT_TRUE(RunUntilWords(4)) << ::testing::PrintToString(log_);
  // The 221 of the first session stands before MailStart 2, so the second connection waits until
  // the first has closed.
  EXPECT_EQ(log_, (std::vector<std::string>{"MailStart 1", "MailSent 1", "221", "MailStart 2", "MailSent 2", "221"}));
  ASSERT_EQ(peer.MailCount(), 2);

  std::vector<std::string> headers = peer.SummaryField(1, "HEADER ");
  ASSERT_EQ(headers.size(), 10u);
  // The id differs on each run, so the line is kept, its time prefix is checked by itself, and a
  // fixed text takes its place for the comparison of all ten headers.
  const std::string firstId = headers[8];
  EXPECT_EQ(firstId.rfind("Message-ID: <20040305090000000.", 0), 0u) << firstId;
  headers[8] = "Message-ID";
  EXPECT_EQ(headers, (std::vector<std::string>{
                                                  "Reply-To: reply@qv.test",
                                                  "From: bot@qv.test",
                                                  "To: a@x,\t\"Doe, B\" <b@x>",
                                                  "Subject: First",
                                                  "Sender: bot@qv.test",
                                                  "Mime-Version: 1.0",
                                                  "Content-Type: text/plain; charset=\"iso-8859-1\"",
                                                  "Date: Fri, 5 Mar 2004 09:00:00 GMT",
                                                  "Message-ID",
                                                  "X-Mailer: qv SMTP Component V2.48",
                                              }));
  // Different mails, different ids; the client keeps the last one.
  EXPECT_EQ(peer.SummaryField(2, "HEADER Message-ID: "),
            std::vector<std::string>{"<" + mailer_.Client().MessageId() + ">"});
  EXPECT_NE(firstId, "Message-ID: <" + mailer_.Client().MessageId() + ">");
  // The parsed header above has lost the line break of its fold, so the raw text is searched to
  // see that the To line was really cut and continued with a tab.
  EXPECT_NE(peer.Raw(1).find("\r\nTo: a@x,\r\n\t\"Doe, B\" <b@x>\r\n"), std::string::npos);
  // The blind copy is in the envelope only.
  EXPECT_EQ(peer.SummaryField(1, "RCPT "), (std::vector<std::string>{"a@x", "b@x", "audit@qv.test"}));
  // The blind address must appear nowhere in what the message itself carries, neither in a header
  // nor in the body.
  EXPECT_EQ(peer.Raw(1).find("audit@"), std::string::npos);
  // The dots come back single, and the long line arrives as 1022 characters and a line with the
  // remaining one.
  EXPECT_EQ(peer.SummaryField(1, "LINE "),
            (std::vector<std::string>{".", ".x", std::string(1022, 'L'), "L", "end"}));
  EXPECT_EQ(peer.SummaryField(2, "LINE "), std::vector<std::string>{"Hello"});
  EXPECT_EQ(peer.SummaryField(2, "FROM "), std::vector<std::string>{"bot@qv.test"});
}

TEST_F(MailerTest, AttachmentsArriveAsMultipartPartsEqualToTheFiles) {
  SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer);
  qvtest::TempDir dir;
  const std::string text = "Fifty-four bytes of text, exactly this much: 123456789";
  // 54 bytes encode to 54 / 3 * 4 = 72 base64 characters without padding, which is one full line.
  // The boundary check at the end depends on this size.
  ASSERT_EQ(text.size(), 54u);
  std::string binary(100 * 1024, '\0');
  // The odd factor gives 251 different values in each run of 251 bytes, and i / 251 shifts the
  // next run, so all 256 byte values occur, zero, CR and LF among them. A step that treated the
  // file as text would change it.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  TStringList files;
  files.Add(dir.Write("docs/notes.txt", text));
  // The blanks around the path must be trimmed, or the file would not be found.
  files.Add(" " + dir.Write("data.bin", binary) + " ");
  auto mail = Mail("7", peer.Port());
  mail->AddAttachments(files);
  mailer_.QueueMail(mail.get());
  ASSERT_TRUE(RunUntilWords(2)) << ::testing::PrintToString(log_);
  EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", "MailSent"}));
  ASSERT_EQ(peer.MailCount(), 1);
  EXPECT_EQ(peer.SummaryField(1, "TYPE "), std::vector<std::string>{"multipart/mixed"});
  EXPECT_EQ(peer.SummaryField(1, "LINE "), std::vector<std::string>{"Hello"});
  // The type follows the file's extension, and the name is given without its directory:
  // "docs/notes.txt" arrives as notes.txt.
  EXPECT_EQ(peer.SummaryField(1, "PART "),
            (std::vector<std::string>{"1 text/plain notes.txt", "2 application/octet-stream data.bin"}));
  EXPECT_EQ(peer.Part(1, 1), text);
  EXPECT_EQ(peer.Part(1, 2), binary);
  // The 54-byte file: one full line, the empty line that ends it, then the closing boundary.
  const std::string raw = peer.Raw(1);
  const std::string boundary = mailer_.Client().Boundary();
  // The digits come from the test's clock in local time: month 03, day 05, year 04, then 10:00, an
  // hour ahead of the UTC value in the message id.
  EXPECT_EQ(boundary, "= Multipart Boundary 0305041000");
  EXPECT_NE(raw.find("\r\n\r\n" + EncodeBase64Text(text) + "\r\n\r\n\r\n--" + boundary + "\r\n"), std::string::npos);
  EXPECT_NE(raw.find("\r\n--" + boundary + "--\r\n"), std::string::npos);
}

TEST_F(MailerTest, EachFailingStepGivesItsWord) {
  // quit tells whether the client still says QUIT: not after a 421 greeting, but after each later
  // refusal. thirdRecipientAsked shows where it stops: a refused b@x ends the mail before c@x is
  // asked, while a refused DATA comes after all recipients.
  struct Row {
    std::vector<std::string> options;
    std::string word;
    bool quit;
    int thirdRecipientAsked;
  } rows[] = {
      {{"--banner421"}, "ConnectFailed", false, 0},
      {{"--refuse-helo"}, "HeloFailed", true, 0},
      {{"--refuse-rcpt", "b@x"}, "RcptToFailed", true, 0},
      {{"--refuse-data"}, "DataFailed", true, 1},
  };
  for (const Row& row : rows) {
    SmtpPeer peer(row.options);
    REQUIRE_SMTP_PEER(peer);
    // The mailer is used again for each row, so the words of the row before must go; RunUntilWords
    // left it idle.
    words_.clear();
    auto mail = Mail("9", peer.Port());
    mail->AddToText("b@x, c@x");
    mailer_.QueueMail(mail.get());
    ASSERT_TRUE(RunUntilWords(2)) << row.word;
    EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", row.word}));
    const std::vector<std::string> commands = peer.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), row.quit ? 1 : 0) << row.word;
    // The recipients go out in the order a@x, b@x, c@x, so the command for the last one shows
    // whether the list was run to its end.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RCPT TO:<c@x>"), row.thirdRecipientAsked) << row.word;
    EXPECT_EQ(peer.MailCount(), 0) << row.word;
  }
}

TEST_F(MailerTest, MailTextCannotAddHeadersCommandsOrEndTheMessage) {
  SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer);
  auto subject = Mail("1", peer.Port());
  subject->Subject = "Hi\r\nBcc: x@y";
  auto recipient = Mail("2", peer.Port());
  recipient->ToList.Clear();
  // Added to the list directly, because the test is about one recipient entry that holds a line
  // break.
  recipient->ToList.Add("b@x\r\nDATA");
  auto body = Mail("3", peer.Port());
  // Sent undoubled, the "." line would end the message and QUIT would be read as a command. The
  // peer must get both as text of the body.
  body->SetBodyText("x\r\n.\r\nQUIT");
  for (const auto* mail : {subject.get(), recipient.get(), body.get()}) mailer_.QueueMail(mail);
  ASSERT_TRUE(RunUntilWords(6)) << ::testing::PrintToString(log_);
  EXPECT_EQ(words_,
            (std::vector<std::string>{"MailStart", "MailSent", "MailStart", "RcptToFailed", "MailStart", "MailSent"}));
  ASSERT_EQ(peer.MailCount(), 2);
  std::vector<std::string> headers = peer.SummaryField(1, "HEADER ");
  EXPECT_NE(std::find(headers.begin(), headers.end(), "Subject: Hi  Bcc: x@y"), headers.end());
  EXPECT_TRUE(std::none_of(headers.begin(), headers.end(),
                           [](const std::string& h) { return h.rfind("Bcc", 0) == 0; }));
  EXPECT_EQ(peer.SummaryField(1, "RCPT "), std::vector<std::string>{"a@x"});
  EXPECT_EQ(peer.SummaryField(2, "LINE "), (std::vector<std::string>{"x", ".", "QUIT"}));
  // The second mail's session: greeting, sender, then QUIT, nothing of the recipient.
  const std::vector<std::string> commands = peer.Commands();
  // Only the first and third mails reach DATA. The second one stops before it, but its session is
  // still ended with QUIT, hence three of those.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), 2);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 3);
  // The address is refused by the client itself: not even a RCPT command with a part of it goes
  // out.
  for (const std::string& c : commands) EXPECT_EQ(c.find("b@x"), std::string::npos) << c;
}

TEST_F(MailerTest, APeerThatNeverGreetsFailsTheConnectAfterTheTimeLimit) {
  SmtpPeer good;
  REQUIRE_SMTP_PEER(good);
  // Reads whatever comes until the client goes, and never says a word.
  qvtest::TcpPeer mute([](int fd) { qvtest::ReadToEnd(fd, 8000); });
  mailer_.QueueMail(Mail("1", mute.Port()).get());
  mailer_.QueueMail(Mail("2", good.Port()).get());
  // One Tick starts the first mail. The wait after it pumps without ticking until the connection
  // stands and the client waits for the greeting.
  mailer_.Tick();
  ASSERT_TRUE(qvtest::PumpUntil(loop_, [&] { return mailer_.Client().State() == smtpWaitingBanner; }));
  // The limit runs on the manual clock, so the test spends no real time on it. At 9999 ms nothing
  // may happen; the one millisecond added below makes it 10000, and the connect fails.
  clock_.AdvanceMs(9999);
  mailer_.Tick();
  qvtest::PumpFor(loop_, 50);
  EXPECT_EQ(words_, std::vector<std::string>{"MailStart"});
  clock_.AdvanceMs(1);
  ASSERT_TRUE(RunUntilWords(4)) << ::testing::PrintToString(log_);
  EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", "ConnectFailed", "MailStart", "MailSent"}));
}

TEST_F(MailerTest, ALookUpThatNeverAnswersFailsTheConnectAfterTheTimeLimit) {
  qvtest::ScopedResolver resolver;
  // The look-up never gives an answer, so only the time limit can end this connect.
  resolver->Hang = true;
  mailer_.SetTimeout(20000);
  auto mail = Mail("1", 25);
  mail->Host = "hang.test";
  mailer_.QueueMail(mail.get());
  mailer_.Tick();
  // Moving the clock makes sense only once the look-up has begun, so the test waits for the
  // resolver to be called.
  EXPECT_TRUE(qvtest::PumpUntil(loop_, [&] { return resolver->Calls == 1; }));
  clock_.AdvanceMs(19999);
  mailer_.Tick();
  qvtest::PumpFor(loop_, 20);
  EXPECT_EQ(words_, std::vector<std::string>{"MailStart"});
  clock_.AdvanceMs(1);
  ASSERT_TRUE(RunUntilWords(2));
  EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", "ConnectFailed"}));
  // The 20000 ms come from SetTimeout on the mailer, as the mail sets no timeout of its own.
  EXPECT_NE(mailer_.Client().ErrorMessage().find("No reply within 20000 ms"), std::string::npos);
}

TEST_F(MailerTest, AnEndlessReplyLineFailsItsMailAndTheNextGoesOut) {
  SmtpPeer good;
  REQUIRE_SMTP_PEER(good);
  // Both values are written by the peer's function while this thread pumps the loop, so they are
  // atomic.
  std::atomic<bool> cut{false};
  std::atomic<long long> written{0};
  qvtest::TcpPeer endless([&](int fd) {
    // Bounds each send to five seconds: if the client stopped reading but kept the connection
    // open, WriteAll would otherwise block for good.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (!qvtest::WriteAll(fd, "220 endless\r\n")) return;
    qvtest::ReadBytes(fd, 5);  // the client's HELO
    const std::string chunk(65536, 'x');
    // Up to 4096 * 64 KiB = 256 MiB are offered, none of it with a line end. The loop should be
    // cut short long before that by a failing write.
    for (int i = 0; i < 4096; ++i) {
      if (!qvtest::WriteAll(fd, chunk)) {
        cut = true;
        return;
      }
      written += 65536;
    }
  });
  mailer_.QueueMail(Mail("1", endless.Port()).get());
  mailer_.QueueMail(Mail("2", good.Port()).get());
  ASSERT_TRUE(RunUntilWords(4)) << ::testing::PrintToString(log_);
  EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", "HeloFailed", "MailStart", "MailSent"}));
  // The client stopped reading at its buffer's end and dropped the connection.
  EXPECT_TRUE(qvtest::PumpUntil(loop_, [&] { return cut.load(); }));
  // What the peer could write includes what the kernel buffered on both sides, so the bound is
  // generous: a quarter of what was on offer.
  EXPECT_LT(written.load(), 64LL * 1024 * 1024);
}

TEST_F(MailerTest, AnAttachmentGoneBeforeTheStartFailsWithoutConnecting) {
  SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer);
  qvtest::TempDir dir;
  TStringList files;
  files.Add(dir.Write("gone.txt", "soon gone"));
  auto mail = Mail("1", peer.Port());
  mail->AddAttachments(files);
  mailer_.QueueMail(mail.get());
  mailer_.QueueMail(Mail("2", peer.Port()).get());
  // The file exists while the mail is queued and is gone when it starts, so the failure shows that
  // attachments are checked at the start of the sending.
  ASSERT_TRUE(DeleteFile(files[0]));
  ASSERT_TRUE(RunUntilWords(4)) << ::testing::PrintToString(log_);
  EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", "DataFailed", "MailStart", "MailSent"}));
  const std::vector<std::string> t = peer.Transcript();
  // The single connection is the second mail's. The first one reports DataFailed although it never
  // spoke to the server.
  EXPECT_EQ(std::count(t.begin(), t.end(), "CONNECT"), 1);
}

TEST_F(MailerTest, AbortEndsTheSessionAndTheMailIsReportedOnce) {
  qvtest::TcpPeer mute([](int fd) { qvtest::ReadToEnd(fd, 3000); });
  mailer_.QueueMail(Mail("1", mute.Port()).get());
  mailer_.Tick();
  ASSERT_TRUE(qvtest::PumpUntil(loop_, [&] { return mailer_.Client().State() == smtpWaitingBanner; }));
  // Abort does not report the mail on the spot: its ConnectFailed comes through the loop, which is
  // why the mailer is still busy here and the words are complete only after RunUntilWords.
  mailer_.Abort();
  // The aborted connect's outcome is still on its way: no new session starts before it.
  EXPECT_TRUE(mailer_.IsBusy());
  ASSERT_TRUE(RunUntilWords(2));
  EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", "ConnectFailed"}));
  mailer_.Abort();  // idle: only leaves the mailer idle
  EXPECT_FALSE(mailer_.IsBusy());
}

// A file of that many bytes that takes no room on the disk.
std::string SparseFile(const qvtest::TempDir& dir, const std::string& name, std::int64_t size) {
  const std::string path = dir.Write(name, "");
  // Growing an empty file with truncate leaves a hole, so a size beyond the attachment cap costs
  // no disk space and no time to write.
  EXPECT_EQ(::truncate(path.c_str(), size), 0);
  return path;
}

TEST_F(MailerTest, FailuresNameTheirReasonAndAttachmentsThatCannotGoFailAtOnce) {
  qvtest::TempDir dir;
  // Opening a FIFO for reading blocks until somebody writes to it, and /dev/zero never ends. Both
  // must be refused by their kind before any read, or the mailer's thread would hang.
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::int64_t cap = kMaxMailAttachmentBytes;
  struct Case {
    std::string name;
    std::vector<std::string> files;
    int port;
    std::string word;
    std::string because;
  } const cases[] = {
      {"a FIFO", {fifo}, 25, "DataFailed", "Attachment '" + fifo + "' is not a regular file"},
      {"a device", {"/dev/zero"}, 25, "DataFailed", "Attachment '/dev/zero' is not a regular file"},
      {"one file over the cap", {SparseFile(dir, "big.bin", cap + 1)}, 25, "DataFailed",
       "Attachment '" + dir.File("big.bin") + "' holds more than the " + std::to_string(cap) + " bytes allowed"},
      {"two files over the cap in all",
       {SparseFile(dir, "half1.bin", cap / 2 + 1), SparseFile(dir, "half2.bin", cap / 2)}, 25, "DataFailed",
       "Attachments hold more than " + std::to_string(cap) + " bytes in all ('" + dir.File("half2.bin") +
           "' brings them to " + std::to_string(cap + 1) + ")"},
      {"a server that is not there", {}, qvtest::ClosedPort(), "ConnectFailed", "Connection refused"},
  };
  std::vector<std::pair<std::string, std::string>> failures;
  mailer_.OnFailure = [&](const TqvEmail& mail, const std::string& text) {
    failures.emplace_back(mail.BotName, text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    words_.clear();
    failures.clear();
    auto mail = Mail("7", c.port);
    for (const std::string& f : c.files) mail->Attachments.Add(f);
    mailer_.QueueMail(mail.get());
    ASSERT_TRUE(RunUntilWords(2, 5000)) << ::testing::PrintToString(log_);
    EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", c.word}));
    // One failure gives one line, next to the two words that the script side sees.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "Bot1");
    // Each line starts with the mail's id, the server and the failing step; only the part behind
    // this head depends on the reason.
    const std::string head = "mail 7 via 127.0.0.1:" + std::to_string(c.port) + " failed (" + c.word + "): ";
    EXPECT_EQ(failures[0].second.rfind(head, 0), 0u) << failures[0].second;
    EXPECT_NE(failures[0].second.find(c.because), std::string::npos) << failures[0].second;
  }
}

TEST_F(MailerTest, FailureLinesAreLimitedToTenAMinuteAndTheNextSaysHowManyWentUnsaid) {
  std::vector<std::string> failures;
  mailer_.OnFailure = [&](const TqvEmail&, const std::string& text) { failures.push_back(text); };
  // Two mails more than the limit allows, all within one moment of the manual clock, so the last
  // two lines are held back. A device as attachment makes each one fail without a server.
  for (int i = 0; i < TqvMailer::kFailureLines + 2; ++i) {
    auto mail = Mail(std::to_string(i), 25);
    mail->Attachments.Add("/dev/zero");
    mailer_.QueueMail(mail.get());
  }
  ASSERT_TRUE(RunUntilWords(2 * (TqvMailer::kFailureLines + 2)));
  EXPECT_EQ(static_cast<int>(failures.size()), TqvMailer::kFailureLines);
  // Just over a minute later lines are allowed again, and the next one also carries the number of
  // those held back.
  clock_.AdvanceSeconds(61);
  auto mail = Mail("last", 25);
  mail->Attachments.Add("/dev/zero");
  mailer_.QueueMail(mail.get());
  // Clearing the words after queueing loses nothing, because a mail starts only with the Tick
  // inside RunUntilWords.
  words_.clear();
  ASSERT_TRUE(RunUntilWords(2));
  ASSERT_EQ(static_cast<int>(failures.size()), TqvMailer::kFailureLines + 1);
  EXPECT_NE(failures.back().find("mail last via"), std::string::npos);
  EXPECT_NE(failures.back().find("(2 similar lines left out)"), std::string::npos) << failures.back();
}

// A server that answers each command just within the time limit still ends
// its session at the transfer limit: 250 recipients at 9 s each would hold
// the queue for 37 minutes. The next mail goes out after it.
TEST_F(MailerTest, AServerThatAnswersJustInTimeEndsItsSessionAtTheTransferLimit) {
  std::atomic<int> answered{0};
  // Makes the function that plays the server. Both peers share the dialogue, and only the slow one
  // moves the clock at each recipient.
  auto server = [&](bool slow) {
    // slow is captured by value because the returned function is used after this call has ended;
    // the rest is captured by reference and lives as long as the test.
    return [&, slow](int fd) {
      if (!qvtest::WriteAll(fd, "220 hi\r\n")) return;
      for (;;) {
        const std::string line = qvtest::ReadLine(fd, 5000);
        if (line.empty()) return;
        std::string reply = "250 ok";
        if (line.rfind("RCPT ", 0) == 0 && slow) {
          // The server's side moves the clock before it answers, so for the client each reply took
          // 9 seconds although hardly any real time passes.
          clock_.AdvanceMs(9000);  // just inside the 10 s a reply may take
          ++answered;
        } else if (line == "DATA") {
          if (!qvtest::WriteAll(fd, "354 go on\r\n")) return;
          // Empty lines come in a mail too: the end is the "." line (or a bounded count).
          for (int n = 0; n < 1000 && qvtest::ReadLine(fd, 5000) != "."; ++n) {
          }
          reply = "250 stored";
        } else if (line == "QUIT") {
          qvtest::WriteAll(fd, "221 bye\r\n");
          return;
        }
        if (!qvtest::WriteAll(fd, reply + "\r\n")) return;
      }
    };
  };
  std::vector<std::string> failures;
  mailer_.OnFailure = [&](const TqvEmail&, const std::string& text) { failures.push_back(text); };
  qvtest::TcpPeer slowPeer(server(true));
  qvtest::TcpPeer quickPeer(server(false));
  std::string to;
  // Gives "r0@x,r1@x," and so on up to r249@x, which AddToText puts behind the a@x that Mail() has
  // set.
  for (int i = 0; i < 250; ++i) to += (i ? "," : "") + std::string("r") + std::to_string(i) + "@x";
  auto mail = Mail("1", slowPeer.Port());
  mail->AddToText(to);
  mailer_.QueueMail(mail.get());
  mailer_.QueueMail(Mail("2", quickPeer.Port()).get());
  ASSERT_TRUE(RunUntilWords(4, 20000)) << ::testing::PrintToString(log_);
  // The session limit ends the mail while recipients are being asked, so it is reported under that
  // step.
  EXPECT_EQ(words_, (std::vector<std::string>{"MailStart", "RcptToFailed", "MailStart", "MailSent"}));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("The session did not end within 1800 seconds"), std::string::npos) << failures[0];
  EXPECT_LT(answered.load(), 250);
  // 200 answers of 9 s make the 1800 s of the limit. One answer less is allowed for, so at least
  // 199 must have been given: the session was not ended early.
  EXPECT_GE(answered.load() * 9000LL, kMaxTransferMs - 9000);
}

// A server's refusal is shown in the failure line with its control
// characters blanked: a reply must not steer the terminal reading the log.
TEST_F(MailerTest, AServersReplyIsShownWithoutItsControlCharacters) {
  qvtest::TcpPeer peer([](int fd) {
    if (!qvtest::WriteAll(fd, "220 hi\r\n")) return;
    for (;;) {
      const std::string line = qvtest::ReadLine(fd, 5000);
      if (line.empty()) return;
      const bool refuse = line.rfind("MAIL ", 0) == 0;
      // The length is given because the reply holds a zero byte: 6 + 1 + 8 + 1 + 7 + 1 + 1 + 2 =
      // 27. Only the sender is refused; the other commands get 250 so that the session can run to
      // its QUIT.
      if (!qvtest::WriteAll(fd, refuse ? std::string("550 no\x1b]0;owned\x07 sender\0!\r\n", 27) : "250 ok\r\n")) return;
      if (line == "QUIT") return;
    }
  });
  std::vector<std::string> failures;
  mailer_.OnFailure = [&](const TqvEmail&, const std::string& text) { failures.push_back(text); };
  mailer_.QueueMail(Mail("1", peer.Port()).get());
  ASSERT_TRUE(RunUntilWords(2, 5000)) << ::testing::PrintToString(log_);
  ASSERT_EQ(failures.size(), 1u);
  // Each control byte becomes one blank and the printable text around it stays, so the two blanks
  // before "sender" are the replaced bell and the blank that was there.
  EXPECT_NE(failures[0].find("550 no ]0;owned  sender !"), std::string::npos) << failures[0];
  // The cast keeps bytes above 127 from counting as negative, and so as controls, where char is
  // signed.
  for (const char c : failures[0]) EXPECT_FALSE(static_cast<unsigned char>(c) < 32 || c == 127) << failures[0];
}

}  // namespace
}  // namespace mailer_test
}  // namespace qv
