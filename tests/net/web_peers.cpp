/*
 * Starts real servers as child processes and learns from their output when they can be used. Each
 * constructor leaves port_ at 0 unless its server reports that it is up, so Ready() must be
 * checked before Port() or Url() is used. Later waits and logs read the output of that same
 * process.
 */
#include "net/web_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "net/net_peer.h"

namespace qvtest {

namespace {

const char* kPython = "/usr/bin/python3";  // Debian's own, whatever comes first on PATH
const char* kNever = "\x01\x02never";

// The awaited text is one the servers do not print, so the call is just a short chance for late
// output to come in before both streams are joined.
std::string Drain(ChildProcess& p) {
  p.WaitForOutput(kNever, 50);
  return p.Stdout() + p.Stderr();
}

}  // namespace

// Both paths are set before openssl runs, so they are filled in even when the result is false.
// -nodes leaves the key without a passphrase, which a server started unattended could not supply.
bool MakeSelfSignedCertificate(const std::string& dir, std::string& cert, std::string& key) {
  cert = dir + "/cert.pem";
  key = dir + "/key.pem";
  return RunProgram("/usr/bin/openssl",
                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                     "subjectAltName=IP:127.0.0.1"},
                    nullptr, nullptr, 20000) == 0;
}

WebOrigin::WebOrigin(const std::string& root, const std::string& cert, const std::string& key) {
  // -u turns off Python's output buffering, without which the READY line could sit unseen in a
  // pipe.
  std::vector<std::string> args = {"-u", std::string(QV_SOURCE_DIR) + "/tests/net/web_origin.py", root};
  if (!cert.empty()) {
    args.push_back(cert);
    args.push_back(key);
  }
  scheme_ = cert.empty() ? "http" : "https";
  process_ = std::make_unique<ChildProcess>(kPython, args);
  if (!process_->WaitForOutput("READY ", 10000)) return;
  // The digits can arrive after the word: reading at once might see "READY 80" of "READY 8080".
  process_->WaitForOutput("\n", 1000);
  std::smatch m;
  std::string out = process_->Stdout();
  if (std::regex_search(out, m, std::regex("READY (\\d+)"))) port_ = std::stoi(m[1]);
}

std::string WebOrigin::Url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool WebOrigin::WaitFor(const std::string& text, int timeoutMs) { return process_->WaitForOutput(text, timeoutMs); }

std::string WebOrigin::Log() { return Drain(*process_); }

TinyProxy::TinyProxy(const std::string& dir) {
  // Another test may take the port between our look and tinyproxy's bind: try again.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    int port = ClosedPort();
    std::string conf = dir + "/tinyproxy.conf";
    // The temporary stream closes at the end of this statement, so the whole configuration is on
    // disk before tinyproxy starts.
    std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
                        << "MaxClients 10\nAllow 127.0.0.1\n";
    process_ = std::make_unique<ChildProcess>("/usr/bin/tinyproxy", std::vector<std::string>{"-d", "-c", conf});
    // Setting port_ ends the loop; after five failed attempts it is still 0.
    if (process_->WaitForOutput("Accepting connections", 10000)) port_ = port;
  }
}

bool TinyProxy::WaitFor(const std::string& text, int timeoutMs) { return process_->WaitForOutput(text, timeoutMs); }

std::string TinyProxy::Log() { return Drain(*process_); }

}  // namespace qvtest
