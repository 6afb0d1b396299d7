// Crew greeting lines, personal greetings, rights answers, rights lists and
// the eject target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/robot.h"
#include "core/dates.h"
#include "dialogue/chat_bot_fixture.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/aw_person.h"
#include "people/chat_output.h"
#include "people/owner_register.h"

namespace qv {
namespace greetings_test {
namespace {

const char* kWords =
    "BOTGREETING1=Hello\r\nBOTGREETING2=Hello, colleague\r\nQVLGREETING=  Welcome {p}  \r\n"
    "DEPARTUREWHISPER=Bye {p}\r\n"
    "RIGHTSISCITIZEN={citname} (#{citnum}) in {world}: {cit_rights}\r\nRIGHTSISYOU=You, {p}: {cit_rights}\r\n"
    "RIGHTSBUTWEARSPRIVS=wears #{privsnum}: {privs_rights}\r\nRIGHTSISTOURIST={citname} is a tourist\r\n"
    "RIGHTSISBOT={citname} is a bot\r\nRIGHTSISNOTCITIZEN=no {citname}\r\nRIGHTSISQUORVEL=colleague\r\n"
    "RIGHTSISBOTOK=a bot\r\nSpeakRight=speak\r\nBuildRight=build\r\nEnterRight=enter\r\nNothing=nothing\r\n";

class GreetingsTest : public qvtest::ChatBotTest {
 protected:
  GreetingsTest() {
    UseDialect("[Any]\r\ncmd=\r\nhear=x\r\nsay1=x\r\n", kWords);
    MakeBot(0, "Ada");
  }

