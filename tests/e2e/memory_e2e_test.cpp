// tarvo on a file of 8 MiB under address-space limits from barely enough to
// start to comfortable, with an edit and then a copy and paste of the whole
// text: whatever the limit, the edit is never lost without a word, and no
// run ends in an abort.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "e2e/e2e_fixture.hpp"

namespace tarvo::e2e {
namespace {

// AddressSanitizer reserves terabytes of address space, so the limits mean
// nothing to the test build: this needs a build without it, by default the
// Release build scripts/check_package.sh makes.
std::string PlainBinary() {
  if (const char* chosen = std::getenv("TARVO_PLAIN_BINARY")) return chosen;
  return std::string(TARVO_SOURCE_DIR) + "/build/rel/src/tarvo";
}

constexpr int kWaitMs = 30000;

// What was said after the terminal was given back.
std::string LastLine(const std::string& output) {
  const size_t left = output.rfind("\x1b[?1049l");
  std::string line = output.substr(left == std::string::npos ? 0 : left + 8);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

class MemoryE2eTest : public TempDirTest {};

TEST_F(MemoryE2eTest, RunningOutOfMemoryNeverLosesTheEditSilently) {
  const std::string binary = PlainBinary();
  if (!std::filesystem::exists(binary)) {
    GTEST_SKIP() << "no build without sanitizers at " << binary << " (set TARVO_PLAIN_BINARY)";
  }
  std::string text;
  const std::string line(99, 'm');
  while (text.size() + 100 <= (size_t{8} << 20)) text += line + "\n";
  Write("big.txt", text);
  std::filesystem::create_directory(PathOf("home"));
  const std::string rescue = PathOf("big.txt.tarvo-rescue");

  // Below 8 MiB the dynamic loader cannot map the C library: tarvo never runs.
  for (const int limit_mib : {8, 10, 12, 14, 16, 18, 20, 24, 28, 32, 40, 48, 64, 96}) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit_mib) + " MiB");
    std::filesystem::remove(rescue);
    PtyOptions options;
    options.binary = "/bin/sh";
    options.args = {
        "-c", "ulimit -v " + std::to_string(limit_mib * 1024) + " && exec " + binary + " big.txt"};
    options.home = PathOf("home");
    options.cwd = dir_.string();
    PtySession s(options);
    ASSERT_TRUE(s.Started()) << s.StartError();

    std::string outcome;
    if (!s.WaitForText("TARVO  /  big.txt", kWaitMs)) {
      // Refused at start, as any file that cannot be opened is.
      const std::optional<int> status = s.WaitExit(kWaitMs);
      ASSERT_TRUE(status.has_value()) << s.ScreenText();
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << s.Output();
      EXPECT_EQ(s.Output().find("terminate called"), std::string::npos) << s.Output();
      outcome = WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                     : "refused at start: " + LastLine(s.Output());
    } else {
      ASSERT_TRUE(s.Send("edit "));
      s.WaitFor([&] { return s.Row(0).find(" *") != std::string::npos; }, kWaitMs);
      // Select all, copy, to the end, paste: the paste is refused as too
      // large, if memory lasts that far.
      ASSERT_TRUE(s.Send(input::Ctrl('a')));
      ASSERT_TRUE(s.Send(input::Ctrl('c')));
      ASSERT_TRUE(s.Send(input::CtrlEnd));
      ASSERT_TRUE(s.Send(input::Ctrl('v')));
      const bool working = s.WaitForText("Paste/edit rejected", kWaitMs);
      if (working) {
        ASSERT_TRUE(s.Signal(SIGTERM));
        outcome = "kept working";
      }
      const std::optional<int> status = s.WaitExit(kWaitMs);
      ASSERT_TRUE(status.has_value()) << s.ScreenText();
      if (WIFSIGNALED(*status)) {
        EXPECT_EQ(WTERMSIG(*status), SIGTERM) << s.Output();
      } else {
        EXPECT_EQ(WEXITSTATUS(*status), 1) << s.Output();
      }
      EXPECT_EQ(s.Output().find("terminate called"), std::string::npos) << s.Output();
      const std::optional<std::string> rescued = Read("big.txt.tarvo-rescue");
      if (rescued) {
        EXPECT_EQ(rescued->substr(0, 5 + line.size()), "edit " + line);
        EXPECT_NE(s.Output().find("unsaved changes written to " + rescue), std::string::npos)
            << s.Output();
        if (outcome.empty()) outcome = "rescued";
      } else {
        const bool said =
            s.Output().find("unsaved changes could not be written") != std::string::npos;
        EXPECT_TRUE(said) << s.Output();
        outcome = said ? "said it could not rescue" : "lost the edit without a word";
      }
    }
    std::cout << "ulimit -v " << limit_mib << " MiB: " << outcome << "\n";
  }
}

}  // namespace
}  // namespace tarvo::e2e
