#include "fixture.hpp"

namespace tarvo::editor::testing {
namespace {

namespace button = term::button;
namespace mod = term::mod;

// 80 x 24: toolbar on row 1, text rows 3 to 21, status 22, message 23.
class MouseTest : public EditorFixture {
 protected:
  void Press(int x, int y, uint8_t mods = 0) { Mouse(x, y, button::Primary, mods); }
  void Release(int x, int y) { Mouse(x, y, 0); }
  void Click(int x, int y, uint8_t mods = 0) {
    Press(x, y, mods);
    Release(x, y);
  }
  // Hit boxes come from the last frame drawn.
  void Frame() { editor->Draw(); }
  int64_t LineStart(int64_t line) const { return editor->Buffer.LineStart(line).value(); }
  int64_t Top() const { return editor->top.value(); }
};

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += '\n';
    text += std::to_string(i);
  }
  return text;
}

struct ToolbarCase {
  int x;
  std::string_view dialog;  // title of the dialog it opens, or empty
  EditingMode mode = EditingMode::Edit;
  bool help = false;
  bool quitting = false;
};

const ToolbarCase kToolbar[] = {
    {1, "Open path · Enter confirms / Esc cancels"},
    {9, "Open path · Enter confirms / Esc cancels"},
    {15, "Save as · Enter confirms / Esc cancels"},  // untitled: asks for a path
    {32, "Save as · Enter confirms / Esc cancels"},
    {34, "Find text · Enter finds next / F3 repeats"},
    {44, "", EditingMode::Vim},
    {62, "", EditingMode::Edit, true},
    {72, "", EditingMode::Edit, false, true},
    // the blank columns around and between the buttons
    {0, ""},
    {10, ""},
    {20, ""},
    {33, ""},
    {43, ""},
    {53, ""},
    {63, ""},
    {73, ""},
    {79, ""},
};

class ToolbarTest : public MouseTest, public ::testing::WithParamInterface<ToolbarCase> {};

TEST_P(ToolbarTest, PressRunsTheButtonUnderThePointer) {
  const ToolbarCase& c = GetParam();
  StartMarked("ab|c");
  Frame();
  Press(c.x, 1);
  EXPECT_EQ(editor->dialog ? editor->dialog->title : "", c.dialog);
  EXPECT_EQ(editor->Mode, c.mode);
  EXPECT_EQ(editor->help, c.help);
  EXPECT_EQ(editor->quitting, c.quitting);
  EXPECT_FALSE(editor->dragging);
  EXPECT_EQ(Marked(), "ab|c");
}

INSTANTIATE_TEST_SUITE_P(Buttons, ToolbarTest, ::testing::ValuesIn(kToolbar));

TEST_F(MouseTest, ToolbarPressRunsOnceAndStartsNoDrag) {
  StartMarked("ab|c");
  Frame();
  Press(46, 1);  // " Mode F4 "
  EXPECT_EQ(editor->Mode, EditingMode::Vim);
  EXPECT_FALSE(editor->dragging);
  Release(46, 1);
  EXPECT_EQ(editor->Mode, EditingMode::Vim);
  // With no drag under way, a held button moving into the text is a new press.
  Mouse(8, 3, button::Primary);
  EXPECT_EQ(Marked(), "a[|bc");
  EXPECT_TRUE(editor->dragging);
}

TEST_F(MouseTest, HitBoxesAreThoseOfTheLastFrame) {
  Start("abc", {50, 24});
  Frame();  // at 50 columns " Mode F4 " is not drawn
  Press(48, 1);
  EXPECT_EQ(editor->Mode, EditingMode::Edit);

  Start("abc", {44, 30});
  Frame();  // too small: no toolbar at all
  Press(5, 1);
  EXPECT_FALSE(editor->dialog.has_value());
  EXPECT_FALSE(editor->dragging);
}

TEST_F(MouseTest, PressesOutsideTheTextAreaDoNothing) {
  StartMarked("ab|c");
  Frame();
  for (int y : {0, 1, 2, 22, 23}) {
    Click(30, y);
    EXPECT_EQ(Marked(), "ab|c") << "row " << y;
    EXPECT_FALSE(editor->dragging) << "row " << y;
  }
}

TEST_F(MouseTest, DragOverTheToolbarScrollsInsteadOfRunningAButton) {
  Start(Lines(50));
  Frame();
  Mouse(7, 10, button::WheelDown);
  Mouse(7, 10, button::WheelDown);
  ASSERT_EQ(Top(), 6);
  Press(7, 5);                    // line 8
  Mouse(14, 1, button::Primary);  // over " Save ^S "
  EXPECT_EQ(Top(), 5);
  EXPECT_EQ(Cursor(), LineStart(5) + 1);  // the end of line "5", on the first text row
  EXPECT_EQ(Anchor(), LineStart(8));
  Mouse(3, 1, button::Primary);  // over " Open ^O "
  EXPECT_EQ(Top(), 4);
  EXPECT_EQ(Cursor(), LineStart(4));
  EXPECT_FALSE(editor->dialog.has_value());
  EXPECT_TRUE(editor->dragging);
}

