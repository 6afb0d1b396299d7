// TqvRoBot: one bot of the crew — one avatar kept alive through its own SDK
// instance. Nearly everything it does happens inside its tick, which takes in
// commands and messages, runs its script, keeps its session alive, drains its
// output queues, moves it and sends its state to the world.
//
// The class is declared here once; each subsystem defines its own methods in
// its own source file (bot/robot_*.cpp, people/bot_*.cpp, world/bot_*.cpp ...),
// so the sections below name where their bodies live.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bot/attribute_facts.h"
#include "bot/bot_log.h"
#include "bot/universe_state.h"
#include "core/cache_warm.h"
#include "core/clock.h"
#include "core/rare_hook.h"
#include "core/report.h"
#include "core/string_list.h"
#include "link/report_lines.h"
#include "core/tick_work.h"
#include "dialogue/hearing_facts.h"
#include "people/identity_head.h"

namespace qv {

class TBrainLanguage;
class TMededeling;
class TqvActionScript;
class TqvAvatar;
class TqvAvatarRegister;
class TqvAvatarsDat;
class TqvAWZipper;
class TqvAwPerson;
class TqvASClientList;
class TqvBotCentral;
class TqvBotLog;
class TqvBotMotion;
class TqvBotTasks;
class TqvChatOutput;
class TqvChatState;
class TqvClient;
class TqvClientLoginManager;
class TqvCLDataCollection;
class TqvDelayedAnswer;
class TqvDialectPool;
class TqvFTPUnit;
class TqvIniMem;
class TqvKeyMotion;
class TqvLocation;
class TqvMessage;
class TqvMotionState;
class TqvOwnerRegister;
class TqvPathList;
class TqvPresence;
class TqvResponse;
class TqvUniState;
class TqvWorldList;
class TqvRWX;
class TqvSayList;
class TqvMason;
class TqvTrivia;
class TqvRWXCollection;
class TqvBotSurvey;
class TqvTerrainer;
class TDJManager;

// Message event of a bot: (bot number, bot name, chat-lines limit, text, speaker, category, time).
using TqvOnBotMessage = std::function<void(int, const std::string&, int, const std::string&, const std::string&,
                                           int, TDateTime)>;
// Name events: (bot number, new name).
using TqvOnBotName = std::function<void(int, const std::string&)>;

// Aligned, so the fields every round reads (first in the object) take as few
// lines as their size needs.
class alignas(64) TqvRoBot : public TObject {
 public:
  // ==== object and tick (bot/robot.cpp) ===========================================
  TqvRoBot(int botNumber, TMededeling* reasonTexts, TqvBotCentral* central, TqvDialectPool* pool);
  ~TqvRoBot() override;
  TqvRoBot(const TqvRoBot&) = delete;
  TqvRoBot& operator=(const TqvRoBot&) = delete;

  void Tick();
  // Asks for what an idle tick reads: the bot's own lines, or (objects) the
  // objects whose addresses those lines hold. Changes nothing.
  QV_HINTS_ONLY void WarmForTick(bool objects) const;
  // The bot's TCP client, made by the settings reader.
  void CreateClient();
  TqvClient* Client() const { return Client_.get(); }
  // Going offline: a fresh first-tick setup, logged out, logs closed.
  void GoOffline();
  // max(1, round(bytes / 1 MiB)) MiB, computed in 64 bits and capped at 2047 MiB.
  void SetMaxCache(std::int64_t bytes);
  // Raises the message event (when installed) with the program clock.
  void RaiseMessage(const std::string& text, const std::string& speaker, int category, int flag = 1);
  // What the tick has waiting, first in the object so an idle step reads
  // only this line (core/tick_work.h).
  TqvTickWork TickWork;
  // What every tick reads besides the tick word, packed beside it so an idle
  // tick touches few lines: the state and request flags the steps test, the
  // tick's clock, the session and instance.
  TDateTime PreviousTickStart = 0;  // local clock
  TDateTime TickStart = 0;          // local clock
  std::int32_t SpeechHoldOff = 0;   // ms
  std::int32_t GestureResetIn = 0;  // ms
  std::int32_t MotionMode = 0;      // 0 none, 1 wander, 2 follow, 3 blimp, 4 walk
  // The bot's own session number as last reported; 0 none, 439 a suspended session.
  std::int32_t SessionNumber = 0;
  std::int32_t SdkInstance = 0;
  bool FirstTick = true;
  bool ScanAvatarsRequested = false;
  bool ScanClientsRequested = false;
  bool StateChangeNeeded = false;
  bool GestureChanged = false;
  bool BotChaseOn = false;
  bool ProgramChaseOn = false;
  bool BrowserChaseOn = false;
  bool BrowserJoinOn = false;
  bool ApplyRequest = false;
  bool ApplyAfterDisconnect = false;
  bool WorldSuspended = false;
  bool LoginPending = false;
  // aw_enter was accepted and the world's attributes have not come yet.
  bool EnterPending = false;
  bool ExpelRequest = false;
  bool DestroyRequest = false;
  bool WorldListRequested = false;
  bool WorldAttributesChangeRequested = false;
  bool UniverseAttributesChangeRequested = false;
  bool UniverseAttributesReloadRequested = false;
  bool RegistryReloadRequested = false;

 private:
  bool loggedIn_ = false;
  bool inWorld_ = false;
  bool visible_ = false;
  // The world's avatar definitions hold an avatar: kept by AvatarsDat at each
  // load, so a move does not read that object to learn it.
  bool avatarListLoaded_ = false;

 public:
  // Test hook: a step (by its trace text) that throws, to exercise the tick's guard.
  TqvRareHook<void(const std::string&)> OnStepForTest;

  std::int32_t BotNumber = 0;

 private:
  std::int32_t chatLines_ = 700;

 public:
  std::string BotName;
  TqvBotCentral* Facilities = nullptr;
  // What the round reads of every bot besides the tick fields above, kept
  // together so a crew's round touches few lines of each bot: the parts and
  // places the deliveries and steps read, the hearing and announcing
  // settings, the queues the tick checks. Parts no round reads are with the
  // owned parts below.
  TqvOnBotMessage OnBotMessage;
  std::unique_ptr<TBrainLanguage> Language;

 private:
  const TqvActionScript* tiedScript_ = nullptr;
  // The idle client's login manager, read when its flag was cleared.
  TqvClientLoginManager* idleClientManager_ = nullptr;

 public:
  TStringList WorldAttributes;
  std::unique_ptr<TqvAvatarRegister> Avatars;
  std::unique_ptr<TqvActionScript> ActionScript;
  // The world's avatar definitions.
  std::unique_ptr<TqvAvatarsDat> AvatarsDat;

 private:
  // What the tick reads of WorldAttributes (WorldFacts), on the line of the
  // parts above: every tick asks for the world's build.
  mutable TqvAttributeMemo<TqvWorldFacts, ReadWorldFacts> worldFacts_;

 public:
  // TargetState's name, kept here by it: every line heard asks for it, and
  // reads it from this line, not from the entry.
  const std::string& TargetUniverseName() const { return targetUniverse_; }

 private:
  std::string targetUniverse_;

 public:
  // Its doubles are targetPlace_ below and its name targetUniverse_ above,
  // which last as long as the bot and which it never frees.
  std::unique_ptr<TqvUniState> TargetState = std::make_unique<TqvUniState>(&targetPlace_, &targetUniverse_);
  std::string LoggedInUniverse;
  std::string CurrentWorld;
  TqvRareHook<void(int, TqvAvatar*, const std::string&)> OnAvatarListChanged;
  std::unique_ptr<TqvChatOutput> Output;
  std::unique_ptr<TqvChatState> Chat;
  std::string ProtectedCitizens;
  // What a line heard or said asks of the owners, the trivia game, the logs
  // and the world's rights, kept as they change: read from the bot's own
  // lines instead of their objects.
  TqvHearingFacts Hearing;
  // KeyMotion's keys and offsets: the state step reads them every tick.
  TqvKeyState Keys;
  bool Identify = true;
  bool OldWorldBuild19 = false;
  bool SayAnnounce = false;
  bool SayAnnounceConMsg = false, AnnounceConMsgExcludeBots = false;

 private:
  // The watched and the followed person's identity heads, kept in step by
  // the two records from the first move heard on: every move of everyone is
  // compared with both, and reads them here, not in two records and the
  // motion record.
  TqvIdentityHead watchHead_;
  TqvIdentityHead followHead_;
  bool targetHeadsKept_ = false;
  bool limitedHear_ = false;
  std::unique_ptr<TqvClient> Client_;
  // TargetState's doubles: its place lives here, so the terrain step reads
  // where the bot is to be from this line, not from two objects of its own.
  TqvDoubleCoords targetPlace_;

 public:
  std::string Profile;
  bool AutoLogin = true;
  TMededeling* ReasonTexts = nullptr;
  TqvDialectPool* DialectPool = nullptr;
  // Console messages to send; read by a tick only while kTickConsole says it holds some.
  TqvTickList<TqvOList> ConsoleQueue;
  // The one person whose lines the bot takes as spoken to it (a key; empty
  // for none); Hearing.ChatPartner says whether there is one.
  const std::string& ChatPartnerKey() const { return chatPartnerKey_; }
  void SetChatPartnerKey(const std::string& key) {
    chatPartnerKey_ = key;
    Hearing.ChatPartner = !key.empty();
  }
  // The bad-word list's file (empty for none); a new name has the next line heard read it.
  const std::string& BadWordFile() const { return badWordFile_; }
  void SetBadWordFile(const std::string& path) {
    badWordFile_ = path;
    Hearing.NoBadWords = false;
  }

 private:
  std::string chatPartnerKey_;
  std::string badWordFile_;

 public:
  // Command lines; the lists own the objects the lines carry. A line added wakes the tick (kTickLists).
  TqvTickList<TqvOList> DBList;
  TqvTickList<TqvOList> FromCLWriteList;
  TqvTickList<TStringList> FromBotChatList;
  TqvTickList<TStringList> FromBotMsgList;
  TqvTickList<TStringList> BotAnswerList;
  // Object clicks: lines "object number,x,z"; a line added wakes the tick (kTickObjectClicks).
  TqvTickList<TStringList> ObjectClickQueue;
  TqvReportLines ReportList;
  double ScanavRadius = 0;
  std::int32_t Gesture = 0;
  std::int32_t AvatarNumber = 0;
  std::string ScriptBaseDir;
  std::string TriviaIniFile;
  std::string TriviaQuestionFile;
  std::int32_t MaxCache = 1048576;
  // Who asked for the bot's last move, and the asker's session (0 for other
  // world lines, -1 otherwise).
  std::string WarpRequesterName;
  std::int32_t WarpRequesterSession = -1;
  bool AnnounceInArea = false;
  TqvOnBotName OnNameChanging;
  TqvOnBotName OnNameChanged;

