#include "people/avatar_line_text.h"

namespace qv {

// The last block made on this thread, held with a reference of its own so the
// next hearer of the same line finds it. Only one: the hearers of a line come
// one after another.
struct TqvLineTextLast {
  TqvLineText::Block* block = nullptr;
  ~TqvLineTextLast() { TqvLineText::Release(block); }
};

namespace {

thread_local TqvLineTextLast g_last;

}  // namespace

TqvLineText::Block* TqvLineText::Acquire(Block* block) noexcept {
  if (block != nullptr) block->refs.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void TqvLineText::Release(Block* block) noexcept {
  if (block != nullptr && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

TqvLineText::TqvLineText(const std::string& text) {
  if (text.empty()) return;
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
  Release(old);
  return *this;
}

TqvLineText& TqvLineText::operator=(TqvLineText&& other) noexcept {
  if (this != &other) {
    Release(block_);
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
  Release(block_);
  block_ = nullptr;
}

}  // namespace qv
