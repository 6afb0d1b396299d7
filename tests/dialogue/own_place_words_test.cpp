// The bot's own place words in its answers: kept from line to line while it
// stands still, made anew when it moves or its dialect is loaded again; the
// place words of a line are those of the moment it arrived.
#include <gtest/gtest.h>

#include <string>

#include "bot/robot.h"
#include "core/location.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_bot_fixture.h"
#include "dialogue/chat_state.h"
#include "people/avatar.h"
#include "people/chat_output.h"
#include "script/action_script.h"
#include "script/script_blocks.h"

namespace qv {
namespace own_place_words_test {
namespace {

const char* kWhere =
    "[Any]\r\ncmd=\r\nhear=where\r\nsay1={bot_ns} {bot_we} {bot_compass} {bot_rotation}\r\n"
    "cmd=\r\nhear=and you\r\nsay1={speaker_ns} {target_we} {target_compass} / {bot_ns} {bot_we}\r\n"
    "cmd={test_move}\r\nhear=move\r\nsay1={bot_ns} {speaker_we}\r\n";

std::string Words(const std::string& north) {
  return "AwN=" + north + "\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\nCompassN=north, n\r\nCompassW=west, w\r\n";
}

class OwnPlaceWordsTest : public qvtest::ChatBotTest {
 protected:
  OwnPlaceWordsTest() {
    UseDialect(kWhere, Words("n"));
    MakeBot(0, "Guide");
    ann_ = Arrive(Bot(), 11, "Ann", 2002);
    actions_.Add("{test_move}", [this](TqvRoBot& bot, TqvChatLine&) {
      bot.TargetState->SetPositionYaw(-2500, -1500, 0, 0);
      ann_->SetPositionYaw(-1000, -3000, 0, 0);
    });
    Bot().Chat->Actions = &actions_;
  }

  std::string Where() {
    Bot().Output->SayBuffer.clear();
    Hear(11, 0, "Ann", "where");
    return Said(Bot());
  }

  TqvAvatar* ann_ = nullptr;
  TqvChatActionTable actions_;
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

// The script hears the line before the dialogue runs and may move the bot
// and the speaker: the answer still tells where both were as the line came.
TEST_F(OwnPlaceWordsTest, AnAnswerTellsThePlacesAsTheLineArrived) {
  dir_.Write("s.txt", "[Head]\r\nType=Script\r\n[Script]\r\nEnd\r\nEvent Heard\r\nEndEvent\r\n");
  TqvActionScript& script = *Bot().ActionScript;
  ASSERT_TRUE(script.LoadFromFile(dir_.File("s.txt")));
  script.EventHandlerById(100)->AssignEvent("Heard", script.Events());
  int moves = 0;
  script.RunLines = [&](const TqvScriptRun&) {
    ++moves;
    Bot().TargetState->SetPositionYaw(-2500, -1500, 0, 0);
    ann_->SetPositionYaw(-1000, -3000, 0, 0);
  };
  Bot().TargetState->SetPositionYaw(2500, 1500, 0, 0);
  ann_->SetPositionYaw(1000, 3000, 0, 900);
  Bot().Output->SayBuffer.clear();
  Hear(11, 0, "Ann", "and you");
  EXPECT_EQ(Said(Bot()), "1.0n 3.0w west / 2.5n 1.5w");
  EXPECT_EQ(moves, 1);
  // The next line tells where the script left them.
  script.RunLines = nullptr;
  Bot().Output->SayBuffer.clear();
  Hear(11, 0, "Ann", "and you");
  EXPECT_EQ(Said(Bot()), "1.0s 3.0e north / 2.5s 1.5e");
}

// An action that moves the bot and the speaker before the answer is made.
TEST_F(OwnPlaceWordsTest, AnActionsAnswerTellsThePlacesAsTheLineArrived) {
  Bot().TargetState->SetPositionYaw(2500, 1500, 0, 0);
  ann_->SetPositionYaw(1000, 3000, 0, 900);
  Bot().Output->SayBuffer.clear();
  Hear(11, 0, "Ann", "move");
  EXPECT_EQ(Said(Bot()), "2.5n 3.0w");
  Bot().Output->SayBuffer.clear();
  Hear(11, 0, "Ann", "move");
  EXPECT_EQ(Said(Bot()), "2.5s 3.0e");
}

}  // namespace
}  // namespace own_place_words_test
}  // namespace qv
