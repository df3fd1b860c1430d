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
//
// Job control: SIGTTIN and SIGTTOU are blocked as well, so no call on the
// terminal ever stops the process, least of all while the ending signals
// are blocked. It stops only where it chooses to: in Engage, with every
// ending signal open, while another process group holds the terminal. A
// stopped process runs no handler, so an ending signal takes effect when
// it is continued, which whoever ends a stopped job does (a shell's kill,
// timeout, the kernel's hang-up of an orphaned group all send SIGCONT).
namespace tarvo::term::tty_signals {

// Takes the terminal on fd for the process and installs the handlers.
// Fails when another screen holds it or the self-pipe cannot be made.
Result<void> Install(int fd, const termios& saved, const termios& raw);
// Restores the signal actions found by Install and closes the self-pipe.
void Uninstall();

enum class Engaged {
  kYes,
  kEnded,   // an ending signal came first; the terminal was not touched
  kFailed,  // errno says why
};
// Raw mode and the editor's screen modes on, unless they are on already.
// Started or continued in the background, it first waits, stopped by
// SIGTTOU as a background write to a terminal would be, until the shell
// hands it the foreground. Fails when raw mode is refused, or when the
// stop does not happen (SIGTTOU ignored, or an orphaned process group that
// nothing could bring back): errno is then EIO, what the terminal says to
// such a process. Never stops or waits long with ending signals blocked.
Engaged Engage();
// Screen modes off in reverse order, then the saved termios, also from the
// background. Never blocks for long: a terminal that takes nothing is given
// up on.
void Disengage();
// Which optional modes Engage (and so a resume) switches on, and leaving
// switches off; cursor_color is the sequence that sets it, empty for none.
void SetModes(bool mouse, bool paste, std::string_view cursor_color);
// Whether the screen's modes are on (Engage done and no stop since that
// left them).
bool IsEngaged();
// Whether another process group holds the terminal's foreground. False on a
// terminal that hung up: nothing would ever hand it back.
bool InBackground();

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
