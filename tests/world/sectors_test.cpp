#include "world/sectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "world/rwx.h"

namespace qv {
namespace sectors_test {
namespace {

// GetSequence returns 0 both for an unknown sector and for a record whose sequence was never set;
// only the missing flag tells them apart. Looking up must not create a record, or the count would
// grow with every query. AddObject creates the record of the object's sector once, so adding the
// same object twice still leaves two records in all.
TEST(SectorTableTest, RecordsAreMadeOnDemandAndNeverByLookingUp) {
  TqvSectorTable table;
  bool missing = false;
  EXPECT_EQ(table.GetSequence(3, -4, missing), 0);
  EXPECT_TRUE(missing);
  EXPECT_FALSE(table.Has(3, -4));
  EXPECT_EQ(table.Count(), 0);
  table.SetSequence(3, -4, 17);
  EXPECT_EQ(table.GetSequence(3, -4, missing), 17);
  EXPECT_FALSE(missing);

  TqvRWX object;
  object.SetNS(-4001);  // cell -5: sector -1
  object.SetWE(11999);  // cell 11: sector 1
  table.AddObject(object);
  table.AddObject(object);
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.GetSequence(-1, 1, missing), 0);
  EXPECT_FALSE(missing);

  table.Find(3, -4)->Outside = true;
  table.PurgeOutside();
  EXPECT_FALSE(table.Has(3, -4));
  EXPECT_TRUE(table.Has(-1, 1));

  // Assign takes over the sector's position but leaves Outside as the target had it.
  TqvAWSector copy(0, 0);
  copy.Outside = true;
  copy.Assign(*table.Find(-1, 1));
  EXPECT_EQ(copy.SectorNS, -1);
  EXPECT_TRUE(copy.Outside);
}

// The order is that of the key texts, not of the numbers. Behind a minus sign a larger magnitude
// sorts later, so the sectors -2, 1, -1 and 0 are visited as 0, 1, -1, -2.
TEST(SectorTableTest, VisitsInKeyTextOrder) {
  TqvSectorTable table;
  for (auto [ns, we] : std::vector<std::pair<int, int>>{{-2, 0}, {1, 0}, {-1, 0}, {0, 5}}) table.Ensure(ns, we);
  std::vector<int> order;
  table.ForEach([&order](TqvAWSector& s) { order.push_back(s.SectorNS); });
  // "+" sorts before "-", and -1 before -2 as text.
  EXPECT_EQ(order, (std::vector<int>{0, 1, -1, -2}));

  // The same order as the key texts, for any sectors.
  std::mt19937 random(3);
  TqvSectorTable many;
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; ++i) {
    const int ns = static_cast<int>(random() % 21) - 10;
    // The conversion to int comes before the remainder, so the values fall on both sides of zero.
    const int we = static_cast<int>(random()) % 300000;
    // A sector drawn twice must add its key only once, because the table keeps a single record for
    // it.
    if (!many.Has(ns, we)) keys.push_back(FormatSectorKey(ns, we));
    many.Ensure(ns, we);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> visited;
  many.ForEach([&visited](TqvAWSector& s) { visited.push_back(FormatSectorKey(s.SectorNS, s.SectorWE)); });
  EXPECT_EQ(visited, keys);
}

// The table against a plain ordered model: records made, found, sequenced,
// purged and visited alike through several growths of the table.
TEST(SectorTableTest, AgreesWithAnOrderedModelThroughGrowthAndPurges) {
  std::mt19937 random(11);
  TqvSectorTable table;
  // Being keyed by the text, the map iterates in the very order that ForEach has to follow.
  std::map<std::string, std::pair<std::pair<int, int>, int>> model;  // key text -> sector, sequence
  auto visited = [&table] {
    std::vector<std::string> keys;
    table.ForEach([&keys](TqvAWSector& s) { keys.push_back(FormatSectorKey(s.SectorNS, s.SectorWE)); });
    return keys;
  };
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const int ns = static_cast<int>(random() % 200) - 100;
      const int we = static_cast<int>(random() % 200) - 100;
      const int sequence = static_cast<int>(random() % 1000);
      table.SetSequence(ns, we, sequence);
      model[FormatSectorKey(ns, we)] = {{ns, we}, sequence};
    }
    ASSERT_EQ(table.Count(), static_cast<int>(model.size()));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : model) {
      keys.push_back(key);
      bool missing = true;
      ASSERT_EQ(table.GetSequence(entry.first.first, entry.first.second, missing), entry.second) << key;
      EXPECT_FALSE(missing);
    }
    EXPECT_EQ(visited(), keys);
    // Drop every third record; those left are still found, the others not.
    int n = 0;
    // Erasing invalidates the iterator, so the body moves it on and the loop header only counts.
    // Records 0, 3, 6 and so on are dropped.
    for (auto it = model.begin(); it != model.end(); ++n) {
      if (n % 3 != 0) {
        ++it;
        continue;
      }
      table.Find(it->second.first.first, it->second.first.second)->Outside = true;
      it = model.erase(it);
    }
    table.PurgeOutside();
    ASSERT_EQ(table.Count(), static_cast<int>(model.size()));
    // Samples the whole range in steps of 7 and 3, so that both stored and absent sectors are
    // looked up after the purge.
    for (int ns = -100; ns < 100; ns += 7) {
      for (int we = -100; we < 100; we += 3)
        EXPECT_EQ(table.Has(ns, we), model.count(FormatSectorKey(ns, we)) == 1) << ns << " " << we;
    }
  }
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_FALSE(table.Has(0, 0));
  EXPECT_TRUE(visited().empty());
}

