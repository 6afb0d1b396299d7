// The reports that reach a bot later — mail outcomes, connections of the
// service's server, finished downloads, answers of crew bots and link
// clients — as its script's events and as the answers they carry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/paths.h"
#include "people/avatar.h"
#include "people/aw_person.h"
#include "people/avatars_dat.h"
#include "people/response.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "script_bot.h"
#include "zip/aw_zipper.h"
#include "support/tracked_object.h"

namespace qv {
namespace script_bot_events_test {
namespace {

using qvtest::ScriptBot;

using qvtest::Tracked;

// Every event of these reports runs one block that notes its type and result.
const std::vector<std::string> kNoteEvents = {
    "OnEmailSendEvent E",     "OnEmailSuccessEvent E",  "OnEmailFailedEvent E", "OnClientLoginEvent E",
    "OnClientDisconnectEvent E", "OnClientReadEvent E", "OnDownloadCompleteEvent E", "OnBotAnswerEvent E",
    "OnCLAnswerEvent E",      "Wait 3600",              "End",                  "Event E",
    "GetEventType %t",        "GetEventResult %r",      "GetChatName $n",       "GetChatLine $l",
    "EndEvent"};

// The fixture runs a bot named Guide on a script whose one event block copies each event's type,
// result, chat name and chat line into variables. A test hands the bot a report and then calls
// Ran() to learn which event came of it; no Slice lies between the two, so the block has to run
// within the report call itself. host_ is a second bot on the same central, which lets tests send
// to, and receive from, a crew member called Host.
class BotEventsTest : public ::testing::Test {
 protected:
  BotEventsTest() {
    b_.Bot().SetBotName("Guide");
    host_.SetBotName("Host");
    b_.RunLines(kNoteEvents);
    b_.Slice();  // binds the events
  }

  // The type of the event that ran since the last call (0: none) and its result.
  std::pair<int, int> Ran() {
    // Both values are read before the reset. The reset to 0 and 99 makes a missing event visible:
    // 99 is no result used by these tests, so the pair {0, 99} means that nothing ran, while a
    // successful event gives its type and 0.
    std::pair<int, int> ran{static_cast<int>(b_.Num("%t")), static_cast<int>(b_.Num("%r"))};
    b_.Script().SetNumVar("%t", 0);
    b_.Script().SetNumVar("%r", 99);
    return ran;
  }