  // Owned parts, in the order the constructor makes them (the records of the
  // settings, identity and session records join with their classes); those
  // the round reads are with its fields above.
  // The script's waypoint graph.
  std::unique_ptr<TqvPathList> PathList;
  // Moved by the tick through Keys, which it keeps its state in.
  std::unique_ptr<TqvKeyMotion> KeyMotion = std::make_unique<TqvKeyMotion>();
  // The size a log file rolls over at (bytes; below 1 MiB counts as 1 MiB).
  std::int64_t LogSizeLimit = kMinLogSize;
  // The object the scripts' ObjectKeep and the building chat actions edit and
  // seed; it lives as long as the bot, whatever script is loaded.
  std::unique_ptr<TqvRWX> KeptObject;
  // The music played through speaker objects.
  std::unique_ptr<TDJManager> DeeJay;
  // The bot's trivia game; its output is said aloud, its problems logged.
  std::unique_ptr<TqvTrivia> Trivia;
  std::unique_ptr<TqvAvatar> OwnAvatar;
  std::unique_ptr<TqvLocation> LastSentState;
  std::unique_ptr<TqvLocation> MotionDestination;
  std::unique_ptr<TqvLocation> MotionProbe;
  // The followed and the watched person: a move compares their heads
  // (watchHead_, followHead_), not these.
  std::unique_ptr<TqvBotMotion> FollowMotion;
  std::unique_ptr<TqvAwPerson> WatchTarget;
  std::unique_ptr<TqvAwPerson> ChasePerson;
  std::unique_ptr<TqvAwPerson> EjectTarget;
  std::unique_ptr<TqvLocation> AnnounceNW;
  std::unique_ptr<TqvLocation> AnnounceSE;
  std::unique_ptr<TqvLocation> BlimpCentre;
  std::unique_ptr<TqvLocation> BlimpFocus1;
  std::unique_ptr<TqvLocation> BlimpFocus2;
  std::unique_ptr<TqvLocation> MotionCentre;
  std::unique_ptr<TqvDelayedAnswer> BuildAnswer;
  std::unique_ptr<TqvDelayedAnswer> SurveyAnswer;
  std::unique_ptr<TqvWorldList> WorldList;
  TStringList WorldAttributesEdit;
  TStringList UniverseAttributes;
  // What the tick reads of WorldAttributes and UniverseAttributes, read again
  // after any change of the list (bot/attribute_facts.h); in or out of a world alike.
  const TqvWorldFacts& WorldFacts() const;
  const TqvUniverseFacts& UniverseFacts() const;

 private:
  mutable TqvAttributeMemo<TqvUniverseFacts, ReadUniverseFacts> universeFacts_;

 public:
  std::unique_ptr<TqvOwnerRegister> Owners;
  std::unique_ptr<TqvBotTasks> Tasks;
  std::unique_ptr<TqvASClientList> ASClientList;
  // The script's in-memory INI store.
  std::unique_ptr<TqvIniMem> IniMem;
  // The waypoint graph's messages go to the central's trace as "PathFinder <bot>: <text>".
  void OnPathFinderMessage(TqvPathList* paths, const std::string& text);

  // ==== settings and file names (bot/robot_settings.cpp) ==============================
  // Settings with their clamps.
  void SetChatLines(std::int32_t lines);  // 200..1000
  std::int32_t GetChatLines() const { return chatLines_; }
  // A changed name raises the script-file-changed event.
  void SetScriptFile(const std::string& name);
  // The script file, or ScriptBaseDir + "Dummy" when none is set.
  std::string GetScriptFile() const;
  // A changed flag raises the settings-changed event.
  void SetLimitedHear(bool on);
  bool GetLimitedHear() const { return limitedHear_; }
  void RaiseSettingsChanged();
  void SetApplyEject(bool on) { applyEject_ = on; }
  bool GetApplyEject() const { return applyEject_; }
  // Global Mode as requested by the settings, and as granted by the world entered.
  void SetGlobalMode(bool on) { globalMode_ = on; }
  bool GetGlobalMode() const { return globalMode_; }
  void SetGlobalModeGranted(bool on) { globalModeGranted_ = on; }
  bool IsGlobalModeActive() const { return IsInWorld() && globalModeGranted_; }
  void SetBlimpClockwise(bool on) { blimpClockwise_ = on; }
  bool GetBlimpClockwise() const { return blimpClockwise_; }
  // The radii and the step are stored as max(1, |value|), the guide distance as max(200, value).
  void SetBlimpRadius1(std::int32_t radius);
  void SetBlimpRadius2(std::int32_t radius);
  void SetBlimpStep(std::int32_t step);
  void SetBlimpGuideDistance(std::int32_t distance);
  std::int32_t GetBlimpRadius1() const { return blimpRadius1_; }
  std::int32_t GetBlimpRadius2() const { return blimpRadius2_; }
  std::int32_t GetBlimpStep() const { return blimpStep_; }
  std::int32_t GetBlimpGuideDistance() const { return blimpGuideDistance_; }
  // Blimp terrain settings.
  void SetBlimpTerrainOn(bool on) { blimpTerrainOn_ = on; }
  void SetBlimpTerrainMinAltitude(std::int32_t value) { blimpTerrainMinAltitude_ = value; }
  void SetBlimpTerrainMaxAltitude(std::int32_t value) { blimpTerrainMaxAltitude_ = value; }
  void SetBlimpTerrainCells(std::int32_t cells) { blimpTerrainCells_ = cells; }
  bool GetBlimpTerrainOn() const { return blimpTerrainOn_; }
  std::int32_t GetBlimpTerrainMinAltitude() const { return blimpTerrainMinAltitude_; }
  std::int32_t GetBlimpTerrainMaxAltitude() const { return blimpTerrainMaxAltitude_; }
  std::int32_t GetBlimpTerrainCells() const { return blimpTerrainCells_; }
  // Terrain values of the blimp, walk and random motions in progress.
  void SetBlimpTerCells(std::int32_t cells) { blimpTerCells_ = cells; }
  void SetBlimpTerMinAlt(std::int32_t value) { blimpTerMinAlt_ = value; }
  void SetBlimpTerMaxAlt(std::int32_t value) { blimpTerMaxAlt_ = value; }
  void SetBlimpTerSensing(bool on) { blimpTerSensing_ = on; }
  void SetWalkTerMinAlt(std::int32_t value) { walkTerMinAlt_ = value; }
  void SetWalkTerMaxAlt(std::int32_t value) { walkTerMaxAlt_ = value; }
  void SetWalkTerSensing(bool on) { walkTerSensing_ = on; }
  void SetRandomTerMinAlt(std::int32_t value) { randomTerMinAlt_ = value; }
  void SetRandomTerMaxAlt(std::int32_t value) { randomTerMaxAlt_ = value; }
  void SetRandomTerSensing(bool on) { randomTerSensing_ = on; }
  std::int32_t GetBlimpTerCells() const { return blimpTerCells_; }
  std::int32_t GetBlimpTerMinAlt() const { return blimpTerMinAlt_; }
  std::int32_t GetBlimpTerMaxAlt() const { return blimpTerMaxAlt_; }
  bool GetBlimpTerSensing() const { return blimpTerSensing_; }
  std::int32_t GetWalkTerMinAlt() const { return walkTerMinAlt_; }
  std::int32_t GetWalkTerMaxAlt() const { return walkTerMaxAlt_; }
  bool GetWalkTerSensing() const { return walkTerSensing_; }
  std::int32_t GetRandomTerMinAlt() const { return randomTerMinAlt_; }
  std::int32_t GetRandomTerMaxAlt() const { return randomTerMaxAlt_; }
  bool GetRandomTerSensing() const { return randomTerSensing_; }
  // Random-motion terrain defaults.
  void SetRandomTerrainMinAltitude(std::int32_t value) { randomTerrainMinAltitude_ = value; }
  void SetRandomTerrainMaxAltitude(std::int32_t value) { randomTerrainMaxAltitude_ = value; }
  void SetRandomTerrainOn(bool on) { randomTerrainOn_ = on; }
  std::int32_t GetRandomTerrainMinAltitude() const { return randomTerrainMinAltitude_; }
  std::int32_t GetRandomTerrainMaxAltitude() const { return randomTerrainMaxAltitude_; }
  bool GetRandomTerrainOn() const { return randomTerrainOn_; }
  // Log size limit in bytes; read back as at least 1 MiB.
  void SetMaxLogSize(std::int64_t bytes) { LogSizeLimit = bytes; }
  std::int64_t GetMaxLogSize() const;

  // Queries.
  bool IsFileAccessRestricted() const;
  // "UniBuildNumber" of the universe while logged in, "BuildNumber" of the world
  // while in one; 0 otherwise or when not a number.
  std::int32_t GetUniBuildNumber() const;
  std::int32_t GetBuildNumber() const;
  bool IsTerrainEnabled() const;
  // The world's TerrainOffset (metres) in 1/100 m; 0 outside a world or when not a number.
  double GetTerrainOffset() const;
  // Rounded, halves to even.
  std::int32_t GetTerrainOffsetInt() const;
  bool CanUseConsoleMessages() const;
  // Local-clock milliseconds between the starts of the previous and the current
  // tick: 0 before the second tick, never negative, at most 2^31 - 1.
  std::int32_t GetTickElapsedMs() const;
  std::int32_t GetEnterFailures() const { return EnterFailures; }
  std::int32_t GetLoginFailures() const { return LoginFailures; }
  // Consecutive failed world entries, and failed instance creations or logins.
  std::int32_t EnterFailures = 0;
  std::int32_t LoginFailures = 0;

  // Session requests. A positive due time (program clock) replaces ApplyDueTime.
  void ScheduleApply(bool apply, std::int32_t level, TDateTime due);
  void ScheduleReconnect(bool apply, std::int32_t level, TDateTime due);
  TDateTime ApplyDueTime = 0;

  // Connection flags; each change raises its event.
  void SetLoggedIn(bool on);
  void SetInWorld(bool on);
  void SetVisible(bool on);

  // Event installers and the events of this section (none has a handler in the service).
  void SetOnBotMessage(TqvOnBotMessage handler) { OnBotMessage = std::move(handler); }
  void SetOnNameChanged(TqvOnBotName handler) { OnNameChanged = std::move(handler); }
  void SetOnNameChanging(TqvOnBotName handler) { OnNameChanging = std::move(handler); }
  std::function<void()> OnSettingsChanged;
  std::function<void()> OnScriptFileChanged;
  std::function<void()> OnLoggedIn;
  std::function<void()> OnLoggedOut;
  std::function<void()> OnEnteredWorld;
  std::function<void()> OnLeftWorld;
  std::function<void()> OnVisible;

  // Key-motion rates: stored as given, read back clamped (turn 2..45, walk
  // 0.2..10, running turn 2..90, running speed 0.2..100).
  void SetKeyTurnRate(double rate) { keyTurnRate_ = rate; }
  void SetKeyWalkSpeed(double speed) { keyWalkSpeed_ = speed; }
  void SetKeyRunTurnRate(double rate) { keyRunTurnRate_ = rate; }
  void SetKeyRunSpeed(double speed) { keyRunSpeed_ = speed; }
  double GetKeyTurnRate() const;
  double GetKeyWalkSpeed() const;
  double GetKeyRunTurnRate() const;
  double GetKeyRunSpeed() const;

