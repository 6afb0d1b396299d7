#include "core/universe_profiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/exceptions.h"
#include "core/ini_file.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"

namespace qv {

namespace {

// Items of a comma list, trimmed, up to the first empty one.
std::vector<std::string> CutListItems(const std::string& text) {
  std::vector<std::string> items = SplitTrimmedPieces(text, ',');
  items.erase(std::find(items.begin(), items.end(), std::string()), items.end());
  return items;
}

// A profile name becomes part of a file name: it must not climb out of the
// index's folder or hide a separator or control character.
bool IsSafeProfileFileName(const std::string& name) {
  if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 32) return false;
  return true;
}

// Every profile's entry of the universe's name takes its name, host and port;
// a profile without one gets a copy of newEntry.
void ShareWithProfiles(const TqvUniProfile& profiles, const TqvUni& uni, const TqvUni& newEntry) {
  for (int p = 0; p < profiles.Count(); ++p) {
    TqvUniList* profile = profiles.GetProfile(p);
    if (TqvUni* entry = profile->FindUni(uni.GetName())) {
      entry->AssignAddress(uni);
    } else {
      profile->AddUni(&newEntry);
    }
  }
}

std::string CutField(std::string& text) {
  std::string field;
  SplitAtFirst(text, "/", text, field, 1);
  return field;
}

// What is done with a port field that holds no port, wherever it is read.
std::string NoPortTaken() { return "the port is no number from 0 to " + IntToStr(kLastPort) + ", 0 taken instead"; }

// What is done with more items than a bound lets in, wherever they are read.
std::string FirstTaken(std::size_t most, const std::string& what) {
  const std::string count = IntToStr(static_cast<std::int64_t>(most));
  return "more than " + count + " " + what + ", the first " + count + " taken";
}

}  // namespace

// ---- TqvCutFile ----------------------------------------------------------------------

