/*
 * Keeps a place as a position, three rotations and a world name, and moves, compares, reads and
 * formats it. NS and WE count thousandths of a coordinate with north and west positive, altitude
 * counts hundredths, and angles count tenths of a degree. When Doubles is set, the getters take
 * their values from it alone, while the setters write both it and the integer fields; the
 * arithmetic therefore goes through getters and setters, not the fields. Coordinate text enters
 * through ReadCoordsText, which stores what it found and hands back the text rebuilt by the
 * formatters. Cells and sectors are derived from the position by floor division.
 */
#include "core/location.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/geometry.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

// Rounds toward minus infinity, so cells and sectors are equally wide on both sides of zero: -1 by
// 1000 gives -1, where plain division would give 0. The callers here divide by 1000 or 8, so the
// quotient fits the narrowing cast.
std::int32_t FloorDiv32(std::int64_t value, std::int64_t divisor) {
  return static_cast<std::int32_t>(FloorDiv(value, divisor));
}

// The kinds of value a coordinate token can carry, in the order they are stored.
enum Kind { kNS, kWE, kAltitude, kYaw, kTilt, kRoll, kKinds };

// The kind named by a token's suffix (already upper-cased); kKinds for none.
Kind KindOfSuffix(const std::string& suffix) {
  if (suffix == "N" || suffix == "S") return kNS;
  if (suffix == "W" || suffix == "E") return kWE;
  if (suffix == "A") return kAltitude;
  // A bare number has an empty suffix and so counts as yaw. The degree sign is matched as a single
  // byte, the same byte the formatters below write.
  if (suffix.empty() || suffix == "\xB0" || suffix == "Y") return kYaw;
  if (suffix == "T") return kTilt;
  if (suffix == "R") return kRoll;
  return kKinds;
}

// The part after the semicolon formats negative values, with the letter standing in for the sign:
// NS -1500 becomes "1.500s " and WE -1500 "1.500e ". The trailing space separates the value from
// the next one.
const char* const kNSPicture = "#######0.000n ;#######0.000s ";
const char* const kWEPicture = "#######0.000w ;#######0.000e ";

}  // namespace

// ---- construction ------------------------------------------------------------

TqvLocation::TqvLocation() = default;
TqvLocation::TqvLocation(TqvWithDoubles) : ownsDoubles_(true), Doubles(new TqvDoubleCoords()) {}
// Stores the caller's pointer without setting ownsDoubles_, unlike the constructor above, which
// marks the object it allocates for deletion by the destructor. The object passed in has to
// outlive this location.
TqvLocation::TqvLocation(TqvDoubleCoords* ownDoubles) : Doubles(ownDoubles) {}
TqvLocation::~TqvLocation() {
  if (ownsDoubles_) delete Doubles;
}

std::unique_ptr<TqvLocation> TqvLocation::CreateWithDoubles() { return std::make_unique<TqvLocation>(kWithDoubles); }

std::unique_ptr<TqvLocation> TqvLocation::CreateFromText(const std::string& text) {
  auto location = std::make_unique<TqvLocation>();
  location->InitFromText(text);
  return location;
}

// The coordinates stand before the first colon and the world after it, as in "1n 2w:Name". Values
// the coordinates leave out become 0, but an empty world part leaves World as it was. ParseCoords
// ignores a world word among the coordinates.
void TqvLocation::InitFromText(const std::string& text) {
  std::string coords, world;
  SplitAtFirst(text, ":", world, coords, 1);
  ParseCoords(coords);
  if (!world.empty()) SetWorld(world);
}

// ---- virtual operations --------------------------------------------------------

void TqvLocation::Clear() {
  SetPositionRotations(0, 0, 0, 0, 0, 0);
  World.clear();
}

void TqvLocation::Assign(const TqvLocation* other) { CopyPosition(other, true); }

