// Reading a leaf, and re-reading only what a change of it or of its entry
// touches.
#include "text/storage/leaf.hpp"

#include "unicode/ascii.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {

Leaf Leaf::Read(Piece piece, const Context& entry) {
  Leaf l;
  l.piece = std::move(piece);
  const Analysis a = Analyze(l.bytes());
  l.first_safe_cut = a.first_safe_cut;
  l.after_cut = a.after_cut;
  l.exit = a.exit;
  l.enter(entry);
  return l;
}

void Leaf::enter(const Context& context) {
  entry = context;
  Context head_exit;
  const Summary head = Head(bytes(), first_safe_cut, context, &head_exit);
  if (first_safe_cut < piece.bytes) {
    summary = Summary::Then(head, after_cut);
  } else {
    summary = head;
    exit = head_exit;
  }
}

// Only what follows the leaf's last line break is read again, as in Analyze.
void Leaf::trimEnd(uint32_t keep) {
  if (first_safe_cut >= keep) {
    *this = Read(SubPiece(piece, 0, keep), entry);
    return;
  }
  const std::string_view gone = bytes().substr(keep);
  after_cut.bytes -= static_cast<uint32_t>(gone.size());
  after_cut.code_points -= CodePointsIn(gone);
  after_cut.line_breaks -= LineBreaksIn(gone);
  piece.bytes = keep;
  const Walk walk = WalkTail(bytes().substr(first_safe_cut));
  after_cut.columns = walk.columns;
  exit = walk.context;
  enter(entry);
}

void Leaf::extend(const Piece& more) {
  if (first_safe_cut == piece.bytes) {
    Piece whole = piece;
    whole.bytes += more.bytes;
    *this = Read(std::move(whole), entry);
    return;
  }
  Context context = exit;
  const Summary added = Continue(more.view(), &context);
  exit = context;
  piece.bytes += more.bytes;
  after_cut = Summary::Then(after_cut, added);
  summary = Summary::Then(summary, added);
}

bool Leaf::readsAsFresh() const {
  const Leaf fresh = Read(piece, entry);
  return fresh.summary == summary && fresh.exit == exit && fresh.first_safe_cut == first_safe_cut;
}

void CutIntoLeaves(const Piece& p, size_t max, Pieces& out) {
  const std::string_view v = p.view();
  size_t off = 0;
  while (v.size() - off > max) {
    size_t cut = off + max;
    while (cut > off && !unicode::IsUtf8Lead(v[cut])) --cut;
    size_t at = cut;
    for (int i = 0; i < kSafeCutSearch && at > off; ++i) {
      const size_t before = PrevCodePoint(v, at);
      if (before <= off) break;
      if (unicode::SafeCut(unicode::CodePointAt(v, before), unicode::CodePointAt(v, at))) {
        cut = at;
        break;
      }
      at = before;
    }
    out.push_back(SubPiece(p, off, cut - off));
    off = cut;
  }
  if (off < v.size()) out.push_back(SubPiece(p, off, v.size() - off));
}

}  // namespace tarvo::text::detail
