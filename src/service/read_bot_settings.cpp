// The crew's sections of the settings file: one bot per central slot, each
// configured from "[Bot<n>]"; the first BotCount sections are written back
// completed with the values in force, the spare bots' sections never are.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "bot/bot_central.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/cipher.h"
#include "core/dates.h"
#include "core/ini_file.h"
#include "core/location.h"
#include "core/numbered_keys.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/string_list.h"
#include "core/text.h"
#include "core/universe_profiles.h"
#include "dialogue/brain_language.h"
#include "link/client_login_manager.h"
#include "link/tcp_client.h"
#include "people/owner_register.h"
#include "script/action_script.h"
#include "service/service_module.h"
#include "service/settings_check.h"
#include "world/dee_jay.h"

namespace qv {

// Keeps at most the first two characters, as the command channel's inbox does.
void TqvRoBot::SetCrDelSubstitution(const std::string& token) { CrDelSubstitution = Copy(token, 1, 2); }

namespace {

// The citizen every bot refuses to eject: the universe's administrator.
constexpr std::int32_t kProtectedCitizen = 1;
// Announcement pieces are cut to what one chat line carries.
constexpr int kAnnouncePieceWidth = 250;

// A file a setting names that cannot be read: one warning naming the
// setting, the file and why, and how the bot goes on without it.
void ReportUnreadFile(TqvRoBot& bot, const char* key, const std::string& path, const std::string& problem,
                      const char* without) {
  bot.Report(Severity::Warning, std::string(key) + " " + path + " " + problem + "; " + without);
}

// `path` with every occurrence of `folder` removed; nothing for an empty folder.
std::string WithoutFolder(const std::string& path, const std::string& folder, bool ignoreCase) {
  if (folder.empty()) return path;
  return ignoreCase ? ReplaceAllNoCase(path, folder, "") : ReplaceAll(path, folder, "");
}

// Console texts keep TAB and line breaks; the file holds "{tab}" and "{newline}".
std::string ConsoleTextFromFile(const std::string& text) {
  return ReplaceAll(ReplaceAll(text, "{tab}", "\t"), "{newline}", "\r");
}

std::string ConsoleTextToFile(const std::string& text) {
  std::string out = ReplaceAll(text, "\t", "{tab}");
  out = ReplaceAll(out, "\r\n", "{newline}");
  out = ReplaceAll(out, "\r", "{newline}");
  return ReplaceAll(out, "\n", "{newline}");
}

// A decimal setting the bot holds scaled as a whole number, written back with
// `format`.
struct ScaledKey {
  const char* key;
  const char* fallbackText;
  double fallback;
  double scale;
  const char* format;
};
constexpr ScaledKey kBotRadiusKey{"BotRadius", "200", 200, 100, "#0.00"};
constexpr ScaledKey kWorldBoundaryKey{"WorldBoundary", "10", 10, 1000, "#0.000"};

std::string ScaledText(const ScaledKey& k, std::int32_t value) { return FormatFloat(k.format, value / k.scale); }

// A text that is no number, or too large for the field, counts as the default:
// said, and kept in the file while the bot holds the default.
std::int32_t ReadScaled(TqvSettingsCheck& check, const std::string& section, const ScaledKey& k) {
  double value = 0;
  const std::string text = check.Ini().ReadString(section, k.key, k.fallbackText);
  const std::int32_t taken = Round32(k.fallback * k.scale);
  // An empty value counts as unset.
  if (text.empty()) return taken;
  const std::string instead = std::string(", ") + k.fallbackText + " taken instead";
  if (!TryStrToFloat(text, value)) {
    check.Unreadable(section, k.key, "not a number" + instead, ScaledText(k, taken));
    return taken;
  }
  const double scaled = value * k.scale;
  if (!(std::fabs(scaled) < 2147483647.0)) {
    check.Unreadable(section, k.key, "out of range" + instead, ScaledText(k, taken));
    return taken;
  }
  return Round32(scaled);
}

// Reads one bot's section into the bot and writes it back. The keys are taken
// table by table in a fixed order; a few values the bot does not keep (the
// owner list as read) are remembered here for the write-back.
class BotSection {
 public:
  BotSection(TdtmSrvcQvlBot2& module, TqvSettingsCheck& check, TqvRoBot& bot, int slot)
      : module_(module),
        check_(check),
        ini_(check.Ini()),
        bot_(bot),
        central_(module.BotCentral()),
        section_("Bot" + IntToStr(slot + 1)) {}

