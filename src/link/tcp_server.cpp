#include "link/tcp_server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cipher.h"
#include "core/dates.h"
#include "core/exceptions.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"
#include "link/link_lines.h"
#include "link/link_messages.h"
#include "net/line_socket.h"

namespace qv {

namespace {

// Connections made without a socket get numbers no descriptor reaches.
constexpr int kFirstDetachedHandle = 1000000;

bool IsEncipheredName(const std::string& path) { return SameText(ExtractFileExt(path), ".enc"); }

// Cuts text at the first sep: head before it, the text after it returned.
// Without sep the whole text is the head and nothing follows.
std::string CutAt(const std::string& text, const std::string& sep, std::string& head) {
  const int at = Pos(sep, text);
  if (at == 0) {
    head = text;
    return std::string();
  }
  head = Copy(text, 1, at - 1);
  return CopyFrom(text, at + 1);
}

struct AccountFields {
  std::string login, password, roles, watch;
};

// login=password,roles;watch list, cut in that order.
AccountFields SplitAccountLine(const std::string& line) {
  AccountFields f;
  std::string rest = CutAt(line, "=", f.login);
  rest = CutAt(rest, ",", f.password);
  rest = CutAt(rest, ";", f.roles);
  CutAt(rest, ";", f.watch);
  return f;
}

// Brings any line into the form login=password,roles;watch list: parts trimmed,
// no blanks in the roles, anything after a second ";" dropped. A line without
// "=" is a login with an empty password.
std::string NormalizeAccountLine(const std::string& line) {
  AccountFields f = SplitAccountLine(line);
  return Trim(f.login) + "=" + Trim(f.password) + "," + WithoutBlanks(f.roles) + ";" + Trim(f.watch);
}


// Values an account line can hold without being read back differently.
bool AccountValuesFit(const std::string& login, const std::string& password, const std::string& roles,
                      const std::string& watch) {
  if (login.find_first_of("=,;") != std::string::npos || password.find(',') != std::string::npos) return false;
  if (roles.find(';') != std::string::npos) return false;
  return !HasLineBreak(login) && !HasLineBreak(password) && !HasLineBreak(roles) && !HasLineBreak(watch);
}

std::string SocketText(TCustomAsyncSocket& socket) {
  return IntToStr(socket.Handle()) + " " + socket.GetLocalAddrText() + ",";
}

// "Server: a connection from <address> (login "<name>")": how a report names the peer.
std::string ServerPeerText(const TqvServerClientWinSocket& c) {
  std::string text = "Server: a connection from " + c.Address();
  if (!c.TriedLogin().empty()) text += " (login " + QuotedForReport(c.TriedLogin(), kLinkShownLoginBytes) + ")";
  return text;
}

int DefaultConnectionCap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 65536;
  const rlim_t cap = limit.rlim_cur > TqvServer::kSpareDescriptors ? limit.rlim_cur - TqvServer::kSpareDescriptors : 0;
  return static_cast<int>(std::clamp<rlim_t>(cap, TqvServer::kMinConnections, 1 << 20));
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------------

TqvServer::TqvServer()
    : idleLimit_(kIdleLimitSeconds / kSecondsPerDay), readBuffer_(kLinkReadChunk),
      maxConnections_(DefaultConnectionCap()) {}

TqvServer::~TqvServer() {
  // Freeing a socket reports nothing, so no handler runs into a half-destroyed server.
  connections_.clear();
  online_.clear();
  listener_.reset();
}

void TqvServer::SetIdleLimit(int seconds) { idleLimit_ = seconds / kSecondsPerDay; }

// ---- records -------------------------------------------------------------------------------------

void TqvServer::QueueTrace(const std::string& connection, const std::string& roles, const std::string& word,
                           const std::string& detail, TDateTime time) {
  Record r;
  r.time = time;
  r.connection = connection;
  r.roles = roles;
  r.word = word;
  r.detail = detail;
  pending_.push_back(std::move(r));
}

void TqvServer::CountRecord(TqvServerClientWinSocket& c, std::size_t bytes) {
  ++c.backlog_;
  c.backlogBytes_ += bytes;
  ++tickRecords_;
  tickBytes_ += bytes;
}

bool TqvServer::TickBudgetFull() const {
  return LinkBudgetFull(tickRecords_, tickBytes_, maxTickRecords_, maxTickBytes_);
}

bool TqvServer::ReadingWaits(TqvServerClientWinSocket& c) {
  if (LinkBacklogFull(c.backlog_, c.backlogBytes_)) return true;
  if (!TickBudgetFull()) return false;
  if (!tickBudgetReached_) {
    // The next tick reads first the connection after the one that filled it.
    for (std::size_t i = 0; i < connections_.size(); ++i)
      if (connections_[i].get() == &c) nextReader_ = i + 1;
  }
  TickBudgetReached();
  return true;
}

void TqvServer::TickBudgetReached() {
  if (tickBudgetReached_) return;
  tickBudgetReached_ = true;
  if (tickBudgetTrouble_.Begin("full"))
    Report(Severity::Warning, "Server: the link's records reached one tick's budget (" + IntToStr(maxTickRecords_) +
                                  " records or " + IntToStr(static_cast<std::int64_t>(maxTickBytes_)) +
                                  " bytes); the rest of its peers' lines waits for the next ticks, each peer in turn");
}

void TqvServer::SetTickBudget(int records, std::size_t bytes) {
  maxTickRecords_ = records < 1 ? 1 : records;
  maxTickBytes_ = bytes < 1 ? 1 : bytes;
}

void TqvServer::QueueTrace(TqvServerClientWinSocket& c, const std::string& word, const std::string& detail,
                           TDateTime time, const std::string& line) {
  CountRecord(c, detail.size() + line.size());
  QueueTrace(c.Text(), c.RolesText(), word, detail, time);
  pending_.back().line = line;
}

void TqvServer::QueueLineRecord(TqvServerClientWinSocket& c, int mode, const std::string& botName,
                                const std::string& line) {
  CountRecord(c, line.size());
  Record r;
  r.isLine = true;
  r.mode = mode;
  r.botName = botName;
  r.connection = c.Text();
  r.line = line;
  pending_.push_back(std::move(r));
}

// ---- listener ------------------------------------------------------------------------------------

bool TqvServer::IsActive() const { return listener_ && listener_->State() == wsListening; }

bool TqvServer::Open(int port) {
  lastError_.clear();
  if (disabled_) return false;
  Close();
  if (ReplacesLinkPort(port)) port_ = port;
  const TDateTime now = VrtNow();
  try {
    if (!listener_) listener_ = MakeSocket<TAsyncSocket>();
    listener_->OnSessionAvailable = [this](TCustomAsyncSocket& s, int error) {
      try {
        OnListenerAccept(s, error);
      } catch (const std::exception& e) {
        QueueTrace(SocketText(s), "", "ClientError", "AcceptError - " + std::string(e.what()), VrtNow());
      } catch (...) {
      }
    };
    listener_->SetProto("tcp");
    listener_->SetAddr("0.0.0.0");
    listener_->SetPort(IntToStr(port_));
    // Bursts of connects wait in the system's queue, not in retries of their own.
    listener_->ListenBacklog = SOMAXCONN;
    acceptResumeMs_ = 0;
    listener_->Listen();
  } catch (const std::exception& e) {
    const int code = listener_ ? listener_->LastError() : 0;
    lastError_ = code != 0 ? LinkSocketErrorText(code) : ReplaceAll(ReplaceAll(e.what(), "\r\n", " "), "\n", " ");
  }
  if (lastError_.empty() && !IsActive()) lastError_ = "The listener did not start";
  if (!lastError_.empty()) {
    QueueTrace("0", "", "Open", "ConnectError: " + lastError_, now);
    // Nobody reads the trace for this: unsaid, a port in use leaves the link
    // down without a word. Said once for a run of the same failure.
    if (listenTrouble_.Begin(lastError_))
      Report(Severity::Warning, "Server: listening on port " + IntToStr(port_) + " failed (" + lastError_ +
                                    "); the link server is not listening");
    return false;
  }
  if (listenTrouble_.End())
    Report(Severity::Info, "Server: listening on port " + IntToStr(port_) + " after " +
                               IntToStr(listenTrouble_.Count()) + " failed tries (" + listenTrouble_.Reason() + ")");
  // The listen notification: a listener that opened once is reopened after it stops by itself.
  reconnect_.SetArmed(true);
  QueueTrace(SocketText(*listener_), "", "ClientListen", "", now);
  QueueTrace("0", "", "Open", "Port: " + IntToStr(port_), now);
  return true;
}

void TqvServer::Close() {
  lastError_.clear();
  reconnect_.SetArmed(false);
  if (IsActive()) {
    for (std::size_t i = 0; i < connections_.size(); ++i) connections_[i]->Close();
    try {
      listener_->Close();
    } catch (const std::exception& e) {
      lastError_ = e.what();
    }
    QueueTrace("0", "", "Close", "Port: " + IntToStr(port_), VrtNow());
  }
  if (listener_) listener_->OnSessionAvailable = nullptr;
}

bool TqvServer::SetPort(int port) {
  const bool active = IsActive();
  if (!active && ReplacesLinkPort(port)) port_ = port;
  return active;
}

void TqvServer::RestartLater(int delaySeconds, int port) {
  if (IsActive()) Close();
  if (delaySeconds > 0) reconnect_.SetFirstDelay(delaySeconds);
  if (port > 0) SetPort(port);
  reconnect_.SetArmed(true);
  reconnect_.ResetCounters();
  reconnect_.Advance();
}

void TqvServer::Tick() {
  // 1. Records queued while they are handed over wait for the next tick.
  std::deque<Record> batch;
  batch.swap(pending_);
  for (auto& c : connections_) {
    c->backlog_ = 0;
    c->backlogBytes_ = 0;
  }
  // A tick with room after ticks without ends the episode.
  if (!tickBudgetReached_ && tickBudgetTrouble_.End())
    Report(Severity::Info, "Server: the link's records fit in one tick's budget again after " +
                               IntToStr(tickBudgetTrouble_.Count()) + " ticks that reached it");
  tickBudgetReached_ = false;
  tickRecords_ = 0;
  tickBytes_ = 0;
  for (Record& r : batch) {
    if (r.isLine) {
      if (OnLine) OnLine(r.mode, r.botName, r.connection, r.line);
    } else if (OnTrace) {
      OnTrace(r.connection, r.roles, r.detail, r.word, r.time, r.line);
    }
  }
  // Connections whose reading waited for this delivery read on, in turn from
  // the one after the last that read before: one early in the list must not
  // take every tick's budget. Once it is full the rest wait as they are.
  const std::size_t count = connections_.size();
  const std::size_t first = count == 0 ? 0 : nextReader_ % count;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = (first + k) % count;
    TqvServerClientWinSocket& c = *connections_[i];
    if (!c.throttled_) continue;
    if (TickBudgetFull()) {
      // Filled by what the owner wrote, or by the one before: this one is first next time.
      nextReader_ = i;
      TickBudgetReached();
      break;
    }
    nextReader_ = i + 1;
    c.throttled_ = false;
    // A peer that has left still has its held lines taken, then its end.
    Guard(c, [&] {
      if (c.closing_)
        EndAfterPeer(c);
      else
        ClientRead(c, 0);
    });
  }
  // Every line kept for the peers that ended is taken: the run of peers cut by their total ends.
  if (endedBytesTrouble_.Active() && EndedHeldBytes(nullptr) == 0 && endedBytesTrouble_.End())
    Report(Severity::Info, "Server: the lines kept for connections that ended are all taken; " +
                               IntToStr(endedBytesTrouble_.Count()) +
                               " connections had lines past their total dropped");
  // So do those whose writing waited.
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    TqvServerClientWinSocket& c = *connections_[i];
    if (!c.writeHeld_) continue;
    c.writeHeld_ = false;
    Guard(c, [&] { ClientWrite(c); });
  }
  // 2, 3. The listener.
  if (acceptResumeMs_ != 0 && CurrentClock().TickMs() >= acceptResumeMs_) {
    acceptResumeMs_ = 0;
    if (IsActive()) listener_->Resume();
  }
  if (IsActive()) {
    reconnect_.ResetCounters();
  } else if (reconnect_.IsDue() && port_ > 0) {
    reconnect_.Advance();
    Open(port_);
  }
  const TDateTime now = VrtNow();
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    TqvServerClientWinSocket& c = *connections_[i];
    if (c.Disconnected || c.closing_) continue;
    // 4. Keep-alive for silent connections.
    if (now > c.IdleDeadline) {
      c.IdleDeadline = now + idleLimit_;
      c.KeepAlivePending = true;
      static const auto kBlank = std::make_shared<const std::string>();
      Guard(c, [&] { QueueTo(c, kBlank); });
      if (c.Disconnected) continue;
    }
    // A connection may not wait for its login for ever.
    if (c.LoginState < 2 && c.StepDeadline != 0 && now > c.StepDeadline) c.CloseLoginTooLate();
  }
  // Connections that are gone leave the list; none of their events can be running now.
  std::erase_if(connections_, [](const std::unique_ptr<TqvServerClientWinSocket>& c) { return c->Disconnected; });
}

