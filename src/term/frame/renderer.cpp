#include "term/frame/renderer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/hex.hpp"
#include "term/frame/modes.hpp"
#include "term/frame/printable.hpp"
#include "term/frame/row_scroll.hpp"
#include "term/frame/row_slide.hpp"
#include "term/frame/sequences.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {

using sequences::AppendInt;
using sequences::Csi;

namespace {

constexpr size_t kSmallFrameBytes = 1024;
// A frame of at most this many bytes on at most this many rows, that moves
// no rows, goes without synchronized output: a typed character and what
// the status row says of it.
constexpr size_t kPlainFrameBytes = 64;
constexpr int kMaxPlainRows = 2;
// Fewer changed rows than this are not looked at for a scroll.
constexpr int kMinScrolledRows = 3;

// Pen values: a 24-bit colour carries this bit, a palette index does not.
constexpr uint32_t kDirect = 1u << 24;

// xterm's defaults for the 16 basic colours.
constexpr std::array<Color, 16> kBasic = {{{0, 0, 0},
                                           {205, 0, 0},
                                           {0, 205, 0},
                                           {205, 205, 0},
                                           {0, 0, 238},
                                           {205, 0, 205},
                                           {0, 205, 205},
                                           {229, 229, 229},
                                           {127, 127, 127},
                                           {255, 0, 0},
                                           {0, 255, 0},
                                           {255, 255, 0},
                                           {92, 92, 255},
                                           {255, 0, 255},
                                           {0, 255, 255},
                                           {255, 255, 255}}};
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int Distance(Color a, int r, int g, int b) {
  const int dr = a.r - r, dg = a.g - g, db = a.b - b;
  return dr * dr + dg * dg + db * db;
}

int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

// Indexes 0-15 are left out: users retheme them, so their look is unknown.
uint32_t Nearest256(Color c) {
  const int ri = NearestCubeLevel(c.r), gi = NearestCubeLevel(c.g), bi = NearestCubeLevel(c.b);
  const int cube = Distance(c, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // The gray ramp 232-255 runs 8, 18, ..., 238.
  const int mean = (c.r + c.g + c.b) / 3;
  int step = (mean - 8 + 5) / 10;
  step = step < 0 ? 0 : step > 23 ? 23 : step;
  const int level = 8 + 10 * step;
  const int gray = Distance(c, level, level, level);
  if (gray < cube) return static_cast<uint32_t>(232 + step);
  return static_cast<uint32_t>(16 + 36 * ri + 6 * gi + bi);
}

uint32_t Nearest16(Color c) {
  uint32_t best = 0;
  int best_distance = Distance(c, kBasic[0].r, kBasic[0].g, kBasic[0].b);
  for (uint32_t i = 1; i < kBasic.size(); ++i) {
    const int d = Distance(c, kBasic[i].r, kBasic[i].g, kBasic[i].b);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// SGR parameters selecting `ink` as foreground (base 30) or background (40).
template <class Out>
void AppendInk(Out& out, uint32_t ink, ColorMode mode, int base) {
  if (mode == ColorMode::LinuxConsole) {
    AppendInt(out, base + static_cast<int>(ink % 8));  // bold brightens
  } else if (mode == ColorMode::TrueColor) {
    AppendInt(out, base + 8);
    out += ";2;";
    AppendInt(out, static_cast<int>((ink >> 16) & 0xFF));
    out += ';';
    AppendInt(out, static_cast<int>((ink >> 8) & 0xFF));
    out += ';';
    AppendInt(out, static_cast<int>(ink & 0xFF));
  } else if (mode == ColorMode::Palette256) {
    AppendInt(out, base + 8);
    out += ";5;";
    AppendInt(out, static_cast<int>(ink));
  } else if (ink < 8) {
    AppendInt(out, base + static_cast<int>(ink));
  } else {
    AppendInt(out, base + 60 + static_cast<int>(ink) - 8);
  }
}

// A code point the terminal may be sent as it is.
bool Drawable(char32_t cp) {
  return !unicode::IsStandInCodePoint(cp) && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// CJK ideographs, kana, Hangul syllables and full-width forms: wide in
// every terminal's tables since long before emoji.
bool IsIdeograph(char32_t cp) {
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF01 && cp <= 0xFF60) ||
         (cp >= 0x20000 && cp <= 0x3FFFD);
}

int OwnWidth(char32_t cp) {
  return unicode::ClusterWidth(std::u32string_view(&cp, 1));
}

}  // namespace

Renderer::Renderer(ColorMode mode, TerminalCaps caps) : mode_(mode), caps_(caps) {}

void Renderer::Invalidate() {
  valid_ = false;
  shown_digests_valid_ = false;
  known_.at.reset();
  known_.pen.reset();
  cursor_visible_.reset();
}

Renderer::Pen Renderer::PenFor(const Style& style) const {
  auto direct = [](Color c) {
    return kDirect | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  };
  auto basic = [](Ansi chosen, Color c) {
    return chosen == Ansi::Nearest ? Nearest16(c) : static_cast<uint32_t>(chosen);
  };
  switch (mode_) {
    case ColorMode::TrueColor:
      return Pen{direct(style.fg), direct(style.bg)};
    case ColorMode::Palette256:
      return Pen{Nearest256(style.fg), Nearest256(style.bg)};
    case ColorMode::Basic16:
      break;
    case ColorMode::LinuxConsole: {
      const uint32_t fg = basic(style.basic_fg, style.fg);
      return Pen{fg % 8, basic(style.basic_bg, style.bg) % 8, fg >= 8};
    }
  }
  return Pen{basic(style.basic_fg, style.fg), basic(style.basic_bg, style.bg)};
}

void Renderer::MoveTo(std::string& out, CellPlace to) {
  if (known_.at && *known_.at == to) return;
  AppendMotion(out, known_.at, to);
  known_.at = to;
}

namespace {

// One axis of a relative cursor move: a byte of its own (a line feed, a
// carriage return, a backspace) or "ESC [ n final".
struct MotionStep {
  char final = 0;  // 0: no move
  int n = 1;
  bool OwnByte() const { return final == '\n' || final == '\r' || final == '\b'; }
  size_t Size() const {
    sequences::ByteCount count;
    AppendTo(count);
    return count.size();
  }
  template <class Out>
  void AppendTo(Out& out) const {
    if (OwnByte()) {
      out += final;
    } else if (final != 0) {
      sequences::AppendCsi(out, n, final);
    }
  }
};

// The shorter of two steps; the first on a tie.
MotionStep Shorter(MotionStep a, MotionStep b) {
  return b.Size() < a.Size() ? b : a;
}

}  // namespace

template <class Out>
void Renderer::AppendMotion(Out& out, std::optional<CellPlace> from, CellPlace to) {
  const auto absolute = [to](auto& sink) {
    sink += "\x1b[";
    if (to.y != 0 || to.x != 0) AppendInt(sink, to.y + 1);
    if (to.x != 0) {
      sink += ';';
      AppendInt(sink, to.x + 1);
    }
    sink += 'H';
  };
  if (!from) {
    absolute(out);
    return;
  }
  // Each axis on its own, relative or absolute, whichever is shorter; where
  // the column is not known, only an absolute one is sure, but the row is.
  const bool column_known = from->x != kUnknownColumn;
  const int dx = to.x - from->x, dy = to.y - from->y;
  MotionStep vertical, horizontal;
  // A line feed below the last row would scroll, but no move goes there;
  // no scroll region is left set between frames.
  if (dy == 1) {
    vertical = {'\n'};
  } else if (dy != 0) {
    vertical = Shorter(dy > 0 ? MotionStep{'B', dy} : MotionStep{'A', -dy}, {'d', to.y + 1});
  }
  if (!column_known) {
    horizontal = to.x == 0 ? MotionStep{'\r'} : MotionStep{'G', to.x + 1};
  } else if (to.x == 0 && dx != 0) {
    horizontal = {'\r'};
  } else if (dx == -1) {
    horizontal = {'\b'};
  } else if (dx != 0) {
    horizontal = Shorter(dx > 0 ? MotionStep{'C', dx} : MotionStep{'D', -dx}, {'G', to.x + 1});
  }
  sequences::ByteCount absolute_bytes;
  absolute(absolute_bytes);
  if (vertical.Size() + horizontal.Size() < absolute_bytes.size()) {
    vertical.AppendTo(out);
    horizontal.AppendTo(out);
  } else {
    absolute(out);
  }
}

size_t Renderer::MotionBytes(std::optional<CellPlace> from, CellPlace to) {
  sequences::ByteCount count;
  AppendMotion(count, from, to);
  return count.size();
}

void Renderer::SetPen(std::string& out, const Style& style) {
  if (!inked_ || inked_style_ != style) {
    inked_style_ = style;
    inked_pen_ = PenFor(style);
    inked_ = true;
  }
  const Pen want = inked_pen_;
  if (known_.pen && *known_.pen == want) return;
  AppendPenChange(out, known_.pen, want);
  known_.pen = want;
}

template <class Out>
void Renderer::AppendPenChange(Out& out, std::optional<Pen> pen, Pen want) const {
  // An unknown pen is reset first: whatever else the terminal had set (bold,
  // reverse ...) goes too.
  const Pen from = pen.value_or(Pen{~0u, ~0u, false});
  out += "\x1b[";
  const size_t start = out.size();
  auto next = [&out, start] {
    if (out.size() > start) out += ';';
  };
  if (!pen) out += '0';
  if (from.bold != want.bold) {
    next();
    out += want.bold ? "1" : "22";
  }
  // Some terminals brighten at the colour, not at the bold: send both.
  if (from.fg != want.fg || from.bold != want.bold) {
    next();
    AppendInk(out, want.fg, mode_, 30);
  }
  if (from.bg != want.bg) {
    next();
    AppendInk(out, want.bg, mode_, 40);
  }
  out += 'm';
}

void Renderer::WriteCell(std::string& out, const CellGrid& grid, int x, int y) {
  const int width = grid.GetSize().width;
  const Cell cell = grid.At(x, y);
  if (grid.HoldsPrintableAscii(x, y)) {
    MoveTo(out, {x, y});
    SetPen(out, cell.style);
    out += static_cast<char>(cell.main);
    // In the last column the cursor stays, pending a wrap.
    known_.at = CellPlace{x + 1 < width ? x + 1 : kUnknownColumn, y};
    return;
  }
  const bool wide = cell.width == 2 && x + 1 < width;
  // A lone continuation or a wide cell in the last column cannot be drawn as
  // it is; it shows as a blank.
  const bool blank = cell.width == 0 || (cell.width == 2 && !wide);

  std::string text;
  if (blank) {
    text += ' ';
  } else if (!Drawable(cell.main)) {
    unicode::AppendUtf8(text, kControlStandIn);
  } else {
    if (cell.main >= 0x80 && OwnWidth(cell.main) == 0) {
      // A mark with nothing to sit on would join the cell to its left.
      text += ' ';
    }
    unicode::AppendUtf8(text, cell.main);
    for (char32_t cp : cell.combining) {
      if (!Drawable(cp)) continue;
      unicode::AppendUtf8(text, cp);
    }
  }

  if (wide && !blank && Drawable(cell.main) && OwnWidth(cell.main) < 2) {
    // Made wide by what follows it (an emoji selector, a flag pair): a
    // terminal that draws it narrow would leave the right half stale.
    MoveTo(out, {x + 1, y});
    SetPen(out, cell.style);
    out += ' ';
    known_.at = CellPlace{kUnknownColumn, y};
  }
  MoveTo(out, {x, y});
  SetPen(out, cell.style);
  out += text;
  known_.at = CellPlace{ColumnAfter(grid, x, y), y};
}

int Renderer::ColumnAfter(const CellGrid& grid, int x, int y) {
  const int width = grid.GetSize().width;
  const Cell cell = grid.At(x, y);
  // Terminals disagree on the width of composed cells and of most wide
  // ones, and a write into the last column leaves the cursor pending a
  // wrap: the column is placed anew, the row stays. Ideographs have been
  // wide everywhere for decades.
  int advance = 1;
  if (cell.width == 2 && x + 1 < width) {
    advance = cell.combining.empty() && IsIdeograph(cell.main) ? 2 : 0;
  } else if (cell.width != 0 && cell.width != 2 && Drawable(cell.main) &&
             (!cell.combining.empty() || (cell.main >= 0x80 && OwnWidth(cell.main) == 0))) {
    advance = 0;
  }
  return advance > 0 && x + advance < width ? x + advance : kUnknownColumn;
}

int Renderer::Slide(std::string& out, const CellGrid& next, CellGrid::Span span, int y) {
  const int first = last_.NextDifference(span.begin, span.end, y, next);
  if (first >= span.end) return span.end;
  const term::Slide slide = FindSlide(last_, next, first, y);
  if (slide.n == 0) return span.end;
  MoveTo(out, {slide.x, y});
  out += Csi(std::abs(slide.n),
             slide.n > 0 ? sequences::kInsertCharacters : sequences::kDeleteCharacters);
  last_.Slide(slide.x, y, slide.n);
  return next.GetSize().width;
}

bool Renderer::ScrollRows(std::string& out, const CellGrid& next) {
  if (!caps_.ScrollsRows()) return false;
  const int height = next.GetSize().height;
  const auto rows = static_cast<size_t>(height);
  if (!shown_digests_valid_ || shown_digests_.size() != rows) {
    shown_digests_.resize(rows);
    for (int y = 0; y < height; ++y) shown_digests_[static_cast<size_t>(y)] = last_.RowDigest(y);
  }
  next_digests_.resize(rows);
  for (int y = 0; y < height; ++y) next_digests_[static_cast<size_t>(y)] = next.RowDigest(y);
  const RowScroll scroll =
      FindRowScroll(last_, next, shown_digests_, next_digests_, caps_.back_color_erase);
  // Rows whose digest is the one of the row that will be under them need
  // no comparing.
  rows_equal_.assign(rows, false);
  for (int y = 0; y < height; ++y) {
    const std::optional<int> from = ScrolledFrom(scroll, y);
    rows_equal_[static_cast<size_t>(y)] =
        from && next_digests_[static_cast<size_t>(y)] == shown_digests_[static_cast<size_t>(*from)];
  }
  if (scroll.n == 0) return false;
  WriteScroll(out, scroll);
  return true;
}

void Renderer::WriteScroll(std::string& out, const RowScroll& scroll) {
  const int n = std::abs(scroll.n);
  out += sequences::ScrollRegion(scroll.top, scroll.bottom);
  // Setting the region leaves the cursor home, or where terminfo does not
  // say.
  known_.at.reset();
  if (caps_.scroll_lines) {
    out += Csi(n, scroll.n > 0 ? sequences::kScrollUp : sequences::kScrollDown);
  } else {
    MoveTo(out, {0, scroll.top});
    out += Csi(n, scroll.n > 0 ? sequences::kDeleteLines : sequences::kInsertLines);
  }
  out += modes::kResetScrollRegion;
  known_.at.reset();
  last_.Scroll(scroll.top, scroll.bottom, scroll.n);
}

bool Renderer::ResendIsShorter(const CellGrid& next, int y, int from, int to,
                               const Style& style) const {
  const int gap = to - from;
  if (gap <= 0) return true;
  if (static_cast<size_t>(gap) >= sequences::CsiSize(gap)) return false;
  for (int x = from; x < to; ++x) {
    if (!next.HoldsPrintableAscii(x, y) || next.At(x, y).style != style) return false;
  }
  return true;
}

void Renderer::CollectRuns(const CellGrid& next, CellGrid::Span span, int y, bool full) {
  const int width = next.GetSize().width;
  // Where erasing is exact, the blanks a row ends with are erased; where
  // they start is looked for once the row is known to differ.
  constexpr int kNotLooked = -1;
  int tail = caps_.back_color_erase ? kNotLooked : width;
  const size_t row_start = runs_.size();
  for (int x = span.begin;;) {
    if (!full) x = last_.NextDifference(x, span.end, y, next);
    if (x >= span.end) break;
    if (tail == kNotLooked) tail = next.BlankTail(y);
    if (x >= tail) {
      int differing = 0;
      for (int at = x;
           at < span.end && differing <= static_cast<int>(sequences::kEraseToEndOfLine.size());
           ++at) {
        at = full ? at : last_.NextDifference(at, span.end, y, next);
        differing += at < span.end;
      }
      if (differing > static_cast<int>(sequences::kEraseToEndOfLine.size())) {
        const Style style = next.At(x, y).style;
        runs_.push_back(Run{y, x, width, style, PenFor(style), true});
        return;
      }
    }
    // The right half of a wide character is drawn with its left half.
    if (next.IsContinuation(x, y) && x > 0 && next.At(x - 1, y).width == 2) --x;
    const Cell cell = next.At(x, y);
    const int end = std::min(width, x + (cell.width == 2 ? 2 : 1));
    if (runs_.size() > row_start && !runs_.back().erase && runs_.back().style == cell.style &&
        ResendIsShorter(next, y, runs_.back().end, x, cell.style)) {
      runs_.back().end = end;
    } else {
      const Pen pen = runs_.size() > row_start && runs_.back().style == cell.style
                          ? runs_.back().pen
                          : PenFor(cell.style);
      runs_.push_back(Run{y, x, end, cell.style, pen, false});
    }
    x = end;
  }
}

void Renderer::WriteRun(std::string& out, const CellGrid& next, const Run& run) {
  if (run.erase) {
    MoveTo(out, {run.begin, run.y});
    SetPen(out, run.style);
    out += sequences::kEraseToEndOfLine;
    NoteReturn(out);
    return;
  }
  for (int x = run.begin; x < run.end; x += next.At(x, run.y).width == 2 ? 2 : 1) {
    WriteCell(out, next, x, run.y);
    NoteReturn(out);
  }
}

size_t Renderer::PenChangeBytes(std::optional<Pen> from, Pen to) const {
  if (from == to) return 0;
  sequences::ByteCount count;
  AppendPenChange(count, from, to);
  return count.size();
}

size_t Renderer::OrderCost(const CellGrid& next, std::span<const size_t> order, Known& known) {
  size_t bytes = 0;
  for (const size_t i : order) {
    const Run& run = runs_[i];
    const CellPlace begin{run.begin, run.y};
    if (known.at != begin) bytes += MotionBytes(known.at, begin);
    bytes += PenChangeBytes(known.pen, run.pen);
    known.pen = run.pen;
    if (run.erase) {
      known.at = begin;
      continue;
    }
    const int last = run.end - 1 -
                     (next.IsContinuation(run.end - 1, run.y) && run.end >= 2 &&
                      next.At(run.end - 2, run.y).width == 2);
    known.at = CellPlace{ColumnAfter(next, last, run.y), run.y};
  }
  return bytes;
}

void Renderer::WriteRuns(std::string& out, const CellGrid& next, std::optional<Pen> keep) {
  if (runs_.empty()) return;
  order_.resize(runs_.size());
  for (size_t i = 0; i < runs_.size(); ++i) order_[i] = i;
  const bool one_pen =
      std::ranges::all_of(runs_, [this](const Run& run) { return run.pen == runs_.front().pen; });
  if (!one_pen) {
    // Grouped by pen, starting with the one the terminal has and ending
    // with `keep` where it can: each pen is set once, for more moves. The
    // cells are the same bytes in either order: only the moves and pens
    // are weighed.
    by_pen_.clear();
    Pen pen = known_.pen.value_or(runs_.front().pen);
    for (size_t first = 0; first < runs_.size();) {
      for (size_t i = first; i < runs_.size(); ++i) {
        if (!runs_[i].ordered && runs_[i].pen == pen) {
          runs_[i].ordered = true;
          by_pen_.push_back(i);
        }
      }
      while (first < runs_.size() && runs_[first].ordered) ++first;
      // Then the pen that is cheapest to change to; on a tie, not `keep`,
      // which is best left last.
      size_t cheapest_bytes = SIZE_MAX;
      Pen choice = pen;
      for (size_t i = first; i < runs_.size(); ++i) {
        if (runs_[i].ordered) continue;
        const size_t bytes = PenChangeBytes(pen, runs_[i].pen);
        if (bytes < cheapest_bytes || (bytes == cheapest_bytes && choice == keep)) {
          cheapest_bytes = bytes;
          choice = runs_[i].pen;
        }
      }
      pen = choice;
    }
    // The cheaper, or the one that leaves the pen the next frame most
    // likely needs first.
    Known after_rows = known_, after_pen = known_;
    const size_t rows_bytes = OrderCost(next, order_, after_rows) * 2 + (after_rows.pen != keep);
    const size_t pen_bytes = OrderCost(next, by_pen_, after_pen) * 2 + (after_pen.pen != keep);
    if (pen_bytes < rows_bytes) order_.swap(by_pen_);
  }
  for (const size_t i : order_) WriteRun(out, next, runs_[i]);
  for (const Run& run : runs_) {
    for (int x = run.begin; x < run.end; ++x) last_.CopyAt(x, run.y, next);
  }
}

std::string Renderer::Frame(CellGrid& next, CursorState cursor) {
  next.Settle();
  const Size size = next.GetSize();
  const bool full = !valid_ || last_.GetSize() != size;
  // What changed is known only when `next` is the grid the last frame came
  // from, as it was then; otherwise every row is compared.
  bool damage_known = !full && next.DamageEpoch() == epoch_;
  if (full) {
    last_ = CellGrid(size);
    // A terminal resized moves its cursor its own way (some keep the
    // bottom rows in view and the cursor with them).
    known_.at.reset();
  }

  const bool show = cursor.visible && cursor.x >= 0 && cursor.y >= 0 && cursor.x < size.width &&
                    cursor.y < size.height;
  // What is typed next takes the style at the cursor.
  const std::optional<Style> at_cursor =
      show ? std::optional(next.At(cursor.x, cursor.y).style) : std::nullopt;
  const std::optional<Pen> keep = at_cursor ? std::optional(PenFor(*at_cursor)) : std::nullopt;
  const CellPlace cursor_at{cursor.x, cursor.y};
  return_ = Return{};
  if (caps_.save_cursor && keep) return_ = Return{cursor_at, keep, std::nullopt};

  std::string body;
  NoteReturn(body);
  rows_equal_.clear();
  bool scrolled = false;
  // Rows the grid says moved are scrolled alike, and their damage moved
  // with them; where the terminal cannot scroll, every row is compared. (A
  // move by the whole region or more opened all its rows, damaged whole.)
  if (const std::optional<RowScroll> moved = next.MovedRows();
      damage_known && moved && std::abs(moved->n) <= moved->bottom - moved->top) {
    if (caps_.ScrollsRows()) {
      WriteScroll(body, *moved);
      scrolled = true;
    } else {
      damage_known = false;
    }
  }
  int changed_rows = 0;
  if (damage_known) {
    for (int y = 0; y < size.height && changed_rows < kMinScrolledRows; ++y) {
      changed_rows += !next.Damaged(y).Empty();
    }
  }
  // Otherwise a scroll is looked for, unless the rows are known to have
  // stayed. It moves what the damage was relative to; the rows' digests then
  // tell which rows are the same.
  if (!full && !scrolled && !(damage_known && next.Stayed()) &&
      (!damage_known || changed_rows >= kMinScrolledRows) && ScrollRows(body, next)) {
    scrolled = true;
    damage_known = false;
  }
  const bool digested = !rows_equal_.empty();

  // Every cell that differs is written, and then known to be shown.
  runs_.clear();
  int rows_written = 0;
  for (int y = 0; y < size.height; ++y) {
    if (digested && rows_equal_[static_cast<size_t>(y)]) continue;
    CellGrid::Span span = damage_known ? next.Damaged(y) : CellGrid::Span{0, size.width};
    if (span.Empty()) continue;
    const size_t before = body.size() + runs_.size();
    if (!full) span.end = Slide(body, next, span, y);
    CollectRuns(next, span, y, full);
    rows_written += body.size() + runs_.size() != before;
  }
  WriteRuns(body, next, keep);
  // After a repaint (a file opened, the terminal resized) a key is most
  // likely typed next: the few bytes of its pen go with the large frame.
  if (full && at_cursor) SetPen(body, *at_cursor);
  // Coming back to where the cursor was saved, with its pen, can be
  // shorter than moving there and changing the pen.
  const bool restore =
      return_.saved_at && sequences::kSaveCursor.size() + sequences::kRestoreCursor.size() <
                              MotionBytes(known_.at, cursor_at) + PenChangeBytes(known_.pen, *keep);
  if (restore) body.insert(*return_.saved_at, sequences::kSaveCursor);

  // A few cells of one or two rows arrive in one read and show no tearing;
  // a frame that moves the view is always shown whole.
  const bool synchronized =
      !body.empty() && (scrolled || rows_written > kMaxPlainRows || body.size() > kPlainFrameBytes);
  std::string out;
  if (synchronized) out += modes::kSyncBegin;
  // Hiding the cursor only matters where a terminal without synchronized
  // output shows a large frame in pieces; a small one arrives in one read.
  if (body.size() > kSmallFrameBytes && cursor_visible_ != false) {
    out += modes::kHideCursor;
    cursor_visible_ = false;
  }
  out += body;
  if (show) {
    if (restore) {
      out += sequences::kRestoreCursor;
      known_ = Known{cursor_at, keep};
    } else {
      MoveTo(out, cursor_at);
    }
    if (cursor_visible_ != true) out += modes::kShowCursor;
    cursor_visible_ = true;
  } else if (cursor_visible_ != false) {
    out += modes::kHideCursor;
    cursor_visible_ = false;
  }
  if (synchronized) out += modes::kSyncEnd;
  valid_ = true;
  epoch_ = next.ForgetDamage();
  // The terminal now shows `next`: its digests, where made, are the shown
  // rows' for the next frame.
  shown_digests_valid_ = digested;
  if (digested) shown_digests_.swap(next_digests_);
  return out;
}

std::string Osc52(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (bytes.size() > kMaxClipboardBytes) return {};
  std::string out(modes::kClipboardStart);
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + modes::kOscEnd.size());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{static_cast<uint8_t>(bytes[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (rest == 2) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  out += modes::kOscEnd;
  return out;
}

std::string CursorColor(Color color) {
  std::string out(modes::kCursorColorStart);
  out += '#';
  AppendHex(out, (uint32_t{color.r} << 16) | (uint32_t{color.g} << 8) | color.b, 6);
  out += modes::kOscEnd;
  return out;
}

}  // namespace tarvo::term
