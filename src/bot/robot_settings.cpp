// The bot's settings with their clamps, its file and folder names, the "$:"
// folder aliases and the file-access check, and the small operations that sit
// with them (connection flags, key-motion rates, console and click queues,
// zip and FTP requests).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bot/attribute_facts.h"
#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "core/dates.h"
#include "core/folder_walk.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "net/ftp_queue.h"
#include "people/avatar.h"
#include "people/chat_output.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/terrainer.h"
#include "zip/aw_zipper.h"

namespace qv {

namespace {

constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
constexpr int kEventQueryDone = 2000;
// Symbolic links followed while resolving one path before it counts as a loop.
constexpr int kMaxLinks = 40;

// max(1, |value|), without overflowing for the smallest value.
std::int32_t AtLeastOneAbs(std::int32_t value) {
  std::int64_t v = value;
  if (v < 0) v = -v;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 1, kMaxInt32));
}

// Absolute once written natively, and not a network share ("\\server\share"),
// which has no meaning on this system.
bool IsLocalAbsolutePath(const std::string& nativePath) {
  return StartsStr("/", nativePath) && !StartsStr("//", nativePath);
}

// A folder alias ("$:chat") and the folder it stands for (empty: not available).
struct FolderAlias {
  const char* word;
  std::string folder;
};

// The aliases in the order they are expanded and collapsed.
std::vector<FolderAlias> FolderAliases(const TqvRoBot& bot) {
  const TqvBotCentral* central = bot.Facilities;
  auto fromCentral = [central](const std::string& (TqvBotCentral::*folder)() const) {
    return central ? (central->*folder)() : std::string();
  };
  return {
      {"$:chat", fromCentral(&TqvBotCentral::ChatPath)},
      {"$:objects", fromCentral(&TqvBotCentral::ObjectsPath)},
      {"$:preferences", fromCentral(&TqvBotCentral::PreferencesPath)},
      {"$:world", fromCentral(&TqvBotCentral::WorldPath)},
      {"$:deejay", bot.GetDeeJayDir()},
      {"$:survey", bot.GetSurveyDir() + "/"},
      {"$:usbd", bot.ScriptBaseDir},
      {"$:customspeakers", bot.GetCustomSpeakersDir()},
      {"$:downloads", fromCentral(&TqvBotCentral::DownloadsPath)},
      {"$:attributes", fromCentral(&TqvBotCentral::AttributesPath)},
      {"$:logs", bot.GetLogsDir() + "/"},
      {"$:application", fromCentral(&TqvBotCentral::ProgramPath)},
  };
}

std::deque<std::string> PathParts(const std::string& path) {
  std::deque<std::string> parts;
  std::string rest = path, head;
  while (!rest.empty()) {
    SplitAtFirst(rest, "/", rest, head, 0);
    if (!head.empty()) parts.push_back(head);
  }
  return parts;
}

// The folder part of an absolute path: up to and including its last "/".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder above an absolute path without a trailing "/"; the root stays the root.
std::string ParentOf(const std::string& path) {
  std::string folder = FolderOf(path);
  if (folder.size() > 1) folder.pop_back();
  return folder.empty() ? "/" : folder;
}

// Where an absolute native path really leads, as the system would open it: each
// existing part is taken under its exact name or else its name in other letter
// case, and a symbolic link is followed where it stands (a ".." after it climbs
// from the link's target; a dangling link leads to its target). Parts that do
// not exist follow as written. Empty for a link loop or an unreadable link.
std::string RealPathOf(const std::string& path) {
  std::deque<std::string> parts = PathParts(path);
  std::string current = "/";
  int links = 0;
  while (!parts.empty()) {
    std::string part = parts.front();
    parts.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      current = ParentOf(current);
      continue;
    }
    std::string next = ResolvePathCase(current == "/" ? "/" + part : current + "/" + part);
    struct stat st {};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::error_code error;
      std::string target = std::filesystem::read_symlink(next, error).string();
      if (error || target.empty() || ++links > kMaxLinks) return std::string();
      std::deque<std::string> targetParts = PathParts(target);
      parts.insert(parts.begin(), targetParts.begin(), targetParts.end());
      if (StartsStr("/", target)) current = "/";
      continue;
    }
    current = next;
  }
  return current;
}

