// FTP, download and DNS commands of scripts without a network: the steps a
// script's FTP job takes (names, modes, the access test), its port, clearing
// and queueing by copy; the FTP and DNS results as their Get words read them;
// which downloads and look-ups are queued at all. Transfers over real peers
// are in tests/net.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "net/dns_lookup.h"
#include "net/ftp_job.h"
#include "net/ftp_queue.h"
#include "net/get_url.h"
#include "people/avatar.h"
#include "script/action_script.h"
#include "script/pointer_list.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_net_test {
namespace {

using qvtest::ScriptBot;
using Lines = std::vector<std::string>;

class NetCommandsTest : public ::testing::Test {
 protected:
  NetCommandsTest() {
    b_.Central().SetFileAccessRestricted(true);
    base_ = NormalizeDirPath(b_.Folder().Path());
  }
  void Run(const Lines& lines) {
    Lines script = {"Var %id, %id2, %p, %r, %n, $e, $a, /s_a, &who"};
    script.insert(script.end(), lines.begin(), lines.end());
    script.insert(script.end(), {"Wait 3600", "End"});
    b_.RunLines(script);
    b_.Slice();
  }
  TqvFTPUnit& Job() { return b_.Script().FtpJob(); }
  // "mode binary local -> remote" per step.
  Lines Steps() {
    Lines out;
    for (const auto& f : Job().Files)
      out.push_back(std::to_string(f->Mode) + (f->Binary ? " bin " : " asc ") + f->LocalName + " -> " +
                    f->RemoteName);
    return out;
  }

