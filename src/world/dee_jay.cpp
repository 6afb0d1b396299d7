/*
 * Plays songs in a world by building objects whose create action names a sound URL; changing the
 * song means deleting each built speaker object and adding it anew. TDJManager holds the song
 * list, the request queue and the speakers, and TDJSpeaker turns one speaker into SDK object calls
 * with the clauses TObjectAction assembles. OpenWorld binds the manager to a world and its state
 * file; after that Tick waits for the running song's timeout, asks NextMidiIndex for a song and
 * hands it to PlayMidi. Song indexes count from 0 inside, while requests and shown texts count
 * from 1. CloseWorld saves the state before it lets the speakers go.
 */
#include "world/dee_jay.h"

#include <algorithm>
#include <unordered_map>

#include "core/dates.h"
#include "core/exceptions.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"
#include "platform/aw/aw.h"

namespace qv {

namespace {

// The lines "name=value" of a file by name (A..Z folded); the first line of a
// name counts. One pass, so a long file costs no more than its length.
class NameValues {
 public:
  explicit NameValues(const TStringList& lines) {
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string& line = lines[i];
      // Only the first '=' splits the line, so a value may hold more of them:
      // "MidiURL1=a.mid?id=3" gives the value "a.mid?id=3". The name is not trimmed.
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      values_.emplace(UpperCase(line.substr(0, eq)), line.substr(eq + 1));
    }
  }
  bool Has(const std::string& name) const { return values_.count(UpperCase(name)) != 0; }
  std::string Get(const std::string& name) const {
    auto it = values_.find(UpperCase(name));
    return it == values_.end() ? std::string() : it->second;
  }
  std::int32_t Int(const std::string& name, std::int32_t fallback) const {
    return Has(name) ? StrToIntDef(Trim(Get(name)), fallback) : fallback;
  }
  // "name=value" for a note: the value quoted and cut, as every outside text is shown.
  std::string Shown(const std::string& name) const { return name + "=" + QuotedForReport(Get(name)); }
  // Present with a value that is not an integer.
  bool NotInt(const std::string& name) const {
    // An empty value does not count as wrong here: callers then take their fallback without a
    // note.
    std::int32_t v = 0;
    return Has(name) && !Trim(Get(name)).empty() && !TryStrToInt(Trim(Get(name)), v);
  }

 private:
  std::unordered_map<std::string, std::string> values_;
};

// Blank texts are dropped, so an empty value in a speaker file adds no item and its clause stays
// away.
void AddItem(TStringList& items, const std::string& text) {
  std::string item = Trim(text);
  if (!item.empty()) items.Add(item);
}

std::string Clause(const char* word, const TStringList& items) {
  return items.Empty() ? std::string() : std::string(word) + JoinItems(items);
}

// a mod n in 0..n-1 (n > 0), without overflow for any int a.
int Wrap(std::int64_t a, int n) {
  // The % of C++ keeps the sign of a: -1 % 5 is -1, which becomes 4 after adding n.
  std::int64_t r = a % n;
  return static_cast<int>(r < 0 ? r + n : r);
}

}  // namespace

// ---- TObjectAction ---------------------------------------------------------------------------

void TObjectAction::AddCreateItem(const std::string& text) { AddItem(CreateItems, text); }
void TObjectAction::AddActivateItem(const std::string& text) { AddItem(ActivateItems, text); }
void TObjectAction::AddBumpItem(const std::string& text) { AddItem(BumpItems, text); }
void TObjectAction::AddAdoneItem(const std::string& text) { AddItem(AdoneItems, text); }

std::string TObjectAction::GetCreateClause(const std::string& soundUrl) const {
  if (soundUrl.empty()) return Clause("create ", CreateItems);
  std::string clause = "create sound " + soundUrl;
  if (!CreateItems.Empty()) clause += "," + JoinItems(CreateItems);
  return clause;
}