// Whether path lies in folder; both real paths, the folder ending with "/", so
// only whole folder names match.
bool IsPathPrefix(const std::string& path, const std::string& folder) { return StartsStr(folder, path); }

}  // namespace

// ---- settings ---------------------------------------------------------------------------

void TqvRoBot::SetChatLines(std::int32_t lines) { chatLines_ = std::clamp<std::int32_t>(lines, 200, 1000); }

void TqvRoBot::SetScriptFile(const std::string& name) {
  if (name == scriptFile_) return;
  scriptFile_ = name;
  if (OnScriptFileChanged) OnScriptFileChanged();
}

std::string TqvRoBot::GetScriptFile() const { return scriptFile_.empty() ? ScriptBaseDir + "Dummy" : scriptFile_; }

void TqvRoBot::SetLimitedHear(bool on) {
  if (on == limitedHear_) return;
  limitedHear_ = on;
  RaiseSettingsChanged();
}

void TqvRoBot::RaiseSettingsChanged() {
  if (OnSettingsChanged) OnSettingsChanged();
}

void TqvRoBot::SetBlimpRadius1(std::int32_t radius) { blimpRadius1_ = AtLeastOneAbs(radius); }
void TqvRoBot::SetBlimpRadius2(std::int32_t radius) { blimpRadius2_ = AtLeastOneAbs(radius); }
void TqvRoBot::SetBlimpStep(std::int32_t step) { blimpStep_ = AtLeastOneAbs(step); }
void TqvRoBot::SetBlimpGuideDistance(std::int32_t distance) { blimpGuideDistance_ = std::max(200, distance); }

std::int64_t TqvRoBot::GetMaxLogSize() const { return LogRolloverSize(LogSizeLimit); }

// ---- queries ------------------------------------------------------------------------------

bool TqvRoBot::IsFileAccessRestricted() const { return Facilities != nullptr && Facilities->FileAccessRestricted(); }

const TqvWorldFacts& TqvRoBot::WorldFacts() const { return worldFacts_.Of(WorldAttributes); }

const TqvUniverseFacts& TqvRoBot::UniverseFacts() const { return universeFacts_.Of(UniverseAttributes); }

std::int32_t TqvRoBot::GetUniBuildNumber() const { return IsLoggedIn() ? UniverseFacts().UniBuildNumber : 0; }

std::int32_t TqvRoBot::GetBuildNumber() const { return IsInWorld() ? WorldFacts().BuildNumber : 0; }

bool TqvRoBot::IsTerrainEnabled() const {
  if (!IsInWorld()) return false;
  const TqvWorldFacts& facts = WorldFacts();
  return facts.BuildNumber > 38 && facts.EnableTerrain;
}

double TqvRoBot::GetTerrainOffset() const { return IsInWorld() ? WorldFacts().TerrainOffset : 0; }

std::int32_t TqvRoBot::GetTerrainOffsetInt() const { return Round32(GetTerrainOffset()); }

bool TqvRoBot::CanUseConsoleMessages() const { return IsInWorld() && IsCaretaker() && GetBuildNumber() > 38; }

std::int32_t TqvRoBot::GetTickElapsedMs() const {
  // Nothing elapsed before a previous tick; a local clock set back gives 0.
  if (PreviousTickStart <= 0) return 0;
  double ms = (TickStart - PreviousTickStart) * 86400000.0;
  if (!(ms > 0)) return 0;
  if (ms >= kMaxInt32) return kMaxInt32;
  return static_cast<std::int32_t>(Round(ms));
}

// ---- session requests and connection flags -------------------------------------------------

void TqvRoBot::ScheduleApply(bool apply, std::int32_t level, TDateTime due) {
  ApplyRequest = apply;
  TargetState->SetLevel(static_cast<std::uint8_t>(level));
  if (due > 0) ApplyDueTime = due;
}

void TqvRoBot::ScheduleReconnect(bool apply, std::int32_t level, TDateTime due) {
  ApplyAfterDisconnect = apply;
  TargetState->SetLevel(static_cast<std::uint8_t>(level));
  if (due > 0) ApplyDueTime = due;
}

