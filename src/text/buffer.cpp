// Buffer: text access, Replace, Indent and the undo/redo history.
#include "text/buffer.hpp"

#include <algorithm>
#include <cstring>

#include "document/document.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {
namespace {

// The history counts 4 bytes per code point of every state it could restore.
constexpr int64_t kHistoryBudget = 33554432;
constexpr size_t kMaxUndoEntries = 500;
constexpr int64_t kBytesPerCodePoint = 4;

uint64_t NextEditSerial() {
  static uint64_t serial = 0;
  return ++serial;
}

}  // namespace

Buffer::Buffer(document::Document doc, size_t leaf_bytes)
    : Doc(std::move(doc)), last_edit_{NextEditSerial()} {
  std::string content = std::move(Doc.Content);
  Doc.Content = std::string();
  if (Doc.Revision != document::kMissing || unicode::IsValidUtf8(content)) {
    text_ = detail::Storage(std::move(content), leaf_bytes);
    saved_ = detail::Snapshot(text_.pieces());
    clean_state_ = state_;
    same_ = {Length(), text_.bytes(), 0, 0};
    return;
  }
  text_ = detail::Storage(unicode::Sanitize(content), leaf_bytes);
  const auto size = static_cast<uint32_t>(content.size());
  saved_ = detail::Snapshot(
      {detail::Piece{detail::BlockRef(detail::Block::Adopt(std::move(content))), 0, size}});
}

void Buffer::SettleRevision() {
  if (Doc.Revision != document::kPending) return;
  Doc.Revision = document::Digest(Doc, [this](document::ChunkSink sink) {
    for (const detail::Piece& piece : saved_.pieces()) sink(piece.view());
  });
}

// ---------------------------------------------------------------- text access

Pos Buffer::Length() const {
  return text_.length();
}

Bytes Buffer::Utf8Size() const {
  return text_.bytes();
}

char32_t Buffer::At(Pos p) const {
  return text_.at(p);
}

Pos Buffer::clamp(Pos p) const {
  return std::clamp(p, Pos(0), Length());
}

std::string Buffer::Utf8(Pos from, Pos to) const {
  from = clamp(from);
  to = clamp(to);
  std::string out;
  if (from >= to) return out;
  text_.appendUtf8(out, from, to);
  return out;
}

std::string Buffer::Text() const {
  std::string out;
  out.reserve(static_cast<size_t>(text_.bytes().value()));
  text_.appendUtf8(out, 0, text_.length());
  return out;
}

size_t Buffer::MemoryBytes() const {
  std::vector<const detail::Block*> blocks;
  text_.blocks(blocks);
  for (const detail::Piece& p : saved_.pieces()) blocks.push_back(p.block.get());
  size_t total = text_.memoryBytes() + saved_.pieces().capacity() * (sizeof(detail::Piece) + 8);
  for (const auto* history : {&undo_, &redo_}) {
    for (const Change& c : *history) {
      total += sizeof(Change) + c.removed.capacity() * sizeof(detail::Piece);
      for (const detail::Piece& p : c.removed) blocks.push_back(p.block.get());
    }
  }
  // The text's own blocks are in memoryBytes already; add the others once.
  std::vector<const detail::Block*> own;
  text_.blocks(own);
  std::sort(own.begin(), own.end());
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (const detail::Block* b : blocks) {
    if (!std::binary_search(own.begin(), own.end(), b)) total += b->capacity();
  }
  return total;
}

// ---------------------------------------------------------------- editing

std::pair<Pos, Pos> Buffer::Range() const {
  const Pos cursor = clamp(Cursor);
  if (Anchor < 0) return {cursor, cursor};
  const Pos anchor = clamp(Anchor);
  return {std::min(cursor, anchor), std::max(cursor, anchor)};
}

std::string Buffer::Selected() const {
  const auto [start, end] = Range();
  return Utf8(start, end);
}

