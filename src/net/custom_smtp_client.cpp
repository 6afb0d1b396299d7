/*
 * Sends mail through an SMTP server without blocking: a request returns at once and the socket's
 * events carry it on. A command stores its accepted codes and perhaps a follow-up method; arriving
 * bytes are cut into lines, and the last line of the reply either runs the follow-up or ends the
 * request. Requests end in TriggerRequestDone, which posts the result for OnRequestDone or, inside
 * Open and Mail, starts the next step. state_ decides which socket events count, so it is set
 * before the call whose answer it waits for. Connect comes before the mail commands, and Auth
 * needs a successful Ehlo.
 */
#include "net/custom_smtp_client.h"

#include <algorithm>

#include "core/clock.h"
#include "core/numbers.h"
#include "core/random.h"
#include "core/report.h"
#include "core/text.h"
#include "net/line_socket.h"
#include "net/mail_digest.h"
#include "net/winsock.h"

namespace qv {

namespace {

// What the displays show in place of a secret.
const char* const kMasked = "********";
// The mechanisms an EHLO reply may announce that are kept.
constexpr int kMaxMechanisms = 64;

// A set of steps holds no order of its own; NextSequenceStep's table gives it.
constexpr TSmtpSteps Bit(TSmtpStep step) { return 1u << step; }

// The leading 500 gives a socket failure the shape of a server reply: error 10054 becomes "500 ...
// (Winsock error #10054)".
std::string WinsockFailureText(int error) {
  return "500 " + SocketErrorText(error) + " (Winsock error #" + IntToStr(error) + ")";
}

}  // namespace

// ---- reply lines -------------------------------------------------------------------------

TSmtpReplyCode ParseSmtpReplyCode(const std::string& line) {
  // "250-SIZE" gives code 250 with More set, "250 OK" gives 250 without it. Blanks and a sign may
  // come before the digits.
  TSmtpReplyCode result;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  const std::size_t start = i;
  std::int64_t value = 0;
  // Once value reaches 100000000 further digits are passed over but not added, so it stays at or
  // below 999999999 and fits an int. "123456789012" yields 123456789, and i still ends behind the
  // last digit, where the dash is looked for.
  for (; i < n && IsDigit(line[i]); ++i)
    if (value < 100000000) value = value * 10 + (line[i] - '0');
  // Without a digit the result goes back as constructed; callers ask HasCode and put 500 in its
  // place.
  if (i == start) return result;
  result.HasCode = true;
  result.Code = static_cast<int>(negative ? -value : value);
  result.More = i < n && line[i] == '-';
  return result;
}

// Reads one line of an EHLO reply. The first four characters, such as "250-", are skipped, so
// "250-AUTH LOGIN PLAIN" adds LOGIN and PLAIN. Words are kept in upper case because Auth looks
// them up that way.
void CollectAuthMechanisms(const std::string& replyLine, TStringList& mechanisms) {
  std::string rest = CopyFrom(UpperCase(Trim(replyLine)), 5);
  if (!StartsStr("AUTH ", rest) && !StartsStr("AUTH=", rest)) return;
  // Cutting four characters leaves the separator in place, so the "=" of "AUTH=LOGIN" turns into a
  // blank with the others.
  rest = rest.substr(4);
  std::replace(rest.begin(), rest.end(), '=', ' ');
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsBlankChar(rest[i])) ++i;
    const std::size_t start = i;
    while (i < rest.size() && !IsBlankChar(rest[i])) ++i;
    // Trailing blanks lead here: the end was reached without a word.
    if (i == start) break;
    const std::string word = rest.substr(start, i - start);
    if (mechanisms.IndexOf(word) < 0 && mechanisms.Count() < kMaxMechanisms) mechanisms.Add(word);
  }
}

// Stores what fits and answers that count; the rest is not kept. SocketDataAvailable reads no more
// than Room() bytes, so nothing is lost there.
int TSmtpReplyBuffer::Append(const char* bytes, int count) {
  const int n = std::min(count, Room());
  if (n > 0) data_.append(bytes, static_cast<std::size_t>(n));
  return n > 0 ? n : 0;
}

// Takes the first line off the buffer without its CRLF. An unfinished tail stays for the next
// read: "250-A\r\n25" gives "250-A" and leaves "25".
bool TSmtpReplyBuffer::TakeLine(std::string& line) {
  const std::size_t end = data_.find("\r\n");
  if (end == std::string::npos) return false;
  line = data_.substr(0, end);
  data_.erase(0, end + 2);
  return true;
}

// A full buffer without a CRLF can never complete a line, since there is no room to read the rest.
bool TSmtpReplyBuffer::Overflowed() const { return Room() <= 0 && data_.find("\r\n") == std::string::npos; }

// ---- construction ------------------------------------------------------------------------