// ---- notifications ---------------------------------------------------------------------------------

void TqvServer::Guard(TqvServerClientWinSocket& c, const std::function<void()>& step) {
  // Nothing may leave a socket notification: a fault is traced on its connection.
  try {
    step();
  } catch (const std::exception& e) {
    try {
      QueueTrace(c, "ClientError", "UnknownError - " + std::string(e.what()), c.LastActivity);
    } catch (...) {
    }
  } catch (...) {
  }
}

void TqvServer::WireSocket(TqvServerClientWinSocket& c) {
  TAsyncSocket* s = c.socket_.get();
  TqvServerClientWinSocket* conn = &c;
  s->OnDataAvailable = [this, conn](TCustomAsyncSocket&, int error) {
    Guard(*conn, [&] { ClientRead(*conn, error); });
  };
  s->OnDataSent = [this, conn](TCustomAsyncSocket&, int error) {
    Guard(*conn, [&] {
      if (error != 0) ClientError(*conn, 1, error);
      ClientWrite(*conn);
    });
  };
  s->OnSessionClosed = [this, conn](TCustomAsyncSocket&, int error) {
    Guard(*conn, [&] { ClientDisconnect(*conn, error); });
  };
  s->OnError = [this, conn](TCustomAsyncSocket& socket) {
    Guard(*conn, [&] {
      const int code = socket.LastError();
      socket.SetLastError(0);
      ClientError(*conn, conn->opKind_, code);
    });
  };
  s->OnDnsLookupDone = [this, conn](TCustomAsyncSocket& socket, int error) {
    if (error == 0) Guard(*conn, [&] { HostNameFound(*conn, socket.DnsResult()); });
  };
}

