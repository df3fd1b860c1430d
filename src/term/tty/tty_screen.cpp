#include "term/tty/tty_screen.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "term/frame/modes.hpp"
#include "term/frame/terminal_kind.hpp"
#include "term/tty/tty_signals.hpp"
#include "term/tty/tty_write.hpp"

namespace tarvo::term {

namespace {

constexpr const char* kTtyPath = "/dev/tty";
constexpr Size kFallbackSize{80, 24};
// Room for the events of a typed key or a few, kept from read to read.
constexpr size_t kKeptEvents = 64;

// A colour as a terminal reports it (rgb:ffff/a5a5/0000, #ffa500, a name):
// written back as it came, so nothing but these characters.
bool IsColorSpec(std::string_view spec) {
  return !spec.empty() && std::ranges::all_of(spec, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' ||
           c == '/' || c == '#' || c == '.';
  });
}

// Every key reaches the editor: no signals from Ctrl+C/Z/\, no flow control
// on Ctrl+S/Q, no literal-next on Ctrl+V, no discard on Ctrl+O, CR stays CR.
termios MakeRaw(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// The cell at the cursor in reverse while a frame is made, then as it
// was: the next frame starts from the text's own cell.
class OwnCursorCell {
 public:
  OwnCursorCell(CellGrid& grid, CursorState cursor) : grid_(grid), x_(cursor.x), y_(cursor.y) {
    const Size size = grid.GetSize();
    if (x_ < 0 || y_ < 0 || x_ >= size.width || y_ >= size.height) return;
    const Cell cell = grid.At(x_, y_);
    if (cell.width == 0) return;  // the right half of a wide one
    held_ = true;
    main_ = cell.main;
    combining_ = cell.combining;
    style_ = cell.style;
    Style reversed = style_;
    std::swap(reversed.fg, reversed.bg);
    std::swap(reversed.basic_fg, reversed.basic_bg);
    grid_.Set(x_, y_, main_, combining_, reversed);
  }
  ~OwnCursorCell() {
    if (held_) grid_.Set(x_, y_, main_, combining_, style_);
  }
  OwnCursorCell(const OwnCursorCell&) = delete;
  OwnCursorCell& operator=(const OwnCursorCell&) = delete;

 private:
  CellGrid& grid_;
  int x_, y_;
  bool held_ = false;
  char32_t main_ = 0;
  std::u32string combining_;  // a copy: the grid's own moves as it changes
  Style style_;
};

}  // namespace

Result<std::unique_ptr<TtyScreen>> TtyScreen::Create() {
  const int fd = open(kTtyPath, O_RDWR | O_CLOEXEC);
  if (fd < 0) return Fail(Error::Os(errno, "open", kTtyPath));
  return std::unique_ptr<TtyScreen>(new TtyScreen(fd));
}

TtyScreen::TtyScreen(int fd) : fd_(fd) {}

TtyScreen::~TtyScreen() {
  Fini();
  close(fd_);
}

Result<void> TtyScreen::Init() {
  if (initialised_) return {};
  // Refused before the terminal is touched at all.
  if (Result<void> addressable = CheckCursorAddressing(std::getenv("TERM")); !addressable) {
    return addressable;
  }
  termios saved;
  if (tcgetattr(fd_, &saved) != 0) return Fail(Error::Os(errno, "tcgetattr", kTtyPath));
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) return Fail(Error::Os(errno, "ioctl TIOCGWINSZ", kTtyPath));
  // Writes must never hang on a terminal that stopped reading.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return Fail(Error::Os(errno, "fcntl", kTtyPath));
  }
  if (Result<void> installed = tty_signals::Install(fd_, saved, MakeRaw(saved)); !installed) {
    return installed;
  }
  // An ending signal that comes while it waits for the foreground leaves
  // the screen up but never engaged: input has ended, nothing is written.
  if (tty_signals::Engage() == tty_signals::Engaged::kFailed) {
    const int err = errno;
    tty_signals::Uninstall();
    return Fail(Error::Os(err, "tcsetattr", kTtyPath));
  }
  size_ = ws.ws_col > 0 && ws.ws_row > 0 ? ClampToMaxScreen({ws.ws_col, ws.ws_row}) : kFallbackSize;
  grid_ = CellGrid(size_, default_style_);
  renderer_.emplace(DetectColorMode(std::getenv("TERM"), std::getenv("COLORTERM")),
                    DetectCaps(std::getenv("TERM")));
  decoder_ = InputDecoder();
  events_.clear();
  input_ended_ = false;
  regain_ = false;
  end_signal_ = 0;
  mouse_ = paste_ = false;
  cursor_color_.clear();
  cursor_restore_.clear();
  asked_ = awaiting_ = false;
  own_cursor_ = DrawsOwnCursor(std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX"));
  initialised_ = true;
  return {};
}