  // The people file of the bot, with the given greeting sections.
  void People(const std::string& text) {
    // GetPeopleFileName gives a full path while dir_.Write takes one below its folder, so the
    // folder and the slash after it are cut off once the checks have shown that the file lies
    // there. A failed ASSERT ends only this helper, not the test that called it.
    std::string file = Bot().GetPeopleFileName();
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(file.rfind(dir_.Path(), 0), 0u);
    dir_.Write(file.substr(dir_.Path().size() + 1), text);
  }
};

// Built by length, because a literal that starts with a NUL would convert to an empty string.
const std::string kNul(1, '\0');

// Numbers travel in hexadecimal: 255 becomes FF and 1001 becomes 3E9. The reply strips brackets
// and quotes from the addressed name, and the crew welcome trims a ship name and joins it with a
// hyphen.
TEST_F(GreetingsTest, CrewLinesAreFramedByNulsWithTheOwnerInHex) {
  Bot().Owners->SetOwner(255, "", "Olivia", "Demo");
  EXPECT_EQ(Bot().BuildBotGreeting("[Bob]"), kNul + "Quorvel FF [Ada] Hello [Bob]" + kNul);
  EXPECT_EQ(Bot().BuildBotGreetingReply(1001, "[\"Bob\"]"), kNul + "Quorvel FF Ada Hello, colleague 3E9 Bob" + kNul);
  EXPECT_EQ(Bot().BuildCrewWelcome("[Bob]", ""), kNul + "Welcome Bob   Quorvel!" + kNul);
  EXPECT_EQ(Bot().BuildCrewWelcome("[Bob]", " Ship "), kNul + "Welcome Bob Ship-Quorvel!" + kNul);
}

// {n} separates the parts, and the mark in front of each picks its route: whisper, speech or
// event. With both hi settings off, only those marks can have sent the text. MayGreet is false
// afterwards, so the same person is not greeted twice.
TEST_F(GreetingsTest, APersonalGreetingIsRoutedPartByPart) {
  People("[2002]\r\nGreetCount=1\r\nGreet1={whisper_target}Hi {p}{n}{aloud_target}Welcome {f}{n}{secret}noted\r\n");
  Arrive(Bot(), 11, "Ann", 2002);
  Bot().SayHi = false;
  Bot().WhisperHi = false;
  EXPECT_TRUE(Bot().SayPersonalGreeting(11, "Ann", "cit2002:*demo"));
  EXPECT_EQ(Said(Bot()), "Welcome Ann");
  EXPECT_EQ(Whispered(Bot()), std::vector<std::string>{"11=Ann,Hi Ann"});
  EXPECT_EQ(events_, std::vector<std::string>{"4 Ada|noted"});
  EXPECT_FALSE(Bot().Avatars->MayGreet(11, "cit2002:*demo", "Demo"));
}

// Without a citizen number the section is found by name, percent-encoded: %22%7Bn%7DEve%22 stands
// for "{n}Eve". The {n} inside the name must stay text; taken as a separator it would break the
// greeting in two.
TEST_F(GreetingsTest, PlainPartsFollowTheHiSettingsAndNamesStayText) {
  People("[%22%7Bn%7DEve%22]\r\nGreetCount=1\r\nGreet1=Hi {p}\r\n");
  Arrive(Bot(), 12, "\"{n}Eve\"", 0);
  Bot().SayHi = true;
  Bot().WhisperHi = true;
  EXPECT_TRUE(Bot().SayPersonalGreeting(12, "\"{n}Eve\"", "tur-12:\"{n}Eve\"*demo"));
  EXPECT_EQ(Said(Bot()), "Hi \"{n}Eve\"");
  EXPECT_EQ(Whispered(Bot()), std::vector<std::string>{"12=\"{n}Eve\",Hi \"{n}Eve\""});
  EXPECT_FALSE(Bot().SayPersonalGreeting(13, "Nobody", "cit77:*demo"));
}

// The section key is the owner's number followed by the bracketed name, 1001[Scout]; {p} then
// gives the name without brackets.
TEST_F(GreetingsTest, ACrewBotsGreetingSectionCarriesItsOwnersNumber) {
  People("[1001%5BScout%5D]\r\nGreetCount=1\r\nGreet1=Hello {p}\r\n");
  Bot().SayHi = true;
  EXPECT_TRUE(Bot().SayPersonalGreeting(13, "[Scout]", "qvl1001:[Scout]*demo"));
  EXPECT_EQ(Said(Bot()), "Hello Scout");
}

TEST_F(GreetingsTest, TheDepartureWhisperReachesOnlyAPresentPerson) {
  Arrive(Bot(), 11, "Ann", 2002);
  Bot().WhisperDeparture("cit2002:*demo");
  Bot().WhisperDeparture("cit77:*demo");
  EXPECT_EQ(Whispered(Bot()), std::vector<std::string>{"11=Ann,Bye Ann"});
}

// The last argument picks the route: 1 whispers, 2 speaks aloud, -4 fills the report list. The
// "you" text needs the asker to be the person asked about, and the inbox asks as session 0. Carl
// gets a second sentence because he wears 2002. Where the number is 0, quotes around the name mark
// a tourist, while a bare unknown name is no citizen.
TEST_F(GreetingsTest, RightsAnswersChooseTheirTextAndRoute) {
  Bot().WorldAttributes.SetValue("BuildRight", "2002 3003");
  Arrive(Bot(), 11, "Ann", 2002);
  Arrive(Bot(), 12, "Carl", 3003, 2002);  // wears Ann's privileges
  Bot().SayRights(11, 2002, "Ann", 11, "Ann", 1);
  Bot().SayRights(11, 2002, "Ann", 0, "Ann", -4);  // asked over the inbox: not "you"
  Bot().SayRights(12, 3003, "Carl", 11, "Ann", 2);
  Bot().SayRights(0, 0, "\"Tom\"", 11, "Ann", 2);
  Bot().SayRights(0, 0, "Nobody", 11, "Ann", 2);
  EXPECT_EQ(Whispered(Bot()), std::vector<std::string>{"11=Ann,You, Ann: enter, speak, build"});
  ASSERT_EQ(Bot().ReportList.Count(), 1);
  EXPECT_EQ(Bot().ReportList[0], "#1,Answer,Ann (#2002) in Park: enter, speak, build");
  EXPECT_EQ(Said(Bot()), "Carl (#3003) in Park: enter, speak, build. wears #2002: enter, speak, build. \"Tom\" is a tourist. no Nobody");
}

TEST_F(GreetingsTest, RightsListsAreEditedOnlyByACaretaker) {
  EXPECT_FALSE(Bot().GrantRight(12, "BuildRight"));
  Bot().WorldAttributes.SetValue("CaretakerCapability", "-1");
  Bot().WorldAttributes.SetValue("BuildRight", "\"12 34\", *");
  EXPECT_TRUE(Bot().GrantRight(12, "BuildRight"));
  // 12 is already on the list, so the grant succeeds but leaves nothing to send.
  EXPECT_FALSE(Bot().WorldAttributesChangeRequested);
  EXPECT_TRUE(Bot().GrantRight(-1, "BuildRight"));
  EXPECT_EQ(Bot().WorldAttributesEdit.Values("BuildRight"), "*,12,34");
  EXPECT_TRUE(Bot().WorldAttributesChangeRequested);
  EXPECT_EQ(Bot().WorldAttributesChangeWorld, "Park");
  EXPECT_TRUE(Bot().GrantRight(56, "EjectRight"));
  EXPECT_EQ(Bot().WorldAttributesEdit.Values("EjectRight"), "56");
  // While the change waits for the tick, the next edit builds on it.
  EXPECT_TRUE(Bot().RevokeRight(34, "BuildRight"));
  EXPECT_EQ(Bot().WorldAttributesEdit.Values("BuildRight"), "*,12");
  EXPECT_FALSE(Bot().RevokeRight(99, "BuildRight"));
  Bot().WorldAttributesChangeRequested = false;  // sent; the world's list counts again
  EXPECT_TRUE(Bot().RevokeRight(34, "BuildRight"));
  // The order tells which list was edited: the earlier "*,12" grew out of the pending "*,12,34",
  // while "12,*" comes from the world's own 12, 34, *.
  EXPECT_EQ(Bot().WorldAttributesEdit.Values("BuildRight"), "12,*");
  Bot().WorldAttributesChangeRequested = false;
  std::string many;
  // 36 numbers of 6 digits and 35 commas make 251. A comma and 1234567 would add 8, a comma and 7
  // just 2.
  for (int i = 100000; i < 100036; ++i) many += std::to_string(i) + ",";  // 251 characters joined
  Bot().WorldAttributes.SetValue("SpeakRight", many);
  EXPECT_FALSE(Bot().GrantRight(1234567, "SpeakRight"));  // 259 would not fit
  EXPECT_TRUE(Bot().GrantRight(7, "SpeakRight"));          // 253 do
  EXPECT_EQ(Bot().WorldAttributesEdit.Values("SpeakRight").size(), 253u);
}

TEST_F(GreetingsTest, TheEjectTargetIsFoundByPrefixAndExpiresAfterThirtySeconds) {
  Arrive(Bot(), 11, "Bobby", 2002);
  EXPECT_FALSE(Bot().HasEjectTarget());
  EXPECT_FALSE(Bot().SetEjectTarget("Zed", "cit1001:*demo"));
  ASSERT_TRUE(Bot().SetEjectTarget("Bo", "cit1001:*demo"));
  EXPECT_EQ(Bot().EjectTarget->GetName(), "Bobby");
  EXPECT_EQ(Bot().EjectTarget->GetMinutesAbsent(), -1);
  EXPECT_EQ(Bot().EjectTarget->GetNote(), "cit1001:*demo");
  EXPECT_TRUE(Bot().IsEjectTargetArmed());
  clock_.AdvanceMs(31000);
  // Expiry disarms but does not remove: the target is still held, so the first ClearEjectTarget
  // returns true and the second false.
  EXPECT_FALSE(Bot().IsEjectTargetArmed());
  EXPECT_TRUE(Bot().ClearEjectTarget());
  EXPECT_FALSE(Bot().ClearEjectTarget());
}

TEST_F(GreetingsTest, ADepartedPersonIsArmedWithTheMinutesAway) {
  Arrive(Bot(), 11, "Bobby", 2002);
  Bot().Avatars->RemoveAvatar(11, "Demo");
  clock_.AdvanceMs(5 * 60000);
  ASSERT_TRUE(Bot().SetEjectTarget("Bobby", "x"));
  EXPECT_EQ(Bot().EjectTarget->GetMinutesAbsent(), 5);
}

}  // namespace
}  // namespace greetings_test
}  // namespace qv
