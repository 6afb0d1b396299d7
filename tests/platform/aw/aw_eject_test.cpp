// Ejections: the ejected avatar leaves and its address stays out for the
// duration.
#include <gmock/gmock.h>

#include "aw_fixture.h"
#include "core/text.h"

namespace awtest {
namespace aw_eject_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Ejects a session in the name of the given instance and returns the call's result. That instance
// stays selected afterwards, which matters to any call that follows.
int Eject(int instance, int session, int seconds) {
  EXPECT_EQ(aw_instance_set(instance), 0);
  aw_int_set(AW_EJECT_SESSION, session);
  aw_int_set(AW_EJECT_DURATION, seconds);
  return aw_world_eject();
}

// Builds a visitor with a chosen address, so that a test can return from the same address under
// another name, or under the same name from elsewhere.
sim::VisitorPlan Person(const std::string& name, const std::string& address) {
  sim::VisitorPlan v;
  v.name = name;
  v.address = address;
  return v;
}

TEST_F(AwTest, AVisitorEjectedByABotLeavesAndItsAddressIsRefusedUntilTheEjectionEnds) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);  // caretaker
  int host = Bot(6, "Host", "Park", true);
  // Enters through the driver and not through Visit, because Visit leaves the address unset and
  // this test needs to know it.
  int vic = driver.Enter("Home", "Park", Person("Vic", "192.168.7.7")).session;
  Wait();
  ClearHeard();
  // Taken before the ejection with the clock standing still, so the creation stamp must equal it
  // and the expiry must be exactly 600 more.
  const std::int32_t creation = sim::UnixNow();

  ASSERT_EQ(Eject(guide, vic, 600), 0);
  Wait();
  ASSERT_THAT(Trace(guide), ElementsAre("event 2")) << "the ejector sees the visitor go";
  ASSERT_THAT(Trace(host), ElementsAre("event 2"));
  EXPECT_EQ(HeardBy(host)[0].Int(AW_AVATAR_SESSION), vic);
  EXPECT_EQ(HeardBy(host)[0].Text(AW_AVATAR_NAME), "Vic");
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), ElementsAre("[Guide]", "[Host]"));

  // The inbox can still be read by session number after the visitor has gone.
  std::vector<sim::InboxEntry> inbox = driver.Inbox(vic);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Eject);
  EXPECT_EQ(inbox[0].from, "[Guide]");
  EXPECT_EQ(inbox[0].attrs.at(AW_EJECT_DURATION).i, 600);
  std::vector<sim::Ejection> ejections = driver.Ejections("Home", "Park");
  ASSERT_EQ(ejections.size(), 1u);
  EXPECT_EQ(ejections[0].type, 0);
  EXPECT_EQ(ejections[0].address, qv::DottedQuadToAddr("192.168.7.7"));
  EXPECT_EQ(ejections[0].creation, creation);
  EXPECT_EQ(ejections[0].expiry, creation + 600);
  std::vector<sim::TranscriptEntry> transcript = driver.Transcript("Home", "Park");
  // Guards the indexing below: with fewer than two entries, size() - 2 would wrap round to a huge
  // number.
  ASSERT_GE(transcript.size(), 2u);
  // The ejection is recorded before the departure it causes, so the last two entries are EJECT and
  // then LEAVE.
  EXPECT_EQ(transcript[transcript.size() - 2].kind, sim::TranscriptKind::Eject);
  EXPECT_EQ(transcript[transcript.size() - 2].actor, "[Guide]");
  EXPECT_EQ(transcript[transcript.size() - 2].target, "Vic");
  EXPECT_EQ(transcript.back().kind, sim::TranscriptKind::Leave);

  // The address is out, whatever name comes from it; other addresses and worlds are not.
  EXPECT_EQ(driver.Enter("Home", "Park", Person("Vic", "192.168.7.7")).rc, AW_RC_EJECTED);
  EXPECT_EQ(driver.Enter("Home", "Park", Person("Other", "192.168.7.7")).rc, AW_RC_EJECTED);
  EXPECT_EQ(driver.Enter("Home", "Park", Person("Neighbour", "192.168.7.8")).rc, 0);
  EXPECT_EQ(driver.Enter("Home", "Lake", Person("Vic", "192.168.7.7")).rc, 0);
  // With 599 of the 600 seconds gone the address is still refused. One second later the clock
  // equals the expiry, and that already lets it in.
  clock_.AdvanceSeconds(599);
  EXPECT_EQ(driver.Enter("Home", "Park", Person("Vic", "192.168.7.7")).rc, AW_RC_EJECTED);
  clock_.AdvanceSeconds(1);
  EXPECT_EQ(driver.Enter("Home", "Park", Person("Vic", "192.168.7.7")).rc, 0);
}