void TtyScreen::Fini() {
  if (!initialised_) return;
  initialised_ = false;
  tty_signals::Disengage();
  tty_signals::Uninstall();
  // A signal that came after the last look is not lost: whatever came
  // before the handlers went is recorded, anything later meets the old
  // action.
  if (!end_signal_) end_signal_ = tty_signals::Take().end_signal;
}

void TtyScreen::EnableMouse() {
  if (!initialised_ || mouse_) return;
  mouse_ = true;
  UpdateModes();
  Write(modes::kMouseOn);
}

void TtyScreen::EnablePaste() {
  if (!initialised_ || paste_) return;
  paste_ = true;
  UpdateModes();
  Write(modes::kPasteOn);
}

void TtyScreen::SetCursorColor(Color color) {
  if (!initialised_ || !TakesCursorColor(std::getenv("TERM"))) return;
  cursor_color_ = CursorColor(color);
  UpdateModes();
  // Before the first frame it waits for the query it must come after.
  if (asked_) Write(cursor_color_);
}

void TtyScreen::UpdateModes() {
  tty_signals::SetModes(mouse_, paste_, cursor_color_, cursor_restore_);
}

// The terminal's answers to what the first frame asked: the colour to give
// back on every way out, or the sign that no answer is coming.
void TtyScreen::TakeAnswers() {
  const InputDecoder::Replies replies = decoder_.TakeReplies();
  if (!awaiting_) return;
  if (replies.cursor_color && IsColorSpec(*replies.cursor_color)) {
    cursor_restore_ = std::string(modes::kCursorColorStart);
    cursor_restore_ += *replies.cursor_color;
    cursor_restore_ += modes::kOscEnd;
    awaiting_ = false;
    UpdateModes();
  } else if (replies.device_attributes) {
    awaiting_ = false;
  }
}

std::optional<Event> TtyScreen::PollEvent() {
  for (;;) {
    // While events are queued only an ending signal must be seen at once; a
    // resize goes behind them anyway.
    if (initialised_ && (events_.empty() || tty_signals::EndRecorded())) HandleWakeups();
    if (end_signal_) return std::nullopt;
    if (!events_.empty()) {
      Event event = std::move(events_.front());
      events_.pop_front();
      return event;
    }
    if (input_ended_ || !initialised_) return std::nullopt;
    int timeout_ms = -1;
    if (std::optional<InputDecoder::TimePoint> deadline = decoder_.Deadline()) {
      const auto left = *deadline - InputDecoder::Clock::now();
      timeout_ms = std::max<int>(
          0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    Pump(timeout_ms);
  }
}

bool TtyScreen::HasPendingEvent() {
  if (!initialised_) return true;  // PollEvent would return nullopt at once
  if (events_.empty() || tty_signals::EndRecorded()) HandleWakeups();  // as in PollEvent
  if (events_.empty() && !end_signal_ && !input_ended_ && !input_drained_) {
    Pump(0);
    HandleWakeups();
  }
  return !events_.empty() || end_signal_ != 0 || input_ended_;
}

int TtyScreen::EndSignal() const {
  return end_signal_;
}

void TtyScreen::Pump(int timeout_ms) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {tty_signals::WakeFd(), POLLIN, 0}};
  const int n = poll(fds, 2, timeout_ms);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) input_ended_ = true;
    return;
  }
  // Only now: a key costs no read of the pipe, and the flags the handlers
  // set are taken after the pipe is emptied, so none is missed.
  if (fds[1].revents & POLLIN) tty_signals::Drain();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    char buf[4096];
    const ssize_t r = read(fd_, buf, sizeof buf);
    input_drained_ = r > 0 && static_cast<size_t>(r) < sizeof buf;
    if (r > 0) {
      fed_.clear();
      decoder_.FeedInto(std::string_view(buf, static_cast<size_t>(r)), InputDecoder::Clock::now(),
                        fed_);
      events_.insert(events_.end(), fed_.begin(), fed_.end());
      // The room a paste's thousands of keys took is not kept.
      if (fed_.capacity() > kKeptEvents) std::vector<Event>().swap(fed_);
      TakeAnswers();
    } else if (r < 0 && errno == EIO && tty_signals::InBackground()) {
      // What a read from the background gets when it cannot stop: wait
      // for the foreground again.
      regain_ = true;
    } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
      // End of file, or EIO once the terminal has hung up.
      input_ended_ = true;
      Push(decoder_.Flush());
    }
  } else {
    Push(decoder_.Expire(InputDecoder::Clock::now()));
  }
}

