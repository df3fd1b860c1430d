#include "document/document.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/units.hpp"
#include "document/held_directory.hpp"
#include "document/huge_pages.hpp"
#include "document/internal.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::document {
namespace {

constexpr std::string_view kNotRegular = "仅支持普通文本文件";
constexpr std::string_view kNotUtf8 = "仅支持 UTF-8 文本，不能打开二进制或其他编码文件";
constexpr std::string_view kGrewPastLimit = "文件超过大小上限";

Error tooLarge() {
  char message[64];
  std::snprintf(message, sizeof message, "文件超过 %d MiB 上限",
                static_cast<int>(kMaxDocumentBytes / (1024 * 1024)));
  return Error(message);
}

// Lexical clean of an absolute path: no repeated separators, no "." and no
// ".." elements (".." at the root stays at the root).
std::string cleanAbsolute(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && path[at] == '/') ++at;
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end;
  }
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Result<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return Fail(Error::Os(errno, "realpath", path));
  return std::string(resolved.get());
}

Result<std::string> currentDir() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return Fail(Error::Os(errno, "getcwd", ""));
  return std::string(cwd.get());
}

FileInfo infoOf(const struct stat& st) {
  return FileInfo{.Size = static_cast<int64_t>(st.st_size),
                  .Modified = static_cast<int64_t>(st.st_mtim.tv_sec),
                  .Mode = st.st_mode,
                  .Uid = st.st_uid,
                  .Gid = st.st_gid,
                  .Links = st.st_nlink,
                  .Device = st.st_dev,
                  .Inode = st.st_ino};
}

// Reads to end of file, but never more than limit bytes. hint is the size
// the file claimed; the buffer grows past it only if the file does.
Result<std::string> readUpTo(int fd, const std::string& path, size_t hint, size_t limit) {
  // A large file's text goes into huge pages: it is read into this very
  // buffer, which becomes the document's content and the buffer's first block.
  const HugePageAllocations huge;
  std::string bytes;
  size_t capacity = std::min(hint + 1, limit);
  int err = 0;
  bool eof = false;
  for (;;) {
    size_t have = bytes.size();
    bytes.resize_and_overwrite(capacity, [&](char* p, size_t n) {
      while (have < n) {
        const ssize_t got = ::read(fd, p + have, n - have);
        if (got < 0) {
          if (errno == EINTR) continue;
          err = errno;
          break;
        }
        if (got == 0) {
          eof = true;
          break;
        }
        have += static_cast<size_t>(got);
      }
      return have;
    });
    if (err != 0) return Fail(Error::Os(err, "read", path));
    if (eof || bytes.size() >= limit) return bytes;
    capacity = std::min(limit, capacity * 2);
  }
}

// At least one LF, and a CR before every LF.
bool allLineEndsCrlf(std::string_view text) {
  bool any = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
    if (lf == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
    if (at == 0 || text[at - 1] != '\r') return false;
    any = true;
  }
  return any;
}

// Drops bytes[0, from) and the CR of every CR LF pair after it, in one pass
// in place. Expects allLineEndsCrlf of what follows from.
void dropPrefixAndCrs(std::string& bytes, size_t from) {
  char* base = bytes.data();
  const size_t n = bytes.size();
  size_t r = from;
  size_t w = 0;
  while (r < n) {
    const void* lf = std::memchr(base + r, '\n', n - r);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) - 1 : n;
    std::memmove(base + w, base + r, end - r);
    w += end - r;
    if (lf == nullptr) break;
    base[w++] = '\n';
    r = end + 2;
  }
  bytes.resize(w);
}

}  // namespace