TCustomSmtpClient::TCustomSmtpClient() {
  // TriggerRequestDone posts its results to this window, so OnRequestDone runs from a message of
  // its own and not deep inside a socket event.
  if (!window_.Create([this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        WndProc(message, wParam, lParam);
      }))
    throw SmtpException("Cannot create a hidden window for the SMTP client");
  socket_ = MakeSocket<TAsyncSocket>();
  // The handlers stay attached for the socket's life; each acts only in the
  // state it belongs to.
  socket_->OnSessionClosed = [this](TCustomAsyncSocket&, int error) { SocketSessionClosed(error); };
  socket_->OnDnsLookupDone = [this](TCustomAsyncSocket&, int error) { DnsLookupDone(error); };
  socket_->OnSessionConnected = [this](TCustomAsyncSocket&, int error) { SocketSessionConnected(error); };
  socket_->OnDataAvailable = [this](TCustomAsyncSocket&, int) { SocketDataAvailable(); };
  socket_->OnDataSent = [this](TCustomAsyncSocket&, int) { SocketDataSent(); };
  Randomize();
}

// The socket's handlers capture this client, and a socket freed inside its own event lives on
// until that event returns. They are emptied before the socket goes, so none can reach a destroyed
// client.
TCustomSmtpClient::~TCustomSmtpClient() {
  window_.Destroy();
  attachmentStream_.reset();
  if (socket_) {
    socket_->OnSessionClosed = nullptr;
    socket_->OnDnsLookupDone = nullptr;
    socket_->OnSessionConnected = nullptr;
    socket_->OnDataAvailable = nullptr;
    socket_->OnDataSent = nullptr;
    socket_.reset();
  }
}

// Keeps the type and its header text in step; Data puts the text into the header. A value other
// than smtpHtml means plain text.
void TCustomSmtpClient::SetContentType(TSmtpContentType value) {
  contentType_ = value;
  contentTypeText_ = value == smtpHtml ? "text/html" : "text/plain";
}

// ---- triggers ------------------------------------------------------------------------------

void TCustomSmtpClient::TriggerDisplay(const std::string& msg) {
  if (OnDisplay) OnDisplay(*this, msg);
}

void TCustomSmtpClient::TriggerCommand(const std::string& msg) {
  if (OnCommand) OnCommand(*this, msg);
}

void TCustomSmtpClient::TriggerResponse(const std::string& msg) {
  if (OnResponse) OnResponse(*this, msg);
}

void TCustomSmtpClient::TriggerStateChange() {
  if (OnStateChange) OnStateChange(*this);
}

// Without a handler there is no body: more becomes false and SendNextDataLine goes straight to the
// final ".".
void TCustomSmtpClient::TriggerGetData(int lineNum, std::string& msgLine, int maxLen, bool& more) {
  if (!OnGetData) {
    more = false;
    return;
  }
  OnGetData(*this, lineNum, msgLine, maxLen, more);
}

void TCustomSmtpClient::TriggerHeaderLine(std::string& line, int size) {
  if (OnHeaderLine) OnHeaderLine(*this, line, size);
}

void TCustomSmtpClient::TriggerProcessHeader(TStringList& hdrLines) {
  if (OnProcessHeader) OnProcessHeader(*this, hdrLines);
}

void TCustomSmtpClient::TriggerSessionConnected(int errCode) {
  if (OnSessionConnected) OnSessionConnected(*this, errCode);
}

void TCustomSmtpClient::TriggerSessionClosed(int errCode) {
  if (OnSessionClosed) OnSessionClosed(*this, errCode);
}

// The one way a request ends. The first call wins and later ones do nothing, so a close that
// follows a reported failure cannot overwrite its result. In a sequence the result goes to
// NextSequenceStep; otherwise the client becomes ready and the result is posted.
void TCustomSmtpClient::TriggerRequestDone(int errorCode) {
  if (requestDone_) return;
  requestDone_ = true;
  dataPhase_ = false;
  ehloPending_ = false;
  if (sequenceRunning_) {
    // smtpAbort must survive here, because NextSequenceStep recognises an abort by it.
    if (state_ != smtpAbort) SetState(smtpInternalReady);
    lastStepResult_ = errorCode;
    NextSequenceStep();
    return;
  }
  SetState(smtpReady);
  highLevelFlag_ = false;
  ++donePosted_;
  window_.Post(kMsgRequestDone, 0, static_cast<std::intptr_t>(errorCode));
}

// Delivers a posted result; donePosted_ counts those still on their way.
void TCustomSmtpClient::WndProc(unsigned message, std::uintptr_t /*wParam*/, std::intptr_t lParam) {
  if (message != kMsgRequestDone) return;
  if (donePosted_ > 0) --donePosted_;
  // The handler may start the next request, or free this client: nothing after it.
  if (OnRequestDone) OnRequestDone(*this, requestType_, static_cast<int>(lParam));
}

// Setting the present state again raises no event. The field changes before the event, so a
// handler sees the new state.
void TCustomSmtpClient::SetState(TSmtpState state) {
  if (state == state_) return;
  state_ = state;
  TriggerStateChange();
}

// ---- commands ---------------------------------------------------------------------------------

void TCustomSmtpClient::CheckReady() const {
  // smtpInternalReady stands between a reply and its follow-up and between the steps of a
  // sequence, so chained commands pass this test.
  if (state_ != smtpReady && state_ != smtpInternalReady) throw SmtpException("SMTP component not ready");
}

void TCustomSmtpClient::CheckConnected() const {
  if (!connected_) throw SmtpException("SMTP component not connected");
}

