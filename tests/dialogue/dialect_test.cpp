/*
 * Checks how TqvDialect turns a dialogue text file into numbered entries per section, named
 * phrases and random greetings, and what it does with the companion files beside it. The tests
 * write real files into a temporary Chat folder, call Load and compare what the getters return.
 * LoadLines serves cases that need one successful load with its log messages captured; cases about
 * repeated, refused or raising loads build the dialect themselves. Because WriteMain writes
 * talk.txt anew under the same path, one dialect object can be loaded again with other content.
 */
#include "dialogue/dialect.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/paths.h"
#include "support/temp_dir.h"

namespace qv {
namespace dialect_test {
namespace {

// Joins lines with CR LF, as dialogue files made on Windows are written.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets its CR LF too, so a list that ends in "" yields a closing blank line; the
  // comparisons of created companion files count on that.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A dialect made by LoadLines must not outlive the fixture, because its OnLog writes into log_
// through this.
class DialectTest : public ::testing::Test {
 protected:
  // Writes Chat/<name> and returns its path.
  std::string WriteMain(const std::vector<std::string>& lines, const std::string& name = "talk.txt") {
    return dir_.Write("Chat/" + name, Lines(lines));
  }

  // Loads a dialect of the given lines (the usual head is put in front).
  std::unique_ptr<TqvDialect> LoadLines(const std::vector<std::string>& lines) {
    std::vector<std::string> all = {"[Head]", "Type=Chat"};
    all.insert(all.end(), lines.begin(), lines.end());
    auto d = std::make_unique<TqvDialect>(WriteMain(all));
    // Set before Load, so that messages raised while reading are caught; the tests on size limits
    // count them.
    d->OnLog = [this](const std::string& text) { log_.push_back(text); };
    EXPECT_TRUE(d->Load());
    return d;
  }

  // Draws 200 times and keeps the distinct results, so a test can compare the whole set of
  // reachable phrases. With three equally likely phrases, the chance that one stays unseen is far
  // below one in 10^30.
  static std::set<std::string> Picks(const std::function<std::string()>& pick) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) seen.insert(pick());
    return seen;
  }

