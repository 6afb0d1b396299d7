// Property queries, cell iteration and delete-all in the simulated worlds:
// what a query lists against the client's sector sequences, rounds that never
// split a sector, emptied cells listed again, one request at a time, the cell
// blocks of aw_cell_next and the world emptied by a caretaker.
#include <gmock/gmock.h>

#include <map>
#include <set>
#include <utility>

#include "aw_fixture.h"
#include "core/text.h"

namespace awtest {
namespace aw_query_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the cell handlers heard, read as the system's dispatch reads it.
struct CellHeard {
  std::string what;  // "ev3", "ev4", "ev5", "cb7", "cb21", "cb22"
  // Filled only by the callback handlers; the event handlers leave it 0.
  int rc = 0;
  // Which of these are filled depends on the handler: begin and end set cell and sequence, begin
  // alone sets size, an object sets number, a cell result sets iterator. The others stay 0, so a 0
  // may just mean "not read".
  int cellX = 0, cellZ = 0, sequence = 0, size = 0, number = 0, iterator = 0;
  bool complete = false;
};

// Global because the handlers are plain functions without a context argument. It does not note
// which instance heard an entry, so tests clear it right before the step they examine.
std::vector<CellHeard> g_cells;

// Copies the attributes out while the handler runs, since the tests look at them only after later
// events have been delivered.
void OnCellBegin() {
  CellHeard h{"ev3"};
  h.cellZ = aw_int(AW_CELL_Z);
  h.cellX = aw_int(AW_CELL_X);
  h.size = aw_int(AW_CELL_SIZE);
  h.sequence = aw_int(AW_CELL_SEQUENCE);
  g_cells.push_back(h);
}

void OnCellObject() {
  CellHeard h{"ev4"};
  (void)aw_int(AW_OBJECT_OWNER);
  (void)aw_int(AW_OBJECT_BUILD_TIMESTAMP);
  (void)aw_int(AW_OBJECT_Z);
  (void)aw_int(AW_OBJECT_X);
  (void)aw_string(AW_OBJECT_MODEL);
  h.number = aw_int(AW_OBJECT_NUMBER);
  g_cells.push_back(h);
}

// Size is not read here, so an "ev5" entry keeps size 0 however many objects the cell had.
void OnCellEnd() {
  CellHeard h{"ev5"};
  h.cellZ = aw_int(AW_CELL_Z);
  h.cellX = aw_int(AW_CELL_X);
  h.sequence = aw_int(AW_CELL_SEQUENCE);
  g_cells.push_back(h);
}

void OnQuery(int rc) {
  CellHeard h{"cb7", rc};
  h.complete = aw_bool(AW_QUERY_COMPLETE) != 0;
  g_cells.push_back(h);
}

void OnCellResult(int rc) {
  CellHeard h{"cb22", rc};
  h.iterator = aw_int(AW_CELL_ITERATOR);
  g_cells.push_back(h);
}

void OnDeleteAll(int rc) { g_cells.push_back(CellHeard{"cb21", rc}); }

class AwQueryTest : public AwTest {
 protected:
  // The record outlives each fixture, so it is emptied on both sides of a test.
  AwQueryTest() { g_cells.clear(); }
  ~AwQueryTest() override { g_cells.clear(); }

  // The handlers go in before the bot arrives, and ClearHeard then drops what the arrival caused.
  // A fatal failure here keeps the test body from running.
  void SetUp() override {
    Start();
    ASSERT_EQ(aw_event_set(AW_EVENT_CELL_BEGIN, OnCellBegin), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_CELL_OBJECT, OnCellObject), 0);
    ASSERT_EQ(aw_event_set(AW_EVENT_CELL_END, OnCellEnd), 0);
    ASSERT_EQ(aw_callback_set(AW_CALLBACK_QUERY, OnQuery), 0);
    ASSERT_EQ(aw_callback_set(AW_CALLBACK_CELL_RESULT, OnCellResult), 0);
    ASSERT_EQ(aw_callback_set(AW_CALLBACK_DELETE_ALL_OBJECTS, OnDeleteAll), 0);
    bot_ = Bot(5, "Surveyor", "Park", true);
    ClearHeard();
  }

  // Puts the object into Park through the driver, not through a client call, and returns the
  // number that cell listings report for it.
  int Place(int x, int z, const std::string& model = "box.rwx") {
    sim::SimObject o;
    o.x = x;
    o.z = z;
    o.model = model;
    return driver.PlaceObject("Home", "Park", o);
  }