void TqvRoBot::SetLoggedIn(bool on) {
  if (on == loggedIn_) return;
  loggedIn_ = on;
  const auto& event = on ? OnLoggedIn : OnLoggedOut;
  if (event) event();
}

void TqvRoBot::SetInWorld(bool on) {
  // The terrainer keeps its pages only while the bot is in a world.
  if (Terrainer) Terrainer->SetTracking(on);
  if (on == inWorld_) return;
  inWorld_ = on;
  const auto& event = on ? OnEnteredWorld : OnLeftWorld;
  if (event) event();
}

void TqvRoBot::SetVisible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  if (on && OnVisible) OnVisible();
}

// ---- key-motion rates ----------------------------------------------------------------------

double TqvRoBot::GetKeyTurnRate() const { return std::clamp(keyTurnRate_, 2.0, 45.0); }
double TqvRoBot::GetKeyWalkSpeed() const { return std::clamp(keyWalkSpeed_, 0.2, 10.0); }
double TqvRoBot::GetKeyRunTurnRate() const { return std::clamp(keyRunTurnRate_, 2.0, 90.0); }
double TqvRoBot::GetKeyRunSpeed() const { return std::clamp(keyRunSpeed_, 0.2, 100.0); }

// ---- console messages and object clicks ----------------------------------------------------

void TqvRoBot::QueueConsoleMessage(std::int32_t session, const std::string& name, const std::string& text,
                                   std::int32_t colour, bool bold, bool italics, bool prefix) {
  if (!CanSendConsoleMessage()) return;
  if (ConsoleQueue.Count() >= kMaxQueuedOutputs) {
    NoteOutputLimit(
        *Output, TqvChatOutput::kConsoleLimit,
        BotName + " has " + IntToStr(kMaxQueuedOutputs) + " console messages waiting: one to " + name + " dropped");
    return;
  }
  auto message = std::make_unique<TqvXMessage>();
  message->SetColour(colour);
  message->SetBold(bold);
  message->SetItalics(italics);
  message->SetSession(session);
  message->SetName(name);
  if (text.size() > kMaxConsoleMessageBytes) {
    NoteOutputLimit(*Output, TqvChatOutput::kConsoleTextLimit,
                    BotName + " sends a console message of " + IntToStr(static_cast<std::int64_t>(text.size())) +
                        " characters to " + name + ": cut to " +
                        IntToStr(static_cast<std::int64_t>(kMaxConsoleMessageBytes)));
    message->SetText(text.substr(0, kMaxConsoleMessageBytes));
  } else {
    message->SetText(text);
  }
  message->SetPrefix(prefix);
  ConsoleQueue.AddObject("", message.release());
}

void TqvRoBot::ConsoleMessageToAvatar(const TqvAvatar* avatar, const std::string& text, std::int32_t colour,
                                      bool bold, bool italics, bool prefix) {
  if (avatar == nullptr) return;
  QueueConsoleMessage(avatar->GetSession(), avatar->GetName(), text, colour, bold, italics, prefix);
}

bool TqvRoBot::NextObjectClick(std::int32_t& number, std::int32_t& x, std::int32_t& z) {
  if (ObjectClickQueue.Count() == 0) return false;
  std::string rest = ObjectClickQueue[0], head;
  ObjectClickQueue.Delete(0);
  SplitAtFirst(rest, ",", rest, head, 1);
  number = StrToIntDef(head, 0);
  SplitAtFirst(rest, ",", rest, head, 1);
  x = StrToIntDef(head, 0);
  z = StrToIntDef(rest, 0);
  return true;
}

// ---- per-universe and per-world files --------------------------------------------------------

std::string TqvRoBot::PreferencesFile(const std::string& tail) const {
  if (!Facilities) return std::string();
  std::string hex = IntToHex(static_cast<std::uint32_t>(OwnerCitizenFor(LoggedInUniverse)));
  return ResolveRelativePath(Facilities->GetUniversePreferencesDir(LoggedInUniverse), hex + "_" + BotName + tail);
}

