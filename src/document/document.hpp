#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tarvo::document {

// One file as loaded: a plain value. Fields in this order, with the JSON keys
// "path", "name", "content", "encoding", "eol", "revision", "size", "modified".
struct Document {
  std::string Path;                    // resolved absolute path; empty when untitled
  std::string Name = "Untitled.txt";   // last element of Path
  std::string Content;                 // UTF-8, mark removed, CR LF -> LF when EOL is "CRLF"
  std::string Encoding = "UTF-8";      // "UTF-8" or "UTF-8 BOM"
  std::string EOL = "LF";              // "LF" or "CRLF"
  std::string Revision = "missing";    // "missing" or SHA-256 hex of the bytes read
  int64_t Size = 0;                    // bytes on disk when loaded
  int64_t Modified = 0;                // mtime when loaded, Unix seconds
};

inline constexpr std::string_view kMissing = "missing";

// The empty document for path (not resolved, not checked).
Document New(std::string path);

// SHA-256 of bytes as 64 lower-case hex digits.
std::string Hash(std::string_view bytes);

// What the user typed -> an absolute path free of symbolic links.
Result<std::string> Resolve(std::string_view path);

// Resolves and loads a file; a file that does not exist gives New(resolved).
Result<Document> Open(std::string_view path);

// Writes doc.Content to doc.Path if the file on disk still matches
// doc.Revision, keeping its permission bits, owner, ACL, extended attributes
// and hard links; returns the document as loaded again after the write.
Result<Document> Save(Document doc);

// The bytes a save writes for content under the labels of `labels`: every LF
// as CR LF when EOL is "CRLF", then the mark when Encoding is "UTF-8 BOM".
// No size limit.
std::string Encode(std::string content, const Document& labels);

// Fixed errors, recognised by identity (Error::Is).
extern const Error ErrExternalChange;
extern const Error ErrDestinationExists;

}  // namespace tarvo::document
