// World and universe attribute changes, the registry reload and the world list.
#include <gmock/gmock.h>

#include <stdexcept>

#include "aw_fixture.h"

namespace awtest {
namespace aw_world_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(AwTest, ACaretakerChangesWorldAttributesAndEveryoneInTheWorldHears) {
  Start();
  int ann = Bot(5, "Guide", "Park", true);  // caretaker of Park
  int bob = Bot(6, "Host", "Park", false);
  int away = Bot(6, "Away", "Lake", false);
  ClearHeard();

  // Setting an attribute only fills in a value on the writer's own instance. The change call sends
  // the five values together, so the world hears one event 11 rather than five.
  ASSERT_EQ(aw_instance_set(ann), 0);
  ASSERT_EQ(aw_string_set(AW_WORLD_TITLE, "Summer Park"), 0);
  ASSERT_EQ(aw_float_set(AW_WORLD_GRAVITY, 1.25f), 0);
  ASSERT_EQ(aw_bool_set(AW_WORLD_ALLOW_FLYING, -1), 0);
  ASSERT_EQ(aw_int_set(AW_WORLD_RATING, 2), 0);
  ASSERT_EQ(aw_string_set(AW_WORLD_EJECT_RIGHT, "6"), 0);
  ASSERT_EQ(aw_world_attributes_change(), 0);
  // Nothing reaches the other bot before Wait, even though the request has already returned
  // success.
  EXPECT_THAT(Trace(bob), IsEmpty());
  Wait();
  EXPECT_THAT(Trace(ann), ElementsAre("event 11")) << "the writer hears it too";
  EXPECT_THAT(Trace(bob), ElementsAre("event 11"));
  EXPECT_THAT(Trace(away), IsEmpty());

  ASSERT_EQ(aw_instance_set(bob), 0);
  EXPECT_STREQ(aw_string(AW_WORLD_TITLE), "Summer Park");
  // An exact comparison is fine because 1.25 has an exact binary form.
  EXPECT_EQ(aw_float(AW_WORLD_GRAVITY), 1.25f);
  // The value was written as -1 and reads back as 1, so a bool is brought to 0 or 1 on the way.
  EXPECT_EQ(aw_bool(AW_WORLD_ALLOW_FLYING), 1);
  EXPECT_EQ(aw_int(AW_WORLD_RATING), 2);
  // The eject right was set to "6" and this bot belongs to citizen 6, so its capability follows
  // from the new right without a fresh enter.
  EXPECT_EQ(aw_bool(AW_WORLD_EJECT_CAPABILITY), 1) << "rights are world attributes";
  EXPECT_EQ(driver.WorldAttr("Home", "Park", AW_WORLD_TITLE).s, "Summer Park");

