// Objects in the simulated worlds: add, load, change and delete with their
// numbers and answers, the object events everyone in the world hears, the
// world's refusals, the sector and cell sequences, and object clicks.
#include <gmock/gmock.h>

#include "aw_fixture.h"

namespace awtest {
namespace aw_objects_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the object handlers read, as the system's dispatch reads it.
struct ObjectHeard {
  int instance = 0;
  std::string what;  // "cb2", "ev7", "ev8", "ev18"
  int rc = 0;
  int number = 0;
  int session = 0;  // 223, or the clicker's 187
  int owner = 0, x = 0, z = 0, cellX = 0, cellZ = 0, sequence = 0;
  std::string model, description;
};

// Handlers are plain functions without a context argument, so they share this global list. It
// holds the deliveries of all instances in order of arrival, told apart by their instance field.
std::vector<ObjectHeard> g_objects;

void OnObjectResult(int rc) {
  ObjectHeard h;
  h.instance = aw_instance();
  h.what = "cb2";
  h.rc = rc;
  h.number = aw_int(AW_OBJECT_NUMBER);
  g_objects.push_back(h);
}

// Reads the object record that the add and click events both carry; it is valid only inside such a
// handler. The values cast to void are not kept, but reading them lets the simulator record a
// violation if the delivery does not offer them.
void ReadRecord(ObjectHeard& h) {
  h.owner = aw_int(AW_OBJECT_OWNER);
  (void)aw_int(AW_OBJECT_BUILD_TIMESTAMP);
  h.z = aw_int(AW_OBJECT_Z);
  h.x = aw_int(AW_OBJECT_X);
  (void)aw_int(AW_OBJECT_Y);
  (void)aw_int(AW_OBJECT_YAW);
  (void)aw_int(AW_OBJECT_TILT);
  (void)aw_int(AW_OBJECT_ROLL);
  h.model = aw_string(AW_OBJECT_MODEL);
  h.description = aw_string(AW_OBJECT_DESCRIPTION);
  (void)aw_string(AW_OBJECT_ACTION);
  h.number = aw_int(AW_OBJECT_NUMBER);
}

void OnObjectAdd() {
  ObjectHeard h;
  h.instance = aw_instance();
  h.what = "ev7";
  h.session = aw_int(AW_OBJECT_SESSION);
  ReadRecord(h);
  h.cellZ = aw_int(AW_CELL_Z);
  h.cellX = aw_int(AW_CELL_X);
  (void)aw_int(AW_CELL_SIZE);
  h.sequence = aw_int(AW_CELL_SEQUENCE);
  g_objects.push_back(h);
}

// A delete carries the cell, the session and the number but no object record is read, so owner,
// position and model keep their defaults in the entry.
void OnObjectDelete() {
  ObjectHeard h;
  h.instance = aw_instance();
  h.what = "ev8";
  h.cellZ = aw_int(AW_CELL_Z);
  h.cellX = aw_int(AW_CELL_X);
  (void)aw_int(AW_CELL_SIZE);
  h.sequence = aw_int(AW_CELL_SEQUENCE);
  h.session = aw_int(AW_OBJECT_SESSION);
  h.number = aw_int(AW_OBJECT_NUMBER);
  g_objects.push_back(h);
}

void OnObjectClick() {
  ObjectHeard h;
  h.instance = aw_instance();
  h.what = "ev18";
  // The clicker comes from the avatar attribute, not from AW_OBJECT_SESSION as in the add and
  // delete events. No sequence is read here, so it stays 0.
  h.session = aw_int(AW_AVATAR_SESSION);
  (void)aw_string(AW_AVATAR_NAME);
  h.cellX = aw_int(AW_CELL_X);
  h.cellZ = aw_int(AW_CELL_Z);
  ReadRecord(h);
  g_objects.push_back(h);
}

class AwObjectsTest : public AwTest {
 protected:
  // The list outlives the fixture object, so it is emptied on both sides of each test to keep
  // entries from leaking into the next.
  AwObjectsTest() { g_objects.clear(); }
  ~AwObjectsTest() override { g_objects.clear(); }

