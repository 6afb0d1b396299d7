// The qvbot executable: the service in the foreground, or its unit install.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/get_url.h"
#include "platform/service/service_host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The executable's own path, whatever the caller typed.
  std::string exe = argv[0];
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) exe.assign(buf, static_cast<size_t>(n));
  qv::HostOptions options = qv::ParseHostOptions(args, exe);
  if (!options.error.empty()) {
    std::fprintf(stderr, "qvbot: %s\n%s", options.error.c_str(), qv::HostUsage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(qv::HostUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("qvbot 3.614\n");
    return 0;
  }
  // The transfer library is set up before any thread starts and cleaned up
  // after the service, and with it every download worker, has ended.
  qv::TqvGetURL::GlobalInit();
  int status = qv::RunHost(options, exe);
  qv::TqvGetURL::GlobalCleanup();
  return status;
}
