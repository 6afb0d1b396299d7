// TqvLineText: the last chat line a person record holds, as one immutable text
// the records share. Every bot in a world keeps its own record of a speaker,
// and all of them store the same line one after another: equal texts made in
// a row share one block, so a hearer only counts a reference on a block the
// hearer before it just touched instead of writing a copy of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qv {

class TqvLineText {
 public:
  TqvLineText() = default;
  // The text; the block of the last text made when it is equal.
  explicit TqvLineText(const std::string& text);
  TqvLineText(const TqvLineText& other) noexcept;
  TqvLineText(TqvLineText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  TqvLineText& operator=(const TqvLineText& other) noexcept;
  TqvLineText& operator=(TqvLineText&& other) noexcept;
  ~TqvLineText() { Release(block_); }

  // The text; the empty text when none is held. Valid while this holds it.
  const std::string& Text() const;
  void Clear() noexcept;

  // Whether both hold one block (equal texts made apart may not).
  bool SharesWith(const TqvLineText& other) const { return block_ != nullptr && block_ == other.block_; }

  // Blocks alive in the process (for tests).
  static long LiveBlocks();

 private:
  struct Block {
    explicit Block(const std::string& t);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::atomic<std::uint32_t> refs{1};
    const std::string text;
  };
  friend struct TqvLineTextLast;

  static Block* Acquire(Block* block) noexcept;
  static void Release(Block* block) noexcept;
  // Release a few replacements later, the block asked for now: the block of
  // the line a record held is rarely in the cache, and a line heard should
  // not wait for its count.
  static void ReleaseLater(Block* block) noexcept;
  // The releases waiting on this thread, done now, at its end; any later
  // release is done at once.
  static void ReleaseWaiting() noexcept;

  Block* block_ = nullptr;
};

}  // namespace qv
