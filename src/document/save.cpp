#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "base/hex.hpp"
#include "base/units.hpp"
#include "document/document.hpp"
#include "document/internal.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::document {

const Error ErrExternalChange("文件已被外部修改；请另存为或重新打开，避免覆盖其他程序的修改");
const Error ErrDestinationExists("目标已存在；请确认覆盖或选择其他文件名");

namespace {

constexpr std::string_view kTempPrefix = ".tarvo-save-";
constexpr int kTempTries = 64;

std::function<void()>& beforeSecondCheck() {
  static std::function<void()> hook;
  return hook;
}

bool expectsNoFile(std::string_view revision) {
  return revision.empty() || revision == kMissing;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomSuffix() {
  uint64_t value = 0;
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

// The temporary file of one save: its name leaves the directory on every way
// out unless the rename took it.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> Create(const std::string& dir) {
    const std::string stem = (dir == "/" ? "" : dir) + "/" + std::string(kTempPrefix);
    Result<NewFile> made = CreateNew([&](int) { return stem + randomSuffix(); }, kTempTries);
    if (!made) return Fail(made.error());
    fd_ = std::move(made->Fd);
    path_ = std::move(made->Path);
    return {};
  }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  int Close() { return fd_.Close(); }
  // After the rename the name belongs to the target.
  void Renamed() { path_.clear(); }

 private:
  UniqueFd fd_;
  std::string path_;
};

size_t encodedSize(std::string_view content, bool crlf, bool bom) {
  const size_t lfs =
      crlf ? static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) : 0;
  return content.size() + lfs + (bom ? kBom.size() : 0);
}

// Consumes content so that a plain LF document is written from its own
// buffer, and a CRLF one holds at most the old and the new copy briefly.
std::string encode(std::string content, bool crlf, bool bom, size_t size) {
  if (!crlf) {
    if (bom) content.insert(0, kBom);
    return content;
  }
  std::string out;
  out.resize_and_overwrite(size, [&](char* p, size_t) {
    char* w = p;
    if (bom) {
      std::memcpy(w, kBom.data(), kBom.size());
      w += kBom.size();
    }
    const char* r = content.data();
    const char* const end = r + content.size();
    while (r < end) {
      const char* lf = static_cast<const char*>(std::memchr(r, '\n', static_cast<size_t>(end - r)));
      const char* stop = lf ? lf : end;
      std::memcpy(w, r, static_cast<size_t>(stop - r));
      w += stop - r;
      if (lf == nullptr) break;
      *w++ = '\r';
      *w++ = '\n';
      r = lf + 1;
    }
    return static_cast<size_t>(w - p);
  });
  return out;
}

}  // namespace

std::string Encode(std::string content, const Document& labels) {
  const bool crlf = labels.EOL == "CRLF";
  const bool bom = labels.Encoding == "UTF-8 BOM";
  const size_t size = encodedSize(content, crlf, bom);
  return encode(std::move(content), crlf, bom, size);
}

namespace {

// The file's information if path, under read's checks, still holds exactly
// the bytes expected; nothing if it holds others. Comparing with the first
// reading costs a fraction of hashing again, and equal bytes are what an
// equal digest stands for.
Result<std::optional<FileInfo>> holdsExactly(const std::string& path, std::string_view expected) {
  Result<OpenFile> file = openRegular(path);
  if (!file) return Fail(file.error());
  constexpr size_t kChunk = size_t{1} << 17;
  const std::unique_ptr<char[]> chunk(new char[kChunk]);
  size_t at = 0;
  for (;;) {
    const ssize_t n = ::read(file->Fd.get(), chunk.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::Os(errno, "read", path));
    }
    if (n == 0) {
      if (at != expected.size()) return std::nullopt;
      return file->Info;
    }
    const auto got = static_cast<size_t>(n);
    if (got > expected.size() - at || std::memcmp(chunk.get(), expected.data() + at, got) != 0) {
      return std::nullopt;
    }
    at += got;
  }
}

// Puts bytes in the open file at fd from its first byte on, cuts it to their
// length and flushes it, with the attributes a write takes away (a file
// capability) given back.
Result<void> writeFromStart(int fd, const std::string& path, std::string_view bytes,
                            std::span<const Attribute> attributes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return Fail(Error::Os(errno, "lseek", path));
  if (Result<void> written = WriteAll(fd, path, bytes); !written) return written;
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    return Fail(Error::Os(errno, "truncate", path));
  }
  if (Result<void> kept = setAttributes(fd, path, attributes); !kept) return kept;
  if (::fsync(fd) != 0) return Fail(Error::Os(errno, "fsync", path));
  return {};
}

