// Lines a peer sends over the link: the server's handshake and line handling
// on a connection without a socket, and the client's login handler, both fed
// in pieces. The line framing must not depend on where the pieces are cut,
// nor on a reader taking the lines later than they arrive.
// Input: a piece-size byte, then the peer's bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "link/link_lines.h"
#include "link/tcp_client.h"
#include "link/tcp_server.h"

namespace {

// A server with a few accounts, read from a folder of our own.
qv::TqvServer& Server() {
  static qv::TqvServer* server = [] {
    static std::string folder = (std::filesystem::temp_directory_path() / "qvfuzz_link_XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    const std::string path = folder + "/Server.txt";
    qv::AtomicWriteFile(path, "alice=*,Bot,Master;*\r\nbob=pw,User;alice\r\ncarol=carol,;\r\nempty=,User;\r\n");
    auto* s = new qv::TqvServer();
    s->LoadAccounts(path);
    s->OnLine = [](int, const std::string&, const std::string&, const std::string& line) {
      if (line.size() > qv::kLinkMaxLineBytes) std::abort();
    };
    return s;
  }();
  return *server;
}

std::vector<std::string> CutWhole(const std::string& bytes, bool& fits) {
  qv::TqvLinkLineBuffer buffer;
  std::vector<std::string> lines;
  fits = buffer.Add(bytes, lines);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 61;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  // The framing: cut in pieces or whole, the same lines.
  bool wholeFits = true;
  const std::vector<std::string> whole = CutWhole(input, wholeFits);
  qv::TqvLinkLineBuffer buffer;
  std::vector<std::string> pieces;
  bool fits = true;
  for (std::size_t at = 0; at < input.size() && fits; at += piece) fits = buffer.Add(input.substr(at, piece), pieces);
  if (fits != wholeFits || (fits && pieces != whole)) std::abort();
  // Taken one line per piece, the rest held over: still the same lines.
  qv::TqvLinkLineBuffer held;
  std::vector<std::string> slow;
  std::string line;
  qv::TqvLinkLineBuffer::Cut cut = qv::TqvLinkLineBuffer::kNone;
  for (std::size_t at = 0; at < input.size() && cut != qv::TqvLinkLineBuffer::kTooLong; at += piece) {
    held.Feed(input.substr(at, piece));
    cut = held.Next(line);
    if (cut == qv::TqvLinkLineBuffer::kLine) slow.push_back(line);
  }
  while (cut != qv::TqvLinkLineBuffer::kTooLong && (cut = held.Next(line)) == qv::TqvLinkLineBuffer::kLine)
    slow.push_back(line);
  if ((cut == qv::TqvLinkLineBuffer::kTooLong) == wholeFits || (wholeFits && slow != whole)) std::abort();

  // The server's side of a connection.
  qv::TqvServer& server = Server();
  qv::TqvServerClientWinSocket* c = server.AcceptDetached("10.0.0.1");
  for (std::size_t at = 0; at < input.size() && !c->Disconnected; at += piece)
    server.ReceiveText(*c, input.substr(at, piece));
  if (c->LoginState > 2) std::abort();
  c->Close();
  server.Tick();  // hands the records over and forgets the connection

  // The client's side.
  qv::TqvClient client;
  client.SetLogin("alice");
  client.SetPassword("pw");
  for (std::size_t at = 0; at < input.size(); at += piece) client.ReceiveText(input.substr(at, piece));
  client.Tick();
  return 0;
}
