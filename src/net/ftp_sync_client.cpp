/*
 * Makes blocking calls out of the client's asynchronous requests: SyncRequest starts one, and
 * WaitUntilReady pumps the event loop until the state is ready, Terminate was called or time is
 * up. deadline_ is the time checked; Progress pushes it on, but never past requestEnd_, the
 * earlier of the transfer's and the job's end. StartJob must precede the requests its limit is to
 * cover.
 */
#include "net/ftp_sync_client.h"

#include <thread>

#include "core/clock.h"
#include "core/numbers.h"
#include "platform/service/event_loop.h"

namespace qv {

TFtpClient::TFtpClient() = default;

// An exception from the start or from the wait becomes a plain false.
bool TFtpClient::SyncRequest(const std::function<void()>& starter) {
  try {
    starter();
    return WaitUntilReady();
  } catch (const std::exception&) {
    return false;
  }
}

void TFtpClient::PumpMessages() {
  EventLoop* loop = Loop();
  if (!loop) return;
  if (Options & ftpWaitUsingSleep) {
    // The shortest wait the loop has, instead of spinning the processor.
    std::this_thread::yield();
    loop->Pump(1);
    return;
  }
  // Under a clock that only moves when told, the wait stays short in real
  // time so a moved clock is noticed at once; otherwise it wakes each second.
  loop->Pump(CurrentClock().IsRealtime() ? 1000 : 10);
}

// With a Timeout of 60 at tick 100000 the deadline is 160000, or 130000 if the request must end
// then. Zero stands for no deadline.
void TFtpClient::MoveDeadline() {
  const std::int64_t now = CurrentClock().TickMs();
  deadline_ = Timeout > 0 ? now + static_cast<std::int64_t>(Timeout) * 1000 : 0;
  if (requestEnd_ != 0 && (deadline_ == 0 || deadline_ > requestEnd_)) deadline_ = requestEnd_;
}

void TFtpClient::StartJob(std::int64_t limitMs) {
  jobLimitMs_ = limitMs > 0 ? limitMs : 0;
  jobEnd_ = jobLimitMs_ > 0 ? CurrentClock().TickMs() + jobLimitMs_ : 0;
  jobTimeUp_ = false;
}

// jobTimeUp_ is left alone, so it can still be read after the job.
void TFtpClient::EndJob() {
  jobEnd_ = 0;
  jobLimitMs_ = 0;
}

bool TFtpClient::WaitUntilReady() {
  const std::int64_t start = CurrentClock().TickMs();
  requestEnd_ = MaxTransferMs > 0 ? start + MaxTransferMs : 0;
  // The job's end bounds the request when it comes first.
  const bool jobBound = jobEnd_ != 0 && (requestEnd_ == 0 || jobEnd_ < requestEnd_);
  if (jobBound) requestEnd_ = jobEnd_;
  jobTimeUp_ = false;
  MoveDeadline();
  for (;;) {
    const TFtpState state = State();
    // Looked at before pumping, so a request that finished while starting does not wait.
    if (state == TFtpState::Ready || state == TFtpState::StepReady) return RequestError() == 0;
    PumpMessages();
    if (terminated_) break;
    if (deadline_ != 0 && CurrentClock().TickMs() > deadline_) break;
  }
  const bool overTime = !terminated_ && requestEnd_ != 0 && CurrentClock().TickMs() > requestEnd_;
  jobTimeUp_ = overTime && jobBound;
  // Comes before the message and code are set, so nothing the abort does to the reply can replace
  // them.
  Abort();
  if (jobTimeUp_)
    SetErrorMessage("426 The job did not end within " + IntToStr(jobLimitMs_ / 1000) + " seconds");
  else if (overTime)
    SetErrorMessage("426 The transfer did not end within " + IntToStr(MaxTransferMs / 1000) + " seconds");
  else
    SetErrorMessage("426 Timeout");
  SetReplyCode(426);
  return false;
}

bool TFtpClient::Progress() {
  const bool abort = TCustomFtpClient::Progress();
  MoveDeadline();
  return abort;
}

void TFtpClient::Terminate() {
  // Set before the post, so the wait it wakes finds the flag.
  terminated_ = true;
  if (EventLoop* loop = Loop()) loop->Post([] {});  // wakes a wait now
}

bool TFtpClient::ConnectSync() {
  return SyncRequest([this] { ConnectAsync(); });
}

bool TFtpClient::CwdSync() {
  return SyncRequest([this] { Cwd(); });
}

// Binary is set before the request starts and keeps its new value even if the request fails.
bool TFtpClient::TypeBinarySync() {
  Binary = true;
  return SyncRequest([this] { TypeSet(); });
}

bool TFtpClient::TypeAsciiSync() {
  Binary = false;
  return SyncRequest([this] { TypeSet(); });
}

bool TFtpClient::GetSync() {
  return SyncRequest([this] { GetAsync(); });
}

bool TFtpClient::PutSync() {
  return SyncRequest([this] { PutAsync(); });
}

bool TFtpClient::QuitSync() {
  return SyncRequest([this] { Quit(); });
}

bool TFtpClient::AbortSync() {
  return SyncRequest([this] { Abort(); });
}

}  // namespace qv
