// TtyScreen on a pseudo-terminal made here: a small "shell" owns the pty
// as its controlling terminal and runs the code under test as a foreground
// job, so signals, hang-up and job control behave as under a real shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <variant>

#include "term/tty/tty_screen.hpp"
#include "term/tty/tty_signals.hpp"

namespace tarvo::term {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

constexpr Ms kWait = 10s;  // generous: sanitizers and a busy machine

// What the job tells the test, one line at a time.
class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) return;
    size_t len = std::min<size_t>(static_cast<size_t>(n), sizeof line - 2);
    line[len++] = '\n';
    [[maybe_unused]] ssize_t w = write(fd_, line, len);
  }
  void Check(bool ok, const char* what) {
    if (!ok) {
      Say("FAIL %s", what);
      failed_ = true;
    }
  }
  int Status() const { return failed_ ? 1 : 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool failed_ = false;
};

void Describe(Channel& ch, const Event& e) {
  if (const auto* k = std::get_if<KeyEvent>(&e)) {
    ch.Say("key %u %u %u", unsigned{k->key}, static_cast<unsigned>(k->rune), unsigned{k->mods});
  } else if (const auto* m = std::get_if<MouseEvent>(&e)) {
    ch.Say("mouse %d %d %u %u", m->x, m->y, unsigned{m->buttons}, unsigned{m->mods});
  } else if (const auto* r = std::get_if<ResizeEvent>(&e)) {
    ch.Say("resize %d %d", r->width, r->height);
  } else if (std::holds_alternative<PasteStartEvent>(e)) {
    ch.Say("paste-start");
  } else {
    ch.Say("paste-end");
  }
}

bool IsKey(const Event& e, char32_t rune) {
  const auto* k = std::get_if<KeyEvent>(&e);
  return k && k->key == key::Rune && k->rune == rune;
}

std::unique_ptr<TtyScreen> Open(Channel& ch) {
  auto screen = TtyScreen::Create();
  if (!screen) {
    ch.Say("FAIL create: %s", screen.error().Message().c_str());
    _exit(3);
  }
  if (Result<void> init = (*screen)->Init(); !init) {
    ch.Say("FAIL init: %s", init.error().Message().c_str());
    _exit(3);
  }
  return std::move(*screen);
}

// Reports events until a 'q' key or the end of input.
void EchoUntilQ(TtyScreen& screen, Channel& ch) {
  while (std::optional<Event> e = screen.PollEvent()) {
    Describe(ch, *e);
    if (IsKey(*e, U'q')) return;
  }
  ch.Say("ended %d", screen.EndSignal());
}

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

bool IsRaw(const termios& t) {
  return !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_iflag & (IXON | ICRNL)) &&
         !(t.c_oflag & OPOST) && t.c_cc[VMIN] == 1;
}

using Body = std::function<int(Channel&)>;

// Whether the shell hands the job the terminal when it starts it.
enum class Start { kForeground, kBackground };

