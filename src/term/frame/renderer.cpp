#include "term/frame/renderer.hpp"

#include <array>
#include <charconv>
#include <cstdlib>

#include "base/hex.hpp"
#include "term/frame/modes.hpp"
#include "term/frame/printable.hpp"
#include "term/frame/row_slide.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {

namespace {

constexpr size_t kSmallFrameBytes = 256;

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

void AppendInt(std::string& out, int n) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

// SGR parameters selecting `ink` as foreground (base 30) or background (40).
void AppendInk(std::string& out, uint32_t ink, ColorMode mode, int base) {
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
  return !unicode::IsShownAsStandIn(cp) && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

int OwnWidth(char32_t cp) {
  return unicode::ClusterWidth(std::u32string_view(&cp, 1));
}

// Finals of the sequences that insert and delete characters (ICH, DCH).
constexpr char kInsertCharacters = '@';
constexpr char kDeleteCharacters = 'P';

// "\x1b[" n final, with n left out when it is the default 1.
std::string Csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) AppendInt(s, n);
  s += final;
  return s;
}

}  // namespace

Renderer::Renderer(ColorMode mode) : mode_(mode) {}

void Renderer::Invalidate() {
  valid_ = false;
  at_.reset();
  pen_.reset();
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

void Renderer::MoveTo(std::string& out, Pos to) {
  if (at_ && *at_ == to) return;
  std::string best = "\x1b[";
  if (to.y != 0 || to.x != 0) AppendInt(best, to.y + 1);
  if (to.x != 0) {
    best += ';';
    AppendInt(best, to.x + 1);
  }
  best += 'H';
  if (at_) {
    // Each axis on its own, relative or absolute, whichever is shorter.
    auto shorter = [](std::string a, std::string b) { return b.size() < a.size() ? b : a; };
    const int dx = to.x - at_->x, dy = to.y - at_->y;
    std::string move;
    if (dy != 0) move = shorter(dy > 0 ? Csi(dy, 'B') : Csi(-dy, 'A'), Csi(to.y + 1, 'd'));
    if (dx != 0) move += shorter(dx > 0 ? Csi(dx, 'C') : Csi(-dx, 'D'), Csi(to.x + 1, 'G'));
    if (move.size() < best.size()) best = std::move(move);
  }
  out += best;
  at_ = to;
}

void Renderer::SetPen(std::string& out, const Style& style) {
  if (!inked_ || inked_style_ != style) {
    inked_style_ = style;
    inked_pen_ = PenFor(style);
    inked_ = true;
  }
  const Pen want = inked_pen_;
  if (pen_ && *pen_ == want) return;
  // An unknown pen is reset first: whatever else the terminal had set (bold,
  // reverse ...) goes too.
  const Pen from = pen_.value_or(Pen{~0u, ~0u, false});
  out += "\x1b[";
  const size_t start = out.size();
  auto next = [&out, start] {
    if (out.size() > start) out += ';';
  };
  if (!pen_) out += '0';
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
  pen_ = want;
}

void Renderer::WriteCell(std::string& out, const CellGrid& grid, int x, int y) {
  const int width = grid.GetSize().width;
  const Cell cell = grid.At(x, y);
  if (grid.HoldsPrintableAscii(x, y)) {
    MoveTo(out, {x, y});
    SetPen(out, cell.style);
    out += static_cast<char>(cell.main);
    // In the last column the cursor stays, pending a wrap.
    if (x + 1 < width) {
      at_ = Pos{x + 1, y};
    } else {
      at_.reset();
    }
    return;
  }
  const bool wide = cell.width == 2 && x + 1 < width;
  // A lone continuation or a wide cell in the last column cannot be drawn as
  // it is; it shows as a blank.
  const bool blank = cell.width == 0 || (cell.width == 2 && !wide);

  std::string text;
  bool single = true;  // one code point the terminal surely advances by one
  if (blank) {
    text += ' ';
  } else if (!Drawable(cell.main)) {
    unicode::AppendUtf8(text, kControlStandIn);
  } else {
    if (cell.main >= 0x80 && OwnWidth(cell.main) == 0) {
      // A mark with nothing to sit on would join the cell to its left.
      text += ' ';
      single = false;
    }
    unicode::AppendUtf8(text, cell.main);
    for (char32_t cp : cell.combining) {
      if (!Drawable(cp)) continue;
      unicode::AppendUtf8(text, cp);
      single = false;
    }
  }

  if (wide && !blank && Drawable(cell.main) && OwnWidth(cell.main) < 2) {
    // Made wide by what follows it (an emoji selector, a flag pair): a
    // terminal that draws it narrow would leave the right half stale.
    MoveTo(out, {x + 1, y});
    SetPen(out, cell.style);
    out += ' ';
    at_.reset();
  }
  MoveTo(out, {x, y});
  SetPen(out, cell.style);
  out += text;
  // Terminals disagree on the width of wide and composed cells, and a write
  // into the last column leaves the cursor pending a wrap: place it anew.
  if (single && !wide && x + 1 < width) {
    at_ = Pos{x + 1, y};
  } else {
    at_.reset();
  }
}

int Renderer::Slide(std::string& out, const CellGrid& next, CellGrid::Span span, int y) {
  const int first = last_.NextDifference(span.begin, span.end, y, next);
  if (first >= span.end) return span.end;
  const term::Slide slide = FindSlide(last_, next, first, y);
  if (slide.n == 0) return span.end;
  MoveTo(out, {slide.x, y});
  out += Csi(std::abs(slide.n), slide.n > 0 ? kInsertCharacters : kDeleteCharacters);
  last_.Slide(slide.x, y, slide.n);
  return next.GetSize().width;
}

std::string Renderer::Frame(CellGrid& next, CursorState cursor) {
  next.Settle();
  const Size size = next.GetSize();
  const bool full = !valid_ || last_.GetSize() != size;
  // What changed is known only when `next` is the grid the last frame came
  // from, as it was then; otherwise every row is compared.
  const bool damage_known = !full && next.DamageEpoch() == epoch_;
  if (full) last_ = CellGrid(size);

  // Every cell that differs is written, and then known to be shown.
  std::string body;
  for (int y = 0; y < size.height; ++y) {
    CellGrid::Span span = damage_known ? next.Damaged(y) : CellGrid::Span{0, size.width};
    if (!full) span.end = Slide(body, next, span, y);
    for (int x = span.begin;; ++x) {
      if (!full) x = last_.NextDifference(x, span.end, y, next);
      if (x >= span.end) break;
      // The right half of a wide character is drawn with its left half.
      if (next.At(x, y).width == 0 && x > 0 && next.At(x - 1, y).width == 2) --x;
      WriteCell(body, next, x, y);
      last_.CopyAt(x, y, next);
      if (next.At(x, y).width == 2 && x + 1 < size.width) last_.CopyAt(++x, y, next);
    }
  }

  const bool show = cursor.visible && cursor.x >= 0 && cursor.y >= 0 && cursor.x < size.width &&
                    cursor.y < size.height;
  std::string out;
  if (!body.empty()) {
    out += modes::kSyncBegin;
    // Hiding the cursor only matters where a terminal without synchronized
    // output shows a large frame in pieces; a small one arrives in one read.
    if (body.size() > kSmallFrameBytes && cursor_visible_ != false) {
      out += modes::kHideCursor;
      cursor_visible_ = false;
    }
    out += body;
  }
  if (show) {
    MoveTo(out, {cursor.x, cursor.y});
    if (cursor_visible_ != true) out += modes::kShowCursor;
    cursor_visible_ = true;
  } else if (cursor_visible_ != false) {
    out += modes::kHideCursor;
    cursor_visible_ = false;
  }
  if (!body.empty()) out += modes::kSyncEnd;
  valid_ = true;
  epoch_ = next.ForgetDamage();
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