  qvtest::TempDir dir_;
  std::vector<std::string> log_;
};

// Each cmd= line opens an entry, even an empty one, and the lines after it fill that entry until
// the next cmd=. Kinds are matched with their case, so Hear= in the last entry is unknown and
// leaves its phrase empty.
TEST_F(DialectTest, EntriesAreBuiltFromTheirLines) {
  auto d = LoadLines({
      "[Common]",
      "CANTDO=Sorry.",
      "  [owner]  ",
      "cmd={do_come} # walks over",
      "hear=come here",
      "arg= fixed ",
      "say1=On my way.",
      "say2= Coming{space}",
      "cmd=",
      "hear=  hello{space}",
      "say1=Hi",
      "cmd=",
      "hear=zero only",
      "say0=Only the failure",
      "cmd=",
      "hear=third",
      "say3=Three",
      "cmd=",
      "hear=tags",
      "tag=!",
      "tag=a + b",
      "tag=c",
      "say1=x",
      "cmd={do_change_language}",
      "tag=lang2",
      "cmd=",
      "Hear=wrong case kind",
      "say=no number",
      "sayx=not a number",
      "#hear=comment",
      " #hear=indented, not a comment but an unknown kind",
  });
  // Row 0 shows the trimming: text after # leaves the command, blanks around arg go, and {space}
  // is how a wanted trailing blank survives. Row 2 has nothing but say0 and yields no answer at
  // all, not even the CANTDO text. Row 3 fills slot 3 alone, yet slots 1 and 2 still leave their
  // {cut}, so answers keep their numbers. In row 4 each tag line is wrapped in bars and " + "
  // becomes "| |"; row 5 gets |**lang**| in front of its own tag.
  struct Row {
    int k;
    const char* command;
    const char* hear;
    const char* arg;
    const char* tag;
    const char* say;
  } rows[] = {
      {0, "{do_come}", "come here", "fixed", "", "Sorry.{cut}On my way.{cut}Coming "},
      {1, "", "hello ", "", "", "Sorry.{cut}Hi"},
      {2, "", "zero only", "", "", ""},
      {3, "", "third", "", "", "Sorry.{cut}{cut}{cut}Three"},
      {4, "", "tags", "", "|!||a| |b||c|", "Sorry.{cut}x"},
      {5, "{do_change_language}", "", "", "|**lang**| |lang2|", ""},
      {6, "", "", "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.k);
    EXPECT_EQ(d->GetCommand(csOwner, r.k), r.command);
    EXPECT_EQ(d->GetHear(csOwner, r.k), r.hear);
    EXPECT_EQ(d->GetArg(csOwner, r.k), r.arg);
    EXPECT_EQ(d->GetTag(csOwner, r.k), r.tag);
    EXPECT_EQ(d->GetSay(csOwner, r.k), r.say);
  }
  EXPECT_EQ(d->GetCommand(csOwner, 7), "");
}

// Slot 0 is empty here but its {cut} stays, so the first answer is still number 1 when the text is
// split.
TEST_F(DialectTest, WithoutCantDoTheFailureAnswerIsEmpty) {
  auto d = LoadLines({"[All]", "cmd=", "hear=a", "say1=one", "say2=two"});
  EXPECT_EQ(d->GetSay(csAll, 0), "{cut}one{cut}two");
}

TEST_F(DialectTest, HeadersIgnoreCaseAndOuterBlanksButNotInnerOnes) {
  auto d = LoadLines({
      "[Owner]",
      "cmd=",
      "hear=before",
      "[ Any ]",  // not a header: a line of [Owner] of an unknown kind
      "say1=still owner",
      "  [aNy]\t",
      "cmd=",
      "hear=any",
  });
  EXPECT_EQ(d->GetSay(csOwner, 0), "{cut}still owner");
  EXPECT_EQ(d->GetHear(csAny, 0), "any");
}

// Slots end at 50. A higher number, a negative one and one too large for 32 bits are dropped
// without disturbing the entry, and fifty {cut} marks then stand before the text of slot 50.
TEST_F(DialectTest, SayNumbersOutsideTheSlotsAreIgnored) {
  auto d = LoadLines({
      "[All]",
      "cmd=",
      "hear=a",
      "say51=too high",
      "say-1=negative",
      "say99999999999=huge",
      "say50=last slot",
  });
  std::string expected = "";
  for (int n = 1; n <= 50; ++n) expected += "{cut}";
  EXPECT_EQ(d->GetSay(csAll, 0), expected + "last slot");
}

// A header alone opens no entry: until a cmd= line follows, hear, say and tag lines have nowhere
// to go and must not change an entry of another section.
TEST_F(DialectTest, LinesBeforeASectionsFirstCmdTouchNoEntry) {
  auto d = LoadLines({
      "[Owner]",
      "hear=stray before any entry",
      "cmd=",
      "hear=owner phrase",
      "[All]",
      "hear=stray in All",
      "say1=stray answer",
      "tag=stray",
      "cmd=",
      "hear=all phrase",
      "[Owner]",
      "say1=owner answer",  // the open entry is All's, so this goes nowhere
  });
  EXPECT_EQ(d->GetHear(csOwner, 0), "owner phrase");
  EXPECT_EQ(d->GetSay(csOwner, 0), "");
  EXPECT_EQ(d->GetTag(csOwner, 0), "");
  EXPECT_EQ(d->GetHear(csAll, 0), "all phrase");
  EXPECT_EQ(d->GetSay(csAll, 0), "");
  EXPECT_EQ(d->GetCommand(csOwner, 1), "");
  int k = -1;
  EXPECT_TRUE(d->NextEntry(csOwner, k));
  EXPECT_FALSE(d->NextEntry(csOwner, k));
}

// A key is matched whatever its case and stored under a fixed name that can differ from it: CANTDO
// is read back as Say_CantDo, and asking for CANTDO finds nothing. The value begins after the
// first = and keeps its trailing blank; for a repeated key the last line wins. An unknown key, one
// with a leading blank or a line without = stores nothing.
TEST_F(DialectTest, CommonKeysAreStoredUnderTheirNames) {
  auto d = LoadLines({
      "[Common]",
      "TITLE=Deutsch",
      "cantdo=Geht nicht ",
      "AvN=ignored: no such key",
      "awn=n",
      "CompassNNW=nordnordwest, nnw",
      "tothecompassE=nach Osten",
      "month12=Dezember",
      "DAY1=Sonntag",
      "And=und",
      "AND=und auch",
      " AwS=leading blank matches nothing",
      "Teleport=not a key of the file",
      "RIGHTSISYOU=a=b",
      "Nothing",
      "BotsRight=Bots",
  });
  EXPECT_EQ(d->GetTitle(), "Deutsch");
  struct {
    const char* name;
    const char* value;
  } rows[] = {
      {"Say_CantDo", "Geht nicht "}, {"AwN", "n"},          {"CompassNNW", "nordnordwest, nnw"},
      {"ToTheCompassE", "nach Osten"}, {"Month12", "Dezember"}, {"Day1", "Sonntag"},
      {"And", "und auch"},           {"AwS", ""},            {"Teleport", ""},
      {"Say_RightsIsYou", "a=b"},    {"Nothing", ""},        {"BotsRight", "Bots"},
      {"AvN", ""},                   {"CANTDO", ""},
      // Names ignore case, as they do in the file.
      {"say_cantdo", "Geht nicht "}, {"AWN", "n"},          {"toTheCompassE", "nach Osten"},
  };
  for (const auto& r : rows) EXPECT_EQ(d->GetText(r.name), r.value) << r.name;
}

TEST_F(DialectTest, TitleDefaultsToDialog) {
  auto d = LoadLines({"[Common]", "CANTDO=x"});
  EXPECT_EQ(d->GetTitle(), "Dialog");
}

// Teleport cannot be set from [Common]; it takes the hear phrase of a {do_warp_gz} entry, and a
// later such entry replaces it.
TEST_F(DialectTest, WarpEntrySetsTeleportLastOneWins) {
  auto d = LoadLines({
      "[Owner]",
      "cmd={do_warp_gz}",
      "hear=first gz",
      "cmd={do_warp_gz}",
      "hear=go to gz",
  });
  EXPECT_EQ(d->GetText("Teleport"), "go to gz");
}

// The header and the key may differ in case and the key and value may carry blanks, but the
// trimmed value must read Chat exactly, and the key counts under [Head] only.
TEST_F(DialectTest, OnlyExactlyTypeChatLoads) {
  struct {
    std::vector<std::string> lines;
    bool loads;
  } rows[] = {
      {{"[Head]", "Type=Chat"}, true},
      {{"[head]", "type = Chat "}, true},
      {{"[Head]", "Type=chat"}, false},
      {{"[Head]", "Kind=Chat"}, false},
      {{"[Common]", "Type=Chat"}, false},
  };
  for (const auto& r : rows) {
    std::vector<std::string> lines = r.lines;
    lines.insert(lines.end(), {"[Common]", "TITLE=New"});
    TqvDialect d(WriteMain(lines));
    EXPECT_EQ(d.Load(), r.loads) << lines[1];
    // A refused file leaves the new object as it was, so the title is empty and not the default
    // Dialog that a successful load gives.
    EXPECT_EQ(d.GetTitle(), r.loads ? "New" : "");
  }
  TqvDialect missing(dir_.File("Chat/none.txt"));
  EXPECT_FALSE(missing.Load());
}

// Read as text, the three bytes of the mark would keep [Head] from being a header and the load
// would fail. The companion file needs the same skipping for its [Hi] header.
TEST_F(DialectTest, AByteOrderMarkBeforeTheHeadIsSkipped) {
  std::string path = dir_.Write("Chat/bom.txt", "\xEF\xBB\xBF" + Lines({"[Head]", "Type=Chat", "[Common]", "TITLE=Bom",
                                                                    "[All]", "cmd=", "hear=hi", "say1=hello"}));
  dir_.Write("Chat/bom_hibye.txt", "\xEF\xBB\xBF" + Lines({"[Hi]", "Howdy"}));
  TqvDialect d(path);
  ASSERT_TRUE(d.Load()) << d.LoadFailure();
  EXPECT_EQ(d.GetTitle(), "Bom");
  EXPECT_EQ(d.GetSay(csAll, 0), "{cut}hello");
  EXPECT_EQ(d.RandomHi(""), "Howdy");
}

TEST_F(DialectTest, TheFailureAnswerCannotGrowASayTextWithoutBound) {
  // About 110 KB of file: each of the 20,000 placeholders would take 10,000 characters.
  std::string placeholders;
  // 20,000 times 5 characters are 100,000 in the file; with the 10,000-character CANTDO text in
  // each place they would become 200,000,000.
  for (int i = 0; i < 20000; ++i) placeholders += "{***}";
  auto d = LoadLines({"[Common]", "CANTDO=" + std::string(10000, 'n'), "[All]", "cmd=", "hear=a",
                      "say1=" + placeholders, "cmd=", "hear=b", "say1=fine"});
  EXPECT_EQ(d->GetSay(csAll, 0).size(), 65536u);
  // The second entry stays under 65,536 characters and is kept whole, so the limit holds per entry
  // and the log counts just the first.
  EXPECT_EQ(d->GetSay(csAll, 1), std::string(10000, 'n') + "{cut}fine");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "Dialogue file " + dir_.File("Chat/talk.txt") +
                         ": 1 say text cut at 65536 characters, where the CANTDO text made it longer");
}

TEST_F(DialectTest, TheFailureAnswerCannotGrowAllSayTextsTogetherWithoutBound) {
  // About 13 KB of file: 300 entries, each of which would carry 65,000 characters.
  std::vector<std::string> lines = {"[Common]", "CANTDO=" + std::string(65000, 'n'), "[All]"};
  for (int i = 0; i < 300; ++i) {
    lines.push_back("cmd=");
    lines.push_back("hear=h" + std::to_string(i));
    lines.push_back("say1=s" + std::to_string(i));
  }
  auto d = LoadLines(lines);
  // 16 MiB of it at most: the first 259 entries carry it, the rest are left without.
  EXPECT_EQ(d->GetSay(csAll, 0), std::string(65000, 'n') + "{cut}s0");
  EXPECT_EQ(d->GetSay(csAll, 258), std::string(65000, 'n') + "{cut}s258");
  // An entry left without the text keeps its own answers and the leading {cut}, so their numbers
  // do not shift. 300 entries less the 259 that carry it are the 41 in the message.
  EXPECT_EQ(d->GetSay(csAll, 259), "{cut}s259");
  EXPECT_EQ(d->GetSay(csAll, 299), "{cut}s299");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "Dialogue file " + dir_.File("Chat/talk.txt") +
                         ": the CANTDO text was left out of 41 say texts, where it would have made the say texts "
                         "hold over 16777216 characters more");
}

