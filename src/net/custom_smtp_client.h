// TCustomSmtpClient: the client side of SMTP over one TAsyncSocket that it
// owns. Every request (connect, HELO, EHLO, AUTH, VRFY, MAIL FROM, RCPT TO,
// DATA, RSET, QUIT, and the sequences Open and Mail) is asynchronous: its
// outcome arrives later through OnRequestDone, which always runs from a
// message posted to the client's own window, never inside the call that
// started the request. The message body is pulled line by line through
// OnGetData.
//
// Mail texts are outside input: a line break in a header value or the sign-on
// becomes a blank, an envelope address holding one is refused unsent (501),
// and a body line holding one leaves as separate, dot-stuffed lines, so no
// text can add a command or end the message early. Passwords and the AUTH
// lines never reach OnDisplay or OnCommand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "core/string_list.h"
#include "net/hidden_window.h"
#include "net/mail_headers.h"
#include "net/mime.h"
#include "net/reply_bound.h"
#include "net/socket_ptr.h"

namespace qv {

class TAsyncSocket;
class TCustomAsyncSocket;

// Refused requests (not ready, not connected, already connected, no recipients).
QV_DECLARE_EXCEPTION(SmtpException, Exception);

enum TSmtpState : int {
  smtpReady,
  smtpDnsLookup,
  smtpConnecting,
  smtpConnected,
  smtpInternalReady,
  smtpWaitingBanner,
  smtpWaitingResponse,
  smtpAbort,
};

enum TSmtpRequest : int {
  smtpConnect,
  smtpHelo,
  smtpMailFrom,
  smtpVrfy,
  smtpRcptTo,
  smtpData,
  smtpQuit,
  smtpRset,
  smtpOpen,
  smtpMail,
  smtpEhlo,
  smtpAuth,
  smtpCustom,
};

enum TSmtpAuthType : int {
  smtpAuthNone,
  smtpAuthPlain,
  smtpAuthLogin,
  smtpAuthCramMD5,
  smtpAuthCramSha1,
  smtpAuthAutoSelect,
};

enum TSmtpRcptToErrorAction : int { srteAbort, srteRetry, srteIgnore };

// The steps of a sequence; a step set holds one bit (1 << step) per step.
enum TSmtpStep : int {
  stepNone,
  stepHelo,
  stepConnect,
  stepMailFrom,
  stepRcptTo,
  stepData,
  stepVrfy,
  stepQuit,
  stepRset,
  stepEhlo,
  stepAuth,
};
using TSmtpSteps = unsigned;

enum TSmtpContentType : int { smtpPlainText, smtpHtml };

enum TSmtpShareMode : int {
  smtpShareCompat = 0,
  smtpShareExclusive = 16,
  smtpShareDenyWrite = 32,
  smtpShareDenyRead = 48,
  smtpShareDenyNone = 64,
};

// The status code of one reply line: optional blanks and sign, then digits; a
// "-" right after them means more lines of the reply follow. A line without
// digits has no code.
struct TSmtpReplyCode {
  int Code = 0;
  bool HasCode = false;
  bool More = false;
};
TSmtpReplyCode ParseSmtpReplyCode(const std::string& line);

// Adds the mechanisms an EHLO reply line announces ("250-AUTH LOGIN PLAIN",
// "250-AUTH=LOGIN"), upper-cased, each once.
void CollectAuthMechanisms(const std::string& replyLine, TStringList& mechanisms);

// The reply buffer: bytes in at the back, lines ended by CR LF out at the
// front. It never holds more than its size; a line that does not fit leaves
// it full (Overflowed).
class TSmtpReplyBuffer {
 public:
  static constexpr int kSize = 4096;
  // Free room, keeping one byte as the platform's buffer kept for a terminating zero.
  int Room() const { return kSize - 1 - static_cast<int>(data_.size()); }
  // Appends at most Room() bytes; answers the count taken.
  int Append(const char* bytes, int count);
  // Takes the first complete line (without its CR LF).
  bool TakeLine(std::string& line);
  // Full without a complete line: the line can never end inside the buffer.
  bool Overflowed() const;
  void Clear() { data_.clear(); }
  int Count() const { return static_cast<int>(data_.size()); }

 private:
  std::string data_;
};

class TCustomSmtpClient {
 public:
  using TSmtpDisplay = std::function<void(TCustomSmtpClient& sender, const std::string& msg)>;
  using TSmtpGetDataEvent =
      std::function<void(TCustomSmtpClient& sender, int lineNum, std::string& msgLine, int maxLen, bool& more)>;
  using TSmtpHeaderLineEvent = std::function<void(TCustomSmtpClient& sender, std::string& msg, int size)>;
  using TSmtpProcessHeaderEvent = std::function<void(TCustomSmtpClient& sender, TStringList& hdrLines)>;
  using TSmtpRcptToErrorEvent = std::function<void(TCustomSmtpClient& sender, int errorCode, int rcptNameIdx,
                                                   TSmtpRcptToErrorAction& action)>;
  using TSmtpRequestDone = std::function<void(TCustomSmtpClient& sender, TSmtpRequest rqType, int errorCode)>;
  using TSmtpSessionEvent = std::function<void(TCustomSmtpClient& sender, int errCode)>;

