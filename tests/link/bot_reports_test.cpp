// Report lines and reply files, lines between the bots of a crew, the
// builder-list files and the answers to list look-ups.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "link/db_com_in.h"
#include "support/temp_dir.h"
#include "world/mason.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"

namespace qv {
namespace bot_reports_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Three bots of one central run against a manual clock and a temporary folder, so report lines,
// reply file names and messages can be compared exactly. WriteReport and the calls between bots
// only fill lists in memory; FlushReports is the step that turns a bot's ReportList into one file
// in the outbox, or keeps or drops the lines when it can't. The builder-list and scan tests save a
// dump in the bot's survey folder and then report its path. Messages of all three bots land in
// messages_ as "number:category:speaker:text", so a test that looks at one step clears or filters
// them first.
class BotReportsTest : public ::testing::Test {
 protected:
  BotReportsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(8, 512) {
    guide_.BotName = "Guide";
    host_.BotName = "Host";
    third_.BotName = "Third";
    outbox_ = dir_.Path() + "/Bot2DB";
    std::filesystem::create_directories(outbox_);
    // All three bots share one outbox, so the bot's number in the file name is what keeps their
    // replies apart; each base folder is the bot's own.
    for (TqvRoBot* bot : {&guide_, &host_, &third_}) {
      bot->OutboxFolder = outbox_;
      bot->SetScriptBaseDir(dir_.Path() + "/User/" + bot->BotName);
      std::filesystem::create_directories(bot->GetSurveyDir());
      bot->SetOnBotMessage([this](int n, const std::string&, int, const std::string& text,
                                  const std::string& speaker, int category, TDateTime) {
        messages_.push_back(std::to_string(n) + ":" + std::to_string(category) + ":" + speaker + ":" + text);
      });
    }
  }

