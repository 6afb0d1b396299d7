#include "net/dns_lookup.h"

#include <exception>

#include "core/numbers.h"
#include "core/text.h"

namespace qv {

// One queued look-up.
class TqvDNSLookupItem {
 public:
  int Requester = 0;
  std::string Tag;
  std::string Name;
};

namespace {

int PartValue(const std::string& part) {
  std::int32_t value = -1;
  if (!TryStrToInt(part, value)) return -1;
  return value;
}

}  // namespace

bool IsIPv4Text(const std::string& text) {
  std::string rest = text;
  for (int i = 0; i < 3; ++i) {
    const int dot = Pos(".", rest);
    if (dot == 0) return false;
    const int value = PartValue(Copy(rest, 1, dot - 1));
    if (value < 0 || value > 255) return false;
    rest = CopyFrom(rest, dot + 1);
  }
  const int value = PartValue(rest);
  return value >= 0 && value <= 255;
}

TqvDNSLookup::TqvDNSLookup() = default;

TqvDNSLookup::~TqvDNSLookup() = default;

void TqvDNSLookup::Queue(int requester, const std::string& tag, const std::string& name) {
  auto item = std::make_unique<TqvDNSLookupItem>();
  item->Requester = requester;
  item->Tag = tag;
  item->Name = Trim(name);
  items_.push_back(std::move(item));
}

bool TqvDNSLookup::IsQueued(const std::string& name) const {
  for (const auto& item : items_) {
    if (SameText(item->Name, name)) return true;
  }
  return false;
}

void TqvDNSLookup::Tick() {
  if (busy_ || items_.empty()) return;
  const std::string name = items_.front()->Name;
  if (IsIPv4Text(name) && OnCache) {
    results_.Clear();
    if (OnCache(name, results_)) {
      if (OnStarted) OnStarted(*this, name, true);
      DeliverFirst(0);
      return;
    }
  }
  // Look-ups over the network come with the socket layer; until then the item waits.
}

void TqvDNSLookup::DeliverFirst(int code) {
  std::unique_ptr<TqvDNSLookupItem> item = std::move(items_.front());
  items_.erase(items_.begin());
  if (OnResult) {
    try {
      OnResult(*this, item->Requester, code, results_, item->Name, item->Tag);
    } catch (const std::exception&) {
      // The owner's failure must not stop the queue.
    }
  }
  busy_ = false;
}

}  // namespace qv
