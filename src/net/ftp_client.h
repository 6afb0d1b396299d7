// TCustomFtpClient: an asynchronous FTP client. It holds one control
// connection and one data connection (both TAsyncSocket, so SOCKS works for
// both) and a hidden window for its own posted messages. Every operation only
// starts a request and returns at once; OnRequestDone reports the end later,
// always from the message loop, with the request type and an error code
// (0 = success). A request is one command or a high-level request: a set of
// steps (connect, log in, change folder, type, data port, transfer, quit)
// run one after the other in a fixed order (ftp_high_level.cpp). The data
// connection and the transfers are in ftp_transfer.cpp.
//
// The client belongs to the thread that creates it: its sockets' events and
// its messages run on that thread's event loop. Outside input (replies,
// listings, the passive address) is never trusted: a command text holding CR
// or LF is refused unsent, a reply line longer than the receive buffer fails
// the request, passive data goes only to the control connection's server and
// active data is accepted only from it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/folder_walk.h"
#include "net/ftp_local_file.h"
#include "net/ftp_reply.h"
#include "net/hidden_window.h"
#include "net/line_socket.h"
#include "net/reply_bound.h"
#include "net/socket_ptr.h"
#include "net/transfer_limits.h"

namespace qv {

class EventLoop;

// A refused FTP operation, raised when no OnError handler is set.
QV_DECLARE_EXCEPTION(FtpException, Exception);

enum class TFtpState {
  Ready,
  StepReady,
  Resolving,
  AwaitingGreeting,
  Connected,
  AwaitingReply,
  PassiveReady,
  Aborting,
  Disconnected,
};

enum TFtpRequest : int {
  ftpNone, ftpOpenAsync, ftpUserAsync, ftpPassAsync, ftpCwdAsync, ftpConnectAsync, ftpReceiveAsync,
  ftpDirAsync, ftpLsAsync, ftpPortAsync, ftpGetAsync, ftpDirectoryAsync, ftpListAsync, ftpSystemAsync,
  ftpSystAsync, ftpQuitAsync, ftpAbortXferAsync, ftpSizeAsync, ftpPutAsync, ftpAppendAsync,
  ftpFileSizeAsync, ftpRqAbort, ftpMkdAsync, ftpRmdAsync, ftpRenameAsync, ftpDeleAsync, ftpRenAsync,
  ftpRenToAsync, ftpRenFromAsync, ftpDeleteAsync, ftpMkdirAsync, ftpRmdirAsync, ftpPwdAsync, ftpQuoteAsync,
  ftpCDupAsync, ftpDoQuoteAsync, ftpTransmitAsync, ftpTypeSetAsync, ftpRestAsync, ftpRestGetAsync,
  ftpRestartGetAsync, ftpRestPutAsync, ftpRestartPutAsync, ftpMlsdAsync, ftpFeatAsync, ftpMlstAsync,
  ftpMdtmAsync, ftpMdtmyyAsync, ftpAuthSslAsync, ftpMfmtAsync, ftpMd5Async, ftpAccountAsync, ftpProtAsync,
  ftpPbszAsync,
};

// TFtpOptions: a set of these bits.
enum TFtpOption : int { ftpAcceptLF = 1, ftpNoAutoResumeAt = 2, ftpAuthSsl = 4, ftpWaitUsingSleep = 8 };
using TFtpOptions = int;

enum TFtpConnectionType : int { ftpDirect, ftpProxy, ftpSocks4, ftpSocks4A, ftpSocks5 };

// How the local file is shared while open. Linux has no sharing flags: the
// value is kept for callers, the file is opened the same way for all.
enum TFtpShareMode : int { ftpShareCompat, ftpShareExclusive, ftpShareDenyWrite, ftpShareDenyRead, ftpShareDenyNone };

// The steps of high-level requests (a set of 0..39).
enum TFtpStep : int {
  ftpStepNone = 0, ftpStepConnect = 1, ftpStepUser = 2, ftpStepPass = 3, ftpStepCwd = 4, ftpStepSize = 5,
  ftpStepMkd = 6, ftpStepRmd = 7, ftpStepRenFrom = 8, ftpStepRenTo = 9, ftpStepGet = 10, ftpStepDir = 11,
  ftpStepQuit = 12, ftpStepSyst = 13, ftpStepDele = 14, ftpStepPwd = 15, ftpStepQuote = 16, ftpStepPut = 17,
  ftpStepTypeSet = 18, ftpStepRest = 19, ftpStepCDup = 20, ftpStepLs = 21, ftpStepAppend = 22,
  ftpStepPort = 23, ftpStepAbor = 24, ftpStepMlsd = 25, ftpStepFeat = 26, ftpStepMlst = 27,
  ftpStepMdtm = 28, ftpStepMdtmSet = 29, ftpStepAuthSsl = 30, ftpStepMfmt = 31, ftpStepMd5 = 32,
  ftpStepAcct = 33, ftpStepProt = 34, ftpStepPbsz = 35,
};
using TFtpSteps = std::uint64_t;
constexpr TFtpSteps FtpSteps(std::initializer_list<int> steps) {
  TFtpSteps set = 0;
  for (int s : steps) set |= TFtpSteps{1} << s;
  return set;
}

class TCustomFtpClient {
 public:
  // The client's messages.
  static constexpr unsigned kMsgRequestDone = kWmUser + 1;
  static constexpr unsigned kMsgStartSend = kWmUser + 2;
  static constexpr int kMaxAcceptedCodes = 16;
  static constexpr std::size_t kMaxReplyText = 65536;
  static constexpr int kSendChunk = 1460;
  static constexpr int kReceiveChunk = 4096;
  // The error of a request that a step refused by its own check (a missing
  // name, a line break in a command, not connected) and of a failed data port.
  static constexpr int kRefusedError = 500;
  static constexpr int kDataPortError = 550;

