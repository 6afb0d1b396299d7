// The data side of the FTP client: PORT or PASV, the receiving commands
// (RETR, LIST, NLST, MLSD), the sending commands (STOR, APPE), REST, progress
// and the transfer statistics. A transfer is complete only when both its final
// control reply and the close of its data connection have come, in either order.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/numbers.h"
#include "core/text.h"
#include "net/ftp_client.h"
#include "net/winsock.h"

namespace qv {

// ---- the data socket -------------------------------------------------------------------------

void TCustomFtpClient::CloseDataSocket() {
  // Nothing of a connection we drop reaches the transfer any more.
  data_->OnSessionAvailable = nullptr;
  data_->OnSessionConnected = nullptr;
  data_->OnDataAvailable = nullptr;
  data_->OnSessionClosed = nullptr;
  data_->OnDataSent = nullptr;
  if (data_->State() != wsClosed) {
    try {
      data_->Close();
    } catch (const std::exception&) {
    }
  }
  dataConnected_ = false;
}

void TCustomFtpClient::ResetDataSocket() {
  CloseDataSocket();
  acceptPending_ = false;
  data_->SetProto("tcp");
  data_->SetAddr("0.0.0.0");
  data_->SetPort("0");
}

bool TCustomFtpClient::ListenOnPort(int port, int& error) {
  error = 0;
  try {
    data_->SetPort(IntToStr(port));
    data_->Listen();
  } catch (const std::exception&) {
    error = data_->LastError() != 0 ? data_->LastError() : WSAGetLastError();
    return false;
  }
  if (data_->State() != wsListening) {
    error = data_->LastError();
    return false;
  }
  return true;
}

bool TCustomFtpClient::DataPortFailure(const std::string& message) {
  CloseDataSocket();
  Refuse(message, kDataPortError);
  return false;
}

void TCustomFtpClient::Port() {
  currentStep_ = ftpStepPort;
  if (!CheckReady()) return;
  if (!connected_) {
    Refuse("FTP component not connected");
    return;
  }
  byteCount_ = 0;
  ResetDataSocket();
  std::string command = "PASV";
  if (!passive_) {
    data_->LingerOnOff = wsLingerOn;
    data_->LingerTimeout = 10;
    int port = 0;
    int error = 0;
    if (dataPortRangeStart_ == 0 && dataPortRangeEnd_ == 0) {
      if (!ListenOnPort(0, error)) {
        DataPortFailure("Data connection winsock.bind failed, error #" + IntToStr(error));
        return;
      }
      port = StrToIntDef(data_->GetLocalPortText(), 0);
    } else {
      if (dataPortRangeEnd_ < dataPortRangeStart_) {
        DataPortFailure("DataPortRangeEnd must be greater than DataPortRangeStart");
        return;
      }
      if (nextDataPort_ < dataPortRangeStart_ || nextDataPort_ > dataPortRangeEnd_) nextDataPort_ = dataPortRangeStart_;
      const int first = nextDataPort_;
      port = first;
      while (!ListenOnPort(port, error)) {
        if (error != 10048) {
          DataPortFailure("Data connection winsock.bind failed, error #" + IntToStr(error));
          return;
        }
        port = port >= dataPortRangeEnd_ ? dataPortRangeStart_ : port + 1;
        if (port == first) {
          DataPortFailure("All ports in DataPortRange are in use");
          return;
        }
      }
      nextDataPort_ = port + 1 > dataPortRangeEnd_ ? dataPortRangeStart_ : port + 1;
    }
    // Some servers connect as soon as they have the PORT command: that
    // connection waits, unaccepted, until the transfer command starts.
    data_->OnSessionAvailable = [this](TCustomAsyncSocket&, int) { acceptPending_ = true; };
    if (controlAddr_ == "127.0.0.1") {
      command = Format("PORT 127,0,0,1,%d,%d", port >> 8, port & 255);
    } else {
      const std::string local = control_->GetLocalAddrText();
      const std::uint32_t a = WsInetAddr(local);  // network byte order
      const auto* b = reinterpret_cast<const unsigned char*>(&a);
      command = Format("PORT %d,%d,%d,%d,%d,%d", b[0], b[1], b[2], b[3], port >> 8, port & 255);
    }
  }
  ExecCommand(ftpPortAsync, command, {200, 227});
}

void TCustomFtpClient::Rest() {
  currentStep_ = ftpStepRest;
  if (!CheckReady()) return;
  resumeIdentity_ = TFtpFileIdentity();
  if (requestType_ != ftpRestPutAsync && requestType_ != ftpRestartPutAsync && !(Options & ftpNoAutoResumeAt))
    resumePosition_ = TFtpLocalFile::Measure(LocalFolderFd(), LocalEntry(), resumeIdentity_);
  if (resumePosition_ <= 0) {
    CompleteNow(ftpRestAsync, 0);
    return;
  }
  ExecCommand(ftpRestAsync, "REST " + IntToStr(resumePosition_), {});
}

// The passive target: the port of the saved 227 reply at the address the
// control connection was opened to; a reply naming another host is not
// followed there. False (with the reply kept as the reason) without one.
bool TCustomFtpClient::PassiveTarget(std::string& address, int& port) {
  std::string named;
  if (!ParsePasvReply(pasvReply_, named, port)) return false;
  address = controlAddr_;
  return !address.empty();
}

bool TCustomFtpClient::StartTransfer(const std::string& command, TFtpRequest request, int step, bool sending) {
  currentStep_ = step;
  if (!CheckReady()) return false;
  if (!connected_ || control_->State() != wsConnected) {
    Refuse(sending ? std::string("STOR/APPE: not connected") : command + ": not connected");
    return false;
  }
  if (localFileName_.empty() && (sending || !DisplayFileFlag)) {
    Refuse("LocalFileName empty");
    return false;
  }
  if (!CheckCommandText(HostFileName)) return false;
  if (!highLevel_) requestType_ = request;
  transferCommand_ = command;
  sending_ = sending;
  controlDone_ = dataClosed_ = dataConnected_ = transferAllowed_ = eof_ = startTickTaken_ = false;
  requestDoneFlag_ = false;
  byteCount_ = 0;
  closingError_ = 0;
  transferError_ = 0;
  transferErrorText_.clear();
  requestError_ = 0;
  errorMessage_.clear();
  replyText_.clear();
  acceptedCodes_.clear();
  done_ = nullptr;
  ++transferGen_;
  data_->OnSessionAvailable = [this](TCustomAsyncSocket&, int error) { DataSessionAvailable(error); };
  return true;
}

void TCustomFtpClient::FailTransfer(int code, const std::string& reply) {
  lastReply_ = reply;
  replyCode_ = code;
  errorMessage_ = reply;
  CloseDataSocket();
  localFile_.Close(false);
  RequestDone(code);
}

void TCustomFtpClient::RefuseTransfer() {
  next_ = nullptr;
  errorMessage_ = lastReply_;
  CloseDataSocket();
  localFile_.Close(false);
  resumePosition_ = 0;
  RequestDone(replyCode_);
}

void TCustomFtpClient::FailTransferReply(const std::string& shown) {
  // A failure of our own (an abort, the size limit, the file) says more than the server's echo of it.
  if (transferError_ != 0) {
    lastReply_ = transferErrorText_;
    replyCode_ = transferError_;
  }
  errorMessage_ = lastReply_;
  localFile_.Close(false);
  CloseDataSocket();
  TriggerDisplay(shown);
  RequestDone(replyCode_);
}

bool TCustomFtpClient::ConnectPassive(bool sending) {
  std::string address;
  int port = 0;
  if (!PassiveTarget(address, port)) {
    FailTransfer(550, "550 No data address in the passive reply: " + pasvReply_.substr(0, 200));
    return false;
  }
  try {
    data_->SetProto("tcp");
    data_->SetAddr(address);
    data_->SetPort(IntToStr(port));
    data_->SetLocalAddr(LocalAddr);
    data_->LingerOnOff = wsLingerOff;
    data_->LingerTimeout = 0;
    data_->OnSessionConnected = [this, sending](TCustomAsyncSocket&, int error) {
      if (sending) {
        SendPassiveConnected(error);
      } else {
        ReceivePassiveConnected(error);
      }
    };
    ApplySocks(*data_);
    data_->Connect();
  } catch (const std::exception& e) {
    const int code = sending ? 426 : 550;
    FailTransfer(code, IntToStr(code) + " " + ExceptionClassName(e) + ": " + e.what());
    return false;
  }
  return true;
}

void TCustomFtpClient::TakePendingConnection() {
  if (!acceptPending_ || passive_) return;
  acceptPending_ = false;
  DataSessionAvailable(0);
}

void TCustomFtpClient::SendTransferCommand() {
  SetState(TFtpState::AwaitingReply);
  replyPending_ = true;
  next_ = sending_ ? &TCustomFtpClient::SendFirstReply : &TCustomFtpClient::ReceiveFirstReply;
  SendCommand(HostFileName.empty() && !sending_ ? transferCommand_ : transferCommand_ + " " + HostFileName);
}

bool TCustomFtpClient::AcceptFromServer(int& fd) {
  try {
    fd = data_->Accept();
  } catch (const std::exception&) {
    fd = kInvalidSocket;
  }
  if (fd == kInvalidSocket) return false;
  sockaddr_in peer{};
  const std::string from = WsGetPeerName(fd, &peer) == 0 ? WsInetNtoa(peer.sin_addr.s_addr) : std::string();
  // Only the server of the control connection may bring the data.
  if (from.empty() || from != control_->GetPeerAddr()) {
    WsCloseSocket(fd);
    TriggerDisplay("! Data connection from " + (from.empty() ? std::string("?") : from) + " refused");
    return false;
  }
  return true;
}

void TCustomFtpClient::DataSessionAvailable(int /*error*/) {
  int fd = kInvalidSocket;
  if (!AcceptFromServer(fd)) return;
  if (sending_) {
    data_->OnSessionClosed = [this](TCustomAsyncSocket&, int error) { DataClosed(error); };
    data_->OnDataAvailable = [this](TCustomAsyncSocket&, int) { SendDiscardData(); };
    data_->OnDataSent = [this](TCustomAsyncSocket&, int error) { SendNextChunk(error); };
    data_->LingerOnOff = wsLingerOff;
    data_->LingerTimeout = 10;
  } else {
    data_->OnSessionClosed = [this](TCustomAsyncSocket&, int error) { DataClosed(error); };
    data_->OnDataAvailable = [this](TCustomAsyncSocket&, int error) { ReceiveDataAvailable(error); };
  }
  try {
    data_->Dup(fd);  // closes the listening socket and takes the connection over
  } catch (const std::exception& e) {
    FailTransfer(550, "550 " + ExceptionClassName(e) + ": " + e.what());
    return;
  }
  dataConnected_ = true;
  if (sending_) {
    if (transferAllowed_ && !startTickTaken_) window_.Post(kMsgStartSend, static_cast<std::uintptr_t>(transferGen_), 0);
  } else {
    startTickTaken_ = true;
    startTick_ = CurrentClock().TickMs();
  }
}

void TCustomFtpClient::DataClosed(int error) {
  if (state_ == TFtpState::Aborting) return;
  dataConnected_ = false;
  dataClosed_ = true;
  closingError_ = error;
  CheckTransferEnd();
}

void TCustomFtpClient::SetTransferError(int code, const std::string& text) {
  if (transferError_ != 0) return;
  transferError_ = code;
  transferErrorText_ = text;
}

void TCustomFtpClient::CheckTransferEnd() {
  if (!controlDone_ || !dataClosed_) return;
  ShowTransferStats();
  resumePosition_ = 0;
  int error = closingError_;
  if (transferError_ != 0) {
    error = transferError_;
    lastReply_ = errorMessage_ = transferErrorText_;
    replyCode_ = transferError_;
  } else if (error == 0 && sending_ && !eof_) {
    // The server ended the data connection before the file was all read and
    // sent: whatever its reply says, it does not have the file.
    error = 426;
    lastReply_ = errorMessage_ = "426 The data connection closed after " + IntToStr(byteCount_) +
                                 " bytes, before the whole file was sent";
    replyCode_ = 426;
  } else if (error != 0) {
    errorMessage_ = "426 Data connection closed. " + SocketErrorText(error) + " (Winsock error #" + IntToStr(error) + ")";
  }
  if (error == 0 && localFile_.IsOpen() && !localFile_.Close(true)) {
    error = 550;
    lastReply_ = errorMessage_ = "550 Unable to write local file " + localFileName_ + ": " +
                                 std::strerror(localFile_.Error());
    replyCode_ = 550;
  }
  localFile_.Close(false);
  RequestDone(error);
}

// ---- receiving -----------------------------------------------------------------------------------

void TCustomFtpClient::StartReceive(const std::string& command, TFtpRequest request, int step) {
  if (!StartTransfer(command, request, step, false)) return;
  if (!DisplayFileFlag) {
    const bool opened = resumePosition_ > 0
                            ? localFile_.OpenWriteAt(LocalFolderFd(), LocalEntry(), resumePosition_, resumeIdentity_)
                            : localFile_.Create(LocalFolderFd(), LocalEntry());
    if (!opened) {
      FailTransfer(550, "Unable to open local file " + localFileName_ +
                            (localFile_.Error() == ESTALE ? ": it is not the file whose size was sent" : ""));
      return;
    }
  }
  if (passive_ && !ConnectPassive(false)) return;
  TakePendingConnection();
  if (requestDoneFlag_) return;  // the early connection could not be taken over
  SendTransferCommand();
}

void TCustomFtpClient::Get() { StartReceive("RETR", ftpGetAsync, ftpStepGet); }
void TCustomFtpClient::Dir() { StartReceive("LIST", ftpDirAsync, ftpStepDir); }
void TCustomFtpClient::Ls() { StartReceive("NLST", ftpLsAsync, ftpStepLs); }
void TCustomFtpClient::Mlsd() { StartReceive("MLSD", ftpMlsdAsync, ftpStepMlsd); }

void TCustomFtpClient::ReceivePassiveConnected(int error) {
  if (error != 0) {
    FailTransfer(550, "Unable to establish data connection, error #" + IntToStr(error));
    return;
  }
  data_->OnDataAvailable = [this](TCustomAsyncSocket&, int e) { ReceiveDataAvailable(e); };
  data_->OnSessionClosed = [this](TCustomAsyncSocket&, int e) { DataClosed(e); };
  dataConnected_ = true;
  startTickTaken_ = true;
  startTick_ = CurrentClock().TickMs();
}

void TCustomFtpClient::ReceiveFirstReply() {
  TriggerDisplay("< " + lastReply_);
  if ((replyCode_ >= 150 && replyCode_ <= 159) || replyCode_ == 125) {
    next_ = &TCustomFtpClient::ReceiveSecondReply;
    return;
  }
  RefuseTransfer();
}

void TCustomFtpClient::ReceiveSecondReply() {
  TriggerDisplay("< " + lastReply_);
  // Another preliminary reply: the transfer's outcome is still to come, and
  // taking it for success would keep a cut-short download as whole.
  if (replyCode_ >= 100 && replyCode_ <= 199) return;
  next_ = nullptr;
  replyPending_ = false;
  if (replyCode_ == 226 || replyCode_ == 250) {
    controlDone_ = true;
    CheckTransferEnd();
    return;
  }
  FailTransferReply("! RETR/LIST/NLST Failed");
}

void TCustomFtpClient::ReceiveDataAvailable(int /*error*/) {
  if (Progress()) {
    TriggerDisplay("! Abort requested");
    // Whatever the server answers, what came is not the whole transfer.
    SetTransferError(426, "426 Transfer aborted by the application");
    localFile_.Close(false);
    data_->Close();  // the transfer ends with the close and the final reply
    return;
  }
  char buffer[kReceiveChunk];
  const int n = data_->Receive(buffer, sizeof buffer);
  if (n > 0) {
    if (resumePosition_ + byteCount_ + n > MaxDownloadBytes) {
      const std::string text = "426 The download is larger than " + IntToStr(MaxDownloadBytes) + " bytes";
      TriggerDisplay("! " + text.substr(4));
      SetTransferError(426, text);
      localFile_.Close(false);
      data_->Close();  // the transfer ends with the close and the final reply
      return;
    }
    byteCount_ += n;
    if (localFile_.IsOpen() && !localFile_.Write(buffer, n)) {
      TriggerDisplay("! Error writing local file");
      SetTransferError(550, "550 Error writing local file " + localFileName_ + ": " + std::strerror(localFile_.Error()));
      localFile_.Close(false);
      data_->Shutdown(2);
    }
    if (DisplayFileFlag) {
      for (const std::string& piece : SplitDisplayBlock(buffer, n)) TriggerDisplayFile(piece);
    }
    return;
  }
  if (n < 0) {
    const int error = data_->LastError();
    if (error != WSAEWOULDBLOCK && data_->State() == wsConnected) {
      TriggerDisplay("! Data: Receive error " + IntToStr(error));
      SetTransferError(426, "426 Data: Receive error " + IntToStr(error));
      data_->Shutdown(2);
    }
  }
}

// ---- sending ---------------------------------------------------------------------------------------

void TCustomFtpClient::StartSend(bool append, TFtpRequest request, int step) {
  if (!StartTransfer(append ? "APPE" : "STOR", request, step, true)) return;
  append_ = append;
  bool cancel = false;
  TriggerReadyToTransmit(cancel);
  if (cancel) {
    errorMessage_ = "426 Transmit cancelled by application";
    replyCode_ = 426;
    TriggerDisplay("! " + errorMessage_);
    CloseDataSocket();
    RequestDone(426);
    return;
  }
  if (!localFile_.OpenRead(LocalFolderFd(), LocalEntry(), resumePosition_ > 0 ? resumePosition_ : 0)) {
    errorMessage_ = "426 Unable to open local file " + localFileName_;
    replyCode_ = 426;
    TriggerDisplay("! " + errorMessage_);
    CloseDataSocket();
    RequestDone(426);
    return;
  }
  if (passive_) {
    // The command goes when the data connection is up.
    SetState(TFtpState::AwaitingReply);
    ConnectPassive(true);
    return;
  }
  TakePendingConnection();
  if (requestDoneFlag_) return;
  SendTransferCommand();
}

void TCustomFtpClient::Put() { StartSend(false, ftpPutAsync, ftpStepPut); }
void TCustomFtpClient::Append() { StartSend(true, ftpAppendAsync, ftpStepAppend); }

void TCustomFtpClient::SendPassiveConnected(int error) {
  if (error != 0) {
    FailTransfer(550, "Unable to establish data connection, error #" + IntToStr(error));
    return;
  }
  data_->OnSessionClosed = [this](TCustomAsyncSocket&, int e) { DataClosed(e); };
  data_->OnDataAvailable = [this](TCustomAsyncSocket&, int) { SendDiscardData(); };
  dataConnected_ = true;
  startTickTaken_ = true;
  startTick_ = CurrentClock().TickMs();
  SendTransferCommand();
}

void TCustomFtpClient::SendFirstReply() {
  TriggerDisplay("< " + lastReply_);
  if (replyCode_ == 150 || replyCode_ == 125) {
    transferAllowed_ = true;
    next_ = &TCustomFtpClient::SendSecondReply;
    if (passive_) {
      data_->OnDataSent = [this](TCustomAsyncSocket&, int e) { SendNextChunk(e); };
      SendNextChunk(0);
    } else if (dataConnected_ && !startTickTaken_) {
      window_.Post(kMsgStartSend, static_cast<std::uintptr_t>(transferGen_), 0);
    }
    return;
  }
  RefuseTransfer();
}

void TCustomFtpClient::SendSecondReply() {
  TriggerDisplay("< " + lastReply_);
  next_ = nullptr;
  replyPending_ = false;
  if (replyCode_ == 226 || replyCode_ == 250) {
    controlDone_ = true;
    CheckTransferEnd();
    return;
  }
  FailTransferReply("! STOR Failed");
}

void TCustomFtpClient::SendDiscardData() {
  char scrap[2048];
  data_->Receive(scrap, sizeof scrap);
}

// One chunk per notification: the next goes when the socket has sent this one.
void TCustomFtpClient::SendNextChunk(int error) {
  if (!localFile_.IsOpen() || eof_) return;
  if (Progress()) {
    TriggerDisplay("! Abort requested");
    SetTransferError(426, "426 Transfer aborted by the application");
    localFile_.Close(false);
    data_->Close();
    return;
  }
  if (error != 0) {
    TriggerDisplay("! Error #" + IntToStr(error) + " sending data");
    SetTransferError(426, "426 Error #" + IntToStr(error) + " sending data");
    localFile_.Close(false);
    data_->Close();
    return;
  }
  if (!transferAllowed_ || !dataConnected_) return;
  const int n = localFile_.Read(sendBuffer_, kSendChunk);
  if (n < 0) {
    const std::string text = std::string("EReadError: ") + std::strerror(localFile_.Error());
    TriggerDisplay("! Error reading file " + text);
    SetTransferError(426, "426 Error reading file " + text);
    localFile_.Close(false);
    data_->Close();
    return;
  }
  if (n == 0) {
    // All queued bytes went before this notification: ending the sending
    // direction now loses nothing.
    eof_ = true;
    data_->Shutdown(1);
    return;
  }
  byteCount_ += n;
  try {
    if (data_->Send(sendBuffer_, n) < 0) {
      SetTransferError(426, "426 Error #" + IntToStr(data_->LastError()) + " sending data");
      localFile_.Close(false);
      data_->Close();
    }
  } catch (const std::exception& e) {
    SetTransferError(426, "426 " + ExceptionClassName(e) + ": " + e.what());
    localFile_.Close(false);
    data_->Close();
  }
}

// ---- progress and statistics -------------------------------------------------------------------------

bool TCustomFtpClient::Progress() {
  bool abort = false;
  if (OnProgress) OnProgress(*this, byteCount_ + resumePosition_, abort);
  return abort;
}

void TCustomFtpClient::ShowTransferStats() {
  endTick_ = CurrentClock().TickMs();
  const std::int64_t elapsed = startTickTaken_ && endTick_ > startTick_ ? endTick_ - startTick_ : 0;
  std::string text =
      "! " + IntToStr(byteCount_) + " bytes received/sent in " + IntToStr(elapsed / 1000) + " seconds";
  if (elapsed != 0) {
    const std::int64_t rate = byteCount_ < 32768 ? byteCount_ * 1000 / elapsed : byteCount_ / elapsed * 1000;
    text += " (" + IntToStr(rate) + " Bytes/sec)";
  }
  TriggerDisplay(text);
}

}  // namespace qv
