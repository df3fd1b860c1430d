#pragma once

#include <vterm.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "term/frame/cell_grid.hpp"
#include "term/frame/renderer.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {

// libvterm as the terminal at the other end of a renderer.
class Vterm {
 public:
  explicit Vterm(Size size) : vt_(vterm_new(size.height, size.width), vterm_free) {
    vterm_set_utf8(vt_.get(), 1);
    vterm_output_set_callback(
        vt_.get(), [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_.get());
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Vterm*>(user)->cursor_visible_ = value->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }

  Vterm(const Vterm&) = delete;  // the callbacks hold on to this
  Vterm& operator=(const Vterm&) = delete;

  // As the Linux console: bold turns colours 0-7 of the foreground into 8-15.
  void BoldIsBright() {
    vterm_state_set_bold_highbright(vterm_obtain_state(vt_.get()), 1);
    bold_is_bright_ = true;
  }
  // Palette entry `index` shows as `color`: 16-colour frames can then be
  // compared in colour.
  void SetPalette(int index, Color color) {
    VTermColor c;
    vterm_color_rgb(&c, color.r, color.g, color.b);
    vterm_state_set_palette_color(vterm_obtain_state(vt_.get()), index, &c);
  }
  // As a terminal without back-colour erase: what erasing, inserting,
  // deleting and scrolling open up takes the default background, which is
  // then a colour no frame uses. libvterm itself always erases in the
  // current background.
  void WithoutBackColorErase() {
    VTermColor fg, bg;
    vterm_color_rgb(&fg, 1, 2, 3);
    vterm_color_rgb(&bg, 3, 2, 1);
    vterm_state_set_default_colors(vterm_obtain_state(vt_.get()), &fg, &bg);
    without_bce_ = true;
  }
  void Resize(Size size) { vterm_set_size(vt_.get(), size.height, size.width); }
  void Write(std::string_view bytes) {
    if (!without_bce_) {
      Feed(bytes);
      return;
    }
    // Each sequence that opens up cells is sent with the default background
    // in the pen, and the pen's own put back after it.
    size_t done = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
      size_t end = i + 2;
      while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3f) ++end;
      if (end == bytes.size()) break;
      const bool opens = bytes[i + 2] != '?' &&
                         std::string_view("KJX@PLMST").find(bytes[end]) != std::string_view::npos;
      if (!opens) continue;
      Feed(bytes.substr(done, i - done));
      VTermValue bg{};
      vterm_state_get_penattr(vterm_obtain_state(vt_.get()), VTERM_ATTR_BACKGROUND, &bg);
      Feed("\x1b[49m");
      Feed(bytes.substr(i, end + 1 - i));
      Feed(BackgroundSgr(bg.color));
      done = end + 1;
      i = end;
    }
    Feed(bytes.substr(done));
  }

  VTermScreenCell CellAt(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
    return cell;
  }
  Color ToRgb(VTermColor color) const {
    vterm_screen_convert_color_to_rgb(screen_, &color);
    return Color{color.rgb.red, color.rgb.green, color.rgb.blue};
  }
  bool CursorVisible() const { return cursor_visible_; }
  std::pair<int, int> Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return {pos.col, pos.row};
  }

  // Differences between what libvterm shows and what `grid` holds, one line
  // each; empty when they agree.
  std::string Diff(const CellGrid& grid, CursorState cursor, bool compare_colors = true) const {
    std::string diff;
    auto report = [&diff](int x, int y, const std::string& what) {
      diff += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + what + "\n";
    };
    const Size size = grid.GetSize();
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const Cell want = grid.At(x, y);
        const VTermScreenCell got = CellAt(x, y);
        if (want.width == 0) {
          if (got.chars[0] != 0xFFFFFFFFu) report(x, y, "right half missing");
          continue;
        }
        std::u32string want_chars(1, want.main);
        want_chars += want.combining;
        std::u32string got_chars;
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && got.chars[i] != 0; ++i) {
          got_chars += static_cast<char32_t>(got.chars[i]);
        }
        if (got_chars.empty()) got_chars = U" ";  // never written: erased
        if (got_chars != want_chars) {
          report(x, y,
                 "text " + unicode::EncodeUtf8(got_chars) + " want " +
                     unicode::EncodeUtf8(want_chars));
        }
        if (got.width != want.width) report(x, y, "width " + std::to_string(got.width));
        if ((got.attrs.bold && !bold_is_bright_) || got.attrs.reverse) {
          report(x, y, "attributes left on");
        }
        if (compare_colors && (ToRgb(got.fg) != want.style.fg || ToRgb(got.bg) != want.style.bg)) {
          report(x, y, "colour");
        }
      }
    }
    const bool visible = cursor.visible && cursor.x >= 0 && cursor.x < size.width &&
                         cursor.y >= 0 && cursor.y < size.height;
    if (CursorVisible() != visible) report(cursor.x, cursor.y, "cursor visibility");
    if (visible && Cursor() != std::pair{cursor.x, cursor.y}) {
      report(Cursor().first, Cursor().second, "cursor position");
    }
    return diff;
  }

 private:
  void Feed(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
  static std::string BackgroundSgr(const VTermColor& color) {
    if (VTERM_COLOR_IS_DEFAULT_BG(&color)) return "\x1b[49m";
    if (VTERM_COLOR_IS_INDEXED(&color)) {
      return "\x1b[48;5;" + std::to_string(color.indexed.idx) + "m";
    }
    return "\x1b[48;2;" + std::to_string(color.rgb.red) + ";" + std::to_string(color.rgb.green) +
           ";" + std::to_string(color.rgb.blue) + "m";
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  bool bold_is_bright_ = false;
  bool without_bce_ = false;
};

}  // namespace tarvo::term
