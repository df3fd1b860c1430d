#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/terminfo.hpp"
#include "term/frame/cell_grid.hpp"
#include "term/frame/modes.hpp"
#include "term/frame/renderer.hpp"
#include "term/frame/sequences.hpp"
#include "term/frame/terminal_kind.hpp"
#include "term/frame/vterm.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {
namespace {

constexpr Style kPlain{Rgb(0xdfe7f4), Rgb(0x10151e)};
constexpr Style kAccent{Rgb(0x9dc4ff), Rgb(0x202d42)};
constexpr Style kSelection{Rgb(0xdfe7f4), Rgb(0x355587)};
constexpr Style kMuted{Rgb(0x8290a7), Rgb(0x10151e)};

// The text a terminal would print from `bytes`: escape sequences removed.
// Any control byte outside a well-formed CSI or OSC sequence shows as "<C>".
std::string Printed(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3f) ++i;
      if (i == bytes.size() || bytes[i] < 0x40 || bytes[i] > 0x7e) return out + "<C>";
      ++i;
    } else if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == ']') {
      const size_t end = bytes.find('\a', i);
      if (end == std::string_view::npos) return out + "<C>";
      i = end + 1;
    } else if (b == '\r' || b == '\n' || b == '\b') {
      ++i;  // cursor motions
    } else if (b == 0x1b && i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
      i += 2;  // the cursor saved and restored
    } else if (b < 0x20 || b == 0x7f) {
      out += "<C>";
      ++i;
    } else {
      out += bytes[i++];
    }
  }
  return out;
}

// Code points of printed text that are C0 or C1 controls.
bool HasControlCodePoint(const std::string& printed) {
  if (!unicode::IsValidUtf8(printed)) return true;
  for (char32_t cp : unicode::DecodeUtf8(printed)) {
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return true;
    // Bidirectional and invisible format controls.
    if (cp == 0x61c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
        (cp >= 0x2066 && cp <= 0x2069)) {
      return true;
    }
  }
  return printed.find("<C>") != std::string::npos;
}

CellGrid TextGrid(Size size, Style style, std::u32string_view text) {
  CellGrid grid(size, style);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      grid.Set(x, y, text[(static_cast<size_t>(y) * size.width + x) % text.size()], {}, style);
    }
  }
  return grid;
}

TEST(RendererTest, OneChangedCellWritesOneCell) {
  struct Case {
    const char* name;
    Style style;
    CursorState before, after;
  };
  const Case cases[] = {
      {"typed character, cursor moves on", kSelection, {true, 130, 34}, {true, 131, 34}},
      {"same style, cursor on another row", kPlain, {true, 0, 69}, {true, 0, 69}},
      {"new foreground, cursor on the same row", kMuted, {true, 20, 34}, {true, 20, 34}},
      {"new background, cursor hidden", kSelection, {false, 0, 0}, {false, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(ColorMode::TrueColor);
    CellGrid grid = TextGrid({240, 70}, kPlain, U"lorem ipsum dolor sit amet ");
    renderer.Frame(grid, c.before);
    grid.Set(130, 34, U'X', {}, c.style);
    const std::string bytes = renderer.Frame(grid, c.after);
    EXPECT_EQ(Printed(bytes), "X");
    EXPECT_LT(bytes.size(), 64u) << bytes.substr(1);
  }
}

TEST(RendererTest, UnchangedFrameWritesOnlyCursorState) {
  Renderer renderer(ColorMode::TrueColor);
  CellGrid grid = TextGrid({20, 4}, kPlain, U"abc");
  renderer.Frame(grid, {true, 1, 1});
  EXPECT_EQ(renderer.Frame(grid, {true, 1, 1}), "");
  EXPECT_EQ(renderer.Frame(grid, {true, 5, 2}), "\n\x1b[4C");
  EXPECT_EQ(renderer.Frame(grid, {false, 5, 2}), "\x1b[?25l");
  EXPECT_EQ(renderer.Frame(grid, {false, 0, 0}), "");
  EXPECT_EQ(renderer.Frame(grid, {true, 0, 0}), "\x1b[H\x1b[?25h");
}

TEST(RendererTest, FramesAreSynchronisedAndLargeOnesHideTheCursor) {
  Renderer renderer(ColorMode::TrueColor);
  CellGrid grid = TextGrid({80, 24}, kPlain, U"abc");
  const std::string first = renderer.Frame(grid, {true, 2, 2});
  EXPECT_TRUE(first.starts_with("\x1b[?2026h\x1b[?25l\x1b[H\x1b[0;38;2;223;231;244;48;2;16;21;30m"))
      << first.substr(1);
  EXPECT_TRUE(first.ends_with("\x1b[?25h\x1b[?2026l")) << first.substr(1);

  // A few cells on a few rows arrive in one read: no need to hide the
  // visible cursor, and on one or two rows no need for the brackets.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;
    bool synchronized;
  };
  const Case cases[] = {
      {"one cell", {{4, 1}}, false},
      {"two rows", {{4, 1}, {70, 20}}, false},
      {"three rows", {{4, 1}, {70, 20}, {9, 22}}, true},
  };
  for (char32_t letter = U'Z'; const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [x, y] : c.cells) grid.Set(x, y, letter, {}, kPlain);
    --letter;
    const std::string bytes = renderer.Frame(grid, {true, 2, 2});
    EXPECT_EQ(bytes.starts_with("\x1b[?2026h"), c.synchronized) << bytes.substr(1);
    EXPECT_EQ(bytes.ends_with("\x1b[?2026l"), c.synchronized) << bytes.substr(1);
    EXPECT_EQ(bytes.find("\x1b[?25l"), std::string::npos) << bytes.substr(1);
    EXPECT_LT(bytes.size(), 64u);
  }
}

