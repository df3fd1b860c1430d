/*
 * Tests the editor's named actions and their keys, each starting a fresh editor through the
 * fixture: unknown action words, the find, replace-all and go-to-line dialogs, mode switching,
 * help, and the internal and system clipboards. Tests drive the editor with keys or
 * editor->action, then check the dialog, query, message, text, selection and the screen's
 * clipboard writes. Replace all is a chain of three dialogs: the search text, then the
 * replacement, then a one-character confirmation that only y or Y accepts.
 */
#include <string>

#include "fixture.hpp"

namespace tarvo::editor::testing {
namespace {

namespace key = term::key;
namespace mod = term::mod;

// Message after a find selects a match, shown only on success.
constexpr std::string_view kMatch = "Match selected · F3 finds next";
// Shared by copy and cut once a non-empty selection has been copied.
constexpr std::string_view kCopied =
    "Copied · Ctrl+V pastes here; system clipboard depends on terminal support";
// Copy and cut show this with no selection or an empty one, leaving clipboard and text unchanged.
constexpr std::string_view kSelectFirst = "Select text with mouse or Shift+arrows first";
// Ctrl+V shows this hint while the internal clipboard is empty.
constexpr std::string_view kPasteHint =
    "Use the terminal's paste shortcut (Ctrl+Shift+V / Cmd+V / right-click paste)";
// Go-to-line refusal; the cursor and anchor stay where they were.
constexpr std::string_view kNotALine = "Enter a positive line number";

class CommandsTest : public EditorFixture {
 protected:
  std::string Title() const { return editor->dialog ? editor->dialog->title : "<none>"; }
  std::string Input() const { return editor->dialog ? editor->dialog->input : "<none>"; }
  // Writes the ends directly, past key handling: anchor may exceed cursor for a backwards
  // selection, and equal ends make an empty one.
  void Select(int64_t anchor, int64_t cursor) {
    editor->Buffer.Anchor = anchor;
    editor->Buffer.Cursor = cursor;
  }
};

TEST_F(CommandsTest, UnknownWordsDoNothing) {
  Start("abc");
  // Words match exactly: empty, wrong case, a trailing space or newline and unknown words must
  // change nothing.
  for (std::string_view word : {"", "Save", "save ", "delete", "find\n", "HELP"}) {
    editor->action(word);
    EXPECT_FALSE(editor->dialog) << word;
    EXPECT_FALSE(editor->help) << word;
    EXPECT_FALSE(editor->quitting) << word;
    EXPECT_EQ(editor->message, kReadyMessage) << word;
  }
  EXPECT_EQ(Text(), "abc");
}

TEST_F(CommandsTest, WordsOpenTheirDialogs) {
  const struct {
    std::string_view word;
    std::string_view title;
  } cases[] = {
      {"find", "Find text · Enter finds next / F3 repeats"},
      {"replace", "Replace all · Find text"},
      {"goto", "Go to line (1-based)"},
      {"open", "Open path · Enter confirms / Esc cancels"},
      {"saveas", "Save as · Enter confirms / Esc cancels"},
      {"save", "Save as · Enter confirms / Esc cancels"},  // untitled
  };
  // Each dialog opens with empty input, and Esc must close it without setting any message.
  for (const auto& c : cases) {
    Start("abc");
    editor->action(c.word);
    EXPECT_EQ(Title(), c.title) << c.word;
    EXPECT_EQ(Input(), "") << c.word;
    Key(key::Esc);
    EXPECT_FALSE(editor->dialog) << c.word;
    EXPECT_EQ(editor->message, kReadyMessage) << c.word;
  }
}

// Enter selects the first match after the cursor; F3 repeats the search from the selection.
TEST_F(CommandsTest, FindSelectsAndF3Repeats) {
  StartMarked("|one two one two");
  Keys("<C-f>two<Enter>");
  EXPECT_EQ(editor->query, "two");
  EXPECT_EQ(Marked(), "one [two| one two");
  EXPECT_EQ(editor->message, kMatch);
  Keys("<F3>");
  EXPECT_FALSE(editor->dialog);
  EXPECT_EQ(Marked(), "one two one [two|");
  Keys("<F3>");  // wraps to the start
  EXPECT_EQ(Marked(), "one [two| one two");

  Keys("<C-f>");  // pre-filled, cursor at the end
  EXPECT_EQ(Input(), "two");
  // The dialog cursor stands after the three characters of the prefilled "two".
  EXPECT_EQ(editor->dialog->at, 3);
  // Three Backspaces clear "two"; a failed search still stores its text as the query.
  Keys("<BS><BS><BS>three<Enter>");
  EXPECT_EQ(editor->message, "No match");
  EXPECT_EQ(editor->query, "three");
}

// An empty submission replaces the old query "b" rather than keeping it, so F3 later has nothing
// to find.
TEST_F(CommandsTest, FindWithAnEmptyInputEmptiesTheQuery) {
  Start("abc");
  editor->query = "b";
  Ctrl('f');
  // Ctrl+A moves the dialog cursor to the start and Delete removes the "b" after it.
  Key(key::Ctrl('a'));
  Key(key::Delete);
  Key(key::Enter);
  EXPECT_EQ(editor->query, "");
  EXPECT_EQ(editor->message, "No match");
  Ctrl('f');
  EXPECT_EQ(Input(), "");
  Key(key::Esc);
  Key(key::F(3));
  EXPECT_EQ(editor->message, "No match");
}

TEST_F(CommandsTest, FindScrollsTheMatchIntoView) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line\n";
  text += "needle";
  Start(text, {80, 24});
  Ctrl('f');
  Type("needle");
  Key(key::Enter);
  EXPECT_EQ(editor->top, Line(100 - 19 + 1));
}

TEST_F(CommandsTest, ReplaceAllChain) {
  Start("a-b-c-");
  Ctrl('r');
  EXPECT_EQ(Title(), "Replace all · Find text");
  Type("-");
  Key(key::Enter);
  // The query is set after the first step, so cancelling later still keeps it.
  EXPECT_EQ(editor->query, "-");
  EXPECT_EQ(Title(), "Replace all · Replacement (empty deletes)");
  EXPECT_EQ(Input(), "");
  Type("+");
  Key(key::Enter);
  EXPECT_EQ(Title(), "Replace all matches? · [Y] Replace  [Esc] Cancel");
  // Shift+Y is accepted as well as a lowercase y.
  Char(U'Y', mod::Shift);
  EXPECT_FALSE(editor->dialog);
  EXPECT_EQ(Text(), "a+b+c+");
  EXPECT_EQ(editor->message, "Replaced 3 matches");
  Ctrl('z');  // one undoable edit
  EXPECT_EQ(Text(), "a-b-c-");
}

TEST_F(CommandsTest, ReplaceAllWithAnEmptyReplacementDeletesEveryMatch) {
  Start("xaxbx");
  Ctrl('r');
  Type("x");
  Key(key::Enter);
  // The second Enter submits an empty replacement, which deletes each match.
  Key(key::Enter);
  Char(U'y');
  EXPECT_EQ(Text(), "ab");
  EXPECT_EQ(editor->message, "Replaced 3 matches");
}

// Without a match the chain still asks for confirmation and reports the count of zero.
TEST_F(CommandsTest, ReplaceAllWithoutAMatchReportsZero) {
  Start("abc");
  Ctrl('r');
  Type("zz");
  Key(key::Enter);
  Type("y");
  Key(key::Enter);
  Char(U'y');
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(editor->message, "Replaced 0 matches");
}

// Emptying the prefilled search text ends the chain with no dialog or message and keeps the
// earlier query.
TEST_F(CommandsTest, ReplaceAllWithAnEmptySearchTextEndsSilently) {
  Start("abc");
  editor->query = "keep";
  Ctrl('r');
  EXPECT_EQ(Input(), "keep");
  Keys("<C-a><Del><Del><Del><Del><Enter>");
  EXPECT_FALSE(editor->dialog);
  EXPECT_EQ(editor->query, "keep");
  EXPECT_EQ(editor->message, kReadyMessage);
}

TEST_F(CommandsTest, ReplaceAllCancelledAtEachStep) {
  // Esc at each question, or at the confirmation an answer that is not y.
  const struct {
    std::string_view keys;
    std::string_view query;
  } cases[] = {
      {"<C-r><Esc>", ""},
      {"<C-r>b<Enter><Esc>", "b"},
      {"<C-r>b<Enter>X<Enter><Esc>", "b"},
      {"<C-r>b<Enter>X<Enter>n", "b"},
      {"<C-r>b<Enter>X<Enter>q", "b"},
  };
  // The query stays empty only when Esc comes before any search text is submitted.
  for (const auto& c : cases) {
    Start("abc");
    Keys(c.keys);
    EXPECT_FALSE(editor->dialog) << c.keys;
    EXPECT_EQ(Text(), "abc") << c.keys;
    EXPECT_EQ(editor->query, c.query) << c.keys;
    EXPECT_EQ(editor->message, kReadyMessage) << c.keys;
  }
}

// Replace all's search text becomes the find query, so Ctrl+F prefills it and F3 from offset 0
// selects the "b" at 1..2.
TEST_F(CommandsTest, FindPrefillsTheTextOfReplaceAll) {
  StartMarked("|abcb");
  Keys("<C-r>b<Enter><Esc><C-f>");
  EXPECT_EQ(Input(), "b");
  Keys("<Esc><F3>");
  EXPECT_EQ(Marked(), "a[b|cb");
}

TEST_F(CommandsTest, GoToLineInputs) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line" + std::to_string(i) + (i < 10 ? "\n" : "");
  const auto start_of = [](int line) { return (line - 1) * 6; };  // "lineN\n" below 10
  const struct {
    std::string input;
    int64_t cursor;  // -1: refused
  } cases[] = {
      {"3", start_of(3)},
      {"+3", start_of(3)},
      {"003", start_of(3)},
      {"1", 0},
      {"10", start_of(10)},
      {"999", start_of(10)},
      {"9223372036854775807", start_of(10)},
      {"9223372036854775808", -1},  // past the 64-bit range
      {"99999999999999999999999", -1},
      {"-9223372036854775808", -1},
      {" 3", -1},
      {"3 ", -1},
      {"three", -1},
      {"3a", -1},
      {"0", -1},
      {"-0", -1},
      {"-1", -1},
      {"", -1},
      {"+", -1},
      {"-", -1},
      {"+-3", -1},
      {"3.0", -1},
      {"1,000", -1},
      {"0x3", -1},
      {"\u0663", -1},  // an Arabic-Indic digit three
      {"\uFF13", -1},  // a full-width digit three
  };
  for (const auto& c : cases) {
    Start(ten);
    Select(2, 9);
    editor->message = "earlier";
    Ctrl('g');
    Type(c.input);
    Key(key::Enter);
    EXPECT_FALSE(editor->dialog) << c.input;
    if (c.cursor < 0) {
      EXPECT_EQ(editor->message, kNotALine) << c.input;
      EXPECT_EQ(Cursor(), 9) << c.input;
      EXPECT_EQ(Anchor(), 2) << c.input;
    } else {
      EXPECT_EQ(editor->message, "earlier") << c.input;
      EXPECT_EQ(Cursor(), c.cursor) << c.input;
      EXPECT_EQ(Anchor(), -1) << c.input;
    }
  }
}