void TqvCutFile::Mark(const std::string& path) {
  struct stat st {};
  path_ = path;
  known_ = ::stat(path.c_str(), &st) == 0;
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

bool TqvCutFile::Guards(const std::string& path, std::string* why) const {
  struct stat st {};
  if (path_.empty()) return false;
  if (path != path_ &&
      !(known_ && ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_))
    return false;
  if (why) *why = path + " was cut when read and is left as it is";
  return true;
}

// ---- TqvUni --------------------------------------------------------------------------

TqvUni::TqvUni() : TqvLocation(kWithDoubles) {}
TqvUni::TqvUni(TqvDoubleCoords* ownDoubles) : TqvLocation(ownDoubles) {}
TqvUni::TqvUni(TqvDoubleCoords* ownDoubles, std::string* ownName)
    : TqvLocation(ownDoubles), name_(ownName ? ownName : &ownName_) {}

void TqvUni::Clear() {
  name_->clear();
  host_.clear();
  citizens_.Clear();
  password_.clear();
  port_ = 0;
  unusedPort_.clear();
  TqvLocation::Clear();
}

void TqvUni::Assign(const TqvLocation* source) {
  if (source == nullptr || source == this) return;
  TqvLocation::Assign(source);
  if (auto* uni = dynamic_cast<const TqvUni*>(source)) {
    *name_ = *uni->name_;
    host_ = uni->host_;
    port_ = uni->port_;
    unusedPort_ = uni->unusedPort_;
    citizens_.Assign(uni->citizens_);
    password_ = uni->password_;
  }
}

void TqvUni::AssignPosition(const TqvLocation* other) {
  if (other == nullptr) return;
  SetNS(other->GetNS());
  SetWE(other->GetWE());
  SetAltitude(other->GetAltitude());
  SetYaw(other->GetYaw());
}

std::string TqvUni::GetCoordsText() const { return FormatCoords(); }

std::string TqvUni::GetPortField() const { return unusedPort_.empty() ? IntToStr(port_) : unusedPort_; }

std::string TqvUni::GetCitizenList() const {
  if (citizens_.Empty()) return "0";
  std::string text;
  for (int i = 0; i < citizens_.Count(); ++i) {
    if (i > 0) text += ",";
    text += citizens_[i];
  }
  return text;
}

std::int32_t TqvUni::FirstCitizen() const { return citizens_.Empty() ? 0 : StrToIntDef(citizens_[0], 0); }

void TqvUni::SetName(const std::string& name) { *name_ = CleanName(name); }

std::string TqvUni::CleanName(const std::string& name) {
  std::string out;
  for (char c : name) {
    switch (c) {
      case '/': case '\\': case ',': case '_': case '=': case ':': case ';': case '.':
        out.push_back(' ');
        break;
      case '"': case '\'': case '*': case '?': case '!':
        break;
      case '[': case '{':
        out.push_back('(');
        break;
      case ']': case '}':
        out.push_back(')');
        break;
      default:
        out.push_back(c);
    }
  }
  return Trim(out);
}

void TqvUni::SetHost(const std::string& host) { host_ = Trim(ReplaceAll(host, "/", "|")); }

// Stored files rely on this form: a "/" in a password reads back as "|".
void TqvUni::SetPassword(const std::string& password) { password_ = Trim(ReplaceAll(password, "/", "|")); }

void TqvUni::SetPort(std::int32_t port) {
  port_ = AbsolutePort(port);
  unusedPort_.clear();
}

void TqvUni::AssignAddress(const TqvUni& other) {
  SetName(other.GetName());
  SetHost(other.GetHost());
  port_ = other.port_;
  unusedPort_ = other.unusedPort_;
}

void TqvUni::SetCitizenList(const std::string& text) {
  citizens_.Clear();
  std::unordered_set<std::int32_t> seen;
  for (const std::string& piece : CutListItems(text)) {
    std::int32_t number = StrToIntDef(piece, 0);
    if (number != 0 && seen.insert(number).second) citizens_.Add(IntToStr(number));
  }
}

void TqvUni::SetCoordsText(const std::string& text) {
  std::string coords = text;
  ParseLocation(coords, false);
}

bool TqvUni::ParseHeader(std::string& text) {
  SetName(CutField(text));
  SetHost(CutField(text));
  const std::string field = Trim(CutField(text));
  std::int32_t port = 0;
  const bool usable = field.empty() || (TryStrToInt(field, port) && BoundedPort(port) == port);
  SetPort(usable ? port : 0);
  if (!usable) unusedPort_ = field;
  return usable;
}

void TqvUni::ParseDetails(std::string& text, const TqvCipherParams& params) {
  SetCitizenList(CutField(text));
  SetPassword(CutField(text));
  SetPassword(ReadStoredPassword(password_, params));
  SetWorld(CutField(text));
  SetCoordsText(CutField(text));
}

std::string TqvUni::FormatLine(const TqvCipherParams& params) const {
  return *name_ + "/" + host_ + "/" + GetPortField() + "/" + GetCitizenList() + "/" +
         EncipherToHex(password_, params) + "/" + World + "/" + GetCoordsText();
}

// ---- TqvUniList ----------------------------------------------------------------------

TqvUniList::TqvUniList(const std::string& profileName) {
  SetProfileName(profileName);
  SetSorted(true);
}

void TqvUniList::SetProfileName(const std::string& name) {
  profileName_ = Trim(ReplaceAll(ReplaceAll(name, "%", " "), "/", "|"));
}

int TqvUniList::IndexOfUni(const std::string& name) const { return IndexOf(name); }

TqvUni* TqvUniList::FindUni(const std::string& name) const {
  int i = IndexOfUni(name);
  return i < 0 ? nullptr : GetUni(i);
}

TqvUni* TqvUniList::GetUni(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return ObjectAs<TqvUni>(index);
}

std::string TqvUniList::GetName(const std::string& name) const {
  TqvUni* uni = FindUni(name);
  return uni ? uni->GetName() : std::string();
}

std::string TqvUniList::GetHost(const std::string& name) const {
  TqvUni* uni = FindUni(name);
  return uni ? uni->GetHost() : std::string();
}

std::int32_t TqvUniList::GetPort(const std::string& name) const {
  TqvUni* uni = FindUni(name);
  return uni ? uni->GetPort() : 0;
}

std::string TqvUniList::GetNameAt(int index) const {
  return index >= 0 && index < Count() ? Strings(index) : std::string();
}

bool TqvUniList::AddUni(const TqvUni* entry) {
  if (entry == nullptr || entry->GetName().empty()) return true;
  int i = IndexOfUni(entry->GetName());
  if (i >= 0) {
    GetUni(i)->Assign(entry);
    // The line takes the new spelling, which differs only in case: it goes
    // back to its place, and the list need not be sorted again.
    AddObject(entry->GetName(), Extract(i));
    return true;
  }
  // LoadFromFile reads no more lines than this: what is saved reads back whole.
  if (bounded_ && static_cast<std::size_t>(Count()) >= TqvUniProfile::kMaxUniverses) {
    ++refused_;
    return false;
  }
  auto* copy = new TqvUni();
  copy->Assign(entry);
  AddObject(entry->GetName(), copy);
  return true;
}

void TqvUniList::Clear() {
  TqvOList::Clear();
  refused_ = 0;
}

void TqvUniList::AssignList(const TqvUniList& source) {
  if (&source == this) return;
  Clear();
  profileName_ = source.profileName_;
  cut_ = source.cut_;
  for (int i = 0; i < source.Count(); ++i) AddUni(source.GetUni(i));
}

bool TqvUniList::LoadFromFile(const std::string& file, std::string* problem, TStringList* warnings) {
  Clear();
  if (warnings) warnings->Clear();
  profileName_.clear();
  cut_.Clear();
  TStringList lines;
  bool read = true;
  try {
    lines.LoadFromFile(file);
  } catch (const EInOutError& e) {
    read = false;
    if (problem) *problem = e.what();
  }
  // As AddUni line by line, but sorted once at the end: a sorted insert per
  // line would move the whole list each time.
  std::unordered_map<std::string, int> positions;  // name with A..Z folded -> line
  // Per entry, the file line that gave it last and whether its port field
  // held no port: only what is kept is said.
  std::vector<int> lineOf;
  std::vector<bool> noPort;
  std::size_t universeLines = 0;
  SetSorted(false);
  for (int i = 0; i < lines.Count(); ++i) {
    std::string before, after;
    SplitAtFirst(lines[i], "=", after, before, 1);
    if (SameText(before, "profilename")) {
      SetProfileName(after);
      continue;
    }
    if (Trim(lines[i]).empty()) continue;
    // Each line is parsed, and every profile comes to hold every universe of
    // every list: bounded as the settings' universe list is.
    if (++universeLines > TqvUniProfile::kMaxUniverses) {
      cut_.Mark(file);
      if (warnings)
        warnings->Add("Universe list " + QuotedForReport(file) + ": " +
                      FirstTaken(TqvUniProfile::kMaxUniverses, "universe lines") + "; the list is never saved over");
      break;
    }
    TqvUni scratch;
    std::string text = lines[i];
    const bool portRead = scratch.ParseHeader(text);
    scratch.ParseDetails(text, cipher_);
    const std::string& name = scratch.GetName();
    if (name.empty()) continue;
    auto [at, added] = positions.emplace(UpperCase(name), Count());
    if (added) {
      auto* copy = new TqvUni();
      copy->Assign(&scratch);
      AddObject(name, copy);
      lineOf.push_back(i);
      noPort.push_back(!portRead);
    } else {
      GetUni(at->second)->Assign(&scratch);
      Put(at->second, name);
      lineOf[at->second] = i;
      noPort[at->second] = !portRead;
    }
  }
  // A whole file of bad ports is one line: the first named, the rest counted.
  int first = -1;
  std::int64_t noPorts = 0;
  for (int k = 0; k < Count(); ++k) {
    if (!noPort[k]) continue;
    ++noPorts;
    if (first < 0 || lineOf[k] < lineOf[first]) first = k;
  }
  if (warnings && first >= 0) {
    const TqvUni* uni = GetUni(first);
    std::string text = "Universe list " + QuotedForReport(file) + ", line " + IntToStr(lineOf[first] + 1) +
                       ", universe " + QuotedForReport(uni->GetName()) + ": " + NoPortTaken() + ", the field " +
                       QuotedForReport(uni->GetPortField()) + " kept as written";
    if (noPorts > 1) text += " (" + IntToStr(noPorts - 1) + " more lines like it)";
    warnings->Add(text);
  }
  SetSorted(true);
  if (profileName_.empty()) SetProfileName(ExtractFileName(file));
  return read;
}

bool TqvUniList::SaveToFile(const std::string& file, std::string* problem) const {
  // The universes past the cut are only in that file.
  if (cut_.Guards(file, problem)) return false;
  TStringList lines;
  lines.Add("ProfileName=" + profileName_);
  for (int i = 0; i < Count(); ++i) lines.Add(GetUni(i)->FormatLine(cipher_));
  try {
    lines.SaveToFile(file);
  } catch (const EInOutError&) {
    if (problem) *problem = "cannot write " + file;
    return false;
  }
  return true;
}

// ---- TqvUniProfile -------------------------------------------------------------------

TqvUniProfile::TqvUniProfile() { master_.bounded_ = false; }

TqvUniList* TqvUniProfile::FindProfile(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i)
    if (SameText(Strings(i), name)) return GetProfile(i);
  return nullptr;
}

