// E-mail commands of scripts: what each word puts into the script's pending
// mail (recipients from texts and lists, attachments under the file-access
// test, the body, port and timeout), the ids and event fields of EmailSend,
// the mail kept across sends and loads, and line breaks that never reach a
// header. Delivery over a real SMTP peer is in tests/net.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "net/email.h"
#include "net/mailer.h"
#include "net/mime.h"
#include "script/action_script.h"
#include "script_bot.h"

namespace qv {
namespace script_email_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

// Copies the list into a vector so that a whole list, its order and its empty entries included,
// can be compared in one expectation.
Lines Items(const TStringList& list) {
  Lines out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// Works on one bot whose pending mail outlives the scripts: each Run loads a new script with fresh
// variables, but recipients, attachments and server data stay from the Run before. Tests that need
// an empty message therefore begin with EmailClearParameters. No mailer exists unless a test calls
// CreateMailer.
class EmailCommandsTest : public ::testing::Test {
 protected:
  // Declares the variables the tests use, then the lines, in one slice.
  void Run(const Lines& lines) {
    // Declared anew on each Run, so /s_r starts empty even when an earlier Run filled it. /s_e is
    // never filled and serves as the empty list.
    Lines script = {"Var $id, $id2, $got, $code, $t, %p, /s_r, /s_e"};
    script.insert(script.end(), lines.begin(), lines.end());
    // The long wait ends the slice with the script still running, so its variables can be read
    // afterwards.
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
  }
  TqvEmail& Mail() { return b_.Script().PendingMail(); }

  ScriptBot b_;
};

TEST_F(EmailCommandsTest, RecipientsComeFromTextsUpToTheFirstEmptyItemAndFromListsLineByLine) {
  // A text is cut at both ";" and ",", with blanks trimmed, and the first empty item ends it:
  // "a@x;b@x,,c@x" gives a@x and b@x, and ";a@x" gives nothing. List lines are taken whole, so
  // "b@x;c@x" stays one entry and the empty line is kept.
  struct Case {
    const char* line;
    Lines to, cc, bcc;
  } const cases[] = {
      {"EmailToAddress \"a@x;b@x,,c@x\"", {"a@x", "b@x"}, {}, {}},
      {"EmailToCC \" a@x ; b@x ,c@x\"", {}, {"a@x", "b@x", "c@x"}, {}},
      {"EmailToBCC \";a@x\"", {}, {}, {}},
      {"EmailToAddress a@x;b@x", {"a@x", "b@x"}, {}, {}},
      {"EmailToAddress /s_r", {"Ann <ann@x>", "", "b@x;c@x"}, {}, {}},
      {"EmailToBCC /s_e", {}, {}, {}},
  };
  for (const Case& c : cases) {
    Run({"SListAdd /s_r \"Ann <ann@x>\"", "SListAdd /s_r \"\"", "SListAdd /s_r \"b@x;c@x\"", "EmailClearParameters",
         c.line});
    EXPECT_EQ(Items(Mail().ToList), c.to) << c.line;
    EXPECT_EQ(Items(Mail().CcList), c.cc) << c.line;
    EXPECT_EQ(Items(Mail().BccList), c.bcc) << c.line;
  }
}

TEST_F(EmailCommandsTest, RecipientsAddUpAcrossSendsUntilClearedWhileTheServerDataStay) {
  // No mailer is made here, so nothing is queued; the test looks only at what the sends leave in
  // the pending mail.
  Run({"EmailClearParameters", "EmailHost smtp.example", "EmailPort 2525", "EmailFromAddress me@x",
       "EmailReplyTo back@x", "EmailFromName bothost", "EmailUserID joe", "EmailTimeout 30000", "EmailSubject Hello",
       "EmailToAddress a@x", "EmailSend", "EmailToAddress b@x", "EmailSend $id"});
  // b@x joins a@x because EmailSend does not empty the recipients, so the second send would go to
  // both.
  EXPECT_EQ(Items(Mail().ToList), (Lines{"a@x", "b@x"}));
  Run({"EmailClearParameters"});
  EXPECT_TRUE(Mail().ToList.Empty());
  EXPECT_EQ(Mail().Subject, "");
  EXPECT_EQ(Mail().Host, "smtp.example");
  EXPECT_EQ(Mail().Port, 2525);
  EXPECT_EQ(Mail().FromAddress, "me@x");
  EXPECT_EQ(Mail().ReplyTo, "back@x");
  // EmailFromName fills HeloName, which belongs to the server data and is kept like the host and
  // port.
  EXPECT_EQ(Mail().HeloName, "bothost");
  EXPECT_EQ(Mail().UserID, "joe");
  EXPECT_EQ(Mail().Timeout, 30000);
  // Loading another script keeps the mail as well.
  ASSERT_TRUE(b_.Load("other.txt", {"Wait 3600"}));
  EXPECT_EQ(Mail().Host, "smtp.example");
}

TEST_F(EmailCommandsTest, EachSendGivesANewIdAndTheEventFieldsOfSending) {
  b_.Central().CreateMailer();
  // The event fields are read directly after the first send, before any event has run, so
  // EmailSend itself must have set them. $got is taken before the second send replaces the id;
  // GetEmailID afterwards gives the newer one.
  Run({"EmailToAddress a@x", "EmailSend $id", "GetEventEmailCode $code", "GetEventEmailID $got",
       "EmailSend $id2", "GetEmailID $t"});
  const std::string first = b_.Text("$id"), second = b_.Text("$id2");
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // Ids are decimal texts from 0 to 2147483645, so they also fit a signed 32-bit number.
  for (const std::string& id : {first, second}) {
    std::int64_t n = -1;
    ASSERT_TRUE(TryStrToInt64(id, n)) << id;
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 2147483646);
  }
  EXPECT_EQ(b_.Text("$code"), "SendingMail");
  EXPECT_EQ(b_.Text("$got"), first);
  EXPECT_EQ(b_.Text("$t"), second);
  EXPECT_EQ(b_.Script().MailEventId, second);
  // EmailSend stamps the pending mail with the bot's name and a fixed tag; the test does not set
  // either.
  EXPECT_EQ(Mail().BotName, b_.Bot().BotName);
  EXPECT_EQ(Mail().Tag, "ActionScript");
  EXPECT_EQ(b_.Central().Mailer()->QueuedCount(), 2);
  EXPECT_TRUE(b_.Errors.empty());
}

// A script sending its large mail in a loop: the copies waiting are held to
// its bot's share of the mailer's bound, and the refusal is said once, naming
// the bot.
TEST_F(EmailCommandsTest, SendingALargeMailAgainAndAgainHoldsTheQueueToItsBound) {
  b_.Central().CreateMailer();
  // A body of eight lines of 1 MiB, then twenty sends.
  Run({"Var $m, %i", "$m = b", "%i = 0", "Label D", "Concat $m $m $m", "Inc %i", "IfInt %i < 20 Goto D",
       "%i = 0", "Label B", "SListAdd /s_r $m", "Inc %i", "IfInt %i < 8 Goto B", "EmailToAddress a@x",
       "EmailBody /s_r", "%i = 0", "Label S", "EmailSend", "Inc %i", "IfInt %i < 20 Goto S"});
  // The script needs more than one slice. %i is 20 after the doubling loop as well as after the
  // sends, so the body's eight lines are tested too: they are set only between those loops. The
  // count of 100 keeps a stuck script from hanging the test.
  for (int i = 0; i < 100 && !(b_.Text("$m").size() == 1048576 && b_.Num("%i") == 20 &&
                               Mail().Body.Count() == 8);
       ++i)
    b_.Slice();
  ASSERT_EQ(Mail().Body.Count(), 8);
  ASSERT_EQ(b_.Num("%i"), 20);
  const TqvMailer& mailer = *b_.Central().Mailer();
  EXPECT_GE(mailer.QueuedCount(), 1);
  // At most seven copies wait, so at least thirteen of the twenty sends were refused, yet only one
  // error is expected below.
  EXPECT_LT(mailer.QueuedCount(), 8);
  EXPECT_LE(mailer.QueuedBytes(), TqvMailer::kMaxQueuedBytesPerOwner);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("not sent: the mails of bot " + b_.Bot().BotName + " waiting would hold more than " +
                              std::to_string(TqvMailer::kMaxQueuedBytesPerOwner) + " bytes"),
            std::string::npos)
      << b_.Errors[0];
}

