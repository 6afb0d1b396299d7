// Music and speaker commands: the script drives the bot's music manager, which
// plays songs of a MIDI list through speaker objects in the world. Song
// numbers count from 1, except PlayNext's index, which counts from 0. The play
// words act only through the play gate (in a world, not suspended, a speaker
// with a model and a song); outside it they do nothing. None yields.
#include <cstdint>
#include <functional>
#include <string>

#include "bot/robot.h"
#include "core/paths.h"
#include "core/string_list.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_commands.h"
#include "script/world_command_args.h"
#include "world/dee_jay.h"

namespace qv {

namespace {

TDJManager& DeeJay(TqvScriptCall& c) { return *c.Bot.DeeJay; }

bool CanPlay(TqvScriptCall& c) {
  const TDJManager& dj = DeeJay(c);
  return c.Bot.IsInWorld() && !c.Bot.IsSuspended() && dj.ValidSpeakerCount() > 0 && dj.MidiCount() > 0;
}

// A song argument: a number, rounded; false when missing or not one that fits.
bool SongArg(TqvScriptCall& c, int& song) {
  std::int64_t n;
  if (!c.Script.GetIntegerArg(c.FirstField(), n) || n < INT32_MIN || n > INT32_MAX) return false;
  song = static_cast<int>(n);
  return true;
}

enum MusicCountWord { kMidis, kPlaced, kValid };

TqvFlow MusicCount(TqvScriptCall& c) {
  const TDJManager& dj = DeeJay(c);
  const int n = c.Def->Variant == kMidis ? dj.MidiCount() : c.Def->Variant == kPlaced ? dj.PlacedSpeakerCount()
                                                                                        : dj.ValidSpeakerCount();
  c.Script.SetNumVarInt(c.FirstField(), n);
  return TqvFlow::Next;
}

TqvFlow LoadMidiList(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const bool ok = RunScriptFileStep(c, c.Bot.GetDeeJayDir(), field, "not read", [&](const std::string& path) {
    TStringList lines;
    if (!ReadScriptFileLines(c, path, lines) || !DeeJay(c).LoadMidiLines(path, lines)) return false;
    c.Bot.DeeJayFile = path;
    return true;
  });
  SetScriptResult(c, Field(rest), ok);
  return TqvFlow::Next;
}

// The step on a custom speakers file: in the custom speakers folder, always ".qsp".
bool SpeakersFileStep(TqvScriptCall& c, const std::string& field, const char* missed,
                      const std::function<bool(const std::string& path)>& step) {
  return RunScriptFileStep(c, c.Bot.GetCustomSpeakersDir(), field, missed, [&](std::string& path) {
    if (!path.empty()) path = ChangeFileExt(path, ".qsp");
    return step(path);
  });
}

// In a world and not suspended (no speaker or song needed): the placed
// speakers leave the world, then the file's speakers replace them.
TqvFlow LoadSpeakers(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const bool ok = c.Bot.IsInWorld() && !c.Bot.IsSuspended() &&
                  SpeakersFileStep(c, field, "not read", [&](const std::string& path) {
                    TStringList lines;
                    if (!ReadScriptFileLines(c, path, lines)) return false;
                    DeeJay(c).Stop();
                    return DeeJay(c).LoadSpeakersFromLines(path, lines);
                  });
  SetScriptResult(c, Field(rest), ok);
  return TqvFlow::Next;
}

TqvFlow SaveSpeakers(TqvScriptCall& c) {
  std::string rest = c.Args;
  const std::string field = Field(rest);
  const bool ok = CanPlay(c) && SpeakersFileStep(c, field, "not written", [&](const std::string& path) {
                    TStringList lines;
                    return DeeJay(c).CustomSpeakerLines(lines) && WriteScriptFileLines(c, path, lines);
                  });
  SetScriptResult(c, Field(rest), ok);
  return TqvFlow::Next;
}

enum PlayWord { kContinuous, kOnce, kPlayPause, kPlayStop, kDown, kUp, kPlayRandom, kMidi, kNext };

TqvFlow Play(TqvScriptCall& c) {
  if (!CanPlay(c)) return TqvFlow::Next;
  TDJManager& dj = DeeJay(c);
  const int word = c.Def->Variant;
  int song = 0;
  switch (word) {
    case kContinuous: dj.SetContinuous(true); break;
    case kOnce: dj.SetContinuous(false); break;
    case kPlayPause: dj.Pause(); break;
    case kPlayStop: dj.Stop(); break;
    case kDown:
    case kUp:
    case kPlayRandom:
    case kMidi:
      if (SongArg(c, song)) dj.AddRequest(song);
      if (word == kDown) dj.SetModeDown();
      if (word == kUp) dj.SetModeUp();
      if (word == kPlayRandom) dj.SetModeRandom();
      if (word == kMidi) dj.Play();
      break;
    default: {
      int index = -1;
      if (!SongArg(c, index) || index < 0 || index >= dj.MidiCount()) index = dj.NextMidiIndex();
      dj.PlayMidi(index);
      break;
    }
  }
  return TqvFlow::Next;
}

}  // namespace

void RegisterMusicCommands(TqvCommandTable& table) {
  table.Add("CountMidis", MusicCount, 4000, kMidis);
  table.Add("LoadMidiList", LoadMidiList, 4001);
  table.Add("CountSpeakers", MusicCount, 4100, kPlaced);
  table.Add("CountValidSpeakers", MusicCount, 4101, kValid);
  table.Add("LoadSpeakers", LoadSpeakers, 4110);
  table.Add("SaveSpeakers", SaveSpeakers, 4111);
  table.Add("PlayContinuous", Play, 4200, kContinuous);
  table.Add("PlayOnce", Play, 4201, kOnce);
  table.Add("PlayPause", Play, 4202, kPlayPause);
  table.Add("PlayStop", Play, 4203, kPlayStop);
  table.Add("PlayDown", Play, 4210, kDown);
  table.Add("PlayUp", Play, 4211, kUp);
  table.Add("PlayRandom", Play, 4212, kPlayRandom);
  table.Add("PlayMidi", Play, 4220, kMidi);
  table.Add("PlayNext", Play, 4224, kNext);
}

}  // namespace qv