TqvUniList* TqvUniProfile::GetProfile(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return ObjectAs<TqvUniList>(index);
}

std::string TqvUniProfile::GetHost(const std::string& universe) const { return master_.GetHost(universe); }

std::int32_t TqvUniProfile::GetPort(const std::string& universe) const { return master_.GetPort(universe); }

namespace {
TqvUni* FindEntry(const TqvUniProfile& store, const std::string& profile, const std::string& universe) {
  TqvUniList* list = store.FindProfile(profile);
  return list ? list->FindUni(universe) : nullptr;
}
}  // namespace

std::int32_t TqvUniProfile::GetCitizen(const std::string& profile, const std::string& universe) const {
  TqvUni* uni = FindEntry(*this, profile, universe);
  return uni ? uni->FirstCitizen() : 0;
}

std::string TqvUniProfile::GetCitizenList(const std::string& profile, const std::string& universe) const {
  TqvUni* uni = FindEntry(*this, profile, universe);
  return uni ? uni->GetCitizenList() : std::string();
}

std::string TqvUniProfile::GetPassword(const std::string& profile, const std::string& universe) const {
  TqvUni* uni = FindEntry(*this, profile, universe);
  return uni ? uni->GetPassword() : std::string();
}

std::string TqvUniProfile::GetWorld(const std::string& profile, const std::string& universe) const {
  TqvUni* uni = FindEntry(*this, profile, universe);
  return uni ? uni->World : std::string();
}