TEST_F(CommandsTest, GoToLineScrollsIntoView) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "x\n";
  // 30 rows minus three header and two status rows leave 25 text rows.
  Start(text, {80, 30});  // 25 text rows
  Ctrl('g');
  Type("101");
  Key(key::Enter);
  EXPECT_EQ(editor->top, Line(76));
  EXPECT_TRUE(Row(27).starts_with("  101 │x ")) << Row(27);
}

// F4 toggles between Edit and Vim and clears pending keys; entering Vim always starts in Normal.
TEST_F(CommandsTest, ModeSwitch) {
  Start("abc");
  // The cursor and the text must survive both switches.
  editor->Buffer.Cursor = 2;
  editor->pending = "d";
  Key(key::F(4));
  EXPECT_EQ(editor->Mode, EditingMode::Vim);
  EXPECT_EQ(editor->Vim, VimState::Normal);
  EXPECT_EQ(editor->pending, "");
  EXPECT_EQ(editor->message, "F4 switches editing mode");

  editor->Vim = VimState::Insert;
  editor->pending = "g";
  Key(key::F(4));
  EXPECT_EQ(editor->Mode, EditingMode::Edit);
  EXPECT_EQ(editor->Vim, VimState::Insert);  // kept while editing
  EXPECT_EQ(editor->pending, "");
  Key(key::F(4));
  EXPECT_EQ(editor->Vim, VimState::Normal);  // but never comes back
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(Cursor(), 2);
}

