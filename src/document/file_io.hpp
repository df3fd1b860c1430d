#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

// The file steps that a save and a rescue share: a new file that replaces
// nothing, every byte written, the directory entry made durable.
namespace tarvo::document {

// Owns a file descriptor; closes it on every way out unless Close was
// called, which reports the close's own failure.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The caller owns the descriptor from now on.
  int Release() { return std::exchange(fd_, -1); }
  // The descriptor is gone afterwards whatever close returns (Linux).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_ = -1;
};

struct NewFile {
  UniqueFd Fd;       // open for writing
  std::string Path;  // as name_for gave it: relative to the directory it was made in
};

// Opens name, relative to the directory dir (or AT_FDCWD), as a file that
// did not exist, for writing, for the owner only (0600 less the umask),
// never through a symbolic link. The descriptor, or -1 with errno set.
// Async-signal-safe.
int OpenNewAt(int dir, const char* name);
inline int OpenNew(const char* path) {
  return OpenNewAt(AT_FDCWD, path);
}

// name inside dir, for messages; name alone when dir is empty.
std::string PathIn(std::string_view dir, std::string_view name);

// Creates a file with OpenNewAt in dir: named name_for(0), or while that
// name is taken name_for(1), ... up to `tries` names in all. Any other
// failure, or the last name taken too, is the open's error on that name,
// shown as shown_dir/name.
Result<NewFile> CreateNewIn(int dir, std::string_view shown_dir,
                            const std::function<std::string(int attempt)>& name_for, int tries);
// The same with whole paths.
inline Result<NewFile> CreateNew(const std::function<std::string(int attempt)>& name_for,
                                 int tries) {
  return CreateNewIn(AT_FDCWD, "", name_for, tries);
}

// Writes every byte, through short writes and interruptions; false with
// errno set when a write fails. Async-signal-safe.
bool WriteFully(int fd, std::string_view bytes);

// WriteFully with path naming the file in the error.
Result<void> WriteAll(int fd, std::string_view path, std::string_view bytes);

// $HOME: where "~" leads and where a rescue goes when it has nowhere else.
Result<std::string> HomeDirectory();

// Makes a change to dir's entries (a new or renamed file) durable; best
// effort, as the file itself already is. dir is relative to the directory
// at, if it is not absolute. Async-signal-safe.
void SyncDirectoryAt(int at, const char* dir);
inline void SyncDirectory(const char* dir) {
  SyncDirectoryAt(AT_FDCWD, dir);
}
inline void SyncDirectory(const std::string& dir) {
  SyncDirectory(dir.c_str());
}

}  // namespace tarvo::document
