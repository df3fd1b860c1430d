#pragma once

#include <string>

#include "base/error.hpp"
#include "document/file_io.hpp"
#include "document/held_directory.hpp"

namespace tarvo::document {

// What the names of a save's temporary files start with.
inline constexpr std::string_view kTempPrefix = ".tarvo-save-";

// The temporary file of one save, in the directory held: its name leaves
// that directory on every way out unless the rename took it.
class TempFile {
 public:
  explicit TempFile(const HeldDirectory& dir) : dir_(dir) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // A new name there, for the owner only.
  Result<void> Create();

  int fd() const { return fd_.get(); }
  const HeldDirectory& dir() const { return dir_; }
  const std::string& name() const { return name_; }
  // The whole path, for messages.
  std::string shown() const;
  int Close() { return fd_.Close(); }
  // After the rename the name belongs to the target.
  void Renamed() { name_.clear(); }
  // The name goes now; the file lives on under the target's name.
  void Remove();

 private:
  const HeldDirectory& dir_;
  UniqueFd fd_;
  std::string name_;
};

}  // namespace tarvo::document
