// TCustomLineSocket cuts the incoming bytes into lines: in line mode
// OnDataAvailable fires once per complete line and Receive hands out exactly
// that line. TCustomSyncSocket adds a wait that pumps the thread's loop until
// a flag is set or a time-out passes. TAsyncSocket is the class every client
// creates.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/socks_socket.h"

namespace qv {

class TCustomLineSocket : public TCustomSocksSocket {
 public:
  // An incomplete line longer than this closes the connection (10040),
  // whatever LineLimit and its handler say: a peer cannot grow it further.
  static constexpr std::int64_t kMaxIncompleteLine = 1024 * 1024;

  TCustomLineSocket();

  // (sender, received length, clear the data: true when entered).
  std::function<void(TCustomAsyncSocket& sender, int receivedLength, bool& clearData)> OnLineLimitExceeded;

  bool GetLineMode() const { return lineMode_; }
  void SetLineMode(bool value);
  std::string LineEnd = "\r\n";
  // Largest incomplete line kept; 0 or less: no limit (but see kMaxIncompleteLine).
  int LineLimit = 65536;
  bool LineEcho = false;
  bool LineEdit = false;

  // Sends the text and the line end together; nothing for an empty text.
  int SendLine(const std::string& text);

 protected:
  ~TCustomLineSocket() override = default;

  void WndProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
  void ClearHandlers() override;
  int GetRcvdCount() override;
  int ReadSocket(void* buffer, int size, int flags) override;
  bool TriggerDataAvailable(int error) override;
  void TriggerSessionClosed(int error) override;
  void TriggerLineLimitExceeded(int count, bool& clearData);
  // Applies backspace and tab editing to the `count` bytes at the buffer's end;
  // answers their count afterwards (earlier bytes may be taken away too).
  int EditLine(int count);

 private:
  std::int64_t Buffered() const { return static_cast<std::int64_t>(buffer_.size() - head_); }
  void Consume(std::size_t count);
  void FreeBuffer();
  // Offers the pending line to the owner until it is read (or line mode goes off).
  void DeliverPendingLine();
  // Offers buffered bytes as plain data while line mode is off.
  void DeliverPlainData();
  void HandleLinePending();

  bool lineMode_ = false;
  std::string buffer_;     // received bytes; the live part starts at head_
  std::size_t head_ = 0;
  std::int64_t lineLength_ = 0;  // the pending line with its end; 0 when none
  bool lineReceived_ = false;
  bool lineFound_ = false;
  bool lineClearData_ = false;
};

class TCustomSyncSocket : public TCustomLineSocket {
 protected:
  ~TCustomSyncSocket() override = default;
};

class TAsyncSocket : public TCustomSyncSocket {
 protected:
  ~TAsyncSocket() override = default;
};

}  // namespace qv