// The pty, its shell and the job running a body.
class PtyJob {
 public:
  explicit PtyJob(Body body, Start start = Start::kForeground) {
    int control[2];
    if (pipe(control) != 0) std::abort();
    winsize ws{24, 80, 0, 0};
    // Fix the pty's modes before the fork: read afterwards, they could
    // already be the job's raw ones.
    {
      int m = -1, s = -1;
      if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) std::abort();
      tcgetattr(s, &initial_);
      close(m);
      close(s);
    }
    shell_ = forkpty(&master_, nullptr, &initial_, &ws);
    if (shell_ < 0) std::abort();
    if (shell_ == 0) {
      close(control[0]);
      RunShell(control[1], body, start);
    }
    close(control[1]);
    control_ = control[0];
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(control_, F_SETFL, fcntl(control_, F_GETFL) | O_NONBLOCK);
    const std::string pid_line = NextLine();
    job_ = std::atoi(pid_line.c_str() + 4);  // "pid N"
  }

  ~PtyJob() {
    if (job_ > 0) kill(job_, SIGKILL);
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
    if (master_ >= 0) close(master_);
    close(control_);
  }

  pid_t job() const { return job_; }
  int master() const { return master_; }
  const termios& initial() const { return initial_; }
  const std::string& output() const { return output_; }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  termios Modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

  void Hangup() {
    close(master_);
    master_ = -1;
  }

  // The shell takes the terminal's foreground for itself, as a shell does
  // when a job stops, or hands it to the job, as `fg` does.
  void ShellTakesTerminal() { MoveTerminal(SIGUSR1, "terminal to shell"); }
  void JobGetsTerminal() { MoveTerminal(SIGUSR2, "terminal to job"); }

  // The next line the shell or the job reported ("" on timeout). Lines
  // starting with FAIL are recorded as test failures and skipped.
  std::string NextLine() {
    const auto until = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      if (size_t nl = control_text_.find('\n'); nl != std::string::npos) {
        std::string line = control_text_.substr(0, nl);
        control_text_.erase(0, nl + 1);
        if (line.rfind("FAIL", 0) == 0) {
          ADD_FAILURE() << "in the job: " << line;
          continue;
        }
        return line;
      }
      if (std::chrono::steady_clock::now() > until) return "";
      Pump(50ms);
    }
  }

  // Waits until the terminal output from `from` on contains needle;
  // returns the offset after it, or npos.
  size_t WaitOutput(std::string_view needle, size_t from = 0) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      if (size_t at = output_.find(needle, from); at != std::string::npos) {
        return at + needle.size();
      }
      if (std::chrono::steady_clock::now() > until) return std::string::npos;
      Pump(50ms);
    }
  }

  // The job's end as the shell saw it: "exit N" or "signal N".
  std::string Outcome() {
    for (;;) {
      std::string line = NextLine();
      if (line.empty() || line.rfind("exit", 0) == 0 || line.rfind("signal", 0) == 0) {
        job_ = 0;
        return line;
      }
    }
  }

 private:
  void MoveTerminal(int request, std::string_view done) {
    kill(shell_, request);
    EXPECT_EQ(NextLine(), done);
  }

  [[noreturn]] static void RunShell(int control, const Body& body, Start start) {
    Channel ch(control);
    signal(SIGTTOU, SIG_IGN);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      if (start == Start::kForeground) tcsetpgrp(0, getpid());
      signal(SIGTTOU, SIG_DFL);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      ch.Say("pid %d", getpid());
      _exit(body(ch));
    }
    setpgid(job, job);
    static pid_t forward_to;
    static int report_to;
    forward_to = job;
    report_to = control;
    // Like a shell: a hang-up of the terminal is passed on to the job.
    signal(SIGHUP, [](int) { kill(forward_to, SIGHUP); });
    signal(SIGUSR1, [](int) {
      tcsetpgrp(0, getpgrp());
      [[maybe_unused]] ssize_t n = write(report_to, "terminal to shell\n", 18);
    });
    signal(SIGUSR2, [](int) {
      tcsetpgrp(0, forward_to);
      [[maybe_unused]] ssize_t n = write(report_to, "terminal to job\n", 16);
    });
    for (;;) {
      int status = 0;
      if (waitpid(job, &status, WUNTRACED) < 0) {
        if (errno == EINTR) continue;
        _exit(1);
      }
      if (WIFSTOPPED(status)) {
        ch.Say("stopped %d", WSTOPSIG(status));
      } else if (WIFSIGNALED(status)) {
        ch.Say("signal %d", WTERMSIG(status));
        _exit(0);
      } else {
        ch.Say("exit %d", WEXITSTATUS(status));
        _exit(0);
      }
    }
  }

  void Pump(Ms timeout) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {control_, POLLIN, 0}};
    poll(fds, 2, static_cast<int>(timeout.count()));
    char buf[4096];
    ssize_t n;
    while (master_ >= 0 && (n = read(master_, buf, sizeof buf)) > 0) output_.append(buf, n);
    while ((n = read(control_, buf, sizeof buf)) > 0) control_text_.append(buf, n);
  }

  int master_ = -1;
  int control_ = -1;
  pid_t shell_ = -1;
  pid_t job_ = 0;
  termios initial_{};
  std::string output_;
  std::string control_text_;
};

// What a finished screen must have done, in this order: modes off, the
// screen cleared in the default colours with the cursor home (for terminals
// without an alternate screen), cursor and auto-wrap back, the screen left.
const char* const kLeaveOrder[] = {"\x1b[?1000l", "\x1b[?2004l", "\x1b[0m",  "\x1b[2J",
                                   "\x1b[H",      "\x1b[?25h",   "\x1b[?7h", "\x1b[?1049l"};

