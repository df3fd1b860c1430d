// A save killed with SIGKILL at random moments leaves the target either
// complete with the old bytes or complete with the new ones, never a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "document/fs_fixture.hpp"
#include "faults/contents.hpp"

namespace tarvo::faults {
namespace {

using document::testing::ReadFile;
using document::testing::TempDir;
using document::testing::WriteFile;

constexpr int kKills = 40;
constexpr int kStartTimeoutMs = 10000;

struct Child {
  pid_t pid = -1;
  int out = -1;  // the helper's progress bytes
};

Child Start(const std::string& target) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::execl(SAVE_LOOP, SAVE_LOOP, target.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  return Child{pid, fds[0]};
}

// Reads what is there, waiting up to timeout_ms for the first byte; counts
// the finished saves and notes the start.
void Drain(int fd, int timeout_ms, bool& ready, int& saves) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return;
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] == 'r') ready = true;
    if (buf[i] == 's') ++saves;
  }
}

TEST(CrashDuringSaveTest, TheTargetIsAlwaysTheWholeOldOrTheWholeNewText) {
  const std::string a = Contents('a');
  const std::string b = Contents('b');
  TempDir dir;
  const std::string target = dir / "big.txt";
  WriteFile(target, a);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int saves = 0, seen_a = 0, seen_b = 0, leftovers = 0;
  int calibrated_ms = 0;
  const auto began = std::chrono::steady_clock::now();

  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    Child child = Start(target);
    ASSERT_GT(child.pid, 0) << std::strerror(errno);
    bool ready = false;
    int finished = 0;
    Drain(child.out, kStartTimeoutMs, ready, finished);
    ASSERT_TRUE(ready) << "the save loop did not start";
    if (calibrated_ms == 0) {
      // Learn how long one save takes, so the kills spread over about three.
      const auto start = std::chrono::steady_clock::now();
      while (finished == 0) Drain(child.out, kStartTimeoutMs, ready, finished);
      calibrated_ms =
          std::max<int>(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count()));
    }
    const int delay_us = std::uniform_int_distribution<int>(0, calibrated_ms * 3000)(random);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    Drain(child.out, 0, ready, finished);
    ::close(child.out);
    saves += finished;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the save loop ended on its own: " << status;

    const std::optional<std::string> now = ReadFile(target);
    ASSERT_TRUE(now.has_value());
    if (*now == a) {
      ++seen_a;
    } else if (*now == b) {
      ++seen_b;
    } else {
      FAIL() << "after kill " << kill_no << " the target holds " << now->size()
             << " bytes that are neither text";
    }
    // A killed save cannot remove its temporary file; the next one must
    // not mind it, and this directory must not fill up with them.
    for (const std::string& name : dir.Leftovers(".tarvo-save-")) {
      ++leftovers;
      std::filesystem::remove(dir / name);
    }
  }
  const auto took = std::chrono::steady_clock::now() - began;
  std::printf(
      "%d kills, one save about %d ms, %d saves finished, target old/new %d/%d, "
      "%d temporary files left by killed saves, %lld ms\n",
      kKills, calibrated_ms, saves, seen_a, seen_b, leftovers,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_GT(saves, 0) << "no save ever finished: the kills proved nothing";
}

}  // namespace
}  // namespace tarvo::faults