  ScriptBot b_;
  std::string base_;
};

TEST_F(NetCommandsTest, FtpStepsTakeTheirNamesByTheRulesAndOnlyAllowedLocalFiles) {
  qvtest::TempDir outside;
  struct Case {
    std::string line;
    Lines steps;
  } const cases[] = {
      {"FTPPutBin Mixed.TXT *", {"0 bin " + base_ + "Mixed.TXT -> mixed.txt"}},
      {"FTPPutAsc up.txt", {"0 asc " + base_ + "up.txt -> up.txt"}},
      {"FTPPutBin sub\\up.txt remote/name.txt", {"0 bin " + base_ + "sub/up.txt -> remote/name.txt"}},
      {"FTPPutBin " + outside.File("x.txt") + " *", {}},
      {"FTPPutBin \"\" x", {}},
      {"FTPGetAsc \"\" \"pub/deep/f.txt\"", {"1 asc " + base_ + "pub/deep/f.txt -> pub/deep/f.txt"}},
      {"FTPGetBin got.bin r.bin", {"1 bin " + base_ + "got.bin -> r.bin"}},
      {"FTPGetBin " + outside.File("got.bin") + " r.bin", {}},
      {"FTPChangeDir /pub", {"2 bin  -> /pub"}},
  };
  for (const Case& c : cases) {
    Run({"FTPClearCMD", c.line});
    EXPECT_EQ(Steps(), c.steps) << c.line;
  }
  EXPECT_TRUE(DirectoryExists(base_ + "pub/deep")) << "a download's folders are made";
  EXPECT_FALSE(DirectoryExists(outside.File("x"))) << "nothing made outside";
}

TEST_F(NetCommandsTest, ThePortIsANumbersTextOrTheTextAndEmptyOrZeroMean21) {
  struct Case {
    const char* arg;
    const char* stored;
    const char* used;
  } const cases[] = {{"\"\"", "", "21"}, {"0", "0", "21"}, {"2121", "2121", "2121"},
                     {"%p", "3", "3"},   {"ftp", "ftp", "ftp"}, {"02121", "2121", "2121"}};
  for (const Case& c : cases) {
    Run({"%p = 2.6", std::string("FTPPort ") + c.arg});
    EXPECT_EQ(Job().Port, c.stored) << c.arg;
    EXPECT_EQ(Job().GetPortText(), c.used) << c.arg;
  }
}

TEST_F(NetCommandsTest, ClearingTheJobOrItsStepsAndTheSettingsWords) {
  Run({"FTPClear", "FTPHost ftp.example", "FTPUser bob", "FTPPassword secret", "FTPRemoteDir /in", "FTPPassive on",
       "FTPTimeout 99", "%p = 30", "FTPTimeout %p", "FTPPutBin a.txt", "FTPChangeDir x"});
  EXPECT_EQ(Job().Host, "ftp.example");
  EXPECT_EQ(Job().User, "bob");
  EXPECT_EQ(Job().Password, "secret");
  EXPECT_EQ(Job().RemoteDir, "/in");
  EXPECT_TRUE(Job().Passive);
  EXPECT_EQ(Job().Timeout, 30) << "a literal is ignored";
  EXPECT_EQ(Job().Files.size(), 2u);
  Run({"FTPPassive maybe", "FTPClearCMD"});
  EXPECT_TRUE(Job().Passive);
  EXPECT_TRUE(Job().Files.empty());
  EXPECT_EQ(Job().Host, "ftp.example");
  Run({"FTPPassive OFF", "FTPClear"});
  EXPECT_FALSE(Job().Passive);
  EXPECT_EQ(Job().Host, "");
  EXPECT_EQ(Job().Id, -1);
  EXPECT_EQ(Job().OwnerBot, -1);
  EXPECT_EQ(Job().Timeout, 0);
}

TEST_F(NetCommandsTest, EachConnectQueuesACopyUnderANewIdAndTheScriptKeepsItsJob) {
  Run({"FTPClear", "FTPHost h", "FTPPutBin a.txt", "FTPConnect %id", "FTPConnect %id2"});
  EXPECT_EQ(b_.Num("%id"), 1);
  EXPECT_EQ(b_.Num("%id2"), 2);
  EXPECT_EQ(b_.Central().Ftp().QueueCount(), 2);
  EXPECT_EQ(Job().Id, -1);
  EXPECT_EQ(Job().Files.size(), 1u);
}

// A connect past the bot's share of the FTP queue, or past the whole queue's
// limit, queues nothing and says which limit it met.
TEST_F(NetCommandsTest, AConnectPastTheBotsShareOrTheQueuesLimitSaysWhich) {
  TqvFTP& ftp = b_.Central().Ftp();
  TqvFTPUnit job;
  const int own = b_.Bot().BotNumber;
  for (int i = 0; i < TqvFTP::kMaxQueuedPerOwner; ++i) ASSERT_GT(ftp.QueueJob(job, own), 0);
  Run({"%id = 5", "FTPConnect %id"});
  EXPECT_EQ(b_.Num("%id"), 0);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("FTP job not queued: 100 jobs of this bot wait already"), std::string::npos)
      << b_.Errors[0];
  // The queue full of other bots' jobs: the bot's own share is not what stops it.
  ftp.SetDisabled(true);
  while (ftp.QueueCount() > 0) ftp.Tick();
  for (int owner = own + 1; ftp.QueueCount() < TqvFTP::kMaxQueued; ++owner)
    for (int i = 0; i < TqvFTP::kMaxQueuedPerOwner; ++i) ASSERT_GT(ftp.QueueJob(job, owner), 0);
  b_.Errors.clear();
  Run({"%id = 5", "FTPConnect %id"});
  EXPECT_EQ(b_.Num("%id"), 0);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("FTP job not queued: 1000 jobs wait already"), std::string::npos) << b_.Errors[0];
}

// A script connecting its large job in a loop: the copies waiting are held to
// its bot's share of the queue's bound, and the refusal is said once, naming
// the bot and that share.
TEST_F(NetCommandsTest, ConnectingALargeJobAgainAndAgainHoldsTheQueueToItsBound) {
  // 8 MiB of steps, each naming 2 KiB (a path is at most PATH_MAX), then twenty connects.
  Run({"Var $m, %i, %id", "$m = d", "%i = 0", "Label D", "Concat $m $m $m", "Inc %i", "IfInt %i < 11 Goto D",
       "FTPHost h", "%i = 0", "Label B", "FTPChangeDir $m", "Inc %i", "IfInt %i < 4096 Goto B", "%i = 0",
       "Label S", "FTPConnect %id", "Inc %i", "IfInt %i < 20 Goto S"});
  for (int i = 0; i < 5000 && !(b_.Num("%i") == 20 && Job().Files.size() == 4096u); ++i) b_.Slice();
  ASSERT_EQ(Job().Files.size(), 4096u);
  ASSERT_EQ(Job().Files[0]->RemoteName.size(), 2048u);
  ASSERT_EQ(b_.Num("%i"), 20);
  const TqvFTP& ftp = b_.Central().Ftp();
  EXPECT_GE(ftp.QueueCount(), 1);
  EXPECT_LT(ftp.QueueCount(), 8);
  EXPECT_LE(ftp.QueuedBytes(), TqvFTP::kMaxQueuedBytesPerOwner);
  EXPECT_EQ(b_.Num("%id"), 0) << "the last connect was refused";
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("FTP job not queued: the jobs of bot " + b_.Bot().BotName +
                              " waiting would hold more than " + std::to_string(TqvFTP::kMaxQueuedBytesPerOwner) +
                              " bytes"),
            std::string::npos)
      << b_.Errors[0];
}