TEST_F(MouseTest, WheelScrollsTheViewWithinItsLimits) {
  StartMarked("a|\nb\nc\nd\ne\nf\ng\nh\ni\nj");  // 10 lines
  Frame();
  Mouse(20, 10, button::WheelUp);
  EXPECT_EQ(Top(), 0);
  for (int want : {3, 6, 9, 9}) {
    Mouse(20, 10, button::WheelDown);
    EXPECT_EQ(Top(), want);
  }
  Mouse(20, 10, button::WheelUp);
  EXPECT_EQ(Top(), 6);
  EXPECT_EQ(Marked(), "a|\nb\nc\nd\ne\nf\ng\nh\ni\nj");
  EXPECT_FALSE(editor->dragging);

  Row(3);
  EXPECT_FALSE(screen->CursorPos().has_value());  // scrolled out of view
  Type("x");
  EXPECT_EQ(Top(), 0);  // typing brings it back
}

struct ClickCase {
  int x, y;
  int64_t pos;
  std::string_view why;
};

// "ab", "a中b", "\tx", "last": lines start at 0, 3, 7 and 10.
const ClickCase kClicks[] = {
    {7, 3, 0, "first column"},
    {8, 3, 1, "second column"},
    {40, 3, 2, "right of a line end"},
    {0, 4, 3, "gutter"},
    {6, 4, 3, "last gutter column"},
    {8, 4, 4, "left half of a wide character"},
    {9, 4, 4, "right half of a wide character"},
    {10, 4, 5, "after a wide character"},
    {7, 5, 7, "first column of a tab"},
    {10, 5, 7, "last column of a tab"},
    {11, 5, 8, "after a tab"},
    {9, 6, 12, "last line"},
    {9, 15, 12, "below the last line"},
    {40, 21, 14, "below and right of the last line"},
};

class ClickTest : public MouseTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, PressPutsCursorAndAnchorUnderThePointer) {
  const ClickCase& c = GetParam();
  StartMarked("ab\na中b\n\tx\nla[st|");
  Frame();
  Press(c.x, c.y);
  EXPECT_EQ(Cursor(), c.pos) << c.why;
  EXPECT_EQ(Anchor(), c.pos) << c.why;
  EXPECT_TRUE(editor->dragging);
  Release(c.x, c.y);
  EXPECT_FALSE(editor->dragging);
  EXPECT_EQ(Anchor(), c.pos) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Cells, ClickTest, ::testing::ValuesIn(kClicks));

TEST_F(MouseTest, ClickHonoursTheHorizontalScroll) {
  Start("a中bcdef");
  editor->left = 2;
  Frame();
  Press(7, 3);  // display column 2, the right half of the wide character
  EXPECT_EQ(Cursor(), 1);
  Click(0, 3);  // the gutter is display column 0 at most
  EXPECT_EQ(Cursor(), 0);
  Click(9, 3);
  EXPECT_EQ(Cursor(), 3);
}

TEST_F(MouseTest, DragSelectsAndReleaseKeepsTheSelection) {
  StartMarked("|abcdef\nxyz");
  Frame();
  Press(8, 3);
  Mouse(11, 3, button::Primary);
  EXPECT_EQ(Marked(), "a[bcd|ef\nxyz");
  Mouse(8, 4, button::Primary);
  EXPECT_EQ(Marked(), "a[bcdef\nx|yz");
  Mouse(7, 3, button::Primary);  // back past the press point
  EXPECT_EQ(Marked(), "|a]bcdef\nxyz");
  Release(7, 3);
  EXPECT_EQ(Marked(), "|a]bcdef\nxyz");
  EXPECT_FALSE(editor->dragging);
  Click(10, 3);  // two clicks are two presses: no word selection
  Click(10, 3);
  EXPECT_EQ(Marked(), "abc[|def\nxyz");
}

TEST_F(MouseTest, ShiftPressExtendsTheSelection) {
  StartMarked("a|bcdef");
  Frame();
  Press(10, 3, mod::Shift);
  EXPECT_EQ(Marked(), "a[bc|def");
  Mouse(12, 3, button::Primary);  // the drag goes on from there
  EXPECT_EQ(Marked(), "a[bcde|f");
  Release(12, 3);
  Click(7, 3, mod::Shift);  // an existing anchor is kept
  EXPECT_EQ(Marked(), "|a]bcdef");
  Click(9, 3);  // a plain press starts afresh
  EXPECT_EQ(Marked(), "ab[|cdef");
}