// Replaces the text of the file at path where it is, so that all its names
// show it. If that fails part way the old bytes go back the same way, best
// effort, and the first failure is returned.
Result<void> overwriteInPlace(const std::string& path, std::string_view bytes, std::string_view old,
                              std::span<const Attribute> attributes) {
  const UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.valid()) return Fail(Error::Os(errno, "open", path));
  Result<void> written = writeFromStart(fd.get(), path, bytes, attributes);
  if (!written) (void)writeFromStart(fd.get(), path, old, attributes);
  // Closing cannot lose what fsync has made durable; its result is not news.
  return written;
}

}  // namespace

void setBeforeSecondCheck(std::function<void()> hook) {
  beforeSecondCheck() = std::move(hook);
}

Result<Document> Save(Document doc) {
  Result<std::string> resolved = Resolve(doc.Path);
  if (!resolved) return Fail(resolved.error());
  const std::string& target = *resolved;

  if (!unicode::IsValidUtf8(doc.Content) || unicode::HasNul(doc.Content)) {
    return Fail("内容不是 UTF-8 文本");
  }
  const bool crlf = doc.EOL == "CRLF";
  const bool bom = doc.Encoding == "UTF-8 BOM";
  const size_t size = encodedSize(doc.Content, crlf, bom);
  if (size > static_cast<size_t>(kMaxDocumentBytes)) return Fail("保存内容超过 8 MiB 上限");
  std::string bytes = encode(std::move(doc.Content), crlf, bom, size);

  // First check. Its bytes are kept for the second one.
  std::optional<FileInfo> existing;
  std::string loaded;
  if (Result<FileBytes> first = read(target)) {
    if (expectsNoFile(doc.Revision)) return Fail(ErrDestinationExists);
    if (Hash(first->Bytes) != doc.Revision) return Fail(ErrExternalChange);
    existing = first->Info;
    loaded = std::move(first->Bytes);
  } else if (!first.error().IsNotExist()) {
    return Fail(first.error());
  } else if (!expectsNoFile(doc.Revision)) {
    return Fail(ErrExternalChange);
  }

  mode_t mode = 0600;
  Attributes attributes;
  if (existing) {
    if ((existing->Mode & 0222) == 0) return Fail("文件为只读，请另存为");
    UniqueFd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe.valid()) return Fail(Error::Os(errno, "open", target));
    mode = existing->Mode & 0777;
    Result<Attributes> found = readAttributes(target);
    if (!found) return Fail(found.error());
    attributes = std::move(*found);
  }

  const std::string dir = directoryOf(target);
  TempFile temp;
  if (Result<void> made = temp.Create(dir); !made) return Fail(made.error());
  if (existing) {
    if (Result<void> owned = preserveOwner(temp.fd(), temp.path(), *existing); !owned) {
      return Fail(owned.error());
    }
  }
  if (::fchmod(temp.fd(), mode) != 0) return Fail(Error::Os(errno, "chmod", temp.path()));
  // With an ACL the group bits just set are its mask; the ACL itself, right
  // after them, gives the owning group and the named entries back exactly
  // their own rights, before any byte could be read or written through them.
  if (existing) {
    if (Result<void> acl = setAccessAcl(temp.fd(), temp.path(), attributes.AccessAcl); !acl) {
      return Fail(acl.error());
    }
  }
  if (Result<void> written = WriteAll(temp.fd(), temp.path(), bytes); !written) {
    return Fail(written.error());
  }
  // After the write, which would take a file capability away again.
  if (Result<void> kept = setAttributes(temp.fd(), temp.path(), attributes.Others); !kept) {
    return Fail(kept.error());
  }
  if (::fsync(temp.fd()) != 0) return Fail(Error::Os(errno, "fsync", temp.path()));
  if (temp.Close() != 0) return Fail(Error::Os(errno, "close", temp.path()));

  if (beforeSecondCheck()) beforeSecondCheck()();

  // Second check, as late as possible before the target is replaced.
  Result<std::optional<FileInfo>> same = holdsExactly(target, loaded);
  if (existing) {
    if (!same || !*same) return Fail(ErrExternalChange);
  } else if (same || !same.error().IsNotExist()) {
    return Fail(ErrDestinationExists);
  }

  // A file with other names is written over where it is, so that every name
  // shows the new text; the complete text stays in the temporary file until
  // that is done. Any other file is replaced by the rename in one step.
  if (existing && (*same)->Links > 1) {
    if (Result<void> written = overwriteInPlace(target, bytes, loaded, attributes.Others);
        !written) {
      return Fail(written.error());
    }
  } else {
    if (::rename(temp.path().c_str(), target.c_str()) != 0) {
      return Fail(Error::Os(errno, "rename", temp.path() + " " + target));
    }
    temp.Renamed();
    SyncDirectory(dir);
  }
  std::string().swap(bytes);
  std::string().swap(loaded);
  return Open(target);
}

}  // namespace tarvo::document