  ScriptBot b_;
  // Declared after b_, so it is destroyed first, while the central it points to still exists.
  TqvRoBot host_{1, nullptr, &b_.Central(), nullptr};
};

// The tag must be exactly "ActionScript", case included, and the word then picks the event:
// "actionscript" with "MailSent" runs nothing. Both failure words end in the same event with
// result -1, and a known tag with another word, such as "MailReadStatus", is ignored.
TEST_F(BotEventsTest, MailReports) {
  struct Case {
    const char* tag;
    const char* word;
    int event;
    int result;
  };
  const Case cases[] = {
      {"ActionScript", "MailStart", kEventOnEmailSend, 0},
      {"ActionScript", "MailSent", kEventOnEmailSuccess, 0},
      {"ActionScript", "ConnectFailed", kEventOnEmailFailed, -1},
      {"ActionScript", "RcptToFailed", kEventOnEmailFailed, -1},
      {"ActionScript", "MailReadStatus", 0, 99},
      {"actionscript", "MailSent", 0, 99},
      {"Chat", "MailSent", 0, 99},
  };
  TqvActionScript& s = b_.Script();
  // Called for its reset alone, so that the first case starts from 0 and 99; the returned pair is
  // dropped.
  Ran();
  for (const Case& c : cases) {
    // A marker that an ignored report has to leave in place, which shows that the word is stored
    // only when an event is raised.
    s.MailEventWord = "before";
    b_.Bot().RaiseMailEvent(c.tag, c.word, "id-7");
    EXPECT_EQ(Ran(), std::make_pair(c.event, c.result)) << c.tag << " " << c.word;
    EXPECT_EQ(s.MailEventWord, c.event ? c.word : "before") << c.tag << " " << c.word;
    // The id is the same in every case, so after an ignored report it could not tell a fresh value
    // from one left by an earlier case.
    if (c.event) {
      EXPECT_EQ(s.MailEventId, "id-7");
    }
  }
}

TEST_F(BotEventsTest, ConnectionsOfTheServer) {
  struct Case {
    // 1 is a login and 2 a disconnect; 0 is a read, and so is the 5 of the last case, which has no
    // event of its own.
    int kind;
    const char* id;
    int event;
    int socket;
    const char *address, *host, *login;
  };
  const Case cases[] = {
      {0, "12 127.0.0.1,localhost,ann", kEventOnClientRead, 12, "127.0.0.1", "localhost", "ann"},
      {1, "7 10.0.0.2 , host.example", kEventOnClientLogin, 7, "10.0.0.2", "host.example", ""},
      {2, "9 10.0.0.3,h,bob,extra", kEventOnClientDisconnect, 9, "10.0.0.3", "h", "bob,extra"},
      {5, "x", kEventOnClientRead, 0, "", "", ""},
  };
  TqvActionScript& s = b_.Script();
  Ran();
  for (const Case& c : cases) {
    b_.Bot().RaiseServerClientEvent(c.kind, c.id, "the line");
    EXPECT_EQ(Ran(), std::make_pair(c.event, 0)) << c.id;
    EXPECT_EQ(s.EventIdText, c.id);
    EXPECT_EQ(s.EventSocket, c.socket) << c.id;
    EXPECT_EQ(s.EventAddress, c.address) << c.id;
    EXPECT_EQ(s.EventHost, c.host) << c.id;
    EXPECT_EQ(s.EventLogin, c.login) << c.id;
    EXPECT_EQ(s.EventText, "the line");
    // The port is no part of the id; it has to match the one the central reports.
    EXPECT_EQ(s.EventPort, b_.Central().ServerPort());
  }
}

// An answer line is "source,kind,text". The prefix of the source decides the event, BOT_ for a
// crew bot and CL_ for a link client, and the kind is not passed on to the script. RunAnswerList
// empties the list it is given, also of lines that raise no event.
TEST_F(BotEventsTest, AnswersOfCrewBotsAndClients) {
  TqvActionScript& s = b_.Script();
  TStringList& answers = b_.Bot().BotAnswerList;
  int freed = 0;
  Ran();

  // The line carries an object so that the test can count whether running the list frees it. The
  // sender is accepted because host_ is in the crew under that name.
  answers.AddObject("BOT_Host,DownloadComplete,0", new Tracked(&freed));
  b_.Bot().RunAnswerList(answers);
  EXPECT_EQ(Ran(), std::make_pair(kEventOnBotAnswer, 0));
  // The chat name of a bot is put in brackets, that of a client below is not, while EventLogin
  // holds the bare name for both.
  EXPECT_EQ(b_.Text("$n"), "[Host]");
  EXPECT_EQ(b_.Text("$l"), "0");
  EXPECT_EQ(s.EventLogin, "Host");
  EXPECT_EQ(s.EventText, "0");

  // The blanks around the source are trimmed, and the text starts after the second comma, so its
  // own comma survives: "hello, world". This line has no object and adds nothing to the count of
  // freed ones.
  answers.Add(" CL_Joe ,Answer,hello, world");
  b_.Bot().RunAnswerList(answers);
  EXPECT_EQ(Ran(), std::make_pair(kEventOnCLAnswer, 0));
  EXPECT_EQ(b_.Text("$n"), "Joe");
  EXPECT_EQ(b_.Text("$l"), "hello, world");
  EXPECT_EQ(s.EventLogin, "Joe");

  // A sender no longer in the crew, and sources of other kinds, run nothing.
  for (const char* line : {"BOT_Nobody,Kind,x", "DB_Joe,Answer,x", "bot_Host,Answer,x", "no comma at all"}) {
    // Each line fails for another reason: a name nobody in the crew has, an unknown prefix, the
    // right prefix in lower case, and no fields at all.
    answers.AddObject(line, new Tracked(&freed));
    b_.Bot().RunAnswerList(answers);
    EXPECT_EQ(Ran(), std::make_pair(0, 99)) << line;
  }
  EXPECT_EQ(answers.Count(), 0);
  // One object from Host's answer and four from the ignored lines: a line that runs nothing must
  // still release what it carries.
  EXPECT_EQ(freed, 5);
}

// Adds what finished downloads need: a downloads folder inside the test's own folder, the zipper,
// and a record of the messages the bot shows. Tests call DownloadFinished directly with URL, file,
// context, length, error and tag, so nothing is fetched. The tag chooses who hears of the
// download, and an error that is not blank makes it a failure.
class DownloadsTest : public BotEventsTest {
 protected:
  DownloadsTest() {
    b_.Central().SetDownloadsPath(b_.Folder().File("downloads"));
    b_.Bot().ZipHelper = &b_.Central().Zipper();
    b_.Bot().SetOnBotMessage([this](int, const std::string&, int, const std::string& text, const std::string&,
                                    int category, TDateTime) { shown_.push_back(std::to_string(category) + " " + text); });
  }