  std::vector<sim::CallRecord> calls = driver.Calls("aw_world_attributes_change");
  ASSERT_EQ(calls.size(), 1u);
  // The record holds just the five attributes set above, not the whole set of the world.
  EXPECT_EQ(calls[0].attrs.size(), 5u);
}

TEST_F(AwTest, OthersMayNotChangeWorldAttributes) {
  Start();
  int bob = Bot(6, "Host", "Park", false);
  ClearHeard();
  ASSERT_EQ(aw_instance_set(bob), 0);
  ASSERT_EQ(aw_string_set(AW_WORLD_TITLE, "Mine now"), 0);
  EXPECT_EQ(aw_world_attributes_change(), AW_RC_NOT_ALLOWED);
  Wait();
  EXPECT_THAT(Trace(bob), IsEmpty());
  // After the refusal the bot reads the world's title again, not the text it had tried to set.
  EXPECT_STREQ(aw_string(AW_WORLD_TITLE), "");

  // The refused values were taken by the request and are not sent again.
  driver.SetCaretakers("Home", "Park", {6});
  ASSERT_EQ(aw_instance_set(bob), 0);
  EXPECT_EQ(aw_world_attributes_change(), 0);
  EXPECT_STREQ(aw_string(AW_WORLD_TITLE), "");
}

TEST_F(AwTest, WorldAttributeChangesNeedAWorld) {
  Start();
  int bot = Create();
  Login(bot, 5, "Guide");
  // Being logged in is not enough. The bot has entered no world, and both calls report that rather
  // than a missing permission, although citizen 5 is caretaker of Park.
  EXPECT_EQ(aw_world_attributes_change(), AW_RC_WORLD_NOT_SET);
  EXPECT_EQ(aw_world_reload_registry(), AW_RC_WORLD_NOT_SET);
}

TEST_F(AwTest, DriverChangesAreAnnouncedToTheWorld) {
  Start();
  int ann = Bot(5, "Guide", "Park", false);
  int away = Bot(6, "Away", "Lake", false);
  ClearHeard();
  // No bot makes this change, yet it is announced like one made through the SDK, and only in the
  // world concerned.
  driver.SetWorldInt("Home", "Park", AW_WORLD_OBJECT_COUNT, 12);
  Wait();
  EXPECT_THAT(Trace(ann), ElementsAre("event 11"));
  EXPECT_THAT(Trace(away), IsEmpty());
  ASSERT_EQ(aw_instance_set(ann), 0);
  EXPECT_EQ(aw_int(AW_WORLD_OBJECT_COUNT), 12);
}

TEST_F(AwTest, OnlyCitizenOneChangesTheUniverseAndEveryoneLoggedInHears) {
  driver.AddCitizen("Home", 1, "Admin", "secret");
  Start();
  int admin = Create();
  Login(admin, 1, "Keeper");
  int bob = Create();
  Login(bob, 6, "Host");
  // This instance is created but never logged in. It separates the two refusals below and must not
  // hear the change.
  int outside = Create();
  Wait();
  ClearHeard();

  ASSERT_EQ(aw_instance_set(bob), 0);
  // Bob's refused text must not turn up later: after the admin's change he reads "Welcome", not
  // "Hi".
  ASSERT_EQ(aw_string_set(AW_UNIVERSE_WELCOME_MESSAGE, "Hi"), 0);
  EXPECT_EQ(aw_universe_attributes_change(), AW_RC_NOT_ALLOWED);
  ASSERT_EQ(aw_instance_set(outside), 0);
  EXPECT_EQ(aw_universe_attributes_change(), AW_RC_NOT_LOGGED_IN);

  ASSERT_EQ(aw_instance_set(admin), 0);
  ASSERT_EQ(aw_string_set(AW_UNIVERSE_WELCOME_MESSAGE, "Welcome"), 0);
  ASSERT_EQ(aw_bool_set(AW_UNIVERSE_ALLOW_TOURISTS, 0), 0);
  ASSERT_EQ(aw_universe_attributes_change(), 0);
  Wait();
  // Neither bot has entered a world. Universe changes go to whoever is logged in, under event 9
  // instead of event 11.
  EXPECT_THAT(Trace(admin), ElementsAre("event 9"));
  EXPECT_THAT(Trace(bob), ElementsAre("event 9"));
  EXPECT_THAT(Trace(outside), IsEmpty());
  ASSERT_EQ(aw_instance_set(bob), 0);
  EXPECT_STREQ(aw_string(AW_UNIVERSE_WELCOME_MESSAGE), "Welcome");
  EXPECT_EQ(aw_bool(AW_UNIVERSE_ALLOW_TOURISTS), 0);

  // The setter itself refuses this attribute, so even citizen 1 does not get as far as a change
  // request.
  EXPECT_EQ(aw_int_set(AW_UNIVERSE_BUILD_NUMBER, 99), AW_RC_READ_ONLY);
  driver.TakeViolations();
}

TEST_F(AwTest, RegistryReloadIsForCaretakers) {
  Start();
  int ann = Bot(5, "Guide", "Park", false);
  int bob = Bot(6, "Host", "Park", false);
  ClearHeard();
  ASSERT_EQ(aw_instance_set(bob), 0);
  EXPECT_EQ(aw_world_reload_registry(), AW_RC_NOT_ALLOWED);
  ASSERT_EQ(aw_instance_set(ann), 0);
  EXPECT_EQ(aw_world_reload_registry(), 0);
  Wait();
  // The caretaker gets the result through the callback alone; no attribute event comes with it.
  EXPECT_THAT(Trace(ann), ElementsAre("callback 23 rc 0"));
}

TEST_F(AwTest, TheWorldListComesInPages) {
  driver.AddWorld("Home", "Zoo");
  driver.SetWorldInt("Home", "Lake", AW_WORLD_RATING, 3);
  // Three worlds at two to a page make one full page and one with a single world.
  driver.SetWorldListPageSize(2);
  Start();
  Bot(5, "Guide", "Park", true);
  Bot(6, "Host", "Park", false);
  driver.StopWorld("Home", "Zoo");
  int bot = Create();
  Login(bot, 6, "Lister");
  Wait();
  ClearHeard();

  // The place in the list is kept between calls, so the same call without arguments fetches the
  // next page.
  ASSERT_EQ(aw_instance_set(bot), 0);
  ASSERT_EQ(aw_world_list(), 0);
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("event 12", "event 12", "callback 8 rc 0"));
  std::vector<Heard> page = HeardBy(bot);
  EXPECT_EQ(page[0].Text(AW_WORLDLIST_NAME), "Park");
  // Both bots count as users, including the one that entered invisibly.
  EXPECT_EQ(page[0].Int(AW_WORLDLIST_USERS), 2);
  EXPECT_EQ(page[0].Int(AW_WORLDLIST_STATUS), 1);
  EXPECT_EQ(page[1].Text(AW_WORLDLIST_NAME), "Lake");
  EXPECT_EQ(page[1].Int(AW_WORLDLIST_RATING), 3);
  // Whether more pages follow is told with the callback, which comes after the worlds of its page.
  // That is entry 2 here and entry 1 on the shorter last page.
  EXPECT_TRUE(page[2].attrs.at(AW_WORLDLIST_MORE).i);