  using TNotifyEvent = std::function<void(TCustomFtpClient& sender)>;
  using TTextEvent = std::function<void(TCustomFtpClient& sender, std::string& text)>;
  using TErrorCodeEvent = std::function<void(TCustomFtpClient& sender, int error)>;
  using TProgressEvent = std::function<void(TCustomFtpClient& sender, std::int64_t count, bool& abort)>;
  using TRequestDone = std::function<void(TCustomFtpClient& sender, TFtpRequest request, std::uint16_t error)>;
  using TReadyToTransmit = std::function<void(TCustomFtpClient& sender, bool& cancel)>;
  using TBgException = std::function<void(TCustomFtpClient& sender, const std::exception& e, bool& canClose)>;

  // Needs an event loop on the calling thread.
  TCustomFtpClient();
  virtual ~TCustomFtpClient();
  TCustomFtpClient(const TCustomFtpClient&) = delete;
  TCustomFtpClient& operator=(const TCustomFtpClient&) = delete;

  // ---- settings ----------------------------------------------------------------------
  std::string HostName;
  std::string LocalAddr = "0.0.0.0";
  std::string UserName;
  std::string PassWord;
  std::string Account;
  std::string HostDirName;
  std::string HostFileName;
  bool Binary = true;
  bool DisplayFileFlag = false;
  TFtpShareMode ShareMode = ftpShareExclusive;
  TFtpOptions Options = ftpAcceptLF;
  // A receive (a download or a listing) that would bring more fails with 426.
  std::int64_t MaxDownloadBytes = kMaxDownloadBytes;
  std::string ProxyServer;
  // Used for both connections under the SOCKS connection types.
  std::string SocksServer;
  std::string SocksPort;
  std::string SocksUserCode;
  std::string SocksPassword;
  // The server's port or service name ("ftp" by default); `Port` itself is the data-port step.
  const std::string& GetPort() const { return port_; }
  void SetPort(const std::string& port) { port_ = port; }
  // The local file of transfers; the raw command of the quote step; the new name of RNTO.
  const std::string& LocalFileName() const { return localFileName_; }
  void SetLocalFileName(const std::string& name) {
    localFileName_ = name;
    localInFolder_ = false;
    localFolder_ = TqvFolderHandle();
  }
  // The local file of transfers as the entry `name` of an open folder, reached
  // only through that descriptor and never through a link; `shown` names it
  // in reply texts. A closed folder (a refused file) fails every transfer.
  void SetLocalFileIn(TqvFolderHandle folder, const std::string& name, const std::string& shown) {
    localFileName_ = shown;
    localInFolder_ = true;
    localFolder_ = std::move(folder);
    localEntry_ = name;
  }
  int DataPortRangeStart() const { return dataPortRangeStart_; }
  int DataPortRangeEnd() const { return dataPortRangeEnd_; }
  void SetDataPortRangeStart(int port);
  void SetDataPortRangeEnd(int port);
  TFtpConnectionType ConnectionType() const { return connectionType_; }
  void SetConnectionType(TFtpConnectionType type);
  // Passive mode as asked under a direct connection; always passive otherwise.
  void SetPassive(bool passive);
  bool Passive() const { return passive_; }