std::string TObjectAction::GetActivateClause() const { return Clause("activate ", ActivateItems); }
std::string TObjectAction::GetBumpClause() const { return Clause("bump ", BumpItems); }
std::string TObjectAction::GetAdoneClause() const { return Clause("adone ", AdoneItems); }
std::string TObjectAction::GetCreateItems() const { return JoinItems(CreateItems); }
std::string TObjectAction::GetActivateItems() const { return JoinItems(ActivateItems); }
std::string TObjectAction::GetBumpItems() const { return JoinItems(BumpItems); }
std::string TObjectAction::GetAdoneItems() const { return JoinItems(AdoneItems); }

// Joins the clauses that are not empty with ';', for example "create sound a.mid;bump noise b.wav"
// when there are no activate or adone items.
std::string TObjectAction::GetActionText(const std::string& soundUrl) const {
  std::string text;
  for (const std::string& clause : {GetCreateClause(soundUrl), GetActivateClause(), GetBumpClause(), GetAdoneClause()}) {
    if (clause.empty()) continue;
    if (!text.empty()) text += ';';
    text += clause;
  }
  return text;
}

// ---- TDJSpeaker ------------------------------------------------------------------------------

TDJSpeaker::TDJSpeaker() = default;
TDJSpeaker::~TDJSpeaker() = default;

// The object is named to the SDK by its number and its position, so both must still be those it
// was built with. The number is zeroed without waiting for the answer, and 0 means "not placed"
// everywhere here.
void TDJSpeaker::DeletePlaced(int instance) {
  aw_instance_set(instance);
  aw_int_set(AW_OBJECT_NUMBER, GetNumber());
  aw_int_set(AW_OBJECT_Z, GetNS());
  aw_int_set(AW_OBJECT_X, GetWE());
  aw_object_delete();
  // Its answer comes back to the bot like any other object result.
  SetNumber(0);
}

std::int32_t TDJSpeaker::PlaceObject(int instance, const std::string& songText, const std::string& soundUrl) {
  const std::string description =
      PCharMax255(GetDescription().empty() ? songText : GetDescription() + ". " + songText);
  const std::string action = PCharMax255(ObjectAction.GetActionText(soundUrl));
  // The old object has to go before the add: SetNumber below replaces the only number by which it
  // can be reached.
  if (GetNumber() != 0) DeletePlaced(instance);
  aw_instance_set(instance);
  aw_int_set(AW_OBJECT_Z, GetNS());
  aw_int_set(AW_OBJECT_X, GetWE());
  aw_int_set(AW_OBJECT_Y, GetAltitude());
  aw_int_set(AW_OBJECT_YAW, GetYaw());
  aw_string_set(AW_OBJECT_MODEL, GetModel().c_str());
  aw_string_set(AW_OBJECT_DESCRIPTION, description.c_str());
  aw_string_set(AW_OBJECT_ACTION, action.c_str());
  aw_object_add();
  SetNumber(aw_int(AW_OBJECT_NUMBER));
  return GetNumber();
}

bool TDJSpeaker::DeleteObject(int instance) {
  if (GetNumber() == 0) return false;
  DeletePlaced(instance);
  return true;
}

// ---- TDJManager ------------------------------------------------------------------------------

TDJManager::TDJManager(int ownerTag) : ownerTag_(ownerTag) {}
TDJManager::~TDJManager() = default;

void TDJManager::Changed() {
  // Every change that can set the music going passes here.
  wake_();
  if (OnChange) OnChange(ownerTag_);
}

// StepDeeJay stops ticking once this is true. A song that is still running out (state 1) or
// waiting for its timeout (state 2) is not idle, because Tick must see the timeout pass.
bool TDJManager::Idle() const { return !active_ || names_.empty() || speakers_.empty() || playState_ == 0; }

void TDJManager::Note(const std::string& text) const {
  if (OnNote) OnNote(text);
}

