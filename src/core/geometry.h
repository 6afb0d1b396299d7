// Angle arithmetic, polar and rectangular forms, the approach step of a moving
// bot, double-precision vectors, quaternions and 4x4 matrices, and the placement
// transform applied when objects or locations are moved as a group.
//
// Bearings and yaw count from north (the NS axis) towards west (the WE axis);
// angles in "tenths" are tenths of a degree. Matrices are row-major and points
// are row vectors multiplied on the left (p x M), so row 3 is the translation.
#pragma once

#include <cstdint>

#include "core/string_list.h"

namespace qv {

// ---- angles ----------------------------------------------------------------

// Value wrapped into 0..Modulus (Modulus itself only through rounding); 0 for 0.
// A negative modulus wraps as its absolute value. Throws EInvalidOp for a value
// that is not finite and EZeroDivide for a zero modulus.
double WrapFloat(double value, double modulus);
// Value wrapped into 0..|Modulus|-1. Throws EDivByZero for a zero modulus.
std::int32_t WrapInt(std::int32_t value, std::int32_t modulus);
double NormalizeRadians(double radians);  // 0..2pi
double NormalizeDegrees(double degrees);  // 0..360
std::int32_t NormalizeTenths(std::int32_t tenths);  // 0..3599
double NormalizeTenthsF(double tenths);             // 0..3600

// Conversions to whole tenths move 0.01 away from zero before truncating, so
// values a hair below a whole number (floating-point error) reach it. Results
// outside the 32-bit range are held at its ends; NaN throws EInvalidOp.
std::int32_t RadiansToTenths(double radians);
double RadiansToTenthsF(double radians);
double TenthsToRadians(std::int32_t tenths);
double TenthsFToRadians(double tenths);
std::int32_t TruncTolerant(double x);
double DegreesToRadians(double degrees);

// Nearest 32-bit integer, halves to even, held at the ends of the range; NaN
// throws EInvalidOp. Positions are stored through this.
std::int32_t RoundClamped32(double value);

void RectFromPolar(double& x, double& y, double angle, double radius);
// Angle in -pi/2..2pi: negative only for X > 0 and Y < 0.
void PolarFromRect(double& angle, double& radius, double x, double y);
void RectFromSpherical(double& x, double& y, double& z, double& h, double r, double azimuth, double elevation);
void DistancesAndAzimuth(double& horizDist, double& dist, double& azimuth, double a, double b, double c);
// Degrees: the arc runs from arcStart towards growing angles up to arcEnd, ends included.
bool AngleInArc(double angle, double arcStart, double arcEnd);

// One bounded step towards a target. In: (h1, h2, v) from the bot to the target
// (h1 along NS, h2 along WE), the wanted step (negative: all the way), the
// previous azimuth (radians) and the horizontal distance to keep off. Out: the
// move to make in (h1, h2, v), the step taken, the distances left to the
// approach point and the azimuth of travel. The step is at least 1 unit and at
// most the distance left.
void ApproachStep(double& h1, double& h2, double& v, double& step, double& remaining, double& horizRemaining,
                  double& azimuth, double keepOff);
void ApproachStepShort(double& h1, double& h2, double& v, double& step, double& remaining, double& azimuth,
                       double keepOff);
// Aims at a point offset from the target by (offsetAngle, offsetRadius) in polar form.
void ApproachStepWithOffset(double& h1, double& h2, double& v, double& step, double& remaining,
                            double& horizRemaining, double& azimuth, double offsetAngle, double offsetRadius);

// ---- vectors, quaternions, matrices -------------------------------------------

struct TVec3D {
  double X = 0, Y = 0, Z = 0;
};

// Also one matrix row; [0..3] reads X, Y, Z, W.
struct TVec4D {
  double X = 0, Y = 0, Z = 0, W = 0;
  double& operator[](int i);
  double operator[](int i) const;
};

// (X, Y, Z) the imaginary part, W the real part.
struct TQuatD {
  double X = 0, Y = 0, Z = 0, W = 1;
};

struct TMat4D {
  TVec4D Rows[4];
  TVec4D& operator[](int i) { return Rows[i]; }
  const TVec4D& operator[](int i) const { return Rows[i]; }
};

TVec3D MakeVec3(double x, double y, double z);
TVec4D MakeVec4(const TVec3D& v, double w);
TVec3D Vec3Add(const TVec3D& a, const TVec3D& b);
TVec3D Vec3Sub(const TVec3D& a, const TVec3D& b);
TVec3D Vec3Scale(const TVec3D& v, double f);
TVec3D Vec3Combine(const TVec3D& v1, const TVec3D& v2, double f1, double f2);
TVec3D Vec3Lerp(const TVec3D& a, const TVec3D& b, double t);
double Vec3Dot(const TVec3D& a, const TVec3D& b);
TVec3D Vec3Cross(const TVec3D& a, const TVec3D& b);
double Vec3Length(const TVec3D& v);
double Vec3SquaredLength(const TVec3D& v);
// A vector of length 0 becomes (0, 0, 1).
void Vec3Normalize(TVec3D& v);

TMat4D Mat4Identity();
TMat4D Mat4Scaling(double x, double y, double z);
TMat4D Mat4Multiply(const TMat4D& a, const TMat4D& b);
double Det3x3(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2, double c3);
double Mat4Determinant(const TMat4D& m);
TMat4D Mat4Adjoint(const TMat4D& m);
TMat4D Mat4ScaleElements(const TMat4D& m, double f);
// A (nearly) singular matrix becomes the identity.
void Mat4Invert(TMat4D& m);
TVec3D Vec3TransformPoint(const TVec3D& p, const TMat4D& m);

TQuatD QuatIdentity();
double QuatMagnitude(const TQuatD& q);
// A magnitude of (nearly) 0 gives the identity.
void QuatNormalize(TQuatD& q);
TQuatD QuatFromAxisAngle(const TVec3D& axis, double radians);
TQuatD QuatFromAxisAngleDeg(const TVec3D& axis, double degrees);
TQuatD QuatFromAxisAngleXYZ(double x, double y, double z, double degrees);
TMat4D QuatToMat4(const TQuatD& q);
TMat4D Mat4Rotation(double x, double y, double z, double degrees);
void Mat4Rotate(TMat4D& m, double x, double y, double z, double degrees);

// ---- placement transform ---------------------------------------------------------

// Turns points about a pivot in the NS/WE plane (and their yaw with them), then
// adds the enabled per-axis offsets. The owner sets the pivot, flags and offsets.
class TqvRWXTransf : public TObject {
 public:
  TqvRWXTransf() { Reset(); }

