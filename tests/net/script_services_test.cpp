// Scripts using the internet services against real peers on loopback: a mail
// sent to aiosmtpd raises its start and success events under the id EmailSend
// gave; a web download lands in the bot's downloads folder under the name
// its URL gives; a DNS look-up of localhost answers 127.0.0.1; an FTP job
// runs against pyftpdlib, with and without uploads. The service's queues are
// ticked and the loop pumped in real time while the program clock stands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/paths.h"
#include "ftp_peers.h"
#include "net/dns_lookup.h"
#include "net/ftp_queue.h"
#include "net/get_url.h"
#include "net/mailer.h"
#include "net/mime.h"
#include "platform/service/event_loop.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "smtp_peer.h"
#include "support/temp_dir.h"
#include "web_peers.h"

namespace qv {
namespace script_services_test {
namespace {

using Lines = std::vector<std::string>;

// Gives each test one bot whose script commands queue work with the central's mailer, download,
// DNS and FTP services, and a loop bound to the test's own thread. RunScript loads a script and
// runs one slice, which can leave a request waiting in its queue; ServeUntil then ticks the queues
// and pumps until a condition holds, usually a script variable that the event handler sets. Num,
// Text and List read such variables back by name.
class ScriptServicesTest : public ::testing::Test {
 protected:
  // scope_ takes clock_, so clock_ is declared and built first. The loop is bound to this thread
  // before the central and its services exist.
  ScriptServicesTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    loop_.BindToCurrentThread();
    central_ = std::make_unique<TqvBotCentral>(4, 512);
    central_->CreateMailer();
    central_->Downloads().SetAccessMode(TqvGetURL::kAccessDirect);
    bot_ = std::make_unique<TqvRoBot>(0, nullptr, central_.get(), nullptr);
    bot_->BotName = "Guide";
    // Scripts are written to Guide/ in the temporary folder, so attachments, uploads and the
    // _Downloads folder named by a script resolve below the same place.
    bot_->SetScriptBaseDir(dir_.File("Guide"));
    bot_->SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                 int category, TDateTime) {
      // Only messages of category 20 are kept; a test that expects a clean run checks that this
      // list stays empty.
      if (category == 20) errors_.push_back(text);
    });
  }
  ~ScriptServicesTest() override {
    // The bot holds a raw pointer to the central, so it goes first. Resetting both here also ends
    // them before errors_, which the message callback writes to and which member order alone would
    // destroy ahead of the bot.
    bot_.reset();
    central_.reset();
  }

  // Loads the lines as Guide/test.txt, starts the script and runs its first slice.
  void RunScript(const Lines& lines, const std::function<void()>& beforeSlice = nullptr) {
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    // A failed ASSERT returns from this helper only; the calling test carries on and then fails at
    // its own checks.
    ASSERT_TRUE(bot_->LoadScript(dir_.Write("Guide/test.txt", text)));
    ASSERT_TRUE(bot_->StartScript());
    // Runs after the start but before any line is executed, so a test can give a variable a value
    // that no script line could hold, such as one with a line break in it.
    if (beforeSlice) beforeSlice();
    bot_->DoActionScript();
  }

  // Ticks the service's queues and pumps the loop until the condition holds;
  // false after the real-time limit.
  bool ServeUntil(const std::function<bool()>& done, int limitMs = 20000) {
    // Real time is measured with the steady clock because the program clock stands still and would
    // never reach a limit.
    const auto start = std::chrono::steady_clock::now();
    // The condition is tested before the limit, so one that already holds returns true without a
    // tick.
    while (!done()) {
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs)) return false;
      central_->Mailer()->Tick();
      central_->Downloads().Tick();
      central_->Dns().Tick();
      central_->Ftp().Tick();
      loop_.Pump(10);
    }
    return true;
  }

  double Num(const std::string& name) const {
    // A value no test expects: an unknown variable is reported by the EXPECT and cannot then pass
    // for a real result such as 0 or -1.
    double value = -12345;
    EXPECT_TRUE(bot_->ActionScript->GetNumValue(name, value)) << name;
    return value;
  }
  std::string Text(const std::string& name) const {
    std::string value = "<missing>";
    EXPECT_TRUE(bot_->ActionScript->GetAlphaValue(name, value)) << name;
    return value;
  }
  Lines List(const std::string& name) const {
    Lines out;
    // A null list yields an empty result, so a wait such as "until the list is not empty" can poll
    // before the handler has added anything.
    const TqvPointerList* list = bot_->ActionScript->GetPointerListVar(name);
    for (int i = 0; list && i < list->Count(); ++i) out.push_back((*list)[i]);
    return out;
  }

  ManualClock clock_;
  ScopedClock scope_;
  EventLoop loop_;  // outlives the central
  qvtest::TempDir dir_;
  std::unique_ptr<TqvBotCentral> central_;
  std::unique_ptr<TqvRoBot> bot_;
  Lines errors_;
};