  // One 3 x 3 query as a client keeping the sequences it was told: the sectors
  // it listed (X, Z) and whether the answer said complete.
  std::pair<std::set<std::pair<int, int>>, bool> Query3x3(int sx, int sz, int* rc = nullptr) {
    int table[3][3];
    // Rows run along Z and columns along X: table[0][2] is sector (sx + 1, sz - 1). A sector not
    // heard of yet is inserted into known_ as 0, which asks for everything in it.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) table[i][j] = known_[{sx + j - 1, sz + i - 1}];
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(aw_instance_set(bot_), 0);
    g_cells.clear();
    const int r = aw_query(sx, sz, table);
    if (rc) *rc = r;
    Wait();
    std::set<std::pair<int, int>> sectors;
    // Stays false if the answer callback does not arrive.
    bool complete = false;
    for (const CellHeard& h : g_cells) {
      if (h.what == "ev3") {
        const std::pair<int, int> sector{aw_sector_from_cell(h.cellX), aw_sector_from_cell(h.cellZ)};
        sectors.insert(sector);
        // Cells of one sector collapse into one set entry. Sectors that are not listed keep their
        // old sequence for the next call.
        known_[sector] = h.sequence;
      }
      if (h.what == "cb7") complete = h.complete;
    }
    return {sectors, complete};
  }

  std::vector<std::string> Whats() const {
    std::vector<std::string> whats;
    for (const CellHeard& h : g_cells) whats.push_back(h.what);
    return whats;
  }

  int bot_ = 0;
  // Keyed by sector (X, Z) and carried from one Query3x3 to the next, which is what makes a second
  // call a repeat. Each test gets a new fixture and so starts with none.
  std::map<std::pair<int, int>, int> known_;
};

TEST_F(AwQueryTest, AFirstQueryListsTheNonEmptySectorsAndARepeatListsNothing) {
  Place(500, 500);       // sector (0, 0)
  Place(8500, -7500);    // sector (1, -1)
  Place(30000, 30000);   // sector (4, 4): outside the 3 x 3 block
  auto [first, complete] = Query3x3(0, 0);
  EXPECT_EQ(first, (std::set<std::pair<int, int>>{{0, 0}, {1, -1}}));
  EXPECT_TRUE(complete);
  auto [again, complete2] = Query3x3(0, 0);
  EXPECT_THAT(again, IsEmpty());
  EXPECT_TRUE(complete2);
  // Query3x3 clears the record first, so this is the second round alone: an answer with no cells
  // before it.
  EXPECT_THAT(Whats(), ElementsAre("cb7"));
}

// Both objects fall into cell (0, 0), so there is one begin of size 2, the objects in the order
// they were placed, and one end. Begin and end both carry the sequence of the whole sector, not
// one of the cell.
TEST_F(AwQueryTest, CellsComeAsBeginObjectsEndWithTheSectorSequenceThenTheAnswer) {
  const int a = Place(500, 500);
  const int b = Place(700, 900);
  Query3x3(0, 0);
  EXPECT_THAT(Whats(), ElementsAre("ev3", "ev4", "ev4", "ev5", "cb7"));
  EXPECT_EQ(g_cells[0].cellX, 0);
  EXPECT_EQ(g_cells[0].cellZ, 0);
  EXPECT_EQ(g_cells[0].size, 2);
  const int sequence = driver.WorldObjects("Home", "Park").SectorSequence(0, 0);
  EXPECT_EQ(g_cells[0].sequence, sequence);
  EXPECT_EQ(g_cells[3].sequence, sequence);
  EXPECT_EQ(g_cells[1].number, a);
  EXPECT_EQ(g_cells[2].number, b);
}

// The new object joins the one at (2500, 500) in cell (2, 0). Cell (0, 0) shares that sector but
// did not change, and the sector of (-8000, 0) kept its sequence, so neither is listed.
TEST_F(AwQueryTest, AfterOneAddOnlyThatSectorAndOnlyItsChangedCellAreListed) {
  Place(500, 500);
  Place(2500, 500);
  Place(-8000, 0);
  Query3x3(0, 0);
  const int visitor = Visit("Park", "Builder", sim::VisitorKind::Citizen, 6);
  sim::SimObject o;
  o.x = 2600;
  o.z = 600;
  o.model = "new.rwx";
  driver.VisitorBuild(visitor, o);
  Wait();
  auto [sectors, complete] = Query3x3(0, 0);
  EXPECT_EQ(sectors, (std::set<std::pair<int, int>>{{0, 0}}));
  EXPECT_TRUE(complete);
  int cells = 0;
  for (const CellHeard& h : g_cells) cells += h.what == "ev3" ? 1 : 0;
  EXPECT_EQ(cells, 1);  // cell (2, 0) only
}

