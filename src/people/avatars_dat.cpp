/*
 * Turns the text of avatar definitions into two lists of blocks, ordinary and special, and answers
 * lookups between numbers and names from them. LoadFromFile reads the file and hands its text to
 * LoadFromText, which empties both lists, puts in the special placeholders and then parses line by
 * line. An ordinary avatar's number is its index and a special one's is 251 plus its index, so
 * lookups by number go straight to the entry. The flag given to SetLoadedWatch follows the
 * ordinary list alone.
 */
#include "people/avatars_dat.h"

#include <cerrno>
#include <exception>
#include <memory>

#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"

namespace qv {

namespace {

// Numbers from callers reach this unchecked, so an index below 0 or past the end gives nullptr.
TqvAvatarUnit* UnitAt(const TqvOList& list, int index) {
  if (index < 0 || index >= list.Count()) return nullptr;
  return list.ObjectAs<TqvAvatarUnit>(index);
}

// Blocks of a file that count for nothing, reported once per load.
struct Dropped {
  int unnamed = 0;
  int afterSpecial = 0;
  int beyondLimit = 0;
  int extraSpecial = 0;
  int extraGestures = 0;
  bool unclosed = false;
};

}  // namespace

TqvAvatarsDat::~TqvAvatarsDat() {
  // Written through the owner's pointer, so the flag must outlive this object or the watch be
  // taken off first with SetLoadedWatch(nullptr).
  if (loadedWatch_) *loadedWatch_ = false;
}

void TqvAvatarsDat::SetLoadedWatch(bool* loaded) {
  loadedWatch_ = loaded;
  NoteLoaded();
}

void TqvAvatarsDat::FreeAll() {
  Avatars.Clear();
  Specials.Clear();
  NoteLoaded();
}

void TqvAvatarsDat::NoteLoaded() const {
  if (loadedWatch_) *loadedWatch_ = IsLoaded();
}

void TqvAvatarsDat::Log(const std::string& text) const {
  if (OnLog) OnLog(text);
}

int TqvAvatarsDat::LoadFromFile(const std::string& fileName) {
  std::string path = ResolvePathCase(NativePath(fileName));
  if (!FileExists(path)) {
    // A missing file is loaded as empty text: old avatars go, the five placeholders stay, and only
    // the -1 tells it from an empty file's 0.
    LoadFromText(fileName, "");
    return -1;
  }
  std::string text, problem;
  int error = 0;
  if (!ReadTextFile(path, text, &problem, kMaxFileBytes, &error)) {
    FreeAll();
    fileName_ = fileName;
    Log("Avatar definitions " + fileName + (error == EILSEQ || error == EFBIG ? " " + problem : " cannot be read"));
    return -2;
  }
  return LoadFromText(fileName, text);
}

int TqvAvatarsDat::LoadFromText(const std::string& fileName, const std::string& text) {
  FreeAll();
  // All five positions are filled before parsing, since a special block later replaces the entry
  // at its position with Put. Position 0 is "Special1" with number 251, position 4 "Special5" with
  // 255.
  for (int i = 1; i <= kSpecialCount; ++i) {
    auto placeholder = std::make_unique<TqvAvatarUnit>();
    placeholder->Name = Format("Special%d", i);
    placeholder->AvatarNumber = kFirstSpecial + i - 1;
    // Copied first: after release() the pointer is null and its Name out of reach.
    std::string name = placeholder->Name;
    Specials.AddObject(name, placeholder.release());
  }
  fileName_ = fileName;
  if (text.empty()) return Avatars.Count();
  try {
    TStringList lines;
    lines.SetText(text);
    std::unique_ptr<TqvAvatarUnit> unit;
    bool special = false;
    // Set when a special block opens and not reset during the load, so even one dropped for lack
    // of a name ends the ordinary avatars.
    bool specialOpened = false;
    int specialsTaken = 0;
    Dropped dropped;
    for (int n = 0; n < lines.Count(); ++n) {
      std::string line = Trim(lines[n]);
      if (line.empty() || line[0] == '#') continue;
      if (!unit) {
        if (SameText(line, "avatar") || SameText(line, "special")) {
          unit = std::make_unique<TqvAvatarUnit>();
          special = SameText(line, "special");
          if (special) specialOpened = true;
        }
        continue;
      }
      if (unit->Section == 0) {
        if (SameText(line, "beginimp")) {
          unit->Section = 1;
        } else if (SameText(line, "beginexp")) {
          unit->Section = 2;
        } else if (SameText(line, "endavatar")) {
          if (unit->Name.empty()) {
            ++dropped.unnamed;
          } else if (special) {
            if (specialsTaken < kSpecialCount) {
              // Blocks take the placeholders in file order: the third named special block gets
              // position 2 and number 253.
              int position = specialsTaken++;
              unit->AvatarNumber = kFirstSpecial + position;
              Specials.Put(position, unit->Name);
              Specials.PutObject(position, unit.release());
            } else {
              ++dropped.extraSpecial;
            }
          } else if (specialOpened) {
            ++dropped.afterSpecial;
          } else if (Avatars.Count() >= kMaxOrdinary) {
            ++dropped.beyondLimit;
          } else {
            // The count before adding is the index it gets. At most 251 are kept, so the last
            // number is 250, just below the specials.
            unit->AvatarNumber = Avatars.Count();
            std::string name = unit->Name;
            Avatars.AddObject(name, unit.release());
          }
          // Frees a dropped block; one handed to a list was released and is already null here.
          unit.reset();
        } else {
          std::string value, key;
          SplitAtFirst(line, "=", value, key, 1);
          if (SameText(key, "name")) {
            unit->Name = value;
          } else if (SameText(key, "geometry")) {
            unit->Geometry = value;
          }
        }
        continue;
      }
      // Inside a gesture section.
      if (line.size() <= 2) continue;
      // Only the end line of the open section closes it; block words such as "avatar" have no
      // meaning until then.
      if ((unit->Section == 1 && SameText(line, "endimp")) || (unit->Section == 2 && SameText(line, "endexp"))) {
        unit->Section = 0;
        continue;
      }
      std::string value, name;
      SplitAtFirst(line, "=", value, name, 1);
      if (name.empty() || value.empty()) continue;
      TqvOList& list = unit->Section == 1 ? unit->Implicit : unit->Explicit;
      if (list.Count() >= kMaxGestures) {
        ++dropped.extraGestures;
        continue;
      }
      auto gesture = std::make_unique<TqvAnimationUnit>();
      gesture->Kind = unit->Section;
      gesture->Name = name;
      gesture->Value = value;
      // Positions count from 1 separately in each section; GetGestureName and FindGestureNumber
      // use the same count for explicit gestures.
      gesture->Number = list.Count() + 1;
      list.AddObject(name, gesture.release());
    }
    // A block still held here met the end of the text first; it is freed with unit.
    if (unit) dropped.unclosed = true;

    if (dropped.unnamed > 0) Log(Format("%s: %d avatar blocks without a name left out", fileName, dropped.unnamed));
    if (dropped.afterSpecial > 0)
      Log(Format("%s: %d avatar blocks after the first special block left out", fileName, dropped.afterSpecial));
    if (dropped.beyondLimit > 0)
      Log(Format("%s: %d avatar blocks beyond the first %d left out", fileName, dropped.beyondLimit, kMaxOrdinary));
    if (dropped.extraSpecial > 0)
      Log(Format("%s: %d special blocks beyond the first %d left out", fileName, dropped.extraSpecial,
                 kSpecialCount));
    if (dropped.extraGestures > 0)
      Log(Format("%s: %d gesture lines beyond the first %d of an avatar's section left out", fileName,
                 dropped.extraGestures, kMaxGestures));
    if (dropped.unclosed) Log(Format("%s: the last block has no \"endavatar\" and is left out", fileName));
    // Every other way out empties the lists through FreeAll, which notes it.
    NoteLoaded();
    return Avatars.Count();
  } catch (const std::exception& e) {
    FreeAll();
    Log("Avatar definitions " + fileName + " cannot be read: " + e.what());
    return -2;
  }
}

void TqvAvatarsDat::GetAvatarNames(TStringList& list) const {
  list.Clear();
  for (int i = 0; i < Avatars.Count(); ++i) list.Add(Avatars[i]);
}

std::string TqvAvatarsDat::GetAvatarName(int number) const {
  // Answered from the number alone, loaded or not: 253 gives "Special3" even when its block has
  // another name.
  if (number >= kFirstSpecial && number < kFirstSpecial + kSpecialCount) {
    return Format("Special%d", number - kFirstSpecial + 1);
  }
  TqvAvatarUnit* unit = UnitAt(Avatars, number);
  return unit != nullptr ? unit->Name : std::string();
}

std::string TqvAvatarsDat::GetGestureName(int avatarNumber, int gestureNumber) const {
  // 253 becomes index 2 of Specials; 256 becomes index 5, past the end, and gives an empty name.
  TqvAvatarUnit* unit = avatarNumber >= kFirstSpecial ? UnitAt(Specials, avatarNumber - kFirstSpecial)
                                                      : UnitAt(Avatars, avatarNumber);
  if (unit == nullptr) return std::string();
  TqvAnimationUnit* gesture =
      gestureNumber >= 1 && gestureNumber <= unit->Explicit.Count()
          ? unit->Explicit.ObjectAs<TqvAnimationUnit>(gestureNumber - 1)
          : nullptr;
  return gesture != nullptr ? gesture->Name : std::string();
}

int TqvAvatarsDat::FindAvatarNumber(const std::string& name) const {
  // Four passes, so that an exact "Tom" in either list wins over an earlier "Tommy". Lowered
  // because the prefix passes compare with lowered names.
  std::string wanted = LowerCase(Trim(name));
  for (int i = 0; i < Avatars.Count(); ++i)
    if (SameText(Avatars[i], wanted)) return i;
  for (int i = 0; i < Specials.Count(); ++i)
    if (SameText(Specials[i], wanted)) return kFirstSpecial + i;
  for (int i = 0; i < Avatars.Count(); ++i)
    if (StartsStr(wanted, LowerCase(Avatars[i]))) return i;
  for (int i = 0; i < Specials.Count(); ++i)
    if (StartsStr(wanted, LowerCase(Specials[i]))) return kFirstSpecial + i;
  return -1;
}

int TqvAvatarsDat::FindGestureNumber(int avatarNumber, const std::string& name) const {
  // Special avatars' gestures are not looked up by name, though GetGestureName does answer for
  // them.
  if (avatarNumber >= kFirstSpecial) return 0;
  TqvAvatarUnit* unit = UnitAt(Avatars, avatarNumber);
  if (unit == nullptr) return 0;
  std::string wanted = LowerCase(Trim(name));
  for (int i = 0; i < unit->Explicit.Count(); ++i)
    if (SameText(Trim(unit->Explicit[i]), wanted)) return i + 1;
  for (int i = 0; i < unit->Explicit.Count(); ++i)
    if (StartsStr(wanted, LowerCase(Trim(unit->Explicit[i])))) return i + 1;
  return 0;
}

// ---- where the definitions come from ----------------------------------------------------------

std::string AvatarArchiveUrl(const std::string& objectPath) {
  std::string url = objectPath + (EndsStr("/", objectPath) ? "" : "/") + "avatars/avatars.zip";
  if (!NormalizeWebUrl(url)) url = "http://" + url;
  return url;
}

std::string AvatarCacheFolderName(const std::string& archiveUrl) {
  std::string name = ReplaceAllNoCase(ReplaceAllNoCase(archiveUrl, "http://", ""), "/avatars/avatars.zip", "");
  // Dropped before the replacement below, which would turn it into a "-" at the end:
  // "world:80/path/" becomes "world-80-path".
  if (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '-';
  return name;
}

}  // namespace qv