 private:
  // Read only while a key is held.
  double keyTurnRate_ = 5.0;
  double keyWalkSpeed_ = 1.0;
  double keyRunTurnRate_ = 45.0;
  double keyRunSpeed_ = 10.0;

 public:
  // Console messages (TqvXMessage records), queued only while the bot may send them.
  void QueueConsoleMessage(std::int32_t session, const std::string& name, const std::string& text,
                           std::int32_t colour, bool bold, bool italics, bool prefix);
  void ConsoleMessageToAvatar(const TqvAvatar* avatar, const std::string& text, std::int32_t colour, bool bold,
                              bool italics, bool prefix);
  bool NextObjectClick(std::int32_t& number, std::int32_t& x, std::int32_t& z);
  void ClearObjectClicks() { ObjectClickQueue.Clear(); }

  // Per-universe and per-world files of the universe logged in to and the world
  // the bot is in; empty without a central. The older names that hold the raw
  // world name are empty for a world name that could leave its folder.
  std::string GetPeopleFileName() const;
  std::string GetPreferencesFileName() const;
  std::string GetWorldPreferencesFileName() const;
  std::string GetWorldDeeJayFileName() const;
  std::string GetWorldEjectionsFileName() const;
  std::string GetOldPeopleFileName() const;
  std::string GetOldPreferencesFileName() const;
  std::string GetOldWorldsFileName() const;
  std::string GetOldWorldDeeJayFileName() const;
  std::string GetWorldObjectsDir() const;
  std::string GetOldWorldObjectsDir() const;
  std::string GetWorldTerrainDir() const;
  std::string GetWorldAttributesFileName() const;
  std::string GetOldWorldAttributesFileName() const;
  std::string GetWorldTitleFileName() const;
  // The world the title index of that universe files under that world title; empty when none.
  std::string WorldNameOfTitle(const std::string& universe, const std::string& title) const;
  std::string GetOldWorldTitleFileName() const;
  std::string GetUniverseAttributesFileName() const;
  std::string GetOldUniverseAttributesFileName() const;

  // Script folders under ScriptBaseDir (stored native, ending with "/").
  void SetScriptBaseDir(const std::string& folder);
  std::string GetDownloadsDir() const;
  std::string GetDeeJayDir() const;
  std::string GetCustomSpeakersDir() const;
  std::string GetSurveyDir() const;  // no trailing separator
  std::string GetLogsDir() const;    // no trailing separator
  std::string GetLogFileName() const;
  std::string GetTecLogFileName() const;
  std::string GetFulLogFileName() const;

  // The "$:" folder aliases ("$:chat\" or "$:chat/", any letter case) replaced
  // by their folders; the result is a native path.
  std::string ExpandScriptPath(const std::string& text) const;
  // A folder at the start of the path put back as its alias.
  std::string CollapseScriptPath(const std::string& text) const;
  std::string ResolveScriptPath(const std::string& folder, const std::string& name) const;
  // As ResolveScriptPath; a file that does not exist there is taken from ScriptBaseDir.
  std::string ResolveScriptFile(const std::string& folder, const std::string& name) const;
  // Extra allowed folders: absolute entries (or "$:" aliases) of a blank or comma
  // separated list, kept as written with a trailing separator.
  void SetScriptAccessPaths(const std::string& text);
  std::string GetScriptAccessPaths() const;
  TStringList ScriptAccessPaths;
  // The file-access check of scripts and commands: with the restriction on, the
  // resolved real path must lie inside ScriptBaseDir or an allowed folder.
  bool IsPathAllowed(const std::string& text) const;

  // Raises the message event (category 20) and logs the time and the text.
  void LogTechMessage(const std::string& text);
  // Who wrote a report's text. The bot's own lines may open with its name
  // ("Guide says too much", "Guide: 100 people present"); a part's or a
  // service's text never does, whatever its first word (a bot called "build"
  // and the build queue's "build queue full").
  enum class TextSource { Bot, Part };
  // An operator report about this bot: in its technical log (as LogTechMessage)
  // and on the journal at its level, naming the bot.
  void Report(Severity severity, const std::string& text, TextSource source = TextSource::Bot);
  // The journal side of Report alone (for troubles of the logs themselves, or
  // told there already).
  void JournalReport(Severity severity, const std::string& text, TextSource source = TextSource::Bot) const;
  // Report for a fault that may lie in the logs or hooks themselves: the
  // message event (speaker, category), the technical and full logs and the
  // journal each take the line even when another of them throws.
  void ReportGuarded(Severity severity, const std::string& text, const std::string& speaker, int category);
  // What a part of the bot (build queue, terrain, survey, music, avatar
  // definitions) found wrong: in the technical log, and on the journal as a
  // warning (or at `severity`), a few a minute at most. A part's own text
  // comes with TextSource::Part.
  void NoteTrouble(const std::string& text, Severity severity = Severity::Warning,
                   TextSource source = TextSource::Bot);
  // An output queue's limit hit (`limit`, a TqvChatOutput::Limit of `output`,
  // this bot's or a crew bot's): said by NoteTrouble the first time since the
  // queue last drained, else nothing.
  void NoteOutputLimit(TqvChatOutput& output, int limit, const std::string& text);
  // The survey's completion hook: ends the script's wait and raises event 2000.
  void OnQueryDone(std::int32_t result);
  bool ScriptQueryWait = false;
  // Unpacks the archive's first file as targetFile (aliases expanded); both
  // must lie in the downloads folder, where only the bot's own downloads are.
  bool UnzipFile(const std::string& archive, const std::string& targetFile, const std::string& password);
  // The central's zip helper (not owned).
  TqvAWZipper* ZipHelper = nullptr;
  // The job id, or 0 without an FTP queue.
  int QueueFtpJob(const TqvFTPUnit& job);
  void OnFtpJobDone(int jobId, int code, int filesReceived, int filesSent, const std::string& error);
  // A referee's answer to this bot's request (games/bot_game_events.cpp): the
  // game key is the bot's name, "/" and the script's game name.
  void RaiseChessEvent(const std::string& requester, const std::string& gameKey, const std::string& answer);
  void RaiseCheckersEvent(const std::string& requester, const std::string& gameKey, const std::string& answer);

 private:
  // P + citizen hex + "_" + bot name + tail, P the universe's preferences folder.
  std::string PreferencesFile(const std::string& tail) const;
  void WriteTechLogLine(const std::string& line);

  std::string scriptFile_;
  bool applyEject_ = false;
  bool globalMode_ = false;
  bool globalModeGranted_ = false;
  bool blimpClockwise_ = false;
  std::int32_t blimpRadius1_ = 1;
  std::int32_t blimpRadius2_ = 1;
  std::int32_t blimpStep_ = 1;
  std::int32_t blimpGuideDistance_ = 200;
  bool blimpTerrainOn_ = false;
  std::int32_t blimpTerrainMinAltitude_ = 0;
  std::int32_t blimpTerrainMaxAltitude_ = 0;
  std::int32_t blimpTerrainCells_ = 0;
  std::int32_t blimpTerCells_ = 0;
  std::int32_t blimpTerMinAlt_ = 0;
  std::int32_t blimpTerMaxAlt_ = 0;
  bool blimpTerSensing_ = false;
  std::int32_t walkTerMinAlt_ = 0;
  std::int32_t walkTerMaxAlt_ = 0;
  bool walkTerSensing_ = false;
  std::int32_t randomTerMinAlt_ = 0;
  std::int32_t randomTerMaxAlt_ = 0;
  bool randomTerSensing_ = false;
  std::int32_t randomTerrainMinAltitude_ = 0;
  std::int32_t randomTerrainMaxAltitude_ = 0;
  bool randomTerrainOn_ = false;

 public:

  // ==== logs (bot/robot_logs.cpp) ======================================================
  // The chat, technical and full logs. Callers pick the logs a line goes to; a
  // line for a log that is off is dropped.
  void WriteLogLine(const std::string& text, bool toLog, bool toTecLog, bool toFulLog);
  // Switch a log to another file; an empty name switches it off. The old buffer
  // is flushed first; on and off write the log's notices. Raises OnLogFileSwitched.
  void SetLogFile(const std::string& name);
  void SetTecLogFile(const std::string& name);
  void SetFulLogFile(const std::string& name);
  // Write a log's buffer out (false while it is off). A file that cannot be
  // written throws; its buffered lines are lost either way.
  bool FlushLog();
  bool FlushTecLog();
  bool FlushFulLog();
  // Writes out each log whose oldest buffered line has waited kLogFlushAgeMs
  // (every tick). Never throws: a log that cannot be written is named on the
  // journal when that starts or its reason changes, and once when it is
  // written again.
  void FlushAgedLogs();
  // Appends the five day-header lines for that time to the list.
  void WriteDayHeader(TStringList& list, TDateTime time) const;
  // Going offline notes the logs that are on before it closes them; the next
  // first-tick setup opens those files again.
  void NoteLogsForReopen();
  void ReopenLogs();
  // The product's texts, given by the settings reader: the day header shows the
  // title and version, then the notice and the e-mail address.
  void SetProductIdentity(const std::string& title, const std::string& version, const std::string& webAddress,
                          const std::string& email, const std::string& notice);

  TqvBotLog Log{"Log", 10, 12};
  TqvBotLog TecLog{"TecLog", 13, 15};
  TqvBotLog FulLog{"FulLog", 13, 15};
  // Raised after every switch of a log file (the settings have changed).
  std::function<void()> OnLogFileSwitched;
  std::string ProductTitle;
  std::string ProductVersion;
  std::string ProductWebAddress;
  std::string ProductEmail;
  std::string ProductNotice;

 private:
  TqvBotLogContext LogContext() const;
  void SwitchLog(TqvBotLog& log, const std::string& name);
  void NoteLogSwitched();
  std::string reopenLogFiles_[3];  // chat, technical, full; empty: stays off
  EpisodeReport logWriteTrouble_[3];  // the same three

 public:

  // ==== universe state, key motion and identity (bot/robot_identity.cpp) ===================
  // Where the bot is to be, where it came from, its motion keys and its recorded message.
  std::unique_ptr<TqvUniState> FallbackState = std::make_unique<TqvUniState>();
  std::unique_ptr<TqvMessage> RecordedMessage = std::make_unique<TqvMessage>();

  // The target universe's login data.
  const std::string& GetUniverseName() const;
  // Sanitised as a universe name.
  void SetUniverseName(const std::string& name);
  const std::string& GetUniverseHost() const;
  void SetUniverseHost(const std::string& host);
  std::int32_t GetUniversePort() const;
  // Stored as its absolute value.
  void SetUniversePort(std::int32_t port);
  // Plain text.
  const std::string& GetPrivilegePassword() const;
  void SetPrivilegePassword(const std::string& password);
  std::uint8_t GetAvatarState() const;

