/*
 * Connects through a SOCKS 4, 4A or 5 proxy and then behaves like the plain socket. Connect points
 * the parent at the proxy, and phase_ walks from negotiation through an optional authentication to
 * the request and ends in pass-through. TriggerDataAvailable collects each reply in reply_, has
 * CheckSocksReply judge it and sends the next message. The owner hears of a connection only once
 * the proxy has granted it. Events can free the socket, which is why Freed() is tested after them
 * before any member is touched.
 */
#include "net/socks_socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

namespace {

TSocksReply Failed(int code, const std::string& text) {
  TSocksReply r;
  r.kind = TSocksReply::Fail;
  r.code = code;
  r.text = text;
  return r;
}

// The length is what the reply takes of the buffer; bytes after it are the destination's.
TSocksReply Done(int length, int value) {
  TSocksReply r;
  r.kind = TSocksReply::Done;
  r.length = length;
  r.value = value;
  return r;
}

}  // namespace

void Socks5StatusError(int status, int& code, std::string& text) {
  static const char* const kTexts[] = {"general SOCKS server failure", "connection not allowed by ruleset",
                                       "network unreachable",          "host unreachable",
                                       "connection refused",           "time to live expired",
                                       "command not supported",        "address type not supported"};
  if (status >= 1 && status <= 8) {
    // Status 1 to 8 become 20004 to 20011: status 5, "connection refused", gives 20008.
    code = 20003 + status;
    text = kTexts[status - 1];
  } else {
    code = 20012;
    text = "unassigned error #" + IntToStr(status);
  }
}

void Socks4StatusError(int status, int& code, std::string& text) {
  switch (status) {
    case 91:
      code = 20016;
      text = "request rejected or failed";
      break;
    case 92:
      // The same code as for SOCKS 5 status 5, so an owner can test for a refused connection
      // without knowing the level.
      code = 20008;
      text = "connection refused";
      break;
    case 93:
      code = 20015;
      text = "authentification failed";
      break;
    default:
      code = 20012;
      text = "unassigned error #" + IntToStr(status);
      break;
  }
}

// Judges the bytes collected so far without touching the socket. A default reply means wait: the
// caller reads more and asks again with the whole buffer from its start, so a reply may arrive in
// pieces of any size.
TSocksReply CheckSocksReply(TSocksPhase phase, bool level4, bool userNameOffered, const std::uint8_t* data,
                            int count) {
  if (count < 0 || (count > 0 && !data)) count = 0;
  switch (phase) {
    case socksNegotiation: {
      // SOCKS 4 has no negotiation; its first message is the request.
      if (level4) return Failed(20001, "TAsyncSocket logic error");
      if (count < 2) return TSocksReply{};
      if (data[0] != 5) return Failed(20002, "socks version error");
      // The proxy may choose no authentication (0) even when user name and password (2) were
      // offered, but it may not ask for 2 when they were not.
      if (data[1] != 0 && !(data[1] == 2 && userNameOffered))
        return Failed(20003, "authentification method not acceptable");
      return Done(2, data[1]);
    }
    case socksAuthentication: {
      if (count < 1) return TSocksReply{};
      if (data[0] != 1) return Failed(20002, "socks version error");
      // The reply is two bytes, and the proxy has nothing more to say before it gets the request.
      if (count > 2) return Failed(20001, "too much data availaible");
      if (count < 2) return TSocksReply{};
      if (data[1] != 0) return Failed(20015, "socks authentication failed");
      return Done(2, 0);
    }
    case socksRequest: {
      if (level4) {
        if (count < 8) return TSocksReply{};
        // A SOCKS 4 reply starts with 0, not with the 4 of the request.
        if (data[0] != 0) return Failed(20002, "socks version error");
        if (data[1] == 90) return Done(8, 90);
        TSocksReply r = Failed(0, "");
        Socks4StatusError(data[1], r.code, r.text);
        return r;
      }
      if (count < 1) return TSocksReply{};
      if (data[0] != 5) return Failed(20002, "socks version error");
      // A refusal is clear from its second byte, so it is reported without waiting for the address
      // that may follow.
      if (count >= 2 && data[1] != 0) {
        TSocksReply r = Failed(0, "");
        Socks5StatusError(data[1], r.code, r.text);
        return r;
      }
      // The fifth byte is needed for the length: for a name it holds the name's size.
      if (count < 5) return TSocksReply{};
      int need;
      if (data[3] == 1) {
        // Four bytes of head, four of address, two of port.
        need = 10;
      } else if (data[3] == 3) {
        // Four bytes of head, the size byte, the name and two bytes of port: a name of 9
        // characters makes 16.
        need = 7 + data[4];
      } else {
        return Failed(20011, "address type not supported");
      }
      if (count < need) return TSocksReply{};
      TSocksReply r = Done(need, 0);
      if (data[3] == 1) {
        std::uint32_t address;
        std::memcpy(&address, data + 4, 4);
        r.boundAddress = WsInetNtoa(address);
      } else {
        r.boundAddress.assign(reinterpret_cast<const char*>(data + 5), data[4]);
      }
      // The port is the reply's last two bytes, high byte first: 31 and 144 give 31 * 256 + 144 =
      // 8080.
      r.boundPort = data[need - 2] * 256 + data[need - 1];
      return r;
    }
    default:
      return Failed(20013, "internal error");
  }
}

