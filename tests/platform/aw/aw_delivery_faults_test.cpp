// Dropped and delayed deliveries.
#include <gmock/gmock.h>

#include "aw_fixture.h"

namespace awtest {
namespace aw_delivery_faults_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(AwTest, ADroppedCallbackNeverArrivesAndTheNextOneDoes) {
  Start();
  int asker = Bot(6, "Host", "Park", false);
  int other = Bot(6, "Other", "Park", false);
  ClearHeard();
  // The other bot asks first. A drop that ignored the instance would hit its answer instead of the
  // asker's.
  driver.DropNextCallback(AW_CALLBACK_CITIZEN_ATTRIBUTES, asker);

  ASSERT_EQ(aw_instance_set(other), 0);
  ASSERT_EQ(aw_citizen_attributes_by_number(5), 0);
  ASSERT_EQ(aw_instance_set(asker), 0);
  ASSERT_EQ(aw_citizen_attributes_by_number(5), 0);
  Wait();
  // A minute passes before the second Wait, which shows that the answer is lost and not merely
  // late.
  clock_.AdvanceSeconds(60);
  Wait();
  EXPECT_THAT(Trace(other), ElementsAre("callback 5 rc 0")) << "the drop was for the asker only";
  EXPECT_THAT(Trace(asker), IsEmpty());

  ASSERT_EQ(aw_instance_set(asker), 0);
  ASSERT_EQ(aw_citizen_attributes_by_number(6), 0);
  Wait();
  ASSERT_THAT(Trace(asker), ElementsAre("callback 5 rc 0"));
  // The lost answer was about citizen 5, Ann. Reading Bob proves that this one belongs to the
  // second request.
  EXPECT_EQ(HeardBy(asker)[0].Text(AW_CITIZEN_NAME), "Bob");
}

TEST_F(AwTest, ADroppedEventIsOnlyTheNextOneOfItsKind) {
  Start();
  int speaker = Bot(5, "Guide", "Park", true);
  int listener = Bot(6, "Host", "Park", true);
  int bystander = Bot(6, "Third", "Park", true);
  ClearHeard();
  // No instance is named here, so the drop takes whichever chat delivery comes next, and just that
  // one.
  driver.DropNextEvent(AW_EVENT_CHAT);

  ASSERT_EQ(aw_instance_set(speaker), 0);
  ASSERT_EQ(aw_say("first"), 0);
  ASSERT_EQ(aw_say("second"), 0);
  Wait();
  // "first" went to the listener, then the bystander: the listener's copy is the one lost.
  ASSERT_THAT(Trace(listener), ElementsAre("event 6"));
  EXPECT_EQ(HeardBy(listener)[0].Text(AW_CHAT_MESSAGE), "second");
  EXPECT_THAT(Trace(bystander), ElementsAre("event 6", "event 6"));
}

TEST_F(AwTest, ADelayedCallbackArrivesOnTimeAndLetsOthersPass) {
  Start();
  int asker = Bot(6, "Host", "Park", true);
  int guide = Bot(5, "Guide", "Park", true);
  ClearHeard();
  // The delay holds for callbacks of this kind until it is set back to 0 below.
  driver.DelayCallback(AW_CALLBACK_CITIZEN_ATTRIBUTES, 2000);

  ASSERT_EQ(aw_instance_set(asker), 0);
  ASSERT_EQ(aw_citizen_attributes_by_name("Ann"), 0);
  ASSERT_EQ(aw_instance_set(guide), 0);
  ASSERT_EQ(aw_say("meanwhile"), 0);
  Wait();
  // The line was said after the request, yet it arrives first: a delayed delivery does not hold up
  // those queued behind it.
  EXPECT_THAT(Trace(asker), ElementsAre("event 6"));
  // 1999 ms is still too early, and 1 ms more makes exactly the 2000 asked for. This pins the
  // moment down to the millisecond.
  clock_.AdvanceMs(1999);
  Wait();
  EXPECT_THAT(Trace(asker), ElementsAre("event 6"));
  clock_.AdvanceMs(1);
  Wait();
  ASSERT_THAT(Trace(asker), ElementsAre("event 6", "callback 5 rc 0"));
  EXPECT_EQ(HeardBy(asker)[1].Text(AW_CITIZEN_NAME), "Ann");

  driver.DelayCallback(AW_CALLBACK_CITIZEN_ATTRIBUTES, 0);
  ClearHeard();
  ASSERT_EQ(aw_instance_set(asker), 0);
  ASSERT_EQ(aw_citizen_attributes_by_number(6), 0);
  Wait();
  EXPECT_THAT(Trace(asker), ElementsAre("callback 5 rc 0"));
}

TEST_F(AwTest, ADelayedEventIsStillDroppedWhenTheInstanceLeavesTheWorld) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  ClearHeard();
  driver.DelayEvent(AW_EVENT_CHAT, 500);
  ASSERT_EQ(aw_instance_set(guide), 0);
  ASSERT_EQ(aw_say("too late"), 0);
  ASSERT_EQ(aw_instance_set(host), 0);
  // Host leaves while the line is still held back. The clock then moves the full 500 ms, so the
  // delay itself cannot be the reason for the silence.
  ASSERT_EQ(aw_exit(), 0);
  clock_.AdvanceMs(500);
  Wait();
  EXPECT_THAT(Trace(host), IsEmpty());
}

}  // namespace
}  // namespace aw_delivery_faults_test
}  // namespace awtest