// The command goes to the wire and shown to the events, which keeps secrets off the display. SMTP
// reads a line as a command, so a break inside the text would split it in two; hence OneLineText
// before the CRLF is added.
void TCustomSmtpClient::SendCommand(const std::string& command, const std::string& shown) {
  const std::string show = OneLineText(shown);
  TriggerCommand(show);
  TriggerDisplay("> " + show);
  if (connected_) socket_->SendText(OneLineText(command) + "\r\n");
}

// Sends a command and returns; HandleCommandReply judges the answer later. Everything the judge
// reads is set before the sending. With no okCodes, a code below 500 counts as success; with {250,
// 251}, just those two do.
void TCustomSmtpClient::SendCommandAsync(TSmtpRequest request, const std::string& command,
                                         std::initializer_list<int> okCodes, TNext next, const std::string& shown) {
  CheckReady();
  CheckConnected();
  // Inside a sequence requestType_ stays smtpOpen or smtpMail, so OnRequestDone names the sequence
  // and not its last step.
  if (!highLevelFlag_) requestType_ = request;
  okCount_ = 0;
  for (int code : okCodes)
    if (okCount_ < 16) okCodes_[okCount_++] = code;
  requestDone_ = false;
  replyJudge_ = &TCustomSmtpClient::HandleCommandReply;
  next_ = next;
  SetState(smtpWaitingResponse);
  ArmTimeout();
  SendCommand(command, shown.empty() ? command : shown);
}