// One handler serves the start, success and failed events and appends the code and then the id
// each time, so the list shows both the order of events and which send they belong to. The subject
// is set from outside the script because it holds a CR and LF, which would split a script line.
TEST_F(ScriptServicesTest, AMailIsDeliveredAndItsEventsCarryTheIdOfItsSend) {
  qvtest::SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer);
  RunScript({"Var $id, $c, $i, $s, %r, /s_e",
             "OnEmailSendEvent Noted",
             "OnEmailSuccessEvent Noted",
             "OnEmailFailedEvent Noted",
             "EmailHost 127.0.0.1",
             "EmailPort " + std::to_string(peer.Port()),
             "EmailFromAddress bot@qv.test",
             "EmailSubject $s",
             "EmailToAddress \"a@x;b@x,,c@x\"",
             "EmailBody Hello",
             "EmailSend $id",
             "Wait 3600",
             "End",
             "Event Noted",
             "GetEventEmailCode $c",
             "GetEventEmailID $i",
             "GetEventResult %r",
             "SListAdd /s_e $c",
             "SListAdd /s_e $i",
             "EndEvent"},
            [&] { bot_->ActionScript->SetAlphaVar("$s", "Report\r\nBcc: evil@x"); });
  // Two events of two entries each make four. The failed event is bound to the same handler, so a
  // refused mail also ends the wait and then shows up in the comparison.
  ASSERT_TRUE(ServeUntil([&] { return List("/s_e").size() >= 4; }));
  const std::string id = Text("$id");
  EXPECT_EQ(List("/s_e"), (Lines{"MailStart", id, "MailSent", id}));
  EXPECT_EQ(Num("%r"), 0);
  ASSERT_EQ(peer.MailCount(), 1);
  // The address list is "a@x;b@x,,c@x". The semicolon separates recipients, but what follows the
  // empty entry between the commas gets no RCPT, so c@x is absent.
  EXPECT_EQ(peer.SummaryField(1, "RCPT "), (Lines{"a@x", "b@x"}));
  // CR and LF each turn into one space, hence the two blanks after Report. The subject stays a
  // single header line, and the text after the break does not become a Bcc header of its own.
  EXPECT_EQ(peer.SummaryField(1, "HEADER Subject: "), (Lines{"Report  Bcc: evil@x"}));
  EXPECT_TRUE(peer.SummaryField(1, "HEADER Bcc: ").empty());
  EXPECT_EQ(peer.SummaryField(1, "LINE "), (Lines{"Hello"}));
  EXPECT_TRUE(errors_.empty());
}

// The start event is left unbound here, so the first list entry is already the outcome. The
// event's result is -1 for a failure, against 0 for a mail that went out.
TEST_F(ScriptServicesTest, AMailThePeerRefusesEndsInTheFailedEvent) {
  qvtest::SmtpPeer peer({"--refuse-rcpt", "a@x"});
  REQUIRE_SMTP_PEER(peer);
  RunScript({"Var $id, $c, %r, /s_e", "OnEmailSuccessEvent Noted", "OnEmailFailedEvent Noted",
             "EmailHost 127.0.0.1", "EmailPort " + std::to_string(peer.Port()), "EmailFromAddress bot@qv.test",
             "EmailToAddress a@x", "EmailBody Hello", "EmailSend $id", "Wait 3600", "End", "Event Noted",
             "GetEventEmailCode $c", "GetEventResult %r", "SListAdd /s_e $c", "EndEvent"});
  ASSERT_TRUE(ServeUntil([&] { return !List("/s_e").empty(); }));
  EXPECT_EQ(List("/s_e"), (Lines{"RcptToFailed"}));
  EXPECT_EQ(Num("%r"), -1);
  EXPECT_EQ(peer.MailCount(), 0);
}

