/*
 * Serves a mail with attachments line by line, so that no file has to be encoded in memory as a
 * whole. Data resets the state through BuildMimePreamble and then runs the base client, which
 * pulls the lines through TriggerGetData. Small blocks of lines (preamble, part headers, closing
 * boundary) are queued in MimeLines and served before anything else; the open attachment is
 * encoded one line per call. An empty boundary_ marks a mail without files.
 */
#include "net/smtp_client.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/report.h"
#include "core/text.h"
#include "net/mime.h"

namespace qv {

namespace {

// A handler that asks for the same file again is obeyed this often.
constexpr int kMaxOpenRetries = 3;

}  // namespace

TSmtpClient::TSmtpClient() = default;

TSmtpClient::~TSmtpClient() = default;

void TSmtpClient::SetEmailFiles(const TStringList* files) {
  // The old list goes first: after a throw below, the list holds the new entries accepted so far.
  emailFiles_.Clear();
  if (!files) return;
  std::int64_t total = 0;
  for (int i = 0; i < files->Count(); ++i) {
    const std::string name = Trim((*files)[i]);
    if (name.empty()) continue;
    std::int64_t size = 0;
    std::string why;
    if (OpenFile) {
      int error = 0;
      // Opened only to measure the file and to see that it can be opened; the descriptor is closed
      // at once, and OpenNextFile opens the file again when its turn comes.
      const int fd = OpenAttachmentFile(name, kMaxMailAttachmentBytes, size, error, OpenFile);
      if (fd >= 0)
        ::close(fd);
      else if (error == ENOENT || error == ENOTDIR)
        throw SmtpException("File not found '" + name + "'");
      else
        why = ReadFailureText(error, kMaxMailAttachmentBytes);
    } else {
      if (!FileExists(name)) throw SmtpException("File not found '" + name + "'");
      CheckAttachmentFile(name, kMaxMailAttachmentBytes, size, why);
    }
    if (!why.empty()) throw SmtpException("Attachment '" + name + "' " + why);
    total += size;
    // Checked before the Add below, so the file that breaks the limit is not in the list.
    if (total > kMaxMailAttachmentBytes)
      throw SmtpException("Attachments hold more than " + IntToStr(kMaxMailAttachmentBytes) + " bytes in all ('" +
                          name + "' brings them to " + IntToStr(total) + ")");
    emailFiles_.Add(name);
  }
}

void TSmtpClient::Data() {
  // Must come before the base call: the header lines are served during it, and TriggerHeaderLine
  // needs the new boundary_.
  BuildMimePreamble();
  TCustomSmtpClient::Data();
}

void TSmtpClient::BuildMimePreamble() {
  messageText_ = true;
  fileIndex_ = 0;
  messageLine_ = 0;
  attachmentOpen_ = false;
  closingQueued_ = false;
  openRetries_ = 0;
  attachmentBytes_ = 0;
  CloseAttachmentStream(attachmentStream_);
  MimeLines.Clear();
  mimeIndex_ = 0;
  if (emailFiles_.Count() > 0) {
    // The blanks and the "=" in this text are why the header has to quote it.
    boundary_ = "= Multipart Boundary " + FormatDateTime("mmddyyhhnn", LocalNow());
    MimeLines.Add("This is a multipart MIME message.");
    MimeLines.Add("");
    MimeLines.Add("--" + boundary_);
    MimeLines.Add("Content-Type: " + ContentTypeText() + "; charset=\"" + OneLineText(CharSet) + "\"");
    MimeLines.Add("Content-Transfer-Encoding: 7bit");
    MimeLines.Add("");
  } else {
    boundary_.clear();
  }
  for (int i = 0; i < MailMessage.Count(); ++i) MimeLines.Add(MailMessage[i]);
}

void TSmtpClient::TriggerHeaderLine(std::string& line, int size) {
  // The message's own content type has moved to the text part, where BuildMimePreamble writes it;
  // the mail's header must announce the parts instead.
  if (!boundary_.empty() && SameText(Copy(line, 1, 13), "CONTENT-TYPE:"))
    line = "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary_ + "\"";
  TCustomSmtpClient::TriggerHeaderLine(line, size);
}

void TSmtpClient::DoAttachContentType(int fileNumber, std::string& fileName, std::string& contentType) {
  if (OnAttachContentType) OnAttachContentType(*this, fileNumber, fileName, contentType);
}

void TSmtpClient::DoAttachHeader(int fileNumber, const std::string& fileName, TStringList& hdrLines) {
  if (OnAttachHeader) OnAttachHeader(*this, fileNumber, fileName, hdrLines);
}

void TSmtpClient::TriggerGetData(int lineNum, std::string& msgLine, int maxLen, bool& more) {
  // Each call gives one line. A source that has run dry changes the state and goes round again, so
  // the order of the checks is the order of the mail.
  for (;;) {
    if (mimeIndex_ < MimeLines.Count()) {
      msgLine = Copy(MimeLines[mimeIndex_++], 1, std::min(maxLen, kLineBufferSize - 1));
      if (mimeIndex_ >= MimeLines.Count()) {
        // Emptied once served, so that the next part's header lines start again at index 0.
        MimeLines.Clear();
        mimeIndex_ = 0;
      }
      more = true;
      return;
    }
    if (messageText_) {
      // Counted apart from lineNum, so that the base client sees the message lines numbered from 1
      // whatever was served from MimeLines before.
      ++messageLine_;
      std::string line;
      bool lineMore = true;
      TCustomSmtpClient::TriggerGetData(messageLine_, line, maxLen, lineMore);
      if (lineMore) {
        msgLine = line;
        more = true;
        return;
      }
      messageText_ = false;
      continue;
    }
    if (attachmentOpen_) {
      bool fileMore = false;
      msgLine = attachmentStream_ ? EncodeStreamLine(*attachmentStream_, fileMore) : std::string();
      // The line just read still goes out; more stays true because another file or the closing
      // boundary is to follow.
      if (!fileMore) {
        CloseAttachmentStream(attachmentStream_);
        attachmentOpen_ = false;
        ++fileIndex_;
      }
      more = true;
      return;
    }
    if (fileIndex_ < emailFiles_.Count()) {
      OpenNextFile(msgLine, more);
      return;
    }
    // After the last file, whether it was sent or skipped.
    if (!boundary_.empty() && !closingQueued_) {
      // Without this flag the loop would queue the closing boundary again once its two lines are
      // served, and the mail would not end.
      closingQueued_ = true;
      MimeLines.Add("");
      MimeLines.Add("--" + boundary_ + "--");
      continue;
    }
    (void)lineNum;
    more = false;
    return;
  }
}

void TSmtpClient::OpenNextFile(std::string& msgLine, bool& more) {
  msgLine.clear();  // this call gives the empty line before the part
  more = true;
  const std::string fileName = emailFiles_[fileIndex_];
  if (OnBeforeFileOpen) {
    TSmtpBeforeOpenFileAction action = smtpBeforeOpenFileNone;
    OnBeforeFileOpen(*this, fileIndex_, fileName, action);
    if (action == smtpBeforeOpenFileNext) {
      // The skipped file leaves just the empty line already set in msgLine.
      ++fileIndex_;
      openRetries_ = 0;
      return;
    }
    if (action == smtpBeforeOpenFileAbort) {
      more = false;
      Abort();
      return;
    }
  }
  // Each file may bring what the earlier ones left of the mail's share.
  const std::int64_t room = std::max<std::int64_t>(kMaxMailAttachmentBytes - attachmentBytes_, 0);
  std::unique_ptr<TMimeFileStream> stream;
  TSmtpAfterOpenFileAction action = smtpAfterOpenFileNone;
  try {
    // The sizes were checked in SetEmailFiles, but a file can have grown since, so the room left
    // is passed along again.
    stream = OpenAttachmentStream(fileName, ShareMode, room, OpenFile);
    if (OnAfterFileOpen) OnAfterFileOpen(*this, fileIndex_, fileName, nullptr, action);
  } catch (const std::exception& e) {
    // With a stream the open worked and the handler itself threw, so it is not asked about its own
    // exception.
    if (!OnAfterFileOpen || stream) throw;
    OnAfterFileOpen(*this, fileIndex_, fileName, &e, action);
    // A failed open ends the request unless the handler chose to skip, abort or retry, and retries
    // are limited: with 3 allowed, the fourth failure is thrown on.
    if (action == smtpAfterOpenFileNone || (action == smtpAfterOpenFileRetry && openRetries_ >= kMaxOpenRetries))
      throw;
  }
  switch (action) {
    case smtpAfterOpenFileNext:
      ++fileIndex_;
      openRetries_ = 0;
      return;
    case smtpAfterOpenFileRetry:
      if (openRetries_ < kMaxOpenRetries) {
        // fileIndex_ stays, so the next TriggerGetData call comes back to this file and asks
        // OnBeforeFileOpen again. A stream already opened is closed on return.
        ++openRetries_;
        return;
      }
      break;  // asked once too often: the file as opened is taken
    case smtpAfterOpenFileAbort:
      more = false;
      Abort();
      return;
    default:
      break;
  }
  if (!stream) stream = OpenAttachmentStream(fileName, ShareMode, room, OpenFile);
  openRetries_ = 0;
  // Counted only when the file is taken, so retried and skipped files use up no room.
  attachmentBytes_ += stream->Size();
  // A name from the file system must not bring its own header lines.
  std::string name = OneLineText(ExtractFileName(fileName));
  std::string type = ContentTypeForFile(name);
  DoAttachContentType(fileIndex_, name, type);
  // The handler may have changed the name, so it is made one line again.
  name = OneLineText(name);
  MimeLines.Add("--" + boundary_);
  MimeLines.Add("Content-Type: " + OneLineText(type) + ";");
  MimeLines.Add("\tname=\"" + name + "\"");
  MimeLines.Add("Content-Transfer-Encoding: base64");
  MimeLines.Add("Content-Disposition: attachment;");
  MimeLines.Add("\tfilename=\"" + name + "\"");
  // The handler gets the queue itself, so its lines land in this part's header. They must come
  // before the empty line, which ends the header.
  DoAttachHeader(fileIndex_, fileName, MimeLines);
  MimeLines.Add("");
  // TriggerGetData looks at MimeLines before the open attachment, so the header lines queued above
  // go out ahead of the file's data.
  attachmentStream_ = std::move(stream);
  attachmentOpen_ = true;
}

}  // namespace qv