// Adds the rotations as well as the position and leaves World alone. Fractions survive the sum
// only if this location has Doubles.
void TqvLocation::AddOffset(const TqvLocation* other) {
  if (!other) return;
  SetPositionRotationsFloat(GetNSFloat() + other->GetNSFloat(), GetWEFloat() + other->GetWEFloat(),
                            GetAltitudeFloat() + other->GetAltitudeFloat(), GetYawFloat() + other->GetYawFloat(),
                            GetTiltFloat() + other->GetTiltFloat(), GetRollFloat() + other->GetRollFloat());
}

bool TqvLocation::SameAs(const TqvLocation* other) const {
  if (!other) return false;
  // Compares the rounded values, so differences below half a unit may not show, and World is not
  // compared. Angles are wrapped again because rounding can lift 3599.7 to 3600, which is the same
  // direction as 0.
  return GetNS() == other->GetNS() && GetWE() == other->GetWE() && GetAltitude() == other->GetAltitude() &&
         NormalizeTenths(GetYaw()) == NormalizeTenths(other->GetYaw()) &&
         NormalizeTenths(GetTilt()) == NormalizeTenths(other->GetTilt()) &&
         NormalizeTenths(GetRoll()) == NormalizeTenths(other->GetRoll());
}

// ---- single values -----------------------------------------------------------------

std::int32_t TqvLocation::GetNS() const { return Doubles ? RoundClamped32(Doubles->NS) : NS; }
// Rounds on each call instead of using the integer field, so a change made directly to a shared
// Doubles object is seen here too.
std::int32_t TqvLocation::GetWE() const { return Doubles ? RoundClamped32(Doubles->WE) : WE; }
std::int32_t TqvLocation::GetAltitude() const { return Doubles ? RoundClamped32(Doubles->Altitude) : Altitude; }
std::int32_t TqvLocation::GetYaw() const { return Doubles ? RoundClamped32(Doubles->Yaw) : Yaw; }
std::int32_t TqvLocation::GetTilt() const { return Doubles ? RoundClamped32(Doubles->Tilt) : Tilt; }
std::int32_t TqvLocation::GetRoll() const { return Doubles ? RoundClamped32(Doubles->Roll) : Roll; }

double TqvLocation::GetNSFloat() const { return Doubles ? Doubles->NS : NS; }
double TqvLocation::GetWEFloat() const { return Doubles ? Doubles->WE : WE; }
double TqvLocation::GetAltitudeFloat() const { return Doubles ? Doubles->Altitude : Altitude; }
double TqvLocation::GetYawFloat() const { return Doubles ? Doubles->Yaw : Yaw; }
double TqvLocation::GetTiltFloat() const { return Doubles ? Doubles->Tilt : Tilt; }
double TqvLocation::GetRollFloat() const { return Doubles ? Doubles->Roll : Roll; }

// Maps the upper half of the circle to negative angles: 3550 gives -50, while 1800 itself stays
// positive.
std::int32_t TqvLocation::GetTiltSigned() const {
  std::int32_t t = GetTilt();
  return t > 1800 ? t - 3600 : t;
}

void TqvLocation::SetNS(std::int32_t value) {
  NS = value;
  if (Doubles) Doubles->NS = value;
}

void TqvLocation::SetWE(std::int32_t value) {
  WE = value;
  if (Doubles) Doubles->WE = value;
}

void TqvLocation::SetAltitude(std::int32_t value) {
  Altitude = value;
  if (Doubles) Doubles->Altitude = value;
}

void TqvLocation::SetYaw(std::int32_t value) {
  Yaw = NormalizeTenths(value);
  if (Doubles) Doubles->Yaw = NormalizeTenthsF(value);
}

void TqvLocation::SetTilt(std::int32_t value) {
  Tilt = NormalizeTenths(value);
  if (Doubles) Doubles->Tilt = NormalizeTenthsF(value);
}

void TqvLocation::SetRoll(std::int32_t value) {
  Roll = NormalizeTenths(value);
  if (Doubles) Doubles->Roll = NormalizeTenthsF(value);
}

