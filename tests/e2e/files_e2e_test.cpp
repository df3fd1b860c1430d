// File commands of the real binary in a pseudo-terminal: bytes on disk after
// a save, and the terminal given back on quit.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/e2e_fixture.hpp"

namespace tarvo::e2e {
namespace {

using FilesE2eTest = TempDirTest;

TEST_F(FilesE2eTest, EditSaveAndQuit) {
  Write("notes.txt", "hello\nworld\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("Hi, 世界 "));
  ASSERT_TRUE(WaitForRow(*s, 0, "notes.txt *")) << s->ScreenText();
  ASSERT_TRUE(s->Send(input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · " + PathOf("notes.txt"))) << s->ScreenText();
  EXPECT_EQ(Read("notes.txt"), "Hi, 世界 hello\nworld\n");
  EXPECT_EQ(s->Row(0).find(" *"), std::string::npos) << s->Row(0);

  ASSERT_TRUE(s->Send(input::Ctrl('q')));  // saved: no question
  ExpectExitAndRestored(*s);
}

TEST_F(FilesE2eTest, QuitWithUnsavedChangesAsksAndDiscardLeavesTheFile) {
  Write("notes.txt", "keep me\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("x"));
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  ASSERT_TRUE(s->WaitForText("Unsaved changes · [S] Save  [D] Discard  [Esc] Cancel", kTimeoutMs))
      << s->ScreenText();
  ASSERT_TRUE(s->Send("d"));
  ExpectExitAndRestored(*s);
  EXPECT_EQ(Read("notes.txt"), "keep me\n");
}

TEST_F(FilesE2eTest, CrlfAndByteOrderMarkSurviveASave) {
  const std::string bom = "\xEF\xBB\xBF";
  Write("dos.txt", bom + "one\r\ntwo\r\n");
  std::unique_ptr<PtySession> s = Launch("dos.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(WaitForRow(*s, 22, "UTF-8 BOM / CRLF")) << s->ScreenText();
  ASSERT_TRUE(s->Send(std::string(input::Down) + "2" + std::string(input::Enter)));
  ASSERT_TRUE(s->Send(input::Ctrl('s')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Saved · ")) << s->ScreenText();
  EXPECT_EQ(Read("dos.txt"), bom + "one\r\n2\r\ntwo\r\n");
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  ExpectExitAndRestored(*s);
}

TEST_F(FilesE2eTest, CopyReachesTheTerminalAsOsc52) {
  Write("notes.txt", "héllo\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  const std::string shift_right = "\x1b[1;2C";
  ASSERT_TRUE(s->Send(shift_right + shift_right + input::Ctrl('c')));
  ASSERT_TRUE(WaitForRow(*s, 23, "Copied · ")) << s->ScreenText();
  // "hé" is 68 C3 A9, in base64 "aMOp".
  EXPECT_NE(s->Output().find("\x1b]52;c;aMOp\a"), std::string::npos);
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  ExpectExitAndRestored(*s);
}

// At most 1 MiB goes through OSC 52, as the one sequence it takes; a bigger
// copy stays in the editor's own clipboard and says what every copy says.
TEST_F(FilesE2eTest, CopiesOverOneMebibyteDoNotReachTheTerminal) {
  constexpr size_t kLimit = size_t{1} << 20;
  const std::string line = std::string(63, 'x') + "\n";
  std::string text;
  while (text.size() < kLimit) text += line;
  for (const std::string& copied : {text, text + "y"}) {
    SCOPED_TRACE(copied.size());
    Write("big.txt", copied);
    std::unique_ptr<PtySession> s = Launch("big.txt");
    if (HasFailure()) return;
    ASSERT_TRUE(s->Send(input::Ctrl('a') + input::Ctrl('c')));
    ASSERT_TRUE(WaitForRow(*s, 23, "Copied · Ctrl+V pastes here")) << s->ScreenText();
    const size_t start = s->Output().find("\x1b]52;c;");
    if (copied.size() <= kLimit) {
      ASSERT_NE(start, std::string::npos);
      const size_t end = s->Output().find('\a', start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(end - start - 7, (copied.size() + 2) / 3 * 4);
      EXPECT_EQ(s->Output().substr(start + 7, 8), "eHh4eHh4");  // "xxxxxx"
    } else {
      EXPECT_EQ(start, std::string::npos);
    }
    QuitAndExpectRestored(*s);
  }
}

}  // namespace
}  // namespace tarvo::e2e
