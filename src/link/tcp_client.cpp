#include "link/tcp_client.h"

#include "core/text.h"
#include "link/client_login_manager.h"

namespace qv {

TqvClient::TqvClient() = default;

TqvClient::~TqvClient() {
  if (manager_ != nullptr) manager_->Detach(this);
}

void TqvClient::SetHost(const std::string& host) { host_ = Trim(host); }

void TqvClient::SetPort(int port) { port_ = port; }

void TqvClient::SetLogin(const std::string& login) { login_ = login; }

void TqvClient::SetPassword(const std::string& password) { password_ = password; }

void TqvClient::SetLoginManager(TqvClientLoginManager* manager) {
  if (manager == manager_) return;
  if (manager_ != nullptr) manager_->Detach(this);
  manager_ = manager;
  if (manager_ != nullptr) manager_->Attach(this);
}

bool TqvClient::Connect(const std::string& host, int port) {
  lastError_.clear();
  loggedIn_ = false;
  const std::string trimmed = Trim(host);
  if (!trimmed.empty()) host_ = trimmed;
  if (port > 0) port_ = port;
  connectionHost_ = host_;
  connectionPort_ = port_;
  connectionLogin_ = login_;
  if (manager_ != nullptr) {
    manager_->Enqueue(this);
    return false;
  }
  // No socket layer yet: nothing connects.
  return false;
}

void TqvClient::Disconnect() { reconnect_.SetArmed(false); }

void TqvClient::Tick() {
  if (!connected_ && reconnect_.IsDue() && port_ > 0 && !host_.empty() && !login_.empty()) {
    reconnect_.Advance();
    Connect(host_, port_);
  }
  if (manager_ != nullptr) manager_->Tick();
}

void TqvClient::SendLine(const std::string& line) {
  if (!connected_) return;
  sendQueue_.Add(line);
}


}  // namespace qv