TEST_F(DialectTest, ChatEntriesBeyondTheLimitAreLeftOutAndReported) {
  // The limit counts all sections together; the lines of a left-out entry
  // must not fall to the last entry kept.
  std::vector<std::string> lines = {"[All]"};
  // Leaves one place free, which {do_x} in [Owner] takes; the two later cmd= lines, one in each
  // section, are then over the limit.
  for (int i = 0; i < kMaxChatEntries - 1; ++i) {
    lines.push_back("cmd=");
    lines.push_back("hear=a" + std::to_string(i));
  }
  lines.insert(lines.end(), {"[Owner]", "cmd={do_x}", "hear=last kept", "say1=kept", "cmd={do_y}", "hear=over one",
                             "say1=left", "[All]", "cmd=", "hear=over two", "say2=left"});
  auto d = LoadLines(lines);
  auto count = [&d](int section) {
    int n = 0;
    for (int k = -1; d->NextEntry(section, k);) ++n;
    return n;
  };
  EXPECT_EQ(count(csAll), kMaxChatEntries - 1);
  ASSERT_EQ(count(csOwner), 1);
  EXPECT_EQ(d->GetCommand(csOwner, 0), "{do_x}");
  EXPECT_EQ(d->GetHear(csOwner, 0), "last kept");
  EXPECT_EQ(d->GetSay(csOwner, 0), "{cut}kept");
  EXPECT_EQ(d->GetHear(csAll, kMaxChatEntries - 2), "a" + std::to_string(kMaxChatEntries - 2));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "Dialogue file " + dir_.File("Chat/talk.txt") + ": a dialect keeps at most " +
                         std::to_string(kMaxChatEntries) + " chat entries; 2 further entries left out");
}

