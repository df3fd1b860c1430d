/*
 * Runs the editor's one-line dialogs and its help screen. A prompt holds a title, UTF-8 input, a
 * cursor counted in code points and a submit callback. A confirm holds only a title and a choose
 * callback that takes one rune. promptKey edits the input while a dialog is open. It closes the
 * dialog before calling either callback, so the callback may open the next dialog. drawDialog
 * scrolls the input so the cursor stays in view and places the terminal cursor by display width.
 * drawHelp fills the text area with the fixed help lines.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "editor/editor.hpp"
#include "editor/layout.hpp"
#include "editor/styles.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor {

namespace {

namespace key = term::key;
namespace mod = term::mod;

// A cap in bytes, not code points, so multi-byte characters use it up faster.
constexpr int64_t kMaxInputBytes = 16384;

// Only as many lines as the screen has text rows are drawn.
constexpr std::array<std::string_view, 21> kHelp = {
    "TARVO · Mouse-first editing",
    "",
    "Drag: select   Wheel: scroll   Shift+arrows: select",
    "Ctrl+N / O / S    New / Open / Save",
    "F2                Save as",
    "Ctrl+C / X / V    Copy / Cut / Paste (internal clipboard)",
    "Ctrl+A / Z / Y    Select all / Undo / Redo",
    "Ctrl+F / F3       Find / Find next",
    "Ctrl+R / G        Replace all / Go to line",
    "Tab / Shift+Tab   Indent / Unindent",
    "Ctrl+Q            Quit (prompts for unsaved changes)",
    "F4                Switch Edit / basic Vim",
    "",
    "Vim: i a I A o, Esc, hjkl, 0 $, gg G, v, x, dd, yy, p, u",
    "Vim: / n, :w :q :wq :q! :x",
    "",
    "System paste: terminal Ctrl+Shift+V / Cmd+V / paste menu",
    "System copy requires OSC 52 support; Ctrl+V always works here.",
    "UTF-8 files up to 8 MiB. Basic Vim, not full Vim compatibility.",
    "",
    "Any key or click returns to editor",
};

// Byte offset of code point `at` in valid UTF-8.
size_t ByteOffset(std::string_view text, int64_t at) {
  // Walks code points from the start, so the cost grows with `at`. A count past the end stops at
  // the text's size. For "aé", at 2 gives 3, because é takes two bytes.
  size_t offset = 0;
  for (; at > 0 && offset < text.size(); --at) unicode::NextCodePoint(text, offset);
  return offset;
}

}  // namespace

void Editor::prompt(std::string title, std::string initial,
                    std::function<void(std::string)> submit) {
  // The input is UTF-8 (see promptInsert): a path that is not shows its
  // stray bytes as \xHH, to be read and edited like the rest.
  if (!unicode::IsValidUtf8(initial)) initial = unicode::EscapeInvalid(initial);
  // The cursor starts after the last code point of the initial text.
  const int64_t at = unicode::CountCodePoints(initial);
  dialog = Dialog{std::move(title), std::move(initial), at, std::move(submit), {}};
}

void Editor::confirm(std::string title, std::function<void(char32_t)> choose) {
  // A confirm has no input and no submit. promptKey tells the two kinds apart by whether choose is
  // set.
  dialog = Dialog{std::move(title), "", 0, {}, std::move(choose)};
}

void Editor::promptKey(const term::KeyEvent& event) {
  // Esc closes either kind without calling its callback.
  if (event.key == key::Esc) {
    dialog.reset();
    return;
  }
  const uint16_t code = term::ControlCode(event);

  if (dialog->choose) {
    // In a confirm, keys other than a plain rune are ignored, and the question stays open.
    if (code != key::Rune) return;
    // Closed first, so the answer may open the next question.
    std::function<void(char32_t)> choose = std::move(dialog->choose);
    dialog.reset();
    choose(event.rune);
    return;
  }

  Dialog& d = *dialog;
  const int64_t count = unicode::CountCodePoints(d.input);
  switch (code) {
    case key::Enter: {
      // The callback and the input are moved out before reset destroys the Dialog that holds them.
      std::function<void(std::string)> submit = std::move(d.submit);
      std::string input = std::move(d.input);
      dialog.reset();
      submit(std::move(input));
      return;
    }
    case key::Backspace:
    case key::Backspace2:
      if (d.at > 0) {
        // The bytes between the offsets of code points at-1 and at go. For "aé" with at 2, bytes 1
        // to 3 are erased, and the cursor moves to 1.
        const size_t from = ByteOffset(d.input, d.at - 1);
        d.input.erase(from, ByteOffset(d.input, d.at) - from);
        --d.at;
      }
      return;
    case key::Delete:
      // Forward delete removes the code point under the cursor, and the cursor stays put.
      if (d.at < count) {
        const size_t from = ByteOffset(d.input, d.at);
        d.input.erase(from, ByteOffset(d.input, d.at + 1) - from);
      }
      return;
    case key::Left:
      d.at = std::max<int64_t>(d.at - 1, 0);
      return;
    case key::Right:
      d.at = std::min(d.at + 1, count);
      return;
    case key::Home:
    case key::Ctrl('a'):
      d.at = 0;
      return;
    case key::End:
      d.at = count;
      return;
    case key::Ctrl('v'): {
      std::string text = clipboard;
      // The field holds one line, so pasted newlines become spaces.
      std::replace(text.begin(), text.end(), '\n', ' ');
      promptInsert(text);
      return;
    }
    case key::Rune:
      // Runes with Ctrl or Alt are shortcuts, not text, and are not typed in.
      if (event.mods & (mod::Ctrl | mod::Alt)) return;
      {
        std::string text;
        unicode::AppendUtf8(text, event.rune);
        promptInsert(text);
      }
      return;
    default:
      return;
  }
}

void Editor::promptInsert(std::string_view text) {
  // The input is decoded again later and may become a file path, so it
  // stays valid UTF-8 without NUL.
  if (!dialog || text.empty() || !unicode::IsValidUtf8(text) || unicode::HasNul(text)) return;
  Dialog& d = *dialog;
  const size_t split = ByteOffset(d.input, d.at);
  // An insert over the cap is refused whole, not cut short.
  if (static_cast<int64_t>(d.input.size() + text.size()) > kMaxInputBytes) {
    message = "Input too long";
    return;
  }
  d.input.insert(split, text);
  d.at += unicode::CountCodePoints(text);
}

void Editor::drawDialog() {
  const Layout layout(Screen.GetSize());
  // The title, input and hint rows all get the bar style, including the input row of a confirm.
  for (int row = layout.DialogTitleRow(); row <= layout.DialogHintRow(); ++row) fill(row, styleBar);
  put(Layout::kDialogColumn, layout.DialogTitleRow(), dialog->title, styleAccent);
  if (dialog->choose) {
    Screen.HideCursor();
  } else {
    const std::u32string input = unicode::DecodeUtf8(dialog->input);
    // The clamp keeps the substr calls below within the decoded input.
    const int64_t at = std::clamp<int64_t>(dialog->at, 0, static_cast<int64_t>(input.size()));
    // At most InputLead code points before the cursor stay visible. With a lead of 30 and the
    // cursor at 50, drawing starts at code point 20.
    const int64_t first = std::max<int64_t>(0, at - layout.InputLead());
    const std::u32string_view shown = std::u32string_view(input).substr(first);
    // Apart, so that the input's first cluster starts where it is measured
    // from: a mark there does not join the marker's blank.
    put(Layout::kDialogColumn, layout.DialogInputRow(), Layout::kInputMarker, styleNormal);
    put(Layout::kInputColumn, layout.DialogInputRow(), unicode::EncodeUtf8(shown), styleNormal);
    // The cursor follows the input as put draws it.
    const int64_t w = FieldWidth(shown.substr(0, at - first)).value();
    Screen.ShowCursor(static_cast<int>(layout.InputCursorX(w)), layout.DialogInputRow());
  }
  put(Layout::kDialogColumn, layout.DialogHintRow(), "Esc cancels", styleMuted);
}

void Editor::drawHelp() {
  const Layout layout(Screen.GetSize());
  // The help screen blanks every text row first, so no editor text shows through the shorter help.
  for (int row = Layout::kHelpTopRow; row <= layout.LastTextRow(); ++row) fill(row, styleNormal);
  for (int i = 0; i < static_cast<int>(kHelp.size()) && i < layout.TextRows(); ++i) {
    put(Layout::kHelpColumn, Layout::kFirstTextRow + i, kHelp[i], styleMuted);
  }
  Screen.HideCursor();
}

}  // namespace tarvo::editor
