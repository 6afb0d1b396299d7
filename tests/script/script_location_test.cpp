// Location commands on one bot: reading places into locations, texts and
// numbers, the sources each command tries, turning, moving, averaging and
// clearing locations, and the look-ups a bot that is not logged in skips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/exceptions.h"
#include "core/location.h"
#include "script/action_script.h"
#include "script/script_values.h"
#include "script_bot.h"

namespace qv {
namespace script_location_test {
namespace {

using qvtest::ScriptBot;

// The bot stands at 1.500n 2.000e 3.00a facing west, looking 10 degrees down, in Park.
class LocationCommandsTest : public ::testing::Test {
 protected:
  LocationCommandsTest() {
    b_.Bot().TargetState->SetPositionYawWorld(1500, -2000, 300, 900, "Park");
    b_.Bot().TargetState->SetTilt(100);
  }
  void Run(std::vector<std::string> lines) {
    lines.push_back("Wait 3600");
    lines.push_back("End");
    b_.RunLines(lines);
    b_.Slice();
    EXPECT_TRUE(b_.Errors.empty());
  }
  const TqvLocation& Loc(const std::string& name) { return *b_.Script().GetLocationVar(name); }

  ScriptBot b_;
};

TEST_F(LocationCommandsTest, ComponentsInMetresAndDegrees) {
  Run({
      "GetNS %a",
      "GetWE %b",
      "GetAltitude %c",
      "GetYaw %d",
      "GetRotation %e",
      "GetNS %f 0",          // a bot number out of range: the running bot
      "GetNS %g \"2.5s 0w\"",
      "GetTilt %h @x",        // a location variable (tilt 0)
      "%i = 77",
      "GetNS %i 2",           // an empty slot changes nothing
      "GetNS @l 15",          // into a location a number is a value
      "GetYaw @l -90",
      "GetWE @l",
      "GetPitch @l 45.04",
      "GetRoll @l 370",
  });
  EXPECT_EQ(b_.Num("%a"), 15);
  EXPECT_EQ(b_.Num("%b"), -20);
  EXPECT_EQ(b_.Num("%c"), 3);
  EXPECT_EQ(b_.Num("%d"), 90);
  EXPECT_EQ(b_.Num("%e"), 90);
  EXPECT_EQ(b_.Num("%f"), 15);
  EXPECT_EQ(b_.Num("%g"), -25);
  EXPECT_EQ(b_.Num("%h"), 0);
  EXPECT_EQ(b_.Num("%i"), 77);
  const TqvLocation& l = Loc("@l");
  EXPECT_EQ(l.GetNS(), 1500);
  EXPECT_EQ(l.GetYaw(), 2700);
  EXPECT_EQ(l.GetWE(), -2000);
  EXPECT_EQ(l.GetTilt(), 450);
  EXPECT_EQ(l.GetRoll(), 100);
}

TEST_F(LocationCommandsTest, NumbersBeyondWhatRoundingTakesAreTheRunsFault) {
  Run({"GetNS @a 1e10", "GetWE @a -1e10"});  // beyond 32 bits: held at the ends
  EXPECT_EQ(Loc("@a").GetNS(), 2147483647);
  EXPECT_EQ(Loc("@a").GetWE(), -2147483647 - 1);
  b_.RunLines({"GetNS @a 1e300", "Wait 3600", "End"});
  EXPECT_THROW(b_.Slice(), EMathError);
}

TEST_F(LocationCommandsTest, PlacesIntoLocationsAndTexts) {
  Run({
      "GetLocation $a",
      "GetPosition $b",
      "GetCoords $c",
      "GetRotations $d",
      "GetRotations $e 99",  // a bot number out of range: the running bot, yaw form only
      "GetLocation $f \"1n 1w 0a 10 5t :Harbour\"",
      "GetPosition $g \"1n 1w 0a 10\"",
      "GetRotations $h \"1n 1w 0a 10 5t\"",
      "$i = unchanged",
      "GetLocation $i 3",  // an empty slot
      "GetLocation @a",
      "@b = \"9n 9w 9a 9 :Harbour\"",
      "GetPosition @b",  // the world stays
      "@c = \"9n 9w 9a 9 9t\"",
      "GetCoords @c",
      "@d = \"9n 9w 9a 9 9t\"",
      "GetRotations @d 1",
      "GetLocation @e \"1n 1w\"",  // missing values count as 0
  });
  EXPECT_EQ(b_.Text("$a"), "1.500n 2.000e 3.00a 90.0\xB0 Park");
  EXPECT_EQ(b_.Text("$b"), "1.500n 2.000e 3.00a 90.0\xB0");
  EXPECT_EQ(b_.Text("$c"), "1.500n 2.000e 3.00a");
  EXPECT_EQ(b_.Text("$d"), "90.0\xB0 10.0t 0.0r");
  EXPECT_EQ(b_.Text("$e"), "90.0\xB0 ");
  EXPECT_EQ(b_.Text("$f"), "1.000n 1.000w 0.00a 10.0\xB0 5.0t 0.0r Harbour");
  EXPECT_EQ(b_.Text("$g"), "1.000n 1.000w 0.00a 10.0\xB0");
  EXPECT_EQ(b_.Text("$h"), "10.0\xB0 5.0t 0.0r");
  EXPECT_EQ(b_.Text("$i"), "unchanged");
  EXPECT_EQ(Loc("@a").FormatCoords() + " " + Loc("@a").World, "1.500n 2.000e 3.00a 90.0\xB0 Park");
  EXPECT_EQ(Loc("@b").FormatCoordsAuto() + " " + Loc("@b").World, "1.500n 2.000e 3.00a 90.0\xB0 10.0t 0.0r Harbour");
  EXPECT_EQ(Loc("@c").FormatCoordsAuto(), "1.500n 2.000e 3.00a 9.0\xB0 9.0t 0.0r");
  EXPECT_EQ(Loc("@d").FormatCoordsAuto(), "9.000n 9.000w 9.00a 90.0\xB0 10.0t 0.0r");
  EXPECT_EQ(Loc("@e").FormatCoordsAuto(), "1.000n 1.000w 0.00a 0.0\xB0");
}

TEST_F(LocationCommandsTest, WorldsCellsAndTeleports) {
  Run({
      "GetWorld $a",
      "GetWorld $b \"1n 1w Harbour\"",
      "GetWorld $c \"1n 1w:Harbour\"",
      "$d = \"Lake view\"",
      "GetWorld $e $d",
      "@f = \"1n 1w :Park\"",
      "GetWorld @f \"2n 2w\"",  // no world in the text: cleared
      "GetWorld @g 1",
      "@h = \"0n 0w\"",
      "GetNS @h -0.01",
      "GetCellNS %i @h",
      "GetNS @h 9.99",
      "GetCellNS %j @h",
      "GetNS @h 10",
      "GetCellNS %k @h",
      "GetCellWE %l",
      "GetCellNS %m \"5n 0w\"",  // texts are no source here
      "GetTeleport $n",
      "GetTeleport $o \"1.234n 0.05w 1.24a 12.34\"",
  });
  EXPECT_EQ(b_.Text("$a"), "Park");
  EXPECT_EQ(b_.Text("$b"), "Harbour");
  EXPECT_EQ(b_.Text("$c"), "Harbour");
  EXPECT_EQ(b_.Text("$e"), "Lake");  // the first word that is no number
  EXPECT_EQ(Loc("@f").World, "");
  EXPECT_EQ(Loc("@g").World, "Park");
  EXPECT_EQ(b_.Num("%i"), -1);
  EXPECT_EQ(b_.Num("%j"), 0);
  EXPECT_EQ(b_.Num("%k"), 1);
  EXPECT_EQ(b_.Num("%l"), -2);
  EXPECT_EQ(b_.Num("%m"), 0);
  EXPECT_EQ(b_.Text("$n"), "1.5n 2.0e 0.4a 90.0");
  EXPECT_EQ(b_.Text("$o"), "1.2n 0.1w 0.2a 12.3");
}

TEST_F(LocationCommandsTest, TurningMovingAveragingClearing) {
  Run({
      "@a = \"0n 0w 0a 0\"",
      "LocTurn @a 370",
      "@b = \"0n 0w 0a 0\"",
      "LocYawTo @b 90",  // a number does nothing to a *To word
      "LocTiltBy @b -10",
      "LocRollBy @b 5",
      "@c = \"0n 0w 10a 0\"",
      "@t = \"0n 1e 0a\"",
      "LocYawTiltTo @c @t",
      "LocTiltBy @c @t",  // a location does nothing to a *By word
      "@d = \"0n 0w 0a 0\"",
      "LocMove3D @d 10 0 0",
      "@e = \"0n 0w 0a 0\"",
      "LocMove3D @e 10 90 0",
      "@f = \"0n 0w 0a 0\"",
      "LocMove3D @f 10 0 30",
      "@g = \"0n 0w 0a\"",
      "LocMoveZXY @g 1 2 3",
      "@h = \"0n 0w 0a\"",
      "LocMoveZXY @h 1 x 3",
      "@i = \"0n 0w 0a 359\"",
      "@j = \"2n 4w 6a 1\"",
      "@k = \"9n 9w 9a 9 5t :Park\"",
      "LocMidPoint @k @i @j",
      "@m = \"5n 5w 5a 5 5t 5r :Park\"",
      "LocClearRotations @m",
      "@n = \"5n 5w 5a 5 :Park\"",
      "LocClear @n",
      "@o = \"5n 5w 5a 5 :Park\"",
      "LocMidPoint @o",  // no operand: unchanged
  });
  EXPECT_EQ(Loc("@a").GetYaw(), 100);
  EXPECT_EQ(Loc("@b").GetYaw(), 0);
  EXPECT_EQ(Loc("@b").GetTilt(), 3500);
  EXPECT_EQ(Loc("@b").GetRoll(), 50);
  EXPECT_EQ(Loc("@c").GetYaw(), 2700);  // east
  EXPECT_EQ(Loc("@c").GetTilt(), 450);  // 10 m down, 10 m away
  EXPECT_EQ(Loc("@d").GetNS(), 1000);
  EXPECT_EQ(Loc("@e").GetWE(), 1000);
  EXPECT_EQ(Loc("@e").GetNS(), 0);
  EXPECT_EQ(Loc("@f").GetNS(), 866);
  EXPECT_EQ(Loc("@f").GetAltitude(), 500);
  EXPECT_EQ(Loc("@g").FormatPosition(), "0.100n 0.200w 3.00a");
  EXPECT_EQ(Loc("@h").FormatPosition(), "0.100n 0.000w 3.00a");
  EXPECT_EQ(Loc("@k").FormatCoordsAuto() + " " + Loc("@k").World, "1.000n 2.000w 3.00a 180.0\xB0 5.0t 0.0r Park");
  EXPECT_EQ(Loc("@m").FormatCoordsAuto() + " " + Loc("@m").World, "5.000n 5.000w 5.00a 0.0\xB0 Park");
  EXPECT_EQ(Loc("@n").FormatCoordsAuto() + "|" + Loc("@n").World, "0.000n 0.000w 0.00a 0.0\xB0|");
  EXPECT_EQ(Loc("@o").FormatCoords(), "5.000n 5.000w 5.00a 5.0\xB0");
}

TEST_F(LocationCommandsTest, WarpTexts) {
  Run({
      "@a = \"9n 9w 9a 9 9t 9r :Park\"",
      "GetWarpString @a 1n 2e 3a 45",  // tilt and roll stay when the source has none
      "@b = \"9n 9w 9a 9 9t 9r :Park\"",
      "GetWarpString @b 1n 2e 3a 45 10t Harbour",
      "@c = \"9n 9w 9a 9 :Park\"",
      "GetWarpString @c @a",
  });
  EXPECT_EQ(Loc("@a").FormatCoordsAuto() + " " + Loc("@a").World,
            "1.000n 2.000e 3.00a 45.0\xB0 9.0t 9.0r Park");
  EXPECT_EQ(Loc("@b").FormatCoordsAuto() + " " + Loc("@b").World,
            "1.000n 2.000e 3.00a 45.0\xB0 10.0t 0.0r Harbour");
  EXPECT_EQ(Loc("@c").FormatCoordsAuto() + " " + Loc("@c").World,
            "1.000n 2.000e 3.00a 45.0\xB0 9.0t 9.0r Park");
}

TEST_F(LocationCommandsTest, LookUpsOfABotThatIsNotLoggedIn) {
  b_.Script().EventName = "Bob";
  b_.Script().EventCitizen = 2002;
  Run({
      "GetCitizenAttributes $n %c",
      "GetCitizenAttributes %d",
      "GetCitizenAttributes x $e",
      "QueryCitnum Bob",
      "QueryCitname 5",
      "QueryAddress &a",
  });
  EXPECT_EQ(b_.Text("$n"), "Bob");
  EXPECT_EQ(b_.Num("%c"), 2002);
  EXPECT_EQ(b_.Num("%d"), 2002);
  EXPECT_EQ(b_.Text("$e"), "Bob");
  EXPECT_EQ(b_.Central().CitizenQueueCount(), 0);
  EXPECT_EQ(b_.Central().AddressQueueCount(), 0);
}

}  // namespace
}  // namespace script_location_test
}  // namespace qv
