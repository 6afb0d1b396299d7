// The build queue against the simulated universe: rates per tick, change
// pairs, the booking of the world's answers, feeding from a collection, the
// list family and the request look-ups.
#include "world/mason.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/string_list.h"
#include "core/text.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_driver.h"
#include "world/propdump.h"
#include "world/rwx_collection.h"

namespace qv {
namespace mason_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The answers the test's queue booked: "ADD 3 rc 0" and so on.
struct Booked {
  std::string operation;
  int number = 0;
  int rc = 0;
  bool found = false;
  bool change = false;
  TqvRWX result, replaced;
};

TqvMason* g_mason = nullptr;
std::vector<std::unique_ptr<Booked>> g_booked;

void OnObjectResult(int rc) {
  auto b = std::make_unique<Booked>();
  b->number = aw_int(AW_OBJECT_NUMBER);
  b->rc = rc;
  if (g_mason) g_mason->ConfirmResult(rc, b->number, b->operation, b->found, b->change, &b->result, &b->replaced);
  g_booked.push_back(std::move(b));
}

std::unique_ptr<TqvRWX> Object(const std::string& model, std::int32_t ns = 1500, std::int32_t we = -2500,
                               std::int32_t owner = 0) {
  auto object = std::make_unique<TqvRWX>();
  object->SetNS(ns);
  object->SetWE(we);
  object->SetAltitude(20);
  object->SetYaw(900);
  object->SetModel(model);
  object->SetDescription("desc");
  object->SetAction("create color red");
  object->SetOwner(owner);
  return object;
}

class MasonTest : public ::testing::Test {
 protected:
  MasonTest() : clock_(EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope_(clock_) {
    driver_.AddUniverse("Home", "home.example", 6670);
    driver_.AddCitizen("Home", 5, "Ann", "pw");
    driver_.AddCitizen("Home", 6, "Bob", "pw");
    driver_.AddWorld("Home", "Park", {5});
    g_booked.clear();
    g_mason = &mason_;
    EXPECT_EQ(aw_init(41), 0);
    EXPECT_EQ(aw_callback_set(AW_CALLBACK_OBJECT_RESULT, OnObjectResult), 0);
    mason_.Instance = Connect(5, "Builder");
    mason_.Citizen = 5;
    mason_.SetWorld("Park");
    mason_.OnResult = [this](std::int32_t, std::int32_t, std::int32_t number, std::int32_t tag, int rc,
                             const std::string& word) {
      // The result hook comes before the object is filed.
      results_.push_back(word + " " + std::to_string(number) + " rc " + std::to_string(rc) + " unconfirmed " +
                         std::to_string(mason_.CountAddUnconfirmed() + mason_.CountDeleteUnconfirmed()));
      tags_.push_back(tag);
    };
  }

  ~MasonTest() override {
    g_mason = nullptr;
    g_booked.clear();
    aw_term();
  }

  void TearDown() override {
    for (const std::string& v : driver_.Violations()) ADD_FAILURE() << "SDK violation: " << v;
  }

  // Logged in (login and entry answer at once without their callbacks) and in Park.
  static int Connect(int citizen, const std::string& name) {
    int instance = 0;
    EXPECT_EQ(aw_create("home.example", 6670, &instance), 0);
    EXPECT_EQ(aw_instance_set(instance), 0);
    aw_int_set(AW_LOGIN_OWNER, citizen);
    aw_string_set(AW_LOGIN_PRIVILEGE_PASSWORD, "pw");
    aw_string_set(AW_LOGIN_APPLICATION, "test");
    aw_string_set(AW_LOGIN_NAME, name.c_str());
    EXPECT_EQ(aw_login(), 0);
    aw_bool_set(AW_ENTER_GLOBAL, 0);
    EXPECT_EQ(aw_enter("Park"), 0);
    return instance;
  }

  // One round as the service runs it: answers first, then the queue's step.
  void Round() {
    aw_wait(0);
    mason_.Tick();
    clock_.AdvanceMs(512);
  }

  // How many calls of that name each of `rounds` rounds made.
  std::vector<size_t> CallsPerRound(const std::string& name, int rounds) {
    std::vector<size_t> counts;
    for (int i = 0; i < rounds; ++i) {
      size_t before = driver_.Calls(name).size();
      Round();
      counts.push_back(driver_.Calls(name).size() - before);
    }
    return counts;
  }

  std::vector<std::string> Models(const std::string& call) {
    std::vector<std::string> models;
    for (const sim::CallRecord& c : driver_.Calls(call)) models.push_back(c.attrs.at(AW_OBJECT_MODEL).s);
    return models;
  }

  const TqvRWX& At(TqvMasonList list, int index) {
    return *dynamic_cast<const TqvRWX*>(mason_.List(list).Objects(index));
  }

  // An object of the world, added by the queue and confirmed.
  std::unique_ptr<TqvRWX> Built(const std::string& model) {
    auto object = Object(model);
    mason_.QueueAdd(*object);
    Round();
    Round();
    return At(mlAddSuccess, mason_.CountAddSuccess() - 1).Clone();
  }

  ManualClock clock_;
  ScopedClock scope_;
  sim::Driver driver_;
  TqvMason mason_;
  std::vector<std::string> results_;
  std::vector<std::int32_t> tags_;
};

TEST_F(MasonTest, AddsLeaveAtTheRatePerTickInQueueOrder) {
  struct Row {
    int rate;
    int queued;
    std::vector<size_t> perTick;
  };
  for (const Row& row : {Row{10, 25, {10, 10, 5, 0}}, Row{0, 3, {1, 1, 1, 0}}, Row{3, 7, {3, 3, 1, 0}}}) {
    SCOPED_TRACE("rate " + std::to_string(row.rate));
    mason_.BuildRate = row.rate;
    size_t before = driver_.Calls("aw_object_add").size();
    std::vector<std::string> expected;
    for (int i = 0; i < row.queued; ++i) {
      std::string model = "r" + std::to_string(row.rate) + "_" + std::to_string(100 + i) + ".rwx";
      expected.push_back(model);
      EXPECT_TRUE(mason_.QueueAdd(*Object(model)));
    }
    EXPECT_EQ(CallsPerRound("aw_object_add", 4), row.perTick);
    std::vector<std::string> models = Models("aw_object_add");
    EXPECT_EQ(std::vector<std::string>(models.begin() + static_cast<long>(before), models.end()), expected);
  }
  EXPECT_EQ(mason_.CountAddSuccess(), 35);
  EXPECT_EQ(mason_.CountAddUnconfirmed(), 0);
  EXPECT_EQ(driver_.Objects("Home", "Park").size(), 35u);
}

TEST_F(MasonTest, AFullAddBudgetHoldsTheDeletesForTheNextTick) {
  auto wall = Built("wall.rwx");
  auto door = Built("door.rwx");
  for (int i = 0; i < 10; ++i) mason_.QueueAdd(*Object("a" + std::to_string(i)));
  mason_.QueueDelete(*wall);
  mason_.QueueDelete(*door);
  size_t deletes = driver_.Calls("aw_object_delete").size();
  EXPECT_EQ(CallsPerRound("aw_object_add", 1), std::vector<size_t>{10});
  EXPECT_EQ(driver_.Calls("aw_object_delete").size(), deletes);
  EXPECT_EQ(mason_.CountToDo(), 2);
  EXPECT_EQ(CallsPerRound("aw_object_delete", 1), std::vector<size_t>{2});
}

// A change pair deletes one object and adds one: it takes one from each
// budget, so a long queue of changes leaves a few a tick, in queue order.
TEST_F(MasonTest, ChangePairsKeepToBothBudgetsPerTick) {
  struct Row {
    int buildRate, deleteRate, changes;
    std::vector<size_t> perTick;
  };
  std::vector<std::unique_ptr<TqvRWX>> built;
  for (int i = 0; i < 8; ++i) built.push_back(Built("b" + std::to_string(i) + ".rwx"));
  for (const Row& row : {Row{10, 3, 8, {3, 3, 2, 0}}, Row{2, 10, 5, {2, 2, 1, 0}}, Row{0, 0, 3, {1, 1, 1, 0}},
                         Row{4, 4, 8, {4, 4, 0, 0}}}) {
    SCOPED_TRACE("rates " + std::to_string(row.buildRate) + "/" + std::to_string(row.deleteRate));
    mason_.BuildRate = row.buildRate;
    mason_.DeleteRate = row.deleteRate;
    const size_t before = driver_.Calls("aw_object_change").size();
    std::vector<std::string> expected;
    for (int i = 0; i < row.changes; ++i) {
      auto changed = built[static_cast<size_t>(i)]->Clone();
      changed->SetModel("c" + std::to_string(row.buildRate) + "_" + std::to_string(i) + ".rwx");
      expected.push_back(changed->GetModel());
      ASSERT_TRUE(mason_.QueueChange(*built[static_cast<size_t>(i)], *changed));
    }
    EXPECT_EQ(CallsPerRound("aw_object_change", 4), row.perTick);
    std::vector<std::string> models = Models("aw_object_change");
    EXPECT_EQ(std::vector<std::string>(models.begin() + static_cast<long>(before), models.end()), expected);
    EXPECT_EQ(mason_.CountToDo(), 0);
  }
  // Changes, adds and deletes share the budgets in queue order.
  mason_.BuildRate = 2;
  mason_.DeleteRate = 2;
  auto changed = built[0]->Clone();
  changed->SetModel("shared.rwx");
  mason_.QueueChange(*built[0], *changed);
  mason_.QueueDelete(*built[1]);
  mason_.QueueAdd(*Object("late.rwx"));
  EXPECT_EQ(CallsPerRound("aw_object_delete", 1), std::vector<size_t>{1});
  EXPECT_EQ(Models("aw_object_change").back(), "shared.rwx");
  EXPECT_EQ(mason_.CountToDo(), 1) << "the delete budget was spent: the add waits";
  EXPECT_EQ(CallsPerRound("aw_object_add", 1), std::vector<size_t>{1});
}

TEST_F(MasonTest, AChangeIsSentAsItsPairAndTakesItsShareOfTheBudget) {
  auto old = Built("old.rwx");
  mason_.BuildRate = 1;
  auto changed = Object("new.rwx", 1600, -2400, 77);
  EXPECT_TRUE(mason_.QueueChange(*old, *changed));
  mason_.QueueAdd(*Object("after1.rwx"));
  mason_.QueueAdd(*Object("after2.rwx"));
  EXPECT_EQ(mason_.CountToDo(), 4);
  Round();
  std::vector<sim::CallRecord> changes = driver_.Calls("aw_object_change");
  ASSERT_EQ(changes.size(), 1u);
  const sim::AttrMap& a = changes[0].attrs;
  EXPECT_EQ(a.at(AW_OBJECT_OLD_NUMBER).i, old->GetNumber());
  EXPECT_EQ(a.at(AW_OBJECT_OLD_Z).i, 1500);
  EXPECT_EQ(a.at(AW_OBJECT_OLD_X).i, -2500);
  EXPECT_EQ(a.at(AW_OBJECT_Z).i, 1600);
  EXPECT_EQ(a.at(AW_OBJECT_MODEL).s, "new.rwx");
  EXPECT_EQ(a.at(AW_OBJECT_OWNER).i, 5) << "a change makes the bot the owner";
  EXPECT_THAT(Models("aw_object_add"), ElementsAre("old.rwx")) << "the pair used the tick's one add";
  EXPECT_EQ(mason_.CountToDo(), 2);
  Round();
  EXPECT_THAT(Models("aw_object_add"), ElementsAre("old.rwx", "after1.rwx"));
  Round();
  Round();

  // Booked: the new object in AddSuccess, the replaced one in DeleteSuccess.
  const Booked& answer = *g_booked.back();
  EXPECT_EQ(g_booked.size(), 4u);  // old add, change, after1, after2
  const Booked* change = nullptr;
  for (const auto& b : g_booked)
    if (b->operation == "CHA") change = b.get();
  ASSERT_NE(change, nullptr);
  EXPECT_TRUE(change->found);
  EXPECT_TRUE(change->change);
  EXPECT_EQ(change->result.GetModel(), "new.rwx");
  EXPECT_EQ(change->result.GetMasonOp(), "CHA");
  EXPECT_EQ(change->replaced.GetModel(), "old.rwx");
  EXPECT_EQ(change->replaced.GetMasonOp(), "SUX") << "the old object was this queue's own success";
  EXPECT_EQ(answer.operation, "ADD");
  EXPECT_EQ(mason_.CountDeleteSuccess(), 1);
  EXPECT_EQ(At(mlDeleteSuccess, 0).GetModel(), "old.rwx");
  EXPECT_EQ(mason_.CountAddSuccess(), 3);  // new, after1, after2
  std::vector<sim::SimObject> world = driver_.Objects("Home", "Park");
  ASSERT_EQ(world.size(), 3u);
  EXPECT_EQ(world[0].model, "new.rwx");
}

TEST_F(MasonTest, AChangeKeepingTheOwnerSendsTheObjectsOwner) {
  auto old = Built("old.rwx");
  auto changed = Object("kept.rwx", 1500, -2500, 77);
  mason_.QueueChangeKeepOwner(*old, *changed);
  Round();
  ASSERT_EQ(driver_.Calls("aw_object_change").size(), 1u);
  EXPECT_EQ(driver_.Calls("aw_object_change")[0].attrs.at(AW_OBJECT_OWNER).i, 77);
  Round();
  EXPECT_EQ(At(mlAddSuccess, 0).GetMasonOp(), "CED");
  EXPECT_EQ(driver_.Objects("Home", "Park")[0].owner, 77);
}

TEST_F(MasonTest, ANewHalfWithoutItsOldHalfWaitsAndBlocksNothing) {
  auto old = Built("old.rwx");
  auto changed = Object("new.rwx");
  mason_.QueueChange(*old, *changed);
  EXPECT_EQ(mason_.ForEachByRequest("", "", "", false, false, false, nullptr), 0) << "no test switched on";
  // Dropping the old half (the look-up removes it) orphans the new half.
  old->SetRequestSource("DB");
  mason_.ClearToDo();
  mason_.QueueChange(*old, *changed);
  int removed = mason_.ForEachByRequest("DB", "", "", true, false, false,
                                        [](int list, TqvRWX&, bool& remove) { remove = list == mlToDo; });
  EXPECT_EQ(removed, 1);  // only the old half carries the source
  mason_.QueueAdd(*Object("later.rwx"));
  Round();
  Round();
  EXPECT_EQ(mason_.CountToDo(), 1) << "the new half stays until cleared";
  EXPECT_THAT(Models("aw_object_add"), ElementsAre("old.rwx", "later.rwx"));
  EXPECT_TRUE(driver_.Calls("aw_object_change").empty());
  EXPECT_EQ(mason_.ClearToDo(), 1);
}

TEST_F(MasonTest, TheWorldsAnswersFillTheSuccessAndFailureLists) {
  mason_.QueueAdd(*Object("ok.rwx"));
  Round();
  driver_.RefuseNextObject(AW_RC_NO_BUILD_RIGHTS);
  mason_.QueueAdd(*Object("refused.rwx"));
  Round();
  Round();
  EXPECT_EQ(mason_.CountAddSuccess(), 1);
  ASSERT_EQ(mason_.CountAddFailed(), 1);
  const TqvRWX& failed = At(mlAddFailed, 0);
  EXPECT_EQ(failed.GetModel(), "refused.rwx");
  EXPECT_EQ(failed.GetResultCode(), AW_RC_NO_BUILD_RIGHTS);
  EXPECT_EQ(failed.GetOwner(), 5);
  EXPECT_EQ(mason_.CountAddUnconfirmed(), 0);
  ASSERT_EQ(g_booked.size(), 2u);
  EXPECT_EQ(g_booked[1]->operation, "ADD");
  EXPECT_EQ(g_booked[1]->rc, AW_RC_NO_BUILD_RIGHTS);
  // The hook heard both at once, before either was filed.
  // The hook heard both at once (the refusal comes later), before either was filed.
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_THAT(results_[0], ::testing::EndsWith("rc 0 unconfirmed 0"));
  EXPECT_THAT(results_[1], ::testing::EndsWith("rc 0 unconfirmed 0")) << "ok.rwx was answered by then";
}

TEST_F(MasonTest, ARequestRefusedAtOnceIsBookedAsFailedAtOnce) {
  driver_.FailNext("aw_object_add", AW_RC_NOT_AVAILABLE);
  mason_.QueueAdd(*Object("never.rwx"));
  TqvRWX ghost;  // never built: the delete's answer names no object
  ghost.SetNS(1000);
  ghost.SetNumber(4242);
  driver_.FailNext("aw_object_delete", AW_RC_WORLD_NOT_SET);
  mason_.QueueDelete(ghost);
  Round();
  EXPECT_EQ(mason_.CountAddUnconfirmed(), 0) << "no answer will ever come for it";
  ASSERT_EQ(mason_.CountAddFailed(), 1);
  EXPECT_EQ(At(mlAddFailed, 0).GetResultCode(), AW_RC_NOT_AVAILABLE);
  EXPECT_EQ(mason_.CountDeleteUnconfirmed(), 0);
  ASSERT_EQ(mason_.CountDeleteFailed(), 1);
  EXPECT_EQ(At(mlDeleteFailed, 0).GetResultCode(), AW_RC_WORLD_NOT_SET);
  EXPECT_THAT(results_, ElementsAre("ADD 0 rc 474 unconfirmed 0", "DEL 4242 rc 73 unconfirmed 0"));

  // An instance that cannot be made current: no call is made for another bot.
  mason_.Instance = 999;
  size_t calls = driver_.Calls("aw_object_add").size();
  mason_.QueueAdd(*Object("elsewhere.rwx"));
  Round();
  EXPECT_EQ(driver_.Calls("aw_object_add").size(), calls);
  EXPECT_EQ(mason_.CountAddFailed(), 2);
  EXPECT_EQ(At(mlAddFailed, 1).GetResultCode(), AW_RC_INVALID_INSTANCE);
}

TEST_F(MasonTest, DeletingAConfirmedAddMovesTheObjectThroughTheDeleteLists) {
  auto wall = Built("wall.rwx");
  ASSERT_EQ(mason_.CountAddSuccess(), 1);
  EXPECT_TRUE(mason_.DeleteAddSuccess(0));
  EXPECT_FALSE(mason_.DeleteAddSuccess(1));
  EXPECT_EQ(mason_.CountAddSuccess(), 1) << "listed until the delete is sent";
  mason_.Tick();  // sent, not yet answered
  EXPECT_EQ(mason_.CountAddSuccess(), 0);
  ASSERT_EQ(mason_.CountDeleteUnconfirmed(), 1);
  EXPECT_EQ(At(mlDeleteUnconfirmed, 0).GetMasonOp(), "SUX");
  Round();
  ASSERT_EQ(mason_.CountDeleteSuccess(), 1);
  EXPECT_EQ(At(mlDeleteSuccess, 0).GetNumber(), wall->GetNumber());
  EXPECT_EQ(g_booked.back()->operation, "DEL");
  EXPECT_TRUE(driver_.Objects("Home", "Park").empty());

  // A delete of an object this queue never added goes out as a copy.
  auto other = Built("other.rwx");
  mason_.ClearAddSuccess();
  mason_.QueueDelete(*other);
  mason_.Tick();
  EXPECT_EQ(At(mlDeleteUnconfirmed, 0).GetMasonOp(), "DEL");
  EXPECT_EQ(tags_.back(), other->GetNumber()) << "a delete's tag is its number";
}

TEST_F(MasonTest, ACollectionIsFedTenTenAndFiveAtLeastASecondApart) {
  TqvRWXCollection project;
  for (int i = 0; i < 25; ++i) {
    auto object = Object("p" + std::to_string(10 + i) + ".rwx", 1000 * i, 0, 5);
    object->SetNumber(i + 1);
    ASSERT_TRUE(project.AddCopy(object.get()));
  }
  EXPECT_FALSE(mason_.StartBuildFromCollection(0, -1, false, &project));
  EXPECT_FALSE(mason_.StartBuildFromCollection(0, 0, false, nullptr));
  ASSERT_TRUE(mason_.StartBuildFromCollection(0, 0, false, &project));
  EXPECT_FALSE(mason_.StartDeleteFromCollection(0, -1, &project)) << "one source for both kinds";
  EXPECT_EQ(mason_.BuildRemaining, 25);
  std::vector<size_t> perTick = CallsPerRound("aw_object_add", 7);  // ticks 512 ms apart
  EXPECT_EQ(perTick, (std::vector<size_t>{10, 0, 10, 0, 5, 0, 0}));
  EXPECT_EQ(project.Count(), 0);
  EXPECT_FALSE(mason_.Building);
  EXPECT_FALSE(mason_.IsBusy());
  // In key order, each with a fresh tag.
  std::vector<std::string> models = Models("aw_object_add");
  EXPECT_EQ(models.front(), "p10.rwx");
  EXPECT_EQ(models.back(), "p34.rwx");
  for (std::int32_t tag : tags_) EXPECT_GE(tag, 1);
  EXPECT_EQ(mason_.CountAddSuccess(), 25);
}

TEST_F(MasonTest, LoadModeKeepsOwnerAndTimestamp) {
  TqvRWXCollection project;
  auto object = Object("old.rwx", 0, 0, 77);
  object->SetTimestamp(1000000);
  project.AddCopy(object.get());
  ASSERT_TRUE(mason_.StartBuildFromCollection(3, 1, true, &project));
  EXPECT_EQ(mason_.BuildRate, 3) << "a rate above 0 replaces the build rate";
  Round();
  ASSERT_EQ(driver_.Calls("aw_object_load").size(), 1u);
  EXPECT_EQ(driver_.Calls("aw_object_load")[0].attrs.at(AW_OBJECT_OWNER).i, 77);
  EXPECT_EQ(driver_.Calls("aw_object_load")[0].attrs.at(AW_OBJECT_BUILD_TIMESTAMP).i, 1000000);
  EXPECT_EQ(results_.size(), 1u);
  EXPECT_EQ(results_[0].substr(0, 4), "ADD ") << "a load reports as an add";
  Round();
  ASSERT_EQ(mason_.CountAddSuccess(), 1);
  EXPECT_EQ(At(mlAddSuccess, 0).GetMasonOp(), "LOA");
  EXPECT_EQ(driver_.Objects("Home", "Park")[0].owner, 77);
}

TEST_F(MasonTest, DeletingByOwnerStopsWhenNoObjectOfThatOwnerIsLeft) {
  TqvRWXCollection project;
  int number = 1;
  for (int owner : {104, 105, 104, 105, 104}) {
    auto object = Object("o" + std::to_string(number) + ".rwx", 1000 * number, 0, owner);
    object->SetNumber(number++);
    project.AddCopy(object.get());
  }
  ASSERT_TRUE(mason_.StartDeleteFromCollection(0, 104, &project));
  EXPECT_EQ(mason_.DeleteRemaining, 5);
  mason_.Tick();
  EXPECT_FALSE(mason_.Deleting);
  EXPECT_EQ(project.Count(), 2);
  for (int i = 0; i < project.Count(); ++i) EXPECT_EQ(project.GetObject(i)->GetOwner(), 105);
  EXPECT_EQ(driver_.Calls("aw_object_delete").size(), 3u);
  EXPECT_EQ(mason_.StopDeleteFromCollection(), 0) << "already detached";
}

TEST_F(MasonTest, AClockThatWentBackDoesNotHoldTheFeed) {
  TqvRWXCollection project;
  for (int i = 0; i < 30; ++i) project.AddCopy(Object("c" + std::to_string(i), 1000 * i).get());
  ASSERT_TRUE(mason_.StartBuildFromCollection(10, 0, false, &project));
  mason_.Tick();
  EXPECT_EQ(project.Count(), 20);
  clock_.SetUtc(clock_.UtcNow() - 1.0 / 24);  // an hour back
  mason_.Tick();
  EXPECT_EQ(project.Count(), 10);
  mason_.Tick();  // now the second has not passed
  EXPECT_EQ(project.Count(), 10);
}

TEST_F(MasonTest, AFullQueueRefusesAndSaysSoOnce) {
  std::vector<std::string> notes;
  mason_.OnNote = [&](const std::string& text) { notes.push_back(text); };
  mason_.MaxToDo = 3;
  auto object = Object("x.rwx");
  EXPECT_TRUE(mason_.QueueAdd(*object));
  EXPECT_TRUE(mason_.QueueAdd(*object));
  EXPECT_FALSE(mason_.QueueChange(*object, *object)) << "a pair goes in whole or not at all";
  EXPECT_TRUE(mason_.QueueAdd(*object));
  EXPECT_FALSE(mason_.QueueAdd(*object));
  EXPECT_FALSE(mason_.QueueDelete(*object));
  EXPECT_EQ(mason_.CountToDo(), 3);
  EXPECT_THAT(notes, ElementsAre("build queue full (3 requests waiting): further requests are refused"));
  Round();
  EXPECT_TRUE(mason_.QueueAdd(*object));
}

// Deleting every object built queues as many deletes as the queue has room
// for; the rest stay listed, and how many is said, not passed over.
TEST_F(MasonTest, DeletingAllSaysHowManyTheFullQueueLeft) {
  const struct {
    int maxToDo;
    int left;
  } cases[] = {{100, 0}, {3, 1}, {1, 3}};
  Built("a.rwx");
  Built("b.rwx");
  Built("c.rwx");
  ASSERT_EQ(mason_.CountAddSuccess(), 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxToDo);
    std::vector<std::string> notes;
    mason_.OnNote = [&](const std::string& text) { notes.push_back(text); };
    mason_.ClearToDo();
    auto other = Object("waiting.rwx");
    ASSERT_TRUE(mason_.QueueAdd(*other));  // one request already waits
    mason_.MaxToDo = c.maxToDo;
    EXPECT_EQ(mason_.DeleteAllAddSuccess(), c.left);
    EXPECT_EQ(mason_.CountToDo(), std::min(c.maxToDo, 4));
    EXPECT_EQ(mason_.CountAddSuccess(), 3) << "listed until the deletes are sent";
    if (c.left == 0)
      EXPECT_THAT(notes, ::testing::IsEmpty());
    else
      EXPECT_THAT(notes, ElementsAre("delete all: " + std::to_string(c.left) +
                                     " of 3 objects built are not deleted, the build queue being full (" +
                                     std::to_string(c.maxToDo) + " requests waiting); they stay listed"));
  }
}

// An object whose delete already waits is not queued again, however the
// second delete is asked for: a second request would fail at the world and
// be said as a failed delete. Once the queue is cleared, it may be asked anew.
TEST_F(MasonTest, AnObjectWhoseDeleteWaitsIsNotQueuedAgain) {
  const struct {
    std::vector<std::string> steps;
    int maxToDo;
    int queued;  // deletes waiting after the steps
    int kept;    // objects still built after the sends
  } cases[] = {
      {{"all", "all"}, 100, 3, 0},          {{"last", "last"}, 100, 1, 2}, {{"all", "last"}, 100, 3, 0},
      {{"copy", "all", "copy"}, 100, 3, 0}, {{"all", "clear", "all"}, 100, 3, 0},
      {{"all", "feed"}, 100, 3, 0},  // the feed meets them in the next tick
      {{"all", "all"}, 3, 3, 0},     // the second asking needs no room
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps) + " max " + std::to_string(c.maxToDo));
    std::vector<std::string> notes;
    mason_.OnNote = [&](const std::string& text) { notes.push_back(text); };
    mason_.MaxToDo = c.maxToDo;
    TqvRWXCollection project;
    Built("a.rwx");
    auto b = Built("b.rwx");
    Built("c.rwx");
    ASSERT_EQ(mason_.CountAddSuccess(), 3);
    results_.clear();
    const size_t sent = driver_.Calls("aw_object_delete").size();
    for (const std::string& step : c.steps) {
      if (step == "all") {
        EXPECT_EQ(mason_.DeleteAllAddSuccess(), 0);
      } else if (step == "last") {
        EXPECT_TRUE(mason_.DeleteAddSuccess(mason_.CountAddSuccess() - 1));
      } else if (step == "copy") {
        EXPECT_TRUE(mason_.QueueDelete(*b));
      } else if (step == "feed") {
        mason_.CopyAddSuccessTo(&project);
        EXPECT_TRUE(mason_.StartDeleteFromCollection(100, -1, &project));
      } else {
        mason_.ClearToDo();
      }
    }
    EXPECT_EQ(mason_.CountToDo(), c.queued);
    Round();
    Round();
    EXPECT_EQ(driver_.Calls("aw_object_delete").size() - sent, static_cast<size_t>(c.queued));
    EXPECT_EQ(mason_.CountDeleteFailed(), 0);
    EXPECT_EQ(mason_.CountDeleteSuccess(), c.queued);
    EXPECT_EQ(mason_.CountAddSuccess(), c.kept);
    for (const std::string& r : results_) EXPECT_THAT(r, ::testing::HasSubstr(" rc 0 "));
    EXPECT_THAT(notes, ::testing::IsEmpty());
    EXPECT_FALSE(mason_.IsBusy());
    mason_.ClearAddSuccess();
    mason_.ClearDeleteSuccess();
    mason_.ClearDeleteFailed();
  }
}

