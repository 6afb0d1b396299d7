/*
 * Gives a non-blocking Linux socket the event behaviour of Winsock. The event loop reports
 * readiness to OnReady, which posts FD_ events to the socket's hidden window; Dispatch takes them
 * from there to the Handle methods, and these call the owner's On handlers. Outgoing bytes pass
 * through a queue that TryToSend empties as the system takes them. A handler may close or free the
 * socket, so BusyGuard holds back the deletion and code that has called a handler looks at
 * destroying_ before it goes on.
 */
#include "net/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/clock.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/service/event_loop.h"

namespace qv {

namespace {

// Shared by all sockets and incremented before use, so the first look-up is number 1 and 0 is left
// to mean "no look-up" in dnsTask_.
std::atomic<std::uint64_t> g_nextLookupTask{0};
constexpr int kOn = 1;

// Send failures that mean the connection is gone: reported as a close, not raised.
bool IsConnectionLost(int code) {
  return code == WSAEINVAL || code == WSAENOTSOCK || code == WSAECONNABORTED || code == WSAECONNRESET ||
         code == WSAENOTCONN;
}

// Connect outcomes Linux may report at once where Winsock reports them later,
// with the connect event.
bool IsConnectOutcome(int code) {
  return code == WSAECONNREFUSED || code == WSAETIMEDOUT || code == 10051 || code == 10065 ||
         code == WSAECONNRESET || code == 10050 || code == 10064;
}

}  // namespace

// Accept asks this to decide whether the listener may be watched again at once.
bool IsResourceShortage(int code) { return code == WSAEMFILE || code == WSAENOBUFS; }

namespace {

// Reading SO_ERROR also clears it, so a pending error is handed out once. If the query itself
// fails, its errno stands in for the socket's error.
int SocketErrorOf(int fd) {
  int err = 0;
  socklen_t length = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
  return err;
}

}  // namespace

// Goes through Free instead of delete, so an owner that drops its pointer inside one of the
// socket's handlers does not destroy the object under the running call.
void TSocketDeleter::operator()(TCustomAsyncSocket* socket) const {
  if (socket) socket->Free();
}

// ---- TBuffer --------------------------------------------------------------------

TBuffer::TBuffer(int size) { SetSize(size); }

// Moves the unsent bytes to the front of a new area and makes that area no smaller than they are.
// With 100 bytes written and 60 removed, SetSize(10) gives an area of 40 bytes, readCount_ 0 and
// writeCount_ 40.
void TBuffer::SetSize(int size) {
  if (size <= 0) size = kDefaultSize;
  const int unsent = writeCount_ - readCount_;
  std::vector<char> area(static_cast<size_t>(std::max(size, unsent)));
  if (unsent > 0) std::memcpy(area.data(), data_.data() + readCount_, static_cast<size_t>(unsent));
  data_.swap(area);
  readCount_ = 0;
  writeCount_ = unsent;
}

// Takes what fits behind writeCount_ and returns that count, which may be short or 0;
// AppendToQueue opens another buffer for the rest. Room in front of readCount_ is not reused until
// Remove has drained the buffer.
int TBuffer::Write(const char* data, int count) {
  if (!data || count <= 0) return 0;
  const int n = std::min(Size() - writeCount_, count);
  if (n <= 0) return 0;
  std::memcpy(data_.data() + writeCount_, data, static_cast<size_t>(n));
  writeCount_ += n;
  return n;
}

// Looks without consuming: the bytes stay until Remove is told how many were sent, so a partial
// send carries on at the right byte.
const char* TBuffer::Peek(int& count) const {
  count = writeCount_ - readCount_;
  if (count <= 0) {
    count = 0;
    return nullptr;
  }
  return data_.data() + readCount_;
}

// The count is clamped to what is held. Draining the buffer sets both positions back to 0, which
// makes the whole area writable again.
int TBuffer::Remove(int count) {
  const int n = std::clamp(count, 0, writeCount_ - readCount_);
  readCount_ += n;
  if (readCount_ >= writeCount_) readCount_ = writeCount_ = 0;
  return n;
}

// ---- life --------------------------------------------------------------------------

TCustomAsyncSocket::BusyGuard::~BusyGuard() {
  // Guards nest, one for each entry into the socket. The outermost one to leave carries out a
  // deletion that Free put off, so nothing may touch the socket after it.
  if (--s_->busy_ == 0 && s_->freePending_) delete s_;
}

// WinsockAddSocket comes last: when the window cannot be made, the constructor throws before the
// socket is counted, and the destructor, which would take it off the count, does not run.
TCustomAsyncSocket::TCustomAsyncSocket() {
  if (!window_.Create([this](unsigned m, std::uintptr_t w, std::intptr_t l) { Dispatch(m, w, l); }))
    throw ESocketException("Cannot create a hidden window for TAsyncSocket");
  loop_ = window_.Loop();
  ResetToDefaults();
  WinsockAddSocket();
}

TCustomAsyncSocket::~TCustomAsyncSocket() {
  CloseHandleQuietly();
  window_.Destroy();
  WinsockRemoveSocket();
}

// Setting destroying_ first turns a second call into a no-op and makes Dispatch drop whatever
// still arrives. The handlers are emptied before the look-up and the connection are ended, so
// neither step calls back into the owner.
void TCustomAsyncSocket::Free() {
  if (destroying_) return;
  destroying_ = true;
  // Nothing of the owner runs any more: it is letting go of the socket.
  OnDataAvailable = nullptr;
  OnDataSent = nullptr;
  OnSendData = nullptr;
  OnSessionClosed = nullptr;
  OnSessionAvailable = nullptr;
  OnSessionConnected = nullptr;
  OnChangeState = nullptr;
  OnDnsLookupDone = nullptr;
  OnError = nullptr;
  OnBgException = nullptr;
  ClearHandlers();
  try {
    CancelDnsLookup();
  } catch (...) {
  }
  try {
    if (state_ != wsClosed) Close();
  } catch (...) {
  }
  CloseHandleQuietly();
  window_.Destroy();
  if (busy_ > 0) {
    // Set this late on purpose of order: the guard inside the Close call above may bring busy_
    // back to 0, and with freePending_ already set it would delete the socket in the middle of
    // this function.
    freePending_ = true;
  } else {
    delete this;
  }
}

void TCustomAsyncSocket::ClearHandlers() {}

// Takes the socket out of its pointer and leaves the freeing to a posted message, so the caller
// may be one of the socket's own handlers. Without a window no message could arrive, so the socket
// is freed at once.
void TCustomAsyncSocket::Release(TSocketPtr<TCustomAsyncSocket> socket) {
  TCustomAsyncSocket* s = socket.release();
  if (!s) return;
  if (!s->window_.Exists() || s->destroying_) {
    s->Free();
    return;
  }
  s->window_.Post(kMsgReleaseLater, 0, 0);
}

// ---- messages --------------------------------------------------------------------------

void TCustomAsyncSocket::Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // The guard keeps the object alive through the handlers, even when one of them frees it.
  // Exceptions from a handler end here and become a background exception instead of passing into
  // the message loop.
  if (destroying_) return;
  BusyGuard busy(*this);
  try {
    WndProc(message, wParam, lParam);
  } catch (const std::exception& e) {
    if (!destroying_) HandleBackgroundException(e);
  } catch (...) {
    if (!destroying_) HandleBackgroundException(Exception("unknown exception"));
  }
}

