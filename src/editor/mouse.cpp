#include <algorithm>

#include "editor/editor.hpp"

namespace tarvo::editor {

namespace {

namespace button = term::button;

constexpr int kFirstTextRow = 3;
constexpr int kGutter = 7;

}  // namespace

void Editor::mouse(const term::MouseEvent& event) {
  const int H = Screen.GetSize().height;
  if (help) {
    // Only a deliberate click dismisses the overlay; the wheel must not.
    if (event.buttons & button::Primary) help = false;
    return;
  }
  if (dialog) return;

  const Line last = Buffer.LineCount() - 1;
  if (event.buttons & button::WheelUp) {
    top = std::max<Line>(0, top - 3);
    return;
  }
  if (event.buttons & button::WheelDown) {
    top = std::min<Line>(top + 3, last);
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

  int y = event.y;
  if (y < kFirstTextRow || y >= H - 2) {
    if (!dragging) return;
    // Held past the text area, each reported event scrolls one line.
    top = y < kFirstTextRow ? std::max<Line>(0, top - 1) : std::min<Line>(top + 1, last);
    y = std::max(kFirstTextRow, std::min(y, H - 3));
  }

  const Line line = top + (y - kFirstTextRow);
  const Column column = std::max<Column>(0, left + (event.x - kGutter));
  const Pos pos = Buffer.AtColumn(line, column);
  if (dragging) {
    Buffer.Cursor = pos;
    return;
  }
  Buffer.Move(pos, event.mods & term::mod::Shift);
  if (Buffer.Anchor == -1) Buffer.Anchor = pos;
  dragging = true;
}

}  // namespace tarvo::editor
