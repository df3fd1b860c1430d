#include <algorithm>

#include "editor/editor.hpp"
#include "editor/layout.hpp"

namespace tarvo::editor {

namespace {

namespace button = term::button;

}  // namespace

void Editor::mouse(const term::MouseEvent& event) {
  const Layout layout(Screen.GetSize());
  if (help) {
    // Only a deliberate click dismisses the overlay; the wheel must not.
    if (event.buttons & button::Primary) help = false;
    return;
  }
  if (dialog) return;

  const Line last = Buffer.LineCount() - 1;
  if (event.buttons & button::WheelUp) {
    top = std::max<Line>(0, top - Layout::kWheelStep);
    return;
  }
  if (event.buttons & button::WheelDown) {
    top = std::min<Line>(top + Layout::kWheelStep, last);
    return;
  }
  if (!(event.buttons & button::Primary)) {
    dragging = false;
    return;
  }

  if (!dragging) {
    for (const Button& b : buttons) {
      if (event.y == b.y && b.x <= event.x && event.x < b.x + b.w) {
        // Copy the word: the action may redraw and so rebuild `buttons`.
        const std::string word = b.action;
        action(word);
        return;
      }
    }
  }

  if (const RowPlace side = layout.PlaceOf(event.y); side != RowPlace::InText) {
    if (!dragging) return;
    // Held past the text area, each reported event scrolls one line.
    top = side == RowPlace::AboveText ? std::max<Line>(0, top - 1) : std::min<Line>(top + 1, last);
  }

  const TextPlace place = layout.TextAt(event.x, event.y, top, left);
  const Pos pos = Buffer.AtColumn(place.line, place.column);
  if (dragging) {
    Buffer.Cursor = pos;
    return;
  }
  Buffer.Move(pos, event.mods & term::mod::Shift);
  if (Buffer.Anchor == -1) Buffer.Anchor = pos;
  dragging = true;
}

}  // namespace tarvo::editor