// A password past its bound: the connect queues nothing, says so once while
// it is tried again, and the line never shows the password.
TEST_F(NetCommandsTest, AConnectWithAnOversizedPasswordIsRefusedOnceWithoutShowingIt) {
  Run({"Var $p, %i, %n, %id", "$p = secret", "%i = 0", "Label P", "Concat $p $p $p", "Inc %i",
       "IfInt %i < 8 Goto P", "FTPHost h", "FTPPassword $p", "Label C", "%id = 5", "FTPConnect %id", "Inc %n",
       "IfInt %n < 3 Goto C"});
  for (int i = 0; i < 500 && b_.Num("%n") != 3; ++i) b_.Slice();
  ASSERT_EQ(b_.Num("%n"), 3);
  ASSERT_GT(Job().Password.size(), TqvFTP::kMaxLoginBytes);
  EXPECT_EQ(b_.Num("%id"), 0);
  EXPECT_EQ(b_.Central().Ftp().QueueCount(), 0);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("FTP job not queued: its password has more than 1024 characters"), std::string::npos)
      << b_.Errors[0];
  EXPECT_EQ(b_.Errors[0].find("secret"), std::string::npos) << b_.Errors[0];
}

TEST_F(NetCommandsTest, AJobTooLongForItsLimitTakesNoMoreStepsAndSaysSo) {
  for (int i = 0; i < 10000; ++i) Job().AddFile("", "d", TqvFTPFile::kChangeDir, true);
  Run({"FTPChangeDir more", "FTPPutBin a.txt"});
  EXPECT_EQ(Job().Files.size(), 10000u);
  // Said by the first refusal only, while the job stays full.
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("FTP job holds 10000 steps (at most 10000), step not added"), std::string::npos)
      << b_.Errors[0];
}

TEST_F(NetCommandsTest, TheFtpResultRaisesItsEventAndTheGetWordsReadIt) {
  b_.RunLines({"Var %id, %up, %down, %r, $e", "OnFTPCompleteEvent Done", "Wait 3600", "End", "Event Done",
               "GetFTPID %id", "GetFTPError $e", "GetFTPUploaded %up", "GetFTPDownloaded %down",
               "GetEventResult %r", "EndEvent"});
  b_.Slice();
  b_.Bot().OnFtpJobDone(7, -1, 1, 2, "550 No such file");
  EXPECT_EQ(b_.Num("%id"), 7);
  EXPECT_EQ(b_.Text("$e"), "550 No such file");
  EXPECT_EQ(b_.Num("%up"), 2);
  EXPECT_EQ(b_.Num("%down"), 1);
  EXPECT_EQ(b_.Num("%r"), -1);
}

TEST_F(NetCommandsTest, DownloadsAreQueuedOnlyForAFileNameAndAFetchableUrl) {
  struct Case {
    const char* line;
    int queued;
    const char* folder;  // made for the download
  } const cases[] = {
      {"Download http://127.0.0.1/a-b.txt", 1, nullptr},
      {"Download www.example.org/x.txt", 1, nullptr},
      {"Download http://127.0.0.1/dir/", 0, nullptr},
      {"Download http://127.0.0.1/..", 0, nullptr},
      {"Download \"\"", 0, nullptr},
      {"Download file:///etc/passwd", 1, nullptr},  // refused by the download, which reports it
      {"Download http://127.0.0.1/x.bin \"keep\\deep\\x.bin\"", 1, "_Downloads/keep/deep"},
      {"Download http://127.0.0.1/x.bin ..\\..\\x.bin", 0, nullptr},
  };
  for (const Case& c : cases) {
    const int before = b_.Central().Downloads().RequestCount();
    Run({c.line});
    EXPECT_EQ(b_.Central().Downloads().RequestCount() - before, c.queued) << c.line;
    if (c.folder) {
      EXPECT_TRUE(DirectoryExists(base_ + c.folder)) << c.line;
    }
  }
  b_.Central().Downloads().SetDisabled(true);
  const int before = b_.Central().Downloads().RequestCount();
  Run({"Download http://127.0.0.1/y.txt y\\y.txt"});
  EXPECT_EQ(b_.Central().Downloads().RequestCount(), before);
  EXPECT_FALSE(DirectoryExists(base_ + "_Downloads/y"));
}

