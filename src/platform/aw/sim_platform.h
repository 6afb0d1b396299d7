// The simulated universe behind the aw_ calls: one process-wide Platform
// holding universes, worlds, citizens, SDK instances and the queue of events
// and callbacks that aw_wait delivers. The aw_*.cpp files answer the calls on
// it; sim::Driver sets it up and observes it.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cache_warm.h"
#include "core/clock.h"
#include "platform/aw/aw.h"
#include "platform/aw/sim_attributes.h"
#include "platform/aw/sim_objects.h"
#include "platform/aw/sim_ring.h"
#include "platform/aw/sim_terrain.h"

namespace sim {

struct Visitor;

struct Citizen {
  int number = 0;
  std::string name;
  std::string privilegePassword;
  bool enabled = true;
  bool expired = false;
  int botLimit = 0;  // logged-in bots at once; 0 = no limit
  std::string url;
  // Passed through in citizen answers without meaning here (37, 38, 39).
  int value = 0;
  bool flag = false;
  std::string text;
};

// Someone present in a world: a bot instance's avatar or a visitor.
struct Avatar {
  int session = 0;
  std::string name;  // as others see it: "[bot]", "\"tourist\"" or a citizen name
  int citizen = 0;
  int privilege = 0;
  int instance = 0;  // the SDK instance behind it; 0 for a visitor
  Visitor* visitor = nullptr;  // the driver's record of a visitor
  std::int32_t address = 0;    // IPv4 in network byte order, as attribute 197 gives it
  int browserBuild = 0;
  int x = 0, y = 0, z = 0, yaw = 0, tilt = 0;
  int type = 0, gesture = 0, state = 0;
  bool visible = false;  // a bot becomes visible at its first state change
};

// One entry of a world's ejection list.
struct Ejection {
  int type = 0;               // 0 = the address is an IPv4 address; 1 and 2 = a citizen number
  std::int32_t address = 0;   // network byte order for type 0
  std::int32_t creation = 0;  // unix seconds
  std::int32_t expiry = 0;    // unix seconds
  std::string comment;
};

enum class TranscriptKind { Enter, Leave, Say, Broadcast, Whisper, Console, Url, Eject };

// One happening in a world: who did it, to whom, what and when.
struct TranscriptEntry {
  std::uint64_t seq = 0;   // order of happening across all worlds
  TranscriptKind kind = TranscriptKind::Say;
  qv::TDateTime time = 0;  // UTC
  std::string actor;       // the name as others see it
  int actorSession = 0;
  std::string target;      // whisper, console, URL and eject targets; empty otherwise
  int targetSession = 0;   // 0 also for a console message to everyone
  std::string text;        // what was said or sent (the URL for URLs)
};

struct World {
  std::string name;
  bool running = true;
  AttrMap attrs;  // every world attribute except the name and the capabilities
  std::vector<int> caretakers;
  std::vector<Avatar> avatars;  // in order of arrival; one per session
  // The instances Entered here, in instance order: whom its events go to.
  // Kept by Platform::Link.
  std::vector<int> entered;
  std::vector<Ejection> ejections;
  std::deque<TranscriptEntry> transcript;  // the oldest are dropped beyond a limit
  ObjectStore objects;
  TerrainStore terrain;

  bool IsCaretaker(int citizen) const;
  // The right list of attribute `right` names the citizen, or holds a "*".
  bool HasRight(int right, int citizen) const;
  // Capability attribute (54, 56, 66, 68, 74, 158) for a citizen.
  bool Capability(int attr, int citizen) const;
  Avatar* FindAvatar(int session);
  void RemoveAvatar(int session);
  // An ejection still running at `now` (unix seconds) keeps out this address or citizen.
  bool IsEjected(std::int32_t address, int citizen, std::int32_t now) const;

 private:
  // Where each avatar stood when the list was last indexed. A look-up reads
  // one slot and the avatar it names, instead of every avatar before it (a
  // bot's own comes after the crowd); a slot that no longer names its
  // session's avatar sends the look-up to the list, which is the truth.
  struct AvatarSlot {
    int session = 0;  // 0 = empty (no avatar has session 0)
    std::uint32_t index = 0;
  };
  std::vector<AvatarSlot> avatarIndex_;
  void IndexAvatars();
};

// A botgram as the universe received it; botgrams are recorded, never delivered.
struct Botgram {
  qv::TDateTime time = 0;  // UTC
  int fromCitizen = 0;     // the sender's login owner
  std::string fromName;    // the sender's login name
  int to = 0;              // the recipient citizen
  int type = 0;
  std::string text;
};

struct Universe {
  std::string name;
  std::string host;
  int port = 0;
  AttrMap attrs;
  std::map<int, Citizen> citizens;
  std::vector<std::unique_ptr<World>> worlds;  // never removed, so pointers stay valid
  bool timeKnown = true;
  std::int64_t timeOffsetSeconds = 0;
  int nextSession = 1;
  std::vector<Botgram> botgrams;

