// The session state machine: instance, login, world entry, visibility, and
// the handlers of their results. Handlers only record results and raise
// requests; the tick carries the requests out one step at a time.
#include <cstdlib>
#include <exception>

#include "bot/bot_central.h"
#include "bot/bot_records.h"
#include "bot/robot.h"
#include "bot/universe_state.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/folder_walk.h"
#include "core/location.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/reason_texts.h"
#include "core/text.h"
#include "link/bot_tasks.h"
#include "people/avatar_register.h"
#include "people/chat_output.h"
#include "people/presence.h"
#include "platform/aw/aw.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/bot_survey.h"
#include "world/query.h"
#include "world/dee_jay.h"
#include "world/terrainer.h"

namespace qv {

namespace {


// The back-off's due time: the delay counted from the given time, or from now for 0.
TDateTime BackOffDue(TDateTime from, int delaySeconds) {
  return (from > 0 ? from : VrtNow()) + delaySeconds * kOneSecond;
}

// What a session trouble report says when the bot gives up.
const char* const kNotTryingAgain = "not trying again";

// An entry refused for a reason that may pass: retried, not given up.
bool IsPassingEnterReason(int reason) { return TqvRoBot::IsSuspendingReason(reason) || reason == AW_RC_TIMEOUT; }

// The failure treatment's first way out, shared by instance creation and
// login: the bot travels to its fallback universe (false when there is none
// or the travel was not accepted). A failure while the session is already in
// trouble is the fallback failing in turn; going straight back would bounce
// the bot between two failing universes every second, so that travel waits
// the back-off as a retry does (`delay`, 0 when it goes at once).
bool TravelToFallback(TqvRoBot& bot, int reason, TDateTime retryFrom, int& delay) {
  delay = 0;
  const std::string fallback = bot.FallbackState->GetName();
  if (fallback.empty() || fallback == bot.GetUniverseName()) return false;
  const bool bouncing = bot.SessionTrouble.Active();
  bot.MotionProbe->Assign(bot.FallbackState.get());
  if (!bot.TravelTo(fallback, bot.MotionProbe.get())) return false;
  if (bouncing) {
    ++bot.LoginFailures;
    delay = TqvRoBot::BackOffSeconds(bot.LoginFailures);
    bot.ScheduleApply(true, 0, BackOffDue(retryFrom, delay));
  }
  bot.DestroyRequest = true;
  if (!TqvRoBot::IsRetryableReason(reason)) bot.FallbackState->SetName("");
  return true;
}

// "trying universe <fallback>" for the journal, with the wait when there is
// one (the session lines keep their own wording).
std::string TryingFallbackText(const std::string& fallback, int delay) {
  return delay > 0 ? fallback + " in " + SecondsToDurationText(delay) : fallback;
}

}  // namespace

// ---- reasons and reports ----------------------------------------------------------------

bool TqvRoBot::IsRetryableReason(int reason) {
  switch (reason) {
    case 1: case 42: case 43: case 58: case 77: case 108: case 109: case 111:
      return false;
    default:
      return true;
  }
}

bool TqvRoBot::IsSuspendingReason(int reason) {
  return reason == 27 || reason == 429 || reason == 439 || reason == 471 || reason == 489;
}

int TqvRoBot::BackOffSeconds(int failures) {
  if (failures <= 4) return 60;
  if (failures <= 9) return 300;
  return 600;
}

int TqvRoBot::SelectInstance() { return SdkInstance == 0 ? -1 : aw_instance_set(SdkInstance); }

void TqvRoBot::ReportSession(const std::string& text, bool allLogs) {
  RaiseMessage(text, "", 20);
  // A log that cannot be written must not break off the session step that
  // reports: the bot would be left between states with nothing to retry.
  try {
    WriteLogLine(TimeToHmsText(VrtNow()) + "\t" + text, allLogs, true, true);
  } catch (const Exception& e) {
    RaiseMessage(BotName + ": " + e.what(), " ", 19);
  }
}

void TqvRoBot::ReportLine(const std::string& text) {
  if (IsNotifyOn()) WriteReport("", "", text);
}

void TqvRoBot::ReportSessionTrouble(const std::string& trouble, const std::string& next) {
  // Retries with the same trouble are counted, not repeated.
  if (SessionTrouble.Begin(trouble)) JournalReport(Severity::Warning, trouble + "; " + next);
  // Given up, the episode is over: whatever brings the bot back later is news.
  if (next == kNotTryingAgain) SessionTrouble.End();
}

void TqvRoBot::ReportSessionRecovered(const std::string& arrived) {
  if (SessionTrouble.End()) JournalReport(Severity::Info, arrived + " again");
}

// ---- the tick's Apply ------------------------------------------------------------------------

void TqvRoBot::DoApply() {
  if (DestroyRequest || ExpelRequest || ApplyDueTime > VrtNow()) return;
  ApplyRequest = false;
  ApplyAfterDisconnect = false;
  int level = TargetState->GetLevel();
  if (level == 1) {
    if (IsLoggedIn()) ReleaseInstance();
    return;
  }
  if (SdkInstance == 0) {
    SessionStarting = true;
    if (CreateInstance() != 0) return;
  }
  if (!IsLoggedIn() && !LoginPending) {
    if (Login() != 0) {
      ReleaseInstance();
      return;
    }
    if (Facilities && Facilities->LoginCallbackActive) return;
  }
  if (AfterLoginPending) AfterLogin();
  if (IsLoggedIn() && TargetState->GetLevel() == 2) return;
  if (IsLoggedIn() && (!IsInWorld() || WorldChangePending)) {
    if (EnterWorld() != 0) return;
    if (Facilities && Facilities->EnterCallbackActive) return;
  }
  if (IsInWorld()) {
    SessionStarting = false;
    SpeechHoldOff = 3000;
    if (KeepOutOfRestrictedArea(*TargetState, *TargetState))
      ReportSession(BotName + " has been relocated to " + FormatNorthSouth(TargetState->GetNS()) + " " +
                    FormatWestEast(TargetState->GetWE()));
    StateChangeNeeded = true;
  }
}

// ---- connection steps --------------------------------------------------------------------------

int TqvRoBot::CreateInstance() {
  if (SdkInstance != 0) return -1;
  std::string text = BotName + " enters universe " + GetUniverseName() + " with citizen number " +
                     IntToStr(GetOwnerCitizen());
  if (TargetState->GetLevel() >= 3) text += ", heading for " + TargetState->World;
  ReportSession(text);
  LoggedInUniverse.clear();
  CurrentWorld.clear();
  SetLoggedIn(false);
  SetInWorld(false);
  SetVisible(false);
  SetWorldSuspended(false);
  SetReconnectFlags(false);
  SetChatPartnerKey("");
  CancelSayLists();
  if (Presence) Presence->UserList.Clear();
  int instance = 0;
  int rc = Facilities ? Facilities->CreateInstance(BotNumber, GetUniverseHost(), GetUniversePort(), instance)
                      : AW_RC_NO_INSTANCE;
  if (rc == 0) {
    SdkInstance = instance;
    InstanceUniverse = GetUniverseName();
    // Each below its top folder by descriptor: a link there leads nowhere.
    // What cannot be made is said once, and once more when all are made again.
    const struct {
      std::string top, dir, without;
    } folders[] = {
        {Facilities->PreferencesPath(), Facilities->GetUniversePreferencesDir(InstanceUniverse),
         "the bot's settings and people of this universe are not saved"},
        {Facilities->WorldPath(), Facilities->GetUniverseWorldDir(InstanceUniverse),
         "the universe's and worlds' attributes are not saved"},
        {Facilities->ObjectsPath(), Facilities->GetUniverseObjectsDir(InstanceUniverse),
         "objects are fetched from the worlds"},
    };
    std::string failure;
    for (const auto& folder : folders) {
      if (folder.top.empty()) continue;  // none configured to keep it in
      const std::string problem = MakeFolderInsideFailure(folder.top, folder.dir);
      if (!problem.empty()) failure += (failure.empty() ? "" : "; ") + problem + "; " + folder.without;
    }
    ReportSettingsFile(Troubles->UniverseFoldersTrouble, failure,
                       "the folders of universe " + InstanceUniverse + " are made again");
    ReportSession(Format("%s has been assigned instance number %d", BotName, instance));
    return 0;
  }
  // Failure: travel to the fallback universe, retry later, or give up.
  std::string reason = ReasonOf(ReasonTexts, rc);
  const std::string failed = GetUniverseName();
  const std::string fallback = FallbackState->GetName();
  const std::string trouble = Format("cannot reach universe %s at %s:%d, reason %s", GetUniverseName(),
                                     GetUniverseHost(), GetUniversePort(), reason);
  int wait = 0;
  if (TravelToFallback(*this, rc, 0, wait)) {
    ReportSession(Format("%s was not assigned an instance number in %s, reason %s, trying %s", BotName, failed,
                         reason, fallback));
    ReportSessionTrouble(trouble, "trying universe " + TryingFallbackText(fallback, wait));
    return rc;
  }
  if (IsRetryableReason(rc)) {
    ++LoginFailures;
    int delay = BackOffSeconds(LoginFailures);
    ReportSession(Format("%s was not assigned an instance number in %s, reason %s, trying again in %s", BotName,
                         GetUniverseName(), reason, SecondsToDurationText(delay)));
    ReportSessionTrouble(trouble, "trying again in " + SecondsToDurationText(delay));
    SetReconnectFlags(true);
    ScheduleApply(true, 0, VrtNow() + delay * kOneSecond);
  } else {
    ReportSession(Format("%s was not assigned an instance number in %s, reason %s", BotName, GetUniverseName(),
                         reason));
    ReportSessionTrouble(trouble, kNotTryingAgain);
    BrowserChaseOn = false;
    BrowserJoinOn = false;
    TargetState->SetLevel(1);
  }
  return rc;
}

int TqvRoBot::Login() {
  if (IsLoggedIn()) return -1;
  AfterLoginPending = false;
  ReportSession(BotName + " requests login to universe " + GetUniverseName());
  int rc = Facilities ? Facilities->Login(SdkInstance, GetOwnerCitizen(), GetPrivilegePassword(),
                                          ProductTitle + " " + ProductVersion, BotName)
                      : AW_RC_NO_INSTANCE;
  LoginPending = true;
  LoginRequestTime = VrtNow();
  if (!Facilities || !Facilities->LoginCallbackActive) {
    // Without the login callback the call's own result is the answer.
    OnLoginResult(rc, rc == 0 && SelectInstance() == 0 ? aw_session() : SessionNumber);
  } else if (rc != 0) {
    // A login refused at once is retried like a refused callback, so the bot
    // never stops for good without a report.
    LoginPending = false;
    HandleLoginResult(rc);
  }
  return rc;
}

void TqvRoBot::OnLoginResult(int reason, int session) {
  UpdateSession(session);
  LastLoginResult = reason;
  if (reason != 0) {
    ReportSession(BotName + " is denied login to universe " + GetUniverseName() + ", reason " +
                  ReasonOf(ReasonTexts, reason));
    ReportLine("UniverseReject," + ReasonOf(ReasonTexts, reason));
  } else {
    ReportLine("UniverseEnter," + GetUniverseName());
  }
  LoginPending = false;
  if (IsLoggedIn()) {
    LoggedInUniverse = GetUniverseName();
    AfterLoginPending = true;
    ScheduleApply(true, 0, VrtNow() + kOneSecond);
    HandleLoginResult(reason);
  } else if (reason == 0) {
    LoggedInUniverse = GetUniverseName();
    SetLoggedIn(true);
    // A bot that wants no world has got where it was heading.
    if (TargetState->GetLevel() == 2) ReportSessionRecovered("logged in to universe " + LoggedInUniverse);
    AfterLoginPending = true;
    ScheduleApply(true, 0, VrtNow() + kOneSecond);
    if (ActionScript) {
      ActionScript->EventResult = 0;
      PlayScript(6600);
    }
  } else {
    HandleLoginResult(reason);
  }
}

void TqvRoBot::HandleLoginResult(int reason, TDateTime retryFrom) {
  if (Avatars) Avatars->Clear();
  std::string text;
  if ((IsLoggedIn() && !SessionStarting) || reason == 0) {
    text = Format("%s contacted %s, code CallbackAwLogin", BotName, GetUniverseName());
    if (reason != 0) text = Format("%s, buggy reason %s. Ignored", text, ReasonOf(ReasonTexts, reason));
    if (reason == 0) LoginFailures = 0;
  } else {
    std::string why = ReasonOf(ReasonTexts, reason);
    const std::string failed = GetUniverseName();
    const std::string fallback = FallbackState->GetName();
    const std::string trouble = Format("cannot log in to universe %s as citizen %d, reason %s", GetUniverseName(),
                                       GetOwnerCitizen(), why);
    int wait = 0;
    const bool travelled = TravelToFallback(*this, reason, retryFrom, wait);
    if (travelled) {
      text = Format("%s could not log in to %s, reason %s, trying %s", BotName, failed, why, fallback);
      ReportSessionTrouble(trouble, "trying universe " + TryingFallbackText(fallback, wait));
    }
    if (!travelled && IsRetryableReason(reason)) {
      ++LoginFailures;
      int delay = BackOffSeconds(LoginFailures);
      text = Format("%s could not log in to %s, reason %s, trying again in %s", BotName, GetUniverseName(), why,
                    SecondsToDurationText(delay));
      ReportSessionTrouble(trouble, "trying again in " + SecondsToDurationText(delay));
      ScheduleApply(true, 0, BackOffDue(retryFrom, delay));
      DestroyRequest = true;
    } else if (!travelled) {
      text = Format("%s could not log in to %s, reason %s", BotName, GetUniverseName(), why);
      ReportSessionTrouble(trouble, kNotTryingAgain);
      BrowserChaseOn = false;
      BrowserJoinOn = false;
      DestroyRequest = true;
      TargetState->SetLevel(1);
    }
  }
  ReportSession(text);
}

int TqvRoBot::EnterWorld() {
  if (!IsLoggedIn()) return -1;
  if (IsInWorld()) ExitWorld();
  KeyMotion->ReleaseAll();
  MotionMode = -std::abs(MotionMode);
  WorldChangePending = false;
  EnterPending = false;
  SetInWorld(false);
  // The new world's avatars are all to be asked for their addresses.
  AllAddressesQueried = false;
  if (Avatars) Avatars->Clear();
  std::string world = Trim(TargetState->World);
  if (world.empty()) return -1;
  std::string text = BotName + (TargetState->GetLevel() == 3 ? " requests invisible entry to " : " requests entry to ") +
                     world;
  if (GetGlobalMode()) text += " in Global Mode";
  ReportSession(text, false);
  LoadRestrictedRadius();
  if (KeepOutOfRestrictedArea(*LastSentState, *TargetState)) TurnTowardsTarget();
  LastSentState->Assign(TargetState.get());
  if (SelectInstance() == 0) {
    aw_int_set(AW_OWN_Y, TargetState->GetAltitude());
    aw_int_set(AW_OWN_YAW, TargetState->GetYaw());
    aw_int_set(AW_OWN_Z, TargetState->GetNS());
    aw_int_set(AW_OWN_X, TargetState->GetWE());
  }
  int rc = Facilities ? Facilities->Enter(SdkInstance, world, GetGlobalMode()) : AW_RC_NO_INSTANCE;
  if (rc == 0) {
    // Done when the world's attributes arrive; given up if they never do.
    EnterPending = true;
    EnterRequestTime = VrtNow();
  }
  // Without the enter callback the call's own result is the answer; an entry
  // refused at once is retried like a refused callback.
  if (rc != 0 || !Facilities || !Facilities->EnterCallbackActive) OnEnterResult(rc, SessionNumber);
  return rc;
}

void TqvRoBot::OnEnterResult(int reason, int session) {
  UpdateSession(session);
  LastEnterResult = reason;
  std::string world = TargetState->World;
  if (reason == 0) {
    EnterFailures = 0;
    ReportLine("WorldEnter," + world);
  } else {
    EnterPending = false;
    ++EnterFailures;
    std::string why = ReasonOf(ReasonTexts, reason);
    ReportSession(IsPassingEnterReason(reason) ? BotName + " can not enter " + world + ", reason " + why
                                               : BotName + " is denied entry to " + world + ", reason " + why);
    ReportLine("WorldReject," + why);
  }
  if (IsInWorld()) {
    if (reason == 0)
      HandleEnterSuccess();
    else
      HandleEnterFailure(reason);
  } else if (reason != 0) {
    HandleEnterFailure(reason);
  }
}

void TqvRoBot::HandleEnterSuccess() {
  WarpRequesterSession = -1;
  if (IsInWorld() && IsSuspended())
    ReportSession(BotName + " contacted " + CurrentWorld + ", code CallbackAWEnter", false);
}

bool TqvRoBot::HandleEnterFailure(int reason, TDateTime retryFrom) {
  StopWorldJobs();
  // The next entry is reported and decides Global Mode afresh.
  LastTitle.clear();
  LastWelcome.clear();
  const std::string trouble = Format("cannot enter world %s of universe %s, reason %s", TargetState->World,
                                     GetUniverseName(), ReasonOf(ReasonTexts, reason));
  std::string next = kNotTryingAgain;
  if ((TargetWorldDiffers() || TargetUniverseDiffers()) && !FallbackState->World.empty()) {
    next = "going back to world " + FallbackState->World + " of universe " + FallbackState->GetName();
    TargetState->SetWorld("");
    MotionProbe->Assign(FallbackState.get());
    TravelTo(FallbackState->GetName(), MotionProbe.get());
  } else if (!IsPassingEnterReason(reason)) {
    TargetState->SetLevel(2);
  } else if (TargetState->GetLevel() >= 3) {
    int delay = BackOffSeconds(EnterFailures);
    ScheduleReconnect(true, 0, BackOffDue(retryFrom, delay));
    ReportSession(Format("Trying again in %s", SecondsToDurationText(delay)));
    next = "trying again in " + SecondsToDurationText(delay);
  }
  ReportSessionTrouble(trouble, next);
  return false;
}

void TqvRoBot::OnWorldDisconnect(int session, int reason) {
  bool caretaker = IsCaretaker();
  UpdateSession(session);
  SetWorldSuspended(IsSuspendingReason(reason));
  // A scan cannot go on without the world; its command line stays for the re-entry.
  SetScanning(false);
  bool expelled = reason == 466 || reason == 467;
  std::string why = ReasonOf(ReasonTexts, reason);
  std::string world = TargetState->World;
  if (!IsInWorld()) {
    ReportSession(Format("Error: %s not in %s but received world disconnect, reason %s", BotName, world, why));
    ReportLine("WorldDisconnect," + why);
  } else if (WorldSuspended) {
    if (!(ResumeTaskAfterEntry && ExpelRequest)) {
      SetReconnectFlags(true);
      ExpelRequest = true;
      if (TargetState->GetLevel() >= 3) {
        ScheduleReconnect(true, 0, VrtNow() + 20 * kOneSecond);
        ReportSession(Format("%s disconnected from %s, reason %s, trying to reconnect in %d seconds", BotName, world,
                             why, 20));
      } else {
        ReportSession(Format("%s disconnected from %s, reason %s", BotName, world, why));
      }
      ReportLine("WorldDisconnect," + why);
    }
  } else {
    std::string text = expelled && caretaker ? Format("Caretaker %s expelled from %s, reason %s", BotName, world, why)
                       : expelled            ? Format("%s expelled from %s, reason %s", BotName, world, why)
                                             : Format("%s disconnected from %s, reason %s", BotName, world, why);
    if (expelled && !caretaker) {
      TargetState->SetLevel(2);
    } else if (TargetState->GetLevel() >= 3) {
      ScheduleReconnect(true, 0, VrtNow() + 20 * kOneSecond);
      text = Format("%s, trying to reconnect in %d seconds", text, 20);
    }
    ExpelRequest = true;
    ReportSession(text);
    ReportLine("WorldReject," + why);
  }
  if (ActionScript) {
    ActionScript->EventResult = reason;
    try {
      PlayScript(6000);
    } catch (const std::exception&) {
      // The script's troubles must not stop the reconnection.
    }
  }
}

void TqvRoBot::SetWorldSuspended(bool on) {
  if (on && IsInWorld() && !WorldSuspended) {
    SaveWorldSettings();
    SaveUniverseSettings();
    if (Avatars) Avatars->Clear();
  }
  WorldSuspended = on;
}

void TqvRoBot::SetReconnectFlags(bool on) {
  ReconnectPending = on;
  ResumeTaskAfterEntry = on;
}

void TqvRoBot::OnWorldAttributes(int session) {
  UpdateSession(session);
  CurrentWorld = TargetState->World;
  bool was = IsSuspended();
  SetWorldSuspended(false);
  if (was) {
    SetReconnectFlags(true);
    ReportSession(BotName + " contacted " + CurrentWorld + ", forcing re-entry, code EventWorldAttributes", false);
    ExpelRequest = true;
    ScheduleApply(true, 0, VrtNow() + kOneSecond);
  } else {
    CompleteWorldEntry();
  }
}

int TqvRoBot::ExitWorld() {
  ExpelRequest = false;
  std::string oldWorld = CurrentWorld;
  if (ReconnectPending)
    ReconnectPending = false;
  else
    SetReconnectFlags(false);
  EnterPending = false;
  int rc = -1;
  if (SdkInstance != 0 && IsLoggedIn() && IsInWorld()) {
    if (TargetState->GetLevel() <= 2) EnterFailures = 0;
    SetWorldSuspended(false);
    StopWorldJobs();
    SaveWorldSettings();
    SaveUniverseSettings();
    if (Avatars) Avatars->Clear();
    NotifyAvatarListChanged(nullptr, "");
    // Requests for the ejection database of this world go no further.
    if (Presence) {
      ResetEjectionScan();
      Presence->Ejections.ClearAddQueue();
      Presence->Ejections.ClearDeleteQueue();
    }
    // A later entry, even into this world, is reported and decides Global Mode afresh.
    LastTitle.clear();
    LastWelcome.clear();
    SetVisible(false);
    rc = Facilities ? Facilities->Exit(SdkInstance) : -1;
    SetInWorld(false);
    CurrentWorld.clear();
    ReportSession(BotName + " left " + oldWorld);
    ReportLine("WorldExit," + oldWorld);
    if (ActionScript) {
      ActionScript->EventResult = 0;
      PlayScript(6300);
    }
  }
  // The speakers' state is kept for the next visit.
  if (DeeJay) DeeJay->CloseWorld();
  CancelSayLists();
  return rc;
}

int TqvRoBot::ReleaseInstance() {
  DestroyRequest = false;
  ApplyAfterDisconnect = false;
  int rc = -1;
  if (SdkInstance != 0) {
    if (IsInWorld()) ExitWorld();
    if (IsLoggedIn()) SaveUniverseSettings();
    rc = Facilities ? Facilities->DestroyInstance(SdkInstance) : -1;
    if (rc != 0)
      ReportSession(BotName + " has relinquished the instance number " + IntToStr(SdkInstance) + ", external error " +
                    ReasonOf(ReasonTexts, rc));
    else
      ReportSession(BotName + " has relinquished the instance number " + IntToStr(SdkInstance) + " and left " +
                    InstanceUniverse);
    ReportLine("Voided");
  }
  int released = SdkInstance;
  SdkInstance = 0;
  InstanceUniverse.clear();
  LastUniverseWelcome.clear();
  UpdateSession(0);
  if (Facilities) {
    Facilities->DropCitizenRequests(BotNumber);
    // Nothing can answer them now; left queued they would block others.
    if (released != 0) Facilities->DropAddressRequests(released);
  }
  LoggedInUniverse.clear();
  if (TargetState->GetLevel() == 1) {
    FallbackState->SetName("");
    LoginFailures = 0;
    EnterFailures = 0;
    // Told to stay out: a later failure, even the same one, is news again.
    SessionTrouble.End();
  }
  CurrentWorld.clear();
  SetLoggedIn(false);
  SetInWorld(false);
  LoginPending = false;
  EnterPending = false;
  SetVisible(false);
  SetWorldSuspended(false);
  SetReconnectFlags(false);
  // No re-entry will resume an interrupted task now.
  SetTaskLine("");
  SessionStarting = false;
  BrowserChaseOn = false;
  BrowserJoinOn = false;
  CancelSayLists();
  WorldListRequested = false;
  WorldListInProgress = false;
  if (WorldList) WorldList->Clear();
  Output->BotgramQueue.Clear();
  if (Presence) {
    Presence->UserList.Clear();
    Presence->UserListWanted = false;
    Presence->UserListInProgress = false;
    Presence->UserListSendPending = false;
  }
  if (ActionScript) {
    ActionScript->EventResult = 0;
    PlayScript(6700);
  }
  return rc;
}

void TqvRoBot::StopWorldJobs() {
  Survey->Query->StopAll();
  ConsoleQueue.Clear();
  ClearObjectClicks();
  Output->AvatarChangeQueue.Clear();
  ResetWorldJobs();
  if (Terrainer) Terrainer->Reset();
  ScriptQueryWait = false;
  LastObjectPath.clear();
}

void TqvRoBot::CheckSessionTimeouts(TDateTime now) {
  const double limit = kAnswerSeconds * kOneSecond;
  if (LoginPending && now - LoginRequestTime > limit) {
    LoginPending = false;
    HandleLoginResult(AW_RC_TIMEOUT, LoginRequestTime);
  }
  if (EnterPending && !IsInWorld() && now - EnterRequestTime > limit) {
    EnterPending = false;
    LastEnterResult = AW_RC_TIMEOUT;
    ++EnterFailures;
    std::string why = ReasonOf(ReasonTexts, AW_RC_TIMEOUT);
    ReportSession(BotName + " can not enter " + TargetState->World + ", reason " + why);
    ReportLine("WorldReject," + why);
    HandleEnterFailure(AW_RC_TIMEOUT, EnterRequestTime);
  }
}

// ---- session numbers and the world list ------------------------------------------------------

void TqvRoBot::UpdateSession(int number) {
  if (number > 0 && number == SessionNumber) return;
  int old = SessionNumber;
  std::string text;
  if (old == 0 && number == 0) {
    text = "no session";
  } else if (old == 0 && number == AW_SESSION_SUSPENDED) {
  } else if (old == 0) {
    text = "session " + IntToStr(number) + " opened";
  } else if (old == AW_SESSION_SUSPENDED && number == 0) {
    text = "suspended session closed";
  } else if (number == 0) {
    text = "session " + IntToStr(old) + " closed";
  } else if (number == AW_SESSION_SUSPENDED && old != AW_SESSION_SUSPENDED) {
    text = "session " + IntToStr(old) + " suspended, reason " + ReasonOf(ReasonTexts, AW_SESSION_SUSPENDED);
  } else {
    text = "session " + IntToStr(old) + " changed to " + IntToStr(number);
  }
  if (!text.empty()) ReportSession(text);
  SessionNumber = number;
}

void TqvRoBot::OnWorldInfo(int session, const std::string& world, int users, int rating, int status) {
  UpdateSession(session);
  if (WorldListInProgress && WorldList) WorldList->AddWorld(world, status == 3 ? 0 : users, rating, status);
}

void TqvRoBot::OnWorldListResult(bool more, int session) {
  UpdateSession(session);
  if (!WorldListInProgress) return;
  if (more)
    WorldListRequested = true;
  else
    WorldListInProgress = false;
}

}  // namespace qv