// A download refused by the full queue names its URL cut, on one line.
TEST_F(NetCommandsTest, ARefusedDownloadOfALongUrlWithALineBreakIsReportedInOneShortLine) {
  TqvGetURL& downloads = b_.Central().Downloads();
  std::unique_ptr<TObject> none;
  for (int i = 0; downloads.RequestCount() < TqvGetURL::kMaxQueued; ++i)
    ASSERT_TRUE(downloads.QueueRequest("http://x/a", "/tmp/a", none, 1000 + i / TqvGetURL::kMaxQueuedPerOwner, "t"));
  // "http://127.0.0.1/a", a line break and 32,768 "u".
  Run({"$m = u", "%i = 0", "Label L", "Concat $m $m $m", "Inc %i", "IfInt %i < 15 Goto L",
       "Concat $u \"http://127.0.0.1/a\" #13 #10 $m", "Download $u x.txt"});
  for (int i = 0; i < 20 && b_.Num("%i") < 15; ++i) b_.Slice();
  const std::string url = "http://127.0.0.1/a\r\n" + std::string(32768, 'u');
  ASSERT_EQ(b_.Text("$u"), url);
  ASSERT_EQ(b_.Errors.size(), 1u);
  const std::string& line = b_.Errors[0];
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line.substr(0, 200);
  EXPECT_LT(line.size(), 1000u);
  EXPECT_NE(line.find("download of " + QuotedForReport(url) + " not queued"), std::string::npos) << line.substr(0, 200);
}

// A script downloading in a loop takes its bot's share of the central queue,
// not the whole of it, and says once that its downloads are refused.
TEST_F(NetCommandsTest, AScriptDownloadingInALoopLeavesTheCrewItsDownloads) {
  Run({"%i = 0", "Label L", "Inc %i", "Download http://127.0.0.1/a.txt", "IfInt %i < 300 Goto L"});
  for (int i = 0; i < 400 && b_.Num("%i") < 300; ++i) b_.Slice();
  ASSERT_EQ(b_.Num("%i"), 300);
  TqvGetURL& downloads = b_.Central().Downloads();
  const int own = b_.Bot().BotNumber + 1;
  EXPECT_EQ(downloads.QueueCountOf(own), TqvGetURL::kMaxQueuedPerOwner);
  EXPECT_EQ(downloads.RequestCount(), TqvGetURL::kMaxQueuedPerOwner);
  std::unique_ptr<TObject> none;
  EXPECT_TRUE(downloads.QueueRequest("http://127.0.0.1/b.txt", "/tmp/b.txt", none, own + 1, "URL_CHAT"))
      << "another bot's download still has room";
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("download of \"http://127.0.0.1/a.txt\" not queued: " +
                              std::to_string(TqvGetURL::kMaxQueuedPerOwner) + " downloads of this bot wait already"),
            std::string::npos)
      << b_.Errors[0];
}

TEST_F(NetCommandsTest, LookupsAreQueuedForANameOrAKnownAddressOnly) {
  Run({"DNSLookup \" example.org \" t1"});
  EXPECT_TRUE(b_.Central().Dns().IsQueued("example.org"));
  Run({"DNSLookup &who t2", "DNSLookup \"\" t3"});
  EXPECT_FALSE(b_.Central().Dns().IsQueued("0.0.0.0"));
  EXPECT_FALSE(b_.Central().Dns().IsQueued(""));
  b_.RunLines({"Var &who", "DNSLookup &who t4", "Wait 3600"});
  b_.Script().FindAvatarVar("&who")->SetAddress(DottedQuadToAddr("10.1.2.3"));
  b_.Slice();
  EXPECT_TRUE(b_.Central().Dns().IsQueued("10.1.2.3"));
}

