// Login data kept in named profiles. TqvUni is one universe entry (host, port,
// the citizens that may log in, the password and the entry location),
// TqvUniList one profile of entries sorted by name, TqvUniProfile the set of all
// profiles plus a master list of every known universe. Profiles live in the
// settings file or in universe list files ("%<profile>") beside an index file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/cipher.h"
#include "core/location.h"
#include "core/string_list.h"

namespace qv {

class TIniFile;

// Where a reader of the settings file says what it could not use: section,
// key and what was taken instead. `secret` marks a key whose value holds a
// password: its line must not show the value.
using TqvSettingReport = std::function<void(const std::string& section, const std::string& key,
                                            const std::string& what, bool secret)>;

// One universe: name, host, port, citizen numbers, password; the inherited
// location is the entry point (world and coordinates).
class TqvUni : public TqvLocation {
 public:
  // A location with doubles and an empty citizen list.
  TqvUni();
  // As above, with the doubles kept in a block of the owner's, which must
  // stay while the entry is used; the entry never frees it.
  explicit TqvUni(TqvDoubleCoords* ownDoubles);
  // As above, and the name kept in the owner's string, which must also stay
  // while the entry is used: the owner reads it without reaching the entry.
  TqvUni(TqvDoubleCoords* ownDoubles, std::string* ownName);

  // Name, host, citizens and password emptied, port 0, then the location.
  void Clear() override;
  // The location; from another TqvUni also name, host, port, citizens and password.
  void Assign(const TqvLocation* source) override;
  // Only the integer NS, WE, altitude and yaw; everything else stays.
  virtual void AssignPosition(const TqvLocation* other);

  const std::string& GetName() const { return *name_; }
  const std::string& GetHost() const { return host_; }
  std::int32_t GetPort() const { return port_; }
  // The port field of a universe line: the number, or the field as it was
  // read when it held no port (see ParseHeader).
  std::string GetPortField() const;
  // The plain password.
  const std::string& GetPassword() const { return password_; }
  // The entry location's coordinates (without the world).
  std::string GetCoordsText() const;
  // The citizen numbers joined by ","; "0" when there are none.
  std::string GetCitizenList() const;
  // The first citizen number; 0 when there are none.
  std::int32_t FirstCitizen() const;
  const TStringList& Citizens() const { return citizens_; }

  // The name as CleanName gives it. The name is also a file-name part.
  void SetName(const std::string& name);
  // Separators and punctuation become blanks, quotes and "*?!" go, brackets and
  // braces become parentheses; trimmed. Empty for a name of only such signs.
  static std::string CleanName(const std::string& name);
  // "/" is stored as "|" (the fields of a universe line are cut at "/"); trimmed.
  void SetHost(const std::string& host);
  void SetPassword(const std::string& password);
  // Stored as its absolute value; none (0) past the last port. A port field
  // kept as read is dropped.
  void SetPort(std::int32_t port);
  // Name, host and port (a port field kept as read included) of another entry.
  void AssignAddress(const TqvUni& other);
  // Cuts at ","; stops at the first empty piece; non-numbers, zeros and repeats are skipped.
  void SetCitizenList(const std::string& text);
  // All six values, missing ones 0; the world stays.
  void SetCoordsText(const std::string& text);

  // Cuts "name/host/port/" off the front of text; text keeps the rest. False
  // when the port field holds no port (not a number, or past the last port):
  // the port is then none (0), and the field is kept as it was read, so a
  // line written back gives the user's text back rather than a 0.
  bool ParseHeader(std::string& text);
  // Cuts "citizens/password/world/coordinates" off the front; the password is
  // read with the stored-value rule (hexadecimal, or "?" + plain text).
  void ParseDetails(std::string& text, const TqvCipherParams& params);
  // The universe line of a list file: name/host/port/citizens/password-hex/world/coordinates.
  std::string FormatLine(const TqvCipherParams& params) const;

