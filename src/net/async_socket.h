// TCustomAsyncSocket: the non-blocking TCP and UDP socket every internet
// client stands on. It never blocks its thread (except to resolve a host name
// given to Connect or Listen): readiness of its descriptor becomes Winsock-style
// events (connect, read, write, accept, close) posted to its hidden window on
// the owning thread's event loop, in order with the socket's own posted
// messages, and the events run the handlers its owner assigned. Winsock's
// re-enabling rules hold: no new read event until the owner has read, no new
// accept event until it has accepted, write events only after a send that
// could not go out at once.
//
// Create sockets with MakeSocket<TAsyncSocket>(); freeing one inside its own
// event is allowed (see socket_ptr.h). Handlers may close the socket.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "net/hidden_window.h"
#include "net/host_resolver.h"
#include "net/socket_ptr.h"
#include "net/winsock.h"

namespace qv {

class EventLoop;

// One chunk of the send queue: written at the back, handed to the socket from
// the front; emptied chunks are filled again from their start.
class TBuffer {
 public:
  static constexpr int kDefaultSize = 1514;
  // A size of 0 or less makes a chunk of 1514 bytes.
  explicit TBuffer(int size);
  // Unsent bytes are kept (an area smaller than they are grows to hold them).
  void SetSize(int size);
  int Size() const { return static_cast<int>(data_.size()); }
  // Stores what fits; answers the count stored.
  int Write(const char* data, int count);
  // The first unsent byte and the count of unsent bytes, or nullptr and 0.
  const char* Peek(int& count) const;
  // Counts up to count bytes as sent; answers how many.
  int Remove(int count);

 private:
  std::vector<char> data_;
  int writeCount_ = 0;
  int readCount_ = 0;
};

enum TSocketState : int {
  wsInvalidState = 0,
  wsOpened = 1,
  wsBound = 2,
  wsConnecting = 3,
  wsSocksConnected = 4,
  wsConnected = 5,
  wsAccepting = 6,
  wsListening = 7,
  wsClosed = 8,
};

enum TSocketSendFlags : int { wsSendNormal = 0, wsSendUrgent = 1 };
enum TSocketLingerOnOff : int { wsLingerOff = 0, wsLingerOn = 1, wsLingerNoSet = 2 };

// TAsyncSocketOptions: a set of these bits.
enum TAsyncSocketOption : int { wsoNoReceiveLoop = 1, wsoTcpNoDelay = 2, wsoSIO_RCVALL = 4 };
using TAsyncSocketOptions = int;

// Winsock codes of a call that failed for want of descriptors or memory
// (EMFILE, ENFILE, ENOBUFS, ENOMEM), not because of its connection.
bool IsResourceShortage(int code);

class TCustomAsyncSocket {
 public:
  // The socket's messages.
  static constexpr unsigned kMsgSocketEvent = kWmUser + 1;
  static constexpr unsigned kMsgNameLookupReply = kWmUser + 2;
  static constexpr unsigned kMsgAddressLookupReply = kWmUser + 3;
  static constexpr unsigned kMsgCloseLater = kWmUser + 4;
  static constexpr unsigned kMsgReleaseLater = kWmUser + 5;
  static constexpr unsigned kMsgTestException = kWmUser + 6;
  static constexpr unsigned kMsgLinePending = kWmUser + 20;
  static constexpr int kChunkSize = 1460;
  // Send refuses (-1, 10055) what would queue more than this: a peer that
  // never reads must not grow the queue without end.
  static constexpr std::int64_t kMaxQueuedBytes = 4 * 1024 * 1024;
  // Reads one read event makes while data keeps arriving; the rest waits
  // for a fresh event, so a flooding peer never holds the thread.
  static constexpr int kMaxReadsPerEvent = 16;

  using TErrorEvent = std::function<void(TCustomAsyncSocket& sender, int error)>;
  using TSendData = std::function<void(TCustomAsyncSocket& sender, int bytesSent)>;
  using TChangeState = std::function<void(TCustomAsyncSocket& sender, TSocketState oldState, TSocketState newState)>;
  using TNotifyEvent = std::function<void(TCustomAsyncSocket& sender)>;
  using TBgExceptionEvent = std::function<void(TCustomAsyncSocket& sender, const std::exception& e, bool& canClose)>;

  // Needs an event loop on the calling thread ("Cannot create a hidden window
  // for TAsyncSocket" otherwise).
  TCustomAsyncSocket();
  TCustomAsyncSocket(const TCustomAsyncSocket&) = delete;
  TCustomAsyncSocket& operator=(const TCustomAsyncSocket&) = delete;

  // Frees the socket, closing it without OnSessionClosed; inside one of its
  // events the memory is freed when the event returns. Owners use
  // TSocketPtr, whose deleter calls this.
  void Free();
  // Frees an owned socket later, from its own message.
  static void Release(TSocketPtr<TCustomAsyncSocket> socket);