// A delete and a change of one object cannot both succeed: whichever goes
// second finds the object gone. The delete wins, in whichever order they
// were asked for, and each change dropped is said; a delete of an object
// whose delete or change was sent is not sent again until the world answered.
TEST_F(MasonTest, ADeleteAndAChangeOfOneObjectAreNeverBothSent) {
  const struct {
    std::vector<std::string> steps;
    int deletes, changes;  // calls made
    int failed;            // deletes and changes the world refused
    int notes;
    std::vector<std::string> left;  // the models in the world after
  } cases[] = {
      {{"change", "delete"}, 1, 0, 0, 1, {}},
      {{"delete", "change"}, 1, 0, 0, 1, {}},
      {{"change", "keep", "all"}, 1, 0, 0, 2, {}},
      {{"delete", "tick", "delete"}, 1, 0, 0, 0, {}},
      {{"change", "tick", "delete", "change"}, 0, 2, 2, 0, {"y.rwx"}},  // the second change fails at the world
      {{"delete", "tick", "answer", "delete"}, 2, 0, 1, 0, {}},         // answered: asked anew
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    std::set<int> before;
    for (const sim::SimObject& o : driver_.Objects("Home", "Park")) before.insert(o.number);
    mason_.ClearAddSuccess();
    mason_.ClearAddFailed();
    mason_.ClearDeleteSuccess();
    mason_.ClearDeleteFailed();
    std::vector<std::string> notes;
    mason_.OnNote = [&](const std::string& text) { notes.push_back(text); };
    auto x = Built("x.rwx");
    const size_t deletes = driver_.Calls("aw_object_delete").size();
    const size_t changes = driver_.Calls("aw_object_change").size();
    for (const std::string& step : c.steps) {
      if (step == "change" || step == "keep") {
        auto y = Object("y.rwx", 1600, -2400);
        const bool queued = step == "change" ? mason_.QueueChange(*x, *y) : mason_.QueueChangeKeepOwner(*x, *y);
        EXPECT_EQ(queued, notes.empty());
      } else if (step == "delete") {
        EXPECT_TRUE(mason_.QueueDelete(*x));
      } else if (step == "all") {
        EXPECT_EQ(mason_.DeleteAllAddSuccess(), 0);
      } else if (step == "tick") {
        mason_.Tick();
      } else {
        aw_wait(0);
      }
    }
    for (int i = 0; i < 3; ++i) Round();
    EXPECT_EQ(driver_.Calls("aw_object_delete").size() - deletes, static_cast<size_t>(c.deletes));
    EXPECT_EQ(driver_.Calls("aw_object_change").size() - changes, static_cast<size_t>(c.changes));
    EXPECT_EQ(mason_.CountDeleteFailed() + mason_.CountAddFailed(), c.failed);
    EXPECT_EQ(mason_.CountToDo() + mason_.CountDeleteUnconfirmed() + mason_.CountAddUnconfirmed(), 0);
    EXPECT_EQ(notes.size(), static_cast<size_t>(c.notes));
    for (const std::string& note : notes)
      EXPECT_EQ(note, "build queue: the change of object " + x->GetKey() + " to \"y.rwx\" is dropped, as a delete of "
                      "that object " + (c.steps[0] == "delete" ? "waits" : "was asked for"));
    std::vector<std::string> left;
    for (const sim::SimObject& o : driver_.Objects("Home", "Park"))
      if (before.count(o.number) == 0) left.push_back(o.model);
    EXPECT_EQ(left, c.left);
  }
}

