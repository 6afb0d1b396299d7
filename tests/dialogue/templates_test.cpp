// Template expansion: the bot-state tokens, replaced in their fixed order.
#include <gtest/gtest.h>

#include <string>

#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/random.h"
#include "dialogue/chat_bot_fixture.h"
#include "people/aw_person.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "world/rwx.h"
#include "world/rwx_collection.h"

namespace qv {
namespace templates_test {
namespace {

// The expected texts below are built from these words, so changing one changes the tests. Only
// Month12 and Day7 are given because the clock seen in these tests stands at 12 December 2026, a
// Saturday.
const char* kWords =
    "MotionType0=standing\r\nMotionType1=wandering\r\nMotionType2=following\r\nMotionType3=flying\r\n"
    "Stalled=stalled\r\nNotValid=not valid\r\nNothing=nothing\r\nError=error\r\nstOn=on\r\nstOff=off\r\n"
    "Normal=normal\r\nRestricted=restricted\r\nConnected=connected\r\nDisconnected=disconnected\r\n"
    "avStateFullWalk=walking\r\navStateFullFly=flying\r\nStateWorld=in a world\r\nStateDestination=destination\r\n"
    "Month12=December\r\nDay7=Saturday\r\nISPEAKLANGUAGE=I speak test\r\nSpeakRight=speak\r\nEnterRight=enter\r\n";

class TemplatesTest : public qvtest::ChatBotTest {
 protected:
  // No line is heard here: the tests call ExpandTemplate directly, so the single dialogue entry is
  // a filler and only the words of the dialect count.
  TemplatesTest() {
    UseDialect("[Any]\r\ncmd=\r\nhear=x\r\nsay1=x\r\n", kWords);
    MakeBot(0, "Guide");
  }
  std::string Expand(const std::string& text) { return Bot().ExpandTemplate(text); }
};

TEST_F(TemplatesTest, TextWithoutTokensComesBackUnchanged) {
  EXPECT_EQ(Expand("plain {words} here"), "plain {words} here");
  EXPECT_EQ(Expand(""), "");
}

TEST_F(TemplatesTest, TokensGiveTheBotsState) {
  // Mode -2 is shown with the word of MotionType2, "following": the sign of the mode is not part
  // of the word's key.
  Bot().MotionMode = -2;
  Bot().SetLimitedHear(true);
  Bot().ProductTitle = "Crew";
  Bot().ProductVersion = "3.614";
  // Places are kept in thousandths of a coordinate, so 12345 is shown as 12.345n in the {location}
  // row while the other parts stay zero.
  Bot().TargetState->SetNS(12345);
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"{boss}|{boss1}|{boss2}", "only Olivia 1001|only Olivia 1001|nobody else"},
      {"{time}", "08:00:00 VRT"},
      {"{day} {month} {year}, {weekday}", "12 December 2026, Saturday"},
      {"{motion_type}", "following"},
      {"a{newline}b{return}c{tab}d", "a\n\tb\nc\td"},
      {"{owner} / {botname} in {world} of {universe}", "Olivia / Guide in Park of Demo"},
      {"{listening_type} {identify_onoff} {ejectlist_onoff}", "restricted on off"},
      {"{botclient_data}", "disconnected"},
      {"{followed_name} {followed_id} {watched_id}", "nobody not valid not valid"},
      {"{stalled_obey}{stalled_watch}{stalled_follow}.", "."},
      {"{application} {version}", "Crew 3.614"},
      {"{avstate} {avatar} {gesture}", "walking 0 0"},
      {"{rights}", "enter, speak"},
      {"{trivia_qofq} {midi_count} {collection_count}", "0/10 0 0"},
      {"{location}", "12.345n 0.000w 0.00a 0.0\xB0"},
      {"{i_speak_language}", "I speak test"},
  };
  // The template is added to the message because a failure in this loop would not otherwise tell
  // which row it came from.
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(TemplatesTest, CollectionTokensCountTheProjectTheSurveyAndTheBuildersLists) {
  // The three objects differ in place (0, 1000 and 2000) and in number (1 to 3). All go into the
  // project and just the first into the survey, which gives "3 1"; nothing was built, so the
  // success and failure counts stay 0.
  for (int i = 0; i < 3; ++i) {
    TqvRWX object;
    object.SetNS(1000 * i);
    object.SetNumber(i + 1);
    Bot().ProjectCollection().AddCopy(&object);
    if (i == 0) Bot().SurveyCollection().AddCopy(&object);
  }
  EXPECT_EQ(Expand("{collection_count} {survey_count} {success_count} {failed_count}"), "3 1 0 0");
}

// A text that outgrows the limit is cut, and said within the limit of heard-line reports.
TEST_F(TemplatesTest, ATextCutAtTheLimitIsReportedOnlyAFewTimesAMinute) {
  std::string text;
  // One "{time}" is six bytes, so the loop stops once the raw text has reached the limit. Each
  // token grows to the twelve bytes of "08:00:00 VRT", so filling them all in would take about
  // twice the limit and every call has to cut.
  for (std::size_t i = 0; i * 6 < kMaxAnswerBytes; ++i) text += "{time}";
  for (int i = 0; i < 100; ++i) EXPECT_LE(Expand(text).size(), kMaxAnswerBytes);
  int reports = 0;
  // Each event holding the phrase adds one. The hundred cut texts may give one to five reports;
  // the range keeps the test free of the exact allowance.
  for (const std::string& event : events_) reports += event.find("while its tokens were filled in") != std::string::npos;
  EXPECT_GE(reports, 1);
  EXPECT_LE(reports, 5);
}

TEST_F(TemplatesTest, AnUnknownMotionModeLeavesItsToken) {
  // kWords has words for modes up to 3 only, so mode 4 finds none and the token stays readable in
  // the answer instead of vanishing.
  Bot().MotionMode = 4;
  EXPECT_EQ(Expand("{motion_type}"), "{motion_type}");
}

TEST_F(TemplatesTest, AnOwnerWithoutNameIsShownByNumber) {
  Bot().Owners->SetOwner(1001, "", "", "Demo");
  EXPECT_EQ(Expand("{owner}"), "1001");
}

TEST_F(TemplatesTest, ATargetThatIsGoneStalls) {
  // Ann is set as the target but never arrives in this test, so the bot has nobody to watch. Her
  // key still comes out, with the universe in small letters: "cit2002:*demo".
  Bot().WatchTarget->SetName("Ann");
  Bot().WatchTarget->SetCitizen(2002);
  Bot().WatchTarget->SetUniverse("Demo");
  EXPECT_EQ(Expand("{watched_name} {watched_id} {stalled_watch}"), "Ann cit2002:*demo stalled");
}

TEST_F(TemplatesTest, WatchedAndFollowedKeysFollowTheirTargets) {
  // The keys are made only for a token that shows them: each call sees the
  // targets as they are then, whatever an earlier call made.
  struct Case {
    const char* watched;
    const char* followed;
    const char* text;
    const char* expanded;
  } cases[] = {
      {"", "", "{watched_id} {followed_id}", "not valid not valid"},
      {"Ann", "", "{watched_id} {stalled_watch}|{followed_id} {stalled_follow}", "cit2002:*demo |not valid "},
      {"", "Ann", "{stalled_watch}{watched_id}|{followed_id}{stalled_follow}", "not valid|cit2002:*demo"},
      {"Bob", "Bob", "{watched_id} {stalled_watch}|{followed_id} {stalled_follow}",
       "cit2003:*demo stalled|cit2003:*demo stalled"},
      {"Ann", "Bob", "{stalled_follow} {stalled_watch}", "stalled "},
      {"", "", "{stalled_watch}{stalled_follow}.", "."},
  };
  // Ann is the only one present, under the same citizen number that set() gives her. A target
  // named Bob therefore stalls in each row that uses him.
  Arrive(Bot(), 11, "Ann", 2002);
  auto set = [](TqvAwPerson& person, const std::string& name) {
    // Clearing first keeps the target of the previous row from showing through; an empty name then
    // means no target at all, which is shown as "not valid" and not as stalled.
    person.Clear();
    if (name.empty()) return;
    person.SetName(name);
    person.SetCitizen(name == "Ann" ? 2002 : 2003);
    person.SetUniverse("Demo");
  };
  for (const Case& c : cases) {
    set(*Bot().WatchTarget, c.watched);
    set(Bot().FollowMotion->Person(), c.followed);
    EXPECT_EQ(Expand(c.text), c.expanded) << c.watched << "/" << c.followed << ": " << c.text;
  }
}

TEST_F(TemplatesTest, TheScriptShowsItsFileLineAndError) {
  Bot().SetScriptFile("walk.txt");
  dir_.Write("walk.txt", "[Head]\r\nType=Script\r\n[Script]\r\nSay a\r\nSay b\r\nEnd\r\n");
  ASSERT_TRUE(Bot().ActionScript->LoadFromFile(dir_.File("walk.txt")));
  // The current line counts from 0 and is shown from 1: index 1 of the three script lines, End
  // included, gives "2/3".
  Bot().ActionScript->SetCurrentLine(1);
  EXPECT_EQ(Expand("{script_data}"), "walk.txt 2/3");
  Bot().ActionScript->InitError = true;
  EXPECT_EQ(Expand("{script_data}"), "walk.txt 2/3 error");
}

TEST_F(TemplatesTest, DiceRollOneToSix) {
  // A fixed seed makes the rolls the same on each run, so the demand for all six faces cannot fail
  // by chance.
  SetRandomSeed(5);
  std::string seen;
  for (int i = 0; i < 300; ++i) {
    std::string roll = Expand("{dice}");
    // The length is asserted before the first letter is looked at, and a failure ends the test
    // there.
    ASSERT_EQ(roll.size(), 1u);
    ASSERT_GE(roll[0], '1');
    ASSERT_LE(roll[0], '6');
    // A face is added only the first time it comes up, so a length of six means that each face was
    // rolled.
    if (seen.find(roll) == std::string::npos) seen += roll;
  }
  EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
}  // namespace templates_test
}  // namespace qv