  // The request-done message of the client's window.
  static constexpr unsigned kMsgRequestDone = kWmUser + 1;
  static constexpr int kLineBufferSize = 1024;
  // A refused recipient is tried again at most this often.
  static constexpr int kMaxRcptRetries = 3;

  // Needs an event loop on the calling thread (SmtpException otherwise).
  TCustomSmtpClient();
  virtual ~TCustomSmtpClient();
  TCustomSmtpClient(const TCustomSmtpClient&) = delete;
  TCustomSmtpClient& operator=(const TCustomSmtpClient&) = delete;

  // ---- settings --------------------------------------------------------------------
  std::string Host;
  std::string Port = "smtp";
  std::string LocalAddr = "0.0.0.0";
  // Name sent with HELO and EHLO; empty: the local host name.
  std::string SignOn;
  std::string Username;
  std::string Password;
  TSmtpAuthType AuthType = smtpAuthNone;
  std::string FromName;
  TStringList RcptName;
  TStringList MailMessage;
  std::string HdrFrom, HdrTo, HdrCc, HdrReplyTo, HdrReturnPath, HdrSubject, HdrSender;
  TSmtpPriority HdrPriority = smtpPriorityNone;
  bool ConfirmReceipt = false;
  std::string CharSet = "iso-8859-1";
  bool OwnHeaders = false;
  TSmtpShareMode ShareMode = smtpShareDenyWrite;
  int Tag = 0;
  // Each reply (and each body line's progress) must come within this many
  // milliseconds on the Clock's steady count; 0: no limit. CheckTimeout applies it.
  int TimeoutMs = 0;
  // The whole session, from Connect on, must end within this many
  // milliseconds, however promptly each reply comes; 0: no limit. A server
  // that answers each command just in time must not hold the mail queue for
  // as long as it likes. CheckTimeout applies it too.
  std::int64_t SessionLimitMs = 0;

  TSmtpContentType ContentType() const { return contentType_; }
  virtual void SetContentType(TSmtpContentType value);
  const std::string& ContentTypeText() const { return contentTypeText_; }
  void SetRcptName(const TStringList& list) { RcptName.Assign(list); }
  void SetMailMessage(const TStringList& list) { MailMessage.Assign(list); }

  TSmtpState State() const { return state_; }
  const std::string& LastResponse() const { return lastResponse_; }
  const std::string& ErrorMessage() const { return errorMessage_; }
  // The Message-ID of the message being (or last) sent.
  const std::string& MessageId() const { return messageId_; }
  // The mechanisms the server's EHLO reply announced.
  const TStringList& AuthTypesSupported() const { return authMechanisms_; }
  bool Connected() const { return connected_; }
  // A request's outcome is posted and not yet delivered.
  bool RequestDonePending() const { return donePosted_ > 0; }

  // ---- events -----------------------------------------------------------------------
  TSmtpDisplay OnDisplay;
  TSmtpDisplay OnCommand;
  TSmtpDisplay OnResponse;
  TSmtpGetDataEvent OnGetData;
  TSmtpHeaderLineEvent OnHeaderLine;
  TSmtpProcessHeaderEvent OnProcessHeader;
  TSmtpRcptToErrorEvent OnRcptToError;
  TSmtpRequestDone OnRequestDone;
  TSmtpSessionEvent OnSessionConnected;
  TSmtpSessionEvent OnSessionClosed;
  // Every change of State.
  std::function<void(TCustomSmtpClient& sender)> OnStateChange;

  // ---- requests ----------------------------------------------------------------------
  virtual void Connect();
  virtual void Helo();
  virtual void Ehlo();
  virtual void Auth();
  virtual void Vrfy();
  virtual void MailFrom();
  virtual void RcptTo();
  virtual void Data();
  virtual void Quit();
  virtual void Rset();
  virtual void Abort();
  virtual void Open();
  virtual void Mail();
  // Aborts the session when the request in progress has waited longer than
  // TimeoutMs, or the session has lasted SessionLimitMs; the request then
  // ends as failed. True when it aborted.
  bool CheckTimeout();

 protected:
  using TNext = void (TCustomSmtpClient::*)();