void TqvServer::OnListenerAccept(TCustomAsyncSocket& listener, int error) {
  if (error != 0) {
    lastError_ = LinkSocketErrorText(error);
    QueueTrace(SocketText(listener), "", "ClientError", "AcceptError - " + lastError_, VrtNow());
    return;
  }
  int fd = -1;
  try {
    fd = listener.Accept();
  } catch (const std::exception&) {
    fd = -1;
  }
  if (fd < 0) {
    AcceptFailed(listener.LastError());
    return;
  }
  if (acceptTrouble_.End())
    Report(Severity::Info, "Server: accepting on port " + IntToStr(port_) + " again after " +
                               IntToStr(acceptTrouble_.Count()) + " failed accepts (" + acceptTrouble_.Reason() + ")");
  TSocketPtr<TAsyncSocket> socket;
  try {
    socket = MakeSocket<TAsyncSocket>();
    // A graceful close: the last line (a refusal) still reaches the peer.
    socket->LingerOnOff = wsLingerOff;
    socket->Dup(fd);
  } catch (const std::exception&) {
    if (!socket || socket->Handle() != fd) ::close(fd);
    socket.reset();
  }
  if (!socket || socket->State() != wsConnected) {
    QueueTrace(IntToStr(fd), "", "GetSocket", "nil", VrtNow());
    return;
  }
  std::string address;
  try {
    address = socket->GetPeerAddr();
  } catch (const std::exception&) {
    address = "error";
  }
  if (!MakeRoom(address)) return;  // the socket closes as it goes
  connections_.push_back(std::make_unique<TqvServerClientWinSocket>(*this, std::move(socket), fd, address));
  TqvServerClientWinSocket& c = *connections_.back();
  WireSocket(c);
  QueueTrace(IntToStr(fd), "", "GetSocket", IntToStr(c.socket_->Handle()), VrtNow());
  Accepted(c);
  if (!c.Disconnected && IsDottedQuad(address)) {
    // The host name follows from the look-up thread; until then it is empty.
    Guard(c, [&] { c.socket_->ReverseDnsLookup(address); });
  }
}

void TqvServer::HostNameFound(TqvServerClientWinSocket& c, const std::string& name) {
  // Whoever answers the reverse look-up chooses the name: a comma in it would
  // move the login of the connection text, which names the sender of every
  // line the connection relays.
  const bool fit = std::all_of(name.begin(), name.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b > 0x20 && b < 0x7F && ch != ',';
  });
  if (fit) {
    c.SetHostName(name);
    return;
  }
  std::string text = "Server: the reverse look-up of " + c.Address() + " answered " +
                     QuotedForReport(name, kLinkShownLoginBytes) + ", which is no host name; the connection shows none";
  if (limitReports_.Allow(text)) Report(Severity::Warning, text);
}

void TqvServer::AcceptFailed(int code) {
  const std::string reason = LinkSocketErrorText(code);
  lastError_ = reason;
  if (!IsResourceShortage(code)) {
    // A connection that went before it was taken: the next one is unaffected.
    QueueTrace(listener_ ? SocketText(*listener_) : "0", "", "ClientError", "AcceptError - " + reason, VrtNow());
    return;
  }
  // The connection stays pending and the listener ready: accepting rests a
  // while instead of failing again at once, and the episode is told once.
  acceptResumeMs_ = CurrentClock().TickMs() + kAcceptPauseMs;
  if (!acceptTrouble_.Begin(reason)) return;
  QueueTrace(listener_ ? SocketText(*listener_) : "0", "", "ClientError", "AcceptError - " + reason, VrtNow());
  Report(Severity::Warning, "Server: accepting on port " + IntToStr(port_) + " failed (" + reason +
                                "); accepting pauses " + IntToStr(kAcceptPauseMs / 1000) +
                                " s at a time until it works again");
}