  World* FindWorld(const std::string& name) const;  // ignoring case
  // A fresh session number: never 0 and never the suspended marker.
  int NewSession();
  // Attribute 18: the universe clock in unix seconds, 0 when unknown.
  std::int32_t UniverseTime() const;
};

// Where an instance stands towards a world.
enum class WorldLink {
  None,     // not in a world
  Entered,  // in `world`, receiving its events
  Lost,     // disconnected from `world` until aw_exit or a new entry
};

struct Delivery;

struct Instance {
  // What every delivery asks (aw_session) comes first, in one cache line: a
  // crew's instances are read once for each event each bot hears.
  int id = 0;
  bool loggedIn = false;
  bool suspended = false;      // Lost with a suspending reason; set by Platform::Link
  bool globalMode = false;
  WorldLink link = WorldLink::None;  // set by Platform::Link
  int session = 0;  // the login session
  int citizen = 0;  // the login owner, whose rights the bot uses
  Universe* universe = nullptr;
  World* world = nullptr;      // set while Entered or Lost
  World* lastWorld = nullptr;  // the world whose attributes the instance mirrors
  // Every request empties it first; placed here, an empty one is seen from
  // the line above (a bot saying a line touches nothing else of its record).
  AttrMap results;             // attributes the last request answered with
  std::string loginName;
  std::string application;
  AttrMap set;                 // attributes set by the caller for its next requests
  std::size_t worldListCursor = 0;
  std::size_t userListCursor = 0;
  // A property query (a cell-scan block) whose answer, callback 7 (22), has
  // not been delivered yet. Only one of either runs at a time.
  bool queryRunning = false;
  bool cellScanRunning = false;

  // What aw_session reports.
  int Session() const;
};

// The attributes of a delivery, one map for all the instances one send
// reaches. The library is used from one thread, so the count is a plain one:
// no atomic traffic for each delivery made. A block whose last holder lets go
// is emptied and kept for the next send (up to a bound, per thread): the
// block a hearer read last is the one written next, still cached, instead of
// fresh heap for every line said.
//
// A few values (an avatar's movement, a line said) are kept packed in one
// cache line, the texts one after another in one string on the next, so a
// send takes a line or two (and a long text's own) instead of a dozen: every
// bot of the world reads it, and a move's reader rarely needs the name. The map is made from them only when
// someone asks for it; the readers of a delivery go through Find.
class SharedAttrs {
 public:
  // A value as a reader finds it: the text (and data) only for those
  // types, valid while the attributes are held and not edited.
  struct Found {
    std::int32_t i = 0;
    float f = 0;
    std::string_view s;
  };

