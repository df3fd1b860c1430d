// The write loop shared by the screen and the signal handlers, on a pipe
// standing in for the terminal: its buffer fills like a terminal that stops
// reading, and a closed read end fails like one that hung up.
#include "term/tty/tty_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tarvo::term {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class PipeTerminal {
 public:
  PipeTerminal() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    write_ = fds[1];
    EXPECT_EQ(::fcntl(write_, F_SETFL, O_NONBLOCK), 0);
  }
  ~PipeTerminal() {
    CloseReadEnd();
    ::close(write_);
  }
  PipeTerminal(const PipeTerminal&) = delete;
  PipeTerminal& operator=(const PipeTerminal&) = delete;

  int fd() const { return write_; }
  int read_end() const { return read_; }
  // Until the pipe takes nothing more: a terminal that stopped reading.
  void Fill() {
    const std::string chunk(4096, 'f');
    while (::write(write_, chunk.data(), chunk.size()) > 0) {
    }
  }
  void CloseReadEnd() {
    if (read_ >= 0) ::close(read_);
    read_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

TEST(WriteToTtyTest, WaitsWhileTheTerminalTakesOutput) {
  // Far more than the pipe holds, read slowly on the other side.
  const std::string bytes(1 << 20, 'x');
  for (const WriteWait wait : {WriteWait{}, WriteWait{.total_ms = 60'000}}) {
    PipeTerminal tty;
    size_t received = 0;
    std::thread reader([&] {
      char buf[8192];
      while (received < bytes.size()) {
        std::this_thread::sleep_for(milliseconds(1));
        const ssize_t n = ::read(tty.read_end(), buf, sizeof buf);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
      }
    });
    EXPECT_TRUE(WriteToTty(tty.fd(), bytes, wait)) << wait.total_ms;
    reader.join();
    EXPECT_EQ(received, bytes.size());
  }
}

int g_asked = 0;
bool AlwaysGiveUp() {
  ++g_asked;
  return true;
}
bool GiveUpOnThirdAsk() {
  return ++g_asked == 3;
}

TEST(WriteToTtyTest, StopsWaitingForATerminalThatTakesNothing) {
  struct Case {
    const char* name;
    WriteWait wait;
    milliseconds at_least;  // how long it must have waited
    int asked;              // how often give_up was asked
  } cases[] = {
      {"the bound runs out", {.total_ms = 150}, milliseconds(150), 0},
      {"an ending signal came", {.give_up = AlwaysGiveUp}, milliseconds(0), 1},
      // Without a bound the wait wakes up now and then to ask again.
      {"asked again after each wait", {.give_up = GiveUpOnThirdAsk}, milliseconds(200), 3},
  };
  for (const Case& c : cases) {
    PipeTerminal tty;
    tty.Fill();
    g_asked = 0;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(WriteToTty(tty.fd(), "more", c.wait)) << c.name;
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, c.at_least) << c.name;
    EXPECT_LT(waited, c.at_least + milliseconds(5000)) << c.name;
    EXPECT_EQ(g_asked, c.asked) << c.name;
  }
}

// Standard error on a terminal that stopped reading: the notice is given up
// on within its bound, and the descriptor, shared with the shell, keeps its
// blocking mode.
TEST(WriteWithinTest, GivesUpOnAFullSharedDescriptorAndRestoresItsMode) {
  PipeTerminal tty;
  tty.Fill();
  ASSERT_EQ(::fcntl(tty.fd(), F_SETFL, 0), 0);  // blocking, as a shell leaves it
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(WriteWithin(tty.fd(), "tarvo: notice\n", 150));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(150));
  EXPECT_LT(waited, milliseconds(5000));
  EXPECT_EQ(::fcntl(tty.fd(), F_GETFL) & O_NONBLOCK, 0);

  PipeTerminal open;
  ASSERT_EQ(::fcntl(open.fd(), F_SETFL, 0), 0);
  EXPECT_TRUE(WriteWithin(open.fd(), "tarvo: notice\n", 150));
  char got[32] = {};
  EXPECT_EQ(::read(open.read_end(), got, sizeof got), 14);
  EXPECT_STREQ(got, "tarvo: notice\n");
  EXPECT_EQ(::fcntl(open.fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(WriteToTtyTest, GivesUpAtOnceOnADeadTerminal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  PipeTerminal tty;
  tty.CloseReadEnd();
  // No bound and no give_up: only the failed write itself can end it.
  EXPECT_FALSE(WriteToTty(tty.fd(), "gone", {}));
  ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace tarvo::term