// Without Doubles the fraction is lost at each call: adding 0.4 to an NS of 10 stores 10 again,
// however often it is repeated. With Doubles the steps add up.
void TqvLocation::SetNSFloat(double value) {
  NS = RoundClamped32(value);
  if (Doubles) Doubles->NS = value;
}

void TqvLocation::SetWEFloat(double value) {
  WE = RoundClamped32(value);
  if (Doubles) Doubles->WE = value;
}

void TqvLocation::SetAltitudeFloat(double value) {
  Altitude = RoundClamped32(value);
  if (Doubles) Doubles->Altitude = value;
}

void TqvLocation::SetYawFloat(double value) {
  // Both stores get the same wrapped angle; wrapping before rounding also keeps a large sum of
  // turns from being clamped to the integer range, which would change the direction.
  double wrapped = NormalizeTenthsF(value);
  Yaw = RoundClamped32(wrapped);
  if (Doubles) Doubles->Yaw = wrapped;
}

void TqvLocation::SetTiltFloat(double value) {
  double wrapped = NormalizeTenthsF(value);
  Tilt = RoundClamped32(wrapped);
  if (Doubles) Doubles->Tilt = wrapped;
}

void TqvLocation::SetRollFloat(double value) {
  double wrapped = NormalizeTenthsF(value);
  Roll = RoundClamped32(wrapped);
  if (Doubles) Doubles->Roll = wrapped;
}

void TqvLocation::SetWorld(const std::string& world) { World = Trim(world); }

void TqvLocation::SetPosition(std::int32_t ns, std::int32_t we, std::int32_t altitude) {
  SetNS(ns);
  SetWE(we);
  SetAltitude(altitude);
}

void TqvLocation::SetPositionYaw(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw) {
  SetPosition(ns, we, altitude);
  SetYaw(yaw);
}

void TqvLocation::SetPositionYawWorld(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                                      const std::string& world) {
  SetPositionYaw(ns, we, altitude, yaw);
  SetWorld(world);
}

void TqvLocation::SetPositionRotations(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                                       std::int32_t tilt, std::int32_t roll) {
  SetPositionYaw(ns, we, altitude, yaw);
  SetTilt(tilt);
  SetRoll(roll);
}

void TqvLocation::SetPositionYawFloat(double ns, double we, double altitude, double yaw) {
  SetNSFloat(ns);
  SetWEFloat(we);
  SetAltitudeFloat(altitude);
  SetYawFloat(yaw);
}

void TqvLocation::SetPositionRotationsFloat(double ns, double we, double altitude, double yaw, double tilt,
                                            double roll) {
  SetPositionYawFloat(ns, we, altitude, yaw);
  SetTiltFloat(tilt);
  SetRollFloat(roll);
}

void TqvLocation::CopyFrom(const TqvLocation* other) { CopyPosition(other, true); }

// Copies through the float getters, so fractions carry over when both sides have Doubles. A null
// source changes nothing.
void TqvLocation::CopyPosition(const TqvLocation* other, bool withWorld) {
  if (!other) return;
  SetPositionRotationsFloat(other->GetNSFloat(), other->GetWEFloat(), other->GetAltitudeFloat(),
                            other->GetYawFloat(), other->GetTiltFloat(), other->GetRollFloat());
  if (withWorld) World = other->World;
}

// ---- motion -------------------------------------------------------------------------

void TqvLocation::MoveBy(double dNS, double dWE, double dAltitude) {
  SetNSFloat(GetNSFloat() + dNS);
  SetWEFloat(GetWEFloat() + dWE);
  SetAltitudeFloat(GetAltitudeFloat() + dAltitude);
}