std::string TqvUniProfile::GetCoordsText(const std::string& profile, const std::string& universe) const {
  TqvUni* uni = FindEntry(*this, profile, universe);
  return uni ? uni->GetCoordsText() : std::string();
}

std::string TqvUniProfile::FindPassword(const std::string& universe, std::int32_t citizen) const {
  TqvUni* uni = master_.FindUni(universe);
  if (uni && uni->FirstCitizen() == citizen) return uni->GetPassword();
  for (int i = 0; i < Count(); ++i) {
    uni = GetProfile(i)->FindUni(universe);
    if (uni && uni->FirstCitizen() == citizen) return uni->GetPassword();
  }
  return "";
}

std::string TqvUniProfile::ResolveUniverseName(const std::string& text) const {
  for (int i = 0; i < master_.Count(); ++i)
    if (SameText(master_.GetUni(i)->GetName(), text)) return master_.GetUni(i)->GetName();
  for (int i = 0; i < master_.Count(); ++i)
    if (SameText(AbbreviateText(master_.GetUni(i)->GetName()), text)) return master_.GetUni(i)->GetName();
  return "";
}

void TqvUniProfile::MergeList(TqvUniList& list) { MergeList(list, true); }

TqvUniList* TqvUniProfile::MergeList(TqvUniList& list, bool shareWithProfiles) {
  const std::string& name = list.GetProfileName();
  TqvUniList* profile = FindProfile(name);
  if (profile) {
    profile->AssignList(list);
    Put(IndexOfObject(profile), name);
  } else {
    profile = new TqvUniList();
    profile->AssignList(list);
    AddObject(name, profile);
  }
  for (int u = 0; u < list.Count(); ++u) {
    TqvUni* uni = list.GetUni(u);
    // The shared copies carry no login secrets; the profile copy above keeps them.
    uni->SetCitizenList("");
    uni->SetPassword("");
    master_.AddUni(uni);
    if (shareWithProfiles) ShareWithProfiles(*this, *uni, *uni);
  }
  return profile;
}