// HELO and EHLO take the name as one word, so "My PC" is sent as "My_PC". An empty SignOn falls
// back to the local host name.
std::string TCustomSmtpClient::SignOnText() const {
  std::string name = OneLineText(SignOn.empty() ? LocalHostName() : SignOn);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

// Keeps the text of the first failure, which tells more than what follows from it. Connect and
// RunSequence empty it again.
void TCustomSmtpClient::SetErrorMessage() {
  if (errorMessage_.empty()) errorMessage_ = lastResponse_;
}

void TCustomSmtpClient::DisplayLastResponse() { TriggerDisplay("< " + lastResponse_); }

// Restarts the TimeoutMs wait when a connect, a command or a data line goes out. Arriving bytes do
// not restart it, so a reply that trickles in still runs out of time.
void TCustomSmtpClient::ArmTimeout() { lastProgress_ = CurrentClock().TickMs(); }

// Fails a request as if the server had answered: "501 ..." sets both the status and the result to
// 501. It does not end the request; the caller does.
void TCustomSmtpClient::RefuseLocally(const std::string& line) {
  lastResponse_ = line;
  statusCode_ = ParseSmtpReplyCode(line).Code;
  requestResult_ = statusCode_;
  SetErrorMessage();
}

// Aborts the running request when a limit has passed and answers whether it did. With TimeoutMs
// 15000 and the last progress at tick 40000, it acts from tick 55000 on. SessionLimitMs counts
// from Connect and is tested first; a limit of 0 or less is off. An idle client is left alone.
bool TCustomSmtpClient::CheckTimeout() {
  if (requestDone_) return false;
  const std::int64_t now = CurrentClock().TickMs();
  if (SessionLimitMs > 0 && now - sessionStart_ >= SessionLimitMs) {
    lastResponse_ = "500 The session did not end within " + IntToStr(SessionLimitMs / 1000) + " seconds";
  } else if (TimeoutMs > 0 && now - lastProgress_ >= TimeoutMs) {
    lastResponse_ = "500 No reply within " + IntToStr(TimeoutMs) + " ms";
  } else {
    return false;
  }
  statusCode_ = 500;
  SetErrorMessage();
  Abort();
  return true;
}

// ---- the socket's events -------------------------------------------------------------------

void TCustomSmtpClient::DnsLookupDone(int error) {
  // Second stage of Connect, after the name look-up.
  if (state_ != smtpDnsLookup) return;  // a late answer of an aborted connect
  if (error != 0) {
    lastResponse_ = WinsockFailureText(error);
    statusCode_ = 500;
    SetErrorMessage();
    requestResult_ = error;
    TriggerSessionConnected(error);
    TriggerSessionClosed(error);
    TriggerRequestDone(error);
    return;
  }
  SetState(smtpConnecting);
  try {
    // Handing over the looked-up address spares the socket's Connect a host name look-up, which
    // would block the thread.
    socket_->SetAddr(socket_->DnsResult());
    socket_->SetLocalAddr(LocalAddr);
    socket_->SetProto("tcp");
    socket_->SetPort(Port);
    socket_->Connect();
  } catch (const std::exception& e) {
    lastResponse_ = "500 " + ExceptionClassName(e) + ": " + OneLineText(e.what());
    statusCode_ = 500;
    requestResult_ = 500;
    SetErrorMessage();
    // A refusal without a Winsock code must still end as a failure.
    const int code = socket_->LastError();
    TriggerRequestDone(code != 0 ? code : 500);
  }
}

void TCustomSmtpClient::SocketSessionConnected(int error) {
  // Third stage of Connect. Success does not end the request yet: the server's banner must come
  // first.
  if (state_ != smtpConnecting) return;
  if (error == 0) {
    connected_ = true;
    SetState(smtpWaitingBanner);
    return;
  }
  lastResponse_ = WinsockFailureText(error);
  statusCode_ = 500;
  requestResult_ = 500;
  connected_ = false;
  SetErrorMessage();
  // Reported before the close, so the connect's own error stands and a close event finds the
  // request already done.
  TriggerRequestDone(error);
  socket_->Close();
  if (!sequenceRunning_) SetState(smtpReady);
}

// The connection is gone, so whatever request still runs ends here. After QUIT that is success;
// otherwise the result is WSAEINTR, unless FailRequest has left a code of its own in closeResult_.
void TCustomSmtpClient::SocketSessionClosed(int error) {
  connected_ = false;
  TriggerSessionClosed(error);
  int code = quitSent_ || requestType_ == smtpQuit ? 0 : WSAEINTR;
  if (closeResult_ != 0) code = closeResult_;
  closeResult_ = 0;
  TriggerRequestDone(code);
}

void TCustomSmtpClient::SocketDataAvailable() {
  // A reply that keeps coming is still judged by its time limit.
  if (CheckTimeout()) return;
  char bytes[TSmtpReplyBuffer::kSize];
  const int room = reply_.Room();
  if (room <= 0) {
    ReplyLineTooLong();
    return;
  }
  // Reads at most what the buffer can take; the remainder stays in the socket for a later event.
  const int n = socket_->Receive(bytes, room);
  if (n <= 0) return;
  reply_.Append(bytes, n);
  std::string line;
  // One read may bring several lines or part of one, so complete lines are handled in turn and the
  // rest waits.
  while (reply_.TakeLine(line)) {
    // The line limit alone would let a reply of endless "250-" lines run on. replyBound_ measures
    // the reply as a whole and starts afresh after its last line.
    if (!replyBound_.Add(line.size())) {
      FailReply(replyBound_.OverText());
      return;
    }
    if (!ParseSmtpReplyCode(line).More) replyBound_.Reset();
    lastResponse_ = line;
    // The mechanisms stand on separate lines of the EHLO reply, so they are gathered line by line
    // before the judge sees the last one.
    if (ehloPending_ && state_ == smtpWaitingResponse) CollectAuthMechanisms(line, authMechanisms_);
    TriggerResponse(line);
    if (state_ == smtpWaitingBanner) {
      DisplayLastResponse();
      const TSmtpReplyCode reply = ParseSmtpReplyCode(line);
      // A banner may have several lines; the last one decides.
      if (reply.More) continue;
      // Nothing but 220 opens the session.
      if (reply.Code != 220) {
        SetErrorMessage();
        requestResult_ = reply.HasCode ? reply.Code : 500;
        socket_->Close();  // the close ends the request
        continue;
      }
      SetState(smtpConnected);
      TriggerSessionConnected(0);
      TriggerRequestDone(0);
    } else if (state_ == smtpWaitingResponse) {
      if (!replyJudge_) throw SmtpException("Program error: FNext is nil");
      (this->*replyJudge_)();
    } else {
      // A line nobody waits for is shown and changes nothing else.
      DisplayLastResponse();
    }
  }
  if (reply_.Overflowed()) ReplyLineTooLong();
}

// A line that cannot end inside the reply buffer: the peer is not speaking
// SMTP. The request fails with 500 and the connection goes.
void TCustomSmtpClient::ReplyLineTooLong() {
  FailReply("Reply line longer than " + IntToStr(TSmtpReplyBuffer::kSize) + " bytes");
}

// Empties the buffer and the count first, so leftovers of the broken reply cannot be taken for the
// start of another.
void TCustomSmtpClient::FailReply(const std::string& why) {
  reply_.Clear();
  replyBound_.Reset();
  FailRequest(why);
}

// closeResult_ is set around the Abort so that a close event raised by it ends the request with
// 500 and not WSAEINTR. If no such event comes, the last line ends the request; if one came, that
// call does nothing.
void TCustomSmtpClient::FailRequest(const std::string& why) {
  lastResponse_ = "500 " + OneLineText(why);
  statusCode_ = 500;
  requestResult_ = 500;
  SetErrorMessage();
  closeResult_ = 500;
  socket_->Abort();
  closeResult_ = 0;
  TriggerRequestDone(500);
}

void TCustomSmtpClient::SocketDataSent() {
  // Commands raise data-sent events too; dataPhase_ lets through those that should pull the next
  // line of the message.
  if (!dataPhase_ || requestDone_) return;
  SendNextDataLine();
}

// ---- reply judges --------------------------------------------------------------------------

void TCustomSmtpClient::HandleCommandReply() {
  // Judges a command's reply. Lines such as "250-..." are shown and passed over until one without
  // the dash gives the result. A follow-up runs after failures as well, so it must look at
  // requestResult_ itself.
  DisplayLastResponse();
  const TSmtpReplyCode reply = ParseSmtpReplyCode(lastResponse_);
  if (reply.More) return;
  // A line without a code is no answer the command could succeed with.
  statusCode_ = reply.HasCode ? reply.Code : 500;
  if (okCount_ > 0) {
    requestResult_ = statusCode_;
    for (int i = 0; i < okCount_; ++i)
      if (okCodes_[i] == statusCode_) requestResult_ = 0;
  } else {
    requestResult_ = statusCode_ < 500 ? 0 : statusCode_;
  }
  if (requestResult_ != 0) SetErrorMessage();
  if (next_) {
    // next_ is emptied before the call because the follow-up may send a command that sets it anew;
    // emptying it afterwards would lose that one.
    const TNext next = next_;
    next_ = nullptr;
    SetState(smtpInternalReady);
    (this->*next)();
    return;
  }
  if (quitSent_ && connected_) return;  // QUIT ends with the server's close
  TriggerRequestDone(requestResult_);
}

// ---- requests --------------------------------------------------------------------------------

void TCustomSmtpClient::Connect() {
  // First stage of Connect: clears what the last session left and starts the look-up. Misuse
  // throws, while a network failure is reported through TriggerRequestDone.
  CheckReady();
  if (connected_) throw SmtpException("SMTP component already connected");
  if (!highLevelFlag_) requestType_ = smtpConnect;
  requestDone_ = false;
  reply_.Clear();
  replyBound_.Reset();
  requestResult_ = 0;
  esmtp_ = false;
  errorMessage_.clear();
  lastResponse_.clear();
  quitSent_ = false;
  closeResult_ = 0;
  dataPhase_ = false;
  SetState(smtpDnsLookup);
  ArmTimeout();
  // SessionLimitMs is measured from here, over all requests of the session.
  sessionStart_ = lastProgress_;
  try {
    socket_->DnsLookup(Host);
  } catch (const std::exception&) {
    // A name the look-up refuses at once ends the request like a failed look-up.
    const int code = socket_->LastError();
    DnsLookupDone(code != 0 ? code : WSAEINVAL);
  }
}

void TCustomSmtpClient::Helo() { SendCommandAsync(smtpHelo, "HELO " + SignOnText(), {250}, nullptr); }

void TCustomSmtpClient::Ehlo() {
  authMechanisms_.Clear();
  // SendCommandAsync makes the same checks, but they must throw before ehloPending_ is set, or the
  // flag would stay on.
  CheckReady();
  CheckConnected();
  ehloPending_ = true;
  SendCommandAsync(smtpEhlo, "EHLO " + SignOnText(), {250}, &TCustomSmtpClient::EhloNext);
}

void TCustomSmtpClient::EhloNext() {
  ehloPending_ = false;
  if (!connected_) return;  // the close reports
  // esmtp_ is what Auth asks for; a refused EHLO leaves it false.
  if (requestResult_ == 0) esmtp_ = true;
  TriggerRequestDone(requestResult_);
}

void TCustomSmtpClient::Vrfy() { SendCommandAsync(smtpVrfy, "VRFY " + HdrTo, {250}, nullptr); }

void TCustomSmtpClient::MailFrom() {
  CheckReady();
  CheckConnected();
  std::string name, address;
  SplitAddress(FromName, name, address);
  if (HasLineBreak(address)) {
    if (!highLevelFlag_) requestType_ = smtpMailFrom;
    // No command is sent on this path, so the request has to be opened here; otherwise
    // TriggerRequestDone would take it for finished and report nothing.
    requestDone_ = false;
    RefuseLocally("501 Sender address holds a line break");
    TriggerRequestDone(requestResult_);
    return;
  }
  SendCommandAsync(smtpMailFrom, "MAIL FROM:<" + address + ">", {250}, nullptr);
}

void TCustomSmtpClient::RcptTo() {
  CheckReady();
  CheckConnected();
  if (RcptName.Count() == 0) throw SmtpException("RcptName list is empty");
  if (!highLevelFlag_) requestType_ = smtpRcptTo;
  requestDone_ = false;
  requestResult_ = 0;
  // RcptToNext moves on before it sends, so starting at -1 makes recipient 0 the first.
  rcptIndex_ = -1;
  rcptRetries_ = 0;
  RcptToNext();
}

// Without an OnRcptToError handler (or when it leaves the action alone) a
// refused recipient ends the request: the mail must not go out without it.
void TCustomSmtpClient::RcptToNext() {
  // Entered once from RcptTo and then after the reply to each recipient but the last, whose reply
  // ends the request directly. With three names the index runs -1, 0, 1, 2. The top of the loop
  // deals with the previous recipient, the rest sends the next.
  for (;;) {
    if (rcptIndex_ >= 0 && requestResult_ != 0) {
      TSmtpRcptToErrorAction action = srteAbort;
      if (OnRcptToError) {
        try {
          OnRcptToError(*this, requestResult_, rcptIndex_, action);
        } catch (const std::exception&) {
          action = srteAbort;
        }
      }
      // A retry leaves the index alone, so the same address is sent again. The count is per
      // recipient, and when it is used up the request ends with the refusal.
      if (action == srteRetry && rcptRetries_ < kMaxRcptRetries) {
        ++rcptRetries_;
      } else if (action == srteIgnore) {
        ++rcptIndex_;
        rcptRetries_ = 0;
      } else {
        TriggerRequestDone(requestResult_);
        return;
      }
    } else {
      ++rcptIndex_;
      rcptRetries_ = 0;
    }
    if (rcptIndex_ >= RcptName.Count()) {
      TriggerRequestDone(requestResult_);
      return;
    }
    std::string name, address;
    SplitAddress(RcptName[rcptIndex_], name, address);
    const bool last = rcptIndex_ == RcptName.Count() - 1;
    if (HasLineBreak(address)) {
      RefuseLocally("501 Recipient address holds a line break");
      if (last) {
        TriggerRequestDone(requestResult_);
        return;
      }
      // requestResult_ is 501 now, so the top of the loop treats this address like one the server
      // refused and asks OnRcptToError.
      continue;
    }
    requestResult_ = 0;
    // A reply of 251, the server's promise to forward, counts as accepted.
    SendCommandAsync(smtpRcptTo, "RCPT TO:<" + address + ">", {250, 251},
                     last ? nullptr : &TCustomSmtpClient::RcptToNext);
    return;
  }
}

void TCustomSmtpClient::Data() {
  CheckReady();
  CheckConnected();
  bodyLineNum_ = 0;
  moreLines_ = true;
  headerIndex_ = 0;
  headerLines_.Clear();
  // With OwnHeaders the list starts empty, and OnProcessHeader or the body has to supply the
  // header.
  if (!OwnHeaders) {
    TMailHeaderValues values;
    values.ReplyTo = HdrReplyTo;
    values.ReturnPath = HdrReturnPath;
    values.From = HdrFrom;
    values.To = HdrTo;
    values.Cc = HdrCc;
    values.Subject = HdrSubject;
    values.Sender = HdrSender;
    values.CharSet = CharSet;
    values.ContentTypeText = contentTypeText_;
    values.Priority = HdrPriority;
    values.ConfirmReceipt = ConfirmReceipt;
    BuildMailHeaderLines(values, headerLines_, messageId_);
  }
  TriggerProcessHeader(headerLines_);
  // The empty line that parts header from body is added after the handler has run, so its changes
  // stay above it.
  headerLines_.Add("");
  SendCommandAsync(smtpData, "DATA", {354}, &TCustomSmtpClient::DataNext);
}

void TCustomSmtpClient::DataNext() {
  if (requestResult_ != 0) {
    TriggerRequestDone(requestResult_);
    return;
  }
  // The judge left smtpInternalReady behind. Waiting again means that a reply arriving amid the
  // lines is judged and not just displayed.
  SetState(smtpWaitingResponse);
  dataPhase_ = true;
  SendNextDataLine();
}

// Sends one line of the message, which may itself hold breaks. CR, LF and CRLF each part it, so
// "a\r\nb\rc" goes out as three lines with proper CRLF ends.
void TCustomSmtpClient::SendDataLine(const std::string& line, bool header) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs one past the end so that the last part is stored too; an empty line gives one
  // empty part, which lets the header's closing line through.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != '\r' && line[i] != '\n') continue;
    parts.push_back(line.substr(start, i - start));
    if (i + 1 < line.size() && line[i] == '\r' && line[i + 1] == '\n') ++i;
    start = i + 1;
  }
  std::string out;
  for (const std::string& part : parts) {
    if (header && part.empty() && parts.size() > 1) continue;  // an empty line would end the header
    // A line of a single "." ends an SMTP message, so a leading dot is doubled: ".x" is sent as
    // "..x" and the server takes one off.
    const std::string stuffed = !part.empty() && part[0] == '.' ? "." + part : part;
    TriggerDisplay("> " + stuffed);
    out += stuffed + "\r\n";
  }
  socket_->SendText(out);
}

