/*
 * Raw client pointers sit in two lists: the attached clients, and the waiting ones in order of
 * arrival. Enqueue accepts attached clients only, and each Tick connects at most the front one,
 * then moves nextAllowed_ one interval on.
 */
#include "link/client_login_manager.h"

#include <algorithm>

#include "core/dates.h"
#include "link/tcp_client.h"

namespace qv {

namespace {

// TDateTime counts days, so one second is 1/86400.
constexpr TDateTime kInterval = TqvClientLoginManager::kIntervalSeconds / 86400.0;

}  // namespace

TqvClientLoginManager::~TqvClientLoginManager() {
  // Clients keep a raw pointer back, which would dangle once the manager is gone.
  for (TqvClient* client : attached_) client->manager_ = nullptr;
}

void TqvClientLoginManager::Attach(TqvClient* client) {
  if (std::find(attached_.begin(), attached_.end(), client) == attached_.end()) attached_.push_back(client);
}

void TqvClientLoginManager::Detach(TqvClient* client) {
  RemoveWaiting(client);
  std::erase(attached_, client);
}

void TqvClientLoginManager::RemoveWaiting(const TqvClient* client) { std::erase(waiting_, client); }

bool TqvClientLoginManager::IsWaiting(const TqvClient* client) const {
  return std::find(waiting_.begin(), waiting_.end(), client) != waiting_.end();
}

void TqvClientLoginManager::Enqueue(TqvClient* client) {
  // Only attached clients tell the manager when they go away.
  if (std::find(attached_.begin(), attached_.end(), client) == attached_.end()) return;
  RemoveWaiting(client);
  waiting_.push_back(client);
  // Only a queue that was empty sets the time: after a long idle spell the maximum is now, so the
  // next Tick may connect.
  if (waiting_.size() == 1) nextAllowed_ = std::max(nextAllowed_ + kInterval, VrtNow());
}

void TqvClientLoginManager::Tick() {
  const TDateTime now = VrtNow();
  if (now < nextAllowed_ || waiting_.empty()) return;
  TqvClient* client = waiting_.front();
  // Detached for the call, so the connect goes out instead of queueing again.
  client->manager_ = nullptr;
  client->Connect(client->GetHost(), client->GetPort());
  client->manager_ = this;
  // Removed by value, not position, so a queue changed during Connect loses no other client.
  RemoveWaiting(client);
  nextAllowed_ = now + kInterval;
}

}  // namespace qv