  void Read(bool writeBack) {
    ReadIdentity();
    ReadFilesAndLogs(writeBack);
    ReadBehaviour();
    ReadClient();
    ReadGreetings();
    ReadMotion();
    bot_.SetNotifyOn(module_.NotifyDB);
  }

  void Write() {
    WriteIdentity();
    WriteFilesAndLogs();
    WriteBehaviour();
    WriteClient();
    WriteGreetings();
    WriteMotion();
  }

 private:
  std::string S(const char* key, const std::string& fallback) const { return ini_.ReadString(section_, key, fallback); }
  std::int32_t I(const char* key, std::int32_t fallback) { return check_.ReadInteger(section_, key, fallback); }
  bool B(const char* key, bool fallback) { return check_.ReadBool(section_, key, fallback); }
  // Reports a valid value the bot did not take as it was.
  void Applied(const char* key, std::int64_t applied, const char* why) {
    check_.CheckApplied(section_, key, applied, why);
  }
  std::string C(const char* key) const { return ReadStoredPassword(S(key, "")); }
  // Coordinate keys: a text that cannot be read is said and kept in the file.
  void L(const char* key, const char* fallback, TqvLocation& location, std::string (TqvLocation::*format)() const) {
    check_.ReadCoords(section_, key, fallback, location, format);
  }
  void WL(const char* key, const TqvLocation& location, std::string (TqvLocation::*format)() const) {
    check_.WriteKept(section_, key, (location.*format)());
  }
  // Every key is written back through WriteKept: a text the read could not
  // take stays while the bot holds what it took instead.
  void WS(const char* key, const std::string& value) { check_.WriteKept(section_, key, value); }
  void WI(const char* key, std::int64_t value) { WS(key, IntToStr(value)); }
  void WB(const char* key, bool value) { WS(key, value ? "1" : "0"); }
  void WC(const char* key, const std::string& password) { WS(key, EncipherToHex(password)); }

  // ---- identity and login ------------------------------------------------------------

  void ReadIdentity() {
    bot_.SetBotName(S("BotName", "NotBBot" + IntToStr(bot_.BotNumber + 1)));
    std::string profile = S("Profile", "");
    if (!central_->Profiles().HasProfile(profile)) {
      if (!profile.empty()) check_.Report(section_, "Profile", "no such profile, none taken instead");
      profile.clear();
    }
    bot_.Profile = profile;
    std::string universeName = S("UniverseName", "ActiveWorlds");
    // The name becomes part of the bot's folder and file names, in the form
    // the bot keeps it: one of quotes alone would be an empty folder part.
    if (!IsSafeNamePart(universeName) || !IsSafeNamePart(TqvUni::CleanName(universeName))) {
      check_.Report(section_, "UniverseName", "would lead out of its folders, ActiveWorlds taken instead");
      universeName = "ActiveWorlds";
    }
    bot_.SetUniverseName(universeName);
    const std::string universe = bot_.GetUniverseName();
    std::int32_t citizen;
    std::string password;
    if (profile.empty()) {
      citizen = I("CitizenNumber", 0);
      password = C("PrivilegePassword");
    } else {
      TqvUniProfile& profiles = central_->Profiles();
      if (!profiles.FindProfile(profile)->FindUni(universe))
        check_.Report(section_, "UniverseName", "no such universe in profile " + profile + ", citizen 0 taken instead");
      citizen = profiles.GetCitizen(profile, universe);
      password = profiles.GetPassword(profile, universe);
    }
    std::string citizenName = S("CitizenName", IntToStr(citizen));
    if (profile.empty()) {
      bot_.SetUniverseHost(S("Host", ""));
      bot_.SetUniversePort(check_.ReadPort(section_, "Port", 0));
      Applied("Port", bot_.GetUniversePort(), "negative");
      owners_ = S("Owners", "");
    } else {
      TqvUniProfile& profiles = central_->Profiles();
      bot_.SetUniverseHost(profiles.GetHost(universe));
      bot_.SetUniversePort(profiles.GetPort(universe));
      owners_ = profiles.GetCitizenList(profile, universe);
    }
    bot_.SetPrivilegePassword(password);
    bot_.Owners->SetOwner(citizen, password, citizenName, universe);
    // The list is kept as written; items that name no citizen, and owners
    // past the register's bound, are only said.
    const TqvOwnerListReading listed = bot_.Owners->AddOwnerList(owners_, universe);
    std::string leftOut = listed.leftOut > 0 ? "an item that is no citizen number is left out" : "";
    if (listed.overLimit > 0) leftOut += (leftOut.empty() ? "" : "; ") + OwnerLimitText(listed);
    if (!leftOut.empty() && profile.empty())
      check_.Report(section_, "Owners", leftOut);
    else if (listed.overLimit > 0)
      bot_.Report(Severity::Warning, "Profile " + profile + ": " + OwnerLimitText(listed));
    bot_.AutoLogin = B("AutoLogin", true);
    bot_.TargetState->SetWorld(S("World", "Beta"));
    L("Location", "0n 0w 0a 0", *bot_.TargetState, &TqvLocation::FormatCoords);
  }

