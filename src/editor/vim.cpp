#include <string>

#include "editor/editor.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor {

namespace {

namespace key = term::key;
namespace mod = term::mod;

constexpr std::string_view kCommandTitle = "Vim command · w / q / wq / q! / x";
constexpr std::string_view kSupported = "Supported: :w :q :wq :q! :x";

// The White_Space property of the Unicode Character Database.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string Trim(std::u32string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return std::u32string(text.substr(begin, end - begin));
}

}  // namespace

void Editor::vimKey(const term::KeyEvent& event) {
  if (event.key == key::Esc) {
    Vim = VimState::Normal;
    pending.clear();
    Buffer.Anchor = -1;
    return;
  }
  const bool visual = Vim == VimState::Visual;

  switch (event.key) {
    case key::Up:
      Buffer.Vertical(-1, visual);
      return;
    case key::Down:
      Buffer.Vertical(1, visual);
      return;
    case key::Left:
      Buffer.Move(Buffer.Prev(Buffer.Cursor), visual);
      return;
    case key::Right:
      Buffer.Move(Buffer.Next(Buffer.Cursor), visual);
      return;
    case key::Rune:
      break;
    default:
      return;
  }
  // An unbound Ctrl or Alt chord is no command and leaves the prefix waiting.
  if (event.mods & (mod::Ctrl | mod::Alt)) return;

  const std::string p = std::move(pending);
  pending.clear();
  const auto [start, end] = Buffer.Bounds(Buffer.Cursor);
  switch (event.rune) {
    case U'h':
      Buffer.Move(Buffer.Prev(Buffer.Cursor), visual);
      break;
    case U'l':
      Buffer.Move(Buffer.Next(Buffer.Cursor), visual);
      break;
    case U'j':
      Buffer.Vertical(1, visual);
      break;
    case U'k':
      Buffer.Vertical(-1, visual);
      break;
    case U'0':
      Buffer.Move(start, visual);
      break;
    case U'$':
      Buffer.Move(end, visual);
      break;
    case U'G':
      Buffer.Move(Buffer.Length(), visual);
      break;
    case U'g':
      if (p == "g") {
        Buffer.Move(0, visual);
      } else {
        pending = "g";
      }
      break;
    case U'i':
      Vim = VimState::Insert;
      Buffer.Anchor = -1;
      break;
    case U'a':
      Buffer.Move(Buffer.Next(Buffer.Cursor), false);
      Vim = VimState::Insert;
      break;
    case U'I':
      Buffer.Move(start, false);
      Vim = VimState::Insert;
      break;
    case U'A':
      Buffer.Move(end, false);
      Vim = VimState::Insert;
      break;
    case U'o':
      Buffer.Move(end, false);
      insert("\n");
      Vim = VimState::Insert;
      break;
    case U'v':
      if (visual) {
        Vim = VimState::Normal;
        Buffer.Anchor = -1;
      } else {
        Vim = VimState::Visual;
        Buffer.Anchor = Buffer.Cursor;
      }
      break;
    case U'x':
      Buffer.Delete(false);
      break;
    case U'd':
      if (visual) {
        copy(true);
        Vim = VimState::Normal;
      } else if (p == "d") {
        // The line with its own line break, or the last line with the one
        // before it, so that no empty line is left behind.
        const bool has_break = end < Buffer.Length();
        Buffer.Anchor = has_break ? start : (start > 0 ? start - 1 : Pos(0));
        Buffer.Cursor = has_break ? end + 1 : Buffer.Length();
        copy(true);
      } else {
        pending = "d";
      }
      break;
    case U'y':
      if (visual) {
        copy(false);
        Buffer.Anchor = -1;
        Vim = VimState::Normal;
      } else if (p == "y") {
        const Pos line_end = end < Buffer.Length() ? end + 1 : end;
        clipboard = Buffer.Utf8(start, line_end);
        Screen.SetClipboard(clipboard);
        message = "Line copied";
      } else {
        pending = "y";
      }
      break;
    case U'p':
      action("paste");
      break;
    case U'u':
      if (Buffer.CanUndo()) Buffer.Undo();
      break;
    case U'/':
      action("find");
      break;
    case U'n':
      find();
      break;
    case U':':
      prompt(std::string(kCommandTitle), "", [this](std::string input) { vimCommand(input); });
      break;
    default:
      break;
  }
}

void Editor::vimCommand(std::string_view input) {
  const std::u32string command =
      unicode::IsValidUtf8(input) ? Trim(unicode::DecodeUtf8(input)) : std::u32string();
  if (command == U"w") {
    save(false);
  } else if (command == U"q") {
    action("quit");
  } else if (command == U"wq" || command == U"x") {
    save(false, &Editor::quit);
  } else if (command == U"q!") {
    quitting = true;
  } else {
    message = kSupported;
  }
}

}  // namespace tarvo::editor