TEST(RendererTest, InvalidateAndResizeRepaintEverything) {
  Renderer renderer(ColorMode::TrueColor);
  CellGrid grid = TextGrid({6, 2}, kPlain, U"xy");
  renderer.Frame(grid, {});
  renderer.Invalidate();
  const std::string again = renderer.Frame(grid, {});
  EXPECT_EQ(Printed(again), "xyxyxyxyxyxy");
  // The terminal's pen is unknown after Invalidate: attributes are reset.
  EXPECT_NE(again.find("\x1b[0;"), std::string::npos);

  CellGrid wider = TextGrid({7, 2}, kPlain, U"xy");
  EXPECT_EQ(Printed(renderer.Frame(wider, {})), "xyxyxyxyxyxyxy");
}

// Only the spans a grid changed since the last frame are compared, and only
// when that frame came from the same grid: another one is compared whole.
TEST(RendererTest, AFrameFromAnotherGridIsComparedWhole) {
  Renderer renderer(ColorMode::TrueColor);
  CellGrid first = TextGrid({12, 3}, kPlain, U"abc");
  Vterm vt(first.GetSize());
  vt.Write(renderer.Frame(first, {}));
  CellGrid second = first;
  second.Set(4, 1, U'Z', {}, kAccent);
  vt.Write(renderer.Frame(second, {}));
  EXPECT_EQ(vt.Diff(second, {}), "");
  // `first` changed nothing since its own frame, yet the terminal shows the
  // other one.
  vt.Write(renderer.Frame(first, {}));
  EXPECT_EQ(vt.Diff(first, {}), "");
}