  SharedAttrs() = default;
  // Packed when the values allow, else the map kept as it is.
  explicit SharedAttrs(AttrMap attrs);
  SharedAttrs(const SharedAttrs& other) : block_(other.block_) {
    if (block_ != nullptr) ++block_->refs;
  }
  SharedAttrs(SharedAttrs&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedAttrs& operator=(SharedAttrs other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedAttrs() {
    if (block_ != nullptr && --block_->refs == 0) GiveBack(block_);
  }

  // An empty map of its own, to be filled through Edit before it is shared.
  static SharedAttrs Fresh() {
    SharedAttrs made;
    made.block_ = TakeBlock();
    return made;
  }
  // The same values as `attrs`, which stays as it is (a filler's scratch map).
  static SharedAttrs Copy(const AttrMap& attrs);
  // The map of a Fresh handle, for its maker before any copy is made.
  AttrMap& Edit() {
    MakeMap();
    block_->form = Form::Map;
    return block_->map;
  }

  // The value of `number`; false when the attributes do not carry it.
  bool Find(int number, Found& found) const {
    const Block& b = *block_;
    if (b.form == Form::Map) return FindInMap(number, found);
    std::size_t k = 0;
    if (b.layout != 0) {
      // Values filled by a layout are in its order: the slot is the place.
      if (number < 0 || number >= kMarkedAttrNumbers) return false;
      k = PackedLayout(b.layout)->Slot(number);
      if (k == AttrLayout::kNone) return false;
    } else {
      const int offset = number - b.base;
      if (offset < 0 || offset > 0xFF) return false;
      k = SlotOf(b, static_cast<std::uint8_t>(offset));
      if (k >= b.count) return false;
    }
    const AttrType type = TypeOf(b, k);
    const std::int32_t bits = b.bits[k];
    found.i = type == AttrType::Int || type == AttrType::Bool ? bits : 0;
    found.f = type == AttrType::Float ? std::bit_cast<float>(bits) : 0.0f;
    found.s = IsText(type) ? std::string_view(b.texts).substr(TextStart(bits), TextSize(bits)) : std::string_view();
    return true;
  }

  // The map, made from the packed values on the first ask.
  const AttrMap* get() const {
    if (block_ == nullptr) return nullptr;
    MakeMap();
    return &block_->map;
  }
  const AttrMap& operator*() const { return *get(); }
  const AttrMap* operator->() const { return get(); }
  explicit operator bool() const { return block_ != nullptr; }
  // Asks for the values' line and the texts' line, for a delivery further
  // on. Inline: out of line, a call made of hints alone is dropped as pure.
  void WarmForDelivery() const {
    if (block_ != nullptr) qv::WarmBytes(block_, offsetof(Block, texts) + sizeof(Block::texts));
  }
  bool operator==(const SharedAttrs& other) const { return block_ == other.block_; }
  // The deliveries holding this map.
  std::size_t holders() const { return block_ != nullptr ? block_->refs : 0; }
  // Whether the values are kept packed (what a send of them touches).
  bool packed() const { return block_ != nullptr && block_->form != Form::Map; }
  // Emptied blocks kept on this thread for the next sends, at most kSpareLimit:
  // more than a crowded round lets go.
  static constexpr std::size_t kSpareLimit = 4096;
  static std::size_t Spares();

 private:
  static constexpr std::size_t kPackedValues = 10;  // an avatar's change
  // A text's place in the texts: its start and size, each in 16 bits.
  static constexpr std::size_t kPackedTextBytes = 0xFFFF;

  static bool IsText(AttrType type) { return type == AttrType::String || type == AttrType::Data; }
  static std::size_t TextStart(std::int32_t bits) { return static_cast<std::uint32_t>(bits) >> 16; }
  static std::size_t TextSize(std::int32_t bits) { return static_cast<std::uint32_t>(bits) & 0xFFFF; }

  enum class Form : std::uint8_t {
    Map,     // the map holds the values
    Packed,  // the entries hold them; the map is empty
    Both,    // the entries hold them and the map was made from them
  };
  // The packed values fill the first cache line: each number as its
  // distance from the first, its type in half a byte, its value in four
  // bytes (an integer, a float's bits or its text's place). The texts are
  // on the second line, the map after them.
  struct alignas(64) Block {
    std::uint32_t refs = 1;
    std::uint8_t count = 0;  // packed values
    Form form = Form::Map;
    std::int16_t base = 0;   // the first value's number
    std::uint8_t offsets[kPackedValues] = {};
    std::uint8_t types[(kPackedValues + 1) / 2] = {};  // two AttrTypes a byte, the first in the low half
    std::uint8_t layout = 0;  // the values' layout by its PackedLayout number; 0 = none
    union {
      std::int32_t bits[kPackedValues];
      Block* nextSpare = nullptr;  // while kept for reuse, when no value is
    };
    std::string texts;  // every text of the values, one after another
    AttrMap map;
  };
  // The first value with that offset, or an index past the count. Every
  // attribute a bot reads of a delivery asks, so the offsets are compared
  // eight at a time, not one by one.
  static std::size_t SlotOf(const Block& b, std::uint8_t offset) {
    static_assert(kPackedValues <= 16);
    std::uint64_t words[2] = {0, 0};
    std::memcpy(words, b.offsets, sizeof b.offsets);
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    for (std::size_t w = 0; w < 2; ++w) {
      const std::uint64_t x = words[w] ^ (kOnes * offset);
      // The lowest byte flagged is a byte equal to the offset (a borrow only
      // flags bytes above one); those past the count are unused.
      const std::uint64_t equal = (x - kOnes) & ~x & kHighs;
      if (equal != 0) return w * 8 + static_cast<std::size_t>(std::countr_zero(equal)) / 8;
    }
    return kPackedValues;
  }
  // Layouts of packed values are numbered from 1, at most kPackedLayoutCount
  // - 1 of them: those of the events sent over and over (more pack without).
  static constexpr std::size_t kPackedLayoutCount = 16;
  static const AttrLayout* PackedLayout(std::uint8_t number) {
    return packedLayouts_[number].load(std::memory_order_acquire);
  }
  // Filled once a layout, from any thread whose platform packs one: a block
  // packed on one thread reads the same numbers on another.
  static inline std::atomic<const AttrLayout*> packedLayouts_[kPackedLayoutCount] = {};
  // The layout's PackedLayout number, taken on its first use; 0 when all
  // are taken.
  static std::uint8_t PackedLayoutNumber(const AttrLayout& layout);
  static AttrType TypeOf(const Block& b, std::size_t k) {
    return static_cast<AttrType>((b.types[k / 2] >> (k % 2 * 4)) & 0xF);
  }
  struct SpareList;
  // nullptr once the thread's list is gone.
  static SpareList* ThreadSpares();
  // A kept block when there is one (the last given back), else a new one;
  // one holder, an empty map.
  static Block* TakeBlock();
  static void GiveBack(Block* block);
  // Packs the values into the block's entries: false (and the block left as
  // it was) when they do not fit.
  static bool Pack(Block& block, const AttrMap& attrs);
  // The map made from the entries, when they hold the values.
  void MakeMap() const;
  bool FindInMap(int number, Found& found) const;

  Block* block_ = nullptr;
};

// An emptied map of this thread for filling the values of one send before
// they are packed: its room is kept from send to send.
AttrMap& ScratchAttrs();

// One delivery as its handler's reads see it.
struct Delivery {
  SharedAttrs attrs;
  int instance = 0;
  int number = 0;
  int rc = 0;
  bool callback = false;
};

// A queued send: one event or callback with its attributes, for one
// instance or, in turn, several (a world's event goes to each of its
// instances in instance order). Packed into one cache line: a round's queue
// holds thousands of sends, each read once.
struct QueuedSend {
  // More instances take several sends in a row.
  static constexpr std::size_t kInstances = 10;

  SharedAttrs attrs;
  std::int64_t dueMs = 0;
  int rc = 0;
  std::int16_t number = 0;  // event and callback numbers are small
  std::uint8_t count = 0;   // instances still to receive it
  bool callback : 1 = false;
  bool worldScoped : 1 = false;  // dropped when an instance leaves its world
  bool timed : 1 = false;        // held back until the clock's tick count reaches dueMs
  bool later : 1 = false;        // queued while delivering: waits for the next aw_wait
  int instances[kInstances] = {};  // in the order they receive it
};
static_assert(sizeof(QueuedSend) == 64);

// What a visitor received, as a bot would have heard it.
enum class InboxKind { Whisper, Console, Url, Teleport, Click, Eject, AvatarSet };

struct InboxEntry {
  InboxKind kind = InboxKind::Whisper;
  qv::TDateTime time = 0;  // UTC
  int fromSession = 0;
  std::string from;        // the sender's name as others see it
  std::string text;        // the whispered or console text, the URL, the teleport world
  AttrMap attrs;           // the rest, under the numbers of the event a bot would get
};

// An avatar the driver moves: it has no SDK instance, and what is sent to it
// lands in its inbox. The record outlives the visit.
struct Visitor {
  Universe* universe = nullptr;
  World* world = nullptr;  // nullptr once it has left
  int session = 0;
  std::string name;
  std::vector<InboxEntry> inbox;
};

struct CallRecord {
  std::string name;
  int instance = 0;  // the current instance when called
  int rc = 0;
  std::string args;  // the call's own arguments as text
  AttrMap attrs;     // the attributes the request took
};

// A call as the log keeps it: most requests take no attributes, and a map
// is larger than the rest of the record (every line a bot says logs one).
struct LoggedCall {
  std::string name;
  std::string args;
  int instance = 0;
  int rc = 0;
  std::unique_ptr<AttrMap> attrs;  // nullptr when the request took none

  explicit LoggedCall(CallRecord record);
  CallRecord Record() const;
};

struct DeliveryRecord {
  int instance = 0;
  int number = 0;
  int rc = 0;
  bool callback = false;
  bool handled = false;  // a handler was installed
};

// The most recent deliveries, oldest first, at most a limit of them. Every
// delivery writes one record, so only its instance is kept for each: what
// it was (number, reason, kind, handled) is kept once for a run of
// deliveries alike, as a world's event to each of its instances is.
class DeliveryLog {
 public:
  using const_iterator = IndexIterator<DeliveryLog, DeliveryRecord>;
  using iterator = const_iterator;
  using value_type = DeliveryRecord;

  explicit DeliveryLog(std::size_t limit) : instances_(limit) {}

  std::size_t size() const { return instances_.size(); }
  bool empty() const { return instances_.empty(); }
  DeliveryRecord operator[](std::size_t i) const;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  // By value: the record is made just before, field by field, and one
  // read of it whole from memory would wait for every write before it.
  void Add(DeliveryRecord record);
  void clear();

 private:
  // Deliveries alike from `first` (a place in the whole sequence) up to
  // the next run's first.
  struct Run {
    std::uint64_t first = 0;
    int number = 0;
    int rc = 0;
    bool callback = false;
    bool handled = false;
  };
  static constexpr std::size_t kAhead = 256 / sizeof(int);
  // The place in the whole sequence of the record at index i.
  std::uint64_t Serial(std::size_t i) const { return added_ - instances_.size() + i; }

  Ring<int> instances_;
  std::deque<Run> runs_;  // in order; the first one's start may be gone
  std::uint64_t added_ = 0;
};

// An injected failure for the next matching call.
struct Fault {
  std::string call;
  int rc = 0;
  int instance = 0;  // 0 = any instance
};

// The next matching delivery is never made.
struct Drop {
  bool callback = false;
  int number = 0;
  int instance = 0;  // 0 = any instance
};

// Handlers by event or callback number: the numbers are small, and every
// delivery looks its handler up.
template <typename Handler>
class HandlerTable {
 public:
  Handler Get(int number) const {
    return number >= 0 && static_cast<std::size_t>(number) < slots_.size() ? slots_[static_cast<std::size_t>(number)]
                                                                           : nullptr;
  }
  void Set(int number, Handler handler) {
    if (number < 0) return;
    const auto slot = static_cast<std::size_t>(number);
    if (slots_.size() <= slot) slots_.resize(slot + 1, nullptr);
    slots_[slot] = handler;
  }
  void Clear() { slots_.clear(); }

 private:
  std::vector<Handler> slots_;
};

// The calling thread, asked of the system once per thread: every call and
// attribute read compares it, and a read then calls nothing on its way.
inline std::thread::id ThisThread() {
  thread_local const std::thread::id self = std::this_thread::get_id();
  return self;
}

// What every call and attribute read checks comes first, in one cache line.
class alignas(64) Platform {
 public:
  Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // ---- library state
  bool initialized = false;
  bool strict = true;  // violations are recorded
  bool delivering = false;
  int current = 0;
  std::thread::id thread;
  // The delivery being handled (for its instance only); nullptr between them.
  const Delivery* handling = nullptr;
  std::vector<Instance*> instanceById;  // the instances indexed: every attribute read finds its instance
  // What aw_session answers for each instance by id (0 for none): every bot
  // asks every tick, and a short list of numbers is read instead of every
  // bot's record. Kept by KeepSession wherever what it follows changes.
  std::vector<int> sessionById;
  HandlerTable<AW_EVENT_HANDLER> events;
  HandlerTable<AW_CALLBACK_HANDLER> callbacks;
  Ring<QueuedSend> queue;
  std::uint64_t nextNote = 1;  // transcript order
  int build = 0;
  std::map<int, std::unique_ptr<Instance>> instances;  // changed only by AddInstance and DestroyInstance
  int nextInstance = 1;
  // A world or universe attribute as the last read found it.
  Value mirrored;

  // ---- the simulated universes
  std::vector<std::unique_ptr<Universe>> universes;  // the first is the default
  std::size_t worldListPageSize = 0;                 // 0 = every world at once
  std::size_t userListPageSize = 0;                  // users per user-list answer; 0 = all at once
  int queryRoundSectors = 0;                         // sectors listed per query answer; 0 = all
  std::vector<Fault> faults;
  std::vector<Drop> drops;
  std::map<std::pair<bool, int>, std::int64_t> delays;  // (callback?, number) -> ms
  std::vector<std::unique_ptr<Visitor>> visitors;      // never removed, so pointers stay valid
  // The same by session, in arrival order: a driver moving many visitors
  // finds each without a scan. Kept by AddVisitor and ForgetRecords.
  std::unordered_map<int, std::vector<Visitor*>> visitorsBySession;

  // ---- observation
  std::deque<LoggedCall> calls;  // the most recent ones
  DeliveryLog deliveries;
  std::vector<std::string> violations;
  std::size_t violationCount = 0;

  // ---- text buffers of aw_string and aw_data
  std::string stringBuffers[2];
  int stringTurn = 0;
  std::string dataBuffers[2];
  int dataTurn = 0;

  Instance* FindInstance(int id) const {
    return id > 0 && static_cast<std::size_t>(id) < instanceById.size() ? instanceById[static_cast<std::size_t>(id)]
                                                                        : nullptr;
  }
  Instance& AddInstance(std::unique_ptr<Instance> inst);
  Instance* Current() const { return FindInstance(current); }
  // The instance's aw_session answer; 0 for no instance.
  int SessionOf(int id) const {
    return id > 0 && static_cast<std::size_t>(id) < sessionById.size() ? sessionById[static_cast<std::size_t>(id)] : 0;
  }
  // Notes the instance's aw_session answer after its login or its link changed.
  void KeepSession(const Instance& inst);
  Universe* FindUniverse(const std::string& host, int port) const;
  Universe* UniverseByName(const std::string& name) const;
  Visitor& AddVisitor(std::unique_ptr<Visitor> visitor);

  // Records a contract violation (strict mode).
  void Violation(const std::string& text);
  // A violation when an initialized library is called from another thread than aw_init's.
  void CheckCallingThread(const char* name) {
    if (initialized && ThisThread() != thread) OtherThread(name);
  }
  void LogCall(CallRecord record);
  // True (and the rule is used up) when a fault is pending for the call.
  bool TakeFault(const std::string& call, int instance, int& rc);
  void LogDelivery(DeliveryRecord record);
  // Empties the records kept only for observation (calls, deliveries,
  // transcripts, botgrams) and forgets the visitors who have left, so a long
  // run holds only the universe itself.
  void ForgetRecords();

  // ---- deliveries (a pending drop swallows one; a delay for the kind holds it back)
  // False when a pending drop swallowed the delivery.
  bool Queue(int instance, bool callback, int number, int rc, SharedAttrs attrs, bool worldScoped);
  // An empty map is not kept: a read finds nothing in it either way.
  bool Queue(int instance, bool callback, int number, int rc, AttrMap attrs, bool worldScoped) {
    return Queue(instance, callback, number, rc, attrs.empty() ? SharedAttrs() : SharedAttrs(std::move(attrs)),
                 worldScoped);
  }
  void QueueEvent(int instance, int event, AttrMap attrs, bool worldScoped) {
    Queue(instance, false, event, 0, std::move(attrs), worldScoped);
  }
  // The outcome of a request answered by `callback`: queued when the callback is
  // installed (the call then returns 0), otherwise kept as the request's results
  // and returned as its result.
  int Answer(Instance& inst, int callback, int rc, AttrMap attrs = {});
  // Also forgets the instance's running query and cell scan, whose answers go with it.
  void Purge(int instance, bool worldScopedOnly);
  // Runs the deliveries queued before this call (aw_wait).
  void Deliver();

  // ---- worlds and avatars
  // Instances in `world` receiving its events, in instance order.
  std::vector<Instance*> InstancesIn(const World& world) const;
  // The same into a list given.
  void CollectInstancesIn(const World& world, std::vector<Instance*>& result) const;
  void SendToWorld(const World& world, int exceptInstance, int event, AttrMap attrs);
  void SendToWorld(const World& world, int exceptInstance, int event, SharedAttrs attrs);
  // Event 11 to everyone in the world (after any change of its attributes).
  void AnnounceWorld(const World& world);
  // Event 9 to every instance logged in to the universe.
  void AnnounceUniverse(const Universe& universe);
  // Attributes of an avatar event: 0 (add), 1 (change) or 2 (delete); the
  // Fill form writes them into an empty map given, the Shared one into a
  // block of their own for a send to a world.
  static AttrMap AvatarAttrs(const Avatar& avatar, int event);
  static void FillAvatarAttrs(AttrMap& a, const Avatar& avatar, int event);
  static SharedAttrs SharedAvatarAttrs(const Avatar& avatar, int event);
  // Sets how the instance stands towards `world` (nullptr with None) and
  // whether it is suspended, and keeps the worlds' lists of entered
  // instances and its session answer.
  void Link(Instance& inst, WorldLink link, World* world, bool suspended);
  // The instance leaves its world (or forgets the one it lost).
  void LeaveWorld(Instance& inst);
  // The world connection breaks with a reason: event 13 to the instance.
  void LoseWorld(Instance& inst, int reason);
  void DestroyInstance(int id);

  // ---- people and messages
  // Hands something meant for one avatar to its instance as `event`, or to
  // the visitor's inbox as `entry`.
  void SendToAvatar(const Avatar& target, int event, AttrMap attrs, InboxEntry entry);
  // Adds a line to the world's transcript, stamped with the clock.
  void Note(World& world, TranscriptKind kind, const Avatar& actor, const Avatar* target,
            std::string text);
  // A visitor or an instance's avatar arrives where others see it: event 0 to
  // the world's instances (but the avatar's own) and an ENTER line.
  void ShowArrival(World& world, const Avatar& avatar);
  // A visitor leaves the world: event 2 to the world's instances and a LEAVE line.
  void RemoveVisitor(World& world, int session);
  // `ejector` puts the avatar of `session` out of the world for `seconds` and
  // records an ejection of its address. A bot's instance loses the world with 466.
  void Eject(World& world, const Avatar& ejector, int session, int seconds);
  // Chat event attributes: type 0 said, 1 broadcast, 2 whispered; Fill and
  // Shared as for the avatar events.
  static AttrMap ChatAttrs(const Avatar& speaker, int type, const std::string& text);
  static void FillChatAttrs(AttrMap& a, const Avatar& speaker, int type, const std::string& text);
  static SharedAttrs SharedChatAttrs(const Avatar& speaker, int type, const std::string& text);

  // ---- attribute values as an instance sees them
  Value MirroredValue(const Instance* inst, const AttrInfo& info) const;

 private:
  void OtherThread(const char* name);
  // True (and the drop is used up) when a pending drop swallows the delivery.
  bool TakeDrop(bool callback, int number, int instance);
  // A send at the back of the queue, for no instance yet, held back by any
  // delay set for its kind.
  QueuedSend& Open(bool callback, int number, int rc, SharedAttrs attrs, bool worldScoped);
};

namespace detail {
extern Platform* installedPlatform;
Platform& DefaultPlatform();
}  // namespace detail

// The installed platform, or a process default one.
inline Platform& CurrentPlatform() {
  return detail::installedPlatform != nullptr ? *detail::installedPlatform : detail::DefaultPlatform();
}
// Installs a platform (not owned); returns the previous one (nullptr = the default).
Platform* SetCurrentPlatform(Platform* platform);

bool IsSuspendingReason(int reason);
// The clock as unix seconds.
std::int32_t UnixNow();
// The address a bot's instance connects from: 10.0.x.y after its number.
std::int32_t InstanceAddress(int instance);
// Why an instance cannot act in its world now: 0 when it is in it.
int WorldRefusal(const Instance& inst);
Value DefaultWorldValue(int attr);
void FillWorldDefaults(World& world);
void FillUniverseDefaults(Universe& universe);

// One aw_ call: checks that the library is up and on its thread, and logs the
// outcome of the requests.
class Call {
 public:
  Call(const char* name, std::string args = {}, bool logged = true);
  bool Up() const { return platform_.initialized; }
  Platform& platform() { return platform_; }
  // The current instance; a new request clears its previous results.
  Instance* Target();
  void Took(int attr, const Value& value) { record_.attrs[attr] = value; }
  // A request attribute set on the instance, or the type's empty value.
  Value Take(Instance& inst, int attr, AttrType type);
  int Done(int rc);

 private:
  Platform& platform_;
  CallRecord record_;
  bool logged_;
};

// The checks every call makes, for one that only reads the library's state
// (no request, no call record): the platform when it is up, else nullptr.
// A crew makes such reads for every event each bot hears.
inline Platform* UpForRead(const char* name) {
  Platform& p = CurrentPlatform();
  if (!p.initialized) return nullptr;
  p.CheckCallingThread(name);
  return &p;
}

// The answer of a call the stand-in does not simulate yet.
int NotAvailable(const char* name);

}  // namespace sim
