// Directions from one place to another, the view and area tests, and the
// single motion steps along straight lines and ellipses.
#include <algorithm>
#include <cmath>

#include "core/geometry.h"
#include "core/location.h"
#include "core/numbers.h"

namespace qv {

namespace {

// Applied per axis by SameSpot, and to the 3D distance in TiltTowards. Below it a direction has no
// meaning, so callers return a substitute or fail before asking for an angle.
constexpr double kSameSpot = 1e-10;
// ProjectOntoEllipse converges in a handful of steps; a bound keeps odd input
// (a radius smaller than the focal distance) from looping.
constexpr int kMaxEllipseSteps = 100;

double ToDegrees(double radians) { return radians * 180 / kPi; }

double HorizontalDistance(double dNS, double dWE) { return std::sqrt(dNS * dNS + dWE * dWE); }

bool SameSpot(double dNS, double dWE) { return std::fabs(dNS) <= kSameSpot && std::fabs(dWE) <= kSameSpot; }

// The direction of (dNS, dWE) in radians, as the polar form gives it.
double DirectionOf(double dNS, double dWE) {
  double angle, radius;
  // NS goes in as the polar x and WE as y, so angle 0 faces north and grows towards west, matching
  // yaw: (0, 1) gives 90 degrees.
  PolarFromRect(angle, radius, dNS, dWE);
  return angle;
}

// Within half degrees either side of centre, edges included. A half of 180 or
// more is the whole circle (the arc test alone would shrink it to one point).
bool WithinHalfAngle(double angle, double centre, double half) {
  if (half >= 180) return true;
  return AngleInArc(angle, centre - half, centre + half);
}

// The arc of at most 180 degrees between two bearings.
bool InNarrowArc(double angle, double bearing1, double bearing2) {
  // The order of the bearings does not matter. For 350 and 20 the difference wraps to 30, so the
  // arc runs from 350 to 20; for 20 and 350 it is 330, so the ends are swapped and the same arc
  // results.
  if (NormalizeDegrees(bearing2 - bearing1) <= 180) return AngleInArc(angle, bearing1, bearing2);
  return AngleInArc(angle, bearing2, bearing1);
}

// Brought into -180..180 and taken as a size.
double Deviation(double degrees) {
  double d = NormalizeDegrees(degrees);
  // Both -10 and 350 give 10, so angles either side of north compare correctly.
  return std::fabs(d > 180 ? d - 360 : d);
}

bool Between(std::int32_t value, std::int32_t a, std::int32_t b) {
  return value >= std::min(a, b) && value <= std::max(a, b);
}

double Distance3D(const TqvLocation& a, const TqvLocation& b) { return a.DistanceTo(b); }
double Horizontal(const TqvLocation& a, const TqvLocation& b) { return a.HorizontalDistanceTo(b); }

}  // namespace

double TqvLocation::DistanceTo(const TqvLocation& other) const {
  double dNS = other.GetNSFloat() - GetNSFloat(), dWE = other.GetWEFloat() - GetWEFloat();
  double dAlt = other.GetAltitudeFloat() - GetAltitudeFloat();
  return std::sqrt(dNS * dNS + dWE * dWE + dAlt * dAlt);
}

double TqvLocation::HorizontalDistanceTo(const TqvLocation& other) const {
  return HorizontalDistance(other.GetNSFloat() - GetNSFloat(), other.GetWEFloat() - GetWEFloat());
}

// ---- directions ---------------------------------------------------------------------

double TqvLocation::BearingTo(const TqvLocation& other) const {
  double dNS = other.GetNSFloat() - GetNSFloat(), dWE = other.GetWEFloat() - GetWEFloat();
  if (SameSpot(dNS, dWE)) return NormalizeDegrees(other.GetYawFloat() / 10);
  return NormalizeDegrees(ToDegrees(DirectionOf(dNS, dWE)));
}

double TqvLocation::YawTowards(const TqvLocation& other) const {
  double dNS = other.GetNSFloat() - GetNSFloat(), dWE = other.GetWEFloat() - GetWEFloat();
  if (SameSpot(dNS, dWE)) return other.GetYawFloat();
  return RadiansToTenthsF(DirectionOf(dNS, dWE));
}

std::int32_t TqvLocation::YawTowardsPoint(double ns, double we, std::int32_t fallback) const {
  double dNS = ns - GetNSFloat(), dWE = we - GetWEFloat();
  if (SameSpot(dNS, dWE)) return fallback;
  return RadiansToTenths(DirectionOf(dNS, dWE));
}

std::int32_t TqvLocation::TiltTowards(const TqvLocation& other) const {
  double h = Horizontal(*this, other);
  double d3 = Distance3D(*this, other);
  // Coincident places have no direction; looking level is the harmless answer.
  if (d3 < kSameSpot) return 0;
  // With h 300 and an altitude difference of 400, d3 is 500 and acos(0.6) gives 531 tenths, or
  // 3069 when this place is the lower one. The clamp keeps a ratio that rounding pushed past 1
  // from turning acos into NaN.
  std::int32_t t = RadiansToTenths(std::acos(std::clamp(h / d3, -1.0, 1.0)));
  return GetAltitudeFloat() >= other.GetAltitudeFloat() ? t : 3600 - t;
}

// ---- area and view tests --------------------------------------------------------------

bool TqvLocation::IsWithinRadius(const TqvLocation* other, double radius) const {
  if (!other) return false;
  return Horizontal(*this, *other) / 100 <= std::fabs(radius);
}

bool TqvLocation::IsInRectangle(const TqvLocation* corner1, const TqvLocation* corner2) const {
  if (!corner1 || !corner2) return false;
  // The integer getters round, so a place with doubles at NS 100.4 still counts as inside a
  // rectangle ending at 100. The corners may come in any order.
  return Between(GetNS(), corner1->GetNS(), corner2->GetNS()) && Between(GetWE(), corner1->GetWE(), corner2->GetWE());
}

bool TqvLocation::IsInTriangle(const TqvLocation* a, const TqvLocation* b, const TqvLocation* c) const {
  if (!a || !b || !c) return false;
  auto same = [](const TqvLocation& p, const TqvLocation& q) {
    return SameSpot(q.GetNSFloat() - p.GetNSFloat(), q.GetWEFloat() - p.GetWEFloat());
  };
  // Must come before the corner test, so that standing on a corner of a collapsed triangle is
  // still false. It also keeps BearingTo between corners from falling back to a yaw.
  if (same(*a, *b) || same(*b, *c) || same(*a, *c)) return false;
  if (same(*this, *a) || same(*this, *b) || same(*this, *c)) return true;
  // The wedge at a and the wedge at b overlap in exactly the triangle, so c needs no test of its
  // own.
  return InNarrowArc(a->BearingTo(*this), a->BearingTo(*b), a->BearingTo(*c)) &&
         InNarrowArc(b->BearingTo(*this), b->BearingTo(*a), b->BearingTo(*c));
}

bool TqvLocation::IsBehind(const TqvLocation* other) const {
  if (!other) return false;
  // The view is taken from the other place: with its yaw at 0, a place due south has bearing 180
  // and is behind, while one due west, at exactly 90, is not.
  return !WithinHalfAngle(other->BearingTo(*this), other->GetYawFloat() / 10, 90);
}

bool TqvLocation::IsBehind3D(const TqvLocation* other) const {
  // Zero lifts the distance limit, and the distance Sees3D writes back is dropped here.
  double range = 0;
  return !Sees3D(other, range, 180, 180);
}

bool TqvLocation::Sees(const TqvLocation* other, double& range, double horzAngle, double vertAngle) const {
  if (!other) return false;
  const double halfH = std::fabs(horzAngle) / 2, halfV = std::fabs(vertAngle) / 2;
  if (!WithinHalfAngle(BearingTo(*other), GetYawFloat() / 10, halfH)) return false;

  double dNS = other->GetNSFloat() - GetNSFloat(), dWE = other->GetWEFloat() - GetWEFloat();
  double h = SameSpot(dNS, dWE) ? 0 : HorizontalDistance(dNS, dWE);
  double dAlt = other->GetAltitudeFloat() - GetAltitudeFloat();
  double elevation = 0, d3 = 0;
  // When both differences are tiny, elevation and distance stay 0, so the target counts as level
  // and at no distance.
  if (h > 0.005 || std::fabs(dAlt) > 0.005) {
    double angle;
    PolarFromRect(angle, d3, h, dAlt);
    elevation = NormalizeDegrees(ToDegrees(angle));
  }
  // 1000 units give 100 here, whereas Sees3D would give 10 for the same horizontal gap; limits
  // cannot be shared between the two.
  double r = d3 / 10;
  // The sign is kept in the first comparison, so a limit of -1 rejects every target. The caller's
  // range changes only on success.
  if (r > range && std::fabs(range) >= 0.0005) return false;
  if (!WithinHalfAngle(elevation, 0, halfV)) return false;
  range = r;
  return true;
}

bool TqvLocation::Sees3D(const TqvLocation* other, double& range, double horzAngle, double vertAngle) const {
  // Done before any test, so the caller's range loses its sign even when the result is false.
  range = std::fabs(range);
  if (!other) return false;
  const double halfH = std::fabs(horzAngle) / 2, halfV = std::fabs(vertAngle) / 2;
  double dNS = other->GetNSFloat() - GetNSFloat(), dWE = other->GetWEFloat() - GetWEFloat();
  if (SameSpot(dNS, dWE)) return false;
  double bearing = NormalizeDegrees(ToDegrees(DirectionOf(dNS, dWE)));
  double vertical = TiltTowards(*other) / 10.0;
  double horzDeviation = Deviation(bearing - GetYawFloat() / 10);
  double vertDeviation = Deviation(vertical - GetTiltFloat() / 10);
  double dist = HorizontalDistance(dNS, dWE) / 100;
  if (dist > range && range >= 0.0005) return false;
  // Written before the angles are judged: a target within reach but outside the view still
  // replaces the limit. Reset range before reusing it.
  range = dist;
  return horzDeviation <= halfH && vertDeviation <= halfV;
}

// ---- motion steps ---------------------------------------------------------------------

double TqvLocation::StepTowards(const TqvLocation& target, double speed, double time) {
  double h1 = target.GetNSFloat() - GetNSFloat();
  double h2 = target.GetWEFloat() - GetWEFloat();
  double v = target.GetAltitudeFloat() - GetAltitudeFloat();
  double step = speed * time / 1000;
  double remaining;
  double azimuth = TenthsFToRadians(GetYawFloat());
  // The differences go in as the gap to the target and are then applied as this step's movement;
  // azimuth starts at the current yaw and is stored back as the new one.
  ApproachStepShort(h1, h2, v, step, remaining, azimuth, 0);
  MoveBy(h1, h2, v);
  SetYawFloat(RadiansToTenthsF(azimuth));
  double left = Distance3D(*this, target);
  if (left < 5) {
    SetNSFloat(target.GetNSFloat());
    SetWEFloat(target.GetWEFloat());
    SetAltitudeFloat(target.GetAltitudeFloat());
    // Measured again because a place without doubles keeps whole units and may still differ
    // slightly from a target that has them.
    left = Distance3D(*this, target);
  }
  return left;
}

bool TqvLocation::PlaceEllipseFoci(TqvLocation* focus1, TqvLocation* focus2, double radius1, double radius2) const {
  if (!focus1 || !focus2 || radius1 < 1 || radius2 < 1) return false;
  focus1->CopyPosition(this, true);
  focus2->CopyPosition(this, true);
  // The turn must precede the moves: the foci then part along this place's yaw, one ahead and one
  // behind.
  focus2->Turn(180);
  double larger = std::max(radius1, radius2), smaller = std::min(radius1, radius2);
  // Radii 500 and 300 give 400 units, so 4 metres; equal radii give 0 and both foci stay on the
  // centre.
  double offset = std::sqrt(std::fabs(larger * larger - smaller * smaller)) / 100;
  focus1->MoveAlongHeading(offset, 0, 0);
  focus2->MoveAlongHeading(offset, 0, 0);
  return true;
}

bool TqvLocation::ProjectOntoEllipse(const TqvLocation* centre, const TqvLocation* focus1, const TqvLocation* focus2,
                                     double majorRadius, double sideStep) {
  if (!centre || !focus1 || !focus2) return false;
  // On the centre there is no outward direction to follow, so one is derived from the centre's
  // yaw.
  if (GetNS() == centre->GetNS() && GetWE() == centre->GetWE()) {
    CopyPosition(centre, true);
    Turn(-90);
    MoveAlongHeading(sideStep, 0, 0);
    return true;
  }
  // From here on a positive move leads away from the centre. With the centre due south, 1800 +
  // 1800 wraps round to north.
  SetYawFloat(YawTowards(*centre) + 1800);
  // Without doubles the position moves in whole units and cannot settle as closely.
  const double tolerance = HasDoubles() ? 0.5 : 2;
  double sum = Horizontal(*this, *focus1) + Horizontal(*this, *focus2);
  for (int i = 0; i < kMaxEllipseSteps; ++i) {
    // Moving by d changes each focal distance by at most d, hence half the shortfall. With
    // majorRadius 500 and sum 900 the step is 50 units outward; a sum that is too large gives a
    // negative step, back towards the centre.
    double step = (2 * majorRadius - sum) / 2;
    if (std::fabs(2 * step) <= tolerance || std::fabs(step) < tolerance / 10) break;
    MoveAlongHeading(step / 100, 0, 0);
    double next = Horizontal(*this, *focus1) + Horizontal(*this, *focus2);
    // Ends the loop when a move no longer changes the sum noticeably, as when rounding to whole
    // units swallows it.
    bool stalled = std::fabs(next - sum) < tolerance / 10;
    sum = next;
    if (stalled) break;
  }
  return true;
}

}  // namespace qv
