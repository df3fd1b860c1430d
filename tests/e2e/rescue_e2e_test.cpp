// The real binary ended by a hang-up or a termination with unsaved changes:
// the text is written to a rescue file and the user is told where.
#include <gtest/gtest.h>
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

namespace tarvo::e2e {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

class RescueE2eTest : public TempDirTest {
 protected:
  // A home apart from the files, where untitled text is rescued.
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directory(dir_ / "home");
  }
};

TEST_F(RescueE2eTest, HangUpAndTerminationWriteTheUnsavedText) {
  enum class End { kSignal, kHangup };
  struct Case {
    const char* what;
    int signal;
    End end;
    std::string name;  // empty: untitled
    std::string rescue;
  } cases[] = {
      {"SIGHUP", SIGHUP, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"SIGTERM", SIGTERM, End::kSignal, "dos.txt", "dos.txt.tarvo-rescue"},
      {"terminal closed", SIGHUP, End::kHangup, "dos.txt", "dos.txt.tarvo-rescue"},
      {"untitled, SIGTERM", SIGTERM, End::kSignal, "", "home/Untitled.txt.tarvo-rescue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = std::string(kBom) + "one\r\ntwo\r\n";
    Write("dos.txt", original);
    std::unique_ptr<PtySession> s = Launch(c.name, {.home = PathOf("home")});
    if (HasFailure()) return;
    ASSERT_TRUE(s->Send("new 中文" + std::string(input::Enter)));
    ASSERT_TRUE(s->WaitFor([&] { return s->Row(0).find(" *") != std::string::npos; }, kTimeoutMs))
        << s->ScreenText();

    if (c.end == End::kHangup) {
      s->Hangup();
    } else {
      ASSERT_TRUE(s->Signal(c.signal));
    }
    const std::optional<int> status = s->WaitExit(kTimeoutMs);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), c.signal);

    const std::string rescue = PathOf(c.rescue);
    const std::string expected =
        c.name.empty() ? "new 中文\n" : std::string(kBom) + "new 中文\r\none\r\ntwo\r\n";
    EXPECT_EQ(Read(c.rescue), expected);
    struct stat st {};
    ASSERT_EQ(stat(rescue.c_str(), &st), 0) << std::strerror(errno);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Read("dos.txt"), original);

    if (c.end == End::kSignal) {
      // The line comes after the terminal was given back, so it stays visible.
      const std::string line = "tarvo: unsaved changes written to " + rescue;
      const size_t said = s->Output().find(line);
      ASSERT_NE(said, std::string::npos) << s->ScreenText();
      EXPECT_GT(said, s->Output().rfind("\x1b[?1049l"));
      EXPECT_TRUE(s->ModesRestored());
      // Rows joined, as a long line wraps.
      std::string rows;
      for (int y = 0; y < s->Height(); ++y) rows += s->Row(y);
      EXPECT_NE(rows.find(line), std::string::npos) << s->ScreenText();
    }
    std::filesystem::remove(rescue);
  }
}

TEST_F(RescueE2eTest, ACleanBufferWritesNothing) {
  for (int signal : {SIGHUP, SIGTERM}) {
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