// A bot that builds all day without clearing its lists keeps the newest
// entries of each, said once per list until it has room again.
TEST_F(MasonTest, EachResultListKeepsItsNewestEntriesAndSaysSoOnce) {
  std::vector<std::string> notes;
  mason_.OnNote = [&](const std::string& text) { notes.push_back(text); };
  const int kBound = 3, kMade = 5;
  // Objects of the world this queue added, to be deleted.
  auto built = [this](const std::string& name) {
    std::vector<std::unique_ptr<TqvRWX>> objects;
    for (int i = 0; i < kMade; ++i) objects.push_back(Built(name + std::to_string(i)));
    return objects;
  };
  struct Row {
    TqvMasonList list;
    std::string name;
    // Files kMade entries, models name0 .. name4, in the list (the bound set before).
    std::function<void(const std::string&)> fill;
  };
  const std::vector<Row> rows = {
      {mlAddSuccess, "AddSuccess",
       [&](const std::string& name) {
         // One a round, so AddUnconfirmed never passes its bound.
         mason_.BuildRate = 1;
         for (int i = 0; i < kMade; ++i) mason_.QueueAdd(*Object(name + std::to_string(i)));
         for (int i = 0; i <= kMade; ++i) Round();
       }},
      {mlAddUnconfirmed, "AddUnconfirmed",
       [&](const std::string& name) {
         for (int i = 0; i < kMade; ++i) mason_.QueueAdd(*Object(name + std::to_string(i)));
         mason_.Tick();  // the world does not answer
       }},
      {mlAddFailed, "AddFailed",
       [&](const std::string& name) {
         for (int i = 0; i < kMade; ++i) {
           driver_.FailNext("aw_object_add", AW_RC_NOT_AVAILABLE);
           mason_.QueueAdd(*Object(name + std::to_string(i)));
           mason_.Tick();
         }
       }},
      {mlDeleteSuccess, "DeleteSuccess",
       [&](const std::string& name) {
         mason_.MaxListed = TqvMason::kMaxListed;
         auto objects = built(name);
         mason_.MaxListed = kBound;
         mason_.DeleteRate = 1;
         for (auto& object : objects) mason_.QueueDelete(*object);
         for (int i = 0; i <= kMade; ++i) Round();
       }},
      {mlDeleteUnconfirmed, "DeleteUnconfirmed",
       [&](const std::string& name) {
         mason_.MaxListed = TqvMason::kMaxListed;
         auto objects = built(name);
         mason_.MaxListed = kBound;
         for (auto& object : objects) mason_.QueueDelete(*object);
         mason_.Tick();
       }},
      {mlDeleteFailed, "DeleteFailed",
       [&](const std::string& name) {
         for (int i = 0; i < kMade; ++i) {
           auto ghost = Object(name + std::to_string(i));
           ghost->SetNumber(4000 + i);
           driver_.FailNext("aw_object_delete", AW_RC_WORLD_NOT_SET);
           mason_.QueueDelete(*ghost);
           mason_.Tick();
         }
       }},
  };
  for (const Row& row : rows) {
    aw_wait(0);  // the answers a row before left
    for (int list = mlToDo; list <= mlAddFailed; ++list) mason_.Clear(static_cast<TqvMasonList>(list));
    notes.clear();
    mason_.MaxListed = kBound;
    mason_.BuildRate = mason_.DeleteRate = 10;
    const std::string name = row.name;
    row.fill(name);
    ASSERT_EQ(mason_.Count(row.list), kBound) << row.name;
    for (int i = 0; i < kBound; ++i)
      EXPECT_EQ(At(row.list, i).GetModel(), name + std::to_string(kMade - kBound + i)) << row.name;
    EXPECT_THAT(notes, ElementsAre("build queue's " + row.name + " list holds 3 entries: its oldest are dropped "
                                   "to make room for new ones"));
  }

  // Answers to dropped requests book nothing; the kept ones are booked as ever.
  aw_wait(0);
  for (int list = mlToDo; list <= mlAddFailed; ++list) mason_.Clear(static_cast<TqvMasonList>(list));
  g_booked.clear();
  mason_.BuildRate = mason_.DeleteRate = 10;
  mason_.MaxListed = 5;
  for (int i = 0; i < 7; ++i) mason_.QueueAdd(*Object("late" + std::to_string(i)));
  mason_.Tick();
  ASSERT_EQ(mason_.CountAddUnconfirmed(), 5);
  aw_wait(0);
  ASSERT_EQ(g_booked.size(), 7u);
  EXPECT_FALSE(g_booked[0]->found);
  EXPECT_EQ(g_booked[0]->operation, "NA");
  EXPECT_TRUE(g_booked[2]->found);
  ASSERT_EQ(mason_.CountAddSuccess(), 5);
  EXPECT_EQ(At(mlAddSuccess, 0).GetModel(), "late2");

  // One line while the drops go on; again only after the list had room.
  auto successNotes = [&] {
    return std::count_if(notes.begin(), notes.end(),
                         [](const std::string& n) { return n.find(" AddSuccess list ") != std::string::npos; });
  };
  mason_.BuildRate = 1;
  for (int i = 0; i < 3; ++i) mason_.QueueAdd(*Object("more" + std::to_string(i)));
  for (int i = 0; i < 4; ++i) Round();
  EXPECT_EQ(mason_.CountAddSuccess(), 5);
  EXPECT_EQ(At(mlAddSuccess, 4).GetModel(), "more2");
  EXPECT_EQ(successNotes(), 1);
  mason_.ClearAddSuccess();
  for (int i = 0; i < 6; ++i) mason_.QueueAdd(*Object("again" + std::to_string(i)));
  for (int i = 0; i < 7; ++i) Round();
  EXPECT_EQ(successNotes(), 2);
}