  // A chat download's context: the asker and the two answer templates.
  std::unique_ptr<TObject> Asked(int chatType, const std::string& asker) {
    auto response = std::make_unique<TqvResponse>(chatType, asker);
    response->Values = std::make_unique<TStringList>();
    // The "ok" template answers a success and "error" a failure. For a.txt with 12 bytes on Guide
    // the first becomes "got a.txt (12 bytes) for Guide".
    response->Values->Add("ok=got {filename} ({filelength} bytes) for {botname}");
    response->Values->Add("error=no {url_dl}: {error_msg}");
    return response;
  }

  std::vector<std::string> shown_;
};

// With the tag URL_AS the script itself is told, and no context is needed. The script sees the
// file under its "$:usbd" alias and not under the real path passed in; TargetFrame carries the
// same alias and Number the length.
TEST_F(DownloadsTest, AScriptDownloadRaisesItsEvent) {
  TqvActionScript& s = b_.Script();
  const std::string file = b_.Bot().GetDownloadsDir() + "a.txt";
  Ran();
  b_.Bot().DownloadFinished("http://x/a.txt", file, nullptr, 1234, "", "URL_AS");
  EXPECT_EQ(Ran(), std::make_pair(kEventOnDownloadComplete, 0));
  EXPECT_EQ(s.EventURL.URL, "http://x/a.txt");
  EXPECT_EQ(s.EventURL.TargetFrame, "$:usbd\\_Downloads\\a.txt");
  EXPECT_EQ(s.EventFileName, "$:usbd\\_Downloads\\a.txt");
  EXPECT_EQ(s.EventURL.Number, 1234);

  // The error text alone turns the result to -1, and the script can read it in DownloadError.
  b_.Bot().DownloadFinished("http://x/b.txt", file, nullptr, 0, "404 Not Found", "URL_AS");
  EXPECT_EQ(Ran(), std::make_pair(kEventOnDownloadComplete, -1));
  EXPECT_EQ(s.DownloadError, "404 Not Found");
}

// The chat type of the context picks the way back: -4 goes to the bot's own ReportList, -3 to the
// asking bot's DBList, -2 to its FromBotChatList, and -1 is only shown. The answers to bots are
// shown as well, with category 6, and the -4 answer is not.
TEST_F(DownloadsTest, AChatDownloadAnswersTheAskerByItsChatType) {
  TqvRoBot& bot = b_.Bot();
  const std::string file = bot.GetDownloadsDir() + "a.txt";
  bot.DownloadFinished("http://x/a.txt", file, Asked(-4, "Joe"), 12, "", "URL_CHAT");
  // The filled-in URL and error themselves contain {botname}. Values put into a template must not
  // be searched for tokens again, or this answer would come out with "Guide" in it.
  bot.DownloadFinished("http://x/{botname}", file, Asked(-3, "Host"), 0, "404 {botname}", "URL_CHAT");
  bot.DownloadFinished("http://x/a.txt", file, Asked(-2, "Host"), 12, " ", "URL_CHAT");  // blank: a success
  bot.DownloadFinished("http://x/a.txt", file, Asked(-1, "Olivia"), 12, "", "URL_CHAT");
  // Type 7 has no way back, so it may add nothing to the lists and shown lines counted below.
  bot.DownloadFinished("http://x/a.txt", file, Asked(7, "Joe"), 12, "", "URL_CHAT");

  ASSERT_EQ(bot.ReportList.Count(), 1);
  EXPECT_EQ(bot.ReportList[0], "#1,Answer,got a.txt (12 bytes) for Guide");
  // The URL and the error came from outside: their tokens stay as they are.
  ASSERT_EQ(host_.DBList.Count(), 1);
  EXPECT_EQ(host_.DBList[0], "BOT_Guide,Answer,no http://x/{botname}: 404 {botname}");
  ASSERT_EQ(host_.FromBotChatList.Count(), 1);
  EXPECT_EQ(host_.FromBotChatList[0], "Guide,0,got a.txt (12 bytes) for Guide");
  EXPECT_EQ(shown_, (std::vector<std::string>{"6 - to Host - no http://x/{botname}: 404 {botname}",
                                              "6 - to Host - got a.txt (12 bytes) for Guide",
                                              "4 got a.txt (12 bytes) for Guide"}));
}

// The tag URL_WTB gives a fixed line instead of a template answer, so these contexts have no
// Values. Its fields are source, kind, result, URL, file and length; the error follows as one more
// field on a failure only. The line for a crew bot lands in its BotAnswerList, the list
// RunAnswerList works through.
TEST_F(DownloadsTest, ACommandChannelDownloadIsReported) {
  TqvRoBot& bot = b_.Bot();
  const std::string file = bot.GetDownloadsDir() + "a.txt";
  bot.DownloadFinished("http://x/a.txt", file, std::make_unique<TqvResponse>(-4, "Joe"), 12, "", "URL_WTB");
  bot.DownloadFinished("http://x/a.txt", file, std::make_unique<TqvResponse>(-4, "Joe"), 0, "timed out", "URL_WTB");
  bot.DownloadFinished("http://x/a.txt", file, std::make_unique<TqvResponse>(-3, "Host"), 12, "", "URL_WTB");
  ASSERT_EQ(bot.ReportList.Count(), 2);
  // The database program gets the real path; a crew bot the alias.
  EXPECT_EQ(bot.ReportList[0], "#1_Joe,DownloadComplete,0,http://x/a.txt," + NativePath(file) + ",12");
  EXPECT_EQ(bot.ReportList[1], "#1_Joe,DownloadComplete,-1,http://x/a.txt," + NativePath(file) + ",0,timed out");
  ASSERT_EQ(host_.BotAnswerList.Count(), 1);
  EXPECT_EQ(host_.BotAnswerList[0], "BOT_Guide,DownloadComplete,0,http://x/a.txt,$:usbd\\_Downloads\\a.txt,12");
}

TEST_F(DownloadsTest, AnAvatarArchiveThatCannotBeReadIsDeleted) {
  TqvRoBot& bot = b_.Bot();
  int loaded = 0;
  bot.OnAvatarsLoaded = [&](int, int) { ++loaded; };
  ForceDirectories(b_.Folder().File("downloads"));
  // The name ends in .zip but the content cannot be unpacked, so this reaches the unpacking step
  // and fails there.
  const std::string archive = b_.Folder().Write("downloads/Guide-1.zip", "PK this is no archive");
  bot.DownloadFinished("http://x/avatars/avatars.zip", archive, nullptr, 21, "", "URL_AD");
  EXPECT_FALSE(FileExists(archive));
  // The definitions are unpacked beside the archive under its name with .dat, here Guide-1.dat; a
  // failed attempt must not leave that file behind.
  EXPECT_FALSE(FileExists(ChangeFileExt(archive, ".dat")));
  EXPECT_EQ(loaded, 0);
  EXPECT_FALSE(bot.AvatarsDat->IsLoaded());

  // A failed download loads nothing, and its file goes too.
  const std::string failed = b_.Folder().Write("downloads/Guide-2.zip", "partial");
  bot.DownloadFinished("http://x/avatars/avatars.zip", failed, nullptr, 7, "connection reset", "URL_AD");
  EXPECT_FALSE(FileExists(failed));

  // Only files of the downloads folder are ever deleted.
  const std::string elsewhere = b_.Folder().Write("keep.zip", "mine");
  bot.DownloadFinished("http://x/avatars/avatars.zip", elsewhere, nullptr, 4, "", "URL_AD");
  EXPECT_TRUE(FileExists(elsewhere));
  EXPECT_EQ(loaded, 0);
}

// Avatar definitions as a world offers them, packed under the name a world's
// archive holds.
const char kOwnDefinitions[] = "avatar\nname=Tourist\nendavatar\navatar\nname=Dancer\nendavatar\n";
// Differs from the own definitions in both name and number, one avatar against two, so a test can
// tell which set was loaded.
const char kOutsideDefinitions[] = "avatar\nname=Outsider\nendavatar\n";

// Works with real archives. loaded_ takes the count given to OnAvatarsLoaded, and Shown() looks
// for the message that a refused archive causes.
class AvatarArchiveTest : public DownloadsTest {
 protected:
  AvatarArchiveTest() {
    b_.Bot().OnAvatarsLoaded = [this](int, int count) { loaded_ = count; };
    ForceDirectories(b_.Folder().File("downloads"));
  }

