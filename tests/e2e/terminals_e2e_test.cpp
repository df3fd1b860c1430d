// The real binary on terminals other than a 24-bit one: those that cannot
// move the cursor, none named at all, sizes no terminal should report, and
// a text that is one cluster of a quarter of a million code points.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.hpp"
#include "support/terminfo.hpp"

namespace tarvo::e2e {
namespace {

constexpr Rgb kTrueColorText{0x10, 0x15, 0x1e};  // the text area's 24-bit background

using TerminalsE2eTest = TempDirTest;

TEST_F(TerminalsE2eTest, ATerminalThatCannotMoveTheCursorIsRefusedUntouched) {
  for (std::string term : {"dumb", "unknown"}) {
    SCOPED_TRACE(term);
    std::unique_ptr<PtySession> s = Start({.env = {{"TERM", term}}});
    const std::optional<int> status = s->WaitExit(kTimeoutMs);
    ASSERT_TRUE(status.has_value()) << s->Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(s->Output(), "需要交互式终端 / SSH PTY: TERM=" + term +
                               " names a terminal that cannot move its cursor\r\n");
    const std::optional<termios> now = s->Termios();
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(SameTermios(*now, s->InitialTermios()));
  }
}

// The cursor takes the theme's text colour where the terminal has the
// sequence (terminfo's Cs) and gets the terminal's own back (Cr) on every
// way out: a quit, a signal, a crash, a suspend (after which it is set
// again). The Linux console has no such sequence and gets neither.
TEST_F(TerminalsE2eTest, TheCursorHasTheTextColourUntilTarvoLetsGo) {
  const std::optional<std::string> set = testing::Terminfo("xterm-256color", "Cs", {"#dfe7f4"});
  const std::optional<std::string> reset = testing::Terminfo("xterm-256color", "Cr");
  ASSERT_TRUE(set.has_value() && reset.has_value());
  Write("notes.txt", "hello\n");
  const struct {
    const char* name;
    int signal;  // 0: quit
    bool suspend_first;
  } cases[] = {
      {"quit", 0, false},          {"SIGTERM", SIGTERM, false},       {"SIGHUP", SIGHUP, false},
      {"a crash", SIGSEGV, false}, {"suspended, then quit", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PtySession> s = Launch("notes.txt");
    if (HasFailure()) return;
    size_t at = s->Output().find(*set);
    ASSERT_NE(at, std::string::npos) << "not set on start";
    auto wait_after = [&](const std::string& bytes) {
      const bool seen =
          s->WaitFor([&] { return s->Output().find(bytes, at) != std::string::npos; }, kTimeoutMs);
      if (seen) at = s->Output().find(bytes, at) + bytes.size();
      return seen;
    };
    if (c.suspend_first) {
      ASSERT_TRUE(s->Signal(SIGTSTP));
      ASSERT_TRUE(wait_after(*reset)) << "not reset on suspend";
      ASSERT_TRUE(wait_after(*set)) << "not set again on resume";
    }
    ASSERT_TRUE(c.signal != 0 ? s->Signal(c.signal) : s->Send(input::Ctrl('q')));
    ASSERT_TRUE(s->WaitExit(kTimeoutMs).has_value());
    EXPECT_TRUE(wait_after(*reset)) << "not reset on the way out";
    EXPECT_TRUE(s->ModesRestored());
  }

  std::unique_ptr<PtySession> console = Launch("notes.txt", {.env = {{"TERM", "linux"}}});
  if (HasFailure()) return;
  QuitAndExpectRestored(*console);
  EXPECT_EQ(console->Output().find("\x1b]12;"), std::string::npos);
  EXPECT_EQ(console->Output().find("\x1b]112"), std::string::npos);
}

TEST_F(TerminalsE2eTest, WithoutATermItRunsInSixteenColours) {
  Write("notes.txt", "hello\n");
  for (bool set_but_empty : {false, true}) {
    SCOPED_TRACE(set_but_empty ? "TERM empty" : "TERM unset");
    LaunchOptions options{.unset = {"COLORTERM"}};
    if (set_but_empty) {
      options.env = {{"TERM", ""}};
    } else {
      options.unset.push_back("TERM");
    }
    std::unique_ptr<PtySession> s = Launch("notes.txt", options);
    if (HasFailure()) return;
    const Rgb text = s->CellAt(7, 3).bg;
    EXPECT_NE(text, kTrueColorText) << "not the 16-colour theme";
    EXPECT_NE(s->CellAt(0, 0).bg, text);
    EXPECT_NE(s->CellAt(0, 22).bg, text);
    QuitAndExpectRestored(*s);
  }
}

// Each side as large as a kernel can report; both at once is left to the
// grid's own tests, as 2048 x 1024 cells take a while in this build.
TEST_F(TerminalsE2eTest, HugeTerminalsAreDrawnInTheirTopLeftCornerInBoundedMemory) {
  Write("notes.txt", "hello\n");
  // Freed memory is given back at once, so the peak is what was held.
  std::unique_ptr<PtySession> s =
      Launch("notes.txt", {.env = {{"ASAN_OPTIONS", "quarantine_size_mb=0"}}});
  if (HasFailure()) return;
  const std::optional<long> before = MemoryKiB(s->Pid(), "VmHWM");
  ASSERT_TRUE(before.has_value());
  for (auto [width, height, rows] : {std::tuple{65535, 30, 30}, {100, 65535, 1024}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const size_t sent = s->Output().size();
    s->ResizePtyOnly(width, height);
    // The repaint of what is drawn is at least a byte a row, and is looked
    // at only once its synchronized update is closed.
    ASSERT_TRUE(s->WaitFor([&] { return s->Output().size() - sent > size_t(rows); }, kTimeoutMs));
    const std::optional<long> peak = MemoryKiB(s->Pid(), "VmHWM");
    ASSERT_TRUE(peak.has_value()) << "the editor ended";
    std::printf("%d x %d: peak resident %ld KiB (%ld KiB before)\n", width, height, *peak, *before);
    EXPECT_LT(*peak - *before, 32L * 1024);
  }
  s->Resize(80, 24);
  ASSERT_TRUE(WaitForRow(*s, 22, "EDIT   1:1")) << s->ScreenText();
  EXPECT_NE(s->Row(0).find("TARVO  /  notes.txt"), std::string::npos) << s->ScreenText();
  QuitAndExpectRestored(*s);
}

TEST_F(TerminalsE2eTest, AFileThatIsOneHugeClusterCostsLittlePerKey) {
  // A letter and a quarter of a million accents: past 32 code points a
  // cluster should cost a frame the same whatever its length.
  std::string text = "a";
  while (text.size() + 2 <= 512 * 1024) text += "\u0301";
  Write("cluster.txt", text);
  std::unique_ptr<PtySession> s =
      Launch("cluster.txt", {.env = {{"ASAN_OPTIONS", "quarantine_size_mb=0"}}});
  if (HasFailure()) return;
  EXPECT_LT(s->Output().size(), 32u * 1024) << "first frame";
  std::vector<long> resident;
  for (int key = 0; key < 8; ++key) {
    const bool type = key % 2 == 0;  // then take it back
    const size_t sent = s->Output().size();
    ASSERT_TRUE(s->Send(type ? "x" : "\x7f"));
    ASSERT_TRUE(WaitForRow(*s, 22, type ? "EDIT   1:2 " : "EDIT   1:1 ")) << s->Row(22);
    // The cluster moved a column each time, and is drawn again.
    EXPECT_LT(s->Output().size() - sent, 4u * 1024) << "frame after key " << key;
    const std::optional<long> now = MemoryKiB(s->Pid(), "VmRSS");
    ASSERT_TRUE(now.has_value());
    resident.push_back(*now);
  }
  std::printf("resident after keys 2..8: %ld .. %ld KiB\n", resident[1], resident.back());
  EXPECT_LT(resident.back() - resident[1], 16L * 1024) << "memory grows from key to key";
  QuitAndExpectRestored(*s);
}

}  // namespace
}  // namespace tarvo::e2e