  // Start has to run first, since handlers can be set only after aw_init. Passing false leaves the
  // result callback out, which makes the object calls return the world's answer themselves.
  void StartWithObjects(bool resultCallback = true) {
    Start();
    ASSERT_EQ(aw_event_set(AW_EVENT_OBJECT_ADD, OnObjectAdd), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_OBJECT_DELETE, OnObjectDelete), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_OBJECT_CLICK, OnObjectClick), 0);
    if (resultCallback) {
      ASSERT_EQ(aw_callback_set(AW_CALLBACK_OBJECT_RESULT, OnObjectResult), 0);
    }
  }

  // Writes to whichever instance is current, so the caller selects one first. Owner, timestamp and
  // the old number and position are not touched; load and change have to set those they need.
  static void SetObject(int x, int z, const std::string& model) {
    aw_int_set(AW_OBJECT_X, x);
    aw_int_set(AW_OBJECT_Y, 50);
    aw_int_set(AW_OBJECT_Z, z);
    aw_int_set(AW_OBJECT_YAW, 900);
    aw_int_set(AW_OBJECT_TILT, 0);
    aw_int_set(AW_OBJECT_ROLL, 0);
    aw_string_set(AW_OBJECT_MODEL, model.c_str());
    aw_string_set(AW_OBJECT_DESCRIPTION, "a description");
    aw_string_set(AW_OBJECT_ACTION, "create color red");
  }

  // Adds at (x, z) for the instance; the number aw_int(209) gives right after.
  int Add(int instance, int x, int z, const std::string& model, int* rc = nullptr) {
    EXPECT_EQ(aw_instance_set(instance), 0);
    SetObject(x, z, model);
    int r = aw_object_add();
    // This is the immediate result of the call. With the result callback installed a refusal by
    // the world is not visible here, only in the later answer.
    if (rc != nullptr) *rc = r;
    return aw_int(AW_OBJECT_NUMBER);
  }

  // The position is needed besides the number because the world looks for the object in the cell
  // it gives. The return value is the call's own result, not the world's answer.
  int Delete(int instance, int number, int x, int z) {
    EXPECT_EQ(aw_instance_set(instance), 0);
    aw_int_set(AW_OBJECT_NUMBER, number);
    aw_int_set(AW_OBJECT_Z, z);
    aw_int_set(AW_OBJECT_X, x);
    return aw_object_delete();
  }

  // Formats an instance's deliveries in order, for example "cb2 rc 0 #12" for an answer and "ev7
  // #12" for an event. Only answers show a reason code.
  static std::vector<std::string> Heard(int instance) {
    std::vector<std::string> result;
    for (const ObjectHeard& h : g_objects) {
      if (h.instance == instance) {
        result.push_back(h.what + (h.what == "cb2" ? " rc " + std::to_string(h.rc) : "") + " #" +
                         std::to_string(h.number));
      }
    }
    return result;
  }

  // The pointer leads into g_objects, so it is good only until the list is cleared or another
  // delivery is appended. Null means that the instance heard nothing of that kind.
  static const ObjectHeard* First(int instance, const std::string& what) {
    for (const ObjectHeard& h : g_objects)
      if (h.instance == instance && h.what == what) return &h;
    return nullptr;
  }
};

TEST_F(AwObjectsTest, TheNumberRightAfterTheCallIsTheOneTheAnswerCarries) {
  StartWithObjects();
  int ann = Bot(5, "Builder", "Park", true);  // caretaker: may add, load and change
  const int annSession = SessionOf(ann);
  struct Row {
    const char* call;
    std::function<int()> request;
  };
  // Filled by the loop after the add row has run and captured by reference, so the change row can
  // name the wall. The add row therefore has to stay first.
  int first = 0;
  const Row rows[] = {
      {"add", [&] { return Add(ann, 1500, -2500, "wall01.rwx"); }},
      {"load",
       [&] {
         EXPECT_EQ(aw_instance_set(ann), 0);
         SetObject(3000, 3000, "tree.rwx");
         aw_int_set(AW_OBJECT_OWNER, 77);
         aw_int_set(AW_OBJECT_BUILD_TIMESTAMP, 1000000);
         EXPECT_EQ(aw_object_load(), 0);
         return aw_int(AW_OBJECT_NUMBER);
       }},
      {"change",
       [&] {
         EXPECT_EQ(aw_instance_set(ann), 0);
         // The old number and position say which object to replace, while the attributes set by
         // SetObject describe its replacement.
         aw_int_set(AW_OBJECT_OLD_NUMBER, first);
         aw_int_set(AW_OBJECT_OLD_X, 1500);
         aw_int_set(AW_OBJECT_OLD_Z, -2500);
         SetObject(1600, -2400, "wall02.rwx");
         aw_int_set(AW_OBJECT_OWNER, 5);
         EXPECT_EQ(aw_object_change(), 0);
         return aw_int(AW_OBJECT_NUMBER);
       }},
  };
  for (const Row& row : rows) {
    // Clearing per row makes First find this row's answer and add event, not those of an earlier
    // row. A change is also heard as an add, under the number read right after the call.
    g_objects.clear();
    int number = row.request();
    if (first == 0) first = number;
    EXPECT_GT(number, 0) << row.call;
    Wait();
    const ObjectHeard* answer = First(ann, "cb2");
    ASSERT_NE(answer, nullptr) << row.call;
    EXPECT_EQ(answer->rc, 0) << row.call;
    EXPECT_EQ(answer->number, number) << row.call;
    const ObjectHeard* added = First(ann, "ev7");
    ASSERT_NE(added, nullptr) << row.call << ": the builder hears its own object";
    EXPECT_EQ(added->number, number);
    EXPECT_EQ(added->session, annSession);
  }
  std::vector<sim::SimObject> objects = driver.Objects("Home", "Park");
  ASSERT_EQ(objects.size(), 2u);  // the changed wall replaced the first one
  EXPECT_EQ(objects[0].model, "tree.rwx");
  EXPECT_EQ(objects[0].owner, 77) << "a load keeps the owner";
  EXPECT_EQ(objects[0].timestamp, 1000000);
  EXPECT_EQ(objects[1].model, "wall02.rwx");
  EXPECT_EQ(objects[1].owner, 5);
  EXPECT_EQ(objects[1].x, 1600);
  EXPECT_EQ(driver.WorldAttr("Home", "Park", AW_WORLD_OBJECT_COUNT).i, 2);
}