void ExpectLeftInOrder(PtyJob& job, size_t from) {
  for (const char* part : kLeaveOrder) {
    from = job.WaitOutput(part, from);
    ASSERT_NE(from, std::string::npos) << "missing or out of order: " << part + 1;
  }
}

TEST(TtyScreen, CreateWithoutTerminalFails) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    auto screen = TtyScreen::Create();
    _exit(!screen && screen.error().Message() == "open /dev/tty: No such device or address" ? 0
                                                                                            : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TtyScreen, InitEntersRawModeAndFiniRestoresExactly) {
  PtyJob job([](Channel& ch) {
    termios before;
    tcgetattr(0, &before);
    auto screen = Open(ch);
    screen->EnableMouse();
    screen->EnablePaste();
    termios during;
    tcgetattr(0, &during);
    ch.Check(IsRaw(during), "raw mode after Init");
    ch.Check(screen->GetSize() == Size{80, 24}, "size from the terminal");
    EchoUntilQ(*screen, ch);
    screen->Fini();
    screen->Fini();  // a second time changes nothing
    termios after;
    tcgetattr(0, &after);
    ch.Check(SameTermios(before, after), "termios restored exactly");
    return ch.Status();
  });
  const size_t entered = job.WaitOutput("\x1b[?2004h");
  ASSERT_NE(entered, std::string::npos);
  const std::string& out = job.output();
  const size_t alt = out.find("\x1b[?1049h");
  ASSERT_NE(alt, std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l", alt), std::string::npos);
  EXPECT_NE(out.find("\x1b[?7l", alt), std::string::npos) << "auto-wrap left on";
  EXPECT_NE(out.find("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
  EXPECT_TRUE(IsRaw(job.Modes()));

  // Keys that a cooked terminal would take for itself reach the screen.
  job.Send("\x03\x1a\x13\x11\x16\x0f\r");
  for (int code : {3, 26, 19, 17, 22, 15, 13}) {
    EXPECT_EQ(job.NextLine(), "key " + std::to_string(code) + " 0 0");
  }
  job.Send("q");
  EXPECT_EQ(job.NextLine(), "key 256 113 0");
  EXPECT_EQ(job.Outcome(), "exit 0");
  ExpectLeftInOrder(job, entered);
  EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));
}

TEST(TtyScreen, DecodesInputAndReportsResize) {
  PtyJob job([](Channel& ch) {
    auto screen = Open(ch);
    screen->EnableMouse();
    ch.Say("ready");
    EchoUntilQ(*screen, ch);
    ch.Check(screen->GetSize() == Size{100, 30}, "size after the resize");
    return ch.Status();
  });
  ASSERT_EQ(job.NextLine(), "ready");
  job.Send("\x1b[1;5A");
  EXPECT_EQ(job.NextLine(), "key 257 0 2");
  // A sequence split across reads, as over SSH.
  job.Send("\x1b");
  usleep(20000);
  job.Send("[<0;5;7M");
  EXPECT_EQ(job.NextLine(), "mouse 4 6 1 0");
  // A lone Esc arrives on its own after the short wait.
  const auto sent = std::chrono::steady_clock::now();
  job.Send("\x1b");
  EXPECT_EQ(job.NextLine(), "key 27 0 0");
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 40ms);
  winsize ws{30, 100, 0, 0};
  ioctl(job.master(), TIOCSWINSZ, &ws);
  EXPECT_EQ(job.NextLine(), "resize 100 30");
  job.Send("q");
  EXPECT_EQ(job.NextLine(), "key 256 113 0");
  EXPECT_EQ(job.Outcome(), "exit 0");
}

