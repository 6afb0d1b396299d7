// The bot's side of building: its build queue and collections, the queue's
// result hook and the hand-over of the project collection to the queue. The
// world's object answers are handled with the survey's (bot_survey.cpp).
#include <exception>

#include "bot/robot.h"
#include "core/numbers.h"
#include "core/reason_texts.h"
#include "link/bot_tasks.h"
#include "script/action_script.h"
#include "script/script_events.h"
#include "world/bot_survey.h"
#include "world/mason.h"
#include "world/query.h"
#include "world/rwx_collection.h"

namespace qv {

void TqvRoBot::SetBuildRate(std::int32_t rate) {
  Mason->BuildRate = rate;
  Mason->DeleteRate = rate;
}

std::int32_t TqvRoBot::GetBuildRate() const { return Mason->BuildRate; }

void TqvRoBot::OnMasonResult(std::int32_t, std::int32_t, std::int32_t number, std::int32_t buildTag, int resultCode,
                             const std::string& operation) {
  if (!ActionScript || !ActionScript->Running) return;
  // The script's troubles must not stop the build queue.
  RunReported("OnObjectCreateEvent", [&] {
    if (!ActionScript->CompleteObjectCreate(buildTag, number)) return;
    ActionScript->EventFound = true;
    ActionScript->ActionCodeText = operation;
    ActionScript->EventResult = resultCode;
    ActionScript->EventType = kEventOnObjectCreate;
    PlayScript(kEventOnObjectCreate);
  });
}

bool TqvRoBot::StartBuild(std::int32_t rate, std::int32_t count, bool loadMode) {
  return Mason->StartBuildFromCollection(rate, count, loadMode, &ProjectCollection());
}

int TqvRoBot::StopBuild() { return Mason->StopBuildFromCollection(); }

bool TqvRoBot::StartDestroy(std::int32_t rate, std::int32_t owner) {
  return Mason->StartDeleteFromCollection(rate, owner, &ProjectCollection());
}

int TqvRoBot::StopDestroy() { return Mason->StopDeleteFromCollection(); }

void TqvRoBot::ClearBuildLists() {
  if (!Mason) return;
  Mason->ClearAddSuccess();
  Mason->ClearAddFailed();
  Mason->ClearDeleteSuccess();
  Mason->ClearDeleteFailed();
  Mason->ClearAddUnconfirmed();
  Mason->ClearDeleteUnconfirmed();
  Mason->ClearToDo();
}

void TqvRoBot::ResetWorldJobs() {
  if (Survey) Survey->Query->StopQuery();
  SurveyCollection().Clear();
  Mason->StopBuildFromCollection();
  Mason->StopDeleteFromCollection();
  if (Tasks) {
    // A reconnection keeps the interrupted task's line for the re-entry.
    std::string resume = ResumeTaskAfterEntry ? Tasks->TaskLine : std::string();
    Tasks->ResetWorldJobs();
    Tasks->TaskLine = resume;
  }
}

bool TqvRoBot::CanRunBuildStep() const {
  return IsVisible() && !IsSuspended() && !ApplyRequest && !ExpelRequest && !DestroyRequest;
}

}  // namespace qv
