// What a bot does after a login and after a world entry: older file layouts
// converted, per-universe and per-world settings read and written back,
// the world reported, its restricted area applied and Global Mode decided.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/cache_pruner.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/dir_list.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/folder_walk.h"
#include "core/geometry.h"
#include "core/ini_file.h"
#include "core/location.h"
#include "core/numbered_keys.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "core/text_file.h"
#include "dialogue/brain_language.h"
#include "people/motion_state.h"
#include "script/action_script.h"
#include "service/settings_check.h"
#include "world/dee_jay.h"
#include "world/mason.h"

namespace qv {

namespace {

const char* kSettings = "Settings";

std::string LastLoginText() { return FormatDateTimeYmdHms(VrtNow()) + " VRT"; }

// Console texts keep TAB and line breaks as tokens in the file.
std::string EncodeConsoleText(const std::string& text) {
  std::string out = ReplaceAll(text, "\r\n", "{newline}");
  out = ReplaceAll(out, "\r", "{newline}");
  out = ReplaceAll(out, "\n", "{newline}");
  return ReplaceAll(out, "\t", "{tab}");
}

std::string DecodeConsoleText(const std::string& text) {
  return ReplaceAll(ReplaceAll(text, "{tab}", "\t"), "{newline}", "\r");
}

// An exception that ended the work on the world settings file (a log that
// cannot be flushed under a report, a hook that throws): said once while it
// repeats, as the file's own troubles are, and guarded, as the logs may be
// what failed.
void SayWorldSettingsFault(TqvRoBot& bot, const std::string& name, const std::exception& e,
                           const std::string& instead) {
  const std::string text = "World settings " + QuotedForReport(name) + ": " + e.what() + "; " + instead;
  if (bot.Troubles->WorldSettingsTrouble.Begin(text)) bot.ReportGuarded(Severity::Warning, text, "", 20);
}

// The world and universe settings values said since the start: enough for
// every key of many worlds; past it the lines may be said once more.
constexpr std::size_t kSaidSettingsValues = 1024;

// A world or universe settings value that cannot be used, said once per file,
// key and value, whichever entry or login reads it.
void SaySettingsValue(TqvRoBot& bot, const std::string& line) {
  std::set<std::string>& said = bot.Troubles->SettingsValuesSaid;
  if (said.count(line) != 0) return;
  if (said.size() >= kSaidSettingsValues) said.clear();
  said.insert(line);
  bot.ReportGuarded(Severity::Warning, line, "", 20);
}

// The world or universe file's writer of the values in force, keeping the
// texts the last read of that file could not take (WriteKept).
class SettingsFileWriter {
 public:
  SettingsFileWriter(TIniFile& ini, TqvUnreadKeys& unread) : ini_(ini), unread_(unread) {}
  void WriteString(const char* key, const std::string& value) { WriteKept(ini_, unread_, kSettings, key, value); }
  void WriteInteger(const char* key, std::int64_t value) { WriteString(key, IntToStr(value)); }
  void WriteBool(const char* key, bool value) { WriteString(key, value ? "1" : "0"); }

