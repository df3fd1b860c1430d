// The mouse and the Vim mode of the real binary in a pseudo-terminal: SGR
// mouse reports in, the screen, the clipboard sequence and the file out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/e2e_fixture.hpp"

namespace tarvo::e2e {
namespace {

constexpr int kLeft = 0;  // SGR button numbers
constexpr int kWheelUp = 64;
constexpr int kWheelDown = 65;

class MouseVimE2eTest : public TempDirTest {
 protected:
  void Click(PtySession& s, int x, int y) {
    ASSERT_TRUE(s.Send(input::MousePress(kLeft, x, y) + input::MouseRelease(kLeft, x, y)));
  }
};

TEST_F(MouseVimE2eTest, ClickPlacesTheCursorAndTheToolbarSaves) {
  Write("notes.txt", "hello world\nsecond line\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  EXPECT_TRUE(s->ModeOn(1002) && s->ModeOn(1006));

  Click(*s, 7 + 6, 3);  // before "world"
  ASSERT_TRUE(WaitForRow(*s, 22, "1:7")) << s->ScreenText();
  EXPECT_EQ(s->Cursor(), std::make_pair(13, 3));
  Click(*s, 7 + 40, 4);  // right of the end of "second line"
  ASSERT_TRUE(WaitForRow(*s, 22, "2:12")) << s->ScreenText();
  ASSERT_TRUE(s->Send("!"));
  ASSERT_TRUE(WaitForRow(*s, 0, "notes.txt *")) << s->ScreenText();

  Click(*s, 15, 1);  // " Save ^S "
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · " + PathOf("notes.txt"))) << s->ScreenText();
  EXPECT_EQ(Read("notes.txt"), "hello world\nsecond line!\n");
  QuitAndExpectRestored(*s);
}

TEST_F(MouseVimE2eTest, DragSelectsAndCtrlCSendsOsc52) {
  Write("notes.txt", "hello world\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send(input::MousePress(kLeft, 7, 3) + input::MouseDrag(kLeft, 9, 3) +
                      input::MouseDrag(kLeft, 12, 3) + input::MouseRelease(kLeft, 12, 3)));
  ASSERT_TRUE(WaitForRow(*s, 22, "1:6")) << s->ScreenText();
  const Rgb selection{0x35, 0x55, 0x87};
  for (int x = 7; x < 12; ++x) EXPECT_EQ(s->CellAt(x, 3).bg, selection) << x;
  EXPECT_NE(s->CellAt(12, 3).bg, selection);

  ASSERT_TRUE(s->Send(input::Ctrl('c')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Copied · ")) << s->ScreenText();
  ASSERT_TRUE(s->WaitFor(
      [&] { return s->Output().find("\x1b]52;c;aGVsbG8=") != std::string::npos; }, kTimeoutMs))
      << "no OSC 52 with \"hello\" in the output";
  QuitAndExpectRestored(*s);
}

TEST_F(MouseVimE2eTest, WheelScrollsTheView) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
  Write("long.txt", text);
  std::unique_ptr<PtySession> s = Launch("long.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(
      s->Send(input::MousePress(kWheelDown, 20, 10) + input::MousePress(kWheelDown, 20, 10)));
  ASSERT_TRUE(WaitForRow(*s, 3, "    7 │line 7")) << s->ScreenText();
  EXPECT_FALSE(s->CursorVisible());  // the cursor's line is out of view
  ASSERT_TRUE(s->Send(input::MousePress(kWheelUp, 20, 10)));
  ASSERT_TRUE(WaitForRow(*s, 3, "    4 │line 4")) << s->ScreenText();
  EXPECT_TRUE(WaitForRow(*s, 22, "1:1"));  // the wheel moves only the view
  QuitAndExpectRestored(*s);
}

TEST_F(MouseVimE2eTest, NoMouseLeavesMouseReportingOff) {
  Write("notes.txt", "hello\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt", {.args = {"--no-mouse"}});
  if (HasFailure()) return;
  EXPECT_FALSE(s->ModeEverOn(1000));
  EXPECT_FALSE(s->ModeEverOn(1002));
  EXPECT_TRUE(s->ModeOn(2004));  // bracketed paste all the same
  QuitAndExpectRestored(*s);
}

TEST_F(MouseVimE2eTest, VimInsertThenWqWritesTheFileAndExits) {
  Write("notes.txt", "world\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt", {.args = {"--mode", "vim"}});
  if (HasFailure()) return;
  ASSERT_TRUE(WaitForRow(*s, 22, "VIM / NORMAL")) << s->ScreenText();
  ASSERT_TRUE(s->Send("i"));
  ASSERT_TRUE(WaitForRow(*s, 22, "VIM / INSERT")) << s->ScreenText();
  ASSERT_TRUE(s->Send("hello "));
  ASSERT_TRUE(WaitForRow(*s, 3, "hello world")) << s->ScreenText();
  // A lone Esc is told from the start of a sequence only by the pause after it.
  ASSERT_TRUE(s->Send(input::Esc));
  ASSERT_TRUE(WaitForRow(*s, 22, "VIM / NORMAL")) << s->ScreenText();
  ASSERT_TRUE(s->Send(":"));
  ASSERT_TRUE(s->WaitForText("Vim command · w / q / wq / q! / x", kTimeoutMs)) << s->ScreenText();
  ASSERT_TRUE(s->Send("wq" + std::string(input::Enter)));
  ExpectExitAndRestored(*s);
  EXPECT_EQ(Read("notes.txt"), "hello world\n");
}

}  // namespace
}  // namespace tarvo::e2e