TEST_F(EmailCommandsTest, ASendWithoutAMailerIsReportedNotSilentlyLost) {
  Run({"EmailToAddress a@x", "EmailSend $id"});
  // The id is given out even though nothing is sent, which lets the report name the same id the
  // script holds in $id.
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("e-mail " + b_.Text("$id") + " not sent: the service has no mailer"),
            std::string::npos)
      << b_.Errors[0];
}

TEST_F(EmailCommandsTest, PortAndTimeoutTakeTheAbsoluteValueAndFaultBeyond32Bits) {
  // The sign is dropped and a fraction cut off: -587 gives 587 and 2.5 gives 2. A text that is no
  // number, or an empty one, leaves the old value, which shows here as 25. %p holds -4711 and
  // gives 4711.
  struct Case {
    const char* arg;
    int port;
  } const cases[] = {{"-587", 587}, {"0", 0}, {"2.5", 2}, {"abc", 25}, {"%p", 4711}, {"", 25}};
  for (const Case& c : cases) {
    // Set again before each case, since the pending mail would otherwise carry the last case's
    // values and an unchanged one could not be told apart.
    Mail().Port = 25;
    Mail().Timeout = 10000;
    Run({"%p = -4711", std::string("EmailPort ") + c.arg, std::string("EmailTimeout ") + c.arg});
    EXPECT_EQ(Mail().Port, c.port) << c.arg;
    // 25 in the port column stands for "left unchanged", so the timeout must then still be 10000;
    // otherwise both commands take the same number.
    EXPECT_EQ(Mail().Timeout, c.port == 25 ? 10000 : c.port) << c.arg;
  }
  // The absolute value of -2147483648 is 2147483648, one more than a 32-bit int can hold, so it
  // faults although the number itself would fit.
  for (const char* line : {"EmailPort -2147483648", "EmailPort 1e10", "EmailTimeout -2147483648"}) {
    // Loaded without Run, because Run takes its slice itself and the exception would escape before
    // EXPECT_THROW could catch it.
    b_.RunLines({line, "Wait 3600"});
    EXPECT_THROW(b_.Slice(), ERangeError) << line;
  }
}

