// Acting on avatars: avatar changes by a caretaker, clicks on avatars and
// objects, teleports and URLs.
#include <gmock/gmock.h>

#include "aw_fixture.h"

namespace awtest {
namespace aw_avatar_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Three bots in Park: Guide (caretaker, visible), Host and Third (visible),
// and the visitor Vic; everything they heard so far is cleared.
class AvatarTest : public AwTest {
 protected:
  // The order matters: Wait delivers the news of everyone's arrival, and only then does ClearHeard
  // drop it. Cleared earlier, those events would turn up in the traces, which the tests compare in
  // full.
  void SetUp() override {
    Start();
    guide = Bot(5, "Guide", "Park", true);
    host = Bot(6, "Host", "Park", true);
    third = Bot(6, "Third", "Park", true);
    vic = Visit("Park", "Vic");
    guideSession = SessionOf(guide);
    hostSession = SessionOf(host);
    Wait();
    ClearHeard();
  }

  // The three bots are instance numbers, as aw_instance_set and Trace take them. The visitor has
  // no instance: vic is already a session number and goes straight into calls such as
  // aw_avatar_set.
  int guide = 0, host = 0, third = 0, vic = 0;
  // Calls that act on an avatar name it by session, so a bot needs this second number when it is
  // the target.
  int guideSession = 0, hostSession = 0;
};

TEST_F(AvatarTest, ACaretakersAvatarChangeIsSeenByAllButTheCaretakerAndTheChangedBotHearsIt) {
  ASSERT_EQ(aw_instance_set(guide), 0);
  // Set once for both calls below: the visitor's inbox also shows avatar 12, so the first
  // aw_avatar_set does not use the values up.
  ASSERT_EQ(aw_int_set(AW_AVATAR_NUMBER, 12), 0);
  ASSERT_EQ(aw_int_set(AW_AVATAR_GESTURE, 3), 0);
  ASSERT_EQ(aw_avatar_set(hostSession), 0);
  ASSERT_EQ(aw_avatar_set(vic), 0);
  Wait();

  // Host and Third hear two events each, one for each changed avatar and in the order of the
  // calls, which is why index 0 is Host's change and index 1 is Vic's.
  EXPECT_THAT(Trace(guide), IsEmpty());
  ASSERT_THAT(Trace(host), ElementsAre("event 1", "event 1"));
  ASSERT_THAT(Trace(third), ElementsAre("event 1", "event 1"));
  Heard own = HeardBy(host)[0];
  EXPECT_EQ(own.Int(AW_AVATAR_SESSION), hostSession) << "its own session, from outside";
  EXPECT_EQ(own.Int(AW_AVATAR_NUMBER), 12);
  EXPECT_EQ(own.Int(AW_AVATAR_GESTURE), 3);
  EXPECT_EQ(own.Int(AW_AVATAR_X), 100) << "the rest stays";
  EXPECT_EQ(HeardBy(third)[1].Int(AW_AVATAR_SESSION), vic);
  EXPECT_EQ(driver.Instance(host).avatar, 12);
  EXPECT_EQ(driver.Instance(host).gesture, 3);
  // A visitor has no event handlers, so what reaches him is read from his inbox. It holds only the
  // change made to him, not the one made to Host.
  std::vector<sim::InboxEntry> inbox = driver.Inbox(vic);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::AvatarSet);
  EXPECT_EQ(inbox[0].attrs.at(AW_AVATAR_NUMBER).i, 12);

  ClearHeard();
  ASSERT_EQ(aw_instance_set(host), 0);
  // The session is a valid one in the same world, so the refusal comes from Host's missing right
  // and not from an unknown target.
  EXPECT_EQ(aw_avatar_set(guideSession), AW_RC_NOT_ALLOWED) << "not a caretaker";
  Wait();
  EXPECT_THAT(Trace(guide), IsEmpty());
}