TEST_F(AwTest, AVisitorWithoutAnAddressOfItsOwnComesBackFromTheSameOne) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int vic = Visit("Park", "Vic");
  ASSERT_EQ(Eject(guide, vic, 60), 0);
  sim::VisitorPlan again;
  // The plan names no address. The same name is then refused, while "Val" gets in, so the address
  // used instead goes with the name.
  again.name = "Vic";
  EXPECT_EQ(driver.Enter("Home", "Park", again).rc, AW_RC_EJECTED);
  again.name = "Val";
  EXPECT_EQ(driver.Enter("Home", "Park", again).rc, 0);
}

TEST_F(AwTest, AnEjectedBotLosesTheWorldWith466AndCannotComeBack) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  int third = Bot(6, "Third", "Park", true);
  ASSERT_EQ(aw_instance_set(host), 0);
  // Read while Host is still in the world, since this number is what the ejection is aimed at.
  const int hostSession = aw_session();
  ClearHeard();

  ASSERT_EQ(Eject(guide, hostSession, 300), 0);
  Wait();
  // The ejected bot is told that it lost the world, with the reason in an attribute, while the
  // others merely see an avatar go.
  ASSERT_THAT(Trace(host), ElementsAre("event 13"));
  EXPECT_EQ(HeardBy(host)[0].Int(AW_DISCONNECT_REASON), AW_RC_EJECTED);
  EXPECT_THAT(Trace(guide), ElementsAre("event 2"));
  EXPECT_THAT(Trace(third), ElementsAre("event 2"));
  EXPECT_FALSE(driver.Instance(host).inWorld);
  EXPECT_EQ(driver.Ejections("Home", "Park")[0].address, sim::InstanceAddress(host));

  ClearHeard();
  ASSERT_EQ(aw_instance_set(host), 0);
  ASSERT_EQ(aw_exit(), 0);
  // The 0 only means that the request was sent. The refusal arrives with the next Wait, as the
  // result code of the enter callback.
  ASSERT_EQ(Enter(host, "Park"), 0);
  Wait();
  EXPECT_THAT(Trace(host), ElementsAre("callback 1 rc 466"));
  EXPECT_FALSE(driver.Instance(host).inWorld);
  // The newcomer logs in as the same citizen 6 and still gets in, so the ejection holds for the
  // address and not for the citizen.
  int newcomer = Bot(6, "Newcomer", "Park", false);
  EXPECT_TRUE(driver.Instance(newcomer).inWorld) << "another instance has another address";
}

TEST_F(AwTest, EjectingNeedsTheEjectRightAndSomeoneElsePresent) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);
  int host = Bot(6, "Host", "Park", true);
  int vic = Visit("Park", "Vic");
  ASSERT_EQ(aw_instance_set(guide), 0);
  const int guideSession = aw_session();
  Wait();
  ClearHeard();

  // Host is no caretaker and is refused for lack of the right. Guide has the right, so its two
  // calls fail on the target alone.
  EXPECT_EQ(Eject(host, vic, 60), AW_RC_NOT_ALLOWED);
  EXPECT_EQ(Eject(guide, guideSession, 60), AW_RC_NO_SUCH_SESSION);
  EXPECT_EQ(Eject(guide, 9999, 60), AW_RC_NO_SUCH_SESSION);
  Wait();
  EXPECT_THAT(Trace(guide), IsEmpty());
  EXPECT_THAT(driver.Ejections("Home", "Park"), IsEmpty());

  // The right now names citizen 6, which is Host's login, so the call refused above succeeds.
  driver.SetWorldString("Home", "Park", AW_WORLD_EJECT_RIGHT, "6");
  EXPECT_EQ(Eject(host, vic, 60), 0);
  // No Wait comes before this check: the avatar is gone as soon as the call returns.
  EXPECT_THAT(driver.VisibleAvatars("Home", "Park"), ElementsAre("[Guide]", "[Host]"));
  EXPECT_EQ(driver.Calls("aw_world_eject").back().attrs.at(AW_EJECT_DURATION).i, 60);
}