  ClearHeard();
  ASSERT_EQ(aw_world_list(), 0);
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("event 12", "callback 8 rc 0"));
  page = HeardBy(bot);
  EXPECT_EQ(page[0].Text(AW_WORLDLIST_NAME), "Zoo");
  // A stopped world stays in the list and is told apart by its status: 3 here, against 1 for the
  // running Park.
  EXPECT_EQ(page[0].Int(AW_WORLDLIST_STATUS), 3);
  EXPECT_FALSE(page[1].attrs.at(AW_WORLDLIST_MORE).i);

  ClearHeard();
  ASSERT_EQ(aw_world_list(), 0);
  Wait();
  EXPECT_EQ(HeardBy(bot)[0].Text(AW_WORLDLIST_NAME), "Park") << "a finished list starts over";
}

TEST_F(AwTest, WithoutItsCallbackTheWorldListAnswersAtOnce) {
  Start();
  // With no callback set, the request gives its result directly and AW_WORLDLIST_MORE can be read
  // before Wait. The worlds themselves still arrive as events during Wait.
  ASSERT_EQ(aw_callback_set(AW_CALLBACK_WORLD_LIST, nullptr), 0);
  int bot = Create();
  EXPECT_EQ(aw_world_list(), AW_RC_NOT_LOGGED_IN);
  Login(bot, 6, "Lister");
  Wait();
  ClearHeard();
  ASSERT_EQ(aw_world_list(), 0);
  EXPECT_EQ(aw_bool(AW_WORLDLIST_MORE), 0) << "the request's result is readable";
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("event 12", "event 12"));
}

TEST_F(AwTest, TheUserListComesInPagesToThoseAllowedToAsk) {
  driver.SetUserListPageSize(2);
  Start();
  Bot(5, "Guide", "Park", true);
  Bot(6, "Host", "Lake", true);
  Visit("Park", "Ann");
  int lister = Create();
  Login(lister, 6, "Lister");
  Wait();
  ClearHeard();

  // Three users shown: two pages, then the list starts over.
  ASSERT_EQ(aw_instance_set(lister), 0);
  // Guide, Host and Ann at two to a page give a full page with more to come, then a last one
  // without. The third call is back at the first page, hence true again.
  for (bool more : {true, false, true}) {
    ASSERT_EQ(aw_user_list(), 0);
    Wait();
    EXPECT_THAT(Trace(lister), ElementsAre("callback 33 rc 0"));
    EXPECT_EQ(HeardBy(lister)[0].attrs.at(AW_USERLIST_MORE).i, more ? 1 : 0);
    ClearHeard();
  }

  driver.SetUniverseBool("Home", AW_UNIVERSE_USERLIST_ENABLED, false);
  Wait();
  ASSERT_EQ(aw_instance_set(lister), 0);
  EXPECT_EQ(aw_user_list(), AW_RC_NOT_ALLOWED);
  // The user list is still switched off here, so getting the injected code instead of
  // AW_RC_NOT_ALLOWED shows that a planned failure comes before the permission check.
  driver.FailNext("aw_user_list", AW_RC_NO_CONNECTION);
  EXPECT_EQ(aw_user_list(), AW_RC_NO_CONNECTION);
}

TEST_F(AwTest, AVisitorTeleportsABotWhichHearsWhereToGo) {
  Start();
  int bot = Bot(5, "Guide", "Park", true);
  int ann = Visit("Park", "Ann");
  Wait();
  ClearHeard();
  // The bot is addressed by its session, not by its instance number. The numbers after the world
  // are x, y, z and yaw, and the final true is the warp flag.
  driver.Teleport(ann, SessionOf(bot), "Lake", 100, 200, 300, 900, true);
  Wait();
  EXPECT_THAT(Trace(bot), ElementsAre("event 23"));
  const Heard heard = HeardBy(bot)[0];
  EXPECT_EQ(heard.Text(AW_TELEPORT_WORLD), "Lake");
  EXPECT_EQ(heard.Int(AW_TELEPORT_X), 100);
  EXPECT_EQ(heard.Int(AW_TELEPORT_Y), 200);
  EXPECT_EQ(heard.Int(AW_TELEPORT_Z), 300);
  EXPECT_EQ(heard.Int(AW_TELEPORT_YAW), 900);
  EXPECT_EQ(heard.attrs.at(AW_TELEPORT_WARP).i, 1);
  // No avatar has session 9999, so the driver throws instead of dropping the request silently.
  EXPECT_THROW(driver.Teleport(ann, 9999, "", 0, 0, 0, 0), std::invalid_argument);
}

}  // namespace
}  // namespace aw_world_test
}  // namespace awtest
