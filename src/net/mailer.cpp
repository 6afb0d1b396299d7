/*
 * Keeps mails waiting as completed copies and walks one mail at a time through an SMTP session.
 * QueueMail checks Refusal, stores the copy and books its bytes and share; SendNext, called from
 * Tick, pops it, undoes those bookings, loads the client and starts the connection. From there the
 * client's outcomes drive the work: RequestDone starts the next step through Start, or ends the
 * session with QUIT and reports. busy_ marks a session from its start until QUIT is answered or
 * the connection is given up, while current_ stays set until the next mail is popped.
 */
#include "net/mailer.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "core/numbers.h"
#include "core/report.h"
#include "core/text.h"
#include "net/email.h"
#include "net/mail_headers.h"
#include "net/smtp_client.h"
#include "net/transfer_limits.h"

namespace qv {

namespace {

// The list's addresses as one text, each as the script wrote it. Quoting the
// items as comma text would turn "Name <a@b>" into a quoted name without an address.
std::string JoinAddresses(const TStringList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    if (i) text += ",";
    text += list[i];
  }
  return text;
}

}  // namespace

TqvMailer::TqvMailer() = default;

TqvMailer::TqvMailer(TqvMailEvent onEvent) : OnEvent(std::move(onEvent)) {}

TqvMailer::~TqvMailer() {
  // Both events capture this mailer, so they are unhooked before the client goes; nothing it does
  // while being destroyed can then reach members about to vanish.
  if (client_) {
    client_->OnRequestDone = nullptr;
    client_->OnGetData = nullptr;
    client_.reset();
  }
}

// A failed creation leaves client_ null, so the next call tries again. SendNext turns false into
// "ConnectFailed", Client() into an exception.
bool TqvMailer::EnsureClient() {
  if (client_) return true;
  try {
    client_ = std::make_unique<TSmtpClient>();
  } catch (const std::exception&) {
    return false;
  }
  client_->OnGetData = [this](TCustomSmtpClient&, int lineNum, std::string& line, int maxLen, bool& more) {
    GetBodyLine(lineNum, line, maxLen, more);
  };
  client_->OnRequestDone = [this](TCustomSmtpClient&, TSmtpRequest request, int error) {
    try {
      RequestDone(request, error);
    } catch (const std::exception&) {
      // Nothing leaves the client's event; the session ends.
      busy_ = false;
    }
  };
  return true;
}

TSmtpClient& TqvMailer::Client() {
  if (!EnsureClient()) throw SmtpException("The mail client cannot be made on this thread");
  return *client_;
}

std::size_t TqvMailer::CopyBytesAtMost(const TqvEmail& mail) const {
  // An upper bound: each setting is counted even where the mail has its own value and it will not
  // be copied. The extra kLineBytes stands for the line the Bcc setting adds.
  return mail.HeldBytes(kLineBytes) + host_.size() + userId_.size() + fromAddress_.size() + replyTo_.size() +
         kLineBytes + bccAddress_.size() + banner_.size();
}

bool TqvMailer::FitsShareOf(const TqvEmail& mail, int owner) const {
  return owner == kServiceOwner || queuedBytes_.FitsShare(owner, CopyBytesAtMost(mail), queue_.Empty());
}

std::string TqvMailer::Refusal(const TqvEmail& mail, int owner) const {
  // The first limit that is passed gives the reason. The service's mails skip the two per-owner
  // limits but still meet both limits of the whole queue.
  if (queue_.Count() >= kMaxQueued) return IntToStr(kMaxQueued) + " mails wait already";
  if (owner != kServiceOwner && !shares_.Fits(owner))
    return IntToStr(kMaxQueuedPerOwner) + " mails of bot " + mail.BotName + " wait already";
  // Judged before the copy is made, on what the copy may hold at most: a
  // refused mail costs no copy.
  if (!FitsShareOf(mail, owner))
    return "the mails of bot " + mail.BotName + " waiting would hold more than " +
           IntToStr(static_cast<std::int64_t>(kMaxQueuedBytesPerOwner)) + " bytes";
  if (!queuedBytes_.Fits(CopyBytesAtMost(mail), queue_.Empty()))
    return "the mails waiting would hold more than " + IntToStr(static_cast<std::int64_t>(kMaxQueuedBytes)) +
           " bytes";
  return std::string();
}

