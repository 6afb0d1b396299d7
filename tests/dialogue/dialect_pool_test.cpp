/*
 * Tests how a dialect pool loads dialogue files, replaces a dialect when its title is loaded
 * again, and keeps the subscribed languages up to date. The tests write small dialogue files, load
 * them through the pool and read the answers back through a language. A language created on a
 * filled pool starts with the first dialect and is subscribed to it, while one created on an empty
 * pool has none, so the order of loading and creating matters. Refused loads are checked through
 * the return value, the title and the log.
 */
#include "dialogue/dialect_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/brain_language.h"
#include "dialogue/dialect.h"
#include "support/temp_dir.h"

namespace qv {

class TqvRoBot;

namespace dialect_pool_test {
namespace {

// The languages are locals of the test bodies, so they are destroyed before the pool they point
// to. Each log message is its own element, which lets a test count them.
class DialectPoolTest : public ::testing::Test {
 protected:
  DialectPoolTest() {
    pool_.OnLog = [this](const std::string& text) { log_.push_back(text); };
  }

  // A dialogue file with a title and one answer in [All].
  std::string Write(const std::string& name, const std::string& title, const std::string& answer = "a") {
    // Returns the path of the written file, so a call can be nested in Load. An empty title yields
    // a bare "TITLE=" line, which the refusal test relies on.
    return dir_.Write(name, "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=" + title +
                                "\r\n[All]\r\ncmd=\r\nhear=hello\r\nsay1=" + answer + "\r\n");
  }

  std::string Load(const std::string& path) {
    std::string title = "unset";
    EXPECT_TRUE(pool_.LoadDialect(path, title)) << path;
    return title;
  }

  // Restarts the iteration, so repeated calls read the same first entry. NextSection has to come
  // before NextEntry, which moves within the section reached. A file written with say1=old gives
  // "{cut}old".
  static std::string Answer(TBrainLanguage& language) {
    language.ResetIteration();
    if (!language.NextSection() || !language.NextEntry()) return "(none)";
    return language.GetSay();
  }

