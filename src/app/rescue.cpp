#include "app/rescue.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "document/file_io.hpp"
#include "term/frame/printable.hpp"
#include "term/tty/tty_signals.hpp"
#include "term/tty/tty_write.hpp"
#include "unicode/ascii.hpp"

namespace tarvo::app {

namespace {

constexpr std::string_view kSuffix = ".tarvo-rescue";
constexpr std::string_view kUntitled = "Untitled.txt";
constexpr std::string_view kWrittenTo = "tarvo: unsaved changes written to ";
constexpr std::string_view kNotWritten = "tarvo: unsaved changes could not be written";
constexpr int kTries = 1000;
// The longest file name common file systems take, and room for ".999".
constexpr size_t kNameMax = 255;
constexpr size_t kNumberRoom = 4;

// What follows the rescue name on the given attempt: nothing on the first,
// then ".1", ".2", ... Written to out (room for kNumberRoom); returns its
// length. Async-signal-safe.
size_t AttemptSuffix(int attempt, char* out) {
  static_assert(kTries - 1 <= 999, "kNumberRoom holds the last attempt's suffix");
  if (attempt == 0) return 0;
  out[0] = '.';
  return static_cast<size_t>(std::to_chars(out + 1, out + kNumberRoom, attempt).ptr - out);
}

// A long name is cut (at a character boundary) rather than making the
// rescue fail with "file name too long".
std::string FittingName(std::string_view name) {
  const size_t room = kNameMax - kSuffix.size() - kNumberRoom;
  if (name.size() <= room) return std::string(name);
  size_t cut = room;
  while (cut > 0 && !unicode::IsUtf8Lead(name[cut])) --cut;
  return std::string(name.substr(0, cut));
}

// A rescue's directory and its first name there.
struct Place {
  std::string dir;
  std::string stem;  // dir/NAME.tarvo-rescue
};

Place PlaceIn(std::string dir, const document::Document& doc) {
  const std::string_view name = doc.Name.empty() ? kUntitled : std::string_view(doc.Name);
  std::string stem = (dir == "/" ? "" : dir) + "/" + FittingName(name) + std::string(kSuffix);
  return Place{std::move(dir), std::move(stem)};
}

// The document's own directory; none for an untitled one.
std::optional<Place> PlaceBeside(const document::Document& doc) {
  if (doc.Path.empty()) return std::nullopt;
  const size_t slash = doc.Path.rfind('/');
  return PlaceIn(slash == std::string::npos ? "."
                 : slash == 0               ? "/"
                                            : doc.Path.substr(0, slash),
                 doc);
}

Result<Place> PlaceAtHome(const document::Document& doc) {
  Result<std::string> home = document::HomeDirectory();
  if (!home) return Fail(home.error());
  std::string dir = std::move(*home);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return PlaceIn(std::move(dir), doc);
}

Result<void> Fill(int fd, const std::string& path, std::string_view bytes) {
  // Exactly 0600, whatever the umask: the text may be private.
  if (::fchmod(fd, 0600) != 0) return Fail(Error::Os(errno, "chmod", path));
  if (Result<void> written = document::WriteAll(fd, path, bytes); !written) return written;
  if (::fsync(fd) != 0) return Fail(Error::Os(errno, "fsync", path));
  return {};
}

// Creates the first free rescue name of place and writes bytes to it.
Result<std::string> WriteIn(const Place& place, std::string_view bytes) {
  Result<document::NewFile> made = document::CreateNew(
      [&](int n) {
        char suffix[kNumberRoom];
        return place.stem + std::string(suffix, AttemptSuffix(n, suffix));
      },
      kTries);
  if (!made) return Fail(made.error());
  Result<void> filled = Fill(made->Fd.get(), made->Path, bytes);
  if (made->Fd.Close() != 0 && filled) filled = Fail(Error::Os(errno, "close", made->Path));
  if (!filled) {
    // Made by this call, so removing it loses nothing.
    ::unlink(made->Path.c_str());
    return Fail(filled.error());
  }
  document::SyncDirectory(place.dir);
  return std::move(made->Path);
}

// --- the crash rescue ---

constexpr size_t kPathRoom = PATH_MAX;
// The notice up to the attempt's suffix: escapes take at most 4 bytes a byte.
constexpr size_t kShownRoom = kWrittenTo.size() + 4 * kPathRoom;

struct CrashPlace {
  char dir[kPathRoom];
  char stem[kPathRoom];
  size_t stem_len;
  char shown[kShownRoom];  // Printable(kWrittenTo + stem)
  size_t shown_len;
};

struct CrashPlan {
  CrashPlace places[2];
  int count = 0;
  char mark[8];  // what the labels put before the text
  size_t mark_len = 0;
  char line_break[4];  // what each LF becomes
  size_t line_break_len = 0;
};

// Two plans: a new one is made beside the published one and then swapped
// in, so a crash never reads a plan half made.
CrashPlan g_plans[2];
std::atomic<const CrashPlan*> g_plan{nullptr};
std::atomic<const text::Buffer*> g_buffer{nullptr};
std::atomic<bool> g_unsaved{false};

bool CopyTo(char* out, size_t room, std::string_view text, size_t* length = nullptr) {
  if (text.size() >= room) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  if (length) *length = text.size();
  return true;
}

void Prepare(CrashPlan& plan, const document::Document& doc) {
  plan.count = 0;
  // The labels' bytes as Encode itself writes them.
  const std::string mark = document::Encode("", doc);
  const std::string line = document::Encode("\n", doc);
  if (!line.starts_with(mark) || !CopyTo(plan.mark, sizeof plan.mark, mark, &plan.mark_len) ||
      !CopyTo(plan.line_break, sizeof plan.line_break, std::string_view(line).substr(mark.size()),
              &plan.line_break_len)) {
    return;
  }
  std::optional<Place> places[2] = {PlaceBeside(doc), std::nullopt};
  if (Result<Place> home = PlaceAtHome(doc)) places[1] = std::move(*home);
  for (const std::optional<Place>& place : places) {
    if (!place) continue;
    CrashPlace& out = plan.places[plan.count];
    const std::string shown = term::Printable(std::string(kWrittenTo) + place->stem);
    if (place->stem.size() + kNumberRoom >= kPathRoom || !CopyTo(out.dir, kPathRoom, place->dir) ||
        !CopyTo(out.stem, kPathRoom, place->stem, &out.stem_len) ||
        !CopyTo(out.shown, kShownRoom, shown, &out.shown_len)) {
      continue;
    }
    ++plan.count;
  }
}

// Gathers small pieces into whole writes.
class CrashWriter {
 public:
  explicit CrashWriter(int fd) : fd_(fd) {}
  bool Put(std::string_view bytes) {
    if (bytes.size() > sizeof buf_ - used_ && !Flush()) return false;
    if (bytes.size() > sizeof buf_) return document::WriteFully(fd_, bytes);
    std::memcpy(buf_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  bool Flush() {
    const bool written = document::WriteFully(fd_, std::string_view(buf_, used_));
    used_ = 0;
    return written;
  }

 private:
  int fd_;
  char buf_[4096];
  size_t used_ = 0;
};

// The text encoded as Encode would, chunk by chunk.
bool WriteText(int fd, const text::Buffer& buffer, const CrashPlan& plan) {
  CrashWriter out(fd);
  const std::string_view line_break(plan.line_break, plan.line_break_len);
  if (!out.Put(std::string_view(plan.mark, plan.mark_len))) return false;
  const bool walked = buffer.ForEachUtf8Chunk([&](std::string_view chunk) {
    if (line_break == "\n") return out.Put(chunk);
    for (size_t lf; (lf = chunk.find('\n')) != std::string_view::npos;) {
      if (!out.Put(chunk.substr(0, lf)) || !out.Put(line_break)) return false;
      chunk.remove_prefix(lf + 1);
    }
    return out.Put(chunk);
  });
  return walked && out.Flush();
}

void SayOnCrash(std::string_view a, std::string_view b) {
  char line[kShownRoom + kNumberRoom + 1];
  size_t n = 0;
  for (std::string_view part : {a, b, std::string_view("\n")}) {
    std::memcpy(line + n, part.data(), part.size());
    n += part.size();
  }
  term::WriteWithin(STDERR_FILENO, std::string_view(line, n), term::kLeavingWaitMs);
}

// Tries the names of place as WriteIn does; true once the text is there.
bool RescueInto(const CrashPlace& place, const text::Buffer& buffer, const CrashPlan& plan) {
  char path[kPathRoom];
  std::memcpy(path, place.stem, place.stem_len);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    char suffix[kNumberRoom];
    const size_t suffix_len = AttemptSuffix(attempt, suffix);
    std::memcpy(path + place.stem_len, suffix, suffix_len);
    path[place.stem_len + suffix_len] = '\0';
    const int fd = document::OpenNew(path);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool filled = ::fchmod(fd, 0600) == 0 && WriteText(fd, buffer, plan) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !filled) {
      ::unlink(path);
      return false;
    }
    document::SyncDirectory(place.dir);
    SayOnCrash(std::string_view(place.shown, place.shown_len),
               std::string_view(suffix, suffix_len));
    return true;
  }
  return false;
}

}  // namespace

Result<std::string> WriteRescue(const text::Buffer& buffer) {
  const document::Document& doc = buffer.Doc;
  // No size limit: a rescue keeps whatever the buffer holds.
  const std::string bytes = document::Encode(buffer.Text(), doc);

  std::optional<Error> beside_failed;
  if (std::optional<Place> beside = PlaceBeside(doc)) {
    Result<std::string> written = WriteIn(*beside, bytes);
    if (written) return written;
    beside_failed = written.error();
  }
  Result<Place> home = PlaceAtHome(doc);
  if (!home) return Fail(beside_failed.value_or(home.error()));
  return WriteIn(*home, bytes);
}

std::string RescueNotice(const Result<std::string>& written) {
  if (!written) {
    return term::Printable(std::string(kNotWritten) + ": " + written.error().Message());
  }
  return term::Printable(std::string(kWrittenTo) + *written);
}

CrashRescue::CrashRescue(const text::Buffer& buffer) : buffer_(buffer) {
  g_plan = nullptr;
  g_buffer = &buffer_;
  Settled();
  term::tty_signals::SetCrashHook(RescueOnCrash);
}

CrashRescue::~CrashRescue() {
  term::tty_signals::SetCrashHook(nullptr);
  g_buffer = nullptr;
  g_plan = nullptr;
  g_unsaved = false;
}

void CrashRescue::Changing() {
  g_unsaved = true;
}

void CrashRescue::Settled() {
  const document::Document& doc = buffer_.Doc;
  const bool same = g_plan.load() != nullptr && doc.Path == prepared_.Path &&
                    doc.Name == prepared_.Name && doc.Encoding == prepared_.Encoding &&
                    doc.EOL == prepared_.EOL;
  if (!same) {
    CrashPlan& next = g_plan.load() == &g_plans[0] ? g_plans[1] : g_plans[0];
    Prepare(next, doc);
    g_plan = &next;
    prepared_.Path = doc.Path;
    prepared_.Name = doc.Name;
    prepared_.Encoding = doc.Encoding;
    prepared_.EOL = doc.EOL;
  }
  g_unsaved = buffer_.Dirty();
}

void RescueOnCrash() {
  const text::Buffer* buffer = g_buffer.load();
  const CrashPlan* plan = g_plan.load();
  if (buffer == nullptr || plan == nullptr || !g_unsaved.load()) return;
  const int saved_errno = errno;
  bool rescued = false;
  for (int i = 0; i < plan->count && !rescued; ++i) {
    rescued = RescueInto(plan->places[i], *buffer, *plan);
  }
  if (!rescued) SayOnCrash(kNotWritten, "");
  errno = saved_errno;
}

}  // namespace tarvo::app