bool TqvMailer::QueueMail(const TqvEmail* mail, int owner, std::uint64_t ownerSerial) {
  if (!mail) return true;
  if (!Refusal(*mail, owner).empty()) return false;
  const bool shared = owner != kServiceOwner;
  auto copy = std::make_unique<TqvEmail>();
  copy->Assign(*mail);
  if (copy->Host.empty()) copy->Host = host_;
  if (copy->UserID.empty()) copy->UserID = userId_;
  if (copy->FromAddress.empty()) copy->FromAddress = fromAddress_;
  if (copy->ReplyTo.empty()) copy->ReplyTo = replyTo_;
  if (copy->Port <= 0) copy->Port = kDefaultPort;
  if (!bccAddress_.empty()) copy->BccList.Add(bccAddress_);
  // A setting of 3000 ms becomes 10000; one of 30000 stays.
  copy->Timeout = std::max(timeout_, kMinTimeoutMs);
  copy->Banner = banner_;
  copy->Owner = owner;
  copy->OwnerSerial = ownerSerial;
  // Booked after the defaults are filled in, because SendNext takes off what the same copy holds
  // then. A mail changed while it waits would leave the byte count wrong for good.
  queuedBytes_.Add(owner, copy->HeldBytes(kLineBytes));
  if (shared) shares_.Add(owner);
  queue_.Push(owner, std::move(copy));
  return true;
}

bool TqvMailer::IsBusy() const {
  if (busy_) return true;
  if (!client_) return false;
  // An aborted session is over only when the client has told its last outcome.
  return client_->Connected() || client_->State() != smtpReady || client_->RequestDonePending();
}

// The time limit comes first, so SendNext's busy test already sees a session that the limit has
// just ended.
void TqvMailer::Tick() {
  try {
    if (busy_ && client_) client_->CheckTimeout();
    SendNext();
  } catch (const std::exception&) {
    // A failing mail must not stop the central's tick.
  }
}

void TqvMailer::SendNext() {
  if (IsBusy() || queue_.Empty()) return;
  int owner = kServiceOwner;
  current_ = queue_.Pop(owner);
  // Mirrors QueueMail: the service's mails were not entered in shares_, so they are not taken out
  // either.
  if (owner != kServiceOwner) shares_.Remove(owner);
  queuedBytes_.Remove(owner, current_->HeldBytes(kLineBytes));
  // Both belong to a single mail; a flag left over from the previous one would silence this mail's
  // result.
  resultReported_ = false;
  failure_.clear();
  // "MailStart" does not go through Report, which would take it for the mail's one result and drop
  // the real one later.
  if (OnEvent) {
    try {
      OnEvent(*current_, "MailStart");
    } catch (const std::exception&) {
    }
  }
  // busy_ is still false here, so the next tick simply goes on to the next mail.
  if (!EnsureClient()) {
    failure_ = "the mail client cannot be made";
    Report("ConnectFailed");
    return;
  }
  TSmtpClient& c = *client_;
  c.Host = current_->Host;
  c.Port = IntToStr(current_->Port);
  c.Username = current_->UserID;
  c.Password.clear();
  c.AuthType = smtpAuthNone;
  c.SignOn = current_->HeloName;
  c.FromName = current_->FromAddress;
  c.HdrFrom = current_->FromAddress;
  c.HdrTo = JoinAddresses(current_->ToList);
  c.HdrCc = JoinAddresses(current_->CcList);
  c.HdrReplyTo = current_->ReplyTo;
  c.HdrSubject = current_->Subject;
  c.TimeoutMs = current_->Timeout;
  c.SessionLimitMs = kMaxTransferMs;
  // The opener looks up current_ when it is called instead of holding on to a mail, and answers
  // EBADF when there is none.
  if (OpenAttachment)
    c.OpenFile = [this](const std::string& path, int& error) {
      if (current_) return OpenAttachment(*current_, path, error);
      error = EBADF;
      return -1;
    };
  else
    c.OpenFile = nullptr;
  try {
    c.SetEmailFiles(&current_->Attachments);
  } catch (const std::exception& e) {
    // An attachment gone or grown since it was named: the mail cannot be sent as asked.
    failure_ = e.what();
    Report("DataFailed");
    return;
  }
  // AddRecipients appends, so the previous mail's recipients must go first. The Bcc list enters
  // only here, in the envelope, and no Hdr field receives it.
  c.RcptName.Clear();
  AddRecipients(c.RcptName, JoinAddresses(current_->ToList), JoinAddresses(current_->CcList),
                JoinAddresses(current_->BccList));
  // Set before the start, since RequestDone takes an outcome that finds busy_ false for an aborted
  // session and would not go on to HELO.
  busy_ = true;
  Start(smtpConnect);
}

