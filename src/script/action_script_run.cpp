// What the executor keeps in the script between calls: timeouts and input requests.
#include <algorithm>

#include "core/dates.h"
#include "script/action_script.h"
#include "script/date_time_value.h"

namespace qv {

// Returns false and adds nothing once the list holds kMaxScriptTimeouts entries.
bool TqvActionScript::AddTimeout(const std::string& label, TDateTime due) {
  if (Timeouts.Count() >= kMaxScriptTimeouts) return false;
  TqvDateTime* entry = TqvDateTime::CreateAt(due);
  entry->Label = label;
  // The insertion keeps the list running from the latest due time to the earliest, with equal
  // times in order of arrival: 5 put into 9, 5, 3 goes to index 2.
  int at = 0;
  while (at < Timeouts.Count() && static_cast<TqvDateTime*>(Timeouts.Objects(at))->Value >= due) ++at;
  Timeouts.InsertObject(at, label, entry);
  NoteTimers();
  return true;
}

bool TqvActionScript::PopDueTimeout(TDateTime& due, std::string& label) {
  return PopDueTimeout(VrtNow(), due, label);
}

// Takes out at most one timeout per call, the first in list order whose time is not after now:
// with 9, 5, 3 and now at 6 that is 5. On false, due and label are unchanged.
bool TqvActionScript::PopDueTimeout(TDateTime now, TDateTime& due, std::string& label) {
  for (int i = 0; i < Timeouts.Count(); ++i) {
    auto* entry = static_cast<TqvDateTime*>(Timeouts.Objects(i));
    if (entry->Value > now) continue;
    due = entry->Value;
    label = entry->Label;
    Timeouts.Delete(i);
    NoteTimers();
    return true;
  }
  return false;
}

// Only one request can be open: a handle of 0 or more refuses the next one, and PollInput sets it
// back to -1.
bool TqvActionScript::RequestInput(const std::string& text1, const std::string& text2, const std::string& text3,
                                   const std::string& text4, bool secret) {
  if (!inputRequest_ || InputHandle >= 0) return false;
  InputHandle = inputRequest_(text1, text2, text3, text4, secret, InputAnswer, InputWaiting);
  if (InputHandle < 0) InputHandle = -1;
  WakeTick();
  return InputHandle >= 0;
}

// True only while an answer is awaited and no kEventOnInput handler is bound. Once the wait ends,
// the handle is released and InputDone records whether a handler was bound.
bool TqvActionScript::PollInput() {
  if (!inputRelease_ || InputHandle < 0) return false;
  const bool bound = EventHandlerById(kEventOnInput)->IsBound();
  if (InputWaiting) return !bound;
  inputRelease_(InputHandle);
  InputDone = bound;
  InputHandle = -1;
  return false;
}

void TqvActionScript::SetTickWork(TqvTickWork* work) {
  tickWork_ = work;
  if (tickWork_) tickWork_->Set(kTickScript | kTickScriptEvents);
  NoteTimers();
}

void TqvActionScript::SetRunning(bool on) {
  Running = on;
  if (on) WakeTick();
}

void TqvActionScript::WakeTick() const {
  if (tickWork_) tickWork_->Set(kTickScript);
}

bool TqvActionScript::TickIdle() const {
  return !RunOnLoad && !Running && InputHandle < 0 && !InputDone && firstHeldMs_ < 0 && Settings.ChatImpair == 0;
}

// Searches the whole list, so it does not depend on its order; an empty list leaves kNeverDue.
void TqvActionScript::NoteTimers() {
  if (!tickWork_) return;
  TDateTime earliest = TqvTickWork::kNeverDue;
  for (int i = 0; i < Timeouts.Count(); ++i)
    earliest = std::min(earliest, static_cast<TqvDateTime*>(Timeouts.Objects(i))->Value);
  tickWork_->scriptTimerDue = earliest;
}

}  // namespace qv
