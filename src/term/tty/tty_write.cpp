#include "term/tty/tty_write.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::term {

namespace {

// Without a bound, the wait still wakes now and then to ask give_up.
constexpr int kUnboundedSliceMs = 100;

long MillisecondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

bool WriteToTty(int fd, std::string_view bytes, WriteWait wait) {
  timespec start{};
  if (wait.total_ms >= 0) clock_gettime(CLOCK_MONOTONIC, &start);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) return false;
    if (wait.give_up != nullptr && wait.give_up()) return false;
    int timeout_ms = kUnboundedSliceMs;
    if (wait.total_ms >= 0) {
      const long elapsed = MillisecondsSince(start);
      if (elapsed >= wait.total_ms) return false;
      timeout_ms = static_cast<int>(wait.total_ms - elapsed);
    }
    pollfd out{fd, POLLOUT, 0};
    poll(&out, 1, timeout_ms);
  }
  return true;
}

bool WriteWithin(int fd, std::string_view bytes, int total_ms) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // From the background of a terminal that stops writers (stty tostop),
  // the line goes out rather than stopping the process on its way out.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  const bool written = WriteToTty(fd, bytes, {.total_ms = total_ms});
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
  return written;
}

}  // namespace tarvo::term