// Each line waits for the data-sent event of the one before it.
void TCustomSmtpClient::SendNextDataLine() {
  // Sends one line per call: the header lines, then the body lines, then the closing ".".
  if (!connected_) {
    dataPhase_ = false;  // the close reports the request
    return;
  }
  // The wait restarts with each line, so a long message runs into TimeoutMs only when sending
  // stalls.
  ArmTimeout();
  if (headerIndex_ < headerLines_.Count()) {
    std::string line = Copy(headerLines_[headerIndex_++], 1, kLineBufferSize - 1);
    TriggerHeaderLine(line, kLineBufferSize);
    SendDataLine(line, true);
    return;
  }
  if (moreLines_) {
    // Body lines are numbered from 1 for the handler.
    ++bodyLineNum_;
    std::string line;
    bool more = true;
    try {
      TriggerGetData(bodyLineNum_, line, kLineBufferSize - 1, more);
    } catch (const std::exception& e) {
      FailData(e.what());
      return;
    }
    if (requestDone_ || !connected_ || !dataPhase_) return;  // aborted from inside
    moreLines_ = more;
    // A line handed back with more set to false is not sent; the handler must say false on the
    // call after its last line.
    if (more) {
      if (line.size() > static_cast<std::size_t>(kLineBufferSize - 1)) line.resize(kLineBufferSize - 1);
      SendDataLine(line, false);
      return;
    }
  }
  // Cleared before the "." goes out, or its data-sent event would ask for yet another line. The
  // dot bypasses SendDataLine, which would double it.
  dataPhase_ = false;
  SetState(smtpInternalReady);
  SendCommandAsync(requestType_, ".", {250}, nullptr);
}

