// Vectors and matrices of scripts: building them from texts, locations and
// other variables, the arithmetic, the exchange with numbers, texts and
// locations, and what happens to degenerate and overflowing values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/geometry.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_vectors_test {
namespace {

using qvtest::ScriptBot;

// Runs the lines (vectors /v_a, /v_b, /v_c, /v_d and matrices /m_a, /m_b
// declared) up to a final wait.
void RunLines(ScriptBot& b, std::vector<std::string> lines) {
  // The vector is a copy, so the caller's lines stay as they are. The declarations must come
  // first, and tests that need an unknown name rely on /v_x not being among them.
  lines.insert(lines.begin(), "Var /v_a, /v_b, /v_c, /v_d, /m_a, /m_b");
  lines.push_back("Wait 3600");
  lines.push_back("End");
  b.RunLines(lines);
  b.Slice();
  // This holds for lines with unusable arguments too: such commands are passed over without an
  // error report.
  EXPECT_TRUE(b.Errors.empty());
}

// Both helpers return copies and don't check for null, so the name must be one the loaded script
// declares.
TVec3D Vec(ScriptBot& b, const std::string& name) { return b.Script().GetVecVar(name)->V; }
TMat4D Mat(ScriptBot& b, const std::string& name) { return b.Script().GetMatVar(name)->M; }

// The tolerance is needed for turns: the cosine of 90 degrees comes out as a tiny number instead
// of exactly 0.
void ExpectVec(const TVec3D& v, double x, double y, double z, const std::string& context) {
  EXPECT_NEAR(v.X, x, 1e-12) << context;
  EXPECT_NEAR(v.Y, y, 1e-12) << context;
  EXPECT_NEAR(v.Z, z, 1e-12) << context;
}

TEST(ScriptVectorsTest, VecSetReadsTextsLocationsAndVectors) {
  struct Row {
    std::vector<std::string> lines;
    double x, y, z;
  };
  // An item that is no number counts as 0 but keeps its place, so 1,x,3 gives (1, 0, 3), and the
  // quoted "1 2" uses up X and leaves 3 for Y. A location is read in metres, 10 to a coordinate:
  // 2.000w is X = 20, the height 3.00a is Y = 3 and 1.000n is Z = 10.
  const Row rows[] = {
      {{"VecSet /v_a 1 2"}, 1, 2, 0},
      {{"VecSet /v_a 1,x,3"}, 1, 0, 3},
      {{"VecSet /v_a 1, 2 ,3 4 5"}, 1, 2, 3},  // further items are ignored
      {{"$t = \"7 8 9\"", "VecSet /v_a $t"}, 7, 8, 9},
      {{"%n = 4", "VecSet /v_a %n 5"}, 4, 5, 0},
      {{"@a = \"1.000n 2.000w 3.00a\"", "VecSet /v_a @a"}, 20, 3, 10},
      {{"VecSet /v_b 1 2 3", "VecSet /v_a /v_b"}, 1, 2, 3},
      {{"VecSet /v_a 1 2 3", "VecSet /v_a"}, 0, 0, 0},  // reset, nothing to read
      {{"VecSet /v_a \"1 2\" 3"}, 0, 3, 0},  // quotes group one item
  };
  for (const Row& r : rows) {
    // A new bot for each row keeps one row's variables out of the next.
    ScriptBot b;
    RunLines(b, r.lines);
    ExpectVec(Vec(b, "/v_a"), r.x, r.y, r.z, r.lines.back());
  }
}

TEST(ScriptVectorsTest, Arithmetic) {
  ScriptBot b;
  // The lines depend on their order. Cross and combine use the original /v_a and /v_b; then the
  // lerp overwrites /v_a with the midpoint of (1, 0, 0) and (2, 3, 0), and the scaling overwrites
  // /v_b.
  RunLines(b, {
                  "VecSet /v_a 1 0 0",
                  "VecSet /v_b 0 1 0",
                  "VecCross /v_c /v_a /v_b",
                  "VecDot %d /v_a /v_b",
                  "VecCombine /v_d /v_a /v_b 2 3",
                  "VecLerp /v_a /v_a /v_d 0.5",  // the target may be an operand
                  "VecScale /v_b /v_b -2",
                  "VecSbt %x /v_a /v_b",  // a number is no vector target: nothing
                  "VecSet /m_a 1 1 1",   // a matrix is no vector: nothing
              });
  ExpectVec(Vec(b, "/v_c"), 0, 0, 1, "cross");
  EXPECT_EQ(b.Num("%d"), 0);
  ExpectVec(Vec(b, "/v_d"), 2, 3, 0, "combine");
  ExpectVec(Vec(b, "/v_a"), 1.5, 1.5, 0, "lerp");
  ExpectVec(Vec(b, "/v_b"), 0, -2, 0, "scale");
  EXPECT_EQ(b.Num("%x"), 0);

  // Loading again gives new, zeroed variables, which is why /v_d is a zero vector here despite its
  // earlier value.
  RunLines(b, {
                  "VecSet /v_a 3 0 4",
                  "VecNorm %n /v_a",
                  "VecLength %l /v_a",
                  "VecAdd /v_b /v_a /v_a",
                  "VecSbt /v_c /v_b /v_a",
                  "VecNormalize /v_a",
                  "VecNormalise /v_d",  // (0, 0, 0)
              });
  // VecNorm is the squared length, 9 + 16 = 25, and VecLength its root.
  EXPECT_EQ(b.Num("%n"), 25);
  EXPECT_EQ(b.Num("%l"), 5);
  ExpectVec(Vec(b, "/v_b"), 6, 0, 8, "add");
  ExpectVec(Vec(b, "/v_c"), 3, 0, 4, "subtract");
  ExpectVec(Vec(b, "/v_a"), 0.6, 0, 0.8, "normalize");
  // A zero vector has no direction, so normalizing gives the Z axis instead of dividing by zero.
  ExpectVec(Vec(b, "/v_d"), 0, 0, 1, "a zero vector");
}

TEST(ScriptVectorsTest, VecGetIntoNumbersLocationsAndTexts) {
  ScriptBot b;
  RunLines(b, {
                  "VecSet /v_a 20 3 10",
                  "@a = \"0n 0w 0a 45 :Park\"",
                  "VecGet @a /v_a",
                  "VecGet %x %y %z /v_a",
                  "VecGet $t /v_a",
                  "VecSet /v_b 0.5 1E20 -2.25",
                  "VecGet $u /v_b",
              });
  const TqvLocation* a = b.Script().GetLocationVar("@a");
  // Only the position is replaced. The direction 45 and the world Park stay from the assignment
  // before it.
  EXPECT_EQ(a->FormatCoords(), "1.000n 2.000w 3.00a 45.0\xB0");
  EXPECT_EQ(a->World, "Park");
  EXPECT_EQ(b.Num("%x"), 20);
  EXPECT_EQ(b.Num("%y"), 3);
  EXPECT_EQ(b.Num("%z"), 10);
  EXPECT_EQ(b.Text("$t"), "20 3 10");
  // Texts use the shortest general form, with an exponent for large values.
  EXPECT_EQ(b.Text("$u"), "0.5 1E20 -2.25");
}

TEST(ScriptVectorsTest, RotationsTranslationsAndTransforms) {
  ScriptBot b;
  RunLines(b, {
                  "MatRotation /m_a 0 0 1 90",
                  "VecSet /v_a 1 0 0",
                  "VecTransform /v_b /v_a /m_a",
                  "VecSet /v_c 0 0 1",
                  "MatRotation /m_b /v_c 90",  // the axis as a vector
                  "VecTransform /v_a /m_b",    // in place
              });
  // A positive turn about Z takes the X axis to the Y axis. The axis may be given as three numbers
  // or as a vector, with the same result.
  ExpectVec(Vec(b, "/v_b"), 0, 1, 0, "rotated");
  ExpectVec(Vec(b, "/v_a"), 0, 1, 0, "rotated in place");

  // The vectors are zero again after loading, so transforming /v_a and /v_b shows the bare
  // translation. /v_a must be transformed first, as the next lines change /m_a.
  RunLines(b, {
                  "MatTranslation /m_a 1 2 3",
                  "VecTransform /v_a /v_a /m_a",
                  "MatTranslate /m_a 1 1 1",
                  "VecSet /v_d 10 0 0",
                  "MatTranslate /m_a /v_d",
                  "VecTransform /v_b /v_b /m_a",
                  "MatScaling /m_b 2 3 4",
                  "MatTranslate /m_b 1 1 1",
                  "VecSet /v_c 1 1 1",
                  "VecTransform /v_c /m_b",
                  "MatRotation /m_b 0 0 0 90",  // a zero axis turns about Z
                  "VecSet /v_d 1 0 0",
                  "VecTransform /v_d /m_b",
              });
  ExpectVec(Vec(b, "/v_a"), 1, 2, 3, "translation");
  // (1, 2, 3) + (1, 1, 1) + (10, 0, 0) = (12, 3, 4), with the last step given as a vector.
  ExpectVec(Vec(b, "/v_b"), 12, 3, 4, "translations add up");
  // (1, 1, 1) is scaled to (2, 3, 4) and then moved by 1 on each axis. Moving first would give (4,
  // 6, 8).
  ExpectVec(Vec(b, "/v_c"), 3, 4, 5, "scaled, then moved");
  ExpectVec(Vec(b, "/v_d"), 0, 1, 0, "about Z");

  // MatRotate and MatScale multiply on the right: the scaling comes after the turn.
  RunLines(b, {
                  "MatRotation /m_a 0 0 1 90",
                  "MatScale /m_a 1 10 1",
                  "VecSet /v_a 1 0 0",
                  "VecTransform /v_a /m_a",
                  "MatIdentity /m_b",
                  "MatRotate /m_b 0 0 1 45",
                  "MatRotate /m_b 0 0 1 45",
                  "MatMul /m_a /m_b /m_b",
                  "VecSet /v_b 1 0 0",
                  "VecTransform /v_b /m_a",
              });
  // The turn makes (0, 1, 0), whose Y is then scaled by 10. In the other order the factor 10 would
  // meet a Y of 0 and the result would be (0, 1, 0).
  ExpectVec(Vec(b, "/v_a"), 0, 10, 0, "turned, then scaled");
  // Two turns of 45 degrees make /m_b a quarter turn, and its product with itself turns X to -X.
  ExpectVec(Vec(b, "/v_b"), -1, 0, 0, "two quarter turns");
}

TEST(ScriptVectorsTest, MatSetMatGetDeterminantAndInverse) {
  ScriptBot b;
  // MatSet accepts certain counts of numbers only. Nine fill the upper left 3 by 3 part, twelve
  // are four rows of three with the last column completed as 0, 0, 0, 1, and an unsuitable count
  // such as ten resets the matrix instead of filling part of it.
  RunLines(b, {
                  "MatGet $t /m_a",
                  "MatSet /m_a 1 2 3 4 5 6 7 8 9 10",  // ten numbers: the identity
                  "MatGet $u /m_a",
                  "MatSet /m_b 2 0 0 0 2 0 0 0 2",  // nine: the linear part
                  "MatGet $v /m_b",
                  "MatDeterminant %d /m_b",
                  "MatInvert /m_b",
                  "MatGet $w /m_b",
                  "MatSet /m_b 1 2 3 4 5 6 7 8 9 10 11 12",  // twelve: with the translation row
                  "MatGet $x /m_b",
                  "MatSet /m_b 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
                  "MatDeterminant %z /m_b",
                  "MatInvert /m_b",  // singular: the identity
                  "MatGet $y /m_b",
              });
  EXPECT_EQ(b.Text("$t"), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
  EXPECT_EQ(b.Text("$u"), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
  EXPECT_EQ(b.Text("$v"), "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1");
  // The determinant is 2 * 2 * 2 * 1 = 8, read before MatInvert replaces the matrix in place.
  EXPECT_EQ(b.Num("%d"), 8);
  EXPECT_EQ(b.Text("$w"), "0.5 0 0 0 0 0.5 0 0 0 0 0.5 0 0 0 0 1");
  EXPECT_EQ(b.Text("$x"), "1 2 3 0 4 5 6 0 7 8 9 0 10 11 12 1");
  EXPECT_EQ(b.Num("%z"), 0);
  // A determinant of 0 means there is no inverse, and the command stores the identity instead of
  // failing.
  EXPECT_EQ(b.Text("$y"), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");

  // Rows to and from vectors; a matrix copied whole.
  RunLines(b, {
                  "VecSet /v_a 1 2 3",
                  "VecSet /v_b 4 5 6",
                  "VecSet /v_c 7 8 9",
                  "VecSet /v_d 10 11 12",
                  "MatSet /m_a /v_a /v_b /v_c /v_d",
                  "MatGet $t /m_a",
                  "MatSet /m_b /v_a /v_b /v_c",
                  "MatGet $u /m_b",
                  "MatSet /m_b /v_a /v_b",  // too few: the identity
                  "MatGet $v /m_b",
                  "MatSet /m_b /m_a",
                  "MatGet /v_d /v_c /v_b /v_a /m_b",
              });
  EXPECT_EQ(b.Text("$t"), "1 2 3 0 4 5 6 0 7 8 9 0 10 11 12 1");
  // Three vectors leave the translation row at 0, 0, 0, 1.
  EXPECT_EQ(b.Text("$u"), "1 2 3 0 4 5 6 0 7 8 9 0 0 0 0 1");
  EXPECT_EQ(b.Text("$v"), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
  // The last MatGet names its vectors in reverse, so row 0 lands in /v_d and row 3 in /v_a. Each
  // had other contents before, so an unwritten target would show.
  ExpectVec(Vec(b, "/v_d"), 1, 2, 3, "row 0");
  ExpectVec(Vec(b, "/v_a"), 10, 11, 12, "row 3");
  TMat4D m = Mat(b, "/m_b");
  // Vectors carry no fourth column, so the corner element is checked on the matrix itself.
  EXPECT_EQ(m[3].W, 1);
}

TEST(ScriptVectorsTest, InvalidArgumentsChangeNothing) {
  ScriptBot b;
  // Each command after the first has one argument that is missing or of the wrong kind, and most
  // of them name /v_a or /m_a as target, so a partial write would show in the checks.
  RunLines(b, {
                  "VecSet /v_a 1 2 3",
                  "VecAdd /v_a /v_b /v_x",     // no such vector
                  "VecScale /v_a /v_a x",      // no number
                  "VecDot %none /v_a /v_a",    // no such number variable
                  "MatTranslation /m_a 1 2",   // a number missing
                  "MatRotate /m_a /v_a",       // the angle missing
                  "MatGet /v_a /v_b /m_a",     // two vectors are not a form
              });
  ExpectVec(Vec(b, "/v_a"), 1, 2, 3, "unchanged");
  // A failed result doesn't create the missing variable either.
  EXPECT_FALSE(b.Script().IsVarDefined("%none"));
  EXPECT_EQ(b.Script().GetMatVar("/m_a")->ToText(), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
}

TEST(ScriptVectorsTest, AResultThatIsNotFiniteIsTheRunsFault) {
  // A double ends near 1.8e308. Scaling 1e200 by 1e308 passes that, and so does the dot product
  // with its 1e400. The scaling matrix is still finite, and only its square in the MatMul line
  // overflows.
  const char* faults[] = {
      "VecScale /v_b /v_a 1e308",
      "VecDot %d /v_a /v_a",
      "MatScaling /m_a 1e308 1 1",  // fine itself; the product below overflows
  };
  for (const char* line : faults) {
    ScriptBot b;
    // The script is put together here because the RunLines helper calls Slice itself, and the
    // exception has to arise inside EXPECT_THROW.
    std::vector<std::string> lines = {"Var /v_a, /v_b, /m_a, /m_b", "VecSet /v_a 1e200 10 0", line,
                                      "MatMul /m_b /m_a /m_a", "Wait 3600", "End"};
    b.RunLines(lines);
    EXPECT_THROW(b.Slice(), EMathError) << line;
    // Nothing not finite was stored before the fault.
    EXPECT_EQ(b.Script().GetVecVar("/v_b")->ToText(), "0 0 0") << line;
    // In the last row MatMul is the command that faults, so its target must still be the identity;
    // in the other rows the run never gets that far.
    EXPECT_EQ(b.Script().GetMatVar("/m_b")->ToText(), "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1") << line;
  }
}

}  // namespace
}  // namespace script_vectors_test
}  // namespace qv
