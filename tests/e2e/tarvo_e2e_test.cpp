// The real tarvo binary in a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>

#include "e2e/e2e_fixture.hpp"

namespace tarvo::e2e {
namespace {

int CountOf(const std::string& text, std::string_view piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class TarvoE2eTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    Write("notes.txt", "hello e2e\nsecond line\n中文 cafe\u0301!\n");
  }

  void ExpectRestored(PtySession& s) {
    EXPECT_TRUE(s.ModesRestored())
        << s.Output().substr(s.Output().size() > 200 ? s.Output().size() - 200 : 0);
    const auto t = s.Termios();
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(SameTermios(*t, s.InitialTermios()));
  }
};

TEST_F(TarvoE2eTest, StartsOnTheFileWithItsNameInTheTitle) {
  auto s = Launch("notes.txt");
  if (HasFailure()) return;
  EXPECT_NE(s->Row(0).find("TARVO  /  notes.txt"), std::string::npos) << s->Row(0);
  EXPECT_NE(s->Row(3).find("hello e2e"), std::string::npos) << s->ScreenText();
  EXPECT_NE(s->Row(5).find("│中文 cafe\u0301!"), std::string::npos) << s->Row(5);
  const ScreenCell title = s->CellAt(2, 0);
  EXPECT_EQ(title.text, "T");
  EXPECT_EQ(title.fg, (Rgb{0x9d, 0xc4, 0xff}));
  EXPECT_EQ(title.bg, (Rgb{0x20, 0x2d, 0x42}));
  EXPECT_EQ(s->Cursor(), (std::pair{7, 3}));
  EXPECT_TRUE(s->CursorVisible());
  EXPECT_NE(s->Row(22).find("EDIT"), std::string::npos) << s->ScreenText();
  for (int mode : {1049, 1000, 1002, 1006, 2004}) EXPECT_TRUE(s->ModeOn(mode)) << mode;
  EXPECT_FALSE(s->ModeOn(7)) << "auto-wrap on while the editor owns the screen";
  const auto t = s->Termios();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t->c_iflag & (IXON | ICRNL), 0u);
}

TEST_F(TarvoE2eTest, ResizeRedrawsAtTheNewSize) {
  auto s = Launch("notes.txt", {.width = 60, .height = 20});
  if (HasFailure()) return;
  EXPECT_EQ(s->Row(1).find("Quit ^Q"), std::string::npos);
  s->Resize(100, 30);
  EXPECT_TRUE(s->WaitFor(
      [&] {
        return s->Row(1).find("Quit ^Q") != std::string::npos &&
               s->Row(28).find("EDIT") != std::string::npos && CountOf(s->Row(2), "─") == 98;
      },
      kTimeoutMs))
      << s->ScreenText();
  EXPECT_NE(s->Row(0).find("TARVO  /  notes.txt"), std::string::npos);
}

TEST_F(TarvoE2eTest, QuitRestoresTheTerminal) {
  auto s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  const auto status = s->WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value()) << s->ScreenText();
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ExpectRestored(*s);
}

TEST_F(TarvoE2eTest, SignalsRestoreTheTerminalAndEndByTheSignal) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    auto s = Launch("notes.txt");
    if (HasFailure()) return;
    ASSERT_TRUE(s->Signal(signal));
    const auto status = s->WaitExit(kTimeoutMs);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), signal);
    ExpectRestored(*s);
  }
}

TEST_F(TarvoE2eTest, ClosingThePtyEndsIt) {
  auto s = Launch("notes.txt");
  if (HasFailure()) return;
  s->Hangup();
  const auto status = s->WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value()) << "still running after its terminal went away";
  ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
  EXPECT_EQ(WTERMSIG(*status), SIGHUP);
}

}  // namespace
}  // namespace tarvo::e2e