void TqvUniProfile::SyncUniverses() {
  for (int m = 0; m < master_.Count(); ++m) {
    const TqvUni* uni = master_.GetUni(m);
    // A new entry has the name, host and port only.
    TqvUni added;
    added.AssignAddress(*uni);
    ShareWithProfiles(*this, *uni, added);
  }
}

bool TqvUniProfile::LoadFromFile(const std::string& indexFile, TStringList* errors) {
  Clear();
  master_.Clear();
  cutIndex_.Clear();
  bool ok = true;
  auto fail = [&](const std::string& text) {
    ok = false;
    if (errors) errors->Add(text);
  };
  if (!FileExists(indexFile)) return true;
  TStringList lines;
  try {
    lines.LoadFromFile(indexFile);
  } catch (const EInOutError& e) {
    fail(std::string("Profile index not read: ") + e.what());
    return false;
  }
  std::string folder = ExtractParentDir(indexFile);
  if (folder.empty()) folder = ".";
  // Each line reads a file and shares it with every profile: bounded as the
  // settings' profile list is.
  std::size_t entries = 0;
  std::unordered_map<const TqvUniList*, std::string> files;  // profile -> the file it was read from
  for (int i = 0; i < lines.Count(); ++i) {
    std::string name, file;
    SplitAtFirst(lines[i], ",", file, name, 1);
    if (name.empty() && file.empty()) continue;
    if (++entries > kMaxProfiles) {
      cutIndex_.Mark(indexFile);
      if (errors)
        errors->Add("Profile index " + QuotedForReport(indexFile) + ": " + FirstTaken(kMaxProfiles, "profiles") +
                    "; the index is never saved over");
      break;
    }
    std::string path = ResolveInputPath(folder, file);
    TqvUniList list(name);
    std::string problem;
    TStringList warnings;
    if (!list.LoadFromFile(path, &problem, &warnings)) {
      fail("Profile \"" + name + "\" not read: " + problem);
      continue;
    }
    if (errors) errors->AddStrings(warnings);
    files[MergeList(list, true)] = path;
  }
  // Said once a profile, after every list has shared its universes.
  for (int p = 0; p < Count() && errors; ++p) {
    const TqvUniList* profile = GetProfile(p);
    if (profile->Refused() == 0) continue;
    errors->Add("Universe list " + QuotedForReport(files[profile]) + ": " +
                FirstTaken(kMaxUniverses, "universes") + "; the rest, from other lists, left out");
  }
  return ok;
}

bool TqvUniProfile::SaveToFile(const std::string& indexFile, TStringList* errors) const {
  bool ok = true;
  auto fail = [&](const std::string& text) {
    ok = false;
    if (errors) errors->Add(text);
  };
  std::string folder = ExtractParentDir(indexFile);
  TStringList index;
  for (int i = 0; i < Count(); ++i) {
    const std::string& name = Strings(i);
    if (!IsSafeProfileFileName(name)) {
      fail("Profile \"" + name + "\" not saved: a profile name may not hold \"\\\", \"/\", \"..\" or control characters");
      continue;
    }
    std::string file = "%" + name;
    const TqvUniList* list = GetProfile(i);
    std::string problem;
    if (!list->SaveToFile(folder + file, &problem)) {
      fail("Profile \"" + name + "\" not saved: " + problem);
      // A list file left as it is holds the whole profile: the index keeps naming it.
      if (!list->CutFile().Guards(folder + file)) continue;
    }
    // The index is cut at its first ",": a comma of the name would cut the
    // file name. The list file's own name line gives the name back on loading.
    index.Add(ReplaceAll(name, ",", " ") + "," + file);
  }
  // The profiles past the cut are only in that file.
  std::string left;
  if (cutIndex_.Guards(indexFile, &left)) {
    fail("Profile index not saved: " + left);
    return ok;
  }
  try {
    index.SaveToFile(indexFile);
  } catch (const EInOutError&) {
    fail("Profile index not saved: cannot write " + indexFile);
  }
  return ok;
}

