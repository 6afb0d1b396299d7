// ReadSettings: reads the settings file and builds the system from it in one
// fixed order. Almost every key is written back with the value in force, so
// after the first start the file lists every setting; the document is
// flushed once, at the end.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "bot/aw_event_dispatch.h"
#include "bot/bot_central.h"
#include "bot/cache_pruner.h"
#include "bot/robot.h"
#include "core/cipher.h"
#include "core/dir_list.h"
#include "core/file_io.h"
#include "core/ini_file.h"
#include "core/numbered_keys.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "dialogue/dialect_pool.h"
#include "link/db_com_in.h"
#include "link/sql_loader.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"
#include "net/ftp_queue.h"
#include "net/get_url.h"
#include "net/mailer.h"
#include "people/browser_collection.h"
#include "service/service_module.h"
#include "service/settings_check.h"

namespace qv {

namespace {

const char* kFiles = "Files";

// The service's round interval in ms and its start wait in seconds. A wait
// beyond a day, or a round longer than a minute, is a slip of the keyboard.
constexpr std::int32_t kMinTimerInterval = 16;
constexpr std::int32_t kMaxTimerInterval = 60000;
constexpr std::int32_t kMaxStartWaitSeconds = 86400;

// A settings path relative to `base` as a native path (case-insensitive lookup of existing parts).
std::string Resolve(const std::string& base, const std::string& value) { return ResolveInputPath(base, value); }

// `path` with `folder` replaced by ".\" (ignoring case), as the settings file keeps it.
std::string RelativeToProgram(const std::string& path, const std::string& exeDir) {
  return ReplaceAllNoCase(path, exeDir, ".\\");
}

// The text before the last "\" or "/".
std::string ParentText(std::string text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : text.substr(0, cut);
}

// Stored passwords: "?" + plain text, or enciphered hex.
std::string ReadPassword(TIniFile& ini, const char* section, const char* key) {
  return ReadStoredPassword(ini.ReadString(section, key, ""));
}

void WritePassword(TIniFile& ini, const char* section, const char* key, const std::string& password) {
  ini.WriteString(section, key, EncipherToHex(password));
}

// A repeated section or key is read only once, the first time: each is said,
// so a later [Bot1] or Name= the user edits does not go unheeded in silence.
// A few lines say enough; the rest are counted.
void ReportRepeatedSettings(const TIniFile& ini, const std::function<void(const std::string&)>& report) {
  constexpr size_t kShown = 10;
  const std::vector<TIniDuplicate> repeats = ini.Duplicates();
  for (size_t i = 0; i < repeats.size() && i < kShown; ++i) {
    const TIniDuplicate& d = repeats[i];
    const std::string where = " in line " + IntToStr(d.line) + "; only the first, in line " + IntToStr(d.firstLine);
    report(d.key.empty() ? ini.Path() + " [" + d.section + "] appears again" + where + ", is read"
                         : ini.Path() + " [" + d.section + "] " + d.key + " is set again" + where + ", is read");
  }
  if (repeats.size() > kShown)
    report(ini.Path() + ": " + IntToStr(static_cast<std::int64_t>(repeats.size() - kShown)) +
           " more repeated sections or keys are not read");
}

// A line without "=" sets nothing ("Port 5670"): its place is said, not its
// text, which may hold a password. A few lines say enough; the rest are counted.
void ReportStrayLines(const TIniFile& ini, const std::function<void(const std::string&)>& report) {
  constexpr size_t kShown = 10;
  const std::vector<TIniStray> strays = ini.Strays();
  for (size_t i = 0; i < strays.size() && i < kShown; ++i) {
    const TIniStray& s = strays[i];
    report(ini.Path() + " line " + IntToStr(s.line) + (s.section.empty() ? "" : " in [" + s.section + "]") +
           " is no key=value line; it is not read");
  }
  if (strays.size() > kShown)
    report(ini.Path() + ": " + IntToStr(static_cast<std::int64_t>(strays.size() - kShown)) +
           " more lines without \"=\" are not read");
}

}  // namespace

bool TdtmSrvcQvlBot2::ReadSettings() {
  Randomize();
  TIniFile ini(IniPath);
  // It holds the crew's passwords.
  ini.SetOwnerOnly(true);
  // Building from defaults would end in writing them over the user's file;
  // so would a guess at a file that is no text (UTF-16, NUL bytes).
  if (ini.LoadFailed()) {
    EventLogLine(Severity::Error,
                 "cannot read the settings file " + IniPath + ": " + ini.LoadError() + "; the file is left as it is");
    return false;
  }
  ReportRepeatedSettings(ini, [this](const std::string& line) { ReportLine(line, Severity::Warning); });
  ReportStrayLines(ini, [this](const std::string& line) { ReportLine(line, Severity::Warning); });
  TqvSettingsCheck check(ini, [this](const std::string& line) { ReportLine(line, Severity::Warning); });

  // Version and the upgrade of older layouts.
  std::string versionText = ini.ReadString(kParameters, "Version", "0.0");
  OldVersion = StrToFloatDef(Trim(versionText), 0.0);
  ini.WriteString(kParameters, "Version", kProductVersion);
  if (OldVersion < 3.607) {
    std::string scriptText = ini.ReadString(kFiles, "ScriptPath", ".\\Script");
    std::string userText = ParentText(scriptText) + "\\User";
    std::string scriptDir = Resolve(ExeDir, scriptText);
    std::string userDir = Resolve(ExeDir, userText);
    bool moved = false;
    if (DirectoryExists(scriptDir)) {
      moved = RenameFile(scriptDir, userDir);
    } else if (DirectoryExists(userDir)) {
      moved = true;
    }
    if (moved) {
      ini.DeleteKey(kFiles, "ScriptPath");
      ini.WriteString(kFiles, "UserPath", RelativeToProgram(userDir, ExeDir));
    }
  }

  // A negative wait was none, a huge one a crew that never ticks.
  StartWait = std::clamp(check.ReadInteger(kParameters, "StartWait", 0), 0, kMaxStartWaitSeconds);
  check.CheckApplied(kParameters, "StartWait", StartWait, "outside 0 .. " + IntToStr(kMaxStartWaitSeconds));
  check.WriteKeptInteger(kParameters, "StartWait", StartWait);
  StartWaitUntil = StartTime + StartWait / 86400.0;

  ReadFolderSettings(ini);

  AwBrowserName = ini.ReadString(kParameters, "awBrowserName", "Alphaworld");
  ini.WriteString(kParameters, "awBrowserName", AwBrowserName);
  Title = ini.ReadString(kParameters, "Title", "SrvcQvl2");
  ini.WriteString(kParameters, "Title", Title);
  SetApplicationTitle(Title);
  // Past a minute between rounds the crew no longer answers anyone in time.
  TimerInterval = std::clamp(check.ReadInteger(kParameters, "TimerInterval", 512), kMinTimerInterval,
                             kMaxTimerInterval);
  check.CheckApplied(kParameters, "TimerInterval", TimerInterval,
                     "outside " + IntToStr(kMinTimerInterval) + " .. " + IntToStr(kMaxTimerInterval));
  check.WriteKeptInteger(kParameters, "TimerInterval", TimerInterval);
  ini.WriteString("Test", "ExecInterval", FloatToStr(TimerInterval / 86400000.0));
  MaxCache = check.ReadInteger(kParameters, "MaxCache", 1048576);
  // The bots round the limit to whole mebibytes within these bounds; a value
  // outside them is a mistake, not a rounding.
  check.CheckApplied(kParameters, "MaxCache", std::clamp<std::int64_t>(MaxCache, kMinCacheBytes, kMaxCacheBytes),
                     "outside " + IntToStr(kMinCacheBytes) + " .. " + IntToStr(kMaxCacheBytes));
  check.WriteKeptInteger(kParameters, "MaxCache", MaxCache);
  MaxLogSize = check.ReadInteger(kParameters, "MaxLogSize", 1048576);
  // A negative or huge crew would make a negative or absurd slot count.
  BotCount = check.ReadInteger(kParameters, "BotCount", 3);
  if (BotCount < 0) BotCount = 0;
  if (BotCount > 1000) BotCount = 1000;
  check.CheckApplied(kParameters, "BotCount", BotCount, "outside 0 .. 1000");
  check.WriteKeptInteger(kParameters, "BotCount", BotCount);
  ConfirmClose = check.ReadBool(kParameters, "ConfirmClose", false);
  check.WriteKeptBool(kParameters, "ConfirmClose", ConfirmClose);
  NotifyDB = check.ReadBool(kParameters, "NotifyDB", false);
  check.WriteKeptBool(kParameters, "NotifyDB", NotifyDB);
  CrDelSubstitution = ini.ReadString(kParameters, "CrDelSubstitution", "");
  ini.WriteString(kParameters, "CrDelSubstitution", CrDelSubstitution);

  ReadDialects(check);
  reasonTexts_ = std::make_unique<TMededeling>();

  if (CentralFactory) {
    central_ = CentralFactory(*this);
    botCentral_ = dynamic_cast<TqvBotCentral*>(central_.get());
  } else {
    auto central = std::make_unique<TqvBotCentral>(BotCount + 5, TimerInterval);
    botCentral_ = central.get();
    central_ = std::move(central);
  }
  if (botCentral_) ReadFacilitySettings(check);

  if (OldVersion < 3.607) {
    FileAccessRestricted = true;
  } else {
    FileAccessRestricted = check.ReadBool(kParameters, "FileAccessRestricted", false);
  }
  check.WriteKeptBool(kParameters, "FileAccessRestricted", FileAccessRestricted);
  if (botCentral_) botCentral_->SetFileAccessRestricted(FileAccessRestricted);

  CreateCrew(check);
  // Emptied once the crew is built, so the bots' own folders are protected too.
  if (botCentral_) EmptyInboxAndOutbox();
  if (botCentral_) ProtectFoldersFromCachePruning();
  // Every bot keeps its log limit at least 1 MiB.
  if (MaxLogSize < 1048576) MaxLogSize = 1048576;
  check.CheckApplied(kParameters, "MaxLogSize", MaxLogSize, "below 1048576 bytes");
  check.WriteKeptInteger(kParameters, "MaxLogSize", MaxLogSize);

  if (!ini.UpdateFile())
    ReportLine("cannot write the settings file " + IniPath + ": " + ini.WriteError(), Severity::Error);
  // Later reports (a dialogue file loaded again) go straight to the logs there are.
  tecLogReady_ = true;
  pendingTecLines_.clear();
  return true;
}

void TdtmSrvcQvlBot2::ReportLine(const std::string& line, Severity severity) {
  EventLogLine(severity, line);
  if (!tecLogReady_) {
    pendingTecLines_.push_back(line);
  } else if (botCentral_) {
    botCentral_->TecLogLine(line);
  }
}

void TdtmSrvcQvlBot2::ReadFolderSettings(TIniFile& ini) {
  struct FileKey {
    const char* key;
    const char* fallback;
    std::string* target;
    const std::string* base;  // nullptr: the program folder
  };
  const FileKey keys[] = {
      {"Db2BotDir", ".\\DB2Bot", &Db2BotDir, nullptr},
      {"Bot2DbDir", ".\\Bot2DB", &Bot2DbDir, nullptr},
      {"ChatPath", ".\\Chat", &ChatPath, nullptr},
      {"Dialog0File", "dialog0.txt", &Dialog0File, &ChatPath},
      {"UserPath", ".\\User", &UserPath, nullptr},
      {"WorldPath", ".\\World", &WorldPath, nullptr},
      {"SurveyPath", ".\\Survey", &SurveyPath, nullptr},
      {"PreferencesPath", ".\\Preferences", &PreferencesPath, nullptr},
      {"ProfileFile", "profiles.txt", &ProfileFile, &PreferencesPath},
      {"BrowserPathsFile", "BrowserPaths.txt", &BrowserPathsFile, &PreferencesPath},
      {"BrowserTitlesFile", "BrowserTitles.txt", &BrowserTitlesFile, &PreferencesPath},
      {"ObjectsPath", ".\\Objects", &ObjectsPath, nullptr},
      {"TerrainPath", ".\\Terrain", &TerrainPath, nullptr},
      {"DownloadsPath", ".\\Downloads", &DownloadsPath, nullptr},
      {"AttributesPath", ".\\Attributes", &AttributesPath, nullptr},
      {"PluginsPath", ".\\Plugins", &PluginsPath, nullptr},
      {"ReservedPath", ".\\Reserved", &ReservedPath, nullptr},
  };
  for (const FileKey& k : keys) {
    std::string value = ini.ReadString(kFiles, k.key, k.fallback);
    ini.WriteString(kFiles, k.key, value);
    *k.target = Resolve(k.base ? *k.base : ExeDir, value);
  }
  // Whoever can write the command folders steers the crew: they are made for their owner only.
  for (const auto& [label, dir] : {std::pair{"Inbox", &Db2BotDir}, std::pair{"Outbox", &Bot2DbDir}}) {
    const std::string problem = ForceCommandFolder(label, *dir);
    if (!problem.empty()) EventLogLine(Severity::Warning, problem);
  }
  for (const std::string* dir : {&ChatPath, &UserPath, &SurveyPath, &WorldPath, &PreferencesPath, &ObjectsPath,
                                 &TerrainPath, &DownloadsPath, &AttributesPath, &PluginsPath, &ReservedPath}) {
    if (!ForceDirectories(*dir)) EventLogLine(Severity::Warning, "cannot create the folder " + *dir);
  }
}

void TdtmSrvcQvlBot2::ReadDialects(TqvSettingsCheck& check) {
  TIniFile& ini = check.Ini();
  dialectPool_ = std::make_unique<TqvDialectPool>();
  // Every line of a dialogue file's load is something it could not take; at
  // the start it names the setting that led to the file.
  auto warn = [this](const std::string& setting) {
    return [this, setting](const std::string& line) {
      ReportLine(setting.empty() ? line : setting + ": " + line, Severity::Warning);
    };
  };
  std::string title;
  auto load = [&](const std::string& setting, const std::string& path) {
    dialectPool_->OnLog = warn(setting);
    const bool loaded = dialectPool_->LoadDialect(path, title);
    dialectPool_->OnLog = warn("");
    return loaded;
  };
  DefaultDialog = ini.ReadString("Dialogs", "DefaultDialog", "English");
  ini.WriteString("Dialogs", "DefaultDialog", DefaultDialog);
  std::int32_t count = std::max(1, check.ReadInteger("Dialogs", "Count", 0));
  load("[Files] Dialog0File", Dialog0File);
  // Only the keys the section holds are visited and blanked, however large the
  // count: keys the file lacks are never added.
  const std::vector<TNumberedKey> listed = ReadNumberedKeys(ini, "Dialogs", "DialogFile", count);
  BlankNumberedKeys(ini, "Dialogs", "DialogFile", count, "");
  // Names that fail to load stay listed, so a file missing at one start is
  // tried again at the next instead of dropping out of the settings for ever.
  TStringList failed;
  for (const TNumberedKey& key : listed) {
    if (key.Value.empty()) continue;
    if (!load("[Dialogs] DialogFile" + IntToStr(key.Number), Resolve(ChatPath, key.Value))) failed.Add(key.Value);
  }
  TStringList files, titles;
  dialectPool_->ListFileNames(&files);
  dialectPool_->ListTitles(&titles);
  ini.WriteInteger("Dialogs", "Count", files.Count() + failed.Count());
  std::string joined;
  for (int i = 0; i < titles.Count(); ++i) joined += (i ? "," : "") + titles[i];
  ini.WriteString("Dialogs", "Titles", joined);
  std::string chatFolder = NormalizeDirPath(ChatPath);
  for (int i = 0; i < files.Count(); ++i)
    ini.WriteString("Dialogs", "DialogFile" + IntToStr(i + 1), ReplaceAllNoCase(files[i], chatFolder, ""));
  for (int i = 0; i < failed.Count(); ++i)
    ini.WriteString("Dialogs", "DialogFile" + IntToStr(files.Count() + i + 1), failed[i]);
  // With no dialect at all the failed files have said why already.
  if (files.Count() > 0 && dialectPool_->IndexOfTitle(DefaultDialog) < 0)
    check.Report("Dialogs", "DefaultDialog", "no loaded dialogue file has that title, none taken instead");
}

void TdtmSrvcQvlBot2::ReadFacilitySettings(TqvSettingsCheck& check) {
  TIniFile& ini = check.Ini();
  TqvBotCentral& c = *botCentral_;

  // The SQL plug-in is loaded only in the version this program was made for.
  ini.WriteString("SQL", "qvDLLSQLRequiredVersion", VersionMajorMinor("1.0"));
  // Reading the version already runs the library's code: only a file nobody
  // else may change is opened at all.
  // The file judged is the one read and loaded, whatever the name holds meanwhile.
  TqvSqlPluginFile plugin;
  std::string unsafe;
  std::string version;
  if (plugin.Open(PluginsPath, "qvDLLSQL.dll", unsafe)) {
    version = plugin.Version();
  } else if (FileExists(plugin.Path())) {
    check.Report("SQL", "qvDLLSQLFoundVersion", plugin.Path() + " " + unsafe + ", the plug-in is not loaded");
  }
  if (!version.empty() && VersionMajorMinor(version) == VersionMajorMinor("1.0")) {
    plugin.Load();
    ini.WriteString("SQL", "qvDLLSQLFoundVersion", version + " is OK");
  } else {
    ini.WriteString("SQL", "qvDLLSQLFoundVersion", version.empty() ? "not found" : version + " is wrong version!");
  }
  c.SetSqlMaxRows(check.ReadInteger("SQL", "SQLMaxRows", 20));

  // Web downloads: the later of the three access switches wins.
  TqvGetURL& web = c.Downloads();
  web.SetAgent(kProductTitle);
  int mode = 0;
  if (check.ReadBool("Proxy", "UseProxy", false)) mode = 2;
  if (check.ReadBool("Proxy", "UseDirect", false)) mode = 1;
  if (check.ReadBool("Proxy", "UsePreconfig", false)) mode = 0;
  web.SetAccessMode(mode);
  web.SetUseHttp(check.ReadBool("Proxy", "UseHttp", false));
  web.SetUseHttps(check.ReadBool("Proxy", "UseHttps", false));
  web.SetUseFtp(check.ReadBool("Proxy", "UseFtp", false));
  web.SetUseGopher(check.ReadBool("Proxy", "UseGopher", false));
  web.SetUseOther(check.ReadBool("Proxy", "UseOther", false));
  web.SetUseBypass(check.ReadBool("Proxy", "UseBypass", false));
  web.SetHttpProxy(ini.ReadString("Proxy", "Http", ""));
  web.SetHttpsProxy(ini.ReadString("Proxy", "Https", ""));
  web.SetFtpProxy(ini.ReadString("Proxy", "Ftp", ""));
  web.SetGopherProxy(ini.ReadString("Proxy", "Gopher", ""));
  web.SetOtherProxy(ini.ReadString("Proxy", "Other", ""));
  web.SetBypass(ini.ReadString("Proxy", "Bypass", ""));
  web.SetDisabled(check.ReadBool(kParameters, "DownloadsDisabled", false));
  check.WriteKeptBool("Proxy", "UseProxy", web.GetAccessMode() == 2);
  check.WriteKeptBool("Proxy", "UseDirect", web.GetAccessMode() == 1);
  check.WriteKeptBool("Proxy", "UsePreconfig", web.GetAccessMode() == 0);
  check.WriteKeptBool("Proxy", "UseHttp", web.GetUseHttp());
  check.WriteKeptBool("Proxy", "UseHttps", web.GetUseHttps());
  check.WriteKeptBool("Proxy", "UseFtp", web.GetUseFtp());
  check.WriteKeptBool("Proxy", "UseGopher", web.GetUseGopher());
  check.WriteKeptBool("Proxy", "UseOther", web.GetUseOther());
  check.WriteKeptBool("Proxy", "UseBypass", web.GetUseBypass());
  ini.WriteString("Proxy", "Http", web.GetHttpProxy());
  ini.WriteString("Proxy", "Https", web.GetHttpsProxy());
  ini.WriteString("Proxy", "Ftp", web.GetFtpProxy());
  ini.WriteString("Proxy", "Gopher", web.GetGopherProxy());
  ini.WriteString("Proxy", "Other", web.GetOtherProxy());
  ini.WriteString("Proxy", "Bypass", web.GetBypass());
  check.WriteKeptBool(kParameters, "DownloadsDisabled", web.IsDisabled());

  TqvFTP& ftp = c.Ftp();
  ftp.SetDisabled(check.ReadBool(kParameters, "FTPDisabled", false));
  ftp.SetDownloadsDisabled(check.ReadBool(kParameters, "FTPDownloadsDisabled", false));
  ftp.SetUploadsDisabled(check.ReadBool(kParameters, "FTPUploadsDisabled", false));
  check.WriteKeptBool(kParameters, "FTPDisabled", ftp.IsDisabled());
  check.WriteKeptBool(kParameters, "FTPDownloadsDisabled", ftp.IsDownloadsDisabled());
  check.WriteKeptBool(kParameters, "FTPUploadsDisabled", ftp.IsUploadsDisabled());

  SetAwEventCentral(&c);
  c.Profiles().LoadFromIni(ini, [&check](const std::string& section, const std::string& key,
                                          const std::string& what,
                                          bool secret) { check.Report(section, key, what, secret); });

  c.SetChatPath(ChatPath);
  c.SetUserPath(UserPath);
  c.SetWorldPath(WorldPath);
  c.SetPreferencesPath(PreferencesPath);
  c.SetObjectsPath(ObjectsPath);
  c.SetTerrainPath(TerrainPath);
  c.SetDownloadsPath(DownloadsPath);
  c.SetAttributesPath(AttributesPath);
  c.SetReservedPath(ReservedPath);
  c.SetProgramPath(ExeDir);
  c.OnBeforeTick = nullptr;
  c.OnAfterTick = nullptr;
  c.OnTrace = nullptr;
  c.SetIdentity(kProductTitle, kProductVersion, kWebAddress, kEmail, kOwnershipNotice);
  c.TecLog().OnFailure = [this](const std::string& line) { EventLogLine(Severity::Warning, line); };
  c.TecLog().OnRecovered = [this](const std::string& line) { EventLogLine(line); };
  // Rolled over at the size the bots' logs are.
  c.TecLog().SetSizeLimit(LogRolloverSize(MaxLogSize));
  c.SetTecLogOn(check.ReadBool(kParameters, "TecLogToText", false));
  c.TecLogLine("-");
  // What the read reported so far joins the technical log now that it is open.
  tecLogReady_ = true;
  for (const std::string& line : pendingTecLines_) c.TecLogLine(line);
  pendingTecLines_.clear();

  // The profile store keeps its universe names free of separators and dots.
  for (int i = 0; i < c.Profiles().Master().Count(); ++i) {
    std::string universe = c.Profiles().GetUniverseName(i);
    for (const std::string& dir : {c.GetUniversePreferencesDir(universe), c.GetUniverseObjectsDir(universe),
                                   c.GetUniverseWorldDir(universe)})
      ForceDirectories(dir);
  }
  c.SetBrowserName(AwBrowserName);
  c.Browsers().OnLog = [this](const std::string& line) { EventLogLine(line); };
  c.Browsers().SetWindowClass(AwBrowserName);
  c.Browsers().LoadBrowserPaths(BrowserPathsFile);
  c.Browsers().LoadBrowserTitles(BrowserTitlesFile);

  PrepareInboxAndOutbox();

  c.CreateMailer();
  TqvMailer& mail = *c.Mailer();
  mail.SetHost(ini.ReadString("SMTP", "Host", ""));
  // A port past 65535 would fail every mail; none (0 or less) is the default port.
  mail.SetPort(check.ReadPort("SMTP", "Port", 25));
  mail.SetUserId(ini.ReadString("SMTP", "UserID", ""));
  mail.SetFromAddress(ini.ReadString("SMTP", "FromAddress", ""));
  mail.SetReplyTo(ini.ReadString("SMTP", "ReplyTo", ""));
  mail.SetBccAddress(ini.ReadString("SMTP", "ToBCC", ""));
  mail.SetTimeout(check.ReadInteger("SMTP", "Timeout", 10000));
  mail.SetBanner(std::string(kProductTitle) + " " + kProductVersion + " " + kOwnershipNotice);
  ini.WriteString("SMTP", "Host", mail.GetHost());
  check.WriteKeptInteger("SMTP", "Port", mail.GetPort());
  ini.WriteString("SMTP", "UserID", mail.GetUserId());
  ini.WriteString("SMTP", "FromAddress", mail.GetFromAddress());
  ini.WriteString("SMTP", "ReplyTo", mail.GetReplyTo());
  ini.WriteString("SMTP", "ToBCC", mail.GetBccAddress());
  check.WriteKeptInteger("SMTP", "Timeout", mail.GetTimeout());

  ServerPort = check.ReadPort("Server", "Port", 0);
  bool encrypt = check.ReadBool("Server", "Encrypt", false);
  c.CreateServer();
  TqvServer& server = *c.Server();
  // The server takes no port below 1: one set negative is none.
  server.SetPort(ServerPort);
  check.CheckApplied("Server", "Port", server.GetPort(), "negative");
  std::string accountFile = ReadPassword(ini, "Server", "X");
  std::string accountPath = accountFile.empty() ? std::string() : Resolve(ExeDir, accountFile);
  // Only a file that is not there gives way to the default one: another
  // file must not stand in for one that cannot be read.
  if (accountPath.empty() || AccountFileMissing(accountPath))
    accountPath = NormalizeDirPath(PreferencesPath) + (encrypt ? "Server.enc" : "Server.txt");
  server.LoadAccounts(accountPath);
  if (!server.AccountProblem().empty())
    ReportLine("the account file " + accountPath + " " + server.AccountProblem() +
                   "; no link login is accepted from it, and it is left as it is",
               Severity::Warning);
  ReadReconnectKeys(check, "Server", "", server);
  server.SetDisabled(check.ReadBool(kParameters, "ServerDisabled", false));
  // A listener without its account file turns every login away; said here,
  // or a newcomer only sees logins refused.
  if (server.GetPort() > 0 && !server.IsDisabled() && server.Accounts().Count() == 0 &&
      AccountFileMissing(accountPath))
    ReportLine("the account file " + accountPath + " does not exist; the link on port " +
                   IntToStr(server.GetPort()) + " accepts no login until it is made",
               Severity::Warning);
  check.WriteKeptInteger("Server", "Port", server.GetPort());
  WriteReconnectKeys(check, "Server", "", server);
  check.WriteKeptBool(kParameters, "ServerDisabled", server.IsDisabled());

  std::string host = ini.ReadString("Client", "Host", "");
  int port = check.ReadPort("Client", "Port", 0);
  std::string login = ini.ReadString("Client", "Login", "");
  std::string password = ReadPassword(ini, "Client", "Password");
  c.CreateClient();
  TqvClient& client = *c.Client();
  client.SetHost(host);
  client.SetPort(port);
  client.SetLogin(login);
  client.SetPassword(password);
  ReadReconnectKeys(check, "Client", "", client);
  ini.WriteString("Client", "Host", client.GetHost());
  check.WriteKeptInteger("Client", "Port", client.GetPort());
  ini.WriteString("Client", "Login", client.GetLogin());
  WritePassword(ini, "Client", "Password", client.GetPassword());
  WriteReconnectKeys(check, "Client", "", client);
}

void TdtmSrvcQvlBot2::PrepareInboxAndOutbox() {
  TqvKw88DBComIn& inbox = botCentral_->DBCom();
  inbox.OnLog = [this](const std::string& line) { EventLogLine(line); };
  inbox.OnError = [this](const std::string& line) { ReportLine(line, Severity::Warning); };
  inbox.SetFolder(Db2BotDir);
  inbox.SetConfirmClose(ConfirmClose);
  inbox.SetCrDelSubstitution(CrDelSubstitution);
  inbox.SetProgramFolder(ExeDir);
  inbox.SetSettingsFile(IniPath);
}

void TdtmSrvcQvlBot2::ProtectFoldersFromCachePruning() {
  // The caches are cut down to their size at world entries: a cache folder
  // mistyped as one of these would cost the user its files.
  std::vector<std::string> others = {Db2BotDir, Bot2DbDir, ChatPath, UserPath, SurveyPath, WorldPath,
                                     PreferencesPath, DownloadsPath, AttributesPath, PluginsPath, ReservedPath};
  for (const auto& bot : bots_)
    if (bot && !bot->ScriptBaseDir.empty()) others.push_back(bot->ScriptBaseDir);
  TqvCachePruner& pruner = botCentral_->CachePruner();
  pruner.SetProtectedFolders(ExeDir, others);
  pruner.OnRefused = [this](const std::string& line) { ReportLine(line, Severity::Error); };
}

void TdtmSrvcQvlBot2::EmptyInboxAndOutbox() {
  // Emptying a mistyped folder must never wipe the installation, another folder
  // or a bot's scripts and logs.
  std::vector<std::string> configured = {Bot2DbDir, ChatPath, UserPath, SurveyPath, WorldPath,
                                         PreferencesPath, ObjectsPath, TerrainPath, DownloadsPath,
                                         AttributesPath, PluginsPath, ReservedPath};
  for (const auto& bot : bots_)
    if (bot && !bot->ScriptBaseDir.empty()) configured.push_back(bot->ScriptBaseDir);
  TqvKw88DBComIn& inbox = botCentral_->DBCom();
  inbox.SetProtectedFolders(configured);
  // A folder the inbox would consume the user's files in is not used at all:
  // the crew runs on without its command files.
  const std::string refusal = inbox.RefuseUnsafeFolder();
  if (!refusal.empty())
    ReportLine("Inbox folder " + Db2BotDir + " (setting Db2BotDir) not used: it " + refusal +
                   "; no command files are read in this run",
               Severity::Error);
  inbox.EmptyFolder();

  configured.front() = Db2BotDir;
  std::string line = EmptyServiceFolder("Outbox", Bot2DbDir, ExeDir, configured);
  if (!line.empty()) EventLogLine(line);

  // What a crashed run left of its saves goes too: only temporary files of
  // ours whose process has ended.
  configured.front() = Bot2DbDir;
  configured.insert(configured.begin(), ExeDir);
  for (const std::string& removed : RemoveCrashLeftovers(configured)) ReportLine(removed, Severity::Warning);
}

}  // namespace qv