std::string TqvRoBot::GetPeopleFileName() const { return PreferencesFile(".ppl"); }
std::string TqvRoBot::GetPreferencesFileName() const { return PreferencesFile(".prf"); }
std::string TqvRoBot::GetWorldPreferencesFileName() const {
  return PreferencesFile("_" + UrlEncode(CurrentWorld) + ".wpr");
}
std::string TqvRoBot::GetWorldDeeJayFileName() const { return PreferencesFile("_" + UrlEncode(CurrentWorld) + ".wdj"); }
std::string TqvRoBot::GetWorldEjectionsFileName() const {
  return PreferencesFile("_" + UrlEncode(CurrentWorld) + ".wej");
}
std::string TqvRoBot::GetOldPeopleFileName() const { return PreferencesFile("_ppl.txt"); }
std::string TqvRoBot::GetOldPreferencesFileName() const { return PreferencesFile("_prf.txt"); }
std::string TqvRoBot::GetOldWorldsFileName() const { return PreferencesFile("_wld.txt"); }

// The older layouts used the world name as it is; a name that would leave its
// folder ("..", separators, a drive) gives no file, so no migration touches it.
std::string TqvRoBot::GetOldWorldDeeJayFileName() const {
  return IsSafeNamePart(CurrentWorld) ? PreferencesFile("_wld_dj_" + CurrentWorld + ".txt") : std::string();
}

std::string TqvRoBot::GetWorldObjectsDir() const {
  return Facilities ? Facilities->GetWorldObjectsDir(LoggedInUniverse, UrlEncode(CurrentWorld)) : std::string();
}

std::string TqvRoBot::GetOldWorldObjectsDir() const {
  if (!Facilities || !IsSafeNamePart(CurrentWorld)) return std::string();
  return Facilities->GetWorldObjectsDir(LoggedInUniverse, CurrentWorld);
}

std::string TqvRoBot::GetWorldTerrainDir() const {
  return Facilities ? Facilities->GetWorldTerrainDir(LoggedInUniverse, UrlEncode(CurrentWorld)) : std::string();
}

std::string TqvRoBot::GetWorldAttributesFileName() const {
  if (!Facilities) return std::string();
  return ResolveRelativePath(Facilities->GetUniverseWorldDir(LoggedInUniverse), UrlEncode(CurrentWorld) + ".wld");
}

std::string TqvRoBot::GetOldWorldAttributesFileName() const {
  if (!Facilities || !IsSafeNamePart(CurrentWorld)) return std::string();
  return ResolveRelativePath(Facilities->GetUniverseWorldDir(LoggedInUniverse), CurrentWorld + ".txt");
}

std::string TqvRoBot::GetWorldTitleFileName() const {
  if (!Facilities) return std::string();
  return ResolveRelativePath(Facilities->GetUniverseWorldDir(LoggedInUniverse), "_World_Title.wti");
}

std::string TqvRoBot::GetOldWorldTitleFileName() const {
  if (!Facilities) return std::string();
  return ResolveRelativePath(Facilities->GetUniverseWorldDir(LoggedInUniverse), "_World_Title.txt");
}

std::string TqvRoBot::GetUniverseAttributesFileName() const {
  if (!Facilities) return std::string();
  return ResolveRelativePath(Facilities->GetUniverseWorldDir(LoggedInUniverse), "_Universe.uni");
}

std::string TqvRoBot::GetOldUniverseAttributesFileName() const {
  if (!Facilities) return std::string();
  return ResolveRelativePath(Facilities->GetUniverseWorldDir(LoggedInUniverse), "_Universe.txt");
}

// ---- script folders and log names ------------------------------------------------------------

void TqvRoBot::SetScriptBaseDir(const std::string& folder) {
  // An empty setting stays empty: as "/" it would make the whole system the script folder.
  ScriptBaseDir = Trim(folder).empty() ? std::string() : NormalizeDirPath(folder);
}

std::string TqvRoBot::GetDownloadsDir() const { return ScriptBaseDir + "_Downloads/"; }
std::string TqvRoBot::GetDeeJayDir() const { return ScriptBaseDir + "_DeeJay/"; }
std::string TqvRoBot::GetCustomSpeakersDir() const { return GetDeeJayDir() + "CustomSpeakers/"; }
std::string TqvRoBot::GetSurveyDir() const { return ScriptBaseDir + "_Survey"; }
std::string TqvRoBot::GetLogsDir() const { return ScriptBaseDir + "_Logs"; }