  qvtest::TempDir dir_;
  TqvDialectPool pool_;
  std::vector<std::string> log_;
};

TEST_F(DialectPoolTest, LoadsKeepOrderAndList) {
  EXPECT_EQ(Load(Write("en.txt", "English")), "English");
  EXPECT_EQ(Load(Write("de.txt", "Deutsch")), "Deutsch");
  TStringList titles, files;
  EXPECT_EQ(pool_.ListTitles(&titles), 2);
  EXPECT_EQ(titles.CommaText(), "English,Deutsch");
  EXPECT_EQ(pool_.ListFileNames(&files), 2);
  EXPECT_EQ(files[1], dir_.File("de.txt"));
  // The list is optional: with null only the count is returned.
  EXPECT_EQ(pool_.ListTitles(nullptr), 2);
  EXPECT_EQ(pool_.IndexOfTitle("DEUTSCH"), 1);
  EXPECT_EQ(pool_.IndexOfTitle("Francais"), -1);
}

TEST_F(DialectPoolTest, RefusedFilesLeaveThePoolUnchangedAndSayWhy) {
  Load(Write("en.txt", "English"));
  dir_.Write("folder.txt/inside", "");  // a folder where the file should be
  struct {
    std::string path;
    std::string reason;
  } rows[] = {
      {dir_.File("missing.txt"), "no such file"},
      {dir_.File("folder.txt"), "it is a folder"},
      {dir_.Write("plain.txt", "[Head]\r\nType=Text\r\n[Common]\r\nTITLE=Plain\r\n"),
       "no [Head] section with Type=Chat"},
      {Write("untitled.txt", ""), "its TITLE is empty"},
  };
  for (const auto& r : rows) {
    // Cleared for each row, so the comparison below demands exactly one message for this file.
    log_.clear();
    std::string title = "unset";
    EXPECT_FALSE(pool_.LoadDialect(r.path, title)) << r.path;
    // A refusal empties the title instead of leaving the caller's old value.
    EXPECT_EQ(title, "");
    EXPECT_EQ(log_, std::vector<std::string>{"Dialogue file " + r.path + " not loaded: " + r.reason});
  }
  EXPECT_EQ(pool_.Count(), 1);
}

TEST_F(DialectPoolTest, CompanionFailureIsLoggedAndTheNextFileStillLoads) {
  // The companion's name comes from the dialogue's, broken.txt giving broken_define.txt. A folder
  // of that name makes creating the file fail, and the pool must turn the exception into a log
  // entry and a false result.
  dir_.Write("broken_define.txt/blocker", "");  // a folder where the define file should be
  std::string title;
  EXPECT_FALSE(pool_.LoadDialect(Write("broken.txt", "Broken"), title));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("broken.txt"), std::string::npos);
  EXPECT_NE(log_[0].find("EFCreateError"), std::string::npos);
  EXPECT_EQ(pool_.Count(), 0);
  EXPECT_EQ(Load(Write("en.txt", "English")), "English");
  EXPECT_EQ(pool_.Count(), 1);
}

TEST_F(DialectPoolTest, FailedReplacementKeepsTheOldDialect) {
  Load(Write("en.txt", "English", "old"));
  TBrainLanguage bot(nullptr, &pool_);
  // The title matches the loaded dialect, so this load would replace it. The failure must come
  // before the old dialect is given up, since bot still reads from it.
  dir_.Write("en2_define.txt/blocker", "");
  std::string title;
  EXPECT_FALSE(pool_.LoadDialect(Write("en2.txt", "English", "new"), title));
  EXPECT_EQ(Answer(bot), "{cut}old");
}

TEST_F(DialectPoolTest, ReloadSwapsTheDialectForEverySpeaker) {
  Load(Write("en.txt", "English", "old"));
  Load(Write("de.txt", "Deutsch", "hallo"));
  TBrainLanguage first(nullptr, &pool_), second(nullptr, &pool_), german(nullptr, &pool_);
  ASSERT_TRUE(german.ChangeDialect("Deutsch"));
  const TqvDialect* old = first.GetDialect();
  ASSERT_EQ(second.GetDialect(), old);

  // Titles that differ only in case name the same dialect.
  EXPECT_EQ(Load(Write("en2.txt", "ENGLISH", "new")), "ENGLISH");
  EXPECT_EQ(pool_.Count(), 2);
  // The replacement takes the old dialect's place in the order, so index 0 stays English and
  // Deutsch keeps index 1.
  EXPECT_EQ(pool_.IndexOfTitle("english"), 0);
  EXPECT_NE(first.GetDialect(), old);
  EXPECT_EQ(first.GetDialect(), second.GetDialect());
  EXPECT_EQ(first.GetTitle(), "ENGLISH");
  EXPECT_EQ(Answer(first), "{cut}new");
  EXPECT_EQ(Answer(second), "{cut}new");
  EXPECT_EQ(german.GetTitle(), "Deutsch");
  EXPECT_EQ(Answer(german), "{cut}hallo");

  // The re-subscription is recorded: a second reload reaches them again.
  Load(Write("en3.txt", "English", "newer"));
  EXPECT_EQ(Answer(first), "{cut}newer");
  EXPECT_EQ(Answer(second), "{cut}newer");
}

TEST_F(DialectPoolTest, ALeftoverSubscriptionDoesNotSwitchALanguage) {
  Load(Write("en.txt", "English"));
  Load(Write("de.txt", "Deutsch", "hallo"));
  // Subscribed to English at creation; selecting Deutsch keeps that record.
  TBrainLanguage bot(nullptr, &pool_);
  ASSERT_TRUE(bot.SelectDialect("Deutsch"));
  // The reload finds bot in the record for English, but must leave it alone because its current
  // dialect has another title.
  Load(Write("en2.txt", "English", "new"));
  EXPECT_EQ(bot.GetTitle(), "Deutsch");
  EXPECT_EQ(Answer(bot), "{cut}hallo");
}

TEST_F(DialectPoolTest, SubscriptionsFollowTheLanguages) {
  TBrainLanguage early(nullptr, &pool_);
  EXPECT_EQ(early.GetDialect(), nullptr);
  // Neither an empty nor an unknown title gives a dialect; both return null.
  EXPECT_EQ(pool_.Subscribe(&early, ""), nullptr);
  EXPECT_EQ(pool_.Subscribe(&early, "English"), nullptr);

  Load(Write("en.txt", "English", "old"));
  TBrainLanguage bot(nullptr, &pool_);
  // bot is already subscribed from its creation. Subscribing again, in other case, returns the
  // dialect it already uses.
  EXPECT_EQ(pool_.Subscribe(&bot, "ENGLISH"), bot.GetDialect());
  // Unsubscribing a title never subscribed to changes nothing.
  pool_.Unsubscribe(&bot, "Deutsch");
  Load(Write("en2.txt", "English", "new"));
  EXPECT_EQ(Answer(bot), "{cut}new");
}

TEST_F(DialectPoolTest, DestroyedLanguageIsForgotten) {
  Load(Write("en.txt", "English"));
  {
    // The inner block ends this language's life before the reload, so its subscription has to end
    // with it.
    TBrainLanguage gone(nullptr, &pool_);
    ASSERT_NE(gone.GetDialect(), nullptr);
  }
  // A reload must not reach the freed language.
  Load(Write("en2.txt", "English", "new"));
  TBrainLanguage bot(nullptr, &pool_);
  EXPECT_EQ(Answer(bot), "{cut}new");
}

}  // namespace
}  // namespace dialect_pool_test
}  // namespace qv
