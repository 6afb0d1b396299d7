// Directions, view tests and motion steps of a location.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/location.h"

namespace qv {
namespace location_view_test {
namespace {

// A plain location at (ns, we, altitude) with yaw and tilt in tenths.
struct At : TqvLocation {
  At(std::int32_t ns, std::int32_t we, std::int32_t altitude = 0, std::int32_t yaw = 0, std::int32_t tilt = 0) {
    SetPositionRotations(ns, we, altitude, yaw, tilt, 0);
  }
};

TEST(LocationViewTest, BearingsCountFromNorthTowardsWest) {
  At origin(0, 0);
  EXPECT_DOUBLE_EQ(origin.BearingTo(At(10, 0)), 0);
  EXPECT_DOUBLE_EQ(origin.BearingTo(At(0, 10)), 90);
  EXPECT_DOUBLE_EQ(origin.BearingTo(At(-10, 0)), 180);
  EXPECT_DOUBLE_EQ(origin.BearingTo(At(0, -10)), 270);
  EXPECT_NEAR(origin.BearingTo(At(10, -10)), 315, 1e-9);
  // On the same spot the other's own heading stands in.
  EXPECT_DOUBLE_EQ(origin.BearingTo(At(0, 0, 500, 1234)), 123.4);

  EXPECT_NEAR(origin.YawTowards(At(10, -10)), -450, 1e-9);  // north-east, not wrapped
  EXPECT_NEAR(origin.YawTowards(At(-10, 10)), 1350, 1e-9);
  EXPECT_DOUBLE_EQ(origin.YawTowards(At(0, 0, 0, 2700)), 2700);
  EXPECT_EQ(origin.YawTowardsPoint(0, 10, -1), 900);
  EXPECT_EQ(origin.YawTowardsPoint(0, 1e-11, -1), -1);
}

TEST(LocationViewTest, TiltLooksDownAtLowerPlacesAndUpAtHigherOnes) {
  At viewer(0, 0, 10);
  EXPECT_EQ(viewer.TiltTowards(At(10, 0, 0)), 450);
  EXPECT_EQ(viewer.TiltTowards(At(10, 0, 20)), 3150);
  EXPECT_EQ(viewer.TiltTowards(At(10, 0, 10)), 0);
  EXPECT_EQ(viewer.TiltTowards(At(0, 0, 0)), 900);     // straight down
  EXPECT_EQ(viewer.TiltTowards(At(0, 0, 10)), 0);      // the same place: level, never NaN
}

TEST(LocationViewTest, AreaTests) {
  At corner1(0, 0), corner2(100, 100), corner3(0, 100);
  struct Row {
    std::int32_t ns, we;
    bool rectangle, triangle;
  };
  const Row rows[] = {
      {50, 50, true, true},     // inside both
      {0, 0, true, true},       // on a corner
      {50, 100, true, true},    // on an edge
      {80, 30, true, false},    // in the square, outside the triangle
      {101, 50, false, false},  // just outside
  };
  for (const Row& r : rows) {
    At p(r.ns, r.we);
    std::string where = std::to_string(r.ns) + "," + std::to_string(r.we);
    EXPECT_EQ(p.IsInRectangle(&corner2, &corner1), r.rectangle) << where;
    EXPECT_EQ(p.IsInTriangle(&corner1, &corner2, &corner3), r.triangle) << where;
    EXPECT_EQ(p.IsInTriangle(&corner3, &corner1, &corner2), r.triangle) << where;
  }
  At p(10, 10);
  EXPECT_FALSE(p.IsInTriangle(&corner1, &corner1, &corner2));  // two corners on one spot
  EXPECT_FALSE(p.IsInTriangle(&corner1, nullptr, &corner2));
  EXPECT_FALSE(p.IsInRectangle(&corner1, nullptr));

  EXPECT_TRUE(At(300, 400).IsWithinRadius(&corner1, 5));
  EXPECT_TRUE(At(300, 400).IsWithinRadius(&corner1, -5));
  EXPECT_FALSE(At(300, 401).IsWithinRadius(&corner1, 5));
  EXPECT_FALSE(p.IsWithinRadius(nullptr, 5));
}

TEST(LocationViewTest, BehindIsMoreThanNinetyDegreesOffTheOthersHeading) {
  At reference(0, 0, 0, 0);  // facing north
  EXPECT_FALSE(At(10, 0).IsBehind(&reference));
  EXPECT_FALSE(At(0, 10).IsBehind(&reference));  // exactly abeam counts as in front
  EXPECT_FALSE(At(0, -10).IsBehind(&reference));
  EXPECT_TRUE(At(-1, 10).IsBehind(&reference));
  EXPECT_FALSE(At(-10, 0).IsBehind(nullptr));
}

TEST(LocationViewTest, SeesAlongTheYawWithinRangeAndElevation) {
  At viewer(0, 0, 0, 900);  // facing west
  At ahead(0, 1000, 0), above(0, 1000, 1000), behind(-1000, -300, 0);
  double range = 0;  // no limit
  EXPECT_TRUE(viewer.Sees(&ahead, range, 90, 20));
  EXPECT_DOUBLE_EQ(range, 100);  // tenths of a metre
  range = 0;
  EXPECT_FALSE(viewer.Sees(&above, range, 90, 20));
  EXPECT_TRUE(viewer.Sees(&above, range, 90, 100));
  range = 0;
  EXPECT_FALSE(viewer.Sees(&behind, range, 90, 20));
  EXPECT_TRUE(viewer.Sees(&behind, range, 360, 20));  // a full circle sees all round
  range = 99;
  EXPECT_FALSE(viewer.Sees(&ahead, range, 90, 20));
  EXPECT_DOUBLE_EQ(range, 99);  // unchanged on failure
  range = -5;
  EXPECT_FALSE(viewer.Sees(&ahead, range, 90, 20));  // a negative range rejects everything
  At onTop(0, 0, 0, 900);
  range = 0;
  EXPECT_TRUE(viewer.Sees(&onTop, range, 10, 10));  // same place: level, the other's yaw
}

TEST(LocationViewTest, Sees3DMeasuresTheElevationFromTheTilt) {
  At viewer(0, 0, 0, 0);  // facing north, tilt 0
  At ahead(100, 0, 0), above(100, 0, 100), below(100, 0, -100), far(400, 0, 0);
  double range = 0;
  EXPECT_TRUE(viewer.Sees3D(&ahead, range, 90, 20));
  EXPECT_DOUBLE_EQ(range, 1);  // metres
  range = 0;
  EXPECT_FALSE(viewer.Sees3D(&above, range, 90, 20));  // 45 degrees up
  EXPECT_DOUBLE_EQ(range, 1);  // the distance passed, so it is reported
  At lookingUp(0, 0, 0, 0, 3150);
  range = 0;
  EXPECT_TRUE(lookingUp.Sees3D(&above, range, 90, 20));
  At lookingDown(0, 0, 0, 0, 450);
  range = 0;
  EXPECT_TRUE(lookingDown.Sees3D(&below, range, 90, 20));
  range = 3;
  EXPECT_FALSE(viewer.Sees3D(&far, range, 90, 20));
  EXPECT_DOUBLE_EQ(range, 3);
  range = -3;
  EXPECT_FALSE(viewer.Sees3D(&far, range, 90, 20));
  EXPECT_DOUBLE_EQ(range, 3);  // made absolute
  EXPECT_FALSE(viewer.Sees3D(&viewer, range, 360, 360));  // the same spot

  EXPECT_FALSE(viewer.IsBehind3D(&ahead));
  EXPECT_FALSE(viewer.IsBehind3D(&above));
  At behind(-100, 10);
  EXPECT_TRUE(viewer.IsBehind3D(&behind));
}

TEST(LocationViewTest, StepTowardsMovesFacesAndSnaps) {
  TqvLocation walker(kWithDoubles);
  At target(0, 1000, 0, 1234);
  // 35.84 units a step, facing the way it goes (west).
  double left = walker.StepTowards(target, 70, 512);
  EXPECT_NEAR(walker.GetWEFloat(), 35.84, 1e-9);
  EXPECT_NEAR(left, 1000 - 35.84, 1e-9);
  EXPECT_EQ(walker.GetYaw(), 900);
  // A step longer than the way arrives exactly.
  left = walker.StepTowards(target, 10000, 1000);
  EXPECT_DOUBLE_EQ(walker.GetWEFloat(), 1000);
  EXPECT_EQ(left, 0);
  // Within 5 units the place snaps onto the target.
  TqvLocation near(kWithDoubles);
  near.SetPositionYawFloat(0, 997, 0, 900);
  near.StepTowards(target, 1, 1000);  // a 1-unit step leaves 2 units: snapped
  EXPECT_DOUBLE_EQ(near.GetWEFloat(), 1000);
  EXPECT_EQ(near.GetYaw(), 900);  // the target's own heading is not taken
}

TEST(LocationViewTest, EllipseFociAndProjection) {
  At centre(0, 0, 0, 0);
  TqvLocation f1, f2;
  EXPECT_FALSE(centre.PlaceEllipseFoci(&f1, &f2, 0.5, 300));
  EXPECT_FALSE(centre.PlaceEllipseFoci(&f1, nullptr, 500, 300));
  ASSERT_TRUE(centre.PlaceEllipseFoci(&f1, &f2, 300, 500));
  EXPECT_EQ(f1.GetNS(), 400);
  EXPECT_EQ(f2.GetNS(), -400);
  EXPECT_EQ(f2.GetYaw(), 1800);

  // A point west of the centre goes out to the ellipse (semi-axes 5 m north, 3 m west).
  TqvLocation p(kWithDoubles);
  p.SetPositionYawFloat(0, 100, 0, 0);
  ASSERT_TRUE(p.ProjectOntoEllipse(&centre, &f1, &f2, 500, 2));
  double sum = std::hypot(p.GetNSFloat() - 400, p.GetWEFloat()) + std::hypot(p.GetNSFloat() + 400, p.GetWEFloat());
  EXPECT_NEAR(sum, 1000, 0.5);
  EXPECT_NEAR(p.GetWEFloat(), 300, 1);
  EXPECT_EQ(p.GetYaw(), 900);  // facing away from the centre

  // On the centre: a quarter turn towards east, then the side step.
  At onCentre(0, 0, 0, 0);
  ASSERT_TRUE(onCentre.ProjectOntoEllipse(&centre, &f1, &f2, 500, 2));
  EXPECT_EQ(onCentre.GetYaw(), 2700);
  EXPECT_EQ(onCentre.GetWE(), -200);

  // An ellipse smaller than its focal distance cannot be reached: the steps end.
  TqvLocation q(kWithDoubles);
  q.SetPositionYawFloat(0, 100, 0, 0);
  EXPECT_TRUE(q.ProjectOntoEllipse(&centre, &f1, &f2, 100, 2));
  EXPECT_FALSE(q.ProjectOntoEllipse(nullptr, &f1, &f2, 100, 2));
}

}  // namespace
}  // namespace location_view_test
}  // namespace qv
