#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tarvo::e2e {

struct PtyOptions {
  std::string binary;
  std::vector<std::string> args;
  int width = 80;
  int height = 24;
  std::string home;  // HOME of the child; empty keeps the caller's
  std::string cwd;   // working directory of the child; empty keeps the caller's
  // Set on top of the inherited environment, after TERM=xterm-256color,
  // COLORTERM=truecolor and HOME.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset;  // names taken out of the environment, after env
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ScreenCell {
  std::string text;  // UTF-8 of the cell's characters; " " when empty
  int width = 1;     // 2 for the left half of a wide character, 0 for its right half
  Rgb fg, bg;
};

// One program running in a pseudo-terminal whose output is read into an
// in-process terminal emulator (libvterm, which answers no queries).
// Everything runs on the caller's thread: output is read only inside Pump,
// WaitFor and WaitExit.
class PtySession {
 public:
  explicit PtySession(PtyOptions options);
  ~PtySession();  // kills a child still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool Started() const { return pid_ > 0; }
  const std::string& StartError() const { return start_error_; }
  pid_t Pid() const { return pid_; }

  // --- input ---
  bool Send(std::string_view bytes);
  // The terminal changes size: TIOCSWINSZ on the pty, SIGWINCH to the child.
  void Resize(int width, int height);
  // Only the pty changes size; the emulator keeps its own, for sizes too
  // large to emulate.
  void ResizePtyOnly(int width, int height);
  bool Signal(int signal);
  // Closes our side of the pty, as a terminal window being closed does; the
  // child's session gets SIGHUP from the kernel.
  void Hangup();

  // --- output ---
  // Reads what the child wrote, waiting up to timeout_ms for the first byte.
  // False when nothing came.
  bool Pump(int timeout_ms = 0);
  // Pumps until done() holds, the child is gone with nothing left to read,
  // or timeout_ms pass. done() is asked only between frames, never while a
  // synchronized update (DEC 2026) is open. Returns whether it held.
  bool WaitFor(const std::function<bool()>& done, int timeout_ms);
  bool WaitForText(std::string_view text, int timeout_ms);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::string Row(int y) const;    // right halves of wide characters skipped
  std::string ScreenText() const;  // every row, each ending in "\n"
  ScreenCell CellAt(int x, int y) const;
  std::pair<int, int> Cursor() const;  // column, row
  bool CursorVisible() const { return ModeOn(25); }
  const std::string& Output() const { return output_; }

  // DEC private modes (CSI ? n h / l) as the output left them.
  bool ModeOn(int mode) const;
  bool ModeEverOn(int mode) const;
  // The alternate screen left, mouse reporting, bracketed paste and
  // synchronized output off, the cursor visible, auto-wrap on.
  bool ModesRestored() const;

  // --- end ---
  // The child's wait status once it has ended (output read meanwhile);
  // nullopt when it is still running after timeout_ms.
  std::optional<int> WaitExit(int timeout_ms);
  std::optional<int> ExitStatus() const { return status_; }
  // The pty's settings now (our copy of the terminal side stays open, so
  // they can be read after the child ended, unless it was hung up) and as
  // the child found them.
  std::optional<termios> Termios() const;
  const termios& InitialTermios() const { return initial_; }

 private:
  void Feed(const char* bytes, size_t len);
  void ScanModes(const char* bytes, size_t len);
  bool Reap();

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string start_error_;
  std::optional<int> status_;
  termios initial_{};
  int width_ = 0;
  int height_ = 0;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  size_t held_ = 0;  // bytes at the end of output_ not yet given to libvterm

  // Mode scanner state: carries a sequence split between reads.
  enum class Scan { Ground, Esc, Csi } scan_ = Scan::Ground;
  std::string csi_;
  std::map<int, bool> modes_;
  std::map<int, bool> ever_on_;
};

// One cell of a libvterm screen, and row y of it (right halves of wide
// characters skipped).
ScreenCell CellOf(VTermScreen* screen, int x, int y);
std::string RowOf(VTermScreen* screen, int width, int y);

// Two termios agree on every flag and on VMIN/VTIME.
bool SameTermios(const termios& a, const termios& b);

// Bytes a terminal sends for keys, mouse and paste.
namespace input {
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view F1 = "\x1bOP";
inline constexpr std::string_view CtrlEnd = "\x1b[1;5F";
std::string Ctrl(char letter);
// SGR mouse reports at cell x, y (from 0). Buttons: 0 left, 1 middle,
// 2 right; 64 and 65 are wheel up and down.
std::string MousePress(int button, int x, int y);
std::string MouseRelease(int button, int x, int y);
std::string MouseDrag(int button, int x, int y);
std::string Paste(std::string_view text);  // wrapped in bracketed-paste marks
}  // namespace input

}  // namespace tarvo::e2e
