// Music through speaker objects. TDJManager (one per bot, the "dee-jay")
// holds the bot's MIDI collection, a request queue, the speakers of the
// current world and the play state; to change the song it deletes each
// speaker object and builds it again with the new sound URL and a
// description naming the song. TDJSpeaker is one speaker, TObjectAction the
// other clauses of its action. The speakers of a world and the play state
// live in a per-world state file, so the next visit finds the speaker objects
// again by their numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/string_list.h"
#include "core/tick_work.h"
#include "world/rwx.h"

namespace qv {

// The clauses of a speaker's action besides its sound: create, activate, bump
// and adone items.
class TObjectAction : public TObject {
 public:
  // Trimmed; an empty item is ignored.
  void AddCreateItem(const std::string& text);
  void AddActivateItem(const std::string& text);
  void AddBumpItem(const std::string& text);
  void AddAdoneItem(const std::string& text);

  // The clauses that are not empty, joined by ";" (create, activate, bump, adone).
  std::string GetActionText(const std::string& soundUrl) const;
  // "create sound <URL>" and ",<items>" when there are any; without a URL
  // "create <items>", or nothing without items.
  std::string GetCreateClause(const std::string& soundUrl) const;
  std::string GetActivateClause() const;
  std::string GetBumpClause() const;
  std::string GetAdoneClause() const;
  // The items of a clause joined by "," (the clause without its first word;
  // the create items without the sound).
  std::string GetCreateItems() const;
  std::string GetActivateItems() const;
  std::string GetBumpItems() const;
  std::string GetAdoneItems() const;

  TStringList CreateItems, ActivateItems, BumpItems, AdoneItems;
};

// One speaker: a world object (number 0 = not placed) with its action clauses.
class TDJSpeaker : public TqvRWX {
 public:
  TDJSpeaker();
  ~TDJSpeaker() override;

  // Has a model and a place that read: only such a speaker is built.
  bool Buildable() const { return !GetModel().empty() && UnreadLocation.empty(); }

  // Deletes the placed object, then builds the speaker anew with the song's
  // description and action; the new object number (also kept).
  std::int32_t PlaceObject(int instance, const std::string& songText, const std::string& soundUrl);
  // Deletes the placed object; false when it was not placed.
  bool DeleteObject(int instance);

  TObjectAction ObjectAction;
  // The location text of a file when it did not read, kept to be written
  // back as it stands; the speaker's own place is then no real one.
  std::string UnreadLocation;

 private:
  void DeletePlaced(int instance);
};

// Change event: (owner tag).
using TqvOnDJChange = std::function<void(int)>;

class TDJManager : public TObject {
 public:
  // What is read of files at most; beyond that the rest is left out with a note.
  static constexpr int kMaxMidis = 10000;
  static constexpr int kMaxSpeakers = 100;
  // Requests queued at most (the queue is fed by chat and scripts).
  static constexpr int kMaxRequests = 1000;
  // Seconds a song lasts whose play time is not above 0.
  static constexpr int kDefaultPlayTime = 200;

  explicit TDJManager(int ownerTag);
  ~TDJManager() override;
  TDJManager(const TDJManager&) = delete;
  TDJManager& operator=(const TDJManager&) = delete;

  // ---- binding to a world
  // Closes the world bound before, binds this one and loads its state file; 1.
  int OpenWorld(const std::string& universe, const std::string& world, std::int32_t ownerCitizen,
                const std::string& stateFile);
  // Saves the state, forgets the file and frees the speakers (their objects
  // stay in the world); whether a world was bound.
  bool CloseWorld();
  // The music step of the bot's tick: when the song's time is up in the bound
  // world, the next song plays (or a stopping play state ends).
  void Tick(int instance, const std::string& universe, const std::string& world);
  // Nothing for Tick to do until a change wakes the owner's tick (SetTickWake).
  bool Idle() const;
  void SetTickWake(TqvTickWake wake) { wake_ = wake; }

