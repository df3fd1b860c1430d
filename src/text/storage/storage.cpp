// The storage: construction, the descents, positions, lines, bytes and
// accounting. Columns and clusters are in storage_columns.cpp, editing in
// storage_edit.cpp.
#include "text/storage/storage.hpp"

#include <algorithm>
#include <cstring>

#include "unicode/utf8.hpp"

namespace tarvo::text::detail {

Storage::Storage(size_t leaf_bytes) : leaf_bytes_(std::max<size_t>(leaf_bytes, 4)) {}

Storage::Storage(std::string valid_utf8, size_t leaf_bytes) : Storage(leaf_bytes) {
  if (valid_utf8.empty()) return;
  const auto size = static_cast<uint32_t>(valid_utf8.size());
  Context entry;
  // A few leaves to spare: the first edits after a load that add one do
  // not move all the others.
  constexpr size_t kSpareLeaves = 64;
  tree_.setRoot(makeLeaves({Piece{BlockRef(Block::Adopt(std::move(valid_utf8))), 0, size}}, entry,
                           kSpareLeaves));
}

// ---------------------------------------------------------------- descents

Storage::Where Storage::locate(int64_t pos, bool columns) const {
  // A frame asks about the cursor's leaf again and again.
  if (finger_.version == version_ && (finger_.columns || !columns)) {
    const Where& w = finger_.where;
    const int64_t end = w.before.code_points + leaf(w.node).summary.code_points;
    if (pos >= w.before.code_points && (pos < end || end == length().value())) return w;
  }
  auto past = [pos](const Summary& s) { return s.code_points > pos; };
  const Where w = columns ? tree_.firstPast<true>(past) : tree_.firstPast<false>(past);
  finger_ = Finger{version_, w, columns};
  return w;
}

Storage::Where Storage::locateByte(int64_t byte) const {
  return tree_.firstPast<false>([byte](const Summary& s) { return s.bytes > byte; });
}

Storage::Where Storage::locateLineStart(int64_t line) const {
  return tree_.firstPast<false>([line](const Summary& s) { return s.line_breaks >= line; });
}

Storage::Where Storage::neighbour(const Where& w, bool next) const {
  if (next) {
    const int64_t end = w.before.code_points + leaf(w.node).summary.code_points;
    return end < length().value() ? locate(end) : Where{};
  }
  return w.before.code_points > 0 ? locate(w.before.code_points - 1) : Where{};
}

std::pair<Storage::Where, size_t> Storage::place(int64_t pos) const {
  for (const LineStart& h : line_starts_) {
    if (h.version == version_ && h.pos == pos) {
      const Where w = locateByte(h.byte);
      return {w, static_cast<size_t>(h.byte - w.before.bytes)};
    }
  }
  const Where w = locate(pos);
  return {w, offsetIn(w, pos)};
}

// ---------------------------------------------------------------- positions and lines

char32_t Storage::at(Pos pos) const {
  const Where w = locate(pos.value());
  size_t offset = offsetIn(w, pos.value());
  return unicode::NextCodePoint(view(w.node), offset);
}

Bytes Storage::byteOf(Pos pos) const {
  if (pos >= length()) return bytes();
  const Where w = locate(pos.value());
  return w.before.bytes + offsetIn(w, pos.value());
}

Pos Storage::posOfByte(Bytes byte) const {
  if (byte >= bytes()) return length();
  const Where w = locateByte(byte.value());
  return w.before.code_points +
         CodePointsIn(view(w.node).substr(0, static_cast<size_t>(byte.value() - w.before.bytes)));
}

Pos Storage::lineStart(Line line_number) const {
  const int64_t line = line_number.value();
  if (line <= 0 || !tree_.root()) return 0;
  LineStart found{version_, line, 0, 0};
  if (!readOnToLine(found)) {
    const Where w = locateLineStart(line);
    const std::string_view v = view(w.node);
    const size_t at = NthLineBreak(v, static_cast<uint32_t>(line - w.before.line_breaks)) + 1;
    const Leaf& l = leaf(w.node);
    found.pos = w.before.code_points +
                (l.summary.code_points == l.summary.bytes ? at : CodePointsIn(v.substr(0, at)));
    found.byte = w.before.bytes + static_cast<int64_t>(at);
  }
  if (line_starts_[0].line != line || line_starts_[0].version != version_) {
    line_starts_[1] = line_starts_[0];
    line_starts_[0] = found;
  }
  return found.pos;
}

// Drawing asks for one line start after another: from one found lately at
// or a few lines before, reading on is cheaper than a descent, but only for
// about a leaf's bytes, so that a long line between is never read through.
bool Storage::readOnToLine(LineStart& found) const {
  const LineStart* near = nullptr;
  for (const LineStart& h : line_starts_) {
    if (h.version == version_ && found.line >= h.line && found.line - h.line <= 4 &&
        (!near || h.line > near->line)) {
      near = &h;
    }
  }
  if (!near) return false;
  int64_t k = found.line - near->line;
  found.pos = near->pos;
  found.byte = near->byte;
  if (k == 0) return true;
  const Bytes end = std::min(bytes(), Bytes(found.byte + static_cast<int64_t>(leaf_bytes_)));
  forEachRun(
      found.byte, end,
      [&](std::string_view run) {
        const size_t at = NthLineBreak(run, static_cast<uint32_t>(k));
        const std::string_view read = run.substr(0, std::min(at + 1, run.size()));
        k -= LineBreaksIn(read);
        found.pos += CodePointsIn(read);
        found.byte += static_cast<int64_t>(read.size());
        return k > 0;
      },
      Runs::kLeafByLeaf);
  return k == 0;
}

Storage::LineAt Storage::lineAt(Pos pos) const {
  if (!tree_.root()) return {0, 0};
  const Where w = locate(pos.value());
  const Leaf& l = leaf(w.node);
  const Line before = w.before.line_breaks;
  if (l.summary.line_breaks == 0) return {before, lineStart(before)};
  const std::string_view v = l.bytes();
  const size_t off = offsetIn(w, pos.value());
  const size_t lf = v.substr(0, off).rfind('\n');
  if (lf == std::string_view::npos) return {before, lineStart(before)};
  return {before + LineBreaksIn(v.substr(0, lf + 1)),
          pos - CodePointsIn(v.substr(lf + 1, off - lf - 1))};
}

Line Storage::lineOf(Pos pos) const {
  if (!tree_.root()) return 0;
  const Where w = locate(pos.value());
  if (leaf(w.node).summary.line_breaks == 0) return w.before.line_breaks;
  return w.before.line_breaks + LineBreaksIn(view(w.node).substr(0, offsetIn(w, pos.value())));
}

Pos Storage::lineEnd(Line line) const {
  return line + 1 < lines() ? lineStart(line + 1) - 1 : length();
}

// ---------------------------------------------------------------- bytes

bool Storage::forEachRun(Bytes from_byte, Bytes to_byte, RunSink f, Runs runs) const {
  const int64_t from = from_byte.value();
  const int64_t to = to_byte.value();
  if (from >= to) return true;
  // Consecutive leaves that continue each other in one block form one run.
  const char* run = nullptr;
  size_t run_size = 0;
  auto leaf_run = [&](NodeId n, int64_t start) {
    const std::string_view v = view(n);
    const auto skip = static_cast<size_t>(std::max<int64_t>(0, from - start));
    const size_t take = std::min<size_t>(v.size(), static_cast<size_t>(to - start)) - skip;
    const char* p = v.data() + skip;
    // Joined runs stay short enough for a search to stop early.
    if (runs == Runs::kJoined && run && run + run_size == p && run_size < kRunBytes) {
      run_size += take;
      return true;
    }
    if (run && !f(std::string_view(run, run_size))) return false;
    run = p;
    run_size = take;
    return true;
  };
  if (!tree_.visitBytes(from, to, leaf_run)) return false;
  return !run || f(std::string_view(run, run_size));
}

void Storage::appendUtf8(std::string& out, Pos from, Pos to) const {
  forEachRun(byteOf(from), byteOf(to), [&](std::string_view run) {
    out.append(run);
    return true;
  });
}

bool Storage::forEachUtf8Chunk(RunSink sink) const {
  auto each = [&](NodeId n, int64_t) { return sink(view(n)); };
  return tree_.visitBytes(0, bytes().value(), each);
}

Pieces Storage::pieces() const {
  std::vector<NodeId> order;
  tree_.collect(tree_.root(), order);
  Pieces out;
  for (const NodeId n : order) AppendJoined(out, leaf(n).piece);
  return out;
}

bool Storage::equals(Bytes from, Bytes to, const Snapshot& other, Bytes other_from) const {
  if (from >= to) return true;
  size_t i = other.pieceAt(other_from);
  auto in = static_cast<size_t>((other_from - other.start(i)).value());
  return forEachRun(from, to, [&](std::string_view run) {
    while (!run.empty()) {
      const std::string_view o = other.pieces()[i].view().substr(in);
      const size_t n = std::min(run.size(), o.size());
      // The same bytes of the same block need no comparing.
      if (run.data() != o.data() && std::memcmp(run.data(), o.data(), n) != 0) return false;
      run.remove_prefix(n);
      in += n;
      if (in == other.pieces()[i].bytes) {
        ++i;
        in = 0;
      }
    }
    return true;
  });
}

// ---------------------------------------------------------------- accounting

void Storage::blocks(std::vector<const Block*>& seen) const {
  std::vector<NodeId> order;
  tree_.collect(tree_.root(), order);
  for (const NodeId n : order) seen.push_back(leaf(n).piece.block.get());
  if (added_.current()) seen.push_back(added_.current());
}

size_t Storage::memoryBytes() const {
  std::vector<const Block*> seen;
  blocks(seen);
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  size_t total = tree_.memoryBytes();
  for (const Block* b : seen) total += b->capacity();
  return total;
}

bool Storage::checkInvariants() const {
  std::vector<NodeId> order;
  tree_.collect(tree_.root(), order);
  PackedContext entry;
  for (const NodeId n : order) {
    const Leaf& l = leaf(n);
    if (l.piece.bytes == 0 || l.piece.bytes > leaf_bytes_) return false;  // 1
    if (!unicode::IsValidUtf8(l.bytes())) return false;                   // 1
    if (!(l.entry == entry)) return false;                                // 2
    if (!l.readsAsFresh()) return false;                                  // 3
    entry = l.exit;
  }
  return tree_.sumsAndOrderHold();  // 4
}

}  // namespace tarvo::text::detail