// After a cell whose width terminals disagree on, the next cell's column is
// set anew; an ideograph is wide everywhere, and the next cell follows it.
TEST(RendererTest, CursorIsPlacedAfterWideAndComposedCells) {
  struct Case {
    const char* name;
    char32_t main;
    std::u32string combining;
    std::string printed;
    bool placed_anew;
  };
  const Case cases[] = {
      {"ideograph", U'中', U"", "中", false},
      {"hangul", U'한', U"", "한", false},
      {"emoji", U'\U0001F600', U"", "\U0001F600", true},
      {"accented", U'e', U"\u0301", "e\u0301", true},
      {"wide accented", U'中', U"\u0301", "中\u0301", true},
      {"emoji with selector", U'\u2764', U"\uFE0F", "\u2764\uFE0F", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(ColorMode::TrueColor);
    CellGrid grid({8, 1}, kPlain);
    renderer.Frame(grid, {});
    grid.Set(1, 0, c.main, c.combining, kPlain);
    grid.Set(3, 0, U'a', {}, kPlain);
    const std::string bytes = renderer.Frame(grid, {});
    const size_t cell = bytes.find(c.printed);
    ASSERT_NE(cell, std::string::npos);
    const std::string after = bytes.substr(cell + c.printed.size());
    if (c.placed_anew) {
      // An absolute column, whatever width the terminal gave the cell.
      EXPECT_TRUE(std::regex_search(after, std::regex("^\x1b\\[(1;)?[34][HG]"))) << after.substr(1);
    } else {
      EXPECT_TRUE(after.starts_with("a")) << after.substr(1);
    }
  }
}

TEST(RendererTest, PlainTextRunsWithoutMoves) {
  Renderer renderer(ColorMode::TrueColor);
  CellGrid grid({10, 1}, kPlain);
  renderer.Frame(grid, {});
  for (int x = 2; x < 7; ++x)
    grid.Set(
        x, 0, U"héllo" [x - 2], {}, kPlain);
  EXPECT_EQ(renderer.Frame(grid, {}), "\x1b[3Ghéllo");
}

// Between two changed cells, unchanged ones in the same style are sent
// again where that is shorter than moving over them.
TEST(RendererTest, ShortGapsAreResentLongOnesSkipped) {
  struct Case {
    int gap;
    Style gap_style;
    const char* printed;
  };
  const Case cases[] = {
      {1, kPlain, "ZdZ"}, {2, kPlain, "ZdeZ"},   {3, kPlain, "ZdefZ"}, {4, kPlain, "ZZ"},
      {9, kPlain, "ZZ"},  {2, kSelection, "ZZ"},  // another pen would cost more than the move
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.gap) + (c.gap_style == kPlain ? "" : " selected"));
    Renderer renderer(ColorMode::TrueColor);
    CellGrid grid({20, 1}, kPlain);
    grid.SetAscii(0, 0, "abcdefghijklmnopqrst", kPlain);
    for (int x = 3; x < 3 + c.gap; ++x) grid.Set(x, 0, grid.At(x, 0).main, {}, c.gap_style);
    Vterm vt(grid.GetSize());
    vt.Write(renderer.Frame(grid, {}));
    grid.Set(2, 0, U'Z', {}, kPlain);
    grid.Set(3 + c.gap, 0, U'Z', {}, kPlain);
    const std::string bytes = renderer.Frame(grid, {});
    EXPECT_EQ(Printed(bytes), c.printed);
    vt.Write(bytes);
    EXPECT_EQ(vt.Diff(grid, {}), "");
  }
}

// Where the terminal erases in the current background, the blanks a row
// ends with are erased, not sent; elsewhere they are sent.
TEST(RendererTest, BlankTailsAreErasedWhereErasingIsExact) {
  for (const char* term : {"xterm-256color", "screen"}) {
    SCOPED_TRACE(term);
    const bool bce = DetectCaps(term).back_color_erase;
    Renderer renderer(ColorMode::TrueColor, DetectCaps(term));
    CellGrid grid = TextGrid({20, 3}, kPlain, U"abcdefghij");
    Vterm vt(grid.GetSize());
    vt.Write(renderer.Frame(grid, {}));
    // A row shortened, and one emptied in another style.
    for (int x = 3; x < 20; ++x) grid.Set(x, 0, U' ', {}, kPlain);
    for (int x = 0; x < 20; ++x) grid.Set(x, 2, U' ', {}, kSelection);
    const std::string bytes = renderer.Frame(grid, {});
    EXPECT_EQ(bytes.find(std::string(4, ' ')) == std::string::npos, bce) << bytes.substr(1);
    EXPECT_EQ(bytes.find(sequences::kEraseToEndOfLine) != std::string::npos, bce);
    vt.Write(bytes);
    EXPECT_EQ(vt.Diff(grid, {}), "");
  }
}

