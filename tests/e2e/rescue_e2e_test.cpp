// The real binary ended with unsaved changes by a hang-up, by any signal
// whose default action ends a process, or by a crash: the text is written to
// a rescue file and the user is told where; a terminal that stopped reading
// does not keep it alive.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "e2e/e2e_fixture.hpp"
#include "e2e/session_end.hpp"

namespace tarvo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

class RescueE2eTest : public CrashingSessionTest {
 protected:
  // A home apart from the files, where untitled text is rescued.
  void SetUp() override {
    CrashingSessionTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directory(dir_ / "home");
  }
};

TEST_F(RescueE2eTest, EveryWayToDieWritesTheUnsavedText) {
  using End = SessionEnd;
  struct Case {
    const char* what;
    int signal;  // sent, or for a fault the one it dies by
    End end;
    std::string name;  // empty: untitled
    std::string rescue;
    std::string fault = "";  // what F12 makes the faulting build do
  } cases[] = {
      {"SIGHUP", SIGHUP, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"SIGTERM", SIGTERM, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"terminal closed", SIGHUP, End::kHangup, "dos.txt", "dos.txt.tarvo-rescue"},
      {"untitled, SIGTERM", SIGTERM, End::kSignal, "", "home/Untitled.txt.tarvo-rescue"},
      {"SIGINT", SIGINT, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"SIGQUIT", SIGQUIT, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"SIGUSR1", SIGUSR1, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"SIGALRM", SIGALRM, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"SIGXCPU", SIGXCPU, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"SIGPWR", SIGPWR, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"a real-time signal", SIGRTMIN + 2, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"kill -SEGV", SIGSEGV, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"untitled, kill -SEGV", SIGSEGV, End::kSignal, "", "home/Untitled.txt.tarvo-rescue"},
      {"kill -ABRT", SIGABRT, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"a write through null", SIGSEGV, End::kFault, "dos.txt", "dos.txt.tarvo-rescue", "null"},
      {"a stack overflow", SIGSEGV, End::kFault, "dos.txt", "dos.txt.tarvo-rescue", "overflow"},
      {"an abort", SIGABRT, End::kFault, "dos.txt", "dos.txt.tarvo-rescue", "abort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = std::string(kBom) + "one\r\ntwo\r\n";
    Write("dos.txt", original);
    LaunchOptions launch{.home = PathOf("home")};
    if (c.end == End::kFault) {
      launch.binary = FAULTING_TARVO;
      launch.args = {c.fault};
    }
    std::unique_ptr<PtySession> s = Launch(c.name, std::move(launch));
    if (HasFailure()) return;
    ASSERT_TRUE(s->Send("new 中文" + std::string(input::Enter)));
    ASSERT_TRUE(s->WaitFor([&] { return s->Row(0).find(" *") != std::string::npos; }, kTimeoutMs))
        << s->ScreenText();

    ASSERT_TRUE(EndSession(*s, c.end, c.signal));

    const std::string rescue = PathOf(c.rescue);
    const std::string expected =
        c.name.empty() ? "new 中文\n" : std::string(kBom) + "new 中文\r\none\r\ntwo\r\n";
    EXPECT_EQ(Read(c.rescue), expected);
    struct stat st {};
    ASSERT_EQ(stat(rescue.c_str(), &st), 0) << std::strerror(errno);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Read("dos.txt"), original);

    if (c.end != End::kHangup) {
      // The line comes after the terminal was given back, so it stays visible.
      const std::string line = "tarvo: unsaved changes written to " + rescue;
      const size_t said = s->Output().find(line);
      ASSERT_NE(said, std::string::npos) << s->ScreenText();
      EXPECT_GT(said, s->Output().rfind("\x1b[?1049l"));
      EXPECT_TRUE(s->ModesRestored());
      const std::optional<termios> now = s->Termios();
      ASSERT_TRUE(now.has_value());
      EXPECT_TRUE(SameTermios(*now, s->InitialTermios()));
      // Rows joined, as a long line wraps.
      std::string rows;
      for (int y = 0; y < s->Height(); ++y) rows += s->Row(y);
      EXPECT_NE(rows.find(line), std::string::npos) << s->ScreenText();
    }
    std::filesystem::remove(rescue);
  }
}

