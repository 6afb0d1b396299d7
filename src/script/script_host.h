// The entry through which a bot runs its script: a main-body slice (event 0)
// or the handler bound to an event, and the drain of the queued error events.
// The lines themselves run in the executor the bot installs as the script's
// RunLines; without one, nothing runs.
#pragma once

#include <cstdint>

namespace qv {

class TqvActionScript;
class TqvEventHandler;

// One run handed to the executor.
struct TqvScriptRun {
  int EventId = 0;                    // 0: the main body
  TqvEventHandler* Handler = nullptr;  // the event's slot; nullptr for the main body
  // Main body: the current line and the main body's end line. Event: the
  // bound block's "Event" and "EndEvent" lines.
  int FromLine = -1;
  int ToLine = -1;
};

// Runs one slice of the main body (event 0) or the handler bound to the
// event. Every run starts with the chat impair value at 0; an event outside
// the table or without a bound block runs nothing. The caller fills the event
// record (and EventType) first. Exceptions of the run reach the caller.
void PlayScript(TqvActionScript* script, int eventId);

// Whether PlayScript(script, eventId) would hand a run to the executor.
bool ScriptEventRuns(TqvActionScript* script, int eventId);

// At most this many queued error events run in one drain; the rest wait for
// the next one, so a handler that fails on every run cannot hold the bot.
inline constexpr int kMaxDrainedScriptEvents = 100;
// Nor more than this many milliseconds of them.
inline constexpr std::int64_t kMaxDrainMs = 500;

// Runs the queued error events, oldest first (errors before labels not
// found), including those queued by these runs, up to the limits above.
// Returns how many ran.
int DrainScriptEvents(TqvActionScript* script);

}  // namespace qv