// The body could not be had: the message must not end as if complete, so the
// request fails and the connection goes without the final ".".
void TCustomSmtpClient::FailData(const std::string& why) {
  dataPhase_ = false;
  FailRequest(why);
}

void TCustomSmtpClient::Quit() {
  CheckReady();
  if (connected_) {
    // Set before sending, so a server that closes without answering QUIT still counts as a
    // success.
    quitSent_ = true;
    SendCommandAsync(smtpQuit, "QUIT", {221}, nullptr);
    return;
  }
  if (!highLevelFlag_) requestType_ = smtpQuit;
  requestDone_ = false;
  TriggerRequestDone(0);
}

void TCustomSmtpClient::Rset() { SendCommandAsync(smtpRset, "RSET", {250}, nullptr); }

// Ends whatever runs, in any state. smtpAbort is set before the socket closes, because the close
// may end the request at once and a sequence must then see the abort and drop its remaining steps.
void TCustomSmtpClient::Abort() {
  CloseAttachmentStream(attachmentStream_);
  SetState(smtpAbort);
  socket_->Abort();
  // Nothing was open to close (a look-up, say): the request still ends.
  if (!requestDone_) TriggerRequestDone(WSAEINTR);
  SetState(smtpReady);
}

// ---- authentication ------------------------------------------------------------------------