TEST_F(DialectTest, FailedLoadKeepsThePreviousContent) {
  std::string path =
      WriteMain({"[Head]", "Type=Chat", "[Common]", "TITLE=Old", "AwN=north", "[All]", "cmd=", "hear=x"});
  TqvDialect d(path);
  ASSERT_TRUE(d.Load());
  WriteMain({"[Head]", "Type=chat", "[Common]", "TITLE=New", "AwN=nord"});
  EXPECT_FALSE(d.Load());
  EXPECT_EQ(d.GetTitle(), "Old");
  EXPECT_EQ(d.GetHear(csAll, 0), "x");
  EXPECT_EQ(d.GetText("AwN"), "north");
}

// The second file has no AwS, so a load that merely merged would still answer south.
TEST_F(DialectTest, ALoadAgainReplacesEveryPhrase) {
  std::string path = WriteMain({"[Head]", "Type=Chat", "[Common]", "AwN=north", "AwS=south"});
  TqvDialect d(path);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(d.GetText("AwS"), "south");
  WriteMain({"[Head]", "Type=Chat", "[Common]", "AwN=nord"});
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(d.GetText("AwN"), "nord");
  EXPECT_EQ(d.GetText("AwS"), "");
}

// The upper-cased hear phrases the matching uses follow every load, and a
// failed load keeps them with the rest.
TEST_F(DialectTest, UpperCasedHearPhrasesFollowEachLoad) {
  // The byte \xe9 lies outside ASCII and stays as it is, while the letters around it and inside
  // {p} are upper-cased. The second entry has an empty phrase but still counts as an entry.
  std::string path = WriteMain({"[Head]", "Type=Chat", "[All]", "cmd=", "hear=Come h\xe9re {p}", "cmd=", "hear="});
  TqvDialect d(path);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(d.GetHearUpper(csAll, 0), "COME H\xe9RE {P}");
  EXPECT_EQ(d.GetHearUpper(csAll, 1), "");
  EXPECT_TRUE(d.HearHoldsNameToken(csAll, 0));
  EXPECT_FALSE(d.HearHoldsNameToken(csAll, 1));
  EXPECT_FALSE(d.HearHoldsNameToken(csAll, 2));
  EXPECT_FALSE(d.HearHoldsNameToken(-1, 0));
  WriteMain({"[Head]", "Type=Chat", "[Any]", "cmd=", "hear=go Away"});
  ASSERT_TRUE(d.Load());
  // The second file has no [All], so the upper-cased phrase and the name-token mark must go with
  // it, or matching would work with a phrase that no longer exists.
  EXPECT_EQ(d.GetHearUpper(csAll, 0), "");
  EXPECT_EQ(d.GetHearUpper(csAny, 0), "GO AWAY");
  EXPECT_FALSE(d.HearHoldsNameToken(csAll, 0));
  WriteMain({"[Head]", "Type=chat", "[Any]", "cmd=", "hear=other"});
  EXPECT_FALSE(d.Load());
  EXPECT_EQ(d.GetHearUpper(csAny, 0), "GO AWAY");
  EXPECT_EQ(d.GetHearUpper(-1, 0), "");
  EXPECT_EQ(d.GetHearUpper(6, 0), "");
  EXPECT_EQ(d.GetHearUpper(csAny, 1), "");
}

