// TqvMailer: the central's mail queue. Bots' scripts compose mails and queue
// them here; the mailer sends them one at a time over one TSmtpClient, taking
// the bots (and the service) with waiting mails in turn, and reports each
// mail's progress by result words ("MailStart", then "MailSent" or a failure
// word), which the central routes back to the bot. Its settings are the
// defaults of the settings file's SMTP section.
//
// Every reply must come within the mail's time limit (the Timeout setting, at
// least 10 s, on the Clock's steady count), and the whole session within the
// transfer limit, so neither a silent server nor one that answers just in
// time, command after command, can stop the queue; no failure leaves the
// tick or a socket event.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/report.h"
#include "net/custom_smtp_client.h"
#include "net/queue_bytes.h"
#include "net/queue_shares.h"

namespace qv {

class TqvEmail;
class TSmtpClient;

// (the mail reported, result word).
using TqvMailEvent = std::function<void(const TqvEmail& mail, const std::string& word)>;

class TqvMailer {
 public:
  static constexpr int kDefaultPort = 25;
  static constexpr int kDefaultTimeoutMs = 10000;
  // No mail waits for less than this between replies.
  static constexpr int kMinTimeoutMs = 10000;
  // QueueMail refuses mails beyond this many waiting, and a bot's mail beyond
  // its share of them.
  static constexpr int kMaxQueued = 1000;
  static constexpr int kMaxQueuedPerOwner = TqvQueueShares::kShare;
  // The owner of the service's own mails, which have the whole queue.
  static constexpr int kServiceOwner = -1;
  // ... and a mail that would make those waiting hold more than this (their
  // texts and lines, each line counted kLineBytes more), unless none waits:
  // every mail is a copy, and a script may send its large one again and again.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;
  // ... or a bot's that would make its own waiting hold more than its share.
  static constexpr std::size_t kMaxQueuedBytesPerOwner = TqvQueueBytes::ShareOf(kMaxQueuedBytes);
  static constexpr std::size_t kLineBytes = 48;
  // The client's body buffer holds this many characters.
  static constexpr int kBodyLineMax = TCustomSmtpClient::kLineBufferSize - 1;

  // Empty queue, not busy.
  TqvMailer();
  explicit TqvMailer(TqvMailEvent onEvent);
  ~TqvMailer();
  TqvMailer(const TqvMailer&) = delete;
  TqvMailer& operator=(const TqvMailer&) = delete;

  // The owner's receiver of result words.
  TqvMailEvent OnEvent;
  // A failed mail's line for its bot's technical log (the mail, text naming
  // the mail, the server and the reason). At most kFailureLines lines a
  // minute; the next one let through says how many were left out.
  std::function<void(const TqvEmail& mail, const std::string& text)> OnFailure;
  static constexpr int kFailureLines = 10;
  // Opens an attachment of the mail for reading as its sender may (through a
  // folder judged as opened): the descriptor, or -1 with `error` set. When
  // set, a folder or file of the path swapped for a link while the mail waited
  // cannot make the mail carry a file from elsewhere.
  std::function<int(const TqvEmail& mail, const std::string& path, int& error)> OpenAttachment;

