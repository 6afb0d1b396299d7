// TqvBotTasks: a bot's record of its command-channel jobs (scans, trashes,
// builds and destroys ordered over the command channel or by its script):
// which job runs, who ordered it, the command line to run again after a
// reconnection, and the deadlines that end a job the world stops confirming.
// Plain data; the bot reads and writes it through its accessors.
#pragma once

#include <string>

#include "core/clock.h"

namespace qv {

class TqvBotTasks {
 public:
  // The job reset of leaving a world: the job fields and requesters, not the
  // notification flag and not the script's jobs.
  void ResetWorldJobs() {
    const bool notify = NotifyOn;
    const bool scriptBuild = ScriptBuildRunning, scriptDestroy = ScriptDestroyRunning;
    const TDateTime scriptDeadline = ScriptJobDeadline;
    *this = TqvBotTasks();
    NotifyOn = notify;
    ScriptBuildRunning = scriptBuild;
    ScriptDestroyRunning = scriptDestroy;
    ScriptJobDeadline = scriptDeadline;
  }

  bool NotifyOn = false;
  std::string TaskLine;
  std::string ScanRequester;
  bool Scanning = false;
  std::string TrashRequester;
  bool TrashAfterScan = false;
  bool TrashRunning = false;
  TDateTime DeleteDeadline = 0;  // program clock; 0 not armed
  std::string DestroyRequester;
  bool DestroyRunning = false;
  std::string BuildRequester;
  bool BuildRunning = false;
  TDateTime BuildDeadline = 0;
  TDateTime ScriptJobDeadline = 0;
  bool ScriptBuildRunning = false;
  bool ScriptDestroyRunning = false;
};

}  // namespace qv
