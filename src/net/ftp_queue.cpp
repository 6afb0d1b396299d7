#include "net/ftp_queue.h"

namespace qv {

TqvFTP::TqvFTP() = default;

TqvFTP::~TqvFTP() = default;

int TqvFTP::QueueJob(const TqvFTPUnit& /*job*/, int /*owner*/) {
  // No FTP client yet: a job that could never run is not taken, so the script
  // sees 0 (no job) rather than an id that never reports.
  return 0;
}

void TqvFTP::Tick() {}

}  // namespace qv
