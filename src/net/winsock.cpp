/*
 * Wraps the POSIX socket calls so that callers see Winsock conventions: a failing call returns -1
 * and leaves its errno, translated through one table, in a per-thread error slot. A successful
 * call does not clear that slot, so it means something only right after a failure. The resolvers
 * at the end report failure by throwing ESocketException instead, and turn host, port and protocol
 * texts into numbers. A process-wide state records whether sockets are in use; creating or closing
 * one marks it started, and removing the last counted socket marks it stopped, which decides
 * whether the requested version may still change.
 */
#include "net/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/clock.h"
#include "core/numbers.h"
#include "core/text.h"
#include "net/host_resolver.h"

namespace qv {

namespace {

// One slot per thread, so a failure on one thread cannot overwrite the code another thread is
// about to read.
thread_local int t_lastError = 0;

// Searched from the top by ErrnoToWsa, and the first match wins. Several errno values may share
// one Winsock code, so the mapping cannot be reversed.
struct ErrnoRow {
  int err;
  int wsa;
};

// errno to Winsock. EINPROGRESS of a non-blocking connect is mapped by the
// socket itself (Winsock reports it as 10035); EPIPE is a reset by the peer
// unless the socket shut its own sending side (the socket maps that to 10058).
constexpr ErrnoRow kErrnoTable[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},       {EPERM, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},       {ENFILE, 10024},
    {EAGAIN, 10035},       {EINPROGRESS, 10036},     {EALREADY, 10037},     {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053}, {ECONNRESET, 10054},
    {EPIPE, 10054},        {ENOBUFS, 10055},         {ENOMEM, 10055},       {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},       {EUSERS, 10068},       {EDQUOT, 10069},
    {ESTALE, 10070},       {EREMOTE, 10071},
};

struct TextRow {
  int code;
  const char* text;
};

// Also holds codes that no errno maps to: the 1009x start-up errors and the 1100x resolver errors,
// which HostErrnoToWsa and the resolvers below produce.
constexpr TextRow kErrorTexts[] = {
    {0, "No Error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network sub-system is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};

// A name look-up of SocketResolveHost waits at most this long.
constexpr std::int64_t kResolveWaitMs = 10000;

// The mutex guards the socket count and the version changes. The started flag is atomic because
// EnsureStarted and WinsockStarted touch it without taking the mutex.
struct WinsockState {
  std::mutex mutex;
  std::atomic<bool> started{false};
  int liveSockets = 0;
  std::uint8_t verLow = 1;
  std::uint8_t verHigh = 1;
};

// Allocated once and never deleted, so a socket that goes away during static destruction still
// finds the state alive.
WinsockState& State() {
  static WinsockState* state = new WinsockState;
  return *state;
}

// Winsock starts on first use; there is nothing to load here.
void EnsureStarted() {
  WinsockState& s = State();
  // Reading first spares the shared flag a write on every call once it is set.
  if (!s.started.load(std::memory_order_relaxed)) s.started = true;
}

// Must run directly after the failing call, before anything else can change errno. Returning
// kSocketError lets a wrapper record the error and return in one expression.
int Fail() {
  WSASetLastError(ErrnoToWsa(errno));
  return kSocketError;
}

// Only builds the exception; the throw stays at the call site.
ESocketException SocketError(const std::string& message) { return ESocketException(message); }

}  // namespace

int ErrnoToWsa(int err) {
  if (err == 0) return 0;
  // Tested apart from the table, which lists EAGAIN only: POSIX allows the two to have different
  // values.
  if (err == EWOULDBLOCK) return WSAEWOULDBLOCK;
  for (const ErrnoRow& row : kErrnoTable)
    if (row.err == err) return row.wsa;
  // An errno missing from the table becomes 10022, so a failure never turns into 0, which would
  // read as no error.
  return WSAEINVAL;
}

// The default case takes NO_RECOVERY along with any value not named here, so the result is an
// error code even for an unexpected input.
int HostErrnoToWsa(int herr) {
  switch (herr) {
    case HOST_NOT_FOUND:
      return WSAHOST_NOT_FOUND;
    case TRY_AGAIN:
      return WSATRY_AGAIN;
    case NO_DATA:
      return WSANO_DATA;
    default:
      return WSANO_RECOVERY;
  }
}

std::string SocketErrorText(int code) {
  for (const TextRow& row : kErrorTexts)
    if (row.code == code) return row.text;
  return "Not a WinSock error";
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int code) { t_lastError = code; }

std::uint8_t WinsockReqVerLow() { return State().verLow; }
std::uint8_t WinsockReqVerHigh() { return State().verHigh; }

// Equality is tested before the started flag, so asking again for the current value succeeds at
// any time. With the default 1 and a started library, asking for 1 returns true and asking for 2
// returns false.
bool SetWinsockReqVerLow(std::uint8_t value) {
  WinsockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (value == s.verLow) return true;
  if (s.started) return false;
  s.verLow = value;
  return true;
}

bool SetWinsockReqVerHigh(std::uint8_t value) {
  WinsockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (value == s.verHigh) return true;
  if (s.started) return false;
  s.verHigh = value;
  return true;
}

bool WinsockStarted() { return State().started; }

// Only counts; the started flag is set by WsSocket and WsCloseSocket. Each call needs a matching
// WinsockRemoveSocket, or the count never falls back to zero.
void WinsockAddSocket() {
  WinsockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.liveSockets;
}

// Call this after WsCloseSocket, not before: closing runs EnsureStarted and would set the flag
// again. With two sockets counted, the first removal leaves 1 and the flag alone; the second
// reaches 0 and clears it.
void WinsockRemoveSocket() {
  WinsockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.liveSockets < 1) {
    // Pins the count at zero, so a surplus removal cannot make it negative and hide sockets added
    // later.
    s.liveSockets = 0;
    s.started = false;
  }
}

// ---- wrappers --------------------------------------------------------------------

int WsSocket(int family, int type, int protocol) {
  EnsureStarted();
  // Both flags are set in the creating call itself, so there is no moment at which another
  // thread's fork and exec could inherit the descriptor.
  int s = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  return s < 0 ? Fail() : s;
}

int WsCloseSocket(int s) {
  EnsureStarted();
  return ::close(s) == 0 ? 0 : Fail();
}

int WsShutdown(int s, int how) {
  // 0 stops receiving, 1 stops sending, and any other value stops both.
  int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(s, h) == 0 ? 0 : Fail();
}

int WsConnect(int s, const sockaddr_in& address) {
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // A non-blocking connect under way is Winsock's "would block".
  if (errno == EINPROGRESS) {
    // Set here because Fail would take EINPROGRESS from the table and report 10036, which does not
    // tell the caller to wait for the connection to complete.
    WSASetLastError(WSAEWOULDBLOCK);
    return kSocketError;
  }
  return Fail();
}

int WsBind(int s, const sockaddr_in& address) {
  return ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : Fail();
}

int WsListen(int s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : Fail(); }

int WsAccept(int s, sockaddr_in* address) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
  // are given again here.
  int fd = ::accept4(s, reinterpret_cast<sockaddr*>(&local), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return Fail();
  // The caller's address is written only on success, and may be null when the peer does not
  // matter.
  if (address) *address = local;
  return fd;
}

// May take fewer bytes than count; the caller has to send the rest. With MSG_NOSIGNAL a closed
// connection shows up as EPIPE, hence 10054, instead of a signal that would by default end the
// process.
int WsSend(int s, const void* data, int count, int flags) {
  ssize_t n = ::send(s, data, static_cast<size_t>(count), flags | MSG_NOSIGNAL);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int WsSendTo(int s, const void* data, int count, int flags, const sockaddr_in& to) {
  ssize_t n = ::sendto(s, data, static_cast<size_t>(count), flags | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n < 0 ? Fail() : static_cast<int>(n);
}

// On a stream, 0 for a non-zero size means the peer has finished sending. An empty but open
// connection gives -1 with 10035 instead, so the two must not be treated alike.
int WsRecv(int s, void* buffer, int size, int flags) {
  ssize_t n = ::recv(s, buffer, static_cast<size_t>(size), flags);
  return n < 0 ? Fail() : static_cast<int>(n);
}

// fromLength works both ways: on entry it must hold the size of the address buffer, on return it
// holds the size of the address.
int WsRecvFrom(int s, void* buffer, int size, int flags, sockaddr_in* from, socklen_t* fromLength) {
  ssize_t n = ::recvfrom(s, buffer, static_cast<size_t>(size), flags, reinterpret_cast<sockaddr*>(from), fromLength);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int WsSetSockOpt(int s, int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(s, level, name, value, length) == 0 ? 0 : Fail();
}

// The value comes back as the system gives it. An SO_ERROR result is therefore an errno and needs
// ErrnoToWsa before it is compared with Winsock codes.
int WsGetSockOpt(int s, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(s, level, name, value, length) == 0 ? 0 : Fail();
}

int WsBytesWaiting(int s) {
  int count = 0;
  if (::ioctl(s, FIONREAD, &count) != 0) return Fail();
  return count;
}

int WsGetSockName(int s, sockaddr_in* address) {
  socklen_t length = sizeof *address;
  return ::getsockname(s, reinterpret_cast<sockaddr*>(address), &length) == 0 ? 0 : Fail();
}

int WsGetPeerName(int s, sockaddr_in* address) {
  socklen_t length = sizeof *address;
  return ::getpeername(s, reinterpret_cast<sockaddr*>(address), &length) == 0 ? 0 : Fail();
}

std::uint32_t WsInetAddr(const std::string& text) { return ::inet_addr(text.c_str()); }

std::string WsInetNtoa(std::uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char buffer[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buffer, sizeof buffer);
  return buffer;
}

// ---- resolution ----------------------------------------------------------------------

std::int32_t ParseDecimal(const std::string& text) {
  // Only the space character is skipped, not tabs or signs: " 42x" gives 42, while "-5" and an
  // empty text give 0.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::uint32_t value = 0;  // wraps like the 32-bit original; callers bound their texts
  // Unsigned arithmetic makes overflow well defined: 4294967297 comes out as 1.
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  return static_cast<std::int32_t>(value);
}

std::uint32_t SocketResolveHost(const std::string& text) {
  // The length is checked before trimming, so surrounding blanks count towards the 256.
  if (text.empty() || text.size() > 256) throw SocketError("SocketResolveHost: '" + text + "' Invalid Hostname.");
  const std::string trimmed = Trim(text);
  std::uint32_t address = 0;
  bool addressShaped = false;
  // Tried first, so a plain address costs no thread and no wait.
  if (ReadDottedQuad(trimmed, address, &addressShaped)) return address;
  // Meant as an address, and no host name is all digits: the resolver would
  // read it in its own octal and short forms, so another host would answer.
  if (addressShaped) throw SocketError("SocketResolveHost: '" + text + "' Invalid IP address.");
  // The system resolver blocks; it runs on a helper thread and is waited for
  // on the Clock, so a resolver that hangs cannot hold the caller for long.
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    THostLookupAnswer answer;
  };
  // Shared with the callback, which keeps its own reference: an answer that arrives after this
  // function has given up still writes to live memory, not to a dead stack frame.
  auto wait = std::make_shared<Wait>();
  THostLookup lookup = StartHostLookup(false, trimmed, [wait](const THostLookupAnswer& answer) {
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->answer = answer;
    // Set under the mutex, so the waiter cannot test the flag, miss the notification and then go
    // to sleep on it.
    wait->answered = true;
    wait->done.notify_all();
  });
  Clock& clock = CurrentClock();
  const std::int64_t deadline = clock.TickMs() + kResolveWaitMs;
  std::unique_lock<std::mutex> lock(wait->mutex);
  // The answer may already be there before the first test, in which case nothing is waited for.
  // Testing again on every round also absorbs spurious wake-ups.
  while (!wait->answered && clock.TickMs() < deadline) {
    if (clock.IsRealtime()) {
      // Waits in slices of 1 to 50 ms: with 30 ms left it waits 30, and at the deadline still 1
      // rather than zero or a negative time.
      std::int64_t left = std::max<std::int64_t>(1, std::min<std::int64_t>(50, deadline - clock.TickMs()));
      wait->done.wait_for(lock, std::chrono::milliseconds(left));
    } else {
      // With a clock that does not follow real time, the helper thread still needs real time to
      // answer, so it gets 2 ms before the clock is asked to move on. If SleepMs moves the clock
      // by its 10 ms, the 10 s limit is about 1000 such rounds.
      wait->done.wait_for(lock, std::chrono::milliseconds(2));
      if (!wait->answered) {
        // Released during the sleep so that the callback can store its answer meanwhile.
        lock.unlock();
        clock.SleepMs(10);
        lock.lock();
      }
    }
  }
  // The mutex is held from here to the end, so the flag and the answer cannot change between these
  // tests. No answer in time counts as 11002.
  int code = wait->answered ? wait->answer.Error : WSATRY_AGAIN;
  if (!wait->answered) lookup.Cancel();
  // Only the first entry is used, however many the look-up returned.
  if (code == 0 && !wait->answer.Names.empty()) return WsInetAddr(wait->answer.Names.front());
  // A look-up that succeeds without any entry must still fail here, as 11004, or the exception
  // would carry error 0.
  if (code == 0) code = WSANO_DATA;
  WSASetLastError(code);
  throw SocketError(Format("SocketResolveHost: Cannot convert host address '%s', Error #%d", text, code));
}

int SocketResolvePort(const std::string& port, const std::string& proto) {
  if (port.empty() || port.size() >= 32) throw SocketError("SocketResolvePort: Invalid Port.");
  if (proto.empty() || proto.size() >= 32) throw SocketError("SocketResolvePort: Invalid Proto.");
  // Records the error and returns the exception for the caller to throw, so a bad number and an
  // unknown service name fail alike.
  auto unknown = [&port]() {
    WSASetLastError(WSANO_DATA);
    return SocketError(Format("SocketResolvePort: Cannot convert port '%s', Error #%d", port, WSANO_DATA));
  };
  // The first character alone decides: a leading digit means a number, anything else, a blank
  // included, a service name.
  if (IsDigit(port[0])) {
    // Read whole rather than wrapped: 70000 must not become 4464.
    std::int64_t value = 0;
    // Stops as soon as the value leaves the port range, so even 31 digits cannot overflow it. For
    // 70000 the value runs 7, 70, 700, 7000, 70000 and is then refused.
    for (size_t i = 0; i < port.size() && IsDigit(port[i]) && IsPortNumber(value); ++i)
      value = value * 10 + (port[i] - '0');
    if (!IsPortNumber(value)) throw unknown();
    return static_cast<int>(value);
  }
  servent entry{};
  servent* result = nullptr;
  char buffer[1024];
  ::getservbyname_r(Trim(port).c_str(), Trim(proto).c_str(), &entry, buffer, sizeof buffer, &result);
  // The result is null both for an unknown service and for a failed look-up; the two are reported
  // alike.
  if (!result) throw unknown();
  // s_port is in network byte order; without the swap, port 80 would read as 20480 on a
  // little-endian machine.
  return ntohs(static_cast<std::uint16_t>(result->s_port));
}

int SocketResolveProto(const std::string& proto) {
  if (proto.empty() || proto.size() >= 32) throw SocketError("SocketResolveProto: Invalid Protocol.");
  // A number is passed on without a look-up or range check, and characters after its digits are
  // ignored.
  if (IsDigit(proto[0])) return ParseDecimal(proto);
  const std::string name = LowerCase(Trim(proto));
  // These three names are answered here, so they work even where the system's protocol database
  // lacks them.
  if (name == "tcp") return IPPROTO_TCP;
  if (name == "udp") return IPPROTO_UDP;
  if (name == "raw") return IPPROTO_RAW;
  protoent entry{};
  protoent* result = nullptr;
  char buffer[1024];
  ::getprotobyname_r(name.c_str(), &entry, buffer, sizeof buffer, &result);
  if (!result) {
    WSASetLastError(WSANO_DATA);
    throw SocketError(Format("SocketResolveProto: Cannot convert protocol '%s', Error #%d", proto, WSANO_DATA));
  }
  return result->p_proto;
}

std::string LocalHostName() {
  char buffer[64] = {};
  if (::gethostname(buffer, sizeof buffer) != 0) {
    WSASetLastError(ErrnoToWsa(errno));
    throw SocketError("Winsock.GetHostName failed");
  }
  // POSIX leaves open whether a name cut to fit the buffer is terminated, so the last byte is
  // forced to zero before the text is read.
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

}  // namespace qv