  void WriteIdentity() {
    const bool withoutProfile = bot_.Profile.empty();
    WS("BotName", bot_.BotName);
    WS("Profile", bot_.Profile);
    WS("UniverseName", bot_.GetUniverseName());
    if (withoutProfile) {
      WI("CitizenNumber", bot_.GetOwnerCitizen());
      WC("PrivilegePassword", bot_.GetPrivilegePassword());
      WS("CitizenName", bot_.GetOwnerName());
      WS("Host", bot_.GetUniverseHost());
      WI("Port", bot_.GetUniversePort());
      WS("Owners", owners_);
    }
    WB("AutoLogin", bot_.AutoLogin);
    WS("World", bot_.TargetState->World);
    WL("Location", *bot_.TargetState, &TqvLocation::FormatCoords);
  }

  // ---- files and logs ----------------------------------------------------------------

  void ReadFilesAndLogs(bool writeBack) {
    module_.NoGreetInterval = check_.ReadInteger(kParameters, "NoGreetInterval", 10);
    bot_.NoGreetInterval = module_.NoGreetInterval;
    // No file set means no alerts, not the program folder read as a file.
    const std::string badWords = Trim(S("BadWordFile", ""));
    bot_.SetBadWordFile(badWords.empty() ? std::string() : ResolveInputPath(module_.ExeDir, badWords));
    bot_.SetScriptBaseDir(ResolveInputPath(bot_.GetUserPath(), S("ScriptBaseDir", "")));
    bot_.SetScriptAccessPaths(S("ScriptAccessPaths", ""));
    for (const std::string& folder : {bot_.ScriptBaseDir, bot_.GetDownloadsDir(), bot_.GetDeeJayDir(),
                                      bot_.GetCustomSpeakersDir(), bot_.GetSurveyDir(), bot_.GetLogsDir()})
      ForceDirectories(folder);
    scriptSet_ = !Trim(S("ScriptFile", "")).empty();
    bot_.SetScriptFile(ResolveInputPath(bot_.ScriptBaseDir, S("ScriptFile", "")));
    bot_.DeeJayFile = ResolveInputPath(bot_.GetDeeJayDir(), S("DeeJayFile", ""));
    bot_.MidiDelay = std::clamp<std::int32_t>(I("MidiDelay", 6), 0, 60);
    Applied("MidiDelay", bot_.MidiDelay, "outside 0 .. 60");
    bot_.DeeJay->SetGapSeconds(bot_.MidiDelay);
    bot_.SetTriviaQuestionFile(ResolveInputPath(bot_.ScriptBaseDir, S("TriviaQuestionFile", "")));
    if (writeBack) WriteTriviaQuestionFile();
    bot_.SetTriviaIniFile(ResolveInputPath(bot_.ScriptBaseDir, S("TriviaIniFile", "")));
    if (writeBack) WriteTriviaIniFile();
    bot_.SetMaxLogSize(module_.MaxLogSize);
    module_.MaxLogSize = static_cast<std::int32_t>(std::min<std::int64_t>(bot_.GetMaxLogSize(), 2147483647));
    logToText_ = B("LogToText", false);
    bot_.SetLogFile(logToText_ ? bot_.GetLogFileName() : std::string());
    tecLogToText_ = B("TecLogToText", false);
    bot_.SetTecLogFile(tecLogToText_ ? bot_.GetTecLogFileName() : std::string());
    fulLogToText_ = B("FulLogToText", false);
    bot_.SetFulLogFile(fulLogToText_ ? bot_.GetFulLogFileName() : std::string());
    // Once the logs are set, so a song list that does not read is in the technical log too.
    std::string midiProblem;
    if (!bot_.DeeJay->LoadMidiList(bot_.DeeJayFile, &midiProblem) && !midiProblem.empty())
      ReportUnreadFile(bot_, "DeeJayFile", bot_.DeeJayFile, midiProblem, "no songs");
    bot_.ArrivalWav = ExistingSound(S("ArrivalWav", "beep1.wav"));
    bot_.BadWordWav = ExistingSound(S("BadWordWav", "beep1.wav"));
  }

