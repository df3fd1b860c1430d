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
#include "document/document.hpp"
#include "document/file_io.hpp"

namespace tarvo::document {

// The byte-order mark a "UTF-8 BOM" document starts with on disk.
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.Device == b.Device && a.Inode == b.Inode;
}

// Whether a save may replace `now`, found where `was` was and holding the
// bytes `was` held, as if it were `was`: it is that file, or one written
// back in its place with the owner, group and permission bits a save takes
// from it, and with no other name a write in place would reach. The bytes
// alone would let whoever may replace the file choose whose it becomes.
inline bool StandsInFor(const FileInfo& now, const FileInfo& was) {
  return SameFile(now, was) || (now.Links == 1 && now.Uid == was.Uid && now.Gid == was.Gid &&
                                (now.Mode & 0777) == (was.Mode & 0777));
}

// A resolved path's directory and last element ("." for the root).
struct PathParts {
  std::string Dir;
  std::string Name;
};
PathParts SplitPath(const std::string& resolved);

struct FileBytes {
  std::string Bytes;
  FileInfo Info;
};

struct OpenFile {
  UniqueFd Fd;
  FileInfo Info;
};

// What the user typed -> an absolute, lexically clean path; links are
// left as they are.
Result<std::string> absolutePath(std::string_view path);

// The checks of reading up to the reading itself: a regular file before and
// after opening, within kMaxDocumentBytes. Follows links.
Result<OpenFile> openRegular(const std::string& path);

// The same for name in the directory dir, where a link is not followed but
// fails with ELOOP; shown names the file in messages.
Result<OpenFile> openRegularIn(int dir, const std::string& name, const std::string& shown);

// The opened file's bytes: no more than kMaxDocumentBytes, however it grew.
Result<std::string> readOpened(const OpenFile& file, const std::string& shown);

// Strict read of a regular file of at most kMaxDocumentBytes.
Result<FileBytes> readRegular(const std::string& path);

// Checks a document's content for saving and makes the bytes to write.
// Takes the content away from doc.
Result<std::string> encodeForSave(Document& doc);

// The document of the file at path, made of what was read from it, with
// its revision taken now or left pending.
enum class TakeRevision : bool { kNow, kLater };
Result<Document> decode(std::string path, FileBytes file,
                        TakeRevision revision = TakeRevision::kNow);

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

// The extended attributes of the open file at fd (named path, for
// messages) that this process can see (trusted.* only with the privilege
// to). None on a file system without them.
Result<Attributes> readAttributes(int fd, const std::string& path);

inline bool operator==(const Attribute& a, const Attribute& b) {
  return a.Name == b.Name && a.Value == b.Value;
}
inline bool operator==(const Attributes& a, const Attributes& b) {
  return a.AccessAcl == b.AccessAcl && a.Others == b.Others;
}

// Gives the open file at fd (named path, for messages) exactly the access
// ACL acl, or none.
Result<void> setAccessAcl(int fd, const std::string& path, const std::optional<std::string>& acl);

// Gives the open file at fd each attribute it does not already hold with
// that value; one that cannot be set is an error naming it.
Result<void> setAttributes(int fd, const std::string& path, std::span<const Attribute> attributes);

// The moments between a save's steps where a test can act as another
// program would.
enum class SaveStep {
  Resolved,          // the path resolved; its directory not held yet
  FirstCheckOpened,  // the target opened for the first check
  Written,           // the temporary file written and flushed; the second check next
  Checked,           // the second check passed; the target is replaced next
  Replaced,          // the new text in place; it is read back next
};

// Test seam: runs hook at step of every save until it is set again (an
// empty hook: nothing). Empty in the program.
void setSaveHook(SaveStep step, std::function<void()> hook);

}  // namespace tarvo::document
