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

}  // namespace tarvo::term
