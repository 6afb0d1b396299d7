/*
 * Drives a link server and raw peers over loopback sockets on the test's own thread. StartServer
 * sends the server's callbacks into the trace and line records, which the query helpers read back.
 * Pumping alternates between the event loop and the peers, so a test acts, pumps and then checks.
 * The host resolver is swapped while the harness lives and put back at its end.
 */
#include "link_harness.h"

#include <arpa/inet.h>
#include <stdlib.h>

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

// Answers for the loopback address only; every other name is unknown.
class LoopbackResolver : public qv::THostResolver {
 public:
  int ForwardLookup(const std::string& name, std::vector<std::uint32_t>& addresses) override {
    if (name != "loopback.test") return qv::WSAHOST_NOT_FOUND;
    // Network byte order, and appended: addresses the caller already holds stay in the list.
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

// ---- LinkHarness --------------------------------------------------------------------------------

LinkHarness::LinkHarness()
    : clock_(qv::EncodeDateTime(2026, 12, 12, 10, 0, 0, 0)),
      scope_(clock_),
      previousResolver_(qv::SetHostResolver(std::make_shared<LoopbackResolver>())) {
  loop_.BindToCurrentThread();
  std::string pattern = (std::filesystem::temp_directory_path() / "qvlink_XXXXXX").string();
  // mkdtemp fills in the X's in place, so the string names the real directory only after this
  // call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  accountDir_ = pattern;
}

LinkHarness::~LinkHarness() {
  server_.reset();
  peers_.clear();
  qv::SetHostResolver(previousResolver_);
  std::error_code ec;
  // With the error code a failed removal is ignored; an exception leaving the destructor would end
  // the program.
  std::filesystem::remove_all(accountDir_, ec);
}

// The condition is tested before the time, so it is tried at least once even with a limit of 0.
// Real time is measured because the harness's own clock is manual.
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

// The vector holds pointers, so the returned reference stays good when more peers are added.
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
  // The handlers are set before Open, so what the server reports while opening is recorded too.
  server_->OnTrace = [this](const std::string& connection, const std::string& roles, const std::string& detail,
                            const std::string& word, qv::TDateTime, const std::string&) {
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

// The word must match whole, the detail only in part; an empty detailPart fits any detail.
bool LinkHarness::HasTrace(const std::string& word, const std::string& detailPart) const {
  for (const TraceRecord& t : Traces)
    if (t.word == word && t.detail.find(detailPart) != std::string::npos) return true;
  return false;
}

std::string LinkHarness::AllTraceText() const {
  std::string all;
  // All traces come first and the line records after them, so the text does not show how the two
  // interleaved.
  for (const TraceRecord& t : Traces) all += t.connection + "|" + t.roles + "|" + t.detail + "|" + t.word + "\n";
  for (const LineRecord& l : LineRecords) all += l.bot + "|" + l.connection + "|" + l.line + "\n";
  return all;
}

}  // namespace qvtest