// A mail's results go to the bot whose script sent it, not to whichever bot
// bears its name when they come: neither when the sender is renamed (by its
// script's BotName) and another bot has taken its old name, nor when a new
// bot of that name has taken its slot. No server anywhere: the connect fails
// at once.
TEST_F(ScriptServicesTest, MailResultsReachOnlyTheBotThatSentTheMail) {
  const Lines listen = {"Var $id, $c, /s_e", "OnEmailSendEvent Noted", "OnEmailFailedEvent Noted"};
  const Lines noted = {"Wait 3600", "End", "Event Noted", "GetEventEmailCode $c", "SListAdd /s_e $c", "EndEvent"};
  // Does for a given bot what RunScript does for the fixture's, adding the shared handler behind
  // the lines. "Wait 3600" and "End" stand before the handler, so the first slice stops ahead of
  // it.
  const auto load = [&](TqvRoBot& bot, const std::string& file, Lines lines) {
    lines.insert(lines.end(), noted.begin(), noted.end());
    std::string text = "[Head]\r\nType=Script\r\n[Script]\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    ASSERT_TRUE(bot.LoadScript(dir_.Write(file, text)));
    ASSERT_TRUE(bot.StartScript());
    bot.DoActionScript();
  };
  const auto heard = [](TqvRoBot& bot) {
    Lines out;
    const TqvPointerList* list = bot.ActionScript->GetPointerListVar("/s_e");
    for (int i = 0; list && i < list->Count(); ++i) out.push_back((*list)[i]);
    return out;
  };
  bot_->SetBotName("Host");  // slot 0 bears another name throughout
  // Both rounds use slot 2 for the sender and the name Guide for the bot that must hear nothing.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "a new bot in the sender's slot" : "the sender renamed");
    auto sender = std::make_unique<TqvRoBot>(2, nullptr, central_.get(), nullptr);
    sender->SetBotName("Guide");
    Lines send = listen;
    send.insert(send.end(), {"EmailToAddress a@x", "EmailSend $id"});
    // Stands after EmailSend, so the mail is already queued under the old name when the bot
    // changes it.
    if (!replaced) send.push_back("BotName Renamed");
    load(*sender, "sender.txt", send);
    // The first slice has only queued the mail. Nothing ticks the mailer before ServeUntil, so the
    // names and slots can be rearranged first.
    ASSERT_EQ(central_->Mailer()->QueuedCount(), 1);
    std::unique_ptr<TqvRoBot> other;
    if (replaced) {
      // The newcomer takes slot 2 and the name while the old sender still exists; only then is the
      // sender destroyed, with its mail still waiting.
      other = std::make_unique<TqvRoBot>(2, nullptr, central_.get(), nullptr);
      other->SetBotName("Guide");
      sender.reset();
    } else {
      ASSERT_EQ(sender->BotName, "Renamed");
      other = std::make_unique<TqvRoBot>(3, nullptr, central_.get(), nullptr);
      other->SetBotName("Guide");
    }
    load(*other, "other.txt", listen);
    // Waits on the mailer itself and not on a script list, because in the replaced round no bot is
    // left that should record anything.
    ASSERT_TRUE(ServeUntil([&] { return !central_->Mailer()->IsBusy() && central_->Mailer()->QueuedCount() == 0; }));
    // The other bot has bound the same events, so an empty list means nothing was sent its way,
    // not that it was not listening.
    EXPECT_EQ(heard(*other), Lines{});
    // In the replaced round the sender is gone, and the empty list above is the whole result.
    if (sender) {
      EXPECT_EQ(heard(*sender), (Lines{"MailStart", "ConnectFailed"}));
    }
    // Empties the slots while the bots still exist; both are destroyed at the end of this round,
    // and the next one uses slot 2 again.
    for (TqvRoBot* bot : {sender.get(), other.get()})
      if (bot) central_->PutBot(bot->BotNumber, nullptr);
  }
}