  void WriteFilesAndLogs() {
    check_.WriteKept(kParameters, "NoGreetInterval", IntToStr(module_.NoGreetInterval));
    WS("BadWordFile", WithoutFolder(bot_.BadWordFile(), module_.ExeDir, true));
    WS("ScriptBaseDir", WithoutFolder(bot_.ScriptBaseDir, bot_.GetUserPath(), false));
    WS("ScriptAccessPaths", bot_.GetScriptAccessPaths());
    WS("ScriptFile", WithoutFolder(bot_.GetScriptFile(), bot_.ScriptBaseDir, true));
    WS("DeeJayFile", WithoutFolder(bot_.DeeJayFile, bot_.GetDeeJayDir(), true));
    WriteTriviaQuestionFile();
    WriteTriviaIniFile();
    WB("LogToText", logToText_);
    WB("TecLogToText", tecLogToText_);
    WB("FulLogToText", fulLogToText_);
    WS("ArrivalWav", bot_.ArrivalWav);
    WS("BadWordWav", bot_.BadWordWav);
  }

  void WriteTriviaQuestionFile() {
    WS("TriviaQuestionFile", WithoutFolder(bot_.TriviaQuestionFile, bot_.ScriptBaseDir, false));
  }
  void WriteTriviaIniFile() { WS("TriviaIniFile", WithoutFolder(bot_.TriviaIniFile, bot_.ScriptBaseDir, false)); }

  // The sound file in the central's preferences folder; empty when it does not exist.
  std::string ExistingSound(const std::string& name) const {
    std::string path = ResolveInputPath(bot_.GetPreferencesPath(), name);
    return FileExists(path) ? path : std::string();
  }

  // ---- behaviour -------------------------------------------------------------------------

  void ReadBehaviour() {
    bot_.SetChatLines(I("ChatLines", 200));
    Applied("ChatLines", bot_.GetChatLines(), "outside 200 .. 1000");
    bot_.Language->SelectDialect(bot_.DefaultDialog);
    dialog_ = S("Dialog", "");
    ChangeDialectKey(check_, section_, "Dialog", *bot_.Language, dialog_);
    // A script that does not load leaves the bot without a script body: said
    // when one was set.
    if (bot_.ActionScript) {
      const std::string path = ResolveInputPath(bot_.ScriptBaseDir, bot_.GetScriptFile());
      std::string problem;
      if (!bot_.ActionScript->LoadFromFile(path, &problem) && scriptSet_)
        ReportUnreadFile(bot_, "ScriptFile", path, problem, "the bot runs without a script");
    }
    bot_.SetGlobalMode(B("GlobalMode", false));
    bot_.SetBuildRate(I("BuildRate", 10));
    bot_.SendURLName = S("SendURLName", TdtmSrvcQvlBot2::kWebAddress);
    bot_.SendURLTarget = S("SendURLTarget", "quorvel");
    bot_.SendURLUseTarget = B("SendURLUseTarget", false);
    bot_.UseUniverseFile = B("UseUniverseFile", false);
    bot_.SetLimitedHear(B("LimitedHear", true));
    bot_.UseWorldFile = B("UseWorldFile", false);
    bot_.AvatarNumber = I("Avatar", 0);
    // Applied after the announcement area, as the motion settings expect.
    gestureSequence_ = S("GestureSequence", "1 6, 0");
    bot_.Identify = B("Identify", false);
    bot_.SetApplyEject(B("ApplyEject", false));
    bot_.AllowWorldDestruction = B("AllowWorldDestruction", false);
  }