// ---- the socket ----------------------------------------------------------------------------

TCustomSocksSocket::TCustomSocksSocket() = default;

void TCustomSocksSocket::ResetToDefaults() {
  TCustomAsyncSocket::ResetToDefaults();
  phase_ = socksPassThrough;
  socksServer_.clear();
  socksPort_.clear();
  serverAssigned_ = socksPortAssigned_ = false;
  socksLevel_ = "5";
  replyCount_ = 0;
  leftover_.clear();
  leftoverPos_ = 0;
}

void TCustomSocksSocket::ClearHandlers() {
  OnSocksConnected = nullptr;
  OnSocksError = nullptr;
  OnSocksAuthState = nullptr;
  TCustomAsyncSocket::ClearHandlers();
}

void TCustomSocksSocket::SetSocksLevel(const std::string& value) {
  if (state_ != wsClosed) {
    RaiseError("Can't change socks level if not closed");
    return;
  }
  if (value == "4" || value == "5" || value == "4A" || value == "4a") {
    // Stored in upper case, so the other methods need to compare with "4A" only.
    socksLevel_ = UpperCase(value);
    return;
  }
  RaiseError("Invalid socks level. Must be 4, 4A or 5.");
}

void TCustomSocksSocket::SetSocksServer(const std::string& value) {
  if (state_ != wsClosed) {
    RaiseError("Can't change socks server if not closed");
    return;
  }
  socksServer_ = Trim(value);
  // An empty or blank server turns the proxy off: Connect then goes direct.
  serverAssigned_ = !socksServer_.empty();
  // sin_ may still hold the former proxy's address; this makes the next Connect look it up again.
  addrResolved_ = false;
}

void TCustomSocksSocket::SetSocksPort(const std::string& value) {
  if (state_ != wsClosed) {
    RaiseError("Can't change socks port if not closed");
    return;
  }
  socksPort_ = Trim(value);
  socksPortAssigned_ = !socksPort_.empty();
  portResolved_ = false;
}

