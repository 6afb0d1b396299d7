/*
 * Checks how TBrainLanguage turns numbers, rights, names and dates into words of a dialect, and
 * how it walks that dialect's entries. The fixture writes a small dialogue to a temporary folder
 * and loads it into a pool, from which each test's language object takes its words. World
 * attributes and the register of avatars are handed over separately, and answers must follow later
 * changes to them. Section tests step through the dialogue with NextSection and NextEntry, while
 * the last tests switch or remove the dialect.
 */
#include "dialogue/brain_language.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "dialogue/dialect_pool.h"
#include "support/temp_dir.h"

namespace qv {
namespace brain_language_test {
namespace {

// [Common] holds the words and the other sections the entries. Gaps are deliberate: with no
// CompassWNW, ToTheCompassW or Day4, tests can see a missing word become empty text. The comma,
// semicolon and exclamation mark between synonyms try different separators.
const char* const kDialogue =
    "[Head]\r\nType=Chat\r\n"
    "[Common]\r\n"
    "TITLE=English\r\n"
    "CompassN=north, n\r\nCompassNNW=nnw\r\nCompassNW=northwest;nw\r\nCompassW=west\r\n"
    "CompassS=south\r\nCompassSSE=south-southeast\r\nCompassE=east\r\nCompassNNE=north-northeast!nne\r\n"
    "TheCompassN=the north, the top\r\nToTheCompassN= to the north \r\nTheCompassW=the west\r\n"
    "AwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\n"
    "InFrontOfYou=in front of you\r\nToYourLeft=to your left\r\nBehindYou=behind you\r\n"
    "ToYourRight=to your right\r\nAtTheSameCoordsAsYou=right here\r\nAtTheSameHightAsYou=level with you\r\n"
    "HigherThanYou=above you\r\nLowerThanYou=below you\r\n"
    "EnterRight=enter\r\nSpeakRight=speak\r\nBotsRight=bots\r\nBuildRight=build\r\n"
    "SpecialObjectsRight=special objects\r\nSpecialCommandsRight=special commands\r\n"
    "PublicSpeakerRight=public speaker\r\nEjectRight=eject\r\nEminentDomainRight=eminent domain\r\n"
    "CaretakerCapability=caretaker\r\nNothing=nothing at all\r\n"
    "Month3=March\r\nDay5=Thursday\r\nHI=Hello\r\n"
    "[Define]\r\nbot=a robot\r\n"
    "[Owner]\r\ncmd={do_come}\r\nhear=come\r\narg=x\r\ntag=t\r\nsay1=coming\r\n"
    "cmd=\r\nhear=second\r\n"
    "[Any]\r\ncmd=\r\nhear=any\r\n";

class BrainLanguageTest : public ::testing::Test {
 protected:
  BrainLanguageTest() {
    // LoadDialect needs a variable for the title, but the fixture has no use for it; tests find
    // the dialect as "English".
    std::string title;
    pool_.LoadDialect(dir_.Write("Chat/english.txt", kDialogue), title);
  }

