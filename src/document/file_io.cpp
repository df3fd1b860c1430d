/*
 * Creates files that must not already exist, trying further names while a name is taken, writes a
 * buffer through short writes and EINTR, reads HOME and flushes a directory's entries. The
 * Result-returning calls build their errors from errno; OpenNewAt and WriteFully return -1 or
 * false with errno left set, and SyncDirectoryAt reports nothing.
 */
#include "document/file_io.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

namespace tarvo::document {

int OpenNewAt(int dir, const char* name) {
  return ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::string PathIn(std::string_view dir, std::string_view name) {
  std::string path(dir);
  // A separator is added only when dir lacks one, so "/" and "a" give "/a", not "//a"; an empty
  // dir yields name alone.
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += name;
  return path;
}

Result<NewFile> CreateNewIn(int dir, std::string_view shown_dir,
                            const std::function<std::string(int attempt)>& name_for, int tries) {
  // With tries of 1 only name_for(0) is tried; with tries of 0 or less the first EEXIST still
  // stops, since attempt + 1 >= tries.
  for (int attempt = 0;; ++attempt) {
    std::string name = name_for(attempt);
    const int fd = OpenNewAt(dir, name.c_str());
    if (fd >= 0) return NewFile{UniqueFd(fd), std::move(name)};
    // A taken name gets another, but not forever.
    if (errno != EEXIST || attempt + 1 >= tries) {
      return Fail(Error::Os(errno, "open", PathIn(shown_dir, name)));
    }
  }
}

bool WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A positive count smaller than the request is a short write; the rest of the bytes is written
    // on the next pass.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<void> WriteAll(int fd, std::string_view path, std::string_view bytes) {
  if (!WriteFully(fd, bytes)) return Fail(Error::Os(errno, "write", path));
  return {};
}

Result<std::string> HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Fail("home directory unknown: HOME is not set");
  return std::string(home);
}

void SyncDirectoryAt(int at, const char* dir) {
  // Opened for reading rather than O_PATH so that fsync has a descriptor it can flush; a directory
  // that cannot be opened is skipped silently.
  UniqueFd fd(::openat(at, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace tarvo::document
