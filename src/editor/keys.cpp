#include <algorithm>

#include "editor/command_table.hpp"
#include "editor/editor.hpp"
#include "editor/layout.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor {

namespace key = term::key;
namespace mod = term::mod;

void Editor::key(const term::KeyEvent& event) {
  if (help) {
    help = false;
    return;
  }
  if (dialog) {
    promptKey(event);
    return;
  }
  if (const CommandRow* row = CommandByKey(term::ControlCode(event))) {
    row->run(*this);
    return;
  }
  if (Mode == EditingMode::Vim && Vim != VimState::Insert) {
    vimKey(event);
    ensureVisible();
    return;
  }
  if (event.key == key::Esc) {
    Buffer.Anchor = -1;
    if (Mode == EditingMode::Vim) Vim = VimState::Normal;
    return;
  }
  editKey(event);
}

// The edit mode's keys, which Vim's insert state shares.
void Editor::editKey(const term::KeyEvent& event) {
  const bool shift = event.mods & mod::Shift;
  const bool ctrl = event.mods & mod::Ctrl;
  switch (event.key) {
    case key::Backspace:
    case key::Backspace2:
    case key::Delete:
      Buffer.Delete(event.key != key::Delete);
      break;
    case key::Tab:
    case key::Backtab:
      Buffer.Indent(event.key == key::Backtab);
      break;
    case key::Enter:
      insert("\n");
      return;
    case key::Rune:
      if (!(event.mods & (mod::Ctrl | mod::Alt))) {
        std::string text;
        unicode::AppendUtf8(text, event.rune);
        insert(text);
        return;
      }
      break;
    case key::Up:
    case key::Down:
      Buffer.Vertical(event.key == key::Up ? -1 : 1, shift);
      break;
    case key::PgUp:
    case key::PgDn: {
      const Line page = Layout(Screen.GetSize()).ViewLines();
      Buffer.Vertical(event.key == key::PgUp ? -page : page, shift);
      break;
    }
    case key::Left:
    case key::Right: {
      const auto [start, end] = Buffer.Range();
      const bool left_key = event.key == key::Left;
      if (shift || start == end) {
        Buffer.Move(left_key ? Buffer.Prev(Buffer.Cursor) : Buffer.Next(Buffer.Cursor), shift);
      } else {
        Buffer.Move(left_key ? start : end, false);
      }
      break;
    }
    case key::Home:
      Buffer.Move(ctrl ? Pos(0) : Buffer.Bounds(Buffer.Cursor).first, shift);
      break;
    case key::End:
      Buffer.Move(ctrl ? Buffer.Length() : Buffer.Bounds(Buffer.Cursor).second, shift);
      break;
    default:
      break;
  }
  ensureVisible();
}

}  // namespace tarvo::editor