  // ---- events --------------------------------------------------------------------------
  TTextEvent OnDisplay;
  TTextEvent OnDisplayFile;
  TTextEvent OnError;
  TTextEvent OnCommand;
  TNotifyEvent OnResponse;
  TProgressEvent OnProgress;
  TErrorCodeEvent OnSessionConnected;
  TErrorCodeEvent OnSessionClosed;
  TRequestDone OnRequestDone;
  TNotifyEvent OnStateChange;
  TReadyToTransmit OnReadyToTransmit;
  TBgException OnBgException;

  // ---- state and results -----------------------------------------------------------------
  TFtpState State() const { return state_; }
  bool Connected() const { return connected_; }
  const std::string& ErrorMessage() const { return errorMessage_; }
  const std::string& LastReply() const { return lastReply_; }
  int ReplyCode() const { return replyCode_; }
  const std::string& ReplyText() const { return replyText_; }
  TFtpRequest RequestType() const { return requestType_; }
  int RequestError() const { return requestError_; }
  int CurrentStep() const { return currentStep_; }
  const std::string& ReplyDirectory() const { return replyDirectory_; }
  std::int64_t ReplySize() const { return replySize_; }
  TDateTime ReplyFileTime() const { return replyFileTime_; }
  void SetReplyFileTime(TDateTime time) { replyFileTime_ = time; }
  const std::string& ReplyMd5() const { return replyMd5_; }
  const std::string& MlstReply() const { return mlstReply_; }
  TFtpFeatures ServerFeatures() const { return serverFeatures_; }
  const std::string& MlstFacts() const { return mlstFacts_; }
  std::int64_t ByteCount() const { return byteCount_; }
  std::int64_t ResumePosition() const { return resumePosition_; }
  void SetResumePosition(std::int64_t position) { resumePosition_ = position; }

  // ---- connection and single commands ----------------------------------------------------
  void Open();
  void User();
  void Pass();
  void Acct();
  void Quit();
  // Ends whatever runs, closes both connections and is ready at once; reports
  // no OnRequestDone of its own.
  void Abort();
  void Cwd();
  void CDup();
  void Pwd();
  void Mkd();
  void Rmd();
  void Dele();
  void RenFrom();
  void RenTo();
  void Size();
  void TypeSet();
  void TypeBinary();
  void TypeAscii();
  void Syst();
  void Abor();
  void Quote();
  void Mlst();
  void Feat();
  void Mdtm();
  void MdtmSet();
  void Mfmt();
  void Md5();
  void AuthSsl();
  void Prot();
  void Pbsz();

  // ---- data connection and transfers (ftp_transfer.cpp) ---------------------------------------
  virtual void Port();
  void Rest();
  void Get();
  void Dir();
  void Ls();
  void Mlsd();
  void Put();
  void Append();