  // ---- events ------------------------------------------------------------------
  TErrorEvent OnDataAvailable;
  TErrorEvent OnDataSent;
  TSendData OnSendData;
  TErrorEvent OnSessionClosed;
  TErrorEvent OnSessionAvailable;
  TErrorEvent OnSessionConnected;
  TChangeState OnChangeState;
  TErrorEvent OnDnsLookupDone;
  // Replaces the raising of ESocketException; LastError holds the code.
  TNotifyEvent OnError;
  TBgExceptionEvent OnBgException;

  // ---- properties ---------------------------------------------------------------
  const std::string& GetAddr() const { return addr_; }
  void SetAddr(const std::string& value);
  const std::string& GetPort() const { return port_; }
  virtual void SetPort(const std::string& value);
  const std::string& GetProto() const { return proto_; }
  virtual void SetProto(const std::string& value);
  const std::string& GetLocalAddr() const { return localAddr_; }
  void SetLocalAddr(const std::string& value);
  const std::string& GetLocalPort() const { return localPort_; }
  void SetLocalPort(const std::string& value);
  std::string PeerAddr() { return GetPeerAddr(); }
  std::string PeerPort() { return GetPeerPort(); }
  const std::string& DnsResult() const { return dnsResult_; }
  const TStringList& DnsResultList() const { return dnsResultList_; }
  TSocketState State() const { return state_; }
  int ReadCount() const { return readCount_; }
  int RcvdCount() { return GetRcvdCount(); }
  int LastError() const { return lastError_; }
  void SetLastError(int code) { lastError_ = code; }
  // The socket's descriptor, -1 when there is none.
  int Handle() const { return handle_; }
  bool MultiThreaded = false;
  bool MultiCast = false;
  std::string MultiCastAddrStr;
  int MultiCastIpTTL = 1;
  bool ReuseAddr = false;
  TAsyncSocketOptions ComponentOptions = 0;
  int ListenBacklog = 5;
  std::uint8_t GetReqVerLow() const { return WinsockReqVerLow(); }
  void SetReqVerLow(std::uint8_t value);
  std::uint8_t GetReqVerHigh() const { return WinsockReqVerHigh(); }
  void SetReqVerHigh(std::uint8_t value);
  TSocketSendFlags GetSendFlags() const;
  void SetSendFlags(int flags);
  TSocketLingerOnOff LingerOnOff = wsLingerOn;
  int LingerTimeout = 0;

  // ---- operations -------------------------------------------------------------
  virtual void Connect();
  virtual void Listen();
  // The accepted descriptor, or -1; hand it to a fresh socket with Dup. After
  // a failure for want of descriptors or memory (IsResourceShortage) no
  // accept event comes until Resume.
  int Accept();
  // Takes over a descriptor accepted by another socket.
  void Dup(int handle);
  void Close();
  void CloseDelayed();
  void Abort();
  // how: 0 receiving, 1 sending, 2 both.
  void Shutdown(int how);
  void Pause();
  void Resume();
  // The count queued, or -1 (not connected: 10057; queue full: 10055).
  int Send(const void* data, int count);
  int SendText(const std::string& text);
  // Queues without sending; -1 (10055) when the queue would grow past its limit.
  int QueueSendData(const void* data, int count);
  int SendTo(const sockaddr_in& to, const void* data, int count);
  // Bytes read, or -1 with LastError set.
  int Receive(void* buffer, int size);
  std::string ReceiveText();
  int ReceiveFrom(void* buffer, int size, sockaddr_in& from, socklen_t& fromLength);
  void DnsLookup(const std::string& host);
  void ReverseDnsLookup(const std::string& address);
  void CancelDnsLookup();
  std::string GetPeerAddr();
  std::string GetPeerPort();
  int GetPeerSockAddr(sockaddr_in& address, socklen_t& length);
  std::string GetLocalAddrText();
  std::string GetLocalPortText();
  int GetLocalSockAddr(sockaddr_in& address, socklen_t& length);
  static bool TimevalIsSet(const timeval& t) { return t.tv_sec != 0 || t.tv_usec != 0; }
  static void TimevalClear(timeval& t) { t.tv_sec = 0, t.tv_usec = 0; }
  // -1, 0 or 1 as a is before, equal to or after b.
  static int TimevalCompare(const timeval& a, const timeval& b);
  // Handles the thread's pending messages once.
  void ProcessMessages();
  // Posts a message to the socket's own window (tests, close-later).
  void PostWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  // The stand-in for a quit message reaching the socket's loop: waits end.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

 protected:
  virtual ~TCustomAsyncSocket();