 private:
  std::string ownName_;
  // ownName_, or the owner's string given at construction.
  std::string* name_ = &ownName_;
  std::string host_;
  std::int32_t port_ = 0;
  std::string unusedPort_;  // the port field as read when it held no port
  TStringList citizens_;
  std::string password_;
};

// A file read only up to a bound: the lines past it are only in that file, so
// what was read is never saved over it, under its own path or another naming it.
class TqvCutFile {
 public:
  void Clear() { path_.clear(); }
  // Notes the file as cut: its path and, when it can be told, device and inode.
  void Mark(const std::string& path);
  // True when path names the file noted; why, when given, then says so.
  bool Guards(const std::string& path, std::string* why = nullptr) const;

 private:
  std::string path_;  // empty: none
  bool known_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// One profile: universe entries sorted by name (ignoring case), each line owning
// its TqvUni. A TObject too, so the profile store's lines can own it.
class TqvUniList : public TqvOList, public TObject {
 public:
  explicit TqvUniList(const std::string& profileName = "");

  const std::string& GetProfileName() const { return profileName_; }
  // "%" becomes a blank and "/" the vertical bar; trimmed.
  void SetProfileName(const std::string& name);
  const TqvCipherParams& CipherParams() const { return cipher_; }

  // The entry whose line equals the name ignoring case; nullptr when none.
  TqvUni* FindUni(const std::string& name) const;
  TqvUni* GetUni(int index) const;
  // The entry's own spelling, host and port; empty or 0 when absent.
  std::string GetName(const std::string& name) const;
  std::string GetHost(const std::string& name) const;
  std::int32_t GetPort(const std::string& name) const;
  // The line at index; empty outside the list.
  std::string GetNameAt(int index) const;

  // Updates the entry of that name (taking the new spelling) or adds a copy;
  // nothing for an absent entry or an empty name. A new entry past
  // TqvUniProfile::kMaxUniverses is refused (false) and counted: a longer
  // list would be saved as a file the next read cuts.
  bool AddUni(const TqvUni* entry);
  // New entries refused since the list was last emptied.
  std::int64_t Refused() const { return refused_; }
  // Empties the list and its count of refused entries.
  void Clear() override;
  // This list becomes a copy of the source (profile name, entries and the
  // file it was cut from).
  void AssignList(const TqvUniList& source);

  // Reads a universe list file: "ProfileName=<name>" and universe lines. Without
  // a name line the file's name becomes the profile name. False when the file
  // cannot be read (the list is then empty; problem, when given, says why).
  // warnings, when given, is emptied and gets one line per thing said. Entries
  // whose port field holds no port are loaded with none (0) and their field
  // kept as written: one line for them all (the first named, the others
  // counted). A universe named again takes its last line. Past
  // TqvUniProfile::kMaxUniverses universe lines (repeats and lines naming
  // nothing included, blank ones not) the file is cut, said in one line, and
  // never saved over (see SaveToFile).
  bool LoadFromFile(const std::string& file, std::string* problem = nullptr, TStringList* warnings = nullptr);
  // Writes the universe list file (atomically); false, problem saying why,
  // when it cannot be written or is the file the last LoadFromFile cut.
  bool SaveToFile(const std::string& file, std::string* problem = nullptr) const;
  // The file the last LoadFromFile cut, if any.
  const TqvCutFile& CutFile() const { return cut_; }

 private:
  int IndexOfUni(const std::string& name) const;

  // The store's master list is the union of its profiles and is never saved:
  // it alone takes every universe (see TqvUniProfile).
  friend class TqvUniProfile;

  std::string profileName_;
  TqvCipherParams cipher_;
  TqvCutFile cut_;
  bool bounded_ = true;
  std::int64_t refused_ = 0;
};

// The central's profile store: profile lists in the order added, plus a master
// list of every known universe (without citizens and passwords).
class TqvUniProfile : public TqvOList {
 public:
  // The most universes and profiles the settings sections give.
  static constexpr std::size_t kMaxUniverses = 1000;
  static constexpr std::size_t kMaxProfiles = 100;

