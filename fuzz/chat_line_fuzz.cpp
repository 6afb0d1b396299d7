// The chat-line processor and template expansion on visitors' lines: any
// speaker name and any line (from the world or a command channel) is handled
// without a crash, stays within the output limits, and a line said aloud
// never makes the bot whisper (the dialogue here has no whisper route, so a
// whisper could only come from a token the visitor wrote).
//
// Input: first byte = chat type selector, then the speaker name up to the
// first LF, then the line.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/clock.h"
#include "core/dates.h"
#include "dialogue/dialect_pool.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/owner_register.h"

namespace {

const char* kChatDialogue =
    "[Head]\r\nType=Chat\r\n[Common]\r\nTITLE=Fuzz\r\nCANTDO=no\r\nOnlyX=only {x}\r\nNobody=nobody\r\n"
    "[Owner]\r\ncmd=\r\nhear=do\r\nsay1=done {p}\r\n"
    "[All]\r\ncmd=\r\nhear=a\r\ntag=x\r\nsay1=A {p} {f} {repeat}{n}B {citname} {person} {owner}\r\n"
    "cmd=\r\nhear=e\r\ntag=|!|\r\nsay1={time} {boss} {present} {state} {speaker_name}\r\n"
    "[Any]\r\ncmd=\r\nhear={bos}\r\nsay1=echo {repeat}{n}{void}\r\n"
    "cmd={do_repeat}\r\nhear=r\r\nsay1={repeat}\r\n"
    // The chat actions, each at the line's start; "{do_free}" is left out, as
    // it whispers a departing boss goodbye whatever line released him.
    "cmd={do_chatting_on}\r\nhear={bos}chat on\r\nsay1=ok\r\n"
    "cmd={do_define}\r\nhear={bos}define\r\nsay0=no {define}\r\nsay1={define}: {defined}\r\n"
    "cmd={do_change_language}\r\nhear={bos}speak\r\nsay1=ok\r\n"
    "cmd={do_vanish}\r\nhear={bos}vanish\r\nsay1=ok\r\n"
    "cmd={do_materialise}\r\nhear={bos}appear\r\nsay1=ok\r\n"
    "cmd={do_message_record}\r\nhear={bos}record\r\nsay1=ok {message}\r\n"
    "cmd={do_message_add}\r\nhear={bos}add\r\nsay1=ok {message}\r\nsay2=new {message}\r\n"
    "cmd={do_message_say}\r\nhear={bos}message\r\nsay1={message}\r\n"
    "cmd={do_message_delete}\r\nhear={bos}forget\r\nsay1=gone {message}\r\n"
    "cmd={do_message_record_destination_name}\r\nhear={bos}to\r\nsay1=ok\r\nsay2=set\r\n"
    "cmd={do_message_say_destination}\r\nhear={bos}for whom\r\nsay1=for {destination}\r\n"
    "cmd={do_repeat_till_sep}\r\nhear={bos}echo\r\nsay1={repeat}\r\n"
    "cmd={do_obey_me}\r\nhear={bos}obey me\r\nsay1=yes\r\n"
    "cmd={do_obey_x}\r\nhear={bos}obey\r\nsay1=yes {person}\r\n"
    "cmd={do_chatlines_change}\r\nhear={bos}lines\r\nsay1={chatlines}\r\n"
    "cmd={do_citnum}\r\nhear={bos}citnum\r\nsay1=asking\r\n"
    "cmd={do_citname}\r\nhear={bos}citname\r\nsay1=asking\r\nsay2=which\r\n"
    "cmd={do_say_rights_x}\r\nhear={bos}rights of\r\nsay1=asking\r\n"
    "cmd={do_enter_caretakermode}\r\nhear={bos}caretaker\r\nsay1=on\r\n"
    "cmd={do_give_build}\r\nhear={bos}give\r\nsay1=given\r\nsay4=what\r\nsay5=refused\r\n"
    "cmd={do_take_build}\r\nhear={bos}take\r\nsay1=taken\r\nsay4=what\r\nsay5=refused\r\n"
    "cmd={do_trivia_load}\r\nhear={bos}trivia load\r\nsay1=loading\r\n"
    "cmd={do_trivia_start}\r\nhear={bos}trivia start\r\nsay1=started\r\n"
    "cmd={do_download}\r\nhear={bos}download\r\nsay1=fetching\r\n"
    "cmd={do_avatar}\r\nhear={bos}avatar\r\nsay1=ok\r\n"
    "cmd={do_gesture}\r\nhear={bos}gesture\r\nsay1={gesture}\r\n"
    "cmd={do_errorcode}\r\nhear={bos}errorcode\r\nsay1={error_number} {error_code}\r\n"
    "cmd={do_kill_text}\r\nhear={bos}quiet\r\nsay1=ok\r\n"
    "cmd={do_dice}\r\nhear={bos}dice\r\nsay1={dice}\r\n"
    // Positions, surveys, building and music; the speaker files are left
    // out, as their names would let an input write files anywhere.
    "cmd={do_add_pos}\r\nhear={bos}add pos\r\nsay1={i}/{c}\r\n"
    "cmd={do_ins_pos}\r\nhear={bos}ins pos\r\nsay1={i}/{c}\r\n"
    "cmd={do_add_label}\r\nhear={bos}label\r\nsay0=no {label}\r\nsay1={label}\r\n"
    "cmd={do_rep_label}\r\nhear={bos}relabel\r\nsay0=no {label}\r\nsay1={label}\r\n"
    "cmd={do_pos_next}\r\nhear={bos}next pos\r\nsay1=to {i}\r\n"
    "cmd={do_pos_prev}\r\nhear={bos}prev pos\r\nsay1=to {i}\r\n"
    "cmd={do_del_pos}\r\nhear={bos}del pos\r\nsay1={i}/{c}\r\n"
    "cmd={do_connect_start}\r\nhear={bos}connect\r\nsay0=no {target_name}\r\nsay1={target_name}\r\n"
    "cmd={do_query_zx}\r\nhear={bos}query at\r\nsay1={coords_cell} {coords_sector}\r\nsay10={p} done\r\n"
    "cmd={do_query_stop}\r\nhear={bos}query stop\r\nsay1=stopped\r\n"
    "cmd={do_build_set_zxyar}\r\nhear={bos}place\r\nsay1={coords} {coords_cell}\r\n"
    "cmd={do_build_model}\r\nhear={bos}model\r\nsay1={coords} {build_model}\r\n"
    "cmd={do_build_description}\r\nhear={bos}describe\r\nsay1={build_description}\r\n"
    "cmd={do_seed}\r\nhear={bos}seed\r\nsay1={coords}\r\n"
    "cmd={do_build_release_all}\r\nhear={bos}release\r\nsay1=released\r\n"
    "cmd={do_play_next}\r\nhear={bos}play next\r\nsay1=playing\r\n";

struct ChatWorld {
  ChatWorld() : clock(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)), scope(clock), central(4, 512) {
    char pattern[] = "/tmp/qvbot_chat_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    std::ofstream(folder + "/fuzz.txt", std::ios::binary) << kChatDialogue;
    std::string title;
    if (!pool.LoadDialect(folder + "/fuzz.txt", title)) std::abort();
    bot = std::make_unique<qv::TqvRoBot>(0, nullptr, &central, &pool);
    bot->SetBotName("Guide");
    bot->SetUniverseName("Demo");
    bot->Owners->SetOwner(1001, "", "Olivia", "Demo");
    bot->TargetState->SetWorld("Park");
    bot->SetLoggedIn(true);
    bot->SetInWorld(true);
    bot->SetVisible(true);
    bot->LoggedInUniverse = "Demo";
    bot->CurrentWorld = "Park";
    bot->WorldAttributes.SetText("SpeakRight=*\nAllowCitizenWhisper=-1\nBuildNumber=80\n");
    int previous = 0;
    bot->Avatars->AddArrival(11, 2002, 2002, 0, 500, 0, 0, 0, 0, 0, 0, 0, "Ann", "Park", "Demo", 0, true, false,
                             previous);
  }
  ~ChatWorld() {
    bot.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  qv::ManualClock clock;
  qv::ScopedClock scope;
  std::string folder;
  qv::TqvDialectPool pool;
  qv::TqvBotCentral central;
  std::unique_ptr<qv::TqvRoBot> bot;
};

ChatWorld& TheChatWorld() {
  static ChatWorld world;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ChatWorld& w = TheChatWorld();
  qv::TqvRoBot& bot = *w.bot;
  static const int kTypes[] = {0, 1, 2, -1, -2, -3, -4, -5};
  int chatType = kTypes[data[0] % 8];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t lf = rest.find('\n');
  std::string speaker = lf == std::string::npos ? "Ann" : rest.substr(0, lf);
  std::string line = lf == std::string::npos ? rest : rest.substr(lf + 1);

  bot.Output->SayBuffer.clear();
  bot.Output->WhisperBuffer.Clear();
  bot.ReportList.Clear();
  // A message recorded by an earlier input would carry its bytes into this one's output.
  bot.RecordedMessage->Text.clear();
  bot.ProcessChatLine(11, chatType, chatType == 1, line, speaker);
  if (bot.Output->SayBuffer.size() > qv::kMaxSayBufferBytes) std::abort();
  if (chatType == 0 && bot.Output->WhisperBuffer.Count() != 0) std::abort();
  // The escapes never reach the output.
  if (rest.find('\x7F') == std::string::npos && bot.Output->SayBuffer.find('\x7F') != std::string::npos) std::abort();

  std::string expanded = bot.ExpandTemplate(line);
  if (line.find('{') == std::string::npos && expanded != line) std::abort();
  w.clock.AdvanceMs(700);
  return 0;
}