// A script looking names up in a loop takes its bot's share of the central
// queue, not the whole of it, and says once that its look-ups are refused.
TEST_F(NetCommandsTest, AScriptLookingUpInALoopLeavesTheCrewItsLookups) {
  Run({"%i = 0", "Label L", "Inc %i", "DNSLookup h.example t", "IfInt %i < 300 Goto L"});
  for (int i = 0; i < 400 && b_.Num("%i") < 300; ++i) b_.Slice();
  ASSERT_EQ(b_.Num("%i"), 300);
  TqvDNSLookup& dns = b_.Central().Dns();
  EXPECT_EQ(dns.QueueCountOf(b_.Bot().BotNumber), TqvDNSLookup::kMaxQueuedPerRequester);
  EXPECT_TRUE(b_.Central().QueueDnsLookup(b_.Bot().BotNumber + 1, "BOT_", "10.0.0.1"))
      << "another bot's look-up still has room";
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("look-up of \"h.example\" not queued: " +
                              std::to_string(TqvDNSLookup::kMaxQueuedPerRequester) +
                              " look-ups of this bot wait already"),
            std::string::npos)
      << b_.Errors[0];
}

// No host name is longer than 253 characters (besides a final "."): a longer
// text is refused before it takes a place in the queue, said once for a loop.
TEST_F(NetCommandsTest, ALookupOfANameLongerThanAHostNameIsRefusedAndSaid) {
  TqvDNSLookup& dns = b_.Central().Dns();
  const std::string longest(253, 'a'), rooted = longest + ".", over(254, 'b');
  Run({"DNSLookup " + longest + " t", "DNSLookup " + rooted + " t"});
  EXPECT_TRUE(dns.IsQueued(longest));
  EXPECT_TRUE(dns.IsQueued(rooted));
  EXPECT_TRUE(b_.Errors.empty());
  Run({"%i = 0", "$h = " + over, "Label L", "Inc %i", "DNSLookup $h t", "IfInt %i < 3 Goto L"});
  EXPECT_FALSE(dns.IsQueued(over));
  EXPECT_EQ(dns.QueuedCount(), 2);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find(" not queued: a host name has at most 253 characters"), std::string::npos)
      << b_.Errors[0];
  EXPECT_NE(b_.Errors[0].find("look-up of \"bbbb"), std::string::npos) << b_.Errors[0];
}

// A tag comes back as the event's chat line: one longer than a chat line
// is handled is refused before the look-up takes a place, said once.
TEST_F(NetCommandsTest, ALookupWithATagLongerThanAChatLineIsRefusedAndSaid) {
  TqvDNSLookup& dns = b_.Central().Dns();
  Run({"$t = " + std::string(8192, 't'), "DNSLookup a.example $t"});
  EXPECT_TRUE(dns.IsQueued("a.example"));
  EXPECT_TRUE(b_.Errors.empty());
  Run({"%i = 0", "$t = " + std::string(8193, 't'), "Label L", "Inc %i", "DNSLookup b.example $t",
       "IfInt %i < 3 Goto L", "%n = 1"});
  for (int i = 0; i < 20 && b_.Num("%n") != 1; ++i) b_.Slice();
  ASSERT_EQ(b_.Num("%n"), 1);
  EXPECT_FALSE(dns.IsQueued("b.example"));
  EXPECT_EQ(dns.QueueCountOf(b_.Bot().BotNumber), 1);
  ASSERT_EQ(b_.Errors.size(), 1u);
  EXPECT_NE(b_.Errors[0].find("look-up of \"b.example\" not queued: a tag has at most 8192 characters"),
            std::string::npos)
      << b_.Errors[0];
}

// A URL past its bound, or a local path past the system's, takes no place
// in the queue and makes no folder; the script hears once which it met.
TEST_F(NetCommandsTest, ADownloadOfALongUrlOrPathIsRefusedAndSaid) {
  TqvGetURL& downloads = b_.Central().Downloads();
  const std::string url = "http://127.0.0.1/", longest = url + std::string(8192 - url.size(), 'u');
  Run({"$u = " + longest, "Download $u x.txt"});
  EXPECT_EQ(downloads.RequestCount(), 1);
  EXPECT_TRUE(b_.Errors.empty());
  struct Case {
    std::string url, local, said;
  } const cases[] = {
      {longest + "v", "x.txt", "not queued: a URL has at most 8192 characters"},
      {"http://127.0.0.1/y.txt", "deep\\" + std::string(kMaxPathLength, 'p'),
       "not queued: a path has at most " + std::to_string(kMaxPathLength) + " characters"},
  };
  for (const Case& c : cases) {
    b_.Errors.clear();
    Run({"%i = 0", "$u = " + c.url, "$l = " + c.local, "Label L", "Inc %i", "Download $u $l",
         "IfInt %i < 3 Goto L", "%n = 1"});
    for (int i = 0; i < 20 && b_.Num("%n") != 1; ++i) b_.Slice();
    ASSERT_EQ(b_.Num("%n"), 1);
    EXPECT_EQ(downloads.RequestCount(), 1) << c.said;
    ASSERT_EQ(b_.Errors.size(), 1u) << c.said;
    EXPECT_NE(b_.Errors[0].find(c.said), std::string::npos) << b_.Errors[0];
    EXPECT_LT(b_.Errors[0].size(), 1000u);
  }
  EXPECT_FALSE(DirectoryExists(base_ + "_Downloads/deep"));
}