// Every signal whose default action ends the process, bar the crashes and
// the two ignored ones, stops the wait; the program restores the terminal
// and then dies by the same signal.
TEST(TtyScreen, EndingSignalEndsInputAndDiesAfterRestore) {
  const int signals[] = {SIGTERM, SIGHUP,    SIGQUIT,      SIGINT,  SIGUSR1, SIGUSR2,
                         SIGALRM, SIGVTALRM, SIGPROF,      SIGIO,   SIGXCPU, SIGSTKFLT,
                         SIGPWR,  SIGRTMIN,  SIGRTMIN + 5, SIGRTMAX};
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    PtyJob job([sig](Channel& ch) -> int {
      auto screen = Open(ch);
      screen->EnablePaste();
      ch.Say("ready");
      const std::optional<Event> e = screen->PollEvent();
      ch.Check(!e, "no event after the signal");
      ch.Check(screen->EndSignal() == sig, "EndSignal names the signal");
      ch.Check(screen->HasPendingEvent(), "the end stays reported");
      screen->Fini();
      tty_signals::DieBySignal(screen->EndSignal());
    });
    ASSERT_EQ(job.NextLine(), "ready");
    const size_t entered = job.WaitOutput("\x1b[?2004h");
    kill(job.job(), sig);
    EXPECT_EQ(job.Outcome(), "signal " + std::to_string(sig));
    ExpectLeftInOrder(job, entered);
    EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));
  }
}

// While the screen is up, a write into a closed pipe or past the file-size
// limit returns its error instead of killing the program; afterwards the
// signals have their old actions again.
TEST(TtyScreen, PipeAndFileSizeSignalsAreIgnoredWhileTheScreenIsUp) {
  PtyJob job([](Channel& ch) -> int {
    auto screen = Open(ch);
    raise(SIGPIPE);
    raise(SIGXFSZ);
    int p[2];
    if (pipe(p) != 0) return 2;
    close(p[0]);
    errno = 0;
    ch.Check(write(p[1], "x", 1) < 0 && errno == EPIPE, "EPIPE from a closed pipe");
    close(p[1]);

    char name[] = "/tmp/tarvo-fsize-XXXXXX";
    const int fd = mkstemp(name);
    unlink(name);
    rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    ch.Check(write(fd, "12345678", 8) == 4, "written up to the limit");
    errno = 0;
    ch.Check(write(fd, "5678", 4) < 0 && errno == EFBIG, "EFBIG past the limit");
    close(fd);

    screen->Fini();
    for (int sig : {SIGPIPE, SIGXFSZ}) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      ch.Check(now.sa_handler == SIG_DFL, "the old action is back");
    }
    ch.Say("alive");
    return ch.Status();
  });
  EXPECT_EQ(job.NextLine(), "alive");
  EXPECT_EQ(job.Outcome(), "exit 0");
  EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));
}

TEST(TtyScreen, HangupEndsInputWithoutHanging) {
  PtyJob job([](Channel& ch) -> int {
    auto screen = Open(ch);
    screen->EnableMouse();
    screen->SetCell(0, 0, U'x', U"", Style{});
    screen->Show();
    ch.Say("ready");
    ch.Check(!screen->PollEvent(), "no event after hang-up");
    // The shell passes the hang-up's SIGHUP on whenever it gets it: held
    // from here, so that the job can report before dying by it.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hup, nullptr);
    // The terminal is gone: drawing and leaving must not block or fail.
    screen->Sync();
    screen->Fini();
    ch.Say("finished");
    // Never lost: the screen saw it, or it is still on its way.
    int sig = screen->EndSignal();
    if (sig == 0) {
      const timespec wait{std::chrono::duration_cast<std::chrono::seconds>(kWait).count(), 0};
      sig = sigtimedwait(&hup, nullptr, &wait);
    }
    ch.Check(sig == SIGHUP, "the hang-up reached the job");
    tty_signals::DieBySignal(SIGHUP);
  });
  ASSERT_EQ(job.NextLine(), "ready");
  job.Hangup();
  EXPECT_EQ(job.NextLine(), "finished");
  EXPECT_EQ(job.Outcome(), "signal " + std::to_string(SIGHUP));
}

// A signal that comes when nobody polls any more is still the one the
// program ends by.
TEST(TtyScreen, FiniReportsASignalThatCameAfterTheLastEvent) {
  PtyJob job([](Channel& ch) {
    auto screen = Open(ch);
    raise(SIGUSR1);
    screen->Fini();
    ch.Check(screen->EndSignal() == SIGUSR1, "EndSignal after Fini names the signal");
    return ch.Status();
  });
  EXPECT_EQ(job.Outcome(), "exit 0");
  EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));
}

