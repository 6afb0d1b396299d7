// TFtpClient: the FTP client with blocking operations. Each one starts an
// asynchronous request and pumps the calling thread's event loop until the
// client is ready again, and answers true on success. A time-out bounds every
// wait on the Clock's steady count; every bit of data moved starts it again,
// so a slow but steady transfer goes on while a stalled one ends with
// "426 Timeout". No request lasts longer than MaxTransferMs in all: a server
// that trickles a byte now and then would otherwise hold the client, and
// every job queued behind it, for as long as it likes. A job of many requests
// may be bounded as a whole too (StartJob): each request just inside its own
// limit would otherwise add up to as many limits as the job has files. The
// blocking operations run on the thread that created the client (its
// sockets' events come through that thread's loop).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "net/ftp_client.h"
#include "net/transfer_limits.h"

namespace qv {

class TFtpClient : public TCustomFtpClient {
 public:
  TFtpClient();

  // Seconds without progress before a wait gives up; 0 or less: no limit.
  int Timeout = 15;
  // Milliseconds one request may take in all, however steady its progress;
  // 0 or less: no limit.
  std::int64_t MaxTransferMs = kMaxTransferMs;
  // Kept for callers; both ways pump the calling thread's own loop.
  bool MultiThreaded = false;

  // Runs the starter, then waits; false when either raised or the request failed.
  bool SyncRequest(const std::function<void()>& starter);
  // True when the request ended without error; a time-out (or Terminate)
  // aborts the client with "426 Timeout".
  bool WaitUntilReady();

  bool ConnectSync();
  bool CwdSync();
  bool TypeBinarySync();
  bool TypeAsciiSync();
  bool GetSync();
  bool PutSync();
  bool QuitSync();
  bool AbortSync();

  // From now on no wait lasts past limitMs from now, however many requests
  // follow, until EndJob; 0 or less: no job limit.
  void StartJob(std::int64_t limitMs);
  void EndJob();
  // True when the last wait ended because the job's time was up.
  bool JobTimeUp() const { return jobTimeUp_; }

  // Ends every wait now and later as a time-out: the owner is going away.
  // Any thread.
  void Terminate();
  bool Terminated() const { return terminated_; }

 protected:
  bool Progress() override;

 private:
  void PumpMessages();
  // Moves the deadline Timeout on from now, never past the request's end.
  void MoveDeadline();
  std::int64_t deadline_ = 0;
  std::int64_t requestEnd_ = 0;  // when the request must have ended (0: no limit)
  std::int64_t jobEnd_ = 0;      // when the job must have ended (0: no limit)
  std::int64_t jobLimitMs_ = 0;
  bool jobTimeUp_ = false;
  std::atomic<bool> terminated_{false};
};

}  // namespace qv