  // ---- high-level requests (ftp_high_level.cpp) -------------------------------------------------
  void ConnectAsync();
  void ReceiveAsync();
  void GetAsync();
  void RestGetAsync();
  void RestartGetAsync();
  void PutAsync();
  void RestPutAsync();
  void RestartPutAsync();
  void TransmitAsync();
  void AppendAsync();
  void TransmitAppendAsync();
  void DirAsync();
  void DirectoryAsync();
  void LsAsync();
  void ListAsync();
  void MlsdAsync();
  void SystemAsync();
  void AuthSslAsync();
  void MkdirAsync();
  void RmdirAsync();
  void DeleteAsync();
  void DoQuoteAsync();
  void RenameAsync();
  void RenAsync();
  void SizeAsync();

 protected:
  using ReplyHandler = void (TCustomFtpClient::*)();

  // Sends a command (the password is displayed as "PASS ****").
  virtual void SendCommand(const std::string& command);
  virtual void TriggerDisplay(const std::string& message);
  virtual void TriggerReadyToTransmit(bool& cancel);
  virtual void TriggerDisplayFile(const std::string& message);
  virtual void TriggerError(const std::string& message);
  // OnProgress with the bytes moved; true when it asks to abort.
  virtual bool Progress();
  virtual void ShowTransferStats();
  virtual void WndProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  virtual void HandleBackgroundException(const std::exception& e);
  void SetErrorMessage(const std::string& text) { errorMessage_ = text; }
  void SetReplyCode(int code) { replyCode_ = code; }
  EventLoop* Loop() const { return loop_; }

 private:
  // What a step's own check refused, for the high-level runner.
  struct TRefusal {
    bool refused = false;
    std::string text;
    int code = kRefusedError;
  };

  // ---- refusals and commands ----
  // Reports a refused operation through OnError, or raises FtpException.
  void Refuse(const std::string& message, int code = kRefusedError);
  bool CheckReady();
  bool CheckCommandText(const std::string& text);
  void ExecCommand(TFtpRequest request, const std::string& command, std::vector<int> accepted,
                   ReplyHandler done = nullptr);
  void SetState(TFtpState state);
  bool IsReadyState() const;
  // ---- control connection ----
  void ControlDnsDone(int error);
  void ControlConnected(int error);
  void ControlDataAvailable(int error);
  void ControlClosed(int error);
  // False when the reading of this notification must stop.
  bool HandleLine(const std::string& line);
  void FailReply(const std::string& why);
  void HandleReply();
  void PostProcessReply();
  void QuitDone();
  void ApplySocks(TAsyncSocket& socket);
  // ---- request completion ----
  void RequestDone(int error);
  void CompleteNow(TFtpRequest request, int error);
  // ---- high-level ----
  void StartHighLevel(TFtpRequest request, TFtpSteps steps);
  void RunSteps();
  void RunStep(int step);
  void StartStep(int step);
  // ---- transfers ----
  void ResetDataSocket();
  void CloseDataSocket();
  bool DataPortFailure(const std::string& message);
  bool ListenOnPort(int port, int& error);
  bool PassiveTarget(std::string& address, int& port);
  bool StartTransfer(const std::string& command, TFtpRequest request, int step, bool sending);
  bool ConnectPassive(bool sending);
  void FailTransfer(int code, const std::string& reply);
  // The server refused the transfer command: the request ends with its reply.
  void RefuseTransfer();
  // The server's final reply of a transfer was a failure: the request ends
  // with it, or with our own transfer error when there was one; shown goes
  // to the display.
  void FailTransferReply(const std::string& shown);
  void SetTransferError(int code, const std::string& text);
  void SendTransferCommand();
  // Accepts a data connection that came before the transfer started.
  void TakePendingConnection();
  void StartReceive(const std::string& command, TFtpRequest request, int step);
  void StartSend(bool append, TFtpRequest request, int step);
  void ReceivePassiveConnected(int error);
  void DataSessionAvailable(int error);
  bool AcceptFromServer(int& fd);
  void ReceiveFirstReply();
  void ReceiveSecondReply();
  void ReceiveDataAvailable(int error);
  void DataClosed(int error);
  void CheckTransferEnd();
  void SendPassiveConnected(int error);
  void SendFirstReply();
  void SendSecondReply();
  void SendDiscardData();
  void SendNextChunk(int error);

