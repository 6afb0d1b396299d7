#include "platform/aw/sim_platform.h"

#include <algorithm>

#include "core/clock.h"
#include "core/text.h"

namespace sim {

namespace {

// The call and delivery logs keep this many of the most recent entries.
constexpr std::size_t kCallLogLimit = 100000;
constexpr std::size_t kDeliveryLogLimit = 100000;
constexpr std::size_t kDeliveryLogAhead = 256 / sizeof(DeliveryRecord);
// Violations beyond this many are counted but not kept (a long demo run).
constexpr std::size_t kViolationLimit = 10000;

// Set once the thread's spare blocks are freed: what is let go after that
// (a platform destroyed at exit) is freed at once.
thread_local constinit bool sparesClosed = false;

}  // namespace

// The latest given back first; freed with its thread.
struct SharedAttrs::SpareList {
  Block* head = nullptr;
  std::size_t count = 0;
  ~SpareList() {
    sparesClosed = true;
    while (head != nullptr) delete std::exchange(head, head->nextSpare);
    count = 0;
  }
};

SharedAttrs::SpareList* SharedAttrs::ThreadSpares() {
  if (sparesClosed) return nullptr;
  thread_local SpareList spares;
  return &spares;
}

SharedAttrs::Block* SharedAttrs::TakeBlock() {
  SpareList* spares = ThreadSpares();
  if (spares == nullptr || spares->head == nullptr) return new Block;
  Block* block = spares->head;
  spares->head = block->nextSpare;
  --spares->count;
  block->refs = 1;
  block->nextSpare = nullptr;
  return block;
}

void SharedAttrs::GiveBack(Block* block) {
  SpareList* spares = ThreadSpares();
  if (spares == nullptr || spares->count >= kSpareLimit) {
    delete block;
    return;
  }
  // Emptied now, while the last hearer's reads still have it cached: no
  // value of this send can reach the next one.
  block->map.clear();
  block->nextSpare = spares->head;
  spares->head = block;
  ++spares->count;
}

std::size_t SharedAttrs::Spares() {
  const SpareList* spares = ThreadSpares();
  return spares != nullptr ? spares->count : 0;
}

namespace detail {

Platform* installedPlatform = nullptr;

Platform& DefaultPlatform() {
  static Platform platform;
  return platform;
}

}  // namespace detail

Platform* SetCurrentPlatform(Platform* platform) {
  Platform* previous = detail::installedPlatform;
  detail::installedPlatform = platform;
  return previous;
}

Platform::Platform() : deliveries(kDeliveryLogLimit) {}

Instance& Platform::AddInstance(std::unique_ptr<Instance> inst) {
  Instance& added = *inst;
  const auto slot = static_cast<std::size_t>(added.id);
  if (instanceById.size() <= slot) instanceById.resize(slot + 1, nullptr);
  instanceById[slot] = &added;
  instances[added.id] = std::move(inst);
  return added;
}

Universe* Platform::FindUniverse(const std::string& host, int port) const {
  if (qv::Trim(host).empty()) return universes.empty() ? nullptr : universes.front().get();
  for (const auto& u : universes) {
    if (u->port == port && qv::SameText(u->host, qv::Trim(host))) return u.get();
  }
  return nullptr;
}

Universe* Platform::UniverseByName(const std::string& name) const {
  for (const auto& u : universes) {
    if (qv::SameText(u->name, name)) return u.get();
  }
  return nullptr;
}

void Platform::Violation(const std::string& text) {
  if (!strict) return;
  ++violationCount;
  if (violations.size() < kViolationLimit) violations.push_back(text);
}

void Platform::LogCall(CallRecord record) {
  calls.push_back(std::move(record));
  while (calls.size() > kCallLogLimit) calls.pop_front();
}

void Platform::LogDelivery(const DeliveryRecord& record) {
  // Field by field into its slot, a few lines ahead of which the next ones
  // are asked for: every delivery writes one record.
  deliveries.WarmAhead(kDeliveryLogAhead);
  DeliveryRecord& slot = deliveries.Append();
  slot.instance = record.instance;
  slot.number = record.number;
  slot.rc = record.rc;
  slot.callback = record.callback;
  slot.handled = record.handled;
}

void Platform::ForgetRecords() {
  calls.clear();
  deliveries.clear();
  for (const auto& u : universes) {
    u->botgrams.clear();
    for (const auto& w : u->worlds) w->transcript.clear();
  }
  // Only present avatars point at their visitor's record.
  std::erase_if(visitors, [](const std::unique_ptr<Visitor>& v) { return v->world == nullptr; });
  visitorsBySession.clear();
  for (const auto& v : visitors) {
    v->inbox.clear();
    visitorsBySession[v->session].push_back(v.get());
  }
}

Visitor& Platform::AddVisitor(std::unique_ptr<Visitor> visitor) {
  Visitor& added = *visitor;
  visitors.push_back(std::move(visitor));
  visitorsBySession[added.session].push_back(&added);
  return added;
}

bool Platform::TakeFault(const std::string& call, int instance, int& rc) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->call == call && (it->instance == 0 || it->instance == instance)) {
      rc = it->rc;
      faults.erase(it);
      return true;
    }
  }
  return false;
}

