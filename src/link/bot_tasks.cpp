// The bot's remote-build job state: the accessors of its TqvBotTasks record,
// the scan flag's report, and the checks that end scan-trash, destroy and
// build jobs (and the script's project jobs) once the world has confirmed
// their requests or a grace period has passed.
#include "link/bot_tasks.h"

#include "bot/robot.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/mason.h"
#include "world/rwx_collection.h"

namespace qv {

namespace {

constexpr double kGracePeriod = 10.0 / 86400.0;

// A requester field "DB_Alice" as its kind ("DB") and name ("Alice").
void SplitRequester(const std::string& field, std::string& kind, std::string& name) {
  SplitAtFirst(field, "_", name, kind, 0);
}

// Steps 1 to 5 of every job check: true when the job ends now. `feedOver`:
// the builder takes nothing more from the collection, whatever is left in it.
bool JobEnds(bool running, TDateTime& deadline, int unconfirmed, const TqvRWXCollection& project,
             bool feedOver = false) {
  if (!running) return false;
  const TDateTime now = VrtNow();
  // The builder is still being fed from the collection.
  if (project.Count() > 0 && !feedOver) return false;
  // Armed once the collection is handed over. A deadline further off than
  // the grace period means the clock went back: it is armed afresh rather
  // than kept waiting for as long as the clock went back.
  if (deadline == 0 || deadline - now > kGracePeriod) {
    deadline = now + kGracePeriod;
    return false;
  }
  // The world still owes confirmations.
  return !(deadline >= now && unconfirmed != 0);
}

}  // namespace

const std::string& TqvRoBot::GetScanRequester() const { return Tasks->ScanRequester; }
void TqvRoBot::SetScanRequester(const std::string& requester) { Tasks->ScanRequester = requester; }
bool TqvRoBot::IsScanning() const { return Tasks->Scanning; }

void TqvRoBot::SetScanning(bool on) {
  if (!on && Tasks->Scanning && !Tasks->TaskLine.empty()) {
    std::string kind, name;
    SplitRequester(Tasks->ScanRequester, kind, name);
    if (kind == "DB") WriteReport("frozen scan", name, "FrozenScan");
  }
  Tasks->Scanning = on;
}

const std::string& TqvRoBot::GetTrashRequester() const { return Tasks->TrashRequester; }
void TqvRoBot::SetTrashRequester(const std::string& requester) { Tasks->TrashRequester = requester; }
bool TqvRoBot::IsTrashAfterScan() const { return Tasks->TrashAfterScan; }
void TqvRoBot::SetTrashAfterScan(bool on) { Tasks->TrashAfterScan = on; }
bool TqvRoBot::IsTrashRunning() const { return Tasks->TrashRunning; }

void TqvRoBot::SetTrashRunning(bool on) {
  if (on && !Tasks->TrashRunning) Tasks->DeleteDeadline = 0;
  Tasks->TrashRunning = on;
  if (on) TickWork.Set(kTickWorldJobs);
}

TDateTime TqvRoBot::GetDeleteDeadline() const { return Tasks->DeleteDeadline; }
void TqvRoBot::SetDeleteDeadline(TDateTime deadline) { Tasks->DeleteDeadline = deadline; }
const std::string& TqvRoBot::GetDestroyRequester() const { return Tasks->DestroyRequester; }
void TqvRoBot::SetDestroyRequester(const std::string& requester) { Tasks->DestroyRequester = requester; }
bool TqvRoBot::IsDestroyRunning() const { return Tasks->DestroyRunning; }

void TqvRoBot::SetDestroyRunning(bool on) {
  if (on && !Tasks->DestroyRunning) Tasks->DeleteDeadline = 0;
  Tasks->DestroyRunning = on;
  if (on) TickWork.Set(kTickWorldJobs);
}

const std::string& TqvRoBot::GetBuildRequester() const { return Tasks->BuildRequester; }
void TqvRoBot::SetBuildRequester(const std::string& requester) { Tasks->BuildRequester = requester; }
bool TqvRoBot::IsBuildRunning() const { return Tasks->BuildRunning; }

void TqvRoBot::SetBuildRunning(bool on) {
  if (on && !Tasks->BuildRunning) Tasks->BuildDeadline = 0;
  Tasks->BuildRunning = on;
  if (on) TickWork.Set(kTickWorldJobs);
}

TDateTime TqvRoBot::GetBuildDeadline() const { return Tasks->BuildDeadline; }
void TqvRoBot::SetBuildDeadline(TDateTime deadline) { Tasks->BuildDeadline = deadline; }
TDateTime TqvRoBot::GetScriptJobDeadline() const { return Tasks->ScriptJobDeadline; }
void TqvRoBot::SetScriptJobDeadline(TDateTime deadline) { Tasks->ScriptJobDeadline = deadline; }
bool TqvRoBot::IsScriptBuildRunning() const { return Tasks->ScriptBuildRunning; }

void TqvRoBot::SetScriptBuildRunning(bool on) {
  if (on && !Tasks->ScriptBuildRunning) Tasks->ScriptJobDeadline = 0;
  Tasks->ScriptBuildRunning = on;
  if (on) TickWork.Set(kTickWorldJobs);
}

bool TqvRoBot::IsScriptDestroyRunning() const { return Tasks->ScriptDestroyRunning; }

void TqvRoBot::SetScriptDestroyRunning(bool on) {
  if (on && !Tasks->ScriptDestroyRunning) Tasks->ScriptJobDeadline = 0;
  Tasks->ScriptDestroyRunning = on;
  if (on) TickWork.Set(kTickWorldJobs);
}

bool TqvRoBot::IsBusy() const { return Tasks->Scanning || IsSuspended(); }

// ---- job checks ------------------------------------------------------------------------

void TqvRoBot::CheckWorldJobsDone() {
  if (!TickWork.Has(kTickWorldJobs)) return;
  const TqvBotTasks& t = *Tasks;
  if (!t.TrashRunning && !t.DestroyRunning && !t.BuildRunning && !t.ScriptBuildRunning && !t.ScriptDestroyRunning) {
    TickWork.Clear(kTickWorldJobs);
    return;
  }
  if (!CanRunBuildStep()) return;
  // One check a tick, the first whose job runs.
  if (Tasks->TrashRunning)
    CheckTrashEnd();
  else if (Tasks->DestroyRunning)
    CheckDestroyEnd();
  else if (Tasks->BuildRunning)
    CheckBuildEnd();
  else if (Tasks->ScriptBuildRunning)
    CheckScriptBuildEnd();
  else if (Tasks->ScriptDestroyRunning)
    CheckScriptDestroyEnd();
}

namespace {

// "<word>,<success>,<failed>,<unconfirmed>".
std::string JobCounts(const char* word, int success, int failed, int unconfirmed) {
  return std::string(word) + IntToStr(success) + "," + IntToStr(failed) + "," + IntToStr(unconfirmed);
}

}  // namespace

void TqvRoBot::CheckTrashEnd() {
  if (!JobEnds(Tasks->TrashRunning, Tasks->DeleteDeadline, Mason->CountDeleteUnconfirmed(), ProjectCollection()))
    return;
  Tasks->TrashRunning = false;
  std::string text = JobCounts("EndTrash,", Mason->CountDeleteSuccess(), Mason->CountDeleteFailed(),
                               Mason->CountDeleteUnconfirmed());
  std::string kind, name;
  SplitRequester(Tasks->TrashRequester, kind, name);
  if (kind == "DB") WriteReport(text, name, text);
  StopDestroy();
}

void TqvRoBot::CheckDestroyEnd() {
  if (!JobEnds(Tasks->DestroyRunning, Tasks->DeleteDeadline, Mason->CountDeleteUnconfirmed(), ProjectCollection()))
    return;
  Tasks->DestroyRunning = false;
  std::string text = JobCounts("EndDestroy,", Mason->CountDeleteSuccess(), Mason->CountDeleteFailed(),
                               Mason->CountDeleteUnconfirmed());
  std::string kind, name;
  SplitRequester(Tasks->DestroyRequester, kind, name);
  if (kind == "DB") WriteReport(text, name, text);
  StopDestroy();
}

void TqvRoBot::CheckBuildEnd() {
  if (!JobEnds(Tasks->BuildRunning, Tasks->BuildDeadline, Mason->CountAddUnconfirmed(), ProjectCollection()))
    return;
  Tasks->BuildRunning = false;
  std::string text =
      JobCounts("EndBuild,", Mason->CountAddSuccess(), Mason->CountAddFailed(), Mason->CountAddUnconfirmed());
  std::string kind, name;
  SplitRequester(Tasks->BuildRequester, kind, name);
  if (kind == "DB") WriteReport(text, name, text);
  StopBuild();
}

void TqvRoBot::CheckScriptBuildEnd() {
  const int unconfirmed = Mason->CountAddUnconfirmed();
  // A feed stopped early (the bot left the world) leaves objects in the
  // project: the run still ends, and the script hears of it.
  if (!JobEnds(Tasks->ScriptBuildRunning, Tasks->ScriptJobDeadline, unconfirmed, ProjectCollection(),
               !Mason->Building))
    return;
  // The run is over before the script hears of it, so its handler may start the next one.
  Tasks->ScriptBuildRunning = false;
  StopBuild();
  if (ActionScript) {
    ActionScript->EventResult = unconfirmed != 0 ? -1 : 0;
    ActionScript->EventType = kEventOnProjectComplete;
    PlayScript(kEventOnProjectComplete);
  }
}

void TqvRoBot::CheckScriptDestroyEnd() {
  const int unconfirmed = Mason->CountDeleteUnconfirmed();
  // A destroy of one owner's objects leaves the others in the project: the
  // feed is over once the builder stops deleting from it (or was stopped).
  if (!JobEnds(Tasks->ScriptDestroyRunning, Tasks->ScriptJobDeadline, unconfirmed, ProjectCollection(),
               !Mason->Deleting))
    return;
  Tasks->ScriptDestroyRunning = false;
  StopDestroy();
  if (ActionScript) {
    ActionScript->EventResult = unconfirmed != 0 ? -1 : 0;
    ActionScript->EventType = kEventOnProjectComplete;
    PlayScript(kEventOnProjectComplete);
  }
}

}  // namespace qv
