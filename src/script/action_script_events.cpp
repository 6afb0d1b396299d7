// The event side of the script: queued error events, input completion, object
// creation and the chat impair value.
#include <algorithm>
#include <memory>
#include <string>

#include "script/action_script.h"
#include "script/script_values.h"

namespace qv {

// Script errors wait here in two bounded queues, one for general errors and one for missing
// labels, until PopQueuedError hands them over singly through the Event fields and ErrorRecord.
// QueueHasRoom is asked before either queue grows, and a successful add signals the tick work if
// there is one. Label events also charge labelQueueBytes_, which the pop gives back and Prepare
// resets.
std::int32_t TqvActionScript::GetChatImpair() const {
  if (Settings.WhisperControl != 0) return Settings.ChatImpair;
  // Without WhisperControl the setting is held to -2..2, so 5 reads as 2.
  return std::clamp(Settings.ChatImpair, -2, 2);
}

bool TqvActionScript::QueueHasRoom(const TqvOList& queue, std::size_t held, std::size_t bytes) {
  std::string full;
  if (queue.Count() >= kMaxQueuedScriptErrors)
    full = "more than " + std::to_string(kMaxQueuedScriptErrors) + " error events waiting";
  else if (held > kMaxQueuedLabelBytes || bytes > kMaxQueuedLabelBytes - held)
    full = "label-not-found events of more than " + std::to_string(kMaxQueuedLabelBytes) + " bytes waiting";
  else
    return true;
  if (queueFull_.Begin(full)) ReportError(full + ": further ones are dropped until they have run");
  return false;
}

namespace {

// What a queued label-not-found event holds, as its bound and the budget count it.
std::size_t LabelEventBytes(const std::string& message, const TqvASError& record) {
  return kScriptItemBytes + message.size() + record.Command.size() + record.LabelArgument.size() +
         record.LabelName.size();
}

}  // namespace

void TqvActionScript::QueueError(int line, const std::string& command, const std::string& message) {
  if (!QueueHasRoom(ErrorQueue)) return;
  auto* record = new TqvASError;
  record->Line = line;
  record->Command = command;
  ErrorQueue.AddObject(message, record);
  if (tickWork_) tickWork_->Set(kTickScriptEvents);
}

void TqvActionScript::QueueLabelNotFound(int line, const std::string& command, const std::string& labelArgument,
                                         const std::string& labelName, const std::string& message) {
  auto record = std::make_unique<TqvASError>();
  record->Line = line;
  record->Command = command;
  record->LabelArgument = labelArgument;
  record->LabelName = labelName;
  const std::size_t bytes = LabelEventBytes(message, *record);
  // Room is checked before memory is reserved, so an event the queue refuses reserves nothing; on
  // either refusal the unique_ptr frees the record.
  if (!QueueHasRoom(LabelNotFoundQueue, labelQueueBytes_, bytes) || !ReserveMemory(bytes)) return;
  labelQueueBytes_ += bytes;
  LabelNotFoundQueue.AddObject(message, record.release());
  if (tickWork_) tickWork_->Set(kTickScriptEvents);
}

// Label events wait until ErrorQueue is empty; eventId is left untouched when false is returned.
bool TqvActionScript::PopQueuedError(int& eventId) {
  TqvOList* queue = nullptr;
  if (!ErrorQueue.Empty()) {
    queue = &ErrorQueue;
    eventId = kEventOnError;
  } else if (!LabelNotFoundQueue.Empty()) {
    queue = &LabelNotFoundQueue;
    eventId = kEventOnLabelNotFound;
  } else {
    return false;
  }
  EventType = eventId;
  EventResult = -1;
  EventText = queue->Strings(0);
  auto* record = dynamic_cast<TqvASError*>(queue->Objects(0));
  ErrorRecord = record ? *record : TqvASError();
  if (queue == &LabelNotFoundQueue) {
    // Recomputed from the same strings that were charged on adding, so the total stays in step;
    // the floor of 0 prevents unsigned wraparound.
    const std::size_t bytes = LabelEventBytes(EventText, ErrorRecord);
    labelQueueBytes_ = bytes < labelQueueBytes_ ? labelQueueBytes_ - bytes : 0;
  }
  // Deleted only now, since the text and record had to be copied out first.
  queue->Delete(0);
  queueFull_.End();
  return true;
}

bool TqvActionScript::TakeInputDone() {
  const bool done = InputDone;
  // Reading consumes the flag, so one completion is taken once.
  InputDone = false;
  return done;
}

bool TqvActionScript::CompleteObjectCreate(std::int32_t request, std::int32_t objectNumber) {
  // A finished object's BuildTag is 0, so a request of 0 would match objects that await nothing.
  if (request <= 0) return false;
  bool found = false;
  vars_.ForEach([&](const std::string&, const TqvVarStore::Entry& entry) {
    // The kind must be tested first because the static_cast below checks nothing at run time.
    if (entry.Kind != TqvVarKind::RWX) return;
    auto* object = static_cast<TqvASRWX*>(entry.Object.get());
    if (object->BuildTag != request) return;
    object->SetNumber(objectNumber);
    object->BuildTag = 0;
    // Assigned after the number and tag are set, so the event's object is taken from the completed
    // state.
    eventObject_->Assign(object);
    found = true;
  });
  return found;
}

}  // namespace qv
