#pragma once

// One leaf of the text: a piece of a block with what the cluster machine
// makes of it (walk.hpp), kept so that a leaf can be read again alone.

#include <cstdint>
#include <string_view>

#include "text/storage/pieces.hpp"
#include "text/storage/walk.hpp"
#include "unicode/ascii.hpp"

namespace tarvo::text::detail {

// A leaf remembers the context it meets at its start (what the leaf before
// leaves open) and where its first safe cut lies: from that cut on its
// bytes read the same whatever came before (after_cut), so meeting another
// context re-reads only the bytes before the cut.
struct Leaf {
  Piece piece;
  Summary summary;              // of the whole leaf, met with entry
  Context entry;                // what the leaf before leaves open
  Context exit;                 // what this one leaves open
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