// Started or continued in the background, the screen touches nothing and
// stops, as a background write to a terminal would, until the shell hands
// it the terminal; a `bg` stops it again. Whoever ends a stopped job sends
// SIGCONT after the signal: it then ends without touching the terminal.
TEST(TtyScreen, InTheBackgroundItStopsUntilTheForegroundOrTheEnd) {
  enum class From { kStartedThere, kSuspendedThenContinuedThere };
  enum class Then { kForeground, kTerminated };
  struct Case {
    const char* name;
    From from;
    Then then;
  } cases[] = {
      {"started in the background, then fg", From::kStartedThere, Then::kForeground},
      {"started in the background, then killed", From::kStartedThere, Then::kTerminated},
      {"suspended, bg, then fg", From::kSuspendedThenContinuedThere, Then::kForeground},
      {"suspended, bg, then killed", From::kSuspendedThenContinuedThere, Then::kTerminated},
  };
  const std::string stopped_by_ttou = "stopped " + std::to_string(SIGTTOU);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyJob job(
        [](Channel& ch) {
          auto screen = Open(ch);
          screen->EnableMouse();
          screen->SetCell(3, 2, U'Z', U"", Style{});
          screen->Show();
          ch.Say("ready");
          EchoUntilQ(*screen, ch);
          screen->Fini();
          if (const int sig = screen->EndSignal()) tty_signals::DieBySignal(sig);
          return ch.Status();
        },
        c.from == From::kStartedThere ? Start::kBackground : Start::kForeground);
    size_t quiet_from = 0;  // nothing may be written from here on while in the background
    if (c.from == From::kStartedThere) {
      ASSERT_EQ(job.NextLine(), stopped_by_ttou);
    } else {
      ASSERT_EQ(job.NextLine(), "ready");
      ASSERT_NE(job.WaitOutput("Z"), std::string::npos);
      kill(job.job(), SIGTSTP);
      ASSERT_EQ(job.NextLine(), "stopped " + std::to_string(SIGTSTP));
      ExpectLeftInOrder(job, 0);
      quiet_from = job.output().size();
      job.ShellTakesTerminal();
    }
    kill(job.job(), SIGCONT);  // bg
    ASSERT_EQ(job.NextLine(), stopped_by_ttou);
    EXPECT_EQ(job.output().find('\x1b', quiet_from), std::string::npos);
    EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));

    if (c.then == Then::kForeground) {
      job.JobGetsTerminal();
      kill(job.job(), SIGCONT);
      if (c.from == From::kStartedThere) {
        EXPECT_EQ(job.NextLine(), "ready");
      }
      const size_t back = job.WaitOutput("\x1b[?1049h", quiet_from);
      ASSERT_NE(back, std::string::npos);
      EXPECT_NE(job.WaitOutput("\x1b[?1000h", back), std::string::npos);
      EXPECT_NE(job.WaitOutput("Z", back), std::string::npos) << "drawn in the foreground";
      EXPECT_TRUE(IsRaw(job.Modes()));
      job.Send("q");
      EXPECT_EQ(job.NextLine(), "key 256 113 0");
      EXPECT_EQ(job.Outcome(), "exit 0");
    } else {
      kill(job.job(), SIGTERM);
      kill(job.job(), SIGCONT);
      if (c.from == From::kStartedThere) {
        EXPECT_EQ(job.NextLine(), "ready");
      }
      EXPECT_EQ(job.NextLine(), "ended " + std::to_string(SIGTERM));
      EXPECT_EQ(job.Outcome(), "signal " + std::to_string(SIGTERM));
      EXPECT_EQ(job.output().find('\x1b', quiet_from), std::string::npos);
    }
    EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));
  }
}