// The four lists run in parallel by song index and must be cleared and filled together. The
// request queue and the shuffle order refer to the same songs, so callers clear them as well.
void TDJManager::ClearSongs() {
  names_.clear();
  categories_.clear();
  urls_.clear();
  playTimes_.clear();
}

std::string TDJManager::GetMidiName(int index) const {
  return index >= 0 && index < MidiCount() ? names_[static_cast<std::size_t>(index)] : std::string();
}

std::string TDJManager::GetMidiUrl(int index) const {
  return index >= 0 && index < MidiCount() ? urls_[static_cast<std::size_t>(index)] : std::string();
}

// An index out of range gives 0, which PlayMidi treats like a missing time and replaces with the
// default.
int TDJManager::GetPlayTime(int index) const {
  return index >= 0 && index < MidiCount() ? playTimes_[static_cast<std::size_t>(index)] : 0;
}

// The manager keeps ownership: the pointer is good only until the speakers are freed, which
// CloseWorld and every applied speaker file do.
TDJSpeaker* TDJManager::Speaker(int index) const {
  return index >= 0 && index < SpeakerCount() ? speakers_[static_cast<std::size_t>(index)].get() : nullptr;
}

int TDJManager::ValidSpeakerCount() const {
  return static_cast<int>(
      std::count_if(speakers_.begin(), speakers_.end(), [](const auto& s) { return s->Buildable(); }));
}

int TDJManager::PlacedSpeakerCount() const {
  return static_cast<int>(
      std::count_if(speakers_.begin(), speakers_.end(), [](const auto& s) { return s->GetNumber() != 0; }));
}

// Gives the form "3,1,7", which ApplySpeakerLines splits again on loading.
std::string TDJManager::RequestsText() const {
  std::string text;
  for (std::size_t i = 0; i < requests_.size(); ++i) text += (i > 0 ? "," : "") + IntToStr(requests_[i]);
  return text;
}

// ---- binding ---------------------------------------------------------------------------------

int TDJManager::OpenWorld(const std::string& universe, const std::string& world, std::int32_t ownerCitizen,
                          const std::string& stateFile) {
  // A world still open is closed first, so that its speakers are saved to its own file before
  // stateFile_ is replaced.
  CloseWorld();
  universe_ = universe;
  world_ = world;
  ownerCitizen_ = ownerCitizen;
  stateFile_ = stateFile;
  stateFileUnreadable_ = false;
  // Must be set before LoadSpeakers, which refuses to work while the manager is inactive.
  active_ = true;
  LoadSpeakers();
  Changed();
  return 1;
}

bool TDJManager::CloseWorld() {
  if (!active_) return false;
  // Saving needs active_, stateFile_ and the speakers, so it comes before all three are dropped.
  // The built objects stay in the world; their numbers in the file let the next OpenWorld take
  // them up again.
  SaveSpeakers();
  stateFile_.clear();
  FreeSpeakers();
  active_ = false;
  Changed();
  return true;
}

void TDJManager::Tick(int instance, const std::string& universe, const std::string& world) {
  instance_ = instance;
  if (!active_ || names_.empty() || speakers_.empty()) return;
  // In another world the music stands still: state and timeout are kept, and nothing is built
  // there.
  if (!SameText(universe, universe_) || !SameText(world, world_)) return;
  // A timeout of 0 lies in the past, so a state of 2 with no song begun starts one on the next
  // tick.
  if (LocalNow() <= timeout_ || playState_ == 0) return;
  // State 1 lets the current song run out and then only stops; the speakers are not rebuilt. State
  // 2 goes on to the next song, or to silence when NextMidiIndex returns -1.
  if (playState_ == 1) {
    playState_ = 0;
    timeout_ = 0;
    Changed();
  } else if (playState_ == 2) {
    PlayMidi(NextMidiIndex());
  }
}

// ---- files -----------------------------------------------------------------------------------