// 3999 is still in sector 0 and snaps to 0, while 4000 is in sector 1 and snaps to 8000. Nearness
// is counted in sectors on each axis separately: from sector (1, 0), the point (-4001, -12001)
// lies in sector (-1, -2), two away on both axes, and is within a distance of 2. One sector
// further on either axis is not.
TEST(SectorGeometryTest, CentresAndNearness) {
  EXPECT_EQ(SectorToCoord(-3), -24000);
  EXPECT_EQ(SnapToSectorCentre(3999), 0);
  EXPECT_EQ(SnapToSectorCentre(4000), 8000);
  EXPECT_EQ(SnapToSectorCentre(-4001), -8000);
  EXPECT_EQ(SectorToCoord(400000), 2147483647) << "saturated";
  EXPECT_TRUE(IsNearSector(1, 0, 4000, 3999, 0));
  EXPECT_FALSE(IsNearSector(1, 0, 3999, 3999, 0));
  EXPECT_TRUE(IsNearSector(1, 0, -4001, -12001, 2));
  EXPECT_FALSE(IsNearSector(1, 0, -4001, -20001, 2));
  EXPECT_FALSE(IsNearSector(1, 0, -4001 - 8000, 0, 2));
}

// The lowest cell of a sector is sector * 8 - 4: sector 2 gives 12, written "000012n", and sector
// -1 gives -12, written "000012e" on the WE axis. Six digits are a minimum width, so the outermost
// sectors take seven.
TEST(SectorGeometryTest, SectorFileNamesNameTheLowestCells) {
  EXPECT_EQ(FormatSectorFileName(0, 0), "000004s000004e");
  EXPECT_EQ(FormatSectorFileName(2, -1), "000012n000012e");
  EXPECT_EQ(FormatSectorFileName(1, 1), "000004n000004w");
  EXPECT_EQ(FormatSectorFileName(268435, -268435), "2147476n2147484e");
}

// The zone walk as a loop, step by step, to check the direct computation.
bool WalkZones(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2, std::int64_t n,
               std::int64_t& ns, std::int64_t& we) {
  const std::int64_t topNS = CoordToSector(std::max(ns1, ns2)), bottomNS = CoordToSector(std::min(ns1, ns2));
  const std::int64_t topWE = CoordToSector(std::max(we1, we2)), bottomWE = CoordToSector(std::min(we1, we2));
  const std::int64_t count = ((topNS - bottomNS) / 3 + 1) * ((topWE - bottomWE) / 3 + 1);
  if (n <= 0 || n > count) return false;
  ns = topNS - 1;
  we = topWE - 1;
  for (std::int64_t i = 1; i < n; ++i) {
    ns -= 3;
    if (ns < bottomNS - 1) {
      ns = topNS - 1;
      we -= 3;
    }
    ns = std::max(ns, bottomNS + 1);
    we = std::max(we, bottomWE + 1);
  }
  return true;
}

