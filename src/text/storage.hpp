#pragma once

// The storage behind Buffer: not part of the text model's interface.

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::text::detail {

// The code points of the text in a gap buffer, 1, 2 or 4 bytes each. Narrow
// forms keep a small palette for the code points they cannot hold directly
// (128 codes for 1 byte, the 2048 surrogate codes for 2 bytes), so that a
// mostly-ASCII file costs about one byte per code point.
class TextStore {
 public:
  // A query in the store's own coding; impossible when it holds a code point
  // the text does not contain.
  struct Needle {
    std::vector<uint8_t> bytes;
    size_t length = 0;
    bool possible = true;
  };

  TextStore() = default;
  explicit TextStore(std::string_view valid_utf8);

  size_t size() const { return cap_ - (gap1_ - gap0_); }
  int64_t utf8Size() const { return utf8Size_; }
  int width() const { return width_; }
  size_t memoryBytes() const;

  char32_t at(size_t i) const {
    assert(i < size());
    return decode(load(i < gap0_ ? i : i + (gap1_ - gap0_)));
  }
  int64_t utf8Bytes(size_t from, size_t to) const;
  void appendUtf8(std::string& out, size_t from, size_t to) const;
  // Gives sink the UTF-8 of the whole text, chunk after chunk, until it
  // returns false; false then. Allocation-free: a 4 KiB stack buffer.
  using ChunkSink = bool (*)(void* context, std::string_view chunk);
  bool forEachUtf8Chunk(ChunkSink sink, void* context) const;
  bool equalsUtf8(size_t from, size_t to, std::string_view other) const;

  // Replaces count code points at `at` with valid UTF-8 of cps code points.
  void replace(size_t at, size_t count, std::string_view valid_utf8, size_t cps);

  Needle needle(std::u32string_view query) const;
  // First start s >= from of the needle with s + its length <= limit.
  std::optional<size_t> find(const Needle& needle, size_t from, size_t limit) const;

 private:
  uint32_t load(size_t slot) const;
  void store(size_t slot, uint32_t code);
  char32_t decode(uint32_t code) const;
  bool encode(char32_t cp, uint32_t& code);
  bool lookup(char32_t cp, uint32_t& code) const;
  bool fits(std::string_view valid_utf8);
  void recode(std::string_view extra_utf8);
  void moveGap(size_t at);
  void reserveGap(size_t n);
  void reallocate(size_t cap);
  template <class F>
  bool forEachChunk(size_t from, size_t to, F&& f) const;

  std::vector<uint8_t> data_;  // cap_ slots of width_ bytes
  size_t cap_ = 0;
  size_t gap0_ = 0;
  size_t gap1_ = 0;
  int width_ = 1;
  std::vector<char32_t> palette_;                     // code - first palette code -> code point
  std::vector<std::pair<char32_t, uint32_t>> codes_;  // open-addressed: code point -> code
  int64_t utf8Size_ = 0;
};

// Line starts, in code points and in UTF-8 bytes, in a gap array: entries
// before the gap hold offsets from the start of the text, entries after it
// offsets from the end, so an edit only touches the entries between the old
// and the new gap.
class LineIndex {
 public:
  void build(std::string_view valid_utf8);
  size_t count() const { return v_.size() - (g1_ - g0_); }
  int64_t start(size_t line, int64_t length) const {
    return line < g0_ ? v_[line].cp : length - v_[line + (g1_ - g0_)].cp;
  }
  int64_t byteStart(size_t line, int64_t bytes) const {
    return line < g0_ ? v_[line].byte : bytes - v_[line + (g1_ - g0_)].byte;
  }
  size_t lineOf(int64_t pos, int64_t length) const;
  // The code points [from, to) of a text of old_length code points and
  // old_bytes bytes, from lying at byte from_byte, become inserted.
  void replace(int64_t from, int64_t to, int64_t from_byte, int64_t old_length, int64_t old_bytes,
               std::string_view inserted);
  size_t memoryBytes() const { return v_.capacity() * sizeof(Start); }

 private:
  struct Start {
    uint32_t cp;
    uint32_t byte;
  };
  void moveGap(size_t at, int64_t length, int64_t bytes);
  void push(Start start);

  std::vector<Start> v_;
  size_t g0_ = 0;
  size_t g1_ = 0;
  mutable size_t hint_ = 0;  // the line found last: the cursor's, usually
};

}  // namespace tarvo::text::detail