  void WriteBehaviour() {
    WI("ChatLines", bot_.GetChatLines());
    // A title whose file failed at this start stays configured for the next.
    const bool held = dialog_.empty() || bot_.Language->DialectExists(dialog_);
    WS("Dialog", held ? bot_.Language->GetTitle() : dialog_);
    WB("GlobalMode", bot_.GetGlobalMode());
    WI("BuildRate", bot_.GetBuildRate());
    WB("UseUniverseFile", bot_.UseUniverseFile);
    WB("LimitedHear", bot_.GetLimitedHear());
    WB("UseWorldFile", bot_.UseWorldFile);
    WI("Avatar", bot_.AvatarNumber);
    WS("GestureSequence", bot_.GestureSequence);
    WB("Identify", bot_.Identify);
    WB("ApplyEject", bot_.GetApplyEject());
    WB("AllowWorldDestruction", bot_.AllowWorldDestruction);
  }

  // ---- the bot's TCP client ----------------------------------------------------------------

  void ReadClient() {
    TqvClient* client = bot_.Client();
    if (!client) return;
    client->SetHost(S("ClientHost", ""));
    client->SetPort(AbsolutePort(check_.ReadPort(section_, "ClientPort", 0)));
    Applied("ClientPort", client->GetPort(), "negative");
    client->SetLogin(S("ClientLogin", ""));
    client->SetPassword(C("ClientPassword"));
    ReadReconnectKeys(check_, section_, "Client", *client);
  }

  void WriteClient() {
    const TqvClient* client = bot_.Client();
    if (!client) return;
    WS("ClientHost", client->GetHost());
    WI("ClientPort", client->GetPort());
    WS("ClientLogin", client->GetLogin());
    WC("ClientPassword", client->GetPassword());
    WriteReconnectKeys(check_, section_, "Client", *client);
  }

  // ---- greetings and announcements -----------------------------------------------------------

  void ReadGreetings() {
    bot_.ArrivalAlert = B("ArrivalAlert", false);
    bot_.ArrivalAsConMsg = B("ArrivalAsConMsg", false);
    bot_.ArrivalWhisper = I("ArrivalWhisper", 0);
    bot_.DepartureWhisper = B("DepartureWhisper", false);
    bot_.EjectWhisper = I("EjectWhisper", 0);
    bot_.WhisperAvClicks = I("WhisperAvClicks", 0);
    bot_.SayHi = B("SayHi", false);
    bot_.SayBye = B("SayBye", false);
    bot_.WhisperHi = B("WhisperHi", false);
    bot_.HiExcludeBots = B("HiExcludeBots", false);
    bot_.SayAnnounce = B("SayAnnounce", false);
    bot_.SayAnnounceType = I("SayAnnounceType", 0);
    bot_.AnnounceExcludeBots = B("AnnounceExcludeBots", false);
    bot_.AnnounceText = ReadPiecedText(ini_, section_, "AnnounceCount", "Announce");
    bot_.AnnounceInArea = B("AnnounceInArea", false);
    L("AnnounceNW", "20n 20w", *bot_.AnnounceNW, &TqvLocation::FormatNSWE);
    L("AnnounceSE", "20s 20e", *bot_.AnnounceSE, &TqvLocation::FormatNSWE);
    bot_.GestureSequence = gestureSequence_;
    bot_.SetGestureSequence(gestureSequence_);
    bot_.SayAnnounceConMsg = B("SayAnnounceConMsg", false);
    bot_.AnnounceConMsgExcludeBots = B("AnnounceConMsgExcludeBots", false);
    bot_.AnnounceConMsg = ConsoleTextFromFile(S("AnnounceConMsg", ""));
    bot_.AnnounceConMsgColor = ReadColorKeys(check_, section_, "AnnounceConMsg");
    bot_.AnnounceConMsgBold = B("AnnounceConMsgBold", false);
    bot_.AnnounceConMsgItalics = B("AnnounceConMsgItalics", false);
    bot_.SetEnableMinimumBrowserBuild(B("EnableMinimumBrowserBuild", false));
    bot_.SetMinimumBrowserBuild(I("MinimumBrowserBuild", 0));
    bot_.SetEnableMinimumBrowserBuildEject(B("EnableMinimumBrowserBuildEject", false));
    bot_.SetMinimumBrowserBuildAnnounce(ConsoleTextFromFile(S("MinimumBrowserBuildAnnounce", "")));
  }

