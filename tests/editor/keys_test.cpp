#include "fixture.hpp"

namespace tarvo::editor::testing {
namespace {

namespace key = term::key;
namespace mod = term::mod;

class KeysTest : public EditorFixture {};

TEST_F(KeysTest, TypingEnterBackspaceAndDelete) {
  Start("    ab");
  editor->Buffer.Cursor = 6;
  Key(key::Enter);
  Type("x");
  EXPECT_EQ(Text(), "    ab\nx");  // no indentation carried over
  Key(key::Backspace2);
  Key(key::Backspace);
  EXPECT_EQ(Text(), "    ab");
  editor->Buffer.Cursor = 0;
  Key(key::Backspace);
  Key(key::Delete);
  EXPECT_EQ(Text(), "   ab");
  editor->Buffer.Cursor = 5;
  Key(key::Delete);
  EXPECT_EQ(Text(), "   ab");
}

TEST_F(KeysTest, CharactersWithCtrlOrAltInsertNothing) {
  Start("");
  Char(U'x', mod::Alt);
  Char(U'b', mod::Ctrl);
  Char(U'X', mod::Shift);
  Char(U'é', mod::Meta);
  EXPECT_EQ(Text(), "Xé");
}

TEST_F(KeysTest, CtrlLetterReportedAsCharacterStillRunsTheShortcut) {
  Start("abc");
  Char(U'a', mod::Ctrl);  // select all
  Type("z");
  EXPECT_EQ(Text(), "z");
  Char(U'Z', mod::Ctrl | mod::Shift);  // undo
  EXPECT_EQ(Text(), "abc");
}

TEST_F(KeysTest, SelectAllThenTypeReplacesEverything) {
  Start("one\ntwo");
  Ctrl('a');
  EXPECT_EQ(Anchor(), 0);
  EXPECT_EQ(Cursor(), 7);
  Type("x");
  EXPECT_EQ(Text(), "x");
}

TEST_F(KeysTest, UndoAndRedoWithEmptyHistoryDoNothing) {
  Start("abc");
  Ctrl('z');
  Ctrl('y');
  EXPECT_EQ(Text(), "abc");
  Type("d");
  Ctrl('z');
  EXPECT_EQ(Text(), "abc");
  Ctrl('y');
  EXPECT_EQ(Text(), "dabc");
}

TEST_F(KeysTest, ShiftArrowsSelectAndPlainArrowsCollapse) {
  Start("abcdef");
  editor->Buffer.Cursor = 1;
  for (int i = 0; i < 3; ++i) Key(key::Right, mod::Shift);
  EXPECT_EQ(Anchor(), 1);
  EXPECT_EQ(Cursor(), 4);
  Key(key::Left);
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(Anchor(), -1);

  for (int i = 0; i < 3; ++i) Key(key::Right, mod::Shift);
  Key(key::Right);
  EXPECT_EQ(Cursor(), 4);
  EXPECT_EQ(Anchor(), -1);

  // An empty selection (as after a click) moves and drops the anchor.
  editor->Buffer.Anchor = 4;
  Key(key::Right);
  EXPECT_EQ(Cursor(), 5);
  EXPECT_EQ(Anchor(), -1);

  editor->Buffer.Cursor = 0;
  Key(key::Left, mod::Shift);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Anchor(), 0);
}

TEST_F(KeysTest, HomeEndAndTheirCtrlForms) {
  Start("  ab\ncd\nef");
  editor->Buffer.Cursor = 6;
  Key(key::Home);
  EXPECT_EQ(Cursor(), 5);
  Key(key::End);
  EXPECT_EQ(Cursor(), 7);
  Key(key::Home, mod::Ctrl | mod::Shift);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Anchor(), 7);
  Key(key::End, mod::Ctrl);
  EXPECT_EQ(Cursor(), 10);
  EXPECT_EQ(Anchor(), -1);
  editor->Buffer.Cursor = 3;
  Key(key::Home);
  EXPECT_EQ(Cursor(), 0);  // the first column, not the first non-blank
}

TEST_F(KeysTest, PageKeysMoveByTextRows) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line\n";
  Start(text, {80, 24});
  Key(key::PgDn);
  EXPECT_EQ(editor->Buffer.LineOf(editor->Buffer.Cursor), 19);
  Key(key::PgUp, mod::Shift);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(editor->Buffer.LineOf(editor->Buffer.Anchor), 19);

  Start(text, {80, 3});
  Key(key::PgDn);
  EXPECT_EQ(editor->Buffer.LineOf(editor->Buffer.Cursor), 1);  // never less than one line
}

TEST_F(KeysTest, TabAndShiftTabIndent) {
  Start("ab\ncd");
  editor->Buffer.Cursor = 1;
  Key(key::Tab);
  EXPECT_EQ(Text(), "a    b\ncd");
  Key(key::Backtab);
  EXPECT_EQ(Text(), "a    b\ncd");  // only leading blanks go
  editor->Buffer.Cursor = 0;
  Key(key::Tab);
  Key(key::Backtab);
  EXPECT_EQ(Text(), "a    b\ncd");
}

TEST_F(KeysTest, EscDropsTheSelectionAndLeavesTheCursor) {
  Start("abc");
  editor->Buffer.Anchor = 0;
  editor->Buffer.Cursor = 2;
  Key(key::Esc);
  EXPECT_EQ(Anchor(), -1);
  EXPECT_EQ(Cursor(), 2);
}