void TCustomSocksSocket::Connect() {
  if (!serverAssigned_ || !AddrAssigned() || !PortAssigned() ||
      (handle_ != kInvalidSocket && state_ != wsClosed)) {
    // Direct, or refused by the parent for what it lacks.
    TCustomAsyncSocket::Connect();
    return;
  }
  BusyGuard busy(*this);
  if (LowerCase(proto_) != "tcp") {
    RaiseError("tcp is the only protocol supported thru socks server");
    return;
  }
  // The request is refused here, before anything is sent, when a field would
  // not fit its length byte (or, for SOCKS 4, a proxy's sane limit).
  const bool auth = SocksAuthentication == socksAuthenticateUsercode;
  // Only what will be sent is measured. Plain SOCKS 4 sends the destination as four address bytes,
  // so its name may be longer; for SOCKS 5 the user name and password count only when
  // authentication is on.
  const bool tooLong = Level4() ? SocksUsercode.size() > kMaxSocksField ||
                                      (socksLevel_ == "4A" && addr_.size() > kMaxSocksField)
                                : addr_.size() > kMaxSocksField ||
                                      (auth && (SocksUsercode.size() > kMaxSocksField ||
                                                SocksPassword.size() > kMaxSocksField));
  if (tooLong) {
    RaiseError("connect: socks request field longer than 255 bytes");
    return;
  }
  try {
    if (!portResolved_) {
      // sin_ gets the proxy's port and address, not the destination's; the destination stays in
      // addr_ and destPort_ for the request.
      sin_.sin_port = htons(static_cast<std::uint16_t>(SocketResolvePort(socksPort_, proto_)));
      portResolved_ = true;
    }
    if (!addrResolved_) {
      sin_.sin_addr.s_addr = SocketResolveHost(socksServer_);
      addrResolved_ = true;
    }
    // Looked up before connecting, so an unknown service name fails here and not halfway through
    // the handshake.
    destPort_ = SocketResolvePort(port_, proto_);
  } catch (const std::exception& e) {
    RaiseError(std::string("connect: ") + e.what());
    return;
  }
  // Set before the parent connects: by this phase TriggerLayerConnected knows that it has reached
  // the proxy and not the destination. The reply and the leftover of an earlier connection are
  // dropped with it.
  phase_ = socksNegotiation;
  replyCount_ = 0;
  leftover_.clear();
  leftoverPos_ = 0;
  TCustomAsyncSocket::Connect();
}

void TCustomSocksSocket::Listen() {
  if (serverAssigned_) {
    RaiseError("Listening is not supported thru socks server");
    return;
  }
  TCustomAsyncSocket::Listen();
}

void TCustomSocksSocket::TriggerSocksConnected(int error) {
  if (OnSocksConnected) OnSocksConnected(*this, error);
}

void TCustomSocksSocket::TriggerSocksError(int error, const std::string& message) {
  if (OnSocksError) OnSocksError(*this, error, message);
}

void TCustomSocksSocket::TriggerSocksAuthState(TSocksAuthState state) {
  if (OnSocksAuthState) OnSocksAuthState(*this, state);
}

void TCustomSocksSocket::TriggerLayerConnected(int error) {
  if (phase_ == socksNegotiation) {
    TriggerSocksConnected(error);
    if (Freed()) return;
    if (error == 0) {
      // The proxy is reached; the owner hears of it when the proxy grants the connection.
      if (Level4()) {
        // SOCKS 4 has no greeting, so the request goes out straight away.
        SendSocksRequest();
        return;
      }
      // Just one method is offered, and it is kept because CheckSocksReply must know whether an
      // answer of 2 is allowed.
      methodOffered_ = SocksAuthentication == socksAuthenticateUsercode ? 2 : 0;
      const std::uint8_t greeting[3] = {5, 1, static_cast<std::uint8_t>(methodOffered_)};
      try {
        Send(greeting, 3);
      } catch (const std::exception&) {
      }
      return;
    }
  }
  // Reached when the proxy itself could not be connected, and in pass-through, where SocksFail and
  // a granted request report their result.
  TCustomAsyncSocket::TriggerLayerConnected(error);
}

void TCustomSocksSocket::TriggerSessionClosed(int error) {
  // A proxy may refuse a login by just closing the connection, so a close in this phase is
  // reported as a failed authentication first.
  if (phase_ == socksAuthentication) {
    TriggerSocksAuthState(socksAuthFailure);
    if (Freed()) return;
  }
  TCustomAsyncSocket::TriggerSessionClosed(error);
}

