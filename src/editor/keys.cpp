#include <algorithm>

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

  switch (term::ControlCode(event)) {
    case key::Ctrl('a'):
      Buffer.Anchor = 0;
      Buffer.Cursor = Buffer.Length();
      ensureVisible();
      return;
    case key::Ctrl('c'): copy(false); return;
    case key::Ctrl('f'): action("find"); return;
    case key::Ctrl('g'): action("goto"); return;
    case key::Ctrl('n'): action("new"); return;
    case key::Ctrl('o'): action("open"); return;
    case key::Ctrl('q'): action("quit"); return;
    case key::Ctrl('r'): action("replace"); return;
    case key::Ctrl('s'): action("save"); return;
    case key::Ctrl('v'): action("paste"); return;
    case key::Ctrl('x'): copy(true); return;
    case key::Ctrl('y'):
      if (Buffer.CanRedo()) Buffer.Redo();
      ensureVisible();
      return;
    case key::Ctrl('z'):
      if (Buffer.CanUndo()) Buffer.Undo();
      ensureVisible();
      return;
    case key::F(1): action("help"); return;
    case key::F(2): action("saveas"); return;
    case key::F(3): find(); return;
    case key::F(4): action("mode"); return;
    default: break;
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

  const bool shift = event.mods & mod::Shift;
  const bool ctrl = event.mods & mod::Ctrl;
  switch (event.key) {
    case key::Backspace:
    case key::Backspace2: Buffer.Delete(true); break;
    case key::Delete: Buffer.Delete(false); break;
    case key::Tab: Buffer.Indent(false); break;
    case key::Backtab: Buffer.Indent(true); break;
    case key::Enter: insert("\n"); return;
    case key::Rune:
      if (!(event.mods & (mod::Ctrl | mod::Alt))) {
        std::string text;
        unicode::AppendUtf8(text, event.rune);
        insert(text);
        return;
      }
      break;
    case key::Up: Buffer.Vertical(-1, shift); break;
    case key::Down: Buffer.Vertical(1, shift); break;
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
    default: break;
  }
  ensureVisible();
}

}  // namespace tarvo::editor