TEST_F(AwObjectsTest, EveryoneInTheWorldHearsAChangeInOrderAndOtherWorldsDoNot) {
  StartWithObjects();
  int ann = Bot(5, "Builder", "Park", true);
  int bob = Bot(6, "Watcher", "Park", false);  // invisible bots hear objects too
  int away = Bot(6, "Away", "Lake", true);
  const int annSession = SessionOf(ann);
  int number = Add(ann, -999, 8000, "sign.rwx");
  Wait();
  ASSERT_EQ(Delete(ann, number, -999, 8000), 0);
  Wait();
  // The builder gets the answer to its request before the event for the same change. The watcher
  // gets the events alone.
  EXPECT_THAT(Heard(ann), ElementsAre("cb2 rc 0 #" + std::to_string(number), "ev7 #" + std::to_string(number),
                                      "cb2 rc 0 #" + std::to_string(number), "ev8 #" + std::to_string(number)));
  EXPECT_THAT(Heard(bob), ElementsAre("ev7 #" + std::to_string(number), "ev8 #" + std::to_string(number)));
  EXPECT_THAT(Heard(away), IsEmpty());
  const ObjectHeard* added = First(bob, "ev7");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->session, annSession);
  EXPECT_EQ(added->owner, 5);
  EXPECT_EQ(added->model, "sign.rwx");
  EXPECT_EQ(added->description, "a description");
  // For x = -999 the floor gives cell -1, where plain integer division would give 0; z = 8000
  // gives exactly cell 8.
  EXPECT_EQ(added->cellX, -1) << "cells are floor(coordinate / 1000)";
  EXPECT_EQ(added->cellZ, 8);
  const ObjectHeard* deleted = First(bob, "ev8");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->cellX, -1);
  EXPECT_EQ(deleted->cellZ, 8);
  EXPECT_GT(deleted->sequence, added->sequence) << "each change moves the sector's sequence on";
  EXPECT_TRUE(driver.Objects("Home", "Park").empty());
}