void Buffer::noteEdit(Pos from, Pos to, Bytes from_byte, Bytes to_byte, Pos length, Bytes bytes) {
  last_edit_ = {NextEditSerial(), from, to - from, Length() - (length - (to - from)), false};
  const bool equal = same_.prefix + same_.suffix == length &&
                     same_.prefix_bytes + same_.suffix_bytes == saved_.bytes();
  if (equal) {
    same_ = {from, from_byte, length - to, bytes - to_byte};
    return;
  }
  if (from < same_.prefix) same_ = {from, from_byte, same_.suffix, same_.suffix_bytes};
  if (to > length - same_.suffix) {
    same_ = {same_.prefix, same_.prefix_bytes, length - to, bytes - to_byte};
  }
}

// Replace's steps from the size check on, for text given as UTF-8 or, when
// utf8 is empty, as pieces of cps code points.
bool Buffer::replaceRange(Pos start, Pos end, const detail::Pieces& pieces, std::string_view utf8,
                          Pos cps) {
  Bytes size = static_cast<int64_t>(utf8.size());
  for (const detail::Piece& p : pieces) size += p.bytes;
  // Only an insertion can outgrow the limit.
  if (size > 0) {
    const Bytes removed = start == end ? Bytes(0) : text_.byteOf(end) - text_.byteOf(start);
    if (text_.bytes() + size - removed > kMaxDocumentBytes) return false;
  }
  if (start == end && size == 0) return true;

  const Pos length = Length();
  const Bytes bytes = text_.bytes();
  Change change{start, cps, {}, end - start, Cursor, Anchor, length, state_};
  detail::Storage::Removed removed =
      pieces.empty() ? text_.replace(start, end, utf8) : text_.replace(start, end, pieces);
  noteEdit(start, end, removed.from, removed.to, length, bytes);
  change.removed = std::move(removed.pieces);
  checkpoint(std::move(change));
  state_ = ++last_state_;
  Cursor = start + cps;
  Anchor = -1;
  return true;
}

size_t Buffer::JoinCrLf(char* text, size_t size) {
  const char* const end = text + size;
  const char* r = static_cast<const char*>(std::memchr(text, '\r', size));
  if (!r) return size;
  char* w = text + (r - text);
  while (r < end) {
    if (*r == '\r' && r + 1 < end && r[1] == '\n') ++r;
    *w++ = *r++;
  }
  return static_cast<size_t>(w - text);
}

bool Buffer::Replace(std::string_view utf8) {
  const auto [start, end] = Range();
  std::string joined;
  std::string_view text = utf8;
  if (utf8.find("\r\n") != std::string_view::npos) {
    joined = utf8;
    joined.resize(JoinCrLf(joined.data(), joined.size()));
    text = joined;
  }
  if (unicode::HasNul(text) || !unicode::IsValidUtf8(text)) return false;
  return replaceRange(start, end, {}, text, unicode::CountCodePoints(text));
}

void Buffer::Delete(bool backward) {
  const auto [start, end] = Range();
  if (start == end) {
    Anchor = Cursor;
    Cursor = backward ? Prev(Cursor) : Next(Cursor);
  }
  Replace("");
}

// ---------------------------------------------------------------- history

void Buffer::checkpoint(Change change) {
  history_bytes_ += kBytesPerCodePoint * change.length.value();
  undo_.push_back(std::move(change));
  redo_.clear();
  while ((history_bytes_ > kHistoryBudget || undo_.size() > kMaxUndoEntries) && undo_.size() >= 2) {
    history_bytes_ -= kBytesPerCodePoint * undo_.front().length.value();
    undo_.pop_front();
  }
}

// Applies change and returns the change that takes the text back again.
Buffer::Change Buffer::restore(Change change) {
  const Pos from = change.at;
  const Pos to = from + change.inserted;
  const Pos length = Length();
  const Bytes bytes = text_.bytes();
  Change inverse{from, change.removed_length, {}, change.inserted, Cursor, Anchor, length, state_};
  detail::Storage::Removed removed = text_.replace(from, to, change.removed);
  noteEdit(from, to, removed.from, removed.to, length, bytes);
  inverse.removed = std::move(removed.pieces);
  Cursor = change.cursor;
  Anchor = change.anchor;
  state_ = change.state;
  return inverse;
}

