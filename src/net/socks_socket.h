// TCustomSocksSocket: a stream socket that reaches its destination through a
// SOCKS 4, 4A or 5 proxy when SocksServer is set. The handshake runs inside
// the socket's own receive path; the owner hears OnSessionConnected only when
// the proxy has granted the connection (or with the failure), so code above
// works the same with and without a proxy. The proxy settings are cleared at
// every close.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/async_socket.h"

namespace qv {

enum TSocksAuthentication : int { socksNoAuthentication = 0, socksAuthenticateUsercode = 1 };
enum TSocksAuthState : int {
  socksAuthStart = 0,
  socksAuthSuccess = 1,
  socksAuthFailure = 2,
  socksAuthNotRequired = 3,
};

// Handshake phases.
enum TSocksPhase : int { socksPassThrough = 0, socksNegotiation = 1, socksAuthentication = 2, socksRequest = 3 };

// What the bytes received so far in one phase amount to.
struct TSocksReply {
  enum Kind { Wait, Done, Fail };
  Kind kind = Wait;
  int code = 0;         // Fail: the error code
  std::string text;     // Fail: the error text
  int length = 0;       // Done: the reply's length (bytes after it are the destination's)
  int value = 0;        // Done: the method chosen (greeting reply) or the status
  std::string boundAddress;  // Done, SOCKS 5 request: dotted address or name
  int boundPort = 0;
};

// Reads one proxy reply: the greeting reply (SOCKS 5) in the negotiation
// phase, the user-name reply in the authentication phase, the request reply
// (8 bytes for SOCKS 4 and 4A) in the request phase. Any bytes, any length.
// The proxy may choose no authentication, or the user name only when it was
// offered (userNameOffered): credentials never go to a proxy that was not
// offered them.
TSocksReply CheckSocksReply(TSocksPhase phase, bool level4, bool userNameOffered, const std::uint8_t* data,
                            int count);
// The error code and text of a SOCKS 5 reply status other than 0.
void Socks5StatusError(int status, int& code, std::string& text);
// The error code and text of a SOCKS 4 reply status other than 90.
void Socks4StatusError(int status, int& code, std::string& text);

class TCustomSocksSocket : public TCustomAsyncSocket {
 public:
  // The longest reply a proxy can send (a SOCKS 5 name of 255 bytes).
  static constexpr int kReplyBufferSize = 512;
  // Longest user name, password and destination name a request carries.
  static constexpr int kMaxSocksField = 255;

  TCustomSocksSocket();

  std::function<void(TCustomAsyncSocket& sender, int error)> OnSocksConnected;
  std::function<void(TCustomAsyncSocket& sender, int error, const std::string& message)> OnSocksError;
  std::function<void(TCustomAsyncSocket& sender, TSocksAuthState state)> OnSocksAuthState;

  const std::string& GetSocksLevel() const { return socksLevel_; }
  void SetSocksLevel(const std::string& value);
  const std::string& GetSocksServer() const { return socksServer_; }
  void SetSocksServer(const std::string& value);
  const std::string& GetSocksPort() const { return socksPort_; }
  void SetSocksPort(const std::string& value);
  std::string SocksUsercode;
  std::string SocksPassword;
  TSocksAuthentication SocksAuthentication = socksNoAuthentication;
  // The bound address and port the SOCKS 5 reply named.
  const std::string& SocksBoundAddress() const { return boundAddress_; }
  const std::string& SocksBoundPort() const { return boundPort_; }

  void Connect() override;
  void Listen() override;

 protected:
  ~TCustomSocksSocket() override = default;

  void ResetToDefaults() override;
  void ClearHandlers() override;
  void TriggerLayerConnected(int error) override;
  void TriggerSessionClosed(int error) override;
  bool TriggerDataAvailable(int error) override;
  int GetRcvdCount() override;
  int WaitingBytes() override;
  int ReadSocket(void* buffer, int size, int flags) override;
  void TriggerSocksConnected(int error);
  void TriggerSocksError(int error, const std::string& message);
  void TriggerSocksAuthState(TSocksAuthState state);
  void SendSocksAuthentication();
  void SendSocksRequest();
  void SocksFail(int error, const std::string& message);
  // A handshake is under way (the line layer leaves the bytes to it).
  bool SocksRunning() const { return phase_ != socksPassThrough; }

 private:
  // Reads behind what the reply buffer holds, up to `limit` bytes in all.
  int ReadReply(int limit);
  bool Level4() const { return !socksLevel_.empty() && socksLevel_[0] == '4'; }

  std::string socksLevel_ = "5";
  std::string socksServer_;
  std::string socksPort_;
  bool serverAssigned_ = false;
  bool socksPortAssigned_ = false;
  TSocksPhase phase_ = socksPassThrough;
  std::uint8_t reply_[kReplyBufferSize] = {};
  int replyCount_ = 0;
  int methodOffered_ = 0;
  int destPort_ = 0;
  std::string boundAddress_;
  std::string boundPort_;
  std::string leftover_;  // destination bytes that came with the SOCKS 5 reply
  std::size_t leftoverPos_ = 0;
};

}  // namespace qv
