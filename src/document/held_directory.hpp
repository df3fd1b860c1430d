#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.hpp"
#include "document/file_io.hpp"

// A directory opened once, by a path that must hold no symbolic link, so
// that every later step of a save acts on the directory that was checked:
// whoever owns a directory on the path cannot swap in a link to elsewhere
// between two steps.
namespace tarvo::document {

class HeldDirectory {
 public:
  // Opens the absolute, clean path. A link, a non-directory or a missing
  // component fails with ELOOP, ENOTDIR or ENOENT: the path has changed
  // since it was resolved.
  static Result<HeldDirectory> Open(const std::string& path);

  // A directory of this user's alone, such as where a save may keep a
  // copy of the text: not a link itself, owned by the effective user, and
  // no access for anyone else. Links before its last part are followed.
  static Result<HeldDirectory> OpenPrivate(const std::string& path);

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Whether path, opened the same way now, is still this directory.
  // Async-signal-safe and allocation-free, for the crash rescue.
  bool StillAt(const char* path) const;
  bool StillAt(const std::string& path) const { return StillAt(path.c_str()); }

  // Makes a change to the directory's entries durable; best effort.
  void Sync() const;

 private:
  HeldDirectory(UniqueFd fd, std::string path, dev_t device, ino_t inode)
      : fd_(std::move(fd)), path_(std::move(path)), device_(device), inode_(inode) {}

  UniqueFd fd_;  // O_PATH: enough to name entries, no read right needed
  std::string path_;
  dev_t device_;
  ino_t inode_;
};

// Whether err says that a path met a link, a non-directory or a missing
// component where it had none when it was resolved.
bool PathChanged(const Error& err);

// The two ways of opening a directory without following links: one
// openat2 call, and a walk of O_NOFOLLOW opens for kernels without it.
// O_PATH descriptors, or -1 with errno set. Async-signal-safe and
// allocation-free.
int OpenDirectoryByOneCall(const char* path);
int OpenDirectoryByWalk(const char* path);

}  // namespace tarvo::document
