// The SMTP peer of the mail tests: aiosmtpd (tests/net/smtp_peer.py, run with
// Debian's /usr/bin/python3) on 127.0.0.1 at a free port, with its own
// folder for the transcript and the messages it stored. Stopped with the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace qvtest {

class SmtpPeer {
 public:
  // Options of smtp_peer.py ("--auth", "PLAIN,LOGIN", "--refuse-rcpt", "b@x", ...).
  explicit SmtpPeer(const std::vector<std::string>& options = {});
  ~SmtpPeer();
  SmtpPeer(const SmtpPeer&) = delete;
  SmtpPeer& operator=(const SmtpPeer&) = delete;

  // False when the interpreter or aiosmtpd is missing or the peer did not start.
  bool Up() const { return port_ > 0; }
  int Port() const { return port_; }
  const std::string& Why() const { return why_; }

  // The lines of transcript.txt ("CONNECT", "C: ...", "S: ...", "AUTH-OK ...", "CLOSE").
  std::vector<std::string> Transcript() const;
  // The client's command lines outside DATA ("C: " lines up to a DATA's 354
  // and from its end on), without the prefix.
  std::vector<std::string> Commands() const;
  // How many messages were stored.
  int MailCount() const;
  // mailN.txt as lines (see smtp_peer.py), mailN.eml as bytes, mailN.partK as bytes.
  std::vector<std::string> Summary(int n) const;
  std::string Raw(int n) const;
  std::string Part(int n, int k) const;
  // Summary lines that start with the prefix, the prefix taken off.
  std::vector<std::string> SummaryField(int n, const std::string& prefix) const;

  // The peer's user name and password.
  static const char* const kUser;
  static const char* const kPassword;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string why_;
};

// Splits text at "\n", dropping a final empty piece.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace qvtest

#define REQUIRE_SMTP_PEER(peer) \
  if (!(peer).Up()) GTEST_SKIP() << "SMTP peer not available: " << (peer).Why()