TEST_F(MasonTest, CountingEmptyListsAndEnteringWorldsKeepPreviousWorld) {
  struct Row {
    bool listsHoldSomething;
    std::string from, to, previous;
  };
  for (const Row& row : {Row{false, "Park", "Lake", ""}, Row{true, "Park", "Lake", "Park"},
                         Row{true, "Park", "park", ""}, Row{true, "Lake", "Park", "Lake"}}) {
    mason_.ClearToDo();
    mason_.World = row.from;
    mason_.PreviousWorld = "Lake";  // from an earlier move
    if (row.listsHoldSomething) mason_.QueueAdd(*Object("w.rwx"));
    mason_.SetWorld(row.to);
    EXPECT_EQ(mason_.PreviousWorld, row.previous) << row.from << " -> " << row.to;
    EXPECT_EQ(mason_.World, row.to);
  }
  mason_.PreviousWorld = "Lake";
  mason_.CountAddSuccess();
  EXPECT_EQ(mason_.PreviousWorld, "Lake") << "ToDo still holds an entry";
  mason_.ClearToDo();
  mason_.CountAddSuccess();
  EXPECT_EQ(mason_.PreviousWorld, "") << "all seven empty";
}

TEST_F(MasonTest, TagsAreNewForEveryRequestAndGoToTheCallersObject) {
  auto object = Object("tagged.rwx");
  mason_.QueueAdd(*object);
  const std::int32_t first = object->BuildTag;
  mason_.QueueAdd(*object);
  EXPECT_NE(object->BuildTag, first);
  EXPECT_GE(first, 1);
  Round();
  EXPECT_THAT(tags_, ElementsAre(first, object->BuildTag));
}