bool TqvServer::MakeRoom(const std::string& address) {
  if (ConnectionCount() < maxConnections_) return true;
  TqvServerClientWinSocket* oldest = nullptr;
  for (const auto& c : connections_) {
    if (!c->Disconnected && !c->closing_ && c->LoginState < 2) {
      oldest = c.get();
      break;
    }
  }
  const std::string cap = IntToStr(maxConnections_);
  std::string text;
  if (oldest) {
    text = "Server: " + cap + " connections held; the oldest waiting for its login (" + oldest->Address() +
           ") closed for a new one from " + address;
    CloseForFault(*oldest, "AcceptError", cap + " connections held, closed for a new connection");
  } else {
    text = "Server: " + cap + " connections held, all logged in; a new one from " + address + " refused";
  }
  if (capReports_.Allow(text)) Report(Severity::Warning, text);
  return oldest != nullptr;
}

void TqvServer::Report(Severity severity, const std::string& text) {
  if (OnReport) {
    OnReport(severity, text);
    return;
  }
  Journal(severity, text);
}

TqvServerClientWinSocket* TqvServer::AcceptDetached(const std::string& address) {
  static int nextHandle = kFirstDetachedHandle;
  connections_.push_back(std::make_unique<TqvServerClientWinSocket>(*this, nullptr, nextHandle++, address));
  TqvServerClientWinSocket& c = *connections_.back();
  Accepted(c);
  return &c;
}

void TqvServer::Accepted(TqvServerClientWinSocket& c) {
  int waiting = 0;
  for (const auto& other : connections_) {
    if (other.get() != &c && !other->Disconnected && other->LoginState < 2 && other->Address() == c.Address())
      ++waiting;
  }
  c.IdleDeadline = VrtNow() + idleLimit_;
  c.LoginState = 0;
  QueueTrace(c, "Accept", "Connections: " + IntToStr(ConnectionCount()), c.LastActivity);
  // The connect notification.
  c.IdleDeadline = VrtNow() + idleLimit_;
  QueueTrace(c, "ClientConnect", "", c.LastActivity);
  if (waiting >= kMaxWaitingPerAddress) {
    CloseAtLimit(c, "AcceptError",
                 "More than " + IntToStr(kMaxWaitingPerAddress) + " connections from " + c.Address() +
                     " wait for their login, connection closed");
    return;
  }
  c.SetHandler(std::make_unique<TqvServerLogin>(
      [this](const std::string& line, std::string& password, std::string& roles, std::string& watch) {
        return CheckLogin(line, password, roles, watch);
      },
      &loginThrottle_));
  // The first empty line asks for the login.
  c.Handler()->HandleLine(c, "");
  c.ReleaseRetiredHandler();
}

void TqvServer::ClientRead(TqvServerClientWinSocket& c, int error) {
  if (error != 0) ClientError(c, 2, error);
  if (c.Disconnected || c.closing_) return;
  // Lines left from an earlier read come first; the socket is read again
  // only once they are all taken.
  if (!TakeReceivedLines(c)) return;
  if (c.Disconnected || c.closedByUs_ || !c.socket_) return;
  if (ReadingWaits(c)) {
    // Left unread, the bytes hold the peer back until the owner's tick has caught up.
    c.throttled_ = true;
    return;
  }
  c.opKind_ = 2;
  const int n = c.socket_->Receive(readBuffer_.data(), static_cast<int>(readBuffer_.size()));
  c.opKind_ = 0;
  if (n > 0) ReceiveText(c, std::string(readBuffer_.data(), static_cast<std::size_t>(n)));
}

void TqvServer::ReceiveText(TqvServerClientWinSocket& c, const std::string& text) {
  c.IdleDeadline = VrtNow() + idleLimit_;
  c.lineBuffer_.Feed(text);
  TakeReceivedLines(c);
}

bool TqvServer::TakeReceivedLines(TqvServerClientWinSocket& c) {
  std::string line;
  while (!c.Disconnected && !c.closedByUs_) {
    // Checked per line: one read of short lines would otherwise leave
    // thousands of records past the bound. The rest waits for the tick.
    if (c.lineBuffer_.HasInput() && ReadingWaits(c)) {
      c.throttled_ = true;
      return false;
    }
    switch (c.lineBuffer_.Next(line)) {
      case TqvLinkLineBuffer::kLine:
        HandleLine(c, line);
        break;
      case TqvLinkLineBuffer::kNone:
        return true;
      case TqvLinkLineBuffer::kTooLong:
        CloseAtLimit(c, "ReceiveError",
                     "Line longer than " + IntToStr(static_cast<std::int64_t>(kLinkMaxLineBytes)) +
                         " bytes, connection closed");
        return true;
    }
  }
  return true;
}

void TqvServer::HandleLine(TqvServerClientWinSocket& c, const std::string& line) {
  const TDateTime now = VrtNow();
  if (line != " ") c.LastActivity = now;
  const bool wasWaiting = c.LoginState <= 1;
  // A line read while the password is asked for is the password; other
  // lines show their passwords masked, and only the owner gets them whole.
  if (c.LoginState == 1)
    QueueTrace(c, "ClientRead", kLinkMaskedSecret, c.LastActivity, kLinkMaskedSecret);
  else
    QueueTrace(c, "ClientRead", MaskLinkSecrets(line), c.LastActivity, line);
  if (c.LoginState >= 3) return;
  if (TqvServerProtocol* handler = c.Handler()) handler->HandleLine(c, line);
  c.ReleaseRetiredHandler();
  const std::string last = c.TakeLastLine();
  if (c.LoginState <= 1) return;
  if (wasWaiting) {
    QueueTrace(c, "ClientLogin", "", c.LastActivity);
    QueueLineRecord(c, 1, "", last);
  } else if (!last.empty()) {
    for (const std::string& bot : c.Subscribers()) QueueLineRecord(c, c.LineMode, bot, last);
  }
}

