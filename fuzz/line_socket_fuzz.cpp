// Line mode on a real socket pair: a peer sends any bytes in pieces; the
// socket cuts lines, edits, echoes, switches mode, enforces its limits.
// Without editing and without a line limit every byte is delivered once.
// Input: a settings byte, a piece-size byte, then the peer's bytes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/line_socket.h"
#include "platform/service/event_loop.h"

namespace {

qv::EventLoop& Loop() {
  static qv::EventLoop* loop = [] {
    auto* l = new qv::EventLoop;
    l->BindToCurrentThread();
    return l;
  }();
  return *loop;
}

void Drain(int fd) {
  char scrap[4096];
  while (::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  qv::EventLoop& loop = Loop();
  const std::uint8_t settings = data[0];
  const std::size_t pieceSize = 1 + data[1] % 97;
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::string delivered;
  bool closed = false;
  {
    qv::TSocketPtr<qv::TAsyncSocket> socket = qv::MakeSocket<qv::TAsyncSocket>();
    socket->LineEdit = (settings & 1) != 0;
    socket->LineEcho = (settings & 2) != 0;
    socket->LineEnd = (settings & 4) ? "\n" : "\r\n";
    const bool switchOff = (settings & 8) != 0;
    static const int kLimits[] = {0, 8, 64, 65536};
    socket->LineLimit = kLimits[(settings >> 4) & 3];
    socket->OnError = [](qv::TCustomAsyncSocket&) {};
    socket->OnDataAvailable = [&](qv::TCustomAsyncSocket& s, int) {
      delivered += s.ReceiveText();
      if (switchOff) static_cast<qv::TAsyncSocket&>(s).SetLineMode(false);
    };
    socket->OnSessionClosed = [&](qv::TCustomAsyncSocket&, int) { closed = true; };
    socket->SetLineMode(true);
    socket->Dup(fds[0]);
    for (std::size_t at = 0; at < input.size(); at += pieceSize) {
      const std::string piece = input.substr(at, pieceSize);
      if (::send(fds[1], piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
      loop.Pump(0);
      Drain(fds[1]);
    }
    ::shutdown(fds[1], SHUT_WR);
    for (int i = 0; i < 1000 && !closed; ++i) {
      loop.Pump(1);
      Drain(fds[1]);
    }
    if (!closed) std::abort();  // the peer's end always closes the connection
    socket.reset();
    loop.Pump(0);
  }
  ::close(fds[1]);
  if (!(settings & 1) && ((settings >> 4) & 3) == 0 && delivered != input) std::abort();
  return 0;
}
