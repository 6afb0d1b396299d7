#include "link_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "core/dates.h"
#include "core/file_io.h"
#include "core/string_list.h"
#include "net/winsock.h"

namespace qvtest {

namespace {

using Steady = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Answers for the loopback address only; every other name is unknown.
class LoopbackResolver : public qv::THostResolver {
 public:
  int ForwardLookup(const std::string& name, std::vector<std::uint32_t>& addresses) override {
    if (name != "loopback.test") return qv::WSAHOST_NOT_FOUND;
    addresses.push_back(htonl(INADDR_LOOPBACK));
    return 0;
  }
  int ReverseLookup(std::uint32_t address, std::string& name) override {
    if (address != htonl(INADDR_LOOPBACK)) return qv::WSAHOST_NOT_FOUND;
    name = "loopback.test";
    return 0;
  }
};

}  // namespace

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

// ---- RawPeer ------------------------------------------------------------------------------------

RawPeer::RawPeer(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closed_ = true;
    return;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawPeer::~RawPeer() {
  if (fd_ >= 0) ::close(fd_);
}

void RawPeer::Send(const std::string& bytes) {
  std::size_t done = 0;
  const auto start = Steady::now();
  while (fd_ >= 0 && done < bytes.size() && Steady::now() - start < std::chrono::seconds(5)) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return;
    } else {
      ::usleep(1000);
    }
  }
}

void RawPeer::Poll() {
  if (fd_ < 0 || closed_) return;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      in_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
    return;
  }
}

std::vector<std::string> RawPeer::Lines() const {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < in_.size(); ++i) {
    const char c = in_[i];
    if (c == '\r' || c == '\n') {
      if (c == '\n' && i > 0 && in_[i - 1] == '\r') continue;
      lines.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return lines;
}

// ---- LinkHarness --------------------------------------------------------------------------------

LinkHarness::LinkHarness()
    : clock_(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)),
      scope_(clock_),
      previousResolver_(qv::SetHostResolver(std::make_shared<LoopbackResolver>())) {
  loop_.BindToCurrentThread();
  std::string pattern = (std::filesystem::temp_directory_path() / "qvlink_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  accountDir_ = pattern;
}

LinkHarness::~LinkHarness() {
  server_.reset();
  peers_.clear();
  qv::SetHostResolver(previousResolver_);
  std::error_code ec;
  std::filesystem::remove_all(accountDir_, ec);
}

bool LinkHarness::PumpUntil(const std::function<bool()>& condition, int limitMs) {
  const auto start = Steady::now();
  for (;;) {
    for (auto& peer : peers_) peer->Poll();
    if (condition()) return true;
    if (Steady::now() - start > std::chrono::milliseconds(limitMs)) return false;
    loop_.Pump(2);
  }
}

void LinkHarness::PumpFor(int ms) {
  const auto start = Steady::now();
  while (Steady::now() - start < std::chrono::milliseconds(ms)) {
    loop_.Pump(2);
    for (auto& peer : peers_) peer->Poll();
  }
}

RawPeer& LinkHarness::AddPeer(int port) {
  peers_.push_back(std::make_unique<RawPeer>(port));
  return *peers_.back();
}

qv::TqvServer& LinkHarness::StartServer(const std::vector<std::string>& accounts) {
  server_ = std::make_unique<qv::TqvServer>();
  std::string text;
  for (const std::string& line : accounts) text += line + "\r\n";
  const std::string path = accountDir_ + "/Server.txt";
  qv::AtomicWriteFile(path, text);
  server_->LoadAccounts(path);
  server_->OnTrace = [this](const std::string& connection, const std::string& roles, const std::string& detail,
                            const std::string& word, qv::TDateTime) {
    Traces.push_back({connection, roles, detail, word});
  };
  server_->OnLine = [this](int mode, const std::string& bot, const std::string& connection, const std::string& line) {
    LineRecords.push_back({mode, bot, connection, line});
  };
  server_->SetReconnectOn(true);
  port_ = FreePort();
  if (!server_->Open(port_)) throw std::runtime_error("server did not open: " + server_->GetLastError());
  return *server_;
}

std::vector<std::string> LinkHarness::TraceWords() const {
  std::vector<std::string> words;
  for (const TraceRecord& t : Traces) words.push_back(t.word);
  return words;
}

bool LinkHarness::HasTrace(const std::string& word, const std::string& detailPart) const {
  for (const TraceRecord& t : Traces)
    if (t.word == word && t.detail.find(detailPart) != std::string::npos) return true;
  return false;
}

std::string LinkHarness::AllTraceText() const {
  std::string all;
  for (const TraceRecord& t : Traces) all += t.connection + "|" + t.roles + "|" + t.detail + "|" + t.word + "\n";
  for (const LineRecord& l : LineRecords) all += l.bot + "|" + l.connection + "|" + l.line + "\n";
  return all;
}

}  // namespace qvtest