// Help is drawn from row 3; the next key only closes it, so Ctrl+Q must not start quitting.
TEST_F(CommandsTest, HelpShowsUntilTheNextKey) {
  Start("abc", {80, 26});
  Key(key::F(1));
  EXPECT_TRUE(editor->help);
  EXPECT_TRUE(Row(3).starts_with("  TARVO · Mouse-first editing"));
  Ctrl('q');
  EXPECT_FALSE(editor->help);
  EXPECT_FALSE(editor->quitting);
}

TEST_F(CommandsTest, CopyWithoutASelectionKeepsTheClipboard) {
  Start("abc");
  editor->clipboard = "old";
  Ctrl('c');
  EXPECT_EQ(editor->message, kSelectFirst);
  Ctrl('x');
  EXPECT_EQ(editor->message, kSelectFirst);
  EXPECT_EQ(editor->clipboard, "old");
  EXPECT_EQ(Text(), "abc");
  EXPECT_TRUE(screen->ClipboardWrites().empty());
  Select(1, 1);  // an empty selection is no selection
  Ctrl('x');
  EXPECT_EQ(Text(), "abc");
  EXPECT_TRUE(screen->ClipboardWrites().empty());
}

TEST_F(CommandsTest, CopyPostsTheBytesToTheSystemClipboard) {
  Start("héllo 世界\n!");
  // Offsets count code points: 1 is before "é" and 9 after the newline, so the selection runs
  // backwards over "éllo 世界\n".
  Select(9, 1);  // backwards: "éllo 世界\n"
  Ctrl('c');
  EXPECT_EQ(editor->clipboard, "éllo 世界\n");
  ASSERT_EQ(screen->ClipboardWrites().size(), 1u);
  EXPECT_EQ(screen->ClipboardWrites()[0], "éllo 世界\n");
  EXPECT_EQ(editor->message, kCopied);
  EXPECT_EQ(Text(), "héllo 世界\n!");
  // Copying keeps the selection; only cut changes the text.
  EXPECT_EQ(Anchor(), 9);
}