Document New(std::string path) {
  Document doc;
  if (!path.empty()) {
    const auto slash = path.rfind('/');
    doc.Name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  doc.Path = std::move(path);
  return doc;
}

Result<std::string> absolutePath(std::string_view path) {
  if (path.empty()) return Fail("文件路径不能为空");

  std::string expanded;
  if (path == "~" || path.starts_with("~/")) {
    Result<std::string> home = HomeDirectory();
    if (!home) return home;
    expanded = path == "~" ? std::move(*home) : joinPath(*home, path.substr(2));
  } else {
    expanded = path;
  }

  std::string absolute;
  if (expanded.front() == '/') {
    absolute = cleanAbsolute(expanded);
  } else {
    Result<std::string> cwd = currentDir();
    if (!cwd) return cwd;
    absolute = cleanAbsolute(joinPath(*cwd, expanded));
  }
  return absolute;
}

Result<std::string> Resolve(std::string_view path) {
  Result<std::string> made_absolute = absolutePath(path);
  if (!made_absolute) return made_absolute;
  const std::string& absolute = *made_absolute;

  Result<std::string> real = realPath(absolute);
  if (real || !real.error().IsNotExist()) return real;

  struct stat st;
  if (::lstat(absolute.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return Fail("软链接目标不存在: " + absolute);
  }

  // A file still to be created, in a directory that must exist.
  const size_t slash = absolute.rfind('/');
  Result<std::string> parent = realPath(slash == 0 ? "/" : absolute.substr(0, slash));
  if (!parent) return parent;
  return joinPath(*parent, std::string_view(absolute).substr(slash + 1));
}

namespace {

// The checks of reading up to the reading itself, on name relative to dir:
// a regular file before and after opening, within kMaxDocumentBytes.
Result<OpenFile> openChecked(int dir, const char* name, bool follow_links,
                             const std::string& shown) {
  struct stat st;
  if (::fstatat(dir, name, &st, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(Error::Os(errno, "stat", shown));
  }
  if (S_ISLNK(st.st_mode)) return Fail(Error::Os(ELOOP, "open", shown));
  if (!S_ISREG(st.st_mode)) return Fail(std::string(kNotRegular));

  // Should a named pipe take the file's place after the check above, opening
  // it must still not block; regular files ignore O_NONBLOCK.
  UniqueFd fd(::openat(
      dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW)));
  if (!fd.valid()) return Fail(Error::Os(errno, "open", shown));
  if (::fstat(fd.get(), &st) != 0) return Fail(Error::Os(errno, "stat", shown));
  if (!S_ISREG(st.st_mode)) return Fail(std::string(kNotRegular));
  if (st.st_size > kMaxDocumentBytes) return Fail(tooLarge());
  return OpenFile{std::move(fd), infoOf(st)};
}

}  // namespace

Result<OpenFile> openRegular(const std::string& path) {
  return openChecked(AT_FDCWD, path.c_str(), true, path);
}

Result<OpenFile> openRegularIn(int dir, const std::string& name, const std::string& shown) {
  return openChecked(dir, name.c_str(), false, shown);
}

Result<std::string> readOpened(const OpenFile& file, const std::string& shown) {
  Result<std::string> bytes = readUpTo(file.Fd.get(), shown, static_cast<size_t>(file.Info.Size),
                                       static_cast<size_t>(kMaxDocumentBytes) + 1);
  if (!bytes) return bytes;
  if (bytes->size() > static_cast<size_t>(kMaxDocumentBytes)) {
    return Fail(std::string(kGrewPastLimit));
  }
  return bytes;
}

Result<FileBytes> readRegular(const std::string& path) {
  Result<OpenFile> file = openRegular(path);
  if (!file) return Fail(file.error());
  Result<std::string> bytes = readOpened(*file, path);
  if (!bytes) return Fail(bytes.error());
  return FileBytes{std::move(*bytes), file->Info};
}

Result<Document> decode(std::string path, FileBytes file, TakeRevision revision) {
  std::string& bytes = file.Bytes;
  if (!unicode::IsUtf8Text(bytes)) {
    return Fail(std::string(kNotUtf8));
  }

  Document doc = New(std::move(path));
  doc.Revision = revision == TakeRevision::kNow ? Hash(bytes) : std::string(kPending);
  doc.Size = file.Info.Size;
  doc.Modified = file.Info.Modified;
  doc.Loaded = file.Info;

  size_t start = 0;
  if (bytes.starts_with(kBom)) {
    doc.Encoding = "UTF-8 BOM";
    start = kBom.size();
  }
  if (allLineEndsCrlf(std::string_view(bytes).substr(start))) {
    doc.EOL = "CRLF";
    dropPrefixAndCrs(bytes, start);
  } else if (start != 0) {
    bytes.erase(0, start);
  }
  doc.Content = std::move(bytes);
  return doc;
}

PathParts SplitPath(const std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  const bool root = slash + 1 == resolved.size();
  return PathParts{.Dir = slash == 0 ? std::string("/") : resolved.substr(0, slash),
                   .Name = root ? std::string(".") : resolved.substr(slash + 1)};
}

Result<Document> Open(std::string_view path) {
  Result<std::string> resolved = Resolve(path);
  if (!resolved) return Fail(resolved.error());

  const PathParts parts = SplitPath(*resolved);
  Result<HeldDirectory> held = HeldDirectory::Open(parts.Dir);
  if (!held) return Fail(held.error());
  auto directory = std::make_shared<const HeldDirectory>(std::move(*held));

  Result<OpenFile> file = openRegularIn(directory->fd(), parts.Name, *resolved);
  if (!file) {
    if (!file.error().IsNotExist()) return Fail(file.error());
    Document doc = New(std::move(*resolved));
    doc.Directory = std::move(directory);
    return doc;
  }
  Result<std::string> bytes = readOpened(*file, *resolved);
  if (!bytes) return Fail(bytes.error());
  Result<Document> doc = decode(std::move(*resolved), FileBytes{std::move(*bytes), file->Info},
                                  TakeRevision::kLater);
  if (doc) doc->Directory = std::move(directory);
  return doc;
}

}  // namespace tarvo::document
