#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "document/internal.hpp"

namespace tarvo::document {

Result<void> preserveOwner(int fd, const std::string& path, const FileInfo& info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(Error::Os(errno, "stat", path));
  // Only a change needs the privilege to make it; an equal owner needs none.
  if (st.st_uid == info.Uid && st.st_gid == info.Gid) return {};
  if (::fchown(fd, info.Uid, info.Gid) != 0) return Fail(Error::Os(errno, "chown", path));
  return {};
}

}  // namespace tarvo::document
