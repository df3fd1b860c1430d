#include "term/tty_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "term/modes.hpp"
#include "term/tty_write.hpp"

namespace tarvo::term::tty_signals {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "handlers need lock-free atomics");

// How long leaving may wait for a terminal that does not take its output.
constexpr int kLeaveWaitMs = 200;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

int g_fd = -1;
int g_pipe[2] = {-1, -1};
termios g_saved;
termios g_raw;
char g_enter[64];
static_assert(modes::kEnter.size() + modes::kPasteOn.size() + modes::kMouseOn.size() <=
                  sizeof g_enter,
              "room for entering with every mode on");
size_t g_enter_len = 0;
std::atomic<int> g_engaged{0};
std::atomic<int> g_end_signal{0};
std::atomic<int> g_resized{0};
std::atomic<int> g_resumed{0};

struct Saved {
  int sig;
  struct sigaction old;
};
Saved g_old[std::size(kEndSignals) + std::size(kCrashSignals) + 3];
size_t g_old_count = 0;

// Blocked while a handler runs. SIGCONT stays open so that it reaches
// the stop handler's own stop.
sigset_t HandlerMask() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGTSTP);
  return set;
}

// Everything the handlers touch; blocked while the main code changes it.
sigset_t HandledSet() {
  sigset_t set = HandlerMask();
  sigaddset(&set, SIGCONT);
  return set;
}

class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set = HandledSet();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  BlockSignals(const BlockSignals&) = delete;
  BlockSignals& operator=(const BlockSignals&) = delete;

 private:
  sigset_t old_;
};

void Wake() {
  const int saved_errno = errno;
  if (g_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t n = write(g_pipe[1], "!", 1);  // full pipe: already awake
  }
  errno = saved_errno;
}

bool EngageNow() {
  if (tcsetattr(g_fd, TCSADRAIN, &g_raw) != 0) return false;
  g_engaged = 1;
  WriteToTty(g_fd, std::string_view(g_enter, g_enter_len), {.total_ms = kLeaveWaitMs});
  return true;
}

void DisengageNow() {
  if (!g_engaged.exchange(0)) return;
  WriteToTty(g_fd, modes::kLeave, {.total_ms = kLeaveWaitMs});
  tcsetattr(g_fd, TCSAFLUSH, &g_saved);
}

void OnEnd(int sig) {
  int none = 0;
  g_end_signal.compare_exchange_strong(none, sig);
  Wake();
}

void OnResize(int) {
  g_resized = 1;
  Wake();
}

void OnStop(int) {
  const int saved_errno = errno;
  const bool engaged = g_engaged;
  DisengageNow();

  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction mine;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &set, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);

  if (engaged) EngageNow();
  g_resumed = 1;
  Wake();
  errno = saved_errno;
}

// Also after a stop the screen could not see coming (SIGSTOP), from which a
// shell may hand the terminal back in its own modes.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_engaged) EngageNow();
  g_resumed = 1;
  Wake();
  errno = saved_errno;
}

void OnCrash(int sig, siginfo_t* info, void*) {
  DisengageNow();
  for (size_t i = 0; i < g_old_count; ++i) {
    if (g_old[i].sig == sig) sigaction(sig, &g_old[i].old, nullptr);
  }
  // A fault happens again on return and reaches the old action; a sent
  // signal (abort, kill) has to be sent again.
  if (info->si_code <= 0) raise(sig);
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_mask = HandlerMask();
  sa.sa_flags = SA_RESTART;
  g_old[g_old_count].sig = sig;
  sigaction(sig, &sa, &g_old[g_old_count].old);
  ++g_old_count;
}

}  // namespace

Result<void> Install(int fd, const termios& saved, const termios& raw) {
  if (g_fd >= 0) return Fail("the terminal is already taken by another screen");
  int p[2];
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(Error::Os(errno, "pipe", ""));
  BlockSignals block;
  g_pipe[0] = p[0];
  g_pipe[1] = p[1];
  g_fd = fd;
  g_saved = saved;
  g_raw = raw;
  g_engaged = 0;
  g_end_signal = 0;
  g_resized = 0;
  g_resumed = 0;
  SetModes(false, false);
  g_old_count = 0;
  for (int sig : kEndSignals) Handle(sig, OnEnd);
  Handle(SIGWINCH, OnResize);
  Handle(SIGTSTP, OnStop);
  Handle(SIGCONT, OnContinue);
  for (int sig : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = OnCrash;
    sa.sa_mask = HandlerMask();
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    g_old[g_old_count].sig = sig;
    sigaction(sig, &sa, &g_old[g_old_count].old);
    ++g_old_count;
  }
  return {};
}

void Uninstall() {
  if (g_fd < 0) return;
  BlockSignals block;
  for (size_t i = 0; i < g_old_count; ++i) sigaction(g_old[i].sig, &g_old[i].old, nullptr);
  g_old_count = 0;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_fd = -1;
}

bool Engage() {
  BlockSignals block;
  return EngageNow();
}

void Disengage() {
  BlockSignals block;
  DisengageNow();
}

void SetModes(bool mouse, bool paste) {
  BlockSignals block;
  size_t n = 0;
  for (std::string_view part :
       {modes::kEnter, paste ? modes::kPasteOn : "", mouse ? modes::kMouseOn : ""}) {
    std::memcpy(g_enter + n, part.data(), part.size());
    n += part.size();
  }
  g_enter_len = n;
}

int WakeFd() {
  return g_pipe[0];
}

Wakeups Take() {
  char buf[64];
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  Wakeups w;
  w.end_signal = g_end_signal;
  w.resized = g_resized.exchange(0) != 0;
  w.resumed = g_resumed.exchange(0) != 0;
  return w;
}

bool EndRecorded() {
  return g_end_signal != 0;
}

}  // namespace tarvo::term::tty_signals
