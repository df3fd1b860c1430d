#pragma once

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/units.hpp"
#include "document/document.hpp"
#include "editor/drawn_rows.hpp"
#include "editor/mode.hpp"
#include "term/frame/screen.hpp"
#include "text/buffer.hpp"

namespace tarvo::editor {

class Layout;

// A toolbar hit box of the last frame drawn.
struct Button {
  int x = 0;
  int y = 0;
  int w = 0;
  std::string action;
};

// The one open question: a text prompt (submit set) or a choice (choose set).
struct Dialog {
  std::string title;
  std::string input;  // UTF-8
  int64_t at = 0;     // input cursor, in code points
  std::function<void(std::string)> submit;
  std::function<void(char32_t)> choose;
};

// Choices compare the typed answer after conversion to lower case.
constexpr char32_t LowerAnswer(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Display columns that Editor::put gives text: a one-line field, in which a
// TAB is the one-cell stand-in like any other control.
Column FieldWidth(std::u32string_view text);

inline constexpr std::string_view kReadyMessage = "Ready · F1 help · Mouse drag selects text";

// The whole interactive state. Handlers only change state; Draw paints it.
class Editor {
 public:
  Editor(term::Screen& screen, document::Document doc, EditingMode mode);  // New

  // A command run after a question or a save: new, open, quit.
  using Command = void (Editor::*)();

  term::Screen& Screen;
  text::Buffer Buffer;
  EditingMode Mode;
  VimState Vim = VimState::Normal;
  Line top = 0;
  Column left = 0;
  std::string message{kReadyMessage};
  std::string clipboard;
  std::string query;
  std::string pending;
  std::optional<Dialog> dialog;
  bool help = false;
  bool dragging = false;
  bool quitting = false;
  bool pasting = false;
  std::string paste;
  std::vector<Button> buttons;

  // event loop (editor.cpp)
  void Handle(const term::Event& event);
  // A key while a bracketed paste is received: its text is kept for the end.
  void collectPasteKey(const term::KeyEvent& event);
  // The paste is complete: it goes to the prompt, or into the text.
  void endPaste();
  void ensureVisible();
  void insert(std::string_view text);

  // drawing (draw.cpp)
  DrawnRows drawn_rows;
  std::string bar_text;  // a bar's text as a frame builds it, kept for its room
  void Draw();
  void put(int x, int y, std::string_view text, term::Style style);
  // Blanks in style over columns [from, to) of row y.
  void fill(int y, term::Style style, int from = 0, int to = INT_MAX);
  // the parts of a frame, in the order Draw paints them
  void drawTooSmall();
  void drawTitle();
  void drawToolbar(Layout layout);
  void drawTextRows(Layout layout, Line cursor_line);
  void drawStatus(Layout layout);
  void drawCursor(Layout layout, Line cursor_line);

  // keys (keys.cpp)
  void key(const term::KeyEvent& event);
  void editKey(const term::KeyEvent& event);

  // dialogs (dialog.cpp)
  void prompt(std::string title, std::string initial, std::function<void(std::string)> submit);
  void confirm(std::string title, std::function<void(char32_t)> choose);
  void promptKey(const term::KeyEvent& event);
  void promptInsert(std::string_view text);
  void drawDialog();
  void drawHelp();

  // commands (commands.cpp): action runs the command of an action word (a
  // toolbar button's)
  void action(std::string_view word);
  void find();
  void copy(bool cut);
  void changeMode();
  void pasteClipboard();
  // A question is a chain of steps, each run with the answer to the one
  // before and opening the next: find, go to line, and replace all, which
  // asks replacePrompt -> replaceSearch -> replaceConfirm -> replaceAll.
  void findPrompt();
  void gotoPrompt();
  void gotoLine(std::string_view input);
  // The cursor at the start of a line (the last one past the end), in view.
  void showLine(Line line);
  void replacePrompt();
  void replaceSearch(std::string search);
  void replaceConfirm(std::string search, std::string replacement);
  void replaceAll(std::string_view search, std::string_view replacement);

  // file commands (file_commands.cpp), in steps as well:
  // guard -> guardAnswer -> the command, or save;
  // save -> [saveAsPath -> [overwriteConfirm]] -> saveTo -> the follow-up.
  void guard(Command command);
  void guardAnswer(Command command, char32_t answer);
  void save(bool save_as, Command follow_up = nullptr);
  void saveAsPath(document::Document copy, std::string_view path, Command follow_up);
  void overwriteConfirm(document::Document target, Command follow_up);
  void saveTo(document::Document doc, Command follow_up);
  void newFile();
  void openFile();  // -> openPath
  void openPath(std::string_view path);
  void quit();

  // mouse (mouse.cpp)
  void mouse(const term::MouseEvent& event);

  // vim (vim.cpp)
  void vimKey(const term::KeyEvent& event);
  void vimCommand(std::string_view input);
};

}  // namespace tarvo::editor
