#include "e2e/pty_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tarvo::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The harness judges the program, so it shares none of the program's code.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Everything the child needs, built before fork: only exec happens after it.
struct Exec {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Exec PrepareExec(const PtyOptions& options) {
  Exec exec;
  std::vector<std::pair<std::string, std::string>> set = {{"TERM", "xterm-256color"},
                                                          {"COLORTERM", "truecolor"}};
  if (!options.home.empty()) set.emplace_back("HOME", options.home);
  set.insert(set.end(), options.env.begin(), options.env.end());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : set) {
      replaced = replaced || (entry.starts_with(name) && entry.size() > name.size() &&
                              entry[name.size()] == '=');
    }
    if (!replaced) env.emplace_back(entry);
  }
  // A later setting of the same name wins: the caller's over the defaults.
  for (size_t i = 0; i < set.size(); ++i) {
    const auto& [name, value] = set[i];
    const bool overridden = std::any_of(set.begin() + static_cast<std::ptrdiff_t>(i) + 1, set.end(),
                                        [&name](const auto& later) { return later.first == name; });
    if (!overridden) env.push_back(name + "=" + value);
  }
  std::erase_if(env, [&options](const std::string& entry) {
    return std::ranges::any_of(options.unset, [&entry](const std::string& name) {
      return entry.starts_with(name + "=");
    });
  });

  exec.strings.push_back(options.binary);
  exec.strings.insert(exec.strings.end(), options.args.begin(), options.args.end());
  const size_t argc = exec.strings.size();
  exec.strings.insert(exec.strings.end(), env.begin(), env.end());
  for (size_t i = 0; i < exec.strings.size(); ++i) {
    (i < argc ? exec.argv : exec.envp).push_back(exec.strings[i].data());
  }
  exec.argv.push_back(nullptr);
  exec.envp.push_back(nullptr);
  return exec;
}

// The settings a fresh pty starts with (cooked mode, echo on).
bool DefaultTermios(termios& out) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  const bool ok = tcgetattr(slave, &out) == 0;
  close(slave);
  close(master);
  return ok;
}

}  // namespace

PtySession::PtySession(PtyOptions options) : width_(options.width), height_(options.height) {
  vt_ = vterm_new(height_, width_);
  vterm_set_utf8(vt_, 1);
  // Queries from the child get no answer, as from a terminal that ignores them.
  vterm_output_set_callback(
      vt_, [](const char*, size_t, void*) {}, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  modes_[25] = true;  // a terminal starts with its cursor shown
  modes_[7] = true;   // and wrapping at the right edge

  if (!DefaultTermios(initial_)) {
    start_error_ = std::string("openpty: ") + std::strerror(errno);
    return;
  }
  Exec exec = PrepareExec(options);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(height_);
  size.ws_col = static_cast<unsigned short>(width_);
  const pid_t pid = forkpty(&master_, nullptr, &initial_, &size);
  if (pid < 0) {
    start_error_ = std::string("forkpty: ") + std::strerror(errno);
    return;
  }
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    const char message[] = "pty harness: exec failed\r\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(127);
  }
  pid_ = pid;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  char name[256];
  if (ptsname_r(master_, name, sizeof name) == 0) {
    // Held so the settings stay readable after the child is gone, and so
    // its end does not turn our reads into errors.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (vt_ != nullptr) vterm_free(vt_);
}

bool PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (master_ < 0) return false;
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The child has not read yet: keep its output flowing meanwhile, and
      // write again as soon as there is room, as a terminal would.
      pollfd fd{master_, POLLIN | POLLOUT, 0};
      if (poll(&fd, 1, 10) > 0 && (fd.revents & POLLIN)) Pump(0);
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

void PtySession::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  vterm_set_size(vt_, height, width);
  ResizePtyOnly(width, height);
}

void PtySession::ResizePtyOnly(int width, int height) {
  if (master_ >= 0) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(height);
    size.ws_col = static_cast<unsigned short>(width);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  if (pid_ > 0 && !status_) kill(pid_, SIGWINCH);
}

bool PtySession::Signal(int signal) {
  return pid_ > 0 && !status_ && kill(pid_, signal) == 0;
}