// An exception becomes an outcome with error 500 and so takes the same path as a server's refusal.
// A nonzero error never leads RequestDone to start another step, so the two cannot call each other
// endlessly.
void TqvMailer::Start(TSmtpRequest request) {
  try {
    switch (request) {
      case smtpConnect:
        client_->Connect();
        break;
      case smtpHelo:
        client_->Helo();
        break;
      case smtpMailFrom:
        client_->MailFrom();
        break;
      case smtpRcptTo:
        client_->RcptTo();
        break;
      case smtpData:
        client_->Data();
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // Refused before it began (no recipient, the connection gone): the step fails.
    RequestDone(request, 500);
  }
}

void TqvMailer::QuitOrEnd() {
  // Once QUIT is under way busy_ stays true, and the smtpQuit outcome clears it; this holds the
  // next mail back until then. Without a connection, or after an abort, the session ends here.
  if (busy_ && client_->Connected()) {
    try {
      client_->Quit();
      return;
    } catch (const std::exception&) {
      client_->Abort();
    }
  }
  busy_ = false;
}

void TqvMailer::Fail(const std::string& word) {
  QuitOrEnd();
  Report(word);
}

void TqvMailer::RequestDone(TSmtpRequest request, int error) {
  if (!current_) return;
  // Abort ended the session already: the outcome is reported, nothing more is started.
  const bool ended = !busy_;
  // Example: connect, HELO and MAIL FROM end with 0 and each starts the next; RCPT TO ends with
  // 550, so Fail sends QUIT and reports "RcptToFailed", and the QUIT outcome frees the mailer.
  switch (request) {
    case smtpConnect:
      if (error == 0 && !ended) {
        Start(smtpHelo);
      } else {
        busy_ = false;
        Report("ConnectFailed");
      }
      break;
    case smtpHelo:
      if (error == 0 && !ended) {
        Start(smtpMailFrom);
      } else {
        Fail("HeloFailed");
      }
      break;
    case smtpMailFrom:
      if (error == 0 && !ended) {
        Start(smtpRcptTo);
      } else {
        Fail("MailFromFailed");
      }
      break;
    case smtpRcptTo:
      if (error == 0 && !ended) {
        Start(smtpData);
      } else {
        Fail("RcptToFailed");
      }
      break;
    case smtpData:
      // Unlike the steps before, this ignores ended: the mail has been accepted, so it counts as
      // sent even if the session was aborted meanwhile.
      if (error == 0) {
        QuitOrEnd();
        Report("MailSent");
      } else {
        Fail("DataFailed");
      }
      break;
    case smtpQuit:
      // The mail's result was reported before QUIT, so a failing QUIT only drops the connection.
      if (error != 0) client_->Abort();
      busy_ = false;
      break;
    default:
      break;
  }
}

void TqvMailer::Report(const std::string& word) {
  if (!current_ || resultReported_) return;
  // Set before the callbacks run, so that a report made from inside one of them is dropped.
  resultReported_ = true;
  if (word != "MailSent") ReportFailure(word);
  if (!OnEvent) return;
  try {
    OnEvent(*current_, word);
  } catch (const std::exception&) {
    // The owner's failure must not stop the queue.
  }
}

void TqvMailer::ReportFailure(const std::string& word) {
  if (!OnFailure) return;
  // The mailer's own reason comes first, then the client's error text, then the server's last
  // reply.
  std::string why = failure_;
  if (why.empty() && client_) why = !client_->ErrorMessage().empty() ? client_->ErrorMessage() : client_->LastResponse();
  if (why.empty()) why = "no reason given";
  std::string text = "mail " + current_->Id + " via " + current_->Host + ":" + IntToStr(current_->Port) +
                     " failed (" + word + "): " + OneLineText(why);
  // Only this log line is limited; the result word still goes to OnEvent for each mail.
  if (!failureLines_.Allow(text)) return;
  try {
    OnFailure(*current_, text);
  } catch (const std::exception&) {
    // The owner's failure must not stop the queue.
  }
}

void TqvMailer::Abort() {
  if (IsBusy() && client_) client_->Abort();
  // An outcome that arrives later finds busy_ false and is reported without starting another step.
  // Waiting mails stay queued.
  busy_ = false;
}

void TqvMailer::GetBodyLine(int lineNum, std::string& line, int maxLen, bool& more) {
  more = false;
  if (!current_) return;
  // Lines are asked for in order from 1; a cursor keeps serving linear in the
  // body's size however long its lines are.
  if (lineNum == 1) {
    bodyIndex_ = 0;
    bodyOffset_ = 0;
    nextLine_ = 1;
  }
  // A line asked for out of order, or past the last one, ends the body because more is still
  // false.
  if (lineNum != nextLine_ || bodyIndex_ >= current_->Body.Count()) return;
  const std::string& text = current_->Body[bodyIndex_];
  // At least 2, so that each piece takes one character or more and the cursor moves on.
  const std::size_t limit = static_cast<std::size_t>(std::max(maxLen, 2));
  const std::size_t remaining = text.size() - bodyOffset_;
  // With maxLen 10, a text of 25 characters goes out as 9, 9 and 7; one of 9 goes whole. An empty
  // body line is served as an empty line.
  if (remaining >= limit) {
    line = text.substr(bodyOffset_, limit - 1);
    bodyOffset_ += limit - 1;
  } else {
    line = text.substr(bodyOffset_);
    ++bodyIndex_;
    bodyOffset_ = 0;
  }
  ++nextLine_;
  more = true;
}

}  // namespace qv
