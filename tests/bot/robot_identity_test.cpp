/*
 * Checks how a TqvRoBot settles who it is and where it belongs: its cleaned name, its login data,
 * its target and fallback state, its own avatar and its owner facts. The tests set values through
 * the bot, its target state or its owner register and then read the result back by another route,
 * so they pin how these parts follow one another. Bots made with a null central show what works
 * alone; those given the fixture's central also touch its slots, name lookup and profiles.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/universe_profiles.h"
#include "link/db_com_in.h"
#include "people/avatar.h"
#include "people/owner_register.h"

namespace qv {
namespace robot_identity_test {
namespace {

class RobotIdentityTest : public ::testing::Test {
 protected:
  RobotIdentityTest() : clock_(EncodeDateTime(2026, 12, 12, 9, 30, 0, 0)), scope_(clock_), central_(8, 512) {}

  // Profile "Main": AW (citizens 12 and 34, password pw12) and Other (56, pw56).
  void AddProfile() {
    TqvUniList list("Main");
    TqvUni aw;
    aw.SetName("AW");
    aw.SetHost("aw.example");
    aw.SetPort(5670);
    aw.SetCitizenList("12,34");
    aw.SetPassword("pw12");
    list.AddUni(&aw);
    TqvUni other;
    other.SetName("Other");
    other.SetHost("other.example");
    other.SetPort(6000);
    other.SetCitizenList("56");
    other.SetPassword("pw56");
    list.AddUni(&other);
    // The list and both entries are locals that end with this method, while the tests look the
    // data up afterwards, so they depend on the central's profiles holding it on their own.
    central_.Profiles().MergeList(list);
  }

  // The order of these members matters: scope_ is built from clock_, and central_ comes last, so
  // it is destroyed while the clock is still there.
  ManualClock clock_;
  ScopedClock scope_;
  TqvBotCentral central_;
};

TEST_F(RobotIdentityTest, SetBotNameCleansTheName) {
  struct Case {
    const char* given;
    const char* expected;
  };
  // Forbidden characters are dropped, not replaced by a blank: "Ro_bert" closes up to "Robert".
  // Outer blanks go before the brackets do, which is why "Bot [" keeps the blank that stood before
  // its bracket. Bytes above ASCII stay. When adding a case, mind that a hex escape swallows any
  // following hex digit; the letters after these escapes are not hex digits.
  const Case cases[] = {
      {"  Ro_bert [7] ", "Robert 7"},
      {". .a", " a"},  // the point before the blank goes with the pair; no trimming afterwards
      {"a..b", "a.b"},
      {"a....b", "a.b"},
      {"a . . b", "a b"},
      {"a   b", "a b"},
      {"Bo\x01t\x1F!", "Bot!"},
      {"x{y}=z|w;v,u:t*?<>/\\s", "xyzwvuts"},
      {"Bot [", "Bot "},
      {"\xC9l\xE8ve", "\xC9l\xE8ve"},
      {"_", ""},
  };
  TqvRoBot bot(0, nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    // A new bot's name is empty, so without this seed the "_" case would pass even if the setter
    // did nothing.
    bot.SetBotName("seed");
    bot.SetBotName(c.given);
    EXPECT_EQ(bot.BotName, c.expected) << "given '" << c.given << "'";
  }
}

TEST_F(RobotIdentityTest, ARenameRaisesBothEventsAndTellsTheCentral) {
  TqvRoBot bot(2, nullptr, &central_, nullptr);
  std::vector<std::string> events;
  // Reading BotName inside the handler proves the order: the event carries the cleaned new name
  // while the bot still has the old one, here empty.
  bot.OnNameChanging = [&](int number, const std::string& name) {
    events.push_back("changing " + std::to_string(number) + " " + name + " (was '" + bot.BotName + "')");
  };
  bot.OnNameChanged = [&](int number, const std::string& name) {
    events.push_back("changed " + std::to_string(number) + " " + name);
  };
  bot.SetBotName(" Guide ");
  bot.SetBotName("Guide");  // no change: no events
  EXPECT_EQ(events, (std::vector<std::string>{"changing 2 Guide (was '')", "changed 2 Guide"}));
  std::string queue;
  // The lookup ignores case, and the queue name counts from one: slot 2 answers as "#3".
  central_.DBCom().FindBotQueue("guide", queue);
  EXPECT_EQ(queue, "#3");
}

TEST_F(RobotIdentityTest, OnlyANamelessBotIsNumberedAwayFromTheCrew) {
  // All four bots join the central while nameless, so the later calls find a crew with several
  // empty names in it.
  TqvRoBot first(0, nullptr, &central_, nullptr);
  TqvRoBot second(1, nullptr, &central_, nullptr);
  TqvRoBot third(2, nullptr, &central_, nullptr);
  TqvRoBot fourth(3, nullptr, &central_, nullptr);
  int events = 0;
  first.OnNameChanged = [&](int, const std::string&) { ++events; };

  first.SetBotName("");  // the first nameless slot is its own
  EXPECT_EQ(first.BotName, "");
  EXPECT_EQ(events, 0);
  // Slot 0 is still nameless and comes first, so this bot can't stay empty as well and gets a
  // number.
  second.SetBotName("");
  EXPECT_EQ(second.BotName, "1");
  // Cleaning strips both brackets, so this ends as an empty name and is numbered like one.
  third.SetBotName("[]");
  EXPECT_EQ(third.BotName, "2");

  // A real name is kept even when another bot has it in other letters; numbering is only for empty
  // names.
  third.SetBotName("Twin");
  fourth.SetBotName("twin");
  EXPECT_EQ(third.BotName, "Twin");
  EXPECT_EQ(fourth.BotName, "twin");

  // With no central there is no crew to be told apart from, so the empty name stays.
  TqvRoBot alone(5, nullptr, nullptr, nullptr);
  alone.SetBotName("");
  EXPECT_EQ(alone.BotName, "");
}

TEST_F(RobotIdentityTest, LoginDataComesFromTheTargetForItsUniverseElseFromTheProfile) {
  AddProfile();
  TqvRoBot bot(0, nullptr, &central_, nullptr);
  bot.Profile = "Main";
  bot.SetUniverseName("AW");
  // The sign is dropped: -7777 is read back as 7777.
  bot.SetUniversePort(-7777);
  EXPECT_EQ(bot.GetUniversePort(), 7777);

  // The target universe in other letters, no owner citizen and no own host or password.
  EXPECT_EQ(bot.OwnerCitizenFor("aw"), 12);
  // The bot has no host of its own yet, so the profile's is used; the port below is the bot's own
  // 7777, not the profile's 5670.
  EXPECT_EQ(bot.UniverseHostFor("aw"), "aw.example");
  EXPECT_EQ(bot.UniversePortFor("aw"), 7777);
  EXPECT_EQ(bot.PrivilegePasswordFor("aw"), "pw12");
  // For the target universe the owner list comes from the bot's register alone. That is still
  // empty, and the profile's "12,34" doesn't fill in.
  EXPECT_EQ(bot.OwnerListFor("aw"), "");

  // The two owners are entered under different spellings of the universe, and 98 after 99, yet the
  // list below is "98,99": case is ignored and the order of entry doesn't show.
  bot.Owners->SetOwner(99, "", "Owner", "AW");
  bot.Owners->AddOwner(98, "aw");
  bot.SetUniverseHost("own.example");
  bot.SetPrivilegePassword("own");
  EXPECT_EQ(bot.OwnerCitizenFor("AW"), 99);
  EXPECT_EQ(bot.UniverseHostFor("AW"), "own.example");
  EXPECT_EQ(bot.PrivilegePasswordFor("AW"), "own");
  EXPECT_EQ(bot.OwnerListFor("AW"), "98,99");

  // The bot's own host, port, password and owners belong to its target universe only, so none of
  // them leak into the answers for another one.
  EXPECT_EQ(bot.OwnerCitizenFor("Other"), 56);
  EXPECT_EQ(bot.UniverseHostFor("Other"), "other.example");
  EXPECT_EQ(bot.UniversePortFor("Other"), 6000);
  EXPECT_EQ(bot.OwnerListFor("Other"), "56");
  EXPECT_EQ(bot.PrivilegePasswordFor("Other"), "pw56");

  // An empty name and an unknown one give the same neutral answers, zero or an empty string, even
  // though the bot has own values set.
  for (const std::string& name : {std::string(""), std::string("Nowhere")}) {
    EXPECT_EQ(bot.OwnerCitizenFor(name), 0) << name;
    EXPECT_EQ(bot.UniverseHostFor(name), "") << name;
    EXPECT_EQ(bot.UniversePortFor(name), 0) << name;
    EXPECT_EQ(bot.PrivilegePasswordFor(name), "") << name;
  }

  // Without its profile the bot knows only the hosts and ports of other universes.
  bot.Profile = "Gone";
  EXPECT_EQ(bot.OwnerCitizenFor("Other"), 0);
  EXPECT_EQ(bot.OwnerListFor("Other"), "");
  EXPECT_EQ(bot.PrivilegePasswordFor("Other"), "");
  EXPECT_EQ(bot.UniverseHostFor("Other"), "other.example");
}

TEST_F(RobotIdentityTest, TargetDiffersOnlyWhenBothNamesAreKnown) {
  TqvRoBot bot(0, nullptr, nullptr, nullptr);
  struct Case {
    const char* current;
    const char* target;
    bool differs;
  };
  // Names are compared without regard to case, and an empty name on either side means unknown,
  // which counts as no difference.
  const Case cases[] = {{"AW", "aw", false}, {"AW", "Other", true}, {"", "Other", false}, {"AW", "", false}};
  for (const Case& c : cases) {
    bot.LoggedInUniverse = c.current;
    bot.SetUniverseName(c.target);
    bot.CurrentWorld = c.current;
    bot.TargetState->SetWorld(c.target);
    EXPECT_EQ(bot.TargetUniverseDiffers(), c.differs) << c.current << " / " << c.target;
    EXPECT_EQ(bot.TargetWorldDiffers(), c.differs) << c.current << " / " << c.target;
  }
}

TEST_F(RobotIdentityTest, TheFallbackIsTheTargetWithTheOwnersOfItsUniverse) {
  TqvRoBot bot(0, nullptr, nullptr, nullptr);
  bot.Owners->AddOwner(12, "AW");
  bot.Owners->AddOwner(34, "Other");
  bot.Owners->AddOwner(56, "AW");
  bot.SetUniverseName("AW");
  bot.TargetState->SetPositionYawWorld(100, 200, 300, 450, "Park");
  bot.TargetState->SetLevel(4);
  bot.TargetState->SetAvatarState(2);
  bot.SaveFallbackState();
  // Saving picks out the owners of the target universe: 12 and 56 are registered for AW, while 34
  // belongs to Other and is left out.
  EXPECT_EQ(bot.FallbackState->GetCitizenList(), "12,56");

  // Universe, position, world and level are overwritten here, so the values expected for them
  // below can only come from the fallback.
  bot.SetUniverseName("Other");
  bot.TargetState->SetPositionYawWorld(0, 0, 0, 0, "");
  bot.TargetState->SetLevel(2);
  bot.RestoreFallbackState();
  EXPECT_EQ(bot.GetUniverseName(), "AW");
  EXPECT_EQ(bot.TargetState->World, "Park");
  EXPECT_EQ(bot.TargetState->GetWE(), 200);
  EXPECT_EQ(bot.TargetState->GetLevel(), 4);
  EXPECT_EQ(bot.GetAvatarState(), 2);
}

// The name a heard line reads from the bot is the target's, however it is written.
TEST_F(RobotIdentityTest, TheTargetUniverseNameFollowsTheTarget) {
  TqvRoBot bot(0, nullptr, nullptr, nullptr);
  TqvUniState other;
  other.SetName("Other");
  // Two of the three writes go straight to TargetState, past the bot's own setter. Their order
  // matters: Clear runs last so that there is a name to remove.
  const struct {
    const char* how;
    std::function<void()> write;
    const char* name;
  } writes[] = {
      {"SetUniverseName", [&bot] { bot.SetUniverseName("AW"); }, "AW"},
      {"Assign", [&] { bot.TargetState->Assign(&other); }, "Other"},
      {"Clear", [&bot] { bot.TargetState->Clear(); }, ""},
  };
  for (const auto& w : writes) {
    w.write();
    EXPECT_EQ(bot.TargetUniverseName(), w.name) << w.how;
    EXPECT_EQ(bot.GetUniverseName(), w.name) << w.how;
  }
}

TEST_F(RobotIdentityTest, TheOwnAvatarShowsTheBotAsACrewBot) {
  TqvRoBot bot(0, nullptr, nullptr, nullptr);
  bot.SetBotName("Guide");
  bot.SetUniverseName("AW");
  bot.TargetState->SetPositionYawWorld(1500, -250, 30, 900, "Park");
  bot.TargetState->SetAvatarState(3);
  bot.Owners->SetOwner(77, "", "Owner", "AW");
  bot.SessionNumber = 41;
  bot.AvatarNumber = 6;
  bot.Gesture = 2;
  // The avatar draws on several sources: place and state from the target, citizen from the main
  // owner, and session, avatar number and gesture from the bot's own fields. The bot's name
  // appears in brackets.
  TqvAvatar* own = bot.GetOwnAvatar();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetName(), "[Guide]");
  EXPECT_TRUE(own->IsCrewBot());
  EXPECT_EQ(own->World, "Park");
  EXPECT_EQ(own->GetNS(), 1500);
  EXPECT_EQ(own->GetYaw(), 900);
  EXPECT_EQ(own->GetUniverse(), "AW");
  EXPECT_EQ(own->GetSession(), 41);
  EXPECT_EQ(own->GetCitizen(), 77);
  EXPECT_EQ(own->GetAvatarNumber(), 6);
  EXPECT_EQ(own->GetGesture(), 2);
  EXPECT_EQ(own->GetState(), 3);
}

TEST_F(RobotIdentityTest, ConsoleMessagesNeedARecentBrowser) {
  struct Case {
    const char* name;
    int build;
    bool supported;
  };
  // The limit depends on how the name is written: a bracketed bot needs build 24, others need 414.
  // A quoted tourist counts with the citizens, so 24 is not enough there.
  const Case cases[] = {
      {"[Bot]", 23, false}, {"[Bot]", 24, true}, {"Citizen", 413, false},
      {"Citizen", 414, true}, {"\"Tourist\"", 24, false}, {"\"Tourist\"", 414, true},
  };
  for (const Case& c : cases) {
    TqvAvatar avatar;
    avatar.SetName(c.name);
    avatar.SetBrowserBuild(c.build);
    EXPECT_EQ(TqvRoBot::SupportsConsoleMessages(&avatar), c.supported) << c.name << " " << c.build;
  }
  EXPECT_FALSE(TqvRoBot::SupportsConsoleMessages(nullptr));
}

TEST_F(RobotIdentityTest, AttachingACentralFillsTheSlotAndLendsItsFolders) {
  TqvRoBot bot(3, nullptr, nullptr, nullptr);
  EXPECT_EQ(bot.GetObjectsPath(), "");
  central_.SetObjectsPath("/srv/qv/objects");
  central_.SetTerrainPath("/srv/qv/terrain");
  bot.SetCentral(&central_);
  EXPECT_EQ(central_.BotBySlot(3), &bot);
  // The folder was set without a closing slash; the bot hands it out with one, so a file name can
  // be appended directly.
  EXPECT_EQ(bot.GetObjectsPath(), "/srv/qv/objects/");
  EXPECT_EQ(bot.GetTerrainPath(), "/srv/qv/terrain/");
  bot.SetCentral(nullptr);
  EXPECT_EQ(bot.Facilities, nullptr);
}

// A line heard reads the owner's number and the owner and boss keys from the
// bot's own copy, which the register keeps: set, changed, cleared.
TEST_F(RobotIdentityTest, TheOwnerFactsOfTheBotFollowTheRegister) {
  TqvRoBot bot(0, nullptr, nullptr, nullptr);
  // Compares the bot's copy with the register field by field. The facts are fetched anew on each
  // call, so it can be repeated after every change.
  auto same = [&](const char* step) {
    const TqvOwnerFacts& kept = bot.Owners->Facts();
    EXPECT_EQ(bot.Hearing.Owner.citizen, kept.citizen) << step;
    EXPECT_EQ(bot.Hearing.Owner.ownerKeyBits, kept.ownerKeyBits) << step;
    EXPECT_EQ(bot.Hearing.Owner.bossKeyBits, kept.bossKeyBits) << step;
    EXPECT_EQ(bot.GetOwnerCitizen(), bot.Owners->MainOwner().GetCitizen()) << step;
  };
  same("new");
  bot.Owners->SetOwner(77, "", "Owner", "AW");
  same("set");
  EXPECT_EQ(bot.GetOwnerCitizen(), 77);
  // The owner key is made of the citizen number and the universe in small letters, so 77 in "AW"
  // becomes "cit77:*aw".
  EXPECT_NE(bot.Hearing.Owner.ownerKeyBits & TqvOwnerFacts::KeyBit("cit77:*aw"), 0u);
  bot.Owners->SetOwner(78, "", "Other", "AW");
  bot.Owners->FreeBot();
  // A temporary boss adds a boss key but doesn't replace the main owner, who is still 78 below.
  bot.Owners->SetTempBoss(90, 5, false, "AW", "Boss");
  same("changed");
  EXPECT_EQ(bot.GetOwnerCitizen(), 78);
  EXPECT_NE(bot.Hearing.Owner.bossKeyBits & TqvOwnerFacts::KeyBit(bot.Owners->GetTempBossKey()), 0u);
  // Clearing has to empty the key bits as well as the number, or a heard line could still match
  // the former owner or boss.
  bot.Owners->Clear();
  same("cleared");
  EXPECT_EQ(bot.GetOwnerCitizen(), 0);
  EXPECT_EQ(bot.Hearing.Owner.ownerKeyBits, 0u);
  EXPECT_EQ(bot.Hearing.Owner.bossKeyBits, 0u);
  // The trivia game's copy starts with the game that does not play.
  EXPECT_FALSE(bot.Hearing.TriviaPlaying);
}

}  // namespace
}  // namespace robot_identity_test
}  // namespace qv
