// Web servers' answers to a download: the input's parts (separated by lines
// "~~~~") are the answers to the first requests, the last part answering any
// further one. Every request goes through a proxy on 127.0.0.1 that this
// target runs, whatever host or scheme a redirect names, so nothing leaves
// the machine. A download always ends, follows a bounded number of
// redirects, and either commits exactly the bytes it counted or leaves the
// old file as it was, with no unfinished file behind. Files live in a
// temporary folder made for each input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "net/get_url.h"
#include "platform/service/event_loop.h"
#include "support/parts.h"
#include "support/sandbox.h"

namespace {

constexpr std::size_t kParts = 4;
constexpr int kRealLimitMs = 8000;

long long RealMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "http_answer: %s\n", what);
  std::abort();
}

// The listening socket of the proxy, made once.
int Listener(int& port) {
  static int fd = -1;
  static int boundPort = 0;
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      Fail("cannot listen on 127.0.0.1");
    boundPort = ntohs(addr.sin_port);
  }
  port = boundPort;
  return fd;
}

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// Answers connections until told to stop: reads a request's head (bounded),
// sends the next answer and closes.
void Serve(int listener, const std::vector<std::string>& answers, std::atomic<bool>& stop,
           std::atomic<int>& requests) {
  while (!stop) {
    if (!Readable(listener, 20)) continue;
    int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && Readable(c, 2000)) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const int index = requests++;
    const std::string& answer = answers[std::min<std::size_t>(static_cast<std::size_t>(index), answers.size() - 1)];
    std::size_t sent = 0;
    while (sent < answer.size()) {
      ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    shutdown(c, SHUT_WR);
    // Whatever the client still sends (a TLS greeting after CONNECT) is dropped.
    while (Readable(c, 200) && recv(c, buf, sizeof buf, 0) > 0) {
    }
    close(c);
  }
}

bool HasUnfinished(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string() != "answer.bin") return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool init = (qv::TqvGetURL::GlobalInit(), true);
  (void)init;
  static qv::EventLoop loop;
  int port = 0;
  const int listener = Listener(port);

  std::vector<std::string> answers = qvfuzz::SplitParts(data, size, kParts);
  while (answers.size() > 1 && answers.back().empty()) answers.pop_back();

  qvfuzz::TempFolder dir("http_answer");
  const std::string file = dir.File("answer.bin");
  const std::string old = "the download before";
  if (!qv::AtomicWriteFile(file, old)) Fail("cannot write the old file");

  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};
  std::thread server(Serve, listener, std::cref(answers), std::ref(stop), std::ref(requests));

  bool finished = false;
  std::string message;
  std::int64_t bytes = -1;
  {
    qv::TqvGetURL downloads;
    downloads.SetAgent("SrvcQvl2");
    downloads.SetAccessMode(qv::TqvGetURL::kAccessProxy);
    downloads.SetOtherProxy("127.0.0.1:" + std::to_string(port));
    downloads.SetUseOther(true);
    downloads.OnFinished = [&](qv::TqvGetURL& g) {
      finished = true;
      message = g.GetLastMessage();
      bytes = g.GetLastByteCount();
    };
    std::unique_ptr<qv::TObject> context;
    downloads.QueueRequest("http://www.example.com/files/answer.bin", file, context, 1, "fuzz");
    const long long deadline = RealMs() + kRealLimitMs;
    while (!finished || downloads.RunningCount() > 0) {
      if (RealMs() > deadline) Fail("the download did not end in time");
      downloads.Tick();
      loop.Pump(5);
    }
    downloads.Tick();
  }
  stop = true;
  server.join();

  // One first request and at most the redirects allowed, each possibly retried once.
  if (requests > 2 * (qv::TqvGetURL::kMaxRedirects + 1)) Fail("more requests than redirects allow");
  std::string now;
  if (!qv::ReadFileBytes(file, now)) Fail("the target file is gone");
  if (message.empty()) {
    if (static_cast<std::int64_t>(now.size()) != bytes) Fail("the file does not hold the bytes counted");
  } else if (now != old) {
    Fail("a failed download changed the old file");
  }
  if (HasUnfinished(dir.Path())) Fail("an unfinished file was left behind");
  return 0;
}