TEST_F(AvatarTest, AnInvisibleBotsChangeIsNewsOnlyToItself) {
  int hidden = Bot(6, "Hidden", "Park", false);
  const int hiddenSession = SessionOf(hidden);
  // Drops what the bots heard up to here, so that the single event expected below can only come
  // from the change.
  ClearHeard();
  ASSERT_EQ(aw_instance_set(guide), 0);
  ASSERT_EQ(aw_avatar_set(hiddenSession), 0);
  Wait();
  // In the test before, Host's change also reached Third. Here the other visible bot hears
  // nothing, and only the changed one is told.
  EXPECT_THAT(Trace(hidden), ElementsAre("event 1"));
  EXPECT_THAT(Trace(host), IsEmpty());
}

TEST_F(AvatarTest, AClickIsHeardByTheClickedBotAndTheBystandersButNotTheClicker) {
  ASSERT_EQ(aw_instance_set(guide), 0);
  ASSERT_EQ(aw_avatar_click(hostSession), 0);
  ASSERT_EQ(aw_avatar_click(vic), 0);
  // Three clicks in all: Guide on Host, Guide on Vic, and Vic on Guide. Guide hears only the last,
  // having made the other two, while Host and Third made none and hear all three.
  driver.ClickAvatar(vic, guideSession);
  Wait();

  EXPECT_THAT(Trace(guide), ElementsAre("event 20"));
  ASSERT_THAT(Trace(host), ElementsAre("event 20", "event 20", "event 20"));
  EXPECT_THAT(Trace(third), ElementsAre("event 20", "event 20", "event 20"));
  Heard first = HeardBy(host)[0];
  EXPECT_EQ(first.Int(AW_AVATAR_SESSION), guideSession);
  // A bot's name arrives in square brackets and a visitor's without them, as the check for "Vic"
  // below shows.
  EXPECT_EQ(first.Text(AW_AVATAR_NAME), "[Guide]");
  EXPECT_EQ(first.Int(AW_CLICKED_SESSION), hostSession);
  EXPECT_EQ(first.Text(AW_CLICKED_NAME), "[Host]");
  Heard byVisitor = HeardBy(guide)[0];
  EXPECT_EQ(byVisitor.Int(AW_AVATAR_SESSION), vic);
  EXPECT_EQ(byVisitor.Text(AW_AVATAR_NAME), "Vic");
  EXPECT_EQ(byVisitor.Int(AW_CLICKED_SESSION), guideSession);
  std::vector<sim::InboxEntry> inbox = driver.Inbox(vic);
  // Vic took part in two clicks but finds one entry, the click he received; his own is not
  // reported to him.
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Click);
  EXPECT_EQ(inbox[0].from, "[Guide]");
}

// The text in what also becomes part of the test's name, where GoogleTest allows only letters,
// digits and underscores, so it must have no spaces and differ from row to row.
struct ObjectCase {
  const char* what;
  int build;
  bool select;
  bool record;  // the event carries the object's record
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ObjectCase. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.what; }

class ObjectClickTest : public AvatarTest, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(ObjectClickTest, CarriesTheRecordOnlyWhereTheBuildHasIt) {
  const ObjectCase& c = GetParam();
  // Changing a world attribute may itself be news to the bots, so it is delivered and cleared
  // before the click; the traces below then hold the click alone.
  driver.SetWorldInt("Home", "Park", AW_WORLD_BUILD_NUMBER, c.build);
  Wait();
  ClearHeard();
  sim::ClickedObject object;
  object.number = 42;
  object.x = -1500;
  object.y = 30;
  object.z = 2999;
  object.yaw = 900;
  object.model = "tree1.rwx";
  object.description = "an oak";
  object.action = "create color red";
  object.owner = 5;
  object.timestamp = 1000000;
  if (c.select) {
    driver.SelectObject(vic, object);
  } else {
    driver.ClickObject(vic, object);
  }
  Wait();

