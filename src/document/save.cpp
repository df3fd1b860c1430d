#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "document/document.hpp"
#include "document/held_directory.hpp"
#include "document/internal.hpp"
#include "document/state_directory.hpp"
#include "document/temp_file.hpp"

namespace tarvo::document {

const Error ErrExternalChange("文件已被外部修改；请另存为或重新打开，避免覆盖其他程序的修改");
const Error ErrDestinationExists("目标已存在；请确认覆盖或选择其他文件名");
const Error ErrNoSafeCreate("此文件系统无法确保新建文件时不替换同名文件；未保存");

namespace {

bool expectsNoFile(std::string_view revision) {
  return revision.empty() || revision == kMissing;
}

constexpr size_t kSaveSteps = static_cast<size_t>(SaveStep::Replaced) + 1;

// The hooks a test sets between the steps; all empty in the program.
std::array<std::function<void()>, kSaveSteps>& hooks() {
  static std::array<std::function<void()>, kSaveSteps> set;
  return set;
}

void reach(SaveStep step) {
  if (const auto& hook = hooks()[static_cast<size_t>(step)]) hook();
}

// Where a save writes: the resolved path, and its directory and name.
struct Target {
  std::string Path;
  std::string Dir;
  std::string Name;
};

// What a link where the target's name was means: something is there that
// the document did not come from.
const Error& linkedAway(std::string_view revision) {
  return expectsNoFile(revision) ? ErrDestinationExists : ErrExternalChange;
}

// The document's path, resolved again. A document holds the path it was
// loaded from, already free of links; one that leads through a link now
// has been changed by someone else since, and following it could write
// another file.
Result<Target> locate(std::string_view path, std::string_view revision) {
  Result<std::string> absolute = absolutePath(path);
  if (!absolute) return Fail(absolute.error());
  Result<std::string> resolved = Resolve(path);
  if (!resolved) return Fail(resolved.error());
  if (*resolved != *absolute) {
    struct stat st;
    const bool name_linked = ::lstat(absolute->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    return Fail(name_linked ? linkedAway(revision) : ErrExternalChange);
  }
  PathParts parts = SplitPath(*resolved);
  return Target{
      .Path = std::move(*resolved), .Dir = std::move(parts.Dir), .Name = std::move(parts.Name)};
}

// What the first check found: the file the save replaces, if there is one.
struct FirstCheck {
  std::optional<FileInfo> Existing;
  std::string Loaded;  // its bytes, for the second check
  Attributes Kept;     // its ACL and extended attributes
  UniqueFd Writer;     // the write probe, on that very file, for a write in place
  mode_t Mode = 0600;  // the permission bits the result gets
};

// The target read with every check of loading and compared with the
// revision and with the file the document was loaded from; for a file that
// is there, the write probe, and what the temporary file is to be given,
// all taken from the file the check read.
Result<FirstCheck> firstCheck(const HeldDirectory& dir, const Target& target, const Document& doc) {
  const std::string_view revision = doc.Revision;
  FirstCheck first;
  Result<OpenFile> file = openRegularIn(dir.fd(), target.Name, target.Path);
  if (!file) {
    if (file.error().Errno() == ELOOP) return Fail(linkedAway(revision));
    if (!file.error().IsNotExist()) return Fail(file.error());
    if (!expectsNoFile(revision)) return Fail(ErrExternalChange);
    return first;
  }
  reach(SaveStep::FirstCheckOpened);
  Result<std::string> bytes = readOpened(*file, target.Path);
  if (!bytes) return Fail(bytes.error());
  if (expectsNoFile(revision)) return Fail(ErrDestinationExists);
  if (Hash(*bytes) != revision) return Fail(ErrExternalChange);
  const FileInfo& info = file->Info;
  if (doc.Loaded && !StandsInFor(info, *doc.Loaded)) return Fail(ErrExternalChange);

  if ((info.Mode & 0222) == 0) return Fail("文件为只读，请另存为");
  first.Writer = UniqueFd(::openat(dir.fd(), target.Name.c_str(),
                                   O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!first.Writer.valid()) {
    // The name no longer leads to the file just read.
    if (errno == ELOOP || errno == ENOENT || errno == EISDIR || errno == ENXIO) {
      return Fail(ErrExternalChange);
    }
    return Fail(Error::Os(errno, "open", target.Path));
  }
  struct stat probed;
  if (::fstat(first.Writer.get(), &probed) != 0) return Fail(Error::Os(errno, "stat", target.Path));
  if (probed.st_dev != info.Device || probed.st_ino != info.Inode) {
    return Fail(ErrExternalChange);
  }
  Result<Attributes> kept = readAttributes(file->Fd.get(), target.Path);
  if (!kept) return Fail(kept.error());

  first.Existing = info;
  first.Loaded = std::move(*bytes);
  first.Kept = std::move(*kept);
  first.Mode = info.Mode & 0777;
  return first;
}

// How the new text takes the target's place.
enum class Placing {
  Rename,   // the temporary file, made the target's equal, is renamed over it
  InPlace,  // written where the file is, with the temporary file a private copy
};

// The temporary file: beside the target, or where the directory takes no
// new file of the user's but the file itself may be written, in the user's
// own state directory. Its name goes on every way out.
class Copies {
 public:
  explicit Copies(const HeldDirectory& dir) : beside_(dir) {}

  TempFile& beside() { return beside_; }
  TempFile& file() { return elsewhere_ ? *elsewhere_ : beside_; }
  const HeldDirectory& dir() const { return state_ ? *state_ : beside_.dir(); }

  Result<void> CreateElsewhere(HeldDirectory state) {
    state_.emplace(std::move(state));
    elsewhere_.emplace(*state_);
    return elsewhere_->Create();
  }

 private:
  TempFile beside_;
  std::optional<HeldDirectory> state_;  // outlives elsewhere_, which names a file in it
  std::optional<TempFile> elsewhere_;
};

// Whether err is the system saying that this user may not: a directory
// that takes no file of theirs, an owner they cannot give away.
bool notPermitted(const Error& err) {
  return err.Errno() == EACCES || err.Errno() == EPERM;
}

// The whole new text, durably, in a file for the user's eyes only, whatever
// ACL the directory's default would give it.
Result<void> writePrivateCopy(TempFile& temp, std::string_view bytes) {
  if (Result<void> acl = setAccessAcl(temp.fd(), temp.shown(), std::nullopt); !acl) return acl;
  if (::fchmod(temp.fd(), 0600) != 0) return Fail(Error::Os(errno, "chmod", temp.shown()));
  if (Result<void> written = WriteAll(temp.fd(), temp.shown(), bytes); !written) return written;
  if (::fsync(temp.fd()) != 0) return Fail(Error::Os(errno, "fsync", temp.shown()));
  if (temp.Close() != 0) return Fail(Error::Os(errno, "close", temp.shown()));
  return {};
}

// Gives the temporary file the target's owner, ACL and permission bits, in
// an order in which nobody may read it who may not read the result: it is
// made for its owner only, and the ACL that the directory's default may
// have put on it is replaced before the mode could let its entries count.
// Then the bytes, the attributes a write would take away, and the flush.
// Another user's file that this one may write (a shared group directory)
// cannot be given its owner back by a rename: it is written in place, and
// the temporary file stays this user's own copy.
Result<Placing> writeTemporary(TempFile& temp, const FirstCheck& first, std::string_view bytes) {
  if (first.Existing) {
    if (Result<void> owned = preserveOwner(temp.fd(), temp.shown(), *first.Existing); !owned) {
      if (!notPermitted(owned.error())) return Fail(owned.error());
      if (Result<void> copied = writePrivateCopy(temp, bytes); !copied) {
        return Fail(copied.error());
      }
      return Placing::InPlace;
    }
    if (Result<void> acl = setAccessAcl(temp.fd(), temp.shown(), first.Kept.AccessAcl); !acl) {
      return Fail(acl.error());
    }
  }
  if (::fchmod(temp.fd(), first.Mode) != 0) return Fail(Error::Os(errno, "chmod", temp.shown()));
  if (Result<void> written = WriteAll(temp.fd(), temp.shown(), bytes); !written) {
    return Fail(written.error());
  }
  if (Result<void> kept = setAttributes(temp.fd(), temp.shown(), first.Kept.Others); !kept) {
    return Fail(kept.error());
  }
  if (::fsync(temp.fd()) != 0) return Fail(Error::Os(errno, "fsync", temp.shown()));
  if (temp.Close() != 0) return Fail(Error::Os(errno, "close", temp.shown()));
  return Placing::Rename;
}

// The temporary file made and written. A file the user may write in a
// directory that takes no new file of theirs is written in place, with
// the copy in the state directory; without a private one there the save
// fails, saying both why.
Result<Placing> writeCopy(Copies& copies, const FirstCheck& first, std::string_view bytes) {
  Result<void> made = copies.beside().Create();
  if (made) return writeTemporary(copies.beside(), first, bytes);
  if (!first.Existing || !notPermitted(made.error())) return Fail(made.error());
  Result<HeldDirectory> state = StateDirectory();
  if (!state) return Fail(made.error().Message() + "; " + state.error().Message());
  if (Result<void> elsewhere = copies.CreateElsewhere(std::move(*state)); !elsewhere) {
    return Fail(elsewhere.error());
  }
  if (Result<void> copied = writePrivateCopy(copies.file(), bytes); !copied) {
    return Fail(copied.error());
  }
  return Placing::InPlace;
}

// Whether the open file still holds exactly the bytes expected. Comparing
// with the first reading costs a fraction of hashing again, and equal bytes
// are what an equal digest stands for.
Result<bool> holdsExactly(int fd, const std::string& path, std::string_view expected) {
  constexpr size_t kChunk = size_t{1} << 17;
  const std::unique_ptr<char[]> chunk(new char[kChunk]);
  size_t at = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::Os(errno, "read", path));
    }
    if (n == 0) return at == expected.size();
    const auto got = static_cast<size_t>(n);
    if (got > expected.size() - at || std::memcmp(chunk.get(), expected.data() + at, got) != 0) {
      return false;
    }
    at += got;
  }
}

// Just before replacing: the path still leads to the directory held, and
// the target is as the first check found it — the same file, or, should
// another program have written the same bytes back as a new file, one that
// has all the save took from the old one, so nothing is copied from a file
// other than the one replaced. How many names the target has.
Result<nlink_t> secondCheck(const HeldDirectory& dir, const Target& target,
                            const FirstCheck& first) {
  if (!dir.StillAt(target.Dir)) return Fail(ErrExternalChange);
  Result<OpenFile> file = openRegularIn(dir.fd(), target.Name, target.Path);
  if (!first.Existing) {
    if (!file && file.error().IsNotExist()) return 0;
    return Fail(ErrDestinationExists);
  }
  if (!file) return Fail(ErrExternalChange);
  const Result<bool> same = holdsExactly(file->Fd.get(), target.Path, first.Loaded);
  if (!same || !*same) return Fail(ErrExternalChange);
  const FileInfo& now = file->Info;
  const FileInfo& was = *first.Existing;
  if (!StandsInFor(now, was)) return Fail(ErrExternalChange);
  if (!SameFile(now, was)) {
    const Result<Attributes> kept = readAttributes(file->Fd.get(), target.Path);
    if (!kept || *kept != first.Kept) return Fail(ErrExternalChange);
  }
  return now.Links;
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

// Replaces the text of the open file at fd where it is, so that all its
// names show it. If that fails part way the old bytes go back the same way,
// best effort, and the first failure is returned.
Result<void> overwriteInPlace(int fd, const std::string& path, std::string_view bytes,
                              std::string_view old, std::span<const Attribute> attributes) {
  Result<void> written = writeFromStart(fd, path, bytes, attributes);
  if (!written) (void)writeFromStart(fd, path, old, attributes);
  return written;
}

// Renames the temporary file to the target's name in one step. Where there
// was no file, one that appeared after the second check is not replaced:
// the kernel refuses, or where the file system cannot, a second name made
// with link, which never replaces one; the temporary name then goes.
Result<void> renameOver(const HeldDirectory& dir, TempFile& temp, const Target& target,
                        bool existed) {
  const char* from = temp.name().c_str();
  const char* to = target.Name.c_str();
  const auto failed = [&](const char* op) {
    return Fail(Error::Os(errno, op, temp.shown() + " " + target.Path));
  };
  if (existed) {
    if (::renameat(dir.fd(), from, dir.fd(), to) != 0) return failed("rename");
    temp.Renamed();
    return {};
  }
  if (::renameat2(dir.fd(), from, dir.fd(), to, RENAME_NOREPLACE) == 0) {
    temp.Renamed();
    return {};
  }
  if (errno == EEXIST) return Fail(ErrDestinationExists);
  if (errno != EINVAL && errno != ENOSYS) return failed("rename");
  if (::linkat(dir.fd(), from, dir.fd(), to, 0) != 0) {
    if (errno == EEXIST) return Fail(ErrDestinationExists);
    // A file system without hard links either (EPERM is FAT's answer).
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL ||
        errno == EMLINK) {
      return Fail(ErrNoSafeCreate);
    }
    return failed("link");
  }
  temp.Remove();
  return {};
}

// A file with other names is written over where it is, through the probe
// opened on the checked file, so that every name shows the new text; so is
// one a rename could not keep as it is. The copy holds the whole text,
// durably, until that is done. Any other file is replaced by the rename in
// one step.
Result<void> replaceTarget(const HeldDirectory& dir, const Target& target, FirstCheck& first,
                           Copies& copies, Placing placing, std::string_view bytes, nlink_t links) {
  if (first.Existing && (links > 1 || placing == Placing::InPlace)) {
    copies.dir().Sync();
    return overwriteInPlace(first.Writer.get(), target.Path, bytes, first.Loaded,
                            first.Kept.Others);
  }
  if (Result<void> placed = renameOver(dir, copies.beside(), target, first.Existing.has_value());
      !placed) {
    return placed;
  }
  dir.Sync();
  return {};
}

// The file as it is now, loaded as Open loads it, from the directory held.
// Written, but not to be read back: the document of the bytes written,
// with why in *unread, so that the next save compares with them.
Result<Document> loadSaved(const std::shared_ptr<const HeldDirectory>& dir, const Target& target,
                           std::string written, std::optional<Error>* unread) {
  const auto held = [&](Document doc) -> Result<Document> {
    doc.Directory = dir;
    return doc;
  };
  const auto unreadable = [&](const Error& why) -> Result<Document> {
    if (why.IsNotExist()) return held(New(target.Path));
    // Written, but the name has been made to lead elsewhere since.
    if (why.Errno() == ELOOP) return Fail(ErrExternalChange);
    const auto size = static_cast<int64_t>(written.size());
    Result<Document> doc =
        decode(target.Path, FileBytes{std::move(written), FileInfo{.Size = size}});
    if (!doc) return doc;
    // Which file it is now is not known: the next save goes by the bytes.
    doc->Loaded.reset();
    if (unread != nullptr) *unread = why;
    return held(std::move(*doc));
  };
  Result<OpenFile> file = openRegularIn(dir->fd(), target.Name, target.Path);
  if (!file) return unreadable(file.error());
  Result<std::string> bytes = readOpened(*file, target.Path);
  if (!bytes) return unreadable(bytes.error());
  std::string().swap(written);
  Result<Document> doc = decode(target.Path, FileBytes{std::move(*bytes), file->Info});
  return doc ? held(std::move(*doc)) : doc;
}

}  // namespace

