// Blocks, pieces of them and snapshots made of pieces.
#include "text/storage/pieces.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace tarvo::text::detail {

namespace {

// Typed and pasted text is gathered in blocks of this size; a larger
// insertion gets a block of its own.
constexpr size_t kAddBlockBytes = 64 * 1024;
constexpr size_t kOwnBlockBytes = 16 * 1024;

}  // namespace

// ---------------------------------------------------------------- Block

Block* Block::Adopt(std::string bytes) {
  auto* b = new Block;
  b->adopted_ = std::move(bytes);
  b->data_ = b->adopted_.data();
  b->size_ = b->adopted_.size();
  b->capacity_ = b->adopted_.capacity();
  return b;
}

Block* Block::Make(size_t capacity) {
  auto* b = new Block;
  b->owned_ = std::make_unique_for_overwrite<char[]>(capacity);
  b->data_ = b->owned_.get();
  b->capacity_ = capacity;
  return b;
}

size_t Block::append(std::string_view bytes) {
  assert(owned_ && size_ + bytes.size() <= capacity_);
  std::memcpy(owned_.get() + size_, bytes.data(), bytes.size());
  const size_t at = size_;
  size_ += bytes.size();
  return at;
}

// ---------------------------------------------------------------- pieces

Piece SubPiece(const Piece& p, size_t offset, size_t bytes) {
  return Piece{p.block, p.offset + static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes)};
}

bool Continues(const Piece& a, const Piece& b) {
  return a.block.get() == b.block.get() && a.offset + a.bytes == b.offset;
}

void AppendJoined(Pieces& out, Piece p) {
  if (p.bytes == 0) return;
  if (!out.empty() && Continues(out.back(), p)) {
    out.back().bytes += p.bytes;
    return;
  }
  out.push_back(std::move(p));
}

Piece FillPiece(size_t bytes, const std::function<size_t(char*)>& fill) {
  BlockRef block(Block::Make(bytes));
  const size_t written = fill(block->tail());
  block->grow(written);
  return Piece{std::move(block), 0, static_cast<uint32_t>(written)};
}

Piece AddBlocks::copy(std::string_view text) {
  if (text.size() > kOwnBlockBytes) {
    return FillPiece(text.size(), [&](char* p) {
      std::memcpy(p, text.data(), text.size());
      return text.size();
    });
  }
  if (!current_ || current_->capacity() - current_->size() < text.size()) {
    current_ = BlockRef(Block::Make(kAddBlockBytes));
  }
  const size_t at = current_->append(text);
  return Piece{current_, static_cast<uint32_t>(at), static_cast<uint32_t>(text.size())};
}

// ---------------------------------------------------------------- Snapshot

Snapshot::Snapshot(Pieces pieces) : pieces_(std::move(pieces)) {
  int64_t at = 0;
  starts_.reserve(pieces_.size());
  for (const Piece& p : pieces_) {
    at += p.bytes;
    starts_.push_back(at);
  }
}

size_t Snapshot::pieceAt(Bytes at) const {
  return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at.value()) -
                             starts_.begin());
}

}  // namespace tarvo::text::detail