TEST_F(EmailCommandsTest, LineBreaksInHeaderTextsBecomeBlanks) {
  b_.RunLines({"Var $s, /s_r", "SListAdd /s_r $s", "EmailSubject $s", "EmailFromAddress $s", "EmailReplyTo $s",
               "EmailFromName $s", "EmailToAddress $s", "EmailToCC /s_r", "Wait 3600"});
  // Set after loading and before the first slice, so SListAdd already copies the text with its
  // line breaks into /s_r.
  b_.Script().SetAlphaVar("$s", "a@x\r\nBcc: evil@x\nX");
  b_.Slice();
  // Each CR and each LF becomes one blank: "\r\n" leaves two, the single "\n" one. The text has no
  // ";" or ",", so it stays one recipient.
  const std::string flat = "a@x  Bcc: evil@x X";
  EXPECT_EQ(Mail().Subject, flat);
  EXPECT_EQ(Mail().FromAddress, flat);
  EXPECT_EQ(Mail().ReplyTo, flat);
  EXPECT_EQ(Mail().HeloName, flat);
  EXPECT_EQ(Items(Mail().ToList), (Lines{flat}));
  EXPECT_EQ(Items(Mail().CcList), (Lines{flat}));
}

TEST_F(EmailCommandsTest, TheBodyIsOneTextOrTheListsLinesAndAnEmptyListGivesOneBlankLine) {
  Run({"SListAdd /s_r one", "SListAdd /s_r two", "EmailBody /s_r"});
  EXPECT_EQ(Items(Mail().Body), (Lines{"one", "two"}));
  // EmailBody replaces the body, unlike recipients and attachments, which add up: "one" and "two"
  // are gone after this line.
  Run({"EmailBody \"just this\""});
  EXPECT_EQ(Items(Mail().Body), (Lines{"just this"}));
  Run({"EmailBody /s_e"});
  EXPECT_EQ(Items(Mail().Body), (Lines{" "}));
}

