// TqvAvatarsDat: a world's avatar definitions ("avatars.dat"): which avatars
// its visitors may wear, numbered 0 to 250, the special avatars 251 to 255,
// and each avatar's gestures, so numbers seen in avatar events can be shown
// as names and names typed by people or scripts turned back into numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/string_list.h"

namespace qv {

// One gesture line of an avatar block.
class TqvAnimationUnit : public TObject {
 public:
  std::uint8_t Kind = 0;  // 1 implicit, 2 explicit
  std::string Name;
  std::string Value;
  std::int32_t Number = -1;  // 1-based position in its list once added
};

// One avatar block.
class TqvAvatarUnit : public TObject {
 public:
  std::string Name;
  std::string Geometry;
  TqvOList Implicit;  // gesture name -> TqvAnimationUnit
  TqvOList Explicit;
  std::int32_t AvatarNumber = -1;
  std::uint8_t Section = 0;  // while loading: 0 none, 1 implicit, 2 explicit
};

class TqvAvatarsDat {
 public:
  static constexpr int kMaxOrdinary = 251;
  static constexpr int kSpecialCount = 5;
  static constexpr int kFirstSpecial = 251;
  // The file comes from an archive a world publishes: a few hundred
  // kilobytes at most. Sixty megabytes of short gesture lines (a small
  // archive) made millions of gestures, gigabytes for each bot of the world.
  static constexpr std::int64_t kMaxFileBytes = std::int64_t{4} << 20;
  // Gestures kept of one section of an avatar; later lines are left out.
  static constexpr int kMaxGestures = 256;

  TqvAvatarsDat() = default;
  ~TqvAvatarsDat();
  TqvAvatarsDat(const TqvAvatarsDat&) = delete;
  TqvAvatarsDat& operator=(const TqvAvatarsDat&) = delete;

  // The number of ordinary avatars read; -1 when the file does not exist, -2
  // (nothing kept, not even the special placeholders) when it cannot be read.
  int LoadFromFile(const std::string& fileName);
  // LoadFromFile on lines already read (the file name is only remembered).
  int LoadFromText(const std::string& fileName, const std::string& text);

  // At least one ordinary avatar.
  bool IsLoaded() const { return Avatars.Count() > 0; }
  // The ordinary avatars' names in number order (the list is cleared first).
  void GetAvatarNames(TStringList& list) const;
  // 251..255 are always "Special1".."Special5"; else the ordinary avatar's name;
  // empty for a number that does not exist.
  std::string GetAvatarName(int number) const;
  // The name of the avatar's explicit gesture at the 1-based position; empty when either is missing.
  std::string GetGestureName(int avatarNumber, int gestureNumber) const;
  // Exact name (ignoring case) first, ordinary before special, then a name that
  // begins with it; -1 when none.
  int FindAvatarNumber(const std::string& name) const;
  // The 1-based position of an ordinary avatar's explicit gesture, by exact
  // name then by beginning; 0 when none.
  int FindGestureNumber(int avatarNumber, const std::string& name) const;

  const std::string& FileName() const { return fileName_; }
  // A flag of the owner kept equal to IsLoaded() by every load from now on
  // (and false once this goes), so the owner reads it without this object.
  void SetLoadedWatch(bool* loaded);

  TqvOList Avatars;   // ordinary avatars, index = number
  TqvOList Specials;  // five entries after a load: numbers 251..255

  // Where a block the file holds is left out, and why (none installed by default).
  std::function<void(const std::string&)> OnLog;

 private:
  // Empties both lists and tells the watch.
  void FreeAll();
  void NoteLoaded() const;
  void Log(const std::string& text) const;

  std::string fileName_;
  bool* loadedWatch_ = nullptr;
};

// Where a world's definitions are found: the archive "avatars/avatars.zip"
// under its object path (a web address; "http://" put in front of anything
// else), and the folder a browser's cache files that archive's avatars.dat
// under ("http://" and "/avatars/avatars.zip" dropped, "/", "\" and ":" as
// "-"; one trailing separator dropped).
std::string AvatarArchiveUrl(const std::string& objectPath);
std::string AvatarCacheFolderName(const std::string& archiveUrl);

}  // namespace qv