TEST_F(AwObjectsTest, TheWorldRefusesThroughTheAnswerAndChangesNothing) {
  StartWithObjects();
  int ann = Bot(5, "Builder", "Park", true);
  int bob = Bot(6, "Visitor", "Park", true);  // no build right in Park
  // Ann's wall is the object that the refused requests aim at. It has to be the only one left at
  // the end.
  int annWall = Add(ann, 100, 100, "wall.rwx");
  Wait();
  g_objects.clear();
  struct Row {
    const char* what;
    std::function<int()> request;  // the number the request is known by
    int rc;
  };
  // In each row the call itself succeeds, because the request reaches the world. The refusal
  // arrives only as the reason code of the answer.
  const Row rows[] = {
      {"add without the build right", [&] { return Add(bob, 0, 0, "mine.rwx"); }, AW_RC_NO_BUILD_RIGHTS},
      {"load by a non-caretaker",
       [&] {
         EXPECT_EQ(aw_instance_set(bob), 0);
         SetObject(0, 0, "old.rwx");
         EXPECT_EQ(aw_object_load(), 0);
         return aw_int(AW_OBJECT_NUMBER);
       },
       AW_RC_NO_BUILD_RIGHTS},
      {"delete of another's object",
       [&] {
         EXPECT_EQ(Delete(bob, annWall, 100, 100), 0);
         return annWall;
       },
       AW_RC_NOT_DELETE_OWNER},
      {"delete in the wrong cell",
       [&] {
         // x = 5000 lies in cell 5, while the wall at x = 100 is in cell 0, so the right number
         // alone does not find it.
         EXPECT_EQ(Delete(ann, annWall, 5000, 100), 0);
         return annWall;
       },
       AW_RC_NO_SUCH_OBJECT},
      {"change of a missing object",
       [&] {
         EXPECT_EQ(aw_instance_set(ann), 0);
         aw_int_set(AW_OBJECT_OLD_NUMBER, 9999);
         aw_int_set(AW_OBJECT_OLD_X, 100);
         aw_int_set(AW_OBJECT_OLD_Z, 100);
         SetObject(0, 0, "x.rwx");
         aw_int_set(AW_OBJECT_OWNER, 5);
         EXPECT_EQ(aw_object_change(), 0);
         return aw_int(AW_OBJECT_NUMBER);
       },
       AW_RC_NO_SUCH_OBJECT},
      {"injected refusal",
       [&] {
         // This refuses at the world, so the request still gets a number and an answer, unlike
         // FailNext, which makes the call itself fail.
         driver.RefuseNextObject(216, ann);
         return Add(ann, 0, 0, "here.rwx");
       },
       216},
  };
  for (const Row& row : rows) {
    g_objects.clear();
    int number = row.request();
    Wait();
    // The list covers both bots, so a size of 1 also proves that neither heard an add or delete
    // event.
    ASSERT_EQ(g_objects.size(), 1u) << row.what << ": only the answer, no object event";
    EXPECT_EQ(g_objects[0].what, "cb2") << row.what;
    EXPECT_EQ(g_objects[0].rc, row.rc) << row.what;
    EXPECT_EQ(g_objects[0].number, number) << row.what;
    EXPECT_NE(number, 0) << row.what << ": a refused request still has its number";
  }
  std::vector<sim::SimObject> objects = driver.Objects("Home", "Park");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].number, annWall);
}

TEST_F(AwObjectsTest, ARequestThatCannotReachTheWorldFailsAtOnceWithoutAnAnswer) {
  StartWithObjects();
  int lost = Create();
  // Logged in but never entered a world, so there is nowhere to send the request.
  ASSERT_EQ(Login(lost, 5, "Nowhere"), 0);
  Wait();
  g_objects.clear();
  int rc = 0;
  int number = Add(lost, 0, 0, "x.rwx", &rc);
  EXPECT_EQ(rc, AW_RC_WORLD_NOT_SET);
  // A request that was not sent has number 0, which sets it apart from one the world refused: that
  // one keeps a number above 0.
  EXPECT_EQ(number, 0);
  int ann = Bot(5, "Builder", "Park", true);
  driver.FailNext("aw_object_add", AW_RC_NOT_AVAILABLE, ann);
  number = Add(ann, 0, 0, "x.rwx", &rc);
  EXPECT_EQ(rc, AW_RC_NOT_AVAILABLE);
  EXPECT_EQ(number, 0);
  Wait();
  EXPECT_THAT(g_objects, IsEmpty());
  EXPECT_TRUE(driver.Objects("Home", "Park").empty());
}

