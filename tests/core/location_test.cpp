/*
 * Checks how a location holds a place, reads it from text, writes it back, moves it and maps it to
 * cells and sectors. Positions are stored in thousandths, positive to the north and west, altitude
 * in hundredths and angles in tenths of a degree, so "83.213n 2a 270" is 83213, 200 and 2700. The
 * readers rewrite the string they are given in the standard form, so text tests compare both the
 * values and the changed string. Table rows start from a new location, while the step-by-step
 * tests build on the state left by earlier steps, so their order matters.
 */
#include "core/location.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/geometry.h"

namespace qv {
namespace location_test {
namespace {

// Six expected values in stored units, in the argument order of SetPositionRotations. A negative
// ns is south and a negative we is east.
struct Values {
  std::int32_t ns, we, altitude, yaw, tilt, roll;
};

// Goes through the integer getters, so a location with doubles is compared by its rounded values.
// EXPECT rather than ASSERT lets one failing value still report the other five.
void ExpectValues(const TqvLocation& l, const Values& v, const std::string& context) {
  EXPECT_EQ(l.GetNS(), v.ns) << context;
  EXPECT_EQ(l.GetWE(), v.we) << context;
  EXPECT_EQ(l.GetAltitude(), v.altitude) << context;
  EXPECT_EQ(l.GetYaw(), v.yaw) << context;
  EXPECT_EQ(l.GetTilt(), v.tilt) << context;
  EXPECT_EQ(l.GetRoll(), v.roll) << context;
}

TqvLocation* Place(TqvLocation& l, const Values& v) {
  l.SetPositionRotations(v.ns, v.we, v.altitude, v.yaw, v.tilt, v.roll);
  return &l;
}

// ---- reading coordinate text ---------------------------------------------------

struct ParseRow {
  // The input is copied into a std::string before reading, because the readers change their
  // argument in place.
  const char* in;
  Values values;
  // The full text the reader must leave behind. Tilt and roll appear in it only when at least one
  // of them is not zero.
  const char* out;
};

// For north, south, west and east the suffix alone decides the sign, so "-5n" is 5000 and "-5E" is
// -5000, while altitude keeps its minus. A bare number is the yaw and wraps at 3600: "361" gives
// 10 and "-0.1" gives 3599. Extra digits are cut, not rounded, so "1.9999n" is 1999. In the
// literals \xB0 takes in any hex digits right after it, so a space or the closing quote must
// follow.
const ParseRow kParseRows[] = {
    {"83.213n 500.152w 0.00a 0.0\xB0", {83213, 500152, 0, 0, 0, 0}, "83.213n 500.152w 0.00a 0.0\xB0"},
    {"83.213N 500.152W", {83213, 500152, 0, 0, 0, 0}, "83.213n 500.152w 0.00a 0.0\xB0"},
    {"12s 7.5e 2a 270", {-12000, -7500, 200, 2700, 0, 0}, "12.000s 7.500e 2.00a 270.0\xB0"},
    {"1n 1w 90y 10t 5r", {1000, 1000, 0, 900, 100, 50}, "1.000n 1.000w 0.00a 90.0\xB0 10.0t 5.0r"},
    {"5.5w 3s", {-3000, 5500, 0, 0, 0, 0}, "3.000s 5.500w 0.00a 0.0\xB0"},
    {"12.5 n", {0, 0, 0, 125, 0, 0}, "0.000n 0.000w 0.00a 12.5\xB0"},
    {"-5n", {5000, 0, 0, 0, 0, 0}, "5.000n 0.000w 0.00a 0.0\xB0"},
    {"5s", {-5000, 0, 0, 0, 0, 0}, "5.000s 0.000w 0.00a 0.0\xB0"},
    {"-5E", {0, -5000, 0, 0, 0, 0}, "0.000n 5.000e 0.00a 0.0\xB0"},
    {"-2a", {0, 0, -200, 0, 0, 0}, "0.000n 0.000w -2.00a 0.0\xB0"},
    {"361", {0, 0, 0, 10, 0, 0}, "0.000n 0.000w 0.00a 1.0\xB0"},
    {"-0.1", {0, 0, 0, 3599, 0, 0}, "0.000n 0.000w 0.00a 359.9\xB0"},
    {"90\xB0 -90T 1.5r", {0, 0, 0, 900, 2700, 15}, "0.000n 0.000w 0.00a 90.0\xB0 270.0t 1.5r"},
    {"0.0009n", {0, 0, 0, 0, 0, 0}, "0.000n 0.000w 0.00a 0.0\xB0"},
    {"1.9999n", {1999, 0, 0, 0, 0, 0}, "1.999n 0.000w 0.00a 0.0\xB0"},
    {"1.001s 2.01w 0.29a", {-1001, 2010, 29, 0, 0, 0}, "1.001s 2.010w 0.29a 0.0\xB0"},  // float error tolerated
    {"0.001s 0.999w 0.01a", {-1, 999, 1, 0, 0, 0}, "0.001s 0.999w 0.01a 0.0\xB0"},
    {"-.5s", {-500, 0, 0, 0, 0, 0}, "0.500s 0.000w 0.00a 0.0\xB0"},
    {"10n 20n 3w 4e", {10000, 3000, 0, 0, 0, 0}, "10.000n 3.000w 0.00a 0.0\xB0"},  // first of each kind
    {"10nw 2n", {2000, 0, 0, 0, 0, 0}, "2.000n 0.000w 0.00a 0.0\xB0"},            // unknown suffix: ignored
    {"  1n     2w  ", {1000, 2000, 0, 0, 0, 0}, "1.000n 2.000w 0.00a 0.0\xB0"},
    {"+-5n Mars 1n", {1000, 0, 0, 0, 0, 0}, "1.000n 0.000w 0.00a 0.0\xB0"},      // no number: a world word
    {"", {0, 0, 0, 0, 0, 0}, "0.000n 0.000w 0.00a 0.0\xB0"},
    {"99999999n 99999999e", {2147483647, -2147483647, 0, 0, 0, 0},
     "2147483.647n 2147483.647e 0.00a 0.0\xB0"},  // held at the ends of the range
};

TEST(CoordinateTextTest, ParseCoordsReadsEveryForm) {
  for (const ParseRow& r : kParseRows) {
    TqvLocation l;
    l.SetPositionRotations(7, 7, 7, 7, 7, 7);  // every value is replaced
    l.SetWorld("Keep");
    std::string text = r.in;
    l.ParseCoords(text);
    ExpectValues(l, r.values, r.in);
    EXPECT_EQ(text, r.out) << r.in;
    EXPECT_EQ(l.World, "Keep") << r.in;

    // The rewritten text reads back to the same place and the same text.
    TqvLocation again;
    std::string back = text;
    again.ParseCoords(back);
    // SameAs compares position and angles but not the world, so the empty world of the new
    // location does not matter here.
    EXPECT_TRUE(again.SameAs(&l)) << text;
    EXPECT_EQ(back, text);
  }
}

// What a reader could not take: words may be world names and never count;
// a numbered token with an unknown suffix or a kind already read does.
TEST(CoordinateTextTest, ReadersTellWhatTheyCouldNotTake) {
  struct Row {
    const char* in;
    // True as soon as one value was taken, even if other tokens were refused.
    bool anyValue;
    // Holds only the first refused token: "10nw 2n 3n" reports "10nw", although "3n" is refused
    // too as a second north value.
    const char* skipped;
  };
  // In "12.5 n" the number stands alone and becomes the yaw, and the lone "n" is a word, so
  // nothing counts as skipped. In "83n," the comma is part of the token and makes its suffix
  // unknown.
  const Row rows[] = {
      {"83.213n 500.152w 0.00a 0.0\xB0", true, ""},
      {"Mars 1n 1w 90y 10t 5r", true, ""},
      {"12.5 n", true, ""},
      {"", false, ""},
      {"garbage here", false, ""},
      {"5x", false, "5x"},
      {"10nw 2n 3n", true, "10nw"},
      {"1n 2n", true, "2n"},
      {"83n, 500w", true, "83n,"},
  };
  for (const Row& r : rows) {
    // Both readers must give the same report, whether they replace every value or only those
    // present.
    for (bool parse : {true, false}) {
      TqvLocation l;
      std::string text = r.in;
      const TqvCoordsReading reading = parse ? l.ParseCoords(text) : l.UpdateLocation(text, true);
      EXPECT_EQ(reading.anyValue, r.anyValue) << r.in;
      EXPECT_EQ(reading.skipped, r.skipped) << r.in;
      // A reading is complete only if it took a value and refused none, so empty text and plain
      // words are not complete even though nothing was skipped.
      EXPECT_EQ(reading.Complete(), r.anyValue && *r.skipped == '\0') << r.in;
    }
  }
}

// A line of a megabyte reads like a short one: the first value of each kind
// and the first word count, whatever follows.
TEST(CoordinateTextTest, AMegabyteLineReadsLikeAShortOne) {
  // The leading blanks and the tab in the repeated part also check that tokens are split on any
  // run of blanks, not on single spaces.
  std::string line = "  Mars 1n 2w 3a 4 5t 6r ";
  while (line.size() < (1u << 20)) line += "9n 9w 9a 9 9t 9r Venus x\t ";
  TqvLocation l;
  l.ParseLocation(line, true);
  ExpectValues(l, {1000, 2000, 300, 40, 50, 60}, "megabyte line");
  EXPECT_EQ(l.World, "Mars");
  // The rewritten text holds only what was taken, so the megabyte shrinks to one short line.
  EXPECT_EQ(line, "1.000n 2.000w 3.00a 4.0\xB0 5.0t 6.0r Mars");
}

TEST(CoordinateTextTest, UpdateCoordsChangesOnlyWhatIsPresent) {
  TqvLocation l;
  l.SetPositionRotations(1000, 2000, 300, 450, 100, 50);
  // A bare number is the yaw in degrees, so 90 becomes 900 and the other five values stay.
  std::string text = "90";
  l.UpdateCoords(text);
  ExpectValues(l, {1000, 2000, 300, 900, 100, 50}, "yaw only");
  EXPECT_EQ(text, "1.000n 2.000w 3.00a 90.0\xB0 10.0t 5.0r");

  // A written zero counts as present: "0t 0r" clears tilt and roll, and with both at zero they
  // drop out of the rewritten text.
  text = "5s 0t 0r";
  l.UpdateCoords(text);
  ExpectValues(l, {-5000, 2000, 300, 900, 0, 0}, "ns, tilt, roll");
  EXPECT_EQ(text, "5.000s 2.000w 3.00a 90.0\xB0");
}

TEST(CoordinateTextTest, WorldReadingForms) {
  TqvLocation l;
  // A world set beforehand shows that the reading replaces it rather than filling an empty one.
  l.SetWorld("Old");
  std::string text = "Mars 10n";
  l.ParseLocation(text, true);
  ExpectValues(l, {10000, 0, 0, 0, 0, 0}, text);
  EXPECT_EQ(l.World, "Mars");
  EXPECT_EQ(text, "10.000n 0.000w 0.00a 0.0\xB0 Mars");

  std::string back = text;  // round trip with the world
  TqvLocation again;
  again.ParseLocation(back, true);
  EXPECT_TRUE(again.SameAs(&l));
  EXPECT_EQ(again.World, "Mars");
  EXPECT_EQ(back, text);

  text = "1n 2w Venus Earth 5t";  // the first candidate is the world
  l.ParseLocation(text, true);
  EXPECT_EQ(l.World, "Venus");
  EXPECT_EQ(text, "1.000n 2.000w 0.00a 0.0\xB0 5.0t 0.0r Venus");

  text = "3n";  // ParseLocation without a candidate clears the world
  l.ParseLocation(text, true);
  EXPECT_EQ(l.World, "");
  EXPECT_EQ(text, "3.000n 0.000w 0.00a 0.0\xB0");

  l.SetWorld("Kept");
  text = "4n Ignored";  // without WithWorld the world is untouched
  l.ParseLocation(text, false);
  EXPECT_EQ(l.World, "Kept");
  EXPECT_EQ(text, "4.000n 0.000w 0.00a 0.0\xB0");

  text = "90";  // UpdateLocation without a candidate keeps the world and appends nothing
  l.UpdateLocation(text, true);
  EXPECT_EQ(l.World, "Kept");
  EXPECT_EQ(l.GetNS(), 4000);
  EXPECT_EQ(text, "4.000n 0.000w 0.00a 90.0\xB0");

  // North 4000 and yaw 900 remain from the two readings before; only the west value and the world
  // change. The world is appended this time because the text named one.
  text = "Moon 1w";
  l.UpdateLocation(text, true);
  EXPECT_EQ(l.World, "Moon");
  ExpectValues(l, {4000, 1000, 0, 900, 0, 0}, text);
  EXPECT_EQ(text, "4.000n 1.000w 0.00a 90.0\xB0 Moon");
}

// The text before the first ":" is read as coordinates and the rest, with outer blanks removed,
// becomes the world.
TEST(CoordinateTextTest, CreateFromText) {
  auto a = TqvLocation::CreateFromText("83.213n 500.152w:Mars");
  ExpectValues(*a, {83213, 500152, 0, 0, 0, 0}, "a");
  EXPECT_EQ(a->World, "Mars");
  EXPECT_FALSE(a->HasDoubles());

  // Nothing after the colon gives an empty world, not an error.
  auto b = TqvLocation::CreateFromText("1n 2w:");
  ExpectValues(*b, {1000, 2000, 0, 0, 0, 0}, "b");
  EXPECT_EQ(b->World, "");

  // Venus stands before the colon, so it is passed over as a word and does not become the world.
  // The second colon stays part of the name.
  auto c = TqvLocation::CreateFromText(" 1n Venus 90 :  Mars Base:2 ");  // cut at the first ":"
  ExpectValues(*c, {1000, 0, 0, 900, 0, 0}, "c");
  EXPECT_EQ(c->World, "Mars Base:2");
}

// ---- writing coordinate text ----------------------------------------------------

TEST(CoordinateTextTest, Writers) {
  TqvLocation l;
  l.SetPositionRotations(83213, 500152, 0, 0, 0, 0);
  EXPECT_EQ(l.FormatCoords(), "83.213n 500.152w 0.00a 0.0\xB0");
  EXPECT_EQ(l.FormatPosition(), "83.213n 500.152w 0.00a");
  // The trailing space belongs to the result. FormatRotationsAuto gives the same text when tilt
  // and roll are zero, while FormatCoordsAuto ends without the space.
  EXPECT_EQ(l.FormatYaw(), "0.0\xB0 ");
  EXPECT_EQ(l.FormatRotationsAuto(), "0.0\xB0 ");
  EXPECT_EQ(l.FormatCoordsRotations(), "83.213n 500.152w 0.00a 0.0\xB0 0.0t 0.0r");
  EXPECT_EQ(l.FormatCoordsAuto(), "83.213n 500.152w 0.00a 0.0\xB0");
  EXPECT_EQ(l.FormatTeleport(), "83.2n 500.2w 0.0a 0.0");
  EXPECT_EQ(l.FormatCoordsShort(), "83.2n 500.2w 0.0a 0\xB0");
  EXPECT_EQ(l.FormatNSWE(), "83.213n 500.152w");

  // Amounts below one unit keep their direction: -1 is "0.001s", although its whole part is zero.
  // Zero itself is written as north and west.
  l.SetPositionRotations(-1, 0, -5, 3599, 0, 0);
  EXPECT_EQ(l.FormatCoords(), "0.001s 0.000w -0.05a 359.9\xB0");

  l.SetPositionRotations(-83213, -500152, 12345, 900, 0, 0);
  EXPECT_EQ(l.FormatCoords(), "83.213s 500.152e 123.45a 90.0\xB0");
  EXPECT_EQ(l.FormatNSWE(), "83.213s 500.152e");
  EXPECT_EQ(l.FormatRotations(), "90.0\xB0 0.0t 0.0r");

  // Either tilt or roll being nonzero makes the automatic forms write both.
  l.SetPositionRotations(1, 2, 3, 900, 3599, 1);
  EXPECT_EQ(l.FormatRotationsAuto(), "90.0\xB0 359.9t 0.1r");
  EXPECT_EQ(l.FormatCoordsAuto(), "0.001n 0.002w 0.03a 90.0\xB0 359.9t 0.1r");

  EXPECT_EQ(FormatNorthSouth(-1500), "1.500s");
  EXPECT_EQ(FormatNorthSouth(0), "0.000n");
  EXPECT_EQ(FormatWestEast(2000), "2.000w");
  EXPECT_EQ(FormatWestEast(-1), "0.001e");
}

// Position goes to one decimal in both forms, so 83250 becomes 83.3. The short form rounds yaw to
// whole degrees, 25 becoming 3, while the teleport form keeps 2.5. Altitude differs as well: 250
// is 2.5a in the short form but 0.3a in the teleport form.
TEST(CoordinateTextTest, ShortFormsRoundHalvesAwayFromZero) {
  struct Row { Values v; const char* shortText; const char* teleport; };
  const Row rows[] = {
      {{83250, -83250, 250, 25, 0, 0}, "83.3n 83.3e 2.5a 3\xB0", "83.3n 83.3e 0.3a 2.5"},
      {{-83250, 83450, 0, 15, 0, 0}, "83.3s 83.5w 0.0a 2\xB0", "83.3s 83.5w 0.0a 1.5"},
      {{-40, 0, -4, 5, 0, 0}, "0.0n 0.0w 0.0a 1\xB0", "0.0n 0.0w 0.0a 0.5"},  // rounds to zero: no sign
  };
  for (const Row& r : rows) {
    TqvLocation l;
    Place(l, r.v);
    EXPECT_EQ(l.FormatCoordsShort(), r.shortText);
    EXPECT_EQ(l.FormatTeleport(), r.teleport);
  }
}

// Altitude 0 gives 0.5, which rounds to 0 and prints 0.0a; rounding halves away from zero would
// print 0.1a. Likewise -300 gives -2.5, then -2, then -0.2a.
TEST(CoordinateTextTest, TeleportAltitudeRoundsHalvesToEven) {
  // round(altitude / 100 + 0.5) / 10, halves to even.
  struct Row { std::int32_t altitude; const char* text; };
  for (const Row& r : {Row{0, "0.0a"}, Row{100, "0.2a"}, Row{150, "0.2a"}, Row{250, "0.3a"}, Row{300, "0.4a"},
                       Row{-100, "0.0a"}, Row{-300, "-0.2a"}, Row{12345, "12.4a"}}) {
    TqvLocation l;
    l.SetAltitude(r.altitude);
    EXPECT_EQ(l.FormatTeleport(), std::string("0.0n 0.0w ") + r.text + " 0.0") << r.altitude;
  }
}

TEST(CoordinateTextTest, WritersReadBack) {
  // The places cover small negative values, the last angle before the wrap, and a tilt and roll on
  // either side of 1800.
  const Values places[] = {{83213, 500152, 1234, 1234, 0, 0},
                           {-1, -999999, -5, 3599, 0, 0},
                           {42, -42, 0, 1, 1799, 1801}};
  for (const Values& v : places) {
    TqvLocation l;
    Place(l, v);
    // The expected values differ from the source where a form leaves parts out, since ParseCoords
    // sets whatever the text does not mention to zero.
    struct Form { const char* name; std::string text; Values expect; };
    const Form forms[] = {
        {"coords", l.FormatCoords(), {v.ns, v.we, v.altitude, v.yaw, 0, 0}},
        {"coords+rotations", l.FormatCoordsRotations(), v},
        {"auto", l.FormatCoordsAuto(), v},
        {"position", l.FormatPosition(), {v.ns, v.we, v.altitude, 0, 0, 0}},
        {"nswe", l.FormatNSWE(), {v.ns, v.we, 0, 0, 0, 0}},
        {"ns", FormatNorthSouth(v.ns), {v.ns, 0, 0, 0, 0, 0}},
        {"we", FormatWestEast(v.we), {0, v.we, 0, 0, 0, 0}},
    };
    for (const Form& f : forms) {
      TqvLocation back;
      std::string text = f.text;
      back.ParseCoords(text);
      ExpectValues(back, f.expect, std::string(f.name) + ": " + f.text);
    }
  }
}

// ---- single values and doubles ------------------------------------------------------

TEST(LocationTest, DoublesRoundHalvesToEvenInIntegerGetters) {
  // With doubles the fraction is kept beside the integer field. Ties go to the even neighbour, so
  // 10.5 reads as 10 but 11.5 as 12, and -2.5 as -2.
  auto l = TqvLocation::CreateWithDoubles();
  ASSERT_TRUE(l->HasDoubles());
  l->SetNSFloat(10.5);
  EXPECT_EQ(l->GetNS(), 10);
  EXPECT_EQ(l->GetNSFloat(), 10.5);
  l->SetNSFloat(11.5);
  EXPECT_EQ(l->GetNS(), 12);
  EXPECT_EQ(l->NS, 12);
  l->SetWEFloat(-2.5);
  EXPECT_EQ(l->GetWE(), -2);
  l->SetAltitudeFloat(0.25);
  EXPECT_EQ(l->GetAltitudeFloat(), 0.25);
  EXPECT_EQ(l->GetAltitude(), 0);
  // An integer setter must also update the double; otherwise the float getter would still return
  // the old 0.25.
  l->SetAltitude(7);
  EXPECT_EQ(l->GetAltitudeFloat(), 7);

  TqvLocation plain;  // without doubles the float getters give the fields
  // Without doubles the fraction is lost when it is set: 10.5 is stored as 10.
  plain.SetNSFloat(10.5);
  EXPECT_FALSE(plain.HasDoubles());
  EXPECT_EQ(plain.GetNSFloat(), 10);
}

// Wrapping comes before rounding. -0.4 wraps to 3599.6 and then rounds to 3600, so an integer
// angle can be 3600 after a float setter. Integer setters wrap directly, so -1 gives 3599 and 7205
// gives 5.
TEST(LocationTest, AngleSettersWrap) {
  auto d = TqvLocation::CreateWithDoubles();
  d->SetYawFloat(-0.4);
  EXPECT_NEAR(d->Doubles->Yaw, 3599.6, 1e-9);
  EXPECT_EQ(d->Yaw, 3600);
  EXPECT_EQ(d->GetYaw(), 3600);
  d->SetYaw(-1);
  EXPECT_EQ(d->Yaw, 3599);
  EXPECT_EQ(d->Doubles->Yaw, 3599);
  d->SetTilt(7205);
  EXPECT_EQ(d->GetTilt(), 5);
  d->SetRollFloat(-3600.25);
  EXPECT_NEAR(d->GetRollFloat(), 3599.75, 1e-9);
  EXPECT_EQ(d->GetRoll(), 3600);

  TqvLocation p;
  p.SetYawFloat(-0.4);  // no doubles: the field still holds the rounded wrap
  EXPECT_EQ(p.GetYaw(), 3600);
  p.SetYaw(-1);
  EXPECT_EQ(p.GetYaw(), 3599);

  // Angles above 1800 read as negative by taking off 3600, so 1801 is -1799, while 1800 itself
  // stays positive.
  struct Row { std::int32_t tilt, signedTilt; };
  for (const Row& r : {Row{0, 0}, Row{1800, 1800}, Row{1801, -1799}, Row{3599, -1}, Row{450, 450}}) {
    p.SetTilt(r.tilt);
    EXPECT_EQ(p.GetTiltSigned(), r.signedTilt) << r.tilt;
  }
}

TEST(LocationTest, SameAsWrapsAnglesAndIgnoresTheWorld) {
  TqvLocation a, b;
  a.SetPositionYawWorld(1, 2, 3, 0, "Mars");
  b.SetPositionYawWorld(1, 2, 3, 0, "Venus");
  // The field is 3600 while the other location holds 0. Both are the same direction, so the
  // comparison must wrap the angles first.
  b.SetYawFloat(3599.6);  // field 3600
  EXPECT_EQ(b.GetYaw(), 3600);
  EXPECT_TRUE(a.SameAs(&b));
  EXPECT_TRUE(b.SameAs(&a));
  // Each difference is tested alone, so the altitude goes back to 3 before the roll changes.
  b.SetAltitude(4);
  EXPECT_FALSE(a.SameAs(&b));
  b.SetAltitude(3);
  b.SetRoll(1);
  EXPECT_FALSE(a.SameAs(&b));
  EXPECT_FALSE(a.SameAs(nullptr));
}

TEST(LocationTest, ClearAssignAndCopy) {
  auto src = TqvLocation::CreateWithDoubles();
  // The halves are chosen to show rounding to even in the plain copy below: -20.5 becomes -20,
  // 45.5 becomes 46, and 1.5 and 2.5 both become 2.
  src->SetPositionRotationsFloat(10.25, -20.5, 30.75, 45.5, 1.5, 2.5);
  src->SetWorld("  Mars ");
  src->SetTag(9);
  EXPECT_EQ(src->World, "Mars");

  auto dst = TqvLocation::CreateWithDoubles();
  dst->SetTag(4);
  dst->Assign(src.get());
  EXPECT_EQ(dst->GetNSFloat(), 10.25);  // double precision carried over
  EXPECT_EQ(dst->GetWEFloat(), -20.5);
  EXPECT_EQ(dst->GetYawFloat(), 45.5);
  EXPECT_EQ(dst->GetRollFloat(), 2.5);
  EXPECT_EQ(dst->World, "Mars");
  EXPECT_EQ(dst->Tag, 4);  // the tag is not copied
  // Assigning null changes nothing; it does not clear the location.
  dst->Assign(nullptr);
  EXPECT_EQ(dst->World, "Mars");

  TqvLocation plain;
  plain.SetWorld("Venus");
  // With false as the second argument only the place is copied, so Venus stays. CopyFrom below
  // takes the world as well.
  plain.CopyPosition(src.get(), false);
  ExpectValues(plain, {10, -20, 31, 46, 2, 2}, "rounded copy");
  EXPECT_EQ(plain.World, "Venus");
  plain.CopyFrom(src.get());
  EXPECT_EQ(plain.World, "Mars");
  plain.CopyFrom(nullptr);
  EXPECT_EQ(plain.GetNS(), 10);

  // Clear resets the doubles and the world along with the fields, but the tag survives.
  dst->Clear();
  ExpectValues(*dst, {0, 0, 0, 0, 0, 0}, "cleared");
  EXPECT_EQ(dst->GetNSFloat(), 0);
  EXPECT_EQ(dst->World, "");
  EXPECT_EQ(dst->Tag, 4);
}

TEST(LocationTest, AddOffsetWrapsAnglesAndKeepsTheWorld) {
  TqvLocation a, off;
  // The offset makes each angle pass a full turn: 3000 + 900 is 3900 and becomes 300, 3500 + 200
  // becomes 100, and 10 + 3590 is exactly 3600 and becomes 0.
  a.SetPositionRotations(1000, -2000, 300, 3000, 3500, 10);
  a.SetWorld("Mars");
  off.SetPositionRotations(-500, 500, -300, 900, 200, 3590);
  off.SetWorld("Venus");
  a.AddOffset(&off);
  ExpectValues(a, {500, -1500, 0, 300, 100, 0}, "offset");
  EXPECT_EQ(a.World, "Mars");
  a.AddOffset(nullptr);
  EXPECT_EQ(a.GetNS(), 500);
}

TEST(LocationTest, MovesAndTurns) {
  auto l = TqvLocation::CreateWithDoubles();
  // Moves use stored units, not whole coordinates. The altitude of 1.75 reads back as the integer
  // 2.
  l->MoveBy(0.25, -0.5, 1.75);
  EXPECT_EQ(l->GetNSFloat(), 0.25);
  EXPECT_EQ(l->GetWEFloat(), -0.5);
  EXPECT_EQ(l->GetAltitude(), 2);

  TqvLocation p;
  p.SetPositionYaw(10, 20, 30, 3500);
  p.MoveByYaw(1, -2, 3, 200);
  ExpectValues(p, {11, 18, 33, 100, 0, 0}, "MoveByYaw");
  // The sums are rounded to even: 11.4 to 11, 18.6 to 19 and 32.5 to 32. Yaw 100 - 100.4 is -0.4,
  // which wraps to 3599.6 and is stored as 3600.
  p.MoveByYawFloat(0.4, 0.6, -0.5, -100.4);
  ExpectValues(p, {11, 19, 32, 3600, 0, 0}, "MoveByYawFloat");
  p.SetPosition(2147483647, 0, 0);
  p.MoveByYaw(10, 0, 0, 0);
  EXPECT_EQ(p.GetNS(), 2147483647);  // held, not wrapped

  // Turn takes degrees while the yaw is in tenths: -90 from 0 gives 2700, then 540 adds 5400, and
  // 8100 wraps to 900.
  p.SetYaw(0);
  p.Turn(-90);
  EXPECT_EQ(p.GetYaw(), 2700);
  p.Turn(540);
  EXPECT_EQ(p.GetYaw(), 900);
  l->SetYaw(0);
  // A turn of 0.04 degrees is 0.4 stored units, which only the double can hold; the integer yaw
  // stays 0.
  l->Turn(0.04);
  EXPECT_NEAR(l->GetYawFloat(), 0.4, 1e-9);
  EXPECT_EQ(l->GetYaw(), 0);
}

// Bearing and elevation are in degrees and the bearing is added to the yaw. A distance of 10 is
// 1000 stored units, that is 1.000n on the ground but 10.00a in height. At elevation 30 and yaw
// 1800 it splits into 866 to the south and 500 up.
TEST(LocationTest, MoveAlongHeading) {
  struct Row { std::int32_t yaw; double distance, bearing, elevation; Values out; };
  const Row rows[] = {
      {0, 10, 0, 0, {1000, 0, 0, 0, 0, 0}},       // north
      {900, 10, 0, 0, {0, 1000, 0, 900, 0, 0}},    // facing west
      {0, 10, 90, 0, {0, 1000, 0, 0, 0, 0}},       // bearing 90: west
      {0, 10, -90, 360, {0, -1000, 0, 0, 0, 0}},   // east; 360 wraps to level
      {1800, 10, 0, 30, {-866, 0, 500, 1800, 0, 0}},
      {0, 10, 0, -90, {0, 0, -1000, 0, 0, 0}},     // straight down
      {0, -10, 0, 0, {-1000, 0, 0, 0, 0, 0}},      // backwards
      {0, 1e-11, 0, 0, {0, 0, 0, 0, 0, 0}},        // too small to move
  };
  for (const Row& r : rows) {
    TqvLocation l;
    l.SetYaw(r.yaw);
    l.MoveAlongHeading(r.distance, r.bearing, r.elevation);
    ExpectValues(l, r.out, std::to_string(r.yaw) + "/" + std::to_string(r.bearing));
  }
}

// A cell is the value divided by 1000 and rounded down, so -1 lies in cell -1 and -1001 in cell
// -2; plain integer division would give 0 and -1. The last row is the lowest 32-bit value.
TEST(LocationTest, CellsAreFloored) {
  struct Row { std::int32_t value, cell; };
  for (const Row& r : {Row{0, 0}, Row{999, 0}, Row{1000, 1}, Row{-1, -1}, Row{-1000, -1}, Row{-1001, -2},
                       Row{83213, 83}, Row{-2147483647 - 1, -2147484}}) {
    TqvLocation l;
    l.SetPosition(r.value, r.value, 0);
    EXPECT_EQ(l.GetCellNS(), r.cell) << r.value;
    EXPECT_EQ(l.GetCellWE(), r.cell) << r.value;
  }
}

TEST(LocationTest, ApplyTransform) {
  TqvLocation l;
  l.SetPositionRotations(1000, 0, 5, 100, 20, 30);
  // The result tells whether a transform was applied: null, or one with every switch off, gives
  // false and leaves the location as it was.
  EXPECT_FALSE(l.ApplyTransform(nullptr));
  TqvRWXTransf t;
  EXPECT_FALSE(l.ApplyTransform(&t));  // everything off
  ExpectValues(l, {1000, 0, 5, 100, 20, 30}, "unchanged");

  t.RotationOn = true;
  t.SetRotation(900);
  t.AltitudeOn = true;
  t.AltitudeOffset = 95;
  EXPECT_TRUE(l.ApplyTransform(&t));
  // A turn of 900 carries the point from north to west and adds to the yaw, 100 + 900. The
  // altitude becomes 5 + 95, and tilt and roll are not touched.
  ExpectValues(l, {0, 1000, 100, 1000, 20, 30}, "turned and raised");

  auto d = TqvLocation::CreateWithDoubles();  // works on the integer values, stores rounded results
  // The inputs are taken as 1000 and 3600 before turning by 60 degrees, which gives 500 and 866.
  // Working on the doubles would give about 500.2 and a yaw of 599.6.
  d->SetPositionYawFloat(1000.4, 0, 0, 3599.6);
  t.Reset();
  t.RotationOn = true;
  t.SetRotation(600);
  EXPECT_TRUE(d->ApplyTransform(&t));
  EXPECT_EQ(d->GetNSFloat(), 500);
  EXPECT_EQ(d->GetWEFloat(), 866);
  EXPECT_EQ(d->GetYawFloat(), 600);  // 3600 + 600 wrapped
}

// ---- cells and sectors --------------------------------------------------------------

TEST(FlatPointTest, CellAndSectorText) {
  // Cells are floored first and sectors come from the cells. For example, -500152 lies in cell
  // -501, written 501e, and (-501 + 4) / 8 rounded down is sector -63.
  struct Row { std::int32_t ns, we; const char* cell; const char* sector; };
  const Row rows[] = {
      {83213, 500152, "(83n, 500w)", "(10, 63)"},
      {-1, 0, "(1s, 0w)", "(0, 0)"},
      {-83213, -500152, "(84s, 501e)", "(-10, -63)"},
      {-4001, 3999, "(5s, 3w)", "(-1, 0)"},
      {-4000, 4000, "(4s, 4w)", "(0, 1)"},
      {999, -1000, "(0n, 1e)", "(0, 0)"},
  };
  for (const Row& r : rows) {
    TqvFlatPoint p(r.ns, r.we);
    std::string cell, sector;
    p.FormatCellAndSector(cell, sector);
    EXPECT_EQ(cell, r.cell) << r.ns << "," << r.we;
    EXPECT_EQ(sector, r.sector) << r.ns << "," << r.we;
  }
}

// The sector is (cell + 4) / 8 rounded down, so cell 11 is in sector 1 and cell 12 in sector 2.
// For the largest cell the sum with 4 no longer fits 32 bits, and the result must still be
// 268435456.
TEST(FlatPointTest, SectorsHoldCellsFromMinusFourToThree) {
  struct Row { std::int32_t cell, sector; };
  for (const Row& r : {Row{-4, 0}, Row{3, 0}, Row{4, 1}, Row{11, 1}, Row{12, 2}, Row{-5, -1}, Row{-12, -1},
                       Row{-13, -2}, Row{2147483647, 268435456}, Row{-2147483647 - 1, -268435456}}) {
    EXPECT_EQ(SectorFromCell(r.cell), r.sector) << r.cell;
  }
}

}  // namespace
}  // namespace location_test
}  // namespace qv