// An attachment passes the bot's access test when the script names it; the
// mail then waits for its turn. Its folder, or the file itself, swapped for a
// link to a folder outside meanwhile must not make the mail carry the file
// from there: the mail fails instead. Unswapped, the file goes out.
TEST_F(ScriptServicesTest, AnAttachmentSwappedForALinkWhileTheMailWaitsSendsNothingFromOutside) {
  qvtest::SmtpPeer peer;
  REQUIRE_SMTP_PEER(peer);
  // Turns on the access test that the script's file names have to pass.
  central_->SetFileAccessRestricted(true);
  enum Swap { kNone, kFolder, kFile };
  // The peer lives through all rounds and its count adds up: one mail after the first round, and
  // still one after the two swapped ones.
  int mails = 0;
  for (Swap swap : {kNone, kFolder, kFile}) {
    SCOPED_TRACE("swap " + std::to_string(swap));
    // Each round has its own folders, so a link left by one round cannot affect the next.
    const std::string sub = "sub" + std::to_string(swap);
    const std::string victims = "victims" + std::to_string(swap);
    // Has the same file name as the attachment but different content, so following the link would
    // work and would show in the mail.
    dir_.Write(victims + "/x.txt", "outside");
    const std::string local = dir_.Write("Guide/" + sub + "/x.txt", "mine");
    // The same bot sends in every round, so EmailClearParameters comes first to drop what the
    // previous round had set, its attachment among it.
    RunScript({"Var $id, $c, /s_e", "OnEmailSuccessEvent Noted", "OnEmailFailedEvent Noted", "EmailClearParameters",
               "EmailHost 127.0.0.1",
               "EmailPort " + std::to_string(peer.Port()), "EmailFromAddress bot@qv.test", "EmailToAddress a@x",
               "EmailBody Hello", "EmailAttachments " + sub + "\\x.txt", "EmailSend $id", "Wait 3600", "End",
               "Event Noted", "GetEventEmailCode $c", "SListAdd /s_e $c", "EndEvent"});
    // Shows that the script has named the file and the mail has not started yet, which is the gap
    // the swap has to fall into.
    ASSERT_EQ(central_->Mailer()->QueuedCount(), 1);
    if (swap == kFolder) {
      // The real folder is moved aside and a link takes its place, so the unchanged path
      // sub1/x.txt now leads to victims1/x.txt.
      ASSERT_EQ(::rename(dir_.File("Guide/" + sub).c_str(), dir_.File("Guide/" + sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(dir_.File(victims).c_str(), dir_.File("Guide/" + sub).c_str()), 0);
    } else if (swap == kFile) {
      ASSERT_EQ(::unlink(local.c_str()), 0);
      ASSERT_EQ(::symlink(dir_.File(victims + "/x.txt").c_str(), local.c_str()), 0);
    }
    ASSERT_TRUE(ServeUntil([&] { return !List("/s_e").empty(); }));
    if (swap == kNone) {
      EXPECT_EQ(List("/s_e"), (Lines{"MailSent"}));
      ASSERT_EQ(peer.MailCount(), ++mails);
      EXPECT_EQ(peer.Part(mails, 1), "mine");
    } else {
      EXPECT_EQ(List("/s_e"), (Lines{"DataFailed"}));
      EXPECT_EQ(peer.MailCount(), mails);
      // Attachments travel as Base64, so the outside text is searched for in its encoded form; a
      // search for the plain word would find nothing even if it had been sent.
      for (int i = 1; i <= peer.MailCount(); ++i) EXPECT_EQ(peer.Raw(i).find(EncodeBase64Text("outside")), std::string::npos);
    }
  }
}

// Runs three downloads with one script, changing only its command line: a file that exists, one
// the server lacks, and a local file address.
TEST_F(ScriptServicesTest, ADownloadIsSavedUnderTheNameItsUrlGivesAndRaisesItsEvent) {
  qvtest::TempDir root;
  root.Write("a-b.txt", "hello web");
  qvtest::WebOrigin origin(root.Path());
  ASSERT_TRUE(origin.Ready());
  // %done is set last in the handler, so once a test sees 1 the other variables already hold this
  // event's values.
  const Lines event = {"Wait 3600", "End", "Event Got", "GetURL $u $f %n", "GetURLError $e", "GetFilename $g",
                       "GetEventResult %r", "%done = 1", "EndEvent"};
  Lines script = {"Var $u, $f, $e, $g, %n, %r, %done", "OnDownloadCompleteEvent Got",
                  "Download " + origin.Url("/files/a-b.txt")};
  script.insert(script.end(), event.begin(), event.end());
  RunScript(script);
  ASSERT_TRUE(ServeUntil([&] { return Num("%done") == 1; }));
  EXPECT_EQ(Text("$u"), origin.Url("/files/a-b.txt"));
  // The hyphen of a-b.txt becomes a dot in the saved name, and the script sees the path with its
  // own prefix and backslashes.
  EXPECT_EQ(Text("$f"), "$:usbd\\_Downloads\\a.b.txt");
  EXPECT_EQ(Text("$g"), "$:usbd\\_Downloads\\a.b.txt");
  // The size in bytes: "hello web" is 5 + 1 + 3 = 9.
  EXPECT_EQ(Num("%n"), 9);
  EXPECT_EQ(Num("%r"), 0);
  EXPECT_EQ(Text("$e"), "");
  EXPECT_EQ(dir_.Read("Guide/_Downloads/a.b.txt"), "hello web");

  // A missing file on the server fails, and the event says so.
  script[2] = "Download " + origin.Url("/files/missing.txt") + " \"sub\\kept.txt\"";
  RunScript(script);
  ASSERT_TRUE(ServeUntil([&] { return Num("%done") == 1; }));
  EXPECT_EQ(Num("%r"), -1);
  EXPECT_NE(Text("$e").find("404"), std::string::npos) << Text("$e");
  // The name given in the command replaces the one from the URL and is taken relative to
  // _Downloads. The event reports it even though the download failed.
  EXPECT_EQ(Text("$f"), "$:usbd\\_Downloads\\sub\\kept.txt");

  // Only web and file-transfer servers are asked: a local file is refused, and the event says so.
  script[2] = "Download file://" + root.File("a-b.txt");
  RunScript(script);
  ASSERT_TRUE(ServeUntil([&] { return Num("%done") == 1; }));
  EXPECT_EQ(Num("%r"), -1);
  // rfind with position 0 can only match at the start, so this checks that the error text begins
  // with the code.
  EXPECT_EQ(Text("$e").rfind("12006 ", 0), 0u) << Text("$e");
  EXPECT_EQ(dir_.Read("Guide/_Downloads/a.b.txt"), "hello web") << "the earlier download stays as it was";
}

// The same for a download: its folder, or the file, swapped for a link to a
// folder outside after the name passed the test, while the download waited,
// must not have it written there; the download fails instead.
TEST_F(ScriptServicesTest, ADownloadsFolderOrFileSwappedForALinkWhileItWaitsWritesNothingOutside) {
  central_->SetFileAccessRestricted(true);
  qvtest::TempDir root;
  root.Write("page.txt", "hello web");
  qvtest::WebOrigin origin(root.Path());
  ASSERT_TRUE(origin.Ready());
  enum Swap { kNone, kFolder, kFile };
  for (Swap swap : {kNone, kFolder, kFile}) {
    SCOPED_TRACE("swap " + std::to_string(swap));
    const std::string sub = "Guide/_Downloads/sub" + std::to_string(swap);
    const std::string victims = "victims" + std::to_string(swap);
    dir_.Write(victims + "/x.txt", "outside");
    // The target exists beforehand, so the unswapped round also shows that a download replaces an
    // existing file.
    const std::string local = dir_.Write(sub + "/x.txt", "mine");
    RunScript({"Var %r, %done", "OnDownloadCompleteEvent Got",
               "Download " + origin.Url("/files/page.txt") + " sub" + std::to_string(swap) + "\\x.txt", "Wait 3600",
               "End", "Event Got", "GetEventResult %r", "%done = 1", "EndEvent"});
    // The request is queued but not begun: its name has been accepted and nothing has been written
    // yet.
    ASSERT_EQ(central_->Downloads().RequestCount(), 1);
    if (swap == kFolder) {
      ASSERT_EQ(::rename(dir_.File(sub).c_str(), dir_.File(sub + ".real").c_str()), 0);
      ASSERT_EQ(::symlink(dir_.File(victims).c_str(), dir_.File(sub).c_str()), 0);
    } else if (swap == kFile) {
      ASSERT_EQ(::unlink(local.c_str()), 0);
      ASSERT_EQ(::symlink(dir_.File(victims + "/x.txt").c_str(), local.c_str()), 0);
    }
    ASSERT_TRUE(ServeUntil([&] { return Num("%done") == 1; }));
    // Checked in all three rounds: writing through the link would have turned this content into
    // "hello web".
    EXPECT_EQ(dir_.Read(victims + "/x.txt"), "outside");
    if (swap == kNone) {
      EXPECT_EQ(Num("%r"), 0);
      EXPECT_EQ(dir_.Read(sub + "/x.txt"), "hello web");
    } else {
      EXPECT_EQ(Num("%r"), -1);
    }
  }
}

// Fetches the answers twice, as a list and as one text. The t1 given after the host name comes
// back through GetChatLine in the event.
TEST_F(ScriptServicesTest, ALookupOfLocalhostAnswersItsAddress) {
  RunScript({"Var $a, $h, $t, %r, %done, /s_a", "OnDNSLookupEvent Got", "DNSLookup localhost t1", "Wait 3600",
             "End", "Event Got", "GetEventAnswers /s_a", "GetEventAnswers $a", "GetEventResult %r",
             "GetChatLine $t", "%done = 1", "EndEvent"});
  ASSERT_TRUE(ServeUntil([&] { return Num("%done") == 1; }));
  EXPECT_EQ(Num("%r"), 0);
  EXPECT_EQ(Text("$t"), "t1");
  const Lines answers = List("/s_a");
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0], "127.0.0.1");
  // Only the beginning is compared, because the text may go on with further addresses of
  // localhost.
  EXPECT_EQ(Text("$a").rfind("127.0.0.1", 0), 0u) << Text("$a");
}