bool TDJManager::LoadMidiList(const std::string& file, std::string* problem) {
  if (problem != nullptr) problem->clear();
  // A file that is not there leaves the loaded songs alone and sets no problem text; one that
  // cannot be read, below, empties the list and says why.
  if (file.empty() || !FileExists(file) || DirectoryExists(file)) return false;
  std::string text, why;
  if (!ReadTextFile(file, text, &why)) {
    ClearSongs();
    requests_.clear();
    order_.Clear();
    Changed();
    if (problem != nullptr) *problem = why;
    return false;
  }
  TStringList lines;
  lines.SetText(text);
  return LoadMidiLines(file, lines);
}

bool TDJManager::LoadMidiLines(const std::string& file, const TStringList& lines) {
  ClearSongs();
  requests_.clear();
  order_.Clear();
  const NameValues values(lines);
  title_ = values.Get("MidiCollectionTitle");
  silenceUrl_ = values.Get("MidiSilenceURL");
  const std::int32_t count = values.Int("MidiCount", 0);
  if (values.NotInt("MidiCount")) Note(file + ": " + values.Shown("MidiCount") + " is not a number; 0 taken");
  // A negative count passes through and simply means that the loop below does not run.
  const std::int32_t read = std::min<std::int32_t>(count, kMaxMidis);
  int badTimes = 0, missing = 0, firstMissing = 0;
  std::string firstBad;
  for (std::int32_t n = 1; n <= read; ++n) {
    const std::string k = IntToStr(n);
    // An entry the file does not hold would be a song without name or URL.
    if (!values.Has("MidiState" + k) && !values.Has("MidiName" + k) && !values.Has("MidiCat" + k) &&
        !values.Has("MidiPlay" + k) && !values.Has("MidiURL" + k)) {
      if (missing++ == 0) firstMissing = n;
      continue;
    }
    // Entries with state 1 are left out and the later ones move up: if entry 2 of 3 has it, entry
    // 3 gets index 1 and is shown and requested as song 2.
    if (values.Int("MidiState" + k, 0) == 1) continue;
    names_.push_back(values.Get("MidiName" + k));
    categories_.push_back(values.Get("MidiCat" + k));
    playTimes_.push_back(values.Int("MidiPlay" + k, 0));
    urls_.push_back(values.Get("MidiURL" + k));
    if (values.NotInt("MidiPlay" + k) && badTimes++ == 0) firstBad = values.Shown("MidiPlay" + k);
  }
  // One line for the count and one for all play times: a long list must not flood the log.
  std::string countNote;
  if (count > kMaxMidis)
    countNote = Format("MidiCount %d is more than %d; only the first %d entries are read", count, kMaxMidis,
                       kMaxMidis);
  // With a count of 50, entries 12, 20 and 31 absent and none switched off, the note reads
  // "MidiCount 50, but 3 entries are missing (the first: 12); songs taken: 47".
  if (missing > 0)
    countNote += (countNote.empty() ? Format("MidiCount %d, but %d entries are missing", count, missing)
                                    : Format(", and %d of them are missing", missing)) +
                 Format(" (the first: %d); songs taken: %d", firstMissing, MidiCount());
  if (!countNote.empty()) Note(file + ": " + countNote);
  if (badTimes > 0)
    Note(Format("%s: %d play times are not numbers (the first: %s); 0 taken, which plays %d seconds", file,
                badTimes, firstBad, kDefaultPlayTime));
  // The shuffle order holds every song index once, as text. shufflePosition_ is not reset;
  // NextMidiIndex wraps it into the new count, so 40 with 10 songs goes on at 1.
  for (int i = 0; i < MidiCount(); ++i) order_.Add(IntToStr(i));
  ShuffleStrings(order_);
  Changed();
  return MidiCount() > 0;
}

