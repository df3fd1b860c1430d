#include "term/tty/tty_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "term/frame/modes.hpp"
#include "term/tty/tty_write.hpp"

namespace tarvo::term::tty_signals {

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "handlers need lock-free atomics");
static_assert(std::atomic<void (*)()>::is_always_lock_free, "handlers need lock-free atomics");

// Ending signals besides the real-time ones: their default action ends the
// process, yet nothing is wrong inside it, so the main loop ends the run.
constexpr int kNamedEndSignals[] = {
    SIGTERM,   SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// The program itself went wrong: nothing may be left to the main loop.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// A write past the file-size limit or into a closed pipe fails instead.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// Room for the crash handler on a stack of its own, so that a stack
// overflow reaches it too; generous, since sanitizer builds grow frames.
constexpr size_t kAltStackBytes = 256 * 1024;

// The longest cursor colour sequence SetModes takes.
constexpr size_t kCursorColorRoom = 32;

int g_fd = -1;
int g_pipe[2] = {-1, -1};
termios g_saved;
termios g_raw;
char g_enter[modes::kEnter.size() + modes::kPasteOn.size() + modes::kMouseOn.size() +
             kCursorColorRoom];
size_t g_enter_len = 0;
char g_leave[modes::kSyncEnd.size() + modes::kCursorColorReset.size() + modes::kLeaveRest.size()];
size_t g_leave_len = 0;
std::atomic<int> g_engaged{0};
std::atomic<int> g_end_signal{0};
std::atomic<int> g_resized{0};
std::atomic<int> g_resumed{0};
std::atomic<int> g_continued{0};  // how many times SIGCONT came
std::atomic<void (*)()> g_crash_hook{nullptr};

// The actions Install replaced, by signal number.
struct sigaction g_old[NSIG];
bool g_replaced[NSIG];

void* g_alt_stack = MAP_FAILED;
size_t g_alt_mapped = 0;
stack_t g_old_alt_stack;

// SIGTTIN and SIGTTOU as they were blocked before Install.
sigset_t g_mask_before;

template <class F>
void ForEachEndSignal(F f) {
  for (int sig : kNamedEndSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// Blocked while a handler runs. SIGCONT stays open so that it reaches
// the stop handler's own stop.
sigset_t HandlerMask() {
  sigset_t set;
  sigemptyset(&set);
  ForEachEndSignal([&](int sig) { sigaddset(&set, sig); });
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

sigset_t JobControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTTIN);
  sigaddset(&set, SIGTTOU);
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

// The terminal is the screen's only while its process group holds the
// foreground; from the background nothing is changed and the screen counts
// as left, for Engage to wait and take it again. TCSANOW: draining first
// could wait for good on a terminal that takes no output.
bool EngageNow() {
  if (InBackground()) {
    g_engaged = 0;
    return false;
  }
  if (tcsetattr(g_fd, TCSANOW, &g_raw) != 0) return false;
  g_engaged = 1;
  WriteToTty(g_fd, std::string_view(g_enter, g_enter_len), {.total_ms = kLeavingWaitMs});
  return true;
}

void DisengageNow() {
  if (!g_engaged.exchange(0)) return;
  WriteToTty(g_fd, std::string_view(g_leave, g_leave_len), {.total_ms = kLeavingWaitMs});
  // Not TCSAFLUSH, which first waits for the output to drain: a terminal
  // that takes nothing would keep the process here for good. Unread input
  // is dropped all the same.
  tcsetattr(g_fd, TCSANOW, &g_saved);
  tcflush(g_fd, TCIFLUSH);
}

// Stops the process, by the signal the kernel stops a background writer
// with, until something continues it. `seen` is g_continued as last looked
// at: a SIGCONT since then means the foreground may have come. False when
// no stop happened.
bool StopUntilContinued(int seen) {
  if (g_continued != seen) return true;
  const sigset_t ttou = [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    return set;
  }();
  sigset_t old;
  sigprocmask(SIG_UNBLOCK, &ttou, &old);
  raise(SIGTTOU);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return g_continued != seen;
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
  ++g_continued;
  if (g_engaged) EngageNow();
  g_resumed = 1;
  Wake();
  errno = saved_errno;
}

// Runs with every crash signal blocked, and puts their default actions back
// before anything else: a second fault, here or in the hook, ends the
// process instead of coming back.
void OnCrash(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int crash : kCrashSignals) sigaction(crash, &dfl, nullptr);
  DisengageNow();
  if (void (*hook)() = g_crash_hook.load()) hook();
  DieBySignal(sig);
}

void Replace(int sig, const struct sigaction& sa) {
  if (sigaction(sig, &sa, &g_old[sig]) == 0) g_replaced[sig] = true;
}

void Handle(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_mask = HandlerMask();
  sa.sa_flags = SA_RESTART;
  Replace(sig, sa);
}

// Without it a crash still restores the terminal, except after a stack
// overflow; so a failure here is no reason to refuse the screen.
void InstallAltStack() {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = (kAltStackBytes + page - 1) / page * page;
  void* mapped = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return;
  // A guard page below: overflowing this stack too faults instead of
  // writing over whatever lies there.
  mprotect(mapped, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(mapped) + page;
  stack.ss_size = size;
  if (sigaltstack(&stack, &g_old_alt_stack) != 0) {
    munmap(mapped, size + page);
    return;
  }
  g_alt_stack = mapped;
  g_alt_mapped = size + page;
}

void UninstallAltStack() {
  if (g_alt_stack == MAP_FAILED) return;
  sigaltstack(&g_old_alt_stack, nullptr);
  munmap(g_alt_stack, g_alt_mapped);
  g_alt_stack = MAP_FAILED;
}

}  // namespace

Result<void> Install(int fd, const termios& saved, const termios& raw) {
  if (g_fd >= 0) return Fail("the terminal is already taken by another screen");
  int p[2];
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return Fail(Error::Os(errno, "pipe", ""));
  const sigset_t job_control = JobControlSignals();
  sigprocmask(SIG_BLOCK, &job_control, &g_mask_before);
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
  SetModes(false, false, "");
  ForEachEndSignal([](int sig) { Handle(sig, OnEnd); });
  Handle(SIGWINCH, OnResize);
  Handle(SIGTSTP, OnStop);
  Handle(SIGCONT, OnContinue);
  InstallAltStack();
  for (int sig : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_handler = OnCrash;
    sa.sa_mask = HandlerMask();
    for (int crash : kCrashSignals) sigaddset(&sa.sa_mask, crash);
    sa.sa_flags = SA_ONSTACK;
    Replace(sig, sa);
  }
  for (int sig : kIgnoredSignals) {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    Replace(sig, sa);
  }
  return {};
}

void Uninstall() {
  if (g_fd < 0) return;
  {
    BlockSignals block;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (g_replaced[sig]) sigaction(sig, &g_old[sig], nullptr);
      g_replaced[sig] = false;
    }
    UninstallAltStack();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_fd = -1;
  }
  // Only what Install blocked.
  sigset_t unblock = JobControlSignals();
  for (int sig : {SIGTTIN, SIGTTOU}) {
    if (sigismember(&g_mask_before, sig)) sigdelset(&unblock, sig);
  }
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

Engaged Engage() {
  for (;;) {
    const int seen = g_continued;
    {
      BlockSignals block;
      if (g_end_signal != 0) return Engaged::kEnded;
      if (!InBackground()) {
        if (g_engaged) return Engaged::kYes;
        return EngageNow() ? Engaged::kYes : Engaged::kFailed;
      }
    }
    if (!StopUntilContinued(seen)) {
      errno = EIO;
      return Engaged::kFailed;
    }
  }
}

void Disengage() {
  BlockSignals block;
  DisengageNow();
}

void SetModes(bool mouse, bool paste, std::string_view cursor_color) {
  if (cursor_color.size() > kCursorColorRoom) cursor_color = {};
  BlockSignals block;
  auto join = [](char* out, std::initializer_list<std::string_view> parts) {
    size_t n = 0;
    for (std::string_view part : parts) {
      std::memcpy(out + n, part.data(), part.size());
      n += part.size();
    }
    return n;
  };
  g_enter_len = join(g_enter, {modes::kEnter, paste ? modes::kPasteOn : "",
                               mouse ? modes::kMouseOn : "", cursor_color});
  g_leave_len = join(
      g_leave,
      {modes::kSyncEnd, cursor_color.empty() ? "" : modes::kCursorColorReset, modes::kLeaveRest});
}

bool IsEngaged() {
  return g_engaged != 0;
}

bool InBackground() {
  const pid_t holder = tcgetpgrp(g_fd);
  return holder > 0 && holder != getpgrp();
}

int WakeFd() {
  return g_pipe[0];
}

void Drain() {
  char buf[64];
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

Wakeups Take() {
  Wakeups w;
  w.end_signal = g_end_signal;
  w.resized = g_resized.exchange(0) != 0;
  w.resumed = g_resumed.exchange(0) != 0;
  return w;
}

bool EndRecorded() {
  return g_end_signal != 0;
}

void SetCrashHook(void (*hook)()) {
  g_crash_hook = hook;
}

[[noreturn]] void DieBySignal(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace tarvo::term::tty_signals