 private:
  TIniFile& ini_;
  TqvUnreadKeys& unread_;
};

// A sound file resolved against the preferences folder; empty when it does not exist.
std::string ResolveSound(const std::string& preferences, const std::string& name) {
  if (Trim(name).empty()) return "";
  std::string path = ResolveInputPath(preferences.empty() ? "." : preferences, name);
  return FileExists(path) ? path : "";
}

// Moves `from` over `to` only when `to` is missing or empty, so older data
// never overwrite newer; otherwise both are kept. Both are reached from `root`
// by descriptor and never through a link, so a folder of their paths swapped
// for one gets nothing deleted or moved wherever it leads; the empty file
// gives way only while it is still the one found empty.
bool MoveOlderFile(const std::string& root, const std::string& from, const std::string& to,
                   const std::function<void(const std::string&)>& log,
                   const std::function<void(const std::string&)>& warn) {
  if (from.empty() || to.empty()) return false;
  std::string fromName, toName, outside;
  struct stat st {};
  const TqvFolderHandle fromFolder = OpenOlderFile(root, from, fromName, st, outside);
  if (!outside.empty()) warn(outside);
  if (!fromFolder.IsOpen()) return false;
  const TqvFolderHandle toFolder = OpenFolderInside(root, to, toName);
  if (!toFolder.IsOpen()) {
    const int error = errno;
    warn("kept the older " + from + ": the folder of " + to + " cannot be reached inside " + root + " (" +
         std::strerror(error) + ")");
    return false;
  }
  if (!MakeRoomForOlderData(toFolder, toName)) {
    log("kept both " + from + " and the newer " + to);
    return false;
  }
  if (RenameFileAt(fromFolder.Fd(), fromName, toFolder.Fd(), toName)) return true;
  const int error = errno;
  if (error == EEXIST)  // a newer file arrived meanwhile
    log("kept both " + from + " and the newer " + to);
  else
    warn("could not move " + from + " to " + to + " (" + std::strerror(error) + "); both are kept");
  return false;
}

// The folder of the universes' world files; empty without the central.
std::string WorldFolder(const TqvBotCentral* central) { return central ? central->WorldPath() : std::string(); }

// Makes a world's folder below `root` by descriptor. One that cannot be made
// is said when that starts, naming it and what the bot does without it, and
// once more when it is made again.
void MakeWorldFolder(TqvRoBot& bot, EpisodeReport& trouble, const std::string& root, const std::string& folder,
                     const std::string& without) {
  if (folder.empty()) return;
  std::string failure = MakeFolderInsideFailure(root, folder);
  if (!failure.empty()) failure += "; " + without;
  bot.ReportSettingsFile(trouble, failure, "the folder " + QuotedForReport(folder) + " is made again");
}

// Turns the location to face the point (north-south, west-east); yaw grows from north towards west.
void FacePoint(TqvLocation& location, double ns, double we) {
  double dNS = ns - location.GetNSFloat(), dWE = we - location.GetWEFloat();
  if (dNS != 0 || dWE != 0) location.SetYawFloat(NormalizeTenthsF(RadiansToTenthsF(std::atan2(dWE, dNS))));
}

// A folder's path as an entry of its parent: "a/b/" names the entry "b" of "a".
std::string FolderAsEntry(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

// ---- after a login -----------------------------------------------------------------------------

void TqvRoBot::AfterLogin() {
  AfterLoginPending = false;
  Mason->Instance = SdkInstance;
  Mason->Citizen = GetOwnerCitizen();
  auto log = [this](const std::string& text) { WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + text); };
  auto warn = [this](const std::string& text) { Report(Severity::Warning, text); };
  MoveOlderFile(WorldFolder(Facilities), GetOldWorldTitleFileName(), GetWorldTitleFileName(), log, warn);
  MoveOlderFile(GetPreferencesPath(), GetOldPreferencesFileName(), GetPreferencesFileName(), log, warn);

  // The old combined world-settings file becomes one file per world. It and
  // the world files are reached from the preferences folder by descriptor,
  // never through a link.
  const std::string combined = GetOldWorldsFileName();
  const std::string preferences = GetPreferencesPath();
  std::string combinedName, outside;
  struct stat combinedStat {};
  const TqvFolderHandle combinedFolder = OpenOlderFile(preferences, combined, combinedName, combinedStat, outside);
  if (!outside.empty()) warn(outside);
  if (combinedFolder.IsOpen()) {
    TStringList lines;
    bool allWritten = true;
    std::string keptWorld = CurrentWorld;
    try {
      std::string text, problem;
      if (!combinedFolder.ReadText(combinedName, text, &problem, kMaxTextFileBytes))
        throw EFOpenError("Cannot open file \"" + combined + "\": " + problem);
      lines.SetText(text);
      TStringList section;
      std::string pending;
      auto flush = [&] {
        if (pending.empty()) return;
        CurrentWorld = pending;
        const std::string target = GetWorldPreferencesFileName();
        std::string targetName;
        const TqvFolderHandle targetFolder = OpenFolderInside(preferences, target, targetName);
        // Older data never overwrite newer: both then stay, so nothing of the old file is lost.
        if (!targetFolder.IsOpen() || !WriteOlderData(targetFolder, targetName, EncodeTextFile(section.Text()))) {
          const int error = errno;
          if (error == EEXIST)
            log("kept the newer " + target + " over the old settings of " + pending);
          else
            warn("Cannot create file \"" + target + "\". " +
                 (error == EXDEV ? "It lies outside " + preferences : std::string(std::strerror(error))) +
                 "; the settings of " + pending + " stay in " + combined);
          allWritten = false;
        }
        MoveOlderWorldFiles();
        section.Clear();
      };
      for (int i = 0; i < lines.Count(); ++i) {
        std::string line = TrimRight(lines[i]);
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
          flush();
          pending = line.substr(1, line.size() - 2);
          section.Add("[Settings]");
        } else if (!pending.empty()) {
          section.Add(line);
        }
      }
      flush();
    } catch (const std::exception& e) {
      warn(std::string(e.what()) + "; it is left as it is and not split into world files");
      allWritten = false;
    }
    CurrentWorld = keptWorld;
    // The old file goes only when every part of it was written, and only while
    // it is still the file that was split.
    if (allWritten && !combinedFolder.DeleteFile(combinedName, &combinedStat)) {
      const int error = errno;
      if (error != ENOENT) warn("kept the older " + combined + " (" + std::strerror(error) + ")");
    }
  }

