/*
 * Drives the editor through its fixture and checks what keys, pastes and resizes do to text,
 * selection, scrolling and editor state. Most key tests come from a table: StartMarked loads text
 * whose markers give the cursor (|) and the anchor ([ before it or ] after it), Keys feeds the key
 * string, and Marked prints the result in the same notation. The remaining tests set fields such
 * as help, Vim or Cursor directly, then send single events through Handle. Paste tests bracket
 * input between PasteStartEvent and PasteEndEvent, and the editor buffers it in paste until the
 * end event.
 */
#include <set>
#include <string>

#include "editor/command_table.hpp"
#include "fixture.hpp"

namespace tarvo::editor::testing {
namespace {

namespace key = term::key;
namespace mod = term::mod;

class KeysTest : public EditorFixture {};

// This is the exact message expected after a refused edit or paste, as in the NUL and over-limit
// tests below.
constexpr std::string_view kRejected =
    "Paste/edit rejected: invalid UTF-8, NUL, or file over 8 MiB";

// A case runs from a fresh start. Its name also names the test instance.
struct KeysCase {
  std::string_view name;
  std::string_view start;  // marked text
  // Key notation: bare characters are typed. <C-…> is Ctrl, <S-…> is Shift, <A-…> is Alt and <M-…>
  // is Meta. <^x> is a Ctrl letter that arrives as a character.
  std::string_view keys;
  std::string_view want;  // marked text
};

const KeysCase kCases[] = {
    // typing and deleting
    {"Enter carries no indentation over", "    ab|", "<Enter>x", "    ab\nx|"},
    {"both Backspace codes delete before the cursor", "    ab\nx|", "<BS><C-h>", "    ab|"},
    {"Backspace at the start deletes nothing and leaves an empty selection", "|    ab", "<C-h>",
     "[|    ab"},
    {"Delete deletes after the cursor", "|    ab", "<Del>", "|   ab"},
    {"Delete at the end deletes nothing", "   ab|", "<Del>", "   ab[|"},
    {"characters with Ctrl or Alt insert nothing; Shift and Meta do not matter", "|",
     "<A-x><^b><S-X><M-é>", "Xé|"},
    // shortcuts
    {"a Ctrl letter reported as a character selects all", "|abc", "<^a>z", "z|"},
    {"a Ctrl letter reported as a character undoes", "|abc", "<^a>z<C-S-Z>", "[abc|"},
    {"Ctrl+A selects all", "|one\ntwo", "<C-a>", "[one\ntwo|"},
    {"typing over everything selected replaces it", "|one\ntwo", "<C-a>x", "x|"},
    {"undo and redo with no history do nothing", "|abc", "<C-z><C-y>", "|abc"},
    {"undo takes the typing back", "|abc", "d<C-z>", "|abc"},
    {"redo brings it again", "|abc", "d<C-z><C-y>", "d|abc"},
    // arrows and selections
    {"Shift+Right selects", "a|bcdef", "<S-Right><S-Right><S-Right>", "a[bcd|ef"},
    {"Left collapses a selection to its start", "a[bcd|ef", "<Left>", "a|bcdef"},
    {"Right collapses a selection to its end", "a[bcd|ef", "<Right>", "abcd|ef"},
    {"an empty selection (as after a click) moves and drops its anchor", "abcd[|ef", "<Right>",
     "abcde|f"},
    {"Shift+Left at the start anchors there", "|abcdef", "<S-Left>", "[|abcdef"},
    {"Home goes to the line start", "  ab\nc|d\nef", "<Home>", "  ab\n|cd\nef"},
    {"End goes to the line end", "  ab\n|cd\nef", "<End>", "  ab\ncd|\nef"},
    {"Ctrl+Shift+Home selects to the text start", "  ab\ncd|\nef", "<C-S-Home>", "|  ab\ncd]\nef"},
    {"Ctrl+End goes to the text end and drops the selection", "|  ab\ncd]\nef", "<C-End>",
     "  ab\ncd\nef|"},
    {"Home goes to the first column, not the first non-blank", "  a|b\ncd\nef", "<Home>",
     "|  ab\ncd\nef"},
    {"Esc drops the selection and leaves the cursor", "[ab|c", "<Esc>", "ab|c"},
    // indentation
    {"Tab inserts four blanks", "a|b\ncd", "<Tab>", "a    |b\ncd"},
    {"Shift+Tab takes only leading blanks and selects the line", "a    |b\ncd", "<BTab>",
     "[a    b|\ncd"},
    {"Tab then Shift+Tab at the line start", "|a    b\ncd", "<Tab><BTab>", "[a    b|\ncd"},
    // keys that are no commands
    {"unbound keys do nothing", "a|bc",
     "<Ins><F5><F12><C-b><C-d><C-e><C-j><C-k><C-l><C-p><C-t><C-u><C-w>", "a|bc"},
};

class KeysTableTest : public KeysTest, public ::testing::WithParamInterface<KeysCase> {};

// Besides the text, every case must leave the ready message and no dialog, so no row may produce a
// message or open a dialog.
TEST_P(KeysTableTest, KeysGiveTextAndSelection) {
  const KeysCase& c = GetParam();
  StartMarked(c.start);
  Keys(c.keys);
  EXPECT_EQ(Marked(), c.want);
  EXPECT_EQ(editor->message, kReadyMessage);
  EXPECT_FALSE(editor->dialog.has_value());
}

INSTANTIATE_TEST_SUITE_P(Edit, KeysTableTest, ::testing::ValuesIn(kCases), CaseName<KeysCase>);

// A button shows the key that runs the same row, so the two cannot drift.
TEST(CommandTableTest, ButtonsNameTheirKeysAndNoKeyOrWordIsTaken) {
  std::set<uint16_t> keys;
  std::set<std::string_view> words;
  for (const CommandRow& row : Commands()) {
    // set::insert returns false in .second on a duplicate, so a repeated word or key fails here.
    EXPECT_TRUE(words.insert(row.word).second) << row.word;
    EXPECT_TRUE(keys.insert(row.key).second) << row.word;
    if (row.label.empty()) continue;
    // This trims trailing blanks, so " Save ^S " becomes " Save ^S". The last word after the final
    // blank, "^S", is then the key name.
    const std::string_view label = row.label.substr(0, row.label.find_last_not_of(' ') + 1);
    const std::string_view name = label.substr(label.rfind(' ') + 1);
    // "^S" maps to Ctrl('s') through 'S' - 'A' + 'a', and "F4" parses 4 from the text after 'F'
    // and gives F(4).
    const uint16_t named = name.starts_with('^') ? key::Ctrl(static_cast<char>(name[1] - 'A' + 'a'))
                                                 : key::F(std::stoi(std::string(name.substr(1))));
    EXPECT_EQ(named, row.key) << row.label;
  }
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

  // At height 3 the view has a single text row, so a page is one line.
  Start(text, {80, 3});
  Key(key::PgDn);
  EXPECT_EQ(editor->Buffer.LineOf(editor->Buffer.Cursor), 1);  // never less than one line
}

TEST_F(KeysTest, HelpOverlayTakesAnyKeyOnlyToClose) {
  Start("abc");
  // Even Ctrl+Q and a plain character are consumed by closing help: nothing quits and nothing is
  // typed.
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
  // An anchor is set by hand so the test can show that Esc clears it; -1 means no anchor.
  editor->Buffer.Anchor = 0;
  Key(key::Esc);
  EXPECT_EQ(editor->Vim, VimState::Normal);
  EXPECT_EQ(Anchor(), -1);
  // After typing "xy" at the start, the cursor sits at 2 and Esc keeps it there.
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

  // With 72 view columns, cursor column 72 needs left = 72 - 72 + 1 = 1.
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
  // A NUL character is refused: the message is set and the text is unchanged.
  Char(U'\0');
  EXPECT_EQ(editor->message, kRejected);
  EXPECT_EQ(Text(), "");
}

class PasteTest : public EditorFixture {};

TEST_F(PasteTest, LineEndingsBecomeLineFeeds) {
  Start("");
  // CRLF and a lone CR both become LF. The paste state is cleared once the end event arrives.
  Paste("a\r\nb\rc\n");
  EXPECT_EQ(Text(), "a\nb\nc\n");
  EXPECT_FALSE(editor->pasting);
  EXPECT_TRUE(editor->paste.empty());
}

// Inside a paste only characters are collected. Ctrl+Q, Left and the mouse press run nothing, and
// the x lands at cursor 0.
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
  // An end with no start is ignored. A second start discards "lost", which was buffered so far.
  editor->Handle(term::PasteEndEvent{});
  EXPECT_EQ(Text(), "");
  editor->Handle(term::PasteStartEvent{});
  Type("lost");
  editor->Handle(term::PasteStartEvent{});
  Type("kept");
  editor->Handle(term::PasteEndEvent{});
  EXPECT_EQ(Text(), "kept");
}

// A paste arriving while help is shown is dropped, and help stays open.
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
  // The buffer stops growing one character past kMaxDocumentBytes. At the end, the whole paste is
  // refused rather than cut short.
  EXPECT_EQ(editor->paste.size(), chunk.size() + 1);
  editor->Handle(term::PasteEndEvent{});
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(editor->message, kRejected);
}

TEST_F(PasteTest, ResizeRepaintsAndScrolls) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "x\n";
  Start(text, {80, 40});
  editor->Buffer.Cursor = editor->Buffer.LineStart(30);
  editor->Draw();
  // A resize must cause exactly one full sync beyond those already counted.
  const int syncs = screen->SyncCount();
  screen->SetSize({80, 20});
  editor->Handle(*screen->PollEvent());
  EXPECT_EQ(screen->SyncCount(), syncs + 1);
  EXPECT_EQ(editor->top, 30 - 15 + 1);
}

}  // namespace
}  // namespace tarvo::editor::testing
