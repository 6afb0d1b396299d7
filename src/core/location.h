// Places in a world: TqvLocation (integer position and rotations, optionally
// shadowed by doubles for smooth computed motion) with the coordinate text the
// system reads and writes ("83.213n 500.152w 0.00a 0.0\xB0"), TqvFlatPoint with
// its cell and sector text.
//
// Units: NS (north positive), WE (west positive) and Altitude in centimetres;
// a cell is 1000 units. Yaw, Tilt and Roll in tenths of a degree, 0..3599;
// yaw 0 faces north, 900 west.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/string_list.h"

namespace qv {

class TqvRWXTransf;

// Double-precision shadow of a location's six values; angles in 0..3600 tenths.
// A plain block: a record that keeps it inside itself spends no extra word on it.
// NS and WE first, so a holder that reads only the position finds both on one line.
class TqvDoubleCoords {
 public:
  double NS = 0;
  double WE = 0;
  double Altitude = 0;
  double Yaw = 0;
  double Tilt = 0;
  double Roll = 0;
};

// What a coordinate text reader could not take. Words without a leading
// number are not counted: any of them may be a world name.
struct TqvCoordsReading {
  bool anyValue = false;  // some token gave one of the six values
  std::string skipped;    // the first numbered token left: unknown suffix, or a kind already read
  // The text gave values and left no numbered token.
  bool Complete() const { return anyValue && skipped.empty(); }
};

// Selects the constructor of a location that carries doubles.
struct TqvWithDoubles {};
inline constexpr TqvWithDoubles kWithDoubles{};

// The one representation of a place: where a bot or avatar stands, a waypoint,
// a login entry point. Absent arguments (nullptr) are ignored where noted.
class TqvLocation : public TObject {
 public:
  TqvLocation();
  explicit TqvLocation(TqvWithDoubles);
  ~TqvLocation() override;
  TqvLocation(const TqvLocation&) = delete;
  TqvLocation& operator=(const TqvLocation&) = delete;

  static std::unique_ptr<TqvLocation> CreateWithDoubles();
  // "<coords>[:<world>]": the part before the first ":" read as coordinates,
  // the part after it (when not empty) as the world.
  static std::unique_ptr<TqvLocation> CreateFromText(const std::string& text);

  // All six values 0, world empty; the tag stays.
  virtual void Clear();
  // Copies the six values (in double precision) and the world; not the tag.
  virtual void Assign(const TqvLocation* other);
  // Adds the other's six values; angles wrap; the world stays.
  virtual void AddOffset(const TqvLocation* other);
  // Same integer position and same rotations modulo 3600; the world is not compared.
  virtual bool SameAs(const TqvLocation* other) const;

  // Single values. Integer getters round the doubles (halves to even) when present;
  // float getters give the integer field when there are no doubles.
  std::int32_t GetNS() const;
  std::int32_t GetWE() const;
  std::int32_t GetAltitude() const;
  std::int32_t GetYaw() const;
  std::int32_t GetTilt() const;
  std::int32_t GetRoll() const;
  double GetNSFloat() const;
  double GetWEFloat() const;
  double GetAltitudeFloat() const;
  double GetYawFloat() const;
  double GetTiltFloat() const;
  double GetRollFloat() const;
  // Tilt above 1800 minus 3600: -1799..1800, positive looking down.
  std::int32_t GetTiltSigned() const;

  void SetNS(std::int32_t value);
  void SetWE(std::int32_t value);
  void SetAltitude(std::int32_t value);
  // Angles are wrapped into 0..3599 (doubles into 0..3600).
  void SetYaw(std::int32_t value);
  void SetTilt(std::int32_t value);
  void SetRoll(std::int32_t value);
  void SetNSFloat(double value);
  void SetWEFloat(double value);
  void SetAltitudeFloat(double value);
  // The field takes the wrapped value rounded, so -0.4 leaves 3600 there.
  void SetYawFloat(double value);
  void SetTiltFloat(double value);
  void SetRollFloat(double value);

  void SetWorld(const std::string& world);
  void SetTag(std::int32_t tag) { Tag = tag; }
  bool HasDoubles() const { return Doubles != nullptr; }

