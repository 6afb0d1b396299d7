// TqvMailer: the central's mail queue. Bots' scripts compose mails and queue
// them here; the mailer sends them one at a time and reports each mail's
// progress by a result word ("MailStart", "MailSent", "ConnectFailed", ...),
// which the central routes back to the bot. Its settings are the defaults of
// the settings file's SMTP section.
#pragma once

#include <functional>
#include <string>

namespace qv {

class TqvEmail;

// (bot name, tag, result word, mail id).
using TqvMailEvent = std::function<void(const std::string& botName, const std::string& tag,
                                        const std::string& word, const std::string& mailId)>;

class TqvMailer {
 public:
  static constexpr int kDefaultPort = 25;
  static constexpr int kDefaultTimeoutMs = 10000;

  // Empty queue, not busy.
  TqvMailer();
  ~TqvMailer();
  TqvMailer(const TqvMailer&) = delete;
  TqvMailer& operator=(const TqvMailer&) = delete;

  // The owner's receiver of result words, set after construction.
  TqvMailEvent OnEvent;

  // Queues a copy completed from the settings; nothing for no mail (and
  // nothing yet at all: mails are not sent before the mail client exists).
  void QueueMail(const TqvEmail* mail);
  // Sends the next mail when none is in progress.
  void Tick();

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
  std::string host_;
  int port_ = kDefaultPort;
  std::string userId_;
  std::string fromAddress_;
  std::string replyTo_;
  std::string bccAddress_;
  int timeout_ = kDefaultTimeoutMs;
  std::string banner_;
};

}  // namespace qv