// The section file's name is the dialogue file's name up to its first dot plus the section, so
// Deutsch.chat.txt leads to Deutsch_Owner.txt. Its entries come in at the first [Owner] header,
// ahead of the section's own lines; reading it again at the second header would list "from file"
// twice. [Any] has no lines in the main file, yet its header is enough to bring in the file.
TEST_F(DialectTest, SectionFilesJoinAfterTheFirstHeaderOnly) {
  dir_.Write("Chat/Deutsch_Owner.txt", Lines({"cmd=", "hear=from file", "say1=file answer"}));
  dir_.Write("Chat/DEUTSCH_ANY.TXT", Lines({"cmd=", "hear=any file"}));  // found whatever its case
  std::string path = WriteMain({"[Head]", "Type=Chat", "[Owner]", "cmd=", "hear=first", "[All]", "cmd=",
                                "hear=all", "[Owner]", "cmd=", "hear=second", "[Any]"},
                               "Deutsch.chat.txt");
  TqvDialect d(path);
  ASSERT_TRUE(d.Load());
  std::vector<std::string> hears;
  for (int k = -1; d.NextEntry(csOwner, k);) hears.push_back(d.GetHear(csOwner, k));
  EXPECT_EQ(hears, (std::vector<std::string>{"from file", "first", "second"}));
  EXPECT_EQ(d.GetSay(csOwner, 0), "{cut}file answer");
  EXPECT_EQ(d.GetHear(csAny, 0), "any file");
}

