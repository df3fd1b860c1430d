// Buffer: text access, Replace and the undo/redo history.
#include "text/buffer.hpp"

#include <algorithm>
#include <cstring>

#include "unicode/utf8.hpp"

namespace tarvo::text {
namespace {

// The history counts 4 bytes per code point of every state it could restore.
constexpr int64_t kHistoryBudget = 33554432;
constexpr size_t kMaxUndoEntries = 500;
constexpr int64_t kBytesPerCodePoint = 4;

// Every CR LF becomes LF; a lone CR stays.
std::string_view JoinCrLf(std::string_view text, std::string& storage) {
  if (text.find("\r\n") == std::string_view::npos) return text;
  storage.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    storage += text[i];
  }
  return storage;
}

}  // namespace

Buffer::Buffer(document::Document doc) : Doc(std::move(doc)) {
  // A document that did not come through loading may hold bytes that are not
  // UTF-8; the text then shows U+FFFD for them and counts as modified.
  const bool valid = unicode::IsValidUtf8(Doc.Content);
  const std::string repaired = valid ? std::string() : unicode::Sanitize(Doc.Content);
  const std::string_view text = valid ? std::string_view(Doc.Content) : std::string_view(repaired);
  text_ = detail::TextStore(text);
  lines_.build(text);
  if (valid) {
    cleanState_ = state_;
    same_ = {Length().value(), text_.utf8Size(), 0, 0};
  }
}

// ---------------------------------------------------------------- text access

Pos Buffer::Length() const {
  return static_cast<int64_t>(text_.size());
}

Bytes Buffer::Utf8Size() const {
  return text_.utf8Size();
}

char32_t Buffer::At(Pos p) const {
  return text_.at(static_cast<size_t>(p.value()));
}

Pos Buffer::clamp(Pos p) const {
  return std::clamp(p, Pos(0), Length());
}

std::u32string Buffer::Slice(Pos from, Pos to) const {
  from = clamp(from);
  to = clamp(to);
  std::u32string out;
  if (from >= to) return out;
  out.reserve(static_cast<size_t>((to - from).value()));
  for (Pos p = from; p < to; ++p) out += At(p);
  return out;
}

std::string Buffer::Utf8(Pos from, Pos to) const {
  from = clamp(from);
  to = clamp(to);
  std::string out;
  if (from >= to) return out;
  const auto a = static_cast<size_t>(from.value());
  const auto b = static_cast<size_t>(to.value());
  out.reserve(static_cast<size_t>(text_.utf8Bytes(a, b)));
  text_.appendUtf8(out, a, b);
  return out;
}

std::string Buffer::Text() const {
  std::string out;
  out.reserve(static_cast<size_t>(text_.utf8Size()));
  text_.appendUtf8(out, 0, text_.size());
  return out;
}

size_t Buffer::MemoryBytes() const {
  size_t total = text_.memoryBytes() + lines_.memoryBytes();
  for (const auto* history : {&undo_, &redo_}) {
    for (const Change& c : *history) {
      total += sizeof(Change) + (c.removed.capacity() > 15 ? c.removed.capacity() + 1 : 0);
    }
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

int64_t Buffer::byteOffset(int64_t p) const {
  const int64_t length = Length().value();
  const int64_t bytes = text_.utf8Size();
  const size_t line = lines_.lineOf(p, length);
  const bool last = line + 1 == lines_.count();
  const int64_t start = lines_.start(line, length);
  const int64_t end = last ? length : lines_.start(line + 1, length);
  // Count from whichever end of the line is nearer.
  if (p - start <= end - p) {
    return lines_.byteStart(line, bytes) +
           text_.utf8Bytes(static_cast<size_t>(start), static_cast<size_t>(p));
  }
  const int64_t end_byte = last ? bytes : lines_.byteStart(line + 1, bytes);
  return end_byte - text_.utf8Bytes(static_cast<size_t>(p), static_cast<size_t>(end));
}

void Buffer::edit(int64_t from, int64_t to, std::string_view valid_utf8, int64_t cps) {
  const int64_t length = Length().value();
  const int64_t bytes = text_.utf8Size();
  // Byte offsets cost a walk along the line: work them out only when needed.
  int64_t from_byte = -1;
  auto fromByte = [&] {
    if (from_byte < 0) from_byte = byteOffset(from);
    return from_byte;
  };
  auto toByte = [&] {
    return fromByte() + text_.utf8Bytes(static_cast<size_t>(from), static_cast<size_t>(to));
  };
  const bool equal =
      same_.prefix + same_.suffix == length &&
      same_.prefixBytes + same_.suffixBytes == static_cast<int64_t>(Doc.Content.size());
  if (equal) {
    same_ = {from, fromByte(), length - to, bytes - toByte()};
  } else {
    if (from < same_.prefix) same_ = {from, fromByte(), same_.suffix, same_.suffixBytes};
    if (to > length - same_.suffix)
      same_ = {same_.prefix, same_.prefixBytes, length - to, bytes - toByte()};
  }
  const bool breaks = valid_utf8.find('\n') != std::string_view::npos;
  lines_.replace(from, to, breaks ? fromByte() : 0, length, bytes, valid_utf8);
  text_.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), valid_utf8,
                static_cast<size_t>(cps));
}

