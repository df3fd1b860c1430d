/*
 * Makes one save's temporary file in a held directory, named with kTempPrefix plus a hex suffix
 * from a random 64-bit value, and unlinks that name when the object goes away unless Renamed
 * cleared it first. Create must succeed before fd, name or shown mean anything. Remove and the
 * destructor unlink relative to the directory's descriptor, not its path.
 */
#include "document/temp_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "base/hex.hpp"

namespace tarvo::document {
namespace {

constexpr int kTempTries = 64;

std::string randomSuffix() {
  uint64_t value = 0;
  // A short or failed read, such as EAGAIN under GRND_NONBLOCK while the kernel's pool is not
  // ready, falls back to mixing the clock, the process id and a per-process counter.
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    // Uniqueness comes from O_EXCL; randomness only makes clashes rare.
    static uint64_t counter = 0;
    value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
  }
  std::string suffix;
  AppendHex(suffix, value, 16);
  return suffix;
}

}  // namespace

TempFile::~TempFile() {
  Remove();
}

void TempFile::Remove() {
  // The name is cleared afterwards, so the destructor after an explicit Remove or Renamed unlinks
  // nothing.
  if (!name_.empty()) ::unlinkat(dir_.fd(), name_.c_str(), 0);
  name_.clear();
}

Result<void> TempFile::Create() {
  Result<NewFile> made = CreateNewIn(
      dir_.fd(), dir_.path(), [](int) { return std::string(kTempPrefix) + randomSuffix(); },
      kTempTries);
  if (!made) return Fail(made.error());
  fd_ = std::move(made->Fd);
  name_ = std::move(made->Path);
  return {};
}

std::string TempFile::shown() const {
  return PathIn(dir_.path(), name_);
}

}  // namespace tarvo::document
