#include "people/avatar_line_text.h"

namespace qv {

// The last block made on this thread, held with a reference of its own so the
// next hearer of the same line finds it (only one: the hearers of a line come
// one after another), and the thread's releases waiting (see ReleaseLater).
struct TqvLineTextLast {
  static constexpr unsigned kWaiting = 8;
  TqvLineText::Block* block = nullptr;
  TqvLineText::Block* waiting[kWaiting] = {};
  unsigned next = 0;
  // Set at the thread's end: a release after it is done at once.
  bool closed = false;
  ~TqvLineTextLast() {
    TqvLineText::ReleaseWaiting();
    TqvLineText::Release(block);
    block = nullptr;
  }
};

namespace {

thread_local TqvLineTextLast g_last;
std::atomic<long> g_liveBlocks{0};

}  // namespace

TqvLineText::Block::Block(const std::string& t) : text(t) { g_liveBlocks.fetch_add(1, std::memory_order_relaxed); }
TqvLineText::Block::~Block() { g_liveBlocks.fetch_sub(1, std::memory_order_relaxed); }

long TqvLineText::LiveBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }

void TqvLineText::ReleaseLater(Block* block) noexcept {
  if (block == nullptr) return;
  TqvLineTextLast& last = g_last;
  if (last.closed) {
    Release(block);
    return;
  }
  __builtin_prefetch(block, 1);
  Block* due = last.waiting[last.next];
  last.waiting[last.next] = block;
  last.next = (last.next + 1) % TqvLineTextLast::kWaiting;
  Release(due);
}

void TqvLineText::ReleaseWaiting() noexcept {
  TqvLineTextLast& last = g_last;
  last.closed = true;
  for (Block*& at : last.waiting) {
    Release(at);
    at = nullptr;
  }
}

TqvLineText::Block* TqvLineText::Acquire(Block* block) noexcept {
  if (block != nullptr) block->refs.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void TqvLineText::Release(Block* block) noexcept {
  if (block != nullptr && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

TqvLineText::TqvLineText(const std::string& text) {
  if (text.empty()) return;
  if (g_last.closed) {
    block_ = new Block(text);
    return;
  }
  Block*& last = g_last.block;
  if (last == nullptr || last->text != text) {
    // Made first, so a failed allocation leaves the last block as it was.
    Block* made = new Block(text);
    Release(last);
    last = made;
  }
  block_ = Acquire(last);
}

TqvLineText::TqvLineText(const TqvLineText& other) noexcept : block_(Acquire(other.block_)) {}

TqvLineText& TqvLineText::operator=(const TqvLineText& other) noexcept {
  Block* old = block_;
  block_ = Acquire(other.block_);
  ReleaseLater(old);
  return *this;
}

TqvLineText& TqvLineText::operator=(TqvLineText&& other) noexcept {
  if (this != &other) {
    ReleaseLater(block_);
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

const std::string& TqvLineText::Text() const {
  static const std::string empty;
  return block_ == nullptr ? empty : block_->text;
}

void TqvLineText::Clear() noexcept {
  ReleaseLater(block_);
  block_ = nullptr;
}

}  // namespace qv