  // Declared before the pool, so the folder is destroyed after it.
  qvtest::TempDir dir_;
  TqvDialectPool pool_;
};

// Yaw is in tenths of a degree and grows from north towards west, in 16 sectors of 225. The
// borders fit adding 110 and dividing by 225: 114 gives 224, still sector 0, while 115 gives 225,
// sector 1. Any yaw is first brought into one turn: 2147483647 leaves 847, which is west, and the
// lowest int leaves 2752, which is east.
TEST_F(BrainLanguageTest, CompassSectors) {
  TBrainLanguage lang(nullptr, &pool_);
  struct {
    std::int32_t yaw;
    const char* word;
  } rows[] = {
      {0, "north"},    {3490, "north"}, {109, "north"},     {110, "north"},
      {114, "north"},  {115, "nnw"},    {450, "northwest;nw"}, {900, "west"},
      {1800, "south"}, {1914, "south"}, {1915, "south-southeast"}, {2700, "east"},
      {3489, "north-northeast!nne"}, {-110, "north"}, {-111, "north-northeast!nne"}, {3600 + 900, "west"},
      {-3600 * 3 + 1800, "south"}, {1447, ""},  // SSW: this dialect has no word for it
      {2147483647, "west"}, {-2147483647 - 1, "east"},
  };
  // Only a comma ends the word that is printed; input reads every separator.
  for (const auto& r : rows) EXPECT_EQ(lang.CompassWord(r.yaw), r.word) << r.yaw;
  // These two forms have keys of their own, so a direction can have one and lack the other. The
  // spaces around " to the north " in the dialect are trimmed.
  EXPECT_EQ(lang.TheCompassWord(3500), "the north");
  EXPECT_EQ(lang.ToTheCompassWord(0), "to the north");
  EXPECT_EQ(lang.TheCompassWord(900), "the west");
  EXPECT_EQ(lang.ToTheCompassWord(900), "");
}

// The yaw found is the sector number times 225, so nne, sector 15, gives 3375. A miss gives -225,
// as sector -1 would. Case is ignored, but the text must be exactly one synonym: "north," and
// "north n" both fail.
TEST_F(BrainLanguageTest, FindCompassWordReadsEverySynonym) {
  TBrainLanguage lang(nullptr, &pool_);
  struct {
    const char* text;
    bool found;
    std::int32_t yaw;
  } rows[] = {
      {"North", true, 0},     {"N", true, 0},         {"NW", true, 450},    {"Northwest", true, 450},
      {"nne", true, 3375},    {"West", true, 900},    {"east", true, 2700}, {"north,", false, -225},
      {"", false, -225},      {"up", false, -225},    {"north n", false, -225},
  };
  for (const auto& r : rows) {
    // 99 is no possible result, so a miss that left the variable alone would be noticed.
    std::int32_t yaw = 99;
    EXPECT_EQ(lang.FindCompassWord(r.text, yaw), r.found) << r.text;
    EXPECT_EQ(yaw, r.yaw) << r.text;
  }
}

// Four quarters of 900, each including its lower border: front runs from -450 to 449, then left,
// behind and right. So -451 wraps to 3149, the last step of right, and 3150 is front again.
TEST_F(BrainLanguageTest, RelativeDirections) {
  TBrainLanguage lang(nullptr, &pool_);
  struct {
    std::int32_t angle;
    const char* word;
  } rows[] = {
      {0, "in front of you"},  {449, "in front of you"}, {450, "to your left"}, {-450, "in front of you"},
      {-451, "to your right"}, {1349, "to your left"},   {1350, "behind you"},  {2249, "behind you"},
      {2250, "to your right"}, {3149, "to your right"},  {3150, "in front of you"},
  };
  for (const auto& r : rows) EXPECT_EQ(lang.RelativeDirectionWord(r.angle), r.word) << r.angle;
}

// The flag chooses the scale: true divides by 100 and shows two decimals, false divides by 1000
// and shows three. North and west are positive; the letter replaces the sign, whereas altitude
// keeps its minus. At distance 0 the directions are ignored, and a yaw without a word leaves two
// spaces in the text.
TEST_F(BrainLanguageTest, CoordinateAndDistanceTexts) {
  TBrainLanguage lang(nullptr, &pool_);
  struct {
    std::string actual;
    const char* expected;
  } rows[] = {
      {lang.NSText(-12345, false), "12.345s"},
      {lang.NSText(12345, true), "123.45n"},
      {lang.NSText(0, false), "0.000n"},
      {lang.NSText(5, true), "0.05n"},
      {lang.WEText(-999, false), "0.999e"},
      {lang.WEText(1234567, false), "1234.567w"},
      {lang.AltitudeText(-150, true), "-1.50a"},
      {lang.AltitudeText(2500, false), "2.500a"},
      {lang.NSShortText(-12345), "12.3s"},
      {lang.NSShortText(12250), "12.3n"},  // halves away from zero
      {lang.WEShortText(500), "0.5w"},
      {lang.WEShortText(-500), "0.5e"},
      {lang.AltitudeShortText(-125), "-1.3a"},
      {lang.YawText(900), "90.0\xB0"},
      {lang.YawText(-1), "359.9\xB0"},
      {lang.YawText(3600), "0.0\xB0"},
      {lang.MetresText(150), "1.50m"},
      {lang.MetresText(123456789), "1234567.89m"},
      {lang.DistanceDirectionText(0, 900, 1800), "right here"},
      {lang.DistanceDirectionText(1234, 900, 1800), "12.34m west behind you"},
      {lang.DistanceDirectionText(5, 1447, 0), "0.05m  in front of you"},
      {lang.HeightDifferenceText(0), "level with you"},
      {lang.HeightDifferenceText(250), "2.50m above you"},
      {lang.HeightDifferenceText(-250), "2.50m below you"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected);
}

TEST_F(BrainLanguageTest, HasRightReadsTheWorldAttribute) {
  TBrainLanguage lang(nullptr, &pool_);
  // A missing list grants nothing; it must not be followed as a pointer.
  EXPECT_FALSE(lang.HasRight(12, "EnterRight"));  // no world attributes yet
  // A star grants everyone, even inside a word such as "all*". BotsRight=* is narrower: asked by
  // that exact spelling it leaves out 0 and negative numbers, while "botsright" takes the star as
  // it stands.
  TStringList attrs;
  attrs.Add("EnterRight=*");
  attrs.Add("BotsRight=*");
  attrs.Add("BuildRight=12, 345,7 ");
  attrs.Add("EjectRight=1234");
  attrs.Add("SpeakRight=-3 all*");
  // A word holds for the citizen whose number it is as written: no sign,
  // no leading zero, nothing after it.
  attrs.Add("SpecialObjectsRight=012 +5 6x -0 -8 2147483647 2147483648 4294967308");
  // Repeated and trailing separators add no empty word that might be read as a number.
  attrs.Add("SpecialCommandsRight=0,,");
  lang.SetWorldAttributes(&attrs);
  // Whole words are compared, so 34 does not match 345, nor 123 match 1234. 4294967308 is 2^32 +
  // 12 and would become 12 if cut to 32 bits; likewise 2147483648 must not pass for the lowest
  // int.
  struct {
    std::int32_t number;
    const char* right;
    bool held;
  } rows[] = {
      {0, "EnterRight", true},   {-5, "EnterRight", true},  {0, "BotsRight", false},   {-1, "BotsRight", false},
      {1, "BotsRight", true},    {0, "botsright", true},    {12, "BuildRight", true},  {345, "BuildRight", true},
      {7, "BuildRight", true},   {34, "BuildRight", false}, {1, "BuildRight", false},  {123, "EjectRight", false},
      {1234, "ejectright", true}, {-3, "SpeakRight", true}, {99, "SpeakRight", true},  {12, "PublicSpeakerRight", false},
      {12, "SpecialObjectsRight", false}, {5, "SpecialObjectsRight", false}, {6, "SpecialObjectsRight", false},
      {0, "SpecialObjectsRight", false}, {-8, "SpecialObjectsRight", true}, {2147483647, "SpecialObjectsRight", true},
      {-2147483647 - 1, "SpecialObjectsRight", false}, {12, "SpecialObjectsRight", false},
      {0, "SpecialCommandsRight", true}, {1, "SpecialCommandsRight", false},
  };
  for (const auto& r : rows) EXPECT_EQ(lang.HasRight(r.number, r.right), r.held) << r.number << " " << r.right;
}

// The list is changed in place, without another SetWorldAttributes, so an answer remembered from
// an earlier question must not outlive the change.
TEST_F(BrainLanguageTest, HasRightFollowsEveryChangeOfTheAttributes) {
  TBrainLanguage lang(nullptr, &pool_);
  TStringList attrs;
  attrs.Add("EjectRight=1234");
  lang.SetWorldAttributes(&attrs);
  EXPECT_TRUE(lang.HasRight(1234, "EjectRight"));
  // The new value holds 12 and 34 as separate words; reading them joined would still let 1234
  // through.
  attrs.SetValue("EjectRight", "12, 34");
  EXPECT_FALSE(lang.HasRight(1234, "EjectRight"));
  EXPECT_TRUE(lang.HasRight(34, "EjectRight"));
  attrs.Put(0, "EjectRight=*");
  EXPECT_TRUE(lang.HasRight(1234, "EjectRight"));
  TStringList other;
  other.Add("EjectRight=5");
  lang.SetWorldAttributes(&other);
  EXPECT_FALSE(lang.HasRight(1234, "EjectRight"));
  EXPECT_TRUE(lang.HasRight(5, "EjectRight"));
  // The first list comes back under the same address but empty, so recognising the pointer alone
  // is not enough to reuse an old answer.
  attrs.Clear();
  lang.SetWorldAttributes(&attrs);
  EXPECT_FALSE(lang.HasRight(5, "EjectRight"));
}

// The public speaker right, asked for every line heard, is kept apart from
// the others: it follows every change as they do, whatever was asked before.
TEST_F(BrainLanguageTest, ThePublicSpeakerRightFollowsEveryChange) {
  TBrainLanguage lang(nullptr, &pool_);
  TStringList attrs;
  TStringList other;
  other.Add("PublicSpeakerRight=5");
  other.Add("EjectRight=5");
  struct Step {
    const char* change;
    std::function<void()> make;
    std::int32_t number;
    bool held;
    // True only while the second list is set, because the first one grants the eject right to 1 at
    // most.
    bool ejectFive;  // citizen 5 holds the eject right
  };
  // The steps build on each other and must run in this order. An empty change asks about another
  // number with the lists untouched, which catches an answer remembered for the wrong citizen.
  const Step steps[] = {
      {"no attributes", [] {}, 7, false, false},
      {"attributes without the right", [&] { lang.SetWorldAttributes(&attrs); }, 7, false, false},
      {"the right added", [&] { attrs.Add("PublicSpeakerRight=7, 8"); }, 7, true, false},
      {"another number", [] {}, 9, false, false},
      {"the value changed", [&] { attrs.SetValue("PublicSpeakerRight", "9"); }, 7, false, false},
      {"the new number", [] {}, 9, true, false},
      {"anyone", [&] { attrs.Put(0, "PublicSpeakerRight=*"); }, 1234, true, false},
      {"another right changed", [&] { attrs.Add("EjectRight=1"); }, 1234, true, false},
      {"another list", [&] { lang.SetWorldAttributes(&other); }, 1234, false, true},
      {"its number", [] {}, 5, true, true},
      {"back, cleared", [&] {
         // Cleared before it is set again, so the switch of lists and the loss of the right arrive
         // together.
         attrs.Clear();
         lang.SetWorldAttributes(&attrs);
       }, 5, false, false},
      {"no list", [&] { lang.SetWorldAttributes(nullptr); }, 5, false, false},
  };
  for (const Step& step : steps) {
    step.make();
    // Asked in both spellings and between the others, as lines and actions ask.
    EXPECT_EQ(lang.HasRight(step.number, "PublicSpeakerRight"), step.held) << step.change;
    EXPECT_EQ(lang.HasRight(step.number, "publicspeakerright"), step.held) << step.change;
    // Asking a second right in between shows that the two do not share a remembered answer.
    EXPECT_EQ(lang.HasRight(5, "EjectRight"), step.ejectFive) << step.change;
  }
}

// A right's scope answers for every citizen as HasRight does: everyone, no
// one, or some (the only scope that asks for the number).
TEST_F(BrainLanguageTest, TheScopeOfARightAgreesWithHasRightForEveryNumber) {
  // Scope 1 means everyone, 0 no one and -1 that the number decides. BotsRight=* is therefore -1,
  // as it leaves out numbers below 1, and "012 +5 6x" is 0 because none of its words is a valid
  // number.
  TBrainLanguage lang(nullptr, &pool_);
  EXPECT_EQ(lang.RightScope("PublicSpeakerRight"), 0) << "no attributes";
  TStringList attrs;
  attrs.Add("EnterRight=*");
  attrs.Add("BotsRight=*");
  attrs.Add("BuildRight=12, 345,7 ");
  attrs.Add("SpeakRight=-3 all*");
  attrs.Add("SpecialObjectsRight=012 +5 6x");
  attrs.Add("PublicSpeakerRight=");
  lang.SetWorldAttributes(&attrs);
  const struct {
    const char* right;
    int scope;
  } rows[] = {
      {"EnterRight", 1}, {"BotsRight", -1}, {"botsright", 1}, {"BuildRight", -1}, {"SpeakRight", 1},
      {"SpecialObjectsRight", 0}, {"PublicSpeakerRight", 0}, {"EjectRight", 0},
  };
  // Both ends of the int range, zero, a negative and numbers named in the lists, so that an
  // "everyone" or "no one" scope is tried where it would most likely break.
  const std::int32_t numbers[] = {-2147483647 - 1, -3, 0, 1, 5, 7, 12, 345, 2147483647};
  for (const auto& r : rows) {
    EXPECT_EQ(lang.RightScope(r.right), r.scope) << r.right;
    // Scope -1 promises nothing about a single number, so there is no fixed answer to compare.
    if (r.scope == -1) continue;
    for (std::int32_t n : numbers) EXPECT_EQ(lang.HasRight(n, r.right), r.scope == 1) << r.right << " " << n;
  }
  // The empty value gave 0 a moment ago; the scope must be worked out anew once the value changes.
  attrs.SetValue("PublicSpeakerRight", "7");
  EXPECT_EQ(lang.RightScope("PublicSpeakerRight"), -1) << "after a change";
}

// The order of the text is fixed, not that of the attributes: EminentDomainRight is added first
// here but listed after build. Caretaker appears when the two numbers are equal and the capability
// is not 0, so (5, 7) lacks it and (5, 5) has it.
TEST_F(BrainLanguageTest, RightsTextListsHeldRightsInOrder) {
  TBrainLanguage lang(nullptr, &pool_);
  TStringList attrs;
  attrs.Add("EminentDomainRight=5");
  attrs.Add("BuildRight=5 6");
  attrs.Add("EnterRight=*");
  attrs.Add("BotsRight=5");
  attrs.Add("CaretakerCapability=1");
  lang.SetWorldAttributes(&attrs);
  EXPECT_EQ(lang.RightsText(5, 7), "enter, bots, build, eminent domain");
  EXPECT_EQ(lang.RightsText(5, 5), "enter, bots, build, eminent domain, caretaker");
  EXPECT_EQ(lang.RightsText(0, 0), "enter, caretaker");
  attrs.Clear();
  attrs.Add("CaretakerCapability=0");
  // With no right held the dialect's Nothing word stands in, so the sentence around {rights} still
  // reads.
  EXPECT_EQ(lang.RightsText(5, 5), "nothing at all");
  EXPECT_EQ(lang.ExpandRights("You may: {rights}. {rights}", 5, 6), "You may: nothing at all. nothing at all");
  EXPECT_EQ(lang.ExpandRights("no tag", 5, 6), "no tag");
}

// Without a register the tag becomes "?", with an empty one "0". Names are sorted without regard
// to case, blank ones are skipped, and those in square brackets come last: Alice, bob, Carl, then
// [abe], [Zed].
TEST_F(BrainLanguageTest, ExpandPresentSortsPersonsBeforeBots) {
  TBrainLanguage lang(nullptr, &pool_);
  EXPECT_EQ(lang.ExpandPresent("Here: {present}"), "Here: ?");
  std::vector<std::string> names;
  // The register is a function that reads the variable by reference, so the later assignments to
  // names are seen without registering again.
  lang.SetAvatarRegister([&] { return names; });
  EXPECT_EQ(lang.ExpandPresent("Here: {present}"), "Here: 0");
  names = {"[Zed]", "bob", "\"Tourist\"", "", "Alice", "[abe]", "Carl"};
  EXPECT_EQ(lang.ExpandPresent("{present} / {present}"),
            "\"Tourist\", Alice, bob, Carl, [abe], [Zed] / \"Tourist\", Alice, bob, Carl, [abe], [Zed]");
  // A register holding only a blank name is not empty, so the result is no text rather than "0".
  names = {""};
  EXPECT_EQ(lang.ExpandPresent("[{present}]"), "[]");
  EXPECT_EQ(lang.ExpandPresent("nothing to do"), "nothing to do");
}

TEST_F(BrainLanguageTest, DateTagsUseTheProgramClock) {
  // 2026-03-05 01:02:03 UTC is 2026-03-04 23:02:03 on the program clock, a Wednesday.
  ManualClock clock(EncodeDateTime(2026, 3, 5, 1, 2, 3, 0));
  // Puts the manual clock in place of the program's clock until the test ends.
  ScopedClock scoped(clock);
  TBrainLanguage lang(nullptr, &pool_);
  // The text starts with a space because the dialect has no word for Wednesday; a missing day word
  // leaves its place empty instead of failing.
  EXPECT_EQ(lang.ExpandDateTags("{weekday} {day} {month} {year}, {hour}:{minute}:{second}"),
            " 4 March 2026, 23:02:03");
  // One hour turns 23:02:03 into 00:02:03 of the next day, so the weekday must move on too. Day5
  // is Thursday, so days count from Sunday as 1. Hours keep two digits.
  clock.AdvanceSeconds(3600);
  EXPECT_EQ(lang.ExpandDateTags("{weekday}, {hour}h"), "Thursday, 00h");
  // Tags are matched with their case, and an unknown one stays in the text.
  EXPECT_EQ(lang.ExpandDateTags("{Year} untouched"), "{Year} untouched");
}

TEST_F(BrainLanguageTest, SectionChoice) {
  // Walk to each section of a dialect that has entries in all six.
  std::string text = "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Six\r\n";
  // The names stand in the order in which NextSection visits them, so the character at position i
  // of a row belongs to section i.
  for (const char* s : {"Login_Owner", "Owner", "People", "All", "Followed", "Any"}) {
    text += std::string("[") + s + "]\r\ncmd=\r\nhear=x\r\n";
  }
  std::string title;
  ASSERT_TRUE(pool_.LoadDialect(dir_.Write("Chat/six.txt", text), title));
  TBrainLanguage lang(nullptr, &pool_);
  // The language object starts with English, the first dialect loaded, so the new one has to be
  // chosen by its title.
  ASSERT_TRUE(lang.ChangeDialect("Six"));

  struct Row {
    // The flags are passed to SectionApplies in this same order, followed by the verdict. For
    // example, an addressed visitor who is neither owner nor boss opens sections 2, 3 and 5, while
    // a boss who is not the owner opens 1, 3 and 5.
    bool owner, boss, followed, addressed, priv;
    std::int32_t verdict;
    const char* applies;  // one character per section 0..5
  } rows[] = {
      // A plain visitor, addressed or not, following or not.
      {false, false, false, true, false, 0, "--YY-Y"},
      {false, false, false, false, false, 0, "-----Y"},
      {false, false, true, false, false, 0, "----YY"},
      // The owner (owners are bosses too) and a temporary boss.
      {true, true, true, true, false, 0, "YY-Y-Y"},
      {false, true, false, true, false, 0, "-Y-Y-Y"},
      // Verdicts keep the dialogue for bosses (1), owners (2) or nobody (3).
      {false, true, false, true, false, 1, "-Y-Y-Y"},
      {false, false, true, true, false, 1, "------"},
      {false, true, false, true, false, 2, "------"},
      {true, true, false, true, false, 2, "YY-Y-Y"},
      {true, true, false, true, false, 3, "------"},
      {true, true, false, true, false, -3, "------"},
      // A negative verdict also requires a private line.
      {true, true, false, true, false, -1, "------"},
      {true, true, false, true, true, -1, "YY-Y-Y"},
      {true, true, false, true, true, -2, "YY-Y-Y"},
  };
  for (const Row& r : rows) {
    std::string got;
    // Every row has to begin at section 0, or its letters would shift.
    lang.ResetIteration();
    while (lang.NextSection()) {
      got += lang.SectionApplies(r.owner, r.boss, r.followed, r.addressed, r.priv, r.verdict) ? "Y" : "-";
    }
    EXPECT_EQ(got, r.applies) << r.owner << r.boss << r.followed << r.addressed << r.priv << " " << r.verdict;
  }
}

// Two getters give more than the file's text: the tag t comes back as "|t|" between bars, and the
// say text gets {cut} in front. Empty fields stay empty, which is why "second" ends in three bars.
TEST_F(BrainLanguageTest, WalkGivesTheEntriesOfEachSection) {
  TBrainLanguage lang(nullptr, &pool_);
  std::vector<std::string> seen;
  while (lang.NextSection()) {
    while (lang.NextEntry()) {
      seen.push_back(lang.GetCommand() + "|" + lang.GetHear() + "|" + lang.GetArg() + "|" + lang.GetTag() + "|" +
                     lang.GetSay());
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"{do_come}|come|x||t||{cut}coming", "|second|||", "|any|||"}));
  // After the last entry the getters return empty text, not the entry read before.
  EXPECT_EQ(lang.GetHear(), "");
  // A finished walk starts over.
  ASSERT_TRUE(lang.NextSection());
  ASSERT_TRUE(lang.NextEntry());
  EXPECT_EQ(lang.GetHear(), "come");
}

// Titles are compared without case, and choosing the current one again succeeds. A title not in
// the pool returns false and leaves the speaker's dialect as it was.
TEST_F(BrainLanguageTest, ChangeDialectKeepsOrRestores) {
  std::string title;
  ASSERT_TRUE(pool_.LoadDialect(
      dir_.Write("Chat/de.txt", "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Deutsch\r\nAwN=N\r\n"), title));
  TBrainLanguage lang(nullptr, &pool_);
  EXPECT_EQ(lang.GetTitle(), "English");
  EXPECT_TRUE(lang.DialectExists("DEUTSCH"));
  EXPECT_FALSE(lang.DialectExists("Dansk"));

  EXPECT_TRUE(lang.ChangeDialect("ENGLISH"));
  EXPECT_EQ(lang.GetTitle(), "English");

  EXPECT_FALSE(lang.ChangeDialect("Dansk"));
  EXPECT_EQ(lang.GetTitle(), "English");

  EXPECT_TRUE(lang.ChangeDialect("deutsch"));
  EXPECT_EQ(lang.GetTitle(), "Deutsch");
  // The letter now comes from the new dialect's AwN=N, which proves that the words changed along
  // with the title.
  EXPECT_EQ(lang.NSShortText(1000), "1.0N");

  // A reload of English leaves a Deutsch speaker alone.
  ASSERT_TRUE(pool_.LoadDialect(dir_.Write("Chat/en2.txt", kDialogue), title));
  EXPECT_EQ(lang.GetTitle(), "Deutsch");
}

// Lookups without a dialect give empty text or the caller's fallback. Numbers are still formatted,
// so -12345 becomes "12.345" without its direction letter.
TEST_F(BrainLanguageTest, WithoutADialectEverythingIsEmpty) {
  TqvDialectPool empty;
  TBrainLanguage lang(nullptr, &empty);
  EXPECT_EQ(lang.GetTitle(), "");
  EXPECT_FALSE(lang.SelectDialect(""));
  EXPECT_EQ(lang.GetText("AwN"), "");
  EXPECT_EQ(lang.RandomHi("fallback"), "fallback");
  EXPECT_EQ(lang.RandomClickedOnMe("fb"), "fb");
  // The old definition must be cleared, or a caller would take it for the answer; the word itself
  // is left alone.
  std::string word = "bot", definition = "old";
  lang.LookupDefine(word, definition);
  EXPECT_EQ(definition, "");
  EXPECT_EQ(word, "bot");
  EXPECT_FALSE(lang.NextSection());
  EXPECT_FALSE(lang.NextEntry());
  EXPECT_FALSE(lang.SectionApplies(true, true, true, true, true, 0));
  EXPECT_EQ(lang.NSText(-12345, false), "12.345");
  EXPECT_EQ(lang.DistanceDirectionText(100, 0, 0), "1.00m  ");
  EXPECT_EQ(lang.RightsText(1, 1), "");

  // Dropping the dialect of a full pool behaves the same.
  TBrainLanguage other(nullptr, &pool_);
  EXPECT_EQ(other.RandomHi("x"), "Hello");
  // The object used the dialect just before, so this checks that it lets go of it and returns to
  // fallbacks.
  other.DropDialect("English");
  EXPECT_EQ(other.RandomHi("x"), "x");
  EXPECT_EQ(other.GetTitle(), "");
}

}  // namespace
}  // namespace brain_language_test
}  // namespace qv