  void WriteGreetings() {
    WB("ArrivalAlert", bot_.ArrivalAlert);
    WB("ArrivalAsConMsg", bot_.ArrivalAsConMsg);
    WI("ArrivalWhisper", bot_.ArrivalWhisper);
    WB("DepartureWhisper", bot_.DepartureWhisper);
    WI("EjectWhisper", bot_.EjectWhisper);
    WI("WhisperAvClicks", bot_.WhisperAvClicks);
    WB("SayHi", bot_.SayHi);
    WB("SayBye", bot_.SayBye);
    WB("WhisperHi", bot_.WhisperHi);
    WB("HiExcludeBots", bot_.HiExcludeBots);
    WB("SayAnnounce", bot_.SayAnnounce);
    WI("SayAnnounceType", bot_.SayAnnounceType);
    WB("AnnounceExcludeBots", bot_.AnnounceExcludeBots);
    WritePiecedText(ini_, section_, "AnnounceCount", "Announce", bot_.AnnounceText, kAnnouncePieceWidth);
    WB("AnnounceInArea", bot_.AnnounceInArea);
    WL("AnnounceNW", *bot_.AnnounceNW, &TqvLocation::FormatNSWE);
    WL("AnnounceSE", *bot_.AnnounceSE, &TqvLocation::FormatNSWE);
    WB("SayAnnounceConMsg", bot_.SayAnnounceConMsg);
    WB("AnnounceConMsgExcludeBots", bot_.AnnounceConMsgExcludeBots);
    WS("AnnounceConMsg", ConsoleTextToFile(bot_.AnnounceConMsg));
    WI("AnnounceConMsgR", ColorRed(bot_.AnnounceConMsgColor));
    WI("AnnounceConMsgG", ColorGreen(bot_.AnnounceConMsgColor));
    WI("AnnounceConMsgB", ColorBlue(bot_.AnnounceConMsgColor));
    WB("AnnounceConMsgBold", bot_.AnnounceConMsgBold);
    WB("AnnounceConMsgItalics", bot_.AnnounceConMsgItalics);
    WB("EnableMinimumBrowserBuild", bot_.EnableMinimumBrowserBuild);
    WI("MinimumBrowserBuild", bot_.MinimumBrowserBuild);
    WB("EnableMinimumBrowserBuildEject", bot_.EnableMinimumBrowserBuildEject);
    WS("MinimumBrowserBuildAnnounce", ConsoleTextToFile(bot_.MinimumBrowserBuildAnnounce));
  }

  // ---- motion ------------------------------------------------------------------------------------

  void ReadMotion() {
    ReadMotionKeys(check_, section_, bot_, 0);
    bot_.BotRadius = ReadScaled(check_, section_, kBotRadiusKey);
    bot_.WorldBoundary = ReadScaled(check_, section_, kWorldBoundaryKey);
  }