void TCustomSocksSocket::SendSocksAuthentication() {
  phase_ = socksAuthentication;
  TriggerSocksAuthState(socksAuthStart);
  // The handler may have freed or closed the socket.
  if (Freed() || handle_ == kInvalidSocket) return;
  std::string message;
  // Version 1, then each field behind its length byte: "bob" with "pw" makes 1, 3, "bob", 2, "pw",
  // eight bytes in all. Connect has refused fields too long for that byte.
  message += '\x01';
  message += static_cast<char>(SocksUsercode.size());
  message += SocksUsercode;
  message += static_cast<char>(SocksPassword.size());
  message += SocksPassword;
  try {
    SendText(message);
  } catch (const std::exception&) {
  }
}

void TCustomSocksSocket::SendSocksRequest() {
  phase_ = socksRequest;
  std::string request;
  if (Level4()) {
    request += '\x04';
    request += '\x01';
    // The port goes high byte first: 8080 is 0x1F90 and gives 0x1F, 0x90.
    request += static_cast<char>((destPort_ >> 8) & 0xFF);
    request += static_cast<char>(destPort_ & 0xFF);
    // Plain SOCKS 4 knows no names, so the destination is looked up here and a failure ends the
    // connection.
    if (socksLevel_ == "4") {
      std::uint32_t address = 0;
      try {
        address = SocketResolveHost(addr_);
      } catch (const std::exception& e) {
        TriggerSocksError(20017, ExceptionClassName(e) + " " + e.what());
        if (Freed()) return;
        DoClose(true, 20017);
        return;
      }
      request.append(reinterpret_cast<const char*>(&address), 4);
    } else {
      request.append("\x00\x00\x00\x01", 4);  // 4A: the proxy resolves the name
    }
    // The user name has no length byte in SOCKS 4; the zero byte ends it and is needed even when
    // the name is empty.
    request += SocksUsercode;
    request += '\0';
    if (socksLevel_ == "4A") {
      request += addr_;
      request += '\0';
    }
  } else {
    // The length is given because the text holds a zero byte, at which a plain append would stop.
    request.append("\x05\x01\x00\x03", 4);  // the destination always goes as a name
    request += static_cast<char>(addr_.size());
    request += addr_;
    request += static_cast<char>((destPort_ >> 8) & 0xFF);
    request += static_cast<char>(destPort_ & 0xFF);
  }
  try {
    SendText(request);
  } catch (const std::exception&) {
  }
}

void TCustomSocksSocket::SocksFail(int error, const std::string& message) {
  TriggerSocksError(error, message);
  if (Freed()) return;
  // Must change before TriggerLayerConnected: still in negotiation, that method would take the
  // call as news of the proxy and fire OnSocksConnected again. In pass-through the error goes to
  // the owner.
  phase_ = socksPassThrough;
  TriggerLayerConnected(error);
  if (Freed()) return;
  DoClose(true, error);
}

int TCustomSocksSocket::ReadReply(int limit) {
  limit = std::min(limit, kReplyBufferSize);
  const int room = limit - replyCount_;
  if (room <= 0) return 0;
  // Appends to what earlier calls left, so a reply that comes in pieces grows in reply_ until
  // CheckSocksReply finds it complete.
  const int n = Receive(reply_ + replyCount_, room);
  if (n > 0) replyCount_ += n;
  return n;
}

