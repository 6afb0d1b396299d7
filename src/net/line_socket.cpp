/*
 * Gathers received bytes in one buffer and offers them to the owner a line at a time, or as plain
 * data once line mode is off. TriggerDataAvailable reads from the socket into the buffer, marks a
 * found line in lineLength_ and has the base class raise the owner's event; the owner's read then
 * comes back through ReadSocket, which serves the marked line first. The owner may close or free
 * the socket inside its event, so the delivery loops check Freed() before they go on.
 */
#include "net/line_socket.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// One pass reads at most this much; the receive loop makes further passes.
constexpr int kReadPiece = 64 * 1024;

}  // namespace

TCustomLineSocket::TCustomLineSocket() = default;

void TCustomLineSocket::ClearHandlers() {
  OnLineLimitExceeded = nullptr;
  TCustomSocksSocket::ClearHandlers();
}

// May move the live bytes to the front of buffer_, so a position taken before the call is stale
// afterwards. The line search therefore adds head_ afresh on every pass.
void TCustomLineSocket::Consume(std::size_t count) {
  head_ += count;
  if (head_ >= buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ > static_cast<std::size_t>(kReadPiece) && head_ * 2 > buffer_.size()) {
    // Lines are handed out from the front; the used part is dropped now and then, so the work stays linear.
    buffer_.erase(0, head_);
    head_ = 0;
  }
}

// Leaves lineLength_ alone. Callers set it to 0 as well, because ReadSocket takes it as the number
// of bytes present and would copy from an emptied buffer.
void TCustomLineSocket::FreeBuffer() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  head_ = 0;
}

void TCustomLineSocket::SetLineMode(bool value) {
  // The message is posted rather than handled here, so a handler that switches the mode is not
  // entered again from inside this call.
  lineMode_ = value;
  // What is buffered is offered again under the new mode.
  if (Buffered() > 0 || lineLength_ > 0) PostWindowMessage(kMsgLinePending, 0, 0);
}

int TCustomLineSocket::SendLine(const std::string& text) {
  if (text.empty()) return 0;
  const std::string line = text + LineEnd;  // the line and its end leave together
  return Send(line.data(), static_cast<int>(line.size()));
}

void TCustomLineSocket::TriggerLineLimitExceeded(int count, bool& clearData) {
  if (OnLineLimitExceeded) OnLineLimitExceeded(*this, count, clearData);
}

int TCustomLineSocket::GetRcvdCount() {
  // This is 0 while a line is still incomplete, even with bytes buffered. TriggerDataAvailable
  // needs the socket's own count and so calls the base method by name.
  if (lineMode_) return static_cast<int>(lineLength_);
  return TCustomSocksSocket::GetRcvdCount();
}

int TCustomLineSocket::ReadSocket(void* buffer, int size, int flags) {
  // Buffered bytes go out before newer ones from the socket, which keeps their order. A pending
  // line limits the read to itself: with 12 bytes pending, a read of 5 returns 5 and leaves 7 in
  // lineLength_, which DeliverPendingLine offers again.
  if (lineLength_ > 0 || (!lineMode_ && Buffered() > 0)) {
    const std::int64_t available = lineLength_ > 0 ? lineLength_ : Buffered();
    const int n = static_cast<int>(std::min<std::int64_t>(std::max(size, 0), available));
    if (n <= 0) return 0;
    std::memcpy(buffer, buffer_.data() + head_, static_cast<size_t>(n));
    Consume(static_cast<size_t>(n));
    if (lineLength_ > 0) lineLength_ -= n;
    return n;
  }
  return TCustomSocksSocket::ReadSocket(buffer, size, flags);
}

int TCustomLineSocket::EditLine(int count) {
  const std::size_t start = buffer_.size() - static_cast<std::size_t>(count);
  const std::string fresh = buffer_.substr(start);
  buffer_.resize(start);
  std::string echo;
  for (char c : fresh) {
    if (c == '\b') {
      // Takes back the character before it, also one of an earlier read of this line.
      if (buffer_.size() > head_) {
        buffer_.pop_back();
        echo += "\b \b";
      }
    } else if (c == '\t') {
      // Fills up to the next multiple of 8, counted from the line's start: 2 characters get 6
      // blanks, 8 characters get another 8.
      const std::size_t blanks = 8 - (buffer_.size() - head_) % 8;
      buffer_.append(blanks, ' ');
      echo.append(blanks, ' ');
    } else {
      buffer_ += c;
      echo += c;
    }
  }
  if (LineEcho && !echo.empty()) SendText(echo);
  // Can be negative: two backspaces that arrive after a buffered "ab" take both letters, and 0 - 2
  // gives -2.
  return static_cast<int>(buffer_.size()) - static_cast<int>(start);
}

void TCustomLineSocket::DeliverPendingLine() {
  while (lineMode_ && lineLength_ > 0) {
    const std::int64_t before = lineLength_;
    const bool handled = TCustomSocksSocket::TriggerDataAvailable(0);
    if (Freed() || handle_ == kInvalidSocket) return;
    if (!lineMode_) {
      lineLength_ = 0;  // the unread rest of the line stays, as plain data
      return;
    }
    if (!handled || lineLength_ == before) {
      // Nobody reads it: dropped, or it would be offered for ever.
      Consume(static_cast<std::size_t>(lineLength_));
      lineLength_ = 0;
      return;
    }
  }
}

