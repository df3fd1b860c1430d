#pragma once

// The memory under the text: immutable blocks of UTF-8 and pieces of them.
// The live text, the saved text and the undo history are all lists of
// pieces, so none of them copies another; a block goes with its last piece.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/units.hpp"

namespace tarvo::text::detail {

// Immutable bytes that pieces point into; freed with the last piece.
class Block {
 public:
  static Block* Adopt(std::string bytes);
  static Block* Make(size_t capacity);

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Appends within capacity; bytes already written never move.
  size_t append(std::string_view bytes);
  char* tail() { return owned_.get() + size_; }
  void grow(size_t n) { size_ += n; }

  uint32_t refs = 0;

 private:
  std::string adopted_;
  std::unique_ptr<char[]> owned_;
  const char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class BlockRef {
 public:
  BlockRef() = default;
  explicit BlockRef(Block* b) : b_(b) {
    if (b_) ++b_->refs;
  }
  BlockRef(const BlockRef& o) : BlockRef(o.b_) {}
  BlockRef(BlockRef&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  BlockRef& operator=(BlockRef o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  ~BlockRef() {
    if (b_ && --b_->refs == 0) delete b_;
  }
  Block* get() const { return b_; }
  Block* operator->() const { return b_; }
  explicit operator bool() const { return b_ != nullptr; }

 private:
  Block* b_ = nullptr;
};

struct Piece {
  BlockRef block;
  uint32_t offset = 0;
  uint32_t bytes = 0;

  std::string_view view() const { return {block->data() + offset, bytes}; }
};
using Pieces = std::vector<Piece>;

// The `bytes` bytes of p from `offset` on.
Piece SubPiece(const Piece& p, size_t offset, size_t bytes);
// Whether b starts in a's block right where a ends.
bool Continues(const Piece& a, const Piece& b);
// Appends p, joined to the last piece when it continues it; an empty p adds
// nothing.
void AppendJoined(Pieces& out, Piece p);
// A block of `bytes` to fill and take as one piece: `fill` writes at most
// that many and returns how many it wrote (ReplaceAll builds its result
// there instead of in a string and a copy).
Piece FillPiece(size_t bytes, const std::function<size_t(char*)>& fill);

// Where inserted text goes: typed and pasted text is gathered in shared
// blocks, so that a run of typing is one piece after another of one block;
// a large insertion gets a block of its own.
class AddBlocks {
 public:
  // A piece holding a copy of text (not empty).
  Piece copy(std::string_view text);
  // The shared block being filled, if any.
  const Block* current() const { return current_.get(); }

 private:
  BlockRef current_;
};

// A text kept as pieces, for the saved text: its runs by byte offset.
class Snapshot {
 public:
  Snapshot() = default;
  explicit Snapshot(Pieces pieces);
  Bytes bytes() const { return starts_.empty() ? 0 : starts_.back(); }
  const Pieces& pieces() const { return pieces_; }
  // Index of the piece holding byte `at` (at < bytes()).
  size_t pieceAt(Bytes at) const;
  Bytes start(size_t i) const { return i == 0 ? 0 : starts_[i - 1]; }

 private:
  Pieces pieces_;
  std::vector<int64_t> starts_;  // end offset of each piece
};

}  // namespace tarvo::text::detail
