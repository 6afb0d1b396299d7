// Chat actions of the bot's disc jockey: load a song list and a set of
// speakers, start, pause and stop the music and steer the order of the songs.
// Song numbers count from 1. The speaker-placing words are accepted and do
// nothing: speakers come from speaker files.
#include <cstdint>
#include <string>

#include "bot/robot.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "dialogue/chat_action_rules.h"
#include "dialogue/chat_actions.h"
#include "dialogue/chat_line.h"
#include "script/world_command_args.h"
#include "world/dee_jay.h"

namespace qv {

namespace {

TDJManager& BotDeeJay(TqvRoBot& bot) { return *bot.DeeJay; }

// The refusal part of a speaker action outside a world (2) or while the
// connection is suspended (0); -1 when it may go on.
int WorldRefusal(const TqvRoBot& bot) {
  if (!bot.IsInWorld()) return 2;
  if (bot.IsSuspended()) return 0;
  return -1;
}

// The play gate: the world refusals, then no speaker with a model (3, or 5
// without songs) or no songs (5).
int PlayRefusal(TqvRoBot& bot) {
  const int part = WorldRefusal(bot);
  if (part >= 0) return part;
  const TDJManager& dj = BotDeeJay(bot);
  if (dj.ValidSpeakerCount() == 0) return dj.MidiCount() > 0 ? 3 : 5;
  if (dj.MidiCount() == 0) return 5;
  return -1;
}

bool Refused(TqvChatLine& line, int part) {
  if (part < 0) return false;
  line.Answer = AnswerPart(line, part);
  return true;
}

// The first run of digits in the text; -1 when there is none. A run too long
// for a song number reads as the largest one, which no list holds.
int SongNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && !IsDigit(text[i])) ++i;
  if (i == text.size()) return -1;
  std::int64_t number = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    number = number > INT32_MAX ? number : number * 10 + (text[i] - '0');
  return number > INT32_MAX ? INT32_MAX : static_cast<int>(number);
}

// A speakers file named in the line: in the custom speakers folder, always
// ".qsp"; without a name the speakers file of the world the bot is in.
std::string SpeakersPath(TqvRoBot& bot, const std::string& name) {
  if (name.empty()) return BotDeeJay(bot).StateFile();
  return ChangeFileExt(bot.ResolveScriptPath(bot.GetCustomSpeakersDir(), name), ".qsp");
}

void FillSpeakersFileToken(TqvChatLine& line, const std::string& path) {
  line.Answer = ReplaceAll(line.Answer, "{customspeakers_file}", EscapeVisitorText(ExtractFileName(path)));
}

// ---- files ---------------------------------------------------------------------------------------

void ChatLoadMidiList(TqvRoBot& bot, TqvChatLine& line) {
  const std::string& name = line.Argument;
  const std::string path = name.empty() ? std::string() : bot.ResolveScriptPath(bot.GetDeeJayDir(), name);
  TStringList lines;
  if (!ReadBotFileLines(bot, "{do_load_midilist}", path, lines)) {
    line.Answer = AnswerPart(line, 2);
  } else if (BotDeeJay(bot).LoadMidiLines(path, lines)) {
    bot.DeeJayFile = path;
  } else {
    line.Answer = AnswerPart(line, 3);
  }
}

// The placed speakers leave the world before the file's take their place.
void ChatLoadSpeakers(TqvRoBot& bot, TqvChatLine& line) {
  const std::string path = SpeakersPath(bot, line.Argument);
  if (!Refused(line, WorldRefusal(bot))) {
    TStringList lines;
    if (!ReadBotFileLines(bot, "{do_load_speakers}", path, lines)) {
      line.Answer = AnswerPart(line, 3);
    } else {
      BotDeeJay(bot).Stop();
      if (!BotDeeJay(bot).LoadSpeakersFromLines(path, lines)) line.Answer = AnswerPart(line, 4);
    }
  }
  FillSpeakersFileToken(line, path);
}

void ChatSaveSpeakers(TqvRoBot& bot, TqvChatLine& line) {
  const std::string path = SpeakersPath(bot, line.Argument);
  if (!Refused(line, WorldRefusal(bot))) {
    if (BotDeeJay(bot).ValidSpeakerCount() == 0) {
      line.Answer = AnswerPart(line, 3);
    } else if (TStringList lines; !BotDeeJay(bot).CustomSpeakerLines(lines) || !WriteBotFileLines(bot, "{do_save_speakers}", path, lines)) {
      line.Answer = AnswerPart(line, 4);
    }
  }
  FillSpeakersFileToken(line, path);
}

