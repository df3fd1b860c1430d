// The theme as terminals show it: a frame with a selection and a dialog,
// drawn through the renderer into libvterm in every colour mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "editor/styles.hpp"
#include "fixture.hpp"
#include "term/frame/cell_grid.hpp"
#include "term/frame/renderer.hpp"
#include "term/frame/vterm.hpp"

namespace tarvo::term {
// This lets gtest print a Color in failure messages as hex; for example, r=255, g=0, b=16 prints
// as #ff0010.
void PrintTo(const Color& c, std::ostream* out) {
  // The buffer holds '#', six hex digits and the terminator.
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.r, c.g, c.b);
  *out << hex;
}
}  // namespace tarvo::term

namespace tarvo::editor::testing {
namespace {

using term::Color;
using term::ColorMode;

// WCAG's contrast ratio of two colours, from 1 (none) to 21.
double Contrast(Color a, Color b) {
  // Relative luminance: each channel is linearised from sRGB, then the channels are weighted by
  // their share of perceived brightness.
  auto luminance = [](Color c) {
    auto linear = [](uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  // The brighter colour goes on top, so the ratio is at least 1. White on black gives (1 + 0.05) /
  // (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Shown {
  Color fg, bg;
  friend bool operator==(const Shown&, const Shown&) = default;
};

class ThemeTest : public EditorFixture {
 protected:
  // The last frame drawn, as a terminal in `mode` shows it.
  void Render(ColorMode mode) {
    // This copies the fixture screen into a grid for the renderer. Cells of width 0 are left
    // unset.
    const term::Size size = screen->GetSize();
    term::CellGrid grid(size);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const term::Cell cell = screen->CellAt(x, y);
        if (cell.width != 0) grid.Set(x, y, cell.main, cell.combining, cell.style);
      }
    }
    // A fresh terminal for each mode keeps one render from leaking state into the next.
    vt_ = std::make_unique<term::Vterm>(size);
    // The console shows bold as bright colours, so the emulator is made to do the same.
    if (mode == ColorMode::LinuxConsole) vt_->BoldIsBright();
    term::Renderer renderer(mode);
    vt_->Write(renderer.Frame(grid, {}));
  }
  Shown At(int x, int y) const {
    const VTermScreenCell cell = vt_->CellAt(x, y);
    return Shown{vt_->ToRgb(cell.fg), vt_->ToRgb(cell.bg)};
  }

  std::unique_ptr<term::Vterm> vt_;
};

TEST_F(ThemeTest, EveryPartStandsApartInEveryColourMode) {
  StartMarked("hello [wor|ld\nsecond line\n");
  Ctrl('f');
  editor->Draw();
  // For height 24 this gives row 10, the dialog title row.
  const int dialog_row = 24 / 2 - 2;
  // These checks pin each probed cell to the intended style, so the colour checks below compare
  // the right parts.
  ASSERT_EQ(screen->StyleAt(0, 0), styleBar);
  ASSERT_EQ(screen->StyleAt(2, 0), styleAccent);
  ASSERT_EQ(screen->StyleAt(2, 1), styleMuted);
  ASSERT_EQ(screen->StyleAt(7, 3), styleNormal);
  ASSERT_EQ(screen->StyleAt(13, 3), styleSelection);
  ASSERT_EQ(screen->StyleAt(0, dialog_row), styleBar);
  ASSERT_EQ(screen->StyleAt(0, 22), styleBar);

  std::optional<std::vector<Shown>> sixteen;
  // 256 colours are left out: libvterm's colour cube is not the one
  // terminals have.
  for (ColorMode mode : {ColorMode::TrueColor, ColorMode::Basic16, ColorMode::LinuxConsole}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Render(mode);
    const Shown text = At(7, 3), muted = At(2, 1), selection = At(13, 3);
    const Shown title = At(0, 0), accent = At(2, 0), band = At(0, dialog_row), status = At(0, 22);
    // The title, dialog band and status bars share the accent background, differ from the text
    // area, and need a contrast of at least 4.5.
    for (const Shown& bar : {title, band, status}) {
      EXPECT_NE(bar.bg, text.bg) << "a bar melts into the text area";
      EXPECT_EQ(bar.bg, accent.bg);
      EXPECT_GE(Contrast(bar.fg, bar.bg), 4.5);
    }
    EXPECT_GE(Contrast(accent.fg, accent.bg), 4.5) << "accent unreadable";
    EXPECT_NE(accent.fg, title.fg) << "accent same as bar text";
    EXPECT_GE(Contrast(text.fg, text.bg), 4.5);
    EXPECT_NE(muted.fg, text.fg) << "muted same as text";
    EXPECT_EQ(muted.bg, text.bg);
    EXPECT_GE(Contrast(muted.fg, muted.bg), 4.5);
    EXPECT_NE(selection.bg, text.bg) << "selection invisible";
    EXPECT_NE(selection.bg, title.bg) << "selection looks like a bar";
    EXPECT_GE(Contrast(selection.fg, selection.bg), 4.5);

    // The console shows the same design as any terminal of 16 colours.
    const std::vector<Shown> parts = {text, muted, selection, title, accent, band, status};
    // Basic16 comes before LinuxConsole in the loop, so sixteen is already set when the console
    // parts are compared.
    if (mode == ColorMode::Basic16) sixteen = parts;
    if (mode == ColorMode::LinuxConsole) {
      EXPECT_EQ(parts, sixteen);
    }
  }
}

}  // namespace
}  // namespace tarvo::editor::testing