TEST(RendererTest, ControlCharactersAreNeverWrittenRaw) {
  const std::u32string controls = {0x00,   0x01,   0x07,   0x08,   0x09,  0x0a,  0x0d,
                                   0x1b,   0x7f,   0x85,   0x9b,   0x9c,  0x61c, 0x200e,
                                   0x200f, 0x202a, 0x202e, 0x2066, 0x2069};
  Renderer renderer(ColorMode::TrueColor);
  CellGrid grid({static_cast<int>(controls.size()) + 2, 2}, kPlain);
  for (size_t i = 0; i < controls.size(); ++i) {
    grid.Set(static_cast<int>(i), 0, controls[i], {}, kPlain);
    // ... and as combining code points after a letter
    grid.Set(static_cast<int>(i), 1, U'a', std::u32string(1, controls[i]), kPlain);
  }
  const std::string bytes = renderer.Frame(grid, {});
  const std::string printed = Printed(bytes);
  EXPECT_FALSE(HasControlCodePoint(printed)) << printed;

  Vterm vt(grid.GetSize());
  vt.Write(bytes);
  for (size_t i = 0; i < controls.size(); ++i) {
    const int x = static_cast<int>(i);
    EXPECT_EQ(vt.CellAt(x, 0).chars[0], 0xB7u) << "column " << x;  // "·"
    EXPECT_EQ(vt.CellAt(x, 0).chars[1], 0u);
    EXPECT_EQ(vt.CellAt(x, 1).chars[0], uint32_t{'a'});
    EXPECT_EQ(vt.CellAt(x, 1).chars[1], 0u);
  }
}

TEST(RendererTest, LoneCombiningMarkKeepsToItsOwnCell) {
  Renderer renderer(ColorMode::TrueColor);
  CellGrid grid({4, 1}, kPlain);
  grid.Set(0, 0, U'a', {}, kPlain);
  grid.Set(1, 0, U'\u0301', {}, kPlain);
  grid.Set(2, 0, U'b', {}, kPlain);
  Vterm vt(grid.GetSize());
  vt.Write(renderer.Frame(grid, {}));
  EXPECT_EQ(vt.CellAt(0, 0).chars[1], 0u);
  EXPECT_EQ(vt.CellAt(1, 0).chars[1], 0x301u);
  EXPECT_EQ(vt.CellAt(2, 0).chars[0], uint32_t{'b'});
}

TEST(RendererTest, ColoursFallBackByTerminalKind) {
  struct Case {
    ColorMode mode;
    Style style;
    const char* sgr;
  };
  using enum Ansi;
  const Case cases[] = {
      {ColorMode::TrueColor, {Rgb(0x123456), Rgb(0xfedcba)}, "38;2;18;52;86;48;2;254;220;186"},
      {ColorMode::Palette256, {Rgb(0xff0000), Rgb(0x000000)}, "38;5;196;48;5;16"},
      {ColorMode::Palette256, {Rgb(0xffffff), Rgb(0x808080)}, "38;5;231;48;5;244"},
      {ColorMode::Palette256, {Rgb(0x5a8ab0), Rgb(0x0a0a0a)}, "38;5;67;48;5;232"},
      {ColorMode::Palette256, {Rgb(0xdfe7f4), Rgb(0x10151e)}, "38;5;254;48;5;233"},
      {ColorMode::Basic16, {Rgb(0xff0000), Rgb(0x0000ee)}, "91;44"},
      {ColorMode::Basic16, {Rgb(0xcd0000), Rgb(0xffffff)}, "31;107"},
      {ColorMode::Basic16, {Rgb(0xdfe7f4), Rgb(0x10151e)}, "37;40"},
      {ColorMode::Basic16, {Rgb(0x808080), Rgb(0x00c000)}, "90;42"},
      // The console has 8 backgrounds, and bold for a bright foreground.
      {ColorMode::LinuxConsole, {Rgb(0xff0000), Rgb(0xffffff)}, "1;31;47"},
      {ColorMode::LinuxConsole, {Rgb(0xcd0000), Rgb(0x0000ee)}, "31;44"},
      // Chosen basic colours are what 8- and 16-colour terminals get, and
      // nothing else does.
      {ColorMode::TrueColor,
       {Rgb(0x123456), Rgb(0xfedcba), Red, Blue},
       "38;2;18;52;86;48;2;254;220;186"},
      {ColorMode::Palette256, {Rgb(0xdfe7f4), Rgb(0x10151e), Red, Blue}, "38;5;254;48;5;233"},
      {ColorMode::Basic16, {Rgb(0xdfe7f4), Rgb(0x10151e), BrightYellow, Blue}, "93;44"},
      {ColorMode::Basic16, {Rgb(0xdfe7f4), Rgb(0x10151e), Cyan, Black}, "36;40"},
      {ColorMode::LinuxConsole, {Rgb(0xdfe7f4), Rgb(0x10151e), BrightYellow, Blue}, "1;33;44"},
      {ColorMode::LinuxConsole, {Rgb(0xdfe7f4), Rgb(0x10151e), White, Black}, "37;40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sgr);
    Renderer renderer(c.mode);
    CellGrid grid({1, 1}, c.style);
    const std::string bytes = renderer.Frame(grid, {});
    EXPECT_NE(bytes.find("\x1b[0;" + std::string(c.sgr) + "m "), std::string::npos)
        << bytes.substr(1);
  }
}

TEST(RendererTest, PaletteColoursMapToThemselves) {
  // xterm's 256-colour cube and gray ramp.
  auto palette = [](int i) {
    if (i >= 232) {
      const auto v = static_cast<uint8_t>(8 + 10 * (i - 232));
      return Color{v, v, v};
    }
    const int levels[] = {0, 95, 135, 175, 215, 255};
    const int n = i - 16;
    return Color{static_cast<uint8_t>(levels[n / 36]), static_cast<uint8_t>(levels[n / 6 % 6]),
                 static_cast<uint8_t>(levels[n % 6])};
  };
  for (int i = 16; i < 256; ++i) {
    Renderer renderer(ColorMode::Palette256);
    CellGrid grid({1, 1}, Style{palette(i), palette(i)});
    const std::string index = std::to_string(i);
    EXPECT_NE(renderer.Frame(grid, {}).find("38;5;" + index + ";48;5;" + index + "m"),
              std::string::npos)
        << i;
  }
}

TEST(Osc52Test, EncodesTheBytesInBase64) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"中文", "5Lit5paH"},
      {std::string("\xff\x00\x1b", 3), "/wAb"},
  };
  for (const auto& [bytes, base64] : cases) {
    EXPECT_EQ(Osc52(bytes), "\x1b]52;c;" + base64 + "\a");
  }
}