void TCustomLineSocket::DeliverPlainData() {
  while (!lineMode_ && Buffered() > 0) {
    const std::int64_t before = Buffered();
    const bool handled = TCustomSocksSocket::TriggerDataAvailable(0);
    if (Freed() || handle_ == kInvalidSocket) return;
    if (!handled || Buffered() == before) return;  // a handler that takes nothing ends the offers
  }
}

bool TCustomLineSocket::TriggerDataAvailable(int error) {
  // An empty LineEnd would match at every position with length 0, and the search loop below would
  // never end.
  if (!lineMode_ || LineEnd.empty() || SocksRunning()) return TCustomSocksSocket::TriggerDataAvailable(error);
  int waiting = TCustomSocksSocket::GetRcvdCount();
  if (Freed() || waiting < 0) return true;
  // Still tries a read when nothing is reported. HandleLinePending also comes this way with
  // nothing new on the socket, and then the bytes already buffered are searched.
  if (waiting == 0) waiting = 255;
  waiting = std::min(waiting, kReadPiece);
  const std::int64_t oldCount = Buffered();
  const std::size_t oldEnd = buffer_.size();
  buffer_.resize(oldEnd + static_cast<std::size_t>(waiting));
  // The base method is named on purpose: the override could answer from the very buffer that is
  // being filled.
  int n = CountRead(TCustomSocksSocket::ReadSocket(buffer_.data() + oldEnd, waiting, 0));
  buffer_.resize(oldEnd + static_cast<std::size_t>(std::max(n, 0)));
  if (n <= 0) {
    if (oldCount == 0) return true;
    n = 0;
  }
  if (n > 0) {
    if (LineEdit) {
      n = EditLine(n);
    } else if (LineEcho) {
      SendText(buffer_.substr(oldEnd));
    }
    if (Freed() || handle_ == kInvalidSocket) return true;
  }
  // A line end split over two reads is found: the search starts before the old end.
  std::int64_t searchFrom = std::max<std::int64_t>(0, std::min(oldCount, Buffered()) - static_cast<std::int64_t>(LineEnd.size()));
  while (lineMode_) {
    const std::size_t p = buffer_.find(LineEnd, head_ + static_cast<std::size_t>(searchFrom));
    if (p == std::string::npos) break;
    lineLength_ = static_cast<std::int64_t>(p - head_ + LineEnd.size());
    lineReceived_ = lineFound_ = true;
    DeliverPendingLine();
    if (Freed() || handle_ == kInvalidSocket) return true;
    // What follows a delivered line has not been searched yet, so the next pass starts right at
    // head_.
    searchFrom = 0;
    DeliverPlainData();
    if (Freed() || handle_ == kInvalidSocket) return true;
  }
  if (LineLimit > 0 && Buffered() > LineLimit) {
    // Set before the handler runs, which may turn it off to keep the bytes. If the session closes
    // during that call, TriggerSessionClosed sees the flag and does not offer the rest as a last
    // line.
    lineClearData_ = true;
    TriggerLineLimitExceeded(static_cast<int>(std::min<std::int64_t>(Buffered(), INT32_MAX)), lineClearData_);
    if (Freed() || handle_ == kInvalidSocket) return true;
    if (lineClearData_) {
      FreeBuffer();
      lineLength_ = 0;
      lineClearData_ = false;
    }
  }
  if (lineMode_ && Buffered() > kMaxIncompleteLine) {
    FreeBuffer();
    lineLength_ = 0;
    lastError_ = WSAEMSGSIZE;
    DoClose(true, WSAEMSGSIZE);
  }
  return true;
}

void TCustomLineSocket::TriggerSessionClosed(int error) {
  lineReceived_ = true;
  if (lineMode_ && Buffered() > 0 && !lineClearData_) {
    // The last line, without its end, arrives once before the close.
    lineLength_ = Buffered();
    while (lineMode_ && lineLength_ > 0) {
      const std::int64_t before = lineLength_;
      const bool handled = TCustomSocksSocket::TriggerDataAvailable(0);
      if (Freed()) return;
      if (!handled || lineLength_ == before) break;
    }
  }
  // Emptied before the close is reported, so a read from the owner's close handler gets no
  // leftover bytes.
  FreeBuffer();
  lineLength_ = 0;
  TCustomSocksSocket::TriggerSessionClosed(error);
}

void TCustomLineSocket::HandleLinePending() {
  int passes = 0;
  while (Buffered() > 0) {
    lineFound_ = false;
    const std::int64_t before = Buffered();
    TriggerDataAvailable(0);
    if (Freed() || handle_ == kInvalidSocket) return;
    ++passes;
    if (Buffered() == 0) break;
    // An incomplete line keeps Buffered() above 0, so the loop needs its own end: from the fourth
    // pass on, a pass that finds no line stops it.
    if (lineMode_ && passes > 3 && !lineFound_) break;
    if (!lineMode_ && Buffered() == before) break;
  }
}

void TCustomLineSocket::WndProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (message == kMsgLinePending) {
    HandleLinePending();
    return;
  }
  TCustomSocksSocket::WndProc(message, wParam, lParam);
}

}  // namespace qv
