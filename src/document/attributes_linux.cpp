#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>

#include "document/internal.hpp"

namespace tarvo::document {
namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// Runs query(buffer, size) for the size, then into a buffer of that size,
// again while a value grows in between; -1 with errno on failure.
template <class Query>
ssize_t fetch(std::string& out, Query query) {
  for (;;) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return size;
    out.resize(static_cast<size_t>(size));
    const ssize_t got = query(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<size_t>(got));
      return got;
    }
    if (errno != ERANGE) return got;
  }
}

// The value of name on the open file at fd; -1 with errno when it has none.
ssize_t valueOf(int fd, const std::string& name, std::string& out) {
  return fetch(out, [&](char* buf, size_t n) { return ::fgetxattr(fd, name.c_str(), buf, n); });
}

}  // namespace

Result<Attributes> readAttributes(int fd, const std::string& path) {
  std::string names;
  if (fetch(names, [&](char* buf, size_t n) { return ::flistxattr(fd, buf, n); }) < 0) {
    if (errno == ENOTSUP) return Attributes{};
    return Fail(Error::Os(errno, "listxattr", path));
  }
  Attributes found;
  for (size_t at = 0; at < names.size();) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    std::string value;
    if (valueOf(fd, name, value) < 0) {
      if (errno == ENODATA) continue;  // removed since the listing
      return Fail(Error::Os(errno, "getxattr " + name, path));
    }
    if (name == kAccessAcl) {
      found.AccessAcl = std::move(value);
    } else {
      found.Others.push_back(Attribute{std::move(name), std::move(value)});
    }
  }
  return found;
}

Result<void> setAccessAcl(int fd, const std::string& path, const std::optional<std::string>& acl) {
  if (acl) {
    if (::fsetxattr(fd, kAccessAcl, acl->data(), acl->size(), 0) != 0) {
      return Fail(Error::Os(errno, std::string("setxattr ") + kAccessAcl, path));
    }
    return {};
  }
  // A new file may have inherited one from its directory's default ACL.
  if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return Fail(Error::Os(errno, std::string("removexattr ") + kAccessAcl, path));
  }
  return {};
}

Result<void> setAttributes(int fd, const std::string& path, std::span<const Attribute> attributes) {
  std::string held;
  for (const Attribute& attribute : attributes) {
    // A value already there (a security label the directory gave) is left
    // alone: setting it again could need a privilege for no change.
    if (valueOf(fd, attribute.Name, held) >= 0 && held == attribute.Value) continue;
    if (::fsetxattr(fd, attribute.Name.c_str(), attribute.Value.data(), attribute.Value.size(),
                    0) != 0) {
      return Fail(Error::Os(errno, "setxattr " + attribute.Name, path));
    }
  }
  return {};
}

}  // namespace tarvo::document
