// The motion chat commands and the places and gesture sequences they read, on
// visitors' lines: any line handled by the chat-line processor, then a few
// ticks of every motion step, never crash, never leave the bot's place
// undefined and never move it farther in one tick than its speeds allow.
//
// Input: first byte = chat type selector, then the speaker name up to the
// first LF, then the line. The line is also read as a typed place and as a
// gesture sequence directly.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "core/location.h"
#include "dialogue/dialect_pool.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/motion_state.h"
#include "people/owner_register.h"

namespace {

// Dialect text that the constructor writes to a file and loads. Each entry under [Any] ties one
// cmd= to its hear= phrase and say replies.
const char* kMotionDialogue =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Fuzz\r\nAwN=n\r\nAwS=s\r\nAwW=w\r\nAwE=e\r\nstOn=on\r\nstOff=off\r\n"
    "avStateFly=fly\r\nCompassN=north\r\nDEPARTUREWHISPER=bye {p}\r\n"
    "[Any]\r\n"
    "cmd={do_move_front}\r\nhear={bos}front\r\nsay1={distance}\r\n"
    "cmd={do_move_up}\r\nhear={bos}up\r\nsay1={distance}\r\n"
    "cmd={do_turn_left}\r\nhear={bos}left\r\nsay1={degree}\r\n"
    "cmd={do_set_pitch}\r\nhear={bos}pitch\r\nsay1={degree}\r\n"
    "cmd={do_set_avatar_state}\r\nhear={bos}state\r\nsay1=ok\r\n"
    "cmd={do_look_compass}\r\nhear={bos}face\r\nsay1=ok\r\n"
    "cmd={do_corner}\r\nhear={bos}corner\r\nsay1=ok\r\n"
    "cmd={do_random_there}\r\nhear={bos}wander\r\nsay1={coords}\r\n"
    "cmd={do_set_random_c}\r\nhear={bos}centre\r\nsay1={coords}\r\n"
    "cmd={do_blimp_there}\r\nhear={bos}orbit\r\nsay1={coords}\r\n"
    "cmd={do_set_blimp_c}\r\nhear={bos}blimp centre\r\nsay1={coords}\r\n"
    "cmd={do_set_blimp_radius}\r\nhear={bos}radius\r\nsay1={radius1}\r\nsay2={radius1} {radius2}\r\n"
    "cmd={do_set_blimp_step}\r\nhear={bos}step\r\nsay1={step}\r\n"
    "cmd={do_set_blimp_guide}\r\nhear={bos}guide\r\nsay1={guide}\r\n"
    "cmd={do_set_blimp_terrain}\r\nhear={bos}terrain\r\nsay1={state} {min} {max}\r\n"
    "cmd={do_set_blimp_terrain_cells}\r\nhear={bos}cells\r\nsay1={cells}\r\n"
    "cmd={do_level}\r\nhear={bos}level\r\nsay1=ok\r\n"
    "cmd={do_set_to_step_h}\r\nhear={bos}speed\r\nsay1=ok\r\n"
    "cmd={do_set_to_left_side}\r\nhear={bos}side\r\nsay1={degree}\r\n"
    "cmd={do_clamp}\r\nhear={bos}clamp\r\nsay1=ok\r\n"
    "cmd={do_fly}\r\nhear={bos}hurry\r\nsay1=ok\r\n"
    "cmd={do_locate}\r\nhear={bos}where\r\nsay1={target_name} {other_botname}\r\n"
    "cmd={do_call}\r\nhear={bos}call\r\nsay1=ok\r\n"
    "cmd={do_follow_me}\r\nhear={bos}follow me\r\nsay1=ok\r\n"
    "cmd={do_parallel_x}\r\nhear={bos}beside\r\nsay1=ok\r\n"
    "cmd={do_goto_x}\r\nhear={bos}go to\r\nsay1=ok\r\n"
    "cmd={do_world_join}\r\nhear={bos}join\r\nsay1={world}\r\n"
    "cmd={do_stop_following}\r\nhear={bos}stop\r\nsay1=ok\r\n"
    "cmd={do_gesture}\r\nhear={bos}gesture\r\nsay1={gesture}\r\n";

// One world serves all inputs, so places, motion modes and settings left by one input are still
// there for the next, and a failure may depend on the inputs before it.
struct MotionWorld {
  MotionWorld() : clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope(clock), central(4, 512) {
    // mkdtemp writes the real name over the X's, so the pattern has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/qvbot_motion_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadDialect opens it.
    std::ofstream(folder + "/fuzz.txt", std::ios::binary) << kMotionDialogue;
    std::string title;
    if (!pool.LoadDialect(folder + "/fuzz.txt", title)) std::abort();
    // Both bots share the pool and the central. Only slot 0 is driven by the input; slot 1 is
    // there as a second bot, with its own name and SdkInstance (100 and 101).
    for (int slot = 0; slot < 2; ++slot) {
      auto& bot = bots[slot];
      bot = std::make_unique<qv::TqvRoBot>(slot, nullptr, &central, &pool);
      bot->SetBotName(slot == 0 ? "Guide" : "Host");
      bot->SetUniverseName("Demo");
      bot->Owners->SetOwner(1001, "", "Olivia", "Demo");
      bot->TargetState->SetWorld("Park");
      bot->TargetState->SetLevel(4);
      bot->SdkInstance = 100 + slot;
      bot->SetLoggedIn(true);
      bot->SetInWorld(true);
      bot->SetVisible(true);
      bot->LoggedInUniverse = "Demo";
      bot->CurrentWorld = "Park";
      bot->WorldAttributes.SetText("SpeakRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\n");
      int previous = 0;
      // The 11 and "Ann" given here match the 11 passed to ProcessChatLine and the speaker used
      // when the input names none.
      bot->Avatars->AddArrival(11, 2002, 2002, 0, 500, 300, 400, 0, 900, 0, 0, 0, "Ann", "Park", "Demo", 0, true,
                               false, previous);
    }
  }
  // Members are destroyed only after this body, so the bots are reset by hand to be gone before
  // their folder is. The error_code overload keeps a failed removal from throwing out of a
  // destructor.
  ~MotionWorld() {
    for (auto& bot : bots) bot.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  qv::ManualClock clock;
  // Built from clock, so it must stay declared after it.
  qv::ScopedClock scope;
  std::string folder;
  qv::TqvDialectPool pool;
  qv::TqvBotCentral central;
  std::unique_ptr<qv::TqvRoBot> bots[2];
};

MotionWorld& TheMotionWorld() {
  static MotionWorld world;
  return world;
}

// NaN and infinity both fail here, and a yaw of 0 or 3600 passes, as both ends are included.
bool Finite(const qv::TqvLocation& place) {
  return std::isfinite(place.GetNSFloat()) && std::isfinite(place.GetWEFloat()) &&
         std::isfinite(place.GetAltitudeFloat()) && place.GetYaw() >= 0 && place.GetYaw() <= 3600;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  MotionWorld& w = TheMotionWorld();
  qv::TqvRoBot& bot = *w.bots[0];
  static const int kTypes[] = {0, 1, 2, -1, -2, -3, -4, -5};
  // The 8 must match the number of entries in kTypes: a byte of 11 gives index 3, type -1.
  int chatType = kTypes[data[0] % 8];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t lf = rest.find('\n');
  // "Bob\nup" gives speaker "Bob" and line "up". A leading LF gives an empty speaker, and any
  // later LF stays in the line.
  std::string speaker = lf == std::string::npos ? "Ann" : rest.substr(0, lf);
  std::string line = lf == std::string::npos ? rest : rest.substr(lf + 1);

  // The line as a typed place and as a gesture sequence.
  auto place = qv::TqvLocation::CreateWithDoubles();
  // Parsing gets a copy, because line is needed unchanged further down. A successful parse must
  // leave text non-empty.
  std::string text = line;
  if (bot.ParseLocation(text, *place) && (!Finite(*place) || text.empty())) std::abort();
  bot.SetGestureSequence(line);
  if (bot.Motion->GestureNumbers.size() > 1000) std::abort();
  std::string normal = line;
  qv::TqvRoBot::NormalizeGestureSequence(normal);
  // Normalizing may add two bytes at most: 10 bytes in, no more than 12 out.
  if (normal.size() > line.size() + 2) std::abort();

  // The line as a command, then ticks of every motion step.
  bot.Output->SayBuffer.clear();
  // The bot outlives the input, so output kept from earlier inputs is dropped first.
  bot.Output->WhisperBuffer.Clear();
  bot.ReportList.Clear();
  bot.ProcessChatLine(11, chatType, chatType == 1, line, speaker);
  // Checked before the first tick, so a bad place set by the command is not blamed on a motion
  // step.
  if (!Finite(*bot.TargetState)) std::abort();
  for (int tick = 0; tick < 4; ++tick) {
    // The clock moves before TickStart is read again, so the steps see a new tick 512 ms on.
    w.clock.AdvanceMs(512);
    bot.PreviousTickStart = bot.TickStart;
    bot.TickStart = qv::LocalNow();
    // Taken before the gesture step too, so the distance below covers everything done in this
    // tick.
    const double ns = bot.TargetState->GetNSFloat(), we = bot.TargetState->GetWEFloat();
    bot.StepGestureSequence();
    // The mode is read afresh each tick, and at most one motion step runs in it.
    switch (bot.MotionMode) {
      case 1: bot.StepWander(); break;
      case 2: bot.StepFollow(); break;
      case 3: bot.StepBlimp(); break;
      case 4: bot.StepWalk(); break;
      default: break;
    }
    // Must come before the distance checks: a NaN distance compares false with any bound and would
    // pass them.
    if (!Finite(*bot.TargetState)) std::abort();
    // A wander or blimp step is bounded by its speed (plus rounding to whole units).
    const double moved = std::hypot(bot.TargetState->GetNSFloat() - ns, bot.TargetState->GetWEFloat() - we);
    // With MotionStepH at 1000 or -1000 the bound is 512 + 2 = 514. The mode is the one left after
    // the step. Height is not measured, and modes 2 and 4 have no distance check.
    if (bot.MotionMode == 1 && bot.MotionWait == 0 && moved > 512.0 * std::abs(bot.MotionStepH) / 1000 + 2)
      std::abort();
    // A blimp step of 250 allows 128 + 2 = 130 in one tick.
    if (bot.MotionMode == 3 && moved > 512.0 * bot.GetBlimpStep() / 1000 + 2) std::abort();
  }
  return 0;
}
