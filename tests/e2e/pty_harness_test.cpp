/*
 * Tests for PtySession, driven mostly through a fake full-screen program whose screen echoes its
 * size, environment and the keys it received. Each case starts a session, waits until the expected
 * text is drawn, and then checks screen cells, DEC modes, termios and wait status. The last case
 * runs /bin/sh printf instead, to split one character across two reads.
 */
#include "e2e/pty_harness.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>

namespace tarvo::e2e {
namespace {

constexpr int kTimeoutMs = 10000;

class PtyHarnessTest : public ::testing::Test {
 protected:
  // Returns only after row 0 shows the title with the requested size, so every test starts from a
  // fully drawn first frame; a start failure is recorded but the session is still returned.
  std::unique_ptr<PtySession> Start(int width, int height) {
    PtyOptions options;
    options.binary = FAKE_TUI;
    options.args = {"demo"};
    options.width = width;
    options.height = height;
    options.home = "/nonexistent/home";
    auto session = std::make_unique<PtySession>(options);
    EXPECT_TRUE(session->Started()) << session->StartError();
    const std::string title = "FAKE demo " + std::to_string(width) + "x" + std::to_string(height);
    EXPECT_TRUE(session->WaitFor([&] { return session->Row(0).starts_with(title); }, kTimeoutMs))
        << session->ScreenText();
    return session;
  }
};

TEST_F(PtyHarnessTest, StartsAtTheChosenSizeInTheChosenEnvironment) {
  auto s = Start(100, 30);
  // The 67 characters are the three variables plus five spaces, which shows that nothing follows
  // them on the row.
  EXPECT_EQ(s->Row(1).substr(0, 67),
            "TERM=xterm-256color COLORTERM=truecolor HOME=/nonexistent/home     ");
  const ScreenCell title = s->CellAt(0, 0);
  EXPECT_EQ(title.text, "F");
  EXPECT_EQ(title.fg, (Rgb{157, 196, 255}));
  EXPECT_EQ(title.bg, (Rgb{32, 45, 66}));
  EXPECT_EQ(s->Row(29).substr(0, 6), "bottom");
  EXPECT_EQ(s->Cursor(), (std::pair{5, 3}));
  EXPECT_TRUE(s->CursorVisible());
  // These are the alternate screen, three mouse-reporting modes and bracketed paste; because they
  // are still on, ModesRestored must be false while the program runs.
  for (int mode : {1049, 1000, 1002, 1006, 2004}) EXPECT_TRUE(s->ModeOn(mode)) << mode;
  EXPECT_FALSE(s->ModesRestored());
  // Raw mode: no echo, no line editing.
  const auto t = s->Termios();
  ASSERT_TRUE(t.has_value());
  // All three flags are cleared, so Ctrl-C in the next test arrives as a byte instead of raising
  // SIGINT.
  EXPECT_EQ(t->c_lflag & (ECHO | ICANON | ISIG), 0u);
}

TEST_F(PtyHarnessTest, DeliversKeysMouseAndPaste) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // Mouse coordinates are sent from 0 and shown from 1, so MousePress(0, 4, 2) appears as ;5;3. A
  // drag adds 32 to the button (0 becomes 32), and a release ends in 'm' instead of 'M'.
  const Case cases[] = {
      {"ab", "ab"},
      {input::Ctrl('c'), "^C"},  // would have killed a cooked terminal's child
      {std::string(input::Enter), "^M"},
      {std::string(input::Up), "^[[A"},
      {input::MousePress(0, 4, 2), "^[[<0;5;3M"},
      {input::MouseDrag(0, 6, 2), "^[[<32;7;3M"},
      {input::MouseRelease(0, 6, 2), "^[[<0;7;3m"},
      {input::MousePress(65, 0, 0), "^[[<65;1;1M"},
      {input::Paste("hi"), "^[[200~hi^[[201~"},
      {"\xc3\xa9", "<c3><a9>"},
  };
  auto s = Start(60, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_TRUE(s->Send(c.bytes));
    // The trailing space makes sure the shown bytes end there, not merely begin with the expected
    // ones.
    const std::string want = "keys: " + c.shown + " ";
    EXPECT_TRUE(s->WaitFor([&] { return s->Row(2).starts_with(want); }, kTimeoutMs)) << s->Row(2);
  }
}

TEST_F(PtyHarnessTest, ResizeRedrawsAtTheNewSize) {
  auto s = Start(80, 24);
  // The sizes shrink and then grow, and both checks must redraw the title and put "bottom" on the
  // new last row, h - 1.
  for (auto [w, h] : {std::pair{50, 12}, {120, 40}}) {
    s->Resize(w, h);
    const std::string title = "FAKE demo " + std::to_string(w) + "x" + std::to_string(h);
    EXPECT_TRUE(s->WaitFor([&] { return s->Row(0).starts_with(title); }, kTimeoutMs))
        << s->ScreenText();
    EXPECT_EQ(s->Width(), w);
    EXPECT_EQ(s->Height(), h);
    EXPECT_TRUE(s->WaitFor([&] { return s->Row(h - 1).starts_with("bottom"); }, kTimeoutMs));
  }
}

TEST_F(PtyHarnessTest, SeesWhetherTheTerminalWasRestored) {
  struct Case {
    const char* name;
    std::string key;  // empty: SIGTERM
    bool restored;
    int exited;  // -1: killed by SIGTERM
  };
  // "q" and SIGTERM should both leave the terminal as it was found, while "x" exits with status 0
  // but leaves the modes and termios changed.
  const Case cases[] = {
      {"quit", "q", true, 0},
      {"terminated", "", true, -1},
      {"left without restoring", "x", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Start(40, 10);
    if (c.key.empty()) {
      ASSERT_TRUE(s->Signal(SIGTERM));
    } else {
      ASSERT_TRUE(s->Send(c.key));
    }
    const auto status = s->WaitExit(kTimeoutMs);
    ASSERT_TRUE(status.has_value());
    if (c.exited >= 0) {
      ASSERT_TRUE(WIFEXITED(*status));
      EXPECT_EQ(WEXITSTATUS(*status), c.exited);
    } else {
      ASSERT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    }
    EXPECT_EQ(s->ModesRestored(), c.restored);
    const auto t = s->Termios();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(SameTermios(*t, s->InitialTermios()), c.restored);
    // Back on the main screen, which the program never wrote to.
    if (c.restored) {
      // After leaving the alternate screen the main screen is all blanks, 40 columns wide.
      EXPECT_EQ(s->Row(0), std::string(40, ' '));
    }
  }
}

TEST_F(PtyHarnessTest, WaitsForWholeSynchronizedFrames) {
  auto s = Start(40, 10);
  ASSERT_TRUE(s->Send("s"));
  // Waiting only for "slow" is enough: done() is never asked in the middle of a synchronized
  // update, so the row already holds the whole frame.
  ASSERT_TRUE(s->WaitFor([&] { return s->Row(4).starts_with("slow"); }, kTimeoutMs));
  EXPECT_TRUE(s->Row(4).starts_with("slow frame")) << s->Row(4);
}

TEST_F(PtyHarnessTest, ClosingThePtyHangsUpTheChild) {
  auto s = Start(40, 10);
  s->Hangup();
  const auto status = s->WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGHUP);
  // Our side of the pty is closed, so writing input fails.
  EXPECT_FALSE(s->Send("q"));
}

TEST_F(PtyHarnessTest, ReportsAProgramThatCannotStartOrEndsAtOnce) {
  PtyOptions missing;
  missing.binary = "/nonexistent/program";
  PtySession s(missing);
  // The fork succeeded, so the session counts as started; the failed exec shows up only as exit
  // status 127 and the text in Output.
  ASSERT_TRUE(s.Started());
  const auto status = s.WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 127);
  EXPECT_NE(s.Output().find("exec failed"), std::string::npos);