// The whole-number counterpart of MoveByYawFloat: sums are made in 64 bits and clamped, so a move
// past the int32 range stops at its end instead of overflowing. It starts from rounded values, so
// a fraction held in Doubles is dropped: 10.4 moved by 5 becomes 15.
void TqvLocation::MoveByYaw(std::int32_t dNS, std::int32_t dWE, std::int32_t dAltitude, std::int32_t dYaw) {
  SetNS(ClampToInt32(static_cast<std::int64_t>(GetNS()) + dNS));
  SetWE(ClampToInt32(static_cast<std::int64_t>(GetWE()) + dWE));
  SetAltitude(ClampToInt32(static_cast<std::int64_t>(GetAltitude()) + dAltitude));
  // Both angles are wrapped before they are added, which keeps the sum small even for an extreme
  // dYaw; SetYaw wraps the result.
  SetYaw(NormalizeTenths(GetYaw()) + NormalizeTenths(dYaw));
}

void TqvLocation::MoveByYawFloat(double dNS, double dWE, double dAltitude, double dYaw) {
  MoveBy(dNS, dWE, dAltitude);
  SetYawFloat(GetYawFloat() + dYaw);
}

void TqvLocation::Turn(double degrees) { SetYawFloat(GetYawFloat() + degrees * 10); }

// Bearing and elevation are in degrees, and one unit of distance is 100 stored units on each axis.
// With yaw 900, bearing 0, distance 10 and elevation 30, altitude rises by 500 and WE by about
// 866, while NS stays practically unchanged. A negative distance moves backwards.
void TqvLocation::MoveAlongHeading(double distance, double bearing, double elevation) {
  if (std::fabs(distance) < 1e-10) return;
  double horizontal = distance;
  double e = NormalizeDegrees(elevation);
  if (std::fabs(e) > 1e-10) {
    SetAltitudeFloat(GetAltitudeFloat() + 100 * distance * std::sin(DegreesToRadians(e)));
    horizontal = distance * std::cos(DegreesToRadians(e));
  }
  // Yaw is in tenths and bearing in degrees, hence the division. Direction 0 points north (NS
  // grows) and 90 points west (WE grows).
  double direction = DegreesToRadians(NormalizeDegrees(GetYawFloat() / 10 + bearing));
  SetNSFloat(GetNSFloat() + 100 * horizontal * std::cos(direction));
  SetWEFloat(GetWEFloat() + 100 * horizontal * std::sin(direction));
}

// Cell 0 holds 0 to 999 and cell -1 holds -1000 to -1.
std::int32_t TqvLocation::GetCellNS() const { return FloorDiv32(GetNS(), 1000); }
std::int32_t TqvLocation::GetCellWE() const { return FloorDiv32(GetWE(), 1000); }

// The transform is given whole values and its results are rounded before they are stored, so
// fractions in Doubles are gone afterwards even when it reports no change. World is left alone,
// and a null transform returns false with nothing touched.
bool TqvLocation::ApplyTransform(const TqvRWXTransf* transform) {
  if (!transform) return false;
  double ns = GetNS(), we = GetWE(), altitude = GetAltitude();
  double yaw = GetYaw(), tilt = GetTilt(), roll = GetRoll();
  bool changed = transform->ApplyFloat(ns, we, altitude, yaw, tilt, roll);
  SetPositionRotationsFloat(RoundClamped32(ns), RoundClamped32(we), RoundClamped32(altitude), RoundClamped32(yaw),
                            RoundClamped32(tilt), RoundClamped32(roll));
  return changed;
}

// ---- coordinate text -------------------------------------------------------------

TqvCoordsReading TqvLocation::ParseCoords(std::string& text) { return ReadCoordsText(text, true, false); }
TqvCoordsReading TqvLocation::ParseLocation(std::string& text, bool withWorld) {
  return ReadCoordsText(text, true, withWorld);
}
TqvCoordsReading TqvLocation::UpdateCoords(std::string& text) { return ReadCoordsText(text, false, false); }
TqvCoordsReading TqvLocation::UpdateLocation(std::string& text, bool withWorld) {
  return ReadCoordsText(text, false, withWorld);
}