  if (UseUniverseFile) {
    const std::string name = GetPreferencesFileName();
    TIniFile ini(name);
    TqvSettingsCheck check(ini, [this](const std::string& line) { SaySettingsValue(*this, line); });
    // The defaults below stand in for an unreadable file, but never replace it.
    if (ini.LoadFailed()) {
      Troubles->UnreadableUniverseSettings = name;
      ReportSettingsFile(Troubles->UniverseSettingsTrouble,
                         "Cannot read file \"" + name + "\": " + ini.LoadError() +
                             "; it is left as it is; the universe settings are the defaults",
                         "");
    } else {
      Troubles->UnreadableUniverseSettings.clear();
      ReportSettingsFile(Troubles->UniverseSettingsTrouble, "", "the universe settings are read again from " + name);
    }
    SetLimitedHear(check.ReadBool(kSettings, "LimitedHear", false));
    ArrivalWav = ResolveSound(GetPreferencesPath(), ini.ReadString(kSettings, "ArrivalWav", "beep1.wav"));
    ArrivalAlert = check.ReadBool(kSettings, "ArrivalAlert", false);
    ArrivalAsConMsg = check.ReadBool(kSettings, "ArrivalAsConMsg", false);
    ArrivalWhisper = check.ReadInteger(kSettings, "ArrivalWhisper", 1);
    BadWordWav = ResolveSound(GetPreferencesPath(), ini.ReadString(kSettings, "BadWordWav", "beep1.wav"));
    DepartureWhisper = check.ReadBool(kSettings, "DepartureWhisper", true);
    EjectWhisper = check.ReadInteger(kSettings, "EjectWhisper", 0);
    WhisperAvClicks = check.ReadInteger(kSettings, "WhisperAvClicks", 0);
    UniverseDialog = ini.ReadString(kSettings, "UniverseDialog", DefaultDialog);
    if (Language) ChangeDialectKey(check, kSettings, "UniverseDialog", *Language, UniverseDialog);
    Troubles->UniverseSettingsRead = name;
    Troubles->UniverseSettingsUnread = check.Unread();
  }
  std::string people = GetPeopleFileName();
  if (!people.empty()) {
    TIniFile ppl(people);
    ppl.WriteString("_Universe", "LastLogin", LastLoginText());
    std::string failure = WriteBackIniFile(ppl, people);
    if (!failure.empty()) failure += "; the last login is not recorded until it can be written";
    ReportSettingsFile(Troubles->PeopleFileTrouble, failure, "the last login is recorded again in " + people);
  }
  RequestOwnerNames();
}

void TqvRoBot::MoveOlderWorldFiles() {
  auto log = [this](const std::string& text) { WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + text); };
  auto warn = [this](const std::string& text) { Report(Severity::Warning, text); };
  MoveOlderFile(GetPreferencesPath(), GetOldWorldDeeJayFileName(), GetWorldDeeJayFileName(), log, warn);
  const std::string oldObjects = GetOldWorldObjectsDir();
  const std::string newObjects = GetWorldObjectsDir();
  const std::string root = GetObjectsPath();
  if (!oldObjects.empty() && !SameText(oldObjects, newObjects)) {
    // Both reached from the objects folder by descriptor, never through a
    // link: a folder of their path swapped for one gets nothing deleted or
    // moved wherever it leads.
    std::string oldName, newName;
    const TqvFolderHandle oldParent = OpenFolderInside(root, FolderAsEntry(oldObjects), oldName);
    const int oldError = oldParent.IsOpen() ? 0 : errno;
    struct stat st {};
    if (oldParent.IsOpen() && oldParent.Stat(oldName, st) && S_ISDIR(st.st_mode)) {
      const TqvFolderHandle newParent = OpenFolderInside(root, FolderAsEntry(newObjects), newName);
      // An older folder replaces the new one only while the new one holds nothing.
      if (newParent.IsOpen() && (!newParent.Stat(newName, st) ||
                                 (S_ISDIR(st.st_mode) && newParent.DeleteEmptyFolderTree(newName))))
        RenameFileAt(oldParent.Fd(), oldName, newParent.Fd(), newName);
      else
        log("kept both " + oldObjects + " and the newer " + newObjects);
    } else if (oldError == EXDEV) {
      warn("did not look for the older " + oldObjects + ": its folder lies outside " + root);
    }
  }
  if (!newObjects.empty()) MakeFolderInside(root, newObjects);
  MoveOlderFile(WorldFolder(Facilities), GetOldWorldAttributesFileName(), GetWorldAttributesFileName(), log, warn);
}

