#pragma once

#include <termios.h>

#include <string_view>

#include "base/error.hpp"

// The process-wide side of TtyScreen: the terminal's saved and raw modes,
// the signal handlers and the self-pipe that wakes the event wait. Signal
// handlers only use what is here, all of it async-signal-safe.
//
// While a screen is installed every signal whose default action ends the
// process is handled:
// - SIGPIPE and SIGXFSZ are ignored, so a failing write returns its error;
// - a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP)
//   restores the terminal and runs the crash hook inside the handler, on a
//   stack of its own, then dies by the signal;
// - every other one (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
//   SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGSTKFLT, SIGPWR and the
//   real-time signals) is recorded as the end of input, for the program to
//   end by once it has restored the terminal.
namespace tarvo::term::tty_signals {

// Takes the terminal on fd for the process and installs the handlers.
// Fails when another screen holds it or the self-pipe cannot be made.
Result<void> Install(int fd, const termios& saved, const termios& raw);
// Restores the signal actions found by Install and closes the self-pipe.
void Uninstall();

// Raw mode and the editor's screen modes on; false if raw mode was refused.
bool Engage();
// Screen modes off in reverse order, then the saved termios. Never blocks
// for long: a terminal that takes nothing is given up on.
void Disengage();
// Which optional modes Engage (and so a resume) switches on.
void SetModes(bool mouse, bool paste);

// Readable when a signal arrived.
int WakeFd();
// Empties the self-pipe. For when WakeFd() polls readable, before Take():
// a signal that comes after it writes to the pipe again.
void Drain();

struct Wakeups {
  int end_signal = 0;  // the first ending signal that came
  bool resized = false;
  bool resumed = false;  // continued after a stop: repaint everything
};
// Takes what the handlers recorded, without a system call.
Wakeups Take();
// Whether an ending signal was recorded (without taking anything).
bool EndRecorded();

// Run by the crash handler once the terminal is restored, before the
// process dies; it must be async-signal-safe. A fault inside it ends the
// process at once. nullptr: none.
void SetCrashHook(void (*hook)());

// Ends the process by `sig` with its default action, after the terminal has
// been given back, so the parent sees the signal (a shell: 128 + sig).
// Async-signal-safe.
[[noreturn]] void DieBySignal(int sig);

}  // namespace tarvo::term::tty_signals