namespace {
std::string LogNumber(std::int32_t botNumber) {
  std::string nn = IntToStr(static_cast<std::int64_t>(botNumber) + 1);
  return nn.size() < 2 ? "0" + nn : nn;
}
}  // namespace

std::string TqvRoBot::GetLogFileName() const {
  return ResolveRelativePath(GetLogsDir(), Format("Log%sChat.txt", LogNumber(BotNumber)));
}
std::string TqvRoBot::GetTecLogFileName() const {
  return ResolveRelativePath(GetLogsDir(), Format("Log%sTech.txt", LogNumber(BotNumber)));
}
std::string TqvRoBot::GetFulLogFileName() const {
  return ResolveRelativePath(GetLogsDir(), Format("Log%sChatTech.txt", LogNumber(BotNumber)));
}

// ---- folder aliases ----------------------------------------------------------------------------

std::string TqvRoBot::ExpandScriptPath(const std::string& text) const {
  std::string path = ReplaceAll(Trim(text), "\\", "/");
  if (ActionScript) {
    const std::string& scriptFile = ActionScript->FileName;
    bool hasFile = !scriptFile.empty();
    path = ReplaceAllNoCase(path, "$:my/", hasFile ? ExtractParentDir(scriptFile) : ScriptBaseDir);
    path = ReplaceAllNoCase(path, "$:myfile", hasFile ? NativePath(scriptFile) : ScriptBaseDir + "Untitled.txt");
  }
  for (const FolderAlias& alias : FolderAliases(*this)) {
    if (!alias.folder.empty()) path = ReplaceAllNoCase(path, std::string(alias.word) + "/", alias.folder);
  }
  return NativePath(path);
}

std::string TqvRoBot::CollapseScriptPath(const std::string& text) const {
  std::string path = NativePath(text);
  // Native folders could also match inside a longer path, so only a folder the
  // path starts with is put back; the first in alias order wins.
  for (const FolderAlias& alias : FolderAliases(*this)) {
    const std::string& folder = alias.folder;
    if (folder.empty() || folder == "/" || !StartsText(folder, path)) continue;
    // The alias form is the scripts' own: its separators are "\".
    return std::string(alias.word) + "\\" + ReplaceAll(path.substr(folder.size()), "/", "\\");
  }
  return path;
}

std::string TqvRoBot::ResolveScriptPath(const std::string& folder, const std::string& name) const {
  return ResolveInputPath(ExpandScriptPath(folder), ExpandScriptPath(name));
}

std::string TqvRoBot::ResolveScriptFile(const std::string& folder, const std::string& name) const {
  std::string path = ResolveScriptPath(folder, name);
  if (FileExists(path)) return path;
  return ResolveInputPath(ScriptBaseDir, ExpandScriptPath(name));
}

// ---- file access -----------------------------------------------------------------------------------

void TqvRoBot::SetScriptAccessPaths(const std::string& text) {
  ScriptAccessPaths.Clear();
  for (std::string field : QuotedWords(text)) {
    field = Trim(field);
    if (field.empty()) continue;
    bool alias = StartsStr("$:", field);
    if (!alias && !IsLocalAbsolutePath(NativePath(field))) continue;
    if (!EndsStr("\\", field) && !EndsStr("/", field))
      field += (Pos("/", field) != 0 && Pos("\\", field) == 0) ? "/" : "\\";
    ScriptAccessPaths.Add(field);
  }
}

std::string TqvRoBot::GetScriptAccessPaths() const {
  return ScriptAccessPaths.Count() == 0 ? std::string() : ScriptAccessPaths.CommaText() + ",";
}

