/*
 * Runs an SMTP server as a child process and reads back what it leaves in a folder owned by the
 * same object. The constructor ends either with a positive port or with a reason text, and callers
 * look at that before they connect. The readers open the folder's files anew on each call and keep
 * nothing, so they show what the child has written by then. The command list is derived from the
 * transcript, the field lookup from a message's summary.
 */
#include "smtp_peer.h"

#include <unistd.h>

#include "core/numbers.h"
#include "core/text.h"

namespace qvtest {

namespace {

const char* const kPython = "/usr/bin/python3";

}  // namespace

const char* const SmtpPeer::kUser = "qvuser";
const char* const SmtpPeer::kPassword = "qv secret";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

SmtpPeer::SmtpPeer(const std::vector<std::string>& options) {
  if (::access(kPython, X_OK) != 0) {
    why_ = "no /usr/bin/python3";
    return;
  }
  std::vector<std::string> args = {std::string(QV_SOURCE_DIR) + "/tests/net/smtp_peer.py", "--dir", dir_.Path()};
  args.insert(args.end(), options.begin(), options.end());
  process_ = std::make_unique<ChildProcess>(kPython, args);
  if (!process_->WaitForOutput("READY ", 8000)) {
    why_ = "did not start: " + process_->Stderr();
    return;
  }
  const std::string& out = process_->Stdout();
  const std::size_t at = out.find("READY ");
  // Skips the six characters of "READY " and stops at the newline: for "READY 2525\n" the newline
  // is at 10, so the length is 10 - 0 - 6 = 4. Text that is no number gives 0, which leaves the
  // peer not up.
  port_ = qv::StrToIntDef(qv::Trim(out.substr(at + 6, out.find('\n', at) - at - 6)), 0);
  if (port_ <= 0) why_ = "no port in: " + out;
}

SmtpPeer::~SmtpPeer() { process_.reset(); }

std::vector<std::string> SmtpPeer::Transcript() const { return SplitLines(dir_.Read("transcript.txt")); }

std::vector<std::string> SmtpPeer::Commands() const {
  std::vector<std::string> commands;
  bool inData = false;
  bool dataAsked = false;
  for (const std::string& line : Transcript()) {
    if (line.rfind("C: ", 0) == 0) {
      const std::string text = line.substr(3);
      if (inData) {
        if (text == ".") inData = false;
        continue;
      }
      commands.push_back(text);
      dataAsked = qv::SameText(text, "DATA");
    } else if (line.rfind("S: ", 0) == 0) {
      // Only a 354 that directly answers DATA opens a message body; after any other reply the next
      // client lines still count as commands.
      if (dataAsked && line.rfind("S: 354", 0) == 0) inData = true;
      dataAsked = false;
    }
  }
  return commands;
}

int SmtpPeer::MailCount() const {
  // Messages are numbered from 1 without gaps: with mail1.txt and mail2.txt present the loop stops
  // at 2.
  int n = 0;
  while (dir_.Exists("mail" + std::to_string(n + 1) + ".txt")) ++n;
  return n;
}

std::vector<std::string> SmtpPeer::Summary(int n) const {
  return SplitLines(dir_.Read("mail" + std::to_string(n) + ".txt"));
}

std::string SmtpPeer::Raw(int n) const { return dir_.Read("mail" + std::to_string(n) + ".eml"); }

std::string SmtpPeer::Part(int n, int k) const {
  return dir_.Read("mail" + std::to_string(n) + ".part" + std::to_string(k));
}

std::vector<std::string> SmtpPeer::SummaryField(int n, const std::string& prefix) const {
  std::vector<std::string> values;
  for (const std::string& line : Summary(n))
    if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(prefix.size()));
  return values;
}

}  // namespace qvtest