TEST_F(MouseTest, DragAboveOrBelowTheTextScrollsOneLinePerEvent) {
  Start(Lines(50));
  Frame();
  for (int i = 0; i < 4; ++i) Mouse(7, 10, button::WheelDown);
  ASSERT_EQ(Top(), 12);
  Press(7, 10);  // line 19
  const int64_t anchor = LineStart(19);

  Mouse(7, 0, button::Primary);
  EXPECT_EQ(Top(), 11);
  EXPECT_EQ(Cursor(), LineStart(11));
  Mouse(7, 2, button::Primary);
  EXPECT_EQ(Top(), 10);
  EXPECT_EQ(Cursor(), LineStart(10));

  Mouse(7, 22, button::Primary);  // status row
  EXPECT_EQ(Top(), 11);
  EXPECT_EQ(Cursor(), LineStart(11 + 18));  // the last text row
  Mouse(7, 23, button::Primary);            // message row
  EXPECT_EQ(Top(), 12);
  EXPECT_EQ(Cursor(), LineStart(12 + 18));
  EXPECT_EQ(Anchor(), anchor);

  for (int i = 0; i < 60; ++i) Mouse(7, 23, button::Primary);
  EXPECT_EQ(Top(), 49);
  EXPECT_EQ(Cursor(), LineStart(49));  // rows past the last line give the last line
  for (int i = 0; i < 60; ++i) Mouse(7, 0, button::Primary);
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(Cursor(), 0);
  EXPECT_EQ(Anchor(), anchor);
}

TEST_F(MouseTest, WheelDuringADragKeepsTheDrag) {
  Start(Lines(50));
  Frame();
  Press(7, 3);
  Mouse(7, 3, button::WheelDown);
  EXPECT_TRUE(editor->dragging);
  Mouse(7, 3, button::Primary);
  EXPECT_EQ(Anchor(), 0);
  EXPECT_EQ(Cursor(), LineStart(3));
}

class EndDragTest : public MouseTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(EndDragTest, OtherButtonsEndADragWithoutMovingTheCursor) {
  StartMarked("|abcdef");
  Frame();
  Press(8, 3);
  Mouse(10, 3, button::Primary);
  Mouse(12, 3, GetParam());
  EXPECT_FALSE(editor->dragging);
  EXPECT_EQ(Marked(), "a[bc|def");
  Mouse(9, 3, button::Primary);  // so this is a new press
  EXPECT_EQ(Marked(), "ab[|cdef");

  Release(9, 3);
  Mouse(13, 3, GetParam());  // and without a drag it does nothing at all
  EXPECT_EQ(Marked(), "ab[|cdef");
  EXPECT_FALSE(editor->dragging);
}

INSTANTIATE_TEST_SUITE_P(Buttons, EndDragTest,
                         ::testing::Values(0, button::Secondary, button::Middle, button::WheelLeft,
                                           button::WheelRight));

TEST_F(MouseTest, HelpOverlayClosesOnAPrimaryClickOnly) {
  StartMarked("ab|c");
  Frame();
  editor->help = true;
  Mouse(20, 10, button::WheelDown);
  Mouse(20, 10, button::Secondary);
  Release(20, 10);
  EXPECT_TRUE(editor->help);
  Press(68, 1);  // on " Quit ^Q ": only closes the overlay
  EXPECT_FALSE(editor->help);
  EXPECT_FALSE(editor->quitting);
  EXPECT_FALSE(editor->dragging);
  Release(68, 1);

  editor->help = true;
  Press(7, 3);
  EXPECT_FALSE(editor->help);
  EXPECT_FALSE(editor->dragging);
  EXPECT_EQ(Marked(), "ab|c");
}

TEST_F(MouseTest, EverythingIsIgnoredUnderADialog) {
  Start(Lines(50));
  Frame();
  Press(8, 3);  // a drag under way when the dialog opens
  Ctrl('f');
  ASSERT_TRUE(editor->dialog.has_value());
  Frame();
  Press(68, 1);
  Press(58, 1);
  Mouse(20, 10, button::WheelDown);
  Press(9, 6);
  Release(9, 6);
  EXPECT_FALSE(editor->quitting);
  EXPECT_FALSE(editor->help);
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(Cursor(), 1);
  EXPECT_TRUE(editor->dragging);  // left as it was
  ASSERT_TRUE(editor->dialog.has_value());
  EXPECT_EQ(editor->dialog->title, "Find text · Enter finds next / F3 repeats");
}

}  // namespace
}  // namespace tarvo::editor::testing
