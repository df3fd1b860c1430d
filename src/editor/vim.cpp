#include <string>
#include <utility>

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

// A motion moves the cursor; with extend set (in visual) the selection
// follows from its anchor.
using Motion = void (*)(text::Buffer&, bool extend);

void Left(text::Buffer& b, bool extend) {
  b.Move(b.Prev(b.Cursor), extend);
}
void Right(text::Buffer& b, bool extend) {
  b.Move(b.Next(b.Cursor), extend);
}
void Down(text::Buffer& b, bool extend) {
  b.Vertical(1, extend);
}
void Up(text::Buffer& b, bool extend) {
  b.Vertical(-1, extend);
}
void LineStart(text::Buffer& b, bool extend) {
  b.Move(b.Bounds(b.Cursor).first, extend);
}
void LineEnd(text::Buffer& b, bool extend) {
  b.Move(b.Bounds(b.Cursor).second, extend);
}
void TextStart(text::Buffer& b, bool extend) {
  b.Move(0, extend);
}
void TextEnd(text::Buffer& b, bool extend) {
  b.Move(b.Length(), extend);
}

// The motions of normal and visual state, by their keys: one or two letters,
// or an arrow (0 for none).
struct MotionKey {
  std::string_view keys;
  uint16_t arrow;
  Motion move;
};

constexpr MotionKey kMotions[] = {
    {"h", key::Left, Left}, {"l", key::Right, Right}, {"j", key::Down, Down}, {"k", key::Up, Up},
    {"0", 0, LineStart},    {"$", 0, LineEnd},        {"G", 0, TextEnd},      {"gg", 0, TextStart},
};

// Whether a motion's keys are c alone, or the pending key and then c.
bool Completes(std::string_view keys, std::string_view pending, char32_t c) {
  if (keys.empty() || static_cast<unsigned char>(keys.back()) != c) return false;
  keys.remove_suffix(1);
  return keys.empty() || keys == pending;
}

// The keys into the insert state and where each puts the cursor first (none:
// it stays); the selection is dropped.
struct InsertKey {
  char32_t letter;
  Motion move;
  std::string_view text;  // inserted there
};

constexpr InsertKey kInserts[] = {
    {U'i', nullptr, ""}, {U'a', Right, ""},     {U'I', LineStart, ""},
    {U'A', LineEnd, ""}, {U'o', LineEnd, "\n"},
};

// dd: the line with its own line break, or the last line with the one before
// it, so that no empty line is left behind.
void DeleteLine(Editor& e) {
  text::Buffer& b = e.Buffer;
  const auto [start, end] = b.Bounds(b.Cursor);
  const bool has_break = end < b.Length();
  b.Anchor = has_break ? start : (start > 0 ? start - 1 : Pos(0));
  b.Cursor = has_break ? end + 1 : b.Length();
  e.copy(true);
}

// yy: the line with its own line break; cursor and selection stay.
void CopyLine(Editor& e) {
  const text::Buffer& b = e.Buffer;
  const auto [start, end] = b.Bounds(b.Cursor);
  e.clipboard = b.Utf8(start, end < b.Length() ? end + 1 : end);
  e.Screen.SetClipboard(e.clipboard);
  e.message = "Line copied";
}

// The operators: in visual state they act on the selection and leave the
// state; in normal state, doubled ("dd", "yy"), on the cursor's line.
struct OperatorKey {
  char letter;
  bool cut;
  void (*line)(Editor&);
};

constexpr OperatorKey kOperators[] = {{'d', true, DeleteLine}, {'y', false, CopyLine}};

void Undo(Editor& e) {
  if (e.Buffer.CanUndo()) e.Buffer.Undo();
}

void CommandPrompt(Editor& e) {
  e.prompt(std::string(kCommandTitle), "", [&e](std::string input) { e.vimCommand(input); });
}

// The keys that act alike in normal and visual state.
struct CommandKey {
  char32_t letter;
  void (*run)(Editor&);
};

constexpr CommandKey kCommands[] = {
    {U'x', [](Editor& e) { e.Buffer.Delete(false); }},
    {U'p', [](Editor& e) { e.pasteClipboard(); }},
    {U'u', Undo},
    {U'/', [](Editor& e) { e.findPrompt(); }},
    {U'n', [](Editor& e) { e.find(); }},
    {U':', CommandPrompt},
};

}  // namespace

void Editor::vimKey(const term::KeyEvent& event) {
  if (event.key == key::Esc) {
    Vim = VimState::Normal;
    pending.clear();
    Buffer.Anchor = -1;
    return;
  }
  const bool visual = Vim == VimState::Visual;
  const bool typed = event.key == key::Rune;
  // An unbound Ctrl or Alt chord is no command and leaves the prefix waiting.
  if (typed && (event.mods & (mod::Ctrl | mod::Alt))) return;
  // Arrows leave the pending key waiting; every typed character takes it.
  const std::string p = typed ? std::exchange(pending, {}) : "";
  const char32_t c = event.rune;
  for (const MotionKey& m : kMotions) {
    if (typed ? Completes(m.keys, p, c) : m.arrow != 0 && m.arrow == event.key) {
      m.move(Buffer, visual);
      return;
    }
  }
  if (!typed) return;
  for (const InsertKey& entry : kInserts) {
    if (entry.letter != c) continue;
    if (entry.move) entry.move(Buffer, false);
    Buffer.Anchor = -1;
    if (!entry.text.empty()) insert(entry.text);
    Vim = VimState::Insert;
    return;
  }
  for (const CommandKey& entry : kCommands) {
    if (entry.letter != c) continue;
    entry.run(*this);
    return;
  }
  for (const OperatorKey& op : kOperators) {
    if (static_cast<char32_t>(op.letter) != c) continue;
    if (visual) {
      copy(op.cut);
      if (!op.cut) Buffer.Anchor = -1;  // a cut has taken the selection with it
      Vim = VimState::Normal;
    } else if (p == std::string_view(&op.letter, 1)) {
      op.line(*this);
    } else {
      pending = op.letter;
    }
    return;
  }
  if (c == U'v') {
    Buffer.Anchor = visual ? Pos(-1) : Buffer.Cursor;
    Vim = visual ? VimState::Normal : VimState::Visual;
  } else if (c == U'g') {
    pending = 'g';  // "gg" is a motion
  }
}

void Editor::vimCommand(std::string_view input) {
  const std::u32string command =
      unicode::IsValidUtf8(input) ? Trim(unicode::DecodeUtf8(input)) : std::u32string();
  if (command == U"w") {
    save(false);
  } else if (command == U"q") {
    guard(&Editor::quit);
  } else if (command == U"wq" || command == U"x") {
    save(false, &Editor::quit);
  } else if (command == U"q!") {
    quitting = true;
  } else {
    message = kSupported;
  }
}

}  // namespace tarvo::editor