TEST_F(MasonTest, ListsAreWrittenCopiedCountedAndReleased) {
  Built("one.rwx");
  Built("two.rwx");
  mason_.QueueAdd(*Object("waiting.rwx"));
  TStringList dump;
  mason_.WriteAddSuccessPropdump(&dump, 5, 0, "");
  ASSERT_GE(dump.Count(), 3);
  EXPECT_EQ(dump[0], kPropdumpHeaderExt1999);
  EXPECT_NE(dump[dump.Count() - 1].find("two.rwx"), std::string::npos);
  mason_.WriteAddSuccessPropdump(nullptr, 5, 0, "");  // nothing, and no crash
  TStringList list;
  mason_.WriteToDoList(list, "Queue");
  EXPECT_GE(list.IndexOf("#Title= Queue"), 0);
  EXPECT_GE(list.IndexOf("#World= Park"), 0);
  EXPECT_NE(list.Text().find("waiting.rwx"), std::string::npos);
  TqvRWXCollection copy;
  mason_.CopyAddSuccessTo(&copy);
  mason_.CopyAddSuccessTo(nullptr);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_TRUE(mason_.ReleaseAddSuccess(0));
  EXPECT_FALSE(mason_.ReleaseAddSuccess(5));
  EXPECT_FALSE(mason_.ReleaseAddFailed(0));
  EXPECT_EQ(mason_.CountAddSuccess(), 1);
  EXPECT_EQ(driver_.Objects("Home", "Park").size(), 2u) << "released without a world request";
  EXPECT_EQ(mason_.ClearAddSuccess(), 1);
}

TEST_F(MasonTest, RequestLookUpsVisitTheListsInTheirOrder) {
  auto make = [](const std::string& model, const std::string& id) {
    auto object = Object(model);
    object->SetRequestSource("DB");
    object->SetRequestId(id);
    object->SetRequestInfo("Alice");
    return object;
  };
  mason_.QueueAdd(*make("a.rwx", "17"));
  Round();
  Round();  // a.rwx confirmed
  mason_.QueueAdd(*make("b.rwx", "17"));
  mason_.QueueAdd(*make("c.rwx", "18"));
  std::vector<std::string> seen;
  int found = mason_.ForEachByRequest("DB", "17", "Alice", true, true, true, [&](int list, TqvRWX& o, bool&) {
    seen.push_back(std::to_string(list) + " " + o.GetModel());
  });
  EXPECT_EQ(found, 2);
  EXPECT_THAT(seen, ElementsAre("1 b.rwx", "6 a.rwx"));
  EXPECT_EQ(mason_.ForEachByRequest("db", "", "", true, false, false, nullptr), 0) << "case-sensitive";
  found = mason_.ForEachByRequest("", "17", "", false, true, false, [](int, TqvRWX&, bool& remove) { remove = true; });
  EXPECT_EQ(found, 2);
  EXPECT_EQ(mason_.CountAddSuccess(), 0);
  EXPECT_EQ(mason_.CountToDo(), 1);
}