  const std::string event = c.select ? "event 19" : "event 18";
  ASSERT_THAT(Trace(guide), ElementsAre(event));
  EXPECT_THAT(Trace(host), ElementsAre(event));
  Heard h = HeardBy(guide)[0];
  EXPECT_EQ(h.Int(AW_AVATAR_SESSION), vic);
  EXPECT_EQ(h.Text(AW_AVATAR_NAME), "Vic");
  // A cell is 1000 units wide and the division rounds down: -1500 lies in cell -2, where cutting
  // off the fraction would give -1, and 2999 lies in cell 2.
  EXPECT_EQ(h.Int(AW_CELL_X), -2);
  EXPECT_EQ(h.Int(AW_CELL_Z), 2);
  EXPECT_EQ(h.Int(AW_OBJECT_NUMBER), 42);
  // Cell and object number come in every case; only the record depends on the build and on the
  // kind of event.
  EXPECT_EQ(h.Has(AW_OBJECT_MODEL), c.record);
  if (c.record) {
    EXPECT_EQ(h.Text(AW_OBJECT_MODEL), "tree1.rwx");
    EXPECT_EQ(h.Text(AW_OBJECT_DESCRIPTION), "an oak");
    EXPECT_EQ(h.Text(AW_OBJECT_ACTION), "create color red");
    EXPECT_EQ(h.Int(AW_OBJECT_X), -1500);
    EXPECT_EQ(h.Int(AW_OBJECT_Z), 2999);
    EXPECT_EQ(h.Int(AW_OBJECT_OWNER), 5);
    EXPECT_EQ(h.Int(AW_OBJECT_BUILD_TIMESTAMP), 1000000);
  }
}

