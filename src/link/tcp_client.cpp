#include "link/tcp_client.h"

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "link/client_login_manager.h"
#include "link/link_messages.h"
#include "net/line_socket.h"

namespace qv {

namespace {


}  // namespace

// ---- the client side of the handshake ------------------------------------------------------------

void TqvClientLogin::HandleLine(TqvClient& client, const std::string& line) {
  if (client.IsLoggedIn()) return;
  if (line == "send login:") {
    // Asked again: the server did not take what it was given.
    if (client.loginPrompts_++ > 0) client.loginRefused_ = true;
    client.SendLine(login_);
  } else if (line == "send password:") {
    if (client.passwordPrompts_++ > 0) client.loginRefused_ = true;
    client.SendSecretLine(password_);
  } else if (Pos("protocols:", line) > 0) {
    client.SetProtocols(Trim(ReplaceAll(ReplaceAll(line, "protocols:", ""), ":)", "")));
  }
  if (Pos(":)", line) > 0)
    client.LoginDone();
  else if (Pos(":(", line) > 0)
    client.loginRefused_ = true;
}

// ---- life -------------------------------------------------------------------------------------------

TqvClient::TqvClient()
    : keepAliveInterval_(kKeepAliveSeconds / kSecondsPerDay),
      loginHandler_(std::make_unique<TqvClientLogin>("", "")),
      readBuffer_(kLinkReadChunk) {}

TqvClient::~TqvClient() {
  // Freeing the socket reports nothing: no handler runs into a half-destroyed client.
  socket_.reset();
  if (manager_ != nullptr) manager_->Detach(this);
}

void TqvClient::SetHost(const std::string& host) {
  host_ = Trim(host);
  wake_();
}

void TqvClient::SetPort(int port) {
  port_ = port;
  wake_();
}

void TqvClient::SetLogin(const std::string& login) {
  login_ = login;
  wake_();
  loginHandler_->SetLogin(login);
}

void TqvClient::SetPassword(const std::string& password) {
  password_ = password;
  loginHandler_->SetPassword(password);
}

void TqvClient::SetLoginManager(TqvClientLoginManager* manager) {
  if (manager == manager_) return;
  if (manager_ != nullptr) manager_->Detach(this);
  manager_ = manager;
  if (manager_ != nullptr) manager_->Attach(this);
  wake_();
}

bool TqvClient::HasProtocol(const std::string& commaList) const {
  for (const std::string& name : LinkCommaFields(commaList))
    if (LinkListHas(protocols_, name)) return true;
  return false;
}

void TqvClient::SetProtocols(const std::string& commaText) { protocols_ = LinkCommaFields(commaText); }

void TqvClient::LoginDone() {
  loggedIn_ = true;
  reconnect_.SetArmed(true);
  QueueEvent(true, "Login", "");
}

void TqvClient::QueueEvent(bool loggedIn, const std::string& word, const std::string& text) {
  ++backlog_;
  backlogBytes_ += text.size();
  pending_.push_back(TqvClientCBItem{loggedIn, word, text});
  wake_();
}

void TqvClient::MoveKeepAlive() { keepAliveDeadline_ = VrtNow() + keepAliveInterval_; }

// ---- connecting ----------------------------------------------------------------------------------

bool TqvClient::Connect(const std::string& host, int port) {
  lastError_.clear();
  loggedIn_ = false;
  const std::string trimmed = Trim(host);
  if (!trimmed.empty()) host_ = trimmed;
  if (ReplacesLinkPort(port)) port_ = port;
  wake_();
  connectionHost_ = host_;
  connectionPort_ = port_;
  connectionLogin_ = login_;
  CloseSocket();
  if (manager_ != nullptr) {
    manager_->Enqueue(this);
    return false;
  }
  MoveKeepAlive();
  return StartConnect();
}

bool TqvClient::StartConnect() {
  if (port_ <= 0) {
    lastError_ = "Connect: No Port Specified";
    return false;
  }
  if (host_.empty()) {
    lastError_ = "Connect: No IP Address Specified";
    return false;
  }
  try {
    if (!socket_) socket_ = MakeSocket<TAsyncSocket>();
    WireSocket();
    // A graceful close: lines already handed to the system still go out.
    socket_->LingerOnOff = wsLingerOff;
    socket_->SetProto("tcp");
    socket_->SetPort(IntToStr(port_));
    // The look-up step comes first in every connect, and starts it afresh.
    loggedIn_ = false;
    sendQueue_.clear();
    queuedBytes_ = 0;
    carry_.clear();
    carryShown_.clear();
    MoveKeepAlive();
    QueueEvent(false, "Lookup", "");
    opKind_ = 3;
    if (IsDottedQuad(host_)) {
      socket_->SetAddr(host_);
      loggedIn_ = false;
      QueueEvent(false, "Connecting", "");
      socket_->Connect();
    } else {
      // Resolved on the look-up thread; the connect follows from its answer.
      socket_->DnsLookup(host_);
    }
    opKind_ = 0;
  } catch (const std::exception& e) {
    opKind_ = 0;
    lastError_ = e.what();
    return false;
  }
  return lastError_.empty();
}

bool TqvClient::ConnectWithLogin(const std::string& host, int port, const std::string& login,
                                 const std::string& password) {
  const std::string name = Trim(login);
  const std::string secret = Trim(password);
  if (!name.empty()) SetLogin(name);
  if (!secret.empty()) SetPassword(secret == "*" ? std::string() : secret);
  return Connect(host, port);
}

void TqvClient::CloseSocket() {
  lineBuffer_.Clear();
  // The server's end waited for its lines: dropped now, the end comes at once.
  if (endHeld_) EndAfterServer();
  if (!socket_ || socket_->State() == wsClosed) return;
  try {
    socket_->Close();  // the disconnect notification runs from inside
  } catch (const std::exception&) {
  }
}

void TqvClient::Disconnect() {
  reconnect_.SetArmed(false);
  closeOrdered_ = true;
  // An ordered disconnect also ends a connect still waiting for its turn.
  if (manager_ != nullptr) manager_->RemoveWaiting(this);
  MoveKeepAlive();
  CloseSocket();
}

void TqvClient::ReconnectLater(int delaySeconds, int port, const std::string& host) {
  if (connected_) Disconnect();
  if (delaySeconds > 0) reconnect_.SetFirstDelay(delaySeconds);
  if (ReplacesLinkPort(port)) port_ = port;
  const std::string trimmed = Trim(host);
  if (!trimmed.empty()) host_ = trimmed;
  wake_();
  reconnect_.ResetCounters();
  reconnect_.SetExtraTries(kReconnectLaterTries);
  reconnect_.Advance();
}

void TqvClient::ReconnectLaterAs(int delaySeconds, int port, const std::string& host, const std::string& login,
                                 const std::string& password) {
  ReconnectLater(delaySeconds, port, host);
  if (!login.empty()) SetLogin(login);
  SetPassword(password);
}

// ---- the tick ---------------------------------------------------------------------------------------

void TqvClient::Tick() {
  // 1. Events queued while they are handed over wait for the next tick.
  // (An empty deque still costs an allocation: most ticks have no events.)
  backlog_ = 0;
  backlogBytes_ = 0;
  if (!pending_.empty()) {
    std::deque<TqvClientCBItem> batch;
    batch.swap(pending_);
    for (const TqvClientCBItem& item : batch)
      if (OnEvent) OnEvent(item.LoggedIn, item.Word, item.Text);
  }
  if (throttled_) {
    throttled_ = false;
    // After the server's end, its held lines are taken first, then the end.
    Guard([&] {
      if (endHeld_)
        EndAfterServer();
      else
        OnRead(0);
    });
  }
  // A server silent in the middle of the login refused nothing: the client
  // closes and tries again on its schedule.
  if (connected_ && !loggedIn_ && VrtNow() > loginDeadline_) {
    reconnect_.SetArmed(true);
    CloseForFault("ReceiveError", kLinkLoginTooLate);
  }
  // 2. Keep-alive and the queued lines.
  if (connected_ && !endHeld_) {
    if (VrtNow() > keepAliveDeadline_) {
      MoveKeepAlive();
      keepAlivePending_ = true;
      sendQueue_.push_back(QueuedLine{"", false});
      queuedBytes_ += 1;
      Guard([&] { Flush(); });
    }
    if (connected_ && (!carry_.empty() || !sendQueue_.empty())) Guard([&] { Flush(); });
  }
  // 3. Connect again when the schedule says so.
  if (!connected_ && reconnect_.IsDue() && port_ > 0 && !host_.empty() && !login_.empty()) {
    reconnect_.Advance();
    Connect(host_, port_);
  }
  // 4.
  if (manager_ != nullptr) manager_->Tick();
}

// ---- sending ------------------------------------------------------------------------------------------

void TqvClient::SendLine(const std::string& line) {
  if (!connected_ || endHeld_) return;
  if (queuedBytes_ + carry_.size() + line.size() + 1 > kLinkMaxQueuedBytes) {
    // A server that does not read must not make us hold lines without bound.
    CloseForFault("SendError", "Send queue over " + IntToStr(static_cast<std::int64_t>(kLinkMaxQueuedBytes)) +
                                   " bytes, connection closed");
    return;
  }
  sendQueue_.push_back(QueuedLine{line, false});
  queuedBytes_ += line.size() + 1;
}

void TqvClient::SendSecretLine(const std::string& line) {
  if (!connected_) return;
  sendQueue_.push_back(QueuedLine{line, true});
  queuedBytes_ += line.size() + 1;
}

void TqvClient::Flush() {
  MoveKeepAlive();
  while (connected_ && (!carry_.empty() || !sendQueue_.empty())) {
    std::string text, shown;
    if (!carry_.empty()) {
      text.swap(carry_);
      shown.swap(carryShown_);
    } else {
      QueuedLine queued = std::move(sendQueue_.front());
      sendQueue_.pop_front();
      queuedBytes_ -= queued.text.size() + 1;
      if (queued.text.empty() && keepAlivePending_) {
        queued.text = " ";
        keepAlivePending_ = false;
      }
      text = LinkWireText(queued.text);
      shown = queued.secret ? std::string(kLinkMaskedSecret) : MaskLinkSecrets(text.substr(0, text.size() - 1));
    }
    int taken = static_cast<int>(text.size());
    if (socket_) {
      opKind_ = 1;
      taken = socket_->SendText(text);
      opKind_ = 0;
    }
    if (taken < 0) {
      // The socket has no room: the whole text waits for the next flush.
      if (socket_ && socket_->LastError() == WSAENOBUFS && connected_) {
        carry_ = std::move(text);
        carryShown_ = std::move(shown);
        QueueEvent(loggedIn_, "Write", "");
      }
      return;
    }
    QueueEvent(loggedIn_, "Write", shown);
  }
}

// ---- notifications --------------------------------------------------------------------------------------

void TqvClient::Guard(const std::function<void()>& step) {
  // Nothing may leave a socket notification: a fault becomes an "Error" event.
  try {
    step();
  } catch (const std::exception& e) {
    try {
      lastError_ = e.what();
      lastErrorKind_ = "UnknownError";
      QueueEvent(false, "Error", lastErrorKind_ + " - " + lastError_);
    } catch (...) {
    }
  } catch (...) {
  }
}

void TqvClient::WireSocket() {
  socket_->OnDnsLookupDone = [this](TCustomAsyncSocket& s, int error) { Guard([&] { OnLookupDone(s, error); }); };
  socket_->OnSessionConnected = [this](TCustomAsyncSocket&, int error) { Guard([&] { OnConnected(error); }); };
  socket_->OnDataAvailable = [this](TCustomAsyncSocket&, int error) { Guard([&] { OnRead(error); }); };
  socket_->OnDataSent = [this](TCustomAsyncSocket&, int error) {
    Guard([&] {
      if (error != 0) OnSocketError(1, error);
      Flush();
    });
  };
  socket_->OnSessionClosed = [this](TCustomAsyncSocket&, int error) { Guard([&] { OnDisconnected(error); }); };
  socket_->OnError = [this](TCustomAsyncSocket& s) {
    Guard([&] {
      const int code = s.LastError();
      s.SetLastError(0);
      // A refusal without a code is a step this client never takes; nothing to report.
      if (code != 0) OnSocketError(opKind_, code);
    });
  };
}

void TqvClient::OnLookupDone(TCustomAsyncSocket& socket, int error) {
  if (error != 0 || socket.DnsResult().empty()) {
    OnSocketError(3, error != 0 ? error : WSAHOST_NOT_FOUND);
    return;
  }
  MoveKeepAlive();
  loggedIn_ = false;
  QueueEvent(false, "Connecting", "");
  opKind_ = 3;
  socket.SetAddr(socket.DnsResult());
  socket.Connect();
  opKind_ = 0;
}

void TqvClient::OnConnected(int error) {
  if (error != 0) {
    OnSocketError(3, error);
    return;
  }
  MoveKeepAlive();
  reconnect_.SetArmed(false);
  loginPrompts_ = 0;
  passwordPrompts_ = 0;
  loginRefused_ = false;
  closeOrdered_ = false;
  connected_ = true;
  loginDeadline_ = VrtNow() + kLoginSeconds / kSecondsPerDay;
  QueueEvent(false, "Connect", "");
}

void TqvClient::OnRead(int error) {
  if (error != 0) OnSocketError(2, error);
  if (!socket_ || !connected_) return;
  // Lines left from an earlier read come first; the socket is read again
  // only once they are all taken.
  if (!TakeReceivedLines() || !connected_) return;
  if (LinkBacklogFull(backlog_, backlogBytes_)) {
    // Left unread, the bytes hold the server back until the owner's tick has caught up.
    throttled_ = true;
    wake_();
    return;
  }
  opKind_ = 2;
  const int n = socket_->Receive(readBuffer_.data(), static_cast<int>(readBuffer_.size()));
  opKind_ = 0;
  if (n > 0) ReceiveText(std::string(readBuffer_.data(), static_cast<std::size_t>(n)));
}

void TqvClient::ReceiveText(const std::string& text) {
  MoveKeepAlive();
  lineBuffer_.Feed(text);
  TakeReceivedLines();
}

bool TqvClient::TakeReceivedLines() {
  std::string line;
  for (;;) {
    // Checked per line: one read of short lines would otherwise leave
    // thousands of events past the bound. The rest waits for the tick.
    if (lineBuffer_.HasInput() && LinkBacklogFull(backlog_, backlogBytes_)) {
      throttled_ = true;
      wake_();
      return false;
    }
    switch (lineBuffer_.Next(line)) {
      case TqvLinkLineBuffer::kLine:
        HandleReceivedLine(line);
        break;
      case TqvLinkLineBuffer::kNone:
        return true;
      case TqvLinkLineBuffer::kTooLong:
        CloseForFault("ReceiveError", "Line longer than " +
                                          IntToStr(static_cast<std::int64_t>(kLinkMaxLineBytes)) +
                                          " bytes, connection closed");
        return true;
    }
  }
}

void TqvClient::HandleReceivedLine(const std::string& line) {
  QueueEvent(loggedIn_, "Read", line);
  if (!TrimLeft(line).empty()) loginHandler_->HandleLine(*this, line);
}

void TqvClient::OnDisconnected(int error) {
  if (error != 0) OnSocketError(4, error);
  if (connected_ && socket_) {
    // What the server sent before it closed still counts. The socket goes
    // now, so its bytes are kept; their lines are taken within the events
    // like any others, and the end follows the last of them.
    // As the server does with a peer's: at most a tick's lines, not
    // whatever the kernel's receive buffer was grown to.
    int n;
    while ((n = socket_->Receive(readBuffer_.data(), static_cast<int>(readBuffer_.size()))) > 0) {
      if (!lineBuffer_.FeedLast(std::string_view(readBuffer_.data(), static_cast<std::size_t>(n)),
                                kLinkMaxBacklogBytes)) {
        NoteFault("ReceiveError", LinkLeftUnreadText());
        break;
      }
    }
  }
  EndAfterServer();
}

void TqvClient::EndAfterServer() {
  endHeld_ = false;
  if (connected_ && !TakeReceivedLines()) {
    endHeld_ = true;
    return;
  }
  std::string rest;
  if (connected_ && lineBuffer_.TakeRest(rest)) HandleReceivedLine(rest);
  lineBuffer_.Clear();
  MoveKeepAlive();
  connected_ = false;
  if (loggedIn_) reconnect_.ResetCounters();
  loggedIn_ = false;
  // A server that refused the login (it asked again, or said ":(") is not
  // tried again; one that closed without saying so refused nothing (it may
  // have stopped or restarted in the middle of the handshake) and is.
  // A close the bot ordered itself stays closed.
  if (!closeOrdered_ && !loginRefused_ && reconnect_.GetExtraTries() == 0) reconnect_.SetArmed(true);
  reconnect_.Advance();
  protocols_.clear();
  QueueEvent(false, "Disconnect", "");
}

void TqvClient::OnSocketError(int kind, int code) {
  lastErrorCode_ = code;
  lastError_ = LinkSocketErrorText(code);
  lastErrorKind_ = LinkErrorKindText(kind);
  if (kind == 3) {
    if (code == 10049 || code == WSAENOBUFS) {
      reconnect_.SetArmed(false);
    } else if (code == WSAECONNREFUSED) {
      reconnect_.SetArmed(true);
      CloseSocket();
    }
    reconnect_.Advance();
  }
  QueueEvent(false, "Error", lastErrorKind_ + " - " + lastError_);
}

void TqvClient::CloseForFault(const std::string& kind, const std::string& why) {
  NoteFault(kind, why);
  CloseSocket();
}

void TqvClient::NoteFault(const std::string& kind, const std::string& why) {
  lastError_ = why;
  lastErrorKind_ = kind;
  lastErrorCode_ = 0;
  QueueEvent(false, "Error", kind + " - " + why);
}

}  // namespace qv