void TqvServer::ReportLoginTrouble(TqvServerClientWinSocket& c, std::string text, bool refusal) {
  if ((refusal ? refusals_ : reports_).Allow(text)) QueueTrace(c, "LoginFailed", text, VrtNow());
}

void TqvServer::ClientWrite(TqvServerClientWinSocket& c) {
  c.IdleDeadline = VrtNow() + idleLimit_;
  if (c.Disconnected || c.closing_) return;
  while (!c.carry_.empty() || c.HasQueuedLines()) {
    if (LinkBacklogFull(c.backlog_, c.backlogBytes_)) {
      // Every line written leaves a record until the owner's tick: the rest
      // waits in the send queue, whose limit bounds a peer that outpaces it.
      c.writeHeld_ = true;
      return;
    }
    lastError_.clear();
    std::string line, text;
    if (!c.carry_.empty()) {
      text.swap(c.carry_);
      line.swap(c.carryLine_);
    } else {
      const std::shared_ptr<const std::string> queued = c.PopLine();
      if ((!queued || queued->empty()) && c.TakeKeepAlive())
        text = LinkWireText(" ");
      else
        text = LinkWireText(queued ? *queued : line);
      line = text.substr(0, text.size() - 1);  // as it goes out
    }
    if (c.socket_) {
      c.opKind_ = 1;
      const int n = c.socket_->SendText(text);
      c.opKind_ = 0;
      if (n < 0) {
        // Refused for want of room: kept whole, and sent when the socket has drained.
        if (c.socket_->LastError() == WSAENOBUFS && !c.Disconnected) {
          c.carry_ = std::move(text);
          c.carryLine_ = std::move(line);
        }
        return;
      }
    }
    if (lastError_.empty()) QueueTrace(c, "ClientWrite", MaskLinkSecrets(line), c.LastActivity);
    if (c.Disconnected) return;
  }
}

void TqvServer::ClientDisconnect(TqvServerClientWinSocket& c, int error) {
  if (c.Disconnected) return;
  if (!c.closing_ && !c.closedByUs_) {
    // The peer ended the connection: what it sent before still counts. The
    // socket goes now, so its bytes are kept; their lines are taken within
    // the backlog like any others, and the end follows the last of them.
    c.closing_ = true;
    if (error != 0) ClientError(c, 4, error);
    if (c.socket_) {
      // Nor may the peers that ended all together hold more than the total
      // (the lines taken meanwhile free their room).
      const std::size_t others = EndedHeldBytes(&c);
      const std::size_t room = others < maxEndedBytes_ ? maxEndedBytes_ - others : 0;
      const std::size_t limit = std::min(kLinkMaxBacklogBytes, room);
      int n;
      while ((n = c.socket_->Receive(readBuffer_.data(), static_cast<int>(readBuffer_.size()))) > 0) {
        // A live connection holds a read's worth at a time; what a peer
        // leaves is held at once, so it gets the bound of a tick's lines,
        // not whatever the kernel's receive buffer was grown to.
        if (!c.lineBuffer_.FeedLast(std::string_view(readBuffer_.data(), static_cast<std::size_t>(n)), limit)) {
          if (limit < kLinkMaxBacklogBytes)
            EndedBytesReached(c);
          else
            CloseAtLimit(c, "ReceiveError", LinkLeftUnreadText());
          break;
        }
      }
    }
    EndAfterPeer(c);
    return;
  }
  MarkDisconnected(c);
}

void TqvServer::EndAfterPeer(TqvServerClientWinSocket& c) {
  if (c.Disconnected || !TakeReceivedLines(c)) return;
  std::string rest;
  if (!c.Disconnected && c.lineBuffer_.TakeRest(rest)) HandleLine(c, rest);
  if (c.Disconnected) return;
  MarkDisconnected(c);
}

std::size_t TqvServer::EndedHeldBytes(const TqvServerClientWinSocket* except) const {
  std::size_t held = 0;
  for (const auto& c : connections_)
    if (c.get() != except && c->closing_ && !c->Disconnected) held += c->lineBuffer_.Held();
  return held;
}

void TqvServer::EndedBytesReached(TqvServerClientWinSocket& c) {
  const std::string why = "Ended when the connections that ended held " +
                          IntToStr(static_cast<std::int64_t>(maxEndedBytes_)) +
                          " bytes unread in all; the lines past them dropped";
  // Hundreds of peers may run into it at once: the first is said, the rest counted.
  if (endedBytesTrouble_.Begin("full")) Report(Severity::Warning, ServerPeerText(c) + ": " + why);
  CloseForFault(c, "ReceiveError", why);
}

void TqvServer::MarkDisconnected(TqvServerClientWinSocket& c) {
  c.IdleDeadline = VrtNow() + idleLimit_;
  c.Disconnected = true;
  LoggedOut(c);
  c.lineBuffer_.Clear();
  QueueTrace(c, "ClientDisconnect", "", c.LastActivity);
}

void TqvServer::ClientError(TqvServerClientWinSocket& c, int kind, int code) {
  lastError_ = LinkSocketErrorText(code);
  QueueTrace(c, "ClientError", LinkErrorKindText(kind) + " - " + lastError_, c.LastActivity);
}

void TqvServer::CloseForFault(TqvServerClientWinSocket& c, const std::string& kind, const std::string& why) {
  QueueTrace(c, "ClientError", kind + " - " + why, c.LastActivity);
  c.Close();
}

void TqvServer::CloseAtLimit(TqvServerClientWinSocket& c, const std::string& kind, const std::string& why) {
  // The trace alone reaches nobody: a peer that keeps running into a limit would go unseen.
  std::string text = ServerPeerText(c) + ": " + why;
  if (limitReports_.Allow(text)) Report(Severity::Warning, text);
  CloseForFault(c, kind, why);
}

// ---- accounts ---------------------------------------------------------------------------------------