// Up to the limit the whole copy goes out; past it none of it does, rather
// than a part the user did not copy.
TEST(Osc52Test, SendsNothingPastTheLimit) {
  const std::string at_limit(kMaxClipboardBytes, 'x');
  const std::string sent = Osc52(at_limit);
  ASSERT_TRUE(sent.starts_with("\x1b]52;c;eHh4")) << sent.substr(0, 16);
  EXPECT_EQ(sent.size(), std::string_view("\x1b]52;c;\a").size() + kMaxClipboardBytes / 3 * 4 + 4);
  EXPECT_EQ(Osc52(at_limit + "x"), "");
}

// The bytes of the cursor colour are the ones terminfo's Cs capability of
// xterm and tmux writes.
TEST(CursorColorTest, IsTerminfosSetCursorColor) {
  for (const char* term : {"xterm-256color", "tmux-256color"}) {
    const std::optional<std::string> cs = testing::Terminfo(term, "Cs", {"#dfe7f4"});
    ASSERT_TRUE(cs.has_value()) << term;
    EXPECT_EQ(CursorColor(Rgb(0xdfe7f4)), *cs) << term;
    EXPECT_EQ(modes::kCursorColorReset, testing::Terminfo(term, "Cr")) << term;
  }
  EXPECT_EQ(CursorColor(Color{0, 0x0a, 0xff}), "\x1b]12;#000aff\a");
}

// --- round trip through libvterm ---

// Characters whose width libvterm and utf8proc agree on: printable ASCII,
// CJK ideographs (wide) and combining diacritics (zero width, at most two).
// A key typed in the text changes a number of the status row in another
// pen: the cursor is saved where it ends, with the pen the next key needs,
// and restored after the status, where a terminal can.
TEST(RendererTest, TheCursorComesBackWithItsPenWhereThatIsShorter) {
  struct Case {
    const char* name;
    const char* term;
    bool status_changes;
    bool restored;
  };
  const Case cases[] = {
      {"status row changes too", "xterm-256color", true, true},
      {"a terminal without sc and rc", "", true, false},
      {"only the cell typed changes", "xterm-256color", false, false},
  };
  const Size size{60, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer renderer(ColorMode::TrueColor, DetectCaps(c.term));
    Vterm vt(size);
    CellGrid grid = TextGrid(size, kPlain, U" ");
    const auto status = [&grid](char32_t digit) { grid.Set(40, 6, digit, {}, kAccent); };
    status(U'1');
    vt.Write(renderer.Frame(grid, {true, 10, 2}));
    std::string bytes;
    for (int key = 0; key < 3; ++key) {
      grid.Set(10 + key, 2, U'a' + key, {}, kPlain);
      if (c.status_changes) status(U'2' + key);
      const CursorState cursor{true, 11 + key, 2};
      bytes = renderer.Frame(grid, cursor);
      vt.Write(bytes);
      ASSERT_EQ(vt.Diff(grid, cursor), "") << "key " << key;
    }
    EXPECT_EQ(bytes.find(sequences::kSaveCursor) != std::string::npos, c.restored) << bytes;
    EXPECT_EQ(bytes.ends_with(sequences::kRestoreCursor), c.restored) << bytes;
    if (c.restored) {
      // The typed key's cell goes out in the pen restored, with no SGR of
      // its own: the one change of pen is the status's.
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'm'), 1) << bytes;
    }
  }
}

