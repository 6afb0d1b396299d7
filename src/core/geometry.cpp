/*
 * Works out headings, distances and moved positions from plain numbers. PolarFromRect and
 * RectFromPolar carry most of it: the approach step and the placement rotation both turn an offset
 * into angle and radius, change those, and turn it back. Angles are brought into one turn by
 * WrapFloat or WrapInt, and the double results stored as 32-bit integers here end in ClampWhole32.
 * Rotation matrices are built from quaternions and follow the row-vector convention, so the left
 * factor of a product acts first. The placement transform alone keeps state, which its owner sets
 * before points are passed through it.
 */
#include "core/geometry.h"

#include <cmath>
#include <limits>

#include "core/exceptions.h"
#include "core/numbers.h"

namespace qv {

namespace {

// Holds a whole-valued double at the ends of the 32-bit range.
std::int32_t ClampWhole32(double whole) {
  // NaN would fail both comparisons below and reach the cast, where converting it is undefined, so
  // it is turned away first.
  if (std::isnan(whole)) throw EInvalidOp("Invalid floating point operation");
  // Both limits are exact as doubles, so these tests also hold infinities and leave the cast only
  // values that fit.
  if (whole >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (whole <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(whole);
}

// The 3x3 minor of m without row r and column c.
double Minor(const TMat4D& m, int r, int c) {
  double v[9];
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0; j < 4; ++j) {
      if (j == c) continue;
      v[n++] = m[i][j];
    }
  }
  // The nine kept elements arrive in row order, as Det3x3 expects; for r = 0 and c = 1 the first
  // three are m[1][0], m[1][2] and m[1][3].
  return Det3x3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

}  // namespace

// ---- angles ----------------------------------------------------------------

double WrapFloat(double value, double modulus) {
  if (!std::isfinite(value) || !std::isfinite(modulus)) throw EInvalidOp("Invalid floating point operation");
  if (modulus == 0) throw EZeroDivide("Floating point division by zero");
  if (value == 0) return 0;
  // A negative modulus would never lift a negative remainder: wrap by its size.
  double m = std::fabs(modulus);
  // trunc cuts towards zero, so the remainder keeps the sign of value: with 360, 750 leaves 30,
  // while -30 stays -30 and is lifted to 330 below.
  double r = value - m * std::trunc(value / m);
  // Huge values lose the remainder to rounding; fmod keeps it exact.
  if (!(std::fabs(r) < m)) r = std::fmod(value, m);
  while (r < 0) r += m;
  return r;
}

std::int32_t WrapInt(std::int32_t value, std::int32_t modulus) {
  if (modulus == 0) throw EDivByZero("Division by zero");
  if (value == 0) return 0;
  // Widening comes before the negation because the size of the lowest 32-bit integer does not fit
  // in 32 bits.
  std::int64_t m = modulus < 0 ? -static_cast<std::int64_t>(modulus) : modulus;
  std::int64_t r = static_cast<std::int64_t>(value) % m;
  // % takes the sign of the dividend: -50 with 3600 leaves -50, which becomes 3550.
  if (r < 0) r += m;
  return static_cast<std::int32_t>(r);
}

double NormalizeRadians(double radians) { return WrapFloat(radians, 2 * kPi); }
double NormalizeDegrees(double degrees) { return WrapFloat(degrees, 360); }
std::int32_t NormalizeTenths(std::int32_t tenths) { return WrapInt(tenths, 3600); }
double NormalizeTenthsF(double tenths) { return WrapFloat(tenths, 3600); }

std::int32_t RadiansToTenths(double radians) {
  double v = radians * 1800 / kPi;
  // With v = 899.9999 the sum is 900.0099 and gives 900; 899.98 becomes 899.99 and still gives
  // 899.
  return ClampWhole32(std::trunc(v > 0 ? v + 0.01 : v - 0.01));
}

double RadiansToTenthsF(double radians) { return radians * 1800 / kPi; }
double TenthsToRadians(std::int32_t tenths) { return tenths * kPi / 1800; }
double TenthsFToRadians(double tenths) { return tenths * kPi / 1800; }

std::int32_t TruncTolerant(double x) { return ClampWhole32(std::trunc(x >= 0 ? x + 0.01 : x - 0.01)); }

double DegreesToRadians(double degrees) { return degrees * 0.017453292519943295; }

std::int32_t RoundClamped32(double value) { return ClampWhole32(std::nearbyint(value)); }

void RectFromPolar(double& x, double& y, double angle, double radius) {
  x = radius * std::cos(angle);
  y = radius * std::sin(angle);
}

void PolarFromRect(double& angle, double& radius, double x, double y) {
  radius = std::sqrt(x * x + y * y);
  // The quotient y / x is undefined on this axis, so its directions are given outright, with angle
  // 0 for the origin.
  if (x == 0) {
    angle = y == 0 ? 0 : (y > 0 ? kPi / 2 : 3 * kPi / 2);
    return;
  }
  angle = std::atan(y / x);
  // atan cannot tell opposite directions apart, so the left half-plane needs half a turn more:
  // (-1, 1) gives -pi/4, then 3pi/4.
  if (x < 0) angle = NormalizeRadians(angle + kPi);
}

void RectFromSpherical(double& x, double& y, double& z, double& h, double r, double azimuth, double elevation) {
  h = r * std::cos(elevation);
  z = r * std::sin(elevation);
  x = h * std::cos(azimuth);
  y = h * std::sin(azimuth);
}

void DistancesAndAzimuth(double& horizDist, double& dist, double& azimuth, double a, double b, double c) {
  double angle;
  PolarFromRect(angle, horizDist, a, b);
  // PolarFromRect leaves the angle negative for a > 0 and b < 0, so it is wrapped here.
  azimuth = NormalizeRadians(angle);
  dist = std::sqrt(a * a + b * b + c * c);
}

bool AngleInArc(double angle, double arcStart, double arcEnd) {
  // Measuring both angles from arcStart lets the arc cross 0: from 350 to 20 the width is 30, so
  // 10 (20 past the start) is inside and 340 (350 past it) is not. Ends a whole turn apart give
  // width 0.
  return NormalizeDegrees(angle - arcStart) <= NormalizeDegrees(arcEnd - arcStart);
}

void ApproachStep(double& h1, double& h2, double& v, double& step, double& remaining, double& horizRemaining,
                  double& azimuth, double keepOff) {
  // Solved in two planes: the ground plane gives heading a and distance h, then the upright plane
  // through that heading gives slope e and distance r. The step is laid along the slope and split
  // back. For (30, 40, 0), keepOff 10 and step 5, h is 50, remaining is 40 as measured before the
  // move, and the move is (3, 4, 0).
  double a, h;
  PolarFromRect(a, h, h1, h2);
  // Standing on the target's vertical: keep the previous heading.
  if (h > 1e-10) {
    azimuth = NormalizeRadians(a);
  } else {
    a = azimuth;
  }
  // Inside the keep-off distance k is negative, so s comes out negative too and the move backs
  // away while azimuth still faces the target: h = 4 with keepOff 10 gives k = -6.
  double k = h - keepOff;
  double e, r;
  PolarFromRect(e, r, k, v);
  remaining = std::fabs(r);
  horizRemaining = std::fabs(k);
  // The cap at r must come last so the minimum of 1 cannot overshoot: step 0.2 with r = 0.4 rises
  // to 1, then drops to 0.4. With r = 0 there is no move.
  if (step < 0) step = r;
  if (step < 1) step = 1;
  if (step > r) step = r;
  double s;
  RectFromPolar(s, v, e, step);
  RectFromPolar(h1, h2, a, s);
}

void ApproachStepShort(double& h1, double& h2, double& v, double& step, double& remaining, double& azimuth,
                       double keepOff) {
  double horizRemaining;
  ApproachStep(h1, h2, v, step, remaining, horizRemaining, azimuth, keepOff);
}

void ApproachStepWithOffset(double& h1, double& h2, double& v, double& step, double& remaining,
                            double& horizRemaining, double& azimuth, double offsetAngle, double offsetRadius) {
  double d1, d2;
  // offsetAngle is in radians from the NS axis, not relative to the heading. Adding the offset to
  // the target vector first lets the plain step aim at the shifted point with nothing to keep off.
  RectFromPolar(d1, d2, offsetAngle, offsetRadius);
  h1 += d1;
  h2 += d2;
  ApproachStep(h1, h2, v, step, remaining, horizRemaining, azimuth, 0);
}

// ---- vectors -------------------------------------------------------------------

double& TVec4D::operator[](int i) {
  // An index outside 0..3 throws here, whereas the row index of TMat4D is not checked.
  switch (i) {
    case 0: return X;
    case 1: return Y;
    case 2: return Z;
    case 3: return W;
  }
  throw ERangeError("Range check error");
}

// The cast only reuses the switch above, which writes nothing.
double TVec4D::operator[](int i) const { return const_cast<TVec4D&>(*this)[i]; }

TVec3D MakeVec3(double x, double y, double z) { return TVec3D{x, y, z}; }
TVec4D MakeVec4(const TVec3D& v, double w) { return TVec4D{v.X, v.Y, v.Z, w}; }
TVec3D Vec3Add(const TVec3D& a, const TVec3D& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TVec3D Vec3Sub(const TVec3D& a, const TVec3D& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
TVec3D Vec3Scale(const TVec3D& v, double f) { return {v.X * f, v.Y * f, v.Z * f}; }

TVec3D Vec3Combine(const TVec3D& v1, const TVec3D& v2, double f1, double f2) {
  return {v1.X * f1 + v2.X * f2, v1.Y * f1 + v2.Y * f2, v1.Z * f1 + v2.Z * f2};
}

TVec3D Vec3Lerp(const TVec3D& a, const TVec3D& b, double t) {
  // t is not limited to 0..1; values beyond it continue along the line through a and b.
  return {a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, a.Z + (b.Z - a.Z) * t};
}

double Vec3Dot(const TVec3D& a, const TVec3D& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

TVec3D Vec3Cross(const TVec3D& a, const TVec3D& b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

double Vec3SquaredLength(const TVec3D& v) { return v.X * v.X + v.Y * v.Y + v.Z * v.Z; }
double Vec3Length(const TVec3D& v) { return std::sqrt(Vec3SquaredLength(v)); }

void Vec3Normalize(TVec3D& v) {
  double len = Vec3Length(v);
  // Without this case 1 / len would be infinite and the components NaN.
  if (len == 0) {
    v = {0, 0, 1};
    return;
  }
  v = Vec3Scale(v, 1 / len);
}

// ---- matrices --------------------------------------------------------------------

TMat4D Mat4Identity() { return Mat4Scaling(1, 1, 1); }

TMat4D Mat4Scaling(double x, double y, double z) {
  // Only the diagonal is set; the other elements rely on the zero defaults of TVec4D.
  TMat4D m;
  m[0][0] = x;
  m[1][1] = y;
  m[2][2] = z;
  m[3][3] = 1;
  return m;
}

TMat4D Mat4Multiply(const TMat4D& a, const TMat4D& b) {
  // The product is built in a separate matrix, so a caller may assign it back to one of the
  // factors, as Mat4Rotate does.
  TMat4D r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      r[i][j] = sum;
    }
  return r;
}

double Det3x3(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2, double c3) {
  return a1 * (b2 * c3 - b3 * c2) - a2 * (b1 * c3 - b3 * c1) + a3 * (b1 * c2 - b2 * c1);
}

double Mat4Determinant(const TMat4D& m) {
  double det = 0;
  // Expansion along row 0 with signs +, -, +, -.
  for (int j = 0; j < 4; ++j) det += (j % 2 == 0 ? 1 : -1) * m[0][j] * Minor(m, 0, j);
  return det;
}

TMat4D Mat4Adjoint(const TMat4D& m) {
  TMat4D r;
  // Row and column are swapped in the Minor call because the adjoint is the transposed cofactor
  // matrix; only then does m times the adjoint equal the determinant times the identity, which
  // Mat4Invert relies on.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = ((i + j) % 2 == 0 ? 1 : -1) * Minor(m, j, i);
  return r;
}

TMat4D Mat4ScaleElements(const TMat4D& m, double f) {
  TMat4D r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = m[i][j] * f;
  return r;
}

void Mat4Invert(TMat4D& m) {
  double det = Mat4Determinant(m);
  // The limit is absolute, so scale matters: a uniform scaling by 1e-14 has determinant 1e-42 and
  // yields the identity, though it is not singular.
  if (std::fabs(det) < 1e-40) {
    m = Mat4Identity();
    return;
  }
  m = Mat4ScaleElements(Mat4Adjoint(m), 1 / det);
}

TVec3D Vec3TransformPoint(const TVec3D& p, const TMat4D& m) {
  // The point counts as having W = 1, so row 3 is added in full. Column 3 is not read and nothing
  // is divided by W, which suits affine matrices.
  TVec3D r;
  r.X = p.X * m[0][0] + p.Y * m[1][0] + p.Z * m[2][0] + m[3][0];
  r.Y = p.X * m[0][1] + p.Y * m[1][1] + p.Z * m[2][1] + m[3][1];
  r.Z = p.X * m[0][2] + p.Y * m[1][2] + p.Z * m[2][2] + m[3][2];
  return r;
}

// ---- quaternions -------------------------------------------------------------------

TQuatD QuatIdentity() { return TQuatD{0, 0, 0, 1}; }

double QuatMagnitude(const TQuatD& q) { return std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W); }

void QuatNormalize(TQuatD& q) {
  double mag = QuatMagnitude(q);
  if (mag <= 1e-30) {
    q = QuatIdentity();
    return;
  }
  q = {q.X / mag, q.Y / mag, q.Z / mag, q.W / mag};
}

TQuatD QuatFromAxisAngle(const TVec3D& axis, double radians) {
  TVec3D a = axis;
  // A zero axis becomes (0, 0, 1) here, so the turn is then about Z and the division below stays
  // defined.
  Vec3Normalize(a);
  double f = std::sin(radians / 2) / Vec3Length(a);
  // Half the angle is used because a quaternion enters a rotation twice: 90 degrees about Z gives
  // about (0, 0, 0.7071, 0.7071).
  return TQuatD{a.X * f, a.Y * f, a.Z * f, std::cos(radians / 2)};
}

TQuatD QuatFromAxisAngleDeg(const TVec3D& axis, double degrees) {
  return QuatFromAxisAngle(axis, DegreesToRadians(degrees));
}

TQuatD QuatFromAxisAngleXYZ(double x, double y, double z, double degrees) {
  return QuatFromAxisAngleDeg(MakeVec3(x, y, z), degrees);
}

TMat4D QuatToMat4(const TQuatD& q) {
  TQuatD n = q;
  // The formulas below hold only for unit length; the copy leaves the caller's quaternion
  // unchanged.
  QuatNormalize(n);
  double x = n.X, y = n.Y, z = n.Z, w = n.W;
  TMat4D m;
  // Each row is the image of one axis, matching row vectors: 90 degrees about Z makes this row (0,
  // 1, 0, 0), so X turns to Y. The transpose would turn the other way.
  m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0};
  m[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0};
  m[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0};
  m[3] = {0, 0, 0, 1};
  return m;
}

TMat4D Mat4Rotation(double x, double y, double z, double degrees) {
  return QuatToMat4(QuatFromAxisAngleXYZ(x, y, z, degrees));
}

void Mat4Rotate(TMat4D& m, double x, double y, double z, double degrees) {
  // Multiplying on the right applies the new rotation after what m already does, so its
  // translation row is turned as well.
  m = Mat4Multiply(m, Mat4Rotation(x, y, z, degrees));
}

// ---- placement transform ---------------------------------------------------------

void TqvRWXTransf::Reset() {
  RotationOn = false;
  YawOffset = 0;
  Angle = 0;
  PivotNS = 0;
  PivotWE = 0;
  NSOn = false;
  NSOffset = 0;
  WEOn = false;
  WEOffset = 0;
  AltitudeOn = false;
  AltitudeOffset = 0;
}

void TqvRWXTransf::SetRotation(std::int32_t tenths) {
  // Both fields must change together, since positions turn by Angle and yaw by YawOffset.
  // RotationOn is left alone, so the owner still has to switch rotation on.
  YawOffset = tenths;
  Angle = TenthsToRadians(tenths);
}

bool TqvRWXTransf::RotateInt(std::int32_t& ns, std::int32_t& we, std::int32_t& yaw) const {
  if (!RotationOn) return false;
  double a, r, dNS, dWE;
  // Converting before subtracting avoids 32-bit overflow for points far from the pivot. A point 10
  // north of the pivot turned by 900 tenths ends 10 west of it.
  PolarFromRect(a, r, static_cast<double>(ns) - PivotNS, static_cast<double>(we) - PivotWE);
  RectFromPolar(dNS, dWE, a + Angle, r);
  ns = RoundClamped32(PivotNS + dNS);
  we = RoundClamped32(PivotWE + dWE);
  // Wrapping both parts first keeps the sum inside 32 bits.
  yaw = NormalizeTenths(NormalizeTenths(yaw) + NormalizeTenths(YawOffset));
  return PivotNS != 0 || PivotWE != 0 || Angle != 0;
}

bool TqvRWXTransf::RotateFloat(double& ns, double& we, double& yaw) const {
  if (!RotationOn) return false;
  double a, r, dNS, dWE;
  PolarFromRect(a, r, ns - PivotNS, we - PivotWE);
  RectFromPolar(dNS, dWE, a + Angle, r);
  ns = PivotNS + dNS;
  we = PivotWE + dWE;
  // The sum is formed in double, so one wrap is enough here, unlike in RotateInt.
  yaw = NormalizeTenthsF(yaw + YawOffset);
  return PivotNS != 0 || PivotWE != 0 || Angle != 0;
}

bool TqvRWXTransf::TranslateInt(std::int32_t& ns, std::int32_t& we, std::int32_t& altitude) const {
  bool changed = false;
  auto add = [&changed](bool on, std::int32_t offset, std::int32_t& value) {
    if (!on) return;
    // The sum is formed in 64 bits, where two 32-bit values cannot overflow, before it is brought
    // back into range.
    value = ClampToInt32(static_cast<std::int64_t>(value) + offset);
    // This looks at the offset, not the result, so a value already held at the limit still counts
    // as changed.
    changed = changed || offset != 0;
  };
  add(NSOn, NSOffset, ns);
  add(WEOn, WEOffset, we);
  add(AltitudeOn, AltitudeOffset, altitude);
  return changed;
}

bool TqvRWXTransf::TranslateFloat(double& ns, double& we, double& altitude) const {
  bool changed = false;
  auto add = [&changed](bool on, std::int32_t offset, double& value) {
    if (!on) return;
    value += offset;
    changed = changed || offset != 0;
  };
  add(NSOn, NSOffset, ns);
  add(WEOn, WEOffset, we);
  add(AltitudeOn, AltitudeOffset, altitude);
  return changed;
}

bool TqvRWXTransf::ApplyInt(std::int32_t& ns, std::int32_t& we, std::int32_t& altitude, std::int32_t& yaw) const {
  // Rotation comes first because the pivot is given in untranslated coordinates. Both results are
  // stored before being combined; joining the calls with || would skip the translation whenever
  // the rotation returned true.
  bool rotated = RotateInt(ns, we, yaw);
  bool moved = TranslateInt(ns, we, altitude);
  return rotated || moved;
}

bool TqvRWXTransf::ApplyFloat(double& ns, double& we, double& altitude, double& yaw, double& /*tilt*/,
                              double& /*roll*/) const {
  bool rotated = RotateFloat(ns, we, yaw);
  bool moved = TranslateFloat(ns, we, altitude);
  return rotated || moved;
}

}  // namespace qv
