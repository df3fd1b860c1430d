#pragma once

#include <string_view>

namespace tarvo::term {

// How long a write may wait for a terminal that takes no more output.
struct WriteWait {
  int total_ms = -1;            // the whole write waits at most this long; < 0: no bound
  bool (*give_up)() = nullptr;  // asked before each wait: true stops the write
};

// Writes all of bytes to the non-blocking terminal fd, waiting for room
// while the terminal takes its output, as `wait` allows. Gives up at once
// on a dead terminal (an error other than EAGAIN). Async-signal-safe when
// give_up is. True when everything was written.
bool WriteToTty(int fd, std::string_view bytes, WriteWait wait);

// How long each write on the way out may wait (the terminal restore, the
// notice on standard error): a terminal that stopped reading must not keep
// the process alive, and the two together stay within a second.
inline constexpr int kLeavingWaitMs = 500;

// Writes bytes to fd, a descriptor others may share (standard error): made
// non-blocking for this write only, and given up after total_ms; never
// stopped by SIGTTOU. True when everything was written. Async-signal-safe.
bool WriteWithin(int fd, std::string_view bytes, int total_ms);

}  // namespace tarvo::term
