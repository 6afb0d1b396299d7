// Bots that hear and answer chat without a universe: a central, a dialect
// pool with a test dialect, and bots set up as if visible in the world Park
// of universe Demo (owner citizen 1001, "Olivia"). What they say stays in
// their output queues, where the tests read it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "core/clock.h"
#include "dialogue/dialect_pool.h"
#include "support/temp_dir.h"

namespace qv {
class TqvAvatar;
}

namespace qvtest {

// World attributes of the test world: everybody may speak, whisper allowed, build 80.
extern const char* const kOpenWorld;

class ChatBotTest : public ::testing::Test {
 protected:
  ChatBotTest();
  ~ChatBotTest() override;

  // Loads a dialect titled "Test" from the sections given (and extra [Common]
  // lines); call it before making the bots that speak it.
  void UseDialect(const std::string& sections, const std::string& common = "");
  // A bot in slot, visible in Park.
  qv::TqvRoBot& MakeBot(int slot, const std::string& name, const std::string& attributes = kOpenWorld);
  // A present person in the bot's register (a privilege below 0: the citizen number).
  qv::TqvAvatar* Arrive(qv::TqvRoBot& bot, int session, const std::string& name, int citizen, int privilege = -1);
  // Heard by bot 0 from the speaker.
  void Hear(int session, int chatType, const std::string& speaker, const std::string& text);

  // The say buffer, NULs shown as "|".
  static std::string Said(const qv::TqvRoBot& bot);
  // The whisper buffer's lines: "session=name,text".
  static std::vector<std::string> Whispered(const qv::TqvRoBot& bot);
  // The queued console messages: "session name: text #colour bold italics".
  static std::vector<std::string> Consoles(const qv::TqvRoBot& bot);

  qv::TqvRoBot& Bot(int slot = 0) { return *bots_[slot]; }

  qv::ManualClock clock_;
  qv::ScopedClock scope_;
  TempDir dir_;
  qv::TqvDialectPool pool_;
  qv::TqvBotCentral central_;
  // The messages bot 0 raised: "category speaker|text".
  std::vector<std::string> events_;

 private:
  std::unique_ptr<qv::TqvRoBot> bots_[3];
};

}  // namespace qvtest