// Builds 38 and 39 stand on either side of the change: from 39 a click carries the record. A
// selection does not carry it even at build 80.
INSTANTIATE_TEST_SUITE_P(Builds, ObjectClickTest,
                         ::testing::Values(ObjectCase{"ClickAt39", 39, false, true},
                                           ObjectCase{"ClickAt38", 38, false, false},
                                           ObjectCase{"SelectAt80", 80, true, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// Sets all six values each time, so nothing from an earlier teleport lingers. Nothing moves until
// aw_teleport is called. The return codes are dropped, so a refused value would show only in what
// the target receives.
void SetTeleport(const char* world, int x, int y, int z, int yaw, bool warp) {
  aw_string_set(AW_TELEPORT_WORLD, world);
  aw_int_set(AW_TELEPORT_X, x);
  aw_int_set(AW_TELEPORT_Y, y);
  aw_int_set(AW_TELEPORT_Z, z);
  aw_int_set(AW_TELEPORT_YAW, yaw);
  aw_bool_set(AW_TELEPORT_WARP, warp);
}

TEST_F(AvatarTest, ATeleportTellsTheBotWhereToGoAndNeedsTheEjectRight) {
  ASSERT_EQ(aw_instance_set(guide), 0);
  SetTeleport("", 5000, 200, 300, 450, true);
  ASSERT_EQ(aw_teleport(hostSession), 0);
  // These values replace the first ones before Wait has delivered anything, yet Host still hears
  // 5000, 200 and 300: each request keeps the values that stood when aw_teleport was called.
  SetTeleport("Lake", 1, 2, 3, 4, false);
  ASSERT_EQ(aw_teleport(vic), 0);
  Wait();

  EXPECT_THAT(Trace(guide), IsEmpty());
  EXPECT_THAT(Trace(third), IsEmpty());
  ASSERT_THAT(Trace(host), ElementsAre("event 23"));
  Heard h = HeardBy(host)[0];
  EXPECT_EQ(h.Text(AW_TELEPORT_WORLD), "");
  EXPECT_EQ(h.Int(AW_TELEPORT_X), 5000);
  EXPECT_EQ(h.Int(AW_TELEPORT_Y), 200);
  EXPECT_EQ(h.Int(AW_TELEPORT_Z), 300);
  EXPECT_EQ(h.Int(AW_TELEPORT_YAW), 450);
  EXPECT_EQ(h.Int(AW_TELEPORT_WARP), 1);
  EXPECT_EQ(driver.Instance(host).x, 100) << "the bot goes there itself";
  std::vector<sim::InboxEntry> inbox = driver.Inbox(vic);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Teleport);
  EXPECT_EQ(inbox[0].text, "Lake");
  EXPECT_EQ(inbox[0].attrs.at(AW_TELEPORT_Z).i, 3);

  ASSERT_EQ(aw_instance_set(host), 0);
  EXPECT_EQ(aw_teleport(guideSession), AW_RC_NOT_ALLOWED);
  // Host is citizen 6, so naming that number in the list is enough to turn the refusal into
  // success; he need not become a caretaker.
  driver.SetWorldString("Home", "Park", AW_WORLD_EJECT_RIGHT, "6");
  ASSERT_EQ(aw_instance_set(host), 0);
  EXPECT_EQ(aw_teleport(guideSession), 0);
}

TEST_F(AvatarTest, AUrlGoesOnlyToItsTarget) {
  ASSERT_EQ(aw_instance_set(guide), 0);
  ASSERT_EQ(aw_bool_set(AW_URL_TARGET_3D, 1), 0);
  ASSERT_EQ(aw_string_set(AW_URL_POST, "x=1"), 0);
  ASSERT_EQ(aw_url_send(hostSession, "http://www.example.com/", "frame1"), 0);
  // Both values are put back before the second URL, so that it goes out with its own; Vic's inbox
  // confirms the 0 below.
  ASSERT_EQ(aw_bool_set(AW_URL_TARGET_3D, 0), 0);
  ASSERT_EQ(aw_string_set(AW_URL_POST, ""), 0);
  ASSERT_EQ(aw_url_send(vic, "http://example.org/a", ""), 0);
  driver.SendUrl(vic, guideSession, "www.example.net", "", "q=2", true);
  Wait();

  EXPECT_THAT(Trace(third), IsEmpty());
  ASSERT_THAT(Trace(host), ElementsAre("event 21"));
  Heard h = HeardBy(host)[0];
  EXPECT_EQ(h.Int(AW_AVATAR_SESSION), guideSession);
  EXPECT_EQ(h.Text(AW_AVATAR_NAME), "[Guide]");
  EXPECT_EQ(h.Text(AW_URL_NAME), "http://www.example.com/");
  EXPECT_EQ(h.Text(AW_URL_TARGET), "frame1");
  EXPECT_EQ(h.Text(AW_URL_POST), "x=1");
  EXPECT_EQ(h.Int(AW_URL_TARGET_3D), 1);
  ASSERT_THAT(Trace(guide), ElementsAre("event 21"));
  EXPECT_EQ(HeardBy(guide)[0].Text(AW_URL_NAME), "www.example.net");
  EXPECT_EQ(HeardBy(guide)[0].Text(AW_URL_POST), "q=2");
  EXPECT_EQ(HeardBy(guide)[0].Int(AW_AVATAR_SESSION), vic);

  std::vector<sim::InboxEntry> inbox = driver.Inbox(vic);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].kind, sim::InboxKind::Url);
  EXPECT_EQ(inbox[0].text, "http://example.org/a");
  EXPECT_EQ(inbox[0].attrs.at(AW_URL_TARGET_3D).i, 0);
  std::vector<sim::TranscriptEntry> transcript = driver.Transcript("Home", "Park");
  // The transcript keeps URLs that bystanders never hear, so all three are in it. Only a minimum
  // is asked for, as other entries may come before them, and the last one must be Vic's, which was
  // sent last.
  ASSERT_GE(transcript.size(), 3u);
  const sim::TranscriptEntry& last = transcript.back();
  EXPECT_EQ(last.kind, sim::TranscriptKind::Url);
  EXPECT_EQ(last.actor, "Vic");
  EXPECT_EQ(last.target, "[Guide]");
  EXPECT_EQ(last.text, "www.example.net");
}

}  // namespace
}  // namespace aw_avatar_test
}  // namespace awtest