  void SetPosition(std::int32_t ns, std::int32_t we, std::int32_t altitude);
  void SetPositionYaw(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw);
  void SetPositionYawWorld(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                           const std::string& world);
  void SetPositionRotations(std::int32_t ns, std::int32_t we, std::int32_t altitude, std::int32_t yaw,
                            std::int32_t tilt, std::int32_t roll);
  void SetPositionYawFloat(double ns, double we, double altitude, double yaw);
  void SetPositionRotationsFloat(double ns, double we, double altitude, double yaw, double tilt, double roll);

  // As Assign; CopyPosition copies the world only when withWorld.
  void CopyFrom(const TqvLocation* other);
  void CopyPosition(const TqvLocation* other, bool withWorld);

  void MoveBy(double dNS, double dWE, double dAltitude);
  void MoveByYaw(std::int32_t dNS, std::int32_t dWE, std::int32_t dAltitude, std::int32_t dYaw);
  void MoveByYawFloat(double dNS, double dWE, double dAltitude, double dYaw);
  // Turns the yaw by degrees (positive towards west).
  void Turn(double degrees);
  // Moves distance metres along yaw + bearing (degrees), climbing at elevation degrees.
  void MoveAlongHeading(double distance, double bearing, double elevation);

  // The world cell of NS / WE: floor(value / 1000).
  std::int32_t GetCellNS() const;
  std::int32_t GetCellWE() const;

  // Runs the six values through the transform; false for an absent one.
  bool ApplyTransform(const TqvRWXTransf* transform);

  // ---- directions and view tests (location_view.cpp) ----
  // Bearings are degrees from north towards west. Two places "share NS and WE"
  // when both differ by at most 1e-10 units. An absent location (nullptr)
  // makes a test false.

  // Distances in units from the real values: in three dimensions, and over NS and WE only.
  double DistanceTo(const TqvLocation& other) const;
  double HorizontalDistanceTo(const TqvLocation& other) const;
  // Horizontal direction to the other, 0..360; the other's yaw / 10 when both
  // share NS and WE.
  double BearingTo(const TqvLocation& other) const;
  // The same direction in tenths, not wrapped (north-east gives -450); the
  // other's yaw when both share NS and WE.
  double YawTowards(const TqvLocation& other) const;
  // Whole tenths towards the point; fallback when the point shares NS and WE.
  std::int32_t YawTowardsPoint(double ns, double we, std::int32_t fallback) const;
  // The tilt (tenths, positive looking down) that looks at the other: the
  // elevation angle when this place is higher or level, 3600 minus it when
  // lower; 0 for places that coincide.
  std::int32_t TiltTowards(const TqvLocation& other) const;

  // Horizontal distance in metres at most |radius|.
  bool IsWithinRadius(const TqvLocation* other, double radius) const;
  // Integer NS and WE between the corners', bounds included; altitude ignored.
  bool IsInRectangle(const TqvLocation* corner1, const TqvLocation* corner2) const;
  // Horizontal test: false for a triangle with two corners on one spot, true
  // on a corner, else the bearing from a must lie in the arc (at most 180
  // degrees) between the bearings to b and c, and likewise at b.
  bool IsInTriangle(const TqvLocation* a, const TqvLocation* b, const TqvLocation* c) const;
  // This place lies behind the other: the bearing from the other is more than
  // 90 degrees off the other's yaw.
  bool IsBehind(const TqvLocation* other) const;
  // The other is outside this place's forward view (Sees3D with range 0 and
  // both angles 180 fails).
  bool IsBehind3D(const TqvLocation* other) const;
  // Looking along the yaw: the bearing within +-|horzAngle|/2, the elevation
  // of the other within +-|vertAngle|/2 (degrees, tilt not used), and the 3D
  // distance / 10 at most range (no limit while |range| < 0.0005). On success
  // range takes that distance / 10.
  bool Sees(const TqvLocation* other, double& range, double horzAngle, double vertAngle) const;
  // Looking along yaw and tilt: range becomes |range|; false when both share
  // NS and WE; the horizontal distance in metres at most range (no limit below
  // 0.0005), then range takes it; the bearing off the yaw at most
  // |horzAngle|/2 and TiltTowards off the tilt at most |vertAngle|/2, both
  // folded into -180..180.
  bool Sees3D(const TqvLocation* other, double& range, double horzAngle, double vertAngle) const;