void TqvRoBot::SaveUniverseSettings() {
  if (!IsLoggedIn() || !UseUniverseFile) return;
  std::string name = GetPreferencesFileName();
  if (name.empty()) return;
  // Defaults read in place of an unreadable file would overwrite the user's settings.
  if (name == Troubles->UnreadableUniverseSettings) return;
  TIniFile ini(name);
  TqvUnreadKeys none;
  SettingsFileWriter out(ini, name == Troubles->UniverseSettingsRead ? Troubles->UniverseSettingsUnread : none);
  std::string preferences = GetPreferencesPath();
  out.WriteBool("LimitedHear", GetLimitedHear());
  out.WriteString("ArrivalWav", ReplaceAllNoCase(ArrivalWav, preferences, ""));
  out.WriteBool("ArrivalAlert", ArrivalAlert);
  out.WriteBool("ArrivalAsConMsg", ArrivalAsConMsg);
  out.WriteInteger("ArrivalWhisper", ArrivalWhisper);
  out.WriteBool("DepartureWhisper", DepartureWhisper);
  out.WriteString("BadWordWav", ReplaceAllNoCase(BadWordWav, preferences, ""));
  out.WriteInteger("EjectWhisper", EjectWhisper);
  out.WriteInteger("WhisperAvClicks", WhisperAvClicks);
  out.WriteString("UniverseDialog", UniverseDialog);
  std::string failure = WriteBackIniFile(ini, name);
  if (!failure.empty()) failure += "; the universe settings are not saved until it can be written";
  ReportSettingsFile(Troubles->UniverseSettingsTrouble, failure, "the universe settings are saved again in " + name);
}

// ---- universe attributes ---------------------------------------------------------------------------

void TqvRoBot::OnUniverseAttributes(int session) {
  UpdateSession(session);
  if (!IsLoggedIn()) LoggedInUniverse = GetUniverseName();
  ReadUniverseAttributes();
  std::string welcome = UniverseAttributes.Values("UniWelcomeMessage");
  auto reportWelcome = [&] {
    RaiseMessage("", "", 21);
    RaiseMessage(" " + LoggedInUniverse + ": ", "", 29, 0);
    RaiseMessage("  " + welcome, "", 25, 0);
    WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + LoggedInUniverse + ": " + welcome);
  };
  if (IsLoggedIn() && !IsSuspended()) {
    ReportUniverseClock();
    if (!welcome.empty() && welcome != LastUniverseWelcome) reportWelcome();
  } else {
    ReportUniverseBuild();
    ReportUniverseClock();
    if (!welcome.empty()) reportWelcome();
  }
  LastUniverseWelcome = welcome;
}

void TqvRoBot::ReportUniverseClock() {
  if (!UniverseClockKnown) return;
  std::int64_t s = Round(UniverseClockOffset * 86400.0);
  std::string duration = SecondsToDurationText(s < 0 ? -s : s);
  std::string text = s > 0   ? Format("Universe clock lags behind yours by %s", duration)
                     : s < 0 ? Format("Universe clock is in advance of yours by %s", duration)
                             : std::string("Universe clock runs synchronised with your clock");
  RaiseMessage(text, "", 22);
  WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + text);
}

void TqvRoBot::ReportUniverseBuild() {
  std::string text = "Universe build " + UniverseAttributes.Values("UniBuildNumber");
  RaiseMessage(text, "", 22);
  WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + text);
}

// ---- world entry ----------------------------------------------------------------------------------

void TqvRoBot::CompleteWorldEntry() {
  if (IsInWorld()) {
    ReadWorldAttributes(false);
    ReportWorldChange();
    return;
  }
  EnterPending = false;
  EntryLevel = TargetState->GetLevel();
  WorldEntryTime = LocalNow();
  ReadWorldAttributes(true);
  SetInWorld(true);
  SetupWorld();
  ReportSessionRecovered("in world " + CurrentWorld + " of universe " + LoggedInUniverse);
  // The browser chase knows by this the world it has reached.
  Motion->LastEnteredWorld = CurrentWorld;
  ReportWorldEntry();
  if (GetBuildNumber() >= 39) StartWorldTerrain();
  if (ActionScript) {
    ActionScript->EventResult = 0;
    PlayScript(6200);
  }
  if (ResumeTaskAfterEntry) {
    SetReconnectFlags(false);
    // The task the connection loss interrupted runs again first.
    std::string task = GetTaskLine();
    if (!task.empty()) {
      if (DBList.Empty())
        DBList.Add(task);
      else
        DBList.Insert(0, task);
      SetTaskLine("");
    }
  }
  ScheduleApply(true, 0, VrtNow() + 1.0 / 86400.0);
}