class FrameMaker {
 public:
  explicit FrameMaker(uint32_t seed) : rng_(seed) {
    for (auto& style : styles_) style = RandomStyle();
  }

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Style RandomStyle() {
    auto c = [this] { return Color{Byte(), Byte(), Byte()}; };
    return Style{c(), c()};
  }

  void Draw(CellGrid& grid) {
    const Size size = grid.GetSize();
    if (Pick(0, 19) == 0) grid.Clear(AnyStyle());
    const int count = Pick(0, 3) == 0 ? size.width * size.height : Pick(0, 12);
    for (int i = 0; i < count; ++i) {
      const int x = Pick(0, size.width - 1), y = Pick(0, size.height - 1);
      std::u32string combining;
      char32_t main;
      const int kind = Pick(0, 9);
      main = kind < 6 ? static_cast<char32_t>(Pick(0x20, 0x7e))
                      : static_cast<char32_t>(Pick(0x4e00, 0x9fa5));
      if (Pick(0, 5) == 0) {
        for (int n = Pick(1, 2); n > 0; --n) combining += static_cast<char32_t>(Pick(0x300, 0x36f));
      }
      grid.Set(x, y, main, combining, AnyStyle());
    }
  }

  CursorState Cursor(Size size) {
    return CursorState{Pick(0, 3) != 0, Pick(0, size.width), Pick(0, size.height - 1)};
  }

 private:
  uint8_t Byte() { return static_cast<uint8_t>(Pick(0, 255)); }
  Style AnyStyle() { return Pick(0, 9) == 0 ? RandomStyle() : styles_[Pick(0, 4)]; }

  std::mt19937 rng_;
  Style styles_[5];
};

TEST(RendererRoundTripTest, LibvtermShowsExactlyTheGridDrawn) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    FrameMaker maker(seed);
    Size size{maker.Pick(1, 40), maker.Pick(1, 12)};
    CellGrid grid(size, maker.RandomStyle());
    Renderer renderer(ColorMode::TrueColor);
    Vterm vt(size);
    for (int frame = 0; frame < 100; ++frame) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " frame " + std::to_string(frame));
      const int event = maker.Pick(0, 29);
      if (event == 0) {
        size = Size{maker.Pick(1, 40), maker.Pick(1, 12)};
        grid.Resize(size);
        vt.Resize(size);
      } else if (event == 1) {
        // As after a suspend: the terminal was used by someone else.
        renderer.Invalidate();
        vt.Write("\x1b[0;7;1m\x1b[2J\x1b[5;5Hjunk");
      }
      maker.Draw(grid);
      const CursorState cursor = maker.Cursor(size);
      const std::string bytes = renderer.Frame(grid, cursor);
      EXPECT_FALSE(HasControlCodePoint(Printed(bytes)));
      vt.Write(bytes);
      const std::string diff = vt.Diff(grid, cursor);
      ASSERT_EQ(diff, "");
    }
  }
}

TEST(RendererRoundTripTest, PaletteModesKeepTextAndWidths) {
  for (ColorMode mode : {ColorMode::Palette256, ColorMode::Basic16, ColorMode::LinuxConsole}) {
    FrameMaker maker(99);
    const Size size{30, 8};
    CellGrid grid(size, maker.RandomStyle());
    Renderer renderer(mode);
    Vterm vt(size);
    if (mode == ColorMode::LinuxConsole) vt.BoldIsBright();
    for (int frame = 0; frame < 50; ++frame) {
      maker.Draw(grid);
      const CursorState cursor = maker.Cursor(size);
      vt.Write(renderer.Frame(grid, cursor));
      ASSERT_EQ(vt.Diff(grid, cursor, /*compare_colors=*/false), "") << "frame " << frame;
    }
  }
}