void Buffer::Undo() {
  if (undo_.empty()) return;
  Change entry = std::move(undo_.back());
  undo_.pop_back();
  history_bytes_ -= kBytesPerCodePoint * entry.length.value();
  redo_.push_back(restore(std::move(entry)));
}

void Buffer::Redo() {
  if (redo_.empty()) return;
  Change entry = std::move(redo_.back());
  redo_.pop_back();
  Change inverse = restore(std::move(entry));
  history_bytes_ += kBytesPerCodePoint * inverse.length.value();
  undo_.push_back(std::move(inverse));
}

bool Buffer::CanUndo() const {
  return !undo_.empty();
}
bool Buffer::CanRedo() const {
  return !redo_.empty();
}
size_t Buffer::UndoEntries() const {
  return undo_.size();
}
size_t Buffer::RedoEntries() const {
  return redo_.size();
}
int64_t Buffer::HistoryBytes() const {
  return history_bytes_;
}

void Buffer::MarkSaved(document::Document doc) {
  std::string content = std::move(doc.Content);
  Doc = std::move(doc);
  Doc.Content = std::string();
  dirty_state_ = 0;
  const Bytes size = static_cast<int64_t>(content.size());
  const detail::Snapshot written(
      {detail::Piece{detail::BlockRef(detail::Block::Adopt(std::move(content))), 0,
                     static_cast<uint32_t>(size.value())}});
  if (size == text_.bytes() && text_.equals(0, size, written, 0)) {
    // What was saved is what the buffer holds: keep one copy of it.
    saved_ = detail::Snapshot(text_.pieces());
    clean_state_ = state_;
    same_ = {Length(), size, 0, 0};
    return;
  }
  saved_ = written;
  clean_state_ = 0;
  same_ = {};
}

bool Buffer::Dirty() const {
  const Bytes saved_size = saved_.bytes();
  if (text_.bytes() != saved_size) return true;
  if (state_ == clean_state_) return false;
  if (dirty_state_ != state_) {
    if (same_.prefix_bytes + same_.suffix_bytes > saved_size) same_ = {};
    const Pos length = Length();
    const Bytes from = same_.prefix_bytes;
    const Bytes to = saved_size - same_.suffix_bytes;
    dirty_ = !text_.equals(from, to, saved_, from);
    dirty_state_ = state_;
    if (!dirty_) {
      clean_state_ = state_;
      same_ = {length - same_.suffix, to, same_.suffix, same_.suffix_bytes};
    }
  }
  return dirty_;
}

void Buffer::Indent(bool unindent) {
  auto [start, end] = Range();
  if (start == end && !unindent) {
    Replace("    ");
    return;
  }
  const Pos line_start = Bounds(start).first;
  // A selection that ends at the very start of a line leaves that line alone.
  if (end > start && At(end - 1) == U'\n') --end;
  const Pos line_end = Bounds(end).second;

  const std::string block = Utf8(line_start, line_end);
  std::string out;
  const auto lines = static_cast<size_t>(std::count(block.begin(), block.end(), '\n')) + 1;
  out.reserve(block.size() + (unindent ? 0 : 4 * lines));
  size_t at = 0;
  while (true) {
    const size_t nl = std::min(block.find('\n', at), block.size());
    std::string_view line(block.data() + at, nl - at);
    if (!unindent) {
      out += "    ";
    } else if (!line.empty() && line[0] == '\t') {
      line.remove_prefix(1);
    } else {
      size_t spaces = 0;
      while (spaces < 4 && spaces < line.size() && line[spaces] == ' ') ++spaces;
      line.remove_prefix(spaces);
    }
    out += line;
    if (nl == block.size()) break;
    out += '\n';
    at = nl + 1;
  }

  Anchor = line_start;
  Cursor = line_end;
  Replace(out);
  Anchor = line_start;
}

}  // namespace tarvo::text