TEST_F(EmailCommandsTest, AttachmentsAreFilesThatExistAndPassTheAccessTest) {
  b_.Central().SetFileAccessRestricted(true);
  b_.Folder().Write("a.txt", "a");
  b_.Folder().Write("sub/b.txt", "b");
  qvtest::TempDir outside;
  // This folder lies outside the script's own, so the file exists and can be left out only by the
  // access test.
  const std::string stranger = outside.Write("secret.txt", "s");
  const std::string base = NormalizeDirPath(b_.Folder().Path());
  // Names are looked up below the script's folder, or below the folder given as second word, and a
  // backslash counts as a slash. Missing files are passed over, and so is an empty item:
  // "a.txt;missing.txt;;sub\b.txt" still reaches sub/b.txt, where a recipient text would have
  // ended.
  struct Case {
    std::string line;
    Lines files;
  } const cases[] = {
      {"EmailAttachments \"a.txt, " + stranger + "\"", {base + "a.txt"}},
      {"EmailAttachments \"a.txt;missing.txt;;sub\\b.txt\"", {base + "a.txt", base + "sub/b.txt"}},
      {"EmailAttachments b.txt sub", {base + "sub/b.txt"}},
      // An alias names no folder "as written": the script's folder is taken.
      {"EmailAttachments a.txt $:my\\sub\\", {base + "a.txt"}},
      {"EmailAttachments b.txt nowhere", {}},
      {"EmailAttachments /s_r", {base + "a.txt", base + "sub/b.txt"}},
  };
  for (const Case& c : cases) {
    Run({"SListAdd /s_r a.txt", "SListAdd /s_r \"sub/b.txt\"", "SListAdd /s_r ../x.txt", "EmailClearParameters",
         c.line});
    EXPECT_EQ(Items(Mail().Attachments), c.files) << c.line;
  }
  // They add up like the recipients.
  Run({"EmailClearParameters", "EmailAttachments a.txt", "EmailAttachments a.txt"});
  EXPECT_EQ(Mail().Attachments.Count(), 2);
  // The same outside file is attached once the restriction is off, which shows that the
  // restriction kept it out before and not its path.
  b_.Central().SetFileAccessRestricted(false);
  Run({"EmailClearParameters", "EmailAttachments \"" + stranger + "\""});
  EXPECT_EQ(Items(Mail().Attachments), (Lines{stranger}));
}

TEST_F(EmailCommandsTest, AttachmentsThatAreNoRegularFileOrTooLargeAreNamedAndLeftOutAtOnce) {
  // Opening a pipe for reading normally blocks until someone writes, so the kind of file must be
  // tested before it is read, or the script would hang on this one.
  const std::string fifo = b_.Folder().File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = b_.Folder().Write("big.bin", "");
  // Extends the empty file to one byte over the limit without writing its contents, which keeps
  // the test quick.
  ASSERT_EQ(::truncate(big.c_str(), kMaxMailAttachmentBytes + 1), 0);
  b_.Folder().Write("a.txt", "a");
  const std::string base = NormalizeDirPath(b_.Folder().Path());
  struct Case {
    std::string name, path, why;
  } const cases[] = {
      {"pipe", base + "pipe", "is not a regular file"},
      {"/dev/zero", "/dev/zero", "is not a regular file"},
      {"big.bin", base + "big.bin",
       "holds more than the " + std::to_string(kMaxMailAttachmentBytes) + " bytes allowed"},
  };
  for (const Case& c : cases) {
    b_.Errors.clear();
    Run({"EmailClearParameters", "EmailAttachments \"a.txt;" + c.name + "\""});
    // a.txt stands in the same command and is still added: a refused file costs only itself, and
    // the report names it with its full path.
    EXPECT_EQ(Items(Mail().Attachments), (Lines{base + "a.txt"})) << c.name;
    ASSERT_EQ(b_.Errors.size(), 1u) << c.name;
    EXPECT_NE(b_.Errors[0].find("e-mail attachment \"" + c.path + "\" " + c.why + ", not added"), std::string::npos)
        << b_.Errors[0];
  }
}

