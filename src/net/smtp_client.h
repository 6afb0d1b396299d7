// TSmtpClient: the SMTP client the mail queue drives. A message with files in
// EmailFiles goes out as "multipart/mixed": the message text first, then each
// file as a base64 attachment part named without its folder and typed by its
// extension. Without files the message goes out as the base client sends it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/custom_smtp_client.h"
#include "net/mime.h"

namespace qv {

enum TSmtpBeforeOpenFileAction : int { smtpBeforeOpenFileNone, smtpBeforeOpenFileNext, smtpBeforeOpenFileAbort };
enum TSmtpAfterOpenFileAction : int {
  smtpAfterOpenFileNone,
  smtpAfterOpenFileNext,
  smtpAfterOpenFileRetry,
  smtpAfterOpenFileAbort,
};

class TSmtpClient : public TCustomSmtpClient {
 public:
  using TSmtpAttachContentType =
      std::function<void(TSmtpClient& sender, int fileNumber, std::string& fileName, std::string& contentType)>;
  using TSmtpAttachHeader =
      std::function<void(TSmtpClient& sender, int fileNumber, const std::string& fileName, TStringList& hdrLines)>;
  using TSmtpBeforeFileOpenEvent =
      std::function<void(TSmtpClient& sender, int idx, const std::string& fileName, TSmtpBeforeOpenFileAction& action)>;
  // e is the failure of the open, or nullptr.
  using TSmtpAfterFileOpenEvent = std::function<void(TSmtpClient& sender, int idx, const std::string& fileName,
                                                     const std::exception* e, TSmtpAfterOpenFileAction& action)>;

  TSmtpClient();
  ~TSmtpClient() override;

  // Lines served to the DATA phase before anything else.
  TStringList MimeLines;
  const TStringList& EmailFiles() const { return emailFiles_; }
  // Takes each entry trimmed, skipping empty ones; an entry naming no existing
  // file raises SmtpException "File not found '<name>'", one that is no
  // regular file or brings the attachments past kMaxMailAttachmentBytes in
  // all raises it with the reason (the entries before it stay). No list
  // leaves it empty.
  void SetEmailFiles(const TStringList* files);
  // Empty when the message carries no attachment.
  const std::string& Boundary() const { return boundary_; }

  // When set, every attachment file (its check in SetEmailFiles included) is
  // opened by it, not by its path.
  TMimeFileOpener OpenFile;

  TSmtpAttachContentType OnAttachContentType;
  TSmtpAttachHeader OnAttachHeader;
  TSmtpBeforeFileOpenEvent OnBeforeFileOpen;
  TSmtpAfterFileOpenEvent OnAfterFileOpen;

  void Data() override;

 protected:
  void TriggerGetData(int lineNum, std::string& msgLine, int maxLen, bool& more) override;
  void TriggerHeaderLine(std::string& line, int size) override;
  virtual void DoAttachContentType(int fileNumber, std::string& fileName, std::string& contentType);
  virtual void DoAttachHeader(int fileNumber, const std::string& fileName, TStringList& hdrLines);
  // Rebuilds the attachment state at the start of every DATA request.
  virtual void BuildMimePreamble();

 private:
  // Step 4 of serving a line: the next file's part header, or a skip.
  void OpenNextFile(std::string& msgLine, bool& more);

  TStringList emailFiles_;
  int fileIndex_ = 0;
  std::string boundary_;
  bool attachmentOpen_ = false;
  bool messageText_ = false;
  int messageLine_ = 0;
  bool closingQueued_ = false;
  int mimeIndex_ = 0;    // the next line of MimeLines to serve
  int openRetries_ = 0;  // retries of the current file that a handler asked for
  std::int64_t attachmentBytes_ = 0;  // the sizes of the files opened for this message
};

}  // namespace qv