  // ---- sockets and window ----
  TSocketPtr<TAsyncSocket> control_;
  TSocketPtr<TAsyncSocket> data_;
  THiddenWindow window_;
  EventLoop* loop_ = nullptr;

  // ---- settings behind accessors ----
  std::string port_ = "ftp";
  std::string localFileName_;
  int dataPortRangeStart_ = 0;
  int dataPortRangeEnd_ = 0;
  TFtpConnectionType connectionType_ = ftpDirect;
  std::string socksLevel_ = "5";
  bool socksAuth_ = false;

  // ---- protocol state ----
  TFtpState state_ = TFtpState::Ready;
  bool connected_ = false;
  bool passive_ = false;
  TFtpLineBuffer rcvBuf_;
  TReplyBound replyBound_;
  std::uint64_t bufferGeneration_ = 0;
  std::string controlAddr_;  // the address the control connection was opened to
  std::string lastReply_;
  int replyCode_ = 0;
  std::string replyText_;
  TFtpRequest requestType_ = ftpNone;
  int requestError_ = 0;
  std::string errorMessage_;
  std::vector<int> acceptedCodes_;
  ReplyHandler next_ = nullptr;
  ReplyHandler done_ = nullptr;
  bool requestDoneFlag_ = false;
  bool replyPending_ = false;  // a command waits for its final reply
  bool quitting_ = false;      // the close after 221 is ours
  TRefusal* refusal_ = nullptr;
  std::uint64_t requestSerial_ = 0;  // counts ended requests
  std::string socksErrorText_;
  // High-level request.
  bool highLevel_ = false;
  TFtpSteps steps_ = 0;
  int currentStep_ = ftpStepNone;
  int finalError_ = 0;
  bool continuation_ = false;
  std::string savedReply_;
  int savedCode_ = 0;
  bool savedCodeSet_ = false;
  // Results.
  std::string replyDirectory_;
  std::int64_t replySize_ = 0;
  TDateTime replyFileTime_ = 0;
  std::string replyMd5_;
  std::string mlstReply_;
  TFtpFeatures serverFeatures_ = 0;
  std::string mlstFacts_;

  // ---- transfer state ----
  int nextDataPort_ = 0;
  TFtpLocalFile localFile_;
  // Set by SetLocalFileIn: the folder and entry the local file is taken from.
  bool localInFolder_ = false;
  TqvFolderHandle localFolder_;
  std::string localEntry_;
  int LocalFolderFd() const { return localInFolder_ ? localFolder_.Fd() : AT_FDCWD; }
  const std::string& LocalEntry() const { return localInFolder_ ? localEntry_ : localFileName_; }
  std::int64_t resumePosition_ = 0;
  // The local file whose size the last REST step took.
  TFtpFileIdentity resumeIdentity_;
  std::int64_t byteCount_ = 0;
  std::string pasvReply_;
  std::string transferCommand_;
  bool append_ = false;
  bool sending_ = false;
  bool acceptPending_ = false;  // a data connection came before its transfer
  std::uint64_t transferGen_ = 0;  // tells a stale start-sending message from the current one
  bool controlDone_ = false;
  bool dataClosed_ = false;
  bool dataConnected_ = false;
  bool transferAllowed_ = false;
  bool eof_ = false;
  bool startTickTaken_ = false;
  std::int64_t startTick_ = 0;
  std::int64_t endTick_ = 0;
  int closingError_ = 0;
  // A local failure (file write or read, receive error) ends a transfer that
  // would otherwise look complete: its code and reply line.
  int transferError_ = 0;
  std::string transferErrorText_;
  char sendBuffer_[kSendChunk] = {};
};

}  // namespace qv