// The greeting and click phrases are written into new files, and the [Define] lines are copied
// with their comments. A click section without a phrase gets an empty line, which does not count
// as a phrase when read back.
TEST_F(DialectTest, CompanionFilesAreCreatedWhenMissing) {
  std::string path = WriteMain({
      "[Head]", "Type=Chat", "[Common]", "HI=Hello {p}", "HI=  Hi  ", "BYE=Bye", "CLICKEDONME=Ouch",
      "CLICKEDONTARGET=Look", "[Define]", "# comment kept", "Bot = a robot", "a{equal}b=equation", "",
  });
  TqvDialect d(path);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(dir_.Read("Chat/talk_define.txt"), Lines({"# comment kept", "Bot = a robot", "a{equal}b=equation", ""}));
  EXPECT_EQ(dir_.Read("Chat/talk_hibye.txt"), Lines({"[Hi]", "Hello {p}", "  Hi  ", "", "[Bye]", "Bye", ""}));
  EXPECT_EQ(dir_.Read("Chat/talk_avclick.txt"),
            Lines({"[ClickedOnTarget]", "Look", "", "[ClickedOnMe]", "Ouch", "", "[ClickedOnSomeone]", "", ""}));

  // The created files are used at once.
  std::string word = "BOT", definition;
  // The word is found whatever its case and then rewritten to the spelling in the file. {equal}
  // stands for an = inside a word, since a plain one would end it.
  d.LookupDefine(word, definition);
  EXPECT_EQ(word, "Bot");
  EXPECT_EQ(definition, "a robot");
  word = "a=b";
  d.LookupDefine(word, definition);
  EXPECT_EQ(definition, "equation");
  EXPECT_EQ(Picks([&] { return d.RandomHi("-"); }), (std::set<std::string>{"Hello {p}", "Hi"}));
  EXPECT_EQ(d.RandomBye("-"), "Bye");
  EXPECT_EQ(d.RandomClickedOnMe("-"), "Ouch");
  EXPECT_EQ(d.RandomClickedOnTarget("-"), "Look");
  EXPECT_EQ(d.RandomClickedOnSomeone("default"), "default");
}

// Once a companion file exists, the main file's phrases of that kind go unused, and the file
// itself is not rewritten.
TEST_F(DialectTest, ExistingCompanionFilesWinOverTheMainFile) {
  dir_.Write("Chat/talk_define.txt", Lines({"#skip=me", "  tree =  a plant ", "alone", ""}));
  dir_.Write("Chat/talk_hibye.txt", Lines({"before header", "[bye]", "Ciao", "#not this", "", "[HI]", "Moin"}));
  dir_.Write("Chat/talk_avclick.txt", Lines({"[ClickedOnSomeone]", "Someone clicked", "[ClickedOnMe]", "Me!"}));
  auto d = LoadLines({"[Common]", "HI=main hi", "CLICKEDONME=main click", "[Define]", "tree=main"});
  std::string word = "Tree", definition;
  d->LookupDefine(word, definition);
  EXPECT_EQ(word, "tree");
  EXPECT_EQ(definition, "a plant");
  word = "ALONE";
  d->LookupDefine(word, definition);
  EXPECT_EQ(word, "alone");
  EXPECT_EQ(definition, "");
  // This word occurs only in a comment line, so it is unknown: it stays as asked, and the old
  // definition is cleared so that no stale text reaches the caller.
  word = "skip";
  definition = "old";
  d->LookupDefine(word, definition);
  EXPECT_EQ(word, "skip");
  EXPECT_EQ(definition, "");
  EXPECT_EQ(d->RandomHi("-"), "Moin");
  EXPECT_EQ(d->RandomBye("-"), "Ciao");
  EXPECT_EQ(d->RandomClickedOnMe("-"), "Me!");
  EXPECT_EQ(d->RandomClickedOnSomeone("-"), "Someone clicked");
  EXPECT_EQ(d->RandomClickedOnTarget("none"), "none");
  EXPECT_EQ(dir_.Read("Chat/talk_define.txt"), Lines({"#skip=me", "  tree =  a plant ", "alone", ""}));
}