  // Logged in (or in a world) elsewhere than the target says; names ignore case
  // and an empty name on either side never differs.
  bool TargetUniverseDiffers() const;
  bool TargetWorldDiffers() const;
  // The fallback becomes the target, with the owners of the target universe as its citizens.
  void SaveFallbackState();
  void RestoreFallbackState();

  // Login data for a named universe: the target's own data for the target
  // universe (names ignore case), else the central's profile `Profile`.
  std::int32_t OwnerCitizenFor(const std::string& universe) const;
  std::string UniverseHostFor(const std::string& universe) const;
  std::int32_t UniversePortFor(const std::string& universe) const;
  std::string OwnerListFor(const std::string& universe) const;
  std::string PrivilegePasswordFor(const std::string& universe) const;

  // The owner register's view.
  std::string GetOwnerName() const;
  // The citizen number the bot logs in with in the current universe.
  std::int32_t GetOwnerCitizen() const;
  std::string GetOwnerKey() const;
  void FreeFromBoss();
  void ResetTempBoss();

  // The central's folders (with a trailing separator); empty without a central.
  std::string GetObjectsPath() const;
  std::string GetTerrainPath() const;
  std::string GetPreferencesPath() const;
  std::string GetUserPath() const;
  std::string GetDownloadsPath() const;

  // Attaching a central puts the bot into its slot.
  void SetCentral(TqvBotCentral* central);
  void SetReasonTexts(TMededeling* texts);

  // Cleans the name (control characters and "*?<>/\[]_:;,={}|" removed, runs of
  // blanks and points shortened, a leading point dropped); an empty result gets
  // the first number no other bot of the crew bears. A change raises the
  // name-changing event, renames, tells the central and raises name-changed.
  void SetBotName(const std::string& name);
  // The record by which the crew sees this bot, refreshed on each call.
  TqvAvatar* GetOwnAvatar();
  // Whether that avatar's browser shows console messages (bots from build 24,
  // others from build 414); false for none.
  static bool SupportsConsoleMessages(const TqvAvatar* avatar);

  // ==== session state machine (bot/robot_session.cpp) =======================================
  bool IsLoggedIn() const { return loggedIn_; }
  bool IsInWorld() const { return loggedIn_ && inWorld_; }
  bool IsVisible() const { return IsInWorld() && visible_; }
  bool IsSuspended() const { return WorldSuspended; }
  // 4 visible in a world, 3 in a world, 2 logged in, 1 none.
  int GetConnectionLevel() const { return IsVisible() ? 4 : IsInWorld() ? 3 : IsLoggedIn() ? 2 : 1; }
  bool IsLevelChangePending() const { return TargetState->GetLevel() != GetConnectionLevel(); }
  // Makes the bot's instance current; the SDK's result code.
  int SelectInstance();
  // Reason sets of the session.
  static bool IsRetryableReason(int reason);
  static bool IsSuspendingReason(int reason);
  // Back-off for the n-th consecutive failure: 60, 300 or 600 seconds.
  static int BackOffSeconds(int failures);

  // Tick actions.
  void DoApply();
  void DoExpel() { ExitWorld(); }
  void DoDestroy() { ReleaseInstance(); }
  // Connection steps: the SDK's result code, -1 when not applicable.
  int CreateInstance();
  int Login();
  int EnterWorld();
  int ExitWorld();
  int ReleaseInstance();
  // retryFrom: the program-clock time the back-off counts from; 0 is now.
  void HandleLoginResult(int reason, TDateTime retryFrom = 0);
  void HandleEnterSuccess();
  bool HandleEnterFailure(int reason, TDateTime retryFrom = 0);
  // A login or world entry that has had no answer for kAnswerSeconds fails
  // with reason 402 and is retried with the back-off, counted from the request.
  void CheckSessionTimeouts(TDateTime now);
  static constexpr int kAnswerSeconds = 60;
  void SetWorldSuspended(bool on);
  void SetReconnectFlags(bool on);
  void StopWorldJobs();
  // Session reports: message event (category 20), a log line, and a report line when notifications are on.
  void ReportSession(const std::string& text, bool allLogs = true);
  // The operator's view of the same: a warning on the journal when the bot
  // cannot get into its universe or world (`trouble`, ending with the reason)
  // and what it does next, only when that starts or the trouble changes; one
  // line when it has got to where it was heading (`arrived`).
  void ReportSessionTrouble(const std::string& trouble, const std::string& next);
  void ReportSessionRecovered(const std::string& arrived);
  EpisodeReport SessionTrouble;
  // The world's and the universe's attribute records that could not be
  // written: said once (failure names the file and why) until one is written
  // again, since every change of the world's attributes writes them. Said as
  // ReportSettingsFile says it, so a log that throws keeps it from nowhere.
  void ReportRecordWrite(EpisodeReport& trouble, const std::string& failure, const std::string& what);
  // A settings file the bot cannot read or write: said once (failure is the
  // whole line) until it is read and written again (recovered).
  void ReportSettingsFile(EpisodeReport& trouble, const std::string& failure, const std::string& recovered);
  void ReportLine(const std::string& text);
  // The setup after a login and after a world entry (bot/robot_entry.cpp).
  void AfterLogin();
  void CompleteWorldEntry();
  void SaveWorldSettings();
  void SaveUniverseSettings();
  void LoadRestrictedRadius();
  // Travels to another universe or world (people/bot_chases.cpp); true when accepted.
  bool TravelTo(const std::string& universe, const TqvLocation* place);

  std::string InstanceUniverse;
  bool ReconnectPending = false;
  bool ResumeTaskAfterEntry = false;
  bool SessionStarting = false;
  TDateTime LoginRequestTime = 0;  // program clock
  TDateTime EnterRequestTime = 0;  // program clock
  bool AfterLoginPending = false;
  bool WorldChangePending = false;
  std::int32_t LastLoginResult = 0;
  std::int32_t LastEnterResult = 0;
  bool WorldListInProgress = false;
  // The target level at world entry (3 or 4).
  std::int32_t EntryLevel = 0;

  // ==== login and world-entry setup (bot/robot_entry.cpp) ===================================
  // (the settings themselves are fields of the bot-section settings)
  TDateTime WorldEntryTime = 0;  // local clock
  std::string LastTitle, LastWelcome, LastUniverseWelcome;
  std::string StoredObjectPath;
  std::string UniverseDialog;
  std::string WorldDialog;
  // The dialogue in force before a world's own took over; empty while none has.
  std::string DialogueBeforeWorld;
  bool ToTerrainOn = false;
  std::int32_t ToTerrainMinAltitude = 0, ToTerrainMaxAltitude = -1;

  void SetupWorld();
  void ReportWorldEntry();
  void ReportWorldChange();
  void ReportUniverseBuild();
  void ReportUniverseClock();
  bool LoadWorldSettings();
  // Moves the older files of the world named by CurrentWorld to their new names.
  void MoveOlderWorldFiles();
  // The restricted-area file of the target universe.
  std::string GetRestrictedAreaFileName() const;

  // ==== world and universe attributes (bot/robot_attributes.cpp) ============================
  // The attribute lists (WorldAttributes, WorldAttributesEdit, UniverseAttributes)
  // hold name=value lines; world texts keep an empty "Name=" line, everything
  // else is stored only when not empty. Flags are "-1" and "0".
  //
  // Reads all world attributes, saves them to the world-attribute file and the
  // world-title index and raises the script's events; FirstRead on entering a
  // world. WorldAttributesEdit becomes a copy either way. True when the instance
  // could be selected.
  bool ReadWorldAttributes(bool firstRead);
  // Reads the universe attributes and the universe clock and saves them; only
  // while logged in or while a login is pending (false otherwise).
  bool ReadUniverseAttributes();
  // Copies the values of source that pass their key's check into target, in the
  // order of the world table; a key target lacks is added only for texts and
  // only with allowNew. Failing values are skipped silently. False when either
  // list is missing.
  bool MergeWorldAttributes(TStringList* target, const TStringList* source, bool allowNew);
  // Sends WorldAttributesEdit to the world, when the bot is in the world that
  // list names; the SDK's result, -1 when not attempted.
  int WriteWorldAttributes();
  // Sends UniverseAttributes, for an owner of citizen number 1 only; the SDK's
  // result, -1 when not attempted.
  int WriteUniverseAttributes();
  // After editing WorldAttributesEdit: the next tick sends it, unless the bot
  // has meanwhile moved to another world.
  void RequestWorldAttributesChange();

  std::string WorldAttributesChangeWorld;
  TDateTime WorldAttributesReadAt = 0;  // program clock
  // -1 in worlds below build 28.
  std::int32_t LastObjectCount = 0;
  // 0 in worlds below build 39.
  std::int32_t LastTerrainTimestamp = 0;
  bool OldWorldBuild21 = false;
  // The world's object path as last acted on (trimmed).
  std::string LastObjectPath;
  bool UniverseClockKnown = false;
  // Program clock at the universe read minus the universe's time (days).
  double UniverseClockOffset = 0;

  // The bots present are greeted (people/bot_arrival.cpp). The world's avatar
  // archive is fetched from its object path (bot/robot_hooks.cpp).
  void GreetPresentBots();
  void DownloadAvatarList(const std::string& objectPath);
  // Raises OnAvatarListChanged (bot number, record or nullptr, key).
  void NotifyAvatarListChanged(TqvAvatar* avatar, const std::string& key);

  // ==== rights and capabilities (bot/robot_rights.cpp) =====================================
  // From WorldAttributes as they stand and the session at every call; all
  // false outside a world. "Owner" is GetOwnerCitizen().
  // In a world, and CaretakerCapability is set or the owner is citizen 1.
  bool IsCaretaker() const;
  // The owner holds EjectRight, or caretaker.
  bool CanEject() const;
  // CanEject from build 23.
  bool CanTeleport() const;
  // Caretaker from build 21.
  bool CanSendUrl() const;
  // Eject or caretaker, from build 21 in a world not flagged OldWorldBuild21;
  // false also clears AllAddressesQueried.
  bool CanQueryAddresses();
  // Caretaker from build 39.
  bool CanSendConsoleMessage() const;
  // AllowCitizenWhisper from build 19, visible or in Global Mode.
  bool CanWhisper() const;
  // Visible and the owner holds SpeakRight.
  bool CanSpeak() const;
  // The language's HasRight for the citizen and one of the rights kept in
  // Hearing.Rights, answered from there while the world attributes stand
  // still and the right names everyone or no one.
  bool HoldsKeptRight(TqvRightScopes::Right right, std::int32_t citizen) const;
  bool HasPublicSpeakerRight() const;
  bool HasEminentDomainRight() const;
  // Caretaker with AllowWorldDestruction on.
  bool CanDeleteAllObjects() const;
  // Citizen 1's privileges are never ejectable, the owner's not while caretaker.
  bool IsEjectablePrivilege(std::int32_t privilege) const;
  // By the avatar's privilege number; false for nullptr.
  bool IsEjectableAvatar(const TqvAvatar* avatar) const;

