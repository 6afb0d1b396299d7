#include "net/ftp_sync_client.h"

#include <thread>

#include "core/clock.h"
#include "platform/service/event_loop.h"

namespace qv {

TFtpClient::TFtpClient() = default;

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

bool TFtpClient::WaitUntilReady() {
  deadline_ = CurrentClock().TickMs() + static_cast<std::int64_t>(Timeout) * 1000;
  for (;;) {
    const TFtpState state = State();
    if (state == TFtpState::Ready || state == TFtpState::StepReady) return RequestError() == 0;
    PumpMessages();
    if (terminated_) break;
    if (Timeout > 0 && CurrentClock().TickMs() > deadline_) break;
  }
  Abort();
  SetErrorMessage("426 Timeout");
  SetReplyCode(426);
  return false;
}

bool TFtpClient::Progress() {
  const bool abort = TCustomFtpClient::Progress();
  if (Timeout > 0) deadline_ = CurrentClock().TickMs() + static_cast<std::int64_t>(Timeout) * 1000;
  return abort;
}

void TFtpClient::Terminate() {
  terminated_ = true;
  if (EventLoop* loop = Loop()) loop->Post([] {});  // wakes a wait now
}

bool TFtpClient::ConnectSync() {
  return SyncRequest([this] { ConnectAsync(); });
}

bool TFtpClient::CwdSync() {
  return SyncRequest([this] { Cwd(); });
}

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