// A look-up that removes many entries leaves the others in their order and
// visits the matches in theirs, however the requests are interleaved; the
// queue then sends what is left as it stands.
TEST_F(MasonTest, ALookUpRemovingManyEntriesKeepsTheRestInOrder) {
  struct Case {
    const char* name;
    std::function<const char*(int)> id;  // the request id of the i-th entry
    std::function<bool(int)> remove;     // whether the k-th match is removed
  };
  std::mt19937 random(11);
  std::vector<int> shuffled(3000);
  for (int& v : shuffled) v = static_cast<int>(random() % 3);
  const Case cases[] = {
      {"interleaved", [](int i) { return i % 2 ? "A" : "B"; }, [](int) { return true; }},
      {"A in front", [](int i) { return i < 1500 ? "A" : "B"; }, [](int) { return true; }},
      {"A behind", [](int i) { return i < 1500 ? "B" : "A"; }, [](int) { return true; }},
      {"all A", [](int) { return "A"; }, [](int) { return true; }},
      {"A in the middle", [](int i) { return i > 1000 && i < 2000 ? "A" : "B"; }, [](int) { return true; }},
      {"every third match kept", [&](int i) { return shuffled[static_cast<size_t>(i)] == 0 ? "A" : "B"; },
       [](int k) { return k % 3 != 2; }},
  };
  for (const Case& c : cases) {
    mason_.ClearToDo();
    std::vector<std::string> kept, visited;
    for (int i = 0; i < 3000; ++i) {
      auto object = Object("m" + std::to_string(i) + ".rwx");
      object->SetRequestSource("DB");
      object->SetRequestId(c.id(i));
      ASSERT_TRUE(mason_.QueueAdd(*object));
    }
    int k = 0;
    std::vector<std::string> wantVisited;
    for (int i = 0; i < 3000; ++i) {
      const std::string model = "m" + std::to_string(i) + ".rwx";
      if (std::string(c.id(i)) != "A") {
        kept.push_back(model);
        continue;
      }
      wantVisited.push_back(model);
      if (!c.remove(k++)) kept.push_back(model);
    }
    int match = 0;
    const int found = mason_.ForEachByRequest("DB", "A", "", true, true, false, [&](int list, TqvRWX& o, bool& remove) {
      EXPECT_EQ(list, mlToDo);
      visited.push_back(o.GetModel());
      remove = c.remove(match++);
    });
    EXPECT_EQ(found, static_cast<int>(wantVisited.size())) << c.name;
    EXPECT_EQ(visited, wantVisited) << c.name;
    std::vector<std::string> left;
    for (int i = 0; i < mason_.CountToDo(); ++i) left.push_back(At(mlToDo, i).GetModel());
    EXPECT_EQ(left, kept) << c.name;
    // What is left is sent in its order.
    mason_.BuildRate = 5;
    const size_t sentBefore = Models("aw_object_add").size();
    mason_.Tick();
    std::vector<std::string> sent = Models("aw_object_add");
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sentBefore));
    std::vector<std::string> firstSent(kept.begin(), kept.begin() + std::min<size_t>(5, kept.size()));
    EXPECT_EQ(sent, firstSent) << c.name;
    EXPECT_EQ(mason_.CountToDo(), static_cast<int>(kept.size() - firstSent.size())) << c.name;
  }
}

// A visitor that fails part way still has the entries it asked for removed.
TEST_F(MasonTest, ALookUpWhoseVisitorFailsRemovesWhatItAskedForBefore) {
  for (int i = 0; i < 5; ++i) {
    auto object = Object("m" + std::to_string(i) + ".rwx");
    object->SetRequestId("A");
    mason_.QueueAdd(*object);
  }
  int seen = 0;
  EXPECT_THROW(mason_.ForEachByRequest("", "A", "", false, true, false,
                                       [&](int, TqvRWX&, bool& remove) {
                                         if (++seen == 3) throw std::runtime_error("visitor failed");
                                         remove = true;
                                       }),
               std::runtime_error);
  std::vector<std::string> left;
  for (int i = 0; i < mason_.CountToDo(); ++i) left.push_back(At(mlToDo, i).GetModel());
  EXPECT_THAT(left, ElementsAre("m2.rwx", "m3.rwx", "m4.rwx"));
}

// A delete or a change takes the object out of AddSuccess when the queue
// added it (the first entry of that number and place), whatever changed the
// list in between: releases, look-ups removing or changing entries, clears.
TEST_F(MasonTest, DeletesTakeTheirAddedObjectThroughEveryChangeOfTheSuccessList) {
  struct Step {
    const char* action;
    const char* name;
    const char* want;  // "del": the request's kind, then AddSuccess; else AddSuccess
  };
  const std::vector<Step> steps = {
      {"build", "a", "a"},
      {"build", "b", "a b"},
      {"build", "c", "a b c"},
      {"build", "d", "a b c d"},
      {"del", "b", "SUX: a c d"},
      {"del", "b", "DEL: a c d"},
      {"del", "never", "DEL: a c d"},
      {"release", "a", "c d"},
      {"del", "a", "DEL: c d"},
      {"drop", "c", "d"},
      {"del", "c", "DEL: d"},
      {"shift", "d", "d"},
      {"del", "d", "DEL: d"},
      {"delshifted", "d", "SUX: "},
      {"build", "e", "e"},
      {"clear", "", ""},
      {"build", "f", "f"},
      {"build", "g", "f g"},
      {"del", "e", "DEL: f g"},
      {"change", "g", "SUX: f new"},
      {"del", "f", "SUX: new"},
  };
  std::map<std::string, std::unique_ptr<TqvRWX>> saved;
  saved["never"] = Object("never.rwx");
  saved["never"]->SetNumber(987654);
  auto successes = [&] {
    std::string text;
    for (int i = 0; i < mason_.CountAddSuccess(); ++i) {
      const std::string model = At(mlAddSuccess, i).GetModel();
      text += (text.empty() ? "" : " ") + model.substr(0, model.find('.'));
    }
    return text;
  };
  for (const Step& step : steps) {
    const std::string action = step.action, name = step.name;
    std::string got;
    if (action == "build") {
      auto object = Object(name + ".rwx");
      object->SetRequestId(name);
      mason_.QueueAdd(*object);
      Round();
      Round();
      saved[name] = At(mlAddSuccess, mason_.CountAddSuccess() - 1).Clone();
    } else if (action == "del" || action == "delshifted" || action == "change") {
      auto object = saved.at(name)->Clone();
      if (action == "delshifted") object->SetNS(object->GetNS() + 1000);
      if (action == "change") {
        auto replacement = object->Clone();
        replacement->SetModel("new.rwx");
        mason_.QueueChange(*object, *replacement);
      } else {
        mason_.QueueDelete(*object);
      }
      mason_.Tick();
      // Refused at once, a request is booked as failed at once.
      const TqvMasonList sent = mason_.CountDeleteUnconfirmed() > 0 ? mlDeleteUnconfirmed : mlDeleteFailed;
      ASSERT_GT(mason_.Count(sent), 0) << action << " " << name;
      got = At(sent, mason_.Count(sent) - 1).GetMasonOp() + ": ";
      Round();
    } else if (action == "release") {
      for (int i = 0; i < mason_.CountAddSuccess(); ++i)
        if (At(mlAddSuccess, i).GetRequestId() == name) mason_.ReleaseAddSuccess(i);
    } else if (action == "drop" || action == "shift") {
      mason_.ForEachByRequest("", name, "", false, true, false, [&](int, TqvRWX& o, bool& remove) {
        if (action == "drop") remove = true;
        else o.SetNS(o.GetNS() + 1000);
      });
    } else if (action == "clear") {
      mason_.ClearAddSuccess();
    }
    EXPECT_EQ(got + successes(), step.want) << action << " " << name;
  }
}

// A plain model of the queue's sending: a walk from the top of ToDo, each
// add, load and delete sent, each change with the first other line holding
// its old key (from the top), each left where it is when there is none.
struct RefLine {
  std::string text, replacedKey, source, model;
  std::int32_t tag = 0;
};

std::vector<std::string> RefSend(std::vector<RefLine>& todo, int buildRate, int deleteRate,
                                 const std::function<void(std::vector<RefLine>&)>& afterSend) {
  std::vector<std::string> sent;
  int addBudget = std::max(1, buildRate), deleteBudget = std::max(1, deleteRate);
  size_t i = 0;
  while (i < todo.size() && addBudget > 0 && deleteBudget > 0) {
    const RefLine line = todo[i];
    if (line.text == "ADD" || line.text == "DEL") {
      todo.erase(todo.begin() + static_cast<long>(i));
      sent.push_back(line.text + " " + std::to_string(line.tag));
      --(line.text == "ADD" ? addBudget : deleteBudget);
    } else if (line.text == "CHA" || line.text == "CED") {
      size_t old = 0;
      while (old < todo.size() && (old == i || !SameText(todo[old].text, line.replacedKey))) ++old;
      if (old == todo.size()) {
        ++i;
        continue;
      }
      todo.erase(todo.begin() + static_cast<long>(std::max(i, old)));
      todo.erase(todo.begin() + static_cast<long>(std::min(i, old)));
      if (old < i) --i;
      sent.push_back("CHA " + std::to_string(line.tag));
      --addBudget;
      --deleteBudget;
    } else {
      ++i;
      continue;
    }
    afterSend(todo);
  }
  return sent;
}

void RefDrop(std::vector<RefLine>& todo, const std::string& source) {
  todo.erase(std::remove_if(todo.begin(), todo.end(), [&](const RefLine& l) { return l.source == source; }),
             todo.end());
}