// A write into a closed pipe or past the file-size limit must fail with an
// error, not end the editor: those two signals are not for ending it.
TEST_F(RescueE2eTest, PipeAndFileSizeSignalsLeaveTheEditorRunning) {
  Write("notes.txt", "text\n");
  std::unique_ptr<PtySession> s = Launch("notes.txt");
  if (HasFailure()) return;
  ASSERT_TRUE(s->Signal(SIGPIPE));
  ASSERT_TRUE(s->Signal(SIGXFSZ));
  ASSERT_TRUE(s->Send("still "));
  ASSERT_TRUE(WaitForRow(*s, 3, "│still text")) << s->ScreenText();
  ASSERT_TRUE(s->Send(input::Ctrl('q')));
  ASSERT_TRUE(WaitForRow(*s, 10, "Unsaved changes")) << s->ScreenText();
  ASSERT_TRUE(s->Send("d"));  // discard
  ExpectExitAndRestored(*s);
  EXPECT_EQ(Read("notes.txt"), "text\n");
}

// The terminal stopped reading (a frozen SSH session, a paused window): the
// screen's output fills it, then a polite kill must still end the editor at
// once, with the rescue written, however little reaches the terminal.
TEST_F(RescueE2eTest, ATerminalThatStoppedReadingCannotKeepItAlive) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::to_string(i) + ": " + std::string(230, 'w') + "\n";
  Write("wide.txt", text);
  std::unique_ptr<PtySession> s = Launch("wide.txt", {.width = 250, .height = 80});
  if (HasFailure()) return;
  ASSERT_TRUE(s->Send("x"));
  ASSERT_TRUE(WaitForRow(*s, 0, "wide.txt *")) << s->Row(0);

  // From here on nothing is read: every resize repaints 20000 cells, far
  // more than the pseudo-terminal holds.
  for (int i = 0; i < 16; ++i) {
    s->Resize(i % 2 ? 250 : 249, 80);
    std::this_thread::sleep_for(milliseconds(60));
  }
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(s->Signal(SIGTERM));
  siginfo_t info{};
  while (Clock::now() - sent < milliseconds(2000)) {
    info.si_pid = 0;
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(s->Pid()), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    if (info.si_pid != 0) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_NE(info.si_pid, 0) << "still running 2 s after SIGTERM";

  const std::optional<int> status = s->WaitExit(kTimeoutMs);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_EQ(Read("wide.txt.tarvo-rescue"), "x" + text);
  // The terminal really was full: the notice never got through.
  EXPECT_EQ(s->Output().find("tarvo: unsaved changes"), std::string::npos);
}

TEST_F(RescueE2eTest, ACleanBufferWritesNothing) {
  for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGSEGV}) {
    SCOPED_TRACE(strsignal(signal));
    Write("notes.txt", "saved\n");
    std::unique_ptr<PtySession> s = Launch("notes.txt", {.home = PathOf("home")});
    if (HasFailure()) return;
    // Edited and saved again: nothing is unsaved.
    ASSERT_TRUE(s->Send("x" + input::Ctrl('s')));
    ASSERT_TRUE(s->WaitForText("Saved · ", kTimeoutMs)) << s->ScreenText();
    ASSERT_TRUE(s->Signal(signal));
    const std::optional<int> status = s->WaitExit(kTimeoutMs);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), signal);
    EXPECT_EQ(Read("notes.txt"), "xsaved\n");
    EXPECT_FALSE(std::filesystem::exists(PathOf("notes.txt.tarvo-rescue")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("home/notes.txt.tarvo-rescue")));
    EXPECT_EQ(s->Output().find("tarvo: unsaved changes"), std::string::npos);
  }
}

// Started from a shell, tarvo is not the session leader: when the terminal
// goes away its input ends at once, and SIGHUP comes (if at all) only when
// the shell has gone.
TEST_F(RescueE2eTest, ATerminalThatGoesAwayUnderAShellStillRescues) {
  Write("notes.txt", "old\n");
  PtyOptions options;
  options.binary = "/bin/sh";
  options.args = {"-c", std::string(TARVO_BINARY) + " notes.txt; echo after"};
  options.home = PathOf("home");
  options.cwd = dir_.string();
  auto s = std::make_unique<PtySession>(options);
  ASSERT_TRUE(s->Started()) << s->StartError();
  ASSERT_TRUE(s->WaitForText("TARVO  /  notes.txt", kTimeoutMs)) << s->Output();
  ASSERT_TRUE(s->Send("unsaved "));
  ASSERT_TRUE(s->WaitFor([&] { return s->Row(0).find(" *") != std::string::npos; }, kTimeoutMs));
  s->Hangup();
  s->WaitExit(kTimeoutMs);
  const std::string rescue = "notes.txt.tarvo-rescue";
  for (int i = 0; i < 100 && !std::filesystem::exists(PathOf(rescue)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Read(rescue), "unsaved old\n");
  EXPECT_EQ(Read("notes.txt"), "old\n");
}

}  // namespace
}  // namespace tarvo::e2e