void TCustomSmtpClient::Auth() {
  CheckReady();
  if (!highLevelFlag_) requestType_ = smtpAuth;
  requestDone_ = false;
  if (!esmtp_) {
    RefuseLocally("500 ESMTP not supported.");
    TriggerRequestDone(500);
    return;
  }
  TSmtpAuthType type = AuthType;
  authAuto_ = type == smtpAuthAutoSelect;
  // Takes the first of CRAM-SHA1, CRAM-MD5, LOGIN and PLAIN that the server announced. If it
  // announced none of them, CRAM-MD5 is tried, and a 504 reply then steps down to LOGIN and from
  // there to PLAIN.
  if (authAuto_) {
    if (authMechanisms_.IndexOf("CRAM-SHA1") >= 0) {
      type = smtpAuthCramSha1;
    } else if (authMechanisms_.IndexOf("CRAM-MD5") >= 0) {
      type = smtpAuthCramMD5;
    } else if (authMechanisms_.IndexOf("LOGIN") >= 0) {
      type = smtpAuthLogin;
    } else if (authMechanisms_.IndexOf("PLAIN") >= 0) {
      type = smtpAuthPlain;
    } else {
      type = smtpAuthCramMD5;
    }
  }
  switch (type) {
    case smtpAuthPlain:
      AuthPlain();
      break;
    case smtpAuthLogin:
      AuthLogin();
      break;
    case smtpAuthCramMD5:
      AuthCram(false);
      break;
    case smtpAuthCramSha1:
      AuthCram(true);
      break;
    default:
      RefuseLocally("500 No Authentication Type Selected.");
      TriggerRequestDone(500);
      break;
  }
}

// The user name is both the authorisation and the authentication identity: a
// sender address in its place would log in as someone else, or not at all.
void TCustomSmtpClient::AuthPlain() {
  // The parts are joined by zero bytes: user "ann" with password "pw" gives ann, 0, ann, 0, pw.
  // The bytes are built with a count because a "\0" literal would be read as an empty string.
  const std::string blob = Username + std::string(1, '\0') + Username + std::string(1, '\0') + Password;
  SendCommandAsync(smtpAuth, "AUTH PLAIN " + EncodeBase64Text(blob), {235}, &TCustomSmtpClient::AuthPlainNext,
                   std::string("AUTH PLAIN ") + kMasked);
}

void TCustomSmtpClient::AuthPlainNext() {
  if (authAuto_ && requestResult_ != 0 && requestResult_ != 504) errorMessage_ = "500 Authentication Type could not be determined.";
  TriggerRequestDone(requestResult_);
}

void TCustomSmtpClient::AuthLogin() {
  SendCommandAsync(smtpAuth, "AUTH LOGIN", {334}, &TCustomSmtpClient::AuthLoginUser);
}

// AUTH LOGIN takes two 334 prompts, the first answered with the user name and the second with the
// password. The text of the prompts is not looked at.
void TCustomSmtpClient::AuthLoginUser() {
  if (requestResult_ != 0) {
    if (authAuto_ && requestResult_ == 504) {
      AuthPlain();
      return;
    }
    AuthUndetermined();
    return;
  }
  SendCommandAsync(smtpAuth, EncodeBase64Text(Username), {334}, &TCustomSmtpClient::AuthLoginPass, kMasked);
}

void TCustomSmtpClient::AuthLoginPass() {
  if (requestResult_ != 0) {
    TriggerRequestDone(requestResult_);
    return;
  }
  SendCommandAsync(smtpAuth, EncodeBase64Text(Password), {235}, &TCustomSmtpClient::AuthDone, kMasked);
}

void TCustomSmtpClient::AuthCram(bool sha1) {
  // Remembered in a field because the follow-up takes no argument and must know which digest to
  // use.
  cramSha1_ = sha1;
  SendCommandAsync(smtpAuth, sha1 ? "AUTH CRAM-SHA1" : "AUTH CRAM-MD5", {334}, &TCustomSmtpClient::AuthCramNext);
}

void TCustomSmtpClient::AuthCramNext() {
  if (requestResult_ != 0) {
    if (authAuto_ && !cramSha1_ && requestResult_ == 504) {
      AuthLogin();
      return;
    }
    AuthUndetermined();
    return;
  }
  // The challenge follows "334 ", so four characters or fewer hold none.
  if (lastResponse_.size() <= 4) {
    RefuseLocally(std::string("500 Malformed ") + (cramSha1_ ? "SHA1" : "MD5") + " Challege: " + lastResponse_);
    TriggerRequestDone(500);
    return;
  }
  const std::string challenge = DecodeBase64Text(CopyFrom(lastResponse_, 5));
  // The password keys a digest of the server's challenge, so it is not sent itself. The answer is
  // the user name, a blank and the hex digest, in Base64.
  const std::string digest = cramSha1_ ? HmacSha1Hex(Password, challenge) : HmacMd5Hex(Password, challenge);
  SendCommandAsync(smtpAuth, EncodeBase64Text(Username + " " + digest), {235}, &TCustomSmtpClient::AuthDone,
                   kMasked);
}