  void WriteMotion() {
    WL("MotionCentre", *bot_.MotionCentre, &TqvLocation::FormatPosition);
    WI("MotionWait", bot_.MotionWait);
    WI("MotionRadiusH", bot_.MotionRadiusH);
    WI("MotionRadiusV", bot_.MotionRadiusV);
    WI("MotionStepH", bot_.MotionStepH);
    WI("MotionStepV", bot_.MotionStepV);
    WI("MotionAngleH", bot_.MotionAngleH);
    WI("MotionAngleShiftH", bot_.MotionAngleShiftH);
    WI("ToAtDistance", bot_.ToAtDistance);
    WI("ToAtAngle", bot_.ToAtAngle);
    WI("ToAtFacing", bot_.ToAtFacing);
    WI("ToAtLevel", bot_.ToAtLevel);
    WI("ToStepH", bot_.ToStepH);
    WI("BlimpRadius1", bot_.GetBlimpRadius1());
    WI("BlimpRadius2", bot_.GetBlimpRadius2());
    WI("BlimpStep", bot_.GetBlimpStep());
    WL("BlimpCentre", *bot_.BlimpCentre, &TqvLocation::FormatCoords);
    WB("BlimpClockwise", bot_.GetBlimpClockwise());
    WB("BlimpTerrainOn", bot_.GetBlimpTerrainOn());
    WI("BlimpTerrainMinAltitude", bot_.GetBlimpTerrainMinAltitude());
    WI("BlimpTerrainMaxAltitude", bot_.GetBlimpTerrainMaxAltitude());
    WI("BlimpTerrainCells", bot_.GetBlimpTerrainCells());
    WI("BlimpGuideDistance", bot_.GetBlimpGuideDistance());
    WB("RandomTerrainON", bot_.GetRandomTerrainOn());
    WI("RandomTerrainMinAltitude", bot_.GetRandomTerrainMinAltitude());
    WI("RandomTerrainMaxAltitude", bot_.GetRandomTerrainMaxAltitude());
    WS(kBotRadiusKey.key, ScaledText(kBotRadiusKey, bot_.BotRadius));
    WS(kWorldBoundaryKey.key, ScaledText(kWorldBoundaryKey, bot_.WorldBoundary));
  }

  TdtmSrvcQvlBot2& module_;
  TqvSettingsCheck& check_;
  TIniFile& ini_;
  TqvRoBot& bot_;
  TqvBotCentral* central_;
  const std::string section_;
  std::string owners_;
  std::string gestureSequence_;
  std::string dialog_;  // the Dialog key as read
  bool scriptSet_ = false;  // the ScriptFile key names a file
  bool logToText_ = false;
  bool tecLogToText_ = false;
  bool fulLogToText_ = false;
};

}  // namespace

void TdtmSrvcQvlBot2::ReadBotSection(TqvSettingsCheck& check, TqvRoBot& bot, int slot, bool writeBack) {
  BotSection section(*this, check, bot, slot);
  section.Read(writeBack);
  bot.SetOnNameChanging([this](int n, const std::string& name) { BotNameChanging(n, name); });
  bot.SetOnNameChanged([this](int n, const std::string& name) { BotNameChanged(n, name); });
  bot.SetOnBotMessage([this](int n, const std::string& name, int limit, const std::string& text,
                             const std::string& speaker, int category, TDateTime time) {
    LogBotMessage(n, name, limit, text, speaker, category, time);
  });
  if (writeBack) section.Write();
}

void TdtmSrvcQvlBot2::CreateCrew(TqvSettingsCheck& check) {
  TqvBotCentral* central = botCentral_;
  if (!central) return;
  bots_.clear();
  for (int slot = 0; slot < central->SlotCount(); ++slot) {
    auto bot = std::make_unique<TqvRoBot>(slot, reasonTexts_.get(), central, dialectPool_.get());
    bot->SetProductIdentity(kProductTitle, kProductVersion, kWebAddress, kEmail, kOwnershipNotice);
    bot->ProtectedCitizen = kProtectedCitizen;
    bot->ProtectedCitizens = "," + IntToStr(kProtectedCitizen) + ",";
    bot->ProgramDir = ExeDir;
    bot->OutboxFolder = Bot2DbDir;
    // Every bot rounds the cache limit to whole mebibytes; the next bot starts from that.
    bot->SetMaxCache(MaxCache);
    MaxCache = bot->MaxCache;
    bot->DefaultDialog = DefaultDialog;
    bot->SetCrDelSubstitution(CrDelSubstitution);
    bot->CreateClient();
    bot->Client()->SetLoginManager(&central->LoginManager());
    bot->ZipHelper = &central->Zipper();
    bot->MotionMode = 0;
    bot->Gesture = 0;
    bot->GestureChanged = false;
    bot->GestureResetIn = 0;
    bot->MotionTimeStamp = LocalNow();
    // Bot i's first session action is due i seconds after the start.
    bot->ScheduleApply(false, 1, VrtNow() + slot / 86400.0);
    bot->ExpelRequest = false;
    bot->DestroyRequest = false;
    ReadBotSection(check, *bot, slot, slot < BotCount);
    bots_.push_back(std::move(bot));
  }
}

}  // namespace qv
