/*
 * Opens directories without following any symbolic link on their path: by openat2 with
 * RESOLVE_NO_SYMLINKS, or, where that call is refused, by opening each component with O_NOFOLLOW
 * from the root. HeldDirectory records the device and inode of what it opened, so StillAt can
 * later tell whether the same path, opened the same way again, still reaches that directory.
 * OpenPrivate follows links before the last part but requires the directory to be owned by the
 * effective user with no group or other bits.
 */
#include "document/held_directory.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tarvo::document {

int OpenDirectoryByOneCall(const char* path) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  // Called through syscall(); a failure gives -1 with errno as the kernel set it.
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

int OpenDirectoryByWalk(const char* path) {
  if (path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  // A copy to cut into parts: the crash rescue may not allocate.
  char parts[PATH_MAX];
  const size_t length = std::strlen(path);
  if (length >= sizeof parts) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(parts, path, length + 1);
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return -1;
  // For "/a//b" the parts are "a", an empty one that is skipped, and "b"; a trailing slash ends
  // the loop, since from then reaches length.
  for (size_t from = 1; from < length;) {
    size_t end = from;
    while (end < length && parts[end] != '/') ++end;
    parts[end] = '\0';
    const char* part = parts + from;
    from = end + 1;
    if (*part == '\0') continue;
    UniqueFd next(::openat(at.get(), part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      // A link is "not a directory" to O_DIRECTORY; say what the one call says.
      struct stat st;
      if (errno == ENOTDIR && ::fstatat(at.get(), part, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        errno = ELOOP;
      }
      return -1;
    }
    // The move assignment closes the previous component's descriptor.
    at = std::move(next);
  }
  return at.Release();
}

namespace {

int openWithoutLinks(const char* path) {
  const int fd = OpenDirectoryByOneCall(path);
  // Kernels before 5.6, and sandboxes that filter the call.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) return OpenDirectoryByWalk(path);
  return fd;
}

}  // namespace

Result<HeldDirectory> HeldDirectory::Open(const std::string& path) {
  UniqueFd fd(openWithoutLinks(path.c_str()));
  struct stat st;
  // errno is that of whichever of the open or the fstat failed.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return Fail(Error::Os(errno, "open", path));
  return HeldDirectory(std::move(fd), path, st.st_dev, st.st_ino);
}

Result<HeldDirectory> HeldDirectory::OpenPrivate(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return Fail(Error::Os(errno, "open", path));
  // Any group or other bit, as in mode 0750, refuses the directory.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return Fail(path + ": not a directory of this user's alone (owned by the user, mode 0700)");
  }
  return HeldDirectory(std::move(fd), path, st.st_dev, st.st_ino);
}

bool HeldDirectory::StillAt(const char* path) const {
  const UniqueFd now(openWithoutLinks(path));
  struct stat st;
  // Device and inode, not the path text, show whether the directory was replaced or renamed under
  // the same path.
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