  virtual void TriggerDisplay(const std::string& msg);
  virtual void TriggerCommand(const std::string& msg);
  virtual void TriggerResponse(const std::string& msg);
  virtual void TriggerRequestDone(int errorCode);
  virtual void TriggerStateChange();
  // Sets more false when no line is left; an exception fails the DATA request.
  virtual void TriggerGetData(int lineNum, std::string& msgLine, int maxLen, bool& more);
  virtual void TriggerHeaderLine(std::string& line, int size);
  virtual void TriggerProcessHeader(TStringList& hdrLines);
  virtual void TriggerSessionConnected(int errCode);
  virtual void TriggerSessionClosed(int errCode);
  // Shows the command (or, for secrets, the text given to show) and sends it
  // with CR LF; any line break left in it becomes a blank.
  virtual void SendCommand(const std::string& command, const std::string& shown);
  void SendCommand(const std::string& command) { SendCommand(command, command); }
  virtual void WndProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

  // The file of the attachment being encoded (multipart messages); closed by Abort.
  std::unique_ptr<TMimeStream> attachmentStream_;

 private:
  void SetState(TSmtpState state);
  void CheckReady() const;
  void CheckConnected() const;
  void SendCommandAsync(TSmtpRequest request, const std::string& command, std::initializer_list<int> okCodes,
                        TNext next, const std::string& shown = std::string());
  std::string SignOnText() const;
  void SetErrorMessage();
  void DisplayLastResponse();
  void ArmTimeout();
  // A command that never leaves: judged as if the server had answered `line`.
  void RefuseLocally(const std::string& line);

  // Socket events.
  void DnsLookupDone(int error);
  void SocketSessionConnected(int error);
  void SocketDataAvailable();
  void SocketSessionClosed(int error);
  void SocketDataSent();
  void ReplyLineTooLong();
  // The peer is not answering as SMTP does: the request fails with 500 and the connection goes.
  void FailReply(const std::string& why);
  // The request fails with "500 " + why (on one line) and the connection goes.
  void FailRequest(const std::string& why);

  // Reply judges and continuations.
  void HandleCommandReply();
  void EhloNext();
  void RcptToNext();
  void DataNext();
  void SendNextDataLine();
  // Sends one line of the DATA phase: each part between line breaks on its
  // own, dot-stuffed; a header line drops empty parts.
  void SendDataLine(const std::string& line, bool header);
  void FailData(const std::string& why);
  void AuthPlain();
  void AuthPlainNext();
  void AuthLogin();
  void AuthLoginUser();
  void AuthLoginPass();
  void AuthCram(bool sha1);
  void AuthCramMd5() { AuthCram(false); }
  void AuthCramSha1() { AuthCram(true); }
  void AuthCramNext();
  void AuthDone();
  void AuthUndetermined();

  // Sequences.
  void RunSequence(TSmtpRequest request, TSmtpSteps steps);
  void NextSequenceStep();
  void StartStep(TSmtpStep step);

  TSocketPtr<TAsyncSocket> socket_;
  THiddenWindow window_;
  TSmtpState state_ = smtpReady;
  TSmtpContentType contentType_ = smtpPlainText;
  std::string contentTypeText_ = "text/plain";
  std::string lastResponse_;
  std::string errorMessage_;
  bool connected_ = false;
  bool esmtp_ = false;
  TSmtpRequest requestType_ = smtpConnect;
  bool requestDone_ = true;
  int requestResult_ = 0;
  int statusCode_ = 0;
  TSmtpReplyBuffer reply_;
  TReplyBound replyBound_;
  TNext replyJudge_ = nullptr;
  TNext next_ = nullptr;
  int okCodes_[16] = {};
  int okCount_ = 0;
  bool ehloPending_ = false;
  bool dataPhase_ = false;  // header and body lines are being sent
  bool cramSha1_ = false;
  bool quitSent_ = false;
  int closeResult_ = 0;  // the code a close reports instead of 10004 (a reply too long)
  int donePosted_ = 0;
  // Sequences.
  TSmtpSteps steps_ = 0;
  TSmtpStep currentStep_ = stepNone;
  int highLevelResult_ = 0;
  bool highLevelFlag_ = false;
  bool sequenceRunning_ = false;  // the high-level continuation is NextSequenceStep
  int lastStepResult_ = 0;
  // Authentication.
  TStringList authMechanisms_;
  bool authAuto_ = false;
  // DATA.
  TStringList headerLines_;
  int headerIndex_ = 0;
  int bodyLineNum_ = 0;
  bool moreLines_ = false;
  std::string messageId_;
  // RCPT TO.
  int rcptIndex_ = -1;
  int rcptRetries_ = 0;
  // Time limit: when the request in progress last sent something.
  std::int64_t lastProgress_ = 0;
  // When Connect began the session.
  std::int64_t sessionStart_ = 0;
};

}  // namespace qv