  // Address look-ups and the crew's sharing of what one bot learned.
  // Queues the avatar's address look-up when it is in this bot's universe and world.
  void QueryAddress(const TqvAvatar* avatar);
  // Every present avatar: known addresses get their host names, others a look-up.
  void QueryAllAddresses();
  // An unnumbered citizen takes its number from the central's register.
  void IdentifyFromRegister(TqvAvatar* avatar);
  // A numbered citizen's identity goes to the other bots in its universe.
  void ShareIdentityWithCrew(const TqvAvatar* avatar);
  // A known address goes to the other bots that may eject in its universe and world.
  void ShareAddressWithCrew(const TqvAvatar* avatar);
  // The addresses of all present avatars have been asked for.
  bool AllAddressesQueried = false;
  // Per-world setting: the bot may delete every object of the world.

  // Identities and addresses learned (people/bot_identification.cpp); each
  // answers the record it changed, or nullptr. The host names of a known
  // address come from the central's cache or a reverse look-up (bot/robot_hooks.cpp).
  TqvAvatar* ApplyCitizenIdentity(std::int32_t citizen, std::int32_t session, bool crewBot);
  TqvAvatar* ApplyAddressResult(int reason, std::int32_t address, std::int32_t session, const std::string& name);
  void ResolveAvatarHost(TqvAvatar* avatar);

  // ==== SDK event and callback handlers ======================================================
  // Session (bot/robot_session.cpp).
  void OnLoginResult(int reason, int session);
  void OnEnterResult(int reason, int session);
  void OnWorldDisconnect(int session, int reason);
  void OnWorldAttributes(int session);
  void OnUniverseAttributes(int session);
  void OnWorldInfo(int session, const std::string& world, int users, int rating, int status);
  void OnWorldListResult(bool more, int session);
  void UpdateSession(int session);
  // People (people/bot_arrival.cpp, bot_people_handlers.cpp, bot_identification.cpp).
  void AvatarArrived(int instance, int ownSession, int session, int citizen, int privilege, int address,
                     int browserBuild, const std::string& name, int ns, int we, int altitude, int yaw, int tilt,
                     int avatarNumber, int gesture, int state, bool addEvent);
  void AvatarChanged(int instance, int ownSession, int session, const std::string& name, int ns, int we,
                     int altitude, int yaw, int tilt, int avatarNumber, int gesture, int state);
  // The same with the event's name asked for only when it is used: for a
  // session the bot has no record of (most changes are moves of people known).
  void AvatarChanged(int instance, int ownSession, int session, const std::function<std::string()>& name, int ns,
                     int we, int altitude, int yaw, int tilt, int avatarNumber, int gesture, int state);
  void AvatarDeparted(int instance, int ownSession, int session, const std::string& name);
  // Asks for what AvatarChanged reads of every move: the bot's own fields,
  // spread over the object, or (objects) the avatar list and the script
  // those fields lead to. Changes nothing.
  QV_HINTS_ONLY void WarmForMove(bool objects) const;
  void ChatEvent(int instance, int ownSession, int speakerSession, const std::string& speakerName,
                 const std::string& message, int chatType);
  void CitizenAttributesResult(int rc, int citizen, const std::string& text39, const std::string& url,
                               const std::string& name);
  void AddressResult(int rc, int session, const std::string& name, int address);
  // Identification requests: a citizen look-up by name (true when the central queued it),
  // the owners' names, and a bot that greeted as one of the crew.
  bool IdentifyByName(std::int32_t session, std::int32_t attempts, const std::string& name,
                      const std::string& universe);
  void RequestOwnerNames();
  bool IdentifyCrewBot(std::int32_t ownerCitizen, std::int32_t session);
  // Clicks, URLs, teleports, console messages, ejections (bot/robot_events.cpp); the
  // user list's and the DNS answers (bot/robot_hooks.cpp).
  void OnAvatarClick(int instance, int session, int clickerSession, int clickedSession,
                     const std::string& clickerName, const std::string& clickedName);
  // The record is present only in worlds of build 39 or later; the handler may keep nothing of it.
  void OnObjectClick(int instance, int session, int avatarSession, int cellX, int cellZ, int objectNumber,
                     const std::string& avatarName, TqvRWX* record);
  void OnObjectSelect(int instance, int session, int avatarSession, int cellX, int cellZ, int objectNumber,
                      const std::string& avatarName);
  void OnUrl(int instance, int session, int senderSession, const std::string& senderName, const std::string& url,
             const std::string& target, const std::string& postData, bool threeD);
  void OnTeleport(int instance, int session, int ns, int we, int altitude, int yaw, const std::string& world,
                  bool warp);
  void OnConsoleMessage(int instance, int session, int red, int green, int blue, bool bold, bool italics,
                        const std::string& text);
  void OnEjectionEntry(int rc, int instance, int session, int address, int type, int creationTime, int expiryTime,
                       const std::string& comment);
  void OnEjectResult(int rc, int instance, int session, int address, int type);
  // Leaving a world: the pending scan look-ups are dropped.
  void ResetEjectionScan();
  // Raised with (bot number, what happened) as the ejection list changes:
  // "entry", "end", "added", "removed", "failed", "reset". None installed by the service.
  std::function<void(int, const std::string&)> OnEjectionNotice;
  void OnUserListResult(int rc, bool more);
  // DNS answers relayed by the central: every look-up's answer to the bot
  // that asked, every reverse look-up's answer to every bot.
  void OnDnsLookupDone(int requesterSlot, const std::string& tag, const std::string& query,
                       const TStringList& answers, int result);
  void OnReverseLookup(const std::string& address, const std::string& hostNames, int errorCode);
  // Terrain (world/bot_world_handlers.cpp).
  void OnTerrainBegin(int instance, int session, int pageX, int pageZ);
  void OnTerrainData(int instance, int session, int pageX, int pageZ, int nodeX, int nodeZ, int nodeSize,
                     int heightCount, int textureCount, const std::string& heights, const std::string& textures);
  void OnTerrainEnd(int instance, int session, int pageX, int pageZ, int sequence, bool complete);
  void OnTerrainChanged(int instance, int session, int pageX, int pageZ);
  void OnTerrainNextResult(int rc, int instance, int session, int pageX, int pageZ, int nodeX, int nodeZ,
                           int nodeSize);
  // Tells the script that the running terrain dump ended, with its result.
  void OnElevDumpEnded(int result);
  void OnTerrainDeleteAllResult(int rc, int instance, int session);
  void OnTerrainLoadNodeResult(int rc, int instance, int session, int pageX, int pageZ, int nodeX, int nodeZ,
                               int nodeSize);
  // Logs an exception that escaped one handler as "ERROR in <name>: <class> - <message>",
  // and says it on the journal as an error; a few a minute at most.
  void ReportHandlerError(const std::string& handlerName, const std::exception& e);
  // Runs one part of a handler: an exception ends that part only, reported as
  // a handler's, and the rest of the handler goes on.
  template <class Part>
  void RunReported(const char* partName, Part&& part) {
    try {
      part();
    } catch (const std::exception& e) {
      ReportHandlerError(partName, e);
    }
  }

  // ==== script side (bot/robot_script.cpp) ================================================
  // Runs the script's handler of the event (0: one slice of the main body).
  void PlayScript(int eventId);
  void DoActionScript();
  // Runs the script's queued error events until none is left (at most 100 a drain).
  void DrainScriptEvents();
  // Prepares the script and runs it from its first line; false for an empty script.
  bool StartScript();
  // Prepares the script and leaves it stopped; whether it was running.
  bool StopScript();
  // The script's file operations; a load leaves the script stopped. A failed
  // load says why in `problem`, when given.
  bool LoadScript(const std::string& path, std::string* problem = nullptr);
  bool SaveScript(const std::string& path);
  // The script's error lines: the message event (category 20) and the technical and full logs.
  void ReportScriptError(const std::string& text);
  // Fires a due timeout of the script (at most one a tick), then drains.
  void CheckASTimeout();
  // Called with the bot's number when the script starts or stops and before
  // each line it runs; nothing in the service installs one.
  std::function<void(int)> OnScriptState;

  // ==== reports that become script events (script/bot_script_events.cpp) ========================
  // A result word of a mail this bot queued, from the central's mailer; only
  // the script's own mails (tag "ActionScript") raise events.
  void RaiseMailEvent(const std::string& tag, const std::string& word, const std::string& mailId);
  // A connection of the service's server: kind 1 logged in, 2 disconnected,
  // other a line read; the id is "<socket> <address>,<host>[,<login>]".
  void RaiseServerClientEvent(int kind, const std::string& connectionId, const std::string& text);
  // A web download this bot asked for has ended: the bot takes the context
  // object over; an empty message means success.
  void DownloadFinished(const std::string& url, const std::string& file, std::unique_ptr<TObject> context,
                        std::int64_t byteCount, const std::string& message, const std::string& tag);
  // Answers of crew bots ("BOT_") and link clients ("CL_") to this bot's
  // requests, each line taken off the list and run as the script's event.
  void RunAnswerList(TStringList& list);
  // The done handler of the say lists scripts make: raises the text-complete event.
  void OnSayListDone(TqvSayList& list);

  // ==== command channel and reports (link/command_channel.cpp, link/bot_link.cpp) ==========
  // Runs the command lines of the list: the settings lines first, then drops
  // everything up to the last "Reset", then runs the lines in order (each
  // leaving the list before it runs) until the list is empty, a command ends
  // the pass or the bot is busy. What is left waits for the next call.
  void DoDBScript(TStringList& list);
  // Runs the completion check of the command-channel job that is running.
  void CheckWorldJobsDone();
  bool IsNotifyOn() const;
  void SetNotifyOn(bool on);
  // The command line of the scan or trash in progress; kept through a
  // reconnection, which puts it back at the front of DBList.
  const std::string& GetTaskLine() const;
  void SetTaskLine(const std::string& line);
  // "#" + (bot number + 1) [+ "_" + requester] + "," + text, to the report list.
  void WriteReport(const std::string& note, const std::string& requester, const std::string& text);
  // Saves the report list as one new reply file in the outbox folder and
  // empties it; without a folder the lines are dropped. A file that cannot be
  // written keeps the lines for the next tick.
  void FlushReports();
  std::string OutboxFolder;  // Bot2DbDir

  // ==== the bot's client link (link/bot_client_link.cpp) ======================================
  // The sink of the bot's client: script-client events, the peers the server
  // announces, the server's orders, masters' commands into FromCLWriteList
  // and the lines sent into the logs.
  void OnClientEvent(bool loggedIn, const std::string& word, const std::string& text);
  // Clears ScanClientsRequested and queues one script-client event per known peer.
  void ScanClients();
  // The client's login while it is logged in, else empty.
  std::string LinkLogin;
  // The peers the server announced since the login.
  std::unique_ptr<TqvCLDataCollection> ClientData;
  // Command lines from the link that may wait; more are dropped and logged.
  static constexpr int kMaxLinkCommandLines = 1000;

