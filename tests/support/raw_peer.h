// A TCP peer on 127.0.0.1 driven by hand from the test thread, speaking the
// link's line protocol byte by byte, and a free port to listen on.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

// A port on 127.0.0.1 where nothing listens right now.
int FreePort();

// Never blocks: reads take what has arrived, sends retry for at most 5 s.
class RawPeer {
 public:
  explicit RawPeer(int port);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Send(const std::string& bytes);
  // Reads what has arrived; notes the end of the stream.
  void Poll();
  bool Closed() const { return closed_; }
  // Ends the connection from this side.
  void Close();
  // The complete lines received so far (cut at CR, LF or CR LF).
  std::vector<std::string> Lines() const;
  const std::string& Received() const { return in_; }

 private:
  int fd_ = -1;
  std::string in_;
  bool closed_ = false;
};

}  // namespace qvtest