// Long runs of adds, deletes and changes (the same few objects changed again
// and again), old halves removed by request look-ups so that changes lose
// them, clears, and a result hook that queues changes and removes old halves
// between sends: the queue sends what the plain model sends, in the same
// ticks and order, and keeps the same ToDo.
TEST_F(MasonTest, SendingMatchesAPlainWalkOfTheQueue) {
  std::mt19937 random(20261215);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::unique_ptr<TqvRWX>> pool;
  for (int k = 0; k < 6; ++k) {
    auto object = Object("pool" + std::to_string(k) + ".rwx", 1000 * k, -700);
    object->SetNumber(100 + k);
    object->SetRequestSource("S" + std::to_string(k));
    pool.push_back(std::move(object));
  }
  std::vector<RefLine> model;
  int made = 0;
  auto queueChange = [&](int k, bool keepOwner, std::vector<RefLine>& into) {
    const TqvRWX& old = *pool[static_cast<size_t>(k)];
    auto changed = Object("c" + std::to_string(made++) + ".rwx", 1000 * k, -700);
    EXPECT_TRUE(keepOwner ? mason_.QueueChangeKeepOwner(old, *changed) : mason_.QueueChange(old, *changed));
    into.push_back({old.GetKey(), "", old.GetRequestSource(), old.GetModel(), 0});
    into.push_back({keepOwner ? "CED" : "CHA", old.GetKey(), "", changed->GetModel(), changed->BuildTag});
  };
  auto dropOldHalves = [&](int k) {
    mason_.ForEachByRequest("S" + std::to_string(k), "", "", true, false, false,
                            [](int list, TqvRWX&, bool& remove) { remove = list == mlToDo; });
    return "S" + std::to_string(k);
  };
  // What the hook did after each send of a tick, for the model to do the same.
  struct HookAction {
    std::vector<RefLine> queued;
    std::string dropped;
  };
  std::vector<HookAction> actions;
  std::vector<std::string> sent;
  int sends = 0;
  mason_.OnResult = [&](std::int32_t, std::int32_t, std::int32_t number, std::int32_t tag, int,
                        const std::string& word) {
    sent.push_back(word + " " + std::to_string(word == "DEL" ? number : tag));
    HookAction action;
    ++sends;
    if (sends % 5 == 0) queueChange(sends % 6, false, action.queued);
    if (sends % 7 == 0) action.dropped = dropOldHalves(sends % 4);
    actions.push_back(std::move(action));
  };
  auto toDoNow = [&] {
    std::vector<std::string> lines;
    for (int i = 0; i < mason_.CountToDo(); ++i)
      lines.push_back(mason_.List(mlToDo)[i] + " " + At(mlToDo, i).GetModel());
    return lines;
  };
  auto toDoModel = [&] {
    std::vector<std::string> lines;
    for (const RefLine& l : model) lines.push_back(l.text + " " + l.model);
    return lines;
  };
  int ticks = 0, changesSent = 0, changesWaiting = 0;
  std::set<int> onItsWay;  // ghost deletes sent and not answered yet
  for (int step = 0; step < 5000; ++step) {
    const int r = pick(100);
    if (r < 22) {
      auto object = Object("a" + std::to_string(made++) + ".rwx");
      ASSERT_TRUE(mason_.QueueAdd(*object));
      model.push_back({"ADD", "", "", object->GetModel(), object->BuildTag});
    } else if (r < 32) {
      TqvRWX ghost;
      ghost.SetNS(3000);
      ghost.SetModel("ghost.rwx");
      ghost.SetNumber(900 + pick(50));
      ASSERT_TRUE(mason_.QueueDelete(ghost));
      // A ghost whose delete already waits, or was sent in the last tick and
      // is answered only at the next, is not queued again.
      if (onItsWay.count(ghost.GetNumber()) == 0 &&
          std::none_of(model.begin(), model.end(),
                       [&](const RefLine& l) { return l.text == "DEL" && l.tag == ghost.GetNumber(); }))
        model.push_back({"DEL", "", "", "ghost.rwx", ghost.GetNumber()});
    } else if (r < 65) {
      queueChange(pick(6), pick(4) == 0, model);
    } else if (r < 72) {
      RefDrop(model, dropOldHalves(pick(6)));
    } else if (r < 73) {
      mason_.ClearToDo();
      model.clear();
    } else {
      mason_.BuildRate = pick(5);
      mason_.DeleteRate = pick(5);
      sent.clear();
      actions.clear();
      aw_wait(0);
      mason_.Tick();
      clock_.AdvanceMs(512);
      size_t replayed = 0;
      const std::vector<std::string> want =
          RefSend(model, mason_.BuildRate, mason_.DeleteRate, [&](std::vector<RefLine>& todo) {
            if (replayed >= actions.size()) return;
            const HookAction& action = actions[replayed++];
            todo.insert(todo.end(), action.queued.begin(), action.queued.end());
            if (!action.dropped.empty()) RefDrop(todo, action.dropped);
          });
      ASSERT_EQ(sent, want) << "tick " << ticks;
      ASSERT_EQ(toDoNow(), toDoModel()) << "tick " << ticks;
      ++ticks;
      onItsWay.clear();
      for (const std::string& s : sent)
        if (s.rfind("DEL ", 0) == 0) onItsWay.insert(std::stoi(s.substr(4)));
      for (const std::string& s : sent) changesSent += s.rfind("CHA", 0) == 0 ? 1 : 0;
      for (const RefLine& l : model) changesWaiting += l.text == "CHA" || l.text == "CED" ? 1 : 0;
    }
  }
  // The run went through what it is meant to show.
  EXPECT_GT(ticks, 1000);
  EXPECT_GT(changesSent, 500);
  EXPECT_GT(changesWaiting, 1000) << "changes waited in the queue, many without their old half";
}

// Deletes in build order, in reverse and shuffled, deletes of objects already
// taken or never added, and releases in between: each delete takes the first
// AddSuccess entry of its number and place, as a plain search from the top
// would, or goes out as a copy.
TEST_F(MasonTest, DeletesInAnyOrderTakeWhatAPlainSearchTakes) {
  mason_.BuildRate = 1000;
  for (int i = 0; i < 90; ++i) mason_.QueueAdd(*Object("s" + std::to_string(i) + ".rwx", 1000 * (i % 9), -1000 * i));
  Round();
  Round();
  ASSERT_EQ(mason_.CountAddSuccess(), 90);
  struct Entry {
    std::int32_t number, ns, we;
    std::string model;
  };
  std::vector<Entry> model;
  std::vector<std::unique_ptr<TqvRWX>> built;
  for (int i = 0; i < 90; ++i) {
    built.push_back(At(mlAddSuccess, i).Clone());
    model.push_back({built.back()->GetNumber(), built.back()->GetNS(), built.back()->GetWE(), built.back()->GetModel()});
  }
  std::vector<int> order;
  for (int i = 29; i >= 0; --i) order.push_back(i);  // reverse
  for (int i = 30; i < 60; ++i) order.push_back(i);  // forward
  std::vector<int> rest;
  for (int i = 60; i < 90; ++i) rest.push_back(i);
  std::shuffle(rest.begin(), rest.end(), std::mt19937(7));
  order.insert(order.end(), rest.begin(), rest.end());
  mason_.Instance = 999;  // refused at once: each delete is booked as failed in send order
  mason_.DeleteRate = 1000;
  std::vector<std::string> want, got;
  std::vector<const TqvRWX*> queued, again;
  // What the queue's tick does with the deletes queued since the last one.
  auto tick = [&] {
    mason_.Tick();
    for (const TqvRWX* object : queued) {
      auto found = std::find_if(model.begin(), model.end(), [&](const Entry& e) {
        return e.number == object->GetNumber() && e.ns == object->GetNS() && e.we == object->GetWE();
      });
      want.push_back((found != model.end() ? "SUX " : "DEL ") + object->GetModel());
      if (found != model.end()) model.erase(found);
    }
    queued.clear();
    for (const TqvRWX* object : again) {  // sent now: a second delete finds it taken
      mason_.QueueDelete(*object);
      queued.push_back(object);
    }
    again.clear();
  };
  for (size_t n = 0; n < order.size(); ++n) {
    const TqvRWX& object = *built[static_cast<size_t>(order[n])];
    mason_.QueueDelete(object);
    queued.push_back(&object);
    if (n % 7 == 0) {
      EXPECT_TRUE(mason_.QueueDelete(object)) << "its delete waits: not queued again";
      again.push_back(&object);
    }
    if (n % 4 == 3) tick();
    if (n % 10 == 9 && !model.empty()) {
      const int index = static_cast<int>(n % model.size());
      ASSERT_TRUE(mason_.ReleaseAddSuccess(index));
      model.erase(model.begin() + index);
    }
  }
  tick();
  tick();
  for (int i = 0; i < mason_.CountDeleteFailed(); ++i)
    got.push_back(At(mlDeleteFailed, i).GetMasonOp() + " " + At(mlDeleteFailed, i).GetModel());
  EXPECT_EQ(got, want);
  std::vector<std::string> left, leftModel;
  for (int i = 0; i < mason_.CountAddSuccess(); ++i) left.push_back(At(mlAddSuccess, i).GetModel());
  for (const Entry& e : model) leftModel.push_back(e.model);
  EXPECT_EQ(left, leftModel);
  EXPECT_TRUE(left.empty() || left.size() < 90u);
}

// A plain model of the booking of the world's answers: the first entry of the
// number in AddUnconfirmed (from the top), with a change's old half the first
// DeleteUnconfirmed line under its replaced key; else the first entry of the
// number in DeleteUnconfirmed.
struct RefSent {
  std::string text, key, model, op, replacedKey;
  std::int32_t number = 0;
  int rc = 0;
  std::string Show() const { return text + "|" + model + "|" + std::to_string(number) + "|" + std::to_string(rc); }
};
struct RefBooking {
  std::vector<RefSent> au, du, as, af, ds, df;
};

