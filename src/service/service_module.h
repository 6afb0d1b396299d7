// TdtmSrvcQvlBot2: the service module. It builds the system from the settings
// file, brings the SDK online and offline, and runs the service thread's main
// loop that ticks the central and the crew at a fixed interval.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/report.h"
#include "core/string_list.h"

namespace qv {

class EventLoop;
class TMededeling;
class TqvBotCentral;
class TqvDialectPool;
class TqvServiceCentral;
class TIniFile;
class TqvRoBot;
class TqvSettingsCheck;

// The newest lines the crew reported, in the order they came, for a bug
// report. Every line a bot hears passes through here and is rarely read: a
// bot's message is kept in its parts and worded only when read. The lines lie
// packed one after another in one ring of bytes, so the hundreds of lines a
// round brings write a few hundred cache lines, not slots and blocks apiece.
class TqvRecentLines {
 public:
  int Count() const { return static_cast<int>(count_); }
  // The line as the bug report shows it.
  std::string operator[](int index) const;
  void Add(std::string line);
  // "<h:mm:ss> bot <number + 1> <name>[ - <speaker>:  ] <text>".
  void AddMessage(TDateTime time, int botNumber, const std::string& botName, const std::string& speaker,
                  const std::string& text);
  void Clear() { head_ = count_ = end_ = 0; }
  // Drops the oldest lines until at most keep (0 when negative) are left.
  void KeepNewest(int keep);

 private:
  // A line's record: this head, then the bot's name, the speaker and the
  // text. A message whose parts the head cannot measure is kept worded.
  struct Head {
    TDateTime time;
    std::uint16_t botNumber;
    std::uint8_t nameSize;  // kWorded: the text is the whole line
    std::uint8_t speakerSize;
    std::uint32_t textSize;
  };
  static_assert(sizeof(Head) == 16, "a head of 16 bytes");
  static constexpr std::uint8_t kWorded = 0xFF;

  size_t StartOf(size_t index) const { return starts_[(head_ + index) % starts_.size()]; }
  Head HeadAt(size_t start) const;
  static size_t RecordSize(const Head& head);
  // Stores a record after the newest one, the ring made larger when it has no room.
  void Put(const Head& head, const std::string& name, const std::string& speaker, const std::string& text);
  // Moves the kept records to the front of a ring of the given size.
  void Repack(size_t capacity);

  std::vector<char> bytes_;
  std::vector<std::uint32_t> starts_;  // where each kept record begins, oldest at head_
  size_t head_ = 0, count_ = 0;
  size_t end_ = 0;  // just after the newest record
};

class TdtmSrvcQvlBot2 {
 public:
  // Service control codes, handed from the main thread to the service thread.
  enum class Control { Stop, Pause, Continue, Interrogate };

  static constexpr const char* kServiceName = "dtmSrvcQvlBot2";
  static constexpr const char* kDisplayName = "dtmSrvcQvlBot";
  static constexpr const char* kInstalledDisplayName = "Quorvel SrvcQvl2 3.614";
  static constexpr int kSdkBuild = 41;

  // Creates the module for the program folder `exeDir` (dtmSrvcQvlBotCreate).
  explicit TdtmSrvcQvlBot2(const std::string& exeDir);
  // GoOffline, TearDown (dtmSrvcQvlBotDestroy).
  ~TdtmSrvcQvlBot2();
  TdtmSrvcQvlBot2(const TdtmSrvcQvlBot2&) = delete;
  TdtmSrvcQvlBot2& operator=(const TdtmSrvcQvlBot2&) = delete;

  // ---- life cycle (service thread) ---------------------------------------
  // dtmSrvcQvlBotStart: ReadSettings when no central exists, then GoOnline;
  // false when either fails.
  bool Start();
  bool Stop();
  bool Pause();
  bool Continue();
  // The display name the installer writes (dtmSrvcQvlBotBeforeInstall).
  std::string BeforeInstall();

  // False, with nothing built and the file untouched, when the settings file
  // exists but cannot be read (the line says why).
  bool ReadSettings();
  bool GoOnline();
  bool GoOffline();
  void TearDown();

  // ---- main loop --------------------------------------------------------
  // dtmSrvcQvlBotExecute: rounds until a stop; an exception that escapes a
  // tick is written to bug.txt (created then, not before) and re-raised.
  void Execute();
  // One round: title, start-wait gate, ticks, control requests. Returns the
  // milliseconds to sleep before the next round (at least 1).
  std::int64_t RunRound();
  bool Terminated() const { return terminated_; }
  // Queues a control request for the service thread (any thread); it is
  // handled between two rounds.
  void PostControl(Control code);
  // The service thread's event loop (created with the module).
  EventLoop& Loop() { return *loop_; }

  // ---- bot hooks -----------------------------------------------------------
  // The message event of every bot: keeps the last lines for bug.txt.
  void LogBotMessage(int botNumber, const std::string& botName, int limit, const std::string& text,
                     const std::string& speaker, int category, TDateTime time);
  void BotNameChanging(int botNumber, const std::string& newName);
  void BotNameChanged(int botNumber, const std::string& newName);