void TCustomAsyncSocket::WndProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case kMsgSocketEvent:
      HandleSocketEventMessage(wParam, lParam);
      break;
    // For both look-up replies wParam is the task number. The answer itself was put into
    // lookupAnswer_ by the call that StartLookup posted, just before it called Dispatch.
    case kMsgNameLookupReply:
      HandleLookupReply(false, wParam, lookupAnswer_);
      break;
    case kMsgAddressLookupReply:
      HandleLookupReply(true, wParam, lookupAnswer_);
      break;
    case kMsgCloseLater:
      Close();
      break;
    case kMsgReleaseLater:
      Free();
      break;
    // Thrown on the normal message path, so it reaches HandleBackgroundException just as an
    // exception from a handler would.
    case kMsgTestException:
      throw ESocketException("Test exception in socket");
    default:
      break;
  }
}

void TCustomAsyncSocket::PostWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  window_.Post(message, wParam, lParam);
}

void TCustomAsyncSocket::ProcessMessages() {
  if (loop_) loop_->Pump(0);
}

// The system reuses descriptor numbers, so the number alone cannot tell an old message from a new
// one. The generation goes into the upper 32 bits: descriptor 7 in generation 3 gives 0x300000007,
// and a message left from generation 2 no longer matches.
std::uintptr_t TCustomAsyncSocket::HandleParam() const {
  return (static_cast<std::uintptr_t>(generation_) << 32) | static_cast<std::uint32_t>(handle_);
}

// Packs the error into the upper 16 bits and the event bits into the lower 16, the layout
// HandleSocketEventMessage unpacks. Error 10054 travels as 0x2746 in the upper half. Both values
// must fit 16 bits to come back whole.
void TCustomAsyncSocket::PostEvent(int events, int error) {
  window_.Post(kMsgSocketEvent, HandleParam(), static_cast<std::intptr_t>(((error & 0xFFFF) << 16) | (events & 0xFFFF)));
}

void TCustomAsyncSocket::HandleSocketEventMessage(std::uintptr_t wParam, std::intptr_t lParam) {
  // A message of an earlier descriptor, or one that arrives while paused, is dropped.
  if (handle_ == kInvalidSocket || wParam != HandleParam() || paused_) return;
  const int events = static_cast<int>(lParam & 0xFFFF);
  const int error = static_cast<int>((lParam >> 16) & 0xFFFF);
  // Connect is handled first and close last, so a message carrying several events reads as a
  // connection's life would. After each step a freed socket ends the walk: the object still exists
  // under Dispatch's guard, but its remaining events are void.
  if (events & FD_CONNECT) {
    HandleConnectEvent(error);
    if (destroying_) return;
  }
  if (events & FD_READ) {
    HandleReadEvent(error);
    if (destroying_) return;
  }
  if (events & FD_WRITE) {
    HandleWriteEvent(error);
    if (destroying_) return;
  }
  if (events & FD_ACCEPT) {
    HandleAcceptEvent(error);
    if (destroying_) return;
  }
  if (events & FD_CLOSE) HandleCloseEvent(error);
}

// ---- readiness into Winsock events ---------------------------------------------------------

std::uint32_t TCustomAsyncSocket::Interest() const {
  // Works out from the flags what the loop should watch for. Any change of these flags takes
  // effect in the loop when Rearm is called.
  if (paused_ || handle_ == kInvalidSocket || selectMask_ == 0) return 0;
  // A non-blocking connect shows its outcome, good or bad, by the descriptor becoming writable, so
  // nothing else is watched until then.
  if (connectPending_) return EventLoop::kWritable;
  std::uint32_t interest = 0;
  if (state_ == wsListening && socketType_ == 1) {
    if (acceptEnabled_ && (selectMask_ & FD_ACCEPT)) interest |= EventLoop::kReadable;
    return interest;
  }
  if (closeSeen_) return 0;
  // readEnabled_ goes off when FD_READ is posted and on again when the owner reads. That gives one
  // event per read, where unread data would otherwise make the descriptor ready over and over.
  if (readEnabled_ && (selectMask_ & FD_READ)) interest |= EventLoop::kReadable;
  // Writability is asked for after a send that the system did not take whole. An idle connection
  // is writable nearly all the time and would keep waking the loop.
  if (writeWanted_ && (selectMask_ & FD_WRITE)) interest |= EventLoop::kWritable;
  if (socketType_ == 1 && (selectMask_ & FD_CLOSE)) interest |= EventLoop::kHangUp;
  return interest;
}

void TCustomAsyncSocket::StartEvents(int mask) {
  selectMask_ = mask;
  if (!loop_ || handle_ == kInvalidSocket) return;
  loop_->Watch(handle_, Interest(), [this](int fd, std::uint32_t ready) { OnReady(fd, ready); });
  watching_ = true;
}

// Has to run while the descriptor is still open and handle_ still holds it, because the loop knows
// the watch by that number. CloseHandleQuietly, DoClose and Dup all stop the events before
// closing.
void TCustomAsyncSocket::StopEvents() {
  if (watching_ && loop_ && handle_ != kInvalidSocket) loop_->Unwatch(handle_);
  watching_ = false;
}

void TCustomAsyncSocket::Rearm() {
  if (watching_ && loop_ && handle_ != kInvalidSocket) loop_->Rearm(handle_, Interest());
}

void TCustomAsyncSocket::EnableRead() {
  if (readEnabled_) return;
  readEnabled_ = true;
  Rearm();
}

