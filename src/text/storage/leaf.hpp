#pragma once

// One leaf of the text: a piece of a block with what the cluster machine
// makes of it (walk.hpp), kept so that a leaf can be read again alone.

#include <cstdint>
#include <string_view>

#include "text/storage/pieces.hpp"
#include "text/storage/walk.hpp"
#include "unicode/ascii.hpp"

namespace tarvo::text::detail {

// A Context as a leaf keeps it: half the size, for a leaf of every 4 KiB
// of text keeps two. Converts to and from Context.
class PackedContext {
 public:
  PackedContext() = default;
  PackedContext(const Context& c)  // NOLINT(google-explicit-constructor): stored as assigned
      : state_(c.state),
        flags_(c.last | uint32_t{c.count} << kCountShift | uint32_t{c.kind} << kKindShift |
               uint32_t{c.width} << kWidthShift | uint32_t{c.settled} << kSettledShift |
               uint32_t{c.invisible} << kInvisibleShift | c.hidden.StateBits() << kHiddenShift),
        hidden_runs_(c.hidden.Runs()) {}
  operator Context() const {  // NOLINT(google-explicit-constructor): read as a Context
    Context c;
    c.state = state_;
    c.last = flags_ & kLastMask;
    c.count = Field(kCountShift, 2);
    c.kind = Field(kKindShift, 2);
    c.width = Field(kWidthShift, 2);
    c.settled = Field(kSettledShift, 1) != 0;
    c.invisible = Field(kInvisibleShift, 1) != 0;
    c.hidden = unicode::HiddenRuns::FromParts(hidden_runs_,
                                              Field(kHiddenShift, unicode::HiddenRuns::kStateBits));
    return c;
  }
  // Packing keeps everything: packed forms are equal when the contexts are.
  friend bool operator==(const PackedContext&, const PackedContext&) = default;

 private:
  // A code point takes 21 bits; count, kind and width 2 each.
  static constexpr uint32_t kLastMask = (uint32_t{1} << 21) - 1;
  static constexpr int kCountShift = 21, kKindShift = 23, kWidthShift = 25, kSettledShift = 27,
                       kInvisibleShift = 28, kHiddenShift = 29;
  static_assert(kHiddenShift + unicode::HiddenRuns::kStateBits <= 32);
  uint8_t Field(int shift, int bits) const {
    return static_cast<uint8_t>((flags_ >> shift) & ((uint32_t{1} << bits) - 1));
  }

  int32_t state_ = 0;
  uint32_t flags_ = 0;
  uint32_t hidden_runs_ = 0;
};

// A leaf remembers the context it meets at its start (what the leaf before
// leaves open) and where its first safe cut lies: from that cut on its
// bytes read the same whatever came before (after_cut), so meeting another
// context re-reads only the bytes before the cut.
struct Leaf {
  Piece piece;
  Summary summary;              // of the whole leaf, met with entry
  PackedContext entry;          // what the leaf before leaves open
  PackedContext exit;           // what this one leaves open
  uint32_t first_safe_cut = 0;  // byte offset; the size when none is near the start
  Summary after_cut;            // of [first_safe_cut, end), whatever the entry

  // The leaf of piece (valid UTF-8, whole code points) met with entry.
  static Leaf Read(Piece piece, const Context& entry);
  // Meets another context at the start: only the bytes before the cut are
  // read again.
  void enter(const Context& context);
  // Keeps the first `keep` bytes (a code-point boundary, 0 < keep).
  void trimEnd(uint32_t keep);
  // Takes on `more`, which continues the piece in its block: only the new
  // bytes are read, or the whole leaf while it has no safe cut yet.
  void extend(const Piece& more);

  std::string_view bytes() const { return piece.view(); }
  // Byte offset of the code point `code_points` code points in.
  uint32_t offsetOf(int64_t code_points) const {
    const auto k = static_cast<uint32_t>(code_points);
    return summary.code_points == summary.bytes ? k : CodePointOffset(bytes(), k);
  }
  // Whether it reads as it would fresh: its summary, exit and cut are what
  // Read gives with its entry.
  bool readsAsFresh() const;
};

// Cuts p into pieces of at most `max` bytes for leaves, at code-point
// boundaries and, where one lies near, at a safe cut, so that the leaves do
// not depend on each other.
void CutIntoLeaves(const Piece& p, size_t max, Pieces& out);

// Start of the code point before byte `at` (at > 0) of valid UTF-8.
inline size_t PrevCodePoint(std::string_view utf8, size_t at) {
  do {
    --at;
  } while (at > 0 && !unicode::IsUtf8Lead(utf8[at]));
  return at;
}

}  // namespace tarvo::text::detail