// Shared by the Parse methods (allValues set: what the text omits becomes 0) and the Update
// methods (what it omits is kept). Tokens may come in any order, since the suffix and not the
// place decides the kind.
TqvCoordsReading TqvLocation::ReadCoordsText(std::string& text, bool allValues, bool withWorld) {
  TqvCoordsReading reading;
  bool found[kKinds] = {};
  std::int32_t values[kKinds] = {};
  bool haveWorld = false;
  std::string world;

  // One pass over the text: a line of any length reads in linear time.
  for (const std::string& token : SplitTrimmedPieces(text, ' ')) {
    if (token.empty()) continue;
    std::string suffix = token;
    double v;
    if (!CutLeadingNumber(suffix, v)) {
      // The first token that does not start with a number is taken as the world, so a world name
      // is a single word; later such tokens are dropped without being reported in skipped.
      if (!haveWorld) {
        haveWorld = true;
        world = token;
      }
      continue;
    }
    suffix = UpperCase(suffix);
    Kind kind = KindOfSuffix(suffix);
    // The first value of a kind wins: "10n 5w 20n" keeps 10n and reports "20n" as skipped. Only
    // the first rejected token is reported.
    if (kind == kKinds || found[kind]) {
      if (reading.skipped.empty()) reading.skipped = token;
      continue;
    }
    found[kind] = true;
    reading.anyValue = true;
    switch (kind) {
      // The number's own sign is ignored for the compass axes; the suffix decides.
      case kNS:
        values[kind] = TruncTolerant(std::fabs(v * 1000));
        // South and east are the negative directions: "12.5s" and "-12.5s" both give -12500.
        if (suffix == "S") values[kind] = -values[kind];
        break;
      case kWE:
        values[kind] = TruncTolerant(std::fabs(v * 1000));
        if (suffix == "E") values[kind] = -values[kind];
        break;
      case kAltitude:
        values[kind] = TruncTolerant(v * 100);
        break;
      default:
        // Unlike the compass axes, angles keep their sign until they are wrapped: "-90" becomes
        // -900 and then 2700.
        values[kind] = NormalizeTenths(TruncTolerant(v * 10));
        break;
    }
  }

  // Stored only after the whole text is read; values starts zeroed, which is what clears the
  // omitted ones when allValues is set.
  if (allValues || found[kNS]) SetNS(values[kNS]);
  if (allValues || found[kWE]) SetWE(values[kWE]);
  if (allValues || found[kAltitude]) SetAltitude(values[kAltitude]);
  if (allValues || found[kYaw]) SetYaw(values[kYaw]);
  if (allValues || found[kTilt]) SetTilt(values[kTilt]);
  if (allValues || found[kRoll]) SetRoll(values[kRoll]);

  // Built from the location rather than the input, so after an update the text also shows the
  // values that were kept.
  text = FormatCoordsAuto();
  if (!withWorld) return reading;
  if (haveWorld) {
    SetWorld(world);
    text += " " + World;
  } else if (allValues) {
    // A full parse without a world word clears the old world; an update keeps it, and the returned
    // text then does not mention it.
    World.clear();
  }
  return reading;
}

std::string TqvLocation::FormatCoords() const {
  return FormatPosition() + " " + FormatFloat("###0.0\xB0", GetYaw() / 10.0);
}

// Three decimals for the axes and two for altitude show the stored units exactly: 1500, -2250 and
// 100 give "1.500n 2.250e 1.00a". There is no trailing space, so callers add one before the
// rotations.
std::string TqvLocation::FormatPosition() const {
  return FormatFloat(kNSPicture, GetNS() / 1000.0) + FormatFloat(kWEPicture, GetWE() / 1000.0) +
         FormatFloat("#######0.00a", GetAltitude() / 100.0);
}