// A backslash separates folders as a slash does, so the first row names a file in the folder
// clicks. Both escape.txt rows would land beside Chat and the other two in a second temporary
// folder; each refusal is logged and leaves the click phrase unused.
TEST_F(DialectTest, ClickFileNamedInTheFileStaysInsideTheFolder) {
  qvtest::TempDir elsewhere;
  struct {
    std::string value;
    bool accepted;
  } rows[] = {
      {"clicks\\mine.txt", true},
      {"..\\escape.txt", false},
      {"sub/../../escape.txt", false},
      {elsewhere.File("abs.txt"), false},
      {"C:" + elsewhere.File("drive.txt"), false},
  };
  dir_.Write("Chat/clicks/keep", "");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    log_.clear();
    auto d = LoadLines({"[Common]", "AVCLICKFILE=" + r.value, "CLICKEDONME=Ouch"});
    EXPECT_EQ(d->RandomClickedOnMe("-"), r.accepted ? "Ouch" : "-");
    EXPECT_EQ(log_.empty(), r.accepted);
  }
  EXPECT_TRUE(dir_.Exists("Chat/clicks/mine.txt"));
  EXPECT_FALSE(dir_.Exists("escape.txt"));
  EXPECT_FALSE(elsewhere.Exists("abs.txt"));
  EXPECT_FALSE(elsewhere.Exists("drive.txt"));
}

// A companion name that is a link to a file not there yet would have the
// load create that file wherever the link points.
TEST_F(DialectTest, ADanglingCompanionLinkCreatesNothingOutsideTheFolder) {
  qvtest::TempDir elsewhere;
  for (const char* companion : {"talk_define.txt", "talk_hibye.txt", "talk_avclick.txt"}) {
    SCOPED_TRACE(companion);
    const std::string link = dir_.File(std::string("Chat/") + companion);
    const std::string target = elsewhere.File(std::string("planted_") + companion);
    // Nothing has been loaded in the first round, so the folder Chat may not be there yet.
    ForceDirectories(ExtractParentDir(link));
    ::unlink(link.c_str());  // made by the load before
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    log_.clear();
    auto d = LoadLines({"[Common]", "HI=Hello", "CLICKEDONME=Ouch", "[Define]", "Bot = a robot"});
    EXPECT_FALSE(FileExists(target));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_NE(log_[0].find(companion), std::string::npos) << log_[0];
    ::unlink(link.c_str());
  }
}

// Writing a file below talk_hibye.txt makes that name a folder. This failure is raised, whereas a
// refused or absent main file makes Load return false.
TEST_F(DialectTest, CompanionThatCannotBeCreatedRaises) {
  dir_.Write("Chat/talk_hibye.txt/blocker", "");  // a folder where the file should be
  TqvDialect d(WriteMain({"[Head]", "Type=Chat"}));
  EXPECT_THROW(d.Load(), EFCreateError);
}

// The walk goes by section number, not by the order in the file: [Any] is written first, but
// csOwner is visited first. Reaching the end sets the counter back to -1, ready for another walk,
// and a start below -1 counts as the beginning.
TEST_F(DialectTest, WalkSkipsEmptySections) {
  auto d = LoadLines({"[Any]", "cmd=", "hear=a", "[Owner]", "cmd=", "hear=b", "cmd=", "hear=c"});
  std::vector<int> sections;
  for (int s = -1; d->NextSection(s);) sections.push_back(s);
  EXPECT_EQ(sections, (std::vector<int>{csOwner, csAny}));
  int s = 5;
  EXPECT_FALSE(d->NextSection(s));
  EXPECT_EQ(s, -1);
  s = -7;
  EXPECT_TRUE(d->NextSection(s));
  EXPECT_EQ(s, csOwner);
  int k = 1;
  EXPECT_FALSE(d->NextEntry(csOwner, k));
  EXPECT_EQ(k, -1);
  k = -1;
  EXPECT_FALSE(d->NextEntry(6, k));
  EXPECT_FALSE(d->NextEntry(-1, k));
  EXPECT_EQ(d->GetHear(-1, 0), "");
  EXPECT_EQ(d->GetHear(6, 0), "");
  EXPECT_EQ(d->GetHear(csAny, -1), "");
}

TEST_F(DialectTest, RandomPicksReachEveryPhrase) {
  auto d = LoadLines({"[Common]", "HI=a", "HI=b", "HI=c", "BYE="});
  EXPECT_EQ(Picks([&] { return d->RandomHi("-"); }), (std::set<std::string>{"a", "b", "c"}));
  // An empty phrase is not written back as a phrase.
  EXPECT_EQ(d->RandomBye("none"), "none");
}

}  // namespace
}  // namespace dialect_test
}  // namespace qv