TEST_F(EmailCommandsTest, AListThatReachedItsLimitTakesNoMoreAndSaysSo) {
  // Filled directly, because the commands under test should meet a list that is already full.
  for (int i = 0; i < 10000; ++i) Mail().ToList.Add("x@y");
  Run({"EmailToAddress a@x", "EmailToAddress b@x"});
  EXPECT_EQ(Mail().ToList.Count(), 10000);
  // Said by the first refusal only, while the list stays full.
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("e-mail To list holds 10000 entries (at most 10000), nothing added"),
            std::string::npos)
      << b_.Errors[0];
}

// One command with a long list or text fills its list to the limit and no
// further, and says how many did not fit; attachment names past the limit are
// not even looked up.
TEST_F(EmailCommandsTest, OneLongListOrTextAddsOnlyWhatFits) {
  b_.Folder().Write("a.txt", "a");
  std::string many;
  // 10005 items, c0@x to c10004@x. The first 10000 fit an empty list, so c9999@x is the last one
  // in and 5 are left over.
  for (int i = 0; i < 10005; ++i) many += "c" + std::to_string(i) + "@x;";
  const struct Case {
    std::string line;
    // A pointer to member, so one loop can fill and check whichever list the case's command writes
    // to.
    TStringList TqvEmail::*list;
    int before, after;
    std::string last, said;
  } cases[] = {
      {"EmailToAddress /s_r", &TqvEmail::ToList, 9990, 10000, "r9@x",
       "e-mail To list is full (at most 10000 entries), 15 not added"},
      {"EmailToBCC $t", &TqvEmail::BccList, 0, 10000, "c9999@x",
       "e-mail Bcc list is full (at most 10000 entries), 5 not added"},
      {"EmailAttachments \"a.txt;a.txt;a.txt\"", &TqvEmail::Attachments, 9999, 10000,
       b_.Folder().File("a.txt"), "e-mail attachment list is full (at most 10000 entries), 2 names not looked at"},
  };
  for (const Case& t : cases) {
    // "Wait 1" stops the script after the declarations, so the test can fill /s_r and $t before
    // the command runs; advancing the clock by 2000 ms then lets the script pass it.
    b_.RunLines({"Var $t, /s_r", "Wait 1", t.line, "Wait 3600", "End"});
    b_.Slice();
    for (int i = 0; i < 25; ++i) b_.Script().GetPointerListVar("/s_r")->Add("r" + std::to_string(i) + "@x");
    b_.Script().SetAlphaVar("$t", many);
    // Empties the lists the last case filled, so that the padding below gives exactly the count
    // the case names.
    Mail().ClearMessage();
    for (int i = 0; i < t.before; ++i) (Mail().*t.list).Add("kept");
    b_.Errors.clear();
    b_.Clock().AdvanceMs(2000);
    b_.Slice();
    const TStringList& list = Mail().*t.list;
    EXPECT_EQ(list.Count(), t.after) << t.line;
    EXPECT_EQ(list[list.Count() - 1], t.last) << t.line;
    ASSERT_EQ(b_.Errors.size(), 1u) << t.line;
    EXPECT_NE(b_.Errors[0].find(t.said), std::string::npos) << b_.Errors[0];
  }
}

TEST_F(EmailCommandsTest, GetWordsStoreOnlyIntoTextVariables) {
  // %p is a number variable and "nothing" no variable at all: the words store nothing and the 5
  // stays.
  Run({"%p = 5", "EmailSend", "GetEmailID %p", "GetEventEmailCode %p", "GetEventEmailID nothing"});
  EXPECT_EQ(b_.Num("%p"), 5);
}

}  // namespace
}  // namespace script_email_test
}  // namespace qv