bool TqvRoBot::IsPathAllowed(const std::string& text) const {
  if (!IsFileAccessRestricted()) return true;
  std::string path = ExpandScriptPath(text);
  if (!IsLocalAbsolutePath(path)) return false;
  // The test applies to where the path really leads: ".." and "." applied,
  // symbolic links followed, names found in other letter case.
  std::string real = RealPathOf(path);
  if (real.empty()) return false;
  std::string folder = EndsStr("/", path) ? WithTrailingSlash(real) : FolderOf(real);
  if (folder.empty()) return false;
  auto allows = [&folder](const std::string& allowed) {
    if (!IsLocalAbsolutePath(allowed)) return false;
    std::string realAllowed = RealPathOf(allowed);
    return !realAllowed.empty() && IsPathPrefix(folder, WithTrailingSlash(realAllowed));
  };
  if (allows(ExpandScriptPath(ScriptBaseDir))) return true;
  for (int i = 0; i < ScriptAccessPaths.Count(); ++i)
    if (allows(ExpandScriptPath(ScriptAccessPaths[i]))) return true;
  return false;
}

// ---- other operations --------------------------------------------------------------------------------

void TqvRoBot::LogTechMessage(const std::string& text) {
  RaiseMessage(text, "", 20);
  WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + text);
}

void TqvRoBot::Report(Severity severity, const std::string& text, TextSource source) {
  LogTechMessage(text);
  JournalReport(severity, text, source);
}

void TqvRoBot::JournalReport(Severity severity, const std::string& text, TextSource source) const {
  // Many of the bot's own reports open with its name, then a blank or ": "
  // ("Guide says too much"): named once. Another's text only looks so.
  const std::size_t n = BotName.size();
  const bool named = source == TextSource::Bot && n > 0 && text.size() > n + 1 &&
                     text.compare(0, n, BotName) == 0 && (text[n] == ' ' || text.compare(n, 2, ": ") == 0);
  Journal(severity, "Bot " + (named ? text : BotName + ": " + text));
}

void TqvRoBot::WriteTechLogLine(const std::string& line) { WriteLogLine(line, false, true, true); }

void TqvRoBot::OnQueryDone(std::int32_t result) {
  if (!ScriptQueryWait) return;
  ScriptQueryWait = false;
  if (!ActionScript) return;
  ActionScript->EventType = kEventQueryDone;
  ActionScript->EventResult = result;
  try {
    PlayScript(kEventQueryDone);
  } catch (const std::exception&) {
    // The survey goes on whatever the script did with its result.
  }
}

bool TqvRoBot::UnzipFile(const std::string& archive, const std::string& targetFile, const std::string& password) {
  if (ZipHelper == nullptr) return false;
  const std::string archivePath = ExpandScriptPath(archive);
  const std::string targetPath = ExpandScriptPath(targetFile);
  // Both are reached from the downloads folder by descriptor, never by their
  // names again: a folder on the way swapped for a link, or a link at the
  // archive's name, neither feeds an archive from outside nor unpacks one
  // there. A link at the target's name is replaced, not written through.
  std::string archiveName, targetName;
  const TqvFolderHandle archiveFolder = OpenFolderInside(GetDownloadsPath(), archivePath, archiveName);
  const int fd = archiveFolder.IsOpen() ? archiveFolder.OpenFileForRead(archiveName) : -1;
  const TqvFolderHandle targetFolder =
      fd >= 0 ? OpenFolderInside(GetDownloadsPath(), targetPath, targetName) : TqvFolderHandle();
  // Called also when one of them cannot be used, so the zipper's last error says so.
  const bool ok = ZipHelper->ExtractFirstFileAt(fd, archivePath, targetFolder.IsOpen() ? targetFolder.Fd() : -1,
                                                targetFolder.IsOpen() ? targetName : targetPath, password);
  if (fd >= 0) ::close(fd);
  return ok;
}

int TqvRoBot::QueueFtpJob(const TqvFTPUnit& job) {
  return Facilities ? Facilities->Ftp().QueueJob(job, BotNumber) : 0;
}

void TqvRoBot::OnFtpJobDone(int jobId, int code, int filesReceived, int filesSent, const std::string& error) {
  if (!ActionScript) return;
  ActionScript->FtpJobId = jobId;
  ActionScript->FtpError = error;
  ActionScript->FtpUploaded = filesSent;
  ActionScript->FtpDownloaded = filesReceived;
  ActionScript->EventType = kEventOnFTPComplete;
  ActionScript->EventResult = code;
  PlayScript(kEventOnFTPComplete);
}

}  // namespace qv