  auto quick = Start(40, 10);
  ASSERT_TRUE(quick->Send("e"));
  // WaitFor gives up as soon as the child is gone rather than at the timeout.
  EXPECT_FALSE(quick->WaitFor([] { return false; }, 60000));
  ASSERT_TRUE(quick->ExitStatus().has_value());
  EXPECT_EQ(WEXITSTATUS(*quick->ExitStatus()), 3);
}

// The pty may cut a frame anywhere, also inside a character.
TEST_F(PtyHarnessTest, ACharacterSplitBetweenReadsIsOneCharacter) {
  struct Case {
    const char* first;  // printf formats: the two halves of the output
    const char* second;
    const char* row;
  };
  for (const Case& c :
       {Case{"a\\302", "\\267b", "a\u00b7b "}, Case{"\\344\\270", "\\255b", "\u4e2db "}}) {
    SCOPED_TRACE(c.row);
    PtyOptions options;
    options.binary = "/bin/sh";
    // The 0.2 s pause makes the two halves arrive in separate reads. The trailing sleep keeps the
    // child running while the rows are checked, and the destructor then kills it.
    options.args = {"-c", std::string("printf '") + c.first + "'; sleep 0.2; printf '" + c.second +
                              "'; sleep 5"};
    // Four columns exactly fit each expected row. In the second case the wide character takes two
    // cells, and Row drops its right half.
    options.width = 4;
    options.height = 2;
    PtySession s(options);
    ASSERT_TRUE(s.Started()) << s.StartError();
    EXPECT_TRUE(s.WaitFor([&] { return s.Row(0).find('b') != std::string::npos; }, kTimeoutMs));
    EXPECT_EQ(s.Row(0), c.row);
    EXPECT_EQ(s.Row(1), "    ");
  }
}

}  // namespace
}  // namespace tarvo::e2e
