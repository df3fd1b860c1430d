#include "app/rescue.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

#include "document/file_io.hpp"
#include "document/held_directory.hpp"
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

// --- the places, prepared with allocations and written to without ---

constexpr size_t kPathRoom = PATH_MAX;
// The notice up to the attempt's suffix: escapes take at most 4 bytes a byte.
constexpr size_t kShownRoom = kWrittenTo.size() + 4 * kPathRoom;

// A directory to rescue into and the first name there.
struct CrashPlace {
  // The document's directory, held since it was loaded; null for the home
  // directory, which is opened by its path.
  const document::HeldDirectory* held;
  char dir[kPathRoom];
  char path[kPathRoom];  // dir/NAME.tarvo-rescue
  size_t path_len;
  size_t name_at;          // where NAME starts in path
  char shown[kShownRoom];  // Printable(kWrittenTo + path)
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

bool CopyTo(char* out, size_t room, std::string_view text, size_t* length = nullptr) {
  if (text.size() >= room) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  if (length) *length = text.size();
  return true;
}

bool AddPlace(CrashPlan& plan, const document::HeldDirectory* held, std::string dir,
              const document::Document& doc) {
  const std::string_view name = doc.Name.empty() ? kUntitled : std::string_view(doc.Name);
  const std::string stem = (dir == "/" ? "" : dir) + "/";
  const std::string path = stem + FittingName(name) + std::string(kSuffix);
  CrashPlace& out = plan.places[plan.count];
  const std::string shown = term::Printable(std::string(kWrittenTo) + path);
  if (path.size() + kNumberRoom >= kPathRoom || !CopyTo(out.dir, kPathRoom, dir) ||
      !CopyTo(out.path, kPathRoom, path, &out.path_len) ||
      !CopyTo(out.shown, kShownRoom, shown, &out.shown_len)) {
    return false;
  }
  out.held = held;
  out.name_at = stem.size();
  ++plan.count;
  return true;
}

// The places of a rescue of doc: the directory it was loaded from, then
// the home directory. What kept the home directory out, if anything.
std::optional<Error> Prepare(CrashPlan& plan, const document::Document& doc) {
  plan.count = 0;
  // The labels' bytes as Encode itself writes them.
  const std::string mark = document::Encode("", doc);
  const std::string line = document::Encode("\n", doc);
  if (!line.starts_with(mark) || !CopyTo(plan.mark, sizeof plan.mark, mark, &plan.mark_len) ||
      !CopyTo(plan.line_break, sizeof plan.line_break, std::string_view(line).substr(mark.size()),
              &plan.line_break_len)) {
    return Error("unknown labels " + doc.Encoding + " " + doc.EOL);
  }
  if (!doc.Path.empty() && doc.Directory) {
    AddPlace(plan, doc.Directory.get(), doc.Directory->path(), doc);
  }
  Result<std::string> home = document::HomeDirectory();
  if (!home) return home.error();
  std::string dir = std::move(*home);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!AddPlace(plan, nullptr, dir, doc)) return Error("home directory path too long: " + dir);
  return std::nullopt;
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

// How a rescue written by plan went: where, or the last failure.
struct Outcome {
  const CrashPlace* place = nullptr;
  char path[kPathRoom];  // the name tried last
  char suffix[kNumberRoom];
  size_t suffix_len = 0;
  int error = 0;
  const char* op = "";
};

// Tries the names of place; true once the text is there. The held
// directory is written only while the document's path still leads to it,
// so that the notice names the file where it is.
bool RescueInto(const CrashPlace& place, const text::Buffer& buffer, const CrashPlan& plan,
                Outcome& out) {
  char* const path = out.path;
  std::memcpy(path, place.path, place.path_len);
  path[place.path_len] = '\0';
  if (place.held != nullptr && !place.held->StillAt(place.dir)) {
    out.error = ELOOP;
    out.op = "open";
    return false;
  }
  const int at = place.held != nullptr ? place.held->fd() : AT_FDCWD;
  const char* const name = place.held != nullptr ? path + place.name_at : path;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    out.suffix_len = AttemptSuffix(attempt, out.suffix);
    std::memcpy(path + place.path_len, out.suffix, out.suffix_len);
    path[place.path_len + out.suffix_len] = '\0';
    const int fd = document::OpenNewAt(at, name);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      out.error = errno;
      out.op = "open";
      return false;
    }
    // Exactly 0600, whatever the umask: the text may be private.
    const char* failed = ::fchmod(fd, 0600) != 0        ? "chmod"
                         : !WriteText(fd, buffer, plan) ? "write"
                         : ::fsync(fd) != 0             ? "fsync"
                                                        : nullptr;
    int error = errno;
    if (::close(fd) != 0 && failed == nullptr) {
      failed = "close";
      error = errno;
    }
    if (failed != nullptr) {
      out.error = error;
      out.op = failed;
      // Made by this call, so removing it loses nothing.
      ::unlinkat(at, name, 0);
      return false;
    }
    if (place.held != nullptr) {
      place.held->Sync();
    } else {
      document::SyncDirectory(place.dir);
    }
    out.place = &place;
    return true;
  }
  out.error = EEXIST;
  out.op = "open";
  return false;
}

