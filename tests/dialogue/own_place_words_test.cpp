// The bot's own place words in its answers: kept from line to line while it
// stands still, made anew when it moves or its dialect is loaded again.
#include <gtest/gtest.h>

#include <string>

#include "bot/robot.h"
#include "core/location.h"
#include "dialogue/chat_bot_fixture.h"
#include "people/chat_output.h"

namespace qv {
namespace {

const char* kWhere = "[Any]\r\ncmd=\r\nhear=where\r\nsay1={bot_ns} {bot_we} {bot_compass} {bot_rotation}\r\n";

std::string Words(const std::string& north) {
  return "AwN=" + north + "\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\nCompassN=north, n\r\nCompassW=west, w\r\n";
}

class OwnPlaceWordsTest : public qvtest::ChatBotTest {
 protected:
  OwnPlaceWordsTest() {
    UseDialect(kWhere, Words("n"));
    MakeBot(0, "Guide");
    Arrive(Bot(), 11, "Ann", 2002);
  }

  std::string Where() {
    Bot().Output->SayBuffer.clear();
    Hear(11, 0, "Ann", "where");
    return Said(Bot());
  }
};

TEST_F(OwnPlaceWordsTest, FollowTheBotsMovesAndItsDialect) {
  Bot().TargetState->SetPositionYaw(2500, 1500, 0, 0);
  EXPECT_EQ(Where(), "2.5n 1.5w north 0.0\xB0");
  EXPECT_EQ(Where(), "2.5n 1.5w north 0.0\xB0");
  Bot().TargetState->SetPositionYaw(2500, -1500, 0, 900);
  EXPECT_EQ(Where(), "2.5n 1.5e west 90.0\xB0");
  Bot().TargetState->SetPositionYaw(-2500, -1500, 0, 900);
  EXPECT_EQ(Where(), "2.5s 1.5e west 90.0\xB0");
  Bot().TargetState->SetPositionYaw(2500, -1500, 0, 900);
  EXPECT_EQ(Where(), "2.5n 1.5e west 90.0\xB0");
  // The same title loaded again with other words, the bot where it was.
  UseDialect(kWhere, Words("North"));
  EXPECT_EQ(Where(), "2.5North 1.5e west 90.0\xB0");
}

}  // namespace
}  // namespace qv