void TqvRoBot::SetupWorld() {
  CurrentWorld = TargetState->World;
  Mason->SetWorld(CurrentWorld);
  SaveFallbackState();
  // Below the objects folder by descriptor: a link there leads nowhere.
  MakeWorldFolder(*this, Troubles->ObjectsFolderTrouble, GetObjectsPath(), GetWorldObjectsDir(),
                  "the world's objects are fetched from the world until it can be made");
  if (Facilities) {
    Facilities->CachePruner().Prune(Facilities->ObjectsPath(), MaxCache);
    Facilities->CachePruner().Prune(Facilities->TerrainPath(), MaxCache);
  }
  LoadRestrictedRadius();
  DeeJay->OpenWorld(LoggedInUniverse, CurrentWorld, GetOwnerCitizen(), GetWorldDeeJayFileName());
  LoadWorldSettings();
  SaveWorldSettings();
}

bool TqvRoBot::LoadWorldSettings() {
  CurrentWorld = TargetState->World;
  LoadAutoEjectList();
  std::string name = GetWorldPreferencesFileName();
  if (name.empty()) return false;
  bool read = false;
  try {
    TIniFile ini(name);
    TqvSettingsCheck check(ini, [this](const std::string& line) { SaySettingsValue(*this, line); });
    Troubles->WorldSettingsRead = name;
    Troubles->WorldSettingsUnread.clear();
    // The defaults below stand in for it, but never replace it.
    if (ini.LoadFailed())
      Troubles->UnreadableWorldSettings = name;
    else
      Troubles->UnreadableWorldSettings.clear();
    ini.WriteString(kSettings, "LastLogin", LastLoginText());
    if (UseWorldFile) {
      if (!LastObjectPath.empty()) {
        ini.WriteString(kSettings, "ObjectPath", LastObjectPath);
      } else {
        StoredObjectPath = ini.ReadString(kSettings, "ObjectPath", "");
        if (!StoredObjectPath.empty()) DownloadAvatarList(StoredObjectPath);
      }
      WorldDialog = ini.ReadString(kSettings, "WorldDialog", "");
      // A world without a dialogue of its own speaks the universe's; without
      // that either, what was spoken before a world's own took over.
      if (Language) {
        if (!WorldDialog.empty() && DialogueBeforeWorld.empty()) DialogueBeforeWorld = Language->GetTitle();
        const std::string& spoken = !WorldDialog.empty()      ? WorldDialog
                                    : !UniverseDialog.empty() ? UniverseDialog
                                                              : DialogueBeforeWorld;
        ChangeDialectKey(check, kSettings, "WorldDialog", *Language, spoken);
        if (WorldDialog.empty()) DialogueBeforeWorld.clear();
      }
      AvatarNumber = check.ReadInteger(kSettings, "Avatar", AvatarNumber);
      ReadMotionKeys(check, kSettings, *this, 3);
      ToTerrainOn = check.ReadBool(kSettings, "ToTerrainOn", false);
      ToTerrainMinAltitude = check.ReadInteger(kSettings, "ToTerrainMinAltitude", 0);
      ToTerrainMaxAltitude = check.ReadInteger(kSettings, "ToTerrainMaxAltitude", -1);
      if (std::abs(MotionMode) == 2) {
        // A follow in progress takes the world's follow settings at once.
        FollowMotion->SetDistance(ToAtDistance);
        FollowMotion->SetAngle(ToAtAngle);
        FollowMotion->SetFacing(ToAtFacing);
        FollowMotion->SetLevel(ToAtLevel);
        FollowMotion->SetStep(ToStepH);
        FollowMotion->SetTerrainSensing(ToTerrainOn);
        FollowMotion->SetTerrainMinAlt(ToTerrainMinAltitude);
        FollowMotion->SetTerrainMaxAlt(ToTerrainMaxAltitude);
      }
      GestureSequence = ini.ReadString(kSettings, "GestureSequence", "1 6, 0");
      SayHi = check.ReadBool(kSettings, "SayHi", false);
      SayBye = check.ReadBool(kSettings, "SayBye", false);
      WhisperHi = check.ReadBool(kSettings, "WhisperHi", false);
      HiExcludeBots = check.ReadBool(kSettings, "HiExcludeBots", false);
      SayAnnounce = check.ReadBool(kSettings, "SayAnnounce", false);
      SayAnnounceType = check.ReadInteger(kSettings, "SayAnnounceType", 0);
      AnnounceExcludeBots = check.ReadBool(kSettings, "AnnounceExcludeBots", false);
      AnnounceText = ReadPiecedText(ini, kSettings, "AnnounceCount", "Announce");
      AnnounceInArea = check.ReadBool(kSettings, "AnnounceInArea", false);
      check.ReadCoords(kSettings, "AnnounceNW", "20n 20w", *AnnounceNW, &TqvLocation::FormatNSWE);
      check.ReadCoords(kSettings, "AnnounceSE", "20s 20e", *AnnounceSE, &TqvLocation::FormatNSWE);
      Identify = check.ReadBool(kSettings, "Identify", false);
      SetApplyEject(check.ReadBool(kSettings, "ApplyEject", false));
      AllowWorldDestruction = check.ReadBool(kSettings, "AllowWorldDestruction", false);
      SayAnnounceConMsg = check.ReadBool(kSettings, "SayAnnounceConMsg", false);
      AnnounceConMsg = DecodeConsoleText(ini.ReadString(kSettings, "AnnounceConMsg", ""));
      AnnounceConMsgColor = ReadColorKeys(check, kSettings, "AnnounceConMsg");
      AnnounceConMsgBold = check.ReadBool(kSettings, "AnnounceConMsgBold", false);
      AnnounceConMsgItalics = check.ReadBool(kSettings, "AnnounceConMsgItalics", false);
      AnnounceConMsgExcludeBots = check.ReadBool(kSettings, "AnnounceConMsgExcludeBots", false);
      EnableMinimumBrowserBuild = check.ReadBool(kSettings, "EnableMinimumBrowserBuild", false);
      MinimumBrowserBuild = check.ReadInteger(kSettings, "MinimumBrowserBuild", 532);
      EnableMinimumBrowserBuildEject = check.ReadBool(kSettings, "EnableMinimumBrowserBuildEject", false);
      MinimumBrowserBuildAnnounce = DecodeConsoleText(ini.ReadString(
          kSettings, "MinimumBrowserBuildAnnounce",
          "{p}, your browser {pb} is too old for this world, please upgrade to {mb}"));
      SetGestureSequence(GestureSequence);
    }
    Troubles->WorldSettingsUnread = check.Unread();
    read = true;
    std::string failure = WriteBackIniFile(ini, name);
    if (!failure.empty())
      failure += ini.LoadFailed() ? "; the world settings are the defaults"
                                  : "; the world settings are not saved until it can be written";
    ReportSettingsFile(Troubles->WorldSettingsTrouble, failure, "the world settings are saved again in " + name);
    return true;
  } catch (const std::exception& e) {
    // Saved now, settings read in part would put the last world's values
    // into this world's file: it is left as it is until an entry reads it.
    if (!read) Troubles->UnreadableWorldSettings = name;
    SayWorldSettingsFault(*this, name, e,
                          read ? "the world settings are read all the same"
                               : "read only in part, the rest stay as they were and the file is left as it is");
    return false;
  }
}

