// The real servers the web download tests talk to, each started by the test
// on 127.0.0.1 and killed with it: Python's http.server with our handler
// (web_origin.py), over TLS when given a certificate, and tinyproxy.
#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace qvtest {

// Writes a self-signed certificate for 127.0.0.1 and its key into dir.
bool MakeSelfSignedCertificate(const std::string& dir, std::string& cert, std::string& key);

class WebOrigin {
 public:
  // Serves the files of root under /files/; with a certificate, over TLS.
  explicit WebOrigin(const std::string& root, const std::string& cert = "", const std::string& key = "");
  bool Ready() const { return port_ > 0; }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by path.
  std::string Url(const std::string& path) const;
  // Waits until the server's log holds the text.
  bool WaitFor(const std::string& text, int timeoutMs = 10000);
  // The log so far ("REQUEST <path> agent=<agent> via=<via>" lines).
  std::string Log();

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string scheme_;
  int port_ = 0;
};

class TinyProxy {
 public:
  explicit TinyProxy(const std::string& dir);
  bool Ready() const { return port_ > 0; }
  int Port() const { return port_; }
  bool WaitFor(const std::string& text, int timeoutMs = 10000);
  std::string Log();

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace qvtest