void TqvServer::LoadAccounts(const std::string& path) {
  accountFile_ = path;
  accountsUnreadable_ = false;
  accountProblem_.clear();
  int error = 0;
  // Only a file that is not there leaves the list as it was.
  if (AccountFileMissing(path, &error)) return;
  if (error != 0) accountProblem_ = FileProblemText(error);
  if (error == 0 && ReadAccountFile(accounts_, path, kAccountKey, kAccountMultiplier, kAccountIncrement,
                                    &accountProblem_)) {
    for (int i = 0; i < accounts_.Count(); ++i) accounts_.Put(i, NormalizeAccountLine(accounts_[i]));
    ReportRepeatedLogins();
  } else {
    // The file may hold accounts we could not read: a save must not replace
    // it, and no list of before stands in for it, so it grants no login.
    accountsUnreadable_ = true;
    accounts_.Clear();
  }
  // A hand edit binds those already logged in, as an administrator's does.
  std::vector<std::string> logins;
  for (const auto& c : connections_)
    if (!c->Disconnected && !c->LoginName().empty()) logins.push_back(c->LoginName());
  for (const std::string& login : logins) ApplyAccount(login);
}

namespace {

// The login an account line is for, trimmed.
std::string AccountLineLogin(const std::string& line) {
  std::string stored;
  CutAt(line, "=", stored);
  return Trim(stored);
}

// Whether an account line is that of `name` (trimmed, not empty).
bool IsAccountLineOf(const std::string& line, const std::string& name) {
  return SameText(AccountLineLogin(line), name);
}

}  // namespace

void TqvServer::ReportRepeatedLogins() {
  // A hand edit made to a later line of a login would otherwise look in force.
  struct Seen {
    int firstLine;
    bool told;
  };
  std::unordered_map<std::string, Seen> seen;  // by login in upper case, as SameText compares
  int said = 0, unsaid = 0;
  for (int i = 0; i < accounts_.Count(); ++i) {
    const std::string login = AccountLineLogin(accounts_[i]);
    if (login.empty()) continue;
    const auto [it, isNew] = seen.try_emplace(UpperCase(login), Seen{i + 1, false});
    if (isNew || it->second.told) continue;
    it->second.told = true;
    if (said == kRepeatedLoginReports) {
      ++unsaid;
      continue;
    }
    ++said;
    // Named as the line that counts spells it; never more of a line than its login.
    const std::string shown = AccountLineLogin(accounts_[it->second.firstLine - 1]);
    Report(Severity::Warning, "Server: the account file " + QuotedForReport(accountFile_) + " names the login " +
                                  QuotedForReport(shown, kLinkShownLoginBytes) + " again on line " +
                                  IntToStr(i + 1) + "; line " + IntToStr(it->second.firstLine) +
                                  " counts, its later lines are not used");
  }
  if (unsaid > 0)
    Report(Severity::Warning, "Server: the account file " + QuotedForReport(accountFile_) + " names " +
                                  IntToStr(unsaid) + " more logins again further down; the first line of each counts");
}

int TqvServer::FindAccountIndex(const std::string& login) const {
  const std::string name = Trim(login);
  if (name.empty()) return -1;
  for (int i = 0; i < accounts_.Count(); ++i)
    if (IsAccountLineOf(accounts_[i], name)) return i;
  return -1;
}

bool TqvServer::CanSave() const { return !accountsUnreadable_; }

void TqvServer::SaveAccounts(const TStringList& before) {
  try {
    WriteAccountFile(accounts_, accountFile_, kAccountKey, kAccountMultiplier, kAccountIncrement);
  } catch (...) {
    // A change the file does not hold would vanish at the next start: undone.
    accounts_.Assign(before);
    throw;
  }
}

bool TqvServer::AddAccount(const std::string& login, const std::string& password, const std::string& roles,
                           const std::string& watchList) {
  const std::string name = Trim(login);
  std::string secret = Trim(password);
  if (name.empty() || FindAccountIndex(name) >= 0 || !AccountValuesFit(name, secret, roles, watchList))
    return false;
  if (!CanSave()) throw EFCreateError("Account file \"" + accountFile_ + "\" could not be read; it is not replaced");
  if (secret.empty()) secret = "*";
  TStringList before;
  before.Assign(accounts_);
  accounts_.Add(NormalizeAccountLine(name + "=" + secret + "," + roles + ";" + watchList));
  SaveAccounts(before);
  return true;
}

bool TqvServer::EditAccount(const std::string& login, const std::string& password, const std::string& roles,
                            const std::string& watchList) {
  const int index = FindAccountIndex(login);
  const std::string secret = Trim(password);
  return index >= 0 && ReplaceAccount(index, Trim(login), secret.empty() ? "*" : secret, roles, watchList);
}

bool TqvServer::EditAccountRights(const std::string& login, const std::string& roles, const std::string& watchList) {
  const int index = FindAccountIndex(login);
  return index >= 0 &&
         ReplaceAccount(index, Trim(login), Trim(SplitAccountLine(accounts_[index]).password), roles, watchList);
}

bool TqvServer::ReplaceAccount(int index, const std::string& name, const std::string& secret, const std::string& roles,
                               const std::string& watchList) {
  if (!AccountValuesFit(name, secret, roles, watchList)) return false;
  if (!CanSave()) throw EFCreateError("Account file \"" + accountFile_ + "\" could not be read; it is not replaced");
  TStringList before;
  before.Assign(accounts_);
  accounts_.Put(index, NormalizeAccountLine(name + "=" + secret + "," + Trim(roles) + ";" + watchList));
  SaveAccounts(before);
  ApplyAccount(name);
  return true;
}

void TqvServer::ApplyAccount(const std::string& login) {
  // Rights taken away are gone at once, not when the connection next logs
  // in: a peer told to log in again may simply not do so.
  const int index = FindAccountIndex(login);
  const AccountFields f = index >= 0 ? SplitAccountLine(accounts_[index]) : AccountFields();
  for (const auto& c : connections_) {
    if (c->Disconnected || !SameText(c->LoginName(), login)) continue;
    const std::string before = c->RolesText();
    c->SetRoles(f.roles);
    c->SetWatchList(f.watch);
    const std::string now = c->RolesText();
    if (now != before && OnRolesChanged) OnRolesChanged(c->Text(), before, now);
  }
}

