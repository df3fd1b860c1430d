/*
 * Holds the editor's command table, where each row ties a word, an optional toolbar label and a
 * key to one action, and looks rows up by word or key with a linear scan. It also defines the
 * Editor methods those actions reach. Replace-all runs as a chain of dialogs: replacePrompt asks
 * for the search text, replaceSearch asks for the replacement, and replaceConfirm asks before
 * replaceAll changes the buffer. Each step passes its text on by capture, and the query stays
 * shared with find and F3. Go-to-line turns its 1-based input into the 0-based line that showLine
 * takes.
 */
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "editor/command_table.hpp"
#include "editor/editor.hpp"
#include "unicode/ascii.hpp"

namespace tarvo::editor {

namespace {

// An optional sign and ASCII digits, nothing else, within the signed 64-bit
// range; anything else (overflow included) is not a number.
std::optional<int64_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A bare sign, or no text at all, is not a number.
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range is one wider.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // This keeps value * 10 - digit at or above kMin. For "9223372036854775808", value is
    // -922337203685477580 before the last digit 8, and (kMin + 8) / 10 equals it, so value becomes
    // kMin. That is accepted only with a leading minus, because its negation overflows. With 9 as
    // the last digit, the quotient is -922337203685477579, and the check fails.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

namespace key = term::key;

// The row order is the toolbar's order. A row with an empty label stays off the toolbar but still
// answers to its key and word.
constexpr CommandRow kCommands[] = {
    {"new", "", key::Ctrl('n'), [](Editor& e) { e.guard(&Editor::newFile); }},
    {"open", " Open ^O ", key::Ctrl('o'), [](Editor& e) { e.guard(&Editor::openFile); }},
    {"save", " Save ^S ", key::Ctrl('s'), [](Editor& e) { e.save(false); }},
    {"saveas", " Save as F2 ", key::F(2), [](Editor& e) { e.save(true); }},
    {"find", " Find ^F ", key::Ctrl('f'), [](Editor& e) { e.findPrompt(); }},
    {"findnext", "", key::F(3), [](Editor& e) { e.find(); }},
    {"replace", "", key::Ctrl('r'), [](Editor& e) { e.replacePrompt(); }},
    {"goto", "", key::Ctrl('g'), [](Editor& e) { e.gotoPrompt(); }},
    {"mode", " Mode F4 ", key::F(4), [](Editor& e) { e.changeMode(); }},
    {"help", " Help F1 ", key::F(1), [](Editor& e) { e.help = true; }},
    {"quit", " Quit ^Q ", key::Ctrl('q'), [](Editor& e) { e.guard(&Editor::quit); }},
    {"selectall", "", key::Ctrl('a'),
     [](Editor& e) {
       // An anchor at 0 and a cursor at the end select the whole text. An empty text gives an
       // empty range.
       e.Buffer.Anchor = 0;
       e.Buffer.Cursor = e.Buffer.Length();
       e.ensureVisible();
     }},
    {"copy", "", key::Ctrl('c'), [](Editor& e) { e.copy(false); }},
    {"cut", "", key::Ctrl('x'), [](Editor& e) { e.copy(true); }},
    {"paste", "", key::Ctrl('v'), [](Editor& e) { e.pasteClipboard(); }},
    {"undo", "", key::Ctrl('z'),
     [](Editor& e) {
       // The CanUndo check makes the key a no-op when the history is empty. The view is still
       // brought back to the cursor.
       if (e.Buffer.CanUndo()) e.Buffer.Undo();
       e.ensureVisible();
     }},
    {"redo", "", key::Ctrl('y'),
     [](Editor& e) {
       if (e.Buffer.CanRedo()) e.Buffer.Redo();
       e.ensureVisible();
     }},
};
// So that a label's width is its length, with nothing to measure each frame.
static_assert([] {
  // The check runs at compile time, so a label with a non-ASCII or control byte stops the build.
  for (const CommandRow& row : kCommands) {
    for (const char c : row.label) {
      if (!unicode::IsPrintableAscii(static_cast<unsigned char>(c))) return false;
    }
  }
  return true;
}());

}  // namespace

std::span<const CommandRow> Commands() {
  return kCommands;
}

const CommandRow* CommandByWord(std::string_view word) {
  for (const CommandRow& row : kCommands) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

const CommandRow* CommandByKey(uint16_t key) {
  for (const CommandRow& row : kCommands) {
    // Key 0 means a row has no key, so a zero code never matches a row.
    if (row.key == key && row.key != 0) return &row;
  }
  return nullptr;
}

void Editor::action(std::string_view word) {
  // An unknown word does nothing.
  if (const CommandRow* row = CommandByWord(word)) row->run(*this);
}

void Editor::findPrompt() {
  // The last query prefills the field. Submitting stores it, so F3 later repeats the same search.
  prompt("Find text · Enter finds next / F3 repeats", query, [this](std::string text) {
    query = std::move(text);
    find();
  });
}

void Editor::replacePrompt() {
  prompt("Replace all · Find text", query,
         [this](std::string search) { replaceSearch(std::move(search)); });
}

void Editor::replaceSearch(std::string search) {
  // An empty search ends the chain without asking for a replacement. A non-empty one also becomes
  // the query for later finds.
  if (search.empty()) return;
  query = search;
  prompt("Replace all · Replacement (empty deletes)", "",
         [this, search = std::move(search)](std::string replacement) mutable {
           replaceConfirm(std::move(search), std::move(replacement));
         });
}

void Editor::replaceConfirm(std::string search, std::string replacement) {
  confirm(
      "Replace all matches? · [Y] Replace  [Esc] Cancel",
      [this, search = std::move(search), replacement = std::move(replacement)](char32_t answer) {
        // Only an answer that LowerAnswer turns into y replaces. Any other rune cancels.
        if (LowerAnswer(answer) == U'y') replaceAll(search, replacement);
      });
}

void Editor::replaceAll(std::string_view search, std::string_view replacement) {
  const int64_t count = Buffer.ReplaceAll(search, replacement);
  char text[64];
  // The cast matches %lld whatever type int64_t is, and 64 bytes hold the text with the widest
  // count.
  std::snprintf(text, sizeof text, "Replaced %lld matches", static_cast<long long>(count));
  message = text;
  ensureVisible();
}

void Editor::gotoPrompt() {
  prompt("Go to line (1-based)", "", [this](std::string input) { gotoLine(input); });
}

void Editor::gotoLine(std::string_view input) {
  const std::optional<int64_t> n = ParseInteger(input);
  if (!n || *n < 1) {
    message = "Enter a positive line number";
    return;
  }
  showLine(*n - 1);
}

void Editor::showLine(Line line) {
  // The cursor goes to column 0 of that line, with no extended selection.
  Buffer.Move(Buffer.AtColumn(line, 0), false);
  ensureVisible();
}

void Editor::pasteClipboard() {
  // Only the internal clipboard is pasted from here. The terminal's paste arrives as typed input
  // instead.
  if (clipboard.empty()) {
    message = "Use the terminal's paste shortcut (Ctrl+Shift+V / Cmd+V / right-click paste)";
    return;
  }
  insert(clipboard);
}

void Editor::find() {
  message = Buffer.Find(query) ? "Match selected · F3 finds next" : "No match";
  ensureVisible();
}

void Editor::copy(bool cut) {
  std::string text = Buffer.Selected();
  if (text.empty()) {
    message = "Select text with mouse or Shift+arrows first";
    return;
  }
  // The text goes both to the terminal and to the internal clipboard. A cut empties the selection
  // only after both copies exist.
  Screen.SetClipboard(text);
  clipboard = std::move(text);
  message = "Copied · Ctrl+V pastes here; system clipboard depends on terminal support";
  if (cut) Buffer.Replace("");
}

void Editor::changeMode() {
  // Entering Vim always starts in Normal state. Pending keys are dropped so a half-typed Vim
  // command does not carry over either way.
  if (Mode == EditingMode::Edit) {
    Mode = EditingMode::Vim;
    Vim = VimState::Normal;
  } else {
    Mode = EditingMode::Edit;
  }
  pending.clear();
  message = "F4 switches editing mode";
}

}  // namespace tarvo::editor