// The same job of two uploads and one download runs in both rounds. With uploads disabled it still
// ends with result 0 and no error, so skipped uploads do not count as a failure; only the upload
// count drops from 2 to 0.
TEST_F(ScriptServicesTest, AnFtpJobRunsItsStepsAndWithUploadsDisabledOnlyItsDownloads) {
  struct Case {
    bool uploadsDisabled;
    int uploaded;
  } const cases[] = {{true, 0}, {false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uploadsDisabled ? "uploads disabled" : "uploads enabled");
    // A new server folder for each round, so files uploaded in one cannot be mistaken for the
    // other's.
    qvtest::TempDir root;
    root.Write("pub/down.txt", "from the server");
    qvtest::FtpServer server(root.Path());
    if (!server.Ready()) GTEST_SKIP() << "pyftpdlib did not start";
    // Set on the queue before the script adds its job.
    central_->Ftp().SetUploadsDisabled(c.uploadsDisabled);
    dir_.Write("Guide/up1.txt", "one");
    dir_.Write("Guide/Up2.TXT", "two");
    RunScript({"Var %id, %got, %up, %down, %r, $e, %done", "OnFTPCompleteEvent Done", "FTPClear",
               "FTPHost 127.0.0.1", "FTPPort " + server.PortText(), "FTPUser bob", "FTPPassword secret",
               "FTPPassive on", "FTPPutBin up1.txt", "FTPPutBin Up2.TXT *", "FTPGetAsc \"\" \"pub/down.txt\"",
               "FTPConnect %id", "Wait 3600", "End", "Event Done", "GetFTPID %got", "GetFTPError $e",
               "GetFTPUploaded %up", "GetFTPDownloaded %down", "GetEventResult %r", "%done = 1", "EndEvent"});
    ASSERT_TRUE(ServeUntil([&] { return Num("%done") == 1; }));
    // FTPConnect stores the job's id in %id and the event hands it back, which is how a script can
    // tell its jobs apart.
    EXPECT_EQ(Num("%got"), Num("%id"));
    EXPECT_EQ(Text("$e"), "");
    EXPECT_EQ(Num("%r"), 0);
    EXPECT_EQ(Num("%up"), c.uploaded);
    EXPECT_EQ(Num("%down"), 1);
    EXPECT_EQ(dir_.Read("Guide/pub/down.txt"), "from the server");
    EXPECT_EQ(root.Exists("up1.txt"), !c.uploadsDisabled);
    // The "*" given as remote name stores Up2.TXT under its lower-case name. Read gives an empty
    // text for a file that is not there, which covers the disabled round.
    EXPECT_EQ(root.Read("up2.txt"), c.uploadsDisabled ? "" : "two");
    EXPECT_FALSE(root.Exists("Up2.TXT"));
  }
}

}  // namespace
}  // namespace script_services_test
}  // namespace qv