void setSaveHook(SaveStep step, std::function<void()> hook) {
  hooks()[static_cast<size_t>(step)] = std::move(hook);
}

Result<Document> Save(Document doc, std::optional<Error>* unread) {
  Result<Target> target = locate(doc.Path, doc.Revision);
  if (!target) return Fail(target.error());
  Result<std::string> bytes = encodeForSave(doc);
  if (!bytes) return Fail(bytes.error());
  reach(SaveStep::Resolved);

  // Every later step goes through this one directory, never the path again.
  Result<HeldDirectory> opened = HeldDirectory::Open(target->Dir);
  if (!opened) return Fail(PathChanged(opened.error()) ? ErrExternalChange : opened.error());
  const auto dir = std::make_shared<const HeldDirectory>(std::move(*opened));

  Result<FirstCheck> first = firstCheck(*dir, *target, doc);
  if (!first) return Fail(first.error());

  Copies copies(*dir);
  const Result<Placing> placing = writeCopy(copies, *first, *bytes);
  if (!placing) return Fail(placing.error());
  reach(SaveStep::Written);

  const Result<nlink_t> links = secondCheck(*dir, *target, *first);
  if (!links) return Fail(links.error());
  reach(SaveStep::Checked);

  if (Result<void> replaced =
          replaceTarget(*dir, *target, *first, copies, *placing, *bytes, *links);
      !replaced) {
    return Fail(replaced.error());
  }
  reach(SaveStep::Replaced);
  std::string().swap(first->Loaded);
  return loadSaved(dir, *target, std::move(*bytes), unread);
}

}  // namespace tarvo::document