void TCustomSmtpClient::AuthDone() { TriggerRequestDone(requestResult_); }

// With automatic choice this text replaces the server's, while the result keeps the server's code.
void TCustomSmtpClient::AuthUndetermined() {
  if (authAuto_) errorMessage_ = "500 Authentication Type could not be determined.";
  TriggerRequestDone(requestResult_);
}

// ---- sequences -------------------------------------------------------------------------------

void TCustomSmtpClient::Open() {
  // AUTH is an extension that EHLO announces, so logging in needs EHLO; without a login the plain
  // HELO is enough.
  RunSequence(smtpOpen, AuthType != smtpAuthNone ? Bit(stepConnect) | Bit(stepEhlo) | Bit(stepAuth)
                                                 : Bit(stepConnect) | Bit(stepHelo));
}

// Without a connection this does not throw: MailFrom's exception is caught in NextSequenceStep and
// the request ends with 500.
void TCustomSmtpClient::Mail() { RunSequence(smtpMail, Bit(stepMailFrom) | Bit(stepRcptTo) | Bit(stepData)); }

void TCustomSmtpClient::RunSequence(TSmtpRequest request, TSmtpSteps steps) {
  // Both checks throw before a field is touched, so a refused call leaves a running request as it
  // was.
  if ((steps & Bit(stepConnect)) && connected_) throw SmtpException("SMTP component already connected");
  CheckReady();
  requestType_ = request;
  requestResult_ = 0;
  steps_ = steps;
  currentStep_ = stepNone;
  highLevelResult_ = 0;
  highLevelFlag_ = true;
  lastResponse_.clear();
  errorMessage_.clear();
  NextSequenceStep();
}

// Starts a step. One that fails locally ends before this returns, and TriggerRequestDone then
// enters NextSequenceStep from within.
void TCustomSmtpClient::StartStep(TSmtpStep step) {
  switch (step) {
    case stepConnect:
      Connect();
      break;
    case stepHelo:
      Helo();
      break;
    case stepEhlo:
      Ehlo();
      break;
    case stepAuth:
      Auth();
      break;
    case stepVrfy:
      Vrfy();
      break;
    case stepMailFrom:
      MailFrom();
      break;
    case stepRcptTo:
      RcptTo();
      break;
    case stepData:
      Data();
      break;
    case stepQuit:
      Quit();
      break;
    default:
      break;
  }
}

void TCustomSmtpClient::NextSequenceStep() {
  // Bits are taken in the order of this table, whatever order they were set in.
  static const TSmtpStep kOrder[] = {stepConnect, stepHelo,   stepEhlo,  stepAuth, stepVrfy,
                                     stepMailFrom, stepRcptTo, stepData, stepQuit};
  for (;;) {
    const bool aborted = state_ == smtpAbort;
    if (aborted) {
      steps_ = 0;
      highLevelResult_ = 426;
      requestResult_ = 426;
      errorMessage_ = "426 Operation aborted.";
    }
    // While this is true TriggerRequestDone comes back here instead of posting, which is what
    // links one step to the next.
    sequenceRunning_ = true;
    // A failed step ends the sequence with its code, keeping just a QUIT that was still to come.
    // EHLO is the exception: if Open with a login gets 502 for it, the remaining AUTH is replaced
    // by HELO, and the sequence succeeds when HELO does.
    if (!aborted && currentStep_ != stepNone && lastStepResult_ != 0) {
      if (currentStep_ == stepEhlo) {
        steps_ = Bit(stepHelo);  // a server without EHLO is greeted with HELO, and AUTH is skipped
      } else {
        highLevelResult_ = lastStepResult_;
        steps_ = (steps_ & Bit(stepQuit)) && currentStep_ != stepQuit ? Bit(stepQuit) : 0;
      }
    }
    TSmtpStep step = stepNone;
    for (TSmtpStep s : kOrder) {
      if (steps_ & Bit(s)) {
        step = s;
        break;
      }
    }
    if (step == stepNone) {
      // Turned off first, and the request reopened, so that the next call takes the posting path
      // and reports the whole sequence once.
      sequenceRunning_ = false;
      currentStep_ = stepNone;
      requestDone_ = false;
      TriggerRequestDone(highLevelResult_);
      return;
    }
    // The bit is removed before the step starts, since a step that ends at once re-enters this
    // method and must not find itself again.
    steps_ &= ~Bit(step);
    currentStep_ = step;
    lastStepResult_ = 0;
    try {
      StartStep(step);
      return;
    } catch (const std::exception& e) {
      // A step that cannot even start (the connection went) fails the sequence.
      lastResponse_ = "500 " + OneLineText(e.what());
      statusCode_ = 500;
      SetErrorMessage();
      // The loop goes round and handles this like a failure the server reported.
      lastStepResult_ = 500;
    }
  }
}

}  // namespace qv