void TqvRoBot::SaveWorldSettings() {
  SaveAutoEjectList();
  if (!UseWorldFile) return;
  std::string name = GetWorldPreferencesFileName();
  if (name.empty() || CurrentWorld.empty()) return;
  // Defaults read in place of an unreadable file would overwrite the user's settings.
  if (name == Troubles->UnreadableWorldSettings) return;
  bool saved = false;
  try {
    TIniFile ini(name);
    TqvUnreadKeys none;
    SettingsFileWriter out(ini, name == Troubles->WorldSettingsRead ? Troubles->WorldSettingsUnread : none);
    out.WriteString("WorldDialog", WorldDialog);
    out.WriteInteger("Avatar", AvatarNumber);
    out.WriteString("GestureSequence", GestureSequence);
    out.WriteInteger("ToAtDistance", ToAtDistance);
    out.WriteInteger("ToAtAngle", ToAtAngle);
    out.WriteInteger("ToAtFacing", ToAtFacing);
    out.WriteInteger("ToAtLevel", ToAtLevel);
    out.WriteInteger("ToStepH", ToStepH);
    out.WriteBool("ToTerrainOn", ToTerrainOn);
    out.WriteInteger("ToTerrainMinAltitude", ToTerrainMinAltitude);
    out.WriteInteger("ToTerrainMaxAltitude", ToTerrainMaxAltitude);
    out.WriteString("MotionCentre", MotionCentre->FormatPosition());
    out.WriteInteger("MotionWait", MotionWait);
    out.WriteInteger("MotionRadiusH", MotionRadiusH);
    out.WriteInteger("MotionRadiusV", MotionRadiusV);
    out.WriteInteger("MotionStepH", MotionStepH);
    out.WriteInteger("MotionStepV", MotionStepV);
    out.WriteInteger("MotionAngleH", MotionAngleH);
    out.WriteInteger("MotionAngleShiftH", MotionAngleShiftH);
    out.WriteInteger("BlimpRadius1", GetBlimpRadius1());
    out.WriteInteger("BlimpRadius2", GetBlimpRadius2());
    out.WriteBool("BlimpClockwise", GetBlimpClockwise());
    out.WriteInteger("BlimpStep", GetBlimpStep());
    out.WriteString("BlimpCentre", BlimpCentre->FormatCoords());
    out.WriteBool("BlimpTerrainOn", GetBlimpTerrainOn());
    out.WriteInteger("BlimpTerrainMinAltitude", GetBlimpTerrainMinAltitude());
    out.WriteInteger("BlimpTerrainMaxAltitude", GetBlimpTerrainMaxAltitude());
    out.WriteInteger("BlimpTerrainCells", GetBlimpTerrainCells());
    out.WriteInteger("BlimpGuideDistance", GetBlimpGuideDistance());
    out.WriteBool("RandomTerrainON", GetRandomTerrainOn());
    out.WriteInteger("RandomTerrainMinAltitude", GetRandomTerrainMinAltitude());
    out.WriteInteger("RandomTerrainMaxAltitude", GetRandomTerrainMaxAltitude());
    out.WriteBool("SayHi", SayHi);
    out.WriteBool("SayBye", SayBye);
    out.WriteBool("WhisperHi", WhisperHi);
    out.WriteBool("HiExcludeBots", HiExcludeBots);
    out.WriteBool("SayAnnounce", SayAnnounce);
    out.WriteInteger("SayAnnounceType", SayAnnounceType);
    out.WriteBool("AnnounceExcludeBots", AnnounceExcludeBots);
    // The announcement in pieces of at most 250 characters, cut at break characters.
    WritePiecedText(ini, kSettings, "AnnounceCount", "Announce", AnnounceText, 250);
    out.WriteBool("AnnounceInArea", AnnounceInArea);
    out.WriteString("AnnounceNW", AnnounceNW->FormatNSWE());
    out.WriteString("AnnounceSE", AnnounceSE->FormatNSWE());
    out.WriteBool("Identify", Identify);
    out.WriteBool("ApplyEject", GetApplyEject());
    out.WriteBool("AllowWorldDestruction", AllowWorldDestruction);
    out.WriteBool("SayAnnounceConMsg", SayAnnounceConMsg);
    out.WriteString("AnnounceConMsg", EncodeConsoleText(AnnounceConMsg));
    out.WriteInteger("AnnounceConMsgR", ColorRed(AnnounceConMsgColor));
    out.WriteInteger("AnnounceConMsgG", ColorGreen(AnnounceConMsgColor));
    out.WriteInteger("AnnounceConMsgB", ColorBlue(AnnounceConMsgColor));
    out.WriteBool("AnnounceConMsgBold", AnnounceConMsgBold);
    out.WriteBool("AnnounceConMsgItalics", AnnounceConMsgItalics);
    out.WriteBool("AnnounceConMsgExcludeBots", AnnounceConMsgExcludeBots);
    out.WriteBool("EnableMinimumBrowserBuild", EnableMinimumBrowserBuild);
    out.WriteInteger("MinimumBrowserBuild", MinimumBrowserBuild);
    out.WriteBool("EnableMinimumBrowserBuildEject", EnableMinimumBrowserBuildEject);
    out.WriteString("MinimumBrowserBuildAnnounce", EncodeConsoleText(MinimumBrowserBuildAnnounce));
    std::string failure = WriteBackIniFile(ini, name);
    saved = failure.empty();
    if (!saved) failure += "; the world settings are not saved until it can be written";
    ReportSettingsFile(Troubles->WorldSettingsTrouble, failure, "the world settings are saved again in " + name);
  } catch (const std::exception& e) {
    SayWorldSettingsFault(*this, name, e,
                          saved ? "the world settings are saved all the same" : "the world settings are not saved");
  }
}

