/*
 * Checks a collection that files copies of world objects under a text key made of NS cell, WE cell
 * and object number, next to a separate set of sector records. Small collections are built with
 * Make and Add, put through one operation, then read back by key, by position and through the
 * sector records. The last test drives two collections through the same scripted steps, one using
 * the collection's own cell delete and owner take, the other a plain loop over positions, and
 * compares their text snapshots after each step. Cells are 1000 units wide and round down, so
 * -1500 lies in cell -2.
 */
#include "world/rwx_collection.h"

#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/dates.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/string_list.h"
#include "world/rwx_filter.h"

namespace qv {
namespace rwx_collection_test {
namespace {

// Builds a free-standing object the caller owns. Collections take copies of it, so a temporary
// from Make may die at the end of the statement that adds it.
std::unique_ptr<TqvRWX> Make(std::int32_t number, std::int32_t ns, std::int32_t we, std::int32_t owner = 1,
                             const std::string& model = "m.rwx") {
  auto object = std::make_unique<TqvRWX>();
  object->SetNS(ns);
  object->SetWE(we);
  object->SetModel(model);
  object->SetOwner(owner);
  object->SetNumber(number);
  return object;
}

// Filing an object and counting it in the sector records are two separate calls; tests that read
// sectors afterwards need both. The ASSERT inside returns from this helper alone, so after a
// refused add the calling test is marked failed but runs on.
void Add(TqvRWXCollection& collection, const TqvRWX& object) {
  ASSERT_TRUE(collection.AddCopy(&object));
  collection.AddToSectorStats(object);
}

TEST(RwxCollectionTest, NumberedObjectsAreHeldOnceUnnumberedOnesEachTime) {
  TqvRWXCollection collection;
  auto numbered = Make(7, 1500, -2000);
  auto unnumbered = Make(0, 1500, -2000);
  EXPECT_TRUE(collection.AddCopy(numbered.get()));
  EXPECT_FALSE(collection.AddCopy(numbered.get()));
  EXPECT_TRUE(collection.AddCopy(unnumbered.get()));
  EXPECT_TRUE(collection.AddCopy(unnumbered.get()));
  EXPECT_FALSE(collection.AddCopy(nullptr));
  EXPECT_EQ(collection.Count(), 3);
  // The caller keeps its object; the collection holds copies.
  EXPECT_NE(collection.FindByKey(1, -2, 7), numbered.get());
  EXPECT_EQ(collection.FindByKey(1, -2, 7)->GetNumber(), 7);
}

TEST(RwxCollectionTest, PositionsFollowKeyOrder) {
  TqvRWXCollection collection;
  // The numbers are added out of key order, so the positions checked below come from sorting and
  // not from the order of adding.
  for (auto [number, ns] : std::vector<std::pair<int, int>>{{30, 0}, {5, 1000}, {4, 0}, {0, 0}}) {
    collection.AddCopy(Make(number, ns, 0).get());
  }
  ASSERT_EQ(collection.Count(), 4);
  // "+..0 +..0 : 30" < "+..0 +..0 : 4" < "+..1 +..0 : 5" < "@..." (text order).
  EXPECT_EQ(collection.ObjectAt(0)->GetNumber(), 30);
  EXPECT_EQ(collection.ObjectAt(1)->GetNumber(), 4);
  EXPECT_EQ(collection.GetObject(2)->GetNumber(), 5);
  EXPECT_EQ(collection.ObjectAt(3)->GetNumber(), 0);
  EXPECT_EQ(collection.ObjectAt(4), nullptr);
  EXPECT_FALSE(collection.DeleteAt(4));
  EXPECT_TRUE(collection.DeleteAt(0));
  // DeleteAt(0) took number 30, which moves number 4 to the front; 5 and the unnumbered object are
  // the two left.
  EXPECT_EQ(collection.ExtractFirst()->GetNumber(), 4);
  EXPECT_EQ(collection.Count(), 2);
}

TEST(RwxCollectionTest, KeyOperations) {
  TqvRWXCollection collection;
  collection.AddCopy(Make(7, 1500, -2000).get());
  collection.AddCopy(Make(8, 1500, -2000).get());
  // A missing key gives nullptr or false from all three calls and removes nothing, which the count
  // of 2 confirms.
  EXPECT_EQ(collection.FindByKey(1, -2, 9), nullptr);
  EXPECT_FALSE(collection.DeleteByKey(1, -2, 9));
  EXPECT_EQ(collection.ExtractCopyByKey(1, -2, 9), nullptr);
  EXPECT_EQ(collection.Count(), 2);
  std::unique_ptr<TqvRWX> taken = collection.ExtractCopyByKey(1, -2, 8);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->GetNumber(), 8);
  EXPECT_TRUE(collection.DeleteByKey(1, -2, 7));
  EXPECT_EQ(collection.Count(), 0);
  EXPECT_EQ(collection.ExtractFirst(), nullptr);
}

TEST(RwxCollectionTest, ExtractFirstOfOwnerTakesOnlyThatOwners) {
  TqvRWXCollection collection;
  collection.AddCopy(Make(1, 0, 0, 10).get());
  collection.AddCopy(Make(2, 0, 0, 20).get());
  collection.AddCopy(Make(3, 0, 0, 20).get());
  EXPECT_EQ(collection.ExtractFirstOfOwner(99), nullptr);
  EXPECT_EQ(collection.Count(), 3);
  // Numbers 2 and 3 both belong to owner 20; the one first in key order is taken, and it leaves
  // the collection.
  EXPECT_EQ(collection.ExtractFirstOfOwner(20)->GetNumber(), 2);
  EXPECT_EQ(collection.Count(), 2);
}

TEST(RwxCollectionTest, RemoveFindsUnnumberedObjectsByContentAndOwner) {
  TqvRWXCollection collection;
  auto stored = Make(0, 100, 200, 5);
  stored->SetDescription("door");
  collection.AddCopy(stored.get());
  collection.AddCopy(Make(9, 100, 200, 5).get());

  auto lookalike = Make(0, 100, 200, 6);
  lookalike->SetDescription("door");
  EXPECT_FALSE(collection.Remove(lookalike.get())) << "another owner";
  lookalike->SetOwner(5);
  // 3600 tenths of a degree is a full turn, so the lookalike faces the same way as the stored
  // object with yaw 0. The unique ids differ, yet Remove still matches the two: the content
  // comparison must not rest on the id.
  lookalike->SetYawRaw(3600);
  EXPECT_NE(lookalike->GetUniqueId(), stored->GetUniqueId());
  EXPECT_TRUE(collection.Remove(lookalike.get()));
  EXPECT_EQ(collection.Count(), 1);
  // A numbered object is found by its key only.
  auto numbered = Make(9, 100, 200, 77, "other");
  // Owner and model differ from the stored number 9, but cell 0, 0 and the number agree, and that
  // is enough. The second call finds the key gone.
  EXPECT_TRUE(collection.Remove(numbered.get()));
  EXPECT_FALSE(collection.Remove(numbered.get()));
  EXPECT_FALSE(collection.Remove(nullptr));
}

TEST(RwxCollectionTest, FilterInPlacePrunesAndMovesButKeepsOldKeys) {
  TqvRWXCollection collection;
  Add(collection, *Make(7, 1500, 2000, 1, "wall.rwx"));
  Add(collection, *Make(8, 1500, 2000, 1, "sign.rwx"));
  Add(collection, *Make(9, 90000, 2000, 1, "wall2.rwx"));
  TqvRWXFilter filter;
  filter.AddModels("wall*");
  filter.ModelTest = true;
  TqvRWXTransf move;
  move.NSOn = true;
  move.NSOffset = 10000;
  // Starts at a value no count can have, so the check below shows that the call wrote it.
  int count = -1;
  TqvRWXBounds bounds;
  collection.FilterInPlace(&filter, &move, count, bounds);
  // The sign is pruned; the two walls stay and move from NS 1500 and 90000 to 11500 and 100000.
  // The bounds below are those of the moved positions, and WE stays at 2000 because its switch is
  // off.
  EXPECT_EQ(count, 2);
  ASSERT_EQ(collection.Count(), 2);
  // At NS 11500 the object stands in cell 11 and its number is now 0, but it is still found under
  // cell 1 and number 7. Code that looks up an object after a move must use the key from before
  // it.
  TqvRWX* moved = collection.FindByKey(1, 2, 7);
  ASSERT_NE(moved, nullptr) << "filed under its old key";
  EXPECT_EQ(moved->NS, 11500);
  EXPECT_EQ(moved->GetNumber(), 0);
  // The cells are written with a sign and twelve digits, the number without padding. That is why
  // numbers within a cell sort as text, 30 ahead of 4.
  EXPECT_EQ(collection.KeyAt(0), "+000000000001 +000000000002 : 7");
  EXPECT_EQ(bounds.HighNS, 100000);
  EXPECT_EQ(bounds.LowNS, 11500);
  EXPECT_EQ(bounds.LowWE, 2000);
  // Sectors of the moved objects only.
  EXPECT_EQ(collection.Sectors.Count(), 2);
  EXPECT_TRUE(collection.HasSector(CoordToSector(11500), 0));
  // Sector 0, 0 was recorded when the first wall was added at NS 1500. Its absence shows that the
  // records are rebuilt from the moved objects, not added to.
  EXPECT_FALSE(collection.HasSector(0, 0));

  // Without filter and transform nothing changes, numbers included.
  Add(collection, *Make(5, 0, 0));
  collection.FilterInPlace(nullptr, nullptr, count, bounds);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(collection.FindByKey(0, 0, 5)->GetNumber(), 5);
}

TEST(RwxCollectionTest, CopyFilteredToCopiesAcceptedObjects) {
  TqvRWXCollection source, target;
  auto flagged = Make(7, 1500, 2000, 1, "wall.rwx");
  flagged->Filtered = true;
  Add(source, *flagged);
  Add(source, *Make(8, -1500, 2000, 2, "sign.rwx"));
  target.AddCopy(Make(99, 0, 0).get());

  // The filter accepts citizen 1000 alone, while the source objects belong to owners 1 and 2, so
  // none passes.
  TqvRWXFilter rejectAll;
  rejectAll.CitizenTest = true;
  rejectAll.AddCitizen(1000);
  int count = -1;
  TqvRWXBounds bounds;
  // With false as the fourth argument the target is emptied first, even when nothing is then
  // copied: number 99 is gone.
  source.CopyFilteredTo(target, &rejectAll, nullptr, false, count, bounds);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(target.Count(), 0) << "cleared";

  target.AddCopy(Make(99, 0, 0).get());
  // With true the target keeps number 99. The count covers the copies made by this call, 2, not
  // the 3 objects the target then holds.
  source.CopyFilteredTo(target, nullptr, nullptr, true, count, bounds);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(target.Count(), 3);
  // The flag was set on the source object and is off in the copy, so a mark from an earlier
  // filtering does not travel along.
  EXPECT_FALSE(target.FindByKey(1, 2, 7)->Filtered);
  EXPECT_EQ(bounds.LowNS, -1500);
  EXPECT_TRUE(target.HasSector(CoordToSector(-1500), CoordToSector(2000)));
  // Copying again adds nothing new: the numbered keys are taken.
  source.CopyFilteredTo(target, nullptr, nullptr, true, count, bounds);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(source.Count(), 2);
}

TEST(RwxCollectionTest, InBoxBoundsAreInclusiveAndSwitchable) {
  TqvRWXCollection source;
  // NS and WE are equal in each object, and the numbers run 4000, 5000, 6000, 7000. With NS up to
  // 1000 and WE from 0, the first fails on WE and the last on NS; those at 0 and 1000 lie exactly
  // on a limit and stay.
  for (int ns : {-1000, 0, 1000, 2000}) Add(source, *Make(ns + 5000, ns, ns, 1));
  TqvRWXBox box;
  TqvRWXCollection all;
  all.AddFromInBox(box, source);
  EXPECT_EQ(all.Count(), 4) << "every switch off";

  box.NSHigh = 1000;
  box.NSHighOn = true;
  box.WELow = 0;
  box.WELowOn = true;
  TqvRWXCollection some;
  some.AddFromInBox(box, source);
  EXPECT_EQ(some.Count(), 2);
  EXPECT_NE(some.FindByKey(0, 0, 5000), nullptr);
  EXPECT_NE(some.FindByKey(1, 1, 6000), nullptr);
  EXPECT_TRUE(some.HasSector(0, 0));

  // Transformed: the box applies to the moved copies, which lose their numbers.
  TqvRWXTransf move;
  move.NSOn = true;
  move.NSOffset = -1000;
  TqvRWXCollection moved;
  moved.AddFromTransformed(box, source, nullptr, &move);
  // Moved by -1000, the NS values are -2000, -1000, 0 and 1000, all within the limit of 1000; the
  // object with WE -1000 still fails. Testing the box before the move would have given 2.
  EXPECT_EQ(moved.Count(), 3);
  for (int i = 0; i < moved.Count(); ++i) EXPECT_EQ(moved.ObjectAt(i)->GetNumber(), 0);
}

TEST(RwxCollectionTest, BoundsCellsAndSectorRecords) {
  TqvRWXCollection collection;
  TqvRWXBounds bounds;
  // A leftover value, to show that an empty collection sets the bounds to zero rather than leaving
  // them as they were.
  bounds.HighNS = 9;
  collection.GetBounds(bounds);
  EXPECT_EQ(bounds.HighNS, 0);
  EXPECT_EQ(bounds.LowAltitude, 0);

  auto high = Make(1, 500, -7000);
  high->SetAltitude(-30);
  high->SetNumber(1);
  Add(collection, *high);
  // NS 999 is the last unit of cell 0 and 1000 the first of cell 1, so DeleteCell(0, 0) below must
  // take number 2 and leave number 3.
  Add(collection, *Make(2, 999, 100));
  Add(collection, *Make(3, 1000, 100));
  collection.GetBounds(bounds);
  EXPECT_EQ(bounds.HighNS, 1000);
  EXPECT_EQ(bounds.LowNS, 500);
  EXPECT_EQ(bounds.LowWE, -7000);
  EXPECT_EQ(bounds.HighAltitude, 0);
  EXPECT_EQ(bounds.LowAltitude, -30);

  collection.DeleteCell(0, 0);
  EXPECT_EQ(collection.Count(), 2);
  EXPECT_NE(collection.FindByKey(0, -7, 1), nullptr);
  EXPECT_NE(collection.FindByKey(1, 0, 3), nullptr);
  collection.DeleteCell(40, 40);
  EXPECT_TRUE(collection.HasSector(5, 5)) << "the cell's sector is recorded even when empty";

  TqvRWXCollection other;
  other.SetSectorSequence(2, 3, 17);
  collection.CopySectorFrom(2, 3, other);
  // The other collection has no record for sector 4, 4, so copying it must not create one here;
  // the missing flag checks that further down.
  collection.CopySectorFrom(4, 4, other);
  bool missing = true;
  EXPECT_EQ(collection.GetSectorSequence(2, 3, missing), 17);
  EXPECT_FALSE(missing);
  collection.GetSectorSequence(4, 4, missing);
  EXPECT_TRUE(missing);
  collection.ClearSectors();
  EXPECT_FALSE(collection.HasSector(2, 3));
}

TEST(RwxCollectionTest, AddCopiesFromAList) {
  TqvOList list;
  // Of the three entries one is copied: the location is not a TqvRWX and is passed over, and the
  // third repeats the key of the first. The result is true when at least one object was added, so
  // the same list gives false the second time.
  list.AddObject("a", Make(1, 0, 0).release());
  list.AddObject("b", new TqvLocation());
  list.AddObject("c", Make(1, 0, 0).release());
  TqvRWXCollection collection;
  EXPECT_TRUE(collection.AddCopiesFrom(&list));
  EXPECT_EQ(collection.Count(), 1);
  EXPECT_TRUE(collection.HasSector(0, 0));
  EXPECT_FALSE(collection.AddCopiesFrom(&list));
  EXPECT_FALSE(collection.AddCopiesFrom(nullptr));
}

TEST(RwxCollectionTest, ClearKeepsTitleWorldAndOriginAndMarksTheChange) {
  // The second argument is the local offset in hours: 10:00 plus the 60 seconds below plus 2 hours
  // gives the expected 12:01.
  ManualClock clock(EncodeDateTime(2024, 5, 6, 10, 0, 0, 0), 2.0);
  ScopedClock scoped(clock);
  TqvRWXCollection collection;
  EXPECT_EQ(collection.Banner, kCollectionBanner);
  collection.Title = "t";
  collection.SetWorldAndCentre("w", 10, 20);
  collection.OriginSet = true;
  collection.Origin.SetNS(5);
  Add(collection, *Make(1, 0, 0));
  clock.AdvanceSeconds(60);
  collection.Clear();
  EXPECT_EQ(collection.Count(), 0);
  EXPECT_EQ(collection.Sectors.Count(), 0);
  // Clear drops the flag that says an origin is set but leaves the position itself, so Origin may
  // be read as valid only while OriginSet is true.
  EXPECT_FALSE(collection.OriginSet);
  EXPECT_EQ(collection.Origin.NS, 5);
  EXPECT_EQ(collection.Title, "t");
  EXPECT_EQ(collection.World, "w");
  EXPECT_EQ(collection.CentreWE, 20);
  EXPECT_EQ(collection.Modified, EncodeDateTime(2024, 5, 6, 12, 1, 0, 0)) << "local time";
}

// A load marks the change once, at the time it ends, and only when the dump
// offered an object.
TEST(RwxCollectionTest, ALoadMarksTheChange) {
  ManualClock clock(EncodeDateTime(2024, 5, 6, 10, 0, 0, 0), 2.0);
  ScopedClock scoped(clock);
  TqvRWXCollection collection;
  // Six numbers, then the byte lengths of model, description and action: 5, 0 and 0, which fits
  // "wall1" with two empty texts.
  const std::string dump = "propdump version 1\r\n1 2 3 4 5 6 5 0 0 wall1\r\n";
  clock.AdvanceSeconds(60);
  ASSERT_TRUE(collection.LoadFromText(dump, 0, true));
  EXPECT_EQ(collection.Modified, EncodeDateTime(2024, 5, 6, 12, 1, 0, 0));
  clock.AdvanceSeconds(60);
  // A dump of form 2 offers only the records of the tag asked for.
  EXPECT_FALSE(collection.LoadFromText("7 1 2 3 4 5 6 5 0 0 wall1\r\n", 0, true));
  EXPECT_EQ(collection.Modified, EncodeDateTime(2024, 5, 6, 12, 1, 0, 0)) << "nothing was offered";
  ASSERT_TRUE(collection.LoadFromText(dump, 0, true));
  EXPECT_EQ(collection.Modified, EncodeDateTime(2024, 5, 6, 12, 2, 0, 0));
  EXPECT_EQ(collection.Count(), 2) << "unnumbered objects never clash";
}

// ---- cell deletes and owner takes keep the results of a plain scan ----------------

// One step applied to a collection: what it did, as text, for the comparison.
struct Step {
  enum Kind { kAdd, kDeleteCell, kMove, kDeleteKey, kExtractFirst, kTakeOwner, kClear } kind;
  // Their meaning depends on the kind: number, NS, WE and owner for an add; the cell for a cell
  // delete; NS and WE offsets for a move; cell and number for a key delete; the owner for an owner
  // take. Values a step leaves out stay 0.
  std::int32_t a = 0, b = 0, c = 0, d = 0;
};

std::string Describe(const TqvRWX* object) {
  if (object == nullptr) return "none";
  return IntToStr(object->GetNumber()) + "@" + IntToStr(object->GetNS()) + "," + IntToStr(object->GetWE()) + "/" +
         IntToStr(object->GetOwner()) + ":" + object->GetDescription();
}

// Everything a caller sees: each object in order, with the key of numbered
// ones (unnumbered keys are fresh ids), and the sector records.
std::string Snapshot(const TqvRWXCollection& collection) {
  std::string text;
  for (int i = 0; i < collection.Count(); ++i) {
    const TqvRWX* object = collection.ObjectAt(i);
    // A move sets the numbers to 0, so moved objects also print as "id" although they keep their
    // old key. The order of the lines still shows where they are filed.
    text += (object->GetNumber() != 0 ? collection.KeyAt(i) : std::string("id")) + "=" + Describe(object) + "\n";
  }
  collection.Sectors.ForEach([&text](const TqvAWSector& record) {
    text += "sector " + IntToStr(record.SectorNS) + "," + IntToStr(record.SectorWE) + "\n";
  });
  return text;
}

// Returns what a caller would learn from the step. With plain set, cell deletes and owner takes
// are done by walking the positions; the other steps run the same code for both collections.
std::string Apply(TqvRWXCollection& collection, const Step& step, bool plain) {
  switch (step.kind) {
    case Step::kAdd: {
      // a: number, b: NS, c: WE, d: owner.
      auto object = Make(step.a, step.b, step.c, step.d);
      // Ties the text to the position, so objects sharing a number can be told apart: number 9
      // gets "d3" at NS 100 and "d53" at NS 150.
      object->SetDescription("d" + IntToStr(step.b % 97));
      const bool added = collection.AddCopy(object.get());
      // A refused duplicate must not be counted, or the sector records would include an object the
      // collection does not hold.
      if (added) collection.AddToSectorStats(*object);
      return added ? "added" : "refused";
    }
    case Step::kDeleteCell:
      if (!plain) {
        collection.DeleteCell(step.a, step.b);
      } else {
        // Runs from the end because DeleteAt shifts the later positions down; going up would skip
        // the object after each deleted one.
        for (int i = collection.Count() - 1; i >= 0; --i) {
          const TqvRWX* object = collection.ObjectAt(i);
          // Compares the present position, not the key, since the two differ after a move.
          if (CoordToCell(object->NS) == step.a && CoordToCell(object->WE) == step.b) collection.DeleteAt(i);
        }
        // DeleteCell records the cell's sector even when it finds nothing, so the plain way has to
        // recount the cell too or the sector lines of the snapshots would differ.
        collection.RecountCell(step.a, step.b);
      }
      return "deleted";
    case Step::kMove: {
      // Every object moves a NS and b WE (keeping the key it was filed under).
      TqvRWXTransf move;
      move.NSOn = move.WEOn = true;
      move.NSOffset = step.a;
      move.WEOffset = step.b;
      int count = 0;
      TqvRWXBounds bounds;
      collection.FilterInPlace(nullptr, &move, count, bounds);
      return "moved " + IntToStr(count);
    }
    case Step::kDeleteKey:
      return collection.DeleteByKey(step.a, step.b, step.c) ? "gone" : "absent";
    case Step::kExtractFirst:
      return Describe(collection.ExtractFirst().get());
    case Step::kTakeOwner: {
      if (!plain) return Describe(collection.ExtractFirstOfOwner(step.a).get());
      for (int i = 0; i < collection.Count(); ++i) {
        if (collection.ObjectAt(i)->GetOwner() != step.a) continue;
        // The copy has to be made before DeleteAt, which removes the object it is made from.
        std::unique_ptr<TqvRWX> copy = collection.ObjectAt(i)->Clone();
        collection.DeleteAt(i);
        return Describe(copy.get());
      }
      return "none";
    }
    case Step::kClear:
      collection.Clear();
      return "cleared";
  }
  return "";
}

struct StepCase {
  const char* name;
  std::vector<Step> steps;
};

// The case with moved objects shows why keys cannot stand in for positions. Number 3 is added at
// 100, 1100 and filed under cell 0, 1; the move by -1000 puts it at NS -900, in cell -1, 1. The
// final delete of cell 0, 1 must therefore leave it alone, although its key still names that cell.
TEST(RwxCollectionTest, CellDeletesAndOwnerTakesMatchAPlainScan) {
  using S = Step;
  // In the case of interleaved owners, the first take for owner 1 gives number 12. Number 1 is
  // then added and sorts ahead of 10, so the next take must return 1; a search resumed after 12
  // would miss it. The takes for owner 1 then give 14, 15 and none, and after number 16 is added,
  // 16 and none again.
  const std::vector<StepCase> cases = {
      {"empty collection", {{S::kDeleteCell, 0, 0}, {S::kTakeOwner, 1}, {S::kDeleteCell, -3, 4}}},
      {"cells without objects between full ones",
       {{S::kAdd, 1, 500, 500, 1}, {S::kAdd, 2, 2500, 500, 1}, {S::kAdd, 3, 500, 2500, 2},
        {S::kDeleteCell, 1, 1}, {S::kDeleteCell, 0, 0}, {S::kDeleteCell, 2, 0}, {S::kDeleteCell, 0, 0}}},
      {"a cell listed again after refilling",
       {{S::kAdd, 5, 100, 100, 1}, {S::kAdd, 6, 200, 900, 1}, {S::kAdd, 7, 1100, 100, 1},
        {S::kDeleteCell, 0, 0}, {S::kAdd, 5, 100, 100, 3}, {S::kAdd, 8, 300, 300, 3}, {S::kAdd, 0, 400, 400, 3},
        {S::kDeleteCell, 1, 0}, {S::kDeleteCell, 0, 0}, {S::kAdd, 8, 300, 300, 4}}},
      {"duplicates refused before and after a delete",
       {{S::kAdd, 9, 100, 100, 1}, {S::kAdd, 9, 150, 150, 2}, {S::kDeleteCell, 0, 0}, {S::kAdd, 9, 150, 150, 2},
        {S::kAdd, 9, 100, 100, 1}, {S::kDeleteCell, 0, 0}}},
      {"unnumbered objects and negative cells",
       {{S::kAdd, 0, -100, -100, 1}, {S::kAdd, 0, -100, -100, 1}, {S::kAdd, 4, -1500, -100, 1},
        {S::kAdd, 0, -2500, 7999, 2}, {S::kDeleteCell, -1, -1}, {S::kDeleteCell, -3, 7}, {S::kDeleteCell, -2, -1}}},
      {"objects moved into a cell after it was looked at",
       {{S::kAdd, 1, 100, 100, 1}, {S::kAdd, 2, 1100, 100, 1}, {S::kAdd, 3, 100, 1100, 1},
        {S::kDeleteCell, 5, 5}, {S::kMove, -1000, 0}, {S::kDeleteCell, 0, 0}, {S::kDeleteCell, -1, 0},
        {S::kAdd, 2, 100, 100, 2}, {S::kDeleteCell, 0, 1}}},
      {"removals by key, first and clear between deletes",
       {{S::kAdd, 1, 100, 100, 1}, {S::kAdd, 2, 100, 100, 1}, {S::kAdd, 3, 100, 100, 2},
        {S::kDeleteCell, 9, 9}, {S::kDeleteKey, 0, 0, 2}, {S::kAdd, 2, 100, 100, 7}, {S::kExtractFirst},
        {S::kDeleteCell, 0, 0}, {S::kAdd, 4, 100, 100, 1}, {S::kClear}, {S::kAdd, 5, 100, 100, 1},
        {S::kDeleteCell, 0, 0}}},
      {"owners interleaved, with adds ahead of where the last take stopped",
       {{S::kAdd, 10, 0, 0, 2}, {S::kAdd, 11, 0, 0, 2}, {S::kAdd, 12, 0, 0, 1}, {S::kAdd, 13, 0, 0, 2},
        {S::kAdd, 14, 0, 0, 1}, {S::kAdd, 15, 0, 0, 1}, {S::kTakeOwner, 1}, {S::kAdd, 1, 0, 0, 1},
        {S::kTakeOwner, 1}, {S::kTakeOwner, 2}, {S::kTakeOwner, 1}, {S::kTakeOwner, 1}, {S::kTakeOwner, 1},
        {S::kAdd, 16, 0, 0, 1}, {S::kTakeOwner, 1}, {S::kTakeOwner, 1}, {S::kTakeOwner, 2}}},
      {"owner takes around moves and cell deletes",
       {{S::kAdd, 1, 0, 0, 2}, {S::kAdd, 2, 1000, 0, 1}, {S::kAdd, 3, 2000, 0, 2}, {S::kAdd, 4, 3000, 0, 1},
        {S::kTakeOwner, 1}, {S::kDeleteCell, 3, 0}, {S::kTakeOwner, 1}, {S::kAdd, 5, 0, 0, 1},
        {S::kMove, 0, 0}, {S::kTakeOwner, 1}, {S::kTakeOwner, 2}, {S::kTakeOwner, 2}, {S::kTakeOwner, 2}}},
  };
  for (const StepCase& c : cases) {
    TqvRWXCollection indexed, plain;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const std::string got = Apply(indexed, c.steps[i], false);
      const std::string want = Apply(plain, c.steps[i], true);
      // Stops at the first step that differs, as later differences would merely follow from it.
      ASSERT_EQ(got, want) << c.name << ", step " << i;
      // The returned text is not enough: a cell delete answers "deleted" whatever it removed, so
      // the whole contents are compared as well.
      ASSERT_EQ(Snapshot(indexed), Snapshot(plain)) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace rwx_collection_test
}  // namespace qv