  // ---- files
  // The MIDI collection; whether at least one song was loaded. A missing
  // file changes nothing; a file that cannot be read empties the songs and
  // gives why in `problem`, for the caller to say.
  bool LoadMidiList(const std::string& file, std::string* problem = nullptr);
  // The state file (the custom one while set), when bound and the file exists.
  bool LoadSpeakers();
  // The state (a stopped template in the custom form); whether it was written.
  bool SaveSpeakers();
  bool LoadSpeakersFrom(const std::string& file);
  bool SaveSpeakersTo(const std::string& file);
  // The same for lines the caller read or writes itself (a file a script or
  // a chat line names, reached through its folder as judged); `file` names it
  // in notes. LoadMidiLines is LoadMidiList once the file was read.
  bool LoadMidiLines(const std::string& file, const TStringList& lines);
  bool LoadSpeakersFromLines(const std::string& file, const TStringList& lines);
  // What SaveSpeakersTo writes; false when not bound.
  bool CustomSpeakerLines(TStringList& lines) const;

  // ---- playing
  // Rebuilds every speaker with a model for the song (or the silence, for an
  // index out of range); whether a speaker was built.
  bool PlayMidi(int index);
  // The song to play next: a request, or by the play mode; -1 for none.
  int NextMidiIndex();
  // Queues a song number (1-based); false when out of range or the queue is full.
  bool AddRequest(int number);
  // The index of the first request, taken from the queue; -1 when empty or
  // when it names the song playing (it then waits at the head).
  int TakeRequest();
  void SetPlayState(int state);
  void SetPlayMode(int mode);
  void SetModeRandom() { SetPlayMode(0); }
  void SetModeDown() { SetPlayMode(1); }
  void SetModeUp() { SetPlayMode(2); }
  void SetContinuous(bool on);
  // Clamped to 0..60.
  void SetGapSeconds(int seconds);
  void Play() { SetPlayState(2); }
  void Pause();
  bool Stop() { return RemoveSpeakerObjects(); }
  // Deletes every speaker with a model from the world, then stopping.
  bool RemoveSpeakerObjects();
  void FreeSpeakers();

  // ---- state
  int MidiCount() const { return static_cast<int>(names_.size()); }
  std::string GetMidiName(int index) const;
  std::string GetMidiUrl(int index) const;
  int GetPlayTime(int index) const;
  int SpeakerCount() const { return static_cast<int>(speakers_.size()); }
  TDJSpeaker* Speaker(int index) const;
  int ValidSpeakerCount() const;
  int PlacedSpeakerCount() const;
  bool IsActive() const { return active_; }
  int CurrentMidi() const { return current_; }
  int PlayState() const { return playState_; }
  int PlayMode() const { return playMode_; }
  bool IsContinuous() const { return continuous_; }
  TDateTime Timeout() const { return timeout_; }  // local clock, 0 = none
  double GapDays() const { return gap_; }
  const std::string& Title() const { return title_; }
  const std::string& SilenceUrl() const { return silenceUrl_; }
  const std::string& StateFile() const { return stateFile_; }
  const std::string& CustomFile() const { return customFile_; }
  std::string RequestsText() const;
  int OwnerTag() const { return ownerTag_; }

  TqvOnDJChange OnChange;
  // What was wrong with a file, as one line.
  std::function<void(const std::string&)> OnNote;

 private:
  void Changed();
  void Note(const std::string& text) const;
  void ClearSongs();
  // The speakers and play state the lines hold take the place of the present ones.
  bool ApplySpeakerLines(const std::string& file, const TStringList& lines);
  // The lines of a state file, or of a custom file (a template that starts stopped).
  void BuildSpeakerLines(bool custom, TStringList& lines) const;

  int ownerTag_;
  // The collection, one entry per song.
  std::string title_, silenceUrl_;
  std::vector<std::string> names_, categories_, urls_;
  std::vector<int> playTimes_;
  TStringList order_;            // song indexes as text, shuffled
  std::vector<int> requests_;    // song numbers, 1-based
  // A full queue was said; said again only after a request found room.
  bool requestsFullNoted_ = false;
  std::vector<std::unique_ptr<TDJSpeaker>> speakers_;
  // The binding.
  bool active_ = false;
  std::string universe_, world_;
  std::int32_t ownerCitizen_ = 0;
  std::string stateFile_, customFile_;
  // The bound file exists but could not be read: it is never written over.
  bool stateFileUnreadable_ = false;
  // Playing.
  int instance_ = 0;
  int current_ = -1;
  int playPosition_ = 0;
  int shufflePosition_ = 0;
  bool fromRequest_ = false;
  int playState_ = 0;  // 0 stopped, 1 stopping, 2 playing
  int playMode_ = 0;   // 0 random, 1 down, 2 up
  bool continuous_ = true;
  double gap_ = 5.0 / 86400.0;
  TDateTime timeout_ = 0;
  TqvTickWake wake_;
};

}  // namespace qv