void TtyScreen::HandleWakeups() {
  tty_signals::Wakeups w = tty_signals::Take();
  if (!w.end_signal && (w.resumed || regain_)) {
    // Continued, perhaps in the background: the screen is taken again once
    // the shell hands over the terminal.
    regain_ = false;
    const tty_signals::Engaged engaged = tty_signals::Engage();
    const tty_signals::Wakeups meanwhile = tty_signals::Take();
    w.end_signal = meanwhile.end_signal;
    w.resized = w.resized || meanwhile.resized;
    w.resumed = true;
    if (engaged == tty_signals::Engaged::kFailed) {
      input_ended_ = true;
      Push(decoder_.Flush());
    }
  }
  if (w.end_signal) end_signal_ = w.end_signal;
  if (!w.resized && !w.resumed) return;
  const Size before = size_;
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size_ = ClampToMaxScreen({ws.ws_col, ws.ws_row});
  }
  if (size_ != before) {
    grid_.Resize(size_);
    events_.push_back(ResizeEvent{size_.width, size_.height});
  } else if (w.resumed) {
    Sync();  // the shell used the screen meanwhile
  }
}

void TtyScreen::Push(std::vector<Event> events) {
  events_.insert(events_.end(), events.begin(), events.end());
}

void TtyScreen::Show() {
  if (!initialised_) return;
  std::string bytes;
  if (!asked_) {
    asked_ = true;
    // Asked with the first frame, never waited for, and before tarvo's
    // colour is set: the answer is the colour to give back.
    if (!cursor_color_.empty()) {
      bytes = modes::kCursorColorQuery;
      bytes += cursor_color_;
      awaiting_ = true;
    }
  }
  if (own_cursor_ && cursor_.visible) {
    const OwnCursorCell own(grid_, cursor_);
    // The terminal's own cursor, drawn over it in a colour tarvo cannot
    // know, could hide it again: it stays hidden.
    bytes += renderer_->Frame(grid_, CursorState{false, cursor_.x, cursor_.y});
  } else {
    bytes += renderer_->Frame(grid_, cursor_);
  }
  Write(bytes);
}

void TtyScreen::Sync() {
  if (!initialised_) return;
  renderer_->Invalidate();
  Show();
}

void TtyScreen::SetClipboard(std::string_view bytes) {
  if (!initialised_) return;
  Write(Osc52(bytes));
}

// Waits for room as long as the terminal takes, but gives up on a dead
// terminal and when an ending signal asks the program to go. Nothing goes
// to a terminal the screen does not hold.
void TtyScreen::Write(std::string_view bytes) {
  if (!tty_signals::IsEngaged()) return;
  WriteToTty(fd_, bytes, {.give_up = tty_signals::EndRecorded});
}

}  // namespace tarvo::term
