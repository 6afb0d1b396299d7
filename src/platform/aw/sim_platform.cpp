#include "platform/aw/sim_platform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/clock.h"
#include "core/text.h"

namespace sim {

namespace {

// The call and delivery logs keep this many of the most recent entries.
constexpr std::size_t kCallLogLimit = 100000;
constexpr std::size_t kDeliveryLogLimit = 100000;
// Violations beyond this many are counted but not kept (a long demo run).
constexpr std::size_t kViolationLimit = 10000;

// Set once the thread's spare blocks are freed: what is let go after that
// (a platform destroyed at exit) is freed at once.
thread_local constinit bool sparesClosed = false;

// Only values a packed entry gives back exactly: the field of the value's
// type set, the others empty.
bool Packable(const Value& v) {
  const bool noReal = v.f == 0.0f && !std::signbit(v.f);
  switch (v.type) {
    case AttrType::Int:
    case AttrType::Bool: return noReal && v.s.empty();
    case AttrType::Float: return v.i == 0 && v.s.empty();
    case AttrType::String:
    case AttrType::Data: return v.i == 0 && noReal;
  }
  return false;
}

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
  // value of this send can reach the next one. The texts keep their room
  // for the next send; without entries nothing reads them. A map never made
  // is not touched.
  if (block->form != Form::Packed) block->map.clear();
  block->count = 0;
  block->form = Form::Map;
  block->nextSpare = spares->head;
  spares->head = block;
  ++spares->count;
}

SharedAttrs::SharedAttrs(AttrMap attrs) : block_(TakeBlock()) {
  if (!Pack(*block_, attrs)) block_->map = std::move(attrs);
}

SharedAttrs SharedAttrs::Copy(const AttrMap& attrs) {
  SharedAttrs made;
  made.block_ = TakeBlock();
  if (!Pack(*made.block_, attrs)) made.block_->map = attrs;
  return made;
}

bool SharedAttrs::Pack(Block& block, const AttrMap& attrs) {
  // The packed values are a reader's one line; the texts start the next.
  static_assert(offsetof(Block, texts) == 64);
  if (attrs.size() > kPackedValues) return false;
  std::size_t textBytes = 0;
  for (const auto& [number, v] : attrs) {
    if (number < INT16_MIN || number > INT16_MAX || !Packable(v)) return false;
    if (IsText(v.type) && (textBytes += v.s.size()) > kPackedTextBytes) return false;
  }
  // In number order: the first and the last are the farthest apart.
  if (!attrs.empty() && (attrs.end() - 1)->first - attrs.begin()->first > 0xFF) return false;
  std::uint8_t count = 0;
  block.base = attrs.empty() ? 0 : static_cast<std::int16_t>(attrs.begin()->first);
  block.texts.clear();
  for (const auto& [number, v] : attrs) {
    const std::size_t k = count++;
    block.offsets[k] = static_cast<std::uint8_t>(number - block.base);
    const auto type = static_cast<std::uint8_t>(v.type);
    block.types[k / 2] = static_cast<std::uint8_t>(k % 2 == 0 ? type : (block.types[k / 2] & 0xF) | type << 4);
    if (IsText(v.type)) {
      block.bits[k] = static_cast<std::int32_t>((block.texts.size() << 16) | v.s.size());
      block.texts.append(v.s);
    } else {
      block.bits[k] = v.type == AttrType::Float ? std::bit_cast<std::int32_t>(v.f) : v.i;
    }
  }
  block.count = count;
  block.layout = attrs.Layout() != nullptr ? PackedLayoutNumber(*attrs.Layout()) : 0;
  block.form = Form::Packed;
  return true;
}

std::uint8_t SharedAttrs::PackedLayoutNumber(const AttrLayout& layout) {
  for (std::size_t n = 1; n < kPackedLayoutCount; ++n) {
    const AttrLayout* held = packedLayouts_[n].load(std::memory_order_acquire);
    if (held == nullptr && packedLayouts_[n].compare_exchange_strong(held, &layout, std::memory_order_acq_rel))
      return static_cast<std::uint8_t>(n);
    if (held == &layout) return static_cast<std::uint8_t>(n);
  }
  return 0;
}

void SharedAttrs::MakeMap() const {
  if (block_->form != Form::Packed) return;
  AttrMap& map = block_->map;
  map.reserve(block_->count);
  for (std::size_t k = 0; k < block_->count; ++k) {
    const std::int32_t bits = block_->bits[k];
    Value v = Value::Default(TypeOf(*block_, k));
    if (IsText(v.type))
      v.s = block_->texts.substr(TextStart(bits), TextSize(bits));
    else if (v.type == AttrType::Float)
      v.f = std::bit_cast<float>(bits);
    else
      v.i = bits;
    map.insert({block_->base + block_->offsets[k], std::move(v)});
  }
  block_->form = Form::Both;
}

bool SharedAttrs::FindInMap(int number, Found& found) const {
  auto it = block_->map.find(number);
  if (it == block_->map.end()) return false;
  found.i = it->second.i;
  found.f = it->second.f;
  found.s = it->second.s;
  return true;
}

AttrMap& ScratchAttrs() {
  thread_local AttrMap scratch;
  scratch.clear();
  return scratch;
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
  KeepSession(added);
  return added;
}

void Platform::KeepSession(const Instance& inst) {
  const auto slot = static_cast<std::size_t>(inst.id);
  if (sessionById.size() <= slot) sessionById.resize(slot + 1, 0);
  sessionById[slot] = inst.Session();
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

LoggedCall::LoggedCall(CallRecord record)
    : name(std::move(record.name)), args(std::move(record.args)), instance(record.instance), rc(record.rc) {
  if (!record.attrs.empty()) attrs = std::make_unique<AttrMap>(std::move(record.attrs));
}

CallRecord LoggedCall::Record() const {
  CallRecord record;
  record.name = name;
  record.instance = instance;
  record.rc = rc;
  record.args = args;
  if (attrs != nullptr) record.attrs = *attrs;
  return record;
}

void Platform::LogCall(CallRecord record) {
  calls.emplace_back(std::move(record));
  while (calls.size() > kCallLogLimit) calls.pop_front();
}

void Platform::LogDelivery(DeliveryRecord record) { deliveries.Add(record); }

DeliveryRecord DeliveryLog::operator[](std::size_t i) const {
  // The last run starting at or before the record's place.
  const std::uint64_t serial = Serial(i);
  auto run = std::upper_bound(runs_.begin(), runs_.end(), serial,
                              [](std::uint64_t place, const Run& r) { return place < r.first; });
  --run;
  return DeliveryRecord{instances_[i], run->number, run->rc, run->callback, run->handled};
}

void DeliveryLog::Add(DeliveryRecord record) {
  if (runs_.empty() || runs_.back().number != record.number || runs_.back().rc != record.rc ||
      runs_.back().callback != record.callback || runs_.back().handled != record.handled) {
    runs_.push_back(Run{added_, record.number, record.rc, record.callback, record.handled});
  }
  // A few lines ahead of its slot the next ones are asked for: a full log
  // writes over its oldest, long gone from the cache.
  instances_.WarmAhead(kAhead);
  instances_.Append() = record.instance;
  ++added_;
  // A run whose every record is gone goes too.
  while (runs_.size() > 1 && runs_[1].first <= Serial(0)) runs_.pop_front();
}

void DeliveryLog::clear() {
  instances_.clear();
  runs_.clear();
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

bool Platform::TakeDrop(bool callback, int number, int instance) {
  for (auto it = drops.begin(); it != drops.end(); ++it) {
    if (it->callback == callback && it->number == number && (it->instance == 0 || it->instance == instance)) {
      drops.erase(it);
      return true;
    }
  }
  return false;
}

QueuedSend& Platform::Open(bool callback, int number, int rc, SharedAttrs attrs, bool worldScoped) {
  QueuedSend& send = queue.Append();
  send.attrs = std::move(attrs);
  send.rc = rc;
  send.number = static_cast<std::int16_t>(number);
  send.callback = callback;
  send.worldScoped = worldScoped;
  send.later = delivering;
  auto delay = delays.empty() ? delays.end() : delays.find({callback, number});
  if (delay != delays.end() && delay->second > 0) {
    send.timed = true;
    send.dueMs = qv::CurrentClock().TickMs() + delay->second;
  }
  return send;
}

bool Platform::Queue(int instance, bool callback, int number, int rc, SharedAttrs attrs, bool worldScoped) {
  if (TakeDrop(callback, number, instance)) return false;
  QueuedSend& send = Open(callback, number, rc, std::move(attrs), worldScoped);
  send.instances[send.count++] = instance;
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
  bool emptied = false;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    QueuedSend& send = queue[i];
    if (worldScopedOnly && !send.worldScoped) continue;
    int* const end = send.instances + send.count;
    int* const kept = std::remove(send.instances, end, instance);
    std::fill(kept, end, 0);
    send.count = static_cast<std::uint8_t>(kept - send.instances);
    emptied = emptied || send.count == 0;
  }
  if (emptied) queue.erase_if([](const QueuedSend& send) { return send.count == 0; });
}

void Platform::Deliver() {
  if (delivering) {
    Violation("aw_wait called inside an event or callback handler");
    return;
  }
  // Only what was queued before this call and is due; what the handlers cause
  // waits for the next one. A held-back send lets later ones pass.
  const std::int64_t now = qv::CurrentClock().TickMs();
  struct Restore {
    Platform& p;
    int before;
    ~Restore() {
      p.delivering = false;
      p.current = p.FindInstance(before) ? before : 0;
      // What the handlers queued is at the back; the next call delivers it.
      for (std::size_t i = p.queue.size(); i > 0 && p.queue[i - 1].later; --i) p.queue[i - 1].later = false;
    }
  } restore{*this, current};
  delivering = true;

  while (initialized) {
    // The queue is in the order of queueing: from the first one queued by a
    // handler on, nothing is ready.
    std::size_t next = 0;
    while (next < queue.size() && !queue[next].later && queue[next].timed && queue[next].dueMs > now) ++next;
    if (next == queue.size() || queue[next].later) break;
    // The first instance's delivery leaves the send; the rest stay queued,
    // where a handler's purge still reaches them.
    QueuedSend& send = queue[next];
    // The next two sends' values were written when they were queued, and a
    // large crew's round has passed over them since: asked for now, while
    // this one reaches every bot of its world, they are cached by their turn.
    for (std::size_t k = next + 1; k < next + 3 && k < queue.size(); ++k) queue[k].attrs.WarmForDelivery();
    Delivery d;
    d.instance = send.instances[0];
    d.number = send.number;
    d.rc = send.rc;
    d.callback = send.callback;
    if (send.count > 1) {
      d.attrs = send.attrs;
      std::copy(send.instances + 1, send.instances + send.count, send.instances);
      send.instances[--send.count] = 0;
    } else {
      d.attrs = std::move(send.attrs);
      if (next == 0)
        queue.pop_front();
      else
        queue.erase(next);
    }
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