  // Everything off and 0.
  void Reset();
  // YawOffset = tenths and Angle = the same in radians.
  void SetRotation(std::int32_t tenths);

  // False and nothing changed with rotation off; else true when the pivot or angle is not 0.
  bool RotateInt(std::int32_t& ns, std::int32_t& we, std::int32_t& yaw) const;
  bool RotateFloat(double& ns, double& we, double& yaw) const;
  // True when an enabled offset is not 0.
  bool TranslateInt(std::int32_t& ns, std::int32_t& we, std::int32_t& altitude) const;
  bool TranslateFloat(double& ns, double& we, double& altitude) const;
  // Rotate, then translate; true when either did something. Tilt and roll pass through.
  bool ApplyInt(std::int32_t& ns, std::int32_t& we, std::int32_t& altitude, std::int32_t& yaw) const;
  bool ApplyFloat(double& ns, double& we, double& altitude, double& yaw, double& tilt, double& roll) const;

  bool RotationOn = false;
  std::int32_t YawOffset = 0;  // tenths of a degree
  double Angle = 0;            // radians, the same angle as YawOffset
  std::int32_t PivotNS = 0;
  std::int32_t PivotWE = 0;
  bool NSOn = false;
  std::int32_t NSOffset = 0;
  bool WEOn = false;
  std::int32_t WEOffset = 0;
  bool AltitudeOn = false;
  std::int32_t AltitudeOffset = 0;
};

}  // namespace qv