  TqvUniProfile();

  // The profile whose line equals the name ignoring case; nullptr for none or an empty name.
  TqvUniList* FindProfile(const std::string& name) const;
  bool HasProfile(const std::string& name) const { return FindProfile(name) != nullptr; }
  TqvUniList* GetProfile(int index) const;
  const TqvUniList& Master() const { return master_; }

  // From the master list; empty or 0 when absent.
  std::string GetHost(const std::string& universe) const;
  std::int32_t GetPort(const std::string& universe) const;
  std::int32_t UniverseCount() const { return master_.Count(); }
  std::string GetUniverseName(int index) const { return master_.GetNameAt(index); }

  // A profile's entry for a universe; 0 or empty when either is missing.
  std::int32_t GetCitizen(const std::string& profile, const std::string& universe) const;
  std::string GetCitizenList(const std::string& profile, const std::string& universe) const;
  std::string GetPassword(const std::string& profile, const std::string& universe) const;
  std::string GetWorld(const std::string& profile, const std::string& universe) const;
  std::string GetCoordsText(const std::string& profile, const std::string& universe) const;
  // The password of the first entry of that universe whose first citizen is the
  // given one: the master list first, then the profiles in order.
  std::string FindPassword(const std::string& universe, std::int32_t citizen) const;
  // The stored spelling of a known universe named by its name or its initials
  // ("AW" for "Active Worlds"), ignoring case; empty when none.
  std::string ResolveUniverseName(const std::string& text) const;

  // Files the list as a profile (replacing one of the same name) and shares its
  // universes (name, host, port, location) with the master list and every
  // profile. The list itself loses its citizens and passwords. A profile full
  // to kMaxUniverses refuses the universes it lacks (TqvUniList::AddUni); the
  // master list, never saved, knows them all, so every profile's universe
  // keeps its host and port.
  void MergeList(TqvUniList& list);
  // Every profile gets every master universe's name, host and port.
  void SyncUniverses();

  // Reads the profile index ("<profile>,<list file>" lines, list files resolved
  // against the index's folder) and the list files it names. No index is no
  // profile. False when the index or a list file it names could not be read:
  // the rest is loaded, and errors gets a text naming each file left out. A
  // list file with ports it could not use, or cut, is loaded and adds its
  // warnings. At most kMaxProfiles lines of the index are read; more add one
  // text, and the index is then never saved over (see SaveToFile). A profile
  // that had to refuse universes of other lists adds one text naming its file.
  bool LoadFromFile(const std::string& indexFile, TStringList* errors = nullptr);
  // Writes each profile to "%<profile>" beside the index, then the index of the
  // profiles that were saved. A profile whose name is no safe file name ("\",
  // "/", "..", control characters) is refused and left out, with an error text
  // in errors. A file the last LoadFromFile cut, index or list, is left as it
  // is, with an error text; the index still names such a list file, which
  // holds the whole profile. False when any profile or the index was not saved.
  bool SaveToFile(const std::string& indexFile, TStringList* errors = nullptr) const;
  // Reads the sections "Universes", "Profiles" and one per profile from the
  // settings document, writing each profile key back with the password
  // enciphered (a full universe line keeps its host and port). At most
  // kMaxUniverses universes and kMaxProfiles profiles are read; more are
  // reported. The caller flushes the document.
  void LoadFromIni(TIniFile& ini, const TqvSettingReport& report = nullptr);

 private:
  // MergeList; without sharing, the other profiles are left as they are.
  // Returns the profile the list was filed as.
  TqvUniList* MergeList(TqvUniList& list, bool shareWithProfiles);

  TqvUniList master_;
  // The index the last LoadFromFile cut, if any.
  TqvCutFile cutIndex_;
};

}  // namespace qv