  // ==== chat output queues (people/bot_chat_output.cpp) ==============================================
  // What the bot has decided to send and its tick has not sent yet.
  // Queueing; each does nothing when the bot may not (yet) use that channel.
  void Say(const std::string& text);
  void Whisper(std::int32_t session, const std::string& name, const std::string& text);
  void WhisperToAvatar(const TqvAvatar* avatar, const std::string& text);
  void QueueUrl(std::int32_t session, const std::string& name, const std::string& url, const std::string& target,
                const std::string& postData, bool threeD);
  void SendUrlToAvatar(const TqvAvatar* avatar, const std::string& url, const std::string& target,
                       const std::string& postData, bool threeD);
  void QueueClick(std::int32_t session, const std::string& name);
  void ClickAvatar(const TqvAvatar* avatar);
  void QueueBotgram(std::int32_t citizen, const std::string& text);
  // The bot owns the list from now on.
  void AddSayList(std::unique_ptr<TqvSayList> list);
  void StopAllSayLists();
  // Stops every say list but the chat-command ones.
  void CancelSayLists();
  // Lines to another bot of the crew, drained by that bot's tick.
  void ChatToBot(const std::string& botName, const std::string& text);
  void MessageToBot(const std::string& botName, const std::string& text);
  void MessageToBotAvatar(const TqvAvatar* avatar, const std::string& text);
  // Drains, in the order the tick calls them.
  void SendConsoleMessages();
  void SendBotgrams();
  void SendWhispers();
  void SendSayBuffer();
  void SendUrls();
  void SendClicks();
  void RunSayLists();
  bool IsSayListActive(int index) const;
  // Frees the lists that are empty and due; their done handlers run afterwards.
  void PurgeSayLists();

  // ==== greetings, rights answers and eject target (dialogue/bot_greetings.cpp) ==========================
  // The NUL-framed lines by which bots of this system greet each other.
  std::string BuildBotGreeting(const std::string& addressee) const;
  std::string BuildBotGreetingReply(std::int32_t citizen, const std::string& speakerName) const;
  std::string BuildCrewWelcome(const std::string& name, const std::string& extra) const;
  // A greeting for the person from the people file; empty when there is none.
  std::string GetPersonalGreeting(const std::string& name, const std::string& key) const;
  bool SayPersonalGreeting(std::int32_t session, const std::string& name, const std::string& key);
  void WhisperDeparture(const std::string& key);
  // Route codes: 2 aloud, 1 whisper, 0 quiet, -1 boss chat, -2 bot chat, -3 BOT line, -4 DB line, -5 CL line.
  void SendByRouteCode(int route, std::int32_t speakerSession, const std::string& speakerName,
                       const std::string& answer);
  void SayRights(std::int32_t personSession, std::int32_t citizen, const std::string& personName,
                 std::int32_t speakerSession, const std::string& speakerName, int route);
  void SayCitizenRights(std::int32_t citizen, const std::string& personName, std::int32_t speakerSession,
                        const std::string& speakerName, int route);
  // Edits of the world's rights lists (caretaker only); a citizen below 0 stands for "*".
  bool GrantRight(std::int32_t citizen, const std::string& right);
  bool RevokeRight(std::int32_t citizen, const std::string& right);
  bool SetEjectTarget(const std::string& name, const std::string& requesterKey);
  bool HasEjectTarget() const;
  bool IsEjectTargetArmed() const;
  bool ClearEjectTarget();

  // ==== chat-line processor (dialogue/bot_chat*.cpp) ======================================================
  // The chat-unit list, the bad-word list and the action table.
  void ProcessChatLine(int session, int chatType, int broadcast, const std::string& text,
                       const std::string& speaker);
  // The bot-state tokens of a text (dialogue/bot_templates.cpp).
  std::string ExpandTemplate(const std::string& text);
  // Lines of the script that are positions: "To <coordinates>[ :<comment>]",
  // the first word "To" in any case (dialogue/bot_to_lines.cpp). An index
  // outside the script or a line that is none does nothing.
  // The bot moves to the coordinates, shifted by the script's origin.
  bool MoveToToLine(int index);
  // Writes the comment when the line has none, or always with force.
  bool SetToLineComment(int index, const std::string& text, bool force);
  std::string GetToLineComment(int index) const;
  // The bot's state in words: connection, destination, travel.
  std::string StateText() const;

  // ==== the trivia game as chat commands drive it (games/bot_trivia_commands.cpp) ==============
  // Each hands over to the bot's game (the dialogue folder does not see the game's header).
  bool TriviaIsLoading() const;
  bool TriviaIsStopped() const;
  bool TriviaIsPlaying() const;
  std::int32_t TriviaQuestionCount() const;
  bool TriviaStartGame(bool visible, const std::string& world, const std::string& universe);
  bool TriviaStopGame();
  bool TriviaPauseGame();
  void TriviaLoadSettings(const std::string& file, bool gameKeys, bool texts);

  // ==== bot-section settings (service/read_bot_settings.cpp) ======================================
  // Values of the bot's settings section kept for the features that act on them.
  std::string ProgramDir;  // the program folder, with a trailing "/"
  // The citizen bots never eject, and the same number as ",<number>," for list look-ups.
  std::int32_t ProtectedCitizen = 0;
  std::string DefaultDialog = "English";
  // The command channel's line-break token: at most its first two characters are kept.
  void SetCrDelSubstitution(const std::string& token);
  std::string CrDelSubstitution;
  TDateTime MotionTimeStamp = 0;  // local clock
  std::int32_t NoGreetInterval = 10;  // minutes
  // The song list loaded last: the setting's file at start, then every list
  // a script or chat command loads (the "{midilist_file}" token shows it).
  std::string DeeJayFile;
  std::int32_t MidiDelay = 6;  // seconds after each song, 0..60
  void SetTriviaQuestionFile(const std::string& name) { TriviaQuestionFile = name; }
  void SetTriviaIniFile(const std::string& name) { TriviaIniFile = name; }
  std::string ArrivalWav;
  std::string BadWordWav;
  std::string SendURLName;
  std::string SendURLTarget = "quorvel";
  bool SendURLUseTarget = false;
  bool UseUniverseFile = false;
  bool UseWorldFile = false;
  // The configured sequence, applied through SetGestureSequence.
  std::string GestureSequence = "1 6, 0";
  bool AllowWorldDestruction = false;
  // Greetings and announcements.
  bool ArrivalAlert = false;
  bool ArrivalAsConMsg = false;
  std::int32_t ArrivalWhisper = 0;
  bool DepartureWhisper = false;
  std::int32_t EjectWhisper = 0;
  std::int32_t WhisperAvClicks = 0;
  bool SayHi = false, SayBye = false, WhisperHi = false, HiExcludeBots = false;
  std::int32_t SayAnnounceType = 0;
  bool AnnounceExcludeBots = false;
  std::string AnnounceText;
  std::string AnnounceConMsg;  // TAB and CR as the text holds them
  std::int32_t AnnounceConMsgColor = 0;
  bool AnnounceConMsgBold = false, AnnounceConMsgItalics = false;
  void SetEnableMinimumBrowserBuild(bool on) { EnableMinimumBrowserBuild = on; }
  void SetMinimumBrowserBuild(std::int32_t build) { MinimumBrowserBuild = build; }
  void SetEnableMinimumBrowserBuildEject(bool on) { EnableMinimumBrowserBuildEject = on; }
  void SetMinimumBrowserBuildAnnounce(const std::string& text) { MinimumBrowserBuildAnnounce = text; }
  bool EnableMinimumBrowserBuild = false, EnableMinimumBrowserBuildEject = false;
  std::int32_t MinimumBrowserBuild = 0;
  std::string MinimumBrowserBuildAnnounce;
  // Wandering and following.
  std::int32_t MotionWait = 0, MotionRadiusH = 1000, MotionRadiusV = 0, MotionStepH = 70, MotionStepV = 0;
  std::int32_t MotionAngleH = 750, MotionAngleShiftH = 0;
  std::int32_t ToAtDistance = 200, ToAtAngle = 950, ToAtFacing = 0, ToAtLevel = 0, ToStepH = 70;
  std::int32_t BotRadius = 20000;     // centimetres
  std::int32_t WorldBoundary = 10000;  // thousandths of a coordinate unit

  // ==== presence: arrivals, identification, ejections, teleports (people/bot_*.cpp) ============
  // Auto-eject list, eject and teleport queues, ejection database, user list.
  std::unique_ptr<TqvPresence> Presence;
  // A citizen look-up by the record's name (people/bot_identification.cpp); false for none.
  bool IdentifyAvatar(const TqvAvatar* avatar, std::int32_t attempts);
  // Targets that follow people (people/bot_people_handlers.cpp).
  void TrackTarget(std::int32_t ns, std::int32_t we, const std::string& key, std::int32_t gesture,
                   std::int32_t avatarNumber, std::int32_t yaw, std::int32_t altitude);
  void TrackTargetByKey(const std::string& key);
  void RenameTargets(const TqvAvatar* avatar);
  // The present person of that key copied into the location; false when there is none.
  bool GetAvatarPosition(const std::string& key, TqvLocation& location, std::int32_t& avatarNumber,
                         std::int32_t& gesture);
  // The per-world auto-eject list and the queues of ejections and teleports
  // (people/bot_ejections.cpp); the tick empties both queues.
  void LoadAutoEjectList();
  void SaveAutoEjectList();
  // True when an ejection was queued for the person.
  bool CheckAutoEject(const TqvAvatar* avatar);
  bool EjectForDuration(std::int32_t session, std::int32_t citizen, const std::string& name,
                        const std::string& duration);
  void QueueEject(std::int32_t session, std::int32_t citizen, const std::string& name, std::int64_t seconds);
  void QueueEjectAvatar(const TqvAvatar* avatar, std::int64_t seconds);
  // The queue owns the answer context from here on (nullptr: no answer).
  void QueueTeleport(std::int32_t session, std::int32_t citizen, TqvResponse* context, bool warp,
                     const std::string& world, const std::string& coordinates, const std::string& name);
  void QueueTeleportSession(std::int32_t session, const std::string& world, TqvResponse* context, bool warp,
                            const std::string& coordinates);
  void ExecuteEjects();
  void ExecuteTeleports();
  // The bot's hooks and look-ups (bot/robot_hooks.cpp): messages to single persons, the
  // world's avatar definitions, other persons' avatars, levels, DNS, the user list, replies.
  void MessageToAvatar(const TqvAvatar* avatar, const std::string& text);
  void MessageToSession(std::int32_t session, const std::string& name, const std::string& text);
  bool HasAvatarList() const;
  std::string GetAvatarTypeName(std::int32_t avatarNumber) const;
  // The newest avatar definitions of the local browsers' caches for that
  // object path, when a downloaded archive gave none.
  void LoadAvatarsFromBrowserCache(const std::string& url);
  // Raised with (bot number, avatars loaded) after the world's definitions
  // were loaded; none installed by the service.
  std::function<void(int, int)> OnAvatarsLoaded;
  // The names of the avatars the world's definitions give.
  void GetAvatarNames(TStringList& list) const;
  // Another person's avatar and gesture, changed by the output step while the
  // bot is caretaker (ApplyAvatarChanges); nothing for nullptr.
  void QueueAvatarChange(const TqvAvatar* avatar, std::int32_t avatarNumber, std::int32_t gesture);
  void QueueAvatarChangeFor(std::int32_t session, std::int32_t avatarNumber, std::int32_t gesture,
                            const std::string& name);
  void ApplyAvatarChanges();
  // The target level (1 void .. 4 visible); 0 keeps it, a world level without a world is 2.
  std::int32_t GetDesiredLevel() const;
  void SetDesiredLevel(std::int32_t level);
  // A look-up for this bot through the central's DNS queue; tag "ACT_<name>"
  // answers the script (event 10300), "BOT_" only fills the host names.
  // False when the queue refused it.
  bool QueueDnsLookup(const std::string& tag, const std::string& nameOrAddress);
  // The universe's user list: enabled by the universe (or for citizen 1 from
  // universe build 51), and kept up to date once asked for.
  bool IsUserListEnabled() const;
  bool IsUserListAvailable() const;
  bool IsUserListActive() const;
  // Asks for the list in the next tick; false while logged out, unavailable
  // or while a request is still answered.
  bool RequestUserList();
  // Days between refreshes: 20 minutes.
  double GetUserListInterval();
  // Raised with (bot number, result, complete) for each request and its end;
  // none installed by the service.
  std::function<void(int, int, bool)> OnUserListNotice;
  // The user-message hook of a host user interface: (kind 0 close, 1 open or
  // low, 2 normal, 3 high; text); none installed by the service.
  std::function<void(int, const std::string&)> OnUserMessage;
  // The answer to work a chat line asked for, on the way its reply record
  // names: said, whispered to the asker, to a crew bot, the outbox or the link.
  void SendReply(const TqvResponse& reply, const std::string& text);
  // ==== motion: modes, gestures, following, travel and chases ================================
  // (people/bot_motion.cpp: modes, steps, gestures, typed places;
  //  people/bot_chases.cpp: targets, crew searches, travel, chases)
  // Walk, follow timing, gesture sequence, chases and the stepping distances.
  std::unique_ptr<TqvMotionState> Motion;
  bool FollowCatchUp = false;
  // Set by the "fly" chat command: a bot wandering around a person is pulled towards it.
  bool Fly = false;
  // 1: a join or follow step jumps instead of keeping its step speed.
  std::int32_t JoinHurry = 0;
  // Raised with the bot's number when a target or the motion changes (none installed by the service).
  std::function<void(int)> OnMotionChanged;