TEST(TtyScreen, SuspendLeavesAndResumeRepaints) {
  PtyJob job([](Channel& ch) {
    auto screen = Open(ch);
    screen->EnableMouse();
    screen->Clear();
    screen->SetCell(3, 2, U'Z', U"", Style{});
    screen->Show();
    ch.Say("ready");
    EchoUntilQ(*screen, ch);
    return ch.Status();
  });
  ASSERT_EQ(job.NextLine(), "ready");
  const size_t drawn = job.WaitOutput("Z");
  ASSERT_NE(drawn, std::string::npos);

  kill(job.job(), SIGTSTP);
  EXPECT_EQ(job.NextLine(), "stopped " + std::to_string(SIGTSTP));
  ExpectLeftInOrder(job, drawn);
  EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));

  const size_t stopped = job.output().size();
  kill(job.job(), SIGCONT);
  const size_t back = job.WaitOutput("\x1b[?1049h", stopped);
  ASSERT_NE(back, std::string::npos);
  EXPECT_NE(job.WaitOutput("\x1b[?1000h", back), std::string::npos);
  EXPECT_NE(job.WaitOutput("\x1b[?7l", back), std::string::npos) << "auto-wrap on after resume";
  EXPECT_NE(job.WaitOutput("Z", back), std::string::npos) << "repainted after resume";
  EXPECT_TRUE(IsRaw(job.Modes()));

  // A stop the screen cannot see coming, after which the shell gives the
  // terminal back in its own modes: continuing puts raw mode back.
  kill(job.job(), SIGSTOP);
  EXPECT_EQ(job.NextLine(), "stopped " + std::to_string(SIGSTOP));
  tcsetattr(job.master(), TCSANOW, &job.initial());
  const size_t stopped_again = job.output().size();
  kill(job.job(), SIGCONT);
  EXPECT_NE(job.WaitOutput("Z", stopped_again), std::string::npos) << "repainted after SIGSTOP";
  EXPECT_TRUE(IsRaw(job.Modes()));

  job.Send("q");
  EXPECT_EQ(job.NextLine(), "key 256 113 0");
  EXPECT_EQ(job.Outcome(), "exit 0");
}

// Real faults, which the sanitizers must leave to the hardware.
__attribute__((no_sanitize("undefined"))) void WriteThroughNull() {
  *static_cast<int volatile*>(nullptr) = 1;
}
__attribute__((no_sanitize("undefined"))) int DivideBy(int divisor) {
  volatile int dividend = 1000;
  return dividend / divisor;
}
[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth == INT_MAX) return 0;
  return Recurse(depth + 1) + frame[0];
}

// The crash hook of these tests says it ran on the channel.
int g_hook_fd = -1;
void HookSays() {
  [[maybe_unused]] ssize_t n = write(g_hook_fd, "hooked\n", 7);
}
void HookFaults() {
  HookSays();
  WriteThroughNull();
}

// A crash, real or sent: the terminal comes back and the crash hook runs
// before the process dies by the signal. A stack overflow gets there on a
// stack of its own; a fault inside the hook ends the process at once.
TEST(TtyScreen, CrashRestoresTerminalRunsTheHookAndDies) {
  enum class Hook { kSays, kFaults };
  struct Case {
    const char* name;
    int signal;
    std::function<void()> crash;  // nullptr: the signal is sent from outside
    Hook hook = Hook::kSays;
  } cases[] = {
      {"abort", SIGABRT, [] { std::abort(); }},
      {"null write", SIGSEGV, WriteThroughNull},
      {"stack overflow", SIGSEGV, [] { Recurse(0); }},
      {"division by zero", SIGFPE, [] { DivideBy(0); }},
      {"trap instruction", SIGILL, [] { __builtin_trap(); }},
      {"kill -SEGV", SIGSEGV, nullptr},
      {"kill -BUS", SIGBUS, nullptr},
      {"kill -SYS", SIGSYS, nullptr},
      {"kill -TRAP", SIGTRAP, nullptr},
      {"a fault in the hook", SIGSEGV, nullptr, Hook::kFaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyJob job([&c](Channel& ch) -> int {
      // No alternate stack but the screen's own: the sanitizers bring one.
      stack_t none{};
      none.ss_flags = SS_DISABLE;
      sigaltstack(&none, nullptr);
      auto screen = Open(ch);
      screen->EnablePaste();
      g_hook_fd = ch.fd();
      tty_signals::SetCrashHook(c.hook == Hook::kSays ? HookSays : HookFaults);
      ch.Say("ready");
      if (c.crash) c.crash();
      EchoUntilQ(*screen, ch);
      return 0;
    });
    ASSERT_EQ(job.NextLine(), "ready");
    const size_t entered = job.WaitOutput("\x1b[?2004h");
    if (!c.crash) kill(job.job(), c.signal);
    EXPECT_EQ(job.NextLine(), "hooked");
    EXPECT_EQ(job.Outcome(), "signal " + std::to_string(c.signal));
    ExpectLeftInOrder(job, entered);
    EXPECT_TRUE(SameTermios(job.Modes(), job.initial()));
  }
}

}  // namespace
}  // namespace tarvo::term
