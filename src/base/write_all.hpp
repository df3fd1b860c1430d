#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/error.hpp"

namespace tarvo {

// Writes every byte, through short writes and interruptions; path names the
// file in the error.
inline Result<void> WriteAll(int fd, std::string_view path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::Os(errno, "write", path));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace tarvo