  // Stores the mode; a change raises the motion-changed event.
  void SetMotionMode(std::int32_t mode);
  // Every motion ends: following, the mode, the keys, the watch target; true
  // when the followed person was present.
  bool StopMotion();
  // The terrain clamp of every motion: with sensing on and terrain in the
  // world, the place's altitude is held at most maxAlt (only when that is not
  // below minAlt) and at least minAlt above the highest ground at and around
  // it, the world's offset added. True when it applied.
  bool ClampToTerrain(TqvLocation& place, bool sensing, std::int32_t maxAlt, std::int32_t minAlt);
  // Every motion ends, then the person is followed (mode 2) with the follow
  // settings: kind 0 follow, 1 join; the facing mode; the angle (below 0:
  // ToAtAngle); whether following ends on arrival.
  void StartFollowing(const TqvAvatar& person, std::int32_t kind, std::int32_t facingMode, std::int32_t angle,
                      bool stopOnArrival);
  // The follow settings (ToStepH, JoinHurry, ToAtDistance, the angle,
  // ToAtFacing, ToAtLevel, the terrain values) into FollowMotion.
  void SetupFollowMotion(std::int32_t kind, std::int32_t facingMode, std::int32_t angle);
  // When the followed person is present in the bot's world: asks to be
  // visible and catches up from where the person stands; false otherwise.
  bool CatchUpWithFollowed();
  // Normalises the blimp radii, places the foci and starts the orbit (mode 3)
  // when the course is valid; only in a world.
  void StartBlimp();
  // Parses "gesture seconds" pairs into the cyclic sequence and restarts it now.
  void SetGestureSequence(const std::string& text);
  // Rebuilds a typed gesture sequence as "gesture seconds" pairs joined by
  // commas, up to a closing gesture 0 or the first pair that is not valid;
  // true when at least one pair with a gesture and seconds above 0 was kept.
  static bool NormalizeGestureSequence(std::string& text);
  // Reads coordinate words in the bot's language and a world name into the
  // location (only the items given); on success the text is rewritten whole.
  bool ParseLocation(std::string& text, TqvLocation& location);

  // The followed person, the watch target and the chase target, by identity key.
  bool HasFollowTarget() const;
  bool HasWatchTarget() const;
  bool HasChaseTarget() const;
  bool IsFollowing(const std::string& key) const;
  bool IsWatchTarget(const std::string& key) const;
  bool IsChaseTarget(const std::string& key) const;
  bool IsFollowTargetPresent() const;
  bool IsWanderingAroundTarget() const;
  bool IsBlimpingAroundTarget() const;
  bool IsJoiningTarget() const;
  // Each: whether the record was set; it is cleared and the motion-changed event raised.
  bool ClearFollowTarget();
  bool ClearWatchTarget();
  bool ClearChaseTarget();
  void CentreOnFollowTarget();
  // When the followed person is present: catch up again, the chases end; true.
  bool ResumeFollowing();
  // Ends following and the chases; true when the followed person was present.
  bool StopFollowing();

  // The crew's registers, in slot order: a person by name (present; the
  // record may be departed) and the crew bot that sees it; a present person by key.
  TqvAvatar* FindCrewAvatarByName(std::string& name, const std::string& universe, bool exactOnly,
                                  std::string& botName);
  TqvAvatar* FindCrewAvatarByKey(const std::string& key, int* slot = nullptr);
  bool IsCrewBotInUniverse(const std::string& botName, const std::string& key, int& slot,
                           const std::string& universe) const;
  // Another crew bot sent to a place in this bot's world (its name becomes
  // the bot's exact name), or called to 2 m left of this bot.
  bool SendCrewBotTo(std::string& botName, const TqvLocation* place);
  bool CallCrewBot(std::string& botName);

  void StartBotChase(const std::string& botName);
  void StartBrowserChase();
  void StartBrowserJoin(const std::string& world);
  // True when the browser showed something the step acted on.
  bool StepBrowserChase();

  // The avatar state shown (walk 0 ... warp 6); a change is sent while visible.
  void SetAvatarState(std::uint8_t state);
  // Raised with the bot's number when the avatar state changed (none installed by the service).
  std::function<void(int)> OnAvatarStateChanged;

  // Answers of citizen look-ups made for other purposes: (bot number, result
  // code, 1 valid / 0 not, asker, purpose, universe, name, citizen number).
  // None installed by the service.
  std::function<void(int, int, int, const std::string&, const std::string&, const std::string&,
                     const std::string&, int)>
      OnCitizenAttributes;

  // ==== later tick steps, each in its own folder ============================================
  // people/bot_people_steps.cpp
  void ScanAvatars(double radius);
  void StepUserList();
  void StepOutputQueues(std::int32_t elapsed);
  void StepEjections();
  void StepEjectLookup();
  void StepEjectsClicksTeleports();
  void StepBotChase();
  void StepProgramChase();
  void StepGestureSequence();
  void StepWander();
  void StepFollow();
  void StepBlimp();
  void StepWalk();
  // bot/robot_attributes.cpp
  void StepUniverseAttributes();
  void StepWorldAttributes();
  // world/bot_world_steps.cpp
  void StepBuilder();
  void StepTerrain();
  void StepPropertyQuery();
  void StepDeeJay();
  // bot/robot_entry.cpp: moves the target out of restricted areas; true when it moved.
  bool KeepOutOfRestrictedArea(const TqvLocation& from, TqvLocation& to);
  // The target's yaw := the direction from the last sent place towards it.
  void TurnTowardsTarget();
  std::int32_t RestrictedRadius = 0;  // centimetres

  // ==== world building (world/bot_building.cpp, world/bot_world_steps.cpp) ===================
  // The build queue; its results reach OnMasonResult.
  std::unique_ptr<TqvMason> Mason;
  // The five object collections: the first is the project collection of the
  // build, destroy, scan and trash jobs, the second the survey's.
  std::unique_ptr<TqvRWXCollection> Collections[5];
  TqvRWXCollection& ProjectCollection() { return *Collections[0]; }
  TqvRWXCollection& SurveyCollection() { return *Collections[1]; }
  // The scripts' scratch set of selected objects.
  TqvRWXCollection& ResultSet() { return *Collections[2]; }
  // The objects of the last scanned cell.
  TqvRWXCollection& CellContents() { return *Collections[4]; }
  // The "BuildRate" setting: the builder's build rate and delete rate.
  void SetBuildRate(std::int32_t rate);
  std::int32_t GetBuildRate() const;
  // The build queue's result hook: a script object waiting for the build tag
  // takes the number, and the script hears of it (event 1000).
  void OnMasonResult(std::int32_t ns, std::int32_t we, std::int32_t number, std::int32_t buildTag, int resultCode,
                     const std::string& operation);
  // The world's answer to an object request (callback 2).
  void OnObjectResult(int resultCode, int instance, std::int32_t number, int session);
  // The project collection handed to the builder (rate 0 keeps the builder's rate).
  bool StartBuild(std::int32_t rate, std::int32_t count, bool loadMode);
  int StopBuild();
  bool StartDestroy(std::int32_t rate, std::int32_t owner);
  int StopDestroy();
  // Empties all seven builder lists.
  void ClearBuildLists();
  // The job reset (also on leaving a world): the builder's feeding stops, the
  // survey collection is emptied and the job fields of Tasks are cleared.
  void ResetWorldJobs();
  // The build-and-destroy step runs only while the bot is visible in a world,
  // not suspended and without a pending apply, expel or destroy request.
  bool CanRunBuildStep() const;

  // ==== survey and its result handlers (world/bot_survey.cpp) ================================
  // The survey on the survey collection, with the handlers' state.
  std::unique_ptr<TqvBotSurvey> Survey;
  // Made by the constructor, its hooks leading to the handlers below.
  void CreateSurvey();
  // Only in a world: 5 x 5 sectors unless threeByThree or the world's build is
  // 32 or lower. The result is also ScriptQueryWait, the flag that lets the
  // query's first request raise the script's event 2000.
  bool StartDirectQuery(std::int32_t ns, std::int32_t we, bool threeByThree);
  // kind "QueryDirect", "QueryDumpCell", "QueryDumpSector" or "QueryDumpZone".
  bool StartSurveyQuery(std::int32_t ns, std::int32_t we, bool threeByThree, const std::string& kind,
                        TqvRWXCollection* collection);
  // room: the survey's room check for each zone (TqvQuery::StartProjectBackup); none for the link's scans.
  bool StartProjectBackup(std::int32_t ns1, std::int32_t ns2, std::int32_t we1, std::int32_t we2,
                          TqvRWXCollection* collection, std::int64_t& zoneCount,
                          std::function<bool(std::size_t)> room = nullptr);
  // The world's answers: property query (callback 7), cell block (22),
  // delete-all (21), registry reload (23).
  void OnQueryResult(int resultCode, bool complete, int session);
  void OnCellIterationResult(int resultCode, std::int32_t nextIterator);
  void OnDeleteAllObjectsResult(int resultCode);
  void OnReloadRegistryResult(int resultCode);
  // The survey's live update: the script hears of the object (events 2200 and 2300).
  void OnSurveyObjectAdd(int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                         std::int32_t sequence, int objectSession, std::unique_ptr<TqvRWX> object);
  void OnSurveyObjectDelete(int instance, int session, std::int32_t cellNS, std::int32_t cellWE, int size,
                            std::int32_t sequence, int objectSession, std::unique_ptr<TqvRWX> object);
  // "<bot> - Surveyor says: <text>" to the central's trace.
  void OnSurveyorTrace(const std::string& text);
  // A later answer, the way its request came (the answer's reply mode).
  void DeliverDelayedAnswer(const std::string& text, const TqvDelayedAnswer& answer);

