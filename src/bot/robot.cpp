// The bot object and its tick driver.
#include "bot/robot.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "bot/attribute_facts.h"
#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/cache_pruner.h"
#include "bot/delayed_answer.h"
#include "core/cache_warm.h"
#include "core/dates.h"
#include "core/ini_mem.h"
#include "core/path_list.h"
#include "core/exceptions.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/text.h"
#include "dialogue/brain_language.h"
#include "dialogue/chat_state.h"
#include "games/trivia.h"
#include "link/bot_tasks.h"
#include "link/cl_data.h"
#include "link/client_login_manager.h"
#include "link/db_com_in.h"
#include "link/sql_loader.h"
#include "link/tcp_client.h"
#include "people/avatar.h"
#include "people/aw_person.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/motion_state.h"
#include "people/avatars_dat.h"
#include "people/owner_register.h"
#include "people/presence.h"
#include "people/session_registers.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/say_list.h"
#include "script/script_exec.h"
#include "script/script_host.h"
#include "world/bot_survey.h"
#include "world/dee_jay.h"
#include "world/mason.h"
#include "world/rwx_collection.h"
#include "world/terrainer.h"

namespace qv {

namespace {
std::unique_ptr<TqvLocation> MakeLocation(bool withDoubles) {
  return withDoubles ? TqvLocation::CreateWithDoubles() : std::make_unique<TqvLocation>();
}
}  // namespace

std::uint64_t TqvRoBot::NewSerial() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

TqvRoBot::TqvRoBot(int botNumber, TMededeling* reasonTexts, TqvBotCentral* central, TqvDialectPool* pool)
    : BotNumber(botNumber), ReasonTexts(reasonTexts), DialectPool(pool) {
  CreateTrivia();
  PathList = std::make_unique<TqvPathList>();
  PathList->SetOnMessage([this](TqvPathList* paths, const std::string& text) { OnPathFinderMessage(paths, text); });
  OwnAvatar = std::make_unique<TqvAvatar>(true);
  Language = std::make_unique<TBrainLanguage>(this, pool);
  Facilities = central;
  if (Facilities) Facilities->PutBot(BotNumber, this);
  LastSentState = MakeLocation(true);
  MotionDestination = MakeLocation(true);
  MotionProbe = MakeLocation(true);
  FollowMotion = std::make_unique<TqvBotMotion>();
  Motion = std::make_unique<TqvMotionState>();
  WatchTarget = std::make_unique<TqvAwPerson>();
  ChasePerson = std::make_unique<TqvAwPerson>();
  EjectTarget = std::make_unique<TqvAwPerson>();
  FirstTick = true;
  WarpRequesterSession = -1;
  AnnounceInArea = false;
  AnnounceNW = MakeLocation(false);
  AnnounceSE = MakeLocation(false);
  AvatarsDat = std::make_unique<TqvAvatarsDat>();
  AvatarsDat->OnLog = [this](const std::string& text) { NoteTrouble(text, Severity::Warning, TextSource::Part); };
  AvatarsDat->SetLoadedWatch(&avatarListLoaded_);
  BlimpCentre = MakeLocation(false);
  BlimpFocus1 = MakeLocation(false);
  BlimpFocus2 = MakeLocation(false);
  MotionCentre = MakeLocation(false);
  SetChatLines(700);
  SetKeyWalkSpeed(1.0);
  SetKeyTurnRate(5.0);
  SetKeyRunTurnRate(45.0);
  SetKeyRunSpeed(10.0);
  KeyMotion->KeepStateIn(&Keys);
  Mason = std::make_unique<TqvMason>();
  Mason->SetOnResult([this](std::int32_t ns, std::int32_t we, std::int32_t number, std::int32_t tag, int rc,
                            const std::string& word) { OnMasonResult(ns, we, number, tag, rc, word); });
  Mason->OnNote = [this](const std::string& text) { NoteTrouble(text, Severity::Warning, TextSource::Part); };
  Mason->SetTickWake(TqvTickWake(&TickWork, kTickMason));
  for (auto& collection : Collections) collection = std::make_unique<TqvRWXCollection>();
  KeptObject = std::make_unique<TqvRWX>();
  CreateSurvey();
  Terrainer = std::make_unique<TqvTerrainer>();
  Terrainer->OnNote = [this](const std::string& text) { NoteTrouble(text, Severity::Warning, TextSource::Part); };
  Terrainer->OnFailure = [this](const std::string& text) { NoteTrouble(text, Severity::Error, TextSource::Part); };
  // The script waiting for the dump's end hears it also when the dump is given up.
  Terrainer->OnDumpGivenUp = [this](int rc) { OnElevDumpEnded(rc); };
  // A changed cache moves the ground and may unsettle the tracked area.
  Terrainer->SetCacheWake(TqvTickWake(&TickWork, kTickGround | kTickTerrain));
  Terrainer->SetTickWake(TqvTickWake(&TickWork, kTickTerrain));
  DeeJay = std::make_unique<TDJManager>(BotNumber);
  DeeJay->OnNote = [this](const std::string& text) { NoteTrouble(text, Severity::Warning, TextSource::Part); };
  BuildAnswer = std::make_unique<TqvDelayedAnswer>();
  SurveyAnswer = std::make_unique<TqvDelayedAnswer>();
  WorldList = std::make_unique<TqvWorldList>();
  Avatars = std::make_unique<TqvAvatarRegister>();
  Owners = std::make_unique<TqvOwnerRegister>();
  Owners->KeepFactsIn(&Hearing.Owner);
  Presence = std::make_unique<TqvPresence>();
  // The language reads who is present ("{present}") from the avatar register.
  Language->SetAvatarRegister([this] {
    std::vector<std::string> names;
    for (int i = 0; Avatars && i < Avatars->Count(); ++i) names.push_back(Avatars->GetAvatar(i)->GetName());
    return names;
  });
  Language->SetWorldAttributes(&WorldAttributes);
  ActionScript = std::make_unique<TqvActionScript>();
  ActionScript->SetErrorCallback([this](const std::string& text) { ReportScriptError(text); });
  ActionScript->SetLimitCallback(
      [this](const std::string& text) { Report(Severity::Warning, text, TextSource::Part); });
  ActionScript->HostMemory = [this] { return ScriptHostMemory(*this); };
  ActionScript->RunLines = [this](const TqvScriptRun& run) { RunScript(*this, *ActionScript, run); };
  ActionScript->FreeSqlConnector = [](int handle) { SqlFreeConnector(handle); };
  TickScript();
  Tasks = std::make_unique<TqvBotTasks>();
  ASClientList = std::make_unique<TqvASClientList>();
  ASClientList->SetTickWake(TqvTickWake(&TickWork, kTickLinkEvents));
  ClientData = std::make_unique<TqvCLDataCollection>();
  Output = std::make_unique<TqvChatOutput>();
  const TqvTickWake outputWake(&TickWork, kTickOutput);
  Output->SetTickWake(outputWake);
  ConsoleQueue.SetTickWake(TqvTickWake(&TickWork, kTickOutput | kTickConsole));
  Chat = std::make_unique<TqvChatState>();
  IniMem = std::make_unique<TqvIniMem>();
  OnLogFileSwitched = [this] { RaiseSettingsChanged(); };
  for (TqvBotLog* log : {&Log, &TecLog, &FulLog}) log->SetDueWatch(&TickWork.logFlushDueMs);
  const TqvTickWake listWake(&TickWork, kTickLists);
  DBList.SetTickWake(listWake);
  FromCLWriteList.SetTickWake(listWake);
  FromBotChatList.SetTickWake(listWake);
  FromBotMsgList.SetTickWake(listWake);
  BotAnswerList.SetTickWake(listWake);
  ObjectClickQueue.SetTickWake(TqvTickWake(&TickWork, kTickObjectClicks));
  Presence->Ejections.SetTickWake(TqvTickWake(&TickWork, kTickEjections));
  DeeJay->SetTickWake(TqvTickWake(&TickWork, kTickDeeJay));
  SetMaxCache(0);
  SetLoggedIn(false);
  SetInWorld(false);
  Identify = true;
}

TqvRoBot::~TqvRoBot() {
  // A bot going away raises no script events for its unfinished text lists.
  if (Output)
    for (auto& list : Output->SayLists) list->OnDone = nullptr;
  Output.reset();
  Client_.reset();
  OnNameChanging = nullptr;
  OnNameChanged = nullptr;
  OwnAvatar.reset();
  // The owners and the trivia game write into Hearing: they stop before any field goes.
  if (Owners) Owners->KeepFactsIn(nullptr);
  if (Trivia) Trivia->KeepPlayingIn(nullptr);
  // The central keeps its slot until the service clears it.
  Facilities = nullptr;
  ReasonTexts = nullptr;
}

void TqvRoBot::OnPathFinderMessage(TqvPathList*, const std::string& text) {
  if (Facilities) Facilities->Trace(Format("PathFinder %s: %s", BotName, text));
}

void TqvRoBot::CreateClient() {
  Client_ = std::make_unique<TqvClient>();
  Client_->SetTickWake(TqvTickWake(&TickWork, kTickClient));
  Client_->OnEvent = [this](bool loggedIn, const std::string& word, const std::string& text) {
    OnClientEvent(loggedIn, word, text);
  };
}

void TqvRoBot::GoOffline() {
  FirstTick = true;
  ReleaseInstance();
  NoteLogsForReopen();
  // Closing the logs writes what they hold; a log that cannot be written must not stop the rest.
  for (auto close : {&TqvRoBot::SetLogFile, &TqvRoBot::SetTecLogFile, &TqvRoBot::SetFulLogFile}) {
    try {
      (this->*close)("");
    } catch (const std::exception&) {
    }
  }
}

void TqvRoBot::SetMaxCache(std::int64_t bytes) {
  // In 64 bits and capped, so a large setting never turns negative and empties the caches.
  std::int64_t mib = Round(static_cast<double>(bytes) / kMinCacheBytes);
  mib = std::clamp<std::int64_t>(mib, 1, kMaxCacheBytes / kMinCacheBytes);
  MaxCache = static_cast<std::int32_t>(mib * kMinCacheBytes);
}

void TqvRoBot::RaiseMessage(const std::string& text, const std::string& speaker, int category, int flag) {
  (void)flag;
  if (OnBotMessage) OnBotMessage(BotNumber, BotName, GetChatLines(), text, speaker, category, VrtNow());
}

void TqvRoBot::ReportHandlerError(const std::string& handlerName, const std::exception& e) {
  std::string text = "ERROR in " + handlerName + ": " + ExceptionClassName(e) + " - " + e.what();
  if (!Troubles->HandlerErrors.Allow(text)) return;
  // The report itself must not throw again: the delivery or the tick has to
  // end here.
  ReportGuarded(Severity::Error, text, " ", 19);
}

void TqvRoBot::ReportGuarded(Severity severity, const std::string& text, const std::string& speaker, int category) {
  // A hook or a log that fails costs only its own part.
  try {
    RaiseMessage(text, speaker, category);
  } catch (const std::exception&) {
  }
  try {
    WriteTechLogLine(TimeToHmsText(VrtNow()) + "\t" + text);
  } catch (const std::exception&) {
  }
  try {
    JournalReport(severity, text);
  } catch (const std::exception&) {
  }
}


void TqvRoBot::NoteTrouble(const std::string& text, Severity severity, TextSource source) {
  LogTechMessage(text);
  std::string line = text;
  if (Troubles->NotedTroubles.Allow(line)) JournalReport(severity, line, source);
}

void TqvRoBot::Tick() {
  PreviousTickStart = TickStart;
  TickStart = LocalNow();
  const char* step = "";
  try {
    RunTickSteps(step);
  } catch (const std::exception& e) {
    // The same guarded report as a handler's: a log that cannot be written
    // costs its lines, never the service.
    ReportHandlerError(step, e);
  }
  FlushAgedLogs();
}

void TqvRoBot::WarmForTick(bool objects) const {
  if (!objects) {
    // The tick's flags first in the object, then the fields the round reads
    // (the parts, places, queues and settings), declared together after them.
    const auto* first = reinterpret_cast<const char*>(this);
    WarmBytes(first, static_cast<std::size_t>(reinterpret_cast<const char*>(&targetPlace_.WE + 1) - first));
    return;
  }
  // The output record only when something waits in it.
  if (Output && TickWork.Has(kTickOutput)) WarmBytes(Output.get(), sizeof(TqvChatOutput));
}

void TqvRoBot::RunTickSteps(const char*& step) {
  std::int32_t elapsed = GetTickElapsedMs();
  double seconds = elapsed / 1000.0;
  TDateTime now = VrtNow();
  // The step's name is kept for an error report, never copied on the way.
  auto enter = [&](const char* trace) {
    step = trace;
    if (OnStepForTest) OnStepForTest(step);
  };

  step = "";
  if (FirstTick) {
    FirstTick = false;
    ReopenLogs();
    if (AutoLogin && GetOwnerCitizen() >= 1) ScheduleApply(true, 4, now);
    LoadTriviaAtStart();
  }

  enter("Facilities.DBCom.GetBotCmd(BotNumber, DBList)");
  if (Facilities) Facilities->DBCom().GetBotCmd(BotNumber, DBList);
  if (TickWork.Has(kTickReports)) {
    FlushReports();
    // Lines the outbox would not take wait with the flag kept.
    if (ReportList.Empty()) TickWork.Clear(kTickReports);
  }

  // The five lists wake kTickLists with every line; the flag is read again
  // at each, as a step before may have filled one.
  enter("DoDBScript(DBList)");
  if (TickWork.Has(kTickLists)) DoDBScript(DBList);

  enter("Client.HeartBeat");
  StepClient();

  enter("DoDBScript(FromCLWriteList)");
  if (TickWork.Has(kTickLists)) DoDBScript(FromCLWriteList);

  enter("ScanClients");
  if (ScanClientsRequested) ScanClients();
  StepTrivia();

  enter("CheckASTimeout");
  CheckASTimeout();

  // Each line leaves its list before it is handled, so one that fails is not
  // met again at every tick; and only the lines there when the step began are
  // handled, so a bot answering itself waits for its next tick instead of
  // holding the round for ever.
  enter("while FromBotChatList");
  for (int waiting = TickWork.Has(kTickLists) ? FromBotChatList.Count() : 0; waiting > 0 && !FromBotChatList.Empty();
       --waiting) {
    const std::string line = FromBotChatList[0];
    FromBotChatList.Delete(0);
    std::string rest, name, sessionText, text;
    SplitAtFirst(line, ",", rest, name, 0);
    SplitAtFirst(rest, ",", text, sessionText, 0);
    ProcessChatLine(StrToIntDef(Trim(sessionText), 0), -2, 0, text, "[" + Trim(name) + "]");
  }
  if (TickWork.Has(kTickLists)) RunAnswerList(BotAnswerList);

  enter("while FromBotMsgList");
  for (int waiting = TickWork.Has(kTickLists) ? FromBotMsgList.Count() : 0; waiting > 0 && !FromBotMsgList.Empty();
       --waiting) {
    const std::string line = FromBotMsgList[0];
    FromBotMsgList.Delete(0);
    std::string text, name;
    SplitAtFirst(line, ",", text, name, 0);
    TqvRoBot* sender = Facilities ? Facilities->BotByName("[" + Trim(name) + "]") : nullptr;
    if (sender && ActionScript) {
      ActionScript->EventResult = 0;
      TqvAwPerson& person = ActionScript->EventPerson();
      person.Assign(sender->GetOwnAvatar());
      // The message reached this bot over no world channel.
      person.SetLastLine(text, now, 3);
      ActionScript->EventText = text;
      PlayScript(8100);
    }
    DrainScriptEvents();
  }
  if (TickWork.Has(kTickLists) && DBList.Empty() && FromCLWriteList.Empty() && FromBotChatList.Empty() &&
      BotAnswerList.Empty() && FromBotMsgList.Empty())
    TickWork.Clear(kTickLists);

  enter("while ASClientList");
  if (TickWork.Has(kTickLinkEvents)) {
    std::int32_t eventId = 0;
    while (ASClientList->RunNext(ActionScript.get(), eventId))
      if (ActionScript) PlayScript(eventId);
    // Records a run added were taken by the same loop.
    TickWork.Clear(kTickLinkEvents);
  }
  DrainScriptEvents();

  enter("ScanAvatars(ScanavRadius)");
  if (ScanAvatarsRequested) {
    ScanAvatarsRequested = false;
    ScanAvatars(ScanavRadius);
  }

  enter("PlayScript(ActionScript, EventTypeInput)");
  // An answer is taken only by a run, which wakes the script's flag.
  if (TickWork.Has(kTickScript) && ActionScript && ActionScript->TakeInputDone()) {
    ActionScript->EventResult = 0;
    PlayScript(7000);
    DrainScriptEvents();
  }

  enter("DoActionScript");
  DoActionScript();
  DrainScriptEvents();

  enter("Session check");
  if (IsLoggedIn() && SelectInstance() == 0) UpdateSession(aw_session());

  enter("Universe...");
  StepUniverseAttributes();

  enter("World...");
  if (IsLoggedIn() && WorldListRequested) {
    WorldListRequested = false;
    WorldListInProgress = true;
    if (SelectInstance() == 0) aw_world_list();
  }

  enter("UserList");
  StepUserList();

  enter("Say......");
  StepOutputQueues(elapsed);
  if (TickWork.Has(kTickObjectClicks) && IsInWorld() && !IsSuspended()) {
    int objectNumber, x, z;
    if (NextObjectClick(objectNumber, x, z) && SelectInstance() == 0) {
      aw_int_set(AW_OBJECT_NUMBER, objectNumber);
      aw_int_set(AW_OBJECT_X, x);
      aw_int_set(AW_OBJECT_Z, z);
      aw_object_click();
    }
    if (ObjectClickQueue.Empty()) TickWork.Clear(kTickObjectClicks);
  }

  enter("Ejections...");
  StepEjections();

  enter("Eject lookup...");
  StepEjectLookup();

  enter("Do eject, AvClick, AvTeleport...");
  StepEjectsClicksTeleports();

  enter("World attribs...");
  StepWorldAttributes();

  if (BotChaseOn) {
    enter("Bot chase...");
    StepBotChase();
  }
  if (ProgramChaseOn) {
    enter("Program chase...");
    StepProgramChase();
  }
  if (BrowserChaseOn || BrowserJoinOn) {
    enter("Browser chase...");
    StepBrowserChase();
  }

  if (IsVisible() && !IsSuspended() && !ApplyRequest && !ExpelRequest && !DestroyRequest) {
    enter("Calculate gesture and movement...");
    StepGestureSequence();
    switch (MotionMode) {
      case 1: StepWander(); break;
      case 2: StepFollow(); break;
      case 3: StepBlimp(); break;
      case 4: StepWalk(); break;
      default: break;
    }
    StepGestureReset(elapsed);
  }

  enter("aw_state_change...");
  if (IsInWorld() && !IsSuspended()) {
    StepStateChange(seconds);

    enter("build and destroy...");
    CheckWorldJobsDone();
    StepBuilder();

    enter("terrain query...");
    StepTerrain();

    enter("property query...");
    StepPropertyQuery();

    enter("dee-jay...");
    StepDeeJay();
  }

  enter("DoApply, DoExpel, DoDestroy IFs...");
  CheckSessionTimeouts(now);
  if ((ApplyRequest || ApplyAfterDisconnect) && !ExpelRequest && !DestroyRequest) {
    enter("DoApply...");
    DoApply();
  }
  if (ExpelRequest) {
    enter("DoExpel...");
    DoExpel();
  }
  if (DestroyRequest) {
    enter("DoDestroy...");
    DoDestroy();
  }

  enter("citizen attributes...");
  StepCitizenRequest(now);

  step = "";
  DrainScriptEvents();
}

void TqvRoBot::StepClient() {
  if (!Client_) return;
  if (TickWork.Has(kTickClient)) {
    Client_->Tick();
    if (Client_->TickIdle()) {
      TickWork.Clear(kTickClient);
      idleClientManager_ = Client_->GetLoginManager();
    }
  } else if (idleClientManager_ != nullptr) {
    // The shared manager connects whoever waits first, from any bot's tick.
    idleClientManager_->Tick();
  }
}

void TqvRoBot::StepGestureReset(std::int32_t elapsed) {
  if (GestureChanged) {
    GestureResetIn = elapsed + 4000;
    StateChangeNeeded = true;
    GestureChanged = false;
  }
  if (GestureResetIn >= 1) {
    if (GestureResetIn <= elapsed) {
      Gesture = 0;
      GestureResetIn = 0;
      StateChangeNeeded = true;
    }
    GestureResetIn -= elapsed;
  }
}

std::int32_t TqvRoBot::GroundUnderTarget() {
  const std::int32_t offset = GetTerrainOffsetInt();
  const double ns = TargetState->GetNSFloat(), we = TargetState->GetWEFloat(), yaw = TargetState->GetYawFloat();
  TqvGroundMemo& memo = groundMemo_;
  if (!memo.Holds(ns, we, yaw, offset)) {
    bool known = true;
    memo.Keep(ns, we, yaw, offset, Terrainer->MaxGroundHeight(*TargetState, offset, known, 0));
  }
  return memo.height;
}

void TqvRoBot::StepStateChange(double seconds) {
  // Most ticks find no key: the keys are read from the bot's own line (Keys).
  const bool moved = !Keys.Idle() && Keys.Step(*TargetState, GetKeyWalkSpeed() * seconds, GetKeyTurnRate() * seconds,
                                               GetKeyRunSpeed() * seconds, GetKeyRunTurnRate() * seconds);
  // A changed terrain leaves the kept ground height stale, whether it is asked for now or later.
  if (TickWork.Has(kTickGround)) {
    groundMemo_.valid = false;
    TickWork.Clear(kTickGround);
  }
  // Without a walking move and with the offsets equal, the ground changes nothing.
  if (((moved && Keys.walking) || Keys.upperOffset != Keys.lowerOffset) && IsTerrainEnabled()) {
    // Walking keys keep the bot between the key motion's offsets above the ground.
    const std::int64_t ground = GroundUnderTarget();
    const std::int64_t upper = Keys.upperOffset, lower = Keys.lowerOffset;
    auto clampAltitude = [](std::int64_t a) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(a, INT32_MIN, INT32_MAX));
    };
    if (moved && Keys.walking) {
      if (TargetState->GetAltitude() > ground + upper && upper >= lower)
        TargetState->SetAltitude(clampAltitude(ground + upper));
      if (TargetState->GetAltitude() < ground + lower) TargetState->SetAltitude(clampAltitude(ground + lower));
    }
    if (TargetState->GetAltitude() <= ground + lower) Keys.upperOffset = Keys.lowerOffset;
  }
  // A visible bot does not read its target's level.
  StateChangeNeeded = moved || StateChangeNeeded || (!IsVisible() && TargetState->GetLevel() == 4);
  if (!StateChangeNeeded) return;
  if (KeepOutOfRestrictedArea(*LastSentState, *TargetState)) TurnTowardsTarget();
  if (TargetState->GetLevel() == 4 && EntryLevel == 3) {
    EntryLevel = 4;
    std::string text = BotName + " becomes visible in " + CurrentWorld;
    RaiseMessage(text, "", 20);
    WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, false, true, true);
  }
  LastSentState->Assign(TargetState.get());
  if (SelectInstance() == 0) {
    aw_int_set(AW_OWN_Y, TargetState->GetAltitude());
    aw_int_set(AW_OWN_Z, TargetState->GetNS());
    aw_int_set(AW_OWN_X, TargetState->GetWE());
    aw_int_set(AW_OWN_YAW, TargetState->GetYaw());
    aw_int_set(AW_OWN_TILT, TargetState->GetTiltSigned());
    aw_int_set(AW_OWN_AVATAR, AvatarNumber);
    aw_int_set(AW_OWN_GESTURE, Gesture);
    aw_int_set(AW_OWN_STATE, TargetState->GetAvatarState() & 0x7F);
    if (TargetState->GetLevel() == 4) {
      aw_state_change();
      SetVisible(true);
    }
  }
  StateChangeNeeded = false;
}

void TqvRoBot::StepCitizenRequest(TDateTime now) {
  if (!Facilities || !IsLoggedIn() || IsSuspended()) return;
  if (Facilities->CitizenQueueEmpty() || Facilities->PendingCitizenRequest()) return;
  TqvCitnumRequest* head = Facilities->CitizenQueueHead();
  if (!head || head->BotNumber != BotNumber) return;
  TqvCitnumRequest* request = Facilities->TakeCitizenQueueHead(now + 15.0 / 86400.0);
  if (SelectInstance() != 0) return;
  if (request->IsByNumber())
    aw_citizen_attributes_by_number(request->Citizen);
  else
    aw_citizen_attributes_by_name(request->Name.c_str());
}

}  // namespace qv
