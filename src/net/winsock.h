// The system's Winsock binding on POSIX sockets: Winsock's error codes and
// texts (one errno table for every socket user), the per-thread last error,
// thin wrappers named after the Winsock calls, and the resolution of host,
// port and protocol texts. Sockets are IPv4, non-blocking and close-on-exec;
// sends never raise SIGPIPE.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "core/exceptions.h"

namespace qv {

// Refused socket operations and failures of this layer.
QV_DECLARE_EXCEPTION(ESocketException, Exception);

// Winsock error codes the system names.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// Socket event bits, as the socket-event message carries them.
inline constexpr int FD_READ = 1;
inline constexpr int FD_WRITE = 2;
inline constexpr int FD_OOB = 4;
inline constexpr int FD_ACCEPT = 8;
inline constexpr int FD_CONNECT = 16;
inline constexpr int FD_CLOSE = 32;

inline constexpr int kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

// The Winsock code of an errno value (see the table in winsock.cpp).
int ErrnoToWsa(int err);
// The Winsock code of a resolver failure (h_errno).
int HostErrnoToWsa(int herr);
// The English text of a Winsock code: "No Error" for 0, "Not a WinSock error"
// for a code outside the table.
std::string SocketErrorText(int code);

// The calling thread's last Winsock error, set by every wrapper that fails.
int WSAGetLastError();
void WSASetLastError(int code);

// Winsock's start-up state: the requested version (1.1 by default) may change
// only while no socket has started the library; it starts on first use and
// stops when the last socket goes away.
std::uint8_t WinsockReqVerLow();
std::uint8_t WinsockReqVerHigh();
// False (nothing changed) when a different value is asked for while started.
bool SetWinsockReqVerLow(std::uint8_t value);
bool SetWinsockReqVerHigh(std::uint8_t value);
bool WinsockStarted();
void WinsockAddSocket();
void WinsockRemoveSocket();

// ---- thin wrappers: same arguments and results as the Winsock calls -----------
int WsSocket(int family, int type, int protocol);
int WsCloseSocket(int s);
int WsShutdown(int s, int how);
int WsConnect(int s, const sockaddr_in& address);
int WsBind(int s, const sockaddr_in& address);
int WsListen(int s, int backlog);
int WsAccept(int s, sockaddr_in* address);
int WsSend(int s, const void* data, int count, int flags);
int WsSendTo(int s, const void* data, int count, int flags, const sockaddr_in& to);
int WsRecv(int s, void* buffer, int size, int flags);
int WsRecvFrom(int s, void* buffer, int size, int flags, sockaddr_in* from, socklen_t* fromLength);
int WsSetSockOpt(int s, int level, int name, const void* value, socklen_t length);
int WsGetSockOpt(int s, int level, int name, void* value, socklen_t* length);
// ioctlsocket(FIONREAD): the bytes waiting, or -1.
int WsBytesWaiting(int s);
int WsGetSockName(int s, sockaddr_in* address);
int WsGetPeerName(int s, sockaddr_in* address);
// inet_addr: network byte order; INADDR_NONE (all ones) for a text it rejects.
std::uint32_t WsInetAddr(const std::string& text);
// inet_ntoa: dotted text of an address in network byte order.
std::string WsInetNtoa(std::uint32_t address);

// ---- resolution -----------------------------------------------------------------
// Blanks skipped, then decimal digits up to the first other character.
std::int32_t ParseDecimal(const std::string& text);
// The IPv4 address (network byte order) of a dotted text or a host name, the
// text trimmed; a name is looked up on a helper thread and waited for at most
// 10 s. A text shaped like an address that is none is refused.
std::uint32_t SocketResolveHost(const std::string& text);
// A port number (host byte order) of a number or a service name.
int SocketResolvePort(const std::string& port, const std::string& proto);
// A protocol number of a number or a protocol name.
int SocketResolveProto(const std::string& proto);
// The machine's host name.
std::string LocalHostName();

}  // namespace qv