bool TDJManager::LoadSpeakers() {
  if (!active_) return false;
  // customFile_ is set only during a call of LoadSpeakersFrom and its like; otherwise the world's
  // own state file is meant.
  const bool custom = !customFile_.empty();
  const std::string file = custom ? customFile_ : stateFile_;
  if (file.empty() || !FileExists(file)) return false;
  TStringList lines;
  try {
    lines.LoadFromFile(file);
  } catch (const EInOutError& e) {  // running out of memory is not a file trouble: it passes
    // Makes SaveSpeakers refuse this file until the next OpenWorld. Without it, closing the world
    // would write an empty speaker list over contents that merely could not be read.
    if (!custom) stateFileUnreadable_ = true;
    Note("cannot read the speaker state file " + file + " (" + e.what() + ")" +
         (custom ? "" : "; it is left as it is"));
    return false;
  }
  return ApplySpeakerLines(file, lines);
}

bool TDJManager::ApplySpeakerLines(const std::string& file, const TStringList& lines) {
  // The speakers held so far are replaced, not added to, and their objects in the world are not
  // deleted.
  FreeSpeakers();
  const NameValues values(lines);
  const std::string timeoutText = Trim(values.Get("MidiTimeout"));
  double timeout = 0;
  const bool timeoutRead = TryStrToFloat(timeoutText, timeout);
  timeout_ = timeoutRead ? timeout : 0;
  if (!timeoutRead && !timeoutText.empty())
    Note(file + ": MidiTimeout=" + QuotedForReport(timeoutText) + " is not a number; 0 taken");
  // An index from 0, with -1 for no song.
  current_ = values.Int("CurrentMidi", -1);
  if (values.NotInt("CurrentMidi")) Note(file + ": " + values.Shown("CurrentMidi") + " is not a number; -1 taken");
  playPosition_ = current_;
  auto state = [&](const char* key) {
    std::int32_t v = values.Int(key, 0);
    if (v >= 0 && v <= 2) return static_cast<int>(v);
    Note(Format("%s: %s=%d is not 0, 1 or 2; 0 is taken", file, key, v));
    return 0;
  };
  playState_ = state("PlayState");
  playMode_ = state("PlayMode");
  // Anything but 0 means on, and so does a missing or unreadable value, through the fallback of
  // -1.
  continuous_ = values.Int("Continuous", -1) != 0;
  requests_.clear();
  for (const std::string& item : SplitTrimmedPieces(values.Get("Requests"), ',')) {
    std::int32_t number = 0;
    // Unusable entries are skipped without a note. The upper end is not tested here; NextMidiIndex
    // drops a number beyond the song list when its turn comes.
    if (!TryStrToInt(item, number) || number < 1) continue;
    if (static_cast<int>(requests_.size()) >= kMaxRequests) {
      Note(Format("%s: more than %d requests; the rest are left out", file, kMaxRequests));
      break;
    }
    requests_.push_back(number);
  }
  std::int32_t count = values.Int("SpeakerCount", 0);
  if (count > kMaxSpeakers) {
    Note(Format("%s: SpeakerCount %d is more than %d; only the first %d speakers are read", file, count,
                kMaxSpeakers, kMaxSpeakers));
    count = kMaxSpeakers;
  }
  int unreadPlaces = 0;
  std::string firstUnread;
  for (std::int32_t n = 1; n <= count; ++n) {
    const std::string key = "Speaker" + IntToStr(n);
    auto speaker = std::make_unique<TDJSpeaker>();
    speaker->SetOwner(ownerCitizen_);
    speaker->SetModel(values.Get(key + "Model"));
    // An empty value leaves the speaker where the reader's zeros put it, as
    // it always has; a damaged one would put it at 0,0 without a word.
    const std::string written = values.Get(key + "Location");
    std::string place = written;
    const TqvCoordsReading reading = speaker->ParseCoords(place);
    if (!Trim(written).empty() && !reading.Complete()) {
      // BuildSpeakerLines writes this text back in place of coordinates, so a save does not
      // destroy what the file said.
      speaker->UnreadLocation = written;
      if (unreadPlaces++ == 0)
        firstUnread = key + "Location (" +
                      (reading.skipped.empty() ? std::string("no position")
                                               : QuotedForReport(reading.skipped) + " not read") +
                      ")";
    }
    // Several items saved in one line come back as a single item.
    speaker->ObjectAction.AddCreateItem(values.Get(key + "Create"));
    speaker->ObjectAction.AddActivateItem(values.Get(key + "Activate"));
    speaker->ObjectAction.AddBumpItem(values.Get(key + "Bump"));
    speaker->ObjectAction.AddAdoneItem(values.Get(key + "Adone"));
    // Last: every other setter forgets the number.
    speaker->SetNumber(values.Int(key + "Number", 0));
    if (values.NotInt(key + "Number"))
      Note(file + ": " + values.Shown(key + "Number") + " is not a number; 0 taken (not placed)");
    speakers_.push_back(std::move(speaker));
  }
  // One line for all of them: a file of a hundred must not flood the log.
  if (unreadPlaces == 1)
    Note(file + ": 1 speaker location does not read: " + firstUnread +
         "; that speaker is not built, and the file keeps its text");
  else if (unreadPlaces > 1)
    Note(Format("%s: %d speaker locations do not read (the first: %s); those speakers are not built, and the file "
                "keeps their text",
                file, unreadPlaces, firstUnread));
  // Without a placed or a buildable speaker no song can be sounding, so a request for the saved
  // one need not wait. playPosition_ keeps the saved place: with CurrentMidi=4 and more than five
  // songs, mode 1 goes on with index 5.
  if (PlacedSpeakerCount() == 0 || ValidSpeakerCount() == 0) current_ = -1;
  Changed();
  return true;
}

