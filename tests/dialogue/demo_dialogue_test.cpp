// The demo dialogue of examples/demo, loaded from a copy.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/file_io.h"
#include "dialogue/brain_language.h"
#include "dialogue/dialect.h"
#include "dialogue/dialect_pool.h"
#include "support/temp_dir.h"

namespace qv {
namespace demo_dialogue_test {
namespace {

// Each test works on its own temporary copy of the Chat folder, because a load creates companion
// files beside the dialogue and the tests rewrite some of them. Pool messages gather in log_, one
// per line, so a test can require a silent load.
class DemoDialogueTest : public ::testing::Test {
 protected:
  DemoDialogueTest() {
    qvtest::CopySourceFolder("examples/demo/Chat", dir_.File("Chat"));
    pool_.OnLog = [this](const std::string& text) { log_ += text + "\n"; };
  }

  // A failed load is reported but does not end the test. A second call reads the files again and
  // replaces the dialect of the same title.
  std::string LoadDemo() {
    std::string title;
    EXPECT_TRUE(pool_.LoadDialect(dir_.File("Chat/dialog0.txt"), title));
    return title;
  }

  // RandomHi returns one greeting per call, so the set is gathered from 200 draws. With three
  // equally likely greetings, the chance of missing one is negligible. The "-" is the fallback,
  // which shows up in the set if there are no greetings.
  static std::set<std::string> Greetings(const TBrainLanguage& lang) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) seen.insert(lang.RandomHi("-"));
    return seen;
  }

  // The entry of a section whose hear phrase is given.
  static int FindEntry(const TqvDialect& d, int section, const std::string& hear) {
    // NextEntry advances k itself and returns false after the last entry, so the walk starts at
    // -1. The phrase must match exactly, spaces included, as in " hello".
    for (int k = -1; d.NextEntry(section, k);) {
      if (d.GetHear(section, k) == hear) return k;
    }
    return -1;
  }