void TqvUniProfile::LoadFromIni(TIniFile& ini, const TqvSettingReport& report) {
  Clear();
  std::vector<std::string> universes = CutListItems(ini.ReadString("Universes", "UniverseList", ""));
  std::vector<std::string> profiles = CutListItems(ini.ReadString("Profiles", "ProfileList", ""));
  // Every profile holds every universe: without bounds a short file could ask
  // for millions of entries. What lies past them is left in the file as it is.
  auto bound = [&report](std::vector<std::string>& items, std::size_t most, const char* section, const char* key,
                         const char* what) {
    if (items.size() <= most) return;
    items.resize(most);
    if (report) report(section, key, FirstTaken(most, what), false);
  };
  bound(universes, kMaxUniverses, "Universes", "UniverseList", "universes");
  bound(profiles, kMaxProfiles, "Profiles", "ProfileList", "profiles");
  std::stable_sort(universes.begin(), universes.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });

  // A socket keeps 16 bits of a port: 70000 would reach 4464.
  auto noPort = [&report](const std::string& section, const std::string& key) {
    if (report) report(section, key, NoPortTaken(), false);
  };
  master_.Clear();
  for (const std::string& u : universes) {
    TqvUni uni;
    std::string line = u + "/" + ini.ReadString("Universes", u, "");
    if (!uni.ParseHeader(line)) noPort("Universes", u);
    master_.AddUni(&uni);
  }

  for (const std::string& p : profiles) {
    TqvUniList list(p);
    for (const std::string& u : universes) {
      std::string value = ini.ReadString(p, u, "");
      const TqvUni* known = master_.FindUni(u);
      if (value.empty() || known == nullptr) continue;
      TqvUni entry;
      entry.AssignAddress(*known);
      std::string rest, first;
      SplitAtFirst(value, "/", rest, first, 1);
      const bool fullLine = SameText(first, u);
      if (fullLine) {
        // The line holds the password: only its port field is shown.
        if (!entry.ParseHeader(value) && report)
          report(p, u, NoPortTaken() + ", the field " + QuotedForReport(entry.GetPortField()) + " kept as written",
                 true);
      } else if (StartsStr("/", value))
        value.erase(0, 1);
      entry.ParseDetails(value, list.CipherParams());
      list.AddUni(&entry);
      // A password typed in plain ("?...") is stored enciphered from now on. A
      // full universe line keeps its host and port: this start used them, and
      // without them the next one would connect elsewhere.
      std::string stored = entry.GetCitizenList() + "/" + EncipherToHex(entry.GetPassword(), list.CipherParams()) +
                           "/" + entry.World + "/" + entry.GetCoordsText();
      if (fullLine)
        stored = first + "/" + entry.GetHost() + "/" + entry.GetPortField() + "/" + stored;
      ini.WriteString(p, u, stored);
    }
    for (int m = 0; m < master_.Count(); ++m) {
      const TqvUni* uni = master_.GetUni(m);
      if (list.FindUni(uni->GetName())) continue;
      TqvUni added;
      added.AssignAddress(*uni);
      list.AddUni(&added);
    }
    // Every profile holds every master universe, and SyncUniverses below gives
    // them all the master's name, host and port: sharing each list with every
    // profile on the way would only do that work once per profile more.
    MergeList(list, false);
  }
  SyncUniverses();
}

}  // namespace qv
