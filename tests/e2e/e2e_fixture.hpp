#pragma once

// A fixture for tests of the real binary: a scratch directory of its own,
// which is also the program's home and working directory, and a start that
// waits for the first frame.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/pty_harness.hpp"

namespace tarvo::e2e {

inline constexpr int kTimeoutMs = 15000;

// How tarvo is started; the defaults suit most tests.
struct LaunchOptions {
  std::string binary = {};             // empty: tarvo
  std::vector<std::string> args = {};  // Launch puts the file's path after these
  int width = 80;
  int height = 24;
  std::vector<std::pair<std::string, std::string>> env = {};
  std::vector<std::string> unset = {};  // taken out of the environment
  std::string home = {};   // empty: the scratch directory
  std::string title = {};  // what the title bar names; empty: the file, or Untitled.txt without one
};

// A figure of a running process from /proc/PID/status, in KiB: "VmHWM" for
// its peak resident memory, "VmRSS" for what it holds now.
inline std::optional<long> MemoryKiB(pid_t pid, std::string_view figure) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(figure) && line.size() > figure.size() && line[figure.size()] == ':') {
      return std::stol(line.substr(figure.size() + 1));
    }
  }
  return std::nullopt;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = std::filesystem::canonical(pattern);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string PathOf(std::string_view name) const { return (dir_ / name).string(); }
  void Write(std::string_view name, std::string_view bytes) {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::optional<std::string> Read(std::string_view name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // tarvo with options.args exactly, not waited for.
  std::unique_ptr<PtySession> Start(LaunchOptions options) {
    PtyOptions pty;
    pty.binary = options.binary.empty() ? TARVO_BINARY : std::move(options.binary);
    pty.args = std::move(options.args);
    pty.width = options.width;
    pty.height = options.height;
    pty.env = std::move(options.env);
    pty.unset = std::move(options.unset);
    pty.home = options.home.empty() ? dir_.string() : std::move(options.home);
    pty.cwd = dir_.string();
    auto s = std::make_unique<PtySession>(std::move(pty));
    EXPECT_TRUE(s->Started()) << s->StartError();
    return s;
  }
  // tarvo on the file name (none when empty), its first frame drawn.
  std::unique_ptr<PtySession> Launch(std::string_view name, LaunchOptions options = {}) {
    std::string title = std::move(options.title);
    if (title.empty()) title = name.empty() ? "Untitled.txt" : std::string(name);
    if (!name.empty()) options.args.push_back(PathOf(name));
    std::unique_ptr<PtySession> s = Start(std::move(options));
    EXPECT_TRUE(s->WaitForText("TARVO  /  " + title, kTimeoutMs)) << s->Output();
    return s;
  }

  static bool WaitForRow(PtySession& s, int y, std::string_view text, int timeout_ms = kTimeoutMs) {
    return s.WaitFor([&] { return s.Row(y).find(text) != std::string::npos; }, timeout_ms);
  }
  // Ended by itself with status 0 and the terminal as it found it.
  static void ExpectExitAndRestored(PtySession& s) {
    const std::optional<int> status = s.WaitExit(kTimeoutMs);
    ASSERT_TRUE(status.has_value()) << s.ScreenText();
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(s.ModesRestored());
    const std::optional<termios> now = s.Termios();
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(SameTermios(*now, s.InitialTermios()));
  }
  static void QuitAndExpectRestored(PtySession& s) {
    ASSERT_TRUE(s.Send(input::Ctrl('q')));
    ExpectExitAndRestored(s);
  }

  std::filesystem::path dir_;
};

}  // namespace tarvo::e2e