TEST_F(KeysTest, UnboundKeysDoNothing) {
  Start("abc");
  editor->Buffer.Cursor = 1;
  for (uint16_t code : {key::Insert, key::F(5), key::F(12), uint16_t(2), uint16_t(4), uint16_t(5),
                        uint16_t(10), uint16_t(11), uint16_t(12), uint16_t(16), uint16_t(20),
                        uint16_t(21), uint16_t(23)}) {
    Key(code);
  }
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(Cursor(), 1);
  EXPECT_EQ(editor->message, kReadyMessage);
}

TEST_F(KeysTest, HelpOverlayTakesAnyKeyOnlyToClose) {
  Start("abc");
  for (uint16_t code : {key::Ctrl('q'), key::F(1), key::Esc, key::Rune}) {
    editor->help = true;
    editor->Handle(term::KeyEvent{code, U'x', 0});
    EXPECT_FALSE(editor->help);
    EXPECT_FALSE(editor->quitting);
    EXPECT_EQ(Text(), "abc");
  }
}

TEST_F(KeysTest, VimInsertStateUsesTheEditTable) {
  Start("abc", {80, 24}, EditingMode::Vim);
  editor->Vim = VimState::Insert;
  Type("xy");
  EXPECT_EQ(Text(), "xyabc");
  editor->Buffer.Anchor = 0;
  Key(key::Esc);
  EXPECT_EQ(editor->Vim, VimState::Normal);
  EXPECT_EQ(Anchor(), -1);
  EXPECT_EQ(Cursor(), 2);
}

TEST_F(KeysTest, ScrollingFollowsTheCursor) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "x\n";
  Start(text, {80, 30});
  editor->Buffer.Cursor = editor->Buffer.LineStart(100);
  editor->ensureVisible();
  EXPECT_EQ(editor->top, 76);
  editor->Buffer.Cursor = editor->Buffer.LineStart(80);
  editor->ensureVisible();
  EXPECT_EQ(editor->top, 76);
  editor->Buffer.Cursor = editor->Buffer.LineStart(50);
  editor->ensureVisible();
  EXPECT_EQ(editor->top, 50);

  Start(text, {80, 3});  // one text row: top follows the cursor line exactly
  Key(key::Down);
  Key(key::Down);
  EXPECT_EQ(editor->top, 2);
  Key(key::Up);
  EXPECT_EQ(editor->top, 1);

  Start(std::string(100, 'a'), {80, 24});
  editor->Buffer.Cursor = 72;
  editor->ensureVisible();
  EXPECT_EQ(editor->left, 1);
  editor->Buffer.Cursor = 0;
  editor->ensureVisible();
  EXPECT_EQ(editor->left, 0);
}

TEST_F(KeysTest, RejectedEditShowsTheMessage) {
  Start("");
  Char(U'\0');
  EXPECT_EQ(editor->message, "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB");
  EXPECT_EQ(Text(), "");
}

class PasteTest : public EditorFixture {};

TEST_F(PasteTest, LineEndingsBecomeLineFeeds) {
  Start("");
  Paste("a\r\nb\rc\n");
  EXPECT_EQ(Text(), "a\nb\nc\n");
  EXPECT_FALSE(editor->pasting);
  EXPECT_TRUE(editor->paste.empty());
}

TEST_F(PasteTest, KeysInsideAPasteAreNotCommands) {
  Start("abc");
  editor->Handle(term::PasteStartEvent{});
  Ctrl('q');
  Key(key::Left);
  Char(U'x');
  Mouse(10, 4, term::button::Primary);
  editor->Handle(term::PasteEndEvent{});
  EXPECT_FALSE(editor->quitting);
  EXPECT_FALSE(editor->dragging);
  EXPECT_EQ(Text(), "xabc");
}

TEST_F(PasteTest, EndWithoutStartAndRestart) {
  Start("");
  editor->Handle(term::PasteEndEvent{});
  EXPECT_EQ(Text(), "");
  editor->Handle(term::PasteStartEvent{});
  Type("lost");
  editor->Handle(term::PasteStartEvent{});
  Type("kept");
  editor->Handle(term::PasteEndEvent{});
  EXPECT_EQ(Text(), "kept");
}

TEST_F(PasteTest, DroppedWhileHelpIsShown) {
  Start("abc");
  editor->help = true;
  Paste("xyz");
  EXPECT_EQ(Text(), "abc");
  EXPECT_TRUE(editor->help);
}

TEST_F(PasteTest, OverTheLimitIsRefusedWhole) {
  Start("");
  editor->Handle(term::PasteStartEvent{});
  const std::string chunk(kMaxDocumentBytes, 'a');
  editor->paste = chunk;  // as if every key had arrived
  Char(U'b');             // crosses the limit: still appended
  Char(U'c');             // dropped
  EXPECT_EQ(editor->paste.size(), chunk.size() + 1);
  editor->Handle(term::PasteEndEvent{});
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(editor->message, "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB");
}

TEST_F(PasteTest, ResizeRepaintsAndScrolls) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "x\n";
  Start(text, {80, 40});
  editor->Buffer.Cursor = editor->Buffer.LineStart(30);
  editor->Draw();
  const int syncs = screen->SyncCount();
  screen->SetSize({80, 20});
  editor->Handle(*screen->PollEvent());
  EXPECT_EQ(screen->SyncCount(), syncs + 1);
  EXPECT_EQ(editor->top, 30 - 15 + 1);
}

}  // namespace
}  // namespace tarvo::editor::testing
