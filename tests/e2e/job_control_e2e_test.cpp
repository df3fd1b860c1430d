// The real binary under a shell's job control: started in the background,
// stopped and sent on there. It never takes the terminal from the foreground
// job, stays killable, and starts normally once it is brought forward.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "e2e/e2e_fixture.hpp"
#include "e2e/tmux_session.hpp"

namespace tarvo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class JobControlE2eTest : public TempDirTest {
 protected:
  static size_t Count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// A shell without job control runs `timeout 2 tarvo f` in timeout's own
// process group, the terminal's background: tarvo stops there before it
// touches anything, and timeout's SIGTERM (with the SIGCONT it sends after
// it) ends it when its two seconds are up, not its SIGKILL 20 s later.
TEST_F(JobControlE2eTest, TimeoutEndsItStoppedInTheBackground) {
  const auto started = Clock::now();
  std::unique_ptr<PtySession> s =
      Start({.binary = "/bin/sh",
             .args = {"-c", "timeout -k 20 2 \"$0\" f; echo \"status $?\"", TARVO_BINARY}});
  const std::optional<int> status = s->WaitExit(kTimeoutMs);
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
  ASSERT_TRUE(status.has_value()) << s->Output();
  std::printf("sh -c 'timeout -k 20 2 tarvo f' returned after %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_NE(s->Output().find("status 124"), std::string::npos) << s->Output();
  // Timeout's SIGKILL would come at 22 s; a loaded machine may take a few
  // seconds to start the shell and tarvo.
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, milliseconds(12000));
  EXPECT_FALSE(s->ModeEverOn(1049)) << "took the screen from the background";
  const std::optional<termios> now = s->Termios();
  ASSERT_TRUE(now.has_value());
  EXPECT_TRUE(SameTermios(*now, s->InitialTermios()));
}

// In an interactive shell, `tarvo f &` stops at once and shows nothing;
// `fg` starts it. Stopped and sent on in the background (`bg`), it stops
// again without drawing; `kill %1` ends it there through the rescue of its
// unsaved text, and its notice reaches the shell's screen.
TEST_F(JobControlE2eTest, AnInteractiveShellsBackgroundForegroundAndKill) {
  TmuxOptions options{.command = {"bash", "--norc", "--noprofile", "-i"}};
  options.home = dir_.string();
  TmuxSession tmux(std::move(options));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  auto line = [&](const std::string& command) { return tmux.SendKeys({command, "Enter"}); };
  auto stopped_times = [&](size_t n) {
    return tmux.WaitFor([&](const Capture& c) { return Count(c.Text(), "Stopped") >= n; },
                        kTimeoutMs);
  };
  // Job changes reported at once (set -b), a prompt that is easy to see.
  ASSERT_TRUE(line("set -b; PS1='$ '; cd '" + dir_.string() + "'"));
  // Quoted apart, so that only the output reads "pid=".
  ASSERT_TRUE(line("'" + std::string(TARVO_BINARY) + "' f & echo \"p\"\"id=$!\""));
  ASSERT_TRUE(stopped_times(1)) << tmux.Snapshot().Text();
  const std::string shown = tmux.Snapshot().Text();
  EXPECT_EQ(shown.find("TARVO"), std::string::npos) << shown;
  const size_t pid_at = shown.find("pid=");
  ASSERT_NE(pid_at, std::string::npos) << shown;
  const pid_t pid = std::atoi(shown.c_str() + pid_at + 4);
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(line("fg"));
  ASSERT_TRUE(tmux.WaitForText("TARVO  /  f", kTimeoutMs)) << tmux.Snapshot().Text();
  ASSERT_TRUE(tmux.SendKeys({"abc"}));
  ASSERT_TRUE(tmux.WaitForText("│abc", kTimeoutMs)) << tmux.Snapshot().Text();

  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(stopped_times(2)) << tmux.Snapshot().Text();
  ASSERT_TRUE(line("bg"));
  ASSERT_TRUE(stopped_times(3)) << tmux.Snapshot().Text();
  EXPECT_EQ(tmux.Snapshot().Text().find("TARVO"), std::string::npos) << "drew in the background";

  ASSERT_TRUE(line("kill %1"));
  ASSERT_TRUE(tmux.WaitForText("Terminated", kTimeoutMs)) << tmux.Snapshot().Text();
  EXPECT_NE(
      tmux.Snapshot().Text().find("tarvo: unsaved changes written to " + PathOf("f.tarvo-rescue")),
      std::string::npos)
      << tmux.Snapshot().Text();
  EXPECT_EQ(Read("f.tarvo-rescue"), "abc");
}

}  // namespace
}  // namespace tarvo::e2e
