// What a bot may do where it is: the rights predicates over its session and
// WorldAttributes, the protection against ejection, and the crew's sharing of
// identities and addresses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "people/avatar.h"
#include "people/avatar_register.h"
#include "people/owner_register.h"
#include "people/session_registers.h"

namespace qv {
namespace robot_rights_test {
namespace {

// Up to five bots share one central and a clock that stands still unless moved. A test builds bots
// with Bot(), fills their registers with Arrive() and then asks them directly; being logged in or
// in a world is just state that Bot() has set.
class RightsTest : public ::testing::Test {
 protected:
  RightsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_), central_(10, 512) {}

  // A bot of that owner in that universe and world; inWorld false leaves it logged in only.
  TqvRoBot& Bot(int slot, int owner, const std::string& universe, const std::string& world, bool inWorld,
                const std::string& attributes) {
    // Refilling a slot destroys the bot that was in it, so a reference from an earlier Bot() call
    // for the same slot must not be used again. Slots run from 0 to 4, the size of bots_.
    bots_[slot] = std::make_unique<TqvRoBot>(slot, nullptr, &central_, nullptr);
    TqvRoBot& bot = *bots_[slot];
    bot.SetBotName("Bot" + std::to_string(slot));
    bot.SetUniverseName(universe);
    bot.Owners->SetOwner(owner, "", "Owner", universe);
    bot.TargetState->SetWorld(world);
    bot.SetLoggedIn(true);
    bot.SetInWorld(inWorld);
    bot.LoggedInUniverse = universe;
    if (inWorld) bot.CurrentWorld = world;
    // An entry holding a blank or a comma needs quotes around the whole of it, as in
    // "EjectRight=5, 7", or it would be split into two lines.
    bot.WorldAttributes.SetCommaText(attributes);
    return bot;
  }

  static TqvAvatar* Arrive(TqvRoBot& bot, int session, const std::string& name, int citizen, int address) {
    int previous = 0;
    // World and universe come from the bot, so the visitor counts as standing where the bot was
    // sent.
    return bot.Avatars->AddArrival(session, citizen, citizen, address, 500, 0, 0, 0, 0, 0, 1, 0, name,
                                   bot.TargetState->World, bot.GetUniverseName(), 0, true, false, previous);
  }