std::vector<RefSent> RefLines(const TStringList& list) {
  std::vector<RefSent> lines;
  for (int i = 0; i < list.Count(); ++i) {
    const TqvRWX& o = *dynamic_cast<const TqvRWX*>(list.Objects(i));
    lines.push_back({list[i], o.GetKey(), o.GetModel(), o.GetMasonOp(), o.GetReplacedKey(), o.GetNumber(),
                     o.GetResultCode()});
  }
  return lines;
}

std::vector<std::string> Shown(const std::vector<RefSent>& lines) {
  std::vector<std::string> shown;
  for (const RefSent& l : lines) shown.push_back(l.Show());
  return shown;
}

// "operation found change result-model replaced-model" as ConfirmResult answers it.
std::string RefConfirm(RefBooking& b, int rc, std::int32_t number) {
  auto book = [rc](std::vector<RefSent>& success, std::vector<RefSent>& failed, RefSent line) {
    line.rc = rc;
    line.text = line.key;
    (rc != 0 ? failed : success).push_back(line);
  };
  for (size_t i = 0; i < b.au.size(); ++i) {
    if (b.au[i].number != number) continue;
    const RefSent line = b.au[i];
    std::string answer = "ADD found ";
    long replaced = -1;
    if (line.op == "CHA" || line.op == "CED") {
      answer = "CHA found ";
      for (size_t j = 0; j < b.du.size() && replaced < 0; ++j)
        if (SameText(b.du[j].text, line.replacedKey)) replaced = static_cast<long>(j);
    }
    answer += (replaced >= 0 ? "change " : "- ") + line.model + " " +
              (replaced >= 0 ? b.du[static_cast<size_t>(replaced)].model : "-");
    b.au.erase(b.au.begin() + static_cast<long>(i));
    book(b.as, b.af, line);
    if (replaced >= 0) {
      const RefSent old = b.du[static_cast<size_t>(replaced)];
      b.du.erase(b.du.begin() + replaced);
      book(b.ds, b.df, old);
    }
    return answer;
  }
  for (size_t i = 0; i < b.du.size(); ++i) {
    if (b.du[i].number != number) continue;
    const RefSent line = b.du[i];
    b.du.erase(b.du.begin() + static_cast<long>(i));
    book(b.ds, b.df, line);
    return "DEL found - " + line.model + " -";
  }
  return "NA - - - -";
}

// Adds, deletes and changes sent at once and answered in every order: in
// order, reversed, shuffled, twice, for numbers never sent, and after the
// lists were renumbered, cut and cleared by request look-ups in between.
// Each answer books what the plain scan books, and the six lists end as the
// plain model's.
TEST_F(MasonTest, AnswersInAnyOrderBookWhatAPlainScanBooks) {
  std::mt19937 random(20261215);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  mason_.BuildRate = 100000;
  mason_.DeleteRate = 100000;
  int made = 0, changesBooked = 0, deletesBooked = 0, addsBooked = 0;
  for (int phase = 0; phase < 8; ++phase) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    for (int i = 0; i < 120; ++i) mason_.QueueAdd(*Object("a" + std::to_string(made++) + ".rwx", 1000 * (i % 5)));
    mason_.Tick();
    // Deletes and changes of objects never built, under numbers the adds
    // got and others, some of them sharing their keys.
    std::vector<std::int32_t> numbers;
    for (int i = 0; i < mason_.CountAddUnconfirmed(); ++i) numbers.push_back(At(mlAddUnconfirmed, i).GetNumber());
    std::vector<std::unique_ptr<TqvRWX>> ghosts;
    for (int i = 0; i < 60; ++i) {
      auto ghost = Object("g" + std::to_string(made++) + ".rwx", 1000 * pick(3), i < 30 ? 0 : -1000);
      ghost->SetNumber(pick(2) == 0 ? numbers[static_cast<size_t>(pick(static_cast<int>(numbers.size())))]
                                    : 50000 + pick(40));
      ghosts.push_back(std::move(ghost));
    }
    // Deletes take the first half, changes the second, at other places: a
    // change of an object whose delete waits would be dropped. Their numbers
    // still meet in the lists.
    for (int i = 0; i < 150; ++i) {
      const bool remove = pick(2) == 0;
      const TqvRWX& ghost = *ghosts[static_cast<size_t>((remove ? 0 : 30) + pick(30))];
      if (remove) {
        ASSERT_TRUE(mason_.QueueDelete(ghost));
      } else {
        auto changed = Object("c" + std::to_string(made++) + ".rwx");
        ASSERT_TRUE(pick(3) == 0 ? mason_.QueueChangeKeepOwner(ghost, *changed) : mason_.QueueChange(ghost, *changed));
      }
    }
    mason_.Tick();
    ASSERT_EQ(mason_.CountToDo(), 0);
    RefBooking model{RefLines(mason_.List(mlAddUnconfirmed)), RefLines(mason_.List(mlDeleteUnconfirmed)),
                     RefLines(mason_.List(mlAddSuccess)),     RefLines(mason_.List(mlAddFailed)),
                     RefLines(mason_.List(mlDeleteSuccess)),  RefLines(mason_.List(mlDeleteFailed))};
    std::vector<std::int32_t> answers;
    for (const RefSent& l : model.au) answers.push_back(l.number);
    for (const RefSent& l : model.du) answers.push_back(l.number);
    for (int i = 0; i < 20; ++i) answers.push_back(answers[static_cast<size_t>(pick(static_cast<int>(answers.size())))]);
    for (int i = 0; i < 10; ++i) answers.push_back(70000 + i);
    if (phase % 4 == 1) {
      std::reverse(answers.begin(), answers.end());
    } else if (phase % 4 != 0) {
      std::shuffle(answers.begin(), answers.end(), random);
    }
    auto expectListsAsModelled = [&] {
      EXPECT_EQ(Shown(RefLines(mason_.List(mlAddUnconfirmed))), Shown(model.au));
      EXPECT_EQ(Shown(RefLines(mason_.List(mlDeleteUnconfirmed))), Shown(model.du));
      EXPECT_EQ(Shown(RefLines(mason_.List(mlAddSuccess))), Shown(model.as));
      EXPECT_EQ(Shown(RefLines(mason_.List(mlAddFailed))), Shown(model.af));
      EXPECT_EQ(Shown(RefLines(mason_.List(mlDeleteSuccess))), Shown(model.ds));
      EXPECT_EQ(Shown(RefLines(mason_.List(mlDeleteFailed))), Shown(model.df));
    };
    const size_t halfway = answers.size() / 2;
    for (size_t n = 0; n < answers.size(); ++n) {
      if (n == halfway) {
        // Halfway: objects renumbered in place, or lines removed, as a
        // script's request look-up may do; once a list is cleared.
        expectListsAsModelled();
        const std::string id = "r" + std::to_string(phase);
        for (TqvMasonList list : {mlAddUnconfirmed, mlDeleteUnconfirmed})
          for (int i = 0; i < mason_.Count(list); i += 7) const_cast<TqvRWX&>(At(list, i)).SetRequestId(id);
        mason_.ForEachByRequest("", id, "", false, true, false, [phase](int, TqvRWX& o, bool& remove) {
          if (phase % 2 == 0)
            o.SetNumber(o.GetNumber() % 50 + 50000);
          else
            remove = true;
        });
        if (phase == 5) mason_.ClearDeleteUnconfirmed();
        model.au = RefLines(mason_.List(mlAddUnconfirmed));
        model.du = RefLines(mason_.List(mlDeleteUnconfirmed));
        for (int i = 0; i < 30; ++i) answers.push_back(50000 + pick(50));
      }
      const int rc = pick(5) == 0 ? AW_RC_NO_BUILD_RIGHTS : 0;
      std::string operation;
      bool found = false, change = false;
      TqvRWX result, replaced;
      mason_.ConfirmResult(rc, answers[n], operation, found, change, &result, &replaced);
      const std::string want = RefConfirm(model, rc, answers[n]);
      const std::string got = operation + " " + (found ? "found " : "- ") + (change ? "change " : "- ") +
                              (found ? result.GetModel() : "-") + " " + (change ? replaced.GetModel() : "-");
      ASSERT_EQ(got, want) << "answer " << n << " for number " << answers[n];
      changesBooked += change ? 1 : 0;
      deletesBooked += operation == "DEL" ? 1 : 0;
      addsBooked += operation == "ADD" ? 1 : 0;
    }
    expectListsAsModelled();
  }
  // The run went through what it is meant to show.
  EXPECT_GT(addsBooked, 500);
  EXPECT_GT(changesBooked, 200);
  EXPECT_GT(deletesBooked, 200);
}

}  // namespace
}  // namespace mason_test
}  // namespace qv
