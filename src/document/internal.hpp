#pragma once

// Pieces of the document module shared between its sources and its tests;
// not part of the module's public interface.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "document/file_io.hpp"

namespace tarvo::document {

// The byte-order mark a "UTF-8 BOM" document starts with on disk.
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// What the opened file said about itself (fstat after opening).
struct FileInfo {
  int64_t Size = 0;
  int64_t Modified = 0;  // Unix seconds
  mode_t Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  nlink_t Links = 1;  // names the file has
};

struct FileBytes {
  std::string Bytes;
  FileInfo Info;
};

struct OpenFile {
  UniqueFd Fd;
  FileInfo Info;
};

// The checks of read up to the reading itself: a regular file before and
// after opening, within kMaxDocumentBytes.
Result<OpenFile> openRegular(const std::string& path);

// Strict read of a regular file of at most kMaxDocumentBytes.
Result<FileBytes> read(const std::string& path);

// Gives the open file at fd (named path, for messages) the owner and group
// recorded in info, changing nothing when they already match.
Result<void> preserveOwner(int fd, const std::string& path, const FileInfo& info);

// One extended attribute: its full name ("user.note") and its value.
struct Attribute {
  std::string Name;
  std::string Value;
};

// What a file carries besides its bytes, mode and owner. The access ACL is
// apart because it belongs with the permission bits it refines.
struct Attributes {
  std::optional<std::string> AccessAcl;  // system.posix_acl_access
  std::vector<Attribute> Others;
};

// The extended attributes of path that this process can see (trusted.* only
// with the privilege to), not following a final symbolic link. None on a file
// system without them.
Result<Attributes> readAttributes(const std::string& path);

// Gives the open file at fd (named path, for messages) exactly the access
// ACL acl, or none.
Result<void> setAccessAcl(int fd, const std::string& path, const std::optional<std::string>& acl);

// Gives the open file at fd each attribute it does not already hold with
// that value; one that cannot be set is an error naming it.
Result<void> setAttributes(int fd, const std::string& path, std::span<const Attribute> attributes);

// Test seam: runs between Save's write of the temporary file and its second
// check of the target. Empty in the program.
void setBeforeSecondCheck(std::function<void()> hook);

}  // namespace tarvo::document