// A mark libvterm does not know (U+1AB0 is newer than its tables) it draws
// as a glyph of its own, one column to the right of its letter. In the last
// column that glyph would wrap into the next row, where no frame ever clears
// it; with auto-wrap off, as entering the screen leaves it, the row below
// stays as drawn. (A second wide glyph, as a skin tone after a thumbs-up,
// libvterm wraps whatever the mode; tmux does not, and is tested in tmux.)
TEST(RendererRoundTripTest, AClusterDrawnWiderAtTheRightEdgeStaysOnItsRow) {
  const Size size{10, 3};
  CellGrid grid(size, kPlain);
  for (int x = 0; x < size.width; ++x) grid.Set(x, 1, static_cast<char32_t>(U'0' + x), {}, kPlain);
  Renderer renderer(ColorMode::TrueColor);
  Vterm vt(size);
  vt.Write(modes::kEnter);
  vt.Write(renderer.Frame(grid, {}));
  grid.Set(9, 0, U'a', U"\u1AB0", kPlain);
  vt.Write(renderer.Frame(grid, {true, 2, 2}));
  for (int x = 0; x < size.width; ++x) {
    EXPECT_EQ(vt.CellAt(x, 1).chars[0], static_cast<uint32_t>('0' + x)) << x;
  }
  EXPECT_EQ(vt.Cursor(), (std::pair{2, 2}));
}

// The numbers of every SGR sequence (CSI ... m) in bytes; an empty one is 0.
std::set<int> SgrParameters(std::string_view bytes) {
  std::set<int> found;
  for (size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string_view::npos || bytes[end] != 'm') continue;
    std::string_view params = bytes.substr(at + 2, end - at - 2);
    for (;;) {
      const size_t semicolon = params.find(';');
      found.insert(std::atoi(std::string(params.substr(0, semicolon)).c_str()));
      if (semicolon == std::string_view::npos) break;
      params.remove_prefix(semicolon + 1);
    }
  }
  return found;
}

// Every pen of 16 foregrounds on 8 backgrounds drawn after and before every
// other.
TEST(RendererRoundTripTest, ChosenBasicColoursReachTheTerminal) {
  constexpr int kPens = 16 * 8;
  auto pen = [](int i) {
    return Style{Rgb(0xffffff), Rgb(0), static_cast<Ansi>(i % 16), static_cast<Ansi>(i / 16)};
  };
  for (ColorMode mode : {ColorMode::Basic16, ColorMode::LinuxConsole}) {
    const bool console = mode == ColorMode::LinuxConsole;
    SCOPED_TRACE(console ? "Linux console" : "16 colours");
    const Size size{2 * kPens, 1};
    CellGrid grid(size);
    Renderer renderer(mode);
    Vterm vt(size);
    if (console) vt.BoldIsBright();
    std::string sent;
    for (int first = 0; first < kPens; ++first) {
      for (int other = 0; other < kPens; ++other) {
        grid.Set(2 * other, 0, U'x', {}, pen(first));
        grid.Set(2 * other + 1, 0, U'y', {}, pen(other));
      }
      renderer.Invalidate();
      const std::string bytes = renderer.Frame(grid, {});
      vt.Write(bytes);
      sent += bytes;
      for (int x = 0; x < size.width; ++x) {
        const Style want = grid.At(x, 0).style;
        const VTermScreenCell got = vt.CellAt(x, 0);
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg) && VTERM_COLOR_IS_INDEXED(&got.bg));
        ASSERT_EQ(got.fg.indexed.idx, static_cast<int>(want.basic_fg)) << first << " " << x;
        ASSERT_EQ(got.bg.indexed.idx, static_cast<int>(want.basic_bg)) << first << " " << x;
      }
    }
    std::set<int> allowed = {0};
    for (int i = 0; i < 8; ++i) allowed.insert({30 + i, 40 + i, console ? 1 : 90 + i});
    if (console) allowed.insert(22);
    const std::set<int> used = SgrParameters(sent);
    EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), used.begin(), used.end()));
  }
}

}  // namespace
}  // namespace tarvo::term