TEST(SectorGeometryTest, BackupZonesRunSouthThenEast) {
  std::int32_t ns = 0, we = 0;
  std::int64_t count = 0;
  // Inside one sector (2, -3): one zone, centred one sector south and east.
  ASSERT_TRUE(PlanBackupZone(16100, 17900, -24100, -25000, 1, ns, we, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ns, SectorToCoord(1));
  EXPECT_EQ(we, SectorToCoord(-4));
  // Four sectors tall, one wide: two zones; zone 3 is refused but counted.
  ASSERT_TRUE(PlanBackupZone(0, 3 * 8000, 0, 0, 2, ns, we, count));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(PlanBackupZone(0, 3 * 8000, 0, 0, 3, ns, we, count));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(PlanBackupZone(0, 3 * 8000, 0, 0, 0, ns, we, count));

  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> coord(-120000, 120000);
  for (int region = 0; region < 300; ++region) {
    const std::int32_t ns1 = coord(random), ns2 = coord(random), we1 = coord(random), we2 = coord(random);
    // Called for the count alone, which sets the limit of the loop below.
    PlanBackupZone(ns1, ns2, we1, we2, 1, ns, we, count);
    // Runs from 0 to one past the count, so the refusal at each end is compared as well.
    for (std::int64_t n = 0; n <= count + 1; ++n) {
      std::int64_t expectNS = 0, expectWE = 0;
      const bool expected = WalkZones(ns1, ns2, we1, we2, n, expectNS, expectWE);
      ASSERT_EQ(PlanBackupZone(ns1, ns2, we1, we2, n, ns, we, count), expected) << region << " zone " << n;
      if (!expected) continue;
      ASSERT_EQ(ns, SectorToCoord(expectNS)) << region << " zone " << n;
      ASSERT_EQ(we, SectorToCoord(expectWE)) << region << " zone " << n;
    }
  }
}

// Sectors run from -268435 to 268435, a span of 536870, which gives 536870 / 3 + 1 = 178957 zones
// on each axis. The product is about 3.2 * 10^10, too large for 32 bits. Walking to the last zone
// would take as many steps, so its place has to be computed directly.
TEST(SectorGeometryTest, AWorldWideRegionIsCountedIn64Bits) {
  std::int32_t ns = 0, we = 0;
  std::int64_t count = 0;
  const std::int32_t low = -2147483647 - 1, high = 2147483647;
  ASSERT_TRUE(PlanBackupZone(low, high, low, high, 1, ns, we, count));
  EXPECT_EQ(count, 178957LL * 178957LL);
  // The last zone comes at once, at the south-east corner.
  ASSERT_TRUE(PlanBackupZone(low, high, low, high, count, ns, we, count));
  EXPECT_EQ(ns, SectorToCoord(-268434));
  EXPECT_EQ(we, SectorToCoord(-268434));
}

TEST(SectorFilesTest, DeletesTheRegionsFilesAndIgnoresMissingOnes) {
  qvtest::TempDir dir;
  // Region: sectors NS 0..1, WE -1..0.
  for (auto [ns, we] : std::vector<std::pair<int, int>>{{0, 0}, {1, -1}, {2, 0}, {0, 1}}) {
    dir.Write(FormatSectorFileName(ns, we), "x");
  }
  dir.Write("notes.txt", "x");
  EXPECT_TRUE(DeleteSectorFiles(0, 8000, -8000, 0, dir.Path()));
  EXPECT_FALSE(dir.Exists(FormatSectorFileName(0, 0)));
  EXPECT_FALSE(dir.Exists(FormatSectorFileName(1, -1)));
  EXPECT_TRUE(dir.Exists(FormatSectorFileName(2, 0)));
  EXPECT_TRUE(dir.Exists(FormatSectorFileName(0, 1)));
  EXPECT_TRUE(dir.Exists("notes.txt"));
  // A folder that does not exist has nothing to delete and still counts as success.
  EXPECT_TRUE(DeleteSectorFiles(0, 8000, -8000, 0, dir.Path() + "/missing"));
}

TEST(SectorFilesTest, AHugeRegionListsTheFolderInsteadOfWalkingNames) {
  qvtest::TempDir dir;
  for (auto [ns, we] : std::vector<std::pair<int, int>>{{0, 5}, {1, -268435}, {3, 0}, {-1, 0}}) {
    dir.Write(FormatSectorFileName(ns, we), "x");
  }
  // Names that resemble sector files but are not exactly what FormatSectorFileName writes: a
  // suffix, one digit too many, a capital letter, and a cell that is not the lowest of any sector,
  // as -5 is not of the form 8 * n - 4. They have to survive the listing.
  const std::string others[] = {"notes.txt", "000004s000004e.bak", "0000004s000004e", "000004S000004e",
                                "000005s000004e"};
  for (const std::string& name : others) dir.Write(name, "x");
  // This name belongs to the region, but it lies in a subfolder, which the deletion must not
  // enter.
  dir.Write("sub/" + FormatSectorFileName(0, 0), "x");
  // NS sectors 0..1 across the whole width of the world: a million sectors.
  DeleteSectorFiles(0, 8000, -2147483647 - 1, 2147483647, dir.Path() + "/");
  EXPECT_FALSE(dir.Exists(FormatSectorFileName(0, 5)));
  EXPECT_FALSE(dir.Exists(FormatSectorFileName(1, -268435)));
  EXPECT_TRUE(dir.Exists(FormatSectorFileName(3, 0)));
  EXPECT_TRUE(dir.Exists(FormatSectorFileName(-1, 0)));
  for (const std::string& name : others) EXPECT_TRUE(dir.Exists(name)) << name;
  EXPECT_TRUE(dir.Exists("sub/" + FormatSectorFileName(0, 0)));
}

}  // namespace
}  // namespace sectors_test
}  // namespace qv