bool TCustomSocksSocket::TriggerDataAvailable(int error) {
  if (phase_ == socksPassThrough) return TCustomAsyncSocket::TriggerDataAvailable(error);
  if (error != 0) {
    SocksFail(error, "data receive error");
    return false;
  }
  const bool level4 = Level4();
  // A SOCKS 4 grant is 8 bytes, so no more are read and the destination's first data stays in the
  // socket. A SOCKS 5 reply has no fixed length; reading it can take in data behind it, which goes
  // to leftover_ below.
  const int limit = phase_ == socksRequest && level4 ? 8 : phase_ == socksRequest ? kReplyBufferSize : 127;
  if (phase_ == socksNegotiation || phase_ == socksAuthentication || phase_ == socksRequest) {
    if (ReadReply(limit) <= 0) return true;  // nothing yet: wait
  }
  const TSocksReply reply = CheckSocksReply(phase_, level4, methodOffered_ == 2, reply_, replyCount_);
  if (reply.kind == TSocksReply::Wait) return true;
  const TSocksPhase phase = phase_;
  if (reply.kind == TSocksReply::Fail) {
    replyCount_ = 0;
    SocksFail(reply.code, reply.text);
    return true;
  }
  switch (phase) {
    case socksNegotiation:
      // Cleared before the next message goes out, so that its reply is collected from the start of
      // reply_.
      replyCount_ = 0;
      if (reply.value == 2) {
        SendSocksAuthentication();
        return true;
      }
      // Authentication was offered but the proxy chose to do without, which the owner is told.
      if (methodOffered_ == 2) {
        TriggerSocksAuthState(socksAuthNotRequired);
        if (Freed()) return true;
      }
      SendSocksRequest();
      return true;
    case socksAuthentication:
      replyCount_ = 0;
      TriggerSocksAuthState(socksAuthSuccess);
      if (Freed()) return true;
      SendSocksRequest();
      return true;
    default:
      break;
  }
  // The request is granted.
  if (!level4) {
    boundAddress_ = reply.boundAddress;
    boundPort_ = IntToStr(reply.boundPort);
    // What the destination sent with the reply comes first.
    leftover_.assign(reinterpret_cast<const char*>(reply_) + reply.length,
                     static_cast<size_t>(replyCount_ - reply.length));
    // With a 10-byte reply and 14 bytes read, the last 4 are now in leftover_, and ReadSocket
    // gives them out first.
    leftoverPos_ = 0;
  }
  replyCount_ = 0;
  // Changed before the event, so that the parent reports the connection and a read from inside the
  // handler already gets the destination's data.
  phase_ = socksPassThrough;
  TriggerLayerConnected(0);
  if (Freed() || handle_ == kInvalidSocket) return true;
  // Now in pass-through, this call goes to the parent. It is needed for the bytes in leftover_:
  // they have left the socket, which may not signal again for them.
  return TriggerDataAvailable(0);
}

int TCustomSocksSocket::GetRcvdCount() {
  if (leftoverPos_ < leftover_.size()) return static_cast<int>(leftover_.size() - leftoverPos_);
  return TCustomAsyncSocket::GetRcvdCount();
}

int TCustomSocksSocket::WaitingBytes() {
  const int left = static_cast<int>(leftover_.size() - leftoverPos_);
  const int waiting = TCustomAsyncSocket::WaitingBytes();
  // A negative result of the parent is handed on as it is; adding the leftover could make it look
  // like a valid count.
  return waiting < 0 ? waiting : waiting + left;
}

int TCustomSocksSocket::ReadSocket(void* buffer, int size, int flags) {
  if (leftoverPos_ < leftover_.size()) {
    // One call gives leftover bytes or socket bytes, not both, so it may return less than size
    // although more is waiting.
    const int n = std::min(size, static_cast<int>(leftover_.size() - leftoverPos_));
    if (n <= 0) return 0;
    std::memcpy(buffer, leftover_.data() + leftoverPos_, static_cast<size_t>(n));
    leftoverPos_ += static_cast<size_t>(n);
    if (leftoverPos_ >= leftover_.size()) {
      leftover_.clear();
      leftoverPos_ = 0;
    }
    return n;
  }
  return TCustomAsyncSocket::ReadSocket(buffer, size, flags);
}

}  // namespace qv