void PtySession::Hangup() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtySession::Pump(int timeout_ms) {
  if (master_ < 0) return false;
  bool got = false;
  char buf[65536];
  while (true) {
    pollfd fd{master_, POLLIN, 0};
    const int ready = poll(&fd, 1, got ? 0 : timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    Feed(buf, static_cast<size_t>(n));
    got = true;
  }
  return got;
}

bool PtySession::WaitFor(const std::function<bool()>& done, int timeout_ms) {
  // Like a terminal that honours synchronized output, look only at whole
  // frames: never while an update is open.
  auto ready = [&] { return !ModeOn(2026) && done(); };
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready()) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    const bool ended = Reap();
    const bool got = Pump(left < 20 ? left : 20);
    if (ended && !got) return ready();
    if (master_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool PtySession::WaitForText(std::string_view text, int timeout_ms) {
  return WaitFor([&] { return ScreenText().find(text) != std::string::npos; }, timeout_ms);
}

bool PtySession::Reap() {
  if (status_) return true;
  if (pid_ <= 0) return true;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) status_ = status;
  return status_.has_value();
}

std::optional<int> PtySession::WaitExit(int timeout_ms) {
  WaitFor([this] { return Reap(); }, timeout_ms);
  if (status_) {
    while (Pump(0)) {
    }
  }
  return status_;
}

std::optional<termios> PtySession::Termios() const {
  termios t{};
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return std::nullopt;
  return t;
}

void PtySession::Feed(const char* bytes, size_t len) {
  output_.append(bytes, len);
  ScanModes(bytes, len);
  // libvterm turns a UTF-8 sequence split between two writes into two
  // replacement characters, one column too many: hold an incomplete tail
  // back until the rest arrives, as the pty may cut anywhere.
  const size_t from = output_.size() - len - held_;
  size_t end = output_.size();
  for (size_t back = 1; back <= 3 && back <= end - from; ++back) {
    const auto b = static_cast<unsigned char>(output_[end - back]);
    if ((b & 0xC0) == 0x80) continue;
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (need > back) end -= back;
    break;
  }
  vterm_input_write(vt_, output_.data() + from, end - from);
  held_ = output_.size() - end;
}

void PtySession::ScanModes(const char* bytes, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    const char c = bytes[i];
    switch (scan_) {
      case Scan::Ground:
        if (c == '\x1b') scan_ = Scan::Esc;
        break;
      case Scan::Esc:
        if (c == '[') {
          scan_ = Scan::Csi;
          csi_.clear();
        } else {
          scan_ = c == '\x1b' ? Scan::Esc : Scan::Ground;
        }
        break;
      case Scan::Csi:
        if (c >= 0x20 && c <= 0x3f) {
          csi_ += c;
          break;
        }
        scan_ = c == '\x1b' ? Scan::Esc : Scan::Ground;
        if ((c == 'h' || c == 'l') && csi_.starts_with('?')) {
          const bool on = c == 'h';
          size_t at = 1;
          while (at <= csi_.size()) {
            const size_t end = std::min(csi_.find(';', at), csi_.size());
            const int mode = std::atoi(csi_.substr(at, end - at).c_str());
            modes_[mode] = on;
            if (on) ever_on_[mode] = true;
            at = end + 1;
          }
        }
        break;
    }
  }
}

bool PtySession::ModeOn(int mode) const {
  const auto it = modes_.find(mode);
  return it != modes_.end() && it->second;
}

bool PtySession::ModeEverOn(int mode) const {
  return ever_on_.contains(mode);
}

bool PtySession::ModesRestored() const {
  for (int mode : {47, 1047, 1049, 9, 1000, 1002, 1003, 1005, 1006, 1015, 2004, 2026}) {
    if (ModeOn(mode)) return false;
  }
  return ModeOn(25) && ModeOn(7);
}

std::string PtySession::Row(int y) const {
  return RowOf(screen_, width_, y);
}

std::string PtySession::ScreenText() const {
  std::string text;
  for (int y = 0; y < height_; ++y) text += Row(y) + "\n";
  return text;
}

ScreenCell PtySession::CellAt(int x, int y) const {
  return CellOf(screen_, x, y);
}

ScreenCell CellOf(VTermScreen* screen, int x, int y) {
  ScreenCell out;
  VTermScreenCell cell{};
  if (vterm_screen_get_cell(screen, VTermPos{y, x}, &cell) == 0) return out;
  if (cell.chars[0] == 0xFFFFFFFFu) {
    out.width = 0;
  } else if (cell.chars[0] == 0) {
    out.text = " ";
    out.width = cell.width;
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(out.text, cell.chars[i]);
    }
    out.width = cell.width;
  }
  auto rgb = [screen](VTermColor color) {
    vterm_screen_convert_color_to_rgb(screen, &color);
    return Rgb{color.rgb.red, color.rgb.green, color.rgb.blue};
  };
  out.fg = rgb(cell.fg);
  out.bg = rgb(cell.bg);
  return out;
}

std::string RowOf(VTermScreen* screen, int width, int y) {
  std::string row;
  for (int x = 0; x < width; ++x) {
    const ScreenCell cell = CellOf(screen, x, y);
    if (cell.width != 0) row += cell.text;
  }
  return row;
}

std::pair<int, int> PtySession::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col, pos.row};
}

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

namespace input {

std::string Ctrl(char letter) {
  return std::string(1, static_cast<char>(letter & 0x1f));
}

namespace {
std::string Mouse(int code, int x, int y, char final) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(x + 1) + ";" +
         std::to_string(y + 1) + final;
}
}  // namespace

std::string MousePress(int button, int x, int y) {
  return Mouse(button, x, y, 'M');
}
std::string MouseRelease(int button, int x, int y) {
  return Mouse(button, x, y, 'm');
}
std::string MouseDrag(int button, int x, int y) {
  return Mouse(button + 32, x, y, 'M');
}
std::string Paste(std::string_view text) {
  return "\x1b[200~" + std::string(text) + "\x1b[201~";
}

}  // namespace input

}  // namespace tarvo::e2e