  // ==== terrain and music (world/bot_world_handlers.cpp, world/bot_world_steps.cpp) ==========
  // The terrain pages around the bot and terrain dumps.
  std::unique_ptr<TqvTerrainer> Terrainer;
  // At a world entry of build 39 and later: the terrainer takes the world and tracks it.
  void StartWorldTerrain();

  // ==== trivia (games/bot_trivia.cpp) =============================================================
  // Made first by the constructor, with its hooks bound to this bot.
  void CreateTrivia();
  // The central's reserved folder (with a trailing separator); empty without a central.
  std::string GetReservedPath() const;
  // Converts a question source file into the bot's question database
  // "<reserved folder>TriviaBot<n>"; true when the conversion started.
  bool LoadTriviaQuestions(const std::string& sourceFile, bool shuffle);
  // The first tick's share: the trivia settings file and the question file.
  void LoadTriviaAtStart();
  // The trivia tick, with whether the bot is visible and where it is.
  void StepTrivia();
  // An avatar arrived: a game that is playing, paused or held records it.
  void NoteTriviaPlayer(const std::string& name, std::int32_t citizen, std::int32_t session);
  // A chat line heard: a playing game judges said and broadcast lines, and
  // whispers while it accepts them.
  void OfferTriviaAnswer(std::int32_t speakerSession, const std::string& speakerName, const std::string& message,
                         int chatType);
  // The game's hooks.
  void OnTriviaSay(TqvTrivia& game);
  void OnTriviaLoaded(TqvTrivia& game, bool success, const std::string& message);
  void OnTriviaQuestionAsking(TqvTrivia& game);
  void OnTriviaQuestionAsked(TqvTrivia& game);
  void OnTriviaQuestionClosing(TqvTrivia& game);
  void OnTriviaQuestionClosed(TqvTrivia& game);
  void OnTriviaGameStarting(TqvTrivia& game);
  void OnTriviaGameStarted(TqvTrivia& game);
  void OnTriviaGameEnding(TqvTrivia& game);
  void OnTriviaGameEnded(TqvTrivia& game);
  // The game's other notices (conversion progress, state, settings and
  // texts) go only to OnTriviaNotice.
  void ForwardTriviaNotice(TqvTrivia& game, const std::string& notice);
  // Raised with (bot number, notice) before the loaded, question-asking and
  // question-closed events and for the forwarded notices; none installed by the service.
  std::function<void(int, const std::string&)> OnTriviaNotice;

  // ==== remote-build job state (link/bot_tasks.cpp) ===========================================
  const std::string& GetScanRequester() const;
  void SetScanRequester(const std::string& requester);
  bool IsScanning() const;
  // Switching a registered scan off reports "FrozenScan" to a DB requester.
  void SetScanning(bool on);
  const std::string& GetTrashRequester() const;
  void SetTrashRequester(const std::string& requester);
  bool IsTrashAfterScan() const;
  void SetTrashAfterScan(bool on);
  bool IsTrashRunning() const;
  // Switching on clears DeleteDeadline.
  void SetTrashRunning(bool on);
  TDateTime GetDeleteDeadline() const;
  void SetDeleteDeadline(TDateTime deadline);
  const std::string& GetDestroyRequester() const;
  void SetDestroyRequester(const std::string& requester);
  bool IsDestroyRunning() const;
  // Switching on clears DeleteDeadline.
  void SetDestroyRunning(bool on);
  const std::string& GetBuildRequester() const;
  void SetBuildRequester(const std::string& requester);
  bool IsBuildRunning() const;
  // Switching on clears BuildDeadline.
  void SetBuildRunning(bool on);
  TDateTime GetBuildDeadline() const;
  void SetBuildDeadline(TDateTime deadline);
  TDateTime GetScriptJobDeadline() const;
  void SetScriptJobDeadline(TDateTime deadline);
  bool IsScriptBuildRunning() const;
  // Switching either script job on clears ScriptJobDeadline.
  void SetScriptBuildRunning(bool on);
  bool IsScriptDestroyRunning() const;
  void SetScriptDestroyRunning(bool on);
  // A scan runs or the session is suspended: the command channel waits.
  bool IsBusy() const;
  // The job checks: each ends its job once the project collection is handed
  // over and the world has confirmed every request, or 10 seconds after that.
  void CheckTrashEnd();
  void CheckDestroyEnd();
  void CheckBuildEnd();
  void CheckScriptBuildEnd();
  void CheckScriptDestroyEnd();

  // ==== reports and lines between bots (link/bot_link.cpp, link/bot_reports.cpp) =================
  // Hands a command line ("BOT_" + my name + "," + line) to the crew bot of
  // that name, or in that slot, with the object when given; false, nothing
  // queued and the object left to the caller, when there is no such bot. A
  // list that holds as many lines as an inbox queue may takes no more: the
  // line is dropped (its object freed) and the target's technical log says so.
  bool WriteToBot(const std::string& botName, const std::string& line, TObject* object = nullptr);
  bool WriteToBotNumber(int slot, const std::string& line, TObject* object = nullptr);
  // The same into that bot's answer list, without a message or a log line.
  bool AnswerBot(const std::string& botName, const std::string& line, TObject* object = nullptr);
  // The project collection saved as "<n>_<world>" in the survey folder and reported.
  void ReportEndScan(const std::string& requester);
  // "SendListAS" .. "SendListTD": one builder list saved as a dump and reported.
  void SendBuildList(const std::string& commandWord);
  // Visitors of the builder's list look-ups: one report line per object; the
  // delete visitor has the object removed.
  void ListFoundIDVisitor(int list, TqvRWX& object, bool& remove);
  void ListDeletedIDVisitor(int list, TqvRWX& object, bool& remove);
  // Report lines kept at most, in number and in characters (the oldest go
  // first, with a note): a line may hold a megabyte.
  static constexpr int kMaxReportLines = 100000;
  static constexpr std::size_t kMaxReportBytes = 16 * 1024 * 1024;

 private:
  // One guarded tick: the steps run in order, `step` names the one running.
  void RunTickSteps(const char*& step);
  void StepGestureReset(std::int32_t elapsed);
  void StepStateChange(double seconds);
  // The landing height under the target state, kept while the bot stands
  // and the terrain does not change (the state step drops it at kTickGround).
  std::int32_t GroundUnderTarget();
  // Asked for only while keys move the bot or hold it between its offsets.
  TqvGroundMemo groundMemo_;
  void StepCitizenRequest(TDateTime now);
  // The TCP client's tick; an idle client only gives its login manager a turn.
  void StepClient();
  // The script, tied to TickWork; a script put in the old one's place is tied
  // when the bot next uses it.
  TqvActionScript* TickScript();


  // The command line to the target's DBList, with the message and log line.
  void HandLineTo(TqvRoBot& target, const std::string& line, TObject* object);
  // Whether a line of another bot may still join this list of mine; a line
  // refused is counted, and the first of a run logged.
  bool RoomForBotLine(const TStringList& list, const char* listName);
  // Reply files: the time stamp of the last name, and the counter that tells
  // names apart while the clock stands still or has gone back.
  std::string lastReplyStamp_;
  int replyCounter_ = 0;
  // Report lines dropped at the limit since the last note; an outbox failure
  // already logged (noted again only after a file was written).
  int droppedReports_ = 0;
  bool outboxTroubleNoted_ = false;
  // Command lines from the link dropped since the last one that was taken.
  int droppedLinkCommands_ = 0;
  // Lines of other bots dropped at the limit of DBList or BotAnswerList since the last one taken.
  int droppedBotLines_ = 0;

 public:
  // The troubles of ReportRecordWrite and ReportSettingsFile, and the
  // settings files that could not be read at the last login and world entry
  // (the bot runs on defaults and never saves them over such a file). Held
  // apart: no tick reads them, and the bot's own lines stay as they were.
  struct FileTroubles {
    EpisodeReport WorldRecordTrouble;
    EpisodeReport UniverseRecordTrouble;
    EpisodeReport PeopleFileTrouble;
    EpisodeReport WorldSettingsTrouble;
    EpisodeReport UniverseSettingsTrouble;
    // The universe's preferences, world and objects folders made with its instance.
    EpisodeReport UniverseFoldersTrouble;
    // The world's objects and terrain folders made at its entry.
    EpisodeReport ObjectsFolderTrouble;
    EpisodeReport TerrainFolderTrouble;
    // The restricted-area file read at each world entry.
    EpisodeReport RestrictedAreaTrouble;
    std::string UnreadableWorldSettings;
    std::string UnreadableUniverseSettings;
    // The keys of the world settings file last read whose text could not be
    // read (folded "section]key", with the value taken instead): the saves
    // keep that text while the bot holds that value.
    std::string WorldSettingsRead;
    std::map<std::string, std::string> WorldSettingsUnread;
    // The same of the universe settings file read at the last login.
    std::string UniverseSettingsRead;
    std::map<std::string, std::string> UniverseSettingsUnread;
    // The lines said of world and universe settings values, so an entry into
    // the same world or the next login does not say them again; forgotten all
    // at once when full.
    std::set<std::string> SettingsValuesSaid;
    // The journal side of NoteTrouble: a script can repeat a broken load as
    // often as it likes.
    ReportLimiter NotedTroubles{20, 60 * 1000};
    // ReportHandlerError's: a handler can fail on every event of a crowd.
    ReportLimiter HandlerErrors{20, 60 * 1000};
    // The link client's faults (refused, unreachable, closed for a limit):
    // said when they start or change and when a login ends them, not at
    // every try of a reconnect schedule.
    EpisodeReport LinkClientTrouble;
  };
  const std::unique_ptr<FileTroubles> Troubles = std::make_unique<FileTroubles>();
  // Unique to this bot for the life of the process: the central tells a
  // slot's new bot from the one before by it, even one made at the same
  // address. Last, away from the lines every round reads.
  const std::uint64_t Serial = NewSerial();

 private:
  static std::uint64_t NewSerial();
};

}  // namespace qv