bool TDJManager::SaveSpeakers() {
  if (!active_) return false;
  const bool custom = !customFile_.empty();
  const std::string file = custom ? customFile_ : stateFile_;
  if (file.empty()) return false;
  if (!custom && stateFileUnreadable_) {
    Note("the speaker state file " + file + " could not be read and is not written over");
    return false;
  }
  TStringList lines;
  // The lines are complete before the file is touched.
  BuildSpeakerLines(custom, lines);
  try {
    lines.SaveToFile(file);
  } catch (const EInOutError&) {
    Note("cannot write the speaker state file " + file);
    return false;
  }
  return true;
}

void TDJManager::BuildSpeakerLines(bool custom, TStringList& lines) const {
  if (custom) {
    // A template that starts stopped.
    for (const char* line : {"MidiTimeout=0", "CurrentMidi=-1", "PlayState=0", "PlayMode=0", "Continuous=-1",
                             "Requests="})
      lines.Add(line);
  } else {
    // An absolute local time in days, not a remaining time: if it has passed by the time the file
    // is loaded, the next song is due at once.
    lines.Add("MidiTimeout=" + FloatToStr(timeout_));
    lines.Add("CurrentMidi=" + IntToStr(current_));
    lines.Add("PlayState=" + IntToStr(playState_));
    lines.Add("PlayMode=" + IntToStr(playMode_));
    lines.Add(std::string("Continuous=") + (continuous_ ? "-1" : "0"));
    lines.Add("Requests=" + RequestsText());
  }
  lines.Add("SpeakerCount=" + IntToStr(SpeakerCount()));
  for (int i = 0; i < SpeakerCount(); ++i) {
    const TDJSpeaker& s = *speakers_[static_cast<std::size_t>(i)];
    const std::string key = "Speaker" + IntToStr(i + 1);
    lines.Add(key + "Model=" + s.GetModel());
    lines.Add(key + "Location=" + (s.UnreadLocation.empty() ? s.FormatCoords() : s.UnreadLocation));
    // Object numbers belong to the objects of this world. With 0, speakers loaded from a template
    // never try to delete an object they did not build.
    lines.Add(key + "Number=" + IntToStr(custom ? 0 : s.GetNumber()));
    lines.Add(key + "Create=" + s.ObjectAction.GetCreateItems());
    lines.Add(key + "Activate=" + s.ObjectAction.GetActivateItems());
    lines.Add(key + "Bump=" + s.ObjectAction.GetBumpItems());
    lines.Add(key + "Adone=" + s.ObjectAction.GetAdoneItems());
  }
}