// The begin and end pair with size 0 is how the client learns that the cell is now empty; with
// nothing listed it would go on showing the deleted object.
TEST_F(AwQueryTest, ACellEmptiedSinceTheClientsSequenceIsListedEmpty) {
  const int only = Place(500, 500);
  Query3x3(0, 0);
  const int visitor = Visit("Park", "Cleaner", sim::VisitorKind::Citizen, 6);
  driver.VisitorDelete(visitor, only);
  Wait();
  Query3x3(0, 0);
  EXPECT_THAT(Whats(), ElementsAre("ev3", "ev5", "cb7"));
  EXPECT_EQ(g_cells[0].size, 0);
}

// The loops fill sectors -1, 0 and 1 with three cells each, for example cells 8, 9 and 10 in
// sector 1. With two sectors a round, the first gives 2 x 3 = 6 cells and the second gives the
// remaining sector. A client stores one sequence per sector, so half a sector would leave it
// believing it had the rest.
TEST_F(AwQueryTest, ARoundLimitNeverSplitsASectorAndTheClientCatchesUp) {
  for (int s = -1; s <= 1; ++s)
    for (int c = 0; c < 3; ++c) Place(s * 8000 + c * 1000, 0);
  driver.SetQueryRoundSectors(2);
  auto [round1, complete1] = Query3x3(0, 0);
  EXPECT_EQ(round1.size(), 2u);
  EXPECT_FALSE(complete1);
  // Every cell of a sector it started: three cells per listed sector.
  int cells = 0;
  for (const CellHeard& h : g_cells) cells += h.what == "ev3" ? 1 : 0;
  EXPECT_EQ(cells, 6);
  auto [round2, complete2] = Query3x3(0, 0);
  EXPECT_EQ(round2.size(), 1u);
  EXPECT_TRUE(complete2);
}

// One placement does not bring the sector to 1000. A number ahead of the world must not pass for
// up to date, so the sector is listed as if unknown.
TEST_F(AwQueryTest, ASequenceTheWorldNeverGaveGetsTheSectorAfresh) {
  Place(500, 500);
  known_[{0, 0}] = 1000;
  auto [sectors, complete] = Query3x3(0, 0);
  EXPECT_EQ(sectors, (std::set<std::pair<int, int>>{{0, 0}}));
}

TEST_F(AwQueryTest, OneRequestAtATimeUntilItsAnswerIsDelivered) {
  Place(500, 500);
  int table[3][3] = {};
  ASSERT_EQ(aw_instance_set(bot_), 0);
  EXPECT_EQ(aw_query(0, 0, table), 0);
  EXPECT_EQ(aw_query(0, 0, table), 464);
  // The iterator is set first, so the refusal below can only come from the query still pending:
  // both kinds of request share one slot.
  aw_int_set(AW_CELL_ITERATOR, 0);
  EXPECT_EQ(aw_cell_next(), 464);
  Wait();
  EXPECT_EQ(aw_query(0, 0, table), 0);
  Wait();
}

// Only the callback is dropped; the cells still arrive. The slot must therefore come free without
// the query handler having run.
TEST_F(AwQueryTest, ALostAnswerDoesNotBlockTheNextRequest) {
  Place(500, 500);
  driver.DropNextCallback(AW_CALLBACK_QUERY);
  int table[3][3] = {};
  ASSERT_EQ(aw_instance_set(bot_), 0);
  EXPECT_EQ(aw_query(0, 0, table), 0);
  Wait();
  EXPECT_THAT(Whats(), ElementsAre("ev3", "ev4", "ev5"));
  EXPECT_EQ(aw_query(0, 0, table), 0);
  Wait();
}

TEST_F(AwQueryTest, FiveByFiveReachesTwoSectorsOutAndOnlyAboveBuild32) {
  Place(-16000, 16000);  // sector (-2, 2)
  int table[5][5] = {};
  ASSERT_EQ(aw_instance_set(bot_), 0);
  g_cells.clear();
  EXPECT_EQ(aw_query_5x5(0, 0, table), 0);
  Wait();
  EXPECT_THAT(Whats(), ElementsAre("ev3", "ev4", "ev5", "cb7"));
  driver.SetWorldInt("Home", "Park", AW_WORLD_BUILD_NUMBER, 32);
  Wait();
  // Calls act on the current instance, so the bot is selected again after each Wait.
  ASSERT_EQ(aw_instance_set(bot_), 0);
  EXPECT_EQ(aw_query_5x5(0, 0, table), AW_RC_NOT_AVAILABLE);
}