  // Packs the definitions into the archive (a full name).
  void Pack(const std::string& definitions, const std::string& archive) {
    // The packed file is called avatars.dat whatever the archive is called, while the unpacked one
    // takes the archive's name.
    const std::string source = b_.Folder().Write("pack/avatars.dat", definitions);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(b_.Central().Zipper().ZipFiles(source, archive, 6, "")) << b_.Central().Zipper().LastError();
  }

  void Symlink(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
  }

  // The shown lines naming the text, and forgets them.
  int Shown(const std::string& text) {
    const int n = static_cast<int>(std::count_if(shown_.begin(), shown_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
    // Clearing here means that each call counts only what was shown since the one before.
    shown_.clear();
    return n;
  }

  // -1 means that the callback never came, which differs from a load that found 0 avatars.
  int loaded_ = -1;
};

TEST_F(AvatarArchiveTest, TheDownloadedArchiveGivesTheDefinitionsAndBothFilesGo) {
  const std::string archive = b_.Folder().File("downloads/Guide-1.zip");
  Pack(kOwnDefinitions, archive);
  b_.Bot().DownloadFinished("http://x/avatars/avatars.zip", archive, nullptr, 99, "", "URL_AD");
  EXPECT_EQ(loaded_, 2);
  EXPECT_EQ(b_.Bot().AvatarsDat->GetAvatarName(0), "Tourist");
  EXPECT_EQ(b_.Bot().AvatarsDat->GetAvatarName(1), "Dancer");
  // The file name is kept after the load although the file itself is already deleted.
  EXPECT_EQ(b_.Bot().AvatarsDat->FileName(), NativePath(ChangeFileExt(archive, ".dat")));
  EXPECT_FALSE(FileExists(archive));
  EXPECT_FALSE(FileExists(ChangeFileExt(archive, ".dat")));
  EXPECT_EQ(Shown("Guide-1"), 0);
}

// Only the downloads folder's own files are read and written: an archive
// named outside it, a folder of its name that leads outside, and a link at
// the archive's name neither feed definitions from outside nor unpack there,
// and the file of the definitions' name outside stays as it was. A link at
// the definitions' name is replaced, not written through.
TEST_F(AvatarArchiveTest, NothingOutsideTheDownloadsFolderIsReadOrWritten) {
  struct Case {
    const char* label;
    // Makes the case's files and returns the archive's name as downloaded.
    std::function<std::string(const std::string& outside)> setUp;
    int loaded;
  };
  const std::string downloads = b_.Folder().File("downloads");
  const Case cases[] = {
      {"archive outside", [&](const std::string& outside) { return outside + "/Guide-1.zip"; }, -1},
      {"folder leading outside",
       [&](const std::string& outside) {
         // By its text this path lies in the downloads folder; only following the link shows that
         // it leads out.
         Symlink(outside, downloads + "/sub");
         return downloads + "/sub/Guide-1.zip";
       },
       -1},
      {"link at the archive's name",
       [&](const std::string& outside) {
         Symlink(outside + "/Guide-1.zip", downloads + "/Guide-1.zip");
         return downloads + "/Guide-1.zip";
       },
       -1},
      {"link at the definitions' name",
       [&](const std::string& outside) {
         // The archive is a proper one, so this case loads its two avatars. The link waits where
         // they are unpacked, and writing through it would replace the "mine" outside.
         Pack(kOwnDefinitions, downloads + "/Guide-1.zip");
         Symlink(outside + "/Guide-1.dat", downloads + "/Guide-1.dat");
         return downloads + "/Guide-1.zip";
       },
       2},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a folder of its own, outside1 to outside4, so one case cannot change what the
    // next compares.
    const std::string outside = b_.Folder().File("outside" + std::to_string(++n));
    ASSERT_TRUE(ForceDirectories(outside));
    Pack(kOutsideDefinitions, outside + "/Guide-1.zip");
    const std::string outsideArchive = b_.Folder().Read("outside" + std::to_string(n) + "/Guide-1.zip");
    // Stands where the outside archive would be unpacked, so unpacking there would overwrite it.
    b_.Folder().Write("outside" + std::to_string(n) + "/Guide-1.dat", "mine");
    const std::string archive = c.setUp(outside);
    loaded_ = -1;
    b_.Bot().DownloadFinished("http://x/avatars/avatars.zip", archive, nullptr, 99, "", "URL_AD");

    EXPECT_EQ(loaded_, c.loaded) << c.label;
    EXPECT_EQ(b_.Bot().AvatarsDat->GetAvatarName(0), c.loaded > 0 ? "Tourist" : "") << c.label;
    EXPECT_EQ(b_.Folder().Read("outside" + std::to_string(n) + "/Guide-1.dat"), "mine") << c.label;
    EXPECT_TRUE(b_.Folder().Read("outside" + std::to_string(n) + "/Guide-1.zip") == outsideArchive) << c.label;
    // symlink_status looks at the link itself, so a link left in the downloads folder is found
    // wherever it points. In the third case the link must go while its target stays.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(downloads + "/Guide-1.zip"))) << c.label;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(downloads + "/Guide-1.dat"))) << c.label;
    // A refused archive is said, naming it.
    EXPECT_EQ(Shown("the avatar archive " + archive + " was not unpacked: "), c.loaded > 0 ? 0 : 1) << c.label;
    // Removes the link and not the folder it leads to; where a case made no link, this does
    // nothing.
    std::filesystem::remove(downloads + "/sub");
    // Empties the definitions, so that names from one case cannot pass for a load in the next.
    b_.Bot().AvatarsDat->LoadFromText("", "");
  }
}

TEST_F(DownloadsTest, TheContextIsFreedWhateverTheTag) {
  int freed = 0;
  // The context is a Tracked object and not the response the chat and command tags work with, so
  // they have nobody to answer. DownloadFinished takes ownership and must free it on every path,
  // the unknown tag included: five tags, five objects freed.
  for (const char* tag : {"URL_AS", "URL_CHAT", "URL_WTB", "URL_AD", "OTHER"})
    b_.Bot().DownloadFinished("http://x/a", "/nonexistent/a", std::make_unique<Tracked>(&freed), 0, "x", tag);
  EXPECT_EQ(freed, 5);
  EXPECT_EQ(b_.Bot().ReportList.Count(), 0);
}

}  // namespace
}  // namespace script_bot_events_test
}  // namespace qv