bool TqvServer::DeleteAccount(const std::string& login) {
  const int index = FindAccountIndex(login);
  if (index < 0) return false;
  if (!CanSave()) throw EFCreateError("Account file \"" + accountFile_ + "\" could not be read; it is not replaced");
  TStringList before;
  before.Assign(accounts_);
  // A file edited by hand may name the login again further down: that line
  // would log in in its place, so every line of the login goes.
  const std::string name = Trim(login);
  TStringList kept;
  for (int i = 0; i < accounts_.Count(); ++i)
    if (!IsAccountLineOf(accounts_[i], name)) kept.Add(accounts_[i]);
  accounts_.Assign(kept);
  SaveAccounts(before);
  return true;
}

bool TqvServer::FindAccount(std::string& login, std::string& password, std::string& roles,
                            std::string& watchList) const {
  const int index = FindAccountIndex(login);
  if (index < 0) return false;
  AccountFields f = SplitAccountLine(accounts_[index]);
  login = f.login;
  password = f.password == "*" ? std::string() : f.password;
  roles = f.roles;
  watchList = f.watch;
  return true;
}

bool TqvServer::AccountInfo(std::string& login, std::string& password, bool& online, std::string& address,
                            std::string& hostName, std::string& roles, std::string& watchList) const {
  online = false;
  address.clear();
  hostName.clear();
  if (!FindAccount(login, password, roles, watchList)) return false;
  online = ConnectionAddress(login, address, hostName);
  return true;
}

void TqvServer::ListAccounts(TStringList& list) const {
  list.Clear();
  for (int i = 0; i < accounts_.Count(); ++i) {
    AccountFields f = SplitAccountLine(accounts_[i]);
    if (f.login.empty()) continue;
    std::string address, host;
    ConnectionAddress(f.login, address, host);
    list.Add(f.login + ":" + address + "," + host + "," + accounts_[i]);
  }
}

int TqvServer::CheckLogin(const std::string& line, std::string& password, std::string& roles,
                          std::string& watchList) const {
  const std::string login = Trim(line);
  if (login.empty()) return 1;
  if (IsOnline(login)) return 2;
  const int index = FindAccountIndex(login);
  if (index < 0) return 1;
  AccountFields f = SplitAccountLine(accounts_[index]);
  if (f.password.empty()) return 1;  // an account without a password cannot log in
  password = f.password == "*" ? std::string() : f.password;
  roles = f.roles;
  watchList = f.watch;
  return 0;
}

// ---- connections ------------------------------------------------------------------------------------

int TqvServer::ConnectionCount() const {
  int count = 0;
  for (const auto& c : connections_)
    if (!c->Disconnected) ++count;
  return count;
}

TqvServerClientWinSocket* TqvServer::FirstWithLogin(const std::string& login) const {
  const auto it = online_.find(UpperCase(login));
  return it == online_.end() ? nullptr : it->second;
}

void TqvServer::LoggedIn(TqvServerClientWinSocket& c) {
  // CheckLogin has just refused a login online elsewhere: the entry is new.
  online_.emplace(UpperCase(c.LoginName()), &c);
}

void TqvServer::LoggedOut(TqvServerClientWinSocket& c) {
  if (c.LoginName().empty()) return;
  const auto it = online_.find(UpperCase(c.LoginName()));
  if (it != online_.end() && it->second == &c) online_.erase(it);
}

bool TqvServer::IsOnline(const std::string& login) const {
  return !login.empty() && FirstWithLogin(login) != nullptr;
}

const TqvServerClientWinSocket* TqvServer::OnlineConnection(const std::string& login) const {
  return login.empty() ? nullptr : FirstWithLogin(login);
}

std::string TqvServer::ConnectionRoles(const std::string& login) const {
  if (login.empty()) return std::string();
  TqvServerClientWinSocket* c = FirstWithLogin(login);
  return c ? c->RolesText() : std::string();
}

bool TqvServer::ConnectionAddress(const std::string& login, std::string& address, std::string& hostName) const {
  TqvServerClientWinSocket* c = login.empty() ? nullptr : FirstWithLogin(login);
  if (!c) return false;
  address = c->Address();
  hostName = c->HostName();
  return true;
}

void TqvServer::ListConnections(const std::string& roleFilter, TStringList& list) const {
  list.Clear();
  const bool any = Trim(roleFilter) == "*";
  const std::vector<std::string> wanted = LinkCommaFields(roleFilter);
  for (const auto& c : connections_) {
    if (c->Disconnected || c->LoginName().empty()) continue;
    if (any || c->HasAnyRole(wanted)) list.Add(c->Text());
  }
}

bool TqvServer::CloseConnection(const std::string& login) {
  TqvServerClientWinSocket* c = login.empty() ? nullptr : FirstWithLogin(login);
  if (!c) return false;
  c->Close();
  return true;
}

void TqvServer::WatchListOf(const std::string& login, std::string& text) const {
  text.clear();
  TqvServerClientWinSocket* c = login.empty() ? nullptr : FirstWithLogin(login);
  if (!c) return;
  if (!c->WatchesAll()) {
    text = c->WatchListText();
    return;
  }
  std::vector<std::string> others;
  for (const auto& other : connections_) {
    const std::string name = other->LoginName();
    if (!other->Disconnected && !name.empty() && !SameText(name, login)) others.push_back(name);
  }
  text = LinkJoinComma(others);
}

bool TqvServer::Watches(const std::string& login, const std::string& name) const {
  TqvServerClientWinSocket* c = login.empty() ? nullptr : FirstWithLogin(login);
  return c && c->WatchesLogin(name);
}

void TqvServer::WatchersOf(const std::string& login, std::string& text) const {
  text.clear();
  if (login.empty()) return;
  std::vector<std::string> watchers;
  for (const auto& c : connections_) {
    const std::string name = c->LoginName();
    if (!c->Disconnected && !name.empty() && !SameText(name, login) && c->WatchesLogin(login))
      watchers.push_back(name);
  }
  text = LinkJoinComma(watchers);
}

bool TqvServer::Subscribe(const std::string& login, const std::string& botName) {
  TqvServerClientWinSocket* c = login.empty() ? nullptr : FirstWithLogin(login);
  if (!c) return false;
  c->AddSubscriber(botName);
  return true;
}

bool TqvServer::Unsubscribe(const std::string& login, const std::string& botName) {
  TqvServerClientWinSocket* c = login.empty() ? nullptr : FirstWithLogin(login);
  if (!c) return false;
  c->RemoveSubscriber(botName);
  return true;
}

