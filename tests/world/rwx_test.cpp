/*
 * Checks the TqvRWX object: its identity, its texts, the formats it is written in, and how it is
 * copied, cleared and allocated. An object with a number is keyed by its cell and that number, one
 * without by its unique id. Most setters reset the number to 0, so a test that needs one has to
 * call SetNumber after them. Unique ids join a clock value to eight digits, and tests that depend
 * on the clock part hold it still with a ManualClock. Assign, Clone, Clear and SameAs are checked
 * for what they carry over or compare and for what they leave alone.
 */
#include "world/rwx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "world/rwx_collection.h"

namespace qv {
namespace rwx_test {
namespace {

// The number is set last because SetNS and SetWE would reset it to 0.
std::unique_ptr<TqvRWX> Numbered(std::int32_t number) {
  auto object = std::make_unique<TqvRWX>();
  object->SetNS(1500);
  object->SetWE(-2000);
  object->SetNumber(number);
  return object;
}

// One change to an object, and whether its number should survive it.
struct SetterRow {
  const char* name;
  std::function<void(TqvRWX&)> apply;
  bool keepsNumber;
};

// A number belongs to an object as it was built, so changing its place, texts, owner, time or
// world drops it, while bookkeeping such as the session or BuildTag does not. Each row starts from
// a fresh object numbered 7, so rows cannot influence one another.
TEST(RwxTest, EverySetterButNumberSessionAndResultCodeClearsTheNumber) {
  const SetterRow rows[] = {
      {"SetNumber", [](TqvRWX& o) { o.SetNumber(9); }, true},
      {"SetSession", [](TqvRWX& o) { o.SetSession(3); }, true},
      {"SetResultCode", [](TqvRWX& o) { o.SetResultCode(445); }, true},
      {"BuildTag", [](TqvRWX& o) { o.BuildTag = 12; }, true},
      {"SetReplacedKey", [](TqvRWX& o) { o.SetReplacedKey(&o); }, true},
      {"SetOwner", [](TqvRWX& o) { o.SetOwner(104); }, false},
      {"SetTimestamp", [](TqvRWX& o) { o.SetTimestamp(1000); }, false},
      {"SetModel", [](TqvRWX& o) { o.SetModel("wall01.rwx"); }, false},
      {"SetDescription", [](TqvRWX& o) { o.SetDescription("d"); }, false},
      {"SetAction", [](TqvRWX& o) { o.SetAction("create sol"); }, false},
      {"StoreRawTexts", [](TqvRWX& o) { o.StoreRawTexts("m", "d", "a"); }, false},
      {"SetWorld", [](TqvRWX& o) { o.SetWorld("aw"); }, false},
      {"SetNS", [](TqvRWX& o) { o.SetNS(1); }, false},
      {"SetWE", [](TqvRWX& o) { o.SetWE(1); }, false},
      {"SetAltitude", [](TqvRWX& o) { o.SetAltitude(1); }, false},
      {"SetYaw", [](TqvRWX& o) { o.SetYaw(900); }, false},
      {"SetYawRaw", [](TqvRWX& o) { o.SetYawRaw(3700); }, false},
      {"SetTilt", [](TqvRWX& o) { o.SetTilt(10); }, false},
      {"SetRoll", [](TqvRWX& o) { o.SetRoll(10); }, false},
      {"ParseCoords", [](TqvRWX& o) {
         std::string text = "1n 2w";
         o.ParseCoords(text);
       }, false},
  };
  for (const SetterRow& row : rows) {
    auto object = Numbered(7);
    const std::string numberedKey = object->GetKey();
    row.apply(*object);
    if (row.keepsNumber) {
      EXPECT_NE(object->GetNumber(), 0) << row.name;
    } else {
      EXPECT_EQ(object->GetNumber(), 0) << row.name;
      // With the number gone, the key falls back to the unique id and no longer matches the
      // cell-and-number key taken before the change.
      EXPECT_EQ(object->GetKey(), object->GetUniqueId()) << row.name;
      EXPECT_NE(object->GetKey(), numberedKey) << row.name;
    }
  }
}

TEST(RwxTest, TheWorldNameIsStoredUntrimmed) {
  TqvRWX object;
  object.SetWorld("  Park \t");
  EXPECT_EQ(object.World, "  Park \t");
}

// A cell is the coordinate divided by 1000 and rounded down, so -1 is in cell -1 and -1001 in cell
// -2. Sector 0 is centred on the origin and covers cells -4 to 3, which makes the sector (cell +
// 4) / 8, again rounded down: cell 11 gives 15 / 8 = 1 and cell -5 gives -1 / 8 = -1. Truncating
// division would go wrong just below zero. The last two rows are the ends of the 32-bit range.
TEST(RwxTest, CellsAreFloorsAndSectorsHoldEightCells) {
  const struct {
    std::int32_t coord, cell, sector;
  } rows[] = {
      {0, 0, 0},          {999, 0, 0},         {1000, 1, 0},      {-1, -1, 0},           {-1000, -1, 0},
      {-1001, -2, 0},     {3999, 3, 0},        {4000, 4, 1},      {-4000, -4, 0},        {-4001, -5, -1},
      {11999, 11, 1},     {12000, 12, 2},      {-12001, -13, -2}, {2147483647, 2147483, 268435},
      {-2147483647 - 1, -2147484, -268435},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CoordToCell(row.coord), row.cell) << row.coord;
    EXPECT_EQ(CoordToSector(row.coord), row.sector) << row.coord;
  }
}

// The sign is always written, even for zero, and the cell fills twelve digits. At the end, NS -1
// lies in cell -1 but still in sector 0, so the object's key and its sector key differ in sign.
TEST(RwxTest, KeysFormatCellsInTwelveDigitsAndTheNumberPlain) {
  EXPECT_EQ(FormatObjectKey(8, -50, 123456), "+000000000008 -000000000050 : 123456");
  EXPECT_EQ(FormatObjectKey(0, 0, -5), "+000000000000 +000000000000 : -5");
  EXPECT_EQ(FormatSectorKey(-1, 268435), "-000000000001 +000000268435");

  TqvRWX object;
  object.SetNS(-1);
  object.SetWE(1000);
  object.SetNumber(7);
  EXPECT_EQ(object.GetKey(), "-000000000001 +000000000001 : 7");
  EXPECT_EQ(object.GetSectorKey(), "+000000000000 +000000000000");
}

TEST(RwxTest, UniqueIdsKeepTheirFormAndNeverRepeatUnderAStillClock) {
  ManualClock clock(EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  ScopedClock scoped(clock);
  TqvRWX object;
  const std::string& id = object.GetUniqueId();
  // "@" VRT date-time "_0." eight digits; the clock reads 45418.416666... - 2 h.
  ASSERT_EQ(id.size(), std::string("@45418.33333333_0.12345678").size()) << id;
  // Two hours is 0.08333333 of a day, so 45418.41666667 becomes 45418.33333333.
  EXPECT_EQ(id.substr(0, 16), "@45418.33333333_") << id;
  EXPECT_EQ(id.substr(16, 2), "0.");

  // A burst far beyond what a random draw from 10^8 values survives.
  std::unordered_set<std::string> seen;
  // The clock stands still, so only the digits can tell these ids apart. Purely random digits
  // would give about 100000 * 100000 / 2 / 10^8 = 50 repeats.
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(seen.insert(object.NewUniqueId()).second) << "repeat after " << i;
  }
}

// The id is held as its clock value and digits, and written as it always was:
// the clock as FormatFixed writes it with 8 decimals.
TEST(RwxTest, UniqueIdTextsWriteTheClockAsFixedNotationDoes) {
  // Picked for rounding trouble: negative zero, halves of the eighth decimal, carries such as
  // 9.999999995 that may gain a digit, and values around 1e10 and above.
  std::vector<double> times = {0.0,           -0.0,         1e-9,          5e-9,         1.5e-8,   0.999999995,
                               9.999999995,   9.999999994,  45418.33333333, 45418.333333335, 1e10 - 1e-3, 1e10,
                               1e11,          -1.5,         -1e-9,         12345.123456785, 99999.999999995};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Values of every size, and values on a half of the eighth decimal.
    const double scale = std::pow(10.0, static_cast<int>(random() % 12) - 2);
    times.push_back(std::uniform_real_distribution<double>(0, scale)(random));
    times.push_back(static_cast<double>(random() % 10000000000000ULL) * 1e-9 + 5e-9);
  }
  std::uint32_t digits = 0;
  for (double time : times) {
    // The product may wrap around 32 bits, which is well defined for unsigned values. The
    // remainder keeps the result within eight digits.
    digits = (digits * 7919 + 13) % 100000000;
    const std::string expected = "@" + FormatFixed(time, 8) + "_0." + Format("%.8d", static_cast<int>(digits));
    ASSERT_EQ(FormatUniqueId(time, digits), expected) << time;
    double back;
    std::uint32_t backDigits;
    ASSERT_TRUE(ParseUniqueId(expected, back, backDigits)) << expected;
    // Parsing returns the rounded clock, not the original time, so the round trip is judged by the
    // text and not by comparing doubles.
    EXPECT_EQ(FormatUniqueId(back, backDigits), expected);
  }
  double time;
  std::uint32_t parsed;
  // The parser accepts only what FormatUniqueId would write. Refused here are seven digits, a
  // clock with one decimal, a clock that is no number, a missing "@", a plus sign and a leading
  // zero.
  for (const char* text : {"@1.00000000_0.1234567", "@1.0_0.12345678", "@x_0.12345678", "1.00000000_0.12345678",
                           "@+1.00000000_0.12345678", "@01.00000000_0.12345678"}) {
    EXPECT_FALSE(ParseUniqueId(text, time, parsed)) << text;
  }
}

TEST(RwxTest, TextsAndBookkeepingHeldApartAreCopiedAndClearedWithTheObject) {
  TqvRWX plain, full;
  full.SetDescription("sign");
  full.SetAction("create sign");
  full.SetMasonOp("ADD");
  full.SetRequestId("17");
  TqvRWX copy;
  copy.Assign(&full);
  // Changing the source after Assign shows whether the copy shares anything with it.
  full.SetMasonOp("DEL");
  full.SetDescription("");
  EXPECT_EQ(copy.GetDescription(), "sign");
  EXPECT_EQ(copy.GetAction(), "create sign");
  EXPECT_EQ(copy.GetMasonOp(), "ADD") << "a copy holds its own";
  EXPECT_EQ(copy.GetRequestId(), "17");
  EXPECT_TRUE(copy.SameAs(&copy));
  EXPECT_FALSE(copy.SameAs(&plain));

  // Assigning from an object without texts has to remove those the copy already holds, not merely
  // skip the empty ones.
  copy.Assign(&plain);
  EXPECT_EQ(copy.GetDescription(), "");
  EXPECT_EQ(copy.GetAction(), "");
  EXPECT_EQ(copy.GetMasonOp(), "");
  EXPECT_TRUE(copy.SameAs(&plain));
  // Bookkeeping alone, texts alone.
  copy.SetRequestInfo("Alice");
  EXPECT_EQ(copy.Clone()->GetRequestInfo(), "Alice");
  EXPECT_EQ(copy.Clone()->GetDescription(), "");
  copy.Clear();
  EXPECT_EQ(copy.GetRequestInfo(), "");
}

// SetDescription and SetAction cut to 254 characters, and SetDescription turns its newline tokens
// into CR LF before the cut. StoreRawTexts does neither: 300 letters stay 300 and the token stays
// as written.
TEST(RwxTest, TextSettersDecodeNewlinesAndCutAt254) {
  TqvRWX object;
  object.SetDescription("first{newline}second");
  EXPECT_EQ(object.GetDescription(), "first\r\nsecond");
  object.SetAction(std::string(300, 'a'));
  EXPECT_EQ(object.GetAction(), std::string(254, 'a'));
  object.SetModel(std::string(253, 'm') + "{newline}");
  EXPECT_EQ(object.GetModel().size(), 254u) << "models are not decoded";
  // Cut after decoding: 253 letters and a CR LF keep the CR only.
  object.SetDescription(std::string(253, 'd') + "{newline}x");
  EXPECT_EQ(object.GetDescription(), std::string(253, 'd') + "\r");
  object.StoreRawTexts(std::string(300, 'm'), "{newline}", "");
  EXPECT_EQ(object.GetModel().size(), 300u);
  EXPECT_EQ(object.GetDescription(), "{newline}");
}

// CR LF and LF CR each count as one break, and a lone CR or LF as one too, so "\r\r\n" is a CR
// followed by a pair and gives two tokens. Decoding always writes CR LF, so a lone LF does not
// survive a round trip unchanged. The token is matched with case, which leaves "{NEWLINE}" as it
// is.
TEST(RwxTest, NewlineTokensReplaceEveryBreakInOrder) {
  const struct {
    const char *raw, *encoded;
  } rows[] = {
      {"a\r\nb", "a{newline}b"},
      {"a\n\rb", "a{newline}b"},
      {"a\nb", "a{newline}b"},
      {"a\rb", "a{newline}b"},
      {"a\r\r\nb", "a{newline}{newline}b"},
      {"a\n\r\nb", "a{newline}{newline}b"},
      {"plain", "plain"},
  };
  for (const auto& row : rows) EXPECT_EQ(EncodeNewlineTokens(row.raw), row.encoded) << row.raw;
  EXPECT_EQ(DecodeNewlineTokens("a{newline}{newline}b{NEWLINE}"), "a\r\n\r\nb{NEWLINE}");
}

// Coordinates are written in thousandths, altitude in hundredths and angles in tenths, with the
// letter in place of a sign: WE -2000 becomes "2.000e" and yaw 900 becomes 90.0. The degree sign
// is the single byte B0, not UTF-8. The line break in the description is turned back into its
// token, so it cannot add a line to the text.
TEST(RwxTest, ObjectTextHasFourLinesAndAnErrorLineForAResultCode) {
  TqvRWX object;
  object.SetNS(1500);
  object.SetWE(-2000);
  object.SetAltitude(50);
  object.SetYaw(900);
  object.SetModel("wall01.rwx");
  object.SetDescription("a{newline}b");
  object.SetAction("create sol");
  object.SetOwner(104);
  object.SetTimestamp(1000);
  object.SetNumber(12);
  EXPECT_EQ(object.GetObjectText(),
            "*\r\n12,  wall01.rwx\r\n1.500n 2.000e 0.50a 90.0\xB0, a{newline}b\r\n104,  1000,  create sol");

  object.SetResultCode(445);
  // SetTilt resets the number 12, which is why the second text starts with 0. Tilt and roll were
  // left out while both were zero; now that one is not, both are written.
  object.SetTilt(15);
  EXPECT_EQ(object.GetObjectText(),
            "*\r\n0,  wall01.rwx\r\n1.500n 2.000e 0.50a 90.0\xB0 1.5t 0.0r, a{newline}b\r\n"
            "104,  1000,  create sol\r\nError 445");
}

// NS -11500 is in cell -12, shown as "12s", and in sector (-12 + 4) / 8 = -1. Cells carry a
// direction letter, sectors a plain sign, and a WE of zero is written with "w".
TEST(RwxTest, CellAndSectorTextsForChat) {
  TqvRWX object;
  object.SetNS(-11500);
  object.SetWE(-2500);
  std::string cell, sector;
  object.GetCellSectorText(cell, sector);
  EXPECT_EQ(cell, "(12s, 3e)");
  EXPECT_EQ(sector, "(-1, 0)");
  object.SetNS(8000);
  object.SetWE(0);
  object.GetCellSectorText(cell, sector);
  EXPECT_EQ(cell, "(8n, 0w)");
  EXPECT_EQ(sector, "(1, 0)");
}

TEST(RwxTest, AssignCopiesEverythingWithTheNumberLastAndRawRotations) {
  TqvRWX source;
  source.SetNS(1);
  source.SetWE(2);
  source.SetAltitude(3);
  // The raw setters store values outside the usual range. Assign has to copy 3700 and -5 as they
  // are, without bringing them into range.
  source.SetYawRaw(3700);
  source.SetTiltRaw(-5);
  source.SetModel("m");
  source.SetDescription("d");
  source.SetAction("a");
  source.SetOwner(4);
  source.SetTimestamp(5);
  source.SetWorld("w");
  source.SetSession(6);
  source.SetResultCode(7);
  source.BuildTag = 8;
  source.SetMasonOp("ADD");
  source.SetRequestSource("DB");
  source.SetRequestId("id");
  source.SetRequestInfo("bot");
  source.SetReplacedKey("key");
  source.Filtered = true;
  // Set after the fields that would reset it. The tag that follows does not affect the number.
  source.SetNumber(9);
  source.SetTag(77);

  TqvRWX copy;
  copy.SetTag(11);
  copy.Assign(&source);
  EXPECT_EQ(copy.GetNumber(), 9);
  EXPECT_EQ(copy.GetKey(), source.GetKey());
  EXPECT_EQ(copy.GetUniqueId(), source.GetUniqueId());
  EXPECT_EQ(copy.GetYaw(), 3700);
  EXPECT_EQ(copy.GetTilt(), -5);
  EXPECT_EQ(copy.World, "w");
  EXPECT_EQ(copy.Tag, 11) << "the tag is not copied";
  EXPECT_EQ(copy.GetSession(), 6);
  EXPECT_EQ(copy.GetResultCode(), 7);
  EXPECT_EQ(copy.BuildTag, 8);
  EXPECT_EQ(copy.GetMasonOp(), "ADD");
  EXPECT_EQ(copy.GetRequestInfo(), "bot");
  EXPECT_EQ(copy.GetReplacedKey(), "key");
  EXPECT_TRUE(copy.Filtered);
  EXPECT_TRUE(copy.SameAs(&source));
}

// A plain location has only a place to give, so the model and owner stay. The number stays too,
// although calling SetNS on the object would have reset it.
TEST(RwxTest, AssignFromAPlainLocationLeavesTheObjectFields) {
  TqvRWX object;
  object.SetModel("m");
  object.SetOwner(4);
  object.SetNumber(9);
  TqvLocation place;
  place.SetPositionRotations(100, 200, 300, 900, 10, 20);
  place.SetWorld("elsewhere");
  object.Assign(&place);
  EXPECT_EQ(object.NS, 100);
  EXPECT_EQ(object.Roll, 20);
  EXPECT_EQ(object.World, "elsewhere");
  EXPECT_EQ(object.GetModel(), "m");
  EXPECT_EQ(object.GetOwner(), 4);
  EXPECT_EQ(object.GetNumber(), 9);
}

// Yaw 3700 and yaw 100 are the same direction, since 3700 - 3600 = 100. Descriptions are compared
// with case, so "Door" and "door" differ. Against a plain location only the place counts, and the
// model and description of the object are ignored.
TEST(RwxTest, SameAsComparesPlaceAndTextsWithCase) {
  TqvRWX a, b;
  for (TqvRWX* o : {&a, &b}) {
    o->SetNS(5);
    o->SetYaw(100);
    o->SetModel("m");
    o->SetDescription("Door");
  }
  b.SetYawRaw(3700);
  b.SetOwner(99);
  b.SetWorld("other");
  EXPECT_TRUE(a.SameAs(&b)) << "yaw modulo 3600; owner and world not compared";
  b.SetDescription("door");
  EXPECT_FALSE(a.SameAs(&b));
  TqvLocation place;
  place.SetNS(5);
  place.SetYaw(100);
  EXPECT_TRUE(a.SameAs(&place));
}

TEST(RwxTest, ClearGivesAFreshIdAndKeepsTheTag) {
  auto object = Numbered(7);
  object->SetTag(3);
  object->SetModel("m");
  // Set again because SetModel has just reset the 7 that Numbered gave.
  object->SetNumber(7);
  object->SetRequestSource("DB");
  const std::string before = object->GetUniqueId();
  object->Clear();
  EXPECT_NE(object->GetUniqueId(), before);
  EXPECT_EQ(object->GetNumber(), 0);
  EXPECT_EQ(object->GetModel(), "");
  EXPECT_EQ(object->GetRequestSource(), "");
  EXPECT_EQ(object->NS, 0);
  EXPECT_EQ(object->Tag, 3);
}

// Objects and their text blocks come from pools: freed ones are reused, a
// class derived with members of its own keeps the heap, and copies hold their
// own texts. Under the sanitizers everything keeps the heap.
TEST(RwxTest, ObjectsFromThePoolAreFreedOneByOneAndReused) {
  struct Bigger : TqvRWX {
    std::int64_t extra = 7;
  };
  SlabPool& pool = PoolOf<TqvRWX>();
  const std::size_t before = pool.LiveCount();
  // Turns every expected count into zero growth when the pools are off, so the same checks hold in
  // both builds.
  const std::size_t one = kSlabPoolsOn ? 1 : 0;
  std::vector<std::unique_ptr<TqvRWX>> objects;
  for (int i = 0; i < 1000; ++i) {
    objects.push_back(std::make_unique<TqvRWX>());
    objects.back()->SetDescription(i % 2 == 0 ? "a description long enough for the heap" : "");
    objects.back()->SetRequestInfo(i % 3 == 0 ? "info" : "");
    objects.back()->SetNumber(i + 1);
  }
  EXPECT_EQ(pool.LiveCount(), before + 1000 * one);
  std::unique_ptr<TqvRWX> derived = std::make_unique<Bigger>();
  EXPECT_EQ(pool.LiveCount(), before + 1000 * one) << "a bigger class keeps the heap";
  derived.reset();

  // Kept only to compare addresses; the object it points to is destroyed on the next line.
  TqvRWX* freed = objects[500].get();
  objects[500].reset();
  EXPECT_EQ(pool.LiveCount(), before + 999 * one);
  auto again = std::make_unique<TqvRWX>();
  if (kSlabPoolsOn) {
    EXPECT_EQ(again.get(), freed) << "the freed slot comes back first";
  }
  objects[500] = std::move(again);

  // The source is destroyed right after cloning, so the copy's texts can be right only if it holds
  // its own.
  std::unique_ptr<TqvRWX> copy = objects[0]->Clone();
  objects[0].reset();
  EXPECT_EQ(copy->GetDescription(), "a description long enough for the heap");
  EXPECT_EQ(copy->GetRequestInfo(), "info");
  EXPECT_EQ(copy->GetNumber(), 1);
  for (int i = 1; i < 1000; ++i) {
    // Slot 500 now holds the new object, which was never given a number or texts. Slot 0 is empty,
    // so the loop starts at 1.
    if (i == 500) continue;
    EXPECT_EQ(objects[i]->GetNumber(), i + 1);
    EXPECT_EQ(objects[i]->GetDescription().empty(), i % 2 == 1);
  }
  // The clone also came from the pool, so both must go before the count can return to its starting
  // value.
  objects.clear();
  copy.reset();
  EXPECT_EQ(pool.LiveCount(), before);
}

// A loader stamps its objects' ids with a clock it read for the batch; the
// digits still differ from object to object.
TEST(RwxTest, ObjectsMadeInBulkTakeTheGivenIdClock) {
  ManualClock clock(EncodeDateTime(2024, 5, 6, 10, 0, 0, 0));
  ScopedClock scoped(clock);
  const double batch = VrtNow();
  TqvRWX a(batch), b(batch);
  EXPECT_EQ(a.GetUniqueIdTime(), batch);
  EXPECT_NE(a.GetUniqueId(), b.GetUniqueId());
  EXPECT_LT(a.GetUniqueId(), b.GetUniqueId()) << "made in order, sorted in order";

  // A loaded dump's objects carry the clock of their load.
  TqvRWXCollection collection;
  ASSERT_TRUE(collection.LoadFromText("propdump version 1\r\n1 2 3 4 5 6 5 0 0 wall1\r\n", 0, false));
  EXPECT_EQ(collection.ObjectAt(0)->GetUniqueIdTime(), batch);
  // Moving the clock between the loads shows that each load reads it afresh; the second one
  // replaces the first object and its older time.
  clock.AdvanceSeconds(5);
  ASSERT_TRUE(collection.LoadFromText("propdump version 1\r\n1 2 3 4 5 6 5 0 0 wall1\r\n", 0, false));
  EXPECT_EQ(collection.ObjectAt(0)->GetUniqueIdTime(), VrtNow());
}

}  // namespace
}  // namespace rwx_test
}  // namespace qv