void TqvRoBot::ReportSettingsFile(EpisodeReport& trouble, const std::string& failure, const std::string& recovered) {
  // Guarded: the episode is begun or ended here, so a log that threw under
  // the line would keep the trouble from the journal for good.
  if (!failure.empty()) {
    if (trouble.Begin(failure)) ReportGuarded(Severity::Warning, failure, "", 20);
  } else if (trouble.End()) {
    ReportGuarded(Severity::Info, recovered, "", 20);
  }
}

void TqvRoBot::ReportWorldEntry() {
  std::string title = WorldAttributes.Values("Title");
  if (title.empty()) title = CurrentWorld;
  std::string buildLine = "Universe build " + UniverseAttributes.Values("UniBuildNumber") + ", world build " +
                          WorldAttributes.Values("BuildNumber");
  std::string welcome = WorldAttributes.Values("WelcomeMessage");
  if (welcome == LastWelcome && title == LastTitle) return;
  std::string restricted;
  if (RestrictedRadius >= 1)
    restricted = ".  " + BotName + " may not approach GZ. The restricted radius is " +
                 FormatFloat("#####0.00", RestrictedRadius / 100.0) + " metres.";
  LastWelcome = welcome;
  LastTitle = title;
  int build = GetBuildNumber();
  SetGlobalModeGranted(GetGlobalMode() && IsCaretaker() && build >= 39);
  std::string information, note;
  if (GetGlobalMode()) {
    if (build < 39)
      note = "Global Mode not available";
    else if (IsGlobalModeActive())
      information = "Global Mode accepted";
    else
      note = "Global Mode rejected";
  }
  if (build > 38)
    MakeWorldFolder(*this, Troubles->TerrainFolderTrouble, GetTerrainPath(), GetWorldTerrainDir(),
                    "the world's terrain is fetched from the world until it can be made");
  RaiseMessage(buildLine, "", 22);
  if (!information.empty()) RaiseMessage(information, "", 22);
  if (!note.empty()) RaiseMessage(note, "", 20);
  RaiseMessage("", "", 21);
  RaiseMessage(" " + title, "", 29, 0);
  RaiseMessage("  " + TargetState->FormatCoords(), "", 25, 0);
  RaiseMessage(" - " + welcome, "", 25, 0);
  if (!restricted.empty()) RaiseMessage(restricted, "", 24, 0);
  std::string time = TimeToHmsText(VrtNow()) + "\t";
  WriteLogLine(time + buildLine, true, true, true);
  if (!information.empty()) WriteLogLine(time + information, true, true, true);
  if (!note.empty()) WriteLogLine(time + note, true, true, true);
  WriteLogLine(time + title + " " + TargetState->FormatCoords() + " - " + welcome + restricted, true, true, true);
}