  qvtest::TempDir dir_;
  TqvDialectPool pool_;
  std::string log_;
};

TEST_F(DemoDialogueTest, LoadsWithItsVocabularyAndEntries) {
  EXPECT_EQ(LoadDemo(), "English");
  EXPECT_EQ(log_, "");
  TBrainLanguage lang(nullptr, &pool_);
  ASSERT_EQ(lang.GetTitle(), "English");
  const TqvDialect& d = *lang.GetDialect();

  // Yaw is in tenths of a degree, growing from north through west: 900 is 90 degrees, and SE lies
  // halfway between south (1800) and east (2700), at 2250.
  EXPECT_EQ(lang.CompassWord(900), "west");
  std::int32_t yaw;
  EXPECT_TRUE(lang.FindCompassWord("SE", yaw));
  EXPECT_EQ(yaw, 2250);
  // The sign becomes the letter and the value is in thousandths, so -12345 reads as 12.345 south.
  EXPECT_EQ(lang.NSText(-12345, false), "12.345s");
  EXPECT_EQ(lang.GetText("Month12"), "December");
  EXPECT_EQ(lang.GetText("Teleport"), "go to ground zero");
  EXPECT_EQ(Greetings(lang), (std::set<std::string>{"Hi {p}!", "Hello {p}, welcome!", "Hey {p}, nice to see you."}));
  std::string word = "CREW", definition;
  lang.LookupDefine(word, definition);
  EXPECT_EQ(definition, "the bots of this service");

  int hello = FindEntry(d, csAll, " hello");
  ASSERT_GE(hello, 0);
  EXPECT_EQ(d.GetTag(csAll, hello), "|greeting|");
  EXPECT_EQ(d.GetSay(csAll, hello), "Sorry {p}, I can't do that.{cut}Hello {p}!{cut}Hello again, {p}.");
  int langEntry = FindEntry(d, csOwner, "speak ");
  ASSERT_GE(langEntry, 0);
  EXPECT_EQ(d.GetCommand(csOwner, langEntry), "{do_change_language}");
  EXPECT_EQ(d.GetTag(csOwner, langEntry), "|**lang**| ");
  EXPECT_EQ(d.GetCommand(csOwner, FindEntry(d, csOwner, "come here")), "{do_come}");
  EXPECT_EQ(d.GetTag(csAll, FindEntry(d, csAll, "thank")), "|!|");
  int sections = 0;
  for (int s = -1; d.NextSection(s);) ++sections;
  EXPECT_EQ(sections, 6);
}

TEST_F(DemoDialogueTest, CompanionsAreCreatedOnceAndUsedAfterwards) {
  const char* companions[] = {"Chat/dialog0_define.txt", "Chat/dialog0_hibye.txt", "Chat/dialog0_avclick.txt"};
  // Without this check, finding the companions after the load would not prove that the load
  // created them.
  for (const char* name : companions) ASSERT_FALSE(dir_.Exists(name)) << name;
  LoadDemo();
  for (const char* name : companions) EXPECT_TRUE(dir_.Exists(name)) << name;
  EXPECT_EQ(dir_.Read("Chat/dialog0_hibye.txt"),
            "[Hi]\r\nHi {p}!\r\nHello {p}, welcome!\r\nHey {p}, nice to see you.\r\n\r\n"
            "[Bye]\r\nBye {p}!\r\nSee you later, {p}.\r\n\r\n");

  // Edits of the companions count from the next load on; the main file's
  // greetings no longer do.
  std::string main = dir_.Read("Chat/dialog0.txt");
  // The 10 is the length of "HI=Hi {p}!". If that text is absent, find returns npos and replace
  // throws, so the test cannot pass on an unedited file.
  main.replace(main.find("HI=Hi {p}!"), 10, "HI=Ignored");
  ASSERT_TRUE(AtomicWriteFile(dir_.File("Chat/dialog0.txt"), main));
  dir_.Write("Chat/dialog0_hibye.txt", "[Hi]\r\nMoin {p}\r\n[Bye]\r\nTschuess\r\n");
  dir_.Write("Chat/dialog0_define.txt", "crew=everybody on board\r\n");
  // Taken before the second load, to show below that a load leaves an existing companion as it is.
  std::string hiBye = dir_.Read("Chat/dialog0_hibye.txt");
  LoadDemo();
  TBrainLanguage lang(nullptr, &pool_);
  EXPECT_EQ(Greetings(lang), (std::set<std::string>{"Moin {p}"}));
  EXPECT_EQ(lang.RandomBye("-"), "Tschuess");
  std::string word = "crew", definition;
  lang.LookupDefine(word, definition);
  EXPECT_EQ(definition, "everybody on board");
  EXPECT_EQ(dir_.Read("Chat/dialog0_hibye.txt"), hiBye);
  EXPECT_EQ(pool_.Count(), 1);
}

TEST_F(DemoDialogueTest, ReloadSwapsTheDialectForTwoSpeakers) {
  LoadDemo();
  TBrainLanguage first(nullptr, &pool_), second(nullptr, &pool_);
  EXPECT_NE(first.RandomBye("-"), "Farewell");
  const TqvDialect* before = first.GetDialect();
  ASSERT_EQ(second.GetDialect(), before);

  // This companion has no [Hi] section, so RandomHi must return its argument below instead of a
  // greeting from the main file.
  dir_.Write("Chat/dialog0_hibye.txt", "[Bye]\r\nFarewell\r\n");
  LoadDemo();
  EXPECT_EQ(pool_.Count(), 1);
  for (TBrainLanguage* lang : {&first, &second}) {
    EXPECT_NE(lang->GetDialect(), nullptr);
    EXPECT_EQ(lang->GetTitle(), "English");
    EXPECT_EQ(lang->RandomBye("-"), "Farewell");
    EXPECT_EQ(lang->RandomHi("none"), "none");
  }
  EXPECT_EQ(first.GetDialect(), second.GetDialect());
}

}  // namespace
}  // namespace demo_dialogue_test
}  // namespace qv
