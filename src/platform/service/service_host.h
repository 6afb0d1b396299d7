// Runs the service module as a Linux process: the switches, the systemd unit
// install and uninstall, the signals taken on the main thread and handed to
// the service thread as control codes, and readiness reports to systemd.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TdtmSrvcQvlBot2;

struct HostOptions {
  std::string home;     // the program folder (absolute)
  std::string unitDir = "/etc/systemd/system";
  double stopAfterSeconds = -1;  // < 0: run until a signal
  bool install = false;
  bool uninstall = false;
  bool help = false;
  bool version = false;
  std::string error;    // set when the switches could not be read
};

// Reads the switches; the program folder defaults to the executable's folder.
HostOptions ParseHostOptions(const std::vector<std::string>& args, const std::string& exePath);
// The --help text.
std::string HostUsage();

// The unit file text for the program at exePath with program folder home.
std::string UnitFileText(const std::string& displayName, const std::string& exePath, const std::string& home);

// Sends one sd_notify datagram ("READY=1", "STATUS=...") to NOTIFY_SOCKET when it is set.
void NotifySystemd(const std::string& state);

// Runs the whole process: install/uninstall or the service itself. Returns
// the exit status. `configure` may adjust the module before it starts (tests, the demo).
int RunHost(const HostOptions& options, const std::string& exePath,
            const std::function<void(TdtmSrvcQvlBot2&)>& configure = nullptr);

}  // namespace qv