bool TDJManager::LoadSpeakersFrom(const std::string& file) {
  customFile_ = file;
  bool loaded = LoadSpeakers();
  // Must be cleared again, or CloseWorld would save to this file instead of the world's own.
  customFile_.clear();
  return loaded;
}

bool TDJManager::SaveSpeakersTo(const std::string& file) {
  customFile_ = file;
  bool saved = SaveSpeakers();
  customFile_.clear();
  return saved;
}

// The file is not opened: the lines are already in memory, and the name serves the notes.
bool TDJManager::LoadSpeakersFromLines(const std::string& file, const TStringList& lines) {
  if (!active_ || file.empty()) return false;
  customFile_ = file;
  const bool loaded = ApplySpeakerLines(file, lines);
  customFile_.clear();
  return loaded;
}

// Gives the lines SaveSpeakersTo would write, without touching a file.
bool TDJManager::CustomSpeakerLines(TStringList& lines) const {
  if (!active_) return false;
  lines.Clear();
  BuildSpeakerLines(true, lines);
  return true;
}

// ---- playing ---------------------------------------------------------------------------------

bool TDJManager::PlayMidi(int index) {
  if (speakers_.empty()) return false;
  // Any index outside the list, usually -1, means silence: the speakers are rebuilt with the
  // silence URL and an empty song text.
  const bool song = index >= 0 && index < MidiCount();
  const std::string songText = song ? "midi " + IntToStr(index + 1) + ": " + GetMidiName(index) : std::string();
  const std::string url = song ? GetMidiUrl(index) : silenceUrl_;
  bool built = false;
  for (const auto& speaker : speakers_) {
    if (!speaker->Buildable()) continue;
    speaker->PlaceObject(instance_, songText, url);
    built = true;
  }
  if (!built) {
    // Nothing could be built, so the music stops; left at 2, the state would make Tick try again
    // each time the timeout is past.
    playState_ = 0;
  } else if (url != silenceUrl_) {
    playState_ = 2;
    current_ = index;
    // A requested song does not move the place in the list: if song index 3 is followed by a
    // request for 10, mode 1 continues with 4.
    if (!fromRequest_) playPosition_ = index;
    const int seconds = GetPlayTime(index) > 0 ? GetPlayTime(index) : kDefaultPlayTime;
    // Times are in days: 180 seconds of play and a gap of 5 put the timeout 185/86400 of a day
    // ahead.
    timeout_ = LocalNow() + gap_ + seconds / 86400.0;
  } else {
    playState_ = 0;
    timeout_ = 0;
  }
  Changed();
  return built;
}

int TDJManager::TakeRequest() {
  if (requests_.empty()) return -1;
  const int number = requests_.front();
  // The song playing is asked for again: the request waits until another has played.
  if (static_cast<std::int64_t>(number) == static_cast<std::int64_t>(current_) + 1) return -1;
  // Taken off the queue even if the number turns out to be beyond the list, so a stale request
  // cannot block those behind it.
  requests_.erase(requests_.begin());
  return number - 1;
}