  virtual void WndProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  virtual void ResetToDefaults();
  void DoClose(bool shutdown, int error);
  void AbortWithError(int error);
  virtual int GetRcvdCount();
  // Bytes still to be read from the connection (the receive loop's measure).
  virtual int WaitingBytes();
  bool BindSocket();
  int SendChunk(const char* data, int count);
  void TryToSend();
  void RaiseError(const std::string& message);
  void ReportSocketError(const std::string& function);
  void HandleBackgroundException(const std::exception& e);
  virtual bool TriggerDataAvailable(int error);
  void TriggerSessionAvailable(int error);
  virtual void TriggerLayerConnected(int error);
  void TriggerSessionConnected(int error);
  virtual void TriggerSessionClosed(int error);
  void TriggerDataSent(int error);
  void TriggerChangeState(TSocketState oldState, TSocketState newState);
  void TriggerDnsLookupDone(int error);
  void TriggerSendData(int bytes);
  virtual int ReadSocket(void* buffer, int size, int flags);
  void HandleConnectEvent(int error);
  void HandleReadEvent(int error);
  void HandleWriteEvent(int error);
  void HandleAcceptEvent(int error);
  void HandleCloseEvent(int error);
  void SetState(TSocketState state);
  bool ApplyLinger();
  // Subclasses drop their own event handlers here (the socket is being freed).
  virtual void ClearHandlers();
  // The receive loop of a read or close event.
  void ReceiveLoop(int error, TAsyncSocketOptions options);
  // Receive's bookkeeping around a read through the given reader.
  int CountRead(int n);
  bool AddrAssigned() const { return addrAssigned_; }
  bool PortAssigned() const { return portAssigned_; }
  // True once Free was asked for: stop touching the connection.
  bool Freed() const { return destroying_; }
  // Read progress of the receive loop: bumped by every successful read.
  std::uint64_t ReadProgress() const { return readProgress_; }

  // Holds the socket's memory while one of its operations or events runs.
  class BusyGuard {
   public:
    explicit BusyGuard(TCustomAsyncSocket& s) : s_(&s) { ++s.busy_; }
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

   private:
    TCustomAsyncSocket* s_;
  };

  // Remote end as resolved for connect, listen, sendto and accept.
  sockaddr_in sin_{};
  bool addrResolved_ = false;
  bool portResolved_ = false;
  std::string addr_;
  std::string port_;
  std::string proto_ = "tcp";
  int handle_ = kInvalidSocket;
  TSocketState state_ = wsClosed;
  int lastError_ = 0;
  bool terminated_ = false;
  THiddenWindow window_;

 private:
  friend struct TSocketDeleter;
  void Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  void HandleSocketEventMessage(std::uintptr_t wParam, std::intptr_t lParam);
  void HandleLookupReply(bool reverse, std::uint64_t task, const THostLookupAnswer& answer);
  std::uintptr_t HandleParam() const;
  // Event emulation on the loop.
  void StartEvents(int mask);
  void StopEvents();
  void Rearm();
  std::uint32_t Interest() const;
  void OnReady(int fd, std::uint32_t ready);
  void PostEvent(int events, int error);
  void EnableRead();
  void DropSendQueue();
  void QuietCancelLookup();
  void StartLookup(bool reverse, const std::string& text);
  void CloseHandleQuietly();
  void AppendToQueue(const char* data, int count);
  bool SetOption(int level, int name, int value, const char* failure);
  // Addr, Port and Proto are looked up when used: a new value (trimmed) is
  // looked up again, and none changes unless the socket is closed.
  void AssignLookedUp(const char* name, const std::string& value, std::string& field, bool& resolved,
                      bool& assigned);

  bool addrAssigned_ = false;
  bool portAssigned_ = false;
  bool protoAssigned_ = true;
  bool protoResolved_ = false;
  bool localPortResolved_ = false;
  int protoNumber_ = 6;
  int socketType_ = 1;  // 1 stream, 2 datagram, 3 raw
  std::string localAddr_ = "0.0.0.0";
  std::string localPort_ = "0";
  int localPortNumber_ = 0;
  std::uint32_t generation_ = 0;
  int lastAcceptHandle_ = kInvalidSocket;
  int selectMask_ = 0;
  bool paused_ = false;
  bool closeReported_ = false;
  bool allSent_ = true;
  int sendFlags_ = wsSendNormal;
  int sndBufSize_ = 0;
  std::deque<std::unique_ptr<TBuffer>> sendQueue_;
  std::int64_t queuedBytes_ = 0;
  // Name look-up.
  std::uint64_t dnsTask_ = 0;
  THostLookup dnsLookup_;
  THostLookupAnswer lookupAnswer_;  // the answer the last reply message carries
  std::string dnsResult_;
  TStringList dnsResultList_;
  int readCount_ = 0;
  bool readFilled_ = false;
  std::uint64_t readProgress_ = 0;
  // Winsock's notification state on the loop.
  EventLoop* loop_ = nullptr;
  bool watching_ = false;
  bool connectPending_ = false;
  bool readEnabled_ = true;
  bool acceptEnabled_ = true;
  bool writeWanted_ = false;
  bool closeSeen_ = false;
  bool sendShutDown_ = false;
  // Freeing.
  int busy_ = 0;
  bool destroying_ = false;
  bool freePending_ = false;
};

}  // namespace qv