// ---- sending ---------------------------------------------------------------------------------------

bool TqvServer::QueueTo(TqvServerClientWinSocket& c, const std::shared_ptr<const std::string>& line) {
  if (c.Disconnected || c.closing_) return false;
  if (c.QueuedBytes() + line->size() + 1 > kLinkMaxQueuedBytes) {
    // A peer that does not read must not make us hold its lines without bound.
    CloseAtLimit(c, "SendError",
                 "Send queue over " + IntToStr(static_cast<std::int64_t>(kLinkMaxQueuedBytes)) +
                     " bytes, connection closed");
    return false;
  }
  c.QueueLine(line);
  ClientWrite(c);
  return true;
}

template <class Pred>
bool TqvServer::SendOne(TqvServerClientWinSocket& c, std::shared_ptr<const std::string>& shared,
                        const std::string& line, Pred pred) {
  if (c.Disconnected || c.closing_ || !pred(c)) return false;
  if (!shared) shared = std::make_shared<const std::string>(line);
  return QueueTo(c, shared);
}

template <class Pred>
bool TqvServer::SendWhere(const std::string& line, Pred pred) {
  bool queued = false;
  // One text for every reader, made for the first.
  std::shared_ptr<const std::string> shared;
  // By index: a write may close a connection, never remove it.
  for (std::size_t i = 0; i < connections_.size(); ++i)
    if (SendOne(*connections_[i], shared, line, pred)) queued = true;
  return queued;
}

template <class Pred>
bool TqvServer::SendToLoginWhere(const std::string& login, const std::string& line, Pred pred) {
  // No login is online under the empty name: it names every connection not logged in.
  if (login.empty())
    return SendWhere(line, [&](const TqvServerClientWinSocket& c) { return c.LoginName().empty() && pred(c); });
  TqvServerClientWinSocket* c = FirstWithLogin(login);
  std::shared_ptr<const std::string> shared;
  return c && SendOne(*c, shared, line, pred);
}

bool TqvServer::SendToSocket(const std::string& connectionText, const std::string& line) {
  int handle = 0;
  std::string address, login, host;
  ParseConnectionText(connectionText, handle, address, login, host);
  return SendWhere(line, [handle](const TqvServerClientWinSocket& c) { return c.Handle() == handle; });
}

bool TqvServer::SendToAll(const std::string& line) {
  SendWhere(line, [](const TqvServerClientWinSocket&) { return true; });
  return ConnectionCount() > 0;
}

bool TqvServer::SendToLogin(const std::string& login, const std::string& line) {
  return SendToLoginWhere(login, line, [](const TqvServerClientWinSocket&) { return true; });
}

bool TqvServer::SendToAllExcept(const std::string& login, const std::string& line) {
  return SendWhere(line, [&](const TqvServerClientWinSocket& c) { return !SameText(c.LoginName(), login); });
}

bool TqvServer::SendToRole(const std::string& roles, const std::string& line) {
  const std::vector<std::string> wanted = LinkCommaFields(roles);
  return SendWhere(line, [&](const TqvServerClientWinSocket& c) { return c.HasAnyRole(wanted); });
}

bool TqvServer::SendToLoginWithRole(const std::string& roles, const std::string& login, const std::string& line) {
  const std::vector<std::string> wanted = LinkCommaFields(roles);
  return SendToLoginWhere(login, line, [&](const TqvServerClientWinSocket& c) { return c.HasAnyRole(wanted); });
}

bool TqvServer::SendToOthersWithRole(const std::string& roles, const std::string& login,
                                     const std::string& line) {
  const std::vector<std::string> wanted = LinkCommaFields(roles);
  return SendWhere(line, [&](const TqvServerClientWinSocket& c) {
    return !SameText(c.LoginName(), login) && c.HasAnyRole(wanted);
  });
}

bool TqvServer::SendToAllExceptSocket(const std::string& connectionText, const std::string& line) {
  int handle = 0;
  std::string address, login, host;
  ParseConnectionText(connectionText, handle, address, login, host);
  return SendWhere(line, [handle](const TqvServerClientWinSocket& c) { return c.Handle() != handle; });
}

// ---- module operations --------------------------------------------------------------------------------

void ParseConnectionText(const std::string& text, int& socket, std::string& address, std::string& login,
                         std::string& hostName) {
  std::string head;
  std::string rest = CutAt(text, " ", head);
  socket = StrToIntDef(Trim(head), 0);
  std::string addr, host;
  rest = CutAt(rest, ",", addr);
  std::string tail = CutAt(rest, ",", host);
  address = Trim(addr);
  hostName = Trim(host);
  login = Trim(tail);
}

bool AccountFileMissing(const std::string& path, int* error) {
  if (error) *error = 0;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return false;
  const int failure = errno;
  if (failure == ENOENT || failure == ENOTDIR) return true;
  if (error) *error = failure;
  return false;
}

bool ReadAccountFile(TStringList& list, const std::string& path, std::uint16_t key, std::uint16_t multiplier,
                     std::uint16_t increment, std::string* problem) {
  std::string bytes;
  int error = 0;
  if (!ReadFileBytes(path, bytes, &error, kMaxTextFileBytes)) {
    if (problem) *problem = FileProblemText(error, kMaxTextFileBytes);
    return false;
  }
  // The key runs on across the whole file, so the text is split into lines
  // only once it is deciphered whole.
  if (IsEncipheredName(path)) bytes = DecipherText(bytes, key, multiplier, increment);
  return list.SetFileText(std::move(bytes), problem);
}

void WriteAccountFile(const TStringList& list, const std::string& path, std::uint16_t key,
                      std::uint16_t multiplier, std::uint16_t increment) {
  // Enciphered after the mark, as ReadAccountFile deciphers before decoding.
  std::string bytes = EncodeTextFile(list.Text());
  if (IsEncipheredName(path)) bytes = EncipherText(bytes, key, multiplier, increment);
  // It holds passwords: readable by its owner only.
  if (!AtomicWritePrivateFile(path, bytes)) throw EFCreateError("Cannot create file \"" + path + "\"");
}

}  // namespace qv