// Runs inside the loop's readiness dispatch: it only posts events, in
// Winsock's order, and re-arms what is still wanted.
void TCustomAsyncSocket::OnReady(int fd, std::uint32_t ready) {
  // Readiness for an earlier descriptor is ignored, as is any that comes while the socket is
  // paused or being freed.
  if (fd != handle_ || destroying_ || paused_) return;
  try {
    if (connectPending_) {
      // The pending error tells how the connect went. With no error the peer's name is asked for
      // too: if there is none, the connection is not up yet and the wait goes on.
      const int err = SocketErrorOf(handle_);
      if (err == 0) {
        sockaddr_in peer{};
        if (WsGetPeerName(handle_, &peer) != 0) {  // not connected yet
          Rearm();
          return;
        }
      }
      connectPending_ = false;
      PostEvent(FD_CONNECT, ErrnoToWsa(err));
      if (err == 0) Rearm();
      return;
    }
    if (state_ == wsListening && socketType_ == 1) {
      if ((ready & EventLoop::kReadable) && acceptEnabled_) {
        // Stays off until Accept or Resume turns it on, so one FD_ACCEPT is outstanding at a time
        // however many connections wait.
        acceptEnabled_ = false;
        PostEvent(FD_ACCEPT, 0);
      }
      Rearm();
      return;
    }
    // Datagram and raw sockets have no end of stream, so no FD_CLOSE arises here. A pending error
    // is read to clear it and is not passed on.
    if (socketType_ != 1) {
      if (ready & EventLoop::kError) SocketErrorOf(handle_);  // reading it clears it
      if ((ready & EventLoop::kReadable) && readEnabled_) {
        readEnabled_ = false;
        PostEvent(FD_READ, 0);
      }
      if ((ready & EventLoop::kWritable) && writeWanted_) {
        writeWanted_ = false;
        PostEvent(FD_WRITE, 0);
      }
      Rearm();
      return;
    }
    bool ended = (ready & (EventLoop::kHangUp | EventLoop::kError)) != 0;
    if ((ready & EventLoop::kReadable) && readEnabled_ && !closeSeen_) {
      // A readable descriptor with no bytes waiting may mean that the peer has ended. The one-byte
      // peek below settles it without consuming anything: 0 is an orderly end, a failure other
      // than "would block" is a broken connection.
      const int waiting = WsBytesWaiting(handle_);
      if (waiting > 0) {
        readEnabled_ = false;
        PostEvent(FD_READ, 0);
      } else if (waiting == 0 && !ended) {
        char probe;
        ssize_t n = ::recv(handle_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ended = true;
      }
    }
    if ((ready & EventLoop::kWritable) && writeWanted_) {
      writeWanted_ = false;
      PostEvent(FD_WRITE, 0);
    }
    // When data and the end show up together, FD_READ has already been posted and comes first.
    // closeSeen_ then keeps a second FD_CLOSE from being posted for this descriptor.
    if (ended && !closeSeen_) {
      closeSeen_ = true;
      PostEvent(FD_CLOSE, ErrnoToWsa(SocketErrorOf(handle_)));
      return;  // the close event ends the connection; nothing more to watch
    }
    Rearm();
  } catch (...) {
    // Nothing may leave the loop's readiness dispatch.
  }
}

// ---- event handling ------------------------------------------------------------------------

void TCustomAsyncSocket::HandleConnectEvent(int error) {
  // A read event handled earlier may have announced the connection already; see HandleReadEvent. A
  // failed connect also passes through wsConnected: the owner gets OnSessionConnected with the
  // error, and the socket closes after it. A handler therefore has to look at the error before
  // using the connection.
  if (state_ == wsConnected) return;
  SetState(wsConnected);
  if (destroying_) return;
  TriggerLayerConnected(error);
  if (destroying_) return;
  if (error != 0 && state_ != wsClosed) Close();
}

void TCustomAsyncSocket::HandleReadEvent(int error) {
  // Data can be handled before the connect event. The connection is then announced here first, so
  // the owner hears of it before any data, and the later connect event finds wsConnected and does
  // nothing.
  if (state_ != wsConnected) {
    SetState(wsConnected);
    if (destroying_) return;
    TriggerLayerConnected(error);
    if (destroying_) return;
  }
  // The handlers just called may have closed the socket.
  if (handle_ == kInvalidSocket) return;
  ReceiveLoop(error, ComponentOptions);
}

void TCustomAsyncSocket::HandleWriteEvent(int error) {
  // Sends what the queue holds; OnDataSent follows when all of it is gone. Send posts FD_WRITE to
  // arrive here even if its bytes left at once.
  TryToSend();
  if (destroying_) return;
  if (allSent_) TriggerDataSent(error);
}

void TCustomAsyncSocket::HandleAcceptEvent(int error) { TriggerSessionAvailable(error); }

void TCustomAsyncSocket::HandleCloseEvent(int error) {
  // While connecting, the outcome is left to the connect event.
  if (state_ == wsConnecting) return;
  // All data still waiting is offered before the close.
  ReceiveLoop(error, ComponentOptions & ~wsoNoReceiveLoop);
  if (destroying_) return;
  if (!closeReported_) {
    // Set before the handler runs, so the Close below, or one made by the handler, does not report
    // the same end twice.
    closeReported_ = true;
    TriggerSessionClosed(error);
    if (destroying_) return;
  }
  if (state_ != wsClosed) Close();
}

void TCustomAsyncSocket::ReceiveLoop(int error, TAsyncSocketOptions options) {
  // After a close nothing more can arrive, so all that waits is offered; a
  // live peer gets a bounded share of the thread per event.
  const bool bounded = !closeSeen_;
  // Each pass calls the handler once, then decides whether another call is worth making.
  // lastError_ starts at 0 in each pass, so an error seen afterwards belongs to that pass.
  for (int pass = 1;; ++pass) {
    lastError_ = 0;
    const std::uint64_t before = readProgress_;
    const bool handled = TriggerDataAvailable(error);
    if (destroying_) return;
    // With no handler set, up to 1024 bytes are read and thrown away; left in place they would
    // keep the socket from making progress.
    if (!handled) {
      char scrap[1024];
      int n = Receive(scrap, sizeof scrap);
      if (n < 0 && lastError_ == WSAEWOULDBLOCK) {
        lastError_ = 0;
        return;
      }
    }
    if (options & wsoNoReceiveLoop) return;
    if (lastError_ != 0) {
      if (lastError_ == -1) lastError_ = 0;  // a handler's way to stop the loop without an error
      return;
    }
    // A pass that read nothing ends the loop: a handler that cannot take more
    // must not spin the thread.
    if (handle_ == kInvalidSocket || readProgress_ == before) return;
    // Nothing waits, or the question failed: the next data brings its own event.
    if (WaitingBytes() <= 0) return;
    if (bounded && pass >= kMaxReadsPerEvent) {
      // The rest comes with a read event of its own, after the loop's other work.
      readEnabled_ = false;
      // Reading is off again here although the handler's Receive had turned it on, so OnReady does
      // not add a second FD_READ to the one posted next.
      Rearm();
      PostEvent(FD_READ, 0);
      return;
    }
  }
}

// ---- triggers -------------------------------------------------------------------------------

bool TCustomAsyncSocket::TriggerDataAvailable(int error) {
  // False tells ReceiveLoop that nobody took the data and that it must discard some itself.
  if (!OnDataAvailable) return false;
  OnDataAvailable(*this, error);
  return true;
}

void TCustomAsyncSocket::TriggerSessionAvailable(int error) {
  if (OnSessionAvailable) OnSessionAvailable(*this, error);
}

void TCustomAsyncSocket::TriggerLayerConnected(int error) { TriggerSessionConnected(error); }

void TCustomAsyncSocket::TriggerSessionConnected(int error) {
  if (OnSessionConnected) OnSessionConnected(*this, error);
}

void TCustomAsyncSocket::TriggerSessionClosed(int error) {
  if (OnSessionClosed) OnSessionClosed(*this, error);
}

void TCustomAsyncSocket::TriggerDataSent(int error) {
  if (OnDataSent) OnDataSent(*this, error);
}

void TCustomAsyncSocket::TriggerChangeState(TSocketState oldState, TSocketState newState) {
  if (OnChangeState) OnChangeState(*this, oldState, newState);
}

void TCustomAsyncSocket::TriggerDnsLookupDone(int error) {
  if (OnDnsLookupDone) OnDnsLookupDone(*this, error);
}

void TCustomAsyncSocket::TriggerSendData(int bytes) {
  if (OnSendData) OnSendData(*this, bytes);
}

// The new state is stored before the handler runs, so the handler sees it. Setting the current
// state again is silent. The handler may close or free the socket, which is why callers check
// destroying_ afterwards.
void TCustomAsyncSocket::SetState(TSocketState state) {
  if (state == state_) return;
  const TSocketState old = state_;
  state_ = state;
  TriggerChangeState(old, state);
}

// ---- errors ------------------------------------------------------------------------------------

void TCustomAsyncSocket::RaiseError(const std::string& message) {
  // With OnError set this returns normally and the message is not passed on; without it, it
  // throws. Callers must therefore return by themselves after raising an error.
  if (OnError) {
    OnError(*this);
    return;
  }
  throw ESocketException(message);
}

// The code is fetched first, since closing the descriptor or running a handler may replace it. A
// reset or missing connection also closes the descriptor, reports the end once with that code and
// moves to wsClosed; other codes leave the state alone. lastError_ is set last, so the code
// outlives whatever the handlers did.
void TCustomAsyncSocket::ReportSocketError(const std::string& function) {
  const int code = WSAGetLastError();
  if (code == WSAECONNRESET || code == WSAENOTCONN) {
    CloseHandleQuietly();
    if (state_ != wsClosed) {
      if (!closeReported_) {
        closeReported_ = true;
        TriggerSessionClosed(code);
        if (destroying_) return;
      }
      SetState(wsClosed);
      if (destroying_) return;
    }
  }
  lastError_ = code;
  RaiseError("Error " + IntToStr(code) + " in function " + function + "\r\n" + SocketErrorText(code));
}

// The connection is aborted unless the owner's handler clears canClose. Exceptions from that
// handler or from the abort are swallowed, because Dispatch calls this while it is already dealing
// with one.
void TCustomAsyncSocket::HandleBackgroundException(const std::exception& e) {
  bool canClose = true;
  if (OnBgException) {
    try {
      OnBgException(*this, e, canClose);
    } catch (...) {
    }
  }
  if (canClose && !destroying_) {
    try {
      Abort();
    } catch (...) {
    }
  }
}

// ---- properties ---------------------------------------------------------------------------

void TCustomAsyncSocket::AssignLookedUp(const char* name, const std::string& value, std::string& field,
                                        bool& resolved, bool& assigned) {
  // Equal text counts as no change just while it is still assigned. ResetToDefaults clears the
  // flag at a close but keeps the text, so giving the same address again for the next connection
  // has to go through.
  if (assigned && value == field) return;
  if (state_ != wsClosed) {
    RaiseError(std::string("Cannot change ") + name + " if not closed");
    return;
  }
  // Text that is blank after trimming counts as not assigned, and Connect and Listen then refuse
  // to start.
  field = Trim(value);
  resolved = false;
  assigned = !field.empty();
}

void TCustomAsyncSocket::SetAddr(const std::string& value) {
  AssignLookedUp("Addr", value, addr_, addrResolved_, addrAssigned_);
}

void TCustomAsyncSocket::SetPort(const std::string& value) {
  AssignLookedUp("Port", value, port_, portResolved_, portAssigned_);
}

void TCustomAsyncSocket::SetProto(const std::string& value) {
  AssignLookedUp("Proto", value, proto_, protoResolved_, protoAssigned_);
}

void TCustomAsyncSocket::SetLocalAddr(const std::string& value) {
  if (state_ != wsClosed) {
    RaiseError("Cannot change LocalAddr if not closed");
    return;
  }
  localAddr_ = value.empty() ? "0.0.0.0" : value;
}

void TCustomAsyncSocket::SetLocalPort(const std::string& value) {
  if (state_ != wsClosed) {
    RaiseError("Cannot change LocalPort if not closed");
    return;
  }
  localPort_ = value;
  localPortResolved_ = false;
}

void TCustomAsyncSocket::SetReqVerLow(std::uint8_t value) {
  if (!SetWinsockReqVerLow(value)) RaiseError("SetReqVerLow: WinSock version can't be changed now");
}

void TCustomAsyncSocket::SetReqVerHigh(std::uint8_t value) {
  if (!SetWinsockReqVerHigh(value)) RaiseError("SetReqVerHigh: WinSock version can't be changed now");
}

TSocketSendFlags TCustomAsyncSocket::GetSendFlags() const {
  return sendFlags_ == wsSendUrgent ? wsSendUrgent : wsSendNormal;
}

void TCustomAsyncSocket::SetSendFlags(int flags) {
  if (flags != wsSendNormal && flags != wsSendUrgent) {
    RaiseError("Invalid SendFlags");
    return;
  }
  sendFlags_ = flags;
}

// Runs in the constructor and after a close. Address and port count as unassigned afterwards and
// must be set again before the next Connect or Listen, while the protocol goes back to TCP. The
// state is written directly, without OnChangeState. lastError_ is not touched, so the reason of a
// failure can still be read after the close.
void TCustomAsyncSocket::ResetToDefaults() {
  CloseHandleQuietly();
  sin_ = sockaddr_in{};
  sin_.sin_family = AF_INET;
  addrAssigned_ = portAssigned_ = false;
  addrResolved_ = portResolved_ = protoResolved_ = localPortResolved_ = false;
  proto_ = "tcp";
  protoAssigned_ = true;
  protoNumber_ = IPPROTO_TCP;
  socketType_ = 1;
  localPort_ = "0";
  localPortNumber_ = 0;
  localAddr_ = "0.0.0.0";
  LingerOnOff = wsLingerOn;
  LingerTimeout = 0;
  selectMask_ = 0;
  state_ = wsClosed;
  allSent_ = true;
  paused_ = false;
  readCount_ = 0;
  closeReported_ = false;
  connectPending_ = false;
  readEnabled_ = acceptEnabled_ = true;
  writeWanted_ = closeSeen_ = sendShutDown_ = false;
}

// ---- connecting --------------------------------------------------------------------------------

bool TCustomAsyncSocket::SetOption(int level, int name, int value, const char* failure) {
  if (WsSetSockOpt(handle_, level, name, &value, sizeof value) == 0) return true;
  ReportSocketError(failure);
  return false;
}

void TCustomAsyncSocket::Connect() {
  BusyGuard busy(*this);
  // Port, address and protocol have to be assigned first; each missing one is reported by name,
  // before any descriptor is made.
  if (handle_ != kInvalidSocket && state_ != wsClosed) {
    RaiseError("Connect: Socket already in use");
    return;
  }
  if (!portAssigned_) {
    RaiseError("Connect: No Port Specified");
    return;
  }
  if (!addrAssigned_) {
    RaiseError("Connect: No IP Address Specified");
    return;
  }
  if (!protoAssigned_) {
    RaiseError("Connect: No Protocol Specified");
    return;
  }
  try {
    if (!protoResolved_) {
      protoNumber_ = SocketResolveProto(proto_);
      // socketType_ is 1 for a stream, 2 for datagrams and 3 for a raw socket; the rest of the
      // class branches on these numbers. Here any protocol other than TCP and UDP is raw.
      socketType_ = protoNumber_ == IPPROTO_TCP ? 1 : protoNumber_ == IPPROTO_UDP ? 2 : 3;
      protoResolved_ = true;
    }
    if (!portResolved_) {
      sin_.sin_port = htons(static_cast<std::uint16_t>(SocketResolvePort(port_, proto_)));
      portResolved_ = true;
    }
    if (!localPortResolved_) {
      localPortNumber_ = SocketResolvePort(localPort_, proto_);
      localPortResolved_ = true;
    }
    if (!addrResolved_) {
      sin_.sin_addr.s_addr = SocketResolveHost(addr_);
      addrResolved_ = true;
    }
  } catch (const std::exception& e) {
    RaiseError(std::string("connect: ") + e.what());
    return;
  }
  DropSendQueue();
  CloseHandleQuietly();  // a descriptor left by an attempt that failed half-way
  const int type = socketType_ == 1 ? SOCK_STREAM : socketType_ == 2 ? SOCK_DGRAM : SOCK_RAW;
  handle_ = WsSocket(AF_INET, type, protoNumber_);
  if (handle_ == kInvalidSocket) {
    ReportSocketError("Connect (socket)");
    return;
  }
  // A new generation makes messages still queued for the previous descriptor fail the comparison
  // in HandleSocketEventMessage.
  ++generation_;
  connectPending_ = false;
  readEnabled_ = acceptEnabled_ = true;
  writeWanted_ = closeSeen_ = sendShutDown_ = false;
  socklen_t length = sizeof sndBufSize_;
  if (WsGetSockOpt(handle_, SOL_SOCKET, SO_SNDBUF, &sndBufSize_, &length) != 0) {
    ReportSocketError("getsockopt(SO_SNDBUF)");
    return;
  }
  SetState(wsOpened);
  if (destroying_) return;
  // The OnChangeState handler may have closed the socket or moved it on, and the steps below need
  // the descriptor opened above.
  if (state_ != wsOpened) {
    WSASetLastError(WSAEINVAL);
    ReportSocketError("Connect (Invalid operation in OnChangeState)");
    return;
  }
  // A datagram socket is bound even with local port 0, so BindSocket can record the port the
  // system picked.
  if (socketType_ == 2) {
    if (!BindSocket()) return;
    if (MultiCast) {
      if (MultiCastIpTTL != 1) {
        unsigned char ttl = static_cast<unsigned char>(MultiCastIpTTL);
        if (WsSetSockOpt(handle_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
          ReportSocketError("setsockopt(IP_MULTICAST_TTL)");
          return;
        }
      }
      if (localAddr_ != "0.0.0.0") {
        in_addr interface{};
        interface.s_addr = WsInetAddr(localAddr_);
        if (WsSetSockOpt(handle_, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0) {
          ReportSocketError("setsockopt(IP_MULTICAST_IF)");
          return;
        }
      }
    }
    // The system refuses to send to the broadcast address without this option.
    if (sin_.sin_addr.s_addr == INADDR_BROADCAST && !SetOption(SOL_SOCKET, SO_BROADCAST, 1, "setsockopt(SO_BROADCAST)"))
      return;
  } else {
    if (!SetOption(SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt(SO_REUSEADDR)")) return;
    if ((ComponentOptions & wsoTcpNoDelay) && socketType_ == 1 &&
        !SetOption(IPPROTO_TCP, TCP_NODELAY, 1, "setsockopt(IPPROTO_TCP, TCP_NODELAY)"))
      return;
    if (!ApplyLinger()) return;
    if (!SetOption(SOL_SOCKET, SO_KEEPALIVE, 1, "setsockopt(SO_KEEPALIVE)")) return;
    // Without a wanted local port or address no bind is made and the system picks both as it
    // connects.
    if ((localPortNumber_ != 0 || localAddr_ != "0.0.0.0") && !BindSocket()) return;
  }
  const int mask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
  // Without a handshake there is no connect event to wait for, so the socket is connected at once.
  // sin_ stays as the destination that SendChunk uses.
  if (socketType_ != 1) {
    StartEvents(mask);
    SetState(wsConnected);
    if (destroying_) return;
    TriggerLayerConnected(0);
    return;
  }
  const int rc = WsConnect(handle_, sin_);
  const int code = rc == 0 ? 0 : WSAGetLastError();
  // A connect that succeeds at once takes the same way as one still pending: the owner hears of it
  // from the message loop and not from inside Connect.
  if (rc == 0 || code == WSAEWOULDBLOCK) {
    // Has to be set before StartEvents, which asks Interest what to watch and should get
    // writability alone.
    connectPending_ = true;
    StartEvents(mask);
    SetState(wsConnecting);
    return;
  }
  if (IsConnectOutcome(code)) {
    // Winsock reports this outcome later, with the connect event; so does the socket.
    selectMask_ = mask;
    SetState(wsConnecting);
    if (destroying_) return;
    PostEvent(FD_CONNECT, code);
    return;
  }
  lastError_ = code;
  WSASetLastError(code);
  ReportSocketError("Connect");
}

// Returns false after reporting a failure. On success the port is read back, so a request for port
// 0 leaves the number the system chose in localPortNumber_ and localPort_.
bool TCustomAsyncSocket::BindSocket() {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(localPortNumber_));
  try {
    local.sin_addr.s_addr = SocketResolveHost(localAddr_);
  } catch (const std::exception& e) {
    RaiseError(e.what());
    return false;
  }
  if (WsBind(handle_, local) != 0) {
    lastError_ = WSAGetLastError();
    RaiseError(Format("winsock.bind failed, error #%d", lastError_));
    return false;
  }
  sockaddr_in actual{};
  if (WsGetSockName(handle_, &actual) != 0) {
    lastError_ = WSAGetLastError();
    RaiseError(Format("winsock.getsockname failed, error #%d", lastError_));
    return false;
  }
  localPortNumber_ = ntohs(actual.sin_port);
  localPort_ = IntToStr(localPortNumber_);
  return true;
}

bool TCustomAsyncSocket::ApplyLinger() {
  // wsLingerNoSet leaves the descriptor with the system's own setting.
  if (LingerOnOff == wsLingerNoSet) return true;
  if (handle_ == kInvalidSocket) {
    RaiseError("Cannot set linger option at this time");
    return false;
  }
  linger value{};
  value.l_onoff = LingerOnOff == wsLingerOn ? 1 : 0;
  value.l_linger = LingerTimeout;
  // A linger time would make close block the thread here; the system finishes
  // such a graceful close in the background instead.
  if (value.l_onoff && value.l_linger > 0) value.l_onoff = value.l_linger = 0;
  // A wish for linger on with 30 seconds arrives here as off with 0; on with 0 arrives unchanged.
  if (WsSetSockOpt(handle_, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) {
    ReportSocketError("setsockopt(SO_LINGER)");
    return false;
  }
  return true;
}

// ---- listening -----------------------------------------------------------------------------------

void TCustomAsyncSocket::Listen() {
  BusyGuard busy(*this);
  // Each missing setting is reported as WSAEINVAL, before a descriptor exists.
  if (!portAssigned_) {
    WSASetLastError(WSAEINVAL);
    ReportSocketError("listen: port not assigned");
    return;
  }
  if (!protoAssigned_) {
    WSASetLastError(WSAEINVAL);
    ReportSocketError("listen: protocol not assigned");
    return;
  }
  if (!addrAssigned_) {
    WSASetLastError(WSAEINVAL);
    ReportSocketError("listen: address not assigned");
    return;
  }
  try {
    // The "raw_" prefix selects a raw socket. Unlike in Connect, a protocol that is neither UDP
    // nor marked with the prefix listens as a stream.
    if (StartsText("raw_", proto_)) {
      socketType_ = 3;
      protoNumber_ = SocketResolveProto(Copy(proto_, 5, 10));
    } else {
      protoNumber_ = SocketResolveProto(proto_);
      socketType_ = SameText(proto_, "udp") || protoNumber_ == IPPROTO_UDP ? 2 : 1;
    }
    protoResolved_ = true;
    sin_.sin_port = htons(static_cast<std::uint16_t>(SocketResolvePort(port_, proto_)));
    portResolved_ = true;
    sin_.sin_addr.s_addr = SocketResolveHost(addr_);
    addrResolved_ = true;
  } catch (const std::exception& e) {
    RaiseError(std::string("listen: ") + e.what());
    return;
  }
  DropSendQueue();
  CloseHandleQuietly();
  const int type = socketType_ == 1 ? SOCK_STREAM : socketType_ == 2 ? SOCK_DGRAM : SOCK_RAW;
  handle_ = WsSocket(AF_INET, type, socketType_ == 1 ? IPPROTO_TCP : protoNumber_);
  if (handle_ == kInvalidSocket) {
    ReportSocketError("socket");
    return;
  }
  ++generation_;
  connectPending_ = false;
  readEnabled_ = acceptEnabled_ = true;
  writeWanted_ = closeSeen_ = sendShutDown_ = false;
  // A listener must reopen at once after a close; stream listeners reuse the address.
  if ((socketType_ == 1 || ReuseAddr) && WsSetSockOpt(handle_, SOL_SOCKET, SO_REUSEADDR, &kOn, sizeof kOn) != 0) {
    // Closing the descriptor may overwrite the last error, so the code is kept and put back for
    // ReportSocketError. The bind below does the same.
    const int code = WSAGetLastError();
    CloseHandleQuietly();
    WSASetLastError(code);
    ReportSocketError("setsockopt(SO_REUSEADDR)");
    return;
  }
  if (WsBind(handle_, sin_) != 0) {
    const int code = WSAGetLastError();
    CloseHandleQuietly();
    WSASetLastError(code);
    ReportSocketError("Bind");
    return;
  }
  SetState(wsBound);
  if (destroying_) return;
  const int mask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
  if (socketType_ == 1) {
    if (WsListen(handle_, ListenBacklog) != 0) {
      ReportSocketError("Listen");
      return;
    }
    StartEvents(mask);
    SetState(wsListening);
    return;
  }
  if (socketType_ == 2 && MultiCast) {
    ip_mreq group{};
    group.imr_multiaddr.s_addr = WsInetAddr(MultiCastAddrStr);
    // The group is joined on the interface of the address the socket is bound to.
    group.imr_interface.s_addr = sin_.sin_addr.s_addr;
    if (WsSetSockOpt(handle_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
      ReportSocketError("setsockopt(IP_ADD_MEMBERSHIP)");
      return;
    }
  }
  if (socketType_ == 3 && (ComponentOptions & wsoSIO_RCVALL)) {
    // No such switch on this system.
    CloseHandleQuietly();
    WSASetLastError(WSAEOPNOTSUPP);
    ReportSocketError("WSAIoctl(SIO_RCVALL)");
    return;
  }
  // Datagram and raw sockets have nothing to accept. They pass through wsListening to wsConnected
  // and are ready for data at once.
  StartEvents(mask);
  SetState(wsListening);
  if (destroying_) return;
  SetState(wsConnected);
  if (destroying_) return;
  TriggerLayerConnected(0);
}

// Returns a descriptor that now belongs to the caller, usually to be handed to another socket's
// Dup, or kInvalidSocket after reporting the failure.
int TCustomAsyncSocket::Accept() {
  BusyGuard busy(*this);
  if (state_ != wsListening) {
    WSASetLastError(WSAEINVAL);
    ReportSocketError("not a listening socket");
    return kInvalidSocket;
  }
  const int fd = WsAccept(handle_, &sin_);
  // Read at once, since Rearm may change the last error. It has meaning just when fd is invalid.
  const int code = WSAGetLastError();
  // Short of descriptors or memory the connection stays pending and the
  // listener ready: watching it now would only spin. Resume turns it on again.
  if (fd != kInvalidSocket || !IsResourceShortage(code)) {
    // Also done after failures that concern a single connection, so the next one waiting is still
    // announced.
    acceptEnabled_ = true;
    Rearm();
  }
  if (fd == kInvalidSocket) {
    WSASetLastError(code);
    ReportSocketError("Accept");
    return kInvalidSocket;
  }
  lastAcceptHandle_ = fd;
  return fd;
}

// Despite the name no copy is made: the socket takes over the given descriptor and closes it
// later. When it returns before handle_ is assigned, the descriptor still belongs to the caller.
void TCustomAsyncSocket::Dup(int handle) {
  BusyGuard busy(*this);
  if (handle == 0 || handle == kInvalidSocket) {
    WSASetLastError(WSAEINVAL);
    ReportSocketError("Dup");
    return;
  }
  // A connection held so far is closed first. The owner sees its end as a change of state, without
  // OnSessionClosed.
  if (state_ != wsClosed) {
    StopEvents();
    const int rc = WsCloseSocket(handle_);
    handle_ = kInvalidSocket;
    if (rc != 0) {
      ReportSocketError("Dup (closesocket)");
      return;
    }
    SetState(wsClosed);
    if (destroying_) return;
  } else {
    CloseHandleQuietly();
  }
  // An accepted or foreign descriptor may still be blocking, and a read or write on it could then
  // hold up the loop's thread.
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
  handle_ = handle;
  ++generation_;
  connectPending_ = false;
  readEnabled_ = acceptEnabled_ = true;
  writeWanted_ = closeSeen_ = sendShutDown_ = false;
  closeReported_ = false;
  socklen_t length = sizeof sndBufSize_;
  if (WsGetSockOpt(handle_, SOL_SOCKET, SO_SNDBUF, &sndBufSize_, &length) != 0) {
    ReportSocketError("getsockopt(SO_SNDBUF)");
    return;
  }
  if (!ApplyLinger()) return;
  StartEvents(FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
  // OnSessionConnected is not raised for a descriptor taken over; the change of state is what the
  // owner sees.
  SetState(wsConnected);
}

// ---- closing -------------------------------------------------------------------------------------

void TCustomAsyncSocket::CloseHandleQuietly() {
  // Leaves state_ alone and calls no handler, which lets the constructor, the destructor and error
  // paths use it. DoClose is the variant that tells the owner.
  if (handle_ == kInvalidSocket) return;
  StopEvents();
  WsCloseSocket(handle_);
  handle_ = kInvalidSocket;
}

void TCustomAsyncSocket::Close() {
  BusyGuard busy(*this);
  DoClose(true, 0);
}

// Close comes here with shutdown set, AbortWithError without it. The error is what OnSessionClosed
// receives, provided the end has not been reported before.
void TCustomAsyncSocket::DoClose(bool shutdown, int error) {
  if (handle_ != kInvalidSocket) {
    // In this state the owner was not told of an open connection, so there is no end to report.
    if (state_ == wsClosed) {
      CloseHandleQuietly();  // a descriptor that never got under way
      return;
    }
    if (shutdown) {
      // Closes the sending side, which tells the peer that no more data follows.
      WsShutdown(handle_, 1);
      sendShutDown_ = true;
    }
    StopEvents();
    const int rc = WsCloseSocket(handle_);
    const int code = WSAGetLastError();
    // Cleared before any handler runs. A Close made from OnChangeState or OnSessionClosed then
    // finds neither a descriptor nor an open state and does nothing.
    handle_ = kInvalidSocket;
    if (rc != 0 && code != WSANOTINITIALISED) {
      ReportSocketError("Disconnect (closesocket)");
      return;
    }
    SetState(wsClosed);
    if (!destroying_ && !closeReported_) {
      closeReported_ = true;
      TriggerSessionClosed(error);
    }
    // A handler that connected again inside the close keeps its new connection.
    if (handle_ == kInvalidSocket) {
      try {
        ResetToDefaults();
      } catch (...) {
      }
    }
  } else if (state_ != wsClosed) {
    // The descriptor is already gone and the state lags behind: it is set right and the settings
    // are reset, without OnSessionClosed.
    SetState(wsClosed);
    try {
      ResetToDefaults();
    } catch (...) {
    }
  }
}

// Posted instead of carried out, so the handler that asks for it can finish with the connection
// still open.
void TCustomAsyncSocket::CloseDelayed() { window_.Post(kMsgCloseLater, 0, 0); }

void TCustomAsyncSocket::Abort() { AbortWithError(0); }

void TCustomAsyncSocket::AbortWithError(int error) {
  BusyGuard busy(*this);
  // Cancelling reports WSAEINTR to OnDnsLookupDone, and that handler may free the socket; hence
  // the check that follows.
  CancelDnsLookup();
  if (destroying_) return;
  // Unsent bytes are given up here, and DoClose is called without the shutdown that Close makes.
  DropSendQueue();
  if (state_ == wsConnected && protoNumber_ == IPPROTO_TCP) {
    LingerOnOff = wsLingerOff;
    if (!ApplyLinger()) return;
  }
  DoClose(false, error);
}

void TCustomAsyncSocket::Shutdown(int how) {
  if (handle_ == kInvalidSocket) return;
  WsShutdown(handle_, how);
  // The value 0 ends receiving, 1 sending and 2 both. From 1 on, SendChunk can tell a broken pipe
  // of our own making from one caused by the peer.
  if (how >= 1) sendShutDown_ = true;
}

// Stops the readiness reports. Events already posted are dropped by HandleSocketEventMessage if
// they arrive before Resume.
void TCustomAsyncSocket::Pause() {
  paused_ = true;
  Rearm();
}

void TCustomAsyncSocket::Resume() {
  paused_ = false;
  // Asking for the notifications again reports what holds now.
  readEnabled_ = acceptEnabled_ = true;
  // A read or accept event dropped during the pause left its flag off, as does an Accept short of
  // descriptors or memory. Without setting both flags again no further event of that kind would
  // come.
  Rearm();
}

// ---- sending ---------------------------------------------------------------------------------------

void TCustomAsyncSocket::DropSendQueue() {
  sendQueue_.clear();
  queuedBytes_ = 0;
}

// Fills the last buffer before adding new ones, which keeps the bytes in order. If 4 bytes are
// free, a block of 10 puts 4 there and 6 into a new buffer.
void TCustomAsyncSocket::AppendToQueue(const char* data, int count) {
  if (!data || count <= 0) return;
  if (sendQueue_.empty()) sendQueue_.push_back(std::make_unique<TBuffer>(kChunkSize));
  int done = sendQueue_.back()->Write(data, count);
  while (done < count) {
    sendQueue_.push_back(std::make_unique<TBuffer>(kChunkSize));
    done += sendQueue_.back()->Write(data + done, count - done);
  }
  queuedBytes_ += count;
  allSent_ = false;
}

// Queues without sending; the bytes leave with the next Send or write event. Past kMaxQueuedBytes
// nothing of the block is taken and -1 is returned, with the reason in lastError_ and no call to
// OnError.
int TCustomAsyncSocket::QueueSendData(const void* data, int count) {
  if (!data || count <= 0) return 0;
  if (queuedBytes_ + count > kMaxQueuedBytes) {
    lastError_ = WSAENOBUFS;
    WSASetLastError(WSAENOBUFS);
    return -1;
  }
  AppendToQueue(static_cast<const char*>(data), count);
  return count;
}

// A result equal to count says that the bytes were queued, not that they have left. Called with no
// data it sends what QueueSendData has stored. It needs wsConnected; otherwise the failure goes
// through ReportSocketError, which also closes the descriptor for WSAENOTCONN.
int TCustomAsyncSocket::Send(const void* data, int count) {
  BusyGuard busy(*this);
  if (state_ != wsConnected) {
    WSASetLastError(WSAENOTCONN);
    ReportSocketError("Send");
    return -1;
  }
  // All or nothing: part of a block would leave the peer with a broken message.
  if (data && count > 0 && queuedBytes_ + count > kMaxQueuedBytes) {
    lastError_ = WSAENOBUFS;
    WSASetLastError(WSAENOBUFS);
    return -1;
  }
  allSent_ = false;
  if (data && count > 0) AppendToQueue(static_cast<const char*>(data), count);
  TryToSend();
  if (destroying_) return count > 0 ? count : 0;
  // OnDataSent follows from the message loop, never from inside Send.
  if (allSent_) PostEvent(FD_WRITE, 0);
  return count > 0 ? count : 0;
}

int TCustomAsyncSocket::SendText(const std::string& text) {
  if (text.empty()) return 0;
  return Send(text.data(), static_cast<int>(text.size()));
}

int TCustomAsyncSocket::SendChunk(const char* data, int count) {
  const int n = socketType_ == 1 ? WsSend(handle_, data, count, sendFlags_)
                                 : WsSendTo(handle_, data, count, sendFlags_, sin_);
  // A broken pipe after our own Shutdown is no lost connection. WSAESHUTDOWN is not among the
  // codes of IsConnectionLost, so TryToSend reports it as an error instead of closing.
  if (n < 0 && errno == EPIPE && sendShutDown_) WSASetLastError(WSAESHUTDOWN);
  return n;
}

// Sends from the front buffer until the queue is empty, the system takes no more or an error ends
// it. allSent_ becomes true just when nothing is left, and HandleWriteEvent and Send rely on that.
void TCustomAsyncSocket::TryToSend() {
  if (handle_ == kInvalidSocket) return;
  for (;;) {
    if (sendQueue_.empty()) {
      allSent_ = true;
      return;
    }
    int count = 0;
    const char* data = sendQueue_.front()->Peek(count);
    if (count > 0) {
      const int n = SendChunk(data, count);
      if (n > 0) {
        // Booked before the handler runs, which may send again.
        sendQueue_.front()->Remove(n);
        queuedBytes_ -= n;
        TriggerSendData(n);
        // The handler may have closed or freed the socket, and then the queue is no longer this
        // connection's.
        if (destroying_ || handle_ == kInvalidSocket) return;
        if (n < count) {  // the system took part: the rest waits for room
          writeWanted_ = true;
          Rearm();
          return;
        }
        continue;
      }
      if (n == 0) return;
      const int code = WSAGetLastError();
      // The system's buffer is full. The bytes stay at the front of the queue and the next
      // writable event takes up from them.
      if (code == WSAEWOULDBLOCK) {
        writeWanted_ = true;
        Rearm();
        return;
      }
      if (IsConnectionLost(code)) {
        // Keeps DoClose from reporting the end with error 0, so the call after Close is the one
        // report and carries the real code.
        closeReported_ = true;
        Close();
        if (destroying_) return;
        TriggerSessionClosed(code);
        return;
      }
      WSASetLastError(code);
      ReportSocketError("TryToSend failed");
      return;
    }
    // An emptied buffer is dropped if others follow. The last one stays and is filled again by
    // AppendToQueue, which saves an allocation for each small send.
    if (sendQueue_.size() > 1) {
      sendQueue_.pop_front();
      continue;
    }
    allSent_ = true;
    return;
  }
}

// Bypasses the queue: the block goes out now or not at all, and a failure is just the returned
// value. For a datagram sent whole, the posted FD_WRITE brings OnDataSent later from the message
// loop.
int TCustomAsyncSocket::SendTo(const sockaddr_in& to, const void* data, int count) {
  BusyGuard busy(*this);
  const int n = WsSendTo(handle_, data, count, sendFlags_, to);
  if (n > 0) {
    TriggerSendData(n);
    if (destroying_) return n;
    if (socketType_ != 1 && n == count) PostEvent(FD_WRITE, 0);
  }
  return n;
}

// ---- receiving ------------------------------------------------------------------------------------

int TCustomAsyncSocket::ReadSocket(void* buffer, int size, int flags) {
  if (handle_ == kInvalidSocket) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  const int n = WsRecv(handle_, buffer, size, flags);
  readFilled_ = n == size;
  // Progress for ReceiveLoop. Receive moves the counter a second time in CountRead, which does no
  // harm, since the loop compares it for any change and not by amount.
  if (n > 0) ++readProgress_;
  EnableRead();  // the owner read: the next read event may come
  return n;
}

// A result of 0, the end of the stream, is neither counted nor an error; ReceiveLoop stops on it
// because no progress was made.
int TCustomAsyncSocket::CountRead(int n) {
  if (n > 0) {
    readCount_ += n;
    ++readProgress_;
  } else if (n < 0) {
    lastError_ = WSAGetLastError();
  }
  return n;
}

int TCustomAsyncSocket::Receive(void* buffer, int size) {
  // A null buffer or a negative size becomes a read of 0 bytes. It still passes through ReadSocket
  // and so turns read events on again.
  if (!buffer || size < 0) size = 0;
  return CountRead(ReadSocket(buffer, size, 0));
}

std::string TCustomAsyncSocket::ReceiveText() {
  BusyGuard busy(*this);
  int count = GetRcvdCount();
  if (count < 0 || destroying_) return "";
  // With nothing known to be waiting, a read of 255 bytes is tried all the same: data may have
  // come since, and an end or error shows itself this way. If 5 bytes arrive, the text is cut to
  // 5. An error and the end of the stream both give an empty text.
  if (count == 0) count = 255;
  std::string text(static_cast<size_t>(count), '\0');
  const int n = Receive(text.data(), count);
  if (n <= 0) return "";
  text.resize(static_cast<size_t>(n));
  return text;
}

int TCustomAsyncSocket::ReceiveFrom(void* buffer, int size, sockaddr_in& from, socklen_t& fromLength) {
  if (handle_ == kInvalidSocket) {
    WSASetLastError(WSAENOTSOCK);
    lastError_ = WSAENOTSOCK;
    return -1;
  }
  const int n = WsRecvFrom(handle_, buffer, size, 0, &from, &fromLength);
  readFilled_ = n == size;
  EnableRead();
  return CountRead(n);
}

// A failure here goes through ReportSocketError and can reach OnError or throw. WaitingBytes
// answers the same question but just records the error, so ReceiveLoop can use it to stop quietly.
int TCustomAsyncSocket::GetRcvdCount() {
  if (handle_ == kInvalidSocket) {
    WSASetLastError(WSAENOTSOCK);
    ReportSocketError("ioctlSocket");
    return -1;
  }
  const int n = WsBytesWaiting(handle_);
  if (n < 0) {
    ReportSocketError("ioctlSocket");
    return -1;
  }
  return n;
}

int TCustomAsyncSocket::WaitingBytes() {
  if (handle_ == kInvalidSocket) return 0;
  const int n = WsBytesWaiting(handle_);
  if (n < 0) lastError_ = WSAGetLastError();
  return n;
}

// ---- addresses -----------------------------------------------------------------------------------

std::string TCustomAsyncSocket::GetPeerAddr() {
  // The word "error" is the answer when there is no peer, so callers must compare with it before
  // using the text as an address.
  if (state_ != wsConnected) return "error";
  sockaddr_in a{};
  if (WsGetPeerName(handle_, &a) != 0) {
    ReportSocketError("GetPeerAddr");
    return "error";
  }
  return WsInetNtoa(a.sin_addr.s_addr);
}

std::string TCustomAsyncSocket::GetPeerPort() {
  if (state_ != wsConnected) return "error";
  sockaddr_in a{};
  if (WsGetPeerName(handle_, &a) != 0) {
    ReportSocketError("GetPeerPort");
    return "error";
  }
  return IntToStr(ntohs(a.sin_port));
}

int TCustomAsyncSocket::GetPeerSockAddr(sockaddr_in& address, socklen_t& length) {
  if (state_ != wsConnected) return -1;
  length = sizeof address;
  return WsGetPeerName(handle_, &address);
}

std::string TCustomAsyncSocket::GetLocalAddrText() {
  // The local end is known from the bind on, so these states include a listener, which has no
  // peer.
  if (state_ != wsBound && state_ != wsConnected && state_ != wsListening) return "error";
  sockaddr_in a{};
  if (WsGetSockName(handle_, &a) != 0) return "error";
  return WsInetNtoa(a.sin_addr.s_addr);
}

std::string TCustomAsyncSocket::GetLocalPortText() {
  if (state_ != wsBound && state_ != wsConnected && state_ != wsListening) return "error";
  sockaddr_in a{};
  if (WsGetSockName(handle_, &a) != 0) return "error";
  return IntToStr(ntohs(a.sin_port));
}

int TCustomAsyncSocket::GetLocalSockAddr(sockaddr_in& address, socklen_t& length) {
  length = sizeof address;
  return WsGetSockName(handle_, &address);
}

// Gives -1, 0 or 1. Seconds decide first, so 1 s 900000 us is less than 2 s 0 us; this needs
// microseconds below one million in both values.
int TCustomAsyncSocket::TimevalCompare(const timeval& a, const timeval& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec < b.tv_sec ? -1 : 1;
  if (a.tv_usec != b.tv_usec) return a.tv_usec < b.tv_usec ? -1 : 1;
  return 0;
}

// ---- name look-ups ---------------------------------------------------------------------------------

void TCustomAsyncSocket::QuietCancelLookup() {
  // Tells nobody, unlike CancelDnsLookup. With dnsTask_ at 0 a reply already on its way is ignored
  // when it arrives.
  if (dnsTask_ == 0) return;
  dnsLookup_.Cancel();
  dnsTask_ = 0;
}

void TCustomAsyncSocket::StartLookup(bool reverse, const std::string& text) {
  // Each look-up has its own number, by which HandleLookupReply tells the reply it waits for from
  // that of an earlier one.
  const std::uint64_t task = ++g_nextLookupTask;
  dnsTask_ = task;
  THiddenWindow::CallPoster post = window_.Poster();
  TCustomAsyncSocket* self = this;
  dnsLookup_ = StartHostLookup(reverse, text, [post, self, task, reverse](const THostLookupAnswer& answer) {
    // Runs on a helper thread: the answer goes to the socket's own thread,
    // and only while its window exists.
    post([self, task, reverse, answer] {
      // Written on the socket's own thread right before Dispatch, so WndProc reads the answer that
      // belongs to this task. A late answer may overwrite an older one here, but its task number
      // stops it from being used.
      self->lookupAnswer_ = answer;
      self->Dispatch(reverse ? kMsgAddressLookupReply : kMsgNameLookupReply, static_cast<std::uintptr_t>(task),
                     static_cast<std::intptr_t>((answer.Error & 0xFFFF) << 16));
    });
  });
}

void TCustomAsyncSocket::HandleLookupReply(bool reverse, std::uint64_t task, const THostLookupAnswer& answer) {
  if (dnsTask_ == 0 || task != dnsTask_) return;  // a cancelled or superseded look-up
  // Cleared before the handler runs, so that OnDnsLookupDone may start the next look-up.
  dnsTask_ = 0;
  // On failure the results stay empty, as the start of the look-up left them. A reverse look-up
  // keeps the first name alone; a forward one lists all answers and makes the first the result.
  if (answer.Error == 0 && !answer.Names.empty()) {
    if (reverse) {
      dnsResult_ = answer.Names.front();
      dnsResultList_.Clear();
      dnsResultList_.Add(dnsResult_);
    } else {
      for (const std::string& name : answer.Names) dnsResultList_.Add(name);
      dnsResult_ = answer.Names.front();
    }
  }
  TriggerDnsLookupDone(answer.Error);
}

void TCustomAsyncSocket::DnsLookup(const std::string& host) {
  BusyGuard busy(*this);
  if (host.empty()) {
    // With OnError set the owner also gets OnDnsLookupDone with WSAEINVAL; without it RaiseError
    // throws and that event does not come.
    RaiseError("DNS lookup: invalid host name.");
    if (destroying_) return;
    TriggerDnsLookupDone(WSAEINVAL);
    return;
  }
  // A look-up still running is replaced without an OnDnsLookupDone of its own.
  QuietCancelLookup();
  dnsResult_.clear();
  dnsResultList_.Clear();
  std::uint32_t address = 0;
  // An address in dotted form needs no look-up. OnDnsLookupDone then runs before this call
  // returns, so the caller must have its own state ready beforehand.
  if (ReadDottedQuad(Trim(host), address)) {
    dnsResult_ = WsInetNtoa(address);
    dnsResultList_.Add(dnsResult_);
    TriggerDnsLookupDone(0);
    return;
  }
  if (!window_.Exists()) {
    RaiseError("DnsLookup: Window not assigned");
    return;
  }
  StartLookup(false, host);
}

void TCustomAsyncSocket::ReverseDnsLookup(const std::string& address) {
  BusyGuard busy(*this);
  if (address.empty() || address.size() > 256) {
    RaiseError("ReverseDnsLookup: Invalid host name.");
    if (destroying_) return;
    TriggerDnsLookupDone(WSAEINVAL);
    return;
  }
  QuietCancelLookup();
  dnsResult_.clear();
  dnsResultList_.Clear();
  if (!window_.Exists()) {
    RaiseError("ReverseDnsLookup: Window not assigned");
    return;
  }
  StartLookup(true, address);
}

void TCustomAsyncSocket::CancelDnsLookup() {
  // With no look-up running there is no event. Otherwise the owner hears WSAEINTR, except during
  // Free, where it is no longer to be called.
  if (dnsTask_ == 0) return;
  QuietCancelLookup();
  if (!destroying_) TriggerDnsLookupDone(WSAEINTR);
}

}  // namespace qv