// ---- playing -------------------------------------------------------------------------------------

enum class Mode { Keep, Down, Up, Random };
enum class Continuous { Keep, On, Off };

// Queues the song named in the line and lets the music play. The mode
// changes first, whether the gate opens or not.
void ChatPlay(TqvRoBot& bot, TqvChatLine& line, Mode mode, Continuous continuous) {
  TDJManager& dj = BotDeeJay(bot);
  if (mode == Mode::Down) dj.SetModeDown();
  if (mode == Mode::Up) dj.SetModeUp();
  if (mode == Mode::Random) dj.SetModeRandom();
  if (Refused(line, PlayRefusal(bot))) return;
  const int song = SongNumber(line.Argument);
  if (song >= 1) dj.AddRequest(song);
  if (continuous != Continuous::Keep) dj.SetContinuous(continuous == Continuous::On);
  dj.Play();
}

// The song named (or the manager's next choice) plays at once.
void PlayNext(TqvRoBot& bot, TqvChatLine& line) {
  if (Refused(line, PlayRefusal(bot))) return;
  TDJManager& dj = BotDeeJay(bot);
  const int song = SongNumber(line.Argument);
  int index = song < 1 ? -1 : song - 1;
  if (index < 0 || index >= dj.MidiCount()) index = dj.NextMidiIndex();
  dj.PlayMidi(index);
}

void PlayPause(TqvRoBot& bot, TqvChatLine& line) {
  if (Refused(line, WorldRefusal(bot))) return;
  if (BotDeeJay(bot).ValidSpeakerCount() == 0)
    line.Answer = AnswerPart(line, 3);
  else
    BotDeeJay(bot).Pause();
}

void PlayStop(TqvRoBot& bot, TqvChatLine& line) {
  if (Refused(line, WorldRefusal(bot))) return;
  TDJManager& dj = BotDeeJay(bot);
  if (dj.ValidSpeakerCount() == 0)
    line.Answer = AnswerPart(line, 3);
  else if (dj.PlacedSpeakerCount() > 0)
    dj.Stop();
  else
    line.Answer = AnswerPart(line, 6);
}

// ---- speaker words that do nothing -----------------------------------------------------------------

void Silent(TqvRoBot&, TqvChatLine& line) { line.Answer.clear(); }

}  // namespace

void AddMusicActions(TqvChatActionTable& table) {
  table.Add("{do_load_midilist}", ChatLoadMidiList);
  table.Add("{do_load_speakers}", ChatLoadSpeakers);
  table.Add("{do_save_speakers}", ChatSaveSpeakers);
  table.Add("{do_play_continuous}",
            [](TqvRoBot& bot, TqvChatLine& line) { ChatPlay(bot, line, Mode::Keep, Continuous::On); });
  table.Add("{do_play_once}",
            [](TqvRoBot& bot, TqvChatLine& line) { ChatPlay(bot, line, Mode::Keep, Continuous::Off); });
  table.Add("{do_play_midi}",
            [](TqvRoBot& bot, TqvChatLine& line) { ChatPlay(bot, line, Mode::Keep, Continuous::Keep); });
  table.Add("{do_play_down}",
            [](TqvRoBot& bot, TqvChatLine& line) { ChatPlay(bot, line, Mode::Down, Continuous::Keep); });
  table.Add("{do_play_up}", [](TqvRoBot& bot, TqvChatLine& line) { ChatPlay(bot, line, Mode::Up, Continuous::Keep); });
  table.Add("{do_play_random}",
            [](TqvRoBot& bot, TqvChatLine& line) { ChatPlay(bot, line, Mode::Random, Continuous::Keep); });
  table.Add("{do_play_next}", PlayNext);
  table.Add("{do_play_pause}", PlayPause);
  table.Add("{do_play_stop}", PlayStop);
  table.Add("{do_speaker_zxyar}", Silent);
  table.Add("{do_speaker_bot_zxyar}", Silent);
  table.Add("{do_speaker_action_create}", [](TqvRoBot&, TqvChatLine& line) {
    line.Answer.clear();
    line.StopMatching();
  });
  table.Add("{do_speaker_model}", [](TqvRoBot& bot, TqvChatLine& line) {
    if (!bot.IsInWorld()) line.Answer = AnswerPart(line, 2);
    line.StopMatching();
  });
  table.Add("{do_say_pos_speaker}", Silent);
  table.Add("{do_create_speaker}", Silent);
}

}  // namespace qv
