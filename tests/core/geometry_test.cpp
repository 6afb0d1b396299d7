/*
 * Checks angle wrapping and conversion, polar and spherical forms, the step towards a target,
 * vector, matrix and quaternion arithmetic, and the placement transform against values worked out
 * by hand. Angles come in three units, radians, degrees and tenths of a degree, so a full turn is
 * 2 pi, 360 or 3600. The matrix and quaternion tests share one convention: points are row vectors,
 * multiplied from the left, with the translation in row three. Several functions write their
 * results back into their arguments, so a test that calls twice sets its variables again in
 * between.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/exceptions.h"

namespace qv {
namespace geometry_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
// An absolute tolerance, not a relative one; checks on results near 1000 that come out of a
// rotation use a looser 1e-6 instead.
constexpr double kEps = 1e-9;

void ExpectVec(const TVec3D& v, double x, double y, double z) {
  EXPECT_NEAR(v.X, x, kEps);
  EXPECT_NEAR(v.Y, y, kEps);
  EXPECT_NEAR(v.Z, z, kEps);
}

void ExpectMat(const TMat4D& m, const TMat4D& want) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], want[i][j], kEps) << "[" << i << "][" << j << "]";
}

// Fills row by row: the value at position 12 goes to m[12 / 4][12 % 4], which is m[3][0], the
// first translation cell. A list must hold sixteen values to set the whole matrix.
TMat4D MakeMat(std::initializer_list<double> values) {
  TMat4D m;
  int n = 0;
  for (double v : values) {
    m[n / 4][n % 4] = v;
    ++n;
  }
  return m;
}

// ---- angles ----------------------------------------------------------------

TEST(WrapTest, IntegersWrapIntoTheModulus) {
  struct Row { std::int32_t value, modulus, out; };
  // The result takes the range of the modulus without its sign, so -1 by -3600 is 3599. For the
  // smallest integer, 2147483648 leaves 848 over 596523 full turns, and 3600 - 848 is 2752.
  for (const Row& r : {Row{-1, 3600, 3599}, Row{7200, 3600, 0}, Row{0, 3600, 0}, Row{3601, 3600, 1},
                       Row{-7201, 3600, 3599}, Row{std::numeric_limits<std::int32_t>::min(), 3600, 2752},
                       Row{-1, -3600, 3599}, Row{5, -3600, 5}}) {
    EXPECT_EQ(WrapInt(r.value, r.modulus), r.out) << r.value << " mod " << r.modulus;
  }
  EXPECT_THROW(WrapInt(5, 0), EDivByZero);
  EXPECT_EQ(NormalizeTenths(-900), 2700);
}

TEST(WrapTest, FloatsWrapIntoTheModulus) {
  struct Row { double value, modulus, out; };
  // A negative value ends up above zero: -3599.6 + 3600 is 0.4.
  for (const Row& r : {Row{-0.5, 360, 359.5}, Row{0, 360, 0}, Row{720, 360, 0}, Row{725.25, 360, 5.25},
                       Row{-3599.6, 3600, 0.4}, Row{-1, -360, 359}}) {
    EXPECT_NEAR(WrapFloat(r.value, r.modulus), r.out, 1e-9) << r.value << " mod " << r.modulus;
  }
  EXPECT_NEAR(NormalizeRadians(-kPi / 2), 3 * kPi / 2, kEps);
  EXPECT_NEAR(NormalizeDegrees(-90), 270, kEps);
  EXPECT_NEAR(NormalizeTenthsF(-0.4), 3599.6, kEps);
  // A huge value must not spin adding the modulus back.
  double huge = WrapFloat(-1e300, 360);
  EXPECT_GE(huge, 0);
  // The modulus itself is allowed here, because a tiny negative remainder plus 360 can round to
  // exactly 360 in a double.
  EXPECT_LE(huge, 360);
  // NaN and the infinities have no remainder, so they raise instead of giving an angle. A zero
  // modulus raises EZeroDivide here, where the integer form raises EDivByZero.
  EXPECT_THROW(WrapFloat(NAN, 360), EInvalidOp);
  EXPECT_THROW(WrapFloat(INFINITY, 360), EInvalidOp);
  EXPECT_THROW(WrapFloat(1, 0), EZeroDivide);
}

TEST(AngleConversionTest, TenthsMoveAHairAwayFromZeroBeforeTruncating) {
  // Conversion can leave a quarter turn a hair under 900 tenths, and plain truncation would then
  // give 899. The nudge follows the sign, so -900 holds as well.
  EXPECT_EQ(RadiansToTenths(kPi / 2), 900);
  EXPECT_EQ(RadiansToTenths(-kPi / 2), -900);
  EXPECT_EQ(RadiansToTenths(0), 0);
  // 45.04 degrees are 450.4 tenths; the fraction is dropped, which the F form below does not do.
  EXPECT_EQ(RadiansToTenths(DegreesToRadians(45.04)), 450);
  EXPECT_NEAR(RadiansToTenthsF(kPi), 1800, kEps);
  EXPECT_NEAR(TenthsToRadians(900), kPi / 2, kEps);
  EXPECT_NEAR(TenthsFToRadians(450.0), kPi / 4, kEps);
  EXPECT_DOUBLE_EQ(DegreesToRadians(180), 180 * 0.017453292519943295);
}

TEST(AngleConversionTest, TruncTolerant) {
  struct Row { double in; std::int32_t out; };
  // The rows fence in the tolerance: 0.995 still reaches 1 but 0.98 does not, so the nudge is at
  // least 0.005 and at most 0.02. 83.213 has no exact binary form, so its product may miss 83213
  // slightly. Values beyond 32 bits stop at the ends of the range.
  for (const Row& r : {Row{7.99999, 8}, Row{-7.99999, -8}, Row{-0.995, -1}, Row{0.98, 0}, Row{-0.98, 0},
                       Row{83.213 * 1000, 83213}, Row{0, 0}, Row{1e12, 2147483647}, Row{-1e12, -2147483647 - 1}}) {
    EXPECT_EQ(TruncTolerant(r.in), r.out) << r.in;
  }
  EXPECT_THROW(TruncTolerant(NAN), EInvalidOp);
}

TEST(RoundClamped32Test, HalvesToEvenHeldInRange) {
  // A tie goes to the even neighbour, so 10.5 falls to 10 while 11.5 rises to 12.
  EXPECT_EQ(RoundClamped32(10.5), 10);
  EXPECT_EQ(RoundClamped32(11.5), 12);
  EXPECT_EQ(RoundClamped32(-2.5), -2);
  EXPECT_EQ(RoundClamped32(3e9), 2147483647);
  // Infinity is held at the end of the range, unlike in WrapFloat, where it raises; only NaN has
  // no place to go.
  EXPECT_EQ(RoundClamped32(-INFINITY), -2147483647 - 1);
  EXPECT_THROW(RoundClamped32(NAN), EInvalidOp);
}

TEST(PolarTest, PolarFromRectQuadrants) {
  struct Row { double x, y, angle, radius; };
  // Angles run from just above -pi/2 up to 3 pi/2 and are not wrapped: (1, -1) stays at -pi/4,
  // while a negative x adds half a turn, so (-1, -1) gives pi/4 + pi. The rows with x at 0 cover
  // the case where y / x cannot be formed.
  for (const Row& r : {Row{1, -1, -kPi / 4, std::sqrt(2.0)}, Row{-1, -1, 5 * kPi / 4, std::sqrt(2.0)},
                       Row{0, 0, 0, 0}, Row{0, 2, kPi / 2, 2}, Row{0, -2, 3 * kPi / 2, 2},
                       Row{-1, 1, 3 * kPi / 4, std::sqrt(2.0)}, Row{3, 4, std::atan(4.0 / 3), 5}}) {
    double a, rad;
    PolarFromRect(a, rad, r.x, r.y);
    EXPECT_NEAR(a, r.angle, kEps) << r.x << "," << r.y;
    EXPECT_NEAR(rad, r.radius, kEps) << r.x << "," << r.y;
  }
}

TEST(PolarTest, RectFormsAndDistances) {
  double x, y;
  RectFromPolar(x, y, kPi / 2, 2);
  EXPECT_NEAR(x, 0, kEps);
  EXPECT_NEAR(y, 2, kEps);

  double z, h;
  // With radius 2 and elevation pi/6, the horizontal part is 2 cos 30 = sqrt(3) and the height 2
  // sin 30 = 1. Azimuth pi/2 then puts all of the horizontal part into y.
  RectFromSpherical(x, y, z, h, 2, kPi / 2, kPi / 6);
  EXPECT_NEAR(h, std::sqrt(3.0), kEps);
  EXPECT_NEAR(z, 1, kEps);
  EXPECT_NEAR(x, 0, kEps);
  EXPECT_NEAR(y, std::sqrt(3.0), kEps);

  double horiz, dist, az;
  // The horizontal distance is 5 from 3 and -4, and the full one is sqrt(25 + 144) = 13.
  DistancesAndAzimuth(horiz, dist, az, 3, -4, 12);
  EXPECT_NEAR(horiz, 5, kEps);
  EXPECT_NEAR(dist, 13, kEps);
  EXPECT_NEAR(az, 2 * kPi + std::atan(-4.0 / 3), kEps);  // wrapped, not negative
}

TEST(AngleInArcTest, ArcRunsTowardsGrowingAnglesEndsIncluded) {
  struct Row { double angle, start, end; bool in; };
  // An arc whose start is greater than its end passes through zero: 350 to 10 holds 5 but not 180.
  // The angle is wrapped first, so -5 counts as 355.
  for (const Row& r : {Row{5, 350, 10, true}, Row{180, 350, 10, false}, Row{350, 350, 10, true},
                       Row{10, 350, 10, true}, Row{10.001, 350, 10, false}, Row{90, 10, 350, true},
                       Row{0, 10, 350, false}, Row{-5, 350, 10, true}}) {
    EXPECT_EQ(AngleInArc(r.angle, r.start, r.end), r.in) << r.angle << " in " << r.start << ".." << r.end;
  }
}

// ---- approach step ---------------------------------------------------------------

struct Step {
  // On entry h1, h2 and v hold the offset to the target, on return the move to make; step and
  // azimuth are read and rewritten too. The fields remaining and horiz are results only.
  double h1, h2, v, step, remaining, horiz, azimuth;
};

// Runs one step on a copy, so a test can give the inputs as plain numbers and read every result
// from the returned Step.
Step Approach(double h1, double h2, double v, double step, double azimuth, double keepOff) {
  Step s{h1, h2, v, step, 0, 0, azimuth};
  ApproachStep(s.h1, s.h2, s.v, s.step, s.remaining, s.horiz, s.azimuth, keepOff);
  return s;
}

TEST(ApproachStepTest, StepIsClampedToOneUnitAndToTheDistance) {
  Step s = Approach(10, 0, 0, 0.2, 0, 0);  // below the minimum
  EXPECT_NEAR(s.h1, 1, kEps);
  EXPECT_NEAR(s.h2, 0, kEps);
  EXPECT_NEAR(s.step, 1, kEps);
  // The distance left is measured before the move: still 10, although the step covers 1.
  EXPECT_NEAR(s.remaining, 10, kEps);

  s = Approach(10, 0, 0, -1, 0, 0);  // negative: all the way
  EXPECT_NEAR(s.h1, 10, kEps);
  EXPECT_NEAR(s.step, 10, kEps);

  s = Approach(0, 0.5, 0, 5, 0, 0);  // closer than one unit: never overshoots
  // The cap at the distance wins over the one-unit minimum; otherwise the move would pass the
  // target by half a unit.
  EXPECT_NEAR(s.step, 0.5, kEps);
  EXPECT_NEAR(s.h2, 0.5, kEps);
  EXPECT_NEAR(s.azimuth, kPi / 2, kEps);
}

TEST(ApproachStepTest, ClimbsAlongTheSlopeAndKeepsOff) {
  // The distance is 50, so a step of 10 scales the offset by 0.2: -30 becomes -6 and 40 becomes 8.
  Step s = Approach(0, -30, 40, 10, 0, 0);  // east and up: a 3-4-5 slope
  EXPECT_NEAR(s.h1, 0, kEps);
  EXPECT_NEAR(s.h2, -6, kEps);
  EXPECT_NEAR(s.v, 8, kEps);
  EXPECT_NEAR(s.remaining, 50, kEps);
  EXPECT_NEAR(s.horiz, 30, kEps);
  EXPECT_NEAR(s.azimuth, 3 * kPi / 2, kEps);

  // The keep-off distance shortens the horizontal offset before the step is taken: 10 - 4 leaves
  // 6.
  s = Approach(10, 0, 0, -1, 0, 4);  // stops at the keep-off distance
  EXPECT_NEAR(s.h1, 6, kEps);
  EXPECT_NEAR(s.horiz, 6, kEps);

  // 2 - 4 gives an offset of -2, so the move turns round; the step of 5 is cut to those 2 units.
  s = Approach(2, 0, 0, 5, 0, 4);  // inside the keep-off distance: backs away
  EXPECT_NEAR(s.h1, -2, kEps);
  EXPECT_NEAR(s.remaining, 2, kEps);
}

TEST(ApproachStepTest, StraightBelowKeepsThePreviousAzimuth) {
  // With no horizontal offset there is no direction to compute, so the azimuth passed in has to
  // survive.
  Step s = Approach(0, 0, -10, 3, kPi / 2, 0);
  EXPECT_NEAR(s.azimuth, kPi / 2, kEps);
  EXPECT_NEAR(s.v, -3, kEps);
  EXPECT_NEAR(s.h1, 0, kEps);

  double h1 = 0, h2 = 0, v = 0, step = -1, remaining, horiz, az = 0;
  // The extra distance of 5 at azimuth pi/2 moves the aim from (0, 0) to (0, 5), and the negative
  // step covers all of it.
  ApproachStepWithOffset(h1, h2, v, step, remaining, horiz, az, kPi / 2, 5);  // aim 5 units west
  EXPECT_NEAR(h1, 0, kEps);
  EXPECT_NEAR(h2, 5, kEps);
  EXPECT_NEAR(az, kPi / 2, kEps);

  // The call above left its own move and step in these variables, so they must be set again.
  h1 = 10, h2 = 0, v = 0, step = 2;
  ApproachStepShort(h1, h2, v, step, remaining, az, 0);
  EXPECT_NEAR(h1, 2, kEps);
  EXPECT_NEAR(remaining, 10, kEps);
}

// ---- vectors, matrices, quaternions ------------------------------------------------

TEST(VectorTest, Arithmetic) {
  TVec3D a = MakeVec3(1, 2, 3), b = MakeVec3(4, -5, 6);
  ExpectVec(Vec3Add(a, b), 5, -3, 9);
  ExpectVec(Vec3Sub(a, b), -3, 7, -3);
  ExpectVec(Vec3Scale(a, 2), 2, 4, 6);
  // Each vector has its own factor: 2 * 1 - 4 = -2, 2 * 2 + 5 = 9 and 2 * 3 - 6 = 0.
  ExpectVec(Vec3Combine(a, b, 2, -1), -2, 9, 0);
  ExpectVec(Vec3Lerp(a, b, 0.5), 2.5, -1.5, 4.5);
  EXPECT_DOUBLE_EQ(Vec3Dot(a, b), 12);
  ExpectVec(Vec3Cross(a, b), 27, 6, -13);
  ExpectVec(Vec3Cross(MakeVec3(1, 0, 0), MakeVec3(0, 1, 0)), 0, 0, 1);
  EXPECT_DOUBLE_EQ(Vec3SquaredLength(a), 14);
  EXPECT_DOUBLE_EQ(Vec3Length(MakeVec3(2, 3, 6)), 7);
  TVec4D w = MakeVec4(a, 7);
  EXPECT_EQ(w[3], 7);
  EXPECT_EQ(w[1], 2);
  EXPECT_THROW(w[4], ERangeError);

  TVec3D n = MakeVec3(0, 3, 4);
  Vec3Normalize(n);
  ExpectVec(n, 0, 0.6, 0.8);
  TVec3D zero;
  // A vector without length cannot be divided by it, so it becomes the unit Z vector.
  Vec3Normalize(zero);
  ExpectVec(zero, 0, 0, 1);
}

TEST(MatrixTest, MultiplyIsRowByColumn) {
  TMat4D a = MakeMat({1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  TMat4D b = MakeMat({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1});
  // The first cell is row 0 of a times column 0 of b: 1 * 0 + 2 * 1 = 2. With the factors swapped
  // it would be 3, so the order is checked too.
  ExpectMat(Mat4Multiply(a, b), MakeMat({2, 1, 0, 0, 4, 3, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}));
  ExpectMat(Mat4Multiply(a, Mat4Identity()), a);
  ExpectMat(Mat4Scaling(2, 3, 4), MakeMat({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
  // Unlike a scaling matrix, this also doubles the corner cell, from 1 to 2.
  ExpectMat(Mat4ScaleElements(a, 2), MakeMat({2, 4, 0, 0, 6, 8, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2}));
}

TEST(MatrixTest, DeterminantAdjointAndInverse) {
  EXPECT_DOUBLE_EQ(Det3x3(2, 0, 1, 1, 3, 2, 1, 1, 2), 6);
  TMat4D m = MakeMat({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1});
  EXPECT_NEAR(Mat4Determinant(m), 24, kEps);
  EXPECT_NEAR(Mat4Determinant(MakeMat({1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2})), 72, kEps);
  // The upper block has determinant 1 * 4 - 2 * 3 = -2, which is why the lower diagonal reads -2;
  // dividing the adjoint by it gives the inverse.
  ExpectMat(Mat4Adjoint(MakeMat({1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})),
            MakeMat({4, -2, 0, 0, -3, 1, 0, 0, 0, 0, -2, 0, 0, 0, 0, -2}));

  TMat4D inv = m;
  Mat4Invert(inv);
  ExpectMat(Mat4Multiply(m, inv), Mat4Identity());
  ExpectMat(Mat4Multiply(inv, m), Mat4Identity());

  // Row 1 is twice row 0, so the determinant is 0 and no inverse exists; the matrix becomes the
  // identity, without an exception.
  TMat4D singular = MakeMat({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
  Mat4Invert(singular);
  ExpectMat(singular, Mat4Identity());
}

TEST(MatrixTest, PointsAreRowVectorsWithTranslationInRowThree) {
  TMat4D m = MakeMat({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1});
  // Scale first, then translation: 1 * 2 + 10 = 12, 1 * 3 + 20 = 23, 1 * 4 + 30 = 34.
  ExpectVec(Vec3TransformPoint(MakeVec3(1, 1, 1), m), 12, 23, 34);
  TMat4D shear = MakeMat({1, 5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  ExpectVec(Vec3TransformPoint(MakeVec3(1, 0, 0), shear), 1, 5, 0);  // row 0 feeds x into y
}

TEST(QuaternionTest, NormalizeAndAxisAngle) {
  TQuatD q{0, 0, 0, 0};
  QuatNormalize(q);
  EXPECT_EQ(q.W, 1);
  EXPECT_EQ(q.X, 0);
  TQuatD r{0, 3, 0, 4};
  EXPECT_DOUBLE_EQ(QuatMagnitude(r), 5);
  QuatNormalize(r);
  EXPECT_NEAR(r.Y, 0.6, kEps);
  EXPECT_NEAR(r.W, 0.8, kEps);
  TQuatD id = QuatIdentity();
  EXPECT_EQ(id.W, 1);

  // This form takes degrees and the vector form below takes radians. Half of 180 degrees goes into
  // the parts: sin 90 = 1 for Z and cos 90 = 0 for W.
  TQuatD a = QuatFromAxisAngleXYZ(0, 0, 5, 180);  // the axis is normalised
  EXPECT_NEAR(a.X, 0, kEps);
  EXPECT_NEAR(a.Z, 1, kEps);
  EXPECT_NEAR(a.W, 0, kEps);
  TQuatD b = QuatFromAxisAngle(MakeVec3(0, 0, 0), kPi / 2);  // no axis: about Z
  EXPECT_NEAR(b.Z, std::sin(kPi / 4), kEps);
  EXPECT_NEAR(b.W, std::cos(kPi / 4), kEps);
}

TEST(QuaternionTest, RotationMatricesTurnRowVectors) {
  TMat4D rz = Mat4Rotation(0, 0, 1, 90);
  ExpectMat(rz, MakeMat({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  ExpectVec(Vec3TransformPoint(MakeVec3(1, 0, 0), rz), 0, 1, 0);
  ExpectMat(QuatToMat4(TQuatD{0, 0, 0, 2}), Mat4Identity());  // normalised first

  TMat4D m = Mat4Scaling(2, 2, 2);
  // The scale is the same on each axis, so this result does not tell which of the two is applied
  // first.
  Mat4Rotate(m, 1, 0, 0, 90);
  ExpectVec(Vec3TransformPoint(MakeVec3(0, 1, 0), m), 0, 0, 2);
}

// ---- placement transform ------------------------------------------------------------

TEST(RWXTransfTest, ResetAndSetRotation) {
  TqvRWXTransf t;
  t.RotationOn = true;
  t.PivotNS = 5;
  t.NSOn = true;
  t.NSOffset = 3;
  // Sets the yaw offset in tenths and the angle in radians together, so that the two agree.
  t.SetRotation(900);
  EXPECT_EQ(t.YawOffset, 900);
  EXPECT_NEAR(t.Angle, kPi / 2, kEps);
  t.Reset();
  EXPECT_FALSE(t.RotationOn);
  EXPECT_FALSE(t.NSOn);
  EXPECT_EQ(t.PivotNS, 0);
  EXPECT_EQ(t.NSOffset, 0);
  EXPECT_EQ(t.YawOffset, 0);
  EXPECT_EQ(t.Angle, 0);
}

TEST(RWXTransfTest, RotateIntTurnsNorthToWest) {
  TqvRWXTransf t;
  std::int32_t ns = 1000, we = 0, yaw = 100;
  t.SetRotation(900);
  // Setting an angle does not switch the rotation on; the flag decides.
  EXPECT_FALSE(t.RotateInt(ns, we, yaw));  // rotation off: untouched
  EXPECT_EQ(ns, 1000);
  EXPECT_EQ(yaw, 100);

  t.RotationOn = true;
  EXPECT_TRUE(t.RotateInt(ns, we, yaw));
  EXPECT_EQ(ns, 0);
  EXPECT_EQ(we, 1000);
  EXPECT_EQ(yaw, 1000);

  // About a pivot, and the yaw wraps.
  t.PivotNS = 500;
  t.PivotWE = 500;
  t.SetRotation(1800);
  // Relative to the pivot the point is (1000, 0); half a turn makes it (-1000, 0), and adding the
  // pivot back gives (-500, 500). The yaw is 3000 + 1800 - 3600 = 1200.
  ns = 1500, we = 500, yaw = 3000;
  EXPECT_TRUE(t.RotateInt(ns, we, yaw));
  EXPECT_EQ(ns, -500);
  EXPECT_EQ(we, 500);
  EXPECT_EQ(yaw, 1200);

  // Rotation on with no pivot and no angle changes nothing and says so.
  TqvRWXTransf still;
  still.RotationOn = true;
  ns = 123, we = -45, yaw = 7;
  EXPECT_FALSE(still.RotateInt(ns, we, yaw));
  EXPECT_EQ(ns, 123);
  EXPECT_EQ(we, -45);
}

TEST(RWXTransfTest, TranslateAndApply) {
  TqvRWXTransf t;
  t.NSOn = true;
  t.NSOffset = 100;
  t.WEOffset = 999;  // flag off: ignored
  t.AltitudeOn = true;
  t.AltitudeOffset = 0;
  std::int32_t ns = 1, we = 2, alt = 3, yaw = 4;
  // The north-south offset alone makes this true; the altitude flag with a zero offset adds
  // nothing, as the next transform shows.
  EXPECT_TRUE(t.TranslateInt(ns, we, alt));
  EXPECT_EQ(ns, 101);
  EXPECT_EQ(we, 2);
  EXPECT_EQ(alt, 3);

  TqvRWXTransf zero;
  zero.AltitudeOn = true;
  EXPECT_FALSE(zero.ApplyInt(ns, we, alt, yaw));

  t.RotationOn = true;
  t.SetRotation(900);
  ns = 1000, we = 0, alt = 0, yaw = 0;
  // The turn takes (1000, 0) to (0, 1000), and the offset then makes NS 100. Translating first
  // would give (0, 1100).
  EXPECT_TRUE(t.ApplyInt(ns, we, alt, yaw));  // rotate first, then translate
  EXPECT_EQ(ns, 100);
  EXPECT_EQ(we, 1000);
  EXPECT_EQ(yaw, 900);

  double fns = 1000, fwe = 0, falt = 50, fyaw = 3000, tilt = 12.5, roll = 7;
  EXPECT_TRUE(t.ApplyFloat(fns, fwe, falt, fyaw, tilt, roll));
  EXPECT_NEAR(fns, 100, 1e-6);
  EXPECT_NEAR(fwe, 1000, 1e-6);
  EXPECT_NEAR(falt, 50, kEps);
  // 3000 + 900 passes a full turn and wraps to 300, while tilt and roll come back as given.
  EXPECT_NEAR(fyaw, 300, kEps);
  EXPECT_EQ(tilt, 12.5);
  EXPECT_EQ(roll, 7);

  TqvRWXTransf big;
  big.NSOn = true;
  big.NSOffset = 2147483647;
  ns = 10;
  big.TranslateInt(ns, we, alt);
  EXPECT_EQ(ns, 2147483647);  // held at the end of the range, not wrapped
}

TEST(RWXTransfTest, RotatesByOddAngles) {
  // A 60-degree turn of (1000, 0) lands on NS 500 (cos) and WE 866.025...
  TqvRWXTransf t;
  t.RotationOn = true;
  t.SetRotation(600);
  std::int32_t ns = 1000, we = 0, yaw = 0;
  t.RotateInt(ns, we, yaw);
  EXPECT_EQ(ns, 500);
  // The integer form drops the 0.025 that the float form below keeps.
  EXPECT_EQ(we, 866);
  double fns = 1000, fwe = 0, fyaw = 0;
  t.RotateFloat(fns, fwe, fyaw);
  EXPECT_NEAR(fwe, 866.0254037844386, 1e-6);
  EXPECT_NEAR(fyaw, 600, kEps);
}

}  // namespace
}  // namespace geometry_test
}  // namespace qv