// The bot is logged in but has entered no world. The refusal is the return value itself, not a
// callback.
TEST_F(AwQueryTest, OutsideAWorldAQueryIsRefusedAtOnce) {
  const int id = Create();
  ASSERT_EQ(Login(id, 6, "Idle"), 0);
  Wait();
  int table[3][3] = {};
  ASSERT_EQ(aw_instance_set(id), 0);
  EXPECT_EQ(aw_query(0, 0, table), AW_RC_WORLD_NOT_SET);
}

TEST_F(AwQueryTest, CellNextListsTheOneCellAndNamesTheNextCellWithObjects) {
  Place(-2500, -3500);  // cell (-3, -4)
  Place(-2400, -3400);
  Place(4500, 1500);    // cell (4, 1)
  ASSERT_EQ(aw_instance_set(bot_), 0);
  // The iterator packs cell X and cell Z into one integer. Cells round down, not toward zero:
  // -2500 lies in cell -3 and -3500 in cell -4.
  aw_int_set(AW_CELL_ITERATOR, qv::MakeLongFromWords(-3, -4));
  g_cells.clear();
  EXPECT_EQ(aw_cell_next(), 0);
  Wait();
  EXPECT_THAT(Whats(), ElementsAre("ev3", "ev4", "ev4", "ev5", "cb22"));
  EXPECT_EQ(g_cells[0].cellX, -3);
  EXPECT_EQ(g_cells[0].cellZ, -4);
  EXPECT_EQ(g_cells[4].rc, 0);
  EXPECT_EQ(g_cells[4].iterator, qv::MakeLongFromWords(4, 1));

  // The last cell: listed, then the end of the cell list.
  ASSERT_EQ(aw_instance_set(bot_), 0);
  // Must come before the clear below, which destroys the entry that holds the next cell.
  aw_int_set(AW_CELL_ITERATOR, g_cells[4].iterator);
  g_cells.clear();
  EXPECT_EQ(aw_cell_next(), 0);
  Wait();
  EXPECT_THAT(Whats(), ElementsAre("ev3", "ev4", "ev5", "cb22"));
  // The end of the list is told by the code of the same answer that delivered the last cell, so a
  // caller must not discard that cell.
  EXPECT_EQ(g_cells[3].rc, 74);

  // An empty cell is a block too.
  ASSERT_EQ(aw_instance_set(bot_), 0);
  aw_int_set(AW_CELL_ITERATOR, qv::MakeLongFromWords(100, 100));
  g_cells.clear();
  EXPECT_EQ(aw_cell_next(), 0);
  Wait();
  EXPECT_THAT(Whats(), ElementsAre("ev3", "ev5", "cb22"));
  EXPECT_EQ(g_cells[0].size, 0);
}

// The same request is made first as citizen 6, who is refused and leaves both objects in place,
// then as citizen 5, who may empty the world.
TEST_F(AwQueryTest, DeleteAllEmptiesTheWorldForACaretakerAndTellsEveryone) {
  Place(500, 500);
  Place(-9000, 12000);
  Query3x3(0, 0);
  const int other = Bot(6, "Other", "Park", true);
  ClearHeard();
  ASSERT_EQ(aw_instance_set(other), 0);
  g_cells.clear();
  EXPECT_EQ(aw_delete_all_objects(), 0);
  Wait();
  EXPECT_THAT(Whats(), ElementsAre("cb21"));
  EXPECT_EQ(g_cells[0].rc, AW_RC_NOT_ALLOWED);  // Bob is no caretaker of Park
  EXPECT_EQ(driver.Objects("Home", "Park").size(), 2u);

  ASSERT_EQ(aw_instance_set(bot_), 0);
  g_cells.clear();
  EXPECT_EQ(aw_delete_all_objects(), 0);
  Wait();
  EXPECT_THAT(Whats(), ElementsAre("cb21"));
  EXPECT_EQ(g_cells[0].rc, 0);
  EXPECT_THAT(driver.Objects("Home", "Park"), IsEmpty());
  EXPECT_EQ(driver.WorldAttr("Home", "Park", AW_WORLD_OBJECT_COUNT).i, 0);
  // ClearHeard ran before both requests, so the single event 11 on each bot belongs to the
  // deletion that succeeded.
  EXPECT_THAT(Trace(bot_), ElementsAre("event 11"));
  EXPECT_THAT(Trace(other), ElementsAre("event 11"));
  // The emptied cells count as changed: a client that knew them hears them again.
  auto [sectors, complete] = Query3x3(0, 0);
  // The other emptied cell, at z 12000, lies in sector row 2, outside the 3 x 3 block, so it is
  // not listed here.
  EXPECT_EQ(sectors, (std::set<std::pair<int, int>>{{0, 0}}));
}

}  // namespace
}  // namespace aw_query_test
}  // namespace awtest