// The reason the callback would have carried is now the return value of aw_object_add. The refused
// request still gets a number, but only Ann's object is stored.
TEST_F(AwObjectsTest, WithoutTheResultCallbackTheCallItselfAnswers) {
  StartWithObjects(false);
  int ann = Bot(5, "Builder", "Park", true);
  int bob = Bot(6, "Visitor", "Park", true);
  int rc = -1;
  int number = Add(ann, 0, 0, "ok.rwx", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_GT(number, 0);
  number = Add(bob, 0, 0, "refused.rwx", &rc);
  EXPECT_EQ(rc, AW_RC_NO_BUILD_RIGHTS);
  EXPECT_GT(number, 0);
  EXPECT_EQ(driver.Objects("Home", "Park").size(), 1u);
}

TEST_F(AwObjectsTest, SectorAndCellSequencesCountChanges) {
  StartWithObjects();
  // Sector 0 holds the cells -4 .. 3; cell 4 is in sector 1.
  sim::SimObject a;
  // x = 500 is cell 0 in sector 0, and the copy at x = 4500 is cell 4 in sector 1. Placing them
  // through the driver moves each sector's sequence from 0 to 1.
  a.x = 500;
  a.z = 500;
  a.model = "a";
  driver.PlaceObject("Home", "Park", a);
  sim::SimObject b = a;
  b.x = 4500;
  driver.PlaceObject("Home", "Park", b);
  // The reference shows the live store, so the checks after the bot's add see its effect without
  // fetching it again.
  const sim::ObjectStore& store = driver.WorldObjects("Home", "Park");
  EXPECT_EQ(store.SectorSequence(0, 0), 1);
  EXPECT_EQ(store.SectorSequence(1, 0), 1);
  EXPECT_EQ(store.SectorSequence(-1, 0), 0) << "never changed";
  EXPECT_EQ(store.CellSequence(0, 0), 1);

  int ann = Bot(5, "Builder", "Park", true);
  Add(ann, -3500, 100, "c");  // cell -4: still sector 0
  Wait();
  // The add is the second change in sector 0. Cell -4 takes the sector's new number 2 rather than
  // a count of its own, which would be 1; that makes cells comparable within a sector.
  EXPECT_EQ(store.SectorSequence(0, 0), 2);
  EXPECT_EQ(store.CellSequence(-4, 0), 2);
  // The comparison is strict: since 1 only cell -4 with 2 qualifies, and since 0 cell 0 with 1
  // does as well. Sector 1 stands at 1, so nothing there is newer than 1.
  EXPECT_THAT(store.CellsChangedSince(0, 0, 1), ElementsAre(sim::GridKey{-4, 0}));
  EXPECT_THAT(store.CellsChangedSince(0, 0, 0), ElementsAre(sim::GridKey{-4, 0}, sim::GridKey{0, 0}));
  EXPECT_THAT(store.CellsChangedSince(1, 0, 1), IsEmpty());
}

TEST_F(AwObjectsTest, VisitorsBuildAndTheBotsHear) {
  StartWithObjects();
  int ann = Bot(5, "Builder", "Park", false);
  int guest = Visit("Park", "Guest", sim::VisitorKind::Citizen, 6);
  sim::SimObject object;
  object.x = 2000;
  object.z = 3000;
  object.model = "bench.rwx";
  int number = driver.VisitorBuild(guest, object);
  // A change gives the object a new number and is heard as a delete of the old one followed by an
  // add of the new one. The later delete therefore has to use the changed number.
  int changed = driver.VisitorChange(guest, number, object);
  driver.VisitorDelete(guest, changed);
  Wait();
  EXPECT_THAT(Heard(ann), ElementsAre("ev7 #" + std::to_string(number), "ev8 #" + std::to_string(number),
                                      "ev7 #" + std::to_string(changed), "ev8 #" + std::to_string(changed)));
  EXPECT_EQ(First(ann, "ev7")->session, guest);
  EXPECT_EQ(First(ann, "ev7")->owner, 6);
  // The object is already gone, and for a visitor the driver reports that by throwing instead of
  // by a reason code.
  EXPECT_THROW(driver.VisitorDelete(guest, changed), std::invalid_argument);
}

TEST_F(AwObjectsTest, AClickedObjectIsHeardByTheOthersWithItsRecord) {
  StartWithObjects();
  int ann = Bot(5, "Builder", "Park", true);
  int bob = Bot(6, "Watcher", "Park", true);
  int number = Add(ann, 2500, -500, "door.rwx");
  Wait();
  g_objects.clear();
  ASSERT_EQ(aw_instance_set(bob), 0);
  // The click names the object by number and position only. The rest of the record that Ann's
  // handler reads, such as the model, comes from the world.
  aw_int_set(AW_OBJECT_NUMBER, number);
  aw_int_set(AW_OBJECT_X, 2500);
  aw_int_set(AW_OBJECT_Z, -500);
  EXPECT_EQ(aw_object_click(), 0);
  Wait();
  EXPECT_THAT(Heard(bob), IsEmpty()) << "not the clicker";
  const ObjectHeard* click = First(ann, "ev18");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->session, SessionOf(bob));
  EXPECT_EQ(click->model, "door.rwx");
  EXPECT_EQ(click->cellX, 2);
  // z = -500 gives floor(-0.5) = -1, and x = 2500 gives cell 2.
  EXPECT_EQ(click->cellZ, -1);
  ASSERT_EQ(aw_instance_set(bob), 0);
  // No object has this number, and a click reports that directly as its return value rather than
  // through an answer.
  aw_int_set(AW_OBJECT_NUMBER, number + 100);
  aw_int_set(AW_OBJECT_X, 2500);
  aw_int_set(AW_OBJECT_Z, -500);
  EXPECT_EQ(aw_object_click(), AW_RC_NO_SUCH_OBJECT);
}

}  // namespace
}  // namespace aw_objects_test
}  // namespace awtest