// The world's ejection list, without the callbacks installed: each call's own
// result and attributes are the answer.
TEST_F(AwTest, TheEjectionListIsEditedByCaretakersAndWalkedInOrderToItsEnd) {
  Start();
  int guide = Bot(5, "Guide", "Park", true);  // caretaker
  int host = Bot(6, "Host", "Park", true);
  // Adds an entry in the name of the given instance and returns the result, so the same steps
  // serve both the refused and the accepted calls.
  auto add = [&](int instance, int type, std::int32_t address, const char* comment) {
    EXPECT_EQ(aw_instance_set(instance), 0);
    aw_int_set(AW_EJECTION_TYPE, type);
    aw_int_set(AW_EJECTION_ADDRESS, address);
    aw_int_set(AW_EJECTION_EXPIRATION_TIME, 2000000000);
    aw_string_set(AW_EJECTION_COMMENT, comment);
    return aw_world_ejection_add();
  };
  // Asks for the entry after the given type and address. The call writes the entry it finds into
  // the same attributes, from which the loop below reads its next key.
  auto next = [&](int type, std::int32_t address) {
    EXPECT_EQ(aw_instance_set(guide), 0);
    aw_int_set(AW_EJECTION_TYPE, type);
    aw_int_set(AW_EJECTION_ADDRESS, address);
    return aw_world_ejection_next();
  };
  EXPECT_EQ(add(host, 1, 77, "not a caretaker"), AW_RC_NOT_ALLOWED);
  EXPECT_EQ(add(guide, 1, 77, "late"), 0);
  EXPECT_EQ(add(guide, 0, qv::DottedQuadToAddr("10.0.0.2"), "spam"), 0);
  EXPECT_EQ(add(guide, 1, 12, "rude"), 0);
  // Type 1 with address 77 is already listed, so this replaces that entry: four accepted adds
  // leave three entries.
  EXPECT_EQ(add(guide, 1, 77, "replaced"), 0);
  ASSERT_EQ(driver.Ejections("Home", "Park").size(), 3u);

  std::vector<std::string> walked;
  // The walk starts from 0 and 0 and follows type, then address, not the order of adding: 1:77 was
  // added first but comes last.
  int type = 0, address = 0;
  while (next(type, address) == 0) {
    type = aw_int(AW_EJECTION_TYPE);
    address = aw_int(AW_EJECTION_ADDRESS);
    walked.push_back(std::to_string(type) + ":" + std::to_string(address) + " " +
                     aw_string(AW_EJECTION_COMMENT));
    EXPECT_EQ(aw_int(AW_EJECTION_EXPIRATION_TIME), 2000000000);
    // Three entries are expected. If the walk never reached an end, this would stop it at the
    // fifth.
    ASSERT_LT(walked.size(), 5u);
  }
  EXPECT_THAT(walked, ElementsAre("0:" + std::to_string(qv::DottedQuadToAddr("10.0.0.2")) + " spam", "1:12 rude",
                                  "1:77 replaced"));
  // Asking again from the last key gives the same answer, so the end of the list is stable.
  EXPECT_EQ(next(type, address), AW_RC_NO_SUCH_EJECTION);

  ASSERT_EQ(aw_instance_set(guide), 0);
  aw_int_set(AW_EJECTION_TYPE, 1);
  aw_int_set(AW_EJECTION_ADDRESS, 12);
  EXPECT_EQ(aw_world_ejection_delete(), 0);
  // The key is set afresh, so the second delete does not depend on what the first left in the
  // attributes. The entry is gone by now, which leaves two of the three.
  aw_int_set(AW_EJECTION_TYPE, 1);
  aw_int_set(AW_EJECTION_ADDRESS, 12);
  EXPECT_EQ(aw_world_ejection_delete(), AW_RC_NO_SUCH_EJECTION);
  EXPECT_EQ(driver.Ejections("Home", "Park").size(), 2u);
}

}  // namespace
}  // namespace aw_eject_test
}  // namespace awtest
