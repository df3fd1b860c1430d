#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/function_ref.hpp"

namespace tarvo::document {

class HeldDirectory;

// What an opened file said about itself (fstat after opening).
struct FileInfo {
  int64_t Size = 0;
  int64_t Modified = 0;  // Unix seconds
  mode_t Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  nlink_t Links = 1;  // names the file has
  dev_t Device = 0;   // with Inode: which file this is
  ino_t Inode = 0;
};

// One file as loaded: a plain value. The first eight fields in this order,
// with the JSON keys "path", "name", "content", "encoding", "eol",
// "revision", "size", "modified"; then which file it came from.
struct Document {
  std::string Path;                   // resolved absolute path; empty when untitled
  std::string Name = "Untitled.txt";  // last element of Path
  std::string Content;                // UTF-8, mark removed, CR LF -> LF when EOL is "CRLF"
  std::string Encoding = "UTF-8";     // "UTF-8" or "UTF-8 BOM"
  std::string EOL = "LF";             // "LF" or "CRLF"
  std::string Revision = "missing";   // "missing", "pending" or SHA-256 hex of the bytes read
  int64_t Size = 0;                   // bytes on disk when loaded
  int64_t Modified = 0;               // mtime when loaded, Unix seconds
  // The file the content was read from; none for a document never loaded.
  // A save will not take owner and mode from a file that has since taken
  // its place under others (see Save).
  std::optional<FileInfo> Loaded;
  // The directory the document was loaded from or saved to, held open
  // since: a rescue goes there, not wherever the path leads by then. None
  // for an untitled document or one never loaded.
  std::shared_ptr<const HeldDirectory> Directory;
};

inline constexpr std::string_view kMissing = "missing";
// Loaded, the digest not taken yet: hashing 8 MiB costs more than drawing
// it, so the first frame comes first (Settle, text::Buffer::SettleRevision).
// Nothing compares or saves a pending revision.
inline constexpr std::string_view kPending = "pending";

// The empty document for path (not resolved, not checked).
Document New(std::string path);

// SHA-256 of bytes as 64 lower-case hex digits.
std::string Hash(std::string_view bytes);

// What the user typed -> an absolute path free of symbolic links.
Result<std::string> Resolve(std::string_view path);

// Resolves and loads a file, through its directory held (Document::Directory);
// a file that does not exist gives New(resolved) with its directory held.
// A loaded file's revision is kPending.
Result<Document> Open(std::string_view path);

// The revision of a text given chunk after chunk, in order, by `text`
// (which calls its argument with each): the SHA-256 of the bytes Encode
// makes of it under labels, taken without making them. For the text as
// loaded this is the digest of the bytes that were read.
using ChunkSink = FunctionRef<void(std::string_view)>;
std::string Digest(const Document& labels, FunctionRef<void(ChunkSink)> text);

// A pending revision taken from doc.Content, which must be the text as
// loaded; any other revision is left as it is.
void Settle(Document& doc);

// Writes doc.Content to doc.Path if the file on disk still matches
// doc.Revision (refused while it is pending), keeping its permission bits,
// owner, ACL, extended attributes and hard links; returns the document as
// loaded again after the write. Should that reading fail once the new text
// is in place, the save still succeeded: the result is the document of the
// bytes written, and why they could not be read back goes to *unread.
Result<Document> Save(Document doc, std::optional<Error>* unread = nullptr);

// The bytes a save writes for content under the labels of `labels`: every LF
// as CR LF when EOL is "CRLF", then the mark when Encoding is "UTF-8 BOM".
// No size limit.
std::string Encode(std::string content, const Document& labels);

// Fixed errors, recognised by identity (Error::Is).
extern const Error ErrExternalChange;
extern const Error ErrDestinationExists;
// A new file could not be made without the risk of replacing one that
// appeared meanwhile: the file system has neither a no-replace rename nor
// hard links.
extern const Error ErrNoSafeCreate;

}  // namespace tarvo::document