bool Platform::Queue(int instance, bool callback, int number, int rc, SharedAttrs attrs, bool worldScoped) {
  for (auto it = drops.begin(); it != drops.end(); ++it) {
    if (it->callback == callback && it->number == number &&
        (it->instance == 0 || it->instance == instance)) {
      drops.erase(it);
      return false;
    }
  }
  Delivery d;
  d.seq = nextSeq++;
  d.instance = instance;
  d.callback = callback;
  d.number = number;
  d.rc = rc;
  d.attrs = std::move(attrs);
  d.worldScoped = worldScoped;
  auto delay = delays.empty() ? delays.end() : delays.find({callback, number});
  if (delay != delays.end() && delay->second > 0) {
    d.timed = true;
    d.dueMs = qv::CurrentClock().TickMs() + delay->second;
  }
  queue.push_back(std::move(d));
  return true;
}

int Platform::Answer(Instance& inst, int callback, int rc, AttrMap attrs) {
  if (callbacks.Get(callback) != nullptr) {
    Queue(inst.id, true, callback, rc, std::move(attrs), false);
    return 0;
  }
  inst.results = std::move(attrs);
  return rc;
}

void Platform::Purge(int instance, bool worldScopedOnly) {
  if (Instance* inst = FindInstance(instance)) {
    inst->queryRunning = false;
    inst->cellScanRunning = false;
  }
  queue.erase_if([&](const Delivery& d) {
    return d.instance == instance && (d.worldScoped || !worldScopedOnly);
  });
}

void Platform::Deliver() {
  if (delivering) {
    Violation("aw_wait called inside an event or callback handler");
    return;
  }
  // Only what was queued before this call and is due; what the handlers cause
  // waits for the next one. A held-back delivery lets later ones pass.
  const std::uint64_t last = nextSeq - 1;
  const std::int64_t now = qv::CurrentClock().TickMs();
  auto ready = [last, now](const Delivery& d) {
    return d.seq <= last && (!d.timed || d.dueMs <= now);
  };
  struct Restore {
    Platform& p;
    int before;
    ~Restore() {
      p.delivering = false;
      p.current = p.FindInstance(before) ? before : 0;
    }
  } restore{*this, current};
  delivering = true;

  while (initialized) {
    // The queue is in the order of queueing: past `last`, nothing is ready.
    std::size_t next = 0;
    while (next < queue.size() && queue[next].seq <= last && !ready(queue[next])) ++next;
    if (next == queue.size() || queue[next].seq > last) break;
    Delivery d = std::move(queue[next]);
    if (next == 0)
      queue.pop_front();
    else
      queue.erase(next);
    // The next deliveries' attributes are rarely in the cache by their turn
    // (queued long before, read by each instance of a world in a row): the
    // one after next has its map asked for, the next one its entries.
    if (queue.size() > 1 && queue[1].attrs) __builtin_prefetch(queue[1].attrs.get());
    if (!queue.empty() && queue.front().attrs && !(queue.front().attrs == d.attrs)) queue.front().attrs->Warm();
    Instance* inst = FindInstance(d.instance);
    if (inst == nullptr) continue;
    // The answer ends the request, handled or not.
    if (d.callback && d.number == AW_CALLBACK_QUERY) inst->queryRunning = false;
    if (d.callback && d.number == AW_CALLBACK_CELL_RESULT) inst->cellScanRunning = false;

    const AW_EVENT_HANDLER event = d.callback ? nullptr : events.Get(d.number);
    const AW_CALLBACK_HANDLER callback = d.callback ? callbacks.Get(d.number) : nullptr;
    const bool handled = event != nullptr || callback != nullptr;
    LogDelivery(DeliveryRecord{d.instance, d.number, d.rc, d.callback, handled});
    if (!handled) continue;

    current = d.instance;
    handling = &d;
    struct Detach {
      Platform& p;
      ~Detach() { p.handling = nullptr; }
    } detach{*this};
    if (callback != nullptr) {
      callback(d.rc);
    } else {
      event();
    }
  }
}

void Platform::OtherThread(const char* name) {
  Violation(std::string(name) + " called from a thread other than the one of aw_init");
}

Call::Call(const char* name, std::string args, bool logged)
    : platform_(CurrentPlatform()), logged_(logged) {
  record_.name = name;
  record_.args = std::move(args);
  record_.instance = platform_.current;
  platform_.CheckCallingThread(name);
}

Instance* Call::Target() {
  Instance* inst = platform_.Current();
  if (inst != nullptr) inst->results.clear();
  return inst;
}

Value Call::Take(Instance& inst, int attr, AttrType type) {
  auto it = inst.set.find(attr);
  Value v = it != inst.set.end() ? it->second : Value::Default(type);
  Took(attr, v);
  return v;
}

int Call::Done(int rc) {
  record_.rc = rc;
  if (logged_) platform_.LogCall(std::move(record_));
  return rc;
}

int NotAvailable(const char* name) {
  Call call(name);
  if (!call.Up()) return call.Done(AW_RC_NOT_INITIALIZED);
  call.platform().Violation(std::string(name) + " is not available in the simulated universe yet");
  return call.Done(AW_RC_NOT_AVAILABLE);
}

}  // namespace sim
