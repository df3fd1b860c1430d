/*
 * Puts libvterm at the far end of a renderer for tests: the bytes a renderer writes go in through
 * Write, and Diff then compares the screen libvterm built, cell by cell, and its cursor with the
 * CellGrid and CursorState that were meant to be shown. The constructor gives libvterm a callback
 * with this object as its user pointer, so a Vterm must stay at one address, which is why copying
 * is deleted. The terminal's replies to queries are thrown away. BoldIsBright makes Diff accept
 * bold cells, as a console that brightens bold colours shows them.
 */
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
  // vterm_new takes rows before columns, and vterm_free is held as the deleter so the terminal is
  // freed with this object.
  explicit Vterm(Size size) : vt_(vterm_new(size.height, size.width), vterm_free) {
    vterm_set_utf8(vt_.get(), 1);
    // Replies the terminal would send back are discarded; a test only reads the screen.
    vterm_output_set_callback(
        vt_.get(), [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_.get());
    // Only cursor visibility is recorded; returning 1 accepts every property so libvterm keeps
    // working.
    callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE)
        static_cast<Vterm*>(user)->cursor_visible_ = value->boolean;
      return 1;
    };
    // The callbacks_ member must outlive the screen, as its address is passed.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // A hard reset leaves the screen in its starting state before any test bytes arrive.
    vterm_screen_reset(screen_, 1);
  }

  Vterm(const Vterm&) = delete;  // the callbacks hold on to this
  Vterm& operator=(const Vterm&) = delete;

  // As the Linux console: bold turns colours 0-7 of the foreground into 8-15.
  void BoldIsBright() {
    // The flag is kept as well so Diff can tell that bold cells are expected.
    vterm_state_set_bold_highbright(vterm_obtain_state(vt_.get()), 1);
    bold_is_bright_ = true;
  }
  // Takes height before width, as vterm_new does.
  void Resize(Size size) { vterm_set_size(vt_.get(), size.height, size.width); }
  void Write(std::string_view bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }

  // VTermPos lists the row first, hence {y, x}.
  VTermScreenCell CellAt(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
    return cell;
  }
  // Indexed and default colours are turned into RGB on the copy, so they compare with the grid's
  // RGB styles.
  Color ToRgb(VTermColor color) const {
    vterm_screen_convert_color_to_rgb(screen_, &color);
    return Color{color.rgb.red, color.rgb.green, color.rgb.blue};
  }
  bool CursorVisible() const { return cursor_visible_; }
  // Returned as (column, row) to match the x, y order of CursorState.
  std::pair<int, int> Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return {pos.col, pos.row};
  }

  // Differences between what libvterm shows and what `grid` holds, one line
  // each; empty when they agree.
  std::string Diff(const CellGrid& grid, CursorState cursor, bool compare_colors = true) const {
    // Each mismatch adds one line starting with its (x,y).
    std::string diff;
    auto report = [&diff](int x, int y, const std::string& what) {
      diff += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + what + "\n";
    };
    const Size size = grid.GetSize();
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        // The grid's cell is what should be on screen there.
        const Cell want = grid.At(x, y);
        const VTermScreenCell got = CellAt(x, y);
        // A width of 0 marks the right half of a wide character; libvterm is expected to hold all
        // ones in chars[0] for that cell.
        if (want.width == 0) {
          if (got.chars[0] != 0xFFFFFFFFu) report(x, y, "right half missing");
          continue;
        }
        // Expected text is the main code point followed by its combining marks.
        std::u32string want_chars(1, want.main);
        want_chars += want.combining;
        std::u32string got_chars;
        // libvterm ends a cell's characters at the first zero or at VTERM_MAX_CHARS_PER_CELL.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && got.chars[i] != 0; ++i) {
          got_chars += static_cast<char32_t>(got.chars[i]);
        }
        if (got_chars.empty()) got_chars = U" ";  // never written: erased
        if (got_chars != want_chars) {
          report(x, y,
                 "text " + unicode::EncodeUtf8(got_chars) + " want " +
                     unicode::EncodeUtf8(want_chars));
        }
        // A width of 2 on screen where the grid holds 1, or the other way, means a wide character
        // landed wrongly.
        if (got.width != want.width) report(x, y, "width " + std::to_string(got.width));
        // Bold is allowed only after BoldIsBright, where it stands for bright colours; reverse
        // video is never expected.
        if ((got.attrs.bold && !bold_is_bright_) || got.attrs.reverse) {
          report(x, y, "attributes left on");
        }
        // Passing compare_colors as false checks text and layout only.
        if (compare_colors && (ToRgb(got.fg) != want.style.fg || ToRgb(got.bg) != want.style.bg)) {
          report(x, y, "colour");
        }
      }
    }
    // A cursor outside the grid counts as hidden, whatever its visible flag says.
    const bool visible = cursor.visible && cursor.x >= 0 && cursor.x < size.width &&
                         cursor.y >= 0 && cursor.y < size.height;
    if (CursorVisible() != visible) report(cursor.x, cursor.y, "cursor visibility");
    // The position is checked only for a cursor that should be seen.
    if (visible && Cursor() != std::pair{cursor.x, cursor.y}) {
      report(Cursor().first, Cursor().second, "cursor position");
    }
    return diff;
  }

 private:
  // Owns the libvterm instance; vterm_free runs when this object goes.
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  // Borrowed from vt_ and valid as long as it is.
  VTermScreen* screen_ = nullptr;
  // Must live as long as the screen, which keeps a pointer to it.
  VTermScreenCallbacks callbacks_{};
  // Starts true and changes only through the settermprop callback.
  bool cursor_visible_ = true;
  // Set only by BoldIsBright.
  bool bold_is_bright_ = false;
};

}  // namespace tarvo::term