  // ---- state -----------------------------------------------------------------
  bool SdkReady = false;
  std::int32_t ServerPort = 0;
  TqvRecentLines RecentLines;

  std::string ExeDir;   // with a trailing "/"
  std::string IniPath;  // ExeDir + "qvbot.ini"
  TDateTime StartTime = 0;
  std::string Title = "SrvcQvl2";
  std::int32_t TimerInterval = 512;
  std::int32_t StartWait = 0;
  TDateTime StartWaitUntil = 0;
  bool StartWaitGate = false;
  std::int32_t BotCount = 3;

  // Folder and file settings, resolved against the program folder (or as noted).
  std::string Db2BotDir, Bot2DbDir, ChatPath, Dialog0File, UserPath, WorldPath, SurveyPath, PreferencesPath;
  std::string ProfileFile, BrowserPathsFile, BrowserTitlesFile, ObjectsPath, TerrainPath, DownloadsPath;
  std::string AttributesPath, PluginsPath, ReservedPath;
  std::string AwBrowserName = "Alphaworld";
  std::int32_t MaxCache = 1048576;
  std::int32_t MaxLogSize = 1048576;
  bool ConfirmClose = false;
  bool NotifyDB = false;
  std::string CrDelSubstitution;
  std::string DefaultDialog = "English";
  std::int32_t NoGreetInterval = 10;
  bool FileAccessRestricted = false;
  // The settings file's version before this start wrote "3.614".
  double OldVersion = 0;

  // The product's identity texts.
  static constexpr const char* kProductTitle = "SrvcQvl2";
  static constexpr const char* kProductVersion = "3.614";
  static constexpr const char* kWebAddress = "http://localhost/qvbot/";
  static constexpr const char* kEmail = "qvbot@localhost";
  static constexpr const char* kOwnershipNotice = "qvbot - a crew of bots for 3D chat worlds";

  TqvServiceCentral* Central() const { return central_.get(); }
  // The real central, when the settings reader built one (not a test double).
  TqvBotCentral* BotCentral() const { return botCentral_; }
  TqvDialectPool* DialectPool() const { return dialectPool_.get(); }
  // The bot of a slot; nullptr when none.
  TqvRoBot* Bot(int slot) const {
    return slot >= 0 && slot < static_cast<int>(bots_.size()) ? bots_[static_cast<size_t>(slot)].get() : nullptr;
  }
  TMededeling* ReasonTexts() const { return reasonTexts_.get(); }
  const std::string& ApplicationTitle() const { return applicationTitle_; }

  // Seams until the whole system is built by the settings reader: the
  // central is made by this factory (none when empty).
  std::function<std::unique_ptr<TqvServiceCentral>(TdtmSrvcQvlBot2&)> CentralFactory;
  // Told of every change of the application title (the host reports it).
  std::function<void(const std::string&)> OnTitleChanged;
  // Event-log lines; when unset they go to the journal at their level (tests
  // collect them here).
  std::function<void(const std::string&)> OnEventLog;
  // Called at the end of every round, before the control requests (the
  // simulated universe takes its turn here).
  std::function<void()> OnRound;
  // Called when a stop or a pause has taken the crew offline, before that is
  // reported, so the universe's last lines come before the report.
  std::function<void()> OnCrewOffline;

 private:
  void EventLogLine(const std::string& text);
  void EventLogLine(Severity severity, const std::string& text);
  void SetApplicationTitle(const std::string& title);
  void RunTicks(std::string& context);
  void HandleControl(Control code);
  void WriteBugReport(const std::string& context, const std::string& message);
  // Runs one part of a round; an exception is written to bug.txt with the
  // recent lines and passed on, which ends the service thread.
  void RunGuarded(const std::function<void(std::string&)>& part, std::string context);
  // The settings reader's stages.
  void ReadFolderSettings(TIniFile& ini);
  void ReadDialects(TqvSettingsCheck& check);
  void ReadFacilitySettings(TqvSettingsCheck& check);
  void PrepareInboxAndOutbox();
  void EmptyInboxAndOutbox();
  // Tells the cache pruner which folders hold the user's files (the crew's included).
  void ProtectFoldersFromCachePruning();
  void CreateCrew(TqvSettingsCheck& check);
  void ReadBotSection(TqvSettingsCheck& check, TqvRoBot& bot, int slot, bool writeBack);
  // A line about the settings (an unusable value, a dialogue file that failed):
  // on the event log, and in the central's technical log once that is open.
  void ReportLine(const std::string& line, Severity severity = Severity::Info);

  std::unique_ptr<EventLoop> loop_;
  std::unique_ptr<TqvServiceCentral> central_;
  TqvBotCentral* botCentral_ = nullptr;
  std::unique_ptr<TqvDialectPool> dialectPool_;
  std::unique_ptr<TMededeling> reasonTexts_;
  // The crew, one bot per central slot; the central only points at them.
  std::vector<std::unique_ptr<TqvRoBot>> bots_;
  std::string applicationTitle_;
  bool tecLogReady_ = false;
  std::vector<std::string> pendingTecLines_;
  bool terminated_ = false;
  // A pause request took the crew offline and no continue has brought it back.
  bool paused_ = false;
  int bugFd_ = -1;
};

}  // namespace qv