  // The reply files in the outbox, by name.
  std::vector<std::string> ReplyFiles() const {
    // Hidden names are listed too, so a ".tmp" file left behind by a flush would break the exact
    // comparisons in the tests. The iterator gives entries in no fixed order, hence the sort.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outbox_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Reply(const std::string& name) const { return dir_.Read("Bot2DB/" + name); }

  // Members are built in this order and destroyed in reverse: scope_ needs clock_ to exist, and
  // central_ has to outlive the three bots that were given its address.
  ManualClock clock_;
  ScopedClock scope_;
  qvtest::TempDir dir_;
  std::string outbox_;
  TqvBotCentral central_;
  TqvRoBot guide_{0, nullptr, &central_, nullptr};
  TqvRoBot host_{1, nullptr, &central_, nullptr};
  TqvRoBot third_{2, nullptr, &central_, nullptr};
  std::vector<std::string> messages_;
};

// A line is "#", the bot's number plus one, "_" and the requester if one is left after trimming, a
// comma, then the text. Bot 2 asked by "  Alice " thus writes "#3_Alice,...". Each run of
// line-break characters in the text becomes one space, because the reader of a reply file takes
// every line for a report.
TEST_F(BotReportsTest, AReportLineNamesTheBotAndTheTrimmedRequester) {
  struct Row {
    TqvRoBot* bot;
    std::string requester, text, line;
  };
  const Row rows[] = {
      {&third_, "", "CountLists,0,0,0,0,0,0,0", "#3,CountLists,0,0,0,0,0,0,0"},
      {&third_, "  Alice ", "CountLists,0,0,0,0,0,0,0", "#3_Alice,CountLists,0,0,0,0,0,0,0"},
      {&guide_, "", "Voided", "#1,Voided"},
      // A line break in a text never makes a second report line.
      {&guide_, "Bob", "Answer,two\r\nlines\rand\nmore", "#1_Bob,Answer,two lines and more"},
  };
  for (const Row& row : rows) {
    row.bot->ReportList.Clear();
    row.bot->WriteReport("", row.requester, row.text);
    ASSERT_EQ(row.bot->ReportList.Count(), 1) << row.line;
    EXPECT_EQ(row.bot->ReportList[0], row.line);
  }
  EXPECT_THAT(messages_, IsEmpty()) << "no note, no message";
  // The first argument is a note for the operator: it goes out as a message of category 22 with no
  // speaker, beside the report line and not in place of it.
  guide_.WriteReport("completed scan", "", "EndScan,x");
  EXPECT_THAT(messages_, ElementsAre("0:22::completed scan"));
}

// The file name is the bot's number plus one in two digits, then the date and time down to the
// millisecond: bot 0 at 10:00:00.000 gives "01_20261212100000000", and bot 2 flushed 512 ms later
// gives "03_20261212100000512".
TEST_F(BotReportsTest, ATicksReportsLandInOneFileInTheOrderWritten) {
  guide_.FlushReports();
  EXPECT_THAT(ReplyFiles(), IsEmpty()) << "no report, no file";
  guide_.WriteReport("", "Alice", "ObjectAdd,17,5,0 Success");
  guide_.WriteReport("", "", "WorldEnter,Park");
  guide_.FlushReports();
  EXPECT_TRUE(guide_.ReportList.Empty());
  ASSERT_THAT(ReplyFiles(), ElementsAre("01_20261212100000000"));
  // Every line ends in CR LF, the last one included, and lines with and without a requester share
  // the file in the order they were written.
  EXPECT_EQ(Reply("01_20261212100000000"), "#1_Alice,ObjectAdd,17,5,0 Success\r\n#1,WorldEnter,Park\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((outbox_ + "/01_20261212100000000").c_str(), &st), 0);
  // The mask 077 covers the permission bits of group and others; none of them may be set.
  EXPECT_EQ(st.st_mode & 077, 0u) << "what the crew was told is its owner's alone";
  clock_.AdvanceMs(512);
  third_.WriteReport("", "", "Voided");
  third_.FlushReports();
  EXPECT_THAT(ReplyFiles(), ElementsAre("01_20261212100000000", "03_20261212100000512"));
}

// The name alone is not unique once time repeats. A name already taken gets "_1", then "_2", so
// the third and fourth reports sit beside the first file instead of overwriting it.
TEST_F(BotReportsTest, AReplyFileNeverReplacesAnotherWhenTheClockStepsBack) {
  const TDateTime start = clock_.UtcNow();
  guide_.WriteReport("", "", "first");
  guide_.FlushReports();
  // One minute on moves the name to "...100100000", which sorts after all names of 10:00:00.000,
  // so the second report is last in the list below.
  clock_.AdvanceMs(60000);
  guide_.WriteReport("", "", "second");
  guide_.FlushReports();
  clock_.SetUtc(start);  // back to the first file's millisecond
  guide_.WriteReport("", "", "third");
  guide_.FlushReports();
  guide_.WriteReport("", "", "fourth");
  guide_.FlushReports();
  EXPECT_THAT(ReplyFiles(), ElementsAre("01_20261212100000000", "01_20261212100000000_1", "01_20261212100000000_2",
                                        "01_20261212100100000"));
  EXPECT_EQ(Reply("01_20261212100000000"), "#1,first\r\n");
  EXPECT_EQ(Reply("01_20261212100000000_1"), "#1,third\r\n");
  EXPECT_EQ(Reply("01_20261212100000000_2"), "#1,fourth\r\n");
}

// A link planted in the outbox never takes the reply: the file it leads to
// stays as it was, and the reply lands in the outbox under a name of its own.
TEST_F(BotReportsTest, ALinkPlantedInTheOutboxLeadsNoReplyOutOfIt) {
  // The two names are the two places where a write could follow a link. A link at the hidden name
  // does not change the final name; a link at the final name counts as a taken name, so the reply
  // moves on to "_1".
  struct Case {
    std::string planted;  // the name the link takes
    std::string reply;    // the name the reply then gets
  };
  const Case cases[] = {
      {".01_20261212100000000.tmp", "01_20261212100000000"},  // the hidden name it is first written under
      {"01_20261212100000000", "01_20261212100000000_1"},
  };
  const std::string precious = dir_.Write("elsewhere/precious.txt", "precious");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planted);
    // The clock stands still between the cases, so without an emptied outbox the second reply
    // would meet the first one's file and get another suffix.
    std::filesystem::remove_all(outbox_);
    std::filesystem::create_directories(outbox_);
    std::filesystem::create_symlink(precious, outbox_ + "/" + c.planted);
    guide_.WriteReport("", "", "private");
    guide_.FlushReports();
    EXPECT_TRUE(guide_.ReportList.Empty());
    EXPECT_EQ(dir_.Read("elsewhere/precious.txt"), "precious");
    // symlink_status looks at the entry itself. Plain status would follow a link to precious.txt
    // and call it a regular file, hiding the very case tested here.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(outbox_ + "/" + c.reply)));
    EXPECT_EQ(Reply(c.reply), "#1,private\r\n");
  }
}

// Unlike a link, a folder at the hidden name stops the write. A failed flush must leave ReportList
// whole, because the lines exist nowhere else.
TEST_F(BotReportsTest, AnUnwritableOutboxKeepsTheLinesForTheNextTick) {
  // A folder where the reply file is first written makes the write fail.
  std::filesystem::create_directories(outbox_ + "/.01_20261212100000000.tmp");
  guide_.WriteReport("", "", "kept");
  guide_.FlushReports();
  EXPECT_EQ(guide_.ReportList.Count(), 1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_THAT(messages_[0], HasSubstr("reply file 01_20261212100000000 not written"));
  EXPECT_THAT(messages_[0], HasSubstr("1 report lines kept"));
  guide_.WriteReport("", "", "later");
  guide_.FlushReports();  // the same millisecond: still failing, said once
  EXPECT_EQ(messages_.size(), 1u);
  // A new millisecond means a new hidden name, which the folder no longer blocks. The kept line
  // and the later one then go out together, oldest first.
  clock_.AdvanceMs(512);
  guide_.FlushReports();
  EXPECT_TRUE(guide_.ReportList.Empty());
  EXPECT_EQ(Reply("01_20261212100000512"), "#1,kept\r\n#1,later\r\n");
}

// A failed write keeps the lines, but an outbox that is switched off or missing drops them. An
// empty folder name is a setting and stays silent; a missing folder is told once, although two
// flushes lose lines here.
TEST_F(BotReportsTest, WithoutAnOutboxTheLinesAreDropped) {
  guide_.OutboxFolder.clear();
  guide_.WriteReport("", "", "nowhere");
  guide_.FlushReports();
  EXPECT_TRUE(guide_.ReportList.Empty());
  EXPECT_THAT(messages_, IsEmpty()) << "reply files switched off";
  host_.OutboxFolder = dir_.Path() + "/missing";
  host_.WriteReport("", "", "lost");
  host_.FlushReports();
  host_.WriteReport("", "", "lost again");
  host_.FlushReports();
  EXPECT_TRUE(host_.ReportList.Empty());
  EXPECT_THAT(messages_, ElementsAre(HasSubstr("outbox folder " + dir_.Path() + "/missing is missing")));
  EXPECT_THAT(ReplyFiles(), IsEmpty());
}

// The limit is kept while writing, not at the flush: of the limit plus two lines, "r0" and "r1" go
// and "r2" becomes the first. The loss is told only when FlushReports runs.
TEST_F(BotReportsTest, ReportLinesWaitingForTheOutboxAreBounded) {
  for (int i = 0; i < TqvRoBot::kMaxReportLines + 2; ++i) guide_.WriteReport("", "", "r" + std::to_string(i));
  EXPECT_EQ(guide_.ReportList.Count(), TqvRoBot::kMaxReportLines);
  EXPECT_EQ(guide_.ReportList[0], "#1,r2") << "the oldest went first";
  // With the outbox off the flush writes no file, and the lines it discards are not added to the
  // count: the message says 2, not the limit plus 2.
  guide_.OutboxFolder.clear();
  guide_.FlushReports();
  EXPECT_THAT(messages_, ElementsAre(HasSubstr("2 report lines dropped")));
}

// Long lines count too: a megabyte a line would otherwise hold 100 GB.
TEST_F(BotReportsTest, ReportLinesWaitingForTheOutboxAreBoundedInCharacters) {
  const std::string big(1024 * 1024, 'x');
  const int fit = static_cast<int>(TqvRoBot::kMaxReportBytes / (big.size() + 3));
  // The leading digit marks each line. After five drops the first line left is the one with i = 5,
  // and the last has i = fit + 4, so its digit is that value modulo 10.
  for (int i = 0; i < fit + 5; ++i) guide_.WriteReport("", "", std::to_string(i % 10) + big);
  EXPECT_EQ(guide_.ReportList.Count(), fit);
  EXPECT_LE(guide_.ReportList.Bytes(), TqvRoBot::kMaxReportBytes);
  EXPECT_EQ(guide_.ReportList[0].substr(0, 4), "#1,5") << "the oldest went first";
  EXPECT_EQ(guide_.ReportList[fit - 1].substr(0, 4), "#1," + std::to_string((fit + 4) % 10));
  guide_.OutboxFolder.clear();
  guide_.FlushReports();
  EXPECT_THAT(messages_, ElementsAre(HasSubstr("5 report lines dropped")));
}

// The receiver gets the line unchanged behind "BOT_" and the sender's name. Only the message shown
// is shortened: a leading "Hear" or "Answer" word is cut off with its comma, whatever its case or
// trailing space, while other commands are shown whole.
TEST_F(BotReportsTest, LinesToOtherBotsArriveInTheirListsAndAreShown) {
  struct Row {
    std::string line, shown;
  };
  for (const Row& row : {Row{"Hear,hello there", "hello there"}, Row{"answer , yes", " yes"},
                         Row{"Say,hi", "Say,hi"}}) {
    messages_.clear();
    host_.DBList.Clear();
    // The name is matched without regard to case and to the square brackets round it.
    EXPECT_TRUE(guide_.WriteToBot("[host]", row.line));
    ASSERT_EQ(host_.DBList.Count(), 1);
    EXPECT_EQ(host_.DBList[0], "BOT_Guide," + row.line);
    EXPECT_THAT(messages_, ElementsAre("0:6:Guide:- to Host - " + row.shown));
  }
  TObject* object = new TqvRWXTandem();
  // Bot numbers count from 0 here, so 2 is the third bot, whose report lines start with "#3".
  EXPECT_TRUE(guide_.WriteToBotNumber(2, "Add,x", object));
  ASSERT_EQ(third_.DBList.Count(), 1);
  EXPECT_EQ(third_.DBList.Objects(0), object);
  // Extract takes the entry out of the list and hands the object over, so the test has to delete
  // it.
  delete third_.DBList.Extract(0);

  messages_.clear();
  // Answers go to BotAnswerList, not to DBList, and unlike commands they are not shown as
  // messages.
  EXPECT_TRUE(host_.AnswerBot("Guide", "DownloadComplete,0,http://x/,f,1"));
  EXPECT_THAT(guide_.BotAnswerList.Count(), 1);
  EXPECT_EQ(guide_.BotAnswerList[0], "BOT_Host,DownloadComplete,0,http://x/,f,1");
  EXPECT_THAT(messages_, IsEmpty());

  // An unknown name or number is told by the return value alone; no message is written.
  EXPECT_FALSE(guide_.WriteToBot("Nobody", "Say,hi"));
  EXPECT_FALSE(guide_.WriteToBotNumber(7, "Say,hi"));
  EXPECT_FALSE(guide_.AnswerBot("Nobody", "x"));
  EXPECT_TRUE(messages_.empty());
}

// The result says that the bot exists, not that the line was taken: it stays true for dropped
// lines. Here the newest lines are dropped, the reverse of ReportList, so commands already queued
// keep their order and the last one kept is number kLimit - 1.
TEST_F(BotReportsTest, LinesOfOtherBotsStopAtTheInboxQueueLimitAndTheDropsAreTold) {
  constexpr int kLimit = TqvKw88DBComIn::kMaxQueueLines;
  // A busy bot's lists are not read for a while; its crew mates go on writing.
  for (int i = 0; i < kLimit + 3; ++i) {
    TObject* object = new TqvRWXTandem();
    EXPECT_TRUE(guide_.WriteToBot("Host", "Say," + std::to_string(i), object)) << "the bot exists: " << i;
    EXPECT_TRUE(host_.AnswerBot("Third", "Answer," + std::to_string(i))) << i;
  }
  ASSERT_EQ(host_.DBList.Count(), kLimit);
  EXPECT_EQ(host_.DBList[kLimit - 1], "BOT_Guide,Say," + std::to_string(kLimit - 1)) << "the first lines stay";
  ASSERT_EQ(third_.BotAnswerList.Count(), kLimit);
  // Each list tells its owner's log once when it starts dropping, not once per line.
  const std::vector<std::string> told = [&] {
    std::vector<std::string> lines;
    for (const std::string& m : messages_)
      if (m.find("lines of other bots") != std::string::npos) lines.push_back(m);
    return lines;
  }();
  EXPECT_THAT(told, ElementsAre(HasSubstr("Host: the command list holds 10000 lines"),
                                HasSubstr("Third: the answer list holds 10000 lines")));

  // Once there is room again, the next line is taken and the drops are counted.
  host_.DBList.Clear();
  messages_.clear();
  // The count comes with the first line that fits again: kLimit + 3 were sent and kLimit kept,
  // which leaves 3.
  EXPECT_TRUE(guide_.WriteToBot("Host", "Say,again"));
  EXPECT_EQ(host_.DBList.Count(), 1);
  EXPECT_THAT(messages_, Contains(HasSubstr("Host: 3 lines of other bots were dropped")));
}

// The command word is matched without regard to case. The file is named after the bot's number
// plus one and the list, so bot 0 saves "1_ListAS", and the report gives the full path for the
// reader to open.
TEST_F(BotReportsTest, BuilderListsAreSentAsDumpsAndReported) {
  guide_.SendBuildList("sendlistas");
  const std::string path = guide_.GetSurveyDir() + "/1_ListAS";
  ASSERT_TRUE(std::filesystem::exists(path));
  TStringList written;
  written.LoadFromFile(path);
  EXPECT_EQ(written[0], kPropdumpHeaderExt1999) << "an empty list still gets the dump's header";
  EXPECT_THAT(guide_.ReportList.Text(), "#1,ListAS," + path + "\r\n");
  EXPECT_THAT(messages_, ElementsAre("0:22::sent ListAS"));

  auto object = std::make_unique<TqvRWX>();
  object->SetModel("queued.rwx");
  guide_.Mason->QueueAdd(*object);
  guide_.SendBuildList("SendListTD");
  written.LoadFromFile(guide_.GetSurveyDir() + "/1_ListTD");
  EXPECT_THAT(written.Text(), HasSubstr("queued.rwx"));
  // The count stays at 2, one report each for ListAS and ListTD.
  guide_.SendBuildList("SendListXX");
  EXPECT_EQ(guide_.ReportList.Count(), 2) << "an unknown word does nothing";
}

// The survey path itself looks allowed; only following the link shows that it ends elsewhere. No
// report may be written either, since it would name a file that was not saved.
TEST_F(BotReportsTest, ABuilderListOutsideTheAllowedFoldersIsNeitherSavedNorReported) {
  central_.SetFileAccessRestricted(true);
  const std::string outside = dir_.Path() + "/Outside";
  std::filesystem::create_directories(outside);
  // The real folder has to go first, because a link can't be created under a name that exists.
  std::filesystem::remove_all(guide_.GetSurveyDir());
  std::filesystem::create_directory_symlink(outside, guide_.GetSurveyDir());
  guide_.SendBuildList("SendListAS");
  EXPECT_FALSE(std::filesystem::exists(outside + "/1_ListAS"));
  EXPECT_TRUE(guide_.ReportList.Empty());
}

TEST_F(BotReportsTest, ListLookUpsAnswerOneLinePerObjectWithItsListCode) {
  auto make = [](const std::string& model, std::int32_t number) {
    auto object = std::make_unique<TqvRWX>();
    object->SetModel(model);
    object->SetNumber(number);
    object->SetRequestSource("DB");
    object->SetRequestId("17");
    object->SetRequestInfo("Alice");
    return object;
  };
  // The object made here dies at the end of the statement, so the look-ups below depend on the
  // queue holding a copy of its own.
  guide_.Mason->QueueAdd(*make("a.rwx", 0));
  guide_.Mason->QueueDelete(*make("b.rwx", 42));
  auto visit = [this](int list, TqvRWX& object, bool& remove) { guide_.ListFoundIDVisitor(list, object, remove); };
  // The answer carries the list code, the request id and the object number: 0 for the queued add,
  // 42 for the delete. This visitor leaves the remove flag alone, so both objects are still queued
  // afterwards.
  EXPECT_EQ(guide_.Mason->ForEachByRequest("DB", "17", "", true, true, false, visit), 2);
  EXPECT_THAT(guide_.ReportList.Text(), "#1_Alice,ListFoundID,TD,17,0,0\r\n#1_Alice,ListFoundID,TD,17,42,0\r\n");
  EXPECT_EQ(guide_.Mason->CountToDo(), 2);
  // This visitor asks for removal through its flag, which empties the to-do list. The source is
  // left blank in the call below, and the objects from "DB" are still found.
  auto remove = [this](int list, TqvRWX& object, bool& r) { guide_.ListDeletedIDVisitor(list, object, r); };
  guide_.ReportList.Clear();
  EXPECT_EQ(guide_.Mason->ForEachByRequest("", "17", "", false, true, false, remove), 2);
  EXPECT_THAT(guide_.ReportList.Text(), HasSubstr("#1_Alice,ListDeletedID,TD,17,42,0"));
  EXPECT_EQ(guide_.Mason->CountToDo(), 0);
}

// The dump is named after the bot's number plus one and the world, "1_Park", and the report goes
// to the requester passed in.
TEST_F(BotReportsTest, TheEndOfAScanWritesTheProjectAsADumpNamedAfterTheWorld) {
  auto object = std::make_unique<TqvRWX>();
  object->SetModel("scanned.rwx");
  object->SetNumber(9);
  guide_.ProjectCollection().AddCopy(object.get());
  guide_.CurrentWorld = "Park";
  guide_.ReportEndScan("Alice");
  const std::string path = guide_.GetSurveyDir() + "/1_Park";
  TStringList written;
  written.LoadFromFile(path);
  EXPECT_EQ(written[0], kPropdumpHeaderExt1999);
  EXPECT_THAT(written.Text(), HasSubstr("scanned.rwx"));
  EXPECT_EQ(guide_.ReportList.Text(), "#1_Alice,EndScan," + path + "\r\n");
  EXPECT_THAT(messages_, ElementsAre("0:22::completed scan"));

  // A world name that would leave the survey folder is written encoded.
  guide_.CurrentWorld = "../Evil";
  guide_.ReportEndScan("");
  EXPECT_TRUE(std::filesystem::exists(guide_.GetSurveyDir() + "/1_%2E%2E%2FEvil"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "/User/Guide/Evil"));
}

}  // namespace
}  // namespace bot_reports_test
}  // namespace qv