  // Queues a copy completed from the settings (host, user, sender, reply-to;
  // port 25 for 0 or less; the Bcc setting added; the time limit) for owner
  // (the asking bot's number) of that serial. Nothing for no mail; false,
  // with nothing queued, when Refusal gives a reason.
  bool QueueMail(const TqvEmail* mail, int owner = kServiceOwner, std::uint64_t ownerSerial = 0);
  // Why QueueMail refuses the mail for owner now, in words naming the mail's
  // bot: kMaxQueued mails wait, kMaxQueuedPerOwner of the owner's, or the
  // waiting would pass the owner's kMaxQueuedBytesPerOwner or kMaxQueuedBytes.
  // Empty when it takes the mail.
  std::string Refusal(const TqvEmail& mail, int owner) const;
  // The mail fits the owner's share of the bytes now; the service's own always do.
  bool FitsShareOf(const TqvEmail& mail, int owner) const;
  // Applies the time limit to the session in progress, then sends the next mail.
  void Tick();
  // Starts the first queued mail when none is in progress.
  void SendNext();
  // Ends the session in progress at once; its request is reported as failed.
  void Abort();
  // A session is in progress (or the client has not finished with one).
  bool IsBusy() const;
  int QueuedCount() const { return queue_.Count(); }
  // The mails of that owner waiting (not the one in progress).
  int QueueCountOf(int owner) const { return shares_.CountOf(owner); }
  // What the waiting mails hold, as kMaxQueuedBytes counts it.
  std::size_t QueuedBytes() const { return queuedBytes_.Held(); }
  const TqvEmail* Current() const { return current_.get(); }
  // The client, made on first use on the calling thread (which needs an event loop).
  TSmtpClient& Client();

  // Settings, stored as given.
  void SetHost(const std::string& host) { host_ = host; }
  void SetPort(int port) { port_ = port; }
  void SetUserId(const std::string& userId) { userId_ = userId; }
  void SetFromAddress(const std::string& address) { fromAddress_ = address; }
  void SetReplyTo(const std::string& address) { replyTo_ = address; }
  // Added as blind copy to every queued mail.
  void SetBccAddress(const std::string& address) { bccAddress_ = address; }
  void SetTimeout(int ms) { timeout_ = ms; }
  // The program's identification text carried with every mail.
  void SetBanner(const std::string& banner) { banner_ = banner; }
  const std::string& GetHost() const { return host_; }
  int GetPort() const { return port_; }
  const std::string& GetUserId() const { return userId_; }
  const std::string& GetFromAddress() const { return fromAddress_; }
  const std::string& GetReplyTo() const { return replyTo_; }
  const std::string& GetBccAddress() const { return bccAddress_; }
  int GetTimeout() const { return timeout_; }
  const std::string& GetBanner() const { return banner_; }

 private:
  // What the completed copy of the mail may hold at most, as kMaxQueuedBytes counts it.
  std::size_t CopyBytesAtMost(const TqvEmail& mail) const;
  void RequestDone(TSmtpRequest request, int error);
  // Serves body line n of the current mail; a line of MaxLen characters or
  // more goes as a line of MaxLen - 1 characters followed by its rest.
  void GetBodyLine(int lineNum, std::string& line, int maxLen, bool& more);
  // Starts a request of the session; one that cannot start fails at once.
  void Start(TSmtpRequest request);
  // A failing step: QUIT while connected, then the word.
  void Fail(const std::string& word);
  void QuitOrEnd();
  void Report(const std::string& word);
  void ReportFailure(const std::string& word);
  bool EnsureClient();

  std::string host_;
  int port_ = kDefaultPort;
  std::string userId_;
  std::string fromAddress_;
  std::string replyTo_;
  std::string bccAddress_;
  int timeout_ = kDefaultTimeoutMs;
  std::string banner_;

  std::unique_ptr<TSmtpClient> client_;
  TqvQueueTurns<std::unique_ptr<TqvEmail>> queue_;
  TqvQueueShares shares_;  // of queue_, the service's own not counted
  TqvQueueBytes queuedBytes_{kMaxQueuedBytes};  // of queue_ per owner, by HeldBytes(kLineBytes)
  std::unique_ptr<TqvEmail> current_;
  bool busy_ = false;
  bool resultReported_ = false;
  // Why the current mail could not go, when the client has no reply to tell it.
  std::string failure_;
  ReportLimiter failureLines_{kFailureLines, 60000};
  // The body cursor: the line and the offset in it served next.
  int bodyIndex_ = 0;
  std::size_t bodyOffset_ = 0;
  int nextLine_ = 1;
};

}  // namespace qv