void TqvRoBot::ReportWorldChange() {
  std::string title = WorldAttributes.Values("Title");
  if (title.empty()) title = CurrentWorld;
  std::string welcome = WorldAttributes.Values("WelcomeMessage");
  if (welcome == LastWelcome) return;
  LastWelcome = welcome;
  LastTitle = title;
  RaiseMessage("", "", 21);
  RaiseMessage(" " + title, "", 29, 0);
  RaiseMessage(" - " + welcome, "", 25, 0);
  WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + title + " - " + welcome, true, true, true);
}

// ---- the restricted area -----------------------------------------------------------------------------

std::string TqvRoBot::GetRestrictedAreaFileName() const {
  if (!Facilities) return "";
  return Facilities->GetUniverseWorldDir(GetUniverseName()) + "_World_Ban.txt";
}

void TqvRoBot::LoadRestrictedRadius() {
  RestrictedRadius = 0;
  std::string name = GetRestrictedAreaFileName();
  if (name.empty()) return;
  TStringList lines;
  std::string failure;
  if (FileExists(name)) {
    std::string text, problem;
    if (ReadTextFile(name, text, &problem))
      lines.SetText(text);
    else
      failure = "Cannot read file \"" + name + "\": " + problem +
                "; the world has no restricted area until it can be read";
  }
  ReportSettingsFile(Troubles->RestrictedAreaTrouble, failure, "the restricted areas are read again from " + name);
  for (int i = 0; i < lines.Count(); ++i) {
    std::string radius, world;
    SplitAtFirst(lines[i], ",", radius, world, 0);
    if (SameText(Trim(world), TargetState->World)) {
      std::int64_t centimetres = StrToIntDef(Trim(radius), 0) * 100LL;
      // Kept within the coordinate range, so the push-out cannot overflow. A
      // negative radius stays negative and restricts nothing.
      RestrictedRadius = static_cast<std::int32_t>(std::clamp<std::int64_t>(centimetres, -2000000000LL, 2000000000LL));
      return;
    }
  }
}

bool TqvRoBot::KeepOutOfRestrictedArea(const TqvLocation& from, TqvLocation& state) {
  std::int32_t r = RestrictedRadius;
  std::int32_t a = state.GetNS(), b = state.GetWE();
  // In 64 bits: the magnitude of the lowest coordinate does not fit 32.
  if (std::llabs(a) >= r || std::llabs(b) >= r) return false;
  double fromNS = from.GetNSFloat(), fromWE = from.GetWEFloat();
  if (std::abs(b) < std::abs(a))
    state.SetNS(a < 0 ? -r : r);
  else
    state.SetWE(b < 0 ? -r : r);
  FacePoint(state, fromNS, fromWE);
  return true;
}

void TqvRoBot::TurnTowardsTarget() {
  // Facing along the move from the last sent place is facing away from that place.
  double ns = 2 * TargetState->GetNSFloat() - LastSentState->GetNSFloat();
  double we = 2 * TargetState->GetWEFloat() - LastSentState->GetWEFloat();
  FacePoint(*TargetState, ns, we);
}

}  // namespace qv