// Every place of plan in turn, with system calls alone.
bool RescueByPlan(const CrashPlan& plan, const text::Buffer& buffer, Outcome& out) {
  for (int i = 0; i < plan.count; ++i) {
    if (RescueInto(plan.places[i], buffer, plan, out)) return true;
  }
  return false;
}

// The outcome as WriteRescue reports it; allocates, so only once the text
// is safe.
Result<std::string> Reported(const CrashPlan& plan, const Outcome& out,
                             const std::optional<Error>& unplaced) {
  if (out.place != nullptr) return std::string(out.path);
  if (plan.count == 0) return Fail(unplaced.value_or(Error("nowhere to write")));
  return Fail(Error::Os(out.error, out.op, out.path));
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

// Two plans: a new one is made beside the published one and then swapped
// in, so a crash never reads a plan half made.
CrashPlan g_plans[2];
std::atomic<const CrashPlan*> g_plan{nullptr};
std::atomic<const text::Buffer*> g_buffer{nullptr};
std::atomic<bool> g_unsaved{false};

}  // namespace

Result<std::string> WriteRescue(const text::Buffer& buffer) {
  const auto plan = std::make_unique<CrashPlan>();
  const std::optional<Error> unplaced = Prepare(*plan, buffer.Doc);
  Outcome out;
  RescueByPlan(*plan, buffer, out);
  return Reported(*plan, out, unplaced);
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
                    doc.EOL == prepared_.EOL && doc.Directory == prepared_.Directory;
  if (!same) {
    const size_t next = g_plan.load() == &g_plans[0] ? 1 : 0;
    // The directory stays open while a plan may name it.
    held_[next] = doc.Directory;
    unplaced_ = Prepare(g_plans[next], doc);
    g_plan = &g_plans[next];
    prepared_.Path = doc.Path;
    prepared_.Name = doc.Name;
    prepared_.Encoding = doc.Encoding;
    prepared_.EOL = doc.EOL;
    prepared_.Directory = doc.Directory;
  }
  g_unsaved = buffer_.Dirty();
}

Result<std::string> CrashRescue::WriteNow() const {
  const CrashPlan* plan = g_plan.load();
  Outcome out;
  RescueByPlan(*plan, buffer_, out);
  return Reported(*plan, out, unplaced_);
}

void RescueOnCrash() {
  const text::Buffer* buffer = g_buffer.load();
  const CrashPlan* plan = g_plan.load();
  if (buffer == nullptr || plan == nullptr || !g_unsaved.load()) return;
  const int saved_errno = errno;
  Outcome out;
  if (RescueByPlan(*plan, *buffer, out)) {
    SayOnCrash(std::string_view(out.place->shown, out.place->shown_len),
               std::string_view(out.suffix, out.suffix_len));
  } else {
    SayOnCrash(kNotWritten, "");
  }
  errno = saved_errno;
}

}  // namespace tarvo::app