std::string TqvLocation::FormatYaw() const { return FormatFloat("###0.0\xB0 ", GetYaw() / 10.0); }

std::string TqvLocation::FormatRotations() const {
  return FormatYaw() + FormatFloat("###0.0t ", GetTilt() / 10.0) + FormatFloat("###0.0r", GetRoll() / 10.0);
}

// Tilt and roll appear together when either is non-zero; otherwise the result is the yaw alone,
// with the trailing space of FormatYaw.
std::string TqvLocation::FormatRotationsAuto() const {
  return GetTilt() != 0 || GetRoll() != 0 ? FormatRotations() : FormatYaw();
}

std::string TqvLocation::FormatCoordsRotations() const { return FormatPosition() + " " + FormatRotations(); }

std::string TqvLocation::FormatCoordsAuto() const {
  return GetTilt() != 0 || GetRoll() != 0 ? FormatCoordsRotations() : FormatCoords();
}

std::string TqvLocation::FormatTeleport() const {
  // Whole tenths of the altitude, from altitude / 100 + 0.5 rounded halves to even.
  double altitude = static_cast<double>(Round(GetAltitude() / 100.0 + 0.5)) / 10;
  // Altitude comes out at a tenth of the scale FormatPosition uses: 1234 reads 12.34a there, but
  // here 12.84 rounds to 13 and gives 1.3a. The yaw carries no suffix.
  return FormatFloat("#######0.0n ;#######0.0s ", GetNS() / 1000.0) +
         FormatFloat("#######0.0w ;#######0.0e ", GetWE() / 1000.0) + FormatFloat("#######0.0a ", altitude) +
         FormatFloat("###0.0", GetYaw() / 10.0);
}

// One decimal for the position and whole degrees for yaw, so reading this text back can give a
// slightly different place. Altitude keeps the scale of FormatPosition: 1234 gives 12.3a.
std::string TqvLocation::FormatCoordsShort() const {
  return FormatFloat("#######0.0n ;#######0.0s ", GetNS() / 1000.0) +
         FormatFloat("#######0.0w ;#######0.0e ", GetWE() / 1000.0) +
         FormatFloat("#######0.0a ", GetAltitude() / 100.0) + FormatFloat("###0\xB0", GetYaw() / 10.0);
}

std::string TqvLocation::FormatNSWE() const {
  // The west/east picture is spelled out because kWEPicture would leave a space at the end.
  return FormatFloat(kNSPicture, GetNS() / 1000.0) + FormatFloat("#######0.000w;#######0.000e", GetWE() / 1000.0);
}

std::string FormatNorthSouth(std::int32_t value) {
  return FormatFloat("#######0.000n;#######0.000s", value / 1000.0);
}

std::string FormatWestEast(std::int32_t value) { return FormatFloat("#######0.000w;#######0.000e", value / 1000.0); }

// ---- cells and sectors ---------------------------------------------------------

std::int32_t SectorFromCell(std::int32_t cell) { return FloorDiv32(static_cast<std::int64_t>(cell) + 4, 8); }

// Cells are written with compass letters, sectors as signed numbers. NS -4500 and WE 12000 lie in
// cells -5 and 12, giving "(5s, 12w)" and "(-1, 2)".
void TqvFlatPoint::FormatCellAndSector(std::string& cellText, std::string& sectorText) const {
  std::int32_t cellNS = FloorDiv32(NS, 1000);
  std::int32_t cellWE = FloorDiv32(WE, 1000);
  cellText = "(" + FormatFloat("########0n;########0s", cellNS) + ", " + FormatFloat("########0w;########0e", cellWE) +
             ")";
  // Sectors are 8 cells wide and centred around the origin by the added 4: sector 0 spans cells -4
  // to 3, so cell -5 already falls in sector -1.
  sectorText = "(" + IntToStr(SectorFromCell(cellNS)) + ", " + IntToStr(SectorFromCell(cellWE)) + ")";
}

}  // namespace qv