// Every FTP path, local or remote, and every folder is held to the path
// rule: a longer one is not taken, said once until a path is taken again.
TEST_F(NetCommandsTest, FtpPathsLongerThanAPathAreNotTakenAndSaid) {
  const std::string over(kMaxPathLength + 1, 'p'), most = "/" + std::string(kMaxPathLength - 1, 'r');
  Run({"FTPClearCMD", "FTPRemoteDir /start", "$p = " + most, "FTPChangeDir $p", "FTPGetBin a.bin $p"});
  EXPECT_EQ(Steps(), (Lines{"2 bin  -> " + most, "1 bin " + base_ + "a.bin -> " + most}));
  EXPECT_TRUE(b_.Errors.empty());
  const struct {
    std::string line, said;
  } cases[] = {
      {"FTPChangeDir $p", "FTP folder \"ppp"},
      {"FTPRemoteDir $p", "FTP folder \"ppp"},
      {"FTPPutBin a.txt $p", "FTP path \"ppp"},
      {"FTPGetAsc \"\" $p", "FTP path \"" + base_},
      {"FTPGetAsc got.txt $p", "FTP path \"ppp"},
  };
  for (const auto& c : cases) {
    b_.Errors.clear();
    Run({"FTPClearCMD", "FTPRemoteDir /start", "$p = " + over, "%i = 0", "Label L", "Inc %i", c.line,
         "IfInt %i < 3 Goto L", "FTPChangeDir /ok", c.line, "%n = 1"});
    for (int i = 0; i < 20 && b_.Num("%n") != 1; ++i) b_.Slice();
    ASSERT_EQ(b_.Num("%n"), 1);
    EXPECT_EQ(Steps(), Lines{"2 bin  -> /ok"}) << c.line;
    EXPECT_EQ(Job().RemoteDir, "/start") << c.line;
    ASSERT_EQ(b_.Errors.size(), 2u) << c.line;  // once per episode: the loop, then after /ok was taken
    EXPECT_NE(b_.Errors[0].find(c.said), std::string::npos) << b_.Errors[0].substr(0, 200);
    EXPECT_NE(b_.Errors[0].find("not taken: a path has at most " + std::to_string(kMaxPathLength) + " characters"),
              std::string::npos)
        << b_.Errors[0].substr(0, 200);
    EXPECT_LT(b_.Errors[0].size(), 1000u);
  }
}

TEST_F(NetCommandsTest, TheAnswersOfALookupReachTheScriptAsListOrCommaText) {
  b_.RunLines({"Var /s_a, $a, $t, %r", "OnDNSLookupEvent Got", "SListAdd /s_a old", "Wait 3600", "End",
               "Event Got", "GetEventAnswers /s_a", "GetEventAnswers $a", "GetEventResult %r", "GetChatLine $t",
               "EndEvent"});
  b_.Slice();
  TStringList answers;
  answers.Add("127.0.0.1");
  answers.Add("10.0.0.1");
  b_.Bot().OnDnsLookupDone(0, "ACT_t1", "localhost", answers, 0);
  const TqvPointerList* list = b_.Script().GetPointerListVar("/s_a");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ((*list)[0], "127.0.0.1");
  EXPECT_EQ(b_.Text("$a"), "127.0.0.1,10.0.0.1");
  EXPECT_EQ(b_.Text("$t"), "t1");
  EXPECT_EQ(b_.Num("%r"), 0);
  b_.Bot().OnDnsLookupDone(0, "ACT_t2", "nowhere.invalid", TStringList(), 11001);
  EXPECT_EQ(list->Count(), 0) << "a failed look-up leaves the list empty";
  EXPECT_EQ(b_.Text("$a"), "");
  EXPECT_EQ(b_.Num("%r"), 11001);
}

}  // namespace
}  // namespace script_net_test
}  // namespace qv
