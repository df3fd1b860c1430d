#include "editor/rescue.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "document/file_io.hpp"

namespace tarvo::editor {

namespace {

constexpr std::string_view kSuffix = ".tarvo-rescue";
constexpr std::string_view kUntitled = "Untitled.txt";
constexpr int kTries = 1000;
// The longest file name common file systems take, and room for ".999".
constexpr size_t kNameMax = 255;
constexpr size_t kNumberRoom = 4;

// A long name is cut (at a character boundary) rather than making the
// rescue fail with "file name too long".
std::string FittingName(std::string_view name) {
  const size_t room = kNameMax - kSuffix.size() - kNumberRoom;
  if (name.size() <= room) return std::string(name);
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

Result<void> Fill(int fd, const std::string& path, std::string_view bytes) {
  // Exactly 0600, whatever the umask: the text may be private.
  if (::fchmod(fd, 0600) != 0) return Fail(Error::Os(errno, "chmod", path));
  if (Result<void> written = document::WriteAll(fd, path, bytes); !written) return written;
  if (::fsync(fd) != 0) return Fail(Error::Os(errno, "fsync", path));
  return {};
}

// Creates the first free rescue name for name in dir and writes bytes to it.
Result<std::string> WriteIn(const std::string& dir, std::string_view name, std::string_view bytes) {
  const std::string stem = (dir == "/" ? "" : dir) + "/" + FittingName(name) + std::string(kSuffix);
  Result<document::NewFile> made = document::CreateNew(
      [&](int n) { return n == 0 ? stem : stem + "." + std::to_string(n); }, kTries);
  if (!made) return Fail(made.error());
  Result<void> filled = Fill(made->Fd.get(), made->Path, bytes);
  if (made->Fd.Close() != 0 && filled) filled = Fail(Error::Os(errno, "close", made->Path));
  if (!filled) {
    // Made by this call, so removing it loses nothing.
    ::unlink(made->Path.c_str());
    return Fail(filled.error());
  }
  document::SyncDirectory(dir);
  return std::move(made->Path);
}

}  // namespace

Result<std::string> WriteRescue(const text::Buffer& buffer) {
  const document::Document& doc = buffer.Doc;
  // No size limit: a rescue keeps whatever the buffer holds.
  const std::string bytes = document::Encode(buffer.Text(), doc);
  const std::string_view name = doc.Name.empty() ? kUntitled : std::string_view(doc.Name);

  std::optional<Error> beside;
  if (!doc.Path.empty()) {
    const size_t slash = doc.Path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : doc.Path.substr(0, slash);
    Result<std::string> written = WriteIn(dir, name, bytes);
    if (written) return written;
    beside = written.error();
  }
  Result<std::string> home = document::HomeDirectory();
  if (!home) return Fail(beside.value_or(home.error()));
  std::string dir = std::move(*home);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return WriteIn(dir, name, bytes);
}

}  // namespace tarvo::editor