TEST_F(CommandsTest, CutDeletesTheSelectionAsOneUndoableEdit) {
  Start("one two three");
  // Offsets 4..8 cover "two " including its trailing space.
  Select(4, 8);
  Ctrl('x');
  EXPECT_EQ(Text(), "one three");
  EXPECT_EQ(editor->clipboard, "two ");
  EXPECT_EQ(editor->message, kCopied);
  ASSERT_EQ(screen->ClipboardWrites().size(), 1u);
  EXPECT_EQ(screen->ClipboardWrites()[0], "two ");
  Ctrl('z');
  EXPECT_EQ(Text(), "one two three");
}

TEST_F(CommandsTest, PasteUsesTheInternalClipboard) {
  Start("ab");
  Ctrl('v');
  EXPECT_EQ(editor->message, kPasteHint);
  EXPECT_EQ(Text(), "ab");

  Select(0, 1);
  Ctrl('c');
  // The cursor goes to offset 2, the end of "ab", so two pastes of the copied "a" append "aa".
  editor->Buffer.Move(2, false);
  Ctrl('v');
  Ctrl('v');
  EXPECT_EQ(Text(), "abaa");
  Select(0, 2);
  Ctrl('v');  // replaces the selection
  EXPECT_EQ(Text(), "aaa");
}

TEST_F(CommandsTest, PasteRefusedByTheBuffer) {
  Start("ab");
  // The clipboard holds a NUL byte, which the buffer refuses, so the text stays and the refusal
  // message is shown.
  editor->clipboard = std::string("x\0y", 3);
  Ctrl('v');
  EXPECT_EQ(Text(), "ab");
  EXPECT_EQ(editor->message, "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB");
}

}  // namespace
}  // namespace tarvo::editor::testing