// Requests come first, even when continuous play is off; then the play mode decides: 0 shuffled, 1
// forward, 2 backward. The result of -1 makes PlayMidi fall silent. The positions move on with the
// call, so it is not a mere look ahead.
int TDJManager::NextMidiIndex() {
  const int count = MidiCount();
  if (count == 0) return -1;
  const int request = TakeRequest();
  fromRequest_ = false;
  if (request >= 0 && request < count) {
    fromRequest_ = true;
    return request;
  }
  if (!continuous_) return -1;
  // Each loop meets another song within count + 1 steps; the cap only guards
  // against a state no file or command can make.
  const int cap = 2 * count + 2;
  int steps = 0;
  switch (playMode_) {
    case 0: {
      int result;
      do {
        // Coming round to 0 means the whole order has been dealt, and it is shuffled anew. The new
        // order may begin with the song just played, which the loop then passes over.
        shufflePosition_ = Wrap(static_cast<std::int64_t>(shufflePosition_) + 1, count);
        if (shufflePosition_ == 0) ShuffleStrings(order_);
        result = shufflePosition_ < order_.Count() ? StrToIntDef(order_[shufflePosition_], -1) : -1;
      } while (result == current_ && count > 1 && ++steps < cap);
      return result;
    }
    case 1:
      // From -1 this begins at index 0. The count > 1 test lets a single song repeat instead of
      // looping in search of another.
      do {
        playPosition_ = Wrap(static_cast<std::int64_t>(playPosition_) + 1, count);
      } while (playPosition_ == current_ && count > 1 && ++steps < cap);
      return playPosition_;
    case 2:
      do {
        // Adding count first turns the step back from 0 into the last song: with 5 songs, 5 + 0 -
        // 1 is 4.
        playPosition_ = Wrap(static_cast<std::int64_t>(count) + playPosition_ - 1, count);
      } while (playPosition_ == current_ && count > 1 && ++steps < cap);
      return playPosition_;
    default:
      return -1;
  }
}

bool TDJManager::AddRequest(int number) {
  if (number < 1 || number > MidiCount()) return false;
  if (static_cast<int>(requests_.size()) >= kMaxRequests) {
    // Visitors' requests keep coming while it is full: once is enough.
    if (!requestsFullNoted_)
      Note(Format("the song request queue is full (%d); song %d was not queued, nor is any other until a song "
                  "has played",
                  kMaxRequests, number));
    // Keeps the note to one per full spell; the next request accepted clears it.
    requestsFullNoted_ = true;
    return false;
  }
  requestsFullNoted_ = false;
  requests_.push_back(number);
  Changed();
  return true;
}

void TDJManager::SetPlayState(int state) {
  // Running out (1) makes sense only while something plays, so it is ignored when stopped. Setting
  // 2 starts nothing by itself: Tick does so once the timeout has passed.
  if (state == playState_ || (state == 1 && playState_ == 0)) return;
  playState_ = state;
  Changed();
}

void TDJManager::SetPlayMode(int mode) {
  if (mode == playMode_) return;
  playMode_ = mode;
  // Forward and backward play go on from the current song, which may have been a shuffled or
  // requested one.
  if (mode == 1 || mode == 2) playPosition_ = current_;
  Changed();
}

void TDJManager::SetContinuous(bool on) {
  if (on == continuous_) return;
  continuous_ = on;
  Changed();
}

void TDJManager::SetGapSeconds(int seconds) {
  // Kept as a part of a day, like the timeout: 30 seconds are 30/86400. The timeout of the song
  // already playing is not changed.
  gap_ = std::clamp(seconds, 0, 60) / 86400.0;
  Changed();
}

void TDJManager::Pause() {
  // With speakers this already leaves the state at 0, so the call below changes nothing; without
  // any it returns early, and a playing state becomes 1.
  PlayMidi(-1);
  SetPlayState(1);
}

bool TDJManager::RemoveSpeakerObjects() {
  bool deleted = false;
  for (const auto& speaker : speakers_)
    // An object whose place does not read cannot be found by its cell: its number stays for the file.
    if (speaker->Buildable() && speaker->DeleteObject(instance_)) deleted = true;
  SetPlayState(1);
  // Needed besides SetPlayState, which returns without reporting when the state stays the same,
  // although object numbers may have changed.
  Changed();
  return deleted;
}

// Forgets the speakers only; objects they built stay in the world.
void TDJManager::FreeSpeakers() { speakers_.clear(); }

}  // namespace qv