  // The order of these members matters: scope_ is built from clock_, and the bots hold a pointer
  // to central_. Destruction runs backwards, so the bots go first and the clock last.
  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
  std::unique_ptr<TqvRoBot> bots_[5];
};

// The predicates that hold, one letter each: C caretaker, E eject, T teleport,
// U send URLs, Q query addresses, N console messages, W whisper, S speak,
// P public speaker, M eminent domain, D delete all objects.
std::string Granted(TqvRoBot& bot) {
  // Letters are added in this fixed order, so an expected string must list them the same way:
  // "ETQ" can match, "EQT" cannot.
  std::string s;
  if (bot.IsCaretaker()) s += 'C';
  if (bot.CanEject()) s += 'E';
  if (bot.CanTeleport()) s += 'T';
  if (bot.CanSendUrl()) s += 'U';
  if (bot.CanQueryAddresses()) s += 'Q';
  if (bot.CanSendConsoleMessage()) s += 'N';
  if (bot.CanWhisper()) s += 'W';
  if (bot.CanSpeak()) s += 'S';
  if (bot.HasPublicSpeakerRight()) s += 'P';
  if (bot.HasEminentDomainRight()) s += 'M';
  if (bot.CanDeleteAllObjects()) s += 'D';
  return s;
}

// Comparing the whole set of rights makes a right too many fail as well as a missing one.
// Caretaker rights bring E, T, U, Q, N and, with the setting, D; W, S, P and M rest on their own
// attributes, so citizen 1 without those gets CETUQND.
TEST_F(RightsTest, WhatABotMayDoFollowsItsSessionItsRightsAndTheBuild) {
  struct Case {
    const char* name;
    int owner;
    bool inWorld, visible, globalMode;
    const char* attributes;
    const char* granted;
  };
  // -1 stands for true and * for everyone. The string serves two rows: outside a world it must
  // grant nothing, even with Global Mode, and inside it must grant all eleven letters.
  const char* everything =
      "BuildNumber=80,CaretakerCapability=-1,AllowCitizenWhisper=-1,EjectRight=*,SpeakRight=*,"
      "PublicSpeakerRight=*,EminentDomainRight=*";
  // The eject rows show how the build narrows one right: build 23 gives E, T and Q, build 22 loses
  // T, and build 20 keeps E alone. Lists are split at commas and blanks, so owner 5 is found in
  // second place in "7, 5" and the star counts in "7 *".
  const Case cases[] = {
      {"outside a world nothing", 1, false, false, true, everything, ""},
      {"everything", 5, true, true, false, everything, "CETUQNWSPMD"},
      {"citizen 1 is caretaker anyway", 1, true, true, false, "BuildNumber=80,CaretakerCapability=0", "CETUQND"},
      {"the capability makes a caretaker", 5, true, true, false, "BuildNumber=38,CaretakerCapability=-1",
       "CETUQD"},
      {"no rights", 5, true, true, false, "BuildNumber=80,CaretakerCapability=0", ""},
      {"eject right for all from build 23", 5, true, true, false, "BuildNumber=23,EjectRight=*", "ETQ"},
      {"eject right below build 23", 5, true, true, false, "BuildNumber=22,\"EjectRight=7 *\"", "EQ"},
      {"eject right below build 21", 5, true, true, false, "BuildNumber=20,\"EjectRight=5, 7\"", "E"},
      {"whisper from build 19", 5, true, true, false, "BuildNumber=20,AllowCitizenWhisper=-1", "W"},
      {"no whisper below build 19", 5, true, true, false, "BuildNumber=18,AllowCitizenWhisper=-1", ""},
      {"no whisper when the world forbids", 5, true, true, false, "BuildNumber=80,AllowCitizenWhisper=0", ""},
      {"invisible: no whisper, no speech", 5, true, false, false, "BuildNumber=80,AllowCitizenWhisper=-1,SpeakRight=*",
       ""},
      {"invisible in Global Mode whispers", 5, true, false, true, "BuildNumber=80,AllowCitizenWhisper=-1,SpeakRight=*",
       "W"},
      {"listed rights", 5, true, true, false,
       "BuildNumber=80,\"SpeakRight=7, 5\",PublicSpeakerRight=5,\"EminentDomainRight=6 7\"", "SP"},
      {"speech only for the listed", 5, true, true, false, "BuildNumber=80,SpeakRight=7", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TqvRoBot& bot = Bot(0, c.owner, "Home", "Park", c.inWorld, c.attributes);
    bot.SetVisible(c.visible);
    bot.SetGlobalModeGranted(c.globalMode);
    // Switched on for all rows, so D depends on caretaker rights alone here.
    bot.AllowWorldDestruction = true;
    EXPECT_EQ(Granted(bot), c.granted);
  }
}

// The predicates keep what they read of WorldAttributes until the list
// changes: each change, however made, shows at the next question.
TEST_F(RightsTest, EveryChangeOfTheWorldAttributesShowsAtTheNextQuestion) {
  TqvRoBot& bot = Bot(0, 5, "Home", "Park", true, "BuildNumber=80,CaretakerCapability=-1,AllowCitizenWhisper=-1");
  bot.SetVisible(true);
  EXPECT_EQ(Granted(bot), "CETUQNW");
  // Ends the caretaker rights and with them C, E, T, U, Q and N. W rests on AllowCitizenWhisper
  // and stays until build 18 is too old for it.
  bot.WorldAttributes.SetValue("CaretakerCapability", "0");
  EXPECT_EQ(Granted(bot), "W");
  bot.WorldAttributes.SetValue("BuildNumber", "18");
  EXPECT_EQ(Granted(bot), "");
  EXPECT_EQ(bot.GetBuildNumber(), 18);
  // Put overwrites a line by index, another way of changing the list that must make the kept
  // values stale. Index 0 is BuildNumber because the list was filled with it first.
  bot.WorldAttributes.Put(0, "BuildNumber=39");
  EXPECT_EQ(bot.GetBuildNumber(), 39);
  bot.WorldAttributesEdit.SetCommaText("BuildNumber=80,CaretakerCapability=-1,TerrainOffset=1.5,EnableTerrain=-1");
  // Assign swaps the whole list: AllowCitizenWhisper is gone, so W is missing although build 80
  // would allow it. The terrain offset is read in hundredths, 1.5 giving 150.
  bot.WorldAttributes.Assign(bot.WorldAttributesEdit);
  EXPECT_EQ(Granted(bot), "CETUQN");
  EXPECT_EQ(bot.GetTerrainOffsetInt(), 150);
  EXPECT_TRUE(bot.IsTerrainEnabled());
  bot.WorldAttributes.Delete(bot.WorldAttributes.IndexOfName("CaretakerCapability"));
  EXPECT_EQ(Granted(bot), "");
  // An empty list must give the defaults 0 and false, not the values read last.
  bot.WorldAttributes.Clear();
  EXPECT_EQ(bot.GetBuildNumber(), 0);
  EXPECT_EQ(bot.GetTerrainOffsetInt(), 0);
  EXPECT_FALSE(bot.IsTerrainEnabled());

  bot.UniverseAttributes.SetValue("UniUserlistEnabled", "-1");
  EXPECT_TRUE(bot.IsUserListEnabled());
  bot.UniverseAttributes.SetValue("UniUserlistEnabled", "0");
  EXPECT_FALSE(bot.IsUserListEnabled());
}

// Speaking and the public speaker right are read from the bot's own line
// while the world's rights name everyone or no one: every change of the
// attributes, of either right or another line, shows at the next question.
TEST_F(RightsTest, TheSpeakingRightsFollowEveryChangeOfTheWorld) {
  TqvRoBot& bot = Bot(0, 5, "Home", "Park", true, "BuildNumber=80");
  bot.SetVisible(true);
  // The steps run on one bot and build on each other, so their order counts: "speak for another"
  // expects the public speaker right that the step before it has given.
  struct Step {
    const char* change;
    std::function<void()> make;
    bool speak, publicSpeaker;
  };
  // Declared outside the steps because one of them captures it by reference and runs later, in the
  // loop.
  TStringList edit;
  const Step steps[] = {
      {"neither right", [] {}, false, false},
      {"speak for everyone", [&] { bot.WorldAttributes.SetValue("SpeakRight", "*"); }, true, false},
      {"public speaker for the owner", [&] { bot.WorldAttributes.SetValue("PublicSpeakerRight", "7 5"); }, true, true},
      {"speak for another", [&] { bot.WorldAttributes.SetValue("SpeakRight", "6"); }, false, true},
      {"speak for the owner", [&] { bot.WorldAttributes.SetValue("SpeakRight", "6,5"); }, true, true},
      {"another line", [&] { bot.WorldAttributes.SetValue("EjectRight", "5"); }, true, true},
      {"public speaker for everyone", [&] { bot.WorldAttributes.SetValue("PublicSpeakerRight", "*"); }, true, true},
      {"all put anew", [&] {
         // PublicSpeakerRight is left out, so after Assign owner 5 may speak but is no longer a
         // public speaker.
         edit.SetCommaText("BuildNumber=80,SpeakRight=5");
         bot.WorldAttributes.Assign(edit);
       }, true, false},
      {"cleared", [&] { bot.WorldAttributes.Clear(); }, false, false},
  };
  for (const Step& step : steps) {
    step.make();
    EXPECT_EQ(bot.CanSpeak(), step.speak) << step.change;
    EXPECT_EQ(bot.HasPublicSpeakerRight(), step.publicSpeaker) << step.change;
    EXPECT_EQ(bot.CanSpeak(), step.speak) << step.change << ", asked again";
  }
  bot.WorldAttributes.SetValue("SpeakRight", "*");
  EXPECT_TRUE(bot.CanSpeak());
  // Visibility is no attribute, so the list does not change here. The answer must still turn
  // false: a kept right alone may not decide it.
  bot.SetVisible(false);
  EXPECT_FALSE(bot.CanSpeak()) << "not visible";
}

TEST_F(RightsTest, NoAddressQueriesInOldWorldsAndAFalseAnswerForgetsTheQueries) {
  TqvRoBot& bot = Bot(0, 5, "Home", "Park", true, "BuildNumber=80,EjectRight=*");
  // The question has a side effect: a true answer leaves this mark alone, a false one removes it.
  bot.AllAddressesQueried = true;
  EXPECT_TRUE(bot.CanQueryAddresses());
  EXPECT_TRUE(bot.AllAddressesQueried);
  // The attributes still give build 80 and the eject right, so this flag alone must turn the
  // answer.
  bot.OldWorldBuild21 = true;  // as read from an older world
  EXPECT_FALSE(bot.CanQueryAddresses());
  EXPECT_FALSE(bot.AllAddressesQueried);
}

TEST_F(RightsTest, WorldDestructionNeedsTheSettingAsWellAsCaretakerRights) {
  TqvRoBot& bot = Bot(0, 5, "Home", "Park", true, "BuildNumber=80,CaretakerCapability=-1");
  EXPECT_FALSE(bot.CanDeleteAllObjects());
  bot.AllowWorldDestruction = true;
  EXPECT_TRUE(bot.CanDeleteAllObjects());
}

// Number 1 is protected with or without caretaker rights, the owner's number 5 just while the bot
// is caretaker, and 0 matches neither. Asking by avatar must agree with asking by number.
TEST_F(RightsTest, CitizenOneAndTheCaretakersOwnerAreProtectedFromEjection) {
  struct Case {
    bool caretaker;
    int privilege;
    bool ejectable;
  };
  const Case cases[] = {{true, 1, false}, {true, 5, false}, {true, 7, true}, {true, 0, true},
                        {false, 1, false}, {false, 5, true}, {false, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.caretaker) + " " + std::to_string(c.privilege));
    TqvRoBot& bot = Bot(0, 5, "Home", "Park", true, c.caretaker ? "CaretakerCapability=-1" : "CaretakerCapability=0");
    EXPECT_EQ(bot.IsEjectablePrivilege(c.privilege), c.ejectable);
    TqvAvatar avatar;
    avatar.SetPrivilege(c.privilege);
    EXPECT_EQ(bot.IsEjectableAvatar(&avatar), c.ejectable);
  }
  // No avatar means nobody to eject, hence false.
  EXPECT_FALSE(bots_[0]->IsEjectableAvatar(nullptr));
}

TEST_F(RightsTest, WithoutAnInstanceNothingIsSelected) {
  TqvRoBot& bot = Bot(0, 5, "Home", "Park", false, "");
  ASSERT_EQ(bot.SdkInstance, 0);
  // The SDK is not even initialised here: any call would answer its own code.
  EXPECT_EQ(bot.SelectInstance(), -1);
}

TEST_F(RightsTest, OnlySomeReasonsAreNeverRetried) {
  // The final reasons are a list, not a range: 109 and 111 are final while 110 between them is
  // retried. The second loop picks close neighbours such as 41 and 44 to catch a limit drawn too
  // wide.
  for (int reason : {1, 42, 43, 58, 77, 108, 109, 111}) EXPECT_FALSE(TqvRoBot::IsRetryableReason(reason)) << reason;
  for (int reason : {0, 2, 41, 44, 59, 110, 112, 471}) EXPECT_TRUE(TqvRoBot::IsRetryableReason(reason)) << reason;
}

// ---- addresses and identities --------------------------------------------------------------

TEST_F(RightsTest, AddressesAreAskedForOnlyInTheBotsOwnUniverseAndWorld) {
  TqvRoBot& guide = Bot(0, 5, "Home", "Park", true, "BuildNumber=80,EjectRight=*");
  guide.SdkInstance = 3;
  // Address 0 means not known yet. Bob arrives with another value, so QueryAllAddresses has just
  // Ann left to ask for.
  TqvAvatar* ann = Arrive(guide, 12, "Ann", 0, 0);
  TqvAvatar* bob = Arrive(guide, 13, "Bob", 0, 0x0100007F);
  TqvAvatar elsewhere;
  elsewhere.SetSession(14);
  // The universe matches in spite of its letter case, so it is the world that keeps this avatar
  // out of the queue.
  elsewhere.SetUniverse("home");
  elsewhere.SetWorld("Lake");
  guide.QueryAddress(&elsewhere);
  guide.QueryAddress(nullptr);
  EXPECT_EQ(central_.AddressQueueCount(), 0);
  guide.QueryAllAddresses();  // Bob's address is known already
  ASSERT_EQ(central_.AddressQueueCount(), 1);
  ann->SetUniverse("HOME");  // names ignore case
  guide.QueryAddress(ann);
  EXPECT_EQ(central_.AddressQueueCount(), 1);  // the same session is queued once
  (void)bob;
}

TEST_F(RightsTest, AnUnnumberedCitizenTakesItsNumberFromTheCentralRegister) {
  TqvRoBot& guide = Bot(0, 5, "Home", "Park", true, "");
  central_.CitnumRegister().Store(12, 77, "Ann", "Home");
  // The register does hold a number for Tom, so his 0 at the end shows that the quoted name is
  // refused, not that nothing was found.
  central_.CitnumRegister().Store(13, 78, "\"Tom\"", "Home");
  TqvAvatar* ann = Arrive(guide, 12, "Ann", 0, 0);
  TqvAvatar* tom = Arrive(guide, 13, "\"Tom\"", 0, 0);
  guide.IdentifyFromRegister(ann);
  guide.IdentifyFromRegister(tom);  // tourists have no number
  guide.IdentifyFromRegister(nullptr);
  EXPECT_EQ(ann->GetCitizen(), 77);
  EXPECT_EQ(guide.Avatars->FindBySession(12, "Home")->GetCitizen(), 77);
  EXPECT_EQ(tom->GetCitizen(), 0);
}

TEST_F(RightsTest, AnIdentityGoesToTheOtherBotsOfItsUniverse) {
  TqvRoBot& guide = Bot(0, 5, "Home", "Park", true, "");
  TqvRoBot& host = Bot(1, 5, "Home", "Park", true, "");
  // Another world and another spelling of the universe: identities go by universe alone, ignoring
  // case, so this bot must still learn the number.
  TqvRoBot& watcher = Bot(2, 5, "home", "Lake", true, "");
  TqvRoBot& stranger = Bot(4, 5, "Other", "Park", true, "");
  for (TqvRoBot* bot : {&guide, &host, &watcher, &stranger}) Arrive(*bot, 12, "Ann", 0, 0);
  // Built apart from the registers, so the guide's own entry for session 12 can show that the
  // sharer does not update itself.
  TqvAvatar ann;
  ann.SetName("Ann");
  ann.SetSession(12);
  ann.SetCitizen(77);
  ann.SetUniverse("Home");
  guide.ShareIdentityWithCrew(&ann);
  EXPECT_EQ(guide.Avatars->FindBySession(12, "Home")->GetCitizen(), 0);  // not the sharer itself
  EXPECT_EQ(host.Avatars->FindBySession(12, "Home")->GetCitizen(), 77);
  EXPECT_EQ(watcher.Avatars->FindBySession(12, "home")->GetCitizen(), 77);
  // Session 12 of another universe is someone else.
  EXPECT_EQ(stranger.Avatars->FindBySession(12, "Other")->GetCitizen(), 0);

  ann.SetCitizen(0);  // nothing to share
  ann.SetSession(13);
  Arrive(host, 13, "Bo", 0, 0);
  guide.ShareIdentityWithCrew(&ann);
  EXPECT_EQ(host.Avatars->FindBySession(13, "Home")->GetCitizen(), 0);
}

TEST_F(RightsTest, AnAddressGoesToTheBotsThatMayEjectInItsWorld) {
  const char* ejector = "BuildNumber=80,EjectRight=*";
  TqvRoBot& guide = Bot(0, 5, "Home", "Park", true, ejector);
  // The host differs from the guide just in letter case and must get the address. The others each
  // miss one condition: the watcher is in another world, the mute bot lacks the eject right and
  // the stranger is in another universe.
  TqvRoBot& host = Bot(1, 5, "Home", "PARK", true, ejector);
  TqvRoBot& watcher = Bot(2, 5, "Home", "Lake", true, ejector);
  TqvRoBot& mute = Bot(3, 6, "Home", "Park", true, "BuildNumber=80");
  TqvRoBot& stranger = Bot(4, 5, "Other", "Park", true, ejector);
  for (TqvRoBot* bot : {&guide, &host, &watcher, &mute, &stranger}) Arrive(*bot, 12, "Ann", 0, 0);
  TqvAvatar ann;
  ann.SetName("Ann");
  ann.SetSession(12);
  ann.SetUniverse("home");
  ann.SetWorld("park");
  ann.SetAddress(0x0200000A);
  guide.ShareAddressWithCrew(&ann);
  EXPECT_EQ(host.Avatars->FindBySession(12, "Home")->GetAddress(), 0x0200000A);
  EXPECT_EQ(guide.Avatars->FindBySession(12, "Home")->GetAddress(), 0);
  EXPECT_EQ(watcher.Avatars->FindBySession(12, "Home")->GetAddress(), 0);
  EXPECT_EQ(mute.Avatars->FindBySession(12, "Home")->GetAddress(), 0);
  EXPECT_EQ(stranger.Avatars->FindBySession(12, "Other")->GetAddress(), 0);
}

}  // namespace
}  // namespace robot_rights_test
}  // namespace qv