bool Buffer::Replace(std::string_view utf8) {
  const auto [start, end] = Range();
  std::string joined;
  const std::string_view text = JoinCrLf(utf8, joined);
  if (unicode::HasNul(text) || !unicode::IsValidUtf8(text)) return false;
  const auto from = static_cast<size_t>(start.value());
  const auto to = static_cast<size_t>(end.value());
  const int64_t removed_bytes = text_.utf8Bytes(from, to);
  if (text_.utf8Size() + static_cast<int64_t>(text.size()) - removed_bytes > kMaxDocumentBytes) {
    return false;
  }
  if (start == end && text.empty()) return true;

  const int64_t inserted = unicode::CountCodePoints(text);
  Change change{start.value(), inserted, {}, Cursor, Anchor, Length().value(), state_};
  change.removed.reserve(static_cast<size_t>(removed_bytes));
  text_.appendUtf8(change.removed, from, to);
  checkpoint(std::move(change));
  edit(start.value(), end.value(), text, inserted);
  state_ = ++lastState_;
  Cursor = start + inserted;
  Anchor = -1;
  return true;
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
  historyBytes_ += kBytesPerCodePoint * change.length;
  undo_.push_back(std::move(change));
  redo_.clear();
  while ((historyBytes_ > kHistoryBudget || undo_.size() > kMaxUndoEntries) && undo_.size() >= 2) {
    historyBytes_ -= kBytesPerCodePoint * undo_.front().length;
    undo_.pop_front();
  }
}

// Applies change and returns the change that takes the text back again.
Buffer::Change Buffer::restore(Change change) {
  const int64_t removed = unicode::CountCodePoints(change.removed);
  const auto from = static_cast<size_t>(change.at);
  const auto to = from + static_cast<size_t>(change.inserted);
  Change inverse{change.at, removed, {}, Cursor, Anchor, Length().value(), state_};
  inverse.removed.reserve(static_cast<size_t>(text_.utf8Bytes(from, to)));
  text_.appendUtf8(inverse.removed, from, to);
  edit(change.at, change.at + change.inserted, change.removed, removed);
  Cursor = change.cursor;
  Anchor = change.anchor;
  state_ = change.state;
  return inverse;
}

void Buffer::Undo() {
  if (undo_.empty()) return;
  Change entry = std::move(undo_.back());
  undo_.pop_back();
  historyBytes_ -= kBytesPerCodePoint * entry.length;
  redo_.push_back(restore(std::move(entry)));
}

void Buffer::Redo() {
  if (redo_.empty()) return;
  Change entry = std::move(redo_.back());
  redo_.pop_back();
  Change inverse = restore(std::move(entry));
  historyBytes_ += kBytesPerCodePoint * inverse.length;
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
  return historyBytes_;
}

void Buffer::MarkSaved(document::Document doc) {
  Doc = std::move(doc);
  cleanState_ = 0;
  dirtyState_ = 0;
  same_ = {};
}

bool Buffer::Dirty() const {
  const auto saved_size = static_cast<int64_t>(Doc.Content.size());
  if (text_.utf8Size() != saved_size) return true;
  if (state_ == cleanState_) return false;
  if (dirtyState_ != state_) {
    // Doc assigned directly instead of through MarkSaved: nothing is known.
    if (same_.prefixBytes + same_.suffixBytes > saved_size) same_ = {};
    const int64_t length = Length().value();
    const int64_t from = same_.prefixBytes;
    const int64_t to = saved_size - same_.suffixBytes;
    dirty_ = !text_.equalsUtf8(
        static_cast<size_t>(same_.prefix), static_cast<size_t>(length - same_.suffix),
        std::string_view(Doc.Content)
            .substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
    dirtyState_ = state_;
    if (!dirty_) {
      cleanState_ = state_;
      same_ = {length - same_.suffix, to, same_.suffix, same_.suffixBytes};
    }
  }
  return dirty_;
}

}  // namespace tarvo::text
