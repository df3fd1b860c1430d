#include "document/held_directory.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::document {

int OpenDirectoryByOneCall(const std::string& path) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

int OpenDirectoryByWalk(const std::string& path) {
  if (!path.starts_with('/')) {
    errno = EINVAL;
    return -1;
  }
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return -1;
  for (size_t from = 1; from < path.size();) {
    size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(from, end - from);
    from = end + 1;
    if (part.empty()) continue;
    UniqueFd next(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      // A link is "not a directory" to O_DIRECTORY; say what the one call says.
      struct stat st;
      if (errno == ENOTDIR && ::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
      return -1;
    }
    at = std::move(next);
  }
  return at.Release();
}

namespace {

int openWithoutLinks(const std::string& path) {
  const int fd = OpenDirectoryByOneCall(path);
  // Kernels before 5.6, and sandboxes that filter the call.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) return OpenDirectoryByWalk(path);
  return fd;
}

}  // namespace

Result<HeldDirectory> HeldDirectory::Open(const std::string& path) {
  UniqueFd fd(openWithoutLinks(path));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return Fail(Error::Os(errno, "open", path));
  return HeldDirectory(std::move(fd), path, st.st_dev, st.st_ino);
}

bool HeldDirectory::StillAt(const std::string& path) const {
  const UniqueFd now(openWithoutLinks(path));
  struct stat st;
  return now.valid() && ::fstat(now.get(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

void HeldDirectory::Sync() const {
  // An O_PATH descriptor cannot be flushed: the directory opened to read.
  SyncDirectoryAt(fd_.get(), ".");
}

bool PathChanged(const Error& err) {
  return err.Errno() == ELOOP || err.Errno() == ENOTDIR || err.Errno() == ENOENT;
}

}  // namespace tarvo::document