  // One motion step of speed x time / 1000 units towards the target; the yaw
  // becomes the direction of travel, and within 5 units the place snaps onto
  // the target's position. The 3D distance left, in units.
  double StepTowards(const TqvLocation& target, double speed, double time);
  // With this place as the centre: both foci copy it, the second turned
  // about, and each moves forward by sqrt(|r1^2 - r2^2|) / 100 metres. False
  // for an absent focus or a radius below 1.
  bool PlaceEllipseFoci(TqvLocation* focus1, TqvLocation* focus2, double radius1, double radius2) const;
  // Moves this place onto the ellipse (sum of focal distances 2 x majorRadius
  // units), facing away from the centre; on the centre itself it turns a
  // quarter towards east and steps sideStep metres. False for an absent one.
  bool ProjectOntoEllipse(const TqvLocation* centre, const TqvLocation* focus1, const TqvLocation* focus2,
                          double majorRadius, double sideStep);

  // Coordinate text readers. Tokens are separated by blanks: a number with a
  // suffix n/s, w/e, a, none/\xB0/y, t, r (any case); a token without a leading
  // number is a world candidate. The text is rewritten as FormatCoordsAuto.
  // Parse*: missing values become 0. Update*: only the values present change.
  // Each tells what of the text it could not take.
  TqvCoordsReading ParseCoords(std::string& text);
  TqvCoordsReading ParseLocation(std::string& text, bool withWorld);
  TqvCoordsReading UpdateCoords(std::string& text);
  TqvCoordsReading UpdateLocation(std::string& text, bool withWorld);

  // Coordinate text writers (integer values).
  std::string FormatCoords() const;           // "83.213n 500.152w 0.00a 0.0\xB0"
  std::string FormatPosition() const;         // "83.213n 500.152w 0.00a"
  std::string FormatYaw() const;              // "0.0\xB0 "
  std::string FormatRotations() const;        // "90.0\xB0 0.0t 0.0r"
  std::string FormatRotationsAuto() const;    // FormatRotations when tilt or roll, else FormatYaw
  std::string FormatCoordsRotations() const;  // "83.213n 500.152w 0.00a 0.0\xB0 0.0t 0.0r"
  std::string FormatCoordsAuto() const;       // FormatCoordsRotations when tilt or roll, else FormatCoords
  std::string FormatTeleport() const;         // "83.2n 500.2w 0.0a 0.0"
  std::string FormatCoordsShort() const;      // "83.2n 500.2w 0.0a 0\xB0"
  std::string FormatNSWE() const;             // "83.213n 500.152w"

  // Fields, in their stored order. Use the setters: they keep the doubles in step.
  std::int32_t Tag = 0;

 private:
  // Whether Doubles was made here (and is freed here); in the tail of Tag's word.
  bool ownsDoubles_ = false;

 public:
  // Out of line, made only for a location built with doubles: the millions
  // of world objects a dump loads never carry them, and 48 bytes each would
  // be a third of such an object. A subclass may keep them inside itself.
  TqvDoubleCoords* Doubles = nullptr;
  std::int32_t NS = 0;
  std::int32_t WE = 0;
  std::int32_t Altitude = 0;
  std::int32_t Roll = 0;
  std::int32_t Tilt = 0;
  std::int32_t Yaw = 0;
  std::string World;

 protected:
  // The body of CreateFromText, for subclasses that are made from text.
  void InitFromText(const std::string& text);
  // With doubles the subclass keeps inside itself, so a record that moves
  // often writes its place without a second allocation to reach. The block
  // must outlive the location and is only remembered here, not touched.
  explicit TqvLocation(TqvDoubleCoords* ownDoubles);

 private:
  TqvCoordsReading ReadCoordsText(std::string& text, bool allValues, bool withWorld);
};

// "12.345n" / "12.345s" of an NS value, and "12.345w" / "12.345e" of a WE value.
std::string FormatNorthSouth(std::int32_t value);
std::string FormatWestEast(std::int32_t value);

// The sector of a cell as the platform counts them: sector s holds the cells
// 8s-4 .. 8s+3.
std::int32_t SectorFromCell(std::int32_t cell);

// A plain NS / WE pair (an origin point, for example of an object collection).
class TqvFlatPoint : public TObject {
 public:
  TqvFlatPoint() = default;
  TqvFlatPoint(std::int32_t ns, std::int32_t we) : NS(ns), WE(we) {}
  // CellText "(83n, 500w)", SectorText "(10, 63)".
  void FormatCellAndSector(std::string& cellText, std::string& sectorText) const;

  std::int32_t NS = 0;
  std::int32_t WE = 0;
};

}  // namespace qv
