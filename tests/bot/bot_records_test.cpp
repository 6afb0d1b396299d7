/*
 * Checks the bot's small record types: queued script events, the world list and the motion
 * settings. A queued event is copied into a script's Event fields and its chat person, and the
 * queue hands back the event's id for the caller to raise. World reports merge by name, and a
 * motion simply holds what was set. The fixture puts a manual clock in scope for each test.
 */
#include "bot/bot_records.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/dates.h"
#include "people/aw_person.h"
#include "script/action_script.h"

namespace qv {
namespace bot_records_test {
namespace {

class BotRecordsTest : public ::testing::Test {
 protected:
  BotRecordsTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {}
  // Must stay declared before scope_, which is constructed from it and has to be destroyed first.
  ManualClock clock_;
  ScopedClock scope_;
};

TEST_F(BotRecordsTest, ScriptClientEventsRunOldestFirstAndAreFreedWithoutAScript) {
  TqvASClientList list;
  // Arguments run result, address, host, port, name, text, event id.
  list.Add(0, "10.0.0.1", "peer.example", 4711, "Alice", "connected", 10200);
  list.Add(-3, "10.0.0.2", "other.example", 0, "Bob", "hello there", 8120);
  list.Add(7, "", "", 0, "Carol", "answer", 8430);

  // A value no record here carries, so an untouched id shows after the first call, which still
  // uses up Alice's record.
  std::int32_t eventId = -1;
  EXPECT_TRUE(list.RunNext(nullptr, eventId));
  EXPECT_EQ(eventId, -1);  // nothing to raise without a script
  EXPECT_EQ(list.Count(), 2);

  TqvActionScript script;
  // A leftover session, so the zero expected below proves that the event resets it.
  script.ChatPerson().SetSession(99);
  ASSERT_TRUE(list.RunNext(&script, eventId));
  EXPECT_EQ(eventId, 8120);
  EXPECT_EQ(script.EventType, 8120);
  EXPECT_EQ(script.EventResult, -3);
  EXPECT_EQ(script.EventText, "hello there");
  EXPECT_EQ(script.EventAddress, "10.0.0.2");
  EXPECT_EQ(script.EventHost, "other.example");
  EXPECT_EQ(script.EventPort, 0);
  EXPECT_EQ(script.EventName, "Bob");
  // The event speaker: the sender by name, the text as its last line, no session.
  EXPECT_EQ(script.ChatPerson().GetName(), "Bob");
  EXPECT_EQ(script.ChatPerson().GetLastLineText(), "hello there");
  EXPECT_EQ(script.ChatPerson().GetSession(), 0);
  ASSERT_TRUE(list.RunNext(&script, eventId));
  EXPECT_EQ(eventId, 8430);
  // An empty list returns false and leaves the last id in place.
  EXPECT_FALSE(list.RunNext(&script, eventId));
  EXPECT_EQ(eventId, 8430);
}

TEST_F(BotRecordsTest, AScriptClientRecordNeedsAScript) {
  TqvASClient record(1, "a", "h", 2, "[Crew]", "t", 10203);
  EXPECT_EQ(record.ApplyToScript(nullptr), 0);
  TqvActionScript script;
  EXPECT_EQ(record.ApplyToScript(&script), 10203);
  EXPECT_EQ(script.EventPort, 2);
  EXPECT_TRUE(script.ChatPerson().IsBot());  // the kind follows from the name
}

TEST_F(BotRecordsTest, AWorldReportedTwiceKeepsItsFirstRating) {
  TqvWorldList worlds;
  worlds.AddWorld("Park", 3, 1, 1);
  worlds.AddWorld("Atlas", 0, 2, 3);
  // Differs only in case, so it updates Park: users go from 3 to 9 and status from 1 to 2, while
  // rating 4 is dropped for the first 1.
  worlds.AddWorld("PARK", 9, 4, 2);
  ASSERT_EQ(worlds.Count(), 2);
  EXPECT_EQ(worlds[0], "Atlas");  // sorted by name
  TqvWorld* park = worlds.FindWorld("park");
  ASSERT_NE(park, nullptr);
  EXPECT_EQ(park->GetName(), "Park");
  EXPECT_EQ(park->GetRating(), 1);
  EXPECT_EQ(park->GetUserCount(), 9);
  EXPECT_EQ(park->GetStatus(), 2);
  EXPECT_EQ(worlds.FindWorld("Nowhere"), nullptr);
  worlds.Clear();
  EXPECT_EQ(worlds.Count(), 0);
  // Clearing also forgets the first rating, so 5 is taken as new.
  worlds.AddWorld("Park", 1, 5, 1);
  EXPECT_EQ(worlds.FindWorld("Park")->GetRating(), 5);
}

TEST_F(BotRecordsTest, AMotionStartsAtZeroAndOwnsItsPerson) {
  TqvBotMotion motion;
  EXPECT_EQ(motion.GetFacingMode(), 0);
  EXPECT_EQ(motion.GetDistance(), 0);
  EXPECT_FALSE(motion.GetTerrainSensing());
  motion.SetFollowKind(1);
  motion.SetFacingMode(2);
  // Negative values must come back unchanged, neither clamped nor made unsigned.
  motion.SetAngle(-900);
  motion.SetTerrainMaxAlt(-1);
  motion.Person().SetName("Alice");
  EXPECT_EQ(motion.GetFollowKind(), 1);
  EXPECT_EQ(motion.GetFacingMode(), 2);
  EXPECT_EQ(motion.GetAngle(), -900);
  EXPECT_EQ(motion.GetTerrainMaxAlt(), -1);
  EXPECT_EQ(motion.Person().GetName(), "Alice");
}

}  // namespace
}  // namespace bot_records_test
}  // namespace qv
