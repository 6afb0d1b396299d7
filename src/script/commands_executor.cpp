// The executor's own command: Wait.
#include "core/dates.h"
#include "script/action_script.h"
#include "script/script_commands.h"

namespace qv {

namespace {

// Delays the main body; in an event run it sets the main body's wait and the run goes on.
TqvFlow Wait(TqvScriptCall& c) {
  double seconds;
  if (c.Script.GetNumberArg(c.FirstField(), seconds)) c.Script.WaitUntil = VrtNow() + seconds / 86400.0;
  return TqvFlow::Yield;
}

}  // namespace

void RegisterExecutorCommands(TqvCommandTable& table) { table.Add("Wait", Wait, 1); }

}  // namespace qv
