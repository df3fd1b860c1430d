#pragma once

#include <termios.h>

#include <string_view>

#include "base/error.hpp"

// The process-wide side of TtyScreen: the terminal's saved and raw modes,
// the signal handlers and the self-pipe that wakes the event wait. Signal
// handlers only use what is here, all of it async-signal-safe.
namespace tarvo::term::tty_signals {

// Takes the terminal on fd for the process and installs the handlers.
// Fails when another screen holds it or the self-pipe cannot be made.
Result<void> Install(int fd, const termios& saved, const termios& raw);
// Restores the signal actions found by Install and closes the self-pipe.
void Uninstall();

// Raw mode and the editor's screen modes on; false if raw mode was refused.
bool Engage();
// Screen modes off in reverse order, then the saved termios. Never blocks
// for long: a dead terminal is given up on.
void Disengage();
// Which optional modes Engage (and so a resume) switches on.
void SetModes(bool mouse, bool paste);

// Readable when a signal arrived.
int WakeFd();

struct Wakeups {
  int end_signal = 0;  // SIGTERM, SIGHUP, SIGQUIT or SIGINT
  bool resized = false;
  bool resumed = false;  // continued after a stop: repaint everything
};
// Drains the self-pipe and takes what the handlers recorded.
Wakeups Take();
// Whether an ending signal was recorded (without taking anything).
bool EndRecorded();

}  // namespace tarvo::term::tty_signals
