// The control connection, the command and reply machinery, the single
// commands and the completion of requests.
#include "net/ftp_client.h"

#include <algorithm>

#include "core/dates.h"
#include "core/numbers.h"
#include "core/text.h"
#include "net/winsock.h"

namespace qv {

namespace {

// Both ends belong to the range: 20001 and 20017 count as SOCKS codes, 20018 does not.
bool IsSocksError(int code) { return code >= 20001 && code <= 20017; }

}  // namespace

TCustomFtpClient::TCustomFtpClient() {
  // The window comes first because finished requests and the start of a send arrive through it as
  // posted messages; without it no request could report its end, so construction fails.
  if (!window_.Create([this](unsigned m, std::uintptr_t w, std::intptr_t l) {
        // WndProc runs the owner's callbacks, and an exception from one of them must not escape
        // into the message loop; it takes the same path as a fault in a socket handler.
        try {
          WndProc(m, w, l);
        } catch (const std::exception& e) {
          HandleBackgroundException(e);
        }
      }))
    throw FtpException("Cannot create a hidden window for TFtpClient");
  loop_ = window_.Loop();
  control_ = MakeSocket<TAsyncSocket>();
  data_ = MakeSocket<TAsyncSocket>();
  control_->OnDnsLookupDone = [this](TCustomAsyncSocket&, int error) { ControlDnsDone(error); };
  control_->OnSessionConnected = [this](TCustomAsyncSocket&, int error) { ControlConnected(error); };
  control_->OnDataAvailable = [this](TCustomAsyncSocket&, int error) { ControlDataAvailable(error); };
  control_->OnSessionClosed = [this](TCustomAsyncSocket&, int error) { ControlClosed(error); };
  // Kept for ControlConnected, which prefers this text over the general socket error text when the
  // connect fails with a SOCKS code.
  control_->OnSocksError = [this](TCustomAsyncSocket&, int, const std::string& text) { socksErrorText_ = text; };
  // A fault inside one of our handlers is the client's to handle: it aborts
  // both connections itself.
  auto background = [this](TCustomAsyncSocket&, const std::exception& e, bool& canClose) {
    canClose = false;
    HandleBackgroundException(e);
  };
  control_->OnBgException = background;
  data_->OnBgException = background;
}

TCustomFtpClient::~TCustomFtpClient() {
  localFile_.Close(false);
  window_.Destroy();
}

// ---- settings ------------------------------------------------------------------------------

void TCustomFtpClient::SetDataPortRangeStart(int port) {
  // Both limits are accepted. A refused value leaves the old one in place, and the return is
  // needed because TriggerError comes back normally when OnError is set.
  if (port < 0 || port > 65535) {
    TriggerError("DataPortRangeStart must be in the range 0..65535");
    return;
  }
  dataPortRangeStart_ = port;
}

void TCustomFtpClient::SetDataPortRangeEnd(int port) {
  if (port < 0 || port > 65535) {
    TriggerError("DataPortRangeEnd must be in the range 0..65535");
    return;
  }
  dataPortRangeEnd_ = port;
}

void TCustomFtpClient::SetConnectionType(TFtpConnectionType type) {
  // The type decides which host is resolved, which port is used and how USER is written, so it
  // must not change under a live connection.
  if (connected_) {
    TriggerError("FTP component connected");
    return;
  }
  switch (type) {
    case ftpProxy:
      connectionType_ = ftpProxy;
      // The proxy type and the three SOCKS types switch passive mode on, and going back to
      // ftpDirect does not switch it off: after ftpSocks5 and then ftpDirect the client stays
      // passive until SetPassive(false).
      passive_ = true;
      socksAuth_ = false;
      break;
    case ftpSocks4:
    case ftpSocks4A:
    case ftpSocks5:
      connectionType_ = type;
      passive_ = true;
      socksLevel_ = type == ftpSocks4 ? "4" : type == ftpSocks4A ? "4A" : "5";
      socksAuth_ = true;
      break;
    default:
      connectionType_ = ftpDirect;
      socksAuth_ = false;
      break;
  }
}

// Passive mode can be turned off with a direct connection alone; for the other types a request for
// false still gives true.
void TCustomFtpClient::SetPassive(bool passive) { passive_ = connectionType_ == ftpDirect ? passive : true; }

void TCustomFtpClient::ApplySocks(TAsyncSocket& socket) {
  // Direct and ftpProxy connections leave here untouched: an FTP proxy is reached as an ordinary
  // server and learns the real host from the USER command.
  if (connectionType_ != ftpSocks4 && connectionType_ != ftpSocks4A && connectionType_ != ftpSocks5) return;
  // The socket forgets its proxy at every close: it is told again before each connect.
  socket.SetSocksServer(SocksServer);
  socket.SetSocksPort(SocksPort);
  socket.SetSocksLevel(socksLevel_);
  socket.SocksUsercode = SocksUserCode;
  socket.SocksPassword = SocksPassword;
  socket.SocksAuthentication = socksAuth_ ? socksAuthenticateUsercode : socksNoAuthentication;
}

// ---- events --------------------------------------------------------------------------------

void TCustomFtpClient::TriggerDisplay(const std::string& message) {
  if (!OnDisplay) return;
  // The handler is given a local copy, so the caller's text is not exposed to it.
  std::string text = message;
  OnDisplay(*this, text);
}

void TCustomFtpClient::TriggerDisplayFile(const std::string& message) {
  if (!OnDisplayFile) return;
  std::string text = message;
  OnDisplayFile(*this, text);
}

void TCustomFtpClient::TriggerReadyToTransmit(bool& cancel) {
  if (OnReadyToTransmit) OnReadyToTransmit(*this, cancel);
}

// Has two ways out: with OnError set it reports and returns, otherwise it throws. Callers
// therefore have to return by themselves right after it and must not count on the exception.
void TCustomFtpClient::TriggerError(const std::string& message) {
  if (OnError) {
    std::string text = message;
    OnError(*this, text);
    return;
  }
  throw FtpException(message);
}

void TCustomFtpClient::Refuse(const std::string& message, int code) {
  // The refusal is noted before TriggerError, which may throw, so the waiting caller can still
  // read it. The first refusal wins; later ones do not overwrite its text and code.
  if (refusal_ && !refusal_->refused) {
    refusal_->refused = true;
    refusal_->text = message;
    refusal_->code = code;
  }
  TriggerError(message);
}

void TCustomFtpClient::SetState(TFtpState state) {
  // Setting the same state again raises no event. The field is changed before the callback, so a
  // handler that asks for the state sees the new one.
  if (state == state_) return;
  state_ = state;
  if (OnStateChange) OnStateChange(*this);
}

bool TCustomFtpClient::IsReadyState() const {
  // StepReady and PassiveReady lie between the steps of one longer request; they count as ready so
  // that the next step's command gets through CheckReady.
  return state_ == TFtpState::Ready || state_ == TFtpState::StepReady || state_ == TFtpState::PassiveReady;
}

bool TCustomFtpClient::CheckReady() {
  if (IsReadyState()) return true;
  Refuse("FTP component not ready");
  return false;
}

bool TCustomFtpClient::CheckCommandText(const std::string& text) {
  // A name or text with a line break would send a second command of its own.
  if (text.find_first_of("\r\n") == std::string::npos) return true;
  Refuse("Command refused: a name or text holds CR or LF");
  return false;
}

void TCustomFtpClient::WndProc(unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
  switch (message) {
    case kMsgRequestDone:
      // Runs from the message loop, after the code that finished the request has returned. The
      // error travels in 16 bits, so -1 arrives as 65535.
      if (OnRequestDone) OnRequestDone(*this, requestType_, static_cast<std::uint16_t>(wParam & 0xFFFF));
      break;
    case kMsgStartSend:
      // A start message may outlive its transfer. Abort raises transferGen_, so a message posted
      // with the old number no longer matches, and startTickTaken_ keeps a second message from
      // starting the same send twice.
      if (wParam == transferGen_ && localFile_.IsOpen() && !startTickTaken_) {
        startTickTaken_ = true;
        startTick_ = CurrentClock().TickMs();
        SendNextChunk(0);
      }
      break;
    default:
      break;
  }
}

void TCustomFtpClient::HandleBackgroundException(const std::exception& e) {
  // True unless the owner's handler says otherwise; a handler that throws leaves it at whatever it
  // had set by then.
  bool canClose = true;
  if (OnBgException) {
    try {
      OnBgException(*this, e, canClose);
    } catch (...) {
    }
  }
  if (!canClose) return;
  // The abort reports nothing itself: what stopped the request stays readable.
  requestError_ = kRefusedError;
  replyCode_ = kRefusedError;
  errorMessage_ = "500 " + ExceptionClassName(e) + ": " + e.what();
  // Abort changes the state and so can run OnStateChange; an exception from there is dropped,
  // since this code is already dealing with one.
  try {
    Abort();
  } catch (...) {
  }
}

// ---- commands --------------------------------------------------------------------------------

void TCustomFtpClient::ExecCommand(TFtpRequest request, const std::string& command, std::vector<int> accepted,
                                   ReplyHandler done) {
  // These three may go out while another command is still waiting for its reply, so they skip the
  // ready and connected tests. The match is on the whole text: STAT followed by a file name is
  // tested like any other command.
  if (command != "ABOR" && command != "STAT" && command != "QUIT") {
    if (!CheckReady()) return;
    if (!connected_) {
      Refuse("FTP component not connected");
      return;
    }
  }
  if (!CheckCommandText(command)) return;
  // Within a request of several steps the type stays that of the whole request, so its completion
  // is reported under that type and not under the last step's.
  if (!highLevel_) requestType_ = request;
  if (accepted.size() > kMaxAcceptedCodes) accepted.resize(kMaxAcceptedCodes);
  acceptedCodes_ = std::move(accepted);
  replyText_.clear();
  requestDoneFlag_ = false;
  // The first complete reply goes to HandleReply, which then calls done, if one was given, in
  // place of RequestDone.
  next_ = &TCustomFtpClient::HandleReply;
  done_ = done;
  errorMessage_.clear();
  // Each command's outcome is its own: an earlier failure does not carry over.
  requestError_ = 0;
  replyPending_ = true;
  // Set before the bytes leave, because HandleLine judges a line by the state: in the ready states
  // a reply would be displayed and otherwise ignored.
  SetState(TFtpState::AwaitingReply);
  SendCommand(command);
}

void TCustomFtpClient::SendCommand(const std::string& command) {
  std::string text = command;
  // The display and the wire both use the text as it stands after OnCommand has run. The password
  // is masked on the display, not in what is sent.
  if (OnCommand) OnCommand(*this, text);
  TriggerDisplay(StartsText("PASS ", text) ? std::string("> PASS ****") : "> " + text);
  if (control_->State() == wsConnected) control_->SendText(text + "\r\n");
}

void TCustomFtpClient::User() {
  currentStep_ = ftpStepUser;
  if (UserName.empty()) {
    Refuse("UserName empty");
    return;
  }
  std::string command = "USER " + UserName;
  // An FTP proxy learns the target from the user name: user joe, host h and port 2121 give "USER
  // joe@h:2121", while port 21 or "ftp" gives "USER joe@h".
  if (connectionType_ == ftpProxy) {
    command += "@" + HostName;
    if (!SameText(port_, "ftp") && port_ != "21") command += ":" + port_;
  }
  // 331 asks for a password and 230 means the user is already logged in; both count as success.
  ExecCommand(ftpUserAsync, command, {331, 230});
}

void TCustomFtpClient::Pass() {
  currentStep_ = ftpStepPass;
  if (PassWord.empty()) {
    Refuse("Password empty");
    return;
  }
  // 332 is accepted as well as 230: the password was taken, but the server wants an ACCT command
  // next.
  ExecCommand(ftpPassAsync, "PASS " + PassWord, {230, 332});
}

void TCustomFtpClient::Acct() {
  currentStep_ = ftpStepAcct;
  if (Account.empty()) {
    Refuse("Account empty!");
    return;
  }
  ExecCommand(ftpAccountAsync, "ACCT " + Account, {230, 202});
}

void TCustomFtpClient::Cwd() {
  currentStep_ = ftpStepCwd;
  if (HostDirName.empty()) {
    Refuse("HostDirName empty");
    return;
  }
  ExecCommand(ftpCwdAsync, "CWD " + HostDirName, {200, 250, 257});
}

void TCustomFtpClient::CDup() {
  currentStep_ = ftpStepCDup;
  ExecCommand(ftpCDupAsync, "CDUP", {250, 257});
}

void TCustomFtpClient::Pwd() {
  currentStep_ = ftpStepPwd;
  ExecCommand(ftpPwdAsync, "PWD", {250, 257});
}

void TCustomFtpClient::Mkd() {
  currentStep_ = ftpStepMkd;
  ExecCommand(ftpMkdAsync, "MKD " + HostFileName, {250, 257});
}

void TCustomFtpClient::Rmd() {
  currentStep_ = ftpStepRmd;
  ExecCommand(ftpRmdAsync, "RMD " + HostFileName, {250, 257});
}

void TCustomFtpClient::Dele() {
  currentStep_ = ftpStepDele;
  ExecCommand(ftpDeleAsync, "DELE " + HostFileName, {250, 257});
}

void TCustomFtpClient::RenFrom() {
  currentStep_ = ftpStepRenFrom;
  ExecCommand(ftpRenFromAsync, "RNFR " + HostFileName, {350});
}

void TCustomFtpClient::RenTo() {
  currentStep_ = ftpStepRenTo;
  // The new name is taken from localFileName_, the old one went out from HostFileName in RenFrom.
  // The server expects RNTO directly after the RNFR it answered with 350.
  ExecCommand(ftpRenToAsync, "RNTO " + localFileName_, {200, 250, 257});
}

void TCustomFtpClient::Size() {
  currentStep_ = ftpStepSize;
  ExecCommand(ftpSizeAsync, "SIZE " + HostFileName, {213});
}

void TCustomFtpClient::TypeSet() {
  currentStep_ = ftpStepTypeSet;
  ExecCommand(ftpTypeSetAsync, Binary ? "TYPE I" : "TYPE A", {200});
}

void TCustomFtpClient::TypeBinary() {
  Binary = true;
  TypeSet();
}

void TCustomFtpClient::TypeAscii() {
  Binary = false;
  TypeSet();
}

void TCustomFtpClient::Syst() {
  currentStep_ = ftpStepSyst;
  ExecCommand(ftpSystAsync, "SYST", {215});
}

void TCustomFtpClient::Abor() {
  currentStep_ = ftpStepAbor;
  if (control_->State() != wsConnected) {
    // Nothing would carry it, and no answer would ever come.
    Refuse("FTP component not connected");
    return;
  }
  // With no accepted codes listed, HandleReply takes any reply below 500 as success: 426 passes,
  // 500 fails.
  ExecCommand(ftpAbortXferAsync, "ABOR", {});
}

void TCustomFtpClient::Quote() {
  currentStep_ = ftpStepQuote;
  // Here localFileName_ holds the raw command line. It passes the same line-break check as the
  // built commands, and any reply below 500 counts as success.
  ExecCommand(ftpQuoteAsync, localFileName_, {});
}

void TCustomFtpClient::Quit() {
  currentStep_ = ftpStepQuit;
  localFile_.Close(false);
  if (control_->State() != wsConnected) {
    // No connection left to end: done at once instead of waiting for a 221 that cannot come.
    connected_ = false;
    CompleteNow(ftpQuitAsync, 0);
    return;
  }
  // QuitDone runs whatever the reply code is, so the connection is closed even when the server
  // answers QUIT with something other than 221; such a code stays in requestError_ as the result.
  ExecCommand(ftpQuitAsync, "QUIT", {221}, &TCustomFtpClient::QuitDone);
}

void TCustomFtpClient::QuitDone() {
  // Set before the close, so that ControlClosed takes the closing as expected and does not turn a
  // good QUIT into a failure.
  quitting_ = true;
  if (control_->State() != wsClosed) control_->Close();
  // A connection that was already gone reports no close: complete here.
  if (!requestDoneFlag_) RequestDone(requestError_);
}

void TCustomFtpClient::Mlst() {
  currentStep_ = ftpStepMlst;
  ExecCommand(ftpMlstAsync, "MLST " + HostFileName, {250});
}

void TCustomFtpClient::Feat() {
  currentStep_ = ftpStepFeat;
  ExecCommand(ftpFeatAsync, "FEAT", {211});
}

void TCustomFtpClient::Mdtm() {
  currentStep_ = ftpStepMdtm;
  ExecCommand(ftpMdtmAsync, "MDTM " + HostFileName, {213});
}

void TCustomFtpClient::MdtmSet() {
  currentStep_ = ftpStepMdtmSet;
  // The time to set is read from replyFileTime_, the same field an MDTM reply fills. Values below
  // 10 are taken as no date given.
  if (replyFileTime_ < 10) {
    Refuse("Modification date empty");
    return;
  }
  // The time goes out as fourteen digits, nn standing for the minutes, followed by "+0" and the
  // file name. Mfmt sends the same digits without the "+0".
  ExecCommand(ftpMdtmyyAsync, "MDTM " + FormatDateTime("yyyymmddhhnnss", replyFileTime_) + "+0 " + HostFileName,
              {213, 253});
}

void TCustomFtpClient::Mfmt() {
  currentStep_ = ftpStepMfmt;
  if (replyFileTime_ < 10) {
    Refuse("Modification date empty");
    return;
  }
  ExecCommand(ftpMfmtAsync, "MFMT " + FormatDateTime("yyyymmddhhnnss", replyFileTime_) + " " + HostFileName, {213});
}

void TCustomFtpClient::Md5() {
  currentStep_ = ftpStepMd5;
  ExecCommand(ftpMd5Async, "MD5 " + HostFileName, {251});
}

void TCustomFtpClient::AuthSsl() {
  currentStep_ = ftpStepAuthSsl;
  // Nothing is sent and no state changes; the step is recorded and the call ends as a refusal, as
  // in Prot and Pbsz.
  Refuse("AUTH SSL require SSL support");
}

void TCustomFtpClient::Prot() {
  currentStep_ = ftpStepProt;
  Refuse("PROT require SSL support");
}

void TCustomFtpClient::Pbsz() {
  currentStep_ = ftpStepPbsz;
  Refuse("PBSZ require SSL support");
}

// ---- the control connection ---------------------------------------------------------------------

void TCustomFtpClient::Open() {
  // Starts the name look-up and returns. The rest follows through events: ControlDnsDone connects,
  // ControlConnected notes the link, and the server's 220 greeting, seen in HandleLine, completes
  // the request.
  currentStep_ = ftpStepConnect;
  if (connected_) {
    Refuse("FTP component already connected");
    return;
  }
  if (!highLevel_) requestType_ = ftpOpenAsync;
  requestError_ = 0;
  requestDoneFlag_ = false;
  replyPending_ = false;
  quitting_ = false;
  rcvBuf_.Clear();
  replyBound_.Reset();
  // Tells a reading loop in ControlDataAvailable that may still be on the call stack that its
  // buffer is gone; it compares this number before it takes another line.
  ++bufferGeneration_;
  controlAddr_.clear();
  socksErrorText_.clear();
  mlstFacts_.clear();
  serverFeatures_ = 0;
  SetState(TFtpState::Resolving);
  // With an FTP proxy the proxy's own name is resolved; HostName is left for the USER command.
  const std::string host = connectionType_ == ftpProxy ? ProxyServer : HostName;
  try {
    control_->DnsLookup(host);
  } catch (const std::exception& e) {
    // If the state has moved on during the call, the look-up was already answered or aborted, and
    // reporting here would overwrite that outcome.
    if (state_ != TFtpState::Resolving) return;
    // Local failures are written like a server's 500 reply, so the owner reads them from the same
    // fields as a refusal by the server.
    lastReply_ = "500 " + ExceptionClassName(e) + ": " + e.what();
    replyCode_ = requestError_ = 500;
    errorMessage_ = lastReply_;
    RequestDone(500);
  }
}

void TCustomFtpClient::ControlDnsDone(int error) {
  if (state_ != TFtpState::Resolving) return;  // cancelled by an abort
  if (error != 0) {
    lastReply_ = "500 " + SocketErrorText(error) + " (Winsock error #" + IntToStr(error) + ")";
    replyCode_ = requestError_ = 500;
    errorMessage_ = lastReply_;
    // The completion event carries the socket code while the reply fields carry 500: a look-up
    // failing with 11001 gives OnRequestDone 11001 and leaves requestError_ at 500.
    RequestDone(error);
    return;
  }
  controlAddr_ = control_->DnsResult();
  try {
    control_->SetAddr(controlAddr_);
    control_->SetLocalAddr(LocalAddr);
    control_->SetProto("tcp");
    // The proxy is contacted on the standard ftp service port; port_ belongs to the real server
    // and is passed on in USER.
    control_->SetPort(connectionType_ == ftpProxy ? std::string("ftp") : port_);
    ApplySocks(*control_);
    // Has to come before Connect, because ControlConnected ignores a result that arrives in any
    // other state.
    SetState(TFtpState::AwaitingGreeting);
    control_->Connect();
  } catch (const std::exception& e) {
    lastReply_ = "500 " + ExceptionClassName(e) + ": " + e.what();
    replyCode_ = requestError_ = 500;
    errorMessage_ = lastReply_;
    RequestDone(500);
  }
}

void TCustomFtpClient::ControlConnected(int error) {
  if (state_ != TFtpState::AwaitingGreeting) return;
  if (error != 0) {
    std::string text = IsSocksError(error) && !socksErrorText_.empty() ? socksErrorText_ : SocketErrorText(error);
    lastReply_ = "500 " + text + " (Winsock error #" + IntToStr(error) + ")";
    replyCode_ = requestError_ = 500;
    errorMessage_ = lastReply_;
    continuation_ = false;
    // Completed before the close, so that the RequestDone at the end of ControlClosed finds the
    // request already finished and does not report it a second time.
    RequestDone(error);
    if (control_->State() != wsClosed) control_->Close();
    SetState(TFtpState::Ready);
    return;
  }
  // The request stays open here: a connected socket is not yet an FTP session until the greeting
  // has come.
  connected_ = true;
}

void TCustomFtpClient::ControlDataAvailable(int /*error*/) {
  int room = 0;
  char* area = rcvBuf_.FreeArea(room);
  if (room <= 0) return;
  const int n = control_->Receive(area, room);
  if (n <= 0) return;
  rcvBuf_.Commit(n);
  const bool acceptLF = (Options & ftpAcceptLF) != 0;
  // HandleLine runs owner callbacks that may abort or reopen the client and so clear the buffer. A
  // changed generation ends the loop before it reads on in a buffer that no longer belongs to it.
  const std::uint64_t generation = bufferGeneration_;
  std::string line;
  while (generation == bufferGeneration_ && rcvBuf_.NextLine(acceptLF, line)) {
    // Bounds a whole reply over its lines, while the test after the loop bounds a single line. The
    // count starts afresh at a reply's final line.
    if (!replyBound_.Add(line.size())) {
      FailReply(replyBound_.OverText());
      return;
    }
    int code = 0;
    bool final = false;
    if (FtpReplyCode(line, code, final) && final) replyBound_.Reset();
    if (!HandleLine(line)) return;
  }
  // Tested after the complete lines were taken out, so a buffer that is still full holds one line
  // without an end and has no room for more data.
  if (generation == bufferGeneration_ && rcvBuf_.Full(acceptLF))
    FailReply("Reply line longer than " + IntToStr(TFtpLineBuffer::kHeld) + " bytes");
}

bool TCustomFtpClient::HandleLine(const std::string& line) {
  lastReply_ = line;
  // The limit is checked before the line is added, so the text can pass it by one line but does
  // not grow after that.
  if (replyText_.size() < kMaxReplyText) replyText_ += line + "\r\n";
  // Runs before the state is looked at: if the handler aborts, the line falls to the default case
  // and is merely displayed.
  if (OnResponse) OnResponse(*this);
  int code = 0;
  bool final = false;
  const bool coded = FtpReplyCode(line, code, final);
  switch (state_) {
    case TFtpState::AwaitingGreeting:
      TriggerDisplay("< " + line);
      // Lines without a code and the opening line of a long greeting are shown and passed over;
      // the decision waits for the final line.
      if (!coded || !final) return true;
      replyCode_ = code;
      if (code != 220) {
        if (errorMessage_.empty()) errorMessage_ = line;
        // Kept through the close: after a 421 greeting ControlClosed finds requestError_ already
        // set, leaves it alone unless the close itself failed, and completes the request with it.
        requestError_ = code;
        control_->Close();  // the request completes when the connection has closed
        return false;
      }
      SetState(TFtpState::Connected);
      if (OnSessionConnected) OnSessionConnected(*this, 0);
      RequestDone(0);
      return true;
    case TFtpState::AwaitingReply:
      if (currentStep_ == ftpStepFeat) ScanFeatLine(line, serverFeatures_, mlstFacts_);
      // In an MLST reply the facts stand on a line that begins with a blank, between the opening
      // "250-" line and the final "250 " line. The opening line has put 250 into replyCode_ by
      // then.
      if (currentStep_ == ftpStepMlst && line.size() > 4 && line[0] == ' ' && replyCode_ == 250)
        mlstReply_ = Trim(line);
      if (coded && !final) {
        replyCode_ = code;  // the opening line of a reply of several lines
        TriggerDisplay("< " + line);
        return true;
      }
      if (!coded) {
        TriggerDisplay("< " + line);
        return true;
      }
      replyCode_ = code;
      if (!next_) {
        TriggerDisplay("< " + line);
        TriggerDisplay("! Program error: FNext is nil");
        return false;
      }
      (this->*next_)();
      return true;
    default:
      TriggerDisplay("< " + line);
      return true;
  }
}

void TCustomFtpClient::FailReply(const std::string& why) {
  // A line that fills the buffer without ending, or a reply without an end,
  // would keep the client reading for ever: the server is not speaking FTP,
  // so the connection goes.
  lastReply_ = "500 " + why;
  // Set before the close, so ControlClosed ends the request with this error and keeps the reason
  // given here unless the close brings an error of its own.
  replyCode_ = requestError_ = 500;
  errorMessage_ = lastReply_;
  TriggerDisplay("! " + lastReply_);
  rcvBuf_.Clear();
  replyBound_.Reset();
  ++bufferGeneration_;
  if (control_->State() != wsClosed) control_->Close();
}

void TCustomFtpClient::ControlClosed(int error) {
  // Abort does its own cleaning up and reports no completion, so a close it causes just drops the
  // flag.
  if (state_ == TFtpState::Aborting) {
    connected_ = false;
    return;
  }
  const TFtpState before = state_;
  // A close that comes while a command still waits for its answer (or the
  // greeting) ends that command as a failure, not as a success.
  // QUIT expects the close.
  const bool unexpected = !quitting_ && currentStep_ != ftpStepQuit &&
                          (replyPending_ || before == TFtpState::AwaitingGreeting);
  // Session events are raised only for a connection that was established; a failed connect gets
  // here with connected_ false.
  if (connected_) {
    connected_ = false;
    SetState(TFtpState::Disconnected);
    if (OnSessionClosed) OnSessionClosed(*this, error);
    SetState(TFtpState::StepReady);
  }
  rcvBuf_.Clear();
  replyBound_.Reset();
  ++bufferGeneration_;
  if (error != 0) {
    lastReply_ = "500 Control connection closed. " + SocketErrorText(error) + " (Winsock error #" + IntToStr(error) + ")";
    replyCode_ = requestError_ = 500;
    errorMessage_ = lastReply_;
  } else if (unexpected && requestError_ == 0) {
    lastReply_ = "500 Control connection closed.";
    replyCode_ = requestError_ = 500;
    errorMessage_ = lastReply_;
  }
  // When the server closes an idle connection, the last request is already marked as done and this
  // call has no effect.
  RequestDone(requestError_);
}

void TCustomFtpClient::HandleReply() {
  // Cleared first, so that one command's handler cannot run again for a further reply line.
  next_ = nullptr;
  replyPending_ = false;
  TriggerDisplay("< " + lastReply_);
  // A PASS answered with 530 is not among 230 and 332, so 530 becomes requestError_ and the line
  // becomes the error message, unless one is already set.
  const bool ok = acceptedCodes_.empty()
                      ? replyCode_ < 500
                      : std::find(acceptedCodes_.begin(), acceptedCodes_.end(), replyCode_) != acceptedCodes_.end();
  if (!ok) {
    requestError_ = replyCode_;
    if (errorMessage_.empty()) errorMessage_ = lastReply_;
  }
  if (passive_ && replyCode_ == 227) {
    // RequestDone leaves this state standing between steps, and the saved line keeps the address
    // for the data connection after later replies have replaced lastReply_.
    SetState(TFtpState::PassiveReady);
    pasvReply_ = lastReply_;
  }
  if (ok) PostProcessReply();
  if (done_) {
    ReplyHandler done = done_;
    // Cleared before the call, because the handler may send the next command, whose ExecCommand
    // sets done_ anew; clearing it afterwards would lose that one. The handler also takes over the
    // duty to complete the request.
    done_ = nullptr;
    (this->*done)();
    return;
  }
  RequestDone(requestError_);
}

void TCustomFtpClient::PostProcessReply() {
  // Runs for accepted replies alone, so a refused command leaves the stored size, time, directory
  // and checksum untouched here.
  switch (currentStep_) {
    case ftpStepSize:
      replySize_ = ParseSizeReply(lastReply_);
      break;
    case ftpStepMdtm:
      replyFileTime_ = replyCode_ == 213 ? ParseMdtmTime(WordAfterCode(lastReply_)) : -1;
      break;
    case ftpStepCwd:
    case ftpStepMkd:
    case ftpStepPwd:
    case ftpStepCDup:
      replyDirectory_ = ExtractQuotedDir(lastReply_);
      break;
    case ftpStepMd5:
      replyDirectory_.clear();
      replyMd5_.clear();
      if (replyCode_ == 251) ParseMd5Reply(lastReply_, replyDirectory_, replyMd5_);
      break;
    default:
      break;
  }
}

// ---- request completion --------------------------------------------------------------------------

void TCustomFtpClient::RequestDone(int error) {
  // A request can be ended from several places, such as a reply and the close that follows it. The
  // first one counts and later calls do nothing.
  if (requestDoneFlag_) return;
  requestDoneFlag_ = true;
  replyPending_ = false;
  // A successful step of a longer request goes on to the next step without an event; an error at
  // any step falls through and ends the whole request.
  if (error == 0 && continuation_) {
    if (state_ != TFtpState::PassiveReady && state_ != TFtpState::Aborting) SetState(TFtpState::StepReady);
    RunSteps();
    return;
  }
  // Counts whole requests, since finished steps have returned above.
  ++requestSerial_;
  // Whoever ended the request with an error, the blocking layer reads it here.
  if (error != 0 && requestError_ == 0) requestError_ = error;
  SetState(TFtpState::Ready);
  CloseDataSocket();
  localFile_.Close(false);  // a transfer that got here unfinished keeps nothing
  // Puts back the reply saved during the request, so the owner sees that one and not the reply to
  // a later step.
  if (highLevel_ && savedCodeSet_) {
    lastReply_ = savedReply_;
    replyCode_ = savedCode_;
  }
  highLevel_ = false;
  continuation_ = false;
  steps_ = 0;
  // Posted last, when the fields are back at rest, and not called directly: the owner's handler
  // can then start a new request without running inside this one.
  window_.Post(kMsgRequestDone, static_cast<std::uintptr_t>(error & 0xFFFF), 0);
}

void TCustomFtpClient::CompleteNow(TFtpRequest request, int error) {
  if (!highLevel_) requestType_ = request;
  requestError_ = error;
  // The previous request left this flag set, and RequestDone would return at once without the
  // reset.
  requestDoneFlag_ = false;
  RequestDone(error);
}

void TCustomFtpClient::Abort() {
  // Comes before the closing calls: in this state ControlClosed stops early and ControlDnsDone
  // ignores a late answer, so neither completes the request.
  SetState(TFtpState::Aborting);
  localFile_.Close(false);
  control_->CancelDnsLookup();
  if (control_->State() != wsClosed) control_->Close();
  CloseDataSocket();
  connected_ = false;
  rcvBuf_.Clear();
  replyBound_.Reset();
  ++bufferGeneration_;
  // Makes a start-of-send message that is already posted stale, so WndProc drops it.
  ++transferGen_;
  highLevel_ = false;
  continuation_ = false;
  steps_ = 0;
  next_ = nullptr;
  done_ = nullptr;
  replyPending_ = false;
  quitting_ = false;
  // Reached without RequestDone, so an abort raises no OnRequestDone, and requestError_ and the
  // reply fields keep what they held.
  SetState(TFtpState::Ready);
}

}  // namespace qv
